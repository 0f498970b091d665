// Start-up failing at each step that can fail: a window system step (through the fake layer), the
// music framework (a GStreamer without its plugins, a machine a user may have) or an allocation
// (the C library's and the runtime's allocators made to fail once). Each row runs the engine as
// start-up does in a child process of its own, so that every row starts from a fresh process and
// the leak check sees only that run. A fatal step must end the run with one message, on standard
// error (no display for a box) and in the log, after everything taken was given back in the
// engine's release order; a step that is not fatal lets the run go on to its end. In a
// sanitizer build the child counts the bytes still unreachable after the run (LeakSanitizer).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/memory/MemoryManager.h"
#include "base_log/TempDir.h"
#include "config/Config.h"
#include "engine/Engine.h"
#include "platform/fake/Fake.h"
#include "shell/StartUp.h"

#if defined(__SANITIZE_ADDRESS__)
#define PALOMIRE_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALOMIRE_LEAK_CHECK 1
#endif
#endif
#ifdef PALOMIRE_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// ---- Allocations that fail once ------------------------------------------------------------
// The engine's memory manager takes its blocks from aligned_alloc, and the message and memory
// managers their tables from new[] (nothrow). These two replace them in this program and pass
// every call on to the allocator they hide (the sanitizer's in a sanitizer build), except the
// one call they are armed to refuse.

namespace {

enum class Allocator { AlignedAlloc, NothrowArray };

struct AllocationFault {
    Allocator allocator = Allocator::AlignedAlloc;
    int64_t failAt = 0; // 1: the next call; 0: none
    int64_t calls = 0;
    int64_t refusedSize = -1;
};
AllocationFault allocationFault[2];

bool refuses(Allocator allocator, size_t size)
{
    AllocationFault& f = allocationFault[int(allocator)];
    ++f.calls;
    if (f.failAt == 0 || f.calls != f.failAt)
        return false;
    f.refusedSize = int64_t(size);
    return true;
}

void armAllocation(Allocator allocator, int64_t call)
{
    for (AllocationFault& f : allocationFault)
        f = AllocationFault{};
    allocationFault[int(allocator)].failAt = call;
}

} // namespace

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    using Next = void* (*)(size_t, size_t);
    static Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "aligned_alloc"));
    if (refuses(Allocator::AlignedAlloc, size))
        return nullptr;
    return next(alignment, size);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    using Next = void* (*)(size_t, const std::nothrow_t&);
    static Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "_ZnamRKSt9nothrow_t"));
    if (refuses(Allocator::NothrowArray, size))
        return nullptr;
    return next(size, tag);
}

