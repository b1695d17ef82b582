/*
 * Keeps the script's brushes in one singly linked object list and manages their whole life: lookup
 * through FindBrush, creation through AddBrush (which blank brushes and copies both feed),
 * deletion, and the hardware cycle of a display. A brush may be deferred, holding an image source
 * but no bitmap; PrepareBrushBitmaps builds its bitmap and mask on first lookup or through
 * RecreateBrushBitmaps. A brush that a layer still shows is not destroyed on delete: it gives up
 * its identifier, is marked layeronly, and FreeOrphanedBrushes destroys it once no layer shows it.
 * Hardware brushes park their pixels in savedpixels while their display is closed and get new
 * bitmaps when it opens again.
 */
#include "image/brush.h"

#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/layer_list.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/copy_bitmap.h"
#include "gfx/image_source.h"
#include "image/output_select.h"
#include "platform/os_alloc.h"
#include "runtime/object_data.h"
#include "runtime/object_id.h"
#include "vm/vm.h"

namespace {

// Head of the brush list: AddObjectToList appends here, and FirstBrush, BrushListHead and every
// loop in this file walk from it.
qzObjectHeader* brushList = nullptr;
// Every caller reads a nonzero result as "some brush layer refers to this identifier".
int LayersShow(const qzObjectId& id) { return FindLayerUsingObject(QZ_LAYER_BRUSH, id, nullptr, nullptr, nullptr); }

// Every layer that shows the brush `from` shows the brush record `to` from now on.
void Retarget(const qzObjectId& from, qzBrush* to) { RetargetLayersToObject(QZ_LAYER_BRUSH, from, to); }

// Checked again each time bitmaps are made, so a brush asked to be hardware may still end up with
// a software bitmap.
bool HardwareAllowed() { return AdapterOffersVideoBitMaps() && !IsVideoRecording(); }

// Clearing the pointers leaves the brush looking deferred or parked instead of holding freed
// bitmaps.
void DeleteBrushBitmaps(qzBrush* brush) {
    DeleteBitMap(brush->bitmap);
    DeleteMaskBitMap(brush->mask);
    DeleteAlphaBitMap(brush->alpha);
    brush->bitmap = brush->mask = brush->alpha = nullptr;
}

// The caller must already have unlinked the record from the list; this releases the source
// reference, bitmaps, parked pixels and object data, then the record.
void DestroyBrush(VmState* state, qzBrush* brush) {
    if (brush->source) FreeImageSource(brush->source);
    DeleteBrushBitmaps(brush);
    OsFree(brush->savedpixels);
    FreeObjectDataList(state, brush->header.data);
    delete brush;
}

// Unlinks and destroys every brush for which the test answers true.
template <typename Test>
void DestroyBrushesWhere(VmState* state, Test test) {
    qzObjectHeader* h = brushList;
    while (h) {
        // next is read before the test, because destroying h would end the walk otherwise.
        qzObjectHeader* next = h->next;
        qzBrush* brush = reinterpret_cast<qzBrush*>(h);
        if (test(brush)) {
            RemoveObjectFromList(&brushList, h);
            DestroyBrush(state, brush);
        }
        h = next;
    }
}

// Gives the layers that show the brush a private copy, so that what they show stays as it is.
int DetachBrushFromLayers(VmState* state, qzBrush* brush) {
    // No layer shows the brush, so there is nothing to preserve.
    if (!LayersShow(brush->header.id)) return 0;
    qzBrush* copy = nullptr;
    const qzObjectId automatic = {0, QZ_AUTO_ID};
    // The copy gets an automatic identifier, the original's hardware request and display id, so
    // the layers keep today's picture while the original changes.
    int error = CopyBrushRecord(state, brush, automatic, brush->hardware, &brush->displayid, &copy);
    if (error) return error;
    // layeronly hides the copy from ordinary lookups and lets FreeOrphanedBrushes collect it once
    // the layers let it go.
    copy->layeronly = 1;
    Retarget(brush->header.id, copy);
    return 0;
}

}  // namespace

qzBrush* FirstBrush() { return reinterpret_cast<qzBrush*>(brushList); }
qzObjectHeader** BrushListHead() { return &brushList; }

