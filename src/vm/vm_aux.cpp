// The auxiliary library: argument checks, registry entries, labels and constants, registration,
// named metatables, the string builder, element counts and references.
#include "vm/vm_aux.h"

#include <cmath>
#include <cstring>

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "vm/vm_exec.h"

namespace {

// Pieces of a string builder that may stay on the stack before they are merged.
constexpr int kMaxPieces = 9;

// A name lower-cased into a local buffer. ok is false for a null name or one longer than
// VM_MAX_NAME.
struct FoldedName {
    // There is one extra byte for the terminator, since names of exactly VM_MAX_NAME characters
    // are accepted.
    char text[VM_MAX_NAME + 1];
    bool ok;
    // The name is copied with its terminator and then lower-cased, so the label and constant
    // lookups that use it ignore case.
    explicit FoldedName(const char* name) {
        ok = false;
        text[0] = 0;
        if (!name) return;
        size_t n = std::strlen(name);
        if (n > VM_MAX_NAME) return;
        std::memcpy(text, name, n + 1);
        LowerCaseString(text);
        ok = true;
    }
};

// Argument errors record the position with SetErrorArgIndex, and RaiseNamed records a name with
// SetErrorArgString. Both are recorded before VmRaiseError unwinds.
[[noreturn]] void RaiseArg(VmState* state, int index, int code) {
    SetErrorArgIndex(index);
    VmRaiseError(state, code);
}

[[noreturn]] void RaiseNamed(VmState* state, const char* name, int code) {
    SetErrorArgString(name);
    VmRaiseError(state, code);
}

// Turns a 0 from VmCheckStack into an ERR_STACK raise.
void NeedStack(VmState* state, int n) {
    if (!VmCheckStack(state, n)) VmRaiseError(state, ERR_STACK);
}

// Pushes registry[name].
void PushRegistryField(VmState* state, const char* name) {
    // Reserves room for the key, which VmRawGet then replaces with the value, so exactly one value
    // is left.
    NeedStack(state, 2);
    VmPushString(state, name);
    VmRawGet(state, VM_REGISTRYINDEX);
}

// Pushes registry[name], creating an empty table there when it holds no table.
void PushRegistryTable(VmState* state, const char* name) {
    // The caller gets a table on the top either way: the existing one, or a new one that is also
    // stored under name. A non-table value stored under name is overwritten.
    PushRegistryField(state, name);
    if (VmType(state, -1) == VM_TTABLE) return;
    VmPop(state, 1);
    VmNewTable(state);
    VmPushString(state, name);
    VmPushValue(state, -2);
    VmRawSet(state, VM_REGISTRYINDEX);
}

}  // namespace

// Turns a negative stack index into the equivalent positive one, so it stays valid after more
// pushes. Positive indices and pseudo-indices come back unchanged. With 4 values, -1 becomes 4.
int VmAbsIndex(VmState* state, int index) {
    if (index > 0 || index <= VM_REGISTRYINDEX) return index;
    return VmGetTop(state) + index + 1;
}

// Numbers from 2^31 up to just below 4294967295 are truncated to 32 bits, so 3000000000 becomes
// -1294967296. Larger numbers give -1, and everything else goes through VmTruncateNumber.
int32_t VmNumberToInteger(double n) {
    if (n >= 2147483648.0) {
        if (n >= 4294967295.0) return -1;  // the pattern 0xFFFFFFFF
        return static_cast<int32_t>(static_cast<uint32_t>(n));
    }
    return VmTruncateNumber(n);
}

// ---------------------------------------------------------------------------------------------
// Argument checks

double VmCheckNumber(VmState* state, int index) {
    // The usual case, an argument slot that holds a number, is read in place.
    if (index > 0) {
        // The direct read is taken only for a value whose tag is already number. Anything else,
        // including convertible values, takes the general path below.
        const VmValue* o = state->base + (index - 1);
        if (o < state->top && o->tt == VM_TNUMBER) return o->value.n;
    }
    // A value that cannot be converted raises ERR_NUMEXPECTED with the argument position recorded.
    if (!VmIsNumber(state, index)) RaiseArg(state, index, ERR_NUMEXPECTED);
    return VmToNumber(state, index);
}

