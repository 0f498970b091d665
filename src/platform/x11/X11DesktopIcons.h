#pragma once
// The icons of a desktop program's window with the window's own background taken away: a
// premultiplied RGBA picture of the window's size, read where the window changed, kept in tiles
// that say where anything lies, and drawn over the wallpaper's finished frame. Used by the
// desktop watch (X11Desktop.cpp) only.

#include <X11/Xlib.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

namespace platform::x11 {

class DesktopIcons {
public:
    // Reads the whole window (at x, y of the root, of the size given) and decides its
    // background: the published root picture where the window shows it (0: none published),
    // else the one colour that fills half of it. False, with nothing to draw, when neither.
    bool readAll(Window window, Pixmap published, int x, int y, int width, int height);
    // Reads a changed part of the window again over the background readAll decided; false when
    // the server cannot give it. dragging: a pointer button is held over the desktop, so what
    // changed may be a see-through selection rectangle: nothing is made opaque that is not so.
    bool readChanged(int x, int y, int w, int h, bool dragging = false);
    // Draws the tiles that hold anything at (ox, oy) of a frame of that size; the wallpaper's
    // context is current, and every state it changes is put back.
    void draw(int ox, int oy, int frameWidth, int frameHeight);
    // Forgets the window (its texture stays for the next one of the same context).
    void clear();
    bool empty() const { return pixels.empty(); }

private:
    void markTiles(int x, int y, int w, int h);

    Window window = 0;
    int originX = 0, originY = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels; // premultiplied RGBA, width x height
    std::vector<uint8_t> tileUsed;
    int tilesAcross = 0, tilesDown = 0;
    Pixmap rootPicture = 0;      // the background, or
    bool solidBackground = false; // one colour
    uint8_t solid[3] = {0, 0, 0};
    GLuint texture = 0;
    int textureWidth = 0, textureHeight = 0;
    bool textureStale = false;
    bool textureReady = false;
    bool dragging = false; // what was last read was read while a pointer button was held
};

} // namespace platform::x11
