#include "media/sound/stream_channel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/native_output.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_record.h"
#include "media/sound/sound_source.h"
#include "platform/audio_converter.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/plugin_api.h"

namespace {

constexpr uint32_t kSilenceFrames = 1024;
// A script-fed stream keeps this many of the frames it handed out last: what the bus converter
// holds of them when the stream is paused goes back into the stream's queue. The converter's
// look-ahead is some ten frames, a few hundred when it divides the highest rates.
constexpr uint32_t kHistoryFrames = 2048;
constexpr uint64_t kFinishGraceMicros = 1000000;
constexpr int kRefillPriority = 100;
constexpr uint32_t kRefillStack = 100000;

// One stream channel's double buffer and refill thread.
struct StreamState {
    qzAudioChannel* channel;
    qzSoundSource* source;
    uint32_t bytesPerFrame;
    uint32_t framesPerHalf;
    // The halves' block: room for a queue node of a custom stream, then the halves, so that a
    // custom stream's frames that were decoded and not heard can go back into its queue as they
    // are.
    unsigned char* block;
    unsigned char* halves;   // two halves of framesPerHalf frames
    unsigned char* silence;  // kSilenceFrames frames of the format's silence
    unsigned char silenceByte;
    // A native script-fed stream's last kHistoryFrames frames handed out, as a ring (null for
    // others). Its block starts with room for a queue node, as the halves' block does.
    unsigned char* historyBlock;
    unsigned char* history;
    uint32_t historyAt;      // render side: where the next frame handed out goes
    uint32_t historyFrames;  // how many the ring holds, up to kHistoryFrames

    // A half is written by the refill thread while its ready flag is clear, and read by the
    // render side while it is set.
    std::atomic<int32_t> ready[2];
    uint32_t frames[2];  // the frames a ready half holds
    int32_t last[2];     // the half is the stream's last one

    // Render side.
    int32_t playHalf;
    uint32_t playOffset;
    std::atomic<int32_t> releaseHalf;  // a half handed out whole, given back at the next hand-out
    std::atomic<int32_t> done;         // the last half has been handed out
    std::atomic<int32_t> wakePending;  // a wake-up found the refill mutex busy
    std::atomic<uint64_t> handed;      // frames of data handed out since the start
    uint32_t trailingSilence;          // native: frames of silence handed out after the last data

