#pragma once
// Where the program reads its data and keeps each user's files, decided by the layout of the
// tree it lies in, never by who runs it. A program folder that holds its own pack0.pak (a build
// tree, a copy unpacked anywhere), or one with no shared data folder beside it, keeps everything
// in itself, as it always has. A program whose data lies in <program folder>/../share/palomire
// (make install, the package, a staged tree) is installed, for every user including root: it
// reads its data from there and keeps the per-user files in the XDG base folders, never below
// its prefix. Every function reads the environment and the disk anew at each call; paths have no
// trailing separator and are empty when they cannot be formed.

#include <cstddef>
#include <sys/types.h>

namespace platform {

// True when this process may create files in folder (access W_OK); false for none or "".
bool folderWritable(const char* folder);
// True when a program in programFolder is installed: the folder holds no pack0.pak and
// <programFolder>/../share/palomire is a folder. The parent is taken as the text before the last
// slash, so programFolder must be a full path free of "." and "..".
bool installedLayoutOf(const char* programFolder);
// installedLayoutOf the running program's folder.
bool installedLayout();

// The data folder (pack files, a loose Data tree, the help): the program folder, or for an
// installed program <program folder>/../share/palomire.
const char* dataFolder();
// The folder of the configuration and the settings record: the program folder, or for an
// installed program $XDG_CONFIG_HOME/palomire.
const char* configFolder();
// configFolder for a program in programFolder.
const char* configFolderOf(const char* programFolder);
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

// Takes the log file at the disk path for this process: an advisory lock on it (the file made,
// empty, when missing; never through a link), held until the process ends. False when another
// running process holds it, so that runs that overlap each write a log of their own. True as
// well when the file cannot be opened at all: the log's writer says why.
bool holdLogFile(const char* path);
// Gives up the log file held, once its log has ended (a run that takes this one's place may
// then write it); safe when none is held.
void releaseLogFile();

// Makes folder and its missing parents (each new one with mode); true when it then is a folder
// this process can write. On false, problem receives one line naming the folder and the reason.
bool makeUserFolder(const char* folder, mode_t mode, char* problem, size_t problemSize);

} // namespace platform
