/*
 * Keeps anim streams: script objects linked in streamList, each writing frames one call at a time
 * as a GIF, an AVI or a plugin format chosen when it begins. BeginAnimStream opens one writer for
 * the stream and links the stream into the list. WriteAnimStreamFrame places a brush of any size
 * at x, y on a frame of the stream's size and passes that frame to the writer. FinishAnimStream or
 * FinishAllAnimStreams unlink the stream, free its object data and complete the file.
 */
#include "anim/anim_stream.h"

#include <memory>
#include <new>

#include "anim/anim_plugin_save.h"
#include "anim/anim_save.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"
#include "image/avi_writer.h"
#include "image/gif_writer.h"
#include "platform/chunk_name.h"
#include "platform/os_alloc.h"
#include "runtime/object_data.h"

namespace {

// Head of the list of open streams, reached from outside through AnimStreamListHead.
qzObjectHeader* streamList = nullptr;

// Disposes of a stream whose begin failed, aborting every writer field; BeginAnimStream clears it
// once the stream is linked.
struct StreamOwner {
    qzAnimStream* stream;
    ~StreamOwner() {
        if (!stream) return;
        AbortGifWriter(stream->gif);
        AbortAviWriter(stream->avi);
        AbortPluginAnimStream(stream->plugin);
        delete stream;
    }
};

// Unlinks and frees the stream; its file is completed.
int CloseStream(VmState* state, qzAnimStream* stream) {
    RemoveObjectFromList(&streamList, &stream->header);
    qzObjectDataNode* data = stream->header.data;
    stream->header.data = nullptr;
    // The writer pointers are copied out because the stream is deleted before its file is
    // finished.
    qzGifWriter* gif = stream->gif;
    qzAviWriter* avi = stream->avi;
    qzPluginAnimWriter* plugin = stream->plugin;
    delete stream;
    FreeObjectDataList(state, data);
    // Each writer is freed by its finish, also when that runs out of memory.
    if (gif) return FinishGifWriter(gif);
    if (plugin) return FinishPluginAnimStream(plugin);
    return avi ? FinishAviWriter(avi) : 0;
}

}  // namespace

qzObjectHeader** AnimStreamListHead() { return &streamList; }

int BeginAnimStream(VmState* state, const qzObjectId& id, const char* file, int32_t width, int32_t height,
                    const qzAnimStreamOptions& options, qzAnimStream** out) {
    *out = nullptr;
    // Empty names and sizes below 1 are rejected before any stream exists.
    if (!file || !*file || width < 1 || height < 1) return ERR_WRONGUSAGE;
    // An id that is neither automatic nor a pointer first finishes any stream already under it, so
    // the new stream replaces it; that call's error, such as none being found, is ignored.
    if (!IsAutoObjectId(id) && !id.pointer) FinishAnimStream(state, id);
    StreamOwner owner{new (std::nothrow) qzAnimStream{}};
    qzAnimStream* stream = owner.stream;
    if (!stream) return ERR_MEM;
    stream->width = width;
    stream->height = height;
    stream->format = options.format;
    stream->useAlpha = options.useAlpha ? 1 : 0;
    int error = 0;
    // Only formats 0 and 1 are built in; every other value is offered to the anim-saver plugins.
    if (options.format == QZ_ANMFMT_GIF)
        error = BeginGifWriter(file, width, height, 0, &stream->gif);
    else if (options.format == QZ_ANMFMT_MJPEG)
        error = OpenAviWriter(file, options.fps, width, height, options.quality, GetDisplayFileName(file).c_str(),
                              kAviFirstPartLimit, &stream->avi);
    else
        error = BeginPluginAnimStream(options.format, file, width, height, options.quality, options.fps,
                                      options.useAlpha, &stream->plugin);
    if (error) return error;
    // Ownership passes to the list, so the owner's destructor no longer frees the stream.
    owner.stream = nullptr;
    AddObjectToList(&streamList, &stream->header, QZ_TYPE_ANIMSTREAM, id);
    *out = stream;
    return 0;
}

