#pragma once
// The background music: one file at a time, played from start to end and optionally looped
// forever, on a player of the platform's media framework that decodes on threads of its own.
// The framework reads files only from disk, so a file found only in a pack is first copied
// to a private temporary file ("music.mp3" in the user's own temporary folder) and played
// from there.

#include <cstdint>

class MessageManager;
class MemoryManager;
class FileManager;

namespace platform {
struct MediaPlayer;
}

class MusicPlayer {
public:
    static constexpr int32_t pathSize = 4096;

    MusicPlayer();
    ~MusicPlayer();

    // Called last in the engine's init: stores the services and makes an empty player.
    // A player that cannot be made is a fatal error.
    void init(MessageManager& messages, MemoryManager& memory, FileManager& files);
    // Called at engine shutdown: stops playback and frees the player; safe before init and twice.
    void release();

    // Called by the scene: prepares a file for playback on a fresh player. The name is an
    // engine name (relative to the program folder, backslashes), a full path, or the
    // percent-encoded short form of one. Returns false when nothing can be played, and also
    // for a file without pictures, which plays all the same once play() is called. With no
    // sound device to play to (the automatic output found none) nothing is decoded: the log
    // says so once, and play() does nothing.
    bool open(const char* name);
    // Whether the end of the stream starts the music over (true) or stops it at the start.
    void setLooping(bool on);
    // Starts playback of the opened file; does nothing when nothing was opened.
    void play();
    // Called once per engine frame: handles an end of the stream, without waiting and without
    // allocating when nothing happened.
    void frame();
    // Called by the wallpaper's steering: ends the music and frees what decoded it, leaving an
    // empty player; a later open starts afresh. Nothing happens without an opened file.
    void close();
    // Called by the wallpaper's steering: holds the music where it is (pause, true) or lets it
    // play on from there (false); nothing without an opened file. The hold waits at most a
    // fraction of a second for the player to settle.
    void hold(bool on);
    // Called by the wallpaper's steering while it fades: the music's loudness, 0 (silent) to 1
    // (as the file has it).
    void setVolume(float volume);
    // Whether an opened file is playing (not held, not stopped).
    bool isPlaying() const;
    // Whether the last open gave the player something to play.
    bool isOpen() const { return rendered; }

    bool isLooping() const { return looping; }
    // The disk path handed to the player by the last open ("" when none); for tests.
    const char* playedPath() const { return played; }
    // The platform player, none before init; for tests and diagnostics.
    platform::MediaPlayer* mediaPlayer() const { return player; }

private:
    void createPlayer();
    void destroyPlayer();
    void stop();
    bool copyToTemporary(const char* name, char* path, int32_t pathCapacity);
    void removeTemporary();

    MessageManager* messages;
    MemoryManager* memory;
    FileManager* files;
    bool looping;
    bool rendered;            // the last open gave the player something to play
    bool loaded;              // the player has been given a file since it was made
    bool silenceReported;     // the missing sound device has been logged once
    platform::MediaPlayer* player;
    char played[pathSize];
    char temporary[pathSize]; // the private copy of packed music this player made; "" when none
};
