/*
 * Picks the bitmaps a layer state is drawn from, in a fixed order: the filtered cache, the resized
 * copy, the state's own bitmaps, then the layer kind's sourceBitmaps callback.
 * ApplyFiltersToLayerCache fills the cache from the same order with the cache left out, so the two
 * calls never nest deeper than once. LayerShownRect then gives the rectangle of the chosen bitmaps
 * that is shown.
 */
#include "display/layer_source.h"

#include "base/error_codes.h"
#include "base/out_of_memory.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "gfx/bitmap.h"
#include "gfx/copy_bitmap.h"

namespace {

void TakeTrio(const qzBitMapTrio& trio, int32_t width, int32_t height, int fromCache, qzLayerSource* out) {
    out->trio = trio;
    out->width = width;
    out->height = height;
    out->fromCache = fromCache;
}

}  // namespace

int GetLayerSourceBitmaps(VmState* state, qzLayer* layer, qzLayerState* st, int useCache, int useScaled, int32_t frame,
                          qzLayerSource* out) {
    *out = {};
    if (layer->type == QZ_LAYER_NOOBJECT) return ERR_WRONGUSAGE;
    if (useCache) {
        ApplyFiltersToLayerCache(state, layer, st, useScaled);
        if (st->cached.bitmap) {
            TakeTrio(st->cached, st->width, st->height, 1, out);
            return 0;
        }
    }
    // The resized copy is passed over while the layer has a geometry filter; the own bitmaps or
    // the kind's callback serve instead.
    if (useScaled && st->resized.bitmap && !layer->geometryFilter) {
        TakeTrio(st->resized, st->width, st->height, 0, out);
        return 0;
    }
    const qzLayerKindOps& ops = LayerKindOps(layer->type);
    if (st->own.bitmap) {
        int32_t width = st->width, height = st->height;
        // Only the base state of a video that shows a part reports the kind's frame size instead
        // of the state's width and height.
        if (layer->type == QZ_LAYER_VIDEO && layer->base == st && (st->partX || st->partY) && ops.videoFrameSize)
            ops.videoFrameSize(layer, &width, &height);
        TakeTrio(st->own, width, height, 0, out);
        return 0;
    }
    if (!ops.sourceBitmaps) return ERR_WRONGUSAGE;
    int error = ops.sourceBitmaps(state, layer, st, frame, out);
    // Whatever the callback set, its bitmaps never count as cached.
    out->fromCache = 0;
    return error;
}

qzLayerShownRect LayerShownRect(const qzLayer* layer, const qzLayerState* st, const qzLayerSource& source) {
    // A cached copy already starts at the part. For example, part 10,20 is shown from 10,20 of the
    // own bitmaps but from 0,0 of the cache.
    if (LayerShowsPart(layer->type) && !source.fromCache) return {st->partX, st->partY, st->width, st->height};
    return {0, 0, source.width, source.height};
}

void ApplyFiltersToLayerCache(VmState* state, qzLayer* layer, qzLayerState* st, int allowResized) {
    if (st->cached.bitmap || !HasEnabledFilter(layer->filters)) return;
    // Memory running out is the command's error: the layer drawn unfiltered would pass for a whole
    // picture.
    qzLayerSource source;
    // useCache 0 keeps this from reaching the cache path again.
    int error = GetLayerSourceBitmaps(state, layer, st, 0, allowResized, -1, &source);
    ThrowIfOutOfMemory(error);
    if (error || !source.trio.bitmap) return;
    // The resized copy is read from 0,0, any other source from the part's origin.
    const bool part = LayerShowsPart(layer->type) && source.trio.bitmap != st->resized.bitmap;
    const int32_t sx = part ? st->partX : 0, sy = part ? st->partY : 0;
    qzBitMapTrio copy = {};
    error =
        CopyBitMap(source.trio.bitmap, source.trio.mask, source.trio.alpha, sx, sy, st->width, st->height, 0,
                   &copy.bitmap, source.trio.mask ? &copy.mask : nullptr, source.trio.alpha ? &copy.alpha : nullptr);
    ThrowIfOutOfMemory(error);
    if (error) return;
    error = ApplyLayerFilters(layer->filters, copy.bitmap, copy.mask, copy.alpha, st->width, st->height, 0);
    // The copy is freed, so the cache stays empty and is built anew on the next call.
    if (error) {
        FreeBitMapTrio(&copy);
        ThrowIfOutOfMemory(error);
        return;
    }
    st->cached = copy;
}
