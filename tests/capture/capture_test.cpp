// The capture manager on a real window and context (Xvfb with Mesa): screenshots and movies of
// frames drawn with known colours, read back through the picture readers and the system's
// ffprobe and ffmpeg; the compression dialog is the real one, driven through its widgets.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MovieProbe.h"
#include "capture/CaptureManager.h"
#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "input/InputDevices.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "platform/system/System.h"
#include "platform/Platform.h"
#include "shaders/ShaderManager.h"

namespace fs = std::filesystem;

namespace {

// The dialog runs on Qt's offscreen platform: nothing here depends on a window manager.
QApplication& application()
{
    // QApplication keeps references to argc and argv, so both must live as long as the application
    // object; hence the statics.
    static int argc = 1;
    static char name[] = "capture_display_test";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process. It is made on the first call, shared by the
    // tests and never deleted.
    static QApplication* app = [] {
        // Must be set before the constructor runs, since that is where Qt chooses its platform
        // plugin.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The channel order matches the bytes of a decoded rgb24 picture.
struct Rgb {
    uint8_t r, g, b;
};

// Builds the engine's services by hand around a real window. A test issues commands, runs frames
// with step, then compares the log, the files in the captures folder and their pixels with what
// draw must have produced. Frame number k is the link: draw(k) and expectedTopFirst(k) derive the
// same picture from it.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        captures = fs::path(platform::programFolder()) / "ScreenCaptures";
        // File names take the first free number, so leftovers from an earlier run would shift the
        // names the tests expect.
        fs::remove_all(captures);
        // With the variable unset, starting a movie opens the compression dialog; the tests that
        // set it record without one.
        unsetenv("PALOMIRE_AVI_CODEC");
        messages.init(nullptr, "CaptureTest");
        memory.init(messages);
        files.init(messages, memory, nullptr);
        timer.init();
        config.init(messages, memory, files, nullptr, "CaptureTest");
        // Written after config.init and before window.init, so that the window opens with this
        // size and not in full screen.
        std::strcpy(config.values().v_resolutin, "400x300");
        config.values().v_fullscreen = 0;
        window.init(messages, memory, timer, config, input, gl, 0, "Capture 1.00", true, false);
        shaders.init(messages, memory, files, timer, config, gl);
        capture.init(messages, memory, files, config, window, shaders);
        // The mode the window really has is used for drawing and for the expected pictures, rather
        // than assuming 400x300.
        width = window.currentMode().width;
        height = window.currentMode().height;
    }
    void TearDown() override
    {
        // Released in the reverse order of init, so that no service goes while one that was given
        // it is still in use. The log goes last.
        capture.release();
        shaders.release();
        window.release();
        config.release();
        files.release();
        memory.release();
        messages.release();
        fs::remove_all(captures);
        unsetenv("PALOMIRE_AVI_CODEC");
    }

    // Frame k: a background that changes with k, a block in the bottom-left corner and one in
    // the top-right, so that a flipped, mirrored or channel-swapped picture cannot match.
    Rgb background(int k) const { return {uint8_t(10 + k * 2), 60, uint8_t(200 - k)}; }
    static constexpr Rgb bottomLeft{250, 20, 30};
    static constexpr Rgb topRight{40, 230, 90};
    // Coordinates count from the bottom-left as in glScissor, and the integer divisions must stay
    // the same as in draw. At 400x300 this block covers x 0 to 199 and y 0 to 99, the other one x
    // from 300 and y from 225, so they never overlap.
    bool inBottomLeft(int x, int y) const { return x < width / 2 && y < height / 3; }
    bool inTopRight(int x, int y) const { return x >= width * 3 / 4 && y >= height * 3 / 4; }

    static void clearTo(Rgb c)
    {
        // Dividing by 255 lets an 8-bit colour buffer give back the same byte, which the exact
        // comparisons need. The clear is confined to the scissor box while the scissor test is on.
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void draw(int k)
    {
        glViewport(0, 0, width, height);
        // With the scissor test left on, the background would fill just the last box set.
        glDisable(GL_SCISSOR_TEST);
        clearTo(background(k));
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width / 2, height / 3);
        clearTo(bottomLeft);
        // The size is what remains up to the edge, not a quarter: for a width of 401 the block
        // starts at 300 and must be 101 wide, where 401 / 4 would leave one column uncovered.
        glScissor(width * 3 / 4, height * 3 / 4, width - width * 3 / 4, height - height * 3 / 4);
        clearTo(topRight);
        glDisable(GL_SCISSOR_TEST);
    }
    // One engine frame as the engine runs it: drawn, the capture step, the swap.
    void step(int k)
    {
        draw(k);
        // Must come before the swap, after which the contents of the back buffer are undefined.
        capture.frame();
        window.swapBuffers();
    }
    // Marks the command as issued; the capture manager acts on it in the next step.
    void issue(const char* command) { config.setCommandIssued(command, true); }

    // Frame k as a decoder gives it: R, G, B, top row first.
    std::vector<uint8_t> expectedTopFirst(int k) const
    {
        std::vector<uint8_t> out;
        // OpenGL's row 0 is the bottom one, so the rows are produced from the highest y down.
        for (int y = height - 1; y >= 0; --y)
            for (int x = 0; x < width; ++x) {
                Rgb c = inBottomLeft(x, y) ? bottomLeft : inTopRight(x, y) ? topRight : background(k);
                out.insert(out.end(), {c.r, c.g, c.b});
            }
        return out;
    }
    // A screenshot read back with the engine's reader, turned top row first like a decoder's.
    std::vector<uint8_t> screenshotTopFirst(const char* name)
    {
        Image image;
        // The extension picks the reader, and a name without .tga goes to the IGF reader. JPEG
        // files are read directly in their test.
        bool ok = std::strstr(name, ".tga") ? readTga(messages, memory, files, name, image)
                                            : readIgf(messages, memory, files, name, image);
        EXPECT_TRUE(ok) << name;
        // An empty result can't equal an expected picture, so a comparison with one fails too.
        if (!ok || image.bitsPerPixel() != 24)
            return {};
        // The readers deliver the bottom row first.
        image.flipVertical();
        return std::vector<uint8_t>(image.pixels(), image.pixels() + image.byteCount());
    }

    std::vector<std::string> captureFiles() const
    {
        std::vector<std::string> names;
        if (fs::exists(captures))
            for (auto& entry : fs::directory_iterator(captures))
                names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare whole lists. Scratch
        // files from decodeFrame land in the same folder, so the list has to be taken before
        // decoding.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string disk(const std::string& file) const { return (captures / file).string(); }

    // Log lines from index first on, without their line breaks.
    std::vector<std::string> linesFrom(int32_t first) const
    {
        // Callers note historyCount before a step and pass it as first, which leaves just the
        // lines that step added.
        std::vector<std::string> lines;
        for (int32_t i = first; i < messages.historyCount(); ++i) {
            std::string s = messages.historyText(i);
            while (!s.empty() && (s.back() == '\n'))
                s.pop_back();
            while (!s.empty() && s.front() == '\n')
                s.erase(s.begin());
            lines.push_back(s);
        }
        return lines;
    }

    // Drives the compression dialog while it is open: act gets the encoder list and the buttons.
    void whenDialogShows(std::function<void(QComboBox*, QSlider*, QDialogButtonBox*)> act)
    {
        // The modal dialog blocks inside step, so the test has to act from the dialog's own event
        // loop. This must therefore be called before the step that opens it; the timer then looks
        // for a modal widget every 20 ms.
        auto* timer = new QTimer(&application());
        // Timer and act are captured by value because this function has returned by the time they
        // are used. What act itself refers to must outlive the step.
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            // Stopped before act, so that a further timeout cannot run it a second time.
            timer->stop();
            act(dialog->findChild<QComboBox*>("encoder"), dialog->findChild<QSlider*>("quality"),
                dialog->findChild<QDialogButtonBox*>("buttons"));
            // The timer is still delivering its signal here, so deletion has to wait for the event
            // loop.
            timer->deleteLater();
        });
        timer->start(20);
    }

