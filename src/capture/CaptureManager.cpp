#include "capture/CaptureManager.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/Config.h"
#include "config/SettingNames.h"
#include "window/GLWindow.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/DiskPath.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "platform/movie/MovieDialog.h"
#include "platform/system/OpenFiles.h"
#include "platform/system/UserFolders.h"
#include "platform/Platform.h"
#include "shaders/ShaderManager.h"

namespace {

constexpr const char* extensions[] = {"igf", "tga", "jpg"};

// The screenshot commands in the order they are looked at; the last issued one wins. -1: the
// format of sc_take_screenshot_format.
struct ScreenshotCommand {
    const char* name;
    int32_t format;
};
constexpr ScreenshotCommand screenshotCommands[] = {{setting::sc_take_screenshot, -1},
                                                    {setting::sc_take_screenshot_igf, CaptureManager::FormatIgf},
                                                    {setting::sc_take_screenshot_tga, CaptureManager::FormatTga},
                                                    {setting::sc_take_screenshot_jpg, CaptureManager::FormatJpg}};

// The engine window's messages keep being handled while the modal compression dialog is open,
// as a modal loop of the window system would: the minimise request reaches the window then.
void handleWindowMessages(void*)
{
    platform::WindowMessage message;
    for (int32_t i = 0; i < 64 && platform::peekMessage(message); ++i) {
        platform::translateMessage(message);
        platform::dispatchMessage(message);
    }
}

} // namespace

CaptureManager::CaptureManager()
    : messages(nullptr), memory(nullptr), files(nullptr), config(nullptr), window(nullptr), shaders(nullptr),
      videoOk(0), screenshotPending(0), screenshotFormat(FormatTga), folder{}, screenshotName{}, recording(0), frameNumber(0),
      movieName{}, movieWidth(0), movieHeight(0), movie(nullptr), options{}, picture{}
{
}

CaptureManager::~CaptureManager()
{
    release();
}

void CaptureManager::init(MessageManager& messageManager, MemoryManager& memoryManager, FileManager& fileManager,
                          Config& configuration, GLWindow& glWindow, ShaderManager& shaderManager)
{
    messages = &messageManager;
    memory = &memoryManager;
    files = &fileManager;
    config = &configuration;
    window = &glWindow;
    shaders = &shaderManager;
    screenshotPending = 0;
    recording = 0;
    frameNumber = 0;
    movie = nullptr;
    // An installed program's captures go to the user's Pictures; a full path there, the engine
    // name "ScreenCaptures\\" (the program folder) otherwise, or when the full path is too long.
    const int n = platform::installedLayout()
                      ? std::snprintf(folder, sizeof(folder), "%s\\ScreenCaptures\\", platform::capturesParentFolder())
                      : -1;
    if (n <= 0 || n >= int(sizeof(folder)))
        std::snprintf(folder, sizeof(folder), "ScreenCaptures\\");
    picture = FramePicture{};
    options = platform::MovieOptions{};
    // The video libraries are opened by the first recording, not here: most runs record nothing.
    videoOk = 0;
}

void CaptureManager::release()
{
    if (!messages)
        return;
    stopRecording();
    releaseFramePicture();
}

void CaptureManager::frame()
{
    if (!messages)
        return;
    EngineVariables& v = config->values();
    if (v.sc_take_screenshot_format < FormatIgf)
        v.sc_take_screenshot_format = FormatIgf;
    if (v.sc_take_screenshot_format > FormatJpg)
        v.sc_take_screenshot_format = FormatJpg;

    takeCommands();
    if (screenshotPending)
        chooseName(screenshotName, "picture", extensions[screenshotFormat]);

    if (config->isCommandIssued(setting::sc_start_movie_record)) {
        config->setCommandIssued(setting::sc_start_movie_record, false);
        startRecording();
    }
    if (config->isCommandIssued(setting::sc_stop_movie_record)) {
        config->setCommandIssued(setting::sc_stop_movie_record, false);
        stopRecording();
    }

    if (screenshotPending || recording)
        captureFrame();
    if (recording)
        writeFrame();
    releaseFramePicture();
}

void CaptureManager::takeCommands()
{
    for (const ScreenshotCommand& command : screenshotCommands) {
        if (!config->isCommandIssued(command.name))
            continue;
        config->setCommandIssued(command.name, false);
        screenshotPending = 1;
        screenshotFormat = command.format < 0 ? config->values().sc_take_screenshot_format : command.format;
    }
}

void CaptureManager::chooseName(char (&name)[nameSize], const char* base, const char* extension)
{
    // Movies carry the dot in their extension (".avi"); pictures get one here.
    const char* dot = extension[0] == '.' ? "" : ".";
    // A name held by anything, a link to nowhere included, is taken: a new file is never made
    // through a link. The movie's file is then made only under a name still free (a movie over
    // the last number fails rather than overwrite it).
    for (int32_t n = 0; n <= lastNumber; ++n) {
        std::snprintf(name, sizeof(name), "%s%s%.3d%s%s", folder, base, n, dot, extension);
        char disk[4096];
        if (!files->exists(name) && !(resolveDiskPath(name, disk, sizeof(disk)) && platform::nameTaken(disk)))
            return;
    }
}

