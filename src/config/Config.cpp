#include "config/Config.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "config/ConfigLine.h"
#include "config/SettingNames.h"
#include "files/File.h"
#include "files/FileManager.h"

namespace {

// The standard decimal conversion (leading digits, 0 when none), kept within 32 bits.
int32_t textToInt(const char* text)
{
    // Out-of-range text saturates in strtoll itself, so the two checks below still hold:
    // "3000000000" gives 2147483647, and "12abc" gives 12.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

} // namespace

Config::Config()
    : messages(nullptr), memory(nullptr), files(nullptr), configFile{}, count(0), entries(nullptr), variables{},
      valueBuffer{}, warningsLeft(-1), warningsHeld(0)
{
}

Config::~Config()
{
    // Entry table and hash slots belong to the MemoryManager, which frees them at its release.
}

void Config::init(MessageManager& messageManager, MemoryManager& memoryManager, FileManager& fileManager,
                  const char* configFolder, const char* applicationName)
{
    // Must come before the pointers are replaced, so that tables from an earlier init go back to
    // the manager they came from.
    release();
    messages = &messageManager;
    memory = &memoryManager;
    files = &fileManager;
    const char* name = applicationName ? applicationName : "";
    int n = configFolder ? std::snprintf(configFile, sizeof(configFile), "%s\\%s.ini", configFolder, name)
                         : std::snprintf(configFile, sizeof(configFile), "%s.ini", name);
    // A cut name would read and overwrite some other file: without a name, load and save fail.
    if (n < 0 || n >= int(sizeof(configFile)))
        configFile[0] = '\0';

    // The name table has to be ready before the first registerEntry. With 2048 slots for at most
    // 512 entries it stays no more than a quarter full, which keeps probes short.
    names.init(messageManager, memoryManager, hashSlots);
    // The block is not filled here; only elements below count hold valid entries.
    entries = static_cast<ConfigCommand*>(memory->allocate(int32_t(sizeof(ConfigCommand)) * maxEntries, false));
    count = 0;
    registerEngineEntries();
}

void Config::registerEngineEntries()
{
    EngineVariables& v = variables;
    registerEntry(setting::reset_config, Command, false, false, nullptr, "");
    registerEntry(setting::s_stop_engine, FlagVar, true, false, &v.s_stop_engine, "0");
    registerEntry(setting::v_resolutin, TextVar, false, true, v.v_resolutin, "800x600", int32_t(sizeof(v.v_resolutin)));
    registerEntry(setting::v_bpp, IntVar, false, true, &v.v_bpp, "32");
    registerEntry(setting::v_fullscreen, FlagVar, false, true, &v.v_fullscreen, "1");
    registerEntry(setting::v_frequency, IntVar, false, true, &v.v_frequency, "85");
    registerEntry(setting::v_brightness, FloatVar, false, true, &v.v_brightness, "0.1");
    registerEntry(setting::v_vsync, FlagVar, false, true, &v.v_vsync, "1");
    registerEntry(setting::v_max_fps, IntVar, false, true, &v.v_max_fps, "0");
    registerEntry(setting::v_battery_fps, IntVar, false, true, &v.v_battery_fps, "10");
    registerEntry(setting::change_video_mode, Command, false, false, nullptr, "");
    registerEntry(setting::r_cast_shadows, FlagVar, false, true, &v.r_cast_shadows, "1");
    registerEntry(setting::r_show_octree_nodes, FlagVar, false, true, &v.r_show_octree_nodes, "0");
    registerEntry(setting::r_show_faces_edges, FlagVar, false, true, &v.r_show_faces_edges, "0");
    registerEntry(setting::r_show_faces_normals, FlagVar, false, true, &v.r_show_faces_normals, "0");
    registerEntry(setting::r_texture_anisotropy, FloatVar, false, true, &v.r_texture_anisotropy, "1.0");
    registerEntry(setting::r_render_scale, FloatVar, false, true, &v.r_render_scale, "1.0");
    registerEntry(setting::r_keep_background, FlagVar, false, true, &v.r_keep_background, "1");
    registerEntry(setting::c_invert_mouse, FlagVar, false, true, &v.c_invert_mouse, "0");
    registerEntry(setting::c_smooth_mouse, FlagVar, false, true, &v.c_smooth_mouse, "1");
    registerEntry(setting::c_mouse_sensitivity, FloatVar, false, true, &v.c_mouse_sensitivity, "0.01");
    registerEntry(setting::sc_take_screenshot, Command, false, false, nullptr, "");
    registerEntry(setting::sc_take_screenshot_igf, Command, false, false, nullptr, "");
    registerEntry(setting::sc_take_screenshot_tga, Command, false, false, nullptr, "");
    registerEntry(setting::sc_take_screenshot_jpg, Command, false, false, nullptr, "");
    registerEntry(setting::sc_take_screenshot_format, IntVar, false, true, &v.sc_take_screenshot_format, "1");
    registerEntry(setting::sc_start_movie_record, Command, false, false, nullptr, "");
    registerEntry(setting::sc_stop_movie_record, Command, false, false, nullptr, "");
    registerEntry(setting::t_engine_speed, FloatVar, false, false, &v.t_engine_speed, "1.0");
    registerEntry(setting::exit, Command, false, false, nullptr, "");
    // Only what keeps the products finite: a frame's step (at most 0.1 s times the speed) stays
    // far below the 1e30 s the model manager takes as the end of usable animation time, and a
    // frame's mouse counts (up to 2^31) times the sensitivity stay a float. A negative speed is
    // refused too: a butterfly's turn back into its box, counted down by the step, would grow.
    setFloatBounds(setting::t_engine_speed, 0.0f, 1e30f);
    setFloatBounds(setting::c_mouse_sensitivity, -1e29f, 1e29f);
}

void Config::correctEngineValues()
{
    EngineVariables& v = variables;
    if (std::isnan(v.v_brightness))
        resetToDefault(setting::v_brightness);
    v.v_brightness = std::min(1.0f, std::max(0.0f, v.v_brightness));
    if (v.v_bpp != 16 && v.v_bpp != 32)
        resetToDefault(setting::v_bpp);
    if (v.v_max_fps < 0)
        v.v_max_fps = 0;
}

void Config::setFloatBounds(const char* name, float low, float high)
{
    int32_t i = find(name);
    if (i < 0 || entries[i].type != FloatVar)
        return;
    entries[i].bounded = 1;
    entries[i].low = low;
    entries[i].high = high;
}

bool Config::usableFloat(const ConfigCommand& e, const char* text)
{
    const double value = std::strtod(text, nullptr);
    const bool finite = std::isfinite(value) && std::fabs(value) <= double(FLT_MAX);
    if (finite && (!e.bounded || (value >= double(e.low) && value <= double(e.high))))
        return true;
    if (messages && warningsLeft == 0) {
        ++warningsHeld;
    } else if (messages) {
        if (warningsLeft > 0)
            --warningsLeft;
        if (!finite)
            messages->warning("%s %.40s is no usable number: the default %s is kept", e.name, text, e.defaultText);
        else
            messages->warning("%s %.40s lies outside %g to %g: the default %s is kept", e.name, text, double(e.low),
                              double(e.high), e.defaultText);
    }
    return false;
}

void Config::release()
{
    names.release();
    if (entries && memory)
        memory->free(entries);
    // The null pointer makes later calls return early and a second release harmless. The variables
    // themselves keep their last values.
    entries = nullptr;
    count = 0;
}

void Config::registerEntry(const char* name, ConfigType type, bool locked, bool saved, void* storage,
                           const char* defaultText, int32_t textCapacity)
{
    if (!entries)
        return;
    if (count >= maxEntries) {
        messages->error("Failed to create config command");
        return;
    }
    ConfigCommand& e = entries[count];
    std::snprintf(e.name, sizeof(e.name), "%s", name ? name : "");
    std::snprintf(e.defaultText, sizeof(e.defaultText), "%s", defaultText ? defaultText : "");
    e.type = type;
    e.locked = locked ? 1 : 0;
    e.saved = saved ? 1 : 0;
    e.storage = storage;
    e.idle = type == Command ? 1 : 0;
    e.textCapacity = textCapacity;
    e.bounded = 0;
    e.low = 0.0f;
    e.high = 0.0f;
    names.insert(e.name, count);
    ++count;
    // By the entry itself rather than by name: a name registered twice still gets its default
    // into the second owner's storage.
    resetEntry(e);
}

int32_t Config::find(const char* name)
{
    int32_t index;
    if (!entries || !name || !names.lookup(name, index))
        return -1;
    return index;
}

const ConfigCommand* Config::entry(int32_t index) const
{
    return (entries && index >= 0 && index < count) ? &entries[index] : nullptr;
}

void Config::setCommandIssued(const char* name, bool issued)
{
    int32_t i = find(name);
    // One flag holds the request, so a command issued twice before its owner looks is carried out
    // once.
    if (i >= 0 && entries[i].type == Command)
        entries[i].idle = issued ? 0 : 1;
}

bool Config::isCommandIssued(const char* name)
{
    int32_t i = find(name);
    // The type check is needed because variables have idle at 0 and would otherwise all look
    // issued.
    return i >= 0 && entries[i].type == Command && !entries[i].idle;
}

void Config::resetToDefault(const char* name)
{
    int32_t i = find(name);
    if (i >= 0)
        resetEntry(entries[i]);
}

void Config::resetAll()
{
    // Unlocked commands are included, so requests still waiting for their owners are withdrawn
    // too.
    for (int32_t i = 0; i < count; ++i)
        if (!entries[i].locked)
            resetEntry(entries[i]);
}

void Config::resetEntry(ConfigCommand& e)
{
    storeValue(e, e.defaultText);
    e.idle = e.type == Command ? 1 : 0;
}

void Config::storeValue(ConfigCommand& e, const char* text)
{
    if (!e.storage)
        return;
    switch (e.type) {
    case IntVar:
        *static_cast<int32_t*>(e.storage) = textToInt(text);
        break;
    case FloatVar:
        *static_cast<float*>(e.storage) = float(std::strtod(text, nullptr));
        break;
    // Anything above zero counts as set: "2" stores 1, while "-1" and "true" store 0.
    case FlagVar:
        *static_cast<uint8_t*>(e.storage) = textToInt(text) > 0 ? 1 : 0;
        break;
    case TextVar:
        if (e.textCapacity > 0)
            std::snprintf(static_cast<char*>(e.storage), size_t(e.textCapacity), "%s", text);
        break;
    case Command:
        break;
    }
}

const char* Config::formatValue(const ConfigCommand& e)
{
    valueBuffer[0] = '\0';
    if (!e.storage)
        return valueBuffer;
    switch (e.type) {
    case IntVar:
        std::snprintf(valueBuffer, sizeof(valueBuffer), "%d", *static_cast<const int32_t*>(e.storage));
        break;
    case FloatVar:
        // Four decimals limit what survives a save and load: 0.01 is written as 0.0100, and
        // 0.12346 as 0.1235.
        std::snprintf(valueBuffer, sizeof(valueBuffer), "%0.4f", double(*static_cast<const float*>(e.storage)));
        break;
    case FlagVar:
        std::snprintf(valueBuffer, sizeof(valueBuffer), "%d", int(*static_cast<const uint8_t*>(e.storage)));
        break;
    case TextVar:
        // The precision bounds the read to textCapacity - 1 bytes, even if the owner's text lacks
        // a terminator.
        std::snprintf(valueBuffer, sizeof(valueBuffer), "%.*s", e.textCapacity > 0 ? e.textCapacity - 1 : 0,
                      static_cast<const char*>(e.storage));
        break;
    case Command:
        break;
    }
    return valueBuffer;
}

const char* Config::valueText(const char* name)
{
    int32_t i = find(name);
    if (i < 0) {
        valueBuffer[0] = '\0';
        return valueBuffer;
    }
    return formatValue(entries[i]);
}

void Config::executeLine(const char* line)
{
    if (!entries || !line)
        return;
    const ConfigLineWords words = splitConfigLine(line);
    const int32_t i = findWord(words.name);
    if (i >= 0)
        executeWords(entries[i], words);
}

int32_t Config::findWord(std::string_view name)
{
    // A line of white space and backslashes alone names nothing.
    return name.empty() ? -1 : find(std::string(name).c_str());
}

void Config::executeWords(ConfigCommand& e, const ConfigLineWords& words)
{
    if (e.type == Command) {
        e.idle = 0; // anything after a command's name is ignored
        return;
    }
    if (words.value.empty() || e.locked)
        return;
    const std::string value(words.value);
    if (e.type == FloatVar && !usableFloat(e, value.c_str())) {
        storeValue(e, e.defaultText);
        return;
    }
    storeValue(e, value.c_str());
}

void Config::load()
{
    if (!entries)
        return;
    resetAll();
    File file;
    try {
        files->openFile(file, configFile, ReadText, true);
        if (file.size() > largestFile) {
            messages->warning("\"%s\" is larger than a configuration can be (%d bytes, at most %d): not read",
                              configFile, file.size(), largestFile);
            file.close();
            return;
        }
        // A file of bad lines must not make a log larger than itself: the lines dropped are said
        // once, with how many, and values that cannot be used one by one only up to a few.
        int32_t number = 0, dropped = 0, firstDropped = 0;
        warningsLeft = 10;
        warningsHeld = 0;
        while (!file.eof()) {
            const char* line = file.readLine();
            ++number;
            if (file.lastLineTooLong()) {
                // Half a line could be a setting or a command nobody wrote (a comment's tail).
                if (dropped++ == 0)
                    firstDropped = number;
                continue;
            }
            executeLine(line);
        }
        warningsLeft = -1;
        if (dropped == 1)
            messages->warning("Line %d of \"%s\" is longer than 255 characters: ignored", firstDropped, configFile);
        else if (dropped > 1)
            messages->warning("%d lines of \"%s\" are longer than 255 characters: ignored (the first is line %d)",
                              dropped, configFile, firstDropped);
        if (warningsHeld > 0)
            messages->warning("%d more values of \"%s\" that cannot be used keep their defaults", warningsHeld,
                              configFile);
        correctEngineValues();
    } catch (const SFileErrorExceptionStruct&) {
        // No configuration file (or a broken one): what was read so far stays, defaults elsewhere.
        // Something else under its name (a FIFO, a device) is said: it is not what the user meant.
        if (file.refusedAsNotRegular())
            messages->warning("\"%s\" is not a regular file: the configuration is not read", configFile);
    }
    file.close();
}

int32_t Config::reloadVariables(void (*changed)(const char* name, void* context), void* context)
{
    if (!entries)
        return 0;
    std::vector<std::string> before(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ConfigCommand& e = entries[i];
        if (e.type == Command || e.locked)
            continue;
        before[size_t(i)] = formatValue(e);
        resetEntry(e);
    }
    File file;
    try {
        files->openFile(file, configFile, ReadText, true);
        while (file.size() <= largestFile && !file.eof()) {
            const char* line = file.readLine();
            if (file.lastLineTooLong())
                continue; // dropped, as load drops it (and said so then)
            // Only variables are set again.
            const ConfigLineWords words = splitConfigLine(line);
            const int32_t i = findWord(words.name);
            if (i >= 0 && entries[i].type != Command)
                executeWords(entries[i], words);
        }
    } catch (const SFileErrorExceptionStruct&) {
        // No file (or a broken one): what was read so far stays, defaults elsewhere.
    }
    file.close();
    correctEngineValues();
    int32_t differing = 0;
    for (int32_t i = 0; i < count; ++i) {
        ConfigCommand& e = entries[i];
        if (e.type == Command || e.locked || before[size_t(i)] == formatValue(e))
            continue;
        ++differing;
        if (changed)
            changed(e.name, context);
    }
    return differing;
}

void Config::save()
{
    if (!entries)
        return;
    correctEngineValues();
    File file;
    try {
        files->openFile(file, configFile, WriteText, true);
        for (int32_t i = 0; i < count; ++i) {
            const ConfigCommand& e = entries[i];
            if (!e.saved || e.locked || e.type == Command)
                continue;
            file.printf("%s %s\n", e.name, formatValue(e));
        }
        file.close(); // the new file takes the old one's place only now
    } catch (const SFileErrorExceptionStruct& failure) {
        messages->error("%s", failure.text);
    }
    file.close();
}

void Config::frame()
{
    if (isCommandIssued(setting::reset_config)) {
        setCommandIssued(setting::reset_config, false);
        resetAll();
    }
}
