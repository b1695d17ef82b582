// The C interface: the stack of values that command handlers see, calls, tables and metatables.
#include <climits>
#include <cstdio>
#include <string>

#include "vm/vm.h"
#include "vm/vm_debug.h"
#include "vm/vm_do.h"
#include "vm/vm_gc.h"
#include "vm/vm_meta.h"
#include "vm/vm_object.h"
#include "vm/vm_state.h"
#include "vm/vm_table.h"
#include "vm/vm_value.h"

// ---------------------------------------------------------------------------------------------
// Index resolution

static VmValue* UpvalueAddress(VmState* state, int n) {
    // Only a frame above the base call info has a running closure. At the base level, with no
    // function running, every upvalue pseudo-index resolves to nothing.
    VmClosure* cl = state->ci > state->baseCi ? VmFrameClosure(state->ci) : nullptr;
    // Upvalue pseudo-indices address only C closures. A script closure, or an n outside
    // 1..nupvalues, yields null. Example: VmUpvalueIndex(2) is -10003, which arrives here as n = 2
    // and reads upvalue slot [1].
    if (!cl || !cl->isC || n < 1 || n > cl->nupvalues) return nullptr;
    return &VmCClosureUpvalues(static_cast<VmCClosure*>(cl))[n - 1];
}

// Maps an API index to a value slot, or to null when it names nothing. Positive indices count up
// from the frame base, so 1 is the first value. Negative indices above VM_REGISTRYINDEX count down
// from the top, so -1 is the top value. After those come the registry, the globals and the running
// C closure's upvalues.
VmValue* VmIndexToAddress(VmState* state, int index) {
    if (index > 0) {
        // Index 1 is base[0]. A slot at or above top is unused, so it names no value even though
        // the frame may have room there.
        VmValue* o = state->base + (index - 1);
        return o < state->top ? o : nullptr;
    }
    if (index > VM_REGISTRYINDEX) {
        // Index 0 is rejected, and so is any negative index that would reach below the base. With
        // 3 values, -3 gives top-3, which is base[0], while -4 is rejected.
        if (index == 0 || -(ptrdiff_t)index > state->top - state->base) return nullptr;
        return state->top + index;
    }
    // The registry lives in the shared global state. The globals table is a field of this thread.
    if (index == VM_REGISTRYINDEX) return &state->g->registry;
    if (index == VM_GLOBALSINDEX) return &state->globals;
    // Everything below VM_GLOBALSINDEX is an upvalue pseudo-index, and VmUpvalueIndex(i) is
    // inverted back to i here.
    return UpvalueAddress(state, VM_GLOBALSINDEX - index);
}

// A stack slot of the frame (not a pseudo-index); raises ERR_STACK otherwise.
static VmValue* StackSlot(VmState* state, int index) {
    // Pseudo-indices are excluded before resolution, so a non-null result is a real stack slot
    // that VmRemove and VmInsert can shift.
    VmValue* o = nullptr;
    if (index > 0 || (index < 0 && index > VM_REGISTRYINDEX)) o = VmIndexToAddress(state, index);
    if (!o) VmRaiseError(state, ERR_STACK);
    return o;
}

// An existing value at any index; raises ERR_STACK when the index names none.
static VmValue* ValueAt(VmState* state, int index) {
    // The reading functions treat an index that names nothing as nil or none. Writers and raw
    // table access need an existing slot, so they raise instead.
    VmValue* o = VmIndexToAddress(state, index);
    if (!o) VmRaiseError(state, ERR_STACK);
    return o;
}

static VmTable* TableAt(VmState* state, int index) {
    VmValue* o = ValueAt(state, index);
    // A raw access on a non-table is reported with the same ERR_STACK code as a bad index.
    if (o->tt != VM_TTABLE) VmRaiseError(state, ERR_STACK);
    return VmTableValue(o);
}

// Requires n values in the frame.
static void NeedValues(VmState* state, int n) {
    // Only values above this frame's base are counted, so a caller can never consume values that
    // belong to outer frames.
    if (state->top - state->base < n) VmRaiseError(state, ERR_STACK);
}

// Pushes one value, bounded by the frame's limit ci->top rather than by the physical end of the
// stack. Callers that need more room call VmCheckStack first, which raises ci->top.
void VmPushRaw(VmState* state, const VmValue* v) {
    if (state->top >= state->ci->top) VmRaiseError(state, ERR_STACK);
    *state->top++ = *v;
}

