// The model manager: slots, the internal cube and its use as the fallback, the per-frame update
// (culling, key-frame animation, static transforms) and the line-of-sight test.

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "ModelManagerFixture.h"
#include "base/log/MessageManager.h"
#include "files/File.h"
#include "geometry/Plane.h"
#include "models/ModelFile.h"

namespace {

constexpr float tolerance = 1e-5f;

void expectNear(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// One triangle in the plane z = 0 around the origin, front towards +z.
const std::vector<Vector3> triangle = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
const std::vector<Face> oneFace = {Face{{0, 1, 2}, {0, 0, 0}}};

using ModelManagerTest = ModelManagerFixture;

TEST_F(ModelManagerTest, SlotsAreTakenLowestFirstAndComeBackCleared) {
    EXPECT_EQ(models.allocateSlot(), 0);
    EXPECT_EQ(models.allocateSlot(), 1);
    models.getRenderFlags(0)->hidden = true;
    models.getRenderFlags(0)->sortFaces = true;
    models.loadModel(*models.getModel(0), "missing.mlf", true);

    models.freeSlot(0);
    EXPECT_EQ(models.getModel(0), nullptr) << "a free slot has no model";
    models.freeSlot(-1);    // ignored
    models.freeSlot(2048);  // ignored
    EXPECT_EQ(models.allocateSlot(), 0);
    const ModelRenderFlags cleared{};
    EXPECT_EQ(std::memcmp(models.getRenderFlags(0), &cleared, sizeof cleared), 0) << "flags cleared by freeSlot";
    ASSERT_NE(models.getModel(0), nullptr);
    EXPECT_TRUE(models.getModel(0)->isFree()) << "the model was reset with its slot";
    EXPECT_EQ(models.getRenderFlags(-1), nullptr);
    EXPECT_EQ(models.getRenderFlags(2048), nullptr);

    // An allocated slot whose model was never loaded is skipped by the frame.
    models.frame();
    EXPECT_TRUE(models.getModel(1)->isFree());
}

TEST_F(ModelManagerTest, TheSlotAfterTheLastIsFatal) {
    for (int32_t i = 0; i < ModelManager::maxModels; ++i) ASSERT_EQ(models.allocateSlot(), i);
    try {
        models.allocateSlot();
        FAIL() << "the 2049th slot was handed out";
    } catch (const SFatalErrorExceptionStruct& failure) {
        EXPECT_STREQ(failure.text, "Model Manager: buffer is overflowed");
    }
}

TEST_F(ModelManagerTest, TheSlotEndFollowsTheHighestSlotInUse) {
    // Walks over the models stop at slotEnd(): a slot in use past it would never be drawn.
    EXPECT_EQ(models.slotEnd(), 0);
    for (int32_t i = 0; i < 5; ++i) models.allocateSlot();
    EXPECT_EQ(models.slotEnd(), 5);
    models.freeSlot(2); // a hole below the end leaves it
    EXPECT_EQ(models.slotEnd(), 5);
    models.freeSlot(4); // the last one: the end falls past the holes below it
    EXPECT_EQ(models.slotEnd(), 4);
    models.freeSlot(3);
    EXPECT_EQ(models.slotEnd(), 2);
    EXPECT_EQ(models.allocateSlot(), 2); // the lowest free slot fills the hole
    EXPECT_EQ(models.slotEnd(), 3);
    models.freeSlot(2047); // a free slot far above changes nothing
    models.freeSlot(-1);
    EXPECT_EQ(models.slotEnd(), 3);
    for (int32_t slot : {0, 1, 2}) models.freeSlot(slot);
    EXPECT_EQ(models.slotEnd(), 0);
}

TEST_F(ModelManagerTest, TheInternalCubeIsAClosedUnitCubeFacingOutwards) {
    const Model& cube = models.getInternalModel();
    EXPECT_STREQ(cube.getName(), "Internal model - Cube");
    ASSERT_EQ(cube.faceCount, 12u);
    ASSERT_EQ(cube.vertexCount, 8u);
    ASSERT_EQ(cube.meshCount, 1u);
    EXPECT_EQ(cube.meshes[0].firstFace, 0u);
    EXPECT_EQ(cube.meshes[0].faceCount, 12u);
    EXPECT_FALSE(cube.isAnimated());
    // Each face winds counter-clockwise seen from outside: its normal points away from the
    // centre along one axis, and every axis direction has two faces.
    int32_t perSide[6] = {};
    for (uint32_t i = 0; i < 12; ++i) {
        const Face& f = cube.faces[i];
        const Vector3 p = cube.keyVertices[f.vertex[0]], q = cube.keyVertices[f.vertex[1]],
                      r = cube.keyVertices[f.vertex[2]];
        const Vector3 n = cross(q - p, r - p).normalized();
        const Vector3 c = (p + q + r) / 3.0f;
        EXPECT_GT(dot(n, c), 0.0f) << "face " << i << " faces inwards";
        for (int32_t side = 0; side < 6; ++side)
            if (dot(n, axisTable[side]) > 0.999f) ++perSide[side];
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_LT(f.texCoord[k], 4);
            EXPECT_NEAR(std::fabs(cube.keyVertices[f.vertex[k]].x), 0.5f, tolerance);
        }
    }
    for (int32_t side = 0; side < 6; ++side) EXPECT_EQ(perSide[side], 2) << "side " << side;
}

TEST_F(ModelManagerTest, AMissingFileBecomesACopyOfTheCubeAndAGoodFileIsKept) {
    const int32_t slot = models.allocateSlot();
    Model& model = *models.getModel(slot);
    models.loadModel(model, "no-such-model.mlf", true);
    EXPECT_FALSE(model.isFree());
    EXPECT_EQ(model.faceCount, 12u);
    EXPECT_EQ(model.vertexCount, 8u);
    EXPECT_STREQ(model.getName(), "Copy of \"Internal model - Cube\" model");
    EXPECT_TRUE(logged("no-such-model")) << "the failed load is reported";

    // A readable file in the program folder's Data\Models is used as it is.
    const std::string name = "model-manager-" + std::to_string(getpid()) + ".mlf";
    Face faces[1] = {oneFace[0]};
    Vector3 keys[3] = {triangle[0], triangle[1], triangle[2]};
    Mesh mesh{0, 1};
    Vector2 uv(0, 0);
    ModelFileData data;
    data.faceCount = 1;
    data.vertexCount = 3;
    data.meshCount = 1;
    data.texCoordCount = 1;
    data.faces = faces;
    data.keyVertices = keys;
    data.meshes = &mesh;
    data.texCoords = &uv;
    const std::string path = std::string("Data\\Models\\") + name;
    ASSERT_TRUE(writeModelFile(messages, memory, files, path.c_str(), data));
    models.loadModel(model, name.c_str(), true);
    std::filesystem::remove(std::filesystem::path(PALOMIRE_TEST_DIR) / "Data" / "Models" / name);
    EXPECT_EQ(model.faceCount, 1u);
    EXPECT_STREQ(model.getName(), name.c_str());
}

// Four key frames at 2 per second; frame f is the triangle moved by 0.25 f along x.
class AnimationTest : public ModelManagerFixture {
protected:
    int32_t buildAnimated() {
        std::vector<Vector3> keys;
        for (int f = 0; f < 4; ++f)
            for (const Vector3& v : triangle) keys.push_back(v + Vector3(0.25f * f, 0, 0));
        return buildModel(keys, 3, 4, 2.0f, oneFace);
    }
};

TEST_F(AnimationTest, ThePhaseWrapsAndTheLastFrameBlendsIntoTheFirst) {
    Model& model = *models.getModel(buildAnimated());
    model.applyTransform(Matrix4::translation({0, 0, 1}));
    // The timer has not run a frame: the frame time is 0 and the phase is the one set here.
    ASSERT_EQ(timer.frameTime(), 0.0f);
    struct Case {
        float time;
        float wrapped; // the animation time after the update
        float shift;   // x offset of the blended frame: frame f, next, t
    } cases[] = {
        {2.25f, 0.25f, 0.125f},  // f = 0 after wrapping, next = 1, t = 0.5
        {1.75f, 1.75f, 0.375f},  // f = 3, next = 0, t = 0.5
        {0.0f, 0.0f, 0.0f},      // f = 0, t = 0
        {6.5f, 0.5f, 0.25f},     // three cycles at once: f = 1, t = 0
    };
    for (const Case& c : cases) {
        model.animationTime = c.time;
        models.frame();
        EXPECT_NEAR(model.animationTime, c.wrapped, tolerance) << c.time;
        for (uint32_t i = 0; i < 3; ++i)
            expectNear(model.currentVertices[i], triangle[i] + Vector3(c.shift, 0, 1), "blended, then transformed");
        expectNear(model.center, Vector3(c.shift, -1.0f / 3.0f, 1), "mean of the current vertices");
        expectNear(model.faceNormals[0], Vector3(0, 0, 1), "unit face normal");
    }
}

TEST_F(AnimationTest, AModelOutOfViewKeepsItsVerticesButNotItsClock) {
    Model& model = *models.getModel(buildAnimated());
    model.animationTime = 0.5f; // f = 1
    models.frame();
    const Vector3 shown = model.currentVertices[0];

    placeCamera({0, 0, -5}, 0); // looking down -Z from below: the triangle is behind the eye
    model.animationTime = 1.0f; // would be f = 2
    usleep(20000);
    timer.frame(1.0f);
    const float dt = timer.frameTime();
    ASSERT_GT(dt, 0.0f);
    models.frame();
    EXPECT_EQ(model.visibleLeafCount, 0);
    EXPECT_FALSE(model.faceVisible[0]);
    expectNear(model.currentVertices[0], shown, "vertices of the last visible frame");
    EXPECT_NEAR(model.animationTime, 1.0f + dt, tolerance) << "the clock went on";

    placeCamera({0, 0, 5}, 0);
    timer.init(); // frame time 0 again
    models.frame();
    EXPECT_TRUE(model.faceVisible[0]);
    const float t = 2.0f * (1.0f + dt) - 2.0f;
    expectNear(model.currentVertices[0], triangle[0] + Vector3(0.25f * (2.0f + t), 0, 0), "resumed at the phase");
}

TEST_F(AnimationTest, AModelWithoutSpeedHoldsItsFirstFrame) {
    Model& model = *models.getModel(buildAnimated());
    model.setFramesPerSecond(0.0f);
    model.animationTime = 1.3f;
    models.frame();
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::isnan(model.currentVertices[i].x));
        expectNear(model.currentVertices[i], triangle[i], "first key frame");
    }
}

