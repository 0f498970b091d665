#include "shell/CommandLine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/HackForms.h"
#include "shell/Steering.h"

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

// What the words read so far ask for.
struct Reading {
    CommandLineChoice choice;
    bool modeGiven;
    bool help;
    bool version;
    std::string command; // a command to the running wallpaper, without its dashes
};

// What an option's word takes from the word after it.
enum class Takes { Nothing, Whole, Fraction, WindowNumber };

// The value it took.
struct Value {
    uint64_t whole;
    float fraction;
};

// What an option does to the reading: nullptr, or the format of what is wrong (with the word).
using Apply = const char* (*)(Reading& reading, const char* word, const Value& value);

// One word of the command line: its name, the value it takes, that value's range, and what it sets.
struct Option {
    const char* name;
    Takes takes;
    double low, high;    // the range of its value
    const char* needs;   // the problem of a missing, malformed or out-of-range value
    Apply apply;
};

template <RunMode mode>
const char* runMode(Reading& reading, const char*, const Value&)
{
    if (reading.modeGiven && mode != reading.choice.mode)
        return "%s asks for a second run mode";
    reading.choice.mode = mode;
    reading.modeGiven = true;
    return nullptr;
}

// The last window form given wins, as with every hack: a screensaver's settings preview runs the
// saved command ("palomire --root") with -window-id ID appended.
template <HackTarget target>
const char* hackWindow(Reading& reading, const char*, const Value& value)
{
    reading.choice.windowId = target == HackWindowId ? value.whole : 0;
    reading.choice.hack = target;
    return nullptr;
}

template <uint8_t CommandLineChoice::*member>
const char* setFlag(Reading& reading, const char*, const Value&)
{
    reading.choice.*member = 1;
    return nullptr;
}

template <int32_t CommandLineChoice::*member>
const char* setCount(Reading& reading, const char*, const Value& value)
{
    reading.choice.*member = int32_t(value.whole);
    return nullptr;
}

const char* askHelp(Reading& reading, const char*, const Value&)
{
    reading.help = true;
    return nullptr;
}

const char* askVersion(Reading& reading, const char*, const Value&)
{
    reading.version = true;
    return nullptr;
}

const char* setSeed(Reading& reading, const char*, const Value& value)
{
    reading.choice.seeded = 1;
    reading.choice.seed = uint32_t(value.whole);
    return nullptr;
}

const char* setScale(Reading& reading, const char*, const Value& value)
{
    reading.choice.scale = value.fraction;
    return nullptr;
}

const char* const framesNeeded = "%s needs a number of frames from 1 up";
const char* const windowNeeded = "%s needs a window number (decimal or 0x hex)";

// Every word the program knows but the slash forms and the commands to the running wallpaper
// (Steering.h). The one-dash forms are the screensaver hack's and the -h, -help and -version
// other programs take.
const Option options[] = {
    {"--wallpaper", Takes::Nothing, 0, 0, nullptr, runMode<DesktopRun>},
    {"--settings", Takes::Nothing, 0, 0, nullptr, runMode<WallpaperSetup>},
    {"--preview", Takes::Nothing, 0, 0, nullptr, runMode<QuietRun>},
    {"--screensaver", Takes::Nothing, 0, 0, nullptr, runMode<ScreensaverRun>},
    {"--screensaver-settings", Takes::Nothing, 0, 0, nullptr, runMode<ScreensaverSetup>},
    {"--frames", Takes::Whole, 1, 0x7fffffff, framesNeeded, setCount<&CommandLineChoice::frames>},
    {"--bench", Takes::Whole, 1, 0x7fffffff, framesNeeded, setCount<&CommandLineChoice::benchFrames>},
    {"--fps", Takes::Whole, 0, 1000, "%s needs a number of frames a second from 0 (no cap) to 1000",
     setCount<&CommandLineChoice::fps>},
    {"--scale", Takes::Fraction, 0.25, 1.0, "%s needs a fraction of the window from 0.25 to 1", setScale},
    {"--seed", Takes::Whole, 0, 0xffffffffu, "%s needs a number from 0 to 4294967295", setSeed},
    {"--span", Takes::Nothing, 0, 0, nullptr, setFlag<&CommandLineChoice::span>},
    {"--x11", Takes::Nothing, 0, 0, nullptr, setFlag<&CommandLineChoice::x11>},
    {"--replace", Takes::Nothing, 0, 0, nullptr, setFlag<&CommandLineChoice::replace>},
    {"--help", Takes::Nothing, 0, 0, nullptr, askHelp},
    {"-h", Takes::Nothing, 0, 0, nullptr, askHelp},
    {"-help", Takes::Nothing, 0, 0, nullptr, askHelp},
    {"--version", Takes::Nothing, 0, 0, nullptr, askVersion},
    {"-version", Takes::Nothing, 0, 0, nullptr, askVersion},
    {"-root", Takes::Nothing, 0, 0, nullptr, hackWindow<HackRoot>},
    {"--root", Takes::Nothing, 0, 0, nullptr, hackWindow<HackRoot>},
    {"-window-id", Takes::WindowNumber, 0, 0, windowNeeded, hackWindow<HackWindowId>},
    {"--window-id", Takes::WindowNumber, 0, 0, windowNeeded, hackWindow<HackWindowId>},
    {"-window", Takes::Nothing, 0, 0, nullptr, hackWindow<HackOwnWindow>},
    {"--window", Takes::Nothing, 0, 0, nullptr, hackWindow<HackOwnWindow>},
    {"-fps", Takes::Nothing, 0, 0, nullptr, setFlag<&CommandLineChoice::showFps>},
    {"-sound", Takes::Nothing, 0, 0, nullptr, setFlag<&CommandLineChoice::sound>},
    {"--sound", Takes::Nothing, 0, 0, nullptr, setFlag<&CommandLineChoice::sound>},
};

