/*
 * Runs the opening and closing gate effects, where each wing is one half of a picture that moves
 * by the step size every frame. A GateState keeps the inner edges of the two wings from one frame
 * to the next. Each set-up routine picks the step size, the first edges and the step count. One
 * shared draw routine per gate serves both the next frame and a seek to step `current`; a seek
 * rebuilds the edges from the step number. Opening moves the old halves outward over the new
 * picture, and closing moves the new halves inward over the old content.
 */
#include "fx/fx_gates.h"

#include <cstdint>

#include "base/error_codes.h"
#include "fx/fx_layer_draw.h"

namespace {

// In an opening gate the two edges move apart by the step size each frame, and in a closing gate
// they move toward each other. On the last frame they are pinned at the area's ends or at its
// middle.
struct GateState {
    int32_t upper;  // the near wing ends here
    int32_t lower;  // the far wing starts here
};

// Keeps edges within ±2^30, so that a step number times the step size, and the per-frame moves,
// stay in int range.
int Clamp(int64_t v) { return static_cast<int>(v < -(1 << 30) ? -(1 << 30) : v > (1 << 30) ? (1 << 30) : v); }

// Draws `count` lines of a picture from line `from` at line `at` (rows, or columns when
// `columns`), across the whole area.
void DrawGateLines(qzEffectContext* c, bool columns, const qzBitMap* picture, const qzBitMap* mask,
                   const qzBitMap* alpha, int from, int count, int at, uint32_t flags) {
    if (count < 1) return;
    if (columns)
        DrawEffectPicture(c, picture, mask, alpha, c->width, c->height, from, 0, at, 0, count, c->height, flags, 0);
    else
        DrawEffectPicture(c, picture, mask, alpha, c->width, c->height, 0, from, 0, at, c->width, count, flags, 0);
}

void DrawNew(qzEffectContext* c, bool columns, int from, int count, int at, uint32_t flags) {
    DrawGateLines(c, columns, c->image, c->imageMask, c->imageAlpha, from, count, at, flags);
}

void DrawOld(qzEffectContext* c, bool columns, int from, int count, int at, uint32_t flags) {
    DrawGateLines(c, columns, c->oldImage, nullptr, nullptr, from, count, at, flags);
}

// Presents the whole area of the layer, unless the frame's end presents the layer's bounds anyway.
void PresentWholeFrame(qzEffectContext* c) {
    if (!c->decorated && !c->bufferedDisplay) PresentEffectArea(c, 0, 0, c->width, c->height);
}

int SetUpOpenGate(qzEffectContext* c) {
    // Type 76 moves columns and 74 moves rows. `half` is the near wing's line count and `rest` the
    // far wing's; the two differ by one when the extent is odd.
    const bool columns = c->type == 76;
    const int extent = columns ? c->width : c->height;
    const int half = extent / 2, rest = extent - half;
    if (AllocEffectState(c, sizeof(GateState))) return ERR_MEM;
    auto* st = static_cast<GateState*>(c->state);
    c->speed = GetEffectStepSize(c->speed, extent, 80, 30, 200);
    // First frame's edges: with extent 100 and step 10 they are upper 40 and lower 60, leaving a
    // gap of 20 lines of new picture.
    st->upper = rest - c->speed;
    st->lower = half + c->speed;
    c->total = GetEffectStepCount(st->upper, c->speed, 0);
    return 0;
}

// A frame of the gate: the next one, or with seek the frame `current` drawn from scratch, unseen.
int DrawOpenGate(qzEffectContext* c, bool seek, int32_t* done) {
    const bool columns = c->type == 76;
    const int extent = columns ? c->width : c->height;
    const int half = extent / 2, rest = extent - half;
    auto* st = static_cast<GateState*>(c->state);
    const int speed = c->speed;
    // A seek always redraws the whole gap unseen. In a frame, a refresh of the emulated buffers
    // that reports bit 2 forces the same full redraw.
    bool full = seek;
    if (seek || c->current == 0) {
        const int64_t k = seek ? c->current : 1;
        st->upper = Clamp(rest - k * speed);
        st->lower = Clamp(half + k * speed);
    }
    if (!seek) {
        ShowEffectLayer(c);
        if (c->emu.on && (RefreshEmuBuffers(c, 3) & 2)) full = true;
    }
    // Once either wing reaches its edge, both are pinned just off the area and the frame is the
    // last.
    if (st->lower >= extent || st->upper <= 0) {
        st->lower = extent;
        st->upper = 0;
        if (!seek) *done = 1;
    }
    const uint32_t flags = EffectFrameFlags(c, full ? uint32_t(EFFECTBLIT_NOPRESENT) : 0u);
    const int upper = st->upper, lower = st->lower;
    if (full) DrawNew(c, columns, upper, lower - upper + 1, upper, flags);
    DrawOld(c, columns, 0, half, upper - half, flags);
    if (!full) {
        // Without a full redraw, only the two bands uncovered since the last frame are drawn:
        // `speed` lines from `upper` and `speed` lines ending at `lower`.
        DrawNew(c, columns, upper, speed, upper, flags);
        DrawNew(c, columns, lower - speed, speed, lower - speed, flags);
    }
    DrawOld(c, columns, half, rest, lower, flags);
    // A full redraw in a frame draws unseen (the wings go over the new picture); show it once.
    if (full && !seek) PresentWholeFrame(c);
    st->upper = Clamp(int64_t(upper) - speed);
    st->lower = Clamp(int64_t(lower) + speed);
    if (!seek) EndEffectFrame(c);
    return 0;
}

int NextOpenGateFrame(qzEffectContext* c, int32_t* done) { return DrawOpenGate(c, false, done); }

int RenderOpenGateFrame(qzEffectContext* c) {
    int32_t done = 0;
    return DrawOpenGate(c, true, &done);
}

int SetUpCloseGate(qzEffectContext* c) {
    const bool columns = c->type == 77;
    const int extent = columns ? c->width : c->height;
    const int half = extent / 2;
    if (AllocEffectState(c, sizeof(GateState))) return ERR_MEM;
    auto* st = static_cast<GateState*>(c->state);
    c->speed = GetEffectStepSize(c->speed, extent, 80, 30, 200);
    // On the first frame the new near half ends at `speed` and the far half starts at `extent -
    // speed`.
    st->upper = c->speed;
    st->lower = extent - c->speed;
    c->total = GetEffectStepCount(half - c->speed, c->speed, 0);
    // Through a layer, the old content is laid down once, unseen, so the wings have something to
    // cover.
    if (c->viaLayer) DrawOld(c, columns, 0, extent, 0, EFFECTBLIT_NOPRESENT);
    return 0;
}

// A frame of the gate: the next one, or with seek the frame `current` drawn from scratch, unseen.
int DrawCloseGate(qzEffectContext* c, bool seek, int32_t* done) {
    const bool columns = c->type == 77;
    const int extent = columns ? c->width : c->height;
    const int half = extent / 2, rest = extent - half;
    auto* st = static_cast<GateState*>(c->state);
    const int speed = c->speed;
    uint32_t base = seek ? uint32_t(EFFECTBLIT_NOPRESENT) : 0u;
    if (seek) {
        // A seek can't rely on earlier frames, so it lays the whole old content down first and
        // derives the edges from the step number.
        DrawOld(c, columns, 0, extent, 0, EffectFrameFlags(c, EFFECTBLIT_NOPRESENT));
        st->upper = Clamp(int64_t(c->current) * speed);
        st->lower = Clamp(extent - int64_t(c->current) * speed);
    } else {
        ShowEffectLayer(c);
        if (c->current == 0) {
            st->upper = speed;
            st->lower = extent - speed;
        }
    }
    // The wings stop at the middle. With extent 100 and step 20 the edges go 20/80, then 40/60,
    // then 60/40, which is pinned to 50/50.
    if (st->lower <= rest || st->upper >= half) {
        st->lower = rest;
        st->upper = half;
    }
    const int upper = st->upper, lower = st->lower;
    // If the emulated-buffer refresh reports bit 1, the old content between the wings is drawn
    // again, unseen, before the wings.
    if (!seek && c->emu.on && (RefreshEmuBuffers(c, 3) & 1)) {
        base = EFFECTBLIT_NOPRESENT;
        DrawOld(c, columns, upper, lower - upper + 1, upper, EffectFrameFlags(c, base));
    }
    const uint32_t flags = EffectFrameFlags(c, base);
    if (lower == rest && upper == half) {
        if (!seek) *done = 1;
        DrawNew(c, columns, 0, extent, 0, flags);
    } else {
        // Each frame redraws both whole halves of the new picture at their new offsets. The old
        // content between them stays from earlier frames because the gap only shrinks.
        DrawNew(c, columns, 0, half, upper - half, flags);
        DrawNew(c, columns, half, rest, lower, flags);
    }
    // The old content drawn anew in a frame was drawn unseen; show the frame once.
    if (!seek && base) PresentWholeFrame(c);
    st->upper = Clamp(int64_t(upper) + speed);
    st->lower = Clamp(int64_t(lower) - speed);
    if (!seek) EndEffectFrame(c);
    return 0;
}

int NextCloseGateFrame(qzEffectContext* c, int32_t* done) { return DrawCloseGate(c, false, done); }

int RenderCloseGateFrame(qzEffectContext* c) {
    int32_t done = 0;
    return DrawCloseGate(c, true, &done);
}

}  // namespace

// There are no finish routines, since GateState holds no bitmaps.
const qzEffectRoutines kOpenGateRoutines = {SetUpOpenGate, NextOpenGateFrame, RenderOpenGateFrame, nullptr};
const qzEffectRoutines kCloseGateRoutines = {SetUpCloseGate, NextCloseGateFrame, RenderCloseGateFrame, nullptr};
