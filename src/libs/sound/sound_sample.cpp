// Sample objects: loading and creating them, playing them on channels with volume, pitch and
// panning, and the sample queries.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "events/event_pump.h"
#include "libs/dos/dos.h"
#include "libs/memblock/memblock_io.h"
#include "libs/sound/sound.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sound_record.h"
#include "platform/os_alloc.h"
#include "platform/os_time.h"
#include "runtime/arg_check.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/error_texts.h"
#include "runtime/linked_file.h"
#include "runtime/object_data.h"
#include "runtime/object_id.h"
#include "runtime/option_table.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Lowest accepted pitch or rate; ReadPlayGroup, SoundCreateSample and SoundSetPitch reject
// anything smaller with ERR_LOWFREQ.
constexpr int32_t kMinSampleRate = 256;
// PlaySample takes at most this many (sample, options) pairs, so at most eight arguments.
constexpr int kMaxGroups = 4;
// SoundWaitSampleEnd sleeps this long between event pumps while the sample still plays.
constexpr int32_t kSampleWaitStepMs = 10;

// Frees a sample of the identifier's number, when the identifier names one by number.
void FreeNumberedSample(VmState* state, const qzObjectId& id) {
    // An automatic identifier is always new, so there is no earlier sample to replace.
    if (IsAutoObjectId(id)) return;
    if (qzSample* old = FindSampleById(id)) FreeSampleObject(state, old);
}

// One group of a PlaySample call, checked before any group starts.
struct PlayGroup {
    qzSample* sample;
    int32_t times;
    int32_t timeMs;
    int32_t volume;
    int32_t panning;
    int32_t pitch;
};

// Fills one group, starting from the sample's stored volume, panning and pitch, with one play and
// no time limit. The argument after the sample is either an options table or a plain repeat count.
// Bad input raises through VmFailCommand, so SoundPlaySample fails before any group starts.
void ReadPlayGroup(VmState* state, int index, PlayGroup* group) {
    qzSample* sample = CheckSample(state, index);
    group->sample = sample;
    group->times = 1;
    group->timeMs = -1;
    group->volume = sample->volume;
    group->panning = sample->panning;
    group->pitch = sample->pitch;
    int next = index + 1;
    if (VmType(state, next) == VM_TTABLE) {
        int32_t value = 0;
        int found = 0;
        // A "time" below 1 is a usage error. A valid time in milliseconds replaces the repeat
        // count, unless "times" follows.
        if (GetTableFieldInt(state, next, "time", &value, &found)) {
            if (value < 1) VmFailCommand(state, ERR_WRONGUSAGE);
            group->timeMs = value;
        }
        if (GetTableFieldInt(state, next, "volume", &value, nullptr)) group->volume = ClampVolume(value);
        if (GetTableFieldInt(state, next, "panning", &value, nullptr)) group->panning = MapPanning(value);
        // "times" is read after "time" and clears the time limit, so {time=500, times=3} plays
        // three times with no time limit.
        if (GetTableFieldInt(state, next, "times", &value, nullptr)) {
            group->times = value;
            group->timeMs = -1;
        }
        if (GetTableFieldInt(state, next, "pitch", &value, nullptr)) group->pitch = value;
    } else if (VmGetTop(state) >= next) {
        group->times = VmOptInteger(state, next, 1);
    }
    // Checked after the options table, so a too-low pitch stored on the sample also fails here.
    if (group->pitch < kMinSampleRate) VmFailCommand(state, ERR_LOWFREQ);
}

// A 16-bit swap of count values.
void SwapWords(unsigned char* data, uint64_t count) {
    // count is the number of 16-bit values, so 2*count bytes are touched. For example, bytes 01 02
    // 03 04 with count 2 become 02 01 04 03.
    for (uint64_t i = 0; i < count; i++) {
        unsigned char t = data[2 * i];
        data[2 * i] = data[2 * i + 1];
        data[2 * i + 1] = t;
    }
}

