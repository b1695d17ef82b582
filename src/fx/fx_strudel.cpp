/*
 * Turns the new picture in through a swirl while its opacity follows a progress value from 0 to
 * kSwirlEnd; on a hiding layer the picture fades out instead. SetUpStrudel builds the swirl
 * tables, the frame count, and either a work bitmap for the display path or a picture alpha for
 * the layer path. Both setup and drawing ask InLayer which path applies, so setup allocates only
 * what that path uses. DrawStrudel sets the opacity and draws either a swirl frame through
 * DrawSwirl or, at the end, the plain result. NextStrudelFrame advances progress by one step
 * before drawing, while RenderStrudelFrame computes progress from the frame number.
 */
#include "fx/fx_strudel.h"

#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "fx/effect_picture.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/swirl.h"
#include "gfx/wave_tables.h"
#include "platform/os_alloc.h"

namespace {

constexpr int32_t kSwirlEnd = 720;

struct StrudelState {
    qzBitMap* work;        // display path: the frame before it is drawn
    qzBitMap* layerAlpha;  // layer path: the picture's own transparency
    int32_t progress;      // 0 .. 720
    qzSwirlJob job;        // tables, size and hide flag; the pixel addresses are filled per frame
};

// The layer path needs both the layer's own bitmap and its alpha; without either, the effect draws
// to the display.
bool InLayer(const qzEffectContext* context) {
    return context->viaLayer && context->layer && context->layer->display->own.bitmap &&
           context->layer->display->own.alpha;
}

// Progress units per frame: the speed constants give 8, 16 and 4; other values stay within 2 to 16.
int32_t StrudelStepSize(int32_t speed) { return ClampEffectSpeed(speed, 8, 16, 4, 2, 16); }

// The layer alpha from the picture's mask or alpha channel.
int PrepareStrudelLayer(qzEffectContext* context, StrudelState* state) {
    // The bitmap is created once and refilled from the picture on every call, including each
    // render.
    if (!state->layerAlpha) {
        state->layerAlpha = CreateAlphaBitMap(context->width, context->height, 1, nullptr, 0);
        if (!state->layerAlpha) return ERR_MEM;
    }
    InitEffectAlpha(context, nullptr, state->layerAlpha);
    return 0;
}

int SetUpStrudel(qzEffectContext* context) {
    int error = AllocEffectState(context, sizeof(StrudelState));
    if (error) return error;
    StrudelState* state = static_cast<StrudelState*>(context->state);
    state->job.width = context->width;
    state->job.height = context->height;
    context->speed = StrudelStepSize(context->speed);
    if (!InLayer(context)) {
        // The display path composes each frame here before it is shown; the layer path draws
        // straight into the layer's bitmap.
        state->work = CreateBitMap(context->width, context->height, 0, nullptr);
        if (!state->work) return ERR_BITMAP;
    }
    state->job.sine = static_cast<double*>(OsAlloc(sizeof(double) * kWaveTableSize, 0));
    state->job.cosine = static_cast<double*>(OsAlloc(sizeof(double) * kWaveTableSize, 0));
    // After a failure, whatever was allocated so far stays in the state, where FreeStrudelState
    // releases it.
    if (!state->job.sine || !state->job.cosine) return ERR_MEM;
    BuildSwirlTables(&state->job);
    if (InLayer(context)) {
        error = PrepareStrudelLayer(context, state);
        if (error) return error;
        state->job.fadeOut = context->hide;
    }
    // The count covers all 720 progress units at the chosen step.
    context->total = GetEffectStepCount(kSwirlEnd, context->speed, 1);
    return 0;
}

// The complete picture: on the display the new picture over the old one; in a layer the picture
// at its own transparency, or nothing when hiding.
void DrawPlainResult(qzEffectContext* context, StrudelState* state) {
    const int32_t w = context->width, h = context->height;
    if (InLayer(context)) {
        qzLayerState* st = context->layer->display;
        // Hiding ends with the layer fully transparent; showing ends with the picture at its own
        // transparency.
        if (context->hide) {
            FillAlphaRect(st->own.alpha, 0, 0, w, h, 0);
        } else {
            BlitBitMap(context->image, 0, 0, st->own.bitmap, 0, 0, w, h);
            BlitAlphaRectClipped(state->layerAlpha, 0, 0, st->own.alpha, 0, 0, w, h, 0, 0);
        }
        return;
    }
    if (!context->image) return;
    if (context->imageMask || context->imageAlpha) {
        // The frames before covered the area whole: the picture's transparent parts show the old
        // picture again.
        DrawEffectPicturePart({.picture = context->image,
                               .mask = context->imageMask,
                               .alpha = context->imageAlpha,
                               .sx = 0,
                               .sy = 0,
                               .pictureWidth = w,
                               .pictureHeight = h,
                               .background = context->oldImage,
                               .scratch = state->work,
                               .dx = context->x,
                               .dy = context->y,
                               .w = w,
                               .h = h,
                               .bltFlags = context->bltFlags,
                               .layerFlags = 0},
                              context);
        return;
    }
    EffectPictureToScreen(context, context->image);
}

bool Covers(const qzLockInfo& info, const qzSwirlJob& job) {
    return info.width >= job.width && info.height >= job.height;
}

// One swirl frame at progress p: in a layer the picture turned into the layer's bitmap at the
// faded layer alpha; on the display the picture turned and cross-faded with the old one.
void DrawSwirl(qzEffectContext* context, StrudelState* state, int32_t p) {
    qzSwirlJob& job = state->job;
    const bool layer = InLayer(context);
    qzBitMap* destination = layer ? context->layer->display->own.bitmap : state->work;
    const qzBitMap* second = layer ? nullptr : context->oldImage;
    BitMapLock from(context->image, LOCKF_READONLY);
    BitMapLock to(destination, 0);
    BitMapLock old(second, LOCKF_READONLY);
    BitMapLock map(layer ? state->layerAlpha : nullptr, LOCKF_READONLY);
    BitMapLock alpha(layer ? context->layer->display->own.alpha : nullptr, 0);
    // A failed lock, a pixel depth mismatch or a bitmap smaller than the job skips the swirl for
    // this frame and leaves the destination as it was.
    if (!from.ok || !to.ok || from.info.bytesPerPixel != to.info.bytesPerPixel) return;
    if (!Covers(from.info, job) || !Covers(to.info, job)) return;
    if (second && (!old.ok || old.info.bytesPerPixel != to.info.bytesPerPixel || !Covers(old.info, job))) return;
    if (layer && (!map.ok || !alpha.ok || !Covers(map.info, job) || !Covers(alpha.info, job))) return;
    job.source = from.info.pixels;
    job.sourceRowLength = from.info.rowLength;
    job.destination = to.info.pixels;
    job.destRowLength = to.info.rowLength;
    job.second = second ? old.info.pixels : nullptr;
    job.secondRowLength = second ? old.info.rowLength : 0;
    job.format = to.info.pixelFormat;
    if (layer) {
        job.alphaMap = static_cast<const uint8_t*>(map.info.pixels);
        job.alphaMapBytesPerRow = map.info.rowLength;
        job.destAlpha = static_cast<uint8_t*>(alpha.info.pixels);
        job.destAlphaBytesPerRow = alpha.info.rowLength;
    }
    // Only 32-bit and 16-bit pixels are swirled; any other depth leaves the destination unchanged.
    if (to.info.bytesPerPixel == 4)
        SwirlPixels32(&job, p);
    else if (to.info.bytesPerPixel == 2)
        SwirlPixels16(&job, p);
    // The addresses are valid only while this function's locks are held, so the state keeps none
    // between frames.
    job.source = job.second = job.destination = nullptr;
    job.alphaMap = nullptr;
    job.destAlpha = nullptr;
}

// The frame at the state's progress; 1 when it completes the picture.
int DrawStrudel(qzEffectContext* context, StrudelState* state) {
    int32_t p = state->progress;
    if (p > kSwirlEnd - 1) p = kSwirlEnd;
    // Opacity scales linearly with progress: p 360 gives 127, or 128 when hiding.
    const int32_t opacity = int32_t(int64_t(p) * 255 / kSwirlEnd);
    context->opacity = context->hide ? 255 - opacity : opacity;
    if (p == kSwirlEnd) {
        DrawPlainResult(context, state);
        return 1;
    }
    DrawSwirl(context, state, p);
    // The display path then puts the composed work bitmap on the screen; NextStrudelFrame presents
    // a layer.
    if (!InLayer(context) && state->work) EffectPictureToScreen(context, state->work);
    return 0;
}

int NextStrudelFrame(qzEffectContext* context, int32_t* done) {
    StrudelState* state = static_cast<StrudelState*>(context->state);
    if (!state) return 0;
    // Progress grows before drawing, so the first frame is one step in. With step 8, the frames
    // run 8, 16, and so on up to 720; that last one draws the plain result and sets done.
    if (context->current == 0) state->progress = 0;
    ShowEffectLayer(context);
    state->progress += context->speed;
    if (state->progress > kSwirlEnd) state->progress = kSwirlEnd;
    if (DrawStrudel(context, state)) *done = 1;
    // The whole area is presented from the layer's bitmap, mask and alpha, unless the layer's
    // flags ask not to present.
    if (InLayer(context) && !(EffectLayerFlags(context) & EFFECTBLIT_NOPRESENT)) {
        qzLayerState* st = context->layer->display;
        PresentEffectRect(context, st->own.bitmap, 0, 0, context->x, context->y, context->width, context->height,
                          st->own.bitmap->width, st->own.bitmap->height, st->own.mask, st->own.alpha, 0);
    }
    EndEffectFrame(context);
    return 0;
}

int RenderStrudelFrame(qzEffectContext* context) {
    StrudelState* state = static_cast<StrudelState*>(context->state);
    if (!state) return 0;
    // Computed in 64 bits so that a large frame number cannot overflow before it is capped at 720.
    // The layer alpha is refilled, and done is never reported.
    const int64_t at = int64_t(context->current) * context->speed;
    state->progress = int32_t(at < kSwirlEnd ? at : kSwirlEnd);
    if (InLayer(context)) {
        const int error = PrepareStrudelLayer(context, state);
        if (error) return error;
    }
    DrawStrudel(context, state);
    return 0;
}

void FreeStrudelState(qzEffectContext* context, int32_t) {
    StrudelState* state = static_cast<StrudelState*>(context->state);
    if (!state) return;
    // The state is zeroed afterwards, so a second call passes only null pointers to these
    // functions.
    OsFree(state->job.sine);
    OsFree(state->job.cosine);
    DeleteBitMap(state->work);
    DeleteAlphaBitMap(state->layerAlpha);
    *state = {};
}

}  // namespace

const qzEffectRoutines kStrudelRoutines = {SetUpStrudel, NextStrudelFrame, RenderStrudelFrame, FreeStrudelState};
