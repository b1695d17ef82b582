/*
 * Keeps every anim on one linked list and manages its frames for as long as the anim exists.
 * FindAnim is how other code reaches an anim: it skips anims that only layers still show, and once
 * preloading is over it turns frames left as raw pixels into bitmaps. For a change it refuses
 * locked anims and first gives the layers that show the anim a private copy. Memory anims own
 * their bitmaps in their frame records, while disk anims keep an open source and decode each frame
 * when asked, scaling it from its natural size. Freeing an anim that layers still show only marks
 * it layer-only, and FreeOrphanedAnims frees it once no layer shows it.
 */
#include "anim/anim.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "anim/anim_source.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/copy_bitmap.h"
#include "gfx/draw_modes.h"
#include "gfx/scale_bitmap.h"
#include "image/output_select.h"
#include "platform/os_alloc.h"
#include "runtime/object_data.h"
#include "runtime/object_id.h"
#include "runtime/runtime.h"
#include "vm/vm.h"

namespace {

// Head of the singly linked list of all anims, linked through each anim's header; the header is
// the first member of qzAnim, which the casts from list entries to anims rely on.
qzObjectHeader* animList = nullptr;

// Nonzero when any layer of the anim kind refers to the identifier; the three out pointers are not
// needed here.
int LayersShow(const qzObjectId& id) { return FindLayerUsingObject(QZ_LAYER_ANIM, id, nullptr, nullptr, nullptr); }

// The copy is made with new[] so that DestroyAnim's delete[] matches it; null stays null.
char* CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Releases everything the anim owns; deleting the anim runs its frames' destructors, which free
// their bitmaps and raw pixels. The anim must already be off the list.
void DestroyAnim(VmState* state, qzAnim* anim) {
    CloseAnimSource(anim->source);
    delete[] anim->file;
    delete[] anim->loaders;
    delete[] anim->adapters;
    FreeObjectDataList(state, anim->header.data);
    delete anim;
}

// Gives the layers that show the anim a private copy, so that what they show stays as it is.
int DetachAnimFromLayers(VmState* state, qzAnim* anim) {
    if (!LayersShow(anim->header.id)) return 0;
    qzAnim* copy = nullptr;
    // The copy is made before any layer moves, so a failed copy leaves the layers on the original.
    // Marked layer-only, the copy is skipped by script lookups and freed by FreeOrphanedAnims once
    // no layer shows it.
    int error = DuplicateAnim(state, anim, {0, QZ_AUTO_ID}, &copy);
    if (error) return error;
    copy->layeronly = 1;
    RetargetLayersToObject(QZ_LAYER_ANIM, anim->header.id, copy);
    return 0;
}

// A new frame of width x height filled with the colour (0xRRGGBB), with a mask (visible unless
// clear) or an alpha channel (255 unless clear) when asked. 0, ERR_BITMAP, ERR_ALLOCMASK or
// ERR_ALLOCALPHA.
int MakeBlankFrame(int32_t width, int32_t height, uint32_t color, bool withMask, bool withAlpha, bool clear,
                   qzAnimFrame* frame) {
    // On an error the frame keeps what was already made; callers hold it in a vector whose
    // destruction frees it.
    frame->bitmap = CreateBitMap(width, height, 0, nullptr);
    if (!frame->bitmap) return ERR_BITMAP;
    // Only the low 24 bits of the colour count.
    FillBitMapRect(frame->bitmap, 0, 0, width, height, color & 0xFFFFFF);
    if (withMask) {
        frame->mask = CreateMaskBitMap(frame->bitmap, width, height, 1, nullptr, 0);
        if (!frame->mask) return ERR_ALLOCMASK;
        if (!clear) FillMaskRect(frame->mask, 0, 0, width, height, MASKVISIBLE);
    }
    if (withAlpha) {
        frame->alpha = CreateAlphaBitMap(width, height, 1, nullptr, 0);
        if (!frame->alpha) return ERR_ALLOCALPHA;
        if (!clear) FillAlphaRect(frame->alpha, 0, 0, width, height, 255);
    }
    return 0;
}

// Scales a frame triple from its size to the anim's current size; the old triple goes.
int ScaleTriple(const qzAnim* anim, qzBitMap** bitmap, qzBitMap** mask, qzBitMap** alpha, int32_t width,
                int32_t height) {
    qzBitMap *b = nullptr, *m = nullptr, *a = nullptr;
    // The old size comes from the caller and the new one is the anim's current size; a mask or
    // alpha is made only when the input has one.
    int error = ScaleBitMap(*bitmap, *mask, *alpha, 0, 0, nullptr, width, height, anim->width, anim->height,
                            anim->smooth, &b, *mask ? &m : nullptr, *alpha ? &a : nullptr);
    if (error) return error;
    // The old triple is freed only after scaling succeeded; on an error it stays with the caller
    // to free.
    FreeAnimFrameBitmaps(*bitmap, *mask, *alpha);
    *bitmap = b;
    *mask = m;
    *alpha = a;
    return 0;
}

}  // namespace

