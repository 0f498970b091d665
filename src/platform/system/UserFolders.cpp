#include "platform/system/UserFolders.h"

#include "platform/system/OpenFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/System.h"

namespace platform {

namespace {

constexpr size_t pathSize = 4096;

int heldLog = -1; // the log file this process holds (holdLogFile)

// Copies text into a path buffer; an over-long result becomes empty rather than cut short.
const char* keep(char (&buffer)[pathSize], int written)
{
    if (written < 0 || size_t(written) >= pathSize)
        buffer[0] = '\0';
    return buffer;
}

const char* homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are ignored,
// as the base-directory rules ask), else the fallback under the home folder.
const char* baseFolder(char (&buffer)[pathSize], const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return keep(buffer, std::snprintf(buffer, pathSize, "%s", value));
    const char* home = homeFolder();
    if (!home[0]) {
        buffer[0] = '\0';
        return buffer;
    }
    return keep(buffer, std::snprintf(buffer, pathSize, "%s/%s", home, fallback));
}

bool isFolder(const char* path)
{
    struct stat s {};
    return stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

// The Pictures line of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/..." or an absolute path in
// double quotes. False when the file or the line is missing or malformed.
bool picturesFromUserDirs(char (&out)[pathSize])
{
    char file[pathSize];
    const char* config = userConfigHome();
    if (!config[0] || std::snprintf(file, sizeof(file), "%s/user-dirs.dirs", config) >= int(sizeof(file)))
        return false;
    FILE* stream = openRegularStream(file); // a FIFO in its place is not waited on
    if (!stream)
        return false;
    bool found = false;
    char line[pathSize];
    while (!found && std::fgets(line, sizeof(line), stream)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        static const char key[] = "XDG_PICTURES_DIR=\"";
        if (std::strncmp(p, key, sizeof(key) - 1) != 0)
            continue;
        p += sizeof(key) - 1;
        const char* end = std::strchr(p, '"');
        if (!end)
            break;
        const std::string_view value(p, size_t(end - p));
        int n = -1;
        if (value.substr(0, 5) == "$HOME")
            n = std::snprintf(out, pathSize, "%s%.*s", homeFolder(), int(value.size() - 5), value.data() + 5);
        else if (!value.empty() && value[0] == '/')
            n = std::snprintf(out, pathSize, "%.*s", int(value.size()), value.data());
        found = n > 0 && size_t(n) < pathSize;
    }
    std::fclose(stream);
    return found;
}

// <prefix>/share/palomire for a program in <prefix>/bin: the parent is the text before the
// program folder's last slash (the folder read from /proc holds no "." or ".." and no link).
bool sharedDataFolder(const char* program, char (&out)[pathSize])
{
    const char* slash = std::strrchr(program, '/');
    const int prefix = slash ? int(slash - program) : 0;
    const int n = std::snprintf(out, pathSize, "%.*s/share/palomire", prefix, program);
    if (n < 0 || size_t(n) >= pathSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

} // namespace

bool folderWritable(const char* folder)
{
    return folder && folder[0] && access(folder, W_OK | X_OK) == 0;
}

bool installedLayoutOf(const char* program)
{
    if (!program || program[0] != '/')
        return false;
    char path[pathSize];
    const int p = std::snprintf(path, sizeof(path), "%s/pack0.pak", program);
    if (p < 0 || size_t(p) >= sizeof(path) || access(path, F_OK) == 0)
        return false;
    return sharedDataFolder(program, path) && isFolder(path);
}

bool installedLayout()
{
    return installedLayoutOf(programFolder());
}

const char* dataFolder()
{
    static char folder[pathSize];
    const char* program = programFolder();
    if (installedLayoutOf(program) && sharedDataFolder(program, folder))
        return folder;
    return keep(folder, std::snprintf(folder, pathSize, "%s", program));
}

const char* configFolderOf(const char* program)
{
    static char folder[pathSize];
    if (!installedLayoutOf(program))
        return keep(folder, std::snprintf(folder, pathSize, "%s", program ? program : ""));
    const char* home = userConfigHome();
    if (!home[0]) {
        folder[0] = '\0';
        return folder;
    }
    return keep(folder, std::snprintf(folder, pathSize, "%s/palomire", home));
}

const char* configFolder()
{
    return configFolderOf(programFolder());
}

const char* logFolder()
{
    static char folder[pathSize];
    if (!installedLayout())
        return keep(folder, std::snprintf(folder, pathSize, "%s", programFolder()));
    const char* home = userStateHome();
    if (!home[0]) {
        folder[0] = '\0';
        return folder;
    }
    return keep(folder, std::snprintf(folder, pathSize, "%s/palomire", home));
}

const char* capturesParentFolder()
{
    static char folder[pathSize];
    const char* parent = installedLayout() ? userPicturesFolder() : programFolder();
    return keep(folder, std::snprintf(folder, pathSize, "%s", parent));
}

const char* userConfigHome()
{
    static char folder[pathSize];
    return baseFolder(folder, "XDG_CONFIG_HOME", ".config");
}

const char* userStateHome()
{
    static char folder[pathSize];
    return baseFolder(folder, "XDG_STATE_HOME", ".local/state");
}

const char* userPicturesFolder()
{
    static char folder[pathSize];
    if (picturesFromUserDirs(folder))
        return folder;
    const char* home = homeFolder();
    if (!home[0]) {
        folder[0] = '\0';
        return folder;
    }
    return keep(folder, std::snprintf(folder, pathSize, "%s/Pictures", home));
}

bool holdLogFile(const char* path)
{
    if (!path || !path[0])
        return true;
    for (;;) {
        int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue; // made by another run between the two calls: lock that one
        }
        if (fd < 0)
            return true;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            return error != EWOULDBLOCK;
        }
        // Kept open, and so locked, until released or the process ends; not passed on to
        // programs it starts.
        releaseLogFile();
        heldLog = fd;
        return true;
    }
}

void releaseLogFile()
{
    if (heldLog >= 0)
        close(heldLog);
    heldLog = -1;
}

bool makeUserFolder(const char* folder, mode_t mode, char* problem, size_t problemSize)
{
    if (problem && problemSize)
        problem[0] = '\0';
    if (!folder || !folder[0]) {
        if (problem && problemSize)
            std::snprintf(problem, problemSize, "no folder for the user's files (HOME is not set)");
        return false;
    }
    char path[pathSize];
    if (std::snprintf(path, sizeof(path), "%s", folder) >= int(sizeof(path)))
        return false;
    int error = 0;
    // Each missing component in turn, from the root down.
    for (char* p = path + 1;; ++p) {
        if (*p != '/' && *p != '\0')
            continue;
        const char saved = *p;
        *p = '\0';
        if (mkdir(path, mode) != 0 && errno != EEXIST)
            error = errno;
        *p = saved;
        if (error || saved == '\0')
            break;
    }
    if (!error && !isFolder(folder))
        error = ENOTDIR;
    if (!error && !folderWritable(folder))
        error = EACCES;
    if (error && problem && problemSize)
        std::snprintf(problem, problemSize, "cannot write to %s (%s)", folder, std::strerror(error));
    return error == 0;
}

} // namespace platform
