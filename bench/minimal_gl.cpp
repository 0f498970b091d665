// The floor for bench/peers.sh: the least a program can draw and still be a moving full-screen
// picture like the wallpaper's. One full-screen textured layer and 300 textured, blended quads
// that move every frame, in a full-screen window of its own (GLX, whatever renderer Mesa picks),
// at a fixed rate paced by sleeping to absolute deadlines. With --fragments F it draws further
// blended full-screen layers (the last one cut to a band) until every pixel is shaded F times on
// average, so that it can be set to the fragments a pixel of another program.
//
//   minimal_gl [--fps N] [--fragments F] [--quads N] [--seconds S] [--count]
//
// --count prints the fragments shaded in one frame, a pixel (GL_ARB_pipeline_statistics_query),
// beside the planned figure. The program ends on SIGTERM or SIGINT, or after --seconds.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

struct Options {
    double fps = 15.0;
    double fragments = 0.0; // 0: one layer and the quads only
    int quads = 300;
    double seconds = 0.0; // 0: until a signal
    bool count = false;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--fps" && hasValue)
            options.fps = std::atof(argv[++i]);
        else if (arg == "--fragments" && hasValue)
            options.fragments = std::atof(argv[++i]);
        else if (arg == "--quads" && hasValue)
            options.quads = std::atoi(argv[++i]);
        else if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--count")
            options.count = true;
        else
            return false;
    }
    return options.fps > 0.0 && options.quads >= 0 && options.fragments >= 0.0 && options.seconds >= 0.0;
}

// A texture made here, not read: the cost is in sampling and blending, not in what it shows.
GLuint makeTexture(int size, bool sprite)
{
    std::vector<uint8_t> texels(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* t = &texels[(size_t(y) * size + x) * 4];
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            t[0] = uint8_t(128 + 100 * std::sin(u * 19.0 + v * 3.0));
            t[1] = uint8_t(128 + 100 * std::sin(v * 23.0 - u * 5.0));
            t[2] = uint8_t(128 + 100 * std::cos((u + v) * 11.0));
            if (sprite) {
                // Soft round wings: opaque in the middle, see-through at the rim.
                const double r = std::hypot(u - 0.5, v - 0.5) * 2.0;
                t[3] = uint8_t(255 * std::clamp(1.2 - r, 0.0, 1.0));
            } else {
                t[3] = 160; // the layers past the first are blended
            }
        }
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return id;
}

// Corners as x, y, s, t in normalised device coordinates, two triangles a quad.
void pushQuad(std::vector<float>& v, float x0, float y0, float x1, float y1)
{
    const float q[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                           {x0, y0, 0, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
    for (const auto& c : q)
        v.insert(v.end(), c, c + 4);
}

void upload(GLuint buffer, const std::vector<float>& v, GLenum usage)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), usage);
}