// ---------------------------------------------------------------------------------------------
// Stack manipulation

int VmGetTop(VmState* state) { return (int)(state->top - state->base); }

// A non-negative index sets the absolute number of values, and growing fills the new slots with
// nil so that no stale values become visible. A negative index is relative to the top: -1 changes
// nothing and -3 drops two values. VmPop(n) passes -n-1.
void VmSetTop(VmState* state, int index) {
    if (index >= 0) {
        // The new size may reach the frame limit ci->top but not go past it.
        if (index > state->ci->top - state->base) VmRaiseError(state, ERR_STACK);
        VmValue* newTop = state->base + index;
        while (state->top < newTop) VmSetValueNil(state->top++);
        state->top = newTop;
    } else {
        // Example: with 2 values, index -3 drops both, since it needs 2 ≤ 2. Index -4 would need 3
        // values and raises ERR_STACK.
        if (-(ptrdiff_t)(index + 1) > state->top - state->base) VmRaiseError(state, ERR_STACK);
        state->top += index + 1;
    }
}

// An index that names nothing pushes nil instead of raising, so optional arguments and absent
// upvalues can be copied without a check.
void VmPushValue(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    VmPushRaw(state, o ? o : &vmNilObject);
}

// Shifts every value above the slot down by one, then drops the top. The removed value is lost.
void VmRemove(VmState* state, int index) {
    VmValue* p = StackSlot(state, index);
    while (++p < state->top) p[-1] = p[0];
    state->top--;
}

// Moves the top value down into the slot and shifts the values from that slot upward by one, so
// the count is unchanged. With a, b, c on the stack, VmInsert(-2) gives a, c, b. Inserting at -1
// changes nothing.
void VmInsert(VmState* state, int index) {
    VmValue* p = StackSlot(state, index);
    VmValue v = state->top[-1];
    for (VmValue* q = state->top - 1; q > p; q--) q[0] = q[-1];
    *p = v;
}

// Pops the top value into the slot named by index. That slot may be a pseudo-index: the registry,
// the globals or an upvalue.
void VmReplace(VmState* state, int index) {
    NeedValues(state, 1);
    VmValue* o = ValueAt(state, index);
    VmValue v = state->top[-1];
    // The globals slot must stay a table, so any other value is refused before the stack changes.
    if (index == VM_GLOBALSINDEX && v.tt != VM_TTABLE) VmRaiseError(state, ERR_STACK);
    *o = v;
    state->top--;
}

// Reserves n more free slots above the current top. It returns 0 when the frame would then hold
// more than VM_MAXCSTACK values. Otherwise it grows the stack and raises the frame limit ci->top,
// so that VmPushRaw accepts the pushes. The limit is raised here but never lowered.
int VmCheckStack(VmState* state, int n) {
    if ((state->top - state->base) + n > VM_MAXCSTACK) return 0;
    // A zero or negative request passes once the size cap is met, with nothing reserved.
    if (n <= 0) return 1;
    VmCheckStackRoom(state, n);
    if (state->ci->top < state->top + n) state->ci->top = state->top + n;
    return 1;
}

// Transfers the top n values of from onto the top of to, keeping their order, and removes them
// from from. Both checks run before either stack changes, so a failure leaves both stacks intact.
void VmMoveValues(VmState* from, VmState* to, int n) {
    if (n <= 0) return;
    NeedValues(from, n);
    if (to->ci->top - to->top < n) VmRaiseError(to, ERR_STACK);
    from->top -= n;
    for (int i = 0; i < n; i++) *to->top++ = from->top[i];
}

// ---------------------------------------------------------------------------------------------
// Reading values

int VmType(VmState* state, int index) {
    // An index that names nothing reports VM_TNONE (-1), which is distinct from a stored nil
    // (VM_TNIL).
    const VmValue* o = VmIndexToAddress(state, index);
    return o ? o->tt : VM_TNONE;
}

int VmTypeNumberOrPointer(VmState* state, int index, double* n, void** p) {
    const VmValue* o = VmIndexToAddress(state, index);
    if (!o) return VM_TNONE;
    // The out-parameters are written only for the matching type. For any other type, *n and *p
    // keep whatever the caller stored there.
    if (o->tt == VM_TNUMBER) *n = o->value.n;
    if (o->tt == VM_TLIGHTUSERDATA) *p = o->value.p;
    return o->tt;
}

