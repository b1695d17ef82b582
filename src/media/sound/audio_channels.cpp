/*
 * Manages one fixed table of audio channels, each playing a sample, a stream, a module or a
 * video's sound, and hands them either to the native output or to an installed audio-adapter
 * plugin. The global gAdapter decides the path: when it is null the native bus functions do the
 * work, otherwise the plugin's function table is called and the plugin pulls PCM through
 * MixerFeed. Commands pick a channel by scanning only the first gChannelCount records, fill it,
 * then attach it to a bus or an adapter channel. The render side advances the position, pass and
 * finished flags. SoundHousekeeping, run before most searches, later frees the channels that have
 * finished.
 */
#include "media/sound/audio_channels.h"

#include <cstring>
#include <new>

#include "base/error_codes.h"
#include "base/out_of_memory.h"
#include "media/sound/module_replayer.h"
#include "media/sound/native_output.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_record.h"
#include "media/sound/sound_source.h"
#include "media/sound/stream_channel.h"
#include "media/sound/video_audio.h"
#include "platform/audio_converter.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/os_time.h"
#include "platform/plugin_api.h"
#include "runtime/applet_version.h"
#include "runtime/plugin_manager.h"

namespace {

// The count used when no adapter count and no positive setting is given.
constexpr int32_t kDefaultChannels = 8;
// Module channels on the adapter path are always opened at this rate, as 16-bit stereo.
constexpr int32_t kModuleRate = 48000;
constexpr int32_t kDefaultAdapterBuffer = 2048;
// The delay between a sample's last frame being handed out and housekeeping freeing the channel.
constexpr uint64_t kFinishGraceMicros = 1000000;

// Holds gChannelCount table records followed by QZ_FILM_SOUND_CHANNELS film records, or is null
// while closed.
qzAudioChannel* gChannels = nullptr;
int32_t gChannelCount = 0;
bool gOpened = false;
qzAudioAdapter gAdapterRecord = {};
// Points at gAdapterRecord while an adapter is installed; null selects the native output
// everywhere.
qzAudioAdapter* gAdapter = nullptr;

qzMutex* Mutex() { return AudioMutex(); }

// Scope guard for the audio mutex. When AudioMutex gives null, it does no locking at all.
struct AudioLock {
    AudioLock() {
        if (Mutex()) OsLockMutex(Mutex());
    }
    ~AudioLock() {
        if (Mutex()) OsUnlockMutex(Mutex());
    }
};

// Only the table is scanned, so film records are never handed out here.
int32_t FirstFreeChannel() {
    for (int32_t i = 0; i < gChannelCount; i++) {
        if (gChannels[i].state.load() == QZ_CHANNEL_FREE) return i;
    }
    return -1;
}

// Only the native path has pending events to post before a stop.
void PostPendingNative() {
    if (!gAdapter) MacPostPendingAudioEvents();
}

// Releases channel n with the audio mutex held.
void ReleaseLocked(int32_t n) {
    // The caller must hold the lock and pass an index inside the allocated records. The converter
    // is left in place, and only the buffer is freed before the record is zeroed.
    qzAudioChannel* c = &gChannels[n];
    if (gAdapter) {
        if (c->adapterChannel && gAdapter->plugin->FreeAudioChannel)
            gAdapter->plugin->FreeAudioChannel(gAdapter->output, c->adapterChannel);
    } else {
        MacDetachChannelBus(c, n);
    }
    OsFree(c->buffer);
    ClearChannelRecord(c);
}

// The frame count and milliseconds of a played sample: the pass length, and with a time limit
// the number of passes and what the last one plays.
void SetPasses(qzAudioChannel* c, uint32_t frames, int32_t pitch, int32_t timeMs, int32_t passes) {
    // Example: 44100 frames at pitch 22050 give passMs 2000.
    c->passMs = static_cast<int32_t>(static_cast<double>(frames) * 1000.0 / pitch);
    // A negative time means the passes count rules, and every pass plays the whole sample.
    if (timeMs < 0) {
        c->passes = passes;
        c->lastPassFrames = frames;
        c->lastPassMs = c->passMs;
        return;
    }
    if (c->passMs > 0) {
        // Example: passMs 2000 and timeMs 5000 give 3 passes, lastPassMs 1000 and lastPassFrames
        // 22050 at pitch 22050. With timeMs 4000 the third pass gets 0 frames, so the sound ends
        // right at 4000 ms.
        int64_t count = timeMs / c->passMs + 1;
        // The count is 64-bit, so a huge time clamps to INT32_MAX instead of wrapping.
        c->passes = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
        c->lastPassMs = timeMs % c->passMs;
        c->lastPassFrames = static_cast<uint32_t>(static_cast<int64_t>(pitch) * c->lastPassMs / 1000);
        return;
    }
    // A sound shorter than a millisecond: the passes come from the frames the time asks for.
    uint64_t total = static_cast<uint64_t>(timeMs) * static_cast<uint64_t>(pitch) / 1000;
    // Example: 10 frames at 48000 give passMs 0. Then timeMs 1 gives total 48, 5 passes, and 8
    // frames in the last one. An empty sample plays one pass of nothing.
    uint64_t count = frames ? total / frames + 1 : 1;
    c->passes = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    c->lastPassFrames = frames ? static_cast<uint32_t>(total % frames) : 0;
    c->lastPassMs = 0;
}

// The caller must have an adapter installed. The channel record goes to the plugin as user data,
// and MixerFeed later receives it as its channel argument.
void* AllocAdapterChannel(qzAudioChannel* c, int32_t rate, int32_t volume, int32_t format) {
    const qzPluginInfo* plugin = gAdapter->plugin;
    if (!plugin->AllocAudioChannel) return nullptr;
    return plugin->AllocAudioChannel(gAdapter->output, rate, &MixerFeed, 0, c, 0, volume, format);
}

// Copies frames of a sample into an adapter's buffer, pass after pass.
int FeedSample(qzAudioChannel* c, unsigned char* out, int frames) {
    // Runs on the adapter's thread through MixerFeed. After finishing, it returns 0 for each call
    // until housekeeping frees the channel.
    const qzSound* sound = c->sound;
    if (c->finished.load() || !sound || sound->frames == 0) return 0;
    // The exchange makes sure only the first feed stamps the start time and reports pass 1.
    if (c->needsStartStamp.exchange(0)) {
        c->startMicros.store(OsMonotonicMicros());
        if (IsSoundEventHooked(QZ_SOUNDEVENT_SAMPLELOOP))
            PushSoundEvent(QZ_SOUNDEVENT_SAMPLELOOP, c->owner, c->passMs, 1, c->lastPassMs, 1);
    }
    const uint32_t bpf = sound->bytesPerFrame;
    int delivered = 0;
    while (delivered < frames) {
        int32_t pass = c->pass.load();
        bool last = IsLastSamplePass(c, pass);
        // The last pass stops at lastPassFrames, capped to the sample's length, so a 0 there ends
        // the sound at once.
        uint32_t end = last ? (c->lastPassFrames < sound->frames ? c->lastPassFrames : sound->frames) : sound->frames;
        uint32_t position = c->position.load();
        uint32_t rest = end > position ? end - position : 0;
        uint32_t n =
            static_cast<uint32_t>(frames - delivered) < rest ? static_cast<uint32_t>(frames - delivered) : rest;
        std::memcpy(out + static_cast<size_t>(delivered) * bpf, sound->data + static_cast<size_t>(position) * bpf,
                    static_cast<size_t>(n) * bpf);
        delivered += static_cast<int>(n);
        position += n;
        c->position.store(position);
        // This branch is taken when the request ran out before the pass end, so the loop ends with
        // delivered equal to frames.
        if (position < end) continue;
        if (last) {
            if (IsSoundEventHooked(QZ_SOUNDEVENT_SAMPLEEND))
                PushSoundEvent(QZ_SOUNDEVENT_SAMPLEEND, c->owner, c->passMs, pass, c->lastPassMs, 1);
            // Only the deadline is set here, and the channel is freed later by SoundHousekeeping.
            // A return below frames tells the adapter the data ran out.
            c->endMicros = OsMonotonicMicros() + kFinishGraceMicros;
            c->finished.store(1);
            break;
        }
        // Every pass other than the last rewinds to frame 0. With passes 0 no pass is ever the
        // last, so the sample loops until it is stopped.
        c->position.store(0);
        const int32_t next = NextSamplePass(pass);
        c->pass.store(next);
        if (IsSoundEventHooked(QZ_SOUNDEVENT_SAMPLELOOP))
            PushSoundEvent(QZ_SOUNDEVENT_SAMPLELOOP, c->owner, c->passMs, next, c->lastPassMs, 1);
    }
    return delivered;
}

// Returns the first busy table channel holding the sound, or -1.
int32_t FindChannelOf(const qzSound* sound) {
    for (int32_t i = 0; i < gChannelCount; i++) {
        if (gChannels[i].state.load() != QZ_CHANNEL_FREE && gChannels[i].sound == sound) return i;
    }
    return -1;
}

// Any kind other than source or module never matches, so it gives -1.
int32_t FindMusicChannel(int32_t kind, const void* object) {
    for (int32_t i = 0; i < gChannelCount; i++) {
        const qzAudioChannel& c = gChannels[i];
        if (c.state.load() == QZ_CHANNEL_FREE) continue;
        if ((kind == QZ_MUSIC_SOURCE && c.source == object) || (kind == QZ_MUSIC_MODULE && c.module == object))
            return i;
    }
    return -1;
}

}  // namespace

