#!/usr/bin/env bash
# Fuzzes each target for a given time and reports executions and findings per target.
#
#   fuzz/run.sh [-t SECONDS] [-j PARALLEL] [-b BUILD] [-o OUT] [TARGET...]
#
# -t  seconds per target (default 600); -j  targets fuzzed at once (default 4, at most 5);
# -b  the fuzz build (default build-fuzz, made by make fuzz); -o  where corpora, findings and
# logs go (default fuzz-runs). No TARGET: every fuzz_* program of the build. Each target starts
# from its seed corpus, fuzz/corpus/<target>, its regression inputs and what earlier runs in OUT
# found; new inputs go to OUT/<target>/corpus, faults to OUT/<target>/finding-*. To keep what a
# run found: fuzz_<target> -merge=1 fuzz/corpus/<target> OUT/<target>/corpus. Extra libFuzzer
# flags for every target may be given in FUZZ_FLAGS.
set -euo pipefail

# Read whole before it runs: the runs take long, and the file may be edited meanwhile.
{
seconds=600
parallel=4
build=build-fuzz
out=fuzz-runs
while getopts "t:j:b:o:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "$parallel" -ge 1 ] && [ "$parallel" -le 5 ] || { echo "run.sh: -j must be 1 to 5" >&2; exit 2; }

source_dir=$(cd "$(dirname "$0")" && pwd)
programs="$build/fuzz"
[ -d "$programs" ] || { echo "run.sh: no fuzz build in $build (make fuzz)" >&2; exit 2; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$programs"/fuzz_*; do
    [ -x "$program" ] && targets+=("${program##*/fuzz_}")
  done
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)

# Flags of a target's own: a JPEG's cost grows with its length (every byte may be entropy-coded
# data); 8 KiB holds every marker and table the reader knows, with room for scans.
target_flags() {
  case $1 in
    jpeg) echo "-max_len=8192" ;;
  esac
}

fuzz_one() {
  local name=$1 dir="$out/$1"
  mkdir -p "$dir/corpus"
  # -timeout 10: an input that takes ten seconds is a finding; so is one block over 2 GB.
  "$programs/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/finding-" $(target_flags "$name") ${FUZZ_FLAGS:-} \
    "$dir/corpus" "$programs/corpus/$name" "$source_dir/corpus/$name" "$source_dir/regress/$name" \
    > "$dir/log" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  [ -x "$programs/fuzz_$name" ] || { echo "run.sh: no target $name" >&2; exit 2; }
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

printf '%-12s %14s %9s %8s %9s  %s\n' target executions exec/s seconds corpus findings
status=0
for name in "${targets[@]}"; do
  log="$out/$name/log"
  if [ ! -f "$log" ]; then
    printf '%-12s %14s\n' "$name" "no log"
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # In fork mode (FUZZ_FLAGS="-fork=1 ...") the parent counts every job's runs in its "#N:" lines.
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  [ -n "$took" ] || took=$(sed -n 's/^#[0-9]*: cov:.* time: \([0-9]*\)s.*/\1/p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$out/$name/corpus" -type f | wc -l)
  findings=$(find "$out/$name" -maxdepth 1 -name 'finding-*' | wc -l)
  [ "$findings" -eq 0 ] || status=1
  printf '%-12s %14s %9s %8s %9s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "${took:-?}" "$corpus" "$findings"
done
exit $status
}
