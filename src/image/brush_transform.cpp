/*
 * Changes a brush's pixels: scaling, transforming under a 2x2 matrix, flipping, cropping, trimming
 * to its visible area, and turning a vector brush into a raster one. Scale, transform and crop
 * build new bitmaps first and hand them to ReplaceBrushBitmaps only on success, so an error leaves
 * the brush as it was. A brush of type 1 with a source is scaled and transformed through
 * TransformBrushBitmap, which renders it again by its loader; all other brushes go through the
 * raster kernels. FindBrushForChange and both CheckBrushForChange overloads refuse a brush that is
 * selected as output.
 */
#include "image/brush_transform.h"

#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/copy_bitmap.h"
#include "gfx/flip_pixelate.h"
#include "gfx/image_source.h"
#include "gfx/mask_bits.h"
#include "gfx/scale_bitmap.h"
#include "gfx/transform_bitmap.h"
#include "image/brush.h"
#include "image/brush_bitmaps.h"
#include "runtime/object_id.h"
#include "vm/vm.h"

int FindBrushForChange(VmState* state, const qzObjectId& id, qzBrush** out, int flags) {
    *out = nullptr;
    // Any brush with this id that is not layer-only and is selected as output blocks the change;
    // only then is the usual lookup done, with the modify flag added.
    for (qzBrush* b = FirstBrush(); b; b = NextBrush(b))
        if (!b->layeronly && SameObjectId(b->header.id, id) && BrushIsSelectedOutput(b)) return ERR_MODIFYABR;
    return FindBrush(state, id, out, flags | QZ_FINDBRUSH_MODIFY);
}

qzBrush* CheckBrushForChange(VmState* state, const qzObjectId& id, int flags) {
    qzBrush* brush = nullptr;
    // On error the command is failed through the VM; if that call returns, null is returned.
    if (int error = FindBrushForChange(state, id, &brush, flags)) VmFailCommand(state, error);
    return brush;
}

qzBrush* CheckBrushForChange(VmState* state, int index, int flags) {
    qzObjectId id;
    // The id is read from the script argument at index.
    GetObjectIdArg(&id, state, index);
    return CheckBrushForChange(state, id, flags);
}

int ScaleBrushCore(qzBrush* brush, int32_t width, int32_t height, int smooth) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    // The same size is a no-op, so no bitmaps are rebuilt.
    if (width == brush->width && height == brush->height) return 0;
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int error;
    if (brush->type == 1 && brush->source) {
        // The vector scale is relative to the part first loaded, not to the current size, so
        // repeated scales do not compound; e.g. a 100 x 50 part scaled to 300 x 100 gives the
        // matrix {3,0,0,2}.
        const int32_t baseWidth = brush->srcwidth > 0 ? brush->srcwidth : brush->width;
        const int32_t baseHeight = brush->srcheight > 0 ? brush->srcheight : brush->height;
        const double matrix[4] = {(double)width / baseWidth, 0, 0, (double)height / baseHeight};
        const double anchor[2] = {0, 0};
        qzTransformedBitmap out;
        error = TransformBrushBitmap({.type = brush->type,
                                      .vectorSource = brush->source,
                                      .bitmap = brush->bitmap,
                                      .mask = brush->mask,
                                      .alpha = brush->alpha,
                                      .width = baseWidth,
                                      .height = baseHeight,
                                      .anchor = anchor,
                                      .matrix = matrix,
                                      .smooth = smooth,
                                      .hardware = brush->hardware},
                                     &out);
        if (error) return error;
        // The size is taken from the render, which may differ from width x height.
        ReplaceBrushBitmaps(brush, out.bitmap, out.mask, out.alpha, out.width, out.height);
        // Records that the vector brush's bitmaps now come from a transformed render.
        brush->transformedvector = 1;
        return 0;
    }
    // Raster brushes are scaled from their current bitmaps; mask and alpha are made only where the
    // brush has them.
    error = ScaleBitMap(brush->bitmap, brush->mask, brush->alpha, 0, 0, nullptr, brush->width, brush->height, width,
                        height, smooth, &bitmap, brush->mask ? &mask : nullptr, brush->alpha ? &alpha : nullptr);
    if (error) return error;
    ReplaceBrushBitmaps(brush, bitmap, mask, alpha, width, height);
    return 0;
}

