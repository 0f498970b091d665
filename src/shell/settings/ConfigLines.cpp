#include "shell/settings/ConfigLines.h"

#include "config/ConfigLine.h"
#include "platform/system/OpenFiles.h"
#include "platform/system/SafeWrite.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A line of the file with its end ("\r\n", "\n" or nothing for a last line without one).
struct FileLine {
    std::string body;
    std::string end;
};

std::vector<FileLine> splitLines(const std::string& bytes)
{
    std::vector<FileLine> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t feed = bytes.find('\n', at);
        FileLine line;
        if (feed == std::string::npos) {
            line.body = bytes.substr(at);
            at = bytes.size();
        } else {
            // A CR belongs to the end only right before the feed: "a 1\r\n" gives body "a 1" and
            // end "\r\n". Any other CR stays in the body, so joining body and end of every line
            // gives back the same bytes.
            size_t bodyEnd = feed;
            if (bodyEnd > at && bytes[bodyEnd - 1] == '\r')
                --bodyEnd;
            line.body = bytes.substr(at, bodyEnd - at);
            line.end = bytes.substr(bodyEnd, feed + 1 - bodyEnd);
            at = feed + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

int findLine(const std::vector<ConfigLine>& lines, const std::string& name)
{
    // Case is ignored, so "G_MUTE 1" counts as g_mute. The empty name of a blank or comment line
    // matches nothing.
    for (size_t i = 0; i < lines.size(); ++i)
        if (!name.empty() && strcasecmp(lines[i].name, name.c_str()) == 0)
            return int(i);
    return -1;
}

} // namespace

std::string configLineName(const std::string& line)
{
    return std::string(splitConfigLine(configLineAsRead(line)).name);
}

std::string mergeConfigLines(const std::string* existing, const std::vector<ConfigLine>& lines, ConfigMerge merge,
                             bool lastWithoutFeed)
{
    std::vector<FileLine> file = existing ? splitLines(*existing) : std::vector<FileLine>();
    std::vector<bool> present(lines.size(), false);
    // Where the dialog's last line stands, to give it no end if it finishes the file.
    int lastAt = -1;

    for (size_t i = 0; i < file.size(); ++i) {
        const int own = findLine(lines, configLineName(file[i].body));
        if (own < 0)
            continue;
        // Set in both modes: under AddMissing this mark is all that happens to a line found, and
        // it keeps the loop below from appending the name again.
        present[size_t(own)] = true;
        if (merge == ConfigMerge::Replace) {
            // Every line of the name: the engine reads them in order and keeps the last value.
            file[i].body = lines[size_t(own)].text;
            file[i].end = "\r\n";
            if (size_t(own) + 1 == lines.size())
                lastAt = int(i);
        }
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        if (present[k])
            continue;
        // A last line without an end gets one, so that nothing is appended to it.
        if (!file.empty() && file.back().end.empty())
            file.back().end = "\r\n";
        file.push_back(FileLine{lines[k].text, "\r\n"});
        if (k + 1 == lines.size())
            lastAt = int(file.size()) - 1;
    }
    // Anywhere but at the end of the file, a line without its end would run into the next one.
    // Under AddMissing a line the file already had never sets lastAt, so its end stays.
    if (lastWithoutFeed && lastAt >= 0 && size_t(lastAt) + 1 == file.size())
        file.back().end.clear();

    std::string out;
    for (const FileLine& line : file)
        out += line.body + line.end;
    return out;
}

bool readWholeFile(const char* path, std::string& bytes, size_t limit)
{
    bytes.clear();
    FILE* file = platform::openRegularStream(path);
    if (!file)
        return false;
    char buffer[4096];
    size_t n;
    // Read in pieces up to one byte past the limit: a file that grows meanwhile is still cut off.
    while (bytes.size() <= limit && (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, n);
    bool ok = !std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (ok && bytes.size() > limit) {
        bytes.clear();
        bytes.shrink_to_fit();
        errno = EFBIG;
        return false;
    }
    errno = error;
    return ok;
}

bool replaceFileSafely(const char* path, const std::string& bytes, std::string* problem)
{
    char reason[160];
    if (platform::replaceFile(path, bytes.data(), bytes.size(), reason, sizeof(reason)))
        return true;
    if (problem)
        *problem = std::string(path) + " (" + reason + ")";
    return false;
}
