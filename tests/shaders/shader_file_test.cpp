// Shader files: what the writer lays down reads back, the built-in overrides for the program's
// own pictures, and the defaults that stand in for missing, short, long and damaged files.

#include <cstring>

#include "image/ImageTestSupport.h"
#include "shaders/ShaderFile.h"

namespace {

// The defaults describe a plain, still layer that reading hands back unchanged, as long as its
// picture has no override and the file does not hold exactly two shaders. Starting from a zeroed
// record keeps the bytes behind the name fixed, and snprintf cuts a name that is too long for the
// field.
ShaderLayer layerOf(const char* name, uint32_t flags = 1, uint32_t frames = 1, uint32_t duration = 0, uint32_t wrap = 0,
                    uint32_t environment = 0, uint32_t source = 1, uint32_t destination = 0)
{
    ShaderLayer layer{};
    layer.flags = flags;
    std::snprintf(layer.textureName, sizeof(layer.textureName), "%s", name);
    layer.frameCount = frames;
    layer.frameDuration = duration;
    layer.wrap = wrap;
    layer.environment = environment;
    layer.sourceBlend = source;
    layer.destinationBlend = destination;
    return layer;
}

// The second layer is filled in even for a count of 1, because the file stores two layer records
// for every shader and the tests compare both.
ShaderDescription describe(uint32_t layers, const ShaderLayer& first, const ShaderLayer& second = layerOf("second"))
{
    ShaderDescription d{};
    d.layerCount = layers;
    d.layers[0] = first;
    d.layers[1] = second;
    return d;
}

// Names are compared as strings, so bytes behind the terminator do not count. EXPECT rather than
// ASSERT lets one run show every field that differs; callers add a trace to tell which record it
// was.
void expectSameLayer(const ShaderLayer& a, const ShaderLayer& b)
{
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_STREQ(a.textureName, b.textureName);
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.frameDuration, b.frameDuration);
    EXPECT_EQ(a.wrap, b.wrap);
    EXPECT_EQ(a.environment, b.environment);
    EXPECT_EQ(a.sourceBlend, b.sourceBlend);
    EXPECT_EQ(a.destinationBlend, b.destinationBlend);
}

// Only the first layer is looked at, since making a default leaves the second one as it was. The
// flags and both blend codes are 0 here, unlike the 1, 1 and 0 that layerOf gives, so a plain
// layer does not pass for a default.
bool isEmptyDefault(const ShaderDescription& d)
{
    const ShaderLayer& l = d.layers[0];
    return d.layerCount == 1 && l.flags == 0 && std::string(l.textureName) == "empty" && l.frameCount == 1 &&
           l.frameDuration == 0 && l.wrap == 0 && l.environment == 0 && l.sourceBlend == 0 && l.destinationBlend == 0;
}

class ShaderFileTest : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        openFiles();
    }
    bool write(const std::string& name, const std::vector<ShaderDescription>& shaders)
    {
        return writeShaderFile(messages, memory, files, path(name).c_str(), shaders.data(), int32_t(shaders.size()));
    }
    // The array needs room for the required number of descriptions even when the file holds fewer,
    // because the rest is filled with defaults.
    bool read(const std::string& name, int32_t required, ShaderDescription* out)
    {
        return readShaderFile(messages, memory, files, path(name).c_str(), required, out);
    }
};

TEST_F(ShaderFileTest, WrittenFileHasTheRecordLayoutAndReadsBack)
{
    // Three shaders, not two: a file of two has blending forced on every layer and would not read
    // back as written. The middle one gives nearly every field a value of its own, so swapped
    // fields would show.
    std::vector<ShaderDescription> shaders = {
        describe(1, layerOf("\\wood.tga", 1, 1, 0, 1, 0, 1, 0)),
        describe(2, layerOf("Sky\\clouds0.jpg", 3, 4, 125, 0, 7, 4, 5), layerOf("detail.igf", 16, 1, 0, 1, 1, 2, 3)),
        describe(1, layerOf("a.tga")),
    };
    ASSERT_TRUE(write("a.srf", shaders));
    Bytes file = readDisk(path("a.srf"));
    // Header, count, then per shader a layer count and two layer records of 29 + L bytes.
    size_t expected = 17;
    // The 17 bytes are size 4, magic 5, version 4 and count 4. The 29 are seven 4-byte fields and
    // the name's length byte; the name follows with its terminator. Shader 0 takes 4 + (29 + 10) +
    // (29 + 7) = 79 bytes, and the whole file 17 + 79 + 89 + 75 = 260.
    for (const ShaderDescription& d : shaders)
        expected += 4 + (29 + std::strlen(d.layers[0].textureName) + 1) + (29 + std::strlen(d.layers[1].textureName) + 1);
    ASSERT_EQ(file.size(), expected);
    // The size field counts itself and is stored low byte first. At 260 bytes it reads 4, 1, 0, 0,
    // so more than the lowest byte is put to the test.
    EXPECT_EQ(file[0] | file[1] << 8 | file[2] << 16 | file[3] << 24, int(expected));
    EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 9), "VNSRF");
    EXPECT_EQ(file[9], 100);
    EXPECT_EQ(file[13], 3);
    EXPECT_EQ(file[17], 1);                          // layer count of shader 0
    EXPECT_EQ(file[25], std::strlen("\\wood.tga") + 1); // after its flags: the name's length byte

    ShaderDescription back[3];
    // The history is marked after the writing, so only messages from the reading count.
    int32_t before = messages.historyCount();
    ASSERT_TRUE(read("a.srf", 3, back));
    EXPECT_EQ(messagesSince(before).size(), 0u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].layerCount, shaders[size_t(i)].layerCount);
        expectSameLayer(back[i].layers[0], shaders[size_t(i)].layers[0]);
        expectSameLayer(back[i].layers[1], shaders[size_t(i)].layers[1]);
    }
}