// The list holds only anim headers, so the head can be read as an anim.
qzAnim* FirstAnim() { return reinterpret_cast<qzAnim*>(animList); }
qzObjectHeader** AnimListHead() { return &animList; }

int FindAnim(VmState* state, const qzObjectId& id, qzAnim** out, int flags) {
    *out = nullptr;
    for (qzAnim* anim = FirstAnim(); anim; anim = NextAnim(anim)) {
        if (!SameObjectId(anim->header.id, id)) continue;
        // A layer-only anim is passed over and the search goes on; the first match the flags allow
        // wins.
        if (anim->layeronly && !(flags & QZ_FINDANIM_LAYERONLY)) continue;
        if (AnimHasRawFrames(anim)) {
            // Frames left raw while objects were preloaded are made now that they are needed.
            int preloading = 0;
            GetRuntimeAttrs(state, {{QZ_RTA_PRELOADING, &preloading}});
            // While preloading, the frames stay raw; GetAnimFrameBitmaps still converts them when
            // a frame is asked for.
            if (!preloading) {
                int error = ConvertAnimRawFrames(anim);
                if (error) return error;
            }
        }
        if (flags & QZ_FINDANIM_MODIFY) {
            // A locked anim refuses any change, before its layers would get a copy.
            if (anim->locked) return ERR_LOCKEDOBJ;
            // With NODETACH the layers keep showing this very anim while it changes.
            if (!(flags & QZ_FINDANIM_NODETACH)) {
                int error = DetachAnimFromLayers(state, anim);
                if (error) return error;
            }
        }
        *out = anim;
        return 0;
    }
    // An identifier with a pointer part gets ERR_FINDARRAY; only a numbered one sets the error
    // argument.
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return ERR_FINDANIM;
}

qzAnim* CheckAnim(VmState* state, int index, int flags) {
    qzObjectId id;
    GetObjectIdArg(&id, state, index);
    qzAnim* anim = nullptr;
    // On an error the command is failed; null is returned if VmFailCommand comes back.
    if (int error = FindAnim(state, id, &anim, flags)) VmFailCommand(state, error);
    return anim;
}

namespace {

// Frees what the frame holds and leaves it empty.
void ClearAnimFrame(qzAnimFrame* frame) {
    // Both the decoded and the shown triple are freed, then every pointer is cleared so that a
    // later clear, such as the destructor after a move, frees nothing twice.
    FreeAnimFrameBitmaps(frame->bitmap, frame->mask, frame->alpha);
    FreeAnimFrameBitmaps(frame->shownBitmap, frame->shownMask, frame->shownAlpha);
    OsFree(frame->raw);
    frame->bitmap = frame->mask = frame->alpha = nullptr;
    frame->shownBitmap = frame->shownMask = frame->shownAlpha = nullptr;
    frame->raw = nullptr;
}

}  // namespace

