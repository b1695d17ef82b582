// The layer commands that work on the list: switching layers on and off, inserting, removing,
// reordering, naming, showing and hiding, moving, selecting a layer for drawing, shadows and
// borders, queries and the dump.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_parts.h"
#include "display/display_pixels.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/layer_redraw.h"
#include "display/layer_refresh.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "display/rect_list.h"
#include "gfx/bitmap.h"
#include "gfx/position.h"
#include "image/output_select.h"
#include "layers/layer_hooks.h"
#include "libs/layers/layers_lib.h"
#include "libs/video/video.h"
#include "platform/os_console.h"
#include "runtime/arg_check.h"
#include "runtime/object_id.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// LayersRemove refuses with ERR_INTERNAL when the layer argument addresses more than this many
// layers; nothing is removed then.
constexpr int32_t kMaxRemovedLayers = 256;

// The scene the display shows becomes its background: the layers' pixels stay where they are. A
// display that scales its layers shows the picture at the window's size, apart from the picture's
// own pixels: the scene, composed at the picture's own size, goes into those too, so that the
// picture holds what the window shows. 0, or ERR_BITMAP or the picture's error (nothing changed).
int KeepSceneAsBackground(VmState* state, qzDisplay* display, qzBGPic* pic) {
    // Without both buffers there is nothing to compose into or copy to, so the call succeeds and
    // changes nothing.
    if (!display->secondBuffer || !display->displayBuffer) return 0;
    // A zero scaled width or height counts as unscaled, even with layerScale set.
    const bool layerScaled = display->layerScale && display->scaledWidth && display->scaledHeight;
    // The picture-resolution pass runs only when the picture has a scaled bitmap separate from its
    // window-size one; when they are one bitmap the window-size pass below covers it.
    if (layerScaled && pic->scaledBitmap && pic->scaledBitmap != pic->bitmap) {
        // This runs before any bitmap is drawn, so its error leaves the pixels as they were.
        if (int error = DisplayPartsPictureModify(state, pic)) return error;
        const int32_t width = pic->scaledWidth, height = pic->scaledHeight;
        // Goes also when memory runs out while the layers are drawn into it.
        std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> scene(NewDisplayBitmap(width, height), DeleteBitMap);
        if (!scene) return ERR_BITMAP;
        // The layers are composed at the picture's scaled size (scaledWidth × scaledHeight) into
        // the scratch scene, and the scene is then copied into scaledBitmap.
        RedrawLayersRect(state, display, pic, scene.get(), 0, 0, width, height, QZ_REDRAW_PICTURERESOLUTION);
        CopyBitmapRect(scene.get(), 0, 0, pic->scaledBitmap, 0, 0, width, height);
        // The original is what the picture is scaled from again; one of the same size is the same picture.
        qzBitMap* original = pic->origBitmap;
        // The original takes the scene only if it is a bitmap of its own and has the scaled size:
        // with a scaled size of 640×480, a 640×480 original is overwritten and a 1280×960 one is
        // left alone.
        if (original && original != pic->scaledBitmap && original != pic->bitmap && pic->origWidth == width &&
            pic->origHeight == height)
            CopyBitmapRect(scene.get(), 0, 0, original, 0, 0, width, height);
    }
    // The window-size pass composes the layers over the whole picture into secondBuffer and copies
    // the result into displayBuffer, so both buffers hold the same scene.
    RedrawLayersRect(state, display, pic, display->secondBuffer, 0, 0, pic->width, pic->height, 0);
    CopyBitmapRect(display->secondBuffer, 0, 0, display->displayBuffer, 0, 0, pic->width, pic->height);
    // The picture's copy at the window's size, which the display's buffers are made from again.
    if (layerScaled && pic->bitmap && pic->bitmap != pic->scaledBitmap && pic->bitmap != pic->origBitmap)
        CopyBitmapRect(display->secondBuffer, 0, 0, pic->bitmap, 0, 0, pic->width, pic->height);
    return 0;
}

