/*
 * Answers the drawing commands' questions about the current drawing target and changes its clip
 * region. The size comes from the selected output bitmap when the output is neither the display
 * nor a background picture in layers mode, otherwise from the current background picture. Extents
 * prefer the clip region reported by DescribeBlitDisplay. Clip regions are held as pointers on
 * pictures, and ForgetDrawTargetClipRegion clears every such pointer. The remaining functions read
 * the current display's output kind and layer flag to answer or refuse commands.
 */
#include "display/draw_target.h"

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_blit.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "gfx/bitmap.h"
#include "gfx/clip_region.h"

// Both sizes are zeroed first, so a false return leaves the caller with 0 by 0.
bool GetDrawTargetSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    qzDisplay* display = CurrentDisplay();
    // Only a mask, alpha channel or selected bitmap output that has a bitmap gives its own size;
    // display and layered-picture output fall through to the picture.
    if (display && display->outputKind != QZ_OUTPUT_DISPLAY && display->outputKind != QZ_OUTPUT_BGPICLAYERS &&
        display->outputBitmap) {
        *width = display->outputBitmap->width;
        *height = display->outputBitmap->height;
        return true;
    }
    if (const qzBGPic* pic = CurrentBGPic()) {
        // The script's size, also while a display that scales its layers holds the picture at its own.
        const qzSize size = PictureSize(pic);
        *width = size.width;
        *height = size.height;
        return true;
    }
    return false;
}

// A clip region at x 10 with width 100 gives {10, 100} horizontally; without a region, a 640 by
// 480 target gives {0, 480} vertically, and no target gives {0, 0}.
qzAxisExtent DrawTargetExtent(bool horizontal) {
    if (const qzClipRegion* region = DrawTargetClipRegion())
        return horizontal ? qzAxisExtent{region->x, region->width} : qzAxisExtent{region->y, region->height};
    int32_t width = 0, height = 0;
    GetDrawTargetSize(&width, &height);
    return {0, horizontal ? width : height};
}

// Null also when DescribeBlitDisplay fails.
const qzClipRegion* DrawTargetClipRegion() {
    // The same region that limits the drawing: the display code's description of the output.
    qzBlitDisplayInfo info;
    return DescribeBlitDisplay(nullptr, &info) ? info.clipRegion : nullptr;
}

bool DrawTargetIsChannel() {
    const qzDisplay* display = CurrentDisplay();
    return display && (display->outputKind == QZ_OUTPUT_MASK || display->outputKind == QZ_OUTPUT_ALPHA);
}

// Without a picture, removing a region succeeds and setting one fails. The sums are taken in 64
// bits so that a large x plus width cannot wrap. On a 640-wide picture, x 600 with width 50
// reaches 650 and is refused. Only the pointer is stored.
int SetDrawTargetClipRegion(qzClipRegion* region) {
    qzBGPic* pic = CurrentBGPic();
    if (!pic) return region ? ERR_WRONGCLIPREG : 0;
    const qzSize size = PictureSize(pic);
    if (region &&
        ((int64_t)region->x + region->width > size.width || (int64_t)region->y + region->height > size.height))
        return ERR_WRONGCLIPREG;
    pic->clipRegion = region;
    return 0;
}

void ForgetDrawTargetClipRegion(const qzClipRegion* region) {
    // Every picture lets go, so that none keeps a region that is gone.
    for (qzBGPic* pic = FirstBGPic(); pic; pic = reinterpret_cast<qzBGPic*>(pic->header.next))
        if (pic->clipRegion == region) pic->clipRegion = nullptr;
    // Pictures shown by displays are cleared as well.
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d->bgpic && d->bgpic->clipRegion == region) d->bgpic->clipRegion = nullptr;
}

void GetDisplayScaleFactors(double* scaleX, double* scaleY) {
    const qzDisplay* display = CurrentDisplay();
    *scaleX = display ? display->scaleX : 1;
    *scaleY = display ? display->scaleY : 1;
}

int SelectedBitmapRefusal(const qzDisplay* display) {
    const qzBGPic* record = display->selectRecord;
    // With no select record the answer is ERR_SELECTBRUSH.
    return record && record->selectTarget[0] == QZ_TYPE_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
}

int CheckOutputIsDisplay(bool pictureIsError) {
    const qzDisplay* display = CurrentDisplay();
    if (!display) return 0;
    // Double buffering is checked before the output kind, so it wins over any selection; no
    // display answers 0, and an unknown kind ERR_WRONGUSAGE.
    if (display->doubleBuffer) return ERR_ENDDOUBLEBUFFER;
    switch (display->outputKind) {
    case QZ_OUTPUT_DISPLAY: return 0;
    case QZ_OUTPUT_BGPICLAYERS: return pictureIsError ? ERR_SELECTBG : 0;
    case QZ_OUTPUT_BITMAP: return SelectedBitmapRefusal(display);
    case QZ_OUTPUT_MASK: return ERR_SELECTMASK;
    case QZ_OUTPUT_ALPHA: return ERR_SELECTALPHACHANNEL;
    default: return ERR_WRONGUSAGE;
    }
}

bool OutputIsPicture(const void* shown) {
    const qzDisplay* display = static_cast<const qzDisplay*>(shown);
    // Null gives false, as does any selected bitmap, mask or alpha output.
    return display && display->layersEnabled &&
           (display->outputKind == QZ_OUTPUT_DISPLAY || display->outputKind == QZ_OUTPUT_BGPICLAYERS);
}

void* CurrentDisplayObject() { return CurrentDisplay(); }

bool CurrentLayersOn() {
    const qzDisplay* display = CurrentDisplay();
    return display && display->layersEnabled;
}

void MarkLayerDirty(VmState* state, void* layer) { MarkLayerForRefresh(state, layer); }