qzAudioChannel* GetSoundChannels() { return gChannels; }

int32_t GetSoundChannelCount() { return gChannelCount; }

qzAudioAdapter* GetAudioAdapter() { return gAdapter; }

bool AreSoundChannelsOpen() { return gOpened; }

// Example: 100 becomes 64, and -5 becomes 0.
int32_t ClampVolume(int32_t volume) { return volume < 0 ? 0 : volume > 64 ? 64 : volume; }

// Only zeroes the record. Callers must free the buffer, the converter and the adapter channel
// first, or those are lost.
void ClearChannelRecord(qzAudioChannel* c) {
    c->sound = nullptr;
    c->source = nullptr;
    c->module = nullptr;
    c->state.store(QZ_CHANNEL_FREE);
    c->owner = qzObjectId{0, nullptr};
    c->passes = 0;
    c->pass.store(0);
    c->lastPassFrames = 0;
    c->lastPassMs = 0;
    c->passMs = 0;
    c->startFrame = 0;
    c->volume = 0;
    c->pitch = 0;
    c->pan = 0;
    c->needsStartStamp.store(0);
    c->startMicros.store(0);
    c->finished.store(0);
    c->position.store(0);
    c->adapterChannel = nullptr;
    c->endMicros = 0;
    c->music = nullptr;
    c->stream = nullptr;
    c->video = nullptr;
    c->converter = nullptr;
    c->busFinished.store(0);
    c->buffer = nullptr;
    c->bufferSize = 0;
}