    // Refill side.
    int32_t fillHalf;
    std::atomic<int32_t> ended;  // no more data: the last half has been filled
    int32_t pass;                // the pass being decoded
    uint64_t sinceLoop;          // frames decoded since the start or the last loop
    int32_t passes;
    int32_t startPass;
    qzMutex* mutex;
    qzOsEvent* event;
    qzWorkerThread* worker;
};

StreamState* StateOf(const qzAudioChannel* channel) { return static_cast<StreamState*>(channel->stream); }

// Whether the refill side plays another pass after `pass`: passes 0 plays forever.
bool PassDue(const StreamState* s) { return s->passes == 0 || s->pass < s->passes; }

// Decodes one half: the source's next frames, looping back to frame 0 while passes are due. A
// half that the data does not fill becomes the last one (it may hold no frame at all). A
// script-fed stream gives what its queue holds: a half it fills only in part is handed out as it
// is, and one it leaves empty stays unfilled (false) and is tried again when the render side next
// wakes the refill thread; silence is played only while nothing is queued, never decoded ahead of
// what the script feeds meanwhile.
bool FillHalf(StreamState* s, int32_t half) {
    const uint32_t bpf = s->bytesPerFrame;
    unsigned char* out = s->halves + static_cast<size_t>(half) * s->framesPerHalf * bpf;
    const bool fed = s->source->kind == QZ_SOURCE_CUSTOM;
    uint32_t got = 0;
    bool last = false;
    while (got < s->framesPerHalf) {
        int end = 0;
        uint32_t n = DecodeSoundSource(s->source, out + static_cast<size_t>(got) * bpf, s->framesPerHalf - got, &end);
        if (n > s->framesPerHalf - got) n = s->framesPerHalf - got;
        got += n;
        s->sinceLoop += n;
        if (got >= s->framesPerHalf) break;
        if (!end && fed) {
            if (got == 0) return false;
            break;
        }
        if (!end && n > 0) continue;
        // The source has ended.
        // A pass that gave no frame at all means an empty source: it ends instead of looping.
        if (!PassDue(s) || s->sinceLoop == 0) {
            last = true;
            break;
        }
        // The time fields stay: the main thread reads them for the position meanwhile.
        SeekSoundSourceData(s->source, 0);
        s->pass++;
        s->channel->pass.store(s->pass);
        s->sinceLoop = 0;
    }
    s->frames[half] = got;
    s->last[half] = last ? 1 : 0;
    if (last) s->ended.store(1);
    s->ready[half].store(1, std::memory_order_release);
    return true;
}

// Fills every half that has been given back, in play order, until the data ends or a script-fed
// stream has nothing queued.
void RefillDue(StreamState* s) {
    while (!s->ended.load() && !s->ready[s->fillHalf].load(std::memory_order_acquire)) {
        if (!FillHalf(s, s->fillHalf)) return;
        s->fillHalf ^= 1;
    }
}

void* RefillThread(void* arg) {
    qzWorkerThread* worker = OsGetWorkerThread(arg);
    OsEnterWorkerThread();
    StreamState* s = static_cast<StreamState*>(OsGetWorkerThreadData(worker));
    OsWorkerThreadStarted(worker);
    for (;;) {
        OsLockMutex(s->mutex);
        if (!OsWorkerThreadStopRequested(worker)) OsWaitEvent(s->event, s->mutex);
        OsUnlockMutex(s->mutex);
        if (OsWorkerThreadStopRequested(worker)) break;
        RefillDue(s);
    }
    OsWorkerThreadWaitQuit(worker);
    OsWorkerThreadDone(worker, 0);
    return nullptr;
}

// Wakes the refill thread without blocking: a busy mutex leaves the wake-up pending.
void WakeRefillThread(StreamState* s) {
    if (!s->worker) return;
    if (OsTryLockMutex(s->mutex)) {
        OsSignalEvent(s->event);
        OsUnlockMutex(s->mutex);
        s->wakePending.store(0);
    } else {
        s->wakePending.store(1);
    }
}

// A half given back and not filled again: its decoding is under way, or a script-fed stream had
// nothing queued when it was given back. The refill thread is woken at every hand-out until the
// half is filled, so that what the script feeds meanwhile is taken before the half is due.
void WakeForUnfilledHalf(StreamState* s) {
    if (!s->ended.load(std::memory_order_relaxed) &&
        (!s->ready[0].load(std::memory_order_relaxed) || !s->ready[1].load(std::memory_order_relaxed)))
        WakeRefillThread(s);
}

// The first hand-out to the output starts the clock that the position query reads.
void StampStart(qzAudioChannel* c) {
    if (c->needsStartStamp.load(std::memory_order_relaxed) && c->needsStartStamp.exchange(0))
        c->source->playStart.store(OsMonotonicMicros());
}

void GiveBack(StreamState* s, int32_t half) {
    s->ready[half].store(0, std::memory_order_release);
    WakeRefillThread(s);
}

void StopRefillThread(StreamState* s) {
    if (!s->worker) return;
    OsLockMutex(s->mutex);
    OsRequestWorkerThreadStop(s->worker);
    OsSignalEvent(s->event);
    OsUnlockMutex(s->mutex);
    OsFreeWorkerThread(s->worker);
    s->worker = nullptr;
}

void FreeState(StreamState* s) {
    if (!s) return;
    StopRefillThread(s);
    OsFreeEvent(s->event);
    OsFreeMutex(s->mutex);
    OsFree(s->block);
    OsFree(s->historyBlock);
    OsFree(s->silence);
    s->~StreamState();
    OsFree(s);
}

// The buffers, the first half and the refill thread of a stream: 0, ERR_MEM or ERR_THREAD.
int MakeState(qzAudioChannel* c, StreamState** out) {
    qzSoundSource* source = c->source;
    void* block = OsAlloc(sizeof(StreamState), 1);
    if (!block) return ERR_MEM;
    StreamState* s = new (block) StreamState();
    *out = s;
    s->channel = c;
    s->source = source;
    s->bytesPerFrame = source->bytesPerFrame;
    s->framesPerHalf = source->rate;
    s->pass = s->startPass = c->pass.load();
    s->passes = c->passes;
    s->releaseHalf.store(-1);
    s->fillHalf = 0;
    uint64_t halfBytes = static_cast<uint64_t>(s->framesPerHalf) * s->bytesPerFrame;
    s->block = halfBytes <= UINT32_MAX / 2
                   ? static_cast<unsigned char*>(OsAlloc(sizeof(qzStreamBuffer) + halfBytes * 2, 0))
                   : nullptr;
    s->halves = s->block ? s->block + sizeof(qzStreamBuffer) : nullptr;
    s->silence = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(kSilenceFrames) * s->bytesPerFrame, 0));
    if (!s->halves || !s->silence) return ERR_MEM;
    if (source->kind == QZ_SOURCE_CUSTOM && !GetAudioAdapter()) {
        s->historyBlock = static_cast<unsigned char*>(
            OsAlloc(sizeof(qzStreamBuffer) + static_cast<size_t>(kHistoryFrames) * s->bytesPerFrame, 0));
        if (!s->historyBlock) return ERR_MEM;
        s->history = s->historyBlock + sizeof(qzStreamBuffer);
    }
    s->silenceByte = source->bits == 8 && !(source->flags & QZ_SOUNDF_SIGNED) ? 128 : 0;
    std::memset(s->silence, s->silenceByte, static_cast<size_t>(kSilenceFrames) * s->bytesPerFrame);

    // The source goes to its own position; its time fields stay as the last seek left them.
    SeekSoundSourceData(source, source->position);
    RefillDue(s);
    if (s->ended.load()) return 0;  // the whole stream fits into the first half

    s->mutex = OsAllocMutex();
    s->event = OsAllocEvent();
    if (!s->mutex || !s->event) return ERR_SEMAPHORE;
    s->worker = OsCreateWorkerThread("Stream refill", RefillThread, s, 0, kRefillStack, kRefillPriority);
    if (!s->worker) return ERR_THREAD;
    WakeRefillThread(s);
    return 0;
}

