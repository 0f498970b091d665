// The model file format: where the blocks start, what the reader refuses and with which
// message, and that what the writer writes reads back unchanged.

#include "ModelTestSupport.h"

#include <cmath>
#include <functional>

#include "models/ModelFile.h"

namespace {

// Puts bytes on disk and reads them back through the real file manager. After a successful read
// the test owns the arrays in data and hands them back with releaseModelFileData.
class ModelFileTest : public ModelFixture {
protected:
    bool read(const Bytes& bytes, ModelFileData& data, const char* name = "probe.mlf") {
        // Every call with the default name overwrites the same file. The name is passed beside the
        // path because the format messages quote it, which is why the expected texts below contain
        // probe.mlf.
        const std::string path = modelPath(name);
        writeBytes(path, bytes);
        return readModelFile(messages, memory, files, path.c_str(), name, data);
    }
};

TEST_F(ModelFileTest, StaticFileHasItsBlocksAtOffset33AndOneFrame) {
    const Bytes bytes = ModelBytes().build();
    // Header, two faces of 24 bytes, four vertices of 12, one mesh of 8 and four texture
    // coordinates of 8: 169 bytes. The header's 33 are the size, five letters of magic and six
    // more 32-bit fields.
    ASSERT_EQ(bytes.size(), 33u + 2 * 24 + 4 * 12 + 1 * 8 + 4 * 8);
    EXPECT_EQ(getU32(bytes, 33), 0u); // face 0, vertex 0
    EXPECT_EQ(getU32(bytes, 33 + 24 + 4), 2u); // face 1, vertex 1

    ModelFileData d;
    // Stops the test on failure, since the checks below look into arrays that a refused file does
    // not provide.
    ASSERT_TRUE(read(bytes, d));
    EXPECT_FALSE(d.animated());
    EXPECT_EQ(d.frameCount, 1u);
    EXPECT_EQ(d.fps, 0.0f);
    EXPECT_EQ(d.extraCount, 0u);
    EXPECT_EQ(d.extra, nullptr);
    EXPECT_EQ(d.faces[1].vertex[1], 2);
    // Vertex 3 is built as (3 % 2, 3 / 2, 0), which is (1, 1, 0); a reader starting at a wrong
    // offset would find other numbers here.
    EXPECT_EQ(d.keyVertices[3].x, 1.0f);
    EXPECT_EQ(d.keyVertices[3].y, 1.0f);
    EXPECT_EQ(d.meshes[0].faceCount, 2u);
    EXPECT_EQ(d.texCoords[2].y, 1.0f);
    releaseModelFileData(memory, d);
}

// The flag alone makes a file animated, not the number of frames: with one frame the header still
// grows by the extra count, frame count and fps, 12 bytes that move the first block from 33 to 45.
TEST_F(ModelFileTest, AnimatedFileOfOneFrameHasItsBlocksAtOffset45) {
    ModelBytes m;
    m.animated = true;
    m.fps = 12.5f;
    const Bytes bytes = m.build();
    ASSERT_EQ(bytes.size(), ModelBytes().build().size() + 12);
    // The extra count takes 33 to 36, so the frame count follows at 37 and fps at 41.
    EXPECT_EQ(getU32(bytes, 37), 1u); // frame count
    EXPECT_EQ(getU32(bytes, 45 + 24 + 4), 2u);

    ModelFileData d;
    ASSERT_TRUE(read(bytes, d));
    EXPECT_TRUE(d.animated());
    EXPECT_EQ(d.frameCount, 1u);
    EXPECT_EQ(d.fps, 12.5f);
    EXPECT_EQ(d.faces[1].vertex[1], 2);
    EXPECT_EQ(d.keyVertices[3].x, 1.0f);
    releaseModelFileData(memory, d);
}

TEST_F(ModelFileTest, BytesBeyondTheBlocksAreIgnoredWhenTheSizeCountsThem) {
    Bytes bytes = ModelBytes().build();
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    // The size field must match the real file length, here 169 + 5 = 174; without this patch the
    // file would be refused like the size cases in the next test.
    setU32(bytes, 0, uint32_t(bytes.size()));
    ModelFileData d;
    EXPECT_TRUE(read(bytes, d));
    releaseModelFileData(memory, d);
}

TEST_F(ModelFileTest, DamagedFilesAreRefusedWithTheirMessage) {
    // One way to damage a file. The message pointers refer into the format and version strings
    // below, so those must outlive the list; message need only be a part of the logged text.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    };
    const std::string format = "Incorrect probe.mlf file format";
    const std::string version = "Incorrect probe.mlf format version, current is 112";
    // Overwrites one 32-bit field of a fresh valid static file, leaving the length and all other
    // bytes alone. Offset 9 is the version, 17 the face count and 21 the vertex count.
    auto patched = [](size_t at, uint32_t value) {
        return [at, value] {
            Bytes b = ModelBytes().build();
            setU32(b, at, value);
            return b;
        };
    };
    // Changes the model before it is built, so the counts and the size field agree with the
    // changed data and only the content itself is wrong. The mesh run {1, 2}, for example, would
    // end at face 3 of a model with two.
    auto withModel = [](std::function<void(ModelBytes&)> change) {
        return [change] {
            ModelBytes m;
            change(m);
            return m.build();
        };
    };
    const std::vector<Case> cases = {
        {"size one too large", [] { Bytes b = ModelBytes().build(); setU32(b, 0, uint32_t(b.size() + 1)); return b; }, format.c_str()},
        {"size one too small", [] { Bytes b = ModelBytes().build(); setU32(b, 0, uint32_t(b.size() - 1)); return b; }, format.c_str()},
        {"wrong magic", [] { Bytes b = ModelBytes().build(); b[8] = 'G'; return b; }, format.c_str()},
        {"version 111", patched(9, 111), version.c_str()},
        {"version 113", patched(9, 113), version.c_str()},
        {"vertex index at vertexCount", withModel([](ModelBytes& m) { m.faces[7] = 4; }), format.c_str()},
        {"negative vertex index", withModel([](ModelBytes& m) { m.faces[0] = -1; }), format.c_str()},
        {"texture index at texCoordCount", withModel([](ModelBytes& m) { m.faces[11] = 4; }), format.c_str()},
        {"mesh run beyond the faces", withModel([](ModelBytes& m) { m.meshes = {1, 2}; }), format.c_str()},
        {"mesh start beyond the faces", withModel([](ModelBytes& m) { m.meshes = {0, 2, 3, 0}; }), format.c_str()},
        {"animated with fps 0", withModel([](ModelBytes& m) { m.animated = true; m.frames = 2; m.fps = 0.0f; }), format.c_str()},
        {"animated with no frames", withModel([](ModelBytes& m) { m.animated = true; m.frames = 0; m.fps = 10.0f; }), format.c_str()},
        {"animated with fps inf", withModel([](ModelBytes& m) { m.animated = true; m.frames = 2; m.fps = INFINITY; }), format.c_str()},
        // A static file's vertices start at 81 (33 of header, two faces of 24), its texture
        // coordinates at 137 (four vertices of 12, one mesh of 8).
        {"vertex coordinate nan", patched(97, 0x7fc00000u), format.c_str()},
        {"texture coordinate -inf", patched(141, 0xff800000u), format.c_str()},
        // The size field is right, but a count claims more data than follows: refused before
        // anything is allocated, with the failure of the first block's read that runs past the
        // end, counted in 64 bits.
        {"face count beyond the file", [] {
             Bytes b = ModelBytes().build();
             // 0x40000000 faces of 24 bytes make 25769803776 bytes. In 32 bits that product wraps
             // to exactly 0 and would look like an empty block that fits.
             setU32(b, 17, 0x40000000u);
             return b;
         }, "Failed to read 25769803776 bytes from"},
        {"vertex count beyond the file", [] {
             Bytes b = ModelBytes().build();
             // 1000 vertices of 12 bytes are the 12000 in the message; the two faces before them
             // still fit, so the vertex block is the first to run past the end.
             setU32(b, 21, 1000u);
             return b;
         }, "Failed to read 12000 bytes from"},
        {"shorter than the header", [] { return Bytes{20, 0, 0, 0, 'V', 'N', 'M', 'L', 'F', 112}; }, "Failed to read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log and the memory manager live through all cases, so both counts are taken anew
        // each round and compared as differences: exactly one message more, and no slot more.
        const int32_t before = messages.historyCount();
        const int32_t usedBefore = memory.usedSlots();
        ModelFileData d;
        EXPECT_FALSE(read(c.make(), d));
        EXPECT_EQ(messages.historyCount(), before + 1);
        EXPECT_NE(lastMessage().find(c.message), std::string::npos) << lastMessage();
        EXPECT_EQ(d.faces, nullptr);
        EXPECT_EQ(memory.usedSlots(), usedBefore) << "a refused file leaves nothing allocated";
    }
}

TEST_F(ModelFileTest, MissingFileReportsTheFileError) {
    ModelFileData d;
    EXPECT_FALSE(readModelFile(messages, memory, files, modelPath("absent.mlf").c_str(), "absent.mlf", d));
    EXPECT_NE(lastMessage().find("Failed to open"), std::string::npos) << lastMessage();
}

// Uses two meshes, two extra records and three frames, with counts that mostly differ, so that a
// block written with another's count or at another's place would show in the size or the
// comparisons.
TEST_F(ModelFileTest, WrittenAnimatedModelReadsBackUnchanged) {
    const Face faces[3] = {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 1}}, {{3, 2, 4}, {1, 2, 0}}};
    std::vector<Vector3> keys;
    // Frames are the outer loop because the file keeps all vertices of one frame together: vertex
    // v of frame f is at f * 5 + v.
    for (int f = 0; f < 3; ++f)
        for (int v = 0; v < 5; ++v) keys.push_back(Vector3(v * 1.5f, f * -2.25f, v + f * 0.125f));
    const Mesh meshes[2] = {{0, 2}, {2, 1}};
    const Vector2 uv[3] = {{0, 0}, {1, 0.5f}, {0.25f, 1}};
    const ModelExtraRecord extra[2] = {{{1, 2, 3, 4, 5, 6, 7, 8}}, {{9, 10, 11, 12, 13, 14, 15, 16}}};

