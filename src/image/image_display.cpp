/*
 * Draws an image object (a whole brush or part of one, an animation frame, part of a background
 * picture, or a video frame) as a new layer, straight into the current output, or as a bitmap
 * handed to the caller. Every kind goes through DisplayImage, which first finds the object's
 * bitmaps, then reads the draw options, resolves and clips the part, and then either adds a layer
 * or works on the part. When it works on the part, it takes it through transformation, filters and
 * transparency on temporary bitmaps held by DrawImage before handing it out or delivering it.
 * DrawImage keeps borrowed object channels apart from the bitmaps it owns, so an object's own
 * channels are never changed here. RenderImageLayerContent rebuilds a layer's transformed bitmaps
 * from its untransformed source.
 */
#include "image/image_display.h"

#include <algorithm>
#include <cmath>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_parts.h"
#include "display/layer.h"
#include "display/layer_kinds.h"
#include "display/layer_records.h"
#include "display/layer_source.h"
#include "display/output_delivery.h"
#include "display/picture.h"
#include "display/positions.h"
#include "gfx/bitmap.h"
#include "gfx/channel_ops.h"
#include "gfx/clip_region.h"
#include "gfx/copy_bitmap.h"
#include "image/anim_link.h"
#include "image/brush.h"
#include "image/brush_bitmaps.h"
#include "image/draw_options.h"
#include "image/output_select.h"
#include "layers/layer_filters.h"

