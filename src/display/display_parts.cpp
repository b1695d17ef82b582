/*
 * Keeps the attached operation rows in one list sorted by order, and runs the display's questions
 * and events over that list. Questions stop at the first row that answers yes. Events without a
 * result call every row that has the operation. Events with a result stop at the first error, and
 * resume walks the rows backwards. Redraw is the exception: it runs every row and records a
 * failure on the display so that DisplayPartsRedrawOwed can retry. Rows are held by address and
 * not owned, so a row must stay alive while attached.
 */
#include "display/display_parts.h"

#include <algorithm>

#include "display/display.h"

namespace {

std::vector<const qzDisplayPart*> parts;

// The walks go by index and read the size each step: a row that attaches or detaches a row
// meanwhile does not leave them on freed storage.

// Calls the operation of every row that has one.
template <typename Op, typename... Args>
void Tell(Op qzDisplayPart::*op, Args... args) {
    for (size_t i = 0; i < parts.size(); i++)
        if (const Op fn = parts[i]->*op) fn(args...);
}

// 1 when some row answers yes.
template <typename Op, typename... Args>
int Any(Op qzDisplayPart::*op, Args... args) {
    // Stops at the first yes, so the rows after it are not asked.
    for (size_t i = 0; i < parts.size(); i++)
        if (const Op fn = parts[i]->*op; fn && fn(args...)) return 1;
    return 0;
}

// Calls the rows in order until one fails; 0 or that error.
template <typename Op, typename... Args>
int UntilError(Op qzDisplayPart::*op, Args... args) {
    for (size_t i = 0; i < parts.size(); i++)
        if (const Op fn = parts[i]->*op)
            if (int error = fn(args...)) return error;
    return 0;
}

}  // namespace

void AttachDisplayPart(const qzDisplayPart* part) {
    // A null row, or one already attached, is ignored, so attaching a row again does not move it
    // to a new order.
    if (!part || std::find(parts.begin(), parts.end(), part) != parts.end()) return;
    // The row goes in before the first row of greater order, so after every row of equal order:
    // with orders 10, 20, 20, 30, a new 20 goes in just before the 30.
    const auto later =
        std::find_if(parts.begin(), parts.end(), [part](const qzDisplayPart* row) { return row->order > part->order; });
    parts.insert(later, part);
}

// Removes every entry with that address; a row that is not attached leaves the list unchanged.
void DetachDisplayPart(const qzDisplayPart* part) { std::erase(parts, part); }

void SetDisplayPartAttached(const qzDisplayPart* part, bool attached) {
    if (attached)
        AttachDisplayPart(part);
    else
        DetachDisplayPart(part);
}

const std::vector<const qzDisplayPart*>& AttachedDisplayParts() { return parts; }

int DisplayPartsHandleClose(const qzDisplay* display) { return Any(&qzDisplayPart::handlesClose, display); }

int DisplayPartsBusy(const qzDisplay* display) { return Any(&qzDisplayPart::busy, display); }

int DisplayPartsAttached(const qzDisplay* display, int notAsLayer, int checkLayers) {
    return Any(&qzDisplayPart::attached, display, notAsLayer, checkLayers);
}

int DisplayPartsCover(const qzBGPic* pic) { return Any(&qzDisplayPart::covers, pic); }

int DisplayPartsCoverArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const qzDisplay* display = CurrentDisplay();
    // With no current display the rows are not asked.
    return display ? Any(&qzDisplayPart::coversArea, display, x1, y1, x2, y2) : 0;
}

int DisplayPartsHitTest(const qzDisplay* display, int32_t x, int32_t y) {
    return Any(&qzDisplayPart::hitTest, display, x, y);
}

qzBitMap* DisplayPartsMask(qzDisplay* display) {
    // The first non-null mask is returned, and the rows after it are not called.
    for (size_t i = 0; i < parts.size(); i++)
        if (parts[i]->mask)
            if (qzBitMap* mask = parts[i]->mask(display)) return mask;
    return nullptr;
}

void DisplayPartsStop(VmState* state, qzDisplay* display) { Tell(&qzDisplayPart::stop, state, display); }

void DisplayPartsLeave(VmState* state, qzDisplay* display, qzBGPic* previous) {
    Tell(&qzDisplayPart::leave, state, display, previous);
}

void DisplayPartsForget(qzDisplay* display) { Tell(&qzDisplayPart::forget, display); }

int DisplayPartsSuspend(VmState* state, qzDisplay* display, int keepObjects) {
    return UntilError(&qzDisplayPart::suspend, state, display, keepObjects);
}

int DisplayPartsResume(VmState* state, qzDisplay* display, int restoreObjects) {
    // Walks from the last row to the first. A resume that detaches rows can shrink the list below
    // i, and those indices are skipped: with three rows, if the third detaches two, i = 2 is
    // skipped and the first row still runs.
    for (size_t i = parts.size(); i > 0; i--) {
        if (i > parts.size()) continue;
        if (const auto fn = parts[i - 1]->resume)
            if (int error = fn(state, display, restoreObjects)) return error;
    }
    return 0;
}

int DisplayPartsRedraw(qzDisplay* display) {
    // Every row redraws even after a failure; first keeps the earliest error.
    int first = 0;
    for (size_t i = 0; i < parts.size(); i++)
        if (const auto fn = parts[i]->redraw)
            if (int error = fn(display); error && !first) first = error;
    // Cleared only when every row succeeded; a failure leaves it set for DisplayPartsRedrawOwed.
    display->partsRedrawOwed = first != 0;
    return first;
}

void DisplayPartsRedrawOwed(qzDisplay* display) {
    // The retry redraws every row, not only the ones that failed.
    if (display->partsRedrawOwed) DisplayPartsRedraw(display);
}

void DisplayPartsRescale(VmState* state, qzDisplay* display, uint32_t refreshFlags) {
    Tell(&qzDisplayPart::rescale, state, display, refreshFlags);
}

int DisplayPartsEndSelect(VmState* state, qzDisplay* display) {
    return UntilError(&qzDisplayPart::endSelect, state, display);
}

void DisplayPartsInputReset(qzDisplay* display) { Tell(&qzDisplayPart::inputReset, display); }

int DisplayPartsPrepare(VmState* state) { return UntilError(&qzDisplayPart::prepare, state); }

int DisplayPartsPictureModify(VmState* state, qzBGPic* pic) {
    return UntilError(&qzDisplayPart::pictureModify, state, pic);
}

int DisplayPartsPictureScaled(VmState* state, qzBGPic* pic) {
    return UntilError(&qzDisplayPart::pictureScaled, state, pic);
}

void DisplayPartsPictureUnscaled(VmState* state, qzBGPic* pic) { Tell(&qzDisplayPart::pictureUnscaled, state, pic); }

void DisplayPartsPictureFreed(VmState* state, qzBGPic* pic) { Tell(&qzDisplayPart::pictureFreed, state, pic); }

void DisplayPartsLayerRemoved(VmState* state, qzBGPic* pic, qzLayer* layer) {
    Tell(&qzDisplayPart::layerRemoved, state, pic, layer);
}

void DisplayPartsLayerReplaced(qzBGPic* pic, const qzLayer* from, qzLayer* to) {
    Tell(&qzDisplayPart::layerReplaced, pic, from, to);
}
