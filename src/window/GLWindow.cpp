#include "window/GLWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/Config.h"
#include "config/SettingNames.h"
#include "window/GLSubsystem.h"
#include "input/InputDevices.h"
#include "base/log/MessageManager.h"

namespace {

// The window procedure has no object: it finds the services of the one engine window here.
Config* procedureConfig = nullptr;
InputDevices* procedureInput = nullptr;

struct ModeEntry {
    const char* name;
    int32_t width, height;
};
const ModeEntry modeTable[GLWindow::modeCount] = {
    {"320x240", 320, 240},     {"400x300", 400, 300},     {"512x384", 512, 384},   {"640x480", 640, 480},
    {"800x600", 800, 600},     {"1024x768", 1024, 768},   {"1280x1024", 1280, 1024}, {"1600x1200", 1600, 1200},
    {"2048x1536", 2048, 1536}, {"child_mode", 0, 0},
};

constexpr int32_t defaultMode = 4; // "800x600", the default of v_resolutin

} // namespace

GLWindow::GLWindow()
    : gl(nullptr), parent(0), showCursorFlag(1), showInTaskbarFlag(1), deviceContext(false), renderingContext(false),
      window(0), mode(defaultMode), modes{}, framedWindow(false), foreignWindow(false), display{}, areaWidth(0),
      areaHeight(0), savedRamp{}, brightness{}, rampSaved(false), rampSet(false), gammaWarned(false),
      classRegistered(false), spanMonitors(false), views(0), viewRects{}, messages(nullptr), memory(nullptr),
      timer(nullptr), config(nullptr)
{
    for (int32_t i = 0; i < modeCount; ++i) {
        std::strncpy(modes[i].name, modeTable[i].name, sizeof(modes[i].name) - 1);
        modes[i].width = modeTable[i].width;
        modes[i].height = modeTable[i].height;
    }
}

void GLWindow::init(MessageManager& messageManager, MemoryManager& memoryManager, Timer& engineTimer,
                    Config& configuration, InputDevices& input, GLSubsystem& glSubsystem,
                    platform::WindowHandle parentWindow, const char* title, bool showCursor, bool showInTaskbar,
                    bool framed, platform::WindowHandle foreign)
{
    messages = &messageManager;
    memory = &memoryManager;
    timer = &engineTimer;
    config = &configuration;
    gl = &glSubsystem;
    showCursorFlag = showCursor ? 1 : 0;
    showInTaskbarFlag = showInTaskbar ? 1 : 0;
    foreignWindow = foreign != 0;
    parent = foreignWindow ? 0 : parentWindow;
    framedWindow = framed && !parentWindow && !foreignWindow;
    areaWidth = areaHeight = 0;
    procedureConfig = &configuration;
    procedureInput = &input;
    deviceContext = renderingContext = classRegistered = false;
    rampSaved = rampSet = gammaWarned = false;
    window = 0;

    messages->info(" ");
    messages->info("OpenGL window creation:");
    messages->info("...%s", platform::displayServerLine());
    display = platform::capabilities();
    // A compositor without the background layer has no place for a wallpaper.
    if (parent)
        if (const char* refusal = platform::wallpaperRefusal())
            messages->fatal("%s", refusal);
    selectMode();

    EngineVariables& v = config->values();
    const int32_t colorBits = v.v_bpp;
    const int32_t depthBits = 24;
    const int32_t stencilBits = 8;

    if (!showCursor)
        platform::showCursor(false);

    messages->info("...Registering the window class...");
    if (!platform::registerWindowClass(className, windowProcedure))
        messages->fatal("Failed to register the window class");
    classRegistered = true;

    if (foreignWindow) {
        adoptForeign(foreign);
    } else {
        if (!parent) {
            messages->info("...Changing video settings...");
            enterScreen();
        }
        createOwnWindow(title, colorBits, depthBits, stencilBits, showInTaskbar);
    }

    messages->info("...Creating a OpenGL device context...");
    if (!platform::openDeviceContext(window))
        messages->fatal("Failed to create a OpenGL device context");
    deviceContext = true;

    messages->info("...Searching a suitable pixel format...");
    int32_t format = platform::choosePixelFormat(window, colorBits, depthBits, stencilBits);
    // Another program chose the visual: take the best buffers it offers rather than none.
    if (format == 0 && foreignWindow)
        format = platform::choosePixelFormat(window, colorBits, 16, 0);
    if (format == 0)
        messages->fatal("Failed to search a suitable pixel format");

    messages->info("...Setup the pixel format...");
    if (!platform::setPixelFormat(window, format))
        messages->fatal("Failed to setup the pixel format");

    messages->info("...Creating a OpenGL rendering context...");
    if (!platform::createRenderingContext(window))
        messages->fatal("Failed to create a OpenGL rendering context");
    renderingContext = true;

    messages->info("...Activating the OpenGL rendering context...");
    if (!platform::makeCurrent(window))
        messages->fatal("Failed to activation the OpenGL rendering context");

    gl->init(*messages, *memory, *config);

    if (!foreignWindow && display.windowStacking)
        platform::showWindow(window, !parent);
    // What it would report now is taken as it is: a desktop that changed while the window was
    // being made (a compositor tells its preferred scale only after the first configure) gives
    // the wallpaper its size now.
    platform::displayLayoutChanged();
    if (parent && window)
        followDesktop();
    else
        layOutViews();

    // The owner of a foreign window has the display as it wants it: its gamma stays.
    if (foreignWindow) {
        if (gl->hasSwapControl())
            gl->setSwapInterval(config->values().v_vsync ? 1 : 0);
        return;
    }
    rampSaved = display.gammaRamp && platform::readGammaRamp(savedRamp[0], savedRamp[1], savedRamp[2]);
    if (!rampSaved)
        warnGamma();
    applyDisplaySettings();
}

