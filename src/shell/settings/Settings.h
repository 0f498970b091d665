#pragma once
// The settings the two dialogs edit, kept byte for byte in a small record file next to the
// program, and the configuration lines they hand to the engine's next start. No engine
// object is involved: the engine only ever sees the configuration file.

#include <cstdint>
#include <string>

// The wallpaper's record: 264 bytes, little-endian, in the record file.
struct WallpaperSettings {
    int32_t mute;                   // 1 = no music
    int32_t playOriginalSoundtrack; // 1 = the built-in soundtrack, 0 = the user's file
    char userSoundtrackPath[256];   // short (space-free) form, zero-terminated
};

// The screensaver's record: 280 bytes, little-endian, in the same record file.
struct ScreensaverSettings {
    int32_t resolution;             // index into resolutionNames
    int32_t colorDepth;             // 0 = 16 bit, 1 = 32 bit
    int32_t mute;
    int32_t playOriginalSoundtrack;
    char userSoundtrackPath[256];
    int32_t exitOn;                 // value of g_screensaver_exist_on: 0 mouse move .. 3 any key
    uint8_t showMouseCursor;        // kept in the record only
    uint8_t filler[3];              // always written as zero
};

constexpr int32_t wallpaperRecordSize = 264;
constexpr int32_t screensaverRecordSize = 280;
constexpr int32_t resolutionCount = 9;

// The program-wide records; they start zeroed and the dialogs and operations below work on them.
extern WallpaperSettings wallpaperSettings;
extern ScreensaverSettings screensaverSettings;

// The video modes the screensaver dialog offers, in the order of the engine's mode table.
// Filled by start-up (fillResolutionNames) before any dialog or writer uses them.
extern char resolutionNames[resolutionCount][256];
void fillResolutionNames();

// programPath below is the program's full path: the record file and the configuration file are
// named after it, its extension (or, having none, its end) giving way to ".dat" and ".ini".
// nullptr means the running program, so the files lie in the program folder; a program whose
// folder cannot be written (an installed one) keeps them in $XDG_CONFIG_HOME/palomire instead.
// The record file holds whichever record was written last. Its size tells which: up to 264
// bytes it is the wallpaper's, beyond that the screensaver's, whose bytes 8 to 271 have the
// wallpaper record's layout. Each load takes its fields from either, so one dialog never reads
// the other's video fields as sound settings.

// Called first by start-up: reads the wallpaper record from the record file; when that file
// cannot be opened, sets the defaults (not muted, original soundtrack, no path), writes the
// record and adds to the configuration file the sound lines it lacks (all three when there is
// none), changing no line it has. A short file fills what it holds; the rest keeps its old
// contents.
void loadWallpaperSettings(const char* programPath = nullptr);
// Called by the wallpaper dialog's OK: writes the record file, then its three lines into the
// configuration file, each in place of the line of its name or added at the end; every other
// line stays. Each file goes through a new file renamed over the old. Stops at the first file
// that cannot be written (and leaves an unreadable configuration file alone), the old file
// whole; returns what failed ("/x/palomire.dat (write: No space left on device)"), empty when
// both files were written.
std::string saveWallpaperSettings(const char* programPath = nullptr);

// Called before the screensaver dialog opens: reads its record like loadWallpaperSettings, but
// writes nothing when the file is missing (the record keeps its contents).
void loadScreensaverSettings(const char* programPath = nullptr);
// Called by the screensaver dialog's OK: writes the record file, then its six lines into the
// configuration file as saveWallpaperSettings does; the exit rule's line, when it ends the file,
// has no line feed.
std::string saveScreensaverSettings(const char* programPath = nullptr);

// The record file and configuration file for programPath (nullptr: the running program), as
// disk paths; an existing file whose name differs only in case is the one returned. False when
// the path does not fit in size.
bool settingsRecordPath(const char* programPath, char* out, int32_t size);
bool settingsConfigPath(const char* programPath, char* out, int32_t size);

// Called by the wallpaper dialog on opening: one line naming the folder of the settings files for
// programPath (nullptr: the running program) when it cannot be written; empty when it can.
std::string settingsFolderProblem(const char* programPath = nullptr);
