// The meadow in the wind as a user sees it: palomire /p --seed 1 with the generated data in a
// 960 x 540 window, F10 twice two seconds apart, and the two pictures compared cell by cell
// over the meadow below the horizon: the grass swaying in the breeze changes nearly every cell,
// the butterflies only those they cross. (Without wind the grass moved by a mean of about 1.5
// in 255 over four seconds.)

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "system/Picture.h"
#include "system/ProgramFolder.h"

namespace {

constexpr int width = 960, height = 540;
constexpr int columns = 24, rows = 8;
constexpr int meadowTop = height * 58 / 100; // the horizon lies near the middle at 16:9

// The share of pixels in each cell of the meadow where some colour differs by more than 20 in
// 255 between the two pictures: a tuft that moves by a pixel or two changes its edges that much.
std::vector<double> changedShares(const Picture& a, const Picture& b)
{
    std::vector<double> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int x0 = c * width / columns, x1 = (c + 1) * width / columns;
            const int y0 = meadowTop + r * (height - meadowTop) / rows, y1 = meadowTop + (r + 1) * (height - meadowTop) / rows;
            int changed = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const size_t i = (size_t(y) * width + x) * 3;
                    int most = 0;
                    for (int k = 0; k < 3; ++k)
                        most = std::max(most, std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k])));
                    changed += most > 20;
                }
            cells.push_back(double(changed) / double((x1 - x0) * (y1 - y0)));
        }
    return cells;
}

} // namespace

TEST(Wind, TwoFramesTwoSecondsApartDifferAcrossTheMeadow)
{
    ProgramFolder program;
    if (!program.copyFromBin("pack0.pak"))
        GTEST_SKIP() << "no generated data in the build's program folder";
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 800x600\r\ng_mute 1\r\n");
    ProgramFolder::Result result;
    std::thread runner([&] { result = program.run({"/p", "--seed", "1"}, 120); });
    std::string id;
    waitFor([&] {
        id = shell("xdotool search --onlyvisible --name '^Palomire 1.00$' 2>/dev/null | head -n 1");
        return !id.empty();
    }, 60000, 100);
    const std::filesystem::path folder = program.folder() / "ScreenCaptures";
    const size_t full = 18 + size_t(width) * height * 3;
    const auto written = [&](const char* name) {
        std::error_code e;
        return std::filesystem::exists(folder / name, e) && std::filesystem::file_size(folder / name, e) >= full;
    };
    if (!id.empty()) {
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        shell("xdotool windowsize --sync " + id + " " + std::to_string(width) + " " + std::to_string(height));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        shell("xdotool windowfocus --sync " + id + " key F10");
        waitFor([&] { return written("picture000.tga"); }, 30000, 50);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        shell("xdotool windowfocus --sync " + id + " key F10");
        waitFor([&] { return written("picture001.tga"); }, 30000, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string pid = shell("xdotool getwindowpid " + id);
        if (!pid.empty())
            kill(pid_t(std::stol(pid)), SIGTERM);
    }
    runner.join();
    ASSERT_FALSE(id.empty()) << "no window: " << result.err;
    Picture first, second;
    ASSERT_TRUE(readTga(folder / "picture000.tga", first)) << result.err;
    ASSERT_TRUE(readTga(folder / "picture001.tga", second)) << result.err;
    ASSERT_EQ(first.width, width);
    ASSERT_EQ(first.height, height);
    ASSERT_EQ(second.width, width);
    ASSERT_EQ(second.height, height);

    const std::vector<double> cells = changedShares(first, second);
    int moved = 0;
    std::string table;
    for (size_t i = 0; i < cells.size(); ++i) {
        moved += cells[i] >= 0.004;
        table += (i % columns ? " " : "\n") + std::to_string(int(std::lround(cells[i] * 1000.0)));
    }
    // Nearly every cell shows swaying grass (about 155 of 192 where measured); butterflies
    // alone, however many fly near the camera, change fewer (92 with the grass standing still).
    EXPECT_GE(moved, 130) << "cells of the meadow where 0.4 % of the pixels or more changed, of " << cells.size()
                         << "; the shares changed in thousandths:" << table;
}
