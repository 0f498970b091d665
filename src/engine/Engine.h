#pragma once
// The one object that owns every service of the engine, by value, and fixes the order in which
// they are initialised, advanced each frame and released. It has no behaviour of its own beyond
// that order; start-up drives it and the scene reaches the managers through the accessors.

#include <cstdint>

#include "capture/CaptureManager.h"
#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "input/InputDevices.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "models/ModelManager.h"
#include "models/OctreeBuilder.h"
#include "overlay/ScreenPictureManager.h"
#include "render/Renderer.h"
#include "camera/CameraManager.h"
#include "flares/LensFlareManager.h"
#include "audio/MusicPlayer.h"
#include "shaders/ShaderManager.h"

// What start-up hands to Engine::init; the texts are copied, so they need not outlive the call.
struct EngineParams {
    const char* applicationName; // none: "Vantrel Engine", version 41
    int32_t version;             // hundredths: 100 is shown as 1.00
    const char* logFolder;       // none: the program folder
    const char* configFolder;    // none: the program folder
    const char* packFolder;      // none: the program folder
    uint8_t showCursor;          // the cursor stays visible over the engine window
    uint8_t showInTaskbar;       // false: a tool window without a taskbar entry
    uint64_t parentWindow;       // a window id: the engine window becomes its child; 0 is none
    uint8_t framedWindow;        // a window the user moves, resizes and closes; never full screen
    uint64_t foreignWindow;      // another program's window (a screensaver's) to draw into; 0: our own
    const char* logName;         // the log file's name, without ".html"; none: the application name
};

// How long each step of one engine frame took, in counter ticks (platform::counterNow). Only a
// bench run hands one to the engine; a normal run leaves the pointer null and pays one test per step.
struct EngineFrameTimes {
    // Input covers the window's frame and the input devices'; ConfigAndTimer the two last calls.
    enum Step : int32_t {
        Input, Cameras, Shaders, Models, Flares, ScreenPictures, RendererPrepare, RendererDraw, Capture, Music,
        Swap, ConfigAndTimer, StepCount
    };
    uint64_t ticks[StepCount];
    // When set, each step's heap allocations as well: the difference of this counter across it.
    uint64_t (*allocationCounter)();
    uint64_t allocations[StepCount];
};

class Engine {
public:
    static constexpr int32_t textSize = 256;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Called by start-up: copies the parameters and initialises the members in order, loading
    // the configuration file right after the Config. A member's fatal error leaves at once as
    // SFatalErrorExceptionStruct; start-up then calls release.
    void init(const EngineParams& params);
    // Called by start-up's frame loop when no window message is pending.
    void frame();
    // Called by start-up's frame loop in place of frame while nothing of the window can be
    // seen: as under s_stop_engine, only the window's frame and the timer run (and the music
    // player's, so the music loops), so nothing is drawn or swapped and the time goes on.
    void frameUnseen();
    // Saves the configuration and releases the members in order; safe on a half-initialised
    // engine and twice.
    void release();

    bool isExitRequested();      // the exit command has been issued
    void requestExit();          // issues exit (the scene's exit rules)
    bool isStopped();            // s_stop_engine
    // "Name 1.00": application name, version / 100 and version % 100 with two digits, in a
    // buffer valid until the next call.
    const char* nameAndVersion();
    // Bench mode: every later frame writes its step times into times; null (the default) stops it.
    void setFrameTimes(EngineFrameTimes* times) { frameTimes = times; }

    const EngineParams& params() const { return parameters; }
    MessageManager& getMessageManager() { return messageManager; }
    MemoryManager& getMemoryManager() { return memoryManager; }
    FileManager& getFileManager() { return fileManager; }
    Timer& getTimer() { return timer; }
    Config& getConfig() { return config; }
    GLWindow& getGLWindow() { return glWindow; }
    GLSubsystem& getGLSubsystem() { return glSubsystem; }
    InputDevices& getInputDevices() { return inputDevices; }
    ShaderManager& getShaderManager() { return shaderManager; }
    CameraManager& getCameraManager() { return cameraManager; }
    ModelManager& getModelManager() { return modelManager; }
    LensFlareManager& getLensFlareManager() { return lensFlareManager; }
    ScreenPictureManager& getScreenPictureManager() { return screenPictureManager; }
    CaptureManager& getCaptureManager() { return captureManager; }
    MusicPlayer& getMusicPlayer() { return musicPlayer; }
    Renderer& getRenderer() { return renderer; }

private:
    void copyParams(const EngineParams& params);

    EngineParams parameters;
    char applicationName[textSize];
    char logFolder[textSize];
    char logName[textSize];
    char configFolder[textSize];
    char packFolder[textSize];
    char nameAndVersionText[textSize];
    EngineFrameTimes* frameTimes = nullptr;

    // Members in the order of initialisation.
    MessageManager messageManager;
    MemoryManager memoryManager;
    FileManager fileManager;
    Timer timer;
    Config config;
    GLWindow glWindow;
    GLSubsystem glSubsystem; // initialised and released by the GLWindow
    InputDevices inputDevices;
    ShaderManager shaderManager;
    OctreeBuilder octreeBuilder;
    CameraManager cameraManager;
    ModelManager modelManager;
    LensFlareManager lensFlareManager;
    ScreenPictureManager screenPictureManager;
    Renderer renderer;
    CaptureManager captureManager;
    MusicPlayer musicPlayer;
};
