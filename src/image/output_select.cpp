// Output selection: SelectOutputObject, SelectBGPicLayers, EndSelectOutput, UpdateSelectedOutput.
#include "image/output_select.h"

#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_parts.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_refresh.h"
#include "display/layer_source.h"
#include "display/picture.h"
#include "display/rect_list.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/copy_bitmap.h"
#include "gfx/draw_modes.h"
#include "gfx/scale_bitmap.h"
#include "image/anim_link.h"
#include "image/brush.h"
#include "layers/layer_hooks.h"
#include "platform/os_bitmap.h"

namespace {

// Optional hook set by SetSelectLayerRasterizer. ResolveLayerTarget runs it on a non-anim layer
// before the layer gets its own bitmap copy, and an error from it stops the selection.
qzSelectLayerRasterizer layerRasterizer = nullptr;

// Video-bitmap features of the display adapter: drawing into hardware bitmaps, and into their
// masks and alpha channels.
constexpr uint32_t kCapDrawHardware = 64;
constexpr uint32_t kCapDrawHardwareChannels = 128;

// What a selection draws into.
struct Target {
    qzBitMap* bitmap = nullptr;
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Set only for layer targets, anim layers included; every other kind leaves it null. Its value
    // becomes the record's selectLayer.
    qzLayer* layer = nullptr;
};

void ClearOutputWords(qzDisplay* display) {
    // Each change of output clears all three words first, so a channel pointer from an earlier
    // output kind never stays behind.
    display->outputBitmap = display->outputMask = display->outputAlpha = nullptr;
}

// The frame (1-based) of the anim; modify gives layers that show the anim their own copy first.
int FindAnimFrame(VmState* state, const qzObjectId& id, int32_t frame, int modify, qzSelectFrame* out) {
    *out = {};
    // Without the anim link hook, every frame lookup fails as if the anim did not exist.
    if (!AnimLinks().frameSlots) return AnimNotFound(id);
    return AnimLinks().frameSlots(state, id, frame, modify, out);
}

// The bitmaps and size of an anim frame as a selection's target (its layer, if any, stays).
int AnimFrameTarget(VmState* state, const qzObjectId& id, int32_t frame, Target* out) {
    qzSelectFrame f;
    if (int error = FindAnimFrame(state, id, frame, 0, &f)) return error;
    // The frame record holds slots for its bitmaps, and only their current values are copied here.
    // PointOutputAtAnimFrame reads the slots again after a modifying lookup.
    out->bitmap = *f.bitmap;
    out->mask = *f.mask;
    out->alpha = *f.alpha;
    out->width = f.width;
    out->height = f.height;
    return 0;
}

// A layer's own bitmaps: a layer that draws its object gets a copy of the object's bitmaps, which
// it shows from now on, so that drawing into it changes the layer only.
int RasterizeLayerForSelect(VmState* state, qzLayer* layer) {
    qzLayerState* st = layer->base;
    // A layer that already has its own bitmap draws from it, so a repeated selection does not copy
    // again.
    if (st->own.bitmap) return 0;
    qzLayerSource source{};
    int error = GetLayerSourceBitmaps(state, layer, st, 0, 0, -1, &source);
    if (error) return error;
    const qzLayerShownRect shown = LayerShownRect(layer, st, source);
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Only the shown rectangle is copied. A mask or alpha copy is made only when the source has
    // that channel.
    error =
        CopyBitMap(source.trio.bitmap, source.trio.mask, source.trio.alpha, shown.x, shown.y, shown.width, shown.height,
                   0, &bitmap, source.trio.mask ? &mask : nullptr, source.trio.alpha ? &alpha : nullptr);
    if (error) return error;
    st->own = {bitmap, mask, alpha};
    // The copy starts at the shown part's corner, so the part offset is reset. For example, a
    // 40x30 part shown from (10,20) becomes a 40x30 own bitmap with offset 0,0.
    if (LayerShowsPart(layer->type)) st->partX = st->partY = 0;
    return 0;
}

int ResolveLayerTarget(VmState* state, qzDisplay* display, const qzObjectId& id, int32_t frame, Target* out) {
    // id.number is the layer's position in the display's current picture. Pointer ids are refused.
    qzLayer* layer = display->bgpic ? GetLayerByPosition(display->bgpic, id.number) : nullptr;
    if (!layer || id.pointer) return ERR_LAYERRANGE;
    // Only anim layers take a frame, and they must have one. Frame 2 on a non-anim layer gives
    // ERR_NOANMLAYER; frame 0 on an anim layer gives ERR_MISSINGPARAMTR.
    if (frame > 0 && layer->type != QZ_LAYER_ANIM) return ERR_NOANMLAYER;
    if (frame <= 0 && layer->type == QZ_LAYER_ANIM) return ERR_MISSINGPARAMTR;
    // While a transition effect draws its frames into the layer, the layer's own bitmaps stand
    // aside: what was drawn would go into the effect's frame and be lost.
    if (layer->effectBitmap) return ERR_RENDERADLAYER;
    // Set before the anim branch so that an anim layer is still recorded as the selected layer.
    out->layer = layer;
    if (layer->type == QZ_LAYER_ANIM) return AnimFrameTarget(state, layer->id, frame, out);
    // An error from the hook skips the copy. On success the target is the layer's own bitmaps, and
    // the own bitmap supplies the size.
    int error = layerRasterizer ? layerRasterizer(state, layer) : 0;
    if (!error) error = RasterizeLayerForSelect(state, layer);
    if (error) return error;
    const qzBitMapTrio& own = layer->base->own;
    out->bitmap = own.bitmap;
    out->mask = own.mask;
    out->alpha = own.alpha;
    out->width = own.bitmap->width;
    out->height = own.bitmap->height;
    return 0;
}

int ResolveTarget(VmState* state, qzDisplay* display, int32_t kind, const qzObjectId& id, qzOutputKind outputKind,
                  int32_t frame, Target* out) {
    switch (kind) {
    case QZ_SELECT_BRUSH: {
        qzBrush* brush = nullptr;
        int error = FindBrush(state, id, &brush, QZ_FINDBRUSH_NOVECTOR | QZ_FINDBRUSH_HARDWARE);
        if (error) return error;
        if (brush->hardware) {
            // A hardware brush needs the adapter to draw into video bitmaps, and also into their
            // channels for mask or alpha output; otherwise the call gives ERR_HWBRUSH.
            const uint32_t need = outputKind == QZ_OUTPUT_BITMAP ? kCapDrawHardware : kCapDrawHardwareChannels;
            if (!OsQueryVideoBitMapCaps(need)) return ERR_HWBRUSH;
        }
        *out = {brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, nullptr};
        return 0;
    }
    case QZ_SELECT_BGPIC: {
        qzBGPic* pic = nullptr;
        int error = FindBGPic(state, id, &pic, 0);
        if (error) return error;
        // A generated picture that has a source is refused, and so is a picture that any display
        // shows. Drawing goes into the original bitmaps, not into the scaled or current copies.
        if (pic->type == QZ_PICTURE_GENERATED && pic->source) return ERR_BGPICTYPE;
        if (IsPictureOnAnyDisplay(pic)) return ERR_SELECTBGPIC2;
        if (!pic->origBitmap) return ERR_BITMAP;
        // Drawn into, the picture no longer is what its fill describes.
        pic->fill.valid = 0;
        *out = {pic->origBitmap, pic->origMask, pic->origAlpha, pic->origWidth, pic->origHeight, nullptr};
        return 0;
    }
    case QZ_SELECT_LAYER: return ResolveLayerTarget(state, display, id, frame, out);
    // The frame is 1-based here and is passed to the anim link unchanged.
    case QZ_SELECT_ANIM: return AnimFrameTarget(state, id, frame, out);
    default: return ERR_WRONGUSAGE;
    }
}

qzBGPic* NewRecord() {
    qzBGPic* record = new (std::nothrow) qzBGPic();
    // A failed allocation returns null, which SelectOutputObject turns into ERR_MEM. The layer
    // list is initialised because the record acts as the current picture.
    if (record) InitDoubleList(&record->layers);
    return record;
}

// Parks double buffering while a selection takes the output. The saved word keeps whether the
// hardware form was on (the display code reads it as hardware double buffering).
void ParkDoubleBuffer(qzDisplay* display) {
    // The parked flag keeps OutputIsSelected true while both double-buffer words are 0, and it
    // tells EndSelectOutput to call ResumeDoubleBuffer.
    if (!display->doubleBuffer) return;
    display->doubleBufferSelectParked = 1;
    display->doubleBufferSaved = display->doubleBufferHardware;
    display->doubleBuffer = display->doubleBufferHardware = 0;
}

void ResumeDoubleBuffer(qzDisplay* display) {
    // Double buffering resumes drawing into the buffer target's original bitmap, with the hardware
    // flag saved when it was parked. A null target leaves the output bitmap null.
    display->doubleBuffer = 1;
    display->doubleBufferHardware = display->doubleBufferSaved;
    display->doubleBufferSelectParked = 0;
    display->doubleBufferSaved = 0;
    qzBGPic* target = display->doubleBufferTarget;
    SetCurrentBGPic(target);
    ClearOutputWords(display);
    display->outputKind = QZ_OUTPUT_BITMAP;
    display->outputBitmap = target ? target->origBitmap : nullptr;
    display->outputHardware = display->doubleBufferHardware;
}

// A mask all visible (or an alpha channel all opaque) for a target that has none; the other
// channel goes, as an image has one or the other.
int AddMissingChannel(qzBitMap** bitmap, qzBitMap** mask, qzBitMap** alpha, int32_t width, int32_t height,
                      qzOutputKind outputKind) {
    // Nothing is added for bitmap output. For example, mask output on a target that has only alpha
    // makes a fully visible mask and deletes the alpha.
    if (outputKind == QZ_OUTPUT_MASK && !*mask) {
        qzBitMap* made = CreateMaskBitMap(*bitmap, width, height, 1, nullptr, 0);
        if (!made) return ERR_ALLOCMASK;
        FillMaskRect(made, 0, 0, width, height, MASKVISIBLE);
        *mask = made;
        // The pointers are written back through the owner's own fields, so the owner holds the new
        // channel and no longer names the deleted one.
        DeleteAlphaBitMap(*alpha);
        *alpha = nullptr;
    } else if (outputKind == QZ_OUTPUT_ALPHA && !*alpha) {
        qzBitMap* made = CreateAlphaBitMap(width, height, 1, nullptr, 0);
        if (!made) return ERR_ALLOCALPHA;
        FillAlphaRect(made, 0, 0, width, height, 255);
        *alpha = made;
        DeleteMaskBitMap(*mask);
        *mask = nullptr;
    }
    return 0;
}

// Points the output words at a target's current bitmaps.
void PointOutputAt(qzDisplay* display, qzBGPic* record, qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha) {
    // The record's current words follow the target, so drawing through the current picture reaches
    // the target.
    record->bitmap = bitmap;
    record->mask = mask;
    record->alpha = alpha;
    const bool hardware = display->outputHardware != 0;
    ClearOutputWords(display);
    switch (display->outputKind) {
    case QZ_OUTPUT_BITMAP:
        display->outputBitmap = bitmap;
        // Only combo select mode draws into the mask and alpha along with the bitmap.
        if (DrawModes().selectMode == QZ_SELMODE_COMBO) {
            display->outputMask = mask;
            display->outputAlpha = alpha;
        }
        break;
    // On a hardware target, mask and alpha output name the video bitmap itself rather than a
    // separate channel.
    case QZ_OUTPUT_MASK: display->outputMask = hardware ? bitmap : mask; break;
    case QZ_OUTPUT_ALPHA: display->outputAlpha = hardware ? bitmap : alpha; break;
    default: break;
    }
}

// Before the first draw into an anim frame: the frame, looked up for a change, gets the channel
// that is drawn into when it has none, and the output points at its bitmaps.
int PointOutputAtAnimFrame(VmState* state, qzDisplay* display, qzBGPic* rec, const qzObjectId& id) {
    qzSelectFrame f;
    // The record stores the frame 0-based, so a stored 2 is looked up as frame 3. Passing modify
    // as 1 gives layers that show the anim their own copy before the frame is drawn into.
    if (int error = FindAnimFrame(state, id, rec->selectTarget[1] + 1, 1, &f)) return error;
    if (!display->outputHardware)
        if (int error = AddMissingChannel(f.bitmap, f.mask, f.alpha, f.width, f.height, display->outputKind))
            return error;
    PointOutputAt(display, rec, *f.bitmap, *f.mask, *f.alpha);
    return 0;
}

// The picture shows what was drawn into its original: its work copies that are separate from it
// are made again from it at their sizes, by the picture's own scaling and freeing rules.
int RebuildPictureCopies(VmState* state, qzBGPic* pic) {
    // A copy that shares its bitmaps with the level above needs no rebuild, because it already
    // shows the drawing.
    const bool scaledSeparate = pic->scaledBitmap != pic->origBitmap;
    const bool currentSeparate = pic->bitmap != pic->scaledBitmap;
    MadeBitMaps scaled, current;
    // Both new copies are made before FreeWorkCopies, so a scaling error returns with the old
    // copies still in place.
    if (scaledSeparate)
        if (int error = ScaleBGPicBitmaps(state, pic, pic->scaledWidth, pic->scaledHeight, 0, &scaled.bitmap,
                                          &scaled.mask, &scaled.alpha))
            return error;
    if (currentSeparate)
        if (int error = ScaleBGPicBitmaps(state, pic, pic->width, pic->height, 0, &current.bitmap, &current.mask,
                                          &current.alpha))
            return error;
    FreeWorkCopies(pic);
    if (scaledSeparate) scaled.Release(&pic->scaledBitmap, &pic->scaledMask, &pic->scaledAlpha);
    if (currentSeparate)
        current.Release(&pic->bitmap, &pic->mask, &pic->alpha);
    else
        pic->bitmap = pic->scaledBitmap, pic->mask = pic->scaledMask, pic->alpha = pic->scaledAlpha;
    return 0;
}

// The layer shows what was drawn into its bitmaps.
void RefreshDrawnLayer(VmState* state, qzDisplay* display, qzLayer* layer, int32_t frame) {
    qzBGPic* pic = FindBGPicOfLayer(layer);
    // Position 0 means the layer is not in the picture, so there is nothing to refresh.
    if (!pic || GetLayerPosition(pic, layer) == 0) return;
    FreeLayerCaches(layer);
    // A turned, scaled or display-scaled layer shows states rendered from its base: they are
    // rendered again, so that they show the drawing too.
    const qzLayerSystemHooks& hooks = LayerSystemHooks();
    if (hooks.renderObject && layer->transformed != layer->base) hooks.renderObject(state, layer, QZ_RENDER_TRANSFORM);
    if (hooks.renderObject && layer->display != layer->transformed)
        hooks.renderObject(state, layer, QZ_RENDER_DISPLAYSCALE | QZ_RENDER_TRANSFORM);
    // Only a visible layer of the picture this display shows is redrawn on screen. Elsewhere,
    // freeing the caches and rendering again is enough.
    if (pic != display->bgpic || layer->hidden) return;
    UpdateLayerOnDisplay(state, layer, 0);
}

// Ends the selection's effects on what was selected, once the output is back.
void FinishSelected(VmState* state, qzDisplay* display, qzOutputKind outputKind, qzBGPic* layersPicture,
                    int noRefresh) {
    qzBGPic* record = display->selectRecord;
    if (outputKind == QZ_OUTPUT_BGPICLAYERS) {
        // In layers mode, a shown picture has its gathered rectangles refreshed now, unless
        // noRefresh is set. For any other picture, the pending flags and rectangles are dropped
        // because nothing of it is on screen.
        if (layersPicture == display->bgpic) {
            FlushDeferredRefresh(state, display, noRefresh);
        } else {
            for (qzLayer* l = layersPicture ? FirstLayer(layersPicture) : nullptr; l; l = NextLayer(l)) l->pending = 0;
            ClearRectList(&display->rectList);
        }
        return;
    }
    if (!record || !record->selectTarget[0]) return;
    const int32_t kind = record->selectTarget[0];
    const bool modified = record->modified != 0;
    qzLayer* layer = static_cast<qzLayer*>(record->selectLayer);
    const int32_t frame = record->selectTarget[1];
    // The target is cleared before any other work, so a later or repeated end finds nothing left
    // to finish.
    record->selectTarget[0] = 0;
    record->selectLayer = nullptr;
    record->modified = 0;
    // Only UpdateSelectedOutput sets modified, before the first drawing. A selection that was
    // never drawn into leaves its target untouched.
    if (!modified) return;
    // Brush and anim targets need no finishing here. A picture rebuilds its copies from the
    // original, and a layer is refreshed.
    if (kind == QZ_SELECT_BGPIC) {
        qzBGPic* pic = nullptr;
        if (FindBGPic(state, record->header.id, &pic, QZ_FINDPIC_LAYERONLY) == 0) RebuildPictureCopies(state, pic);
    } else if (kind == QZ_SELECT_LAYER && layer) {
        RefreshDrawnLayer(state, display, layer, frame);
    }
}

int EndSelectLink(VmState* state, qzDisplay* display) { return EndSelectOutput(state, display, 0); }

}  // namespace

