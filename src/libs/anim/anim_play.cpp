// PlayAnim: plays an anim on the current display, once, several times or endlessly. With layers on
// one anim layer steps through the frames; without, each frame is drawn over a saved copy of the
// display under it, so that masked and transparent frames do not smear.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "anim/anim.h"
#include "anim/anim_load.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_pixels.h"
#include "display/display_present.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_refresh.h"
#include "display/output_delivery.h"
#include "display/picture.h"
#include "display/positions.h"
#include "display/safe_blt.h"
#include "events/event_pump.h"
#include "gfx/bitmap.h"
#include "gfx/copy_bitmap.h"
#include "image/brush.h"
#include "image/brush_bitmaps.h"
#include "image/draw_options.h"
#include "image/image_display.h"
#include "image/output_select.h"
#include "libs/anim/anim_lib.h"
#include "libs/graphics/graphics.h"
#include "libs/layers/layers_style.h"
#include "platform/os_time.h"
#include "runtime/linked_file.h"
#include "runtime/object_id.h"
#include "runtime/option_table.h"
#include "sprite/sprite_screen.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

constexpr int32_t kOwnDelays = -4;

// The delay per frame of a speed argument (kOwnDelays: each frame's own).
int32_t SpeedDelay(int32_t speed) {
    if (speed >= 0) return speed > INT32_MAX / 20 ? INT32_MAX : speed * 20;
    switch (speed) {
    case -1: return 60;
    case -3: return 160;
    case -4: return kOwnDelays;
    default: return 0;
    }
}

// The refusals of drawing into something other than the display.
int CheckPlayOutput(const qzDisplay* display) {
    if (!display) return 0;
    if (int error = CheckOutputSelection(display)) return error;
    if (display->refreshBlock) return ERR_BEGINREFRESH;
    return 0;
}

// A playback: the anim stays locked while it runs; the saved background goes with it.
struct Playback {
    VmState* state = nullptr;
    qzObjectId id = {0, nullptr};
    qzAnim* anim = nullptr;
    qzDisplay* display = nullptr;
    int32_t delay = 0;  // per frame, or kOwnDelays
    int32_t times = 1;  // 0: endless
    int32_t frame = 0;  // the next frame (0-based)
    int32_t pass = 1;
    int32_t shown = 0;               // async: the frame last drawn (1-based), 0 before the first
    uint64_t due = 0;                // async: when the next frame is due (milliseconds)
    qzBitMap* background = nullptr;  // without layers: the display under the clipped rectangle
    qzBitMap* work = nullptr;
    int32_t drawX = 0, drawY = 0;                 // where the frame goes, unclipped
    int32_t frameWidth = 0, frameHeight = 0;      // the size of the frame as drawn
    int32_t x = 0, y = 0, width = 0, height = 0;  // the clipped rectangle on the display
    int32_t offsetX = 0, offsetY = 0;             // of the clipped rectangle inside the frame
    int32_t shownWidth = 0, shownHeight = 0;      // the display's size when the background was saved
    qzTransformTags transform;                    // the standard drawing options' geometry
    bool transformed = false;                     // the matrix is not the identity
    bool layered = false;
    // With layers: the anim layer the playback steps through the frames. While the playback runs
    // as an asynchronous draw object it names this layer when asked, so that the layer code keeps
    // it, and follows the layer that takes its place when it is replaced.
    qzLayer* layer = nullptr;
    ~Playback() {
        if (anim) anim->locked--;
        DeleteBitMap(background);
        DeleteBitMap(work);
    }
};

