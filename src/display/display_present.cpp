/*
 * Shows bitmaps and simple drawing on displays, passes each drawing step on to the display's
 * hooks, keeps one scaled presentation buffer shared by every display, and runs the frame-rate and
 * vertical-blank waits. Drawing goes to the display window first, then SendDisplayHookMessage
 * calls each hook once in the order AddDisplayHook appended them. It finds the next hook by
 * rescanning the list for an unvisited one, so a callback may remove hooks. While
 * RefreshHookDisplay runs, hookBeingRefreshed narrows every message to that one hook. Video frames
 * wait in each display's pending-repaint list under repaintMutex until FlushPendingDisplayRepaints
 * puts them on the window or into their video layer.
 */
#include "display/display_present.h"

#include <algorithm>
#include <new>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_monitors.h"
#include "display/display_parts.h"
#include "display/display_pixels.h"
#include "display/display_refresh.h"
#include "display/display_scale.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_replace.h"
#include "display/window_present.h"
#include "gfx/bitmap.h"
#include "gfx/frame_limit.h"
#include "gfx/scale_bitmap.h"
#include "platform/display_adapter.h"
#include "platform/host/backend_draw.h"
#include "platform/os_time.h"
#include "platform/os_timer.h"
#include "runtime/event_queue.h"

namespace {

// The scaled presentation buffer shared by all displays, kept at the last size asked for.
qzBitMap* scaledBuffer = nullptr;

// True when scaledBuffer now exists at exactly width x height; a size change frees the old buffer
// first, so a failed allocation leaves scaledBuffer null.
bool EnsureScaledBuffer(int32_t width, int32_t height) { return ScaledPresentationBuffer(width, height) != nullptr; }

// Sends QZ_HOOKMSG_PRESENT with a 14-slot message: 0 pixels or adapter handle, 1 which of the two
// it is, 2-3 source size, 4-5 row length and pixel format (pixels only), 6-7 video-mask pixels and
// row length, 8-13 the rectangle.
void SendPresentMessage(qzDisplay* display, const qzBitMap* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                        int32_t width, int32_t height, uint32_t flags) {
    // Where videos play the hooks keep what they drew: the mask is clear there.
    qzBitMap* videoMask = (flags & QZ_PRESENT_NOVIDEOMASK) ? nullptr : DisplayPartsMask(display);
    // Both locks are held across the hook call and released only after it, so hooks may read the
    // pointers only while they are being called; a failed lock sends 0 in those slots.
    qzLockInfo maskLock{};
    const bool maskLocked = videoMask && LockBitMapPixels(videoMask, LOCKF_READONLY, &maskLock);
    qzLockInfo lock{};
    const bool adapterHandles = (DisplayAdapterFlags() & QZ_ADAPTER_HOOKHANDLES) != 0;
    const bool locked = !adapterHandles && LockBitMapPixels(source, LOCKF_READONLY, &lock);
    // With an adapter that takes handles the source is never locked, and slots 4 and 5 stay 0.
    intptr_t message[14] = {};
    if (adapterHandles) {
        message[0] = reinterpret_cast<intptr_t>(AdapterHandleOf(source));
        message[1] = QZ_HOOKSOURCE_ADAPTER;
    } else {
        message[0] = locked ? reinterpret_cast<intptr_t>(lock.pixels) : 0;
        message[1] = QZ_HOOKSOURCE_PIXELS;
        message[4] = locked ? lock.rowLength : 0;
        message[5] = locked ? lock.pixelFormat : 0;
    }
    message[2] = source->width;
    message[3] = source->height;
    message[6] = maskLocked ? reinterpret_cast<intptr_t>(maskLock.pixels) : 0;
    message[7] = maskLocked ? maskLock.rowLength : 0;
    message[8] = sx;
    message[9] = sy;
    message[10] = dx;
    message[11] = dy;
    message[12] = width;
    message[13] = height;
    SendDisplayHookMessage(display, QZ_HOOKMSG_PRESENT, message);
    if (locked) UnlockBitMapPixels(&lock);
    if (maskLocked) UnlockBitMapPixels(&maskLock);
    DeleteMaskBitMap(videoMask);
}

// A full screen whose window is larger than its display shows its backdrop around the display,
// as the backdrop's own window shows it behind: the window's pixels outside the display's (its
// letterbox strips included) are the backdrop picture's where the backdrop lies, black elsewhere.
void FillFullScreenSurround(qzDisplay* display) {
    int32_t windowWidth = 0, windowHeight = 0, originX = 0, originY = 0;
    if (!display->fullScreen || display->state != QZ_DISPSTATE_OPEN ||
        !GetDisplayWindowArea(display, &windowWidth, &windowHeight, &originX, &originY))
        return;
    // The display's rectangle, letterbox included, in window coordinates; e.g. a 1920x1080 window
    // with originX 320, originY 180, no letterbox and a 1280x720 display gives 320, 180 to 1600,
    // 900.
    const int32_t left = originX - display->letterboxLeft, top = originY - display->letterboxTop;
    const int32_t right = left + display->width, bottom = top + display->height;
    // The display covers the whole window: there is no surround to fill.
    if (left <= 0 && top <= 0 && right >= windowWidth && bottom >= windowHeight) return;
    // The backdrop's picture, where the backdrop's window lies in the full screen's.
    qzDisplay* backdrop = nullptr;
    if (display->backdropDisplay.number || display->backdropDisplay.pointer)
        FindDisplayById(display->backdropDisplay, &backdrop);
    const qzBitMap* picture = backdrop && backdrop->bgpic ? backdrop->bgpic->bitmap : nullptr;
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    // Without the monitor rectangle the backdrop cannot be placed, so the strips stay black.
    if (picture && GetDisplayMonitorRect(display, &mx, &my, &mw, &mh) != 0) picture = nullptr;
    // The picture's position in the full-screen window, kept in 64 bits so the intersection sums
    // below cannot overflow.
    const int64_t pictureX = picture ? int64_t(backdrop->x) - mx : 0,
                  pictureY = picture ? int64_t(backdrop->y) - my : 0;
    // The top and bottom strips run the full window width; the side strips lie only between them.
    // For the example above: 0,0 1920x180; 0,900 1920x180; 0,180 320x720; 1600,180 320x720.
    const struct {
        int32_t x, y, width, height;
    } strips[4] = {{0, 0, windowWidth, top},
                   {0, bottom, windowWidth, windowHeight - bottom},
                   {0, top, left, display->height},
                   {right, top, windowWidth - right, display->height}};
    for (const auto& s : strips) {
        if (s.width <= 0 || s.height <= 0) continue;
        // Strips are in window coordinates, while the display window calls take coordinates
        // relative to originX, originY; each strip is filled black before any picture is drawn
        // over it.
        RectFillDisplayWindow(display, s.x - originX, s.y - originY, s.width, s.height, 0);
        if (!picture) continue;
        // Only the part of the strip that the picture covers is blitted, at the same offset into
        // the picture.
        const int64_t x0 = std::max<int64_t>(s.x, pictureX), y0 = std::max<int64_t>(s.y, pictureY);
        const int64_t x1 = std::min<int64_t>(int64_t(s.x) + s.width, pictureX + picture->width);
        const int64_t y1 = std::min<int64_t>(int64_t(s.y) + s.height, pictureY + picture->height);
        if (x0 >= x1 || y0 >= y1) continue;
        BlitToDisplayWindow(picture, int32_t(x0 - pictureX), int32_t(y0 - pictureY), display, int32_t(x0 - originX),
                            int32_t(y0 - originY), int32_t(x1 - x0), int32_t(y1 - y0), 0, 0, 0, nullptr, nullptr);
    }
}

}  // namespace

