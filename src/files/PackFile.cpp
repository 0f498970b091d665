#include "files/PackFile.h"

#include <cstdarg>
#include <cstring>
#include <strings.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/PackFormat.h"
#include "platform/system/System.h"

namespace {

// Builds the number byte by byte, so neither the machine's byte order nor alignment matters; the
// version sits at the odd header offset 9. Bytes 64 00 00 00 in hex give 100.
uint32_t littleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

const char* const badFormat = "Incorrect pack file format";

} // namespace

PackFile::PackFile()
    : messages(nullptr), memory(nullptr), closed(true), count(0), names(nullptr), entries(nullptr), failureText{}
{
}

PackFile::~PackFile()
{
    close();
}

void PackFile::close()
{
    if (closed)
        return;
    closed = true;
    file.close();
    // The blocks go back to the MemoryManager passed to open, which must therefore outlive an open
    // slot, even up to its destructor.
    if (memory) {
        memory->free(names);
        memory->free(entries);
    }
    names = nullptr;
    entries = nullptr;
    count = 0;
}

// Header and directory errors continue the "......" line in the log, then the slot closes.
void PackFile::reject(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(failureText, sizeof(failureText), format, args);
    va_end(args);
    messages->setAutoLineBreak(false);
    messages->info("......");
    messages->error("%s", failureText);
    messages->setAutoLineBreak(true);
    // close leaves failureText alone, so failure() still gives the reason afterwards.
    close();
}

// Every entry must lie inside the pack, so that reading one can never run past its end.
bool PackFile::validDirectory() const
{
    uint64_t packSize = uint64_t(file.size());
    for (int32_t i = 0; i < count; ++i) {
        // Added in 64 bits: in 32 bits, offset 4294967295 plus size 2 would wrap to 1 and pass.
        // Passing also bounds both fields by the pack's size, so the later casts to int32_t lose
        // nothing.
        if (uint64_t(entries[i].offset) + entries[i].size > packSize)
            return false;
        // A name whose record carried no zero of its own fills the whole 255-byte record.
        if (std::strlen(names[i]) > size_t(packNameLimit))
            return false;
    }
    return true;
}

bool PackFile::open(MessageManager& messageManager, MemoryManager& memoryManager, const char* path)
{
    close();
    messages = &messageManager;
    memory = &memoryManager;
    failureText[0] = '\0';
    bool found = false;
    try {
        file.open(messageManager, memoryManager, path, ReadData, true);
        closed = false;
        found = true;
        // Shown as the disk names it ("/usr/share/palomire/pack0.pak"), not in the engine's form
        // with its backslashes.
        char shown[4096];
        messages->info("...Pack file %s found...", platform::toDiskPath(path, shown, sizeof(shown)) ? shown : path);

        uint8_t header[packHeaderSize];
        file.read(header, packHeaderSize);
        if (std::memcmp(header + 4, packMagic, sizeof(packMagic)) != 0 ||
            littleEndian32(header) != uint32_t(file.size())) {
            reject("%s", badFormat);
            return false;
        }
        int32_t version = int32_t(littleEndian32(header + 9));
        if (version != packVersion) {
            reject("Incorrect pack file version, current is %d", packVersion);
            return false;
        }

        file.masked = true;
        uint8_t countBytes[4];
        file.read(countBytes, 4);
        count = int32_t(littleEndian32(countBytes));
        // Each file needs at least a one-byte name record and its 8-byte entry: a count that
        // cannot fit, or whose name slots would not fit one block, is refused before anything
        // is allocated for it.
        int64_t room = int64_t(file.size()) - packHeaderSize - 4;
        if (count < 0 || int64_t(count) * (1 + packEntrySize) > room || int64_t(count) * 256 > INT32_MAX) {
            count = 0;
            reject("%s", badFormat);
            return false;
        }
        messages->info("......It contains %d files...", count);

        if (count > 0) {
            names = static_cast<char(*)[256]>(memory->allocate(count * 256, false));
            entries = static_cast<Entry*>(memory->allocate(count * packEntrySize, false));
            file.readStringTable(names, count);
            uint8_t* raw = reinterpret_cast<uint8_t*>(entries);
            file.read(raw, count * packEntrySize);
            for (int32_t i = 0; i < count; ++i) {
                entries[i].offset = littleEndian32(raw + i * packEntrySize);
                entries[i].size = littleEndian32(raw + i * packEntrySize + 4);
            }
        }
        if (!validDirectory()) {
            reject("%s", badFormat);
            return false;
        }
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        if (found) {
            reject("%s", badFormat);
        } else {
            // A missing pack is normal: nothing is logged.
            std::snprintf(failureText, sizeof(failureText), "%s", failure.text);
            close();
        }
        return false;
    }
}

int32_t PackFile::find(const char* name) const
{
    if (closed || !name)
        return -1;
    // With duplicate names the lowest index wins. Only letter case is ignored, so the caller
    // collapses runs of backslashes first.
    for (int32_t i = 0; i < count; ++i)
        if (strcasecmp(names[i], name) == 0)
            return i;
    return -1;
}

int32_t PackFile::entrySize(int32_t index) const
{
    if (closed || index < 0 || index >= count)
        return 0;
    return int32_t(entries[index].size);
}

const char* PackFile::entryName(int32_t index) const
{
    if (closed || index < 0 || index >= count)
        return "";
    return names[index];
}

bool PackFile::readEntry(int32_t index, void* destination)
{
    if (closed || index < 0 || index >= count)
        return false;
    // Seeking first makes the result independent of earlier reads. A failing read throws instead
    // of returning false, as chosen in open.
    file.seek(0, int32_t(entries[index].offset));
    return file.read(destination, int32_t(entries[index].size));
}
