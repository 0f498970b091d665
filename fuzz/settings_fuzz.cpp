// The settings record as the dialogs load it, and its lines written into the configuration file
// at OK. The input is the record file (its first 280 bytes) and, after them, a configuration file
// already there. Whatever the record held, OK puts each of the dialog's lines into the file once,
// adds no line of any other name and keeps every line it does not own.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "FuzzServices.h"
#include "config/SettingNames.h"
#include "shell/settings/ConfigLines.h"
#include "shell/settings/Settings.h"
#include "shell/settings/ShortPath.h"

namespace {

// The names the engine reads from the file, one per line (lines end at a line feed).
std::vector<std::string> lineNames(const std::string& bytes)
{
    // A line feed ends a line rather than starting another: "a\nb" and "a\nb\n" both give two
    // names, and empty text gives none. An empty line between two feeds still counts, with
    // whatever name configLineName gives it.
    std::vector<std::string> names;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t feed = bytes.find('\n', at);
        if (feed == std::string::npos)
            feed = bytes.size();
        names.push_back(configLineName(bytes.substr(at, feed - at)));
        at = feed + 1;
    }
    return names;
}

// Letter case is ignored, so a line "G_MUTE" already in the file counts as g_mute.
bool sameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Compares names only, never values. A null before means there was no configuration file, which
// counts as one without lines.
void checkMerge(const std::string* before, const std::string& after, const std::vector<const char*>& own)
{
    const std::vector<std::string> old = before ? lineNames(*before) : std::vector<std::string>();
    const std::vector<std::string> now = lineNames(after);
    size_t added = 0;
    for (const char* name : own) {
        const auto count = std::count_if(now.begin(), now.end(), [&](const std::string& n) { return sameName(n, name); });
        const auto had = std::count_if(old.begin(), old.end(), [&](const std::string& n) { return sameName(n, name); });
        // A name that was missing must now appear once, and one that was there twice must still be
        // there twice: the merge neither drops nor adds duplicates.
        if (count != std::max<std::ptrdiff_t>(had, 1)) {
            std::fprintf(stderr, "fuzz: %s appears %td times, was there %td times\n", name, count, had);
            __builtin_trap();
        }
        if (had == 0)
            ++added;
    }
    // With the counts above settled, the total rules out lines of other names: 5 old lines holding
    // one of three own names must become 7.
    if (now.size() != old.size() + added) {
        std::fprintf(stderr, "fuzz: %zu lines written where %zu were and %zu were added\n", now.size(), old.size(), added);
        __builtin_trap();
    }
    // Lines must also keep their places. Names of foreign lines are compared exactly, case
    // included, and lines past the old end are left to the total above.
    for (size_t i = 0; i < now.size(); ++i) {
        bool ours = std::any_of(own.begin(), own.end(), [&](const char* name) { return sameName(now[i], name); });
        if (!ours && i < old.size() && now[i] != old[i]) {
            std::fprintf(stderr, "fuzz: line %zu changed its name from \"%s\" to \"%s\"\n", i + 1, old[i].c_str(),
                         now[i].c_str());
            __builtin_trap();
        }
    }
}

// Removing the file first makes null bytes mean "no file", whatever the previous round or input
// left there.
void put(const std::string& path, const std::string* bytes)
{
    unlink(path.c_str());
    if (bytes && !replaceFileSafely(path.c_str(), *bytes))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    static bool filled = (fillResolutionNames(), true);
    (void)filled;
    const std::string program = s.folder() + "/palomire";
    const std::string recordPath = program + ".dat", configPath = program + ".ini";

    const size_t recordBytes = std::min<size_t>(size, screensaverRecordSize);
    const std::string record(reinterpret_cast<const char*>(data), recordBytes);
    const bool withConfig = size > recordBytes;
    const std::string config(reinterpret_cast<const char*>(data) + recordBytes, size - recordBytes);

    char longForm[4096];
    for (bool screensaver : {false, true}) {
        put(recordPath, &record);
        put(configPath, withConfig ? &config : nullptr);
        wallpaperSettings = WallpaperSettings{};
        screensaverSettings = ScreensaverSettings{};
        if (screensaver) {
            loadScreensaverSettings(program.c_str());
            toLongPath(screensaverSettings.userSoundtrackPath, longForm, sizeof(longForm));
            saveScreensaverSettings(program.c_str());
        } else {
            loadWallpaperSettings(program.c_str());
            toLongPath(wallpaperSettings.userSoundtrackPath, longForm, sizeof(longForm));
            saveWallpaperSettings(program.c_str());
        }
        std::string written;
        if (!readWholeFile(configPath.c_str(), written, SIZE_MAX))
            __builtin_trap();
        if (screensaver)
            checkMerge(withConfig ? &config : nullptr, written,
                       {setting::v_resolutin, setting::v_bpp, setting::g_mute, setting::g_play_original_soundtrack,
                        setting::g_user_soundtrack_path, setting::g_screensaver_exist_on});
        else
            checkMerge(withConfig ? &config : nullptr, written,
                       {setting::g_mute, setting::g_play_original_soundtrack, setting::g_user_soundtrack_path});
    }
    return 0;
}