// The window is another program's: it is drawn at its own size, which it keeps.
void GLWindow::adoptForeign(platform::WindowHandle foreign)
{
    messages->info("...Drawing into the window 0x%llx...", static_cast<unsigned long long>(foreign));
    window = display.foreignWindows ? platform::adoptWindow(foreign, className) : 0;
    if (!window)
        messages->fatal("Failed to create window");
    mode = childMode;
    int32_t width = 0, height = 0;
    platform::windowSize(window, width, height);
    modes[childMode].width = width;
    modes[childMode].height = height;
    areaWidth = width;
    areaHeight = height;
    messages->info("......Size: %dx%d", width, height);
}

void GLWindow::createOwnWindow(const char* title, int32_t colorBits, int32_t depthBits, int32_t stencilBits,
                               bool showInTaskbar)
{
    // X windows are sized by their drawing area; a frame, if any, is added outside it.
    platform::WindowDescription description{};
    description.className = className;
    description.title = title ? title : "";
    description.kind = windowKind();
    description.parent = parent;
    description.x = 0;
    description.y = 0;
    description.width = currentMode().width;
    description.height = currentMode().height;
    description.toolWindow = !showInTaskbar;
    description.colorBits = colorBits;
    description.depthBits = depthBits;
    description.stencilBits = stencilBits;
    window = platform::createWindow(description);
    if (!window)
        messages->fatal("Failed to create window");
    if (!framedWindow && display.windowStacking)
        platform::setTopmost(window);
}

void GLWindow::frame()
{
    if (!config)
        return;
    if (config->isCommandIssued(setting::change_video_mode)) {
        config->setCommandIssued(setting::change_video_mode, false);
        changeVideoMode();
    }
    if (parent && window && platform::displayLayoutChanged())
        followDesktop();
    if (framedWindow || foreignWindow)
        followWindowSize();
    keepModeCorrections();
    const VideoMode area = currentMode();
    drawScale.frame(config->values().r_render_scale, area.width, area.height);
    if (gl)
        gl->checkError();
    // How the wallpaper sits with a desktop program's window, whenever that changes.
    char notice[1024];
    bool problem = false;
    if (window && platform::takeWindowNotice(notice, sizeof(notice), problem)) {
        if (problem)
            messages->warning("%s", notice);
        else
            messages->info("%s", notice);
    }
}

