// Registration and constants of the `layers` command library, its rectangle list, and the layer
// argument helpers its commands share.
#include "libs/layers/layers_lib.h"

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_parts.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_refresh.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "display/rect_list.h"
#include "image/output_select.h"
#include "layers/layer_hooks.h"
#include "libs/graphics/graphics.h"
#include "libs/layers/layer_render.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Builds one constant row from a name and a number: the middle field stays null and the value is
// stored as a double.
#define QZ_NUM(name, value) \
    { name, nullptr, static_cast<double>(value) }

// Rows with only a name and a handler leave their last two fields zero. SetLayerLight and
// SetLayerTint share one handler. The all-null row ends the table.
const qzCommandRow kLayersCommands[] = {
    {"Undo", LayersUndo, 1, 4},
    {"EnableLayers", LayersEnable, 0, 0},
    {"DisableLayers", LayersDisable, 0, 0},
    {"SwapLayers", LayersSwap, 2, 2},
    {"InsertLayer", LayersInsert, 5, 6},
    {"ShowLayer", LayersShow},
    {"HideLayer", LayersHide},
    {"RemoveLayer", LayersRemove, 1, 1},
    {"SetLayerTransparency", LayersSetTransparency, 2, 2},
    {"SetLayerLight", LayersSetTint, 3, 3},
    {"SetLayerTint", LayersSetTint, 3, 3},
    {"AddMove", LayersAddMove, 3, 6},
    {"ClearMove", LayersClearMove, 1, 1},
    {"DoMove", LayersDoMove, 1, 1},
    {"FreeLayers", LayersFree, 0, 1},
    {"NextFrame", LayersNextFrame, 1, 4},
    {"SetLayerName", LayersSetName, 2, 2},
    {"Collision", LayersCollision},
    {"DumpLayers", LayersDump, 0, 1},
    {"ScaleLayer", LayersScale, 3, 4},
    {"RotateLayer", LayersRotate, 2, 3},
    {"SetLayerStyle", LayersSetStyle, 2, 256},
    {"GetLayerStyle", LayersGetStyle, 1, 1},
    {"TransformLayer", LayersTransform, 5, 6},
    {"SetLayerAnchor", LayersSetAnchor, 3, 3},
    {"LayerExists", LayersExists, 1, 1},
    {"SetLayerZPos", LayersSetZPos, 2, 2},
    {"TranslateLayer", LayersTranslate, 3, 3},
    {"SelectLayer", LayersSelect, 1, 4},
    {"CreateLayer", LayersCreate, 4, 5},
    {"ModifyLayerFrames", LayersModifyFrames, 2, 3},
    {"GetLayerAtPos", LayersGetAtPos, 2, 2},
    {"SetLayerShadow", LayersSetShadow, 2, 7},
    {"SetLayerFilter", LayersSetFilter, 2, 2},
    {"SetLayerBorder", LayersSetBorder, 2, 4},
    {"LayerToFront", LayersToFront, 1, 1},
    {"LayerToBack", LayersToBack, 1, 1},
    {"PlayLayer", LayersPlay},
    {"StopLayer", LayersStop},
    {"PauseLayer", LayersPause},
    {"ResumeLayer", LayersResume},
    {"SeekLayer", LayersSeek},
    {"SetLayerVolume", LayersSetVolume},
    {nullptr, nullptr},
};

// The shadow direction constants, ended by an all-null row like the command table.
const qzConstantRow kLayersConstants[] = {
    QZ_NUM("SHDWNORTH", QZ_SHDWNORTH),
    QZ_NUM("SHDWNORTHEAST", QZ_SHDWNORTHEAST),
    QZ_NUM("SHDWEAST", QZ_SHDWEAST),
    QZ_NUM("SHDWSOUTHEAST", QZ_SHDWSOUTHEAST),
    QZ_NUM("SHDWSOUTH", QZ_SHDWSOUTH),
    QZ_NUM("SHDWSOUTHWEST", QZ_SHDWSOUTHWEST),
    QZ_NUM("SHDWWEST", QZ_SHDWWEST),
    QZ_NUM("SHDWNORTHWEST", QZ_SHDWNORTHWEST),
    {nullptr, nullptr, 0},
};

