#include "fx/fx_strangepush.h"

#include <algorithm>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"

namespace {

struct InterlacedPushState {
    int32_t travelled;  // how far the halves have come
    qzBitMap* work;     // drawing straight onto the screen: the frame is put together here
    // Comb k hides the rows k, k + 2, ... (rows of `unit` pixels): the pictures without an alpha
    // channel have the comb as a mask; those with one have it as an alpha channel, and drawn into
    // the layer also as a mask of the rows alone, through which their colour is copied.
    qzBitMap* mask[2];
    qzBitMap* alpha[2];
    // The height of a comb's row: one pixel of the layer's picture, so that a window that scales
    // the layers shows no row that the picture, which takes one window pixel for each of its own,
    // leaves out.
    int32_t unit;
};

void DeleteCombs(InterlacedPushState* state) {
    for (int k = 0; k < 2; k++) {
        DeleteMaskBitMap(state->mask[k]);
        DeleteAlphaBitMap(state->alpha[k]);
        state->mask[k] = nullptr;
        state->alpha[k] = nullptr;
    }
}

// Calls fill(y, rows) for each of comb k's hidden rows, unit pixels high (the last cut to the area).
template <typename Fill>
void HideCombRows(int32_t k, int32_t unit, int32_t h, Fill fill) {
    for (int32_t y = k * unit; y < h; y += 2 * unit) fill(y, std::min(unit, h - y));
}

// Comb k: the picture's alpha channel, or its mask (all set without one), with the rows k,
// k + 2, ... made invisible. So comb 0 shows the odd rows and comb 1 the even rows.
int BuildCombs(const qzEffectContext* context, InterlacedPushState* state) {
    const int32_t w = context->width, h = context->height, unit = state->unit;
    DeleteCombs(state);
    for (int k = 0; k < 2; k++) {
        if (context->imageAlpha) {
            state->alpha[k] = CreateAlphaBitMap(w, h, 1, nullptr, 0);
            if (!state->alpha[k]) return ERR_ALLOCALPHA;
            BlitAlphaRect(context->imageAlpha, 0, 0, state->alpha[k], 0, 0, w, h, 0, 0);
            HideCombRows(k, unit, h,
                         [&](int32_t y, int32_t rows) { FillAlphaRect(state->alpha[k], 0, y, w, rows, 0); });
        }
        if (!context->imageAlpha || context->viaLayer) {
            state->mask[k] = CreateMaskBitMap(nullptr, w, h, 1, nullptr, 0);
            if (!state->mask[k]) return ERR_ALLOCMASK;
            if (context->imageMask && !context->imageAlpha)
                BlitMaskPlane(context->imageMask, 0, 0, state->mask[k], 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
            else
                FillMaskRect(state->mask[k], 0, 0, w, h, MASKVISIBLE);
            HideCombRows(k, unit, h,
                         [&](int32_t y, int32_t rows) { FillMaskRect(state->mask[k], 0, y, w, rows, MASKINVISIBLE); });
        }
    }
    return 0;
}

// The w x h rectangle at (sx, sy) of the picture through comb k at (dx, dy) of the frame.
void DrawThroughComb(qzEffectContext* context, InterlacedPushState* state, int k, int sx, int sy, int dx, int dy, int w,
                     int h, uint32_t layerFlags) {
    if (w < 1 || h < 1) return;
    const qzBitMap* mask = state->mask[k];
    const qzBitMap* alpha = state->alpha[k];
    if (context->viaLayer && context->layer) {
        qzLayerState* st = context->layer->display;
        qzEffectBlit blit = {.src = context->image,
                             .srcMask = mask,
                             .srcAlpha = alpha,
                             .sx = sx,
                             .sy = sy,
                             .srcWidth = context->width,
                             .srcHeight = context->height,
                             .dst = st->own.bitmap,
                             .dstMask = st->own.mask,
                             .dstAlpha = st->own.alpha,
                             .dx = dx,
                             .dy = dy,
                             .dstWidth = context->width,
                             .dstHeight = context->height,
                             .w = w,
                             .h = h,
                             .flags = layerFlags};
        if (alpha) {
            // The layer's alpha channel takes the comb's coverage, and the layer blends its colour
            // once when it is drawn: the colour is copied through the comb's rows, not blended.
            qzEffectBlit coverage = blit;
            coverage.srcMask = nullptr;
            coverage.dst = nullptr;
            EffectBlit(coverage, context);
            blit.srcAlpha = nullptr;
            blit.dstMask = blit.dstAlpha = nullptr;
            blit.flags = EFFECTBLIT_BLEND | EFFECTBLIT_NOPRESENT | EFFECTBLIT_NORECORD;
        }
        EffectBlit(blit, context);
    } else if (alpha) {
        BlitBitMapAlpha(context->image, sx, sy, state->work, dx, dy, w, h, alpha);
    } else {
        BlitBitMapMasked(context->image, sx, sy, state->work, dx, dy, w, h, mask);
    }
}

int SetUpInterlacedPush(qzEffectContext* context) {
    const int32_t w = context->width, h = context->height;
    const bool vertical = context->type == 100;
    const int32_t extent = vertical ? h : w;
    int error = AllocEffectState(context, sizeof(InterlacedPushState));
    if (error) return error;
    InterlacedPushState* state = static_cast<InterlacedPushState*>(context->state);
    state->unit = EffectPixelsPerPicturePixel(context, true);
    int32_t speed = GetEffectStepSize(context->speed, extent, 60, 30, 120);
    if (speed & 1) speed++;
    context->speed = speed;
    if (!context->viaLayer) {
        state->work = CreateBitMap(w, h, 0, nullptr);
        if (!state->work) return ERR_BITMAP;
        if (context->oldImage) BlitBitMap(context->oldImage, 0, 0, state->work, 0, 0, w, h);
    }
    error = BuildCombs(context, state);
    if (error) return error;
    state->travelled = context->hide ? extent - speed : speed;
    context->total = GetEffectStepCount(extent - speed, speed, 0);
    return 0;
}

// Draws the halves at the state's distance (the end of the way completes the picture: 1 in
// *done) and moves the distance on by a step. A seek draws frame `current` from scratch, unseen.
int DrawInterlacedPush(qzEffectContext* context, InterlacedPushState* state, bool seek, int32_t* done) {
    const int32_t w = context->width, h = context->height;
    const bool vertical = context->type == 100;
    const int32_t extent = vertical ? h : w;
    const int32_t speed = context->speed;
    int32_t s = state->travelled;
    if (!context->hide && s >= extent) {
        s = extent;
        *done = 1;
    } else if (context->hide && s < 1) {
        s = 0;
        *done = 1;
    }
    state->travelled = s;

    // Only what this frame draws may be visible: each frame puts the halves together anew.
    const uint32_t layerFlags = EFFECTBLIT_MASKVISIBLE | EFFECTBLIT_BLEND | EFFECTBLIT_NOPRESENT;
    qzLayerState* st = context->viaLayer && context->layer ? context->layer->display : nullptr;
    if (st) {
        if (st->own.mask) FillMaskRect(st->own.mask, 0, 0, w, h, MASKINVISIBLE);
        if (st->own.alpha) FillAlphaRect(st->own.alpha, 0, 0, w, h, 0);
    } else if (state->work && context->oldImage &&
               (context->imageMask || context->imageAlpha || seek || context->current == 0)) {
        BlitBitMap(context->oldImage, 0, 0, state->work, 0, 0, w, h);
    }
    // The half through comb 0 comes from the far end of the picture to the near side, the half
    // through comb 1 from the near end to the far side.
    const int32_t farX = vertical ? 0 : w - s, farY = vertical ? h - s : 0;
    const int32_t bandW = vertical ? w : s, bandH = vertical ? s : h;
    DrawThroughComb(context, state, 0, farX, farY, 0, 0, bandW, bandH, layerFlags);
    DrawThroughComb(context, state, 1, 0, 0, farX, farY, bandW, bandH, layerFlags);
    if (st && st->own.alpha && state->alpha[0] && s > 0) {
        // Where the halves overlap, the second blit copied comb 1's zero rows over the rows the
        // first one showed: those rows get comb 0's coverage back.
        BlitAlphaRect(state->alpha[0], farX, farY, st->own.alpha, 0, 0, bandW, bandH, 1, 0);
    }
    if (st) {
        // The blits leave presenting to the frame: the whole area changes at once.
        if (!(EffectLayerFlags(context) & EFFECTBLIT_NOPRESENT) && !seek)
            PresentEffectRect(context, st->own.bitmap, 0, 0, context->x, context->y, w, h, w, h, st->own.mask,
                              st->own.alpha, 0);
    } else if (state->work) {
        EffectPictureToScreen(context, state->work);
    }
    state->travelled = context->hide ? s - speed : s + speed;
    if (!seek) EndEffectFrame(context);
    return 0;
}

int NextInterlacedPushFrame(qzEffectContext* context, int32_t* done) {
    InterlacedPushState* state = static_cast<InterlacedPushState*>(context->state);
    const int32_t speed = context->speed;
    if (context->current == 0) {
        const int32_t extent = context->type == 100 ? context->height : context->width;
        state->travelled = context->hide ? extent - speed : speed;
    }
    ShowEffectLayer(context);
    return DrawInterlacedPush(context, state, false, done);
}

int RenderInterlacedPushFrame(qzEffectContext* context) {
    InterlacedPushState* state = static_cast<InterlacedPushState*>(context->state);
    const int error = BuildCombs(context, state);
    if (error) return error;
    const int32_t extent = context->type == 100 ? context->height : context->width;
    const int64_t moved = int64_t(context->current) * context->speed;
    state->travelled = static_cast<int32_t>(context->hide ? extent - moved : moved);
    int32_t done = 0;
    return DrawInterlacedPush(context, state, true, &done);
}

void FreeInterlacedPushEffect(qzEffectContext* context, int32_t) {
    InterlacedPushState* state = static_cast<InterlacedPushState*>(context->state);
    if (!state) return;
    DeleteCombs(state);
    DeleteBitMap(state->work);
    state->work = nullptr;
}

}  // namespace

const qzEffectRoutines kInterlacedPushRoutines = {SetUpInterlacedPush, NextInterlacedPushFrame,
                                                  RenderInterlacedPushFrame, FreeInterlacedPushEffect};
