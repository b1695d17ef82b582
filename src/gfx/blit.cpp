/*
 * Sends each drawing primitive either to the display adapter or to a software kernel working on
 * locked pixel memory. A colour primitive first checks whether the destination is a video bitmap
 * the adapter handles, or whether the adapter claims the capability. If so, it builds a flag word
 * and a rectangle block and calls the adapter. It returns when the adapter answers non-zero or the
 * destination is video; other bitmaps fall through to software when the adapter answers 0. The
 * software path locks the source, the destination and any mask or alpha plane with BitMapLock,
 * cuts the rectangle with ClipToBoth or ClipToOne, and passes pointers and pixel row lengths to a
 * kernel for 2- or 4-byte pixels. Mask primitives change bits one at a time through CombineBit and
 * ApplyMaskMode, and tiling splits an area into tile-sized pieces that go through the same
 * primitives.
 */
#include "gfx/blit.h"

#include <algorithm>
#include <cstring>

#include "base/error_codes.h"
#include "gfx/bitmap_lock.h"
#include "gfx/clip_region.h"
#include "gfx/draw_modes.h"
#include "gfx/gradient.h"
#include "gfx/kernels_blend.h"
#include "gfx/kernels_convert.h"
#include "gfx/kernels_copy.h"
#include "gfx/kernels_fill.h"
#include "gfx/mask_bits.h"
#include "gfx/pen.h"
#include "gfx/pixel_format.h"
#include "platform/os_bitmap.h"
#include "platform/os_console.h"

namespace {

// The display adapter paints colours through alpha channels itself (display-adapter feature 1).
constexpr uint32_t kCapAdapterAlphaPaint = 4;

// False without an adapter; otherwise true when any bit of capability is set in the adapter's
// drawCaps word, so callers pass one capability bit at a time.
bool AdapterDraws(uint32_t capability) {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    return adapter && (adapter->drawCaps & capability);
}

// The destination is the current display's output bitmap, which is a selected mask or alpha
// channel: the adapter then draws into the selection (flag 16, or 4 for fills, pixels and lines).
// withDoubleBuffer: whether the display may be double-buffering for this to count.
bool IntoSelectedChannel(const qzBitMap* dst, bool withDoubleBuffer) {
    // The selected-channel attribute is required. After that, a double-buffered display counts
    // only when withDoubleBuffer is true; otherwise the bitmap must also report unbuffered output.
    if (!QueryBitMapAttr(dst, BMATTR_SELECTEDCHANNEL)) return false;
    return withDoubleBuffer || QueryBitMapAttr(dst, BMATTR_UNBUFFEREDOUTPUT);
}

// Cuts a rectangle to a w x h buffer; false when nothing is left.
bool ClipToOne(int& x, int& y, int& width, int& height, int w, int h) {
    // ClipToBoth also moves a source corner, so a scratch copy of x, y stands in for it. The one
    // rectangle is then clipped against the same w x h bounds twice, and only x, y, width and
    // height are kept.
    int sx = x, sy = y;
    return ClipToBoth(sx, sy, x, y, width, height, w, h, w, h);
}

uint8_t* Bytes(const qzLockInfo& lock) { return static_cast<uint8_t*>(lock.pixels); }

// Only 2- and 4-byte pixels have software kernels here; callers that see any other size return
// without drawing.
bool SoftwarePixels(const qzLockInfo& lock) { return lock.bytesPerPixel == 2 || lock.bytesPerPixel == 4; }

// The bit of a mask row by mask mode against a source bit.
inline void CombineBit(uint8_t* row, int64_t x, int s, int mode) {
    // The old bit d is read before the switch so that XOR, AND and OR combine with it. MASKVISIBLE
    // and MASKINVISIBLE change the bit only where the source bit is set. For example, MASKAND with
    // d=1 and s=0 stores 0, while MASKVISIBLE with s=0 leaves d as it was.
    const int d = GetMaskBit(row, x);
    switch (mode) {
    case MASKVISIBLE:
        if (s) SetMaskBit(row, x);
        break;
    case MASKINVISIBLE:
        if (s) ClearMaskBit(row, x);
        break;
    case MASKVANILLACOPY: PutMaskBit(row, x, s); break;
    case MASKXOR: PutMaskBit(row, x, d ^ s); break;
    case MASKAND: PutMaskBit(row, x, d & s); break;
    case MASKOR: PutMaskBit(row, x, d | s); break;
    default: break;
    }
}

// A bit by mask mode with nothing to combine with: set, clear, invert or leave.
inline void ApplyMaskMode(uint8_t* row, int64_t x, int mode) {
    switch (mode) {
    case MASKVISIBLE:
    case MASKVANILLACOPY:
    case MASKOR: SetMaskBit(row, x); break;
    case MASKINVISIBLE: ClearMaskBit(row, x); break;
    // Flips bit x of the row in place. Bits are packed most significant first, so x=10 is byte 1
    // with the mask 0x80 >> 2 = 0x20.
    case MASKXOR: row[x >> 3] ^= (uint8_t)(0x80 >> (x & 7)); break;
    default: break;
    }
}

// Reads an ARGB pixel of a 4-byte format as 0x00RRGGBB, 2-byte formats through RGB565.
uint32_t ReadRGB(const uint8_t* p, int format) {
    uint8_t rgb[3];
    ReadPixelRGB(p, format, rgb);
    // The three channels are packed high to low; r=0x12, g=0x34, b=0x56 gives 0x00123456, which is
    // what OverWithAlpha takes apart by shifting.
    return (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
}

void WriteRGB(uint8_t* p, int format, uint32_t colour) {
    // The reverse of ReadRGB: bits 16..23 become the first byte, 8..15 the second and 0..7 the
    // third, and the format's writer stores them.
    const uint8_t rgb[3] = {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour};
    WritePixelRGB(p, format, rgb);
}

// Source over a destination that has its own alpha b (read only), for one pixel.
uint32_t OverWithAlpha(uint32_t s, uint32_t d, int a, int b) {
    // Combined alpha, rounded. With a=128 and b=255: (32640 + 32385 + 127) / 255 = 255. The clamp
    // guards the top of the range.
    int A = (255 * a + (255 - a) * b + 127) / 255;
    if (A > 255) A = 255;
    // A is 0 only when both alphas are 0. The destination is then kept unchanged, which also keeps
    // the division below from dividing by zero.
    if (A == 0) return d;
    // The destination's share is its alpha weighted by what the source leaves uncovered. With
    // a=128 and b=255: (32385 + 127) / 255 = 127.
    const int w = ((255 - a) * b + 127) / 255;
    uint32_t out = 0;
    // Only the low three bytes are blended, at shifts 0, 8 and 16; the top byte of the result
    // stays 0.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int sc = (int)((s >> shift) & 255), dc = (int)((d >> shift) & 255);
        // Each channel is the weighted sum divided by the combined alpha. For example, sc=200,
        // dc=100, a=128, w=127, A=255 gives (25600 + 12700 + 127) / 255 = 150.
        int c = (sc * a + dc * w + 127) / A;
        if (c > 255) c = 255;
        out |= (uint32_t)c << shift;
    }
    return out;
}

}  // namespace

