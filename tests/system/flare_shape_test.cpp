// The sun's flare as a user sees it: palomire /p --seed 1 with the generated data, the preview
// window sized to a 4:3 and to a wide shape, F10 three times from four seconds in, and the glow
// around the sun measured in the screenshots. The overlay spans 4 x 3 units whatever the window's shape, so an
// element drawn as an overlay square would come out twice as wide as high at 8:3; it must stay
// round.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "system/Picture.h"
#include "system/ProgramFolder.h"

namespace {

struct Blob {
    int pixels = 0, width = 0, height = 0;
};

// The largest 4-connected patch of nearly white pixels: the sun's glow, where the flare's
// additive elements saturate the sky.
Blob largestWhitePatch(const Picture& p)
{
    std::vector<uint8_t> seen(size_t(p.width) * p.height, 0);
    const auto white = [&](int i) {
        return p.rgb[size_t(i) * 3] >= 245 && p.rgb[size_t(i) * 3 + 1] >= 245 && p.rgb[size_t(i) * 3 + 2] >= 235;
    };
    Blob best;
    std::vector<int> stack;
    for (int start = 0; start < p.width * p.height; ++start) {
        if (seen[size_t(start)] || !white(start))
            continue;
        int count = 0, left = p.width, right = -1, top = p.height, bottom = -1;
        stack.assign(1, start);
        seen[size_t(start)] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const int x = i % p.width, y = i / p.width;
            ++count;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            const int next[4] = {x > 0 ? i - 1 : -1, x + 1 < p.width ? i + 1 : -1, y > 0 ? i - p.width : -1,
                                 y + 1 < p.height ? i + p.width : -1};
            for (int n : next)
                if (n >= 0 && !seen[size_t(n)] && white(n)) {
                    seen[size_t(n)] = 1;
                    stack.push_back(n);
                }
        }
        if (count > best.pixels)
            best = {count, right - left + 1, bottom - top + 1};
    }
    return best;
}

// Runs the scene in a preview window of the given size and returns its F10 screenshots, three
// of them a second apart: a butterfly that flies in front of the sun in one hides part of the
// glow, and the three are not all crossed.
bool screenshotsAt(int width, int height, std::vector<Picture>& pictures, std::string& why)
{
    ProgramFolder program;
    if (!program.copyFromBin("pack0.pak")) {
        why = "no generated data";
        return false;
    }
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
    const char* names[] = {"picture000.tga", "picture001.tga", "picture002.tga"};
    if (!id.empty()) {
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        shell("xdotool windowsize --sync " + id + " " + std::to_string(width) + " " + std::to_string(height));
        // The flare takes 1.6 seconds to reach full strength.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const size_t full = 18 + size_t(width) * height * 3;
        for (const char* name : names) {
            shell("xdotool windowfocus --sync " + id + " key F10");
            waitFor([&] {
                std::error_code e;
                return std::filesystem::exists(folder / name, e) && std::filesystem::file_size(folder / name, e) >= full;
            }, 30000, 100);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const std::string pid = shell("xdotool getwindowpid " + id);
        if (!pid.empty())
            kill(pid_t(std::stol(pid)), SIGTERM);
    }
    runner.join();
    if (id.empty()) {
        why = "no window: " + result.err;
        return false;
    }
    for (const char* name : names) {
        Picture picture;
        if (!readTga(folder / name, picture)) {
            why = std::string("no readable screenshot ") + name;
            return false;
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}

} // namespace

TEST(FlareShape, TheSunsGlowIsRoundOnANarrowAndOnAWideWindow)
{
    struct Case {
        int width, height;
    };
    // 4:3, and 8:3 as a 2048 x 768 screen has it (small enough for the test's server).
    for (const Case c : {Case{800, 600}, Case{1280, 480}}) {
        std::vector<Picture> pictures;
        std::string why;
        const bool taken = screenshotsAt(c.width, c.height, pictures, why);
        if (!taken && why == "no generated data")
            GTEST_SKIP() << why;
        ASSERT_TRUE(taken) << c.width << "x" << c.height << ": " << why;
        // The glow of the picture where it shows most: the one no butterfly crosses.
        Blob glow;
        for (const Picture& picture : pictures) {
            ASSERT_EQ(picture.width, c.width);
            ASSERT_EQ(picture.height, c.height);
            const Blob patch = largestWhitePatch(picture);
            if (patch.pixels > glow.pixels)
                glow = patch;
        }
        ASSERT_GT(glow.pixels, 200) << c.width << "x" << c.height << ": no saturated glow around the sun";
        const double ratio = double(glow.width) / glow.height;
        std::printf("%dx%d: glow %d x %d (%d pixels)\n", c.width, c.height, glow.width, glow.height, glow.pixels);
        EXPECT_GT(ratio, 0.8) << c.width << "x" << c.height << ": " << glow.width << " x " << glow.height;
        EXPECT_LT(ratio, 1.25) << c.width << "x" << c.height << ": " << glow.width << " x " << glow.height;
    }
}
