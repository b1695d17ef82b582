// Background pictures: the list, making, finding, deleting and scaling pictures, painting fills.
#include "display/picture.h"

#include <memory>
#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_parts.h"
#include "display/display_pixels.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "display/layer_redraw.h"
#include "display/layer_system.h"
#include "display/object_types.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/copy_bitmap.h"
#include "gfx/gradient.h"
#include "gfx/image_source.h"
#include "gfx/scale_bitmap.h"
#include "platform/os_alloc.h"
#include "runtime/object_data.h"
#include "runtime/object_id.h"
#include "vm/vm.h"

namespace {

// Head of the picture list. FirstBGPic and Next cast its entries straight back to qzBGPic, so
// every entry linked here must be a qzBGPic's header. AddBGPic adds entries through
// AddObjectToList, and the delete and free functions below take them out.
qzObjectHeader* pictureList = nullptr;

qzBGPic* Next(const qzBGPic* pic) { return reinterpret_cast<qzBGPic*>(pic->header.next); }

// Deletes a bitmap unless it is one of the two that stay.
void DeleteUnlessShared(qzBitMap* bitmap, const qzBitMap* keep1, const qzBitMap* keep2, int kind) {
    // A null bitmap is skipped. The kind picks the delete call that matches how the bitmap was
    // made: mask, alpha channel or colour.
    if (!bitmap || bitmap == keep1 || bitmap == keep2) return;
    if (kind == BITMAP_MASK)
        DeleteMaskBitMap(bitmap);
    else if (kind == BITMAP_ALPHA)
        DeleteAlphaBitMap(bitmap);
    else
        DeleteBitMap(bitmap);
}

// Layers, display parts and the work copies are released before the originals. FreeWorkCopies
// compares each copy against the original pointers and then points every slot at the originals, so
// each original is deleted exactly once below. With a null state, the object data list is not
// freed.
void DestroyBGPic(VmState* state, qzBGPic* pic) {
    FreePictureLayers(state, pic);
    DisplayPartsPictureFreed(state, pic);
    FreeWorkCopies(pic);
    DeleteBitMap(pic->origBitmap);
    DeleteMaskBitMap(pic->origMask);
    DeleteAlphaBitMap(pic->origAlpha);
    if (pic->source) FreeImageSource(pic->source);
    delete[] pic->palette;
    DeleteBitMap(pic->fill.texture);
    // Skipped when no VM state is given, for example when this runs outside a command.
    if (state) FreeObjectDataList(state, pic->header.data);
    delete pic;
}

// Paints width x height ARGB pixels (rowLength a row) with a fill's colour or gradient (textures
// go through a bitmap).
void FillPixels(uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength, const qzPictureFill& fill) {
    // The gradient renderer fills the pixels, and then every pixel's top byte is forced to 0xFF so
    // the result is opaque.
    if (fill.style == QZ_FILLGRADIENT) {
        qzGradientJob job{};
        job.pixels = pixels;
        job.bytesPerPixel = 4;
        job.pixelFormat = PIXFMT_ARGB32;
        job.width = width;
        job.height = height;
        job.rowLength = rowLength;
        job.gradient = &fill.gradient;
        RenderGradient(&job);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) pixels[size_t(y) * rowLength + x] |= 0xFF000000u;
        return;
    }
    // A plain colour keeps only its low 24 bits and gets a full alpha byte. For example, a colour
    // of 0x12345678 is written as 0xFF345678.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) pixels[size_t(y) * rowLength + x] = 0xFF000000u | (fill.color & 0xFFFFFF);
}

}  // namespace

// Each picture holds three bitmaps per channel: the current one (bitmap), the size set by
// ScaleBGPicCore (scaledBitmap) and the loaded original (origBitmap). The slots can share one
// pointer. The current slot is compared against both other slots, and the scaled slot against the
// original, so a shared bitmap is deleted only once and originals are never deleted here. Widths
// and heights are left unchanged; callers set them.
void FreeWorkCopies(qzBGPic* pic) {
    DeleteUnlessShared(pic->bitmap, pic->scaledBitmap, pic->origBitmap, BITMAP_COLOR);
    DeleteUnlessShared(pic->mask, pic->scaledMask, pic->origMask, BITMAP_MASK);
    DeleteUnlessShared(pic->alpha, pic->scaledAlpha, pic->origAlpha, BITMAP_ALPHA);
    DeleteUnlessShared(pic->scaledBitmap, pic->origBitmap, nullptr, BITMAP_COLOR);
    DeleteUnlessShared(pic->scaledMask, pic->origMask, nullptr, BITMAP_MASK);
    DeleteUnlessShared(pic->scaledAlpha, pic->origAlpha, nullptr, BITMAP_ALPHA);
    // After this, all three slots name the originals again, which matches the state AddBGPic
    // creates.
    pic->bitmap = pic->scaledBitmap = pic->origBitmap;
    pic->mask = pic->scaledMask = pic->origMask;
    pic->alpha = pic->scaledAlpha = pic->origAlpha;
}