// Collects one command's rectangles; room for 1024, growing when needed.
qzRectList rectList;

int AsyncDrawUsesLayer(const qzLayer* layer) { return IsAsyncDrawBitMap(layer); }

int TellAsyncDraws(int operation, qzLayer* layer) {
    // The layer pointer travels as the event's integer payload, so it must fit in intptr_t.
    return BroadcastAsyncDrawEvent(operation, reinterpret_cast<intptr_t>(layer));
}

// Starts from the layer system's current hooks, so only these four hooks change and any other hook
// keeps its value. With on false, each of these hooks and the select-layer rasterizer become null.
void SetGraphicsSeams(bool on) {
    qzLayerSystemHooks hooks = LayerSystemHooks();
    hooks.asyncDrawUsesLayer = on ? AsyncDrawUsesLayer : nullptr;
    hooks.broadcastAsyncDraw = on ? TellAsyncDraws : nullptr;
    hooks.freeUnusedClipRegions = on ? FreeTemporaryClipRegions : nullptr;
    hooks.renderObject = on ? RenderLayerObject : nullptr;
    SetLayerSystemHooks(&hooks);
    SetSelectLayerRasterizer(on ? RasterizeLayer : nullptr);
}

// A picture's layers follow it when it is scaled to its display and back.
const qzDisplayPart kLayersPart = {
    .name = "layers",
    .order = 0,
    .pictureScaled = RescaleAllLayersOfPicture,
    .pictureUnscaled = ResetLayerDisplayStatesOfPicture,
};

// The rectangle list is set up first: if it fails, ERR_MEM comes back before anything else is
// installed. The result of registering the move lists becomes the result of opening the library.
int OpenLayersLibrary(VmState*) {
    if (InitRectList(&rectList, 1024) != 0) return ERR_MEM;
    InstallLayerSystem();
    SetGraphicsSeams(true);
    AttachDisplayPart(&kLayersPart);
    return RegisterMoveLists();
}

// Cleanup at exit frees only the move lists and the rectangle list; the display part, hooks and
// layer system are left as they are.
void FreeLayersAtExit(VmState*) {
    FreeAllMoveLists();
    FreeRectList(&rectList);
}

// Undoes OpenLayersLibrary in reverse order, then frees what FreeLayersAtExit frees.
void ResetLayersLibrary() {
    DetachDisplayPart(&kLayersPart);
    SetGraphicsSeams(false);
    RemoveLayerSystem();
    FreeAllMoveLists();
    FreeRectList(&rectList);
}

}  // namespace

qzRectList* LayersRectList() { return &rectList; }

void FlushLayersRectList(VmState* state) {
    // The layer commands change the layers of the current picture.
    const qzBGPic* pic = CurrentBGPic();
    qzDisplay* display = DisplayShowingPicture(pic);
    // When refresh is deferred, the rectangles are copied into the display's own list. They go
    // from inclusive corners to width and height: x1 = 10 and x2 = 19 give width 10. The
    // subtraction is done in 64 bits so that extreme corners cannot overflow.
    if (PictureRefreshDeferred(display, pic)) {
        // A full list no longer holds every area, so the display's list is marked full rather than
        // given a partial copy.
        if (rectList.full) {
            MarkRectListFull(&display->rectList);
        } else {
            for (int32_t i = 0; i < rectList.count; i++) {
                const qzCornerRect& r = rectList.rects[i];
                if (!r.deleted)
                    AddRectToList(&display->rectList, r.x1, r.y1, int32_t(int64_t(r.x2) - r.x1 + 1),
                                  int32_t(int64_t(r.y2) - r.y1 + 1));
            }
        }
    } else if (display) {
        MergeRectList(&rectList);
        RefreshRectList(state, display, &rectList);
    }
    ClearRectList(&rectList);
}

qzBGPic* CheckLayerCommand(VmState* state) {
    qzDisplay* display = CurrentDisplay();
    // With no current display, the error is ERR_NOLAYERS; otherwise it is whatever
    // CheckLayerOutput reports for that display.
    const int error = display ? CheckLayerOutput(display) : ERR_NOLAYERS;
    if (error) VmFailCommand(state, error);
    qzBGPic* pic = CurrentBGPic();
    if (!pic) VmFailCommand(state, ERR_NOLAYERS);
    return pic;
}

