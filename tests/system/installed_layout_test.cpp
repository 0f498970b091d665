// Where a real run keeps its files. The installed layout is the one an ordinary user meets, so these
// runs happen as an unprivileged user (root writes everywhere): the program lies in a
// root-owned <prefix>/bin beside <prefix>/share/palomire/pack0.pak, and the user's home and XDG
// folders lie in the test's own temporary folder. When the test itself is not root it is that
// user already.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "system/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds a throwaway installation in a temporary folder for each test, starts the real program in
// it through fork and execve, and judges it by exit status, stderr text and the files left behind.
// SetUp settles the identity, lays out the folders and fills the environment map. run() passes
// that map to the child, so a test changes what the program sees by editing the map before the
// call. What a test creates as root stays root's until giveToUser hands it over, and that has to
// happen before the run that must write there.
const char* const runUser = "palomire-run";

// The user the runs take: this process's own when it is not root, else a system user made for
// the purpose. False (with why) when none can be had.
bool runIdentity(uid_t& uid, gid_t& gid, std::string& why)
{
    if (geteuid() != 0) {
        uid = geteuid();
        gid = getegid();
        return true;
    }
    // The lookup comes first so that useradd runs only when the account is missing. Nothing here
    // removes the account, so later tests find it.
    if (!getpwnam(runUser)) {
        const std::string command = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                                    runUser + " >/dev/null 2>&1";
        // A failing useradd counts only if the name is still unknown afterwards: another process
        // may have created the account between the two calls.
        if (std::system(command.c_str()) != 0 && !getpwnam(runUser)) {
            why = "useradd failed";
            return false;
        }
    }
    const passwd* entry = getpwnam(runUser);
    if (!entry) {
        why = "no user";
        return false;
    }
    uid = entry->pw_uid;
    gid = entry->pw_gid;
    return true;
}

struct RunResult {
    // Stays -1 when fork fails, and is -1 too when a signal ended the child, the kill at the
    // timeout included. 125 to 127 come from the child before the program starts: 125 for failing
    // to change identity, 126 for its files or folder, 127 for execve.
    int status = -1;
    std::string err;
};

class InstalledLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!runIdentity(uid, gid, why))
            GTEST_SKIP() << "no unprivileged user to run as: " << why;
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/palomire-installed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set only once the folder exists. TearDown also runs after a skipped or failed SetUp, and
        // an empty root tells it that there is nothing to remove.
        root = pattern;
        chmod(root.c_str(), 0755); // the user must reach the program and its home in here
        prefix = root / "prefix";
        home = root / "home";
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share" / "palomire");
        fs::create_directories(home);
        fs::create_directories(root / "runtime");
        fs::copy_file(fs::path(PALOMIRE_BIN_DIR) / "palomire", prefix / "bin" / "palomire");
        fs::copy_file(fs::path(PALOMIRE_BIN_DIR) / "pack0.pak", prefix / "share" / "palomire" / "pack0.pak");
        // Only home and runtime change owner. prefix keeps the owner the test process gave it,
        // which under root is what keeps the run's user from writing there.
        giveToUser(home);
        giveToUser(root / "runtime");
        // The XDG rules want the runtime folder open to its owner alone.
        chmod((root / "runtime").c_str(), 0700);
        // The config and state folders are named here but not created: making them is left to the
        // program, and a test can take their absence as proof that it did not use them.
        environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_STATE_HOME", (home / "state").string()},
                       {"XDG_RUNTIME_DIR", (root / "runtime").string()}};
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }

    void giveToUser(const fs::path& path) const
    {
        // Not recursive: each file or folder needs its own call. Without root the path is already
        // the user's, so a failure is ignored then.
        if (chown(path.c_str(), uid, gid) != 0 && geteuid() == 0)
            ADD_FAILURE() << "chown " << path;
    }

    // Runs program as the unprivileged user with only the environment given (and DISPLAY, PATH).
    RunResult run(const fs::path& program, const std::vector<std::string>& arguments, int timeoutSeconds = 60) const
    {
        RunResult result;
        const fs::path errPath = root / "stderr.txt";
        std::vector<std::string> words{program.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // argv points into the strings of words, so words must be complete by now: growing it
        // later could move them. The same holds for envp and pairs below.
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::vector<std::string> pairs;
        for (const char* name : {"DISPLAY", "PATH"})
            if (const char* value = std::getenv(name))
                pairs.push_back(std::string(name) + "=" + value);
        for (const auto& [name, value] : environment)
            pairs.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& p : pairs)
            envp.push_back(p.data());
        envp.push_back(nullptr);

        const pid_t pid = fork();
        if (pid < 0)
            return result;
        if (pid == 0) {
            // Opened before the identity changes, because the run's user may not create files in
            // root. The open descriptor keeps working after the change.
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || chdir(home.c_str()) != 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(125);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs, so the loop polls every 20 ms until
        // the child ends or the deadline passes.
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // Blocks until the killed child is reaped, and leaves a status that says it was
                // killed, which becomes -1 below.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = ProgramFolder::readPath(errPath);
        return result;
    }

    fs::path installed() const { return prefix / "bin" / "palomire"; }

    uid_t uid = 0;
    gid_t gid = 0;
    fs::path root, prefix, home;
    std::map<std::string, std::string> environment;
};

