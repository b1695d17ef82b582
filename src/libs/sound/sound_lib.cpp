// The sound library's registration: its command and constants tables, object lists, the option
// and attribute hooks, the audio-adapter service and the shutdown steps.
#include <cstring>
#include <new>

#include "base/error_codes.h"
#include "libs/sound/sound.h"
#include "media/sound/audio_channels.h"
#include "media/sound/native_output.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_record.h"
#include "platform/os_alloc.h"
#include "runtime/applet_records.h"
#include "runtime/object_data.h"
#include "runtime/player_records.h"
#include "vm/vm_aux.h"

// Heads of the sample and music lists. They are registered in OpenSoundLibrary, freed by the
// shutdown steps, and reset to null by ResetSoundLibrary.
qzObjectHeader* qzSampleList = nullptr;
qzObjectHeader* qzMusicList = nullptr;
// Set by option 2 or by a failed StartSoundSystem. While set, StartSoundSystem returns false and
// the music commands return 0 without acting.
int qzSoundNoSound = 0;
// Becomes 1 only after InitSoundChannels succeeds. Position and playing queries answer nothing
// until then.
int qzSoundStarted = 0;

namespace {

constexpr int32_t kDefaultDeviceSetting = 30;

// Passed to InitSoundChannels when sound starts. Option 3 changes it, and a reset restores 30.
int32_t gDeviceSetting = kDefaultDeviceSetting;

// The table order of the library.
const qzCommandRow kSoundCommands[] = {
    {"FreeSample", SoundFreeSample, 1, 1},
    {"LoadSample", SoundLoadSample, 2, 3},
    {"IsSound", SoundIsSound, 0, 0},
    {"GetPatternPosition", SoundGetPatternPosition, 0, 0},
    {"GetSongPosition", SoundGetSongPosition, 0, 0},
    {"PlaySubsong", SoundPlaySubsong, 1, 3},
    {"WaitPatternPosition", SoundWaitPatternPosition, 1, 1},
    {"WaitSongPosition", SoundWaitSongPosition, 1, 1},
    {"WaitSampleEnd", SoundWaitSampleEnd, 1, 1},
    {"IsSamplePlaying", SoundIsSamplePlaying, 1, 1},
    {"SetVolume", SoundSetVolume, 2, 2},
    {"SetPitch", SoundSetPitch, 2, 2},
    {"SetPanning", SoundSetPanning, 2, 2},
    {"StopSample", SoundStopSample, 1, 1},
    {"PlaySample", SoundPlaySample, 1, 0},
    {"SetMasterVolume", SoundSetMasterVolume},
    {"IsSample", SoundIsSample, 1, 2},
    {"CreateSample", SoundCreateSample, 3, 5},
    {"OpenMusic", SoundOpenMusic, 2, 3},
    {"CloseMusic", SoundCloseMusic, 1, 1},
    {"PlayMusic", SoundPlayMusic, 1, 2},
    {"StopMusic", SoundStopMusic, 0, 1},
    {"PauseMusic", SoundPauseMusic, 0, 1},
    {"ResumeMusic", SoundResumeMusic, 0, 1},
    {"SeekMusic", SoundSeekMusic, 2, 2},
    {"SetMusicVolume", SoundSetMusicVolume, 2, 2},
    {"IsMusic", SoundIsMusic, 1, 2},
    {"IsMusicPlaying", SoundIsMusicPlaying, 1, 1},
    {"PlayModule", SoundPlayMusic, 1, 2},
    {"StopModule", SoundStopMusic, 0, 1},
    {"PauseModule", SoundPauseMusic, 0, 1},
    {"ResumeModule", SoundResumeMusic, 0, 1},
    {"LoadModule", SoundOpenMusic, 2, 3},
    {"FreeModule", SoundCloseMusic, 1, 1},
    {"IsModule", SoundIsMusic, 1, 2},
    {"SaveSample", SoundSaveSample, 2, 3},
    {"GetSampleData", SoundGetSampleData, 1, 1},
    {"CreateMusic", SoundCreateMusic, 3, 3},
    {"FillMusicBuffer", SoundFillMusicBuffer, 3, 4},
    {"MixSample", SoundMixSample, 6, 0},
    {"CopySample", SoundCopySample, 2, 2},
    {"InsertSample", SoundInsertSample, 3, 5},
    {"FlushMusicBuffer", SoundFlushMusicBuffer, 1, 1},
    {nullptr, nullptr},
};

// A null-named row ends the table. SMPFMT_WAVE's 0 matches the default format that SoundSaveSample
// writes itself.
const qzConstantRow kSoundConstants[] = {
    {"MONO16", nullptr, 1},
    {"STEREO16", nullptr, 3},
    {"MONO8", nullptr, 0},
    {"STEREO8", nullptr, 2},
    {"SAMPLE", nullptr, QZ_TYPE_SAMPLE},
    {"MUSIC", nullptr, QZ_TYPE_MUSIC},
    {"SMPFMT_WAVE", nullptr, 0},
    {nullptr, nullptr, 0},
};

int OpenSoundLibrary(VmState*) {
    // Each step runs only if the previous one succeeded, and the first error is returned. The data
    // finder is installed only when everything before it is ready.
    int error = RegisterObjectList(&qzSampleList);
    if (!error) error = RegisterObjectList(&qzMusicList);
    if (!error) error = InitSoundEventMutex();
    if (!error) SetMusicDataFinder(FindStreamNeedingData);
    return error;
}

// Selectors 2, 3, 12, 13, 18 and 23.
int SetSoundOption(VmState*, uint32_t tag, intptr_t value) {
    // Returns 1 for a tag it handled and 0 for any other tag.
    switch (tag) {
    // Any nonzero value counts as 1.
    case 2: qzSoundNoSound = value ? 1 : 0; return 1;
    case 3: gDeviceSetting = static_cast<int32_t>(value); return 1;
    case 12: SetSoundEventHook("onsampleloop", value != 0); return 1;
    case 13: SetSoundEventHook("onsampleend", value != 0); return 1;
    case 18: SetSoundEventHook("onmusicend", value != 0); return 1;
    case 23: SetSoundEventHook("onvideoend", value != 0); return 1;
    default: return 0;
    }
}

int GetSampleAttribute(uint32_t tag, qzSoundAttrQuery* query) {
    qzSample* sample = FindSampleById(query->id);
    // An unknown id answers 0 and leaves the query untouched. Otherwise `text` and `number2` are
    // cleared, so each case sets only what it reports.
    if (!sample) return 0;
    const qzSound* sound = sample->sound;
    query->text = nullptr;
    query->number2 = 0;
    switch (tag) {
    case QZ_SOUNDATTR_FORMAT: query->number = SoundToScriptFormat(sample->format); return 1;
    case QZ_SOUNDATTR_DURATION:
        // In milliseconds with their fraction: 4 frames at 8000 Hz last 0.5 ms.
        query->number = sample->pitch > 0 ? static_cast<double>(sound->frames) / sample->pitch * 1000 : 0;
        return 1;
    case QZ_SOUNDATTR_PITCH: query->number = sample->pitch; return 1;
    case QZ_SOUNDATTR_POSITION: {
        // Position and playing state come from the channels, so they answer 0 before sound has
        // started.
        if (!qzSoundStarted) return 0;
        // Both values start at -1 and are reported as GetSampleChannelPosition leaves them.
        int32_t ms = -1, pass = -1;
        GetSampleChannelPosition(sound, &ms, &pass);
        query->number = ms;
        query->number2 = pass;
        return 1;
    }
    case QZ_SOUNDATTR_FRAMES: query->number = sound->frames; return 1;
    case QZ_SOUNDATTR_PLAYING:
        if (!qzSoundStarted) return 0;
        query->number = IsSoundPlaying(sound);
        return 1;
    case QZ_SOUNDATTR_LOADER: query->text = GetSoundLoaderName(sample->loader); return 1;
    default: return 0;
    }
}

// Selectors 7 to 32 with a qzSoundAttrQuery.
int GetSoundAttribute(VmState* state, uint32_t tag, void* out) {
    // Tags outside 7..32, or a null output, answer 0 at once.
    if (tag < 7 || tag > 32 || !out) return 0;
    qzSoundAttrQuery* query = static_cast<qzSoundAttrQuery*>(out);
    switch (tag) {
    case QZ_SOUNDATTR_FORMAT:
    case QZ_SOUNDATTR_DURATION:
    case QZ_SOUNDATTR_PITCH:
    case QZ_SOUNDATTR_POSITION:
    case QZ_SOUNDATTR_FRAMES:
    case QZ_SOUNDATTR_PLAYING:
    // The seven sample tags go to the sample query. Every other tag in range goes to the music
    // query, which answers 0 for tags it does not know.
    case QZ_SOUNDATTR_LOADER: return GetSampleAttribute(tag, query);
    default: return GetMusicAttribute(tag, query);
    }
}

// Shutdown, first step: every sound stops while the rest of the player still stands.
void StopAllSoundsAtExit(VmState* state) {
    // If sound never started, there are no channels or music to stop.
    if (!qzSoundStarted) return;
    SoundHousekeeping();
    StopAllMusic();
    StopSoundChannels(nullptr);
    // The platform audio is stopped directly only when no audio adapter is installed.
    if (!GetAudioAdapter()) MacStopAudio();
}

// Shutdown, last step: the objects, the output, the events and the mutexes.
void FreeAllSoundObjects(VmState* state) {
    while (qzSampleList) {
        // The head is unlinked before its node is freed, so the list stays valid. The data list,
        // the sound record and the node are each freed.
        qzSample* sample = reinterpret_cast<qzSample*>(qzSampleList);
        qzSampleList = qzSampleList->next;
        FreeObjectDataList(state, sample->header.data);
        FreeSoundRecord(sample->sound);
        OsFree(sample);
    }
    // Music objects go after the samples, then the output, then the event state.
    FreeAllMusic(state);
    CloseSoundOutput();
    FreeSoundEventsAtExit();
}

void ResetSoundLibrary() {
    // This only clears pointers, flags and hooks. Nothing the lists held is freed here.
    qzSampleList = nullptr;
    qzMusicList = nullptr;
    ResetMusicGlobals();
    qzSoundNoSound = 0;
    qzSoundStarted = 0;
    gDeviceSetting = kDefaultDeviceSetting;
    ResetSoundEventHooks();
    SetMusicDataFinder(nullptr);
    RemoveAudioAdapter();
}

}  // namespace

