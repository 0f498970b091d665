// The message queue and the class registry every display layer keeps.

#include <gtest/gtest.h>

#include <string>

#include "platform/MessageQueue.h"
#include "platform/WindowClasses.h"

namespace {

using platform::MessageQueue;
using platform::WindowClasses;
using platform::WindowMessage;

int64_t first(platform::WindowHandle, uint32_t, uint64_t, int64_t)
{
    return 1;
}

int64_t second(platform::WindowHandle, uint32_t, uint64_t, int64_t)
{
    return 2;
}

// Messages come out in the order they went in, across the ring's end; one that finds the queue
// full is dropped and the ones before it stay.
TEST(MessageQueueTest, FirstInFirstOutAcrossTheEndAndFullDropsTheNewest)
{
    MessageQueue queue;
    WindowMessage m{};
    EXPECT_FALSE(queue.take(m));
    for (int round = 0; round < 3; ++round) {
        for (uint64_t i = 0; i < MessageQueue::capacity; ++i)
            ASSERT_TRUE(queue.post(7, 0x100, i, -int64_t(i)));
        EXPECT_FALSE(queue.post(7, 0x101, 999, 0));
        EXPECT_EQ(queue.count(), MessageQueue::capacity);
        // Half out, half in again: the ring's front is somewhere in the middle now.
        for (uint64_t i = 0; i < MessageQueue::capacity / 2; ++i) {
            ASSERT_TRUE(queue.take(m));
            EXPECT_EQ(m.wParam, i);
        }
        for (uint64_t i = 0; i < MessageQueue::capacity / 2; ++i)
            ASSERT_TRUE(queue.post(8, 0x102, 1000 + i, 0));
        for (uint64_t i = MessageQueue::capacity / 2; i < MessageQueue::capacity; ++i) {
            ASSERT_TRUE(queue.take(m));
            EXPECT_EQ(m.window, 7u);
            EXPECT_EQ(m.message, 0x100u);
            EXPECT_EQ(m.wParam, i);
            EXPECT_EQ(m.lParam, -int64_t(i));
        }
        for (uint64_t i = 0; i < MessageQueue::capacity / 2; ++i) {
            ASSERT_TRUE(queue.take(m));
            EXPECT_EQ(m.wParam, 1000 + i);
        }
        EXPECT_FALSE(queue.take(m));
    }
    queue.post(1, 2, 3, 4);
    queue.clear();
    EXPECT_EQ(queue.count(), 0);
    EXPECT_FALSE(queue.take(m));
}

TEST(WindowClassesTest, NamesAreRecordedOnceAndSlotsComeBack)
{
    WindowClasses classes;
    EXPECT_FALSE(classes.add(nullptr, first));
    EXPECT_FALSE(classes.add("a", nullptr));
    EXPECT_FALSE(classes.add(std::string(WindowClasses::longestName + 1, 'x').c_str(), first))
        << "a name cut short would never be found again";
    EXPECT_TRUE(classes.add(std::string(WindowClasses::longestName, 'x').c_str(), first));
    EXPECT_TRUE(classes.add("a", first));
    EXPECT_FALSE(classes.add("a", second));
    EXPECT_EQ(classes.find("a"), &first);
    EXPECT_EQ(classes.find("A"), nullptr);
    EXPECT_EQ(classes.find(nullptr), nullptr);
    EXPECT_TRUE(classes.add("b", second));
    EXPECT_TRUE(classes.add("c", second));
    EXPECT_FALSE(classes.add("d", second)) << "four at most";

    EXPECT_TRUE(classes.remove("a"));
    EXPECT_FALSE(classes.remove("a"));
    EXPECT_EQ(classes.find("a"), nullptr);
    EXPECT_EQ(classes.find("b"), &second);
    EXPECT_TRUE(classes.add("d", first));
    EXPECT_EQ(classes.find("d"), &first);
}

} // namespace