TEST_F(ModelManagerTest, AStaticModelIsRecomputedOnceFromKeyFrameZeroWithTheCombinedTransform) {
    Model& model = *models.getModel(buildModel(triangle, 3, 1, 0.0f, oneFace));
    models.frame();
    EXPECT_FALSE(model.dirty);
    model.applyTransform(Matrix4::translation({1, 0, 0}));
    model.applyTransform(Matrix4::rotationX(3.14159265f)); // acts first: the triangle turns over
    EXPECT_TRUE(model.dirty);
    models.frame();
    EXPECT_FALSE(model.dirty);
    expectNear(model.currentVertices[0], Vector3(0, 1, 0), "rotated, then moved");
    expectNear(model.currentVertices[2], Vector3(1, -1, 0), "rotated, then moved");
    expectNear(model.faceNormals[0], Vector3(0, 0, -1), "the normal turned with the face");
    expectNear(model.center, Vector3(1, 1.0f / 3.0f, 0), "centre");

    // Without a change nothing is recomputed: a hand-made mark survives the next frame.
    model.currentVertices[1] = Vector3(7, 7, 7);
    models.frame();
    expectNear(model.currentVertices[1], Vector3(7, 7, 7), "not dirty, not recomputed");
}

// The face-sorted draw sends no normals, so a face-sorted model may leave them behind; the frame
// its slot is drawn mesh by mesh again must still find them matching the current vertices.
TEST_F(ModelManagerTest, NormalsLeftBehindByFaceSortingCatchUpWhenTheSlotNeedsThem) {
    const int32_t slot = buildModel(triangle, 3, 1, 0.0f, oneFace);
    Model& model = *models.getModel(slot);
    models.getRenderFlags(slot)->sortFaces = true;
    model.applyTransform(Matrix4::translation({1, 0, 0}));
    model.applyTransform(Matrix4::rotationX(3.14159265f));
    models.frame();
    EXPECT_FALSE(model.dirty);
    expectNear(model.currentVertices[0], Vector3(0, 1, 0), "face-sorted vertices still move");
    expectNear(model.center, Vector3(1, 1.0f / 3.0f, 0), "and so does the centre");

    models.getRenderFlags(slot)->sortFaces = false;
    models.frame(); // neither dirty nor animated
    expectNear(model.faceNormals[0], Vector3(0, 0, -1), "normal of the turned face");
}

