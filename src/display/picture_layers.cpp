/*
 * Gives the layers that show an object their own copy before the object changes, and adds an image
 * layer for a drawn object. Only when some layer shows the object is a copy made under an
 * automatic identifier and those layers retargeted to it; an image layer gets a state record
 * holding the shown part's origin, then AddLayerForObject does the rest.
 */
#include "display/picture_layers.h"

#include "base/error_codes.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "gfx/bitmap.h"

int DetachObjectFromLayers(VmState* state, int32_t kind, const qzObjectId& id, qzObjectCopyFn copyFunction,
                           void* object, void** outCopy) {
    *outCopy = nullptr;
    // No layer shows the object, so nothing is copied and *outCopy stays null.
    if (!FindLayerUsingObject(kind, id, nullptr, nullptr, nullptr)) return 0;
    void* copy = nullptr;
    int error = copyFunction(state, object, {0, QZ_AUTO_ID}, &copy);
    // A failed copy leaves every layer still showing the original object.
    if (error) return error;
    RetargetLayersToObject(kind, id, copy);
    *outCopy = copy;
    return 0;
}

int InsertImageLayer(VmState* state, const qzImageLayerInsert& insert, qzLayer** outLayer) {
    if (outLayer) *outLayer = nullptr;
    qzLayerState* st = NewLayerState();
    // The bitmaps are freed here because the call took ownership of them.
    if (!st) {
        DeleteBitMap(insert.bitmap);
        DeleteMaskBitMap(insert.mask);
        DeleteAlphaBitMap(insert.alpha);
        return ERR_MEM;
    }
    st->partX = insert.srcx;
    st->partY = insert.srcy;
    return AddLayerForObject(state,
                             {.type = insert.kind,
                              .id = insert.id,
                              .x = insert.x,
                              .y = insert.y,
                              .width = insert.width,
                              .height = insert.height,
                              .transform = insert.transformTags,
                              .tags = insert.layerTags,
                              .bitmap = insert.bitmap,
                              .mask = insert.mask,
                              .alpha = insert.alpha,
                              .layerState = st,
                              .insertPos = insert.insertPos,
                              .flags = insert.flags},
                             outLayer);
}
