// Polling and waiting on the current display's mouse and keys, and the joysticks: the Wait... and
// While... commands, IsKeyDown, IsLeftMouse and friends, MouseX, MouseY, ResetKeyStates, JoyDir,
// JoyFire and CountJoysticks. No script handler runs during these waits.
#include "base/error_codes.h"
#include "events/event_display.h"
#include "events/event_labels.h"
#include "events/event_pump.h"
#include "libs/event/event_lib.h"
#include "platform/host/joystick.h"
#include "runtime/arg_check.h"
#include "runtime/event_queue.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

struct ButtonWait {
    int button;  // 0 left, 1 right, 2 middle
    bool down;   // wait while the button is down (true) or up (false)
};

// Returns true while the button's state still matches `down`, which keeps WaitWhile looping. With
// no current display the button reads as up, so a wait while down ends at once and a wait while up
// keeps going.
bool ButtonCondition(void* data) {
    const auto* wait = static_cast<const ButtonWait*>(data);
    qzDisplay* display = EventCurrentDisplay();
    const bool down = display && EventMouseButtonDown(display, wait->button);
    return down == wait->down;
}

struct KeyWait {
    uint32_t code;
    bool down;
};

// Works like ButtonCondition for a key code: with no current display the key reads as up, so the
// result is true only when `down` is false.
bool KeyCondition(void* data) {
    const auto* wait = static_cast<const KeyWait*>(data);
    qzDisplay* display = EventCurrentDisplay();
    const bool down = display && EventKeyDown(display, wait->code);
    return down == wait->down;
}

// Waits until the button is pressed and released again, then empties the queue.
int WaitClick(VmState* state, int button) {
    VmCheckArgCount(state, 0, 0, 0, 0);
    // Waiting while the button is up ends when it is pressed; the second wait, while it is down,
    // ends when it is released.
    ButtonWait up{button, false};
    int error = WaitWhile(state, ButtonCondition, &up);
    if (error) return error;
    ButtonWait down{button, true};
    error = WaitWhile(state, ButtonCondition, &down);
    if (error) return error;
    // Reached only after both waits succeed; an error from either wait returns before any queued
    // events are dropped.
    DropQueuedEvents(state, -1, 1);
    return 0;
}

// If the button is already up, the condition is false on the first check and this returns 0
// without waiting.
int WhileDown(VmState* state, int button) {
    VmCheckArgCount(state, 0, 0, 0, 0);
    ButtonWait down{button, true};
    return WaitWhile(state, ButtonCondition, &down);
}

// Pushes 1 or 0 and returns 1, the number of values pushed. With no current display it pushes 0.
int IsButton(VmState* state, int button) {
    VmCheckArgCount(state, 0, 0, 0, 0);
    qzDisplay* display = EventCurrentDisplay();
    VmPushNumber(state, display && EventMouseButtonDown(display, button) ? 1 : 0);
    return 1;
}

// With no current display both coordinates stay 0; otherwise they come scaled from
// EventScaledMouse.
int MouseCoordinate(VmState* state, bool vertical) {
    VmCheckArgCount(state, 0, 0, 0, 0);
    int32_t x = 0, y = 0;
    if (qzDisplay* display = EventCurrentDisplay()) EventScaledMouse(display, &x, &y);
    VmPushNumber(state, vertical ? y : x);
    return 1;
}

}  // namespace

// The condition is tested before each wait, so a condition that is already false returns 0 without
// blocking. Each round blocks in WaitForEvents, then pumps in wait mode, and a nonzero return from
// PumpEvents ends the wait with the error the pump stored.
int WaitWhile(VmState* state, bool (*condition)(void* data), void* data) {
    while (condition(data)) {
        WaitForEvents(state, 1);
        int error = 0;
        if (PumpEvents(state, QZ_PUMP_WAIT, &error)) return error;
    }
    return 0;
}

