// Music objects: streams decoded while they play and modules rendered while they play, with
// playing, stopping, pausing, resuming, seeking and volume, subsongs and song positions, and the
// music queries. Modules have their own command names, which share these handlers.
#include <climits>
#include <cstring>
#include <memory>

#include "base/charset.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "events/event_dispatch.h"
#include "events/event_pump.h"
#include "libs/dos/dos.h"
#include "libs/sound/sound.h"
#include "libs/system/system.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sample_edit.h"
#include "media/sound/sound_record.h"
#include "media/sound/sound_source.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/os_time.h"
#include "platform/os_timer.h"
#include "runtime/applet_version.h"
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

// Polling interval of WaitModulePosition between event pumps.
constexpr int32_t kWaitStepMs = 10;
// CreateMusic refuses rates below this with ERR_LOWFREQ.
constexpr int32_t kMinStreamRate = 256;

qzMusic* gCurrentMusic = nullptr;  // the one last started: what the commands without an id act on
qzMusic* gPausedMusic = nullptr;   // the one last paused: what ResumeMusic without an id resumes
int gStreamTick = 0;               // the shared tick runs for the playing script-fed streams

qzMusic* CheckMusic(VmState* state, int index) {
    // An id that names no music in the list fails with ERR_FINDMUSIC.
    return reinterpret_cast<qzMusic*>(CheckListObject(state, index, qzMusicList, ERR_FINDMUSIC));
}

// A music whose channel has ended is stopped: its state follows the channel table.
void SyncMusicStates() {
    // Before sound has started there is no channel table, so states are left as they are.
    if (!qzSoundStarted) return;
    for (qzObjectHeader* h = qzMusicList; h; h = h->next) {
        qzMusic* music = reinterpret_cast<qzMusic*>(h);
        // Only playing musics are checked. One whose channel no longer holds it becomes stopped,
        // resumes from pass 1 at position 0, and stops being current.
        if (music->state != QZ_MUSIC_PLAYING || IsMusicOnChannel(music->kind, music->object)) continue;
        music->state = QZ_MUSIC_STOPPED;
        music->resumePass = 1;
        music->resumePosition = 0;
        if (gCurrentMusic == music) gCurrentMusic = nullptr;
    }
}

// The shared tick wakes the event loop while a script-fed stream plays, so that its handler is
// asked for data in time; it stops with the last such stream.
void UpdateStreamTick(VmState* state) {
    int playing = 0;
    // The scan stops at the first playing script-fed stream.
    for (qzObjectHeader* h = qzMusicList; h && !playing; h = h->next) {
        const qzMusic* music = reinterpret_cast<const qzMusic*>(h);
        playing = music->custom && music->state == QZ_MUSIC_PLAYING;
    }
    if (playing && !gStreamTick) {
        // The flag becomes 1 only if the tick really started, so a failed start is tried again on
        // the next update.
        gStreamTick = OsStartSharedTick(state, 0) == 0;
    } else if (!playing && gStreamTick) {
        OsStopSharedTick(state, 0);
        gStreamTick = 0;
    }
}

// Only valid for script-fed musics, whose object is a sound source carrying the custom stream.
qzCustomStream* StreamOf(const qzMusic* music) { return &static_cast<qzSoundSource*>(music->object)->custom; }

// Two seconds of a stream's frames, as many as a handler's message can carry.
int32_t TwoSeconds(uint32_t rate) { return rate > INT32_MAX / 2 ? INT32_MAX : static_cast<int32_t>(rate * 2); }

// Calls the script's FillMusicBuffer handler for the stream at once.
int CallStreamHandler(VmState* state, qzMusic* music, int32_t frames, int32_t fillPosition) {
    const qzHandlerSlot& slot = GlobalHandlerSlots()[QZ_GLOBAL_FILLMUSICBUFFER];
    // A function slot of -1 means no FillMusicBuffer handler is registered.
    if (slot.function == -1) return ERR_NOFMBHANDLER;
    return CallFillMusicBufferHandler(state, music->header.id, slot.function, slot.userData, frames, fillPosition, 1);
}

// What a play command asks of the stopped music it starts: its passes, and the volume it gave
// (-1: the music keeps its own). It plays from its first pass.
struct MusicStart {
    // How many passes to play. This becomes the music's own `passes` once the start succeeds.
    int32_t passes;
    // A value of -1 or below keeps the music's stored volume.
    int32_t volume;
};

