/*
 * Saves whole anims as a GIF, a Motion-JPEG AVI or a plugin's format, and provides the per-frame
 * writers that anim streams reuse. Each save opens its writer, fetches every frame's bitmaps with
 * GetAnimFrameBitmaps and passes them to the format's frame writer. The writer is finished only
 * after the last frame. On any early return, an owning object aborts the writer instead. GIF
 * frames and the frames of quantising plugins go through QuantizeAnimFrame, which reads masked
 * ARGB pixels through ReadAnimFramePixels and reduces them to a palette in a caller-supplied index
 * buffer of width x height bytes, reused for every frame.
 */
#include "anim/anim_save.h"

#include <memory>

#include "anim/anim.h"
#include "anim/anim_plugin_save.h"
#include "base/error_codes.h"
#include "base/pixel_format_codes.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/quantize_bitmap.h"
#include "image/avi_writer.h"
#include "image/gif_writer.h"
#include "platform/chunk_name.h"
#include "platform/os_alloc.h"

namespace {

// Aborts the GIF writer when a save returns early; SaveAnimAsGif clears the field before handing
// the writer to FinishGifWriter, so a writer is never both finished and aborted.
struct WriterOwner {
    qzGifWriter* writer = nullptr;
    ~WriterOwner() { AbortGifWriter(writer); }
};

// A frame's bitmaps, freed when they were made for the caller.
struct FrameOwner {
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // Set by GetAnimFrameBitmaps when the bitmaps were made for this call rather than kept by the
    // anim; only then are they freed.
    int owned = 0;
    ~FrameOwner() {
        if (owned) FreeAnimFrameBitmaps(bitmap, mask, alpha);
    }
};

// Frame index reduced to a palette and appended to the writer.
int WriteFrame(qzAnim* anim, int32_t index, qzGifWriter* writer, uint8_t* indices, const qzAnimSaveOptions& o) {
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int owned = 0;
    int error = GetAnimFrameBitmaps(anim, index, 0, 0, &bitmap, &mask, &alpha, &owned);
    if (error) return error;
    // Every frame is written at the anim's own size, so only the top-left anim->width x
    // anim->height of each bitmap is read.
    error = WriteGifBitMapFrame(writer, bitmap, mask, alpha, anim->width, anim->height,
                                (int)GetAnimFrameDelay(anim, index), indices, o);
    // Freed whether or not the write failed, so a failing frame leaves no bitmaps behind.
    if (owned) FreeAnimFrameBitmaps(bitmap, mask, alpha);
    return error;
}

}  // namespace

int ReadAnimFramePixels(const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha, int32_t width,
                        int32_t height, uint32_t keyColour, int alphaFromMask, uint32_t** out) {
    *out = ReadBitMapPixelsMasked(bitmap, 0, 0, width, height, mask, alpha, keyColour, alphaFromMask, LOCKF_READONLY);
    // A null buffer has two causes; the lock tests below tell them apart.
    if (*out) return 0;
    // Out of memory, unless one of the bitmaps refuses to be locked.
    if (!BitMapLock(bitmap, LOCKF_READONLY).ok) return ERR_LOCKBMAP;
    // Mask and alpha are optional and skipped when null; the first bitmap that cannot be locked
    // decides the error.
    for (const qzBitMap* plane : {mask, alpha}) {
        if (plane && !BitMapLock(plane, LOCKF_READONLY).ok) return ERR_LOCKBMAP;
    }
    return ERR_MEM;
}

int QuantizeAnimFrame(const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha, int32_t width,
                      int32_t height, uint8_t* indices, const qzAnimSaveOptions& o, qzPaletteFrame* out) {
    // Hidden pixels take the transparency colour, so that they become the transparent index.
    const uint32_t key = o.transparentColor >= 0 ? (uint32_t)o.transparentColor : QZ_NO_KEY_COLOR;
    uint32_t* pixels = nullptr;
    const int error = ReadAnimFramePixels(bitmap, mask, alpha, width, height, key, 0, &pixels);
    if (error) return error;
    std::unique_ptr<uint32_t, void (*)(void*)> pixelOwner(pixels, OsFree);
    // Cleared first so a frame with no transparency colour reports no transparent index.
    out->transparentIndex = -1;
    out->count = QuantizeImage(pixels, PIXFMT_ARGB32, 4, width, height, width, indices, out->palette, o.colours,
                               o.transparentColor, 0, o.dither, &out->transparentIndex);
    // A palette of no colours is taken as memory running out.
    return out->count < 1 ? ERR_MEM : 0;
}

