#pragma once
// One open file of the engine: read whole into memory when it is small (up to 4 MiB), read on
// demand from disk when it is larger, or written to disk. Every failure is either reported
// through the MessageManager (the operation returns false) or thrown as SFileErrorExceptionStruct,
// as the caller chose at open. Names are engine names (backslashes); relative names lie in the
// program folder.

#include <cstdint>
#include <cstdio>

class MessageManager;
class MemoryManager;
namespace platform {
struct Replacement;
}

// Thrown by value by a failing operation of a File opened with throwOnError; its text is the
// finished message (report it as text, never as a format).
struct SFileErrorExceptionStruct {
    char text[256];
};

enum FileMode : int32_t { ReadText = 0, ReadData = 1, WriteText = 2, WriteData = 3 };

class File {
public:
    // Files held in memory at open: up to this many bytes; larger ones are read from disk.
    static constexpr int32_t memoryLimit = 4194304;
    static constexpr int32_t nameSize = 256;

    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes what was open, then opens name (full path when it begins with '/', else in the
    // program folder). preloaded contents of preloadedSize bytes (the FileManager's pack entries)
    // are copied instead of reading the disk. Read modes fail with "Failed to open %s file"; a
    // write mode whose file cannot be created opens anyway and its first write fails. A write
    // mode writes a new file beside the old one, which close renames over it: the old file is
    // replaced whole or not at all.
    bool open(MessageManager& messages, MemoryManager& memory, const char* name, FileMode mode,
              bool throwOnError, int32_t preloadedSize = -1, const void* preloaded = nullptr);
    // The FileManager's pack entries: opens name for reading over contents, a block of size bytes
    // from memory's allocate, which the file takes over and frees when it closes (no copy).
    void openHeld(MessageManager& messages, MemoryManager& memory, const char* name, FileMode mode,
                  bool throwOnFailure, int32_t size, void* contents);
    // Frees the memory image, closes the disk stream, clears the masked flag; safe when closed.
    // A written file is flushed to the disk and put in place of the old one, unless one of its
    // writes failed (then the old file stays); a failing flush, close or rename fails as
    // "Failed to write "name" file (fsync: reason)". The destructor closes without throwing.
    void close();

    // Exactly count bytes, or a failure ("Failed to read ...") with the position unchanged.
    bool read(void* destination, int32_t count);
    // The failure read(count) gives when count bytes run past the end, without reading: for a
    // reader that finds a block too long before allocating for it (a count past 32 bits is
    // written whole).
    void failRead(int64_t count);
    // At most count bytes, never a failure, never unmasked; the number read (the JPEG reader).
    int32_t readSome(void* destination, int32_t count);
    // Exactly count bytes to the disk stream, or a failure ("Failed to write ..."). In WriteText
    // each line feed goes out as carriage return and line feed.
    bool write(const void* source, int32_t count);
    // count records of one length byte and that many bytes, each into its own slot (always
    // zero-terminated); false at the first failing read (the pack directory).
    bool readStringTable(char (*destination)[256], int32_t count);
    // The next line without its line feed, at most 255 characters, cut at "//". A longer line
    // is read to its end and given as an empty line (lastLineTooLong then says so). The buffer
    // is shared by every File and overwritten by the next call.
    const char* readLine();
    // True when the last open found something other than a regular file (a FIFO, a device, a
    // folder) under the name and refused it.
    bool refusedAsNotRegular() const { return notRegular; }
    // True when the line readLine gave last was longer than 255 characters and so dropped.
    bool lastLineTooLong() const { return lineCut; }
    // Formats into 1,280 characters and writes them without a terminating zero.
    bool printf(const char* format, ...) __attribute__((format(__printf__, 2, 3)));
    // origin 0: from the beginning, origin 2: from the current position; the position is kept
    // within 0 .. size - 1. Other origins leave the file where it is.
    void seek(int32_t origin, int32_t offset);

    int32_t size() const { return fileSize; }
    int32_t tell() const { return position; }
    bool eof() const { return position >= fileSize; }
    // The name as the caller gave it.
    const char* name() const { return fileName; }
    // True while a disk stream or a memory image is held.
    bool isOpen() const;

private:
    friend class PackFile; // switches masking on after the pack header

    // Forms the message once; throws it or reports it as an error, as chosen at open.
    void fail(const char* format, ...) __attribute__((format(__printf__, 2, 3)));
    // The raw bytes at the position, from the stream or the memory image; count is in range.
    void take(void* destination, int32_t count);
    void unmask(uint8_t* bytes, int32_t count) const;

    MessageManager* messages;
    MemoryManager* memory;
    char fileName[nameSize];
    FILE* stream;                     // read modes: a file too large for memory
    platform::Replacement* replacement; // write modes: the new file
    bool writeFailed;
    int32_t mode; // the FileMode of the last open, -1 while closed
    bool throwOnError;
    bool masked;
    bool lineCut;
    bool notRegular;
    int32_t fileSize;
    int32_t position;
    uint8_t* image;
};
