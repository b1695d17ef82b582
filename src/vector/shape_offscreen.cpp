// The off-screen pass of the shape renderer: outline pass, bitmaps, coverage, composition.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "display/object_types.h"
#include "gfx/bitmap_lock.h"
#include "gfx/gradient.h"
#include "gfx/kernels_fill.h"
#include "gfx/mask_bits.h"
#include "gfx/pen.h"
#include "gfx/pixel_access.h"
#include "gfx/pixel_format.h"
#include "gfx/scale_bitmap.h"
#include "vector/coverage_fill.h"
#include "vector/shape_pen.h"
#include "vector/shape_render.h"

namespace {

// The renderer set by SetShapeOutlineRenderer and read only by DrawPartOutline; while it is null,
// every part is drawn through the coverage polygon fill.
qzShapeOutlineRenderer outlineRenderer = nullptr;

// A box side above this cannot be allocated as a colour bitmap anyway (4 bytes a pixel within
// QZ_MAX_BITMAP_BYTES); refusing it early keeps every coordinate inside 32 bits.
constexpr int64_t kMaxBoxSide = 0x1FFFFFFF;

// The geometry of one off-screen shape: its fill list and where the parts go in the box.
struct OutlinePass {
    // Points before the index `first` returned by ShapeOutlineIntPoints are erased once
    // normalised, so they count towards the box but are not filled.
    std::vector<qzPoint> points;  // the outline, with its box starting at 0, 0
    // The whole off-screen box in target coordinates, grown for edge, shadow, anti-aliasing and
    // stroke width; kept in 64 bits until checked against kMaxBoxSide.
    int64_t boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    int64_t outlineX = 0, outlineY = 0;  // the top-left of the outline's own box
    // The shadow offset plus the margin that edge, anti-aliasing and stroke add on the top and
    // left.
    int shapeX = 0, shapeY = 0;          // where the outline's 0, 0 lies in the box
    int shadowX = 0, shadowY = 0;
    int shapeW = 0, shapeH = 0;  // size of the outline's own box
    int edge = 0, shadow = 0;
    bool antialias = false;
    int stroke = 0;           // the outline width of FILLNONE shapes, 0 for filled ones
    bool squareEdge = false;  // an untransformed plain box: its edge is the box grown square
};

// Turns the shape into an integer fill list at 0, 0 and lays out the box. It returns
// ERR_WRONGUSAGE when there are no outline points, ERR_BITMAP when a side would pass kMaxBoxSide,
// else 0.
int MakeOutlinePass(const qzShape* shape, const qzDrawState* ds, int x, int y, OutlinePass* pass) {
    const qzShapeGeometry g = ShapeGeometryOf(shape);
    int first = 0;
    const int count = ShapeOutlineIntPoints(&g, shape->width, shape->height, pass->points, &first);
    if (count < 1) return ERR_WRONGUSAGE;
    const qzShapeTransform* t = shape->transform;
    const bool plainBox =
        shape->kind == SHAPE_BOX && !BoxHasRoundedCorners(shape->corners, shape->width, shape->height);
    const double* m = t ? t->matrix : nullptr;
    // Taken only for a plain box scaled by positive factors with no shear or turn; other matrices
    // fall through to TransformPointList.
    if (plainBox && m && m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0 && !IsIdentityMatrix(m)) {
        // A box scaled without a turn covers its pixels scaled, trunc(width x factor) across as a
        // brush of its size scaled alike, so that scaled boxes side by side still meet; its top-left
        // pixel goes where the matrix takes it about the anchor.
        int64_t left = 0, top = 0;
        TransformPointAboutAnchor(0, 0, shape->width, shape->height, m, t->anchorX, t->anchorY, &left, &top);
        // For example, width 10 at factor 1.5 gives 15 pixels across (x1 = x0 + 14); width 3 at
        // factor 0.2 gives trunc(0.6) = 0, raised to 1.
        const double width = std::max(1.0, std::trunc(shape->width * m[0]));
        const double height = std::max(1.0, std::trunc(shape->height * m[3]));
        // Checked before the casts below, so the corners stay inside 32 bits.
        if (std::abs((double)left) + width > kMaxBoxSide || std::abs((double)top) + height > kMaxBoxSide)
            return ERR_BITMAP;
        const int x0 = (int)left, y0 = (int)top, x1 = x0 + (int)width - 1, y1 = y0 + (int)height - 1;
        pass->points.assign({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    } else if (m && !IsIdentityMatrix(m) && (plainBox || shape->kind == SHAPE_POLYGON)) {
        int mx, my, mw, mh;
        // Moves the listed points in place about the anchor; the box it reports is recomputed by
        // NormalizePointList.
        TransformPointList(m, t->anchorX, t->anchorY, shape->width, shape->height, pass->points.data(), count, false,
                           &mx, &my, &mw, &mh);
    }
    int minX, minY, w, h;
    // Shifts the points so that their minimum is 0, 0 and reports that minimum, which becomes the
    // outline's target position below.
    NormalizePointList(pass->points.data(), count, &minX, &minY, &w, &h);
    pass->points.erase(pass->points.begin(), pass->points.begin() + first);
    pass->shapeW = w;
    pass->shapeH = h;
    // A scaled box is not squareEdge, so its edge is the stroked band with rounded corners.
    pass->squareEdge = plainBox && (!t || IsIdentityMatrix(t->matrix));
    const bool filled = ds->fillStyle != FILLNONE;
    // Edge and shadow apply only to filled shapes; a FILLNONE shape keeps only its stroke.
    pass->edge = filled && (ds->formStyle & FORM_EDGE) ? ds->edgeSize : 0;
    pass->shadow = filled && (ds->formStyle & FORM_SHADOW) ? ds->shadowSize : 0;
    pass->antialias = (ds->formStyle & FORM_ANTIALIAS) != 0;
    pass->stroke = filled ? 0 : ds->lineWidth;
    const int e = pass->edge, s = pass->shadow, dir = ds->shadowDirection;
    pass->outlineX = (int64_t)x + minX;
    pass->outlineY = (int64_t)y + minY;
    // The edge grows the box by e on every side: a 20-pixel-wide outline with edge 3 gives bw 26
    // and bx = outlineX - 3.
    int64_t bx = pass->outlineX - e, by = pass->outlineY - e, bw = (int64_t)w + 2 * e, bh = (int64_t)h + 2 * e;
    if (s) {
        // The shadow adds s across its own axis only: a north or south shadow leaves the width
        // alone, an east or west one the height. The box origin moves up or left only when the
        // shadow lies that way.
        if (dir != SHDW_NORTH && dir != SHDW_SOUTH) bw += s;
        if (dir != SHDW_EAST && dir != SHDW_WEST) bh += s;
        if (dir == SHDW_NORTH || dir == SHDW_NORTHEAST || dir == SHDW_NORTHWEST) by -= s;
        if (dir == SHDW_SOUTHWEST || dir == SHDW_WEST || dir == SHDW_NORTHWEST) bx -= s;
    }
    int offsets[4];
    // offsets holds where the shape and the shadow sit inside the grown box; the margins added
    // below shift both by the same amount.
    GetShadowOffsets(s, dir, offsets);
    int margin = e;
    int shadowMargin = e;
    if (pass->antialias) {
        // Anti-aliasing leaves 2 spare pixels on the top and left and 3 on the bottom and right
        // for the soft border.
        bw += 5;
        bh += 5;
        bx -= 2;
        by -= 2;
        margin += 2;
        shadowMargin += 2;
    }
    if (!filled && ds->lineWidth > 1) {
        // For a stroke of width 5, half is 2: the box grows by 5, moves 2 up and left, and so
        // leaves 3 on the far sides.
        const int half = ds->lineWidth >> 1;
        bw += ds->lineWidth;
        bh += ds->lineWidth;
        bx -= half;
        by -= half;
        margin += half;
        shadowMargin += half;
    }
    // Checked after every growth, so the casts to int in the callers cannot overflow.
    if (bw > kMaxBoxSide || bh > kMaxBoxSide) return ERR_BITMAP;
    pass->boxX = bx;
    pass->boxY = by;
    pass->boxW = bw;
    pass->boxH = bh;
    pass->shapeX = offsets[0] + margin;
    pass->shapeY = offsets[1] + margin;
    pass->shadowX = offsets[2] + shadowMargin;
    pass->shadowY = offsets[3] + shadowMargin;
    return 0;
}

// Draws the outline at (dx, dy) of the coverage image: filled, or as an outline of the stroke
// width, and with grow > 0 widened by grow pixels on every side (the edge and its shadow): a
// plain box as the box grown square, anything else as the band of the outline stroked twice grow
// wide, which rounds its corners.
void DrawPartCoverage(qzCoverageImage* image, const OutlinePass& pass, int dx, int dy, int precision, int stroke,
                      int grow) {
    // A plain untransformed box: the edge is the box itself grown by grow, so its corners stay
    // square. With shapeW 10, dx 5 and grow 2, the polygon spans x 3..16.
    if (grow > 0 && pass.squareEdge) {
        const int x0 = dx - grow, y0 = dy - grow, x1 = dx + pass.shapeW - 1 + grow, y1 = dy + pass.shapeH - 1 + grow;
        const qzPoint grown[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        FillCoveragePolygon(image, grown, 4, precision, 0);
        return;
    }
    // A copy, because the pass is shared by every part and each part is drawn at its own offset.
    std::vector<qzPoint> moved(pass.points);
    for (auto& p : moved) {
        p.x += dx;
        p.y += dy;
    }
    FillCoveragePolygon(image, moved.data(), (int)moved.size(), precision, stroke);
    // The second fill runs only if the first one did not fail. It strokes the outline 2 x grow
    // wide, centred on the outline, so it adds grow pixels outside.
    if (grow > 0 && CoverageLastError() >= 0)
        FillCoveragePolygon(image, moved.data(), (int)moved.size(), precision, 2 * grow);
}

// The same part through the installed outline renderer, when a direct anti-aliased curve has one:
// 1 drawn, 0 not (no renderer, or one that cannot draw it), -1 memory ran out.
int DrawPartOutline(qzCoverageImage* image, const qzShape* shape, int dx, int dy, int stroke, int grow) {
    // Returning 0 lets the caller fall back to DrawPartCoverage.
    if (!outlineRenderer) return 0;
    qzShapeOutlineJob job{};
    job.geometry = ShapeGeometryOf(shape);
    job.width = shape->width;
    job.height = shape->height;
    job.grow = grow;
    job.lineWidth = stroke;
    // The renderer draws straight into the coverage image's bytes, using its pitch and size.
    job.plane = image->pixels;
    job.pitch = image->pitch;
    job.planeWidth = image->width;
    job.planeHeight = image->height;
    job.x = dx;
    job.y = dy;
    return outlineRenderer(&job);
}

// One layer of a non-anti-aliased shape: its own coverage image, its colour, and (for the shape
// part only) the gradient or texture that replaces the colour.
struct Part {
    qzCoverageOwner coverage;
    uint32_t color = 0;
    const qzBitMap* pattern = nullptr;
};

// Eight coverage bytes at once: 0 when all are clear, 1 when all are full, else -1.
inline int CoverageRun(const uint8_t* c) {
    // memcpy reads the eight bytes with no alignment needed; all bytes 255 make every bit of v
    // set.
    uint64_t v;
    std::memcpy(&v, c, 8);
    if (v == 0) return 0;
    if (v == ~(uint64_t)0) return 1;
    return -1;
}

// The pixel value of an RGB colour in the format, as bytes.
template <int F>
void SolidPixel(uint32_t color, uint8_t* out) {
    // Writes the colour's red, green and blue into the byte layout of format F (at most 4 bytes,
    // the size of the buffers this fills); the top transparency byte is dropped.
    pixel_access::WriteRGB<F>(out, (int)((color >> 16) & 255), (int)((color >> 8) & 255), (int)(color & 255));
}

// The plot of the parts without anti-aliasing: every non-zero coverage byte takes the part's
// colour (or pattern) in the colour bitmap and sets the mask bit or writes the part's opacity
// (255 minus its transparency level) into the alpha channel; later parts cover earlier ones.
template <int F>
void FillPartRows(uint8_t* pixels, int rowLength, uint8_t* mask, int maskPitch, uint8_t* alpha, int alphaPitch,
                  const qzCoverageImage* c, uint32_t color, const uint8_t* pattern, int patternRowLength) {
    constexpr int bpp = pixel_access::FormatBytes(F);
    uint8_t solid[4] = {0, 0, 0, 0};
    SolidPixel<F>(color, solid);
    // Transparency byte 64 gives opacity 191.
    const uint8_t opacity = (uint8_t)(255 - (color >> 24));
    for (int y = 0; y < c->height; y++) {
        const uint8_t* cov = c->pixels + (int64_t)y * c->pitch;
        // Colour and pattern rows step by rowLength pixels times bpp, while coverage, mask and
        // alpha rows step by their pitch in bytes.
        uint8_t* row = pixels + (int64_t)y * rowLength * bpp;
        const uint8_t* prow = pattern ? pattern + (int64_t)y * patternRowLength * bpp : nullptr;
        uint8_t* mrow = mask ? mask + (int64_t)y * maskPitch : nullptr;
        uint8_t* arow = alpha ? alpha + (int64_t)y * alphaPitch : nullptr;
        int x = 0;
        while (x < c->width) {
            // The 8-at-a-time path starts only on a multiple of 8, so one run matches one mask
            // byte, x >> 3.
            if ((x & 7) == 0 && x + 8 <= c->width) {
                const int run = CoverageRun(cov + x);
                // A clear run leaves whatever earlier parts wrote there.
                if (run == 0) {
                    x += 8;
                    continue;
                }
                if (run == 1) {
                    if (prow)
                        std::memcpy(row + (int64_t)x * bpp, prow + (int64_t)x * bpp, 8 * bpp);
                    else
                        for (int i = 0; i < 8; i++) std::memcpy(row + (int64_t)(x + i) * bpp, solid, bpp);
                    if (mrow) mrow[x >> 3] = 0xFF;
                    if (arow) std::memset(arow + x, opacity, 8);
                    x += 8;
                    continue;
                }
            }
            // Without anti-aliasing, any non-zero coverage counts as full: no blending.
            if (cov[x]) {
                std::memcpy(row + (int64_t)x * bpp, prow ? prow + (int64_t)x * bpp : solid, bpp);
                if (mrow) SetMaskBit(mrow, x);
                if (arow) arow[x] = opacity;
            }
            x++;
        }
    }
}

// Plots the parts in order into the colour bitmap and into whichever of mask and alpha exists. It
// returns ERR_LOCKBMAP when a lock fails or a coverage image is larger than the bitmap.
int FillShapeCoverage(qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha, Part* parts, int count) {
    BitMapLock colour(bitmap, 0), maskLock(mask, 0), alphaLock(alpha, 0);
    if (!colour.ok || (mask && !maskLock.ok) || (alpha && !alphaLock.ok)) return ERR_LOCKBMAP;
    for (int i = 0; i < count; i++) {
        const Part& part = parts[i];
        const qzCoverageImage* c = part.coverage.image;
        // Absent parts (no shadow, no edge) keep a null image and are skipped.
        if (!c) continue;
        if (c->width > colour.info.width || c->height > colour.info.height) return ERR_LOCKBMAP;
        BitMapLock pattern(part.pattern, LOCKF_READONLY);
        // A pattern is used only if it locked, has the bitmap's pixel format and covers the
        // coverage image; otherwise the part's solid colour is drawn.
        const bool usePattern = pattern.ok && pattern.info.pixelFormat == colour.info.pixelFormat &&
                                pattern.info.width >= c->width && pattern.info.height >= c->height;
        pixel_access::DispatchRgbFormat(colour.info.pixelFormat, [&](auto f) {
            FillPartRows<decltype(f)::value>(
                (uint8_t*)colour.info.pixels, colour.info.rowLength, mask ? (uint8_t*)maskLock.info.pixels : nullptr,
                maskLock.info.rowLength, alpha ? (uint8_t*)alphaLock.info.pixels : nullptr, alphaLock.info.rowLength, c,
                part.color, usePattern ? (const uint8_t*)pattern.info.pixels : nullptr, pattern.info.rowLength);
        });
    }
    return 0;
}

// Anti-aliased source-over of one coverage part onto the colour bitmap and alpha channel, clipped
// to width x height. The alpha channel holds the opacity gathered so far, and colours are weighted
// by it.
template <int F>
void ComposeRows(uint8_t* pixels, int rowLength, uint8_t* alpha, int alphaPitch, const qzCoveragePart& part,
                 const uint8_t* pattern, int patternRowLength, int width, int height) {
    using namespace pixel_access;
    constexpr int bpp = FormatBytes(F);
    // level is the part's opacity, 255 minus its transparency byte.
    const int level = 255 - (int)(part.color >> 24);
    const int pr = (int)((part.color >> 16) & 255), pg = (int)((part.color >> 8) & 255), pb = (int)(part.color & 255);
    uint8_t solid[4] = {0, 0, 0, 0};
    SolidPixel<F>(part.color, solid);
    // The part's rectangle clipped to the bitmap; a part lying wholly outside gives an empty loop.
    const int x0 = std::max(0, part.x), y0 = std::max(0, part.y);
    const int x1 = std::min(width, part.x + part.width), y1 = std::min(height, part.y + part.height);
    for (int y = y0; y < y1; y++) {
        // Offset by -part.x so that cov[x] is indexed by the bitmap's x, not the part's.
        const uint8_t* cov = part.coverage + (int64_t)(y - part.y) * part.pitch - part.x;
        uint8_t* row = pixels + (int64_t)y * rowLength * bpp;
        uint8_t* arow = alpha + (int64_t)y * alphaPitch;
        const uint8_t* prow = pattern ? pattern + (int64_t)y * patternRowLength * bpp : nullptr;
        int x = x0;
        while (x < x1) {
            // Whole runs of clear or (for an opaque part) full coverage at once.
            if (x + 8 <= x1) {
                const int run = CoverageRun(cov + x);
                if (run == 0) {
                    x += 8;
                    continue;
                }
                // Full coverage is copied directly only for an opaque part; a translucent one
                // still needs blending.
                if (run == 1 && level == 255) {
                    if (prow)
                        std::memcpy(row + (int64_t)x * bpp, prow + (int64_t)x * bpp, 8 * bpp);
                    else
                        for (int i = 0; i < 8; i++) std::memcpy(row + (int64_t)(x + i) * bpp, solid, bpp);
                    std::memset(arow + x, 255, 8);
                    x += 8;
                    continue;
                }
            }
            const int c = cov[x];
            // Coverage scaled by the part's opacity: coverage 200 at level 128 gives (25600 + 127)
            // / 255 = 100.
            const int o = level == 255 ? c : (c * level + 127) / 255;
            if (!o) {
                x++;
                continue;
            }
            int sr = pr, sg = pg, sb = pb;
            // The pattern is read at the same bitmap coordinates, since it was rendered in a box
            // of the same size.
            if (prow) ReadRGB<F>(prow + (int64_t)x * bpp, sr, sg, sb);
            uint8_t* p = row + (int64_t)x * bpp;
            const int a = arow[x];
            // Nothing below, or an opaque source: the pixel is simply replaced and takes the
            // source's opacity.
            if (o == 255 || a == 0) {
                WriteRGB<F>(p, sr, sg, sb);
                arow[x] = (uint8_t)o;
                x++;
                continue;
            }
            // Source over: what lies below keeps a * (255 - o) / 255 of its weight.
            const int below = (a * (255 - o) + 127) / 255;
            const int total = o + below;
            int dr, dg, db;
            ReadRGB<F>(p, dr, dg, db);
            WriteRGB<F>(p, (sr * o + dr * below + total / 2) / total, (sg * o + dg * below + total / 2) / total,
                        (sb * o + db * below + total / 2) / total);
            arow[x] = (uint8_t)std::min(total, 255);
            x++;
        }
    }
}

// Fills the shape's rectangle of the pattern bitmap: a texture tiled by FillTextureRect, or else
// the draw state's gradient, which always returns 0 once the bitmap is locked.
int RenderPattern(VmState* state, qzBitMap* pattern, const qzDrawState* ds, const qzShapeTransform* transform, int x,
                  int y, int width, int height) {
    if (ds->fillStyle == FILLTEXTURE) return FillTextureRect(state, pattern, x, y, width, height, ds, transform);
    BitMapLock lock(pattern, 0);
    if (!lock.ok) return ERR_LOCKBMAP;
    qzGradientJob job{};
    job.pixels = lock.info.pixels;
    job.bytesPerPixel = lock.info.bytesPerPixel;
    job.pixelFormat = lock.info.pixelFormat;
    job.x = x;
    job.y = y;
    job.width = width;
    job.height = height;
    job.rowLength = lock.info.rowLength;
    job.gradient = &ds->gradient;
    RenderGradient(&job);
    return 0;
}

// Zeroes rowLength x bytesPerPixel bytes of every row; a bitmap that fails to lock is left as it
// is.
void ClearBitmap(qzBitMap* bitmap) {
    BitMapLock lock(bitmap, 0);
    if (!lock.ok) return;
    const int64_t bytes = (int64_t)lock.info.rowLength * lock.info.bytesPerPixel;
    for (int y = 0; y < lock.info.height; y++) std::memset((uint8_t*)lock.info.pixels + y * bytes, 0, (size_t)bytes);
}

// Every pixel of the bitmap in the RGB of the colour.
void FillSolid(qzBitMap* bitmap, uint32_t color) {
    BitMapLock lock(bitmap, 0);
    if (!lock.ok) return;
    // The transparency byte is masked off; translucency is carried by the alpha channel instead.
    const uint32_t pixel = ConvertARGBToPixel(color & 0xFFFFFF, lock.info.pixelFormat, 0);
    // Only 4- and 2-byte pixels are filled here.
    if (lock.info.bytesPerPixel == 4)
        FillRect32(lock.info.pixels, lock.info.rowLength, 0, 0, lock.info.width, lock.info.height, pixel);
    else if (lock.info.bytesPerPixel == 2)
        FillRect16(lock.info.pixels, lock.info.rowLength, 0, 0, lock.info.width, lock.info.height, pixel);
}

// Coverage bytes times level / 255.
void ScaleCoverage(qzCoverageImage* image, int level) {
    // A 256-entry lookup of (i x level + 127) / 255; at level 191, full coverage 255 becomes 191.
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = (uint8_t)((i * level + 127) / 255);
    for (int y = 0; y < image->height; y++) {
        uint8_t* row = image->pixels + (int64_t)y * image->pitch;
        for (int x = 0; x < image->width; x++) row[x] = table[row[x]];
    }
}

// A mask with a bit set for every non-zero coverage byte, or an alpha channel with the opacity
// there.
int CoverageToPlane(const qzCoverageImage* image, qzBitMap* mask, qzBitMap* alpha, int opacity) {
    // Locks the mask when there is one, else the alpha channel; exactly one of the two is
    // expected.
    BitMapLock lock(mask ? mask : alpha, 0);
    if (!lock.ok) return ERR_LOCKBMAP;
    for (int y = 0; y < image->height; y++) {
        const uint8_t* cov = image->pixels + (int64_t)y * image->pitch;
        uint8_t* row = (uint8_t*)lock.info.pixels + (int64_t)y * lock.info.rowLength;
        if (!mask) {
            // An alpha channel without anti-aliasing: every covered pixel gets the same opacity
            // and every other pixel gets 0.
            for (int x = 0; x < image->width; x++) row[x] = cov[x] ? (uint8_t)opacity : 0;
            continue;
        }
        // Packs eight coverage bytes into one mask byte, the leftmost pixel in the top bit; a
        // short last group leaves its low bits clear.
        for (int x = 0; x < image->width; x += 8) {
            uint8_t bits = 0;
            for (int i = 0; i < 8 && x + i < image->width; i++)
                if (cov[x + i]) bits |= (uint8_t)(0x80 >> i);
            row[x >> 3] = bits;
        }
    }
    return 0;
}

}  // namespace

// Gathers from the shape the fields the outline code reads: kind, radii, angles, direction,
// corners, points and transform.
qzShapeGeometry ShapeGeometryOf(const qzShape* shape) {
    qzShapeGeometry g{};
    g.kind = shape->kind;
    g.rx = shape->rx;
    g.ry = shape->ry;
    g.startAngle = shape->startAngle;
    g.endAngle = shape->endAngle;
    g.clockwise = shape->clockwise;
    std::copy(shape->corners, shape->corners + 4, g.corners);
    g.points = shape->points;
    g.count = shape->count;
    g.transform = shape->transform;
    return g;
}

// The pointers are nulled after deletion so that the struct no longer names freed bitmaps.
void FreeShapeBitmaps(qzShapeBitmaps* bitmaps) {
    DeleteBitMap(bitmaps->bitmap);
    DeleteMaskBitMap(bitmaps->mask);
    DeleteAlphaBitMap(bitmaps->alpha);
    bitmaps->bitmap = bitmaps->mask = bitmaps->alpha = nullptr;
}

// offsets[0..1] shift the shape and offsets[2..3] shift the shadow inside the box, by the shadow
// size. Direction 5 with size 4 gives {4, 0, 0, 4}, and size 0 gives all zeros.
void GetShadowOffsets(int size, int direction, int offsets[4]) {
    offsets[0] = offsets[1] = offsets[2] = offsets[3] = 0;
    if (size == 0) return;
    if (direction >= 5 && direction <= 7) offsets[0] = size;
    if (direction == 0 || direction == 1 || direction == 7) offsets[1] = size;
    if (direction >= 1 && direction <= 3) offsets[2] = size;
    if (direction >= 3 && direction <= 5) offsets[3] = size;
}

// Composes anti-aliased parts in order, each over the ones before it. The area is limited to the
// smaller of the colour bitmap and the alpha channel, and ERR_LOCKBMAP is returned if either fails
// to lock.
int ComposeShapeCoverage(qzBitMap* bitmap, qzBitMap* alpha, const qzCoveragePart* parts, int count) {
    BitMapLock colour(bitmap, 0), alphaLock(alpha, 0);
    if (!colour.ok || !alphaLock.ok) return ERR_LOCKBMAP;
    const int width = std::min(colour.info.width, alphaLock.info.width);
    const int height = std::min(colour.info.height, alphaLock.info.height);
    for (int i = 0; i < count; i++) {
        const qzCoveragePart& part = parts[i];
        if (!part.coverage) continue;
        BitMapLock pattern(part.pattern, LOCKF_READONLY);
        const bool usePattern = pattern.ok && pattern.info.pixelFormat == colour.info.pixelFormat &&
                                pattern.info.width >= width && pattern.info.height >= height;
        pixel_access::DispatchRgbFormat(colour.info.pixelFormat, [&](auto f) {
            ComposeRows<decltype(f)::value>((uint8_t*)colour.info.pixels, colour.info.rowLength,
                                            (uint8_t*)alphaLock.info.pixels, alphaLock.info.rowLength, part,
                                            usePattern ? (const uint8_t*)pattern.info.pixels : nullptr,
                                            pattern.info.rowLength, width, height);
        });
    }
    return 0;
}

// Builds the box, then the colour bitmap and its mask or alpha channel, then draws the parts, and
// hands the bitmaps to out only on success.
int RenderShapeOffscreen(VmState* state, const qzShape* shape, const qzDrawState* ds, int x, int y,
                         qzShapeBitmaps* out) {
    OutlinePass pass;
    if (int error = MakeOutlinePass(shape, ds, x, y, &pass)) return error;
    const uint32_t shapeColor = shape->color;
    const uint32_t edgeColor = ds->edgeColor, shadowColor = ds->shadowColor;
    // Translucency counts only for parts that exist: an edge colour's transparency byte is ignored
    // when there is no edge.
    const bool translucent =
        (shapeColor >> 24) || (pass.edge && (edgeColor >> 24)) || (pass.shadow && (shadowColor >> 24));
    const bool patterned = ds->fillStyle == FILLGRADIENT || ds->fillStyle == FILLTEXTURE;
    // A shape without shadow and edge is one part: its colour (or pattern) fills the whole colour
    // bitmap, and its coverage alone makes the mask or alpha channel.
    const bool single = !pass.shadow && !pass.edge;
    const int w = (int)pass.boxW, h = (int)pass.boxH;
    // made holds the new bitmaps until Release at the end moves them into out.
    MadeBitMaps made;
    made.bitmap = CreateBitMap(w, h, 0, nullptr);
    if (!made.bitmap) return ERR_BITMAP;
    // A lone solid shape needs only its coverage, so its colour fills the whole bitmap. Every
    // other case starts cleared, so that parts paint only where they cover.
    if (single && !patterned)
        FillSolid(made.bitmap, shapeColor);
    else
        ClearBitmap(made.bitmap);
    // Anti-aliasing or any translucent part needs per-pixel opacity; otherwise a one-bit mask is
    // enough.
    const bool useAlpha = pass.antialias || translucent;
    if (useAlpha) {
        made.alpha = CreateAlphaBitMap(w, h, 1, nullptr, 0);
        if (!made.alpha) return ERR_ALLOCALPHA;
    } else {
        made.mask = CreateMaskBitMap(made.bitmap, w, h, 1, nullptr, 0);
        if (!made.mask) return ERR_ALLOCMASK;
    }
    // A gradient or texture is rendered over the shape's own box and taken as the pen.
    qzBitMap* pattern = nullptr;
    MadeBitMaps patternOwner;
    if (patterned) {
        // A single patterned shape renders the pattern into the colour bitmap itself. With shadow
        // or edge it goes into its own bitmap, used as the pen of the shape part only.
        if (single) {
            pattern = made.bitmap;
        } else {
            patternOwner.bitmap = pattern = CreateBitMap(w, h, 0, nullptr);
            if (!pattern) return ERR_BITMAP;
            ClearBitmap(pattern);
        }
        if (int error =
                RenderPattern(state, pattern, ds, shape->transform, pass.shapeX, pass.shapeY, pass.shapeW, pass.shapeH))
            return error;
    }
    const int precision = pass.antialias ? 1 : 0;
    const qzShapeGeometry geometry = ShapeGeometryOf(shape);
    // The outline renderer is tried only for anti-aliased curved shapes not flagged offscreen.
    const bool viaOutlineRenderer = pass.antialias && !shape->offscreen && ShapeNeedsCurve(&geometry);
    auto drawCoverage = [&](qzCoverageImage* image, int dx, int dy, int stroke, int grow) -> int {
        const int outlined = viaOutlineRenderer ? DrawPartOutline(image, shape, dx, dy, stroke, grow) : 0;
        // 1 from the renderer means drawn (0 here); -1 means memory ran out; 0 falls through to
        // the polygon fill.
        if (outlined) return outlined > 0 ? 0 : ERR_MEM;
        DrawPartCoverage(image, pass, dx, dy, precision, stroke, grow);
        return CoverageLastError() < 0 ? ERR_MEM : 0;
    };
    int error = 0;
    // The alpha channel serves as the coverage image, which requires its row pitch to equal the
    // coverage pitch for width w.
    if (single && pass.antialias) {
        // The coverage is drawn straight into the alpha channel (same row pitch).
        BitMapLock alpha(made.alpha, 0);
        if (!alpha.ok || alpha.info.rowLength != CoverageRowPitch(w)) return ERR_LOCKBMAP;
        qzCoverageImage plane = {COVERAGE_IMAGE_TAG, w, h, alpha.info.rowLength, (uint8_t*)alpha.info.pixels};
        if (int e = drawCoverage(&plane, pass.shapeX, pass.shapeY, pass.stroke, 0)) return e;
        // A translucent shape's coverage is scaled to its opacity in place.
        if (shapeColor >> 24) ScaleCoverage(&plane, 255 - (int)(shapeColor >> 24));
    } else if (single) {
        // Non-anti-aliased single shape: coverage in a scratch image, then turned into mask bits
        // or a flat opacity.
        qzCoverageOwner coverage;
        coverage.image = CreateCoverageImage(w, h, nullptr, nullptr);
        if (!coverage.image) return ERR_MEM;
        if (int e = drawCoverage(coverage.image, pass.shapeX, pass.shapeY, pass.stroke, 0)) return e;
        error = CoverageToPlane(coverage.image, made.mask, made.alpha, 255 - (int)(shapeColor >> 24));
    } else {
        // Drawn in the order shadow, edge, shape, so each covers the one before. Shadow and edge
        // are filled and grown by the edge size; only the shape keeps the stroke.
        Part parts[3];
        auto makePart = [&](Part& part, int dx, int dy, int stroke, int grow, uint32_t color) -> int {
            part.coverage.image = CreateCoverageImage(w, h, nullptr, nullptr);
            if (!part.coverage.image) return ERR_MEM;
            part.color = color;
            return drawCoverage(part.coverage.image, dx, dy, stroke, grow);
        };
        if (pass.shadow)
            if (int e = makePart(parts[0], pass.shadowX, pass.shadowY, 0, pass.edge, shadowColor)) return e;
        if (pass.edge)
            if (int e = makePart(parts[1], pass.shapeX, pass.shapeY, 0, pass.edge, edgeColor)) return e;
        if (int e = makePart(parts[2], pass.shapeX, pass.shapeY, pass.stroke, 0, shapeColor)) return e;
        parts[2].pattern = pattern;
        // Absent parts are left out of the composition; each present part covers the whole box
        // from 0, 0.
        if (pass.antialias) {
            qzCoveragePart compose[3];
            int n = 0;
            for (Part& part : parts) {
                const qzCoverageImage* c = part.coverage.image;
                if (!c) continue;
                compose[n++] = {c->pixels, c->pitch, 0, 0, c->width, c->height, part.color, part.pattern};
            }
            error = ComposeShapeCoverage(made.bitmap, made.alpha, compose, n);
        } else {
            // All three slots are passed; FillShapeCoverage skips the ones without an image.
            error = FillShapeCoverage(made.bitmap, made.mask, made.alpha, parts, 3);
        }
    }
    if (error) return error;
    out->x = (int32_t)pass.boxX;
    out->y = (int32_t)pass.boxY;
    out->width = w;
    out->height = h;
    // The outline's distance from the box corner: with edge 3 and anti-aliasing it is 5, plus the
    // shadow size when the box moved up or left for it.
    out->marginX = (int32_t)(pass.outlineX - pass.boxX);
    out->marginY = (int32_t)(pass.outlineY - pass.boxY);
    made.Release(&out->bitmap, &out->mask, &out->alpha);
    return 0;
}

// Tiles the draw state's texture brush over the rectangle, clipped to the bitmap. The tile phase
// is textureX, textureY at the rectangle's top-left.
int FillTextureRect(VmState* state, qzBitMap* bitmap, int x, int y, int width, int height, const qzDrawState* drawState,
                    const qzShapeTransform* transform) {
    qzObjectBitmaps texture;
    if (int error = GetObjectBitmaps(state, QZ_TYPE_BRUSH_OBJECT, drawState->textureBrush, 0, &texture)) return error;
    const qzBitMap* brush = texture.bitmap;
    if (!brush) return ERR_FINDBRUSH;
    MadeBitMaps scaled;
    const qzBitMap* tile = brush;
    // A transform with no shear or turn but a scale other than 1 tiles a scaled copy of the brush;
    // negative factors use their magnitude, so the tile is not mirrored.
    if (transform && transform->matrix[1] == 0 && transform->matrix[2] == 0 &&
        (std::abs(transform->matrix[0]) != 1 || std::abs(transform->matrix[3]) != 1)) {
        const double sw = brush->width * std::abs(transform->matrix[0]);
        const double sh = brush->height * std::abs(transform->matrix[3]);
        // A tile scaled below one pixel (or not a number) draws nothing and still returns 0.
        if (!(sw >= 1) || !(sh >= 1)) return 0;
        if (sw > kMaxBoxSide || sh > kMaxBoxSide) return ERR_BITMAP;
        if (int error = ScaleBitMap(brush, nullptr, nullptr, 0, 0, nullptr, brush->width, brush->height, (int)sw,
                                    (int)sh, 0, &scaled.bitmap, nullptr, nullptr))
            return error;
        tile = scaled.bitmap;
    }
    BitMapLock src(tile, LOCKF_READONLY), dst(bitmap, 0);
    if (!src.ok || !dst.ok) return ERR_LOCKBMAP;
    const int bpp = dst.info.bytesPerPixel;
    // Rows are copied byte for byte, so the tile and the target must share a pixel size.
    if (src.info.bytesPerPixel != bpp || bpp < 1) return ERR_LOCKBMAP;
    const int tw = src.info.width, th = src.info.height;
    if (tw < 1 || th < 1) return 0;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(dst.info.width, x + width), y1 = std::min(dst.info.height, y + height);
    // Keeps the result in 0..t-1 for negative values too: v = -3 with t = 8 gives 5.
    const auto wrap = [](int64_t v, int t) { return (int)(((v % t) + t) % t); };
    for (int row = y0; row < y1; row++) {
        const int ty = wrap((int64_t)drawState->textureY + (row - y), th);
        const uint8_t* srow = (const uint8_t*)src.info.pixels + (int64_t)ty * src.info.rowLength * bpp;
        uint8_t* drow = (uint8_t*)dst.info.pixels + (int64_t)row * dst.info.rowLength * bpp;
        int tx = wrap((int64_t)drawState->textureX + (x0 - x), tw);
        for (int col = x0; col < x1; col++) {
            std::memcpy(drow + (int64_t)col * bpp, srow + (int64_t)tx * bpp, (size_t)bpp);
            if (++tx == tw) tx = 0;
        }
    }
    return 0;
}

// Null removes the renderer; shapes are then drawn only through coverage polygons.
void SetShapeOutlineRenderer(qzShapeOutlineRenderer renderer) { outlineRenderer = renderer; }
qzShapeOutlineRenderer GetShapeOutlineRenderer() { return outlineRenderer; }
