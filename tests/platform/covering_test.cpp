// Whether windows hide an output whole: the sums over made-up layouts, and the windows read from
// trees a headless sway 1.7 gave (two outputs; tiled, full-screen and floating windows).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wayland/Covering.h"

using platform::wayland::Area;
using platform::wayland::areaHidden;
using platform::wayland::swayShownWindows;

namespace {

struct HiddenCase {
    const char* what;
    std::vector<Area> windows;
    bool hidden;
};

TEST(Covering, AreasHideTheTargetOnlyWhenNoPointIsLeft)
{
    const Area output{100, 50, 1280, 720};
    const HiddenCase cases[] = {
        {"nothing", {}, false},
        {"one window of its size", {{100, 50, 1280, 720}}, true},
        {"one larger window", {{0, 0, 4000, 3000}}, true},
        {"two halves side by side", {{100, 50, 640, 720}, {740, 50, 640, 720}}, true},
        {"two halves a pixel apart", {{100, 50, 640, 720}, {741, 50, 639, 720}}, false},
        {"a window a pixel short at the bottom", {{100, 50, 1280, 719}}, false},
        {"four overlapping quarters", {{90, 40, 700, 400}, {700, 40, 700, 400}, {90, 400, 700, 400}, {700, 400, 700, 400}},
         true},
        {"three quarters and a small one in the hole",
         {{100, 50, 640, 360}, {740, 50, 640, 360}, {100, 410, 640, 360}, {800, 450, 100, 100}},
         false},
        {"an empty window over all of it and a real half", {{100, 50, 0, 720}, {100, 50, 640, 720}}, false},
        {"a window on another output", {{1380, 50, 1280, 720}}, false},
    };
    for (const HiddenCase& c : cases)
        EXPECT_EQ(areaHidden(output, c.windows.data(), int32_t(c.windows.size())), c.hidden) << c.what;
    const Area whole{0, 0, 4000, 3000};
    EXPECT_FALSE(areaHidden(Area{0, 0, 0, 0}, &whole, 1)) << "an output without a size";
}

std::string fixture(const char* name)
{
    std::ifstream file(std::string(PALOMIRE_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<Area> shown(const std::string& tree)
{
    std::vector<Area> areas(16);
    const int32_t count = swayShownWindows(tree.data(), tree.size(), areas.data(), int32_t(areas.size()));
    areas.resize(count < 0 ? 0 : size_t(count));
    return count < 0 ? std::vector<Area>{{-1, -1, -1, -1}} : areas;
}

bool hides(const std::vector<Area>& windows, const Area& output)
{
    return areaHidden(output, windows.data(), int32_t(windows.size()));
}

const Area first{0, 0, 1280, 720}, second{1280, 0, 1920, 1080};

TEST(Covering, TwoTiledWindowsWithTitleBarsHideTheirOutput)
{
    const std::vector<Area> windows = shown(fixture("sway-two-tiled.json"));
    ASSERT_EQ(windows.size(), 2u);
    // The title bars (25 pixels) are sway's, above the views' rects: counted in.
    EXPECT_EQ(windows[0].y, 0);
    EXPECT_EQ(windows[0].height, 720);
    EXPECT_TRUE(hides(windows, first));
    EXPECT_FALSE(hides(windows, second)) << "the second output shows an empty workspace";
}

TEST(Covering, AFullScreenViewHidesItsOutputAndTheViewBehindItIsNotShown)
{
    const std::vector<Area> windows = shown(fixture("sway-fullscreen-floating.json"));
    // The full-screen view and the floating one; the tiled view behind the full-screen one is
    // not visible.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(hides(windows, first));
    EXPECT_FALSE(hides(windows, second)) << "a 250 x 250 floating window hides nothing whole";
}

TEST(Covering, WhatTheTreeSaysOrDoesNotSayChangesTheAnswer)
{
    std::string tree = fixture("sway-two-tiled.json");
    ASSERT_FALSE(tree.empty());
    // A translucent view lets the wallpaper through.
    std::string translucent = tree;
    const size_t pid = translucent.find("\"pid\": 19528");
    ASSERT_NE(pid, std::string::npos);
    translucent.insert(pid, "\"opacity\": 0.8, ");
    EXPECT_FALSE(hides(shown(translucent), first));
    // A view on a workspace not shown.
    std::string elsewhere = tree;
    const size_t visible = elsewhere.find("\"visible\": true");
    ASSERT_NE(visible, std::string::npos);
    elsewhere.replace(visible, 15, "\"visible\": false");
    EXPECT_FALSE(hides(shown(elsewhere), first));
    // Broken text, cut short or nested past any tree, is no tree at all.
    EXPECT_LT(swayShownWindows(tree.data(), tree.size() / 2, nullptr, 0), 0);
    EXPECT_LT(swayShownWindows("{\"type\": \"con\",}", 17, nullptr, 0), 0);
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    EXPECT_LT(swayShownWindows(deep.data(), deep.size(), nullptr, 0), 0);
    // More windows than room: the first ones, and no write past the room.
    std::vector<Area> one(1);
    EXPECT_EQ(swayShownWindows(tree.data(), tree.size(), one.data(), 1), 1);
}

TEST(Covering, ABarsBandBesideATiledWindowIsTheBarsOwn)
{
    // One output of 1280 x 720 with a 24-pixel bar at its foot: sway's workspace rect leaves the
    // bar's band out, and the tiled window fills the rest.
    const auto tree = [](const char* shown, int32_t windowHeight) {
        return std::string(R"({"type": "root", "nodes": [{"type": "output", "name": "HEADLESS-1",
            "rect": {"x": 0, "y": 0, "width": 1280, "height": 720}, "nodes": [{"type": "workspace",
            "name": "1", "rect": {"x": 0, "y": 0, "width": 1280, "height": 696}, "nodes": [{"type":
            "con", "visible": true, "pid": 7, "rect": {"x": 0, "y": 0, "width": 1280, "height": )") +
               std::to_string(windowHeight) + R"(}}], "output": "HEADLESS-1"}], "current_workspace": ")" + shown +
               R"("}]})";
    };
    struct BandCase {
        const char* what;
        std::string tree;
        bool hidden;
    };
    const BandCase cases[] = {
        {"the window and the bar", tree("1", 696), true},
        {"a gap above the bar shows the wallpaper", tree("1", 680), false},
        {"the workspace is not the output's shown one", tree("2", 696), false},
    };
    for (const BandCase& c : cases)
        EXPECT_EQ(hides(shown(c.tree), first), c.hidden) << c.what;
    // An empty workspace beside a bar hides nothing.
    const std::string empty = R"({"type": "output", "name": "O", "rect": {"x": 0, "y": 0, "width": 1280,
        "height": 720}, "nodes": [{"type": "workspace", "name": "1", "output": "O", "rect": {"x": 0,
        "y": 24, "width": 1280, "height": 696}}], "current_workspace": "1"})";
    const std::vector<Area> bands = shown(empty);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].height, 24);
    EXPECT_FALSE(hides(bands, first));
}

} // namespace