std::string readText(const fs::path& path)
{
    return ProgramFolder::readPath(path);
}

// Every entry below folder, as paths relative to it.
std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, so sorting is what lets the tests compare against a
    // literal list. Folders are listed too, such as "empty" before "empty/palomire".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(InstalledLayout, KeepsEachUsersFilesInTheXdgFoldersAndReadsThemBack)
{
    // With the variables set, and without them (their defaults under HOME).
    for (const bool variablesSet : {true, false}) {
        SCOPED_TRACE(variablesSet ? "XDG variables set" : "XDG defaults");
        std::error_code ignored;
        fs::remove_all(home, ignored);
        fs::create_directories(home);
        giveToUser(home);
        fs::path config = home / "config" / "palomire", state = home / "state" / "palomire";
        fs::path pictures = home / "Bilder";
        if (variablesSet) {
            // The Pictures folder as xdg-user-dirs names it.
            fs::create_directories(home / "config");
            std::ofstream(home / "config" / "user-dirs.dirs") << "# written by the test\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
            giveToUser(home / "config");
        } else {
            // Relative values are no base folders (the XDG rules say to ignore them): the runs,
            // started in the home folder, must not take them as folders below it.
            environment["XDG_CONFIG_HOME"] = "relative-config";
            environment["XDG_STATE_HOME"] = "relative-state";
            config = home / ".config" / "palomire";
            state = home / ".local" / "state" / "palomire";
            pictures = home / "Pictures";
        }

        RunResult first = run(installed(), {"/p", "--frames", "5"});
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_FALSE(fs::exists(home / "relative-config"));
        EXPECT_FALSE(fs::exists(home / "relative-state"));
        EXPECT_EQ(first.err, "");
        const std::string log = readText(state / "Palomire-preview.html");
        // The data read from share/palomire, its path shown with the disk's separators.
        EXPECT_NE(log.find("Pack file " + (prefix / "share" / "palomire" / "pack0.pak").string() + " found"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Log end"), std::string::npos);
        ASSERT_TRUE(fs::exists(config / "palomire.ini"));
        EXPECT_TRUE(fs::exists(config / "palomire.dat"));
        EXPECT_EQ(entriesOf(prefix / "bin"), std::vector<std::string>{"palomire"});
        struct stat s {};
        ASSERT_EQ(stat(config.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 0777, 0700u);
        ASSERT_EQ(stat(state.c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & 0777, 0700u);

        // A line the user adds to the saved configuration is read by the next run.
        {
            std::ofstream out(config / "palomire.ini", std::ios::app | std::ios::binary);
            out << "v_max_fps 7\r\n\\sc_take_screenshot_tga\r\n";
        }
        RunResult second = run(installed(), {"/p", "--frames", "5"});
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_NE(readText(state / "Palomire-preview.html").find("Frame rate: at most 7 frames a second"), std::string::npos);
        // The screenshot the configuration asked for lies in the Pictures folder.
        EXPECT_TRUE(fs::exists(pictures / "ScreenCaptures" / "picture000.tga"))
            << (fs::exists(pictures / "ScreenCaptures") ? entriesOf(pictures / "ScreenCaptures").size() : 0);
    }
}

TEST_F(InstalledLayout, AWritableProgramFolderKeepsEverythingInIt)
{
    const fs::path own = home / "palomire";
    fs::create_directories(own);
    fs::copy_file(installed(), own / "palomire");
    fs::copy_file(prefix / "share" / "palomire" / "pack0.pak", own / "pack0.pak");
    giveToUser(own);
    giveToUser(own / "palomire");
    giveToUser(own / "pack0.pak");

    RunResult result = run(own / "palomire", {"/p", "--frames", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(entriesOf(own), (std::vector<std::string>{"Palomire-preview.html", "pack0.pak", "palomire", "palomire.dat",
                                                        "palomire.ini"}));
    EXPECT_FALSE(fs::exists(home / "config"));
    EXPECT_FALSE(fs::exists(home / "state"));
}

TEST_F(InstalledLayout, AnUnwritableFolderIsSaidInOneLine)
{
    // Each of the two folders in turn lies under a folder the user cannot write.
    const fs::path locked = root / "locked";
    fs::create_directories(locked);
    chmod(locked.c_str(), 0555);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        SCOPED_TRACE(variable);
        // Put back after the run, so that just one of the two folders is unwritable at a time.
        const std::string saved = environment[variable];
        environment[variable] = locked.string();
        RunResult result = run(installed(), {"/p", "--frames", "5"});
        environment[variable] = saved;
        // An unwritable folder must not fail the run: it is reported, and the program still ends
        // with 0.
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // rfind with position 0 can match only at the start, so this checks a prefix; what follows
        // the bracket is left open.
        EXPECT_EQ(result.err.rfind("palomire: cannot write to " + (locked / "palomire").string() + " (", 0), 0u)
            << result.err;
    }
}

TEST_F(InstalledLayout, HelpAndVersionTouchNoFile)
{
    // An installed program, and one in a writable folder of its own that holds nothing else.
    const fs::path own = home / "empty";
    fs::create_directories(own);
    fs::copy_file(installed(), own / "palomire");
    giveToUser(own);
    for (const fs::path& program : {installed(), own / "palomire"})
        for (const char* option : {"--help", "--version", "/s --help"}) {
            SCOPED_TRACE(program.string() + " " + option);
            std::vector<std::string> words;
            // Splits the option at spaces: "/s --help" gives "/s" (2 characters), then p skips the
            // space and takes the remaining 6 as "--help", ending on the terminator.
            for (const char* p = option; *p;) {
                const char* end = std::strchr(p, ' ');
                words.emplace_back(p, end ? size_t(end - p) : std::strlen(p));
                p = end ? end + 1 : p + std::strlen(p);
            }
            RunResult result = run(program, words);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(entriesOf(program.parent_path()), std::vector<std::string>{"palomire"});
            // Checked for the installed program too, which must leave nothing in the home either.
            // The captured stderr file lies in root, outside home, and so does not count.
            EXPECT_EQ(entriesOf(home), (std::vector<std::string>{"empty", "empty/palomire"}));
        }
}

TEST_F(InstalledLayout, AWallpaperRunWithoutASoundCardPrintsNothingOnStderr)
{
    // The wallpaper plays music: without a device the log says so, and stderr stays empty.
    RunResult result = run(installed(), {"/s", "--frames", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // With sound devices present the log line is not asked for, and only the status and the empty
    // stderr are checked.
    if (!fs::exists("/dev/snd")) {
        EXPECT_NE(readText(home / "state" / "palomire" / "Palomire.html").find("No sound device found"),
                  std::string::npos);
    }
}
