/*
 * Pushes the new picture in from one edge while the old one is squeezed into the rest. The effect
 * state is a single int32: the number of lines the new picture covers along the moving axis.
 * NextCrushFrame resets it on frame 0, and DrawCrush moves it on by the step after every drawing.
 * RenderCrushFrame instead works it out from the frame index alone. DrawScaledEffectPicture scales
 * each part to its rectangle and sends it either into the layer's bitmaps or straight to the
 * output.
 */
#include "fx/fx_crush.h"

#include "display/layer.h"
#include "display/output_delivery.h"
#include "gfx/bitmap.h"
#include "gfx/scale_bitmap.h"

namespace {

// Types 120 and 121 move along the width; every other crush type moves along the height.
bool Horizontal(int type) { return type == 120 || type == 121; }

}  // namespace

int DrawScaledEffectPicture(qzEffectContext* context, const qzBitMap* picture, const qzBitMap* mask,
                            const qzBitMap* alpha, int rx, int ry, int rw, int rh, bool present) {
    // An empty picture or an empty target rectangle is not an error: nothing is drawn and 0 is
    // returned, so callers may pass a leftover part of zero size.
    if (!picture || rw < 1 || rh < 1) return 0;
    qzBitMap *scaled = nullptr, *scaledMask = nullptr, *scaledAlpha = nullptr;
    // The whole area (context width x height) is scaled to rw x rh. The scaled mask and alpha are
    // requested only when their sources exist; otherwise they stay null.
    const int error = ScaleBitMap(picture, mask, alpha, 0, 0, nullptr, context->width, context->height, rw, rh, 0,
                                  &scaled, mask ? &scaledMask : nullptr, alpha ? &scaledAlpha : nullptr);
    if (error) return error;
    if (!scaled) return 0;
    if (context->viaLayer && context->layer) {
        qzLayerState* st = context->layer->display;
        // In the layer path the blit does not present when the caller asks for no presentation
        // (rendering a frame from scratch), while replaying, or on a buffered display.
        const bool quiet = !present || context->replaying || context->bufferedDisplay;
        EffectBlit({.src = scaled,
                    .srcMask = scaledMask,
                    .srcAlpha = scaledAlpha,
                    .sx = 0,
                    .sy = 0,
                    .srcWidth = rw,
                    .srcHeight = rh,
                    .dst = st->own.bitmap,
                    .dstMask = st->own.mask,
                    .dstAlpha = st->own.alpha,
                    .dx = rx,
                    .dy = ry,
                    .dstWidth = context->width,
                    .dstHeight = context->height,
                    .w = rw,
                    .h = rh,
                    .flags = quiet ? uint32_t(EFFECTBLIT_NOPRESENT) : 0u},
                   context);
    } else {
        DeliverToOutput(context->vm, {.bitmap = scaled,
                                      .mask = scaledMask,
                                      .alpha = scaledAlpha,
                                      .bitmapWidth = rw,
                                      .bitmapHeight = rh,
                                      .x = context->x + rx,
                                      .y = context->y + ry,
                                      .width = rw,
                                      .height = rh,
                                      .effectFlags = context->bltFlags});
    }
    DeleteBitMap(scaled);
    DeleteMaskBitMap(scaledMask);
    DeleteAlphaBitMap(scaledAlpha);
    return 0;
}

namespace {

int SetUpCrush(qzEffectContext* context) {
    const int32_t extent = Horizontal(context->type) ? context->width : context->height;
    const int error = AllocEffectState(context, sizeof(int32_t));
    if (error) return error;
    // The step also serves as the first size, so frame 0 already shows one step of the new
    // picture.
    context->speed = GetEffectStepSize(context->speed, extent, 60, 30, 120);
    *static_cast<int32_t*>(context->state) = context->speed;
    context->total = GetEffectStepCount(extent - context->speed, context->speed, 0);
    return 0;
}

// Draws the new picture over *size lines (at most the extent, which completes it: 1 in *done) and
// the old one in the rest, and moves *size on by a step; `next` when drawing the next frame (not
// rendering one from scratch).
int DrawCrush(qzEffectContext* context, int32_t* size, bool next, int32_t* done) {
    const int type = context->type;
    const int32_t w = context->width, h = context->height;
    const int32_t extent = Horizontal(type) ? w : h;
    int32_t n = *size;
    // Clamping to the extent makes the final frame cover the whole axis with the new picture and
    // report completion, however far the last step overshot.
    if (n >= extent) {
        n = extent;
        *done = 1;
    }
    if (context->emu.on) RefreshEmuBuffers(context, 3);
    // The new picture's rectangle and the old one's beside it.
    int32_t nx = 0, ny = 0, nw = w, nh = h, ox = 0, oy = 0, ow = w, oh = h;
    switch (type) {
    // Example with w = 100 and n = 30: type 120 puts the new picture at x 0..29 and the old one at
    // x 30..99. Type 121 mirrors that, with the new picture at x 70 and the old one at x 0 with
    // width 70.
    case 120:
        nw = n;
        ox = n;
        ow = w - n;
        break;
    case 121:
        nx = w - n;
        nw = n;
        ow = w - n;
        break;
    // Type 122 and the default (any other type) do the same along y: 122 grows the new picture
    // from the top, the default from the bottom.
    case 122:
        nh = n;
        oy = n;
        oh = h - n;
        break;
    default:
        ny = h - n;
        nh = n;
        oh = h - n;
        break;
    }
    int error =
        DrawScaledEffectPicture(context, context->image, context->imageMask, context->imageAlpha, nx, ny, nw, nh, next);
    // Once n reaches the extent the old part has no lines left and is skipped.
    if (!error && extent - n > 0)
        error = DrawScaledEffectPicture(context, context->oldImage, nullptr, nullptr, ox, oy, ow, oh, next);
    if (error) return error;
    *size = n + context->speed;
    return 0;
}

int NextCrushFrame(qzEffectContext* context, int32_t* done) {
    int32_t* size = static_cast<int32_t*>(context->state);
    if (!size) return 0;
    if (context->current == 0) *size = context->speed;
    ShowEffectLayer(context);
    const int error = DrawCrush(context, size, true, done);
    if (error) return error;
    EndEffectFrame(context);
    return 0;
}

int RenderCrushFrame(qzEffectContext* context) {
    int32_t* size = static_cast<int32_t*>(context->state);
    if (!size) return 0;
    const int32_t extent = Horizontal(context->type) ? context->width : context->height;
    // The product is worked out in 64 bits and clamped to the extent, so a large frame index
    // cannot overflow. For example, frame 3 with step 40 and extent 100 gives 120, which is drawn
    // as 100.
    const int64_t reached = int64_t(context->current) * context->speed;
    *size = int32_t(reached < extent ? reached : extent);
    int32_t done = 0;
    return DrawCrush(context, size, false, &done);
}

}  // namespace

// No free routine is given; the state is a single integer.
const qzEffectRoutines kCrushRoutines = {SetUpCrush, NextCrushFrame, RenderCrushFrame, nullptr};
