#pragma once
// The engine's registry of named settings: variables (integer, float, flag, text) whose storage
// belongs to whoever registered them, and commands, named triggers that anyone may issue and
// their owner carries out (and withdraws) in its next frame. Entries are set from lines of a
// name and a value, read from the configuration file and written back at engine release.

#include <cstdint>
#include <string_view>

#include "config/HashTable.h"

struct ConfigLineWords;

class MessageManager;
class MemoryManager;
class FileManager;

enum ConfigType : int32_t { IntVar = 0, FloatVar = 1, FlagVar = 2, TextVar = 3, Command = 4 };

// One registered entry.
struct ConfigCommand {
    char name[256];
    ConfigType type;
    uint8_t locked;      // not set from configuration lines, not reset by reset_config
    uint8_t saved;       // written to the configuration file
    void* storage;       // the owner's variable; none for a command
    char defaultText[256];
    uint8_t idle;        // commands: not issued; always false for variables
    int32_t textCapacity; // TextVar: bytes of storage, terminator included
    uint8_t bounded;      // FloatVar: a value outside low .. high keeps the default
    float low;
    float high;
};

// Storage of the engine's own variables; the managers read these fields directly every frame.
struct EngineVariables {
    uint8_t s_stop_engine;
    char v_resolutin[259];
    int32_t v_bpp;
    uint8_t v_fullscreen;
    int32_t v_frequency;
    float v_brightness;
    uint8_t v_vsync;
    int32_t v_max_fps; // frames a second at most; 0: the run mode's own default
    int32_t v_battery_fps; // the wallpaper's cap while the machine runs on battery; 0 pauses it
    uint8_t r_cast_shadows;
    uint8_t r_show_octree_nodes;
    uint8_t r_show_faces_edges;
    uint8_t r_show_faces_normals;
    float r_texture_anisotropy;
    float r_render_scale; // the scene drawn at this fraction of the window's width and height (0.25 to 1), then stretched
    uint8_t r_keep_background; // the first models that stand still are drawn once and copied into each frame
    uint8_t c_invert_mouse;
    uint8_t c_smooth_mouse;
    float c_mouse_sensitivity;
    int32_t sc_take_screenshot_format;
    float t_engine_speed;
};

class Config {
public:
    static constexpr int32_t maxEntries = 512;
    static constexpr int32_t hashSlots = 2048;
    // The most a configuration file may hold: every entry on a line of the longest kind, with
    // room to spare for comments and lines of other programs. A larger file is not read.
    static constexpr int32_t largestFile = 1048576;

    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Called by the engine (fifth member): names the file "folder\Name.ini" (or "Name.ini" in the
    // program folder), creates the tables and registers the engine's entries with their defaults.
    void init(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* configFolder,
              const char* applicationName);
    // Frees the entry table and the hash slots; safe before init and twice.
    void release();

    // Adds an entry and puts its default into storage at once. The 513th reports "Failed to
    // create config command" and registers nothing. For TextVar, textCapacity is the size of the
    // owner's buffer (terminator included): longer values are cut to fit it.
    void registerEntry(const char* name, ConfigType type, bool locked, bool saved, void* storage,
                       const char* defaultText, int32_t textCapacity = 256);
    // Called by an entry's owner after registering a FloatVar that has no range of its own
    // where it is used: a value read outside low .. high then keeps the default, with a warning.
    void setFloatBounds(const char* name, float low, float high);
    // Index of the first entry of that name (any case), or -1.
    int32_t find(const char* name);

    // Issues a command (true) or marks it carried out (false); unknown names and variables are ignored.
    void setCommandIssued(const char* name, bool issued);
    // True while the command is issued; false for unknown names and variables.
    bool isCommandIssued(const char* name);

    // Puts the entry's default back (a command is withdrawn); unknown names are ignored.
    void resetToDefault(const char* name);
    // resetToDefault for every entry that is not locked.
    void resetAll();

    // The variable's value as text ("%d", "%0.4f", flags 0/1, text as is), in a buffer valid
    // until the next call; empty for commands and unknown names.
    const char* valueText(const char* name);

    // Sets a variable or issues a command from one configuration line; malformed lines, unknown
    // names and locked variables are ignored without a message. A float that is no finite number
    // (nan, inf, beyond the float range) or lies outside the entry's bounds puts the default
    // back and logs a warning.
    void executeLine(const char* line);

    // resetAll, then every line of the configuration file; a missing file is silently ignored.
    // The engine's variables that only some values make sense for then hold the value the run
    // uses (see correctEngineValues).
    void load();
    // Called by the wallpaper's steering when the file was changed under a running engine: every
    // unlocked variable as load would set it now (the file's value, else the default), the
    // commands left alone (a command line of the file is not issued again). Calls changed with
    // the name of each variable whose value differs afterwards; returns how many did. A missing
    // file puts the defaults back, as load does.
    int32_t reloadVariables(void (*changed)(const char* name, void* context), void* context);
    // Writes "name value" for every saved, unlocked variable in registration order, the engine's
    // own as the run uses them; a file error is reported as an error.
    void save();
    // Carries out a pending reset_config.
    void frame();

    EngineVariables& values() { return variables; }
    const char* fileName() const { return configFile; }
    int32_t entryCount() const { return count; }
    const ConfigCommand* entry(int32_t index) const; // none outside 0 .. entryCount() - 1

private:
    // find for a word of a line; -1 for an empty one.
    int32_t findWord(std::string_view name);
    // Carries out a line whose name found entry.
    void executeWords(ConfigCommand& entry, const ConfigLineWords& words);
    void resetEntry(ConfigCommand& entry);
    void storeValue(ConfigCommand& entry, const char* text);
    bool usableFloat(const ConfigCommand& entry, const char* text);
    const char* formatValue(const ConfigCommand& entry);
    void registerEngineEntries();
    // The values of the engine's variables the run would use in place of the ones given: a
    // brightness within 0 .. 1 (no number: the default), a depth of 16 or 32 bits (else the
    // default), a frame cap of 0 or more (a negative one is no cap of its own).
    void correctEngineValues();

    MessageManager* messages;
    MemoryManager* memory;
    FileManager* files;
    char configFile[256];
    int32_t count;
    ConfigCommand* entries;
    HashTable names;
    EngineVariables variables;
    char valueBuffer[320];
    // While a file is read: how many more warnings about its values are said one by one (-1: no
    // limit), and how many were held back past that.
    int32_t warningsLeft;
    int32_t warningsHeld;
};
