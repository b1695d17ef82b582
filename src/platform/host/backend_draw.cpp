/*
 * Implements the window drawing declared in backend_draw.h. Each window operation resolves the
 * display record to its live host window, either directly through HostWindow or through Target,
 * which also applies the window-state rule. It then hands the work to the Frame* helpers on that
 * window's retained framebuffer, which draw and record what must be shown. Positions get the
 * record's drawing offset added in 64-bit arithmetic before the helper sees them. The GWorld
 * functions touch no window: they read and write raw ARGB32 bitmaps directly.
 */
#include "platform/host/backend_draw.h"

#include <algorithm>
#include <cstring>

#include "base/pixel_format_codes.h"
#include "platform/host/backend_window.h"
#include "platform/host/host.h"

namespace {

// The window to draw into under the window-state rule, or null.
qzHostWindow* Target(qzMacWindow* record, bool anyState) {
    // HostWindow gives null both for a record without a window and for one whose window the
    // platform has already closed.
    qzHostWindow* window = HostWindow(record);
    if (!window) return nullptr;
    // A windowState of 1 is the normal state (MacShowHideDisplay sets 1 on show, 2 on minimise);
    // only a caller passing anyState draws in the others.
    if (window->windowState != 1 && !anyState) return nullptr;
    return window;
}

// A lock counts only when it reported success and has pixels; a null lock counts as unlocked.
bool SourceLocked(const qzLockInfo* source) { return source && source->success && source->pixels; }

}  // namespace

// Uses HostWindow, not Target, so marking happens in any window state; the scaled case ignores x
// and y and marks the whole scaled picture at the offset.
void MacRenderViewRect(qzMacWindow* record, int32_t x, int32_t y, int32_t width, int32_t height, int32_t offsetX,
                       int32_t offsetY, int32_t scaledWidth, int32_t scaledHeight) {
    qzHostWindow* window = HostWindow(record);
    if (!window) return;
    if (scaledWidth && scaledHeight)
        FrameMarkDirty(&window->frame, {offsetX, offsetY, scaledWidth, scaledHeight});
    else
        FrameMarkDirty(&window->frame, {int32_t(int64_t(x) + offsetX), int32_t(int64_t(y) + offsetY), width, height});
}

void MacBltBitMap(const qzLockInfo* source, int32_t sx, int32_t sy, qzMacWindow* record, int32_t dx, int32_t dy,
                  int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight, uint32_t flags) {
    // Either flag lifts the window-state rule for this blit.
    qzHostWindow* window = Target(record, (flags & (BACKENDBLT_ANYSTATE | BACKENDBLT_WHILEHIDDEN)) != 0);
    if (!window || !SourceLocked(source)) return;
    // Zeroing both sizes sends the call down the unscaled branch below.
    if (flags & BACKENDBLT_NOSCALE) scaledWidth = scaledHeight = 0;
    qzFrameSource from = FrameSourceFromLock(*source);
    // In the scaled branch dx and dy are not used: the picture is placed at the record's drawing
    // offset.
    if (scaledWidth && scaledHeight)
        FrameBlitScaled(&window->frame, from, sx, sy, width, height, record->offsetX, record->offsetY, scaledWidth,
                        scaledHeight);
    else
        FrameBlit(&window->frame, from, sx, sy, int32_t(int64_t(dx) + record->offsetX),
                  int32_t(int64_t(dy) + record->offsetY), width, height);
}

// Target with anyState false gives the same state rule as a blit with flags 0, as the header
// promises.
uint32_t* WindowPixels(qzMacWindow* record, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t* rowPixels) {
    qzHostWindow* window = Target(record, false);
    if (!window || width < 1 || height < 1) return nullptr;
    qzHostFrame& frame = window->frame;
    const int64_t x = int64_t(dx) + record->offsetX, y = int64_t(dy) + record->offsetY;
    // No clipping here: the whole rectangle must fit. Example: frame width 640, x 600, width 50
    // gives 650 > 640, so null.
    if (x < 0 || y < 0 || x + width > frame.width || y + height > frame.height) return nullptr;
    *rowPixels = frame.width;
    // Framebuffer rows are frame.width pixels long with no padding, the same length returned in
    // rowPixels.
    return &frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)];
}

// Like MacRenderViewRect this marks without the window-state check.
void MarkWindowDrawn(qzMacWindow* record, int32_t dx, int32_t dy, int32_t width, int32_t height) {
    if (qzHostWindow* window = HostWindow(record))
        FrameMarkDirty(&window->frame,
                       {int32_t(int64_t(dx) + record->offsetX), int32_t(int64_t(dy) + record->offsetY), width, height});
}

void BltScaledPart(const qzLockInfo* source, int32_t originX, int32_t originY, int32_t pictureWidth,
                   int32_t pictureHeight, int32_t x, int32_t y, int32_t width, int32_t height, qzMacWindow* record,
                   int32_t scaledWidth, int32_t scaledHeight, uint32_t flags) {
    // Same state rule as MacBltBitMap; no NOSCALE handling, since a scaled part always scales.
    qzHostWindow* window = Target(record, (flags & (BACKENDBLT_ANYSTATE | BACKENDBLT_WHILEHIDDEN)) != 0);
    if (!window || !SourceLocked(source)) return;
    FrameBlitScaledPart(&window->frame, FrameSourceFromLock(*source), originX, originY, pictureWidth, pictureHeight,
                        {x, y, width, height}, record->offsetX, record->offsetY, scaledWidth, scaledHeight);
}

