/*
 * Backs bitmaps with host memory laid out in the screen's pixel format, which
 * OsSetScreenPixelFormat records. Until a format is set (-1), bitmaps are 32-bit ARGB and the
 * depth reads as 32. OsAllocBitMap sizes the rows, checks the total against a cap and takes the
 * pixels from the large-block allocator. The other routines only report that layout back, and
 * locking does no work.
 */
#include "platform/os_bitmap.h"

#include <atomic>

#include "base/pixel_format_codes.h"
#include "platform/display_adapter.h"
#include "platform/os_alloc.h"
#include "platform/os_large_alloc.h"

// -1 means no format has been recorded yet.
static std::atomic<int> gScreenFormat{-1};

int OsGetScreenPixelFormat() { return gScreenFormat.load(std::memory_order_relaxed); }

void OsSetScreenPixelFormat(int format) { gScreenFormat.store(format, std::memory_order_relaxed); }

int OsGetScreenDepth() {
    int format = OsGetScreenPixelFormat();
    if (format == -1) return 32;
    return GetPixelFormatBytes(format) * 8;
}

qzRawBitMap* OsAllocBitMap(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    int format = OsGetScreenPixelFormat();
    if (format == -1) format = PIXFMT_ARGB32;
    int bytesPerPixel = GetPixelFormatBytes(format);
    // A format with zero bytes per pixel would give empty rows, so it gets no bitmap.
    if (bytesPerPixel == 0) return nullptr;
    // 64-bit arithmetic: a script chooses the size.
    int64_t bytesPerRow = (((int64_t)width + 3) & ~(int64_t)3) * bytesPerPixel;
    // Dividing the cap by the height, instead of multiplying the row by it, keeps the check itself
    // from overflowing. Rows are the width rounded up to 4 pixels: width 10 at 4 bytes gives 12 x
    // 4 = 48 bytes.
    if (bytesPerRow > QZ_MAX_BITMAP_BYTES / height) return nullptr;
    auto* raw = static_cast<qzRawBitMap*>(OsAlloc(sizeof(qzRawBitMap), 1));
    if (!raw) return nullptr;
    // Drawn from end to end, a display-sized bitmap would cost a fault every 4 KB on small pages.
    raw->pixels = OsAllocLarge((size_t)bytesPerRow * (size_t)height, 0);
    if (!raw->pixels) {
        OsFree(raw);
        return nullptr;
    }
    raw->kind = 0;
    raw->width = width;
    raw->height = height;
    raw->bytesPerRow = (int32_t)bytesPerRow;
    raw->bytesPerPixel = bytesPerPixel;
    raw->pixelFormat = format;
    return raw;
}

void OsFreeBitMap(qzRawBitMap* raw) {
    if (!raw) return;
    OsFree(raw->pixels);
    OsFree(raw);
}

// The pixels stay at one address in plain memory, so every lock succeeds and nothing is reported
// as prepared.
int OsLockBitMap(qzRawBitMap* raw, int flags, int32_t* prepared) {
    if (prepared) *prepared = 0;
    return 1;
}

int OsGetBitMapInfo(const qzRawBitMap* raw, qzLockInfo* lock) {
    if (!raw) {
        lock->success = 0;
        return 0;
    }
    lock->pixels = raw->pixels;
    lock->success = 1;
    lock->pixelFormat = raw->pixelFormat;
    lock->bytesPerPixel = raw->bytesPerPixel;
    // The row length is counted in pixels and includes the padding: a bitmap 10 wide reports 12.
    lock->rowLength = raw->bytesPerPixel ? raw->bytesPerRow / raw->bytesPerPixel : 0;
    lock->width = raw->width;
    lock->height = raw->height;
    lock->port = nullptr;
    return 1;
}

intptr_t OsGetBitMapAttr(const qzRawBitMap* raw, int attr) {
    if (!raw) return 0;
    switch (attr) {
    case OSBMATTR_PIXELFORMAT: return raw->pixelFormat;
    case OSBMATTR_PIXELS: return (intptr_t)raw->pixels;
    case OSBMATTR_ROWLENGTH: return raw->bytesPerPixel ? raw->bytesPerRow / raw->bytesPerPixel : 0;
    default: return 0;
    }
}

uint32_t OsQueryVideoBitMapCaps(uint32_t mask) {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    // Zero unless the adapter both offers video bitmaps and supplies the query.
    if (!adapter || !(adapter->flags & ADAPTERF_VIDEOBITMAPS) || !adapter->QueryVideoCaps) return 0;
    // Masking again drops any bit the adapter reports beyond those asked for.
    return adapter->QueryVideoCaps(mask) & mask;
}