// The members start null from their initializers, so the assignment's clear has nothing to free.
qzAnimFrame::qzAnimFrame(qzAnimFrame&& other) noexcept { *this = std::move(other); }

// Frees this frame's own contents before taking the other's. The other is left empty with no
// delay, so its destructor frees nothing, and moving a frame onto itself changes nothing.
qzAnimFrame& qzAnimFrame::operator=(qzAnimFrame&& other) noexcept {
    if (this == &other) return *this;
    ClearAnimFrame(this);
    bitmap = std::exchange(other.bitmap, nullptr);
    mask = std::exchange(other.mask, nullptr);
    alpha = std::exchange(other.alpha, nullptr);
    raw = std::exchange(other.raw, nullptr);
    delay = std::exchange(other.delay, QZ_ANIM_NODELAY);
    shownBitmap = std::exchange(other.shownBitmap, nullptr);
    shownMask = std::exchange(other.shownMask, nullptr);
    shownAlpha = std::exchange(other.shownAlpha, nullptr);
    return *this;
}

qzAnimFrame::~qzAnimFrame() { ClearAnimFrame(this); }

int AddAnimObject(const qzObjectId& id, int32_t width, int32_t height, std::vector<qzAnimFrame> frames,
                  int32_t transparentColor, int32_t loadalpha, int32_t disk, qzAnim** out) {
    // Value-initialized, so the lock, the layer-only flag, the source and the strings start at
    // zero or null. If allocation fails, the frames passed by value are freed with the parameter.
    qzAnim* anim = new (std::nothrow) qzAnim{};
    if (!anim) return ERR_MEM;
    anim->width = anim->naturalWidth = width;
    anim->height = anim->naturalHeight = height;
    anim->frames = std::move(frames);
    anim->disk = disk;
    anim->transparentColor = transparentColor;
    anim->loadalpha = loadalpha;
    AddObjectToList(&animList, &anim->header, QZ_TYPE_ANIM_KIND, id);
    if (out) *out = anim;
    return 0;
}

int CreateBlankAnim(const qzObjectId& id, int32_t width, int32_t height, int32_t frames, uint32_t color, int withMask,
                    int withAlpha, int clear, qzAnim** out) {
    // Sizes and the frame count must be at least 1, which also keeps the new anim non-empty.
    if (width < 1 || height < 1 || frames < 1) return ERR_WRONGUSAGE;
    std::vector<qzAnimFrame> made(static_cast<size_t>(frames));
    for (qzAnimFrame& frame : made) {
        int error = MakeBlankFrame(width, height, color, withMask, withAlpha, clear, &frame);
        // Returning drops made, freeing the frames already filled.
        if (error) return error;
    }
    // No key colour (-1), alpha loading that follows withAlpha, and memory storage.
    return AddAnimObject(id, width, height, std::move(made), -1, withAlpha, 0, out);
}

void FreeShownFrames(qzAnim* anim) {
    for (qzAnimFrame& frame : anim->frames) {
        FreeAnimFrameBitmaps(frame.shownBitmap, frame.shownMask, frame.shownAlpha);
        frame.shownBitmap = frame.shownMask = frame.shownAlpha = nullptr;
    }
}

void FreeAnimFrameBitmaps(qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha) {
    DeleteBitMap(bitmap);
    DeleteMaskBitMap(mask);
    DeleteAlphaBitMap(alpha);
}

bool AnimHasRawFrames(const qzAnim* anim) {
    for (const qzAnimFrame& frame : anim->frames)
        if (frame.raw) return true;
    return false;
}

