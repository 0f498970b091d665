// The monitors RandR lists reduced to views that show each pixel once: a table of layouts met
// on real desktops, and the promise itself (no two views overlap, none leaves a monitor's
// pixel out) over many made-up ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/x11/MonitorLayout.h"

using platform::MonitorRect;
using platform::x11::coverOnce;

namespace {

using Layout = std::vector<MonitorRect>;

Layout reduced(Layout monitors)
{
    monitors.resize(size_t(coverOnce(monitors.data(), int32_t(monitors.size()))));
    return monitors;
}

std::string text(const Layout& layout)
{
    std::string out;
    for (const MonitorRect& m : layout)
        out += std::to_string(m.width) + "x" + std::to_string(m.height) + "+" + std::to_string(m.x) + "+" +
               std::to_string(m.y) + " ";
    return out;
}

bool contains(const MonitorRect& m, int x, int y)
{
    return x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height;
}

} // namespace

TEST(MonitorLayout, OverlappingMonitorsBecomeViewsThatShowEachPixelOnce)
{
    const struct {
        const char* what;
        Layout monitors, views;
    } cases[] = {
        {"an output's own monitor beside the two halves set on it by hand: the halves",
         {{0, 0, 2048, 768}, {0, 0, 1024, 768}, {1024, 0, 1024, 768}},
         {{0, 0, 1024, 768}, {1024, 0, 1024, 768}}},
        {"the same with the output listed last",
         {{1024, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 0, 2048, 768}},
         {{1024, 0, 1024, 768}, {0, 0, 1024, 768}}},
        {"three parts of unlike sizes cover it",
         {{0, 0, 3000, 1000}, {0, 0, 1000, 1000}, {1000, 0, 2000, 600}, {1000, 600, 2000, 400}},
         {{0, 0, 1000, 1000}, {1000, 0, 2000, 600}, {1000, 600, 2000, 400}}},
        {"parts that leave a corner free: the output stays, they go",
         {{0, 0, 2048, 768}, {0, 0, 1024, 768}, {1024, 0, 1024, 700}},
         {{0, 0, 2048, 768}}},
        {"two clones alike: the first",
         {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
         {{0, 0, 1920, 1080}}},
        {"a projector cloning the laptop's corner at a smaller mode: the laptop's",
         {{0, 0, 1024, 768}, {0, 0, 1920, 1080}},
         {{0, 0, 1920, 1080}}},
        {"side by side and apart: untouched, in the server's order",
         {{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}, {5000, 5000, 800, 600}},
         {{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}, {5000, 5000, 800, 600}}},
        {"overlapping by a strip across a whole side: the smaller gives it up",
         {{1900, 0, 1280, 1080}, {0, 0, 1920, 1080}},
         {{1920, 0, 1260, 1080}, {0, 0, 1920, 1080}}},
        {"overlapping by a strip along the top of the smaller",
         {{0, 0, 1920, 1080}, {0, 1000, 1920, 800}},
         {{0, 0, 1920, 1080}, {0, 1080, 1920, 720}}},
        {"a strip that would leave an L: one view over both",
         {{0, 0, 1920, 1080}, {1900, 100, 1280, 1024}},
         {{0, 0, 3180, 1124}}},
        {"a shared corner: one view over both",
         {{0, 0, 1000, 1000}, {900, 900, 1000, 1000}},
         {{0, 0, 1900, 1900}}},
        {"the view over two takes in a third it now covers",
         {{0, 0, 1000, 1000}, {900, 900, 1000, 1000}, {1500, 0, 300, 300}},
         {{0, 0, 1900, 1900}}},
        {"a monitor of no size is dropped", {{0, 0, 0, 768}, {0, 0, 1024, 768}}, {{0, 0, 1024, 768}}},
        {"left of and above the origin", {{-1024, -768, 1024, 768}, {-1024, -768, 2048, 768}}, {{-1024, -768, 2048, 768}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(reduced(c.monitors)), text(c.views));
    }
    EXPECT_EQ(coverOnce(nullptr, 0), 0);
}

// Whatever the layout, each pixel of a monitor lies in exactly one view, and a layout whose
// monitors do not overlap is left as it is.
TEST(MonitorLayout, AnyLayoutComesOutCoveredOnce)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(0, 12), size(1, 8), many(1, 6);
    for (int round = 0; round < 2000; ++round) {
        Layout monitors;
        for (int n = many(random); n > 0; --n)
            monitors.push_back({place(random) * 10, place(random) * 10, size(random) * 10, size(random) * 10});
        const Layout views = reduced(monitors);
        SCOPED_TRACE(text(monitors) + "-> " + text(views));
        ASSERT_FALSE(views.empty());
        bool overlapping = false;
        for (int y = 0; y < 210; y += 5)
            for (int x = 0; x < 210; x += 5) {
                int inMonitors = 0, inViews = 0;
                for (const MonitorRect& m : monitors)
                    inMonitors += contains(m, x, y);
                for (const MonitorRect& v : views)
                    inViews += contains(v, x, y);
                overlapping = overlapping || inMonitors > 1;
                if (inMonitors > 0) {
                    ASSERT_EQ(inViews, 1) << "at " << x << "," << y;
                } else {
                    ASSERT_LE(inViews, 1) << "at " << x << "," << y;
                }
            }
        if (!overlapping) {
            ASSERT_EQ(text(views), text(monitors));
        }
    }
}