    ModelFileData out;
    out.flags = modelFlagAnimated | 6u; // the other bits are carried through untouched
    out.faceCount = 3;
    out.vertexCount = 5;
    out.meshCount = 2;
    out.texCoordCount = 3;
    out.extraCount = 2;
    out.frameCount = 3;
    out.fps = 13.75f;
    // ModelFileData has non-const pointers because the reader fills it too. These arrays are const
    // objects, so the writer may only read through them.
    out.faces = const_cast<Face*>(faces);
    out.keyVertices = keys.data();
    out.meshes = const_cast<Mesh*>(meshes);
    out.texCoords = const_cast<Vector2*>(uv);
    out.extra = const_cast<ModelExtraRecord*>(extra);
    const std::string path = modelPath("round.mlf");
    ASSERT_TRUE(writeModelFile(messages, memory, files, path.c_str(), out)) << lastMessage();

    const Bytes bytes = readBytes(path);
    // 45 + 72 + 180 + 16 + 24 + 16 = 353 bytes; the 15 key vertices are five for each of three
    // frames.
    ASSERT_EQ(bytes.size(), 45u + 3 * 24 + 15 * 12 + 2 * 8 + 3 * 8 + 2 * 8);
    EXPECT_EQ(getU32(bytes, 0), bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 9), "VNMLF");
    EXPECT_EQ(getU32(bytes, 9), 112u);

    ModelFileData in;
    ASSERT_TRUE(readModelFile(messages, memory, files, path.c_str(), "round.mlf", in));
    EXPECT_EQ(in.flags, out.flags);
    EXPECT_EQ(in.frameCount, 3u);
    EXPECT_EQ(in.fps, 13.75f);
    // Compared as bytes, so a float that came back even slightly rounded would fail.
    EXPECT_EQ(std::memcmp(in.faces, faces, sizeof faces), 0);
    EXPECT_EQ(std::memcmp(in.keyVertices, keys.data(), keys.size() * sizeof(Vector3)), 0);
    EXPECT_EQ(std::memcmp(in.meshes, meshes, sizeof meshes), 0);
    EXPECT_EQ(std::memcmp(in.texCoords, uv, sizeof uv), 0);
    EXPECT_EQ(std::memcmp(in.extra, extra, sizeof extra), 0);
    // Only the arrays that were read came from the memory manager; those of out belong to this
    // test and must not be released.
    releaseModelFileData(memory, in);
}

TEST_F(ModelFileTest, WriterRefusesDataTheReaderWouldRefuse) {
    // Vertex index 3 is the first one out of range for three vertices; the texture indices are
    // valid, so the vertex index is what gets the model refused.
    const Face face = {{0, 1, 3}, {0, 0, 0}};
    const Vector3 v[3];
    const Vector2 uv[1];
    ModelFileData out;
    out.faceCount = 1;
    out.vertexCount = 3;
    out.texCoordCount = 1;
    out.faces = const_cast<Face*>(&face);
    out.keyVertices = const_cast<Vector3*>(v);
    out.texCoords = const_cast<Vector2*>(uv);
    const std::string path = modelPath("bad.mlf");
    EXPECT_FALSE(writeModelFile(messages, memory, files, path.c_str(), out));
    // A refusal must not leave a partial or empty file behind at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
