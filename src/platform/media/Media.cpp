#include "platform/media/Media.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>

#include <gst/gst.h>

#if defined(__SANITIZE_ADDRESS__)
// GLib allocates a block in its own start-up (run by the dynamic loader before main) that it
// never gives back, so the leak checker would fail every program that links the media
// framework. Only sanitizer builds carry this; the hook is read by the checker alone.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libglib-2.0.so.0\n";
}
#endif

namespace platform {

namespace {

// The player's flag bits (GstPlayFlags lives in a plugin, not in a public header).
constexpr guint playAudio = 0x2;
constexpr guint playSoftVolume = 0x10;

// The waits for a file to become ready to play, one for each try (ten seconds in all).
constexpr gint64 loadAttemptsNs[] = {2 * GST_SECOND, 3 * GST_SECOND, 5 * GST_SECOND};
constexpr GstClockTime loadPollNs = 20 * GST_MSECOND;

// alsa-lib's error reporter, called with printf-style arguments.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);

void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card the automatic sink tries each audio back end in turn, and two of them
// report every failed step on stderr: alsa-lib through its error handler, OpenAL through its
// log level. The music player already logs that it plays into nothing, so both are silenced
// before the first sink is made. alsa-lib is opened here only to reach its handler (it is the
// same instance the sink loads later); where it is not installed there is nothing to silence.
void silenceAudioBackEnds()
{
    setenv("ALSOFT_LOGLEVEL", "0", 0); // a level the user chose stays
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
        using SetHandler = int (*)(AlsaErrorHandler);
        if (auto setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            setHandler(dropAlsaError);
        // Kept open: the handler must stay in place for as long as the sinks may call it.
    }
}

bool startFramework()
{
    static const bool started = [] {
        silenceAudioBackEnds();
        return gst_init_check(nullptr, nullptr, nullptr) != FALSE;
    }();
    return started;
}

} // namespace

struct MediaPlayer {
    GstElement* playbin = nullptr;
    GstBus* bus = nullptr;
    GstElement* autoSink = nullptr; // the automatic sink when one is used (owned by playbin)
    bool loaded = false;
    bool silent = false; // a load found that the automatic sink has no device to play to
    // Set from the framework's streaming threads, read on the frame thread.
    std::atomic<bool> failed{false};
    std::atomic<int> videoStreams{0};
};

// Runs on whichever thread posts a message. The frame thread only ever needs the end of the
// stream and errors; everything else is dropped here so that the queue stays short and the
// frame's poll finds nothing to free. The streams found in the file are counted on the way.
static GstBusSyncReply filterMessage(GstBus*, GstMessage* message, gpointer data)
{
    MediaPlayer* player = static_cast<MediaPlayer*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        return GST_BUS_PASS;
    case GST_MESSAGE_ERROR:
        player->failed.store(true);
        return GST_BUS_PASS;
    case GST_MESSAGE_STREAM_COLLECTION: {
        GstStreamCollection* streams = nullptr;
        gst_message_parse_stream_collection(message, &streams);
        if (streams) {
            int pictures = 0;
            for (guint i = 0; i < gst_stream_collection_get_size(streams); ++i)
                if (gst_stream_get_stream_type(gst_stream_collection_get_stream(streams, i)) & GST_STREAM_TYPE_VIDEO)
                    ++pictures;
            player->videoStreams.store(pictures);
            gst_object_unref(streams);
        }
        return GST_BUS_DROP;
    }
    default:
        return GST_BUS_DROP;
    }
}

// The sink named by PALOMIRE_AUDIO_SINK, or none when it is unset or cannot be built.
static GstElement* configuredSink()
{
    const char* description = std::getenv("PALOMIRE_AUDIO_SINK");
    if (!description || !description[0])
        return nullptr;
    GError* error = nullptr;
    GstElement* sink = gst_parse_bin_from_description(description, TRUE, &error);
    if (!sink) {
        std::fprintf(stderr, "PALOMIRE_AUDIO_SINK \"%s\" ignored: %s\n", description,
                     error ? error->message : "cannot be built");
        g_clear_error(&error);
        return nullptr;
    }
    g_clear_error(&error);
    return sink;
}