// The "pcm" source of CreateSample: the table's values from key 0 on.
int ReadPcmValues(VmState* state, int32_t format, uint32_t* frames, unsigned char** out) {
    // With *frames == 0, values are counted from index 0 up to the first absent one. For stereo, 6
    // values give 3 frames, while 5 values fail with ERR_WRONGUSAGE. With *frames given,
    // frames*channels values are read, and an absent or non-number value counts as 0. On success,
    // *out owns the new buffer.
    const uint32_t channels = format == QZ_SOUNDFMT_S8_STEREO || format == QZ_SOUNDFMT_S16_STEREO ? 2 : 1;
    const bool eight = format == QZ_SOUNDFMT_S8_MONO || format == QZ_SOUNDFMT_S8_STEREO;
    uint64_t values;
    if (*frames == 0) {
        values = 0;
        for (;;) {
            VmRawGetI(state, 2, static_cast<int>(values));
            // A value whose type ranks above VM_TNIL counts as present, and the count stops at the
            // first gap.
            bool present = VmType(state, -1) > VM_TNIL;
            VmPop(state, 1);
            if (!present || values >= INT32_MAX) break;
            values++;
        }
        if (values == 0 || values % channels != 0) return ERR_WRONGUSAGE;
        *frames = static_cast<uint32_t>(values / channels);
    } else {
        values = static_cast<uint64_t>(*frames) * channels;
        // Keeps the values within the int range that VmRawGetI indices use.
        if (values > INT32_MAX) return ERR_MEM;
    }
    // 8-bit formats take one byte per value and the others take two.
    uint64_t bytes = values * (eight ? 1 : 2);
    unsigned char* data = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(bytes), 1));
    if (!data) return ERR_MEM;
    for (uint64_t i = 0; i < values; i++) {
        VmRawGetI(state, 2, static_cast<int>(i));
        double v = VmType(state, -1) == VM_TNUMBER ? VmToNumber(state, -1) : 0.0;
        VmPop(state, 1);
        int32_t level = VmNumberToInteger(v);
        // An out-of-range value frees the buffer and fails the whole call; 200 in an 8-bit format,
        // for example, gives ERR_SMPRANGE.
        if (eight ? (level < -128 || level > 127) : (level < -32768 || level > 32767)) {
            OsFree(data);
            return ERR_SMPRANGE;
        }
        if (eight) {
            data[i] = static_cast<unsigned char>(static_cast<int8_t>(level));
        } else {
            int16_t w = static_cast<int16_t>(level);
            // Stored in host byte order.
            std::memcpy(data + 2 * i, &w, 2);
        }
    }
    *out = data;
    return 0;
}

}  // namespace

void ReadLoadOptions(VmState* state, int index, qzLoadOptions* options) {
    // A nil or absent argument leaves the options as they are; any other value must be a table.
    if (VmType(state, index) <= VM_TNIL) return;
    VmCheckTable(state, index);
    GetTableFieldStringBuf(state, index, "loader", options->loader, sizeof options->loader, nullptr);
    GetTableFieldStringBuf(state, index, "adapter", options->adapter, sizeof options->adapter, nullptr);
}

// Turns an empty buffer into nullptr for the loader calls.
const char* ListOrNull(const char* text) { return *text ? text : nullptr; }

qzSample* FindSampleById(const qzObjectId& id) {
    return reinterpret_cast<qzSample*>(FindObjectInList(qzSampleList, id));
}

// Returns 0 and sets nothing when no sample has the identifier. Each out pointer may be null to
// skip that field.
int GetSampleInfo(const qzObjectId& id, qzSound** sound, int32_t* format, uint32_t* size, int32_t* pitch) {
    qzSample* sample = FindSampleById(id);
    if (!sample) return 0;
    if (sound) *sound = sample->sound;
    if (format) *format = sample->format;
    if (size) *size = sample->size;
    if (pitch) *pitch = sample->pitch;
    return 1;
}