TEST_F(ModelManagerTest, FacesAreCulledByLeafAndEyeRelativeModelsByTheRotationOnlyFrustum) {
    // Two small triangles, one below the eye and one 35 units above it (behind the camera): the
    // octree splits them into separate leaves.
    std::vector<Vector3> keys = {{-0.1f, -0.1f, 0},  {0.1f, -0.1f, 0},  {0, 0.1f, 0},
                                 {-0.1f, -0.1f, 40}, {0.1f, -0.1f, 40}, {0, 0.1f, 40}};
    std::vector<Face> faces = {Face{{0, 1, 2}, {0, 0, 0}}, Face{{3, 4, 5}, {0, 0, 0}}};
    const int32_t split = buildModel(keys, 6, 1, 0.0f, faces, false);
    const int32_t whole = buildModel(keys, 6, 1, 0.0f, faces, true);
    Model& splitModel = *models.getModel(split);
    ASSERT_GT(splitModel.octree.nodeCount, 1);
    models.frame();
    EXPECT_TRUE(splitModel.faceVisible[0]);
    EXPECT_FALSE(splitModel.faceVisible[1]) << "the leaf behind the eye is out of view";
    Model& wholeModel = *models.getModel(whole);
    EXPECT_TRUE(wholeModel.faceVisible[0] && wholeModel.faceVisible[1]) << "one leaf: all or nothing";

    // The eye moves 100 units away, still looking down. Only the eye-relative model stays in view.
    placeCamera({100, 0, 5}, 0);
    models.getRenderFlags(whole)->rotationOnlyView = true;
    models.frame();
    EXPECT_FALSE(splitModel.faceVisible[0]);
    EXPECT_FALSE(splitModel.faceVisible[1]);
    EXPECT_TRUE(wholeModel.faceVisible[0]);

    // A hidden model is still updated.
    models.getRenderFlags(split)->hidden = true;
    placeCamera({0, 0, 5}, 0);
    models.frame();
    EXPECT_TRUE(splitModel.faceVisible[0]);
}

