// The pixel zoom (types 132 and 133): the picture appears through coarse blocks that shrink to
// single pixels; type 133 first coarsens the old picture. Hiding coarsens the object, then
// removes it.
#pragma once

#include "fx/effect_context.h"

extern const qzEffectRoutines kPixelZoomRoutines;
