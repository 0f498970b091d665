// Model: loading through the file manager, the names it takes, copies, reset and transforms.
// The models here have no meshes, so no texture (and no OpenGL context) is involved.

#include "ModelTestSupport.h"

#include <cmath>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "base/time/Timer.h"
#include "models/Model.h"
#include "models/ModelBuilder.h"
#include "models/OctreeBuilder.h"
#include "platform/system/System.h"
#include "shaders/ShaderManager.h"

namespace {

// Adds what a Model needs beyond files: the octree builder, the shader manager and the services
// that point to them. The timer, config and GL objects are passed on without being started here.
class ModelTest : public ModelFixture {
protected:
    void SetUp() override {
        // The base comes first because the octree builder and shader manager are given its log and
        // memory manager; TearDown runs the other way round for the same reason.
        ModelFixture::SetUp();
        octrees.init(messages, memory);
        shaders.init(messages, memory, files, timer, config, gl);
        // Holds pointers to the fixture's members, so it is valid just as long as the fixture is.
        services = {&messages, &memory, &files, &timer, &shaders, &octrees};
    }
    void TearDown() override {
        shaders.release();
        octrees.release();
        ModelFixture::TearDown();
    }

    // Writes a model file without meshes to dir/Data/Models/name and loads it.
    bool load(Model& model, const std::string& name, ModelBytes m = ModelBytes()) {
        // m is a copy, so the caller's model keeps its meshes. The file stays valid, with a mesh
        // count of 0.
        m.meshes.clear();
        writeBytes(modelPath(name), m.build());
        return model.load(services, relativeName(name).c_str(), true);
    }
    // A name that, put after "Data\Models\", reaches dir/Data/Models/name from the program folder.
    std::string relativeName(const std::string& name) {
        // The folder must exist for the disk to walk back out of it.
        const std::filesystem::path program = std::filesystem::path(platform::programFolder()) / "Data" / "Models";
        std::filesystem::create_directories(program);
        // Works before the file exists, so a test may ask for the expected name first and load
        // afterwards.
        std::string rel = std::filesystem::relative(dir / "Data" / "Models" / name, program).string();
        for (char& c : rel)
            if (c == '/') c = '\\';
        // Backslashes throughout, like the prefix it is put after; the loaded model reports
        // exactly this text as its name.
        return rel;
    }

