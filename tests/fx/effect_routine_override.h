// Replacing the routines of single effect types in a test: the test's own routine table, a copy of
// the built-in routines with the replaced rows, installed through SetEffectRoutineTable while any
// type is replaced.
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
    SetEffectRoutineTable(nullptr);  // GetEffectRoutines answers with the built-in routines
    if (step) {
        replaced.insert(type);
    } else {
        replaced.erase(type);
    }
    for (int t = 0; t < QZ_EFFECT_TYPE_COUNT; t++)
        if (!replaced.count(t)) GetEffectRoutines(t, &table[t].step, &table[t].freeState);
    if (step) table[type] = {step, freeState};
    if (!replaced.empty()) SetEffectRoutineTable(table);
}
