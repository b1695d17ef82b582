// Pixel work of the display code on its own bitmaps: filling with a colour or a gradient, tiling
// a texture, copying rectangles. Every operation clips to the bitmaps and does nothing with a
// bitmap it cannot lock.
#pragma once

#include <cstdint>

#include "runtime/applet_records.h"

struct qzBitMap;

// A colour bitmap of width x height in the screen format, or null.
qzBitMap* NewDisplayBitmap(int32_t width, int32_t height);
// colour is 0xRRGGBB.
void FillBitmapColor(qzBitMap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
void FillBitmapGradient(qzBitMap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                        const qzGradient& gradient);
// Covers width x height at 0, 0 with copies of the tileWidth x tileHeight tile at 0, 0 of `tile`,
// the first column and row starting at tile offset startX, startY (negative offsets wrap).
void TileBitmap(qzBitMap* bitmap, int32_t width, int32_t height, const qzBitMap* tile, int32_t tileWidth,
                int32_t tileHeight, int32_t startX, int32_t startY);
// Copies width x height from sx, sy of source to dx, dy of target.
void CopyBitmapRect(const qzBitMap* source, int32_t sx, int32_t sy, qzBitMap* target, int32_t dx, int32_t dy,
                    int32_t width, int32_t height);
// Clips a copy of width x height from sx, sy of a sourceWidth x sourceHeight bitmap to dx, dy of a
// targetWidth x targetHeight one. False when nothing is left.
bool ClipCopyRect(int32_t* sx, int32_t* sy, int32_t* dx, int32_t* dy, int32_t* width, int32_t* height,
                  int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight);
// Fills the rectangle i0, j0, width x height of target (a bitmap of the scaled size) with the same
// positions of a picture of pictureWidth x pictureHeight shown at scaledWidth x scaledHeight by
// nearest pixel (base/scaled_axis.h); picture position p, q is pixel originX + p, originY + q of
// source, which holds every position sampled.
void ScaleBitmapNearest(const qzBitMap* source, int32_t originX, int32_t originY, int32_t pictureWidth,
                        int32_t pictureHeight, qzBitMap* target, int32_t i0, int32_t j0, int32_t width, int32_t height,
                        int32_t scaledWidth, int32_t scaledHeight);
// The pixels a window shows of the picture positions x0, y0 on (width x height) of a picture of
// pictureWidth x pictureHeight shown at scaledWidth x scaledHeight: each position takes the first
// window position that shows it (FirstScaledPosition, base/scaled_axis.h) from source, whose pixel
// 0, 0 stands at window position originX, originY (a position beyond source takes its edge). New
// bitmaps in *outBitmap, and in *outMask and *outAlpha where sourceMask and sourceAlpha are given
// (the caller deletes them; nothing is made for an empty size). 0, or ERR_BITMAP, ERR_ALLOCMASK,
// ERR_ALLOCALPHA or ERR_LOCKBMAP with nothing made.
int SampleShownPixels(const qzBitMap* source, const qzBitMap* sourceMask, const qzBitMap* sourceAlpha, int32_t originX,
                      int32_t originY, int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t scaledWidth, int32_t scaledHeight, qzBitMap** outBitmap,
                      qzBitMap** outMask, qzBitMap** outAlpha);
// The shape of a window that shows a picture of pictureWidth x pictureHeight (its mask and alpha
// channel, either may be null) at scaledWidth x scaledHeight by nearest pixel, as the window shows
// the picture's pixels (base/scaled_axis.h): new channels in *outMask and *outAlpha where the
// picture has them (the caller deletes them). 0, or ERR_ALLOCMASK, ERR_ALLOCALPHA or ERR_LOCKBMAP
// with nothing made.
int ScaleShapeNearest(const qzBitMap* sourceMask, const qzBitMap* sourceAlpha, int32_t pictureWidth,
                      int32_t pictureHeight, int32_t scaledWidth, int32_t scaledHeight, qzBitMap** outMask,
                      qzBitMap** outAlpha);
