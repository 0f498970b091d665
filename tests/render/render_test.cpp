// The renderer on a real context: what reaches the screen, in which order, with which lights.
// Order is made visible by blending: each model is drawn at half opacity over a black frame, so
// whatever is drawn last contributes 0.5 of its colour and what lies under it 0.25.

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "RenderFixture.h"
#include "platform/Platform.h"
#include "overlay/ScreenPictureManager.h"

namespace {

const Pixel black{0, 0, 0};
const Pixel redOverBlue{128, 0, 64};  // blue drawn first, red last
const Pixel blueOverRed{64, 0, 128};  // red drawn first, blue last

using RendererTest = RenderFixture;

TEST_F(RendererTest, WithNoModelsTheFrameIsClearedAndLeftInTheOverlayProjection) {
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    renderFrame();
    EXPECT_TRUE(near(pixel(0, 0), Pixel{0, 255, 0}));
    EXPECT_TRUE(near(pixel(width / 2, height / 2), Pixel{0, 255, 0}));
    EXPECT_EQ(renderer.drawListCount(), 0);
    // The 2-D pass: 4 x 3 units over the viewport, depth test and lighting back on at the end.
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_NEAR(projection[0], 2.0f / 4.0f, 1e-6f);
    EXPECT_NEAR(projection[5], 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(projection[10], -2.0f / 20.0f, 1e-6f);
    EXPECT_NEAR(projection[12], -1.0f, 1e-6f);
    EXPECT_NEAR(projection[13], -1.0f, 1e-6f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A screen picture from (1, 1) to (2, 2) of the 4 x 3 overlay lands on the second quarter
    // across and the second third up, over the cleared frame.
    ScreenPictureManager pictures;
    pictures.init(messages, memory, shaders);
    renderer.release();
    renderer.init(messages, memory, config, gl, cameras, shaders, models, nullptr, &pictures);
    const int32_t slot = pictures.allocatePicture();
    pictures.setPicture(slot, Vector2(1, 1), Vector2(2, 2), describe(red, false));
    renderFrame();
    EXPECT_TRUE(near(pixel(width * 3 / 8, height / 2), Pixel{255, 0, 0}));
    EXPECT_TRUE(near(pixel(width * 3 / 8, height / 6), Pixel{0, 255, 0}));
    EXPECT_TRUE(near(pixel(width * 5 / 8, height / 2), Pixel{0, 255, 0}));
    renderer.release();
    pictures.release();
}

TEST_F(RendererTest, TheFallbackCubeCoversItsProjectedSquare) {
    // A missing file gives the internal cube (its picture is the yellow and black placeholder);
    // seen from 3 units above its centre, its top face at distance 2.5 hides the sides. With a
    // 60-degree vertical opening the half side of 0.5 spans 0.5 / (2.5 tan 30) of the half height.
    const int32_t slot = models.allocateSlot();
    models.loadModel(*models.getModel(slot), "render-test-missing.mlf", true);
    models.getRenderFlags(slot)->unlit = true;
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    renderFrame();

    const std::vector<uint8_t> rgb = frame();
    int minX = width, maxX = -1, minY = height, maxY = -1, inside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) continue; // background
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            ++inside;
        }
    const float half = 0.5f / (2.5f * 0.57735027f) * (height / 2.0f); // about 83.1 pixels
    EXPECT_NEAR(minX, width / 2 - half, 2.0f);
    EXPECT_NEAR(maxX, width / 2 + half, 2.0f);
    EXPECT_NEAR(minY, height / 2 - half, 2.0f);
    EXPECT_NEAR(maxY, height / 2 + half, 2.0f);
    EXPECT_NEAR(inside, (2 * half) * (2 * half), 4 * 2 * half) << "the square is filled";
    // The placeholder's yellow quadrant shows unlit, at full strength.
    EXPECT_TRUE(near(pixel(width / 2 + 40, height / 2 + 40), Pixel{255, 255, 128}) ||
                near(pixel(width / 2 - 40, height / 2 + 40), Pixel{255, 255, 128}));
}

TEST_F(RendererTest, DepthSortedModelsAreDrawnFarthestFirstWhateverTheirSlots) {
    // The near blue square takes the lower slot: slot order would draw it first.
    const int32_t nearSlot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 1.0f}}, {{0, 2, blue}}, true);
    const int32_t farSlot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.0f}}, {{0, 2, red}}, true);
    for (int32_t slot : {nearSlot, farSlot}) {
        models.getModel(slot)->setColor(1, 1, 1, 0.5f);
        ModelRenderFlags& flags = *models.getRenderFlags(slot);
        flags.unlit = flags.noDepthTest = flags.depthSorted = true;
    }
    renderFrame();
    ASSERT_EQ(renderer.drawListCount(), 2);
    EXPECT_EQ(renderer.drawListEntry(0), farSlot);
    EXPECT_TRUE(near(pixel(width / 2, height / 2), blueOverRed));

    // The same two in the opaque pass go in slot order.
    for (int32_t slot : {nearSlot, farSlot}) models.getRenderFlags(slot)->depthSorted = false;
    renderFrame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), redOverBlue));
}

TEST_F(RendererTest, BackgroundModelsComeLastInTheOpaquePassInSlotOrder) {
    // Three overlapping half-opaque squares in the opaque pass; the first two are background.
    const int32_t first = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.0f}}, {{0, 2, blue}}, true);
    const int32_t second = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.0f}}, {{0, 2, red}}, true);
    const int32_t plain = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.0f}}, {{0, 2, white}}, true);
    for (int32_t slot : {first, second, plain}) {
        models.getModel(slot)->setColor(1, 1, 1, 0.5f);
        ModelRenderFlags& flags = *models.getRenderFlags(slot);
        flags.unlit = flags.noDepthTest = true;
        flags.background = slot != plain;
    }
    renderFrame();
    // White first (0.125), then blue (0.25), then red (0.5).
    EXPECT_TRUE(near(pixel(width / 2, height / 2), Pixel{128 + 32, 32, 64 + 32}));
}

