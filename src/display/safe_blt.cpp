#include "display/safe_blt.h"

#include <algorithm>
#include <new>

#include "display/display.h"
#include "display/display_blit.h"
#include "display/display_parts.h"
#include "display/layer_system.h"
#include "display/window_present.h"
#include "gfx/bitmap_lock.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/clip_region.h"
#include "gfx/draw_modes.h"
#include "gfx/kernels_alpha.h"
#include "platform/os_alloc.h"
#include "platform/os_bitmap.h"
#include "platform/os_console.h"

namespace {

uint8_t* scratch = nullptr;
int64_t scratchSize = 0;
bool fallbackExists = false;

// The mask or alpha channel that restricts a source to a shaped clip region for one call: either
// made for the call (an adapter owns bitmaps) or a record wrapping the scratch buffer.
struct ClipTemporary {
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    ~ClipTemporary() {
        DeleteMaskBitMap(mask);
        DeleteAlphaBitMap(alpha);
    }
};

// Builds the temporary for a shaped region over source rows 0 .. sy + height: an alpha channel
// when the blit goes through an alpha channel, else a mask. False when a bitmap cannot be locked
// (nothing is drawn, as a blit whose bitmaps cannot be locked draws nothing); memory running out
// for the temporary is the command's error (std::bad_alloc): the drawing left out would pass for
// a whole one.
bool BuildClipTemporary(const qzClipRegion* region, const qzBitMap* src, int srcWidth, int sx, int sy, int dx, int dy,
                        int width, int height, const qzBitMap* srcMask, const qzBitMap* srcAlpha, ClipTemporary* out) {
    const int rows = sy + height;
    const bool asAlpha = srcAlpha && !srcMask;
    BitMapLock srcMaskLock(asAlpha ? nullptr : srcMask, LOCKF_READONLY);
    BitMapLock srcAlphaLock(asAlpha ? srcAlpha : nullptr, LOCKF_READONLY);
    BitMapLock regionLock(region->mask, LOCKF_READONLY);
    if (!regionLock.ok || (srcMask && !asAlpha && !srcMaskLock.ok) || (asAlpha && !srcAlphaLock.ok)) return false;
    if (AdapterOwnsBitMaps()) {
        if (asAlpha)
            out->alpha = CreateAlphaBitMap(srcWidth, rows, 1, nullptr, 0);
        else
            out->mask = CreateMaskBitMap(src, srcWidth, rows, 1, nullptr, 0);
    } else {
        int64_t bytesPerRow;
        if (asAlpha)
            bytesPerRow = srcWidth;
        else if (srcMask)
            bytesPerRow = srcMaskLock.info.rowLength;  // the temporary is read where the source mask is
        else
            bytesPerRow = MaskBytesPerRow(std::max<int64_t>(QueryBitMapAttr(src, BMATTR_ROWLENGTH), srcWidth));
        uint8_t* memory = SafeBltScratch(bytesPerRow * rows);
        if (!memory) throw std::bad_alloc();
        if (asAlpha)
            out->alpha = CreateAlphaBitMap(srcWidth, rows, 0, memory, (int)bytesPerRow);
        else
            out->mask = CreateMaskBitMap(nullptr, srcWidth, rows, 0, memory, (int)bytesPerRow);
    }
    if (!(asAlpha ? out->alpha : out->mask)) throw std::bad_alloc();
    BitMapLock tempLock(asAlpha ? out->alpha : out->mask, 0);
    if (!tempLock.ok) return false;
    qzClipMaskJob job{};
    job.regionMask = static_cast<const uint8_t*>(regionLock.info.pixels);
    job.temporary = static_cast<uint8_t*>(tempLock.info.pixels);
    job.srcMask = srcMaskLock.ok ? static_cast<const uint8_t*>(srcMaskLock.info.pixels) : nullptr;
    job.regionX = region->x;
    job.regionY = region->y;
    job.sx = sx;
    job.sy = sy;
    job.dx = dx;
    job.dy = dy;
    job.width = width;
    job.height = height;
    job.srcAlpha = asAlpha ? static_cast<const uint8_t*>(srcAlphaLock.info.pixels) : nullptr;
    job.temporaryBytesPerRow = tempLock.info.rowLength;
    job.regionBytesPerRow = regionLock.info.rowLength;
    job.srcAlphaBytesPerRow = asAlpha ? srcAlphaLock.info.rowLength : 0;
    ApplyClipMask(&job);
    return true;
}

// Redraws a rectangle of the display's picture and its visible layers into dst: pass 0 a whole
// redraw, 1 and 2 the passes before and after a source is drawn into the second buffer. Nothing
// on the fallback display (null) or without a picture.
void RedrawLayers(VmState* state, qzDisplay* display, qzBitMap* dst, int x, int y, int width, int height, int pass) {
    if (!display || !dst || !display->bgpic) return;
    RedrawPictureLayers(state, display, display->bgpic, dst, x, y, width, height, pass);
}

}  // namespace