int32_t VmCheckInteger(VmState* state, int index) { return VmNumberToInteger(VmCheckNumber(state, index)); }

// The named variants record the given name instead of a position and raise their own error codes.
double VmCheckNumberNamed(VmState* state, int index, const char* name) {
    if (!VmIsNumber(state, index)) RaiseNamed(state, name, ERR_NUMTABLEARG);
    return VmToNumber(state, index);
}

int32_t VmCheckIntegerNamed(VmState* state, int index, const char* name) {
    return VmNumberToInteger(VmCheckNumberNamed(state, index, name));
}

// A number is accepted and converted to a string in its slot by VmToString.
const char* VmCheckString(VmState* state, int index, size_t* length) {
    if (!VmIsString(state, index)) RaiseArg(state, index, ERR_STREXPECTED);
    const char* s = VmToString(state, index);
    if (length) *length = VmStrLen(state, index);
    return s;
}

const char* VmCheckStringNamed(VmState* state, int index, const char* name, size_t* length) {
    if (!VmIsString(state, index)) RaiseNamed(state, name, ERR_STRTABLEARG);
    const char* s = VmToString(state, index);
    if (length) *length = VmStrLen(state, index);
    return s;
}

void VmCheckTable(VmState* state, int index) {
    if (VmType(state, index) != VM_TTABLE) RaiseArg(state, index, ERR_TABEXPECTED);
}

void VmCheckFunction(VmState* state, int index) {
    if (VmType(state, index) != VM_TFUNCTION) RaiseArg(state, index, ERR_FUNCEXPECTED);
}

// Both full and light userdata are accepted.
void* VmCheckUserdata(VmState* state, int index) {
    if (!VmIsUserdata(state, index)) RaiseArg(state, index, ERR_UDEXPECTED);
    return VmToUserdata(state, index);
}

// Each expected tag raises its own code, and every other tag, boolean and nil included, raises
// ERR_UDEXPECTED. No break is needed, since RaiseArg does not return.
void VmCheckType(VmState* state, int index, int tag) {
    if (VmType(state, index) == tag) return;
    switch (tag) {
    case VM_TNUMBER: RaiseArg(state, index, ERR_NUMEXPECTED);
    case VM_TSTRING: RaiseArg(state, index, ERR_STREXPECTED);
    case VM_TTABLE: RaiseArg(state, index, ERR_TABEXPECTED);
    case VM_TFUNCTION: RaiseArg(state, index, ERR_FUNCEXPECTED);
    default: RaiseArg(state, index, ERR_UDEXPECTED);
    }
}

// Only a missing argument (VM_TNONE) takes the default. An explicit nil is still checked, and it
// raises.
double VmOptNumber(VmState* state, int index, double def) {
    if (VmType(state, index) == VM_TNONE) return def;
    return VmCheckNumber(state, index);
}

int32_t VmOptInteger(VmState* state, int index, int32_t def) {
    if (VmType(state, index) == VM_TNONE) return def;
    return VmCheckInteger(state, index);
}

const char* VmOptString(VmState* state, int index, const char* def, size_t* length) {
    if (VmType(state, index) == VM_TNONE) {
        // The default's length is computed here, so callers get the out-parameter either way. A
        // null default gives length 0.
        if (length) *length = def ? std::strlen(def) : 0;
        return def;
    }
    return VmCheckString(state, index, length);
}

// A non-raising read: the error goes to *error and 0 is returned. Unlike VmCheckNumber, only a
// value already of number type is accepted, not a convertible one.
double VmGetNumberOrCode(VmState* state, int index, int* error) {
    if (VmType(state, index) != VM_TNUMBER) {
        *error = ERR_NUMCALLBACK;
        return 0;
    }
    *error = 0;
    return VmToNumber(state, index);
}