namespace {

int WriteFrame(qzAnimStream* stream, const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha, int32_t width,
               int32_t height, int32_t x, int32_t y, int32_t delay, const qzAnimSaveOptions& options) {
    std::unique_ptr<uint8_t, void (*)(void*)> indices(nullptr, OsFree);
    // A fresh index buffer of the stream's size for each frame, e.g. 307200 bytes for 640 x 480.
    if (stream->gif || (stream->plugin && stream->plugin->quantise)) {
        indices.reset(static_cast<uint8_t*>(OsAlloc((size_t)stream->width * (size_t)stream->height, 0)));
        if (!indices) return ERR_MEM;
    }
    // An AVI writer takes only colours, so mask and alpha are dropped for it.
    auto write = [&](const qzBitMap* b, const qzBitMap* m, const qzBitMap* a) {
        if (stream->avi) return WriteAviBitMapFrame(stream->avi, b, stream->width, stream->height);
        if (stream->plugin) return WritePluginAnimFrame(stream->plugin, b, m, a, delay, indices.get(), options);
        return WriteGifBitMapFrame(stream->gif, b, m, a, stream->width, stream->height, delay, indices.get(), options);
    };
    // A brush of the stream's size at 0, 0 is the frame itself.
    if (x == 0 && y == 0 && width == stream->width && height == stream->height) return write(bitmap, mask, alpha);
    // Else the brush is copied onto a frame of the transparency colour (0 without one), its alpha
    // channel or mask onto a cleared one, so that the rest of the frame is hidden.
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> frame(CreateBitMap(stream->width, stream->height, 0, nullptr),
                                                         DeleteBitMap);
    if (!frame) return ERR_BITMAP;
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> frameAlpha(nullptr, DeleteAlphaBitMap);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> frameMask(nullptr, DeleteMaskBitMap);
    // An alpha channel takes precedence: with both, only the alpha is copied and the mask is
    // ignored.
    if (alpha) {
        frameAlpha.reset(CreateAlphaBitMap(stream->width, stream->height, 1, nullptr, 0));
        if (!frameAlpha) return ERR_ALLOCALPHA;
    } else if (mask) {
        frameMask.reset(CreateMaskBitMap(frame.get(), stream->width, stream->height, 1, nullptr, 0));
        if (!frameMask) return ERR_ALLOCMASK;
    }
    // Without a transparency colour the uncovered frame is black, shown unless its mask or alpha
    // hides it.
    const uint32_t fill = options.transparentColor >= 0 ? (uint32_t)options.transparentColor : 0;
    FillBitMapRect(frame.get(), 0, 0, stream->width, stream->height, fill);
    int sx = 0, sy = 0, dx = x, dy = y, w = width, h = height;
    // Clips the brush to the frame; a brush wholly outside leaves w or h below 1, and the frame is
    // written uncovered.
    ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, width, height, stream->width, stream->height, 0);
    if (w > 0 && h > 0) {
        BlitBitMap(bitmap, sx, sy, frame.get(), dx, dy, w, h);
        if (alpha) {
            const int error = BlitAlphaRect(alpha, sx, sy, frameAlpha.get(), dx, dy, w, h, 0, 0);
            if (error) return error;
        } else if (mask) {
            BlitMaskPlane(mask, sx, sy, frameMask.get(), dx, dy, w, h, MASKVANILLACOPY, nullptr, 0);
        }
    }
    // The masks are null when the brush had none, so the writer sees a frame with no hidden
    // pixels.
    return write(frame.get(), frameMask.get(), frameAlpha.get());
}

}  // namespace

int WriteAnimStreamFrame(qzAnimStream* stream, const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha,
                         int32_t width, int32_t height, int32_t x, int32_t y, int32_t delay,
                         const qzAnimSaveOptions& options) {
    return WriteFrame(stream, bitmap, mask, alpha, width, height, x, y, delay, options);
}

int FinishAnimStream(VmState* state, const qzObjectId& id) {
    // Not found: pointer ids report ERR_FINDARRAY, while other ids report ERR_FINDANIMSTREAM with
    // the number as error argument.
    qzObjectHeader* h = FindObjectInList(streamList, id);
    if (!h) {
        if (id.pointer) return ERR_FINDARRAY;
        SetErrorArgIndex(id.number);
        return ERR_FINDANIMSTREAM;
    }
    // The list holds each stream's header, read back here as the stream itself.
    return CloseStream(state, reinterpret_cast<qzAnimStream*>(h));
}

// Each close unlinks the head, so the loop ends; errors from finishing files are ignored here.
void FinishAllAnimStreams(VmState* state) {
    while (streamList) CloseStream(state, reinterpret_cast<qzAnimStream*>(streamList));
}