// 1 when drawing is redirected into the picture: its bitmap, mask or alpha channel is selected
// (a select record names it), or layers are being inserted into it.
int IsPictureSelectedForDrawing(const qzBGPic* pic) {
    // A display whose output is the display itself is skipped unless doubleBufferSelectParked is
    // set. Layers mode counts only when the display and the picture are both the current ones. A
    // select record counts when its target type is a picture and its id matches.
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        if (d->outputKind == QZ_OUTPUT_DISPLAY && !d->doubleBufferSelectParked) continue;
        if (d->outputKind == QZ_OUTPUT_BGPICLAYERS && CurrentBGPic() == pic && CurrentDisplay() == d) return 1;
        const qzBGPic* record = d->selectRecord;
        if (record && record->selectTarget[0] == QZ_TYPE_BGPIC && SameObjectId(record->header.id, pic->header.id))
            return 1;
    }
    return 0;
}

qzBGPic* FirstBGPic() { return reinterpret_cast<qzBGPic*>(pictureList); }
qzObjectHeader** BGPicListHead() { return &pictureList; }

// Takes ownership of source and the three bitmaps: if allocation fails, all of them are freed and
// ERR_MEM is returned. Every size triple and bitmap triple starts equal, which is the shape
// FreeWorkCopies and ScaleBGPicCore expect.
int AddBGPic(const qzObjectId& id, int32_t type, int32_t width, int32_t height, qzImageSource* source, qzBitMap* bitmap,
             qzBitMap* mask, qzBitMap* alpha, const qzPictureFill* fill, qzBGPic** out) {
    *out = nullptr;
    qzBGPic* pic = new (std::nothrow) qzBGPic();
    if (!pic) {
        if (source) FreeImageSource(source);
        DeleteBitMap(bitmap);
        DeleteMaskBitMap(mask);
        DeleteAlphaBitMap(alpha);
        return ERR_MEM;
    }
    InitDoubleList(&pic->layers);
    pic->type = type;
    pic->source = source;
    pic->bitmap = pic->scaledBitmap = pic->origBitmap = bitmap;
    pic->mask = pic->scaledMask = pic->origMask = mask;
    pic->alpha = pic->scaledAlpha = pic->origAlpha = alpha;
    pic->width = pic->scaledWidth = pic->origWidth = width;
    pic->height = pic->scaledHeight = pic->origHeight = height;
    // A picture without an image source has a stride of 0. RecreateBGPicBitmaps then falls back to
    // the image width.
    pic->sourceStride = source ? source->rowLength : 0;
    if (fill) {
        // The fill is copied, but its texture is cleared. The picture then never shares the
        // caller's texture bitmap, which DestroyBGPic would otherwise delete.
        pic->fill = *fill;
        pic->fill.texture = nullptr;
    }
    AddObjectToList(&pictureList, &pic->header, QZ_TYPE_BGPIC, id);
    *out = pic;
    return 0;
}

int CreateBlankBGPic(const qzObjectId& id, int32_t width, int32_t height, uint32_t color, qzBGPic** out) {
    *out = nullptr;
    // The picture is made opaque at once from the colour. Its fill records the same colour with
    // QZ_FILLCOLOR, and valid is set.
    qzBitMap* bitmap = NewDisplayBitmap(width, height);
    if (!bitmap) return ERR_BITMAP;
    FillBitmapColor(bitmap, 0, 0, width, height, color);
    qzPictureFill fill;
    fill.style = QZ_FILLCOLOR;
    fill.color = color;
    fill.valid = 1;
    return AddBGPic(id, QZ_PICTURE_RASTER, width, height, nullptr, bitmap, nullptr, nullptr, &fill, out);
}