int TransformBrushCore(VmState* state, const qzObjectId& id, const double matrix[4], int smooth) {
    qzBrush* brush = nullptr;
    int error = FindBrushForChange(state, id, &brush, QZ_FINDBRUSH_HARDWARE);
    if (error) return error;
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    // Unlike scaling, a vector transform is relative to the current width and height.
    if (brush->type == 1 && brush->source) {
        const double anchor[2] = {0, 0};
        qzTransformedBitmap out;
        error = TransformBrushBitmap({.type = brush->type,
                                      .vectorSource = brush->source,
                                      .bitmap = brush->bitmap,
                                      .mask = brush->mask,
                                      .alpha = brush->alpha,
                                      .width = brush->width,
                                      .height = brush->height,
                                      .anchor = anchor,
                                      .matrix = matrix,
                                      .smooth = smooth,
                                      .hardware = brush->hardware},
                                     &out);
        bitmap = out.bitmap, mask = out.mask, alpha = out.alpha;
        width = out.width, height = out.height;
    } else {
        // The kernel reports its output size only through the new bitmap.
        error = TransformBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, matrix, smooth,
                                &bitmap, &mask, &alpha);
        if (!error) {
            width = bitmap->width;
            height = bitmap->height;
        }
    }
    if (error) return error;
    ReplaceBrushBitmaps(brush, bitmap, mask, alpha, width, height);
    // A transform can leave a mask on a brush that has no key colour; transparentColor is then set
    // to QZ_BLANKBRUSH_KEY.
    if (brush->mask && brush->transparentColor < 0) brush->transparentColor = QZ_BLANKBRUSH_KEY;
    return 0;
}

int FlipBrushCore(qzBrush* brush, int vertical) {
    // FlipBitMap gets the brush's own bitmaps and returns no new ones, so nothing is replaced.
    return FlipBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, vertical);
}

int CropBrushCore(qzBrush* brush, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    if (x < 0 || y < 0) return ERR_NEGCOORDS;
    if (x >= brush->width || y >= brush->height) return ERR_COORDSRANGE;
    // The size is clipped to the brush; e.g. width 100 at x 60 on an 80-wide brush becomes 20.
    if (width > brush->width - x) width = brush->width - x;
    if (height > brush->height - y) height = brush->height - y;
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int error = CopyBitMap(brush->bitmap, brush->mask, brush->alpha, x, y, width, height, brush->hardware, &bitmap,
                           brush->mask ? &mask : nullptr, brush->alpha ? &alpha : nullptr);
    if (error) return error;
    ReplaceBrushBitmaps(brush, bitmap, mask, alpha, width, height);
    return 0;
}

int TrimBrushCore(qzBrush* brush, int32_t* left, int32_t* top) {
    *left = *top = 0;
    // Visibility comes from the mask if there is one, else from the alpha channel; a brush with
    // neither is left alone, with offsets 0.
    const qzBitMap* plane = brush->mask ? brush->mask : brush->alpha;
    if (!plane) return 0;
    qzLockInfo lock;
    if (!LockBitMapPixels(plane, LOCKF_READONLY, &lock)) return ERR_LOCKBMAP;
    const uint8_t* base = static_cast<const uint8_t*>(lock.pixels);
    const int64_t bytesPerRow = lock.rowLength;
    // minX and minY start above any coordinate and maxX and maxY at -1, so minX still at 100000
    // means no visible pixel was found.
    int32_t minX = 100000, minY = 100000, maxX = -1, maxY = -1;
    for (int32_t y = 0; y < brush->height; y++) {
        const uint8_t* row = base + y * bytesPerRow;
        for (int32_t x = 0; x < brush->width; x++) {
            // A pixel counts as visible when its mask bit is set or its alpha is above 0.
            const bool visible = brush->mask ? GetMaskBit(row, x) != 0 : row[x] != 0;
            if (!visible) continue;
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            if (y > maxY) maxY = y;
        }
    }
    UnlockBitMapPixels(&lock);
    // A brush with no visible pixel fails with ERR_TRANSBRUSH; e.g. visible pixels only in columns
    // 3..7 and rows 2..4 give a 5 x 3 crop at 3, 2.
    if (minX == 100000 || maxY - minY + 1 < 1) return ERR_TRANSBRUSH;
    const int32_t width = maxX - minX + 1, height = maxY - minY + 1;
    // When the visible area already fills the brush, nothing is cropped and the offsets stay 0.
    if (minX == 0 && minY == 0 && width == brush->width && height == brush->height) return 0;
    // left and top are set only after the crop has succeeded.
    int error = CropBrushCore(brush, minX, minY, width, height);
    if (error) return error;
    *left = minX;
    *top = minY;
    return 0;
}

int RasterizeBrushCore(qzBrush* brush) {
    if (brush->type != 1) return ERR_WRONGUSAGE;
    // The vector source is freed, so the brush can no longer be rendered again; its current
    // bitmaps become its raster content.
    if (brush->source) FreeImageSource(brush->source);
    brush->source = nullptr;
    brush->type = 0;
    brush->transformedvector = 0;
    return 0;
}
