// The wallpaper on wide screens and on two monitors, as a user sees it: palomire /s on an X
// server of its own of the given size (two RandR monitors made with xrandr --setmonitor where
// asked), a picture of the whole screen taken while it runs, and what that picture shows: sky
// above, meadow below, nothing black or upside down, and on two monitors the whole scene on each.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "system/ProgramFolder.h"

namespace {

// Runs palomire /s (with extra arguments) on a fresh server of screen size and returns the
// screen's picture as a PPM file's bytes; empty when the run failed.
const char* const shotScript = R"(set -u
folder=$1; out=$2; monitors=$3; shift 3
split() {
  half=$(( ${SCREEN%%x*} / 2 ))
  xrandr --setmonitor left "$half/270x768/203+0+0" screen || exit 3
  xrandr --setmonitor right "$half/270x768/203+$half+0" none || exit 3
}
[ "$monitors" = 2 ] && split
# Both set beside the output's own monitor, which stays in the list over the two of them.
if [ "$monitors" = overlap ]; then
  half=$(( ${SCREEN%%x*} / 2 ))
  xrandr --setmonitor left "$half/270x768/203+0+0" none || exit 3
  xrandr --setmonitor right "$half/270x768/203+$half+0" none || exit 3
  listed=$(xrandr --listmonitors | head -1)
  [ "$listed" = "Monitors: 3" ] || exit 3
fi
cd "$folder"
./palomire /s "$@" >run.txt 2>&1 &
pid=$!
for i in $(seq 1 200); do grep -q "Frame rate" Palomire.html 2>/dev/null && break; sleep 0.1; done
sleep 3
# Plugged in while it runs: followed within a frame (a second is many frames).
if [ "$monitors" = late ]; then split; sleep 1; fi
# The screen made smaller while it runs (Xvfb complains, and does it): the wallpaper takes the
# new size.
if [ "$monitors" = shrink ]; then
  xrandr --fb 1024x768 >/dev/null 2>&1
  sleep 1
  xwininfo -root -children | grep -q '"Palomire 1.00".* 1024x768+0+0' || exit 5
fi
import -window root -depth 8 "ppm:$out" || exit 4
kill $pid
wait $pid
exit 0
)";

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    // Mean colour of a rectangle.
    void mean(int x0, int y0, int w, int h, double out[3]) const
    {
        out[0] = out[1] = out[2] = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c)
                    out[c] += rgb[(size_t(y) * width + x) * 3 + c];
        for (int c = 0; c < 3; ++c)
            out[c] /= double(w) * h;
    }
};

Picture readPpm(const std::string& path)
{
    Picture p;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || p.width <= 0 || p.height <= 0)
        return Picture{};
    p.rgb.resize(size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in)
        return Picture{};
    return p;
}

// monitors: "1" as the server starts, "2" split in two before the run, "late" split during it,
// "overlap" split in two with the output's own monitor left over both, "shrink" one whose
// screen becomes 1024 x 768 during the run.
Picture shoot(const std::string& screen, const std::string& monitors, const std::string& extra = "")
{
    ProgramFolder program;
    if (!program.copyFromBin("pack0.pak"))
        return Picture{};
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "g_mute 1\r\n");
    program.write("shot.sh", shotScript);
    const std::string out = (program.workFolder() / "screen.ppm").string();
    const std::string command = "SCREEN=" + screen + " PALOMIRE_XVFB_SCREEN=" + screen + "x24 " PALOMIRE_SOURCE_DIR
                                "/scripts/with-xvfb bash " + (program.folder() / "shot.sh").string() + " " +
                                program.folder().string() + " " + out + " " + monitors + " " + extra +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return Picture{};
    return readPpm(out);
}

bool tools()
{
    return std::system("command -v xrandr >/dev/null && command -v import >/dev/null && "
                       "command -v xwininfo >/dev/null") == 0;
}

// Sky: the top rows are lighter and bluer than the meadow (a warm sky round a low sun need not
// be blue of itself). Meadow: the bottom rows are green.
void expectUpright(const Picture& p, int x0, int w, bool skyInView, const std::string& what)
{
    double top[3], bottom[3], all[3];
    p.mean(x0, 0, w, p.height / 12, top);
    p.mean(x0, p.height * 3 / 4, w, p.height / 4, bottom);
    p.mean(x0, 0, w, p.height, all);
    EXPECT_GT(all[0] + all[1] + all[2], 3 * 40.0) << what << ": black";
    EXPECT_GT(bottom[1], bottom[0] + 10) << what << ": no meadow at the bottom";
    EXPECT_GT(bottom[1], bottom[2] + 10) << what << ": no meadow at the bottom";
    if (skyInView) {
        EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2] + 60) << what << ": no sky at the top";
        EXPECT_GT(top[2], bottom[2] + 40) << what << ": no sky at the top";
    } else {
        // A strip of the meadow, but never the sky below it.
        EXPECT_LT(bottom[2], top[2] + 20) << what << ": upside down";
    }
}

double halvesDiffer(const Picture& p)
{
    const int half = p.width / 2;
    double sum = 0;
    for (int y = 0; y < p.height; y += 2)
        for (int x = 0; x < half; x += 2)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(p.rgb[(size_t(y) * p.width + x) * 3 + c]) -
                                int(p.rgb[(size_t(y) * p.width + x + half) * 3 + c]));
    return sum / (double(p.height / 2) * (half / 2) * 3);
}

} // namespace

