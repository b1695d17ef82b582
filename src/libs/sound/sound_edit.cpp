// Sample editing and saving: MixSample, CopySample, InsertSample and SaveSample.
#include <cstring>
#include <memory>
#include <vector>

#include "base/error_codes.h"
#include "libs/sound/sound.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sample_edit.h"
#include "media/sound/sound_record.h"
#include "platform/os_alloc.h"
#include "platform/plugin_api.h"
#include "runtime/arg_check.h"
#include "runtime/object_data.h"
#include "runtime/object_id.h"
#include "runtime/option_table.h"
#include "runtime/plugin_manager.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// MixSample refuses any output rate below this with ERR_LOWFREQ, so 255 Hz fails and 256 Hz
// passes.
constexpr int32_t kMinRate = 256;
constexpr int32_t kFormatWave = 0;

// The frame copier's options of a table at index (absent: the defaults).
qzFrameCopy ReadFrameCopy(VmState* state, int index) {
    // Each field the table lacks keeps the default-constructed value, and a non-table argument
    // yields the defaults unchanged.
    qzFrameCopy copy;
    if (VmType(state, index) != VM_TTABLE) return copy;
    int32_t value = 0;
    // One scratch `value` serves all four reads, because each read is copied into its field before
    // the next one overwrites it.
    if (GetTableFieldBool(state, index, "loop", &value, nullptr)) copy.loop = value;
    if (GetTableFieldInt(state, index, "offset", &value, nullptr)) copy.offset = value;
    if (GetTableFieldInt(state, index, "start", &value, nullptr)) copy.start = value;
    if (GetTableFieldInt(state, index, "end", &value, nullptr)) copy.end = value;
    return copy;
}

// The sample saver plugin that registered the format, or null.
const qzPluginInfo* FindSampleSaver(int32_t format) {
    for (qzPluginRecord* r = GetPluginRecords(); r; r = r->next) {
        // Records without a loaded handle have no info to ask, so they are skipped.
        if (!r->handle) continue;
        const qzPluginInfo* info = OsGetPluginInfo(r->handle);
        // A plugin qualifies only if it has info, is not disabled, claims the save-sample
        // capability, and provides both the function and a format list.
        if (!info || info->disabled || !(info->capabilities & QZ_PLUGINCAPS_SAVESAMPLE) || !info->SaveSample ||
            !info->sampleSaverFormats)
            continue;
        // The format list ends at an entry whose id and name are both empty. The first plugin in
        // record order with a matching id wins.
        for (const qzSaverFormat* f = info->sampleSaverFormats; f->formatId || f->name; f++) {
            if (f->formatId == format) return info;
        }
    }
    return nullptr;
}

}  // namespace

