// The lens flare file format: what the writer lays down, what the reader refuses and with which
// message.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "flares/LensFlareFile.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets its own directory and its own three managers, so message history and slot counts
// start fresh and no files carry over.
class LensFlareFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(PALOMIRE_TEST_DIR) / "flare_tmp" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an aborted run may have left, since TearDown would not have run then.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Messages come up first because the other two managers are handed them, and files also
        // need memory. TearDown releases in the opposite order.
        messages.init(dir.string().c_str(), "FlareTest");
        memory.init(messages);
        files.init(messages, memory, dir.string().c_str());
    }
    void TearDown() override {
        files.release();
        memory.release();
        messages.release();
        fs::remove_all(dir);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // A file that cannot be opened yields an empty vector, so callers notice through their size
    // check.
    Bytes readBytes(const std::string& p) {
        Bytes out;
        FILE* f = std::fopen(p.c_str(), "rb");
        // c is an int so that a 0xff byte stays distinct from EOF.
        for (int c; f && (c = std::fgetc(f)) != EOF;) out.push_back(uint8_t(c));
        if (f) std::fclose(f);
        return out;
    }
    void writeBytes(const std::string& p, const Bytes& b) {
        FILE* f = std::fopen(p.c_str(), "wb");
        // A fatal assertion in a helper leaves only the helper; the calling test carries on.
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Returns the newest history entry, or an empty string when there is none, which avoids asking
    // for index -1.
    std::string lastMessage() const {
        return messages.historyCount() ? messages.historyText(messages.historyCount() - 1) : "";
    }

    fs::path dir;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
};

const LensFlareElement sample[2] = {{0, 1.0f, 0.9f, 0.8f, 0.5f, 1.0f}, {3, 0.1f, 0.2f, 0.3f, 0.125f, -0.75f}};

TEST_F(LensFlareFileTest, WrittenFileIsSeventeenBytesPlusTheElementsAndReadsBack) {
    ASSERT_TRUE(writeLensFlareFile(messages, files, path("sun.lff").c_str(), sample, 2));
    const Bytes b = readBytes(path("sun.lff"));
    // The header is four bytes of size, five of magic, four of version and four of count, 17 in
    // all. Each element is an int and five floats, 24 bytes, so two take 48.
    ASSERT_EQ(b.size(), 17u + 48u);
    // The size field counts the whole file, itself included: 17 + 48 = 65.
    EXPECT_EQ(b[0], 65);
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 9), "VNLFF");
    EXPECT_EQ(b[9], 100);
    EXPECT_EQ(b[13], 2);

    LensFlareFileData d;
    ASSERT_TRUE(readLensFlareFile(messages, memory, files, path("sun.lff").c_str(), "sun.lff", d));
    // Fatal, because the memcmp below reads two elements' worth of memory.
    ASSERT_EQ(d.elementCount, 2);
    EXPECT_EQ(std::memcmp(d.elements, sample, sizeof sample), 0);
    releaseLensFlareFileData(memory, d);
}

TEST_F(LensFlareFileTest, DamagedFilesAreRefusedWithTheirMessage) {
    ASSERT_TRUE(writeLensFlareFile(messages, files, path("good.lff").c_str(), sample, 2));
    const Bytes good = readBytes(path("good.lff"));
    struct Case { const char* what; size_t at; uint8_t value; const char* message; };
    // Each case overwrites one byte of a good file. Setting byte 16, the top of the little-endian
    // count, to 0xff turns 2 into 0xff000002, or -16777214; times 24 that is the -402653136 in the
    // message. A count of 3 asks for 72 bytes where 48 remain.
    const Case cases[] = {
        {"wrong magic, right size and version", 5, 'X', "Incorrect sun.lff file format"},
        {"size field off by one", 0, 66, "Incorrect sun.lff file format"},
        {"version 101", 9, 101, "Incorrect sun.lff format version, current is 100"},
        {"negative element count", 16, 0xff, "Failed to read -402653136 bytes from"},
        {"more elements than the file holds", 13, 3, "Failed to read 72 bytes from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        b[c.at] = c.value;
        writeBytes(path("sun.lff"), b);
        // Taken before the read, so the comparison below shows that a refused file leaves no slot
        // occupied.
        const int32_t used = memory.usedSlots();
        LensFlareFileData d;
        EXPECT_FALSE(readLensFlareFile(messages, memory, files, path("sun.lff").c_str(), "sun.lff", d));
        EXPECT_NE(lastMessage().find(c.message), std::string::npos) << lastMessage();
        EXPECT_EQ(d.elements, nullptr);
        EXPECT_EQ(memory.usedSlots(), used);
    }
    // A missing file fails at opening, before any header check.
    LensFlareFileData d;
    EXPECT_FALSE(readLensFlareFile(messages, memory, files, path("absent.lff").c_str(), "absent.lff", d));
    EXPECT_NE(lastMessage().find("Failed to open"), std::string::npos) << lastMessage();
}

} // namespace