int WriteGifBitMapFrame(qzGifWriter* writer, const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha,
                        int32_t width, int32_t height, int32_t delay, uint8_t* indices, const qzAnimSaveOptions& o) {
    qzPaletteFrame frame;
    const int error = QuantizeAnimFrame(bitmap, mask, alpha, width, height, indices, o, &frame);
    if (error) return error;
    return WriteGifFrame(writer, indices, width, height, delay, frame.palette, frame.count, frame.transparentIndex,
                         o.optimize, 1);
}

int SaveAnimAsGif(qzAnim* anim, const char* file, const qzAnimSaveOptions& o) {
    // One index byte per pixel, shared by every frame. The product is computed in size_t, so for
    // example a 320 x 200 anim needs 64000 bytes without any int overflow.
    std::unique_ptr<uint8_t, void (*)(void*)> indices(
        static_cast<uint8_t*>(OsAlloc((size_t)anim->width * (size_t)anim->height, 0)), OsFree);
    if (!indices) return ERR_MEM;
    WriterOwner owner;
    int error = BeginGifWriter(file, anim->width, anim->height, 0, &owner.writer);
    if (error) return error;
    // The frame count is read again on each pass.
    for (int32_t i = 0; i < AnimFrameCount(anim); i++) {
        error = WriteFrame(anim, i, owner.writer, indices.get(), o);
        if (error) return error;
    }
    // The owner gives up the writer first; from here FinishGifWriter alone disposes of it, also
    // when it fails.
    qzGifWriter* writer = owner.writer;
    owner.writer = nullptr;
    return FinishGifWriter(writer);
}

int WriteAviBitMapFrame(qzAviWriter* writer, const qzBitMap* bitmap, int32_t width, int32_t height) {
    uint32_t* pixels = nullptr;
    // An AVI frame holds only colours, so no mask, alpha or key colour takes part.
    const int error = ReadAnimFramePixels(bitmap, nullptr, nullptr, width, height, QZ_NO_KEY_COLOR, 0, &pixels);
    if (error) return error;
    std::unique_ptr<uint32_t, void (*)(void*)> pixelOwner(pixels, OsFree);
    return WriteAviFrame(writer, pixels);
}

int SaveAnimAsAvi(qzAnim* anim, const char* file, int quality, int fps) {
    qzAviWriter* writer = nullptr;
    int error = OpenAviWriter(file, fps, anim->width, anim->height, quality, GetDisplayFileName(file).c_str(),
                              kAviFirstPartLimit, &writer);
    if (error) return error;
    // Aborts the writer on any return from the loop below.
    std::unique_ptr<qzAviWriter, void (*)(qzAviWriter*)> owner(writer, AbortAviWriter);
    for (int32_t i = 0; i < AnimFrameCount(anim); i++) {
        // Scoped to one pass, so each frame's own bitmaps are freed before the next frame is
        // fetched, also on an error return.
        FrameOwner frame;
        error = GetAnimFrameBitmaps(anim, i, 0, 0, &frame.bitmap, &frame.mask, &frame.alpha, &frame.owned);
        if (error) return error;
        error = WriteAviBitMapFrame(writer, frame.bitmap, anim->width, anim->height);
        if (error) return error;
    }
    // release hands the writer to FinishAviWriter so the owner does not abort it as well.
    return FinishAviWriter(owner.release());
}

int SaveAnimThroughPlugin(qzAnim* anim, const char* file, int32_t format, int quality, int fps, int useAlpha,
                          const qzAnimSaveOptions& o) {
    qzPluginAnimWriter* writer = nullptr;
    int error = BeginPluginAnimStream(format, file, anim->width, anim->height, quality, fps, useAlpha, &writer);
    if (error) return error;
    std::unique_ptr<qzPluginAnimWriter, void (*)(qzPluginAnimWriter*)> owner(writer, AbortPluginAnimStream);
    std::unique_ptr<uint8_t, void (*)(void*)> indices(nullptr, OsFree);
    // Only a quantising plugin needs the index buffer; otherwise indices stays null and frames go
    // as ARGB pixels.
    if (writer->quantise) {
        indices.reset(static_cast<uint8_t*>(OsAlloc((size_t)anim->width * (size_t)anim->height, 0)));
        if (!indices) return ERR_MEM;
    }
    for (int32_t i = 0; i < AnimFrameCount(anim); i++) {
        FrameOwner frame;
        error = GetAnimFrameBitmaps(anim, i, 0, 0, &frame.bitmap, &frame.mask, &frame.alpha, &frame.owned);
        if (error) return error;
        error = WritePluginAnimFrame(writer, frame.bitmap, frame.mask, frame.alpha, (int32_t)GetAnimFrameDelay(anim, i),
                                     indices.get(), o);
        if (error) return error;
    }
    // release keeps AbortPluginAnimStream from also running on a writer the finish has already
    // freed.
    return FinishPluginAnimStream(owner.release());
}