TEST_F(ModelManagerTest, OnlyFlaggedModelsBlockARay) {
    // A unit square of two faces in the plane z = 0.
    std::vector<Vector3> square = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    std::vector<Face> faces = {Face{{0, 1, 2}, {0, 0, 0}}, Face{{0, 2, 3}, {0, 0, 0}}};
    const int32_t slot = buildModel(square, 4, 1, 0.0f, faces);
    models.frame();
    struct Case {
        Ray ray;
        bool blocked;
        const char* what;
    } cases[] = {
        {Ray({0.5f, 0.5f, 5}, {0, 0, -7}), true, "straight through, direction not unit"},
        {Ray({-0.5f, 0.9f, 5}, {0, 0, -1}), true, "through the second face"},
        {Ray({0.3f, 0.2f, -5}, {0, 0, 1}), true, "from behind"},
        {Ray({2.0f, 0.0f, 5}, {0, 0, -1}), false, "beside the square"},
        {Ray({0.0f, 0.0f, 5}, {0, 0, 1}), false, "pointing away"},
        {Ray({0.0f, 0.0f, 5}, {1, 0, 0}), false, "parallel to it"},
        {Ray({0.0f, 0.0f, 5}, {0.3f, 0, -1}), false, "hitting the plane past the square"},
    };
    for (const Case& c : cases) EXPECT_FALSE(models.isRayBlocked(c.ray)) << "unflagged: " << c.what;
    models.getRenderFlags(slot)->occludesFlares = true;
    for (const Case& c : cases) EXPECT_EQ(models.isRayBlocked(c.ray), c.blocked) << c.what;
    models.freeSlot(slot);
    EXPECT_FALSE(models.isRayBlocked(cases[0].ray)) << "a freed slot blocks nothing";
}

} // namespace

// Two cards standing in view, each two faces over four corners, roots at height 0 and tips at
// 2, in two key frames that are the same; a breeze with short waves, so that the cards meet it
// at different strengths.
class WindTest : public ModelManagerFixture {
protected:
    int32_t buildCards() {
        const std::vector<Vector3> card = {{-1.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}, {-0.5f, -0.4f, 2.0f},
                                           {-1.5f, -0.4f, 2.0f}};
        std::vector<Vector3> keys;
        for (int f = 0; f < 2; ++f)
            for (float shift : {0.0f, 1.6f})
                for (const Vector3& v : card) keys.push_back(v + Vector3(shift, 0.3f * shift, 0.0f));
        std::vector<Face> faces;
        for (int32_t c = 0; c < 2; ++c) {
            faces.push_back(Face{{4 * c, 4 * c + 1, 4 * c + 2}, {0, 0, 0}});
            faces.push_back(Face{{4 * c, 4 * c + 2, 4 * c + 3}, {0, 0, 0}});
        }
        return buildModel(keys, 8, 2, 0.1f, faces);
    }
    WindSettings breeze() const {
        WindSettings s;
        s.direction = Vector2(3.0f, 4.0f); // made a unit vector by the wind
        s.steadyLean = 0.05f;
        s.gustLean = 0.3f;
        s.gustLength = 3.0f;
        s.gustPeriod = 2.0f;
        s.swellLength = 5.0f;
        s.swellPeriod = 7.0f;
        s.flutterLean = 0.04f;
        s.flutterLength = 1.7f;
        s.flutterPeriod = 0.9f;
        return s;
    }
};