// The box joins the shared layers rect list, which is flushed at once, so the area is redrawn
// before this returns.
void RefreshBox(VmState* state, const qzLayerBox& box) {
    AddRectToList(LayersRectList(), box.x, box.y, box.width, box.height);
    FlushLayersRectList(state);
}

// Shows or hides the layers a layer argument addresses; ShowLayer may move them first.
int SetLayerVisibility(VmState* state, bool show) {
    // Only ShowLayer may take the x, y pair, so it is allowed three arguments and HideLayer one.
    VmCheckArgCount(state, 1, show ? 3 : 1, 0, 0);
    qzBGPic* pic = CheckLayerCommand(state);
    const std::vector<qzLayer*> layers = CheckLayerOrGroup(state, 1, pic);
    // With fewer than three arguments the layers are shown or hidden where they are.
    const bool move = show && VmGetTop(state) >= 3;
    int32_t x = 0, y = 0;
    if (move) {
        x = VmCheckInteger(state, 2);
        y = VmCheckInteger(state, 3);
    }
    qzRectList* list = LayersRectList();
    if (move && layers.size() > 1) {
        // The group's bounding box moves to x, y; each member keeps its offset in it.
        int64_t left = INT32_MAX, top = INT32_MAX;
        for (const qzLayer* layer : layers) {
            left = std::min<int64_t>(left, layer->base->untransformedLeft);
            top = std::min<int64_t>(top, layer->base->untransformedTop);
        }
        const int32_t dx = int32_t(x - left), dy = int32_t(y - top);
        for (qzLayer* layer : layers)
            RefreshLayerChange(state, layer, 0, 0, dx, dy, 0, QZ_MOVE_RELATIVEX | QZ_MOVE_RELATIVEY, list);
    } else if (move) {
        // A single layer gets its position through ResolveXPosition/ResolveYPosition, using its
        // transformed size, the picture size and its anchor. RefreshLayerChange then moves it to
        // that absolute place, since no relative flags are passed.
        qzLayer* layer = layers[0];
        const qzLayerState* st = layer->transformed;
        const qzSize size = PictureSize(pic);
        x = ResolveXPosition(x, st->width, size.width, layer->anchorx, 0);
        y = ResolveYPosition(y, st->height, size.height, layer->anchory, 0);
        RefreshLayerChange(state, layer, 0, 0, x, y, 0, 0, list);
    }
    // The moves above and these visibility changes all go into the same rect list, so the single
    // flush below redraws everything together.
    for (qzLayer* layer : layers) {
        layer->hidden = show ? 0 : 1;
        AddLayerToDirtyRegion(state, list, layer);
    }
    pic->layersChanged = 1;
    FlushLayersRectList(state);
    return 0;
}

// Exchanges two layers and refreshes the union of their bounds.
void SwapAndRefresh(VmState* state, qzBGPic* pic, qzLayer* a, qzLayer* b) {
    // The bounds are taken before the swap, from each layer's display state, so the refreshed box
    // covers both layers' areas.
    const qzLayerBox box = UniteLayerBoxes(GetLayerBounds(state, a, a->display), GetLayerBounds(state, b, b->display));
    SwapLayersInList(pic, a, b);
    RefreshBox(state, box);
}

enum VideoLayerAction { kPlayLayer, kStopLayer, kPauseLayer, kResumeLayer, kSeekLayer, kLayerVolume };

