// The wallpaper's side of Palomire's Plasma wallpaper plugin: finding plasmashell, reading
// whether the plugin is chosen, and handing frames over as files.

#include "platform/system/PlasmaHost.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

namespace {

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The display a process names: the last part of WAYLAND_DISPLAY, else DISPLAY; the plugin
// names its folder the same way.
std::string displayKey(const char* wayland, const char* x11)
{
    const char* display = *wayland ? wayland : x11;
    const char* slash = std::strrchr(display, '/');
    return slash ? slash + 1 : display;
}

bool readWhole(const char* path, std::string& text, size_t limit)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        if (text.size() > limit)
            break;
    }
    close(fd);
    return true;
}

// The value of name in a /proc/PID/environ text ("" when it is not there).
std::string environValue(const std::string& environ, const char* name)
{
    const size_t length = std::strlen(name);
    for (size_t at = 0; at < environ.size();) {
        const size_t end = environ.find('\0', at);
        const size_t stop = end == std::string::npos ? environ.size() : end;
        if (stop - at > length && environ.compare(at, length, name) == 0 && environ[at + length] == '=')
            return environ.substr(at + length + 1, stop - at - length - 1);
        at = stop + 1;
    }
    return "";
}

bool findPlasmaShell()
{
    const std::string ours = displayKey(environment("WAYLAND_DISPLAY"), environment("DISPLAY"));
    if (ours.empty())
        return false;
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    const uid_t user = getuid();
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string base = std::string("/proc/") + entry->d_name;
        struct stat owner {};
        if (stat(base.c_str(), &owner) != 0 || owner.st_uid != user)
            continue;
        std::string name;
        if (!readWhole((base + "/comm").c_str(), name, 64) || name != "plasmashell\n")
            continue;
        std::string environ;
        if (!readWhole((base + "/environ").c_str(), environ, 1 << 20))
            continue;
        const std::string its =
            displayKey(environValue(environ, "WAYLAND_DISPLAY").c_str(), environValue(environ, "DISPLAY").c_str());
        if (its == ours) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

// ---- State ----

int desktopState = -1; // -1 not decided
bool hosting = false;
char folder[4096] = "";
uint64_t sequence = 0;
constexpr uint64_t framesKept = 4;

// Whether a plugin showed the frames at the last look, and when that was.
int32_t shownState = -2; // -2 not looked yet
std::chrono::steady_clock::time_point lastLook{};

// The notice: the state said last, and whether a new one waits.
int32_t saidChosen = -2;
bool writeFailedSaid = false;
char notice[6144] = "";
bool noticeProblem = false;
bool noticePending = false;

void setNotice(bool problem, const char* text)
{
    std::snprintf(notice, sizeof(notice), "%s", text);
    noticeProblem = problem;
    noticePending = true;
    if (problem)
        std::fprintf(stderr, "palomire: %s\n", text);
}

// Whether the plugin's package lies where Plasma looks for wallpapers (the data folders).
bool pluginInstalled()
{
    std::string folders;
    const char* dataHome = environment("XDG_DATA_HOME");
    if (*dataHome == '/')
        folders = dataHome;
    else if (*environment("HOME"))
        folders = std::string(environment("HOME")) + "/.local/share";
    const char* dataDirs = environment("XDG_DATA_DIRS");
    folders += ":";
    folders += *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos)
            end = folders.size();
        const std::string one = folders.substr(at, end - at);
        if (!one.empty()) {
            const std::string metadata = one + "/plasma/wallpapers/" + plasmaPluginId + "/metadata.json";
            if (access(metadata.c_str(), R_OK) == 0)
                return true;
        }
        at = end + 1;
    }
    return false;
}