    // The services are declared in the order of their init, so destruction runs the other way
    // round.
    fs::path captures;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;
    InputDevices input;
    GLSubsystem gl;
    GLWindow window;
    ShaderManager shaders;
    CaptureManager capture;
    int width = 0, height = 0;
};

TEST_F(CaptureTest, TheScreenshotNameIsTheFirstNumberNotYetTaken)
{
    // SetUp removed the folder, so the test makes it to place the taken names.
    fs::create_directories(captures);
    for (const char* taken : {"picture000.tga", "picture001.tga"})
        std::ofstream(captures / taken) << "taken";
    issue("sc_take_screenshot");
    step(0);
    EXPECT_STREQ(capture.lastScreenshotName(), "ScreenCaptures\\picture002.tga");
    EXPECT_EQ(captureFiles(), (std::vector<std::string>{"picture000.tga", "picture001.tga", "picture002.tga"}));
    // Still the 5 bytes of "taken": an existing file is not overwritten.
    EXPECT_EQ(fs::file_size(captures / "picture000.tga"), 5u);
    // The picture is the frame as drawn: rows, columns and colours in place.
    EXPECT_EQ(screenshotTopFirst("ScreenCaptures\\picture002.tga"), expectedTopFirst(0));
    // The command is used up by one frame, or the next one would save another picture.
    EXPECT_FALSE(config.isCommandIssued("sc_take_screenshot"));
}