// Render side: a native script-fed stream keeps the last frames it hands out.
void KeepHandedFrames(StreamState* s, const unsigned char* data, uint32_t n) {
    if (!s->history || n == 0) return;
    const size_t bpf = s->bytesPerFrame;
    if (n > kHistoryFrames) {
        data += static_cast<size_t>(n - kHistoryFrames) * bpf;
        n = kHistoryFrames;
    }
    const uint32_t first = std::min(n, kHistoryFrames - s->historyAt);
    std::memcpy(s->history + s->historyAt * bpf, data, first * bpf);
    std::memcpy(s->history, data + first * bpf, static_cast<size_t>(n - first) * bpf);
    s->historyAt = (s->historyAt + n) % kHistoryFrames;
    s->historyFrames = std::min(kHistoryFrames, s->historyFrames + n);
}

// The last `held` frames handed out go back to the head of a custom stream's queue, in the
// history's own block, which the queue then owns.
void ReturnHeldFrames(StreamState* s, uint32_t held) {
    held = std::min(held, s->historyFrames);
    if (!s->history || held == 0) return;
    const size_t bpf = s->bytesPerFrame;
    // Oldest first: a full ring starts where the next frame would go.
    if (s->historyFrames == kHistoryFrames)
        std::rotate(s->history, s->history + s->historyAt * bpf, s->history + kHistoryFrames * bpf);
    std::memmove(s->history, s->history + static_cast<size_t>(s->historyFrames - held) * bpf, held * bpf);
    ReturnCustomStreamFrames(s->source, s->historyBlock, held);
    s->historyBlock = nullptr;
    s->history = nullptr;
}

// A custom stream's frames that were not heard go back to the head of its queue: those decoded
// and not handed out, in the halves' own block, and before them the `held` frames handed out last
// that the bus converter held; the queue then owns the blocks. The stream plays on from the first
// frame not heard. The refill thread has stopped and the render side has let go.
void ReturnUnheardFrames(StreamState* s, uint32_t held) {
    const int32_t play = s->playHalf;
    // A half handed out whole waits to be given back: it has been heard.
    const int32_t heard = s->releaseHalf.load();
    if (s->ready[play].load() && play != heard) {
        const size_t bpf = s->bytesPerFrame;
        const uint32_t rest = s->frames[play] - s->playOffset;
        // The other half follows when it was filled after this one.
        const int32_t next = play ^ 1;
        const uint32_t after = !s->last[play] && next != heard && s->ready[next].load() ? s->frames[next] : 0;
        if (rest + after > 0) {
            // The rest of the half playing goes to the start of the block, the other half's
            // frames right behind it.
            unsigned char* halves = s->halves;
            const size_t half = static_cast<size_t>(s->framesPerHalf) * bpf;
            if (play == 0) {
                std::memmove(halves, halves + s->playOffset * bpf, static_cast<size_t>(rest) * bpf);
                std::memmove(halves + static_cast<size_t>(rest) * bpf, halves + half, static_cast<size_t>(after) * bpf);
            } else {
                std::rotate(halves, halves + half + s->playOffset * bpf, halves + half + s->frames[1] * bpf);
            }
            ReturnCustomStreamFrames(s->source, s->block, rest + after);
            s->block = nullptr;
            s->halves = nullptr;
        }
    }
    ReturnHeldFrames(s, held);
}