void sayChosen(int32_t now)
{
    if (now == saidChosen)
        return;
    saidChosen = now;
    char text[6144];
    if (now == 1) {
        std::snprintf(text, sizeof(text),
                      "Plasma shows the meadow through Palomire's wallpaper plugin (%s): the frames go to %s",
                      plasmaPluginId, folder);
        setNotice(false, text);
    } else if (!pluginInstalled()) {
        std::snprintf(text, sizeof(text),
                      "Plasma draws the desktop's wallpaper itself, and Palomire's wallpaper plugin (%s) is not "
                      "installed where Plasma looks (make install, or kpackagetool5 -t Plasma/Wallpaper -i "
                      "shells/plasma/%s); the wallpaper sleeps until Plasma shows it",
                      plasmaPluginId, plasmaPluginId);
        setNotice(true, text);
    } else {
        std::snprintf(text, sizeof(text),
                      "Plasma draws the desktop's wallpaper itself: choose \"Palomire\" in Configure Desktop and "
                      "Wallpaper (right click on the desktop), or run: dbus-send --session --type=method_call "
                      "--dest=org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript "
                      "'string:for (const d of desktops()) d.wallpaperPlugin = \"%s\"'; the wallpaper sleeps "
                      "until then",
                      plasmaPluginId);
        setNotice(true, text);
    }
}

// Each plugin that shows the frames where they can be seen holds a shared lock on "shown.lock"
// in the folder, through a process of its own (Plasma ends it when another wallpaper is chosen,
// a window covers the plugin's screen, or plasmashell ends). The lock cannot be taken while one
// holds it.
bool pluginHoldsLock()
{
    char path[4200];
    std::snprintf(path, sizeof(path), "%s/shown.lock", folder);
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool held = false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    else
        flock(fd, LOCK_UN);
    close(fd);
    return held;
}

int32_t frameScale = 1;
bool frameScaleChanged = false;

// The plugin's "scale": one digit, 1 to 4; 1 when there is none or it says anything else.
int32_t readFrameScale()
{
    char path[4200];
    std::snprintf(path, sizeof(path), "%s/scale", folder);
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 1;
    char text[8] = {};
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n < 1 || text[0] < '1' || text[0] > '4' || (n > 1 && text[1] != '\n'))
        return 1;
    return text[0] - '0';
}

void lookAtPlugins()
{
    const auto now = std::chrono::steady_clock::now();
    if (shownState != -2 && now - lastLook < std::chrono::seconds(1))
        return;
    lastLook = now;
    shownState = pluginHoldsLock() ? 1 : 0;
    const int32_t scale = readFrameScale();
    if (scale != frameScale) {
        frameScale = scale;
        frameScaleChanged = true;
    }
}

void removeFrames()
{
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "frame-", 6) == 0 || std::strcmp(entry->d_name, ".frame.new") == 0)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

bool writeAll(int fd, const iovec* parts, int count)
{
    iovec left[2];
    std::memcpy(left, parts, sizeof(iovec) * size_t(count));
    int at = 0;
    while (at < count) {
        const ssize_t n = writev(fd, left + at, count - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        size_t done = size_t(n);
        while (at < count && done >= left[at].iov_len) {
            done -= left[at].iov_len;
            ++at;
        }
        if (at < count) {
            left[at].iov_base = static_cast<char*>(left[at].iov_base) + done;
            left[at].iov_len -= done;
        }
    }
    return true;
}

void put16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

} // namespace

bool plasmaDesktop()
{
    if (desktopState < 0)
        desktopState = findPlasmaShell() ? 1 : 0;
    return desktopState == 1;
}

bool plasmaDesktopFound()
{
    return desktopState == 1;
}

bool plasmaFrameFolder(const char* runtime, const char* display, char* path, int32_t size)
{
    if (!runtime || *runtime != '/' || !display || !*display || size <= 0)
        return false;
    const char* slash = std::strrchr(display, '/');
    if (slash)
        display = slash + 1;
    const int n = std::snprintf(path, size_t(size), "%s/palomire-plasma-%s", runtime, display);
    return n > 0 && n < size;
}

