#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base_log/TempDir.h"

namespace {

constexpr int32_t MiB = 1048576;

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.init(dir.path().c_str(), "Palomire");
        memory.init(messages);
    }
    void TearDown() override
    {
        memory.release();
        messages.release();
    }
    TempDir dir;
    MessageManager messages;
    MemoryManager memory;
};

TEST_F(MemoryTest, SmallReusableRequestsTakeTheNineBlocksThenTheHeap)
{
    std::set<void*> blocks;
    for (int i = 0; i < 9; ++i) {
        void* p = memory.allocate(100, true);
        EXPECT_TRUE(memory.isReusableBlock(p)) << i;
        blocks.insert(p);
    }
    EXPECT_EQ(blocks.size(), 9u);
    void* tenth = memory.allocate(100, true);
    EXPECT_FALSE(memory.isReusableBlock(tenth));
    EXPECT_EQ(memory.usedSlots(), 10);
}

TEST_F(MemoryTest, ReusableSizesAroundTheLargestBlock)
{
    struct Case {
        int32_t size;
        bool reusable; // served by a reusable block
    } cases[] = {
        {4 * MiB, true},
        {4 * MiB + 1, false},
        {5 * MiB, false},
    };
    for (const Case& c : cases) {
        void* p = memory.allocate(c.size, true);
        EXPECT_EQ(memory.isReusableBlock(p), c.reusable) << c.size;
        std::memset(p, 0xAB, size_t(c.size)); // the whole size is usable
        memory.free(p);
    }
    // Three 3 MiB requests fit only the three 4 MiB blocks; the fourth goes to the heap.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(memory.isReusableBlock(memory.allocate(3 * MiB, true))) << i;
    EXPECT_FALSE(memory.isReusableBlock(memory.allocate(3 * MiB, true)));
    // The 2 MiB blocks are still free and next in line.
    EXPECT_TRUE(memory.isReusableBlock(memory.allocate(2 * MiB, true)));
}

TEST_F(MemoryTest, FreedBlocksAreReused)
{
    void* a = memory.allocate(1000, true);
    memory.free(a);
    EXPECT_EQ(memory.allocate(10, true), a);

    // An ordinary block's slot is emptied and taken again by the next ordinary block.
    void* b = memory.allocate(64, false);
    int32_t used = memory.usedSlots();
    memory.free(b);
    EXPECT_EQ(memory.usedSlots(), used - 1);
    memory.allocate(64, false);
    EXPECT_EQ(memory.usedSlots(), used);
    // reusable false never takes a reusable block.
    EXPECT_FALSE(memory.isReusableBlock(memory.allocate(10, false)));
}

TEST_F(MemoryTest, EveryAddressIs16ByteAligned)
{
    for (int32_t size : {0, 1, 7, 10, 15, 16, 17, 33, 1000, 3 * MiB}) {
        for (bool reusable : {false, true}) {
            void* p = memory.allocate(size, reusable);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size << " " << reusable;
        }
    }
}

TEST_F(MemoryTest, NegativeSizeIsFatal)
{
    try {
        memory.allocate(-1, false);
        FAIL() << "allocate returned";
    } catch (const SFatalErrorExceptionStruct& e) {
        EXPECT_STREQ(e.text, "Failed to allocate memory, -1 bytes not available");
    }
}

TEST(MemoryManager, ReleaseGivesBackEverythingAndLaterFreesDoNothing)
{
    TempDir dir;
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    MemoryManager memory;
    memory.free(nullptr); // before init
    memory.release();
    memory.init(messages);
    std::vector<void*> kept;
    for (int i = 0; i < 20; ++i)
        kept.push_back(memory.allocate(1000 + i, i % 2 == 0));
    memory.free(nullptr);
    memory.release(); // the sanitizer build finds any block left behind
    EXPECT_EQ(memory.usedSlots(), 0);
    for (void* p : kept)
        memory.free(p); // after release: no effect, no touch of freed memory
    memory.release();
    messages.release();
}

} // namespace
