#pragma once
// The media framework behind the music player: one file played by path from a player that
// decodes on threads of its own, with the end of the stream collected for the frame thread,
// and the private folder that holds the copy of a packed music file. Plain functions over an
// opaque player; the framework's own headers stay inside this folder's sources.

#include <cstddef>
#include <cstdint>

namespace platform {

struct MediaPlayer;

// Why a player could not be made: the framework did not start, or its file player or its
// message bus is not there.
enum MediaCreateFailure : int32_t { MediaNoFailure = 0, MediaNoPlayer = 1, MediaNoEvents = 2 };

// What the player reports between frames.
enum MediaEvent : int32_t { MediaNoEvent = 0, MediaEndOfStream = 1, MediaOtherEvent = 2 };

// A new player with nothing loaded, sound going to the sink named by PALOMIRE_AUDIO_SINK
// (a pipeline description such as "fakesink sync=true"), else to the automatic sink.
// Returns none, with failure set, when the framework or its player cannot be had.
MediaPlayer* mediaCreate(MediaCreateFailure* failure);
// Stops playback and frees the player; none is accepted.
void mediaDestroy(MediaPlayer* player);

// Loads a file on disk and waits (bounded) until it is ready to play, paused at the start.
// Returns false when the file is missing or nothing in it can be decoded, and when the
// automatic sink found no sound device (mediaIsSilent then says so): nobody would hear it, so
// it is not decoded. The player is then left empty and the other calls do nothing.
bool mediaLoad(MediaPlayer* player, const char* diskPath);
// True after a load that found a picture stream besides the sound (its pictures are never
// decoded: the wallpaper has no place to show them).
bool mediaHasVideo(const MediaPlayer* player);
// True once the automatic sink has found no sound device to play to.
bool mediaIsSilent(const MediaPlayer* player);

// Starts or resumes playback of the loaded file; false when nothing is loaded.
bool mediaPlay(MediaPlayer* player);
// Pauses and waits at most timeoutMs for the pause to settle; false when nothing is loaded.
bool mediaPause(MediaPlayer* player, int32_t timeoutMs);
// The loudness of what the player plays, 0 (silent) to 1 (as recorded); values beyond are put
// back into that range. Takes effect at once, while playing too.
void mediaSetVolume(MediaPlayer* player, float volume);
// Drops the decoded data and starts the stream over in the state it is in (stopped first,
// then playing again): the fallback when a seek is refused.
bool mediaRestart(MediaPlayer* player);
// Moves the stream to its start without waiting; false when the seek is refused.
bool mediaSeekToStart(MediaPlayer* player);

// The next pending event, without waiting; MediaNoEvent when there is none. Costs no
// allocation when nothing is pending.
MediaEvent mediaNextEvent(MediaPlayer* player);

// For tests and tools: playback position and length in nanoseconds (false when unknown),
// and whether the player is set to run rather than to pause (false when empty).
bool mediaPosition(MediaPlayer* player, int64_t* nanoseconds);
bool mediaDuration(MediaPlayer* player, int64_t* nanoseconds);
bool mediaIsPlaying(MediaPlayer* player);

// The per-user folder for temporary copies: $XDG_RUNTIME_DIR/palomire, else
// $TMPDIR/palomire-<uid> (or /tmp/palomire-<uid>), made with mode 0700 and refused when it is
// a symbolic link, not a folder, or not the user's own. Writes the folder's path into out;
// false (out empty) when no such folder can be had; problem (when given) then says why, with
// the folder's path ("/tmp/palomire-1000 belongs to another user").
bool privateTempFolder(char* out, size_t outSize, char* problem = nullptr, size_t problemSize = 0);
// Replaces path with the given bytes without following a link at that name: the bytes go to
// a new file made exclusively beside it (mode 0600) that is then renamed over path. False,
// with errno's text in error, when any step fails; path is then left as it was.
bool replaceFilePrivately(const char* path, const void* data, size_t size, char* error, size_t errorSize);

} // namespace platform
