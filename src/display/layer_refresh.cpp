/*
 * Keeps what a display shows of its picture up to date as layers change. Callers report changed
 * rectangles or layer changes; each rectangle is either redrawn at once through RedrawLayersRect
 * into the display's back buffer and then presented, or, while the picture is selected in layers
 * mode, collected in the display's rectangle list until FlushDeferredRefresh redraws them. A
 * layer's bounds include its border and shadow, so moves and content changes refresh the union of
 * the old and new bounds. UpdateLayerOnDisplay can skip the redraw and copy a plain, uncovered
 * layer straight to the window. Position and content changes keep the base, transformed and
 * display states in step.
 */
#include "display/layer_refresh.h"

#include <algorithm>
#include <cmath>

#include "base/error_codes.h"
#include "base/out_of_memory.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "display/layer_list.h"
#include "display/layer_redraw.h"
#include "display/layer_source.h"
#include "display/picture.h"
#include "display/rect_list.h"
#include "display/safe_blt.h"
#include "display/window_present.h"
#include "gfx/blit.h"
#include "gfx/clip_region.h"
#include "gfx/copy_bitmap.h"
#include "layers/layer_hooks.h"

// A box with width or height below 1 adds nothing, so the other box comes back unchanged. Right
// and bottom edges are taken in 64 bits so boxes near INT32_MAX do not wrap, and the size is
// clamped to INT32_MAX. Example: {0,0,10,10} and {5,5,10,10} give {0,0,15,15}.
qzLayerBox UniteLayerBoxes(const qzLayerBox& a, const qzLayerBox& b) {
    if (a.width < 1 || a.height < 1) return b;
    if (b.width < 1 || b.height < 1) return a;
    const int64_t x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
    const int64_t x2 = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t y2 = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return {int32_t(x1), int32_t(y1), int32_t(std::min<int64_t>(x2 - x1, INT32_MAX)),
            int32_t(std::min<int64_t>(y2 - y1, INT32_MAX))};
}

