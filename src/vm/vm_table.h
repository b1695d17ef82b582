// Tables: array and node parts, raw lookups and stores, traversal.
#pragma once

#include "vm/vm_object.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Raw lookups: the value slot, or &vmNilObject when absent. A nil key reads key 0.
const VmValue* VmTableGet(VmTable* t, const VmValue* key);
const VmValue* VmTableGetInt(VmTable* t, int key);

// Node parts from this size on are bigger than the cache (and aligned to huge pages). A key that
// collides there goes into a free node of the 128 bytes that hold its main position when there is
// one: walking its chain, or finding the node before it when it moves, then reads memory that the
// main position brought into the cache, instead of a node anywhere in the part.
constexpr int VM_NEAR_FREE_LOG2 = 16;

// Fetches the main position of a string key of this hash and, in a node part bigger than the
// cache, the other cache line of its 128 bytes, where a key that collided there may have gone: a
// read that walks on from the main position, or a store that looks for a free node near it, then
// finds that line on its way instead of waiting for it after the main position. kStore: fetched
// to be written.
template <bool kStore>
inline void VmFetchStringHome(const VmTable* t, uint32_t hash) {
    uint32_t i = hash & (uint32_t)(VmNodeCount(t) - 1);
    __builtin_prefetch(&t->node[i], kStore);
    if (t->lsizenode >= VM_NEAR_FREE_LOG2) __builtin_prefetch(&t->node[i ^ 2], kStore);
}

// Inline lookups for the interpreter: string keys walk the chain of their main position, and
// integral number keys inside the array part index it directly; other keys go to VmTableGet.
inline const VmValue* VmTableGetString(VmTable* t, VmString* key) {
    // A string that never met a table as a key has never been stored as one.
    if (!(key->hashed & VM_HASH_KEY)) return &vmNilObject;
    for (VmNode* n = &t->node[key->hash & (uint32_t)(VmNodeCount(t) - 1)]; n; n = VmNodeNext(t, n))
        if (n->key.tt == VM_TSTRING && n->key.value.gc == key) return &n->val;
    return &vmNilObject;
}

// Whether a number key is an integer 1..sizearray; *index receives the key minus one when it is.
// The key is truncated once; it is an index when the truncation gives it back exactly (never for
// NaN, -0 or a key out of the integer range, whose truncation is no array index) and lies in the
// array part.
inline bool VmTableArrayIndex(const VmTable* t, double n, uint32_t* index) {
#if defined(__x86_64__)
    // The hardware truncation gives INT32_MIN for NaN and anything out of range.
    int32_t k = _mm_cvttsd_si32(_mm_set_sd(n));
#else
    int32_t k = n >= 1 && n <= VM_MAXARRAYKEY ? (int32_t)n : 0;
#endif
    // Both tests without short-circuit: the range test needs only the truncation, not the exactness
    // test, which converts it back. The truncation gives the key back when the bits are the same:
    // for an index 1..sizearray that is when the numbers are equal (neither is -0 nor NaN there),
    // and one integer compare tests it.
    double back = (double)k;
    uint64_t backBits, keyBits;
    memcpy(&backBits, &back, sizeof back);
    memcpy(&keyBits, &n, sizeof n);
    *index = (uint32_t)k - 1u;
    return (backBits == keyBits) & (*index < (uint32_t)t->sizearray);
}

inline const VmValue* VmTableGetFast(VmTable* t, const VmValue* key) {
    if (key->tt == VM_TSTRING) return VmTableGetString(t, VmStringValue(key));
    uint32_t index;
    if (key->tt == VM_TNUMBER && VmTableArrayIndex(t, key->value.n, &index)) return &t->array[index];
    return VmTableGet(t, key);
}

// Slot for storing under key, created when absent (the caller fills it). A nil key stores key 0;
// a NaN key raises ERR_TABLEINDEX. Clears the table's absent-event cache.
VmValue* VmTableSet(VmState* state, VmTable* t, const VmValue* key);
VmValue* VmTableSetInt(VmState* state, VmTable* t, int key);
VmValue* VmTableSetString(VmState* state, VmTable* t, VmString* key);

// Traversal step: key (nil starts) is replaced by the next key and value[0] receives its value.
// Returns 0 at the end.
int VmTableNext(VmState* state, VmTable* t, VmValue* key, VmValue* value);

void VmFreeTable(VmState* state, VmTable* t);

// Main position of a key in a table with a node part.
VmNode* VmMainPosition(const VmTable* t, const VmValue* key);

// Handler of an event in a metatable, null when absent (caching absence in the metatable).
const VmValue* VmLookUpEvent(VmState* state, VmTable* mt, VmEvent event);
// Whether a metatable is known to have no handler of an event (absent, or its absence cached).
inline bool VmEventKnownAbsent(const VmTable* mt, VmEvent event) {
    return !mt || (event < 8 && (mt->flags & (1u << event)));
}
inline const VmValue* VmFastEvent(VmState* state, VmTable* mt, VmEvent event) {
    if (VmEventKnownAbsent(mt, event)) return nullptr;
    return VmLookUpEvent(state, mt, event);
}
// Handler of an event of any value (through the metatable of a table or userdata), null if none.
const VmValue* VmGetEventOf(VmState* state, const VmValue* o, VmEvent event);
