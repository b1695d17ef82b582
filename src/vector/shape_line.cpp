/*
 * Draws lines into new bitmaps sized to the line's box: a thin line through a pen, and a thick
 * line or a swept block through a coverage image that is then composed or plotted in the colour.
 * Each renderer works out the padded box from the ends, makes the cleared colour bitmap with a
 * mask or an alpha channel, and draws with the ends moved into box coordinates. Only on success
 * does it fill *out and hand the bitmaps over. ClipSegmentAxis clips a segment's ends along one
 * axis, and ClampLineThickness bounds a thickness.
 */
#include "vector/shape_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/error_codes.h"
#include "gfx/bitmap_lock.h"
#include "gfx/pen.h"
#include "vector/coverage_fill.h"
#include "vector/shape_pen.h"

namespace {

// As for shapes: a side above this cannot become a colour bitmap.
constexpr int64_t kMaxLineBox = 0x1FFFFFFF;

// Zeroes each row up to rowLength pixels; a bitmap that fails to lock is left as it is.
void ClearBitmap(qzBitMap* bitmap) {
    BitMapLock lock(bitmap, 0);
    if (!lock.ok) return;
    const int64_t bytes = (int64_t)lock.info.rowLength * lock.info.bytesPerPixel;
    for (int y = 0; y < lock.info.height; y++) std::memset((uint8_t*)lock.info.pixels + y * bytes, 0, (size_t)bytes);
}

// The colour bitmap of a line's box, cleared, with a mask (opaque and not anti-aliased) or an alpha
// channel.
int MakeLineBitmaps(int64_t w, int64_t h, uint32_t color, bool antialias, MadeBitMaps* made) {
    // Checked before the int casts below, which would otherwise wrap.
    if (w > kMaxLineBox || h > kMaxLineBox) return ERR_BITMAP;
    made->bitmap = CreateBitMap((int)w, (int)h, 0, nullptr);
    if (!made->bitmap) return ERR_BITMAP;
    ClearBitmap(made->bitmap);
    // A mask is made only when the line is not anti-aliased and the colour's top byte is zero;
    // otherwise an alpha channel takes the coverage.
    if (!antialias && !(color >> 24)) {
        made->mask = CreateMaskBitMap(made->bitmap, (int)w, (int)h, 1, nullptr, 0);
        if (!made->mask) return ERR_ALLOCMASK;
    } else {
        made->alpha = CreateAlphaBitMap((int)w, (int)h, 1, nullptr, 0);
        if (!made->alpha) return ERR_ALLOCALPHA;
    }
    return 0;
}

// The coverage image drawn into the line's bitmaps in the colour (composed when anti-aliased,
// plotted through the pen else).
int PutCoverage(const qzCoverageImage* image, uint32_t color, bool antialias, MadeBitMaps* made) {
    // A negative CoverageLastError is reported as ERR_MEM, and nothing is drawn.
    int error = CoverageLastError() < 0 ? ERR_MEM : 0;
    if (!error) {
        if (antialias) {
            const qzCoveragePart part = {image->pixels, image->pitch,  0,     0,
                                         image->width,  image->height, color, nullptr};
            error = ComposeShapeCoverage(made->bitmap, made->alpha, &part, 1);
        } else {
            qzShapePen pen(made->bitmap, made->mask, made->alpha, nullptr, color);
            if (pen.ok)
                PlotCoverageMap(image->pixels, 0, 0, &pen.pen, image->width, image->height, image->pitch, 0);
            else
                error = ERR_LOCKBMAP;
        }
    }
    return error;
}

}  // namespace

// Clips a segment to low..high along one axis (a). Each end outside the range moves onto the
// nearer bound, and its b moves to where the segment crosses that bound. Returns 0 when both ends
// lie on the same outer side. E.g. ends (-10, 0) and (10, 20) with 0..100: da = 20, db = 20, so
// the first end becomes (0, 10).
int ClipSegmentAxis(int32_t* a1, int32_t* b1, int32_t* a2, int32_t* b2, int32_t low, int32_t high) {
    if ((*a1 < low && *a2 < low) || (*a1 > high && *a2 > high)) return 0;
    // Both ends are interpolated from these saved values, so moving the first end does not skew
    // the second; the 128-bit product keeps db * (a - A1) from overflowing.
    const int64_t A1 = *a1, B1 = *b1, A2 = *a2, B2 = *b2;
    const int64_t da = A2 - A1, db = B2 - B1;
    // The other coordinate where the segment crosses a, truncated toward zero.
    auto at = [&](int64_t a) { return (int32_t)(B1 + (da ? (int64_t)((__int128)db * (a - A1) / da) : 0)); };
    if (A1 < low) {
        *a1 = low;
        *b1 = at(low);
    } else if (A1 > high) {
        *a1 = high;
        *b1 = at(high);
    }
    if (A2 < low) {
        *a2 = low;
        *b2 = at(low);
    } else if (A2 > high) {
        *a2 = high;
        *b2 = at(high);
    }
    return 1;
}

// E.g. 0 gives 1 and 100 gives 64.
int ClampLineThickness(int64_t thickness) { return (int)std::clamp<int64_t>(thickness, 1, 64); }

