// The scroll effects (types 47 to 54): the picture or the layer slides in from outside the
// display, or out of it, through the object mover; the routine draws nothing itself.
#pragma once

#include <cstdint>

struct qzEffectContext;
struct qzEffectRoutines;
struct qzLayer;

// The routines of the scroll types: the set-up prepares the move, each frame moves one step, and
// the finish puts a layer back where it stood before the effect and frees the move.
extern const qzEffectRoutines kScrollEffectRoutines;
// The move follows the effect to the layer that replaces the one it slid.
void RetargetScrollEffect(qzEffectContext* context, qzLayer* layer);
