// JPEG through libjpeg (API version 62). Reading goes through a data source of our own over a
// File, so pictures inside pack files decode like loose ones; writing compresses into memory at
// quality 85 and puts the file in place whole. libjpeg's standard error manager ends the
// process on a damaged stream, so both directions install one that returns here
// (setjmp/longjmp) and the failure is reported instead.
//
// Between setjmp and a possible longjmp the functions below hold only plain C objects, so no
// destructor is skipped by the jump.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "base/log/MessageManager.h"
#include "files/DiskPath.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "image/ImageFormat.h"
#include "platform/system/SafeWrite.h"

namespace {

constexpr size_t sourceBufferSize = 4096;
// What libjpeg may take for its own work at most (a progressive picture keeps every coefficient
// of the picture): beyond it the decoding fails rather than the process running out of memory.
constexpr long workMemoryLimit = 256L * 1024 * 1024;

struct RecoveringErrors {
    jpeg_error_mgr standard; // first, so libjpeg's pointer to it is a pointer to the whole
    jmp_buf jump;
};

[[noreturn]] void leaveDecoding(j_common_ptr info)
{
    longjmp(reinterpret_cast<RecoveringErrors*>(info->err)->jump, 1);
}

// Warnings (a stream cut short, a corrupt segment) are not failures; the log is not the place
// for libjpeg's own wording, and the standard manager would print them to stderr.
void ignoreMessage(j_common_ptr) {}

void installRecoveringErrors(RecoveringErrors& errors)
{
    jpeg_std_error(&errors.standard);
    errors.standard.error_exit = leaveDecoding;
    errors.standard.output_message = ignoreMessage;
}

struct FileSource {
    jpeg_source_mgr base; // first, as libjpeg hands back a pointer to it
    File* file;
    JOCTET* buffer;
    bool startOfFile;
};

void initSource(j_decompress_ptr info)
{
    reinterpret_cast<FileSource*>(info->src)->startOfFile = true;
}

boolean fillInputBuffer(j_decompress_ptr info)
{
    FileSource* source = reinterpret_cast<FileSource*>(info->src);
    int32_t got = source->file->readSome(source->buffer, int32_t(sourceBufferSize));
    if (got <= 0) {
        // An end-of-image marker in place of the missing rest: a truncated stream ends cleanly.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = size_t(got);
    source->startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fillInputBuffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

void attachFileSource(j_decompress_ptr info, File& file)
{
    FileSource* source = static_cast<FileSource*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(FileSource)));
    source->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sourceBufferSize));
    source->file = &file;
    source->startOfFile = true;
    source->base.init_source = initSource;
    source->base.fill_input_buffer = fillInputBuffer;
    source->base.skip_input_data = skipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = termSource;
    source->base.bytes_in_buffer = 0;
    source->base.next_input_byte = nullptr;
    info->src = &source->base;
}

enum class Decoded { Ok, Empty, Damaged };

