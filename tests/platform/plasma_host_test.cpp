// The wallpaper's side of Plasma's wallpaper plugin, on real files: the frames written as BMP
// files, the folder and the frames kept in it, whether a plugin shows them (its lock), and what is
// said when none does.

#include "platform/system/PlasmaHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, "frame-", 6) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct TempFolder {
    std::string path;
    TempFolder()
    {
        char name[] = "/tmp/palomire-plasma-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(PlasmaFrames, BmpHoldsThePixelsAsRead)
{
    TempFolder folder;
    // 3 x 2 pixels, bottom row first, 4 bytes each: the bytes must reach the file unchanged.
    std::vector<uint8_t> pixels(3 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + 1);
    const std::string path = folder.path + "/one.bmp";
    ASSERT_TRUE(platform::writeFrameBmp(path.c_str(), pixels.data(), 3, 2));
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 54u + pixels.size());
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(le32(bytes, 2), bytes.size());
    EXPECT_EQ(le32(bytes, 10), 54u);
    EXPECT_EQ(le32(bytes, 18), 3u);
    EXPECT_EQ(le32(bytes, 22), 2u); // positive height: bottom-up rows, as OpenGL reads them
    EXPECT_EQ(uint8_t(bytes[28]), 32);
    EXPECT_EQ(le32(bytes, 30), 0u);
    EXPECT_EQ(bytes.substr(54), std::string(pixels.begin(), pixels.end()));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_FALSE(platform::writeFrameBmp((folder.path + "/missing/one.bmp").c_str(), pixels.data(), 3, 2));
    EXPECT_FALSE(platform::writeFrameBmp(path.c_str(), pixels.data(), 0, 2));
}

TEST(PlasmaFrames, FolderNamedAfterTheDisplay)
{
    char path[256];
    ASSERT_TRUE(platform::plasmaFrameFolder("/run/user/1000", "wayland-0", path, sizeof(path)));
    EXPECT_STREQ(path, "/run/user/1000/palomire-plasma-wayland-0");
    ASSERT_TRUE(platform::plasmaFrameFolder("/run/user/1000", "/tmp/sockets/wl-1", path, sizeof(path)));
    EXPECT_STREQ(path, "/run/user/1000/palomire-plasma-wl-1");
    EXPECT_FALSE(platform::plasmaFrameFolder("", ":0", path, sizeof(path)));
    EXPECT_FALSE(platform::plasmaFrameFolder("relative", ":0", path, sizeof(path)));
    EXPECT_FALSE(platform::plasmaFrameFolder("/run/user/1000", ":0", path, 10));
}

// One run of the hand-over as the wallpaper does it: started, frames handed over while a plugin
// comes and goes, stopped. The state is the process's own, so it is one test.
TEST(PlasmaFrames, HandOverKeepsTheNewestAndFollowsThePlugin)
{
    TempFolder root;
    const std::string runtime = root.path + "/runtime", home = root.path + "/home";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/.config").c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wl-test", 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root.path + "/nowhere").c_str(), 1);
    const std::string folder = runtime + "/palomire-plasma-wl-test";

    // A stale frame from a wallpaper that did not end the usual way goes at start.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ofstream(folder + "/frame-000000000040.bmp") << "old";
    ASSERT_TRUE(platform::plasmaHostStart());
    EXPECT_TRUE(platform::plasmaHosting());
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(namesIn(folder).empty());

    std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(platform::plasmaHandOver(pixels.data(), 4, 4));
    // The last four stay, so that the one the plugin reads is never pulled away; the newest is
    // the last by name.
    const std::vector<std::string> kept = {"frame-000000000003.bmp", "frame-000000000004.bmp",
                                           "frame-000000000005.bmp", "frame-000000000006.bmp"};
    EXPECT_EQ(namesIn(folder), kept);

    // No plugin shows the frames: said once, with the way out. The package is not where Plasma
    // looks yet, which the line says first.
    char text[1024];
    bool problem = false;
    while (platform::takePlasmaNotice(text, sizeof(text), problem)) {
    }
    EXPECT_FALSE(platform::plasmaShowsMeadow());
    ASSERT_TRUE(platform::takePlasmaNotice(text, sizeof(text), problem));
    EXPECT_TRUE(problem);
    EXPECT_NE(std::strstr(text, "not installed"), nullptr) << text;
    EXPECT_FALSE(platform::plasmaShowsMeadow());
    EXPECT_FALSE(platform::takePlasmaNotice(text, sizeof(text), problem)); // once

    // A plugin shows them: it holds the shared lock (an open file of its own).
    const std::string lock = folder + "/shown.lock";
    const int plugin = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(plugin, 0);
    ASSERT_EQ(flock(plugin, LOCK_SH), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(platform::plasmaShowsMeadow());
    ASSERT_TRUE(platform::takePlasmaNotice(text, sizeof(text), problem));
    EXPECT_FALSE(problem);
    EXPECT_NE(std::strstr(text, folder.c_str()), nullptr) << text;
    EXPECT_TRUE(platform::plasmaShowsMeadow());
    EXPECT_FALSE(platform::takePlasmaNotice(text, sizeof(text), problem));

    // The plugin gone (another wallpaper chosen), with the package installed: the line names
    // the choice and the command.
    const std::string package = home + "/.local/share/plasma/wallpapers/org.palomire.meadow";
    ASSERT_EQ(std::system(("mkdir -p '" + package + "' && echo '{}' > '" + package + "/metadata.json'").c_str()), 0);
    close(plugin);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(platform::plasmaShowsMeadow());
    ASSERT_TRUE(platform::takePlasmaNotice(text, sizeof(text), problem));
    EXPECT_TRUE(problem);
    EXPECT_NE(std::strstr(text, "Configure Desktop and Wallpaper"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "d.wallpaperPlugin = \"org.palomire.meadow\""), nullptr) << text;
    // The lock file stays for the next plugin; it is no frame.
    EXPECT_EQ(access(lock.c_str(), F_OK), 0);

    // Stopped: the frames go, the folder the plugin watches stays.
    platform::plasmaHostStop();
    EXPECT_FALSE(platform::plasmaHosting());
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_FALSE(platform::plasmaHandOver(pixels.data(), 4, 4));
}

TEST(PlasmaFrames, RefusesAFolderThatIsNotItsOwn)
{
    TempFolder root;
    const std::string runtime = root.path + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root.path + "/elsewhere").c_str(), 0700), 0);
    // Someone put a link where the folder goes: the frames must not follow it.
    ASSERT_EQ(symlink((root.path + "/elsewhere").c_str(), (runtime + "/palomire-plasma-wl-link").c_str()), 0);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wl-link", 1);
    EXPECT_FALSE(platform::plasmaHostStart());
    char text[1024];
    bool problem = false;
    ASSERT_TRUE(platform::takePlasmaNotice(text, sizeof(text), problem));
    EXPECT_TRUE(problem);
    EXPECT_NE(std::strstr(text, "not this user's own"), nullptr) << text;
}

} // namespace
