/*
 * Opens sound files and custom streams as qzSoundSource records and reads frames from them.
 * OpenSoundSource tries the sound plugins first; then, if the loader list selects "inbuilt", it
 * sniffs the file for 8SVX, 16SV, WAVE or a Protracker module; then, if the list selects "native",
 * it uses the system audio-file decoder. The record's kind routes every later seek, decode, name
 * and close: through DecoderOf's table for the built-in and system decoders, and case by case for
 * plugins, custom streams and modules. LoadSoundAsSample decodes a whole source into a qzSound.
 * OpenMusicSource hands out either the source or a module loaded into memory. Custom streams are
 * queues of fed buffers under their own mutex.
 */
#include "media/sound/sound_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/module_replayer.h"
#include "media/sound/sound_decoders.h"
#include "media/sound/sound_record.h"
#include "platform/audio_file.h"
#include "platform/loader_list.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/plugin_api.h"
#include "platform/vfs.h"
#include "runtime/plugin_manager.h"

namespace {

// Covers the module magic, which is four bytes at kModuleMagicAt: 1080 + 4 = 1084.
constexpr size_t kSniffBytes = 1084;
// The first block of the samples of a sound whose length a decoder only estimates.
constexpr uint64_t kFirstSampleBlock = uint64_t{4} << 20;
constexpr size_t kModuleMagicAt = 1080;
constexpr int kSoundFileMode = QZ_VFS_READ | QZ_VFS_ADAPTERS | QZ_VFS_SEEKEMU;
constexpr int32_t kModuleRate = 48000;

// Kind 4: the system audio-file decoder.
qzAudioFile* SystemFile(const qzSoundSource* source) { return static_cast<qzAudioFile*>(source->handle); }

const char* SystemName(const qzSoundSource* source) { return AudioFileFormatName(SystemFile(source)); }

void SystemSeek(qzSoundSource* source, uint32_t frame) {
    AudioFileSeek(SystemFile(source), frame);
    // The position is taken from the decoder after the seek, not from the requested frame.
    source->position = static_cast<uint32_t>(AudioFilePosition(SystemFile(source)));
}

uint32_t SystemDecode(qzSoundSource* source, void* buffer, uint32_t frames, int* end) {
    // Also sets the per-call counters framesDecoded and bytesDecoded, which DecodeSoundSource sets
    // itself for the other kinds.
    uint32_t got = AudioFileDecode(SystemFile(source), buffer, frames, end);
    source->framesDecoded = got;
    source->bytesDecoded = got * source->bytesPerFrame;
    source->position += got;
    return got;
}

int SystemOpen(qzSoundSource*) { return 0; }

void SystemClose(qzSoundSource* source) {
    AudioFileClose(SystemFile(source));
    source->handle = nullptr;
}

const qzSoundDecoder kSystemDecoder = {SystemName, SystemSeek, SystemDecode, SystemOpen, SystemClose};

// Clamps 64-bit counts to the 32-bit fields, so an overlong file reports 0xFFFFFFFF frames.
uint32_t Saturate32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// Opens the file with the system decoder: 0 or its error.
int OpenSystemSource(qzSoundSource* source, const char* name, const char* adapterList) {
    // With an audio adapter the sound is the plugin's: the system decoder does not serve it.
    if (GetAudioAdapter()) return ERR_OPENSOUND2;
    qzAudioFile* file = nullptr;
    qzAudioFileInfo info;
    int error = AudioFileOpen(name, adapterList, &file, &info);
    if (error) return error;
    // The record is filled only after a successful open, so on failure it holds no handle.
    source->handle = file;
    source->bits = info.bits;
    source->bytesPerFrame = info.bytesPerFrame;
    source->channels = info.channels;
    source->flags = info.flags;
    source->rate = info.rate;
    source->frames = Saturate32(info.frames);
    source->packets = source->frames;
    // One frame per packet; the byte total is saturated as well.
    source->totalBytes = Saturate32(static_cast<uint64_t>(source->frames) * source->bytesPerFrame);
    source->bytesPerPacket = source->bytesPerFrame;
    source->framesPerPacket = 1;
    source->bitRate = info.bitRate;
    return 0;
}

// Only these four kinds have a decoder table. Plugins, custom streams and modules get nullptr, and
// each caller handles them itself.
const qzSoundDecoder* DecoderOf(int32_t kind) {
    switch (kind) {
    case QZ_SOURCE_8SVX: return &qz8svxDecoder;
    case QZ_SOURCE_16SV: return &qz16svDecoder;
    case QZ_SOURCE_WAVE: return &qzWaveDecoder;
    case QZ_SOURCE_SYSTEM: return &kSystemDecoder;
    default: return nullptr;
    }
}

// Whether the plugin may serve a load with this loader list.
bool PluginSelected(const qzPluginInfo* info, const char* list) {
    // A plugin must be enabled, named and selected by the list. One flagged activatedByList is
    // used only when the list names it explicitly.
    if (info->disabled || !info->moduleName || !IsLoaderSelected(list, info->moduleName, true)) return false;
    return !info->activatedByList || IsLoaderNamedExplicitly(list, info->moduleName);
}

// A plugin's stream flags become the sound's own flags as they are.
static_assert(static_cast<uint32_t>(QZ_SOUNDSTREAMF_HOSTORDER) == QZ_SOUNDF_HOSTORDER &&
                  static_cast<uint32_t>(QZ_SOUNDSTREAMF_SIGNED) == QZ_SOUNDF_SIGNED,
              "stream flags and sound flags agree");

// The plugins' turn: the first whose OpenStream returns a handle serves the source.
bool OpenThroughPlugins(qzSoundSource* source, const char* name, const char* loaderList, const char* adapterList,
                        int32_t subsong) {
    ActivateAdapters(loaderList, QZ_PLUGINCAPS_SOUND);
    for (const qzCapabilityNode* node = GetAdapterList(QZ_PLUGINCAPS_SOUND); node; node = node->next) {
        const qzPluginInfo* info = static_cast<const qzPluginInfo*>(node->plugin);
        if (!info->OpenStream || !info->StreamSamples || !PluginSelected(info, loaderList)) continue;
        // Zeroed, with subsongs preset to 1, so a plugin that does not set the field reports one
        // subsong.
        qzSoundStreamInfo block = {};
        block.subsong = subsong;
        block.subsongs = 1;
        block.adapter = adapterList;
        void* handle = info->OpenStream(name, &block);
        if (!handle) continue;
        source->handle = handle;
        source->rate = block.rate;
        source->frames = block.frames;
        source->packets = block.frames;
        source->channels = block.channels;
        source->bits = block.bits;
        bool stereo = block.channels == 2;
        // 16-bit stereo takes 4 bytes, 8-bit stereo or 16-bit mono takes 2, and anything else
        // takes 1.
        source->bytesPerFrame = block.bits == 16 && stereo                          ? 4
                                : (block.bits == 8 && stereo) || (block.bits == 16) ? 2
                                                                                    : 1;
        source->bytesPerPacket = source->bytesPerFrame;
        source->framesPerPacket = 1;
        source->totalBytes = Saturate32(static_cast<uint64_t>(block.frames) * source->bytesPerFrame);
        source->seekable = (block.flags & QZ_SOUNDSTREAMF_SEEKABLE) ? 1 : 0;
        source->subsongCount = block.subsongs;
        // Only the byte-order and sign bits become sound flags; the seekable bit goes to seekable
        // instead.
        source->flags = block.flags & (QZ_SOUNDF_HOSTORDER | QZ_SOUNDF_SIGNED);
        source->kind = QZ_SOURCE_PLUGIN;
        source->plugin = info;
        return true;
    }
    return false;
}

// Reads the custom stream's queued frames into buffer: fewer than asked while the queue holds no
// more (*end 0), up to the end mark (*end 1).
uint32_t ReadCustomStream(qzSoundSource* source, void* buffer, uint32_t frames, int* end) {
    // Walks the queue from its head under the stream's mutex, skipping buffers already read whole.
    // Asked for 1000 frames with two queued buffers of 600, it copies 600 and then 400, and leaves
    // the second buffer at readPosition 400. Buffers that have been read stay queued until
    // QueueCustomStreamBuffer frees them.
    qzCustomStream* custom = &source->custom;
    const uint32_t bpf = custom->bytesPerFrame;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint32_t copied = 0;
    bool ended = false;
    OsLockMutex(custom->mutex);
    for (qzDoubleNode* n = custom->queue.front.next; n != &custom->queue.back && copied < frames; n = n->next) {
        qzStreamBuffer* b = reinterpret_cast<qzStreamBuffer*>(n);
        if (b->consumed) continue;
        // A buffer without data is the end mark: reading stops there and *end becomes 1.
        if (!b->data) {
            ended = true;
            break;
        }
        uint32_t left = b->frames - b->readPosition;
        uint32_t take = frames - copied < left ? frames - copied : left;
        std::memcpy(out + static_cast<size_t>(copied) * bpf, b->data + static_cast<size_t>(b->readPosition) * bpf,
                    static_cast<size_t>(take) * bpf);
        copied += take;
        b->readPosition += take;
        if (b->readPosition >= b->frames) b->consumed = 1;
    }
    OsUnlockMutex(custom->mutex);
    if (end) *end = ended ? 1 : 0;
    return copied;
}

// A custom stream also owns its queued buffers and its mutex.
void FreeSourceRecord(qzSoundSource* source) {
    if (source->kind == QZ_SOURCE_CUSTOM) {
        FreeCustomStreamBuffers(source);
        OsFreeMutex(source->custom.mutex);
    }
    OsFree(source);
}

}  // namespace

