// The pixel commands of the draw library: Plot, ReadPixel and Cls on the current output (a
// display or background picture, a selected brush, mask or alpha channel).
#include <algorithm>

#include "base/error_codes.h"
#include "base/scaled_axis.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_blit.h"
#include "display/display_parts.h"
#include "display/display_pixels.h"
#include "display/display_refresh.h"
#include "display/output_delivery.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "gfx/bitmap_lock.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/clip_region.h"
#include "gfx/draw_modes.h"
#include "image/output_select.h"
#include "libs/draw/draw.h"
#include "libs/graphics/graphics.h"
#include "runtime/arg_check.h"
#include "sprite/sprite_screen.h"
#include "vector/draw_shape.h"
#include "vector/shape_layer.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// The colour mixed over the old pixel with weight 255 - transparency.
uint32_t MixColors(uint32_t old, uint32_t color, int weight) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int o = (int)((old >> shift) & 255), c = (int)((color >> shift) & 255);
        out |= (uint32_t)((c * weight + o * (255 - weight) + 127) / 255) << shift;
    }
    return out;
}

void WriteAlphaValue(qzBitMap* alpha, int x, int y, int value) {
    BitMapLock lock(alpha, 0);
    if (!lock.ok || x < 0 || y < 0 || x >= lock.info.width || y >= lock.info.height) return;
    ((uint8_t*)lock.info.pixels)[(size_t)y * lock.info.rowLength + x] = (uint8_t)std::clamp(value, 0, 255);
}

int ReadAlphaValue(const qzBitMap* alpha, int x, int y) {
    BitMapLock lock(alpha, LOCKF_READONLY);
    if (!lock.ok || x < 0 || y < 0 || x >= lock.info.width || y >= lock.info.height) return 0;
    return ((const uint8_t*)lock.info.pixels)[(size_t)y * lock.info.rowLength + x];
}

// Inside the output and where its clip region lets drawing reach.
bool Inside(const qzBlitDisplayInfo& info, int x, int y) {
    return ClipAllowsPixel(info.clipRegion, info.targetWidth, info.targetHeight, x, y);
}

}  // namespace

int DrawPlot(VmState* state) {
    const int32_t sx = VmCheckInteger(state, 1), sy = VmCheckInteger(state, 2);
    const uint32_t color = OptColorArg(state, 3, 0);
    // A selected brush, mask or alpha channel is looked up again before the first draw into it.
    if (int error = UpdateSelectedOutput(state)) return error;
    qzBlitDisplayInfo info;
    if (!DescribeBlitDisplay(nullptr, &info)) return 0;
    // Where drawing becomes layers (the display, or a picture selected in layers mode) a point has
    // no layer of its own.
    if (OutputTakesLayers()) return ERR_LAYERSUPPORT2;
    const int x = ResolveXPosition(sx, 1, 0, 0), y = ResolveYPosition(sy, 1, 0, 0);
    if (!Inside(info, x, y) || DisplayPartsCoverArea(x, y, x, y)) return 0;
    const int opacity = 255 - (int)(color >> 24);
    const uint32_t rgb = color & 0xFFFFFF;
    const qzDrawModes& modes = DrawModes();
    switch (info.outputKind) {
    case QZ_OUTPUT_DISPLAY: {
        const qzOutputPixels pixels = OutputPixels();
        if (!pixels.first || x >= pixels.width || y >= pixels.height) return 0;
        const uint32_t pixel = MixColors(ReadBitMapPixel(pixels.first, x, y, 0), rgb, opacity);
        WriteBitMapPixel(pixels.first, x, y, pixel, 0);
        if (pixels.mirror) WriteBitMapPixel(pixels.mirror, x, y, pixel, 0);
        // A video that plays at the point keeps its picture there; the buffers have the pixel.
        auto* display = CurrentDisplay();
        const bool underVideo =
            display && DisplayPartsHitTest(display, int32_t(x * display->scaleX), int32_t(y * display->scaleY));
        if (!underVideo) ShowOutputPixels(x, y, 1, 1);
        return 0;
    }
    case QZ_OUTPUT_MASK:
        if (info.outputMask) WriteBitMapPixel(info.outputMask, x, y, (uint32_t)modes.maskMode, 1);
        return 0;
    case QZ_OUTPUT_ALPHA:
        if (info.outputAlpha)
            WriteAlphaValue(info.outputAlpha, x, y, modes.alphaIntensity != -1 ? modes.alphaIntensity : opacity);
        return 0;
    default: {
        // A brush or background picture: a kept alpha channel takes the opacity, else the colour
        // is mixed into the pixel.
        if (info.outputBitmap) {
            const uint32_t pixel =
                info.outputAlpha ? rgb : MixColors(ReadBitMapPixel(info.outputBitmap, x, y, 0), rgb, opacity);
            WriteBitMapPixel(info.outputBitmap, x, y, pixel, 0);
        }
        if (info.outputMask) WriteBitMapPixel(info.outputMask, x, y, MASKVANILLACOPY, 1);
        if (info.outputAlpha) WriteAlphaValue(info.outputAlpha, x, y, opacity);
        RecordOutputChange(CurrentDisplay(), x, y, 1, 1);
        return 0;
    }
    }
}