const char* VmTypeName(VmState* state, int tag) {
    // The table is indexed by tag, so its order must follow the VM_T* enum. Light userdata and
    // full userdata share the name "userdata".
    static const char* const names[] = {"nil",   "boolean",  "userdata", "number", "string",
                                        "table", "function", "userdata", "thread"};
    // No value (VM_TNONE) has its own name, and other out-of-range tags read as "?".
    if (tag == VM_TNONE) return "no value";
    if (tag < 0 || tag > VM_TTHREAD) return "?";
    return names[tag];
}

// True for a number and for anything else VmToNumberValue accepts. VmType, by contrast, reports
// only the stored tag.
int VmIsNumber(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    double n;
    return o && VmToNumberValue(o, &n);
}

int VmIsString(VmState* state, int index) {
    // Numbers count as strings because VmToString converts them in their slot.
    int t = VmType(state, index);
    return t == VM_TSTRING || t == VM_TNUMBER;
}

int VmIsCFunction(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    return o && o->tt == VM_TFUNCTION && VmClosureValue(o)->isC;
}

int VmIsUserdata(VmState* state, int index) {
    int t = VmType(state, index);
    return t == VM_TUSERDATA || t == VM_TLIGHTUSERDATA;
}

double VmToNumber(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    double n;
    // A missing or non-convertible value reads as 0. Callers that must tell a real 0 apart from
    // these use VmIsNumber first.
    return (o && VmToNumberValue(o, &n)) ? n : 0;
}

int VmToBoolean(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    // Only nil, false and a missing index read as false; 0 and every other value read as true.
    if (!o || o->tt == VM_TNIL) return 0;
    if (o->tt == VM_TBOOLEAN) return o->value.b != 0;
    return 1;
}

// The string at index, converting a number in place; null for other types.
static VmString* StringAt(VmState* state, int index) {
    VmValue* o = VmIndexToAddress(state, index);
    if (!o) return nullptr;
    // A number is replaced in its own slot by its string form, so the value at that index stays a
    // string afterwards.
    if (o->tt == VM_TNUMBER) {
        VmGcCheck(state);
        o = VmIndexToAddress(state, index);
        VmNumberToString(state, o);
    }
    return o->tt == VM_TSTRING ? VmStringValue(o) : nullptr;
}

// Gives the string's bytes, converting a number in place first. Any other type gives null.
const char* VmToString(VmState* state, int index) {
    VmString* s = StringAt(state, index);
    return s ? VmStringData(s) : nullptr;
}

// Gives the stored length, not a strlen, so bytes after an embedded zero are counted. Non-strings
// give 0.
size_t VmStrLen(VmState* state, int index) {
    VmString* s = StringAt(state, index);
    return s ? s->len : 0;
}

VmCFunction VmToCFunction(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    // Script closures, non-functions and missing indices all give null.
    if (!o || o->tt != VM_TFUNCTION || !VmClosureValue(o)->isC) return nullptr;
    return static_cast<VmCClosure*>(VmClosureValue(o))->f;
}

void* VmToUserdata(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    if (!o) return nullptr;
    // A full userdata yields its data block and a light userdata yields its stored address. This
    // is why VmCheckUserdata accepts either kind.
    if (o->tt == VM_TUSERDATA) return VmUserdataData(VmUserdataValue(o));
    if (o->tt == VM_TLIGHTUSERDATA) return o->value.p;
    return nullptr;
}

VmState* VmToThread(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    return (o && o->tt == VM_TTHREAD) ? VmThreadValue(o) : nullptr;
}

// Gives an identity address for reference values: the collected object for tables, functions and
// threads, and the data address for userdata. Numbers, strings, booleans and nil give null.
const void* VmToPointer(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    if (!o) return nullptr;
    switch (o->tt) {
    case VM_TTABLE:
    case VM_TFUNCTION:
    case VM_TTHREAD: return o->value.gc;
    case VM_TUSERDATA:
    // Userdata goes through VmToUserdata, so a full userdata reports the same address that
    // VmNewUserdata returned for it.
    case VM_TLIGHTUSERDATA: return VmToUserdata(state, index);
    default: return nullptr;
    }
}

int VmRawEqual(VmState* state, int index1, int index2) {
    const VmValue* a = VmIndexToAddress(state, index1);
    const VmValue* b = VmIndexToAddress(state, index2);
    // Missing indices compare unequal, even when both are missing.
    return a && b && VmRawEqualValues(a, b);
}

