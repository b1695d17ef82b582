/*
 * Draws into a window's retained framebuffer and tracks what changed. Each drawing call clips to
 * the framebuffer (and a blit to its source as well) with 64-bit arithmetic, writes opaque
 * 0xFFRRGGBB words through qzFramePixels, which may point at lent memory, and then widens the
 * frame's dirty rectangle with FrameMarkDirty; FrameTakeDirty later hands that rectangle over and
 * clears it. Blits turn each engine pixel format into that word through ReadPixel, or copy 32-bit
 * ARGB words directly. Scaled blits pick a target range with ScaledRange and fill it row by row
 * with the qzScaledAxis stepping.
 */
#include "platform/host/frame.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "base/pixel_format_codes.h"
#include "base/scaled_axis.h"
#include "platform/os_large_alloc.h"

namespace {

// Clips [start, start + length) to [0, limit) in 64-bit; false when nothing is left.
bool ClipSpan(int64_t* start, int64_t* length, int64_t limit) {
    // A start before 0 shortens the span by the part cut off: start -3, length 10, limit 5 becomes
    // start 0, length 7, and then the next check cuts it to length 5.
    if (*start < 0) {
        *length += *start;
        *start = 0;
    }
    // Both values are 64-bit, so an int32 start plus an int32 length cannot overflow here.
    if (*start + *length > limit) *length = limit - *start;
    return *length > 0;
}

// The channel is shifted up and its low bits stay 0: the full 5-bit value 31 becomes 248 and the
// full 6-bit value 63 becomes 252.
inline uint32_t Expand5(uint32_t v) { return (v & 31u) << 3; }
inline uint32_t Expand6(uint32_t v) { return (v & 63u) << 2; }
// Exchanges the two bytes of a 16-bit word: 0x1234 becomes 0x3412.
inline uint32_t Swap16(uint32_t v) { return ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu); }

// The result is always opaque, because alpha is forced to FF. Multi-byte pixels are read with
// memcpy, so p needs no alignment. An unknown format reads as black.
uint32_t ReadPixel(const uint8_t* p, int format) {
    uint32_t v;
    switch (format) {
    case PIXFMT_RGB555:
    case PIXFMT_RGB555_SWAPPED:
    case PIXFMT_BGR555:
    case PIXFMT_BGR555_SWAPPED: {
        uint16_t w;
        std::memcpy(&w, p, 2);
        // The swapped formats hold the same layout with its two bytes in the opposite order.
        v = format == PIXFMT_RGB555_SWAPPED || format == PIXFMT_BGR555_SWAPPED ? Swap16(w) : w;
        // Red in bits 14 to 10, green in 9 to 5, blue in 4 to 0: 0x7C00 gives hi 248, so the
        // result is 0xFFF80000; the BGR formats exchange the outer two channels.
        uint32_t hi = Expand5(v >> 10), mid = Expand5(v >> 5), lo = Expand5(v);
        if (format == PIXFMT_BGR555 || format == PIXFMT_BGR555_SWAPPED) std::swap(hi, lo);
        return QZ_FRAME_BLACK | hi << 16 | mid << 8 | lo;
    }
    case PIXFMT_RGB565:
    case PIXFMT_RGB565_SWAPPED:
    case PIXFMT_BGR565:
    case PIXFMT_BGR565_SWAPPED: {
        uint16_t w;
        std::memcpy(&w, p, 2);
        v = format == PIXFMT_RGB565_SWAPPED || format == PIXFMT_BGR565_SWAPPED ? Swap16(w) : w;
        // Green has 6 bits here: 0x07E0 gives mid 252, so the result is 0xFF00FC00.
        uint32_t hi = Expand5(v >> 11), mid = Expand6(v >> 5), lo = Expand5(v);
        if (format == PIXFMT_BGR565 || format == PIXFMT_BGR565_SWAPPED) std::swap(hi, lo);
        return QZ_FRAME_BLACK | hi << 16 | mid << 8 | lo;
    }
    // The 24-bit formats are read byte by byte in memory order, so the host's byte order does not
    // matter.
    case PIXFMT_RGB24: return QZ_FRAME_BLACK | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    case PIXFMT_BGR24: return QZ_FRAME_BLACK | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    // The native word is already laid out as 0xAARRGGBB; only the alpha is forced to FF.
    case PIXFMT_ARGB32: std::memcpy(&v, p, 4); return QZ_FRAME_BLACK | v;
    case PIXFMT_BGRA32:  // 0xBBGGRRAA
        std::memcpy(&v, p, 4);
        // The bytes are reordered from 0xBBGGRRAA: the top byte goes to blue, the middle two to
        // green and red, and the alpha byte is dropped.
        return QZ_FRAME_BLACK | (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u);
    case PIXFMT_RGBA32:  // 0xRRGGBBAA
        std::memcpy(&v, p, 4);
        // Shifting right by 8 drops the alpha byte and leaves 0x00RRGGBB.
        return QZ_FRAME_BLACK | v >> 8;
    case PIXFMT_ABGR32:  // 0xAABBGGRR
        std::memcpy(&v, p, 4);
        return QZ_FRAME_BLACK | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
    default: return QZ_FRAME_BLACK;
    }
}