// Pictures that were deleted but are still shown (layerOnly) stay hidden unless
// QZ_FINDPIC_LAYERONLY is passed. With QZ_FINDPIC_MODIFY, a locked picture fails with
// ERR_LOCKEDOBJ. Unless QZ_FINDPIC_NODETACH is also passed, DisplayPartsPictureModify runs before
// the picture is handed out, and its error is returned. The first matching entry in list order
// wins.
int FindBGPic(VmState* state, const qzObjectId& id, qzBGPic** out, int flags) {
    *out = nullptr;
    for (qzBGPic* pic = FirstBGPic(); pic; pic = Next(pic)) {
        if (!SameObjectId(pic->header.id, id)) continue;
        if (pic->layerOnly && !(flags & QZ_FINDPIC_LAYERONLY)) continue;
        if (flags & QZ_FINDPIC_MODIFY) {
            if (pic->locked) return ERR_LOCKEDOBJ;
            if (!(flags & QZ_FINDPIC_NODETACH)) {
                int error = DisplayPartsPictureModify(state, pic);
                if (error) return error;
            }
        }
        *out = pic;
        return 0;
    }
    // A missing picture is reported as ERR_FINDARRAY when the id carries a pointer. Otherwise the
    // id's number is stored as the error argument and ERR_FINDBGPIC is returned.
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return ERR_FINDBGPIC;
}

qzBGPic* CheckBGPic(VmState* state, const qzObjectId& id, int flags) {
    qzBGPic* pic = nullptr;
    // Any lookup error goes to VmFailCommand. The return value is what FindBGPic stored, which is
    // null when the lookup failed.
    if (int error = FindBGPic(state, id, &pic, flags)) VmFailCommand(state, error);
    return pic;
}

qzBGPic* CheckBGPic(VmState* state, int index, int flags) {
    return CheckBGPic(state, CheckObjectIdArg(state, index), flags);
}

// The first scan has no side effects, so a picture that drawing is redirected into is refused with
// ERR_MODIFYABGPIC before FindBGPic can run DisplayPartsPictureModify. The scan keeps the last
// matching entry, while FindBGPic takes the first.
int DeleteBGPic(VmState* state, const qzObjectId& id, int reportNotFound) {
    qzBGPic* pic = nullptr;
    // Looked up without side effects first: the selection check needs the record.
    for (qzBGPic* p = FirstBGPic(); p; p = Next(p))
        if (!p->layerOnly && SameObjectId(p->header.id, id)) pic = p;
    if (pic && IsPictureSelectedForDrawing(pic)) return ERR_MODIFYABGPIC;
    int error = FindBGPic(state, id, &pic, QZ_FINDPIC_MODIFY | QZ_FINDPIC_NODETACH);
    // With reportNotFound at 0, a missing picture returns 0. A locked picture is reported either
    // way.
    if (error) return (reportNotFound || error == ERR_LOCKEDOBJ) ? error : 0;
    if (LayersShowPicture(pic) || IsPictureOnAnyDisplay(pic)) {
        // Still shown: the picture gives up its identifier and lives on until nothing shows it;
        // the layers that show it follow it to its handle.
        RetargetLayersToObject(QZ_LAYER_BGPICPART, pic->header.id, pic);
        pic->header.id = {0, pic};
        pic->layerOnly = 1;
        return 0;
    }
    // The picture is unlinked and stops being the current picture before it is destroyed, so no
    // list walk or current-picture lookup can reach freed memory.
    RemoveObjectFromList(&pictureList, &pic->header);
    if (CurrentBGPic() == pic) SetCurrentBGPic(nullptr);
    DestroyBGPic(state, pic);
    return 0;
}

void FreeOrphanedBGPics(VmState* state) {
    qzBGPic* pic = FirstBGPic();
    while (pic) {
        // The next pointer is read before the picture can be destroyed.
        qzBGPic* next = Next(pic);
        // Any display that shows the picture keeps it, not only the current one: another display's
        // picture must not go away under it.
        if (pic->layerOnly && !LayersShowPicture(pic) && !IsPictureOnAnyDisplay(pic)) {
            RemoveObjectFromList(&pictureList, &pic->header);
            if (CurrentBGPic() == pic) SetCurrentBGPic(nullptr);
            DestroyBGPic(state, pic);
        }
        pic = next;
    }
}

