/*
 * Drives a saver plugin's three-call anim stream. BeginPluginAnimStream finds a plugin for the
 * format and opens the stream, choosing palette or ARGB frames from the format's flags.
 * WritePluginAnimFrame turns each frame into palette indices or ARGB pixels and hands it on. The
 * stream ends through FinishPluginAnimStream or AbortPluginAnimStream, each of which deletes the
 * writer.
 */
#include "anim/anim_plugin_save.h"

#include <memory>
#include <new>

#include "anim/anim_save.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "platform/os_alloc.h"
#include "platform/plugin_api.h"
#include "runtime/plugin_manager.h"

namespace {

// Ends the plugin's stream; true when the plugin completed its file.
bool EndPluginStream(qzPluginAnimWriter* w) {
    // The handle is cleared before the plugin is told to finish, so a second end does not reach
    // the plugin again. A null handle counts as not completed.
    void* handle = w->handle;
    w->handle = nullptr;
    return handle && w->plugin->FinishAnimStream(handle) != 0;
}

}  // namespace

int BeginPluginAnimStream(int32_t format, const char* file, int32_t width, int32_t height, int quality, int fps,
                          int useAlpha, qzPluginAnimWriter** out) {
    *out = nullptr;
    qzSaverFormat entry = {0, 0, nullptr};
    int index = 0;
    const qzPluginInfo* saver = FindSaverPlugin(QZ_PLUGINCAPS_SAVEANIM, format, &entry, &index);
    // A plugin missing any of the three stream calls cannot save the format.
    if (!saver || !saver->BeginAnimStream || !saver->WriteAnimFrame || !saver->FinishAnimStream)
        return ERR_UNKNOWNANMOUT;
    if (useAlpha && !(entry.flags & QZ_SAVERFMT_ALPHA)) return ERR_SAVERALPHA;
    std::unique_ptr<qzPluginAnimWriter> w(new (std::nothrow) qzPluginAnimWriter);
    if (!w) return ERR_MEM;
    w->plugin = saver;
    w->format = format;
    w->formatIndex = index;
    // Formats without the ARGB flag get frames quantised to a palette.
    w->quantise = (entry.flags & QZ_SAVERFMT_ARGB) ? 0 : 1;
    w->useAlpha = useAlpha ? 1 : 0;
    w->width = width;
    w->height = height;
    uint32_t mode = 0;
    if (w->quantise) mode |= QZ_ANIMSAVEMODE_PALETTE;
    if (w->useAlpha) mode |= QZ_ANIMSAVEMODE_ALPHA;
    const qzTagItem tags[] = {
        {QZ_BEGINANIMTAG_MODE, (intptr_t)mode},
        {QZ_BEGINANIMTAG_QUALITY, quality},
        {QZ_BEGINANIMTAG_FPS, fps},
        {QZ_BEGINANIMTAG_FORMAT, (intptr_t)&entry},
        {0, 0},
    };
    // The plugin writes the file itself, under the name the script gave.
    w->handle = saver->BeginAnimStream(file, width, height, format, tags);
    // If the plugin cannot begin, the unique_ptr deletes the writer and *out stays null.
    if (!w->handle) return ERR_SAVEANIM;
    *out = w.release();
    return 0;
}

int WritePluginAnimFrame(qzPluginAnimWriter* w, const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha,
                         int32_t delay, uint8_t* indices, const qzAnimSaveOptions& o) {
    qzPaletteFrame frame;
    uint32_t flags = 0;
    std::unique_ptr<uint32_t, void (*)(void*)> pixels(nullptr, OsFree);
    const void* data = nullptr;
    if (w->quantise) {
        const int error = QuantizeAnimFrame(bitmap, mask, alpha, w->width, w->height, indices, o, &frame);
        if (error) return error;
        // Flag 2 tells the plugin the palette has a transparent index; flag 1 below marks an alpha
        // channel.
        if (frame.transparentIndex >= 0) flags |= 2;
        // The quantised indices are written into the caller's buffer, which is what the plugin
        // receives.
        data = indices;
    } else {
        // Hidden pixels take the transparency colour; without one a mask gives them alpha 0.
        const uint32_t key = o.transparentColor >= 0 ? (uint32_t)o.transparentColor : QZ_NO_KEY_COLOR;
        const qzBitMap* channel = w->useAlpha ? alpha : nullptr;
        // The mask becomes alpha 0 only when no alpha channel is used and no key colour is set.
        const int alphaFromMask = mask && !channel && o.transparentColor < 0 ? 1 : 0;
        uint32_t* read = nullptr;
        const int error = ReadAnimFramePixels(bitmap, mask, channel, w->width, w->height, key, alphaFromMask, &read);
        if (error) return error;
        pixels.reset(read);
        if (channel) flags |= 1;
        data = pixels.get();
    }
    const qzTagItem tags[] = {
        {QZ_ANIMFRAMETAG_PALETTE, w->quantise ? (intptr_t)frame.palette : 0},
        {QZ_ANIMFRAMETAG_COLOURS, w->quantise ? frame.count : 0},
        {QZ_ANIMFRAMETAG_TRANSPARENT, (flags & 2) ? frame.transparentIndex : -1},
        {QZ_ANIMFRAMETAG_FLAGS, (intptr_t)flags},
        {QZ_ANIMFRAMETAG_FORMAT, w->format},
        {0, 0},
    };
    // The row stride passed is the frame width, because both buffers are packed.
    const int ok = w->plugin->WriteAnimFrame(w->handle, static_cast<const uint32_t*>(data), w->width, w->height,
                                             w->width, delay, tags);
    return ok ? 0 : ERR_SAVEANIM;
}

int FinishPluginAnimStream(qzPluginAnimWriter* w) {
    const int rc = EndPluginStream(w) ? 0 : ERR_SAVEANIM;
    // The writer is deleted whatever the outcome, so the pointer is invalid after this call.
    delete w;
    return rc;
}

void AbortPluginAnimStream(qzPluginAnimWriter* w) {
    // A null writer is accepted, and then nothing happens.
    if (!w) return;
    EndPluginStream(w);
    delete w;
}
