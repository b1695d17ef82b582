// RunEffect: finds the object an effect shows or hides, decides how its picture reaches the
// screen, lets the type's routines set the effect up and then runs them frame by frame on the real
// clock, or hands it to an asynchronous draw object that the script advances.
#include "libs/transitionfx/effect_driver.h"

#include <cstdlib>

#include "base/error_codes.h"
#include "base/out_of_memory.h"
#include "display/display.h"
#include "display/display_life.h"
#include "display/display_pixels.h"
#include "display/display_present.h"
#include "display/double_buffer.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_redraw.h"
#include "display/layer_refresh.h"
#include "display/layer_replace.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "display/positions.h"
#include "display/safe_blt.h"
#include "display/window_present.h"
#include "events/event_pump.h"
#include "fx/effect_context.h"
#include "fx/effect_types.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/frame_limit.h"
#include "image/brush.h"
#include "image/image_display.h"
#include "image/output_select.h"
#include "layers/layer_hooks.h"
#include "libs/graphics/graphics.h"
#include "libs/transitionfx/effect_scroll.h"
#include "libs/video/video.h"
#include "platform/os_alloc.h"
#include "platform/os_time.h"
#include "text/text_object.h"
#include "vm/vm.h"

namespace {

constexpr uint32_t kBufferedDisplayFlag = 0x800000;

bool BoxesMeet(const qzLayerState* a, const qzLayerState* b) {
    // Inclusive corners.
    return a->left <= b->left + b->width - 1 && b->left <= a->left + a->width - 1 && a->top <= b->top + b->height - 1 &&
           b->top <= a->top + a->height - 1;
}

// 1 when a layer above, hidden or not, overlaps the layer's rectangle.
bool CoveredFromAbove(const qzBGPic* pic, const qzLayer* layer) {
    for (qzLayer* above = LastLayer(pic); above && above != layer; above = PreviousLayer(above))
        if (BoxesMeet(above->display, layer->display)) return true;
    return false;
}

bool DisplayScaled(const qzDisplay* d) { return d->autoScale && d->scaledWidth > 0 && d->scaledHeight > 0; }

// The grab of the screen under the area with the effect's layer left out (or kept).
int GrabWithoutLayer(qzEffectContext* c, qzBitMap* dst, bool keepLayer) {
    qzLayer* layer = c->layer;
    const int32_t type = layer ? layer->type : 0;
    if (layer && !keepLayer) layer->type = QZ_LAYER_NOOBJECT;
    const int error = GrabScreenRect(c, dst, c->x, c->y, c->width, c->height);
    if (layer) layer->type = type;
    return error;
}

qzBitMap* NewBlackBitMap(int32_t width, int32_t height) {
    qzBitMap* b = CreateBitMap(width, height, 0, nullptr);
    if (b) FillBitMapRect(b, 0, 0, width, height, 0);
    return b;
}

// Whether the display's output selection lets the effect run.
int CheckEffectOutput(qzEffectContext* c, qzDisplay* d, bool* nothing) {
    *nothing = false;
    if (d->outputKind == QZ_OUTPUT_DISPLAY) return 0;
    // What is selected: a picture drawn into with layers, or the object whose bitmap, mask or
    // alpha channel is the output.
    const qzBGPic* record = d->selectRecord;
    int32_t kind = record ? record->selectTarget[0] : QZ_SELECT_BRUSH;
    if (d->outputKind == QZ_OUTPUT_BGPICLAYERS) kind = QZ_SELECT_BGPIC;
    const qzBGPic* selectedPicture = d->outputKind == QZ_OUTPUT_BGPICLAYERS ? CurrentBGPic() : record;
    const bool selectsShown = selectedPicture && SameObjectId(selectedPicture->header.id, c->object);
    if (kind == QZ_SELECT_BGPIC) {
        if (c->mode == QZ_EFFECT_BGPIC && selectsShown) return EndSelectOutput(c->vm, d, 0);
        if (c->run.async && d->layersEnabled && d->outputKind == QZ_OUTPUT_BGPICLAYERS && CurrentBGPic() == d->bgpic)
            return 0;
        return ERR_SELECTBG;
    }
    if (kind == QZ_SELECT_BRUSH && c->mode == QZ_EFFECT_BRUSH && record && SameObjectId(record->header.id, c->object))
        return EndSelectOutput(c->vm, d, 0);
    if (d->outputKind == QZ_OUTPUT_MASK) return ERR_SELECTMASK;
    if (d->outputKind == QZ_OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
    if (kind == QZ_SELECT_BRUSH || kind == QZ_SELECT_ANIM) {
        // Selecting a brush parks double buffering; it still has to be ended first.
        if (d->doubleBuffer == 1 || d->doubleBufferSelectParked) return ERR_ENDDOUBLEBUFFER;
        return kind == QZ_SELECT_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    if (d->refreshBlock) return ERR_BEGINREFRESH;
    *nothing = true;
    return 0;
}

// A new picture: it goes on the display without being shown; the effect brings it.
int ShowNewPicture(qzEffectContext* c, qzDisplay* d) {
    qzBGPic* pic = nullptr;
    int error = FindBGPic(c->vm, c->object, &pic, 0);
    if (error) return error;
    qzBGPic* old = d->bgpic;
    if (!old) return ERR_WRONGUSAGE;
    if (pic->transparentColor != -1 || pic->alpha || old->transparentColor != -1 || old->alpha) return ERR_WRONGUSAGE;
    c->oldBGPic = old;
    c->run.useCount = &pic->locked;
    pic->locked++;
    c->x = 0;
    c->y = 0;
    // What the window shows before the switch, at the size the display's buffers have then.
    const qzSize before = DisplayBufferSize(d);
    c->oldScreen = NewBlackBitMap(before.width, before.height);
    if (!c->oldScreen) return ERR_BITMAP;
    error = GrabScreenRect(c, c->oldScreen, 0, 0, before.width, before.height);
    if (error) return error;

    VmState* vm = c->vm;
    {
        // Nothing reaches the window while the display switches: it keeps showing the old screen.
        struct RefreshBlock {
            qzDisplay* display;
            int32_t saved;
            ~RefreshBlock() { display->refreshBlock = saved; }
        } block{d, d->refreshBlock};
        d->refreshBlock = 1;
        error = SwitchDisplayPicture(vm, d,
                                     {.picture = pic,
                                      .xGiven = c->options.bgpicX != 99999,
                                      .yGiven = c->options.bgpicY != 99999,
                                      .x = c->options.bgpicX,
                                      .y = c->options.bgpicY},
                                     1);
    }
    if (error) return error;
    if (d->bgpic != pic) return ERR_WRONGUSAGE;

    // The effect's area is the new picture as the buffers hold it: at the display's scaled size on
    // a display that scales its layers, which the switch brought it to. The old screen is cut to
    // it, or stands on black where the new picture is larger.
    c->width = pic->width;
    c->height = pic->height;
    if (c->oldScreen->width != pic->width || c->oldScreen->height != pic->height) {
        qzBitMap* fitted = NewBlackBitMap(pic->width, pic->height);
        if (!fitted) return ERR_BITMAP;
        ClippedBlit(c->oldScreen, 0, 0, fitted, 0, 0, before.width, before.height, before.width, before.height,
                    pic->width, pic->height);
        DeleteBitMap(c->oldScreen);
        c->oldScreen = fitted;
    }
    c->image = NewBlackBitMap(pic->width, pic->height);
    if (!c->image) return ERR_BITMAP;
    c->owns.image = 1;
    // The picture with its layers, from its own pixels: the display's buffer still holds what was
    // drawn on the display when the effect goes to the picture already shown.
    RedrawPictureLayers(vm, d, pic, c->image, 0, 0, pic->width, pic->height, QZ_REDRAW_PICTUREBACKGROUND);
    if (d->displayBuffer)
        ClippedBlit(c->oldScreen, 0, 0, d->displayBuffer, 0, 0, pic->width, pic->height, pic->width, pic->height,
                    d->displayBuffer->width, d->displayBuffer->height);
    if (d->secondBuffer)
        ClippedBlit(c->oldScreen, 0, 0, d->secondBuffer, 0, 0, pic->width, pic->height, pic->width, pic->height,
                    d->secondBuffer->width, d->secondBuffer->height);
    return 0;
}

// A brush or text object: its own bitmaps, or a new hidden layer that the effect shows.
int FindShownObject(qzEffectContext* c, qzDisplay* d, bool* inserted) {
    int32_t width = 0, height = 0;
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t layerType = QZ_LAYER_BRUSH;
    if (c->mode == QZ_EFFECT_BRUSH) {
        qzBrush* brush = nullptr;
        const int error = FindBrush(c->vm, c->object, &brush, 0);
        if (error) return error;
        c->run.useCount = &brush->locked;
        brush->locked++;
        width = brush->width;
        height = brush->height;
        bitmap = brush->bitmap;
        mask = brush->mask;
        alpha = brush->alpha;
        c->x = ResolveXPosition(c->x, width, 0, 0.0);
        c->y = ResolveYPosition(c->y, height, 0, 0.0);
    } else {
        qzTextObject* text = nullptr;
        const int error = FindTextObject(c->vm, c->object, &text, 0);
        if (error) return error;
        c->run.useCount = &text->locked;
        text->locked++;
        width = text->width;
        height = text->height;
        bitmap = text->bitmap;
        mask = text->mask;
        alpha = text->alpha;
        layerType = QZ_LAYER_TEXTOBJECT;
        c->x = ResolveXPosition(c->x, width, 0, 0.0) + text->left;
        c->y = ResolveYPosition(c->y, height, 0, 0.0) + text->top;
    }
    if (!d->layersEnabled) {
        c->width = width;
        c->height = height;
        c->image = bitmap;
        c->imageMask = mask;
        c->imageAlpha = alpha;
        return bitmap ? 0 : ERR_WRONGUSAGE;
    }
    qzLayer* layer = nullptr;
    const int error = InsertLayerForObject(c->vm, 0, layerType, c->object, c->x, c->y, 1, 1, &layer);
    if (error) return error;
    c->layer = layer;
    *inserted = true;
    c->mode = QZ_EFFECT_SHOWLAYER;
    c->object = {CountLayers(d->bgpic), nullptr};
    return 0;
}

// A part of a picture, drawn as it is or inserted as a hidden layer.
int FindPicturePart(qzEffectContext* c, qzDisplay* d, bool* inserted) {
    qzBGPic* source = nullptr;
    int error = FindBGPic(c->vm, c->object, &source, 0);
    if (error) return error;
    c->run.useCount = &source->locked;
    source->locked++;
    const uint32_t flags = c->options.layers ? uint32_t(QZ_DRAWOBJ_WITHLAYERS) : 0u;
    if (!d->layersEnabled) {
        qzBitMap* part = nullptr;
        int owned = 0;
        error = DisplayImageObject(c->vm, {.kind = QZ_DRAW_BGPICPART,
                                           .id = c->object,
                                           .srcx = c->options.sourceX,
                                           .srcy = c->options.sourceY,
                                           .dstx = c->x,
                                           .dsty = c->y,
                                           .width = c->width,
                                           .height = c->height,
                                           .withLayers = 0,
                                           .outBitmap = &part,
                                           .outOwned = &owned,
                                           .flags = flags});
        if (error) return error;
        c->image = part;
        c->owns.image = owned;
        c->x = ResolveXPosition(c->x, c->width, 0, 0.0);
        c->y = ResolveYPosition(c->y, c->height, 0, 0.0);
        return 0;
    }
    qzLayerTags tags;
    InitLayerTags(&tags);
    tags.hidden = 1;
    tags.effects = 1;
    const int32_t before = CountLayers(d->bgpic);
    error = DisplayImageObject(c->vm, {.kind = QZ_DRAW_BGPICPART,
                                       .id = c->object,
                                       .srcx = c->options.sourceX,
                                       .srcy = c->options.sourceY,
                                       .dstx = c->x,
                                       .dsty = c->y,
                                       .width = c->width,
                                       .height = c->height,
                                       .layerTags = &tags,
                                       .flags = flags | QZ_DRAWOBJ_NODRAW});
    if (error) return error;
    if (CountLayers(d->bgpic) != before + 1) return ERR_WRONGUSAGE;
    c->layer = GetLayerByPosition(d->bgpic, before + 1);
    *inserted = true;
    c->mode = QZ_EFFECT_SHOWLAYER;
    c->object = {CountLayers(d->bgpic), nullptr};
    return 0;
}

// A display that scales its layers shows pictures at its scaled size: the emulated picture is
// brought to that size as the one on display is. The display's scale factors stay those of the
// picture on display.
int ScaleEmulatedPicture(qzEffectContext* c, qzDisplay* d) {
    qzBGPic* emu = static_cast<qzBGPic*>(c->emu.picture);
    if (!emu || !d->layerScale || !d->scaledWidth || !d->scaledHeight) return 0;
    if (emu->width == d->scaledWidth && emu->height == d->scaledHeight) return 0;
    const double scaleX = d->scaleX, scaleY = d->scaleY;
    const int error = AutoScaleBGPic(c->vm, d, emu, 0);
    d->scaleX = scaleX;
    d->scaleY = scaleY;
    return error;
}

// The layer an effect shows, hides or removes: which way its picture reaches the screen.
int PrepareLayerEffect(qzEffectContext* c, qzDisplay* d) {
    if (!d->layersEnabled) return ERR_NOLAYERS;
    qzBGPic* pic = d->bgpic;
    qzLayer* layer = pic ? GetLayerByPosition(pic, c->object.number) : nullptr;
    if (!layer) return ERR_LAYERRANGE;
    if (LayerUsedByAsyncDraw(layer)) return ERR_ALREADYASYNC;
    // A video that plays in the layer goes on changing it: the effect runs frame by frame beside it.
    if (layer->type == QZ_LAYER_VIDEO && IsVideoObjectPlaying(layer)) c->run.async = c->run.forcedAsync = 1;
    c->layer = layer;
    if (c->emu.on) {
        pic->modified = 0;
        if (!IsEffectLayerSafe(c->type)) layer->effectHold = 1;
        const int error = ScaleEmulatedPicture(c, d);
        if (error) return error;
    }
    if (IsScrollEffect(c->type)) {
        // The scroll moves the layer, in the picture's pixels: its place and size are those of its
        // transformed state, which a display that scales its layers keeps at the picture's scale.
        c->x = c->layerSwap.layerX = layer->transformed->left;
        c->y = c->layerSwap.layerY = layer->transformed->top;
        const qzLayerBox bounds = GetLayerBounds(c->vm, layer, layer->transformed);
        c->width = bounds.width;
        c->height = bounds.height;
        if (c->emu.on) {
            layer->scrollEmulation = 1;
            int32_t w = 0, h = 0;
            const int error = GetLayerEffectImage(c, layer, &c->image, &c->imageMask, &c->imageAlpha, &w, &h,
                                                  &c->owns.image, &c->owns.mask, &c->owns.alpha);
            if (error) return error;
            if (c->emu.picture) static_cast<qzBGPic*>(c->emu.picture)->modified = 1;
            RefreshEmuBuffers(c, 2);
        }
        return 0;
    }
    qzLayerState* st = layer->display;
    const bool via = c->options.realtimeLayers || (d->flags & kBufferedDisplayFlag) || c->run.async || c->emu.on ||
                     !IsEffectLayerPlain(layer) || st->clipRegion || DisplayScaled(d) ||
                     (c->hide && HidesThroughEffectLayer(c->type)) || CoveredFromAbove(pic, layer);
    c->viaLayer = via ? 1 : 0;
    c->x = st->left;
    c->y = st->top;
    if (c->hide && !via) {
        c->width = st->width;
        c->height = st->height;
    } else {
        const int error = GetLayerEffectImage(c, layer, &c->image, &c->imageMask, &c->imageAlpha, &c->width, &c->height,
                                              &c->owns.image, &c->owns.mask, &c->owns.alpha);
        if (error) return error;
    }
    if (via) {
        c->decorated = IsEffectLayerDecorated(layer);
        const int error = PrepareEffectLayer(c);
        if (error) return error;
        if (d->outputKind == QZ_OUTPUT_DISPLAY && !layer->hidden && !layer->pending)
            UpdateLayerOnDisplay(c->vm, layer, 0);
        if (c->emu.on) {
            if (c->emu.picture) static_cast<qzBGPic*>(c->emu.picture)->modified = 1;
            RefreshEmuBuffers(c, 2);
        }
        return 0;
    }
    if (c->hide) {
        // The screen without the layer is what the effect uncovers.
        c->image = NewBlackBitMap(c->width, c->height);
        if (!c->image) return ERR_BITMAP;
        c->owns.image = 1;
        return GrabWithoutLayer(c, c->image, false);
    }
    return 0;
}

// A masked or blended picture composed over the screen once, so that frames copy plainly.
int PrecomposePicture(qzEffectContext* c) {
    qzBitMap* composite = NewBlackBitMap(c->width, c->height);
    if (!composite) return ERR_BITMAP;
    if (const int error = GrabWithoutLayer(c, composite, false)) {
        DeleteBitMap(composite);
        return error;
    }
    SafeBlt(c->vm, {.src = c->image,
                    .sx = 0,
                    .sy = 0,
                    .dst = composite,
                    .dx = 0,
                    .dy = 0,
                    .width = c->width,
                    .height = c->height,
                    .srcWidth = c->width,
                    .srcHeight = c->height,
                    .dstWidth = c->width,
                    .dstHeight = c->height,
                    .flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
                    .mask = c->imageMask,
                    .alpha = c->imageAlpha});
    if (c->owns.image) DeleteBitMap(c->image);
    if (c->owns.mask) DeleteMaskBitMap(c->imageMask);
    if (c->owns.alpha) DeleteAlphaBitMap(c->imageAlpha);
    c->image = composite;
    c->imageMask = nullptr;
    c->imageAlpha = nullptr;
    c->owns.image = 1;
    c->owns.mask = 0;
    c->owns.alpha = 0;
    return 0;
}

// Puts the layer of an effect abandoned because the picture changed size back as it was.
void AbandonLayer(qzEffectContext* c, qzDisplay* d, bool inserted) {
    qzLayer* layer = c->layer;
    if (!layer || !d->layerScale) return;
    if (inserted) {
        if (c->viaLayer) {
            c->run.deleteInsertedLayer = 1;
        } else {
            qzBGPic* pic = FindBGPicOfLayer(layer);
            if (pic) DeleteLayerRecord(c->vm, pic, layer, 0, nullptr, nullptr, 0);
            c->layer = nullptr;
        }
        return;
    }
    if (c->scrollType) {
        RefreshLayerChange(c->vm, layer, 0, 0, c->layerSwap.layerX, c->layerSwap.layerY, 0, 0, nullptr);
        return;
    }
    if (c->viaLayer) {
        c->run.restoreVisibility = 1;
        return;
    }
    layer->hidden = c->mode == QZ_EFFECT_SHOWLAYER ? 1 : 0;
    const qzLayerBox bounds = GetLayerBounds(c->vm, layer, layer->display);
    RefreshArea(c->vm, FindBGPicOfLayer(layer), bounds.x, bounds.y, bounds.width, bounds.height);
}

// Frames that are due on the effect's clock since `start`: frame k is due k frame intervals in.
int64_t FramesDue(uint64_t start) {
    int32_t fps = GetFrameRateLimit();
    if (fps < 1) fps = 60;
    const uint64_t elapsed = OsMonotonicMicros() - start;
    return int64_t(elapsed * uint64_t(fps) / 1000000u) + 1;
}

// Brings the layer's whole area to the screen after frames drawn without presenting.
void PresentWholeEffect(qzEffectContext* c) {
    if (!c->layer || !c->viaLayer) return;
    qzLayerState* st = c->layer->display;
    if (!st->own.bitmap) return;
    PresentEffectRect(c, st->own.bitmap, 0, 0, st->left, st->top, st->width, st->height, st->own.bitmap->width,
                      st->own.bitmap->height, st->own.mask, st->own.alpha, EFFECTBLIT_PRESENTBOUNDS);
}

// The layer the effect draws into after events were pumped, where script code may run (a timer
// adapter's timers). False while it is still there on the picture its display shows. Otherwise
// the effect ends: a layer that went took the effect's bitmaps with it; a layer that took its
// place, or one whose picture the display no longer shows, is left as the effect's end leaves it
// (a scroll goes on moving a layer that took the place of its own). held is the layer before the
// pump, layerPic its picture.
bool EffectLayerChanged(qzEffectContext* c, qzLayer* held, const qzBGPic* layerPic) {
    if (!held) return false;
    const bool shown = IsDisplayListed(c->display) && c->display->bgpic == layerPic;
    if (c->layer == held && shown) return false;
    if (c->layer != held) {
        qzLayer* now = c->layer;
        c->layer = nullptr;
        RestoreEffectLayer(c);
        if (!c->owns.image) c->image = nullptr;
        if (!c->owns.mask) c->imageMask = nullptr;
        if (!c->owns.alpha) c->imageAlpha = nullptr;
        c->layer = now;
        if (c->scrollType) RetargetScrollEffect(c, now);
        if (!now) return true;
        if (c->scrollType && shown) return false;
    }
    FinishEffect(c, 0);
    qzLayer* layer = c->layer;
    if (layer) {
        const qzLayerBox bounds = GetLayerBounds(c->vm, layer, layer->display);
        RefreshArea(c->vm, FindBGPicOfLayer(layer), bounds.x, bounds.y, bounds.width, bounds.height);
    }
    return true;
}

// A synchronous effect's frames on the real clock. A frame that took longer than its interval makes the
// frames that fell due meanwhile drop: frame-rendered types jump to the due frame, the others draw
// them without waiting (inside a layer without presenting, then the area once).
int RunSynchronously(qzEffectContext* c, qzEffectContext* templ, qzDisplay* d, bool inserted) {
    qzBGPic* pic = d->bgpic;
    int32_t picWidth = pic ? pic->width : 0, picHeight = pic ? pic->height : 0;
    const uint64_t start = OsMonotonicMicros();
    // The layer is followed through the pumps: c->layer names the layer that took its place, or
    // is null when it went.
    qzLayer* held = c->layer;
    const qzBGPic* layerPic = held ? FindBGPicOfLayer(held) : nullptr;
    const qzLayerHold hold(&c->layer, layerPic, true);
    for (;;) {
        int error = 0;
        if (PumpEvents(c->vm, QZ_PUMP_WAIT, &error)) return error;
        if (EffectLayerChanged(c, held, layerPic)) return 0;
        held = c->layer;
        // The effect draws on its own display: a callback that made another one current ends it.
        d = CurrentDisplay();
        if (d != c->display) {
            c->run.abandoned = 1;
            return 0;
        }
        pic = d ? d->bgpic : nullptr;
        if (!d || !pic) return 0;
        if (pic->width != picWidth || pic->height != picHeight) {
            if (d->autoScale) {
                picWidth = pic->width;
                picHeight = pic->height;
            } else {
                c->run.abandoned = 1;
                if (c->mode != QZ_EFFECT_BGPIC) templ->run.repeat = 1;
                AbandonLayer(c, d, inserted);
                return 0;
            }
        }
        SetEffectPresentation(c);
        const int64_t due = FramesDue(start);
        if (due > int64_t(c->current) + 1 && c->total > 0) {
            int32_t target = due - 1 < c->total - 1 ? int32_t(due - 1) : c->total - 1;
            if (target > c->current) {
                if (IsEffectFrameRendered(c->type)) {
                    error = SeekEffect(c, target, 1);
                    if (error) return error;
                    // The jump drew the layer unseen; the next frame shows only what it changes.
                    if (c->viaLayer) PresentWholeEffect(c);
                } else {
                    int32_t done = 0;
                    c->replaying = c->viaLayer;
                    while (c->current < target && !done && !error) error = NextEffectFrame(c, &done);
                    c->replaying = 0;
                    if (error) return error;
                    if (c->viaLayer) PresentWholeEffect(c);
                    if (done) {
                        FinishEffect(c, 1);
                        return 0;
                    }
                }
            }
        }
        int32_t done = 0;
        error = NextEffectFrame(c, &done);
        if (error) return error;
        error = WaitDisplayVBlank(c->vm, d, 0);
        if (error) return error;
        if (EffectLayerChanged(c, held, layerPic)) return 0;
        held = c->layer;
        if (done) {
            FinishEffect(c, 1);
            return 0;
        }
    }
}

// An effect that had to run asynchronously without the script asking for it: the driver advances
// its object itself until it ends (the object then finishes and frees the context); the script
// gets no object. The object stays when the pump says stop without an error (the player ends).
int RunForcedAsync(VmState* vm, qzAsyncDraw* object) {
    for (;;) {
        int error = 0;
        if (PumpEvents(vm, QZ_PUMP_WAIT, &error)) {
            if (error) CancelAsyncDraw(object);
            return error;
        }
        if (object->finished) return RenderAsyncDrawFrame(vm, object, true);
        error = RenderAsyncDrawFrame(vm, object, false);
        qzDisplay* d = static_cast<qzDisplay*>(object->display);
        if (!error && d) error = WaitDisplayVBlank(vm, d, 0);
        if (error) {
            CancelAsyncDraw(object);
            return error;
        }
    }
}

int AsyncDrawThunk(void* userData, int32_t* finished) {
    return EffectAsyncDraw(static_cast<qzEffectContext*>(userData), finished);
}
void FinishThunk(void* userData, int32_t finished) { FinishEffect(static_cast<qzEffectContext*>(userData), finished); }
void FreeThunk(void* userData, int32_t completed, int32_t) {
    FreeEffectContext(static_cast<qzEffectContext*>(userData), completed);
}

}  // namespace

void SetEffectPresentation(qzEffectContext* c) {
    const qzDisplay* d = c->display;
    if (!d || !d->bgpic) return;
    c->screenWidth = d->bgpic->width;
    c->screenHeight = d->bgpic->height;
    c->scaled = DisplayScaled(d) ? 1 : 0;
    uint32_t flags = c->scaled ? SAFEBLT_FIRSTBUFFER | SAFEBLT_NOPRESENT : SAFEBLT_FIRSTBUFFER;
    c->bufferedDisplay = (d->flags & kBufferedDisplayFlag) ? 1 : 0;
    if (c->bufferedDisplay) flags |= SAFEBLT_NOPRESENT;
    if (c->mode == QZ_EFFECT_BGPIC && d->layersEnabled) flags |= SAFEBLT_FORCEFIRSTBUFFER;
    // The frames of a layer's effect show a change of the layer list, which the clip region of
    // drawing does not limit (a layer clipped by its own region is shown through the layer).
    if (c->layer) flags |= SAFEBLT_NOCLIP;
    // A routine may draw with flags of its own (the crossfade's adapter path): they stand while
    // the presentation they were chosen for does.
    if (flags == c->presentationFlags && c->routines) return;
    c->presentationFlags = flags;
    c->bltFlags = flags;
}

namespace {

// Everything before the first frame: the type, the object, the pictures and how drawing reaches
// the screen, then the routines' set-up. *nothing: the effect does nothing (an output it cannot
// draw to).
int PrepareEffectRun(qzEffectContext* c, bool* nothing, bool* inserted) {
    qzDisplay* d = CurrentDisplay();
    c->display = d;
    if (!d || !d->bgpic) return ERR_WRONGUSAGE;
    if (d->doubleBuffer || d->doubleBufferHardware) {
        // A transition to a new picture starts from what the window shows: the last flipped frame,
        // never one drawn after it, as a new picture shown at once never shows one.
        const int error =
            c->mode == QZ_EFFECT_BGPIC ? EndDoubleBufferAtShownFrame(c->vm, d) : EndDoubleBufferCore(c->vm, d);
        if (error) return error;
    }
    int error = CheckEffectOutput(c, d, nothing);
    if (error || *nothing) return error;

    // The type: random, layer-safe, swapped for a hidden object.
    if (c->type == QZ_EFFECT_RANDOM) c->type = PickRandomEffect(c->mode != QZ_EFFECT_BGPIC && !c->emu.on);
    // With layers on, every object but a new picture is shown or hidden through a layer.
    if (c->mode != QZ_EFFECT_BGPIC && !(c->mode == QZ_EFFECT_SHOWLAYER && c->emu.on))
        c->type = LayerSafeEffectType(c->type, d->layersEnabled);
    if (c->hide) c->type = HiddenEffectType(c->type);
    if (c->type < 0 || c->type >= QZ_EFFECT_TYPE_COUNT) return ERR_WRONGUSAGE;
    c->scrollType = IsScrollEffect(c->type);

    // The object.
    switch (c->mode) {
    case QZ_EFFECT_BGPIC: error = ShowNewPicture(c, d); break;
    case QZ_EFFECT_BRUSH:
    case QZ_EFFECT_TEXTOBJECT: error = FindShownObject(c, d, inserted); break;
    case QZ_EFFECT_BGPICPART: error = FindPicturePart(c, d, inserted); break;
    case QZ_EFFECT_SHOWLAYER:
    case QZ_EFFECT_HIDELAYER:
    case QZ_EFFECT_REMOVELAYER: break;
    default: error = ERR_WRONGUSAGE; break;
    }
    if (error) return error;
    if (c->mode == QZ_EFFECT_SHOWLAYER || c->mode == QZ_EFFECT_HIDELAYER || c->mode == QZ_EFFECT_REMOVELAYER) {
        error = PrepareLayerEffect(c, d);
        if (error) return error;
    }
    if (!c->image && !c->scrollType) return ERR_WRONGUSAGE;

    // Pre-compositing.
    const bool onScreen =
        c->x + c->width > 0 && c->y + c->height > 0 && c->x < d->bgpic->width && c->y < d->bgpic->height;
    if (!c->viaLayer && c->mode != QZ_EFFECT_BGPIC && (c->imageMask || c->imageAlpha) &&
        !KeepsEffectPictureMask(c->type) && onScreen) {
        error = PrecomposePicture(c);
        if (error) return error;
    }
    // The old content under the area.
    if (EffectNeedsOldImage(c->type, c->viaLayer)) {
        if (c->mode == QZ_EFFECT_BGPIC) {
            c->oldImage = c->oldScreen;
            c->oldScreen = nullptr;
        } else {
            c->oldImage = NewBlackBitMap(c->width, c->height);
            if (!c->oldImage) return ERR_BITMAP;
            if (onScreen) {
                error = GrabWithoutLayer(c, c->oldImage, c->hide && HiddenOldImageKeepsLayer(c->type, c->viaLayer));
                if (error) return error;
            }
        }
    }
    SetEffectPresentation(c);
    // The routine and its set-up.
    error = LoadEffectRoutines(c);
    return error ? error : SetUpEffectState(c);
}

// An effect that fails before it ran leaves no layer behind that it inserted; a new picture that
// the display took already is shown whole, so that the window shows what the display has.
// The picture is shown last, when the context is gone: memory running out while it is drawn then
// leaves nothing behind.
int FailEffect(qzEffectContext* c, int error, bool inserted) {
    VmState* vm = c->vm;
    const qzDisplay* before = CurrentDisplay();
    const bool showNew =
        c->mode == QZ_EFFECT_BGPIC && c->oldBGPic && before && before->bgpic && before->bgpic != c->oldBGPic;
    if (inserted && c->layer) {
        RestoreEffectLayer(c);
        qzBGPic* pic = FindBGPicOfLayer(c->layer);
        if (pic) DeleteLayerRecord(vm, pic, c->layer, 1, nullptr, nullptr, 0);
        c->layer = nullptr;
    }
    SetTransitionEffectRunning(0);
    FreeEffectContext(c, 0);
    qzDisplay* d = CurrentDisplay();
    if (showNew && d && d->bgpic) {
        qzBGPic* pic = d->bgpic;
        if (d->displayBuffer) CopyBitmapRect(pic->bitmap, 0, 0, d->displayBuffer, 0, 0, pic->width, pic->height);
        RefreshDisplayRect(vm, d, 0, 0, pic->width, pic->height);
    }
    return error;
}

// Owns the context while RunEffect works on it: when memory runs out under it (the event pump
// or a routine that allocates), the context goes as a failed effect's does, and the layer is left
// as it was.
struct EffectOwner {
    qzEffectContext* context;
    bool inserted = false;
    ~EffectOwner() {
        if (!context) return;
        CatchOutOfMemory([this] { return FailEffect(context, 0, inserted); });
    }
    qzEffectContext* Release() {
        qzEffectContext* c = context;
        context = nullptr;
        return c;
    }
};

}  // namespace

int RunEffect(qzEffectContext* templ) {
    auto* c = static_cast<qzEffectContext*>(OsAlloc(sizeof(qzEffectContext), 1));
    if (!c) return ERR_MEM;
    *c = *templ;
    c->display = nullptr;
    EffectOwner owner{c};
    templ->run.repeat = 0;
    if (RunsAsRandomEffect(c->type)) c->type = QZ_EFFECT_RANDOM;
    c->givenSpeed = c->speed;
    bool nothing = false;
    int error = PrepareEffectRun(c, &nothing, &owner.inserted);
    if (error || nothing) return FailEffect(owner.Release(), error, owner.inserted);

    qzDisplay* d = c->display;
    if (c->run.async) {
        qzAsyncDraw* object = nullptr;
        error =
            CreateAsyncDraw(ADF_FX, AsyncDrawThunk, nullptr, FinishThunk, FreeThunk, EffectAsyncOperation, c, &object);
        if (error) return FailEffect(owner.Release(), error, owner.inserted);
        owner.Release();  // the object owns the context from now on
        if (c->run.forcedAsync) return RunForcedAsync(c->vm, object);
        VmPushLightUserdata(c->vm, object->header.id.pointer ? object->header.id.pointer : object);
        return 1;
    }
    if (c->mode == QZ_EFFECT_BGPIC) SetTransitionEffectRunning(1);
    error = RunSynchronously(c, templ, d, owner.inserted);
    if (error) return FailEffect(owner.Release(), error, owner.inserted);
    d = CurrentDisplay();
    if (!c->run.abandoned && c->mode == QZ_EFFECT_BGPIC && d && d->bgpic) {
        qzBGPic* pic = d->bgpic;
        PresentPictureRect(d, c->image, 0, 0, pic->width, pic->height);
        if (d->displayBuffer) CopyBitmapRect(pic->bitmap, 0, 0, d->displayBuffer, 0, 0, pic->width, pic->height);
        if (d->secondBuffer) CopyBitmapRect(c->image, 0, 0, d->secondBuffer, 0, 0, pic->width, pic->height);
    }
    SetTransitionEffectRunning(0);
    FreeEffectContext(owner.Release(), 1);
    return 0;
}