// Starts the music: a stopped one as `start` asks, a paused one (start null) where it paused. A
// start that fails leaves the music's passes, volume and position as they were.
int StartMusicObject(VmState* state, qzMusic* music, const MusicStart* start) {
    // No music may start from inside a FillMusicBuffer handler.
    if (IsFillMusicBufferRunning()) return ERR_NOCALLBACK;
    // A stream started again after a stop begins with fresh data: two seconds. The handler may
    // close the music, or replace it under its number: what starts is what the id names now, as
    // this start asks (given its data first in turn, were it a stream that wants it).
    while (music->custom && StreamOf(music)->needsPrefill) {
        qzCustomStream* custom = StreamOf(music);
        // The flag is cleared before the call, so the loop repeats only if the id now names
        // another stream that still wants its prefill.
        custom->needsPrefill = 0;
        // Buffers queued before the stop are dropped, so playback begins with only the fresh data.
        FreeCustomStreamBuffers(static_cast<qzSoundSource*>(music->object));
        // The id is kept because the handler may free `music`. The object is looked up again by id
        // afterwards.
        const qzObjectId id = music->header.id;
        if (int error = CallStreamHandler(state, music, TwoSeconds(custom->rate), 0)) return error;
        qzObjectHeader* found = nullptr;
        if (int error = FindListObject(qzMusicList, id, ERR_FINDMUSIC, &found)) return error;
        music = reinterpret_cast<qzMusic*>(found);
        // The handler may itself have started or paused the music, and that state is reported as
        // an error.
        if (music->state == QZ_MUSIC_PLAYING) return ERR_MUSPLAYING;
        if (music->state == QZ_MUSIC_PAUSED) return ERR_MUSPAUSED;
    }
    // A start plays its own passes from pass 1. A resume (start null) keeps the stored passes and
    // continues at the stored pass.
    const int32_t passes = start ? start->passes : music->passes;
    const int32_t pass = start ? 1 : music->resumePass;
    const int32_t volume = start && start->volume >= 0 ? start->volume : music->volume;
    int error = PlayMusicOnChannel(music->kind, music->object, music->header.id, passes, pass, volume, music);
    if (error) return error;
    // The fields are written only after the channel accepted the music.
    music->passes = passes;
    music->resumePass = pass;
    music->volume = volume;
    // A fresh start forgets the old resume position. A resume keeps it for the next pause.
    if (start) music->resumePosition = 0;
    // A started music is no longer the one ResumeMusic would pick, and it becomes the current
    // music.
    gPausedMusic = nullptr;
    gCurrentMusic = music;
    music->state = QZ_MUSIC_PLAYING;
    if (music->custom) UpdateStreamTick(state);
    return 0;
}

void StopMusicObject(qzMusic* music, int pause) {
    // The stored pass and position seed the out values. Only a pause keeps what the channel
    // reports back.
    int32_t pass = music->resumePass;
    uint32_t position = music->resumePosition;
    StopMusicOnChannel(music->kind, music->object, pause, &pass, &position);
    if (pause) {
        music->resumePass = pass;
        music->resumePosition = position;
        gPausedMusic = music;
    } else {
        // A paused stream has no channel that could take it back to its start.
        if (music->state == QZ_MUSIC_PAUSED && music->kind == QZ_MUSIC_SOURCE && !music->custom)
            SeekSoundSource(static_cast<qzSoundSource*>(music->object), 0);
        if (music->custom) {
            // The fill position is reset and a prefill requested, so the next StartMusicObject
            // asks the handler for two fresh seconds.
            StreamOf(music)->fillPosition = 0;
            StreamOf(music)->needsPrefill = 1;
        }
        music->resumePass = 1;
        music->resumePosition = 0;
        gPausedMusic = nullptr;
    }
    // After a stop or a pause there is no current music.
    gCurrentMusic = nullptr;
    music->state = pause ? QZ_MUSIC_PAUSED : QZ_MUSIC_STOPPED;
}