namespace {

// True only when both boxes have area and share at least one pixel; boxes that merely touch (a.x +
// a.width == b.x) do not meet. The sums are 64-bit.
bool Meets(const qzLayerBox& a, const qzLayerBox& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && int64_t(a.x) < int64_t(b.x) + b.width &&
           int64_t(b.x) < int64_t(a.x) + a.width && int64_t(a.y) < int64_t(b.y) + b.height &&
           int64_t(b.y) < int64_t(a.y) + a.height;
}

// The display's redraw target and the size it redraws at.
bool DisplayTarget(qzDisplay* display) { return display && display->bgpic && display->secondBuffer; }

// Moves a state's anchor point to x, y: the untransformed top-left follows the anchor over the
// source size, the drawn top-left keeps its distance to it; a line's end points move along.
void MoveStateAnchor(qzLayer* layer, qzLayerState* st, int32_t x, int32_t y) {
    // The offset of the drawn top-left from the untransformed one is taken before the move and
    // added back at the end, so the drawn box keeps its place relative to the untransformed one.
    const int32_t dx = st->left - st->untransformedLeft, dy = st->top - st->untransformedTop;
    // A line moves by the anchor's delta, and its end points are shifted by the same amount
    // through the kind's moveContent hook when the kind has one.
    if (layer->type == QZ_LAYER_LINE) {
        const int32_t mx = x - st->x, my = y - st->y;
        st->untransformedLeft += mx;
        st->untransformedTop += my;
        const qzLayerKindOps& ops = LayerKindOps(layer->type);
        if (ops.moveContent) ops.moveContent(st, mx, my);
    } else {
        // The untransformed top-left is the anchor minus the anchor fraction of the source size,
        // truncated: anchorx 0.5, sourceWidth 101 and x 200 give 200 - 50 = 150.
        st->untransformedLeft = x - int32_t(std::trunc(layer->anchorx * st->sourceWidth));
        st->untransformedTop = y - int32_t(std::trunc(layer->anchory * st->sourceHeight));
    }
    st->x = x;
    st->y = y;
    st->left = st->untransformedLeft + dx;
    st->top = st->untransformedTop + dy;
}

// A run of refreshed rectangles remembers this many, and a rectangle is cut into at most this
// many uncovered parts; beyond either the rectangle is simply redrawn whole.
constexpr int kRefreshRun = 64;
constexpr int kMaxUncoveredParts = 32;

// The parts of box that none of the done boxes covers, into out; -1 when they would be more than
// kMaxUncoveredParts.
int UncoveredParts(const qzLayerBox& box, const qzLayerBox* done, int doneCount, qzLayerBox* out) {
    // Parts alternate between out and spare: each done box reads the current array and writes what
    // it leaves into the other, and the two are swapped after each done box.
    qzLayerBox spare[kMaxUncoveredParts];
    qzLayerBox* parts = out;
    qzLayerBox* next = spare;
    int count = 1;
    parts[0] = box;
    // Stops early once count is 0, meaning the done boxes cover the whole box; 0 parts are then
    // returned.
    for (int d = 0; d < doneCount && count > 0; d++) {
        const qzLayerBox& cut = done[d];
        int kept = 0;
        for (int p = 0; p < count; p++) {
            const qzLayerBox& part = parts[p];
            if (!Meets(part, cut)) {
                if (kept == kMaxUncoveredParts) return -1;
                next[kept++] = part;
                continue;
            }
            // A meeting part splits into at most four pieces, so room for four is required before
            // cutting, even when fewer come out.
            if (kept + 4 > kMaxUncoveredParts) return -1;
            const int32_t right = part.x + part.width, bottom = part.y + part.height;
            const int32_t cutRight = cut.x + cut.width, cutBottom = cut.y + cut.height;
            const int32_t top = std::max(part.y, cut.y), below = std::min(bottom, cutBottom);
            // Strips above and below the cut take the part's full width; the left and right strips
            // take only the band top..below, so no pieces overlap. Part {0,0,10,10} cut by
            // {3,3,4,4} leaves {0,0,10,3}, {0,7,10,3}, {0,3,3,4} and {7,3,3,4}. A part inside the
            // cut leaves nothing.
            if (cut.y > part.y) next[kept++] = {part.x, part.y, part.width, cut.y - part.y};
            if (cutBottom < bottom) next[kept++] = {part.x, cutBottom, part.width, bottom - cutBottom};
            if (cut.x > part.x) next[kept++] = {part.x, top, cut.x - part.x, below - top};
            if (cutRight < right) next[kept++] = {cutRight, top, right - cutRight, below - top};
        }
        std::swap(parts, next);
        count = kept;
    }
    // After an odd number of swaps the result lies in spare and is copied back, so the caller
    // always reads out.
    if (parts != out) std::copy(parts, parts + count, out);
    return count;
}

}  // namespace

// Nonzero means rectangles for this picture are collected in the display's list instead of drawn
// at once.
int PictureRefreshDeferred(const qzDisplay* display, const qzBGPic* pic) {
    // Only the current display has a selection (selecting another display ends it), and the
    // picture selected in layers mode is then the current one.
    return display && pic && display->outputKind == QZ_OUTPUT_BGPICLAYERS && display == CurrentDisplay() &&
           CurrentBGPic() == pic;
}

void RefreshArea(VmState* state, const qzBGPic* pic, int32_t x, int32_t y, int32_t width, int32_t height) {
    const qzLayerBox box = {x, y, width, height};
    RefreshAreas(state, pic, &box, 1);
}