MediaPlayer* mediaCreate(MediaCreateFailure* failure)
{
    if (failure)
        *failure = MediaNoFailure;
    if (!startFramework()) {
        if (failure)
            *failure = MediaNoPlayer;
        return nullptr;
    }
    // playbin3 rather than the older playbin: the older one now and then never gets an AIFF
    // file ready (its parser starts pushing before it is linked) and the load times out.
    GstElement* playbin = gst_element_factory_make("playbin3", nullptr);
    if (!playbin) {
        if (failure)
            *failure = MediaNoPlayer;
        return nullptr;
    }
    GstBus* bus = gst_element_get_bus(playbin);
    if (!bus) {
        gst_object_unref(playbin);
        if (failure)
            *failure = MediaNoEvents;
        return nullptr;
    }

    MediaPlayer* player = new (std::nothrow) MediaPlayer;
    if (!player) {
        gst_object_unref(bus);
        gst_object_unref(playbin);
        if (failure)
            *failure = MediaNoPlayer;
        return nullptr;
    }
    player->playbin = playbin;
    player->bus = bus;

    // Sound only: the wallpaper has no place for a video window, so a picture stream is
    // counted (from the streams the file announces) but never decoded.
    g_object_set(playbin, "flags", playAudio | playSoftVolume, nullptr);

    GstElement* sink = configuredSink();
    if (!sink) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
        player->autoSink = sink;
    }
    if (sink)
        g_object_set(playbin, "audio-sink", sink, nullptr); // playbin takes the floating reference

    gst_bus_set_sync_handler(bus, filterMessage, player, nullptr);
    return player;
}

// Back to an empty player: stopped, resources of the last file given back, no messages left.
static void unload(MediaPlayer* player)
{
    gst_element_set_state(player->playbin, GST_STATE_NULL);
    gst_bus_set_flushing(player->bus, TRUE);
    gst_bus_set_flushing(player->bus, FALSE);
    player->loaded = false;
    player->failed.store(false);
    player->videoStreams.store(0);
}

void mediaDestroy(MediaPlayer* player)
{
    if (!player)
        return;
    unload(player);
    gst_bus_set_sync_handler(player->bus, nullptr, nullptr, nullptr);
    gst_object_unref(player->bus);
    gst_object_unref(player->playbin);
    delete player;
}