namespace {

// ---- One run in a child process ------------------------------------------------------------

enum class Fault { Platform, Allocation, Media, None };

struct Row {
    const char* step;
    Fault fault;
    platform::fake::Step platformStep;
    Allocator allocator;
    int64_t call; // allocation rows: which call fails; -1: the last one a whole start-up makes
    const char* message; // the fatal message; "" when the run goes on
    RunMode mode = QuietRun; // the preview's window; the screensaver's run switches the video mode
};

struct Outcome {
    int status = -1;
    std::string errors;  // standard error of the run
    std::string log;     // the log file
    std::string holds;   // the fake layer's hold trace
    bool anythingHeld = true;
    int64_t refusedSize = -1;
    int64_t leakedBytes = -1; // -1: not measured (no leak checker in this build)
    std::string leakReport;
};

std::string readFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void writeFile(const std::string& path, const std::string& text)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// "SUMMARY: AddressSanitizer: 123 byte(s) leaked in 4 allocation(s)." gives 123.
[[maybe_unused]] int64_t leakedBytesIn(const std::string& report)
{
    const size_t at = report.find("SUMMARY: AddressSanitizer: ");
    if (at == std::string::npos)
        return 0;
    return std::strtoll(report.c_str() + at + std::strlen("SUMMARY: AddressSanitizer: "), nullptr, 10);
}

// The run itself, in the child: start-up's engine mode in a window, its files in folder.
void runRow(const Row& row, const std::string& folder, int64_t lastCall)
{
    unsetenv("DISPLAY"); // the fatal message goes to standard error, not into a box
    unsetenv("QT_QPA_PLATFORM");
    if (row.fault == Fault::Media) {
        // A framework that finds no plugin has no player to make.
        const std::string plugins = folder + "/no-plugins";
        std::filesystem::create_directories(plugins);
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.c_str(), 1);
        setenv("GST_PLUGIN_SYSTEM_PATH", plugins.c_str(), 1);
        unsetenv("GST_PLUGIN_PATH_1_0");
        unsetenv("GST_PLUGIN_PATH");
        setenv("GST_REGISTRY_1_0", (folder + "/registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
    }
    // A run that gets through start-up ends after its first frame.
    writeFile(folder + "/Palomire.ini", "\\exit\r\n");

    platform::fake::reset();
    if (row.fault == Fault::Platform)
        platform::fake::failAt(row.platformStep);

    EngineParams params = startUpParams(row.mode);
    params.logFolder = folder.c_str();
    params.configFolder = folder.c_str();
    params.packFolder = folder.c_str();

    if (!std::freopen((folder + "/stderr").c_str(), "w", stderr))
        _exit(90);
    int status = 0;
    int64_t refusedSize = -1;
    {
        std::unique_ptr<Engine> engine(new Engine());
        if (row.fault == Fault::Allocation)
            armAllocation(row.allocator, row.call < 0 ? lastCall : row.call);
        status = runEngineMode(*engine, params, row.mode);
        refusedSize = allocationFault[int(row.allocator)].refusedSize;
        armAllocation(Allocator::AlignedAlloc, 0);
    }
    std::fflush(stderr);

    Outcome out;
    out.holds = platform::fake::holdTrace();
    out.anythingHeld = platform::fake::liveWindows() != 0 || platform::fake::displayOpen() ||
                       platform::fake::contextExists() || platform::fake::deviceContextOpen() ||
                       platform::fake::inputOpen() || platform::fake::switchedMode() != nullptr;
    writeFile(folder + "/status", std::to_string(status));
    writeFile(folder + "/holds", out.holds + "\n" + (out.anythingHeld ? "held" : "free"));
    writeFile(folder + "/refused", std::to_string(refusedSize));
#ifdef PALOMIRE_LEAK_CHECK
    // Everything the run made and did not give back is unreachable now: the engine is gone.
    if (!std::freopen((folder + "/leaks").c_str(), "w", stderr))
        _exit(91);
    __lsan_do_recoverable_leak_check();
    std::fflush(stderr);
#endif
    _exit(0);
}

// The calls of one kind that a whole start-up and run makes (the run that fails at the last).
int64_t countCalls(Allocator allocator, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        unsetenv("DISPLAY");
        writeFile(folder + "/Palomire.ini", "\\exit\r\n");
        platform::fake::reset();
        EngineParams params = startUpParams(QuietRun);
        params.logFolder = params.configFolder = params.packFolder = folder.c_str();
        std::unique_ptr<Engine> engine(new Engine());
        armAllocation(allocator, 0);
        // Counted to the end of init: the engine's own start-up, before the scene takes over.
        engine->init(params);
        const int64_t calls = allocationFault[int(allocator)].calls;
        engine->release();
        if (write(fds[1], &calls, sizeof(calls)) != sizeof(calls))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    int64_t calls = 0;
    if (read(fds[0], &calls, sizeof(calls)) != sizeof(calls))
        calls = 0;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return calls;
}

Outcome run(const Row& row, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const int64_t lastCall = row.fault == Fault::Allocation && row.call < 0 ? countCalls(row.allocator, folder + "/count") : 0;
    const pid_t child = fork();
    if (child == 0)
        runRow(row, folder, lastCall);
    int wait = 0;
    waitpid(child, &wait, 0);
    Outcome out;
    if (!WIFEXITED(wait) || WEXITSTATUS(wait) != 0) {
        out.errors = "the run's process ended abnormally: " + readFile(folder + "/stderr");
        return out;
    }
    out.status = std::atoi(readFile(folder + "/status").c_str());
    out.errors = readFile(folder + "/stderr");
    out.log = readFile(folder + "/Palomire.html");
    const std::string holds = readFile(folder + "/holds");
    const size_t feed = holds.rfind('\n');
    out.holds = holds.substr(0, feed);
    out.anythingHeld = holds.substr(feed + 1) != "free";
    out.refusedSize = std::strtoll(readFile(folder + "/refused").c_str(), nullptr, 10);
#ifdef PALOMIRE_LEAK_CHECK
    out.leakReport = readFile(folder + "/leaks");
    out.leakedBytes = leakedBytesIn(out.leakReport);
#endif
    return out;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The order in which the engine gives its holds back: the input devices first, then the window's
// steps in reverse (context, device context, window, class) and last the display's video mode
// and connection. It is the reverse of taking them except for the class, which is given back
// before the mode is restored although the mode is switched after the class is registered.
const char* const releaseOrder[] = {"input", "current", "context", "format", "dc", "window", "class", "mode", "display"};

int releaseRank(const std::string& name)
{
    for (int i = 0; i < int(sizeof(releaseOrder) / sizeof(releaseOrder[0])); ++i)
        if (name == releaseOrder[i])
            return i;
    return -1;
}

// Every hold taken is given back once, after it was taken, and they are given back in that order.
std::string releaseProblem(const std::string& trace)
{
    std::vector<std::string> held;
    int lastRank = -1;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find(' ', at);
        if (end == std::string::npos)
            end = trace.size();
        const std::string word = trace.substr(at, end - at);
        at = end + 1;
        if (word.empty())
            continue;
        const std::string name = word.substr(0, word.size() - 1);
        if (releaseRank(name) < 0)
            return "unknown hold " + name;
        if (word.back() == '+') {
            held.push_back(name);
            continue;
        }
        auto it = std::find(held.begin(), held.end(), name);
        if (it == held.end())
            return name + " given back but not held";
        held.erase(it);
        if (releaseRank(name) < lastRank)
            return name + " given back after " + releaseOrder[lastRank];
        lastRank = releaseRank(name);
    }
    if (!held.empty())
        return held.back() + " never given back";
    return "";
}

using platform::fake::Step;

const Row rows[] = {
    {"display connection", Fault::Platform, Step::OpenDisplay, {}, 0, "Failed to register the window class"},
    {"window class", Fault::Platform, Step::RegisterClass, {}, 0, "Failed to register the window class"},
    {"window", Fault::Platform, Step::CreateWindow, {}, 0, "Failed to create window"},
    {"device context", Fault::Platform, Step::DeviceContext, {}, 0, "Failed to create a OpenGL device context"},
    {"pixel format search", Fault::Platform, Step::ChoosePixelFormat, {}, 0, "Failed to search a suitable pixel format"},
    {"pixel format setup", Fault::Platform, Step::SetPixelFormat, {}, 0, "Failed to setup the pixel format"},
    {"rendering context", Fault::Platform, Step::CreateContext, {}, 0, "Failed to create a OpenGL rendering context"},
    {"context activation", Fault::Platform, Step::MakeCurrent, {}, 0,
     "Failed to activation the OpenGL rendering context"},
    {"window (full screen)", Fault::Platform, Step::CreateWindow, {}, 0, "Failed to create window", ScreensaverRun},
    {"context activation (full screen)", Fault::Platform, Step::MakeCurrent, {}, 0,
     "Failed to activation the OpenGL rendering context", ScreensaverRun},
    {"video mode switch", Fault::Platform, Step::SetDisplayMode, {}, 0, "", ScreensaverRun},
    {"gamma ramp read", Fault::Platform, Step::ReadGamma, {}, 0, "", ScreensaverRun},
    {"gamma ramp write", Fault::Platform, Step::WriteGamma, {}, 0, "", ScreensaverRun},
    {"swap control", Fault::Platform, Step::SwapControl, {}, 0, ""},
    {"input connection", Fault::Platform, Step::InputConnection, {}, 0, "Failed to create a DirectInput object"},
    {"keyboard", Fault::Platform, Step::Keyboard, {}, 0, "Failed to obtain an interface to the system keyboard device"},
    {"mouse data format", Fault::Platform, Step::MouseFormat, {}, 0, "Failed to set the data format"},
    {"mouse background", Fault::Platform, Step::MouseBackground, {}, 0, "Failed to set the cooperativity level"},
    {"music player", Fault::Media, {}, {}, 0, "Failed to Initializate DirectShow (Graph Builder Interface)"},
    {"message history texts", Fault::Allocation, {}, Allocator::NothrowArray, 1, "Failed to initializate Message Manager"},
    {"message history kinds", Fault::Allocation, {}, Allocator::NothrowArray, 2, "Failed to initializate Message Manager"},
    {"memory slot table", Fault::Allocation, {}, Allocator::NothrowArray, 3, "Failed to allocate memory, %lld bytes not available"},
    {"first reusable block", Fault::Allocation, {}, Allocator::AlignedAlloc, 1,
     "Failed to allocate memory, %lld bytes not available"},
    {"first table after them", Fault::Allocation, {}, Allocator::AlignedAlloc, 10,
     "Failed to allocate memory, %lld bytes not available"},
    {"last block of init", Fault::Allocation, {}, Allocator::AlignedAlloc, -1,
     "Failed to allocate memory, %lld bytes not available"},
    {"nothing (the whole run)", Fault::None, {}, {}, 0, ""},
    {"nothing (the whole run, full screen)", Fault::None, {}, {}, 0, "", ScreensaverRun},
};

TEST(InitFaults, EachFailingStepReleasesInOrderReportsOnceAndLeaksNothing)
{
    TempDir dir;
    std::string table = "step | message | bytes leaked | holds taken and given back\n";
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        const Outcome out = run(row, dir / ("row" + std::to_string(index++)));
        ASSERT_GE(out.status, 0) << out.errors;

        // The allocation rows name the size that was refused: the memory manager asks its
        // allocator for a block with its header in front.
        char message[256];
        const int64_t overhead = row.allocator == Allocator::AlignedAlloc ? MemoryManager::headerSize : 0;
        std::snprintf(message, sizeof(message), row.message, static_cast<long long>(out.refusedSize - overhead));
        const bool fatal = message[0] != '\0';
        const std::string aborting = "!!! Program Aborting: " + std::string(message) + " !!!";
        if (fatal) {
            EXPECT_EQ(out.status, 1);
            EXPECT_EQ(countOf(out.errors, message), 1u) << out.errors;
            EXPECT_EQ(countOf(out.log, "Program Aborting"), 1u) << out.log;
            EXPECT_EQ(countOf(out.log, aborting), 1u) << out.log;
            if (row.fault == Fault::Allocation) {
                EXPECT_GT(out.refusedSize, 0);
            }
        } else {
            EXPECT_EQ(out.status, 0) << out.errors;
            EXPECT_EQ(countOf(out.log, "Program Aborting"), 0u) << out.log;
            EXPECT_EQ(countOf(out.log, "<BR>Exiting...<BR><BR>"), 1u);
        }
        // The log, where there is one, ends after the abort and the release.
        if (!out.log.empty()) {
            EXPECT_EQ(countOf(out.log, "Log end:"), 1u);
            if (fatal) {
                EXPECT_LT(out.log.find(aborting), out.log.find("Log end:"));
            }
        }
        EXPECT_EQ(releaseProblem(out.holds), "") << out.holds;
        EXPECT_FALSE(out.anythingHeld) << out.holds;
        if (out.leakedBytes >= 0) {
            EXPECT_EQ(out.leakedBytes, 0) << out.leakReport;
        }
        table += std::string(row.step) + " | " + (fatal ? message : "(none: the run goes on)") + " | " +
                 (out.leakedBytes < 0 ? std::string("not measured") : std::to_string(out.leakedBytes)) + " | " +
                 out.holds + "\n";
    }
    std::printf("%s", table.c_str());
}

} // namespace