void RefreshAreas(VmState* state, const qzBGPic* pic, const qzLayerBox* boxes, int32_t count) {
    qzDisplay* display = DisplayShowingPicture(pic);
    // A picture shown on no display records nothing.
    if (!display) return;
    if (!PictureRefreshDeferred(display, pic)) {
        RefreshDisplayRects(state, display, boxes, count);
        return;
    }
    // Deferred: empty boxes are dropped and the rest queued unclipped in the display's list, to be
    // drawn when FlushDeferredRefresh runs.
    for (int32_t i = 0; i < count; i++)
        if (boxes[i].width > 0 && boxes[i].height > 0)
            AddRectToList(&display->rectList, boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
}

void RefreshDisplayRect(VmState* state, qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height) {
    const qzLayerBox box = {x, y, width, height};
    RefreshDisplayRects(state, display, &box, 1);
}

void RefreshDisplayRects(VmState* state, qzDisplay* display, const qzLayerBox* boxes, int32_t count) {
    // Without a picture or back buffer nothing is drawn and the boxes are not kept.
    if (!DisplayTarget(display)) return;
    const qzBGPic* current = display->bgpic;
    qzBitMap* buffer = display->secondBuffer;
    // The window shows what the rectangles before in the run presented: without hooks that are
    // told of every rectangle, and where the window shows the picture as it is (scaling may redo
    // the whole picture per presentation), only the parts redrawn anew are presented.
    const bool presentParts = !display->hooks && !WindowScalesPicture(display);
    // The clipped boxes already redrawn in this call, so their overlap with later boxes is not
    // redrawn again.
    qzLayerBox done[kRefreshRun] = {};
    int doneCount = 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t x = boxes[i].x, y = boxes[i].y, width = boxes[i].width, height = boxes[i].height;
        if (width < 1 || height < 1) continue;
        // A box wholly outside the picture is skipped; the 64-bit sums keep a huge width from
        // wrapping.
        if (!(int64_t(x) + width > 0 && x < current->width && int64_t(y) + height > 0 && y < current->height)) continue;
        // Cut to the picture.
        if (x < 0) width += x, x = 0;
        if (y < 0) height += y, y = 0;
        width = int32_t(std::min<int64_t>(width, int64_t(current->width) - x));
        height = int32_t(std::min<int64_t>(height, int64_t(current->height) - y));
        if (width < 1 || height < 1) continue;
        // What the rectangles before it in this run redrew is in the back buffer already: only the
        // rest is redrawn.
        const qzLayerBox box = {x, y, width, height};
        qzLayerBox parts[kMaxUncoveredParts];
        // A box covered wholly by earlier ones gives 0 parts and is not redrawn; when parts are
        // not presented alone, the whole box is still presented.
        int partCount = UncoveredParts(box, done, doneCount, parts);
        // Too many pieces: the box is redrawn whole, drawing again over what is already done.
        if (partCount < 0) {
            parts[0] = box;
            partCount = 1;
        }
        for (int p = 0; p < partCount; p++)
            RedrawLayersRect(state, display, display->bgpic, buffer, parts[p].x, parts[p].y, parts[p].width,
                             parts[p].height, 0);
        if (presentParts) {
            for (int p = 0; p < partCount; p++)
                PresentPictureRect(display, buffer, parts[p].x, parts[p].y, parts[p].width, parts[p].height);
        } else {
            PresentPictureRect(display, buffer, x, y, width, height);
        }
        // Once the run memory is full it starts over, with doneCount 0, so only this box is
        // remembered and the earlier ones no longer spare later boxes. The whole clipped box is
        // stored, not just its redrawn parts.
        if (doneCount == kRefreshRun) doneCount = 0;
        done[doneCount++] = box;
    }
}

void RefreshRectList(VmState* state, qzDisplay* display, const qzRectList* list) {
    // A full list redraws the whole picture as one rectangle, ignoring its entries.
    if (list->full) {
        if (display && display->bgpic)
            RefreshDisplayRect(state, display, 0, 0, display->bgpic->width, display->bgpic->height);
        return;
    }
    qzLayerBox run[kRefreshRun];
    int count = 0;
    for (int32_t i = 0; i < list->count; i++) {
        const qzCornerRect& r = list->rects[i];
        if (r.deleted) continue;
        // Corner rectangles are inclusive: x1 2 and x2 5 give width 4. The difference is taken in
        // 64 bits.
        run[count++] = {r.x1, r.y1, int32_t(int64_t(r.x2) - r.x1 + 1), int32_t(int64_t(r.y2) - r.y1 + 1)};
        // Batches of kRefreshRun entries, each one run whose overlaps RefreshDisplayRects can
        // remember.
        if (count == kRefreshRun) {
            RefreshDisplayRects(state, display, run, count);
            count = 0;
        }
    }
    // The remaining entries, possibly none.
    RefreshDisplayRects(state, display, run, count);
}

