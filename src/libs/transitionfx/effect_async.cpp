// Seeking, the callbacks of the asynchronous draw object that runs an effect, and the end and
// release of an effect.
#include <cmath>
#include <cstdlib>
#include <memory>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_refresh.h"
#include "display/picture.h"
#include "fx/effect_context.h"
#include "fx/effect_types.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"
#include "libs/graphics/graphics.h"
#include "libs/transitionfx/effect_driver.h"
#include "libs/transitionfx/effect_scroll.h"
#include "platform/os_alloc.h"

namespace {

constexpr int64_t kMaxScrollSteps = int64_t(1) << 20;

// Refreshes the layer's bounds (display state) where its picture is shown.
void RefreshLayerArea(qzEffectContext* c, qzLayer* layer) {
    const qzLayerBox bounds = GetLayerBounds(c->vm, layer, layer->display);
    RefreshArea(c->vm, FindBGPicOfLayer(layer), bounds.x, bounds.y, bounds.width, bounds.height);
}

void FreeOwnedPicture(qzEffectContext* c) {
    if (c->owns.image) DeleteBitMap(c->image);
    if (c->owns.mask) DeleteMaskBitMap(c->imageMask);
    if (c->owns.alpha) DeleteAlphaBitMap(c->imageAlpha);
    c->image = c->imageMask = c->imageAlpha = nullptr;
    c->owns.image = c->owns.mask = c->owns.alpha = 0;
}

// Puts a prepared layer back; deletes an inserted layer or restores the visibility of one whose
// effect was abandoned.
void RestorePreparedLayer(qzEffectContext* c) {
    if (!c->layerSwap.prepared) return;
    RestoreEffectLayer(c);
    qzLayer* layer = c->layer;
    if (!layer) return;
    if (c->run.deleteInsertedLayer) {
        qzBGPic* pic = FindBGPicOfLayer(layer);
        if (pic) DeleteLayerRecord(c->vm, pic, layer, 0, nullptr, nullptr, 0);
        c->layer = nullptr;
        c->run.deleteInsertedLayer = 0;
        return;
    }
    if (c->run.restoreVisibility) {
        // Hidden while its area is drawn anew, then as it was before the effect.
        layer->hidden = 1;
        RefreshLayerArea(c, layer);
        layer->hidden = c->mode == QZ_EFFECT_SHOWLAYER ? 1 : 0;
        RefreshLayerArea(c, layer);
        c->run.restoreVisibility = 0;
    }
}

// Rebuilds the layer state from the record of what was revealed.
void RebuildLayerState(qzEffectContext* c) {
    qzLayerState* st = c->layer->display;
    if (c->imageMask && st->own.mask) {
        if (c->effectMask)
            BlitMaskPlane(c->effectMask, 0, 0, st->own.mask, 0, 0, c->width, c->height, MASKVANILLACOPY, nullptr, 0);
        BlitMaskPlane(c->imageMask, 0, 0, st->own.mask, 0, 0, c->width, c->height, MASKAND, nullptr, 0);
    } else if (c->imageAlpha && st->own.alpha) {
        if (c->effectAlpha) BlitAlphaRect(c->effectAlpha, 0, 0, st->own.alpha, 0, 0, c->width, c->height, 0, 0);
        BlitAlphaRect(c->imageAlpha, 0, 0, st->own.alpha, 0, 0, c->width, c->height, 7, 0);
    }
    if (st->own.bitmap && c->image) BlitBitMap(c->image, 0, 0, st->own.bitmap, 0, 0, c->width, c->height);
}

// Operations 0 and 1 on the effect's layer: the layer is replaced (0) or changed (1).
int FollowLayer(qzEffectContext* c, int operation, qzLayer* layer) {
    if (!c->viaLayer) {
        // Only the scroll types follow the layer on the direct path.
        if (c->scrollType && operation == 0) {
            qzLayer* replacement = PreviousLayer(layer);
            if (replacement) {
                c->layer = replacement;
                RetargetScrollEffect(c, replacement);
            }
        }
        return 0;
    }
    FreeLayerCaches(layer);
    qzLayer* target = layer;
    if (operation == 0) {
        // The new layer for the same object was linked in just before the old one.
        qzLayer* replacement = PreviousLayer(layer);
        if (!replacement) return 0;
        target = replacement;
    }
    FreeOwnedPicture(c);
    int32_t width = 0, height = 0;
    int moved = 0;
    int error = MoveEffectLayer(c, target, &width, &height, &moved);
    if (error) return error;
    c->x = target->display->left;
    c->y = target->display->top;
    // A layer scaled or turned meanwhile is drawn whole each frame; one back at its own size and
    // angle is drawn as its own pixels again.
    c->decorated = IsEffectLayerDecorated(target);
    if (moved) return c->current >= 1 ? SeekEffect(c, c->current, 0) : 0;
    // A new size, or the effect's bitmaps were replaced: set up again and continue at the same
    // fraction of the frames.
    c->rebuilding = 1;
    const double progress = c->total > 0 ? double(c->current) / c->total : 0.0;
    const int32_t drawn = c->current;
    DeleteMaskBitMap(c->effectMask);
    DeleteAlphaBitMap(c->effectAlpha);
    c->effectMask = nullptr;
    c->effectAlpha = nullptr;
    c->width = width;
    c->height = height;
    ReleaseEffectState(c, 0);
    error = PrepareEffectLayer(c);
    if (!error && c->emu.on) {
        DeleteBitMap(c->oldImage);
        c->oldImage = CreateBitMap(width, height, 0, nullptr);
        if (!c->oldImage) error = ERR_BITMAP;
        if (!error) {
            FillBitMapRect(c->oldImage, 0, 0, width, height, 0);
            RefreshEmuBuffers(c, 3);
        }
    }
    if (!error) {
        c->current = 0;
        c->total = 0;
        c->speed = c->givenSpeed;
        error = SetUpEffectState(c);
    }
    if (!error && drawn > 0) {
        int32_t step = static_cast<int32_t>(std::lround(progress * c->total));
        if (step < 1) step = 1;
        if (step > c->total) step = c->total;
        error = SeekEffect(c, step, 1);
    }
    c->rebuilding = 0;
    return error;
}

// An effect that could not follow a change of its layer (memory ran out while it set itself up
// anew) stops drawing: the layer gets back what it had, and every later frame fails with the
// error. A replaced layer goes with the replacement's failure: the effect keeps no layer then.
int LoseEffect(qzEffectContext* c, int operation, int error) {
    RestoreEffectLayer(c);
    ReleaseEffectState(c, 0);
    FreeOwnedPicture(c);
    if (operation == 0) c->layer = nullptr;
    c->run.lost = error;
    return error;
}

// The end of an effect finished before its last frame. A layer shown through the effect is shown
// (its own bitmaps come back as the effect lets go of it). Without a layer the picture is drawn
// where it ends: a scroll's move runs its remaining steps, which only the display's own output
// takes; any other type draws the whole picture at once.
void ShowEffectEnd(qzEffectContext* c) {
    if (c->layer || c->viaLayer) {
        if (c->layer && c->mode == QZ_EFFECT_SHOWLAYER) ShowEffectLayer(c);
        return;
    }
    if (c->mode == QZ_EFFECT_BGPIC) return;
    if (!c->scrollType) {
        DrawEffectEndPicture(c);
        return;
    }
    const qzDisplay* d = c->display;
    if (!d || d != CurrentDisplay() || d->outputKind != QZ_OUTPUT_DISPLAY) return;
    SetEffectPresentation(c);
    // The move arrives within as many steps as its path has pixels.
    int32_t done = 0;
    for (int64_t steps = 0; !done && steps < kMaxScrollSteps && NextEffectFrame(c, &done) == 0; steps++) {
    }
}

int RetargetLayer(qzEffectContext* c, int operation, qzLayer* layer) {
    const int error = FollowLayer(c, operation, layer);
    return error ? LoseEffect(c, operation, error) : 0;
}

// The layer's filtered copy was made of its bitmaps before the effect drew into them: the next
// drawing of the layer makes it anew.
int DropFilteredCopy(qzEffectContext* c, int error) {
    if (c->viaLayer && c->layer) FreeBitMapTrio(&c->layer->display->cached);
    return error;
}

}  // namespace

