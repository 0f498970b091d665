#include "audio/MusicPlayer.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/DiskPath.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "platform/media/Media.h"
#include "platform/system/OpenFiles.h"

namespace {

constexpr int32_t stopSettleMs = 500;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The dialogs store a user's path in its percent-encoded form (no blanks, as in a file URI).
// Decodes every %XX; false when there is nothing to decode or the result would hold a zero
// byte or not fit.
bool percentDecode(const char* text, char* out, size_t outSize)
{
    if (!std::strchr(text, '%'))
        return false;
    size_t length = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == '%' && hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) {
            c = char(hexValue(p[1]) * 16 + hexValue(p[2]));
            if (c == '\0')
                return false;
            p += 2;
        }
        if (length + 1 >= outSize)
            return false;
        out[length++] = c;
    }
    out[length] = '\0';
    return true;
}

} // namespace

MusicPlayer::MusicPlayer()
    : messages(nullptr), memory(nullptr), files(nullptr), looping(false), rendered(false), loaded(false),
      silenceReported(false), player(nullptr)
{
    played[0] = '\0';
    temporary[0] = '\0';
}

MusicPlayer::~MusicPlayer()
{
    destroyPlayer();
    removeTemporary();
}

// The copy is the player's own: once no player reads it, nothing needs it.
void MusicPlayer::removeTemporary()
{
    if (temporary[0])
        unlink(temporary);
    temporary[0] = '\0';
}

void MusicPlayer::init(MessageManager& messageManager, MemoryManager& memoryManager, FileManager& fileManager)
{
    messages = &messageManager;
    memory = &memoryManager;
    files = &fileManager;
    createPlayer();
}

void MusicPlayer::release()
{
    destroyPlayer();
    removeTemporary();
    played[0] = '\0';
}

void MusicPlayer::createPlayer()
{
    platform::MediaCreateFailure failure = platform::MediaNoFailure;
    player = platform::mediaCreate(&failure);
    if (player)
        return;
    // The texts name the piece that is missing, as the log has always named them.
    if (failure == platform::MediaNoEvents)
        messages->fatal("Failed to Initializate DirectShow (Media Event Interface)");
    messages->fatal("Failed to Initializate DirectShow (Graph Builder Interface)");
}

void MusicPlayer::destroyPlayer()
{
    platform::mediaDestroy(player);
    player = nullptr;
    rendered = false;
    loaded = false;
}

bool MusicPlayer::copyToTemporary(const char* name, char* path, int32_t pathCapacity)
{
    path[0] = '\0';
    File source;
    if (!files->openFile(source, name, ReadData, false))
        return false;

    char folder[pathSize];
    char problem[pathSize + 80];
    if (!platform::privateTempFolder(folder, sizeof(folder), problem, sizeof(problem))) {
        // Said as it is: the music is fine, the place for its copy is not.
        messages->error("The music \"%s\" is not played: %s", name, problem);
        source.close();
        return false;
    }
    std::snprintf(path, size_t(pathCapacity), "%s/music.mp3", folder);

    int32_t size = source.size();
    void* block = memory->allocate(size > 0 ? size : 1, true);
    if (source.read(block, size)) {
        if (path[0] && platform::replaceFilePrivately(path, block, size_t(size), nullptr, 0))
            std::snprintf(temporary, sizeof(temporary), "%s", path);
        else
            messages->error("Failed to write %d bytes to \"%s\" file", size, path[0] ? path : "music.mp3");
    }
    memory->free(block);
    source.close();
    // Like a copy whose write failed, an earlier copy at that place is what is played then.
    return path[0] != '\0';
}

bool MusicPlayer::open(const char* name)
{
    if (!messages)
        return false;
    // A player that has been given a file is made anew; the one init made is still fresh and
    // serves the first open (a second player would be a second set of decoder threads).
    if (loaded || !player) {
        destroyPlayer();
        createPlayer();
    }
    loaded = true;
    played[0] = '\0';
    removeTemporary(); // no player reads the last copy any more
    if (!name)
        name = "";

    char decoded[pathSize];
    if (percentDecode(name, decoded, sizeof(decoded)) && files->exists(decoded))
        name = decoded;

    if (files->exists(name))
        resolveDiskPath(name, played, sizeof(played));
    else
        copyToTemporary(name, played, sizeof(played));
    // The player opens what it is given in this thread and would wait there for a FIFO's writer
    // or a device: only a regular file is given to it.
    if (played[0] && !platform::isReadableRegularFile(played)) {
        if (files->exists(name))
            messages->error("\"%s\" is not a regular file: the music is not played", name);
        played[0] = '\0';
        rendered = false;
        return false;
    }

    rendered = platform::mediaLoad(player, played);
    if (platform::mediaIsSilent(player) && !silenceReported) {
        silenceReported = true;
        messages->warning("No sound device found, the music plays silently");
        messages->info("No sound output to play the music to: it is not decoded");
    }
    if (!rendered)
        return false;
    // Pictures would have needed a window of their own; a file of sound alone is reported
    // as not fully rendered although it plays.
    return platform::mediaHasVideo(player);
}

void MusicPlayer::setLooping(bool on)
{
    looping = on;
}

void MusicPlayer::play()
{
    if (rendered)
        platform::mediaPlay(player);
}

// Paused at the start, as a stopped player is: a later play starts the music from its start.
// The waits are bounded and happen only at the end of the music.
void MusicPlayer::stop()
{
    platform::mediaPause(player, stopSettleMs);
    platform::mediaSeekToStart(player);
    platform::mediaPause(player, stopSettleMs);
}

void MusicPlayer::close()
{
    if (!loaded)
        return;
    destroyPlayer();
    removeTemporary();
    createPlayer();
    played[0] = '\0';
}

void MusicPlayer::hold(bool on)
{
    if (!rendered)
        return;
    if (on)
        platform::mediaPause(player, stopSettleMs);
    else
        platform::mediaPlay(player);
}

void MusicPlayer::setVolume(float volume)
{
    if (rendered)
        platform::mediaSetVolume(player, volume);
}

bool MusicPlayer::isPlaying() const
{
    return rendered && platform::mediaIsPlaying(player);
}

void MusicPlayer::frame()
{
    if (!rendered)
        return;
    for (;;) {
        platform::MediaEvent event = platform::mediaNextEvent(player);
        if (event == platform::MediaNoEvent)
            return;
        if (event != platform::MediaEndOfStream)
            continue;
        if (!looping)
            stop();
        else if (!platform::mediaSeekToStart(player))
            platform::mediaRestart(player);
    }
}