// display must not be null. Every layer's pending flag is cleared whether or not noRefresh is set,
// and the list is cleared either way, so with noRefresh the collected rectangles are dropped
// undrawn.
void FlushDeferredRefresh(VmState* state, qzDisplay* display, int noRefresh) {
    if (display->bgpic)
        for (qzLayer* layer = FirstLayer(display->bgpic); layer; layer = NextLayer(layer)) layer->pending = 0;
    if (!noRefresh) {
        MergeRectList(&display->rectList);
        RefreshRectList(state, display, &display->rectList);
    }
    ClearRectList(&display->rectList);
}

void AddDisplayDirtyRect(qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The rectangle is given in the script's pixels.
    const qzSize size = DisplayPictureSize(display);
    // A rectangle starting at or before 0 and reaching the picture size marks the list full
    // instead of being added: on 640x480, {0,0,640,480} marks it full, {1,0,640,480} is added.
    // Without a picture it is always added.
    if (display->bgpic && x < 1 && y < 1 && int64_t(x) + width >= size.width && int64_t(y) + height >= size.height) {
        MarkRectListFull(&display->rectList);
        return;
    }
    AddRectToList(&display->rectList, x, y, width, height);
}

// The drawn box united with the border and shadow boxes. Passing st != layer->display means only
// the display state takes the display's scale factors; other states are measured at factor 1.
qzLayerBox GetLayerBounds(VmState* state, qzLayer* layer, qzLayerState* st) {
    qzLayerBox box = {st->left, st->top, st->width, st->height};
    double scaleX, scaleY;
    GetLayerDrawScale(DisplayOfLayer(layer), st != layer->display, &scaleX, &scaleY);
    // Measuring may render the border as a side effect, so bounds are right even just after the
    // state's caches were dropped.
    if (layer->border.border) {
        // A box without the border that memory ran out for would leave it undrawn.
        ThrowIfOutOfMemory(RenderLayerBorder(state, layer, st, scaleX, scaleY));
        // Rendering can fail for reasons other than memory and leave no border bitmap; the box
        // then has no border part.
        if (st->border.bitmap) {
            qzLayerBox border;
            GetLayerBorderBox(layer, st, &border.x, &border.y, &border.width, &border.height);
            box = UniteLayerBoxes(box, border);
        }
    }
    if (layer->shadow.shadow) {
        qzLayerBox shadow;
        GetLayerShadowBox(layer, st, scaleX, scaleY, &shadow.x, &shadow.y, &shadow.width, &shadow.height);
        box = UniteLayerBoxes(box, shadow);
    }
    return box;
}

void AddLayerToDirtyRegion(VmState* state, qzRectList* list, qzLayer* layer) {
    const qzLayerBox box = GetLayerBounds(state, layer, layer->display);
    AddRectToList(list, box.x, box.y, box.width, box.height);
}

// 1 when no layer after this one in the list meets its drawn box. The layer's own border and
// shadow are not counted; the border boxes of those after it are read without rendering them.
int IsLayerUncovered(const qzBGPic* pic, const qzLayer* layer) {
    const qzLayerState* st = layer->display;
    const qzLayerBox box = {st->left, st->top, st->width, st->height};
    double scaleX, scaleY;
    // Factor 0 for pictureResolution: the display's factors, as display states are measured.
    GetLayerDrawScale(DisplayShowingPicture(pic), 0, &scaleX, &scaleY);
    for (qzLayer* above = NextLayer(layer); above; above = NextLayer(above)) {
        if (above->hidden || above->pending || above->type == QZ_LAYER_NOOBJECT) continue;
        // The whole bounds: a shadow or border above covers too.
        const qzLayerState* a = above->display;
        qzLayerBox bounds = {a->left, a->top, a->width, a->height};
        if (above->border.border) {
            qzLayerBox border;
            GetLayerBorderBox(above, a, &border.x, &border.y, &border.width, &border.height);
            bounds = UniteLayerBoxes(bounds, border);
        }
        if (above->shadow.shadow) {
            qzLayerBox shadow;
            GetLayerShadowBox(above, a, scaleX, scaleY, &shadow.x, &shadow.y, &shadow.width, &shadow.height);
            bounds = UniteLayerBoxes(bounds, shadow);
        }
        if (Meets(box, bounds)) return 0;
    }
    return 1;
}