// Whether the automatic sink went on into its fallback that throws the sound away, having
// found no sound server and no card it could open: the element it holds is a fake sink, not
// a device's. (It also posts a warning then, but so may a device's sink that works.)
static bool autoSinkHasNoDevice(MediaPlayer* player)
{
    if (!player->autoSink)
        return false;
    bool fake = false;
    GstIterator* children = gst_bin_iterate_elements(GST_BIN(player->autoSink));
    GValue item = G_VALUE_INIT;
    while (!fake && gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        fake = factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") == 0;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    return fake;
}

bool mediaLoad(MediaPlayer* player, const char* diskPath)
{
    if (!player)
        return false;
    unload(player);
    if (!diskPath || !diskPath[0])
        return false;

    gchar* uri = gst_filename_to_uri(diskPath, nullptr);
    if (!uri)
        return false;
    g_object_set(player->playbin, "uri", uri, nullptr);
    g_free(uri);

    // Now and then the framework's player never finishes getting ready: its stream selection
    // races the change to paused, and the file then waits unplayed however long one waits. A
    // load that has not become ready in its share of the time starts over from stopped; an
    // error from a decoder ends the load at once, without another try.
    bool ready = false;
    for (gint64 attemptNs : loadAttemptsNs) {
        if (gst_element_set_state(player->playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            break;
        // Wait in short steps so that an error posted by a decoder ends the wait at once
        // rather than when the time is up.
        bool stalled = true;
        for (gint64 waited = 0; waited < attemptNs; waited += loadPollNs) {
            GstStateChangeReturn result = gst_element_get_state(player->playbin, nullptr, nullptr, loadPollNs);
            if (result == GST_STATE_CHANGE_FAILURE || player->failed.load()) {
                stalled = false;
                break;
            }
            if (result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL) {
                ready = true;
                stalled = false;
                break;
            }
        }
        if (!stalled)
            break;
        unload(player);
    }
    if (!ready || player->failed.load()) {
        unload(player);
        return false;
    }
    // The automatic sink has made its choice by now (on the way to ready). Where it found no
    // device and fell back to a sink that throws the sound away, decoding on would only spend
    // CPU for nobody: the file is given back after the first buffers.
    if (autoSinkHasNoDevice(player)) {
        player->silent = true;
        unload(player);
        return false;
    }
    player->loaded = true;
    return true;
}

bool mediaHasVideo(const MediaPlayer* player)
{
    return player && player->loaded && player->videoStreams.load() > 0;
}

bool mediaIsSilent(const MediaPlayer* player)
{
    return player && player->silent;
}

bool mediaPlay(MediaPlayer* player)
{
    if (!player || !player->loaded)
        return false;
    return gst_element_set_state(player->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool mediaPause(MediaPlayer* player, int32_t timeoutMs)
{
    if (!player || !player->loaded)
        return false;
    if (gst_element_set_state(player->playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return false;
    GstClockTime timeout = GstClockTime(timeoutMs > 0 ? timeoutMs : 0) * GST_MSECOND;
    return gst_element_get_state(player->playbin, nullptr, nullptr, timeout) != GST_STATE_CHANGE_FAILURE;
}

void mediaSetVolume(MediaPlayer* player, float volume)
{
    if (!player || !player->playbin)
        return;
    const double level = volume > 1.0f ? 1.0 : volume > 0.0f ? double(volume) : 0.0;
    g_object_set(player->playbin, "volume", level, nullptr);
}

bool mediaRestart(MediaPlayer* player)
{
    if (!player || !player->loaded)
        return false;
    if (gst_element_set_state(player->playbin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        return false;
    return gst_element_set_state(player->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool mediaSeekToStart(MediaPlayer* player)
{
    if (!player || !player->loaded)
        return false;
    return gst_element_seek_simple(player->playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0) != FALSE;
}

MediaEvent mediaNextEvent(MediaPlayer* player)
{
    if (!player)
        return MediaNoEvent;
    GstMessage* message = gst_bus_pop(player->bus);
    if (!message)
        return MediaNoEvent;
    MediaEvent event = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? MediaEndOfStream : MediaOtherEvent;
    gst_message_unref(message);
    return event;
}

bool mediaPosition(MediaPlayer* player, int64_t* nanoseconds)
{
    gint64 value = 0;
    if (!player || !player->loaded || !gst_element_query_position(player->playbin, GST_FORMAT_TIME, &value))
        return false;
    if (nanoseconds)
        *nanoseconds = value;
    return true;
}

bool mediaDuration(MediaPlayer* player, int64_t* nanoseconds)
{
    gint64 value = 0;
    if (!player || !player->loaded || !gst_element_query_duration(player->playbin, GST_FORMAT_TIME, &value))
        return false;
    if (nanoseconds)
        *nanoseconds = value;
    return true;
}

bool mediaIsPlaying(MediaPlayer* player)
{
    if (!player || !player->loaded)
        return false;
    // The state aimed at, not the current one: a seek while playing passes through a pause
    // of its own for a moment without the player ceasing to play.
    GST_OBJECT_LOCK(player->playbin);
    GstState target = GST_STATE_TARGET(player->playbin);
    GST_OBJECT_UNLOCK(player->playbin);
    return target == GST_STATE_PLAYING;
}

} // namespace platform
