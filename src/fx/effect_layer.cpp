// The layer an effect draws into: its current state gets bitmaps of the effect area while the
// effect runs, and gets back what it had afterwards.
#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_redraw.h"
#include "fx/effect_context.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"
#include "layers/layer_hooks.h"

namespace {

bool IsPartLayer(const qzLayer* layer) {
    return layer->type == QZ_LAYER_BRUSHPART || layer->type == QZ_LAYER_BGPICPART || layer->type == QZ_LAYER_VIDEO;
}

qzBitMap** StateSlot(qzLayerState* st, int index) {
    qzBitMapTrio* trios[3] = {&st->own, &st->resized, &st->cached};
    qzBitMapTrio* trio = trios[index / 3];
    qzBitMap** slots[3] = {&trio->bitmap, &trio->mask, &trio->alpha};
    return slots[index % 3];
}

// Puts the state's own, resized and filtered bitmaps aside in the context, leaving the state empty.
void SetStateAside(qzEffectContext* context, qzLayerState* st) {
    for (int i = 0; i < 9; i++) {
        qzBitMap** slot = StateSlot(st, i);
        context->layerSwap.saved[i] = *slot;
        *slot = nullptr;
    }
}

// The effect's bitmaps are of the size of the part a part or video layer shows, and are shown from
// 0, 0: the source offset of the state they stand in is kept in the context meanwhile. A state
// rendered for a transformation or the display's scale has its part cut out already (offset 0);
// the layer's other states keep theirs, as the layer's own content is drawn from them.
void SetPartOffsetAside(qzEffectContext* context, qzLayerState* st) {
    const bool part = IsPartLayer(context->layer);
    context->layerSwap.partX = part ? st->partX : 0;
    context->layerSwap.partY = part ? st->partY : 0;
    if (part) st->partX = st->partY = 0;
}

// The offset back in the state the effect's bitmaps stood in, unless the script gave the layer
// another part meanwhile.
void PutPartOffsetBack(const qzEffectContext* context, qzLayerState* st) {
    if (!IsPartLayer(context->layer) || st->partX || st->partY) return;
    st->partX = context->layerSwap.partX;
    st->partY = context->layerSwap.partY;
}

// The state of the layer whose own colour bitmap is the effect's, or null when the layer system
// freed or replaced it. Bitmaps taken off to move to another layer were the display state's.
qzLayerState* StateHoldingEffect(const qzEffectContext* context) {
    const qzLayer* layer = context->layer;
    if (!layer->effectBitmap) return layer->display;
    qzLayerState* states[3];
    const int n = DistinctLayerStates(layer, states);
    for (int i = 0; i < n; i++)
        if (states[i]->own.bitmap == layer->effectBitmap) return states[i];
    return nullptr;
}

// The layer went with the effect's bitmaps in its state: what was set aside of it goes too, and
// the picture the context borrowed from it.
void DropSavedState(qzEffectContext* context) {
    for (int i = 0; i < 9; i += 3) {
        qzBitMapTrio trio = {context->layerSwap.saved[i], context->layerSwap.saved[i + 1],
                             context->layerSwap.saved[i + 2]};
        FreeBitMapTrio(&trio);
        context->layerSwap.saved[i] = context->layerSwap.saved[i + 1] = context->layerSwap.saved[i + 2] = nullptr;
    }
    if (!context->owns.image) context->image = nullptr;
    if (!context->owns.mask) context->imageMask = nullptr;
    if (!context->owns.alpha) context->imageAlpha = nullptr;
    context->layerSwap.prepared = 0;
}

}  // namespace

void InitEffectAlpha(const qzEffectContext* context, qzBitMap* bitmap, qzBitMap* alpha) {
    const int w = context->width, h = context->height;
    if (bitmap && context->image) BlitBitMap(context->image, 0, 0, bitmap, 0, 0, w, h);
    if (!alpha) return;
    if (context->imageMask) {
        FillAlphaRect(alpha, 0, 0, w, h, 0);
        MaskToAlpha(context->imageMask, 0, 0, alpha, 0, 0, w, h, 255);
    } else if (context->imageAlpha) {
        BlitAlphaRect(context->imageAlpha, 0, 0, alpha, 0, 0, w, h, 0, 0);
    } else {
        FillAlphaRect(alpha, 0, 0, w, h, 255);
    }
}