// ---- Clipping ------------------------------------------------------------------------------

void ClipBlitRect(const qzClipRegion* region, int* sx, int* sy, int* dx, int* dy, int* width, int* height,
                  int sourceWidth, int sourceHeight, int destWidth, int destHeight, int useRegion) {
    // All the work is done in 64 bits, so moving corners and subtracting limits cannot overflow
    // int for extreme arguments. The results are clamped back to int at the end.
    int64_t x = *dx, y = *dy, srcX = *sx, srcY = *sy, w = *width, h = *height;
    int64_t left = 0, top = 0, right = destWidth, bottom = destHeight;
    // Without a region, or with useRegion 0, the limits are the whole destination from 0, 0.
    if (region && useRegion) {
        left = region->x;
        top = region->y;
        right = (int64_t)region->x + region->width;
        bottom = (int64_t)region->y + region->height;
    }
    // Left cut example: dx=-5, sx=0, width=20 against left 0 becomes dx=0, sx=5, width=15.
    if (x < left) {
        srcX += left - x;
        w -= left - x;
        x = left;
    }
    if (y < top) {
        srcY += top - y;
        h -= top - y;
        y = top;
    }
    // The right edge is cut by both the source and the limit. Continuing the example with
    // sourceWidth 18 and right 100: width = min(15, 13, 100) = 13.
    w = std::min({w, (int64_t)sourceWidth - srcX, right - x});
    h = std::min({h, (int64_t)sourceHeight - srcY, bottom - y});
    // Whatever is left fits the int arguments: a width or height that is not positive draws nothing.
    auto fit = [](int64_t v) { return (int)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
    *dx = fit(x);
    *dy = fit(y);
    *sx = fit(srcX);
    *sy = fit(srcY);
    *width = fit(w);
    *height = fit(h);
}

bool ClipToBoth(int& sx, int& sy, int& dx, int& dy, int& width, int& height, int sw, int sh, int dw, int dh) {
    // x0 is how far the corner must move right so that neither sx nor dx is negative. For sx=3 and
    // dx=-7, x0=7, so sx becomes 10 and dx becomes 0.
    int64_t x0 = std::max<int64_t>({0, -(int64_t)sx, -(int64_t)dx});
    int64_t y0 = std::max<int64_t>({0, -(int64_t)sy, -(int64_t)dy});
    // The request and the room left to the right in each bitmap limit the width, and then the left
    // trim is taken off. Width 20, sw 15, dw 100 with sx=3, dx=-7 gives min(20, 12, 107) - 7 = 5.
    int64_t w = std::min<int64_t>({(int64_t)width, (int64_t)sw - sx, (int64_t)dw - dx}) - x0;
    int64_t h = std::min<int64_t>({(int64_t)height, (int64_t)sh - sy, (int64_t)dh - dy}) - y0;
    // Nothing is written back on an empty result, so the caller's values stay as they were given.
    if (w <= 0 || h <= 0) return false;
    sx = (int)(sx + x0);
    dx = (int)(dx + x0);
    sy = (int)(sy + y0);
    dy = (int)(dy + y0);
    width = (int)w;
    height = (int)h;
    return true;
}

int ClipMaskToOrigin(int* x, int* y, int* width, int* height, qzBitMap** mask, int copy, int freeOld) {
    // Only negative positions are trimmed here; the right and bottom edges are left alone. For
    // example, x=-3 with width 10 gives trimX 3, newWidth 7 and x 0.
    int trimX = *x < 0 ? -*x : 0;
    int trimY = *y < 0 ? -*y : 0;
    const int newWidth = *width - trimX, newHeight = *height - trimY;
    // A new mask is made only when there is one and either something was trimmed or the caller
    // asked for a copy. Otherwise only the numbers change.
    if (mask && *mask && (trimX || trimY || copy)) {
        // The size is at least 1 x 1, so the allocator is never asked for an empty mask.
        qzBitMap* fresh = CreateMaskBitMap(nullptr, std::max(newWidth, 1), std::max(newHeight, 1), 1, nullptr, 0);
        // The function returns before any output is touched, so on failure the position, size and
        // mask keep their old values.
        if (!fresh) return ERR_ALLOCMASK;
        if (trimX || trimY) {
            // The trimmed origin of the old mask becomes 0, 0 of the new one; MASKVANILLACOPY
            // copies the bits unchanged.
            BlitMaskPlane(*mask, trimX, trimY, fresh, 0, 0, newWidth, newHeight, MASKVANILLACOPY, nullptr, 0);
        } else {
            // With no trim the masks are the same size. Each row's bytes are copied up to the
            // shorter of the two row lengths, over the shorter of the two heights.
            BitMapLock from(*mask, LOCKF_READONLY), to(fresh, 0);
            if (from.ok && to.ok) {
                const int rows = std::min(from.info.height, to.info.height);
                const size_t bytes = (size_t)std::min(from.info.rowLength, to.info.rowLength);
                for (int j = 0; j < rows; j++)
                    std::memcpy(RowAt(Bytes(to.info), j, to.info.rowLength),
                                RowAt(Bytes(from.info), j, from.info.rowLength), bytes);
            }
        }
        // The old mask is deleted only after it has been read. Without freeOld the caller still
        // owns it, and *mask now points at the fresh one.
        if (freeOld) DeleteMaskBitMap(*mask);
        *mask = fresh;
    }
    *x += trimX;
    *y += trimY;
    *width = newWidth;
    *height = newHeight;
    return 0;
}

// ---- The adapter ---------------------------------------------------------------------------
//
// The adapter draws into video bitmaps, and into the others for the capabilities it claims. When
// it answers a drawing into a bitmap other than a video bitmap with 0 (it could not lock the
// bitmap, memory ran out), the player draws it itself, so that nothing drawn is lost.

int AdapterBltBitMap(void* sourceHandle, void* destinationHandle, const qzBlitRect* block, uint32_t flags) {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    // No adapter, or no BltBitMap entry, answers 0, which every caller treats as not drawn.
    if (!adapter || !adapter->BltBitMap) return 0;
    return adapter->BltBitMap(sourceHandle, destinationHandle, block, flags);
}

uint32_t ConvertColorForAdapter(uint32_t colour) {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    if (!adapter || !(adapter->flags & ADAPTERF_INVERTEDALPHA)) return colour;
    const uint32_t a = colour >> 24;
    // Alpha is inverted, and 0 also maps to 255. So 0x80112233 becomes 0x7F112233, 0x00112233
    // becomes 0xFF112233, and 0xFF112233 becomes 0x00112233.
    return (a == 0 ? 255u : 255u - a) << 24 | (colour & 0xFFFFFF);
}

bool IsVideoDestination(const qzBitMap* bitmap) {
    // A video bitmap that reports the unhandled-video attribute is not a video destination, so
    // drawing into it takes the non-video route.
    return bitmap && bitmap->video && QueryBitMapAttr(bitmap, BMATTR_UNHANDLEDVIDEO) == 0;
}

bool AdapterBlitsInto(const qzBitMap* dst) { return IsVideoDestination(dst) || AdapterDraws(ADAPTERCAP_BLIT); }

// ---- Primitives on colour bitmaps ----------------------------------------------------------

void BlitBitMap(const qzBitMap* src, int sx, int sy, qzBitMap* dst, int dx, int dy, int width, int height) {
    if (!src || !dst) return;
    // The blit goes to the adapter either because the destination is a video bitmap or because the
    // adapter claims the blit capability.
    if (AdapterBlitsInto(dst)) {
        const bool video = IsVideoDestination(dst);
        // Video destinations start from flag 4 and other bitmaps from 2. Bit 1 marks a video
        // source, and 8 is added for a video source that is not yet prepared, or for unbuffered
        // output in select mode 1.
        uint32_t flags = video ? 4 : 2;
        if (src->video) {
            flags |= 1;
            if (!src->videoPrepared) flags |= 8;
        }
        if (video) {
            // Into the current display's output bitmap.
            if (DrawModes().selectMode == 1 && QueryBitMapAttr(dst, BMATTR_UNBUFFEREDOUTPUT)) flags |= 8;
            if (QueryBitMapAttr(dst, BMATTR_SELECTEDCHANNEL)) flags |= 16;
        }
        const qzBlitRect block = {sx, sy, dx, dy, width, height, 0, 0, 0, nullptr, nullptr};
        // For a video destination the function returns whatever the adapter answers, since its
        // pixels belong to the adapter. Any other destination falls through to software when the
        // adapter answers 0.
        if (AdapterBltBitMap(AdapterHandleOf(src), AdapterHandleOf(dst), &block, flags) || video) return;
    }
    BitMapLock from(src, LOCKF_READONLY), to(dst, 0);
    // The source and destination must have the same pixel size, because no format conversion
    // happens on this path.
    if (!from.ok || !to.ok || !SoftwarePixels(from.info) || from.info.bytesPerPixel != to.info.bytesPerPixel) return;
    if (!ClipToBoth(sx, sy, dx, dy, width, height, from.info.width, from.info.height, to.info.width, to.info.height))
        return;
    if (from.info.pixels == to.info.pixels && dy > sy) {
        // Moving down within one bitmap: rows from the bottom so that none is read after it was written.
        for (int j = height - 1; j >= 0; j--)
            CopyPixelRect(from.info.pixels, to.info.pixels, sx, sy + j, dx, dy + j, width, 1, from.info.rowLength,
                          to.info.rowLength, from.info.bytesPerPixel);
        return;
    }
    CopyPixelRect(from.info.pixels, to.info.pixels, sx, sy, dx, dy, width, height, from.info.rowLength,
                  to.info.rowLength, from.info.bytesPerPixel);
}

void BlitBitMapMasked(const qzBitMap* src, int sx, int sy, qzBitMap* dst, int dx, int dy, int width, int height,
                      const qzBitMap* mask) {
    if (!src || !dst || !mask) return;
    const bool video = IsVideoDestination(dst);
    // The mask reaches the adapter as a handle in the block. The selected channel counts only with
    // unbuffered output, since withDoubleBuffer is false.
    if (video || AdapterDraws(ADAPTERCAP_MASKEDBLIT)) {
        uint32_t flags = video ? 4 : 2;
        if (video && IntoSelectedChannel(dst, false)) flags |= 16;
        const qzBlitRect block = {sx, sy, dx, dy, width, height, 0, 0, 0, AdapterHandleOf(mask), nullptr};
        if (AdapterBltBitMap(AdapterHandleOf(src), AdapterHandleOf(dst), &block, flags) || video) return;
    }
    BitMapLock from(src, LOCKF_READONLY), to(dst, 0), bits(mask, LOCKF_READONLY);
    if (!from.ok || !to.ok || !bits.ok || !SoftwarePixels(from.info) ||
        from.info.bytesPerPixel != to.info.bytesPerPixel)
        return;
    // The mask is read at the source's positions: the source is cut to the mask's size too.
    const int sw = std::min(from.info.width, mask->width), sh = std::min(from.info.height, mask->height);
    if (!ClipToBoth(sx, sy, dx, dy, width, height, sw, sh, to.info.width, to.info.height)) return;
    CopyPixelRectMasked(from.info.pixels, to.info.pixels, Bytes(bits.info), sx, sy, dx, dy, width, height,
                        from.info.rowLength, bits.info.rowLength, to.info.rowLength, from.info.bytesPerPixel);
}

void BlitBitMapAlpha(const qzBitMap* src, int sx, int sy, qzBitMap* dst, int dx, int dy, int width, int height,
                     const qzBitMap* alpha) {
    // The source, destination and alpha plane are all required; a null for any of them draws
    // nothing.
    if (!src || !dst || !alpha) return;
    const bool video = IsVideoDestination(dst);
    if (video || AdapterDraws(ADAPTERCAP_ALPHABLIT)) {
        uint32_t flags = video ? 4 : 2;
        if (video && IntoSelectedChannel(dst, false)) flags |= 16;
        const qzBlitRect block = {sx, sy, dx, dy, width, height, 0, 0, 0, nullptr, AdapterHandleOf(alpha)};
        if (AdapterBltBitMap(AdapterHandleOf(src), AdapterHandleOf(dst), &block, flags) || video) return;
    }
    // The software fallback is mode 0 of BlitPlanesSoftware: an alpha-weighted mix with no
    // destination alpha, which it clips itself.
    BlitPlanesSoftware(src, sx, sy, dst, dx, dy, width, height, alpha, nullptr, 0);
}

void FillBitMapRect(qzBitMap* dst, int x, int y, int width, int height, uint32_t colour) {
    if (!dst) return;
    const bool video = IsVideoDestination(dst);
    if (video || AdapterDraws(ADAPTERCAP_RECTFILL)) {
        const qzDisplayAdapter* adapter = GetDisplayAdapter();
        // Fill, pixel and line entries use their own flag layout: 2 for video, 1 otherwise, and 4
        // for a selected channel.
        uint32_t flags = video ? 2 : 1;
        if (video && IntoSelectedChannel(dst, false)) flags |= 4;
        // The colour goes through the inverted-alpha conversion only when the drawing is not into
        // a selected channel; channel values pass through as given.
        if (!(flags & 4)) colour = ConvertColorForAdapter(colour);
        if ((adapter && adapter->RectFill &&
             adapter->RectFill(AdapterHandleOf(dst), x, y, width, height, colour, flags)) ||
            video)
            return;
    }
    BitMapLock to(dst, 0);
    if (!to.ok || !SoftwarePixels(to.info) || !ClipToOne(x, y, width, height, to.info.width, to.info.height)) return;
    // Opacity 255 makes FillPixelRect store the converted colour instead of blending it.
    FillPixelRect(to.info.pixels, x, y, width, height, colour, 255, to.info.rowLength, to.info.pixelFormat);
}

void WriteBitMapPixel(qzBitMap* dst, int x, int y, uint32_t colourOrMaskMode, int isMask) {
    if (!dst) return;
    // Mask pixels never go to the adapter. The bit is changed in place after a bounds check
    // against the mask's own size.
    if (isMask) {
        BitMapLock bits(dst, 0);
        if (!bits.ok || x < 0 || y < 0 || x >= dst->width || y >= dst->height) return;
        ApplyMaskMode(RowAt(Bytes(bits.info), y, bits.info.rowLength), x, (int)colourOrMaskMode);
        return;
    }
    const bool video = IsVideoDestination(dst);
    if (video || AdapterDraws(ADAPTERCAP_WRITEPIXEL)) {
        const qzDisplayAdapter* adapter = GetDisplayAdapter();
        uint32_t flags = video ? 2 : 1;
        if (video && IntoSelectedChannel(dst, false)) flags |= 4;
        // Into a selected channel the value is passed raw; the last WritePixel argument repeats
        // that as 4 or 0.
        uint32_t colour = flags & 4 ? colourOrMaskMode : ConvertColorForAdapter(colourOrMaskMode);
        if ((adapter && adapter->WritePixel &&
             adapter->WritePixel(AdapterHandleOf(dst), x, y, colour, flags, flags & 4)) ||
            video)
            return;
    }
    BitMapLock to(dst, 0);
    if (!to.ok || x < 0 || y < 0 || x >= to.info.width || y >= to.info.height) return;
    const int bpp = to.info.bytesPerPixel;
    // Pixel sizes 2, 3 and 4 are written; any other size is left alone.
    if (bpp < 2 || bpp > 4) return;
    const uint32_t value = ConvertARGBToPixel(colourOrMaskMode, to.info.pixelFormat, 0);
    // Row length is in pixels, so the byte offset is (y * rowLength + x) * bpp. For example, y=2,
    // rowLength=640, x=5 at 4 bytes gives 5140.
    uint8_t* p = Bytes(to.info) + ((int64_t)y * to.info.rowLength + x) * bpp;
    if (bpp == 2) {
        const uint16_t v = (uint16_t)value;
        std::memcpy(p, &v, 2);
    } else if (bpp == 4) {
        std::memcpy(p, &value, 4);
    } else {
        // 24-bit values are 0x00RRGGBB (format 8) or 0x00BBGGRR (format 9): bytes in memory order.
        p[0] = (uint8_t)(value >> 16);
        p[1] = (uint8_t)(value >> 8);
        p[2] = (uint8_t)value;
    }
}

void DrawBitMapLine(qzBitMap* dst, int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!dst) return;
    const bool video = IsVideoDestination(dst);
    if (video || AdapterDraws(ADAPTERCAP_LINE)) {
        const qzDisplayAdapter* adapter = GetDisplayAdapter();
        uint32_t flags = video ? 2 : 1;
        if (video && IntoSelectedChannel(dst, false)) flags |= 4;
        if (!(flags & 4)) colour = ConvertColorForAdapter(colour);
        // The same routing as fills: the adapter's Line entry, with the colour converted unless
        // the drawing is into a selected channel.
        if ((adapter && adapter->Line && adapter->Line(AdapterHandleOf(dst), x1, y1, x2, y2, colour, flags)) || video)
            return;
    }
    BitMapLock to(dst, 0);
    if (!to.ok || !SoftwarePixels(to.info)) return;
    // A software line is one pixel wide and fully opaque, and the pen clips it to the locked
    // bitmap's width and height.
    DrawThickLine(to.info.pixels, x1, y1, x2, y2, colour, 255, to.info.pixelFormat, to.info.rowLength, to.info.width,
                  to.info.height);
}

