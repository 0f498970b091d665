// The ShaderManager on a real OpenGL context (Xvfb, Mesa): texture sizes and mipmap levels as
// uploaded, pictures shared by name, animation frames, the texture state a binding sets, and
// removal. Built twice: against Mesa as it is, and with Mesa limited to the extensions of an old
// driver (no mipmap generation, border clamp or anisotropy), which takes the other roads.

#include <chrono>
#include <thread>

#include "ShaderGLFixture.h"
#include "math/Numeric.h"

#ifdef PALOMIRE_OLD_DRIVER
// Read by Mesa when the first context is made, so it is set before any test runs.
static const bool oldDriver = setenv("MESA_EXTENSION_MAX_YEAR", "1996", 1) == 0;
#else
// Tests choose their expectations from this flag at run time, so both builds compile the same test
// bodies.
static const bool oldDriver = false;
#endif

namespace {

// Googletest makes a new fixture for each test, so each one starts with its own window, context
// and empty shader tables. Tests that count textures or expect slot 0 rely on that.
class ShaderManagerGL : public ShaderGLTest {};

// This guards the rest of the program: if Mesa ignored the extension limit, the old driver build
// would run the same paths as the other one.
TEST_F(ShaderManagerGL, DriverIsTheOneThisProgramWasBuiltFor)
{
    EXPECT_EQ(gl.hasMipmapGeneration(), !oldDriver);
    EXPECT_EQ(gl.hasBorderClamp(), !oldDriver);
    EXPECT_EQ(gl.hasAnisotropy(), !oldDriver);
}

TEST_F(ShaderManagerGL, UploadsAtTheNearestPowerOfTwo)
{
    struct Case {
        const char* name;
        int width, height, components;
    };
    // Each side is rounded by itself. 640 is 128 away from 512 but 384 from 1024; in 3 x 5 the 3
    // lies halfway between 2 and 4 and goes up, while the 5 goes down to 4. The components are the
    // picture's bits divided by 8.
    const Case cases[] = {
        {"wide.igf", 512, 8, 3}, // 640 is nearer to 512
        {"big.igf", 1024, 4, 3}, // 768 lies halfway: the larger wins
        {"one.igf", 1, 1, 3},
        {"odd.igf", 4, 4, 3},
        {"grey.igf", 2, 2, 1},
        {"mip.tga", 256, 64, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t handle = shaders.addShader(still(c.name));
        // The texture is bound directly and not through bindShader, so the queries see what the
        // upload alone has set.
        glBindTexture(GL_TEXTURE_2D, glNameOf(handle));
        EXPECT_EQ(levelSize(0), std::make_pair(c.width, c.height));
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, c.components) << "the internal format is given as the number of bytes per pixel";
        GLint minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        // OpenGL's initial minifying filter uses mipmaps, and a texture with only level 0 would be
        // incomplete under it. Without the mipmap flag the upload therefore has to set a plain
        // filter.
        EXPECT_EQ(minFilter, GL_LINEAR);
        if (oldDriver) {
            EXPECT_EQ(levelSize(1), std::make_pair(0, 0)) << "no mipmaps without the flag";
        }
    }
    // OpenGL keeps an error until it is asked for, so one query at the end covers the uploads of
    // all cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderManagerGL, UploadedPixelsAreThePictureResizedBilinearly)
{
    // 3 x 5 pixels of three bytes: rows that are not a multiple of four bytes long.
    for (const char* name : {"odd.igf", "grey.igf", "Pics\\a.tga"}) {
        SCOPED_TRACE(name);
        Picture p{};
        for (const Picture& q : pictures())
            if (q.name == name)
                p = q;
        Image expected;
        patternImage(expected, p);
        // The expected pixels come from the same pattern the pack was made from, resized as the
        // upload should do it: 3 x 5 becomes 4 x 4, while the other two already have sides that
        // are powers of two.
        expected.resize(nearestPowerOfTwo(p.width), nearestPowerOfTwo(p.height), Bilinear);

        int32_t handle = shaders.addShader(still(name));
        glBindTexture(GL_TEXTURE_2D, glNameOf(handle));
        ASSERT_EQ(levelSize(0), std::make_pair(expected.width(), expected.height())) << "or the read below overruns";
        Bytes texels(size_t(expected.byteCount()));
        // With the default alignment of 4, the 2-byte rows of the grey picture would be padded on
        // reading: 4 + 2 = 6 bytes written into a buffer of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, expected.glFormat(), GL_UNSIGNED_BYTE, texels.data());
        EXPECT_EQ(texels, pixelsOf(expected));
    }
}

TEST_F(ShaderManagerGL, MipmapChainReachesOneByOne)
{
    int32_t handle = shaders.addShader(still("mip.tga", ShaderMipmaps));
    glBindTexture(GL_TEXTURE_2D, glNameOf(handle));
    GLint minFilter = 0, generate = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    // Each side halves until it is 1 and then stays there. 64 gets there at level 6 and 256 at
    // level 8, so the chain has nine levels; the 0 x 0 entry shows that it ends.
    const std::pair<int, int> levels[] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4},
                                          {8, 2},    {4, 1},    {2, 1},   {1, 1},  {0, 0}};
    for (int level = 0; level < 10; ++level)
        ASSERT_EQ(levelSize(level), levels[level]) << "level " << level;
    // The driver builds the chain where it offers to, unless it is a software renderer.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
    // A driver may filter its own levels differently, so their pixels are not compared. This
    // return also skips the 1 x 1 picture at the end of the test.
    if (!oldDriver && !gl.isSoftwareRenderer()) {
        EXPECT_EQ(generate, GL_TRUE);
        return;
    }
    EXPECT_NE(generate, GL_TRUE);
    // Built here: every level is the 2 x 2 box filter of the one above.
    Image level;
    Picture p{"mip.tga", 256, 64, 32};
    patternImage(level, p);
    for (int index = 1; index < 9; ++index) {
        SCOPED_TRACE(index);
        // The image is shrunk in place, so each level comes from the one before it and not from
        // the full picture, and rounding builds up as it does in the chain under test.
        level.resize(levels[index].first, levels[index].second, Halve);
        Bytes texels(size_t(level.byteCount()));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, index, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        // An ASSERT, since every later level is derived from this one and would only repeat the
        // mismatch.
        ASSERT_EQ(texels, pixelsOf(level));
    }