TEST_F(CaptureTest, TheFormatVariableIsForcedIntoItsRange)
{
    struct Case {
        int32_t given, stored;
    };
    // The range is 0 to 2: 7 becomes 2, -3 becomes 0, and the ends stay as they are. The
    // correction happens in a frame without any screenshot command.
    for (Case c : {Case{7, 2}, {-3, 0}, {0, 0}, {2, 2}}) {
        config.values().sc_take_screenshot_format = c.given;
        step(0);
        EXPECT_EQ(config.values().sc_take_screenshot_format, c.stored) << c.given;
    }
    EXPECT_TRUE(captureFiles().empty());
}

TEST_F(CaptureTest, TwoScreenshotCommandsInOneFrameSaveOneFileOfTheLast)
{
    issue("sc_take_screenshot_tga");
    issue("sc_take_screenshot_jpg");
    step(1);
    EXPECT_EQ(captureFiles(), std::vector<std::string>{"picture000.jpg"});
    Image image;
    ASSERT_TRUE(readJpeg(messages, memory, files, "ScreenCaptures\\picture000.jpg", image));
    // JPEG is lossy, so the size is compared and not the pixels.
    EXPECT_EQ(image.width(), width);
    EXPECT_EQ(image.height(), height);

    // sc_take_screenshot follows the variable; the IGF one reads back exactly.
    config.values().sc_take_screenshot_format = 0;
    issue("sc_take_screenshot");
    step(2);
    // Number 000 again although picture000.jpg exists: numbers are counted separately for each
    // extension.
    EXPECT_STREQ(capture.lastScreenshotName(), "ScreenCaptures\\picture000.igf");
    EXPECT_EQ(screenshotTopFirst("ScreenCaptures\\picture000.igf"), expectedTopFirst(2));
}

TEST_F(CaptureTest, AScreenshotWhileRecordingIsAlsoThatFrameOfTheMovie)
{
    // This encoder is lossless, which allows the byte-for-byte comparison with the screenshot
    // below.
    setenv("PALOMIRE_AVI_CODEC", "ffv1", 1);
    issue("sc_start_movie_record");
    // The frame that carries the start command is already recorded, as number 0.
    step(0);
    ASSERT_TRUE(capture.isRecording());
    for (int k = 1; k < 5; ++k) {
        if (k == 3)
            issue("sc_take_screenshot_tga");
        step(k);
    }
    // Steps 0 to 4 are recorded, so 5 comes next. The step carrying the stop command adds no
    // frame, and the movie ends with 5.
    EXPECT_EQ(capture.nextFrameNumber(), 5);
    issue("sc_stop_movie_record");
    step(5);
    EXPECT_FALSE(capture.isRecording());
    EXPECT_EQ(captureFiles(), (std::vector<std::string>{"movie000.avi", "picture000.tga"}));

    std::vector<uint8_t> shot = screenshotTopFirst("ScreenCaptures\\picture000.tga");
    EXPECT_EQ(shot, expectedTopFirst(3));
    // Movie frame 3 is step 3, the one that also took the screenshot.
    EXPECT_EQ(movieprobe::decodeFrame(disk("movie000.avi"), 3, disk("frame.rgb")), shot);
    EXPECT_EQ(movieprobe::probe(disk("movie000.avi"))["nb_read_frames"], "5");
}

// A movie's file is made only under a name nothing has: a dangling link at movie000.avi is passed
// over (its target is not made), and with every number taken up to a link at movie999.avi the
// recording fails rather than write through the link.
TEST_F(CaptureTest, AMovieIsNeverWrittenThroughALink)
{
    setenv("PALOMIRE_AVI_CODEC", "ffv1", 1);
    fs::create_directories(captures);
    const fs::path outside = captures.parent_path() / "capture-link-target";
    fs::remove(outside);
    fs::create_symlink(outside, captures / "movie000.avi");
    issue("sc_start_movie_record");
    step(0);
    ASSERT_TRUE(capture.isRecording());
    step(1);
    issue("sc_stop_movie_record");
    step(2);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(captures / "movie000.avi"));
    EXPECT_EQ(movieprobe::probe(disk("movie001.avi"))["nb_read_frames"], "2");

    std::ofstream(outside) << "precious";
    for (int n = 0; n < 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "movie%03d.avi", n);
        fs::remove(captures / name);
        std::ofstream(captures / name) << "taken";
    }
    fs::create_symlink(outside, captures / "movie999.avi");
    const int32_t first = messages.historyCount();
    issue("sc_start_movie_record");
    step(3);
    EXPECT_FALSE(capture.isRecording());
    const std::vector<std::string> lines = linesFrom(first);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Failed to create avi stream!"), lines.end());
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    fs::remove(outside);
}