void FreeAllBGPics(VmState* state) {
    qzBGPic* pic = FirstBGPic();
    // The list head is emptied first. Each picture's next pointer is read and then cleared before
    // it is destroyed, so nothing reached through a picture being destroyed leads into the rest of
    // the list.
    pictureList = nullptr;
    while (pic) {
        qzBGPic* next = Next(pic);
        pic->header.next = nullptr;
        DestroyBGPic(state, pic);
        pic = next;
    }
    SetCurrentBGPic(nullptr);
}

int RenderBackfill(VmState* state, qzPictureFill* fill, qzBitMap* target, int32_t width, int32_t height,
                   qzImageSource* source, int keepTexture) {
    // A texture fill keeps a private copy of the brush's bitmap in fill->texture. The copy is
    // refreshed unless keepTexture is set and a copy already exists. The old copy is deleted only
    // after the new one is made, so a failed brush lookup or copy leaves the fill as it was.
    if (fill->style == QZ_FILLTEXTURE) {
        if (!keepTexture || !fill->texture) {
            qzObjectBitmaps brush;
            int error = GetObjectBitmaps(state, QZ_TYPE_BRUSH_OBJECT, fill->textureBrush, 0, &brush);
            if (error) return error;
            qzBitMap* copy = nullptr;
            error =
                CopyBitMap(brush.bitmap, nullptr, nullptr, 0, 0, brush.width, brush.height, 0, &copy, nullptr, nullptr);
            if (error) return error;
            DeleteBitMap(fill->texture);
            fill->texture = copy;
            fill->textureWidth = brush.width;
            fill->textureHeight = brush.height;
        }
        // A target bitmap is tiled directly. An image source is tiled through a temporary display
        // bitmap that is read back as ARGB. With neither, only the texture copy is refreshed.
        if (target) {
            TileBitmap(target, width, height, fill->texture, fill->textureWidth, fill->textureHeight, fill->textureX,
                       fill->textureY);
        } else if (source) {
            qzBitMap* tiles = NewDisplayBitmap(width, height);
            if (!tiles) return ERR_BITMAP;
            TileBitmap(tiles, width, height, fill->texture, fill->textureWidth, fill->textureHeight, fill->textureX,
                       fill->textureY);
            uint32_t* argb = ReadBitMapPixels(tiles, 0, 0, width, height, LOCKF_READONLY);
            DeleteBitMap(tiles);
            if (!argb) return ERR_MEM;
            // The copy is limited to the smaller of the two sizes. For example, with a width of
            // 800 and a source 640 wide, 640 columns are written per row. The read-back rows are
            // still 800 pixels apart, and each written pixel is forced opaque.
            const int32_t w = width < source->width ? width : source->width;
            const int32_t h = height < source->height ? height : source->height;
            for (int32_t y = 0; y < h; y++)
                for (int32_t x = 0; x < w; x++)
                    source->pixels[size_t(y) * source->rowLength + x] = 0xFF000000u | argb[size_t(y) * width + x];
            OsFree(argb);
        }
        return 0;
    }
    // Colour and gradient fills need either a source or a target. A source is filled through
    // FillPixels within the same size limit as above.
    if (source) {
        FillPixels(source->pixels, width < source->width ? width : source->width,
                   height < source->height ? height : source->height, source->rowLength, *fill);
        return 0;
    }
    if (fill->style == QZ_FILLGRADIENT)
        FillBitmapGradient(target, 0, 0, width, height, fill->gradient);
    else
        FillBitmapColor(target, 0, 0, width, height, fill->color);
    return 0;
}

