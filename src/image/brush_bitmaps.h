// New bitmaps made from a part of an image: under a 2x2 matrix about an anchor (raster images by
// copying, scaling or transforming their pixels, vector images rendered again by their loader),
// and with a transparency level applied to their alpha channel.
#pragma once

#include <cstdint>

struct qzBitMap;
struct qzImageSource;

// A part of an image to draw under a 2x2 matrix.
struct qzBitmapTransform {
    int32_t type = 0;                       // QZ_IMAGETYPE_*
    qzImageSource* vectorSource = nullptr;  // rendered again at the new size for QZ_IMAGETYPE_VECTOR
    const qzBitMap* bitmap = nullptr;
    const qzBitMap* mask = nullptr;
    const qzBitMap* alpha = nullptr;
    int32_t srcx = 0;  // the part
    int32_t srcy = 0;
    int32_t dstx = 0;  // where the part is placed
    int32_t dsty = 0;
    int32_t width = 0;
    int32_t height = 0;
    const double* anchor = nullptr;  // 2 fractions of the part's size
    const double* matrix = nullptr;  // 4 entries
    int smooth = 0;
    int hardware = 0;
};

// The bitmaps TransformBrushBitmap makes, where they go and their size.
struct qzTransformedBitmap {
    qzBitMap* bitmap = nullptr;
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Makes new bitmaps (mask and alpha where the part has them) of the part under the matrix; out's
// x, y are where the result goes so that the anchor of the part placed at dstx, dsty stays put.
// 0 or the kernel's error; on an error nothing is made and out's bitmaps are null.
int TransformBrushBitmap(const qzBitmapTransform& job, qzTransformedBitmap* out);

// Gives an image the transparency level (0 invisible .. 255 unchanged): an alpha channel is
// scaled in place; else a new one is made from the mask (level inside, 0 outside; the mask is
// freed and set to null) or filled with the level. 0 or ERR_ALLOCALPHA.
int ApplyTransparencyLevel(qzBitMap** inoutAlpha, qzBitMap** inoutMask, int32_t width, int32_t height, int level);
