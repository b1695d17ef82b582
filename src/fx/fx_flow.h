// Flow (types 70 to 73): a band of the new picture advances from one edge and one line of the
// picture next to the band is smeared over everything ahead of it, like a liquid flowing in.
// Any step can be rendered directly.
#pragma once

#include "fx/effect_context.h"

// 70 and 71: rows from the top and the bottom; 72 and 73: columns from the left and the right.
// Its finish deletes the work bitmap.
extern const qzEffectRoutines kFlowRoutines;
