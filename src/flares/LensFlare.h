#pragma once
// One lens flare: the chain of tinted squares that a bright light throws along the line from its
// place on the screen through the screen's centre. The light is eye-relative (projected with the
// camera's rotation-only view), so only the camera's orientation moves it on the screen, as for
// a light at infinite distance. The LensFlareManager owns flares in slots, tests them once a
// frame and draws them in the renderer's 2-D pass.

#include <cstdint>

#include "math/Vector.h"
#include "flares/LensFlareFile.h"
#include "shaders/ShaderFile.h"

class MessageManager;
class MemoryManager;
class FileManager;
class Timer;
class ShaderManager;
class ModelManager;
class GLSubsystem;
class Camera;

// The services a flare works with, copied from its manager when it is loaded.
struct LensFlareServices {
    MessageManager* messages = nullptr;
    MemoryManager* memory = nullptr;
    FileManager* files = nullptr;
    Timer* timer = nullptr;
    ShaderManager* shaders = nullptr;
    ModelManager* models = nullptr;
    GLSubsystem* gl = nullptr;
};

class LensFlare {
public:
    // The centre of the 4 x 3 overlay, at depth 4: where an element with axis position 0 sits.
    static constexpr Vector3 overlayCentre{2.0f, 1.5f, 4.0f};
    // Intensity gained or lost per second: 1.6 seconds from nothing to full strength.
    static constexpr float fadeRate = 0.625f;
    static constexpr float negligible = 0.00001f;

    LensFlare();
    LensFlare(const LensFlare&) = delete;
    LensFlare& operator=(const LensFlare&) = delete;

    // Scene: where the light is, relative to the eye in world axes.
    void setPosition(const Vector3& p) { position = p; }

    // ---- Used by the LensFlareManager ----

    // Gives back the elements and the shader handle and becomes free at the origin; nothing
    // for a free flare.
    void release();
    // Once a frame with the active camera: in front of the eye, inside the viewport and not
    // hidden by a model that occludes flares. A failing flare that still glows keeps following
    // its light; one that has faded out keeps its old screen vector.
    void testVisibility(const Camera& camera);
    // Towards full strength while visible, towards zero while not, by fadeRate per second.
    void fade(float dt);
    // Where an element at that axis position is drawn in the overlay.
    Vector3 elementCentre(float axisPosition) const { return overlayCentre + screenVector * axisPosition; }
    // One square per element, in file order, textured from the shader's first layer and tinted
    // by the intensity. Needs the renderer's overlay projection.
    void drawElements() const;

    // The four corners of an element's strip at centre c with half side s, as x, y, u, v in
    // drawing order; widthScale narrows (or widens) it across. The texture is mirrored left to
    // right: its u = 0 edge is on the right.
    static void stripCorners(const Vector3& c, float s, float widthScale, float (&corners)[4][4]);
    // How much narrower an overlay unit across must be drawn than one up for a square to look
    // square in a viewport of that size: 1 at 4:3, below 1 on wider windows.
    static float widthScaleFor(float viewportWidth, float viewportHeight);

    LensFlareServices services;
    bool free;
    bool visible;
    Vector3 position;
    Vector3 screenVector;
    float widthScale;           // of the viewport of the last visibility test, see widthScaleFor
    int32_t elementCount;
    LensFlareElement* elements; // from the MemoryManager; none for an empty flare
    ShaderDescription shaderDescription;
    int32_t shaderHandle;       // -1 while free
    float intensity;            // 0 to 1
};
