#include "shell/MessagePump.h"

#ifdef PALOMIRE_HAVE_X11
#include "platform/Platform.h"
#endif

bool dispatchOneMessage(Engine& engine)
{
    (void)engine; // the window procedure finds its services itself
#ifdef PALOMIRE_HAVE_X11
    platform::WindowMessage message;
    if (!platform::peekMessage(message))
        return false;
    platform::translateMessage(message); // a key press queues its character behind it
    platform::dispatchMessage(message);
    return true;
#else
    return false;
#endif
}
