#include "files/File.h"

#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/DiskPath.h"
#include "platform/system/OpenFiles.h"
#include "files/PackFormat.h"
#include "platform/system/SafeWrite.h"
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

// Writes bytes to the new file; in text mode each line feed becomes carriage return and line
// feed, gathered so that a block of lines goes out in one write.
bool writeOut(platform::Replacement& out, const uint8_t* bytes, int32_t count, bool text)
{
    if (!text)
        return platform::writeReplacement(out, bytes, size_t(count));
    char buffer[4096];
    size_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (used + 2 > sizeof(buffer)) {
            if (!platform::writeReplacement(out, buffer, used))
                return false;
            used = 0;
        }
        if (bytes[i] == '\n')
            buffer[used++] = '\r';
        buffer[used++] = char(bytes[i]);
    }
    return used == 0 || platform::writeReplacement(out, buffer, used);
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
    : messages(nullptr), memory(nullptr), fileName{}, stream(nullptr), replacement(nullptr), writeFailed(false),
      mode(closedMode), throwOnError(false), masked(false), lineCut(false), notRegular(false), fileSize(0), position(0), image(nullptr)
{
}

File::~File()
{
    // Left open by its writer: kept when the writing went well, but never thrown from here, and
    // a file whose writer is being unwound by an exception is not finished.
    if (replacement && std::uncaught_exceptions() > 0)
        writeFailed = true;
    throwOnError = false;
    close();
}

bool File::isOpen() const
{
    return stream != nullptr || image != nullptr || (replacement && replacement->descriptor >= 0);
}

void File::close()
{
    if (image && memory)
        memory->free(image);
    image = nullptr;
    if (stream)
        std::fclose(stream);
    stream = nullptr;
    char problem[200] = "";
    if (replacement) {
        // A file that could not be created has reported its first write already; one that
        // failed a write is dropped, so that the old file stays whole.
        if (writeFailed || replacement->descriptor < 0)
            platform::abandonReplacement(*replacement);
        else if (!platform::finishReplacement(*replacement))
            platform::replacementProblem(*replacement, problem, sizeof(problem));
        delete replacement;
        replacement = nullptr;
    }
    writeFailed = false;
    masked = false;
    mode = closedMode;
    fileSize = 0;
    position = 0;
    if (problem[0])
        fail("Failed to write \"%s\" file (%s)", fileName, problem);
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
    notRegular = false;

    if (isReadMode(mode)) {
        if (preloadedSize >= 0 && preloaded) {
            image = static_cast<uint8_t*>(memory->allocate(preloadedSize, true));
            std::memcpy(image, preloaded, size_t(preloadedSize));
            fileSize = preloadedSize;
        } else {
            char disk[4096];
            // Only a regular file is read, and its open never waits: a FIFO or a device in a
            // file's place would hold the run (SIGTERM included) in open or read. Nor is anything
            // larger than a 32-bit size can describe.
            platform::OpenRefusal refusal = platform::OpenFailed;
            FILE* f = resolveDiskPath(given, disk, sizeof(disk)) ? platform::openRegularStream(disk, &refusal) : nullptr;
            struct stat st;
            if (f && (fstat(fileno(f), &st) != 0 || st.st_size > INT32_MAX)) {
                std::fclose(f);
                f = nullptr;
            }
            notRegular = refusal == platform::NotRegularFile;
            if (!f) {
                if (notRegular)
                    fail("Failed to open %s file (not a regular file)", given);
                else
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
        // The bytes go to a new file beside the old one, which close renames over it once
        // everything is on the disk. Line feeds are translated by write itself. A file that
        // cannot be created opens anyway: its first write fails.
        replacement = new (std::nothrow) platform::Replacement();
        if (replacement)
            platform::beginReplacement(*replacement, disk);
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
    if (count > 0 && replacement && replacement->descriptor >= 0 && !writeFailed && isWriteMode(mode)) {
        const uint8_t* bytes = static_cast<const uint8_t*>(source);
        uint8_t* masking = nullptr;
        if (masked) {
            masking = static_cast<uint8_t*>(memory->allocate(count, true));
            std::memcpy(masking, bytes, size_t(count));
            unmask(masking, count);
            bytes = masking;
        }
        ok = writeOut(*replacement, bytes, count, mode == WriteText);
        if (masking)
            memory->free(masking);
    }
    if (!ok) {
        if (isWriteMode(mode))
            writeFailed = true;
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
    // A line is read to its line feed whatever its length, so that what lies past the limit
    // never comes back as a line of its own; a line too long to hold is given as empty.
    int32_t stored = 0;
    bool tooLong = false;
    bool returnAtLimit = false;
    while (position < fileSize) {
        char c;
        if (!read(&c, 1))
            break;
        if (c == '\n')
            break;
        if (stored < lineSize - 1)
            lineBuffer[stored++] = c;
        else if (c == '\r' && !returnAtLimit && !tooLong)
            returnAtLimit = true; // a full line's CR LF: the return is the line's end, not its text
        else
            tooLong = true;
    }
    lineCut = tooLong;
    lineBuffer[tooLong ? 0 : stored] = '\0';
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
        if (replacement && replacement->descriptor >= 0) {
            off_t place = lseek(replacement->descriptor, offset, origin == 0 ? SEEK_SET : SEEK_CUR);
            if (place < 0)
                place = lseek(replacement->descriptor, 0, SEEK_CUR);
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
