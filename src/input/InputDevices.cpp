#include "input/InputDevices.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "config/Config.h"
#include "base/log/MessageManager.h"
#include "base/time/Timer.h"

namespace {

// Each code is used as an index into keyStates, so it must stay below 264; MOUSE8 with 263 takes
// the last slot. The list fills the array exactly, so a new name needs keyNameCount raised with
// it.
const KeyName keyNameTable[InputDevices::keyNameCount] = {
    {"MOUSE1", 256}, {"MOUSE2", 257}, {"MOUSE3", 258}, {"MOUSE4", 259}, {"MOUSE5", 260}, {"MOUSE6", 261},
    {"MOUSE7", 262}, {"MOUSE8", 263}, {"CAPS_LOCK", 58}, {"NUM_LOCK", 69}, {"SCROLL_LOCK", 70},
    {"0", 11}, {"1", 2}, {"2", 3}, {"3", 4}, {"4", 5}, {"5", 6}, {"6", 7}, {"7", 8}, {"8", 9}, {"9", 10},
    {"A", 30}, {"B", 48}, {"C", 46}, {"D", 32}, {"E", 18}, {"F", 33}, {"G", 34}, {"H", 35}, {"I", 23},
    {"J", 36}, {"K", 37}, {"L", 38}, {"M", 50}, {"N", 49}, {"O", 24}, {"P", 25}, {"Q", 16}, {"R", 19},
    {"S", 31}, {"T", 20}, {"U", 22}, {"V", 47}, {"W", 17}, {"X", 45}, {"Y", 21}, {"Z", 44},
    {"BACKSPACE", 14}, {"TAB", 15}, {"SPACE", 57}, {"ENTER", 28}, {"ESCAPE", 1}, {"RSHIFT", 54},
    {"LSHIFT", 42}, {"RCTRL", 157}, {"LCTRL", 29}, {"RALT", 184}, {"LALT", 56}, {"PAGE_UP", 201},
    {"PAGE_DOWN", 209}, {"END", 207}, {"HOME", 199}, {"PRINTSCRN", 183}, {"INSERT", 210}, {"DELETE", 211},
    {"PAUSE", 197}, {"LEFTARROW", 203}, {"UPARROW", 200}, {"RIGHTARROW", 205}, {"DOWNARROW", 208},
    {"NUMPAD0", 82}, {"NUMPAD1", 79}, {"NUMPAD2", 80}, {"NUMPAD3", 81}, {"NUMPAD4", 75}, {"NUMPAD5", 76},
    {"NUMPAD6", 77}, {"NUMPAD7", 71}, {"NUMPAD8", 72}, {"NUMPAD9", 73}, {"NP_MULTIPLY", 55},
    {"NP_PLUS", 78}, {"NP_MINUS", 74}, {"NP_DELETE", 83}, {"NP_DIVIDE", 181}, {"F1", 59}, {"F2", 60},
    {"F3", 61}, {"F4", 62}, {"F5", 63}, {"F6", 64}, {"F7", 65}, {"F8", 66}, {"F9", 67}, {"F10", 68},
    {"F11", 87}, {"F12", 88}, {"~", 41}, {";", 39}, {"=", 13}, {",", 51}, {"-", 12}, {".", 52}, {"/", 53},
    {"[", 26}, {"\\", 43}, {"]", 27}, {"'", 40},
};

// Limits one axis of a frame's motion to -100..100 counts, so a jump of 350 enters the history as
// 100 and weighs less on the nine smoothed frames after it.
int32_t clampMotion(int32_t value)
{
    return value < -100 ? -100 : value > 100 ? 100 : value;
}

} // namespace

// The null pointers mark an object that is not initialised; frame and release test them before
// doing anything.
InputDevices::InputDevices()
    : messages(nullptr), timer(nullptr), config(nullptr), keyStates{}, mouseState{}, keyEvent{}, movement{},
      history{}, connection(false)
{
}

const KeyName* InputDevices::keyNames()
{
    return keyNameTable;
}

void InputDevices::init(MessageManager& messageManager, Timer& engineTimer, Config& configuration,
                        platform::WindowHandle /*engineWindow*/)
{
    messages = &messageManager;
    timer = &engineTimer;
    config = &configuration;
    keyEvent = KeyEvent{};
    movement = Vector2{};
    std::memset(history, 0, sizeof(history));
    std::memset(keyStates, 0, sizeof(keyStates));
    mouseState = platform::MouseCounts{};
    messages->info("Initialization of DirectInput devices...");
    // Without background input (Wayland) the keys and the pointer are those of the engine's own
    // windows, read through the window's connection: the steps that set up reading the whole
    // keyboard and every device are still said, and there is nothing to do for them.
    const bool background = platform::capabilities().backgroundInput;

    // Both devices read through one connection of their own, opened under the keyboard and
    // found open under the mouse.
    messages->info("...Keyboard:");
    messages->info("......Creating a DirectInput object...");
    if (!platform::openInputConnection())
        messages->fatal("Failed to create a DirectInput object");
    connection = true;
    messages->info("......Obtaining an interface to the system keyboard device...");
    if (background && !platform::openKeyboard())
        messages->fatal("Failed to obtain an interface to the system keyboard device");
    // The keyboard's map, read above, already gives the 256 states by scan code, and the
    // server's key map is the whole keyboard's whatever window has the focus: these two steps
    // need nothing more here.
    messages->info("......Setting the data format...");
    messages->info("......Setting the cooperativity level...");

    messages->info("...Mouse:");
    messages->info("......Creating a DirectInput object...");
    if (!platform::openInputConnection())
        messages->fatal("Failed to create a DirectInput object");
    messages->info("......Obtaining an interface to the system mouse device...");
    bool rawEvents = false;
    if (!platform::openMouse(rawEvents))
        messages->fatal("Failed to obtain an interface to the system mouse device");
    if (!rawEvents)
        messages->warning("XInput 2 is missing: mouse motion is taken from pointer positions, without the wheel");
    messages->info("......Setting the data format...");
    if (background && !platform::setMouseFormat())
        messages->fatal("Failed to set the data format");
    messages->info("......Setting the cooperativity level...");
    if (background && !platform::setMouseBackground())
        messages->fatal("Failed to set the cooperativity level");
    messages->info(" ");
}

