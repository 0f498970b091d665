/*
 * Keeps one frame's scale and uses it twice: to shrink the views before drawing and to enlarge the
 * drawn corner afterwards. frame() must run first in each frame, since it stores the scale and
 * window size that scaled() and stretch() read. The texture lives from one stretch() to the next
 * and is replaced only when the corner outgrows it. At scale 1 scaled() hands views back unchanged
 * and stretch() makes no OpenGL call.
 */
#include "window/DrawScale.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "window/GLWindow.h"

namespace {

int32_t scaledLength(int32_t length, float scale) { return int32_t(std::lround(double(length) * scale)); }

// The smallest power of two at least n: textures of any OpenGL version take it.
int32_t powerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
}

} // namespace

DrawScale::DrawScale()
    : overrideScale(-1.0f), current(1.0f), windowWidth(0), windowHeight(0), texture(0), textureWidth(0),
      textureHeight(0) {}

void DrawScale::frame(float configured, int32_t width, int32_t height) {
    // An override of 0 still counts as one and is then raised to smallest; only a negative one
    // yields to the configuration.
    float s = overrideScale >= 0.0f ? overrideScale : configured;
    // The negated comparison also catches a NaN, which fails every ordering test: 0.1 becomes
    // 0.25, a NaN becomes 1.
    if (!(s >= smallest)) s = std::isnan(s) ? 1.0f : smallest;
    current = s < 1.0f ? s : 1.0f;
    windowWidth = width;
    windowHeight = height;
}

ViewRect DrawScale::scaled(const ViewRect& view) const {
    if (current >= 1.0f) return view;
    // Both edges are scaled, so neighbouring monitors' views still meet without a gap.
    const int32_t left = scaledLength(view.x, current), bottom = scaledLength(view.y, current);
    // The width is the difference of rounded edges, not a rounded width. At 0.5, two views 1365
    // wide get edges 0, 683 and 1365, so widths 683 and 682; rounding each width would give 683
    // twice and pass the corner's edge by a pixel.
    const int32_t right = scaledLength(view.x + view.width, current);
    const int32_t top = scaledLength(view.y + view.height, current);
    return ViewRect{left, bottom, std::max(right - left, 1), std::max(top - bottom, 1)};
}

void DrawScale::stretch() {
    if (current >= 1.0f || windowWidth < 1 || windowHeight < 1) return;
    const int32_t width = std::max(scaledLength(windowWidth, current), 1);
    const int32_t height = std::max(scaledLength(windowHeight, current), 1);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // A smaller corner reuses the texture and fills part of it. A 1280x1024 window at 0.5 needs
    // 640x512, which makes a texture of 1024x512.
    if (!texture || width > textureWidth || height > textureHeight) {
        release();
        GLuint made = 0;
        glGenTextures(1, &made);
        texture = made;
        textureWidth = powerOfTwoAtLeast(width);
        textureHeight = powerOfTwoAtLeast(height);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureWidth, textureHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps; with only level 0 present the texture
        // would count as incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);

    glViewport(0, 0, windowWidth, windowHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    // glPushAttrib does not save matrices, so both are pushed by hand. With identity in each, the
    // vertices at -1 and 1 are the window's corners.
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // From the first texel's centre to the last's, so that filtering never reaches past them.
    const float u0 = 0.5f / float(textureWidth), u1 = (float(width) - 0.5f) / float(textureWidth);
    const float v0 = 0.5f / float(textureHeight), v1 = (float(height) - 0.5f) / float(textureHeight);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u0, v0);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(u1, v0);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(u0, v1);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(u1, v1);
    glVertex2f(1.0f, 1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

void DrawScale::release() {
    if (texture) {
        GLuint held = texture;
        glDeleteTextures(1, &held);
    }
    texture = 0;
    // Zeroed sizes go with the zero name, so the next stretch() builds a new texture.
    textureWidth = textureHeight = 0;
}