    // A 1 x 1 picture has no level below it.
    handle = shaders.addShader(still("one.igf", ShaderMipmaps));
    glBindTexture(GL_TEXTURE_2D, glNameOf(handle));
    EXPECT_EQ(levelSize(0), std::make_pair(1, 1));
    EXPECT_EQ(levelSize(1), std::make_pair(0, 0));
}

TEST_F(ShaderManagerGL, PicturesAreSharedByNameInAnyCaseUntilTheLastShaderGoes)
{
    // Only the first shader asks for 8 bits. The second names the same picture without that flag,
    // which shows below whose flags decide.
    int32_t first = shaders.addShader(still("Pics\\a.tga", ShaderTo8Bits));
    int32_t second = shaders.addShader(still("PICS\\A.TGA"));
    EXPECT_NE(first, second);
    int32_t index = shaders.textureIndex(first, 0, 0);
    EXPECT_EQ(shaders.textureIndex(second, 0, 0), index);
    // Two shader slots hold one texture entry, whose count is the number of users and not of
    // loads.
    EXPECT_EQ(shaders.referenceCount(index), 2u);
    EXPECT_EQ(shaders.textureCount(), 1);
    GLuint name = glNameOf(first);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, 1) << "the sharer gets the picture as the first shader loaded it";

    shaders.removeShader(first);
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_EQ(shaders.referenceCount(index), 1u);
    // The slot is already empty. If this call lowered the count again, the texture would vanish
    // under the second shader, which still uses it.
    shaders.removeShader(first); // a second time: nothing
    shaders.removeShader(-1);
    // The slot count is the first handle past the end of the table, as -1 is the one before its
    // start.
    shaders.removeShader(ShaderManager::shaderSlots);
    EXPECT_EQ(shaders.referenceCount(index), 1u);
    shaders.removeShader(second);
    // The GL texture goes with its last user, and its table entry with it.
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(shaders.textureCount(), 0);

    // Freed slots and entries are taken again lowest first.
    EXPECT_EQ(shaders.addShader(still("one.igf")), first);
    EXPECT_EQ(shaders.textureIndex(first, 0, 0), index);
}

