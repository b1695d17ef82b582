/*
 * Loads a background picture from a file and registers it. CheckOptions refuses conflicting
 * options. Load then opens the image through the image source layer and works out the key colour.
 * It builds the bitmap, mask and alpha channel, or postpones them while objects are preloaded, and
 * hands everything to AddBGPic. Every failure before AddBGPic goes through one cleanup that frees
 * the alpha channel, the fill texture and the image source. LoadBGPicFile wraps the load in a
 * console progress line that reports success or failure.
 */
#include "image/picture_load.h"

#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/channel_ops.h"
#include "gfx/image_source.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/error_texts.h"
#include "runtime/runtime.h"

namespace {

// Alpha and transparency loading exclude each other, and an explicit key colour (anything but -1)
// is refused with either. The key colour with alpha has its own code, ERR_MASKNALPHA.
int CheckOptions(const qzLoadBGPicOptions& o) {
    if (o.loadAlpha && o.loadTransparency) return ERR_WRONGUSAGE;
    if (o.loadTransparency && o.transparentColor != -1) return ERR_WRONGUSAGE;
    if (o.loadAlpha && o.transparentColor != -1) return ERR_MASKNALPHA;
    return 0;
}

// Sets *out only on success; LoadBGPicFile has already nulled it.
int Load(VmState* state, const qzObjectId& id, const qzLoadBGPicOptions& o, qzBGPic** out) {
    // For an explicit id, DeleteBGPic runs before the image is opened, and its error stops the
    // load. A later failure does not restore what it removed.
    if (!IsAutoObjectId(id)) {
        int error = DeleteBGPic(state, id, 0);
        if (error) return error;
    }
    qzImageSourceRequest request;
    request.file = o.file;
    request.loaderList = o.loaderList;
    request.adapterList = o.adapterList;
    request.palette = o.palette;
    request.keyColour = o.transparentColor;
    request.loadAlpha = o.loadAlpha;
    request.loadTransparency = o.loadTransparency;
    request.width = o.scaleWidth;
    request.height = o.scaleHeight;
    request.smooth = o.smooth;
    qzImageSourceResult image{};
    int error = OpenImageSource(state, &request, &image);
    if (error) return error;

    // A vector picture never keeps a key colour; one the file names wins over the script's.
    int32_t key = o.transparentColor;
    if (image.isVector)
        key = -1;
    else if (image.transparentColor >= 0)
        key = image.transparentColor;
    const uint32_t* pixels = GetImageSourcePixels(image.source);
    // A source that reports no row length is read with its width as stride, e.g. rowLength 0 and
    // width 640 give 640.
    const int stride = image.rowLength > 0 ? image.rowLength : image.width;
    qzBitMap* alpha = nullptr;
    // Alpha comes from the pixels only when the image has it and either the script asked for it or
    // the source reports transparentColor -2. An allocation failure is recorded but only acted on
    // at the shared cleanup.
    if (pixels && image.hasAlpha && (o.loadAlpha || image.transparentColor == -2)) {
        alpha = CreateAlphaBitMapFromData(pixels, image.width, image.height, stride);
        if (!alpha) error = ERR_ALLOCALPHA;
    }
    qzPictureFill fill = o.fill;
    // The texture starts null so that BuildBGPicBitmap can supply one. Both failure paths delete
    // whatever it then holds.
    fill.texture = nullptr;
    fill.valid = fill.style != QZ_FILLNONE;
    qzBitMap *bitmap = nullptr, *mask = nullptr;
    // While objects are preloaded no display exists yet: the picture keeps its pixels (and the
    // alpha channel) and gets its bitmap and mask when the first display opens.
    int preloading = 0;
    GetRuntimeAttrs(state, {{QZ_RTA_PRELOADING, &preloading}});
    const bool deferred = preloading != 0;
    // Missing pixels are checked only after the alpha step, which skips itself when pixels is
    // null.
    if (!error && !pixels) error = ERR_MEM;
    // The fill is passed only for a style other than QZ_FILLNONE. alpha goes by address, so the
    // build may replace or clear it.
    if (!error && !deferred)
        error = BuildBGPicBitmap(state, pixels, fill.style != QZ_FILLNONE ? &fill : nullptr, key, image.width,
                                 image.height, stride, &bitmap, &mask, &alpha);
    if (error) {
        DeleteAlphaBitMap(alpha);
        DeleteBitMap(fill.texture);
        FreeImageSource(image.source);
        return error;
    }
    // Flattened onto its fill, the picture is opaque.
    const bool flattened = !deferred && fill.style != QZ_FILLNONE && (key != -1 || image.hasAlpha) && !mask && !alpha;
    // Vector pictures and postponed builds keep the image source; any other source is freed here.
    qzImageSource* kept = image.isVector || deferred ? image.source : nullptr;
    if (!kept) FreeImageSource(image.source);
    qzBGPic* pic = nullptr;
    // Saved before AddBGPic, because the picture's fill texture is set from it afterwards. If
    // AddBGPic fails, only the texture is deleted here.
    qzBitMap* texture = fill.texture;
    error = AddBGPic(id, image.isVector ? QZ_PICTURE_GENERATED : QZ_PICTURE_RASTER, image.width, image.height, kept,
                     bitmap, mask, alpha, &fill, &pic);
    if (error) {
        DeleteBitMap(texture);
        return error;
    }
    pic->fill.texture = texture;
    pic->transparentColor = flattened ? -1 : key;
    pic->sourceStride = stride;
    pic->loader = image.loader;
    pic->loaderInfo = uint32_t(image.native);
    *out = pic;
    return 0;
}

}  // namespace

// Options are checked before the progress line starts, so a refused combination prints nothing.
int LoadBGPicFile(VmState* state, const qzObjectId& id, const qzLoadBGPicOptions& options, qzBGPic** out) {
    *out = nullptr;
    int error = CheckOptions(options);
    if (error) return error;
    PrintProgressStart(GetCatalogText(QZ_MSG_LOADINGBGPIC), options.file, true);
    error = Load(state, id, options, out);
    if (error)
        PrintProgressFailed();
    else
        PrintProgressDone();
    return error;
}
