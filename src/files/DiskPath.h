#pragma once
// How an engine name reaches the disk: a name that begins with '/' is a full path, any other name
// lies in the data folder (the program folder, or an installed program's shared data folder;
// never the working directory); backslashes become the disk's
// separators with case-blind matching of existing components.

#include <cstddef>

// The disk path of name in out; false when the name or the resolved engine path exceeds 255
// characters (the engine's fixed name buffers), or the disk path does not fit in outSize.
bool resolveDiskPath(const char* name, char* out, size_t outSize);
