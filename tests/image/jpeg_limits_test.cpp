// A JPEG that declares a picture far larger than its bytes is refused before anything is
// allocated for it. One fixture is 281 bytes of a progressive 8 x 8 grey picture whose frame
// header was changed to declare 64777 x 11526 pixels: libjpeg keeps every coefficient of a
// progressive picture, about 4.5 GB for that size, if it is let start. The other, 283 bytes
// a fuzzer made, declares 23824 x 10836: each side within the limit, but a pixel block of a
// gigabyte, which the reader would allocate and fill with grey.

#include "ImageTestSupport.h"

#include <atomic>
#include <cstdlib>

#include "image/Image.h"
#include "image/ImageFiles.h"

// What this program asks malloc for, counted while a read runs (libjpeg allocates with malloc).
// Not under AddressSanitizer, which owns malloc itself.
#if !defined(__SANITIZE_ADDRESS__)
#define PALOMIRE_COUNT_MALLOC 1
namespace {
std::atomic<bool> counting{false};
std::atomic<size_t> requested{0};
} // namespace
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        requested.fetch_add(size, std::memory_order_relaxed);
    return __libc_malloc(size);
}
#endif

namespace {

class JpegLimits : public PictureTest {
protected:
    void expectRefused(const Bytes& fixture);
};

TEST_F(JpegLimits, ADeclaredSizeBeyondTheLimitsIsRefusedBeforeAllocating)
{
    for (const char* name : {"declares-64777x11526.jpg", "declares-23824x10836.jpg"}) {
        SCOPED_TRACE(name);
        expectRefused(readDisk(std::string(PALOMIRE_SOURCE_DIR "/tests/image/data/") + name));
    }
}

void JpegLimits::expectRefused(const Bytes& fixture)
{
    ASSERT_GT(fixture.size(), 200u);
    writeDisk(path("huge.jpg"), fixture);
    files.release();
    files.init(messages, memory, dir.c_str());
    const int before = messages.historyCount();
    Image image;
#ifdef PALOMIRE_COUNT_MALLOC
    requested = 0;
    counting = true;
#endif
    const bool read = readJpeg(messages, memory, files, path("huge.jpg").c_str(), image);
#ifdef PALOMIRE_COUNT_MALLOC
    counting = false;
    EXPECT_LT(requested.load(), size_t(16) << 20) << "bytes asked of malloc while reading";
#endif
    EXPECT_FALSE(read);
    EXPECT_EQ(image.pixels(), nullptr);
    int said = 0;
    for (int i = before; i < messages.historyCount(); ++i)
        said += std::string(messages.historyText(i)).find("Incorrect") != std::string::npos;
    EXPECT_GE(said, 1);
}

} // namespace