namespace {

// The bitmaps drawn, those made here (freed when the draw ends) and where they come from.
struct DrawImage {
    // What gets drawn: these point either at the object's own channels (borrowed, never changed or
    // freed here) or at the own* bitmaps below.
    const qzBitMap* bitmap = nullptr;
    const qzBitMap* mask = nullptr;
    const qzBitMap* alpha = nullptr;
    // Set only through Own and freed by the destructor or by the next Own call.
    qzBitMap* ownBitmap = nullptr;
    qzBitMap* ownMask = nullptr;
    qzBitMap* ownAlpha = nullptr;
    // The size of the bitmaps themselves, not of the part drawn; the out-bitmap check and delivery
    // use it as the full size.
    int32_t width = 0, height = 0;  // of the bitmaps
    ~DrawImage() {
        DeleteBitMap(ownBitmap);
        DeleteMaskBitMap(ownMask);
        DeleteAlphaBitMap(ownAlpha);
    }
    // Frees the trio owned so far before taking the new one, so the stages that follow each other
    // (transform, filters, transparency) leave nothing behind. A null mask or alpha passed in also
    // stops the object's channel from being used.
    void Own(qzBitMap* b, qzBitMap* m, qzBitMap* a, int32_t w, int32_t h) {
        DeleteBitMap(ownBitmap);
        DeleteMaskBitMap(ownMask);
        DeleteAlphaBitMap(ownAlpha);
        bitmap = ownBitmap = b;
        mask = ownMask = m;
        alpha = ownAlpha = a;
        width = w;
        height = h;
    }
    // True once Own has been given a bitmap; only then may later stages change the bitmaps in
    // place.
    bool Temporary() const { return ownBitmap != nullptr; }
};

int32_t ResolveX(int32_t x, int32_t size, double anchor) { return ResolveXPosition(x, size, 0, anchor); }
int32_t ResolveY(int32_t y, int32_t size, double anchor) { return ResolveYPosition(y, size, 0, anchor); }

// A new alpha channel of the part at level: the part's alpha scaled, else its mask, else filled.
qzBitMap* PartAlphaAtLevel(const DrawImage& image, int32_t sx, int32_t sy, int32_t width, int32_t height, int level) {
    qzBitMap* alpha = CreateAlphaBitMap(width, height, 1, nullptr, 0);
    if (!alpha) return nullptr;
    if (image.alpha) {
        BlitAlphaRect(image.alpha, sx, sy, alpha, 0, 0, width, height, 0, 0);
        ScaleAlphaChannel(alpha, alpha, height, level);
    } else if (image.mask) {
        MaskToAlpha(image.mask, sx, sy, alpha, 0, 0, width, height, level);
    } else {
        FillAlphaRect(alpha, 0, 0, width, height, level);
    }
    return alpha;
}

// The owner of a video frame until a layer takes it.
struct FrameOwner {
    qzBitMap* frame;
    ~FrameOwner() { DeleteBitMap(frame); }
    qzBitMap* Release() {
        qzBitMap* taken = frame;
        frame = nullptr;
        return taken;
    }
};

// DisplayImageObject with a video frame for kind QZ_DRAW_VIDEO (the call owns it) and the new layer.
int DisplayImage(VmState* state, const qzImageDraw& draw, qzBitMap* videoFrame, qzLayer** outLayer) {
    // Copies of the request, since each object kind and the clipping below overwrite them.
    int32_t srcx = draw.srcx, srcy = draw.srcy, dstx = draw.dstx, dsty = draw.dsty;
    int32_t width = draw.width, height = draw.height;
    FrameOwner frame{videoFrame};
    // The outputs are cleared first, so every error return leaves them null or 0.
    if (draw.outBitmap) *draw.outBitmap = nullptr;
    if (draw.outOwned) *draw.outOwned = 0;
    if (outLayer) *outLayer = nullptr;
    qzDisplay* display = CurrentDisplay();
    // Layers on or off as the display has them; a selection that ends below restores them.
    bool layersOn = draw.withLayers && display && display->layersEnabled;

    // A redirected output whose description went stale is brought up to date before anything
    // is drawn; first, so that the bitmaps taken of the object below stay the ones in use.
    if (int error = UpdateSelectedOutput(state)) return error;

    // 2. The object.
    DrawImage image;
    qzBGPic* picture = nullptr;  // BGPICPART
    int32_t objectWidth = 0, objectHeight = 0, type = QZ_IMAGETYPE_RASTER;
    qzImageSource* vectorSource = nullptr;
    int hardware = 0;
    int32_t animFrame = 0, animFrames = 0;  // ANIM: the frame shown and the anim's frame count
    // A brush that is the selected output would be drawn into itself, so that selection is ended
    // first. Ending it may restore the display's layers, so layersOn is read again.
    if (draw.kind == QZ_DRAW_BRUSH || draw.kind == QZ_DRAW_BRUSHPART) {
        qzBrush* brush = nullptr;
        for (qzBrush* b = FirstBrush(); b; b = NextBrush(b))
            if (!b->layeronly && SameObjectId(b->header.id, draw.id) && BrushIsSelectedOutput(b) && display) {
                int error = DisplayPartsEndSelect(state, display);
                if (error) return error;
                layersOn = draw.withLayers && display->layersEnabled;
            }
        // RESTORE passes the layer-only flag to the lookup, and a display with hardware double
        // buffering or output passes the hardware flag.
        int findFlags = (draw.flags & QZ_DRAWOBJ_RESTORE) ? QZ_FINDBRUSH_LAYERONLY : 0;
        if (display && (display->doubleBufferHardware || display->outputHardware)) findFlags |= QZ_FINDBRUSH_HARDWARE;
        int error = FindBrush(state, draw.id, &brush, findFlags);
        if (error) return error;
        // A hardware brush that belongs to another display cannot be drawn here.
        if (brush->hardware && brush->display && brush->display != display) return ERR_INCOMPATBRUSH;
        if (brush->type == QZ_IMAGETYPE_VECTOR) {
            if (draw.kind == QZ_DRAW_BRUSHPART) return ERR_BRUSHTYPE;
            if (brush->transformedvector && layersOn) return ERR_TFVBRUSH;
            vectorSource = brush->source;
        }
        image.bitmap = brush->bitmap;
        image.mask = brush->mask;
        image.alpha = brush->alpha;
        image.width = objectWidth = brush->width;
        image.height = objectHeight = brush->height;
        type = brush->type;
        hardware = brush->hardware;
        // BRUSH always draws the whole brush; BRUSHPART keeps the requested part.
        if (draw.kind == QZ_DRAW_BRUSH) {
            srcx = srcy = 0;
            width = objectWidth;
            height = objectHeight;
        }
    } else if (draw.kind == QZ_DRAW_ANIM) {
        // srcx is the frame (0-based); the frame is drawn whole. The frame that is being drawn
        // into is shown once that selection has ended.
        if (!AnimLinks().frame) return AnimNotFound(draw.id);
        // Also ends a selection that targets this very frame, except when restoring.
        if (display && !(draw.flags & QZ_DRAWOBJ_RESTORE) && ObjectIsSelectedOutput(QZ_SELECT_ANIM, draw.id, srcx)) {
            int error = DisplayPartsEndSelect(state, display);
            if (error) return error;
            layersOn = draw.withLayers && display->layersEnabled;
        }
        qzAnimFrameView view{};
        int error = AnimLinks().frame(state, draw.id, srcx, (draw.flags & QZ_DRAWOBJ_RESTORE) != 0, &view);
        if (error) return error;
        // Bitmaps made for this call become owned and are freed when the draw ends; otherwise they
        // are borrowed from the anim.
        if (view.owned) {
            image.Own(view.bitmap, view.mask, view.alpha, view.width, view.height);
        } else {
            image.bitmap = view.bitmap;
            image.mask = view.mask;
            image.alpha = view.alpha;
            image.width = view.width;
            image.height = view.height;
        }
        objectWidth = view.width;
        objectHeight = view.height;
        // srcx carried the frame number, so it is saved before srcx is reset to the origin for
        // drawing the frame whole.
        animFrame = srcx;
        animFrames = view.frames;
        srcx = srcy = 0;
        width = objectWidth;
        height = objectHeight;
    } else if (draw.kind == QZ_DRAW_BGPICPART) {
        qzBGPic* pic = nullptr;
        // Number -1 with no pointer means the picture the display currently shows.
        if (draw.id.number == -1 && !draw.id.pointer) {
            pic = display ? display->bgpic : nullptr;
            if (!pic) return ERR_FINDBGPIC;
        } else {
            int error = FindBGPic(state, draw.id, &pic, 0);
            if (error) return error;
        }
        // The scaled bitmaps are used when the picture has them, and the size comes from
        // PictureSize.
        const bool scaled = pic->scaledBitmap != nullptr;
        image.bitmap = scaled ? pic->scaledBitmap : pic->bitmap;
        image.mask = scaled ? pic->scaledMask : pic->mask;
        image.alpha = scaled ? pic->scaledAlpha : pic->alpha;
        image.width = objectWidth = PictureSize(pic).width;
        image.height = objectHeight = PictureSize(pic).height;
        // A destination of -1 puts the part where it sits on the picture: srcx 40 with dstx -1
        // gives dstx 40, which is then resolved against the anchor.
        if (dstx == -1) dstx = srcx;
        if (dsty == -1) dsty = srcy;
        if (!image.bitmap) return ERR_FINDBGPIC;
        picture = pic;
    } else if (draw.kind == QZ_DRAW_VIDEO) {
        // A video frame only ever becomes a layer: the layer's own bitmap, at the frame's size.
        if (!frame.frame || !layersOn || draw.outBitmap) return ERR_WRONGUSAGE;
        image.bitmap = frame.frame;
        image.width = objectWidth = frame.frame->width;
        image.height = objectHeight = frame.frame->height;
        // A width or height of 0 or less takes the frame's size.
        if (width <= 0) width = objectWidth;
        if (height <= 0) height = objectHeight;
    } else {
        return ERR_WRONGUSAGE;
    }

    // 3. The size.
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;

    // 4. The options.
    qzTransformTags transform;
    qzLayerTags tags;
    // Tags given directly are used as they are, with default layer tags when none come with them.
    // Otherwise, a positive tag index is parsed, and only BGPICPART is parsed without the
    // table-only flag.
    if (draw.transformTags) {
        transform = *draw.transformTags;
        if (draw.layerTags)
            tags = *draw.layerTags;
        else
            CopyDefaultLayerTags(&tags);
    } else if (draw.tagIndex > 0) {
        int error = ParseDrawTags(
            state, draw.tagIndex, width, height, 0, 0, DefaultTransformTags()->smoothscale, &transform, &tags,
            draw.kind == QZ_DRAW_BGPICPART ? QZ_DRAWTAGS_DEFAULTS : QZ_DRAWTAGS_DEFAULTS | QZ_DRAWTAGS_TABLEONLY);
        if (error) return error;
    } else {
        InitDrawTags(&transform, &tags, 0, 0, DefaultTransformTags()->smoothscale, 0);
    }

    // 5. Positions.
    dstx = ResolveX(dstx, width, transform.anchorx);
    dsty = ResolveY(dsty, height, transform.anchory);
    // The start must lie inside the object, and the size is cut to what remains: objectWidth 100,
    // srcx 80 and width 50 give width 20.
    if (srcx < 0 || srcy < 0) return ERR_NEGCOORDS;
    if (srcx >= objectWidth || srcy >= objectHeight) return ERR_COORDSRANGE;
    if (width > objectWidth - srcx) width = objectWidth - srcx;
    if (height > objectHeight - srcy) height = objectHeight - srcy;

    // The part of a picture together with its layers: the composition stands in for the picture.
    if (picture && (draw.flags & QZ_DRAWOBJ_WITHLAYERS)) {
        qzBitMap* composed = nullptr;
        int owned = 0;
        int error = GetBGPicImageWithLayers(state, picture, srcx, srcy, width, height, &composed, &owned);
        if (error) return error;
        if (owned) {
            image.Own(composed, nullptr, nullptr, objectWidth, objectHeight);
        } else {
            image.bitmap = composed;
            image.mask = image.alpha = nullptr;
        }
    }

    // 7. With layers on the drawing becomes a layer.
    const bool identity = IsIdentityMatrix(transform.matrix) && !(draw.flags & QZ_DRAWOBJ_TRANSFORMED);
    // The layer path gets the untransformed part: transformation, filters and transparency are
    // left to the layer, and nothing below runs.
    if (layersOn && !draw.outBitmap) {
        // A composed part goes into the layer as a private copy; other layers draw their object.
        qzBitMap* own = draw.kind == QZ_DRAW_VIDEO ? frame.Release() : nullptr;
        if (picture && (draw.flags & QZ_DRAWOBJ_WITHLAYERS)) {
            int error =
                CopyBitMap(image.bitmap, nullptr, nullptr, srcx, srcy, width, height, 0, &own, nullptr, nullptr);
            if (error) return error;
        }
        qzLayerState* st = NewLayerState();
        // The frame has already been released from FrameOwner, so the bitmap is deleted here.
        if (!st) {
            DeleteBitMap(own);
            return ERR_MEM;
        }
        // A private copy already starts at the part, so its offset is 0. A video frame is the
        // whole frame, so it keeps srcx and srcy.
        st->partX = own && draw.kind != QZ_DRAW_VIDEO ? 0 : srcx;
        st->partY = own && draw.kind != QZ_DRAW_VIDEO ? 0 : srcy;
        // For anims, the two part fields carry the frame number and the frame count instead of a
        // position.
        if (draw.kind == QZ_DRAW_ANIM) {
            st->partX = animFrame;
            st->partY = animFrames;
        }
        // With REPLACE the layer goes to draw.layerpos and replaces it; otherwise the position is
        // -1.
        const bool replace = draw.flags & QZ_DRAWOBJ_REPLACE;
        // A picture named by -1 (the displayed one) is shown under its own identifier, so that
        // the layer still finds it when the display shows another.
        const qzObjectId shown = picture ? picture->header.id : draw.id;
        int error = AddLayerForObject(state,
                                      {.type = draw.kind,
                                       .id = shown,
                                       .x = dstx,
                                       .y = dsty,
                                       .width = width,
                                       .height = height,
                                       .transform = &transform,
                                       .tags = &tags,
                                       .bitmap = own,
                                       .layerState = st,
                                       .insertPos = replace ? draw.layerpos : -1,
                                       .flags = replace ? (uint32_t)QZ_ADDLAYER_REPLACE : 0u},
                                      outLayer);
        return error;
    }

    // 8a. Transformation into temporary bitmaps.
    const int32_t partWidth = width, partHeight = height;
    int32_t x = dstx, y = dsty;
    // With layers on, this point is reached only when outBitmap is asked for; then the part is
    // neither transformed, filtered nor made transparent.
    if (!identity && !layersOn) {
        const double anchor[2] = {transform.anchorx, transform.anchory};
        qzTransformedBitmap out;
        int error = TransformBrushBitmap({.type = type,
                                          .vectorSource = vectorSource,
                                          .bitmap = image.bitmap,
                                          .mask = image.mask,
                                          .alpha = image.alpha,
                                          .srcx = srcx,
                                          .srcy = srcy,
                                          .dstx = dstx,
                                          .dsty = dsty,
                                          .width = width,
                                          .height = height,
                                          .anchor = anchor,
                                          .matrix = transform.matrix,
                                          .smooth = transform.smoothscale,
                                          .hardware = hardware},
                                         &out);
        if (error) return error;
        // The transformed bitmaps become owned and are drawn whole from their own origin, at the
        // position the transformation worked out.
        image.Own(out.bitmap, out.mask, out.alpha, out.width, out.height);
        x = out.x;
        y = out.y;
        srcx = srcy = 0;
        width = out.width;
        height = out.height;
    }
    // 8b. Filters, on a copy.
    if (HasEnabledFilter(tags.filters) && !layersOn) {
        if (hardware) return ERR_HWBRUSHFUNC;
        if (!image.Temporary()) {
            qzBitMap *b = nullptr, *m = nullptr, *a = nullptr;
            int error = CopyBitMap(image.bitmap, image.mask, image.alpha, srcx, srcy, width, height, 0, &b,
                                   image.mask ? &m : nullptr, image.alpha ? &a : nullptr);
            if (error) return error;
            image.Own(b, m, a, width, height);
            srcx = srcy = 0;
        }
        int error = ApplyLayerFilters(tags.filters, image.ownBitmap, image.ownMask, image.ownAlpha, width, height, 0);
        if (error) return error;
    }
    // 8c. Transparency, without changing the object.
    if (tags.transparency && !layersOn) {
        if (hardware) return ERR_HWBRUSHFUNC;
        // Transparency is turned into an opacity level: 0 gives 255 (the step is skipped), and 255
        // gives 0.
        const int level = 255 - tags.transparency;
        if (image.Temporary()) {
            // The channels are passed by address because the call may replace them, so the
            // borrowed pointers are set again afterwards.
            int error = ApplyTransparencyLevel(&image.ownAlpha, &image.ownMask, image.width, image.height, level);
            if (error) return error;
            image.alpha = image.ownAlpha;
            image.mask = image.ownMask;
        } else {
            // The part is copied so that the object keeps its own channels.
            qzBitMap* copy = nullptr;
            int error =
                CopyBitMap(image.bitmap, nullptr, nullptr, srcx, srcy, width, height, 0, &copy, nullptr, nullptr);
            if (error) return error;
            qzBitMap* alpha = PartAlphaAtLevel(image, srcx, srcy, width, height, level);
            if (!alpha) {
                DeleteBitMap(copy);
                return ERR_ALLOCALPHA;
            }
            image.Own(copy, nullptr, alpha, width, height);
            srcx = srcy = 0;
        }
    }

    if (draw.outBitmap) {
        // The object's own bitmap is handed out without a copy only when it is whole, untouched
        // and has neither mask nor alpha. outOwned then stays 0, so the caller must not free it.
        if (!image.Temporary() && srcx == 0 && srcy == 0 && width == image.width && height == image.height &&
            !image.alpha && !image.mask) {
            *draw.outBitmap = const_cast<qzBitMap*>(image.bitmap);
            return 0;
        }
        // Any other result is a colour-only copy of the part, owned by the caller.
        qzBitMap* copy = nullptr;
        int error = CopyBitMap(image.bitmap, nullptr, nullptr, srcx, srcy, width, height, 0, &copy, nullptr, nullptr);
        if (error) return error;
        *draw.outBitmap = copy;
        if (draw.outOwned) *draw.outOwned = 1;
        return 0;
    }
    // NODRAW and RESTORE end here, after the lookups and selection changes above have been done.
    if (draw.flags & (QZ_DRAWOBJ_NODRAW | QZ_DRAWOBJ_RESTORE)) return 0;

    // 8d. The anchor point lands on the given position.
    x -= (int32_t)std::trunc(partWidth * transform.anchorx);
    y -= (int32_t)std::trunc(partHeight * transform.anchory);
    DeliverToOutput(state, {.bitmap = image.bitmap,
                            .mask = image.mask,
                            .alpha = image.alpha,
                            .bitmapWidth = image.width,
                            .bitmapHeight = image.height,
                            .sx = srcx,
                            .sy = srcy,
                            .x = x,
                            .y = y,
                            .width = width,
                            .height = height});
    return 0;
}

}  // namespace

