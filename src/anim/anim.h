// Anim objects: a sequence of equally sized frames (a colour bitmap with an optional mask and
// alpha channel each) with a delay per frame. A memory anim holds its frames; a disk anim keeps
// its frame source open and decodes a frame whenever one is asked for. The anim list, lookups,
// frame access, changing the frame count, copies, and freeing while layers still show an anim.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object_id.h"
#include "runtime/object_registry.h"

struct VmState;
struct qzBitMap;
struct qzAnimSource;

constexpr int32_t QZ_TYPE_ANIM_KIND = 4;
// A delay that was never set.
constexpr uint32_t QZ_ANIM_NODELAY = 0xFFFFFFFF;

// One frame of an anim. The record owns what it holds and frees it when it goes; it moves, never
// copies, so that a frame changes place in its anim as one piece.
struct qzAnimFrame {
    // Memory anims: the colour bitmap with its mask and alpha channel (either may be null).
    qzBitMap* bitmap = nullptr;
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    // Memory anims loaded while objects are preloaded: the decoded pixels (OsAlloc, width x height
    // ARGB) whose colour bitmap and mask are made once the display is there
    // (ConvertPendingAnimFrames); null when the frame does not wait.
    uint32_t* raw = nullptr;
    uint32_t delay = QZ_ANIM_NODELAY;  // milliseconds
    // Disk anims: the frame decoded for the layers that show it (null when none does); it goes
    // once no layer shows it.
    qzBitMap* shownBitmap = nullptr;
    qzBitMap* shownMask = nullptr;
    qzBitMap* shownAlpha = nullptr;

    qzAnimFrame() = default;
    qzAnimFrame(const qzAnimFrame&) = delete;
    qzAnimFrame& operator=(const qzAnimFrame&) = delete;
    qzAnimFrame(qzAnimFrame&& other) noexcept;
    qzAnimFrame& operator=(qzAnimFrame&& other) noexcept;
    ~qzAnimFrame();
};

struct qzAnim {
    qzObjectHeader header;                // type 4, id, object data, next
    int32_t width, height;                // the size frames are delivered at
    int32_t disk;                         // frames decoded from the source on demand
    int32_t naturalWidth, naturalHeight;  // the size of the stored or decoded frames
    int32_t smooth;                       // scaling from natural to current size interpolates
    int32_t locked;                       // playbacks running on the anim
    int32_t layeronly;                    // freed by the script, still shown by layers
    int32_t transparentColor;             // key colour 0xRRGGBB of the masks, -1 none
    int32_t loadalpha;                    // frames get an alpha channel from the decoded pixels
    int32_t loadtransparency;             // each frame must carry a transparent pen
    int32_t deinterlace;
    qzAnimSource* source;  // open for disk anims
    char* file;            // disk anims: the file reopened by copies
    char* loaders;         // the name of the loader that made the frames (disk anims reopen the file through
                           // it), and, for disk anims, the adapter list
    char* adapters;
    std::vector<qzAnimFrame> frames;  // at least one, for disk anims too
};

inline int32_t AnimFrameCount(const qzAnim* anim) { return static_cast<int32_t>(anim->frames.size()); }

// FindAnim flags.
enum { QZ_FINDANIM_MODIFY = 1, QZ_FINDANIM_LAYERONLY = 2, QZ_FINDANIM_NODETACH = 4 };

qzAnim* FirstAnim();
qzObjectHeader** AnimListHead();
inline qzAnim* NextAnim(const qzAnim* anim) { return reinterpret_cast<qzAnim*>(anim->header.next); }

// Looks an anim up. 0 with *out set; ERR_FINDARRAY for a handle, ERR_FINDANIM with the number as
// error argument, ERR_LOCKEDOBJ for a locked anim looked up for modification, or the error of
// giving the layers that show it their own copy (unless QZ_FINDANIM_NODETACH).
int FindAnim(VmState* state, const qzObjectId& id, qzAnim** out, int flags);
// FindAnim for a command: the command fails with FindAnim's error.
qzAnim* CheckAnim(VmState* state, int index, int flags);