void SetSelectLayerRasterizer(qzSelectLayerRasterizer rasterize) { layerRasterizer = rasterize; }
qzSelectLayerRasterizer GetSelectLayerRasterizer() { return layerRasterizer; }

// Double buffering also points the output at a bitmap. A non-display output therefore counts as a
// selection only while double buffering is off, or while a selection has parked it.
int OutputIsSelected(const qzDisplay* display) {
    if (!display) return 0;
    if (display->doubleBufferSelectParked) return 1;
    return display->outputKind != QZ_OUTPUT_DISPLAY && !display->doubleBuffer;
}

bool PictureSelectedForDrawing(const qzDisplay* display) {
    const qzBGPic* record = display ? display->selectRecord : nullptr;
    return OutputIsSelected(display) && display->outputKind == QZ_OUTPUT_BITMAP && record &&
           record->selectTarget[0] == QZ_SELECT_BGPIC;
}

int ObjectIsSelectedOutput(int32_t kind, const qzObjectId& id, int32_t frame) {
    for (const qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        const qzBGPic* record = d->selectRecord;
        // A frame below 0 matches every frame; any other value is compared with the stored 0-based
        // frame. Layers mode never matches, because it selects no object.
        if (OutputIsSelected(d) && d->outputKind != QZ_OUTPUT_BGPICLAYERS && record &&
            record->selectTarget[0] == kind && SameObjectId(record->header.id, id) &&
            (frame < 0 || record->selectTarget[1] == frame))
            return 1;
    }
    return 0;
}

