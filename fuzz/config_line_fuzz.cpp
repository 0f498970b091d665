// One configuration line, as a line of the configuration file, the command line or a dialog hands
// it to the registry: whatever it holds, every variable keeps a value its owner can read and
// print back.

#include <cstring>
#include <string>

#include "FuzzServices.h"
#include "config/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    static Config* config = [&] {
        Config* made = new Config();
        made->init(s.messages, s.memory, s.files, s.folder().c_str(), "Fuzz");
        return made;
    }();
    const std::string line(reinterpret_cast<const char*>(data), size); // ends at its first zero
    config->executeLine(line.c_str());
    for (int32_t i = 0; i < config->entryCount(); ++i) {
        const char* text = config->valueText(config->entry(i)->name);
        if (std::strlen(text) >= 320)
            __builtin_trap();
    }
    config->resetAll();
    return 0;
}