int SeekEffect(qzEffectContext* c, int32_t step, int force) {
    if (IsEffectFrameRendered(c->type)) {
        c->current = step;
        const int error = RenderEffectFrame(c);
        // A frame on the way counts as shown, as after the frames that lead to it.
        if (!error && step > 0) ShowEffectLayer(c);
        return error;
    }
    if (!c->layer || !c->layer->display->own.bitmap) return 0;
    if (step == c->current && !force) {
        RebuildLayerState(c);
        return 0;
    }
    // The frames are replayed from the effect's start: a shown object from nothing, a hidden one
    // from the whole object as its set-up drew it, transparent pixels left transparent.
    if (c->hide)
        ShowWholeHiddenObject(c);
    else
        EffectBlitWholeIntoLayer(c, c->image, nullptr, nullptr, EFFECTBLIT_ERASE | EFFECTBLIT_NOPRESENT);
    c->replaying = 1;
    c->current = 0;
    int error = 0;
    for (int32_t i = 0; i < step && !error; i++) {
        int32_t scratch = 0;
        error = NextEffectFrame(c, &scratch);
    }
    c->current = step;
    c->replaying = 0;
    return error;
}

int EffectAsyncDraw(qzEffectContext* c, int32_t* done) {
    if (c->run.lost) return c->run.lost;
    SetEffectPresentation(c);
    qzBGPic* emu = static_cast<qzBGPic*>(c->emu.picture);
    if (c->emu.on && IsEffectLayerSafe(c->type) && !c->scrollType && emu && emu->modified) {
        RefreshEmuBuffers(c, 2);
        const int error = SeekEffect(c, c->current, 0);
        if (error) return error;
        if (c->layer) UpdateLayerOnDisplay(c->vm, c->layer, 0);
    } else if (c->viaLayer && c->layer) {
        c->x = c->layer->display->left;
        c->y = c->layer->display->top;
    }
    const int error = DropFilteredCopy(c, NextEffectFrame(c, done));
    // The frame may reach the screen only through the object's refresh of the layer, with the
    // border and shadow at the level of this frame.
    if (!error && c->viaLayer) SetEffectBorderFade(c);
    return error;
}