// Appends a new anim that takes over the frames (at least one; for a disk anim records without
// bitmaps). 0 or ERR_MEM.
int AddAnimObject(const qzObjectId& id, int32_t width, int32_t height, std::vector<qzAnimFrame> frames,
                  int32_t transparentColor, int32_t loadalpha, int32_t disk, qzAnim** out);
// A new memory anim of frames frames of width x height filled with the colour (0xRRGGBB), each
// with a mask (visible unless clear) or an alpha channel (255 unless clear) when asked. 0,
// ERR_WRONGUSAGE, ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK or ERR_ALLOCALPHA.
int CreateBlankAnim(const qzObjectId& id, int32_t width, int32_t height, int32_t frames, uint32_t color, int withMask,
                    int withAlpha, int clear, qzAnim** out);
// Makes the colour bitmaps and masks of the frames every anim keeps as decoded pixels, with the
// anim's transparent colour, and frees the pixels. 0 or the first error (the frames not made yet
// stay as they are).
int ConvertPendingAnimFrames();
// The same for one anim.
int ConvertAnimRawFrames(qzAnim* anim);
// Whether some frame still waits as decoded pixels.
bool AnimHasRawFrames(const qzAnim* anim);
// The bitmaps of a frame (0-based) at the anim's current size (unscaled: at its natural size).
// A memory anim hands out its own bitmaps unless copy asks for new ones; a disk anim always
// decodes new ones. *owned tells whether the caller frees them. 0, ERR_ANIMFRAME, ERR_LOADFRAME,
// ERR_NOTRANSPARENCY, ERR_ALLOCALPHA, or a bitmap error.
int GetAnimFrameBitmaps(qzAnim* anim, int32_t index, int copy, int unscaled, qzBitMap** bitmap, qzBitMap** mask,
                        qzBitMap** alpha, int* owned);
// Frees the frames a disk anim decoded for its layers.
void FreeShownFrames(qzAnim* anim);
// Frees bitmaps that GetAnimFrameBitmaps handed out as owned.
void FreeAnimFrameBitmaps(qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha);
// The frame's delay in milliseconds: the one set, else a disk anim's source delay, else 0.
uint32_t GetAnimFrameDelay(const qzAnim* anim, int32_t index);

// Frees the anim of the identifier (one that layers show only gives up its identifier).
// ERR_MODIFYAANIM while a frame of it is the selected output, ERR_LOCKEDOBJ while it plays; a
// missing anim is an error only when strict.
int FreeAnimObject(VmState* state, const qzObjectId& id, int strict);
// Frees every anim the script freed and no layer shows any more.
void FreeOrphanedAnims(VmState* state);
// Frees every anim (shutdown).
void FreeAllAnims(VmState* state);

// Adds (delta > 0) or removes (delta < 0) frames at the 1-based position (0: at the end). New
// frames are black, with a visible mask or an opaque alpha channel when the first frame has one.
// 0, ERR_ANIMDISK, ERR_WRONGUSAGE, ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA or the
// lookup's error; on an error the anim is as it was.
int ModifyAnimFrames(VmState* state, const qzObjectId& id, int32_t delta, int32_t position, int forLayers);
// Where frame index (0-based) of an anim stands after ModifyAnimFrames(delta, position) with the
// old frame count; -1 when it was removed.
int32_t FrameAfterModify(int32_t index, int32_t count, int32_t delta, int32_t position);
// A copy of the anim under newId (a disk anim reopens its file). 0 or an error.
int DuplicateAnim(VmState* state, const qzAnim* anim, const qzObjectId& newId, qzAnim** out);
// Scales every frame of a memory anim, or sets the delivered size of a disk anim. 0 or an error
// (the anim keeps its frames and size then).
int ScaleAnimFrames(qzAnim* anim, int32_t width, int32_t height, int smooth);