void PresentDisplayRect(const qzBitMap* source, int32_t sx, int32_t sy, qzDisplay* display, int32_t dx, int32_t dy,
                        int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight, uint32_t flags,
                        const qzBitMap* mask, const qzBitMap* alpha) {
    if (!source || !display) return;
    // QZ_PRESENT_NOHOOKS keeps this presentation from the hooks even when the display has some.
    const bool hooks = display->hooks && !(flags & QZ_PRESENT_NOHOOKS);
    const bool adapter = IsDisplayAdapterActive() != 0;
    if (flags & QZ_PRESENT_BYPASS) {
        BlitToDisplayWindow(source, sx, sy, display, dx, dy, width, height, scaledWidth, scaledHeight, flags, mask,
                            alpha);
        return;
    }
    // The rectangle the hooks are sent can differ from the one drawn: after scaling here, hooks
    // always get the whole scaled buffer.
    const qzBitMap* hookSource = source;
    int32_t hx = sx, hy = sy, hdx = dx, hdy = dy, hw = width, hh = height;
    if (scaledWidth > 0 && scaledHeight > 0) {
        const bool adapterScales = adapter && (DisplayAdapterFlags() & QZ_ADAPTER_SCALES);
        if (adapterScales) {
            // The adapter scales the whole picture to the scaled size, as the player would: the
            // rectangle that changed is only a part of what it shows.
            sx = sy = dx = dy = 0;
            width = source->width;
            height = source->height;
            // With no hooks the adapter gets the whole unscaled picture and the scaled size, and
            // nothing is scaled here.
            if (!hooks) {
                BlitToDisplayWindow(source, 0, 0, display, 0, 0, width, height, scaledWidth, scaledHeight, flags, mask,
                                    alpha);
                return;
            }
        }
        if (!adapter && !hooks && (display->state != QZ_DISPSTATE_OPEN || !display->smoothScale)) {
            // The back end scales by nearest pixel: only the part that shows the rectangle is drawn
            // again, with the same pixels as a scaled presentation of the whole picture.
            BlitScaledPartToDisplayWindow(source, 0, 0, source->width, source->height, sx, sy, width, height, display,
                                          scaledWidth, scaledHeight, flags);
            return;
        }
        // Scaled here, into the shared buffer: the whole source at the scaled size, by nearest
        // pixel as the back end scales it.
        if (!EnsureScaledBuffer(scaledWidth, scaledHeight)) return;
        if (!display->smoothScale)
            ScaleBitmapNearest(source, 0, 0, source->width, source->height, scaledBuffer, 0, 0, scaledWidth,
                               scaledHeight, scaledWidth, scaledHeight);
        else if (ScaleBitMap(source, nullptr, nullptr, 0, 0, scaledBuffer, source->width, source->height, scaledWidth,
                             scaledHeight, 1, nullptr, nullptr, nullptr) != 0)
            return;
        // From here the hooks, and the window unless the adapter scales, get scaledBuffer at 0, 0
        // with the full scaled size; a failed allocation or a failed smooth scale returns before
        // anything is drawn or sent.
        flags |= QZ_PRESENT_SCALEDHERE;
        hookSource = scaledBuffer;
        hx = hy = hdx = hdy = 0;
        hw = scaledWidth;
        hh = scaledHeight;
        // When the adapter scales, the window still gets the whole unscaled source, and only the
        // hooks see the buffer.
        if (!adapterScales) {
            source = scaledBuffer;
            sx = sy = dx = dy = 0;
            width = scaledWidth;
            height = scaledHeight;
        }
    }
    // With an adapter active, a display that is not open is not drawn, but its hooks still hear of
    // the presentation.
    if (!adapter || display->state == QZ_DISPSTATE_OPEN)
        BlitToDisplayWindow(source, sx, sy, display, dx, dy, width, height, scaledWidth, scaledHeight, flags, mask,
                            alpha);
    if (hooks) SendPresentMessage(display, hookSource, hx, hy, hdx, hdy, hw, hh, flags);
}

