// Registration and clean-up of the `event` command library.
#include "libs/event/event_lib.h"

#include "display/display.h"
#include "display/display_parts.h"
#include "events/event_buttons.h"
#include "events/event_dispatch.h"
#include "events/event_labels.h"
#include "events/event_pump.h"
#include "events/event_sources.h"
#include "events/event_timers.h"
#include "runtime/event_queue.h"
#include "runtime/object_registry.h"
#include "vm/vm_aux.h"

namespace {

// Rows without the two numbers leave them zero-initialised. Such commands check their own
// arguments, as SetTimer does with 3 to 4 and SetEventActive with 2 to 2. The null row ends the
// table.
const qzCommandRow kEventCommands[] = {
    {"CheckEvent", EvCheckEvent, 0, 0},
    {"WaitEvent", EvWaitEvent, 0, 0},
    {"InstallEventHandler", EvInstallEventHandler, 1, 2},
    {"MakeButton", EvMakeButton, 6, 8},
    {"DeleteButton", EvDeleteButton, 1, 1},
    {"EnableButton", EvEnableButton, 1, 1},
    {"DisableButton", EvDisableButton, 1, 1},
    {"DumpButtons", EvDumpButtons, 0, 0},
    {"SetInterval", EvSetInterval},
    {"SetTimeout", EvSetTimeout},
    {"ChangeInterval", EvChangeInterval, 2, 2},
    {"ClearInterval", EvClearInterval, 1, 1},
    {"ClearTimeout", EvClearTimeout, 1, 1},
    {"CreateButton", EvCreateButton, 5, 5},
    {"ModifyButton", EvModifyButton, 5, 5},
    {"RemoveButton", EvRemoveButton, 1, 1},
    {"CreateKeyDown", EvCreateKeyDown, 2, 2},
    {"ModifyKeyDown", EvModifyKeyDown, 2, 2},
    {"RemoveKeyDown", EvRemoveKeyDown, 1, 1},
    {"EnableEvent", EvEnableEvent},
    {"DisableEvent", EvDisableEvent},
    {"ClearEvents", EvClearEvents, 0, 0},
    {"GetEventCode", EvGetEventCode, 0, 0},
    {"BreakWhileMouseOn", EvBreakWhileMouseOn, 0, 0},
    {"WhileMouseOn", EvWhileMouseOn, 0, 0},
    {"WaitLeftMouse", EvWaitLeftMouse},
    {"WaitRightMouse", EvWaitRightMouse},
    {"WaitMidMouse", EvWaitMidMouse},
    {"WhileMouseDown", EvWhileMouseDown},
    {"WhileRightMouseDown", EvWhileRightMouseDown},
    {"WaitKeyDown", EvWaitKeyDown, 1, 1},
    {"WhileKeyDown", EvWhileKeyDown, 0, 0},
    {"IsKeyDown", EvIsKeyDown, 1, 1},
    {"IsLeftMouse", EvIsLeftMouse},
    {"IsRightMouse", EvIsRightMouse},
    {"IsMidMouse", EvIsMidMouse},
    {"MouseX", EvMouseX},
    {"MouseY", EvMouseY},
    {"ResetKeyStates", EvResetKeyStates, 0, 0},
    {"SetEventTimeout", EvSetEventTimeout, 1, 1},
    {"FreeEventCache", EvFreeEventCache, 0, 0},
    {"BreakEventHandler", EvBreakEventHandler, 0, 0},
    {"LeftMouseQuit", EvLeftMouseQuit},
    {"EscapeQuit", EvEscapeQuit},
    {"CtrlCQuit", EvCtrlCQuit},
    {"JoyDir", EvJoyDir, 1, 1},
    {"JoyFire", EvJoyFire, 1, 2},
    {"CountJoysticks", EvCountJoysticks, 0, 0},
    {"CreatePort", EvCreatePort, 1, 1},
    {"SendMessage", EvSendMessage, 2, 0},
    {nullptr, nullptr},
};

// The values 1, 2, 3, 5 and 11 to 14 are the label codes that SetEventActive and AllModeKind
// compare. The JOY and BUTTON groups reuse small values and are told apart only by name. The null
// row ends the table.
const qzConstantRow kEventConstants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"JOYUP", nullptr, 0},
    {"JOYUPRIGHT", nullptr, 1},
    {"JOYRIGHT", nullptr, 2},
    {"JOYDOWNRIGHT", nullptr, 3},
    {"JOYDOWN", nullptr, 4},
    {"JOYDOWNLEFT", nullptr, 5},
    {"JOYLEFT", nullptr, 6},
    {"JOYUPLEFT", nullptr, 7},
    {"JOYNODIR", nullptr, 8},
    {"SIMPLEBUTTON", nullptr, 0},
    {"LAYERBUTTON", nullptr, 1},
    {nullptr, nullptr, 0},
};

// Used as the display part's inputReset hook: resetting a display's input also resets the pressed
// states of its background picture's buttons.
void ResetDisplayButtons(qzDisplay* display) { ResetButtonStates(display->bgpic); }

// A close-window label that is active answers the close button of every display.
int CloseLabelActive(const qzDisplay*) { return CloseWindowLabelActive(); }

// What the display code tells the event code: a display goes, a picture's buttons go or lose
// their pressed states, a layer's button goes with it or moves to the layer that replaces it;
// and what it asks: whether a close-window label answers the window's close button. Before the
// sprites: a freed picture's buttons go first.
const qzDisplayPart kEventPart = {
    .name = "event sources and buttons",
    .order = 10,
    .handlesClose = CloseLabelActive,
    .forget = EventSourcesForgetDisplay,
    .inputReset = ResetDisplayButtons,
    .pictureFreed = FreePictureButtons,
    .layerRemoved = DeleteLayerButton,
    .layerReplaced = RebindLayerButtons,
};

// The display part is attached first so that display changes reach the event code. Then the global
// handlers are cleared, the event sources are reset and the expiry is stamped. The timeout list is
// registered only when registering the interval list succeeded, and the first error is returned.
int OpenEventLibrary(VmState* state) {
    AttachDisplayPart(&kEventPart);
    ClearGlobalHandlers(nullptr);
    ResetEventSources(state);
    StampEventExpiry();
    int error = RegisterObjectList(IntervalListHead());
    if (!error) error = RegisterObjectList(TimeoutListHead());
    return error;
}

// Detaches the display part, drops label events and handlers, and sets the event lifetime back to
// 60000. Unlike the exit cleanup, it leaves timers and plugin event types alone.
void ResetEventLibrary() {
    DetachDisplayPart(&kEventPart);
    ResetLabelEvents();
    ClearGlobalHandlers(nullptr);
    SetEventLifetime(60000);
}

}  // namespace

// Runs at the QZ_STAGE_EVENTS cleanup stage. It frees the interval timers and plugin event types
// as well as the labels, and it passes the VM state to ClearGlobalHandlers where the reset passes
// null.
void FreeAllEventsAtExit(VmState* state) {
    ResetLabelEvents();
    FreeAllIntervalTimers(state);
    FreePluginEventTypes(state);
    ClearGlobalHandlers(state);
    ResetEventSources(state);
}

// Ties the tables and hooks together: `open` runs OpenEventLibrary, the cleanup row frees
// everything at exit, and `reset` runs ResetEventLibrary.
const qzLibraryDescriptor qzEventLibrary = {
    .name = "event",
    .commands = kEventCommands,
    .constants = kEventConstants,
    .open = OpenEventLibrary,
    .cleanups = {{QZ_STAGE_EVENTS, FreeAllEventsAtExit}},
    .reset = ResetEventLibrary,
};