// QZ_LOADER_INBUILT and QZ_LOADER_NATIVE map to loader names 0 and 1; any other value is taken as
// a plugin's info.
const char* GetSoundLoaderName(qzSoundLoader loader) {
    if (loader == QZ_LOADER_INBUILT) return GetLoaderName(0);
    if (loader == QZ_LOADER_NATIVE) return GetLoaderName(1);
    return GetLoaderName(static_cast<const qzPluginInfo*>(loader));
}

// On success, *out is a source that the caller closes with CloseSoundSource, and *loader tells
// which loader opened it. On error, *out stays null.
int OpenSoundSource(const char* name, const char* loaderList, const char* adapterList, int32_t subsong,
                    int32_t forMusic, qzSoundSource** out, qzSoundLoader* loader) {
    *out = nullptr;
    if (loader) *loader = QZ_LOADER_INBUILT;
    qzSoundSource* source = static_cast<qzSoundSource*>(OsAlloc(sizeof(qzSoundSource), 1));
    if (!source) return ERR_MEM;
    // The record and what it opened go on every way out until it is handed on, also when a
    // loader list, a name or a decoder runs out of memory and unwinds through here.
    std::unique_ptr<qzSoundSource, void (*)(qzSoundSource*)> owner(source, CloseSoundSource);
    // Defaults for the built-in kinds; plugins overwrite both.
    source->subsongCount = 1;
    source->seekable = 1;
    source->forMusic = forMusic;
    if (OpenThroughPlugins(source, name, loaderList, adapterList, subsong)) {
        if (loader) *loader = source->plugin;
    } else if (IsLoaderSelected(loaderList, "inbuilt", true)) {
        qzVfsFile* file = VfsOpen(name, kSoundFileMode, adapterList);
        if (!file) {
            owner.reset();
            SetErrorArgString(name);
            return ERR_READFILE;
        }
        // Zero-filled, so a short read compares against zeros rather than stale bytes. The module
        // check also needs all 1084 bytes to have been read.
        unsigned char head[kSniffBytes] = {};
        size_t got = VfsRead(file, head, sizeof head);
        if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "8SVX", 4) == 0)
            source->kind = QZ_SOURCE_8SVX;
        else if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "16SV", 4) == 0)
            source->kind = QZ_SOURCE_16SV;
        else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
            source->kind = QZ_SOURCE_WAVE;
        else if (got == kSniffBytes && std::memcmp(head + kModuleMagicAt, "M.K.", 4) == 0)
            source->kind = QZ_SOURCE_MODULE;
        // An unrecognised file is closed and kind stays 0, which leaves the name to the native
        // loader.
        if (source->kind) {
            source->handle = file;
        } else {
            VfsClose(file);
        }
    }
    if (source->kind >= QZ_SOURCE_8SVX && source->kind <= QZ_SOURCE_WAVE) {
        // A file the decoder refuses goes on to the system decoder.
        if (!DecoderOf(source->kind)->open(source)) {
            source->kind = 0;
            source->handle = nullptr;
        }
    } else if (source->kind == QZ_SOURCE_MODULE) {
        // Modules cannot seek. The file stays open so that OpenMusicSource can load it whole.
        source->seekable = 0;
    }
    if (source->kind == 0) {
        if (!IsLoaderSelected(loaderList, "native", true)) {
            owner.reset();
            SetErrorArgString(name);
            return ERR_OPENSOUND2;
        }
        int error = OpenSystemSource(source, name, adapterList);
        // A file of no frames has nothing to decode.
        if (!error && source->frames == 0) error = ERR_OPENSOUND2;
        if (error) {
            // The kind is still 0 here, so CloseSoundSource through owner would not close the
            // system file. It is therefore closed by hand first.
            if (source->handle) AudioFileClose(SystemFile(source));
            source->handle = nullptr;
            owner.reset();
            // Only these two errors set the name as the error argument.
            if (error == ERR_OPENSOUND2 || error == ERR_READFILE) SetErrorArgString(name);
            return error;
        }
        source->kind = QZ_SOURCE_SYSTEM;
        if (loader) *loader = QZ_LOADER_NATIVE;
    }
    // A sound the player cannot play is refused here rather than when it plays (the built-in
    // decoders refuse such rates themselves); a module plays at the replayer's rate.
    if (source->kind != QZ_SOURCE_MODULE && !IsPlayableSoundRate(source->rate)) {
        owner.reset();
        SetErrorArgString(name);
        return ERR_OPENSOUND2;
    }
    // May be -1 when the player has no format for this layout; LoadSoundAsSample refuses such
    // sources.
    source->format = GetSoundFormatCode(source->bits, source->channels, source->flags);
    *out = owner.release();
    return 0;
}

