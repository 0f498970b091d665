// Start-up cost of a large pack: opening one of 10,000 entries (header, directory, memory image)
// and the linear, case-blind lookup of its last name, alone and through the file manager.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "files/PackFile.h"
#include "files/PackWriter.h"

namespace {

constexpr int entryCount = 10000;

std::string entryName(int i)
{
    char name[64];
    std::snprintf(name, sizeof(name), "Data\\Textures\\set%02d\\texture%05d.tga", i / 500, i);
    return name;
}

// One pack for the whole run, in a private folder removed at exit.
struct BenchPack {
    std::string folder;
    std::string path;

    BenchPack()
    {
        char pattern[] = "/tmp/palomire-bench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = pattern;
        path = folder + "/pack0.pak";
        PackWriter writer;
        std::vector<uint8_t> bytes(200);
        for (int i = 0; i < entryCount; ++i) {
            bytes[0] = uint8_t(i);
            writer.addBytes(entryName(i), bytes);
        }
        if (!writer.write(path))
            std::abort();
    }
    ~BenchPack()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

BenchPack& benchPack()
{
    static BenchPack pack;
    return pack;
}

// The log is left uninitialised: it writes nothing, so the figures are the pack's own.
struct Services {
    MessageManager messages;
    MemoryManager memory;
    Services() { memory.init(messages); }
};

void openPack(benchmark::State& state)
{
    Services services;
    const std::string& path = benchPack().path;
    for (auto _ : state) {
        PackFile pack;
        if (!pack.open(services.messages, services.memory, path.c_str()))
            state.SkipWithError("pack did not open");
        benchmark::DoNotOptimize(pack.fileCount());
    }
}
BENCHMARK(openPack)->Unit(benchmark::kMillisecond);

void findLastName(benchmark::State& state)
{
    Services services;
    PackFile pack;
    pack.open(services.messages, services.memory, benchPack().path.c_str());
    std::string last = entryName(entryCount - 1);
    for (auto& c : last)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pack.find(last.c_str()));
    if (pack.find(last.c_str()) != entryCount - 1)
        state.SkipWithError("last name not found");
}
BENCHMARK(findLastName)->Unit(benchmark::kMicrosecond);

// Lookup with doubled backslashes through all ten slots, the entry copied into a File.
void openLastFileThroughManager(benchmark::State& state)
{
    Services services;
    FileManager files;
    files.init(services.messages, services.memory, benchPack().folder.c_str());
    std::string last = entryName(entryCount - 1);
    std::string doubled;
    for (char c : last) {
        doubled += c;
        if (c == '\\')
            doubled += '\\';
    }
    for (auto _ : state) {
        File file;
        if (!files.openFile(file, doubled.c_str(), ReadData, false))
            state.SkipWithError("last file did not open");
        benchmark::DoNotOptimize(file.size());
    }
    files.release();
}
BENCHMARK(openLastFileThroughManager)->Unit(benchmark::kMicrosecond);

} // namespace
