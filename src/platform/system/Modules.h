#pragma once
// Libraries of the program's own that are opened on first use: the parts that need large system
// libraries (the video encoders, the toolkit of the dialogs) that most runs never touch. Each
// module is looked for beside the running executable (the build's program folder) and then in
// the private library folder of an installed tree (bin/../lib/palomire); no other place is
// searched, and nothing from the environment or the command line names one. A module, once
// opened, stays for the rest of the process.

#include <cstddef>

namespace platform {

// Opens the module fileName ("libpalomire-movie.so") and returns the address of its entry
// function entryName. nullptr when it is found nowhere, fails to load or lacks the entry; problem
// then says which (the paths tried and the loader's message) in at most problemSize bytes.
void* openProgramModule(const char* fileName, const char* entryName, char* problem, size_t problemSize);

} // namespace platform