void CloseSoundSource(qzSoundSource* source) {
    if (!source) return;
    if (const qzSoundDecoder* decoder = DecoderOf(source->kind)) {
        decoder->close(source);
    } else if (source->kind == QZ_SOURCE_PLUGIN) {
        // A plugin without CloseStream gets no close call for its handle.
        if (source->plugin && source->plugin->CloseStream) source->plugin->CloseStream(source->handle);
    } else if (source->kind == QZ_SOURCE_MODULE && source->handle) {
        VfsClose(static_cast<qzVfsFile*>(source->handle));
    }
    FreeSourceRecord(source);
}

const char* GetSoundSourceFormatName(const qzSoundSource* source) {
    if (const qzSoundDecoder* decoder = DecoderOf(source->kind)) return decoder->formatName(source);
    switch (source->kind) {
    case QZ_SOURCE_PLUGIN:
        return source->plugin && source->plugin->GetFormatName ? source->plugin->GetFormatName(source->handle)
                                                               : nullptr;
    case QZ_SOURCE_CUSTOM: return "Custom stream";
    case QZ_SOURCE_MODULE: return "Protracker";
    default: return nullptr;
    }
}

void SeekSoundSourceData(qzSoundSource* source, uint32_t frame) {
    if (const qzSoundDecoder* decoder = DecoderOf(source->kind)) {
        decoder->seek(source, frame);
    } else if (source->kind == QZ_SOURCE_PLUGIN) {
        // A stream that the plugin marks unseekable can only rewind to frame 0. Any other seek
        // changes nothing, position included.
        if (source->seekable || frame == 0) {
            if (source->plugin->SeekStream) source->plugin->SeekStream(source->handle, frame);
            source->position = frame;
        }
    } else if (source->kind == QZ_SOURCE_CUSTOM) {
        // Only the count of the frames played moves: the queue holds what plays next.
        source->position = frame;
    }
}

