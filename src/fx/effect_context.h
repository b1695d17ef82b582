// The record of one running transition effect, the contract of the routines that draw the effect
// types (each family's entry points), and the drawing operations they use. The routines draw only through these
// operations, so that one routine works on the display, in an off-screen target and inside a
// layer. Main thread only.
#pragma once

#include <cstdint>

#include "base/object_id.h"

struct VmState;
struct qzBitMap;
struct qzClipRegion;
struct qzDisplay;
struct qzLayer;
struct qzEffectContext;

// Effect modes: what the effect shows or hides.
enum {
    QZ_EFFECT_BGPIC = 1,
    QZ_EFFECT_BRUSH = 3,
    QZ_EFFECT_TEXTOBJECT = 8,
    QZ_EFFECT_BGPICPART = 13,
    QZ_EFFECT_SHOWLAYER = 22,
    QZ_EFFECT_HIDELAYER = 25,
    QZ_EFFECT_REMOVELAYER = 26,
};

// Type numbers besides the named ones.
enum { QZ_EFFECT_TYPE_COUNT = 140, QZ_EFFECT_RANDOM = 140, QZ_EFFECT_RANDOMPARAMETER = -1 };

// Speeds as scripts give them; any other value is a step size.
enum { QZ_EFFECT_NORMALSPEED = -1, QZ_EFFECT_FASTSPEED = -2, QZ_EFFECT_SLOWSPEED = -3 };

// EffectBlit flags.
enum : uint32_t {
    EFFECTBLIT_MASKVISIBLE = 1,  // copy the source mask with MASKVISIBLE instead of a plain copy
    EFFECTBLIT_BLEND = 2,        // colour through the source mask or alpha channel
    EFFECTBLIT_ERASE = 4,        // copy nothing: clear the destination mask or alpha channel
    EFFECTBLIT_NOPRESENT = 8,    // do not present the rectangle
    EFFECTBLIT_NORECORD = 16,    // leave the context's effectMask / effectAlpha alone
    EFFECTBLIT_PRESENTBOUNDS = 32,
    EFFECTBLIT_ERASESET = 64,  // erasing fills with 255 / sets the mask instead
};

// The entry points of a family: set-up (the step size, the frame count and the state block),
// the next frame (1 in *done on the frame that completes the picture), frame `current` drawn from
// scratch (frame-rendered families; null for the others), and the release of what the state
// block holds, not the block itself (null: nothing; completed is 1 after a normal end, 0 when the
// effect was cancelled). Returns 0 or an error code.
struct qzEffectRoutines {
    int (*setUp)(qzEffectContext* context);
    int (*next)(qzEffectContext* context, int32_t* done);
    int (*render)(qzEffectContext* context);
    void (*finish)(qzEffectContext* context, int32_t completed);
};

// What the command asked for besides the effect itself.
struct qzEffectOptions {
    int32_t undoType;
    int32_t undoLevel;
    int32_t layers;          // the drawing of the picture includes its layers
    int32_t realtimeLayers;  // draw through the layer's own bitmaps even where drawing straight would do
    int32_t noBorderFade;
    int32_t sourceX, sourceY;  // DisplayBGPicPartFX
    int32_t bgpicX, bgpicY;    // 99999 when not given
};

// The driver's bookkeeping of one run of the effect.
struct qzEffectRun {
    int32_t async;
    int32_t forcedAsync;
    int32_t repeat;  // set by the driver in the caller's template: start again
    int32_t abandoned;
    int32_t restoreVisibility, deleteInsertedLayer;
    int32_t* useCount;  // the shown object's use counter, raised by one, or null
    // The error with which the effect could not follow a change of its layer (0: none): it no
    // longer draws, and each later frame fails with it.
    int32_t lost;
};

// Which of the picture, its mask and its alpha channel the effect owns (1) and frees.
struct qzEffectOwnership {
    int32_t image, mask, alpha;
};

// The emulated BGPic of bgpicemu effects.
struct qzEffectEmulation {
    int32_t on;
    void* picture;
};