// Plays a stopped music with the passes (a number) or the options ("volume", "times") at index.
int PlayMusicObject(VmState* state, qzMusic* music, int index) {
    // Musics whose channel has ended count as stopped before the checks below.
    SyncMusicStates();
    // Applets made before several musics could play at once, and the "singlemusic" switch, have
    // one music at a time: the current one stops.
    const bool oneMusic = IsLegacySingleMusic() || !CheckAppletVersion(6, 0);
    if (oneMusic && gCurrentMusic && gCurrentMusic != music) {
        // No stream stops while a FillMusicBuffer handler runs, and this call would fail there.
        if (IsFillMusicBufferRunning()) return ERR_NOCALLBACK;
        StopMusicObject(gCurrentMusic, 0);
        UpdateStreamTick(state);
    }
    // Only a stopped music can be played. A paused one must be resumed instead.
    if (music->state == QZ_MUSIC_PLAYING) return ERR_MUSPLAYING;
    if (music->state == QZ_MUSIC_PAUSED) return ERR_MUSPAUSED;
    // The defaults are one pass and the music's own volume.
    MusicStart start = {1, -1};
    if (VmType(state, index) == VM_TTABLE) {
        int32_t volume = 0;
        // The volume is clamped. "times" is read straight into the passes and leaves 1 when
        // absent.
        if (GetTableFieldInt(state, index, "volume", &volume, nullptr)) start.volume = ClampVolume(volume);
        GetTableFieldInt(state, index, "times", &start.passes, nullptr);
    } else if (VmGetTop(state) >= index && VmType(state, index) > VM_TNIL) {
        start.passes = VmCheckInteger(state, index);
    }
    // Negative pass counts are refused.
    if (start.passes < 0) return ERR_WRONGUSAGE;
    return StartMusicObject(state, music, &start);
}

// The music of the optional id at index 1 that StopMusic and PauseMusic need playing, or the
// current music.
int FindPlayingMusic(VmState* state, qzMusic** out) {
    SyncMusicStates();
    // Without an id, or with nil, the current music is used. If there is none, ERR_WRONGUSAGE is
    // returned.
    if (VmGetTop(state) < 1 || VmType(state, 1) <= VM_TNIL) {
        *out = gCurrentMusic;
        return gCurrentMusic ? 0 : ERR_WRONGUSAGE;
    }
    qzMusic* music = CheckMusic(state, 1);
    if (music->state != QZ_MUSIC_PLAYING) {
        // A music with a pointer id gets the second error form. A numeric id is recorded as the
        // error argument first.
        if (music->header.id.pointer) return ERR_MUSNOTPLYNG2;
        SetErrorArgIndex(music->header.id.number);
        return ERR_MUSNOTPLYNG;
    }
    *out = music;
    return 0;
}

void FreeMusicObject(VmState* state, qzMusic* music) {
    // Only a music that is not stopped, and only once sound has started, is taken off its channel.
    if (music->state != QZ_MUSIC_STOPPED && qzSoundStarted) StopMusicObject(music, 0);
    // The music leaves the list and both global pointers before its source and memory are freed,
    // so nothing can find it half-freed.
    RemoveObjectFromList(&qzMusicList, &music->header);
    if (gCurrentMusic == music) gCurrentMusic = nullptr;
    if (gPausedMusic == music) gPausedMusic = nullptr;
    FreeMusicSource(music->kind, music->object);
    FreeObjectDataList(state, music->header.data);
    OsFree(music->fileName);
    OsFree(music);
}

char* CopyText(const char* text) {
    // Copies the terminator too. The result is null if allocation fails.
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(OsAlloc(n, 0));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// The position query of the current music: 1 the row, 2 the song position; -1 without a current
// module on a channel.
int32_t CurrentModulePosition(int32_t query) {
    SyncMusicStates();
    // Returns -1 when there is no current music or when the current one is not a module.
    if (!gCurrentMusic || gCurrentMusic->kind != QZ_MUSIC_MODULE) return -1;
    return ModulePosition(static_cast<qzModule*>(gCurrentMusic->object), query, 0);
}

int WaitModulePosition(VmState* state, int32_t query) {
    // Each round pumps events, returns 0 when the music ends or the position reaches the target,
    // and otherwise sleeps 10 ms. With target 16, it returns once the position is 16 or more.
    int32_t target = VmCheckInteger(state, 1);
    for (;;) {
        SyncMusicStates();
        if (!gCurrentMusic) return 0;
        int error = 0;
        // A nonzero return from the pump ends the wait with the error it reported.
        if (PumpEvents(state, QZ_PUMP_WAIT, &error)) return error;
        if (target <= CurrentModulePosition(query)) return 0;
        OsDelay(kWaitStepMs);
    }
}

}  // namespace

qzMusic* FindMusicById(const qzObjectId& id) { return reinterpret_cast<qzMusic*>(FindObjectInList(qzMusicList, id)); }

void StopAllMusic() {
    // Only playing musics are stopped. Paused ones keep their state.
    for (qzObjectHeader* h = qzMusicList; h; h = h->next) {
        qzMusic* music = reinterpret_cast<qzMusic*>(h);
        if (music->state == QZ_MUSIC_PLAYING) StopMusicObject(music, 0);
    }
}

void FreeAllMusic(VmState* state) {
    while (qzMusicList) FreeMusicObject(state, reinterpret_cast<qzMusic*>(qzMusicList));
}