void SetBlitFallbackDisplay(bool exists) { fallbackExists = exists; }

uint8_t* SafeBltScratch(int64_t bytes) {
    if (bytes <= 0) bytes = 1;
    if (bytes > QZ_MAX_BITMAP_BYTES) return nullptr;
    if (scratch && scratchSize >= bytes) return scratch;
    // Too small: freed and made again (its contents never outlive a call).
    OsFree(scratch);
    scratchSize = 0;
    scratch = static_cast<uint8_t*>(OsAlloc((size_t)bytes, 0));
    if (scratch) scratchSize = bytes;
    return scratch;
}

void FreeSafeBltScratch() {
    OsFree(scratch);
    scratch = nullptr;
    scratchSize = 0;
}

void RedrawAndRefreshRect(VmState* state, int sx, int sy, qzDisplay* display, int dx, int dy, int width, int height) {
    qzBlitDisplayInfo info;
    if (!display || !DescribeBlitDisplay(display, &info) || !info.firstBuffer) return;
    // The rectangle lies in the picture the display shows, whatever its output draws into.
    const int32_t shownWidth = info.firstBuffer->width, shownHeight = info.firstBuffer->height;
    ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &width, &height, shownWidth, shownHeight, shownWidth, shownHeight, 0);
    if (width <= 0 || height <= 0 || sx < 0 || sy < 0) return;
    const bool sprites = DisplayPartsCoverArea(dx, dy, dx + width - 1, dy + height - 1);
    if (sprites) RedrawLayers(state, display, info.secondBuffer, dx, dy, width, height, 0);
    PresentPicture(display, {.source = sprites ? info.secondBuffer : info.firstBuffer,
                             .sx = sx,
                             .sy = sy,
                             .x = dx,
                             .y = dy,
                             .width = width,
                             .height = height});
}

