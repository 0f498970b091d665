// A configuration file as the engine loads it at start and writes it back at release. Whatever
// the file held, what the engine writes reads back to itself: a second load and save give the
// same bytes.

#include <cstdint>
#include <string>

#include "FuzzServices.h"
#include "config/Config.h"
#include "shell/settings/ConfigLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    static Config* config = [&] {
        Config* made = new Config();
        made->init(s.messages, s.memory, s.files, s.folder().c_str(), "Fuzz");
        return made;
    }();
    const std::string path = s.put("Fuzz.ini", data, size);
    s.begin();
    config->load();
    config->save();
    std::string first, second;
    if (!readWholeFile(path.c_str(), first, SIZE_MAX))
        __builtin_trap();
    config->load();
    config->save();
    if (!readWholeFile(path.c_str(), second, SIZE_MAX))
        __builtin_trap();
    s.end();
    if (first != second) {
        std::fprintf(stderr, "fuzz: the saved configuration does not read back to itself\n--- first\n%s--- second\n%s",
                     first.c_str(), second.c_str());
        __builtin_trap();
    }
    return 0;
}
