
/*
 * Checks lens flares from file to screen. The loading tests write flare files, load them into the
 * manager's slots and look at the elements, the shader and the log, also when loading fails. The
 * screen tests mostly use a bare LensFlare: after setPosition, testVisibility must run with an
 * updated camera, because it sets the visible flag, screen vector and width scale that the later
 * checks read. fade then moves the intensity up or down according to that flag.
 */
#include "camera/Camera.h"

#include <cmath>
#include "flares/LensFlareFixture.h"

namespace {

// The first value is textureIndex and the last axisPosition; -1 puts the second element opposite
// the light, across the centre of the screen. flareBytes copies these records raw, 24 bytes
// apiece, so the file comes to 17 + 2 * 24 = 65 bytes.
const std::vector<LensFlareElement> twoElements = {
    {2, 1.0f, 0.5f, 0.25f, 0.3f, 1.0f},
    {0, 0.2f, 0.4f, 0.6f, 0.1f, -1.0f},
};

// A 4:3 window, looking along +Y from the origin, matrices as OpenGL makes them.
Camera forwardCamera()
{
    Camera camera;
    camera.setSize(800, 600);
    camera.setPitch(1.5707964f);
    // Comes after the size and pitch are set, so that the matrices are made from them. It needs
    // the fixture's OpenGL context, from which the camera takes its projection.
    camera.update();
    return camera;
}

} // namespace

using LensFlareLoad = LensFlareFixture;

TEST_F(LensFlareLoad, ReadsElementsAndTheCompanionShader)
{
    writeFile("sun.lff", flareBytes(twoElements));
    writeShader("sun.srf", "glare.tga");
    LensFlare& flare = *flares.getFlare(flares.createFlare());
    // Only the .lff name is passed; sun.srf has to be found from it, by the shared stem.
    flares.loadFlare(flare, named("sun.lff").c_str());

    EXPECT_FALSE(flare.free);
    EXPECT_TRUE(flare.visible);
    // A freshly loaded flare is visible but dark, so it fades in instead of popping up.
    EXPECT_EQ(flare.intensity, 0.0f);
    ASSERT_EQ(flare.elementCount, 2);
    EXPECT_EQ(flare.elements[0].textureIndex, 2);
    EXPECT_FLOAT_EQ(flare.elements[1].axisPosition, -1.0f);
    EXPECT_STREQ(flare.shaderDescription.layers[0].textureName, "glare.tga");
    ASSERT_NE(shaders.description(flare.shaderHandle), nullptr);
    EXPECT_STREQ(shaders.description(flare.shaderHandle)->layers[0].textureName, "glare.tga");
}

// A failed load still leaves a usable flare: its slot stays taken, it has no elements, and it
// holds a valid shader whose texture is named empty. Callers can go on to test, draw and destroy
// it without a special case.
TEST_F(LensFlareLoad, EveryFailureLeavesAnEmptyFlare)
{
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes; // empty: no file at all
        std::string message;
    };
    std::vector<uint8_t> shortSize = flareBytes(twoElements);
    // The size is 65, so on a little-endian machine the lowest byte drops to 64 with no borrow
    // from the next.
    shortSize[0] -= 1; // the header's size no longer matches the file
    // Apart from the missing file, each case spoils one thing in a well-formed file: the version,
    // the last letter of the magic, the size, or one element value that is NaN or infinite.
    const Case cases[] = {
        {named("newer.lff"), flareBytes(twoElements, "VNLFF", 101),
         "Incorrect " + named("newer.lff") + " format version, current is 100"},
        {named("magic.lff"), flareBytes(twoElements, "VNLFX"), "Incorrect " + named("magic.lff") + " file format"},
        {named("size.lff"), shortSize, "Incorrect " + named("size.lff") + " file format"},
        {named("nan.lff"), flareBytes({{0, 1.0f, 1.0f, 1.0f, std::nanf(""), 0.5f}}), "Incorrect " + named("nan.lff") + " file format"},
        {named("inf.lff"), flareBytes({{0, 1.0f, INFINITY, 1.0f, 0.2f, 0.5f}}), "Incorrect " + named("inf.lff") + " file format"},
        {named("missing.lff"), {}, named("missing.lff")},
    };
    for (const Case& c : cases) {
        // writeFile adds the test's prefix itself, so it is cut off here to avoid doubling it.
        if (!c.bytes.empty())
            writeFile(c.name.substr(prefix.size()), c.bytes);
        // logged() searches the whole history; the count must also grow to show that this load
        // reported something.
        const int32_t before = messages.historyCount();
        const int32_t slot = flares.createFlare();
        LensFlare& flare = *flares.getFlare(slot);
        flares.loadFlare(flare, c.name.c_str());

        EXPECT_TRUE(logged(c.message)) << c.name;
        EXPECT_GT(messages.historyCount(), before) << c.name;
        EXPECT_FALSE(flare.free) << c.name;
        EXPECT_EQ(flare.elementCount, 0) << c.name;
        EXPECT_EQ(flare.elements, nullptr) << c.name;
        EXPECT_STREQ(flare.shaderDescription.layers[0].textureName, "empty") << c.name;
        EXPECT_NE(shaders.description(flare.shaderHandle), nullptr) << c.name;
        // Processed like any flare, but nothing to draw.
        Camera camera = forwardCamera();
        flare.testVisibility(camera);
        flares.draw();
        // Copied before the flare is destroyed, so the check afterwards does not rely on what
        // destroyFlare leaves in the flare.
        const int32_t handle = flare.shaderHandle;
        flares.destroyFlare(slot);
        EXPECT_TRUE(flare.free) << c.name;
        EXPECT_EQ(shaders.description(handle), nullptr) << "released with the flare: " << c.name;
    }
}

