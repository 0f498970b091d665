// OpenGL on Wayland: EGL with desktop OpenGL (the renderer uses the compatibility profile's fixed
// functions), one context for the engine's window.
//
// A window of its own draws straight into its surface. The wallpaper's context draws into a
// picture of the whole desktop (a framebuffer object, current without any surface), and each
// output whose compositor wants a new picture gets its part of it copied into its own surface.
// Swaps never wait: the frame callbacks pace them (swap interval 0), so a surface that is not
// seen never blocks the loop.

#include "platform/wayland/WaylandInternal.h"

// Must stand before the GL headers: glext.h declares the framebuffer functions as callable
// prototypes only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

namespace platform::wayland {

namespace {

// Doubles as the sign that EGL is open: openEgl returns at once while it is set, and closeEgl does
// nothing while it is EGL_NO_DISPLAY.
EGLDisplay eglDisplay = EGL_NO_DISPLAY;
// Filled by choosePixelFormat, which has to run before setPixelFormat; the latter uses the config
// as it stands.
EGLConfig config = nullptr;
// Raised by setPixelFormat, lowered by releaseDeviceContext and closeEgl. While it is down,
// neither output surfaces nor a context can be made.
bool configChosen = false;
EGLContext context = EGL_NO_CONTEXT;
// The one window the context serves; makeCurrent, swapBuffers and deleteRenderingContext turn away
// any other handle.
WindowHandle contextWindow = 0;
bool contextIsWallpaper = false;

// The toplevel's own surface.
EGLSurface windowSurfaceOfContext = EGL_NO_SURFACE;

// The wallpaper's picture of the desktop.
GLuint framebuffer = 0, colorBuffer = 0, depthBuffer = 0;
int32_t pictureWidth = 0, pictureHeight = 0;

bool openEgl()
{
    if (eglDisplay != EGL_NO_DISPLAY)
        return true;
    if (!link.display)
        return false;
    eglDisplay = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, link.display, nullptr);
    if (eglDisplay == EGL_NO_DISPLAY)
        eglDisplay = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(link.display));
    EGLint major = 0, minor = 0;
    // A failed start puts the handle back to EGL_NO_DISPLAY, so a later call tries again instead
    // of taking a dead display for an open one.
    if (eglDisplay == EGL_NO_DISPLAY || !eglInitialize(eglDisplay, &major, &minor)) {
        eglDisplay = EGL_NO_DISPLAY;
        return false;
    }
    // EGL starts out bound to OpenGL ES; without this, eglCreateContext would ask for an ES
    // context, which lacks the fixed functions.
    return eglBindAPI(EGL_OPENGL_API) == EGL_TRUE;
}

void bindPicture()
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// The desktop's picture at the desktop's size: colour, and depth with stencil.
void makePicture(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    // The names are made once and kept. On a later call glRenderbufferStorage gives the same
    // buffers new storage, whose contents are undefined until the next frame is drawn. The
    // wallpaper's context must be current throughout.
    if (!framebuffer) {
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colorBuffer);
        glGenRenderbuffers(1, &depthBuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    bindPicture();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
    pictureWidth = width;
    pictureHeight = height;
}

void dropPicture()
{
    // GL can delete the objects only through their own context, which the caller makes current
    // first. The names and sizes are cleared in either case, so the next currentOnPicture builds a
    // fresh picture.
    if (framebuffer && context != EGL_NO_CONTEXT) {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colorBuffer);
        glDeleteRenderbuffers(1, &depthBuffer);
    }
    framebuffer = colorBuffer = depthBuffer = 0;
    pictureWidth = pictureHeight = 0;
}

// The one output that shows the whole desktop, when there is only one: the picture is then drawn
// straight into its surface's buffers, with no copy between them. Null with two or more.
Output* soleOutput()
{
    Output* sole = nullptr;
    for (Output* output : link.outputs) {
        if (output->eglSurface == EGL_NO_SURFACE)
            continue;
        if (sole)
            return nullptr;
        sole = output;
    }
    int32_t width = 0, height = 0;
    layOutDesktop(width, height);
    return sole && sole->x == 0 && sole->width == width && sole->height == height ? sole : nullptr;
}

