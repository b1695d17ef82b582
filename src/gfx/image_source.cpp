// Image sources: opening images through image plugins or the built-in loader.
#include "gfx/image_source.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "base/pixel_format_codes.h"
#include "gfx/bitmap.h"
#include "gfx/image_cache.h"
#include "gfx/scale_pixels.h"
#include "platform/chunk_name.h"
#include "platform/host_services.h"
#include "platform/loader_list.h"
#include "platform/os_alloc.h"
#include "platform/os_bitmap.h"
#include "runtime/plugin_manager.h"

namespace {

// Hooks of the built-in loader, null until SetInbuiltImageLoader sets them. Loading needs both the
// load and pixels hooks, while the free hook is called only when set.
qzInbuiltImageLoadFn inbuiltLoad = nullptr;
qzInbuiltImagePixelsFn inbuiltPixels = nullptr;
qzInbuiltImageFreeFn inbuiltFree = nullptr;

// Pixel buffers of a source are capped like bitmaps.
uint32_t* AllocPixels(int width, int height, int clear) {
    // Non-positive sizes are rejected. The byte count is computed in 64 bits before it is compared
    // with the cap, so a large width times height cannot wrap.
    if (width < 1 || height < 1 || static_cast<int64_t>(width) * height * 4 > QZ_MAX_BITMAP_BYTES) return nullptr;
    return static_cast<uint32_t*>(OsAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, clear));
}

qzImageSource* NewSource() {
    // The block is allocated zeroed, so every field not set here starts at 0 or null. A
    // transparent colour of -1 means there is none.
    auto* source = static_cast<qzImageSource*>(OsAlloc(sizeof(qzImageSource), 1));
    if (source) {
        source->refCount = 1;
        source->transparentColor = -1;
    }
    return source;
}

// The size a request asks for: 0 keeps the image's, below 0 is that many percent of it.
int RequestedSize(int requested, int own) {
    if (requested == 0) return own;
    if (requested > 0) return requested;
    // A negative request is a percentage. For example, own 640 with -50 gives 320. The result is
    // kept between 1 and INT_MAX.
    int64_t size = static_cast<int64_t>(own) * -static_cast<int64_t>(requested) / 100;
    if (size < 1) size = 1;
    if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
    return static_cast<int>(size);
}

// Scales the source's current pixels into a new buffer of its own.
int ScaleSource(qzImageSource* source, int width, int height, int smooth) {
    // The source pixels are read through GetImageSourcePixels, so a second scale starts from the
    // first scaled buffer. The loader's own pixels are never written.
    uint32_t* scaled = AllocPixels(width, height, 0);
    if (!scaled) return ERR_MEM;
    qzScaleTables tables = {};
    // The smoothing tables are needed only when smooth is set. If they cannot be grown, the new
    // buffer is freed and the source stays as it was.
    if (smooth && GrowScaleTables(&tables, width, height) != 0) {
        OsFree(scaled);
        return ERR_MEM;
    }
    qzScaleJob job = {};
    job.srcPixels = GetImageSourcePixels(source);
    job.dstPixels = scaled;
    job.srcWidth = source->width;
    job.srcHeight = source->height;
    job.dstWidth = width;
    job.dstHeight = height;
    job.srcRowLength = source->rowLength;
    job.dstRowLength = width;
    job.smooth = smooth;
    job.pixelFormat = PIXFMT_ARGB32;
    job.bytesPerPixel = 4;
    if (smooth) AttachScaleTables(&job, &tables);
    ScalePixels(&job);
    FreeScaleTables(&tables);
    // Only after a successful scale is the previous scaled buffer replaced. Width, height and row
    // length then describe the new, tightly packed buffer.
    OsFree(source->scaledPixels);
    source->scaledPixels = scaled;
    source->width = width;
    source->height = height;
    source->rowLength = width;
    return 0;
}

// The source takes a built-in loader's image and the functions that serve it.
void TakeLoaderImage(qzImageSource* source, void* handle, int width, int height, int rowLength,
                     qzInbuiltImagePixelsFn getPixels, qzInbuiltImageFreeFn freeHandle, qzLoaderTransformFn transform) {
    // The builtin flag makes FreeImageSource release the handle through freeHandle. The pixels
    // belong to the handle, so ownsPixels stays 0.
    source->builtin = 1;
    source->loaderHandle = handle;
    source->getPixels = getPixels;
    source->freeHandle = freeHandle;
    source->transform = transform;
    source->pixels = const_cast<uint32_t*>(getPixels(handle));
    source->width = width;
    source->height = height;
    source->rowLength = rowLength;
}

