// The fake display layer's OpenGL context and background input, over the scripted driver and
// devices.

#include "platform/fake/FakeState.h"

#include <cstring>

namespace platform {

using fake::absent;
using fake::failing;
using fake::isWindow;
using fake::noteHold;
using fake::s;

namespace {
void dummyEntry() {}
} // namespace

// ---- OpenGL context ---------------------------------------------------------------------------

bool openDeviceContext(WindowHandle window)
{
    if (!isWindow(window) || failing(fake::DeviceContext))
        return false;
    noteHold(s.deviceContext, true, "dc");
    return true;
}

void releaseDeviceContext(WindowHandle window)
{
    if (!isWindow(window))
        return;
    noteHold(s.pixelFormat, false, "format");
    noteHold(s.deviceContext, false, "dc");
}

int32_t choosePixelFormat(WindowHandle window, int32_t /*colorBits*/, int32_t /*depthBits*/, int32_t /*stencilBits*/)
{
    if (!isWindow(window) || !s.deviceContext || failing(fake::ChoosePixelFormat))
        return 0;
    return 1;
}

bool setPixelFormat(WindowHandle window, int32_t format)
{
    if (!isWindow(window) || format != 1 || failing(fake::SetPixelFormat))
        return false;
    noteHold(s.pixelFormat, true, "format");
    return true;
}

bool createRenderingContext(WindowHandle window)
{
    if (!isWindow(window) || !s.pixelFormat || failing(fake::CreateContext))
        return false;
    noteHold(s.context, true, "context");
    return true;
}

bool makeCurrent(WindowHandle window)
{
    if (!isWindow(window) || !s.context || failing(fake::MakeCurrent))
        return false;
    noteHold(s.current_, true, "current");
    return true;
}

void deleteRenderingContext(WindowHandle window)
{
    if (!isWindow(window))
        return;
    noteHold(s.current_, false, "current");
    noteHold(s.context, false, "context");
}

void swapBuffers(WindowHandle window)
{
    if (isWindow(window) && s.current_)
        ++s.swapCount;
}

const char* glString(GLStringName name)
{
    if (!s.current_)
        return "";
    switch (name) {
    case GLVendor: return s.vendor;
    case GLRenderer: return s.renderer;
    case GLVersion: return s.version;
    case GLExtensions: return s.extensions;
    }
    return "";
}

const char* contextExtensions()
{
    return s.haveContextExtensions ? s.contextExtensions : nullptr;
}

void* procAddress(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < s.missingCount; ++i)
        if (std::strcmp(s.missing[i], name) == 0)
            return nullptr;
    return reinterpret_cast<void*>(&dummyEntry);
}

bool loadSwapControl()
{
    return !absent(s.capabilities.swapInterval) && s.current_ && !failing(fake::SwapControl);
}

void setSwapInterval(int32_t interval)
{
    if (absent(s.capabilities.swapInterval))
        return;
    s.swapInterval = interval;
}

// ---- Background input -------------------------------------------------------------------------

bool openInputConnection()
{
    if (failing(fake::InputConnection))
        return false;
    noteHold(s.inputOpen, true, "input");
    return true;
}

void closeInputConnection()
{
    noteHold(s.inputOpen, false, "input");
}

bool openKeyboard()
{
    return !absent(s.capabilities.backgroundInput) && s.inputOpen && !failing(fake::Keyboard);
}

bool readKeyboard(uint8_t states[256])
{
    std::memset(states, 0, 256);
    if (!s.inputOpen || failing(fake::ReadKeyboard))
        return false;
    for (int i = 0; i < 256; ++i)
        states[i] = s.keys[i] | s.keysPressed[i];
    std::memset(s.keysPressed, 0, sizeof(s.keysPressed));
    return true;
}

bool openMouse(bool& rawEvents)
{
    rawEvents = s.rawMouse;
    return s.inputOpen;
}

bool setMouseFormat()
{
    return !absent(s.capabilities.backgroundInput) && s.inputOpen && !failing(fake::MouseFormat);
}

bool setMouseBackground()
{
    return !absent(s.capabilities.backgroundInput) && s.inputOpen && !failing(fake::MouseBackground);
}

bool readMouse(MouseCounts& counts)
{
    counts = MouseCounts{};
    if (!s.inputOpen || failing(fake::ReadMouse))
        return false;
    counts.x = s.mouseX;
    counts.y = s.mouseY;
    counts.wheel = s.mouseWheel;
    for (int i = 0; i < 8; ++i)
        counts.buttons[i] = s.buttons[i] | s.buttonsPressed[i];
    std::memset(s.buttonsPressed, 0, sizeof(s.buttonsPressed));
    s.mouseX = s.mouseY = s.mouseWheel = 0;
    return true;
}

} // namespace platform
