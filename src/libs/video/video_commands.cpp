// The video library's commands.
#include "libs/video/video_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "base/out_of_memory.h"
#include "base/pixel_format_codes.h"
#include "base/scaled_axis.h"
#include "display/display.h"
#include "display/display_refresh.h"
#include "display/display_scale.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_replace.h"
#include "display/picture.h"
#include "display/picture_layers.h"
#include "display/positions.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/output_kind.h"
#include "image/brush.h"
#include "image/image_display.h"
#include "libs/sound/sound.h"
#include "platform/display_adapter.h"
#include "platform/os_bitmap.h"
#include "runtime/applet_version.h"
#include "runtime/arg_check.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/error_texts.h"
#include "runtime/linked_file.h"
#include "runtime/object_id.h"
#include "runtime/option_table.h"
#include "video/video_dump.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// The refusals of drawing into something other than the display.
int CheckVideoOutput(const qzDisplay* display) {
    if (display->outputKind == QZ_OUTPUT_BITMAP) {
        const qzBGPic* target = display->selectRecord;
        return target && target->selectTarget[0] == QZ_TYPE_ANIM ? ERR_SELECTANIM : ERR_SELECTBRUSH;
    }
    if (display->outputKind == QZ_OUTPUT_MASK) return ERR_SELECTMASK;
    if (display->outputKind == QZ_OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
    return 0;
}

// The video of the identifier at index; videos that only layers keep are not the script's.
qzVideo* CheckVideo(VmState* state, int index, int flags = 0) {
    const qzObjectId id = CheckObjectIdArg(state, index);
    qzVideo* video = nullptr;
    if (int error = FindVideoById(state, id, &video, flags)) VmFailCommand(state, error);
    return video;
}

// Opens the file into a new video record of the list. 0 or the player's error.
int OpenVideoRecord(const char* file, const char* loader, const char* adapter, const qzObjectId& id,
                    int32_t keptByLayers, qzVideo** out) {
    *out = nullptr;
    // The record and its player are the command's until the list takes them, memory running out
    // on the way included.
    auto discard = [](qzVideo* v) {
        if (v->player) CloseVideoPlayer(v->player);
        delete v;
    };
    std::unique_ptr<qzVideo, decltype(discard)> video(new qzVideo(), discard);
    PrintProgressStart(GetCatalogText(QZ_MSG_LOADINGVIDEO), file, true);
    int32_t width = 0, height = 0, canSeek = 0;
    uint32_t duration = 0;
    int error =
        OpenVideoPlayer(file, loader, ListOrNull(adapter), &video->player, &width, &height, &duration, &canSeek);
    if (error) {
        PrintProgressFailed();
        return error;
    }
    video->nativeWidth = video->setWidth = video->screenWidth = width;
    video->nativeHeight = video->setHeight = video->screenHeight = height;
    video->duration = duration;
    video->canSeek = canSeek;
    video->volume = 64;
    video->keptByLayers = keptByLayers;
    std::snprintf(video->file, sizeof video->file, "%s", file);
    std::snprintf(video->adapter, sizeof video->adapter, "%s", adapter);
    std::snprintf(video->loader, sizeof video->loader, "%s", loader);
    qzVideoOutput output = VideoOutputOf(video.get());
    SetVideoPlayerOutput(video->player, &output);
    AddObjectToList(&qzVideoList, &video->header, QZ_TYPE_VIDEO, id);
    *out = video.release();
    PrintProgressDone();
    return 0;
}

// The checks of playing or showing a video on the current display: 0 with the display, or the
// error.
int CheckVideoDisplay(qzDisplay** out) {
    qzDisplay* display = CurrentDisplay();
    *out = display;
    if (!display || display->state == QZ_DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    return CheckVideoOutput(display);
}

// The "loader" and "adapter" fields of the options table at index; the default loader list when
// none is given.
void ReadVideoOptions(VmState* state, int index, qzLoadOptions* options) {
    ReadLoadOptions(state, index, options);
    if (!options->loader[0]) std::snprintf(options->loader, sizeof options->loader, "%s", qzVideoDefaultLoader);
}

}  // namespace

void ComputeVideoScreenRect(qzVideo* video, const qzDisplay* display) {
    video->screenX = video->x;
    video->screenY = video->y;
    video->screenWidth = video->setWidth;
    video->screenHeight = video->setHeight;
    const qzSize picture = DisplayPictureSize(display);
    if (display->scaledWidth > 0 && display->scaledHeight > 0 && picture.width > 0 && picture.height > 0) {
        // The window pixels that show the film's picture pixels: window position i shows picture
        // position floor(i * picture / scaled), as every scaled route of the picture samples it.
        const auto shown = [](int64_t p, int64_t size, int64_t scaled) {
            return std::clamp<int64_t>(FirstScaledPosition(p, size, scaled), INT32_MIN, INT32_MAX);
        };
        const int64_t left = shown(video->x, picture.width, display->scaledWidth);
        const int64_t top = shown(video->y, picture.height, display->scaledHeight);
        video->screenX = int32_t(left);
        video->screenY = int32_t(top);
        video->screenWidth = int32_t(std::min<int64_t>(
            shown(int64_t(video->x) + video->setWidth, picture.width, display->scaledWidth) - left, INT32_MAX));
        video->screenHeight = int32_t(std::min<int64_t>(
            shown(int64_t(video->y) + video->setHeight, picture.height, display->scaledHeight) - top, INT32_MAX));
        video->smooth = display->smoothScale;
    }
    if (video->screenWidth < 1) video->screenWidth = 1;
    if (video->screenHeight < 1) video->screenHeight = 1;
}

int ApplyVideoScreenRect(qzVideo* video, qzDisplay* display, bool displaySmoothing) {
    ComputeVideoScreenRect(video, display);
    const int error = SetVideoPlayerRect(video->player, video->screenX, video->screenY, video->screenWidth,
                                         video->screenHeight, displaySmoothing ? display->smoothScale : video->smooth);
    video->rectOwed = error != 0;
    // A frame queued for the old rectangle would be drawn there after the display is drawn again.
    RemoveVideoDrawRequests(video, display);
    return error;
}

namespace {

// A colour bitmap of the size, all black; null when out of memory.
qzBitMap* ClearedBitMap(int32_t width, int32_t height) {
    qzBitMap* bitmap = CreateBitMap(width, height, 0, nullptr);
    if (!bitmap) return nullptr;
    qzLockInfo lock;
    if (!LockBitMapPixels(bitmap, 0, &lock)) {
        DeleteBitMap(bitmap);
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(lock.rowLength) * (lock.pixelFormat == PIXFMT_RGB565 ? 2 : 4);
    std::memset(lock.pixels, 0, rowBytes * static_cast<size_t>(height));
    UnlockBitMapPixels(&lock);
    return bitmap;
}

bool IsActive(const qzVideo* video) {
    int32_t s = video->state.load();
    return s == QZ_VIDEO_PLAYING || s == QZ_VIDEO_PAUSED || s == QZ_VIDEO_FINISHED;
}

// A new rectangle for an active video: the player's pictures follow it, and the display is drawn
// again under a video whose frames it presents. A player that draws into the window itself leaves
// its picture there: the display is drawn again first, over the old rectangle, and the player then
// draws its frame at the new one.
int ApplyScreenRect(VmState* state, qzVideo* video) {
    if (!IsActive(video) || !video->display) return 0;
    const bool inWindow = VideoPlayerDrawsInWindow(video->player);
    const bool open = video->display->state == QZ_DISPSTATE_OPEN;
    if (inWindow && open) RefreshDisplay(state, video->display, 0);
    const int error = ApplyVideoScreenRect(video, video->display, false);
    // A playing video may have shown its last picture already: the refresh draws the picture on
    // show at the new place until a newer one replaces it.
    if (!inWindow && open) RefreshDisplay(state, video->display, 0);
    return error;
}

// Makes the video's place and size the script's, for a command that fails when the player's
// pictures cannot take them: the old ones come back, and the error is the command's.
int ChangeScreenRect(VmState* state, qzVideo* video, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t smooth) {
    const int32_t before[5] = {video->x, video->y, video->setWidth, video->setHeight, video->smooth};
    const auto set = [video](const int32_t(&to)[5]) {
        video->x = to[0];
        video->y = to[1];
        video->setWidth = to[2];
        video->setHeight = to[3];
        video->smooth = to[4];
    };
    set({x, y, width, height, smooth});
    const int error = ApplyScreenRect(state, video);
    if (!error) return 0;
    set(before);
    ApplyScreenRect(state, video);
    return error;
}

}  // namespace

int VideoOpenVideo(VmState* state) {
    qzObjectId id;
    GetNumericIdArg(&id, state, 1);
    std::string name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    qzLoadOptions options;
    ReadVideoOptions(state, 3, &options);
    if (!IsAutoObjectId(id)) {
        qzVideo* old = nullptr;
        if (FindVideoById(state, id, &old) == 0) ReleaseVideoObject(state, old);
    }
    qzVideo* video = nullptr;
    int error = OpenVideoRecord(name.c_str(), options.loader, options.adapter, id, 0, &video);
    if (error) return error;
    return PushNewObjectHandle(state, id, &video->header);
}

int VideoCloseVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1, QZ_FINDVIDEO_MODIFY | QZ_FINDVIDEO_NODETACH);
    ReleaseVideoObject(state, video);
    return 0;
}

int VideoPlayVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    int32_t x = VmOptInteger(state, 2, 0);
    int32_t y = VmOptInteger(state, 3, 0);
    bool useLayer = false;
    int tagIndex = 0;
    if (VmType(state, 4) > VM_TNIL) {
        VmCheckTable(state, 4);
        GetTableFieldFlag(state, 4, "uselayer", &useLayer, nullptr);
        tagIndex = 4;
    }
    qzDisplay* display = nullptr;
    if (int error = CheckVideoDisplay(&display)) return error;
    if (useLayer && !CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    return PlayVideoObject(state, video, nullptr, x, y, useLayer, tagIndex);
}

int VideoStopVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    return StopVideoObject(state, video, 1);
}

int VideoPauseVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    if (video->state.load() != QZ_VIDEO_PLAYING) return ERR_VIDNOTPLAYING;
    PauseVideoPlayer(video->player);
    video->state.store(QZ_VIDEO_PAUSED);
    return 0;
}

int VideoResumeVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    if (video->state.load() != QZ_VIDEO_PAUSED) return ERR_VIDNOTPAUSED;
    ResumeVideoPlayer(video->player);
    video->state.store(QZ_VIDEO_PLAYING);
    return 0;
}

int VideoSeekVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    int32_t position = VmCheckInteger(state, 2);
    return SeekVideoTo(state, video, position);
}

