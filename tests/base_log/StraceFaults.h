#pragma once
// Faults of the real system calls, injected by strace into a second run of the test program
// itself: the child runs one test (which does the writing) and the parent looks at the files it
// left. Without root, and without any stand-in for the file system.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace stracefaults {

// The folder a child test is to work in; empty in an ordinary run (the child test then skips).
inline std::string childFolder()
{
    const char* folder = std::getenv("PALOMIRE_FAULT_CHILD");
    return folder ? folder : "";
}

inline bool straceAvailable()
{
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

inline std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Runs the test named filter of this program under strace with the given strace options (an
// -e inject=... among them) in folder; the child's exit status.
inline int runChild(const std::string& filter, const std::string& folder, const std::string& options)
{
    // LeakSanitizer's check at exit needs to trace the process itself, which strace already does.
    const std::string command = "PALOMIRE_FAULT_CHILD='" + folder + "' ASAN_OPTIONS=detect_leaks=0 strace -qq " + options + " '" + selfPath() +
                                "' --gtest_filter='" + filter + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Which call of syscall by the child (counting from 1) is the first on a file whose path contains
// name: the child is traced once without faults. 0 when none is.
inline int callNumberOn(const std::string& syscall, const std::string& filter, const std::string& folder,
                        const std::string& name)
{
    const std::string trace = folder + "/strace.txt";
    runChild(filter, folder, "-y -e trace=" + syscall + " -o '" + trace + "'");
    std::ifstream in(trace);
    std::remove(trace.c_str());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        if (line.rfind(syscall + "(", 0) != 0)
            continue;
        ++number;
        if (line.find(name) != std::string::npos && line.find(name) < line.find(','))
            return number;
    }
    return 0;
}

} // namespace stracefaults
