// The wallpaper's frames read back for Plasma's wallpaper plugin (PlasmaHost.h).

#include "platform/x11/X11Internal.h"

#include "platform/system/PlasmaHost.h"

#include <GL/gl.h>

#include <vector>

namespace platform::x11 {

namespace {
std::vector<uint8_t> frame;
int lastWidth = 0, lastHeight = 0;
} // namespace

bool handFrameToPlasma(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (width != lastWidth || height != lastHeight) {
        // The drawable's buffers follow a new size of the window only once the context layer
        // looks at it again, which a swap makes it do (nothing is shown: the window is unmapped).
        // This frame was drawn into the old buffers: it is not handed over.
        lastWidth = width;
        lastHeight = height;
        return true;
    }
    frame.resize(size_t(width) * size_t(height) * 4);
    // The engine's own pack state and read buffer stay as they were.
    GLint alignment = 4, rowLength = 0, readBuffer = GL_BACK;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    // Bottom-up rows of blue, green, red and a fourth byte: a BMP's own order, nothing to convert.
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    glReadBuffer(GLenum(readBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    if (glGetError() == GL_NO_ERROR)
        plasmaHandOver(frame.data(), width, height);
    return false;
}

} // namespace platform::x11
