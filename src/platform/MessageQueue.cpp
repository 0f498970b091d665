#include "platform/MessageQueue.h"

namespace platform {

bool MessageQueue::post(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (size == capacity)
        return false;
    messages[(head + size) % capacity] = WindowMessage{window, message, wParam, lParam};
    ++size;
    return true;
}

bool MessageQueue::take(WindowMessage& message)
{
    if (size == 0)
        return false;
    message = messages[head];
    head = (head + 1) % capacity;
    --size;
    return true;
}

void MessageQueue::clear()
{
    head = 0;
    size = 0;
}

} // namespace platform