TEST_F(RendererTest, TheDrawListSortsByDistanceKeepsTiesInSlotOrderAndPutsFlowersLast) {
    // Seen from 30 units up: distances 5, 10, 20 (named flowers), 10 again; then a hidden and an
    // opaque model, which stay out of the list.
    placeCamera({0, 0, 30});
    const TestQuad square{-0.5f, -0.5f, 0.5f, 0.5f, 0};
    auto at = [&](float z, const char* name) {
        TestQuad q = square;
        q.z = z;
        const int32_t slot = buildModel({q}, {{0, 2, white}}, false);
        if (name) std::snprintf(models.getModel(slot)->name, Model::nameSize, "%s", name);
        models.getRenderFlags(slot)->depthSorted = true;
        return slot;
    };
    const int32_t d5 = at(25, nullptr);
    const int32_t d10 = at(20, nullptr);
    const int32_t flowers = at(10, "FLOWERS.MLF");
    const int32_t d10again = at(20, nullptr);
    const int32_t hidden = at(5, nullptr);
    models.getRenderFlags(hidden)->hidden = true;
    const int32_t opaque = at(0, nullptr);
    models.getRenderFlags(opaque)->depthSorted = false;
    models.getModel(models.allocateSlot()); // allocated, never loaded: free, treated as hidden

    renderFrame();
    const int32_t expected[] = {d10, d10again, d5, flowers};
    ASSERT_EQ(renderer.drawListCount(), 4);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(renderer.drawListEntry(k), expected[k]) << "position " << k;
    EXPECT_EQ(renderer.drawListEntry(4), -1);
}

TEST_F(RendererTest, ASortedModelOutOfViewLeavesThePictureAndTheCurrentColourAsItsDrawWould) {
    // Behind the eye (at z 3 looking down), the lit two-sided square is the nearest of the sorted
    // models, so it comes last; the culling leaves none of its faces.
    placeCamera(Vector3(0, 0, 3));
    const int32_t shown = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.0f}}, {{0, 2, red}}, true);
    const int32_t behind = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 3.5f}}, {{0, 2, blue}}, true);
    ModelRenderFlags& shownFlags = *models.getRenderFlags(shown);
    shownFlags.unlit = shownFlags.depthSorted = true;
    models.getModel(shown)->setColor(1, 1, 1, 0.5f);
    ModelRenderFlags& behindFlags = *models.getRenderFlags(behind);
    behindFlags.depthSorted = behindFlags.twoSided = true;
    models.getModel(behind)->setColor(0.25f, 0.5f, 0.75f, 1.0f);
    renderFrame();
    ASSERT_EQ(renderer.drawListCount(), 2);
    ASSERT_EQ(renderer.drawListEntry(1), behind);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 0.25f);
    EXPECT_EQ(colour[1], 0.5f);
    EXPECT_EQ(colour[2], 0.75f);
    EXPECT_EQ(colour[3], 1.0f);
    const std::vector<uint8_t> withIt = frame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), Pixel{128, 0, 0}));

    behindFlags.hidden = true;
    renderFrame();
    EXPECT_TRUE(withIt == frame());
}

TEST_F(RendererTest, AHiddenModelIsDrawnInNoPassAndNoOverlay) {
    const int32_t slot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0}}, {{0, 2, white}}, false);
    ModelRenderFlags& flags = *models.getRenderFlags(slot);
    flags.unlit = flags.depthSorted = flags.hidden = true;
    config.values().r_show_faces_edges = 1;
    config.values().r_show_faces_normals = 1;
    config.values().r_show_octree_nodes = 1;
    renderFrame();
    EXPECT_EQ(renderer.drawListCount(), 0);
    const std::vector<uint8_t> rgb = frame();
    EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t c) { return c == 0; })) << "nothing was drawn";

    // Shown again, the edges overlay draws its wire over the model's outline: white, though lit
    // (the overlays run with the lights of the last model), so grey and bright over the black model.
    flags.hidden = false;
    flags.depthSorted = false;
    models.getModel(slot)->setColor(0, 0, 0, 1);
    config.values().r_show_faces_normals = 0;
    config.values().r_show_octree_nodes = 0;
    renderFrame();
    const float edge = 0.5f / (3.0f * 0.57735027f) * (height / 2.0f);
    bool wire = false;
    for (int d = -1; d <= 1; ++d) {
        const Pixel p = pixel(width / 2 + 10, int(height / 2 + edge) + d);
        wire = wire || (p.r > 40 && p.r == p.g && p.g == p.b);
    }
    EXPECT_TRUE(wire) << "a grey wire on the square's top edge";
    EXPECT_TRUE(near(pixel(width / 2 + 20, height / 2 - 40), black)) << "black model inside the wire";
}

TEST_F(RendererTest, ATwoSidedModelShowsFrontFirstInTheOpaquePassAndBackFirstWhenSorted) {
    // The top square faces the eye (red), the bottom one faces away (blue): only the winding
    // that is current decides which of the two survives culling in each draw.
    const int32_t slot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f, true}},
                                    {{0, 2, red}, {2, 2, blue}}, true);
    models.getModel(slot)->setColor(1, 1, 1, 0.5f);
    ModelRenderFlags& flags = *models.getRenderFlags(slot);
    flags.unlit = flags.noDepthWrite = flags.twoSided = true;
    renderFrame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), blueOverRed)) << "opaque pass: counter-clockwise first";

    flags.depthSorted = true;
    renderFrame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), redOverBlue)) << "sorted pass: clockwise first";

    // One-sided, the back square is culled.
    flags.twoSided = false;
    renderFrame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), Pixel{128, 0, 0}));
}

TEST_F(RendererTest, FaceSortedModelsDrawPairsFarthestFirstAndNeverAnOddLastFace) {
    // Pair 0 near (red), pair 1 far (blue), and a fifth face beside them that has no partner.
    const int32_t slot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f, 0.5f, -0.5f}},
                                    {{0, 2, red}, {2, 3, blue}}, true, {{{1.0f, -0.3f, 0}, {1.6f, -0.3f, 0}, {1.3f, 0.3f, 0}}});
    models.getModel(slot)->setColor(1, 1, 1, 0.5f);
    ModelRenderFlags& flags = *models.getRenderFlags(slot);
    flags.unlit = flags.noDepthTest = flags.sortFaces = true;
    const int oddX = int(width / 2 + 1.3f / (3.0f * 0.57735027f * 4.0f / 3.0f) * (width / 2.0f));
    renderFrame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), redOverBlue)) << "far pair first";
    EXPECT_TRUE(near(pixel(oddX, height / 2 - 5), black)) << "the fifth face is never drawn";

    // Mesh by mesh the order is the faces' own, and the fifth face shows.
    flags.sortFaces = false;
    renderFrame();
    EXPECT_TRUE(near(pixel(width / 2, height / 2), blueOverRed));
    EXPECT_TRUE(near(pixel(oddX, height / 2 - 5), Pixel{0, 0, 128}));
}

