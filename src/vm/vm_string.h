// The string table: interning, hashing and resizing.
#pragma once

#include "vm/vm_object.h"

// The string table's hash of a text: texts up to 128 bytes are hashed whole, as words spread
// over them, longer ones from 32 bytes spread over them.
uint32_t VmStringLookupHash(const char* bytes, size_t length);

// Fetches the slot of the string table where interning a text looks first.
void VmFetchStringSlot(VmState* state, const char* bytes, size_t length);

// Fetches the slot of the string table where interning a text of lookup hash h looks first.
inline void VmFetchStringSlotHashed(const VmState* state, uint32_t h) {
    const VmStringTable* tb = &state->g->strt;
    __builtin_prefetch(&tb->slots[h & (uint32_t)(tb->size - 1)]);
}

// VmInternString for a text shorter than 0xFFFFFFFD - sizeof(VmString) bytes whose
// VmStringLookupHash, h, is known already.
VmString* VmInternStringHashed(VmState* state, const char* bytes, size_t length, uint32_t h);

// A piece of a text put together from several.
struct VmTextPiece {
    const char* bytes;
    size_t length;
};
// VmStringLookupHash of the texts of n pieces joined end to end (total bytes in all), read from
// the pieces themselves: a text being copied into a new block can be hashed from its sources
// while the copy is still on its way to the cache.
uint32_t VmStringLookupHashOfPieces(const VmTextPiece* pieces, int n, size_t total);

// A string of length bytes that is not interned yet: the caller writes its text, then hands it
// to VmInternBlock. It counts in the bytes in use from here on. Lengths from 0xFFFFFFFD bytes on
// raise ERR_MEM.
VmString* VmNewStringBlock(VmState* state, size_t length);
// Interns a string of VmNewStringBlock: when an equal text is interned already, that string is
// returned and the block freed; else the block becomes the interned string.
VmString* VmInternBlock(VmState* state, VmString* block);
// VmInternBlock for a block whose text's VmStringLookupHash is known already.
VmString* VmInternBlockHashed(VmState* state, VmString* block, uint32_t lookup);
// VmNewStringBlock that raises nothing when the memory is not there (a small block's chunk
// aside): null then, for a caller that can do without the block.
VmString* VmTryNewStringBlock(VmState* state, size_t length);
// Frees a block of VmNewStringBlock that is not to be interned.
void VmFreeStringBlock(VmState* state, VmString* block);

// VmInternString for a text written a moment before by stores of other widths (a join, a
// number's digits): the string's block is made first and the text copied into it as the words
// its hash reads, each loaded once. A word load spanning several recent stores waits for them to
// reach the cache; here that wait overlaps the making of the block instead of delaying the probe
// of the table. When the text is interned already, the block is freed.
VmString* VmInternNewText(VmState* state, const char* bytes, size_t length);

// Rebuilds the string table with newSize slots (a power of two).
void VmResizeStringTable(VmState* state, int newSize);

// Halves the string table after a collection when it held fewer strings than a quarter of its
// slots for the whole cycle; cycleCount is the count before the sweep.
void VmShrinkStringTable(VmState* state, uint32_t cycleCount);

// Frees the strings that the collector left unmarked and clears the marks of the rest.
void VmSweepStrings(VmState* state);
// Frees every string (closing the VM, before VmSmallFreeAll: strings of small blocks are left to
// it). The slots are left as they were: the table is freed next.
void VmFreeAllStrings(VmState* state);

// Frees one string (the collector and VM close).
void VmFreeString(VmState* state, VmString* s);

// Marks a string as never collected.
inline void VmFixString(VmString* s) { s->marked |= VM_MARK_FIXED; }
