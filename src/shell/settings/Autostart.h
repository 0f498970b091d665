#pragma once
// The wallpaper's autostart entry: $XDG_CONFIG_HOME/autostart/palomire.desktop (by default
// ~/.config/autostart), the desktop entry a session starts at login. Its Exec line runs the
// program by its own full path with /s. Plain files, no Qt.

#include <string>

// The entry's path; empty when neither XDG_CONFIG_HOME nor HOME gives a folder.
std::string autostartEntryPath();
// Called by the wallpaper dialog on opening: true when the entry exists.
bool autostartEntryExists();
// Called by the wallpaper dialog's OK with the box checked: writes the entry (a new file renamed
// over the old), making the autostart folder when needed. programPath nullptr: the running
// program. Returns false, with problem set to one line, when it cannot be written.
bool writeAutostartEntry(const char* programPath, std::string& problem);
// Called by the wallpaper dialog's OK with the box cleared: removes the entry. Returns false,
// with problem set, when an entry stays behind.
bool removeAutostartEntry(std::string& problem);

// The Exec value that starts program with /s: the path in double quotes, with the characters
// the desktop entry rules reserve escaped, then escaped once more as a string value (and '%'
// doubled, since it opens a field code). Returns "" for a path that no Exec line can hold
// (empty, relative, or with a line break).
std::string autostartExecValue(const std::string& program);
