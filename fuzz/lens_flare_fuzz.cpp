// The lens flare file (.lff). An accepted file's elements are all there and write back to a file
// that reads the same.

#include <cstring>

#include "FuzzServices.h"
#include "flares/LensFlareFile.h"

// Puts the input in the scratch folder, reads it, writes the accepted elements to a second file
// and reads that back, trapping on a mismatch; the block count taken before the first read must
// match after the releases.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    const std::string path = s.put("input.lff", data, size);
    s.begin();
    LensFlareFileData flare;
    if (readLensFlareFile(s.messages, s.memory, s.files, path.c_str(), "input.lff", flare)) {
        // A negative count has to stop here: the cast to size_t below would turn -1 into an
        // enormous memcmp length.
        if (flare.elementCount < 0 || (flare.elementCount > 0 && !flare.elements))
            __builtin_trap();
        const std::string copyPath = s.folder() + "/copy.lff";
        if (!writeLensFlareFile(s.messages, s.files, copyPath.c_str(), flare.elements, flare.elementCount))
            __builtin_trap();
        LensFlareFileData again;
        if (!readLensFlareFile(s.messages, s.memory, s.files, copyPath.c_str(), "copy.lff", again) ||
            again.elementCount != flare.elementCount ||
            std::memcmp(again.elements, flare.elements, sizeof(LensFlareElement) * size_t(flare.elementCount)) != 0)
            __builtin_trap();
        releaseLensFlareFileData(s.memory, again);
    }
    // Outside the branch so that a refused file is released too, before end() compares the block
    // counts.
    releaseLensFlareFileData(s.memory, flare);
    s.end();
    return 0;
}
