// libpulse on a threaded main loop of its own. Every change of the server's stream list
// (a stream made, changed or gone) asks for the whole list again; the count of other processes'
// playing streams it finds is the answer. A change that comes while a listing is under way asks
// for one more after it, so the last word is always a whole list.

#include "platform/media/OtherSound.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

constexpr int32_t connectWaitMs = 2000;
constexpr int32_t connectStepMs = 10;

pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
bool started = false;
std::atomic<bool> othersPlaying{false};
// Only touched on the library's thread.
bool listing = false, listAgain = false;
int32_t counted = 0;

// A stream of this process (the music's own) by the process number the server recorded.
bool ours(const pa_sink_input_info* info)
{
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    return pid && std::strtol(pid, nullptr, 10) == long(getpid());
}

void list(pa_context* c);

void streamListed(pa_context* c, const pa_sink_input_info* info, int eol, void*)
{
    if (eol < 0) { // the server refused the listing: nothing is known to play
        listing = false;
        othersPlaying = false;
        return;
    }
    if (!eol) {
        if (!info->corked && !ours(info))
            ++counted;
        return;
    }
    listing = false;
    othersPlaying = counted > 0;
    if (listAgain)
        list(c);
}

void list(pa_context* c)
{
    if (listing) {
        listAgain = true;
        return;
    }
    listing = true;
    listAgain = false;
    counted = 0;
    if (pa_operation* op = pa_context_get_sink_input_info_list(c, streamListed, nullptr))
        pa_operation_unref(op);
    else
        listing = false;
}

void streamsChanged(pa_context* c, pa_subscription_event_type_t, uint32_t, void*)
{
    list(c);
}

void stateChanged(pa_context* c, void*)
{
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, streamsChanged, nullptr);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(op);
        list(c);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        othersPlaying = false;
        break;
    default:
        break;
    }
}

} // namespace

bool watchOtherSound()
{
    unwatchOtherSound();
    loop = pa_threaded_mainloop_new();
    if (!loop)
        return false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Palomire");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "palomire");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Palomire", properties);
    pa_proplist_free(properties);
    if (!context) {
        unwatchOtherSound();
        return false;
    }
    pa_context_set_state_callback(context, stateChanged, nullptr);
    pa_threaded_mainloop_lock(loop);
    bool ready = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                 pa_threaded_mainloop_start(loop) >= 0;
    started = ready;
    pa_threaded_mainloop_unlock(loop);
    // A local server answers at once; one that takes longer than this is taken for none, so
    // that a server that hangs cannot hold the wallpaper's start.
    for (int32_t waited = 0; ready; waited += connectStepMs) {
        pa_threaded_mainloop_lock(loop);
        const pa_context_state_t state = pa_context_get_state(context);
        pa_threaded_mainloop_unlock(loop);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || waited >= connectWaitMs) {
            ready = false;
            break;
        }
        usleep(connectStepMs * 1000);
    }
    if (!ready) {
        unwatchOtherSound();
        return false;
    }
    return true;
}

bool otherSoundPlaying()
{
    return othersPlaying;
}

void unwatchOtherSound()
{
    if (loop && started)
        pa_threaded_mainloop_stop(loop);
    started = false;
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (loop)
        pa_threaded_mainloop_free(loop);
    loop = nullptr;
    context = nullptr;
    othersPlaying = false;
    listing = listAgain = false;
}

} // namespace platform