TEST_F(LensFlareLoad, SlotsAreTakenLowestFirstAndOverflowIsFatal)
{
    for (int32_t i = 0; i < LensFlareManager::maxFlares; ++i)
        ASSERT_EQ(flares.createFlare(), i);
    // One below and, with 64 slots, one past the valid range. Both calls must be ignored and free
    // nothing, so the next createFlare still overflows.
    flares.destroyFlare(-1);
    flares.destroyFlare(64);
    try {
        flares.createFlare();
        ADD_FAILURE() << "a 65th flare was given out";
    } catch (const SFatalErrorExceptionStruct& fatal) {
        EXPECT_STREQ(fatal.text, "Lens flare manager: buffer is overflowed");
    }

    // The manager stays usable after the fatal error: slot 17 is now the only free one, so it is
    // the next handed out.
    flares.destroyFlare(17);
    EXPECT_EQ(flares.getFlare(17), nullptr);
    EXPECT_EQ(flares.createFlare(), 17);
    EXPECT_NE(flares.getFlare(17), nullptr);
}

using LensFlareScreen = LensFlareFixture;

TEST_F(LensFlareScreen, ALightStraightAheadPutsEveryElementAtTheCentre)
{
    Camera camera = forwardCamera();
    LensFlare flare;
    flare.free = false;
    flare.setPosition(Vector3(0.0f, 50.0f, 0.0f));
    flare.testVisibility(camera);

    EXPECT_TRUE(flare.visible);
    EXPECT_NEAR(flare.screenVector.x, 0.0f, 1e-4f);
    EXPECT_NEAR(flare.screenVector.y, 0.0f, 1e-4f);
    for (float axis : {1.0f, 0.4f, -1.0f}) {
        // The overlay is 4 units wide and 3 high, so its centre is (2, 1.5). With a zero screen
        // vector the axis factor makes no difference.
        EXPECT_NEAR(flare.elementCentre(axis).x, 2.0f, 1e-4f);
        EXPECT_NEAR(flare.elementCentre(axis).y, 1.5f, 1e-4f);
    }
    // The depth follows the window depth of the light: in (1, 2) for a point inside the volume.
    EXPECT_GT(flare.screenVector.z, 1.0f);
    EXPECT_LT(flare.screenVector.z, 2.0f);
}

TEST_F(LensFlareScreen, ALightAtTheRightEdgeMirrorsToTheLeftEdge)
{
    Camera camera = forwardCamera();
    const FrustumBounds bounds = camera.frustumBounds();
    // right / nearPlane is the sideways spread per unit of depth, so times 50 it gives the x of
    // the edge at the light's depth. The factor 0.9999 keeps rounding from pushing the light out.
    const float edge = bounds.right / bounds.nearPlane * 50.0f * 0.9999f; // just inside
    LensFlare flare;
    flare.free = false;
    flare.setPosition(Vector3(edge, 50.0f, 0.0f));
    flare.testVisibility(camera);

    EXPECT_TRUE(flare.visible);
    EXPECT_NEAR(flare.screenVector.x, 2.0f, 1e-3f);
    EXPECT_NEAR(flare.screenVector.y, 0.0f, 1e-4f);
    // An element sits at the centre plus axis times the screen vector: 2 - 2 = 0 for axis -1, and
    // 2 + 2 = 4 for axis 1.
    EXPECT_NEAR(flare.elementCentre(-1.0f).x, 0.0f, 1e-3f); // the left edge
    EXPECT_NEAR(flare.elementCentre(1.0f).x, 4.0f, 1e-3f);

    // Just beyond the edge the light is off screen.
    flare.setPosition(Vector3(edge * 1.01f, 50.0f, 0.0f));
    flare.testVisibility(camera);
    EXPECT_FALSE(flare.visible);
}