TEST_F(CaptureTest, CancellingTheDialogLogsStartErrorAndEnd)
{
    std::vector<std::string> offered;
    bool minimisePending = false;
    whenDialogShows([&](QComboBox* encoders, QSlider*, QDialogButtonBox* buttons) {
        for (int i = 0; encoders && i < encoders->count(); ++i)
            offered.push_back(encoders->itemText(i).toStdString());
        // The window's minimise request was handed on while the dialog shows, not after it.
        platform::WindowMessage m;
        // Empties the message queue, so a minimise request still waiting at this point would be
        // found.
        while (platform::peekMessage(m))
            if (m.message == platform::MessageSysCommand && m.wParam == platform::CommandMinimize)
                minimisePending = true;
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    // Index of the first line the step will add, which makes first + 1 the error line.
    int32_t first = messages.historyCount();
    issue("sc_start_movie_record");
    step(0);
    EXPECT_EQ(linesFrom(first), (std::vector<std::string>{"AVI recording is starting...",
                                                          "Error: Failed to create avi stream!",
                                                          "AVI record finished"}));
    EXPECT_EQ(messages.historyKind(first + 1), Error);
    EXPECT_FALSE(capture.isRecording());
    EXPECT_TRUE(captureFiles().empty());
    EXPECT_FALSE(minimisePending);
    // The uncompressed format heads the list; the others may stand anywhere in it.
    ASSERT_FALSE(offered.empty());
    EXPECT_NE(offered[0].find("(rawvideo)"), std::string::npos);
    for (const char* name : {"(mjpeg)", "(ffv1)", "(mpeg4)"})
        EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                                [&](const std::string& s) { return s.find(name) != std::string::npos; }))
            << name;
}

