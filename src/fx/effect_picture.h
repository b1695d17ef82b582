// Drawing shared by the effect routines that composite a picture over a background each frame:
// one rectangle through the picture's mask or alpha channel without flicker, the line
// displacement from one picture into another, and the state of the roll and wallpaper types.
#pragma once

#include <cstdint>

struct qzBitMap;
struct qzDisplaceJob;
struct qzEffectContext;

// A rectangle (sx, sy, w, h) of a picture (pictureWidth x pictureHeight, with its mask or alpha
// channel) drawn at dx, dy of the screen over a background of the picture's size, composed in
// scratch (at least w x h) and delivered to the current output with bltFlags; inside a layer
// with layerFlags instead.
struct qzEffectPicturePart {
    const qzBitMap* picture = nullptr;
    const qzBitMap* mask = nullptr;
    const qzBitMap* alpha = nullptr;
    int32_t sx, sy;
    int32_t pictureWidth, pictureHeight;
    const qzBitMap* background = nullptr;
    qzBitMap* scratch = nullptr;
    int32_t dx, dy;
    int32_t w, h;
    uint32_t bltFlags;
    uint32_t layerFlags;
};

// Without viaLayer: composes the rectangle of background and then of picture (through mask and
// alpha) in scratch, then delivers scratch to the current output at dx, dy with bltFlags as the
// effect's flags (DeliverToOutput). With viaLayer: the rectangle of picture goes into the
// layer's bitmaps at dx - x, dy - y through EffectBlit with layerFlags (plus EFFECTBLIT_NOPRESENT
// while replaying or on a buffered display).
void DrawEffectPicturePart(const qzEffectPicturePart& part, qzEffectContext* context);

// Runs DisplaceLines from source into destination with the pixel pointers, row lengths and pixel
// size of the two bitmaps filled into the request (whose offset table the caller filled). Does
// nothing when either bitmap cannot be locked.
void DisplaceEffectLines(const qzBitMap* source, qzBitMap* destination, qzDisplaceJob* request);

// The state block of the roll and wallpaper types begins with this record.
struct qzRollStateHead {
    qzBitMap* bitmaps[2];
    qzBitMap* mask;
    qzBitMap* alpha;
    void* buffer;  // allocated with malloc
};
// Frees what the record holds (not the block).
void FreeRollState(qzEffectContext* context, int32_t completed);