// Reused while the size is unchanged. Any call with another size frees the buffer that earlier
// callers may still hold, whichever display asked for it.
qzBitMap* ScaledPresentationBuffer(int32_t width, int32_t height) {
    if (scaledBuffer && scaledBuffer->width == width && scaledBuffer->height == height) return scaledBuffer;
    DeleteBitMap(scaledBuffer);
    scaledBuffer = CreateBitMap(width, height, 0, nullptr);
    return scaledBuffer;
}

void FreeScaledPresentationBuffer() {
    DeleteBitMap(scaledBuffer);
    scaledBuffer = nullptr;
}

// 0 x 0 when no buffer exists.
void GetScaledPresentationBufferSize(int32_t* width, int32_t* height) {
    *width = scaledBuffer ? scaledBuffer->width : 0;
    *height = scaledBuffer ? scaledBuffer->height : 0;
}

// Only open displays draw; the window is drawn first, then hooks get x, y, width, height, colour.
void DisplayRectFill(qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    if (display->state != QZ_DISPSTATE_OPEN) return;
    RectFillDisplayWindow(display, x, y, width, height, colour);
    const intptr_t message[5] = {x, y, width, height, intptr_t(colour)};
    SendDisplayHookMessage(display, QZ_HOOKMSG_RECTFILL, message);
}