int EvWaitLeftMouse(VmState* state) { return WaitClick(state, 0); }
int EvWaitRightMouse(VmState* state) { return WaitClick(state, 1); }
int EvWaitMidMouse(VmState* state) { return WaitClick(state, 2); }
int EvWhileMouseDown(VmState* state) { return WhileDown(state, 0); }
int EvWhileRightMouseDown(VmState* state) { return WhileDown(state, 1); }

// Three waits in order: while the key is held, so a key already down when the command starts must
// first be released; while it is up, until it is pressed; and while it is held again, until the
// release. An unknown key name returns ERR_WRONGUSAGE before any wait.
int EvWaitKeyDown(VmState* state) {
    const char* name = VmCheckString(state, 1);
    const uint32_t code = KeyCodeFromName(name);
    if (!code) return ERR_WRONGUSAGE;
    KeyWait held{code, true};
    int error = WaitWhile(state, KeyCondition, &held);
    if (error) return error;
    KeyWait up{code, false};
    error = WaitWhile(state, KeyCondition, &up);
    if (error) return error;
    error = WaitWhile(state, KeyCondition, &held);
    if (error) return error;
    DropQueuedEvents(state, -1, 1);
    return 0;
}

int EvWhileKeyDown(VmState* state) {
    // A last key code of 0 means no key to follow, so the command returns at once without waiting.
    KeyWait held{LastKeyCode(), true};
    if (!held.code) return 0;
    return WaitWhile(state, KeyCondition, &held);
}

int EvIsKeyDown(VmState* state) {
    const char* name = VmCheckString(state, 1);
    qzDisplay* display = EventCurrentDisplay();
    bool down = false;
    // Qualifier names are tried before key names, and every bit of the mask must be set: a mask of
    // two bits reads as down only when both qualifiers are held.
    if (const uint32_t mask = QualifierFromName(name)) {
        down = display && (EventQualifiers(display) & mask) == mask;
    } else {
        const uint32_t code = KeyCodeFromName(name);
        if (!code) return ERR_WRONGUSAGE;
        down = display && EventKeyDown(display, code);
    }
    VmPushNumber(state, down ? 1 : 0);
    return 1;
}

int EvIsLeftMouse(VmState* state) { return IsButton(state, 0); }
int EvIsRightMouse(VmState* state) { return IsButton(state, 1); }
int EvIsMidMouse(VmState* state) { return IsButton(state, 2); }
int EvMouseX(VmState* state) { return MouseCoordinate(state, false); }
int EvMouseY(VmState* state) { return MouseCoordinate(state, true); }

int EvResetKeyStates(VmState* state) {
    if (qzDisplay* display = EventCurrentDisplay()) EventResetInputState(display);
    return 0;
}

// The direction starts at QZ_JOY_CENTRE, so that value is pushed if MacReadJoystick succeeds
// without writing a direction.
int EvJoyDir(VmState* state) {
    const int32_t port = VmCheckInteger(state, 1);
    int direction = QZ_JOY_CENTRE;
    int error = MacReadJoystick(port, &direction, nullptr);
    if (error) return error;
    VmPushNumber(state, direction);
    return 1;
}

int EvJoyFire(VmState* state) {
    const int32_t port = VmCheckInteger(state, 1);
    const int32_t button = VmOptInteger(state, 2, 1);
    // Button 0 pushes the whole button mask; buttons 1 to 32 select bit button-1, which keeps the
    // shift between 0 and 31. For example, button 3 with buttons = 5 gives (5 >> 2) & 1 = 1.
    if (button < 0 || button > 32) return ERR_WRONGUSAGE;
    uint32_t buttons = 0;
    int error = MacReadJoystick(port, nullptr, &buttons);
    if (error) return error;
    VmPushNumber(state, button == 0 ? static_cast<double>(buttons) : ((buttons >> (button - 1)) & 1u));
    return 1;
}

int EvCountJoysticks(VmState* state) {
    int count = 0;
    int error = MacEnumerateJoysticks(&count);
    if (error) return error;
    VmPushNumber(state, count);
    return 1;
}
