// The layer bookkeeping of background pictures that every object kind uses: giving the layers
// that show an object their own copy before the object changes, and inserting an image layer for
// a drawn object.
#pragma once

#include <cstdint>

#include "base/object_id.h"

struct VmState;
struct qzBitMap;
struct qzLayer;
struct qzLayerTags;
struct qzTransformTags;

// Makes a copy of the object under newId (an automatic identifier); 0 with *outCopy or an error.
typedef int (*qzObjectCopyFn)(VmState* state, void* object, const qzObjectId& newId, void** outCopy);

// When a layer shows the object of kind and id, copies it with copyFunction (the copy gets an
// automatic identifier) and makes every layer that showed the object show the copy. *outCopy is
// the copy, or null when no layer showed the object. 0 or the copy's error (nothing changed).
int DetachObjectFromLayers(VmState* state, int32_t kind, const qzObjectId& id, qzObjectCopyFn copyFunction,
                           void* object, void** outCopy);

// An image object's layer: drawn at x, y with the size width x height, showing the part at
// srcx, srcy of the object.
struct qzImageLayerInsert {
    int32_t kind;  // QZ_LAYER_*
    qzObjectId id;
    int32_t srcx = 0;  // the part shown
    int32_t srcy = 0;
    int32_t x, y;
    int32_t width, height;
    const qzTransformTags* transformTags = nullptr;  // the draw's tags; either may be null
    const qzLayerTags* layerTags = nullptr;
    qzBitMap* bitmap = nullptr;  // the layer's own bitmaps; any may be null
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    int32_t insertPos = -1;  // -1 on top
    uint32_t flags = 0;      // QZ_ADDLAYER_*
};
// Adds the layer: its state record, then AddLayerForObject. The bitmaps are owned from the call
// on. 0 with *outLayer (may be null) set, or an error; on failure the bitmaps are freed.
int InsertImageLayer(VmState* state, const qzImageLayerInsert& insert, qzLayer** outLayer);
