/*
 * Pixel operations on bitmaps for the display: solid and gradient fills, tiling, rectangle copies,
 * nearest-neighbour scaling of a picture into a window rectangle, and sampling that makes a new
 * bitmap, mask and alpha map of a scaled view. Each drawing function locks its bitmaps with
 * BitMapLock for the length of the call, and returns without drawing when a lock fails or a bitmap
 * is not drawable. It then clips the rectangle and copies bytes directly when source and target
 * share a format, or converts each pixel through ARGB otherwise. Converted pixels are written as 4
 * bytes or, for any other width, 2. The sampling functions work out the source column and row of
 * every output column and row once, and use those lists for the bitmap, mask and alpha alike, so
 * the three stay aligned; they return 0 or an error code.
 */
#include "display/display_pixels.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/error_codes.h"
#include "base/scaled_axis.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/effect_lock.h"
#include "gfx/gradient.h"
#include "gfx/kernels_fill.h"
#include "gfx/mask_bits.h"
#include "gfx/pixel_format.h"

namespace {

// Clips x, y, width, height to 0, 0, limitWidth, limitHeight; false when nothing is left.
bool ClipToBitmap(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t limitWidth, int32_t limitHeight) {
    // Works in 64 bits so that x + width cannot overflow. Example: x = -5, width 20 and limit 10
    // give x 0, width 10.
    int64_t x1 = *x, y1 = *y, x2 = int64_t(*x) + *width, y2 = int64_t(*y) + *height;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > limitWidth) x2 = limitWidth;
    if (y2 > limitHeight) y2 = limitHeight;
    // A zero or negative width or height, or a rectangle wholly outside the bitmap, leaves
    // nothing.
    if (x2 <= x1 || y2 <= y1) return false;
    *x = int32_t(x1);
    *y = int32_t(y1);
    *width = int32_t(x2 - x1);
    *height = int32_t(y2 - y1);
    return true;
}

// Pixel (i, j) of the output takes the mask bit or alpha value of the source's pixel (columns[i],
// rows[j]); the output has as many columns and rows as the lists. False when a bitmap's pixels
// cannot be read.
bool SampleMaskPixels(const qzBitMap* source, qzBitMap* output, const std::vector<int32_t>& columns,
                      const std::vector<int32_t>& rows) {
    // Every entry of columns and rows must be a valid column or row of the source, and the output
    // must be at least as large as the lists.
    const auto* in = reinterpret_cast<const uint8_t*>(QueryBitMapAttr(source, BMATTR_MASKPIXELS));
    auto* out = reinterpret_cast<uint8_t*>(QueryBitMapAttr(output, BMATTR_MASKPIXELS));
    const int64_t inRow = QueryBitMapAttr(source, BMATTR_MASKBYTESPERROW);
    const int64_t outRow = QueryBitMapAttr(output, BMATTR_MASKBYTESPERROW);
    if (!in || !out) return false;
    for (size_t j = 0; j < rows.size(); j++)
        for (size_t i = 0; i < columns.size(); i++)
            PutMaskBit(RowAt(out, int32_t(j), outRow), int32_t(i), GetMaskBit(RowAt(in, rows[j], inRow), columns[i]));
    return true;
}

bool SampleAlphaPixels(const qzBitMap* source, qzBitMap* output, const std::vector<int32_t>& columns,
                       const std::vector<int32_t>& rows) {
    const auto* in = reinterpret_cast<const uint8_t*>(QueryBitMapAttr(source, BMATTR_ALPHAPIXELS));
    auto* out = reinterpret_cast<uint8_t*>(QueryBitMapAttr(output, BMATTR_ALPHAPIXELS));
    const int64_t inRow = QueryBitMapAttr(source, BMATTR_ALPHABYTESPERROW);
    const int64_t outRow = QueryBitMapAttr(output, BMATTR_ALPHABYTESPERROW);
    if (!in || !out) return false;
    for (size_t j = 0; j < rows.size(); j++)
        for (size_t i = 0; i < columns.size(); i++)
            RowAt(out, int32_t(j), outRow)[i] = RowAt(in, rows[j], inRow)[columns[i]];
    return true;
}

}  // namespace

qzBitMap* NewDisplayBitmap(int32_t width, int32_t height) { return CreateBitMap(width, height, 0, nullptr); }

