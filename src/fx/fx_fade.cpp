/*
 * Fades through a solid colour taken from the low 24 bits of the parameter. A progress value runs
 * from the step up past 510, and Level maps it to a tint that rises to 255 at the middle and falls
 * back to 0. In the display path, each frame copies the source picture into one scratch bitmap and
 * tints it. It is then blitted with the new picture's mask and alpha over the old picture in the
 * other bitmap, which is sent to the screen. The layer path edits the layer's bitmap and alpha in
 * place, switching between a plain colour with scaled alpha and the tinted picture. Flags in the
 * state record which of the two the layer holds.
 */
#include "fx/fx_fade.h"

#include <cstdlib>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/color_bitmap.h"

namespace {

// Fade's type; every other type routed here behaves as blend.
enum { kFade = 116 };

struct FadeBlendState {
    qzBitMap* a;           // display path: the old picture with the tinted one over it
    qzBitMap* b;           // display path: the tinted picture
    qzBitMap* layerAlpha;  // layer path: the picture's own transparency
    // The picture tinted in the display path, chosen again in each frame.
    const qzBitMap* source;
    // Runs upwards from the step; past 510 the effect completes.
    int32_t progress;
    int32_t scaledAlpha;  // layer path: the layer's alpha channel is the layer alpha scaled down
    int32_t coloured;     // layer path: the layer's bitmap holds the plain colour
};

bool LayerPath(const qzEffectContext* context) {
    return context->viaLayer && context->layer && context->layer->display->own.bitmap &&
           context->layer->display->own.alpha;
}

int32_t Level(int32_t progress) {
    // Example: progress 100 gives 100, 256 gives 255, 300 gives 255 − 44 = 211, 510 gives 1, and
    // anything past 510 gives 0, the untinted picture.
    if (progress > 510) return 0;
    if (progress <= 255) return progress;
    return 255 - (progress & 255);
}

uint32_t Colour(const qzEffectContext* context) { return uint32_t(context->parameter) & 0xFFFFFF; }

// The layer alpha from the picture's mask or alpha channel; without the colour flag the layer
// shows it as it is, with the flag the layer's bitmap becomes the plain colour.
int PrepareFadeBlendLayer(qzEffectContext* context, FadeBlendState* state, bool colour) {
    // The copy of the picture's transparency is made once and reused by later preparations.
    if (!state->layerAlpha) {
        state->layerAlpha = CreateAlphaBitMap(context->width, context->height, 1, nullptr, 0);
        if (!state->layerAlpha) return ERR_MEM;
    }
    InitEffectAlpha(context, nullptr, state->layerAlpha);
    qzLayerState* st = context->layer->display;
    // With the colour, the layer's alpha is left for DrawLayerFrame to scale. Without it, the
    // alpha is restored to the picture's own and marked as unscaled.
    if (colour) {
        FillBitMapRect(st->own.bitmap, 0, 0, context->width, context->height, Colour(context));
        state->coloured = 1;
    } else {
        BlitAlphaRect(state->layerAlpha, 0, 0, st->own.alpha, 0, 0, context->width, context->height, 0, 0);
        state->scaledAlpha = 0;
    }
    return 0;
}

int SetUpFadeBlend(qzEffectContext* context) {
    int error = AllocEffectState(context, sizeof(FadeBlendState));
    if (error) return error;
    FadeBlendState* state = static_cast<FadeBlendState*>(context->state);
    int32_t step = context->speed;
    // The speed constants map to steps 20 and 5, values below 1 map to 10, and steps are kept at
    // most 255.
    if (step == QZ_EFFECT_FASTSPEED)
        step = 20;
    else if (step == QZ_EFFECT_SLOWSPEED)
        step = 5;
    else if (step < 1)
        step = 10;
    else if (step > 255)
        step = 255;
    context->speed = step;
    // A random parameter becomes a random 24-bit colour, fixed for the whole effect.
    if (context->parameter == QZ_EFFECT_RANDOMPARAMETER) context->parameter = rand() % (1 << 24);
    state->progress = step;
    if (LayerPath(context)) {
        // A fade that shows starts with the layer as plain colour; blend and hiding start from the
        // picture.
        error = PrepareFadeBlendLayer(context, state, context->type == kFade && !context->hide);
        if (error) return error;
    } else {
        state->a = CreateBitMap(context->width, context->height, 0, nullptr);
        state->b = CreateBitMap(context->width, context->height, 0, nullptr);
        if (!state->a || !state->b) return ERR_BITMAP;
        state->source = context->type == kFade ? context->oldImage : context->image;
    }
    context->total = GetEffectStepCount(511 - step, step, 0);
    return 0;
}

void DrawLayerFrame(qzEffectContext* context, FadeBlendState* state, int32_t progress, int32_t level) {
    qzLayerState* st = context->layer->display;
    const int32_t w = context->width, h = context->height;
    // The layer is plain colour, with its alpha scaled by the level, while a showing fade is
    // before the middle or a hiding effect is past it. At the middle (progress 256) the tinted
    // picture is shown instead.
    const bool fadesAlpha =
        (context->type == kFade && !context->hide && progress < 256) || (context->hide && progress > 256);
    if (fadesAlpha) {
        // The plain colour fades: in when fade shows, out after the middle when hiding.
        if (!state->coloured) {
            FillBitMapRect(st->own.bitmap, 0, 0, w, h, Colour(context));
            state->coloured = 1;
        }
        ScaleAlphaChannel(state->layerAlpha, st->own.alpha, h, level);
        state->scaledAlpha = 1;
        context->opacity = level;
        return;
    }
    // The picture tinted, at the picture's own transparency.
    if (state->scaledAlpha) {
        BlitAlphaRect(state->layerAlpha, 0, 0, st->own.alpha, 0, 0, w, h, 0, 0);
        state->scaledAlpha = 0;
    }
    BlitBitMap(context->image, 0, 0, st->own.bitmap, 0, 0, w, h);
    state->coloured = 0;
    if (level > 0) BlendFillBitMapRect(st->own.bitmap, 0, 0, w, h, Colour(context), level);
    context->opacity = 255;
}

void DrawDisplayFrame(qzEffectContext* context, FadeBlendState* state, int32_t level) {
    const int32_t w = context->width, h = context->height;
    // The frame is skipped without an error if a scratch bitmap, the source or the new picture is
    // missing.
    if (!state->a || !state->b || !state->source || !context->image) return;
    BlitBitMap(state->source, 0, 0, state->b, 0, 0, w, h);
    if (level > 0) BlendFillBitMapRect(state->b, 0, 0, w, h, Colour(context), level);
    // Without an old picture, the background is filled with 0.
    if (context->oldImage)
        BlitBitMap(context->oldImage, 0, 0, state->a, 0, 0, w, h);
    else
        FillBitMapRect(state->a, 0, 0, w, h, 0);
    // The tinted picture is blitted over the background with the new picture's mask and alpha, so
    // a then holds the whole frame.
    SafeBlt(context->vm, {.src = state->b,
                          .sx = 0,
                          .sy = 0,
                          .dst = state->a,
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
    EffectPictureToScreen(context, state->a);
}

// Draws the frame of the state's progress (past 510 it completes the picture: 1 in *done) and
// moves the progress on by a step; in the frame sequence (next) the layer's frame is presented.
int DrawFadeBlend(qzEffectContext* context, FadeBlendState* state, bool next, int32_t* done) {
    const bool fade = context->type == kFade;
    // The tinted picture: fade's old one up to the middle, else the new one.
    state->source = fade && state->progress <= 255 ? context->oldImage : context->image;
    int32_t progress = state->progress;
    // Clamping to 511 makes Level return 0, so the final frame shows the untinted picture and
    // reports completion.
    if (progress > 510) {
        progress = 511;
        *done = 1;
    }
    const int32_t level = Level(progress);
    if (LayerPath(context)) {
        DrawLayerFrame(context, state, progress, level);
        if (next && !(EffectLayerFlags(context) & EFFECTBLIT_NOPRESENT)) {
            qzLayerState* st = context->layer->display;
            PresentEffectRect(context, st->own.bitmap, 0, 0, context->x, context->y, context->width, context->height,
                              st->own.bitmap->width, st->own.bitmap->height, st->own.mask, st->own.alpha, 0);
        }
    } else {
        // In the display path the opacity follows the level.
        context->opacity = level;
        DrawDisplayFrame(context, state, level);
    }
    state->progress = progress + context->speed;
    return 0;
}

int NextFadeBlendFrame(qzEffectContext* context, int32_t* done) {
    FadeBlendState* state = static_cast<FadeBlendState*>(context->state);
    if (!state) return 0;
    // Frame 0 restarts the progress at one step.
    if (context->current == 0) state->progress = context->speed;
    ShowEffectLayer(context);
    DrawFadeBlend(context, state, true, done);
    EndEffectFrame(context);
    return 0;
}

int RenderFadeBlendFrame(qzEffectContext* context) {
    FadeBlendState* state = static_cast<FadeBlendState*>(context->state);
    if (!state) return 0;
    const int64_t at = int64_t(context->current) * context->speed;
    // The 64-bit product is clamped to 511. For example, frame 30 with step 20 gives 600, which is
    // drawn as 511, the finished picture.
    state->progress = int32_t(at < 511 ? at : 511);
    if (LayerPath(context)) {
        const bool fade = context->type == kFade;
        // This is the same choice DrawLayerFrame makes (for integers, 257 and above equals above
        // 256). It is made ahead so the layer is rebuilt from scratch in the matching state.
        const bool colour =
            (fade && state->progress < 256 && !context->hide) || (state->progress >= 257 && context->hide);
        const int error = PrepareFadeBlendLayer(context, state, colour);
        if (error) return error;
    }
    int32_t done = 0;
    return DrawFadeBlend(context, state, false, &done);
}

void FreeFadeBlendState(qzEffectContext* context, int32_t) {
    FadeBlendState* state = static_cast<FadeBlendState*>(context->state);
    if (!state) return;
    DeleteBitMap(state->a);
    DeleteBitMap(state->b);
    DeleteAlphaBitMap(state->layerAlpha);
    // Nulled so that a repeated call finds no bitmaps left to delete.
    state->a = state->b = state->layerAlpha = nullptr;
}

}  // namespace

const qzEffectRoutines kFadeBlendRoutines = {SetUpFadeBlend, NextFadeBlendFrame, RenderFadeBlendFrame,
                                             FreeFadeBlendState};