// The video commands: VIDEO layers only, applets of 6.0 and later; they work while drawing into a
// brush, so only the mask, alpha-channel and layers checks apply. Each acts on the video that the
// layer shows.
int VideoLayerCommand(VmState* state, VideoLayerAction action) {
    // Seek and volume take exactly two arguments, the second a number. The other actions take only
    // the layer.
    const bool withValue = action == kSeekLayer || action == kLayerVolume;
    VmCheckArgCount(state, withValue ? 2 : 1, withValue ? 2 : 1, 6, 0);
    const qzDisplay* display = CurrentDisplay();
    // The checks come in this order: no display or layers switched off gives ERR_NOLAYERS, then
    // mask output gives ERR_SELECTMASK, then alpha output gives ERR_SELECTALPHACHANNEL.
    if (!display || !display->layersEnabled) return ERR_NOLAYERS;
    if (display->outputKind == QZ_OUTPUT_MASK) return ERR_SELECTMASK;
    if (display->outputKind == QZ_OUTPUT_ALPHA) return ERR_SELECTALPHACHANNEL;
    qzBGPic* pic = CurrentBGPic();
    if (!pic) return ERR_NOLAYERS;
    qzLayer* layer = CheckLayer(state, 1, pic);
    const double value = withValue ? VmCheckNumber(state, 2) : 0;
    // The layer and the value are read first, so an argument error is reported before a wrong
    // layer type.
    if (layer->type != QZ_LAYER_VIDEO) return ERR_BADLAYERTYPE;
    switch (action) {
    case kPlayLayer: return PlayVideoObject(state, nullptr, layer, 0, 0, true, 0);
    case kStopLayer: return StopVideoObject(state, nullptr, 0, layer);
    case kPauseLayer: return PauseVideoObject(layer);
    case kResumeLayer: return ResumeVideoObject(layer);
    case kSeekLayer: return SeekVideoObject(state, layer, value);
    case kLayerVolume: return SetVideoObjectVolume(layer, value);
    }
    // Only a value outside the six actions reaches this line.
    return 0;
}

}  // namespace

int LayersUndo(VmState* state) {
    // CheckLayerCommand only checks here; its picture is not used. The object id stays {0,
    // nullptr} when no second argument is given. level defaults to 1 and quiet to 0.
    CheckLayerCommand(state);
    const int32_t type = VmCheckInteger(state, 1);
    qzObjectId id = {0, nullptr};
    if (VmGetTop(state) >= 2) GetObjectIdArg(&id, state, 2);
    const int32_t level = VmOptInteger(state, 3, 1);
    const int32_t quiet = VmOptInteger(state, 4, 0);
    return RemoveLayerOfObject(state, type, id, level, quiet);
}

int LayersEnable(VmState* state) {
    qzDisplay* display = CurrentDisplay();
    if (!display) return ERR_NOLAYERS;
    // Enabling layers that are already on does nothing, so the refresh below happens only when
    // layers are actually switched on.
    if (display->layersEnabled) return 0;
    const int error = EnableDisplayLayers(state, display, 0);
    // Layers kept in the list while layers were off are shown again, over what was drawn meanwhile.
    if (!error && display->bgpic && FirstLayer(display->bgpic))
        RefreshDisplayRect(state, display, 0, 0, display->bgpic->width, display->bgpic->height);
    return error;
}

int LayersDisable(VmState* state) {
    qzDisplay* display = CurrentDisplay();
    if (!display) return ERR_NOLAYERS;
    // All refusals come before anything changes: busy display parts give ERR_LAYERSWITCH, output
    // other than the display gives ERR_LAYERSON, and a layer-scaled display gives ERR_NODISLAYERS.
    if (DisplayPartsBusy(display)) return ERR_LAYERSWITCH;
    if (display->outputKind != QZ_OUTPUT_DISPLAY) return ERR_LAYERSON;
    if (display->layerScale) return ERR_NODISLAYERS;
    if (qzBGPic* pic = CurrentBGPic()) {
        for (qzLayer* layer = FirstLayer(pic); layer; layer = NextLayer(layer)) {
            if (layer->type != QZ_LAYER_VIDEO) continue;
            // Each VIDEO layer is stopped through its kind's stopVideo hook, when the kind has
            // one. This happens before the scene is kept.
            if (const auto stop = LayerKindOps(layer->type).stopVideo) stop(state, layer);
        }
        // The layers stay in the list but are no longer drawn: what the display shows of them
        // stays as its background, under what is drawn from now on.
        if (pic == display->bgpic && FirstLayer(pic)) {
            // On an error, layersEnabled stays set.
            if (int error = KeepSceneAsBackground(state, display, pic)) return error;
        }
    }
    display->layersEnabled = 0;
    return 0;
}

