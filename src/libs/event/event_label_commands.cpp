// Label events: CreateButton, ModifyButton, RemoveButton, CreateKeyDown, ModifyKeyDown,
// RemoveKeyDown, EnableEvent, DisableEvent, ClearEvents, GetEventCode, WhileMouseOn and
// BreakWhileMouseOn.
#include <cstdlib>
#include <cstring>

#include "base/error_codes.h"
#include "events/event_dispatch.h"
#include "events/event_display.h"
#include "events/event_labels.h"
#include "events/event_pump.h"
#include "events/event_sources.h"
#include "libs/event/event_lib.h"
#include "platform/os_alloc.h"
#include "runtime/arg_check.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Each button id owns one record of each of these three kinds. CreateButton and RemoveButton walk
// this list so that the records appear and go together.
const int32_t kButtonKinds[] = {QZ_LABEL_BUTTONOVER, QZ_LABEL_BUTTONCLICK, QZ_LABEL_BUTTONRIGHTCLICK};

struct Rect {
    int32_t left, top, right, bottom;
};

// Arguments 2 to 5 are read as left, top, right and bottom; argument 1 is the id, which the
// callers read themselves.
Rect ReadRect(VmState* state) {
    return {VmCheckInteger(state, 2), VmCheckInteger(state, 3), VmCheckInteger(state, 4), VmCheckInteger(state, 5)};
}

// ALL mode: the record kind each of the codes 11 to 14 switches.
int32_t AllModeKind(int32_t code) {
    // The default of 0 tells SetEventActive that the code is not an ALL code, so no mode is
    // switched.
    switch (code) {
    case QZ_LABEL_CLICKALL: return QZ_LABEL_BUTTONCLICK;
    case QZ_LABEL_RIGHTCLICKALL: return QZ_LABEL_BUTTONRIGHTCLICK;
    case QZ_LABEL_OVERALL: return QZ_LABEL_BUTTONOVER;
    case QZ_LABEL_KEYDOWNALL: return QZ_LABEL_KEYDOWN;
    default: return 0;
    }
}

// An ALL code switches the mode of its kind and is then also matched against record kinds like any
// other code. For example, EnableEvent(11, id) sets the all mode of button clicks and activates
// any record of kind 11 with that id. Every matching record changes, including duplicates, and a
// change to close-window labels is reported to the display code.
int SetEventActive(VmState* state, int active) {
    VmCheckArgCount(state, 2, 2, 0, 0);
    const int32_t code = VmCheckInteger(state, 1);
    const int32_t id = VmCheckInteger(state, 2);
    if (int32_t kind = AllModeKind(code)) SetLabelAllMode(kind, active);
    for (qzKeyDown* r = FirstLabelRecord(); r; r = r->next)
        if (r->kind == code && r->id == id) r->active = active;
    if (code == QZ_LABEL_CLOSEWINDOW) EventCloseLabelChanged();
    return 0;
}

// The bounds are inclusive: for a rectangle with left 10 and right 20, x = 20 counts as inside.
// With no current display the mouse is never inside.
bool InsideOverRecord(qzKeyDown* record) {
    qzDisplay* display = EventCurrentDisplay();
    if (!display) return false;
    int32_t x = 0, y = 0;
    EventScaledMouse(display, &x, &y);
    return x >= record->left && x <= record->right && y >= record->top && y <= record->bottom;
}

}  // namespace

int EvCreateButton(VmState* state) {
    const int32_t id = VmCheckInteger(state, 1);
    const Rect r = ReadRect(state);
    // Old records of the id are removed first, so CreateButton replaces an existing button instead
    // of adding to it.
    for (int32_t kind : kButtonKinds) RemoveLabelRecords(kind, id);
    for (int32_t kind : kButtonKinds) {
        int error = AddLabelRecord(kind, id, r.left, r.top, r.right, r.bottom, nullptr);
        // If one kind fails, the kinds already added are removed as well, so no id is left with
        // only some of its three records.
        if (error) {
            for (int32_t k : kButtonKinds) RemoveLabelRecords(k, id);
            return error;
        }
    }
    return 0;
}

