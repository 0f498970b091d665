#pragma once
// What every fuzz target shares: the engine's message, memory and file managers made once per
// process, a private scratch folder in memory-backed storage where each input is put as a real
// file (the readers open files by name, as the engine does), and the check that a reader gave
// back every block it took.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <csignal>
#include <cerrno>
#include <unistd.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"

namespace fuzz {

class Services {
public:
    // Made at the first input and kept to the end; the folder is removed at exit, after the
    // managers are released (they are never destroyed, so nothing runs after their release).
    static Services& get()
    {
        static Services* services = new Services();
        return *services;
    }

    MessageManager messages;
    MemoryManager memory;
    FileManager files;

    const std::string& folder() const { return scratch; }

    // The input as the file folder/name, whole; the full path (the engine's form of a full name).
    std::string put(const char* name, const uint8_t* data, size_t size) const
    {
        std::string path = scratch + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            std::abort();
        if (size && std::fwrite(data, 1, size, file) != size)
            std::abort();
        std::fclose(file);
        return path;
    }

    // Marks the blocks in use before a reader runs.
    void begin() { slotsBefore = memory.usedSlots(); }
    // A reader that returns, whatever it answered, has given back what it took.
    void end() const
    {
        if (memory.usedSlots() != slotsBefore) {
            std::fprintf(stderr, "fuzz: %d memory blocks still held after the reader returned\n",
                         memory.usedSlots() - slotsBefore);
            std::abort();
        }
    }

private:
    Services()
    {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        removeFoldersOfEndedRuns(base);
        std::string pattern = std::string(base) + "/palomire-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        scratch = pattern;
        // The log goes nowhere: a folder that cannot hold a file keeps millions of runs from
        // filling the disk with reports of bad input, which are expected.
        messages.init("/dev/null/no-log", "fuzz");
        memory.init(messages);
        files.init(messages, memory, "/dev/null/no-packs");
        std::atexit([] { get().cleanUp(); });
    }

    // A run that ends by a finding (abort, timeout, out of memory) never reaches its exit
    // handler: the next run removes the folders of processes that are gone.
    static void removeFoldersOfEndedRuns(const char* base)
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
            const std::string name = entry.path().filename().string();
            const std::string prefix = "palomire-fuzz-";
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
    }

    void cleanUp()
    {
        files.release();
        memory.release();
        messages.release();
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }

    std::string scratch;
    int32_t slotsBefore = 0;
};

} // namespace fuzz

// A broken promise of the code under test: says which, then stops as a fault does.
#define FUZZ_FAIL(...)                                                                             \
    do {                                                                                           \
        std::fprintf(stderr, "fuzz: " __VA_ARGS__);                                                \
        std::fputc('\n', stderr);                                                                  \
        __builtin_trap();                                                                          \
    } while (0)