bool plasmaHostStart()
{
    if (hosting)
        return true;
    const std::string key = displayKey(environment("WAYLAND_DISPLAY"), environment("DISPLAY"));
    if (!plasmaFrameFolder(environment("XDG_RUNTIME_DIR"), key.c_str(), folder, int32_t(sizeof(folder)) - 64)) {
        setNotice(true, "Plasma draws the desktop's wallpaper itself, and without XDG_RUNTIME_DIR the wallpaper "
                        "has no folder to hand its frames to Palomire's wallpaper plugin: it sleeps");
        return false;
    }
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
        char text[6144];
        std::snprintf(text, sizeof(text), "The folder for the frames Plasma shows, %s, cannot be made: %s", folder,
                      std::strerror(errno));
        setNotice(true, text);
        return false;
    }
    struct stat own {};
    if (lstat(folder, &own) != 0 || !S_ISDIR(own.st_mode) || own.st_uid != getuid()) {
        char text[6144];
        std::snprintf(text, sizeof(text), "The folder for the frames Plasma shows, %s, is not this user's own",
                      folder);
        setNotice(true, text);
        return false;
    }
    chmod(folder, 0700);
    removeFrames(); // left by a wallpaper that did not end the usual way
    sequence = 0;
    shownState = -2;
    frameScale = 1;
    frameScaleChanged = false;
    hosting = true;
    return true;
}

bool plasmaHosting()
{
    return hosting;
}

void plasmaHostStop()
{
    if (!hosting)
        return;
    // The folder stays: the plugin watches it, and a wallpaper started again hands over there.
    removeFrames();
    hosting = false;
}

bool plasmaShowsMeadow()
{
    if (!hosting)
        return false;
    lookAtPlugins();
    sayChosen(shownState);
    return shownState == 1;
}

int32_t plasmaFrameScale()
{
    return hosting ? frameScale : 1;
}

bool plasmaFrameScaleChanged()
{
    const bool changed = frameScaleChanged;
    frameScaleChanged = false;
    return changed;
}

bool plasmaHandOver(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!hosting || !pixels || width <= 0 || height <= 0)
        return false;
    char next[4200], old[4200], staged[4200];
    ++sequence;
    std::snprintf(next, sizeof(next), "%s/frame-%012llu.bmp", folder, static_cast<unsigned long long>(sequence));
    std::snprintf(staged, sizeof(staged), "%s/.frame.new", folder);
    if (!writeFrameBmp(staged, pixels, width, height) || rename(staged, next) != 0) {
        const int error = errno;
        unlink(staged);
        if (!writeFailedSaid) {
            writeFailedSaid = true;
            char text[6144];
            std::snprintf(text, sizeof(text), "A frame for Plasma cannot be written into %s: %s", folder,
                          std::strerror(error));
            setNotice(true, text);
        }
        return false;
    }
    if (sequence > framesKept) {
        std::snprintf(old, sizeof(old), "%s/frame-%012llu.bmp", folder,
                      static_cast<unsigned long long>(sequence - framesKept));
        unlink(old);
    }
    return true;
}

bool takePlasmaNotice(char* text, int32_t size, bool& problem)
{
    problem = false;
    if (!noticePending || size <= 0)
        return false;
    std::snprintf(text, size_t(size), "%s", notice);
    problem = noticeProblem;
    noticePending = false;
    return true;
}

bool writeFrameBmp(const char* path, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!path || !pixels || width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 28))
        return false;
    const uint32_t bytes = uint32_t(width) * uint32_t(height) * 4;
    uint8_t header[54] = {'B', 'M'};
    put32(header + 2, 54 + bytes); // the file's size
    put32(header + 10, 54);        // where the pixels start
    put32(header + 14, 40);        // the information header's size
    put32(header + 18, uint32_t(width));
    put32(header + 22, uint32_t(height)); // positive: rows from the bottom up
    put16(header + 26, 1);                // planes
    put16(header + 28, 32);               // bits per pixel
    put32(header + 30, 0);                // no compression: blue, green, red, unused
    put32(header + 34, bytes);
    put32(header + 38, 2835); // 72 dots per inch
    put32(header + 42, 2835);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const iovec parts[2] = {{header, sizeof(header)}, {const_cast<uint8_t*>(pixels), bytes}};
    const bool written = writeAll(fd, parts, 2);
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        unlink(path);
        return false;
    }
    return true;
}

} // namespace platform
