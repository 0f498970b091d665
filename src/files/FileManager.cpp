#include "files/FileManager.h"

#include <cstring>
#include <sys/stat.h>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/DiskPath.h"

namespace {

// Drops every backslash that directly follows another, so "Data\\\\a.tga" equals "Data\\a.tga";
// false when the name does not fit a name buffer (it cannot be in any pack then).
bool normalise(const char* name, char (&out)[File::nameSize])
{
    size_t n = 0;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' && p != name && p[-1] == '\\')
            continue;
        if (n + 1 >= sizeof(out))
            return false;
        out[n++] = *p;
    }
    out[n] = '\0';
    return true;
}

// Creates the folder named by the first length characters of name; an existing one is fine.
void makeFolder(const char* name, size_t length)
{
    char folder[File::nameSize];
    if (length == 0 || length >= sizeof(folder))
        return;
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    char disk[4096];
    if (resolveDiskPath(folder, disk, sizeof(disk)))
        mkdir(disk, 0777);
}

} // namespace

FileManager::FileManager() : messages(nullptr), memory(nullptr) {}

FileManager::~FileManager()
{
    release();
}

void FileManager::init(MessageManager& messageManager, MemoryManager& memoryManager, const char* packFolder)
{
    messages = &messageManager;
    memory = &memoryManager;
    messages->info("Initialization of File Manager...");
    for (int32_t i = 0; i < packSlots; ++i) {
        char name[File::nameSize];
        if (packFolder)
            std::snprintf(name, sizeof(name), "%s\\pack%d.pak", packFolder, i);
        else
            std::snprintf(name, sizeof(name), "pack%d.pak", i);
        packs[i].open(messageManager, memoryManager, name);
    }
}

void FileManager::release()
{
    for (int32_t i = 0; i < packSlots; ++i)
        packs[i].close();
}

int32_t FileManager::findInPacks(const char* name) const
{
    char normalised[File::nameSize];
    if (!name || !normalise(name, normalised))
        return -1;
    for (int32_t slot = 0; slot < packSlots; ++slot) {
        int32_t index = packs[slot].find(normalised);
        if (index >= 0)
            return slot * 65536 + index;
    }
    return -1;
}

bool FileManager::openFile(File& file, const char* name, FileMode mode, bool throwOnError)
{
    if (!messages || !memory) // before init there is nowhere to report to or allocate from
        return false;
    if (mode == ReadText || mode == ReadData) {
        int32_t found = findInPacks(name);
        if (found >= 0) {
            PackFile& pack = packs[found / 65536];
            int32_t index = found % 65536;
            int32_t size = pack.entrySize(index);
            // Read straight into the block the file then holds: one copy of the entry, not two.
            void* contents = memory->allocate(size, true);
            try {
                pack.readEntry(index, contents);
            } catch (const SFileErrorExceptionStruct& failure) {
                // The pack's own File always throws; a caller that asked for reported failures
                // gets the same words as an error and false, never the exception.
                memory->free(contents);
                file.close();
                if (throwOnError)
                    throw;
                messages->error("%s", failure.text);
                return false;
            }
            file.openHeld(*messages, *memory, name, mode, throwOnError, size, contents);
            return true;
        }
    } else if (mode == WriteText || mode == WriteData) {
        // Every folder along the name, shortest first; the leading '/' of a full path is no folder.
        if (name)
            for (const char* p = name; *p; ++p)
                if ((*p == '\\' || *p == '/') && p != name)
                    makeFolder(name, size_t(p - name));
    }
    return file.open(*messages, *memory, name, mode, throwOnError);
}

bool FileManager::exists(const char* name)
{
    char disk[4096];
    struct stat st;
    return name && resolveDiskPath(name, disk, sizeof(disk)) && stat(disk, &st) == 0 && !S_ISDIR(st.st_mode);
}
