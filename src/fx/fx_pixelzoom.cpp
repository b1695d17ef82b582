/*
 * Shows a picture through square cells whose size changes by one each frame, so the picture
 * sharpens from blocks or breaks up into them. Set-up allocates a work bitmap for the pixelated
 * frame. For a shaped picture it also allocates a matching work mask or alpha channel, plus, on
 * the display path, a composite for laying frames over the old picture. Both the next frame and a
 * seek to a step go through DrawPixelZoom. That routine picks the picture and the cell size from
 * the frame number, pixelates into the work bitmaps, and draws into the layer or onto the screen.
 */
#include "fx/fx_pixelzoom.h"

#include <cstdlib>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/kernels_flip.h"

namespace {

enum { kPixelZoom1 = 132, kPixelZoom2 = 133 };

struct PixelZoomState {
    qzBitMap* work;       // the pixelated picture
    qzBitMap* workMask;   // its mask, when the picture has one
    qzBitMap* workAlpha;  // its alpha channel, when the picture has one
    qzBitMap* composite;  // the frame over the old picture (display path, shaped pictures)
    int32_t type;         // the type as it runs: 133 in a layer without bgpicemu runs as 132
    // The frame number last drawn: counted from 1 in a run of frames, or set to `current` by a
    // seek.
    int32_t frame;
};

bool InLayer(const qzEffectContext* context) { return context->viaLayer && context->layer; }

int SetUpPixelZoom(qzEffectContext* context) {
    int error = AllocEffectState(context, sizeof(PixelZoomState));
    if (error) return error;
    PixelZoomState* state = static_cast<PixelZoomState*>(context->state);
    const int32_t w = context->width, h = context->height;
    state->work = CreateBitMap(w, h, 0, nullptr);
    if (!state->work) return ERR_BITMAP;
    // A shaped picture needs shaped work bitmaps. The mask is used when present, otherwise the
    // alpha channel, never both.
    if (context->imageMask || context->imageAlpha) {
        if (!InLayer(context)) {
            // Only the display path needs the composite; the layer path blits the shaped work
            // bitmaps straight into the layer.
            state->composite = CreateBitMap(w, h, 0, nullptr);
            if (!state->composite) return ERR_BITMAP;
        }
        if (context->imageMask) {
            state->workMask = CreateMaskBitMap(state->work, w, h, 1, nullptr, 0);
            if (!state->workMask) return ERR_ALLOCMASK;
        } else {
            state->workAlpha = CreateAlphaBitMap(w, h, 1, nullptr, 0);
            if (!state->workAlpha) return ERR_ALLOCALPHA;
        }
    }
    state->type = context->type;
    if (state->type == kPixelZoom2 && InLayer(context) && !context->emu.on) state->type = kPixelZoom1;
    // The count is 49 cell-size steps for type 133 while showing, and 25 otherwise, one cell size
    // per step.
    context->total = GetEffectStepCount(state->type == kPixelZoom2 && !context->hide ? 49 : 25, 1, 1);
    return 0;
}

// The picture in blocks of the cell size into the work bitmaps (shaped: with its mask or alpha).
void Pixelate(PixelZoomState* state, const qzBitMap* picture, const qzBitMap* mask, const qzBitMap* alpha, int32_t cell,
              int32_t w, int32_t h) {
    BitMapLock from(picture, LOCKF_READONLY);
    BitMapLock to(state->work, 0);
    BitMapLock fromMask(mask, LOCKF_READONLY), toMask(mask ? state->workMask : nullptr, 0);
    BitMapLock fromAlpha(alpha, LOCKF_READONLY), toAlpha(alpha ? state->workAlpha : nullptr, 0);
    // Gives up and leaves the work bitmap as it was when a lock fails or the two bitmaps' pixel
    // sizes differ.
    if (!from.ok || !to.ok || from.info.bytesPerPixel != to.info.bytesPerPixel) return;
    if ((mask && (!fromMask.ok || !toMask.ok)) || (alpha && (!fromAlpha.ok || !toAlpha.ok))) return;
    qzPixelateJob job = {};
    job.srcPixels = from.info.pixels;
    job.dstPixels = to.info.pixels;
    job.srcRowLength = from.info.rowLength;
    job.dstRowLength = to.info.rowLength;
    // The mask is picked over the alpha channel, matching the work bitmaps that set-up allocated.
    if (mask) {
        job.srcMask = static_cast<const uint8_t*>(fromMask.info.pixels);
        job.dstMask = static_cast<uint8_t*>(toMask.info.pixels);
        job.srcMaskBytesPerRow = fromMask.info.rowLength;
        job.dstMaskBytesPerRow = toMask.info.rowLength;
    } else if (alpha) {
        job.srcAlpha = static_cast<const uint8_t*>(fromAlpha.info.pixels);
        job.dstAlpha = static_cast<uint8_t*>(toAlpha.info.pixels);
        job.srcAlphaBytesPerRow = fromAlpha.info.rowLength;
        job.dstAlphaBytesPerRow = toAlpha.info.rowLength;
    }
    job.width = w;
    job.height = h;
    job.cellSize = cell;
    // Only 4-byte and 2-byte pixels are pixelated. Other depths leave the work bitmap untouched.
    if (from.info.bytesPerPixel == 4)
        PixelatePixels32(&job);
    else if (from.info.bytesPerPixel == 2)
        PixelatePixels16(&job);
}

// Frame f of the effect; 1 when it is the last.
int DrawPixelZoom(qzEffectContext* context, PixelZoomState* state, int32_t f, uint32_t extraFlags) {
    const int32_t w = context->width, h = context->height;
    const qzBitMap* picture = context->image;
    int32_t cell;
    int last = 0;
    bool old = false;
    if (context->hide) {
        // Hiding: frame 1 gives cell 2, growing to 25 at frame 24, and frame 25 is the last.
        cell = f + 1;
        last = f > 24;
    } else if (state->type == kPixelZoom2) {
        // Type 133 showing: frames 1 to 23 coarsen the old picture from cell 2 to 24. Frames 24 to
        // 48 then sharpen the new picture from cell 25 down to 1, and frame 49 is the last. The
        // emulated buffers are refreshed with 3 during the old phase and with 2 after it.
        old = f <= 23;
        if (context->emu.on) RefreshEmuBuffers(context, old ? 3 : 2);
        cell = old ? f + 1 : 49 - f;
        last = f > 48;
    } else {
        // Type 132 showing: frame 1 gives cell 24 and frame 24 gives cell 1, and frame 25 is the
        // last.
        cell = 25 - f;
        last = f > 24;
    }
    // The last frame, and any cell below 1, draw the picture unpixelated.
    if (cell < 1 || last) cell = 1;
    if (old) picture = context->oldImage;
    const qzBitMap* mask = old ? nullptr : context->imageMask;
    // The old picture is drawn without a mask or alpha channel, and the alpha channel is used only
    // when there is no mask.
    const qzBitMap* alpha = old || mask ? nullptr : context->imageAlpha;
    // The last hiding frame draws no blocks. In a layer it draws the whole picture unshaped, with
    // the layer flags as they are. On the display it shows the old picture.
    if (context->hide && last) {
        if (InLayer(context)) {
            EffectBlitWholeIntoLayer(context, context->image, nullptr, nullptr, EffectLayerFlags(context) | extraFlags);
        } else if (context->oldImage) {
            EffectPictureToScreen(context, context->oldImage);
        }
        return 1;
    }
    const qzBitMap* source = picture;
    if (cell > 1) {
        Pixelate(state, picture, mask, alpha, cell, w, h);
        source = state->work;
        if (mask) mask = state->workMask;
        if (alpha) alpha = state->workAlpha;
    }
    if (!source) return last;
    if (InLayer(context)) {
        // Strips the erase flag from the layer flags, which the last hiding frame keeps.
        const uint32_t flags = (EffectLayerFlags(context) & ~uint32_t(EFFECTBLIT_ERASE)) | extraFlags;
        EffectBlitWholeIntoLayer(context, source, mask, alpha, flags);
    } else if ((mask || alpha) && state->composite) {
        ComposeOverOldPicture(context, state->composite, source, mask, alpha);
        EffectPictureToScreen(context, state->composite);
    } else {
        EffectPictureToScreen(context, source);
    }
    return last;
}

int NextPixelZoomFrame(qzEffectContext* context, int32_t* done) {
    PixelZoomState* state = static_cast<PixelZoomState*>(context->state);
    if (!state) return 0;
    // The frame counter restarts at step 0 and is raised before drawing, so the first frame drawn
    // is frame 1.
    if (context->current == 0) state->frame = 0;
    ShowEffectLayer(context);
    state->frame++;
    if (DrawPixelZoom(context, state, state->frame, 0)) *done = 1;
    EndEffectFrame(context);
    return 0;
}

int RenderPixelZoomFrame(qzEffectContext* context) {
    PixelZoomState* state = static_cast<PixelZoomState*>(context->state);
    if (!state) return 0;
    state->frame = context->current;
    // A seek to step 0 draws nothing.
    if (state->frame > 0) DrawPixelZoom(context, state, state->frame, EFFECTBLIT_NOPRESENT);
    return 0;
}

void FreePixelZoomState(qzEffectContext* context, int32_t) {
    PixelZoomState* state = static_cast<PixelZoomState*>(context->state);
    if (!state) return;
    DeleteBitMap(state->composite);
    DeleteMaskBitMap(state->workMask);
    DeleteAlphaBitMap(state->workAlpha);
    DeleteBitMap(state->work);
    *state = {};
}

}  // namespace

const qzEffectRoutines kPixelZoomRoutines = {SetUpPixelZoom, NextPixelZoomFrame, RenderPixelZoomFrame,
                                             FreePixelZoomState};
