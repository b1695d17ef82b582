/*
 * Dissolves the new picture in pixel by pixel, using one random threshold per pixel that is fixed
 * at set-up. Each frame raises a level by the step and turns the thresholds below it into a plane.
 * In the layer path that plane is the layer's own mask or alpha channel, and the new picture is
 * copied into the layer's bitmap once. Otherwise it is a separate threshold mask, used to compose
 * the picture over the old one in a work bitmap. When the level passes 255, the picture's own mask
 * and alpha take over for the final frame.
 */
#include "fx/fx_dissolve.h"

#include <cstdlib>

#include "base/error_codes.h"
#include "display/layer.h"
#include "fx/effect_picture.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"
#include "gfx/line_displace.h"

namespace {

struct DissolveState {
    qzBitMap* work;       // the frame composed over the old picture (display path)
    qzBitMap* threshold;  // the pixels shown so far (display path)
    int32_t level;        // pixels whose threshold lies below are shown
    int32_t reverse;      // hiding a layer: the pixels below the level are cleared
    uint8_t* map;         // width x height thresholds 0..254
};

// Levels per frame: the speed constants give 4, 8 and 2; other values are kept within 1 to 8.
int32_t DissolveStepSize(int32_t speed) { return ClampEffectSpeed(speed, 4, 8, 2, 1, 8); }

bool InLayer(const qzEffectContext* context) { return context->viaLayer && context->layer; }

int SetUpDissolve(qzEffectContext* context) {
    int error = AllocEffectState(context, sizeof(DissolveState));
    if (error) return error;
    DissolveState* state = static_cast<DissolveState*>(context->state);
    const int32_t w = context->width, h = context->height;
    context->speed = DissolveStepSize(context->speed);
    if (InLayer(context)) {
        // In the layer path the new picture goes into the layer's bitmap once; the frames only
        // change which of its pixels the mask or alpha channel lets through.
        BlitBitMap(context->image, 0, 0, context->layer->display->own.bitmap, 0, 0, w, h);
    } else {
        state->work = CreateBitMap(w, h, 0, nullptr);
        if (!state->work) return ERR_BITMAP;
        state->threshold = CreateMaskBitMap(context->image, w, h, 1, nullptr, 0);
        if (!state->threshold) return ERR_ALLOCMASK;
    }
    // Negative sizes count as 0, and the extra byte keeps the allocation non-empty for an empty
    // area.
    state->map = static_cast<uint8_t*>(malloc(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) + 1));
    if (!state->map) return ERR_MEM;
    // The map is drawn once here and reused by every frame and by rendering from scratch, so a
    // rendered frame shows the same pixels as the frame sequence at that level.
    for (int64_t i = 0; i < int64_t(w) * h; i++) state->map[i] = static_cast<uint8_t>(rand() % 255);
    // Reverse clearing applies only to a layer being hidden; the display path always reveals.
    state->reverse = InLayer(context) && context->hide ? 1 : 0;
    context->total = GetEffectStepCount(256, context->speed, 1);
    return 0;
}

// The layer's mask or alpha channel (or the display path's threshold mask) for the level.
void ApplyThreshold(qzEffectContext* context, DissolveState* state) {
    qzThresholdJob job = {};
    job.width = context->width;
    job.height = context->height;
    job.map = state->map;
    job.reverse = state->reverse;
    // By default the picture's mask (possibly null) is thresholded into the display path's
    // threshold mask.
    const qzBitMap* source = context->imageMask;
    qzBitMap* destination = state->threshold;
    if (InLayer(context)) {
        const qzLayerState* st = context->layer->display;
        // A layer with alpha on both sides is thresholded into its alpha channel from the
        // picture's alpha. Any other layer is thresholded into its mask from the picture's mask.
        if (context->imageAlpha && st->own.alpha) {
            source = context->imageAlpha;
            destination = st->own.alpha;
            job.alphaKind = 1;
        } else {
            destination = st->own.mask;
        }
    }
    BitMapLock from(source, LOCKF_READONLY);
    BitMapLock to(destination, 0);
    // If the destination cannot be locked, or a given source cannot, the plane is left as it was
    // and no error is reported.
    if (!to.ok || (source && !from.ok)) return;
    if (source) {
        job.source = static_cast<const uint8_t*>(from.info.pixels);
        job.sourceBytesPerRow = from.info.rowLength;
    }
    job.destination = static_cast<uint8_t*>(to.info.pixels);
    job.destBytesPerRow = to.info.rowLength;
    ThresholdMapToPlane(&job, state->level);
}

