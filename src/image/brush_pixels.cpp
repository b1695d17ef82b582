/*
 * Reads and writes single pixels and whole ARGB buffers of a brush, switches its transparency
 * between none, a mask and an alpha channel, and flood-fills its colour bitmap. The transparency
 * of a pixel is read from the mask when the brush has one, else from the alpha channel. When the
 * key colour or the transparency kind changes, the brush is left with at most one of the two
 * planes, and transparentColor is reset whenever the mask goes.
 */
#include "image/brush_pixels.h"

#include <memory>

#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"
#include "gfx/kernels_flood.h"
#include "gfx/key_mask.h"
#include "gfx/mask_bits.h"
#include "gfx/pixel_format.h"
#include "image/brush.h"
#include "platform/os_alloc.h"

namespace {

// rowLength is in bytes, so y * rowLength is the byte offset of the row, computed in 64 bits.
uint8_t* ByteRow(const qzLockInfo& lock, int64_t y) { return static_cast<uint8_t*>(lock.pixels) + y * lock.rowLength; }

}  // namespace

uint32_t ColourBitsMask(int pixelFormat) {
    // Gives which bits of a 32-bit pixel hold the colour: the low 24 for pixel formats 10 and 13,
    // the high 24 for all others.
    return (pixelFormat == 10 || pixelFormat == 13) ? 0x00FFFFFFu : 0xFFFFFF00u;
}

uint32_t ReadBrushPixelAt(const qzBrush* brush, int32_t x, int32_t y, int32_t* transparency) {
    *transparency = -1;
    // transparency stays -1 when the brush has neither plane, or when the point lies outside the
    // alpha bitmap.
    if (brush->mask) {
        *transparency = (int32_t)ReadBitMapPixel(brush->mask, x, y, 1);
    } else if (brush->alpha) {
        BitMapLock lock(brush->alpha, LOCKF_READONLY);
        if (lock.ok && x < lock.info.width && y < lock.info.height) *transparency = ByteRow(lock.info, y)[x];
    }
    // The colour is returned without its top byte.
    return ReadBitMapPixel(brush->bitmap, x, y, 0) & 0xFFFFFF;
}

