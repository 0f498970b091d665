#pragma once
// The window classes registered with a display layer: a name and the procedure its windows'
// messages go to. One registry of this kind in each display layer, the fake's too.

#include <cstdint>

#include "platform/Platform.h"

namespace platform {

class WindowClasses {
public:
    static constexpr int32_t capacity = 4;
    static constexpr int32_t longestName = 255;

    // Records the class; false without a name or a procedure, for a name longer than
    // longestName or already recorded, and when capacity classes are recorded.
    bool add(const char* name, WindowProcedure procedure);
    // Forgets the class; false when it is not recorded.
    bool remove(const char* name);
    // The procedure of the class; nullptr when it is not recorded.
    WindowProcedure find(const char* name) const;

private:
    struct Entry {
        char name[longestName + 1];
        WindowProcedure procedure;
    };
    int32_t indexOf(const char* name) const; // -1 when not recorded

    Entry entries[capacity] = {};
};

} // namespace platform
