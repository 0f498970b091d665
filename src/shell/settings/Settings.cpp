#include "shell/settings/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/Config.h"
#include "config/SettingNames.h"
#include "platform/system/OpenFiles.h"
#include "platform/system/System.h"
#include "platform/system/UserFolders.h"
#include "shell/settings/ConfigLines.h"
#include "shell/settings/ShortPath.h"

static_assert(sizeof(WallpaperSettings) == wallpaperRecordSize, "wallpaper record layout");
static_assert(sizeof(ScreensaverSettings) == screensaverRecordSize, "screensaver record layout");

WallpaperSettings wallpaperSettings;
ScreensaverSettings screensaverSettings;
char resolutionNames[resolutionCount][256];

namespace {

// Where the screensaver record keeps the fields that have the wallpaper record's layout.
constexpr int32_t screensaverSoundOffset = 8;

// ---- Record bytes ------------------------------------------------------------------------

void putInt(uint8_t* at, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t getInt(const uint8_t* at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

void encodeWallpaper(const WallpaperSettings& s, uint8_t* bytes)
{
    putInt(bytes + 0, s.mute);
    putInt(bytes + 4, s.playOriginalSoundtrack);
    std::memcpy(bytes + 8, s.userSoundtrackPath, 256);
}

// A path field read from disk may lack its terminator; the last byte is always one.
void decodeWallpaper(const uint8_t* bytes, WallpaperSettings& s)
{
    s.mute = getInt(bytes + 0);
    s.playOriginalSoundtrack = getInt(bytes + 4);
    std::memcpy(s.userSoundtrackPath, bytes + 8, 256);
    s.userSoundtrackPath[255] = '\0';
}

void encodeScreensaver(const ScreensaverSettings& s, uint8_t* bytes)
{
    putInt(bytes + 0, s.resolution);
    putInt(bytes + 4, s.colorDepth);
    putInt(bytes + 8, s.mute);
    putInt(bytes + 12, s.playOriginalSoundtrack);
    std::memcpy(bytes + 16, s.userSoundtrackPath, 256);
    putInt(bytes + 272, s.exitOn);
    bytes[276] = s.showMouseCursor;
    bytes[277] = bytes[278] = bytes[279] = 0;
}

void decodeScreensaver(const uint8_t* bytes, ScreensaverSettings& s)
{
    s.resolution = getInt(bytes + 0);
    s.colorDepth = getInt(bytes + 4);
    s.mute = getInt(bytes + 8);
    s.playOriginalSoundtrack = getInt(bytes + 12);
    std::memcpy(s.userSoundtrackPath, bytes + 16, 256);
    s.userSoundtrackPath[255] = '\0';
    s.exitOn = getInt(bytes + 272);
    s.showMouseCursor = bytes[276];
    s.filler[0] = s.filler[1] = s.filler[2] = 0;
}

// ---- File names --------------------------------------------------------------------------

// The running program's full path; empty when it cannot be read.
void runningProgramPath(char* out, size_t size)
{
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

// The program path with its extension replaced by (or, having none, extended with) extension.
bool settingsPath(const char* programPath, const char* extension, char* out, int32_t size)
{
    if (!out || size <= 0)
        return false;
    out[0] = '\0';
    char program[4096];
    if (programPath)
        std::snprintf(program, sizeof(program), "%s", programPath);
    else
        runningProgramPath(program, sizeof(program));
    if (program[0] == '\0')
        return false;

    const char* base = std::strrchr(program, '/');
    base = base ? base + 1 : program;
    char* dot = std::strrchr(const_cast<char*>(base), '.');
    if (dot && dot != base)
        *dot = '\0';

    // An installed program (its data in ../share/palomire) keeps them, under the same names,
    // in the user's configuration folder, the one the engine reads its configuration from.
    char folder[4096];
    std::snprintf(folder, sizeof(folder), "%.*s", base > program + 1 ? int(base - program - 1) : int(base - program),
                  program);
    const bool keptAside = platform::installedLayoutOf(folder);
    const char* userFolder = keptAside ? platform::configFolderOf(folder) : "";
    if (keptAside && !userFolder[0])
        return false;
    char name[4096 + 8];
    const int n = keptAside ? std::snprintf(name, sizeof(name), "%s/%s.%s", userFolder, base, extension)
                            : std::snprintf(name, sizeof(name), "%s.%s", program, extension);
    if (n >= static_cast<int>(sizeof(name)))
        return false;
    return platform::toDiskPath(name, out, static_cast<size_t>(size));
}

// ---- Writers -----------------------------------------------------------------------------

bool writeRecord(const char* programPath, const uint8_t* bytes, int32_t count, std::string& problem)
{
    char path[4096];
    if (!settingsRecordPath(programPath, path, sizeof(path))) {
        problem = "no path for the settings record fits";
        return false;
    }
    return replaceFileSafely(path, std::string(reinterpret_cast<const char*>(bytes), size_t(count)), &problem);
}

// The dialog's lines into the configuration file, each ending in CR LF as text-mode writing
// makes it; the lines of other names stay as they are.
bool writeConfigLines(const char* programPath, const std::vector<ConfigLine>& lines, ConfigMerge merge,
                      bool lastWithoutFeed, std::string& problem)
{
    char path[4096];
    if (!settingsConfigPath(programPath, path, sizeof(path))) {
        problem = "no path for the configuration file fits";
        return false;
    }
    std::string existing;
    const bool found = readWholeFile(path, existing, size_t(Config::largestFile));
    const int error = errno;
    if (!found && platform::nameTaken(path)) {
        // There but unreadable, no regular file or no configuration of ours: better unchanged
        // than replaced by the dialog's lines.
        const char* reason = error == EINVAL ? "not a regular file"
                             : error == EFBIG ? "larger than a configuration can be"
                                              : std::strerror(error);
        problem = std::string(path) + " (read: " + reason + ")";
        return false;
    }
    return replaceFileSafely(path, mergeConfigLines(found ? &existing : nullptr, lines, merge, lastWithoutFeed),
                             &problem);
}

// The dialog's line of one setting, "name value".
ConfigLine lineOf(const char* name, const char* value)
{
    // A record read from disk may hold any bytes: a line feed (or any control character) in a
    // value would end the line there and start one of its own, so it goes out as %XX, as the
    // short form writes what a value cannot hold.
    std::string line = std::string(name) + " ";
    for (const char* p = value; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            line += code;
        } else {
            line += char(c);
        }
    }
    return ConfigLine{name, line};
}

ConfigLine lineOf(const char* name, int32_t value)
{
    return lineOf(name, std::to_string(value).c_str());
}

std::string writeWallpaperSettings(const char* programPath, ConfigMerge merge)
{
    uint8_t bytes[wallpaperRecordSize];
    encodeWallpaper(wallpaperSettings, bytes);
    std::string problem;
    if (!writeRecord(programPath, bytes, wallpaperRecordSize, problem))
        return problem;
    const std::vector<ConfigLine> lines = {
        lineOf(setting::g_mute, wallpaperSettings.mute),
        lineOf(setting::g_play_original_soundtrack, wallpaperSettings.playOriginalSoundtrack),
        lineOf(setting::g_user_soundtrack_path, shortPathAsValue(wallpaperSettings.userSoundtrackPath).c_str()),
    };
    writeConfigLines(programPath, lines, merge, false, problem);
    return problem;
}

// What readRecordFile gives for a name held by something other than a regular file.
constexpr int32_t notRegularRecord = -2;

// Reads up to size bytes of the record file; -1 when it cannot be opened.
int32_t readRecordFile(const char* programPath, uint8_t* bytes, int32_t size)
{
    char path[4096];
    if (!settingsRecordPath(programPath, path, sizeof(path)))
        return -1;
    platform::OpenRefusal refusal = platform::OpenFailed;
    FILE* file = platform::openRegularStream(path, &refusal);
    if (!file) {
        if (refusal != platform::NotRegularFile)
            return -1;
        std::fprintf(stderr, "palomire: %s is not a regular file: the settings are not read from it\n", path);
        return notRegularRecord;
    }
    size_t n = std::fread(bytes, 1, static_cast<size_t>(size), file);
    std::fclose(file);
    return static_cast<int32_t>(n);
}

} // namespace

bool settingsRecordPath(const char* programPath, char* out, int32_t size)
{
    return settingsPath(programPath, "dat", out, size);
}

bool settingsConfigPath(const char* programPath, char* out, int32_t size)
{
    return settingsPath(programPath, "ini", out, size);
}

void fillResolutionNames()
{
    static const char* const names[resolutionCount] = {
        "320x240", "400x300", "512x384", "640x480", "800x600",
        "1024x768", "1280x1024", "1600x1200", "2048x1536"};
    for (int32_t i = 0; i < resolutionCount; ++i)
        std::snprintf(resolutionNames[i], sizeof(resolutionNames[i]), "%s", names[i]);
}

void loadWallpaperSettings(const char* programPath)
{
    uint8_t file[screensaverRecordSize];
    int32_t n = readRecordFile(programPath, file, screensaverRecordSize);
    if (n == notRegularRecord)
        return; // the settings in force stay, and nothing is written in its place
    if (n < 0) {
        wallpaperSettings.mute = 0;
        wallpaperSettings.playOriginalSoundtrack = 1;
        std::memset(wallpaperSettings.userSoundtrackPath, 0, sizeof(wallpaperSettings.userSoundtrackPath));
        // A configuration file already there (the engine's, or one brought along) keeps its
        // values; only the sound lines it lacks are added.
        writeWallpaperSettings(programPath, ConfigMerge::AddMissing);
        return;
    }
    uint8_t bytes[wallpaperRecordSize];
    encodeWallpaper(wallpaperSettings, bytes);
    if (n <= wallpaperRecordSize)
        std::memcpy(bytes, file, static_cast<size_t>(n));
    else
        std::memcpy(bytes, file + screensaverSoundOffset,
                    static_cast<size_t>(std::min(n - screensaverSoundOffset, wallpaperRecordSize)));
    decodeWallpaper(bytes, wallpaperSettings);
}

std::string saveWallpaperSettings(const char* programPath)
{
    return writeWallpaperSettings(programPath, ConfigMerge::Replace);
}

void loadScreensaverSettings(const char* programPath)
{
    uint8_t file[screensaverRecordSize];
    int32_t n = readRecordFile(programPath, file, screensaverRecordSize);
    if (n < 0)
        return;
    uint8_t bytes[screensaverRecordSize];
    encodeScreensaver(screensaverSettings, bytes);
    if (n > wallpaperRecordSize)
        std::memcpy(bytes, file, static_cast<size_t>(n));
    else
        std::memcpy(bytes + screensaverSoundOffset, file, static_cast<size_t>(n));
    decodeScreensaver(bytes, screensaverSettings);
}

std::string saveScreensaverSettings(const char* programPath)
{
    uint8_t bytes[screensaverRecordSize];
    encodeScreensaver(screensaverSettings, bytes);
    std::string problem;
    if (!writeRecord(programPath, bytes, screensaverRecordSize, problem))
        return problem;

    // An index outside the table (a damaged record) names the first mode rather than
    // reading past the table.
    int32_t resolution = screensaverSettings.resolution;
    if (resolution < 0 || resolution >= resolutionCount)
        resolution = 0;
    const std::vector<ConfigLine> lines = {
        lineOf(setting::v_resolutin, resolutionNames[resolution]),
        lineOf(setting::v_bpp, screensaverSettings.colorDepth == 1 ? 32 : 16),
        lineOf(setting::g_mute, screensaverSettings.mute),
        lineOf(setting::g_play_original_soundtrack, screensaverSettings.playOriginalSoundtrack),
        lineOf(setting::g_user_soundtrack_path, shortPathAsValue(screensaverSettings.userSoundtrackPath).c_str()),
        lineOf(setting::g_screensaver_exist_on, screensaverSettings.exitOn),
    };
    // The exit rule's line has no line feed when it ends the file.
    writeConfigLines(programPath, lines, ConfigMerge::Replace, true, problem);
    return problem;
}

std::string settingsFolderProblem(const char* programPath)
{
    char path[4096];
    if (!settingsRecordPath(programPath, path, sizeof(path)))
        return "The settings cannot be kept: no folder for them can be named.";
    char* slash = std::strrchr(path, '/');
    if (slash && slash != path)
        *slash = '\0';
    if (platform::folderWritable(path))
        return {};
    return std::string("The settings cannot be kept: ") + path + " cannot be written.";
}