// The layer's mask or alpha channel as the complete effect leaves it.
void FinishLayer(qzEffectContext* context) {
    qzLayerState* st = context->layer->display;
    const int32_t w = context->width, h = context->height;
    // When hiding, the picture ends erased from the layer without presenting. When showing, the
    // picture's exact alpha or mask is restored, or the whole area is made visible if the picture
    // has neither.
    if (context->hide) {
        EffectBlitWholeIntoLayer(context, context->image, nullptr, nullptr, EFFECTBLIT_ERASE | EFFECTBLIT_NOPRESENT);
    } else if (context->imageAlpha && st->own.alpha) {
        BlitAlphaRectClipped(context->imageAlpha, 0, 0, st->own.alpha, 0, 0, w, h, 0, 0);
    } else if (context->imageMask) {
        BlitMaskPlane(context->imageMask, 0, 0, st->own.mask, 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
    } else if (st->own.mask) {
        FillMaskRect(st->own.mask, 0, 0, w, h, MASKVISIBLE);
    } else if (st->own.alpha) {
        FillAlphaRect(st->own.alpha, 0, 0, w, h, 255);
    }
}

// The picture of the state's level; 1 when it is the complete one.
int DrawDissolve(qzEffectContext* context, DissolveState* state, int present) {
    // Example with step 4: NextDissolveFrame reaches levels 4, 8, …, 256, so the 64th frame is the
    // last one.
    const int last = state->level > 255;
    const int32_t w = context->width, h = context->height;
    if (InLayer(context)) {
        if (last)
            FinishLayer(context);
        else
            ApplyThreshold(context, state);
        qzLayerState* st = context->layer->display;
        // Presenting needs the caller's request (frame sequence only) and a layer whose flags
        // allow it.
        if (present && !(EffectLayerFlags(context) & EFFECTBLIT_NOPRESENT))
            PresentEffectRect(context, st->own.bitmap, 0, 0, context->x, context->y, w, h, w, h, st->own.mask,
                              st->own.alpha, 0);
        return last;
    }
    const qzBitMap* mask = context->imageMask;
    const qzBitMap* alpha = context->imageAlpha;
    if (!last) {
        ApplyThreshold(context, state);
        // Before the last frame, the threshold mask stands in for the picture's own mask and
        // alpha.
        mask = state->threshold;
        alpha = nullptr;
    }
    DrawEffectPicturePart({.picture = context->image,
                           .mask = mask,
                           .alpha = alpha,
                           .sx = 0,
                           .sy = 0,
                           .pictureWidth = w,
                           .pictureHeight = h,
                           .background = context->oldImage,
                           .scratch = state->work,
                           .dx = context->x,
                           .dy = context->y,
                           .w = w,
                           .h = h,
                           .bltFlags = context->bltFlags,
                           .layerFlags = 0},
                          context);
    return last;
}

int NextDissolveFrame(qzEffectContext* context, int32_t* done) {
    DissolveState* state = static_cast<DissolveState*>(context->state);
    if (!state) return 0;
    // The level rises before drawing, so the first frame already shows level = step.
    if (context->current == 0) state->level = 0;
    ShowEffectLayer(context);
    state->level += context->speed;
    if (DrawDissolve(context, state, 1)) *done = 1;
    EndEffectFrame(context);
    return 0;
}

int RenderDissolveFrame(qzEffectContext* context) {
    DissolveState* state = static_cast<DissolveState*>(context->state);
    if (!state) return 0;
    // Rendering from scratch works the level out from the frame index. It copies the picture into
    // the layer bitmap again and presents nothing.
    state->level = context->current * context->speed;
    if (InLayer(context))
        BlitBitMap(context->image, 0, 0, context->layer->display->own.bitmap, 0, 0, context->width, context->height);
    DrawDissolve(context, state, 0);
    return 0;
}

void FreeDissolveState(qzEffectContext* context, int32_t) {
    DissolveState* state = static_cast<DissolveState*>(context->state);
    if (!state) return;
    free(state->map);
    DeleteMaskBitMap(state->threshold);
    DeleteBitMap(state->work);
    *state = {};
}

}  // namespace

const qzEffectRoutines kDissolveRoutines = {SetUpDissolve, NextDissolveFrame, RenderDissolveFrame, FreeDissolveState};
