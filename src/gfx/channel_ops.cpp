/*
 * Alpha-plane and mask bitmap operations: each public call locks its bitmaps, clips the rectangle
 * to both with ClipToBoth, hands raw rows and row lengths to a kernel, then unlocks. LockedPair
 * holds the source lock read-only and the destination lock writable for the whole call and
 * releases both in its destructor, so an early return after construction still unlocks. The
 * int-returning calls give 0 on success, including when clipping leaves nothing to do, and
 * ERR_LOCKBMAP when a lock fails; FillMaskPolygon also gives ERR_MEM when its scratch buffer
 * cannot be allocated.
 */
#include "gfx/channel_ops.h"

#include <algorithm>
#include <cstring>

#include "base/error_codes.h"
#include "gfx/alpha_extract.h"
#include "gfx/blit.h"
#include "gfx/kernels_alpha.h"
#include "gfx/kernels_copy.h"
#include "gfx/kernels_fill.h"
#include "gfx/mask_bits.h"
#include "platform/os_alloc.h"

namespace {

// Both bitmaps of a two-channel operation locked, or neither.
struct LockedPair {
    qzLockInfo src{}, dst{};
    bool ok = false;
    // The source is locked first; if the destination lock then fails, the source is unlocked
    // again, so ok == false means nothing stays locked.
    LockedPair(const qzBitMap* source, qzBitMap* destination) {
        if (!LockBitMapPixels(source, LOCKF_READONLY, &src)) return;
        if (!LockBitMapPixels(destination, 0, &dst)) {
            UnlockBitMapPixels(&src);
            return;
        }
        ok = true;
    }
    // Unlocks in the reverse order of locking, and only when both locks were taken.
    ~LockedPair() {
        if (ok) {
            UnlockBitMapPixels(&dst);
            UnlockBitMapPixels(&src);
        }
    }
};

// Rows of this byte pointer are reached through RowAt with the lock's own rowLength, which can
// differ between the two bitmaps.
uint8_t* Plane(const qzLockInfo& lock) { return static_cast<uint8_t*>(lock.pixels); }

}  // namespace

qzBitMap* CreateAlphaBitMapFromData(const uint32_t* argb, int width, int height, int sourceRowLength) {
    qzBitMap* alpha = CreateAlphaBitMap(width, height, 0, nullptr, 0);
    qzLockInfo lock;
    // Both a failed create and a failed lock end here, so alpha may be null when it is deleted.
    if (!alpha || !LockBitMapPixels(alpha, 0, &lock)) {
        DeleteAlphaBitMap(alpha);
        return nullptr;
    }
    // The source stride (sourceRowLength) and the plane's stride (lock.rowLength) are passed
    // separately because they need not match.
    ExtractAlphaBytes(argb, width, height, sourceRowLength, Plane(lock), lock.rowLength);
    UnlockBitMapPixels(&lock);
    return alpha;
}

qzBitMap* CopyAlphaBitMap(const qzBitMap* alpha, int width, int height) {
    qzBitMap* copy = CreateAlphaBitMap(width, height, 1, nullptr, 0);
    if (!copy) return nullptr;
    LockedPair locks(alpha, copy);
    if (!locks.ok) {
        DeleteAlphaBitMap(copy);
        return nullptr;
    }
    // Only the overlap is copied. Example: a source of 10 rows of 64 bytes and a copy of 8 rows of
    // 80 bytes give 8 rows of 64 bytes; the rest of the copy keeps what creation left there.
    int rows = std::min(locks.src.height, locks.dst.height);
    size_t bytes = (size_t)std::min(locks.src.rowLength, locks.dst.rowLength);
    for (int j = 0; j < rows; j++)
        std::memcpy(RowAt(Plane(locks.dst), j, locks.dst.rowLength), RowAt(Plane(locks.src), j, locks.src.rowLength),
                    bytes);
    return copy;
}

int FillAlphaRect(qzBitMap* alpha, int x, int y, int width, int height, int value) {
    qzLockInfo lock;
    if (!LockBitMapPixels(alpha, 0, &lock)) return ERR_LOCKBMAP;
    // There is only one plane, so its size is given as both source and destination and sx, sy are
    // throwaway copies; ClipToBoth cuts x, y, width and height in place.
    int sx = x, sy = y;
    if (ClipToBoth(sx, sy, x, y, width, height, lock.width, lock.height, lock.width, lock.height))
        FillByteRect(Plane(lock), x, y, width, height, lock.rowLength, value);
    UnlockBitMapPixels(&lock);
    return 0;
}

int ScaleAlphaChannel(const qzBitMap* source, qzBitMap* destination, int rows, int level) {
    LockedPair locks(source, destination);
    if (!locks.ok) return ERR_LOCKBMAP;
    rows = std::min({rows, locks.src.height, locks.dst.height});
    // With equal strides the rows are contiguous in the same layout, so the whole block goes to
    // the kernel in one call.
    if (locks.src.rowLength == locks.dst.rowLength) {
        ScaleAlphaBytesByLevel(Plane(locks.src), Plane(locks.dst), level, locks.src.rowLength, rows);
    } else {
        // Example: strides of 64 and 80 give 64 bytes scaled per row, one call per row.
        int bytes = std::min(locks.src.rowLength, locks.dst.rowLength);
        for (int j = 0; j < rows; j++)
            ScaleAlphaBytesByLevel(RowAt(Plane(locks.src), j, locks.src.rowLength),
                                   RowAt(Plane(locks.dst), j, locks.dst.rowLength), level, bytes, 1);
    }
    return 0;
}