void ResetMusicGlobals() {
    gCurrentMusic = nullptr;
    gPausedMusic = nullptr;
    gStreamTick = 0;
}

int32_t FindStreamNeedingData(qzObjectId* id, int32_t* fillPosition) {
    // Returns how many frames one playing stream still lacks to hold one second (its rate), and
    // reports that stream's id and fill position. It returns 0 when none lacks data.
    if (!qzSoundStarted) return 0;
    SyncMusicStates();
    for (qzObjectHeader* h = qzMusicList; h; h = h->next) {
        qzMusic* music = reinterpret_cast<qzMusic*>(h);
        if (!music->custom || music->state != QZ_MUSIC_PLAYING) continue;
        qzCustomStream* custom = StreamOf(music);
        uint64_t queued = 0;
        bool ended = false;
        // The queue is read under the stream's mutex. Its front and back nodes are sentinels.
        OsLockMutex(custom->mutex);
        for (qzDoubleNode* n = custom->queue.front.next; n != &custom->queue.back; n = n->next) {
            const qzStreamBuffer* b = reinterpret_cast<const qzStreamBuffer*>(n);
            // A buffer with null data is the end marker that FillMusicBuffer's "end" queues.
            if (!b->data) ended = true;
            // Only unread frames of buffers not yet consumed count. At 44100 Hz with 30000 queued,
            // 14100 frames are asked for.
            if (!b->consumed && b->data) queued += b->frames - b->readPosition;
        }
        OsUnlockMutex(custom->mutex);
        // A stream whose end is queued wants nothing more.
        if (ended || queued >= custom->rate) continue;
        *id = music->header.id;
        *fillPosition = static_cast<int32_t>(custom->fillPosition);
        return static_cast<int32_t>(custom->rate - queued);
    }
    return 0;
}

int SoundOpenMusic(VmState* state) {
    // With sound disabled, the command returns no results and does nothing.
    if (qzSoundNoSound) return 0;
    qzObjectId id;
    GetNumericIdArg(&id, state, 1);
    std::string name = ResolveLinkedFileArg(state, 2, 0, nullptr);
    qzLoadOptions options;
    ReadLoadOptions(state, 3, &options);
    // An explicit id frees any music already under that number before loading. An automatic id
    // never replaces one.
    if (!IsAutoObjectId(id))
        if (qzMusic* old = FindMusicById(id)) FreeMusicObject(state, old);
    // If sound cannot start, no results are returned, even though an old music under the id has
    // already been freed.
    if (!StartSoundSystem(state)) return 0;
    PrintProgressStart(GetCatalogText(QZ_MSG_LOADINGMUSIC), name.c_str(), true);
    int32_t kind = 0, seekable = 0, subsongs = 0;
    void* object = nullptr;
    qzSoundLoader loader = QZ_LOADER_INBUILT;
    int error = OpenMusicSource(name.c_str(), ListOrNull(options.loader), ListOrNull(options.adapter), 0, &kind,
                                &object, &seekable, &subsongs, &loader);
    if (error) {
        PrintProgressFailed();
        return error;
    }
    qzMusic* music = static_cast<qzMusic*>(OsAlloc(sizeof(qzMusic), 1));
    // The name is copied only if the node was allocated. Either failure frees both and closes the
    // opened source.
    char* fileName = music ? CopyText(name.c_str()) : nullptr;
    if (!fileName) {
        OsFree(music);
        FreeMusicSource(kind, object);
        PrintProgressFailed();
        return ERR_MEM;
    }
    music->fileName = fileName;
    music->object = object;
    music->kind = kind;
    music->state = QZ_MUSIC_STOPPED;
    // New music starts stopped, at volume 64, for one pass, on subsong 1.
    music->volume = 64;
    music->passes = 1;
    music->resumePass = 1;
    music->seekable = seekable;
    music->subsongCount = subsongs;
    music->currentSubsong = 1;
    music->loader = loader;
    // The adapter list is kept so PlaySubsong can reopen the file the same way.
    std::memcpy(music->adapter, options.adapter, sizeof music->adapter);
    AddObjectToList(&qzMusicList, &music->header, QZ_TYPE_MUSIC, id);
    PrintProgressDone();
    return PushNewObjectHandle(state, id, &music->header);
}

int SoundCloseMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    SyncMusicStates();
    // A playing stream cannot be closed from inside a FillMusicBuffer handler.
    if (IsFillMusicBufferRunning() && music->custom && music->state == QZ_MUSIC_PLAYING) return ERR_NOCALLBACK;
    FreeMusicObject(state, music);
    // Closing the last playing stream stops the shared tick.
    UpdateStreamTick(state);
    return 0;
}

int SoundPlayMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    return PlayMusicObject(state, music, 2);
}

int SoundStopMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = nullptr;
    if (int error = FindPlayingMusic(state, &music)) return error;
    // Checked after the lookup, so a missing music reports its own error first.
    if (IsFillMusicBufferRunning()) return ERR_NOCALLBACK;
    StopMusicObject(music, 0);
    UpdateStreamTick(state);
    return 0;
}

int SoundPauseMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = nullptr;
    if (int error = FindPlayingMusic(state, &music)) return error;
    if (IsFillMusicBufferRunning()) return ERR_NOCALLBACK;
    StopMusicObject(music, 1);
    UpdateStreamTick(state);
    return 0;
}

int SoundResumeMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    // Without an id, the music paused last is resumed.
    qzMusic* music = VmGetTop(state) >= 1 && VmType(state, 1) > VM_TNIL ? CheckMusic(state, 1) : gPausedMusic;
    if (!music) return ERR_WRONGUSAGE;
    SyncMusicStates();
    if (music->state != QZ_MUSIC_PAUSED) return ERR_MUSNOTPAUSED;
    return StartMusicObject(state, music, nullptr);
}

int SoundSeekMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    int32_t ms = VmCheckInteger(state, 2);
    // Only seekable decoded sources can seek. Modules and others get ERR_SEEKFORMAT.
    if (!music->seekable || music->kind != QZ_MUSIC_SOURCE) return ERR_SEEKFORMAT;
    int64_t duration = GetMusicSourceInfo(QZ_MUSICINFO_DURATION, music->kind, music->object, nullptr);
    // The target must lie in [0, duration) milliseconds.
    if (ms < 0 || ms >= duration) return ERR_SEEKRANGE;
    SyncMusicStates();
    qzSoundSource* source = static_cast<qzSoundSource*>(music->object);
    // A music that is not playing is sought directly, and the new position is stored so a later
    // resume starts there.
    if (music->state != QZ_MUSIC_PLAYING) {
        SeekSoundSourceMs(source, static_cast<uint32_t>(ms));
        music->resumePosition = source->position;
        return 0;
    }
    // A playing music is paused (which saves its pass), sought, given the new resume position, and
    // then resumed.
    StopMusicObject(music, 1);
    SeekSoundSourceMs(source, static_cast<uint32_t>(ms));
    music->resumePosition = source->position;
    return StartMusicObject(state, music, nullptr);
}

int SoundSetMusicVolume(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    double volume = CheckPercentArg(state, 2, 64, 0, nullptr);
    music->volume = ClampVolume(VmNumberToInteger(volume));
    // The channel volume changes only once sound has started. Otherwise the stored value is
    // applied at the next start.
    if (qzSoundStarted) SetMusicChannelVolume(music->kind, music->object, music->volume);
    return 0;
}

int SoundIsMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    std::string name = ResolveLinkedFileArg(state, 1, 0, nullptr);
    qzLoadOptions options;
    ReadLoadOptions(state, 2, &options);
    const char* formatName = "Unknown";
    // Pushes two results: 1 or 0, and the format name, which stays "Unknown" unless the lookup
    // sets it.
    int found =
        GetSoundFileFormatName(name.c_str(), ListOrNull(options.loader), ListOrNull(options.adapter), &formatName);
    VmPushNumber(state, found ? 1 : 0);
    VmPushString(state, formatName);
    return 2;
}

int SoundIsMusicPlaying(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    SyncMusicStates();
    VmPushNumber(state, music->state == QZ_MUSIC_PLAYING ? 1 : 0);
    return 1;
}

