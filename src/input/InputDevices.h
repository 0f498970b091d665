#pragma once
// Keyboard and mouse, read once a frame in the background (seen even when the engine window
// never has the focus): which named key or button is down, the mouse movement of the frame
// (smoothed, inverted and scaled as configured), and the last key message of the engine window.

#include <cstdint>

#include "math/Vector.h"
#include "platform/Platform.h"

class MessageManager;
class Timer;
class Config;

// The last key message of the engine window, as the window procedure recorded it.
struct KeyEvent {
    uint8_t present;
    float time;        // the timer's time when it arrived
    uint8_t character; // 1: a character message, 0: a key press
    uint8_t code;      // the character, or the virtual key code
};

// One entry of the key name table: a keyboard scan code, or 256 + n for mouse button n + 1.
struct KeyName {
    char name[256];
    int32_t code;
};

class InputDevices {
public:
    static constexpr int32_t keyNameCount = 108;
    static constexpr int32_t keyStateCount = 264; // 256 scan codes, then mouse buttons 1 to 8

    InputDevices();

    // Called by the engine after the window exists: opens keyboard and mouse. Fatal when a
    // device cannot be opened; a warning when the mouse falls back to pointer positions.
    void init(MessageManager& messages, Timer& timer, Config& config, platform::WindowHandle engineWindow);
    // Called each engine frame (not while stopped): reads both devices, computes the movement.
    // A device that cannot be read counts as all keys up and no motion for the frame.
    void frame();
    // The named key or button (case ignored) is down this frame; unknown names never are.
    bool isKeyDown(const char* name) const;
    // The processed movement of this frame.
    Vector2 mouseMovement() const { return movement; }
    // The key message of the last frame, if one arrived since the timer's last update.
    KeyEvent lastKeyEvent() const { return keyEvent; }
    // Called by the window procedure for a key press or a character.
    void recordKeyEvent(bool character, uint8_t code);
    // Closes both devices. Safe after a failed or missing init, and twice.
    void release();

    // The key name table, in its fixed order (the scene's any-key rule walks it).
    static const KeyName* keyNames();

private:
    void smoothMovement();

    MessageManager* messages;
    Timer* timer;
    Config* config;
    uint8_t keyStates[keyStateCount];
    platform::MouseCounts mouseState;
    KeyEvent keyEvent;
    Vector2 movement;
    int32_t history[10][2]; // clamped raw motions, newest first
    bool connection;
};