// Without a video frame and without a layer handed back.
int DisplayImageObject(VmState* state, const qzImageDraw& draw) { return DisplayImage(state, draw, nullptr, nullptr); }

int DisplayVideoFrameImage(VmState* state, const qzVideoFrameDraw& draw, qzLayer** outLayer) {
    // The frame passes to DisplayImage, which deletes it on every path unless a layer takes it
    // over.
    return DisplayImage(state,
                        {.layerpos = draw.layerpos,
                         .kind = QZ_DRAW_VIDEO,
                         .id = draw.id,
                         .srcx = draw.srcx,
                         .srcy = draw.srcy,
                         .dstx = draw.dstx,
                         .dsty = draw.dsty,
                         .width = draw.width,
                         .height = draw.height,
                         .tagIndex = draw.tagIndex,
                         .transformTags = draw.transformTags,
                         .layerTags = draw.layerTags,
                         .flags = draw.flags},
                        draw.frame, outLayer);
}

// Draws the whole brush at x, y with the given tags.
int DisplayBrushSimple(VmState* state, const qzObjectId& id, int32_t x, int32_t y, int tagIndex) {
    return DisplayImageObject(state, {.kind = QZ_DRAW_BRUSH, .id = id, .dstx = x, .dsty = y, .tagIndex = tagIndex});
}