int BuildBGPicBitmap(VmState* state, const uint32_t* pixels, qzPictureFill* fill, int32_t transparentColor,
                     int32_t width, int32_t height, int32_t stride, qzBitMap** outBitmap, qzBitMap** outMask,
                     qzBitMap** inoutAlpha) {
    *outBitmap = nullptr;
    if (outMask) *outMask = nullptr;
    // The picture is transparent when it has a key colour or an alpha channel.
    const bool transparent = transparentColor != -1 || (inoutAlpha && *inoutAlpha);
    // The pixels are used as they are, with the key colour turned into a mask, when there is no
    // fill to flatten onto, the fill style is none, or nothing is transparent. A key colour of -1
    // means no key.
    if (pixels && (!fill || fill->style == QZ_FILLNONE || !transparent)) {
        uint32_t key = transparentColor == -1 ? QZ_NO_KEY_COLOR : uint32_t(transparentColor);
        return CreateBitMapFromARGB(pixels, key, width, height, stride, 0, 0, nullptr, outBitmap, outMask, nullptr);
    }
    // Without pixels, only the fill can make the bitmap, so a missing fill fails.
    if (!fill) return ERR_BITMAP;
    // The fill alone, or a transparent picture flattened onto its fill: opaque, without mask or
    // alpha channel.
    qzImageSource* canvas = AllocImageSource(width, height);
    if (!canvas) return ERR_BITMAP;
    // keepTexture is 1, so an existing texture copy is reused. If none exists, one is made into
    // fill->texture, which ScaleBGPicBitmaps removes again from its temporary fill.
    int error = RenderBackfill(state, fill, nullptr, width, height, canvas, 1);
    if (error) {
        FreeImageSource(canvas);
        return error;
    }
    if (pixels) {
        const uint8_t* alphaRow = nullptr;
        qzLockInfo alphaLock{};
        bool alphaLocked = inoutAlpha && *inoutAlpha && LockBitMapPixels(*inoutAlpha, LOCKF_READONLY, &alphaLock);
        // Each source pixel is blended over the fill canvas using its alpha, or 255 without an
        // alpha channel, per colour channel with rounding. For example, with s=200, d=100 and
        // a=128: (25600 + 12700 + 127) / 255 = 150. Key-coloured pixels are skipped and show the
        // fill.
        for (int32_t y = 0; y < height; y++) {
            if (alphaLocked) alphaRow = static_cast<const uint8_t*>(alphaLock.pixels) + size_t(y) * alphaLock.rowLength;
            for (int32_t x = 0; x < width; x++) {
                uint32_t p = pixels[size_t(y) * stride + x];
                uint32_t& c = canvas->pixels[size_t(y) * canvas->rowLength + x];
                // The key colour is compared on the low 24 bits only, so the source pixel's alpha
                // byte does not matter.
                if (transparentColor != -1 && (p & 0xFFFFFF) == (uint32_t(transparentColor) & 0xFFFFFF)) continue;
                uint32_t a = alphaRow ? alphaRow[x] : 255;
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint32_t s = (p >> shift) & 255, d = (c >> shift) & 255;
                    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
                }
                c = out;
            }
        }
        if (alphaLocked) UnlockBitMapPixels(&alphaLock);
        // The alpha channel has been spent on flattening. It is deleted and *inoutAlpha is set to
        // null, so callers can tell the picture lost it.
        if (inoutAlpha && *inoutAlpha) {
            DeleteAlphaBitMap(*inoutAlpha);
            *inoutAlpha = nullptr;
        }
    }
    error = CreateBitMapFromARGB(canvas->pixels, QZ_NO_KEY_COLOR, width, height, canvas->rowLength, 0, 0, nullptr,
                                 outBitmap, nullptr, nullptr);
    FreeImageSource(canvas);
    return error;
}

int ScaleBGPicBitmaps(VmState* state, const qzBGPic* pic, int32_t newWidth, int32_t newHeight, int smooth,
                      qzBitMap** outBitmap, qzBitMap** outMask, qzBitMap** outAlpha) {
    *outBitmap = nullptr;
    if (outMask) *outMask = nullptr;
    if (outAlpha) *outAlpha = nullptr;
    // A generated picture with a valid fill and no source is rebuilt from its fill at the new
    // size. The fill copy shares the picture's texture; a texture that BuildBGPicBitmap makes on
    // the way is deleted afterwards, so the picture's fill is never changed here.
    if (pic->type == QZ_PICTURE_GENERATED && !pic->source && pic->fill.valid) {
        // Gradients and textures are drawn again at the new size rather than stretched (unless
        // something was drawn into the picture since).
        qzPictureFill fill = pic->fill;
        fill.texture = pic->fill.texture;
        int error =
            BuildBGPicBitmap(state, nullptr, &fill, -1, newWidth, newHeight, newWidth, outBitmap, nullptr, nullptr);
        if (fill.texture != pic->fill.texture) DeleteBitMap(fill.texture);
        return error;
    }
    // Other pictures are scaled from their originals every time, so repeated scaling never
    // compounds the loss of an earlier scale.
    return ScaleBitMap(pic->origBitmap, pic->origMask, pic->origAlpha, 0, 0, nullptr, pic->origWidth, pic->origHeight,
                       newWidth, newHeight, smooth, outBitmap, outMask, outAlpha);
}

