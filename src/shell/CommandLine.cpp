#include "shell/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/HackForms.h"
#include "shell/Steering.h"

void joinArguments(int argc, char** argv, char* out, int32_t size)
{
    if (size <= 0)
        return;
    out[0] = '\0';
    int32_t used = 0;
    for (int i = 1; i < argc && argv[i]; ++i) {
        int n = std::snprintf(out + used, size_t(size - used), i > 1 ? " %s" : "%s", argv[i]);
        if (n < 0 || used + n >= size - 1)
            break; // only the first characters ever count
        used += n;
    }
}

namespace {

CommandLineChoice choiceOf(CommandLineChoice::Kind kind, RunMode mode)
{
    CommandLineChoice choice{};
    choice.kind = kind;
    choice.mode = mode;
    choice.frames = -1;
    choice.fps = -1;
    choice.scale = -1.0f;
    choice.hack = HackNone;
    return choice;
}

CommandLineChoice unknown(const char* format, const char* word)
{
    CommandLineChoice choice = choiceOf(CommandLineChoice::Unknown, WallpaperSetup);
    std::snprintf(choice.problem, sizeof(choice.problem), format, word);
    return choice;
}

// The mode of a slash form, from its second character; false for a letter without one.
bool slashMode(const char* word, RunMode& mode)
{
    switch (std::tolower(static_cast<unsigned char>(word[1]))) {
    case 'c': mode = WallpaperSetup; return true;
    case 's': mode = DesktopRun; return true;
    case 'p': mode = QuietRun; return true;
    case 'r': mode = ScreensaverRun; return true;
    case 'o': mode = ScreensaverSetup; return true;
    default: return false;
    }
}

bool optionMode(const char* word, RunMode& mode)
{
    static const struct {
        const char* name;
        RunMode mode;
    } table[] = {
        {"--wallpaper", DesktopRun},         {"--settings", WallpaperSetup},
        {"--preview", QuietRun},             {"--screensaver", ScreensaverRun},
        {"--screensaver-settings", ScreensaverSetup},
    };
    for (const auto& entry : table)
        if (std::strcmp(word, entry.name) == 0) {
            mode = entry.mode;
            return true;
        }
    return false;
}

// A whole word of decimal digits that fits max.
bool parseNumber(const char* word, uint64_t max, uint64_t& value)
{
    if (!word || !*word)
        return false;
    value = 0;
    for (const char* p = word; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + uint64_t(*p - '0');
        if (value > max)
            return false;
    }
    return true;
}

// A whole word that is a decimal number from low to high ("0.5", ".75", "1").
bool parseFraction(const char* word, double low, double high, float& value)
{
    if (!word || !*word)
        return false;
    for (const char* p = word; *p; ++p)
        if ((*p < '0' || *p > '9') && *p != '.')
            return false;
    char* end = nullptr;
    const double v = std::strtod(word, &end);
    if (!end || *end || !(v >= low && v <= high))
        return false;
    value = float(v);
    return true;
}

// The one-dash forms of --help and --version other programs take: 'h' for -h and -help, 'v' for
// -version, 0 for any other word.
char shortHelpWord(const char* word)
{
    if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "-help") == 0)
        return 'h';
    if (std::strcmp(word, "-version") == 0)
        return 'v';
    return 0;
}

} // namespace