void WriteBrushPixelAt(qzBrush* brush, int32_t x, int32_t y, uint32_t colour, int32_t value) {
    WriteBitMapPixel(brush->bitmap, x, y, colour & 0xFFFFFF, 0);
    // A value of -1 changes only the colour. With a mask, any other nonzero value makes the pixel
    // visible; with an alpha channel the value is clamped to 0..255, e.g. 300 writes 255 and -5
    // writes 0.
    if (value == -1) return;
    if (brush->mask) {
        WriteBitMapPixel(brush->mask, x, y, value ? MASKVISIBLE : MASKINVISIBLE, 1);
    } else if (brush->alpha) {
        BitMapLock lock(brush->alpha, 0);
        if (lock.ok && x < lock.info.width && y < lock.info.height)
            ByteRow(lock.info, y)[x] = (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

int ReadBrushARGB(const qzBrush* brush, int inverted, std::vector<uint32_t>* out) {
    // Alpha from the alpha channel, else from the mask (0 or 255), else 255.
    uint32_t* pixels = ReadBitMapPixelsMasked(brush->bitmap, 0, 0, brush->width, brush->height, brush->mask,
                                              brush->alpha, QZ_NO_KEY_COLOR, 1, LOCKF_READONLY);
    if (!pixels) return ERR_LOCKBMAP;
    // The pixels go also when the copy runs out of memory and unwinds through here.
    std::unique_ptr<uint32_t, void (*)(void*)> owner(pixels, OsFree);
    // The pixel count is computed in size_t so it cannot overflow int; e.g. a 3 x 2 brush copies 6
    // pixels.
    out->assign(pixels, pixels + (size_t)brush->width * (size_t)brush->height);
    // Only the alpha byte is flipped, e.g. 0xFF123456 becomes 0x00123456.
    if (inverted)
        for (uint32_t& p : *out) p ^= 0xFF000000u;
    return 0;
}

int MakeBitmapsFromARGB(const uint32_t* argb, int32_t width, int32_t height, int kind, int inverted, qzBitMap** bitmap,
                        qzBitMap** mask, qzBitMap** alpha) {
    *bitmap = *mask = *alpha = nullptr;
    // The new bitmaps stay in made until Release hands them over at the end, so on any early
    // return the caller's pointers remain null.
    MadeBitMaps made;
    made.bitmap = CreateBitMap(width, height, 0, nullptr);
    if (!made.bitmap) return ERR_BITMAP;
    if (kind == QZ_TRANSPARENCY_MASK) {
        made.mask = CreateMaskBitMap(made.bitmap, width, height, 1, nullptr, 0);
        if (!made.mask) return ERR_ALLOCMASK;
    } else if (kind == QZ_TRANSPARENCY_ALPHA) {
        made.alpha = CreateAlphaBitMap(width, height, 1, nullptr, 0);
        if (!made.alpha) return ERR_ALLOCALPHA;
    }
    {
        // The colour bitmap is locked only to check that it can be; the lock ends at the closing
        // brace, before the ARGB data is written.
        BitMapLock colour(made.bitmap, 0);
        if (!colour.ok) return ERR_LOCKBMAP;
    }
    // The source row length is width * 4 bytes, so argb must hold tightly packed rows.
    WriteARGBToBitMap(argb, 0, 0, width * 4, made.bitmap, 0, 0, width, height);
    if (made.mask || made.alpha) {
        BitMapLock channel(made.mask ? made.mask : made.alpha, 0);
        if (!channel.ok) return ERR_LOCKBMAP;
        // The loops stop at the smaller of the requested and locked sizes. With inverted, alpha 0
        // becomes 255; a mask bit is set for any nonzero alpha, so alpha 1 already counts as
        // visible.
        for (int32_t y = 0; y < height && y < channel.info.height; y++) {
            const uint32_t* row = argb + (size_t)y * width;
            uint8_t* out = ByteRow(channel.info, y);
            for (int32_t x = 0; x < width && x < channel.info.width; x++) {
                uint32_t aa = row[x] >> 24;
                if (inverted) aa = 255 - aa;
                if (made.mask)
                    PutMaskBit(out, x, aa != 0);
                else
                    out[x] = (uint8_t)aa;
            }
        }
    }
    made.Release(bitmap, mask, alpha);
    return 0;
}

void DeleteBrushMask(qzBrush* brush) {
    DeleteMaskBitMap(brush->mask);
    brush->mask = nullptr;
    brush->transparentColor = QZ_NOTRANSPARENCY;
}

void DeleteBrushAlpha(qzBrush* brush) {
    DeleteAlphaBitMap(brush->alpha);
    brush->alpha = nullptr;
}

int SetBrushKeyColor(qzBrush* brush, int32_t colour) {
    if (colour == QZ_NOTRANSPARENCY) {
        DeleteBrushMask(brush);
        DeleteBrushAlpha(brush);
        return 0;
    }
    // The new mask is made before the old planes are freed, so a failed allocation leaves the
    // brush unchanged; only the low 24 bits of colour are used as the key.
    qzBitMap* mask = CreateMaskFromKeyColor(brush->bitmap, brush->width, brush->height, (uint32_t)colour & 0xFFFFFF);
    if (!mask) return ERR_MEM;
    DeleteBrushMask(brush);
    DeleteBrushAlpha(brush);
    brush->mask = mask;
    brush->transparentColor = colour;
    return 0;
}

int ChangeBrushTransparencyKind(qzBrush* brush, int32_t kind) {
    if (kind == QZ_TRANSPARENCY_NONE) {
        DeleteBrushMask(brush);
        DeleteBrushAlpha(brush);
        return 0;
    }
    if (kind == QZ_TRANSPARENCY_MASK) {
        // Asking for the kind the brush already has changes nothing.
        if (brush->mask) return 0;
        // Visible where the alpha channel is fully opaque (everywhere without one).
        qzBitMap* mask = CreateMaskBitMap(brush->bitmap, brush->width, brush->height, 1, nullptr, 0);
        if (!mask) return ERR_ALLOCMASK;
        if (!brush->alpha) {
            FillMaskRect(mask, 0, 0, brush->width, brush->height, MASKVISIBLE);
        } else if (int error = AlphaToMask(brush->alpha, 0, 0, mask, 0, 0, brush->width, brush->height, 0)) {
            DeleteMaskBitMap(mask);
            return error;
        }
        DeleteBrushAlpha(brush);
        brush->mask = mask;
        // No key colour produced this mask, so transparentColor holds QZ_BLANKBRUSH_KEY instead of
        // a colour.
        brush->transparentColor = QZ_BLANKBRUSH_KEY;
        return 0;
    }
    if (kind == QZ_TRANSPARENCY_ALPHA) {
        if (brush->alpha) return 0;
        qzBitMap* alpha = CreateAlphaBitMap(brush->width, brush->height, 0, nullptr, 0);
        if (!alpha) return ERR_ALLOCALPHA;
        // A mask becomes 255 where visible; without a mask the whole channel is 255, fully opaque.
        const int error = brush->mask ? MaskToAlpha(brush->mask, 0, 0, alpha, 0, 0, brush->width, brush->height, 255)
                                      : FillAlphaRect(alpha, 0, 0, brush->width, brush->height, 255);
        if (error) {
            DeleteAlphaBitMap(alpha);
            return error;
        }
        // The mask goes only after the alpha channel was filled, so an error leaves the brush as
        // it was.
        DeleteBrushMask(brush);
        brush->alpha = alpha;
        return 0;
    }
    // Any other kind is rejected.
    return ERR_WRONGUSAGE;
}

int FloodFillBrush(qzBrush* brush, int32_t x, int32_t y, uint32_t border, uint32_t fill) {
    BitMapLock lock(brush->bitmap, 0);
    if (!lock.ok) return ERR_LOCKBMAP;
    const qzLockInfo& l = lock.info;
    // Only 16- and 32-bit pixels have flood-fill kernels; other depths return the lock error.
    if (l.bytesPerPixel != 2 && l.bytesPerPixel != 4) return ERR_LOCKBMAP;
    qzFloodFillJob job{};
    job.pixels = l.pixels;
    // The fill is confined to the smaller of the brush size and the locked size.
    job.width = brush->width < l.width ? brush->width : l.width;
    job.height = brush->height < l.height ? brush->height : l.height;
    job.rowLength = l.rowLength;
    // The boundary and fill colours are converted to the locked pixel format, so the kernel
    // compares the bitmap's own pixel values.
    job.boundary = ConvertARGBToPixel(border & 0xFFFFFF, l.pixelFormat, 0);
    job.fill = ConvertARGBToPixel(fill & 0xFFFFFF, l.pixelFormat, 0);
    if (l.bytesPerPixel == 2) return FloodFill16(&job, x, y);
    // The 32-bit kernel compares only the colour bits chosen by ColourBitsMask.
    return FloodFill32(&job, x, y, ColourBitsMask(l.pixelFormat));
}