// The layer's state while the effect's bitmaps stand in it.
struct qzEffectLayerSwap {
    int32_t prepared;        // the effect's bitmaps stand in the layer's current state
    int32_t partX, partY;    // the source offset of a part or video layer's state the effect stands in, 0 meanwhile
    int32_t layerX, layerY;  // where the layer stood when the effect began (the scroll types move it)
    // The layer's current state bitmaps (own, resized and filtered copies, each bitmap, mask,
    // alpha) put aside while the effect's own bitmaps stand in their place. The colour bitmap
    // PrepareEffectLayer gave the layer is the layer's effectBitmap: while one of the layer's
    // states still holds it, that state's bitmaps are the effect's.
    qzBitMap* saved[9];
};

struct qzEffectContext {
    VmState* vm;
    qzDisplay* display;                // the display the effect runs on: its picture is the screen
    qzLayer* layer;                    // the layer the effect animates, or null
    const qzEffectRoutines* routines;  // the entry points of the type's family
    int32_t mode;                      // QZ_EFFECT_...
    int32_t type;                      // 0..139; 140 random (113 is treated as 140)
    qzObjectId object;                 // in the layer modes {layer position from 1, null}
    int32_t x, y;                      // screen position of the effect area's top-left corner
    int32_t speed;                     // as given; after set-up the step size per frame
    int32_t givenSpeed;
    int32_t parameter;                  // -1 asks for a random value
    int32_t width, height;              // the effect area
    int32_t screenWidth, screenHeight;  // the BGPic on display: the clipping size on the display
    qzEffectOptions options;
    qzEffectRun run;
    qzBitMap* image;      // the new picture, of the area's size
    qzBitMap* oldImage;   // what lay under the area before the effect (owned), for compositing types
    qzBitMap* oldScreen;  // DisplayTransitionFX: the screen before the new BGPic (owned)
    qzBitMap* imageMask;
    qzBitMap* imageAlpha;
    qzEffectOwnership owns;
    qzEffectLayerSwap layerSwap;
    qzEffectEmulation emu;
    void* oldBGPic;  // the BGPic on display when a DisplayTransitionFX began
    int32_t hide;
    uint32_t bltFlags;  // the SafeBlt flags of direct drawing
    // The flags the display's presentation gave last: bltFlags stays as a routine set it until the
    // presentation changes.
    uint32_t presentationFlags;
    int32_t scaled;    // the display is autoscaled
    int32_t viaLayer;  // draw into the layer's own bitmaps (1) or straight onto the display (0)
    int32_t decorated;
    int32_t bufferedDisplay;
    int32_t scrollType;
    void* state;  // the routines' state block (owned, freed with free)
    qzBitMap* effectMask;
    qzBitMap* effectAlpha;
    int32_t current;  // frames drawn so far
    int32_t total;    // frames, set by the set-up
    int32_t replaying;
    int32_t rebuilding;
    int32_t finished;
    int32_t opacity;  // 0..254, written each frame by the opacity-driving types
};

// extent / normalDivisor, fastDivisor or slowDivisor for the three speed constants, the speed
// itself otherwise; at least 1.
int GetEffectStepSize(int speed, int extent, int normalDivisor, int fastDivisor, int slowDivisor);
// normal, fast or slow for the three speed constants; any other speed kept within low..high.
int ClampEffectSpeed(int speed, int normal, int fast, int slow, int low, int high);
// 1 when distance < 1; else ceiling(distance / stepSize), plus 1 unless exact.
int GetEffectStepCount(int distance, int stepSize, int exact);
// The type classes the driver consults.
int IsEffectLayerSafe(int type);
int EffectDrivesOpacity(int type);
int IsEffectFrameRendered(int type);

