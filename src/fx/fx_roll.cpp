/*
 * Rolls a picture on or off the area with a bent band of lines at the moving edge. Set-up picks
 * rows or columns and the band thickness by type, turns the speed into a line step, makes two work
 * bitmaps with an optional mask and alpha, and fills an angle table. RenderBand displaces the
 * picture's lines through that table into the first work bitmap, and the frame routines then draw
 * flat lines, the band and erased lines by the extent the job reports. Position, flat end and
 * previous band carry from frame to frame, and RenderRoll rebuilds any step from scratch.
 */
#include "fx/fx_roll.h"

#include <cmath>
#include <cstdlib>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/output_delivery.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "fx/effect_picture.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/line_displace.h"

namespace {

// Marks that no band has been drawn yet, in bandFirst, and that the job copied nothing, in its
// firstCopied; it lies far below any line number.
constexpr int32_t kNoBand = -100000;

struct RollState {
    // bitmaps[0] the bent band, bitmaps[1] where a masked band is composed, the band's mask and
    // alpha channel, buffer: the angle table.
    qzRollStateHead head;
    // Reused by every RenderBand call; its copied and firstCopied give the band's extent to the
    // frame routines.
    qzDisplaceJob job;
    int32_t thickness;  // lines in the band
    int32_t columns;    // 1: the lines are columns
    // Counted in lines: showing moves it up from 0 by the step, hiding down from the extent.
    int32_t position;   // the moving edge
    int32_t bandFirst;  // the previous band's first line and line count
    int32_t bandCount;
    // Showing: where the flat picture ends. Hiding: the first line already erased.
    int32_t flatEnd;
};

int32_t Extent(const qzEffectContext* context, const RollState* state) {
    return state->columns ? context->width : context->height;
}

// The rectangle of `count` lines from `first`, cut to the area; false when nothing is left.
bool LineRect(const qzEffectContext* context, const RollState* state, int32_t first, int32_t count, int32_t* rx,
              int32_t* ry, int32_t* rw, int32_t* rh) {
    const int32_t extent = Extent(context, state);
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first + int64_t(count) > extent) count = extent - first;
    if (count < 1) return false;
    *rx = state->columns ? first : 0;
    *ry = state->columns ? 0 : first;
    *rw = state->columns ? count : context->width;
    *rh = state->columns ? context->height : count;
    return true;
}

// The layer flags of drawing that shows something (hiding draws the object too).
uint32_t ShowFlags(const qzEffectContext* context) { return EffectLayerFlags(context) & ~uint32_t(EFFECTBLIT_ERASE); }

void ToScreen(qzEffectContext* context, const qzBitMap* source, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
              const qzBitMap* mask, const qzBitMap* alpha) {
    // The source is read at the area-relative rectangle and delivered at the same rectangle moved
    // by the area's position, with the context's blit flags.
    DeliverToOutput(context->vm, {.bitmap = source,
                                  .mask = mask,
                                  .alpha = alpha,
                                  .bitmapWidth = context->width,
                                  .bitmapHeight = context->height,
                                  .sx = rx,
                                  .sy = ry,
                                  .x = context->x + rx,
                                  .y = context->y + ry,
                                  .width = rw,
                                  .height = rh,
                                  .effectFlags = context->bltFlags});
}

void ToLayer(qzEffectContext* context, const qzBitMap* source, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
             const qzBitMap* mask, const qzBitMap* alpha, uint32_t flags) {
    // Draws into the layer's own bitmap, mask and alpha at the same area-relative rectangle the
    // source is read from.
    qzLayerState* st = context->layer->display;
    EffectBlit({.src = source,
                .srcMask = mask,
                .srcAlpha = alpha,
                .sx = rx,
                .sy = ry,
                .srcWidth = context->width,
                .srcHeight = context->height,
                .dst = st->own.bitmap,
                .dstMask = st->own.mask,
                .dstAlpha = st->own.alpha,
                .dx = rx,
                .dy = ry,
                .dstWidth = context->width,
                .dstHeight = context->height,
                .w = rw,
                .h = rh,
                .flags = flags},
               context);
}