void drawFrom(GLuint buffer, GLsizei first, GLsizei corners)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), nullptr);
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), reinterpret_cast<const void*>(2 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, first, corners);
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void sleepUntil(double when)
{
    timespec t{};
    t.tv_sec = time_t(when);
    t.tv_nsec = long((when - double(t.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR && !stopRequested) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: minimal_gl [--fps N] [--fragments F] [--quads N] [--seconds S] [--count]\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "minimal_gl: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(display, screen, attributes);
    if (!visual) {
        std::fprintf(stderr, "minimal_gl: no double-buffered RGB visual\n");
        return 1;
    }
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    wa.override_redirect = True;
    wa.border_pixel = 0;
    const Window window = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, visual->depth,
                                        InputOutput, visual->visual, CWColormap | CWOverrideRedirect | CWBorderPixel, &wa);
    XMapRaised(display, window);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (!context || !glXMakeCurrent(display, window, context)) {
        std::fprintf(stderr, "minimal_gl: no GLX context\n");
        return 1;
    }
    XFree(visual);

    const GLuint layerTexture = makeTexture(1024, false);
    const GLuint spriteTexture = makeTexture(64, true);
    GLuint buffers[2] = {};
    glGenBuffers(2, buffers);
    const GLuint layerBuffer = buffers[0], quadBuffer = buffers[1];
    glViewport(0, 0, width, height);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Each quad is 1/32 of the screen wide and 1/24 high, so the quads cover quads / 768 of it
    // (0.39 for 300), wherever they are: they stay inside the screen.
    const float quadWidth = 2.0f / 32.0f, quadHeight = 2.0f / 24.0f;
    const double quadShare = options.quads / 768.0;
    // The layers past the first make up what the first and the quads leave of the fragments
    // asked for; the last of them is a band across the bottom of the screen.
    const double extra = std::max(0.0, options.fragments - 1.0 - quadShare);
    const int fullLayers = int(std::floor(extra));
    const double band = extra - fullLayers;

    std::vector<float> layers, quads;
    pushQuad(layers, -1, -1, 1, 1);
    for (int i = 0; i < fullLayers; ++i)
        pushQuad(layers, -1, -1, 1, 1);
    if (band > 0.0)
        pushQuad(layers, -1, -1, 1, float(-1.0 + 2.0 * band));
    upload(layerBuffer, layers, GL_STATIC_DRAW);
    const GLsizei layerCorners = GLsizei(layers.size() / 4);

    using GenQueries = void (*)(GLsizei, GLuint*);
    using QueryOp = void (*)(GLenum, GLuint);
    using EndQuery = void (*)(GLenum);
    using QueryResult = void (*)(GLuint, GLenum, GLuint64*);
    auto genQueries = reinterpret_cast<GenQueries>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glGenQueries")));
    auto beginQuery = reinterpret_cast<QueryOp>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glBeginQuery")));
    auto endQuery = reinterpret_cast<EndQuery>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glEndQuery")));
    auto queryResult =
        reinterpret_cast<QueryResult>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glGetQueryObjectui64v")));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    bool counting = options.count && genQueries && beginQuery && endQuery && queryResult && extensions &&
                    std::strstr(extensions, "GL_ARB_pipeline_statistics_query");
    if (options.count && !counting)
        std::printf("minimal_gl: fragments not counted (no GL_ARB_pipeline_statistics_query)\n");
    GLuint query = 0;
    if (counting)
        genQueries(1, &query);

    std::printf("minimal_gl: %d x %d, %s, %.1f frames a second, %d quads, %d layers and a band of %.3f: "
                "%.3f fragments a pixel planned\n",
                width, height, reinterpret_cast<const char*>(glGetString(GL_RENDERER)), options.fps, options.quads,
                1 + fullLayers, band, 1.0 + fullLayers + band + quadShare);
    std::fflush(stdout);

    const double interval = 1.0 / options.fps;
    const double start = now();
    double due = start;
    long frames = 0;
    while (!stopRequested && (options.seconds == 0.0 || now() - start < options.seconds)) {
        const double t = due - start;
        const bool countThis = counting && frames == 2;
        if (countThis)
            beginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);

        // The first layer opaque, the others blended over it: each of their fragments is
        // shaded and written (an opaque layer over a whole tile could let the rasteriser drop
        // what lies below).
        glBindTexture(GL_TEXTURE_2D, layerTexture);
        glDisable(GL_BLEND);
        drawFrom(layerBuffer, 0, 6);
        glEnable(GL_BLEND);
        if (layerCorners > 6)
            drawFrom(layerBuffer, 6, layerCorners - 6);
        quads.clear();
        for (int i = 0; i < options.quads; ++i) {
            // Each on a path of its own over the screen, like a swarm.
            const double a = t * (0.3 + 0.002 * i) + i * 1.7, b = t * (0.23 + 0.003 * i) + i * 0.9;
            const float cx = float(std::sin(a) * (1.0 - quadWidth / 2)), cy = float(std::cos(b) * (1.0 - quadHeight / 2));
            pushQuad(quads, cx - quadWidth / 2, cy - quadHeight / 2, cx + quadWidth / 2, cy + quadHeight / 2);
        }
        glBindTexture(GL_TEXTURE_2D, spriteTexture);
        upload(quadBuffer, quads, GL_STREAM_DRAW);
        drawFrom(quadBuffer, 0, GLsizei(quads.size() / 4));
        if (countThis)
            endQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        glXSwapBuffers(display, window);
        ++frames;
        if (countThis) {
            GLuint64 shaded = 0;
            queryResult(query, GL_QUERY_RESULT, &shaded);
            std::printf("minimal_gl: shaded fragments a pixel %.3f\n", double(shaded) / (double(width) * height));
            std::fflush(stdout);
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        due += interval;
        const double late = now() - due;
        if (late > interval)
            due = now(); // fallen behind: a new beat rather than a race
        else
            sleepUntil(due);
    }
    std::printf("minimal_gl: %ld frames in %.2f s\n", frames, now() - start);
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