int InitSoundChannels(int32_t channelSetting, int32_t deviceSetting) {
    // A second call while open does nothing and succeeds.
    if (gOpened) return 0;
    // Channels left by a start whose opening of the output ran out of memory and unwound through
    // here go before new ones are made.
    FreeSoundChannels();
    // channelSetting of 0 or below falls back to 8, so only a negative adapter channel count
    // reaches the error below.
    int32_t count = gAdapter ? gAdapter->channelCount : channelSetting > 0 ? channelSetting : kDefaultChannels;
    if (count < 0) return ERR_OPENAUDIO;
    // The film records live behind the table in the same allocation.
    qzAudioChannel* channels = new (std::nothrow) qzAudioChannel[count + QZ_FILM_SOUND_CHANNELS];
    if (!channels) return ERR_MEM;
    for (int32_t i = 0; i < count + QZ_FILM_SOUND_CHANNELS; i++) ClearChannelRecord(&channels[i]);
    gChannels = channels;
    gChannelCount = count;
    int error = 0;
    if (gAdapter) {
        gAdapter->output = gAdapter->plugin->OpenAudio ? gAdapter->plugin->OpenAudio(0, nullptr) : nullptr;
        if (!gAdapter->output) error = ERR_OPENAUDIO;
    } else {
        error = MacOpenAudio(deviceSetting, count + QZ_FILM_SOUND_CHANNELS);
    }
    // On failure the table is dropped again and gOpened stays false, so a later call retries from
    // scratch.
    if (error) {
        delete[] gChannels;
        gChannels = nullptr;
        gChannelCount = 0;
        return error;
    }
    gOpened = true;
    return 0;
}