int VmEqual(VmState* state, int index1, int index2) {
    const VmValue* a = VmIndexToAddress(state, index1);
    const VmValue* b = VmIndexToAddress(state, index2);
    // Values of different types are never equal here, so VmEqualValues is asked only about pairs
    // of the same type.
    if (!a || !b || a->tt != b->tt) return 0;
    return VmEqualValues(state, a, b);
}

int VmLessThan(VmState* state, int index1, int index2, int caseSensitive) {
    const VmValue* a = VmIndexToAddress(state, index1);
    const VmValue* b = VmIndexToAddress(state, index2);
    // A missing value is never less than anything. caseSensitive is reduced to a bool before the
    // comparison.
    if (!a || !b) return 0;
    return VmLessThanValues(state, a, b, caseSensitive != 0);
}

// ---------------------------------------------------------------------------------------------
// Pushing values

void VmPushNil(VmState* state) { VmPushRaw(state, &vmNilObject); }

// Scalars are built in a local VmValue and copied by VmPushRaw, which does the frame-limit check.
void VmPushNumber(VmState* state, double n) {
    VmValue v;
    VmSetValueNumber(&v, n);
    VmPushRaw(state, &v);
}

void VmPushBoolean(VmState* state, int b) {
    VmValue v;
    VmSetValueBoolean(&v, b);
    VmPushRaw(state, &v);
}

void VmPushLightUserdata(VmState* state, void* p) {
    VmValue v;
    VmSetValueLight(&v, p);
    VmPushRaw(state, &v);
}

static void PushString(VmState* state, VmString* s) {
    VmValue v;
    VmSetValueString(&v, s);
    VmPushRaw(state, &v);
}

void VmPushLString(VmState* state, const char* s, size_t len) {
    // VmGcCheck and VmPushRaw without the calls: commands push a string for most lines they read.
    if (state->g->nblocks >= state->g->gcThreshold) VmCollectGarbage(state);
    VmString* text = VmInternString(state, s, len);
    // This is the same frame-limit check VmPushRaw makes, written inline.
    if (state->top >= state->ci->top) VmRaiseError(state, ERR_STACK);
    VmSetValueString(state->top, text);
    state->top++;
}

void VmPushString(VmState* state, const char* s) {
    // A null pointer pushes nil instead of a string.
    if (!s)
        VmPushNil(state);
    else
        VmPushLString(state, s, strlen(s));
}

// Same as VmPushString, except that no collection step runs before the string is made.
void VmPushStringNoGc(VmState* state, const char* s) {
    if (!s)
        VmPushNil(state);
    else
        PushString(state, VmInternString(state, s, strlen(s)));
}

// A small formatter. %s writes "(null)" for a null pointer, and %d and %f are written by
// VmFormatNumber. %c writes a character and %% a percent sign. Any other directive reads no
// argument and writes nothing. The text is built in a std::string, pushed as one VM string, and
// the returned pointer is that string's data.
const char* VmPushVFString(VmState* state, const char* format, va_list args) {
    std::string text;
    char buf[64];
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        p++;
        switch (*p) {
        case 's': {
            const char* s = va_arg(args, const char*);
            text += s ? s : "(null)";
            break;
        }
        case 'd':
            VmFormatNumber((double)va_arg(args, int), buf);
            text += buf;
            break;
        case 'f':
            VmFormatNumber(va_arg(args, double), buf);
            text += buf;
            break;
        case 'c': text += (char)va_arg(args, int); break;
        case '%': text += '%'; break;
        // A lone '%' at the end steps back, so the loop's increment lands on the terminator and
        // ends the loop instead of reading past it.
        case '\0': p--; break;
        default:
            // Other directives produce nothing.
            break;
        }
    }
    VmPushLString(state, text.data(), text.size());
    // The pointer refers to the string that was just pushed and is now on the top.
    return VmStringData(VmStringValue(state->top - 1));
}

const char* VmPushFString(VmState* state, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* s = VmPushVFString(state, format, args);
    va_end(args);
    return s;
}

// Pops n values into a new C closure's upvalues and pushes the closure. The deepest value becomes
// upvalue 1. n must be between 0 and 255, and no larger than the number of values in the frame.
void VmPushCClosure(VmState* state, VmCFunction fn, int n) {
    if (n < 0 || n > 255) VmRaiseError(state, ERR_STACK);
    NeedValues(state, n);
    // The collection step runs while the upvalues are still on the stack, before they are copied
    // into the closure.
    VmGcCheck(state);
    VmCClosure* cl = VmNewCClosure(state, fn, n);
    // After the copy, the popped slots are reused: with n ≥ 1, the closure lands where the first
    // upvalue was.
    state->top -= n;
    VmValue* up = VmCClosureUpvalues(cl);
    for (int i = 0; i < n; i++) up[i] = state->top[i];
    VmValue v;
    VmSetValueClosure(&v, cl);
    VmPushRaw(state, &v);
}