// Takes the pixels a plugin hands out, checked: a row is at least as long as the image is wide.
bool TakePluginPixels(qzImageSource* source, const qzPluginPixels& pixels) {
    if (!pixels.pixels || pixels.width < 1 || pixels.height < 1) return false;
    // A row length of 0 or less stands for the width. A shorter row than the width is refused and
    // leaves the source unchanged.
    int rowLength = pixels.rowLength > 0 ? pixels.rowLength : pixels.width;
    if (rowLength < pixels.width) return false;
    source->pixels = const_cast<uint32_t*>(pixels.pixels);
    source->width = pixels.width;
    source->height = pixels.height;
    source->rowLength = rowLength;
    // The new pixels replace any scaled buffer, so GetImageSourcePixels returns the plugin's
    // pixels again.
    OsFree(source->scaledPixels);
    source->scaledPixels = nullptr;
    return true;
}

// Whether the plugin may serve a load with this list.
bool PluginSelected(const qzPluginInfo* info, const char* list) {
    // The plugin must be enabled, named and selected by the list. A plugin flagged activatedByList
    // is also needed to appear in the list by name.
    if (info->disabled || !info->moduleName || !IsLoaderSelected(list, info->moduleName, true)) return false;
    return !info->activatedByList || IsLoaderNamedExplicitly(list, info->moduleName);
}

// Old versions of the "svgimage" plugin read a chunk name as "offset:size*name/container"; the
// name as given is published in the open-name override for the call.
std::string PluginFileName(const qzPluginInfo* info, const char* file, bool* override) {
    *override = false;
    // The rewrite applies only to the "svgimage" module (case-insensitive), version 1 with a
    // revision below 2, and a file that is a chunk name which parses. Any other file name passes
    // through unchanged.
    if (!info->moduleName || CompareNoCase(info->moduleName, "svgimage") != 0 || info->version != 1 ||
        info->revision >= 2 || !IsChunkName(file))
        return file;
    qzChunkNameParts parts;
    if (!ParseChunkName(file, &parts)) return file;
    char buffer[2048];
    // snprintf cuts the rewritten name to the buffer's 2047 characters.
    std::snprintf(buffer, sizeof buffer, ":::chunk%lu:%lu*%s/%s", static_cast<unsigned long>(parts.offset),
                  static_cast<unsigned long>(parts.size), GetDisplayFileName(file).c_str(),
                  parts.containerPath.c_str());
    *override = true;
    return buffer;
}

bool OpenThroughPlugins(const qzImageSourceRequest* request, qzImageSource* source) {
    // Plugins are tried in list order, and the first one that loads and hands out valid pixels
    // serves the source.
    for (const qzCapabilityNode* node = GetAdapterList(QZ_PLUGINCAPS_IMAGE); node; node = node->next) {
        auto* info = static_cast<const qzPluginInfo*>(node->plugin);
        if (!info->LoadImage || !info->GetImage || !PluginSelected(info, request->loaderList)) continue;
        qzImageInfo record;
        std::memset(&record, 0, sizeof record);
        // Zero and negative (percent) requests reach the plugin as 0. OpenImageSource does the
        // resizing afterwards.
        record.requestedWidth = request->width > 0 ? request->width : 0;
        record.requestedHeight = request->height > 0 ? request->height : 0;
        record.scaleFlags = request->smooth ? 1 : 0;
        record.callerFlags = request->loadAlpha ? 1 : 0;
        bool override = false;
        std::string name = PluginFileName(info, request->file, &override);
        qzCLibBase* clib = GetHostCLibTable();
        // The override is set only for the duration of this LoadImage call, so other opens see
        // none.
        if (override) clib->openNameOverride = request->file;
        void* handle = info->LoadImage(name.c_str(), &record);
        if (override) clib->openNameOverride = nullptr;
        if (!handle) continue;
        qzPluginPixels pixels = {nullptr, 0, 0, 0};
        // If the plugin gives no pixels, or pixels TakePluginPixels refuses, its handle is freed
        // and the next plugin is tried.
        if (!info->GetImage(handle, &record, &pixels) || !TakePluginPixels(source, pixels)) {
            if (info->FreeImage) info->FreeImage(handle);
            continue;
        }
        source->loader = info;
        source->loaderHandle = handle;
        // A record type of 1 marks the image as vector, which later makes OpenImageSource resize
        // through TransformPluginImage instead of scaling.
        source->isVector = record.type == 1;
        source->hasAlpha = (record.flags & QZ_IMAGEINFOF_ALPHA) != 0;
        return true;
    }
    return false;
}