    Timer timer;
    Config config;
    GLSubsystem gl;
    OctreeBuilder octrees;
    ShaderManager shaders;
    ModelServices services;
};

TEST_F(ModelTest, LoadedModelTakesTheFileNameAndKeyFrameZero) {
    Model model;
    ModelBytes m;
    m.animated = true;
    m.frames = 3;
    m.fps = 8.0f;
    const std::string name = relativeName("probe.mlf");
    ASSERT_TRUE(load(model, "probe.mlf", m)) << lastMessage();
    EXPECT_FALSE(model.isFree());
    EXPECT_STREQ(model.getName(), name.c_str());
    EXPECT_EQ(model.frameCount, 3u);
    EXPECT_EQ(model.fps, 8.0f);
    EXPECT_EQ(model.faceCount, 2u);
    EXPECT_EQ(model.meshCount, 0u);
    EXPECT_TRUE(model.dirty);
    for (uint32_t v = 0; v < model.vertexCount; ++v) {
        EXPECT_EQ(model.currentVertices[v].x, model.keyVertices[v].x);
        // Frame 1 would give z = 0.5 and frame 2 z = 1, so a zero shows that frame 0 was taken and
        // not a blend.
        EXPECT_EQ(model.currentVertices[v].z, 0.0f) << "frame 0, untransformed";
    }
    // Stops here when there is no node, since the next line indexes the first one.
    ASSERT_EQ(model.octree.nodeCount, 1);
    EXPECT_EQ(model.octree.nodes[0].faceCount, 2u);
}

TEST_F(ModelTest, FailedLoadLeavesAFreeModelAndNothingAllocated) {
    Model model;
    // Counted before loading, so a block left over from the half-finished load would show as a
    // difference.
    const int32_t before = memory.usedSlots();
    ModelBytes m;
    m.faces[0] = 9; // beyond the four vertices
    EXPECT_FALSE(load(model, "broken.mlf", m));
    EXPECT_TRUE(model.isFree());
    EXPECT_STREQ(model.getName(), "Generated Model");
    EXPECT_EQ(memory.usedSlots(), before);
    EXPECT_NE(lastMessage().find("file format"), std::string::npos) << lastMessage();
}

TEST_F(ModelTest, TooLongAPathIsRefusedRatherThanCut) {
    Model model;
    // The name is 254 characters with its extension, just within the 255 a model name can keep;
    // "Data\Models\" in front adds 12 more. It is loaded directly, as the helper would first have
    // to create such a file.
    const std::string longName(250, 'a');
    EXPECT_FALSE(model.load(services, (longName + ".mlf").c_str(), true));
    EXPECT_TRUE(model.isFree());
    // The log cuts the long message; its start names the refusal, not a missing file.
    EXPECT_NE(lastMessage().find("Error: Incorrect aaaa"), std::string::npos) << lastMessage();
}

TEST_F(ModelTest, CopiesAreIndependentAndNestTheirNames) {
    Model source, copy, copyOfCopy;
    ASSERT_TRUE(load(source, "probe.mlf"));
    // Gives the source a colour and transform unlike the defaults, so the checks below can tell
    // that the copy did not take them over.
    source.setColor(0.5f, 0.5f, 0.5f, 0.5f);
    source.applyTransform(Matrix4::translation(Vector3(1, 2, 3)));
    copy.copyFrom(services, source);
    copyOfCopy.copyFrom(services, copy);
    // Taken as a string of its own because source is reset further down, which changes its name.
    const std::string sourceName = source.getName();
    EXPECT_EQ(std::string(copy.getName()), "Copy of \"" + sourceName + "\" model");
    EXPECT_EQ(std::string(copyOfCopy.getName()), "Copy of \"Copy of \"" + sourceName + "\" model\" model");
    // Transform and colour stay behind; geometry and the octree come along.
    EXPECT_EQ(copy.transform.transformPoint(Vector3()).x, 0.0f);
    EXPECT_EQ(copy.color[3], 1.0f);
    EXPECT_EQ(copy.octree.nodeCount, source.octree.nodeCount);
    source.reset();
    EXPECT_EQ(copy.faceCount, 2u);
    EXPECT_EQ(copy.keyVertices[3].x, 1.0f) << "the copy owns its arrays";
}

TEST_F(ModelTest, NestedCopyNamesAreCutAt255Characters) {
    Model a, b;
    ASSERT_TRUE(load(a, "probe.mlf"));
    // Sixty copies in all, each adding 16 characters: nine of opening text with its quote and
    // seven of closing text. That is 960, far beyond the limit. Both models are also copied into
    // while already in use.
    for (int i = 0; i < 30; ++i) {
        b.copyFrom(services, a);
        a.copyFrom(services, b);
    }
    EXPECT_EQ(std::strlen(a.getName()), 255u);
    // rfind with position 0 tests the beginning only. The newest prefix is kept and the end of the
    // name is lost.
    EXPECT_EQ(std::string(a.getName()).rfind("Copy of \"Copy of \"", 0), 0u);
}

TEST_F(ModelTest, ResetReturnsEverythingAndRestoresDefaults) {
    Model never;
    // Reset must also work on a model that was never loaded and has no services.
    never.reset();
    EXPECT_TRUE(never.isFree());
    EXPECT_STREQ(never.getName(), "Generated Model");

    const int32_t before = memory.usedSlots();
    Model model;
    ASSERT_TRUE(load(model, "probe.mlf"));
    model.setColor(0, 0, 0, 0);
    model.applyTransform(Matrix4::rotationZ(1.0f));
    model.reset();
    EXPECT_TRUE(model.isFree());
    EXPECT_EQ(memory.usedSlots(), before);
    EXPECT_STREQ(model.getName(), "Generated Model");
    EXPECT_EQ(model.color[0], 1.0f);
    EXPECT_EQ(model.faceCount, 0u);
    // Any leftover of the one-radian rotation would give cos 1, about 0.54, instead of 1.
    EXPECT_EQ(model.transform.transformPoint(Vector3(1, 0, 0)).x, 1.0f);
}

TEST_F(ModelTest, AppliedTransformsActBeforeTheEarlierOnes) {
    Model model;
    ASSERT_TRUE(load(model, "probe.mlf"));
    // Cleared by hand, since loading sets it; otherwise the check below could not show that
    // applyTransform does.
    model.dirty = false;
    model.applyTransform(Matrix4::translation(Vector3(1, 2, 3)));
    model.applyTransform(Matrix4::rotationZ(1.5707964f));
    EXPECT_TRUE(model.dirty);
    // The later rotation acts first: (1, 0, 0) turns to (0, 1, 0) and then moves to (1, 3, 3). In
    // the opposite order the point would move to (2, 2, 3) and turn to (-2, 2, 3).
    const Vector3 p = model.transform.transformPoint(Vector3(1, 0, 0));
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 3.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
    // The octree's boxes follow the model's whole transform.
    const Vector3 q = model.octree.nodes[0].box.boxTransform.transformPoint(Vector3(1, 0, 0));
    EXPECT_NEAR(q.y, 3.0f, 1e-5f);
}

TEST_F(ModelTest, BuilderMakesAUsedModelWithTheHeaderOfAFile) {
    Model model;
    ModelBuilder builder;
    // One face, three vertices, no meshes and one texture coordinate. The last two arguments, 5
    // and 4, have no effect on a model that is not animated.
    builder.begin(model, services, 0, 1, 3, 0, 1, 5, 4); // not animated: no extras, one frame
    EXPECT_FALSE(model.isFree());
    EXPECT_EQ(model.frameCount, 1u);
    EXPECT_EQ(model.extraCount, 0u);
    EXPECT_EQ(model.header.version, 112);
    // The length is given because the magic is five letters that need no terminating zero.
    EXPECT_EQ(std::string(model.header.magic, 5), "VNMLF");
    builder.setName("Built");
    // The arrays are filled between begin and finish; the current vertices and the octree checked
    // afterwards depend on the values written here.
    builder.faces()[0] = Face{{0, 1, 2}, {0, 0, 0}};
    builder.keyVertices()[0] = Vector3(0, 0, 0);
    builder.keyVertices()[1] = Vector3(1, 0, 0);
    builder.keyVertices()[2] = Vector3(0, 1, 0);
    builder.texCoords()[0] = Vector2(0, 0);
    builder.finish(true);
    EXPECT_STREQ(model.getName(), "Built");
    EXPECT_EQ(model.currentVertices[1].x, 1.0f);
    EXPECT_EQ(model.octree.nodeCount, 1);
}

} // namespace

