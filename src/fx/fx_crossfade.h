// Crossfade (type 115): the new picture fades in over the old one (or the object out) by an
// opacity that rises by the step size each frame from 0 to 255. A display adapter that fades video
// bitmaps itself gets the composite picture, made once, every frame instead.
#pragma once

#include "fx/effect_context.h"

extern const qzEffectRoutines kCrossfadeRoutines;