int OpenThroughInbuilt(const qzImageSourceRequest* request, qzImageSource* source) {
    if (!inbuiltLoad || !inbuiltPixels) {
        SetErrorArgString(request->file);
        return ERR_LOADPICTURE2;
    }
    int mode = request->transparencyMode;
    // A non-zero transparency mode is passed on as given. Otherwise it is 2 when alpha is wanted,
    // 1 when transparency is wanted, and 0 otherwise.
    if (mode == 0) mode = request->loadAlpha ? 2 : request->loadTransparency ? 1 : 0;
    void* handle = nullptr;
    int32_t transparent = -1;
    int width = 0, height = 0, alpha = 0, native = 0;
    int code = inbuiltLoad(request->file, request->loaderList, request->adapterList, request->palette,
                           request->keyColour, mode, &handle, nullptr, &transparent, &width, &height, &alpha, &native);
    if (code) return code;
    // Built-in images are taken with a row length equal to their width and no transform function.
    TakeLoaderImage(source, handle, width, height, width, inbuiltPixels, inbuiltFree, nullptr);
    source->hasAlpha = alpha != 0;
    source->transparentColor = transparent;
    source->native = native;
    // This check comes after the handle is stored in the source, so the handle is released when
    // the source is freed on this error.
    if (!source->pixels || width < 1 || height < 1) {
        SetErrorArgString(request->file);
        return ERR_LOADPICTURE2;
    }
    return 0;
}

}  // namespace

// Any of the hooks may be null. Loading then fails with ERR_LOADPICTURE2, and probes report no
// image.
void SetInbuiltImageLoader(qzInbuiltImageLoadFn load, qzInbuiltImagePixelsFn pixels, qzInbuiltImageFreeFn free) {
    inbuiltLoad = load;
    inbuiltPixels = pixels;
    inbuiltFree = free;
}

void GetInbuiltImageLoader(qzInbuiltImageLoadFn* load, qzInbuiltImagePixelsFn* pixels, qzInbuiltImageFreeFn* free) {
    *load = inbuiltLoad;
    *pixels = inbuiltPixels;
    *free = inbuiltFree;
}

// The pixels are zeroed and owned by the source. If the source cannot be allocated, they are freed
// again.
qzImageSource* AllocImageSource(int width, int height) {
    uint32_t* pixels = AllocPixels(width, height, 1);
    if (!pixels) return nullptr;
    qzImageSource* source = NewSource();
    if (!source) {
        OsFree(pixels);
        return nullptr;
    }
    source->pixels = pixels;
    source->ownsPixels = 1;
    source->width = width;
    source->height = height;
    source->rowLength = width;
    return source;
}

qzImageSource* AllocLoaderImageSource(void* handle, int width, int height, int rowLength,
                                      qzInbuiltImagePixelsFn getPixels, qzInbuiltImageFreeFn freeHandle,
                                      qzLoaderTransformFn transform) {
    // Refused without a pixels function or with a row shorter than the width. The handle is not
    // released in that case.
    if (!getPixels || width < 1 || height < 1 || rowLength < width) return nullptr;
    qzImageSource* source = NewSource();
    if (!source) return nullptr;
    TakeLoaderImage(source, handle, width, height, rowLength, getPixels, freeHandle, transform);
    return source;
}

void RetainImageSource(qzImageSource* source) {
    if (source) ++source->refCount;
}

void FreeImageSource(qzImageSource* source) {
    // Only the last release frees anything. A plugin's handle goes back to the plugin, a built-in
    // one to its free function, and pixels are freed only when the source owns them.
    if (!source || --source->refCount > 0) return;
    if (source->loader) {
        if (source->loader->FreeImage) source->loader->FreeImage(source->loaderHandle);
    } else if (source->builtin && source->freeHandle) {
        source->freeHandle(source->loaderHandle);
    }
    if (source->ownsPixels) OsFree(source->pixels);
    OsFree(source->scaledPixels);
    OsFree(source);
}

const uint32_t* GetImageSourcePixels(const qzImageSource* source) {
    if (!source) return nullptr;
    // A scaled buffer, when present, takes the place of the loader's pixels.
    return source->scaledPixels ? source->scaledPixels : source->pixels;
}

void GetImageSourceSize(const qzImageSource* source, int* width, int* height) {
    if (width) *width = source ? source->width : 0;
    if (height) *height = source ? source->height : 0;
}

// Reports the builtin flag, 0 for a null source.
int GetImageSourceFlag(const qzImageSource* source) { return source ? source->builtin : 0; }