qzSample* CheckSample(VmState* state, int index) {
    return reinterpret_cast<qzSample*>(CheckListObject(state, index, qzSampleList, ERR_FINDSAMPLE));
}

// The named positions map to centre 128, left 0 and right 255. Any other value is clamped into
// 0..255, so 300 becomes 255.
int32_t MapPanning(int32_t value) {
    switch (value) {
    case QZ_POS_CENTER: return 128;
    case QZ_POS_LEFT: return 0;
    case QZ_POS_RIGHT: return 255;
    default: return value < 0 ? 0 : value > 255 ? 255 : value;
    }
}

void FreeSampleObject(VmState* state, qzSample* sample) {
    // Channels stop first, so nothing goes on playing the sound record after it is freed below.
    if (qzSoundStarted) StopSoundChannels(sample->sound);
    RemoveObjectFromList(&qzSampleList, &sample->header);
    FreeObjectDataList(state, sample->header.data);
    FreeSoundRecord(sample->sound);
    OsFree(sample);
}

int AddSampleObject(VmState* state, const qzObjectId& id, qzSound* sound, int32_t rate, qzSoundLoader loader,
                    qzSample** added) {
    // The call takes ownership of sound and frees it on failure. The earlier sample of a numbered
    // identifier is freed only after this allocation succeeds, so a failure here leaves it in
    // place.
    qzSample* sample = static_cast<qzSample*>(OsAlloc(sizeof(qzSample), 1));
    if (!sample) {
        FreeSoundRecord(sound);
        return ERR_MEM;
    }
    FreeNumberedSample(state, id);
    sample->sound = sound;
    // New samples start at volume 64 and centred panning 128; the pitch is the load or create
    // rate.
    sample->volume = 64;
    sample->pitch = rate;
    sample->format = sound->format;
    sample->size = static_cast<uint32_t>(GetSoundByteSize(sound));
    sample->panning = 128;
    sample->loader = loader;
    AddObjectToList(&qzSampleList, &sample->header, QZ_TYPE_SAMPLE, id);
    if (added) *added = sample;
    // The result is the handle push's result, which SoundLoadSample compares against ERR_MEM.
    return PushNewObjectHandle(state, id, &sample->header);
}

int SoundLoadSample(VmState* state) {
    const qzObjectId id = CheckNumericIdArg(state, 1);
    std::string name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    qzLoadOptions options;
    ReadLoadOptions(state, 3, &options);
    // A sample is loaded also without sound: the data commands work on it, and what would play
    // it does nothing.
    StartSoundSystem(state);
    // Freed before loading, so a failed load leaves no sample under this identifier.
    FreeNumberedSample(state, id);
    PrintProgressStart(GetCatalogText(QZ_MSG_LOADINGSAMPLE), name.c_str(), true);
    qzSound* sound = nullptr;
    uint32_t rate = 0;
    qzSoundLoader loader = QZ_LOADER_INBUILT;
    // The loader sets sound, rate and the loader that read the file.
    int error = LoadSoundAsSample(name.c_str(), ListOrNull(options.loader), ListOrNull(options.adapter), &sound,
                                  nullptr, &rate, nullptr, &loader);
    if (error) {
        PrintProgressFailed();
        return error;
    }
    int result = AddSampleObject(state, id, sound, static_cast<int32_t>(rate), loader);
    // Only ERR_MEM counts as a failed load for the progress line; any other result is reported as
    // done.
    if (result == ERR_MEM)
        PrintProgressFailed();
    else
        PrintProgressDone();
    return result;
}