void UpdateLayerOnDisplay(VmState* state, qzLayer* layer, int direct) {
    if (layer->hidden) return;
    qzLayerState* st = layer->display;
    const qzBGPic* pic = FindBGPicOfLayer(layer);
    qzDisplay* display = DisplayShowingPicture(pic);
    if (!display) return;
    // Not direct: the whole bounds go through the normal refresh, which may defer them.
    if (!direct) {
        const qzLayerBox bounds = GetLayerBounds(state, layer, st);
        RefreshArea(state, pic, bounds.x, bounds.y, bounds.width, bounds.height);
        return;
    }
    // The drawn box, cut to the clip region and the picture.
    int dx = st->left, dy = st->top, width = st->width, height = st->height;
    qzLayerSource source;
    // When the source bitmaps cannot be had, the drawn box is refreshed through the redraw
    // instead.
    if (GetLayerSourceBitmaps(state, layer, st, 1, 1, -1, &source) != 0 || !source.trio.bitmap) {
        RefreshArea(state, pic, st->left, st->top, st->width, st->height);
        return;
    }
    const qzLayerShownRect shown = LayerShownRect(layer, st, source);
    int sx = shown.x, sy = shown.y;
    ClipBlitRect(st->clipRegion, &sx, &sy, &dx, &dy, &width, &height, source.trio.bitmap->width,
                 source.trio.bitmap->height, pic->width, pic->height, st->clipRegion != nullptr);
    // Nothing of the layer lies inside the clip region and the picture: nothing is shown.
    if (width < 1 || height < 1) return;
    const bool shapedClip = st->clipRegion && st->clipRegion->mask;
    // Any mask, transparency, shadow, border, shaped clip region, layer above, missing target or
    // deferred refresh sends the change back to a full refresh of the bounds, which composes the
    // layers through RedrawLayersRect.
    const bool plain = !shapedClip && !source.trio.mask && !layer->transparency && !layer->shadow.shadow &&
                       !layer->border.border && IsLayerUncovered(pic, layer) && DisplayTarget(display) &&
                       !PictureRefreshDeferred(display, pic);
    if (!plain) {
        const qzLayerBox bounds = GetLayerBounds(state, layer, st);
        RefreshArea(state, pic, bounds.x, bounds.y, bounds.width, bounds.height);
        return;
    }
    const bool unscaled =
        !display->autoScale && !display->layerScale && display->scaleX == 1.0 && display->scaleY == 1.0;
    // With no alpha on an unscaled display the source bitmap is presented straight, without going
    // through the back buffer.
    if (!source.trio.alpha && unscaled) {
        PresentPicture(
            display,
            {.source = source.trio.bitmap, .sx = sx, .sy = sy, .x = dx, .y = dy, .width = width, .height = height});
        return;
    }
    qzBitMap* buffer = display->secondBuffer;
    // Otherwise the layer is copied into the back buffer, blended through its alpha when it has
    // one, and that rectangle presented from there.
    if (source.trio.alpha)
        BlitBitMapAlpha(source.trio.bitmap, sx, sy, buffer, dx, dy, width, height, source.trio.alpha);
    else
        BlitBitMap(source.trio.bitmap, sx, sy, buffer, dx, dy, width, height);
    PresentPictureRect(display, buffer, dx, dy, width, height);
}

