/*
 * Builds, finds and deletes one desktop entry in the user's autostart folder. Each call works out
 * the folder and entry path afresh, and an empty string stands for "no such folder". Writing
 * escapes the program path first, so a path that no Exec line can hold is refused before a folder
 * is made; the finished text then goes out through replaceFileSafely.
 */
#include "shell/settings/Autostart.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/system/UserFolders.h"
#include "shell/settings/ConfigLines.h"

namespace {

std::string autostartFolder()
{
    const char* home = platform::userConfigHome();
    return home[0] ? std::string(home) + "/autostart" : std::string();
}

std::string runningProgram()
{
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned count; a failure gives
    // -1 and so an empty path, which autostartExecValue refuses.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

} // namespace

std::string autostartEntryPath()
{
    const std::string folder = autostartFolder();
    return folder.empty() ? folder : folder + "/palomire.desktop";
}

bool autostartEntryExists()
{
    const std::string path = autostartEntryPath();
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

std::string autostartExecValue(const std::string& program)
{
    if (program.empty() || program[0] != '/' || program.find_first_of("\n\r") != std::string::npos)
        return {};
    // First the quoted argument: inside double quotes, ", `, $ and \ take a backslash.
    std::string argument = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        argument += c;
    }
    // The /s stands outside the quotes, so that it is an argument of its own and not part of the
    // path.
    argument += "\" /s";
    // Then the string value that holds it: a backslash is written twice, a tab as \t, and a
    // percent sign twice so that it is not taken for a field code.
    std::string value;
    // The backslashes added above are doubled here too, so the two passes must keep their order:
    // /opt/a$b is "/opt/a\$b" /s after the first and "/opt/a\\$b" /s after this one. A backslash
    // in the path itself ends up as four.
    for (char c : argument) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\t')
            value += "\\t";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

bool writeAutostartEntry(const char* programPath, std::string& problem)
{
    const std::string program = programPath ? std::string(programPath) : runningProgram();
    const std::string exec = autostartExecValue(program);
    if (exec.empty()) {
        problem = "the program's path \"" + program + "\" cannot be written in an autostart entry";
        return false;
    }
    const std::string folder = autostartFolder();
    char why[4200];
    if (!platform::makeUserFolder(folder.c_str(), 0700, why, sizeof(why))) {
        problem = why;
        return false;
    }
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Palomire\n"
                              "Comment=The animated meadow as desktop wallpaper\n"
                              "Exec=" + exec + "\n"
                              "Icon=palomire\n"
                              "Terminal=false\n";
    const std::string path = autostartEntryPath();
    std::string failure;
    if (!replaceFileSafely(path.c_str(), entry, &failure)) {
        problem = "cannot write " + failure;
        return false;
    }
    return true;
}

bool removeAutostartEntry(std::string& problem)
{
    const std::string path = autostartEntryPath();
    // An entry that is already gone counts as removed, and without a folder there is none to
    // remove.
    if (path.empty() || unlink(path.c_str()) == 0 || errno == ENOENT)
        return true;
    problem = "cannot remove " + path + " (" + std::strerror(errno) + ")";
    return false;
}
