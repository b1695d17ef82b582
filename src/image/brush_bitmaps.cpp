/*
 * Builds new bitmaps for a part of an image under a 2x2 matrix, and applies a transparency level
 * to an image's alpha channel. TransformBrushBitmap first works out where the result goes and how
 * big it is. It then picks one path: a plain copy for the identity matrix, a fresh render through
 * the image loader for a vector source, a scale for a diagonal matrix with non-negative entries,
 * or a full transform otherwise. On failure all three bitmap pointers in out are null.
 * ApplyTransparencyLevel changes the caller's alpha and mask pointers in place and may swap a mask
 * for a new alpha channel.
 */
#include "image/brush_bitmaps.h"

#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/channel_ops.h"
#include "gfx/copy_bitmap.h"
#include "gfx/image_source.h"
#include "gfx/scale_bitmap.h"
#include "gfx/transform_bitmap.h"
#include "image/brush.h"
#include "image/draw_options.h"

namespace {

// A vector image rendered again by its loader under the matrix at width x height.
int RenderVector(qzImageSource* source, const double matrix[4], int32_t width, int32_t height, int hardware,
                 qzBitMap** outBitmap, qzBitMap** outAlpha) {
    // The pixels and size are read only after the loader has rendered under the matrix, so they
    // describe the transformed image; w and h can differ from width and height, which is why the
    // caller takes the size from the new bitmap.
    int error = TransformPluginImage(source, matrix, width, height);
    if (error) return error;
    const uint32_t* pixels = GetImageSourcePixels(source);
    int w = 0, h = 0;
    GetImageSourceSize(source, &w, &h);
    if (!pixels || w < 1 || h < 1) return ERR_TFIMAGE;
    // A row length of 0 or less means the rows are packed, so the stride is the width; e.g. w 100
    // with rowLength 128 skips 28 pixels at the end of each row.
    const int stride = source->rowLength > 0 ? source->rowLength : w;
    qzBitMap* bitmap = nullptr;
    // The colour bitmap gets no key colour, because the transparency comes from the alpha channel
    // made next from the same pixels.
    error =
        CreateBitMapFromARGB(pixels, QZ_NO_KEY_COLOR, w, h, stride, hardware, 2, nullptr, &bitmap, nullptr, nullptr);
    if (error) return error;
    qzBitMap* alpha = CreateAlphaBitMapFromData(pixels, w, h, stride);
    // If the alpha channel cannot be made, the colour bitmap is freed, so a failure hands nothing
    // back.
    if (!alpha) {
        DeleteBitMap(bitmap);
        return ERR_ALLOCALPHA;
    }
    *outBitmap = bitmap;
    *outAlpha = alpha;
    return 0;
}

}  // namespace

