#pragma once
// A small PNG writer for the icon and the dialogs' picture (8-bit RGBA, no interlace). These
// pictures are for the desktop and the dialogs, not for the engine, so they leave its formats.

#include <string>

#include "Canvas.h"

// False when the file cannot be written.
bool writePng(const std::string& path, const Canvas& canvas);
