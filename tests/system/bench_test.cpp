// palomire --bench N as a user runs it: the scene for N frames in a window of the test's X
// server, then the report on standard output. Only that it runs and reports is checked here;
// what the figures should be is the benchmarks' business (docs/performance.md).

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "system/ProgramFolder.h"

namespace {

// The lines every report carries, each with its figures.
const char* const reportLines[] = {
    R"(bench: 30 frames at \d+ x \d+)",
    R"(bench: input +median +[0-9.]+ ms +p99 +[0-9.]+ ms.*)",
    R"(bench: cameras +median .*)",
    R"(bench: shaders +median .*)",
    R"(bench: models +median .*)",
    R"(bench: flares +median .*)",
    R"(bench: screen pictures +median .*)",
    R"(bench: renderer prepare +median .*)",
    R"(bench: renderer draw +median .*)",
    R"(bench: capture +median .*)",
    R"(bench: music +median .*)",
    R"(bench: swap +median .*)",
    R"(bench: config and timer +median .*)",
    R"(bench: scene frame +median .*)",
    R"(bench: engine own steps +median .*)",
    R"(bench: whole frame +median .*)",
    R"(bench: replay baseline +median .*)",
    R"(bench: replay of [1-9]\d* batches, [1-9]\d* triangles; whole frame / replay baseline [0-9.]+)",
    R"(bench: start to first frame [0-9.]+ s .*)",
    R"(bench: models: \d+ used .*)",
    R"(bench: peak memory [1-9]\d* KiB)",
    R"(bench: heap allocations per frame.*)",
};

TEST(BenchRun, ThirtyFramesReportEveryStepAndEndCleanly)
{
    ProgramFolder program;
    ASSERT_TRUE(program.copyFromBin("pack0.pak")) << "the build has no pack0.pak";
    ASSERT_TRUE(program.copyFromBin("palomire-bench")) << "the build has no palomire-bench";
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    const ProgramFolder::Result run = program.run({"--bench", "30", "--seed", "1"}, 180);
    ASSERT_FALSE(run.timedOut) << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* line : reportLines)
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("(^|\n)") + line + "(\n|$)")))
            << "missing: " << line << "\nin:\n"
            << run.out;
    // The figures are measured, not placeholders: the frames took time.
    std::smatch whole;
    ASSERT_TRUE(std::regex_search(run.out, whole, std::regex(R"(whole frame +median +([0-9.]+) ms)")));
    EXPECT_GT(std::stod(whole[1].str()), 0.0);
}

TEST(BenchRun, FrameCountMustBeAPositiveNumber)
{
    ProgramFolder program;
    for (const char* bad : {"0", "x", "-3"}) {
        const ProgramFolder::Result run = program.run({"--bench", bad}, 30);
        EXPECT_EQ(run.status, 2) << bad << ": " << run.err;
        EXPECT_NE(run.err.find("--bench needs a number of frames from 1 up"), std::string::npos) << run.err;
    }
    const ProgramFolder::Result missing = program.run({"--bench"}, 30);
    EXPECT_EQ(missing.status, 2) << missing.err;
}

// palomire hands the run to palomire-bench in its own folder; a folder without it gets a
// message that names what is missing, and no run.
TEST(BenchRun, WithoutTheBenchProgramSaysSoAndFails)
{
    ProgramFolder program;
    ASSERT_TRUE(program.copyFromBin("pack0.pak")) << "the build has no pack0.pak";
    ASSERT_FALSE(program.exists("palomire-bench"));
    const ProgramFolder::Result run = program.run({"--bench", "2"}, 30);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find((program.folder() / "palomire-bench").string() + ", which cannot be started"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("bench:"), std::string::npos) << run.out;
}

} // namespace