void DisplayWritePixel(qzDisplay* display, int32_t x, int32_t y, uint32_t colour) {
    if (display->state != QZ_DISPSTATE_OPEN) return;
    WritePixelDisplayWindow(display, x, y, colour);
    const intptr_t message[3] = {x, y, intptr_t(colour)};
    SendDisplayHookMessage(display, QZ_HOOKMSG_PIXEL, message);
}

void DisplayLine(qzDisplay* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (display->state != QZ_DISPSTATE_OPEN) return;
    LineDisplayWindow(display, x1, y1, x2, y2, colour);
    const intptr_t message[5] = {x1, y1, x2, y2, intptr_t(colour)};
    SendDisplayHookMessage(display, QZ_HOOKMSG_LINE, message);
}

// Display coordinates start inside the left and top letterbox, and w and h include the
// letterboxes. E.g. w 800 with left and right 40 fills -40..0 and 720..760.
void FillDisplayBorders(qzDisplay* display) {
    const int32_t left = display->letterboxLeft, top = display->letterboxTop;
    const int32_t right = display->letterboxRight, bottom = display->letterboxBottom;
    const int32_t w = display->width, h = display->height;
    if (left) DisplayRectFill(display, -left, -top, left, h, 0);
    if (top) DisplayRectFill(display, -left, -top, w, top, 0);
    if (right) DisplayRectFill(display, w - left - right, -top, right, h, 0);
    if (bottom) DisplayRectFill(display, -left, h - top - bottom, w, bottom, 0);
    FillFullScreenSurround(display);
}

// Each hook hears the message once even if callbacks remove hooks: every pass starts again from
// the head and takes the first unvisited hook.
void SendDisplayHookMessage(qzDisplay* display, int32_t code, const intptr_t* message) {
    if (!display->hooks) return;
    for (qzDisplayHook* h = display->hooks; h; h = h->next) h->visited = 0;
    for (;;) {
        qzDisplayHook* next = nullptr;
        for (qzDisplayHook* h = display->hooks; h; h = h->next) {
            if (h->visited) continue;
            // During RefreshHookDisplay only the hook being refreshed is called.
            if (display->hookBeingRefreshed && h != display->hookBeingRefreshed) continue;
            next = h;
            break;
        }
        if (!next) return;
        // Marked before the call: the callback may remove this hook or others.
        next->visited = 1;
        // Foreign hooks and hooks without a callback are marked visited but never called.
        if (!next->foreign && next->callback) next->callback(next, code, message, next->userData);
    }
}

void NotifyDisplayHooksResize(qzDisplay* display, int32_t width, int32_t height) {
    const intptr_t message[2] = {width, height};
    SendDisplayHookMessage(display, QZ_HOOKMSG_RESIZE, message);
}

// Returns null, adding nothing, while recording video, for an unknown display, when the background
// picture is missing or has a transparent colour, mask or alpha, or with hardware double
// buffering.
qzDisplayHook* AddDisplayHook(VmState*, const qzObjectId& displayId, qzDisplayHookCallback callback, void* userData,
                              const qzHookTag* tags, int foreign) {
    if (IsVideoRecording()) return nullptr;
    qzDisplay* display = nullptr;
    if (FindDisplayById(displayId, &display) != 0) return nullptr;
    const qzBGPic* pic = display->bgpic;
    if (!pic || pic->transparentColor != -1 || pic->mask || pic->alpha) return nullptr;
    if (display->doubleBufferHardware) return nullptr;
    auto* hook = new (std::nothrow) qzDisplayHook{nullptr, callback, userData, foreign, 0, 0, display};
    if (!hook) return nullptr;
    // Hooks are told the display's scaled size when display scaling is on and both sizes are set,
    // otherwise the picture's scaled size.
    const bool scaled = (display->autoScale || display->layerScale) && display->scaledWidth && display->scaledHeight;
    // The tag list ends at tag 0 or at a null list; tags 1 and 2 write an int32_t through value,
    // and tag 3 sets whether the hook hears vertical-blank waits.
    for (const qzHookTag* t = tags; t && t->tag; t++) {
        if (t->tag == 1 && t->value)
            *reinterpret_cast<int32_t*>(t->value) = scaled ? display->scaledWidth : pic->scaledWidth;
        if (t->tag == 2 && t->value)
            *reinterpret_cast<int32_t*>(t->value) = scaled ? display->scaledHeight : pic->scaledHeight;
        if (t->tag == 3) hook->wantsVWait = t->value != 0;
    }
    // Appended at the tail, so hooks are called in the order they were added.
    qzDisplayHook** tail = &display->hooks;
    while (*tail) tail = &(*tail)->next;
    *tail = hook;
    return hook;
}