int SelectOutputObject(VmState* state, int32_t kind, const qzObjectId& id, qzOutputKind outputKind, int32_t frame,
                       int32_t mode, int32_t extra) {
    qzDisplay* display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    // 1. The same selection again changes nothing.
    const qzBGPic* record = display->selectRecord;
    // Frames are stored 0-based: frame 3 becomes 2, and a frame of 0 or less becomes 0.
    const int32_t frame0 = frame > 0 ? frame - 1 : 0;
    // mode and extra are not compared, so selecting the same target with the same output kind
    // keeps the earlier select mode.
    if (display->outputKind == outputKind && OutputIsSelected(display) && record && record->selectTarget[0] == kind &&
        record->selectTarget[1] == frame0 && SameObjectId(record->header.id, id))
        return 0;
    // 2. The previous selection ends (a selection that parked double buffering too).
    if (OutputIsSelected(display)) EndSelectOutput(state, display, 0);
    // 3. The target.
    Target target;
    int error = ResolveTarget(state, display, kind, id, outputKind, frame, &target);
    if (error) return error;
    // 4. The select record.
    if (!display->selectRecord) {
        // The display keeps this record and reuses it for every selection.
        display->selectRecord = NewRecord();
        if (!display->selectRecord) return ERR_MEM;
    }
    qzBGPic* rec = display->selectRecord;
    rec->header.id = id;
    rec->selectTarget[0] = kind;
    rec->selectTarget[1] = frame0;
    rec->selectTarget[2] = 0;
    rec->selectLayer = target.layer;
    // All three levels of the record name the target, so the record behaves as a picture with no
    // separate copies.
    rec->width = rec->scaledWidth = rec->origWidth = target.width;
    rec->height = rec->scaledHeight = rec->origHeight = target.height;
    rec->bitmap = rec->scaledBitmap = rec->origBitmap = target.bitmap;
    rec->mask = rec->scaledMask = rec->origMask = target.mask;
    rec->alpha = rec->scaledAlpha = rec->origAlpha = target.alpha;
    rec->clipRegion = nullptr;
    rec->modified = 0;
    // Drawing goes through the current picture, which is now the record. UpdateSelectedOutput
    // checks for exactly this.
    SetCurrentBGPic(rec);
    // 5. Layers are off while drawing into the target; the text position starts at its corner.
    SaveDisplayOutputState(display, outputKind, target.width);
    // 6. The output kind; double buffering waits.
    display->outputKind = outputKind;
    // outputKind and outputHardware must be set before PointOutputAt, which reads both to choose
    // the output words.
    display->outputHardware = target.bitmap && target.bitmap->video ? 1 : 0;
    ParkDoubleBuffer(display);
    // 7. The output words and the select mode.
    DrawModes().selectMode = mode;
    if (mode == QZ_SELMODE_COMBO) DrawModes().alphaSelectMode = extra;
    PointOutputAt(display, rec, target.bitmap, target.mask, target.alpha);
    return 0;
}

