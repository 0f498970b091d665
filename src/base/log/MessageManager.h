#pragma once
// The one channel for what the engine does and what went wrong: an HTML log in the program
// folder (opened, appended to and closed for every message), a history of the messages, and
// the fatal-error exception that unwinds to start-up.

#include <cstdint>
#include <cstdio>

#include "base/log/Color.h"

// Thrown by value by MessageManager::fatal; caught by start-up, which releases everything.
struct SFatalErrorExceptionStruct {
    char text[256]; // the formatted message, without the "Program Aborting" decoration
};

enum MessageKind : int32_t { Info = 0, Warning = 1, Error = 2 };

class MessageManager {
public:
    static constexpr int32_t historySize = 4096;
    static constexpr int32_t textSize = 256;

    MessageManager();
    ~MessageManager();

    // Called first by the engine: sets the log path, writes the log head (silently no log when
    // the file cannot be created), allocates the history (fatal when that fails). The log stays
    // open for appending until release; every message is flushed to it as it is written.
    void init(const char* logFolder, const char* applicationName, const char* fileName = nullptr);
    // Writes the end of the log and frees the history; safe before init and twice.
    void release();

    void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs "!!! Program Aborting: ... !!!" and throws SFatalErrorExceptionStruct.
    [[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void setAutoLineBreak(bool on) { autoLineBreak = on; }
    bool isAutoLineBreak() const { return autoLineBreak; }

    const char* logPath() const { return path; }        // engine form, backslashes
    int32_t historyCount() const { return count; }
    const char* historyText(int32_t i) const;           // for tests and tools; none outside
    MessageKind historyKind(int32_t i) const;

private:
    void decorated(MessageKind kind, int32_t color, const char* prefix, const char* message);
    void writePieces(const char* const* texts, const int32_t* colors, int n, bool fontForWhite);
    void store(MessageKind kind, const char* text);
    // The log's head is written through a file of its own, closed with the outcome checked; the
    // messages then go to the log kept open, each flushed and checked. A log whose text cannot be
    // written (a full disk, an I/O error) is said once on stderr; a log folder that cannot be made
    // is start-up's to say.
    std::FILE* openLogFile(const char* mode);
    void closeLogFile(std::FILE* file);
    void flushLog(std::FILE* file);
    void sayLogProblem(int error);

    // The log open for appending, or none when it could not be opened.
    std::FILE* logFile() const { return log; }

    bool autoLineBreak;
    bool logBegun; // init ran and release has not: the log's end is still to be written
    std::FILE* log;
    char path[textSize];
    int32_t count;
    char (*texts)[textSize];
    MessageKind* kinds;
    bool logProblemSaid;
};
