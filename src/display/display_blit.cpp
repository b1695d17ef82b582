#include "display/display_blit.h"

#include <algorithm>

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
    // The clip region of what drawing addresses: on the current display the drawing target (a
    // selected object's record, else the shown picture), on another its shown picture.
    const qzBGPic* drawn = display == CurrentDisplay() ? CurrentBGPic() : display->bgpic;
    out->clipRegion = drawn ? static_cast<const qzClipRegion*>(drawn->clipRegion) : nullptr;
    // The drawing target: a selected object's bitmap, else that picture at the script's size.
    const qzBitMap* selected = display->outputKind != QZ_OUTPUT_DISPLAY && display->outputKind != QZ_OUTPUT_BGPICLAYERS
                                   ? display->outputBitmap
                                   : nullptr;
    const qzSize target = selected ? qzSize{selected->width, selected->height}
                          : drawn  ? PictureSize(drawn)
                                   : DisplayPictureSize(display);
    out->targetWidth = target.width;
    out->targetHeight = target.height;
    // What drawing into the display's buffers reaches: the shown picture as they hold it.
    qzSize buffer = DisplayBufferSize(display);
    if (const qzBGPic* shown = display->bgpic)
        buffer = {std::min(buffer.width, shown->width), std::min(buffer.height, shown->height)};
    out->bufferWidth = buffer.width;
    out->bufferHeight = buffer.height;
    return true;
}