// Sounds are stopped at the earlier cleanup stage and their objects freed at a later one.
const qzLibraryDescriptor qzSoundLibrary = {
    .name = "sound",
    .commands = kSoundCommands,
    .constants = kSoundConstants,
    .open = OpenSoundLibrary,
    .cleanups = {{QZ_STAGE_STOP_SOUNDS, StopAllSoundsAtExit}, {QZ_STAGE_SOUNDS, FreeAllSoundObjects}},
    .reset = ResetSoundLibrary,
    .setAttr = SetSoundOption,
    .getAttr = GetSoundAttribute,
};

int HostInstallAudioAdapter(qzPluginInfo* info, uint32_t flags) { return SetAudioAdapter(info, flags, nullptr); }

bool StartSoundSystem(VmState* state) {
    // Once sound is disabled it never starts. Once started, later calls return true without
    // initialising again.
    if (qzSoundNoSound) return false;
    if (qzSoundStarted) return true;
    qzPlayerContext* context = GetPlayerContext(state);
    // Without a player context, 0 channels are requested.
    int32_t channels = context ? context->numChannels : 0;
    int error = InitSoundChannels(channels, gDeviceSetting);
    // Running out of memory becomes a bad_alloc exception. Any other error disables sound, so
    // every later call returns false at once.
    if (error == ERR_MEM) throw std::bad_alloc();
    if (error) {
        qzSoundNoSound = 1;
        return false;
    }
    qzSoundStarted = 1;
    return true;
}