int VideoIsVideo(VmState* state) {
    std::string name = ResolveLinkedFileArg(state, 1, 0, nullptr);
    qzLoadOptions options;
    ReadVideoOptions(state, 2, &options);
    VmPushNumber(state, IsVideoFile(name.c_str(), options.loader, ListOrNull(options.adapter)));
    return 1;
}

int VideoSetVideoSize(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    if (video->layerFlag) return ERR_VIDLAYERFUNC;
    int32_t width = CheckSizeArg(state, 2, video->nativeWidth);
    int32_t height = CheckSizeArg(state, 3, video->nativeHeight);
    int32_t smooth = VmType(state, 4) > VM_TNIL ? (VmToBoolean(state, 4) ? 1 : 0) : video->smooth;
    int error = ApplyKeepAspectSize(video->nativeWidth, video->nativeHeight, &width, &height);
    if (error == ERR_BADDIMENSIONS || width < 1 || height < 1) return ERR_BADDIMENSIONS;
    if (error) return error;
    if (width == video->setWidth && height == video->setHeight && smooth == video->smooth) return 0;
    return ChangeScreenRect(state, video, video->x, video->y, width, height, smooth);
}

int VideoSetVideoPosition(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    if (video->layerFlag) return ERR_VIDLAYERFUNC;
    int32_t x = VmCheckInteger(state, 2);
    int32_t y = VmCheckInteger(state, 3);
    qzDisplay* display = video->display ? video->display : CurrentDisplay();
    // The place is the script's, in the picture's pixels, which the screen rectangle scales.
    const qzSize picture = display ? DisplayPictureSize(display) : qzSize{};
    return ChangeScreenRect(state, video, ResolveXPosition(x, video->setWidth, picture.width, 0.0),
                            ResolveYPosition(y, video->setHeight, picture.height, 0.0), video->setWidth,
                            video->setHeight, video->smooth);
}

