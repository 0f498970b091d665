#pragma once
// Where the program reads its data and keeps each user's files. A program folder the process
// can write (a build tree, a copy in the user's own folder) holds everything, as it always has.
// An installed program (its folder not writable, as in /usr/bin) reads its data from
// <program folder>/../share/palomire and keeps the per-user files in the XDG base folders.
// Every function reads the environment and the disk anew at each call; paths have no trailing
// separator and are empty when they cannot be formed.

#include <cstddef>
#include <sys/types.h>

namespace platform {

// True when this process may create files in folder (access W_OK); false for none or "".
bool folderWritable(const char* folder);
// True when the running program is installed: its folder cannot be written.
bool installedLayout();

// The data folder (pack files, a loose Data tree, the help): the program folder, or for an
// installed program, or a program folder without a pack0.pak, <program folder>/../share/palomire
// when that folder exists.
const char* dataFolder();
// The folder of the configuration and the settings record: the program folder, or for an
// installed program $XDG_CONFIG_HOME/palomire.
const char* configFolder();
// The folder of the log: the program folder, or for an installed program $XDG_STATE_HOME/palomire.
const char* logFolder();
// The folder that receives ScreenCaptures: the program folder, or for an installed program
// the user's Pictures folder.
const char* capturesParentFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the autostart entries lie
// under it).
const char* userConfigHome();
// $XDG_STATE_HOME when absolute, else $HOME/.local/state.
const char* userStateHome();
// XDG_PICTURES_DIR of <config home>/user-dirs.dirs (the file xdg-user-dir reads), else
// $HOME/Pictures.
const char* userPicturesFolder();

// Makes folder and its missing parents (each new one with mode); true when it then is a folder
// this process can write. On false, problem receives one line naming the folder and the reason.
bool makeUserFolder(const char* folder, mode_t mode, char* problem, size_t problemSize);

} // namespace platform
