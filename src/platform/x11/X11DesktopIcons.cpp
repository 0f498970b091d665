#include "platform/x11/X11DesktopIcons.h"

#include "platform/x11/DesktopPixels.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xutil.h>

#include <GL/glx.h>

#include <cstring>

namespace platform::x11 {

namespace {

using x11::windowDisplay;

// One tile of the icon picture: drawn only when something of the icons lies in it.
constexpr int tileSize = 64;

// Reads a part of a drawable as 8-bit RGB triples; false when the server cannot give it.
bool readPart(Drawable d, int x, int y, int w, int h, std::vector<uint8_t>& rgb)
{
    unsigned long mark = errorCount();
    XImage* image = XGetImage(windowDisplay, d, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                              ZPixmap);
    // The sync comes before the test of the image so that an error from the request is known by
    // then. An image that arrived despite an error is still freed.
    if (!syncedWithoutError(windowDisplay, mark) || !image) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    // Sized only after success, so a failed read leaves the caller's vector as it was.
    rgb.resize(static_cast<size_t>(w) * h * 3);
    // A pixmap has no visual, so its image comes without channel masks: it holds what the
    // screen's true-colour visuals hold.
    if (!image->red_mask && !image->green_mask && !image->blue_mask) {
        image->red_mask = 0xFF0000;
        image->green_mask = 0xFF00;
        image->blue_mask = 0xFF;
    }
    const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                      image->blue_mask == 0xFF && image->byte_order == LSBFirst;
    for (int row = 0; row < h; ++row) {
        uint8_t* out = &rgb[static_cast<size_t>(row) * w * 3];
        if (fast) {
            // Rows are stepped by bytes_per_line because the server may pad them beyond width
            // times four.
            const uint8_t* in = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
            for (int col = 0; col < w; ++col, in += 4, out += 3) {
                // With the low byte first, a pixel 0xRRGGBB lies in memory as blue, green, red,
                // unused, so the order is reversed here.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else {
            for (int col = 0; col < w; ++col, out += 3) {
                const unsigned long p = XGetPixel(image, col, row);
                out[0] = static_cast<uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask | 1));
                out[1] = static_cast<uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask | 1));
                out[2] = static_cast<uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask | 1));
            }
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace

// Returns false when the window cannot be read or when no background is found to compare it with.
// The x and y are the window's place within the published picture.
bool DesktopIcons::readAll(Window window_, Pixmap published, int x, int y, int width_, int height_)
{
    window = window_;
    originX = x;
    originY = y;
    width = width_;
    height = height_;
    // All zero means fully transparent, so nothing counts as an icon until the read below fills it
    // in.
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    // Rounds up so that a partial tile at the edge counts: a width of 1920 gives 30 tiles, 1921
    // gives 31.
    tilesAcross = (width + tileSize - 1) / tileSize;
    tilesDown = (height + tileSize - 1) / tileSize;
    tileUsed.assign(static_cast<size_t>(tilesAcross) * tilesDown, 0);
    textureStale = true;

    // A redirected window answers for its own contents, whatever stands over it on screen. A
    // published picture that is not what the window shows around its icons (one left behind
    // by a desktop program that has gone) is no background.
    std::vector<uint8_t> all, shown;
    if (!readPart(window, 0, 0, width, height, all))
        return false;
    rootPicture = published;
    if (rootPicture && (!readPart(rootPicture, originX, originY, width, height, shown) || !mostlyEqual(all, shown)))
        rootPicture = 0;
    // The single colour is tried only when no published picture was accepted, so at most one kind
    // of background is in force.
    solidBackground = !rootPicture && dominantColour(all, solid);
    if (!rootPicture && !solidBackground)
        return false;
    return readChanged(0, 0, width, height);
}

bool DesktopIcons::readChanged(int x, int y, int w, int h, bool dragging_)
{
    dragging = dragging_;
    if (x < 0) { w += x; x = 0; }
    if (y < 0) { h += y; y = 0; }
    if (x + w > width) w = width - x;
    if (y + h > height) h = height - y;
    if (w <= 0 || h <= 0 || pixels.empty())
        return true;
    // One pixel more on each side, so that the kept part's edge pixels know their neighbours.
    const int x0 = x > 0 ? x - 1 : x, y0 = y > 0 ? y - 1 : y;
    const int x1 = x + w < width ? x + w + 1 : x + w;
    const int y1 = y + h < height ? y + h + 1 : y + h;
    const int bw = x1 - x0, bh = y1 - y0;
    std::vector<uint8_t> shown, background;
    if (!readPart(window, x0, y0, bw, bh, shown))
        return false;
    if (!solidBackground && !readPart(rootPicture, originX + x0, originY + y0, bw, bh, background))
        return false;
    std::vector<uint8_t> block(static_cast<size_t>(bw) * bh * 4);
    iconsOfBlock(shown.data(), solidBackground ? solid : background.data(), solidBackground, bw, bh, block.data(),
                 !dragging);
    for (int row = 0; row < h; ++row)
        std::memcpy(&pixels[(static_cast<size_t>(y + row) * width + x) * 4],
                    &block[(static_cast<size_t>(y - y0 + row) * bw + (x - x0)) * 4], static_cast<size_t>(w) * 4);
    markTiles(x, y, w, h);
    textureStale = true;
    return true;
}

