#include "camera/Camera.h"

#include <GL/gl.h>

#include <cmath>

namespace {
// Shared by every camera; single-threaded like the rest of the engine.
float viewportPixels[4];
}

void Camera::setViewport(float x, float y, float w, float h) {
    viewportX = x;
    viewportY = y;
    viewportWidth = w;
    viewportHeight = h;
}

FrustumBounds Camera::frustumBounds() const {
    return boundsFor(width, height, fieldOfView);
}

FrustumBounds Camera::boundsFor(int32_t width, int32_t height, float fieldOfView) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height > 0 ? height : 1);
    // The constant is pi / 360: the angle is aspect * fieldOfView / 4 degrees, so the vertical
    // opening widens with the window's aspect. That serves the screens from 4:3 to 16:9.
    //
    // Past 16:9 the angle would reach 90 degrees (a black picture at 4:1, an inverted one
    // beyond), so a wider window keeps the vertical opening of 16:9 and sees more of the meadow
    // to the sides, as a wider screen would, until the sides reach 70 degrees; wider still, it
    // sees a narrower band across the middle.
    //
    // Below 4:3 the formula would close the view like a telephoto lens (14 degrees across on a
    // portrait 9:16 screen, the sun twice the size), so a narrower window keeps the horizontal
    // opening of 4:3 and sees more sky and grass above and below, until the top and bottom
    // reach 55 degrees from the middle; taller still, it sees a narrower strip.
    const float served = aspect < narrowestAspect ? narrowestAspect : aspect < widestAspect ? aspect : widestAspect;
    float halfAngle = served * fieldOfView * 0.5f * 0.008726646f;
    // A field-of-view value far above 90 could still reach the pole within the served aspects.
    if (halfAngle > maxHalfAngle) halfAngle = maxHalfAngle;
    const float t = std::tan(halfAngle);
    if (aspect < narrowestAspect) {
        const float halfWidth = t * narrowestAspect;
        float top = halfWidth / aspect;
        const float tallest = maxPortraitHalfHeight > t ? maxPortraitHalfHeight : t;
        if (top > tallest) top = tallest;
        return {-top * aspect, top * aspect, -top, top, nearDistance, farDistance};
    }
    float halfWidth = t * aspect;
    if (aspect > widestAspect && halfWidth > maxHalfWidth)
        halfWidth = maxHalfWidth > t * widestAspect ? maxHalfWidth : t * widestAspect;
    const float top = aspect > widestAspect ? halfWidth / aspect : t;
    return {-halfWidth, halfWidth, -top, top, nearDistance, farDistance};
}

void Camera::updateViews() {
    Matrix4 view = Matrix4::identity();
    view.rotateX(-pitch);
    view.rotateZ(heading);
    rotationView = view;
    rotationView.transpose();

    view.translate(-position);
    fullView = view;
    fullView.transpose();
}

void Camera::update() {
    updateProjection(frustumBounds());
    updateViews();
}

void Camera::updateProjection(const FrustumBounds& b) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(b.left, b.right, b.bottom, b.top, b.nearPlane, b.farPlane);
    glGetFloatv(GL_PROJECTION_MATRIX, projection.m);
}

const float* Camera::getViewportPixels() const {
    viewportPixels[0] = static_cast<float>(width) * viewportX * 0.25f;
    viewportPixels[1] = static_cast<float>(height) * viewportY * 0.33333334f;
    viewportPixels[2] = static_cast<float>(width) * viewportWidth * 0.25f;
    viewportPixels[3] = static_cast<float>(height) * viewportHeight * 0.33333334f;
    return viewportPixels;
}

Matrix4 Camera::getView(int32_t kind) const {
    if (kind == FullView) return fullView;
    if (kind == RotationOnlyView) return rotationView;
    return Matrix4::identity();
}

void Camera::apply(int32_t kind) const {
    const float* v = getViewportPixels();
    glViewport(originX + static_cast<GLint>(v[0]), originY + static_cast<GLint>(v[1]), static_cast<GLsizei>(v[2]),
               static_cast<GLsizei>(v[3]));
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
    if (kind == FullView) glLoadMatrixf(fullView.m);
    else if (kind == RotationOnlyView) glLoadMatrixf(rotationView.m);
}
