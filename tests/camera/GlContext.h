/*
 * Opens the default X display, picks a double-buffered RGBA visual with at least 16 depth bits and
 * makes a context current on a 64 by 64 window. Without a display or a fitting visual the
 * constructor stops early and ok() stays false, so a test has to ask it before making OpenGL
 * calls.
 */
#pragma once
// A small OpenGL context on an unmapped X window for tests that read OpenGL state back.

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

class GlContext {
public:
    GlContext() {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        int attributes[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, 0};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (!visual) return;
        const Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes wa{};
        // The chosen visual may differ from the root window's, and a colormap inherited from the
        // root would then be refused.
        wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        colormap = wa.colormap;
        window = XCreateWindow(display, root, 0, 0, 64, 64, 0, visual->depth, InputOutput, visual->visual,
                               CWColormap, &wa);
        context = glXCreateContext(display, visual, nullptr, True);
        XFree(visual);
        ready = context && glXMakeCurrent(display, window, context);
    }
    ~GlContext() {
        if (!display) return;
        // A context that is still current would only be marked for deletion, so it is detached
        // first.
        glXMakeCurrent(display, 0, nullptr);
        if (context) glXDestroyContext(display, context);
        if (window) XDestroyWindow(display, window);
        if (colormap) XFreeColormap(display, colormap);
        XCloseDisplay(display);
    }
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ok() const { return ready; }

private:
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    bool ready = false;
};