TEST_F(CaptureTest, TheDialogsChoiceAndQualityMakeTheMovie)
{
    // Both start as the opposite of what is expected, so the test fails if the dialog handler
    // never ran.
    bool qualityEnabledForFfv1 = true, qualityEnabledForMjpeg = false;
    whenDialogShows([&](QComboBox* encoders, QSlider* quality, QDialogButtonBox* buttons) {
        ASSERT_TRUE(encoders && quality && buttons);
        // Changing the selection must enable or disable the slider at once, as its state is read
        // straight afterwards.
        encoders->setCurrentIndex(encoders->findText("ffv1", Qt::MatchContains));
        qualityEnabledForFfv1 = quality->isEnabled();
        encoders->setCurrentIndex(encoders->findText("(mjpeg)", Qt::MatchContains));
        qualityEnabledForMjpeg = quality->isEnabled();
        quality->setValue(100);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    issue("sc_start_movie_record");
    // Returns after the dialog has closed, with frame 0 recorded. The next step adds frame 1 and
    // the last one stops, which gives the 2 frames checked below.
    step(0);
    ASSERT_TRUE(capture.isRecording());
    step(1);
    issue("sc_stop_movie_record");
    step(2);
    EXPECT_FALSE(qualityEnabledForFfv1);
    EXPECT_TRUE(qualityEnabledForMjpeg);
    auto info = movieprobe::probe(disk("movie000.avi"));
    EXPECT_EQ(info["codec_name"], "mjpeg");
    EXPECT_EQ(info["nb_read_frames"], "2");
    // At the best quality the flat colours come back nearly unchanged.
    double difference = movieprobe::meanDifference(movieprobe::decodeFrame(disk("movie000.avi"), 1, disk("f.rgb")),
                                                   expectedTopFirst(1));
    // meanDifference gives -1 for sizes that differ or empty data; without this check a failed
    // decode would pass the upper limit.
    EXPECT_GE(difference, 0);
    EXPECT_LT(difference, 1.5);
}

TEST_F(CaptureTest, StartAndStopFailuresAreReportedOnce)
{
    // Stopping while idle says nothing.
    int32_t first = messages.historyCount();
    issue("sc_stop_movie_record");
    step(0);
    EXPECT_TRUE(linesFrom(first).empty());

    // An encoder this machine cannot put into AVI: the creation failure, recording ended.
    setenv("PALOMIRE_AVI_CODEC", "no-such-encoder", 1);
    first = messages.historyCount();
    issue("sc_start_movie_record");
    step(1);
    std::vector<std::string> lines = linesFrom(first);
    // The additional line, compared with a cancelled dialog, is the one that names the variable.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "AVI recording is starting...");
    EXPECT_NE(lines[1].find("PALOMIRE_AVI_CODEC"), std::string::npos);
    EXPECT_EQ(lines[2], "Error: Failed to create avi stream!");
    EXPECT_EQ(lines[3], "AVI record finished");
    EXPECT_FALSE(capture.isRecording());

    // A second start while recording changes nothing but says so; the movie goes on.
    setenv("PALOMIRE_AVI_CODEC", "rawvideo", 1);
    issue("sc_start_movie_record");
    step(2);
    ASSERT_TRUE(capture.isRecording());
    first = messages.historyCount();
    issue("sc_start_movie_record");
    step(3);
    EXPECT_EQ(linesFrom(first), std::vector<std::string>{"Error: AVI recording was already started!"});
    // Step 2 recorded frame 0 and step 3 frame 1: the refused start cost no frame.
    EXPECT_EQ(capture.nextFrameNumber(), 2);
    // The failed start above left number 000 free.
    EXPECT_STREQ(capture.currentMovieName(), "ScreenCaptures\\movie000.avi");

    // A change of video mode ends the movie instead of writing frames of another size.
    std::strcpy(config.values().v_resolutin, "320x240");
    config.setCommandIssued("change_video_mode", true);
    // Lets the window carry out the mode change, so the next capture step meets a size the movie
    // was not started with.
    window.frame();
    first = messages.historyCount();
    step(4);
    EXPECT_FALSE(capture.isRecording());
    lines = linesFrom(first);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error: Failed to print image from screen!"), lines.end());
    // The frames of steps 2 and 3 stay readable, so the movie was closed properly and the frame of
    // the new size was left out.
    EXPECT_EQ(movieprobe::probe(disk("movie000.avi"))["nb_read_frames"], "2");
}

// Every listed encoder: 100 frames read back as an AVI of 33 frames a second at the window's
// size, its first frame the screenshot of the same frame (exact where the encoder is lossless).
TEST_F(CaptureTest, AHundredFrameRecordingWithEachEncoder)
{
    struct Case {
        const char* encoder;
        double allowed; // mean difference per byte
    };
    // Files pile up across the rounds, and each round adds one movie and one TGA, so one counter
    // gives the number of both names.
    int movie = 0;
    for (Case c : {Case{"rawvideo", 0.0}, {"ffv1", 0.0}, {"mjpeg", 3.0}, {"mpeg4", 3.0}}) {
        SCOPED_TRACE(c.encoder);
        setenv("PALOMIRE_AVI_CODEC", c.encoder, 1);
        issue("sc_start_movie_record");
        // Both commands wait for step 0, which makes the screenshot the movie's first frame.
        issue("sc_take_screenshot_tga");
        // The background's red runs from 10 to 208 and its blue from 200 down to 101, so neither
        // wraps around and successive frames differ.
        for (int k = 0; k < 100; ++k)
            step(k);
        issue("sc_stop_movie_record");
        // Carries the stop command and is not recorded, which keeps the count at 100.
        step(100);
        char name[32], picture[64];
        std::snprintf(name, sizeof(name), "movie%03d.avi", movie);
        std::snprintf(picture, sizeof(picture), "ScreenCaptures\\picture%03d.tga", movie);
        ++movie;

        auto info = movieprobe::probe(disk(name));
        EXPECT_EQ(info["format_name"], "avi");
        EXPECT_EQ(info["codec_name"], c.encoder);
        EXPECT_EQ(info["r_frame_rate"], "33/1");
        EXPECT_EQ(info["nb_read_frames"], "100");
        EXPECT_EQ(info["width"], std::to_string(width));
        EXPECT_EQ(info["height"], std::to_string(height));

        std::vector<uint8_t> shot = screenshotTopFirst(picture);
        // Checked first and fatal, because the screenshot is the reference for the movie frame.
        ASSERT_EQ(shot, expectedTopFirst(0));
        std::vector<uint8_t> first = movieprobe::decodeFrame(disk(name), 0, disk("frame.rgb"));
        // Lossless encoders must match in every byte; the lossy ones may differ by less than 3
        // levels per byte on average.
        if (c.allowed == 0.0) {
            EXPECT_EQ(first, shot);
        } else {
            double difference = movieprobe::meanDifference(first, shot);
            EXPECT_GE(difference, 0);
            EXPECT_LT(difference, c.allowed);
        }
    }
}

} // namespace