int SoundPlaySubsong(VmState* state) {
    if (qzSoundNoSound) return 0;
    int32_t n = VmCheckInteger(state, 1);
    // The music comes from argument 2 if given, else the current one.
    qzMusic* music = VmGetTop(state) >= 2 && VmType(state, 2) > VM_TNIL ? CheckMusic(state, 2) : gCurrentMusic;
    if (!music) return ERR_WRONGUSAGE;
    SyncMusicStates();
    if (music->kind == QZ_MUSIC_MODULE) {
        // Modules change subsong through ModulePosition. Here `n` is not range-checked.
        ModulePosition(static_cast<qzModule*>(music->object), 0, n);
    } else {
        if (n < 1 || n > music->subsongCount) return ERR_WRONGUSAGE;
        // A different subsong reopens the file at index n-1. The new source is opened before the
        // old one is stopped, so a failed open leaves the music as it was.
        if (n != music->currentSubsong) {
            int32_t kind = 0, seekable = 0, subsongs = 0;
            void* object = nullptr;
            qzSoundLoader loader = music->loader;
            int error = OpenMusicSource(music->fileName, GetSoundLoaderName(music->loader), ListOrNull(music->adapter),
                                        n - 1, &kind, &object, &seekable, &subsongs, &loader);
            if (error) return error;
            if (music->state != QZ_MUSIC_STOPPED) StopMusicObject(music, 0);
            FreeMusicSource(music->kind, music->object);
            music->object = object;
            music->kind = kind;
            music->seekable = seekable;
            music->resumePass = 1;
            music->resumePosition = 0;
            music->currentSubsong = n;
        } else if (music->state != QZ_MUSIC_STOPPED) {
            // Choosing the same subsong stops the music so it plays again from its start.
            StopMusicObject(music, 0);
        }
    }
    // A module still playing after the switch is left playing. Otherwise play starts with the
    // options at argument 3.
    if (music->state == QZ_MUSIC_PLAYING) return 0;
    return PlayMusicObject(state, music, 3);
}

int SoundGetPatternPosition(VmState* state) {
    if (qzSoundNoSound) return 0;
    VmPushNumber(state, CurrentModulePosition(1));
    return 1;
}

int SoundGetSongPosition(VmState* state) {
    if (qzSoundNoSound) return 0;
    VmPushNumber(state, CurrentModulePosition(2));
    return 1;
}

int SoundWaitPatternPosition(VmState* state) { return qzSoundNoSound ? 0 : WaitModulePosition(state, 1); }

int SoundWaitSongPosition(VmState* state) { return qzSoundNoSound ? 0 : WaitModulePosition(state, 2); }

int GetMusicAttribute(uint32_t tag, qzSoundAttrQuery* query) {
    qzMusic* music = FindMusicById(query->id);
    if (!music) return 0;
    query->text = nullptr;
    query->number2 = 0;
    // Receives the format name's text from the source.
    const void* pointer = nullptr;
    switch (tag) {
    case QZ_SOUNDATTR_MUSICDURATION:
        query->number =
            static_cast<double>(GetMusicSourceInfo(QZ_MUSICINFO_DURATION, music->kind, music->object, nullptr));
        return 1;
    case QZ_SOUNDATTR_MUSICPOSITION:
        query->number =
            static_cast<double>(GetMusicSourceInfo(QZ_MUSICINFO_POSITION, music->kind, music->object, nullptr));
        return 1;
    case QZ_SOUNDATTR_MUSICFORMATNAME:
        GetMusicSourceInfo(QZ_MUSICINFO_FORMATNAME, music->kind, music->object, &pointer);
        query->text = pointer ? static_cast<const char*>(pointer) : "Unknown";
        return 1;
    case QZ_SOUNDATTR_MUSICBITRATE:
        query->number =
            static_cast<double>(GetMusicSourceInfo(QZ_MUSICINFO_BITRATE, music->kind, music->object, nullptr));
        return 1;
    case QZ_SOUNDATTR_MUSICRATE:
        query->number = static_cast<double>(GetMusicSourceInfo(QZ_MUSICINFO_RATE, music->kind, music->object, nullptr));
        return 1;
    case QZ_SOUNDATTR_MUSICFORMAT:
        query->number = SoundToScriptFormat(
            static_cast<int32_t>(GetMusicSourceInfo(QZ_MUSICINFO_FORMAT, music->kind, music->object, nullptr)));
        return 1;
    case QZ_SOUNDATTR_MUSICSEEKABLE: query->number = music->seekable; return 1;
    case QZ_SOUNDATTR_SUBSONGS: query->number = music->subsongCount; return 1;
    case QZ_SOUNDATTR_CURRENTSUBSONG: query->number = music->currentSubsong; return 1;
    case QZ_SOUNDATTR_MUSICPLAYING:
        SyncMusicStates();
        query->number = music->state == QZ_MUSIC_PLAYING ? 1 : 0;
        return 1;
    // The paused state is not touched by the channel sync, so no sync is needed here.
    case QZ_SOUNDATTR_MUSICPAUSED: query->number = music->state == QZ_MUSIC_PAUSED ? 1 : 0; return 1;
    case QZ_SOUNDATTR_MUSICLOADER: query->text = GetSoundLoaderName(music->loader); return 1;
    default: return 0;
    }
}

