#include "base/log/MessageManager.h"

#include <cerrno>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/system/OpenFiles.h"
#include "platform/system/System.h"

namespace {

constexpr int32_t colorWhite = 6;
constexpr int32_t colorLime = 3;
constexpr int32_t colorGrey = 4;
constexpr int32_t colorRed = 10;
constexpr int32_t historyLimit = MessageManager::historySize - 1; // slot 4095 is never filled

// Writes message text: markup characters are escaped, so names and values that reach the log
// cannot add markup, and every line feed becomes <BR> (the log is one line of HTML).
void emitText(FILE* f, const char* text)
{
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '\n': std::fputs("<BR>", f); break;
        case '<': std::fputs("&lt;", f); break;
        case '>': std::fputs("&gt;", f); break;
        case '&': std::fputs("&amp;", f); break;
        default: std::fputc(*p, f); break;
        }
    }
}

void emitColored(FILE* f, int32_t color, const char* text, bool fontForWhite)
{
    bool font = fontForWhite || color != colorWhite;
    if (font)
        std::fprintf(f, "<FONT color=\"%s\">", Color(color).html);
    emitText(f, text);
    if (font)
        std::fputs("</FONT>", f);
}

// "Thu Dec 17 10:39:36 2026": the 24-character local date and time. The names are English
// whatever the locale (a toolkit in the same process may have set one).
void localDateTime(char (&out)[32])
{
    static const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        out[0] = '\0';
        return;
    }
    std::snprintf(out, sizeof(out), "%s %s %2d %02d:%02d:%02d %d", days[local.tm_wday % 7], months[local.tm_mon % 12],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

FILE* openLog(const char* enginePath, const char* mode)
{
    char disk[4096];
    if (!enginePath[0] || !platform::toDiskPath(enginePath, disk, sizeof(disk)))
        return nullptr;
    // Never through a link at the log's name, and never into a FIFO or a device.
    return platform::openWritableStream(disk, mode[0] == 'a');
}

} // namespace

MessageManager::MessageManager()
    : autoLineBreak(true), logBegun(false), log(nullptr), path{}, count(0), texts(nullptr), kinds(nullptr),
      logProblemSaid(false)
{
}

FILE* MessageManager::openLogFile(const char* mode)
{
    // A log folder that cannot be made is start-up's to say (it does, once); here a log that
    // opens but does not take its text, and a name held by a link or by no regular file.
    FILE* f = openLog(path, mode);
    if (!f && (errno == ELOOP || errno == EINVAL))
        sayLogProblem(errno);
    return f;
}

void MessageManager::closeLogFile(FILE* f)
{
    // A full disk or an I/O error shows only here, when the buffered text goes out.
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const int error = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        sayLogProblem(error ? error : errno);
}

// A full disk or an I/O error shows when the buffered text goes out.
void MessageManager::flushLog(FILE* f)
{
    if (std::fflush(f) != 0 || std::ferror(f))
        sayLogProblem(errno);
}

void MessageManager::sayLogProblem(int error)
{
    // Once a run: the log is where messages go, and stderr must not fill with the same line.
    if (logProblemSaid)
        return;
    logProblemSaid = true;
    char disk[4096];
    const char* shown = platform::toDiskPath(path, disk, sizeof(disk)) ? disk : path;
    const char* reason = error == ELOOP    ? "a symbolic link has its name, and links are not followed"
                         : error == EINVAL ? "something other than a regular file has its name"
                                           : std::strerror(error);
    std::fprintf(stderr, "palomire: the log %s cannot be written (%s)\n", shown, reason);
}

MessageManager::~MessageManager()
{
    if (log)
        std::fclose(log);
    delete[] texts;
    delete[] kinds;
}

void MessageManager::init(const char* logFolder, const char* applicationName, const char* fileName)
{
    autoLineBreak = true;
    logProblemSaid = false;
    logBegun = true;
    count = 0;
    const char* name = applicationName ? applicationName : "";
    // The file is named after the application unless start-up names it (one log per kind of run).
    const char* file = fileName && fileName[0] ? fileName : name;
    int n;
    if (!logFolder)
        n = std::snprintf(path, sizeof(path), "%s\\%s.html", platform::programFolder(), file);
    else if (platform::isFullPath(logFolder))
        n = std::snprintf(path, sizeof(path), "%s\\%s.html", logFolder, file);
    else
        n = std::snprintf(path, sizeof(path), "%s\\%s\\%s.html", platform::programFolder(), logFolder, file);
    // A cut path would name some other file: a path that does not fit means no log at all.
    if (n < 0 || n >= int(sizeof(path)))
        path[0] = '\0';

    if (FILE* f = openLogFile("w")) {
        char date[32];
        localDateTime(date);
        char title[textSize];
        std::snprintf(title, sizeof(title), "%s Log: %s", name, date);
        std::fputs("<HTML>", f);
        std::fputs("<HEAD>", f);
        std::fputs("<TITLE>", f);
        emitText(f, name);
        std::fputs(" Log</TITLE>", f);
        std::fputs("</HEAD>", f);
        std::fprintf(f, "<BODY bgcolor=\"%s\">", Color(0).html);
        std::fprintf(f, "<FONT color=\"%s\">", Color(colorWhite).html);
        emitColored(f, colorWhite, "======== ", true);
        emitColored(f, colorLime, title, true);
        emitColored(f, colorWhite, " ========\n\n", true);
        closeLogFile(f);
    }
    // Kept open from here on: a message is one write and one flush, not an open and a close of
    // the file (and a search of its folder) each time. Appending keeps each message at the end
    // whoever else writes there; the descriptor is not passed on to programs started later.
    if (log)
        std::fclose(log);
    log = openLog(path, "ae");

    delete[] texts;
    delete[] kinds;
    texts = new (std::nothrow) char[historySize][textSize];
    kinds = new (std::nothrow) MessageKind[historySize];
    if (!texts || !kinds) {
        // Without both halves there is no history: messages from here on go to the log only.
        delete[] texts;
        delete[] kinds;
        texts = nullptr;
        kinds = nullptr;
        fatal("Failed to initializate Message Manager");
    }
}

