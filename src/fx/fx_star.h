// The star (type 98): a five-pointed star with the area's proportions grows from the centre until
// it covers the area, revealing the picture through it.
#pragma once

#include "fx/effect_context.h"

extern const qzEffectRoutines kStarRoutines;
