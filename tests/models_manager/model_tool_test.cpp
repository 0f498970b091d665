// palomire-tool's model group, run as a user would: an OBJ with materials becomes a model file
// and shader file that the engine's readers accept, and "model info" describes them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "models/ModelFile.h"
#include "shaders/ShaderFile.h"

namespace {

// What one run of the tool left behind. The two texts are copies, so a result stays usable after a
// later run has overwritten the capture files.
struct ToolRun {
    // The exit code, or -1 when the process did not exit normally, for instance when a signal
    // killed it; a crash therefore matches neither the expected 0 nor the expected 1.
    int status;
    std::string out;
    std::string err;
};

// The tool runs as a separate process and shares only the folder with the test; the managers here
// belong to the test process and read back what the tool wrote.
class ModelToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs at the same time out of each other's files.
        folder = std::filesystem::temp_directory_path() /
                 ("model-tool-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        // Order matters: memory is given messages, and files is given both, so each must be ready
        // before the next; TearDown releases them in reverse.
        messages.init(folder.c_str(), "ModelToolTest");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
    }
    void TearDown() override {
        files.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(folder);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // tool run starts. Writing a name again replaces the old contents.
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }
    // A file that cannot be opened reads as an empty string, so the checks on its text fail rather
    // than this function.
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The line goes through the shell unquoted, so neither the arguments nor the folder's path may
    // contain spaces or shell characters. Each run overwrites out.txt and err.txt.
    ToolRun tool(const std::string& arguments) {
        const std::string command = std::string(PALOMIRE_BIN_DIR) + "/palomire-tool " + arguments + " >" +
                                    path("out.txt") + " 2>" + path("err.txt");
        // The result is a wait status, not an exit code, hence the macros below.
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(path("out.txt")), read(path("err.txt"))};
    }

    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
};

// A house of two materials: a square wall (a quad, fanned) and a roof triangle with a texture
// in a subfolder of the author's disk; the roof uses negative indices and v//vn corners.
const char* houseObj =
    "# exported\n"
    "mtllib house.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nv 0.5 0 1.5\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 -1 0\n"
    "usemtl wall\n"
    "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
    "usemtl roof\n"
    "f -2//1 -3//1 -1//1\n"
    "usemtl wall\n"
    "f 1/1 3/3 4/4\n";
// The two picture paths differ on purpose: one follows an option with three numbers and uses a
// backslash, the other has a drive letter and slashes. Only the roof has a d below 1.
const char* houseMtl =
    "newmtl wall\nKd 1 1 1\nmap_Kd -s 1 1 1 textures\\bricks.tga\n"
    "newmtl roof\nd 0.5\nmap_Kd C:/art/tiles.jpg\n";