// A million small turns, as the dome gets in about nine hours: kept a rotation times its scale,
// and turned by the angle the steps add up to.
TEST(ModelKeepRigid, SmallTurnsStayARotationAndKeepTheirAngle)
{
    // Both models get the same turns and only dome is mended, so unmended shows that this many
    // steps do cause a measurable drift. Neither is loaded, since transforms need no geometry.
    Model dome, unmended;
    for (Model* m : {&dome, &unmended})
        m->applyTransform(Matrix4::scaling(Vector3(0.98f, 0.98f, 0.98f)));
    const float step = 0.005f / 30.0f;
    const int steps = 1000000;
    for (int i = 0; i < steps; ++i) {
        dome.applyTransform(Matrix4::rotationZ(step));
        unmended.applyTransform(Matrix4::rotationZ(step));
        // Must be given the scale applied at the start, because the matrix is kept at a rotation
        // times this value.
        dome.keepRigid(0.98f);
    }
    EXPECT_GT(unmended.transform.rigidDrift(0.98f), 1e-3) << "the rounding this mends";
    EXPECT_LE(dome.transform.rigidDrift(0.98f), 1e-5);
    // These two elements are the sine and cosine, both times 0.98; atan2 uses their ratio, so the
    // scale cancels.
    const double angle = std::atan2(double(dome.transform[4]), double(dome.transform[0]));
    // The steps add up to about 166.7 radians, more than 26 turns, while atan2 gives one turn at
    // most; remainder takes out the whole turns. The sum uses the float step widened to double, so
    // the rounding of step itself does not count as error.
    EXPECT_NEAR(std::remainder(angle - double(step) * steps, 2.0 * M_PI), 0.0, 1e-4);
}
