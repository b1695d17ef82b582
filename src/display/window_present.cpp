#include "display/window_present.h"

#include "base/scaled_axis.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_pixels.h"
#include "display/display_present.h"
#include "display/picture.h"
#include "gfx/bitmap.h"

namespace {

// Step 1: inside a BeginRefresh block only a refresh of the whole picture reaches the window.
bool Presents(const qzDisplay* display, const qzPresentRect& rect) {
    return display && rect.source && (!display->refreshBlock || (rect.flags & QZ_PRESENT_WHOLEPICTURE));
}

// Step 4: the source holds the whole picture, the rectangle at its own place.
bool HoldsPicture(const qzPresentRect& rect, int32_t pictureWidth, int32_t pictureHeight) {
    return rect.source->width == pictureWidth && rect.source->height == pictureHeight && rect.sx == rect.x &&
           rect.sy == rect.y;
}

// Step 4 on a scaled window: the piece's pixels at the window positions that show its rectangle,
// each the picture pixel a scaled whole picture shows there. The back end draws them from the
// piece itself, allocating nothing; a display adapter or the display's hooks are handed them in
// the shared scaled buffer (display_present.h), which the presentations of whole pictures keep at
// the window's size.
void PresentScaledPiece(qzDisplay* display, const qzPresentRect& r, int32_t pictureWidth, int32_t pictureHeight) {
    const int32_t sw = display->scaledWidth, sh = display->scaledHeight;
    const int32_t originX = r.sx - r.x, originY = r.sy - r.y;
    const bool bypass = (r.flags & QZ_PRESENT_BYPASS) != 0;
    const bool hooks = display->hooks && !bypass && !(r.flags & QZ_PRESENT_NOHOOKS);
    if (bypass || (!IsDisplayAdapterActive() && !hooks)) {
        BlitScaledPartToDisplayWindow(r.source, originX, originY, pictureWidth, pictureHeight, r.x, r.y, r.width,
                                      r.height, display, sw, sh, r.flags);
        return;
    }
    const int64_t i0 = FirstScaledPosition(r.x, pictureWidth, sw),
                  i1 = FirstScaledPosition(int64_t(r.x) + r.width, pictureWidth, sw);
    const int64_t j0 = FirstScaledPosition(r.y, pictureHeight, sh),
                  j1 = FirstScaledPosition(int64_t(r.y) + r.height, pictureHeight, sh);
    if (i1 <= i0 || j1 <= j0) return;
    const int32_t w = int32_t(i1 - i0), h = int32_t(j1 - j0);
    qzBitMap* scaled = ScaledPresentationBuffer(sw, sh);
    if (!scaled) return;
    ScaleBitmapNearest(r.source, originX, originY, pictureWidth, pictureHeight, scaled, int32_t(i0), int32_t(j0), w, h,
                       sw, sh);
    PresentWindowPixels(display, scaled, int32_t(i0), int32_t(j0), int32_t(i0), int32_t(j0), w, h, r.flags);
}

}  // namespace

bool WindowScalesPicture(const qzDisplay* display) {
    if (!display->autoScale || display->scaledWidth <= 0 || display->scaledHeight <= 0 || display->doubleBufferHardware)
        return false;
    // The picture as the buffers hold it.
    const qzSize buffer = DisplayBufferSize(display);
    return buffer.width > 0 && buffer.height > 0 &&
           (display->scaledWidth != buffer.width || display->scaledHeight != buffer.height);
}

void PresentPicture(qzDisplay* display, const qzPresentRect& rect) {
    // 1. The display.
    if (!Presents(display, rect)) return;
    // 2. The rectangle.
    // Rectangles are given in the picture as the display's buffers hold it.
    const qzSize buffer = DisplayBufferSize(display);
    const int32_t pictureWidth = buffer.width, pictureHeight = buffer.height;
    qzPresentRect r = rect;
    if (!ClipCopyRect(&r.sx, &r.sy, &r.x, &r.y, &r.width, &r.height, r.source->width, r.source->height, pictureWidth,
                      pictureHeight))
        return;
    // 3, 4. The scale and the source.
    const bool scaled = WindowScalesPicture(display);
    if (scaled && HoldsPicture(r, pictureWidth, pictureHeight)) {
        PresentDisplayRect(r.source, r.x, r.y, display, r.x, r.y, r.width, r.height, display->scaledWidth,
                           display->scaledHeight, r.flags | QZ_PRESENT_WHOLEPICTURE, nullptr, nullptr);
        return;
    }
    if (scaled) {
        PresentScaledPiece(display, r, pictureWidth, pictureHeight);
        return;
    }
    // 5. The window, as it is.
    PresentDisplayRect(r.source, r.sx, r.sy, display, r.x, r.y, r.width, r.height, 0, 0, r.flags, r.mask, r.alpha);
}

void PresentPictureRect(qzDisplay* display, const qzBitMap* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t flags) {
    PresentPicture(
        display,
        {.source = buffer, .sx = x, .sy = y, .x = x, .y = y, .width = width, .height = height, .flags = flags});
}

void PresentWindowPixels(qzDisplay* display, const qzBitMap* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                         int32_t width, int32_t height, uint32_t flags) {
    if (!display || !source) return;
    PresentDisplayRect(source, sx, sy, display, dx, dy, width, height, 0, 0, flags, nullptr, nullptr);
}
