/*
 * Routes effect drawing either into the bitmaps of the layer's display state or onto the current
 * output, so one call serves both paths. A helper yields the layer state only when it can be drawn
 * into. The drawing, erasing and presenting routines do nothing when that state is missing.
 * Callers pass offsets in the area. PresentEffectArea always adds the area's origin to reach the
 * display, while DrawEffectPicture adds it only when asked.
 */
#include "fx/fx_layer_draw.h"

#include "display/layer.h"
#include "display/output_delivery.h"
#include "fx/effect_context.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"

namespace {

// Returns the layer state only when the effect draws through a layer and the layer, its display
// state and that state's own bitmap all exist.
qzLayerState* EffectLayerState(const qzEffectContext* context) {
    if (!context->viaLayer || !context->layer) return nullptr;
    qzLayerState* st = context->layer->display;
    return st && st->own.bitmap ? st : nullptr;
}

}  // namespace

void DrawEffectPicture(qzEffectContext* context, const qzBitMap* picture, const qzBitMap* mask, const qzBitMap* alpha,
                       int pictureWidth, int pictureHeight, int sx, int sy, int dx, int dy, int w, int h,
                       uint32_t layerFlags, int atOrigin) {
    if (!picture) return;
    // Clips a negative source start while keeping the source's lines where they would have landed.
    // For example, sx -10, dx 5 and w 30 become sx 0, dx 15 and w 20.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (w < 1 || h < 1) return;
    // Through a layer, the destination is the layer's own bitmap, mask and alpha, sized as the
    // area. `layerFlags` is used only on this path.
    if (context->viaLayer) {
        qzLayerState* st = EffectLayerState(context);
        if (!st) return;
        EffectBlit({.src = picture,
                    .srcMask = mask,
                    .srcAlpha = alpha,
                    .sx = sx,
                    .sy = sy,
                    .srcWidth = pictureWidth,
                    .srcHeight = pictureHeight,
                    .dst = st->own.bitmap,
                    .dstMask = st->own.mask,
                    .dstAlpha = st->own.alpha,
                    .dx = dx,
                    .dy = dy,
                    .dstWidth = context->width,
                    .dstHeight = context->height,
                    .w = w,
                    .h = h,
                    .flags = layerFlags},
                   context);
        return;
    }
    // On the display path, `atOrigin` decides whether the area's origin is added to the
    // destination. The context's bltFlags are passed in place of `layerFlags`.
    const int ox = atOrigin ? context->x : 0;
    const int oy = atOrigin ? context->y : 0;
    DeliverToOutput(context->vm, {.bitmap = picture,
                                  .mask = mask,
                                  .alpha = alpha,
                                  .bitmapWidth = pictureWidth,
                                  .bitmapHeight = pictureHeight,
                                  .sx = sx,
                                  .sy = sy,
                                  .x = ox + dx,
                                  .y = oy + dy,
                                  .width = w,
                                  .height = h,
                                  .effectFlags = context->bltFlags});
}

void EraseEffectLayerRect(qzEffectContext* context, int x, int y, int w, int h, uint32_t flags) {
    qzLayerState* st = EffectLayerState(context);
    if (!st || w < 1 || h < 1) return;
    // Erasing names the same layer bitmap as both source and destination at the same spot, with
    // the erase flag added to the caller's flags.
    EffectBlit({.src = st->own.bitmap,
                .sx = x,
                .sy = y,
                .srcWidth = context->width,
                .srcHeight = context->height,
                .dst = st->own.bitmap,
                .dstMask = st->own.mask,
                .dstAlpha = st->own.alpha,
                .dx = x,
                .dy = y,
                .dstWidth = context->width,
                .dstHeight = context->height,
                .w = w,
                .h = h,
                .flags = flags | EFFECTBLIT_ERASE},
               context);
}

void PresentEffectArea(qzEffectContext* context, int x, int y, int w, int h) {
    qzLayerState* st = EffectLayerState(context);
    // Nothing is presented while replaying.
    if (!st || context->replaying || w < 1 || h < 1) return;
    // The rectangle is read at its area offset and shown on the display at that offset plus the
    // area's origin.
    PresentEffectRect(context, st->own.bitmap, x, y, context->x + x, context->y + y, w, h, context->width,
                      context->height, st->own.mask, st->own.alpha, 0);
}

void ComposeEffectPicture(const qzBitMap* src, const qzBitMap* mask, const qzBitMap* alpha, int sx, int sy,
                          qzBitMap* dst, int dx, int dy, int w, int h) {
    // Nothing is drawn when either bitmap is missing or ClipEffectBlit rejects the rectangle
    // against the two bitmaps' sizes.
    if (!src || !dst || !ClipEffectBlit(sx, sy, dx, dy, w, h, src->width, src->height, dst->width, dst->height)) return;
    // A mask takes precedence over an alpha channel. With neither, the rectangle is copied
    // plainly.
    if (mask)
        BlitBitMapMasked(src, sx, sy, dst, dx, dy, w, h, mask);
    else if (alpha)
        BlitBitMapAlpha(src, sx, sy, dst, dx, dy, w, h, alpha);
    else
        BlitBitMap(src, sx, sy, dst, dx, dy, w, h);
}

uint32_t EffectFrameFlags(const qzEffectContext* context, uint32_t base) {
    if (context->replaying || context->bufferedDisplay) base |= EFFECTBLIT_NOPRESENT;
    return base;
}
