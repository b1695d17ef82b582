// The drawing operations of the effect routines: the layer blit that records what is revealed, the
// presentation of a layer rectangle, fills, plain clipped blits, screen grabs, and the helpers of
// the routines' contract.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_pixels.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_redraw.h"
#include "display/layer_refresh.h"
#include "display/layer_source.h"
#include "display/layer_system.h"
#include "display/output_delivery.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "display/window_present.h"
#include "fx/effect_context.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/clip_region.h"
#include "gfx/copy_bitmap.h"
#include "gfx/draw_modes.h"

namespace {

// The display's picture, or null when the context has no display; a display with no picture shown
// gives null too, and every caller below then does nothing.
qzBGPic* ShownPicture(const qzEffectContext* context) { return context->display ? context->display->bgpic : nullptr; }

// The buffer the display shows its picture from while it scales: the second buffer that the
// first one is mirrored into, else the first.
qzBitMap* ScaledBackBuffer(qzDisplay* display) {
    // Chosen only while the display scales: with no second buffer the first one takes the drawing
    // directly.
    return display->secondBuffer ? display->secondBuffer : display->displayBuffer;
}

}  // namespace

// Null without a display, without a shown picture, or when the picture has no clip region.
const qzClipRegion* ShownClipRegion(const qzEffectContext* context) {
    qzBGPic* pic = ShownPicture(context);
    return pic ? static_cast<const qzClipRegion*>(pic->clipRegion) : nullptr;
}

// The picture is read as exactly width x height, so it must be of the area's size; bltFlags
// carries a routine's direct-drawing flags to the output.
void EffectPictureToScreen(qzEffectContext* context, const qzBitMap* picture, const qzBitMap* mask,
                           const qzBitMap* alpha) {
    const int32_t w = context->width, h = context->height;
    DeliverToOutput(context->vm, {.bitmap = picture,
                                  .mask = mask,
                                  .alpha = alpha,
                                  .bitmapWidth = w,
                                  .bitmapHeight = h,
                                  .x = context->x,
                                  .y = context->y,
                                  .width = w,
                                  .height = h,
                                  .effectFlags = context->bltFlags});
}

// Does nothing when the display, its picture, its first buffer or the effect's image is missing.
// Each buffer's size is taken as the shown picture's, so an area that reaches past the picture is
// cut at its edges.
void DrawEffectEndPicture(qzEffectContext* context) {
    qzDisplay* display = context->display;
    const qzBGPic* pic = ShownPicture(context);
    if (!display || !pic || !display->displayBuffer || !context->image) return;
    const int32_t w = context->width, h = context->height;
    const qzClipRegion* clip =
        (context->bltFlags & SAFEBLT_NOCLIP) ? nullptr : static_cast<const qzClipRegion*>(pic->clipRegion);
    // The first buffer, and the second one that mirrors it while the display scales the picture.
    qzBitMap* const buffers[2] = {display->displayBuffer, context->scaled ? display->secondBuffer : nullptr};
    // The second slot is null unless the display is scaled, and a null slot is skipped, so an
    // unscaled display gets exactly one blit.
    for (qzBitMap* buffer : buffers) {
        if (!buffer) continue;
        // The clip region goes to SafeBlt only when bltFlags lacks SAFEBLT_NOCLIP; without a
        // region, NOCLIP is passed on so the blit is not clipped by anything else.
        SafeBlt(context->vm, {.src = context->image,
                              .sx = 0,
                              .sy = 0,
                              .dst = buffer,
                              .dx = context->x,
                              .dy = context->y,
                              .width = w,
                              .height = h,
                              .srcWidth = w,
                              .srcHeight = h,
                              .dstWidth = pic->width,
                              .dstHeight = pic->height,
                              .flags = SAFEBLT_TARGETONLY | SAFEBLT_NOSPRITES | (clip ? 0u : uint32_t(SAFEBLT_NOCLIP)),
                              .mask = context->imageMask,
                              .alpha = context->imageAlpha,
                              .clipRegion = clip});
    }
    // The buffers are written first and only then is the area redrawn and refreshed; the other
    // order would show the frame before the last one.
    RedrawAndRefreshRect(context->vm, context->x, context->y, display, context->x, context->y, w, h);
}