int LayersShowBrush(const qzBrush* brush) { return LayersShow(brush->header.id); }

int FindBrush(VmState* state, const qzObjectId& id, qzBrush** out, int flags) {
    *out = nullptr;
    // The first match wins; the order of the checks below matters, e.g. with QZ_FINDBRUSH_MODIFY
    // alone a hardware brush gives ERR_HWBRUSH before its lock is looked at.
    for (qzBrush* brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        if (!SameObjectId(brush->header.id, id)) continue;
        if (brush->layeronly && !(flags & QZ_FINDBRUSH_LAYERONLY)) continue;
        if ((flags & QZ_FINDBRUSH_NOVECTOR) && brush->type == QZ_IMAGETYPE_VECTOR) return ERR_BRUSHTYPE;
        if (brush->hardware && !(flags & QZ_FINDBRUSH_HARDWARE)) return ERR_HWBRUSH;
        // Only deferred brushes are prepared; a parked hardware brush (savedpixels set) waits for
        // RestoreDisplayHardwareBrushes.
        if (!brush->bitmap && brush->source && !brush->savedpixels) {
            int error = PrepareBrushBitmaps(brush);
            if (error) return error;
        }
        if (flags & QZ_FINDBRUSH_MODIFY) {
            if (brush->locked) return ERR_LOCKEDOBJ;
            if (!(flags & QZ_FINDBRUSH_NODETACH)) {
                int error = DetachBrushFromLayers(state, brush);
                if (error) return error;
            }
        }
        *out = brush;
        return 0;
    }
    // A pointer identifier gets its own error; a numeric one is reported with its number as the
    // error argument.
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return ERR_FINDBRUSH;
}

qzBrush* CheckBrush(VmState* state, const qzObjectId& id, int flags) {
    qzBrush* brush = nullptr;
    // On failure brush stays null, as FindBrush set it, and that is what comes back.
    if (int error = FindBrush(state, id, &brush, flags)) VmFailCommand(state, error);
    return brush;
}

qzBrush* CheckBrush(VmState* state, int index, int flags) {
    qzObjectId id;
    GetObjectIdArg(&id, state, index);
    return CheckBrush(state, id, flags);
}

int AddBrush(const qzObjectId& id, int32_t type, int32_t width, int32_t height, int32_t sourcestride,
             int32_t transformedvector, qzImageSource* source, qzBitMap* bitmap, int32_t transparentColor,
             qzBitMap* mask, qzBitMap* alpha, const qzObjectId* displayid, qzBrush** out) {
    // Value-initialised, so every field not set below (locked, hardware, savedpixels, srcx, srcy,
    // loader and more) starts at zero or null, and the source rectangle covers the whole image.
    qzBrush* brush = new (std::nothrow) qzBrush{};
    if (!brush) return ERR_MEM;
    brush->type = type;
    brush->width = width;
    brush->height = height;
    brush->sourcestride = sourcestride;
    brush->transformedvector = transformedvector;
    brush->source = source;
    brush->bitmap = bitmap;
    brush->transparentColor = transparentColor;
    brush->mask = mask;
    brush->alpha = alpha;
    brush->srcwidth = width;
    brush->srcheight = height;
    if (displayid) brush->displayid = *displayid;
    AddObjectToList(&brushList, &brush->header, QZ_TYPE_BRUSH_KIND, id);
    if (out) *out = brush;
    return 0;
}

