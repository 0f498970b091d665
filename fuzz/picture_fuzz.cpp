// One picture reader (chosen when built: PICTURE_IGF, PICTURE_TGA or PICTURE_JPEG). A picture it
// accepts has pixels for its whole declared size (none for an empty one), and the engine's own writer for the format
// writes it so that the reader reads it back; the lossless formats give back every byte.

#include <cstring>
#include <memory>

#include "FuzzServices.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "image/ImageFormat.h"

namespace {

#if defined(PICTURE_IGF)
constexpr const char* pictureName = "input.igf";
constexpr const char* copyName = "copy.igf";
constexpr bool lossless = true;
auto reader = readIgf;
auto writer = writeIgf;
#elif defined(PICTURE_TGA)
constexpr const char* pictureName = "input.tga";
constexpr const char* copyName = "copy.tga";
constexpr bool lossless = true;
auto reader = readTga;
auto writer = writeTga;
#elif defined(PICTURE_JPEG)
constexpr const char* pictureName = "input.jpg";
constexpr const char* copyName = "copy.jpg";
constexpr bool lossless = false;
auto reader = readJpeg;
auto writer = writeJpeg;

// A JPEG decodes every pixel it declares, whatever its bytes hold: a few hundred bytes that
// declare a picture of millions of pixels the reader accepts cost a fuzzer the time of
// thousands of small ones and reach nothing more. Such inputs are passed over; the ones the
// reader refuses for their size (before it decodes anything) still go in.
constexpr int64_t largestDecode = 256 * 256;

// The size the first frame header (SOF0 .. SOF15) declares; false when none comes before the
// first scan or the bytes end first.
bool declaredSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height)
{
    size_t at = 2; // past SOI
    while (at + 4 <= size) {
        if (data[at] != 0xff)
            return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            return false;
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && at + 9 <= size) {
            height = int64_t(data[at + 5]) << 8 | data[at + 6];
            width = int64_t(data[at + 7]) << 8 | data[at + 8];
            return true;
        }
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

bool worthDecoding(const uint8_t* data, size_t size)
{
    int64_t width = 0, height = 0;
    if (!declaredSize(data, size, width, height))
        return true;
    return width * height <= largestDecode || !imageformat::fitsPixelBlock(width, height, 3);
}
#else
#error "choose a picture format"
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#if defined(PICTURE_JPEG)
    if (!worthDecoding(data, size))
        return -1; // not added to the corpus
#endif
    fuzz::Services& s = fuzz::Services::get();
    const std::string path = s.put(pictureName, data, size);
    s.begin();
    {
        Image image;
        if (reader(s.messages, s.memory, s.files, path.c_str(), image)) {
            // An empty picture (no width or no height) is one the formats can hold; the texture
            // upload leaves it out.
            if ((image.byteCount() > 0 && !image.pixels()) || image.width() < 0 || image.height() < 0 ||
                int64_t(image.byteCount()) != int64_t(image.width()) * image.height() * image.bytesPerPixel())
                FUZZ_FAIL("an accepted picture of %d x %d at %d bits holds %d bytes", image.width(), image.height(),
                          image.bitsPerPixel(), image.byteCount());
            // Read every pixel byte: a reader that filled less than it declared shows here. One
            // copy, checked whole by the sanitizer, not a loop whose every turn is traced.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[size_t(image.byteCount()) + 1]);
            std::memcpy(copy.get(), image.pixels(), size_t(image.byteCount()));
            asm volatile("" : : "r"(copy.get()) : "memory");

            const std::string copyPath = s.folder() + "/" + copyName;
            if (!writer(s.messages, s.memory, s.files, copyPath.c_str(), image))
                FUZZ_FAIL("an accepted picture of %d x %d at %d bits cannot be written", image.width(),
                          image.height(), image.bitsPerPixel());
            Image again;
            if (!reader(s.messages, s.memory, s.files, copyPath.c_str(), again))
                FUZZ_FAIL("the written copy of a picture of %d x %d at %d bits does not read back", image.width(),
                          image.height(), image.bitsPerPixel());
            if (again.width() != image.width() || again.height() != image.height())
                FUZZ_FAIL("a picture of %d x %d reads back as %d x %d", image.width(), image.height(), again.width(),
                          again.height());
            if (lossless && (again.bitsPerPixel() != image.bitsPerPixel() ||
                             std::memcmp(again.pixels(), image.pixels(), size_t(image.byteCount())) != 0))
                FUZZ_FAIL("a picture of %d x %d at %d bits reads back with other pixels (%d bits)", image.width(),
                          image.height(), image.bitsPerPixel(), again.bitsPerPixel());
            again.release();
        }
        image.release();
    }
    s.end();
    return 0;
}
