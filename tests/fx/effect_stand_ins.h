// Stand-in routines for the effect driver in tests: the family row that draws a type gets the
// test's entry points in place of its own (every type of that family then runs them) until the
// test puts the family's own back.
#pragma once

#include <map>

#include "fx/effect_context.h"
#include "fx/effect_types.h"

// The routines of the family that draws `type` replaced by `standIn`; a call with null puts the
// family's own back.
inline void OverrideEffectRoutines(int type, const qzEffectRoutines* standIn) {
    static std::map<qzEffectFamily*, const qzEffectRoutines*> own;
    qzEffectFamily* row = EffectFamilyOf(type);
    if (!row) return;
    const auto saved = own.find(row);
    if (standIn) {
        if (saved == own.end()) own[row] = row->routines;
        row->routines = standIn;
    } else if (saved != own.end()) {
        row->routines = saved->second;
        own.erase(saved);
    }
}
