#include "platform/WindowClasses.h"

#include <cstring>

namespace platform {

int32_t WindowClasses::indexOf(const char* name) const
{
    if (name)
        for (int32_t i = 0; i < capacity; ++i)
            if (entries[i].procedure && std::strcmp(entries[i].name, name) == 0)
                return i;
    return -1;
}

bool WindowClasses::add(const char* name, WindowProcedure procedure)
{
    if (!name || !procedure || std::strlen(name) > size_t(longestName) || indexOf(name) >= 0)
        return false;
    for (Entry& e : entries)
        if (!e.procedure) {
            std::memcpy(e.name, name, std::strlen(name) + 1);
            e.procedure = procedure;
            return true;
        }
    return false;
}

bool WindowClasses::remove(const char* name)
{
    const int32_t i = indexOf(name);
    if (i < 0)
        return false;
    entries[i] = Entry{};
    return true;
}

WindowProcedure WindowClasses::find(const char* name) const
{
    const int32_t i = indexOf(name);
    return i < 0 ? nullptr : entries[i].procedure;
}

} // namespace platform