// The order is fixed: the old picture first, then the shaped picture over it.
void ComposeOverOldPicture(qzEffectContext* context, qzBitMap* composite, const qzBitMap* picture, const qzBitMap* mask,
                           const qzBitMap* alpha) {
    const int32_t w = context->width, h = context->height;
    const qzSafeBlt whole = {.src = nullptr,
                             .sx = 0,
                             .sy = 0,
                             .dst = composite,
                             .dx = 0,
                             .dy = 0,
                             .width = w,
                             .height = h,
                             .srcWidth = w,
                             .srcHeight = h,
                             .dstWidth = w,
                             .dstHeight = h,
                             .flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES};
    // Without an old picture, composite is not cleared: where the mask hides the picture, it keeps
    // whatever it held before.
    if (context->oldImage) {
        qzSafeBlt old = whole;
        old.src = context->oldImage;
        SafeBlt(context->vm, old);
    }
    qzSafeBlt shaped = whole;
    shaped.src = picture;
    shaped.mask = mask;
    shaped.alpha = alpha;
    SafeBlt(context->vm, shaped);
}

// Example: speed 50 with low 1 and high 20 gives 20. The three speed constants bypass the range,
// but any other negative, such as -4, is raised to low.
int ClampEffectSpeed(int speed, int normal, int fast, int slow, int low, int high) {
    switch (speed) {
    case QZ_EFFECT_NORMALSPEED: return normal;
    case QZ_EFFECT_FASTSPEED: return fast;
    case QZ_EFFECT_SLOWSPEED: return slow;
    default: return speed < low ? low : speed > high ? high : speed;
    }
}

// Example: NORMALSPEED with extent 640 and normalDivisor 32 gives 20. FASTSPEED with extent 10 and
// divisor 32 gives 0, raised to 1. A zero divisor gives the whole extent, one step. A given speed
// of 0 or below also becomes 1.
int GetEffectStepSize(int speed, int extent, int normalDivisor, int fastDivisor, int slowDivisor) {
    int size = speed;
    if (speed == QZ_EFFECT_NORMALSPEED)
        size = normalDivisor ? extent / normalDivisor : extent;
    else if (speed == QZ_EFFECT_FASTSPEED)
        size = fastDivisor ? extent / fastDivisor : extent;
    else if (speed == QZ_EFFECT_SLOWSPEED)
        size = slowDivisor ? extent / slowDivisor : extent;
    return size < 1 ? 1 : size;
}

// Example: distance 100 with step 30 gives q = 4; exact returns 4, otherwise 5. A step below 1
// counts as 1. The sum is formed in 64 bits, so a distance near INT_MAX cannot overflow.
int GetEffectStepCount(int distance, int stepSize, int exact) {
    if (distance < 1) return 1;
    if (stepSize < 1) stepSize = 1;
    const int64_t q = (int64_t(distance) + stepSize - 1) / stepSize;
    return static_cast<int>(exact ? q : q + 1);
}

// The state pointers are compared by identity: a layer counts as transformed when its transformed
// state is not its base, or its display state is not its transformed state.
int IsEffectLayerDecorated(const qzLayer* layer) {
    if (!layer) return 0;
    return layer->border.border || layer->shadow.shadow || layer->transformed != layer->base ||
           layer->display != layer->transformed;
}

// Transparency or any enabled filter rules the layer out even when it is undecorated.
int IsEffectLayerPlain(const qzLayer* layer) {
    if (!layer || IsEffectLayerDecorated(layer) || layer->transparency) return 0;
    for (const qzFilterEntry& filter : layer->filters)
        if (filter.enabled) return 0;
    return 1;
}

