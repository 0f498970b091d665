// The program's own options: two-dash words alone or after a slash form, parsed in-process, and
// --frames ending a real run by itself, however long the command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/StartUp.h"
#include "system/ProgramFolder.h"

TEST(CommandOptions, ModesAndRunOptions)
{
    // One row per command line. frames is -1 when --frames is absent. seed is 0 both when absent
    // and after "--seed 0", so seeded is what tells the two apart.
    struct Case {
        const char* text;
        CommandLineChoice::Kind kind;
        RunMode mode;
        int32_t frames;
        bool seeded;
        uint32_t seed;
    } cases[] = {
        {"--wallpaper", CommandLineChoice::Mode, DesktopRun, -1, false, 0},
        {"--settings", CommandLineChoice::Mode, WallpaperSetup, -1, false, 0},
        {"--preview", CommandLineChoice::Mode, QuietRun, -1, false, 0},
        {"--screensaver", CommandLineChoice::Mode, ScreensaverRun, -1, false, 0},
        {"--screensaver-settings", CommandLineChoice::Mode, ScreensaverSetup, -1, false, 0},
        {"/p --frames 300", CommandLineChoice::Mode, QuietRun, 300, false, 0},
        {"/p --frames 300 --seed 1", CommandLineChoice::Mode, QuietRun, 300, true, 1},
        {"/S 1234 --seed 4294967295", CommandLineChoice::Mode, DesktopRun, -1, true, 4294967295u},
        {"--seed 0 --screensaver", CommandLineChoice::Mode, ScreensaverRun, -1, true, 0},
        {"/r --screensaver", CommandLineChoice::Mode, ScreensaverRun, -1, false, 0}, // the same mode twice
        {"--frames 5", CommandLineChoice::Mode, WallpaperSetup, 5, false, 0},        // no mode: as empty
        {"/p --help", CommandLineChoice::Help, QuietRun, -1, false, 0},
        {"--version --preview", CommandLineChoice::Version, QuietRun, -1, false, 0},
        // The classic forms keep their meaning: no slash and no two dashes is the dialog.
        {"c --frames x", CommandLineChoice::Mode, WallpaperSetup, -1, false, 0},
        {"-s", CommandLineChoice::Mode, WallpaperSetup, -1, false, 0},
    };
    // --replace goes with DesktopRun alone, before or after the word that picks the mode.
    // MalformedOptionsAreUnknown holds the other side: by itself, or with /r or /p, it is refused.
    for (const char* text : {"/s --replace", "--replace --wallpaper", "/S 1234 --replace --seed 2"}) {
        CommandLineChoice choice = parseCommandLine(text);
        EXPECT_EQ(choice.kind, CommandLineChoice::Mode) << text << ": " << choice.problem;
        EXPECT_EQ(choice.mode, DesktopRun) << text;
        EXPECT_TRUE(choice.replace) << text;
    }
    EXPECT_FALSE(parseCommandLine("/s").replace);
    for (const Case& c : cases) {
        CommandLineChoice choice = parseCommandLine(c.text);
        EXPECT_EQ(choice.kind, c.kind) << c.text << ": " << choice.problem;
        EXPECT_EQ(choice.mode, c.mode) << c.text;
        // Help and version rows stop at kind and mode; their frames and seed columns are not
        // compared.
        if (c.kind == CommandLineChoice::Mode) {
            EXPECT_EQ(choice.frames, c.frames) << c.text;
            EXPECT_EQ(bool(choice.seeded), c.seeded) << c.text;
            EXPECT_EQ(choice.seed, c.seed) << c.text;
        }
    }
}

TEST(CommandOptions, FrameRateSpanAndX11)
{
    // fps is -1 when --fps is absent, because 0 is a value a user may give. 1000 is accepted here
    // and 1001 is refused in MalformedOptionsAreUnknown, which pins the upper limit.
    const struct {
        const char* text;
        int32_t fps;
        bool span;
        bool x11;
    } cases[] = {
        {"/s", -1, false, false},          {"/s --fps 8", 8, false, false},   {"--wallpaper --fps 0", 0, false, false},
        {"/s --fps 1000 --span", 1000, true, false}, {"--span --wallpaper", -1, true, false},
        {"/s --x11", -1, false, true},     {"--x11 --preview", -1, false, true},     {"/r --x11 --fps 5", 5, false, true},
    };
    for (const auto& c : cases) {
        CommandLineChoice choice = parseCommandLine(c.text);
        ASSERT_EQ(choice.kind, CommandLineChoice::Mode) << c.text << ": " << choice.problem;
        EXPECT_EQ(choice.fps, c.fps) << c.text;
        EXPECT_EQ(bool(choice.span), c.span) << c.text;
        EXPECT_EQ(bool(choice.x11), c.x11) << c.text;
    }
}

TEST(CommandOptions, DrawScale)
{
    const struct {
        const char* text;
        float scale;
    } cases[] = {{"/s", -1.0f}, {"/s --scale 0.5", 0.5f}, {"--wallpaper --scale .25", 0.25f}, {"/p --scale 1", 1.0f}};
    for (const auto& c : cases) {
        CommandLineChoice choice = parseCommandLine(c.text);
        ASSERT_EQ(choice.kind, CommandLineChoice::Mode) << c.text << ": " << choice.problem;
        // Exact comparison of floats works here because -1, 0.25, 0.5 and 1 all have exact binary
        // forms. A row with 0.3, say, would need its literal rounded just as the parser rounds it.
        EXPECT_EQ(choice.scale, c.scale) << c.text;
    }
    // 0.25 and 1 pass above while 0.2 and 1.5 fail here, so both ends of the range are tested.
    // Only plain decimals count: 5e-1 is refused although it equals 0.5.
    for (const char* text : {"/s --scale", "/s --scale 0.2", "/s --scale 1.5", "/s --scale half", "/s --scale 5e-1",
                             "/s --scale -0.5", "/s --scale 0.5x"}) {
        CommandLineChoice choice = parseCommandLine(text);
        EXPECT_EQ(choice.kind, CommandLineChoice::Unknown) << text;
        EXPECT_NE(std::string(choice.problem).find("--scale"), std::string::npos) << text;
    }
}