void DrawGradient(qzBitMap* dst, int x, int y, int width, int height, const qzGradient* gradient) {
    if (!dst) {
        // A null destination is reported on the console instead of returning silently as the other
        // primitives do.
        PrintConsole("ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n");
        return;
    }
    if (!gradient) return;
    BitMapLock to(dst, 0);
    // The 64-bit sums keep x + width and y + height from overflowing int before they are compared
    // with the bitmap size.
    if (!to.ok || !SoftwarePixels(to.info) || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        (int64_t)x + width > to.info.width || (int64_t)y + height > to.info.height)
        return;
    const qzGradientJob job = {
        to.info.pixels, to.info.bytesPerPixel, to.info.pixelFormat, x, y, width, height, to.info.rowLength, gradient};
    RenderGradient(&job);
}

// ---- Primitives on masks -------------------------------------------------------------------

void BlitMaskPlane(const qzBitMap* srcMask, int sx, int sy, qzBitMap* dstMask, int dx, int dy, int width, int height,
                   int maskMode, const uint8_t* srcPixels, int srcBytesPerRow) {
    // Only modes from MASKVISIBLE through MASKOR are accepted; any other mode returns before
    // anything is locked.
    if (!dstMask || maskMode < MASKVISIBLE || maskMode > MASKOR) return;
    BitMapLock to(dstMask, 0);
    if (!to.ok) return;
    // With caller-supplied bits the lock is given null, so the source mask is not locked. Its
    // bounds stay INT32_MAX, so only the destination limits the rectangle.
    BitMapLock from(srcPixels ? nullptr : srcMask, LOCKF_READONLY);
    const uint8_t* bits = srcPixels;
    int bytesPerRow = srcBytesPerRow;
    int sw = INT32_MAX, sh = INT32_MAX;
    if (!srcPixels) {
        if (!from.ok) return;
        bits = Bytes(from.info);
        bytesPerRow = from.info.rowLength;
        sw = srcMask->width;
        sh = srcMask->height;
    }
    if (!ClipToBoth(sx, sy, dx, dy, width, height, sw, sh, dstMask->width, dstMask->height)) return;
    for (int j = 0; j < height; j++) {
        const uint8_t* s = RowAt(bits, sy + j, bytesPerRow);
        uint8_t* d = RowAt(Bytes(to.info), dy + j, to.info.rowLength);
        // Bits are combined one at a time, so the source and destination may sit at different bit
        // offsets within their bytes.
        for (int i = 0; i < width; i++) CombineBit(d, (int64_t)dx + i, GetMaskBit(s, (int64_t)sx + i), maskMode);
    }
}