// The string counterpart. Numbers are accepted and converted in their slot, and on failure the
// length is set to 0.
const char* VmGetStringOrCode(VmState* state, int index, size_t* length, int* error) {
    if (!VmIsString(state, index)) {
        *error = ERR_STRCALLBACK;
        if (length) *length = 0;
        return nullptr;
    }
    *error = 0;
    const char* s = VmToString(state, index);
    if (length) *length = VmStrLen(state, index);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Registry entries

void* VmGetRegistryPointer(VmState* state, const char* name) {
    // Full or light userdata give their address, and any other entry gives null. The stack is left
    // as it was on entry.
    PushRegistryField(state, name);
    void* p = VmToUserdata(state, -1);
    VmPop(state, 1);
    return p;
}

const char* VmGetRegistryString(VmState* state, const char* name) {
    PushRegistryField(state, name);
    // The registry keeps the string alive; a number there is not converted.
    const char* s = VmType(state, -1) == VM_TSTRING ? VmToString(state, -1) : nullptr;
    VmPop(state, 1);
    return s;
}

double VmGetRegistryNumber(VmState* state, const char* name) {
    PushRegistryField(state, name);
    // A missing entry or a non-number reads as 0.
    double n = VmType(state, -1) == VM_TNUMBER ? VmToNumber(state, -1) : 0;
    VmPop(state, 1);
    return n;
}

// The pointer is stored as a light userdata value, which VmGetRegistryPointer reads back.
void VmSetRegistryPointer(VmState* state, const char* name, void* pointer) {
    NeedStack(state, 2);
    VmPushString(state, name);
    VmPushLightUserdata(state, pointer);
    VmRawSet(state, VM_REGISTRYINDEX);
}

void VmSetRegistryString(VmState* state, const char* name, const char* text) {
    NeedStack(state, 2);
    VmPushString(state, name);
    // A null text pushes nil as the value.
    VmPushString(state, text);
    VmRawSet(state, VM_REGISTRYINDEX);
}

void VmSetRegistryNumber(VmState* state, const char* name, double n) {
    NeedStack(state, 2);
    VmPushString(state, name);
    VmPushNumber(state, n);
    VmRawSet(state, VM_REGISTRYINDEX);
}

// ---------------------------------------------------------------------------------------------
// Labels

int VmFindLabel(VmState* state, const char* name) {
    // Looks the lower-cased name up in registry["labels"] and returns the stored number,
    // truncated. It returns -1 for a null or too-long name, a missing table or a non-number entry.
    FoldedName key(name);
    if (!key.ok) return -1;
    PushRegistryField(state, "labels");
    int result = -1;
    if (VmType(state, -1) == VM_TTABLE) {
        NeedStack(state, 1);
        VmPushString(state, key.text);
        VmRawGet(state, -2);
        if (VmType(state, -1) == VM_TNUMBER) result = VmTruncateNumber(VmToNumber(state, -1));
        VmPop(state, 1);
    }
    // Pops the labels table, or whatever stood in its place, leaving the stack as it was on entry.
    VmPop(state, 1);
    return result;
}

// When the label is defined, it is recorded in the global state as the jump target and 1 is
// returned. Otherwise 0 is returned and nothing is recorded.
int VmPrepareLabelJump(VmState* state, const char* name) {
    int label = VmFindLabel(state, name);
    if (label < 0) return 0;
    VmSetLabelJump(state->g, label);
    return 1;
}

// Stores value under the lower-cased name in registry["labels"], creating the table on first use.
// A redefinition overwrites the old value. Both a null and a too-long name return ERR_NAMETOOLONG.
int VmDefineLabel(VmState* state, const char* name, int value) {
    FoldedName key(name);
    if (!key.ok) return ERR_NAMETOOLONG;
    PushRegistryTable(state, "labels");
    NeedStack(state, 2);
    VmPushString(state, key.text);
    VmPushNumber(state, value);
    // At -3 is the labels table, beneath the key and the value.
    VmRawSet(state, -3);
    VmPop(state, 1);
    return 0;
}

// Appends a record {name, pc} to registry["labelrefs"] at integer key n and returns n. The table's
// "n" field counts the records, so the first reference gets index 0. A bad name returns -1 and
// nothing is stored.
int VmAddLabelRef(VmState* state, const char* name, int pc) {
    FoldedName key(name);
    if (!key.ok) return -1;
    PushRegistryField(state, "labelrefs");
    NeedStack(state, 4);
    // On first use the table is created with n = 0 and stored in the registry, leaving it on the
    // top for the code below.
    if (VmType(state, -1) != VM_TTABLE) {
        VmPop(state, 1);
        VmNewTable(state);
        VmPushString(state, "n");
        VmPushNumber(state, 0);
        VmRawSet(state, -3);
        VmPushString(state, "labelrefs");
        VmPushValue(state, -2);
        VmRawSet(state, VM_REGISTRYINDEX);
    }
    VmPushString(state, "n");
    VmRawGet(state, -2);
    int n = VmType(state, -1) == VM_TNUMBER ? VmTruncateNumber(VmToNumber(state, -1)) : 0;
    VmPop(state, 1);
    if (n < 0 || n == INT32_MAX) n = 0;  // a damaged count starts over rather than overflowing

    VmNewTable(state);
    VmPushString(state, "name");
    VmPushString(state, key.text);
    VmRawSet(state, -3);
    VmPushString(state, "pc");
    VmPushNumber(state, pc);
    VmRawSet(state, -3);
    // Pops the new record into labelrefs[n]. At -2 is labelrefs, below the record.
    VmRawSetI(state, -2, n);

    VmPushString(state, "n");
    // n + 1 cannot overflow, because a count of INT32_MAX was reset to 0 above.
    VmPushNumber(state, n + 1);
    VmRawSet(state, -3);
    VmPop(state, 1);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Constants and registration

int VmFindConstantIn(VmState* state, const char* name, const char** string, double* number, const char* tableName) {
    // Looks the lower-cased name up in registry[tableName], where any non-nil entry counts as
    // found. A number fills *number and clears *string. A string fills only *string. Other types
    // are found but fill nothing.
    FoldedName key(name);
    if (!key.ok) return 0;
    PushRegistryField(state, tableName);
    if (VmType(state, -1) != VM_TTABLE) {
        VmPop(state, 1);
        return 0;
    }
    NeedStack(state, 1);
    VmPushString(state, key.text);
    VmRawGet(state, -2);
    int found = 1;
    switch (VmType(state, -1)) {
    case VM_TNIL: found = 0; break;
    case VM_TNUMBER:
        if (number) *number = VmToNumber(state, -1);
        // Clearing *string lets a null *string mark a numeric constant.
        if (string) *string = nullptr;
        break;
    case VM_TSTRING:
        // The constants table keeps the string alive.
        if (string) *string = VmToString(state, -1);
        break;
    default: break;
    }
    // Pops the value and the table.
    VmPop(state, 2);
    return found;
}

// Built-in constants win over user constants of the same name.
int VmFindConstant(VmState* state, const char* name, const char** string, double* number) {
    return VmFindConstantIn(state, name, string, number, "constants") ||
           VmFindConstantIn(state, name, string, number, "userconstants");
}

// Stores each row under its lower-cased name until a row with a null name. A row with a string
// gets the string, and otherwise its number. Rows with bad names are skipped and reported as
// ERR_NAMETOOLONG after the rest are stored. A null rows pointer registers nothing.
int VmRegisterConstants(VmState* state, const qzConstantRow* rows, int isUser) {
    PushRegistryTable(state, isUser ? "userconstants" : "constants");
    NeedStack(state, 2);
    int result = 0;
    for (const qzConstantRow* row = rows; row && row->name; row++) {
        FoldedName key(row->name);
        if (!key.ok) {
            result = ERR_NAMETOOLONG;
            continue;
        }
        VmPushString(state, key.text);
        if (row->string)
            VmPushString(state, row->string);
        else
            VmPushNumber(state, row->number);
        VmRawSet(state, -3);
    }
    VmPop(state, 1);
    return result;
}

// Registers each row's handler as a command closure, either in the globals or in the global table
// tableName, which is created when missing. The nUpvalues values on the top are copied into every
// closure and popped at the end, together with the table. Rows without a handler or with a bad
// name are skipped, and the number registered is returned.
int VmRegisterFunctions(VmState* state, const char* tableName, const qzCommandRow* rows, int nUpvalues) {
    if (nUpvalues < 0 || VmGetTop(state) < nUpvalues) VmRaiseError(state, ERR_STACK);
    // Reserves room for the table, a key and a full set of upvalue copies.
    NeedStack(state, nUpvalues + 4);
    int target = VM_GLOBALSINDEX;
    if (tableName) {
        VmPushString(state, tableName);
        VmRawGet(state, VM_GLOBALSINDEX);
        if (VmType(state, -1) != VM_TTABLE) {
            VmPop(state, 1);
            VmNewTable(state);
            VmPushString(state, tableName);
            VmPushValue(state, -2);
            VmRawSet(state, VM_GLOBALSINDEX);
        }
        // The table goes below the upvalues so that they stay on the top.
        VmInsert(state, -(nUpvalues + 1));
        // An absolute index, so it stays correct while keys and closures are pushed above it. With
        // 2 upvalues and 5 values after the insert, the table is at 3.
        target = VmGetTop(state) - nUpvalues;
    }
    int count = 0;
    for (const qzCommandRow* row = rows; row && row->name; row++) {
        if (!row->handler) continue;
        FoldedName key(row->name);
        if (!key.ok) continue;
        VmPushString(state, key.text);
        // Each pass copies the original upvalues. Once the key is on the top, -(nUpvalues+1) is
        // the deepest original, and each push shifts the next original into that position.
        for (int i = 0; i < nUpvalues; i++) VmPushValue(state, -(nUpvalues + 1));
        // Pops the copies into the closure, leaving the key and the closure for VmRawSet.
        VmPushCommandClosure(state, row->handler, nUpvalues, row->minArgs, row->maxArgs);
        // A raw set, so any metatable on the target table is bypassed.
        VmRawSet(state, target);
        count++;
    }
    VmPop(state, nUpvalues + (tableName ? 1 : 0));
    return count;
}

// An exact, case-sensitive match. It returns the position of the first match in the
// null-terminated list, or -1.
int VmFindStringInList(const char* name, const char* const* list) {
    if (!name || !list) return -1;
    for (int i = 0; list[i]; i++)
        if (std::strcmp(list[i], name) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Named metatables

int VmNewNamedMetatable(VmState* state, const char* typeName) {
    // Registers a new table both as registry[typeName] = table and as registry[table] = typeName,
    // leaves it on the top and returns 1. If typeName already holds any value, it returns 0 and
    // pushes nothing.
    PushRegistryField(state, typeName);
    bool exists = VmType(state, -1) != VM_TNIL;
    VmPop(state, 1);
    if (exists) return 0;
    NeedStack(state, 3);
    VmNewTable(state);
    VmPushString(state, typeName);
    VmPushValue(state, -2);
    VmRawSet(state, VM_REGISTRYINDEX);
    VmPushValue(state, -1);
    VmPushString(state, typeName);
    VmRawSet(state, VM_REGISTRYINDEX);
    return 1;
}

// Pushes registry[typeName], which is nil for an unknown type.
void VmGetNamedMetatable(VmState* state, const char* typeName) { PushRegistryField(state, typeName); }

// Returns the full userdata's data when its metatable is the very table registered under typeName,
// and null otherwise. Light userdata never match. The stack is left as it was on entry.
void* VmTestUserdataType(VmState* state, int index, const char* typeName) {
    if (VmType(state, index) != VM_TUSERDATA) return nullptr;
    // Made absolute, because the metatable and registry lookups push above it.
    index = VmAbsIndex(state, index);
    NeedStack(state, 2);
    // VmGetMetatable pushes nothing when it returns 0, so no pop is needed. The default metatable
    // also counts as none.
    if (!VmGetMetatable(state, index)) return nullptr;
    PushRegistryField(state, typeName);
    // A raw comparison: it asks for the same table object, not equal contents.
    bool same = VmType(state, -1) == VM_TTABLE && VmRawEqual(state, -1, -2);
    VmPop(state, 2);
    return same ? VmToUserdata(state, index) : nullptr;
}

// Pushes metatable[field], read raw, and returns 1. When there is no metatable or the field is
// nil, it returns 0 and pushes nothing.
int VmGetMetaField(VmState* state, int index, const char* field) {
    NeedStack(state, 2);
    if (!VmGetMetatable(state, index)) return 0;
    VmPushString(state, field);
    VmRawGet(state, -2);
    if (VmType(state, -1) == VM_TNIL) {
        VmPop(state, 2);
        return 0;
    }
    // Drops the metatable that lies under the field value.
    VmRemove(state, -2);
    return 1;
}

// When the metatable holds field, calls it with the object as its only argument and leaves one
// result on the top. Otherwise returns 0.
int VmCallMeta(VmState* state, int index, const char* field) {
    index = VmAbsIndex(state, index);
    if (!VmGetMetaField(state, index, field)) return 0;
    NeedStack(state, 1);
    VmPushValue(state, index);
    VmCall(state, 1, 1);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// String builder

namespace {

// Pushes the area's content as a new piece; false when the area is empty.
bool FlushArea(VmStringBuffer* buffer) {
    // Turns the area's bytes into one string piece on the stack and empties the area.
    if (buffer->position == 0) return false;
    NeedStack(buffer->state, 1);
    VmPushLString(buffer->state, buffer->area, buffer->position);
    buffer->position = 0;
    buffer->pieces++;
    return true;
}

// Merges pieces from the top while there are too many, or while the top pieces together are
// longer than the piece below them, so that lengths shrink toward the top.
void MergePieces(VmStringBuffer* buffer) {
    VmState* state = buffer->state;
    // A single piece has nothing to merge with.
    if (buffer->pieces <= 1) return;
    int take = 1;
    size_t topLength = VmStrLen(state, -1);
    do {
        size_t below = VmStrLen(state, -(take + 1));
        // pieces - take + 1 is the number of pieces left after merging the top take. Example:
        // lengths 100, 10, 20 with 20 on top. Since 20 > 10, take becomes 2 and topLength 30.
        // Since 30 ≤ 100 the loop stops, and the top two merge into one piece of 30 bytes.
        if (buffer->pieces - take + 1 > kMaxPieces || topLength > below) {
            topLength += below;
            take++;
        } else {
            break;
        }
    } while (take < buffer->pieces);
    VmConcat(state, take);
    buffer->pieces -= take - 1;
}

}  // namespace

// Pieces are addressed from the stack top (-1 downward), so from here until VmBufPushResult no
// other value may be left above them.
void VmBufInit(VmState* state, VmStringBuffer* buffer) {
    buffer->state = state;
    buffer->position = 0;
    buffer->pieces = 0;
}

// Flushes whatever the area held and returns it for direct writes. The caller writes up to
// VM_BUFFERSIZE bytes and reports the count with VmBufAddSize.
char* VmBufPrepare(VmStringBuffer* buffer) {
    if (FlushArea(buffer)) MergePieces(buffer);
    return buffer->area;
}

// The count is clamped to the free room, so position never passes VM_BUFFERSIZE.
void VmBufAddSize(VmStringBuffer* buffer, size_t n) {
    size_t room = VM_BUFFERSIZE - buffer->position;
    buffer->position += n < room ? n : room;
}

// Copies in chunks. A full area is flushed, and pieces are merged, before more is copied, so a
// long string can become several pieces.
void VmBufAddLString(VmStringBuffer* buffer, const char* s, size_t length) {
    while (length > 0) {
        if (buffer->position == VM_BUFFERSIZE) VmBufPrepare(buffer);
        size_t room = VM_BUFFERSIZE - buffer->position;
        size_t n = length < room ? length : room;
        std::memcpy(buffer->area + buffer->position, s, n);
        buffer->position += n;
        s += n;
        length -= n;
    }
}

void VmBufAddString(VmStringBuffer* buffer, const char* s) {
    if (s) VmBufAddLString(buffer, s, std::strlen(s));
}

// Appends the top value, a string or a number that is converted, and pops it. A value that fits is
// copied into the area. A longer one stays on the stack as its own piece.
void VmBufAddValue(VmStringBuffer* buffer) {
    VmState* state = buffer->state;
    if (!VmIsString(state, -1)) VmRaiseError(state, ERR_STREXPECTED);
    const char* s = VmToString(state, -1);
    size_t length = VmStrLen(state, -1);
    if (length <= VM_BUFFERSIZE - buffer->position) {
        std::memcpy(buffer->area + buffer->position, s, length);
        buffer->position += length;
        VmPop(state, 1);
        return;
    }
    // Too long for the area: the value itself becomes a piece, above the area's content.
    if (FlushArea(buffer)) VmInsert(state, -2);
    // A flushed area piece lands above the value, so VmInsert moves it below to keep the pieces in
    // order. The value itself is then counted as a piece.
    buffer->pieces++;
    MergePieces(buffer);
}

// Flushes the area and joins every piece into the result left on the top. With no pieces,
// VmConcat(0) pushes "". The result then counts as the single piece.
void VmBufPushResult(VmStringBuffer* buffer) {
    FlushArea(buffer);
    VmConcat(buffer->state, buffer->pieces);
    buffer->pieces = 1;
}

// ---------------------------------------------------------------------------------------------
// Element counts and references

int VmGetSize(VmState* state, int index) {
    // Finds the table's element count in three steps. First its own numeric "n" field, then the
    // count recorded in the registry's sizes table, and finally the number of consecutive non-nil
    // integer keys from 1, so {a, b, nil, d} gives 2. Numbers are truncated.
    index = VmAbsIndex(state, index);
    NeedStack(state, 3);
    VmPushString(state, "n");
    VmRawGet(state, index);
    if (VmType(state, -1) == VM_TNUMBER) {
        int n = VmTruncateNumber(VmToNumber(state, -1));
        VmPop(state, 1);
        return n;
    }
    VmPop(state, 1);

    // Registry key VM_REF_SIZES holds the table of recorded counts, keyed by the tables
    // themselves.
    VmRawGetI(state, VM_REGISTRYINDEX, VM_REF_SIZES);
    if (VmType(state, -1) == VM_TTABLE) {
        VmPushValue(state, index);
        VmRawGet(state, -2);
        if (VmType(state, -1) == VM_TNUMBER) {
            int n = VmTruncateNumber(VmToNumber(state, -1));
            VmPop(state, 2);
            return n;
        }
        VmPop(state, 1);
    }
    VmPop(state, 1);

    int n = 0;
    // The scan stops at INT32_MAX so the count cannot overflow.
    while (n < INT32_MAX) {
        VmRawGetI(state, index, n + 1);
        bool present = VmType(state, -1) != VM_TNIL;
        VmPop(state, 1);
        if (!present) break;
        n++;
    }
    return n;
}

// Stores n where VmGetSize looks first: in the table's own "n" field when that already holds a
// number, and otherwise in the sizes table under the table itself.
void VmSetSize(VmState* state, int index, int n) {
    index = VmAbsIndex(state, index);
    NeedStack(state, 4);
    VmPushString(state, "n");
    VmRawGet(state, index);
    if (VmType(state, -1) == VM_TNUMBER) {
        VmPop(state, 1);
        VmPushString(state, "n");
        VmPushNumber(state, n);
        VmRawSet(state, index);
        return;
    }
    VmPop(state, 1);

    VmRawGetI(state, VM_REGISTRYINDEX, VM_REF_SIZES);
    if (VmType(state, -1) != VM_TTABLE) {
        VmPop(state, 1);
        // The counts must not keep their tables alive: weak keys.
        VmNewTable(state);
        VmNewTable(state);
        VmPushString(state, "__mode");
        VmPushString(state, "k");
        VmRawSet(state, -3);
        // The mode table becomes the new sizes table's metatable and is popped by VmSetMetatable.
        VmSetMetatable(state, -2);
        VmPushValue(state, -1);
        // A copy stays on the stack for the store below.
        VmRawSetI(state, VM_REGISTRYINDEX, VM_REF_SIZES);
    }
    VmPushValue(state, index);
    VmPushNumber(state, n);
    VmRawSet(state, -3);
    VmPop(state, 1);
}

// Pops the top value, stores it in the table under a fresh integer key and returns that key. A nil
// is not stored and gives VM_REFNIL. Keys at or below VM_REF_SIZES are never handed out.
int VmRef(VmState* state, int tableIndex) {
    tableIndex = VmAbsIndex(state, tableIndex);
    if (VmType(state, -1) == VM_TNIL) {
        VmPop(state, 1);
        return VM_REFNIL;
    }
    NeedStack(state, 2);
    VmRawGetI(state, tableIndex, VM_REF_FREELIST);
    int ref = VmType(state, -1) == VM_TNUMBER ? VmTruncateNumber(VmToNumber(state, -1)) : 0;
    VmPop(state, 1);
    // A free-list head above VM_REF_SIZES names a released key. Anything else, such as a missing
    // entry, means the list is empty.
    if (ref > VM_REF_SIZES) {
        // Reuse a freed key: the list head moves to the next free one.
        VmRawGetI(state, tableIndex, ref);
        // The released slot holds the next free key (see VmUnref), which becomes the new head. The
        // slot is then overwritten with the value.
        VmRawSetI(state, tableIndex, VM_REF_FREELIST);
    } else {
        int size = VmGetSize(state, tableIndex);
        if (size == INT32_MAX) VmRaiseError(state, ERR_TABLEOVERFLOW);
        // A new key goes one past the recorded size, but never at or below VM_REF_SIZES. With size
        // 0, the first key is VM_REF_SIZES + 1.
        ref = (size > VM_REF_SIZES ? size : VM_REF_SIZES) + 1;
        // The size is raised to the new key, so the next new key goes past it.
        VmSetSize(state, tableIndex, ref);
    }
    VmRawSetI(state, tableIndex, ref);
    return ref;
}

// Releases ref by pushing it onto the free list: its slot takes the old head, and the head becomes
// ref. Keys at or below VM_REF_SIZES are ignored.
void VmUnref(VmState* state, int tableIndex, int ref) {
    if (ref <= VM_REF_SIZES) return;
    tableIndex = VmAbsIndex(state, tableIndex);
    NeedStack(state, 2);
    VmRawGetI(state, tableIndex, VM_REF_FREELIST);
    VmRawSetI(state, tableIndex, ref);
    VmPushNumber(state, ref);
    VmRawSetI(state, tableIndex, VM_REF_FREELIST);
}