bool RollInLayer(const qzEffectContext* context) { return context->viaLayer && context->layer; }

// The picture's lines where they belong, flat.
void DrawFlat(qzEffectContext* context, RollState* state, int32_t first, int32_t count, uint32_t extraFlags) {
    int32_t rx, ry, rw, rh;
    if (!LineRect(context, state, first, count, &rx, &ry, &rw, &rh)) return;
    // A masked or blended picture goes through DrawEffectPicturePart, with the old picture as
    // background and the second work bitmap as scratch.
    if (context->imageMask || context->imageAlpha) {
        DrawEffectPicturePart({.picture = context->image,
                               .mask = context->imageMask,
                               .alpha = context->imageAlpha,
                               .sx = rx,
                               .sy = ry,
                               .pictureWidth = context->width,
                               .pictureHeight = context->height,
                               .background = context->oldImage,
                               .scratch = state->head.bitmaps[1],
                               .dx = context->x + rx,
                               .dy = context->y + ry,
                               .w = rw,
                               .h = rh,
                               .bltFlags = context->bltFlags,
                               .layerFlags = EFFECTBLIT_NORECORD | extraFlags},
                              context);
    } else if (RollInLayer(context)) {
        ToLayer(context, context->image, rx, ry, rw, rh, nullptr, nullptr, ShowFlags(context) | extraFlags);
    } else {
        ToScreen(context, context->image, rx, ry, rw, rh, nullptr, nullptr);
    }
}

// The bent band from the first work bitmap; a masked or blended band lies over the flat lines.
void DrawBand(qzEffectContext* context, RollState* state, int32_t first, int32_t count, uint32_t extraFlags) {
    int32_t rx, ry, rw, rh;
    if (!LineRect(context, state, first, count, &rx, &ry, &rw, &rh)) return;
    qzBitMap* band = state->head.bitmaps[0];
    const bool shaped = context->imageMask || context->imageAlpha;
    if (RollInLayer(context)) {
        if (!shaped) {
            ToLayer(context, band, rx, ry, rw, rh, nullptr, nullptr, ShowFlags(context) | extraFlags);
            return;
        }
        // A shaped band in a layer takes two blits: the flat picture through its own mask, unseen,
        // then the band blended through the band's mask and alpha, so that the band's clear parts
        // show the picture beneath and the frame appears with the second blit.
        ToLayer(context, context->image, rx, ry, rw, rh, context->imageMask, context->imageAlpha, EFFECTBLIT_NOPRESENT);
        ToLayer(context, band, rx, ry, rw, rh, state->head.mask, state->head.alpha,
                ShowFlags(context) | extraFlags | EFFECTBLIT_MASKVISIBLE | EFFECTBLIT_BLEND);
        return;
    }
    if (!shaped) {
        ToScreen(context, band, rx, ry, rw, rh, nullptr, nullptr);
        return;
    }
    // On the display the shaped band is composed bottom up in the second work bitmap, old picture,
    // then the picture through its mask, then the band through its mask, and only the result is
    // delivered.
    qzBitMap* compose = state->head.bitmaps[1];
    const int32_t w = context->width, h = context->height;
    const uint32_t flags = SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES;
    if (context->oldImage)
        SafeBlt(context->vm, {.src = context->oldImage,
                              .sx = rx,
                              .sy = ry,
                              .dst = compose,
                              .dx = rx,
                              .dy = ry,
                              .width = rw,
                              .height = rh,
                              .srcWidth = w,
                              .srcHeight = h,
                              .dstWidth = w,
                              .dstHeight = h,
                              .flags = flags});
    SafeBlt(context->vm, {.src = context->image,
                          .sx = rx,
                          .sy = ry,
                          .dst = compose,
                          .dx = rx,
                          .dy = ry,
                          .width = rw,
                          .height = rh,
                          .srcWidth = w,
                          .srcHeight = h,
                          .dstWidth = w,
                          .dstHeight = h,
                          .flags = flags,
                          .mask = context->imageMask,
                          .alpha = context->imageAlpha});
    SafeBlt(context->vm, {.src = band,
                          .sx = rx,
                          .sy = ry,
                          .dst = compose,
                          .dx = rx,
                          .dy = ry,
                          .width = rw,
                          .height = rh,
                          .srcWidth = w,
                          .srcHeight = h,
                          .dstWidth = w,
                          .dstHeight = h,
                          .flags = flags,
                          .mask = state->head.mask,
                          .alpha = state->head.alpha});
    ToScreen(context, compose, rx, ry, rw, rh, nullptr, nullptr);
}

