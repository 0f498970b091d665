#pragma once
// Harness for whole-program runs: a private program folder holding a copy of the built palomire
// (and whatever else a test puts there), a separate working folder to run it from, runs with a
// time limit, and the files the run left behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Polls until done() holds or the time is up; true when it held.
inline bool waitFor(const std::function<bool()>& done, int milliseconds, int stepMilliseconds = 50)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMilliseconds));
    }
    return done();
}

// What a shell command prints on its standard output (empty when it cannot be started).
inline std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

class ProgramFolder {
public:
    struct Result {
        int status = -1;       // exit status; -1 when killed or not started
        bool timedOut = false; // killed at the time limit
        std::string out, err;  // standard output and standard error
    };

    // Copies build/bin/palomire and the modules it opens on first use (libpalomire-*.so) into a
    // fresh program folder.
    ProgramFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/palomire-system-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        root = name.data();
        std::filesystem::create_directory(root / "program");
        std::filesystem::create_directory(root / "work");
        copyFromBin("palomire");
        for (const auto& entry : std::filesystem::directory_iterator(PALOMIRE_BIN_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("libpalomire-", 0) == 0 && entry.path().extension() == ".so")
                copyFromBin(name);
        }
    }
    ~ProgramFolder()
    {
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::filesystem::path folder() const { return root / "program"; }
    std::filesystem::path workFolder() const { return root / "work"; }
    std::filesystem::path program() const { return folder() / "palomire"; }

    // Copies a file of the build's program folder (pack0.pak, ...); false when the build has none.
    bool copyFromBin(const std::string& name)
    {
        std::filesystem::path from = std::filesystem::path(PALOMIRE_BIN_DIR) / name;
        std::error_code failed;
        std::filesystem::copy_file(from, folder() / name, std::filesystem::copy_options::overwrite_existing, failed);
        return !failed;
    }

    void write(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    std::string read(const std::string& name) const { return readPath(folder() / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder() / name); }

    // Runs the program from the working folder with the given arguments; killed after
    // timeoutSeconds. withDisplay false takes DISPLAY away from the run.
    Result run(const std::vector<std::string>& arguments, int timeoutSeconds = 60, bool withDisplay = true) const
    {
        Result result;
        std::filesystem::path outPath = root / "stdout.txt", errPath = root / "stderr.txt";
        std::string exe = program().string();
        std::vector<std::string> words;
        words.push_back(exe);
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        pid_t pid = fork();
        if (pid < 0)
            return result;
        if (pid == 0) {
            if (chdir(workFolder().c_str()) != 0)
                _exit(126);
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            if (!withDisplay)
                unsetenv("DISPLAY");
            execv(exe.c_str(), argv.data());
            _exit(127);
        }

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!result.timedOut && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        result.out = readPath(outPath);
        result.err = readPath(errPath);
        return result;
    }

    static std::string readPath(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The wallpaper settings record of a program that has been set up before (not muted,
    // original soundtrack, no path), so that start-up keeps the configuration file it finds.
    static std::string wallpaperRecord()
    {
        std::string record(264, '\0');
        record[4] = 1;
        return record;
    }

private:
    std::filesystem::path root;
};