TEST_F(RendererTest, AFaceOutsideEveryMeshIsDrawnWithoutAShader) {
    // Faces 0-1 are the blue mesh on the right; faces 2-3, on the left, belong to no mesh. The
    // right pair lies a little farther from the eye, so the left pair comes right after it.
    const int32_t slot = buildModel({{0.5f, -0.5f, 1.5f, 0.5f, 0}, {-1.5f, -0.5f, -0.5f, 0.5f, 0}}, {{0, 2, blue}},
                                    false);
    ModelRenderFlags& flags = *models.getRenderFlags(slot);
    flags.unlit = flags.sortFaces = true;
    renderFrame();
    const int offset = int(1.0f / (3.0f * 0.57735027f * 4.0f / 3.0f) * (width / 2.0f));
    EXPECT_TRUE(near(pixel(width / 2 + offset, height / 2), Pixel{0, 0, 255}));
    EXPECT_TRUE(near(pixel(width / 2 - offset, height / 2), Pixel{255, 255, 255})) << "plain model colour";
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(RendererTest, AnUnlitModelIsUntouchedByTheLightsAndALitOneSetsThemUp) {
    const int32_t slot = buildModel({{-0.5f, -0.5f, 0.5f, 0.5f, 0}}, {{0, 2, white}}, false);
    models.getModel(slot)->setColor(0.6f, 0.4f, 0.2f, 1.0f);
    models.getRenderFlags(slot)->unlit = true;
    // Marks that only a light set-up would overwrite.
    const GLfloat mark[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, mark);
    glDisable(GL_LIGHT1);
    renderFrame();
    const Pixel unlit = pixel(width / 2, height / 2);
    EXPECT_TRUE(near(unlit, Pixel{153, 102, 51}, 2)) << "exactly the model's colour";
    GLfloat diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[0], 0.25f) << "no light call for an unlit model";
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "lighting is back on after the model";

    models.getRenderFlags(slot)->unlit = false;
    renderFrame();
    EXPECT_FALSE(near(pixel(width / 2, height / 2), unlit, 2)) << "the lights change the picture";
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[0], 0.8f);
    EXPECT_FLOAT_EQ(diffuse[1], 0.5f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    GLfloat attenuation = 0, shininess = 0;
    glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &attenuation);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(attenuation, 3.0f);
    EXPECT_FLOAT_EQ(shininess, 60.0f);
}

// A face-sorted model sends no normals and is lit with the current one, so the mesh draw must
// leave the normal and texture coordinate of its last corner current, as per-corner calls do.
TEST_F(RendererTest, TheMeshDrawLeavesItsLastCornerCurrent) {
    const int32_t slot = models.allocateSlot();
    models.loadModel(*models.getModel(slot), "render-test-missing.mlf", true);
    glNormal3f(0.0f, 0.0f, 0.0f);
    glTexCoord2f(0.5f, 0.5f);
    renderFrame();
    // The cube's last face is its +x face; its third corner has texture coordinate (0, 1).
    GLfloat normal[3], texCoord[4];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord);
    EXPECT_NEAR(normal[0], 1.0f, 1e-6f);
    EXPECT_NEAR(normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(normal[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(texCoord[0], 0.0f);
    EXPECT_FLOAT_EQ(texCoord[1], 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY)) << "the arrays are off for the 2-D pass";
}

} // namespace

namespace {

TEST_F(RendererTest, TheFacePairOrderIsFarthestFirstWithTiesInFaceOrder) {
    // A row of squares, each one twice (equal distances), at varying heights, and a lone 21st face.
    std::vector<TestQuad> row;
    for (int i = -4; i <= 4; i += 2)
        for (int copy = 0; copy < 2; ++copy)
            row.push_back({float(i) - 0.4f, -0.4f, float(i) + 0.4f, 0.4f, float(i * i) * 0.01f});
    const int32_t slot = buildModel(row, {{0, 20, white}}, false, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    models.getRenderFlags(slot)->sortFaces = true;
    renderFrame();
    Model& model = *models.getModel(slot);
    const Vector3 eye(0.3f, 0.0f, 3.0f);
    ASSERT_EQ(renderer.sortFacePairs(model, eye), 10u);

    std::vector<std::pair<float, int32_t>> expected;
    for (int32_t f = 0; f < 20; f += 2) {
        const Face& face = model.faces[f];
        const Vector3 c = (model.currentVertices[face.vertex[0]] + model.currentVertices[face.vertex[1]] +
                           model.currentVertices[face.vertex[2]]) /
                          3.0f;
        expected.push_back({-(eye - c).length(), f});
    }
    std::sort(expected.begin(), expected.end());
    for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(model.sortIndices[p], expected[p].second) << "position " << p;
    for (int32_t p = 0; p < 10; p += 2)
        EXPECT_EQ(model.sortIndices[p] + 2, model.sortIndices[p + 1]) << "the copy drawn after its twin";
    for (int32_t f = 0; f < 20; ++f) EXPECT_EQ(model.sortShaders[f], model.meshShaderHandles[0]);
    EXPECT_EQ(model.sortShaders[20], -1) << "outside every mesh";
}

TEST_F(RendererTest, AFaceSortedModelDrawnByIndexLooksAsFromWholeCorners) {
    // Squares of two pictures overlapping at several heights, blended without depth test: any
    // change of order, corner or coordinate shows. Drawn once by index (each vertex has one
    // texture coordinate), once from the corner array the other models use.
    std::vector<TestQuad> quads;
    for (int i = 0; i < 12; ++i)
        quads.push_back({-1.2f + 0.15f * i, -0.6f + 0.07f * i, -0.2f + 0.15f * i, 0.5f - 0.05f * i, 0.04f * (i % 5)});
    const int32_t slot = buildModel(quads, {{0, 12, red}, {12, 12, blue}}, true);
    Model& model = *models.getModel(slot);
    model.setColor(1, 1, 1, 0.5f);
    ModelRenderFlags& flags = *models.getRenderFlags(slot);
    flags.unlit = flags.noDepthTest = flags.sortFaces = true;
    ASSERT_NE(model.vertexTexCoords, nullptr) << "the test squares give each vertex one coordinate";
    renderFrame();
    const std::vector<uint8_t> byIndex = frame();
    EXPECT_FALSE(near(pixel(width / 2, height / 2), black)) << "the squares show";
    GLfloat lastByIndex[4];
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, lastByIndex);

    Vector2* const held = model.vertexTexCoords;
    model.vertexTexCoords = nullptr;
    renderFrame();
    model.vertexTexCoords = held;
    EXPECT_TRUE(byIndex == frame()) << "the same pixels";
    GLfloat lastByCorner[4];
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, lastByCorner);
    EXPECT_EQ(lastByIndex[0], lastByCorner[0]);
    EXPECT_EQ(lastByIndex[1], lastByCorner[1]);
}