// Pushes a C closure as VmPushCClosure does, then stores the argument bounds in it for the
// dispatcher. Every negative minArgs is stored as -1, while maxArgs is narrowed to int16_t as
// given.
void VmPushCommandClosure(VmState* state, VmCFunction fn, int n, int minArgs, int maxArgs) {
    VmPushCClosure(state, fn, n);
    VmCClosure* cl = static_cast<VmCClosure*>(VmClosureValue(state->top - 1));
    cl->minArgs = static_cast<int16_t>(minArgs < 0 ? -1 : minArgs);
    cl->maxArgs = static_cast<int16_t>(maxArgs);
}

static void PushTable(VmState* state, VmTable* t) {
    VmValue v;
    VmSetValueTable(&v, t);
    VmPushRaw(state, &v);
}

// New tables get zero sizes for both parts. VmCreateTable passes the caller's sizes instead.
void VmNewTable(VmState* state) {
    VmGcCheck(state);
    PushTable(state, VmNewTableObject(state, 0, 0));
}

// Same as VmNewTable, but without a collection step.
void VmNewTableNoGc(VmState* state) { PushTable(state, VmNewTableObject(state, 0, 0)); }

void VmCreateTable(VmState* state, int narray, int log2Nodes) {
    VmGcCheck(state);
    PushTable(state, VmNewTableObject(state, narray, log2Nodes));
}

// Returns the userdata's data block, while the userdata itself is left on the stack top.
void* VmNewUserdata(VmState* state, size_t size) {
    VmGcCheck(state);
    VmUserdata* u = VmNewUserdataObject(state, size);
    VmValue v;
    VmSetValueUserdata(&v, u);
    VmPushRaw(state, &v);
    return VmUserdataData(u);
}

// The new thread is returned and is also pushed on the creating thread's stack.
VmState* VmNewThread(VmState* state) {
    VmGcCheck(state);
    VmState* thread = VmNewThreadState(state);
    VmValue v;
    VmSetValueThread(&v, thread);
    VmPushRaw(state, &v);
    return thread;
}

// The panic function is held in the global state shared by all threads, and the previous one is
// returned.
VmPanicFunction VmAtPanic(VmState* state, VmPanicFunction panic) {
    VmPanicFunction old = state->g->panic;
    state->g->panic = panic;
    return old;
}

// ---------------------------------------------------------------------------------------------
// Tables and metatables

void VmGetTable(VmState* state, int index) {
    // The key on the top is replaced by the result, so the stack size is unchanged. An index that
    // names nothing is passed on as nil.
    NeedValues(state, 1);
    const VmValue* t = VmIndexToAddress(state, index);
    VmValue res;
    // The result goes through a local, so the key slot is overwritten only after the lookup has
    // finished reading it.
    VmGetTableValue(state, t ? t : &vmNilObject, state->top - 1, &res, VM_GET_PLAIN);
    state->top[-1] = res;
}

// A raw lookup with no metatable step. The index must name a table, or ERR_STACK is raised. The
// key on the top is replaced by the value.
void VmRawGet(VmState* state, int index) {
    NeedValues(state, 1);
    VmTable* t = TableAt(state, index);
    state->top[-1] = *VmTableGet(t, state->top - 1);
}

// Pushes t[n]. The key comes from the argument rather than the stack, so the stack grows by one.
void VmRawGetI(VmState* state, int index, int n) {
    VmTable* t = TableAt(state, index);
    VmPushRaw(state, VmTableGetInt(t, n));
}

// Pops the key and the value (the key is below the value) after VmSetTableValue stores t[key] =
// value. An index that names nothing is passed on as nil.
void VmSetTable(VmState* state, int index) {
    NeedValues(state, 2);
    const VmValue* t = VmIndexToAddress(state, index);
    VmSetTableValue(state, t ? t : &vmNilObject, state->top - 2, state->top - 1);
    state->top -= 2;
}

