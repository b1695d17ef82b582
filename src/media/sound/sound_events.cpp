/*
 * Passes sound events from any thread to the main thread through one FIFO linked list, from gHead
 * to gTail, under gEventMutex. When allocation fails, records are drawn from a fixed reserve.
 * Per-event hook flags are atomics read without the lock, and a single function pointer answers
 * which music stream needs data. Until InitSoundEventMutex has run, pushes and pops do nothing.
 * FreeSoundEventsAtExit empties the list and nulls the mutex, so later calls again do nothing.
 */
#include "media/sound/sound_events.h"

#include <atomic>

#include "base/charset.h"
#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/native_output.h"
#include "platform/host/event_loop.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"

namespace {

qzMutex* gEventMutex = nullptr;
// Both are null or both are set, and gTail->next is null.
qzSoundEvent* gHead = nullptr;
qzSoundEvent* gTail = nullptr;

// Records for the events that arrive while memory runs out: a lost end event leaves a script
// that waits for it waiting for ever. Taken and given back under the event mutex.
constexpr int kReserveSize = 64;
qzSoundEvent gReserve[kReserveSize];
qzSoundEvent* gFreeReserve = nullptr;
bool gReserveLinked = false;

// Tells a reserve record from an allocated one by its address, so FreeEvent returns it to the free
// list instead of freeing it.
bool IsReserve(const qzSoundEvent* event) { return event >= gReserve && event < gReserve + kReserveSize; }

// Both with the event mutex held.
qzSoundEvent* TakeReserve() {
    // The free list is linked on first use.
    if (!gReserveLinked) {
        for (int i = 0; i < kReserveSize; i++) gReserve[i].next = i + 1 < kReserveSize ? &gReserve[i + 1] : nullptr;
        gFreeReserve = gReserve;
        gReserveLinked = true;
    }
    qzSoundEvent* event = gFreeReserve;
    if (event) gFreeReserve = event->next;
    return event;
}

void FreeEvent(qzSoundEvent* event) {
    if (IsReserve(event)) {
        event->next = gFreeReserve;
        gFreeReserve = event;
    } else {
        OsFree(event);
    }
}

// "onsampleend", "onsampleloop", "onmusicend", "onvideoend" by event code 5 to 8.
std::atomic<int32_t> gHooks[4];

std::atomic<int32_t>* HookOf(int32_t code) {
    // Codes 5 to 8 map to flags 0 to 3. Any other code has no flag and counts as not hooked.
    return code >= QZ_SOUNDEVENT_SAMPLEEND && code <= QZ_SOUNDEVENT_VIDEOEND ? &gHooks[code - 5] : nullptr;
}

}  // namespace

void PushSoundEvent(int32_t code, const qzObjectId& object, int32_t passMs, int32_t pass, int32_t lastPassMs,
                    int wake) {
    if (!gEventMutex) return;
    // Allocated before the lock is taken, so the lock is held only for the linking. The reserve is
    // used only when this allocation fails.
    qzSoundEvent* event = static_cast<qzSoundEvent*>(OsAlloc(sizeof(qzSoundEvent), 1));
    OsLockMutex(gEventMutex);
    if (!event) event = TakeReserve();
    if (!event) {
        OsUnlockMutex(gEventMutex);
        return;
    }
    // Computed in 64 bits, then clamped to the int32 range. With pass 3 and passMs 1000, a loop
    // event gets 2000 ms; with lastPassMs 250, an end event gets 2250 ms.
    int64_t time = static_cast<int64_t>(pass - 1) * passMs;
    if (code == QZ_SOUNDEVENT_SAMPLEEND) time += lastPassMs;
    event->next = nullptr;
    event->code = code;
    event->object = object;
    event->time = time > INT32_MAX ? INT32_MAX : time < INT32_MIN ? INT32_MIN : static_cast<int32_t>(time);
    event->starts = pass;
    if (gTail)
        gTail->next = event;
    else
        gHead = event;
    gTail = event;
    OsUnlockMutex(gEventMutex);
    // The event loop is woken only after the mutex is released.
    if (wake) MacForceEventLoopIteration();
}

int PopSoundEvent(int32_t* code, qzObjectId* object, int32_t* time, int32_t* starts) {
    if (!gEventMutex) return 0;
    OsLockMutex(gEventMutex);
    qzSoundEvent* event = gHead;
    const int found = event ? 1 : 0;
    if (event) {
        gHead = event->next;
        if (!gHead) gTail = nullptr;
        *code = event->code;
        *object = event->object;
        *time = event->time;
        *starts = event->starts;
        FreeEvent(event);
    }
    OsUnlockMutex(gEventMutex);
    return found;
}

void SetSoundEventHook(const char* eventName, int on) {
    static const struct {
        const char* name;
        int32_t code;
    } kNames[] = {
        {"onsampleend", QZ_SOUNDEVENT_SAMPLEEND},
        {"onsampleloop", QZ_SOUNDEVENT_SAMPLELOOP},
        {"onmusicend", QZ_SOUNDEVENT_MUSICEND},
        {"onvideoend", QZ_SOUNDEVENT_VIDEOEND},
    };
    for (const auto& n : kNames) {
        // Every table entry maps into 5..8, so HookOf never returns null here.
        if (CompareNoCase(eventName, n.name) == 0) HookOf(n.code)->store(on ? 1 : 0);
    }
}

bool IsSoundEventHooked(int32_t code) {
    std::atomic<int32_t>* hook = HookOf(code);
    // Relaxed order: the flag guards no other data.
    return hook && hook->load(std::memory_order_relaxed) != 0;
}

void ResetSoundEventHooks() {
    for (auto& hook : gHooks) hook.store(0);
}

namespace {
qzMusicDataFinder gMusicDataFinder = nullptr;
}  // namespace

void SetMusicDataFinder(qzMusicDataFinder finder) { gMusicDataFinder = finder; }
qzMusicDataFinder GetMusicDataFinder() { return gMusicDataFinder; }

int32_t FindMusicNeedingData(qzObjectId* music, int32_t* fillPosition) {
    return gMusicDataFinder ? gMusicDataFinder(music, fillPosition) : 0;
}

int InitSoundEventMutex() {
    // A second call keeps the existing event mutex. A failing audio mutex leaves the event mutex
    // in place.
    if (!gEventMutex) {
        gEventMutex = OsAllocMutex();
        if (!gEventMutex) return ERR_SEMAPHORE;
    }
    return MacCreateAudioMutex();
}

void FreeSoundEventsAtExit() {
    if (gEventMutex) {
        OsLockMutex(gEventMutex);
        while (gHead) {
            qzSoundEvent* next = gHead->next;
            FreeEvent(gHead);
            gHead = next;
        }
        gTail = nullptr;
        OsUnlockMutex(gEventMutex);
        OsFreeMutex(gEventMutex);
        gEventMutex = nullptr;
    }
    // The channels and the audio mutex are freed even when the event mutex was never created.
    FreeSoundChannels();
    MacFreeAudioMutex();
}
