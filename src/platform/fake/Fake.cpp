// The fake display layer's script: what a test sets up and what it reads back (Fake.h).

#include "platform/fake/Fake.h"
#include "platform/fake/FakeState.h"

#include <cstdio>
#include <cstring>

namespace platform::fake {

State s;

void noteTaken(const char* name, bool taken)
{
    const size_t used = std::strlen(s.holds);
    std::snprintf(s.holds + used, sizeof(s.holds) - used, "%s%s%c", used ? " " : "", name, taken ? '+' : '-');
}

void noteHold(bool& held, bool now, const char* name)
{
    if (held == now)
        return;
    held = now;
    noteTaken(name, now);
}

void copyText(char* to, size_t size, const char* from)
{
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}

bool failing(Step step)
{
    return s.fail[step];
}

bool absent(bool capability)
{
    if (!capability)
        ++s.absentCalls;
    return !capability;
}

bool isWindow(WindowHandle w)
{
    return s.window.exists && w == s.handle && w != 0;
}

// The monitors and the frame loop's waits live in FakeFrames.cpp.
void resetMonitorsAndWaits();
void noteLayoutChange();

void reset()
{
    s = State{};
    s.desktopWidth = 1280;
    s.desktopHeight = 1024;
    const DisplayMode defaults[] = {{640, 480, 32, 60, 0}, {800, 600, 32, 60, 0}, {800, 600, 32, 75, 0},
                                    {1024, 768, 32, 60, 0}, {1280, 1024, 32, 60, 0}};
    setDisplayModes(defaults, 5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            s.gamma[c][i] = static_cast<uint16_t>(i * 257);
    s.cursorVisible = true;
    s.nextHandle = 100;
    setGLStrings("Fake Vendor", "Fake Renderer", "1.1 Fake",
                 "GL_ARB_multitexture GL_ARB_texture_border_clamp GL_EXT_texture_filter_anisotropic "
                 "GL_SGIS_generate_mipmap ");
    setContextExtensions("GLX_EXT_swap_control ");
    s.rawMouse = true;
    s.capabilities = everyCapability;
    resetMonitorsAndWaits();
}

void setWindowUnseen(bool unseen)
{
    s.unseen = unseen;
}

void failAt(Step step, bool fail)
{
    if (step >= 0 && step < StepCount)
        s.fail[step] = fail;
}

void setCapabilities(const Capabilities& capabilities)
{
    s.capabilities = capabilities;
}

int32_t absentCalls() { return s.absentCalls; }

void setDesktopSize(int32_t width, int32_t height)
{
    s.desktopWidth = width;
    s.desktopHeight = height;
    noteLayoutChange();
}

int32_t queuedMessages() { return s.queue.count(); }

void setDisplayModes(const DisplayMode* modes, int32_t count)
{
    s.modeCount = count < modeCapacity ? count : modeCapacity;
    for (int32_t i = 0; i < s.modeCount; ++i) {
        s.modes[i] = modes[i];
        s.modes[i].id = static_cast<uint64_t>(i + 1);
        s.refused[i] = false;
    }
}

void refuseModeTest(int32_t index)
{
    if (index >= 0 && index < s.modeCount)
        s.refused[index] = true;
}

void setGLStrings(const char* vendor, const char* renderer, const char* version, const char* extensions)
{
    copyText(s.vendor, sizeof(s.vendor), vendor);
    copyText(s.renderer, sizeof(s.renderer), renderer);
    copyText(s.version, sizeof(s.version), version);
    copyText(s.extensions, sizeof(s.extensions), extensions);
}

void setContextExtensions(const char* text)
{
    s.haveContextExtensions = text != nullptr;
    copyText(s.contextExtensions, sizeof(s.contextExtensions), text);
}

void removeProc(const char* name)
{
    if (s.missingCount < missingCapacity)
        copyText(s.missing[s.missingCount++], sizeof(s.missing[0]), name);
}

void setKey(uint8_t scanCode, bool down)
{
    s.keys[scanCode] = down ? 0x80 : 0;
    if (down)
        s.keysPressed[scanCode] = 0x80;
}

void addMouseMotion(int32_t x, int32_t y, int32_t wheel)
{
    s.mouseX += x;
    s.mouseY += y;
    s.mouseWheel += wheel;
}

void setMouseButton(int32_t index, bool down)
{
    if (index < 0 || index >= 8)
        return;
    s.buttons[index] = down ? 0x80 : 0;
    if (down)
        s.buttonsPressed[index] = 0x80;
}

void setRawMouse(bool available)
{
    s.rawMouse = available;
}

void setWallpaperHolder(int64_t pid, bool endsInTime)
{
    s.wallpaperHolder = pid;
    s.holderEndsInTime = endsInTime;
}

void replaceWallpaper()
{
    if (s.wallpaperClaimed)
        s.wallpaperReplaced = true;
}

bool wallpaperClaimed() { return s.wallpaperClaimed; }

void refuseWallpaper(const char* why)
{
    copyText(s.wallpaperRefusal, sizeof(s.wallpaperRefusal), why ? why : "");
}

void pressKey(uint32_t virtualKey, const char* text, bool system)
{
    postMessage(s.handle, system ? MessageSysKeyDown : MessageKeyDown, virtualKey, 1);
    copyText(s.keyText, sizeof(s.keyText), text);
    s.keyTextPending = true;
    s.keySystem = system;
}

WindowState window() { return s.window; }
WindowHandle windowHandle() { return s.window.exists ? s.handle : 0; }
int32_t liveWindows() { return s.liveWindows; }
bool classRegistered(const char* className) { return s.classes.find(className) != nullptr; }
bool displayOpen() { return s.open; }
bool deviceContextOpen() { return s.deviceContext; }
bool pixelFormatSet() { return s.pixelFormat; }
bool contextExists() { return s.context; }
bool contextCurrent() { return s.current_; }
bool cursorVisible() { return s.cursorVisible; }
bool screenSaverHeld() { return s.screenSaverHeld; }
const DisplayMode* switchedMode() { return s.switched ? &s.current : nullptr; }
int32_t modeSwitches() { return s.switches; }
const uint16_t* gammaRamp(int32_t channel) { return s.gamma[channel < 0 ? 0 : channel > 2 ? 2 : channel]; }
int32_t gammaWrites() { return s.gammaWrites; }
int32_t swapInterval() { return s.swapInterval; }
int32_t swapCount() { return s.swapCount; }
bool inputOpen() { return s.inputOpen; }
const char* holdTrace() { return s.holds; }

} // namespace platform::fake

namespace platform {

namespace {
// A test that never calls reset starts from the same script.
struct StartingScript {
    StartingScript() { fake::reset(); }
} startingScript;
} // namespace

} // namespace platform