int ConvertAnimRawFrames(qzAnim* anim) {
    // A negative transparent colour means no key: -1 gives QZ_NO_KEY_COLOR, while 0x00FF00 is used
    // as is.
    const uint32_t key = anim->transparentColor >= 0 ? uint32_t(anim->transparentColor) : QZ_NO_KEY_COLOR;
    for (qzAnimFrame& frame : anim->frames) {
        if (!frame.raw) continue;
        qzBitMap *bitmap = nullptr, *mask = nullptr;
        // The raw pixels are read at the anim's current width x height, with width as the row
        // length.
        int error = CreateBitMapFromARGB(frame.raw, key, anim->width, anim->height, anim->width, 0, 0, nullptr, &bitmap,
                                         &mask, nullptr);
        // On an error the frames before stay converted and this one keeps its raw pixels.
        if (error) return error;
        frame.bitmap = bitmap;
        frame.mask = mask;
        OsFree(frame.raw);
        frame.raw = nullptr;
    }
    return 0;
}

int ConvertPendingAnimFrames() {
    // Stops at the first failing anim; later anims keep their raw frames until FindAnim or
    // GetAnimFrameBitmaps converts them.
    for (qzAnim* anim = FirstAnim(); anim; anim = NextAnim(anim)) {
        int error = ConvertAnimRawFrames(anim);
        if (error) return error;
    }
    return 0;
}

int GetAnimFrameBitmaps(qzAnim* anim, int32_t index, int copy, int unscaled, qzBitMap** bitmap, qzBitMap** mask,
                        qzBitMap** alpha, int* owned) {
    *bitmap = *mask = *alpha = nullptr;
    *owned = 0;
    // index is 0-based: with 4 frames, 0 to 3 pass.
    if (index < 0 || index >= AnimFrameCount(anim)) return ERR_ANIMFRAME;
    // Converted here whatever the preloading state, since bitmaps are needed now.
    if (AnimHasRawFrames(anim)) {
        int error = ConvertAnimRawFrames(anim);
        if (error) return error;
    }
    if (!anim->disk) {
        const qzAnimFrame& frame = anim->frames[size_t(index)];
        // Without copy the caller borrows the frame's own bitmaps (owned stays 0) and must not
        // free them.
        if (!copy) {
            *bitmap = frame.bitmap;
            *mask = frame.mask;
            *alpha = frame.alpha;
            return 0;
        }
        // Copies are taken at the current size; a mask or alpha is copied only when the frame has
        // one.
        int error = CopyBitMap(frame.bitmap, frame.mask, frame.alpha, 0, 0, anim->width, anim->height, 0, bitmap,
                               frame.mask ? mask : nullptr, frame.alpha ? alpha : nullptr);
        if (error) return error;
        *owned = 1;
        return 0;
    }
    qzBitMap *b = nullptr, *m = nullptr, *a = nullptr;
    // Disk frames are decoded at the natural size with the anim's key and load flags; a null file
    // name is passed as an empty string.
    const qzAnimDecodeOptions decode = {.width = anim->naturalWidth,
                                        .height = anim->naturalHeight,
                                        .key = anim->transparentColor,
                                        .loadAlpha = anim->loadalpha,
                                        .loadTransparency = anim->loadtransparency,
                                        .file = anim->file ? anim->file : ""};
    int error = DecodeAnimSourceFrame(anim->source, index, decode, &b, &m, &a);
    if (error) return error;
    // Example: with a natural size of 100x50 and a current size of 200x100, the frame is decoded
    // at 100x50 and then scaled to 200x100, unless unscaled asks for the natural size.
    if (!unscaled && (anim->width != anim->naturalWidth || anim->height != anim->naturalHeight)) {
        error = ScaleTriple(anim, &b, &m, &a, anim->naturalWidth, anim->naturalHeight);
        if (error) {
            // ScaleTriple leaves the decoded triple alone on an error, so it is freed here.
            FreeAnimFrameBitmaps(b, m, a);
            return error;
        }
    }
    *bitmap = b;
    *mask = m;
    *alpha = a;
    *owned = 1;
    return 0;
}

