/*
 * Grows a five-pointed star from the area's centre until its box is four times the area's width,
 * showing the picture through it. Set-up picks the step, allocates the shape work and two point
 * buffers, and counts the frames. Each frame builds the star's outline from the state's size,
 * clips it, fills it into the shape work's mask and draws the box's part of the area through that
 * mask. NextStarFrame and RenderStarFrame hand the size and DrawStar to the shared growing-shape
 * routines.
 */
#include "fx/fx_star.h"

#include <cmath>
#include <cstdlib>

#include "base/error_codes.h"
#include "display/layer.h"
#include "fx/fx_clock.h"
#include "gfx/bitmap.h"
#include "gfx/polygon.h"

namespace {

// Each of the four clipping passes may at most double the outline.
enum { kStarOutline = 11, kStarPoints = kStarOutline * 16 };  // per buffer

struct StarState {
    qzShapeWork work;
    qzPoint* points;  // two buffers of kStarPoints, used in turn by the clipping passes
    int32_t size;     // the star's extent along the area's longer side
};

struct StarBox {
    int32_t x0, y0, width, height;
};

// Centres a box whose longer side, matching the area's, is size. For example, 800 x 600 and size
// 100 give a ratio of 0.75, so 76 across: width 100, height 76, at (350, 262).
StarBox StarBoxOfSize(const qzEffectContext* context, int32_t size) {
    const int32_t w = context->width, h = context->height;
    const double ratio = w >= h ? double(h) / w : double(w) / h;
    const int32_t across = static_cast<int32_t>(std::trunc(ratio * size + 1.0));
    StarBox box;
    box.width = w >= h ? size : across;
    box.height = w >= h ? across : size;
    if (box.width < 1) box.width = 1;
    if (box.height < 1) box.height = 1;
    // Once the box outgrows the area, x0 and y0 turn negative.
    box.x0 = (w - box.width) / 2;
    box.y0 = (h - box.height) / 2;
    return box;
}

// Truncates towards zero, so Part(0.375, 76) is 28.
int32_t Part(double fraction, int32_t extent) { return static_cast<int32_t>(std::trunc(fraction * extent)); }

// The outline, clipped to the area; returns the point count and where the points are.
int BuildStarOutline(const qzEffectContext* context, const StarBox& b, qzPoint* buffers, qzPoint** result) {
    const int32_t sw = b.width, sh = b.height, x0 = b.x0, y0 = b.y0, x1 = x0 + sw;
    const int32_t arms = y0 + Part(0.375, sh), waist = y0 + Part(0.6, sh);
    // The last point repeats the first to close the outline; the pentagon's corners lie at the
    // fractions of the box given here.
    const qzPoint outline[kStarOutline] = {
        {x0, arms},
        {x0 + Part(0.4, sw), arms},
        {x0 + sw / 2, y0},
        {x1 - Part(0.4, sw), arms},
        {x1 - 1, arms},
        {x1 - Part(0.3, sw), waist},
        {x1 - sw / 5, y0 + sh - 1},
        {x0 + sw / 2, y0 + sh - sh / 4},
        {x0 + sw / 5, y0 + sh - 1},
        {x0 + Part(0.3, sw), waist},
        {x0, arms},
    };
    qzPoint* in = buffers;
    qzPoint* out = buffers + kStarPoints;
    int n = kStarOutline;
    for (int i = 0; i < n; i++) in[i] = outline[i];
    // The clipping passes alternate between the two buffers, so the result may point into either
    // one.
    return ClipShapeOutline(context, in, out, n, result);
}

// The picture whole: the last frame.
void DrawWholeStarPicture(qzEffectContext* context, uint32_t extraFlags) {
    if (context->viaLayer && context->layer) {
        EffectBlitWholeIntoLayer(context, context->image, context->imageMask, context->imageAlpha,
                                 EffectLayerFlags(context) | extraFlags);
        return;
    }
    EffectPictureToScreen(context, context->image, context->imageMask, context->imageAlpha);
}

// The star of the state's size into the mask and onto the screen; 1 on the last frame.
int DrawStar(qzEffectContext* context, uint32_t extraFlags) {
    StarState* state = static_cast<StarState*>(context->state);
    const StarBox box = StarBoxOfSize(context, state->size);
    // At four times the width, the star's concave parts cover the whole area. The int64_t keeps
    // the product from overflowing.
    if (box.width >= 4 * int64_t(context->width)) {
        DrawWholeStarPicture(context, extraFlags);
        return 1;
    }
    qzPoint* outline = nullptr;
    const int n = BuildStarOutline(context, box, state->points, &outline);
    if (n > 0) FillShapePolygon(state->work.mask, outline, n);
    // A box larger than the area is cut to it: the offset drops to 0 and the size becomes the
    // area's.
    const int32_t rx = box.x0 > 0 ? box.x0 : 0, ry = box.y0 > 0 ? box.y0 : 0;
    const int32_t rw = box.width < context->width ? box.width : context->width;
    const int32_t rh = box.height < context->height ? box.height : context->height;
    DrawShapeWork(context, &state->work, rx, ry, rw, rh, EFFECTBLIT_NORECORD | extraFlags);
    return 0;
}

int SetUpStar(qzEffectContext* context) {
    int error = AllocEffectState(context, sizeof(StarState));
    if (error) return error;
    StarState* state = static_cast<StarState*>(context->state);
    const int32_t w = context->width, h = context->height;
    // The step is capped at 100. It is stored as the speed and is also the star's first growth
    // past a starting size of step + 10.
    int32_t step = GetEffectStepSize(context->speed, w > h ? w : h, 12, 6, 24);
    if (step > 100) step = 100;
    context->speed = step;
    state->size = step + 10;
    error = CreateShapeWork(context, &state->work);
    if (error) return error;
    state->points = static_cast<qzPoint*>(calloc(2 * kStarPoints, sizeof(qzPoint)));
    if (!state->points) return ERR_MEM;
    // When the area is wide, the box width is the size itself, so the frames can be computed from
    // the distance. When it is tall, the width is derived from the size, so the loop walks the
    // sizes to count them.
    if (w >= h) {
        context->total = GetEffectStepCount(4 * w - step - 10, step, 0);
    } else {
        int32_t frames = 1;
        // Starts at 1 because the frame that reaches 4w draws the whole picture; the loop uses
        // int64_t so the size cannot overflow.
        for (int64_t size = step + 10; StarBoxOfSize(context, int32_t(size)).width < 4 * int64_t(w); size += step)
            frames++;
        context->total = frames;
    }
    return 0;
}

int NextStarFrame(qzEffectContext* context, int32_t* done) {
    StarState* state = static_cast<StarState*>(context->state);
    return state ? NextGrowingShapeFrame(context, &state->work, &state->size, DrawStar, done) : 0;
}

int RenderStarFrame(qzEffectContext* context) {
    StarState* state = static_cast<StarState*>(context->state);
    return state ? RenderGrowingShapeFrame(context, &state->work, &state->size, DrawStar) : 0;
}

// Releases only the point buffers and the shape work, not the state itself.
void FreeStarState(qzEffectContext* context, int32_t) {
    StarState* state = static_cast<StarState*>(context->state);
    if (!state) return;
    free(state->points);
    state->points = nullptr;
    FreeShapeWork(&state->work);
}

}  // namespace

const qzEffectRoutines kStarRoutines = {SetUpStar, NextStarFrame, RenderStarFrame, FreeStarState};