// The desktop was resized or its monitors changed: the wallpaper takes the desktop's size and
// each monitor its own view, before this frame's cameras take their sizes.
void GLWindow::followDesktop()
{
    int32_t width = 0, height = 0;
    if (platform::windowSize(parent, width, height) &&
        (width != modes[childMode].width || height != modes[childMode].height)) {
        modes[childMode].width = width;
        modes[childMode].height = height;
        platform::placeWindow(window, 0, 0, width, height, false);
    }
    layOutViews();
}

void GLWindow::layOutViews()
{
    const VideoMode area = currentMode();
    const int32_t width = area.width;
    const int32_t height = area.height;
    views = 0;
    if (parent && !spanMonitors) {
        platform::MonitorRect monitors[maxViews];
        const int32_t count = platform::listMonitors(monitors, maxViews);
        for (int32_t i = 0; i < count; ++i) {
            // The part of the monitor the window covers; the window lies at the desktop's corner.
            const int32_t left = monitors[i].x > 0 ? monitors[i].x : 0;
            const int32_t top = monitors[i].y > 0 ? monitors[i].y : 0;
            const int32_t right = std::min(monitors[i].x + monitors[i].width, width);
            const int32_t bottom = std::min(monitors[i].y + monitors[i].height, height);
            if (right > left && bottom > top)
                viewRects[views++] = ViewRect{left, height - bottom, right - left, bottom - top};
        }
    }
    if (views == 0)
        viewRects[views++] = ViewRect{0, 0, width, height};
}

ViewRect GLWindow::view(int32_t index) const
{
    if (index >= 0 && index < views)
        return drawScale.scaled(viewRects[index]);
    const VideoMode area = currentMode();
    return drawScale.scaled(ViewRect{0, 0, area.width, area.height});
}

void GLWindow::setSpanMonitors(bool span)
{
    spanMonitors = span;
    if (window)
        layOutViews();
}

void GLWindow::swapBuffers()
{
    if (window)
        platform::swapBuffers(window);
}

VideoMode GLWindow::currentMode() const
{
    VideoMode current = modes[mode];
    if (areaWidth > 0 && areaHeight > 0) {
        current.width = areaWidth;
        current.height = areaHeight;
    }
    return current;
}

void GLWindow::followWindowSize()
{
    // The picture follows the user's resizing: the cameras take their size from currentMode.
    int32_t width = 0, height = 0;
    if (window && platform::windowSize(window, width, height) && width > 0 && height > 0 &&
        (width != areaWidth || height != areaHeight)) {
        areaWidth = width;
        areaHeight = height;
        layOutViews();
    }
}

void GLWindow::minimize()
{
    platform::showCursor(true);
    if (window)
        platform::postMessage(window, platform::MessageSysCommand, platform::CommandMinimize, 0);
}

void GLWindow::restore()
{
    if (!showCursorFlag)
        platform::showCursor(false);
    if (window)
        platform::postMessage(window, platform::MessageSetFocus, 0, 0);
}

void GLWindow::release()
{
    if (!messages)
        return; // init never ran: nothing was taken
    messages->info(" ");
    messages->info("OpenGL window destroying:");
    drawScale.release();
    if (gl)
        gl->release();
    // Only a ramp of ours is put back: a run that never set one (the wallpaper) would otherwise
    // undo what a night-light tool changed while it ran.
    if (rampSaved && rampSet)
        platform::writeGammaRamp(savedRamp[0], savedRamp[1], savedRamp[2]);
    rampSaved = rampSet = false;
    platform::showCursor(true);

    messages->info("...Releasing rendering context...");
    if (renderingContext && window)
        platform::deleteRenderingContext(window);
    renderingContext = false;

    messages->info("...Releasing device context...");
    if (deviceContext && window)
        platform::releaseDeviceContext(window);
    deviceContext = false;

    messages->info("...Releasing window...");
    if (window)
        platform::destroyWindow(window);
    window = 0;
    views = 0;

    messages->info("...Unregistering class...");
    if (classRegistered)
        platform::unregisterWindowClass(className);
    classRegistered = false;

    if (!parent && !foreignWindow) {
        messages->info("...Restoring video mode...");
        if (display.displayModes)
            platform::restoreDisplayMode();
    }
    // Last: the screensaver is given back and the connection closed.
    platform::closeDisplay();

    procedureConfig = nullptr;
    procedureInput = nullptr;
    messages = nullptr;
    memory = nullptr;
    timer = nullptr;
    config = nullptr;
    gl = nullptr;
}