// VmTableSet yields the slot for the key, and the value is copied into it. Only then are both
// entries popped.
void VmRawSet(VmState* state, int index) {
    NeedValues(state, 2);
    VmTable* t = TableAt(state, index);
    VmCopyValue(VmTableSet(state, t, state->top - 2), &state->top[-1]);
    state->top -= 2;
}

void VmRawSetI(VmState* state, int index, int n) {
    NeedValues(state, 1);
    VmTable* t = TableAt(state, index);
    VmCopyValue(VmTableSetInt(state, t, n), &state->top[-1]);
    state->top--;
}

// Iteration step. VmTableNext gets the previous key at the top and the free slot above it. When
// there is a next entry, the stack grows by one and 1 is returned. At the end, the key is popped
// and 0 is returned.
int VmNext(VmState* state, int index) {
    NeedValues(state, 1);
    VmTable* t = TableAt(state, index);
    // The value lands in the slot above the top, so one free slot must exist before the call.
    if (state->top >= state->ci->top) VmRaiseError(state, ERR_STACK);
    if (VmTableNext(state, t, state->top - 1, state->top)) {
        state->top++;
        return 1;
    }
    state->top--;
    return 0;
}

// Only tables and full userdata carry a metatable. Other types give null, so getting or setting a
// metatable on them reports 0.
static VmTable** MetatableSlot(VmValue* o) {
    if (o->tt == VM_TTABLE) return &VmTableValue(o)->metatable;
    if (o->tt == VM_TUSERDATA) return &VmUserdataValue(o)->metatable;
    return nullptr;
}

int VmGetMetatable(VmState* state, int index) {
    VmValue* o = VmIndexToAddress(state, index);
    VmTable** slot = o ? MetatableSlot(o) : nullptr;
    // The state's default metatable counts as no metatable: nothing is pushed and 0 is returned.
    // This matches VmSetMetatable, which installs the default table for nil.
    if (!slot || !*slot || *slot == state->g->defaultMeta) return 0;
    PushTable(state, *slot);
    return 1;
}

int VmSetMetatable(VmState* state, int index) {
    NeedValues(state, 1);
    VmValue* o = VmIndexToAddress(state, index);
    VmValue mt = state->top[-1];
    // The value is popped in every case, including the returns of 0.
    state->top--;
    VmTable** slot = o ? MetatableSlot(o) : nullptr;
    if (!slot) return 0;
    // Setting nil installs the default metatable rather than a null pointer. Any value other than
    // a table or nil is refused.
    if (mt.tt == VM_TNIL)
        *slot = state->g->defaultMeta;
    else if (mt.tt == VM_TTABLE)
        *slot = VmTableValue(&mt);
    else
        return 0;
    return 1;
}

// C functions share the thread's globals, so that table is pushed for them. A script closure
// pushes its own globals. A non-function pushes nil.
void VmGetFunctionGlobals(VmState* state, int index) {
    const VmValue* o = VmIndexToAddress(state, index);
    if (o && o->tt == VM_TFUNCTION) {
        VmClosure* cl = VmClosureValue(o);
        VmPushRaw(state, cl->isC ? &state->globals : &static_cast<VmScriptClosure*>(cl)->globals);
    } else {
        VmPushNil(state);
    }
}

int VmSetFunctionGlobals(VmState* state, int index) {
    NeedValues(state, 1);
    VmValue* o = VmIndexToAddress(state, index);
    VmValue g = state->top[-1];
    // The table is popped in every case. Only a script closure accepts a new globals table; C
    // functions and non-table values give 0.
    state->top--;
    if (!o || o->tt != VM_TFUNCTION || g.tt != VM_TTABLE) return 0;
    VmClosure* cl = VmClosureValue(o);
    if (cl->isC) return 0;
    static_cast<VmScriptClosure*>(cl)->globals = g;
    return 1;
}

// Joins the top n values into one, left where the first operand was. n = 1 leaves the value as it
// is, and n = 0 pushes the empty string.
void VmConcat(VmState* state, int n) {
    if (n < 0) VmRaiseError(state, ERR_STACK);
    NeedValues(state, n);
    if (n >= 2) {
        VmGcCheck(state);
        VmConcatValues(state, n, VmSaveStack(state, state->top - 1));
        state->top -= n - 1;
    } else if (n == 0) {
        VmPushLString(state, "", 0);
    }
}