void SeekSoundSource(qzSoundSource* source, uint32_t frame) {
    SeekSoundSourceData(source, frame);
    // Also resets the time position the source reports: frame 66150 at 44100 Hz is 1 s and 500000
    // µs. With rate 0, the time stays as it was.
    if (source->rate) {
        source->timePosition.seconds = frame / source->rate;
        source->timePosition.microseconds =
            static_cast<uint32_t>(static_cast<uint64_t>(frame % source->rate) * 1000000 / source->rate);
    }
    // playStart 0 marks the source as not playing, so GetMusicSourceInfo reports only the time
    // position until playStart is set again.
    source->playStart.store(0);
}

void SeekSoundSourceMs(qzSoundSource* source, uint32_t ms) {
    // Computed in 64 bits: 100000 ms at 48000 Hz is 4.8e9 frames, which is saturated to
    // 0xFFFFFFFF.
    uint64_t frame = static_cast<uint64_t>(ms) * source->rate / 1000;
    SeekSoundSource(source, Saturate32(frame));
}

uint32_t DecodeSoundSource(qzSoundSource* source, void* buffer, uint32_t frames, int* end) {
    if (const qzSoundDecoder* decoder = DecoderOf(source->kind)) return decoder->decode(source, buffer, frames, end);
    uint32_t delivered = 0;
    if (source->kind == QZ_SOURCE_PLUGIN) {
        qzSoundStreamRequest request = {buffer, frames, 0, 0};
        int ended = 0;
        source->plugin->StreamSamples(source->handle, &request, 0, &ended);
        // Never reports more frames than were asked for, whatever the plugin claims; either end
        // signal ends the stream.
        delivered = request.delivered < frames ? request.delivered : frames;
        if (end) *end = request.end || ended ? 1 : 0;
    } else if (source->kind == QZ_SOURCE_CUSTOM) {
        delivered = ReadCustomStream(source, buffer, frames, end);
    } else {
        // Modules deliver nothing here: they end at once and leave the counters unchanged.
        if (end) *end = 1;
        return 0;
    }
    source->framesDecoded = delivered;
    source->position += delivered;
    source->bytesDecoded = delivered * source->bytesPerFrame;
    return delivered;
}