void InputDevices::frame()
{
    if (!timer || !config)
        return;
    // A failed read leaves the cleared state for this frame; the next read tries again.
    std::memset(keyStates, 0, sizeof(keyStates));
    platform::readKeyboard(keyStates);
    mouseState = platform::MouseCounts{};
    platform::readMouse(mouseState);
    // The buttons go behind the 256 scan codes, which lets isKeyDown look up keys and buttons in
    // the same way. This must follow readMouse, or the buttons would be those of the cleared
    // state.
    std::memcpy(keyStates + 256, mouseState.buttons, 8);

    // An event is stamped with the time of the last timer update, so it lives exactly one frame.
    if (keyEvent.present && std::fabs(keyEvent.time - timer->time()) > 0.00001f)
        keyEvent.present = 0;

    const EngineVariables& v = config->values();
    if (v.c_smooth_mouse)
        smoothMovement();
    else
        movement.set(static_cast<float>(mouseState.x), static_cast<float>(mouseState.y));
    // x is negated in every case, y only without inversion. Unsmoothed counts of (10, 4) at
    // sensitivity 0.5 become (-5, -2), or (-5, 2) with c_invert_mouse set.
    movement.x = -movement.x;
    if (!v.c_invert_mouse)
        movement.y = -movement.y;
    movement.x *= v.c_mouse_sensitivity;
    movement.y *= v.c_mouse_sensitivity;
}

// Weights 0.6^0 ... 0.6^9 over the last ten clamped motions, scaled by one over their sum, so a
// steady motion passes unchanged; motions under 5 counts react at once, unsmoothed.
void InputDevices::smoothMovement()
{
    mouseState.x = clampMotion(mouseState.x);
    mouseState.y = clampMotion(mouseState.y);
    // Moves the nine newer entries down one place and drops the oldest, freeing slot 0. The ranges
    // overlap, so memcpy would not do here.
    std::memmove(history[1], history[0], sizeof(history[0]) * 9);
    history[0][0] = mouseState.x;
    history[0][1] = mouseState.y;
    static const float weights[10] = {1.0f,    0.6f,     0.36f,     0.216f,     0.1296f,
                                      0.07776f, 0.046656f, 0.0279936f, 0.01679616f, 0.010077696f};
    // Each axis is summed on its own. If 100 is followed by 10 after a long rest, the sum is 10 +
    // 0.6 * 100 = 70 and the movement about 28.2.
    float sum[2] = {0.0f, 0.0f};
    for (int i = 0; i < 10; ++i) {
        sum[0] += weights[i] * static_cast<float>(history[i][0]);
        sum[1] += weights[i] * static_cast<float>(history[i][1]);
    }
    movement.x = 0.40243334f * sum[0];
    movement.y = 0.40243334f * sum[1];
    // The test uses the newest motion alone, so when the mouse stops the movement is 0 at once
    // instead of fading out over ten frames. The history is kept, and the next larger motion is
    // still blended with it.
    if (std::abs(mouseState.x) < 5)
        movement.x = static_cast<float>(mouseState.x);
    if (std::abs(mouseState.y) < 5)
        movement.y = static_cast<float>(mouseState.y);
}

bool InputDevices::isKeyDown(const char* name) const
{
    if (!name)
        return false;
    // A linear search whose first match decides. The state comes from the last frame call, so
    // repeated questions within a frame get the same answer.
    for (const KeyName& key : keyNameTable)
        if (strcasecmp(key.name, name) == 0)
            return keyStates[key.code] != 0;
    return false;
}

// Only one message is held, so a second one before the next frame replaces the first. The time
// stamp is what frame later compares with the timer to decide when the message has expired;
// without a timer it is 0.
void InputDevices::recordKeyEvent(bool character, uint8_t code)
{
    keyEvent.present = 1;
    keyEvent.time = timer ? timer->time() : 0.0f;
    keyEvent.character = character ? 1 : 0;
    keyEvent.code = code;
}

void InputDevices::release()
{
    if (!messages)
        return;
    messages->info("\nDirectInput devices destroying:");
    messages->info("...Keyboard...");
    messages->info("...Mouse...");
    messages->info("...DirectInput object...");
    // One close is enough although init asks for the connection twice, because the mouse shares
    // the one opened for the keyboard.
    if (connection)
        platform::closeInputConnection();
    connection = false;
    // Clearing messages makes a second release return at once, and clearing timer and config makes
    // frame do the same.
    messages = nullptr;
    timer = nullptr;
    config = nullptr;
}
