/*
 * Builds small model files in memory and gives a test its own folder and managers to read them
 * with. ModelBytes::build turns its fields into the file's little-endian layout; tests change the
 * fields before building, or patch the finished bytes with setU32 to make damaged files.
 * ModelFixture recreates the folder and starts the managers in SetUp, its helpers write and read
 * files there, and TearDown releases the managers in reverse order before the folder is deleted.
 */
#pragma once
// Shared fixture of the model tests: a private folder with the log, the memory and file
// managers, and a builder of model file bytes laid out field by field.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"

using Bytes = std::vector<uint8_t>;

// Low byte first whatever the machine's own order: 112 goes out as 70 00 00 00 in hex.
inline void putU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void putF32(Bytes& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}
inline void setU32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
// The casts come before the shifts, so a top byte of 0x80 or more does not land in an int's sign
// bit.
inline uint32_t getU32(const Bytes& in, size_t at) {
    return uint32_t(in[at]) | (uint32_t(in[at + 1]) << 8) | (uint32_t(in[at + 2]) << 16) | (uint32_t(in[at + 3]) << 24);
}

// A small valid model as the file holds it: two faces over four vertices, one or two meshes.
struct ModelBytes {
    bool animated = false;
    uint32_t frames = 1;
    float fps = 0.0f;
    uint32_t extraCount = 0;
    // Six indices a face, three into the vertices and then three into the texture coordinates:
    // faces[7] is the second vertex of face 1, faces[11] its last texture index.
    std::vector<int32_t> faces = {0, 1, 2, 0, 1, 2, 0, 2, 3, 0, 2, 3};
    uint32_t vertexCount = 4;
    // Pairs of first face and face count, so {0, 2} is one mesh over both faces.
    std::vector<uint32_t> meshes = {0, 2};
    uint32_t texCoordCount = 4;

    Bytes build() const {
        Bytes out;
        putU32(out, 0); // size, filled in last
        out.insert(out.end(), {'V', 'N', 'M', 'L', 'F'});
        putU32(out, 112);
        putU32(out, animated ? 1u : 0u);
        putU32(out, uint32_t(faces.size() / 6));
        putU32(out, vertexCount);
        putU32(out, uint32_t(meshes.size() / 2));
        putU32(out, texCoordCount);
        if (animated) {
            putU32(out, extraCount);
            putU32(out, frames);
            putF32(out, fps);
        }
        for (int32_t i : faces) putU32(out, uint32_t(i));
        for (uint32_t f = 0; f < (animated ? frames : 1u); ++f)
            for (uint32_t v = 0; v < vertexCount; ++v) {
                // Vertex 3 of frame 0 is (1, 1, 0); each later frame adds 1 to x and 0.5 to z, so
                // the frames can be told apart.
                putF32(out, float(v % 2) + f);
                putF32(out, float(v / 2));
                putF32(out, 0.5f * f);
            }
        for (uint32_t m : meshes) putU32(out, m);
        for (uint32_t t = 0; t < texCoordCount; ++t) {
            putF32(out, float(t % 2));
            putF32(out, float(t / 2));
        }
        if (animated)
            for (uint32_t e = 0; e < extraCount * 8; ++e) out.push_back(uint8_t(0xA0 + e));
        setU32(out, 0, uint32_t(out.size()));
        return out;
    }
};

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Named after the running test, so two tests do not share files; clearing it first drops
        // what an interrupted run left.
        dir = std::filesystem::path(PALOMIRE_TEST_DIR) / "models_tmp" /
              (std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Data" / "Models");
        messages.init(dir.string().c_str(), "ModelTest");
        memory.init(messages);
        files.init(messages, memory, dir.string().c_str());
    }
    void TearDown() override {
        files.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(dir);
    }

    std::string modelPath(const std::string& name) const { return (dir / "Data" / "Models" / name).string(); }

    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    void writeBytes(const std::string& path, const Bytes& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ASSERT_EQ(written, bytes.size());
    }
    Bytes readBytes(const std::string& path) {
        Bytes out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return out;
        // An int holds the result so that a 0xFF byte stays distinct from EOF.
        for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(uint8_t(c));
        std::fclose(f);
        return out;
    }

    // The text of the newest logged message ("" when nothing was logged).
    std::string lastMessage() const {
        const int32_t n = messages.historyCount();
        return n > 0 ? std::string(messages.historyText(n - 1)) : std::string();
    }

    std::filesystem::path dir;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
};