// Decodes file into image, first stream row in image row 0. Creating the image may raise the
// memory manager's fatal error; the decompression object is destroyed on that road too.
Decoded decode(MessageManager& messages, MemoryManager& memory, File& file, Image& image)
{
    jpeg_decompress_struct info;
    RecoveringErrors errors;
    installRecoveringErrors(errors);
    info.err = &errors.standard;
    jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Decoded::Damaged;
    }
    info.mem->max_memory_to_use = workMemoryLimit;
    attachFileSource(&info, file);
    jpeg_read_header(&info, TRUE);
    if (uint64_t(info.image_width) * info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        return Decoded::Empty;
    }
    // The declared size is refused before libjpeg allocates anything for it: a few hundred bytes
    // may declare a picture of gigabytes.
    jpeg_calc_output_dimensions(&info);
    if (!imageformat::fitsPixelBlock(info.output_width, info.output_height, info.out_color_components)) {
        jpeg_destroy_decompress(&info);
        return Decoded::Damaged;
    }
    jpeg_start_decompress(&info);
    int32_t width = int32_t(info.output_width), height = int32_t(info.output_height);
    int32_t components = info.output_components;
    if (!imageformat::fitsPixelBlock(width, height, components)) {
        jpeg_destroy_decompress(&info);
        return Decoded::Damaged;
    }
    try {
        image.create(messages, memory, width, height, 8 * components);
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    if (!image.pixels()) { // a component count the engine has no depth for
        jpeg_destroy_decompress(&info);
        return Decoded::Damaged;
    }
    size_t rowBytes = size_t(width) * size_t(components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[8];
        JDIMENSION first = info.output_scanline;
        JDIMENSION count = info.output_height - first < 8 ? info.output_height - first : 8;
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = image.pixels() + (first + r) * rowBytes;
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Decoded::Ok;
}

// The compressed picture in a block of our own that grows as libjpeg fills it. A plain C
// object, so a failure's jump leaves it to its owner, who frees bytes in every case.
struct MemoryDestination {
    jpeg_destination_mgr base; // first, as libjpeg hands back a pointer to it
    JOCTET* bytes;
    size_t capacity;
    size_t size;
};

void initDestination(j_compress_ptr info)
{
    MemoryDestination* d = reinterpret_cast<MemoryDestination*>(info->dest);
    d->capacity = 65536;
    d->bytes = static_cast<JOCTET*>(std::malloc(d->capacity));
    if (!d->bytes)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    d->base.next_output_byte = d->bytes;
    d->base.free_in_buffer = d->capacity;
}

boolean emptyDestination(j_compress_ptr info)
{
    // Called with the whole block full: it doubles, the old bytes kept.
    MemoryDestination* d = reinterpret_cast<MemoryDestination*>(info->dest);
    JOCTET* grown = static_cast<JOCTET*>(std::realloc(d->bytes, d->capacity * 2));
    if (!grown)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    d->bytes = grown;
    d->base.next_output_byte = d->bytes + d->capacity;
    d->base.free_in_buffer = d->capacity;
    d->capacity *= 2;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    MemoryDestination* d = reinterpret_cast<MemoryDestination*>(info->dest);
    d->size = d->capacity - d->base.free_in_buffer;
}

// Compresses rows (row 0 the top of the picture) into output; false when libjpeg gave up.
bool encode(const Image& rows, MemoryDestination& output)
{
    jpeg_compress_struct info;
    RecoveringErrors errors;
    installRecoveringErrors(errors);
    info.err = &errors.standard;
    jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof(info));
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    bool grey = rows.bitsPerPixel() == 8;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    info.input_components = grey ? 1 : 3;
    info.image_width = JDIMENSION(rows.width());
    info.image_height = JDIMENSION(rows.height());
    info.input_gamma = 1.0;
    info.data_precision = 8;
    jpeg_set_quality(&info, jpegQuality, FALSE);
    output.base.init_destination = initDestination;
    output.base.empty_output_buffer = emptyDestination;
    output.base.term_destination = termDestination;
    info.dest = &output.base;
    jpeg_start_compress(&info, TRUE);
    size_t rowBytes = size_t(rows.width()) * size_t(info.input_components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(rows.pixels() + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool readJpeg(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image)
{
    File file;
    if (!files.openFile(file, name, ReadData, false))
        return false;
    Decoded result = decode(messages, memory, file, image);
    file.close();
    if (result != Decoded::Ok) {
        messages.error("Incorrect %s file format", name);
        image.release();
        return false;
    }
    image.flipVertical();
    return true;
}

bool writeJpeg(MessageManager& messages, MemoryManager& memory, FileManager& /*files*/, const char* name,
               const Image& image)
{
    if (!image.pixels()) {
        messages.error("Failed to save %s", name);
        return false;
    }
    Image rows;
    rows.copyFrom(messages, memory, image);
    if (rows.bitsPerPixel() != 8 && rows.bitsPerPixel() != 24)
        rows.convert(24);
    rows.flipVertical();

    // Compressed in memory, then written whole through a new file renamed over any old one, so
    // that a full disk leaves no cut picture behind.
    char path[4096];
    char problem[200] = "";
    MemoryDestination output{};
    const bool written = resolveDiskPath(name, path, sizeof(path)) && encode(rows, output) &&
                         platform::replaceFile(path, output.bytes, output.size, problem, sizeof(problem));
    std::free(output.bytes);
    if (!written) {
        if (problem[0])
            messages.error("Failed to save %s (%s)", name, problem);
        else
            messages.error("Failed to save %s", name);
        return false;
    }
    return true;
}