// Closes only the output and keeps the table. A call while closed does nothing.
void CloseSoundOutput() {
    if (!gOpened) return;
    if (gAdapter) {
        if (gAdapter->output && gAdapter->plugin->CloseAudio) gAdapter->plugin->CloseAudio(gAdapter->output);
        gAdapter->output = nullptr;
    } else {
        MacCloseAudio();
    }
    gOpened = false;
}

void FreeSoundChannels() {
    CloseSoundOutput();
    // Unlike ReleaseLocked, this loop also covers the film records and disposes their converters.
    for (int32_t i = 0; gChannels && i < gChannelCount + QZ_FILM_SOUND_CHANNELS; i++) {
        AudioConverterDispose(gChannels[i].converter);
        OsFree(gChannels[i].buffer);
        ClearChannelRecord(&gChannels[i]);
    }
    delete[] gChannels;
    gChannels = nullptr;
    gChannelCount = 0;
}

void SoundHousekeeping() {
    if (!gChannels) return;
    // The native path keeps its own list of finished buses.
    if (!gAdapter) {
        MacFreeFinishedChannels();
        return;
    }
    // A channel is freed only once it is finished and its grace deadline has passed.
    uint64_t now = OsMonotonicMicros();
    AudioLock lock;
    for (int32_t i = 0; i < gChannelCount; i++) {
        qzAudioChannel* c = &gChannels[i];
        if (!c->finished.load() || now < c->endMicros) continue;
        // Stream channels hold state of their own, so they go through the stream code rather than
        // a plain release.
        if (c->state.load() == QZ_CHANNEL_STREAM)
            StopStreamChannel(i, c, 0, nullptr, nullptr);
        else
            ReleaseLocked(i);
    }
}

// The size argument is not read here. Housekeeping runs first so that finished channels can be
// reused.
int PlaySoundOnChannel(qzSound* sound, const qzObjectId& owner, int32_t format, uint32_t, int32_t pitch, int32_t volume,
                       int32_t pan, int32_t timeMs, int32_t passes, int32_t* channelOut) {
    if (channelOut) *channelOut = -1;
    SoundHousekeeping();
    int32_t n = FirstFreeChannel();
    if (n < 0) return ERR_NOCHANNEL;
    qzAudioChannel* c = &gChannels[n];
    ClearChannelRecord(c);
    c->sound = sound;
    c->owner = owner;
    // Passes count from 1, and the start stamp is taken on the first feed.
    c->pass.store(1);
    c->needsStartStamp.store(1);
    c->volume = volume;
    c->pitch = pitch;
    c->pan = pan;
    SetPasses(c, sound->frames, pitch, timeMs, passes);
    if (!gAdapter) {
        // On the native path the sample stays silent in the starting state until
        // StartPendingSamples, which lets several samples begin together.
        c->state.store(QZ_CHANNEL_STARTING);
        int error = MacOpenSampleBus(c, n, pitch, volume, pan);
        if (error) {
            ClearChannelRecord(c);
            return error;
        }
    } else {
        // The state is set before allocation, which hands this record to the plugin as MixerFeed's
        // channel.
        c->state.store(QZ_CHANNEL_SAMPLE);
        c->adapterChannel = AllocAdapterChannel(c, pitch, volume, format);
        if (!c->adapterChannel) {
            ClearChannelRecord(c);
            return ERR_ALLOCCHANNEL;
        }
        // The pan is sent only when it differs from centre. The -1 values leave volume and pitch
        // as they are.
        if (pan != 128) SetSoundChannelAttributes(n, -1, -1, pan);
    }
    if (channelOut) *channelOut = n;
    return 0;
}