void GLWindow::selectMode()
{
    if (parent) {
        mode = childMode;
        int32_t width = 0, height = 0;
        if (platform::windowSize(parent, width, height)) {
            modes[childMode].width = width;
            modes[childMode].height = height;
        }
        return;
    }
    EngineVariables& v = config->values();
    if (v.v_bpp != 16 && v.v_bpp != 32)
        config->resetToDefault(setting::v_bpp);
    int32_t found = findMode(v.v_resolutin);
    if (found < 0) {
        messages->info("Resolution %s is incorrect. Setting default...", v.v_resolutin);
        config->resetToDefault(setting::v_resolutin);
        found = findMode(v.v_resolutin);
    }
    mode = found >= 0 ? found : defaultMode;
}

void GLWindow::keepModeCorrections()
{
    // The scene reads the configuration file again after the window was made, which brings back
    // a name or depth that selecting the mode had corrected; the run goes on in the corrected
    // mode, and that is what the configuration is to save. Reported once, at the selection.
    if (parent || !window || mode < 0 || mode >= childMode)
        return;
    EngineVariables& v = config->values();
    if (findMode(v.v_resolutin) < 0)
        std::snprintf(v.v_resolutin, sizeof(v.v_resolutin), "%s", modes[mode].name);
    if (v.v_bpp != 16 && v.v_bpp != 32)
        config->resetToDefault(setting::v_bpp);
}

int32_t GLWindow::findMode(const char* name) const
{
    for (int32_t i = 0; i < childMode; ++i)
        if (strcasecmp(modes[i].name, name) == 0)
            return i;
    return -1;
}

// A listed mode of the configured size, at the configured depth and at most the configured
// refresh; among several the last listed (as a rule the fastest within the limit). A larger mode
// is not taken: the window would cover only a corner of it, where filling the screen at the
// display's own mode covers all of it without a switch.
bool GLWindow::enterFullscreen()
{
    EngineVariables& v = config->values();
    if (v.v_frequency < 60)
        v.v_frequency = 60;
    if (v.v_frequency > 240)
        v.v_frequency = 240;
    if (!display.displayModes)
        return false;

    platform::DisplayMode best{};
    bool found = false;
    platform::DisplayMode candidate{};
    for (int32_t i = 0; platform::displayMode(i, candidate); ++i) {
        if (!platform::testDisplayMode(candidate))
            continue;
        if (candidate.bitsPerPixel == v.v_bpp && candidate.width == modes[mode].width &&
            candidate.height == modes[mode].height && candidate.frequency <= v.v_frequency) {
            best = candidate;
            found = true;
        }
    }
    if (!found || !platform::setDisplayMode(best))
        return false;
    messages->info("......Resolution: %s", modes[mode].name);
    messages->info("......Bpp: %d", best.bitsPerPixel);
    messages->info("......Frequency: %d", best.frequency);
    return true;
}

// Full screen as configured: the configured mode where the display offers one, else the whole
// screen at the display's own mode (most desktops never switch modes, and a virtual server may
// list no mode of the size), else, when not even the screen's size can be read, a window.
void GLWindow::enterScreen()
{
    EngineVariables& v = config->values();
    areaWidth = areaHeight = 0;
    if (framedWindow || !v.v_fullscreen)
        return;
    if (enterFullscreen() || fillScreen())
        return;
    messages->error("The requested fullscreen mode is not supported! Use windowed mode");
    v.v_fullscreen = 0;
}