void FillMaskRect(qzBitMap* mask, int x, int y, int width, int height, int maskMode) {
    // MASKAND is refused as well, because ApplyMaskMode has no source bit to combine it with.
    if (!mask || maskMode == MASKAND || maskMode < MASKVISIBLE || maskMode > MASKOR) return;
    BitMapLock bits(mask, 0);
    if (!bits.ok || !ClipToOne(x, y, width, height, mask->width, mask->height)) return;
    for (int j = 0; j < height; j++) {
        uint8_t* row = RowAt(Bytes(bits.info), y + j, bits.info.rowLength);
        for (int i = 0; i < width; i++) ApplyMaskMode(row, (int64_t)x + i, maskMode);
    }
}

void BlitMaskAsColor(const qzBitMap* mask, int mx, int my, qzBitMap* dst, int dx, int dy, int width, int height,
                     uint32_t colour, const uint8_t* maskPixels, int maskBytesPerRow) {
    if (!dst) return;
    BitMapLock to(dst, 0);
    if (!to.ok || !SoftwarePixels(to.info)) return;
    // The same rule as BlitMaskPlane: with maskPixels supplied, mask is not locked and the mask
    // side of the clip is unbounded.
    BitMapLock from(maskPixels ? nullptr : mask, LOCKF_READONLY);
    const uint8_t* bits = maskPixels;
    int bytesPerRow = maskBytesPerRow;
    int mw = INT32_MAX, mh = INT32_MAX;
    if (!maskPixels) {
        if (!from.ok) return;
        bits = Bytes(from.info);
        bytesPerRow = from.info.rowLength;
        mw = mask->width;
        mh = mask->height;
    }
    if (!ClipToBoth(mx, my, dx, dy, width, height, mw, mh, to.info.width, to.info.height)) return;
    // The colour is converted to the destination's pixel format once, then painted by the 32-bit
    // kernel or, for 2-byte pixels, the 16-bit one.
    const uint32_t value = ConvertARGBToPixel(colour, to.info.pixelFormat, 0);
    if (to.info.bytesPerPixel == 4)
        PaintColorThroughMask32(bits, to.info.pixels, mx, my, dx, dy, width, height, bytesPerRow, to.info.rowLength,
                                value);
    else
        PaintColorThroughMask16(bits, to.info.pixels, mx, my, dx, dy, width, height, bytesPerRow, to.info.rowLength,
                                value);
}