int VmJoinItems(VmState* state, int index, int32_t start, int32_t end, const char* sep, size_t sepLength,
                int32_t* badKey) {
    VmTable* t = TableAt(state, index);
    // The collection step runs before VmJoinTableItems builds the joined string.
    VmGcCheck(state);
    VmString* s = VmJoinTableItems(state, t, start, end, sep, sepLength, badKey);
    // On a bad item nothing is pushed, and *badKey, set by VmJoinTableItems, tells the caller
    // which key it was.
    if (!s) return 0;
    PushString(state, s);
    return 1;
}

// Pushes every upvalue of the running C closure in order and returns their count. Outside a C
// closure it raises ERR_STACK.
int VmPushUpvalues(VmState* state) {
    VmClosure* cl = state->ci > state->baseCi ? VmFrameClosure(state->ci) : nullptr;
    if (!cl || !cl->isC) VmRaiseError(state, ERR_STACK);
    int n = cl->nupvalues;
    // VmCheckStack also raises the frame limit, so the direct stores below stay within ci->top.
    if (!VmCheckStack(state, n)) VmRaiseError(state, ERR_STACK);
    cl = VmFrameClosure(state->ci);
    VmValue* up = VmCClosureUpvalues(static_cast<VmCClosure*>(cl));
    // The stores write through top directly, because the room was reserved above.
    for (int i = 0; i < n; i++) *state->top++ = up[i];
    return n;
}

// Address and name of upvalue n of the function at funcIndex; null when out of range.
static VmValue* UpvalueOf(VmState* state, int funcIndex, int n, const char** name) {
    const VmValue* f = VmIndexToAddress(state, funcIndex);
    if (!f || f->tt != VM_TFUNCTION) return nullptr;
    VmClosure* cl = VmClosureValue(f);
    if (n < 1 || n > cl->nupvalues) return nullptr;
    if (cl->isC) {
        *name = "";
        return &VmCClosureUpvalues(static_cast<VmCClosure*>(cl))[n - 1];
    }
    VmScriptClosure* sc = static_cast<VmScriptClosure*>(cl);
    VmProto* p = sc->p;
    *name = (n <= p->sizeupvalues && p->upvalues[n - 1]) ? VmStringData(p->upvalues[n - 1]) : "";
    VmUpvalue* uv = VmScriptClosureUpvalues(sc)[n - 1];
    return uv ? uv->v : nullptr;
}

// Pushes the upvalue's value and returns its name. When there is no such upvalue it returns null
// and pushes nothing. A C upvalue returns "", not null, so null alone signals failure.
const char* VmGetUpvalue(VmState* state, int funcIndex, int n) {
    const char* name = nullptr;
    VmValue* v = UpvalueOf(state, funcIndex, n, &name);
    if (!v) return nullptr;
    VmPushRaw(state, v);
    return name;
}

// Pops the top value into the upvalue. On failure the value stays on the stack and null is
// returned.
const char* VmSetUpvalue(VmState* state, int funcIndex, int n) {
    NeedValues(state, 1);
    const char* name = nullptr;
    VmValue* v = UpvalueOf(state, funcIndex, n, &name);
    if (!v) return nullptr;
    // The value is popped only after the upvalue has been found.
    state->top--;
    *v = *state->top;
    return name;
}

// ---------------------------------------------------------------------------------------------
// Calls

// Results beyond the frame's free slots (all of them, or a fixed count larger than the room)
// widen the frame so that they stay addressable.
static void AdjustResults(VmState* state, int) {
    if (state->top > state->ci->top) state->ci->top = state->top;
}

// Calls the function that sits below nargs arguments. The function and arguments are replaced by
// nresults results, or by all of them for VM_MULTRET.
void VmCall(VmState* state, int nargs, int nresults) {
    if (nargs < 0) VmRaiseError(state, ERR_STACK);
    // The function's own slot must exist too, hence nargs + 1.
    NeedValues(state, nargs + 1);
    VmCallValue(state, state->top - (nargs + 1), nresults);
    AdjustResults(state, nresults);
}

// Like VmCall, but errors are caught: it returns 0 on success or the numeric error code. A bad
// argument count is returned as ERR_STACK instead of being raised.
int VmProtectedCall(VmState* state, int nargs, int nresults, int errfuncIndex) {
    (void)errfuncIndex;  // errors are numeric codes; there is no message to hand to a function
    if (nargs < 0 || state->top - state->base < nargs + 1) return ERR_STACK;
    // The function's position is passed as a stack offset rather than a pointer.
    ptrdiff_t func = VmSaveStack(state, state->top - (nargs + 1));
    int status = VmProtectedCallAt(state, func, nresults);
    // Results are adjusted only on success. On failure the stack is left as VmProtectedCallAt left
    // it.
    if (status == 0) AdjustResults(state, nresults);
    return status;
}