// The wallpaper's context drawing into the desktop's picture: the sole output's own buffers, or
// a frame buffer of the whole desktop, current without any surface, that each output takes its
// part of.
bool currentOnPicture()
{
    if (Output* sole = soleOutput()) {
        if (!eglMakeCurrent(eglDisplay, sole->eglSurface, sole->eglSurface, context))
            return false;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    if (!eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return false;
    if (!framebuffer) {
        int32_t width = 0, height = 0;
        layOutDesktop(width, height);
        makePicture(width, height);
    }
    bindPicture();
    return true;
}

// Copies each output's part of the desktop's picture into its surface, where the compositor
// wants a new picture and no window hides it whole; the others keep the last one.
void showPicture()
{
    if (Output* sole = soleOutput()) {
        // Drawn in place; shown only when the compositor wants it (a frame drawn meanwhile is
        // drawn over by the next).
        if (!sole->frame && !outputCovered(*sole)) {
            eglSwapInterval(eglDisplay, 0);
            requestFrame(sole->surface, sole->frame);
            eglSwapBuffers(eglDisplay, sole->eglSurface);
        }
        currentOnPicture();
        return;
    }
    if (!framebuffer) {
        currentOnPicture();
        return;
    }
    glFlush();
    for (Output* output : link.outputs) {
        if (output->eglSurface == EGL_NO_SURFACE || output->frame || outputCovered(*output))
            continue;
        if (!eglMakeCurrent(eglDisplay, output->eglSurface, output->eglSurface, context))
            continue;
        eglSwapInterval(eglDisplay, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The picture's rows run from its bottom; the output's part lies at the top of it.
        const int32_t top = pictureHeight;
        glBlitFramebuffer(output->x, top - output->height, output->x + output->width, top, 0, 0, output->width,
                          output->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        requestFrame(output->surface, output->frame);
        eglSwapBuffers(eglDisplay, output->eglSurface);
    }
    currentOnPicture();
}

} // namespace

void makeOutputSurface(Output& output)
{
    // Returns quietly until a config is chosen and the output is configured, and does nothing when
    // the surface exists, so it may be called again whenever an output changes state.
    if (!configChosen || output.eglSurface != EGL_NO_SURFACE || !output.configured || !output.surface)
        return;
    output.eglWindow = wl_egl_window_create(output.surface, output.width, output.height);
    output.eglSurface = eglCreateWindowSurface(eglDisplay, config,
                                               reinterpret_cast<EGLNativeWindowType>(output.eglWindow), nullptr);
    if (output.eglSurface == EGL_NO_SURFACE) {
        wl_egl_window_destroy(output.eglWindow);
        output.eglWindow = nullptr;
    }
}

void dropOutputSurface(Output& output)
{
    bool wasCurrent = false;
    if (output.eglSurface != EGL_NO_SURFACE) {
        wasCurrent = eglGetCurrentSurface(EGL_DRAW) == output.eglSurface && context != EGL_NO_CONTEXT;
        if (wasCurrent)
            eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        eglDestroySurface(eglDisplay, output.eglSurface);
    }
    if (output.eglWindow)
        wl_egl_window_destroy(output.eglWindow);
    output.eglSurface = EGL_NO_SURFACE;
    output.eglWindow = nullptr;
    // The picture goes on in what is left: the other output's buffers or the desktop's frame buffer.
    if (wasCurrent)
        currentOnPicture();
}

void closeEgl()
{
    if (eglDisplay == EGL_NO_DISPLAY)
        return;
    // The context is released first, because destroying a current one is merely deferred.
    eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT)
        eglDestroyContext(eglDisplay, context);
    context = EGL_NO_CONTEXT;
    contextWindow = 0;
    contextIsWallpaper = false;
    // These objects die with the context, so the names are just forgotten; no GL call is possible
    // here any more.
    framebuffer = colorBuffer = depthBuffer = 0;
    windowSurfaceOfContext = EGL_NO_SURFACE;
    configChosen = false;
    eglTerminate(eglDisplay);
    eglReleaseThread();
    eglDisplay = EGL_NO_DISPLAY;
}

void resizeDesktopPicture(int32_t width, int32_t height)
{
    if (context == EGL_NO_CONTEXT || !contextIsWallpaper || (width == pictureWidth && height == pictureHeight))
        return;
    // The sole output's buffers take its size with the surface; a frame buffer is for two or more.
    if (currentOnPicture() && !soleOutput())
        makePicture(width, height);
}

// ---- The platform's context functions ----

bool openDeviceContext(WindowHandle window)
{
    wl_surface* surface;
    wl_egl_window** eglWindow;
    int32_t width, height;
    wl_callback** frame;
    bool wallpaper;
    // The surface details are not used: windowSurface only has to recognise the window, and EGL is
    // not opened for one it refuses.
    return windowSurface(window, surface, eglWindow, width, height, frame, wallpaper) && openEgl();
}

void releaseDeviceContext(WindowHandle window)
{
    wl_surface* surface;
    wl_egl_window** eglWindow;
    int32_t width, height;
    wl_callback** frame;
    bool wallpaper;
    if (!windowSurface(window, surface, eglWindow, width, height, frame, wallpaper))
        return;
    if (wallpaper) {
        for (Output* output : link.outputs)
            dropOutputSurface(*output);
    } else if (window == contextWindow || windowSurfaceOfContext != EGL_NO_SURFACE) {
        // The EGL surface goes before the wl_egl_window it was made from. deleteRenderingContext
        // belongs before this call, as EGL would keep a still current surface alive while its
        // window is destroyed.
        if (windowSurfaceOfContext != EGL_NO_SURFACE)
            eglDestroySurface(eglDisplay, windowSurfaceOfContext);
        windowSurfaceOfContext = EGL_NO_SURFACE;
        if (*eglWindow)
            wl_egl_window_destroy(*eglWindow);
        *eglWindow = nullptr;
    }
    configChosen = false;
}

int32_t choosePixelFormat(WindowHandle window, int32_t colorBits, int32_t depthBits, int32_t stencilBits)
{
    if (!openDeviceContext(window))
        return 0;
    // 24 or 32 colour bits ask for 8 a channel, 16 for 5.
    const EGLint channel = colorBits >= 24 ? 8 : 5;
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 channel,
                                 EGL_GREEN_SIZE,
                                 channel,
                                 EGL_BLUE_SIZE,
                                 channel,
                                 EGL_DEPTH_SIZE,
                                 depthBits,
                                 EGL_STENCIL_SIZE,
                                 stencilBits,
                                 EGL_NONE};
    // EGL lists deeper formats first (ten bits a channel, alpha); the surface is to carry the
    // channels asked for and no alpha, which a compositor would blend the desktop through.
    EGLConfig found[64];
    EGLint count = 0;
    if (!eglChooseConfig(eglDisplay, attributes, found, 64, &count) || count < 1)
        return 0;
    config = found[0];
    // The sizes asked for are minimums, so exact ones are searched for. With 8 wanted and
    // red/alpha pairs of 10/2, 8/8 and 8/0 listed, the third is taken; if none fits, the first in
    // the list stays.
    for (EGLint i = 0; i < count; ++i) {
        EGLint red = 0, alpha = 0;
        eglGetConfigAttrib(eglDisplay, found[i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(eglDisplay, found[i], EGL_ALPHA_SIZE, &alpha);
        if (red == channel && alpha == 0) {
            config = found[i];
            break;
        }
    }
    // The only format number there is, and the only one setPixelFormat accepts; the real choice is
    // kept in config.
    return 1;
}

bool setPixelFormat(WindowHandle window, int32_t format)
{
    wl_surface* surface;
    wl_egl_window** eglWindow;
    int32_t width, height;
    wl_callback** frame;
    bool wallpaper;
    if (format != 1 || !windowSurface(window, surface, eglWindow, width, height, frame, wallpaper))
        return false;
    configChosen = true;
    if (wallpaper) {
        for (Output* output : link.outputs)
            makeOutputSurface(*output);
        // Succeeds even if no output has a surface yet: the wallpaper draws into its picture, and
        // showPicture passes over outputs without one.
        return true;
    }
    *eglWindow = wl_egl_window_create(surface, width, height);
    windowSurfaceOfContext =
        eglCreateWindowSurface(eglDisplay, config, reinterpret_cast<EGLNativeWindowType>(*eglWindow), nullptr);
    return windowSurfaceOfContext != EGL_NO_SURFACE;
}

bool createRenderingContext(WindowHandle window)
{
    wl_surface* surface;
    wl_egl_window** eglWindow;
    int32_t width, height;
    wl_callback** frame;
    bool wallpaper;
    // One context at a time: a second request fails until deleteRenderingContext has run. The new
    // context is not yet current; makeCurrent does that.
    if (!configChosen || context != EGL_NO_CONTEXT ||
        !windowSurface(window, surface, eglWindow, width, height, frame, wallpaper))
        return false;
    context = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT)
        return false;
    contextWindow = window;
    contextIsWallpaper = wallpaper;
    return true;
}

bool makeCurrent(WindowHandle window)
{
    if (context == EGL_NO_CONTEXT || window != contextWindow)
        return false;
    if (contextIsWallpaper)
        return currentOnPicture();
    if (!eglMakeCurrent(eglDisplay, windowSurfaceOfContext, windowSurfaceOfContext, context))
        return false;
    eglSwapInterval(eglDisplay, 0);
    return true;
}

void deleteRenderingContext(WindowHandle window)
{
    if (context == EGL_NO_CONTEXT || window != contextWindow)
        return;
    // The picture's objects are deleted while their context is current, then the context is
    // released, and only then destroyed. The window's surface and configChosen stay, so a new
    // context can be created without another setPixelFormat.
    if (contextIsWallpaper && eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        dropPicture();
    eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(eglDisplay, context);
    context = EGL_NO_CONTEXT;
    contextWindow = 0;
    contextIsWallpaper = false;
    framebuffer = colorBuffer = depthBuffer = 0;
}

void swapBuffers(WindowHandle window)
{
    if (context == EGL_NO_CONTEXT || window != contextWindow)
        return;
    if (contextIsWallpaper) {
        showPicture();
        return;
    }
    wl_surface* surface;
    wl_egl_window** eglWindow;
    int32_t width, height;
    wl_callback** frame;
    bool wallpaper;
    if (!windowSurface(window, surface, eglWindow, width, height, frame, wallpaper))
        return;
    // Asked for before the swap, whose commit carries the request to the compositor.
    requestFrame(surface, *frame);
    eglSwapBuffers(eglDisplay, windowSurfaceOfContext);
}

const char* glString(GLStringName name)
{
    // glGetString needs a current context; without one, or when it returns null, the caller gets
    // "" and never a null pointer.
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return "";
    GLenum which = GL_VENDOR;
    switch (name) {
    case GLVendor: which = GL_VENDOR; break;
    case GLRenderer: which = GL_RENDERER; break;
    case GLVersion: which = GL_VERSION; break;
    case GLExtensions: which = GL_EXTENSIONS; break;
    }
    const GLubyte* text = glGetString(which);
    return text ? reinterpret_cast<const char*>(text) : "";
}

const char* contextExtensions()
{
    if (eglDisplay == EGL_NO_DISPLAY)
        return nullptr;
    // The display's EGL extensions, not the GL ones, which glString gives; null while EGL is
    // closed.
    return eglQueryString(eglDisplay, EGL_EXTENSIONS);
}

void* procAddress(const char* name)
{
    // A non-null address does not prove that the driver supports the function; the extension
    // strings tell that.
    return name ? reinterpret_cast<void*>(eglGetProcAddress(name)) : nullptr;
}

} // namespace platform::wayland