int MaskToAlpha(const qzBitMap* mask, int mx, int my, qzBitMap* alpha, int ax, int ay, int width, int height,
                int value) {
    LockedPair locks(mask, alpha);
    if (!locks.ok) return ERR_LOCKBMAP;
    if (!ClipToBoth(mx, my, ax, ay, width, height, locks.src.width, locks.src.height, locks.dst.width,
                    locks.dst.height))
        return 0;
    for (int j = 0; j < height; j++) {
        const uint8_t* m = RowAt(Plane(locks.src), my + j, locks.src.rowLength);
        uint8_t* a = RowAt(Plane(locks.dst), ay + j, locks.dst.rowLength) + ax;
        // Each alpha byte becomes value where the mask bit is set and 0 otherwise; the bit index
        // is widened to 64 bits before it is looked up.
        for (int i = 0; i < width; i++) a[i] = GetMaskBit(m, (int64_t)mx + i) ? (uint8_t)value : 0;
    }
    return 0;
}

int BlitMaskRect(const qzBitMap* mask, int mx, int my, qzBitMap* alpha, int ax, int ay, int width, int height,
                 int value) {
    LockedPair locks(mask, alpha);
    if (!locks.ok) return ERR_LOCKBMAP;
    if (ClipToBoth(mx, my, ax, ay, width, height, locks.src.width, locks.src.height, locks.dst.width, locks.dst.height))
        PaintAlphaThroughMask(Plane(locks.src), Plane(locks.dst), mx, my, ax, ay, locks.src.rowLength,
                              locks.dst.rowLength, width, height, value);
    return 0;
}

int AlphaToMask(const qzBitMap* alpha, int ax, int ay, qzBitMap* mask, int mx, int my, int width, int height,
                int maskMode) {
    LockedPair locks(alpha, mask);
    if (!locks.ok) return ERR_LOCKBMAP;
    // Alpha is the source here, so its origin comes first in the ClipToBoth arguments, which is
    // the reverse of MaskToAlpha and BlitMaskRect.
    if (ClipToBoth(ax, ay, mx, my, width, height, locks.src.width, locks.src.height, locks.dst.width, locks.dst.height))
        AlphaRectToMask(Plane(locks.src), Plane(locks.dst), ax, ay, mx, my, locks.src.rowLength, locks.dst.rowLength,
                        width, height, maskMode);
    return 0;
}

int BlitAlphaRect(const qzBitMap* source, int sx, int sy, qzBitMap* destination, int dx, int dy, int width, int height,
                  int mode, int argument) {
    LockedPair locks(source, destination);
    if (!locks.ok) return ERR_LOCKBMAP;
    if (ClipToBoth(sx, sy, dx, dy, width, height, locks.src.width, locks.src.height, locks.dst.width,
                   locks.dst.height)) {
        // The clipped rectangle, both strides, mode and argument go to the kernel as one job; mode
        // and argument are not read in this function.
        qzAlphaRectJob job{
            Plane(locks.src), sx,   sy,      locks.src.rowLength, Plane(locks.dst), dx, dy, locks.dst.rowLength, width,
            height,           mode, argument};
        CombineAlphaRect(&job);
    }
    return 0;
}

int BlitAlphaRectClipped(const qzBitMap* source, int sx, int sy, qzBitMap* destination, int dx, int dy, int width,
                         int height, int mode, int argument) {
    // BlitAlphaRect cuts the rectangle to both channels in exactly this way.
    return BlitAlphaRect(source, sx, sy, destination, dx, dy, width, height, mode, argument);
}

int FillMaskPolygon(qzBitMap* mask, const qzPoint* points, int count) {
    // With fewer than three points there is no area to fill, so the mask is not locked and the
    // call succeeds.
    if (count < 3) return 0;
    // One crossing slot per point is allocated before the lock, and it is freed on both the
    // lock-failure and the success path.
    auto* crossings = static_cast<int32_t*>(OsAlloc((size_t)count * sizeof(int32_t), 0));
    if (!crossings) return ERR_MEM;
    qzLockInfo lock;
    if (!LockBitMapPixels(mask, 0, &lock)) {
        OsFree(crossings);
        return ERR_LOCKBMAP;
    }
    FillMaskPolygonSpans(Plane(lock), lock.rowLength, lock.height, crossings, points, count);
    UnlockBitMapPixels(&lock);
    OsFree(crossings);
    return 0;
}

// Entries 0 and 3 are the diagonal whether the 2x2 is read row-major or column-major.
void InitIdentityMatrix(double matrix[4]) {
    matrix[0] = 1;
    matrix[1] = 0;
    matrix[2] = 0;
    matrix[3] = 1;
}
