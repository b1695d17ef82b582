/*
 * Draws a rectangle of a bitmap into the effect area. When the effect runs through its layer, it
 * goes into the layer's own bitmaps with EffectBlit; otherwise it is delivered to the current
 * output. DrawScaledEffectPart draws a part as it is when the sizes match. Otherwise it scales the
 * part into a new bitmap, draws that the same way and deletes it.
 */
#include "fx/fx_area_draw.h"

#include "display/layer.h"
#include "display/output_delivery.h"
#include "gfx/bitmap.h"
#include "gfx/scale_bitmap.h"

void DrawEffectArea(qzEffectContext* context, const qzBitMap* source, const qzBitMap* mask, const qzBitMap* alpha,
                    int sx, int sy, int dx, int dy, int w, int h, int srcWidth, int srcHeight, uint32_t layerFlags,
                    bool addOrigin) {
    // An empty size draws nothing on either path.
    if (w < 1 || h < 1) return;
    // viaLayer without a layer falls through to the screen path.
    if (context->viaLayer && context->layer) {
        qzLayerState* st = context->layer->display;
        // The destination is the area's own width x height, so dx and dy stay relative to the area
        // here.
        EffectBlit({.src = source,
                    .srcMask = mask,
                    .srcAlpha = alpha,
                    .sx = sx,
                    .sy = sy,
                    .srcWidth = srcWidth,
                    .srcHeight = srcHeight,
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
    // Only the screen path adds the area's position: with the area at (100, 50), dx = 10 lands at
    // x = 110.
    if (addOrigin) {
        dx += context->x;
        dy += context->y;
    }
    // On this path layerFlags is unused and the context's bltFlags apply.
    DeliverToOutput(context->vm, {.bitmap = source,
                                  .mask = mask,
                                  .alpha = alpha,
                                  .bitmapWidth = srcWidth,
                                  .bitmapHeight = srcHeight,
                                  .sx = sx,
                                  .sy = sy,
                                  .x = dx,
                                  .y = dy,
                                  .width = w,
                                  .height = h,
                                  .effectFlags = context->bltFlags});
}

int DrawScaledEffectPart(qzEffectContext* context, const qzBitMap* source, int sx, int sy, int sw, int sh, int dx,
                         int dy, int nw, int nh, uint32_t layerFlags) {
    if (!source || sw < 1 || sh < 1 || nw < 1 || nh < 1) return 0;
    // At the same size the part is drawn straight from the source, whose full size bounds sx and
    // sy.
    if (nw == sw && nh == sh) {
        DrawEffectArea(context, source, nullptr, nullptr, sx, sy, dx, dy, nw, nh, source->width, source->height,
                       layerFlags, false);
        return 0;
    }
    qzBitMap* scaled = nullptr;
    const int error =
        ScaleBitMap(source, nullptr, nullptr, sx, sy, nullptr, sw, sh, nw, nh, 0, &scaled, nullptr, nullptr);
    if (error) return error;
    // With no error and no bitmap, nothing is drawn and 0 is returned.
    if (!scaled) return 0;
    // The scaled bitmap holds only the part, so it is read from (0, 0) at nw x nh.
    DrawEffectArea(context, scaled, nullptr, nullptr, 0, 0, dx, dy, nw, nh, nw, nh, layerFlags, false);
    DeleteBitMap(scaled);
    return 0;
}