TEST_F(RendererTest, TheFacePairOrderFromLastFrameIsTheStableSortsEveryFrame) {
    // 1,200 squares scattered over a field, a fifth of them doubled (ties), swaying a little
    // each frame as grass does; every 40 frames the eye jumps, which reorders nearly everything.
    std::vector<TestQuad> field;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 1000; ++i) {
        const float x = next() * 40 - 20, y = next() * 40 - 20, z = next() * 2;
        field.push_back({x, y, x + 0.5f, y + 0.5f, z});
        if (i % 5 == 0) field.push_back(field.back());
    }
    const int32_t slot = buildModel(field, {{0, uint32_t(2 * field.size()), white}}, false);
    Model& model = *models.getModel(slot);
    const std::vector<Vector3> rest(model.currentVertices, model.currentVertices + model.vertexCount);
    Vector3 eye(0.3f, -2.0f, 8.0f);
    uint32_t mostStretches = 0;
    for (int frame = 0; frame < 300; ++frame) {
        if (frame % 40 == 39) eye = Vector3(next() * 30 - 15, next() * 30 - 15, 3 + next() * 10);
        // Each vertex moves within a small circle; the copies of a square move alike, so they tie.
        const float t = frame * 0.05f;
        for (uint32_t v = 0; v < model.vertexCount; ++v) {
            const Vector3& r = rest[v];
            model.currentVertices[v] =
                Vector3(r.x + 0.3f * std::sin(t + r.y * 0.2f), r.y + 0.3f * std::cos(t + r.x * 0.2f), r.z);
        }
        // A start that is no sorted order at all must come out right too: the last order reversed
        // in stretches.
        if (frame % 50 == 25)
            for (size_t p = 0; p + 16 <= field.size(); p += 64) std::reverse(model.sortIndices + p, model.sortIndices + p + 16);
        const std::vector<int32_t> before(model.sortIndices, model.sortIndices + field.size());
        ASSERT_EQ(renderer.sortFacePairs(model, eye), uint32_t(field.size()));

        // Outside the changed stretches (in order, apart) every position kept its face.
        const uint32_t* first = nullptr;
        const uint32_t* end = nullptr;
        const uint32_t stretches = renderer.changedStretches(first, end);
        mostStretches = std::max(mostStretches, stretches);
        uint32_t outsideFrom = 0;
        for (uint32_t r = 0; r <= stretches; ++r) {
            const uint32_t outsideEnd = r < stretches ? first[r] : uint32_t(field.size());
            ASSERT_LE(outsideFrom, outsideEnd) << "frame " << frame << ", stretch " << r;
            if (r < stretches) {
                ASSERT_LT(first[r], end[r]);
            }
            if (r > 0 && r < stretches) {
                ASSERT_LT(end[r - 1], first[r]) << "stretches that meet are one";
            }
            for (uint32_t p = outsideFrom; p < outsideEnd; ++p)
                ASSERT_EQ(model.sortIndices[p], before[p]) << "frame " << frame << ", unchanged position " << p;
            if (r < stretches) outsideFrom = end[r];
        }

        std::vector<std::pair<float, int32_t>> expected;
        for (uint32_t f = 0; f < model.faceCount; f += 2) {
            const Face& face = model.faces[f];
            const Vector3 c = (model.currentVertices[face.vertex[0]] + model.currentVertices[face.vertex[1]] +
                               model.currentVertices[face.vertex[2]]) /
                              3.0f;
            expected.push_back({(eye - c).length(), int32_t(f)});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t p = 0; p < expected.size(); ++p)
            ASSERT_EQ(model.sortIndices[p], expected[p].second) << "frame " << frame << ", position " << p;
    }
    // The swaying moves squares here and there: many stretches, up to all that are kept.
    EXPECT_GT(mostStretches, 1u);
}

} // namespace

namespace {

// A second renderer over the same managers that keeps nothing between frames: the client arrays
// the renderer falls back to where the driver has no buffer objects.
class BufferedRenderTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        arrays.init(messages, memory, config, gl, cameras, shaders, models, nullptr, nullptr);
        arrays.allowBufferObjects(false);
    }
    void TearDown() override {
        arrays.release();
        RenderFixture::TearDown();
    }
    // The frame of each renderer, from the same state of the managers.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> bothFrames() {
        cameras.frame();
        models.frame();
        renderer.prepare();
        renderer.draw();
        std::vector<uint8_t> buffered = frame();
        arrays.prepare();
        arrays.draw();
        return {buffered, frame()};
    }
    Renderer arrays;
};

