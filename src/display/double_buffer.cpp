// Double buffering: BeginDoubleBuffer, Flip, FlipDoubleBuffer, AllocDoubleBufferBitmap and
// EndDoubleBufferCore, with the adapter's entries for the hardware form, whose two bitmaps are the
// adapter's video bitmaps.
#include "display/double_buffer.h"

#include <new>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_parts.h"
#include "display/display_pixels.h"
#include "display/display_present.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "display/rect_list.h"
#include "display/window_present.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/plugin_gfx_services.h"
#include "gfx/scale_bitmap.h"
#include "platform/display_adapter.h"
#include "platform/os_bitmap.h"

namespace {

// The two double-buffer bitmaps.
enum { kFront = 0, kBack = 1 };
// Video-bitmap feature of the display adapter: hardware double buffering.
constexpr uint32_t kCapHardwareDoubleBuffer = 64;
// Room of the changed-rectangle list; a list that fills up stands for the whole picture.
constexpr int32_t kRects = 1024;

bool Scaling(const qzDisplay* d) { return d->autoScale && d->scaledWidth > 0 && d->scaledHeight > 0; }

// The hardware form, also while a selection parks it (the saved word keeps it then).
bool HardwareForm(const qzDisplay* d) {
    return d->doubleBufferHardware || (d->doubleBufferSelectParked && d->doubleBufferSaved);
}

void FreeBuffers(qzDisplay* d) {
    DeleteBitMap(d->doubleBufferBitmaps[kFront]);
    DeleteBitMap(d->doubleBufferBitmaps[kBack]);
    d->doubleBufferBitmaps[kFront] = d->doubleBufferBitmaps[kBack] = nullptr;
}

qzBitMap* BlackBitmap(int32_t width, int32_t height) {
    qzBitMap* bitmap = NewDisplayBitmap(width, height);
    if (bitmap) FillBitmapColor(bitmap, 0, 0, width, height, 0);
    return bitmap;
}

// A video bitmap of the adapter, cleared to black by the adapter; null when it makes none.
qzBitMap* BlackVideoBitmap(int32_t width, int32_t height) {
    qzBitMap* bitmap = CreateBitMap(width, height, BMF_VIDEO, nullptr);
    if (bitmap) FillBitMapRect(bitmap, 0, 0, width, height, 0);
    return bitmap;
}

// The bitmaps of the hardware form: front and back video bitmaps of the picture's size. 0 or
// ERR_BITMAP (nothing made).
int MakeVideoBuffers(qzDisplay* d, int32_t width, int32_t height) {
    qzBitMap* front = BlackVideoBitmap(width, height);
    qzBitMap* back = front ? BlackVideoBitmap(width, height) : nullptr;
    if (!back) {
        DeleteBitMap(front);
        return ERR_BITMAP;
    }
    d->doubleBufferBitmaps[kFront] = front;
    d->doubleBufferBitmaps[kBack] = back;
    return 0;
}

// The last frame drawn into the hardware form's back bitmap, read back through the adapter into
// the display's buffer.
void ReadBackVideoFrame(qzDisplay* d) {
    const qzBitMap* back = d->doubleBufferBitmaps[kBack];
    if (back && d->displayBuffer) ReadVideoBitMapPixels(back, d->displayBuffer);
}

// The refusals of BeginDoubleBuffer while drawing is redirected or double buffering is on.
int OutputRefusal(const qzDisplay* d) {
    if (d->outputKind == QZ_OUTPUT_BITMAP && !d->doubleBuffer) {
        const qzBGPic* record = d->selectRecord;
        return record && record->selectTarget[0] == QZ_TYPE_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    if (d->doubleBuffer || d->doubleBufferSelectParked) return ERR_ENDDOUBLEBUFFER;
    if (d->outputKind == QZ_OUTPUT_MASK) return ERR_SELECTMASK;
    if (d->outputKind == QZ_OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
    if (d->outputKind == QZ_OUTPUT_BGPICLAYERS) return ERR_SELECTBG;
    return 0;
}

// A rectangle in corner form cut to width x height; false when nothing is left.
bool CutRect(const qzCornerRect& r, int32_t width, int32_t height, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    const int64_t x1 = r.x1 < 0 ? 0 : r.x1, y1 = r.y1 < 0 ? 0 : r.y1;
    const int64_t x2 = r.x2 >= width ? width - 1 : r.x2, y2 = r.y2 >= height ? height - 1 : r.y2;
    if (x2 < x1 || y2 < y1) return false;
    *x = int32_t(x1);
    *y = int32_t(y1);
    *w = int32_t(x2 - x1 + 1);
    *h = int32_t(y2 - y1 + 1);
    return true;
}

bool ListCoversAll(const qzRectList& list) { return list.full != 0; }

// Presents the front bitmap: the used rectangles of the list, or all of it (also where the window
// scales the picture, which may redo the whole picture per presentation).
int Present(VmState*, qzDisplay* d, uint32_t flags, bool whole) {
    if (HardwareForm(d) || !d->bgpic) return 0;
    qzBitMap* front = d->doubleBufferBitmaps[kFront];
    if (!front) return 0;
    int32_t width = d->bgpic->width, height = d->bgpic->height;
    if (d->displayBuffer) {
        if (width > d->displayBuffer->width) width = d->displayBuffer->width;
        if (height > d->displayBuffer->height) height = d->displayBuffer->height;
    }
    if (!whole && !(d->flags & QZ_DISPF_WHOLEFRAMES) && !ListCoversAll(d->rectList) && !WindowScalesPicture(d)) {
        for (int32_t i = 0; i < d->rectList.count; i++) {
            const qzCornerRect& r = d->rectList.rects[i];
            int32_t x, y, w, h;
            if (r.deleted || !CutRect(r, width, height, &x, &y, &w, &h)) continue;
            PresentPictureRect(d, front, x, y, w, h, flags);
        }
    } else {
        PresentPictureRect(d, front, 0, 0, width < front->width ? width : front->width,
                           height < front->height ? height : front->height, flags);
    }
    // Where the display is larger than the picture, its own buffer shows at the right and below.
    const qzBitMap* own = d->displayBuffer;
    if ((d->flags & QZ_DISPF_WHOLEFRAMES) && !d->autoScale && own) {
        if (own->width > width) PresentPictureRect(d, own, width, 0, own->width - width, own->height, flags);
        if (own->height > height)
            PresentPictureRect(d, own, 0, height, width < own->width ? width : own->width, own->height - height, flags);
    }
    return 0;
}

// The display code's calls into double buffering work while the library that starts it is open;
// until then they answer 0 and do nothing.
bool enabled = false;

}  // namespace

int AdapterBeginDoubleBuffer(qzDisplay* display) {
    const qzPluginInfo* plugin = DisplayAdapterPlugin();
    if (!plugin || !plugin->BeginDoubleBuffer) return 0;
    // The two video bitmaps: the one Flip shows and the one drawn into.
    const qzTagItem tags[] = {
        {QZ_DBUFTAG_FRONT, reinterpret_cast<intptr_t>(AdapterHandleOf(display->doubleBufferBitmaps[kFront]))},
        {QZ_DBUFTAG_BACK, reinterpret_cast<intptr_t>(AdapterHandleOf(display->doubleBufferBitmaps[kBack]))},
        {0, 0}};
    return plugin->BeginDoubleBuffer(display->nativeHandle, tags);
}

int AdapterEndDoubleBuffer(qzDisplay* display) {
    const qzPluginInfo* plugin = DisplayAdapterPlugin();
    if (!plugin || !plugin->EndDoubleBuffer) return 0;
    return plugin->EndDoubleBuffer(display->nativeHandle);
}

int BeginDoubleBuffer(VmState* state, qzDisplay* d, int hardware) {
    // 1, 2. Refusals.
    int error = OutputRefusal(d);
    if (error) return error;
    qzBGPic* pic = d->bgpic;
    if (!pic) return ERR_WRONGUSAGE;
    if (d->layersEnabled || PictureHasLayers(pic)) return ERR_LAYERSOFF;
    if (d->refreshBlock) return ERR_BEGINREFRESH;
    if (DisplayPartsCover(pic)) return ERR_NOSPRITES;
    if (pic->mask || pic->alpha) return ERR_DBTRANSWIN;
    if (DisplayPartsAttached(d, 0, 0)) return ERR_VIDATTACHED;
    if (!d->doubleBufferTarget) {
        d->doubleBufferTarget = new (std::nothrow) qzBGPic();
        if (!d->doubleBufferTarget) return ERR_MEM;
        InitDoubleList(&d->doubleBufferTarget->layers);
    }
    // 3. The hardware form, when the adapter offers it: two video bitmaps of the adapter's at the
    // picture's size, which the adapter takes for the display's double buffer.
    const bool hardwareForm = hardware && OsQueryVideoBitMapCaps(kCapHardwareDoubleBuffer);
    if (hardwareForm && !DisplayHasWindow(d)) return ERR_CLOSEDDISPLAY;
    FreeBuffers(d);
    if (hardwareForm) {
        error = MakeVideoBuffers(d, pic->width, pic->height);
        if (!error) error = AdapterBeginDoubleBuffer(d);
        if (error) {
            FreeBuffers(d);
            return error;
        }
    }
    // 4. The bitmaps of the software form, both at the picture's size: the present step shows the
    // front one at the display's scale.
    qzBitMap* back = d->doubleBufferBitmaps[kBack];
    if (!hardwareForm) {
        qzBitMap* front = BlackBitmap(pic->width, pic->height);
        back = front ? BlackBitmap(pic->width, pic->height) : nullptr;
        if (!back) {
            DeleteBitMap(front);
            return ERR_BITMAP;
        }
        d->doubleBufferBitmaps[kFront] = front;
        d->doubleBufferBitmaps[kBack] = back;
    }
    error = InitRectList(&d->rectList, kRects);
    if (error) {
        if (hardwareForm) AdapterEndDoubleBuffer(d);
        FreeBuffers(d);
        return error;
    }
    d->rectList.limit = kRects;
    // Both buffers start black: the first Flip shows the whole frame, not only what was drawn.
    MarkRectListFull(&d->rectList);
    d->doubleBufferHardwareAsked = hardware && AdapterOffersVideoBitMaps() ? 1 : 0;
    // 5. The target stands in for the picture while double buffering.
    qzBGPic* target = d->doubleBufferTarget;
    target->header.id = {0, target};
    target->selectTarget[0] = QZ_TYPE_BRUSH;
    target->selectTarget[1] = 0;
    target->selectLayer = nullptr;
    target->width = target->scaledWidth = target->origWidth = pic->width;
    target->height = target->scaledHeight = target->origHeight = pic->height;
    target->bitmap = target->scaledBitmap = target->origBitmap = back;
    target->mask = target->scaledMask = target->origMask = nullptr;
    target->alpha = target->scaledAlpha = target->origAlpha = nullptr;
    target->clipRegion = pic->clipRegion;
    if (CurrentDisplay() == d) SetCurrentBGPic(target);
    d->outputKind = QZ_OUTPUT_BITMAP;
    d->outputBitmap = back;
    d->outputMask = d->outputAlpha = nullptr;
    d->outputHardware = hardwareForm ? 1 : 0;
    d->doubleBuffer = 1;
    d->doubleBufferHardware = hardwareForm ? 1 : 0;
    d->doubleBufferFlipped = 0;
    return 0;
}

int FlipDisplay(VmState* state, qzDisplay* d, int wait) {
    if (!d->doubleBuffer) return ERR_NODOUBLEBUFFER;
    if (d->doubleBufferHardware) {
        // The frame goes into the front bitmap (both are the adapter's, which copies it), and the
        // adapter shows the front one.
        qzBitMap* front = d->doubleBufferBitmaps[kFront];
        const qzBitMap* back = d->doubleBufferBitmaps[kBack];
        if (front && back) BlitBitMap(back, 0, 0, front, 0, 0, back->width, back->height);
        const qzPluginInfo* plugin = DisplayAdapterPlugin();
        const qzFlipBlock block = {1, wait ? 1 : 0, 0, AdapterHandleOf(front)};
        ClearRectList(&d->rectList);
        d->doubleBufferFlipped = 1;
        return plugin && plugin->Flip ? plugin->Flip(d->nativeHandle, &block) : 0;
    }
    qzBitMap* front = d->doubleBufferBitmaps[kFront];
    qzBitMap* back = d->doubleBufferBitmaps[kBack];
    if (!front || !back || !d->bgpic) return ERR_NODOUBLEBUFFER;
    const int32_t width = back->width, height = back->height;
    if (ListCoversAll(d->rectList)) {
        CopyBitmapRect(back, 0, 0, front, 0, 0, width, height);
    } else {
        MergeRectList(&d->rectList);
        for (int32_t i = 0; i < d->rectList.count; i++) {
            const qzCornerRect& r = d->rectList.rects[i];
            int32_t x, y, w, h;
            if (!r.deleted && CutRect(r, width, height, &x, &y, &w, &h)) CopyBitmapRect(back, x, y, front, x, y, w, h);
        }
    }
    if (wait) {
        int error = WaitDisplayVBlank(state, d, 0);
        if (error) return error;
    }
    Present(state, d, 0, false);
    ClearRectList(&d->rectList);
    d->doubleBufferFlipped = 1;
    return 0;
}

int FlipDoubleBuffer(VmState* state, qzDisplay* display, uint32_t presentFlags) {
    return Present(state, display, presentFlags, false);
}

namespace {

// The software form's front bitmap at the size: a front bitmap of that size already holds the
// last frame flipped, which the window goes on showing (at the display's new scale); else a black
// one takes its place, and the next Flip copies the whole back bitmap into it, as the rectangles
// drawn since the last Flip no longer say what it lacks. 0 or ERR_MEM (the front as it was).
int ResizeFront(qzDisplay* d, int32_t width, int32_t height) {
    const qzBitMap* old = d->doubleBufferBitmaps[kFront];
    if (old && old->width == width && old->height == height) return 0;
    qzBitMap* front = BlackBitmap(width, height);
    if (!front) return ERR_MEM;
    DeleteBitMap(d->doubleBufferBitmaps[kFront]);
    d->doubleBufferBitmaps[kFront] = front;
    MarkRectListFull(&d->rectList);
    return 0;
}

}  // namespace

int AllocDoubleBufferBitmap(VmState* state, qzDisplay* d, int32_t width, int32_t height, int noPresent) {
    if (d->doubleBufferHardware || d->doubleBufferSelectParked || !d->doubleBuffer) return 0;
    int error = ResizeFront(d, width, height);
    if (error) return error;
    if (!noPresent) Present(state, d, 0, true);
    return 0;
}

namespace {

// What ending double buffering leaves on the display.
enum class Ending {
    kShowDrawn,  // the last frame drawn, flipped or not, in the display's buffers and the window
    kKeepShown,  // the last frame drawn in the buffers; the window keeps the last flipped frame
                 // (the display is about to show something else)
    kShownFrame  // the buffers get what the window shows: the last flipped frame
};

// The last flipped frame into the display's buffer, for an ending that keeps what the window
// shows. Before the first Flip (or after a resize made the front bitmap anew) the window shows
// what the display showed when double buffering began, which its buffer still holds.
void TakeShownFrame(qzDisplay* d, int32_t width, int32_t height) {
    const qzBitMap* front = d->doubleBufferBitmaps[kFront];
    if (!d->doubleBufferFlipped || !front || !d->displayBuffer) return;
    if (d->doubleBufferHardware)
        ReadVideoBitMapPixels(front, d->displayBuffer);
    else if (front->width == width && front->height == height)
        CopyBitmapRect(front, 0, 0, d->displayBuffer, 0, 0, width, height);
}

// Ends double buffering, leaving the display as `ending` says.
int EndDoubleBuffer(VmState* state, qzDisplay* d, Ending ending) {
    if (d->doubleBufferSelectParked) {
        int error = DisplayPartsEndSelect(state, d);
        if (error) return error;
    }
    if (!d->doubleBuffer) return ERR_NODOUBLEBUFFER;
    if (d->doubleBufferHardware) {
        int error = AdapterEndDoubleBuffer(d);
        if (error) return error;
    }
    // The buffer that holds the last frame drawn once double buffering is over, and its size.
    const qzBitMap* shown = nullptr;
    int32_t width = 0, height = 0;
    if (d->bgpic) {
        const qzBitMap* back = d->doubleBufferBitmaps[kBack];
        width = d->bgpic->width, height = d->bgpic->height;
        if (ending == Ending::kShownFrame)
            TakeShownFrame(d, width, height);
        else if (d->doubleBufferHardware)
            ReadBackVideoFrame(d);
        else if (back && d->displayBuffer)
            CopyBitmapRect(back, 0, 0, d->displayBuffer, 0, 0, width, height);
        const bool mirror = back && d->secondBuffer && d->displayBuffer && Scaling(d);
        if (mirror) CopyBitmapRect(d->displayBuffer, 0, 0, d->secondBuffer, 0, 0, width, height);
        if (ending == Ending::kShowDrawn && back && d->state == QZ_DISPSTATE_OPEN)
            shown = mirror ? d->secondBuffer : d->displayBuffer;
    }
    FreeBuffers(d);
    if (CurrentDisplay() == d) SetCurrentBGPic(d->bgpic);
    d->outputKind = QZ_OUTPUT_DISPLAY;
    d->outputBitmap = d->outputMask = d->outputAlpha = nullptr;
    d->outputHardware = 0;
    d->doubleBuffer = d->doubleBufferHardware = d->doubleBufferHardwareAsked = 0;
    d->doubleBufferSelectParked = d->doubleBufferSaved = d->doubleBufferFlipped = 0;
    ClearRectList(&d->rectList);
    // The last drawn frame may not have been flipped: the window shows what the display now holds,
    // presented as every drawing on it is (scaled where the window scales the picture), which is
    // why double buffering is over first.
    if (shown) PresentPictureRect(d, shown, 0, 0, width, height);
    return 0;
}

}  // namespace

int EndDoubleBufferCore(VmState* state, qzDisplay* d) { return EndDoubleBuffer(state, d, Ending::kShowDrawn); }

int EndDoubleBufferAtShownFrame(VmState* state, qzDisplay* d) { return EndDoubleBuffer(state, d, Ending::kShownFrame); }

void EnableDoubleBuffering(bool on) { enabled = on; }

int EndDisplayDoubleBuffer(VmState* state, qzDisplay* d) {
    if (!enabled || (!d->doubleBuffer && !d->doubleBufferSelectParked)) return 0;
    return EndDoubleBuffer(state, d, Ending::kKeepShown);
}

int PresentDoubleBuffer(VmState* state, qzDisplay* d, uint32_t flags) {
    return enabled ? Present(state, d, flags, true) : 0;
}

namespace {

// The smaller of two sizes along each axis.
int32_t Least(int32_t a, int32_t b) { return a < b ? a : b; }

// The display stands in for the picture in the double-buffer target record, at the back bitmap,
// which drawing reaches unless a selection parks double buffering (it draws there when it ends).
void PointTargetAt(qzDisplay* d, qzBitMap* back) {
    qzBGPic* target = d->doubleBufferTarget;
    target->width = target->scaledWidth = target->origWidth = back->width;
    target->height = target->scaledHeight = target->origHeight = back->height;
    target->bitmap = target->scaledBitmap = target->origBitmap = back;
    if (!d->doubleBufferSelectParked) d->outputBitmap = back;
}

// The hardware form after a resize: video bitmaps of the picture's new size take the adapter's
// double buffer over. The back one keeps what was drawn where the two sizes meet and shows the
// resized picture beyond, the front one what was flipped; the next Flip shows the whole frame.
// 0, or ERR_BITMAP or the adapter's error with the double buffer as it was.
int ResizeVideoBuffers(qzDisplay* d, int32_t width, int32_t height) {
    qzBitMap* const old[2] = {d->doubleBufferBitmaps[kFront], d->doubleBufferBitmaps[kBack]};
    if (!old[kFront] || !old[kBack] || (old[kBack]->width == width && old[kBack]->height == height)) return 0;
    qzBitMap* front = BlackVideoBitmap(width, height);
    qzBitMap* back = front ? BlackVideoBitmap(width, height) : nullptr;
    if (!back) {
        DeleteBitMap(front);
        return ERR_BITMAP;
    }
    if (const qzBitMap* picture = d->displayBuffer)
        BlitBitMap(picture, 0, 0, back, 0, 0, Least(picture->width, width), Least(picture->height, height));
    BlitBitMap(old[kBack], 0, 0, back, 0, 0, Least(old[kBack]->width, width), Least(old[kBack]->height, height));
    BlitBitMap(old[kFront], 0, 0, front, 0, 0, Least(old[kFront]->width, width), Least(old[kFront]->height, height));
    // The adapter lets go of the old bitmaps and takes the new ones (a closed window takes them when
    // it opens again).
    const bool shown = DisplayHasWindow(d) != 0;
    int error = shown ? AdapterEndDoubleBuffer(d) : 0;
    if (!error) {
        d->doubleBufferBitmaps[kFront] = front;
        d->doubleBufferBitmaps[kBack] = back;
        error = shown ? AdapterBeginDoubleBuffer(d) : 0;
        if (error) {
            d->doubleBufferBitmaps[kFront] = old[kFront];
            d->doubleBufferBitmaps[kBack] = old[kBack];
            AdapterBeginDoubleBuffer(d);
        }
    }
    if (error) {
        DeleteBitMap(front);
        DeleteBitMap(back);
        return error;
    }
    DeleteBitMap(old[kFront]);
    DeleteBitMap(old[kBack]);
    PointTargetAt(d, back);
    MarkRectListFull(&d->rectList);
    return 0;
}

}  // namespace

int ResizeDoubleBuffer(VmState*, qzDisplay* d, int32_t width, int32_t height) {
    // A selection that parks double buffering gives it back at the display's size of then: the
    // buffers follow the display meanwhile too.
    if (!enabled || (!d->doubleBuffer && !d->doubleBufferSelectParked)) return 0;
    if (HardwareForm(d)) return ResizeVideoBuffers(d, width, height);
    int error = ResizeFront(d, width, height);
    if (error) return error;
    // The back bitmap stands in for the picture: it takes the picture's new size, keeping what was
    // drawn into it where the two sizes meet and showing the resized picture beyond, and the next
    // Flip shows all of it.
    qzBitMap* back = d->doubleBufferBitmaps[kBack];
    const qzBGPic* pic = d->bgpic;
    if (back && pic && d->doubleBufferTarget && (back->width != pic->width || back->height != pic->height)) {
        qzBitMap* resized = BlackBitmap(pic->width, pic->height);
        if (!resized) return ERR_MEM;
        if (d->displayBuffer) CopyBitmapRect(d->displayBuffer, 0, 0, resized, 0, 0, pic->width, pic->height);
        CopyBitmapRect(back, 0, 0, resized, 0, 0, back->width < pic->width ? back->width : pic->width,
                       back->height < pic->height ? back->height : pic->height);
        DeleteBitMap(back);
        d->doubleBufferBitmaps[kBack] = resized;
        PointTargetAt(d, resized);
        MarkRectListFull(&d->rectList);
    }
    return 0;
}
