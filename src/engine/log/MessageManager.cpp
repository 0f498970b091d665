/*
 * Writes the engine's messages to an HTML log and keeps a copy of them in memory for display by
 * index. init fixes the log's path, starts the file and allocates the history; after that each
 * message reopens the file, appends its text and closes it again. Information, warnings and errors
 * go to both places, while a fatal error goes to the file and is then thrown. release writes the
 * closing tags and frees the history.
 */
#include "engine/log/MessageManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/system/System.h"

namespace {

// These are indexes for Color, whose html text goes into the FONT tags.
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
    // White text needs no tag of its own, because init leaves a white FONT open for the whole
    // body; fontForWhite asks for one anyway.
    bool font = fontForWhite || color != colorWhite;
    if (font)
        std::fprintf(f, "<FONT color=\"%s\">", Color(color).html);
    emitText(f, text);
    if (font)
        std::fputs("</FONT>", f);
}

// "Thu Dec 17 10:39:36 2026": the 24-character local date and time.
void localDateTime(char (&out)[32])
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // strftime leaves the buffer undefined when the text does not fit, so it is emptied here.
    if (std::strftime(out, sizeof(out), "%a %b %e %H:%M:%S %Y", &local) == 0)
        out[0] = '\0';
}

// Gives null when the path cannot be converted or the file cannot be opened; the callers then skip
// the file and carry on.
FILE* openLog(const char* enginePath, const char* mode)
{
    char disk[4096];
    if (!platform::toDiskPath(enginePath, disk, sizeof(disk)))
        return nullptr;
    return std::fopen(disk, mode);
}

} // namespace

MessageManager::MessageManager()
    : autoLineBreak(true), path{}, count(0), texts(nullptr), kinds(nullptr)
{
}

MessageManager::~MessageManager()
{
    delete[] texts;
    delete[] kinds;
}

void MessageManager::init(const char* logFolder, const char* applicationName)
{
    autoLineBreak = true;
    count = 0;
    const char* name = applicationName ? applicationName : "";
    // The folder can be absent, full or relative. A relative "logs" with the name "Demo" gives
    // "logs\Demo.html" under the program folder.
    if (!logFolder)
        std::snprintf(path, sizeof(path), "%s\\%s.html", platform::programFolder(), name);
    else if (platform::isFullPath(logFolder))
        std::snprintf(path, sizeof(path), "%s\\%s.html", logFolder, name);
    else
        std::snprintf(path, sizeof(path), "%s\\%s\\%s.html", platform::programFolder(), logFolder, name);

    // Mode "w" discards the log of an earlier run; every later write appends. If the file cannot
    // be opened, the history is still set up.
    if (FILE* f = openLog(path, "w")) {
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
        std::fclose(f);
    }

    delete[] texts;
    delete[] kinds;
    // Allocated without throwing, so that a failure shows as null and is reported through fatal,
    // which can already write to the log because path is set.
    texts = new (std::nothrow) char[historySize][textSize];
    kinds = new (std::nothrow) MessageKind[historySize];
    if (!texts || !kinds)
        fatal("Failed to initializate Message Manager");
}

void MessageManager::release()
{
    // texts doubles as the mark of a running manager: a second release, or one before init, adds
    // no closing lines.
    if (texts) {
        if (FILE* f = openLog(path, "a")) {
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
            std::fclose(f);
        }
    }
    delete[] texts;
    delete[] kinds;
    texts = nullptr;
    kinds = nullptr;
    count = 0;
}

void MessageManager::info(const char* format, ...)
{
    char text[textSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (autoLineBreak) {
        size_t n = std::strlen(text);
        // The line feed is added only if it and the closing zero both fit; a text that fills the
        // buffer goes out without one. A text that already ends in a line feed gets a second.
        if (n + 1 < sizeof(text)) {
            text[n] = '\n';
            text[n + 1] = '\0';
        }
    }
    if (FILE* f = openLog(path, "a")) {
        emitColored(f, colorWhite, text, false);
        std::fclose(f);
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
    std::snprintf(line, sizeof(line), "!!! Program Aborting: %s !!!", exception.text);
    // The log is written and closed before the throw. The exception carries the bare text without
    // the "Program Aborting" frame, and nothing enters the history.
    if (FILE* f = openLog(path, "a")) {
        emitColored(f, colorRed, line, false);
        std::fclose(f);
    }
    throw exception;
}

void MessageManager::decorated(MessageKind kind, int32_t color, const char* prefix, const char* message)
{
    char text[textSize];
    // With autoLineBreak on, "disk full" as a warning becomes a line feed, "Warning: disk full!"
    // and two line feeds; with it off, only the one after the exclamation mark remains.
    std::snprintf(text, sizeof(text), "%s%s%s!\n%s", autoLineBreak ? "\n" : "", prefix, message,
                  autoLineBreak ? "\n" : "");
    if (FILE* f = openLog(path, "a")) {
        emitColored(f, color, text, false);
        std::fclose(f);
    }
    store(kind, text);
}

void MessageManager::store(MessageKind kind, const char* text)
{
    if (!texts)
        return;
    // The 4095th message is stored in slot 4094 and brings count to the limit. Later ones are not
    // stored, and count stays there, so no index passes the arrays' end.
    if (count < historyLimit) {
        std::snprintf(texts[count], textSize, "%s", text);
        kinds[count] = kind;
        ++count;
    }
    if (count == historyLimit) {
        // Reported on every message from the one that fills the history; not stored itself.
        if (FILE* f = openLog(path, "a")) {
            // Written straight to the file, because error() would call store again and, with the
            // history full, never stop.
            emitColored(f, colorRed, "\nError: Message Manager: messages buffer is overflowed!\n\n", false);
            std::fclose(f);
        }
    }
}

const char* MessageManager::historyText(int32_t i) const
{
    // An index out of range gives an empty text, not null. A stored text stays valid until release
    // or another init frees the array.
    return (texts && i >= 0 && i < count) ? texts[i] : "";
}

MessageKind MessageManager::historyKind(int32_t i) const
{
    return (kinds && i >= 0 && i < count) ? kinds[i] : Info;
}