void FillBitmapColor(qzBitMap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    BitMapLock lock(bitmap, 0);
    if (!(lock.ok && LockIsDrawable(lock.info)) ||
        !ClipToBitmap(&x, &y, &width, &height, lock.info.width, lock.info.height))
        return;
    // The top byte of colour is masked off before conversion, so only its RGB part reaches the
    // pixel.
    uint32_t pixel = ConvertARGBToPixel(colour & 0xFFFFFF, lock.info.pixelFormat, 0);
    // 4-byte pixels take the 32-bit fill; any other width takes the 16-bit fill.
    if (lock.info.bytesPerPixel == 4)
        FillRect32(lock.info.pixels, lock.info.rowLength, x, y, width, height, pixel);
    else
        FillRect16(lock.info.pixels, lock.info.rowLength, x, y, width, height, pixel);
}

void FillBitmapGradient(qzBitMap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                        const qzGradient& gradient) {
    BitMapLock lock(bitmap, 0);
    if (!(lock.ok && LockIsDrawable(lock.info))) return;
    // Only the clipped rectangle reaches the gradient job.
    int32_t cx = x, cy = y, cw = width, ch = height;
    if (!ClipToBitmap(&cx, &cy, &cw, &ch, lock.info.width, lock.info.height)) return;
    // Zero-initialised, so the fields not set below stay 0.
    qzGradientJob job{};
    job.pixels = lock.info.pixels;
    job.bytesPerPixel = lock.info.bytesPerPixel;
    job.pixelFormat = lock.info.pixelFormat;
    job.x = cx;
    job.y = cy;
    job.width = cw;
    job.height = ch;
    job.rowLength = lock.info.rowLength;
    job.gradient = &gradient;
    RenderGradient(&job);
}

// Fills the rectangle of width by height from 0, 0 with the tile repeated; tile pixel (startX,
// startY), taken modulo the tile size, lands at the bitmap's origin.
void TileBitmap(qzBitMap* bitmap, int32_t width, int32_t height, const qzBitMap* tile, int32_t tileWidth,
                int32_t tileHeight, int32_t startX, int32_t startY) {
    // Checked before the modulo below, which would divide by zero.
    if (tileWidth < 1 || tileHeight < 1) return;
    BitMapLock target(bitmap, 0);
    BitMapLock source(tile, LOCKF_READONLY);
    // Rows are copied with memcpy, so both bitmaps must have the same bytes per pixel; otherwise
    // nothing is drawn.
    if (!(target.ok && LockIsDrawable(target.info)) || !(source.ok && LockIsDrawable(source.info)) ||
        source.info.bytesPerPixel != target.info.bytesPerPixel)
        return;
    if (width > target.info.width) width = target.info.width;
    if (height > target.info.height) height = target.info.height;
    if (tileWidth > source.info.width) tileWidth = source.info.width;
    if (tileHeight > source.info.height) tileHeight = source.info.height;
    // Also stops on negative sizes from the caller or on empty bitmaps.
    if (width < 1 || height < 1 || tileWidth < 1 || tileHeight < 1) return;
    const int bpp = target.info.bytesPerPixel;
    // Keeps the offset non-negative: startX = -3 with tileWidth 8 gives (-3 + 8) % 8 = 5, so
    // column 0 takes tile column 5.
    const int32_t offsetX = ((startX % tileWidth) + tileWidth) % tileWidth;
    const int32_t offsetY = ((startY % tileHeight) + tileHeight) % tileHeight;
    for (int32_t row = 0; row < height; row++) {
        const uint8_t* from = LockedPixel(source.info, 0, (row + offsetY) % tileHeight);
        uint8_t* to = LockedPixel(target.info, 0, row);
        int32_t column = 0;
        int32_t tx = offsetX;
        // Runs end at the tile's right edge: with width 10, tileWidth 4 and offsetX 3 the runs are
        // 1, 4, 4 and 1 pixels, the first from tile column 3 and the rest from column 0.
        while (column < width) {
            int32_t run = tileWidth - tx;
            if (run > width - column) run = width - column;
            std::memcpy(to + size_t(column) * bpp, from + size_t(tx) * bpp, size_t(run) * bpp);
            column += run;
            tx = 0;
        }
    }
}

