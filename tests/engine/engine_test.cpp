#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "base_log/TempDir.h"
#include "platform/fake/Fake.h"

namespace {

// Every folder of the engine in one private folder: log, configuration and packs. The window
// system is the fake one in its starting script, where every step succeeds.
EngineParams paramsIn(const TempDir& dir, const char* name, int32_t version)
{
    // The fake is shared by the whole test program; without the reset an earlier test's state
    // could reach this engine.
    platform::fake::reset();
    EngineParams p{};
    p.applicationName = name;
    p.version = version;
    // These are bare pointers: the strings behind them must live until init has taken its own
    // copies.
    p.logFolder = dir.path().c_str();
    p.configFolder = dir.path().c_str();
    p.packFolder = dir.path().c_str();
    p.showCursor = 1;
    return p;
}

// The last two digits of the version follow the point: 105 reads 1.05 and 1234 reads 12.34.
// Without a name the engine shows its own name and version, and the 100 passed in does not appear.
TEST(Engine, NameAndVersion)
{
    struct Case {
        const char* name;
        int32_t version;
        const char* text;
        const char* logFile;
    } cases[] = {
        {"Palomire", 100, "Palomire 1.00", "Palomire.html"},
        {"Palomire", 105, "Palomire 1.05", "Palomire.html"},
        {"Palomire", 1234, "Palomire 12.34", "Palomire.html"},
        {nullptr, 100, "Vantrel Engine 0.41", "Vantrel Engine.html"},
    };
    for (const Case& c : cases) {
        // A new folder per case, because three cases share one log name and a file left by the
        // first would satisfy the check below.
        TempDir dir;
        auto engine = std::make_unique<Engine>();
        engine->init(paramsIn(dir, c.name, c.version));
        EXPECT_STREQ(engine->nameAndVersion(), c.text);
        engine->release();
        EXPECT_TRUE(std::filesystem::exists(dir / c.logFile)) << c.text;
    }
}

TEST(Engine, ParametersAreCopied)
{
    TempDir dir;
    char name[32] = "Palomire";
    std::string folder = dir.path();
    EngineParams p = paramsIn(dir, name, 100);
    p.logFolder = folder.c_str();
    auto engine = std::make_unique<Engine>();
    engine->init(p);
    std::strcpy(name, "Changed");
    folder.assign("/nowhere");
    EXPECT_STREQ(engine->nameAndVersion(), "Palomire 1.00");
    EXPECT_STREQ(engine->params().logFolder, dir.path().c_str());
    engine->release();
}

TEST(Engine, ExitLineInTheConfigurationEndsTheFirstFrame)
{
    TempDir dir;
    writeWhole(dir / "Palomire.ini", "\\exit\r\nv_bpp 16\r\n");
    auto engine = std::make_unique<Engine>();
    engine->init(paramsIn(dir, "Palomire", 100));
    EXPECT_EQ(engine->getConfig().values().v_bpp, 16); // loaded during init
    EXPECT_TRUE(engine->isExitRequested());
    engine->frame();
    EXPECT_EQ(countOf(readWhole(dir / "Palomire.html"), "<BR>Exiting...<BR><BR>"), 1u);
    engine->release();

    std::string log = withoutDates(readWhole(dir / "Palomire.html"));
    EXPECT_LT(log.find("Exiting..."), log.find("Log end: DATE"));
    std::string ini = readWhole(dir / "Palomire.ini");
    // The save starts with the two settings and leaves the command out; kept in the file, it would
    // end the next start as well.
    EXPECT_EQ(ini.find("v_resolutin 800x600\r\nv_bpp 16\r\n"), 0u);
    EXPECT_EQ(ini.find("exit"), std::string::npos);
}

TEST(Engine, StoppedEngineOnlyAdvancesTheTimer)
{
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    engine->init(paramsIn(dir, "Palomire", 100));
    Config& config = engine->getConfig();
    EXPECT_FALSE(engine->isStopped());
    config.values().s_stop_engine = 1;
    EXPECT_TRUE(engine->isStopped());

    // Three things now wait for a frame: a value off its default of 32, a reset command and an
    // exit request. A stopped frame must leave them as they are.
    config.executeLine("v_bpp 16");
    config.setCommandIssued("reset_config", true);
    engine->requestExit();
    float before = engine->getTimer().time();
    int32_t swaps = platform::fake::swapCount();
    engine->frame();
    EXPECT_GT(engine->getTimer().time(), before);
    EXPECT_EQ(platform::fake::swapCount(), swaps); // nothing drawn or swapped
    EXPECT_TRUE(config.isCommandIssued("reset_config")); // Config frame skipped
    EXPECT_EQ(config.values().v_bpp, 16);
    EXPECT_EQ(readWhole(dir / "Palomire.html").find("Exiting"), std::string::npos);

    // The first running frame carries out the waiting reset.
    config.values().s_stop_engine = 0;
    engine->frame();
    EXPECT_EQ(platform::fake::swapCount(), swaps + 1);
    EXPECT_FALSE(config.isCommandIssued("reset_config"));
    EXPECT_EQ(config.values().v_bpp, 32);
    EXPECT_FALSE(engine->isExitRequested()); // reset_config withdrew it too
    engine->release();
}

TEST(Engine, ReleaseSavesTheConfigurationBeforeTheLogEnds)
{
    // A configuration folder that cannot be made: the save's error lands in the still open log.
    TempDir dir;
    // A plain file standing where the parent folder should be makes the folder below it impossible
    // to create.
    writeWhole(dir / "blocker", "");
    std::string folder = dir / "blocker/config";
    EngineParams p = paramsIn(dir, "Palomire", 100);
    p.configFolder = folder.c_str();
    auto engine = std::make_unique<Engine>();
    engine->init(p);
    engine->release();
    std::string log = readWhole(dir / "Palomire.html");
    size_t error = log.find("Error: Failed to write");
    ASSERT_NE(error, std::string::npos) << log;
    EXPECT_LT(error, log.find("Log end:"));
    EXPECT_LT(log.find("Initialization of File Manager..."), error);
}

// Release without init must leave the queries answering false, and a second release must not write
// a second end line.
TEST(Engine, ReleaseIsSafeBeforeInitAndTwice)
{
    TempDir dir;
    auto never = std::make_unique<Engine>();
    never->release();
    EXPECT_FALSE(never->isExitRequested());
    EXPECT_FALSE(never->isStopped());

    auto engine = std::make_unique<Engine>();
    engine->init(paramsIn(dir, "Palomire", 100));
    engine->release();
    engine->release();
    EXPECT_EQ(countOf(readWhole(dir / "Palomire.html"), "Log end:"), 1u);
}

} // namespace
