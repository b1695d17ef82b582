/*
 * Reads bitmap pixels back as 32-bit ARGB values and builds colour bitmaps, with optional masks
 * and alpha channels, from ARGB buffers. Every read and write locks the bitmap, clips the
 * requested rectangle to the lock's width and height, and unlocks on every path once the lock has
 * succeeded. ReadBitMapPixelsMasked builds on ReadBitMapPixels and then changes the alpha byte or
 * key colour from a mask and an alpha channel. CreateBitMapFromARGB first offers the work to the
 * adapter's video hook, then falls back to an ordinary bitmap filled through WriteARGBToBitMap.
 */
#include "gfx/bitmap_pixels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/error_codes.h"
#include "gfx/alpha_extract.h"
#include "gfx/kernels_color.h"
#include "gfx/kernels_convert.h"
#include "gfx/mask_bits.h"
#include "gfx/plugin_gfx_services.h"
#include "platform/os_alloc.h"

// Atomic so that a plugin can install the hook while another thread reads it in
// CreateBitMapFromARGB without a data race.
static std::atomic<qzVideoFromPixelsFn> gVideoFromPixels{nullptr};

void SetVideoFromPixelsHook(qzVideoFromPixelsFn hook) { gVideoFromPixels.store(hook); }
qzVideoFromPixelsFn GetVideoFromPixelsHook() { return gVideoFromPixels.load(); }

uint32_t ReadLockedPixel(const qzLockInfo* lock, int x, int y) {
    int bytes = lock->bytesPerPixel;
    if (bytes < 2 || bytes > 4) return 0;
    // rowLength is in pixels, so the byte offset is bytesPerPixel times (rowLength * y + x); the
    // 64-bit product keeps large bitmaps from overflowing int.
    const uint8_t* p = static_cast<const uint8_t*>(lock->pixels) + bytes * ((int64_t)lock->rowLength * y + x);
    uint32_t value;
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        value = v;
    } else if (bytes == 3) {
        // Three-byte pixels are assembled with the first stored byte as the most significant.
        value = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    } else {
        std::memcpy(&value, p, 4);
    }
    return ConvertPixelToARGB(value, lock->pixelFormat, 0);
}

static bool Inside(const qzLockInfo& lock, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < lock.width && y < lock.height;
}

uint32_t ReadBitMapPixel(const qzBitMap* bitmap, int x, int y, int isMask) {
    qzLockInfo lock;
    if (!LockBitMapPixels(bitmap, LOCKF_READONLY, &lock)) {
        // A video bitmap of an adapter that keeps the engine's bitmaps to the engine has no memory
        // to lock: the adapter reads it back (a hardware double buffer's frame, a hardware brush).
        uint32_t colour = 0;
        return !isMask && bitmap && ReadVideoBitMapPixel(bitmap, x, y, &colour) ? colour : 0;
    }
    uint32_t value = 0;
    if (Inside(lock, x, y)) {
        if (isMask)
            value = (uint32_t)GetMaskBit(RowAt(static_cast<const uint8_t*>(lock.pixels), y, lock.rowLength), x);
        else
            value = ReadLockedPixel(&lock, x, y);
    }
    UnlockBitMapPixels(&lock);
    return value;
}