int SelectBGPicLayers(VmState* state, const qzObjectId* id) {
    qzDisplay* display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    qzBGPic* pic = display->bgpic;
    if (id) {
        int error = FindBGPic(state, *id, &pic, 0);
        if (error) return error;
    }
    if (!pic) return ERR_FINDBGPIC;
    // Selecting the layers of the same picture again does nothing.
    if (display->outputKind == QZ_OUTPUT_BGPICLAYERS && CurrentBGPic() == pic) return 0;
    // The previous selection ends before the checks below, so a refused call leaves the output on
    // the display.
    if (OutputIsSelected(display)) EndSelectOutput(state, display, 0);
    if (!display->layersEnabled) return ERR_NOLAYERS;
    // The layers of a picture that another display shows cannot be selected here.
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d != display && d->bgpic == pic) return ERR_SELECTBGPIC;
    // The rectangle list is created on first use with QZ_OUTPUT_RECTS entries, and it is emptied
    // on every selection.
    if (display->rectList.capacity == 0) {
        int error = InitRectList(&display->rectList, QZ_OUTPUT_RECTS);
        if (error) return error;
    }
    ClearRectList(&display->rectList);
    display->rectList.limit = QZ_OUTPUT_RECTS;
    ClearOutputWords(display);
    SaveDisplayOutputState(display, QZ_OUTPUT_BGPICLAYERS, PictureSize(pic).width);
    // EndSelectOutput reads the current picture back as the one whose layers were drawn.
    SetCurrentBGPic(pic);
    display->outputKind = QZ_OUTPUT_BGPICLAYERS;
    display->outputHardware = 0;
    DrawModes().selectMode = QZ_SELMODE_LAYERS;
    return 0;
}

