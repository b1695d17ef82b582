// The sun (type 114): an ellipse with the area's proportions grows from the centre until it
// covers the area, revealing the picture through it.
#pragma once

#include "fx/effect_context.h"

extern const qzEffectRoutines kSunRoutines;
