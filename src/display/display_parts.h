// The parts of the player that hang on a display and sit above the display code: the layers,
// the picture copies of the bgpic library, the event sources and buttons, brushes, asynchronous
// draw objects, videos, on-screen sprites, output selection, anims. Each part attaches one row
// of operations (qzDisplayPart) when its library opens and detaches it when the library closes;
// the display code tells the attached rows what happens to a display or a picture, and asks them
// what stands in its way. A null operation: the part has nothing to do, or answers no. With no
// row attached the display answers as a player without those parts.
//
// Where an event has answers from more than one part, the rows run in ascending `order` (rows
// of equal order in attach order): buttons 10, brushes 20, sprites 30, anims 40, asynchronous
// draws 50, videos 60. The rows that answer alone take 0.
#pragma once

#include <cstdint>
#include <vector>

struct VmState;
struct qzBitMap;
struct qzBGPic;
struct qzDisplay;
struct qzLayer;

struct qzDisplayPart {
    const char* name = nullptr;  // for diagnostics
    int order = 0;               // place in a walk, see above

    // Questions. Every row is asked and the answers are combined, so their order does not count.
    //
    // 1 when work of the part that is under way draws to the display: the display may be neither
    // freed nor switch its layers on or off.
    int (*busy)(const qzDisplay* display) = nullptr;
    // 1 when something of the part runs attached to the display (with notAsLayer only what is
    // attached directly, not as a layer; with checkLayers also what a layer of its picture shows):
    // the display may be neither freed, closed nor double buffered.
    int (*attached)(const qzDisplay* display, int notAsLayer, int checkLayers) = nullptr;
    // 1 when the part answers the close button of the display's window itself: the window
    // system is told that closing is handled.
    int (*handlesClose)(const qzDisplay* display) = nullptr;
    // 1 when the part shows objects drawn over the picture: the picture is composed before it is
    // shown, and its display may be neither double buffered nor switch its layers on.
    int (*covers)(const qzBGPic* pic) = nullptr;
    // 1 when the rectangle (inclusive corners) of what the display shows meets an object the
    // part draws over its picture: what is drawn there must be composed with those objects.
    int (*coversArea)(const qzDisplay* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
    // 1 when the point x, y of the display shows what the part draws itself: a pixel drawn there
    // is kept in the buffers but not presented.
    int (*hitTest)(const qzDisplay* display, int32_t x, int32_t y) = nullptr;
    // A mask of the display's size, clear where the part draws onto the display itself and set
    // elsewhere (the caller deletes it), or null where it draws nowhere. The first row that
    // answers gives the mask.
    qzBitMap* (*mask)(qzDisplay* display) = nullptr;

    // Events of a display.
    //
    // The display is freed, or it shows another picture: what plays on it stops.
    void (*stop)(VmState* state, qzDisplay* display) = nullptr;
    // The display shows another picture, previous (may be null) the one it showed; or, with a
    // null display, every display goes at exit. What was made for the old picture goes.
    void (*leave)(VmState* state, qzDisplay* display, qzBGPic* previous) = nullptr;
    // The display is freed and out of the display list: the part lets go of every reference.
    void (*forget)(qzDisplay* display) = nullptr;
    // The display's window closes. keepObjects: it opens again and what the part holds on the
    // display is kept for then; else that goes. 0 or an error; the walk stops at the first error.
    int (*suspend)(VmState* state, qzDisplay* display, int keepObjects) = nullptr;
    // The window is open again: the part draws into it again and, with restoreObjects, brings
    // back what suspend kept. The rows run in descending order (suspend undone); the walk stops
    // at the first error.
    int (*resume)(VmState* state, qzDisplay* display, int restoreObjects) = nullptr;
    // The display was drawn again over what the part drew on it: the part draws its own again.
    // 0 or an error; every row draws, and the walk gives the first error.
    int (*redraw)(qzDisplay* display) = nullptr;
    // The display's scale changed: what the part draws on it takes its place and size at the
    // new scale (refreshFlags for a refresh of the display it needs).
    void (*rescale)(VmState* state, qzDisplay* display, uint32_t refreshFlags) = nullptr;
    // Drawing goes back to the display itself: an output selection on it ends. 0 or an error; the
    // walk stops at the first error.
    int (*endSelect)(VmState* state, qzDisplay* display) = nullptr;
    // The display forgets its keys and mouse buttons (it shows a picture).
    void (*inputReset)(qzDisplay* display) = nullptr;
    // The displays' format is known: objects made before it (preloaded) make their bitmaps for
    // it; objects with nothing pending are left alone. 0 or the first error.
    int (*prepare)(VmState* state) = nullptr;

    // Events of a picture.
    //
    // The picture is about to change: parts that show it keep a copy of their own. 0 or the
    // first error.
    int (*pictureModify)(VmState* state, qzBGPic* pic) = nullptr;
    // The picture was scaled to its display's scaled size. 0 or the first error.
    int (*pictureScaled)(VmState* state, qzBGPic* pic) = nullptr;
    // The picture is back at its own size.
    void (*pictureUnscaled)(VmState* state, qzBGPic* pic) = nullptr;
    // The picture is freed: what the part keeps on it goes.
    void (*pictureFreed)(VmState* state, qzBGPic* pic) = nullptr;

    // Events of a layer of a picture.
    //
    // The layer leaves the picture's list and is freed: what the part bound to it goes.
    void (*layerRemoved)(VmState* state, qzBGPic* pic, qzLayer* layer) = nullptr;
    // The layer `to` takes the place of `from` in the picture (or gives it back): what the part
    // bound to from is bound to to.
    void (*layerReplaced)(qzBGPic* pic, const qzLayer* from, qzLayer* to) = nullptr;
};

// Attaches the row (kept by address; attaching it twice keeps one) and detaches it.
void AttachDisplayPart(const qzDisplayPart* part);
void DetachDisplayPart(const qzDisplayPart* part);
// Attaches the row (attached true) or detaches it: for installers switched on and off.
void SetDisplayPartAttached(const qzDisplayPart* part, bool attached);
// The attached rows in walk order.
const std::vector<const qzDisplayPart*>& AttachedDisplayParts();

// The walks, one for each operation above.
int DisplayPartsBusy(const qzDisplay* display);
int DisplayPartsAttached(const qzDisplay* display, int notAsLayer, int checkLayers);
int DisplayPartsHandleClose(const qzDisplay* display);
int DisplayPartsCover(const qzBGPic* pic);
// Asks about the current display (none: 0).
int DisplayPartsCoverArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int DisplayPartsHitTest(const qzDisplay* display, int32_t x, int32_t y);
qzBitMap* DisplayPartsMask(qzDisplay* display);
void DisplayPartsStop(VmState* state, qzDisplay* display);
void DisplayPartsLeave(VmState* state, qzDisplay* display, qzBGPic* previous);
void DisplayPartsForget(qzDisplay* display);
int DisplayPartsSuspend(VmState* state, qzDisplay* display, int keepObjects);
int DisplayPartsResume(VmState* state, qzDisplay* display, int restoreObjects);
int DisplayPartsRedraw(qzDisplay* display);
// Draws the parts again when their last redraw failed (partsRedrawOwed).
void DisplayPartsRedrawOwed(qzDisplay* display);
void DisplayPartsRescale(VmState* state, qzDisplay* display, uint32_t refreshFlags);
int DisplayPartsEndSelect(VmState* state, qzDisplay* display);
void DisplayPartsInputReset(qzDisplay* display);
int DisplayPartsPrepare(VmState* state);
int DisplayPartsPictureModify(VmState* state, qzBGPic* pic);
int DisplayPartsPictureScaled(VmState* state, qzBGPic* pic);
void DisplayPartsPictureUnscaled(VmState* state, qzBGPic* pic);
void DisplayPartsPictureFreed(VmState* state, qzBGPic* pic);
void DisplayPartsLayerRemoved(VmState* state, qzBGPic* pic, qzLayer* layer);
void DisplayPartsLayerReplaced(qzBGPic* pic, const qzLayer* from, qzLayer* to);
