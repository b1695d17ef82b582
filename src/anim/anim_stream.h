// Anim streams: an animation written frame by frame from brushes into a GIF file, a Motion-JPEG
// AVI file or a format of an anim-saver plugin, without an anim object. The file appears under
// its name when the stream is finished (also at shutdown).
#pragma once

#include <cstdint>

#include "base/object_id.h"
#include "runtime/object_registry.h"

struct VmState;
struct qzBitMap;
struct qzGifWriter;
struct qzAviWriter;
struct qzPluginAnimWriter;
struct qzAnimSaveOptions;

constexpr int32_t QZ_TYPE_ANIMSTREAM = 52;

struct qzAnimStream {
    qzObjectHeader header;  // type 52, id, object data, next
    int32_t width, height;  // of every frame
    int32_t format;         // QZ_ANMFMT_GIF, QZ_ANMFMT_MJPEG or a plugin's format
    int useAlpha;           // frames keep their alpha channels: no transparency colour
    qzGifWriter* gif;       // the writer of the format
    qzAviWriter* avi;
    qzPluginAnimWriter* plugin;
};

// How a stream is written: the format and, for AVI and plugin formats, the frame rate (1 to 1000
// for AVI) and quality.
struct qzAnimStreamOptions {
    int32_t format = 0;
    int32_t quality = 90;
    int32_t fps = 25;
    int useAlpha = 0;
};

qzObjectHeader** AnimStreamListHead();

// Starts a stream of width x height frames into the file (an existing stream of a numeric id is
// finished first). 0 with *out set, ERR_WRONGUSAGE (also for an AVI rate out of range),
// ERR_MEM or the writer's error (for plugin formats those of BeginPluginAnimStream).
int BeginAnimStream(VmState* state, const qzObjectId& id, const char* file, int32_t width, int32_t height,
                    const qzAnimStreamOptions& options, qzAnimStream** out);
// Appends the brush's bitmaps placed at x, y on a frame filled with the options' transparency
// colour (0 without one), the brush's alpha channel or mask on a cleared one of the frame's size.
// 0, ERR_BITMAP, ERR_ALLOCALPHA, ERR_ALLOCMASK, ERR_LOCKBMAP, ERR_MEM or the writer's error; the
// stream stays open either way, with every frame written before.
int WriteAnimStreamFrame(qzAnimStream* stream, const qzBitMap* bitmap, const qzBitMap* mask, const qzBitMap* alpha,
                         int32_t width, int32_t height, int32_t x, int32_t y, int32_t delay,
                         const qzAnimSaveOptions& options);
// Finishes the stream of the identifier: the file is completed and the stream freed. 0,
// ERR_FINDARRAY, ERR_FINDANIMSTREAM (number as error argument), or the writer's error.
int FinishAnimStream(VmState* state, const qzObjectId& id);
// Finishes every stream (shutdown): each file keeps the frames written, also when the latest frame
// of its stream failed.
void FinishAllAnimStreams(VmState* state);
