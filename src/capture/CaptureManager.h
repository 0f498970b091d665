#pragma once
// The engine member that turns the sc_ commands into screenshots (IGF, TGA or JPEG pictures)
// and AVI movies, one movie frame per engine frame, declared at 33 frames a second. Both go to
// numbered files in "ScreenCaptures\\" of the program folder (of the Pictures folder for an
// installed program, whose own folder cannot be written). Its frame step runs after the
// scene is drawn and before the buffers are swapped, and reads the back buffer.
//
// Commands: sc_take_screenshot (in the format of sc_take_screenshot_format: 0 IGF, 1 TGA,
// 2 JPEG), sc_take_screenshot_igf / _tga / _jpg, sc_start_movie_record, sc_stop_movie_record.

#include <cstdint>

#include "platform/movie/Movie.h"

class MessageManager;
class MemoryManager;
class FileManager;
class Config;
class GLWindow;
class ShaderManager;

class CaptureManager {
public:
    static constexpr int32_t nameSize = 256;
    static constexpr int32_t lastNumber = 999; // picture000 .. picture999, movie000 .. movie999
    static constexpr int32_t framesPerSecond = 33;
    enum ScreenshotFormat : int32_t { FormatIgf = 0, FormatTga = 1, FormatJpg = 2 };

    CaptureManager();
    ~CaptureManager();
    CaptureManager(const CaptureManager&) = delete;
    CaptureManager& operator=(const CaptureManager&) = delete;

    // Called by the engine after the renderer: keeps the references, nothing pending, not
    // recording; learns whether the movie libraries are recent enough.
    void init(MessageManager& messages, MemoryManager& memory, FileManager& files, Config& config, GLWindow& window,
              ShaderManager& shaders);
    // Called by the engine after the scene is drawn, before the swap: carries out the commands,
    // saves the pending screenshot, writes this frame to the movie. Failures are reported and
    // stop the recording; nothing here is fatal.
    void frame();
    // Called by the engine's release: stops a recording (the file is finished). Safe before
    // init and twice.
    void release();

    // For tests and tools.
    bool isRecording() const { return recording != 0; }
    int32_t nextFrameNumber() const { return frameNumber; }
    const char* lastScreenshotName() const { return screenshotName; }
    const char* currentMovieName() const { return movieName; }

private:
    // The last frame read back: width x height pixels of blue, green, red and an unused byte,
    // bottom row first, in a reusable memory block.
    struct FramePicture {
        int32_t width;
        int32_t height;
        uint8_t* rows;
    };

    void takeCommands();
    // The first of "<folder><base>000<ext>" .. "<base>999<ext>" that is no file yet (the last
    // one when all are taken), written into name.
    void chooseName(char (&name)[nameSize], const char* base, const char* extension);
    void startRecording();
    void stopRecording();
    // Reads the back buffer into the frame picture and saves the pending screenshot from it.
    // False, reported and with the recording stopped, when the frame cannot be read.
    bool captureFrame();
    void saveScreenshot();
    void writeFrame();
    void releaseFramePicture();
    // The encoder from PALOMIRE_AVI_CODEC, else from the compression dialog; false: none.
    bool chooseCompression();
    bool makeFolder();

    MessageManager* messages;
    MemoryManager* memory;
    FileManager* files;
    Config* config;
    GLWindow* window;
    ShaderManager* shaders;

    uint8_t videoOk; // 0 until the first recording asks the video libraries, then 1 usable, 2 not
    uint8_t screenshotPending;
    int32_t screenshotFormat;
    char folder[nameSize - 32]; // "ScreenCaptures\\" or its full path under the Pictures folder
    char screenshotName[nameSize];
    uint8_t recording;
    int32_t frameNumber;
    char movieName[nameSize];
    int32_t movieWidth; // the size the movie's stream was made with
    int32_t movieHeight;
    platform::Movie* movie;
    platform::MovieOptions options;
    FramePicture picture;
};