// Lines given back to what lies underneath: the layer's mask or alpha cleared, on the display
// the old picture.
void Erase(qzEffectContext* context, RollState* state, int32_t first, int32_t count, uint32_t extraFlags) {
    int32_t rx, ry, rw, rh;
    if (!LineRect(context, state, first, count, &rx, &ry, &rw, &rh)) return;
    if (RollInLayer(context))
        ToLayer(context, context->image, rx, ry, rw, rh, nullptr, nullptr,
                EffectLayerFlags(context) | EFFECTBLIT_ERASE | extraFlags);
    else if (context->oldImage)
        ToScreen(context, context->oldImage, rx, ry, rw, rh, nullptr, nullptr);
}

// The bent band for the state's position into the first work bitmap (with its mask and alpha);
// the job reports the lines it copied.
void RenderBand(qzEffectContext* context, RollState* state) {
    qzDisplaceJob& job = state->job;
    // The band is the thickness lines ending at position, with the set-up's angle table as the
    // job's offsets; copied 0 and firstCopied kNoBand remain when the job copies nothing.
    job.lines = state->thickness;
    job.lastLine = state->position;
    job.offsets = static_cast<const double*>(state->head.buffer);
    job.width = context->width;
    job.height = context->height;
    job.direction = state->columns;
    job.copied = 0;
    job.firstCopied = kNoBand;
    job.lastOut = state->position;
    // The locks stay held until the function returns, so across DisplaceEffectLines; a lock that
    // is not ok hands the job a null pointer and a zero row length.
    BitMapLock sourceMask(context->imageMask, LOCKF_READONLY);
    BitMapLock bandMask(state->head.mask, 0);
    BitMapLock sourceAlpha(context->imageAlpha, LOCKF_READONLY);
    BitMapLock bandAlpha(state->head.alpha, 0);
    job.sourceMask = sourceMask.ok ? static_cast<const uint8_t*>(sourceMask.info.pixels) : nullptr;
    job.sourceMaskBytesPerRow = sourceMask.ok ? sourceMask.info.rowLength : 0;
    job.destMask = bandMask.ok ? static_cast<uint8_t*>(bandMask.info.pixels) : nullptr;
    job.destMaskBytesPerRow = bandMask.ok ? bandMask.info.rowLength : 0;
    job.sourceAlpha = sourceAlpha.ok ? static_cast<const uint8_t*>(sourceAlpha.info.pixels) : nullptr;
    job.sourceAlphaBytesPerRow = sourceAlpha.ok ? sourceAlpha.info.rowLength : 0;
    job.destAlpha = bandAlpha.ok ? static_cast<uint8_t*>(bandAlpha.info.pixels) : nullptr;
    job.destAlphaBytesPerRow = bandAlpha.ok ? bandAlpha.info.rowLength : 0;
    DisplaceEffectLines(context->image, state->head.bitmaps[0], &job);
}

void RestartRoll(const qzEffectContext* context, RollState* state) {
    const int32_t extent = Extent(context, state);
    // Hiding starts from the fully shown picture, so position and flat end both sit at the extent;
    // showing starts with nothing drawn at 0.
    state->position = context->hide ? extent : 0;
    state->flatEnd = context->hide ? extent : 0;
    state->bandFirst = kNoBand;
    state->bandCount = 0;
}

void RememberBand(RollState* state) {
    state->bandFirst = state->job.firstCopied;
    state->bandCount = state->job.copied;
}