// Does nothing while the current display has layers on. Otherwise it runs the filters first and
// then transparency; mask and alpha are passed by address because transparency may replace them.
int ApplyDrawTagFilters(const qzLayerTags* layerTags, qzBitMap* bitmap, qzBitMap** inoutMask, qzBitMap** inoutAlpha,
                        int32_t width, int32_t height) {
    const qzDisplay* display = CurrentDisplay();
    if (!layerTags || (display && display->layersEnabled)) return 0;
    if (HasEnabledFilter(layerTags->filters)) {
        int error = ApplyLayerFilters(layerTags->filters, bitmap, *inoutMask, *inoutAlpha, width, height, 0);
        if (error) return error;
    }
    if (layerTags->transparency)
        return ApplyTransparencyLevel(inoutAlpha, inoutMask, width, height, 255 - layerTags->transparency);
    return 0;
}

// Replaces target's own bitmaps with the layer's source part transformed by transform; target
// keeps its old bitmaps when any step fails.
int RenderImageLayerContent(VmState* state, qzLayer* layer, qzLayerState* target, const qzTransformTags* transform) {
    const qzLayerState* base = layer->base;
    if (!base || !transform) return ERR_WRONGUSAGE;
    // The untransformed content: the layer's own bitmaps or its object's, and the part it shows.
    qzLayerSource source;
    int error = GetLayerSourceBitmaps(state, layer, layer->base, 0, 0, -1, &source);
    if (error) return error;
    if (!source.trio.bitmap) return ERR_WRONGUSAGE;
    const qzLayerShownRect shown = LayerShownRect(layer, base, source);
    const int32_t sx = shown.x, sy = shown.y;
    // The part is clipped to the base size, the shown rectangle and what the source holds right of
    // sx: base 200, shown 150, source 180 and sx 40 give 140.
    const int32_t width = std::min({base->width, shown.width, source.width - sx});
    const int32_t height = std::min({base->height, shown.height, source.height - sy});
    if (sx < 0 || sy < 0 || width < 1 || height < 1) return ERR_WRONGUSAGE;
    // A vector brush is rendered again by its image loader, so that it stays sharp.
    int32_t type = QZ_IMAGETYPE_RASTER;
    qzImageSource* vectorSource = nullptr;
    if (layer->type == QZ_LAYER_BRUSH) {
        qzBrush* brush = nullptr;
        // A failed lookup is not an error here: the content is then transformed as raster.
        if (FindBrush(state, layer->id, &brush, QZ_FINDBRUSH_LAYERONLY | QZ_FINDBRUSH_HARDWARE) == 0 &&
            brush->type == QZ_IMAGETYPE_VECTOR) {
            type = QZ_IMAGETYPE_VECTOR;
            vectorSource = brush->source;
        }
    }
    const double anchor[2] = {transform->anchorx, transform->anchory};
    qzTransformedBitmap out;
    error = TransformBrushBitmap({.type = type,
                                  .vectorSource = vectorSource,
                                  .bitmap = source.trio.bitmap,
                                  .mask = source.trio.mask,
                                  .alpha = source.trio.alpha,
                                  .srcx = sx,
                                  .srcy = sy,
                                  .width = width,
                                  .height = height,
                                  .anchor = anchor,
                                  .matrix = transform->matrix,
                                  .smooth = transform->smoothscale},
                                 &out);
    if (error) return error;
    // The old bitmaps are freed only after the transformation has succeeded.
    DeleteBitMap(target->own.bitmap);
    DeleteMaskBitMap(target->own.mask);
    DeleteAlphaBitMap(target->own.alpha);
    target->own = {out.bitmap, out.mask, out.alpha};
    target->sourceWidth = width;
    target->sourceHeight = height;
    target->width = out.width;
    target->height = out.height;
    // The new bitmaps hold just the part, so it starts at their origin.
    target->partX = target->partY = 0;
    return 0;
}
