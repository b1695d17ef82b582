/*
 * Keeps script intervals and timeouts as two singly linked lists of records, each holding registry
 * references to a function and user data, plus either a platform timer keyed by the record's id or
 * a handle from a timer-adapter plugin. CreateTimer takes the references, allocates, appends and
 * then starts the timer, undoing all of it on failure; DestroyTimer reverses those steps. An
 * interval stays in its list after firing, while a timeout is unlinked and freed before its
 * function runs. While gAdapter is set, creating, re-periodding and clearing go through the
 * adapter's callbacks instead of OsTimerOp, and FireTimerById maps an adapter handle back to its
 * record.
 */
#include "events/event_timers.h"

#include <cstring>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "events/event_dispatch.h"
#include "events/event_pump.h"
#include "events/event_sources.h"
#include "platform/os_alloc.h"
#include "platform/os_timer.h"
#include "platform/plugin_api.h"
#include "runtime/applet_version.h"
#include "runtime/object_data.h"
#include "runtime/plugin_manager.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

qzObjectHeader* gIntervals = nullptr;
qzObjectHeader* gTimeouts = nullptr;
// Null means the platform timer service runs the timers; set only by SetTimerAdapter and cleared
// by FreeAllIntervalTimers.
const qzPluginInfo* gAdapter = nullptr;
// Bit 0 forbids replacing the present adapter.
uint32_t gAdapterFlags = 0;

// Valid because header is the first member of qzIntervalTimer.
qzIntervalTimer* AsTimer(qzObjectHeader* header) { return reinterpret_cast<qzIntervalTimer*>(header); }

// Linear scan by id; *previous gets null when the match is the head and is left untouched when
// nothing matches.
qzIntervalTimer* FindIn(qzObjectHeader* list, const qzObjectId& id, qzObjectHeader** previous) {
    qzObjectHeader* before = nullptr;
    for (qzObjectHeader* h = list; h; before = h, h = h->next) {
        if (SameObjectId(h->id, id)) {
            if (previous) *previous = before;
            return AsTimer(h);
        }
    }
    return nullptr;
}

// An automatic id (pointer set) has no number to report, so it gets ERR_FINDARRAY without an error
// argument.
int NotFound(const qzObjectId& id, int numericError) {
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return numericError;
}

// Walking the link slots lets the head be removed without a special case; a record not in the list
// leaves it unchanged.
void Unlink(qzObjectHeader** list, qzIntervalTimer* record) {
    for (qzObjectHeader** link = list; *link; link = &(*link)->next) {
        if (*link == &record->header) {
            *link = record->header.next;
            return;
        }
    }
}

// Both fields become -1 afterwards, which FireMatchingTimer reads as an interval with no function.
void ReleaseRefs(VmState* state, qzIntervalTimer* record) {
    VmUnref(state, VM_REGISTRYINDEX, record->function);
    VmUnref(state, VM_REGISTRYINDEX, record->userData);
    record->function = -1;
    record->userData = -1;
}

// Steps 6 and 7 of SetInterval / SetTimeout.
int CreateTimer(VmState* state, qzObjectHeader** list, int32_t type, const qzObjectId& id, int32_t ms, int noRefs,
                int function, int userData, qzIntervalTimer** out) {
    // The references are taken first: they belong to the VM's registry, so memory running out
    // while they are made (an error raised through this frame) leaves no record behind.
    int functionRef = -1, userDataRef = -1;
    // With noRefs neither reference is made and both stay -1.
    if (!noRefs) {
        VmPushValue(state, function);
        functionRef = VmRef(state, VM_REGISTRYINDEX);
        // A userData index of 0 means no user data.
        if (userData) {
            VmPushValue(state, userData);
            userDataRef = VmRef(state, VM_REGISTRYINDEX);
        }
    }
    auto* record = static_cast<qzIntervalTimer*>(OsAlloc(sizeof(qzIntervalTimer), 1));
    if (!record) {
        if (functionRef != -1) VmUnref(state, VM_REGISTRYINDEX, functionRef);
        if (userDataRef != -1) VmUnref(state, VM_REGISTRYINDEX, userDataRef);
        return ERR_MEM;
    }
    record->function = functionRef;
    record->userData = userDataRef;
    record->milliseconds = ms;
    // Linking comes before the timer starts, so the id handed to OsTimerOp is the one the list
    // holds.
    AddObjectToList(list, &record->header, type, id);

    // 0 for an interval and 1 for a timeout, the kind RegisterTimer is given.
    const int kind = type == QZ_TYPE_INTERVAL ? 0 : 1;
    int error = 0;
    if (gAdapter) {
        // An adapter without RegisterTimer fails the same way as a null handle: ERR_TIMER.
        record->adapterTimer = gAdapter->RegisterTimer ? gAdapter->RegisterTimer(state, ms, kind) : nullptr;
        if (!record->adapterTimer) error = ERR_TIMER;
    } else {
        error = OsTimerOp(kind == 0 ? QZ_TIMEROP_CREATE_INTERVAL : QZ_TIMEROP_CREATE_TIMEOUT, &record->header.id, ms);
    }
    if (error) {
        ReleaseRefs(state, record);
        Unlink(list, record);
        OsFree(record);
        return error;
    }
    if (out) *out = record;
    return 0;
}

