#pragma once
// The dialogs' lines placed into a configuration file that holds other lines too: the engine
// saves every setting of its own there at the end of a run, and a user may keep lines of their
// own, so a dialog changes only the lines that carry its names and leaves every other byte alone.

#include <string>
#include <vector>

// One line a dialog writes: the entry's name and the whole line, "name value", without its end.
struct ConfigLine {
    const char* name;
    std::string text;
};

// How the dialog's lines meet the lines already there.
enum class ConfigMerge {
    Replace,   // an OK: each line carrying one of the names becomes the dialog's line
    AddMissing // the first start: lines already there are kept, whatever their value
};

// Settings writers: the file's new bytes. existing is the file's bytes, or nullptr when there is
// no file (the dialog's lines alone are the result). A name the file lacks gets its line at the
// end, in the dialog's order. Every line written ends in CR LF, except that with
// lastWithoutFeed the dialog's last line has no end when it is the file's last line.
std::string mergeConfigLines(const std::string* existing, const std::vector<ConfigLine>& lines, ConfigMerge merge,
                             bool lastWithoutFeed);

// The name the engine reads from a line of a configuration file (its bytes without the line
// feed, read as the engine's file reader reads them); empty for a line without one.
std::string configLineName(const std::string& line);

// Settings writers: bytes into path through a new file in the same folder, written, flushed and
// closed with every step checked, then renamed over the old one (whose permission bits it
// keeps). False when any step fails; the old file is then as it was, and problem (when given)
// says which file and what failed ("/x/palomire.dat (write: No space left on device)").
bool replaceFileSafely(const char* path, const std::string& bytes, std::string* problem = nullptr);
// Settings writers: the whole file at path into bytes, at most limit bytes of it. False when it
// cannot be opened or read, with errno set: EINVAL when it is no regular file (a FIFO or a
// device is never waited on), EFBIG when it holds more than limit bytes (nothing is kept).
bool readWholeFile(const char* path, std::string& bytes, size_t limit);