void MessageManager::release()
{
    // The end is written whenever init ran, also after the history could not be made there.
    if (logBegun) {
        if (FILE* f = logFile()) {
            char date[32];
            localDateTime(date);
            char end[textSize];
            std::snprintf(end, sizeof(end), "Log end: %s", date);
            emitColored(f, colorWhite, "\n======== ", true);
            emitColored(f, colorLime, end, true);
            emitColored(f, colorWhite, " ========\n", true);
            std::fputs("</FONT>", f);
            std::fputs("</BODY>", f);
            std::fputs("</HTML>", f);
        }
    }
    if (log)
        closeLogFile(log);
    log = nullptr;
    delete[] texts;
    delete[] kinds;
    texts = nullptr;
    kinds = nullptr;
    count = 0;
    logBegun = false;
}

void MessageManager::info(const char* format, ...)
{
    char text[textSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (autoLineBreak) {
        // A text that fills the buffer gives up its last character to the line break, so that
        // the next message still starts on a line of its own.
        size_t n = std::strlen(text);
        if (n > sizeof(text) - 2)
            n = sizeof(text) - 2;
        text[n] = '\n';
        text[n + 1] = '\0';
    }
    if (FILE* f = logFile()) {
        emitColored(f, colorWhite, text, false);
        flushLog(f);
    }
    store(Info, text);
}

void MessageManager::warning(const char* format, ...)
{
    char message[textSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    decorated(Warning, colorGrey, "Warning: ", message);
}

void MessageManager::error(const char* format, ...)
{
    char message[textSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    decorated(Error, colorRed, "Error: ", message);
}

void MessageManager::fatal(const char* format, ...)
{
    SFatalErrorExceptionStruct exception;
    va_list args;
    va_start(args, format);
    std::vsnprintf(exception.text, sizeof(exception.text), format, args);
    va_end(args);
    char line[textSize];
    // Cut like the decorated messages: the closing "!!!" always stays.
    int room = int(sizeof(line)) - 1 - int(std::strlen("!!! Program Aborting: ") + std::strlen(" !!!"));
    std::snprintf(line, sizeof(line), "!!! Program Aborting: %.*s !!!", room, exception.text);
    if (FILE* f = logFile()) {
        emitColored(f, colorRed, line, false);
        flushLog(f);
    }
    throw exception;
}

void MessageManager::decorated(MessageKind kind, int32_t color, const char* prefix, const char* message)
{
    // A long message is cut so that the decoration ("!" and the line breaks) always fits.
    const char* lead = autoLineBreak ? "\n" : "";
    const char* tail = autoLineBreak ? "!\n\n" : "!\n";
    int room = int(textSize) - 1 - int(std::strlen(lead) + std::strlen(prefix) + std::strlen(tail));
    char text[textSize];
    std::snprintf(text, sizeof(text), "%s%s%.*s%s", lead, prefix, room > 0 ? room : 0, message, tail);
    if (FILE* f = logFile()) {
        emitColored(f, color, text, false);
        flushLog(f);
    }
    store(kind, text);
}

void MessageManager::store(MessageKind kind, const char* text)
{
    if (!texts)
        return;
    if (count < historyLimit) {
        std::snprintf(texts[count], textSize, "%s", text);
        kinds[count] = kind;
        ++count;
    }
    if (count == historyLimit) {
        // Reported on every message from the one that fills the history; not stored itself.
        if (FILE* f = logFile()) {
            emitColored(f, colorRed, "\nError: Message Manager: messages buffer is overflowed!\n\n", false);
            flushLog(f);
        }
    }
}

const char* MessageManager::historyText(int32_t i) const
{
    return (texts && i >= 0 && i < count) ? texts[i] : "";
}

MessageKind MessageManager::historyKind(int32_t i) const
{
    return (kinds && i >= 0 && i < count) ? kinds[i] : Info;
}
