// Graphics services for plugins on engine bitmaps and adapter video bitmaps.
#include "gfx/plugin_gfx_services.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error_codes.h"
#include "base/pixel_format_codes.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/kernels_copy.h"
#include "gfx/kernels_fill.h"
#include "gfx/pen.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "platform/display_adapter.h"
#include "platform/os_alloc.h"

namespace {

// A rectangle clipped to width x height; false when nothing is left.
bool Clip(int limitWidth, int limitHeight, int* x, int* y, int* width, int* height) {
    // The ends are computed in 64 bits so that x + width cannot overflow. For example, x = -3,
    // width 10 and limitWidth 5 give x1 0 and x2 5, so x becomes 0 and width 5.
    int64_t x1 = *x, y1 = *y, x2 = static_cast<int64_t>(*x) + *width, y2 = static_cast<int64_t>(*y) + *height;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > limitWidth) x2 = limitWidth;
    if (y2 > limitHeight) y2 = limitHeight;
    // A zero or negative size, or a rectangle wholly outside the limits, ends here, and the
    // outputs are left as they were.
    if (x2 <= x1 || y2 <= y1) return false;
    *x = static_cast<int>(x1);
    *y = static_cast<int>(y1);
    *width = static_cast<int>(x2 - x1);
    *height = static_cast<int>(y2 - y1);
    return true;
}

// Accepts only colour bitmaps whose lock yields 2- or 4-byte pixels, the two sizes the fill, copy
// and pixel helpers here handle. Any other depth is unlocked again, so false never leaves a lock
// held.
bool ColourLock(void* bitmap, int flags, qzLockInfo* lock) {
    auto* b = static_cast<qzBitMap*>(bitmap);
    if (!b || b->kind != BITMAP_COLOR || !LockBitMapPixels(b, flags, lock)) return false;
    if (lock->bytesPerPixel == 2 || lock->bytesPerPixel == 4) return true;
    UnlockBitMapPixels(lock);
    return false;
}

// When fromColour is set, the ARGB value is converted into the bitmap's pixel format; otherwise it
// is written as given. Returns 0 when the lock fails or clipping leaves nothing.
int FillLocked(void* bitmap, int x, int y, int width, int height, uint32_t value, bool fromColour) {
    qzLockInfo lock;
    if (!ColourLock(bitmap, 0, &lock)) return 0;
    int drawn = 0;
    if (Clip(lock.width, lock.height, &x, &y, &width, &height)) {
        uint32_t pixel = fromColour ? ConvertARGBToPixel(value, lock.pixelFormat, 1) : value;
        if (lock.bytesPerPixel == 4)
            FillRect32(lock.pixels, lock.rowLength, x, y, width, height, pixel);
        else
            FillRect16(lock.pixels, lock.rowLength, x, y, width, height, pixel);
        drawn = 1;
    }
    // Reached on every path after a successful lock, including when clipping drew nothing.
    UnlockBitMapPixels(&lock);
    return drawn;
}

// rowLength counts pixels, so the byte offset is bytesPerPixel * (rowLength * y + x), computed in
// 64 bits. For example, 4-byte pixels with rowLength 100 at (3, 2) give 4 * 203 = 812.
uint8_t* PixelAt(const qzLockInfo& lock, int x, int y) {
    return static_cast<uint8_t*>(lock.pixels) +
           static_cast<int64_t>(lock.bytesPerPixel) * (static_cast<int64_t>(lock.rowLength) * y + x);
}

uint32_t ReadRaw(const qzLockInfo& lock, int x, int y) {
    const uint8_t* p = PixelAt(lock, x, y);
    return lock.bytesPerPixel == 4 ? pixel_access::Load32(p) : pixel_access::Load16(p);
}

// For 2-byte pixels only the low 16 bits of value are stored.
void WriteRaw(const qzLockInfo& lock, int x, int y, uint32_t value) {
    uint8_t* p = PixelAt(lock, x, y);
    if (lock.bytesPerPixel == 4)
        pixel_access::Store32(p, value);
    else
        pixel_access::Store16(p, static_cast<uint16_t>(value));
}

}  // namespace