TEST_F(LensFlareScreen, ElementSquaresAreMirroredLeftToRight)
{
    float corners[4][4];
    // Rows are x, y, u, v in triangle strip order. The right side, x = 2 + 0.5, gets u = 0 and the
    // left side u = 1, which is the mirroring.
    LensFlare::stripCorners(Vector3(2.0f, 1.5f, 4.0f), 0.5f, 1.0f, corners);
    const float expected[4][4] = {
        {2.5f, 1.0f, 0.0f, 0.0f}, {2.5f, 2.0f, 0.0f, 1.0f}, {1.5f, 1.0f, 1.0f, 0.0f}, {1.5f, 2.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(corners[i][k], expected[i][k]) << i << "," << k;
}

TEST_F(LensFlareScreen, ElementsStaySquareInPixelsOnAnyAspect)
{
    struct Case {
        int width, height;
        float scale;
    };
    // The scale is 4:3 divided by the window's aspect: 1920 / 1080 is 1.778, and 1.333 / 1.778 =
    // 0.75. Windows narrower than 4:3 go above 1.
    const Case cases[] = {{800, 600, 1.0f}, {1920, 1080, 0.75f}, {2048, 768, 0.5f}, {4096, 768, 0.25f},
                          {600, 800, 16.0f / 9.0f}};
    for (const Case& c : cases) {
        Camera camera;
        camera.setSize(c.width, c.height);
        camera.setPitch(1.5707964f);
        camera.update();
        LensFlare flare;
        flare.free = false;
        flare.setPosition(Vector3(3.0f, 50.0f, 2.0f));
        flare.testVisibility(camera);
        EXPECT_NEAR(flare.widthScale, c.scale, 1e-5f) << c.width << "x" << c.height;

        // Half side 0.3 up is 0.3 * h / 3 pixels; across it must be as many.
        float corners[4][4];
        LensFlare::stripCorners(flare.elementCentre(1.0f), 0.3f, flare.widthScale, corners);
        // Corners 0 and 2 differ in x, corners 0 and 1 in y. At 1920x1080, 0.3 * 0.75 * 1920 / 4 =
        // 108 pixels across, matching 0.3 * 1080 / 3 = 108 up.
        const float across = (corners[0][0] - corners[2][0]) * 0.5f * c.width / 4.0f;
        const float up = (corners[1][1] - corners[0][1]) * 0.5f * c.height / 3.0f;
        EXPECT_NEAR(across, up, 1e-3f) << c.width << "x" << c.height;
        // The element still sits where the flare axis puts it.
        EXPECT_NEAR((corners[0][0] + corners[2][0]) * 0.5f, flare.elementCentre(1.0f).x, 1e-5f);
    }
    // A viewport without size keeps the overlay's own proportions.
    EXPECT_EQ(LensFlare::widthScaleFor(0.0f, 0.0f), 1.0f);
}

TEST_F(LensFlareScreen, ALightBehindTheCameraFadesOutOverOnePointSixSeconds)
{
    Camera camera = forwardCamera();
    LensFlare flare;
    flare.free = false;
    flare.intensity = 1.0f;
    flare.setPosition(Vector3(-10.0f, -50.0f, 5.0f));
    flare.testVisibility(camera);
    ASSERT_FALSE(flare.visible);
    const Vector3 following = flare.screenVector; // still glowing: it follows its light
    EXPECT_GT(std::fabs(following.x), 0.01f);

    int frames = 0;
    // The frame limit ends the loop should the intensity stop falling.
    while (flare.intensity > 0.0f && frames < 100) {
        const float before = flare.intensity;
        flare.fade(0.1f);
        // A step is 0.1 / 1.6 = 0.0625 of full strength, and 1 / 0.0625 gives the 16 frames below.
        // The last step takes only what is left, so the intensity does not go negative.
        EXPECT_NEAR(before - flare.intensity, std::min(before, 0.0625f), 1e-5f);
        ++frames;
    }
    EXPECT_EQ(frames, 16); // 1.6 seconds at 0.1 s a frame
    EXPECT_EQ(flare.intensity, 0.0f);

    // Faded out: the light may wander, the flare no longer follows it.
    flare.setPosition(Vector3(10.0f, -50.0f, -5.0f));
    flare.testVisibility(camera);
    EXPECT_FALSE(flare.visible);
    EXPECT_FLOAT_EQ(flare.screenVector.x, following.x);
    EXPECT_FLOAT_EQ(flare.screenVector.y, following.y);

    // Back in front it fades in again, capped at full strength.
    flare.setPosition(Vector3(0.0f, 50.0f, 0.0f));
    flare.testVisibility(camera);
    ASSERT_TRUE(flare.visible);
    // Twenty steps would add up to 1.25, so this reaches the cap.
    for (int i = 0; i < 20; ++i)
        flare.fade(0.1f);
    EXPECT_EQ(flare.intensity, 1.0f);
}