int LayersSwap(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* a = CheckLayer(state, 1, pic);
    qzLayer* b = CheckLayer(state, 2, pic);
    // Swapping a layer with itself is refused.
    if (a == b) return ERR_WRONGUSAGE;
    SwapAndRefresh(state, pic, a, b);
    return 0;
}

int LayersToFront(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = CheckLayer(state, 1, pic);
    // The layer is swapped with the top one rather than moved. With layers 1,2,3,4, bringing 2 to
    // the front gives 1,4,3,2.
    qzLayer* top = LastLayer(pic);
    if (layer != top) SwapAndRefresh(state, pic, layer, top);
    return 0;
}

int LayersToBack(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = CheckLayer(state, 1, pic);
    // This also swaps. With layers 1,2,3,4, sending 3 to the back gives 3,2,1,4.
    qzLayer* bottom = FirstLayer(pic);
    if (layer != bottom) SwapAndRefresh(state, pic, layer, bottom);
    return 0;
}

int LayersInsert(VmState* state) {
    CheckLayerCommand(state);
    const int32_t position = VmCheckInteger(state, 1);
    const int32_t type = VmCheckInteger(state, 2);
    const qzObjectId id = CheckObjectIdArg(state, 3);
    const int32_t x = VmCheckInteger(state, 4);
    const int32_t y = VmCheckInteger(state, 5);
    const int32_t hidden = VmOptInteger(state, 6, 0);
    // hidden defaults to 0, which inserts the layer shown.
    return InsertLayerForObject(state, position, type, id, x, y, 0, hidden, nullptr);
}

int LayersShow(VmState* state) { return SetLayerVisibility(state, true); }
int LayersHide(VmState* state) { return SetLayerVisibility(state, false); }

