// The effect types: which family draws each type, the type classes the driver consults, the
// swap of a type for its opposite when an object is hidden, the random choice of a type, and the
// script constants that name the types.
#pragma once

#include "fx/effect_context.h"

struct qzConstantRow;

// The step routine and the state-freeing routine the installed routine table gives the type (both
// null when no table is installed or its row has none: the type's family draws it).
void GetEffectRoutines(int type, qzEffectStepFn* step, qzEffectFreeFn* freeState);
// One row of a table of step routines that draw types in place of their families.
struct qzEffectStepRoutines {
    qzEffectStepFn step;
    qzEffectFreeFn freeState;
};
// A table of QZ_EFFECT_TYPE_COUNT rows, one per type, that GetEffectRoutines answers from (null:
// none); a type whose row has no step routine runs its family's entry points. Test programs run
// the effect driver with routines of their own this way; the player never installs one.
void SetEffectRoutineTable(const qzEffectStepRoutines* table);
const qzEffectStepRoutines* GetEffectRoutineTable();
// The entry points of the type's family, or null where no family draws the type.
const qzEffectRoutines* GetEffectFamilyRoutines(int type);
// Sets the context's step and state-freeing routines (GetEffectRoutines) and, where the type has
// no step routine, its family's entry points. 0, or ERR_WRONGUSAGE when nothing draws the type.
int LoadEffectRoutines(qzEffectContext* context);
// Installs the routines of the scroll types, which live above this layer (null: refused).
void SetScrollEffectRoutines(const qzEffectRoutines* routines);
const qzEffectRoutines* GetScrollEffectRoutines();
// A random type: uniform over the named types 0..139 without 113, or over the layer-safe ones
// among them when layerSafeOnly is non-zero.
int PickRandomEffect(int layerSafeOnly);
// The type that runs instead when the object is hidden (the type itself when it has no opposite).
int HiddenEffectType(int type);
// 1 for the scroll types, which move the layer itself.
int IsScrollEffect(int type);

// The library's constants: a name for every type, RANDOMEFFECT and RANDOMPARAMETER; null-ended.
extern const qzConstantRow kEffectTypeConstants[];

// 1 when the type composites the old content under the area with the new picture each frame, so
// that the effect needs a copy of it (oldImage); some types need it only on one drawing path.
int EffectNeedsOldImage(int type, int viaLayer);