// Example: a picture of width 1920 with scaledWidth 640 gives a ratio of 3, so 3. A width of 1000
// gives 1.5625, rounded up to 2. A ratio of 1 or less gives 1.
int32_t EffectPixelsPerPicturePixel(const qzEffectContext* context, bool vertical) {
    const qzLayer* layer = context->layer;
    if (!context->viaLayer || !layer || layer->display == layer->transformed) return 1;
    const qzBGPic* pic = FindBGPicOfLayer(layer);
    // The picture of a display that scales its layers is of the window's size, its scaled size
    // the picture's own.
    if (!pic || pic->scaledWidth < 1 || pic->scaledHeight < 1) return 1;
    // The ratio uses height over scaledHeight for rows and width over scaledWidth for columns.
    const double ratio = vertical ? double(pic->height) / pic->scaledHeight : double(pic->width) / pic->scaledWidth;
    return ratio > 1 ? int32_t(std::ceil(ratio)) : 1;
}

void EffectBlit(const qzEffectBlit& blit, qzEffectContext* context) {
    const qzBitMap* src = blit.src;
    const qzBitMap *srcMask = blit.srcMask, *srcAlpha = blit.srcAlpha;
    qzBitMap *dst = blit.dst, *dstMask = blit.dstMask, *dstAlpha = blit.dstAlpha;
    int sx = blit.sx, sy = blit.sy, dx = blit.dx, dy = blit.dy, w = blit.w, h = blit.h;
    const int srcWidth = blit.srcWidth, srcHeight = blit.srcHeight;
    const uint32_t flags = blit.flags;
    // A negative source offset drops the whole blit rather than being clipped; only the
    // destination side goes through ClipBlitRect.
    if (sx < 0 || sy < 0) return;
    // ClipBlitRect gets no clip region here, so only the two bitmap sizes cut the rectangle.
    ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, srcWidth, srcHeight, blit.dstWidth, blit.dstHeight, 0);
    if (w < 1 || h < 1) return;
    // Recording needs a context and no NORECORD flag. It writes into effectAlpha when there is
    // one, else into effectMask.
    const bool record = context && !(flags & EFFECTBLIT_NORECORD);
    // Erasing prefers the destination's alpha channel over its mask; a destination with neither
    // keeps its pixels. ERASESET turns clearing into making the area fully visible.
    if (flags & EFFECTBLIT_ERASE) {
        const bool set = flags & EFFECTBLIT_ERASESET;
        if (dstAlpha)
            FillAlphaRect(dstAlpha, dx, dy, w, h, set ? 255 : 0);
        else if (dstMask)
            FillMaskRect(dstMask, dx, dy, w, h, set ? MASKVISIBLE : MASKINVISIBLE);
        if (record) {
            if (context->effectAlpha)
                FillAlphaRect(context->effectAlpha, dx, dy, w, h, set ? 255 : 0);
            else if (context->effectMask)
                FillMaskRect(context->effectMask, dx, dy, w, h, set ? MASKVISIBLE : MASKINVISIBLE);
        }
    } else {
        // The shape is copied from the source's mask first, else from its alpha channel. Revealed
        // pixels are recorded as fully visible, whatever the source's shape.
        if (srcMask) {
            if (dstMask)
                BlitMaskPlane(srcMask, sx, sy, dstMask, dx, dy, w, h,
                              (flags & EFFECTBLIT_MASKVISIBLE) ? MASKVISIBLE : MASKVANILLACOPY, nullptr, 0);
            if (record && context->effectMask) FillMaskRect(context->effectMask, dx, dy, w, h, MASKVISIBLE);
        } else if (srcAlpha) {
            if (dstAlpha) BlitAlphaRect(srcAlpha, sx, sy, dstAlpha, dx, dy, w, h, 0, 0);
            if (record && context->effectAlpha) FillAlphaRect(context->effectAlpha, dx, dy, w, h, 255);
        } else if (dstMask) {
            // An unshaped source makes the whole rectangle visible in the destination's mask.
            FillMaskRect(dstMask, dx, dy, w, h, MASKVISIBLE);
        }
        if (dst) {
            // BLEND changes only how colour is copied, and only when the source has a mask or
            // alpha channel; otherwise this is a plain copy.
            if (!(flags & EFFECTBLIT_BLEND))
                BlitBitMap(src, sx, sy, dst, dx, dy, w, h);
            else if (srcMask)
                BlitBitMapMasked(src, sx, sy, dst, dx, dy, w, h, srcMask);
            else if (srcAlpha)
                BlitBitMapAlpha(src, sx, sy, dst, dx, dy, w, h, srcAlpha);
            else
                BlitBitMap(src, sx, sy, dst, dx, dy, w, h);
        }
    }
    // Presented only with a context that animates a layer and no NOPRESENT flag. dx and dy are
    // area coordinates, so the effect's x, y are added to reach the screen. An erase passes its
    // source too.
    if (context && !(flags & EFFECTBLIT_NOPRESENT) && context->layer)
        PresentEffectRect(context, src, sx, sy, dx + context->x, dy + context->y, w, h, srcWidth, srcHeight, srcMask,
                          srcAlpha, flags);
}