int VideoSetVideoVolume(VmState* state) {
    qzVideo* video = CheckVideo(state, 2 - 1);
    int isPercent = 0;
    double value = CheckPercentArg(state, 2, 64.0, 1, &isPercent);
    SetVideoVolumeTo(video, value);
    return 0;
}

// The frame of a player that GetVideoPlayerFrame finds (where, mode, after as it takes them) as a
// new bitmap, and its size. 0 or an error.
static int ReadFrameBitmap(qzVideoPlayer* player, int64_t where, int mode, int after, qzBitMap** out, int32_t* width,
                           int32_t* height) {
    uint32_t* pixels = nullptr;
    int32_t rowLength = 0;
    int error = GetVideoPlayerFrame(player, where, mode, after, 0, &pixels, width, height, &rowLength);
    if (error) return error;
    return CreateBitMapFromARGB(pixels, QZ_NO_KEY_COLOR, *width, *height, rowLength, 0, 0, nullptr, out, nullptr,
                                nullptr);
}

int VideoGetVideoFrame(VmState* state) {
    qzObjectId brushId;
    GetNumericIdArg(&brushId, state, 1);
    qzVideo* video = CheckVideo(state, 2);
    double position = VmCheckNumber(state, 3);
    int32_t mode = VmOptInteger(state, 4, 0);
    int32_t after = VmOptInteger(state, 5, 15);
    if (video->state.load() != QZ_VIDEO_STOPPED) return ERR_FGRABVIDSTATE;
    if (FindLayerUsingObject(QZ_LAYER_VIDEO, video->header.id, nullptr, nullptr, nullptr)) return ERR_WRONGUSAGE;
    int64_t where = 0;
    if (mode == 0) {
        if (position < 1) return ERR_VIDEOFRAME;
        where = static_cast<int64_t>(position) - 1;
    } else if (mode == 1) {
        if (!video->canSeek) return ERR_SEEKFORMAT;
        if (position < 0 || video->duration == 0 || position > video->duration - 1.0) return ERR_SEEKRANGE;
        where = static_cast<int64_t>(position);
    } else {
        return ERR_WRONGUSAGE;
    }
    FreeBrushForReuse(state, brushId);
    int32_t width = 0, height = 0;
    qzBitMap* bitmap = nullptr;
    int error = ReadFrameBitmap(video->player, where, mode, after, &bitmap, &width, &height);
    if (error) return error;
    qzBrush* brush = nullptr;
    error = AddBrush(brushId, QZ_IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, -1, nullptr, nullptr,
                     nullptr, &brush);
    if (error) {
        DeleteBitMap(bitmap);
        return error;
    }
    return PushNewObjectHandle(state, brushId, &brush->header);
}

int VideoIsVideoPlaying(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    VmPushNumber(state, video->state.load() == QZ_VIDEO_PLAYING ? 1 : 0);
    return 1;
}

int VideoDisplayVideoFrame(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    const int32_t x = VmCheckInteger(state, 2);
    const int32_t y = VmCheckInteger(state, 3);
    const double position = VmCheckNumber(state, 4);
    int tagIndex = 0;
    if (VmType(state, 5) > VM_TNIL) {
        VmCheckTable(state, 5);
        tagIndex = 5;
    }
    qzDisplay* display = nullptr;
    if (int error = CheckVideoDisplay(&display)) return error;
    return DisplayVideoFrameAt(state, video, x, y, position, -1, 0, tagIndex);
}

int VideoForceVideoDriver(VmState* state) {
    int32_t driver = VmCheckInteger(state, 1);
    if (driver == 0) std::snprintf(qzVideoDefaultLoader, sizeof qzVideoDefaultLoader, "native");
    if (driver == 1) std::snprintf(qzVideoDefaultLoader, sizeof qzVideoDefaultLoader, "inbuilt|plugin");
    return 0;
}