int LayersRemove(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    const std::vector<qzLayer*> layers = CheckLayerOrGroup(state, 1, pic);
    // The count limit and the async-draw check run over every addressed layer before any is
    // deleted, so either all of them go or none does.
    if (layers.size() > size_t(kMaxRemovedLayers)) return ERR_INTERNAL;
    for (const qzLayer* layer : layers)
        if (LayerUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
    qzRectList* list = LayersRectList();
    // Each deletion adds its area to the shared list, and one flush redraws them all.
    for (qzLayer* layer : layers) DeleteLayerRecord(state, pic, layer, 0, nullptr, list, 1);
    pic->layersChanged = 1;
    FlushLayersRectList(state);
    return 0;
}

int LayersFree(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    const int32_t keep = VmOptInteger(state, 1, 0);
    // One layer in use by an asynchronous draw refuses the whole command.
    for (const qzLayer* layer = FirstLayer(pic); layer; layer = NextLayer(layer))
        if (LayerUsedByAsyncDraw(layer)) return ERR_REMADLAYER;
    qzDisplay* display = CurrentDisplay();
    const bool displayed = display->bgpic == pic;
    // selected means drawing output goes to the layers of the picture that this display shows.
    const bool selected = display->outputKind == QZ_OUTPUT_BGPICLAYERS && displayed;
    // Keeping the scene is allowed only while output goes to the display or to the shown picture's
    // layers.
    if (keep && !(display->outputKind == QZ_OUTPUT_DISPLAY || selected)) return ERR_WRONGUSAGE;
    // Only a displayed picture has its scene kept. For a picture the display doesn't show, the
    // layers are simply freed.
    if (keep && displayed) {
        if (int error = KeepSceneAsBackground(state, display, pic)) return error;
    }
    FreeBGPicLayers(state, pic, 1, 1);
    // Without keep, a selected picture marks the display's rect list full so the whole display is
    // redrawn. With display output the picture's area is refreshed. Otherwise nothing is redrawn.
    if (!keep) {
        if (selected)
            MarkRectListFull(&display->rectList);
        else if (display->outputKind == QZ_OUTPUT_DISPLAY)
            RefreshDisplayRect(state, display, 0, 0, pic->width, pic->height);
    }
    return 0;
}

int LayersSetName(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = nullptr;
    // A number of 0 or less names the topmost (last) layer, and an empty picture then gives
    // ERR_LAYERRANGE. Any other argument goes through CheckLayer.
    if (VmType(state, 1) == VM_TNUMBER && VmCheckInteger(state, 1) <= 0) {
        layer = LastLayer(pic);
        if (!layer) return ERR_LAYERRANGE;
    } else {
        layer = CheckLayer(state, 1, pic);
    }
    return SetLayerNameChecked(pic, layer, VmCheckString(state, 2));
}

int LayersDump(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    // which picks the state to print: 1 the transformed state, 2 the display state, anything else
    // the base state.
    const int32_t which = VmOptInteger(state, 1, 0);
    PrintConsole("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qzLayer): %d\nLayers: %d\n", pic->header.id.number,
                 static_cast<void*>(pic), int(sizeof(qzLayer)), CountLayers(pic));
    int32_t position = 1;
    for (qzLayer* layer = FirstLayer(pic); layer; layer = NextLayer(layer), position++) {
        const qzLayerState* st = which == 1 ? layer->transformed : which == 2 ? layer->display : layer->base;
        PrintConsole(
            "(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - "
            "Visible: %d\n",
            position, LayerTypeName(layer->type), layer->id.number, layer->id.pointer, layer->name ? layer->name : "",
            st->x, st->left, st->y, st->top, st->sourceWidth, st->width, st->sourceHeight, st->height,
            layer->hidden ? 0 : 1);
    }
    return 0;
}

int LayersExists(VmState* state) {
    const char* name = VmCheckString(state, 1);
    // Pushes 1 or 0 and reports one result.
    VmPushNumber(state, FindLayerByNameInCurrentBGPic(name) ? 1 : 0);
    return 1;
}

int LayersSetZPos(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = CheckLayer(state, 1, pic);
    int32_t position = VmCheckInteger(state, 2);
    // A negative position is refused. A position of 0 or one beyond the count means the top: with
    // 3 layers, position 7 becomes 3.
    if (position < 0) return ERR_WRONGUSAGE;
    const int32_t count = CountLayers(pic);
    if (position == 0 || position > count) position = count;
    if (!MoveLayerInList(pic, layer, position)) return ERR_WRONGUSAGE;
    UpdateLayerOnDisplay(state, layer, 0);
    return 0;
}

int LayersTranslate(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = CheckLayer(state, 1, pic);
    const int32_t dx = VmCheckInteger(state, 2), dy = VmCheckInteger(state, 3);
    // The layer's own hidden flag is passed on, so its visibility stays as it is; dx and dy are
    // relative moves.
    RefreshLayerChange(state, layer, 0, 0, dx, dy, layer->hidden, QZ_MOVE_RELATIVEX | QZ_MOVE_RELATIVEY, nullptr);
    return 0;
}

int LayersSelect(VmState* state) {
    CheckLayerCommand(state);
    // The selection takes its layer from the picture the display shows.
    qzBGPic* pic = CurrentDisplay()->bgpic;
    if (!pic) return ERR_NOLAYERS;
    qzLayer* layer = CheckLayer(state, 1, pic);
    const int32_t frame = VmOptInteger(state, 2, 0);
    const int32_t mode = VmOptInteger(state, 3, 0);
    const int32_t extra = VmOptInteger(state, 4, 0);
    // The selection gives the layer content of pixels first (RasterizeLayer, installed with the library).
    return SelectOutputObject(state, QZ_SELECT_LAYER, {GetLayerPosition(pic, layer), nullptr}, QZ_OUTPUT_BITMAP, frame,
                              mode, extra);
}

int LayersGetAtPos(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    double x = VmCheckNumber(state, 1), y = VmCheckNumber(state, 2);
    const qzDisplay* display = CurrentDisplay();
    // With layer scaling on, the script's coordinates are scaled by the display's factors: a scale
    // of 2 turns x = 10.5 into 21.
    if (display->layerScale && display->scaledWidth && display->scaledHeight) {
        x *= display->scaleX;
        y *= display->scaleY;
    }
    // floor maps -0.5 to -1 rather than 0. The 64-bit sums below keep left + width from
    // overflowing.
    const int64_t px = int64_t(std::floor(x)), py = int64_t(std::floor(y));
    int32_t position = CountLayers(pic);
    // The walk goes from the top layer down, so the topmost layer whose display-state box holds
    // the point wins. position counts down to stay in step with the walk.
    for (qzLayer* layer = LastLayer(pic); layer; layer = PreviousLayer(layer), position--) {
        const qzLayerState* st = layer->display;
        if (px >= st->left && px < int64_t(st->left) + st->width && py >= st->top &&
            py < int64_t(st->top) + st->height) {
            VmPushNumber(state, position);
            VmPushString(state, layer->name ? layer->name : "");
            return 2;
        }
    }
    // When no layer is hit, the result is still two values: 0 and an empty name.
    VmPushNumber(state, 0);
    VmPushString(state, "");
    return 2;
}

int LayersSetShadow(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = CheckLayer(state, 1, pic);
    const int32_t on = VmCheckInteger(state, 2) ? 1 : 0;
    // The default color passes through int64 into uint32, so values above INT32_MAX keep their
    // bits.
    const uint32_t color = uint32_t(int64_t(VmOptNumber(state, 3, double(0x80000000u))));
    const double radius = VmOptNumber(state, 4, 5);
    const int32_t size = VmOptInteger(state, 5, 4);
    const int32_t direction = VmOptInteger(state, 6, QZ_SHDWSOUTHEAST);
    const double sigma = VmOptNumber(state, 7, radius / 3);
    // The checks are written with ! so that a NaN radius or sigma fails too. sigma defaults to a
    // third of the radius, so a radius of 6 gives 2.
    if (size < 0 || !(radius >= 1) || !(sigma > 0)) return ERR_WRONGUSAGE;
    // Switching off a shadow that is already off does nothing and refreshes nothing.
    if (!on && !layer->shadow.shadow) return 0;
    const qzLayerBox before = GetLayerBounds(state, layer, layer->display);
    layer->shadow = {on, color, size, direction, radius, sigma};
    // The cached shadow alpha is dropped so it is made again. The refreshed box is the union of
    // the bounds before and after, which covers both a larger and a smaller shadow.
    FreeLayerStateAlpha(layer);
    RefreshBox(state, UniteLayerBoxes(before, GetLayerBounds(state, layer, layer->display)));
    return 0;
}

int LayersSetBorder(VmState* state) {
    qzBGPic* pic = CheckLayerCommand(state);
    qzLayer* layer = CheckLayer(state, 1, pic);
    const int32_t on = VmCheckInteger(state, 2) ? 1 : 0;
    const uint32_t color = uint32_t(int64_t(VmOptNumber(state, 3, 0)));
    const int32_t size = VmOptInteger(state, 4, 2);
    // A size below 1 is refused, even when the border is being switched off.
    if (size < 1) return ERR_WRONGUSAGE;
    if (!on && !layer->border.border) return 0;
    const qzLayerBox before = GetLayerBounds(state, layer, layer->display);
    layer->border = {on, color, size};
    // The layer's bordered bitmaps are dropped so they are made again at the new color and size.
    FreeLayerBorders(layer);
    RefreshBox(state, UniteLayerBoxes(before, GetLayerBounds(state, layer, layer->display)));
    return 0;
}

// Each video command passes through VideoLayerCommand, which applies the shared checks before the
// action.
int LayersPlay(VmState* state) { return VideoLayerCommand(state, kPlayLayer); }
int LayersStop(VmState* state) { return VideoLayerCommand(state, kStopLayer); }
int LayersPause(VmState* state) { return VideoLayerCommand(state, kPauseLayer); }
int LayersResume(VmState* state) { return VideoLayerCommand(state, kResumeLayer); }
int LayersSeek(VmState* state) { return VideoLayerCommand(state, kSeekLayer); }
int LayersSetVolume(VmState* state) { return VideoLayerCommand(state, kLayerVolume); }