// The "source" field picks the data: "pcm" (the default) reads the table's values, "file" reads
// from a DOS file, and "memory" copies from a memory block at "offset". "file" and "memory" need a
// frame count above zero.
int SoundCreateSample(VmState* state) {
    const qzObjectId id = CheckNumericIdArg(state, 1);
    VmCheckTable(state, 2);
    int32_t rate = VmCheckInteger(state, 3);
    int32_t format = ScriptToSoundFormat(VmOptInteger(state, 4, QZ_MONO8));
    int32_t frames = VmOptInteger(state, 5, 0);
    // A negative format is one that ScriptToSoundFormat did not accept.
    if (format < 0 || frames < 0) return ERR_WRONGUSAGE;
    if (rate < kMinSampleRate) return ERR_LOWFREQ;
    std::string source = "pcm";
    GetTableFieldString(state, 2, "source", nullptr, 0, &source, nullptr);
    // Made also without sound, as LoadSample loads.
    StartSoundSystem(state);
    const uint32_t bpf = GetFrameBytesForFormat(format);
    unsigned char* data = nullptr;
    uint32_t count = static_cast<uint32_t>(frames);
    if (source == "pcm") {
        int error = ReadPcmValues(state, format, &count, &data);
        if (error) return error;
    } else if (source == "file" || source == "memory") {
        if (frames <= 0) return ERR_WRONGUSAGE;
        // The byte count is the frame count times the format's frame size bpf.
        uint64_t bytes = static_cast<uint64_t>(count) * bpf;
        int32_t swap = 0;
        GetTableFieldBool(state, 2, "swap", &swap, nullptr);
        // Pushes the table's "id" field so the file or block check can read it from the stack top.
        // It is popped after the data is copied.
        PushTableField(state, 2, "id");
        int idIndex = VmGetTop(state);
        if (source == "file") {
            qzDosFile* file = CheckReadableDosFile(state, idIndex);
            data = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(bytes), 0));
            if (!data) return ERR_MEM;
            // The file must give every byte, or the buffer is freed and the call fails with
            // ERR_READ.
            if (!DosReadExact(file, data, static_cast<size_t>(bytes))) {
                OsFree(data);
                return ERR_READ;
            }
        } else {
            qzMemBlock* block = CheckMemBlock(state, idIndex);
            int32_t offset = 0;
            GetTableFieldInt(state, 2, "offset", &offset, nullptr);
            if (offset < 0) return ERR_WRONGUSAGE;
            if (!MemRangeAllowed(block, offset, static_cast<int64_t>(bytes))) return ERR_MEMRANGE;
            data = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(bytes), 0));
            if (!data) return ERR_MEM;
            std::memcpy(data, block->data + offset, static_cast<size_t>(bytes));
        }
        VmPop(state, 1);
        // Byte swapping applies only to 16-bit formats and is ignored for 8-bit ones.
        if (swap && (format == QZ_SOUNDFMT_S16_MONO || format == QZ_SOUNDFMT_S16_STEREO)) SwapWords(data, bytes / 2);
    } else {
        return ERR_WRONGUSAGE;
    }
    qzSound* sound = nullptr;
    // When the record cannot be made, the buffer is still this function's to free.
    if (NewSoundRecord(data, count, static_cast<uint32_t>(rate), format, &sound, nullptr) != 0) {
        OsFree(data);
        return ERR_MEM;
    }
    return AddSampleObject(state, id, sound, rate, QZ_LOADER_INBUILT);
}

int SoundFreeSample(VmState* state) {
    FreeSampleObject(state, CheckSample(state, 1));
    return 0;
}

int SoundPlaySample(VmState* state) {
    // Arguments pair up as (sample, options), so three arguments make two groups and nine make
    // five, which is rejected.
    int groups = (VmGetTop(state) + 1) / 2;
    if (groups > kMaxGroups) return ERR_WRONGUSAGE;
    // With no sound, play requests succeed silently, even before the groups are checked.
    if (qzSoundNoSound) return 0;
    PlayGroup group[kMaxGroups];
    for (int g = 0; g < groups; g++) ReadPlayGroup(state, 2 * g + 1, &group[g]);
    if (!StartSoundSystem(state)) return 0;
    // All groups start together, or none does.
    int32_t started[kMaxGroups];
    for (int g = 0; g < groups; g++) {
        const PlayGroup& p = group[g];
        int error = PlaySoundOnChannel(p.sample->sound, p.sample->header.id, p.sample->format, p.sample->size, p.pitch,
                                       p.volume, p.panning, p.timeMs, p.times, &started[g]);
        if (error) {
            // Releases the channels taken by earlier groups, so a failed group leaves nothing
            // queued.
            for (int k = 0; k < g; k++) ReleaseChannel(started[k]);
            return error;
        }
    }
    // Starts all queued groups at once.
    StartPendingSamples();
    return 0;
}

