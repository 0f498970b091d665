#include "shell/MessagePump.h"

#include "platform/Platform.h"

bool dispatchOneMessage(Engine& engine)
{
    (void)engine; // the window procedure finds its services itself
    platform::WindowMessage message;
    if (!platform::peekMessage(message))
        return false;
    platform::translateMessage(message); // a key press queues its character behind it
    platform::dispatchMessage(message);
    return true;
}