// Null when the hook is on no display's list; callers use this to catch a removed hook before
// touching its display.
qzDisplay* FindDisplayOfHook(const qzDisplayHook* hook) {
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        for (qzDisplayHook* h = d->hooks; h; h = h->next)
            if (h == hook) return d;
    return nullptr;
}

// Unlinks and frees the hook under the display library mutex when one exists; a hook on no list is
// left alone. The mutex is released on both paths.
void RemoveDisplayHook(qzDisplayHook* hook) {
    qzMutex* mutex = DisplayLibraryMutex();
    if (mutex) OsLockMutex(mutex);
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        for (qzDisplayHook** link = &d->hooks; *link; link = &(*link)->next) {
            if (*link != hook) continue;
            *link = hook->next;
            // A hook removed while being refreshed must not stay the only hook
            // SendDisplayHookMessage will call.
            if (d->hookBeingRefreshed == hook) d->hookBeingRefreshed = nullptr;
            delete hook;
            if (mutex) OsUnlockMutex(mutex);
            return;
        }
    }
    if (mutex) OsUnlockMutex(mutex);
}

void FreeDisplayHooks(qzDisplay* display) {
    qzDisplayHook* h = display->hooks;
    // The list is detached before freeing, so the display never points at a freed hook.
    display->hooks = nullptr;
    display->hookBeingRefreshed = nullptr;
    while (h) {
        qzDisplayHook* next = h->next;
        delete h;
        h = next;
    }
}

void RefreshHookDisplay(VmState* state, qzDisplayHook* hook) {
    qzDisplay* display = FindDisplayOfHook(hook);
    if (!display) return;
    // Set only for the refresh, so that hook alone hears what RefreshDisplay draws; cleared
    // afterwards.
    display->hookBeingRefreshed = hook;
    RefreshDisplay(state, display, QZ_REFRESH_CURRENTHOOK);
    display->hookBeingRefreshed = nullptr;
}

// Resizes in place, keeping the display's smooth scaling, then queues a size event for the
// display; a failed resize queues nothing.
int AdapterResizeDisplay(VmState* state, qzDisplayHook* hook, int32_t width, int32_t height) {
    qzDisplay* display = FindDisplayOfHook(hook);
    if (!display) return ERR_FINDDISPLAY;
    int error =
        ResizeDisplay(state, display, QZ_KEEPPOSITION, QZ_KEEPPOSITION, width, height, 0, display->smoothScale, 1, 1);
    if (error) return error;
    PushEventToQueue(display, QZ_EVENT_SIZEWINDOW, width, height, 0, nullptr);
    return 0;
}

void DropPendingRepaints(qzDisplay* display) {
    if (!display->repaintMutex) return;
    OsLockMutex(display->repaintMutex);
    // The list is taken under the lock and freed outside it, so the lock is never held while
    // bitmaps are freed.
    qzPendingRepaint* list = display->pendingRepaints;
    display->pendingRepaints = nullptr;
    OsUnlockMutex(display->repaintMutex);
    while (list) {
        qzPendingRepaint* next = list->next;
        DeleteBitMap(list->frame);
        delete list;
        list = next;
    }
}