TEST_F(ShaderManagerGL, MissingPicturesShowThePlaceholderUnderTheirOwnName)
{
    int32_t before = messages.historyCount();
    int32_t handle = shaders.addShader(still("nope.tga"));
    EXPECT_EQ(countContaining(before, "Failed to open Data\\Textures\\nope.tga file"), 1);
    // The entry keeps the name that was asked for although it shows the placeholder, so the name
    // alone does not tell that the file was missing.
    EXPECT_STREQ(shaders.textureName(shaders.textureIndex(handle, 0, 0)), "nope.tga");
    glBindTexture(GL_TEXTURE_2D, glNameOf(handle));
    EXPECT_EQ(levelSize(0), std::make_pair(32, 32));

    before = messages.historyCount();
    handle = shaders.addShader(still("empty"));
    // The name "empty" asks for the placeholder outright, so unlike a missing file it leaves no
    // message.
    EXPECT_EQ(messagesSince(before).size(), 0u);
    glBindTexture(GL_TEXTURE_2D, glNameOf(handle));
    EXPECT_EQ(levelSize(0), std::make_pair(32, 32));

    // A missing shader file: defaults for every mesh, each showing the placeholder.
    ShaderDescription meshes[3];
    EXPECT_FALSE(shaders.readShaderFile(path("none.srf").c_str(), 3, meshes));
    // The defaults are all named "empty", so the three meshes share the entry that the shader
    // above already holds instead of adding their own.
    for (const ShaderDescription& d : meshes)
        EXPECT_EQ(shaders.textureIndex(shaders.addShader(d), 0, 0), shaders.textureIndex(handle, 0, 0));
}

TEST_F(ShaderManagerGL, FramesAreNumberedPicturesBeforeTheExtension)
{
    struct Case {
        const char* name;
        uint32_t frames;
        std::vector<std::string> expected; // first, second and last picture
    };
    // Ten frames run from 0 to 9 and fit one digit; eleven reach number 10 and so start from a
    // name with two. None of these pictures is in the pack, which does not matter: entries keep
    // their names even when they show the placeholder.
    const Case cases[] = {
        {"Anim\\f0.tga", 10, {"Anim\\f0.tga", "Anim\\f1.tga", "Anim\\f9.tga"}},
        {"Anim\\g00.tga", 11, {"Anim\\g00.tga", "Anim\\g01.tga", "Anim\\g10.tga"}},
        {"Fire\\flame00.jpg", 15, {"Fire\\flame00.jpg", "Fire\\flame01.jpg", "Fire\\flame14.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderDescription d = still(c.name);
        d.layers[0].frameCount = c.frames;
        d.layers[0].frameDuration = 50;
        int32_t handle = shaders.addShader(d);
        EXPECT_EQ(shaders.textureName(shaders.textureIndex(handle, 0, 0)), c.expected[0]);
        EXPECT_EQ(shaders.textureName(shaders.textureIndex(handle, 0, 1)), c.expected[1]);
        EXPECT_EQ(shaders.textureName(shaders.textureIndex(handle, 0, int32_t(c.frames) - 1)), c.expected[2]);
        // Frames count from 0, so the frame count itself is the first index without a texture and
        // gives -1.
        EXPECT_EQ(shaders.textureIndex(handle, 0, int32_t(c.frames)), -1);
    }
}

TEST_F(ShaderManagerGL, AnimationStartsAtARandomFrameAndAdvancesWithTime)
{
    ShaderDescription d = still("Anim\\f0.tga");
    d.layers[0].frameCount = 10;
    d.layers[0].frameDuration = 100;
    seedRandom(4242);
    // Replaying the generator from the same seed predicts the start frame. It works only while
    // adding the shader draws its offset first and in this same way; another draw before it would
    // shift the value.
    int32_t offset = int32_t(randomBetween(0.0f, 9.0f));
    seedRandom(4242);
    int32_t handle = shaders.addShader(d);

    shaders.bindShader(handle);
    EXPECT_EQ(shaders.currentFrame(handle, 0), offset);
    EXPECT_EQ(GLuint(boundTexture()), glNameOf(handle, 0, offset));

    float time = 0.0f;
    // The sleeps need not be exact. The test adds up the frame time the timer reports after each
    // step, and the timer has to be moved on before the manager, which reads it.
    for (int step = 0; step < 3; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        timer.frame(10.0f);
        shaders.frame();
        time += timer.frameTime();
    }
    ASSERT_GT(time, 0.1f) << "the timer must have moved the animation on";
    // The whole frames passed are added to the start frame and wrapped. With 100 ms a frame, 0.95
    // s and a start at 4 give (9 + 4) % 10 = 3.
    int32_t expected = int32_t((int64_t(time / (100 * 0.001f)) + offset) % 10);
    shaders.bindShader(handle);
    EXPECT_EQ(shaders.currentFrame(handle, 0), expected);
    EXPECT_EQ(GLuint(boundTexture()), glNameOf(handle, 0, expected));
}

// Slots freed at the top of the table and taken again, and a slot freed below used ones: every
// shader still in use keeps gaining the frame time.
TEST_F(ShaderManagerGL, EveryUsedSlotAdvancesAfterRemovalsAndReuse)
{
    ShaderDescription d = still("Anim\\f0.tga");
    d.layers[0].frameCount = 64;
    d.layers[0].frameDuration = 10;
    // Called before any time has passed, so the frame it returns is the shader's random start.
    auto startFrame = [&](int32_t handle) {
        shaders.bindShader(handle);
        return shaders.currentFrame(handle, 0);
    };
    int32_t first = shaders.addShader(d);
    int32_t second = shaders.addShader(d);
    int32_t third = shaders.addShader(d);
    // Freeing from the top down leaves both upper slots empty. As the lowest free slot is taken
    // first, the next two shaders must get these handles back in ascending order.
    shaders.removeShader(third);
    shaders.removeShader(second);
    int32_t reusedLow = shaders.addShader(d);
    int32_t reusedHigh = shaders.addShader(d);
    ASSERT_EQ(reusedLow, second);
    ASSERT_EQ(reusedHigh, third);
    // The start frames are taken from the new shaders, since each adding draws its own.
    const int32_t offsets[] = {startFrame(reusedLow), startFrame(reusedHigh)};

    float time = 0.0f;
    auto step = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        timer.frame(1.0f);
        shaders.frame();
        time += timer.frameTime();
    };
    step();
    shaders.removeShader(first); // a hole below the slots still in use
    // Until the animation has moved to a frame other than its start, so that a slot left out of
    // the time step shows.
    do
        step();
    while (int64_t(time / (10 * 0.001f)) % 64 == 0);
    const int32_t handles[] = {reusedLow, reusedHigh};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        // Both shaders have lived through the same steps, so they share the time and differ only
        // in their start frame.
        int32_t expected = int32_t((int64_t(time / (10 * 0.001f)) + offsets[n]) % 64);
        shaders.bindShader(handles[n]);
        EXPECT_EQ(shaders.currentFrame(handles[n], 0), expected);
    }
}