bool CaptureManager::makeFolder()
{
    char disk[4096];
    if (!resolveDiskPath(folder, disk, sizeof(disk)))
        return false;
    char problem[4200];
    if (platform::makeUserFolder(disk, 0777, problem, sizeof(problem)))
        return true;
    messages->warning("Screen captures cannot be kept: %s", problem);
    return false;
}

bool CaptureManager::captureFrame()
{
    const VideoMode mode = window->currentMode();
    releaseFramePicture();
    // Without a current context nothing can be read (glGetString answers only with one).
    if (mode.width <= 0 || mode.height <= 0 || !glGetString(GL_VERSION)) {
        messages->error("Failed to print image from screen");
        stopRecording();
        return false;
    }
    picture.width = mode.width;
    picture.height = mode.height;
    picture.rows = static_cast<uint8_t*>(memory->allocate(mode.width * mode.height * 4, true));

    // The frame as drawn, before the swap: rows bottom first, 4 bytes a pixel, blue first.
    GLint readBuffer = GL_BACK, packAlignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, mode.width, mode.height, GL_BGRA, GL_UNSIGNED_BYTE, picture.rows);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glReadBuffer(static_cast<GLenum>(readBuffer));

    if (screenshotPending)
        saveScreenshot();

    // A movie's frames all have the size its stream was made with; a change of video mode
    // while recording ends the movie rather than writing frames that do not fit it.
    if (recording && movie && (picture.width != movieWidth || picture.height != movieHeight)) {
        messages->error("Failed to print image from screen");
        releaseFramePicture();
        stopRecording();
        return false;
    }
    if (!recording)
        releaseFramePicture();
    return true;
}

void CaptureManager::saveScreenshot()
{
    screenshotPending = 0;
    Image image;
    image.create(*messages, *memory, picture.width, picture.height, 32);
    std::memcpy(image.pixels(), picture.rows, size_t(picture.width) * picture.height * 4);
    image.convert(24);   // the unused fourth byte goes
    image.swapRedBlue(); // blue, green, red becomes red, green, blue
    makeFolder();        // the JPEG writer opens its file itself and needs the folder
    shaders->saveImage(screenshotName, image);
    image.release();
}

void CaptureManager::writeFrame()
{
    if (picture.rows && platform::writeMovieFrame(movie, picture.rows, frameNumber)) {
        ++frameNumber;
        return;
    }
    messages->error("Failed to write to avi stream");
    stopRecording();
}

void CaptureManager::releaseFramePicture()
{
    if (picture.rows && memory)
        memory->free(picture.rows);
    picture = FramePicture{};
}

void CaptureManager::startRecording()
{
    if (!videoOk) {
        if (const char* problem = platform::movieModuleProblem())
            messages->error("AVI recording is not available: %s", problem);
        videoOk = platform::movieLibrariesRecentEnough() ? 1 : 2;
    }
    if (videoOk != 1) {
        messages->error("Video For Windiws version is too old");
        return;
    }
    if (recording) {
        messages->error("AVI recording was already started");
        return;
    }
    window->minimize();
    chooseName(movieName, "movie", ".avi");
    messages->info("AVI recording is starting...");
    recording = 1;
    frameNumber = 0;

    // One frame first, to learn the size of the movie's pictures.
    if (captureFrame()) {
        movieWidth = picture.width;
        movieHeight = picture.height;
        char disk[4096];
        options = platform::MovieOptions{};
        if (chooseCompression() && makeFolder() && resolveDiskPath(movieName, disk, sizeof(disk)))
            movie = platform::createMovie(disk, movieWidth, movieHeight, framesPerSecond, options);
        releaseFramePicture();
        if (!movie) {
            messages->error("Failed to create avi stream");
            stopRecording();
        }
    }
    window->restore();
}

bool CaptureManager::chooseCompression()
{
    platform::MovieEncoder encoders[64];
    int32_t count = platform::listMovieEncoders(movieWidth, movieHeight, encoders, 64);
    const char* scripted = std::getenv("PALOMIRE_AVI_CODEC");
    if (scripted && scripted[0]) {
        for (int32_t i = 0; i < count; ++i) {
            if (strcasecmp(encoders[i].name, scripted) == 0) {
                std::memcpy(options.encoder, encoders[i].name, sizeof(options.encoder));
                options.quality = platform::defaultMovieQuality;
                return true;
            }
        }
        messages->warning("PALOMIRE_AVI_CODEC names no encoder this machine can put into AVI: %s", scripted);
        return false;
    }
    return platform::chooseMovieOptions(encoders, count, options, handleWindowMessages, nullptr);
}

void CaptureManager::stopRecording()
{
    if (!recording)
        return;
    recording = 0;
    platform::closeMovie(movie);
    movie = nullptr;
    movieWidth = movieHeight = 0;
    messages->info("AVI record finished");
}