TEST_F(ModelToolTest, AnObjBecomesAModelAndShaderFileTheEngineReads) {
    write("house.obj", houseObj);
    write("house.mtl", houseMtl);
    const ToolRun run = tool("model import " + path("house.obj") + " " + path("house.mlf"));
    ASSERT_EQ(run.status, 0) << run.err;

    ModelFileData data;
    ASSERT_TRUE(readModelFile(messages, memory, files, path("house.mlf").c_str(), "house.mlf", data));
    EXPECT_FALSE(data.animated());
    EXPECT_EQ(data.vertexCount, 5u);
    // Two from the quad, one for the roof and one from the wall's later triangle.
    ASSERT_EQ(data.faceCount, 4u) << "the quad is fanned into two triangles";
    ASSERT_EQ(data.meshCount, 2u) << "one mesh per material, faces grouped";
    // The wall is used before and after the roof, yet its faces lie together: 0 and 1 from the
    // quad, 2 from the later triangle, which moves the roof to face 3.
    EXPECT_EQ(data.meshes[0].firstFace, 0u);
    EXPECT_EQ(data.meshes[0].faceCount, 3u);
    EXPECT_EQ(data.meshes[1].firstFace, 3u);
    EXPECT_EQ(data.meshes[1].faceCount, 1u);
    // The wall's fan keeps the winding; the roof's corners without a texture coordinate share one
    // (0, 0) entry added after the file's four.
    const int32_t fan[2][3] = {{0, 1, 2}, {0, 2, 3}};
    // OBJ indices start at 1 and the model's at 0, so corners 1/1 2/2 3/3 4/4 become 0 to 3.
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(data.faces[f].vertex[k], fan[f][k]);
            EXPECT_EQ(data.faces[f].texCoord[k], fan[f][k]);
        }
    // Negative indices count back from the last of the five vertices: -2 is 5 - 2 = 3, -3 is 2 and
    // -1 is 4.
    EXPECT_EQ(data.faces[3].vertex[0], 3);
    EXPECT_EQ(data.faces[3].vertex[1], 2);
    EXPECT_EQ(data.faces[3].vertex[2], 4);
    ASSERT_EQ(data.texCoordCount, 5u);
    EXPECT_EQ(data.faces[3].texCoord[0], 4);
    EXPECT_EQ(data.texCoords[4].x, 0.0f);
    EXPECT_EQ(data.keyVertices[4].z, 1.5f);
    releaseModelFileData(memory, data);

    ShaderDescription shaders[2];
    ASSERT_TRUE(readShaderFile(messages, memory, files, path("house.srf").c_str(), 2, shaders));
    EXPECT_STREQ(shaders[0].layers[0].textureName, "bricks.tga") << "only the picture's own name";
    EXPECT_STREQ(shaders[1].layers[0].textureName, "tiles.jpg");
    // The engine blends every layer of a file of exactly two shaders; the tool says so.
    EXPECT_NE(run.err.find("with exactly two materials"), std::string::npos) << run.err;
    // One newline means the warning above is the only thing reported.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    const ToolRun info = tool("model info " + path("house.mlf"));
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* text : {"faces 4, vertices 5 per frame, meshes 2, texture coordinates 5",
                             "bounds (0, 0, 0) to (1, 0, 1.5)", "mesh 0: faces 0 to 2 (3)", "mesh 1: faces 3 to 3 (1)",
                             "texture \"bricks.tga\"", "texture \"tiles.jpg\", flags 0x2 (blend 4/5)"})
        EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;

    // With a third material the blending is the materials' own: only the translucent roof.
    write("house.obj", std::string(houseObj) + "usemtl glass\nf 2 3 5\n");
    write("house.mtl", std::string(houseMtl) + "newmtl glass\nmap_Kd glass.png\n");
    const ToolRun three = tool("model import " + path("house.obj") + " " + path("house.mlf"));
    ASSERT_EQ(three.status, 0) << three.err;
    // A picture that needs converting is a warning: the status is still 0 and both files are
    // written.
    EXPECT_NE(three.err.find("texture \"glass.png\" must be converted"), std::string::npos) << three.err;
    ShaderDescription third[3];
    ASSERT_TRUE(readShaderFile(messages, memory, files, path("house.srf").c_str(), 3, third));
    EXPECT_EQ(third[0].layers[0].flags & ShaderBlending, 0u);
    EXPECT_NE(third[1].layers[0].flags & ShaderBlending, 0u) << "a translucent material blends";
    EXPECT_EQ(third[2].layers[0].flags & ShaderBlending, 0u);
}

TEST_F(ModelToolTest, InfoShowsWhatTheEngineWouldUseForAMissingShaderFile) {
    write("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(tool("model import " + path("plain.obj") + " " + path("plain.mlf")).status, 0);
    // The import wrote this file too, so it must go before info runs; info then reports the failed
    // open, falls back to the "empty" texture and still exits with 0.
    std::filesystem::remove(path("plain.srf"));
    const ToolRun info = tool("model info " + path("plain.mlf"));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("plain.srf (not read): Failed to open"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("texture \"empty\""), std::string::npos) << info.out;
}

TEST_F(ModelToolTest, BadInputEndsWithOneLineAndNoFile) {
    // Both faces stand on the third line, which the expected messages name: 7 is past the two
    // vertices, and the other face has two corners.
    write("far.obj", "v 0 0 0\nv 1 0 0\nf 1 2 7\n");
    write("short.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n");
    write("damaged.mlf", "VNMLF but not a model");
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"model import " + path("far.obj") + " " + path("out.mlf"), "line 3: vertex index \"7\" names no vertex"},
        {"model import " + path("short.obj") + " " + path("out.mlf"), "line 3: a face needs at least three corners"},
        {"model import " + path("missing.obj") + " " + path("out.mlf"), "cannot open"},
        {"model import " + path("far.obj") + " " + path("out.obj"), "the output must be a .mlf file"},
        {"model info " + path("damaged.mlf"), "Incorrect damaged.mlf file format"},
        {"model info " + path("none.mlf"), "Failed to open"},
        {"model frobnicate", "unknown command"},
    };
    // The out.obj case also has a bad input, so its single line shows that the output name alone
    // ended the run.
    for (const Case& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Checked once after the loop, this covers every import above that named out.mlf.
    EXPECT_FALSE(std::filesystem::exists(path("out.mlf")));
}

} // namespace