int VideoDumpVideo(VmState* state) {
    qzVideo* video = CheckVideo(state, 1);
    int32_t x = VmOptInteger(state, 2, 0);
    int32_t y = VmOptInteger(state, 3, 0);
    std::string baseName = VmType(state, 4) > VM_TNIL ? VmCheckString(state, 4, nullptr) : "";
    int32_t format = VmOptInteger(state, 5, 0);
    if (video->state.load() != QZ_VIDEO_STOPPED || format < 0 || format >= 5) return ERR_WRONGUSAGE;
    qzDisplay* display = CurrentDisplay();
    if (display && display->state == QZ_DISPSTATE_CLOSED) display = nullptr;
    // The frames go straight into the window: positions are its part that shows the picture.
    const qzSize shown = display ? DisplayShownSize(display) : qzSize{};
    x = ResolveXPosition(x, video->setWidth, shown.width, 0.0);
    y = ResolveYPosition(y, video->setHeight, shown.height, 0.0);
    return DumpVideoPlayer(state, video->player, display, x, y, baseName.empty() ? nullptr : baseName.c_str(), format);
}

// Shared inside the library.
int OpenSecondVideo(qzVideo* video, qzVideo** out) {
    return OpenVideoRecord(video->file, VideoLoaderName(video), video->adapter, {0, QZ_AUTO_ID}, 1, out);
}

namespace {

// A player of its own on a video's file, closed when it goes.
struct OwnReader {
    qzVideoPlayer* player = nullptr;
    ~OwnReader() { CloseVideoPlayer(player); }
};

// The player that reads the frames of a video without playing: a stopped video reads them itself;
// a paused or ended one, whose threads hold its stream, through a player of its own on the file.
// 0 or an error.
int FrameReaderOf(qzVideo* video, OwnReader* own, qzVideoPlayer** reader) {
    *reader = video->player;
    if (!VideoPlayerStarted(video->player)) return 0;
    int32_t width = 0, height = 0, canSeek = 0;
    uint32_t duration = 0;
    int error = OpenVideoPlayer(video->file, VideoLoaderName(video), ListOrNull(video->adapter), &own->player, &width,
                                &height, &duration, &canSeek);
    if (error) return error;
    *reader = own->player;
    return 0;
}

// The frame at ms of the video's file as a bitmap, read without playing: the first frame at 0,
// else the frame the seek to ms reaches. 0 or an error.
int ReadFrameAt(qzVideo* video, uint32_t ms, qzBitMap** out) {
    OwnReader own;
    qzVideoPlayer* reader = nullptr;
    if (int error = FrameReaderOf(video, &own, &reader)) return error;
    int32_t width = 0, height = 0;
    return ReadFrameBitmap(reader, ms, ms == 0 ? 0 : 1, 0, out, &width, &height);
}

// A paused video that plays on a display, not in a layer, shows the frame at its new position at
// once (the platform's movie player shows it itself): the frame that its player hands to the main
// thread is presented here, not at the next pass of the event loop, which a short wait may end
// before. Playback later goes on from there. Only running out of memory fails: a frame that cannot
// be read leaves the picture as it was.
int ShowSeekWhilePaused(qzVideo* video, uint32_t ms) {
    if (video->state.load() != QZ_VIDEO_PAUSED || video->layerFlag || !video->display ||
        !VideoPlayerShowsGivenFrames(video->player))
        return 0;
    OwnReader own;
    qzVideoPlayer* reader = nullptr;
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0, rowLength = 0;
    int error = FrameReaderOf(video, &own, &reader);
    if (!error) error = GetVideoPlayerFrame(reader, ms, ms == 0 ? 0 : 1, 0, 0, &pixels, &width, &height, &rowLength);
    if (error) return error == ERR_MEM ? error : 0;
    // A frame that could not be drawn for want of memory is the picture on show all the same: the
    // display owes the redraw of its parts, which the next pass of the event loop, or a grab of
    // the window, makes.
    if (ShowVideoPlayerFrame(video->player, pixels, width, height, rowLength)) video->display->partsRedrawOwed = 1;
    PresentWaitingFrame(video, video->display);
    return 0;
}

// The display that shows the picture of the layer: the one the video plays on, else one that shows
// the picture, else the current display; null when there is none.
qzDisplay* DisplayForLayer(const qzVideo* video, const qzLayer* layer) {
    if (video->display) return video->display;
    const qzBGPic* pic = FindBGPicOfLayer(layer);
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d->bgpic == pic && d->state != QZ_DISPSTATE_CLOSED) return d;
    return CurrentDisplay();
}