TEST_F(BufferedRenderTest, BufferObjectsGiveThePixelsOfClientArraysFrameAfterFrame) {
    // A lit opaque model of two meshes (drawn from whole corners), an unlit two-sided one and an
    // unlit blended one of two meshes with seams (drawn by index from vertex and texture
    // coordinate pairs), and two face-sorted models of blended squares over them whose vertices
    // sway and whose order changes: one of two meshes, one of a single mesh, whose stretches of
    // changed order are written alone. From the sixth frame the lit model and the unlit
    // blended one turn, as the inner dome does.
    const int32_t ground = buildModel({{-1.5f, -1.2f, 0.0f, 1.2f, -0.5f}, {0.0f, -1.2f, 1.5f, 1.2f, -0.5f}},
                                      {{0, 2, red}, {2, 2, blue}}, false);
    const int32_t card = buildModel({{-0.4f, -1.0f, 0.4f, -0.6f, -0.2f}}, {{0, 2, white}}, false);
    models.getRenderFlags(card)->twoSided = true;
    models.getRenderFlags(card)->noCulling = true;
    models.getRenderFlags(card)->unlit = true;
    const int32_t dome = buildModel({{-1.2f, 0.6f, 1.2f, 1.1f, -0.4f}, {-1.2f, -0.3f, 1.2f, 0.2f, -0.4f}},
                                    {{0, 2, ramp}, {2, 2, white}}, true, {}, true);
    ASSERT_EQ(models.getModel(dome)->vertexTexCoords, nullptr) << "some vertices have two coordinates";
    models.getModel(dome)->setColor(1, 1, 1, 0.3f);
    models.getRenderFlags(dome)->unlit = true;
    models.getRenderFlags(dome)->background = true;
    std::vector<TestQuad> quads;
    for (int i = 0; i < 10; ++i)
        quads.push_back({-1.0f + 0.17f * i, -0.5f + 0.06f * i, -0.1f + 0.17f * i, 0.5f - 0.04f * i, 0.05f * (i % 4)});
    const int32_t grass = buildModel(quads, {{0, 10, red}, {10, 10, ramp}}, true);
    Model& sorted = *models.getModel(grass);
    sorted.setColor(1, 1, 1, 0.5f);
    ModelRenderFlags& flags = *models.getRenderFlags(grass);
    flags.unlit = flags.noDepthTest = flags.noDepthWrite = flags.sortFaces = flags.depthSorted = true;
    ASSERT_NE(sorted.vertexTexCoords, nullptr);
    const std::vector<Vector3> rest(sorted.currentVertices, sorted.currentVertices + sorted.vertexCount);
    std::vector<TestQuad> tuftQuads;
    for (int i = 0; i < 16; ++i)
        tuftQuads.push_back({-1.4f + 0.15f * i, -0.9f + 0.02f * i, -0.9f + 0.15f * i, -0.2f + 0.03f * i, 0.03f * (i % 5)});
    const int32_t tufts = buildModel(tuftQuads, {{0, 32, ramp}}, true);
    Model& single = *models.getModel(tufts);
    single.setColor(1, 1, 1, 0.6f);
    ModelRenderFlags& tuftFlags = *models.getRenderFlags(tufts);
    tuftFlags.unlit = tuftFlags.noDepthTest = tuftFlags.noDepthWrite = tuftFlags.sortFaces = true;
    tuftFlags.depthSorted = true;
    const std::vector<Vector3> tuftRest(single.currentVertices, single.currentVertices + single.vertexCount);

    for (int step = 0; step < 8; ++step) {
        if (step >= 2) {
            // Far enough for squares to pass each other: the order changes.
            for (uint32_t v = 0; v < sorted.vertexCount; ++v)
                sorted.currentVertices[v] = rest[v] + Vector3(0.0f, 0.0f, 0.12f * std::sin(step + float(v / 4)));
            sorted.verticesChanged();
            // Sorted by someone else first (the benchmark's replay does): the draw's own sort
            // then finds nothing to change, and must still draw the new order.
            if (step % 2 == 0) renderer.sortFacePairs(sorted, Vector3(0, 0, 3));
            for (uint32_t v = 0; v < single.vertexCount; ++v)
                single.currentVertices[v] =
                    tuftRest[v] + Vector3(0.0f, 0.0f, 0.1f * std::sin(0.7f * step + float(v / 4 % 7)));
            single.verticesChanged();
        }
        if (step >= 5) {
            models.getModel(ground)->applyTransform(Matrix4::rotationZ(0.05f));
            models.getModel(dome)->applyTransform(Matrix4::rotationZ(-0.1f));
        }
        const auto [buffered, fromArrays] = bothFrames();
        EXPECT_TRUE(renderer.usesBufferObjects());
        EXPECT_FALSE(arrays.usesBufferObjects());
        EXPECT_TRUE(buffered == fromArrays) << "step " << step;
    }
    EXPECT_FALSE(near(pixel(width / 2, height / 2), black)) << "the models show";
}

TEST_F(BufferedRenderTest, FaceSortedSquaresOutOfViewAreLeftOutWithThePixelsOfTheWholeDraw) {
    // The view reaches 2.31 to each side and 1.73 up and down at the squares' distance of 3.
    // Squares wholly beyond each side and behind the eye, one at the middle, one across each of
    // two sides, and one that sways across the right side frame by frame; the client arrays
    // draw them all.
    std::vector<TestQuad> quads = {
        {3.0f, -0.5f, 4.0f, 0.5f, 0.0f},   {-4.0f, -0.5f, -3.0f, 0.5f, 0.0f}, {-0.5f, 2.5f, 0.5f, 3.5f, 0.0f},
        {-0.5f, -3.5f, 0.5f, -2.5f, 0.0f}, {-0.5f, -0.5f, 0.5f, 0.5f, 4.0f},  {-0.6f, -0.6f, 0.6f, 0.6f, 0.1f},
        {1.8f, -1.0f, 3.0f, 1.0f, 0.2f},   {-1.0f, 1.2f, 1.0f, 2.4f, 0.3f},   {2.2f, -0.3f, 2.4f, 0.3f, 0.0f},
    };
    const int32_t slot = buildModel(quads, {{0, 18, ramp}}, true);
    Model& model = *models.getModel(slot);
    model.setColor(1, 1, 1, 0.5f);
    ModelRenderFlags& flags = *models.getRenderFlags(slot);
    flags.unlit = flags.noDepthTest = flags.noDepthWrite = flags.sortFaces = flags.depthSorted = true;
    flags.noCulling = true; // the square behind the eye faces away from it
    const std::vector<Vector3> rest(model.currentVertices, model.currentVertices + model.vertexCount);
    uint32_t fewest = UINT32_MAX, most = 0;
    for (int step = 0; step < 12; ++step) {
        // The last square from just inside the right side to just beyond it and back.
        for (uint32_t v = 32; v < 36; ++v)
            model.currentVertices[v] = rest[v] + Vector3(0.15f * std::sin(0.8f * float(step)), 0.0f, 0.0f);
        model.verticesChanged();
        const auto [buffered, fromArrays] = bothFrames();
        EXPECT_TRUE(buffered == fromArrays) << "step " << step;
        if (step == 0) {
            EXPECT_EQ(renderer.sortedCornersDrawn(), 4u * 6u) << "the four squares in view or across a side";
        }
        fewest = std::min(fewest, renderer.sortedCornersDrawn());
        most = std::max(most, renderer.sortedCornersDrawn());
    }
    EXPECT_EQ(fewest, 3u * 6u) << "the swaying square left out beyond the side";
    EXPECT_EQ(most, 4u * 6u);
    EXPECT_FALSE(near(pixel(width / 2, height / 2), black)) << "the middle square shows";
}