// ---- Painting through coverage -------------------------------------------------------------

void BltAlphaChannel(const qzBitMap* alpha, int sx, int sy, qzBitMap* dst, int dx, int dy, int width, int height,
                     uint32_t colour, int mode, const qzAlphaPaintArgs* args, qzBitMap* dstAlpha,
                     const uint8_t* alphaPixels, int alphaBytesPerRow) {
    if (!dst) {
        PrintConsole("ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n");
        return;
    }
    // A default-constructed args gives level 255 and no 16-bit coverage or source pixels.
    const qzAlphaPaintArgs none;
    if (!args) args = &none;
    // A plain blend that the adapter's video bitmaps do themselves.
    if (mode == 1 && !args->coverage16 && !args->srcPixels && !dstAlpha &&
        OsQueryVideoBitMapCaps(kCapAdapterAlphaPaint))
        return;
    // From here everything is drawn by software kernels on locked memory; the destination must
    // have 2 or 4 bytes per pixel.
    BitMapLock to(dst, 0);
    if (!to.ok || !SoftwarePixels(to.info)) return;
    // dstAlpha may be null, and then its lock is not needed. A dstAlpha that is given but cannot
    // be locked cancels the drawing.
    BitMapLock toAlpha(dstAlpha, LOCKF_READONLY);
    if (dstAlpha && !toAlpha.ok) return;
    BitMapLock from(alphaPixels ? nullptr : alpha, LOCKF_READONLY);
    const uint8_t* coverage = alphaPixels;
    int bytesPerRow = alphaBytesPerRow;
    int cw = INT32_MAX, ch = INT32_MAX;
    if (!alphaPixels) {
        if (!from.ok) return;
        coverage = Bytes(from.info);
        bytesPerRow = from.info.rowLength;
        cw = alpha->width;
        ch = alpha->height;
    }
    // With a destination alpha channel, the destination bounds are the smaller of the two, because
    // both are indexed at dx, dy.
    int dw = to.info.width, dh = to.info.height;
    if (dstAlpha) {
        dw = std::min(dw, dstAlpha->width);
        dh = std::min(dh, dstAlpha->height);
    }
    if (!ClipToBoth(sx, sy, dx, dy, width, height, cw, ch, dw, dh)) return;
    qzAlphaBlitJob job{};
    job.dstPixels = to.info.pixels;
    job.dstX = dx;
    job.dstY = dy;
    job.dstRowLength = to.info.rowLength;
    job.width = width;
    job.height = height;
    job.coverage = coverage;
    job.coverageX = sx;
    job.coverageY = sy;
    job.coverageBytesPerRow = bytesPerRow;
    job.dstAlpha = dstAlpha ? Bytes(toAlpha.info) : nullptr;
    job.dstAlphaBytesPerRow = dstAlpha ? toAlpha.info.rowLength : 0;
    job.format = to.info.pixelFormat;
    // The colour is converted once to the destination format. Coverage, level, 16-bit coverage and
    // source pixels pass through for the kernel to use by mode.
    job.colour = ConvertARGBToPixel(colour, to.info.pixelFormat, 0);
    job.mode = mode;
    job.level = args->level;
    job.coverage16 = args->coverage16;
    job.coverage16RowLength = args->coverage16RowLength;
    job.srcPixels = args->srcPixels;
    job.srcRowLength = args->srcRowLength;
    if (to.info.bytesPerPixel == 4)
        AlphaChannelBlit32(&job);
    else
        AlphaChannelBlit16(&job);
}