// Rescans each touched tile in full, not just the changed area, because icons elsewhere in the
// tile keep it in use. An area with x = 60 and w = 10 touches tiles 0 and 1.
void DesktopIcons::markTiles(int x, int y, int w, int h)
{
    for (int ty = y / tileSize; ty <= (y + h - 1) / tileSize && ty < tilesDown; ++ty)
        for (int tx = x / tileSize; tx <= (x + w - 1) / tileSize && tx < tilesAcross; ++tx) {
            bool used = false;
            const int x0 = tx * tileSize, y0 = ty * tileSize;
            const int x1 = x0 + tileSize < width ? x0 + tileSize : width;
            const int y1 = y0 + tileSize < height ? y0 + tileSize : height;
            for (int yy = y0; yy < y1 && !used; ++yy) {
                // Offset 3 is the alpha byte; any nonzero alpha makes the tile used.
                const uint8_t* p = &pixels[(static_cast<size_t>(yy) * width + x0) * 4 + 3];
                for (int xx = x0; xx < x1; ++xx, p += 4)
                    if (*p) {
                        used = true;
                        break;
                    }
            }
            tileUsed[static_cast<size_t>(ty) * tilesAcross + tx] = used;
        }
}

// Makes no OpenGL calls, so the texture name stays and is reused; dropping textureReady makes the
// next draw allocate its storage again.
void DesktopIcons::clear()
{
    window = 0;
    pixels.clear();
    tileUsed.clear();
    tilesAcross = tilesDown = 0;
    rootPicture = 0;
    solidBackground = false;
    textureReady = false;
}

// Needs a current OpenGL context. The offset ox, oy is where the picture's top left corner lands
// in the frame.
void DesktopIcons::draw(int ox, int oy, int frameWidth, int frameHeight)
{
    if (pixels.empty())
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The attribute stack does not hold matrices, so each one is pushed on its own and popped at
    // the end.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Puts the origin at the top left with y growing downwards, matching the row order of the
    // picture.
    glOrtho(0, frameWidth, frameHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glViewport(0, 0, frameWidth, frameHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // Only the first texture unit draws: the engine may have left others on.
    using ActiveTexture = void (*)(GLenum);
    static ActiveTexture activeTexture =
        reinterpret_cast<ActiveTexture>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glActiveTextureARB")));
    if (activeTexture) {
        GLint units = 1;
        glGetIntegerv(0x84E2 /* GL_MAX_TEXTURE_UNITS */, &units);
        // Counts down so that unit 0 is left active for the binding and drawing below.
        for (GLint u = units - 1; u >= 0; --u) {
            activeTexture(static_cast<GLenum>(0x84C0 /* GL_TEXTURE0 */ + u));
            glDisable(GL_TEXTURE_1D);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
    }
    if (!texture)
        glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Sides are rounded up to powers of two: a width of 1920 gets a texture 2048 wide, of which
    // only the left part is filled.
    int tw = 1, th = 1;
    while (tw < width)
        tw *= 2;
    while (th < height)
        th *= 2;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (tw != textureWidth || th != textureHeight || !textureReady) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        textureWidth = tw;
        textureHeight = th;
        // Fresh storage has no defined contents, so the picture must be uploaded even if it has
        // not changed.
        textureStale = true;
        textureReady = true;
    }
    if (textureStale) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels.data());
        textureStale = false;
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // the picture is premultiplied

    glBegin(GL_QUADS);
    for (int ty = 0; ty < tilesDown; ++ty)
        for (int tx = 0; tx < tilesAcross; ++tx) {
            if (!tileUsed[static_cast<size_t>(ty) * tilesAcross + tx])
                continue;
            const int x0 = tx * tileSize, y0 = ty * tileSize;
            const int x1 = x0 + tileSize < width ? x0 + tileSize : width;
            const int y1 = y0 + tileSize < height ? y0 + tileSize : height;
            // Coordinates are fractions of the texture, not of the picture: the right edge at 1920
            // in a 2048 texture is 0.9375.
            const float s0 = static_cast<float>(x0) / tw, s1 = static_cast<float>(x1) / tw;
            const float t0 = static_cast<float>(y0) / th, t1 = static_cast<float>(y1) / th;
            glTexCoord2f(s0, t0);
            glVertex2i(ox + x0, oy + y0);
            glTexCoord2f(s1, t0);
            glVertex2i(ox + x1, oy + y0);
            glTexCoord2f(s1, t1);
            glVertex2i(ox + x1, oy + y1);
            glTexCoord2f(s0, t1);
            glVertex2i(ox + x0, oy + y1);
        }
    glEnd();

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    // Popped last, which also brings back the caller's matrix mode after the switches above.
    glPopAttrib();
}

} // namespace platform::x11
