// The fake's monitors, refresh rate and the frame loop's wait: what paces and lays out frames.

#include "platform/fake/Fake.h"

#include <poll.h>

namespace platform {

namespace {

constexpr int32_t monitorCapacity = 8;

struct FrameState {
    MonitorRect monitors[monitorCapacity];
    int32_t monitorCount;
    bool layoutChanged;
    int32_t refresh;
    fake::WaitHook hook;
    int32_t waits;
    int64_t waited;
};
FrameState f;

} // namespace

namespace fake {

void resetMonitorsAndWaits()
{
    f = FrameState{};
    f.layoutChanged = true;
    f.refresh = 60;
}

void noteLayoutChange()
{
    f.layoutChanged = true;
}

void setMonitors(const MonitorRect* monitors, int32_t count)
{
    f.monitorCount = 0;
    for (int32_t i = 0; i < count && i < monitorCapacity; ++i)
        f.monitors[f.monitorCount++] = monitors[i];
    f.layoutChanged = true;
}

void setRefreshRate(int32_t hertz) { f.refresh = hertz; }
void setWaitHook(WaitHook hook) { f.hook = hook; }
int32_t waitCount() { return f.waits; }
int64_t waitedMs() { return f.waited; }

} // namespace fake

int32_t listMonitors(MonitorRect* monitors, int32_t capacity)
{
    int32_t count = 0;
    for (int32_t i = 0; i < f.monitorCount && count < capacity; ++i)
        monitors[count++] = f.monitors[i];
    return count;
}

bool displayLayoutChanged()
{
    const bool changed = f.layoutChanged;
    f.layoutChanged = false;
    return changed;
}

int32_t refreshRate()
{
    return f.refresh;
}

// Really sleeps, so that the engine's timer sees the time a paced or paused loop lets pass.
bool waitForMessage(int32_t timeoutMs)
{
    ++f.waits;
    f.waited += timeoutMs > 0 ? timeoutMs : 0;
    if (f.hook)
        f.hook(timeoutMs);
    if (fake::queuedMessages() > 0)
        return true;
    poll(nullptr, 0, timeoutMs > 0 ? timeoutMs : 0);
    return fake::queuedMessages() > 0;
}

} // namespace platform
