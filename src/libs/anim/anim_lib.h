// The `anim` command library: loading anims from anim files and pictures, building them from
// brushes, copying, scaling, changing frames and delays, taking frames out as brushes, drawing and
// playing them, drawing into their frames, saving them, and freeing. It owns the anim list
// (object type 4).
#pragma once

#include "runtime/library.h"

struct VmState;

// The "anim" library: its commands, constants and the anim list; at shutdown every anim (stage
// QZ_STAGE_ANIMS).
extern const qzLibraryDescriptor qzAnimLibrary;

// Command handlers, shared inside the library.
int AnimPlayAnim(VmState* state);
int AnimPlayAnimDisk(VmState* state);
int AnimSaveAnim(VmState* state);
int AnimBeginAnimStream(VmState* state);
int AnimWriteAnimFrame(VmState* state);
int AnimFinishAnimStream(VmState* state);