int SoundCreateMusic(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzObjectId id;
    GetNumericIdArg(&id, state, 1);
    int32_t rate = VmCheckInteger(state, 2);
    int32_t format = ScriptToSoundFormat(VmCheckInteger(state, 3));
    // The checks run in this order, so inside a handler ERR_NOCALLBACK wins even over a missing
    // handler or bad arguments.
    if (IsFillMusicBufferRunning()) return ERR_NOCALLBACK;
    if (!HasGlobalHandler(QZ_GLOBAL_FILLMUSICBUFFER)) return ERR_NOFMBHANDLER;
    if (format < 0) return ERR_WRONGUSAGE;
    if (rate < kMinStreamRate) return ERR_LOWFREQ;
    if (!IsAutoObjectId(id))
        if (qzMusic* old = FindMusicById(id)) FreeMusicObject(state, old);
    if (!StartSoundSystem(state)) return 0;
    qzMusic* music = static_cast<qzMusic*>(OsAlloc(sizeof(qzMusic), 1));
    if (!music) return ERR_MEM;
    int32_t kind = 0;
    qzSoundSource* source = nullptr;
    // If the stream cannot be created, the node is freed and the error returned.
    if (int error = CreateCustomStream(music, static_cast<uint32_t>(rate), format, &kind, &source)) {
        OsFree(music);
        return error;
    }
    music->object = source;
    music->kind = kind;
    music->state = QZ_MUSIC_STOPPED;
    music->volume = 64;
    music->passes = 1;
    music->resumePass = 1;
    music->subsongCount = 1;
    music->currentSubsong = 1;
    music->loader = QZ_LOADER_INBUILT;
    music->custom = 1;
    AddObjectToList(&qzMusicList, &music->header, QZ_TYPE_MUSIC, id);
    // The handle is pushed before the first fill. A handler error is returned in place of the
    // results, while the music stays in the list.
    int results = PushNewObjectHandle(state, id, &music->header);
    // The handler is asked at once for two seconds of data from fill position 0.
    if (int error = CallStreamHandler(state, music, TwoSeconds(static_cast<uint32_t>(rate)), 0)) return error;
    return results;
}

namespace {

bool IsUnsignedFormat(int32_t format) { return format == QZ_SOUNDFMT_U8_MONO || format == QZ_SOUNDFMT_U8_STEREO; }

// The "pcm" fill: the table's "data" holds frames x channels numbers from key 0, stored in the
// stream's format (clamped to its range).
int ReadPcmFrames(VmState* state, const qzCustomStream* custom, uint32_t frames, unsigned char* out) {
    // The options table is argument 4, and its "data" field is left on the stack top until the
    // final pop.
    if (VmType(state, 4) != VM_TTABLE) return ERR_WRONGUSAGE;
    VmPushString(state, "data");
    VmRawGet(state, 4);
    int data = VmGetTop(state);
    if (VmType(state, data) != VM_TTABLE) return ERR_WRONGUSAGE;
    // One number per channel per frame, from key 0. 100 stereo frames need keys 0 through 199.
    const uint64_t count = static_cast<uint64_t>(frames) * custom->channels;
    const bool wide = custom->bits == 16;
    const bool offset = IsUnsignedFormat(custom->format);
    for (uint64_t i = 0; i < count; i++) {
        VmRawGetI(state, data, static_cast<int>(i));
        // A missing or non-numeric entry refuses the whole fill with ERR_WRONGUSAGE.
        if (!VmIsNumber(state, -1)) return ERR_WRONGUSAGE;
        double value = VmToNumber(state, -1);
        VmPop(state, 1);
        if (wide) {
            // Values are clamped, then cast toward zero: 40000 becomes 32767, and -1.5 becomes -1.
            int16_t level = static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
            std::memcpy(out + i * 2, &level, 2);
        } else {
            // Unsigned 8-bit formats take 0..255, and signed ones take -128..127.
            double low = offset ? 0 : -128, high = offset ? 255 : 127;
            int32_t level = static_cast<int32_t>(value < low ? low : value > high ? high : value);
            out[i] = static_cast<unsigned char>(level);
        }
    }
    VmPop(state, 1);
    return 0;
}

// The "sample" fill: the table's "id" names a sample, copied with the frame copier's options.
int CopySampleFrames(VmState* state, const qzCustomStream* custom, uint32_t frames, unsigned char* out,
                     qzSample** freeAfter) {
    if (VmType(state, 4) != VM_TTABLE) return ERR_WRONGUSAGE;
    VmPushString(state, "id");
    VmRawGet(state, 4);
    // The "id" field must hold an object id. It is popped right after being read.
    qzObjectId id = CheckObjectIdArg(state, VmGetTop(state));
    VmPop(state, 1);
    qzSample* sample = FindSampleById(id);
    if (!sample) return ERR_FINDSAMPLE;
    qzFrameCopy copy;
    int32_t value = 0;
    if (GetTableFieldBool(state, 4, "loop", &value, nullptr)) copy.loop = value;
    if (GetTableFieldInt(state, 4, "offset", &value, nullptr)) copy.offset = value;
    if (GetTableFieldInt(state, 4, "start", &value, nullptr)) copy.start = value;
    if (GetTableFieldInt(state, 4, "end", &value, nullptr)) copy.end = value;
    // The copy options are checked against the sample's own sound before any frames are written.
    if (int error = CheckFrameCopy(sample->sound, &copy)) return error;
    CopyIntoStream(sample->sound, &copy, custom->format, out, frames);
    int32_t freeIt = 0;
    // With "free" set, the sample is freed by the caller only after the copied frames are queued.
    if (GetTableFieldBool(state, 4, "free", &freeIt, nullptr) && freeIt) *freeAfter = sample;
    return 0;
}

}  // namespace

