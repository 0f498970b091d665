#include "files/File.h"

#include <cstdarg>
#include <cstring>
#include <sys/stat.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/DiskPath.h"
#include "files/PackFormat.h"
#include "platform/system/System.h"
#include "platform/system/UserFolders.h"

namespace {

constexpr int32_t lineSize = 256;
constexpr int32_t printfSize = 1280;
constexpr int32_t closedMode = -1;

// readLine's buffer: one for the whole file subsystem, overwritten by every call.
char lineBuffer[lineSize];

bool isReadMode(int32_t mode)
{
    return mode == ReadText || mode == ReadData;
}

bool isWriteMode(int32_t mode)
{
    return mode == WriteText || mode == WriteData;
}

// Writes bytes to the stream; in text mode each line feed becomes carriage return and line feed.
bool writeOut(FILE* stream, const uint8_t* bytes, int32_t count, bool text)
{
    if (!text)
        return std::fwrite(bytes, 1, size_t(count), stream) == size_t(count);
    int32_t start = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n')
            continue;
        size_t run = size_t(i - start);
        if (run && std::fwrite(bytes + start, 1, run, stream) != run)
            return false;
        if (std::fwrite("\r\n", 1, 2, stream) != 2)
            return false;
        start = i + 1;
    }
    size_t rest = size_t(count - start);
    return rest == 0 || std::fwrite(bytes + start, 1, rest, stream) == rest;
}

} // namespace

bool resolveDiskPath(const char* name, char* out, size_t outSize)
{
    if (!name || std::strlen(name) >= size_t(File::nameSize))
        return false;
    char full[File::nameSize];
    int n = platform::isFullPath(name)
                ? std::snprintf(full, sizeof(full), "%s", name)
                : std::snprintf(full, sizeof(full), "%s\\%s", platform::dataFolder(), name);
    if (n < 0 || n >= int(sizeof(full)))
        return false;
    return platform::toDiskPath(full, out, outSize);
}

File::File()
    : messages(nullptr), memory(nullptr), fileName{}, stream(nullptr), mode(closedMode),
      throwOnError(false), masked(false), fileSize(0), position(0), image(nullptr)
{
}

File::~File()
{
    close();
}

void File::close()
{
    if (image && memory)
        memory->free(image);
    image = nullptr;
    if (stream)
        std::fclose(stream);
    stream = nullptr;
    masked = false;
    mode = closedMode;
    fileSize = 0;
    position = 0;
}

bool File::open(MessageManager& messageManager, MemoryManager& memoryManager, const char* name, FileMode fileMode,
                bool throwOnFailure, int32_t preloadedSize, const void* preloaded)
{
    close();
    messages = &messageManager;
    memory = &memoryManager;
    const char* given = name ? name : "";
    std::snprintf(fileName, sizeof(fileName), "%s", given);
    mode = fileMode;
    throwOnError = throwOnFailure;

    if (isReadMode(mode)) {
        if (preloadedSize >= 0 && preloaded) {
            image = static_cast<uint8_t*>(memory->allocate(preloadedSize, true));
            std::memcpy(image, preloaded, size_t(preloadedSize));
            fileSize = preloadedSize;
        } else {
            char disk[4096];
            FILE* f = resolveDiskPath(given, disk, sizeof(disk)) ? std::fopen(disk, "rb") : nullptr;
            struct stat st;
            // A folder opens as a stream on this platform but is no file; nor is anything larger
            // than a 32-bit size can describe.
            if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX)) {
                std::fclose(f);
                f = nullptr;
            }
            if (!f) {
                fail("Failed to open %s file", given);
                return false;
            }
            std::fseek(f, 0, SEEK_END);
            long end = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            fileSize = end > 0 ? int32_t(end) : 0;
            if (fileSize <= memoryLimit) {
                image = static_cast<uint8_t*>(memory->allocate(fileSize, true));
                // A file that shrank since it was measured is held at the size actually read.
                fileSize = int32_t(std::fread(image, 1, size_t(fileSize), f));
                std::fclose(f);
            } else {
                stream = f;
            }
        }
    } else if (isWriteMode(mode)) {
        char disk[4096];
        if (!resolveDiskPath(given, disk, sizeof(disk))) {
            fail("Failed to open %s file", given);
            return false;
        }
        // Line feeds are translated by write itself, so both modes write bytes unchanged here.
        // A file that cannot be created leaves no stream: the first write fails.
        stream = std::fopen(disk, "wb");
    }
    position = 0;
    return true;
}