// A video that a layer shows and that does not play (stopped, paused or ended) shows the frame at
// its new position in the layer at once; playback later goes on from there. The layer and its
// display, or 0 when the video shows no such layer.
bool LayerToShowSeek(const qzVideo* video, qzLayer** layer, qzDisplay** display) {
    const int32_t s = video->state.load();
    if (!VideoPlayerTakesLayers(video->player) ||
        (s != QZ_VIDEO_STOPPED && s != QZ_VIDEO_PAUSED && s != QZ_VIDEO_FINISHED))
        return false;
    if (!*layer && !FindLayerUsingObject(QZ_LAYER_VIDEO, video->header.id, nullptr, nullptr, layer)) return false;
    *display = DisplayForLayer(video, *layer);
    return *display != nullptr;
}

}  // namespace

// The frame at the new position is made before the player moves, so that running out of memory
// there leaves the film as it was; a frame that cannot be read leaves the layer as it was. Memory
// that runs out while the layer takes the frame puts the player back where it was.
int SeekVideoTo(VmState* state, qzVideo* video, double position, qzLayer* layer) {
    if (!video->canSeek) return ERR_SEEKFORMAT;
    if (!(position >= 0) || video->duration == 0 || position > video->duration - 1.0) return ERR_SEEKRANGE;
    const uint32_t ms = static_cast<uint32_t>(position);
    qzDisplay* display = nullptr;
    qzBitMap* frame = nullptr;
    if (LayerToShowSeek(video, &layer, &display)) {
        int error = ReadFrameAt(video, ms, &frame);
        if (error && IsOutOfMemoryError(error)) return ERR_MEM;
    }
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> owned(frame, DeleteBitMap);
    const uint32_t before = frame ? GetVideoPosition(video->player) : 0;
    if (int error = SeekVideoPlayer(video->player, ms)) return error;
    if (int error = ShowSeekWhilePaused(video, ms)) return error;
    if (!frame) return 0;
    // A frame of the paused or ended video that waits for the main thread would come after this one.
    RemoveVideoDrawRequests(video, video->display);
    // The layer takes the frame, also when it fails.
    const int error = ReplaceLayerContentFromBitmap(state, display, &layer, owned.release());
    if (!IsOutOfMemoryError(error)) return 0;
    SeekVideoPlayer(video->player, before);
    return ERR_MEM;
}

void SetVideoVolumeTo(qzVideo* video, double value) {
    const int32_t volume = !(value > 0) ? 0 : value > 64 ? 64 : static_cast<int32_t>(value);
    video->volume = volume;
    if (IsActive(video)) SetVideoPlayerVolume(video->player, volume);
}