// context->layer must not be null: its display state is read unchecked. Both sides are taken as
// the area's size at 0, 0.
void EffectBlitWholeIntoLayer(qzEffectContext* context, const qzBitMap* src, const qzBitMap* mask,
                              const qzBitMap* alpha, uint32_t flags) {
    qzLayerState* st = context->layer->display;
    const int w = context->width, h = context->height;
    EffectBlit({.src = src,
                .srcMask = mask,
                .srcAlpha = alpha,
                .sx = 0,
                .sy = 0,
                .srcWidth = w,
                .srcHeight = h,
                .dst = st->own.bitmap,
                .dstMask = st->own.mask,
                .dstAlpha = st->own.alpha,
                .dx = 0,
                .dy = 0,
                .dstWidth = w,
                .dstHeight = h,
                .w = w,
                .h = h,
                .flags = flags},
               context);
}

// Does nothing without a layer, with noBorderFade set, or when the layer has neither border nor
// shadow.
void SetEffectBorderFade(qzEffectContext* context) {
    qzLayer* layer = context->layer;
    if (!layer || context->options.noBorderFade || !(layer->border.border || layer->shadow.shadow)) return;
    // Opacity-driving types write opacity + 1 into both fade words, so opacity 0..254 becomes
    // 1..255.
    if (EffectDrivesOpacity(context->type)) {
        layer->effectFade[0] = context->opacity + 1;
        layer->effectFade[1] = context->opacity + 1;
        return;
    }
    // Example: current 3 of total 10 gives 0.3 * 255 = 76.5, truncated to 76; when hiding this
    // becomes 179, stored as 180. A total of 0 counts as complete, 255, stored as 256, or 1 when
    // hiding. Only the second word is set here.
    const double fraction = context->total > 0 ? double(context->current) / context->total : 1.0;
    int level = static_cast<int>(fraction * 255.0);
    if (level > 255) level = 255;
    if (context->hide) level = 255 - level;
    layer->effectFade[1] = level + 1;
}