int IsSampleSource(const qzSoundSource* source) {
    // A source counts as a sample only with nonzero total bytes, frame size and bit depth.
    return source->totalBytes && source->bytesPerFrame && source->bits ? 1 : 0;
}

int IsSampleFile(const char* name, const char* loaderList, const char* adapterList) {
    qzSoundSource* source = nullptr;
    if (OpenSoundSource(name, loaderList, adapterList, 0, 0, &source, nullptr) != 0) return 0;
    int result = IsSampleSource(source);
    CloseSoundSource(source);
    return result;
}

int GetSoundFileFormatName(const char* name, const char* loaderList, const char* adapterList, const char** formatName) {
    // thread_local, because the name is copied out before the source closes. The returned pointer
    // stays valid until the same thread calls again, and names are cut to 255 characters.
    static thread_local char text[256];
    qzSoundSource* source = nullptr;
    if (OpenSoundSource(name, loaderList, adapterList, 0, 1, &source, nullptr) != 0) {
        *formatName = "Unknown";
        return 0;
    }
    const char* found = GetSoundSourceFormatName(source);
    std::strncpy(text, found ? found : "Unknown", sizeof text - 1);
    text[sizeof text - 1] = 0;
    CloseSoundSource(source);
    *formatName = text;
    return 1;
}

