/*
 * Carries out the drawing declared in the header for effects that composite a picture every frame.
 * DrawEffectPicturePart picks its path from the context: into the display state's own bitmaps of
 * the effect layer through EffectBlit, or through a scratch bitmap composed with two SafeBlt calls
 * and handed to DeliverToOutput. DisplaceEffectLines only adds locked pixel pointers and row
 * lengths to a job before DisplaceLines runs. FreeRollState releases what the roll and wallpaper
 * state head holds, then zeroes that head.
 */
#include "fx/effect_picture.h"

#include <cstdlib>

#include "display/layer.h"
#include "display/output_delivery.h"
#include "display/safe_blt.h"
#include "fx/effect_context.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/line_displace.h"

void DrawEffectPicturePart(const qzEffectPicturePart& part, qzEffectContext* context) {
    // The layer path needs both viaLayer and a layer; with viaLayer set but no layer, drawing
    // falls through to the scratch path below.
    if (context->viaLayer && context->layer) {
        qzLayerState* st = context->layer->display;
        uint32_t flags = part.layerFlags;
        // Only the flags of this one blit change; part.layerFlags itself is left as the caller set
        // it.
        if (context->replaying || context->bufferedDisplay) flags |= EFFECTBLIT_NOPRESENT;
        // The bounds of the destination come from the own bitmap when there is one (the effect's
        // bitmap of the effect area); otherwise the state's recorded size is used.
        const int32_t width = st->own.bitmap ? st->own.bitmap->width : st->width;
        const int32_t height = st->own.bitmap ? st->own.bitmap->height : st->height;
        // Screen coordinates are moved into the layer's bitmaps, which start at the effect area's
        // corner: with part.dx 120 and context->x 100, the rectangle lands at column 20.
        EffectBlit({.src = part.picture,
                    .srcMask = part.mask,
                    .srcAlpha = part.alpha,
                    .sx = part.sx,
                    .sy = part.sy,
                    .srcWidth = part.pictureWidth,
                    .srcHeight = part.pictureHeight,
                    .dst = st->own.bitmap,
                    .dstMask = st->own.mask,
                    .dstAlpha = st->own.alpha,
                    .dx = part.dx - context->x,
                    .dy = part.dy - context->y,
                    .dstWidth = width,
                    .dstHeight = height,
                    .w = part.w,
                    .h = part.h,
                    .flags = flags},
                   context);
        return;
    }
    qzBitMap* scratch = part.scratch;
    const int32_t w = part.w, h = part.h;
    // There is nothing to compose into without scratch, and nothing to draw for an empty rectangle
    // such as w 0.
    if (!scratch || w < 1 || h < 1) return;
    // Both blits write at 0, 0 of scratch and share these flags.
    const uint32_t compose = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    // The background goes in first, over the whole rectangle, so transparent pixels of the picture
    // show the background rather than whatever scratch held from an earlier frame.
    SafeBlt(context->vm, {.src = part.background,
                          .sx = part.sx,
                          .sy = part.sy,
                          .dst = scratch,
                          .dx = 0,
                          .dy = 0,
                          .width = w,
                          .height = h,
                          .srcWidth = part.pictureWidth,
                          .srcHeight = part.pictureHeight,
                          .dstWidth = w,
                          .dstHeight = h,
                          .flags = compose});
    // The same rectangle of the picture then goes over it, through its mask and alpha channel.
    SafeBlt(context->vm, {.src = part.picture,
                          .sx = part.sx,
                          .sy = part.sy,
                          .dst = scratch,
                          .dx = 0,
                          .dy = 0,
                          .width = w,
                          .height = h,
                          .srcWidth = part.pictureWidth,
                          .srcHeight = part.pictureHeight,
                          .dstWidth = w,
                          .dstHeight = h,
                          .flags = compose,
                          .mask = part.mask,
                          .alpha = part.alpha});
    // Scratch may be larger than w x h: its full size is passed, but only the w x h at its corner
    // is delivered at dx, dy.
    DeliverToOutput(context->vm, {.bitmap = scratch,
                                  .bitmapWidth = scratch->width,
                                  .bitmapHeight = scratch->height,
                                  .x = part.dx,
                                  .y = part.dy,
                                  .width = w,
                                  .height = h,
                                  .effectFlags = part.bltFlags});
}

void DisplaceEffectLines(const qzBitMap* source, qzBitMap* destination, qzDisplaceJob* request) {
    // The source is locked read-only and the destination writable; both locks release when the
    // function returns.
    BitMapLock from(source, LOCKF_READONLY);
    BitMapLock to(destination, 0);
    // When either lock fails, the request is left as it was and DisplaceLines is not called.
    if (!from.ok || !to.ok) return;
    request->source = from.info.pixels;
    request->destination = to.info.pixels;
    request->sourceRowLength = from.info.rowLength;
    request->destRowLength = to.info.rowLength;
    // Only the source's pixel size is passed, so the destination's pixels are stepped with the
    // same size.
    request->bytesPerPixel = from.info.bytesPerPixel;
    DisplaceLines(request);
}

// The completed flag is not used; context->state is read as the head record that the state block
// begins with.
void FreeRollState(qzEffectContext* context, int32_t) {
    qzRollStateHead* head = static_cast<qzRollStateHead*>(context->state);
    if (!head) return;
    DeleteBitMap(head->bitmaps[0]);
    DeleteBitMap(head->bitmaps[1]);
    DeleteMaskBitMap(head->mask);
    DeleteAlphaBitMap(head->alpha);
    // The buffer goes back with free, matching its malloc. Zeroing the head afterwards leaves no
    // pointer to released memory in it; the block itself stays with whoever owns context->state.
    free(head->buffer);
    *head = {};
}
