// What the display code asks of the videos that play on a display: drawing the frame of a paused
// or ended video again after the display was drawn over, leaving the window while it is made
// anew and coming back, the mask of the video rectangles for the display hooks, whether a video
// plays there (or at a point), and new rectangles when the display's scale changes.
#include <cstring>

#include "display/display.h"
#include "display/display_parts.h"
#include "display/display_present.h"
#include "display/display_refresh.h"
#include "display/layer.h"
#include "gfx/bitmap.h"
#include "libs/video/video.h"
#include "libs/video/video_commands.h"
#include "platform/os_bitmap.h"
#include "video/video_engine.h"

namespace {

bool IsActiveState(int32_t s) { return s == QZ_VIDEO_PLAYING || s == QZ_VIDEO_PAUSED || s == QZ_VIDEO_FINISHED; }

// A video that draws onto its display (not into a layer).
bool PlaysDirectly(const qzVideo* video) { return !video->layerFlag; }

qzVideo* VideoOf(qzObjectHeader* h) { return reinterpret_cast<qzVideo*>(h); }

// The display was drawn over its videos: each shows its picture on show again at once, a playing
// one too, whose next picture may be far off (a newer one then replaces it). 0, or ERR_MEM when a
// video's picture could not be made (the others are drawn all the same).
int RedrawVideosOnDisplay(qzDisplay* display) {
    int first = 0;
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        qzVideo* video = VideoOf(h);
        if (video->display != display || VideoPlayerDrawsInWindow(video->player) || !PlaysDirectly(video)) continue;
        if (!IsActiveState(video->state.load())) continue;
        int error = video->rectOwed ? ApplyVideoScreenRect(video, display, true) : 0;
        if (!error) error = RedrawVideoPlayer(video->player);
        if (error && !first) first = error;
        PresentWaitingFrame(video, display);
    }
    return first;
}

int SuspendVideosOfDisplay(VmState*, qzDisplay* display, int) {
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        qzVideo* video = VideoOf(h);
        const int32_t s = video->state.load();
        if (video->display != display || !IsActiveState(s) || !PlaysDirectly(video)) continue;
        SuspendVideoPlayer(video->player);
        RemoveVideoDrawRequests(video, display);
        video->rememberedState = s;
        // A video that ends meanwhile (its end handler moves playing to finished) stays suspended.
        video->state.store(QZ_VIDEO_SUSPENDED);
    }
    return 0;
}

int ResumeVideosOfDisplay(VmState*, qzDisplay* display, int) {
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        qzVideo* video = VideoOf(h);
        if (video->display != display || video->state.load() != QZ_VIDEO_SUSPENDED) continue;
        int32_t s = video->rememberedState;
        if (s == QZ_VIDEO_PLAYING && VideoPlayerEnded(video->player)) s = QZ_VIDEO_FINISHED;
        ResumeSuspendedVideoPlayer(video->player, video->screenX, video->screenY, video->screenWidth,
                                   video->screenHeight, s == QZ_VIDEO_PLAYING);
        video->state.store(s);
    }
    return 0;
}

// The part of the video's rectangle that lies on the window's part that shows the picture; false
// when none does.
bool ClippedRect(const qzVideo* video, const qzDisplay* display, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    int64_t left = video->screenX, top = video->screenY;
    int64_t right = left + video->screenWidth, bottom = top + video->screenHeight;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    const qzSize shown = DisplayShownSize(display);
    if (right > shown.width) right = shown.width;
    if (bottom > shown.height) bottom = shown.height;
    if (right <= left || bottom <= top) return false;
    *x = static_cast<int32_t>(left);
    *y = static_cast<int32_t>(top);
    *w = static_cast<int32_t>(right - left);
    *h = static_cast<int32_t>(bottom - top);
    return true;
}