// Clips a copy of width by height, from sx, sy of a source to dx, dy of a target, to both bitmaps.
// Whenever one corner is pushed in, the other corner moves by the same amount. False when nothing
// is left.
bool ClipCopyRect(int32_t* sx, int32_t* sy, int32_t* dx, int32_t* dy, int32_t* width, int32_t* height,
                  int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight) {
    int64_t w = *width, h = *height, x = *sx, y = *sy, tx = *dx, ty = *dy;
    // A source corner left of 0 shifts the target corner right and narrows the copy: sx = -2, dx =
    // 5 and width 10 become sx 0, dx 7 and width 8.
    if (x < 0) {
        w += x;
        tx -= x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        ty -= y;
        y = 0;
    }
    // The same for a target corner above or left of 0, shifting the source corner instead.
    if (tx < 0) {
        w += tx;
        x -= tx;
        tx = 0;
    }
    if (ty < 0) {
        h += ty;
        y -= ty;
        ty = 0;
    }
    // The far edges of both bitmaps bound the width and height; a corner beyond an edge makes them
    // negative, and the call returns false.
    if (x + w > sourceWidth) w = sourceWidth - x;
    if (y + h > sourceHeight) h = sourceHeight - y;
    if (tx + w > targetWidth) w = targetWidth - tx;
    if (ty + h > targetHeight) h = targetHeight - ty;
    if (w < 1 || h < 1) return false;
    *sx = int32_t(x);
    *sy = int32_t(y);
    *dx = int32_t(tx);
    *dy = int32_t(ty);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

void CopyBitmapRect(const qzBitMap* source, int32_t sx, int32_t sy, qzBitMap* target, int32_t dx, int32_t dy,
                    int32_t width, int32_t height) {
    // Copying within one bitmap does nothing.
    if (source == target) return;
    BitMapLock to(target, 0);
    BitMapLock from(source, LOCKF_READONLY);
    if (!(to.ok && LockIsDrawable(to.info)) || !(from.ok && LockIsDrawable(from.info))) return;
    if (!ClipCopyRect(&sx, &sy, &dx, &dy, &width, &height, from.info.width, from.info.height, to.info.width,
                      to.info.height))
        return;
    // Same format and pixel size: each row is one memcpy.
    if (from.info.bytesPerPixel == to.info.bytesPerPixel && from.info.pixelFormat == to.info.pixelFormat) {
        const size_t bytes = size_t(width) * to.info.bytesPerPixel;
        for (int32_t row = 0; row < height; row++)
            std::memcpy(LockedPixel(to.info, dx, dy + row), LockedPixel(from.info, sx, sy + row), bytes);
        return;
    }
    // Different layouts: through 0xRRGGBB.
    for (int32_t row = 0; row < height; row++) {
        for (int32_t column = 0; column < width; column++) {
            uint32_t v = 0;
            const uint8_t* p = LockedPixel(from.info, sx + column, sy + row);
            if (from.info.bytesPerPixel == 4)
                std::memcpy(&v, p, 4);
            else {
                uint16_t h16;
                std::memcpy(&h16, p, 2);
                v = h16;
            }
            // The alpha byte is dropped between the two conversions; 16-bit pixels were widened
            // before it.
            uint32_t rgb = ConvertPixelToARGB(v, from.info.pixelFormat, 0) & 0xFFFFFF;
            uint32_t out = ConvertARGBToPixel(rgb, to.info.pixelFormat, 0);
            uint8_t* q = LockedPixel(to.info, dx + column, dy + row);
            if (to.info.bytesPerPixel == 4)
                std::memcpy(q, &out, 4);
            else {
                uint16_t h16 = uint16_t(out);
                std::memcpy(q, &h16, 2);
            }
        }
    }
}

// Writes the target rectangle at i0, j0 of width by height as that part of the picture scaled from
// pictureWidth by pictureHeight to scaledWidth by scaledHeight. Picture pixel 0, 0 sits at source
// originX, originY. Each target pixel takes the picture pixel that rows.position and
// columns.position give for it.
void ScaleBitmapNearest(const qzBitMap* source, int32_t originX, int32_t originY, int32_t pictureWidth,
                        int32_t pictureHeight, qzBitMap* target, int32_t i0, int32_t j0, int32_t width, int32_t height,
                        int32_t scaledWidth, int32_t scaledHeight) {
    BitMapLock to(target, 0);
    BitMapLock from(source, LOCKF_READONLY);
    if (!(to.ok && LockIsDrawable(to.info)) || !(from.ok && LockIsDrawable(from.info))) return;
    // The target rectangle must lie inside the target or nothing is drawn. The source is not
    // clipped, so originX, originY plus every position must lie inside it.
    if (i0 < 0 || j0 < 0 || width > to.info.width - i0 || height > to.info.height - j0) return;
    const bool same = from.info.pixelFormat == to.info.pixelFormat && from.info.bytesPerPixel == to.info.bytesPerPixel;
    const qzScaledAxis firstColumn = ScaledAxisAt(i0, pictureWidth, scaledWidth);
    qzScaledAxis rows = ScaledAxisAt(j0, pictureHeight, scaledHeight);
    for (int32_t j = 0; j < height; j++, ScaledAxisNext(&rows)) {
        const int32_t row = int32_t(originY + rows.position);
        // Every row restarts from a copy of the first column's axis.
        qzScaledAxis columns = firstColumn;
        // 32-bit pixels of one format are copied by index from the row's start at originX.
        if (same && to.info.bytesPerPixel == 4) {
            auto* out = reinterpret_cast<uint32_t*>(LockedPixel(to.info, i0, j0 + j));
            const auto* in = reinterpret_cast<const uint32_t*>(LockedPixel(from.info, originX, row));
            for (int32_t i = 0; i < width; i++, ScaledAxisNext(&columns)) out[i] = in[columns.position];
            continue;
        }
        for (int32_t i = 0; i < width; i++, ScaledAxisNext(&columns)) {
            const int32_t column = int32_t(originX + columns.position);
            uint8_t* out = LockedPixel(to.info, i0 + i, j0 + j);
            if (same) {
                std::memcpy(out, LockedPixel(from.info, column, row), size_t(to.info.bytesPerPixel));
                continue;
            }
            // Different formats go through ARGB and are written back as 4 or 2 bytes.
            const uint32_t pixel = ConvertARGBToPixel(ReadLockedPixel(&from.info, column, row), to.info.pixelFormat, 0);
            if (to.info.bytesPerPixel == 4) {
                std::memcpy(out, &pixel, 4);
            } else {
                const uint16_t half = uint16_t(pixel);
                std::memcpy(out, &half, 2);
            }
        }
    }
}

// Makes a new bitmap of width by height from the scaled view at x0, y0, each pixel the nearest
// source pixel. A mask and an alpha map of the same samples are made too, each only when the
// source has one.
int SampleShownPixels(const qzBitMap* source, const qzBitMap* sourceMask, const qzBitMap* sourceAlpha, int32_t originX,
                      int32_t originY, int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t scaledWidth, int32_t scaledHeight, qzBitMap** outBitmap,
                      qzBitMap** outMask, qzBitMap** outAlpha) {
    *outBitmap = *outMask = *outAlpha = nullptr;
    // Nothing to sample returns 0 with all three outputs null, so the caller must check the
    // outputs as well as the result.
    if (!source || width < 1 || height < 1 || pictureWidth < 1 || pictureHeight < 1) return 0;
    // The source column and row of each position, its edge where the window shows none of it.
    const auto first = [](int64_t p, int64_t picture, int64_t scaled, int64_t origin, int64_t size) {
        // Clamped to the source edge: with a source 100 wide, at = -3 samples column 0 and at =
        // 102 samples column 99.
        const int64_t at = FirstScaledPosition(p, picture, scaled) - origin;
        return int32_t(at < 0 ? 0 : at >= size ? size - 1 : at);
    };
    std::vector<int32_t> columns(static_cast<size_t>(width)), rows(static_cast<size_t>(height));
    for (int32_t i = 0; i < width; i++)
        columns[size_t(i)] = first(x0 + i, pictureWidth, scaledWidth, originX, source->width);
    for (int32_t j = 0; j < height; j++)
        rows[size_t(j)] = first(y0 + j, pictureHeight, scaledHeight, originY, source->height);
    // The owners free whatever was made when any later step returns an error.
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> bitmap(CreateBitMap(width, height, 0, nullptr), DeleteBitMap);
    if (!bitmap) return ERR_BITMAP;
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> mask(nullptr, DeleteMaskBitMap);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> alpha(nullptr, DeleteAlphaBitMap);
    // reset runs first and the comma then tests the new mask; the mask is made for the new bitmap.
    if (sourceMask && !(mask.reset(CreateMaskBitMap(bitmap.get(), width, height, 1, nullptr, 0)), mask))
        return ERR_ALLOCMASK;
    if (sourceAlpha && !(alpha.reset(CreateAlphaBitMap(width, height, 1, nullptr, 0)), alpha)) return ERR_ALLOCALPHA;
    {
        BitMapLock to(bitmap.get(), 0);
        BitMapLock from(source, LOCKF_READONLY);
        if (!(to.ok && LockIsDrawable(to.info)) || !(from.ok && LockIsDrawable(from.info))) return ERR_LOCKBMAP;
        const bool same =
            from.info.pixelFormat == to.info.pixelFormat && from.info.bytesPerPixel == to.info.bytesPerPixel;
        for (int32_t j = 0; j < height; j++)
            for (int32_t i = 0; i < width; i++) {
                uint8_t* out = LockedPixel(to.info, i, j);
                const int32_t column = columns[size_t(i)], row = rows[size_t(j)];
                if (same) {
                    std::memcpy(out, LockedPixel(from.info, column, row), size_t(to.info.bytesPerPixel));
                    continue;
                }
                const uint32_t pixel =
                    ConvertARGBToPixel(ReadLockedPixel(&from.info, column, row), to.info.pixelFormat, 0);
                if (to.info.bytesPerPixel == 4) {
                    std::memcpy(out, &pixel, 4);
                } else {
                    const uint16_t half = uint16_t(pixel);
                    std::memcpy(out, &half, 2);
                }
            }
    }
    // A failed mask or alpha read frees all three. Only past both checks does ownership pass to
    // the caller, with mask and alpha null when the source had none.
    if (mask && !SampleMaskPixels(sourceMask, mask.get(), columns, rows)) return ERR_LOCKBMAP;
    if (alpha && !SampleAlphaPixels(sourceAlpha, alpha.get(), columns, rows)) return ERR_LOCKBMAP;
    *outBitmap = bitmap.release();
    *outMask = mask.release();
    *outAlpha = alpha.release();
    return 0;
}

// Scales the whole picture's mask and alpha map to scaledWidth by scaledHeight by nearest sample.
// There is no origin, so the sources must cover pictureWidth by pictureHeight.
int ScaleShapeNearest(const qzBitMap* sourceMask, const qzBitMap* sourceAlpha, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t scaledWidth, int32_t scaledHeight, qzBitMap** outMask,
                      qzBitMap** outAlpha) {
    *outMask = *outAlpha = nullptr;
    // With no size: returns 0 with both outputs null.
    if (pictureWidth < 1 || pictureHeight < 1 || scaledWidth < 1 || scaledHeight < 1) return 0;
    // The picture column and row that each window column and row shows.
    std::vector<int32_t> columns(static_cast<size_t>(scaledWidth)), rows(static_cast<size_t>(scaledHeight));
    // One axis walks the columns and is then restarted for the rows.
    qzScaledAxis axis = ScaledAxisAt(0, pictureWidth, scaledWidth);
    for (int32_t i = 0; i < scaledWidth; i++, ScaledAxisNext(&axis)) columns[size_t(i)] = int32_t(axis.position);
    axis = ScaledAxisAt(0, pictureHeight, scaledHeight);
    for (int32_t j = 0; j < scaledHeight; j++, ScaledAxisNext(&axis)) rows[size_t(j)] = int32_t(axis.position);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> mask(nullptr, DeleteMaskBitMap);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> alpha(nullptr, DeleteAlphaBitMap);
    if (sourceMask) {
        // Made with no bitmap, only its size.
        mask.reset(CreateMaskBitMap(nullptr, scaledWidth, scaledHeight, 1, nullptr, 0));
        if (!mask) return ERR_ALLOCMASK;
        if (!SampleMaskPixels(sourceMask, mask.get(), columns, rows)) return ERR_LOCKBMAP;
    }
    if (sourceAlpha) {
        alpha.reset(CreateAlphaBitMap(scaledWidth, scaledHeight, 1, nullptr, 0));
        if (!alpha) return ERR_ALLOCALPHA;
        if (!SampleAlphaPixels(sourceAlpha, alpha.get(), columns, rows)) return ERR_LOCKBMAP;
    }
    *outMask = mask.release();
    *outAlpha = alpha.release();
    // On success the caller owns both; either is null when its source was.
    return 0;
}
