#include "display/display_blit.h"

#include "display/display.h"
#include "display/picture.h"
#include "gfx/bitmap.h"
#include "gfx/clip_region.h"

bool DescribeBlitDisplay(const qzDisplay* display, qzBlitDisplayInfo* out) {
    *out = qzBlitDisplayInfo();
    if (!display) display = CurrentDisplay();
    if (!display) return false;
    out->outputBitmap = display->outputBitmap;
    out->outputMask = display->outputMask;
    out->outputAlpha = display->outputAlpha;
    out->outputKind = display->outputKind;
    out->doubleBuffer = display->doubleBuffer;
    out->hardwareDoubleBuffer = display->doubleBufferHardware;
    out->layersOn = display->layersEnabled;
    out->firstBuffer = display->displayBuffer;
    out->secondBuffer = display->secondBuffer;
    out->scaling = display->autoScale;
    out->scaledWidth = display->scaledWidth;
    out->scaledHeight = display->scaledHeight;
    out->inRefreshBlock = display->refreshBlock;
    // The drawing target: a selected object's bitmap, else the shown picture's buffer.
    const qzBitMap* target = display->outputKind != QZ_OUTPUT_DISPLAY && display->outputBitmap ? display->outputBitmap
                                                                                               : display->displayBuffer;
    if (target) {
        out->targetWidth = target->width;
        out->targetHeight = target->height;
    } else if (display->bgpic) {
        out->targetWidth = display->bgpic->width;
        out->targetHeight = display->bgpic->height;
    }
    // The clip region of what drawing addresses: on the current display the drawing target (a
    // selected object's record, else the shown picture), on another its shown picture.
    const qzBGPic* drawn = display == CurrentDisplay() ? CurrentBGPic() : display->bgpic;
    out->clipRegion = drawn ? static_cast<const qzClipRegion*>(drawn->clipRegion) : nullptr;
    return true;
}