void PresentEffectRect(qzEffectContext* context, const qzBitMap* bitmap, int sx, int sy, int dx, int dy, int w, int h,
                       int srcWidth, int srcHeight, const qzBitMap* mask, const qzBitMap* alpha, uint32_t flags) {
    qzLayer* layer = context->layer;
    qzDisplay* display = context->display;
    qzBGPic* pic = ShownPicture(context);
    // Nothing to present without a layer, a display or a shown picture.
    if (!layer || !display || !pic) return;
    // A filtered copy was made of the layer's bitmaps before the effect drew into them.
    FreeBitMapTrio(&layer->display->cached);
    qzLayerState* st = layer->display;
    // The same transformation test that IsEffectLayerDecorated makes.
    const bool transformed = layer->transformed != layer->base || layer->display != layer->transformed;
    // For a decorated layer the rectangle given is dropped: the layer's whole bounds on the
    // picture are presented from 0, 0, and the border fade is brought up to date first.
    if (IsEffectLayerDecorated(layer)) {
        const qzLayerBox bounds = GetLayerBounds(context->vm, layer, st);
        sx = 0;
        sy = 0;
        dx = bounds.x;
        dy = bounds.y;
        w = bounds.width;
        h = bounds.height;
        srcWidth = bounds.width;
        srcHeight = bounds.height;
        SetEffectBorderFade(context);
        // The transformed layer's caches are freed so that its transformed drawing is made again
        // from the bitmaps the effect changed.
        if (transformed) FreeLayerCaches(layer);
    }
    // The rectangle is cut to the layer state's clip region, when it has one, and to the shown
    // picture's size.
    ClipBlitRect(st->clipRegion, &sx, &sy, &dx, &dy, &w, &h, srcWidth, srcHeight, pic->width, pic->height,
                 st->clipRegion != nullptr);
    // Nothing left, or a source offset still negative after clipping, presents nothing.
    if (w < 1 || h < 1 || sx < 0 || sy < 0) return;
    // A clip region with a mask has a shape that a plain copy would not respect.
    const bool shapedClip = st->clipRegion && st->clipRegion->mask;
    // Fast path: an unshaped, unerased rectangle of a plain layer that nothing covers is copied
    // straight from the bitmap.
    if (!(flags & EFFECTBLIT_ERASE) && !shapedClip && !mask && !alpha && IsEffectLayerPlain(layer) &&
        !IsEffectLayerDecorated(layer) && IsLayerUncovered(pic, layer)) {
        // While the display scales, the fast path only fills the back buffer; EndEffectFrame
        // brings that buffer to the screen.
        if (context->scaled) {
            qzBitMap* back = ScaledBackBuffer(display);
            if (back) BlitBitMap(bitmap, sx, sy, back, dx, dy, w, h);
        } else {
            PresentPicture(display, {.source = bitmap, .sx = sx, .sy = sy, .x = dx, .y = dy, .width = w, .height = h});
        }
        return;
    }
    // The slow path needs the second buffer: without one, nothing is presented.
    qzBitMap* back = display->secondBuffer;
    if (!back) return;
    // The picture's layers under the rectangle are drawn again into the second buffer, so covering
    // layers, shaped clips and erased pixels come out right.
    RedrawPictureLayers(context->vm, display, pic, back, dx, dy, w, h, 0);
    // A scaled display leaves this buffer for the frame's end presentation, except when
    // PRESENTBOUNDS asks for the blit now, as EndEffectFrame does.
    if (!context->scaled || (flags & EFFECTBLIT_PRESENTBOUNDS))
        SafeBlt(context->vm, {.src = back,
                              .sx = dx,
                              .sy = dy,
                              .dx = dx,
                              .dy = dy,
                              .width = w,
                              .height = h,
                              .srcWidth = back->width,
                              .srcHeight = back->height,
                              .dstWidth = pic->width,
                              .dstHeight = pic->height,
                              .flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES});
}

// A non-positive width or height draws nothing.
void FillEffectRect(qzEffectContext* context, int x, int y, int w, int h, uint32_t colour, uint32_t flags) {
    if (w < 1 || h < 1) return;
    // Layer drawing fills only the colour bitmap at area coordinates: its mask and alpha channel
    // stay as they are. The rectangle is then presented through them at the screen position.
    if (context->viaLayer && context->layer) {
        qzLayerState* st = context->layer->display;
        if (!st->own.bitmap) return;
        FillBitMapRect(st->own.bitmap, x, y, w, h, colour);
        if (!(flags & EFFECTBLIT_NOPRESENT))
            PresentEffectRect(context, st->own.bitmap, x, y, x + context->x, y + context->y, w, h,
                              st->own.bitmap->width, st->own.bitmap->height, st->own.mask, st->own.alpha, flags);
        return;
    }
    // Direct drawing: a solid block through the same blit as the pictures, so that the fill lands
    // in the buffers the effect's other drawing reaches and is presented alike.
    qzBitMap* block = CreateBitMap(w, h, 0, nullptr);
    if (!block) return;
    FillBitMapRect(block, 0, 0, w, h, colour);
    DeliverToOutput(context->vm, {.bitmap = block,
                                  .bitmapWidth = w,
                                  .bitmapHeight = h,
                                  .x = x,
                                  .y = y,
                                  .width = w,
                                  .height = h,
                                  .effectFlags = context->bltFlags});
    DeleteBitMap(block);
}

