#pragma once
// The messages that wait for the engine's windows ahead of the display's own events: those
// posted to them and the characters of translated keys (and, on Wayland, every event turned
// into a message). One queue of this kind in each display layer, the fake's too.

#include <cstdint>

#include "platform/Platform.h"

namespace platform {

class MessageQueue {
public:
    static constexpr int32_t capacity = 256;

    // Adds the message at the back; a message that finds the queue full is dropped (false).
    bool post(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
    // Takes the message at the front; false when none waits.
    bool take(WindowMessage& message);
    int32_t count() const { return size; }
    void clear();

private:
    WindowMessage messages[capacity] = {};
    int32_t head = 0;
    int32_t size = 0;
};

} // namespace platform
