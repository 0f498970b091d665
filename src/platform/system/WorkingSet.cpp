#include "platform/system/System.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <vector>

namespace platform {

size_t releaseCodePages()
{
    FILE* maps = std::fopen("/proc/self/smaps", "r");
    if (!maps)
        return 0;
    struct Range {
        uintptr_t start, end;
        size_t resident;
    };
    std::vector<Range> ranges;
    // Each mapping: a header line (start-end perms offset device inode [path]), then its fields.
    // A code mapping is taken when it is backed by a file and none of its pages was ever written
    // (Private_Dirty 0): its pages are then exactly the file's and come back from it on use, as
    // they would after the system reclaimed them under memory pressure. Anonymous memory and
    // written pages (relocated data) are never touched.
    bool code = false;
    Range range{};
    char line[4352];
    auto finish = [&] {
        if (code)
            ranges.push_back(range);
        code = false;
    };
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start, end, inode;
        char perms[8];
        unsigned long long offset;
        char device[16];
        if (std::sscanf(line, "%lx-%lx %7s %llx %15s %lu", &start, &end, perms, &offset, device, &inode) == 6) {
            finish();
            code = inode != 0 && std::strcmp(perms, "r-xp") == 0;
            range = Range{start, end, 0};
            continue;
        }
        unsigned long kb;
        if (std::sscanf(line, "Rss: %lu kB", &kb) == 1)
            range.resident = size_t(kb) * 1024;
        else if (std::sscanf(line, "Private_Dirty: %lu kB", &kb) == 1 && kb != 0)
            code = false;
    }
    finish();
    std::fclose(maps);
    size_t released = 0;
    for (const Range& r : ranges)
        if (r.resident && madvise(reinterpret_cast<void*>(r.start), r.end - r.start, MADV_DONTNEED) == 0)
            released += r.resident;
    return released;
}

} // namespace platform
