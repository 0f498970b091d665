#pragma once
// How the world is seen: the eye, its turn, its field of view and the part of the window it
// paints. The camera manager refreshes the matrices once per frame; everything else reads them.
// World convention: Z up. Pitch 0 looks straight down (-Z); pitch pi/2 looks along +Y.

#include <cstdint>

#include "math/Matrix4.h"
#include "math/Vector.h"

// Which view matrix a camera hands out or loads; other values select none.
enum ViewKind : int32_t { FullView = 0, RotationOnlyView = 1 };

// The arguments the projection is made from (what glFrustum receives).
struct FrustumBounds {
    float left, right, bottom, top, nearPlane, farPlane;
};

class Camera {
public:
    static constexpr float nearDistance = 1.0f;
    static constexpr float farDistance = 1000.0f;
    // The aspects the field-of-view formula serves as written, 4:3 to 16:9. Wider windows keep
    // 16:9's vertical opening and see more to the sides, up to maxHalfWidth; narrower ones keep
    // 4:3's horizontal opening and see more above and below, up to maxPortraitHalfHeight.
    static constexpr float narrowestAspect = 4.0f / 3.0f;
    static constexpr float widestAspect = 16.0f / 9.0f;
    // tan 70 degrees: the widest the horizontal half-opening gets (140 degrees across); windows
    // wider still see a narrower band across the middle.
    static constexpr float maxHalfWidth = 2.7474774f;
    // tan 55 degrees: the tallest the vertical half-opening gets below 4:3 (110 degrees from top
    // to bottom, reached a little past 9:16); windows taller still see a narrower strip.
    static constexpr float maxPortraitHalfHeight = 1.4281480f;
    // 80 degrees: the most the vertical half-opening may reach, whatever the field of view.
    static constexpr float maxHalfAngle = 1.3962634f;

    void setSize(int32_t width_, int32_t height_) { width = width_; height = height_; }
    // Where the camera's window area begins in the real window, in pixels from its bottom-left
    // corner: the monitor it paints when the window spans several. Only apply uses it.
    void setOrigin(int32_t x, int32_t y) { originX = x; originY = y; }
    // In units of the 4 x 3 grid over the window: (0, 0, 4, 3) is the whole window.
    void setViewport(float x, float y, float w, float h);
    void setFieldOfView(float degrees) { fieldOfView = degrees; }
    void setPosition(const Vector3& p) { position = p; }
    void setPitch(float radians) { pitch = radians; }
    void setHeading(float radians) { heading = radians; }

    // Recomputes the three matrices; needs a current OpenGL context. Leaves OpenGL's projection
    // matrix at the camera's projection and the matrix mode at projection.
    void update();
    // Loads a projection of these bounds and reads it back into projection (needs a context):
    // update does it with the camera's own bounds, the camera manager with those of all monitors.
    void updateProjection(const FrustumBounds& bounds);
    // Sets OpenGL's viewport, loads the projection and, for FullView or RotationOnlyView, the
    // modelview matrix; any other kind leaves the modelview matrix as it is.
    void apply(int32_t kind) const;

    // The viewport in pixels (x, y, width, height), in a buffer shared by all cameras that the
    // next call overwrites.
    const float* getViewportPixels() const;
    // The viewport is the whole of the camera's window area (the view it is drawn into).
    bool coversArea() const {
        return viewportX == 0.0f && viewportY == 0.0f && viewportWidth == 4.0f && viewportHeight == 3.0f;
    }
    Vector3 getPosition() const { return position; }
    // In OpenGL's element order, as OpenGL returned it.
    Matrix4 getProjection() const { return projection; }
    // In OpenGL's element order; the identity for a kind that is neither view.
    Matrix4 getView(int32_t kind) const;

    // The projection's bounds from the size and field of view. The field-of-view value is
    // scaled by the aspect: for 4:3 and 90 the vertical opening is 60 degrees. Past 16:9 the
    // vertical opening stays that of 16:9, below 4:3 the horizontal one that of 4:3 (boundsFor).
    FrustumBounds frustumBounds() const;
    // The same for any size: finite, upright and below 180 degrees both ways at every aspect.
    static FrustumBounds boundsFor(int32_t width, int32_t height, float fieldOfView);
    // The two view matrices from position, pitch and heading (no OpenGL needed).
    void updateViews();

    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    float viewportX = 0.0f;
    float viewportY = 0.0f;
    float viewportWidth = 4.0f;
    float viewportHeight = 3.0f;
    float fieldOfView = 90.0f;
    Vector3 position;
    float pitch = 0.0f;
    float heading = 0.0f;
    Matrix4 projection;
    Matrix4 rotationView;
    Matrix4 fullView;
};