// On success, *out owns the samples, sized to the frames actually decoded. On any error nothing is
// handed out and the source is closed.
int LoadSoundAsSample(const char* name, const char* loaderList, const char* adapterList, qzSound** out, uint32_t* size,
                      uint32_t* rate, int32_t* format, qzSoundLoader* loader) {
    *out = nullptr;
    qzSoundSource* source = nullptr;
    qzSoundLoader opener = QZ_LOADER_INBUILT;
    int error = OpenSoundSource(name, loaderList, adapterList, 0, 0, &source, &opener);
    if (error) return error;
    // The source, the record and the samples go on every way out until the sound is handed on,
    // also when a decoder runs out of memory and unwinds through here.
    std::unique_ptr<qzSoundSource, void (*)(qzSoundSource*)> sourceOwner(source, CloseSoundSource);
    if (!IsSampleSource(source)) return ERR_STREAMASSAMPLE;
    if (source->format == -1) return ERR_8OR16BITONLY;
    const uint32_t bpf = source->bytesPerFrame;
    // The system decoder and the plugins only estimate the length, from what the file's headers
    // claim (or not at all): their samples start in a block of at most kFirstSampleBlock bytes
    // that grows as they deliver, so that a header claiming hours of a file of milliseconds costs
    // nothing. A plugin is never asked for more frames than remain of those it declares: one that
    // fills whatever it is asked for would make up the rest.
    const bool estimated = source->kind == QZ_SOURCE_SYSTEM || source->kind == QZ_SOURCE_PLUGIN;
    const uint64_t limit = source->kind == QZ_SOURCE_PLUGIN ? source->frames : UINT64_MAX;
    uint64_t capacity = source->frames;
    // With 4-byte frames, the first block holds 4096 to 1048576 frames. A system file whose header
    // claims 10 frames still gets 4096, while a plugin declaring 10 frames gets 10.
    if (estimated) capacity = std::min(std::clamp<uint64_t>(capacity, 4096, kFirstSampleBlock / bpf), limit);
    qzSound* sound = static_cast<qzSound*>(OsAlloc(sizeof(qzSound), 1));
    std::unique_ptr<qzSound, void (*)(void*)> soundOwner(sound, OsFree);
    // Decoders with exact lengths get their whole frame count in one block and one decode call.
    unsigned char* data = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(capacity * bpf), 0));
    std::unique_ptr<unsigned char, void (*)(void*)> dataOwner(data, OsFree);
    if (!sound || !data) return ERR_MEM;
    int end = 0;
    uint32_t frames = DecodeSoundSource(source, data, static_cast<uint32_t>(capacity), &end);
    if (estimated) {
        // What these decoders deliver beyond the estimate is kept, and a shorter sound keeps only
        // what was decoded.
        while (!end && frames == capacity && capacity < limit && capacity < 0xFFFFFFFFu / bpf) {
            // Grows by half plus 4096 frames (4096, then 10240, then 19456) as long as each read
            // fills its block. Growth is capped by the 32-bit byte limit and by the plugin's
            // declared frames.
            uint64_t grown = capacity + capacity / 2 + 4096;
            if (grown * bpf > 0xFFFFFFFFu) grown = 0xFFFFFFFFu / bpf;
            grown = std::min(grown, limit);
            unsigned char* bigger = static_cast<unsigned char*>(OsRealloc(data, static_cast<size_t>(grown * bpf)));
            if (!bigger) return ERR_MEM;
            // The old pointer is released first, because a successful realloc has already moved or
            // freed it. On failure, dataOwner still holds it and frees it.
            dataOwner.release();
            dataOwner.reset(bigger);
            data = bigger;
            frames += DecodeSoundSource(source, data + capacity * bpf, static_cast<uint32_t>(grown - capacity), &end);
            capacity = grown;
        }
        if (frames == 0) return ERR_STREAMASSAMPLE;
        // The sound keeps a block of its own size (a smaller block stays as it is when memory
        // runs out for the new one).
        if (static_cast<uint64_t>(frames) < capacity) {
            if (void* fitted = OsRealloc(data, static_cast<size_t>(frames) * bpf)) {
                dataOwner.release();
                dataOwner.reset(static_cast<unsigned char*>(fitted));
            }
        }
    }
    sound->data = dataOwner.release();
    sound->bits = source->bits;
    sound->bytesPerFrame = bpf;
    sound->channels = source->channels;
    sound->flags = source->flags;
    sound->frames = frames;
    sound->format = source->format;
    sound->rate = source->rate;
    if (size) *size = frames * bpf;
    if (rate) *rate = source->rate;
    if (format) *format = source->format;
    if (loader) *loader = opener;
    // The source closes before the sound is handed out; the sound keeps only copied fields and its
    // own data block.
    sourceOwner.reset();
    *out = soundOwner.release();
    return 0;
}