TEST_F(ShaderFileTest, OverridesForTheProgramsOwnPictures)
{
    struct Case {
        const char* name;
        ShaderLayer expected; // from a plain layer: flags 1, still, clamp, codes 1 and 0
    };
    // Names come back spelled as they were written; only the other fields are overridden. The leaf
    // group gains blending with codes 4 and 5 (flags 1 | 2 = 3), the flames also get a frame
    // count, a duration and repeat, and the last two change nothing but the wrap.
    const Case cases[] = {
        {"\\LEAF.tga", layerOf("\\LEAF.tga", 3, 1, 0, 0, 0, 4, 5)},
        {"\\le2.tga", layerOf("\\le2.tga", 3, 1, 0, 0, 0, 4, 5)},
        {"\\Object05LightingMap.tga", layerOf("\\Object05LightingMap.tga", 3, 1, 0, 0, 0, 4, 5)},
        {"\\rectangle03completemap.TGA", layerOf("\\rectangle03completemap.TGA", 3, 1, 0, 0, 0, 4, 5)},
        {"leaf.tga", layerOf("leaf.tga")}, // without the backslash it is another picture
        {"fire\\FLAME00.jpg", layerOf("fire\\FLAME00.jpg", 3, 15, 50, 1, 0, 9, 10)},
        {"Fire\\flameB00.jpg", layerOf("Fire\\flameB00.jpg", 3, 59, 60, 1, 0, 9, 10)},
        {"\\ashsen_2.jpg", layerOf("\\ashsen_2.jpg", 1, 1, 0, 1, 0, 1, 0)},
        {"\\TreeBark2.jpg", layerOf("\\TreeBark2.jpg", 1, 1, 0, 1, 0, 1, 0)},
    };
    std::vector<ShaderDescription> shaders;
    // The same picture goes into both layers while the layer count stays 1, which shows that the
    // override follows the name in each record and not the count.
    for (const Case& c : cases)
        shaders.push_back(describe(1, layerOf(c.name), layerOf(c.name)));
    ASSERT_TRUE(write("o.srf", shaders));
    std::vector<ShaderDescription> back(shaders.size());
    ASSERT_TRUE(read("o.srf", int32_t(back.size()), back.data()));
    for (size_t i = 0; i < shaders.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expectSameLayer(back[i].layers[0], cases[i].expected);
        expectSameLayer(back[i].layers[1], cases[i].expected); // both records, whatever the layer count
    }
}

TEST_F(ShaderFileTest, AFileOfTwoShadersBlendsEveryLayerRecord)
{
    // The inputs differ on purpose: flags 0, 1 and 16, blend codes 1/0 and 2/3. All four records
    // must still end up blending with 4/5, including the second layer of the first shader, which
    // its count of 1 leaves out of use.
    ASSERT_TRUE(write("two.srf", {describe(1, layerOf("a.tga", 0)), describe(2, layerOf("b.tga", 1), layerOf("c.tga", 16, 1, 0, 0, 1, 2, 3))}));
    ShaderDescription back[2];
    ASSERT_TRUE(read("two.srf", 2, back));
    for (const ShaderDescription& d : back)
        for (const ShaderLayer& l : d.layers) {
            SCOPED_TRACE(l.textureName);
            EXPECT_TRUE(l.flags & ShaderBlending);
            EXPECT_EQ(l.sourceBlend, 4u);
            EXPECT_EQ(l.destinationBlend, 5u);
        }
    // The blending bit is added to the flags already there; 16 becomes 18 and is not replaced by
    // 2.
    EXPECT_EQ(back[1].layers[1].flags, 16u | 2u);
    EXPECT_EQ(back[1].layers[1].environment, 1u);
}

