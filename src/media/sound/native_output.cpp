/*
 * Feeds each audio-graph bus from its channel on the render thread. BusRender pulls frames through
 * the channel's converter, whose input callback ConverterInput picks the source by the channel's
 * state: sample data, the module replayer, a stream or video audio. The render thread writes end
 * and loop events into a one-producer, one-consumer ring, which MacPostPendingAudioEvents drains
 * on the main thread. RenderNotify marks channels whose bus is finished, and
 * MacFreeFinishedChannels tears them down under the audio mutex. A bus is always taken down in
 * this order: callback cleared, converter pointer nulled, block under way waited for, then the
 * converter disposed.
 */
#include "media/sound/native_output.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/module_replayer.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_record.h"
#include "media/sound/stream_channel.h"
#include "media/sound/video_audio.h"
#include "platform/audio_converter.h"
#include "platform/audio_graph.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/os_time.h"

namespace {

constexpr int32_t kBusRate = 48000;
// 192000 bytes hold 48000 frames of 4-byte 16-bit stereo, one second at kBusRate.
constexpr uint32_t kModuleBufferBytes = 192000;

qzMutex* gAudioMutex = nullptr;
bool gNotifyInstalled = false;

// Events the render thread noted, in order, for the main thread: a ring with one producer (the
// render thread) and one consumer (the main thread).
struct PendingEvent {
    int32_t code;
    // Copied from the channel when the event is noted, so later changes to the channel don't alter
    // it.
    qzObjectId owner;
    int32_t passMs;
    int32_t pass;
    int32_t lastPassMs;
};
// Head and tail only count up and are reduced modulo the size to index. The ring is full when tail
// minus head reaches kRingSize, and 4096, a power of two, keeps that modulo right when the
// counters wrap.
constexpr size_t kRingSize = 4096;
PendingEvent gRing[kRingSize];
std::atomic<size_t> gRingHead{0};  // next to read (main thread)
std::atomic<size_t> gRingTail{0};  // next to write (render thread)
// Counts events refused on a full ring; DroppedAudioEvents reports it.
std::atomic<uint64_t> gDropped{0};
// Lets RenderNotify wake the main thread once per block instead of once per event.
std::atomic<bool> gWakeWanted{false};

// Codes no one has hooked are not stored at all. The acquire load of head pairs with the release
// store in MacPostPendingAudioEvents, so the slot is only overwritten once it has been read. The
// release store of tail publishes the filled slot.
void NoteEvent(int32_t code, const qzAudioChannel* channel, int32_t pass) {
    if (!IsSoundEventHooked(code)) return;
    size_t tail = gRingTail.load(std::memory_order_relaxed);
    size_t head = gRingHead.load(std::memory_order_acquire);
    if (tail - head >= kRingSize) {
        gDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    gRing[tail % kRingSize] = {code, channel->owner, channel->passMs, pass, channel->lastPassMs};
    gRingTail.store(tail + 1, std::memory_order_release);
    gWakeWanted.store(true, std::memory_order_relaxed);
}

// The converter's input of a sample channel: the sound's frames from the channel's position,
// pass after pass; the last pass ends at its last frame. Render thread.
void SampleInput(qzAudioChannel* c, uint32_t* packets, const void** data) {
    const qzSound* sound = c->sound;
    // Once set, finished stays set. A missing or empty sound finishes at once.
    if (c->finished.load(std::memory_order_relaxed) || !sound || sound->frames == 0) {
        c->finished.store(1, std::memory_order_relaxed);
        *packets = 0;
        *data = nullptr;
        return;
    }
    // The first call stamps the start time and notes the loop event for pass 1.
    if (c->needsStartStamp.load(std::memory_order_relaxed)) {
        c->needsStartStamp.store(0, std::memory_order_relaxed);
        c->startMicros.store(OsMonotonicMicros(), std::memory_order_relaxed);
        NoteEvent(QZ_SOUNDEVENT_SAMPLELOOP, c, 1);
    }
    int32_t pass = c->pass.load(std::memory_order_relaxed);
    bool last = IsLastSamplePass(c, pass);
    uint32_t position = c->position.load(std::memory_order_relaxed);
    // On the last pass the end is lastPassFrames capped at the sound's length. For example, with
    // 1000 frames and lastPassFrames 400, the last pass stops at frame 400.
    uint32_t end = last ? (c->lastPassFrames < sound->frames ? c->lastPassFrames : sound->frames) : sound->frames;
    uint32_t rest = end > position ? end - position : 0;
    // Hands out at most the packets asked for, pointing straight into the sound's data.
    uint32_t n = *packets < rest ? *packets : rest;
    if (n == 0) {
        c->finished.store(1, std::memory_order_relaxed);
        *packets = 0;
        *data = nullptr;
        return;
    }
    *data = sound->data + static_cast<size_t>(position) * sound->bytesPerFrame;
    *packets = n;
    position += n;
    // Reaching the end of a pass that is not the last wraps to frame 0 and moves to
    // NextSamplePass's pass, noted as a loop event. Reaching the end of the last pass finishes the
    // channel.
    if (position >= end) {
        if (!last) {
            position = 0;
            const int32_t next = NextSamplePass(pass);
            c->pass.store(next, std::memory_order_relaxed);
            NoteEvent(QZ_SOUNDEVENT_SAMPLELOOP, c, next);
        } else {
            c->finished.store(1, std::memory_order_relaxed);
        }
    }
    c->position.store(position, std::memory_order_relaxed);
}

void ModuleInput(qzAudioChannel* c, uint32_t* packets, const void** data) {
    uint32_t n = *packets;
    // Caps n at the buffer's capacity of 4-byte frames; with 192000 bytes that is 48000 frames.
    if (n > c->bufferSize / 4) n = c->bufferSize / 4;
    if (!c->module || !c->buffer || n == 0) {
        // Silence keeps the bus running.
        if (c->buffer && n) {
            std::memset(c->buffer, 0, static_cast<size_t>(n) * 4);
            *data = c->buffer;
            *packets = n;
        } else {
            *packets = 0;
            *data = nullptr;
        }
        return;
    }
    // The channel buffer is handed out as the data, so it is rewritten on the next call.
    RenderModuleToBuffer(c->module, reinterpret_cast<int16_t*>(c->buffer), n);
    *data = c->buffer;
    *packets = n;
}

void ConverterInput(void* user, uint32_t* packets, const void** data) {
    qzAudioChannel* c = static_cast<qzAudioChannel*>(user);
    // Any other state gives the converter no packets.
    switch (c->state.load(std::memory_order_relaxed)) {
    case QZ_CHANNEL_SAMPLE: SampleInput(c, packets, data); return;
    case QZ_CHANNEL_MODULE: ModuleInput(c, packets, data); return;
    case QZ_CHANNEL_STREAM: StreamNativeInput(c, packets, data); return;
    case QZ_CHANNEL_VIDEO: VideoAudioNativeInput(c, packets, data); return;
    default: break;
    }
    *packets = 0;
    *data = nullptr;
}

// The bus render callback: the channel's next frames through its converter. It takes no lock, so
// that a command holding the audio mutex costs no sound: what it reads is set up before the bus
// gets its callback, and taken down only once the bus has lost it and the block under way has been
// rendered (MacDetachChannelBus); a converter replaced meanwhile goes after that block as well.
void BusRender(void* refCon, float* out, int32_t frames) {
    qzAudioChannel* c = static_cast<qzAudioChannel*>(refCon);
    int32_t state = c->state.load(std::memory_order_acquire);
    // Only states from QZ_CHANNEL_SAMPLE to QZ_CHANNEL_VIDEO render. The acquire load pairs with
    // the release stores in MacDetachChannelBus and MacSetChannelAttributes. A null converter
    // leaves out untouched.
    if (state < QZ_CHANNEL_SAMPLE || state > QZ_CHANNEL_VIDEO) return;
    if (qzAudioConverter* converter = std::atomic_ref<qzAudioConverter*>(c->converter).load(std::memory_order_acquire))
        AudioConverterFill(converter, ConverterInput, c, out, frames);
}

// Before and after every block: finished channels get their end noted and their bus silenced.
// Skipped while the audio mutex is busy; what it would have done then happens a block later.
void RenderNotify(void*, int after) {
    qzAudioChannel* channels = GetSoundChannels();
    int32_t count = GetSoundChannelCount();
    // A failed try-lock also skips this block's main-thread wake.
    if (!channels || !OsTryLockMutex(gAudioMutex)) return;
    for (int32_t i = 0; i < count; i++) {
        qzAudioChannel* c = &channels[i];
        // Channels already marked are skipped, so each end event is noted only once.
        if (c->busFinished.load(std::memory_order_relaxed)) continue;
        int32_t state = c->state.load(std::memory_order_relaxed);
        if (state == QZ_CHANNEL_STREAM) {
            StreamNativeNotify(i, c, after);
            if (after && c->finished.load(std::memory_order_relaxed)) {
                NoteEvent(QZ_SOUNDEVENT_MUSICEND, c, 0);
                AudioGraphClearBusCallback(i);
            }
        } else if (state == QZ_CHANNEL_SAMPLE && after && c->finished.load(std::memory_order_relaxed)) {
            NoteEvent(QZ_SOUNDEVENT_SAMPLEEND, c, c->pass.load(std::memory_order_relaxed));
            AudioGraphClearBusCallback(i);
        }
        // Marks every finished channel after the block, whatever its state. The release store
        // pairs with the acquire loads in MacFreeFinishedChannels.
        if (after && c->finished.load(std::memory_order_relaxed)) c->busFinished.store(1, std::memory_order_release);
    }
    OsUnlockMutex(gAudioMutex);
    // Clearing the flag here means later events must ask for a wake again.
    if (gWakeWanted.exchange(false)) AudioGraphWakeMainThread();
}

// The acquire load of tail pairs with the release store in NoteEvent, so the slot's contents are
// visible.
bool AnyPendingEvent() {
    return gRingHead.load(std::memory_order_relaxed) != gRingTail.load(std::memory_order_acquire);
}

}  // namespace

// The cube root of volume/64, so 64 gives 1.0 and 8 gives 0.5.
float MacVolumeToGain(int32_t volume) { return static_cast<float>(std::cbrt(volume * 0.015625)); }

float PanToValue(int32_t pan) {
    // 128 maps to exactly 0.5 instead of 128/255, which is about 0.502; 0 gives 0 and 255 gives 1.
    if (pan == 128) return 0.5f;
    return static_cast<float>(pan / 255.0);
}

// A second call keeps the existing mutex; a failed allocation gives ERR_SEMAPHORE.
int MacCreateAudioMutex() {
    if (gAudioMutex) return 0;
    gAudioMutex = OsAllocMutex();
    return gAudioMutex ? 0 : ERR_SEMAPHORE;
}

void MacFreeAudioMutex() {
    OsFreeMutex(gAudioMutex);
    gAudioMutex = nullptr;
}

qzMutex* AudioMutex() { return gAudioMutex; }

// An already-open graph returns 0 without resetting the ring. Otherwise the ring and drop count
// are reset before RenderNotify is installed. Open errors other than ERR_MEM become ERR_OPENAUDIO.
int MacOpenAudio(int32_t, int32_t busCount) {
    if (AudioGraphIsOpen()) return 0;
    std::string why;
    if (int error = AudioGraphOpen(busCount, &why)) return error == ERR_MEM ? ERR_MEM : ERR_OPENAUDIO;
    gRingHead.store(0);
    gRingTail.store(0);
    gDropped.store(0);
    AudioGraphSetRenderNotify(RenderNotify, nullptr);
    gNotifyInstalled = true;
    return 0;
}

void MacStopAudio() {
    // The notify callback is removed before the graph stops.
    if (gNotifyInstalled) AudioGraphSetRenderNotify(nullptr, nullptr);
    gNotifyInstalled = false;
    AudioGraphStop();
}

void MacCloseAudio() {
    MacStopAudio();
    AudioGraphClose();
}

int32_t OutputRate() { return AudioGraphRate(); }

// The converter turns format at `rate` into the graph's rate. Volume and pan are set before the
// callback is installed, so the first block already plays at them. If installing the callback
// fails, the converter is disposed and cleared.
int AttachBus(qzAudioChannel* channel, int32_t n, const qzAudioFormat* format, int32_t rate, int32_t volume,
              int32_t pan) {
    qzAudioConverter* converter = nullptr;
    int error = AudioConverterNew(format, rate, AudioGraphRate(), &converter);
    if (error) return error == ERR_MEM ? ERR_MEM : ERR_AUDIOCONVERTER;
    channel->converter = converter;
    MacSetBusVolume(n, volume);
    MacSetBusPan(n, pan);
    if (AudioGraphSetBusCallback(n, BusRender, channel, format->channels) != 0) {
        AudioConverterDispose(converter);
        channel->converter = nullptr;
        return ERR_RENDERCALLBACK;
    }
    return 0;
}

// No converter is made here; the pan comes from the channel record.
int StartVideoBus(qzAudioChannel* channel, int32_t n, uint32_t channels, int32_t volume) {
    MacSetBusVolume(n, volume);
    MacSetBusPan(n, channel->pan);
    return AudioGraphSetBusCallback(n, BusRender, channel, channels) != 0 ? ERR_RENDERCALLBACK : 0;
}

int MacOpenSampleBus(qzAudioChannel* channel, int32_t n, int32_t pitch, int32_t volume, int32_t pan) {
    const qzSound* sound = channel->sound;
    // The pitch passed to AttachBus is the sound's input rate.
    qzAudioFormat format = {sound->bits, sound->bytesPerFrame, sound->channels, sound->flags};
    return AttachBus(channel, n, &format, pitch, volume, pan);
}

int MacOpenStreamBus(qzAudioChannel* channel, int32_t n) {
    channel->bufferSize = kModuleBufferBytes;
    channel->buffer = static_cast<unsigned char*>(OsAlloc(kModuleBufferBytes, 0));
    if (!channel->buffer) {
        channel->bufferSize = 0;
        return ERR_MEM;
    }
    // Module and stream data arrive as 16-bit signed stereo in host order at kBusRate.
    qzAudioFormat format = {16, 4, 2, QZ_SOUNDF_HOSTORDER | QZ_SOUNDF_SIGNED};
    int error = AttachBus(channel, n, &format, kBusRate, channel->volume, channel->pan);
    if (error) {
        OsFree(channel->buffer);
        channel->buffer = nullptr;
        channel->bufferSize = 0;
    }
    return error;
}

void MacDetachChannelBus(qzAudioChannel* channel, int32_t n) {
    AudioGraphClearBusCallback(n);
    // The pointer is kept before nulling so it can be disposed after the wait.
    qzAudioConverter* converter = channel->converter;
    std::atomic_ref<qzAudioConverter*>(channel->converter).store(nullptr, std::memory_order_release);
    // The block under way may still render the bus: the channel's converter and what its input
    // reads stay until that block is done.
    AudioGraphWaitRender();
    AudioConverterDispose(converter);
}

void MacDetachChannelBusByIndex(int32_t n) {
    if (qzAudioChannel* channels = GetSoundChannels()) MacDetachChannelBus(&channels[n], n);
}

void MacFreeChannelBus(int32_t n) {
    qzAudioChannel* channels = GetSoundChannels();
    if (!channels) return;
    MacDetachChannelBus(&channels[n], n);
    // The buffer is freed only after the detach, since converter input may read it until the block
    // under way is done.
    OsFree(channels[n].buffer);
    ClearChannelRecord(&channels[n]);
}

void MacSetBusVolume(int32_t n, int32_t volume) { AudioGraphSetBusGain(n, MacVolumeToGain(volume)); }

void MacSetBusPan(int32_t n, int32_t pan) { AudioGraphSetBusPan(n, PanToValue(pan)); }

void MacSetChannelVolume(int32_t n, int32_t volume) { MacSetBusVolume(n, volume); }

// -1 leaves volume, pan or rate unchanged. Volume and pan are stored and applied at once. Returns
// 0 when there are no channels.
int MacSetChannelAttributes(int32_t n, int32_t rate, int32_t volume, int32_t pan) {
    qzAudioChannel* channels = GetSoundChannels();
    if (!channels) return 0;
    qzAudioChannel* c = &channels[n];
    if (volume != -1) {
        c->volume = volume;
        MacSetBusVolume(n, volume);
    }
    if (pan != -1) {
        c->pan = pan;
        MacSetBusPan(n, pan);
    }
    // A channel with no sound or no converter keeps its pitch.
    if (rate == -1 || rate == c->pitch || !c->sound || !c->converter) return 0;
    // A new converter for the new rate, made here and swapped in; the position in the sound goes
    // on. The block under way may still render through the old one, which goes after it.
    const qzSound* sound = c->sound;
    qzAudioFormat format = {sound->bits, sound->bytesPerFrame, sound->channels, sound->flags};
    qzAudioConverter* converter = nullptr;
    // The converter is built before locking, so the mutex is not held during that work.
    if (int error = AudioConverterNew(&format, rate, AudioGraphRate(), &converter))
        return error == ERR_MEM ? ERR_MEM : ERR_AUDIOCONVERTER;
    OsLockMutex(gAudioMutex);
    qzAudioConverter* old = c->converter;
    std::atomic_ref<qzAudioConverter*>(c->converter).store(converter, std::memory_order_release);
    c->pitch = rate;
    OsUnlockMutex(gAudioMutex);
    AudioGraphWaitRender();
    AudioConverterDispose(old);
    return 0;
}

void MacPostPendingAudioEvents() {
    // While an audio adapter exists or there are no channels, events stay in the ring.
    if (GetAudioAdapter() || !GetSoundChannels() || GetSoundChannelCount() < 1) return;
    while (AnyPendingEvent()) {
        size_t head = gRingHead.load(std::memory_order_relaxed);
        // The slot is copied before head is released, since NoteEvent may overwrite it after that.
        PendingEvent e = gRing[head % kRingSize];
        gRingHead.store(head + 1, std::memory_order_release);
        PushSoundEvent(e.code, e.owner, e.passMs, e.pass, e.lastPassMs, 0);
    }
}

void MacFreeFinishedChannels() {
    // Pending events go out first, so end events are posted before the channel records are
    // cleared.
    MacPostPendingAudioEvents();
    qzAudioChannel* channels = GetSoundChannels();
    int32_t count = GetSoundChannelCount();
    if (!channels) return;
    bool any = false;
    // A check without the lock avoids taking the mutex when no channel is finished.
    for (int32_t i = 0; i < count && !any; i++) any = channels[i].busFinished.load(std::memory_order_acquire) != 0;
    if (!any) return;
    OsLockMutex(gAudioMutex);
    for (int32_t i = 0; i < count; i++) {
        qzAudioChannel* c = &channels[i];
        if (!c->busFinished.load(std::memory_order_acquire)) continue;
        int32_t state = c->state.load(std::memory_order_relaxed);
        // Stream channels are stopped through StopStreamChannel; the others are detached, their
        // buffer freed and the record cleared.
        if (state == QZ_CHANNEL_STREAM) {
            StopStreamChannel(i, c, 0, nullptr, nullptr);
        } else {
            MacDetachChannelBus(c, i);
            OsFree(c->buffer);
            ClearChannelRecord(c);
        }
    }
    OsUnlockMutex(gAudioMutex);
}

uint64_t DroppedAudioEvents() { return gDropped.load(); }