// One blit of layer drawing: the rectangle (sx, sy, w, h) of the source (srcWidth x srcHeight, with
// its mask or alpha channel, either may be left out) into the destination's bitmap, mask and
// alpha channel (dstWidth x dstHeight; any may be left out) at dx, dy, as flags say
// (EFFECTBLIT_*). The sizes and positions have no default: each call names all of them.
struct qzEffectBlit {
    const qzBitMap* src = nullptr;
    const qzBitMap* srcMask = nullptr;
    const qzBitMap* srcAlpha = nullptr;
    int sx, sy;
    int srcWidth, srcHeight;
    qzBitMap* dst = nullptr;
    qzBitMap* dstMask = nullptr;
    qzBitMap* dstAlpha = nullptr;
    int dx, dy;
    int dstWidth, dstHeight;
    int w, h;
    uint32_t flags;
};
// The blit of layer drawing; context (may be null) records into effectMask / effectAlpha and
// presents the rectangle.
void EffectBlit(const qzEffectBlit& blit, qzEffectContext* context);
// Copies a whole picture of the effect's size, with its mask and alpha channel (either may be
// null), into the own planes of the layer's display state at 0, 0, with EffectBlit's flags.
void EffectBlitWholeIntoLayer(qzEffectContext* context, const qzBitMap* src, const qzBitMap* mask,
                              const qzBitMap* alpha, uint32_t flags);
// The clip region of the picture on the effect's display (null: none, or no picture shown).
const qzClipRegion* ShownClipRegion(const qzEffectContext* context);
// Puts a picture of the effect's size on the screen at the effect's area, through its mask or
// alpha channel when given.
void EffectPictureToScreen(qzEffectContext* context, const qzBitMap* picture, const qzBitMap* mask = nullptr,
                           const qzBitMap* alpha = nullptr);
// Draws the effect's whole picture at its area onto its display's buffers (through the picture's
// mask or alpha channel, within the clip region unless the effect ignores it) and presents the
// area: what the last frame of an effect drawn straight onto the display leaves there.
void DrawEffectEndPicture(qzEffectContext* context);
// Makes in composite (of the effect's size) what a shaped picture shows on the screen: the old
// picture, when there is one, and the picture over it through its mask or alpha channel.
void ComposeOverOldPicture(qzEffectContext* context, qzBitMap* composite, const qzBitMap* picture, const qzBitMap* mask,
                           const qzBitMap* alpha);
// Sets the fade words of the effect's layer, when it has a border or shadow and the effect fades
// them, to the level the effect has reached: its opacity, or its progress.
void SetEffectBorderFade(qzEffectContext* context);
// Brings a rectangle of the effect's layer to the screen.
void PresentEffectRect(qzEffectContext* context, const qzBitMap* bitmap, int sx, int sy, int dx, int dy, int w, int h,
                       int srcWidth, int srcHeight, const qzBitMap* mask, const qzBitMap* alpha, uint32_t flags);
// Fills a rectangle of the area's coordinates (layer) or the screen's (display) with a colour.
void FillEffectRect(qzEffectContext* context, int x, int y, int w, int h, uint32_t colour, uint32_t flags);
// Clips a blit rectangle to both bitmaps: a negative source coordinate moves the destination and
// shrinks the size, a negative destination coordinate moves the source, then the size is cut to
// both. False when nothing is left to draw.
bool ClipEffectBlit(int& sx, int& sy, int& dx, int& dy, int& w, int& h, int srcWidth, int srcHeight, int dstWidth,
                    int dstHeight);
// A blit clipped to both bitmaps.
void ClippedBlit(const qzBitMap* src, int sx, int sy, qzBitMap* dst, int dx, int dy, int w, int h, int srcWidth,
                 int srcHeight, int dstWidth, int dstHeight);
// The screen under a rectangle (the BGPic on display and its visible layers) into dst: 0, or
// ERR_BITMAP when memory runs out for the picture it is drawn in.
int GrabScreenRect(qzEffectContext* context, qzBitMap* dst, int x, int y, int w, int h);
// The layer's current picture: the layer's own bitmaps (borrowed), or a copy (owned) of the shown
// object's or of the visible part of a part or video layer.
int GetLayerEffectImage(qzEffectContext* context, qzLayer* layer, qzBitMap** image, qzBitMap** mask, qzBitMap** alpha,
                        int32_t* width, int32_t* height, int32_t* ownsImage, int32_t* ownsMask, int32_t* ownsAlpha);
// bgpicemu effects: refreshes oldImage (bit 1) and image (bit 2) when their pictures changed.
int RefreshEmuBuffers(qzEffectContext* context, int which);