// A start that failed leaves the source where it started: what the stream decoded meanwhile was
// never heard (a script-fed stream's frames go back to its queue).
void UndoStart(qzAudioChannel* c, StreamState* s) {
    if (s) {
        StopRefillThread(s);
        if (c->source->kind == QZ_SOURCE_CUSTOM) ReturnUnheardFrames(s, 0);
    }
    FreeState(s);
    SeekSoundSourceData(c->source, c->startFrame);
}

}  // namespace

int StartStreamChannel(int32_t n, qzAudioChannel* c) {
    qzSoundSource* source = c->source;
    // A half holds one second of the source's frames: a script-fed stream of a rate above any real
    // one would make the buffers as large as it claims (files of such rates are not opened).
    if (!source || !IsPlayableSoundRate(source->rate) || !source->bytesPerFrame ||
        (source->bits != 8 && source->bits != 16))
        return ERR_AUDIOCONVERTER;
    StreamState* s = nullptr;
    int error = MakeState(c, &s);
    if (error) {
        UndoStart(c, s);
        return error;
    }
    c->stream = s;
    // The clock of the position starts with the first frame handed to the output, once the
    // output is attached: not before the converter has been made.
    source->playOffset = static_cast<uint32_t>(static_cast<uint64_t>(source->position) * 1000 / source->rate);
    source->playStart.store(0);
    c->needsStartStamp.store(1);
    if (qzAudioAdapter* adapter = GetAudioAdapter()) {
        const qzPluginInfo* plugin = adapter->plugin;
        c->adapterChannel = plugin->AllocAudioChannel
                                ? plugin->AllocAudioChannel(adapter->output, static_cast<int32_t>(source->rate),
                                                            &MixerFeed, 0, c, 0, c->volume, source->format)
                                : nullptr;
        if (!c->adapterChannel) error = ERR_ALLOCCHANNEL;
    } else {
        qzAudioFormat format = {source->bits, source->bytesPerFrame, source->channels, source->flags};
        error = AttachBus(c, n, &format, static_cast<int32_t>(source->rate), c->volume, c->pan);
    }
    if (error) {
        c->stream = nullptr;
        UndoStart(c, s);
    }
    return error;
}

void StopStreamChannel(int32_t n, qzAudioChannel* c, int keepPosition, int32_t* passOut, uint32_t* positionOut) {
    if (qzAudioAdapter* adapter = GetAudioAdapter()) {
        if (c->adapterChannel && adapter->plugin->FreeAudioChannel)
            adapter->plugin->FreeAudioChannel(adapter->output, c->adapterChannel);
        c->adapterChannel = nullptr;
    }
    StreamState* s = StateOf(c);
    // The frames handed out last that the bus converter still holds for its rate conversion
    // were never heard (the silence it was handed after them aside).
    uint32_t held = 0;
    if (!GetAudioAdapter()) {
        held = AudioConverterHeldFrames(c->converter);
        MacDetachChannelBus(c, n);
        if (s) {
            held = held > s->trailingSilence ? held - s->trailingSilence : 0;
            held = static_cast<uint32_t>(std::min<uint64_t>(held, s->handed.load()));
        }
    }
    qzSoundSource* source = c->source;
    if (s) StopRefillThread(s);
    // Where the stream stands: the frames heard since the start, counted from the start frame and
    // pass.
    int32_t pass = c->pass.load();
    uint32_t frame = 0;
    if (s && source && source->frames) {
        uint64_t total = static_cast<uint64_t>(c->startFrame) + s->handed.load() - held;
        uint64_t passes = total / source->frames;
        pass = static_cast<int32_t>(s->startPass + (passes > INT32_MAX ? INT32_MAX : passes));
        frame = static_cast<uint32_t>(total % source->frames);
        if (s->passes > 0 && pass > s->passes) {
            pass = s->passes;
            frame = 0;
        }
    }
    if (s && keepPosition && source && source->kind == QZ_SOURCE_CUSTOM) ReturnUnheardFrames(s, held);
    FreeState(s);
    c->stream = nullptr;
    if (passOut) *passOut = pass;
    if (source) {
        SeekSoundSource(source, keepPosition ? frame : 0);
        if (keepPosition && positionOut) *positionOut = source->position;
        if (!keepPosition && source->kind == QZ_SOURCE_CUSTOM) {
            source->custom.fillPosition = 0;
            source->custom.needsPrefill = 1;
        }
    }
    OsFree(c->buffer);
    ClearChannelRecord(c);
}

