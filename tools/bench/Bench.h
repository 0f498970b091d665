#pragma once
// Bench mode (palomire --bench N, run by palomire-bench): the scene runs for N frames in a
// window of whatever display is present while the engine writes each frame's step times into a
// block of ours; then the frame the run ended on is drawn again straight from arrays, without
// the engine, as a baseline (Replay.h). The report goes to standard output: median and 99th
// percentile of every step, of the scene frame and of the whole frame, start to first frame,
// peak memory, heap allocations per frame after the first second, and the engine's frame time
// against the baseline's.

#include <cstdint>

class Engine;
class Scene;
struct EngineParams;

// Called by start-up for --bench: engine init, the seed when given, scene init with the given
// flags, N frames, the baseline, the report, scene and engine release. A fatal error is handled
// as in any run mode (released, shown, result 1); otherwise 0.
int runBenchMode(Engine& engine, Scene& scene, const EngineParams& params, int32_t frames, bool exitRules,
                 bool quiet, const uint32_t* seed);

// Heap allocations made so far by the whole process and by the calling thread; both 0 in a
// build without the counting allocator (see heapAllocationsCounted).
uint64_t heapAllocationsTotal();
uint64_t heapAllocationsThisThread();
// Those of the calling thread made by the program's own code rather than inside a shared library.
uint64_t heapAllocationsOwnThisThread();
// True when the program was linked with the counting allocator (PALOMIRE_COUNT_ALLOCATIONS).
bool heapAllocationsCounted();