const Option* optionNamed(const char* word)
{
    for (const Option& option : options)
        if (std::strcmp(word, option.name) == 0)
            return &option;
    return nullptr;
}

bool twoDashes(const char* word)
{
    return std::strncmp(word, "--", 2) == 0;
}

// The value of an option from the word after it (nullptr when there is none).
bool readValue(const Option& option, const char* word, Value& value)
{
    if (!word)
        return false;
    switch (option.takes) {
    case Takes::Nothing:
        return true;
    case Takes::Whole:
        return parseNumber(word, uint64_t(option.high), value.whole) && double(value.whole) >= option.low;
    case Takes::Fraction:
        return parseFraction(word, option.low, option.high, value.fraction);
    case Takes::WindowNumber:
        return parseWindowId(word, value.whole);
    }
    return false;
}

// The words of a command line, each of argv's split again at its spaces, as a quoted argument
// text ("/p --frames 3" in one) has always been read.
std::vector<std::string> splitWords(int32_t count, const char* const* argv)
{
    std::vector<std::string> words;
    for (int32_t i = 0; i < count && argv[i]; ++i) {
        const char* p = argv[i];
        while (*p) {
            while (*p == ' ')
                ++p;
            const char* end = p;
            while (*end && *end != ' ')
                ++end;
            if (end > p)
                words.emplace_back(p, end);
            p = end;
        }
    }
    return words;
}

// The words as one text, for the message of an unknown slash form.
std::string joined(int32_t count, const char* const* argv)
{
    std::string text;
    for (int32_t i = 0; i < count && argv[i]; ++i) {
        if (i > 0)
            text += ' ';
        text += argv[i];
    }
    return text;
}

CommandLineChoice parseWords(const std::vector<std::string>& words, const std::string& text)
{
    const int32_t count = int32_t(words.size());
    Reading reading{};
    reading.choice = choiceOf(CommandLineChoice::Mode, WallpaperSetup);
    CommandLineChoice& choice = reading.choice;

    // Without options, only the first two characters count (the classic slash forms).
    int32_t first = 0;
    if (count > 0 && words[0][0] == '/') {
        if (!slashMode(words[0].c_str(), choice.mode))
            return unknown("unknown command line \"%s\"", text.c_str());
        reading.modeGiven = true;
        first = 1;
    } else if (count > 0 && !twoDashes(words[0].c_str()) && !optionNamed(words[0].c_str())) {
        return choice; // any text without a leading slash: the wallpaper dialog
    }

    for (int32_t i = first; i < count; ++i) {
        const char* word = words[i].c_str();
        const Option* option = optionNamed(word);
        if (!option) {
            if (!twoDashes(word)) {
                if (first == 1)
                    continue; // whatever follows a slash form (a window number) is ignored
                return unknown("unexpected word \"%s\"", word);
            }
            if (!isWallpaperCommand(word + 2))
                return unknown("unknown option \"%s\"", word);
            if (!reading.command.empty() && reading.command != word + 2)
                return unknown("%s asks the wallpaper a second command", word);
            reading.command = word + 2;
            continue;
        }
        Value value{};
        if (option->takes != Takes::Nothing) {
            if (!readValue(*option, i + 1 < count ? words[i + 1].c_str() : nullptr, value))
                return unknown(option->needs, word);
            ++i;
        }
        if (const char* problem = option->apply(reading, word, value))
            return unknown(problem, word);
    }

    const bool help = reading.help, version = reading.version;
    // The frame rate figure goes with the wallpaper too; the music switch with a hack only.
    if (choice.showFps && choice.hack == HackNone && choice.mode != DesktopRun && !help && !version)
        return unknown("%s goes with /s, -root, -window-id or -window only", "-fps");
    if (choice.sound && choice.hack == HackNone && !help && !version)
        return unknown("%s goes with -root, -window-id or -window only", "-sound");
    if (choice.hack != HackNone) {
        if (reading.modeGiven && !help && !version)
            return unknown("%s", "a screensaver hack's window goes with no other run mode");
        choice.mode = HackRun;
    }
    if (choice.replace && choice.mode != DesktopRun && !help && !version)
        return unknown("%s goes with the wallpaper (/s) only", "--replace");
    if (!reading.command.empty() && !help && !version) {
        // A command speaks to the running wallpaper; nothing of this process runs.
        const bool alone = !reading.modeGiven && choice.hack == HackNone && choice.frames < 0 && !choice.seeded &&
                           choice.benchFrames == 0 && choice.fps < 0 && choice.scale < 0.0f && !choice.span &&
                           !choice.replace;
        if (!alone)
            return unknown("--%s goes with no run mode or option but --x11", reading.command.c_str());
        CommandLineChoice commandChoice = choiceOf(CommandLineChoice::Command, DesktopRun);
        commandChoice.x11 = choice.x11;
        std::snprintf(commandChoice.command, sizeof(commandChoice.command), "%s", reading.command.c_str());
        return commandChoice;
    }
    if (help)
        return choiceOf(CommandLineChoice::Help, choice.mode);
    if (version)
        return choiceOf(CommandLineChoice::Version, choice.mode);
    return choice;
}

} // namespace

CommandLineChoice parseCommandLine(int32_t count, const char* const* words)
{
    return parseWords(splitWords(count, words), joined(count, words));
}

CommandLineChoice parseCommandLine(const char* text)
{
    const char* words[] = {text ? text : ""};
    return parseCommandLine(1, words);
}