// Example: from->left 10, from->marginX 2 and scaleX 1.5 give 18; with st->marginX 3, left becomes
// 15. The int32_t cast truncates toward zero.
void PlaceScaledState(const qzLayerState* from, qzLayerState* st, double scaleX, double scaleY) {
    // The content less its margin scales; the margin of the scaled drawing is its own.
    st->left = int32_t((double(from->left) + from->marginX) * scaleX) - st->marginX;
    st->top = int32_t((double(from->top) + from->marginY) * scaleY) - st->marginY;
    st->x = int32_t((double(from->x) + from->marginX) * scaleX) - st->marginX;
    st->y = int32_t((double(from->y) + from->marginY) * scaleY) - st->marginY;
}

void RefreshLayerChange(VmState* state, qzLayer* layer, int32_t oldWidth, int32_t oldHeight, int32_t newX, int32_t newY,
                        int noRefresh, int relative, qzRectList* rectList) {
    const bool decorated = layer->shadow.shadow || layer->border.border;
    qzLayerBox oldBounds = {};
    // Old bounds are taken before any state moves, since they follow the current position and
    // decoration.
    if (decorated) oldBounds = GetLayerBounds(state, layer, layer->display);
    qzLayerState* st = layer->display;
    qzLayerBox area;
    if (newX == QZ_LAYER_KEEPPOSITION && newY == QZ_LAYER_KEEPPOSITION) {
        // Position kept: a box at the current top-left wide and high enough for both the old and
        // the current size.
        area = {st->left, st->top, std::max(st->width, oldWidth), std::max(st->height, oldHeight)};
    } else {
        const qzLayerBox before = {st->left, st->top, st->width, st->height};
        qzLayerState* base = layer->base;
        int32_t x = base->x, y = base->y;
        // Per axis, a relative flag makes newX an offset from the base anchor: base x 100 and newX
        // -20 give 80; otherwise it is absolute.
        if (newX != QZ_LAYER_KEEPPOSITION) x = (relative & QZ_MOVE_RELATIVEX) ? base->x + newX : newX;
        if (newY != QZ_LAYER_KEEPPOSITION) y = (relative & QZ_MOVE_RELATIVEY) ? base->y + newY : newY;
        const int32_t moveX = x - base->x, moveY = y - base->y;
        MoveStateAnchor(layer, base, x, y);
        qzLayerState* transformed = layer->transformed;
        // The transformed state moves by the same delta as the base, keeping its offset from it.
        if (transformed != base) MoveStateAnchor(layer, transformed, transformed->x + moveX, transformed->y + moveY);
        // A separate display state is placed anew from the transformed one by the display's scale,
        // not moved by the delta.
        if (st != transformed) {
            double scaleX, scaleY;
            GetLayerDrawScale(DisplayOfLayer(layer), 0, &scaleX, &scaleY);
            PlaceScaledState(transformed, st, scaleX, scaleY);
        }
        // The union of the old and the new box.
        area.x = std::min(before.x, st->left);
        area.y = std::min(before.y, st->top);
        // Covers both boxes, sometimes more: before {0, width 30} and after {5, width 10} give
        // width 35 though the union is 30.
        area.width = std::max(before.x, st->left) - area.x + std::max(before.width, st->width);
        area.height = std::max(before.y, st->top) - area.y + std::max(before.height, st->height);
    }
    // noRefresh: the states are already moved; nothing is refreshed or recorded.
    if (noRefresh) return;
    // Decorated layers add the old and new full bounds; measuring the new ones may render the
    // border.
    if (decorated) area = UniteLayerBoxes(UniteLayerBoxes(area, oldBounds), GetLayerBounds(state, layer, st));
    // With a list the caller collects the area; otherwise it is refreshed now or deferred.
    if (rectList)
        AddRectToList(rectList, area.x, area.y, area.width, area.height);
    else
        RefreshArea(state, FindBGPicOfLayer(layer), area.x, area.y, area.width, area.height);
}