// Saves the display under the frame's rectangle at the draw position (only the part inside the
// display). The position is the script's, in the picture's pixels; the pixels come from the
// display's buffer, and the part is cut to both, so that nothing is read beyond the buffer.
int GrabBackground(qzDisplay* display, Playback* p) {
    DeleteBitMap(p->background);
    DeleteBitMap(p->work);
    p->background = p->work = nullptr;
    int32_t x = p->drawX, y = p->drawY, width = p->frameWidth, height = p->frameHeight;
    p->offsetX = p->offsetY = 0;
    const qzSize picture = DisplayPictureSize(display);
    p->shownWidth = picture.width;
    p->shownHeight = picture.height;
    if (x < 0) {
        width += x;
        p->offsetX = -x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        p->offsetY = -y;
        y = 0;
    }
    qzBitMap* buffer = display->displayBuffer;
    if (!buffer) return 0;
    const int32_t right = std::min(picture.width, buffer->width), bottom = std::min(picture.height, buffer->height);
    if (width > right - x) width = right - x;
    if (height > bottom - y) height = bottom - y;
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    int error = CopyBitMap(buffer, nullptr, nullptr, x, y, width, height, 0, &p->background, nullptr, nullptr);
    if (error) return error;
    error = CopyBitMap(buffer, nullptr, nullptr, x, y, width, height, 0, &p->work, nullptr, nullptr);
    if (error) return error;
    p->x = x;
    p->y = y;
    p->width = width;
    p->height = height;
    return 0;
}

// The frame under the playback's matrix: new bitmaps (the caller frees them) of frameWidth x
// frameHeight; the frame's own bitmaps are freed when they were the caller's. *x, *y: where the
// result goes for a frame placed at x, y.
int TransformFrame(Playback* p, qzBitMap** bitmap, qzBitMap** mask, qzBitMap** alpha, int* owned, int32_t* x,
                   int32_t* y) {
    const double anchor[2] = {p->transform.anchorx, p->transform.anchory};
    qzTransformedBitmap out;
    int error = TransformBrushBitmap({.type = QZ_IMAGETYPE_RASTER,
                                      .bitmap = *bitmap,
                                      .mask = *mask,
                                      .alpha = *alpha,
                                      .dstx = *x,
                                      .dsty = *y,
                                      .width = p->anim->width,
                                      .height = p->anim->height,
                                      .anchor = anchor,
                                      .matrix = p->transform.matrix,
                                      .smooth = p->transform.smoothscale},
                                     &out);
    if (*owned) FreeAnimFrameBitmaps(*bitmap, *mask, *alpha);
    *bitmap = *mask = *alpha = nullptr;
    *owned = 0;
    if (error) return error;
    *bitmap = out.bitmap;
    *mask = out.mask;
    *alpha = out.alpha;
    *owned = 1;
    *x = out.x;
    *y = out.y;
    p->frameWidth = out.width;
    p->frameHeight = out.height;
    return 0;
}

// With layers: puts frame index (0-based) into the playback's own layer, without showing it.
// Other layers of the anim are left alone. The script may have restyled the layer into one of
// another kind meanwhile.
int SetLayerFrame(VmState* state, Playback* p, int32_t index) {
    qzLayer* layer = p->layer;
    if (!layer) return ERR_LAYERRANGE;
    if (layer->type != QZ_LAYER_ANIM) return ERR_NOANMLAYER;
    return SetAnimLayerFrame(state, layer, index + 1);
}