int PrepareEffectLayer(qzEffectContext* context) {
    qzLayer* layer = context->layer;
    if (!layer) return 0;
    const int w = context->width, h = context->height;
    const bool async = context->run.async != 0;
    const bool alphaKind = context->imageAlpha || EffectDrivesOpacity(context->type);
    qzLayerState* st = layer->display;
    if (layer->border.border || layer->shadow.shadow) {
        // The border and shadow are drawn from the layer's own content for the whole effect, not
        // from the part of it the effect has revealed: they come and go whole, or fade. They are
        // made before the effect's bitmaps, which memory running out for them would leave behind.
        FreeLayerBorders(layer);
        double scaleX, scaleY;
        GetLayerDrawScale(DisplayOfLayer(layer), 0, &scaleX, &scaleY);
        PrepareLayerDecoration(context->vm, layer, st, scaleX, scaleY);
    }
    qzBitMap* bitmap = CreateBitMap(w, h, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    FillBitMapRect(bitmap, 0, 0, w, h, 0);
    qzBitMap *mask = nullptr, *alpha = nullptr, *recordMask = nullptr, *recordAlpha = nullptr;
    int error = 0;
    if (!alphaKind) {
        if (IsEffectLayerSafe(context->type)) {
            mask = CreateMaskBitMap(bitmap, w, h, 1, nullptr, 0);
            if (!mask) error = ERR_ALLOCMASK;
        }
        if (!error && async && context->imageMask) {
            recordMask = CreateMaskBitMap(nullptr, w, h, 1, nullptr, 0);
            if (!recordMask) error = ERR_ALLOCMASK;
        }
    } else {
        alpha = CreateAlphaBitMap(w, h, 1, nullptr, 0);
        if (!alpha) error = ERR_ALLOCALPHA;
        if (!error && async) {
            recordAlpha = CreateAlphaBitMap(w, h, 1, nullptr, 0);
            if (!recordAlpha) error = ERR_ALLOCALPHA;
        }
    }
    if (error) {
        DeleteBitMap(bitmap);
        DeleteMaskBitMap(mask);
        DeleteMaskBitMap(recordMask);
        DeleteAlphaBitMap(alpha);
        DeleteAlphaBitMap(recordAlpha);
        return error;
    }
    SetPartOffsetAside(context, st);
    SetStateAside(context, st);
    st->own.bitmap = bitmap;
    st->own.mask = mask;
    st->own.alpha = alpha;
    layer->effectBitmap = bitmap;
    context->effectMask = recordMask;
    context->effectAlpha = recordAlpha;
    context->layerSwap.prepared = 1;
    if (context->hide) ShowWholeHiddenObject(context);
    return 0;
}

void ShowWholeHiddenObject(qzEffectContext* context) {
    qzLayerState* st = context->layer->display;
    if (EffectDrivesOpacity(context->type)) {
        InitEffectAlpha(context, st->own.bitmap, st->own.alpha);
        return;
    }
    // Shown through its own mask or alpha channel: its transparent pixels stay transparent. The
    // record of what is still shown is the whole area.
    EffectBlitWholeIntoLayer(context, context->image, context->imageMask, context->imageAlpha, EFFECTBLIT_NOPRESENT);
}

int RestoreEffectLayer(qzEffectContext* context) {
    qzLayer* layer = context->layer;
    if (!context->layerSwap.prepared) return 0;
    if (!layer) {
        DropSavedState(context);
        return 0;
    }
    // The effect's bitmaps stand in the display state they were given to, or in the state that
    // became the base or transformed one when the layer was turned or scaled meanwhile: the states
    // rendered from it then show the half-drawn effect and are rendered again below.
    qzLayerState* holder = StateHoldingEffect(context);
    qzLayerState* st = holder ? holder : layer->display;
    // A filtered or resized copy made meanwhile was made from bitmaps that go now.
    FreeBitMapTrio(&st->resized);
    FreeBitMapTrio(&st->cached);
    if (holder) {
        FreeBitMapTrio(&st->own);
    } else {
        // New content replaced the effect's bitmaps: it is the layer's own from now on.
        const qzBitMapTrio fresh = st->own;
        for (int i = 0; i < 9; i++) {
            *StateSlot(st, i) = context->layerSwap.saved[i];
            context->layerSwap.saved[i] = nullptr;
        }
        FreeBitMapTrio(&st->own);
        FreeBitMapTrio(&st->resized);
        FreeBitMapTrio(&st->cached);
        st->own = fresh;
    }
    for (int i = 0; i < 9; i++) {
        if (context->layerSwap.saved[i]) *StateSlot(st, i) = context->layerSwap.saved[i];
        context->layerSwap.saved[i] = nullptr;
    }
    PutPartOffsetBack(context, st);
    layer->effectBitmap = nullptr;
    context->layerSwap.prepared = 0;
    if (!holder || holder == layer->display) return 0;
    const qzLayerSystemHooks& hooks = LayerSystemHooks();
    if (!hooks.renderObject) return 0;
    int error = 0;
    if (layer->transformed != layer->base) error = hooks.renderObject(context->vm, layer, QZ_RENDER_TRANSFORM);
    if (!error && layer->display != layer->transformed)
        error = hooks.renderObject(context->vm, layer, QZ_RENDER_DISPLAYSCALE | QZ_RENDER_TRANSFORM);
    return error;
}

int MoveEffectLayer(qzEffectContext* context, qzLayer* target, int32_t* width, int32_t* height, int* moved) {
    *moved = 0;
    // The effect's bitmaps come off the layer, which gets back what it had (or keeps the new
    // content that replaced them).
    qzLayer* layer = context->layer;
    qzBitMapTrio effectBitmaps = {};
    if (layer && context->layerSwap.prepared && layer->display->own.bitmap == layer->effectBitmap) {
        effectBitmaps = layer->display->own;
        layer->display->own = {};
        layer->effectBitmap = nullptr;
    }
    int error = RestoreEffectLayer(context);
    if (error) return error;
    context->layer = target;
    error = GetLayerEffectImage(context, target, &context->image, &context->imageMask, &context->imageAlpha, width,
                                height, &context->owns.image, &context->owns.mask, &context->owns.alpha);
    if (error || !effectBitmaps.bitmap || *width != context->width || *height != context->height) {
        FreeBitMapTrio(&effectBitmaps);
        return error;
    }
    // The effect's bitmaps go to the layer that shows the object now, which sets its own aside.
    qzLayerState* st = target->display;
    SetPartOffsetAside(context, st);
    SetStateAside(context, st);
    st->own = effectBitmaps;
    target->effectBitmap = effectBitmaps.bitmap;
    context->layerSwap.prepared = 1;
    *moved = 1;
    return 0;
}
