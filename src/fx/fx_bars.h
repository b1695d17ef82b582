// Fixed patterns: bars (type 28) grow in a 16-pixel grid, first across and then down; quarters
// (type 29) sweep the left half of the area down and the right half up, each in two quarters at
// once; the line effects (types 34 to 37) bring in one line at a time (a pixel wide, or one pixel of
// the picture where the window scales its layers), the even lines from one side and the odd lines
// from the other.
#pragma once

#include "fx/effect_context.h"

extern const qzEffectRoutines kBarsRoutines;         // 28
extern const qzEffectRoutines kQuartersRoutines;     // 29
extern const qzEffectRoutines kDoubleLinesRoutines;  // 34 and 35
extern const qzEffectRoutines kLinesRoutines;        // 36 and 37