// Example: sx = -5, dx = 10, w = 20 gives sx = 0, dx = 15, w = 15. Then dx = -3 with sx = 0 gives
// sx = 3, dx = 0 and w reduced by 3.
bool ClipEffectBlit(int& sx, int& sy, int& dx, int& dy, int& w, int& h, int srcWidth, int srcHeight, int dstWidth,
                    int dstHeight) {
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
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    // The size is cut to the source first, then to the destination; each cut only shrinks it.
    if (sx + w > srcWidth) w = srcWidth - sx;
    if (sy + h > srcHeight) h = srcHeight - sy;
    if (dx + w > dstWidth) w = dstWidth - dx;
    if (dy + h > dstHeight) h = dstHeight - dy;
    return w >= 1 && h >= 1;
}

// Silently draws nothing when clipping leaves no rectangle.
void ClippedBlit(const qzBitMap* src, int sx, int sy, qzBitMap* dst, int dx, int dy, int w, int h, int srcWidth,
                 int srcHeight, int dstWidth, int dstHeight) {
    if (ClipEffectBlit(sx, sy, dx, dy, w, h, srcWidth, srcHeight, dstWidth, dstHeight))
        BlitBitMap(src, sx, sy, dst, dx, dy, w, h);
}

// Returns 0 without drawing when there is no display, picture or dst, or when the rectangle lies
// outside the picture. Example: x = -10, w = 50 reads from sx = 0, w = 40 and lands at dx = 10 in
// dst.
int GrabScreenRect(qzEffectContext* context, qzBitMap* dst, int x, int y, int w, int h) {
    qzDisplay* display = context->display;
    qzBGPic* pic = ShownPicture(context);
    if (!display || !pic || !dst) return 0;
    int sx = x, sy = y, dx = 0, dy = 0;
    // The rectangle cut to the picture; dx, dy say where what is left lands in dst.
    if (sx < 0) {
        dx = -sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy = -sy;
        h += sy;
        sy = 0;
    }
    // The right and bottom edges are cut to the picture here; dst's own size is applied later by
    // ClippedBlit.
    if (sx + w > pic->width) w = pic->width - sx;
    if (sy + h > pic->height) h = pic->height - sy;
    if (w < 1 || h < 1) return 0;
    // The scratch picture goes also when memory runs out while the layers are drawn into it.
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> scratch(CreateBitMap(pic->width, pic->height, 0, nullptr),
                                                           DeleteBitMap);
    if (!scratch) return ERR_BITMAP;
    // The scratch picture is of the whole picture's size, but only the grabbed rectangle is drawn
    // into it.
    RedrawPictureLayers(context->vm, display, pic, scratch.get(), sx, sy, w, h, 0);
    // dst's parts outside the grabbed rectangle keep their old pixels.
    ClippedBlit(scratch.get(), sx, sy, dst, dx, dy, w, h, pic->width, pic->height, dst->width, dst->height);
    return 0;
}

int GetLayerEffectImage(qzEffectContext* context, qzLayer* layer, qzBitMap** image, qzBitMap** mask, qzBitMap** alpha,
                        int32_t* width, int32_t* height, int32_t* ownsImage, int32_t* ownsMask, int32_t* ownsAlpha) {
    // The content before the layer's filters: the effect draws it into the layer's own bitmaps,
    // which the layer's drawing filters like any content.
    qzLayerState* st = layer->display;
    qzLayerSource source = {};
    // Any error from reading the layer's source is returned as it is, with none of the outputs
    // set.
    const int error = GetLayerSourceBitmaps(context->vm, layer, st, 0, 1, -1, &source);
    if (error) return error;
    // A source without a colour bitmap is refused with ERR_WRONGUSAGE.
    if (!source.trio.bitmap) return ERR_WRONGUSAGE;
    const qzLayerShownRect shown = LayerShownRect(layer, st, source);
    const bool part =
        layer->type == QZ_LAYER_BRUSHPART || layer->type == QZ_LAYER_BGPICPART || layer->type == QZ_LAYER_VIDEO;
    const bool whole = !part || (!shown.x && !shown.y && shown.width == source.trio.bitmap->width &&
                                 shown.height == source.trio.bitmap->height);
    // The layer's own bitmaps stand aside in the context while the effect runs, and are borrowed,
    // unless the effect draws an emulated picture into its image. The shown object's are copied: a
    // script that changes the object gives the layer a copy of its own first, of which the effect
    // hears nothing, and changes (or frees) the bitmaps the effect would draw from.
    const bool layersOwn = source.trio.bitmap == st->own.bitmap || source.trio.bitmap == st->resized.bitmap;
    // Borrowed sizes are the source's own, while a copy takes the shown rectangle's size.
    if (layersOwn && whole && !context->emu.on) {
        *image = source.trio.bitmap;
        *mask = source.trio.mask;
        *alpha = source.trio.alpha;
        *width = source.width;
        *height = source.height;
        *ownsImage = 0;
        *ownsMask = 0;
        *ownsAlpha = 0;
        return 0;
    }
    qzBitMap *copy = nullptr, *copyMask = nullptr, *copyAlpha = nullptr;
    // Only the shown rectangle is copied. A mask or alpha channel is copied only when the source
    // has one, and the owns flags follow what was actually made.
    const int copied =
        CopyBitMap(source.trio.bitmap, source.trio.mask, source.trio.alpha, shown.x, shown.y, shown.width, shown.height,
                   0, &copy, source.trio.mask ? &copyMask : nullptr, source.trio.alpha ? &copyAlpha : nullptr);
    // When copying fails, its error is returned and the outputs stay unset.
    if (copied) return copied;
    *image = copy;
    *mask = copyMask;
    *alpha = copyAlpha;
    *width = shown.width;
    *height = shown.height;
    *ownsImage = 1;
    *ownsMask = copyMask != nullptr;
    *ownsAlpha = copyAlpha != nullptr;
    return 0;
}