// Showing: the band moves on; the lines it leaves behind lie flat.
void ShowFrame(qzEffectContext* context, RollState* state, int32_t* done) {
    const int32_t extent = Extent(context, state);
    state->position += context->speed;
    const int32_t p = state->position;
    if (p >= extent) {
        // The whole picture: on a small area the bands leave lines before the first one and
        // between far steps that no frame drew.
        DrawFlat(context, state, 0, extent, 0);
        state->flatEnd = extent;
        *done = 1;
        return;
    }
    RenderBand(context, state);
    const int32_t n = state->job.copied, f = state->job.firstCopied;
    if (n == 0) {
        if (state->flatEnd >= 0 && state->flatEnd < extent)
            DrawFlat(context, state, state->flatEnd, p - state->flatEnd + 1, 0);
        state->flatEnd = p;
        return;
    }
    if (state->bandFirst != kNoBand) DrawFlat(context, state, state->bandFirst, f - state->bandFirst, 0);
    DrawBand(context, state, f, n, 0);
    // The flat picture now ends where the band begins.
    state->flatEnd = f;
    RememberBand(state);
}

// Hiding: the band moves back; what it leaves behind is erased.
void HideFrame(qzEffectContext* context, RollState* state, int32_t* done) {
    state->position -= context->speed;
    const int32_t p = state->position;
    if (p <= 0) {
        // Everything, as showing ends on the whole picture.
        Erase(context, state, 0, Extent(context, state), 0);
        state->flatEnd = 0;
        *done = 1;
        return;
    }
    RenderBand(context, state);
    const int32_t n = state->job.copied, f = state->job.firstCopied;
    if (n == 0) {
        // Nothing copied: the lines from p up to the old flat end are erased, and the flat end
        // follows p.
        Erase(context, state, p, state->flatEnd - p, 0);
        state->flatEnd = p;
        return;
    }
    DrawBand(context, state, f, n, 0);
    Erase(context, state, f + n, state->flatEnd - (f + n), 0);
    state->flatEnd = f + n;
    RememberBand(state);
}

// The picture of step k from scratch.
void RenderRoll(qzEffectContext* context, RollState* state) {
    const int32_t extent = Extent(context, state), k = context->current;
    // In a layer every draw of the rebuild carries EFFECTBLIT_NOPRESENT; ToScreen takes no such
    // flags.
    const uint32_t quiet = RollInLayer(context) ? uint32_t(EFFECTBLIT_NOPRESENT) : 0u;
    // Unless rebuilding, the area is reset first: the layer erased unseen, or the old picture
    // copied to the display.
    if (!context->rebuilding) {
        if (RollInLayer(context))
            ToLayer(context, context->image, 0, 0, context->width, context->height, nullptr, nullptr,
                    EFFECTBLIT_ERASE | EFFECTBLIT_NOPRESENT);
        else if (context->oldImage)
            ToScreen(context, context->oldImage, 0, 0, context->width, context->height, nullptr, nullptr);
    }
    RestartRoll(context, state);
    // Step 0 shows the whole picture when hiding and nothing when showing.
    if (k < 1) {
        if (context->hide) DrawFlat(context, state, 0, extent, quiet);
        return;
    }
    // Widened so that the step index times the step cannot overflow; k 30 at step 4 is 120 lines
    // moved.
    const int64_t moved = int64_t(k) * context->speed;
    if (context->hide) {
        // Hiding past the extent leaves nothing, which the reset above has already drawn.
        if (moved >= extent) {
            state->position = 0;
            state->flatEnd = 0;
            return;
        }
        state->position = extent - int32_t(moved);
        RenderBand(context, state);
        const int32_t n = state->job.copied, f = state->job.firstCopied;
        if (n == 0) {
            DrawFlat(context, state, 0, state->position, quiet);
            state->flatEnd = state->position;
            return;
        }
        // Every line before the band is still flat; the band follows, and flatEnd marks its end as
        // HideFrame expects.
        DrawFlat(context, state, 0, f, quiet);
        DrawBand(context, state, f, n, quiet);
        state->flatEnd = f + n;
        RememberBand(state);
        return;
    }
    if (moved >= extent) {
        state->position = extent;
        DrawFlat(context, state, 0, extent, quiet);
        return;
    }
    state->position = int32_t(moved);
    RenderBand(context, state);
    const int32_t n = state->job.copied, f = state->job.firstCopied;
    if (n == 0) {
        DrawFlat(context, state, 0, state->position + 1, quiet);
        state->flatEnd = state->position;
        return;
    }
    DrawFlat(context, state, 0, f + n, quiet);
    DrawBand(context, state, f, n, quiet);
    state->flatEnd = f;
    RememberBand(state);
}