int SoundMixSample(VmState* state) {
    int top = VmGetTop(state);
    // After the four fixed arguments come (sample, options) pairs, so the count beyond four must
    // be even: 6 arguments give one input, and 7 are refused.
    if ((top - 4) % 2 != 0) return ERR_WRONGUSAGE;
    const qzObjectId id = CheckNumericIdArg(state, 1);
    int32_t frames = VmCheckInteger(state, 2);
    int32_t rate = VmCheckInteger(state, 3);
    int32_t format = ScriptToSoundFormat(VmCheckInteger(state, 4));
    // A negative result from ScriptToSoundFormat is refused, as is a length of zero frames.
    if (format < 0 || frames < 1) return ERR_WRONGUSAGE;
    if (rate < kMinRate) return ERR_LOWFREQ;
    std::vector<qzMixInput> inputs;
    // Inputs sit at 5, 7, 9 and so on, with their options one slot later. The even-count check
    // above guarantees each sample has its options slot.
    for (int index = 5; index + 1 <= top; index += 2) {
        qzSample* sample = CheckSample(state, index);
        qzMixInput in;
        // Each input starts from the sample's own sound and pitch, and the options table can then
        // override them.
        in.sound = sample->sound;
        in.pitch = sample->pitch;
        int options = index + 1;
        // A missing or nil options slot keeps the defaults. Any other value must be a table.
        if (VmType(state, options) > VM_TNIL) {
            VmCheckTable(state, options);
            double number = 0;
            int32_t value = 0;
            if (GetTableFieldNumber(state, options, "pitch", &number, nullptr)) {
                // Written as `!(number >= 1.0)` so that NaN is refused along with pitches below 1.
                if (!(number >= 1.0)) return ERR_WRONGUSAGE;
                in.pitch = number;
            }
            if (GetTableFieldNumber(state, options, "offset", &number, nullptr)) {
                // The same negated form sends negative or NaN offsets to ERR_SMPRANGE.
                if (!(number >= 0)) return ERR_SMPRANGE;
                in.offset = number;
            }
            if (GetTableFieldInt(state, options, "threshold", &value, nullptr)) in.threshold = value;
            if (GetTableFieldInt(state, options, "length", &value, nullptr)) in.length = value;
            if (GetTableFieldBool(state, options, "loop", &value, nullptr)) in.loop = value;
            if (GetTableFieldNumber(state, options, "scale", &number, nullptr)) in.scale = number;
        }
        inputs.push_back(in);
    }
    unsigned char* data = nullptr;
    // On success MixSamples hands back a new buffer in `data`. On error nothing here is freed.
    int error = MixSamples(inputs.data(), static_cast<int>(inputs.size()), static_cast<uint32_t>(frames),
                           static_cast<uint32_t>(rate), format, &data);
    if (error) return error;
    qzSound* sound = nullptr;
    // If the record cannot be built, it does not take the buffer, so the buffer is freed here.
    if (NewSoundRecord(data, static_cast<uint32_t>(frames), static_cast<uint32_t>(rate), format, &sound, nullptr)) {
        OsFree(data);
        return ERR_MEM;
    }
    // A sample of the same number is replaced only now: it may have been one of the inputs.
    return AddSampleObject(state, id, sound, rate, QZ_LOADER_INBUILT);
}

int SoundCopySample(VmState* state) {
    qzSample* source = CheckSample(state, 1);
    const qzObjectId target = CheckNumericIdArg(state, 2);
    // An explicit target equal to the source's own id is refused. An automatic id always makes a
    // new object, so it cannot collide.
    if (!IsAutoObjectId(target) && SameObjectId(target, source->header.id)) return ERR_WRONGUSAGE;
    qzSound* copied = nullptr;
    // The record is duplicated first, and the guard below frees it on every early exit until
    // ownership passes on.
    if (CopySoundRecord(source->sound, &copied)) return ERR_MEM;
    // The copied sound goes also when copying the object data runs out of memory and unwinds
    // through here.
    std::unique_ptr<qzSound, void (*)(qzSound*)> sound(copied, FreeSoundRecord);
    qzObjectDataNode* data = nullptr;
    // A failure here leaves nothing to undo except the record, which the guard frees.
    if (CopyObjectDataList(state, source->header.data, &data)) return ERR_MEM;
    // The source's settings are taken before a sample of the target's number goes.
    const qzSample settings = *source;
    qzSample* copy = nullptr;
    // `release` hands the record to AddSampleObject, and the guard no longer frees it.
    int results = AddSampleObject(state, target, sound.release(), settings.pitch, settings.loader, &copy);
    // Only ERR_MEM counts as failure, and then the duplicated data list is freed here. Any other
    // value is passed back after `copy` is filled in.
    if (results == ERR_MEM) {
        FreeObjectDataList(state, data);
        return results;
    }
    // The copy takes ownership of the duplicated data list, and the remaining settings come from
    // the snapshot rather than from `source`.
    copy->header.data = data;
    copy->volume = settings.volume;
    copy->format = settings.format;
    copy->size = settings.size;
    copy->panning = settings.panning;
    return results;
}

