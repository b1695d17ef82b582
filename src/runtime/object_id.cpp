// Reading object identifier arguments.
#include "runtime/object_id.h"

#include "base/error_codes.h"
#include "runtime/error_messages.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Records the argument position before raising ERR_NUMEXPECTED, so the error message can name
// which argument was wrong; it never returns.
[[noreturn]] void RaiseNumberExpected(VmState* state, int index) {
    SetErrorArgIndex(index);
    VmRaiseError(state, ERR_NUMEXPECTED);
}

}  // namespace

// A light userdata argument becomes a handle identifier {0, pointer}. Anything else must be
// numeric and becomes {VmTruncateNumber of it, null}. Other values raise ERR_NUMEXPECTED with this
// index.
void GetObjectIdArg(qzObjectId* id, VmState* state, int index) {
    double n = 0;
    void* p = nullptr;
    int type = VmTypeNumberOrPointer(state, index, &n, &p);
    if (type == VM_TLIGHTUSERDATA) {
        *id = {0, p};
        return;
    }
    if (type != VM_TNUMBER) {
        // VmTypeNumberOrPointer reported neither kind here. A value VmIsNumber still accepts is
        // converted; anything else raises.
        if (!VmIsNumber(state, index)) RaiseNumberExpected(state, index);
        n = VmToNumber(state, index);
    }
    *id = {VmTruncateNumber(n), nullptr};
}

void GetNumericIdArg(qzObjectId* id, VmState* state, int index) {
    int type = VmType(state, index);
    // An absent or nil argument leaves the choice to the library: the identifier carries
    // QZ_AUTO_ID as its pointer.
    if (type == VM_TNIL || type == VM_TNONE) {
        *id = {0, QZ_AUTO_ID};
        return;
    }
    if (!VmIsNumber(state, index)) RaiseNumberExpected(state, index);
    *id = {VmTruncateNumber(VmToNumber(state, index)), nullptr};
}

qzObjectId CheckObjectIdArg(VmState* state, int index) {
    qzObjectId id;
    GetObjectIdArg(&id, state, index);
    return id;
}

qzObjectId CheckNumericIdArg(VmState* state, int index) {
    qzObjectId id;
    GetNumericIdArg(&id, state, index);
    return id;
}