// A size below 1 fails, and the current scaled size is a no-op. The new bitmaps are made before
// the old ones are freed, so a failed scale leaves the picture unchanged.
int ScaleBGPicCore(VmState* state, qzBGPic* pic, int32_t width, int32_t height, int smooth) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    if (width == pic->scaledWidth && height == pic->scaledHeight) return 0;
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int error = ScaleBGPicBitmaps(state, pic, width, height, smooth, &bitmap, &mask, &alpha);
    if (error) return error;
    FreeWorkCopies(pic);
    // Back at the original size, a non-generated picture drops the fresh bitmaps. FreeWorkCopies
    // has already pointed every slot at the originals.
    if (width == pic->origWidth && height == pic->origHeight && pic->type != QZ_PICTURE_GENERATED) {
        // Back to the original size: the original serves again.
        DeleteBitMap(bitmap);
        DeleteMaskBitMap(mask);
        DeleteAlphaBitMap(alpha);
    } else {
        pic->bitmap = pic->scaledBitmap = bitmap;
        pic->mask = pic->scaledMask = mask;
        pic->alpha = pic->scaledAlpha = alpha;
    }
    pic->width = pic->scaledWidth = width;
    pic->height = pic->scaledHeight = height;
    return 0;
}

// Rebuilds the originals of each picture that still has source pixels. Pictures without a source,
// or whose raster source was freed by an earlier pass, are skipped. The first error stops the
// loop, and later pictures are left as they were.
int RecreateBGPicBitmaps(VmState* state) {
    for (qzBGPic* pic = FirstBGPic(); pic; pic = Next(pic)) {
        if (!pic->source || !GetImageSourcePixels(pic->source)) continue;
        int32_t width = 0, height = 0;
        GetImageSourceSize(pic->source, &width, &height);
        // The alpha channel made at load goes in (a picture flattened onto its fill loses it), the
        // fill and key colour are the load's.
        qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = pic->origAlpha;
        const bool withFill = pic->fill.style != QZ_FILLNONE;
        const bool transparent = pic->transparentColor != -1 || alpha;
        const int32_t stride = pic->sourceStride > 0 ? pic->sourceStride : width;
        int error = BuildBGPicBitmap(state, GetImageSourcePixels(pic->source), withFill ? &pic->fill : nullptr,
                                     pic->transparentColor, width, height, stride, &bitmap, &mask, &alpha);
        if (error) {
            // A failure after flattening has already freed the original alpha channel. Every slot
            // that named it is cleared so nothing deletes it twice.
            if (!alpha && pic->origAlpha) {
                // Freed on the way: no copy may point at it any more.
                if (pic->alpha == pic->origAlpha) pic->alpha = nullptr;
                if (pic->scaledAlpha == pic->origAlpha) pic->scaledAlpha = nullptr;
                pic->origAlpha = nullptr;
            }
            return error;
        }
        // origAlpha is not deleted here: it was either kept as alpha or freed during flattening,
        // and the next lines overwrite the pointer.
        FreeWorkCopies(pic);
        DeleteBitMap(pic->origBitmap);
        DeleteMaskBitMap(pic->origMask);
        pic->bitmap = pic->scaledBitmap = pic->origBitmap = bitmap;
        pic->mask = pic->scaledMask = pic->origMask = mask;
        pic->alpha = pic->scaledAlpha = pic->origAlpha = alpha;
        pic->origWidth = width;
        pic->origHeight = height;
        // Flattened onto its fill, the picture is opaque.
        if (withFill && transparent && !mask && !alpha) pic->transparentColor = -1;
        // A vector picture keeps its source to be rendered again at other sizes.
        if (!pic->source->isVector) {
            FreeImageSource(pic->source);
            pic->source = nullptr;
        }
        // The sizes are set back to the original first, matching the bitmaps that FreeWorkCopies
        // restored. Otherwise ScaleBGPicCore would see the old scaled size and return without
        // scaling.
        if (pic->scaledWidth != pic->origWidth || pic->scaledHeight != pic->origHeight) {
            // The size the picture had is kept.
            int32_t w = pic->scaledWidth, h = pic->scaledHeight;
            pic->scaledWidth = pic->width = pic->origWidth;
            pic->scaledHeight = pic->height = pic->origHeight;
            error = ScaleBGPicCore(state, pic, w, h, 0);
            if (error) return error;
        }
    }
    return 0;
}