void StartPendingSamples() {
    if (!gChannels) return;
    AudioLock lock;
    for (int32_t i = 0; i < gChannelCount; i++) {
        int32_t expected = QZ_CHANNEL_STARTING;
        // Only starting channels are switched to playing, all within one hold of the lock.
        gChannels[i].state.compare_exchange_strong(expected, QZ_CHANNEL_SAMPLE);
    }
}

void StopSoundChannels(const qzSound* sound) {
    if (!gChannels) return;
    PostPendingNative();
    AudioLock lock;
    for (int32_t i = 0; i < gChannelCount; i++) {
        qzAudioChannel* c = &gChannels[i];
        int32_t state = c->state.load();
        // A non-null sound matches channels in any busy state. A null sound matches only sample
        // channels, starting ones included.
        bool match = sound ? (state != QZ_CHANNEL_FREE && c->sound == sound)
                           : (state == QZ_CHANNEL_SAMPLE || state == QZ_CHANNEL_STARTING);
        if (match) ReleaseLocked(i);
    }
}

void ReleaseChannel(int32_t n) {
    // Film records are outside the accepted range.
    if (!gChannels || n < 0 || n >= gChannelCount) return;
    AudioLock lock;
    ReleaseLocked(n);
}

int IsSoundPlaying(const qzSound* sound) {
    SoundHousekeeping();
    return gChannels && FindChannelOf(sound) >= 0 ? 1 : 0;
}

void SetSampleChannelAttributes(const qzSound* sound, int32_t pitch, int32_t volume, int32_t pan) {
    SoundHousekeeping();
    if (!gChannels) return;
    int32_t n = FindChannelOf(sound);
    if (n < 0) return;
    if (gAdapter) {
        SetSoundChannelAttributes(n, pitch, volume, pan);
        return;
    }
    // A new rate needs a new converter: memory running out for it is the command's error.
    ThrowIfOutOfMemory(MacSetChannelAttributes(n, pitch, volume, pan));
}

// Both outputs are -1 when 0 is returned.
int GetSampleChannelPosition(const qzSound* sound, int32_t* ms, int32_t* pass) {
    *ms = -1;
    *pass = -1;
    if (!gChannels) return 0;
    int32_t n = FindChannelOf(sound);
    if (n < 0) return 0;
    const qzAudioChannel* c = &gChannels[n];
    uint64_t start = c->startMicros.load();
    uint64_t now = OsMonotonicMicros();
    *ms = start && now > start ? static_cast<int32_t>((now - start) / 1000) : 0;
    *pass = c->pass.load() - 1;
    return 1;
}

int PlayMusicOnChannel(int32_t kind, void* object, const qzObjectId& owner, int32_t passes, int32_t pass,
                       int32_t volume, void* music) {
    if (!gChannels) return ERR_NOCHANNEL;
    if (kind == QZ_MUSIC_SOURCE) {
        SoundHousekeeping();
        int32_t n = FirstFreeChannel();
        if (n < 0) return ERR_NOCHANNEL;
        qzAudioChannel* c = &gChannels[n];
        qzSoundSource* source = static_cast<qzSoundSource*>(object);
        ClearChannelRecord(c);
        c->owner = owner;
        c->volume = volume;
        c->pan = QZ_PAN_CENTRE;
        c->passes = passes;
        c->pass.store(pass);
        c->needsStartStamp.store(1);
        c->music = music;
        c->source = source;
        // The stream remembers where the source stood, for the stream channel code.
        c->startFrame = source->position;
        // The state is set before StartStreamChannel, and a failed start clears the record again.
        c->state.store(QZ_CHANNEL_STREAM);
        int error = StartStreamChannel(n, c);
        if (error) ClearChannelRecord(c);
        return error;
    }
    SoundHousekeeping();
    int32_t n = FirstFreeChannel();
    if (n < 0) return ERR_NOCHANNEL;
    qzAudioChannel* c = &gChannels[n];
    ClearChannelRecord(c);
    c->owner = owner;
    c->module = static_cast<qzModule*>(object);
    c->volume = volume;
    c->pan = QZ_PAN_CENTRE;
    c->music = music;
    c->state.store(QZ_CHANNEL_MODULE);
    int error = 0;
    if (gAdapter) {
        // Modules always render 16-bit stereo at 48000 Hz, whatever the sample format.
        c->adapterChannel = AllocAdapterChannel(c, kModuleRate, volume, QZ_SOUNDFMT_S16_STEREO);
        if (!c->adapterChannel) error = ERR_ALLOCCHANNEL;
    } else {
        error = MacOpenStreamBus(c, n);
    }
    if (error) ClearChannelRecord(c);
    return error;
}