int SoundFillMusicBuffer(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    const char* kind = VmCheckString(state, 2);
    int32_t frames = VmCheckInteger(state, 3);
    // FillMusicBuffer works only from inside the running handler, and only on script-fed streams.
    if (!IsFillMusicBufferRunning()) return ERR_NOMUSICCB;
    if (!music->custom) return ERR_WRONGUSAGE;
    enum { PCM, MUTE, SAMPLE, END } what;
    if (CompareNoCase(kind, "pcm") == 0) {
        what = PCM;
    } else if (CompareNoCase(kind, "mute") == 0) {
        what = MUTE;
    } else if (CompareNoCase(kind, "sample") == 0) {
        what = SAMPLE;
    } else if (CompareNoCase(kind, "end") == 0) {
        what = END;
    } else {
        return ERR_WRONGUSAGE;
    }
    // "end" carries no frames. Its node gets null data, which marks the end of the stream.
    if (what == END) frames = 0;
    if (frames < 0) return ERR_WRONGUSAGE;
    qzCustomStream* custom = StreamOf(music);
    // For example, 1000 frames at 4 bytes per frame need 4000 bytes after the node header.
    const uint64_t bytes = static_cast<uint64_t>(frames) * custom->bytesPerFrame;
    if (bytes > 0xFFFFFFFFu) return ERR_MEM;
    // The buffer goes also when reading the script's values runs out of memory and unwinds through
    // here; the queue takes it over once it is filled.
    std::unique_ptr<qzStreamBuffer, void (*)(void*)> node(
        static_cast<qzStreamBuffer*>(OsAlloc(sizeof(qzStreamBuffer) + bytes, 1)), OsFree);
    if (!node) return ERR_MEM;
    // The frame data lives in the same allocation, directly after the node header.
    unsigned char* data = reinterpret_cast<unsigned char*>(node.get() + 1);
    qzSample* freeAfter = nullptr;
    int error = 0;
    switch (what) {
    case PCM: error = ReadPcmFrames(state, custom, static_cast<uint32_t>(frames), data); break;
    case MUTE:
        // Unsigned 8-bit silence is the midpoint 128.
        if (IsUnsignedFormat(custom->format)) std::memset(data, 128, bytes);
        break;
    case SAMPLE: error = CopySampleFrames(state, custom, static_cast<uint32_t>(frames), data, &freeAfter); break;
    case END: data = nullptr; break;
    }
    if (error) return error;
    node->data = data;
    node->bytes = static_cast<uint32_t>(bytes);
    node->frames = static_cast<uint32_t>(frames);
    // The fill position advances by the frames queued. "end" adds nothing.
    custom->fillPosition += static_cast<uint32_t>(frames);
    QueueCustomStreamBuffer(custom, node.release(), false);
    // The sample can be freed now because its frames were already copied into the queued node.
    if (freeAfter) FreeSampleObject(state, freeAfter);
    return 0;
}

int SoundFlushMusicBuffer(VmState* state) {
    if (qzSoundNoSound) return 0;
    qzMusic* music = CheckMusic(state, 1);
    SyncMusicStates();
    if (!music->custom || music->state != QZ_MUSIC_PLAYING) return ERR_WRONGUSAGE;
    if (IsFillMusicBufferRunning()) return ERR_NOCALLBACK;
    // The restart keeps the stream's passes and its own volume.
    const MusicStart start = {music->passes, -1};
    // Stopping discards the queued buffers' place and requests a prefill, so the restart asks the
    // handler for two fresh seconds.
    StopMusicObject(music, 0);
    int error = StartMusicObject(state, music, &start);
    UpdateStreamTick(state);
    return error;
}
