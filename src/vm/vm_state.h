// Per-thread states, the shared global state, stacks, call-info arrays and upvalue cells.
#pragma once

#include "vm/vm_object.h"

// Resizes the stack to newSize slots, relocating every pointer into it.
void VmResizeStack(VmState* state, int newSize);
// Grows the call-info array (doubling); raises ERR_STACK beyond VM_MAXCALLS frames.
VmCallInfo* VmGrowCallInfo(VmState* state);
void VmResizeCallInfo(VmState* state, int newSize);

// Makes sure n slots are free above the top.
inline void VmCheckStackRoom(VmState* state, int n) {
    if ((char*)state->stackLast - (char*)state->top <= (ptrdiff_t)n * (ptrdiff_t)sizeof(VmValue)) VmGrowStack(state, n);
}

// A new thread sharing the global state; linked for the collector.
VmState* VmNewThreadState(VmState* state);
// Frees a thread other than the main one (its open upvalues are closed first).
void VmFreeThread(VmState* state, VmState* thread);
// Closes everything and frees the VM (no finalisers run here).
void VmCloseState(VmState* state);

// The open upvalue cell for a stack slot, created and linked in order when absent.
VmUpvalue* VmFindUpvalueCell(VmState* state, VmValue* level);
// Closes every open cell at or above level: its value moves into the cell, and the cell joins
// the collector's objects. Inline, and the list heads written once after the walk: a loop closes
// one or two cells in every iteration.
inline void VmCloseUpvalues(VmState* state, VmValue* level) {
    VmUpvalue* uv = state->openUpval;
    if (!uv || uv->v < level) return;
    VmGlobalState* g = state->g;
    VmObject* root = g->rootgc;
    do {
        VmUpvalue* next = static_cast<VmUpvalue*>(uv->next);
        VmCopyValue(&uv->value, uv->v);
        uv->v = &uv->value;
        // Linked as VmLinkObject does: the tag is already a cell's.
        uv->next = root;
        uv->marked = 0;
        root = uv;
        uv = next;
    } while (uv && uv->v >= level);
    g->rootgc = root;
    state->openUpval = uv;
}