void StreamNativeInput(qzAudioChannel* c, uint32_t* packets, const void** data) {
    StreamState* s = StateOf(c);
    if (!s || c->finished.load(std::memory_order_relaxed) || s->done.load(std::memory_order_relaxed)) {
        c->finished.store(1, std::memory_order_relaxed);
        *packets = 0;
        *data = nullptr;
        return;
    }
    StampStart(c);
    // The half handed out last time is the converter's no longer.
    int32_t release = s->releaseHalf.exchange(-1);
    if (release >= 0) GiveBack(s, release);
    int32_t half = s->playHalf;
    WakeForUnfilledHalf(s);
    if (!s->ready[half].load(std::memory_order_acquire)) {
        *packets = *packets < kSilenceFrames ? *packets : kSilenceFrames;
        *data = s->silence;
        s->trailingSilence += *packets;
        return;
    }
    uint32_t available = s->frames[half] - s->playOffset;
    uint32_t n = *packets < available ? *packets : available;
    const unsigned char* out =
        s->halves + (static_cast<size_t>(half) * s->framesPerHalf + s->playOffset) * s->bytesPerFrame;
    *data = out;
    *packets = n;
    s->playOffset += n;
    s->handed.fetch_add(n, std::memory_order_relaxed);
    if (n) s->trailingSilence = 0;
    KeepHandedFrames(s, out, n);
    if (s->playOffset < s->frames[half]) return;
    if (s->last[half]) {
        s->done.store(1, std::memory_order_relaxed);
        if (n == 0) {
            c->finished.store(1, std::memory_order_relaxed);
            *data = nullptr;
        }
        return;
    }
    s->playHalf = half ^ 1;
    s->playOffset = 0;
    s->releaseHalf.store(half);
}

void StreamNativeNotify(int32_t, qzAudioChannel* c, int) {
    StreamState* s = StateOf(c);
    if (s && s->wakePending.load(std::memory_order_relaxed)) WakeRefillThread(s);
}

int StreamAdapterFeed(qzAudioChannel* c, void* buffer, int frames) {
    StreamState* s = StateOf(c);
    if (!s || frames <= 0 || c->finished.load()) return 0;
    StampStart(c);
    WakeForUnfilledHalf(s);
    const uint32_t bpf = s->bytesPerFrame;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint32_t wanted = static_cast<uint32_t>(frames);
    uint32_t delivered = 0;
    while (delivered < wanted) {
        int32_t half = s->playHalf;
        if (!s->ready[half].load(std::memory_order_acquire)) {
            // Not decoded yet, or a script-fed stream that had nothing queued: silence for the
            // rest of this pull.
            std::memset(out + static_cast<size_t>(delivered) * bpf, s->silenceByte,
                        static_cast<size_t>(wanted - delivered) * bpf);
            return frames;
        }
        uint32_t available = s->frames[half] - s->playOffset;
        uint32_t n = wanted - delivered < available ? wanted - delivered : available;
        std::memcpy(out + static_cast<size_t>(delivered) * bpf,
                    s->halves + (static_cast<size_t>(half) * s->framesPerHalf + s->playOffset) * bpf,
                    static_cast<size_t>(n) * bpf);
        delivered += n;
        s->playOffset += n;
        s->handed.fetch_add(n);
        if (s->playOffset < s->frames[half]) continue;
        if (s->last[half]) {
            s->done.store(1);
            if (IsSoundEventHooked(QZ_SOUNDEVENT_MUSICEND))
                PushSoundEvent(QZ_SOUNDEVENT_MUSICEND, c->owner, 0, 0, 0, 1);
            c->endMicros = OsMonotonicMicros() + kFinishGraceMicros;
            c->finished.store(1);
            break;
        }
        s->playHalf = half ^ 1;
        s->playOffset = 0;
        GiveBack(s, half);
    }
    return static_cast<int>(delivered);
}

int IsStreamChannelFilled(const qzAudioChannel* c) {
    const StreamState* s = StateOf(c);
    if (!s) return 1;
    if (s->ended.load()) return 1;
    return s->ready[0].load() && s->ready[1].load() ? 1 : 0;
}