qzLayer* CheckLayer(VmState* state, int index, qzBGPic* pic) {
    // CheckLayerArg turns the argument into a position; a position with no layer fails with
    // ERR_LAYERRANGE.
    qzLayer* layer = GetLayerByPosition(pic, CheckLayerArg(state, index, pic));
    if (!layer) VmFailCommand(state, ERR_LAYERRANGE);
    return layer;
}

std::vector<qzLayer*> CheckLayerOrGroup(VmState* state, int index, qzBGPic* pic) {
    std::vector<qzLayer*> layers;
    // For a string, an exact layer name wins over a group name. FindLayerByName gives 0 when no
    // layer matches.
    if (VmType(state, index) == VM_TSTRING) {
        const char* name = VmToString(state, index);
        if (const int32_t position = FindLayerByName(pic, name)) {
            layers.push_back(GetLayerByPosition(pic, position));
            return layers;
        }
        // Group names are matched without regard to case. Layers with an empty group never match,
        // and matches are collected in list order, starting from FirstLayer.
        for (qzLayer* layer = FirstLayer(pic); layer; layer = NextLayer(layer))
            if (layer->group[0] && CompareNoCase(layer->group, name) == 0) layers.push_back(layer);
        if (layers.empty()) {
            SetErrorArgString(name);
            VmFailCommand(state, ERR_FINDLAYER);
        }
        return layers;
    }
    layers.push_back(CheckLayer(state, index, pic));
    return layers;
}

int MoveLayerInList(qzBGPic* pic, qzLayer* layer, int32_t position) {
    const int32_t count = CountLayers(pic);
    // A position below 1 or above the count means the top. For example, with 3 layers, position 0
    // becomes 3.
    if (position < 1 || position > count) position = count;
    // If the layer is already in place, the function returns 0 and layersChanged is left
    // untouched.
    if (GetLayerPosition(pic, layer) == position) return 0;
    RemoveListNode(&layer->node);
    if (position == 1) {
        AddListHead(&pic->layers, &layer->node);
    } else {
        // Without the layer, the one now at position - 1 is to be its predecessor.
        qzLayer* before = GetLayerByPosition(pic, position - 1);
        if (before)
            InsertListNode(&pic->layers, &layer->node, &before->node);
        else
            AddListTail(&pic->layers, &layer->node);
    }
    pic->layersChanged = 1;
    return 1;
}

void SwapLayersInList(qzBGPic* pic, qzLayer* a, qzLayer* b) {
    qzDoubleNode* beforeA = a->node.prev;
    qzDoubleNode* beforeB = b->node.prev;
    // Adjacent layers need their own cases, because one node's predecessor is the other node,
    // which is about to be removed. If b directly precedes a, a is reinserted after b's old
    // predecessor, which puts it in front of b.
    if (beforeA == &b->node) {
        RemoveListNode(&a->node);
        InsertListNode(&pic->layers, &a->node, beforeB);
    } else if (beforeB == &a->node) {
        RemoveListNode(&b->node);
        InsertListNode(&pic->layers, &b->node, beforeA);
    } else {
        // When the two are not adjacent, neither saved predecessor is a moved node, so each layer
        // can go after the other's old predecessor.
        RemoveListNode(&a->node);
        RemoveListNode(&b->node);
        InsertListNode(&pic->layers, &a->node, beforeB);
        InsertListNode(&pic->layers, &b->node, beforeA);
    }
    pic->layersChanged = 1;
}

// FreeLayersAtExit is registered as a cleanup for the layers stage; reset is a separate path.
const qzLibraryDescriptor qzLayersLibrary = {
    .name = "layers",
    .commands = kLayersCommands,
    .constants = kLayersConstants,
    .open = OpenLayersLibrary,
    .cleanups = {{QZ_STAGE_LAYERS, FreeLayersAtExit}},
    .reset = ResetLayersLibrary,
};