// A non-module source itself becomes the music object. A module file is read into memory, its
// source is closed, and the data is parsed at 48000 Hz. The caller frees the object with
// FreeMusicSource, passing the same kind.
int OpenMusicSource(const char* name, const char* loaderList, const char* adapterList, int32_t subsong, int32_t* kind,
                    void** object, int32_t* seekable, int32_t* subsongCount, qzSoundLoader* loader) {
    *object = nullptr;
    qzSoundSource* source = nullptr;
    int error = OpenSoundSource(name, loaderList, adapterList, subsong, 1, &source, loader);
    if (error) return error;
    if (seekable) *seekable = source->seekable;
    if (subsongCount) *subsongCount = source->subsongCount;
    if (source->kind != QZ_SOURCE_MODULE) {
        *kind = QZ_MUSIC_SOURCE;
        *object = source;
        return 0;
    }
    qzVfsFile* file = static_cast<qzVfsFile*>(source->handle);
    // Rewinds past the sniffed bytes so that the whole file is loaded.
    VfsSeek(file, 0, QZ_VFS_SEEK_BEGINNING);
    unsigned char* data = nullptr;
    size_t size = 0;
    {
        // The source goes also when examining a file an adapter serves runs out of memory.
        std::unique_ptr<qzSoundSource, void (*)(qzSoundSource*)> owner(source, CloseSoundSource);
        // When the block ends, owner closes the source, and the file with it, whether or not
        // loading succeeded.
        error = VfsLoadFile(name, adapterList, file, &data, &size, true);
    }
    if (error) return error;
    bool noMemory = false;
    qzModule* module = OpenModule(data, size, kModuleRate, &noMemory);
    if (!module) {
        // The data is freed here only when the module fails to open.
        OsFree(data);
        if (noMemory) return ERR_MEM;
        SetErrorArgString(name);
        return ERR_OPENSOUND2;
    }
    *kind = QZ_MUSIC_MODULE;
    *object = module;
    return 0;
}

void FreeMusicSource(int32_t kind, void* object) {
    if (!object) return;
    // Any kind other than QZ_MUSIC_SOURCE is freed as a module.
    if (kind == QZ_MUSIC_SOURCE) {
        CloseSoundSource(static_cast<qzSoundSource*>(object));
    } else {
        FreeModule(static_cast<qzModule*>(object));
    }
}

int IsModuleMusic(int32_t kind) { return kind == QZ_MUSIC_MODULE ? 1 : 0; }

int CreateCustomStream(void* owner, uint32_t rate, int32_t format, int32_t* kind, qzSoundSource** out) {
    *out = nullptr;
    qzSoundSource* source = static_cast<qzSoundSource*>(OsAlloc(sizeof(qzSoundSource), 1));
    if (!source) return ERR_MEM;
    source->kind = QZ_SOURCE_CUSTOM;
    source->forMusic = 1;
    source->seekable = 0;
    source->subsongCount = 1;
    source->rate = rate;
    // Formats 3 and 5 are stereo, and formats 0 to 3 are 8-bit. 8-bit samples are signed, and
    // 16-bit samples are signed in host order. All counts are set to 0xFFFFFFFF because the stream
    // has no known length.
    source->channels = format == 3 || format == 5 ? 2 : 1;
    source->bits = format >= 0 && format <= 3 ? 8 : 16;
    source->bytesPerFrame = GetFrameBytesForFormat(format);
    source->flags = source->bits == 8 ? QZ_SOUNDF_SIGNED : QZ_SOUNDF_SIGNED | QZ_SOUNDF_HOSTORDER;
    source->frames = 0xFFFFFFFFu;
    source->packets = 0xFFFFFFFFu;
    source->totalBytes = 0xFFFFFFFFu;
    source->bytesPerPacket = source->bytesPerFrame;
    source->framesPerPacket = 1;
    source->format = format;
    qzCustomStream* custom = &source->custom;
    custom->owner = owner;
    custom->rate = rate;
    custom->bits = source->bits;
    custom->channels = source->channels;
    custom->bytesPerFrame = source->bytesPerFrame;
    custom->format = format;
    InitDoubleList(&custom->queue);
    custom->mutex = OsAllocMutex();
    // Without a mutex, the record is freed and nothing is handed out.
    if (!custom->mutex) {
        OsFree(source);
        return ERR_SEMAPHORE;
    }
    *kind = QZ_MUSIC_SOURCE;
    *out = source;
    return 0;
}

void FreeCustomStreamBuffers(qzSoundSource* source) {
    qzCustomStream* custom = &source->custom;
    // A record whose mutex was never made is left as it is.
    if (!custom->mutex) return;
    // Frees every queued buffer, whether read or not, the end mark included.
    OsLockMutex(custom->mutex);
    while (qzDoubleNode* n = RemoveListHead(&custom->queue)) OsFree(n);
    OsUnlockMutex(custom->mutex);
}