void File::openHeld(MessageManager& messageManager, MemoryManager& memoryManager, const char* name,
                    FileMode fileMode, bool throwOnFailure, int32_t size, void* contents)
{
    close();
    messages = &messageManager;
    memory = &memoryManager;
    std::snprintf(fileName, sizeof(fileName), "%s", name ? name : "");
    mode = fileMode;
    throwOnError = throwOnFailure;
    image = static_cast<uint8_t*>(contents);
    fileSize = size;
    position = 0;
}

void File::fail(const char* format, ...)
{
    SFileErrorExceptionStruct failure;
    va_list args;
    va_start(args, format);
    std::vsnprintf(failure.text, sizeof(failure.text), format, args);
    va_end(args);
    if (throwOnError)
        throw failure;
    if (messages)
        messages->error("%s", failure.text);
}

void File::take(void* destination, int32_t count)
{
    if (stream) {
        size_t got = std::fread(destination, 1, size_t(count), stream);
        if (got < size_t(count)) // keep the reader's bytes defined when the disk gives fewer
            std::memset(static_cast<uint8_t*>(destination) + got, 0, size_t(count) - got);
    } else if (image) {
        std::memcpy(destination, image + position, size_t(count));
    } else {
        std::memset(destination, 0, size_t(count));
    }
}

void File::unmask(uint8_t* bytes, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        bytes[i] ^= packMask;
}

void File::failRead(int64_t count)
{
    fail("Failed to read %lld bytes from \"%s\" file", static_cast<long long>(count), fileName);
}

bool File::read(void* destination, int32_t count)
{
    if (count == 0)
        return true;
    if (count < 0 || int64_t(position) + count > int64_t(fileSize)) {
        failRead(count);
        return false;
    }
    take(destination, count);
    if (masked)
        unmask(static_cast<uint8_t*>(destination), count);
    position += count;
    return true;
}

int32_t File::readSome(void* destination, int32_t count)
{
    if (count <= 0)
        return 0;
    int32_t left = fileSize - position;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    take(destination, count);
    position += count;
    return count;
}

bool File::write(const void* source, int32_t count)
{
    if (count == 0)
        return true;
    bool ok = false;
    if (count > 0 && stream && isWriteMode(mode)) {
        const uint8_t* bytes = static_cast<const uint8_t*>(source);
        uint8_t* masking = nullptr;
        if (masked) {
            masking = static_cast<uint8_t*>(memory->allocate(count, true));
            std::memcpy(masking, bytes, size_t(count));
            unmask(masking, count);
            bytes = masking;
        }
        ok = writeOut(stream, bytes, count, mode == WriteText);
        if (masking)
            memory->free(masking);
    }
    if (!ok) {
        fail("Failed to write %d bytes to \"%s\" file", count, fileName);
        return false;
    }
    position += count;
    return true;
}

bool File::readStringTable(char (*destination)[256], int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint8_t length = 0;
        if (!read(&length, 1))
            return false;
        if (!read(destination[i], length))
            return false;
        // A record whose bytes lack their own zero still ends here (length is at most 255).
        destination[i][length] = '\0';
    }
    return true;
}

const char* File::readLine()
{
    int32_t stored = 0;
    while (stored < lineSize - 1 && position < fileSize) {
        char c;
        if (!read(&c, 1))
            break;
        if (c == '\n')
            break;
        lineBuffer[stored++] = c;
    }
    lineBuffer[stored] = '\0';
    if (char* comment = std::strstr(lineBuffer, "//"))
        *comment = '\0';
    return lineBuffer;
}

bool File::printf(const char* format, ...)
{
    char text[printfSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    if (n > printfSize - 1)
        n = printfSize - 1;
    return write(text, n);
}

void File::seek(int32_t origin, int32_t offset)
{
    if (origin != 0 && origin != 2)
        return;
    if (isWriteMode(mode)) {
        // The size of a file being written is not tracked: the stream goes where asked (the image
        // writer steps back to rewrite a header) and the position follows it.
        if (stream) {
            std::fseek(stream, offset, origin == 0 ? SEEK_SET : SEEK_CUR);
            long place = std::ftell(stream);
            position = place < 0 ? 0 : place > INT32_MAX ? INT32_MAX : int32_t(place);
        }
        return;
    }
    int64_t target = origin == 0 ? int64_t(offset) : int64_t(position) + offset;
    if (target > int64_t(fileSize) - 1)
        target = int64_t(fileSize) - 1;
    if (target < 0) // last, so that an empty file stays at 0
        target = 0;
    position = int32_t(target);
    if (stream)
        std::fseek(stream, position, SEEK_SET);
}