// The scaled size is used when it is positive, and the current size otherwise.
qzSize PictureSize(const qzBGPic* pic) {
    return {pic->scaledWidth > 0 ? pic->scaledWidth : pic->width,
            pic->scaledHeight > 0 ? pic->scaledHeight : pic->height};
}

// Drops a display-size copy made by AutoScaleBGPic and returns the picture to the size
// ScaleBGPicCore set. Scaled and original bitmaps are kept.
void UnscaleBGPic(qzBGPic* pic) {
    DeleteUnlessShared(pic->bitmap, pic->scaledBitmap, pic->origBitmap, BITMAP_COLOR);
    DeleteUnlessShared(pic->mask, pic->scaledMask, pic->origMask, BITMAP_MASK);
    DeleteUnlessShared(pic->alpha, pic->scaledAlpha, pic->origAlpha, BITMAP_ALPHA);
    pic->bitmap = pic->scaledBitmap;
    pic->mask = pic->scaledMask;
    pic->alpha = pic->scaledAlpha;
    pic->width = pic->scaledWidth;
    pic->height = pic->scaledHeight;
}

int SetDisplayBGPicBuffers(qzDisplay* display, qzBGPic* pic) {
    // Both buffers are allocated before the display's old ones are deleted. A failure leaves the
    // display's buffers and the adapter's size unchanged.
    if (!pic || !pic->bitmap) return ERR_BITMAP;
    qzBitMap* buffer = NewDisplayBitmap(pic->width, pic->height);
    qzBitMap* second = buffer ? NewDisplayBitmap(pic->width, pic->height) : nullptr;
    if (!second) {
        DeleteBitMap(buffer);
        return ERR_BITMAP;
    }
    // Both start as the picture: layers drawn straight onto the display blend into the second.
    CopyBitmapRect(pic->bitmap, 0, 0, buffer, 0, 0, pic->width, pic->height);
    CopyBitmapRect(pic->bitmap, 0, 0, second, 0, 0, pic->width, pic->height);
    DeleteBitMap(display->displayBuffer);
    DeleteBitMap(display->secondBuffer);
    display->displayBuffer = buffer;
    display->secondBuffer = second;
    NotifyAdapterBufferSize(display, pic->width, pic->height);
    return 0;
}

qzBitMap* GetBGPicDisplayBitmap(VmState* state, qzDisplay* display, qzBGPic* pic) {
    // The display buffer is returned as it is unless layers or display parts lie over the picture.
    // In that case the second buffer is redrawn over the whole picture and returned.
    if (!PictureHasLayers(pic) && !DisplayPartsCover(pic)) return display->displayBuffer;
    RedrawPictureLayers(state, display, pic, display->secondBuffer, 0, 0, pic->width, pic->height, 0);
    return display->secondBuffer;
}

int GetBGPicImageWithLayers(VmState* state, qzBGPic* pic, int32_t x, int32_t y, int32_t width, int32_t height,
                            qzBitMap** outBitmap, int* outOwned) {
    *outBitmap = nullptr;
    *outOwned = 0;
    qzDisplay* display = CurrentDisplay();
    const bool layerScaled = display && display->layerScale && display->scaledWidth && display->scaledHeight;
    qzBitMap* target = nullptr;
    // A bitmap made here goes also when memory runs out while the layers are drawn into it.
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> made(nullptr, DeleteBitMap);
    // The current display's second buffer is reused only when it shows this picture unscaled.
    // Otherwise a new bitmap at PictureSize is made, and outOwned tells the caller to delete it.
    if (display && display->bgpic == pic && !layerScaled && display->secondBuffer) {
        target = display->secondBuffer;
    } else {
        const qzSize size = PictureSize(pic);
        made.reset(target = NewDisplayBitmap(size.width, size.height));
        if (!target) return ERR_BITMAP;
    }
    // A display that scales its layers shows them at its own size: the picture is composed at its own.
    const int flags = layerScaled && display->bgpic == pic ? QZ_REDRAW_PICTURERESOLUTION : 0;
    if (int error = RedrawPictureLayers(state, display, pic, target, x, y, width, height, flags)) return error;
    *outOwned = made ? 1 : 0;
    // Ownership passes to the caller only after the redraw succeeded. On failure, made deletes the
    // bitmap on the way out.
    made.release();
    *outBitmap = target;
    return 0;
}

