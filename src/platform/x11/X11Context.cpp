// The GLX side of the engine's windows: pixel formats, drawables, contexts and the swap interval.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Windows.h"

#include <GL/glx.h>

#include <cstring>

namespace platform::x11 {

namespace {

// Swap-interval functions of whichever GLX extension the driver offers.
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);
SwapIntervalExt swapIntervalExt = nullptr;
SwapIntervalMesa swapIntervalMesa = nullptr;

GLXFBConfig* chooseConfigs(int colorBits, int depthBits, int stencilBits, int& count)
{
    const int channel = colorBits >= 24 ? 8 : 4;
    const int attributes[] = {
        GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
        GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, channel, GLX_GREEN_SIZE, channel, GLX_BLUE_SIZE, channel,
        GLX_DEPTH_SIZE, depthBits, GLX_STENCIL_SIZE, stencilBits, None};
    count = 0;
    return glXChooseFBConfig(windowDisplay, screenNumber, attributes, &count);
}

void destroyDrawable(WindowEntry& e)
{
    if (e.drawable) {
        glXDestroyWindow(windowDisplay, e.drawable);
        e.drawable = 0;
    }
}

} // namespace

// The visual a window must be made with to carry the requested pixel format: the screen's own
// visual when it can, else that of the best format the driver offers.
Visual* visualFor(const WindowDescription& d, int& depth)
{
    Visual* fallback = DefaultVisual(windowDisplay, screenNumber);
    depth = DefaultDepth(windowDisplay, screenNumber);
    int errorBase, eventBase;
    if (!glXQueryExtension(windowDisplay, &errorBase, &eventBase))
        return fallback;
    int count = 0;
    GLXFBConfig* configs = chooseConfigs(d.colorBits, d.depthBits, d.stencilBits, count);
    if (!configs)
        return fallback;
    Visual* chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(windowDisplay, configs[i]);
        if (vi && vi->visualid == XVisualIDFromVisual(fallback))
            chosen = fallback;
        if (vi)
            XFree(vi);
    }
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(windowDisplay, configs[i]);
        if (vi && vi->c_class == TrueColor) {
            chosen = vi->visual;
            depth = vi->depth;
        }
        if (vi)
            XFree(vi);
    }
    XFree(configs);
    return chosen ? chosen : fallback;
}

// ---- OpenGL context ---------------------------------------------------------------------------

bool openDeviceContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return false;
    XWindowAttributes a;
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(windowDisplay, e->window, &a);
    if (!syncedWithoutError(windowDisplay, mark) || !ok)
        return false;
    e->visual = XVisualIDFromVisual(a.visual);
    e->deviceContext = true;
    return true;
}

void releaseDeviceContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return;
    destroyDrawable(*e);
    e->config = nullptr;
    e->deviceContext = false;
}

int32_t choosePixelFormat(WindowHandle window, int32_t colorBits, int32_t depthBits, int32_t stencilBits)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->deviceContext)
        return 0;
    int errorBase, eventBase;
    if (!glXQueryExtension(windowDisplay, &errorBase, &eventBase))
        return 0;
    int count = 0;
    GLXFBConfig* configs = chooseConfigs(colorBits, depthBits, stencilBits, count);
    if (!configs)
        return 0;
    int32_t format = 0;
    for (int i = 0; i < count && format == 0; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(windowDisplay, configs[i]);
        if (vi && vi->visualid == e->visual) {
            e->config = configs[i];
            format = i + 1;
        }
        if (vi)
            XFree(vi);
    }
    XFree(configs);
    return format;
}

bool setPixelFormat(WindowHandle window, int32_t format)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->config || format <= 0)
        return false;
    destroyDrawable(*e);
    unsigned long mark = errorCount();
    GLXWindow drawable = glXCreateWindow(windowDisplay, e->config, e->window, nullptr);
    if (!syncedWithoutError(windowDisplay, mark) || !drawable)
        return false;
    e->drawable = drawable;
    return true;
}

bool createRenderingContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->config || !e->drawable)
        return false;
    unsigned long mark = errorCount();
    // A context of the classic kind: the whole fixed-function pipeline the engine draws with.
    GLXContext context = glXCreateNewContext(windowDisplay, e->config, GLX_RGBA_TYPE, nullptr, True);
    if (!syncedWithoutError(windowDisplay, mark) || !context) {
        if (context)
            glXDestroyContext(windowDisplay, context);
        return false;
    }
    e->context = context;
    return true;
}

bool makeCurrent(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->context)
        return false;
    unsigned long mark = errorCount();
    Bool ok = glXMakeContextCurrent(windowDisplay, e->drawable, e->drawable, e->context);
    return syncedWithoutError(windowDisplay, mark) && ok;
}

void deleteRenderingContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->context)
        return;
    unsigned long mark = errorCount();
    if (glXGetCurrentContext() == e->context)
        glXMakeContextCurrent(windowDisplay, None, None, nullptr);
    glXDestroyContext(windowDisplay, e->context);
    e->context = nullptr;
    syncedWithoutError(windowDisplay, mark);
}

void swapBuffers(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->drawable)
        return;
    if (e->plasma) {
        // Nothing is shown here: the finished back buffer is read and handed over instead.
        if (x11::handFrameToPlasma(e->width, e->height))
            glXSwapBuffers(windowDisplay, e->drawable);
        return;
    }
    x11::desktopBeforeSwap(e->window, e->width, e->height);
    glXSwapBuffers(windowDisplay, e->drawable);
}

const char* glString(GLStringName name)
{
    static const GLenum names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS};
    if (name < GLVendor || name > GLExtensions || !glXGetCurrentContext())
        return "";
    const GLubyte* text = glGetString(names[name]);
    return text ? reinterpret_cast<const char*>(text) : "";
}

const char* contextExtensions()
{
    if (!windowDisplay)
        return nullptr;
    return glXQueryExtensionsString(windowDisplay, screenNumber);
}

void* procAddress(const char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool loadSwapControl()
{
    swapIntervalExt = nullptr;
    swapIntervalMesa = nullptr;
    const char* text = contextExtensions();
    if (!text)
        return false;
    auto listed = [text](const char* name) {
        const size_t n = std::strlen(name);
        for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name))
            if ((p == text || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
                return true;
        return false;
    };
    if (listed("GLX_EXT_swap_control"))
        swapIntervalExt = reinterpret_cast<SwapIntervalExt>(procAddress("glXSwapIntervalEXT"));
    if (!swapIntervalExt && listed("GLX_MESA_swap_control"))
        swapIntervalMesa = reinterpret_cast<SwapIntervalMesa>(procAddress("glXSwapIntervalMESA"));
    return swapIntervalExt || swapIntervalMesa;
}

void setSwapInterval(int32_t interval)
{
    if (!windowDisplay)
        return;
    unsigned long mark = errorCount();
    if (swapIntervalExt) {
        GLXDrawable drawable = glXGetCurrentDrawable();
        if (drawable)
            swapIntervalExt(windowDisplay, drawable, interval);
    } else if (swapIntervalMesa) {
        swapIntervalMesa(static_cast<unsigned>(interval));
    }
    syncedWithoutError(windowDisplay, mark);
}
void forgetSwapControl()
{
    swapIntervalExt = nullptr;
    swapIntervalMesa = nullptr;
}

} // namespace platform::x11