int RenderLineOffscreen(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color, int thickness, bool antialias,
                        qzShapeBitmaps* out) {
    // The box spans both ends inclusively: (3, 8)-(0, 2) gives w = 4, h = 7 at (0, 2).
    int64_t bx = std::min(x1, x2), by = std::min(y1, y2);
    int64_t w = std::llabs((int64_t)x2 - x1) + 1, h = std::llabs((int64_t)y2 - y1) + 1;
    int64_t ax = x1 - bx, ay = y1 - by, cx = x2 - bx, cy = y2 - by;
    // Anti-aliased thick lines get 2 extra pixels before and 3 after on each axis.
    if (antialias && thickness > 1) {
        w += 5, h += 5, bx -= 2, by -= 2;
        ax += 2, ay += 2, cx += 2, cy += 2;
    }
    // Thickness adds half before and the rest after: thickness 5 adds 2 and 3. With both paddings,
    // (10, 10)-(20, 10) at thickness 5 anti-aliased gives a 21×11 box at (6, 6) with the ends at x
    // 4 and 14, y 4.
    if (thickness > 1) {
        const int half = thickness >> 1;
        w += thickness, h += thickness, bx -= half, by -= half;
        ax += half, ay += half, cx += half, cy += half;
    }
    MadeBitMaps made;
    if (int error = MakeLineBitmaps(w, h, color, antialias, &made)) return error;
    // Thickness 1 goes straight through the pen, using DrawPenLine when anti-aliased and
    // DrawThickPenLine otherwise; thicker lines go through a coverage image the size of the box.
    if (thickness <= 1) {
        qzShapePen pen(made.bitmap, made.mask, made.alpha, nullptr, color);
        if (!pen.ok) return ERR_LOCKBMAP;
        if (antialias)
            DrawPenLine(&pen.pen, (int)ax, (int)ay, (int)cx, (int)cy);
        else
            DrawThickPenLine(&pen.pen, (int)ax, (int)ay, (int)cx, (int)cy);
    } else {
        qzCoverageOwner coverage;
        coverage.image = CreateCoverageImage((int)w, (int)h, nullptr, nullptr);
        if (!coverage.image) return ERR_MEM;
        DrawCoverageThickLine(coverage.image, (int)ax, (int)ay, (int)cx, (int)cy, antialias ? 1 : 0, thickness);
        if (int error = PutCoverage(coverage.image, color, antialias, &made)) return error;
    }
    // Reached only on success, so *out stays untouched on any error; the margins give the ends'
    // own box inside the padded one (4, 4 in the example above).
    out->x = (int32_t)bx;
    out->y = (int32_t)by;
    out->width = (int32_t)w;
    out->height = (int32_t)h;
    out->marginX = (int32_t)(std::min(x1, x2) - bx);
    out->marginY = (int32_t)(std::min(y1, y2) - by);
    made.Release(&out->bitmap, &out->mask, &out->alpha);
    return 0;
}

int RenderBlockLineOffscreen(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t blockWidth, int32_t blockHeight,
                             uint32_t color, bool antialias, qzShapeBitmaps* out) {
    // Blocks narrower or lower than 1 count as 1; the box covers a whole block at each end, so w =
    // |dx| + bw.
    const int64_t bw = std::max(blockWidth, 1), bh = std::max(blockHeight, 1);
    const int64_t bx = std::min(x1, x2), by = std::min(y1, y2);
    const int64_t w = std::llabs((int64_t)x2 - x1) + bw, h = std::llabs((int64_t)y2 - y1) + bh;
    // The end blocks' top-left pixels in the box, the upper one first.
    int64_t px = x1 - bx, py = y1 - by, qx = x2 - bx, qy = y2 - by;
    // Ordering by y lets the corner tables take the first end as the upper one.
    if (py > qy) std::swap(px, qx), std::swap(py, qy);
    MadeBitMaps made;
    if (int error = MakeLineBitmaps(w, h, color, antialias, &made)) return error;
    // The swept block, its corners as whole pixels (edges included), clockwise: going down to the
    // right the upper block gives the top and the upper-left corner, the lower one the bottom and
    // the lower-right corner; going down to the left the other two.
    const int64_t r = bw - 1, b = bh - 1;
    // E.g. ends (0, 0) and (10, 5) with a 3×2 block give a 13×7 box, and right gives (0,0), (2,0),
    // (12,5), (12,6), (10,6), (0,1).
    const int64_t right[12] = {px, py, px + r, py, qx + r, qy, qx + r, qy + b, qx, qy + b, px, py + b};
    const int64_t left[12] = {px, py, px + r, py, px + r, py + b, qx + r, qy + b, qx, qy + b, qx, qy};
    qzCoverageOwner coverage;
    coverage.image = CreateCoverageImage((int)w, (int)h, nullptr, nullptr);
    if (!coverage.image) return ERR_MEM;
    // qx >= px picks the down-right outline, so a straight vertical sweep also takes it.
    FillCoverageConvex(coverage.image, qx >= px ? right : left, 6, 255, antialias ? 16 : 8, 0);
    if (int error = PutCoverage(coverage.image, color, antialias, &made)) return error;
    out->x = (int32_t)bx;
    out->y = (int32_t)by;
    out->width = (int32_t)w;
    out->height = (int32_t)h;
    made.Release(&out->bitmap, &out->mask, &out->alpha);
    return 0;
}