int CreateBlankBrush(const qzObjectId& id, int32_t width, int32_t height, uint32_t color, int withMask, int withAlpha,
                     int clear, int nofill, int hardware, const qzObjectId* displayid, qzBrush** out) {
    const uint32_t rgb = color & 0xFFFFFF;
    // The hardware path is tried first; failing allocation or bitmap creation falls through to the
    // software path below, and only an AddBrush error is returned from it.
    if (hardware && HardwareAllowed()) {
        const int64_t count = (int64_t)width * height;
        uint32_t* pixels = static_cast<uint32_t*>(OsAlloc(count * 4, 0));
        if (pixels) {
            // With clear the top byte stays 0, otherwise it is 0xFF; e.g. color 0x12345678 without
            // clear gives 0xFF345678.
            const uint32_t value = rgb | (clear ? 0u : 0xFF000000u);
            for (int64_t i = 0; i < count; i++) pixels[i] = value;
            qzBitMap* bitmap = nullptr;
            int error = CreateBitMapFromARGB(pixels, QZ_NO_KEY_COLOR, width, height, width, 1,
                                             (withMask || withAlpha) ? 9 : 8, nullptr, &bitmap, nullptr, nullptr);
            OsFree(pixels);
            if (!error && bitmap) {
                qzBrush* brush = nullptr;
                error = AddBrush(id, QZ_IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, QZ_NOTRANSPARENCY,
                                 nullptr, nullptr, displayid, &brush);
                if (error) {
                    DeleteBitMap(bitmap);
                    return error;
                }
                brush->hardware = 1;
                // Recorded from what the caller asked for; RestoreDisplayHardwareBrushes later
                // chooses its mode from these bits.
                brush->hardwareflags = (withMask ? QZ_HWBRUSH_MASK : 0) | (withAlpha ? QZ_HWBRUSH_ALPHA : 0);
                if (out) *out = brush;
                return 0;
            }
        }
    }
    // Software path, also the fallback of a hardware request.
    qzBitMap* bitmap = CreateBitMap(width, height, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    if (!nofill) FillBitMapRect(bitmap, 0, 0, width, height, rgb);
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    int32_t key = QZ_NOTRANSPARENCY;
    if (withMask) {
        mask = CreateMaskBitMap(bitmap, width, height, 1, nullptr, 0);
        if (!mask) {
            DeleteBitMap(bitmap);
            return ERR_ALLOCMASK;
        }
        if (!clear) FillMaskRect(mask, 0, 0, width, height, 0);
        // The blank-brush key is recorded only with a mask; without one transparentColor stays
        // QZ_NOTRANSPARENCY.
        key = QZ_BLANKBRUSH_KEY;
    }
    if (withAlpha) {
        alpha = CreateAlphaBitMap(width, height, 1, nullptr, 0);
        if (!alpha) {
            DeleteBitMap(bitmap);
            DeleteMaskBitMap(mask);
            return ERR_ALLOCALPHA;
        }
        if (!clear) FillAlphaRect(alpha, 0, 0, width, height, 255);
    }
    int error =
        AddBrush(id, QZ_IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, key, mask, alpha, displayid, out);
    // A failing AddBrush leaves the parts to the caller, so all three are freed here.
    if (error) {
        DeleteBitMap(bitmap);
        DeleteMaskBitMap(mask);
        DeleteAlphaBitMap(alpha);
    }
    return error;
}

int CopyBrushRecord(VmState* state, const qzBrush* brush, const qzObjectId& newId, int hardware,
                    const qzObjectId* displayid, qzBrush** out) {
    qzBitMap* bitmap = nullptr;
    qzBitMap* mask = nullptr;
    qzBitMap* alpha = nullptr;
    // Whether the copy is hardware depends on the request and on what is allowed now, not on the
    // original.
    const int asVideo = hardware && HardwareAllowed();
    // A brush without bitmap (deferred or vector) is copied with null bitmaps and shares the
    // source instead.
    if (brush->bitmap) {
        int error = CopyBitMap(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width, brush->height, asVideo,
                               &bitmap, brush->mask ? &mask : nullptr, brush->alpha ? &alpha : nullptr);
        if (error) return error;
    }
    // The copied bitmaps go on every way out until the new brush takes them, also when copying
    // the data raises an error or runs out of memory and unwinds through here.
    MadeBitMaps made{bitmap, mask, alpha};
    qzObjectDataNode* data = nullptr;
    if (brush->header.data) {
        int error = CopyObjectDataList(state, brush->header.data, &data);
        if (error) return error;
    }
    qzBrush* copy = nullptr;
    int error = AddBrush(newId, brush->type, brush->width, brush->height, brush->sourcestride, brush->transformedvector,
                         brush->source, bitmap, brush->transparentColor, mask, alpha, displayid, &copy);
    if (error) {
        // AddBrush failed: the object data copy is freed here, the bitmaps by the guard.
        FreeObjectDataList(state, data);
        return error;
    }
    // The record owns the bitmaps now, so the guard must leave them alone.
    made.bitmap = made.mask = made.alpha = nullptr;
    // The source pointer is now held by two records; one more reference is taken, matched by the
    // FreeImageSource in DestroyBrush of either.
    if (brush->source) RetainImageSource(brush->source);
    copy->header.data = data;
    copy->loader = brush->loader;
    copy->loaderinfo = brush->loaderinfo;
    copy->srcx = brush->srcx;
    copy->srcy = brush->srcy;
    copy->srcwidth = brush->srcwidth;
    copy->srcheight = brush->srcheight;
    if (asVideo) {
        copy->hardware = 1;
        copy->display = brush->display;
        copy->hardwareflags =
            brush->hardware ? brush->hardwareflags : (mask ? QZ_HWBRUSH_MASK : 0) | (alpha ? QZ_HWBRUSH_ALPHA : 0);
    }
    if (out) *out = copy;
    return 0;
}

int BrushIsSelectedOutput(const qzBrush* brush) { return ObjectIsSelectedOutput(QZ_SELECT_BRUSH, brush->header.id); }

int DeleteBrush(VmState* state, const qzObjectId& id, int reportNotFound) {
    for (qzBrush* b = FirstBrush(); b; b = NextBrush(b))
        if (!b->layeronly && SameObjectId(b->header.id, id) && BrushIsSelectedOutput(b)) return ERR_MODIFYABR;
    qzBrush* brush = nullptr;
    int error = FindBrush(state, id, &brush, QZ_FINDBRUSH_MODIFY | QZ_FINDBRUSH_NODETACH | QZ_FINDBRUSH_HARDWARE);
    // A missing brush is silent unless reportNotFound, but a locked brush always reports.
    if (error) return (reportNotFound || error == ERR_LOCKEDOBJ) ? error : 0;
    if (LayersShow(brush->header.id)) {
        // Still shown: the brush gives up its identifier and lives on until no layer shows it.
        Retarget(brush->header.id, brush);
        brush->header.id = {0, brush};
        brush->layeronly = 1;
        return 0;
    }
    RemoveObjectFromList(&brushList, &brush->header);
    DestroyBrush(state, brush);
    return 0;
}

void FreeBrushForReuse(VmState* state, const qzObjectId& id) {
    // Automatic and pointer identifiers are never freed here; a missing brush is no error.
    if (!IsAutoObjectId(id) && !id.pointer) DeleteBrush(state, id, 0);
}

void ReplaceBrushBitmaps(qzBrush* brush, qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha, int32_t width,
                         int32_t height) {
    DeleteBrushBitmaps(brush);
    brush->bitmap = bitmap;
    brush->mask = mask;
    brush->alpha = alpha;
    brush->width = width;
    brush->height = height;
    // A null bitmap also drops the hardware binding.
    if (brush->hardware && !(bitmap && bitmap->video)) {
        brush->hardware = 0;
        brush->hardwareflags = 0;
        brush->displayid = {0, nullptr};
        brush->display = nullptr;
    }
}

void FreeOrphanedBrushes(VmState* state) {
    DestroyBrushesWhere(state, [](const qzBrush* brush) { return brush->layeronly && !LayersShow(brush->header.id); });
}

void FreeAllBrushes(VmState* state) {
    // Unlinked one by one without looking at layers.
    while (brushList) {
        qzBrush* brush = reinterpret_cast<qzBrush*>(brushList);
        brushList = brushList->next;
        DestroyBrush(state, brush);
    }
}

int PrepareBrushBitmaps(qzBrush* brush) {
    if (!brush->source) return 0;
    int sourceWidth = 0, sourceHeight = 0;
    GetImageSourceSize(brush->source, &sourceWidth, &sourceHeight);
    const uint32_t* pixels = GetImageSourcePixels(brush->source);
    // The rectangle must lie inside the source; e.g. srcx 10 with srcwidth 20 on a 25-wide source
    // gives 30 > 25 and ERR_BITMAP. The 64-bit sums cannot overflow.
    if (!pixels || brush->srcx < 0 || brush->srcy < 0 || brush->srcwidth < 1 || brush->srcheight < 1 ||
        (int64_t)brush->srcx + brush->srcwidth > sourceWidth || (int64_t)brush->srcy + brush->srcheight > sourceHeight)
        return ERR_BITMAP;
    // rowLength when positive, otherwise rows packed at sourceWidth.
    const int stride = brush->source->rowLength > 0 ? brush->source->rowLength : sourceWidth;
    const uint32_t* start = pixels + (int64_t)brush->srcy * stride + brush->srcx;
    // A negative transparentColor such as QZ_NOTRANSPARENCY means no key colour.
    const uint32_t key = brush->transparentColor >= 0 ? (uint32_t)brush->transparentColor : QZ_NO_KEY_COLOR;
    const int hardware = brush->hardware && HardwareAllowed();
    // The alpha channel was made when the brush was loaded; a video bitmap takes the pixels' own.
    const int alphaMode = brush->alpha && brush->source->hasAlpha ? 2 : 0;
    qzBitMap* bitmap = nullptr;
    qzBitMap* mask = nullptr;
    int error = CreateBitMapFromARGB(start, key, brush->srcwidth, brush->srcheight, stride, hardware, alphaMode,
                                     nullptr, &bitmap, &mask, nullptr);
    if (error) return error;
    brush->bitmap = bitmap;
    brush->mask = mask;
    brush->width = brush->srcwidth;
    brush->height = brush->srcheight;
    // The hardware request is dropped when not allowed or when no video bitmap came back; a video
    // brush without display is bound to the current one.
    if (!hardware || !bitmap->video) {
        brush->hardware = 0;
        brush->hardwareflags = 0;
    } else if (!brush->display) {
        brush->display = CurrentDisplay();
    }
    // Raster brushes and hardware brushes release the source, a hardware vector brush becoming
    // raster; a software vector brush keeps its source and type.
    if (brush->type == QZ_IMAGETYPE_RASTER || brush->hardware) {
        FreeImageSource(brush->source);
        brush->source = nullptr;
        brush->type = QZ_IMAGETYPE_RASTER;
    }
    return 0;
}

int RecreateBrushBitmaps(VmState*, int forceSoftware, int keepHardware) {
    for (qzBrush* brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        // Only brushes with a source and no bitmap; parked hardware brushes have no source and are
        // left to RestoreDisplayHardwareBrushes.
        if (brush->bitmap || !brush->source) continue;
        // Brushes turned software here stay software from then on.
        if (!HardwareAllowed() || forceSoftware) brush->hardware = 0;
        if (brush->hardware && keepHardware) continue;
        // Flags rebuilt from the key colour and alpha channel the brush has now.
        if (brush->hardware)
            brush->hardwareflags =
                (brush->transparentColor >= 0 ? QZ_HWBRUSH_MASK : 0) | (brush->alpha ? QZ_HWBRUSH_ALPHA : 0);
        int error = PrepareBrushBitmaps(brush);
        // Stops at the first failure; brushes before it keep their new bitmaps.
        if (error) return error;
    }
    return 0;
}

int SaveDisplayHardwareBrushes(qzDisplay* display) {
    for (qzBrush* brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        // Only hardware brushes of this display that have bitmaps are parked.
        if (!brush->hardware || !brush->bitmap || brush->display != display) continue;
        uint32_t* pixels = ReadBitMapPixelsMasked(brush->bitmap, 0, 0, brush->width, brush->height, brush->mask,
                                                  brush->alpha, QZ_NO_KEY_COLOR, 1, LOCKF_READONLY);
        // Brushes before this one are already parked; this one and later ones keep their bitmaps.
        if (!pixels) return ERR_MEM;
        OsFree(brush->savedpixels);
        brush->savedpixels = pixels;
        // Parked: savedpixels set and no bitmap, which FindBrush and RecreateBrushBitmaps both
        // skip.
        DeleteBrushBitmaps(brush);
        brush->display = nullptr;
    }
    return 0;
}

int RestoreDisplayHardwareBrushes(qzDisplay* display) {
    for (qzBrush* brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        // No display test: every brush with saved pixels is bound to the display given here.
        if (!brush->savedpixels) continue;
        // The mask bit wins over the alpha bit when both are set.
        const int mode = (brush->hardwareflags & QZ_HWBRUSH_MASK)    ? 3
                         : (brush->hardwareflags & QZ_HWBRUSH_ALPHA) ? 2
                                                                     : 1;
        const uint32_t key = brush->transparentColor >= 0 ? (uint32_t)brush->transparentColor : QZ_NO_KEY_COLOR;
        qzBitMap* bitmap = nullptr;
        qzBitMap* mask = nullptr;
        qzBitMap* alpha = nullptr;
        int error = CreateBitMapFromARGB(brush->savedpixels, key, brush->width, brush->height, brush->width,
                                         brush->hardware && HardwareAllowed(), mode, nullptr, &bitmap, &mask, &alpha);
        // On failure this brush keeps its savedpixels, so a later call can retry; brushes before
        // it are already restored.
        if (error) return error;
        // When the creation gave no alpha channel though the brush had one, it is built from the
        // saved ARGB pixels.
        if ((brush->hardwareflags & QZ_HWBRUSH_ALPHA) && !alpha) {
            alpha = CreateAlphaBitMapFromData(brush->savedpixels, brush->width, brush->height, brush->width);
            if (!alpha) {
                DeleteBitMap(bitmap);
                DeleteMaskBitMap(mask);
                return ERR_ALLOCALPHA;
            }
        }
        brush->bitmap = bitmap;
        brush->mask = mask;
        brush->alpha = alpha;
        brush->display = display;
        // A software fallback loses the whole hardware binding, display id included.
        if (!bitmap->video) {
            brush->hardware = 0;
            brush->hardwareflags = 0;
            brush->displayid = {0, nullptr};
            brush->display = nullptr;
        }
        OsFree(brush->savedpixels);
        brush->savedpixels = nullptr;
    }
    return 0;
}

void FreeDisplayHardwareBrushes(VmState* state, qzDisplay* display) {
    // No layer test: each hardware brush bound to the display is destroyed, layeronly ones too.
    DestroyBrushesWhere(state,
                        [display](const qzBrush* brush) { return brush->hardware && brush->display == display; });
}

int GetBrushBitmapsById(const qzObjectId& id, qzBitMap** bitmap, qzBitMap** mask, qzBitMap** alpha, int32_t* width,
                        int32_t* height) {
    for (qzBrush* brush = FirstBrush(); brush; brush = NextBrush(brush)) {
        // Layeronly records never match, so a brush the script freed is not found here.
        if (brush->layeronly || !SameObjectId(brush->header.id, id)) continue;
        if (brush->hardware || brush->type == QZ_IMAGETYPE_VECTOR) return 0;
        // A failing preparation answers 0 like a missing brush; its error is dropped.
        if (!brush->bitmap && PrepareBrushBitmaps(brush)) return 0;
        *bitmap = brush->bitmap;
        *mask = brush->mask;
        *alpha = brush->alpha;
        *width = brush->width;
        *height = brush->height;
        // The outputs are the brush's own bitmaps, still owned by the brush.
        return 1;
    }
    return 0;
}

int GetBrushARGB(VmState* state, const qzObjectId& id, qzBitMap** outBitmap, qzBitMap** outMask, qzBitMap** outAlpha,
                 int32_t* outWidth, int32_t* outHeight) {
    *outBitmap = *outMask = *outAlpha = nullptr;
    qzBrush* brush = nullptr;
    // Hardware brushes are accepted and a deferred brush is prepared, but nothing is detached, as
    // only copies leave here.
    int error = FindBrush(state, id, &brush, QZ_FINDBRUSH_HARDWARE);
    if (error) return error;
    if (brush->type == QZ_IMAGETYPE_VECTOR) return ERR_VECTORBRUSH;
    // The copies are never video bitmaps (0 for video); mask and alpha outputs are filled only
    // where the brush has them, so they stay null otherwise.
    error = CopyBitMap(brush->bitmap, brush->mask, brush->alpha, 0, 0, brush->width, brush->height, 0, outBitmap,
                       brush->mask ? outMask : nullptr, brush->alpha ? outAlpha : nullptr);
    if (error) return error;
    *outWidth = brush->width;
    *outHeight = brush->height;
    return 0;
}