qzBitMap* GetVideosMaskForDisplay(qzDisplay* display) {
    qzBitMap* mask = nullptr;
    qzLockInfo lock{};
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        qzVideo* video = VideoOf(h);
        if (video->display != display || !IsActiveState(video->state.load()) || !PlaysDirectly(video)) continue;
        if (!mask) {
            if (display->width < 1 || display->height < 1) return nullptr;
            mask = CreateMaskBitMap(nullptr, display->width, display->height, 0, nullptr, 0);
            if (!mask) return nullptr;
            if (!LockBitMapPixels(mask, 0, &lock)) {
                DeleteMaskBitMap(mask);
                return nullptr;
            }
            std::memset(lock.pixels, 0xFF, static_cast<size_t>(lock.rowLength) * display->height);
        }
        if (VideoPlayerDrawsInWindow(video->player)) continue;
        int32_t x = 0, y = 0, w = 0, hgt = 0;
        if (!ClippedRect(video, display, &x, &y, &w, &hgt)) continue;
        for (int32_t row = y; row < y + hgt; row++) {
            auto* bits = static_cast<uint8_t*>(lock.pixels) + static_cast<size_t>(row) * lock.rowLength;
            for (int32_t col = x; col < x + w; col++) bits[col >> 3] &= static_cast<uint8_t>(~(0x80 >> (col & 7)));
        }
    }
    if (mask) UnlockBitMapPixels(&lock);
    return mask;
}

int IsVideoActiveOnDisplay(const qzDisplay* display, int notAsLayer, int checkLayers) {
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        const qzVideo* video = VideoOf(h);
        const int32_t s = video->state.load();
        if (video->display != display || (!IsActiveState(s) && s != QZ_VIDEO_SUSPENDED)) continue;
        if (!notAsLayer || PlaysDirectly(video)) return 1;
    }
    if (!checkLayers || !display->bgpic) return 0;
    for (qzLayer* layer = FirstLayer(display->bgpic); layer; layer = NextLayer(layer)) {
        if (layer->type != QZ_LAYER_VIDEO) continue;
        const qzVideo* video = VideoOfLayer(layer);
        if (video && IsActiveState(video->state.load())) return 1;
    }
    return 0;
}

int IsPointInPlayingVideo(const qzDisplay* display, int32_t x, int32_t y) {
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        const qzVideo* video = VideoOf(h);
        if (video->display != display || !IsActiveState(video->state.load()) || !PlaysDirectly(video)) continue;
        const int64_t left = video->screenX, top = video->screenY;
        if (x >= left && y >= top && x < left + video->screenWidth && y < top + video->screenHeight) return 1;
    }
    return 0;
}

void RescaleVideosOnDisplay(VmState* state, qzDisplay* display, uint32_t refreshFlags) {
    bool presented = false;
    for (qzObjectHeader* h = qzVideoList; h; h = h->next) {
        qzVideo* video = VideoOf(h);
        if (video->display != display || !IsActiveState(video->state.load()) || !PlaysDirectly(video)) continue;
        ApplyVideoScreenRect(video, display, true);
        if (!VideoPlayerDrawsInWindow(video->player)) presented = true;
    }
    // The display is drawn again under the videos whose frames it presents, which then show their
    // picture on show at the new place (a playing one may have shown its last one already).
    if (presented) RefreshDisplay(state, display, refreshFlags);
}

// The videos that play on a display. Last: a closing window saves its hardware brushes before
// its videos let go of it, and the videos take the window back first.
const qzDisplayPart kVideoPart = {
    .name = "videos",
    .order = 60,
    .attached = IsVideoActiveOnDisplay,
    .hitTest = IsPointInPlayingVideo,
    .mask = GetVideosMaskForDisplay,
    .stop = StopVideosOnDisplay,
    .suspend = SuspendVideosOfDisplay,
    .resume = ResumeVideosOfDisplay,
    .redraw = RedrawVideosOnDisplay,
    .rescale = RescaleVideosOnDisplay,
};

}  // namespace

void LinkVideoDisplayHooks(bool on) { SetDisplayPartAttached(&kVideoPart, on); }