// The lock record is allocated on the heap and returned as an opaque handle because the plugin
// keeps it between calls. HostUnLockBitMap unlocks and deletes it. Unlike ColourLock, this lock
// accepts any bitmap kind and pixel size.
void* HostLockBitMap(void* bitmap, int readOnly, qzPluginLock* out) {
    auto* b = static_cast<qzBitMap*>(bitmap);
    if (!b || !out) return nullptr;
    auto* lock = new (std::nothrow) qzLockInfo();
    if (!lock) return nullptr;
    // On failure the record is deleted and out is left untouched.
    if (!LockBitMapPixels(b, readOnly ? LOCKF_READONLY : 0, lock)) {
        delete lock;
        return nullptr;
    }
    out->pixels = lock->pixels;
    out->pixelFormat = lock->pixelFormat;
    out->bytesPerPixel = lock->bytesPerPixel;
    out->rowLength = lock->rowLength;
    out->width = lock->width;
    out->height = lock->height;
    return lock;
}

void HostUnLockBitMap(void* lock) {
    auto* info = static_cast<qzLockInfo*>(lock);
    if (!info) return;
    UnlockBitMapPixels(info);
    delete info;
}

// Copying a bitmap onto itself returns 0 at once, so the copy never has to handle overlapping
// rows.
int HostCopyPixels(void* source, int sx, int sy, void* target, int dx, int dy, int width, int height) {
    if (source == target) return 0;
    qzLockInfo src, dst;
    // The source is locked read-only first, and it is unlocked again if the target cannot be
    // locked.
    if (!ColourLock(source, LOCKF_READONLY, &src)) return 0;
    if (!ColourLock(target, 0, &dst)) {
        UnlockBitMapPixels(&src);
        return 0;
    }
    // Clip against the source, then move the same cut into the target, and back.
    int x = sx, y = sy;
    int drawn = 0;
    // Each cut of one rectangle shifts the other by the same amount. For example, with sx -2 and
    // dx -3, the source clip makes x 0 and dx -1, then the target clip makes tx 0 and x 1. Since a
    // clip only trims, the rectangle still fits the source after the second cut.
    if (Clip(src.width, src.height, &x, &y, &width, &height)) {
        dx += x - sx;
        dy += y - sy;
        int tx = dx, ty = dy;
        if (Clip(dst.width, dst.height, &tx, &ty, &width, &height)) {
            x += tx - dx;
            y += ty - dy;
            // With equal formats the copy kernels move raw pixels; otherwise each pixel goes
            // through ARGB, which lets 16-bit and 32-bit bitmaps be mixed.
            if (src.pixelFormat == dst.pixelFormat) {
                qzCopyJob job = {src.pixels,    dst.pixels,    x, y, tx, ty, width, height,
                                 src.rowLength, dst.rowLength, 0, 0};
                if (src.bytesPerPixel == 4)
                    CopyPixels32(&job);
                else
                    CopyPixels16(&job);
            } else {
                for (int row = 0; row < height; ++row)
                    for (int col = 0; col < width; ++col)
                        WriteRaw(
                            dst, tx + col, ty + row,
                            ConvertARGBToPixel(ConvertPixelToARGB(ReadRaw(src, x + col, y + row), src.pixelFormat, 1),
                                               dst.pixelFormat, 1));
            }
            drawn = 1;
        }
    }
    // The target is unlocked before the source, the reverse of the locking order.
    UnlockBitMapPixels(&dst);
    UnlockBitMapPixels(&src);
    return drawn;
}

int HostFillRect(void* bitmap, int x, int y, int width, int height, uint32_t colour) {
    return FillLocked(bitmap, x, y, width, height, colour, true);
}

int HostFillRectRaw(void* bitmap, int x, int y, int width, int height, uint32_t pixel) {
    return FillLocked(bitmap, x, y, width, height, pixel, false);
}

