// The `transitionfx` library's descriptor: its command table and the effect type constants.
#include "libs/transitionfx/transitionfx_lib.h"

#include "fx/effect_types.h"
#include "libs/transitionfx/effect_commands.h"
#include "libs/transitionfx/effect_scroll.h"
#include "vm/vm_aux.h"

namespace {

// Each row names a script command and its handler. The null row ends the table.
const qzCommandRow kTransitionFXCommands[] = {
    {"DisplayBrushFX", FxDisplayBrushFX, 3, 6},
    {"DisplayTextObjectFX", FxDisplayTextObjectFX, 3, 6},
    {"DisplayTransitionFX", FxDisplayTransitionFX, 1, 4},
    {"DisplayBGPicPartFX", FxDisplayBGPicPartFX, 5, 11},
    {"UndoFX", FxUndoFX, 2, 6},
    {"ShowLayerFX", FxShowLayerFX, 1, 4},
    {"HideLayerFX", FxHideLayerFX, 1, 4},
    {"RemoveLayerFX", FxRemoveLayerFX, 1, 4},
    {"GetRandomFX", FxGetRandomFX, 1, 1},
    {"ClearScreen", FxClearScreen, 1, 4},
    {nullptr, nullptr, 0, 0},
};

// Opening installs the scroll routines, so the effect code can run the scroll types. Reset takes
// them away again.
int OpenTransitionFXLibrary(VmState*) {
    SetScrollEffectRoutines(&kScrollEffectRoutines);
    return 0;
}

void ResetTransitionFXLibrary() { SetScrollEffectRoutines(nullptr); }

}  // namespace

// Ties the library's name to its command table, the shared effect type constants, and the open and
// reset hooks.
const qzLibraryDescriptor qzTransitionFXLibrary = {
    .name = "transitionfx",
    .commands = kTransitionFXCommands,
    .constants = kEffectTypeConstants,
    .open = OpenTransitionFXLibrary,
    .reset = ResetTransitionFXLibrary,
};