void BltAlphaChannelClipped(const qzBitMap* alpha, int sx, int sy, qzBitMap* dst, int dx, int dy, int width, int height,
                            uint32_t colour, int mode, const qzAlphaPaintArgs* args, qzBitMap* dstAlpha) {
    if (!alpha || !dst) return;
    // 64-bit arithmetic avoids overflow. For example, dx=-4, sx=2, width=10 gives x=0, ax=6, w=6.
    int64_t x = dx, y = dy, w = width, h = height, ax = sx, ay = sy;
    if (x < 0) {
        ax -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        ay -= y;
        h += y;
        y = 0;
    }
    w = std::min({w, (int64_t)alpha->width - ax, (int64_t)dst->width - x});
    h = std::min({h, (int64_t)alpha->height - ay, (int64_t)dst->height - y});
    // Coverage origins that are still negative are refused rather than clipped, as is any size
    // left at zero or below.
    if (w <= 0 || h <= 0 || ax < 0 || ay < 0) return;
    BltAlphaChannel(alpha, (int)ax, (int)ay, dst, (int)x, (int)y, (int)w, (int)h, colour, mode, args, dstAlpha, nullptr,
                    0);
}

void BlitPlanesSoftware(const qzBitMap* src, int sx, int sy, qzBitMap* dst, int dx, int dy, int width, int height,
                        const qzBitMap* srcAlpha, const qzBitMap* dstAlpha, int mode) {
    // Only modes 0 to 2 are accepted, and the source, destination and source alpha are all
    // required.
    if (!src || !dst || !srcAlpha || mode < 0 || mode > 2) return;
    BitMapLock from(src, LOCKF_READONLY), to(dst, 0), fromAlpha(srcAlpha, LOCKF_READONLY),
        toAlpha(mode == 2 ? dstAlpha : nullptr, LOCKF_READONLY);
    // There is no conversion: both bitmaps must share pixel size and format.
    if (!from.ok || !to.ok || !fromAlpha.ok || !SoftwarePixels(from.info) ||
        from.info.bytesPerPixel != to.info.bytesPerPixel || from.info.pixelFormat != to.info.pixelFormat)
        return;
    if (mode == 2 && !toAlpha.ok) return;
    // The alpha plane is read at source positions, so the source bounds are cut to it. In mode 2
    // the destination is cut to its own alpha plane in the same way.
    const int sw = std::min(from.info.width, srcAlpha->width), sh = std::min(from.info.height, srcAlpha->height);
    int dw = to.info.width, dh = to.info.height;
    if (mode == 2) {
        dw = std::min(dw, dstAlpha->width);
        dh = std::min(dh, dstAlpha->height);
    }
    if (!ClipToBoth(sx, sy, dx, dy, width, height, sw, sh, dw, dh)) return;
    const qzThroughPlaneJob job = {from.info.pixels,
                                   sx,
                                   sy,
                                   from.info.rowLength,
                                   to.info.pixels,
                                   dx,
                                   dy,
                                   to.info.rowLength,
                                   width,
                                   height,
                                   Bytes(fromAlpha.info),
                                   mode == 2 ? Bytes(toAlpha.info) : nullptr,
                                   fromAlpha.info.rowLength,
                                   mode == 2 ? toAlpha.info.rowLength : 0,
                                   to.info.pixelFormat,
                                   mode};
    BlitThroughPlane(&job);
}