// Draws frame index (0-based).
int ShowFrame(VmState* state, Playback* p, int32_t index) {
    if (p->layered) {
        int error = SetLayerFrame(state, p, index);
        if (error) return error;
        // A layer the script hid stays hidden.
        UpdateLayerOnDisplay(state, p->layer, 0);
        return 0;
    }
    // The frames belong on the display: while something else is the output (an asynchronous
    // playback stepped while a picture is selected), a frame is left out rather than delivered
    // there.
    if (!p->background || !DisplayIsOutput()) return 0;
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int owned = 0;
    int error = GetAnimFrameBitmaps(p->anim, index, 0, 0, &bitmap, &mask, &alpha, &owned);
    if (error) return error;
    int32_t x = 0, y = 0;
    if (p->transformed && (error = TransformFrame(p, &bitmap, &mask, &alpha, &owned, &x, &y))) return error;
    // The clipped rectangle of the frame, or of the work bitmap, where the frame is drawn over the
    // saved background through its mask or alpha channel.
    qzOutputImage image = {.bitmap = bitmap,
                           .bitmapWidth = p->frameWidth,
                           .bitmapHeight = p->frameHeight,
                           .sx = p->offsetX,
                           .sy = p->offsetY,
                           .x = p->x,
                           .y = p->y,
                           .width = p->width,
                           .height = p->height};
    if (mask || alpha) {
        CopyBitmapRect(p->background, 0, 0, p->work, 0, 0, p->width, p->height);
        SafeBlt(state, {.src = bitmap,
                        .sx = p->offsetX,
                        .sy = p->offsetY,
                        .dst = p->work,
                        .dx = 0,
                        .dy = 0,
                        .width = p->width,
                        .height = p->height,
                        .srcWidth = p->frameWidth,
                        .srcHeight = p->frameHeight,
                        .dstWidth = p->width,
                        .dstHeight = p->height,
                        .flags = SAFEBLT_NOCLIP | SAFEBLT_TARGETONLY,
                        .mask = mask,
                        .alpha = alpha});
        image.bitmap = p->work;
        image.bitmapWidth = image.width;
        image.bitmapHeight = image.height;
        image.sx = image.sy = 0;
    }
    DeliverToOutput(state, image);
    if (owned) FreeAnimFrameBitmaps(bitmap, mask, alpha);
    return 0;
}

uint64_t NowMillis() { return OsMonotonicMicros() / 1000; }

int64_t FrameDelay(const Playback& p, int32_t index) {
    return p.delay == kOwnDelays ? (int64_t)GetAnimFrameDelay(p.anim, index) : p.delay;
}

// Moves to the next frame; true when the playback is done.
bool Advance(Playback* p) {
    if (++p->frame < AnimFrameCount(p->anim)) return false;
    if (p->times != 0 && p->pass >= p->times) return true;
    p->pass++;
    p->frame = 0;
    return false;
}

// The asynchronous draw object's step: the next frame once it is due.
int AsyncStep(void* userData, int32_t* finished) {
    Playback* p = static_cast<Playback*>(userData);
    const uint64_t now = NowMillis();
    if (now < p->due) return 0;
    int error = ShowFrame(p->state, p, p->frame);
    if (error) return error;
    p->shown = p->frame + 1;
    p->due = now + (uint64_t)std::max<int64_t>(FrameDelay(*p, p->frame), 0);
    if (Advance(p)) *finished = 1;
    return 0;
}

// AsyncDrawFrame asking for frame (1-based) out of turn: with layers the playback's layer takes it
// and the caller has it shown (operation 5, or the refresh of a selected picture); the playback
// goes on after it as after a step that drew it.
int SkipToFrame(Playback* p, int32_t frame) {
    if (frame < 1 || frame > AnimFrameCount(p->anim)) return ERR_ANIMFRAME;
    int error = p->layered ? SetLayerFrame(p->state, p, frame - 1) : ShowFrame(p->state, p, frame - 1);
    if (error) return error;
    p->shown = frame;
    p->frame = frame - 1;
    p->due = NowMillis() + (uint64_t)std::max<int64_t>(FrameDelay(*p, p->frame), 0);
    Advance(p);
    return 0;
}

void AsyncFree(void* userData, int32_t, int32_t) { delete static_cast<Playback*>(userData); }

// The frame count and the frame last drawn; a skip to another frame and the update that shows it;
// the layer the playback steps; and a replacement of that layer, which was linked in just before
// the old one.
int AsyncEvent(int operation, intptr_t data, void* userData) {
    Playback* p = static_cast<Playback*>(userData);
    if (operation == ADEVENT_FRAMECOUNT) *reinterpret_cast<int32_t*>(data) = AnimFrameCount(p->anim);
    if (operation == ADEVENT_CURFRAME) *reinterpret_cast<int32_t*>(data) = p->shown;
    if (operation == ADEVENT_SKIPTO) return SkipToFrame(p, static_cast<int32_t>(data));
    if (operation == ADEVENT_UPDATE && p->layered && p->layer) UpdateLayerOnDisplay(p->state, p->layer, 0);
    if (operation == ADEVENT_LAYER) *reinterpret_cast<void**>(data) = p->layer;
    if (operation == 0 && p->layer && reinterpret_cast<qzLayer*>(data) == p->layer) p->layer = PreviousLayer(p->layer);
    return 0;
}

}  // namespace