void MacRectFill(qzMacWindow* record, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    if (qzHostWindow* window = Target(record, false))
        FrameFill(&window->frame,
                  {int32_t(int64_t(x) + record->offsetX), int32_t(int64_t(y) + record->offsetY), width, height},
                  colour);
}

// Unlike fill and pixel, the line endpoints are clamped to 32 bits rather than truncated.
void MacLine(qzMacWindow* record, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    qzHostWindow* window = Target(record, false);
    if (!window) return;
    // Offset points outside 32 bits cannot reach the window; saturate them.
    auto at = [](int32_t v, int32_t offset) {
        return int32_t(std::clamp<int64_t>(int64_t(v) + offset, INT32_MIN, INT32_MAX));
    };
    FrameLine(&window->frame, at(x1, record->offsetX), at(y1, record->offsetY), at(x2, record->offsetX),
              at(y2, record->offsetY), colour);
}

void MacWritePixel(qzMacWindow* record, int32_t x, int32_t y, uint32_t colour) {
    if (qzHostWindow* window = Target(record, false))
        FramePlot(&window->frame, int32_t(int64_t(x) + record->offsetX), int32_t(int64_t(y) + record->offsetY), colour);
}

void MacFlushDisplay(qzMacWindow* record) { HostPresentWindow(HostWindow(record)); }

void MacMergeShapeAlpha(const qzMacWindow* record, const qzLockInfo* source, int32_t sx, int32_t sy,
                        const qzLockInfo* target, int32_t x, int32_t y, int32_t width, int32_t height) {
    const qzHostWindow* window = HostWindow(record);
    // Nothing happens without a shape, or unless the target is a locked 4-byte-per-pixel bitmap in
    // the 32-bit format range.
    if (!window || window->frame.shape.empty() || !SourceLocked(target) || target->bytesPerPixel != 4 ||
        target->pixelFormat < PIXFMT_ARGB32 || target->pixelFormat > PIXFMT_ABGR32)
        return;
    // The source is optional, but when it is given it must also be locked and 32-bit.
    if (source && (!SourceLocked(source) || source->bytesPerPixel != 4)) return;
    const qzHostFrame& frame = window->frame;
    for (int64_t row = 0; row < height; row++) {
        // ty and fy are the same row: the target is indexed in window coordinates, so target and
        // shape share their origin.
        int64_t ty = y + row, fy = y + row, syy = sy + row;
        if (ty < 0 || ty >= target->height || fy >= frame.height || (source && (syy < 0 || syy >= source->height)))
            continue;
        uint32_t* to = static_cast<uint32_t*>(target->pixels) + ty * target->rowLength;
        const uint32_t* from =
            source ? static_cast<const uint32_t*>(source->pixels) + syy * source->rowLength : nullptr;
        for (int64_t column = 0; column < width; column++) {
            int64_t tx = x + column, sxx = sx + column;
            if (tx < 0 || tx >= target->width || tx >= frame.width || (source && (sxx < 0 || sxx >= source->width)))
                continue;
            // The shape is read at target coordinates, one byte per window pixel, 0 outside the
            // window.
            uint32_t a = frame.shape[size_t(ty) * frame.width + size_t(tx)];
            uint32_t pixel = from ? from[sxx] : to[tx];
            // The alpha is ORed, not stored: alpha bits already in the pixel stay. Example: shape
            // 0x80 on ARGB pixel 0x00112233 gives 0x80112233; for BGRA32 the 0x80 lands in the low
            // byte instead.
            to[tx] = pixel | (target->pixelFormat == PIXFMT_BGRA32 ? a : a << 24);
        }
    }
}

void MacGWorldWritePixel(qzRawBitMap* bitmap, int32_t x, int32_t y, uint32_t colour) {
    // Only ARGB32 bitmaps are written, and only in-bounds positions.
    if (!bitmap || !bitmap->pixels || bitmap->pixelFormat != PIXFMT_ARGB32 || x < 0 || y < 0 || x >= bitmap->width ||
        y >= bitmap->height)
        return;
    // Rows are stepped by bytesPerRow, since rows may be longer than width * 4 bytes.
    uint32_t* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bitmap->pixels) + int64_t(y) * bitmap->bytesPerRow);
    // Clearing the top byte writes the pixel with alpha 0.
    row[x] = colour & 0xFFFFFFu;
}

void MacGWorldLine(qzRawBitMap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (!bitmap || !bitmap->pixels || bitmap->pixelFormat != PIXFMT_ARGB32) return;
    // bytesPerRow / 4 converts the row stride from bytes to pixels for the line routine.
    LinePixels32(static_cast<uint32_t*>(bitmap->pixels), bitmap->bytesPerRow / 4, bitmap->width, bitmap->height, x1, y1,
                 x2, y2, colour & 0xFFFFFFu);
}

uint32_t MacGWorldReadPixel(const qzRawBitMap* bitmap, int32_t x, int32_t y) {
    if (!bitmap || !bitmap->pixels || bitmap->pixelFormat != PIXFMT_ARGB32 || x < 0 || y < 0 || x >= bitmap->width ||
        y >= bitmap->height)
        return 0;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bitmap->pixels) +
                                                            int64_t(y) * bitmap->bytesPerRow);
    // The top byte is masked off, so the caller gets 0xRRGGBB whatever the stored alpha.
    return row[x] & 0xFFFFFFu;
}

const qzHostFrame* BackendWindowFrame(const qzMacWindow* record) {
    const qzHostWindow* window = HostWindow(record);
    return window ? &window->frame : nullptr;
}
