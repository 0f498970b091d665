#include "flares/LensFlare.h"

#include <GL/gl.h>

#include <algorithm>

#include "base/memory/MemoryManager.h"
#include "geometry/ClipPolygon.h"
#include "geometry/Plane.h"
#include "math/Matrix4.h"
#include "models/ModelManager.h"
#include "camera/Camera.h"
#include "shaders/ShaderManager.h"

LensFlare::LensFlare()
    : free(true), visible(false), widthScale(1.0f), elementCount(0), elements(nullptr), shaderDescription{}, shaderHandle(-1),
      intensity(0.0f)
{
}

void LensFlare::release()
{
    if (free)
        return;
    if (services.memory)
        services.memory->free(elements);
    if (services.shaders && shaderHandle >= 0)
        services.shaders->removeShader(shaderHandle);
    free = true;
    visible = false;
    elements = nullptr;
    elementCount = 0;
    shaderHandle = -1;
    widthScale = 1.0f;
    intensity = 0.0f;
    position = Vector3();
}

void LensFlare::testVisibility(const Camera& camera)
{
    visible = false;

    // The light is eye-relative: only the camera's orientation takes part.
    const Matrix4 projection = camera.getProjection();
    const Matrix4 view = camera.getView(RotationOnlyView);
    // Both are in OpenGL's order, so view x projection is the clip matrix projection . view.
    const Matrix4 clip = view * projection;
    const Plane nearPlane = Plane::fromCoefficients(clip[2] + clip[3], clip[6] + clip[7], clip[10] + clip[11],
                                                    clip[14] + clip[15]);
    bool failed = nearPlane.signedDistance(position) < 0.0f;

    float viewport[4];
    std::copy_n(camera.getViewportPixels(), 4, viewport); // the camera's buffer is shared
    const Vector3 window = projectToWindow(position, view.m, projection.m, viewport);

    // Width and height serve as right and top limits: every camera's viewport starts at the
    // window's corner.
    if (!failed && (window.x < viewport[0] || window.y < viewport[1] || window.x > viewport[2] ||
                    window.y > viewport[3]))
        failed = true;

    if (!failed && services.models) {
        const Vector3 eye = camera.getPosition();
        if (services.models->isRayBlocked(Ray(eye, position - eye)))
            failed = true;
    }

    // The overlay is 4 x 3 units whatever the window's shape: the elements are squares in
    // pixels, so on a wide window their overlay width shrinks with the aspect.
    widthScale = widthScaleFor(viewport[2], viewport[3]);

    // A flare that has faded out need not follow its light any more.
    if (failed && intensity < negligible)
        return;

    screenVector = Vector3(4.0f * window.x / viewport[2], 3.0f * window.y / viewport[3], window.z + 5.0f) -
                   overlayCentre;
    visible = !failed;
}

void LensFlare::fade(float dt)
{
    if (visible)
        intensity = std::min(1.0f, intensity + fadeRate * dt);
    else
        intensity = std::max(0.0f, intensity - fadeRate * dt);
}

float LensFlare::widthScaleFor(float viewportWidth, float viewportHeight)
{
    if (viewportWidth <= 0.0f || viewportHeight <= 0.0f)
        return 1.0f;
    // An overlay unit is w / 4 pixels across and h / 3 up.
    return (4.0f * viewportHeight) / (3.0f * viewportWidth);
}

void LensFlare::stripCorners(const Vector3& c, float s, float widthScale, float (&corners)[4][4])
{
    const float across = s * widthScale;
    const float table[4][4] = {
        {c.x + across, c.y - s, 0.0f, 0.0f},
        {c.x + across, c.y + s, 0.0f, 1.0f},
        {c.x - across, c.y - s, 1.0f, 0.0f},
        {c.x - across, c.y + s, 1.0f, 1.0f},
    };
    std::copy_n(&table[0][0], 16, &corners[0][0]);
}

void LensFlare::drawElements() const
{
    if (!services.shaders)
        return;
    // Each element's frame replaces the last one's (binding sets every state a shader has, and
    // only what differs changes); a frame that cannot be bound leaves none bound. The last one
    // is unbound after the loop.
    for (int32_t i = 0; i < elementCount; ++i) {
        const LensFlareElement& e = elements[i];
        const Vector3 c = elementCentre(e.axisPosition);
        if (!services.shaders->bindShaderFrame(shaderHandle, 0, e.textureIndex))
            services.shaders->unbindShader();
        glColor3f(e.red * intensity, e.green * intensity, e.blue * intensity);
        float corners[4][4];
        stripCorners(c, e.size, widthScale, corners);
        glBegin(GL_TRIANGLE_STRIP);
        for (const float(&v)[4] : corners) {
            glTexCoord2f(v[2], v[3]);
            glVertex3f(v[0], v[1], c.z);
        }
        glEnd();
    }
    if (elementCount > 0)
        services.shaders->unbindShader();
}