int EffectAsyncOperation(int operation, intptr_t data, void* userData) {
    qzEffectContext* c = static_cast<qzEffectContext*>(userData);
    switch (operation) {
    case 0:
    case 1:
        if (!c->layer || reinterpret_cast<qzLayer*>(data) != c->layer) return 0;
        if (c->run.lost) {
            // A lost effect draws no more: it only lets go of a layer that goes.
            if (operation == 0) c->layer = nullptr;
            return 0;
        }
        return RetargetLayer(c, operation, c->layer);
    case ADEVENT_FRAMECOUNT: *reinterpret_cast<int32_t*>(data) = c->total; return 0;
    case ADEVENT_CURFRAME: *reinterpret_cast<int32_t*>(data) = c->current; return 0;
    case ADEVENT_SKIPTO:
        if (c->run.lost) return c->run.lost;
        SetEffectPresentation(c);
        return DropFilteredCopy(c, SeekEffect(c, static_cast<int32_t>(data), 0));
    case ADEVENT_UPDATE: return 0;
    case ADEVENT_LAYER: *reinterpret_cast<void**>(data) = c->layer; return 0;
    case ADEVENT_EMUBGPIC:
        if (c->emu.on) *reinterpret_cast<void**>(data) = c->emu.picture;
        return 0;
    case ADEVENT_LAYERFRAME: c->replaying = static_cast<int32_t>(data); return 0;
    case ADEVENT_LAYERSTATEGOES:
        // The layer's own bitmaps go back into the state, which goes with them; the change that
        // follows sets the effect up in the state that takes its place.
        if (c->viaLayer && c->layer && reinterpret_cast<qzLayer*>(data) == c->layer && !c->run.lost)
            return RestoreEffectLayer(c);
        return 0;
    default: return 0;
    }
}

