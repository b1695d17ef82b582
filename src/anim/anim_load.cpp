/*
 * Turns load options into an anim object by one of three routes. Load first tries a picture the
 * image cache holds (only while preloading with cachedLoad). It then opens the file as an anim
 * source unless a grid frame count is set. When the anim open reports ERR_OPENANIM2 it falls back
 * to reading the file as a picture. Anim sources become frames decoded at once, or empty frames
 * whose anim keeps the open source for later reads. Pictures are cut into a grid, as raw pixel
 * copies while preloading or as bitmaps through CreateAnimFromBitmaps. Both public loaders check
 * the options with CheckAnimLoadOptions before anything is opened.
 */
#include "anim/anim_load.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_source.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/channel_ops.h"
#include "gfx/copy_bitmap.h"
#include "gfx/image_cache.h"
#include "gfx/image_source.h"
#include "platform/chunk_name.h"
#include "platform/os_alloc.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/error_texts.h"
#include "runtime/plugin_manager.h"
#include "runtime/runtime.h"

namespace {

using SourceOwner = std::unique_ptr<qzAnimSource, void (*)(qzAnimSource*)>;
using BitMapOwner = std::unique_ptr<qzBitMap, void (*)(qzBitMap*)>;

// Returns a new[] copy with its terminator, or null for null or empty text, so an empty list is
// stored the same way as no list; the copies are freed by unique_ptr<char[]>.
char* DuplicateText(const char* text) {
    if (!text || !*text) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The open of the options' anim file.
qzAnimSourceRequest SourceRequest(const qzAnimLoadOptions& o) {
    return {.file = o.file,
            .loaderList = o.loaders,
            .adapterList = o.adapters,
            .deinterlace = o.deinterlace,
            .loadTransparency = o.loadTransparency};
}

// How the options decode a frame of width x height.
qzAnimDecodeOptions DecodeOptions(const qzAnimLoadOptions& o, int32_t width, int32_t height) {
    return {.width = width,
            .height = height,
            .key = o.transparentColor,
            .loadAlpha = o.loadAlpha,
            .loadTransparency = o.loadTransparency,
            .file = o.file};
}

// ERR_NOALPHA, whose message names the file.
int NoAlpha(const char* file) {
    SetErrorArgString(GetDisplayFileName(file).c_str());
    return ERR_NOALPHA;
}

// An anim of the source's frames: decoded now, or kept on disk. While objects are preloaded the
// frames keep their decoded pixels; their bitmaps are made when the display opens.
int AnimFromSource(const qzObjectId& id, const qzAnimLoadOptions& o, SourceOwner& source, int32_t width, int32_t height,
                   int32_t count, bool preloading, qzAnim** out) {
    // A copy reopens the file through the loader that opened it.
    std::unique_ptr<char[]> file(DuplicateText(o.file)), loaders(DuplicateText(AnimSourceLoaderName(source.get()))),
        adapters(DuplicateText(o.adapters));
    qzAnim* anim = nullptr;
    // The copied strings and the source are released into the anim only after AddAnimObject
    // succeeds, so on its failure their owners still free them. This branch passes 1 where the
    // decoded branch passes 0.
    if (o.fromDisk) {
        int error = AddAnimObject(id, width, height, std::vector<qzAnimFrame>(size_t(count)), o.transparentColor,
                                  o.loadAlpha, 1, &anim);
        if (error) return error;
        anim->source = source.release();
        anim->file = file.release();
        anim->adapters = adapters.release();
    } else {
        const qzAnimDecodeOptions decode = DecodeOptions(o, width, height);
        std::vector<qzAnimFrame> frames(static_cast<size_t>(count));
        // Each frame is decoded in order, and its raw pixels are also asked for while preloading.
        // An error returns at once, and the source's owner closes it.
        for (int32_t i = 0; i < count; i++) {
            qzAnimFrame& frame = frames[size_t(i)];
            int error = DecodeAnimSourceFrame(source.get(), i, decode, &frame.bitmap, &frame.mask, &frame.alpha,
                                              preloading ? &frame.raw : nullptr);
            if (error) return error;
            frame.delay = GetAnimSourceFrameDelay(source.get(), i);
        }
        int error = AddAnimObject(id, width, height, std::move(frames), o.transparentColor, o.loadAlpha, 0, &anim);
        if (error) return error;
    }
    // Both routes record the loader that actually opened the source, so a later reopen goes
    // through the same one.
    anim->loaders = loaders.release();
    anim->loadtransparency = o.loadTransparency;
    anim->deinterlace = o.deinterlace;
    *out = anim;
    return 0;
}

// An anim of the grid's frames of a picture's pixels, kept as pixels (objects are preloaded):
// their bitmaps and masks are made when the display opens. Alpha channels are made now.
int AnimFromPixels(const qzObjectId& id, const uint32_t* pixels, int32_t rowLength, int32_t width, int32_t height,
                   bool withAlpha, const qzAnimGrid& grid, int32_t key, qzAnim** out) {
    int32_t fpr = 0;
    int error = CheckAnimGrid(grid, width, height, &fpr);
    if (error) return error;
    const int32_t count = grid.frames;
    const size_t rowBytes = size_t(grid.width) * sizeof(uint32_t);
    std::vector<qzAnimFrame> frames(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; k++) {
        qzAnimFrame& frame = frames[size_t(k)];
        // Frame k sits at column k % fpr and row k / fpr of the grid. With fpr 4, 32x16 frames and
        // origin (8,0), frame 5 starts at (8+32, 16) = (40,16).
        const int32_t sx = grid.x + (k % fpr) * grid.width;
        const int32_t sy = grid.y + (k / fpr) * grid.height;
        const uint32_t* start = pixels + size_t(sy) * size_t(rowLength) + size_t(sx);
        // Each frame gets its own packed buffer of width x height words. It is filled row by row
        // because source rows are rowLength words apart, which can be more than the picture width.
        uint32_t* raw = static_cast<uint32_t*>(OsAlloc(rowBytes * size_t(grid.height), 0));
        if (!raw) return ERR_MEM;
        frame.raw = raw;
        for (int32_t row = 0; row < grid.height; row++)
            std::memcpy(raw + size_t(row) * size_t(grid.width), start + size_t(row) * size_t(rowLength), rowBytes);
        if (withAlpha) {
            frame.alpha = CreateAlphaBitMapFromData(start, grid.width, grid.height, rowLength);
            if (!frame.alpha) return ERR_ALLOCALPHA;
        }
    }
    qzAnim* anim = nullptr;
    error = AddAnimObject(id, grid.width, grid.height, std::move(frames), key, withAlpha, 0, &anim);
    if (error) return error;
    *out = anim;
    return 0;
}

// An anim of a picture: one frame, or the grid the options describe. The picture is the cached
// one when one is given (taken over with its alpha copy), else the file is read. While objects
// are preloaded a picture read from the file goes into the image cache when the options ask, and
// the frames stay pixels (but for an alpha channel that only the cache holds).
int AnimFromPicture(VmState* state, const qzObjectId& id, const qzAnimLoadOptions& o, bool preloading,
                    const qzImageSourceResult* cached, qzBitMap* cachedAlpha, qzAnim** out) {
    // Alpha is read for the cache alone only when preloading into a named cache, cacheAlpha is set
    // and the anim itself does not load alpha.
    const bool cacheAlpha = preloading && o.cache && o.cacheAlpha && !o.loadAlpha;
    qzImageSourceResult image{};
    int error = 0;
    if (cached) {
        image = *cached;
    } else {
        qzImageSourceRequest request;
        request.file = o.file;
        request.loaderList = o.loaders;
        request.adapterList = o.adapters;
        request.keyColour = o.transparentColor;
        // The alpha channel that goes to the cache is read even though this anim does not keep it.
        request.loadAlpha = o.loadAlpha || cacheAlpha;
        request.acceptMissingAlpha = !o.loadAlpha;
        request.loadTransparency = o.loadTransparency;
        error = OpenImageSource(state, &request, &image);
        // A file that no picture loader reads either is no anim.
        if (error == ERR_LOADPICTURE2) {
            SetErrorArgString(o.file);
            return ERR_OPENANIM2;
        }
        if (error) return error;
    }
    std::unique_ptr<qzImageSource, void (*)(qzImageSource*)> owner(image.source, FreeImageSource);
    BitMapOwner cachedAlphaOwner(cachedAlpha, DeleteAlphaBitMap);
    if (image.isVector) {
        SetErrorArgString(o.file);
        return ERR_OPENANIM2;
    }
    // A cached picture is not read again, so loadTransparency needs the cached result to carry a
    // colour; -1 there means it has none.
    if (cached && o.loadTransparency && image.transparentColor == -1) {
        SetErrorArgString(o.file);
        return ERR_NOTRANSPARENCY;
    }
    // The picture's own transparent colour wins over the options' colour. With the picture at
    // 0x00FF00 and the options at 0xFF0000 the key is 0x00FF00; if the picture reports -1 it is
    // 0xFF0000.
    const int32_t key = image.transparentColor >= 0 ? image.transparentColor : o.transparentColor;
    const uint32_t* pixels = GetImageSourcePixels(image.source);
    if (!pixels) return ERR_MEM;
    // A row length of 0 or less means the rows are packed at the picture width.
    const int rowLength = image.rowLength > 0 ? image.rowLength : image.width;
    if (preloading && o.cache && !cached) {
        BitMapOwner alpha(nullptr, DeleteAlphaBitMap);
        if ((o.loadAlpha || cacheAlpha) && image.hasAlpha) {
            alpha.reset(CreateAlphaBitMapFromData(pixels, image.width, image.height, rowLength));
            if (!alpha) return ERR_ALLOCALPHA;
        }
        error =
            AddImageToCache(o.cache, image.width, image.height, image.hasAlpha ? 32 : 24, image.source, alpha.get(), 0);
        if (error) return error;
    }
    // Without a grid the whole picture is one frame, one frame per row.
    qzAnimGrid grid = {0, 0, image.width, image.height, 1, 1};
    if (o.width > 0 && o.height > 0) {
        // A grid needs a frame count.
        if (o.frames <= 0) return ERR_WRONGUSAGE;
        grid = {o.x, o.y, o.width, o.height, o.frames, o.fpr};
    }
    // The anim names the loader that made its picture: an image plugin, the system codecs or the
    // player's own readers.
    std::unique_ptr<char[]> loader(
        DuplicateText(image.loader ? GetLoaderName(image.loader) : GetLoaderName(image.native)));
    // While preloading, frames stay pixels. The exception is when alpha is loaded and the cache
    // supplied an alpha bitmap: then the bitmap route below is taken so that bitmap is used.
    if (preloading && !(o.loadAlpha && cachedAlpha)) {
        error = AnimFromPixels(id, pixels, rowLength, image.width, image.height, o.loadAlpha && image.hasAlpha, grid,
                               key, out);
        if (!error) (*out)->loaders = loader.release();
        return error;
    }
    qzBitMap *madeBitmap = nullptr, *madeMask = nullptr;
    // A negative key is passed as QZ_NO_KEY_COLOR, so no pixel is treated as the key colour.
    error = CreateBitMapFromARGB(pixels, key >= 0 ? (uint32_t)key : QZ_NO_KEY_COLOR, image.width, image.height,
                                 rowLength, 0, 0, nullptr, &madeBitmap, &madeMask, nullptr);
    // The bitmaps the frames are cut from go on every way out, memory running out included.
    BitMapOwner bitmap(madeBitmap, DeleteBitMap), mask(madeMask, DeleteMaskBitMap);
    if (error) return error;
    BitMapOwner alpha(nullptr, DeleteAlphaBitMap);
    if (o.loadAlpha && cachedAlpha) {
        alpha = std::move(cachedAlphaOwner);
    } else if (o.loadAlpha && image.hasAlpha) {
        alpha.reset(CreateAlphaBitMapFromData(pixels, image.width, image.height, rowLength));
        if (!alpha) return ERR_ALLOCALPHA;
    }
    // The image source, and the pixels read from it, is released once the whole-picture bitmaps
    // exist and before the frames are cut from them.
    owner.reset();
    error =
        CreateAnimFromBitmaps(id, bitmap.get(), mask.get(), alpha.get(), image.width, image.height, &grid, key, out);
    if (!error) (*out)->loaders = loader.release();
    return error;
}

int Load(VmState* state, const qzObjectId& id, const qzAnimLoadOptions& o, bool preloading, qzAnim** out) {
    // A picture the cache holds is taken from there without opening the file.
    if (preloading && o.cachedLoad) {
        qzImageSourceResult cached{};
        qzBitMap* cachedAlpha = nullptr;
        // A nonzero return (a name the cache lacks, or lacks with the alpha asked for) falls
        // through to reading the file.
        if (TakeCachedImageSource(o.cachedLoad, o.loadAlpha, &cached, &cachedAlpha) == 0)
            return AnimFromPicture(state, id, o, preloading, &cached, cachedAlpha, out);
    }
    // A positive grid frame count means the file is a picture, so the anim open is skipped.
    if (o.frames <= 0) {
        qzAnimSource* opened = nullptr;
        qzAnimSourceInfo info;
        int error = OpenAnimSource(SourceRequest(o), &opened, &info);
        if (!error) {
            SourceOwner source(opened, CloseAnimSource);
            int32_t count = info.frames;
            // Dropping the two trailing loop frames turns 10 frames into 8. Fewer than 3 frames
            // would leave none, so that is a usage error.
            if (o.skipLoopFrames && AnimSourceHasLoopFrames(opened)) {
                if (count < 3) return ERR_WRONGUSAGE;
                count -= 2;
            }
            if (o.loadAlpha && !info.hasAlpha) return NoAlpha(o.file);
            return AnimFromSource(id, o, source, info.width, info.height, count, preloading, out);
        }
        // Only "not an anim" falls back to reading a picture; any other open error is returned.
        if (error != ERR_OPENANIM2) return error;
    }
    return AnimFromPicture(state, id, o, preloading, nullptr, nullptr, out);
}

}  // namespace

int CheckAnimLoadOptions(const qzAnimLoadOptions& o) {
    // Each check rejects a pair of options that exclude each other. A grid reads a picture, which
    // cannot be a disk anim.
    if (o.loadTransparency && o.transparentColor >= 0) return ERR_WRONGUSAGE;
    if (o.loadAlpha && o.loadTransparency) return ERR_WRONGUSAGE;
    if (o.loadAlpha && o.transparentColor >= 0) return ERR_MASKNALPHA;
    if (o.frames > 0 && o.fromDisk) return ERR_WRONGUSAGE;
    return 0;
}

int LoadAnimFile(VmState* state, const qzObjectId& id, const qzAnimLoadOptions& options, qzAnim** out) {
    *out = nullptr;
    int error = CheckAnimLoadOptions(options);
    if (error) return error;
    // An id that is neither automatic nor a pointer frees its existing anim first, and any error
    // from that returns before loading.
    if (!IsAutoObjectId(id) && !id.pointer) {
        error = FreeAnimObject(state, id, 0);
        if (error) return error;
    }
    PrintProgressStart(GetCatalogText(QZ_MSG_LOADINGANIM), options.file, true);
    int preloading = 0;
    // The preloading attribute stays 0 unless the runtime sets it, and that selects the cache and
    // raw-pixel routes.
    GetRuntimeAttrs(state, {{QZ_RTA_PRELOADING, &preloading}});
    error = Load(state, id, options, preloading != 0, out);
    if (error)
        PrintProgressFailed();
    else
        PrintProgressDone();
    return error;
}

int LoadAnimFileQuietly(VmState* state, const qzObjectId& id, const qzAnimLoadOptions& options, qzAnim** out) {
    *out = nullptr;
    int error = CheckAnimLoadOptions(options);
    if (error) return error;
    // Preloading is passed as false, so the cache options and raw-pixel frames are never used
    // here.
    return Load(state, id, options, false, out);
}

int CheckAnimGrid(const qzAnimGrid& grid, int32_t width, int32_t height, int32_t* fpr) {
    const int32_t count = grid.frames;
    *fpr = grid.fpr > 0 ? grid.fpr : count;
    if (grid.width <= 0 || grid.height <= 0 || count <= 0) return ERR_WRONGUSAGE;
    // Rows are the count over fpr, rounded up: 10 frames at 4 per row give 2 + 1 = 3 rows.
    const int64_t rows = count / *fpr + (count % *fpr ? 1 : 0);
    if (grid.x < 0 || grid.y < 0) return ERR_NEGCOORDS;
    // The sums are made in 64 bits so large sizes cannot wrap. A full row of fpr frames must fit
    // even when the last row is partial: origin x 8 with four 32-wide frames needs a width of at
    // least 136.
    if ((int64_t)grid.x + (int64_t)grid.width * *fpr > width || (int64_t)grid.y + rows * grid.height > height)
        return ERR_BRUSHSIZE;
    return 0;
}

int CreateAnimFromBitmaps(const qzObjectId& id, const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha,
                          int32_t width, int32_t height, const qzAnimGrid* grid, int32_t transparentColor,
                          qzAnim** out) {
    *out = nullptr;
    const int32_t count = grid->frames;
    int32_t fpr = 0;
    int error = CheckAnimGrid(*grid, width, height, &fpr);
    if (error) return error;
    std::vector<qzAnimFrame> frames(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; k++) {
        const int32_t sx = grid->x + (k % fpr) * grid->width;
        const int32_t sy = grid->y + (k / fpr) * grid->height;
        qzAnimFrame& frame = frames[size_t(k)];
        // A mask or alpha frame is asked for only when that source bitmap exists, so those frame
        // fields stay null otherwise.
        error = CopyBitMap(bitmap, mask, alpha, sx, sy, grid->width, grid->height, 0, &frame.bitmap,
                           mask ? &frame.mask : nullptr, alpha ? &frame.alpha : nullptr);
        if (error) return error;
    }
    // The anim is flagged as having alpha exactly when an alpha bitmap was given.
    return AddAnimObject(id, grid->width, grid->height, std::move(frames), transparentColor, alpha != nullptr, 0, out);
}

int LoadAnimFileFrame(const qzAnimLoadOptions& o, int32_t frame, qzBitMap** bitmap, qzBitMap** mask, qzBitMap** alpha,
                      int32_t* width, int32_t* height) {
    *bitmap = *mask = *alpha = nullptr;
    // Only two of the option checks are repeated here.
    if ((o.loadAlpha && o.loadTransparency) || (o.loadTransparency && o.transparentColor >= 0)) return ERR_WRONGUSAGE;
    qzAnimSource* opened = nullptr;
    qzAnimSourceInfo info;
    int error = OpenAnimSource(SourceRequest(o), &opened, &info);
    if (error) return error;
    SourceOwner source(opened, CloseAnimSource);
    *width = info.width;
    *height = info.height;
    if (o.loadAlpha && !info.hasAlpha) return NoAlpha(o.file);
    // -1 selects the last frame. Frames are 1-based here and passed 0-based to the decoder, so
    // frame 1 is decoded as index 0.
    if (frame == -1) frame = info.frames;
    if (frame < 1 || frame > info.frames) return ERR_ANIMFRAME;
    return DecodeAnimSourceFrame(source.get(), frame - 1, DecodeOptions(o, info.width, info.height), bitmap, mask,
                                 alpha);
}
