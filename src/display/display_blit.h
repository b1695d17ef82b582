// What SafeBlt and the drawing code read of a display and of its current drawing target, filled
// from the display record.
#pragma once

#include <cstdint>

#include "gfx/output_kind.h"

struct qzBitMap;
struct qzClipRegion;
struct qzDisplay;

// What the blitters read of a display and of its current drawing target.
struct qzBlitDisplayInfo {
    // The current selection: its bitmap, mask and alpha channel, and its kind.
    qzBitMap* outputBitmap = nullptr;
    qzBitMap* outputMask = nullptr;
    qzBitMap* outputAlpha = nullptr;
    qzOutputKind outputKind = QZ_OUTPUT_DISPLAY;
    int32_t doubleBuffer = 0;          // the display is double-buffering
    int32_t hardwareDoubleBuffer = 0;  // through the display adapter's double buffer
    int32_t layersOn = 0;
    qzBitMap* firstBuffer = nullptr;   // the shown picture
    qzBitMap* secondBuffer = nullptr;  // the picture composed with its layers
    int32_t scaling = 0;               // the display shows its picture at the scaled size
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;
    int32_t inRefreshBlock = 0;  // between BeginRefresh and EndRefresh
    // The current drawing target's size in the script's pixels: a selected object's, or the shown
    // picture's (DisplayPictureSize), in which positions and bounds checks are given.
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    // What drawing into the display's buffers is clipped to: the shown picture as the buffers hold
    // it (at the buffer size, DisplayBufferSize), within them.
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    // The current drawing target's clip region, null when it has none: it limits every drawing
    // into the output (gfx/clip_region.h).
    const qzClipRegion* clipRegion = nullptr;
};

// Fills *out for the display (null: the current one); false (and *out empty) when there is none.
bool DescribeBlitDisplay(const qzDisplay* display, qzBlitDisplayInfo* out);