void StopMusicOnChannel(int32_t kind, void* object, int keepPosition, int32_t* passOut, uint32_t* positionOut) {
    if (!gChannels) return;
    PostPendingNative();
    if (kind == QZ_MUSIC_SOURCE) {
        AudioLock lock;
        int32_t n = FindMusicChannel(kind, object);
        // The keep flag and the out pointers are handled by the stream code, under the lock.
        if (n >= 0) StopStreamChannel(n, &gChannels[n], keepPosition, passOut, positionOut);
        return;
    }
    {
        AudioLock lock;
        int32_t n = FindMusicChannel(kind, object);
        if (n >= 0) ReleaseLocked(n);
    }
    // The rewind happens after the lock is released, and it runs even when the module had no
    // channel.
    if (!keepPosition && object) RewindModule(static_cast<qzModule*>(object));
}

void SetMusicChannelVolume(int32_t kind, void* object, int32_t volume) {
    SoundHousekeeping();
    if (!gChannels) return;
    int32_t n = FindMusicChannel(kind, object);
    if (n < 0) return;
    // On the adapter path SetSoundChannelAttributes stores the volume again and sends it to the
    // plugin.
    gChannels[n].volume = volume;
    if (gAdapter)
        SetSoundChannelAttributes(n, -1, volume, -1);
    else
        MacSetChannelVolume(n, volume);
}

int IsMusicOnChannel(int32_t kind, const void* object) {
    SoundHousekeeping();
    return gChannels && FindMusicChannel(kind, object) >= 0 ? 1 : 0;
}

int32_t ModulePosition(qzModule* module, int32_t query, int32_t value) {
    if (!module) return -1;
    // Setting a jump needs no channel, while the queries below give -1 for a module that is not
    // playing.
    if (query == 0) return QueryModulePosition(module, 0, value);
    if (!gChannels || FindMusicChannel(QZ_MUSIC_MODULE, module) < 0) return -1;
    return QueryModulePosition(module, query, 0);
}

void RenderMusicBlock(int32_t kind, void* object, void* buffer, uint32_t frames, uint32_t* framesOut, int* end) {
    *framesOut = 0;
    if (end) *end = 0;
    if (kind == QZ_MUSIC_SOURCE) {
        *framesOut = DecodeSoundSource(static_cast<qzSoundSource*>(object), buffer, frames, end);
        return;
    }
    // A null module ends at once with 0 frames.
    if (!object) {
        if (end) *end = 1;
        return;
    }
    // A module always fills the whole request and never reports an end.
    RenderModuleToBuffer(static_cast<qzModule*>(object), static_cast<int16_t*>(buffer), frames);
    *framesOut = frames;
}