bool GLWindow::fillScreen()
{
    int32_t width = 0, height = 0;
    if (!platform::windowSize(platform::desktopWindow(), width, height) || width <= 0 || height <= 0)
        return false;
    areaWidth = width;
    areaHeight = height;
    messages->info("......The display offers no %s mode: the window fills the screen at %dx%d", modes[mode].name,
                   width, height);
    return true;
}

platform::WindowKind GLWindow::windowKind() const
{
    if (parent)
        return platform::ChildWindow;
    if (framedWindow)
        return platform::NormalWindow;
    return config->values().v_fullscreen ? platform::PopupWindow : platform::NormalWindow;
}

void GLWindow::applyDisplaySettings()
{
    if (!parent)
        applyBrightness();
    if (gl && gl->hasSwapControl())
        gl->setSwapInterval(config->values().v_vsync ? 1 : 0);
}

void GLWindow::applyBrightness()
{
    float& level = config->values().v_brightness;
    // No number is not within 0 to 1 either, and would make every entry of the ramp black.
    if (std::isnan(level))
        config->resetToDefault(setting::v_brightness);
    if (level < 0.0f)
        level = 0.0f;
    if (level > 1.0f)
        level = 1.0f;
    const float exponent = 1.0f - level + 0.1f;
    for (int32_t i = 0; i < 256; ++i) {
        double value = std::pow(i / 256.0, static_cast<double>(exponent)) * 65535.0;
        if (value < 0.0)
            value = 0.0;
        if (value > 65535.0)
            value = 65535.0;
        const uint16_t entry = static_cast<uint16_t>(value);
        brightness[0][i] = entry;
        brightness[1][i] = entry;
        brightness[2][i] = entry;
    }
    if (display.gammaRamp && platform::writeGammaRamp(brightness[0], brightness[1], brightness[2]))
        rampSet = true;
    else
        warnGamma();
}

void GLWindow::changeVideoMode()
{
    if (foreignWindow)
        return; // the window's owner decides on its size and the display's mode
    messages->info("...Changing video settings...");
    selectMode();
    if (!parent) {
        if (display.displayModes)
            platform::restoreDisplayMode();
        enterScreen();
    }
    platform::setWindowKind(window, windowKind());
    const VideoMode size = currentMode();
    platform::placeWindow(window, 0, 0, size.width, size.height, !framedWindow);
    if (display.windowStacking)
        platform::showWindow(window, !parent);
    layOutViews();
    applyDisplaySettings();
}

// Servers without gamma tables (or that refuse them) still run the engine, only without brightness.
void GLWindow::warnGamma()
{
    if (gammaWarned)
        return;
    gammaWarned = true;
    messages->warning("The display does not accept a gamma ramp; brightness stays as it is");
}

int64_t GLWindow::windowProcedure(platform::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    using namespace platform;
    switch (message) {
    case MessageClose:
    case MessageQuit:
        if (procedureConfig)
            procedureConfig->setCommandIssued(setting::exit, true);
        break;
    case MessageKeyDown:
    case MessageSysKeyDown:
        if (procedureInput)
            procedureInput->recordKeyEvent(false, static_cast<uint8_t>(wParam & 0xFF));
        break;
    case MessageChar:
        if (wParam >= 32 && procedureInput)
            procedureInput->recordKeyEvent(true, static_cast<uint8_t>(wParam & 0xFF));
        break;
    case MessageSysKeyUp:
        return 0; // Alt and F10 open no window menu
    case MessageSysCommand:
        switch (wParam & 0xFFF0) {
        case CommandMaximize:
        case CommandTaskList:
        case CommandScreenSave:
        case CommandHotKey:
        case CommandMonitorPower:
            return 0;
        case CommandClose:
            if (procedureConfig)
                procedureConfig->setCommandIssued(setting::exit, true);
            break;
        default:
            break;
        }
        break;
    case MessageActivate:
        // The screensaver and the display's power saving stay off while the window is active,
        // as the blocked system commands above keep them.
        if (capabilities().screenSaverHold)
            holdScreenSaver(wParam != 0);
        break;
    default:
        break;
    }
    return defaultWindowProcedure(window, message, wParam, lParam);
}