int AutoScaleBGPic(VmState* state, qzDisplay* display, qzBGPic* pic, int setBuffers) {
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // The display-size copies are scaled from the originals. Any previous display copy is deleted
    // only after the new copy exists.
    int error = ScaleBGPicBitmaps(state, pic, display->scaledWidth, display->scaledHeight, display->smoothScale,
                                  &bitmap, &mask, &alpha);
    if (error) return error;
    DeleteUnlessShared(pic->bitmap, pic->scaledBitmap, pic->origBitmap, BITMAP_COLOR);
    DeleteUnlessShared(pic->mask, pic->scaledMask, pic->origMask, BITMAP_MASK);
    DeleteUnlessShared(pic->alpha, pic->scaledAlpha, pic->origAlpha, BITMAP_ALPHA);
    pic->bitmap = bitmap;
    pic->mask = mask;
    pic->alpha = alpha;
    // width and height take the display size, while scaledWidth and scaledHeight keep the
    // picture's size, so the factors are display over picture. For example, a picture of 320 shown
    // 640 wide gives scaleX 2.0. If SetDisplayBGPicBuffers fails, the picture has already been
    // switched to the new size.
    pic->width = display->scaledWidth;
    pic->height = display->scaledHeight;
    display->scaleX = double(display->scaledWidth) / pic->scaledWidth;
    display->scaleY = double(display->scaledHeight) / pic->scaledHeight;
    if (setBuffers) {
        error = SetDisplayBGPicBuffers(display, pic);
        if (error) return error;
    }
    return DisplayPartsPictureScaled(state, pic);
}

int ScaleDisplayShape(const qzDisplay* display, const qzBGPic* pic, qzBitMap** outMask, qzBitMap** outAlpha) {
    *outMask = *outAlpha = nullptr;
    // Without smoothing, only the shape (mask or alpha channel) is scaled. With smoothing, the
    // full picture is scaled and the colour result is thrown away, so the shape matches a smoothly
    // scaled picture.
    if (!display->smoothScale)
        return ScaleShapeNearest(pic->mask, pic->alpha, pic->width, pic->height, display->scaledWidth,
                                 display->scaledHeight, outMask, outAlpha);
    qzBitMap* colour = nullptr;
    int error = ScaleBitMap(pic->bitmap, pic->mask, pic->alpha, 0, 0, nullptr, pic->width, pic->height,
                            display->scaledWidth, display->scaledHeight, 1, &colour, outMask, outAlpha);
    DeleteBitMap(colour);
    return error;
}

int ComputeAutoScaleFactors(VmState* state, qzDisplay* display, qzBGPic* pic, qzBitMap** outMask, qzBitMap** outAlpha) {
    if (outMask) *outMask = nullptr;
    if (outAlpha) *outAlpha = nullptr;
    // Three cases. A layer-scaling display gets the picture resized to the display, or only the
    // factors when it already has that size. An auto-scaling display gets only the factors and, on
    // request, display-size shape copies. Any other display gets 1.0.
    const bool scaled = display->scaledWidth && display->scaledHeight;
    if (display->layerScale && scaled) {
        if (pic->width == display->scaledWidth && pic->height == display->scaledHeight) {
            display->scaleX = double(display->scaledWidth) / pic->scaledWidth;
            display->scaleY = double(display->scaledHeight) / pic->scaledHeight;
            return 0;
        }
        return AutoScaleBGPic(state, display, pic, 0);
    }
    if (display->autoScale && scaled) {
        display->scaleX = double(display->scaledWidth) / pic->scaledWidth;
        display->scaleY = double(display->scaledHeight) / pic->scaledHeight;
        // The shape copies belong to the caller. A copy the caller did not ask for is deleted at
        // once. A picture without a mask or alpha channel leaves both outputs null.
        if ((pic->mask || pic->alpha) && (outMask || outAlpha)) {
            qzBitMap* mask = nullptr;
            qzBitMap* alpha = nullptr;
            int error = ScaleDisplayShape(display, pic, &mask, &alpha);
            if (error) return error;
            if (outMask)
                *outMask = mask;
            else
                DeleteMaskBitMap(mask);
            if (outAlpha)
                *outAlpha = alpha;
            else
                DeleteAlphaBitMap(alpha);
        }
        return 0;
    }
    display->scaleX = display->scaleY = 1.0;
    return 0;
}