int SoundStopSample(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    if (qzSoundStarted) StopSoundChannels(sample->sound);
    return 0;
}

int SoundSetVolume(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    double volume = CheckPercentArg(state, 2, 64, 0, nullptr);
    sample->volume = ClampVolume(VmNumberToInteger(volume));
    // Running channels of this sound take the new volume; -1 is passed as the pitch when only
    // volume or panning changes.
    if (qzSoundStarted) SetSampleChannelAttributes(sample->sound, -1, sample->volume, sample->panning);
    return 0;
}

int SoundSetPitch(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    int32_t pitch = VmCheckInteger(state, 2);
    if (pitch < kMinSampleRate) return ERR_LOWFREQ;
    sample->pitch = pitch;
    if (qzSoundStarted) SetSampleChannelAttributes(sample->sound, pitch, sample->volume, sample->panning);
    return 0;
}

int SoundSetPanning(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    sample->panning = MapPanning(VmCheckInteger(state, 2));
    if (qzSoundStarted) SetSampleChannelAttributes(sample->sound, -1, sample->volume, sample->panning);
    return 0;
}

int SoundWaitSampleEnd(VmState* state) {
    const qzObjectId id = CheckSample(state, 1)->header.id;
    // Script code may run in the pump (a timer adapter's timers) and free the sample: it is looked
    // up again every time, and a sample that went has ended.
    for (qzSample* sample; (sample = FindSampleById(id)) && qzSoundStarted && IsSoundPlaying(sample->sound);) {
        int error = 0;
        // A nonzero pump result ends the wait and returns its error.
        if (PumpEvents(state, QZ_PUMP_WAIT, &error)) return error;
        OsDelay(kSampleWaitStepMs);
    }
    return 0;
}

int SoundIsSamplePlaying(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    VmPushNumber(state, qzSoundStarted && IsSoundPlaying(sample->sound) ? 1 : 0);
    return 1;
}

int SoundIsSample(VmState* state) {
    std::string name = ResolveLinkedFileArg(state, 1, 0, nullptr);
    qzLoadOptions options;
    ReadLoadOptions(state, 2, &options);
    VmPushNumber(state, IsSampleFile(name.c_str(), ListOrNull(options.loader), ListOrNull(options.adapter)));
    return 1;
}

int SoundIsSound(VmState* state) {
    VmPushNumber(state, StartSoundSystem(state) ? 1 : 0);
    return 1;
}

// Accepts any call and changes nothing.
int SoundSetMasterVolume(VmState*) { return 0; }

// Returns two values: a table of every sample value from index 0, and the frame count from the
// byte size. That count is 0 when the frame size is 0.
int SoundGetSampleData(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    const qzSound* sound = sample->sound;
    uint64_t values = static_cast<uint64_t>(sound->frames) * sound->channels;
    // Gives the table size hint only when the count fits in an int; the fill loop below stops at
    // INT32_MAX either way.
    VmCreateTable(state, values < INT32_MAX ? static_cast<int>(values) : 0, 0);
    for (uint64_t i = 0; i < values && i < INT32_MAX; i++) {
        VmPushNumber(state, GetSoundSampleValue(sound, i));
        VmRawSetI(state, -2, static_cast<int>(i));
    }
    VmPushNumber(state, sound->bytesPerFrame ? sample->size / sound->bytesPerFrame : 0);
    return 2;
}
