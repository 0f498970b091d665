#include "platform/system/Modules.h"

#include "platform/system/System.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace platform {

void* openProgramModule(const char* fileName, const char* entryName, char* problem, size_t problemSize)
{
    const std::string folder = programFolder();
    const std::string places[] = {folder + "/" + fileName, folder + "/../lib/palomire/modules/" + fileName};
    for (const std::string& path : places) {
        if (access(path.c_str(), F_OK) != 0)
            continue;
        // Local: the module's own copies of the program's libraries stay its own.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = dlerror();
            std::snprintf(problem, problemSize, "%s cannot be loaded: %s", path.c_str(), why ? why : "unknown error");
            return nullptr;
        }
        void* entry = dlsym(module, entryName);
        if (!entry) {
            std::snprintf(problem, problemSize, "%s has no %s", path.c_str(), entryName);
            dlclose(module);
            return nullptr;
        }
        return entry;
    }
    std::snprintf(problem, problemSize, "%s is missing (looked for %s and %s)", fileName, places[0].c_str(),
                  places[1].c_str());
    return nullptr;
}

} // namespace platform