TEST_F(BufferedRenderTest, FacesTheCullingLeftOutSplitTheBufferedDrawsAsTheyDoTheArrays) {
    // Rows of squares, lit and unlit, of two meshes each, with faces hidden by hand after the
    // culling: at a mesh's start and end, alone and in a stretch.
    for (const bool unlit : {false, true}) {
        SCOPED_TRACE(unlit ? "unlit" : "lit");
        std::vector<TestQuad> row;
        for (int i = 0; i < 6; ++i) row.push_back({-1.5f + 0.5f * i, -0.4f, -1.1f + 0.5f * i, 0.4f, 0.0f});
        const int32_t slot = buildModel(row, {{0, 6, ramp}, {6, 6, white}}, false, {}, unlit);
        models.getRenderFlags(slot)->unlit = unlit;
        Model& model = *models.getModel(slot);
        for (const std::vector<uint32_t>& hidden :
             std::vector<std::vector<uint32_t>>{{}, {0, 5}, {6, 11}, {1, 2, 3, 7}, {0, 1, 2, 3, 4, 5}}) {
            cameras.frame();
            models.frame();
            for (uint32_t f : hidden) model.faceVisible[f] = false;
            renderer.prepare();
            renderer.draw();
            const std::vector<uint8_t> buffered = frame();
            arrays.prepare();
            arrays.draw();
            EXPECT_TRUE(buffered == frame()) << hidden.size() << " faces hidden";
            EXPECT_FALSE(near(pixel(width / 2 + 105, height / 2), black)) << "the fifth square shows";
        }
        models.freeSlot(slot);
    }
}

TEST_F(BufferedRenderTest, TwoSidedLitModelsGiveThePixelsOfClientArraysFromEverySide) {
    // Wings hinged on a body, lit, blended and of two meshes, in the sorted pass and (not
    // blended) in the opaque pass: turning about two axes they show their faces from the front,
    // from behind and edge on (the last wing's plane holds the eye at first), and overlap
    // themselves, so that the order of the windings shows in the blend.
    placeCamera(Vector3(0, 0, 3));
    std::vector<std::vector<Vector3>> wings;
    for (int i = 0; i < 9; ++i) {
        const float a = -1.2f + 0.3f * float(i), b = a + 0.45f;
        const float z = 0.25f * std::sin(1.7f * float(i));
        wings.push_back({{0.0f, 0.0f, 0.0f}, {0.8f * std::cos(a), 0.8f * std::sin(a), z},
                         {0.7f * std::cos(b), 0.7f * std::sin(b), -z}});
    }
    wings.push_back({{0.0f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, -0.6f}});
    const int32_t sortedSlot = buildModel({}, {{0, 6, ramp}, {6, 4, red}}, true, wings);
    const int32_t opaqueSlot = buildModel({}, {{0, 5, white}, {5, 5, ramp}}, false, wings);
    Model& sorted = *models.getModel(sortedSlot);
    Model& opaque = *models.getModel(opaqueSlot);
    sorted.setColor(1, 1, 1, 0.6f);
    ModelRenderFlags& flags = *models.getRenderFlags(sortedSlot);
    flags.twoSided = flags.depthSorted = flags.noDepthWrite = true;
    models.getRenderFlags(opaqueSlot)->twoSided = true;
    sorted.applyTransform(Matrix4::translation(Vector3(0.5f, 0.1f, 0.0f)));
    opaque.applyTransform(Matrix4::translation(Vector3(-0.6f, -0.1f, -0.2f)));
    // From step 24 the opaque wings stand still and join the kept picture, drawn upside down.
    size_t leastShown = SIZE_MAX;
    for (int step = 0; step < 36; ++step) {
        const auto [buffered, fromArrays] = bothFrames();
        EXPECT_TRUE(buffered == fromArrays) << "step " << step;
        size_t shown = 0;
        for (size_t i = 0; i < buffered.size(); i += 3) shown += buffered[i] | buffered[i + 1] | buffered[i + 2] ? 1 : 0;
        leastShown = std::min(leastShown, shown);
        for (Model* model : {&sorted, &opaque}) {
            if (model == &opaque && step >= 24) continue;
            const Vector3 centre = model->getCenter();
            model->applyTransform(Matrix4::translation(centre) * Matrix4::rotationY(0.37f) *
                                  Matrix4::rotationX(0.23f) * Matrix4::translation(Vector3() - centre));
        }
    }
    EXPECT_GT(leastShown, size_t(width) * height / 100) << "the wings show in every frame";
    EXPECT_EQ(renderer.keptModelsShown(), 1);
}

// The driver's own notes of slow paths, through its debug output: storage made for data given
// once and then written again every frame is one (on a GPU it may lie where writes are dear).
std::vector<std::string> driverNotes;
void GLAPIENTRY noteDriverMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* text, const void*) {
    if (type == GL_DEBUG_TYPE_PERFORMANCE) driverNotes.emplace_back(text);
}

TEST_F(BufferedRenderTest, BuffersWrittenEveryFrameHaveStorageForChange) {
    using Callback = void(GLAPIENTRY*)(GLDEBUGPROC, const void*);
    const auto setCallback = reinterpret_cast<Callback>(platform::procAddress("glDebugMessageCallback"));
    if (!setCallback) GTEST_SKIP() << "the driver has no debug output";
    // A lit model whose vertices move every frame (corners), and a face-sorted one whose
    // vertices sway (positions by index).
    const int32_t lit = buildModel({{-0.9f, -0.5f, -0.1f, 0.5f, 0.0f}}, {{0, 2, red}}, false);
    const int32_t sorted = buildModel({{0.1f, -0.5f, 0.9f, 0.5f, 0.2f}, {0.2f, -0.4f, 0.8f, 0.4f, 0.1f}},
                                      {{0, 4, ramp}}, true);
    ModelRenderFlags& flags = *models.getRenderFlags(sorted);
    flags.unlit = flags.noDepthTest = flags.noDepthWrite = flags.sortFaces = flags.depthSorted = true;
    ASSERT_NE(models.getModel(sorted)->vertexTexCoords, nullptr);
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    setCallback(noteDriverMessage, nullptr);
    driverNotes.clear();
    for (int frame = 0; frame < 6; ++frame) {
        models.getModel(lit)->applyTransform(Matrix4::rotationZ(0.02f));
        Model& swaying = *models.getModel(sorted);
        for (uint32_t v = 0; v < swaying.vertexCount; ++v) swaying.currentVertices[v].z += 0.001f * float(v % 3);
        swaying.verticesChanged();
        renderFrame();
    }
    setCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT);
    ASSERT_TRUE(renderer.usesBufferObjects());
    for (const std::string& note : driverNotes)
        EXPECT_EQ(note.find("STATIC_DRAW"), std::string::npos) << note;
}