int SetUpRoll(qzEffectContext* context) {
    const int error = AllocEffectState(context, sizeof(RollState));
    if (error) return error;
    RollState* state = static_cast<RollState*>(context->state);
    const int32_t type = context->type, w = context->width, h = context->height;
    // Types 85 and 87 roll columns; types 86 and 87 use the wide wallpaper band.
    state->columns = type == 85 || type == 87;
    const bool wallpaper = type == 86 || type == 87;
    const int32_t extent = state->columns ? w : h;
    // Half the extent for wallpaper, a sixth otherwise, at least 20 lines: a height of 600 gives
    // 300 or 100, a height of 90 gives 20.
    int32_t thickness = wallpaper ? extent / 2 : extent / 6;
    if (thickness < 20) thickness = 20;
    state->thickness = thickness;
    // The named speeds map to 5, 2 and 1 lines per frame; any other speed is divided by 5 and held
    // to 1..8, so 23 gives 4 and 100 gives 8.
    int32_t step = context->speed;
    if (step == QZ_EFFECT_FASTSPEED)
        step = 5;
    else if (step == QZ_EFFECT_NORMALSPEED)
        step = 2;
    else if (step == QZ_EFFECT_SLOWSPEED)
        step = 1;
    else {
        step /= 5;
        if (step < 1) step = 1;
        if (step > 8) step = 8;
    }
    context->speed = step;
    qzRollStateHead& head = state->head;
    // Both work bitmaps take the area's size, since the band and the compose are read and written
    // at area coordinates.
    head.bitmaps[0] = CreateBitMap(w, h, 0, nullptr);
    head.bitmaps[1] = CreateBitMap(w, h, 0, nullptr);
    if (!head.bitmaps[0] || !head.bitmaps[1]) return ERR_MEM;
    // A band mask or alpha is made only when the picture has one, which is when DrawBand takes its
    // shaped paths.
    if (context->imageMask) {
        head.mask = CreateMaskBitMap(head.bitmaps[0], w, h, 1, nullptr, 0);
        if (!head.mask) return ERR_ALLOCMASK;
    }
    if (context->imageAlpha) {
        head.alpha = CreateAlphaBitMap(w, h, 1, nullptr, 0);
        if (!head.alpha) return ERR_ALLOCALPHA;
    }
    double* angles = static_cast<double*>(malloc(sizeof(double) * size_t(thickness)));
    if (!angles) return ERR_MEM;
    for (int32_t i = 0; i < thickness; i++) angles[i] = std::asin(1.0 - i * (2.0 / thickness)) + M_PI / 2;
    head.buffer = angles;
    RestartRoll(context, state);
    context->total = GetEffectStepCount(extent, step, 1);
    return 0;
}

int NextRollFrame(qzEffectContext* context, int32_t* done) {
    RollState* state = static_cast<RollState*>(context->state);
    if (!state) return 0;
    // Frame 0 resets position, flat end and band, so that playing again starts from the beginning.
    if (context->current == 0) RestartRoll(context, state);
    ShowEffectLayer(context);
    if (context->hide)
        HideFrame(context, state, done);
    else
        ShowFrame(context, state, done);
    EndEffectFrame(context);
    return 0;
}

int RenderRollFrame(qzEffectContext* context) {
    RollState* state = static_cast<RollState*>(context->state);
    if (!state) return 0;
    // Unlike NextRollFrame, this neither calls ShowEffectLayer nor ends a frame.
    RenderRoll(context, state);
    return 0;
}

}  // namespace

const qzEffectRoutines kRollRoutines = {SetUpRoll, NextRollFrame, RenderRollFrame, FreeRollState};