namespace {

// Where the frames go without layers: the position, moved to the bounding box of a transformed
// frame, less the anchor's share of the frame; then the display under it is saved.
int PlaceFrames(qzDisplay* display, Playback* p, int32_t x, int32_t y) {
    const qzTransformTags& t = p->transform;
    x = ResolveXPosition(x, p->anim->width, 0, t.anchorx);
    y = ResolveYPosition(y, p->anim->height, 0, t.anchory);
    p->frameWidth = p->anim->width;
    p->frameHeight = p->anim->height;
    p->transformed = !IsIdentityMatrix(t.matrix);
    if (p->transformed) {
        // The first frame gives the rectangle that every transformed frame fills.
        qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        int owned = 0;
        int error = GetAnimFrameBitmaps(p->anim, 0, 0, 0, &bitmap, &mask, &alpha, &owned);
        if (!error) error = TransformFrame(p, &bitmap, &mask, &alpha, &owned, &x, &y);
        if (owned) FreeAnimFrameBitmaps(bitmap, mask, alpha);
        if (error) return error;
    }
    p->drawX = x - int32_t(std::trunc(p->anim->width * t.anchorx));
    p->drawY = y - int32_t(std::trunc(p->anim->height * t.anchory));
    return GrabBackground(display, p);
}

// The shared body of PlayAnim and PlayAnimDisk: plays the anim at x, y with the standard drawing
// options (null: the defaults); async hands back an asynchronous draw object instead (its handle
// pushed, 1 returned).
int PlayAnimCore(VmState* state, qzAnim* anim, int32_t x, int32_t y, int32_t speed, int32_t times, int async,
                 const qzTransformTags* transform, const qzLayerTags* layerTags) {
    qzDisplay* display = CurrentDisplay();
    auto p = std::make_unique<Playback>();
    p->state = state;
    p->id = anim->header.id;
    p->anim = anim;
    p->display = display;
    anim->locked++;
    p->delay = SpeedDelay(speed);
    p->times = times;
    if (transform)
        p->transform = *transform;
    else
        InitDrawTags(&p->transform, nullptr, 0, 0, DefaultTransformTags()->smoothscale, 0);
    if (display && display->layersEnabled) {
        int error = DisplayImageObject(state, {.kind = QZ_DRAW_ANIM,
                                               .id = p->id,
                                               .dstx = x,
                                               .dsty = y,
                                               .transformTags = &p->transform,
                                               .layerTags = layerTags});
        if (error) return error;
        // The new layer went on top of the current picture's list, or to the position asked for.
        p->layered = true;
        qzBGPic* pic = CurrentBGPic();
        int32_t position = CountLayers(pic);
        if (layerTags && layerTags->insertpos > 0) position = std::min(position, layerTags->insertpos);
        p->layer = GetLayerByPosition(pic, position);
    } else if (display) {
        if (int error = PlaceFrames(display, p.get(), x, y)) return error;
    }
    if (async) {
        p->due = NowMillis();
        qzAsyncDraw* object = nullptr;
        int error = CreateAsyncDraw(ADF_ANIM, AsyncStep, nullptr, nullptr, AsyncFree, AsyncEvent, p.get(), &object);
        if (error) return error;
        p.release();
        return PushNewObjectHandle(state, {0, QZ_AUTO_ID}, &object->header);
    }
    // Script code may run in the pump (a timer adapter's timers): a layer or a display that went
    // there ends the playback.
    const qzLayerHold hold(&p->layer, display ? display->bgpic : nullptr);
    uint64_t frameStart = NowMillis();
    for (;;) {
        int error = 0;
        // The pump asking to stop ends the playback early: a quit without an error of its own, a
        // hook, the window system or script code run in the pump failing with that error.
        if (PumpEvents(state, QZ_PUMP_HOOKS, &error)) return error;
        if (hold.Lost() || (display && !IsDisplayListed(display))) return 0;
        // A display that changed its size shows something else under the frames now, unless
        // layers or a kept output state hold what it shows.
        if (display && !p->layered && !display->layersEnabled && !display->outputStateSaved &&
            (DisplayPictureSize(display).width != p->shownWidth ||
             DisplayPictureSize(display).height != p->shownHeight) &&
            (error = GrabBackground(display, p.get())))
            return error;
        if ((error = ShowFrame(state, p.get(), p->frame))) return error;
        if (display && (error = WaitDisplayVBlank(state, display, 0))) return error;
        const int64_t d = FrameDelay(*p, p->frame);
        if (d > 0) {
            const int64_t left = d - (int64_t)(NowMillis() - frameStart);
            if (left > 0 && (error = SleepWithEvents(state, (int32_t)std::min<int64_t>(left, INT32_MAX)))) return error;
        }
        frameStart = NowMillis();
        if (Advance(p.get())) return 0;
    }
}

}  // namespace