uint32_t* ReadBitMapPixels(const qzBitMap* bitmap, int x, int y, int width, int height, int lockFlags) {
    // The size limit is checked in 64 bits before the allocation, so width * height cannot
    // overflow int or size_t.
    if (width < 1 || height < 1 || (int64_t)width * height > QZ_MAX_BITMAP_BYTES / 4) return nullptr;
    auto* out = static_cast<uint32_t*>(OsAlloc((size_t)width * (size_t)height * 4, 1));
    if (!out) return nullptr;
    qzLockInfo lock;
    if (!LockBitMapPixels(bitmap, lockFlags, &lock)) {
        OsFree(out);
        return nullptr;
    }
    // The part of the rectangle that lies inside the bitmap.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>((int64_t)x + width, lock.width);
    int64_t y1 = std::min<int64_t>((int64_t)y + height, lock.height);
    bool fast =
        lock.pixelFormat == PIXFMT_RGB565 || (lock.pixelFormat >= PIXFMT_ARGB32 && lock.pixelFormat <= PIXFMT_ABGR32);
    // The x0 < x1 test skips every row when the rectangle has no horizontal overlap with the
    // bitmap, so the conversion is never called with a zero or negative width.
    for (int64_t row = y0; row < y1 && x0 < x1; row++) {
        // Each row starts at the offset of the first inside column. For example, with x = -2,
        // width 5 and a bitmap 2 wide, x0 = 0 and x1 = 2, so writing starts at column 2 of the
        // output row.
        uint32_t* dst = out + (row - y) * width + (x0 - x);
        if (fast) {
            // The fast formats are converted one row at a time, because the output rows are width
            // pixels apart and not the bitmap's row length.
            ReadRectToARGB(lock.pixels, dst, (int)x0, (int)row, (int)(x1 - x0), 1, lock.rowLength, lock.bytesPerPixel,
                           lock.pixelFormat);
        } else {
            for (int64_t col = x0; col < x1; col++) *dst++ = ReadLockedPixel(&lock, (int)col, (int)row);
        }
    }
    UnlockBitMapPixels(&lock);
    return out;
}

uint32_t* ReadBitMapPixelsMasked(const qzBitMap* bitmap, int x, int y, int width, int height, const qzBitMap* mask,
                                 const qzBitMap* alpha, uint32_t keyColour, int alphaFromMask, int lockFlags) {
    uint32_t* pixels = ReadBitMapPixels(bitmap, x, y, width, height, lockFlags);
    if (!pixels) return nullptr;
    bool hasKey = keyColour != QZ_NO_KEY_COLOR;
    // A mask given without alphaFromMask or a key colour is ignored, and its pixels then keep the
    // alpha left by ReadBitMapPixels.
    if (mask && (alphaFromMask || hasKey)) {
        qzLockInfo lock;
        if (!LockBitMapPixels(mask, LOCKF_READONLY, &lock)) {
            OsFree(pixels);
            return nullptr;
        }
        const uint8_t* bits = static_cast<const uint8_t*>(lock.pixels);
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width; i++) {
                int64_t mx = (int64_t)x + i, my = (int64_t)y + j;
                // Pixels outside the mask count as hidden.
                int visible = Inside(lock, mx, my) ? GetMaskBit(RowAt(bits, my, lock.rowLength), mx) : 0;
                uint32_t& p = pixels[(int64_t)j * width + i];
                if (!visible)
                    p = alphaFromMask ? (p & 0xFFFFFF) : keyColour;
                else if (alphaFromMask)
                    p |= 0xFF000000;
            }
        }
        UnlockBitMapPixels(&lock);
    }
    // The alpha forced to 255 here applies only when neither a mask nor an alpha channel is given.
    if (!alpha && !mask) {
        int64_t n = (int64_t)width * height;
        for (int64_t i = 0; i < n; i++) pixels[i] |= 0xFF000000;
    }
    // This pass runs after the mask pass, so an alpha byte replaces any alpha the mask set. For
    // example, 0xFF from the mask with an alpha byte of 0x80 gives 0x80.
    if (alpha) {
        qzLockInfo lock;
        if (!LockBitMapPixels(alpha, LOCKF_READONLY, &lock)) {
            OsFree(pixels);
            return nullptr;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(lock.pixels);
        for (int j = 0; j < height; j++) {
            for (int i = 0; i < width; i++) {
                int64_t ax = (int64_t)x + i, ay = (int64_t)y + j;
                uint32_t a = Inside(lock, ax, ay) ? RowAt(bytes, ay, lock.rowLength)[ax] : 0;
                uint32_t& p = pixels[(int64_t)j * width + i];
                p = a << 24 | (p & 0xFFFFFF);
                // Only the key's RGB is kept, so these pixels keep alpha 0.
                if (a == 0 && hasKey) p = keyColour & 0xFFFFFF;
            }
        }
        UnlockBitMapPixels(&lock);
    }
    return pixels;
}