// Bytes per pixel by the format number's range; 0 marks an unknown format, and SourceUsable
// rejects such a source.
int BytesOf(int format) {
    if (format >= 0 && format <= 7) return 2;
    if (format == 8 || format == 9) return 3;
    if (format >= 10 && format <= 13) return 4;
    return 0;
}

// Converts `count` source pixels starting at column x of a row into the target.
void ConvertRow(uint32_t* to, const qzFrameSource& source, const uint8_t* row, int32_t x, int32_t count) {
    // The 32-bit ARGB source skips ReadPixel's per-pixel switch and reads whole words.
    if (source.format == PIXFMT_ARGB32) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(row) + x;
        for (int32_t i = 0; i < count; i++) to[i] = from[i] | QZ_FRAME_BLACK;
        return;
    }
    int bytes = BytesOf(source.format);
    // The byte offset is computed in 64 bits, so a large x times the pixel size cannot overflow.
    const uint8_t* p = row + int64_t(x) * bytes;
    for (int32_t i = 0; i < count; i++, p += bytes) to[i] = ReadPixel(p, source.format);
}

// Each blit checks this first. It requires pixels, a known format, a non-empty size and rows at
// least width pixels long, so a negative rowBytes fails too.
bool SourceUsable(const qzFrameSource& source) {
    return source.pixels && BytesOf(source.format) > 0 && source.width > 0 && source.height > 0 &&
           source.rowBytes >= int64_t(source.width) * BytesOf(source.format);
}

const uint8_t* SourceRow(const qzFrameSource& source, int32_t y) {
    return static_cast<const uint8_t*>(source.pixels) + int64_t(y) * source.rowBytes;
}

// Target positions [first, last) of a scaled axis whose source position lies in [0, limit):
// position i shows from + i * length / scaled.
void ScaledRange(int64_t from, int64_t length, int64_t scaled, int64_t limit, int64_t* first, int64_t* last) {
    *first = std::max<int64_t>(0, FirstScaledPosition(-from, length, scaled));
    *last = std::min<int64_t>(scaled, FirstScaledPosition(limit - from, length, scaled));
}

}  // namespace

// The row stride in bytes is the lock's row length times its bytes per pixel.
qzFrameSource FrameSourceFromLock(const qzLockInfo& lock) {
    qzFrameSource s;
    s.pixels = lock.pixels;
    s.format = lock.pixelFormat;
    s.rowBytes = lock.rowLength * lock.bytesPerPixel;
    s.width = lock.width;
    s.height = lock.height;
    return s;
}

// After the swap the caller's vector holds the old own memory, so it is freed when that vector
// goes; at_ follows the new memory, so lent memory is dropped.
void qzFramePixels::Replace(std::vector<uint32_t>* pixels) {
    own_.swap(*pixels);
    at_ = own_.data();
}

// Does nothing for null memory, for memory already in use, or for an empty framebuffer. When
// memory is already lent, the copy comes from that lent memory.
void qzFramePixels::Lend(uint32_t* memory) {
    if (!memory || memory == at_ || own_.empty()) return;
    std::memcpy(memory, at_, own_.size() * sizeof(uint32_t));
    at_ = memory;
}