void SetSoundChannelAttributes(int32_t n, int32_t pitch, int32_t volume, int32_t pan) {
    // On the native path this does nothing. The range includes the film records behind the table.
    if (!gAdapter || !gChannels || n < 0 || n >= gChannelCount + QZ_FILM_SOUND_CHANNELS) return;
    qzAudioChannel* c = &gChannels[n];
    // There are at most three tags plus the zero terminator, using key 1 for volume, 2 for pan and
    // 3 for pitch.
    qzTagItem tags[4];
    int count = 0;
    if (volume != -1) {
        tags[count++] = {1, volume};
        c->volume = volume;
    }
    if (pan != -1) {
        tags[count++] = {2, pan};
        c->pan = pan;
    }
    if (pitch != -1) {
        tags[count++] = {3, pitch};
        c->pitch = pitch;
    }
    tags[count] = {0, 0};
    // The record keeps the new values even when the plugin has no setter or no channel exists.
    if (count && c->adapterChannel && gAdapter->plugin->SetChannelAttributes)
        gAdapter->plugin->SetChannelAttributes(gAdapter->output, c->adapterChannel, tags);
}

int MixerFeed(void*, void*, void* buffer, int frames, void* channel) {
    qzAudioChannel* c = static_cast<qzAudioChannel*>(channel);
    if (!c || frames <= 0) return 0;
    switch (c->state.load()) {
    case QZ_CHANNEL_MODULE: {
        if (!c->module) {
            // Module frames are 16-bit stereo, four bytes each, so a missing module yields silence
            // of the full length.
            std::memset(buffer, 0, static_cast<size_t>(frames) * 4);
            return frames;
        }
        RenderModuleToBuffer(c->module, static_cast<int16_t*>(buffer), static_cast<uint32_t>(frames));
        return frames;
    }
    case QZ_CHANNEL_SAMPLE: return FeedSample(c, static_cast<unsigned char*>(buffer), frames);
    case QZ_CHANNEL_STREAM: return StreamAdapterFeed(c, buffer, frames);
    case QZ_CHANNEL_VIDEO: return VideoAudioAdapterFeed(c, buffer, frames);
    // Free and starting channels deliver nothing.
    default: return 0;
    }
}

int SetAudioAdapter(const qzPluginInfo* plugin, uint32_t flags, const intptr_t* tags) {
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    if (!plugin || !(plugin->capabilities & QZ_PLUGINCAPS_AUDIOADAPTER)) return ERR_WRONGUSAGE;
    auto applyTags = [](qzAudioAdapter* adapter, const intptr_t* list, bool bufferOnly) {
        // Tags are key and value pairs ending at a zero key. A null list is accepted.
        for (const intptr_t* t = list; t && t[0]; t += 2) {
            if (t[0] == 1)
                adapter->bufferSize = static_cast<int32_t>(t[1]);
            else if (t[0] == 2 && !bufferOnly)
                adapter->channelCount = static_cast<int32_t>(t[1]);
        }
    };
    // With flag 2, a repeated call for the installed plugin may change only the buffer size, at
    // any time.
    if ((flags & 2) && gAdapter && gAdapter->plugin == plugin) {
        applyTags(gAdapter, tags, true);
        return 0;
    }
    // A new adapter is accepted only during plugin startup, before the output opens, and not over
    // an adapter whose flag 1 is set.
    if (!IsPluginStartupPhase() || gOpened || (gAdapter && (gAdapter->flags & 1))) return ERR_SETADAPTER;
    qzAudioAdapter adapter = {};
    adapter.plugin = plugin;
    adapter.flags = flags;
    adapter.bufferSize = kDefaultAdapterBuffer;
    // The count is inherited from the current adapter or an existing table unless a tag overrides
    // it.
    adapter.channelCount = gAdapter ? gAdapter->channelCount : gChannelCount ? gChannelCount : kDefaultChannels;
    applyTags(&adapter, tags, false);
    // A count of 0 also uninstalls any adapter already in place. A negative count is accepted
    // here, and InitSoundChannels later fails with it.
    if (adapter.channelCount == 0) {
        RemoveAudioAdapter();
        return ERR_SETADAPTER;
    }
    gAdapterRecord = adapter;
    gAdapter = &gAdapterRecord;
    return 0;
}

void RemoveAudioAdapter() {
    // The record is zeroed and the native output is used again.
    gAdapterRecord = {};
    gAdapter = nullptr;
}
