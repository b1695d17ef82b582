#include "platform/movie_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "base/pixel_format_codes.h"
#include "platform/ffmpeg_api.h"
#include "platform/host/backend_draw.h"
#include "platform/host/event_loop.h"
#include "platform/os_alloc.h"
#include "platform/os_bitmap.h"
#include "platform/os_large_alloc.h"
#include "platform/os_time.h"
#include "platform/vfs.h"

namespace {

constexpr int kIoBufferSize = 65536;
constexpr int kTimerMs = 20;
// Sound decoded ahead of what the sound side took: older samples are dropped beyond this.
constexpr uint32_t kAudioQueueSeconds = 10;
// While a movie plays, its sound is decoded this far (seconds) ahead of its clock, so that the
// sound side always finds the samples it is about to play.
constexpr double kAudioLead = 0.5;
// At most this many video packets wait while the sound is decoded ahead.
constexpr size_t kMaxPendingVideo = 512;
// Sound that is further from the pictures than this (seconds) is brought back to them, once it has
// stayed so for kAudioSyncPersist seconds. The distance is measured as if the sound side's output
// took its samples at the pace of the clock: an output that falls behind for a moment on a busy
// machine and then catches up takes sound in bursts, and meanwhile its samples look late (and,
// once passed over, early) although each is heard on time. Sound brought back at once then would
// lose the samples passed over and play silence in their place; a distance that lasts is the
// sound's own (an output that ran dry plays on behind the pictures). It lasts when it is seen for
// that long both on the clock and in the sound the output played meanwhile: an output that stalls
// takes nothing, and its reads come in its catch-ups, so that two reads a stall apart see a lateness
// that did not last. What lasted is the least distance measured meanwhile on the same side: a burst
// on top of it is not made good, and a distance that changes sides starts over.
constexpr double kAudioSyncTolerance = 0.05;
constexpr double kAudioSyncPersist = 0.25;
// After a seek the sound is decoded from this far (seconds) before where it is heard: decoders
// whose frames overlap give the first frames after a reset quieter, and some containers pass over
// the sound just before the key frame a seek lands on.
constexpr double kAudioPreroll = 0.2;
// Sound that starts afresh (from a start or a seek, nothing of it waiting to be heard) starts with
// the first samples the sound side reads, from where the clock stood: the time the sound side
// took to come, up to this many seconds, is a lag that the sound keeps behind the pictures
// instead of samples passed over. Later than that, the samples are played from where the clock
// stands.
constexpr double kMaxSoundLag = 0.2;
// The conversion to 32-bit pixels of frames read off-screen: the accurate path, as the
// still-picture decoder uses it.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
// The conversion of frames drawn into a window while they play: the fast path, within a few
// levels of the accurate one and several times quicker (a 1080p frame in about a millisecond
// instead of 25), so that large films keep their frame rate.
constexpr int kWindowScaleFlags = SWS_BICUBIC;

// The fast conversions write each row in whole blocks of this many pixels, and convert only whole
// blocks when the rows they are given are too short for that: every target row must have room for
// its width rounded up to a block, or its last pixels are lost and the last row runs past the
// buffer.
constexpr int kConvertBlock = 16;
int32_t ConvertRowPixels(int32_t width) { return (width + kConvertBlock - 1) & ~(kConvertBlock - 1); }

// After a seek, a decoder that is given this many video packets without handing out a frame
// stands where it finds no picture to start from: the seek goes further back.
constexpr int kSeekProbePackets = 64;

// Opening reads a film through once (without decoding) to count its frames, unless its container
// lists them: a film of more bytes than this that declares an even frame rate is taken at its
// word instead. A film with damaged time stamps is counted by a decode when it has at most this
// many packets.
constexpr int64_t kScanBytes = int64_t(256) << 20;
constexpr int64_t kDecodeCountPackets = 15000;
// A film whose container lists its frames is counted by a decode as well when its frames hold at
// most this many pixels in all (a few hundredths of a second of decoding).
constexpr double kDecodeCountPixels = 16.0 * 1024 * 1024;

// A frame or packet whose time lies further than this after the one before it, or this far before
// it, carries a damaged time stamp (seconds).
constexpr double kPlausibleJump = 60.0;
constexpr double kPlausibleStepBack = 10.0;

// Films of more pixels a second than this are decoded by the decoder's own threads.
constexpr double kThreadedPixelRate = 1920.0 * 1080.0 * 60.0;

// The play states of a movie in a window.
enum { kDetached = 0, kPlaying = 1, kPaused = 2, kEnded = 4 };
// Frame cursors besides frame numbers: the movie was not read off-screen since it was opened or
// attached; or the decoder stands after a frame whose number is unknown (a read by time).
constexpr int64_t kCursorNone = -1;
constexpr int64_t kCursorUnknown = -2;

// One conversion context, made again when the source or the target changes.
struct ScaleCache {
    SwsContext* context = nullptr;
    int sourceWidth = 0, sourceHeight = 0, sourceFormat = -1, targetWidth = 0, targetHeight = 0;
    int colorspace = -1, range = -1;
};

// The video decoder's frames: each frame's planes in one block, from a pool that is made again
// when the frames' size or format changes.
struct FramePool {
    AVBufferPool* pool = nullptr;
    int width = 0, height = 0, format = -1;
    int linesize[4] = {};
    size_t offset[4] = {};  // of each plane in the block
    int planes = 0;
};

}  // namespace

struct qzMovie {
    qzMovie* next = nullptr;  // the list of open movies
    qzVfsFile* file = nullptr;
    int64_t size = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    bool decoder = false;  // the media libraries are loaded and the fields below are theirs
    int videoIndex = -1;
    int audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;       // what the video decoder hands out
    AVFrame* ahead = nullptr;       // decoded, not yet due
    AVFrame* shown = nullptr;       // the frame shown or read last
    AVFrame* audioFrame = nullptr;  // what the audio decoder hands out
    bool haveAhead = false;
    bool haveShown = false;
    bool shownDrawn = false;  // the shown frame is in the window's rectangle
    bool demuxEnded = false;
    bool videoFlushed = false;  // the video decoder was told that no packet follows
    bool videoDrained = false;  // no frame is left after `ahead`
    int probeLimit = 0;         // DecodeVideo gives up after this many packets without a frame (0: never)
    int sentSinceFrame = 0;     // video packets given to the decoder since its last frame or the seek
    // Video packets read while the sound was decoded ahead, for the video decoder in order.
    AVPacket* pendingVideo[kMaxPendingVideo] = {};
    size_t pendingStart = 0;
    size_t pendingCount = 0;
    double audioDecodedTo = 0;  // seconds: the end of the sound decoded so far
    // Seconds added to the sound's time stamps: the delay its decoder trims from its start, where
    // the container counts that delay twice (below).
    double soundShift = 0;
    FramePool framePool;
    ScaleCache fullScale;
    ScaleCache boxScale;
    SwrContext* swr = nullptr;
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout = {};

    int32_t width = 0;
    int32_t height = 0;
    double duration = 0;  // seconds: of the pictures
    double length = 0;    // seconds: of the whole movie, its sound included when that lasts longer
    // While positive, DecodeVideo with sound stops reading (and sets readHeld) once the sound is
    // decoded past this time (seconds), so that the sound queue keeps what is still to be heard:
    // a film whose pictures end long before its sound is read as its clock goes.
    double audioHorizon = 0;
    bool readHeld = false;
    int64_t frameCount = 0;
    double frameDuration = 0;  // seconds, from the frame rate; 0 = unknown
    double lastTime = 0;       // of the last frame decoded, for frames without a time stamp
    // The film's packets carry decoding times only, and its frames are reordered (B-frames in AVI):
    // the decoder's time stamps lag behind the frames, and a seek shifts them further. Such a film is
    // always decoded from its start, and each frame's time is its place in it times the frame time.
    bool timedByCount = false;
    int64_t framesFromStart = 0;  // frames the decoder handed out since it started at the film's start

    uint32_t* offscreen = nullptr;  // height rows of ConvertRowPixels(width)
    int64_t cursor = kCursorNone;
    double currentTime = 0;
    bool rewindPending = false;
    bool endPosted = false;

    qzMacWindow* window = nullptr;
    int32_t boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    uint32_t* boxPixels = nullptr;  // boxHeight rows of ConvertRowPixels(boxWidth)
    size_t boxCapacity = 0;         // pixels
    int state = kDetached;
    double clockBase = 0;     // seconds of the movie when the clock started
    uint64_t clockStart = 0;  // monotonic microseconds then
    std::atomic<int32_t> volume{256};
    std::atomic<bool> audible{false};  // the sound is handed out (playing in a window)

    uint32_t rate = 0;
    uint32_t channels = 0;
    std::mutex audioMutex;  // guards the queue below
    int16_t* queue = nullptr;
    size_t queueCapacity = 0;  // samples
    size_t queueStart = 0;
    size_t queueCount = 0;
    double audioFrom = 0;  // sound before this time (seconds) is not queued
    double queueTime = 0;  // seconds: the time of the sample at queueStart
    // The clock as the sound side reads it (under audioMutex): seconds at a monotonic moment.
    double soundClockBase = 0;
    uint64_t soundClockStart = 0;
    // Under audioMutex: the sound was made audible and has not been read since; and how far
    // (seconds) the sound's clock lags behind the pictures' since the sound last started afresh.
    bool soundRestart = false;
    double soundLag = 0;
    // Under audioMutex: since when (monotonic seconds) the sound has been further from the pictures
    // than the tolerance on one side, -1: it is not; and the least distance (seconds, negative:
    // late) measured since then.
    double offSyncSince = -1;
    double offSyncLeast = 0;
    // Under audioMutex: seconds of sound the output played since offSyncSince; and how much it
    // held after the last read (what it held then and what the read handed out).
    double offSyncPlayed = 0;
    double heardEnd = 0;

    qzMovieEndHandler onEnd = nullptr;
    void* endData = nullptr;
};

namespace {

qzMovie* gMovies = nullptr;
std::atomic<uint64_t> gFramesDrawn{0};

// The movie timer: a thread that marks the timer due every 20 ms and wakes the event loop, whose
// next pass runs the movies' work on the main thread.
struct MovieTimer {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> due{false};

    bool Installed() const { return thread.joinable(); }
    void Install() {
        if (Installed()) return;
        stop = false;
        due.store(true);
        thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stop) {
                if (wake.wait_for(lock, std::chrono::milliseconds(kTimerMs), [this] { return stop; })) break;
                due.store(true);
                MacForceEventLoopIteration();
            }
        });
    }
    void Remove() {
        if (!Installed()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
        due.store(false);
    }
    ~MovieTimer() { Remove(); }
};

MovieTimer gTimer;

int ReadInput(void* opaque, uint8_t* buffer, int size) {
    qzMovie* m = static_cast<qzMovie*>(opaque);
    size_t n = VfsRead(m->file, buffer, static_cast<size_t>(size));
    return n ? static_cast<int>(n) : AVERROR_EOF;
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
    qzMovie* m = static_cast<qzMovie*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return m->size;
    case SEEK_SET: return VfsSeek(m->file, offset, QZ_VFS_SEEK_BEGINNING) < 0 ? -1 : offset;
    case SEEK_CUR: {
        int64_t before = VfsSeek(m->file, offset, QZ_VFS_SEEK_CURRENT);
        return before < 0 ? -1 : before + offset;
    }
    case SEEK_END:
        if (VfsSeek(m->file, offset, QZ_VFS_SEEK_END) < 0) return -1;
        return VfsSeek(m->file, 0, QZ_VFS_SEEK_CURRENT);
    default: return -1;
    }
}

// Room after each plane and the alignment of each plane's start, as the decoders' own frames
// have them.
constexpr size_t kPlanePadding = 64 + 16;
constexpr size_t kPlaneAlign = 64;

AVBufferRef* AllocFrameBlock(void*, size_t size) {
    // Cleared as the decoders' own frames are: a damaged film may leave parts of a frame unwritten.
    auto* block = static_cast<uint8_t*>(OsAllocLarge(size, 1));
    if (!block) return nullptr;
    AVBufferRef* ref = Ffmpeg().av_buffer_create(
        block, size, [](void*, uint8_t* data) { OsFree(data); }, nullptr, 0);
    if (!ref) OsFree(block);
    return ref;
}

// The video decoder's frame buffers. A 1080p frame holds 3 MB, written whole by the decoder each
// time its pool grows: on small pages that costs a fault every 4 KB, so frames of 2 MB and more
// come in blocks of whole huge pages. Other frames, and decoders that cannot take buffers of
// ours, get the decoder's own.
int GetVideoBuffer(AVCodecContext* c, AVFrame* f, int flags) {
    const FfmpegApi& api = Ffmpeg();
    auto* m = static_cast<qzMovie*>(c->opaque);
    if (!(c->codec->capabilities & AV_CODEC_CAP_DR1) || f->width < 1 || f->height < 1)
        return api.avcodec_default_get_buffer2(c, f, flags);
    FramePool& p = m->framePool;
    if (p.width != f->width || p.height != f->height || p.format != f->format) {
        api.av_buffer_pool_uninit(&p.pool);
        p = FramePool{};
        p.width = f->width;
        p.height = f->height;
        p.format = f->format;
        const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
        int w = f->width, h = f->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        api.avcodec_align_dimensions2(c, &w, &h, align);
        int linesize[4] = {};
        bool aligned = false;
        for (int widen = 0; !aligned && widen < 32; ++widen) {
            if (api.av_image_fill_linesizes(linesize, format, w) < 0) break;
            aligned = true;
            for (int i = 0; i < 4; i++) aligned = aligned && (align[i] <= 0 || linesize[i] % align[i] == 0);
            if (!aligned) w += w & ~(w - 1);
        }
        ptrdiff_t strides[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
        size_t sizes[4] = {};
        if (aligned && api.av_image_fill_plane_sizes(sizes, format, h, strides) >= 0) {
            size_t total = 0;
            for (int i = 0; i < 4 && sizes[i]; i++) {
                p.offset[i] = total;
                p.linesize[i] = linesize[i];
                p.planes = i + 1;
                total += (sizes[i] + kPlanePadding + kPlaneAlign - 1) & ~(kPlaneAlign - 1);
            }
            // Smaller frames keep the decoder's own buffers (p.pool stays null).
            if (total >= kOsHugePageBytes) {
                p.pool = api.av_buffer_pool_init2((total + kOsHugePageBytes - 1) & ~(kOsHugePageBytes - 1), nullptr,
                                                  AllocFrameBlock, nullptr);
                if (!p.pool) {
                    p = FramePool{};
                    return AVERROR(ENOMEM);
                }
            }
        }
    }
    if (!p.pool) return api.avcodec_default_get_buffer2(c, f, flags);
    f->buf[0] = api.av_buffer_pool_get(p.pool);
    if (!f->buf[0]) return AVERROR(ENOMEM);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; i++) {
        f->data[i] = i < p.planes ? f->buf[0]->data + p.offset[i] : nullptr;
        f->linesize[i] = i < p.planes ? p.linesize[i] : 0;
    }
    f->extended_data = f->data;
    return 0;
}

void DropPendingVideo(qzMovie* m) {
    for (AVPacket*& p : m->pendingVideo)
        if (p) Ffmpeg().av_packet_free(&p);
    m->pendingStart = m->pendingCount = 0;
}

// The sound is handed out while the movie plays in a window.
// The clock is handed to the sound side with it, so that what is heard follows the pictures.
void UpdateAudible(qzMovie* m) {
    std::lock_guard<std::mutex> lock(m->audioMutex);
    const bool audible = m->state == kPlaying && m->window;
    if (audible && !m->audible.load()) {
        m->soundRestart = true;
        m->offSyncSince = -1;
    }
    m->soundClockBase = m->clockBase - m->soundLag;
    m->soundClockStart = m->clockStart;
    m->audible.store(audible);
}

void FreeMovie(qzMovie* m) {
    if (m->decoder) {
        const FfmpegApi& api = Ffmpeg();
        api.sws_freeContext(m->fullScale.context);
        api.sws_freeContext(m->boxScale.context);
        api.swr_free(&m->swr);
        api.av_channel_layout_uninit(&m->swrLayout);
        api.av_frame_free(&m->frame);
        api.av_frame_free(&m->ahead);
        api.av_frame_free(&m->shown);
        api.av_frame_free(&m->audioFrame);
        DropPendingVideo(m);
        api.av_packet_free(&m->packet);
        api.avcodec_free_context(&m->video);
        // Freed once the last frame taken from it is released.
        api.av_buffer_pool_uninit(&m->framePool.pool);
        api.avcodec_free_context(&m->audio);
        if (m->format) api.avformat_close_input(&m->format);
        if (m->io) {
            api.av_freep(&m->io->buffer);
            api.avio_context_free(&m->io);
        }
    }
    if (m->file) VfsClose(m->file);
    OsFree(m->offscreen);
    OsFree(m->boxPixels);
    OsFree(m->queue);
    delete m;
}

// Whether another movie than `except` still plays, pauses or stands ended in a window.
bool OtherMovieActive(const qzMovie* except) {
    for (const qzMovie* m = gMovies; m; m = m->next) {
        if (m != except && m->window && m->state != kDetached) return true;
    }
    return false;
}

void RemoveTimerUnlessNeeded(const qzMovie* movie) {
    if (gTimer.Installed() && !OtherMovieActive(movie)) gTimer.Remove();
}

double Clock(const qzMovie* m) {
    if (m->state != kPlaying) return m->clockBase;
    return m->clockBase + static_cast<double>(OsMonotonicMicros() - m->clockStart) / 1e6;
}

// Where the movie ends (seconds): at its length, or a frame time after the last frame shown when
// its frames go on past that.
double EndTime(const qzMovie* m) { return m->length > m->currentTime ? m->length : m->currentTime + m->frameDuration; }

// The frame's time in seconds from the start of the video stream (DecodeVideo gives every frame a
// time stamp).
double FrameTime(qzMovie* m, const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (ts == AV_NOPTS_VALUE) return m->lastTime + m->frameDuration;
    const AVStream* stream = m->format->streams[m->videoIndex];
    if (stream->start_time != AV_NOPTS_VALUE) ts -= stream->start_time;
    return static_cast<double>(ts) * av_q2d(stream->time_base);
}

double AudioFrameTime(qzMovie* m, const AVFrame* f) {
    int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (ts == AV_NOPTS_VALUE) return m->audioFrom;
    const AVStream* stream = m->format->streams[m->audioIndex];
    const AVStream* video = m->format->streams[m->videoIndex];
    double t = static_cast<double>(ts) * av_q2d(stream->time_base);
    // Both streams count from the video stream's start.
    if (video->start_time != AV_NOPTS_VALUE) t -= static_cast<double>(video->start_time) * av_q2d(video->time_base);
    return t + m->soundShift;
}

// Seconds to add to the sound's time stamps. A decoder that trims a delay from the sound's start
// (the priming samples of Opus) hands out the sound from its first sample heard. A film whose
// pictures start later than that, by no more than the delay, has the delay counted twice (a
// Matroska film whose writer moved the pictures by the delay and whose reader takes it off the
// sound's times again): its sound would lie that much before its pictures, and every start and
// seek would pass over that much of the sound where it lands.
double SoundShift(const qzMovie* m) {
    const AVStream* sound = m->format->streams[m->audioIndex];
    const AVStream* video = m->format->streams[m->videoIndex];
    if (m->audio->delay <= 0 || sound->start_time == AV_NOPTS_VALUE || video->start_time == AV_NOPTS_VALUE) return 0;
    const double delay = static_cast<double>(m->audio->delay) / m->audio->sample_rate;
    const double heard = static_cast<double>(sound->start_time) * av_q2d(sound->time_base) + delay;
    const double lead = static_cast<double>(video->start_time) * av_q2d(video->time_base) - heard;
    return lead <= 0 ? 0 : std::min(lead, delay);
}

// Converts the frame into target (targetWidth x targetHeight 0xAARRGGBB words, rows
// targetRowPixels apart, each with room for ConvertRowPixels(targetWidth) pixels, the last one
// too) with the swscale flags (each cache always with the same flags). False when it cannot be
// converted.
bool Convert(ScaleCache* cache, const AVFrame* f, uint32_t* target, int targetWidth, int targetHeight, int flags,
             int targetRowPixels) {
    const FfmpegApi& api = Ffmpeg();
    bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat source = static_cast<AVPixelFormat>(f->format);
    static const struct {
        AVPixelFormat full, plain;
    } kTwins[] = {
        {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
        {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}, {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
        {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
    };
    for (const auto& twin : kTwins) {
        if (twin.full == source) {
            fullRange = true;
            source = twin.plain;
        }
    }
    const int space =
        f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_RGB ? SWS_CS_DEFAULT : f->colorspace;
    if (!cache->context || cache->sourceWidth != f->width || cache->sourceHeight != f->height ||
        cache->sourceFormat != source || cache->targetWidth != targetWidth || cache->targetHeight != targetHeight ||
        cache->colorspace != space || cache->range != (fullRange ? 1 : 0)) {
        api.sws_freeContext(cache->context);
        *cache = ScaleCache{};
        cache->context = api.sws_getContext(f->width, f->height, source, targetWidth, targetHeight, AV_PIX_FMT_BGRA,
                                            flags, nullptr, nullptr, nullptr);
        if (!cache->context) return false;
        const AVPixFmtDescriptor* desc = api.av_pix_fmt_desc_get(source);
        if (desc && desc->nb_components >= 3 && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
            api.sws_setColorspaceDetails(cache->context, api.sws_getCoefficients(space), fullRange ? 1 : 0,
                                         api.sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        *cache = ScaleCache{cache->context, f->width,     f->height, source,
                            targetWidth,    targetHeight, space,     fullRange ? 1 : 0};
    }
    if (targetRowPixels < ConvertRowPixels(targetWidth)) return false;
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(target), nullptr, nullptr, nullptr};
    int strides[4] = {targetRowPixels * 4, 0, 0, 0};
    return api.sws_scale(cache->context, f->data, f->linesize, 0, f->height, planes, strides) == targetHeight;
}

// Sets the resampler for audio frames of this kind; false when none can convert them.
bool ResamplerTakes(qzMovie* m, const AVFrame* f) {
    const FfmpegApi& api = Ffmpeg();
    const int rate = f->sample_rate > 0 ? f->sample_rate : m->audio->sample_rate;
    if (m->swr && f->format == m->swrFormat && rate == m->swrRate &&
        api.av_channel_layout_compare(&f->ch_layout, &m->swrLayout) == 0)
        return true;
    if (rate <= 0 || f->ch_layout.nb_channels <= 0 || f->format < 0) return false;
    AVChannelLayout in;
    if (!CopyFrameLayout(&in, &f->ch_layout)) return false;
    AVChannelLayout out{};
    api.av_channel_layout_default(&out, static_cast<int>(m->channels));
    api.swr_free(&m->swr);
    api.av_channel_layout_uninit(&m->swrLayout);
    m->swrFormat = -1;
    int made = api.swr_alloc_set_opts2(&m->swr, &out, AV_SAMPLE_FMT_S16, static_cast<int>(m->rate), &in,
                                       static_cast<AVSampleFormat>(f->format), rate, 0, nullptr);
    api.av_channel_layout_uninit(&out);
    if (made < 0 || api.swr_init(m->swr) < 0) {
        api.swr_free(&m->swr);
        api.av_channel_layout_uninit(&in);
        return false;
    }
    m->swrFormat = f->format;
    m->swrRate = rate;
    m->swrLayout = in;
    return true;
}

// Appends samples to the sound queue; the oldest go when it is full. `time` is the time (seconds)
// of the first sample: an empty queue starts there.
void QueueAudio(qzMovie* m, const int16_t* samples, size_t count, double time) {
    std::lock_guard<std::mutex> lock(m->audioMutex);
    if (count > m->queueCapacity) {
        time += static_cast<double>((count - m->queueCapacity) / m->channels) / m->rate;
        samples += count - m->queueCapacity;
        count = m->queueCapacity;
    }
    if (m->queueCount == 0) m->queueTime = time;
    if (m->queueCount + count > m->queueCapacity) {
        size_t drop = m->queueCount + count - m->queueCapacity;
        m->queueStart = (m->queueStart + drop) % m->queueCapacity;
        m->queueTime += static_cast<double>(drop / m->channels) / m->rate;
        m->queueCount -= drop;
    }
    size_t at = (m->queueStart + m->queueCount) % m->queueCapacity;
    for (size_t i = 0; i < count; ++i) {
        m->queue[at] = samples[i];
        at = at + 1 == m->queueCapacity ? 0 : at + 1;
    }
    m->queueCount += count;
}

// Empties the sound queue: the sound starts afresh from audioFrom.
void ClearAudio(qzMovie* m) {
    std::lock_guard<std::mutex> lock(m->audioMutex);
    m->queueStart = 0;
    m->queueCount = 0;
    m->queueTime = m->audioFrom;
    m->soundLag = 0;
    m->offSyncSince = -1;
}

// Decodes one audio packet (null: the decoder is emptied) into the sound queue.
void DecodeAudio(qzMovie* m, const AVPacket* packet) {
    const FfmpegApi& api = Ffmpeg();
    if (api.avcodec_send_packet(m->audio, packet) < 0) return;
    int16_t converted[8192];
    while (api.avcodec_receive_frame(m->audio, m->audioFrame) == 0) {
        const int count = m->audioFrame->nb_samples;
        const double start = AudioFrameTime(m, m->audioFrame);
        const double rate = m->audioFrame->sample_rate > 0 ? m->audioFrame->sample_rate : m->rate;
        const bool wanted = count > 0 && start + count / rate > m->audioFrom;
        if (count > 0 && start + count / rate > m->audioDecodedTo) m->audioDecodedTo = start + count / rate;
        if (wanted && ResamplerTakes(m, m->audioFrame)) {
            const uint8_t** in = const_cast<const uint8_t**>(m->audioFrame->extended_data);
            int left = count;
            const int room = static_cast<int>(sizeof converted / sizeof converted[0] / m->channels);
            // The resampler keeps what does not fit and hands it out on the next calls.
            double at = start;
            for (int pass = 0; pass < 64; ++pass) {
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted)};
                int got = api.swr_convert(m->swr, out, room, pass == 0 ? in : nullptr, pass == 0 ? left : 0);
                if (got <= 0) break;
                // Sound before audioFrom is not heard: the encoder's delay before the pictures'
                // start (FLV, a film moved by -itsoffset), and the start of the frame a seek lands
                // in, so that the sound starts where the pictures do, from the start and after a
                // seek alike.
                const double early = (m->audioFrom - at) * m->rate;
                const int skip = early <= 0 ? 0 : early >= got ? got : static_cast<int>(std::lround(early));
                if (skip < got)
                    QueueAudio(m, converted + static_cast<size_t>(skip) * m->channels,
                               static_cast<size_t>(got - skip) * m->channels, at + skip / static_cast<double>(m->rate));
                at += got / static_cast<double>(m->rate);
                if (got < room) break;
            }
        }
        api.av_frame_unref(m->audioFrame);
    }
}

// Decodes the next video frame into m->frame, reading packets as needed; with feedAudio the
// sound packets read on the way are decoded into the queue, else dropped. False when no frame
// is left, or (readHeld) when it stopped at the audio horizon before the next frame.
bool DecodeVideo(qzMovie* m, bool feedAudio) {
    const FfmpegApi& api = Ffmpeg();
    m->readHeld = false;
    for (;;) {
        int got = api.avcodec_receive_frame(m->video, m->frame);
        if (got == 0) {
            AVFrame* f = m->frame;
            if (m->timedByCount) {
                const AVStream* stream = m->format->streams[m->videoIndex];
                const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                f->best_effort_timestamp = start + std::llrint(static_cast<double>(m->framesFromStart++) *
                                                               m->frameDuration / av_q2d(stream->time_base));
            } else if (f->best_effort_timestamp == AV_NOPTS_VALUE && f->pts == AV_NOPTS_VALUE) {
                // A frame without a time stamp follows the one before it by a frame time; the time
                // is kept with it, so that it reads the same each time it is asked for.
                const AVStream* stream = m->format->streams[m->videoIndex];
                const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                f->best_effort_timestamp =
                    start + std::llrint((m->lastTime + m->frameDuration) / av_q2d(stream->time_base));
            }
            // A damaged time stamp past the film's end (as its packets tell it), or far from the
            // frame before it, would hold back every frame after it, or the end: such a frame
            // follows the one before it by a frame time.
            const double t = FrameTime(m, f);
            const bool late = m->duration > 0 ? t >= m->duration + m->frameDuration : t > m->lastTime + kPlausibleJump;
            if (late || t < m->lastTime - kPlausibleStepBack) {
                const AVStream* stream = m->format->streams[m->videoIndex];
                const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
                f->best_effort_timestamp =
                    start + std::llrint((m->lastTime + m->frameDuration) / av_q2d(stream->time_base));
            }
            m->lastTime = FrameTime(m, f);
            m->sentSinceFrame = 0;
            return true;
        }
        if (got != AVERROR(EAGAIN)) return false;
        if (m->probeLimit && m->sentSinceFrame >= m->probeLimit) return false;
        if (m->pendingCount) {
            AVPacket* pending = m->pendingVideo[m->pendingStart];
            m->pendingVideo[m->pendingStart] = nullptr;
            m->pendingStart = (m->pendingStart + 1) % kMaxPendingVideo;
            m->pendingCount--;
            api.avcodec_send_packet(m->video, pending);
            api.av_packet_free(&pending);
            m->sentSinceFrame++;
            continue;
        }
        if (m->demuxEnded) {
            if (m->videoFlushed) return false;
            m->videoFlushed = true;
            api.avcodec_send_packet(m->video, nullptr);
            continue;
        }
        if (feedAudio && m->audio && m->audioHorizon > 0 && m->audioDecodedTo > m->audioHorizon) {
            m->readHeld = true;
            return false;
        }
        int read = api.av_read_frame(m->format, m->packet);
        if (read < 0) {
            m->demuxEnded = true;
            if (feedAudio && m->audio) DecodeAudio(m, nullptr);
            continue;
        }
        if (m->packet->stream_index == m->videoIndex) {
            // A packet the decoder refuses is skipped: the next receive asks for more input.
            api.avcodec_send_packet(m->video, m->packet);
            m->sentSinceFrame++;
        } else if (feedAudio && m->audio && m->packet->stream_index == m->audioIndex) {
            DecodeAudio(m, m->packet);
        }
        api.av_packet_unref(m->packet);
    }
}

// The next frame in order (the one decoded ahead first) into m->frame.
bool NextFrame(qzMovie* m, bool feedAudio) {
    if (m->haveAhead) {
        Ffmpeg().av_frame_unref(m->frame);
        Ffmpeg().av_frame_move_ref(m->frame, m->ahead);
        m->haveAhead = false;
        return true;
    }
    return DecodeVideo(m, feedAudio);
}

void Show(qzMovie* m) {
    Ffmpeg().av_frame_unref(m->shown);
    Ffmpeg().av_frame_move_ref(m->shown, m->frame);
    m->haveShown = true;
    m->shownDrawn = false;
    m->currentTime = FrameTime(m, m->shown);
}

// Where the stream starts, in seconds of the file's time line (0 when it does not say).
double StartSeconds(const AVStream* stream) {
    return stream->start_time != AV_NOPTS_VALUE ? static_cast<double>(stream->start_time) * av_q2d(stream->time_base)
                                                : 0;
}

// Positions the demuxer at the start of the video stream (else at the file's first byte) to read
// packets from there; false when it cannot.
bool ReadFromStart(qzMovie* m) {
    const FfmpegApi& api = Ffmpeg();
    const AVStream* stream = m->format->streams[m->videoIndex];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return api.avformat_seek_file(m->format, m->videoIndex, INT64_MIN, start, start, 0) >= 0 ||
           api.avformat_seek_file(m->format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
}

// Positions the demuxer at the key frame before the time (with fromFirstByte, at the file's first
// byte, where the container allows it; a film timed by count always at its start) and resets the
// decoders; frames before the time are then decoded and passed over by the caller. For sound
// (forSound), the demuxer starts kAudioPreroll earlier, and near the film's start where the sound
// starts.
void SeekTo(qzMovie* m, double seconds, bool fromFirstByte = false, bool forSound = false) {
    const FfmpegApi& api = Ffmpeg();
    const AVStream* stream = m->format->streams[m->videoIndex];
    const double from = m->timedByCount ? 0 : seconds;
    m->framesFromStart = 0;
    const double demuxFrom = forSound ? from - kAudioPreroll : from;
    int64_t target = static_cast<int64_t>((demuxFrom > 0 ? demuxFrom : 0) / av_q2d(stream->time_base));
    if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
    // A film timed by count goes back to its start by a seek to the stream's start, which also sets
    // the AVI reader's count of each stream's packets back: after a move to the first byte that
    // count runs on, so that the sound's times lie further off with every rewind, and at last the
    // reader finds nothing more to read.
    bool positioned = m->timedByCount ? ReadFromStart(m)
                                      : fromFirstByte && api.avformat_seek_file(m->format, -1, INT64_MIN, 0, 0,
                                                                                AVSEEK_FLAG_BYTE) >= 0;
    const AVStream* sound = forSound ? m->format->streams[m->audioIndex] : nullptr;
    if (!positioned && sound && StartSeconds(sound) <= StartSeconds(stream) && demuxFrom <= 0) {
        // A seek to the first video key frame may pass over the sound before it (Matroska), and a
        // seek to where the sound starts over the frames that prime its decoder (MP4): a seek to
        // before the start of the sound reads both streams from their first packets. Sound that
        // starts after the pictures comes after the first key frame: a seek to where it starts
        // would pass over the pictures before it (Matroska lands on the sound's first block), and
        // the seek to the pictures' start below reads it.
        const int64_t start = sound->start_time != AV_NOPTS_VALUE ? sound->start_time : 0;
        const int64_t before = start - static_cast<int64_t>(kAudioPreroll / av_q2d(sound->time_base));
        positioned = api.avformat_seek_file(m->format, m->audioIndex, INT64_MIN, before, before, 0) >= 0 ||
                     api.avformat_seek_file(m->format, m->audioIndex, INT64_MIN, start, start, 0) >= 0;
    }
    if (!positioned && api.avformat_seek_file(m->format, m->videoIndex, INT64_MIN, target, target, 0) < 0 &&
        api.avformat_seek_file(m->format, m->videoIndex, INT64_MIN, target, target, AVSEEK_FLAG_ANY) < 0 && from <= 0) {
        api.avformat_seek_file(m->format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
    }
    m->sentSinceFrame = 0;
    api.avcodec_flush_buffers(m->video);
    if (m->audio) api.avcodec_flush_buffers(m->audio);
    api.av_frame_unref(m->ahead);
    m->haveAhead = false;
    m->demuxEnded = false;
    m->videoFlushed = false;
    m->videoDrained = false;
    DropPendingVideo(m);
    m->lastTime = seconds;
    m->audioFrom = seconds;
    m->audioDecodedTo = seconds;
    ClearAudio(m);
}

// Seeks for the frame shown at `seconds` and decodes the first frame from there into m->ahead.
// Containers without an index of key frames (program and transport streams) may land after the
// key frame, where the decoder finds no picture or only pictures after the time: the seek then
// goes a second further back, twice as far each time, and at last to the stream's start, where
// the file is read from its first byte when the seek did not reach the stream's first frame.
// False when the film has no frame.
bool SeekFrame(qzMovie* m, double seconds, bool feedAudio) {
    for (double back = 0;; back = back > 0 ? back * 2 : 1) {
        const double from = seconds - back > 0 ? seconds - back : 0;
        for (int fromFirstByte = 0; fromFirstByte < (from > 0 ? 1 : 2); ++fromFirstByte) {
            SeekTo(m, from, fromFirstByte != 0, feedAudio && m->audio);
            // From the first byte, every frame the decoder gives is the film's.
            m->probeLimit = fromFirstByte ? 0 : kSeekProbePackets;
            const bool got = DecodeVideo(m, feedAudio);
            m->probeLimit = 0;
            if (got && (fromFirstByte || FrameTime(m, m->frame) <= from + 1e-6)) {
                Ffmpeg().av_frame_move_ref(m->ahead, m->frame);
                m->haveAhead = true;
                return true;
            }
            if (fromFirstByte) return false;
        }
    }
}

// Decodes up to the frame shown at `seconds` (the first frame when the seek landed after it);
// the frame after it stays decoded ahead. False when no frame is there.
bool DecodeUpTo(qzMovie* m, double seconds, bool feedAudio) {
    bool any = false;
    for (;;) {
        if (!NextFrame(m, feedAudio)) {
            m->videoDrained = !m->readHeld;
            return any;
        }
        if (any && FrameTime(m, m->frame) > seconds + 1e-6) {
            Ffmpeg().av_frame_move_ref(m->ahead, m->frame);
            m->haveAhead = true;
            return true;
        }
        Show(m);
        any = true;
    }
}

bool EnsureBox(qzMovie* m) {
    const size_t pixels = static_cast<size_t>(ConvertRowPixels(m->boxWidth)) * static_cast<size_t>(m->boxHeight);
    if (pixels <= m->boxCapacity) return true;
    uint32_t* grown = static_cast<uint32_t*>(OsAlloc(pixels * 4, 0));
    if (!grown) return false;
    OsFree(m->boxPixels);
    m->boxPixels = grown;
    m->boxCapacity = pixels;
    return true;
}

// Draws the shown frame into the window's rectangle: converted straight into the window's
// framebuffer when the rectangle lies inside it, its width is whole conversion blocks, the frames
// are planar (their conversions write row by row and nothing beside the rectangle, where a packed
// frame whose rows lie as far apart as the window's is converted as one run of rows, the padding
// between them included) and have no alpha channel (the framebuffer holds opaque pixels only),
// else through a buffer of the box's size and a blit.
void DrawShown(qzMovie* m) {
    if (!m->window || !m->haveShown || m->boxWidth < 1 || m->boxHeight < 1) return;
    const AVPixFmtDescriptor* desc = Ffmpeg().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(m->shown->format));
    int32_t rowPixels = 0;
    uint32_t* into = desc && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && !(desc->flags & AV_PIX_FMT_FLAG_ALPHA) &&
                             ConvertRowPixels(m->boxWidth) == m->boxWidth
                         ? WindowPixels(m->window, m->boxX, m->boxY, m->boxWidth, m->boxHeight, &rowPixels)
                         : nullptr;
    if (into) {
        Convert(&m->boxScale, m->shown, into, m->boxWidth, m->boxHeight, kWindowScaleFlags, rowPixels);
        MarkWindowDrawn(m->window, m->boxX, m->boxY, m->boxWidth, m->boxHeight);
        m->shownDrawn = true;
        return;
    }
    if (!EnsureBox(m)) return;
    const int32_t boxRow = ConvertRowPixels(m->boxWidth);
    if (!Convert(&m->boxScale, m->shown, m->boxPixels, m->boxWidth, m->boxHeight, kWindowScaleFlags, boxRow)) return;
    qzLockInfo lock{};
    lock.pixels = m->boxPixels;
    lock.success = 1;
    lock.pixelFormat = PIXFMT_ARGB32;
    lock.bytesPerPixel = 4;
    lock.rowLength = boxRow;
    lock.width = m->boxWidth;
    lock.height = m->boxHeight;
    lock.noUnlock = 1;
    MacBltBitMap(&lock, 0, 0, m->window, m->boxX, m->boxY, m->boxWidth, m->boxHeight, 0, 0, 0);
    m->shownDrawn = true;
}

// Reads on until the sound is decoded to `seconds` (or the file ends); the video packets read on
// the way wait for the video decoder.
void DecodeAudioAhead(qzMovie* m, double seconds) {
    if (!m->audio) return;
    const FfmpegApi& api = Ffmpeg();
    while (!m->demuxEnded && m->audioDecodedTo < seconds && m->pendingCount < kMaxPendingVideo) {
        if (api.av_read_frame(m->format, m->packet) < 0) {
            m->demuxEnded = true;
            DecodeAudio(m, nullptr);
            return;
        }
        if (m->packet->stream_index == m->videoIndex) {
            AVPacket* keep = api.av_packet_alloc();
            if (!keep) {
                api.av_packet_unref(m->packet);
                return;
            }
            api.av_packet_move_ref(keep, m->packet);
            m->pendingVideo[(m->pendingStart + m->pendingCount) % kMaxPendingVideo] = keep;
            m->pendingCount++;
            continue;
        }
        if (m->packet->stream_index == m->audioIndex) DecodeAudio(m, m->packet);
        api.av_packet_unref(m->packet);
    }
}

// Draws the newest frame that the time (seconds) has reached (also the frame that a seek before
// the start showed, which no later frame may replace), decoding the sound on the way.
void ShowFrameAt(qzMovie* m, double clock) {
    DecodeAudioAhead(m, clock + kAudioLead);
    m->audioHorizon = clock + kAudioQueueSeconds / 2.0;
    for (;;) {
        if (!m->haveAhead) {
            if (!DecodeVideo(m, true)) {
                m->videoDrained = !m->readHeld;
                break;
            }
            Ffmpeg().av_frame_move_ref(m->ahead, m->frame);
            m->haveAhead = true;
        }
        if (m->haveShown && FrameTime(m, m->ahead) > clock) break;
        NextFrame(m, true);
        Show(m);
    }
    m->audioHorizon = 0;
    // A frame newly shown, or one shown before (by a seek) that has not reached the window.
    if (m->haveShown && !m->shownDrawn) {
        DrawShown(m);
        gFramesDrawn.fetch_add(1);
    }
}

// A playing movie's clock stops where it stands, and its sound with it.
void StopClock(qzMovie* m) {
    m->clockBase = Clock(m);
    m->state = kPaused;
    UpdateAudible(m);
}

// One pass of a movie in a window: the newest frame its clock has reached is drawn; when no frame
// is left and the clock has passed the end, the movie ends and its end handler runs once.
void PlayStep(qzMovie* m) {
    if (!m->window || m->state != kPlaying) return;
    const double clock = Clock(m);
    ShowFrameAt(m, clock);
    const double end = EndTime(m);
    if (m->videoDrained && !m->haveAhead && clock >= end) {
        m->clockBase = end;
        m->state = kEnded;
        UpdateAudible(m);
        if (!m->endPosted) {
            m->endPosted = true;
            if (m->onEnd) m->onEnd(m, m->endData);
        }
    }
}

// The end of the video stream in seconds from its start, from the time stamps of the last video
// packets of the file (a packet's time plus its duration, else the frame time): read from a seek
// some seconds before the end that the container gives, `guess` (further back while that finds
// no video packet). 0 when none is found. With soundEnd, also where the sound's packets read on
// the way end, on the same time line (0: none read); a packet whose time lies far from the one
// before it carries a damaged time stamp and is passed over.
double ScanVideoEnd(qzMovie* m, double guess, double* soundEnd = nullptr) {
    const FfmpegApi& api = Ffmpeg();
    const AVStream* stream = m->format->streams[m->videoIndex];
    const double unit = av_q2d(stream->time_base);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVStream* sound = m->audioIndex >= 0 ? m->format->streams[m->audioIndex] : nullptr;
    for (double back = 2;; back *= 4) {
        double soundAt = -1;
        if (soundEnd) *soundEnd = 0;
        const int64_t target = start + (guess > back ? static_cast<int64_t>((guess - back) / unit) : 0);
        if (api.avformat_seek_file(m->format, m->videoIndex, INT64_MIN, target, target, 0) < 0 &&
            api.avformat_seek_file(m->format, m->videoIndex, INT64_MIN, target, target, AVSEEK_FLAG_ANY) < 0)
            return 0;
        int64_t end = AV_NOPTS_VALUE;
        // A packet with a decoding time only is shown as late after it as reordered frames are.
        int64_t reorder = 0;
        while (api.av_read_frame(m->format, m->packet) >= 0) {
            const AVPacket* p = m->packet;
            const bool video = p->stream_index == m->videoIndex;
            if (video && p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && p->pts - p->dts > reorder)
                reorder = p->pts - p->dts;
            const int64_t at = p->pts != AV_NOPTS_VALUE   ? p->pts
                               : p->dts != AV_NOPTS_VALUE ? p->dts + reorder
                                                          : AV_NOPTS_VALUE;
            if (video && at != AV_NOPTS_VALUE) {
                const int64_t last =
                    at + (p->duration > 0 ? p->duration : static_cast<int64_t>(std::lrint(m->frameDuration / unit)));
                if (end == AV_NOPTS_VALUE || last > end) end = last;
            }
            if (soundEnd && sound && p->stream_index == m->audioIndex && p->pts != AV_NOPTS_VALUE) {
                const double t =
                    static_cast<double>(p->pts + (p->duration > 0 ? p->duration : 0)) * av_q2d(sound->time_base) -
                    static_cast<double>(start) * unit + m->soundShift;
                const bool plausible =
                    soundAt < 0 || (t < soundAt + kPlausibleJump && t > soundAt - kPlausibleStepBack);
                if (plausible) soundAt = t;
                if (plausible && t > *soundEnd) *soundEnd = t;
            }
            api.av_packet_unref(m->packet);
        }
        if (end != AV_NOPTS_VALUE) return static_cast<double>(end - start) * unit;
        if (guess <= back) return 0;
    }
}

// The video stream's own duration in seconds: as the container gives it for the stream, else as
// its last packets end. The file's duration may count from time 0 instead of the stream's start
// (Matroska), and durations worked out from time stamps end at the last frame's start (program
// streams).
double VideoStreamDuration(qzMovie* m) {
    const AVStream* stream = m->format->streams[m->videoIndex];
    const bool own = stream->duration != AV_NOPTS_VALUE && stream->duration > 0;
    const double given = own ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
                         : m->format->duration != AV_NOPTS_VALUE && m->format->duration > 0
                             ? static_cast<double>(m->format->duration) / AV_TIME_BASE
                             : 0;
    if (own && m->format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) return given;
    const double scanned = ScanVideoEnd(m, given);
    return scanned > 0 ? scanned : given;
}

// Positions the demuxer to read every packet of the video stream: a stream of packets (program and
// transport streams, whose time stamps may jump) from the file's first byte, as a seek by time to
// the stream's start may pass over its first packet; other containers at the stream's start.
// False when it cannot.
bool ReadAllPackets(qzMovie* m) {
    if ((m->format->iformat->flags & AVFMT_TS_DISCONT) &&
        Ffmpeg().avformat_seek_file(m->format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) >= 0)
        return true;
    return ReadFromStart(m);
}

// What one pass over the video packets tells without decoding them: how many there are, where the
// last frame ends (seconds from the stream's start, 0 = unknown), and whether time stamps were
// damaged (then the packets need not be the frames a decode gives).
struct PacketScan {
    int64_t packets = 0;
    double end = 0;
    bool damaged = false;
};

PacketScan ScanVideoPackets(qzMovie* m) {
    const FfmpegApi& api = Ffmpeg();
    PacketScan scan;
    if (!ReadAllPackets(m)) return scan;
    const AVStream* stream = m->format->streams[m->videoIndex];
    const double unit = av_q2d(stream->time_base);
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const auto jump = static_cast<int64_t>(kPlausibleJump / unit);
    const auto stepBack = static_cast<int64_t>(kPlausibleStepBack / unit);
    // A packet with a decoding time only is shown as late after it as reordered frames are.
    int64_t reorder = 0;
    int64_t previous = AV_NOPTS_VALUE;                         // the time of the last packet whose time stamp was sound
    int64_t latest = AV_NOPTS_VALUE, before = AV_NOPTS_VALUE;  // the two latest frame times
    int64_t latestLength = 0;                                  // the duration of that packet
    while (api.av_read_frame(m->format, m->packet) >= 0) {
        const AVPacket* p = m->packet;
        // A packet that the container marks to be left out (outside an MP4's edit list) gives no
        // frame.
        if (p->stream_index != m->videoIndex || p->size <= 0 || (p->flags & AV_PKT_FLAG_DISCARD)) {
            api.av_packet_unref(m->packet);
            continue;
        }
        ++scan.packets;
        if (p->pts != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && p->pts > p->dts && p->pts - p->dts < stepBack &&
            p->pts - p->dts > reorder)
            reorder = p->pts - p->dts;
        const int64_t at = p->pts != AV_NOPTS_VALUE   ? p->pts
                           : p->dts != AV_NOPTS_VALUE ? p->dts + reorder
                                                      : AV_NOPTS_VALUE;
        const int64_t from = previous != AV_NOPTS_VALUE ? previous : start;
        if (at != AV_NOPTS_VALUE && (at > from + jump || at < from - stepBack)) {
            scan.damaged = true;
        } else if (at != AV_NOPTS_VALUE) {
            previous = at;
            if (latest == AV_NOPTS_VALUE || at > latest) {
                before = latest;
                latest = at;
                latestLength = p->duration > 0 ? p->duration : 0;
            } else if (at != latest && (before == AV_NOPTS_VALUE || at > before)) {
                before = at;
            }
        }
        api.av_packet_unref(m->packet);
    }
    if (latest == AV_NOPTS_VALUE) return scan;
    // The last frame lasts as long as the frame before it, or as its packet says when that is
    // longer (a duration that a variable-rate film's container derives from its declared rate
    // may be shorter than its frames are apart).
    const int64_t gap =
        before != AV_NOPTS_VALUE ? latest - before : static_cast<int64_t>(std::lrint(m->frameDuration / unit));
    const int64_t end = latest + std::max(gap, latestLength);
    scan.end = static_cast<double>(end - start) * unit;
    return scan;
}

// What a decode of the video stream gives, read from its start: how many frames, and where the
// last of them ends (seconds from the stream's start, 0 = unknown; it lasts as long as the frame
// before it, else a frame time).
struct DecodedFrames {
    int64_t frames = 0;
    double end = 0;
};

DecodedFrames CountDecodedFrames(qzMovie* m) {
    const FfmpegApi& api = Ffmpeg();
    DecodedFrames decoded;
    if (!ReadAllPackets(m)) return decoded;
    const AVStream* stream = m->format->streams[m->videoIndex];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    api.avcodec_flush_buffers(m->video);
    int64_t latest = AV_NOPTS_VALUE, before = AV_NOPTS_VALUE;  // the two latest frame times
    bool sent = true;
    while (sent) {
        sent = api.av_read_frame(m->format, m->packet) >= 0;
        if (sent && m->packet->stream_index != m->videoIndex) {
            api.av_packet_unref(m->packet);
            continue;
        }
        // At the end the decoder is told that no packet follows, and gives out what it holds.
        api.avcodec_send_packet(m->video, sent ? m->packet : nullptr);
        if (sent) api.av_packet_unref(m->packet);
        while (api.avcodec_receive_frame(m->video, m->frame) == 0) {
            ++decoded.frames;
            const int64_t at = m->frame->best_effort_timestamp;
            if (at != AV_NOPTS_VALUE && (latest == AV_NOPTS_VALUE || at > latest)) {
                before = latest;
                latest = at;
            }
            api.av_frame_unref(m->frame);
        }
    }
    api.avcodec_flush_buffers(m->video);
    if (latest != AV_NOPTS_VALUE) {
        const double unit = av_q2d(stream->time_base);
        const double gap = before != AV_NOPTS_VALUE ? static_cast<double>(latest - before) * unit : m->frameDuration;
        decoded.end = static_cast<double>(latest - start) * unit + gap;
    }
    return decoded;
}

// Containers whose list of frames is not taken at its word: an AVI's header and index count the
// empty chunks of frames its recorder dropped, and a file cut short keeps the count of the whole
// recording (and may end in a frame cut in two).
constexpr const char* kUnreliableFrameLists[] = {"avi"};

bool FrameListReliable(const qzMovie* m) {
    for (const char* name : kUnreliableFrameLists)
        if (std::strcmp(m->format->iformat->name, name) == 0) return false;
    return true;
}

// Where the sound ends, in seconds from the video stream's start: as the container gives the
// sound stream's length, else (and in an AVI, whose header keeps the length of the whole
// recording when the file is cut short) as its last packets end. 0 without sound, or when it is
// not known.
double SoundEnd(qzMovie* m) {
    if (!m->audio) return 0;
    const AVStream* sound = m->format->streams[m->audioIndex];
    const AVStream* video = m->format->streams[m->videoIndex];
    const double videoStart = StartSeconds(video);
    if (sound->duration != AV_NOPTS_VALUE && sound->duration > 0 && FrameListReliable(m)) {
        const int64_t start = sound->start_time != AV_NOPTS_VALUE ? sound->start_time : 0;
        return static_cast<double>(start + sound->duration) * av_q2d(sound->time_base) - videoStart + m->soundShift;
    }
    const double given = m->format->duration != AV_NOPTS_VALUE && m->format->duration > 0
                             ? static_cast<double>(m->format->duration) / AV_TIME_BASE - videoStart
                             : m->duration;
    double end = 0;
    ScanVideoEnd(m, given, &end);
    return end;
}

// Whether the container's index of the video stream points past the end of the file (a file cut
// short, or a damaged table of where its frames lie).
bool IndexPastEnd(qzMovie* m) {
    const FfmpegApi& api = Ffmpeg();
    AVStream* stream = m->format->streams[m->videoIndex];
    const int entries = api.avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = api.avformat_index_get_entry(stream, i);
        if (e && (e->pos < 0 || e->pos + e->size > m->size)) return true;
    }
    return false;
}

// Whether the first video packet of the file carries a decoding time but no presentation time.
bool DecodingTimesOnly(qzMovie* m) {
    const FfmpegApi& api = Ffmpeg();
    if (!ReadFromStart(m)) return false;
    bool only = false;
    while (api.av_read_frame(m->format, m->packet) >= 0) {
        const bool video = m->packet->stream_index == m->videoIndex;
        only = video && m->packet->pts == AV_NOPTS_VALUE && m->packet->dts != AV_NOPTS_VALUE;
        api.av_packet_unref(m->packet);
        if (video) break;
    }
    return only;
}

// Whether the frame rate is the film's own: its frames follow each other at that rate throughout,
// so that the average rate is the same.
bool EvenlySpaced(AVRational rate, AVRational average) {
    if (rate.num <= 0 || rate.den <= 0 || average.num <= 0 || average.den <= 0) return false;
    return std::fabs(av_q2d(rate) / av_q2d(average) - 1.0) < 1e-3;
}

void Unlink(qzMovie* movie) {
    for (qzMovie** at = &gMovies; *at; at = &(*at)->next) {
        if (*at == movie) {
            *at = movie->next;
            return;
        }
    }
}

}  // namespace

int MacOpenMovie(const char* path, qzMovie** out, int32_t* width, int32_t* height, uint32_t* durationMs, int* kind) {
    *out = nullptr;
    auto refuse = [path]() {
        SetErrorArgString(path);
        return ERR_LOADVIDEO;
    };
    if (!FfmpegMediaApi()) return ERR_QUICKTIME;
    const FfmpegApi& api = Ffmpeg();
    std::unique_ptr<qzMovie, decltype(&FreeMovie)> owner(new (std::nothrow) qzMovie(), FreeMovie);
    qzMovie* m = owner.get();
    if (!m) return ERR_MEM;
    m->file = VfsOpen(path, QZ_VFS_READ | QZ_VFS_SEEKEMU, nullptr);
    if (!m->file) return refuse();
    m->size = VfsGetFileSize(m->file);
    if (m->size <= 0) return refuse();
    m->decoder = true;
    unsigned char* ioBuffer = static_cast<unsigned char*>(api.av_malloc(kIoBufferSize));
    m->format = api.avformat_alloc_context();
    if (ioBuffer) m->io = api.avio_alloc_context(ioBuffer, kIoBufferSize, 0, m, ReadInput, nullptr, SeekInput);
    m->packet = api.av_packet_alloc();
    m->frame = api.av_frame_alloc();
    m->ahead = api.av_frame_alloc();
    m->shown = api.av_frame_alloc();
    m->audioFrame = api.av_frame_alloc();
    if (!ioBuffer || !m->format || !m->io || !m->packet || !m->frame || !m->ahead || !m->shown || !m->audioFrame) {
        if (!m->io) api.av_free(ioBuffer);
        return ERR_MEM;
    }
    m->format->pb = m->io;
    m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (api.avformat_open_input(&m->format, nullptr, nullptr, nullptr) < 0) {
        m->format = nullptr;  // a failed open frees the context
        return refuse();
    }
    if (api.avformat_find_stream_info(m->format, nullptr) < 0) return refuse();

    const AVCodec* videoCodec = nullptr;
    m->videoIndex = api.av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
    if (m->videoIndex < 0 || !videoCodec) return refuse();
    AVStream* stream = m->format->streams[m->videoIndex];
    m->video = api.avcodec_alloc_context3(videoCodec);
    if (!m->video) return ERR_MEM;
    if (api.avcodec_parameters_to_context(m->video, stream->codecpar) < 0) return refuse();
    // The decoder's own threads cost CPU time of their own (a fifth more for a 1080p30 film) and
    // pay only where the decode takes much of a frame's time: for films of more pixels a second
    // than 1080p60.
    const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                             : stream->r_frame_rate;
    const double pixelRate =
        static_cast<double>(m->video->width) * m->video->height * (rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0);
    m->video->thread_count = pixelRate > kThreadedPixelRate ? 0 : 1;
    if (m->video->thread_count == 1) {
        m->video->opaque = m;
        m->video->get_buffer2 = GetVideoBuffer;
    }
    if (api.avcodec_open2(m->video, videoCodec, nullptr) < 0 || m->video->width < 1 || m->video->height < 1) {
        return refuse();
    }
    m->width = m->video->width;
    m->height = m->video->height;

    const AVCodec* audioCodec = nullptr;
    m->audioIndex = api.av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, m->videoIndex, &audioCodec, 0);
    if (m->audioIndex >= 0 && audioCodec) {
        m->audio = api.avcodec_alloc_context3(audioCodec);
        if (!m->audio) return ERR_MEM;
        const AVStream* sound = m->format->streams[m->audioIndex];
        const bool described = api.avcodec_parameters_to_context(m->audio, sound->codecpar) >= 0;
        // With the packets' time base the decoder moves a frame's time stamp past the samples it
        // trims from its start (the priming samples of Opus).
        m->audio->pkt_timebase = sound->time_base;
        if (!described || api.avcodec_open2(m->audio, audioCodec, nullptr) < 0 || m->audio->sample_rate <= 0 ||
            m->audio->ch_layout.nb_channels <= 0) {
            // A movie whose sound cannot be decoded plays without it.
            api.avcodec_free_context(&m->audio);
        } else {
            m->rate = static_cast<uint32_t>(m->audio->sample_rate);
            m->channels = m->audio->ch_layout.nb_channels == 1 ? 1 : 2;
            m->soundShift = SoundShift(m);
            m->queueCapacity = static_cast<size_t>(m->rate) * m->channels * kAudioQueueSeconds;
            m->queue = static_cast<int16_t*>(OsAlloc(m->queueCapacity * sizeof(int16_t), 0));
            if (!m->queue) return ERR_MEM;
        }
    }
    if (!m->audio) m->audioIndex = -1;

    AVRational fps = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                      : stream->r_frame_rate;
    if (fps.num > 0 && fps.den > 0) m->frameDuration = 1.0 / av_q2d(fps);
    const bool evenlySpaced = m->frameDuration > 0 && EvenlySpaced(stream->r_frame_rate, stream->avg_frame_rate);
    const bool large = m->size > kScanBytes;
    // A large film is taken at its container's word whatever the container.
    const bool listed = stream->nb_frames > 0 && (large || FrameListReliable(m));
    if (evenlySpaced ? listed || large : listed && large) {
        // The film declares an even rate and its container lists the frames, or it is too large
        // to be read through on open and its container lists them or it declares an even rate:
        // evenly spaced, as many as fit into the duration, else the number listed. (A container
        // may list frames that a decode does not give: an MP4 whose edit list leaves out a frame
        // of a variable-rate film is read through, as a film that lists none.)
        m->duration = VideoStreamDuration(m);
        m->frameCount = evenlySpaced ? std::lrint(m->duration / m->frameDuration) : stream->nb_frames;
        // A damaged film may hold fewer frames that decode than its container promises: one whose
        // index points past the end of the file, and one whose decode costs little, is counted by
        // a decode, and then lasts until its last decoded frame ends.
        const double pixels = static_cast<double>(m->frameCount) * m->width * m->height;
        if (!large && (IndexPastEnd(m) || pixels <= kDecodeCountPixels)) {
            const DecodedFrames decoded = CountDecodedFrames(m);
            if (decoded.frames < m->frameCount) {
                m->frameCount = decoded.frames;
                if (decoded.end > 0) m->duration = decoded.end;
            }
        }
    } else {
        // Else the frame rate in its header may not be the film's (variable-rate films declare
        // one), its container's list may not be its frames, and time stamps only bound the
        // frames: one pass over the packets counts them and finds where the last frame ends.
        // Damaged time stamps can hide a damaged packet, which a decode may give as no frame or
        // two: the frames of such a film, unless it is long, are counted by a decode. So are those
        // of a film whose packets are not the frames its untrusted list promises, which may end
        // in a frame cut in two: its length, too, is where its last decoded frame ends.
        const PacketScan scan = ScanVideoPackets(m);
        m->duration = scan.end > 0 ? scan.end : VideoStreamDuration(m);
        const bool unlike = !FrameListReliable(m) && stream->nb_frames > 0 && stream->nb_frames != scan.packets;
        m->frameCount = scan.packets;
        if ((scan.damaged || unlike) && scan.packets <= kDecodeCountPackets) {
            const DecodedFrames decoded = CountDecodedFrames(m);
            m->frameCount = decoded.frames;
            if (unlike && decoded.end > 0) m->duration = decoded.end;
        }
        if (m->frameCount == 0 && m->frameDuration > 0) m->frameCount = std::lrint(m->duration / m->frameDuration);
    }

    m->timedByCount = m->frameDuration > 0 && m->video->has_b_frames > 0 && DecodingTimesOnly(m);
    // The movie lasts as long as its pictures or its sound, whichever goes on longer.
    m->length = std::max(m->duration, SoundEnd(m));

    m->offscreen = static_cast<uint32_t*>(OsAlloc(static_cast<size_t>(ConvertRowPixels(m->width)) * m->height * 4, 1));
    if (!m->offscreen) return ERR_MEM;
    // A file cut short before its first frame is no movie. The sound read on the way to the first
    // frame is kept for the start.
    if (!SeekFrame(m, 0, true)) return refuse();

    *width = m->width;
    *height = m->height;
    const double ms = m->length * 1000.0;
    *durationMs = ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
    *kind = QZ_MOVIE_KIND;
    m->next = gMovies;
    gMovies = m;
    *out = owner.release();
    return 0;
}

void MacCloseMovie(qzMovie* movie) {
    if (!movie) return;
    movie->state = kDetached;
    movie->window = nullptr;
    UpdateAudible(movie);
    Unlink(movie);
    RemoveTimerUnlessNeeded(nullptr);
    FreeMovie(movie);
}

void MacAttachMovie(qzMovie* movie, qzMacWindow* window, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t volume) {
    movie->endPosted = false;
    movie->window = window;
    movie->shownDrawn = false;
    movie->boxX = x;
    movie->boxY = y;
    movie->boxWidth = width;
    movie->boxHeight = height;
    if (movie->rewindPending) {
        SeekFrame(movie, 0, true);
        movie->haveShown = false;
        movie->clockBase = 0;
        movie->rewindPending = false;
    }
    MacSetMovieVolume(movie, volume);
    movie->cursor = kCursorNone;
    MacStartMovie(movie);
}

void MacStartMovie(qzMovie* movie) {
    // A playing movie's clock runs on.
    if (!movie->window || movie->state == kPlaying) return;
    if (movie->state == kEnded) {
        // An ended movie plays again from its beginning.
        SeekFrame(movie, 0, true);
        movie->haveShown = false;
        movie->clockBase = 0;
        movie->endPosted = false;
    }
    movie->state = kPlaying;
    movie->clockStart = OsMonotonicMicros();
    // The sound side finds the sound it is about to play as soon as it may read it.
    DecodeAudioAhead(movie, movie->clockBase + kAudioLead);
    UpdateAudible(movie);
    PlayStep(movie);
    gTimer.Install();
}

void MacPauseMovie(qzMovie* movie) {
    if (movie->state != kPlaying) return;
    StopClock(movie);
    // The picture stands at the frame of the paused time, however long ago the timer's last pass
    // drew one (up to the end, which the timer's next pass reaches on the resume).
    if (movie->window) ShowFrameAt(movie, std::min(movie->clockBase, EndTime(movie)));
}

void MacStopMovie(qzMovie* movie) {
    movie->state = kDetached;
    movie->window = nullptr;
    UpdateAudible(movie);
    SeekFrame(movie, 0, true);
    movie->haveShown = false;
    movie->clockBase = 0;
    movie->currentTime = 0;
    movie->cursor = kCursorNone;
    movie->rewindPending = false;
    RemoveTimerUnlessNeeded(movie);
}

void HoldMovieSound(qzMovie* movie) {
    std::lock_guard<std::mutex> lock(movie->audioMutex);
    movie->audible.store(false);
}

void MacSeekMovie(qzMovie* movie, uint32_t milliseconds) {
    // Nothing is handed out while the sound queue and the clock change.
    HoldMovieSound(movie);
    double seconds = milliseconds / 1000.0;
    if (movie->length > 0 && seconds > movie->length) seconds = movie->length;
    // The sound read on the way is kept, also for a start from here.
    if (SeekFrame(movie, seconds, true)) {
        movie->audioHorizon = seconds + kAudioQueueSeconds / 2.0;
        DecodeUpTo(movie, seconds, true);
        movie->audioHorizon = 0;
    }
    if (movie->window) DecodeAudioAhead(movie, seconds + kAudioLead);
    movie->clockBase = seconds;
    movie->clockStart = OsMonotonicMicros();
    movie->currentTime = seconds;
    movie->cursor = kCursorUnknown;
    movie->rewindPending = false;
    if (movie->state == kEnded) movie->state = kPaused;
    UpdateAudible(movie);
    movie->endPosted = false;
    DrawShown(movie);
}

uint32_t MacGetMovieTime(const qzMovie* movie) {
    // The clock runs on past the end until the movie timer's next pass ends the movie: the time
    // told stops at the end.
    const double t =
        movie->window && movie->state != kDetached ? std::min(Clock(movie), EndTime(movie)) : movie->currentTime;
    const double ms = t * 1000.0;
    return ms <= 0 ? 0 : ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

void MacSetMovieVolume(qzMovie* movie, int32_t volume) {
    if (volume < 0) volume = 0;
    if (volume > 64) volume = 64;
    movie->volume.store(static_cast<int32_t>(volume / 64.0 * 256));
}

int32_t GetMovieVolume(const qzMovie* movie) { return movie->volume.load(); }

void MacSetMovieBox(qzMovie* movie, qzMacWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (window) movie->window = window;
    UpdateAudible(movie);
    movie->boxX = x;
    movie->boxY = y;
    movie->boxWidth = width;
    movie->boxHeight = height;
    PlayStep(movie);
    DrawShown(movie);
}

void MacDetachMovieFromDisplay(qzMacWindow* window, qzMovie* movie) {
    if (movie->window != window) return;
    if (movie->state == kPlaying) StopClock(movie);
    movie->window = nullptr;
    UpdateAudible(movie);
    RemoveTimerUnlessNeeded(movie);
}

void MacDetachMovie(qzMacWindow* window, qzMovie* movie) {
    movie->window = window;
    if (movie->state == kDetached) movie->state = kPaused;
    MacStartMovie(movie);
}

int MacGetMovieFrame(qzMovie* movie, int64_t position, int mode, uint32_t** pixels, int32_t* width, int32_t* height,
                     int32_t* rowLength) {
    qzMovie* m = movie;
    if (m->window || m->state != kDetached) {
        m->window = nullptr;
        m->state = kDetached;
        UpdateAudible(m);
        RemoveTimerUnlessNeeded(m);
    }
    bool ok = false;
    if (mode == QZ_MOVIEFRAME_TIME) {
        double seconds = position / 1000.0;
        if (position < 0 || (m->length > 0 && seconds >= m->length)) return ERR_VIDEOFRAME;
        ok = SeekFrame(m, seconds, false) && DecodeUpTo(m, seconds, false);
        m->cursor = kCursorUnknown;
    } else {
        int64_t n = mode == QZ_MOVIEFRAME_NEXT ? (m->cursor >= 0 ? m->cursor : 0) : position;
        if (n < 0) return ERR_VIDEOFRAME;
        if (m->cursor == kCursorNone || (mode == QZ_MOVIEFRAME_NUMBER && (m->cursor < 0 || n < m->cursor))) {
            SeekFrame(m, 0, false);
            m->cursor = 0;
        }
        if (mode == QZ_MOVIEFRAME_NEXT && m->cursor == kCursorUnknown) {
            ok = NextFrame(m, false);
            if (ok) Show(m);
        } else if (m->cursor == n + 1 && m->haveShown) {
            ok = true;
        } else {
            ok = true;
            while (ok && m->cursor <= n) {
                ok = NextFrame(m, false);
                if (ok) {
                    Show(m);
                    ++m->cursor;
                }
            }
        }
    }
    m->rewindPending = true;
    if (!ok) {
        m->videoDrained = true;
        return ERR_VIDEOFRAME;
    }
    const int32_t row = ConvertRowPixels(m->width);
    if (!Convert(&m->fullScale, m->shown, m->offscreen, m->width, m->height, kScaleFlags, row)) return ERR_VIDEOFRAME;
    *pixels = m->offscreen;
    *width = m->width;
    *height = m->height;
    *rowLength = row;
    return 0;
}

int64_t MacGetMovieFrameCount(const qzMovie* movie) { return movie->frameCount; }

const char* MacMovieFormatName() { return "QuickTime movie"; }

int MacDumpMovie() { return ERR_WRONGUSAGE; }

void SetMovieEndHandler(qzMovie* movie, qzMovieEndHandler handler, void* data) {
    movie->onEnd = handler;
    movie->endData = data;
}

bool MovieEnded(const qzMovie* movie) { return movie->state == kEnded; }

void MacMovieTask() {
    // A movie's end handler may close movies: the list is walked again after each handler.
    bool again = true;
    for (int passes = 0; again && passes < 1000; ++passes) {
        again = false;
        for (qzMovie* m = gMovies; m; m = m->next) {
            if (m->state != kPlaying || !m->window) continue;
            const bool posted = m->endPosted;
            PlayStep(m);
            if (!posted && m->endPosted) {
                again = true;
                break;
            }
        }
    }
}

void RunDueMovieTimer() {
    if (gTimer.due.exchange(false)) MacMovieTask();
}

uint64_t MovieFramesDrawn() { return gFramesDrawn.load(); }

bool MovieTimerInstalled() { return gTimer.Installed(); }

void GetMovieAudioFormat(const qzMovie* movie, uint32_t* rate, uint32_t* channels) {
    *rate = movie->rate;
    *channels = movie->audio ? movie->channels : 0;
}

uint32_t ReadMovieAudio(qzMovie* movie, int16_t* out, uint32_t frames, double heardIn) {
    if (!movie->audio || movie->channels == 0 || !movie->audible.load()) return 0;
    std::lock_guard<std::mutex> lock(movie->audioMutex);
    if (!movie->audible.load()) return 0;
    const uint32_t channels = movie->channels;
    size_t available = movie->queueCount / channels;
    const uint64_t now = OsMonotonicMicros();
    double tolerance = kAudioSyncTolerance;
    bool restart = false;
    if (movie->soundRestart) {
        // Sound that starts afresh starts with the first samples there are.
        if (available == 0) return 0;
        movie->soundRestart = false;
        restart = true;
        const double waited = static_cast<double>(static_cast<int64_t>(now - movie->soundClockStart)) / 1e6;
        if (heardIn <= 0 && waited >= 0 && waited < kMaxSoundLag) {
            movie->soundLag += waited;
            movie->soundClockStart = now;
            tolerance = 0;
        }
    }
    // The samples read now are heard at this time of the movie.
    const double due =
        movie->soundClockBase + static_cast<double>(static_cast<int64_t>(now - movie->soundClockStart)) / 1e6 + heardIn;
    const double drift = movie->queueTime - due;
    // Sound that starts afresh starts where it belongs; else only a distance that lasts is made
    // good (and goes on being made good, when the samples to pass over are not decoded yet, until
    // the sound is back within the tolerance).
    const double seconds = static_cast<double>(now) / 1e6;
    const double played = std::max(0.0, movie->heardEnd - heardIn);
    if (std::fabs(drift) <= tolerance) {
        movie->offSyncSince = -1;
    } else if (restart) {
        movie->offSyncSince = seconds - kAudioSyncPersist;
        movie->offSyncLeast = drift;
        movie->offSyncPlayed = kAudioSyncPersist;
    } else if (movie->offSyncSince < 0 || (drift < 0) != (movie->offSyncLeast < 0)) {
        movie->offSyncSince = seconds;
        movie->offSyncLeast = drift;
        movie->offSyncPlayed = 0;
    } else {
        if (std::fabs(drift) < std::fabs(movie->offSyncLeast)) movie->offSyncLeast = drift;
        movie->offSyncPlayed += played;
    }
    const bool resync = movie->offSyncSince >= 0 && seconds - movie->offSyncSince >= kAudioSyncPersist &&
                        movie->offSyncPlayed >= kAudioSyncPersist;
    if (resync && movie->offSyncLeast < 0) {
        // Late: the samples that should have been heard already are passed over.
        size_t skip = static_cast<size_t>(std::lround(-movie->offSyncLeast * movie->rate));
        if (skip > available) skip = available;
        movie->queueStart = (movie->queueStart + skip * channels) % movie->queueCapacity;
        movie->queueCount -= skip * channels;
        movie->queueTime += static_cast<double>(skip) / movie->rate;
        movie->offSyncLeast += static_cast<double>(skip) / movie->rate;
        available -= skip;
    }
    uint32_t silent = 0;
    if (resync && movie->offSyncLeast > 0) {
        // Early: silence until the samples are due.
        const double wait = std::round(movie->offSyncLeast * movie->rate);
        silent = wait >= frames ? frames : static_cast<uint32_t>(wait);
        std::memset(out, 0, static_cast<size_t>(silent) * channels * sizeof(int16_t));
        out += static_cast<size_t>(silent) * channels;
        frames -= silent;
        movie->offSyncLeast -= static_cast<double>(silent) / movie->rate;
    }
    // Made good: a distance measured later must last again before it is made good. What is left
    // (samples to pass over that are not decoded yet, silence longer than this read) goes on
    // being made good.
    if (resync && std::fabs(movie->offSyncLeast) <= kAudioSyncTolerance) movie->offSyncSince = -1;
    const size_t take = frames < available ? frames : available;
    const int32_t volume = movie->volume.load();
    for (size_t i = 0; i < take * channels; ++i) {
        const int16_t sample = movie->queue[movie->queueStart];
        out[i] = static_cast<int16_t>(volume >= 256 ? sample : sample * volume / 256);
        movie->queueStart = movie->queueStart + 1 == movie->queueCapacity ? 0 : movie->queueStart + 1;
    }
    movie->queueCount -= take * channels;
    movie->queueTime += static_cast<double>(take) / movie->rate;
    movie->heardEnd = heardIn + static_cast<double>(silent + take) / movie->rate;
    return static_cast<uint32_t>(silent + take);
}