TEST_F(BufferedRenderTest, AModelThatMovesOrIsReplacedIsDrawnWhereItNowIs) {
    // Lit (whole corners) and unlit (vertices by index) alike.
    for (const bool unlit : {false, true}) {
        SCOPED_TRACE(unlit ? "unlit" : "lit");
        // A static square right of the middle, drawn once so that its corners are in a buffer.
        const int32_t slot = buildModel({{0.5f, -0.3f, 1.1f, 0.3f, 0.0f}}, {{0, 2, red}}, false);
        models.getRenderFlags(slot)->unlit = unlit;
        const int right = width / 2 + 120, left = width / 2 - 120, y = height / 2;
        renderFrame();
        ASSERT_TRUE(renderer.usesBufferObjects());
        EXPECT_FALSE(near(pixel(right, y), black));
        EXPECT_TRUE(near(pixel(left, y), black));

        // Turned half round about the view axis, the way the scene turns its inner dome.
        models.getModel(slot)->applyTransform(Matrix4::rotationZ(3.14159265f));
        renderFrame();
        EXPECT_TRUE(near(pixel(right, y), black)) << "no stale corners where it was";
        EXPECT_FALSE(near(pixel(left, y), black));
        const auto [turned, turnedFromArrays] = bothFrames();
        EXPECT_TRUE(turned == turnedFromArrays);

        // Another model of another size in the same slot.
        models.freeSlot(slot);
        const int32_t again = buildModel({{-0.3f, 0.4f, 0.3f, 0.9f, 0.0f}, {-0.3f, -0.9f, 0.3f, -0.4f, 0.0f}},
                                         {{0, 4, blue}}, false);
        ASSERT_EQ(again, slot);
        models.getRenderFlags(again)->unlit = unlit;
        const auto [replaced, replacedFromArrays] = bothFrames();
        EXPECT_TRUE(replaced == replacedFromArrays);
        EXPECT_TRUE(near(pixel(left, y), black));
        EXPECT_FALSE(near(pixel(width / 2, y + 95), black));
        EXPECT_FALSE(near(pixel(width / 2, y - 95), black));
        EXPECT_TRUE(near(pixel(width / 2, y), black));
        models.freeSlot(again);
    }
}

} // namespace

namespace {

// The renderer beside one that never keeps a background: the same frame from both, colours and
// depths, frame after frame.
class KeptBackgroundTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        whole.init(messages, memory, config, gl, cameras, shaders, models, nullptr, nullptr);
        whole.allowBackgroundCache(false);
    }
    void TearDown() override {
        whole.release();
        RenderFixture::TearDown();
    }
    std::vector<uint32_t> depths() {
        std::vector<uint32_t> d(size_t(width) * height);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, d.data());
        return d;
    }
    struct Drawn {
        std::vector<uint8_t> colours;
        std::vector<uint32_t> depths;
        bool operator==(const Drawn&) const = default;
    };
    // Only the part of the window the frame is drawn into: at a draw scale below 1 the rest
    // waits for the stretch over it and holds what it held.
    Drawn drawnPart() {
        Drawn d{frame(), depths()};
        const ViewRect part = cameras.viewArea(cameras.viewCount());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x < part.x || x >= part.x + part.width || y < part.y || y >= part.y + part.height) {
                    const size_t i = size_t(y) * width + size_t(x);
                    std::fill_n(d.colours.begin() + std::ptrdiff_t(3 * i), 3, uint8_t(0));
                    d.depths[i] = 0;
                }
        return d;
    }
    // This frame from the renderer that keeps, then from the one that draws everything.
    std::pair<Drawn, Drawn> bothFrames() {
        cameras.frame();
        models.frame();
        renderer.prepare();
        renderer.draw();
        Drawn kept = drawnPart();
        whole.prepare();
        whole.draw();
        return {kept, drawnPart()};
    }
    Renderer whole;
};

