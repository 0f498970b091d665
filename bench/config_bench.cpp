// The configuration's line interpreter and the hash table under it: the paths every line of
// Palomire.ini, every dialog change and every command takes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Config.h"
#include "config/HashTable.h"
#include "config/SettingNames.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"

namespace {

struct Services {
    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Config config;

    Services()
    {
        folder = std::filesystem::temp_directory_path() / ("config-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), "ConfigBench");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
        config.init(messages, memory, files, folder.c_str(), "ConfigBench");
    }
    ~Services()
    {
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// One kind of line per run: a float and a flag set, a text value, a command, a name in another
// case with extra white space, and a name that is not registered (looked up, then ignored).
const char* const lines[] = {
    "v_brightness 0.35",
    "c_smooth_mouse 0",
    "v_resolutin 1024x768",
    "sc_take_screenshot",
    "  T_ENGINE_SPEED    1.0  ",
    "no_such_variable 12",
};

void BM_ExecuteLine(benchmark::State& state)
{
    Services s;
    const char* line = lines[state.range(0)];
    state.SetLabel(line);
    for (auto _ : state) {
        s.config.executeLine(line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExecuteLine)->DenseRange(0, 5)->Unit(benchmark::kNanosecond);

// A table the size the Config uses for its entries, filled to a given share with names of the
// engine's style; lookups of present names (found at their home slot or after probing) and of
// absent ones (probing to the next empty slot).
void BM_HashTableLookup(benchmark::State& state)
{
    Services s;
    const int32_t slots = 1024;
    const int32_t filled = int32_t(state.range(0)) * slots / 100;
    HashTable table;
    table.init(s.messages, s.memory, slots);
    std::vector<std::string> present, absent;
    for (int32_t i = 0; i < filled; ++i) {
        present.push_back("g_setting_number_" + std::to_string(i));
        table.insert(present.back().c_str(), i);
        absent.push_back("r_missing_entry_" + std::to_string(i));
    }
    const bool hits = state.range(1) != 0;
    const std::vector<std::string>& keys = hits ? present : absent;
    size_t k = 0;
    int64_t found = 0;
    for (auto _ : state) {
        int32_t value = 0;
        found += table.lookup(keys[k].c_str(), value) ? 1 : 0;
        benchmark::DoNotOptimize(value);
        if (++k == keys.size())
            k = 0;
    }
    if (hits && found != int64_t(state.iterations()))
        state.SkipWithError("a present key was not found");
    if (!hits && found != 0)
        state.SkipWithError("an absent key was found");
    state.SetLabel(std::to_string(state.range(0)) + "% full, " + (hits ? "present" : "absent"));
    table.release();
}
BENCHMARK(BM_HashTableLookup)->ArgsProduct({{25, 75}, {1, 0}})->Unit(benchmark::kNanosecond);

// The hash function alone over a typical and a long key (only the first 32 characters count).
void BM_HashOf(benchmark::State& state)
{
    const std::string key = state.range(0) ? std::string(200, 'k') : setting::r_texture_anisotropy;
    for (auto _ : state)
        benchmark::DoNotOptimize(HashTable::hashOf(key.c_str(), 1024));
    state.SetLabel(std::to_string(key.size()) + " characters");
}
BENCHMARK(BM_HashOf)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace
