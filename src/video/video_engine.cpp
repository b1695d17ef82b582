#include "video/video_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "base/pixel_format_codes.h"
#include "display/display.h"
#include "gfx/yuv_convert.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sound_events.h"
#include "platform/loader_list.h"
#include "platform/os_alloc.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/vfs.h"
#include "video/video_dump.h"
#include "video/video_movie.h"

namespace {

extern const qzVideoPlayerOps kEngineOps;

// The buffer a 32-bit decoder writes a frame into: a row slack of 256 bytes past each row.
size_t FrameBufferBytes(const qzVideoEngine* e) {
    return (static_cast<size_t>(e->srcWidth) * 4 + 256) * static_cast<size_t>(e->srcHeight);
}

// The seek target of a position in ms: the time itself, or for byte-seeking decoders a byte
// offset estimated from the byte rate, counted from the frame shown (or from the end after the
// end of the file, when the file's size is known).
int64_t SeekTarget(const qzVideoEngine* e, uint32_t ms) {
    if (e->seekMode == QZ_VIDEO_SEEK_TIME) return ms;
    double now = AudioClock(e) * 1000.0;
    double base = e->refresh.shownTag.load() == UINT32_MAX ? 0.0 : static_cast<double>(e->refresh.shownTag.load());
    if (e->demux.endOfFile.load() && e->fileSize != UINT64_MAX) {
        now = e->duration;
        base = static_cast<double>(e->fileSize);
    }
    double target = base + (static_cast<double>(ms) - now) / 1000.0 * e->byteRate;
    return target < 0 ? 0 : static_cast<int64_t>(target);
}

void ResetPlaybackState(qzVideoEngine* e) {
    e->server.previousA = e->server.previousB = -1.0;
    e->refresh.shownTag.store(UINT32_MAX);
    e->server.lastPresentation = -10000.0;
    e->server.picturesQueued = 0;
    e->server.readIndex = e->server.writeIndex = 0;
    e->server.failuresA = e->server.failuresB = 0;
    e->refresh.shownPresentation.store(0.0);
    e->refresh.shownMinusWall.store(0.0);
    e->server.nextPresentation.store(0.0);
    e->server.pictureEnd.store(0.0);
    e->server.lastDelay = 0.0;
    e->server.frameTimer = VideoWallTime();
    e->server.rateFactor.store(1.0f);
    e->server.accumulator = 0.0f;
    e->sound.endMarked = 0;
    e->paused.store(0);
    e->pausedAt = 0.0;
    e->refresh.pauseHeld = 0;
    e->refresh.drawn = 0;
    e->demux.seekRequest.store(0);
    e->demux.seekTarget.store(0);
    e->seekState.store(QZ_SEEK_IDLE);
    e->sound.flushState.store(0);
    e->refresh.showing.store(0);
    e->server.busy.store(0);
    e->demux.endOfFile.store(0);
    e->refresh.ended.store(0);
    e->refresh.endPosition.store(0);
    e->pausePositionSet = 0;
    e->storedPosition = 0;
    e->reported = 0;
    e->sound.packet = nullptr;
    e->sound.packetDone = 1;
    e->sound.bufferRead = e->sound.bufferFill = 0;
    e->sound.presentation.store(0.0);
    e->sound.unread.store(0);
    e->sound.end.store(-1.0);
    e->refresh.rounds.store(0);
    e->refresh.wake = false;
    e->refresh.acked = false;
}

void InitPacketQueue(qzVideoPacketQueue* q, qzVideoWake* onTake) {
    q->head = q->tail = nullptr;
    q->bytes = 0;
    q->signalled = false;
    q->end = false;
    q->flushMark = false;
    q->onTake = onTake;
}

// Asks a worker to stop, wakes it where it waits, and joins it.
template <typename Wake>
void StopWorker(qzWorkerThread** worker, Wake wake) {
    if (!*worker) return;
    OsRequestWorkerThreadStop(*worker);
    wake();
    OsFreeWorkerThread(*worker);
    *worker = nullptr;
}

void StopVideoEngine(qzVideoEngine* e) {
    e->storedPosition = GetVideoPosition(e->handle);
    StopWorker(&e->refresh.thread, [e] {
        std::lock_guard<std::mutex> lock(e->refresh.mutex);
        e->refresh.wake = true;
        e->refresh.event.notify_all();
    });
    // The server may hold the engine lock while it waits for a free picture, and the decoder may
    // wait for that lock to seek: both are asked to stop before either is joined.
    if (e->server.thread) OsRequestWorkerThreadStop(e->server.thread);
    {
        std::lock_guard<std::mutex> lock(e->server.pictureMutex);
        e->server.pictureEvent.notify_all();
    }
    StopWorker(&e->demux.thread, [e] { RaiseVideoWake(&e->demux.wake); });
    StopWorker(&e->server.thread, [e] {
        {
            std::lock_guard<std::mutex> lock(e->server.pictureMutex);
            e->server.pictureEvent.notify_all();
        }
        SignalPacketQueue(&e->demux.videoQueue);
    });
    StopWorker(&e->sound.thread, [e] {
        SignalPacketQueue(&e->demux.audioQueue);
        WakeVideoAudioFeeder(&e->sound.audio);
    });
    CloseVideoAudioChannel(&e->sound.audio);
    if (e->sound.packet) {
        VideoStreamFreePacket(&e->stream, e->sound.packet);
        e->sound.packet = nullptr;
    }
    FreeVideoPictures(e);
    FlushPacketQueue(e, &e->demux.videoQueue);
    if (!e->noSound) FlushPacketQueue(e, &e->demux.audioQueue);
    {
        std::lock_guard<std::mutex> lock(e->streamMutex);
        VideoStreamRewind(&e->stream, e->seekMode);
    }
    e->display = nullptr;
    e->started = 0;
    e->grabDecoded = 0;
    e->grabLast = -1;
}

void CloseVideoEngine(qzVideoEngine* e) {
    FlushPacketQueue(e, &e->demux.videoQueue);
    FlushPacketQueue(e, &e->demux.audioQueue);
    CloseVideoStream(&e->stream);
    FreeVideoPictures(e);
    FreeScaleTables(&e->scaleTables);
    OsFree(e->scaleBuffer);
    OsFree(e->server.spare);
    OsFree(e->grab);
    e->~qzVideoEngine();
    OsFree(e);
}

}  // namespace

uint32_t VideoClockMs(double seconds) {
    const double ms = seconds * 1000.0;
    if (!(ms > 0)) return 0;
    return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

double VideoWallTime() { return static_cast<double>(OsMonotonicMicros()) / 1000000.0; }

double VideoClock(const qzVideoEngine* e) {
    if (e->paused.load()) return e->refresh.shownPresentation.load();
    return e->refresh.shownMinusWall.load() + VideoWallTime();
}

double AudioClock(const qzVideoEngine* e) {
    if (e->noSound) return VideoClock(e);
    // What is decoded and not heard yet: the rest of the engine's buffer, what the fill under way
    // has handed out, and the FIFO's contents.
    // While the sound is paused the output takes nothing and the fill waits: the clock stands
    // where the sound stopped, while the pictures queued before the pause drain after it.
    // The parts change on other threads while they are read. Every byte is counted where it goes
    // before it leaves where it was (unread before the presentation moves past it, staged before it
    // leaves unread, in the FIFO before it leaves staged), and the parts are read in that order,
    // the presentation first: a byte that moves meanwhile is counted twice at worst, never missed,
    // and the clock never stands past the sound heard.
    const double presentation = e->sound.presentation.load();
    const uint32_t unread = e->sound.unread.load();
    const uint32_t staged = e->sound.audio.staged.load();
    const uint32_t queued = e->sound.audio.fifoBytes.load();
    const double bytesPerSecond = static_cast<double>(e->channels) * e->rate * 2.0;
    const double pending = static_cast<double>(unread) + staged + queued;
    return presentation - pending / bytesPerSecond;
}

int PutVideoPacket(qzVideoPacketQueue* q, void* data, uint32_t size, double timeStamp) {
    auto* node = static_cast<qzVideoPacket*>(OsAlloc(sizeof(qzVideoPacket), 0));
    if (!node) return -1;
    *node = qzVideoPacket{nullptr, data, size, timeStamp};
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->tail)
        q->tail->next = node;
    else
        q->head = node;
    q->tail = node;
    q->bytes += size;
    q->signalled = true;
    q->event.notify_all();
    return 0;
}

void PutVideoFlushMarker(qzVideoPacketQueue* q) {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->flushMark = true;
    q->signalled = true;
    q->event.notify_all();
}

int GetVideoPacket(qzWorkerThread* thread, qzVideoPacketQueue* q, void** data, double* timeStamp, int block,
                   int stopAtEnd, std::atomic<int32_t>* busy) {
    std::unique_lock<std::mutex> lock(q->mutex);
    for (;;) {
        if (thread && OsWorkerThreadStopRequested(thread)) return -1;
        if (q->flushMark) {
            q->flushMark = false;
            *data = nullptr;
            if (timeStamp) *timeStamp = 0.0;
            return 1;
        }
        if (qzVideoPacket* node = q->head) {
            q->head = node->next;
            if (!q->head) q->tail = nullptr;
            q->bytes -= node->size;
            *data = node->data;
            if (busy && node->data) busy->store(1);
            if (timeStamp) *timeStamp = node->timeStamp;
            OsFree(node);
            qzVideoWake* onTake = q->onTake;
            lock.unlock();
            if (onTake) RaiseVideoWake(onTake);
            return 1;
        }
        if (stopAtEnd && q->end) return -2;
        if (!block) return 0;
        q->event.wait(lock, [q] { return q->signalled; });
        q->signalled = false;
    }
}

bool VideoServerDrained(qzVideoEngine* e) {
    if (!e->demux.endOfFile.load()) return false;
    {
        std::lock_guard<std::mutex> lock(e->demux.videoQueue.mutex);
        if (e->demux.videoQueue.head || e->demux.videoQueue.flushMark) return false;
    }
    return e->server.busy.load() == 0;
}

void RaiseVideoWake(qzVideoWake* wake) {
    {
        std::lock_guard<std::mutex> lock(wake->mutex);
        wake->raised = true;
    }
    wake->event.notify_all();
}

void WaitVideoWake(qzVideoWake* wake, qzWorkerThread* thread, int32_t ms) {
    std::unique_lock<std::mutex> lock(wake->mutex);
    auto woken = [wake, thread] { return wake->raised || (thread && OsWorkerThreadStopRequested(thread)); };
    if (ms < 0)
        wake->event.wait(lock, woken);
    else
        wake->event.wait_for(lock, std::chrono::milliseconds(ms), woken);
    wake->raised = false;
}

void NotifyVideoProgress(qzVideoEngine* e) {
    std::lock_guard<std::mutex> lock(e->server.pictureMutex);
    e->server.pictureEvent.notify_all();
}

void SignalPacketQueue(qzVideoPacketQueue* q) {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->signalled = true;
    q->event.notify_all();
}

void FlushPacketQueue(qzVideoEngine* e, qzVideoPacketQueue* q) {
    qzVideoWake* onTake;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        for (qzVideoPacket* node = q->head; node;) {
            qzVideoPacket* next = node->next;
            if (node->data) VideoStreamFreePacket(&e->stream, node->data);
            OsFree(node);
            node = next;
        }
        q->head = q->tail = nullptr;
        q->bytes = 0;
        q->end = false;
        q->flushMark = false;
        onTake = q->onTake;
    }
    if (onTake) RaiseVideoWake(onTake);
}

int OpenVideoPlayerOnStream(qzVideoStream* stream, const qzVideoFormatInfo* format, qzVideoPlayer** handleOut) {
    *handleOut = nullptr;
    auto* handle = static_cast<qzVideoPlayer*>(OsAlloc(sizeof(qzVideoPlayer), 0));
    void* memory = OsAlloc(sizeof(qzVideoEngine), 0);
    if (!handle || !memory) {
        OsFree(handle);
        OsFree(memory);
        CloseVideoStream(stream);
        return ERR_MEM;
    }
    std::memset(memory, 0, sizeof(qzVideoEngine));
    auto* e = new (memory) qzVideoEngine();
    e->stream = *stream;
    *stream = qzVideoStream{};
    e->srcWidth = static_cast<int32_t>(format->width);
    e->srcHeight = static_cast<int32_t>(format->height);
    e->dstWidth = e->srcWidth;
    e->dstHeight = e->srcHeight;
    e->duration = format->duration;
    e->channels = format->channels;
    e->rate = format->sampleRate;
    e->seekMode = static_cast<int32_t>(format->seekMode);
    e->byteRate = format->byteRate;
    e->frames32 = format->frames32 ? 1 : 0;
    e->frameDuration = format->frameDuration > 0 ? format->frameDuration : 0.0;
    e->canSeek = (format->flags & QZ_VIDEOFORMAT_CANSEEK) ? 1 : 0;
    e->fileSize = (static_cast<uint64_t>(format->fileSizeHigh) << 32) | format->fileSizeLow;
    if (format->fileSizeHigh == QZ_VIDEO_FILESIZE_UNKNOWN_HIGH && format->fileSizeLow == QZ_VIDEO_FILESIZE_UNKNOWN_LOW)
        e->fileSize = UINT64_MAX;
    // Sound needs a rate and one or two channels; anything else plays silently.
    e->hasSound = (e->channels == 0 || e->channels > 2 || e->rate == 0) ? 0 : 1;
    e->noSound = !e->hasSound;
    if (e->noSound) e->channels = 0;
    e->volume = 64;
    e->pendingStart = -1;
    e->refresh.shownTag.store(UINT32_MAX);
    e->sound.audio.channelIndex = -1;
    e->handle = handle;
    *handle = qzVideoPlayer{};
    handle->engine = e;
    handle->ops = &kEngineOps;
    e->grabLast = -1;
    if (e->srcWidth < 1 || e->srcHeight < 1 || e->srcWidth > 16384 || e->srcHeight > 16384) {
        CloseVideoEngine(e);
        OsFree(handle);
        return ERR_LOADVIDEO;
    }
    if (e->frames32) {
        e->server.spare = static_cast<uint32_t*>(OsAlloc(FrameBufferBytes(e), 0));
        if (!e->server.spare) {
            CloseVideoEngine(e);
            OsFree(handle);
            return ERR_MEM;
        }
    }
    *handleOut = handle;
    return 0;
}

int OpenVideoPlayer(const char* file, const char* loaderList, const char* adapterList, qzVideoPlayer** handle,
                    int32_t* width, int32_t* height, uint32_t* duration, int32_t* canSeek) {
    *handle = nullptr;
    qzVideoFormatInfo format;
    qzVideoStream stream;
    const char* list = loaderList ? loaderList : "";
    if (!OpenVideoStream(file, list, adapterList, &format, &stream)) {
        SetErrorArgString(file);
        if (!IsLoaderSelected(list, "native", false)) return ERR_LOADVIDEO;
        if (int error = OpenMovieVideoPlayer(file, adapterList, handle, width, height, duration)) return error;
        *canSeek = 1;
        return 0;
    }
    // A byte-seeking decoder that left the size to the engine gets it measured.
    if (format.seekMode == QZ_VIDEO_SEEK_BYTES && format.fileSizeHigh == QZ_VIDEO_FILESIZE_UNKNOWN_HIGH &&
        format.fileSizeLow == QZ_VIDEO_FILESIZE_UNKNOWN_LOW) {
        int64_t size = -1;
        if (qzVfsFile* f = VfsOpen(file, QZ_VFS_READ, adapterList)) {
            size = VfsGetFileSize(f);
            VfsClose(f);
        }
        if (size >= 0) {
            format.fileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
            format.fileSizeLow = static_cast<uint32_t>(size);
        }
    }
    int error = OpenVideoPlayerOnStream(&stream, &format, handle);
    if (error == ERR_LOADVIDEO) SetErrorArgString(file);
    if (error) return error;
    qzVideoEngine* e = (*handle)->engine;
    *width = e->srcWidth;
    *height = e->srcHeight;
    *duration = e->duration;
    *canSeek = e->canSeek;
    return 0;
}

int IsVideoFile(const char* file, const char* loaderList, const char* adapterList) {
    qzVideoPlayer* handle = nullptr;
    int32_t w, h, seek;
    uint32_t duration;
    if (OpenVideoPlayer(file, loaderList, adapterList, &handle, &w, &h, &duration, &seek) != 0) return 0;
    CloseVideoPlayer(handle);
    return 1;
}

namespace {

int EngineStart(qzVideoPlayer* handle, const qzObjectId& id, qzDisplay* display, int32_t x, int32_t y, int32_t width,
                int32_t height, int32_t volume, int32_t smooth) {
    qzVideoEngine* e = handle->engine;
    if (e->started) return 0;
    e->x = x;
    e->y = y;
    e->dstWidth = width > 0 ? width : e->srcWidth;
    e->dstHeight = height > 0 ? height : e->srcHeight;
    e->smooth = smooth;
    if (e->pendingStart >= 0) {
        std::lock_guard<std::mutex> lock(e->streamMutex);
        VideoStreamRewind(&e->stream, e->seekMode);
        VideoStreamFlushVideo(&e->stream);
        int64_t target = SeekTarget(e, static_cast<uint32_t>(e->pendingStart));
        if (VideoStreamSeek(&e->stream, target, e->seekMode) != 0) {
            VideoStreamRewind(&e->stream, e->seekMode);
            e->pendingStart = -1;
            return ERR_SEEKRANGE;
        }
        e->pendingStart = -1;
    } else if (e->usedForFrames) {
        std::lock_guard<std::mutex> lock(e->streamMutex);
        VideoStreamRewind(&e->stream, e->seekMode);
        VideoStreamFlushVideo(&e->stream);
    }
    e->usedForFrames = 0;
    e->grabDecoded = 0;
    e->grabLast = -1;
    ResetPlaybackState(e);
    e->objectId = id;
    e->display = display;
    e->volume = volume;
    // Without a sound output (no sound, or no device) the pictures play alone, as those of a
    // video without sound do.
    e->noSound = e->hasSound && AreSoundChannelsOpen() ? 0 : 1;
    if (!e->noSound) {
        qzAudioAdapter* adapter = GetAudioAdapter();
        e->sound.bufferFrames = adapter && adapter->bufferSize > 0 ? adapter->bufferSize : QZ_VIDEO_AUDIO_BLOCK_FRAMES;
        e->sound.bytesPerFrame = e->channels == 2 ? 4 : 2;
        e->sound.audio.video = e;
        e->sound.audio.fill = FillVideoAudio;
        e->sound.audio.channels = static_cast<int32_t>(e->channels);
        e->sound.audio.rate = static_cast<int32_t>(e->rate);
        e->sound.audio.blockFrames = e->sound.bufferFrames;
        e->sound.audio.volume.store(volume);
        e->sound.audio.paused.store(0);
        int error = OpenVideoAudioChannel(&e->sound.audio);
        if (error) {
            e->display = nullptr;
            return error;
        }
    }
    InitPacketQueue(&e->demux.videoQueue, &e->demux.wake);
    InitPacketQueue(&e->demux.audioQueue, &e->demux.wake);
    int error = AllocVideoPictures(e);
    if (error) {
        StopVideoEngine(e);
        return error;
    }
    e->started = 1;
    bool ok = (e->server.thread = OsCreateWorkerThread("Quarnelix video server", VideoServerThread, e, 0, 200000, 0));
    if (ok && !e->noSound)
        ok = (e->sound.thread =
                  OsCreateWorkerThread("Quarnelix audio server", VideoAudioServerThread, e, 0, 200000, 100));
    if (ok)
        ok = (e->demux.thread = OsCreateWorkerThread("Quarnelix video decoder", VideoDecoderThread, e, 0, 200000, 0));
    if (ok)
        ok = (e->refresh.thread = OsCreateWorkerThread("Quarnelix video refresh", VideoRefreshThread, e, 0, 16384, 0));
    if (!ok) {
        StopVideoEngine(e);
        return ERR_THREAD;
    }
    return 0;
}

void EngineStop(qzVideoPlayer* handle) {
    if (handle->engine->started) StopVideoEngine(handle->engine);
}

void EngineClose(qzVideoPlayer* handle) { CloseVideoEngine(handle->engine); }

void EnginePause(qzVideoPlayer* handle) {
    qzVideoEngine* e = handle->engine;
    if (!e->started || e->paused.load()) return;
    {
        // A seek on its way is served first, so that the pause holds a picture of the position it
        // tells (the decoder serves no seek while paused).
        std::unique_lock<std::mutex> lock(e->server.pictureMutex);
        e->server.pictureEvent.wait_for(lock, std::chrono::seconds(3), [e] {
            const bool seeking = e->seekState.load() != QZ_SEEK_IDLE || e->sound.flushState.load() != 0;
            return !seeking || e->refresh.ended.load() || (e->demux.seekRequest.load() == 0 && VideoServerDrained(e));
        });
    }
    // The sound stops now and the audio clock stands; what the channel holds is heard after the
    // resume. (The sound first: a paused video's audio server would hand out silence.)
    e->sound.audio.paused.store(1);
    e->pausePositionSet = 0;
    e->pausedAt = VideoWallTime();
    // The pictures stand at the frame of the position: the refresh thread shows a picture the
    // clock has reached already, and keeps those after it queued for the resume.
    std::unique_lock<std::mutex> lock(e->server.pictureMutex);
    e->refresh.pauseHeld = 0;
    e->paused.store(1);
    e->server.pictureEvent.wait_for(lock, std::chrono::seconds(2), [e] { return e->refresh.pauseHeld != 0; });
}

void EngineResume(qzVideoPlayer* handle) {
    qzVideoEngine* e = handle->engine;
    if (!e->started || !e->paused.load()) return;
    std::lock_guard<std::mutex> lock(e->engineMutex);
    double now = VideoWallTime();
    {
        // The pictures queued and the schedule after them move on by the time the pause lasted.
        std::lock_guard<std::mutex> pictureLock(e->server.pictureMutex);
        const double pause = now - e->pausedAt;
        e->server.frameTimer += pause;
        for (int32_t i = 0; i < e->server.picturesQueued; i++)
            e->server.pictures[(e->server.readIndex + i) % 2].displayTime += pause;
    }
    e->pausePositionSet = 0;
    e->refresh.shownMinusWall.store(e->refresh.shownPresentation.load() - now);
    e->paused.store(0);
    e->sound.audio.paused.store(0);
    // The video server and the decoder wait while paused.
    NotifyVideoProgress(e);
    RaiseVideoWake(&e->demux.wake);
}

int EngineSeek(qzVideoPlayer* handle, uint32_t ms) {
    qzVideoEngine* e = handle->engine;
    if (!e->started) {
        e->storedPosition = ms;
        e->pendingStart = ms;
        return 0;
    }
    e->reported = ms;
    // The threads serve the seek; a seek still on its way is let through first.
    {
        std::unique_lock<std::mutex> lock(e->server.pictureMutex);
        e->server.pictureEvent.wait_for(lock, std::chrono::seconds(3), [e] {
            bool busy = e->seekState.load() || e->sound.flushState.load() || e->refresh.rounds.load() < 10;
            return !busy || e->demux.endOfFile.load() || e->refresh.ended.load();
        });
    }
    // The target goes to the decoder thread, which serves it once the video server lets go of the
    // frame it holds (which may wait for the refresh thread to take a picture): the old sound
    // stops now.
    const int64_t target = SeekTarget(e, ms);
    {
        // The refresh thread sees the end under the picture mutex: a video is either at its end
        // already, or not found there before the threads have served this seek.
        std::lock_guard<std::mutex> lock(e->server.pictureMutex);
        if (e->refresh.ended.load()) {
            // Ended videos stay ended; the next start begins at the position.
            e->refresh.endPosition.store(ms);
            e->pendingStart = ms;
            return 0;
        }
        e->seekState.store(QZ_SEEK_REQUESTED);
    }
    e->demux.seekTarget.store(target);
    e->seekPosition = ms;
    if (!e->noSound) e->sound.flushState.store(1);
    e->demux.seekRequest.store(1);
    RaiseVideoWake(&e->demux.wake);
    if (!e->noSound) {
        // The sound before the seek is not heard: the channel's FIFO is emptied, and the audio
        // server, woken, takes the flush at once instead of when the FIFO has drained.
        DropVideoAudioFifo(&e->sound.audio);
        WakeVideoAudioFeeder(&e->sound.audio);
    }
    if (e->paused.load()) {
        e->pausePosition = ms;
        e->pausePositionSet = 1;
    }
    return 0;
}

void EngineSetVolume(qzVideoPlayer* handle, int32_t volume) {
    qzVideoEngine* e = handle->engine;
    e->volume = volume;
    if (!e->noSound) SetVideoAudioVolume(&e->sound.audio, volume);
}

uint32_t EnginePosition(qzVideoPlayer* handle) {
    qzVideoEngine* e = handle->engine;
    if (!e->started) return e->storedPosition;
    uint32_t position;
    if (e->paused.load() && e->pausePositionSet) {
        position = e->pausePosition;
    } else if (e->refresh.ended.load()) {
        // The end never stands before what the script was told while the video played to it.
        position = std::max(e->refresh.endPosition.load(), e->reported);
    } else if (e->seekState.load() != QZ_SEEK_IDLE || e->sound.flushState.load() != 0) {
        // Until the threads have served a seek, the clocks still tell the time before it.
        position = e->seekPosition;
    } else {
        position = VideoClockMs(AudioClock(e));
    }
    e->reported = position;
    return position;
}

int64_t EngineFrameCount(qzVideoPlayer* handle) { return VideoStreamFrameCount(&handle->engine->stream); }

const char* EngineFormatName(qzVideoPlayer* handle) { return VideoStreamFormatName(&handle->engine->stream); }

const char* EngineLoaderName(const qzVideoPlayer* handle) {
    const qzPluginInfo* plugin = handle->engine->stream.plugin;
    return plugin && plugin->moduleName ? plugin->moduleName : "inbuilt";
}

int EngineFrame(qzVideoPlayer* handle, int64_t position, int mode, int32_t framesAfterSeek, int keep, uint32_t** pixels,
                int32_t* width, int32_t* height, int32_t* rowLength) {
    qzVideoEngine* e = handle->engine;
    if (e->started) return ERR_WRONGUSAGE;
    if (!e->grab) {
        e->grab = static_cast<uint32_t*>(OsAlloc(FrameBufferBytes(e), 0));
        if (!e->grab) return ERR_MEM;
    }
    *pixels = e->grab;
    *width = e->srcWidth;
    *height = e->srcHeight;
    *rowLength = e->srcWidth;
    if (!keep) e->usedForFrames = 1;
    int64_t want;
    if (mode == 0) {
        if (position == e->grabLast) return 0;
        if (e->grabDecoded > position) {
            VideoStreamRewind(&e->stream, e->seekMode);
            VideoStreamFlushVideo(&e->stream);
            e->grabDecoded = 0;
        }
        want = position;
    } else {
        e->sound.bufferRead = e->sound.bufferFill = 0;
        e->refresh.shownPresentation.store(0.0);
        e->refresh.shownMinusWall.store(0.0);
        int64_t target = SeekTarget(e, static_cast<uint32_t>(position));
        if (VideoStreamSeek(&e->stream, target, e->seekMode) != 0) return ERR_SEEKRANGE;
        VideoStreamFlushVideo(&e->stream);
        if (e->hasSound) VideoStreamFlushAudio(&e->stream);
        e->grabDecoded = 0;
        want = target == 0 ? 1 : framesAfterSeek;
    }
    e->grabLast = -1;
    // Other negative results are passing failures: they are retried, a bounded number of times.
    for (int retries = 0; retries < 10000;) {
        qzVideoPacketBlock block = {};
        int result = VideoStreamNextPacket(&e->stream, &block);
        if (result == -1) return ERR_VIDEOFRAME;
        if (result < 0) {
            retries++;
            continue;
        }
        if (!block.packet) continue;
        if (block.type != QZ_VIDEOPACKET_VIDEO) {
            VideoStreamFreePacket(&e->stream, block.packet);
            continue;
        }
        if (e->frames32) e->server.planes[0] = reinterpret_cast<uint8_t*>(e->grab);
        qzVideoFrameBlock frame = {};
        frame.planes = e->server.planes;
        frame.rowBytes = e->server.rowBytes;
        frame.timeStampA = frame.timeStampB = -1.0;
        int decoded = VideoStreamDecodeVideo(&e->stream, block.packet, &frame);
        if (decoded == 0 && e->frames32) {
            // The decoder's rows may be longer than the width: packed to the width here.
            int32_t srcRow = static_cast<int32_t>(e->server.rowBytes[0] / 4);
            if (srcRow > e->srcWidth)
                for (int32_t r = 1; r < e->srcHeight; r++)
                    std::memmove(e->grab + static_cast<size_t>(r) * e->srcWidth,
                                 e->grab + static_cast<size_t>(r) * srcRow, static_cast<size_t>(e->srcWidth) * 4);
        } else if (decoded == 0) {
            int pitches[3] = {static_cast<int>(e->server.rowBytes[0]), static_cast<int>(e->server.rowBytes[1]),
                              static_cast<int>(e->server.rowBytes[2])};
            qzYuvJob job = {};
            job.planes = e->server.planes;
            job.pitches = pitches;
            job.dstPixels = e->grab;
            job.srcWidth = job.dstWidth = e->srcWidth;
            job.srcHeight = job.dstHeight = e->srcHeight;
            job.dstStride = e->srcWidth;
            job.pixelFormat = PIXFMT_ARGB32;
            job.bytesPerPixel = 4;
            if (e->server.planes[0] && e->server.planes[1] && e->server.planes[2]) ConvertYUVToPixels(&job);
        }
        VideoStreamFreePacket(&e->stream, block.packet);
        if (decoded != 0) continue;
        int64_t index = e->grabDecoded++;
        if (index >= want) {
            if (mode == 0) e->grabLast = index;
            return 0;
        }
    }
    return ERR_VIDEOFRAME;
}

int EngineSetRect(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth) {
    qzVideoEngine* e = handle->engine;
    e->smooth = smooth;
    if (!e->started || (width == e->dstWidth && height == e->dstHeight)) {
        // The refresh thread reads the position while it draws, under the suspend mutex: a frame
        // drawn before the change is queued before the caller takes the queued frames away.
        std::lock_guard<std::mutex> lock(e->engineMutex);
        std::lock_guard<std::mutex> drawLock(e->refresh.suspendMutex);
        e->x = x;
        e->y = y;
        if (!e->started) {
            e->dstWidth = width;
            e->dstHeight = height;
        }
        return 0;
    }
    std::unique_lock<std::mutex> engineLock(e->engineMutex);
    {
        // No picture may be in use while the slots change: the refresh thread lets go of them and
        // gives up the pictures queued (also those a paused video keeps for its resume).
        std::unique_lock<std::mutex> lock(e->refresh.mutex);
        e->refresh.acked = false;
        e->refresh.wake = true;
        e->refresh.event.notify_all();
        e->refresh.ack.wait_for(lock, std::chrono::seconds(2), [e] { return e->refresh.acked; });
    }
    std::lock_guard<std::mutex> suspendLock(e->refresh.suspendMutex);
    qzVideoPicture old[3] = {e->server.pictures[0], e->server.pictures[1], e->refresh.shownPicture};
    const int32_t oldWidth = e->dstWidth, oldHeight = e->dstHeight;
    e->server.pictures[0] = e->server.pictures[1] = e->refresh.shownPicture = qzVideoPicture{};
    e->x = x;
    e->y = y;
    e->dstWidth = width;
    e->dstHeight = height;
    if (AllocVideoPictures(e) != 0) {
        // Without memory for the new size the old pictures stay.
        e->server.pictures[0] = old[0];
        e->server.pictures[1] = old[1];
        e->refresh.shownPicture = old[2];
        e->dstWidth = oldWidth;
        e->dstHeight = oldHeight;
        return ERR_MEM;
    }
    // The picture on show goes on showing, at the new size: a playing video may have shown its
    // last picture already, or have its last pictures given up with the queue.
    qzVideoPicture* shown = &e->refresh.shownPicture;
    shown->presentation = old[2].presentation;
    shown->positionTag = old[2].positionTag;
    if (!(smooth && GrowScaleTables(&e->scaleTables, width, height) != 0)) {
        qzScaleJob job = {};
        job.srcPixels = old[2].pixels;
        job.dstPixels = shown->pixels;
        job.srcWidth = oldWidth;
        job.srcHeight = oldHeight;
        job.dstWidth = width;
        job.dstHeight = height;
        job.srcRowLength = old[2].rowLength;
        job.dstRowLength = width;
        job.smooth = smooth;
        job.pixelFormat = PIXFMT_ARGB32;
        job.bytesPerPixel = 4;
        if (smooth) AttachScaleTables(&job, &e->scaleTables);
        ScalePixels(&job);
        shown->rowLength = width;
    }
    for (qzVideoPicture& p : old) OsFree(p.pixels);
    return 0;
}

int EngineRedraw(qzVideoPlayer* handle) {
    qzVideoEngine* e = handle->engine;
    if (!e->started || !e->refresh.output.draw) return 0;
    // While the video plays, the video server fills the pictures under the engine mutex.
    std::lock_guard<std::mutex> engineLock(e->engineMutex);
    std::lock_guard<std::mutex> lock(e->refresh.suspendMutex);
    if (e->refresh.suspended.load()) return 0;
    const qzVideoPicture* shown = &e->refresh.shownPicture;
    if (!shown->pixels || !e->refresh.drawn) return 0;
    return e->refresh.output.draw(e->refresh.output.user, e, shown->pixels, e->dstWidth, e->dstHeight,
                                  shown->rowLength);
}

int EngineShowFrame(qzVideoPlayer* handle, const uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength) {
    qzVideoEngine* e = handle->engine;
    if (!e->started || !e->paused.load() || width != e->srcWidth || height != e->srcHeight || rowLength < width)
        return 0;
    {
        std::lock_guard<std::mutex> engineLock(e->engineMutex);
        std::lock_guard<std::mutex> lock(e->refresh.suspendMutex);
        qzVideoPicture* shown = &e->refresh.shownPicture;
        if (!shown->pixels) return 0;
        PutFrameIntoPicture(e, shown, pixels, rowLength);
        e->refresh.drawn = 1;
    }
    return EngineRedraw(handle);
}

void EngineSuspend(qzVideoPlayer* handle) {
    qzVideoEngine* e = handle->engine;
    std::lock_guard<std::mutex> lock(e->refresh.suspendMutex);
    e->refresh.suspended.store(1);
}

void EngineResumeSuspended(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int playing) {
    qzVideoEngine* e = handle->engine;
    std::lock_guard<std::mutex> lock(e->refresh.suspendMutex);
    e->refresh.suspended.store(0);
}

int EngineEnded(const qzVideoPlayer* handle) { return handle->engine->refresh.ended.load() ? 1 : 0; }

int EngineStarted(const qzVideoPlayer* handle) { return handle->engine->started ? 1 : 0; }

void EngineSetOutput(qzVideoPlayer* handle, const qzVideoOutput* output) { handle->engine->refresh.output = *output; }

// Its frames go through the display's pending frames: into a layer or onto the display.
const qzVideoPlayerOps kEngineOps = {
    .setOutput = EngineSetOutput,
    .start = EngineStart,
    .stop = EngineStop,
    .close = EngineClose,
    .pause = EnginePause,
    .resume = EngineResume,
    .seek = EngineSeek,
    .setVolume = EngineSetVolume,
    .position = EnginePosition,
    .frameCount = EngineFrameCount,
    .formatName = EngineFormatName,
    .frame = EngineFrame,
    .setRect = EngineSetRect,
    .redraw = EngineRedraw,
    .showFrame = EngineShowFrame,
    .suspend = EngineSuspend,
    .resumeSuspended = EngineResumeSuspended,
    .ended = EngineEnded,
    .dump = DumpVideoEngine,
    .started = EngineStarted,
    .loaderName = EngineLoaderName,
    .driver = QZ_VIDEODRIVER_ENGINE,
    .takesLayers = 1,
    .drawsInWindow = 0,
};

}  // namespace

void SetVideoPlayerOutput(qzVideoPlayer* handle, const qzVideoOutput* output) {
    handle->ops->setOutput(handle, output);
}

int StartVideoPlayer(qzVideoPlayer* handle, const qzObjectId& id, qzDisplay* display, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t volume, int32_t smooth) {
    return handle->ops->start(handle, id, display, x, y, width, height, volume, smooth);
}

void StopVideoPlayer(qzVideoPlayer* handle) {
    if (handle) handle->ops->stop(handle);
}

void CloseVideoPlayer(qzVideoPlayer* handle) {
    if (!handle) return;
    handle->ops->stop(handle);
    handle->ops->close(handle);
    OsFree(handle);
}

void PauseVideoPlayer(qzVideoPlayer* handle) { handle->ops->pause(handle); }

void ResumeVideoPlayer(qzVideoPlayer* handle) { handle->ops->resume(handle); }

int SeekVideoPlayer(qzVideoPlayer* handle, uint32_t ms) { return handle->ops->seek(handle, ms); }

void SetVideoPlayerVolume(qzVideoPlayer* handle, int32_t volume) { handle->ops->setVolume(handle, volume); }

uint32_t GetVideoPosition(qzVideoPlayer* handle) { return handle->ops->position(handle); }

int64_t GetVideoFrameCount(qzVideoPlayer* handle) { return handle->ops->frameCount(handle); }

const char* GetVideoFormatName(qzVideoPlayer* handle) { return handle->ops->formatName(handle); }

qzVideoEngine* GetVideoPlayerState(qzVideoPlayer* handle) { return handle->engine; }

int VideoPlayerStarted(const qzVideoPlayer* handle) { return handle->ops->started(handle); }

const char* GetVideoLoaderName(const qzVideoPlayer* handle) { return handle->ops->loaderName(handle); }

int32_t GetVideoDriver(const qzVideoPlayer* handle) { return handle->ops->driver; }

int VideoPlayerTakesLayers(const qzVideoPlayer* handle) { return handle->ops->takesLayers; }

int VideoPlayerDrawsInWindow(const qzVideoPlayer* handle) { return handle->ops->drawsInWindow; }

int GetVideoPlayerFrame(qzVideoPlayer* handle, int64_t position, int mode, int32_t framesAfterSeek, int keep,
                        uint32_t** pixels, int32_t* width, int32_t* height, int32_t* rowLength) {
    return handle->ops->frame(handle, position, mode, framesAfterSeek, keep, pixels, width, height, rowLength);
}

int SetVideoPlayerRect(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth) {
    return width >= 1 && height >= 1 ? handle->ops->setRect(handle, x, y, width, height, smooth) : 0;
}

int RedrawVideoPlayer(qzVideoPlayer* handle) { return handle->ops->redraw(handle); }

int ShowVideoPlayerFrame(qzVideoPlayer* handle, const uint32_t* pixels, int32_t width, int32_t height,
                         int32_t rowLength) {
    return handle->ops->showFrame ? handle->ops->showFrame(handle, pixels, width, height, rowLength) : 0;
}

int VideoPlayerShowsGivenFrames(const qzVideoPlayer* handle) { return handle->ops->showFrame ? 1 : 0; }

void SuspendVideoPlayer(qzVideoPlayer* handle) { handle->ops->suspend(handle); }

void ResumeSuspendedVideoPlayer(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                int playing) {
    handle->ops->resumeSuspended(handle, x, y, width, height, playing);
}

int VideoPlayerEnded(const qzVideoPlayer* handle) { return handle->ops->ended(handle); }