TEST(Monitors, OneWideWindowShowsTheMeadowUprightAtEveryAspectAndFollowsAResize)
{
    if (!tools())
        GTEST_SKIP() << "xrandr, xwininfo or ImageMagick's import is missing (scripts/install-deps installs them)";
    const struct {
        const char* screen;
        bool skyInView;
    } cases[] = {{"1024x768", true}, {"2048x768", true}, {"4096x768", true}};
    for (const auto& c : cases) {
        Picture p = shoot(c.screen, "1");
        ASSERT_GT(p.width, 0) << c.screen << ": no picture (no pack0.pak, or the run failed)";
        expectUpright(p, 0, p.width, c.skyInView, c.screen);
    }
    // From 2048 x 768 to 1024 x 768 while it runs: the window follows (the script checks its
    // size) and draws the new shape.
    Picture shrunk = shoot("2048x768", "shrink");
    ASSERT_EQ(shrunk.width, 1024) << "the wallpaper did not follow the smaller screen";
    expectUpright(shrunk, 0, 1024, true, "after the screen shrank");
}

TEST(Monitors, EachOfTwoMonitorsShowsTheWholeSceneSpanKeepsOneViewAndAPluggedOneIsFollowed)
{
    if (!tools())
        GTEST_SKIP() << "xrandr, xwininfo or ImageMagick's import is missing (scripts/install-deps installs them)";
    Picture two = shoot("2048x768", "2");
    ASSERT_EQ(two.width, 2048) << "no picture (no pack0.pak, or the run failed)";
    expectUpright(two, 0, 1024, true, "left monitor");
    expectUpright(two, 1024, 1024, true, "right monitor");
    // The same moment of the same scene, drawn once into each monitor.
    const double same = halvesDiffer(two);
    std::printf("two monitors: the halves differ by %.2f per channel\n", same);
    EXPECT_LT(same, 2.0);

    Picture spanned = shoot("2048x768", "2", "--span");
    ASSERT_EQ(spanned.width, 2048);
    expectUpright(spanned, 0, 2048, true, "spanned");
    const double differ = halvesDiffer(spanned);
    std::printf("spanned: the halves differ by %.2f per channel\n", differ);
    EXPECT_GT(differ, 8.0) << "--span showed the scene twice";

    // The output's own monitor listed after the two over the same pixels: still one whole
    // scene on each half, not the output's view over both.
    Picture overlapped = shoot("2048x768", "overlap");
    ASSERT_EQ(overlapped.width, 2048);
    expectUpright(overlapped, 0, 1024, true, "left monitor over the output's own");
    expectUpright(overlapped, 1024, 1024, true, "right monitor over the output's own");
    const double overlapSame = halvesDiffer(overlapped);
    std::printf("two monitors over the output's own: the halves differ by %.2f per channel\n", overlapSame);
    EXPECT_LT(overlapSame, 2.0) << "the output's own monitor drew over the two set on it";

    Picture plugged = shoot("2048x768", "late");
    ASSERT_EQ(plugged.width, 2048);
    expectUpright(plugged, 0, 1024, true, "left monitor, plugged in during the run");
    expectUpright(plugged, 1024, 1024, true, "right monitor, plugged in during the run");
    EXPECT_LT(halvesDiffer(plugged), 2.0) << "the second monitor was not followed";
}

// The benchmark run as the wallpaper on monitors of two sizes side by side and on two of one
// size: each view keeps its own picture of the floor and the sky, which must give the pixels
// of those models drawn in full; the second monitor of one size is a copy of the first.
TEST(Monitors, EachMonitorKeepsItsBackgroundWithThePixelsOfTheWholeDraw)
{
    if (std::system("command -v xrandr >/dev/null") != 0)
        GTEST_SKIP() << "xrandr is missing (scripts/install-deps installs it)";
    struct Layout {
        const char* screen;
        const char* monitors; // xrandr --setmonitor geometries, the first replacing the output's own
        bool copied;          // a view of the size of one before it
    };
    for (const Layout& layout : {Layout{"1500x600", "500/270x600/203+0+0 1000/500x600/400+500+0", false},
                                 Layout{"1600x500", "800/270x500/203+0+0 800/270x500/203+800+0", true}}) {
        ProgramFolder program;
        ASSERT_TRUE(program.copyFromBin("pack0.pak"));
        ASSERT_TRUE(program.copyFromBin("palomire-bench"));
        program.write("palomire.dat", ProgramFolder::wallpaperRecord());
        program.write("Palomire.ini", "g_mute 1\r\n");
        program.write("bench.sh", R"(set -u
cd "$1"; shift
first=screen
for m in "$@"; do xrandr --setmonitor "m$first" "$m" "$first" >/dev/null || exit 3; first=none; done
exec ./palomire /s --bench 20 --seed 1
)");
        const std::string out = (program.workFolder() / "bench.txt").string();
        const std::string command = std::string("PALOMIRE_XVFB_SCREEN=") + layout.screen + "x24 " PALOMIRE_SOURCE_DIR
                                    "/scripts/with-xvfb bash " + (program.folder() / "bench.sh").string() + " " +
                                    program.folder().string() + " " + layout.monitors + " >" + out + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << layout.screen;
        std::ifstream in(out);
        const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string pixels = std::to_string(std::atoi(layout.screen) * std::atoi(std::strchr(layout.screen, 'x') + 1));
        EXPECT_NE(report.find("models of the kept picture, drawn in full, differ in 0 of " + pixels + " pixels"),
                  std::string::npos)
            << layout.screen << ":\n" << report;
        EXPECT_EQ(report.find("1 views copied from an earlier one of their size") != std::string::npos, layout.copied)
            << layout.screen << ":\n" << report;
    }
}