TEST_F(WindTest, EachVertexLeansAlongTheWindByItsHeightAndTheStrengthAtItsPlace) {
    const int32_t slot = buildCards();
    Model& model = *models.getModel(slot);
    std::vector<Vector3> rest(model.keyVertices, model.keyVertices + 8);
    ASSERT_TRUE(models.setWind(slot, breeze()));
    Wind reference;
    ASSERT_TRUE(reference.prepare(model, breeze(), memory));
    models.frame();
    const float ux = 0.6f, uy = 0.8f;
    float tipLeans[2];
    for (uint32_t i = 0; i < 8; ++i) {
        const float height = rest[i].z; // above the card's roots, which stand at 0
        const float strength = reference.leanAt(rest[i].x, rest[i].y);
        const float lean = height * strength;
        expectNear(model.currentVertices[i],
                   rest[i] + Vector3(lean * ux, lean * uy, -0.5f * lean * strength), "leaned by height");
        if (i % 4 == 2) tipLeans[i / 4] = lean;
    }
    EXPECT_EQ(model.currentVertices[0].x, rest[0].x) << "the roots stay where they are";
    EXPECT_GT(std::fabs(tipLeans[0] - tipLeans[1]), 0.05f) << "the cards meet the wind at different strengths";
    // Each frame leans the key frames' vertices anew: nothing adds up over frames.
    models.frame();
    expectNear(model.currentVertices[2], rest[2] + Vector3(tipLeans[0] * ux, tipLeans[0] * uy,
                                                           -0.5f * tipLeans[0] * reference.leanAt(rest[2].x, rest[2].y)),
               "the same lean in a frame of no time");
}

// A gust met at one place is met a gust length's share further downwind that share of the
// period later: the gusts run across the field with the wind.
TEST_F(WindTest, GustsTravelDownwind) {
    const int32_t slot = buildCards();
    WindSettings s = breeze();
    s.flutterLean = 0.0f;
    s.swellPeriod = 1e9f; // the swell across the wind holds still meanwhile
    Wind wind;
    ASSERT_TRUE(wind.prepare(*models.getModel(slot), s, memory));
    const float speed = s.gustLength / s.gustPeriod, ux = 0.6f, uy = 0.8f;
    wind.advance(1.3f);
    float changed = 0.0f;
    for (const float x : {-3.0f, 0.0f, 2.5f}) {
        const float here = wind.leanAt(x, 1.0f);
        Wind later;
        ASSERT_TRUE(later.prepare(*models.getModel(slot), s, memory));
        later.advance(1.3f + 0.7f);
        EXPECT_NEAR(later.leanAt(x + ux * speed * 0.7f, 1.0f + uy * speed * 0.7f), here, 1e-4f) << x;
        changed = std::max(changed, std::fabs(later.leanAt(x, 1.0f) - here));
    }
    EXPECT_GT(changed, 0.05f) << "and at one place the strength changes with time";
}

TEST_F(WindTest, OnlyAnAnimatedModelTakesAWindAndAFreedSlotLosesIt) {
    const std::vector<Vector3> still = {{0, 0, 0}, {1, 0, 0}, {1, 0, 2}};
    const int32_t stillSlot = buildModel(still, 3, 1, 0.0f, {Face{{0, 1, 2}, {0, 0, 0}}});
    EXPECT_FALSE(models.setWind(stillSlot, breeze())) << "its vertices are not made anew each frame";
    EXPECT_FALSE(models.setWind(1500, breeze())) << "a free slot";

    const int32_t slot = buildCards();
    ASSERT_TRUE(models.setWind(slot, breeze()));
    models.freeSlot(slot);
    ASSERT_EQ(buildCards(), slot);
    models.frame();
    const Model& model = *models.getModel(slot);
    expectNear(model.currentVertices[2], model.keyVertices[2], "no wind over the slot's new model");
}
