/*
 * Connects anims to the layer system, the anim link table and display preparation;
 * InstallAnimLinks registers all three or removes them. A layer gets its frame through
 * AnimSourceBitmaps, which also finds layer-only anims. For a memory anim it borrows the frame's
 * bitmaps, and for a disk anim it uses a decoded frame kept in the frame's shown fields while
 * layers show it. FrameView and FrameSlots give the link table read access to a frame and the
 * addresses of a memory frame's bitmap slots, and the display part converts frames left as raw
 * pixels.
 */
#include "anim/anim_layer_kind.h"

#include "anim/anim.h"
#include "base/error_codes.h"
#include "display/display_parts.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "display/layer_records.h"
#include "display/picture.h"
#include "image/anim_link.h"
#include "image/output_select.h"

namespace {

// 1 when a layer of any picture shows frame index of the anim.
bool LayersShowFrame(const qzAnim* anim, int32_t index) {
    // Walks every picture's layers; a frame counts as shown when the base, transformed or display
    // state of an anim layer with this identifier holds its index.
    for (qzBGPic* pic = FirstBGPic(); pic; pic = reinterpret_cast<qzBGPic*>(pic->header.next))
        for (qzLayer* layer = FirstLayer(pic); layer; layer = NextLayer(layer))
            if (layer->type == QZ_LAYER_ANIM && SameObjectId(layer->id, anim->header.id) &&
                (layer->base->partX == index || layer->transformed->partX == index || layer->display->partX == index))
                return true;
    return false;
}

// The frame a layer shows. A disk anim keeps the frames decoded for its layers while layers show
// them, so that the layer system can borrow them like a memory anim's frames.
int LayerFrame(qzAnim* anim, int32_t index, qzBitMap** bitmap, qzBitMap** mask, qzBitMap** alpha) {
    if (!anim->disk) {
        int owned = 0;
        // Memory anims lend their own bitmaps, never owned, since copy is 0.
        return GetAnimFrameBitmaps(anim, index, 0, 0, bitmap, mask, alpha, &owned);
    }
    qzAnimFrame& frame = anim->frames[size_t(index)];
    // Decoded once and kept, so that later draws of the same frame borrow it.
    if (!frame.shownBitmap) {
        qzBitMap *b = nullptr, *m = nullptr, *a = nullptr;
        int owned = 0;
        int error = GetAnimFrameBitmaps(anim, index, 0, 0, &b, &m, &a, &owned);
        if (error) return error;
        // Frames that no layer shows any more go first.
        for (int32_t i = 0; i < AnimFrameCount(anim); i++) {
            qzAnimFrame& other = anim->frames[size_t(i)];
            // The requested frame's slot is still empty and is skipped; other kept frames whose
            // index no layer state holds are freed.
            if (!other.shownBitmap || LayersShowFrame(anim, i)) continue;
            FreeAnimFrameBitmaps(other.shownBitmap, other.shownMask, other.shownAlpha);
            other.shownBitmap = other.shownMask = other.shownAlpha = nullptr;
        }
        frame.shownBitmap = b;
        frame.shownMask = m;
        frame.shownAlpha = a;
    }
    *bitmap = frame.shownBitmap;
    *mask = frame.shownMask;
    *alpha = frame.shownAlpha;
    return 0;
}

int AnimSourceBitmaps(VmState* state, const qzLayer* layer, const qzLayerState* st, int32_t frame, qzLayerSource* out) {
    qzAnim* anim = nullptr;
    // LAYERONLY: layers keep showing anims that the script has freed.
    int error = FindAnim(state, layer->id, &anim, QZ_FINDANIM_LAYERONLY);
    if (error) return error;
    // A negative frame means the layer's current frame (partX).
    int32_t index = frame >= 0 ? frame : st->partX;
    // Clamped after frames were removed: partX 7 with 5 frames shows index 4.
    if (index >= AnimFrameCount(anim)) index = AnimFrameCount(anim) - 1;
    error = LayerFrame(anim, index, &out->trio.bitmap, &out->trio.mask, &out->trio.alpha);
    if (error) return error;
    out->width = anim->width;
    out->height = anim->height;
    return 0;
}

int InsertAnimLayer(VmState* state, int32_t type, const qzObjectId& id, int32_t x, int32_t y, int32_t position,
                    int hidden) {
    qzAnim* anim = nullptr;
    // Flag 0: an anim that only layers still show cannot get a new layer.
    int error = FindAnim(state, id, &anim, 0);
    if (error) return error;
    qzLayerState* st = NewLayerState();
    if (!st) return ERR_MEM;
    // The layer starts on frame 0 and records the frame count in partY.
    st->partX = 0;
    st->partY = AnimFrameCount(anim);
    // The layer takes the anim's current size; a position of 0 or less becomes -1.
    return AddLayerForObject(state,
                             {.type = type,
                              .id = id,
                              .x = x,
                              .y = y,
                              .width = anim->width,
                              .height = anim->height,
                              .layerState = st,
                              .insertPos = position > 0 ? position : -1,
                              .flags = hidden ? (uint32_t)QZ_ADDLAYER_HIDDEN : 0u},
                             nullptr);
}

int FrameView(VmState* state, const qzObjectId& id, int32_t frame, int layerOnly, qzAnimFrameView* out) {
    *out = {};
    qzAnim* anim = nullptr;
    int error = FindAnim(state, id, &anim, layerOnly ? QZ_FINDANIM_LAYERONLY : 0);
    if (error) return error;
    // frame is 0-based here; owned tells the caller whether to free the bitmaps, since disk anims
    // decode new ones.
    error = GetAnimFrameBitmaps(anim, frame, 0, 0, &out->bitmap, &out->mask, &out->alpha, &out->owned);
    if (error) return error;
    out->width = anim->width;
    out->height = anim->height;
    out->frames = AnimFrameCount(anim);
    return 0;
}

int FrameSlots(VmState* state, const qzObjectId& id, int32_t frame, int modify, qzSelectFrame* out) {
    qzAnim* anim = nullptr;
    // With modify the anim must be unlocked, and its layers get their own copy before the slots
    // are handed out.
    int error = FindAnim(state, id, &anim, modify ? QZ_FINDANIM_MODIFY : 0);
    if (error) return error;
    // Disk frames hold no bitmaps to replace.
    if (anim->disk) return ERR_ANIMDISK;
    // frame is 1-based: frame 1 gives frames[0].
    if (frame < 1 || frame > AnimFrameCount(anim)) return ERR_ANIMFRAME;
    qzAnimFrame& slots = anim->frames[size_t(frame - 1)];
    *out = {&slots.bitmap, &slots.mask, &slots.alpha, anim->width, anim->height};
    return 0;
}

// Adapts ConvertPendingAnimFrames to the display part's prepare signature.
int ConvertFrames(VmState*) { return ConvertPendingAnimFrames(); }

// After the brushes and the sprites: an anim's frames are made last for the display.
const qzDisplayPart kAnimPart = {
    .name = "anims",
    .order = 40,
    .prepare = ConvertFrames,
};

}  // namespace

void InstallAnimLinks(bool on) {
    // Zero-initialized, so hooks not set here stay null.
    qzLayerKindOps ops = {};
    ops.sourceBitmaps = AnimSourceBitmaps;
    ops.insert = InsertAnimLayer;
    ops.purgeOrphans = FreeOrphanedAnims;
    // Off passes null, removing the layer hooks, the links and the display part.
    SetLayerKindOps(QZ_LAYER_ANIM, on ? &ops : nullptr);
    const qzAnimLinks links = {.frame = FrameView, .frameSlots = FrameSlots};
    SetAnimLinks(on ? &links : nullptr);
    SetDisplayPartAttached(&kAnimPart, on);
}
