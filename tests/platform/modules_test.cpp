// The program's own modules as the program opens them (beside the executable, where the build
// copies them for this test), and the release of code pages from the resident set.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system/Modules.h"
#include "platform/system/System.h"

namespace {

std::string besideProgram(const std::string& name)
{
    return std::string(platform::programFolder()) + "/" + name;
}

TEST(ProgramModules, OpensOnlyWhatIsThereAndSaysWhyNot)
{
    // Not a shared object at all: the loader's refusal is passed on.
    {
        std::ofstream broken(besideProgram("libpalomire-broken.so"), std::ios::binary | std::ios::trunc);
        broken << "not a library";
    }
    struct Case {
        const char* file;
        const char* entry;
        bool opens;
        std::string problem; // part of the message when it does not open
    } cases[] = {
        {"libpalomire-movie.so", "palomireMovieModule", true, ""},
        {"libpalomire-dialogs.so", "palomireDialogsModule", true, ""},
        // The entry of another module: found, but not there.
        {"libpalomire-movie.so", "palomireDialogsModule", false, "libpalomire-movie.so has no palomireDialogsModule"},
        {"libpalomire-none.so", "palomireMovieModule", false,
         "libpalomire-none.so is missing (looked for " + besideProgram("libpalomire-none.so") + " and " +
             besideProgram("../lib/palomire/modules/libpalomire-none.so") + ")"},
        {"libpalomire-broken.so", "palomireMovieModule", false, besideProgram("libpalomire-broken.so") + " cannot be loaded: "},
    };
    for (const Case& c : cases) {
        char problem[1024] = "untouched";
        void* entry = platform::openProgramModule(c.file, c.entry, problem, sizeof problem);
        EXPECT_EQ(entry != nullptr, c.opens) << c.file << " " << c.entry << ": " << problem;
        if (!c.opens) {
            EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
        }
    }
    std::filesystem::remove(besideProgram("libpalomire-broken.so"));
}

long residentFileKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssFile:", 0) == 0)
            return std::stol(line.substr(8));
    return -1;
}

TEST(CodePages, LeaveTheResidentSetAndComeBackUnchangedWhileWrittenPagesStay)
{
    // An executable private mapping of a file, one page of it written before it was made
    // executable: those bytes exist nowhere but in memory and must survive the release.
    const std::string path = std::string(PALOMIRE_TEST_DIR) + "/code-pages.bin";
    const long page = sysconf(_SC_PAGESIZE);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        std::string contents(size_t(page) * 4, 'f');
        file << contents;
    }
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, size_t(page) * 4, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    char* bytes = static_cast<char*>(mapped);
    std::memset(bytes, 'w', size_t(page));
    ASSERT_EQ(mprotect(mapped, size_t(page) * 4, PROT_READ | PROT_EXEC), 0);
    volatile char sum = 0;
    for (long i = 0; i < page * 4; i += page)
        sum = char(sum + bytes[i]);

    const long before = residentFileKiB();
    const size_t released = platform::releaseCodePages();
    const long after = residentFileKiB();
    // The test program's own code and its libraries' were resident and are taken out.
    EXPECT_GT(released, size_t(64 * 1024));
    EXPECT_LT(after, before) << "RssFile " << before << " kB before, " << after << " kB after";
    // The written page keeps what was written; the others read the file again.
    EXPECT_EQ(bytes[0], 'w');
    EXPECT_EQ(bytes[page - 1], 'w');
    EXPECT_EQ(bytes[page], 'f');
    EXPECT_EQ(bytes[page * 4 - 1], 'f');
    // Code runs on after the release (this very test, and the library calls below).
    EXPECT_EQ(std::string(platform::programFolder()).empty(), false);
    munmap(mapped, size_t(page) * 4);
    std::filesystem::remove(path);
}

} // namespace