void SafeBlt(VmState* state, const qzSafeBlt& blit) {
    // The rectangle, flags, mask and alpha are narrowed below; src, dst and the sizes stay as given.
    const qzBitMap* src = blit.src;
    qzBitMap* dst = blit.dst;
    int sx = blit.sx, sy = blit.sy, dx = blit.dx, dy = blit.dy, width = blit.width, height = blit.height;
    const int srcWidth = blit.srcWidth, srcHeight = blit.srcHeight, dstWidth = blit.dstWidth,
              dstHeight = blit.dstHeight;
    uint32_t flags = blit.flags;
    const qzBitMap* mask = blit.mask;
    const qzBitMap* alpha = blit.alpha;
    const qzClipRegion* clipRegion = blit.clipRegion;
    // 1. A display to draw for: the current one, or the fallback display (null here) for a call
    // that draws only into a destination of its own.
    qzDisplay* display = CurrentDisplay();
    if (!display) {
        if (!dst || !(flags & SAFEBLT_TARGETONLY) || !fallbackExists) {
            PrintConsole("ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
            return;
        }
        flags |= SAFEBLT_NOSPRITES;
    }
    if (!src) return;
    // 2, 3. The rectangle.
    if (sx < 0 || sy < 0) return;
    ClipBlitRect(clipRegion, &sx, &sy, &dx, &dy, &width, &height, srcWidth, srcHeight, dstWidth, dstHeight,
                 !(flags & SAFEBLT_NOCLIP));
    if (width <= 0 || height <= 0) return;
    qzBlitDisplayInfo info;
    if (display)
        DescribeBlitDisplay(display, &info);
    else
        info.outputKind = QZ_OUTPUT_BITMAP;  // the fallback display: nothing but its output kind

    // 4. Straight through the hardware double buffer.
    if (info.hardwareDoubleBuffer && (flags & SAFEBLT_HARDWARE)) {
        PresentPicture(display, {.source = src,
                                 .sx = sx,
                                 .sy = sy,
                                 .x = dx,
                                 .y = dy,
                                 .width = width,
                                 .height = height,
                                 .mask = mask,
                                 .alpha = alpha});
        return;
    }

    // 5. On-screen sprites in the rectangle: compose through the second buffer.
    if (!(flags & SAFEBLT_NOSPRITES) && DisplayPartsCoverArea(dx, dy, dx + width - 1, dy + height - 1)) {
        if (flags & SAFEBLT_FIRSTBUFFER) {
            SafeBlt(state, {.src = src,
                            .sx = sx,
                            .sy = sy,
                            .dst = info.firstBuffer,
                            .dx = dx,
                            .dy = dy,
                            .width = width,
                            .height = height,
                            .srcWidth = srcWidth,
                            .srcHeight = srcHeight,
                            .dstWidth = info.bufferWidth,
                            .dstHeight = info.bufferHeight,
                            .flags = SAFEBLT_NOSPRITES,
                            .mask = mask,
                            .alpha = alpha,
                            .clipRegion = clipRegion});
            RedrawLayers(state, display, info.secondBuffer, dx, dy, width, height, 0);
        } else {
            RedrawLayers(state, display, info.secondBuffer, dx, dy, width, height, 1);
            SafeBlt(state, {.src = src,
                            .sx = sx,
                            .sy = sy,
                            .dst = info.secondBuffer,
                            .dx = dx,
                            .dy = dy,
                            .width = width,
                            .height = height,
                            .srcWidth = srcWidth,
                            .srcHeight = srcHeight,
                            .dstWidth = info.bufferWidth,
                            .dstHeight = info.bufferHeight,
                            .flags = SAFEBLT_NOSPRITES,
                            .mask = mask,
                            .alpha = alpha,
                            .clipRegion = clipRegion});
            RedrawLayers(state, display, info.secondBuffer, dx, dy, width, height, 2);
        }
        if (!(flags & SAFEBLT_NOPRESENT) && info.secondBuffer)
            SafeBlt(state, {.src = info.secondBuffer,
                            .sx = dx,
                            .sy = dy,
                            .dst = dst,
                            .dx = dx,
                            .dy = dy,
                            .width = width,
                            .height = height,
                            .srcWidth = info.secondBuffer->width,
                            .srcHeight = info.secondBuffer->height,
                            .dstWidth = dstWidth,
                            .dstHeight = dstHeight,
                            .flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES});
        return;
    }

    // 6. A shaped clip region: the source's mask or alpha channel restricted to the region's mask.
    ClipTemporary temporary;
    if (!(flags & SAFEBLT_NOCLIP) && clipRegion && clipRegion->mask) {
        if (!BuildClipTemporary(clipRegion, src, srcWidth, sx, sy, dx, dy, width, height, mask, alpha, &temporary))
            return;
        if (temporary.alpha)
            alpha = temporary.alpha;
        else
            mask = temporary.mask;
    }

    // 7. The target.
    qzBitMap* target = nullptr;
    const qzBitMap* presentBuffer = nullptr;
    bool drawn = false;  // the layers path has drawn already
    if (dst) {
        target = dst;
    } else if (info.outputKind == QZ_OUTPUT_DISPLAY) {
        if (((flags & SAFEBLT_FIRSTBUFFER) && !info.layersOn) || (flags & SAFEBLT_FORCEFIRSTBUFFER)) {
            target = info.firstBuffer;
            if (!(flags & SAFEBLT_NOPRESENT)) presentBuffer = info.firstBuffer;
        } else if (info.layersOn && (flags & SAFEBLT_REDRAWLAYERS)) {
            RedrawLayers(state, display, info.secondBuffer, dx, dy, width, height, 0);
            if (!(flags & SAFEBLT_NOPRESENT)) presentBuffer = info.secondBuffer;
            drawn = true;
        }
    }

    // 8. Drawing, mirroring into the second buffer and keeping the selection's mask and alpha.
    if (!drawn) {
        const bool targetOnly = flags & SAFEBLT_TARGETONLY;
        const bool mirror = info.scaling && info.scaledWidth && info.scaledHeight && target &&
                            target == info.firstBuffer && info.secondBuffer;
        const qzDrawModes& modes = DrawModes();
        const int maskMode = target ? MASKVANILLACOPY : modes.maskMode;
        const int alphaValue = !target && modes.alphaIntensity != -1 ? modes.alphaIntensity : 255;
        if (alpha && !mask) {
            if (target && info.outputAlpha && !targetOnly) {
                if (modes.alphaSelectMode)
                    BlitPlanesSoftware(src, sx, sy, target, dx, dy, width, height, alpha, info.outputAlpha,
                                       modes.alphaSelectMode);
                else
                    BlitBitMap(src, sx, sy, target, dx, dy, width, height);
            } else if (target) {
                BlitBitMapAlpha(src, sx, sy, target, dx, dy, width, height, alpha);
                if (mirror && !targetOnly)
                    BlitBitMapAlpha(src, sx, sy, info.secondBuffer, dx, dy, width, height, alpha);
            }
            if (!targetOnly) {
                if (info.outputMask) AlphaToMask(alpha, sx, sy, info.outputMask, dx, dy, width, height, maskMode);
                if (info.outputAlpha) {
                    if (!target && modes.alphaIntensity != -1) {
                        BlitAlphaRectClipped(alpha, sx, sy, info.outputAlpha, dx, dy, width, height, 6,
                                             modes.alphaIntensity);
                    } else {
                        static const int kAlphaModes[3] = {0, 1, 9};
                        const int selectMode =
                            modes.alphaSelectMode >= 0 && modes.alphaSelectMode <= 2 ? modes.alphaSelectMode : 0;
                        BlitAlphaRectClipped(alpha, sx, sy, info.outputAlpha, dx, dy, width, height,
                                             kAlphaModes[selectMode], 0);
                    }
                }
            }
        } else if (mask) {
            if (target) {
                BlitBitMapMasked(src, sx, sy, target, dx, dy, width, height, mask);
                if (mirror && !targetOnly)
                    BlitBitMapMasked(src, sx, sy, info.secondBuffer, dx, dy, width, height, mask);
            }
            if (!targetOnly) {
                if (info.outputMask)
                    BlitMaskPlane(mask, sx, sy, info.outputMask, dx, dy, width, height, maskMode, nullptr, 0);
                if (info.outputAlpha) BlitMaskRect(mask, sx, sy, info.outputAlpha, dx, dy, width, height, alphaValue);
            }
        } else if (!target && info.outputKind != QZ_OUTPUT_DISPLAY) {
            if (!targetOnly) {
                if (info.outputMask) FillMaskRect(info.outputMask, dx, dy, width, height, maskMode);
                if (info.outputAlpha) FillAlphaRect(info.outputAlpha, dx, dy, width, height, alphaValue);
            }
        } else {
            if (!target)
                PresentPicture(display,
                               {.source = src, .sx = sx, .sy = sy, .x = dx, .y = dy, .width = width, .height = height});
            else
                BlitBitMap(src, sx, sy, target, dx, dy, width, height);
            if (!targetOnly) {
                if (mirror) BlitBitMap(src, sx, sy, info.secondBuffer, dx, dy, width, height);
                if (info.outputMask) FillMaskRect(info.outputMask, dx, dy, width, height, maskMode);
                if (info.outputAlpha) FillAlphaRect(info.outputAlpha, dx, dy, width, height, alphaValue);
            }
        }
        // 9. Under the mirror condition the second buffer holds what is shown.
        if (presentBuffer == info.firstBuffer && mirror) presentBuffer = info.secondBuffer;
    }
    if (presentBuffer) PresentPictureRect(display, presentBuffer, dx, dy, width, height);
    // 10. The temporaries go when the scope ends.
}
