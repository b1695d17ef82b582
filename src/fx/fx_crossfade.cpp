#include "fx/fx_crossfade.h"

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_parts.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_refresh.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/opacity_blit.h"
#include "layers/layer_hooks.h"
#include "platform/os_alloc.h"
#include "platform/os_bitmap.h"

namespace {

// The display adapter fades video bitmaps itself (display-adapter feature 2).
constexpr uint32_t kCapAdapterFade = 16;

// A visible layer below the effect's layer that meets its rectangle, as it stood.
struct BelowLayer {
    const qzLayer* layer;
    int32_t x, y, width, height;
    const qzBitMap *bitmap, *mask, *alpha;
};

bool SameBelow(const BelowLayer& a, const BelowLayer& b) {
    return a.layer == b.layer && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.bitmap == b.bitmap && a.mask == b.mask && a.alpha == b.alpha;
}

struct CrossfadeState {
    int32_t opacity;
    int32_t direct;          // the adapter fades: every frame hands it the composite
    int32_t layerX, layerY;  // where the layer stood when the direct path was chosen
    qzBitMap* work;          // the frame composed before it is drawn
    qzBitMap* oldCopy;       // direct path: the picture the fade starts from
    qzBitMap* composite;     // direct path: the picture the fade ends at
    qzBitMap* layerAlpha;    // layer path: the picture's own transparency
    int32_t belowCount;
    BelowLayer* below;    // the layers below, listed at set-up
    BelowLayer* scratch;  // listed again on each frame
};

bool LayerPath(const qzEffectContext* context) {
    return context->viaLayer && context->layer && context->layer->display->own.bitmap &&
           context->layer->display->own.alpha;
}

bool Shown(const qzLayer* layer) { return !layer->hidden && !layer->pending && layer->type != QZ_LAYER_NOOBJECT; }

bool Overlap(const qzLayerState* a, const qzLayerState* b) {
    return a->left < b->left + b->width && b->left < a->left + a->width && a->top < b->top + b->height &&
           b->top < a->top + a->height;
}

// Counts the visible layers below the effect's layer that meet it, from the first up; with
// records, lists them too.
int32_t ListLayersBelow(const qzLayer* effectLayer, BelowLayer* records) {
    const qzBGPic* pic = FindBGPicOfLayer(effectLayer);
    int32_t count = 0;
    for (const qzLayer* l = pic ? FirstLayer(pic) : nullptr; l && l != effectLayer; l = NextLayer(l)) {
        const qzLayerState* st = l->display;
        if (!Shown(l) || !Overlap(st, effectLayer->display)) continue;
        if (records)
            records[count] = {l, st->left, st->top, st->width, st->height, st->own.bitmap, st->own.mask, st->own.alpha};
        count++;
    }
    return count;
}

// 1 when a visible layer below that meets the effect's layer is animated by an asynchronous draw
// object: what the composite holds of it would go stale.
bool HasAnimatedLayerBelow(const qzLayer* effectLayer) {
    const qzBGPic* pic = FindBGPicOfLayer(effectLayer);
    for (const qzLayer* l = pic ? FirstLayer(pic) : nullptr; l && l != effectLayer; l = NextLayer(l))
        if (Shown(l) && Overlap(l->display, effectLayer->display) && LayerUsedByAsyncDraw(l)) return true;
    return false;
}

// The layer's own pixels go to the screen as they are, and nothing above or below it changes
// what the composite holds.
bool LayerKeepsComposite(const qzLayer* layer) {
    const qzLayerState* st = layer->display;
    return IsEffectLayerPlain(layer) && !st->cached.bitmap && !st->clipRegion &&
           IsLayerUncovered(FindBGPicOfLayer(layer), layer) && !HasAnimatedLayerBelow(layer);
}

// The blit flags of the frames handed to an adapter that fades them itself.
constexpr uint32_t kDirectPathFlags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;

bool ChooseDirectPath(const qzEffectContext* context) {
    if (!OsQueryVideoBitMapCaps(kCapAdapterFade) || context->scaled) return false;
    if (!context->viaLayer)
        return !context->run.async && !ShownClipRegion(context) &&
               !DisplayPartsCoverArea(context->x, context->y, context->x + context->width - 1,
                                      context->y + context->height - 1);
    return context->layer && LayerKeepsComposite(context->layer);
}

// The direct path still holds while the layers below are as listed and the layer is as it was.
bool DirectPathHolds(const qzEffectContext* context, CrossfadeState* state) {
    const qzLayer* layer = context->layer;
    if (!layer) return true;
    if (layer->display->left != state->layerX || layer->display->top != state->layerY) return false;
    if (!LayerKeepsComposite(layer)) return false;
    if (ListLayersBelow(layer, nullptr) != state->belowCount) return false;
    ListLayersBelow(layer, state->scratch);
    for (int32_t i = 0; i < state->belowCount; i++)
        if (!SameBelow(state->below[i], state->scratch[i])) return false;
    return true;
}

void GiveUpDirectPath(qzEffectContext* context, CrossfadeState* state) {
    if (!state->direct) return;
    state->direct = 0;
    context->bltFlags = context->presentationFlags;
}

// The layer's bitmap gets the picture, the layer alpha the picture's mask or alpha channel.
int PrepareCrossfadeLayer(qzEffectContext* context, CrossfadeState* state) {
    if (!state->layerAlpha) {
        state->layerAlpha = CreateAlphaBitMap(context->width, context->height, 1, nullptr, 0);
        if (!state->layerAlpha) return ERR_MEM;
    }
    InitEffectAlpha(context, context->layer->display->own.bitmap, state->layerAlpha);
    return 0;
}

// The old picture with the new one over it, made once: the composite, and the old copy the fade
// starts from (when hiding in a layer the object is on the old copy and gone from the composite).
int PrepareDirectPath(qzEffectContext* context, CrossfadeState* state) {
    const int32_t w = context->width, h = context->height;
    if (context->viaLayer) {
        state->belowCount = ListLayersBelow(context->layer, nullptr);
        if (state->belowCount) {
            const size_t bytes = sizeof(BelowLayer) * size_t(state->belowCount);
            state->below = static_cast<BelowLayer*>(OsAlloc(bytes, 0));
            state->scratch = static_cast<BelowLayer*>(OsAlloc(bytes, 0));
            if (!state->below || !state->scratch) return ERR_MEM;
            ListLayersBelow(context->layer, state->below);
        }
        state->layerX = context->layer->display->left;
        state->layerY = context->layer->display->top;
    }
    state->oldCopy = CreateBitMap(w, h, 0, nullptr);
    state->composite = CreateBitMap(w, h, 0, nullptr);
    if (!state->oldCopy || !state->composite) return ERR_MEM;
    if (context->oldImage) {
        BlitBitMap(context->oldImage, 0, 0, state->composite, 0, 0, w, h);
        BlitBitMap(context->oldImage, 0, 0, state->oldCopy, 0, 0, w, h);
    } else {
        FillBitMapRect(state->composite, 0, 0, w, h, 0);
        FillBitMapRect(state->oldCopy, 0, 0, w, h, 0);
    }
    if (context->image) {
        qzBitMap* onto = context->hide && context->viaLayer ? state->oldCopy : state->composite;
        SafeBlt(context->vm, {.src = context->image,
                              .sx = 0,
                              .sy = 0,
                              .dst = onto,
                              .dx = 0,
                              .dy = 0,
                              .width = w,
                              .height = h,
                              .srcWidth = w,
                              .srcHeight = h,
                              .dstWidth = w,
                              .dstHeight = h,
                              .flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES,
                              .mask = context->imageMask,
                              .alpha = context->imageAlpha});
    }
    context->bltFlags = kDirectPathFlags;
    state->direct = 1;
    return 0;
}

int SetUpCrossfade(qzEffectContext* context) {
    int error = AllocEffectState(context, sizeof(CrossfadeState));
    if (error) return error;
    CrossfadeState* state = static_cast<CrossfadeState*>(context->state);
    int32_t step = context->speed;
    if (step == QZ_EFFECT_FASTSPEED)
        step = 20;
    else if (step == QZ_EFFECT_SLOWSPEED)
        step = 5;
    else if (step < 1)
        step = 10;
    else if (step > 120)
        step = 120;
    context->speed = step;
    if (ChooseDirectPath(context)) {
        state->work = CreateBitMap(context->width, context->height, 0, nullptr);
        error = state->work ? PrepareDirectPath(context, state) : ERR_MEM;
    } else if (!LayerPath(context)) {
        state->work = CreateBitMap(context->width, context->height, 0, nullptr);
        if (!state->work) error = ERR_BITMAP;
    }
    if (!error && LayerPath(context)) error = PrepareCrossfadeLayer(context, state);
    if (error) return error;
    context->total = GetEffectStepCount(255, step, 1);
    return 0;
}

// Draws the frame of the state's opacity (past 254 it completes the picture: 1 in *done); in the
// frame sequence (next) the frame is presented and counted. layerPath: drawn into the layer.
int DrawCrossfade(qzEffectContext* context, CrossfadeState* state, bool layerPath, bool next, int32_t* done) {
    if (state->opacity > 254) {
        state->opacity = 255;
        *done = 1;
    }
    const int32_t o = state->opacity;
    const int32_t level = context->hide ? 255 - o : o;
    context->opacity = level;
    const int32_t w = context->width, h = context->height;
    if (layerPath) {
        qzLayerState* st = context->layer->display;
        ScaleAlphaChannel(state->layerAlpha, st->own.alpha, h, level);
        if (state->direct && !DirectPathHolds(context, state)) GiveUpDirectPath(context, state);
        if (!state->direct) {
            if (next) {
                // The layer's pixels are as they were: only its transparency changed.
                if (!(EffectLayerFlags(context) & EFFECTBLIT_NOPRESENT))
                    PresentEffectRect(context, st->own.bitmap, 0, 0, context->x, context->y, w, h,
                                      st->own.bitmap->width, st->own.bitmap->height, st->own.mask, st->own.alpha, 0);
                EndEffectFrame(context);
            }
            return 0;
        }
    }
    // A display that came to scale its picture (or to buffer it) under the effect leaves the
    // adapter's path: its frames reach the window through the display's buffers.
    if (state->direct && !layerPath && context->bltFlags != kDirectPathFlags && o < 255)
        GiveUpDirectPath(context, state);
    const qzBitMap* source = state->direct ? state->composite : context->image;
    if (!state->work || !source) return 0;
    BlitBitMap(source, 0, 0, state->work, 0, 0, w, h);
    if (!state->direct && o < 255 && context->oldImage) {
        const int error =
            BlitBitMapWithOpacity(state->work, context->oldImage, nullptr, 0, 0, 0, 0, w, h, 255 - o, nullptr, 0, 0);
        if (error) return error;
    }
    // The adapter fades towards the composite; the last frame puts it into the display's buffer.
    if (state->direct && o == 255) context->bltFlags = SAFEBLT_FIRSTBUFFER;
    EffectPictureToScreen(context, state->work);
    if (!next) return 0;
    if (state->direct)
        context->current++;
    else
        EndEffectFrame(context);
    return 0;
}

int NextCrossfadeFrame(qzEffectContext* context, int32_t* done) {
    CrossfadeState* state = static_cast<CrossfadeState*>(context->state);
    if (!state) return 0;
    const bool layerPath = LayerPath(context);
    if (context->current == 0) state->opacity = 0;
    ShowEffectLayer(context);
    state->opacity += context->speed;
    return DrawCrossfade(context, state, layerPath, true, done);
}

int RenderCrossfadeFrame(qzEffectContext* context) {
    CrossfadeState* state = static_cast<CrossfadeState*>(context->state);
    if (!state) return 0;
    const bool layerPath = LayerPath(context);
    const int64_t o = int64_t(context->current) * context->speed;
    state->opacity = int32_t(o < 255 ? o : 255);
    if (layerPath) {
        const int error = PrepareCrossfadeLayer(context, state);
        if (error) return error;
    }
    // A sought frame is drawn by the general path, and so is the rest of the effect.
    GiveUpDirectPath(context, state);
    int32_t done = 0;
    return DrawCrossfade(context, state, layerPath, false, &done);
}

void FreeCrossfadeState(qzEffectContext* context, int32_t) {
    CrossfadeState* state = static_cast<CrossfadeState*>(context->state);
    if (!state) return;
    DeleteBitMap(state->work);
    DeleteBitMap(state->oldCopy);
    DeleteBitMap(state->composite);
    DeleteAlphaBitMap(state->layerAlpha);
    OsFree(state->below);
    OsFree(state->scratch);
    *state = {};
}

}  // namespace

const qzEffectRoutines kCrossfadeRoutines = {SetUpCrossfade, NextCrossfadeFrame, RenderCrossfadeFrame,
                                             FreeCrossfadeState};
