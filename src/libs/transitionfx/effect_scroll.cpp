/*
 * Runs the scroll transition effects, which slide a picture or the effect's layer between its own
 * place and a point outside the display. SetUp builds an object move from the effect context,
 * NextScrollFrame advances it one step per frame, and FinishScroll refreshes the layer and frees
 * the move. The move lives in the state block that the driver allocates and frees. Move reads that
 * block and gives null until SetUp has stored a move. RetargetScrollEffect points a running move
 * at a layer that replaces the one it slides.
 */
#include "libs/transitionfx/effect_scroll.h"

#include <new>

#include "base/error_codes.h"
#include "display/layer_refresh.h"
#include "display/safe_blt.h"
#include "fx/effect_context.h"
#include "fx/effect_types.h"
#include "gfx/position.h"
#include "libs/moveobject/object_move.h"

namespace {

// The state block (plain memory, freed by the driver): the move the effect drives.
struct ScrollState {
    qzObjectMove* move;
};

qzObjectMove* Move(const qzEffectContext* c) {
    const ScrollState* s = static_cast<const ScrollState*>(c->state);
    return s ? s->move : nullptr;
}

// Where the picture stands outside the display, by type: each axis a position constant, or 0 for
// the area's own coordinate.
struct Outside {
    int32_t x, y;
};
constexpr Outside kOutside[8] = {
    {QZ_POSITION_LEFTOUT, 0},                       // left, west
    {QZ_POSITION_RIGHTOUT, 0},                      // right, east
    {0, QZ_POSITION_TOPOUT},                        // top, north
    {0, QZ_POSITION_BOTTOMOUT},                     // bottom, south
    {QZ_POSITION_RIGHTOUT, QZ_POSITION_TOPOUT},     // north-east
    {QZ_POSITION_RIGHTOUT, QZ_POSITION_BOTTOMOUT},  // south-east
    {QZ_POSITION_LEFTOUT, QZ_POSITION_BOTTOMOUT},   // south-west
    {QZ_POSITION_LEFTOUT, QZ_POSITION_TOPOUT},      // north-west
};

int SetUp(qzEffectContext* c) {
    ShowEffectLayer(c);
    int error = AllocEffectState(c, sizeof(ScrollState));
    if (error) return error;
    qzObjectMove* m = new (std::nothrow) qzObjectMove;
    if (!m) return ERR_MEM;
    // The variant's low three bits pick one of the eight rows. For example, variant 2 gives the
    // top row: x stays c->x and y becomes QZ_POSITION_TOPOUT.
    const Outside& out = kOutside[EffectVariant(c->type) & 7];
    const int32_t outX = out.x ? out.x : c->x, outY = out.y ? out.y : c->y;
    if (c->layer) {
        m->layer = c->layer;
    } else {
        m->bitmap = c->image;
        m->mask = c->imageMask;
        m->alpha = c->imageAlpha;
    }
    m->width = c->width;
    m->height = c->height;
    // Hiding reverses the slide, from the area's place to outside; showing slides from outside to
    // the area's place.
    m->fromX = c->hide ? c->x : outX;
    m->fromY = c->hide ? c->y : outY;
    m->toX = c->hide ? outX : c->x;
    m->toY = c->hide ? outY : c->y;
    // A random parameter gives the move no effect of its own.
    m->fx = c->parameter == QZ_EFFECT_RANDOMPARAMETER ? QZ_MOVEFX_NONE : c->parameter;
    m->speed = c->speed;
    // Only the force-first-buffer bit of the blit flags reaches the move.
    m->bltFlags = c->bltFlags & SAFEBLT_FORCEFIRSTBUFFER;
    error = PrepareTransitionMove(c->vm, m);
    // The state does not hold the move yet, so it is deleted here. FinishScroll then finds no move
    // and only refreshes the layer.
    if (error) {
        delete m;
        return error;
    }
    static_cast<ScrollState*>(c->state)->move = m;
    return 0;
}

int NextScrollFrame(qzEffectContext* c, int32_t* done) {
    if (c->emu.on) RefreshEmuBuffers(c, 2);
    qzObjectMove* m = Move(c);
    int32_t arrived = 0;
    if (m) m->step(m, &arrived);
    // Without a move the effect ends at its first frame. The frame count still advances on the
    // last step.
    if (!m || arrived) *done = 1;
    c->current++;
    return 0;
}

void FinishScroll(qzEffectContext* c, int32_t) {
    // The layer is refreshed at its swap position even when no move was ever made.
    if (c->layer) RefreshLayerChange(c->vm, c->layer, 0, 0, c->layerSwap.layerX, c->layerSwap.layerY, 0, 0, nullptr);
    qzObjectMove* m = Move(c);
    if (!m) return;
    // The state lets go before the move is freed, so a later Move or RetargetScrollEffect finds
    // nothing.
    static_cast<ScrollState*>(c->state)->move = nullptr;
    if (m->free) m->free(m);
    delete m;
}

}  // namespace

// The third routine is left empty for the scroll types.
const qzEffectRoutines kScrollEffectRoutines = {SetUp, NextScrollFrame, nullptr, FinishScroll};

void RetargetScrollEffect(qzEffectContext* c, qzLayer* layer) {
    if (qzObjectMove* m = Move(c)) m->layer = layer;
}