int EvModifyButton(VmState* state) {
    const int32_t id = VmCheckInteger(state, 1);
    const Rect r = ReadRect(state);
    // Only the three button kinds with a matching id change. An unknown id changes nothing and
    // still returns 0.
    for (qzKeyDown* record = FirstLabelRecord(); record; record = record->next) {
        if (record->id != id) continue;
        if (record->kind != QZ_LABEL_BUTTONOVER && record->kind != QZ_LABEL_BUTTONCLICK &&
            record->kind != QZ_LABEL_BUTTONRIGHTCLICK)
            continue;
        record->left = r.left;
        record->top = r.top;
        record->right = r.right;
        record->bottom = r.bottom;
    }
    return 0;
}

int EvRemoveButton(VmState* state) {
    const int32_t id = VmCheckInteger(state, 1);
    for (int32_t kind : kButtonKinds) RemoveLabelRecords(kind, id);
    return 0;
}

int EvCreateKeyDown(VmState* state) {
    const int32_t id = VmCheckInteger(state, 1);
    const char* key = VmCheckString(state, 2);
    // Removing before adding makes CreateKeyDown replace an existing key-down label of the id.
    RemoveLabelRecords(QZ_LABEL_KEYDOWN, id);
    return AddLabelRecord(QZ_LABEL_KEYDOWN, id, 0, 0, 0, 0, key);
}

int EvModifyKeyDown(VmState* state) {
    const int32_t id = VmCheckInteger(state, 1);
    size_t length = 0;
    const char* key = VmCheckString(state, 2, &length);
    // Each matching record gets its own copy; length + 1 bytes include the terminating zero. If an
    // allocation fails, ERR_MEM is returned and records already visited keep their new key.
    for (qzKeyDown* r = FirstLabelRecord(); r; r = r->next) {
        if (r->kind != QZ_LABEL_KEYDOWN || r->id != id) continue;
        char* copy = static_cast<char*>(OsAlloc(length + 1, 0));
        if (!copy) return ERR_MEM;
        std::memcpy(copy, key, length + 1);
        OsFree(r->key);
        r->key = copy;
    }
    return 0;
}

int EvRemoveKeyDown(VmState* state) {
    const int32_t id = VmCheckInteger(state, 1);
    RemoveLabelRecords(QZ_LABEL_KEYDOWN, id);
    return 0;
}

int EvEnableEvent(VmState* state) { return SetEventActive(state, 1); }
int EvDisableEvent(VmState* state) { return SetEventActive(state, 0); }

// The list is searched for a close-window label before FreeLabelRecords runs, because the records
// can no longer be inspected once they are freed.
int EvClearEvents(VmState* state) {
    bool closeLabel = false;
    for (qzKeyDown* r = FirstLabelRecord(); r; r = r->next)
        if (r->kind == QZ_LABEL_CLOSEWINDOW) closeLabel = true;
    FreeLabelRecords();
    if (closeLabel) EventCloseLabelChanged();
    return 0;
}

int EvGetEventCode(VmState* state) {
    VmPushNumber(state, LastEventCode());
    return 1;
}

// Clearing the record makes the loop in WhileMouseOn end at its next check.
int EvBreakWhileMouseOn(VmState* state) {
    SetLastOverRecord(nullptr);
    return 0;
}

// The loop runs while a last-over record exists and the scaled mouse stays inside it. Each round
// runs the event sources; a result of -1 becomes a label jump, and any other nonzero result is
// returned. The command blocks for new events only in rounds where nothing was dispatched.
int EvWhileMouseOn(VmState* state) {
    while (qzKeyDown* record = LastOverRecord()) {
        if (!InsideOverRecord(record)) break;
        qzDispatchRecord dispatch;
        int result = RunEventSources(state, 1, 1, &dispatch);
        if (result == -1) return VM_RESULT_LABEL_JUMP;
        if (result) return result;
        if (dispatch.kind == QZ_DISPATCH_NONE) {
            WaitForEvents(state, 1);
            int error = 0;
            if (PumpEvents(state, QZ_PUMP_WAIT, &error)) return error;
        }
    }
    return 0;
}
