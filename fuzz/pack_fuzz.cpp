// A pack file as the file manager opens it at start, then every entry of its directory found by
// name and read, as the engine's loaders do. A bad entry may be refused (thrown), never read
// past its pack.

#include <cstring>
#include <vector>

#include "FuzzServices.h"
#include "files/PackFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    const std::string path = s.put("input.pak", data, size);
    s.begin();
    {
        PackFile pack;
        if (pack.open(s.messages, s.memory, path.c_str())) {
            std::vector<uint8_t> bytes;
            for (int32_t i = 0; i < pack.fileCount(); ++i) {
                const char* name = pack.entryName(i);
                if (!std::memchr(name, 0, 256))
                    __builtin_trap();
                const int32_t found = pack.find(name);
                if (found < 0 || found > i)
                    __builtin_trap(); // the first entry of that name, which is this one or one before
                const int32_t entrySize = pack.entrySize(i);
                if (entrySize < 0)
                    __builtin_trap();
                bytes.resize(size_t(entrySize) + 1);
                try {
                    pack.readEntry(i, bytes.data());
                } catch (const SFileErrorExceptionStruct&) {
                }
            }
            pack.close();
        }
    }
    s.end();
    return 0;
}