uint32_t GetAnimFrameDelay(const qzAnim* anim, int32_t index) {
    if (index < 0 || index >= AnimFrameCount(anim)) return 0;
    // A delay set on the frame wins over the source's, for disk anims too.
    if (anim->frames[size_t(index)].delay != QZ_ANIM_NODELAY) return anim->frames[size_t(index)].delay;
    if (anim->disk) return GetAnimSourceFrameDelay(anim->source, index);
    return 0;
}

int FreeAnimObject(VmState* state, const qzObjectId& id, int strict) {
    // Refused while a script-visible anim with this identifier exists and the identifier is the
    // selected output.
    for (qzAnim* a = FirstAnim(); a; a = NextAnim(a))
        if (!a->layeronly && SameObjectId(a->header.id, id) && ObjectIsSelectedOutput(QZ_SELECT_ANIM, id))
            return ERR_MODIFYAANIM;
    qzAnim* anim = nullptr;
    // NODETACH: no copy is made for the layers; below they keep this anim itself.
    int error = FindAnim(state, id, &anim, QZ_FINDANIM_MODIFY | QZ_FINDANIM_NODETACH);
    // A missing anim is an error only when strict; a locked one always is.
    if (error) return (strict || error == ERR_LOCKEDOBJ) ? error : 0;
    if (LayersShow(anim->header.id)) {
        // Still shown: the anim gives up its identifier and lives on until no layer shows it.
        RetargetLayersToObject(QZ_LAYER_ANIM, anim->header.id, anim);
        // The new identifier holds the anim's own address, so no other anim shares it, and
        // layer-only keeps script lookups away.
        anim->header.id = {0, anim};
        anim->layeronly = 1;
        return 0;
    }
    // Unlinked before it is destroyed, so the list never points at freed memory.
    RemoveObjectFromList(&animList, &anim->header);
    DestroyAnim(state, anim);
    return 0;
}

void FreeOrphanedAnims(VmState* state) {
    qzObjectHeader* h = animList;
    while (h) {
        // The next entry is read before the current one may be freed.
        qzObjectHeader* next = h->next;
        qzAnim* anim = reinterpret_cast<qzAnim*>(h);
        // Only anims the script freed (layer-only) that no layer shows any more are freed.
        if (anim->layeronly && !LayersShow(anim->header.id)) {
            RemoveObjectFromList(&animList, h);
            DestroyAnim(state, anim);
        }
        h = next;
    }
}

void FreeAllAnims(VmState* state) {
    // Every anim is freed, whether layers show it or not; the head moves on before each anim is
    // destroyed.
    while (animList) {
        qzAnim* anim = reinterpret_cast<qzAnim*>(animList);
        animList = animList->next;
        DestroyAnim(state, anim);
    }
}