void ReturnCustomStreamFrames(qzSoundSource* source, void* block, uint32_t frames) {
    qzCustomStream* custom = &source->custom;
    // block must be a qzStreamBuffer followed by its sample bytes, since data is set to point just
    // past the header.
    qzStreamBuffer* b = static_cast<qzStreamBuffer*>(block);
    b->data = reinterpret_cast<unsigned char*>(b + 1);
    b->bytes = frames * custom->bytesPerFrame;
    b->readPosition = 0;
    b->frames = frames;
    b->consumed = 0;
    // These frames come before everything still queued.
    QueueCustomStreamBuffer(custom, b, true);
}

// Buffers are freed through their list node, so the node must start the qzStreamBuffer;
// ReadCustomStream's cast relies on the same layout.
void QueueCustomStreamBuffer(qzCustomStream* custom, qzStreamBuffer* buffer, bool atHead) {
    // Only the run of fully read buffers at the head is freed; the loop stops at the first unread
    // one.
    OsLockMutex(custom->mutex);
    // What was read whole goes first.
    while (custom->queue.front.next != &custom->queue.back &&
           reinterpret_cast<qzStreamBuffer*>(custom->queue.front.next)->consumed)
        OsFree(RemoveListHead(&custom->queue));
    if (atHead)
        AddListHead(&custom->queue, &buffer->node);
    else
        AddListTail(&custom->queue, &buffer->node);
    OsUnlockMutex(custom->mutex);
}

// Modules answer from constants, and sources answer from their record. Unknown queries give -1 for
// modules and 0 for sources. Any kind other than these two, or a null source, gives -1.
int64_t GetMusicSourceInfo(int32_t query, int32_t kind, void* object, const void** pointer) {
    if (pointer) *pointer = nullptr;
    if (kind == QZ_MUSIC_MODULE) {
        switch (query) {
        case QZ_MUSICINFO_FORMATNAME:
            if (pointer) *pointer = "Protracker";
            return 0;
        case QZ_MUSICINFO_FORMAT: return QZ_SOUNDFMT_S16_STEREO;
        case QZ_MUSICINFO_RATE: return kModuleRate;
        default: return -1;
        }
    }
    if (kind != QZ_MUSIC_SOURCE || !object) return -1;
    qzSoundSource* source = static_cast<qzSoundSource*>(object);
    // In milliseconds. A custom stream's 0xFFFFFFFF frames give a very long duration.
    int64_t duration = source->rate ? static_cast<int64_t>(source->frames) * 1000 / source->rate : 0;
    switch (query) {
    case QZ_MUSICINFO_DURATION: return duration;
    case QZ_MUSICINFO_POSITION: {
        int64_t position =
            static_cast<int64_t>(source->timePosition.seconds) * 1000 + source->timePosition.microseconds / 1000;
        // While the source plays, the time since playStart is added and wrapped by the duration:
        // 1500 ms plus 4000 ms elapsed, with a 5000 ms duration, gives 500.
        if (uint64_t start = source->playStart.load()) {
            uint64_t now = OsMonotonicMicros();
            position += now > start ? static_cast<int64_t>((now - start) / 1000) : 0;
            if (duration > 0) position %= duration;
        }
        return position;
    }
    case QZ_MUSICINFO_FORMATNAME:
        if (pointer) *pointer = GetSoundSourceFormatName(source);
        return 0;
    case QZ_MUSICINFO_FORMAT: return source->format;
    case QZ_MUSICINFO_RATE: return source->rate;
    case QZ_MUSICINFO_BITRATE:
        if (source->bitRate) return source->bitRate;
        // Without a stated bit rate, a sample source estimates one from frame size and rate: 4
        // bytes at 44100 Hz gives 176400 / 1024 = 172, and 172 × 8 = 1376.
        if (source->totalBytes && source->bytesPerFrame && source->bits)
            return static_cast<int64_t>(source->bytesPerFrame) * source->rate / 1024 * 8;
        return 0;
    case QZ_MUSICINFO_CUSTOM:
        if (pointer) *pointer = &source->custom;
        return 0;
    default: return 0;
    }
}