int TransformBrushBitmap(const qzBitmapTransform& job, qzTransformedBitmap* out) {
    // Outputs are cleared first, so every early return leaves them null.
    out->bitmap = out->mask = out->alpha = nullptr;
    int x = job.dstx, y = job.dsty;
    // x and y start at the destination and are moved so that the anchor of the part keeps its
    // place under the matrix.
    GetTransformedRectBounds(job.dstx, job.dsty, job.width, job.height, job.anchor[0], job.anchor[1], job.matrix, &x,
                             &y, nullptr, nullptr, nullptr, nullptr);
    int32_t newWidth = 1, newHeight = 1;
    // The size of the part under the matrix, used by the vector and scale paths; the transform
    // path replaces it with the size of the bitmap it made.
    GetTransformedSize(job.matrix, job.width, job.height, &newWidth, &newHeight);
    // Identity gives an unchanged copy of the part. A diagonal matrix with non-negative entries
    // only scales each axis, with no flip or rotation; e.g. {2,0,0,0.5} doubles the width and
    // halves the height.
    const bool identity = job.matrix[0] == 1 && job.matrix[1] == 0 && job.matrix[2] == 0 && job.matrix[3] == 1;
    const bool diagonal = job.matrix[1] == 0 && job.matrix[2] == 0 && job.matrix[0] >= 0 && job.matrix[3] >= 0;
    int error = 0;
    if (identity) {
        error = CopyBitMap(job.bitmap, job.mask, job.alpha, job.srcx, job.srcy, job.width, job.height, job.hardware,
                           &out->bitmap, job.mask ? &out->mask : nullptr, job.alpha ? &out->alpha : nullptr);
    } else if (job.type == QZ_IMAGETYPE_VECTOR && job.vectorSource) {
        // A vector image does not use the raster bitmaps; it is rendered afresh, and its size is
        // taken from the rendered bitmap.
        error =
            RenderVector(job.vectorSource, job.matrix, newWidth, newHeight, job.hardware, &out->bitmap, &out->alpha);
        if (!error) {
            newWidth = out->bitmap->width;
            newHeight = out->bitmap->height;
        }
    } else if (diagonal) {
        // Scaling reads the part in place through srcx and srcy, so no cut-out copy is needed.
        error = ScaleBitMap(job.bitmap, job.mask, job.alpha, job.srcx, job.srcy, nullptr, job.width, job.height,
                            newWidth, newHeight, job.smooth, &out->bitmap, job.mask ? &out->mask : nullptr,
                            job.alpha ? &out->alpha : nullptr);
    } else {
        // The transform reads the top-left part of its source: a part elsewhere is cut out first.
        const qzBitMap *from = job.bitmap, *fromMask = job.mask, *fromAlpha = job.alpha;
        qzBitMap *partBitmap = nullptr, *partMask = nullptr, *partAlpha = nullptr;
        if (job.srcx || job.srcy) {
            // The cut-out is made without hardware, since it only feeds the transform and is
            // released right after it.
            error = CopyBitMap(job.bitmap, job.mask, job.alpha, job.srcx, job.srcy, job.width, job.height, 0,
                               &partBitmap, job.mask ? &partMask : nullptr, job.alpha ? &partAlpha : nullptr);
            if (error) return error;
            from = partBitmap;
            fromMask = partMask;
            fromAlpha = partAlpha;
        }
        error = TransformBitMap(from, fromMask, fromAlpha, job.width, job.height, job.matrix, job.smooth, &out->bitmap,
                                &out->mask, &out->alpha);
        // The cut-out part is released on success and on error alike.
        DeleteBitMap(partBitmap);
        DeleteMaskBitMap(partMask);
        DeleteAlphaBitMap(partAlpha);
        if (!error) {
            newWidth = out->bitmap->width;
            newHeight = out->bitmap->height;
        }
    }
    if (error) {
        out->bitmap = out->mask = out->alpha = nullptr;
        return error;
    }
    // A copy is placed exactly at the destination, not at the bounds computed above.
    if (identity) {
        x = job.dstx;
        y = job.dsty;
    }
    out->x = x;
    out->y = y;
    out->width = newWidth;
    out->height = newHeight;
    return 0;
}

// An existing alpha channel takes precedence over a mask; width and height are used only when a
// new channel has to be made.
int ApplyTransparencyLevel(qzBitMap** inoutAlpha, qzBitMap** inoutMask, int32_t width, int32_t height, int level) {
    if (*inoutAlpha) {
        // Source and destination are the same bitmap, so no new channel is allocated.
        ScaleAlphaChannel(*inoutAlpha, *inoutAlpha, height, level);
        return 0;
    }
    qzBitMap* alpha = CreateAlphaBitMap(width, height, 1, nullptr, 0);
    if (!alpha) return ERR_ALLOCALPHA;
    if (*inoutMask) {
        // Once converted, the mask is freed and the caller's pointer cleared, so the image is not
        // left with both a mask and an alpha channel.
        MaskToAlpha(*inoutMask, 0, 0, alpha, 0, 0, width, height, level);
        DeleteMaskBitMap(*inoutMask);
        *inoutMask = nullptr;
    } else {
        FillAlphaRect(alpha, 0, 0, width, height, level);
    }
    *inoutAlpha = alpha;
    return 0;
}
