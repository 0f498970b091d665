#pragma once
// The engine services a window or input test stands on: log, memory, files, timer and the
// configuration, in a private temporary folder so that tests can run in parallel.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "config/Config.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"

struct Services {
    std::string folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;

    Services()
    {
        char pattern[] = "/tmp/palomire-window-XXXXXX";
        folder = mkdtemp(pattern);
        messages.init(folder.c_str(), "Test");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
        timer.init();
        config.init(messages, memory, files, folder.c_str(), "Test");
    }
    ~Services()
    {
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(folder);
    }
    EngineVariables& v() { return config.values(); }

    // Lines of the log history, without their line break, as they were written.
    std::string line(int32_t i) const
    {
        std::string s = messages.historyText(i);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        while (!s.empty() && s.front() == '\n')
            s.erase(s.begin());
        return s;
    }
    int32_t count(const std::string& text) const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < messages.historyCount(); ++i)
            if (line(i) == text)
                ++n;
        return n;
    }
    int32_t countContaining(const std::string& text) const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < messages.historyCount(); ++i)
            if (line(i).find(text) != std::string::npos)
                ++n;
        return n;
    }
    int32_t indexOf(const std::string& text) const
    {
        for (int32_t i = 0; i < messages.historyCount(); ++i)
            if (line(i) == text)
                return i;
        return -1;
    }
};