TEST_F(ShaderManagerGL, LayersThatCannotAnimateAsGivenAreReportedOnce)
{
    ShaderDescription still5 = still("Anim\\f0.tga");
    still5.layers[0].frameCount = 5;
    // A duration of 0 gives no frame number when time is divided by it, so such a layer is
    // reported on adding and stays on frame 0.
    still5.layers[0].frameDuration = 0;
    int32_t before = messages.historyCount();
    int32_t handle = shaders.addShader(still5);
    EXPECT_EQ(countContaining(before, "has no frame duration"), 1);
    // Time passes before the binding, so staying on frame 0 is not just the state before the first
    // step.
    timer.frame(1.0f);
    shaders.frame();
    before = messages.historyCount();
    shaders.bindShader(handle);
    // Bound twice, because a report made in the binding would come back on every draw.
    shaders.bindShader(handle);
    EXPECT_EQ(messagesSince(before).size(), 0u);
    EXPECT_EQ(GLuint(boundTexture()), glNameOf(handle, 0, 0));

    ShaderDescription many = still("Anim\\h00.tga");
    many.layers[0].frameCount = 70;
    many.layers[0].frameDuration = 10;
    before = messages.historyCount();
    handle = shaders.addShader(many);
    EXPECT_EQ(countContaining(before, "has 70 frames, only the first 64 are used"), 1);
    // The stored description is cut as well, so code that reads the count from it stays within the
    // 64 frames that have textures; the last of them is number 63.
    EXPECT_EQ(shaders.description(handle)->layers[0].frameCount, 64u);
    EXPECT_STREQ(shaders.textureName(shaders.textureIndex(handle, 0, 63)), "Anim\\h63.tga");
    shaders.removeShader(handle);
}

