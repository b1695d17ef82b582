// Replacing the routines of single effect types in a test: the test's own routine table, with a
// step routine in the replaced rows and none elsewhere (those types run their families' entry
// points), installed through SetEffectRoutineTable while any type is replaced.
#pragma once

#include <set>

#include "fx/effect_context.h"
#include "fx/effect_types.h"

// The routines of one type replaced until a call with a null step puts the built-in ones back;
// the table is taken out again when no type is replaced.
inline void OverrideEffectRoutines(int type, qzEffectStepFn step, qzEffectFreeFn freeState) {
    static qzEffectStepRoutines table[QZ_EFFECT_TYPE_COUNT];
    static std::set<int> replaced;
    if (type < 0 || type >= QZ_EFFECT_TYPE_COUNT) return;
    SetEffectRoutineTable(nullptr);
    if (step) {
        replaced.insert(type);
    } else {
        replaced.erase(type);
    }
    for (int t = 0; t < QZ_EFFECT_TYPE_COUNT; t++)
        if (!replaced.count(t)) table[t] = {};
    if (step) table[type] = {step, freeState};
    if (!replaced.empty()) SetEffectRoutineTable(table);
}