// Returns the bits it served. Example: which = 3 with both pictures modified and a failed grab
// returns 2, and the screen stays marked modified.
int RefreshEmuBuffers(qzEffectContext* context, int which) {
    int served = 0;
    qzBGPic* shown = ShownPicture(context);
    if ((which & 1) && shown && shown->modified && context->oldImage) {
        qzLayer* layer = context->layer;
        const int32_t hidden = layer ? layer->hidden : 0;
        // The effect's layer is hidden during the grab so the old picture does not contain the
        // effect itself; its previous flag is put back afterwards.
        if (layer) layer->hidden = 1;
        // A grab that memory ran out for is tried again at the next frame.
        const int error =
            GrabScreenRect(context, context->oldImage, context->x, context->y, context->width, context->height);
        if (layer) layer->hidden = hidden;
        if (!error) {
            // The modified mark is cleared only after a successful grab.
            shown->modified = 0;
            served |= 1;
        }
    }
    qzBGPic* emu = static_cast<qzBGPic*>(context->emu.picture);
    // The emulated picture is drawn with its background into image at image's own size; this
    // redraw has no failure path.
    if ((which & 2) && emu && emu->modified && context->image) {
        RedrawPictureLayers(context->vm, context->display, emu, context->image, 0, 0, context->image->width,
                            context->image->height, QZ_REDRAW_PICTUREBACKGROUND);
        emu->modified = 0;
        served |= 2;
    }
    return served;
}

// Example: bx = -4, bw = 10 gives bx = 0, bw = 6. Source and destination share the band's
// coordinates, so it is cut in place.
void CopyEffectBand(qzEffectContext* context, int bx, int by, int bw, int bh) {
    // The band cut to the area: a band that starts left of or above it keeps its inner part.
    if (bx < 0) {
        bw += bx;
        bx = 0;
    }
    if (by < 0) {
        bh += by;
        by = 0;
    }
    if (bx + bw > context->width) bw = context->width - bx;
    if (by + bh > context->height) bh = context->height - by;
    if (bw < 1 || bh < 1) return;
    // Layer drawing uses EffectLayerFlags, so a hiding effect erases the band instead of copying
    // it.
    if (context->viaLayer && context->layer) {
        qzLayerState* st = context->layer->display;
        EffectBlit({.src = context->image,
                    .srcMask = context->imageMask,
                    .srcAlpha = context->imageAlpha,
                    .sx = bx,
                    .sy = by,
                    .srcWidth = context->width,
                    .srcHeight = context->height,
                    .dst = st->own.bitmap,
                    .dstMask = st->own.mask,
                    .dstAlpha = st->own.alpha,
                    .dx = bx,
                    .dy = by,
                    .dstWidth = context->width,
                    .dstHeight = context->height,
                    .w = bw,
                    .h = bh,
                    .flags = EffectLayerFlags(context)},
                   context);
        return;
    }
    // Direct drawing puts the band at its screen position through the image's mask or alpha
    // channel.
    DeliverToOutput(context->vm, {.bitmap = context->image,
                                  .mask = context->imageMask,
                                  .alpha = context->imageAlpha,
                                  .bitmapWidth = context->width,
                                  .bitmapHeight = context->height,
                                  .sx = bx,
                                  .sy = by,
                                  .x = context->x + bx,
                                  .y = context->y + by,
                                  .width = bw,
                                  .height = bh,
                                  .effectFlags = context->bltFlags});
}