// The effect's routines: its family's entry points.
// Set-up: the step size, the frame count and the state block; 0 or its error.
int SetUpEffectState(qzEffectContext* context);
// The next frame; 1 in *done on the frame that completes the picture. 0 or an error.
int NextEffectFrame(qzEffectContext* context, int32_t* done);
// Frame `current` drawn from scratch (frame-rendered types). 0 or an error.
int RenderEffectFrame(qzEffectContext* context);
// Releases the state block and what it holds (completed as for qzEffectRoutines::finish).
void ReleaseEffectState(qzEffectContext* context, int32_t completed);

// Helpers every effect routine uses.
// Copies the band (bx, by, bw, bh) of the area from `image`: into the layer state with viaLayer,
// else onto the screen at (x + bx, y + by).
void CopyEffectBand(qzEffectContext* context, int bx, int by, int bw, int bh);
// The EffectBlit flags of layer drawing: ERASE when hiding, plus NOPRESENT when replaying,
// decorated or buffered.
uint32_t EffectLayerFlags(const qzEffectContext* context);
// At the start of a next frame: the layer counts as shown while the effect runs.
void ShowEffectLayer(qzEffectContext* context);
// At the end of a next frame: adds 1 to current and presents the frame by the presentation
// rule (nothing while replaying).
void EndEffectFrame(qzEffectContext* context);
// Allocates the zero-filled state block of `bytes` (ERR_MEM when that fails).
int AllocEffectState(qzEffectContext* context, int64_t bytes);

// The layer an effect animates.
// 1 when the layer has a border or shadow, a transformation or a transformed extent.
int IsEffectLayerDecorated(const qzLayer* layer);
// 1 when the layer is drawn as its own pixels: not decorated, opaque, no filter.
int IsEffectLayerPlain(const qzLayer* layer);
// The area's pixels that one pixel of the layer's picture spans along the axis (rows when
// `vertical`, rounded up): a display that scales its layers has the effect draw the layer at the
// window's size, and its picture takes one of those pixels for each of its own. 1 elsewhere.
int32_t EffectPixelsPerPicturePixel(const qzEffectContext* context, bool vertical);
// Gives the layer's current state bitmaps of the area size for the effect to draw into (saving
// what stood there and the source offset of a part or video layer): a bitmap, and a mask or an
// alpha channel by the picture and the type, with effectMask or effectAlpha for asynchronous
// effects. They start empty, or as the whole picture when hiding. 0, ERR_BITMAP, ERR_ALLOCMASK
// or ERR_ALLOCALPHA (nothing changed then).
int PrepareEffectLayer(qzEffectContext* context);
// The bitmaps PrepareEffectLayer gave the layer as a hidden object starts: the whole picture,
// shown through its own mask or alpha channel (opacity-driving types: the alpha channel
// InitEffectAlpha makes), and the record of what is still shown covering the area.
void ShowWholeHiddenObject(qzEffectContext* context);
// Frees the bitmaps PrepareEffectLayer made and puts back what it saved. When the layer got new
// content meanwhile (its own bitmaps replaced, the effect's freed with them), the new content
// stays and what was saved goes. When the layer was turned or scaled meanwhile, so that its
// shown states were rendered from the effect's bitmaps, they are rendered again from what was
// saved. 0 or the error of that rendering. Without a layer (it went, and the effect's bitmaps
// with it) what was saved of it goes, and the context no longer borrows the layer's picture.
int RestoreEffectLayer(qzEffectContext* context);
// Moves the effect from the layer it draws into to `target` (the layer that shows the object now,
// or the same layer after a change): the layer it leaves gets back what it had, or keeps the new
// content that replaced the effect's bitmaps; the context gets target's picture (as
// GetLayerEffectImage) and its size in *width, *height. When that is the area's size, target sets
// its own bitmaps aside and the effect's stand in their place (1 in *moved); otherwise they are
// freed (0 in *moved). 0 or the error of reading the picture.
int MoveEffectLayer(qzEffectContext* context, qzLayer* target, int32_t* width, int32_t* height, int* moved);
// Copies the picture into bitmap and makes alpha from the picture's mask (255 where set), its
// alpha channel, or 255 everywhere.
void InitEffectAlpha(const qzEffectContext* context, qzBitMap* bitmap, qzBitMap* alpha);