CommandLineChoice parseCommandLine(const char* text)
{
    if (!text)
        text = "";
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s", text);
    const char* words[64];
    int32_t count = 0;
    for (char* word = std::strtok(buffer, " "); word && count < 64; word = std::strtok(nullptr, " "))
        words[count++] = word;

    // Without options, only the first two characters count (the classic slash forms).
    CommandLineChoice choice = choiceOf(CommandLineChoice::Mode, WallpaperSetup);
    bool modeGiven = false;
    int32_t first = 0;
    if (count > 0 && words[0][0] == '/') {
        if (!slashMode(words[0], choice.mode))
            return unknown("unknown command line \"%s\"", text);
        modeGiven = true;
        first = 1;
    } else if (count > 0 && std::strncmp(words[0], "--", 2) != 0 && !hackWord(words[0]) &&
               !shortHelpWord(words[0])) {
        return choice; // any text without a leading slash: the wallpaper dialog
    }

    bool help = false, version = false;
    char command[16] = "";
    for (int32_t i = first; i < count; ++i) {
        const char* word = words[i];
        HackTarget target;
        if (hackTarget(word, target)) {
            // The last window form given wins, as with every hack: a screensaver's settings
            // preview runs the saved command ("palomire --root") with -window-id ID appended.
            if (target == HackWindowId) {
                uint64_t id = 0;
                if (i + 1 >= count || !parseWindowId(words[i + 1], id))
                    return unknown("%s needs a window number (decimal or 0x hex)", word);
                choice.windowId = id;
                ++i;
            }
            else
                choice.windowId = 0;
            choice.hack = target;
            continue;
        }
        if (std::strcmp(word, "-fps") == 0) {
            choice.showFps = 1;
            continue;
        }
        if (std::strcmp(word, "-sound") == 0 || std::strcmp(word, "--sound") == 0) {
            choice.sound = 1;
            continue;
        }
        if (std::strncmp(word, "--", 2) != 0 && !shortHelpWord(word)) {
            if (first == 1)
                continue; // whatever follows a slash form (a window number) is ignored
            return unknown("unexpected word \"%s\"", word);
        }
        RunMode mode;
        uint64_t number = 0;
        if (std::strncmp(word, "--", 2) == 0 && isWallpaperCommand(word + 2)) {
            if (command[0] && std::strcmp(command, word + 2) != 0)
                return unknown("%s asks the wallpaper a second command", word);
            std::snprintf(command, sizeof(command), "%s", word + 2);
        } else if (std::strcmp(word, "--help") == 0 || shortHelpWord(word) == 'h') {
            help = true;
        } else if (std::strcmp(word, "--version") == 0 || shortHelpWord(word) == 'v') {
            version = true;
        } else if (std::strcmp(word, "--replace") == 0) {
            choice.replace = 1;
        } else if (optionMode(word, mode)) {
            if (modeGiven && mode != choice.mode)
                return unknown("%s asks for a second run mode", word);
            choice.mode = mode;
            modeGiven = true;
        } else if (std::strcmp(word, "--frames") == 0) {
            if (i + 1 >= count || !parseNumber(words[i + 1], 0x7fffffff, number) || number == 0)
                return unknown("%s needs a number of frames from 1 up", word);
            choice.frames = int32_t(number);
            ++i;
        } else if (std::strcmp(word, "--bench") == 0) {
            if (i + 1 >= count || !parseNumber(words[i + 1], 0x7fffffff, number) || number == 0)
                return unknown("%s needs a number of frames from 1 up", word);
            choice.benchFrames = int32_t(number);
            ++i;
        } else if (std::strcmp(word, "--fps") == 0) {
            if (i + 1 >= count || !parseNumber(words[i + 1], 1000, number))
                return unknown("%s needs a number of frames a second from 0 (no cap) to 1000", word);
            choice.fps = int32_t(number);
            ++i;
        } else if (std::strcmp(word, "--scale") == 0) {
            if (i + 1 >= count || !parseFraction(words[i + 1], 0.25, 1.0, choice.scale))
                return unknown("%s needs a fraction of the window from 0.25 to 1", word);
            ++i;
        } else if (std::strcmp(word, "--span") == 0) {
            choice.span = 1;
        } else if (std::strcmp(word, "--x11") == 0) {
            choice.x11 = 1;
        } else if (std::strcmp(word, "--seed") == 0) {
            if (i + 1 >= count || !parseNumber(words[i + 1], 0xffffffffu, number))
                return unknown("%s needs a number from 0 to 4294967295", word);
            choice.seeded = 1;
            choice.seed = uint32_t(number);
            ++i;
        } else {
            return unknown("unknown option \"%s\"", word);
        }
    }
    // The frame rate figure goes with the wallpaper too; the music switch with a hack only.
    if (choice.showFps && choice.hack == HackNone && choice.mode != DesktopRun && !help && !version)
        return unknown("%s goes with /s, -root, -window-id or -window only", "-fps");
    if (choice.sound && choice.hack == HackNone && !help && !version)
        return unknown("%s goes with -root, -window-id or -window only", "-sound");
    if (choice.hack != HackNone) {
        if (modeGiven && !help && !version)
            return unknown("%s", "a screensaver hack's window goes with no other run mode");
        choice.mode = HackRun;
    }
    if (choice.replace && choice.mode != DesktopRun && !help && !version)
        return unknown("%s goes with the wallpaper (/s) only", "--replace");
    if (command[0] && !help && !version) {
        // A command speaks to the running wallpaper; nothing of this process runs.
        const bool alone = !modeGiven && choice.hack == HackNone && choice.frames < 0 && !choice.seeded &&
                           choice.benchFrames == 0 && choice.fps < 0 && choice.scale < 0.0f && !choice.span &&
                           !choice.replace;
        if (!alone)
            return unknown("--%s goes with no run mode or option but --x11", command);
        CommandLineChoice commandChoice = choiceOf(CommandLineChoice::Command, DesktopRun);
        commandChoice.x11 = choice.x11;
        std::snprintf(commandChoice.command, sizeof(commandChoice.command), "%s", command);
        return commandChoice;
    }
    if (help)
        return choiceOf(CommandLineChoice::Help, choice.mode);
    if (version)
        return choiceOf(CommandLineChoice::Version, choice.mode);
    return choice;
}