void BlitThroughPlane(const qzThroughPlaneJob* job) {
    // The pixel size comes from the job's format, and an empty rectangle returns at once.
    const int bpp = GetPixelFormatBytes(job->format);
    if ((bpp != 2 && bpp != 4) || job->width < 1 || job->height < 1) return;
    switch (job->mode) {
    // Mode 0 goes whole to the blend kernels. Modes 1 and 2 use the per-pixel loop below.
    case 0:
        if (bpp == 4)
            AlphaBlendPixels32(job->srcPixels, job->srcAlpha, job->dstPixels, job->srcX, job->srcY, job->dstX,
                               job->dstY, job->width, job->height, job->srcRowLength, job->srcAlphaBytesPerRow,
                               job->dstRowLength, job->format);
        else
            AlphaBlendPixels16(job->srcPixels, job->srcAlpha, job->dstPixels, job->srcX, job->srcY, job->dstX,
                               job->dstY, job->width, job->height, job->srcRowLength, job->srcAlphaBytesPerRow,
                               job->dstRowLength, job->format);
        return;
    case 1:
    case 2: break;
    default: return;
    }
    // Mode 2 needs the destination alpha for b; without it nothing is drawn.
    if (job->mode == 2 && !job->dstAlpha) return;
    const auto* srcBase = static_cast<const uint8_t*>(job->srcPixels);
    auto* dstBase = static_cast<uint8_t*>(job->dstPixels);
    for (int j = 0; j < job->height; j++) {
        // Pixel rows advance by row length in pixels times bpp. The alpha rows are one byte per
        // pixel, reached through RowAt with their own byte row lengths.
        const uint8_t* s = srcBase + ((int64_t)(job->srcY + j) * job->srcRowLength + job->srcX) * bpp;
        uint8_t* d = dstBase + ((int64_t)(job->dstY + j) * job->dstRowLength + job->dstX) * bpp;
        const uint8_t* a = RowAt(job->srcAlpha, job->srcY + j, job->srcAlphaBytesPerRow) + job->srcX;
        const uint8_t* b =
            job->mode == 2 ? RowAt(job->dstAlpha, job->dstY + j, job->dstAlphaBytesPerRow) + job->dstX : nullptr;
        for (int i = 0; i < job->width; i++, s += bpp, d += bpp) {
            const int ai = a[i];
            // Zero alpha leaves the destination pixel as it is. Full alpha, or any covered pixel
            // in mode 1, copies the source pixel whole.
            if (ai == 0) continue;
            if (ai == 255 || job->mode == 1) {
                std::memcpy(d, s, (size_t)bpp);
                continue;
            }
            // ARGB32 pixels are blended as whole words; other formats go through the RGB read and
            // write helpers.
            if (job->format == PIXFMT_ARGB32) {
                uint32_t sv, dv;
                std::memcpy(&sv, s, 4);
                std::memcpy(&dv, d, 4);
                const uint32_t out = OverWithAlpha(sv, dv, ai, b[i]);
                std::memcpy(d, &out, 4);
            } else {
                WriteRGB(d, job->format, OverWithAlpha(ReadRGB(s, job->format), ReadRGB(d, job->format), ai, b[i]));
            }
        }
    }
}

// ---- Tiling --------------------------------------------------------------------------------

