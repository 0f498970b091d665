// The music player's frame runs in every frame of the engine: while the music plays it must not
// allocate. This program puts its own allocator entry points in front of the C library's and
// counts the calls made on the frame thread while the frame runs.

#include "MusicFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define MUSIC_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MUSIC_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef MUSIC_COUNT_ALLOCATIONS
#define MUSIC_COUNT_ALLOCATIONS 1
#endif

#if MUSIC_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
thread_local bool counting = false;
thread_local long counted = 0;
inline void note()
{
    if (counting)
        ++counted;
}
} // namespace

extern "C" {
void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size)
{
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size)
{
    note();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

using namespace musictest;

class MusicFrameTest : public MusicFixture {};

TEST_F(MusicFrameTest, FrameAllocatesNothingWhilePlaying)
{
#if !MUSIC_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator in this build";
#else
    const std::string wav = dir + "/tone.wav";
    writeWav(wav, 2.0);
    music.open(wav.c_str());
    music.setLooping(true);
    music.play();
    ASSERT_TRUE(isHeard());

    // The counter itself is seen to work first, then a second of frames is counted.
    counting = true;
    void* probe = std::malloc(16);
    counting = false;
    std::free(probe);
    ASSERT_EQ(counted, 1);

    counted = 0;
    int frames = 0;
    for (int i = 0; i < 60; ++i) {
        counting = true;
        music.frame();
        counting = false;
        ++frames;
        usleep(frameUs);
    }
    EXPECT_EQ(counted, 0) << "allocations in " << frames << " frames";
    EXPECT_TRUE(playing());
#endif
}
