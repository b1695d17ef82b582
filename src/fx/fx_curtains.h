// Curtains (types 24 to 27) and reveals (types 30 to 33): the new picture appears behind one or
// two straight edges that move across the area. Every band is one step plus one pixel thick and
// covers the whole extent of the other axis.
#pragma once

#include "fx/effect_context.h"

extern const qzEffectRoutines kOpenCurtainRoutines;   // 24 and 26
extern const qzEffectRoutines kCloseCurtainRoutines;  // 25 and 27
extern const qzEffectRoutines kRevealRoutines;        // 30 to 33