namespace {

// Carries fn into the protected body and the new closure back out.
struct NewCClosureArgs {
    VmCFunction fn;
    VmCClosure* closure;
};

// The body run by VmRunProtected. It only allocates a closure for fn, with no upvalues.
void NewCClosureBody(VmState* state, void* ud) {
    NewCClosureArgs* a = static_cast<NewCClosureArgs*>(ud);
    a->closure = VmNewCClosure(state, a->fn, 0);
}

}  // namespace

// Calls fn in protected mode with one argument, userdata as a light userdata, and wants no
// results. It returns 0 or the error code. Two free frame slots are needed, one for the closure
// and one for the argument; without them ERR_STACK is returned and nothing is called.
int VmCProtectedCall(VmState* state, VmCFunction fn, void* userdata) {
    if (state->ci->top - state->top < 2) return ERR_STACK;
    // Making the closure can run out of memory too: that is the call's error, not the caller's.
    NewCClosureArgs make{fn, nullptr};
    if (int status = VmRunProtected(state, NewCClosureBody, &make)) return status;
    VmValue f, u;
    VmSetValueClosure(&f, make.closure);
    VmSetValueLight(&u, userdata);
    // The function and its argument go at the current top, and the saved offset names the function
    // slot.
    ptrdiff_t func = VmSaveStack(state, state->top);
    *state->top++ = f;
    *state->top++ = u;
    int status = VmProtectedCallAt(state, func, 0);
    return status;
}

// ---------------------------------------------------------------------------------------------
// Collector controls

int VmGetGcThreshold(VmState* state) {
    // The threshold is a 32-bit byte count: "unlimited" (all bits set) reads 0x3FFFFF KB, and
    // setting that value back keeps collection off in practice.
    if (state->g->gcThreshold == VM_GC_UNLIMITED) return 0x3FFFFF;
    // Bytes are reported in kilobytes, rounded down and capped at INT_MAX. A threshold of 5000
    // bytes reads as 4.
    size_t kb = state->g->gcThreshold >> 10;
    return kb > (size_t)INT_MAX ? INT_MAX : (int)kb;
}

// The current nblocks count is converted to kilobytes the same way.
int VmGetGcCount(VmState* state) {
    size_t kb = state->g->nblocks >> 10;
    return kb > (size_t)INT_MAX ? INT_MAX : (int)kb;
}

// A kb value of 0x400000 or more turns collection off through VM_GC_UNLIMITED. Zero or less sets
// the threshold to 0 bytes. Other values become bytes, so 3 gives 3072. VmGcCheck then runs at
// once with the new threshold.
void VmSetGcThreshold(VmState* state, int kb) {
    if (kb >= 0x400000)
        state->g->gcThreshold = VM_GC_UNLIMITED;
    else
        state->g->gcThreshold = kb <= 0 ? 0 : (size_t)kb << 10;
    VmGcCheck(state);
}

// ---------------------------------------------------------------------------------------------
// Closing

// Finaliser runs at close are bounded so that handlers that keep failing cannot stall shutdown.
constexpr int VM_MAXCLOSERUNS = 100000;

// The body for VmRunProtected, so a finaliser error comes back as a status instead of unwinding
// out of VmClose.
static void RunFinalisers(VmState* state, void*) { VmCallFinalisers(state); }

// Works on the main thread, whichever thread is passed in. Upvalues on its stack are closed and
// userdata are separated before the finaliser loop.
void VmClose(VmState* state) {
    state = state->g->mainthread;
    VmCloseUpvalues(state, state->stack);
    VmSeparateUserdata(state, true);
    // Each run resets the main thread to the base level: an empty stack, no C call depth and hooks
    // allowed. The loop ends at the first run that finishes with status 0, or after
    // VM_MAXCLOSERUNS attempts.
    for (int run = 0; run < VM_MAXCLOSERUNS; run++) {
        state->ci = state->baseCi;
        state->base = state->top = state->ci->base;
        state->nCcalls = 0;
        state->allowHook = 1;
        if (VmRunProtected(state, RunFinalisers, nullptr) == 0) break;
    }
    // VmCloseState runs whether or not the finalisers finished cleanly.
    VmCloseState(state);
}