int EndSelectOutput(VmState* state, qzDisplay* display, int noRefresh) {
    // Always returns 0. With nothing selected, the call does nothing.
    if (!display || !OutputIsSelected(display)) return 0;
    const qzOutputKind outputKind = display->outputKind;
    // Read before SetCurrentBGPic below replaces the current picture.
    qzBGPic* layersPicture = outputKind == QZ_OUTPUT_BGPICLAYERS ? CurrentBGPic() : nullptr;
    ClearOutputWords(display);
    display->outputKind = QZ_OUTPUT_DISPLAY;
    display->outputHardware = 0;
    const bool parked = display->doubleBufferSelectParked != 0;
    // When double buffering was parked, ResumeDoubleBuffer sets the current picture to the buffer
    // target instead.
    if (!parked) SetCurrentBGPic(display->bgpic);
    // Runs after the output words are cleared and before the output state is restored, so any
    // refresh draws to the display.
    FinishSelected(state, display, outputKind, layersPicture, noRefresh);
    DrawModes().selectMode = QZ_SELMODE_NORMAL;
    RestoreDisplayOutputState(display);
    if (parked) ResumeDoubleBuffer(display);
    return 0;
}

int UpdateSelectedOutput(VmState* state) {
    qzDisplay* display = CurrentDisplay();
    if (!display || !OutputIsSelected(display) || display->outputKind == QZ_OUTPUT_BGPICLAYERS) return 0;
    qzBGPic* rec = display->selectRecord;
    // Once modified is set, later calls return at once. A current picture other than the record
    // means drawing does not go to the selection.
    if (!rec || CurrentBGPic() != rec || rec->modified) return 0;
    const qzOutputKind outputKind = display->outputKind;
    const bool software = !display->outputHardware;
    switch (rec->selectTarget[0]) {
    case QZ_SELECT_BRUSH: {
        qzBrush* brush = nullptr;
        // The lookup is made for a change. The hardware flag lets a hardware brush be found when
        // the output is hardware.
        int flags = QZ_FINDBRUSH_MODIFY | QZ_FINDBRUSH_NOVECTOR | (display->outputHardware ? QZ_FINDBRUSH_HARDWARE : 0);
        int error = FindBrush(state, rec->header.id, &brush, flags);
        if (error) return error;
        // Hardware output draws mask and alpha into the video bitmap, so no channel is added.
        if (software) {
            error =
                AddMissingChannel(&brush->bitmap, &brush->mask, &brush->alpha, brush->width, brush->height, outputKind);
            if (error) return error;
        }
        PointOutputAt(display, rec, brush->bitmap, brush->mask, brush->alpha);
        break;
    }
    case QZ_SELECT_BGPIC: {
        qzBGPic* pic = nullptr;
        int error = FindBGPic(state, rec->header.id, &pic, QZ_FINDPIC_MODIFY);
        if (error) return error;
        qzBitMap* oldMask = pic->origMask;
        qzBitMap* oldAlpha = pic->origAlpha;
        // The channel is added to the original whether or not the output is hardware.
        error = AddMissingChannel(&pic->origBitmap, &pic->origMask, &pic->origAlpha, pic->origWidth, pic->origHeight,
                                  outputKind);
        if (error) return error;
        // Copies that shared the original's channels share the new ones.
        if (pic->scaledMask == oldMask) pic->scaledMask = pic->origMask;
        if (pic->scaledAlpha == oldAlpha) pic->scaledAlpha = pic->origAlpha;
        if (pic->mask == oldMask) pic->mask = pic->scaledMask;
        if (pic->alpha == oldAlpha) pic->alpha = pic->scaledAlpha;
        PointOutputAt(display, rec, pic->origBitmap, pic->origMask, pic->origAlpha);
        break;
    }
    case QZ_SELECT_ANIM: {
        if (int error = PointOutputAtAnimFrame(state, display, rec, rec->header.id)) return error;
        break;
    }
    case QZ_SELECT_LAYER: {
        qzLayer* layer = static_cast<qzLayer*>(rec->selectLayer);
        if (!layer) return ERR_WRONGUSAGE;
        // An anim layer draws into the anim's frame, looked up by the layer's id.
        if (layer->type == QZ_LAYER_ANIM) {
            if (int error = PointOutputAtAnimFrame(state, display, rec, layer->id)) return error;
            break;
        }
        qzBitMapTrio& own = layer->base->own;
        if (software) {
            // The size comes from the record, which took it from the own bitmap when the layer was
            // selected.
            int error = AddMissingChannel(&own.bitmap, &own.mask, &own.alpha, rec->width, rec->height, outputKind);
            if (error) return error;
        }
        PointOutputAt(display, rec, own.bitmap, own.mask, own.alpha);
        break;
    }
    default: return ERR_WRONGUSAGE;
    }
    // Set only after success, so a failed call is tried again before the next drawing.
    rec->modified = 1;
    return 0;
}

// Through endSelect, display code can end a selection, with refresh allowed, by way of
// EndSelectLink.
const qzDisplayPart kOutputSelectPart = {
    .name = "output selection",
    .order = 0,
    .endSelect = EndSelectLink,
};