void FinishEffect(qzEffectContext* c, int32_t flag) {
    // Finished before its last frame, the effect ends as its last frame would end it: a layer it
    // shows is shown, and a picture it draws onto the display stands there whole.
    if (!flag && !c->run.lost) ShowEffectEnd(c);
    RestorePreparedLayer(c);
    if (c->run.useCount) {
        (*c->run.useCount)--;
        c->run.useCount = nullptr;
    }
    qzLayer* layer = c->layer;
    if (layer && (c->mode == QZ_EFFECT_HIDELAYER || c->mode == QZ_EFFECT_REMOVELAYER)) {
        if (IsEffectLayerDecorated(layer)) {
            // The last frame may have left a faded border or shadow, or a transformed layer's
            // drawing beyond the effect area: the whole area is drawn anew without the layer.
            const qzLayerBox bounds = GetLayerBounds(c->vm, layer, layer->display);
            layer->hidden = 1;
            layer->effectFade[0] = layer->effectFade[1] = 0;
            if (layer->border.border || layer->shadow.shadow) FreeLayerBorders(layer);
            if (flag) RefreshArea(c->vm, FindBGPicOfLayer(layer), bounds.x, bounds.y, bounds.width, bounds.height);
        }
        layer->hidden = 1;
        if (c->mode == QZ_EFFECT_REMOVELAYER) {
            // Removed as RemoveLayer removes it: a video that plays in it stops. The last frame
            // erased it from the display; an effect finished before its end leaves its area to
            // draw anew, once the layer is gone (memory running out for that leaves no layer
            // half removed).
            qzBGPic* pic = FindBGPicOfLayer(layer);
            const bool redraw = !flag && pic && IsPictureOnAnyDisplay(pic);
            const qzLayerBox bounds = redraw ? GetLayerBounds(c->vm, layer, layer->display) : qzLayerBox{};
            if (pic) DeleteLayerRecord(c->vm, pic, layer, 1, nullptr, nullptr, 1);
            c->layer = nullptr;
            if (redraw) RefreshArea(c->vm, pic, bounds.x, bounds.y, bounds.width, bounds.height);
        }
    }
    c->finished = 1;
}

void FreeEffectContext(qzEffectContext* c, int32_t flag) {
    if (!c) return;
    // The record goes even when memory runs out while the layer is drawn again below.
    std::unique_ptr<qzEffectContext, void (*)(void*)> owner(c, OsFree);
    if (c->run.useCount) {
        (*c->run.useCount)--;
        c->run.useCount = nullptr;
    }
    RestorePreparedLayer(c);
    ReleaseEffectState(c, flag);
    FreeOwnedPicture(c);
    DeleteBitMap(c->oldImage);
    DeleteBitMap(c->oldScreen);
    DeleteMaskBitMap(c->effectMask);
    DeleteAlphaBitMap(c->effectAlpha);
    qzLayer* layer = c->layer;
    if (layer) {
        layer->effectFade[0] = layer->effectFade[1] = 0;
        const bool decorated = layer->border.border || layer->shadow.shadow;
        if (decorated) {
            // The border and shadow were made for the effect; the layer's content makes them anew.
            FreeLayerBorders(layer);
        } else if (c->hide && layer->transformed != layer->base) {
            FreeLayerCaches(layer);
        }
        // The frames of a layer with transparency were its effect bitmaps blended at the layer's
        // level, which rounds otherwise than the layer drawn from its own bitmaps. The frames of an
        // emulated picture showed that picture with its layers, which the layer itself may leave
        // out.
        const bool blended = c->viaLayer && layer->transparency;
        const bool emulated = c->emu.on != 0;
        if (!flag || ((decorated || blended || emulated) && !layer->hidden)) {
            // A cancelled effect leaves the layer as before; a finished one shows its border and
            // shadow at full strength, whatever level the last frame faded them to, and the layer
            // as it draws itself.
            if (!flag && c->mode == QZ_EFFECT_SHOWLAYER && !c->finished) layer->hidden = 1;
            RefreshLayerArea(c, layer);
        }
    }
}