int DrawReadPixel(VmState* state) {
    const int32_t sx = VmCheckInteger(state, 1), sy = VmCheckInteger(state, 2);
    qzBlitDisplayInfo info;
    const bool haveOutput = DescribeBlitDisplay(nullptr, &info);
    const int x = ResolveXPosition(sx, 1, 0, 0), y = ResolveYPosition(sy, 1, 0, 0);
    if (!haveOutput || !Inside(info, x, y)) return ERR_PIXELRANGE;
    double value = 0;
    switch (info.outputKind) {
    case QZ_OUTPUT_DISPLAY: {
        // A display that scales its layers holds the picture at its scaled size: the pixel is the
        // one the window shows first for the picture position.
        const int64_t bx = FirstScaledPosition(x, info.targetWidth, info.bufferWidth);
        const int64_t by = FirstScaledPosition(y, info.targetHeight, info.bufferHeight);
        value = info.firstBuffer ? ReadBitMapPixel(info.firstBuffer, int32_t(bx), int32_t(by), 0) : 0;
        break;
    }
    case QZ_OUTPUT_MASK: value = info.outputMask ? ReadBitMapPixel(info.outputMask, x, y, 1) : 1; break;
    case QZ_OUTPUT_ALPHA: value = info.outputAlpha ? ReadAlphaValue(info.outputAlpha, x, y) : 255; break;
    case QZ_OUTPUT_BITMAP:
        if (!info.outputBitmap) return ERR_WRONGUSAGE;
        value = ReadBitMapPixel(info.outputBitmap, x, y, 0);
        break;
    case QZ_OUTPUT_BGPICLAYERS: value = info.outputBitmap ? ReadBitMapPixel(info.outputBitmap, x, y, 0) : 0; break;
    default: value = 0; break;
    }
    VmPushNumber(state, value);
    return 1;
}