void qzFramePixels::TakeBack() {
    if (!Lent()) return;
    // own_ kept its size while the memory was lent, so the copy back allocates nothing.
    std::memcpy(own_.data(), at_, own_.size() * sizeof(uint32_t));
    at_ = own_.data();
}

bool FrameResize(qzHostFrame* frame, int32_t width, int32_t height) {
    // Sizes below 1 empty the pixels and the dirty rectangle; Lent() is false afterwards because
    // at_ equals own_.data() again.
    if (width < 1 || height < 1) {
        std::vector<uint32_t> none;
        frame->pixels.Replace(&none);
        frame->width = frame->height = 0;
        frame->dirty = {0, 0, 0, 0};
        return true;
    }
    // The byte limit is checked in 64 bits before anything is allocated: 10000 x 10000 needs
    // 400,000,000 bytes.
    if (int64_t(width) * height * 4 > QZ_MAX_BITMAP_BYTES) return false;
    // The same size changes nothing, and the dirty rectangle stays as it is.
    if (width == frame->width && height == frame->height) return true;
    std::vector<uint32_t> pixels;
    try {
        // Advised before it is first written: a window-sized framebuffer on small pages costs a
        // fault every 4 KB.
        pixels.reserve(size_t(width) * size_t(height));
        OsAdviseHugePages(pixels.data(), pixels.capacity() * sizeof(uint32_t));
        pixels.assign(size_t(width) * size_t(height), QZ_FRAME_BLACK);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A shape is made only when the frame already has one. Every failure so far returns with the
    // frame untouched, because the new buffers are still locals.
    std::vector<uint8_t> shape;
    if (!frame->shape.empty()) {
        try {
            shape.assign(size_t(width) * size_t(height), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The overlap is copied row by row because the row widths differ: going from 100x50 to 80x60
    // copies 80 pixels of each of the first 50 rows, and rows 50 to 59 stay black.
    int32_t keepW = std::min(width, frame->width), keepH = std::min(height, frame->height);
    for (int32_t y = 0; y < keepH; y++) {
        std::memcpy(&pixels[size_t(y) * width], &frame->pixels[size_t(y) * frame->width], size_t(keepW) * 4);
        if (!shape.empty())
            std::memcpy(&shape[size_t(y) * width], &frame->shape[size_t(y) * frame->width], size_t(keepW));
    }
    // The old pixels move into the local vector and are freed on return.
    frame->pixels.Replace(&pixels);
    if (!frame->shape.empty()) frame->shape.swap(shape);
    frame->width = width;
    frame->height = height;
    FrameMarkAllDirty(frame);
    return true;
}

// Works on 64-bit copies. On an 8x8 frame, {-5, 10, 20, 5} clips x to 0 and width to 8, but y 10
// leaves a height of -2, so the result is false and r is unchanged.
bool FrameClip(const qzHostFrame& frame, qzFrameRect* r) {
    int64_t x = r->x, y = r->y, w = r->width, h = r->height;
    if (w <= 0 || h <= 0 || !ClipSpan(&x, &w, frame.width) || !ClipSpan(&y, &h, frame.height)) return false;
    *r = {int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
    return true;
}

// The dirty area is one bounding box, not the exact area drawn: {0,0,2,2} plus {10,10,1,1} gives
// {0,0,11,11}.
void FrameMarkDirty(qzHostFrame* frame, qzFrameRect r) {
    if (!FrameClip(*frame, &r)) return;
    qzFrameRect& d = frame->dirty;
    // An empty dirty rectangle is replaced rather than merged, so the origin does not pull the box
    // out to 0, 0.
    if (d.width <= 0 || d.height <= 0) {
        d = r;
        return;
    }
    int32_t x0 = std::min(d.x, r.x), y0 = std::min(d.y, r.y);
    int32_t x1 = std::max(d.x + d.width, r.x + r.width), y1 = std::max(d.y + d.height, r.y + r.height);
    d = {x0, y0, x1 - x0, y1 - y0};
}

void FrameMarkAllDirty(qzHostFrame* frame) { frame->dirty = {0, 0, frame->width, frame->height}; }

bool FrameHasDirty(const qzHostFrame& frame) { return frame.dirty.width > 0 && frame.dirty.height > 0; }

// Hands the rectangle over and leaves it empty, so the next drawing starts a new box.
qzFrameRect FrameTakeDirty(qzHostFrame* frame) {
    qzFrameRect d = frame->dirty;
    frame->dirty = {0, 0, 0, 0};
    return d;
}

void FrameFill(qzHostFrame* frame, qzFrameRect r, uint32_t rgb) {
    if (!FrameClip(*frame, &r)) return;
    // The top byte of rgb is ignored; every stored pixel is opaque.
    uint32_t value = QZ_FRAME_BLACK | (rgb & 0xFFFFFFu);
    for (int32_t y = r.y; y < r.y + r.height; y++) {
        uint32_t* row = &frame->pixels[size_t(y) * frame->width + r.x];
        std::fill(row, row + r.width, value);
    }
    FrameMarkDirty(frame, r);
}

void FramePlot(qzHostFrame* frame, int32_t x, int32_t y, uint32_t rgb) {
    // A single pixel only needs a bounds test; pixels outside are ignored.
    if (x < 0 || y < 0 || x >= frame->width || y >= frame->height) return;
    frame->pixels[size_t(y) * frame->width + x] = QZ_FRAME_BLACK | (rgb & 0xFFFFFFu);
    FrameMarkDirty(frame, {x, y, 1, 1});
}

void LinePixels32(uint32_t* pixels, int32_t rowPixels, int32_t width, int32_t height, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, uint32_t value) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Walk the longer axis ("major"); the other one follows by the rounding rule.
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t majorStart = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
    int64_t majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
    int64_t majorStep = majorDelta < 0 ? -1 : 1, minorStep = minorDelta < 0 ? -1 : 1;
    int64_t majorLength = majorDelta < 0 ? -majorDelta : majorDelta;
    int64_t minorLength = minorDelta < 0 ? -minorDelta : minorDelta;
    int64_t majorLimit = xMajor ? width : height, minorLimit = xMajor ? height : width;
    // Steps k in [0, majorLength] whose major position lies in [0, majorLimit).
    int64_t kFirst, kLast;
    if (majorStep > 0) {
        // The range of steps that lands inside the limit. For a negative direction with majorStart
        // 10 and limit 8, kFirst is 3, which is the first step at position 7.
        kFirst = std::max<int64_t>(0, -majorStart);
        kLast = std::min<int64_t>(majorLength, majorLimit - 1 - majorStart);
    } else {
        kFirst = std::max<int64_t>(0, majorStart - (majorLimit - 1));
        kLast = std::min<int64_t>(majorLength, majorStart);
    }
    // The line misses the framebuffer along its longer axis.
    if (kFirst > kLast) return;
    // Minor offset at step k: floor((2 k minorLength + majorLength) / (2 majorLength)).
    int64_t denominator = 2 * std::max<int64_t>(majorLength, 1);
    // Lengths reach 2^32, so the first step's numerator needs more than 64 bits.
    __int128 numerator = __int128(2) * kFirst * minorLength + majorLength;
    // The quotient and remainder are computed once, at the first visible step; the loop then
    // carries the remainder. For (0,0) to (4,1) the denominator is 8 and the minor offsets come
    // out as 0, 0, 1, 1, 1, where step 2 rounds 0.5 up.
    int64_t q = int64_t(numerator / denominator), r = int64_t(numerator % denominator);
    for (int64_t k = kFirst; k <= kLast; k++) {
        int64_t major = majorStart + k * majorStep;
        int64_t minor = minorStart + q * minorStep;
        // Steps whose minor position lies outside are skipped, not stopped, because the line may
        // enter the framebuffer later.
        if (minor >= 0 && minor < minorLimit) {
            int64_t x = xMajor ? major : minor, y = xMajor ? minor : major;
            pixels[y * rowPixels + x] = value;
        }
        r += 2 * minorLength;
        // Adds minorLength/majorLength to the running position, carrying whole units into q.
        while (r >= denominator) {
            r -= denominator;
            q++;
        }
    }
}

void FrameLine(qzHostFrame* frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb) {
    LinePixels32(frame->pixels.data(), frame->width, frame->width, frame->height, x1, y1, x2, y2,
                 QZ_FRAME_BLACK | (rgb & 0xFFFFFFu));
    // The dirty box is the line's bounding box with both ends included: (2,5) to (6,1) gives left
    // 2, top 1, width 5, height 5, then it is clipped.
    int64_t left = std::min(x1, x2), top = std::min(y1, y2);
    int64_t w = int64_t(std::max(x1, x2)) - left + 1, h = int64_t(std::max(y1, y2)) - top + 1;
    if (ClipSpan(&left, &w, frame->width) && ClipSpan(&top, &h, frame->height))
        FrameMarkDirty(frame, {int32_t(left), int32_t(top), int32_t(w), int32_t(h)});
}

uint32_t FrameReadSourcePixel(const qzFrameSource& source, int32_t x, int32_t y) {
    // An unusable source or a position outside it reads as black, and no memory is touched.
    if (!SourceUsable(source) || x < 0 || y < 0 || x >= source.width || y >= source.height) return QZ_FRAME_BLACK;
    return ReadPixel(SourceRow(source, y) + int64_t(x) * BytesOf(source.format), source.format);
}

void FrameBlit(qzHostFrame* frame, const qzFrameSource& source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
               int32_t width, int32_t height) {
    if (!SourceUsable(source) || width <= 0 || height <= 0) return;
    int64_t x = sx, y = sy, w = width, h = height, tx = dx, ty = dy;
    // Clip to the source, moving the target along.
    int64_t before = x;
    // Clipping the source moves the target by the same amount: sx -2, dx 10, width 5 becomes x 0,
    // width 3, tx 12.
    if (!ClipSpan(&x, &w, source.width)) return;
    tx += x - before;
    before = y;
    if (!ClipSpan(&y, &h, source.height)) return;
    ty += y - before;
    // Clip to the framebuffer, moving the source along.
    before = tx;
    // This clip only moves starts forward and shortens the span, so the source span stays inside
    // the source.
    if (!ClipSpan(&tx, &w, frame->width)) return;
    x += tx - before;
    before = ty;
    if (!ClipSpan(&ty, &h, frame->height)) return;
    y += ty - before;
    for (int64_t row = 0; row < h; row++) {
        uint32_t* to = &frame->pixels[size_t(ty + row) * frame->width + tx];
        ConvertRow(to, source, SourceRow(source, int32_t(y + row)), int32_t(x), int32_t(w));
    }
    FrameMarkDirty(frame, {int32_t(tx), int32_t(ty), int32_t(w), int32_t(h)});
}

namespace {

// Target columns [i0, i1) and rows [j0, j1) of a scaled blit, relative to its target origin,
// written with source column sx + i * width / scaledWidth and row sy + j * height / scaledHeight.
void ScaledRows(qzHostFrame* frame, const qzFrameSource& source, int64_t sx, int64_t sy, int64_t width, int64_t height,
                int64_t dx, int64_t dy, int64_t scaledWidth, int64_t scaledHeight, int64_t i0, int64_t i1, int64_t j0,
                int64_t j1) {
    // Clip to the source and the framebuffer.
    int64_t a, b;
    // Narrows the requested target range to the positions whose source lies within the source and
    // to the framebuffer's bounds measured from dx, dy.
    ScaledRange(sx, width, scaledWidth, source.width, &a, &b);
    i0 = std::max({i0, a, -dx});
    i1 = std::min({i1, b, frame->width - dx});
    ScaledRange(sy, height, scaledHeight, source.height, &a, &b);
    j0 = std::max({j0, a, -dy});
    j1 = std::min({j1, b, frame->height - dy});
    if (i0 >= i1 || j0 >= j1) return;
    // The source columns are worked out once, on the stack (nothing to allocate while
    // presenting), for blocks as wide as a screen: a wider blit goes block by block, each over
    // all rows.
    constexpr int64_t kBlock = 4096;
    // 4096 entries take 16 KB of stack.
    int32_t columns[kBlock];
    const int bytes = BytesOf(source.format);
    // The column axis is started once at i0 and stepped on across blocks, so each block continues
    // where the last one ended.
    qzScaledAxis columnAxis = ScaledAxisAt(i0, width, scaledWidth);
    for (int64_t c0 = i0; c0 < i1; c0 += kBlock) {
        const int64_t count = std::min(kBlock, i1 - c0);
        for (int64_t c = 0; c < count; c++, ScaledAxisNext(&columnAxis)) columns[c] = int32_t(sx + columnAxis.position);
        int64_t previousRow = -1;
        const uint32_t* previous = nullptr;
        qzScaledAxis rows = ScaledAxisAt(j0, height, scaledHeight);
        for (int64_t j = j0; j < j1; j++, ScaledAxisNext(&rows)) {
            const int64_t sourceRow = sy + rows.position;
            uint32_t* to = &frame->pixels[size_t(dy + j) * frame->width + size_t(dx + c0)];
            // When upscaling, neighbouring target rows share a source row; the finished previous
            // row is copied instead of converting it again.
            if (sourceRow == previousRow) {
                std::memcpy(to, previous, size_t(count) * 4);
            } else {
                const uint8_t* row = SourceRow(source, int32_t(sourceRow));
                if (source.format == PIXFMT_ARGB32) {
                    const uint32_t* from = reinterpret_cast<const uint32_t*>(row);
                    for (int64_t c = 0; c < count; c++) to[c] = from[columns[c]] | QZ_FRAME_BLACK;
                } else {
                    for (int64_t c = 0; c < count; c++)
                        to[c] = ReadPixel(row + int64_t(columns[c]) * bytes, source.format);
                }
            }
            previousRow = sourceRow;
            previous = to;
        }
    }
    // Marks only the clipped target range as dirty.
    FrameMarkDirty(frame, {int32_t(dx + i0), int32_t(dy + j0), int32_t(i1 - i0), int32_t(j1 - j0)});
}

// Scaled blits keep every size and position within 2^28, so that the products of the axis
// arithmetic stay far inside 64 bits; no screen comes near it.
bool ScaleArgumentsSane(std::initializer_list<int64_t> values) {
    for (int64_t v : values) {
        if (v > (int64_t(1) << 28) || v < -(int64_t(1) << 28)) return false;
    }
    return true;
}

}  // namespace

void FrameBlitScaled(qzHostFrame* frame, const qzFrameSource& source, int32_t sx, int32_t sy, int32_t width,
                     int32_t height, int32_t dx, int32_t dy, int32_t scaledWidth, int32_t scaledHeight) {
    if (!SourceUsable(source) || width <= 0 || height <= 0 || scaledWidth <= 0 || scaledHeight <= 0 ||
        !ScaleArgumentsSane({sx, sy, width, height, dx, dy, scaledWidth, scaledHeight}))
        return;
    // Asks for the whole scaled target range; ScaledRows clips it.
    ScaledRows(frame, source, sx, sy, width, height, dx, dy, scaledWidth, scaledHeight, 0, scaledWidth, 0,
               scaledHeight);
}

qzFrameRect FrameBlitScaledPart(qzHostFrame* frame, const qzFrameSource& source, int32_t originX, int32_t originY,
                                int32_t pictureWidth, int32_t pictureHeight, qzFrameRect part, int32_t dx, int32_t dy,
                                int32_t scaledWidth, int32_t scaledHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || scaledWidth <= 0 || scaledHeight <= 0 || part.width <= 0 ||
        part.height <= 0 ||
        !ScaleArgumentsSane({originX, originY, pictureWidth, pictureHeight, part.x, part.y, part.width, part.height, dx,
                             dy, scaledWidth, scaledHeight}))
        return {0, 0, 0, 0};
    // Target positions whose source lies in [part.x, part.x + part.width).
    int64_t i0, i1, j0, j1;
    // Keeps the target columns whose picture column lies in [part.x, part.x + part.width): a
    // picture 100 wide scaled to 200 with part.x 10 and width 5 gives columns 20 to 29.
    ScaledRange(-int64_t(part.x), pictureWidth, scaledWidth, part.width, &i0, &i1);
    ScaledRange(-int64_t(part.y), pictureHeight, scaledHeight, part.height, &j0, &j1);
    if (i0 >= i1 || j0 >= j1) return {0, 0, 0, 0};
    // With an unusable source nothing is drawn, but the covered rectangle is still returned.
    if (SourceUsable(source))
        ScaledRows(frame, source, originX, originY, pictureWidth, pictureHeight, dx, dy, scaledWidth, scaledHeight, i0,
                   i1, j0, j1);
    // The rectangle is not clipped to the framebuffer.
    return {int32_t(dx + i0), int32_t(dy + j0), int32_t(i1 - i0), int32_t(j1 - j0)};
}