int ModifyAnimFrames(VmState* state, const qzObjectId& id, int32_t delta, int32_t position, int forLayers) {
    qzAnim* anim = nullptr;
    // For layers, the anim is found even when layer-only, with no lock check or copy. Otherwise
    // the change needs an unlocked anim whose layers first get their own copy.
    int error = FindAnim(state, id, &anim, forLayers ? QZ_FINDANIM_LAYERONLY : QZ_FINDANIM_MODIFY);
    if (error) return error;
    // A disk anim cannot change its frame count.
    if (anim->disk) return ERR_ANIMDISK;
    const int32_t count = AnimFrameCount(anim);
    // Rejects no change, removing every frame or more (count 5, delta -5), and negative positions.
    if (delta == 0 || delta <= -count || position < 0) return ERR_WRONGUSAGE;
    // The removed run must end inside the anim. With count 5 and delta -2, position 4 removes
    // frames 4 and 5 (4 + 2 = 6 is not above 6), and position 5 is refused. The 64-bit math keeps
    // position - delta from overflowing.
    if (delta < 0 && position > 0 && (int64_t)position - delta > (int64_t)count + 1) return ERR_WRONGUSAGE;
    // Position count + 1 inserts after the last frame, as 0 does.
    if (position > count + 1) return ERR_WRONGUSAGE;
    const int64_t newCount = (int64_t)count + delta;
    // Keeps the new count within int32_t.
    if (newCount > INT32_MAX) return ERR_WRONGUSAGE;
    if (delta < 0) {
        const int32_t removed = -delta;
        // Position 0 removes the last frames: count 5 with delta -2 erases indices 3 and 4. Erased
        // frames free their bitmaps.
        const int32_t at = position > 0 ? position - 1 : count - removed;
        anim->frames.erase(anim->frames.begin() + at, anim->frames.begin() + at + removed);
        return 0;
    }
    // The new frames are made before the anim changes, so that a failure leaves it as it was.
    const int32_t at = position > 0 ? position - 1 : count;
    // New frames follow the first frame's mask and alpha, which relies on the anim having at least
    // one frame.
    const bool withMask = anim->frames[0].mask != nullptr, withAlpha = anim->frames[0].alpha != nullptr;
    std::vector<qzAnimFrame> added(static_cast<size_t>(delta));
    for (qzAnimFrame& frame : added) {
        // Black (colour 0), with a visible mask and opaque alpha, since clear is false.
        int error = MakeBlankFrame(anim->width, anim->height, 0, withMask, withAlpha, false, &frame);
        if (error) return error;
    }
    // With the room reserved, the insert below does not reallocate.
    anim->frames.reserve(size_t(newCount));
    anim->frames.insert(anim->frames.begin() + at, std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
    return 0;
}

// Uses the same insertion and removal points as ModifyAnimFrames. Example: count 5, delta -2,
// position 0 gives at = 3, so indices 0 to 2 stay and 3 and 4 give -1. With delta 2 and position
// 2, at = 1, so index 1 becomes 3.
int32_t FrameAfterModify(int32_t index, int32_t count, int32_t delta, int32_t position) {
    if (delta > 0) {
        const int32_t at = position > 0 ? position - 1 : count;
        return index < at ? index : index + delta;
    }
    const int32_t removed = -delta;
    const int32_t at = position > 0 ? position - 1 : count - removed;
    if (index < at) return index;
    return index < at + removed ? -1 : index - removed;
}

int DuplicateAnim(VmState* state, const qzAnim* anim, const qzObjectId& newId, qzAnim** out) {
    if (out) *out = nullptr;
    // Only the delays are copied into the new records here; memory anims get their bitmaps below,
    // and disk anims hold none.
    std::vector<qzAnimFrame> frames(anim->frames.size());
    for (size_t i = 0; i < frames.size(); i++) frames[i].delay = anim->frames[i].delay;
    qzAnimSource* source = nullptr;
    if (anim->disk) {
        qzAnimSourceInfo info;
        // The copy of a disk anim opens its own source on the same file, with the same loaders,
        // adapters and load settings.
        int error = OpenAnimSource({.file = anim->file,
                                    .loaderList = anim->loaders,
                                    .adapterList = anim->adapters,
                                    .deinterlace = anim->deinterlace,
                                    .loadTransparency = anim->loadtransparency},
                                   &source, &info);
        if (error) return error;
        // A load that dropped the loop frames asks for fewer frames than the file has.
        int32_t count = info.frames;
        // Example: an anim loaded with 10 frames whose file reports 12 with loop frames is taken
        // as 10.
        if (AnimSourceHasLoopFrames(source) && count == AnimFrameCount(anim) + 2) count = AnimFrameCount(anim);
        // A file whose size or frame count no longer matches is refused, with the file name as the
        // error argument.
        if (info.width != anim->naturalWidth || info.height != anim->naturalHeight || count != AnimFrameCount(anim)) {
            CloseAnimSource(source);
            SetErrorArgString(anim->file);
            return ERR_OPENANIM2;
        }
    } else {
        for (size_t i = 0; i < frames.size(); i++) {
            const qzAnimFrame& from = anim->frames[i];
            int error =
                CopyBitMap(from.bitmap, from.mask, from.alpha, 0, 0, anim->width, anim->height, 0, &frames[i].bitmap,
                           from.mask ? &frames[i].mask : nullptr, from.alpha ? &frames[i].alpha : nullptr);
            // Returning here frees, with frames, the copies made so far.
            if (error) return error;
        }
    }
    // From here on the source is closed on every early return; a null source (memory anims) never
    // reaches the deleter.
    std::unique_ptr<qzAnimSource, void (*)(qzAnimSource*)> sourceOwner(source, CloseAnimSource);
    qzObjectDataNode* data = nullptr;
    if (anim->header.data) {
        int error = CopyObjectDataList(state, anim->header.data, &data);
        // The source and any copied bitmaps are freed by their owners on this return.
        if (error) return error;
    }
    std::unique_ptr<char[]> file(CopyText(anim->file)), loaders(CopyText(anim->loaders)),
        adapters(CopyText(anim->adapters));
    qzAnim* copy = nullptr;
    // Created at the natural size, then given the original's current size below.
    int error = AddAnimObject(newId, anim->naturalWidth, anim->naturalHeight, std::move(frames), anim->transparentColor,
                              anim->loadalpha, anim->disk, &copy);
    // frames went into the failed call and was freed there; the data list is freed here, and the
    // strings and source by their owners.
    if (error) {
        FreeObjectDataList(state, data);
        return error;
    }
    copy->header.data = data;
    copy->width = anim->width;
    copy->height = anim->height;
    copy->smooth = anim->smooth;
    copy->loadtransparency = anim->loadtransparency;
    copy->deinterlace = anim->deinterlace;
    // Ownership passes to the copy only once the copy exists.
    copy->source = sourceOwner.release();
    copy->file = file.release();
    copy->loaders = loaders.release();
    copy->adapters = adapters.release();
    if (out) *out = copy;
    return 0;
}

int ScaleAnimFrames(qzAnim* anim, int32_t width, int32_t height, int smooth) {
    // An unchanged size keeps everything, shown frames included.
    if (width == anim->width && height == anim->height) return 0;
    // Shown frames were decoded at the old size.
    FreeShownFrames(anim);
    // A disk anim only records the new size; each decode is then scaled from the natural size.
    if (anim->disk) {
        anim->width = width;
        anim->height = height;
        anim->smooth = smooth;
        return 0;
    }
    // All frames are scaled before any is replaced, so that the frames keep one common size.
    std::vector<qzAnimFrame> scaled(anim->frames.size());
    for (size_t i = 0; i < scaled.size(); i++) {
        const qzAnimFrame& from = anim->frames[i];
        // Each frame is scaled from the current size. On a failure, returning frees what scaled
        // holds and leaves the anim's frames untouched.
        int error = ScaleBitMap(from.bitmap, from.mask, from.alpha, 0, 0, nullptr, anim->width, anim->height, width,
                                height, smooth, &scaled[i].bitmap, from.mask ? &scaled[i].mask : nullptr,
                                from.alpha ? &scaled[i].alpha : nullptr);
        if (error) return error;
    }
    for (size_t i = 0; i < scaled.size(); i++) {
        // Swapping leaves the old bitmaps in scaled, which frees them when it goes.
        std::swap(anim->frames[i].bitmap, scaled[i].bitmap);
        std::swap(anim->frames[i].mask, scaled[i].mask);
        std::swap(anim->frames[i].alpha, scaled[i].alpha);
    }
    // The stored frames now have the new size, so natural and current size agree again.
    anim->width = anim->naturalWidth = width;
    anim->height = anim->naturalHeight = height;
    anim->smooth = smooth;
    return 0;
}
