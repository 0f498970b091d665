// The wire-frame box, captured with OpenGL's feedback mode.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "camera/GlContext.h"
#include "geometry/BoundingBox.h"

namespace {

using Point = std::array<float, 3>;

TEST(BoundingBoxGl, DrawWireDrawsTheTwelveEdgesOfTheWorldBox) {
    GlContext gl;
    ASSERT_TRUE(gl.ok()) << "no OpenGL context on $DISPLAY";
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The 20-unit cube maps onto 64 by 64 pixels and holds the whole moved box, from (1, 2, 3) to
    // (3, 4, 5), so no edge is clipped.
    glOrtho(-10, 10, -10, 10, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    BoundingBox box;
    box.set({-1, -1, -1}, {1, 1, 1});
    box.applyTransform(Matrix4::translation({2, 3, 4}));  // the world box is drawn

    GLfloat buffer[1024];
    // The buffer must be set before entering feedback mode. Twelve lines of one token and two xyz
    // points take 12 * 7 = 84 values; leaving the mode returns the count, negative on overflow.
    glFeedbackBuffer(1024, GL_3D, buffer);
    glRenderMode(GL_FEEDBACK);
    box.drawWire();
    const GLint used = glRenderMode(GL_RENDER);
    ASSERT_GT(used, 0);

    // Window coordinates back to world: x = (wx / 64) * 20 - 10, likewise y; z from depth.
    auto world = [](const GLfloat* v) {
        // Depth 0 is the near side, world z = 10, hence the factor -10.
        return Point{v[0] / 64 * 20 - 10, v[1] / 64 * 20 - 10, (v[2] * 2 - 1) * -10};
    };
    auto rounded = [](Point p) {
        // Removes window coordinate error, so equal corners compare equal in the set.
        for (float& c : p) c = std::round(c);
        return p;
    };
    std::set<std::pair<Point, Point>> edges;
    int segments = 0;
    for (GLint i = 0; i < used;) {
        const GLfloat token = buffer[i++];
        ASSERT_TRUE(token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) << token;
        Point a = rounded(world(buffer + i));
        Point b = rounded(world(buffer + i + 3));
        i += 6;
        // Orders the ends, so an edge drawn in either direction counts as the same one.
        if (b < a) std::swap(a, b);
        edges.insert({a, b});
        ++segments;
    }
    EXPECT_EQ(segments, 12);
    ASSERT_EQ(edges.size(), 12u) << "no edge twice";
    for (const auto& [a, b] : edges) {
        int differing = 0;
        for (int k = 0; k < 3; ++k) {
            const float lo = k == 0 ? 1 : (k == 1 ? 2 : 3), hi = lo + 2;
            EXPECT_TRUE(a[k] == lo || a[k] == hi) << k;
            EXPECT_TRUE(b[k] == lo || b[k] == hi) << k;
            differing += a[k] != b[k];
        }
        EXPECT_EQ(differing, 1) << "an edge joins two corners along one axis";
    }
}

}  // namespace