int AnimPlayAnim(VmState* state) {
    qzObjectId id;
    GetObjectIdArg(&id, state, 1);
    int32_t x = VmOptInteger(state, 2, 0);
    int32_t y = VmOptInteger(state, 3, 0);
    int32_t speed = 0, times = 1, async = 0;
    const bool options = VmGetTop(state) == 4 && VmType(state, 4) == VM_TTABLE;
    if (options) {
        GetTableFieldInt(state, 4, "speed", &speed, nullptr);
        GetTableFieldInt(state, 4, "times", &times, nullptr);
        GetTableFieldBool(state, 4, "async", &async, nullptr);
    } else {
        speed = VmOptInteger(state, 4, 0);
        times = VmOptInteger(state, 5, 1);
    }
    qzDisplay* display = CurrentDisplay();
    // Playing the anim that is being drawn into ends that first.
    if (display && ObjectIsSelectedOutput(QZ_SELECT_ANIM, id)) EndSelectOutput(state, display, 0);
    if (int error = CheckPlayOutput(display)) return error;
    qzAnim* anim = CheckAnim(state, 1, 0);
    // The options table also holds the standard drawing options, read as DisplayAnimFrame reads
    // them.
    qzTransformTags transform;
    qzLayerTags layerTags;
    if (options) {
        int error = ParseDrawTags(state, 4, anim->width, anim->height, 0, 0, DefaultTransformTags()->smoothscale,
                                  &transform, &layerTags, QZ_DRAWTAGS_DEFAULTS | QZ_DRAWTAGS_TABLEONLY);
        if (error) return error;
    }
    return PlayAnimCore(state, anim, x, y, speed, times, async, options ? &transform : nullptr,
                        options ? &layerTags : nullptr);
}

int AnimPlayAnimDisk(VmState* state) {
    std::string file = ResolveLinkedFileArg(state, 1, 0, nullptr);
    const int32_t x = VmOptInteger(state, 2, 0);
    const int32_t y = VmOptInteger(state, 3, 0);
    const int32_t speed = VmOptInteger(state, 5, 0);
    const int32_t key = VmOptInteger(state, 6, -1);
    const int32_t times = VmOptInteger(state, 7, 1);
    if (int error = CheckPlayOutput(CurrentDisplay())) return error;
    qzAnimLoadOptions options;
    options.file = file.c_str();
    options.fromDisk = 1;
    options.transparentColor = key == -1 ? -1 : (key & 0xFFFFFF);
    qzAnim* anim = nullptr;
    int error = LoadAnimFileQuietly(state, {0, QZ_AUTO_ID}, options, &anim);
    if (error) return error;
    const qzObjectId id = anim->header.id;
    error = PlayAnimCore(state, anim, x, y, speed, times, 0, nullptr, nullptr);
    FreeAnimObject(state, id, 0);
    return error;
}
