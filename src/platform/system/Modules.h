#pragma once
// Libraries of the program's own that are opened on first use: the parts that need large system
// libraries (the video encoders, the toolkit of the dialogs) that most runs never touch. Each
// module is looked for beside the running executable (the build's program folder) and then in
// the private library folder of an installed tree (bin/../lib/palomire/modules); no other place is
// searched, and nothing from the environment or the command line names one. A module, once
// opened, stays for the rest of the process.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Opens the module fileName ("libpalomire-movie.so") and returns the address of its entry
// function entryName. nullptr when it is found nowhere, fails to load or lacks the entry; problem
// then says which (the paths tried and the loader's message) in at most problemSize bytes.
void* openProgramModule(const char* fileName, const char* entryName, char* problem, size_t problemSize);

// One module as its callers hold it: its table once opened, or why it could not be.
struct ProgramModule {
    const void* table = nullptr;
    bool tried = false;
    char problem[1024] = {};
};

// The table of module fileName, opened at the first call only: its entry function entryName
// returns it, and it is taken only when its first two fields, version and size, are version and
// sizeof(Table), so that a module of another build is refused rather than called. A failure
// stays for the rest of the run and is said once on standard error, after feature ("no movies
// can be recorded").
template <typename Table>
const Table* openModuleTable(ProgramModule& module, const char* fileName, const char* entryName, uint32_t version,
                             const char* feature)
{
    if (!module.tried) {
        module.tried = true;
        if (void* entry = openProgramModule(fileName, entryName, module.problem, sizeof(module.problem))) {
            const Table* table = reinterpret_cast<const Table* (*)()>(entry)();
            if (table && table->version == version && table->size == sizeof(Table))
                module.table = table;
            else
                std::snprintf(module.problem, sizeof(module.problem), "%s is of another build of the program",
                              fileName);
        }
        if (!module.table)
            std::fprintf(stderr, "palomire: %s: %s\n", feature, module.problem);
    }
    return static_cast<const Table*>(module.table);
}

} // namespace platform