TEST_F(KeptBackgroundTest, TheKeptFloorAndSkyGiveThePixelsAndDepthsOfTheWholeDraw) {
    // A lit ground of two meshes and a two-sided card standing on it (culled, so the windings
    // decide what shows), a blended background dome behind them, and a blended background model
    // that turns every frame. Over them a depth-tested card of the sorted pass that the ground
    // hides in part: it sees the kept depths.
    const int32_t ground = buildModel({{-1.5f, -1.2f, 0.0f, 1.2f, -0.5f}, {0.0f, -1.2f, 1.5f, 1.2f, -0.5f}},
                                      {{0, 2, red}, {2, 2, ramp}}, false);
    const int32_t card = buildModel({{-0.4f, -1.0f, 0.4f, -0.6f, -0.2f}, {-0.2f, -0.9f, 0.6f, -0.1f, -0.3f, true}},
                                    {{0, 4, white}}, false);
    models.getRenderFlags(card)->twoSided = true;
    models.getRenderFlags(card)->unlit = true;
    models.getRenderFlags(card)->polygonOffset = true;
    const int32_t dome = buildModel({{-1.6f, 0.6f, 1.6f, 1.3f, -0.9f}, {-1.6f, -1.3f, 1.6f, 0.4f, -0.9f}},
                                    {{0, 2, blue}, {2, 2, ramp}}, true, {}, true);
    models.getModel(dome)->setColor(1, 1, 1, 0.6f);
    models.getRenderFlags(dome)->unlit = true;
    models.getRenderFlags(dome)->background = true;
    const int32_t clouds = buildModel({{-1.0f, 0.2f, 1.0f, 1.0f, -0.7f}}, {{0, 2, white}}, true);
    models.getModel(clouds)->setColor(1, 1, 1, 0.3f);
    models.getRenderFlags(clouds)->unlit = true;
    models.getRenderFlags(clouds)->background = true;
    const int32_t behind = buildModel({{-0.9f, -0.9f, 0.9f, 0.9f, -0.6f}}, {{0, 2, blue}}, true);
    models.getModel(behind)->setColor(1, 1, 1, 0.8f);
    models.getRenderFlags(behind)->unlit = true;
    models.getRenderFlags(behind)->depthSorted = true;
    models.getRenderFlags(behind)->noDepthWrite = true;

    int32_t keptFrames = 0;
    auto frames = [&](int count, const char* what) {
        for (int i = 0; i < count; ++i) {
            models.getModel(clouds)->applyTransform(Matrix4::rotationZ(0.03f));
            const auto [kept, drawn] = bothFrames();
            EXPECT_TRUE(kept.colours == drawn.colours) << what << ", frame " << i;
            EXPECT_TRUE(kept.depths == drawn.depths) << what << ", frame " << i;
            EXPECT_EQ(whole.keptModelsShown(), 0);
            if (renderer.keptModelsShown() > 0) ++keptFrames;
        }
    };
    frames(Renderer::steadyFramesBeforeKept + 3, "standing still");
    // Ground, card and dome, not the turning model after them.
    EXPECT_EQ(renderer.keptModelsShown(), 3);
    EXPECT_GE(keptFrames, 3);
    EXPECT_FALSE(near(pixel(width / 2, height / 2), black)) << "the models show";

    // The camera moves: the next frame is drawn again into the cache.
    placeCamera({0.1f, 0.05f, 3.1f});
    frames(3, "after the camera moved");
    EXPECT_EQ(renderer.keptModelsShown(), 3);

    // The ground turns for a while. It stood still before, so the frame of its first turn still
    // makes a picture of the three (as for a model that turns in steps); from the second on
    // nothing is kept, since it comes first. When it stands again it is kept again.
    for (int i = 0; i < 3; ++i) {
        models.getModel(ground)->applyTransform(Matrix4::rotationZ(0.02f));
        frames(1, "while the ground turns");
        EXPECT_EQ(renderer.keptModelsShown(), i == 0 ? 3 : 0) << "turn " << i;
    }
    frames(Renderer::steadyFramesBeforeKept + 1, "the ground standing again");
    EXPECT_EQ(renderer.keptModelsShown(), 3);

    // Hidden, the card leaves the picture at once; the dome after it is no longer first.
    models.getRenderFlags(card)->hidden = true;
    frames(1, "with the card hidden");
    models.getRenderFlags(card)->hidden = false;
    frames(1, "with the card shown again");
    EXPECT_LT(renderer.keptModelsShown(), 3);

    // A viewport of part of the window, away from its corner, and the window's bottom-left
    // corner that a draw scale below 1 shrinks the views into: kept too, the same pixels and
    // depths (the kept part lies in the cache where it lies in the window's memory; in the
    // cache's own corner its positions would round otherwise).
    Camera* camera = cameras.getCamera(cameras.getActiveCamera());
    camera->setViewport(0.5f, 0.25f, 3.0f, 2.0f);
    frames(Renderer::steadyFramesBeforeKept + 1, "in a viewport of part of the window");
    EXPECT_EQ(renderer.keptModelsShown(), 3);
    camera->setViewport(0.0f, 0.0f, 4.0f, 3.0f);
    window.setDrawScale(0.5f);
    window.frame();
    frames(Renderer::steadyFramesBeforeKept + 1, "at half scale");
    EXPECT_EQ(renderer.keptModelsShown(), 3);
    window.setDrawScale(-1.0f);
    window.frame();

    // Off in the configuration (r_keep_background 0), or for the tests: everything is drawn
    // again, the same picture.
    frames(Renderer::steadyFramesBeforeKept + 1, "kept again");
    ASSERT_GT(renderer.keptModelsShown(), 0);
    config.values().r_keep_background = 0;
    frames(2, "with r_keep_background 0");
    EXPECT_EQ(renderer.keptModelsShown(), 0);
    config.values().r_keep_background = 1;
    renderer.allowBackgroundCache(false);
    frames(2, "with keeping switched off");
    EXPECT_EQ(renderer.keptModelsShown(), 0);
}

TEST_F(KeptBackgroundTest, AModelThatTurnsInStepsIsKeptOverTheStillOnes) {
    // A ground, a blended dome behind it and a blended sky after them that turns by a step every
    // fourth frame, the way the scene's clouds do; a fourth model that moves every frame comes
    // last. Frames are compared while the sky stands, at its steps and after the ground moved.
    const int32_t ground = buildModel({{-1.5f, -1.2f, 0.0f, 1.2f, -0.5f}}, {{0, 2, ramp}}, false);
    models.getRenderFlags(ground)->unlit = true;
    const int32_t dome = buildModel({{-1.6f, -1.3f, 1.6f, 1.3f, -0.9f}}, {{0, 2, blue}}, true, {}, true);
    models.getModel(dome)->setColor(1, 1, 1, 0.6f);
    models.getRenderFlags(dome)->unlit = true;
    models.getRenderFlags(dome)->background = true;
    const int32_t sky = buildModel({{-1.0f, 0.2f, 1.0f, 1.0f, -0.7f}, {-0.8f, -0.9f, 0.2f, 0.0f, -0.7f}},
                                   {{0, 4, white}}, true);
    models.getModel(sky)->setColor(1, 1, 1, 0.3f);
    models.getRenderFlags(sky)->unlit = true;
    models.getRenderFlags(sky)->background = true;
    const int32_t moving = buildModel({{-0.3f, -0.3f, 0.3f, 0.3f, -0.8f}}, {{0, 2, red}}, true);
    models.getModel(moving)->setColor(1, 1, 1, 0.5f);
    models.getRenderFlags(moving)->unlit = true;
    models.getRenderFlags(moving)->background = true;

    std::vector<int32_t> shown;
    auto frames = [&](int count, const char* what) {
        for (int i = 0; i < count; ++i) {
            if (shown.size() % 4 == 3) models.getModel(sky)->applyTransform(Matrix4::rotationZ(0.05f));
            models.getModel(moving)->applyTransform(Matrix4::rotationZ(0.03f));
            const auto [kept, drawn] = bothFrames();
            EXPECT_TRUE(kept.colours == drawn.colours) << what << ", frame " << shown.size();
            EXPECT_TRUE(kept.depths == drawn.depths) << what << ", frame " << shown.size();
            shown.push_back(renderer.keptModelsShown());
        }
    };
    frames(4 * Renderer::steadyFramesBeforeKept, "the sky turning in steps");
    // Once the ground and the dome have stood long enough, every frame shows the three from the
    // kept pictures, those where the sky steps included; the model that moves every frame never.
    for (size_t f = Renderer::steadyFramesBeforeKept + 1; f < shown.size(); ++f)
        EXPECT_EQ(shown[f], 3) << "frame " << f;
    EXPECT_FALSE(near(pixel(width / 2, height / 2 + 60), black)) << "the sky shows";

    // The ground moves once: the first picture is made again, and the sky over it.
    models.getModel(ground)->applyTransform(Matrix4::rotationZ(0.02f));
    frames(Renderer::steadyFramesBeforeKept * 2, "after the ground moved");
    EXPECT_EQ(shown.back(), 3);
    models.freeSlot(moving);
    models.freeSlot(sky);
    models.freeSlot(dome);
    models.freeSlot(ground);
}

} // namespace