TEST_F(ShaderFileTest, FewerOrMoreShadersThanRequired)
{
    ASSERT_TRUE(write("three.srf", {describe(1, layerOf("a.tga")), describe(1, layerOf("b.tga")), describe(1, layerOf("c.tga"))}));
    std::string name = path("three.srf");

    ShaderDescription five[5];
    int32_t before = messages.historyCount();
    // A shortage is only a warning: reading succeeds, the three records stay in places 0 to 2, and
    // places 3 and 4 get the default.
    EXPECT_TRUE(read("three.srf", 5, five));
    EXPECT_EQ(countContaining(before, name + " does not contain required amount of shaders"), 1);
    EXPECT_STREQ(five[2].layers[0].textureName, "c.tga");
    EXPECT_TRUE(isEmptyDefault(five[3]));
    EXPECT_TRUE(isEmptyDefault(five[4]));

    // An array of one (as a lens flare passes) receives the first record and nothing beyond it.
    ShaderDescription one[2];
    // The fill pattern marks the second element, so a write beyond the one description asked for
    // would change its layer count from 0x5A5A5A5A.
    std::memset(one, 0x5A, sizeof(one));
    before = messages.historyCount();
    EXPECT_TRUE(read("three.srf", 1, one));
    EXPECT_STREQ(one[0].layers[0].textureName, "a.tga");
    EXPECT_EQ(one[1].layerCount, 0x5A5A5A5Au) << "nothing is written past the caller's room";
    EXPECT_EQ(countContaining(before, name + " contains more shaders than required"), 1);
    EXPECT_EQ(messagesSince(before).size(), 1u);
}

TEST_F(ShaderFileTest, DamagedFilesGiveDefaultsForEveryRequiredShader)
{
    ASSERT_TRUE(write("good.srf", {describe(1, layerOf("a.tga")), describe(1, layerOf("b.tga")), describe(1, layerOf("c.tga"))}));
    Bytes good = readDisk(path("good.srf"));
    // The good file is 17 + 3 * 75 = 242 bytes long. Each copy breaks one thing only, so the
    // message tells which check caught it.
    Bytes magic = good, size = good, version = good, truncated(good.begin(), good.end() - 10);
    magic[5] = 'X';
    size[0] ^= 1;
    version[9] = 101;
    // The cut file has 232 bytes, which fits the lowest size byte while the upper ones are already
    // 0. Without this the size check would reject it first and the cut record would never be
    // reached. Ten bytes less leaves two of a 4-byte field, hence the message about 4 bytes.
    truncated[0] = uint8_t(truncated.size()); // the size field agrees; the last record is cut
    struct Case {
        const char* what;
        Bytes bytes; // empty: no file at all
        const char* message;
    };
    const Case cases[] = {
        {"missing", {}, "Failed to open %s file"},
        {"magic", magic, "Incorrect %s file format"},
        {"size field", size, "Incorrect %s file format"},
        {"version", version, "Incorrect %s format version, current is 100"},
        {"truncated", truncated, "Failed to read 4 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = path(std::string(c.what) + ".srf");
        if (!c.bytes.empty())
            writeDisk(name, c.bytes);
        char expected[512];
        // The message for the cut file has no place for a name; printf functions ignore the spare
        // argument, so one call serves all cases.
        std::snprintf(expected, sizeof(expected), c.message, name.c_str());
        ShaderDescription out[3];
        // Zeroed descriptions have a layer count of 0 and an empty name, so they cannot pass for
        // defaults if the reader leaves them untouched.
        std::memset(out, 0, sizeof(out));
        int32_t before = messages.historyCount();
        EXPECT_FALSE(readShaderFile(messages, memory, files, name.c_str(), 3, out));
        EXPECT_EQ(countContaining(before, expected), 1);
        // Together with the check above, this means the expected message is the only one: a
        // failure is reported once, not once per shader.
        EXPECT_EQ(messagesSince(before).size(), 1u);
        for (const ShaderDescription& d : out)
            EXPECT_TRUE(isEmptyDefault(d)) << "the records read before the failure are replaced too";
    }
}

TEST_F(ShaderFileTest, DefaultDescriptionLeavesTheSecondLayerAlone)
{
    // Every field of the first layer starts away from its default, so one that is not reset shows
    // up. The count starts at 2 for the same reason.
    ShaderDescription d = describe(2, layerOf("x.tga", 7, 3, 9, 1, 1, 4, 5), layerOf("keep.tga", 9));
    makeDefaultDescription("Pics\\wall.jpg", d);
    EXPECT_EQ(d.layerCount, 1u);
    expectSameLayer(d.layers[0], layerOf("Pics\\wall.jpg", 0, 1, 0, 0, 0, 0, 0));
    expectSameLayer(d.layers[1], layerOf("keep.tga", 9));
}

} // namespace