namespace {

// The content part of SetLayerContentSize on the layer's display state: the size, the top-left and
// the bitmaps, and what was derived from the old content dropped. 0 or ERR_MEM.
int SetStateContent(qzLayer* layer, qzLayerState* st, int32_t x, int32_t y, int32_t width, int32_t height,
                    qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha, int flags, bool derivedStay) {
    st->width = width;
    st->height = height;
    // A line without QZ_CONTENT_KEEPLINEANCHOR gets its top-left set straight to x, y; the anchor
    // point is left as it was.
    if (layer->type == QZ_LAYER_LINE && !(flags & QZ_CONTENT_KEEPLINEANCHOR)) {
        st->left = st->untransformedLeft = x;
        st->top = st->untransformedTop = y;
    } else if (st == layer->base) {
        st->sourceWidth = width;
        st->sourceHeight = height;
        st->left = st->untransformedLeft = st->x - int32_t(std::trunc(layer->anchorx * width));
        st->top = st->untransformedTop = st->y - int32_t(std::trunc(layer->anchory * height));
    } else {
        // Other states get only a new drawn top-left; their untransformed top-left and source size
        // stay.
        st->left = st->x - int32_t(std::trunc(layer->anchorx * width));
        st->top = st->y - int32_t(std::trunc(layer->anchory * height));
    }
    if (bitmap) {
        // The state takes ownership of the new trio and frees the old one; a null bitmap keeps the
        // old content, whatever mask and alpha were passed.
        FreeBitMapTrio(&st->own);
        st->own = {bitmap, mask, alpha};
    }
    // Derived bitmaps stay; this path always returns 0.
    if (derivedStay) return 0;
    // The filtered copy, border and shadow belong to the old content; once dropped, they are built
    // again for the new one.
    FreeBitMapTrio(&st->cached);
    FreeBitMapTrio(&st->border);
    DeleteAlphaBitMap(st->shadowAlpha);
    st->shadowAlpha = nullptr;
    // A resized copy is rebuilt only when one existed.
    if (!st->resized.bitmap) return 0;
    FreeBitMapTrio(&st->resized);
    // The copy is cut to the smaller of the new size and the bitmap: width 100 over an 80-wide
    // bitmap copies 80.
    if (st->own.bitmap &&
        CopyBitMap(st->own.bitmap, st->own.mask, st->own.alpha, 0, 0, std::min(width, st->own.bitmap->width),
                   std::min(height, st->own.bitmap->height), 0, &st->resized.bitmap,
                   st->own.mask ? &st->resized.mask : nullptr, st->own.alpha ? &st->resized.alpha : nullptr) != 0)
        return ERR_MEM;
    return 0;
}

}  // namespace

int SetLayerContentSize(VmState* state, qzLayer* layer, const qzLayerBox* oldBox, int32_t x, int32_t y, int32_t width,
                        int32_t height, qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha, int flags, int noRefresh) {
    // Old bounds, border and shadow included, are taken before the change; the caller's oldBox is
    // added unless it is null or its width is -1.
    qzLayerBox old = GetLayerBounds(state, layer, layer->display);
    if (oldBox && oldBox->width != -1) old = UniteLayerBoxes(old, *oldBox);
    // While an asynchronous draw object draws into the layer, what was derived from the content
    // stays and the object is told instead. The object may make the layer's states anew (a display
    // that rescales its layers does): only the layer itself is read after it was told.
    const bool toldObject = LayerUsedByAsyncDraw(layer);
    // Only the layer's display state is changed here.
    int error = SetStateContent(layer, layer->display, x, y, width, height, bitmap, mask, alpha, flags, toldObject);
    const qzLayerSystemHooks& hooks = LayerSystemHooks();
    // When the object was told, SetStateContent returned 0, so the hook's result becomes the
    // result.
    if (toldObject && hooks.broadcastAsyncDraw) error = hooks.broadcastAsyncDraw(1, layer);
    // Hidden, pending or noRefresh layers still get their content; only the refresh is skipped.
    // The new bounds render the border again, as its cache was dropped.
    if (!layer->hidden && !layer->pending && !noRefresh) {
        const qzLayerBox area = UniteLayerBoxes(old, GetLayerBounds(state, layer, layer->display));
        RefreshArea(state, FindBGPicOfLayer(layer), area.x, area.y, area.width, area.height);
    }
    return error;
}