void WriteARGBToBitMap(const uint32_t* argb, int sx, int sy, int sourceRowBytes, qzBitMap* bitmap, int dx, int dy,
                       int width, int height) {
    qzLockInfo lock;
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    // Only the part that lands inside the bitmap is written.
    if (dx < 0) {
        sx -= dx;
        width += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        height += dy;
        dy = 0;
    }
    width = (int)std::min<int64_t>(width, (int64_t)lock.width - dx);
    height = (int)std::min<int64_t>(height, (int64_t)lock.height - dy);
    // The converters take the source stride in pixels, so sourceRowBytes is divided by 4 and any
    // remainder is dropped.
    int srcRowLength = sourceRowBytes / 4;
    if (width > 0 && height > 0) {
        if (lock.bytesPerPixel == 4)
            ConvertRowsFromARGB32(argb, lock.pixels, sx, sy, dx, dy, width, height, srcRowLength, lock.rowLength,
                                  lock.pixelFormat);
        else if (lock.bytesPerPixel == 2)
            ConvertRowsARGBTo16(argb, lock.pixels, sx, sy, dx, dy, width, height, srcRowLength, lock.rowLength,
                                lock.pixelFormat);
    }
    UnlockBitMapPixels(&lock);
}

int CreateBitMapFromARGB(const uint32_t* pixels, uint32_t keyColour, int width, int height, int rowLength, int video,
                         int alphaMode, const qzAdapterTag* videoOptions, qzBitMap** outBitmap, qzBitMap** outMask,
                         qzBitMap** outAlpha) {
    // The outputs are cleared first so that error returns and unkept results leave them null.
    if (outMask) *outMask = nullptr;
    if (outAlpha) *outAlpha = nullptr;
    if (video) {
        qzVideoFromPixelsFn hook = gVideoFromPixels.load();
        if (hook && AdapterOffersVideoBitMaps()) {
            int result = hook(pixels, keyColour, width, height, rowLength, alphaMode, videoOptions, outBitmap);
            // Any result other than QZ_VIDEO_FELL_BACK, whether success or an error code, ends the
            // call without the engine path.
            if (result != QZ_VIDEO_FELL_BACK) return result;
        }
    }
    // The fallback bitmap is created with no flags, so it never carries the video flag even when
    // video was asked for.
    qzBitMap* bitmap = CreateBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    WriteARGBToBitMap(pixels, 0, 0, rowLength * 4, bitmap, 0, 0, width, height);

    qzBitMap* mask = nullptr;
    if (keyColour != QZ_NO_KEY_COLOR && outMask) {
        // The mask is zero-filled and uses the colour bitmap as its friend, so its rows follow the
        // bitmap's row length. It is only made when the caller can receive it.
        mask = CreateMaskBitMap(bitmap, width, height, 1, nullptr, 0);
        qzLockInfo lock;
        // DeleteMaskBitMap ignores null, so one cleanup path covers both a failed creation and a
        // failed lock.
        if (!mask || !LockBitMapPixels(mask, 0, &lock)) {
            DeleteMaskBitMap(mask);
            DeleteBitMap(bitmap);
            return ERR_ALLOCMASK;
        }
        // The key is passed with its alpha byte cleared, together with an RGB-only compare mask.
        KeyColorToMask32(pixels, static_cast<uint8_t*>(lock.pixels), width, height, lock.rowLength,
                         keyColour & 0xFFFFFF, rowLength, 0x00FFFFFF);
        UnlockBitMapPixels(&lock);
    }
    qzBitMap* alpha = nullptr;
    if (video && alphaMode == 2 && outAlpha) {
        // This channel is not zero-filled.
        alpha = CreateAlphaBitMap(width, height, 0, nullptr, 0);
        qzLockInfo lock;
        if (!alpha || !LockBitMapPixels(alpha, 0, &lock)) {
            DeleteAlphaBitMap(alpha);
            DeleteMaskBitMap(mask);
            DeleteBitMap(bitmap);
            return ERR_ALLOCALPHA;
        }
        ExtractAlphaBytes(pixels, width, height, rowLength, static_cast<uint8_t*>(lock.pixels), lock.rowLength);
        UnlockBitMapPixels(&lock);
    }
    *outBitmap = bitmap;
    if (outMask) *outMask = mask;
    if (outAlpha) *outAlpha = alpha;
    return 0;
}