// Stops the record's timer, unlinks and frees it with its references and object data.
void DestroyTimer(VmState* state, qzObjectHeader** list, qzIntervalTimer* record) {
    Unlink(list, record);
    ReleaseRefs(state, record);
    FreeObjectDataList(state, record->header.data);
    record->header.data = nullptr;
    if (gAdapter) {
        StopAdapterTimer(record->adapterTimer);
    } else {
        const int kind = record->header.type == QZ_TYPE_INTERVAL ? QZ_TIMER_INTERVAL : QZ_TIMER_TIMEOUT;
        qzOsTimer* next = nullptr;
        // The event-source machine may be resting on this platform timer; it is handed the
        // successor so its timer cursor can move on before the timer is deleted.
        if (const qzOsTimer* timer = OsFindTimer(kind, &record->header.id, &next)) EventSourcesForgetTimer(timer, next);
        OsTimerOp(kind == QZ_TIMER_INTERVAL ? QZ_TIMEROP_DELETE_INTERVAL : QZ_TIMEROP_DELETE_TIMEOUT,
                  &record->header.id, 0);
    }
    OsFree(record);
}

}  // namespace

// The registry walks these lists through the returned slots.
qzObjectHeader** IntervalListHead() { return &gIntervals; }
qzObjectHeader** TimeoutListHead() { return &gTimeouts; }

int CreateIntervalTimer(VmState* state, const qzObjectId& id, int32_t ms, int noRefs, int function, int userData,
                        qzIntervalTimer** out) {
    return CreateTimer(state, &gIntervals, QZ_TYPE_INTERVAL, id, ms, noRefs, function, userData, out);
}

int CreateTimeoutTimer(VmState* state, const qzObjectId& id, int32_t ms, int function, int userData,
                       qzIntervalTimer** out) {
    // Timeouts always take their references.
    return CreateTimer(state, &gTimeouts, QZ_TYPE_TIMEOUT, id, ms, 0, function, userData, out);
}

int FindIntervalById(const qzObjectId& id, qzIntervalTimer** out) {
    *out = FindIn(gIntervals, id, nullptr);
    return *out ? 0 : NotFound(id, ERR_FINDINTERVAL);
}

int FindTimeoutById(const qzObjectId& id, qzIntervalTimer** out) {
    *out = FindIn(gTimeouts, id, nullptr);
    return *out ? 0 : NotFound(id, ERR_FINDTIMEOUT);
}

int ClearIntervalById(VmState* state, const qzObjectId& id) {
    qzIntervalTimer* record;
    int error = FindIntervalById(id, &record);
    if (error) return error;
    DestroyTimer(state, &gIntervals, record);
    return 0;
}

int ClearTimeoutById(VmState* state, const qzObjectId& id) {
    qzIntervalTimer* record;
    int error = FindTimeoutById(id, &record);
    if (error) return error;
    DestroyTimer(state, &gTimeouts, record);
    return 0;
}

int ChangeIntervalPeriod(VmState* state, const qzObjectId& id, int32_t ms) {
    qzIntervalTimer* record;
    int error = FindIntervalById(id, &record);
    if (error) return error;
    if (gAdapter) {
        // The new timer is registered before the old one stops, so a failed registration leaves
        // the interval running at its old period.
        void* handle = gAdapter->RegisterTimer ? gAdapter->RegisterTimer(state, ms, 0) : nullptr;
        if (!handle) return ERR_TIMER;
        StopAdapterTimer(record->adapterTimer);
        record->adapterTimer = handle;
        return 0;
    }
    return OsTimerOp(QZ_TIMEROP_CHANGE_PERIOD, &record->header.id, ms);
}