// A plugin source is transformed by the plugin and then asked for its pixels again. A built-in
// source uses its transform function. Every other source, and every failure, gives ERR_TFIMAGE.
int TransformPluginImage(qzImageSource* source, const double matrix[4], int width, int height) {
    if (!source || width < 1 || height < 1) return ERR_TFIMAGE;
    if (source->loader) {
        const qzPluginInfo* info = source->loader;
        if (!info->TransformImage || !info->GetImage ||
            !info->TransformImage(source->loaderHandle, matrix, width, height))
            return ERR_TFIMAGE;
        qzImageInfo record;
        std::memset(&record, 0, sizeof record);
        qzPluginPixels pixels = {nullptr, 0, 0, 0};
        if (!info->GetImage(source->loaderHandle, &record, &pixels) || !TakePluginPixels(source, pixels))
            return ERR_TFIMAGE;
        return 0;
    }
    if (source->builtin && source->transform) {
        const uint32_t* pixels = nullptr;
        int rowLength = 0;
        // The transformed pixels are taken at the requested size. A returned row length of 0
        // stands for the width.
        if (source->transform(source->loaderHandle, matrix, width, height, &pixels, &rowLength) != 0 ||
            !TakePluginPixels(source, {pixels, width, height, rowLength}))
            return ERR_TFIMAGE;
        return 0;
    }
    return ERR_TFIMAGE;
}

namespace {

// What an open or a cached load hands out for the source (whose reference goes with it).
qzImageSourceResult ResultOf(qzImageSource* source) {
    // Each field is copied from the source. The caller takes over the source's reference along
    // with it.
    return {.source = source,
            .hasAlpha = source->hasAlpha,
            .transparentColor = source->transparentColor,
            .width = source->width,
            .height = source->height,
            .rowLength = source->rowLength,
            .isVector = source->isVector,
            .loader = source->loader,
            .native = source->native};
}

}  // namespace

int TakeCachedImageSource(const char* name, int wantAlpha, qzImageSourceResult* image, qzBitMap** alpha) {
    *alpha = nullptr;
    int width = 0, height = 0, depth = 0;
    void* object = nullptr;
    uint32_t flags = 0;
    // The cache returns the source object and, when alpha was wanted, an alpha bitmap as well.
    int error = FindImageInCache(name, wantAlpha, &width, &height, &depth, &object, alpha, &flags);
    if (error) return error;
    auto* source = static_cast<qzImageSource*>(object);
    // A cache entry without a source is an error, and the alpha bitmap that came with it is
    // deleted.
    if (!source) {
        DeleteAlphaBitMap(*alpha);
        *alpha = nullptr;
        return ERR_CACHEERROR;
    }
    *image = ResultOf(source);
    return 0;
}

int OpenImageSource(VmState*, const qzImageSourceRequest* request, qzImageSourceResult* result) {
    std::memset(result, 0, sizeof *result);
    result->transparentColor = -1;
    if (!request || !request->file) return ERR_WRONGUSAGE;
    qzImageSource* source = NewSource();
    if (!source) return ERR_MEM;
    // Owned until it is handed over: the loaders and the scaling may run out of memory.
    std::unique_ptr<qzImageSource, void (*)(qzImageSource*)> owner(source, FreeImageSource);
    // Adapters named in the loader list are activated before the plugin list is walked.
    ActivateAdapters(request->loaderList, QZ_PLUGINCAPS_IMAGE);
    if (!OpenThroughPlugins(request, source)) {
        int code = OpenThroughInbuilt(request, source);
        if (code) return code;
    }

    // For example, a 200 x 100 image asked for at -50 and 0 becomes 100 x 100, which differs from
    // its size and so is resized.
    int width = RequestedSize(request->width, source->width);
    int height = RequestedSize(request->height, source->height);
    if (width != source->width || height != source->height) {
        int code;
        if (source->isVector) {
            // A vector image is re-rendered with a diagonal scale matrix. For example, from 100 to
            // 200 pixels wide gives 2.0 on the first entry.
            double matrix[4] = {static_cast<double>(width) / source->width, 0, 0,
                                static_cast<double>(height) / source->height};
            code = TransformPluginImage(source, matrix, width, height);
        } else {
            code = ScaleSource(source, width, height, request->smooth);
        }
        if (code) return code;
    }
    // These checks run after resizing. Each reports the file by its display name.
    if (request->loadAlpha && !source->hasAlpha && !request->acceptMissingAlpha) {
        SetErrorArgString(GetDisplayFileName(request->file).c_str());
        return ERR_NOALPHA;
    }
    if (request->loadTransparency && source->transparentColor == -1) {
        SetErrorArgString(GetDisplayFileName(request->file).c_str());
        return ERR_NOTRANSPARENCY;
    }
    *result = ResultOf(owner.release());
    return 0;
}

