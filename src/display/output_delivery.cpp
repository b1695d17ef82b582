#include "display/output_delivery.h"

#include <algorithm>

#include "display/display.h"
#include "display/display_blit.h"
#include "display/layer_refresh.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "display/window_present.h"
#include "gfx/bitmap.h"

namespace {

// Step 3: the display scales its layers by a factor other than 1.
bool ScalesLayers(const qzDisplay* display) {
    return display->outputKind == QZ_OUTPUT_DISPLAY && display->layerScale && display->scaledWidth > 0 &&
           display->scaledHeight > 0 && (display->scaleX != 1 || display->scaleY != 1);
}

// Step 4: the part into the output bitmap, the selected mask or alpha channel, or the display.
void BlitIntoOutput(VmState* state, const qzOutputImage& image) {
    qzBlitDisplayInfo info;
    DescribeBlitDisplay(nullptr, &info);
    // A selection's output bitmap is the target; without one SafeBlt draws into the selected mask or
    // alpha channel, of the selection's size, or into the display's buffers (where an effect's frame
    // on a display that scales its layers comes at the buffers' size).
    const bool toDisplay = info.outputKind == QZ_OUTPUT_DISPLAY;
    qzBitMap* dst = toDisplay ? nullptr : info.outputBitmap;
    int32_t dstWidth = toDisplay ? info.bufferWidth : info.targetWidth;
    int32_t dstHeight = toDisplay ? info.bufferHeight : info.targetHeight;
    if (dst) dstWidth = dst->width, dstHeight = dst->height;
    uint32_t flags = image.effectFlags ? *image.effectFlags : uint32_t(SAFEBLT_FIRSTBUFFER | SAFEBLT_REDRAWLAYERS);
    if (dst) flags &= SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    SafeBlt(state, {.src = image.bitmap,
                    .sx = image.sx,
                    .sy = image.sy,
                    .dst = dst,
                    .dx = image.x,
                    .dy = image.y,
                    .width = image.width,
                    .height = image.height,
                    .srcWidth = image.bitmapWidth,
                    .srcHeight = image.bitmapHeight,
                    .dstWidth = dstWidth,
                    .dstHeight = dstHeight,
                    .flags = flags,
                    .mask = image.mask,
                    .alpha = image.alpha,
                    .clipRegion = info.clipRegion});
}

}  // namespace

void DeliverToOutput(VmState* state, const qzOutputImage& image) {
    // 1. The output.
    qzDisplay* display = CurrentDisplay();
    if (!display || image.width < 1 || image.height < 1) return;
    // 2. A picture selected in layers mode: its new layer waits for EndSelect.
    if (display->outputKind == QZ_OUTPUT_BGPICLAYERS) {
        if (!image.strip) RecordOutputChange(display, image.x, image.y, image.width, image.height);
        return;
    }
    // 3. A display that scales its layers (an effect's frame is no layer).
    if (!image.effectFlags && ScalesLayers(display)) return;
    // 4, 5. The pixels, then the record.
    BlitIntoOutput(state, image);
    if (!image.strip) RecordOutputChange(display, image.x, image.y, image.width, image.height);
}

qzOutputPixels OutputPixels() {
    qzBlitDisplayInfo info;
    if (!DescribeBlitDisplay(nullptr, &info) || info.outputKind != QZ_OUTPUT_DISPLAY || info.layersOn ||
        !info.firstBuffer)
        return {};
    const bool mirror = info.scaling && info.scaledWidth && info.scaledHeight && info.secondBuffer;
    // The picture's pixels that the buffers hold.
    return {info.firstBuffer, mirror ? info.secondBuffer : nullptr, std::min(info.targetWidth, info.bufferWidth),
            std::min(info.targetHeight, info.bufferHeight)};
}

void ShowOutputPixels(int32_t x, int32_t y, int32_t width, int32_t height) {
    qzDisplay* display = CurrentDisplay();
    const qzOutputPixels pixels = OutputPixels();
    if (!display || !pixels.first) return;
    PresentPictureRect(display, pixels.mirror ? pixels.mirror : pixels.first, x, y, width, height);
    RecordOutputChange(display, x, y, width, height);
}

void RecordOutputChange(qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!display || width < 1 || height < 1) return;
    if (display->doubleBuffer || display->outputKind == QZ_OUTPUT_BGPICLAYERS)
        AddDisplayDirtyRect(display, x, y, width, height);
}

bool DisplayIsOutput() {
    const qzDisplay* display = CurrentDisplay();
    return display && display->outputKind == QZ_OUTPUT_DISPLAY;
}

bool OutputTakesLayers() {
    const qzDisplay* display = CurrentDisplay();
    return display && display->layersEnabled &&
           (display->outputKind == QZ_OUTPUT_DISPLAY || display->outputKind == QZ_OUTPUT_BGPICLAYERS);
}