namespace {

// A display or background picture without layers shows its picture again: its sprites are taken
// off, the picture is copied into the back buffer (and the second buffer) and the display is
// refreshed.
int ClearDisplay(VmState* state) {
    const int layersCleared = ClearOutputLayers(state);
    if (layersCleared >= 0) return layersCleared;
    qzDisplay* display = CurrentDisplay();
    if (!display) return 0;
    RemovePictureSprites(state, display->bgpic);
    const qzBGPic* pic = display->bgpic;
    if (pic && pic->bitmap) {
        for (qzBitMap* buffer : {display->displayBuffer, display->secondBuffer}) {
            if (!buffer) continue;
            CopyBitmapRect(pic->bitmap, 0, 0, buffer, 0, 0, std::min(pic->bitmap->width, buffer->width),
                           std::min(pic->bitmap->height, buffer->height));
        }
    }
    return RefreshDisplay(state, display, 0);
}

// Under software double buffering drawing goes into the back bitmap: the display's picture is put
// there and the whole picture is recorded as changed, so that Flip shows it with the rest of the
// frame and nothing reaches the window before.
int ClearBackBuffer(qzDisplay* display, qzBitMap* back) {
    const qzBGPic* pic = display->bgpic;
    if (!pic || !pic->bitmap || !back) return 0;
    const int32_t width = std::min(pic->bitmap->width, back->width);
    const int32_t height = std::min(pic->bitmap->height, back->height);
    CopyBitmapRect(pic->bitmap, 0, 0, back, 0, 0, width, height);
    RecordOutputChange(display, 0, 0, width, height);
    return 0;
}

// The background picture selected for drawing like a brush; null for any other output.
qzBGPic* SelectedPicture(VmState* state) {
    const qzDisplay* display = CurrentDisplay();
    if (!PictureSelectedForDrawing(display)) return nullptr;
    qzBGPic* pic = nullptr;
    return FindBGPic(state, display->selectRecord->header.id, &pic, 0) == 0 ? pic : nullptr;
}

}  // namespace

int DrawCls(VmState* state) {
    const uint32_t color = OptColorArg(state, 1, 0);
    if (int error = UpdateSelectedOutput(state)) return error;
    qzBlitDisplayInfo info;
    if (!DescribeBlitDisplay(nullptr, &info)) return ClearDisplay(state);
    // While the adapter double-buffers the display, drawing goes into the adapter's back bitmap:
    // the adapter clears it.
    if (info.hardwareDoubleBuffer && IsVideoDestination(info.outputBitmap) && IsDisplayAdapterActive()) {
        if (qzDisplay* display = CurrentDisplay()) AdapterClearDisplay(display, color);
        return 0;
    }
    const qzDrawModes& modes = DrawModes();
    const int w = info.targetWidth, h = info.targetHeight;
    switch (info.outputKind) {
    case QZ_OUTPUT_DISPLAY: return ClearDisplay(state);
    case QZ_OUTPUT_MASK:
        if (info.outputMask) FillMaskRect(info.outputMask, 0, 0, w, h, modes.maskMode);
        return 0;
    case QZ_OUTPUT_ALPHA:
        if (info.outputAlpha)
            FillAlphaRect(info.outputAlpha, 0, 0, w, h, modes.alphaIntensity != -1 ? modes.alphaIntensity : 255);
        return 0;
    case QZ_OUTPUT_BGPICLAYERS: {
        // A selected background picture with layers on loses its layers.
        const int cleared = ClearOutputLayers(state);
        if (cleared >= 0) return cleared;
        [[fallthrough]];
    }
    default:
        if (qzDisplay* display = CurrentDisplay(); display && display->doubleBuffer && !display->doubleBufferHardware)
            return ClearBackBuffer(display, info.outputBitmap);
        // A background picture selected for drawing is left as it is: selected while layers were
        // on, it loses its layers; else the display shows its picture again, as Cls on the
        // display does.
        if (qzBGPic* pic = SelectedPicture(state))
            return CurrentDisplay()->savedLayersEnabled ? ClearPictureLayers(state, pic) : ClearDisplay(state);
        if (info.outputBitmap) FillBitMapRect(info.outputBitmap, 0, 0, w, h, color & 0xFFFFFF);
        if (info.outputAlpha) FillAlphaRect(info.outputAlpha, 0, 0, w, h, 255);
        if (info.outputMask) FillMaskRect(info.outputMask, 0, 0, w, h, MASKVANILLACOPY);
        RecordOutputChange(CurrentDisplay(), 0, 0, w, h);
        return 0;
    }
}