int ProbeImageFile(const char* file, const char* loaderList, const char* adapterList, uint32_t flags, int* isVector,
                   int* width, int* height, int* depth, int* hasAlpha) {
    // A plugin only identifies the file here, without loading it. The first selected plugin whose
    // IsImage accepts the file answers, and only then is the built-in loader asked.
    if (!file) return 0;
    ActivateAdapters(loaderList, QZ_PLUGINCAPS_IMAGE);
    for (const qzCapabilityNode* node = GetAdapterList(QZ_PLUGINCAPS_IMAGE); node; node = node->next) {
        auto* info = static_cast<const qzPluginInfo*>(node->plugin);
        if (!info->IsImage || info->disabled || !info->moduleName ||
            !IsLoaderSelected(loaderList, info->moduleName, true))
            continue;
        qzImageInfo record;
        std::memset(&record, 0, sizeof record);
        record.callerFlags = flags;
        if (!info->IsImage(file, &record)) continue;
        if (width) *width = record.width;
        if (height) *height = record.height;
        if (depth) *depth = record.depth;
        if (isVector) *isVector = record.type == 1;
        if (hasAlpha) *hasAlpha = (record.flags & QZ_IMAGEINFOF_ALPHA) != 0;
        return 1;
    }
    if (!inbuiltLoad) return 0;
    int w = 0, h = 0, alpha = 0;
    int32_t transparent = -1;
    // The built-in loader is called with no handle to fill, so nothing is kept or needs freeing.
    if (inbuiltLoad(file, loaderList, adapterList, nullptr, -1, 0, nullptr, nullptr, &transparent, &w, &h, &alpha,
                    nullptr) != 0)
        return 0;
    if (width) *width = w;
    if (height) *height = h;
    // The built-in loader reports no depth, so it is derived from alpha: 32 with alpha and 24
    // without.
    if (depth) *depth = alpha ? 32 : 24;
    if (isVector) *isVector = 0;
    if (hasAlpha) *hasAlpha = alpha;
    return 1;
}

int InbuiltIsImage(const char* file, int* width, int* height, int* alpha) {
    if (!file || !inbuiltLoad) return 0;
    int w = 0, h = 0, a = 0;
    int32_t transparent = -1;
    if (inbuiltLoad(file, nullptr, nullptr, nullptr, -1, 0, nullptr, nullptr, &transparent, &w, &h, &a, nullptr) != 0)
        return 0;
    if (width) *width = w;
    if (height) *height = h;
    if (alpha) *alpha = a;
    return 1;
}

uint32_t* InbuiltLoadImagePixels(const char* file, int pluginOrder, int* width, int* height, int* alpha) {
    if (!file || !inbuiltLoad || !inbuiltPixels) return nullptr;
    void* handle = nullptr;
    int32_t transparent = -1;
    int w = 0, h = 0, a = 0;
    // Mode 2 asks the loader to load the alpha channel too.
    if (inbuiltLoad(file, nullptr, nullptr, nullptr, -1, 2, &handle, nullptr, &transparent, &w, &h, &a, nullptr) != 0)
        return nullptr;
    const uint32_t* pixels = inbuiltPixels(handle);
    // The copy has width x height pixels, packed with a row length equal to the width.
    uint32_t* copy = pixels ? AllocPixels(w, h, 0) : nullptr;
    if (copy) {
        size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t i = 0; i < count; ++i) {
            // For example, 0x80FF0000 becomes 0xFF000080 with alpha, or 0xFF0000FF without it.
            uint32_t p = pixels[i];
            // Plugins read bytes red, green, blue, alpha: ARGB turns left by 8 bits, and an image
            // without alpha is opaque.
            copy[i] = !pluginOrder ? p : a ? (p << 8) | (p >> 24) : (p << 8) | 0xFF;
        }
    }
    // The handle is freed whether or not the copy succeeded. The sizes are written only when a
    // copy is returned.
    if (inbuiltFree) inbuiltFree(handle);
    if (copy) {
        if (width) *width = w;
        if (height) *height = h;
        if (alpha) *alpha = a;
    }
    return copy;
}

void InbuiltFreeImageHandle(void* handle) {
    // A null handle, or a free hook that is not set, does nothing.
    if (handle && inbuiltFree) inbuiltFree(handle);
}
