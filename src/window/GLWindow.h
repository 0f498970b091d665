#pragma once
// The engine's one window and its OpenGL context: the size from a fixed table of video modes,
// full screen through a display mode switch, the brightness as the display's gamma ramp, and
// everything put back at release. Its window procedure turns closing into the exit command and
// hands key presses to the input devices.

#include <cstdint>

#include "platform/Platform.h"
#include "window/DrawScale.h"

class MessageManager;
class MemoryManager;
class Timer;
class Config;
class InputDevices;
class GLSubsystem;

struct VideoMode {
    char name[256];
    int32_t width;
    int32_t height;
};

// A part of the window that shows a picture of its own (one monitor's), in pixels from the
// window's bottom-left corner, as glViewport takes it.
struct ViewRect {
    int32_t x, y, width, height;
};

class GLWindow {
public:
    static constexpr int32_t maxViews = 8;
    static constexpr int32_t modeCount = 10;
    static constexpr int32_t childMode = 9; // the parent window's size
    static constexpr const char* className = "Vantrel Engine window class";

    GLWindow();

    // Called by the engine after the configuration is loaded: makes the window (a child of
    // parentWindow when one is given) and its context, initialises the GL subsystem, applies
    // brightness and swap interval. Full screen switches to the configured mode where the
    // display has one, else the window fills the screen at the display's own mode. framed: a
    // window the user moves, resizes and closes, of the configured size at first, never full
    // screen nor above the others (the preview). foreign: another program's window to draw
    // into instead of one of our own (a screensaver's): its size, followed as it changes, no
    // video mode, no gamma, nothing of it changed. Fatal when a step from the class to the
    // context fails ("Failed to create window" when the foreign window cannot be adopted), and
    // for a child of the desktop when the display can hold no wallpaper (platform::wallpaperRefusal).
    void init(MessageManager& messages, MemoryManager& memory, Timer& timer, Config& config, InputDevices& input,
              GLSubsystem& gl, platform::WindowHandle parentWindow, const char* title, bool showCursor,
              bool showInTaskbar, bool framed = false, platform::WindowHandle foreign = 0);
    // Called first in every engine frame: carries out change_video_mode, follows a change of the
    // desktop's size or monitors (the child window takes the new size) and of a framed or
    // foreign window's size, keeps the video mode's name and depth naming what the window runs, reports one GL error.
    void frame();
    // Called by the engine at the end of a drawn frame: shows the back buffer.
    void swapBuffers();
    // Name of the current mode and the size of the window's drawing area: the mode's, the
    // screen's when the window fills it, the user's for a framed window that was resized.
    VideoMode currentMode() const;
    // The views the cameras draw, at least one: for a child of the desktop one per monitor it
    // shows, else (and when spanning) the whole window. An index past the last gives the whole
    // window. Drawn at a scale below 1 (r_render_scale), they lie shrunk in the bottom-left corner.
    int32_t viewCount() const { return views > 0 ? views : 1; }
    ViewRect view(int32_t index) const;
    // Called by start-up: true shows one view over all monitors. Takes effect at once.
    void setSpanMonitors(bool span);
    // Called by start-up for --scale: that scale instead of r_render_scale (below 0: none).
    void setDrawScale(float scale) { drawScale.setOverride(scale); }
    float drawnScale() const { return drawScale.scale(); }
    // Called by the engine after the renderer's draw: a frame drawn at a scale below 1 is
    // stretched over the whole window.
    void stretchDrawing() { drawScale.stretch(); }
    platform::WindowHandle windowHandle() const { return window; }
    // For the capture manager's dialogs: cursor shown, window minimised / cursor as configured,
    // focus back.
    void minimize();
    void restore();
    // Releases the GL subsystem, puts back the gamma ramp (when this run set one) and the display
    // mode, destroys the window.
    // Safe after a failed or missing init, and twice.
    void release();

    // The ramp last given to the display, channel 0 red, 1 green, 2 blue (for tests).
    const uint16_t* brightnessRamp(int32_t channel) const { return brightness[channel]; }

private:
    void selectMode();
    int32_t findMode(const char* name) const;
    void keepModeCorrections();
    bool enterFullscreen();
    void enterScreen();
    bool fillScreen();
    void followWindowSize();
    void adoptForeign(platform::WindowHandle foreign);
    void createOwnWindow(const char* title, int32_t colorBits, int32_t depthBits, int32_t stencilBits, bool showInTaskbar);
    platform::WindowKind windowKind() const;
    void applyDisplaySettings();
    void applyBrightness();
    void changeVideoMode();
    void followDesktop();
    void layOutViews();
    void warnGamma();
    static int64_t windowProcedure(platform::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

    GLSubsystem* gl;
    platform::WindowHandle parent;
    uint8_t showCursorFlag;
    uint8_t showInTaskbarFlag;
    bool deviceContext;
    bool renderingContext;
    platform::WindowHandle window;
    int32_t mode;
    VideoMode modes[modeCount];
    bool framedWindow;
    bool foreignWindow; // drawing into another program's window: no mode, no gamma, its size
    platform::Capabilities display; // what the display offers, asked once at init
    int32_t areaWidth, areaHeight; // the drawing area when it is not the mode's size; 0: it is
    uint16_t savedRamp[3][256];
    uint16_t brightness[3][256];
    bool rampSaved;
    bool rampSet; // this run gave the display a ramp: release puts the saved one back
    bool gammaWarned;
    bool classRegistered;
    bool spanMonitors;
    DrawScale drawScale;
    int32_t views;
    ViewRect viewRects[maxViews];

    MessageManager* messages;
    MemoryManager* memory;
    Timer* timer;
    Config* config;
};