int PlayVideoObject(VmState* state, qzVideo* video, qzLayer* layer, int32_t x, int32_t y, bool useLayer, int tagIndex) {
    qzDisplay* display = CurrentDisplay();
    if (!display || display->state == QZ_DISPSTATE_CLOSED) return ERR_WRONGUSAGE;
    if (layer) {
        video = VideoOfLayer(layer);
        if (!video) return ERR_FINDVIDEO;
        useLayer = true;
    }
    if (!display->layersEnabled) {
        const qzBGPic* pic = display->bgpic;
        if (pic && (pic->transparentColor != -1 || pic->alpha)) return ERR_VIDEOTRANS;
        if (useLayer) return ERR_NOLAYERS;
    }
    if (IsVideoRecording()) return ERR_WRONGCMDRECVIDEO;
    if (useLayer && !VideoPlayerTakesLayers(video->player)) return ERR_VIDEOLAYERDRV;
    if (useLayer && GetDisplayAdapter()) return ERR_DISPLAYADAPTERSUPPORT;
    // The sound output starts before anything changes: running out of memory there fails the play.
    StartSoundSystem(state);
    // A finished video starts again; one replayed in its layer keeps the layer, which its identifier names.
    if (video->state.load() == QZ_VIDEO_FINISHED) StopVideoObject(state, video, 0);
    const bool shown = FindLayerUsingObject(QZ_LAYER_VIDEO, video->header.id, nullptr, nullptr, nullptr);
    qzVideo* second = nullptr;
    if (useLayer && !layer) {
        // A busy video, or one that a layer shows already, plays in the new layer as a second video
        // of the same file.
        const int32_t s = video->state.load();
        if (s == QZ_VIDEO_PLAYING || s == QZ_VIDEO_PAUSED || shown) {
            if (int error = OpenSecondVideo(video, &second)) return error;
            video = second;
        }
    }
    if (video->state.load() == QZ_VIDEO_PLAYING) return ERR_VIDPLAYING;
    if (video->state.load() == QZ_VIDEO_PAUSED) return ERR_VIDPAUSED;
    if (!useLayer && shown) return ERR_DBVIDEOLAYER;
    if (!useLayer) {
        // The place is the script's, in the picture's pixels, which the screen rectangle scales.
        const qzSize picture = DisplayPictureSize(display);
        video->x = ResolveXPosition(x, video->setWidth, picture.width, 0.0);
        video->y = ResolveYPosition(y, video->setHeight, picture.height, 0.0);
        ComputeVideoScreenRect(video, display);
    } else if (!layer) {
        // The new layer starts as a cleared frame at the drawing options' place and look.
        qzBitMap* cleared = ClearedBitMap(video->nativeWidth, video->nativeHeight);
        int error =
            cleared ? DisplayVideoFrameImage(
                          state, {.id = video->header.id, .frame = cleared, .dstx = x, .dsty = y, .tagIndex = tagIndex},
                          nullptr)
                    : ERR_MEM;
        if (error) {
            if (second) CloseVideoObject(state, second);
            return error;
        }
    }
    video->display = display;
    video->layerFlag = useLayer ? 1 : 0;
    video->state.store(QZ_VIDEO_PLAYING);
    int error = useLayer ? StartVideoPlayer(video->player, video->header.id, display, 0, 0, video->nativeWidth,
                                            video->nativeHeight, video->volume, 0)
                         : StartVideoPlayer(video->player, video->header.id, display, video->screenX, video->screenY,
                                            video->screenWidth, video->screenHeight, video->volume, video->smooth);
    if (error) {
        video->state.store(QZ_VIDEO_STOPPED);
        video->layerFlag = 0;
        video->display = nullptr;
    }
    return error;
}

int DisplayVideoFrameAt(VmState* state, qzVideo* video, int32_t x, int32_t y, double position, int32_t insertPos,
                        int hidden, int tagIndex) {
    const qzDisplay* display = CurrentDisplay();
    if (!display || !display->layersEnabled) return ERR_NOLAYERS;
    if (!VideoPlayerTakesLayers(video->player)) return ERR_VIDEOLAYERDRV;
    if (position != 0) {
        if (!video->canSeek) return ERR_SEEKFORMAT;
        if (!(position >= 0) || video->duration == 0 || position > video->duration - 1.0) return ERR_SEEKRANGE;
    }
    if (video->state.load() == QZ_VIDEO_FINISHED) StopVideoObject(state, video, 0);
    // A busy video, or one that a layer shows already, gives the frame through a second video.
    qzVideo* second = nullptr;
    const int32_t s = video->state.load();
    if (s == QZ_VIDEO_PLAYING || s == QZ_VIDEO_PAUSED ||
        FindLayerUsingObject(QZ_LAYER_VIDEO, video->header.id, nullptr, nullptr, nullptr)) {
        if (int error = OpenSecondVideo(video, &second)) return error;
        video = second;
    }
    int32_t width = 0, height = 0;
    qzBitMap* frame = nullptr;
    int error = ReadFrameBitmap(video->player, static_cast<int64_t>(position), 1, 15, &frame, &width, &height);
    // The layer takes the frame, also when it cannot be made.
    qzLayer* layer = nullptr;
    if (!error && insertPos < 0)
        error = DisplayVideoFrameImage(
            state, {.id = video->header.id, .frame = frame, .dstx = x, .dsty = y, .tagIndex = tagIndex}, &layer);
    else if (!error)
        error = InsertImageLayer(state,
                                 {.kind = QZ_LAYER_VIDEO,
                                  .id = video->header.id,
                                  .x = x,
                                  .y = y,
                                  .width = width,
                                  .height = height,
                                  .bitmap = frame,
                                  .insertPos = insertPos,
                                  .flags = hidden ? uint32_t(QZ_ADDLAYER_HIDDEN) : 0u},
                                 &layer);
    if (error) {
        if (second) CloseVideoObject(state, second);
        return error;
    }
    video->layerFlag = 1;
    return 0;
}

const char* VideoLoaderName(const qzVideo* video) { return GetVideoLoaderName(video->player); }