TEST_F(ShaderManagerGL, BindingSetsWrapEnvironmentBlendingAndAnisotropy)
{
    struct Case {
        const char* what;
        uint32_t flags, wrap, environment, source, destination;
        GLint wrapMode, envMode;
        bool blend;
        GLint blendSource, blendDestination;
    };
    const GLint clamp = oldDriver ? GL_CLAMP : GL_CLAMP_TO_EDGE;
    // Wrap 0 clamps and 1 repeats. The first case carries valid blend codes without the flag and
    // must not blend. In the last one 42 and 11 name no factor and fall back to one and zero; 10
    // in the "additive" case is still valid.
    const Case cases[] = {
        {"clamp, modulate", 0, 0, 0, 4, 5, clamp, GL_MODULATE, false, 0, 0},
        {"repeat, environment kept", 0, 1, 1, 0, 0, GL_REPEAT, GL_REPLACE, false, 0, 0},
        {"additive", ShaderBlending, 1, 0, 9, 10, GL_REPEAT, GL_MODULATE, true, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {"alpha", ShaderBlending, 0, 0, 4, 5, clamp, GL_MODULATE, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {"codes out of range", ShaderBlending, 0, 0, 42, 11, clamp, GL_MODULATE, true, GL_ONE, GL_ZERO},
    };
    // Set far above what a driver offers. The manager's frame step lowers it to the driver's
    // maximum in the configuration itself; without the extension it leaves the value alone.
    config.values().r_texture_anisotropy = 100.0f;
    shaders.frame();
    float anisotropy = config.values().r_texture_anisotropy;
    EXPECT_EQ(anisotropy, oldDriver ? 100.0f : float(gl.maxAnisotropy()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderDescription d = still("Pics\\a.tga", c.flags);
        d.layers[0].wrap = c.wrap;
        d.layers[0].environment = c.environment;
        d.layers[0].sourceBlend = c.source;
        d.layers[0].destinationBlend = c.destination;
        int32_t handle = shaders.addShader(d);
        // Set to something other than modulate first, so that both outcomes show: environment 0
        // changes it, while environment 1 leaves it as found.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_BLEND); // a binding without blending switches it off
        shaders.bindShader(handle);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.blend);
        GLint s = 0, t = 0, env = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        EXPECT_EQ(s, c.wrapMode);
        EXPECT_EQ(t, c.wrapMode);
        EXPECT_EQ(env, c.envMode);
        if (c.blend) {
            GLint src = 0, dst = 0;
            glGetIntegerv(GL_BLEND_SRC, &src);
            glGetIntegerv(GL_BLEND_DST, &dst);
            EXPECT_EQ(src, c.blendSource);
            EXPECT_EQ(dst, c.blendDestination);
        }
        // Without the extension this parameter is unknown to OpenGL, and the query itself would
        // raise an error that the check at the end would find.
        if (!oldDriver) {
            GLfloat level = 0;
            glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &level);
            EXPECT_EQ(level, anisotropy);
        }
        shaders.unbindShader();
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        shaders.removeShader(handle);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderManagerGL, AnAnisotropicLayerTakesTheDriversMaximumWhateverTheSetting)
{
    // The setting at its default of 1 holds for ordinary layers; the flagged one, bound after
    // and before them, gets the most the driver offers, and the next layer is set back.
    if (oldDriver)
        GTEST_SKIP() << "no anisotropic filtering on the old driver";
    ASSERT_GT(gl.maxAnisotropy(), 1) << "Mesa offers anisotropy: the test would show nothing";
    config.values().r_texture_anisotropy = 1.0f;
    shaders.frame();
    const int32_t plain = shaders.addShader(still("Pics\\a.tga"));
    const int32_t ground = shaders.addShader(still("odd.igf", ShaderAnisotropic | ShaderMipmaps));
    const auto boundLevel = [&](int32_t handle) {
        shaders.bindShader(handle);
        GLfloat level = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &level);
        shaders.unbindShader();
        return level;
    };
    EXPECT_EQ(boundLevel(plain), 1.0f);
    EXPECT_EQ(boundLevel(ground), float(gl.maxAnisotropy()));
    EXPECT_EQ(boundLevel(plain), 1.0f);
    EXPECT_EQ(config.values().r_texture_anisotropy, 1.0f) << "the setting itself is left as it was";
    shaders.removeShader(ground);
    shaders.removeShader(plain);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderManagerGL, TheAlphaTestDropsOnlyFragmentsThatWouldChangeNothing)
{
    // Under "source alpha" blends a fragment of alpha 0 adds nothing, but it would still write
    // depth where depth is tested and written: only then is the test left off.
    struct Case {
        const char* what;
        uint32_t flags, source, destination;
        bool depthTest, depthWrites, alphaTest;
    };
    // Only source code 4 scales a fragment by its alpha. With 1 and 1 a fragment of alpha 0 still
    // adds its whole colour, so the test must stay off there even though no depth is written.
    const Case cases[] = {
        {"over, no depth writes", ShaderBlending, 4, 5, true, false, true},
        {"over, no depth test", ShaderBlending, 4, 5, false, true, true},
        {"over, writing depth", ShaderBlending, 4, 5, true, true, false},
        {"added by alpha", ShaderBlending, 4, 1, true, false, true},
        {"added whole", ShaderBlending, 1, 1, true, false, false},
        {"not blended", 0, 4, 5, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderDescription d = still("Pics\\a.tga", c.flags);
        d.layers[0].sourceBlend = c.source;
        d.layers[0].destinationBlend = c.destination;
        const int32_t handle = shaders.addShader(d);
        // The binding decides by the depth state it finds, so that state has to be set before it.
        // A change made after the binding would not be covered by this test.
        c.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthMask(c.depthWrites ? GL_TRUE : GL_FALSE);
        glEnable(GL_ALPHA_TEST); // left on by someone else
        shaders.bindShader(handle);
        EXPECT_EQ(bool(glIsEnabled(GL_ALPHA_TEST)), c.alphaTest);
        if (c.alphaTest) {
            GLint function = 0;
            GLfloat reference = -1;
            glGetIntegerv(GL_ALPHA_TEST_FUNC, &function);
            glGetFloatv(GL_ALPHA_TEST_REF, &reference);
            // Greater than 0 drops exactly the fragments of alpha 0; even the faintest one above
            // it passes.
            EXPECT_EQ(function, GL_GREATER);
            EXPECT_EQ(reference, 0.0f);
        }
        shaders.unbindShader();
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        shaders.removeShader(handle);
    }
    // The last case leaves depth writes off, so both settings are turned on again here.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShaderManagerGL, ReleaseDeletesEveryTexture)
{
    std::vector<GLuint> names;
    // The third picture is missing, so its placeholder has to be deleted along with the real ones.
    for (const char* name : {"Pics\\a.tga", "one.igf", "missing.tga"})
        names.push_back(glNameOf(shaders.addShader(still(name))));
    for (GLuint name : names)
        EXPECT_TRUE(glIsTexture(name));
    // The GL names were collected beforehand, because they are looked up through the tables that
    // this call clears.
    shaders.release();
    for (GLuint name : names)
        EXPECT_FALSE(glIsTexture(name));
    shaders.release(); // twice is safe
}

TEST_F(ShaderManagerGL, FullTablesAreFatal)
{
    // All these shaders share the one "empty" texture, so the shader table fills up while the
    // texture table holds a single entry, and only the first limit is hit.
    for (int32_t i = 0; i < ShaderManager::shaderSlots; ++i)
        ASSERT_EQ(shaders.addShader(still("empty")), i);
    try {
        shaders.addShader(still("empty"));
        // Reached only if the call returns without throwing, which would otherwise let the test
        // pass unnoticed.
        ADD_FAILURE() << "no fatal error";
    } catch (const SFatalErrorExceptionStruct& fatal) {
        EXPECT_STREQ(fatal.text, "Shaders buffer is overflowed");
    }
    // The refused shader must have taken nothing: once all slots are freed, no texture is left,
    // and the second half starts from empty tables.
    for (int32_t i = 0; i < ShaderManager::shaderSlots; ++i)
        shaders.removeShader(i);
    EXPECT_EQ(shaders.textureCount(), 0);

    // 1,024 distinct pictures fill the texture table (each a placeholder of a missing file).
    ShaderDescription d = still("T\\p0000.tga");
    d.layers[0].frameCount = 64;
    d.layers[0].frameDuration = 10;
    for (int32_t i = 0; i < ShaderManager::textureSlots / 64; ++i) {
        // Each shader gets its own hundred: for i = 1 the frames are named p0100 to p0163. As a
        // frame number stays below 64, no two shaders share a picture, and 1024 / 64 = 16 shaders
        // fill the table.
        std::snprintf(d.layers[0].textureName, sizeof(d.layers[0].textureName), "T\\p%02d00.tga", i);
        shaders.addShader(d);
    }
    EXPECT_EQ(shaders.textureCount(), ShaderManager::textureSlots);
    try {
        // The picture exists and shader slots are free, so only the lack of a texture entry can
        // stop it. It also has to be a new name, since a known one would share its entry.
        shaders.addShader(still("one.igf"));
        ADD_FAILURE() << "no fatal error";
    } catch (const SFatalErrorExceptionStruct& fatal) {
        EXPECT_STREQ(fatal.text, "Textures buffer is overflowed");
    }
}

} // namespace