int FireInterval(VmState* state, qzIntervalTimer* record, int discard, qzDispatchRecord* dispatch) {
    *dispatch = qzDispatchRecord{};
    dispatch->kind = QZ_DISPATCH_INTERVAL;
    std::strcpy(dispatch->action, "Interval");
    dispatch->id = record->header.id;
    dispatch->function = record->function;
    dispatch->userData = record->userData;
    return DispatchEvent(state, dispatch, discard);
}

int FireTimeout(VmState* state, qzIntervalTimer* record, int discard, qzDispatchRecord* dispatch) {
    *dispatch = qzDispatchRecord{};
    dispatch->kind = QZ_DISPATCH_TIMEOUT;
    std::strcpy(dispatch->action, "Timeout");
    // Everything the dispatch needs is copied before the record goes, the id included.
    dispatch->id = record->header.id;
    dispatch->function = record->function;
    dispatch->userData = record->userData;

    // The record is gone before the function runs, so the function can create a new timeout with
    // the same id; the references it copied are released only after dispatch.
    Unlink(&gTimeouts, record);
    FreeObjectDataList(state, record->header.data);
    if (gAdapter) StopAdapterTimer(record->adapterTimer);
    OsFree(record);

    int result = DispatchEvent(state, dispatch, discard);
    VmUnref(state, VM_REGISTRYINDEX, dispatch->function);
    VmUnref(state, VM_REGISTRYINDEX, dispatch->userData);
    return result;
}

namespace {

// Intervals are searched before timeouts, and both fire with discard 1. An interval whose function
// is -1 matches but dispatches nothing and returns 0.
int FireMatchingTimer(VmState* state, void* handle) {
    qzDispatchRecord dispatch;
    for (qzObjectHeader* h = gIntervals; h; h = h->next) {
        qzIntervalTimer* record = AsTimer(h);
        if (record->adapterTimer == handle)
            return record->function == -1 ? 0 : FireInterval(state, record, 1, &dispatch);
    }
    for (qzObjectHeader* h = gTimeouts; h; h = h->next) {
        qzIntervalTimer* record = AsTimer(h);
        if (record->adapterTimer == handle) return FireTimeout(state, record, 1, &dispatch);
    }
    return 0;
}

}  // namespace

int FireTimerById(VmState* state, void* handle) {
    // A null handle never enters the protected frame.
    if (!handle) return 0;
    // The adapter calls from its own frames: nothing the timer raises may unwind through them.
    int result = 0;
    const int status = VmCallInFrameProtected(state, FireMatchingTimer, handle, &result);
    // An error raised in the frame takes precedence over the dispatcher's result.
    const int error = status ? status : result;
    NotePumpedScriptError(error);
    return error;
}

int SetTimerAdapter(qzPluginInfo* plugin, uint32_t flags) {
    // The checks run in this order, so an old applet reports ERR_OLDAPPLET even when the plugin is
    // also unsuitable.
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & QZ_PLUGINCAPS_TIMERADAPTER)) return ERR_WRONGUSAGE;
    // An adapter is accepted only during plugin startup, and a present one is replaced only when
    // its flags lack bit 0.
    if (!IsPluginStartupPhase() || (gAdapter && (gAdapterFlags & 1))) return ERR_SETADAPTER;
    gAdapter = plugin;
    gAdapterFlags = flags;
    return 0;
}

const qzPluginInfo* GetTimerAdapter() { return gAdapter; }

void StopAdapterTimer(void* handle) {
    // Ignores a null handle, and does nothing when no adapter is set or it has no FreeTimer.
    if (gAdapter && handle && gAdapter->FreeTimer) gAdapter->FreeTimer(handle);
}

void FreeAllIntervalTimers(VmState* state) {
    while (gIntervals) DestroyTimer(state, &gIntervals, AsTimer(gIntervals));
    while (gTimeouts) DestroyTimer(state, &gTimeouts, AsTimer(gTimeouts));
    // The adapter is forgotten only after the loops above, so DestroyTimer still stops each
    // adapter timer through it.
    gAdapter = nullptr;
    gAdapterFlags = 0;
}