// A context without routines gives ERR_WRONGUSAGE; setUp itself is called without a null check.
int SetUpEffectState(qzEffectContext* context) {
    return context->routines ? context->routines->setUp(context) : ERR_WRONGUSAGE;
}

// As with set-up, next is called unchecked once routines exist.
int NextEffectFrame(qzEffectContext* context, int32_t* done) {
    return context->routines ? context->routines->next(context, done) : ERR_WRONGUSAGE;
}

// Without a render entry, nothing is drawn and 0 is returned.
int RenderEffectFrame(qzEffectContext* context) {
    return context->routines && context->routines->render ? context->routines->render(context) : 0;
}

// finish runs before the block is freed, so it can still read the state. The pointer is nulled, so
// a second call frees nothing.
void ReleaseEffectState(qzEffectContext* context, int32_t completed) {
    if (context->routines && context->routines->finish) context->routines->finish(context, completed);
    free(context->state);
    context->state = nullptr;
}

// Example: hide 1, replaying 0 and decorated 1 give ERASE | NOPRESENT.
uint32_t EffectLayerFlags(const qzEffectContext* context) {
    uint32_t flags = context->hide ? uint32_t(EFFECTBLIT_ERASE) : 0u;
    if (context->replaying || context->decorated || context->bufferedDisplay) flags |= EFFECTBLIT_NOPRESENT;
    return flags;
}

// Clears hidden and pending on the animated layer; without a layer it does nothing.
void ShowEffectLayer(qzEffectContext* context) {
    if (!context->layer) return;
    context->layer->hidden = 0;
    context->layer->pending = 0;
}

void EndEffectFrame(qzEffectContext* context) {
    // The frame counter advances even while replaying; only the presentation is skipped then.
    context->current++;
    if (context->replaying) return;
    qzDisplay* display = context->display;
    if (!display) return;
    // For undecorated drawing outside the layer-on-buffered case, the blits have already reached
    // the screen: only a scaled display, which pushes its whole screen size from the back buffer,
    // or a buffered display, which redraws the area, has presenting left to do.
    if (!context->decorated && !(context->viaLayer && context->bufferedDisplay)) {
        if (context->scaled) {
            qzBitMap* back = ScaledBackBuffer(display);
            if (back) PresentPictureRect(display, back, 0, 0, context->screenWidth, context->screenHeight);
        } else if (context->bufferedDisplay) {
            RedrawAndRefreshRect(context->vm, context->x, context->y, display, context->x, context->y, context->width,
                                 context->height);
        }
        return;
    }
    // Decorated layers, and layers on a buffered display, present their whole display state at its
    // screen place. PRESENTBOUNDS makes this reach the screen even while scaling.
    if (!context->layer) return;
    qzLayerState* st = context->layer->display;
    if (!st->own.bitmap) return;
    PresentEffectRect(context, st->own.bitmap, 0, 0, st->left, st->top, st->width, st->height, st->own.bitmap->width,
                      st->own.bitmap->height, st->own.mask, st->own.alpha, EFFECTBLIT_PRESENTBOUNDS);
}

// Any block already held is freed first. A request below 1 byte becomes 1, so a size of 0 still
// yields a block, and a null state means the allocation failed.
int AllocEffectState(qzEffectContext* context, int64_t bytes) {
    free(context->state);
    context->state = nullptr;
    if (bytes < 1) bytes = 1;
    context->state = calloc(1, static_cast<size_t>(bytes));
    return context->state ? 0 : ERR_MEM;
}