TEST(CommandOptions, MalformedOptionsAreUnknown)
{
    // The rows cover missing values, values out of range, trailing characters, unknown words and
    // two different modes together. 4294967296 is one more than a uint32_t holds, and 99999999999
    // does not fit an int32_t.
    for (const char* text : {"--frames", "/p --frames", "/p --frames 0", "/p --frames -3", "/p --frames 3x",
                             "/p --frames 99999999999", "--seed", "--seed 4294967296", "/p --fraems 3",
                             "--bogus", "/p --wallpaper", "--preview --settings", "--preview stray", "/x --preview",
                             "--replace", "/r --replace", "/p --replace", "/s --fps", "/s --fps 1001", "/s --fps -1",
                             "/s --fps 8x"}) {
        CommandLineChoice choice = parseCommandLine(text);
        EXPECT_EQ(choice.kind, CommandLineChoice::Unknown) << text;
        // A refusal must come with a message; an empty problem would leave the user without a
        // reason.
        EXPECT_NE(choice.problem[0], '\0') << text;
    }
}

TEST(CommandOptions, CommandsToTheRunningWallpaperGoAloneOrWithX11)
{
    struct Case {
        const char* text;
        CommandLineChoice::Kind kind;
        const char* command;
        bool x11;
    } cases[] = {
        {"--pause", CommandLineChoice::Command, "pause", false},
        {"--toggle-pause --x11", CommandLineChoice::Command, "toggle-pause", true},
        {"--x11 --quit", CommandLineChoice::Command, "quit", true},
        {"--reload --reload", CommandLineChoice::Command, "reload", false},
        {"--pause --help", CommandLineChoice::Help, "", false},
        // A command is no run: a mode or a run option beside it is a mistake, as is a second one.
        {"/s --pause", CommandLineChoice::Unknown, "", false},
        {"--mute --fps 3", CommandLineChoice::Unknown, "", false},
        {"--pause --replace", CommandLineChoice::Unknown, "", false},
        {"--pause --resume", CommandLineChoice::Unknown, "", false},
        {"--root --unmute", CommandLineChoice::Unknown, "", false},
        {"--paus", CommandLineChoice::Unknown, "", false},
        // The frame rate figure goes with the wallpaper as with a hack.
        {"/s -fps", CommandLineChoice::Mode, "", false},
        {"/p -fps", CommandLineChoice::Unknown, "", false},
    };
    for (const Case& c : cases) {
        const CommandLineChoice choice = parseCommandLine(c.text);
        EXPECT_EQ(choice.kind, c.kind) << c.text;
        if (c.kind == CommandLineChoice::Command) {
            EXPECT_STREQ(choice.command, c.command) << c.text;
            EXPECT_EQ(choice.x11 != 0, c.x11) << c.text;
        }
    }
    EXPECT_EQ(parseCommandLine("/s -fps").showFps, 1);
}

TEST(CommandOptions, FramesEndARealRunAndBadOptionsNeverStartIt)
{
    ProgramFolder program;
    program.copyFromBin("pack0.pak");
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\n");
    ProgramFolder::Result run = program.run({"--preview", "--frames", "5", "--seed", "3"}, 120);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(program.read("Palomire-preview.html").find("Log end: "), std::string::npos);

    ProgramFolder other;
    ProgramFolder::Result bad = other.run({"/p", "--frames", "none"}, 30);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--frames"), std::string::npos) << bad.err;
    EXPECT_FALSE(other.exists("Palomire-preview.html"));
}

// A command line of several hundred characters is read to its last word: of the repeated --frames
// the last one ends the run, and a wrong word at the end is found before anything starts.
TEST(CommandOptions, ALongCommandLineIsReadWhole)
{
    auto longLine = [](std::vector<std::string> words, const char* option, const char* value) {
        size_t length = 0;
        while (length < 400) {
            words.push_back(option);
            words.push_back(value);
            length += words[words.size() - 2].size() + words.back().size() + 2;
        }
        return words;
    };
    ProgramFolder program;
    program.copyFromBin("pack0.pak");
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\n");
    std::vector<std::string> words = longLine({"--preview", "--seed", "3"}, "--frames", "2000000000");
    words.insert(words.end(), {"--frames", "3"});
    ProgramFolder::Result run = program.run(words, 120);
    ASSERT_FALSE(run.timedOut) << "the last --frames was not read";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(program.read("Palomire-preview.html").find("Log end: "), std::string::npos);

    ProgramFolder other;
    words = longLine({"/p", "--frames", "1"}, "--fps", "30");
    words.push_back("--bogus");
    ProgramFolder::Result bad = other.run(words, 60);
    ASSERT_FALSE(bad.timedOut);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown option \"--bogus\""), std::string::npos) << bad.err;
    EXPECT_FALSE(other.exists("Palomire-preview.html"));
}