int SoundInsertSample(VmState* state) {
    qzSample* source = CheckSample(state, 1);
    qzSample* target = CheckSample(state, 2);
    int32_t position = VmCheckInteger(state, 3);
    int32_t frames = VmOptInteger(state, 4, 0);
    // Inserting a sample into itself is refused, because the target's buffer is replaced while the
    // source is still being read.
    if (source == target) return ERR_WRONGUSAGE;
    // Once sound has started, a playing target cannot be changed, because its data buffer is about
    // to be swapped.
    if (qzSoundStarted && IsSoundPlaying(target->sound)) return ERR_MODIFYPSMP;
    qzFrameCopy copy = ReadFrameCopy(state, 5);
    int error = CheckFrameCopy(source->sound, &copy);
    if (error) return error;
    qzSound* into = target->sound;
    const uint32_t sourceFrames = source->sound->frames;
    // A length of zero or less, or one longer than the source, means the whole source. With a
    // 1000-frame source, 300 gives 300 and 5000 gives 1000.
    uint32_t count =
        frames < 1 || static_cast<uint32_t>(frames) > sourceFrames ? sourceFrames : static_cast<uint32_t>(frames);
    // The position is clamped to [0, target frames]. A value of -5 inserts at the start, and
    // anything past the end appends.
    uint32_t at = position < 0                                     ? 0
                  : static_cast<uint32_t>(position) > into->frames ? into->frames
                                                                   : static_cast<uint32_t>(position);
    // The sums are computed in 64 bits so the limit checks cannot wrap. For example, 2^30 frames
    // at 4 bytes each come to 2^32 bytes, which exceeds the limit and gives ERR_MEM.
    uint64_t total = static_cast<uint64_t>(count) + into->frames;
    const uint32_t bpf = into->bytesPerFrame;
    if (total > 0xFFFFFFFFu || total * bpf > 0xFFFFFFFFu) return ERR_MEM;
    unsigned char* data = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(total * bpf), 0));
    if (!data) return ERR_MEM;
    // The new buffer holds the target's first `at` frames, then a gap of `count` frames, then the
    // rest. With 100 frames, at=40 and count=10, the tail of 60 frames lands at frame 50.
    std::memcpy(data, into->data, static_cast<size_t>(at) * bpf);
    std::memcpy(data + (static_cast<size_t>(at) + count) * bpf, into->data + static_cast<size_t>(at) * bpf,
                static_cast<size_t>(into->frames - at) * bpf);
    // The source frames are written into the gap in the target's format, using the checked copy
    // options.
    CopyIntoStream(source->sound, &copy, into->format, data + static_cast<size_t>(at) * bpf, count);
    // The new buffer and frame total replace the old data, so `size` must be updated to the new
    // byte count right after.
    ReplaceSoundData(into, data, static_cast<uint32_t>(total), static_cast<uint32_t>(target->pitch));
    target->size = static_cast<uint32_t>(total * bpf);
    return 0;
}

int SoundSaveSample(VmState* state) {
    qzSample* sample = CheckSample(state, 1);
    const char* name = VmCheckString(state, 2);
    // The default format is written directly as a wave file, with no plugin lookup.
    int32_t format = VmOptInteger(state, 3, kFormatWave);
    const qzSound* sound = sample->sound;
    if (format == kFormatWave) return WriteSampleWave(sound, static_cast<uint32_t>(sample->pitch), name);
    const qzPluginInfo* saver = FindSampleSaver(format);
    // Any other format needs a plugin that registered it. Otherwise ERR_UNKNOWNSMPOUT is returned.
    if (!saver) return ERR_UNKNOWNSMPOUT;
    qzSampleSaveInfo block = {sound->data,      sample->size,  sound->frames,
                              sound->channels,  sound->bits,   static_cast<uint32_t>(sample->pitch),
                              sound->flags & 3, sample->format};
    // A zero return from the plugin becomes ERR_SAVESAMPLE, and any other return becomes success
    // (0).
    return saver->SaveSample(name, &block, format, nullptr) ? 0 : ERR_SAVESAMPLE;
}