namespace {

// Walks the pieces that cover width x height with a tile, the first column at startX and the
// first row at startY inside the tile, and hands each to piece(tileX, tileY, x, y, w, h) with x, y
// relative to the area.
template <typename F>
void ForEachTile(int width, int height, int startX, int startY, int tileWidth, int tileHeight, F piece) {
    if (width <= 0 || height <= 0 || tileWidth <= 0 || tileHeight <= 0) return;
    // Offsets are wrapped into the tile even when negative. For example, startX=-3 with tileWidth
    // 10 gives ((-3 % 10) + 10) % 10 = 7.
    startX = ((startX % tileWidth) + tileWidth) % tileWidth;
    startY = ((startY % tileHeight) + tileHeight) % tileHeight;
    // After the first row of pieces, tile offsets restart at 0 (and likewise for columns); 64-bit
    // counters keep the running sums from overflowing.
    for (int64_t y = 0, ty = startY; y < height; ty = 0) {
        // For example, height 25 with tileHeight 10 and startY 7 gives rows of pieces 3, 10, 10
        // and 2 high.
        const int h = (int)std::min<int64_t>(tileHeight - ty, height - y);
        for (int64_t x = 0, tx = startX; x < width; tx = 0) {
            const int w = (int)std::min<int64_t>(tileWidth - tx, width - x);
            piece((int)tx, (int)ty, (int)x, (int)y, w, h);
            x += w;
        }
        y += h;
    }
}

}  // namespace

void BlitBitMapTiled(qzBitMap* dst, int dx, int dy, int width, int height, const qzBitMap* src, int startX, int startY,
                     int tileWidth, int tileHeight) {
    if (!dst || !src) return;
    ForEachTile(width, height, startX, startY, tileWidth, tileHeight, [&](int tx, int ty, int x, int y, int w, int h) {
        // Each piece goes through BlitBitMap, so adapter routing and clipping apply to every piece
        // separately.
        BlitBitMap(src, tx, ty, dst, (int)((int64_t)dx + x), (int)((int64_t)dy + y), w, h);
    });
}

void TilePixels32(uint32_t* dst, int width, int height, const uint32_t* src, int startX, int startY, int tileWidth,
                  int tileHeight, int srcRowLength) {
    if (!dst || !src) return;
    ForEachTile(width, height, startX, startY, tileWidth, tileHeight, [&](int tx, int ty, int x, int y, int w, int h) {
        for (int j = 0; j < h; j++)
            std::memcpy(dst + (int64_t)(y + j) * width + x, src + (int64_t)(ty + j) * srcRowLength + tx, (size_t)w * 4);
    });
}

// ---- Software halves -----------------------------------------------------------------------

void CopyPixelRect(const void* src, void* dst, int sx, int sy, int dx, int dy, int width, int height, int srcRowLength,
                   int dstRowLength, int bytesPerPixel) {
    const qzCopyJob job = {src, dst, sx, sy, dx, dy, width, height, srcRowLength, dstRowLength, 0, 0};
    if (bytesPerPixel == 4)
        CopyPixels32(&job);
    else if (bytesPerPixel == 2)
        CopyPixels16(&job);
}

void CopyPixelRectMasked(const void* src, void* dst, const uint8_t* mask, int sx, int sy, int dx, int dy, int width,
                         int height, int srcRowLength, int maskBytesPerRow, int dstRowLength, int bytesPerPixel) {
    // Dispatch is by pixel size, and the 32-bit kernel's extra trailing argument is passed as 0.
    if (bytesPerPixel == 4)
        CopyPixelsMasked32(src, dst, mask, sx, sy, dx, dy, width, height, srcRowLength, maskBytesPerRow, dstRowLength,
                           0);
    else if (bytesPerPixel == 2)
        CopyPixelsMasked16(src, dst, mask, sx, sy, dx, dy, width, height, srcRowLength, maskBytesPerRow, dstRowLength);
}

void FillPixelRect(void* pixels, int x, int y, int width, int height, uint32_t colour, int opacity, int rowLength,
                   int format) {
    // The pixel size is taken from the format rather than from a lock, so a format without 2- or
    // 4-byte pixels is ignored.
    const int bpp = GetPixelFormatBytes(format);
    if (bpp != 2 && bpp != 4) return;
    if (opacity >= 255) {
        const uint32_t value = ConvertARGBToPixel(colour, format, 0);
        if (bpp == 4)
            FillRect32(pixels, rowLength, x, y, width, height, value);
        else
            FillRect16(pixels, rowLength, x, y, width, height, value);
        return;
    }
    // Blends take the colour without its alpha: the low 24 bits for 32-bit targets, and an RGB565
    // value for 16-bit ones. Opacity is the weight.
    if (bpp == 4)
        BlendFillRect32(pixels, x, y, width, height, colour & 0xFFFFFF, opacity, rowLength, format);
    else
        BlendFillRect16(pixels, x, y, width, height, ConvertARGBToPixel(colour, PIXFMT_RGB565, 0), opacity, rowLength,
                        format);
}

void DrawThickLine(void* pixels, int x1, int y1, int x2, int y2, uint32_t colour, int opacity, int format,
                   int rowLength, int clipWidth, int clipHeight) {
    const int bpp = GetPixelFormatBytes(format);
    if (bpp != 2 && bpp != 4) return;
    // The pen stores the colour converted to the format, while the blend components are the
    // colour's raw RGB bytes. Pen opacity is fixed at 255 and opacity comes from the caller.
    qzPenTarget pen{};
    pen.pixels = pixels;
    pen.rowLength = rowLength;
    pen.bytesPerPixel = bpp;
    pen.penWidth = 1;
    pen.pixelFormat = format;
    pen.color = ConvertARGBToPixel(colour, format, 0);
    pen.opacity = opacity;
    pen.penOpacity = 255;
    pen.blendRed = (int)((colour >> 16) & 255);
    pen.blendGreen = (int)((colour >> 8) & 255);
    pen.blendBlue = (int)(colour & 255);
    pen.clip = 1;
    pen.clipWidth = clipWidth;
    pen.clipHeight = clipHeight;
    DrawThickPenLine(&pen, x1, y1, x2, y2);
}