// Drains each display's pending repaints: plain frames are clipped to the display and presented,
// frames bound for a video layer become that layer's content, and the rest are freed.
int FlushPendingDisplayRepaints(VmState* state) {
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        if (!d->repaintMutex) continue;
        if (d->state == QZ_DISPSTATE_OPEN) DisplayPartsRedrawOwed(d);
        // One entry at a time: making a frame a layer's content may stop videos, which take their
        // entries off the list meanwhile. Entries that arrive meanwhile wait for the next pass.
        int32_t count = 0;
        OsLockMutex(d->repaintMutex);
        for (const qzPendingRepaint* e = d->pendingRepaints; e; e = e->next) count++;
        OsUnlockMutex(d->repaintMutex);
        int error = 0;
        for (; count > 0 && !error; count--) {
            OsLockMutex(d->repaintMutex);
            qzPendingRepaint* entry = d->pendingRepaints;
            if (entry) d->pendingRepaints = entry->next;
            OsUnlockMutex(d->repaintMutex);
            // Another thread may have emptied the list since it was counted.
            if (!entry) break;
            qzLayer* layer = nullptr;
            if (!entry->toLayer) {
                int32_t sx = 0, sy = 0, dx = entry->x, dy = entry->y, w = entry->width, h = entry->height;
                // The whole frame is placed at entry->x, entry->y and clipped to the display's
                // size; a frame lying wholly outside is freed without being drawn.
                if (entry->frame && ClipCopyRect(&sx, &sy, &dx, &dy, &w, &h, entry->frame->width, entry->frame->height,
                                                 d->width, d->height))
                    PresentWindowPixels(d, entry->frame, sx, sy, dx, dy, w, h, QZ_PRESENT_NOVIDEOMASK);
                DeleteBitMap(entry->frame);
            } else if (FindLayerUsingObject(QZ_LAYER_VIDEO, entry->layerId, nullptr, nullptr, &layer) &&
                       layer->type == QZ_LAYER_VIDEO) {
                // A video playing in a layer: the frame becomes the layer's content (the call takes it).
                error = ReplaceLayerContentFromBitmap(state, d, &layer, entry->frame);
            } else {
                DeleteBitMap(entry->frame);
            }
            delete entry;
        }
        // An error stops the pass: that entry is already freed, and the other entries and displays
        // wait for a later call.
        if (error) return error;
    }
    return 0;
}

// An adapter that handles sleeping takes the whole wait; otherwise the OS wait keeps events
// pumping.
int SleepWithEvents(VmState* state, int32_t milliseconds) {
    if (DisplayAdapterFlags() & QZ_ADAPTER_SLEEP) return AdapterSleep(milliseconds);
    return OsWaitPumpingEvents(state, milliseconds);
}

void StampDisplayFrame(qzDisplay* display) { OsGetMonotonicTime(&display->frameTime); }

namespace {

// Adapts SleepWithEvents to the callback shape LimitFrameRate takes, with the VM state passed as
// void*.
int SleepForFrame(void* state, int32_t milliseconds) {
    return SleepWithEvents(static_cast<VmState*>(state), milliseconds);
}

}  // namespace

// The frame limit of SetFPSLimit: an open display (any display when forced) shows what was drawn
// at once, then waits for the rest of its frame interval and stamps the frame time.
int LimitDisplayFrameRate(VmState* state, qzDisplay* display, int32_t force) {
    if (display->state != QZ_DISPSTATE_OPEN && !force) return 0;
    // Without an adapter, whatever was drawn is flushed to the window before the wait.
    if (!GetDisplayAdapter() && display->window) MacFlushDisplay(display->window);
    // The wait pumps events: script code run there (a timer adapter's timers) may free the display.
    qzTimeVal stamp = display->frameTime;
    const int error = LimitFrameRate(&stamp, SleepForFrame, state);
    // The new frame time is written back only if the display still exists after the wait.
    if (IsDisplayListed(display)) display->frameTime = stamp;
    return error;
}

// An adapter's own vertical-blank wait replaces the frame limit. Afterwards only hooks whose tag 3
// was non-zero get QZ_HOOKMSG_VWAIT, found by the same rescan as SendDisplayHookMessage; a failed
// wait or a display freed meanwhile returns before any hook is called.
int WaitDisplayVBlank(VmState* state, qzDisplay* display, int32_t force) {
    int error = (DisplayAdapterFlags() & QZ_ADAPTER_VWAIT) ? AdapterVWait(display)
                                                           : LimitDisplayFrameRate(state, display, force);
    if (error || !IsDisplayListed(display)) return error;
    // Only the hooks that asked for it hear of the wait.
    for (qzDisplayHook* h = display->hooks; h; h = h->next) h->visited = !h->wantsVWait;
    for (;;) {
        qzDisplayHook* next = nullptr;
        for (qzDisplayHook* h = display->hooks; h && !next; h = h->next)
            if (!h->visited) next = h;
        if (!next) break;
        next->visited = 1;
        if (!next->foreign && next->callback) next->callback(next, QZ_HOOKMSG_VWAIT, nullptr, next->userData);
    }
    return 0;
}