// Once the lock succeeds this returns 1, even when no point of the line lies inside the bitmap.
int HostDrawLine(void* bitmap, int x1, int y1, int x2, int y2, uint32_t colour) {
    qzLockInfo lock;
    if (!ColourLock(bitmap, 0, &lock)) return 0;
    qzPenTarget pen = {};
    pen.pixels = lock.pixels;
    pen.rowLength = lock.rowLength;
    pen.bytesPerPixel = lock.bytesPerPixel;
    pen.pixelFormat = lock.pixelFormat;
    pen.color = ConvertARGBToPixel(colour, lock.pixelFormat, 1);
    pen.opacity = 255;
    pen.penOpacity = 255;
    pen.penWidth = 1;
    pen.clip = 1;
    pen.clipWidth = lock.width;
    pen.clipHeight = lock.height;
    pen.maskMode = 4;
    // Bresenham: every step plots one pixel of the line, the pen clips.
    int64_t dx = std::abs(static_cast<int64_t>(x2) - x1), dy = -std::abs(static_cast<int64_t>(y2) - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t error = dx + dy;
    int64_t x = x1, y = y1;
    for (;;) {
        // Points outside are skipped, but the loop still walks the whole line, so a line far
        // outside costs its full length.
        if (x >= 0 && y >= 0 && x < lock.width && y < lock.height)
            PlotPenPixel(&pen, static_cast<int>(x), static_cast<int>(y));
        if (x == x2 && y == y2) break;
        int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
    UnlockBitMapPixels(&lock);
    return 1;
}

// Only colour bitmaps are read; any other kind returns null.
uint32_t* HostReadBitMapPixels(void* bitmap, int x, int y, int width, int height) {
    auto* b = static_cast<qzBitMap*>(bitmap);
    if (!b || b->kind != BITMAP_COLOR) return nullptr;
    return ReadBitMapPixels(b, x, y, width, height, LOCKF_READONLY);
}

// Returns QZ_VIDEO_FELL_BACK when there is no adapter plugin, the arguments are unusable or
// CreateBitMap refuses. Returns ERR_BITMAP when the pixels exceed QZ_MAX_BITMAP_BYTES and ERR_MEM
// when an allocation fails. *outBitmap is set only on success.
int CreateVideoBitMapFromPixels(const uint32_t* pixels, uint32_t keyColour, int width, int height, int rowLength,
                                int alphaMode, const qzAdapterTag* options, qzBitMap** outBitmap) {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    if (!adapter || !adapter->plugin || !pixels || width < 1 || height < 1 || rowLength < width)
        return QZ_VIDEO_FELL_BACK;
    // The byte count is checked in 64 bits before the allocation, so width * height * 4 cannot
    // wrap.
    if (static_cast<int64_t>(width) * height * 4 > QZ_MAX_BITMAP_BYTES) return ERR_BITMAP;
    auto* argb = static_cast<uint32_t*>(OsAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
    if (!argb) return ERR_MEM;
    bool inverted = (adapter->flags & ADAPTERF_INVERTEDALPHA) != 0;
    for (int row = 0; row < height; ++row) {
        // Input rows follow the caller's rowLength, while output rows are packed at width pixels.
        const uint32_t* in = pixels + static_cast<int64_t>(row) * rowLength;
        uint32_t* out = argb + static_cast<int64_t>(row) * width;
        for (int col = 0; col < width; ++col) {
            uint32_t p = in[col];
            // Key-colour matching compares RGB only. For example, key 0x00FF00FF makes pixel
            // 0x12FF00FF transparent whatever its top byte holds. Without alphaMode 2 or a key
            // match, the pixel is opaque.
            uint32_t alpha = alphaMode == 2                                                             ? p >> 24
                             : keyColour != QZ_NO_KEY_COLOR && (p & 0xFFFFFF) == (keyColour & 0xFFFFFF) ? 0
                                                                                                        : 255;
            if (inverted) alpha = 255 - alpha;
            out[col] = (alpha << 24) | (p & 0xFFFFFF);
        }
    }
    // The pixels first, then the caller's options.
    int count = 0;
    while (options && options[count].tag) ++count;
    // There is room for the pixel tag, the copied options and one more entry to end the list,
    // which the counting loop above recognises by a zero tag.
    auto* tags = static_cast<qzAdapterTag*>(OsAlloc(sizeof(qzAdapterTag) * static_cast<size_t>(count + 2), 1));
    if (!tags) {
        OsFree(argb);
        return ERR_MEM;
    }
    tags[0] = {QZ_VIDEOBMTAG_PIXELS, reinterpret_cast<intptr_t>(argb)};
    for (int i = 0; i < count; ++i) tags[i + 1] = options[i];
    qzBitMap* bitmap = CreateBitMap(width, height, BMF_VIDEO, tags);
    // Both buffers are freed right after CreateBitMap, so the adapter must have taken its copy of
    // the pixels during that call.
    OsFree(tags);
    OsFree(argb);
    if (!bitmap) return QZ_VIDEO_FELL_BACK;
    *outBitmap = bitmap;
    return 0;
}

namespace {

// The ARGB pixels of a video bitmap, read back through the display adapter (none when it cannot
// read them: only a video bitmap of the adapter has pixels it can read); given back to the
// adapter when the record goes.
struct VideoReadBack {
    const qzPluginInfo* plugin = nullptr;
    void* handle = nullptr;
    uint32_t* pixels = nullptr;
    int width = 0, height = 0, rowLength = 0;

    explicit VideoReadBack(const qzBitMap* video) {
        const qzDisplayAdapter* adapter = GetDisplayAdapter();
        // Any missing piece leaves pixels null, which both readers below report as unreadable.
        if (!adapter || !adapter->plugin || !adapter->plugin->ReadVideoPixels || !video || !video->video ||
            !AdapterOffersVideoBitMaps())
            return;
        plugin = adapter->plugin;
        handle = video->handle;
        pixels = plugin->ReadVideoPixels(handle, &width, &height, &rowLength);
        // A row length below width is raised to width, so row * rowLength never reads into the
        // previous row.
        if (rowLength < width) rowLength = width;
    }
    // Pixels are given back only when they were obtained and the adapter offers FreeVideoPixels.
    ~VideoReadBack() {
        if (pixels && plugin->FreeVideoPixels) plugin->FreeVideoPixels(handle, pixels);
    }
    // Copying is disabled so that the pixels are given back exactly once.
    VideoReadBack(const VideoReadBack&) = delete;
    VideoReadBack& operator=(const VideoReadBack&) = delete;
};

}  // namespace

// Only the overlap of both sizes is written, from the top left, and the rest of the target is
// untouched. For example, 100x50 video into an 80x60 target writes 80x50.
int ReadVideoBitMapPixels(const qzBitMap* video, qzBitMap* target) {
    qzLockInfo lock;
    if (!ColourLock(target, 0, &lock)) return ERR_LOCKBMAP;
    const VideoReadBack read(video);
    if (!read.pixels) {
        UnlockBitMapPixels(&lock);
        return ERR_READVIDEOPIXELS;
    }
    int w = read.width < lock.width ? read.width : lock.width;
    int h = read.height < lock.height ? read.height : lock.height;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            WriteRaw(
                lock, col, row,
                ConvertARGBToPixel(read.pixels[static_cast<int64_t>(row) * read.rowLength + col], lock.pixelFormat, 1));
    UnlockBitMapPixels(&lock);
    return 0;
}

// Alpha is masked off, so only 0xRRGGBB reaches *out.
bool ReadVideoBitMapPixel(const qzBitMap* video, int x, int y, uint32_t* out) {
    const VideoReadBack read(video);
    if (!read.pixels || x < 0 || y < 0 || x >= read.width || y >= read.height) return false;
    *out = read.pixels[static_cast<int64_t>(y) * read.rowLength + x] & 0xFFFFFF;
    return true;
}
