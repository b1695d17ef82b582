// The channel table on the native output, rendered through the headless device by hand: levels,
// volume and pan, pitch, clipping, passes and time limits, loop and end events, the channel
// search, the busy-mutex rule; and the same sample path through an audio-adapter plugin.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/native_output.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_record.h"
#include "media/sound/sound_source.h"
#include "media/sound/stream_channel.h"
#include "module_test_util.h"
#include "platform/audio_graph.h"
#include "platform/os_alloc.h"
#include "platform/os_lock.h"
#include "platform/plugin_api.h"
#include "runtime/plugin_manager.h"
#include "sound_test_util.h"
#include "support/manual_clock.h"
#include "support/wait_until.h"

namespace sound_mixer_test {

namespace {

using namespace soundtest;

// Tests for the sound core's channel table, run on a headless output that renders only when the
// test asks. TestSound builds 16-bit sound records and frees them when it goes out of scope. Play
// queues a sound on a channel and starts it at once. Render returns interleaved stereo floats, so
// the left side of frame k is at out[2*k] and the right side at out[2*k+1]. The SoundAdapter
// fixture installs a plugin whose capture-free callbacks log into the global gLog, pulls frames
// through MixerFeed as a real adapter would, and drives the one-second release timing of finished
// channels with a ManualClock.
constexpr int32_t kRate = 48000;

// A sound of `frames` frames of one 16-bit value per channel (left, right for stereo).
struct TestSound {
    qzSound* sound = nullptr;
    // The right side defaults to INT32_MIN, which no int16_t can hold, so that value marks a mono
    // sound; any value that fits in 16 bits makes the sound stereo.
    TestSound(uint32_t frames, int16_t left, int32_t right = INT32_MIN, uint32_t rate = kRate) {
        bool stereo = right != INT32_MIN;
        uint32_t channels = stereo ? 2 : 1;
        // The frame count is widened to size_t before the multiply, so frames × channels × 2 bytes
        // cannot wrap in 32 bits.
        int16_t* data = static_cast<int16_t*>(OsAlloc(static_cast<size_t>(frames) * channels * 2, 0));
        for (uint32_t f = 0; f < frames; f++) {
            // The samples are interleaved: frame f takes the slots f*channels and, for stereo,
            // f*channels+1.
            data[f * channels] = left;
            if (stereo) data[f * channels + 1] = static_cast<int16_t>(right);
        }
        NewSoundRecord(reinterpret_cast<unsigned char*>(data), frames, rate, stereo ? 5 : 4, &sound, nullptr);
    }
    // A sine of `hz` at `rate`.
    static TestSound Sine(uint32_t frames, double hz, uint32_t rate) {
        // The sound is built as silent mono at `rate` and then overwritten in place. The peak of
        // 16000 is about 0.49 of full scale, so the mixed output stays clear of clipping.
        TestSound t(frames, 0, INT32_MIN, rate);
        int16_t* data = reinterpret_cast<int16_t*>(t.sound->data);
        for (uint32_t f = 0; f < frames; f++)
            data[f] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * hz * f / rate)));
        return t;
    }
    // Sine returns by value, so a move is needed. The source gives up its pointer so that only one
    // destructor frees the record. The user-declared move constructor also deletes the copy
    // constructor, which makes TestSound move-only.
    TestSound(TestSound&& o) noexcept : sound(o.sound) { o.sound = nullptr; }
    ~TestSound() { FreeSoundRecord(sound); }
};

// The defaults are full volume 64, centre pan 128, one pass, no time limit (-1) and a pitch equal
// to the device rate. StartPendingSamples makes the sound audible from the next Render; without it
// the channel stays silent, as PendingSamplesWaitForTheirStart shows.
int Play(const TestSound& s, int32_t volume = 64, int32_t pan = 128, int32_t passes = 1, int32_t timeMs = -1,
         int32_t pitch = kRate, int32_t id = 1) {
    int error = PlaySoundOnChannel(s.sound, qzObjectId{id, nullptr}, s.sound->format, 0, pitch, volume, pan, timeMs,
                                   passes, nullptr);
    StartPendingSamples();
    return error;
}

// Frames whose left or right side is not silent.
size_t Sounding(const std::vector<float>& out) {
    size_t n = 0;
    // A frame counts once if either side is non-zero. The f + 1 < size guard skips a stray
    // trailing sample.
    for (size_t f = 0; f + 1 < out.size(); f += 2) n += out[f] != 0.0f || out[f + 1] != 0.0f;
    return n;
}

struct SoundMixer : SoundOutputTest {};

TEST_F(SoundMixer, LevelsVolumeAndPan) {
    // The sound rate and the output rate are equal, so one sample frame maps to one output frame.
    // Frame 500 then lies well inside each 4800-frame sound.
    ASSERT_EQ(OutputRate(), kRate);
    const struct {
        const char* what;
        int16_t left;
        int32_t right;  // INT32_MIN: mono
        int32_t volume;
        int32_t pan;
        float expectLeft;
        float expectRight;
    } rows[] = {
        {"mono, full volume, centre", 16384, INT32_MIN, 64, 128, 0.5f, 0.5f},
        {"volume 8 is half the level", 16384, INT32_MIN, 8, 128, 0.25f, 0.25f},
        {"volume 0 is silence", 16384, INT32_MIN, 0, 128, 0.0f, 0.0f},
        {"pan left", 16384, INT32_MIN, 64, 0, 0.5f, 0.0f},
        {"pan right", 16384, INT32_MIN, 64, 255, 0.0f, 0.5f},
        {"pan three quarters right", -16384, INT32_MIN, 64, 191, -0.5f * 2 * (1 - 191 / 255.0f), -0.5f},
        {"stereo keeps its sides", 8192, -16384, 64, 128, 0.25f, -0.5f},
        {"stereo panned left", 8192, -16384, 64, 64, 0.25f, -0.5f * 2 * (64 / 255.0f)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TestSound s(4800, r.left, r.right);
        ASSERT_EQ(Play(s, r.volume, r.pan), 0);
        std::vector<float> out = Render(1000);
        // A mono 16384 is 16384/32768 = 0.5. For pan 191 the left side is scaled by 2·(1 −
        // 191/255) and the right side stays at full level.
        EXPECT_NEAR(out[2 * 500], r.expectLeft, 1e-6);
        EXPECT_NEAR(out[2 * 500 + 1], r.expectRight, 1e-6);
        // Each row's channel is stopped here so that it does not add to the levels measured in the
        // next row.
        StopSoundChannels(nullptr);
    }
}

TEST_F(SoundMixer, GainAndPanCurves) {
    // The volume curve is not linear: volume 8 gives a gain of 0.5, not 8/64 = 0.125.
    EXPECT_EQ(MacVolumeToGain(64), 1.0f);
    EXPECT_EQ(MacVolumeToGain(0), 0.0f);
    EXPECT_FLOAT_EQ(MacVolumeToGain(8), 0.5f);
    // The centre 128 maps to exactly 0.5 and not 128/255. Other pan values map to p/255, as 127
    // and 255 show.
    EXPECT_EQ(PanToValue(128), 0.5f);
    EXPECT_FLOAT_EQ(PanToValue(127), 127 / 255.0f);
    EXPECT_EQ(PanToValue(0), 0.0f);
    EXPECT_EQ(PanToValue(255), 1.0f);
}

TEST_F(SoundMixer, PitchSetsTheFrequencyAlsoWhilePlaying) {
    TestSound s = TestSound::Sine(8000 * 4, 500, 8000);
    // A pitch equal to the sound's own 8000 Hz plays the 500 Hz sine at 500 Hz, resampled up to
    // the 48000 Hz device.
    ASSERT_EQ(Play(s, 64, 128, 1, -1, 8000), 0);
    std::vector<float> out = Render(24000);
    Capture c{kRate, 2, out};
    // The frequency is measured over frames 2000 to 20000 so that the start of the block and its
    // end are left out.
    EXPECT_NEAR(Frequency(Side(c, 0), 2000, 20000, kRate), 500.0, 1.0);
    // Twice the rate: twice the frequency.
    SetSampleChannelAttributes(s.sound, 16000, -1, -1);
    out = Render(24000);
    c.samples = out;
    EXPECT_NEAR(Frequency(Side(c, 0), 2000, 20000, kRate), 1000.0, 2.0);
    // The RMS of a sine is its peak over √2, so this checks that the faster resampling keeps the
    // amplitude.
    EXPECT_NEAR(Rms(Side(c, 0), 2000, 20000), 16000 / 32768.0 / std::sqrt(2.0), 0.01);
}

TEST_F(SoundMixer, TheSumIsClipped) {
    // Each sound is 26214/32768 ≈ 0.8, so the two together sum to 1.6.
    TestSound a(4800, 26214), b(4800, 26214);  // 0.8 each
    ASSERT_EQ(Play(a), 0);
    ASSERT_EQ(Play(b), 0);
    std::vector<float> out = Render(1000);
    // Index 1000 is the left side of frame 500, and 1001 is its right side. Both are clipped to
    // 1.0.
    EXPECT_EQ(out[1000], 1.0f);
    EXPECT_EQ(out[1001], 1.0f);
}

TEST_F(SoundMixer, PassesAndTimeLimits) {
    const struct {
        const char* what;
        uint32_t frames;
        int32_t passes;
        int32_t timeMs;
        int32_t expectPasses;
        uint32_t expectLastFrames;
        int32_t expectLastMs;
        size_t expectSounding;
    } rows[] = {
        {"three passes", 4800, 3, -1, 3, 4800, 100, 14400},
        {"2500 ms of a 1000 ms sample", 48000, 1, 2500, 3, 24000, 500, 120000},
        {"a time limit on a whole number of passes", 4800, 1, 200, 3, 0, 0, 9600},
        {"a sound shorter than a millisecond", 10, 1, 5, 25, 0, 0, 240},
        {"times of 0 play until stopped", 4800, 0, -1, 0, 4800, 100, 200000},
    };
    // A time limit is turned into passes plus a shorter last pass. 2500 ms of a 1000 ms sound
    // gives 3 passes with a 500 ms (24000-frame) last pass, so 48000 × 2.5 = 120000 frames sound.
    // When the limit is a whole number of passes, a third pass of zero frames is counted. For
    // example, 200 ms of a 100 ms sound gives 9600 sounding frames, and 5 ms of a 10-frame sound
    // gives 24 full passes plus one empty pass, 25 in all.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        TestSound s(r.frames, 1000);
        // The channel index is returned through n, so the precomputed limits can be read before
        // the channel starts.
        int32_t n = -1;
        ASSERT_EQ(PlaySoundOnChannel(s.sound, qzObjectId{1, nullptr}, 4, 0, kRate, 64, 128, r.timeMs, r.passes, &n), 0);
        const qzAudioChannel& c = GetSoundChannels()[n];
        EXPECT_EQ(c.passes, r.expectPasses);
        EXPECT_EQ(c.lastPassFrames, r.expectLastFrames);
        EXPECT_EQ(c.lastPassMs, r.expectLastMs);
        StartPendingSamples();
        // 200000 frames outlast every limited row, so only the count-0 row is still sounding and
        // still reported as playing.
        std::vector<float> out = Render(200000);
        EXPECT_EQ(Sounding(out), r.expectSounding);
        EXPECT_EQ(IsSoundPlaying(s.sound) != 0, r.passes == 0);
        StopSoundChannels(s.sound);
        EXPECT_FALSE(IsSoundPlaying(s.sound));
    }
}

TEST_F(SoundMixer, LoopAndEndEventsInOrder) {
    // The hooks are set with different letter case here, and the later calls use lower case to
    // clear them.
    SetSoundEventHook("onsampleloop", 1);
    SetSoundEventHook("OnSampleEnd", 1);
    TestSound s(480, 1000);  // 10 ms a pass
    ASSERT_EQ(Play(s, 64, 128, 3, -1, kRate, 7), 0);
    Render(4000);
    std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 4u);
    // Each row is {code, time in ms, starts}. Code 6 comes at the start of every pass, the first
    // included, at 0, 10 and 20 ms with starts counting 1 to 3. Code 5 ends the sound at 30 ms
    // with starts still 3.
    const int32_t expected[4][3] = {{6, 0, 1}, {6, 10, 2}, {6, 20, 3}, {5, 30, 3}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(events[i].code, expected[i][0]);
        EXPECT_EQ(events[i].time, expected[i][1]);
        EXPECT_EQ(events[i].starts, expected[i][2]);
        EXPECT_EQ(events[i].object.number, 7);
    }
    // Without an "onsampleend" handler no end event is made at all.
    SetSoundEventHook("onsampleend", 0);
    SetSoundEventHook("onsampleloop", 0);
    ASSERT_EQ(Play(s, 64, 128, 2), 0);
    Render(4000);
    EXPECT_TRUE(Events().empty());
}

TEST_F(SoundMixer, SubSecondLoopsLoseNoEvent) {
    SetSoundEventHook("onsampleloop", 1);
    SetSoundEventHook("onsampleend", 1);
    // 48 frames at 48000 Hz is 1 ms. 2000 passes end at 2000 ms, and the extra 4096 frames make
    // sure the end is rendered.
    TestSound s(48, 1000);  // 1 ms a pass, far shorter than a rendered block
    ASSERT_EQ(Play(s, 64, 128, 2000), 0);
    Render(2000 * 48 + 4096);
    std::vector<Event> events = Events();
    ASSERT_EQ(events.size(), 2001u);
    for (int32_t i = 0; i < 2000; i++) {
        ASSERT_EQ(events[i].code, 6);
        ASSERT_EQ(events[i].starts, i + 1);
    }
    EXPECT_EQ(events[2000].code, 5);
    EXPECT_EQ(events[2000].time, 2000);
    // A count of zero shows that none of the 2001 queued events was dropped from the event queue.
    EXPECT_EQ(DroppedAudioEvents(), 0u);
}

TEST_F(SoundMixer, ChannelsAreTakenInOrderAndFreedByHousekeeping) {
    // The short sound (100 frames) takes channel 0. The long sound lasts 10 s, so the other seven
    // channels stay busy for the whole test.
    TestSound shortSound(100, 1000), longSound(480000, 1000);
    ASSERT_EQ(Play(shortSound), 0);
    for (int i = 1; i < 8; i++) ASSERT_EQ(Play(longSound), 0);
    // All eight channels are busy, so a ninth play fails.
    EXPECT_EQ(Play(longSound), ERR_NOCHANNEL);
    // Once the short sample has played out, the next search frees and takes its channel.
    Render(2048);
    int32_t n = -1;
    // The short sound ended during the render, but its channel is reclaimed only now, by this
    // search. The search returns channel index 0.
    ASSERT_EQ(PlaySoundOnChannel(longSound.sound, qzObjectId{2, nullptr}, 4, 0, kRate, 64, 128, -1, 1, &n), 0);
    EXPECT_EQ(n, 0);
    StopSoundChannels(longSound.sound);
    EXPECT_FALSE(IsSoundPlaying(longSound.sound));
}

TEST_F(SoundMixer, AttributesChangeTheFirstChannelOnly) {
    TestSound s(48000, 1000);
    ASSERT_EQ(Play(s), 0);
    ASSERT_EQ(Play(s), 0);
    // The pitch is left unchanged (-1), volume 8 gives gain 0.5 and pan 0 gives 0.0. The checks
    // that follow show that only bus 0, the first channel playing the sound, is changed.
    SetSampleChannelAttributes(s.sound, -1, 8, 0);
    EXPECT_FLOAT_EQ(AudioGraphBusGain(0), 0.5f);
    EXPECT_EQ(AudioGraphBusPan(0), 0.0f);
    EXPECT_EQ(AudioGraphBusGain(1), 1.0f);
    EXPECT_EQ(AudioGraphBusPan(1), 0.5f);
    int32_t ms = 0, pass = 0;
    Render(480);
    // After 480 frames (10 ms) the position query succeeds and reports pass 0, so passes are
    // counted from zero here.
    EXPECT_EQ(GetSampleChannelPosition(s.sound, &ms, &pass), 1);
    EXPECT_EQ(pass, 0);
}

TEST_F(SoundMixer, PendingSamplesWaitForTheirStart) {
    TestSound a(4800, 1000), b(4800, 2000);
    int32_t n = -1;
    ASSERT_EQ(PlaySoundOnChannel(a.sound, qzObjectId{1, nullptr}, 4, 0, kRate, 64, 128, -1, 1, &n), 0);
    ASSERT_EQ(PlaySoundOnChannel(b.sound, qzObjectId{2, nullptr}, 4, 0, kRate, 64, 128, -1, 1, &n), 0);
    // Both sounds are only queued, so the first render is silent.
    EXPECT_EQ(Sounding(Render(480)), 0u);
    StartPendingSamples();
    std::vector<float> out = Render(480);
    // Both sounds start on the same frame, so frame 0 holds their sum, 1000 + 2000 = 3000.
    EXPECT_NEAR(out[0], 3000 / 32768.0f, 1e-6);
}

// The audio mutex held by a command (stopping a stream holds it while its refill thread ends) costs
// the output nothing: the block renders whole, and the channel moves on.
TEST_F(SoundMixer, ABusyAudioMutexCostsTheOutputNoSound) {
    TestSound s(4800, 1000);
    int32_t n = -1;
    ASSERT_EQ(PlaySoundOnChannel(s.sound, qzObjectId{1, nullptr}, 4, 0, kRate, 64, 128, -1, 1, &n), 0);
    StartPendingSamples();
    std::mutex m;
    std::condition_variable cv;
    bool locked = false, release = false;
    // The holder thread takes the audio mutex and then waits until the main thread sets release,
    // so the mutex stays held for the whole first Render.
    std::thread holder([&] {
        OsLockMutex(AudioMutex());
        std::unique_lock<std::mutex> lock(m);
        locked = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        OsUnlockMutex(AudioMutex());
    });
    {
        std::unique_lock<std::mutex> lock(m);
        // The main thread waits for locked, so the render cannot start before the mutex is taken.
        // The predicate also covers a notify that arrives before the wait.
        cv.wait(lock, [&] { return locked; });
    }
    EXPECT_EQ(Sounding(Render(512)), 512u);
    // The render finished in full while the mutex was held: the position moved the full 512 frames
    // and the start stamp was cleared.
    EXPECT_EQ(GetSoundChannels()[n].position.load(), 512u);
    EXPECT_EQ(GetSoundChannels()[n].needsStartStamp.load(), 0);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(Sounding(Render(512)), 512u);
    // After the release, rendering goes on from 512 and ends at 1024.
    EXPECT_EQ(GetSoundChannels()[n].position.load(), 1024u);
}

// A module whose voice 1 (the left side) plays a constant looped sample on two positions.
TEST_F(SoundMixer, ModulesPlayOnTheirChannel) {
    moduletest::Song song;
    song.samples.push_back({std::vector<int8_t>(64, 64), 64, 0, 0, 64});
    song.At(0, 0, 1) = {428, 1};
    song.At(1, 0, 1) = {428, 1};
    song.order = {0, 1};
    qzModule* m = moduletest::OpenBytes(song.Bytes());
    ASSERT_NE(m, nullptr);
    // The module is not yet on a channel, so its position reads -1.
    EXPECT_EQ(ModulePosition(m, 2, 0), -1);  // not on a channel
    ASSERT_EQ(PlayMusicOnChannel(QZ_MUSIC_MODULE, m, qzObjectId{3, nullptr}, 1, 1, 64, nullptr), 0);
    std::vector<float> out = Render(2000);
    // 64 x 63 x 255 >> 7 on the left, 48000 Hz on a 48000 Hz device; the first tick comes after
    // 960 frames.
    EXPECT_EQ(out[2 * 950], 0.0f);
    // Index 3000 is the left side of frame 1500, after the first tick at frame 960. 64 × 63 × 255
    // = 1028160, and 1028160 >> 7 = 8032.
    EXPECT_NEAR(out[3000], 8032 / 32768.0f, 1e-3);
    EXPECT_EQ(out[3001], 0.0f);
    EXPECT_EQ(ModulePosition(m, 1, 0), 1);
    EXPECT_EQ(ModulePosition(m, 2, 0), 0);
    EXPECT_EQ(ModulePosition(m, 0, 1), 0);
    Render(6000);
    EXPECT_EQ(ModulePosition(m, 2, 0), 1);
    StopMusicOnChannel(QZ_MUSIC_MODULE, m, 0, nullptr, nullptr);
    // After the stop the module has no channel again, so the value is -1, while
    // QueryModulePosition still answers.
    EXPECT_EQ(ModulePosition(m, 1, 0), -1);
    EXPECT_EQ(QueryModulePosition(m, 2, 0), 0);  // the stop rewound it
    FreeModule(m);
}

// An audio-adapter plugin that records what the sound core asks of it.
struct AdapterLog {
    int opens = 0;
    int closes = 0;
    std::vector<qzAudioChannel*> channels;
    std::vector<int> rates;
    std::vector<int> formats;
    std::vector<std::vector<std::pair<uint32_t, intptr_t>>> attributes;
    int frees = 0;
};
AdapterLog gLog;

struct SoundAdapter : ::testing::Test {
    qzPluginInfo info = {};
    ManualClock clock;

    void SetUp() override {
        gLog = AdapterLog();
        info.capabilities = QZ_PLUGINCAPS_AUDIOADAPTER;
        info.moduleName = "fakeaudio";
        // The adapter handle is &gLog, which is why Feed passes &gLog as the first argument of
        // MixerFeed.
        info.OpenAudio = [](intptr_t, const qzTagItem*) -> void* {
            gLog.opens++;
            return &gLog;
        };
        info.CloseAudio = [](void*) { gLog.closes++; };
        // The channel pointer itself is returned as the plugin's channel handle, so gLog.channels
        // can be handed straight back to MixerFeed.
        info.AllocAudioChannel = [](void*, int rate, qzAudioFeedFn feed, intptr_t, void* channel, intptr_t, int,
                                    int format) -> void* {
            EXPECT_EQ(feed, &MixerFeed);
            gLog.channels.push_back(static_cast<qzAudioChannel*>(channel));
            gLog.rates.push_back(rate);
            gLog.formats.push_back(format);
            return channel;
        };
        info.FreeAudioChannel = [](void*, void*) { gLog.frees++; };
        info.SetChannelAttributes = [](void*, void*, const qzTagItem* tags) -> int {
            std::vector<std::pair<uint32_t, intptr_t>> list;
            // The tag list ends at a tag of 0, and each pair is copied in order.
            for (; tags->tag; tags++) list.push_back({tags->tag, tags->value});
            gLog.attributes.push_back(list);
            return 1;
        };
        // Phase 1 allows SetAudioAdapter; InstallingTheAdapter shows that phase 0 refuses it.
        SetPluginStartupPhase(1);
        ASSERT_EQ(InitSoundEventMutex(), 0);
        ResetSoundEventHooks();
    }
    void TearDown() override {
        ResetSoundEventHooks();
        FreeSoundEventsAtExit();
        RemoveAudioAdapter();
        SetPluginStartupPhase(0);
    }
    // Pulls frames of the channel as the adapter would.
    std::vector<int16_t> Feed(qzAudioChannel* channel, int frames, int* delivered) {
        // Frames that are not delivered stay 0 in the buffer; the caller reads only the first
        // *delivered frames.
        std::vector<int16_t> out(static_cast<size_t>(frames), 0);
        *delivered = MixerFeed(&gLog, nullptr, out.data(), frames, channel);
        return out;
    }
};

TEST_F(SoundAdapter, InstallingTheAdapter) {
    qzPluginInfo plain = {};
    plain.capabilities = QZ_PLUGINCAPS_SOUND;
    // A plugin without the audio-adapter capability is refused with ERR_WRONGUSAGE.
    EXPECT_EQ(SetAudioAdapter(&plain, 0, nullptr), ERR_WRONGUSAGE);
    const intptr_t none[] = {2, 0, 0};
    // Tag 2 with value 0 is refused, and the check that follows shows no adapter was installed.
    EXPECT_EQ(SetAudioAdapter(&info, 0, none), ERR_SETADAPTER);
    EXPECT_EQ(GetAudioAdapter(), nullptr);
    // The checks show that tag 1 sets the buffer size and tag 2 the channel count.
    const intptr_t tags[] = {1, 4096, 2, 4, 0};
    ASSERT_EQ(SetAudioAdapter(&info, 0, tags), 0);
    EXPECT_EQ(GetAudioAdapter()->bufferSize, 4096);
    EXPECT_EQ(GetAudioAdapter()->channelCount, 4);
    // Flags bit 1 on the installed adapter: only the buffer size changes.
    const intptr_t again[] = {1, 512, 2, 16, 0};
    ASSERT_EQ(SetAudioAdapter(&info, 2, again), 0);
    EXPECT_EQ(GetAudioAdapter()->bufferSize, 512);
    EXPECT_EQ(GetAudioAdapter()->channelCount, 4);
    SetPluginStartupPhase(0);
    // The same tags that were accepted before are refused once the startup phase is back at 0.
    EXPECT_EQ(SetAudioAdapter(&info, 0, tags), ERR_SETADAPTER);
}

TEST_F(SoundAdapter, SamplesFeedTheAdapterWithEventsAndTimeLimits) {
    const intptr_t tags[] = {2, 2, 0};
    ASSERT_EQ(SetAudioAdapter(&info, 0, tags), 0);
    // Eight channels are asked for, but the count is 2, which matches tag 2 of the adapter tags.
    ASSERT_EQ(InitSoundChannels(8, 30), 0);
    EXPECT_EQ(GetSoundChannelCount(), 2);
    EXPECT_EQ(gLog.opens, 1);
    SetSoundEventHook("onsampleloop", 1);
    SetSoundEventHook("onsampleend", 1);
    TestSound s(100, 0);
    int16_t* data = reinterpret_cast<int16_t*>(s.sound->data);
    // Each sample holds its own frame index, so every output value shows where playback is.
    for (int i = 0; i < 100; i++) data[i] = static_cast<int16_t>(i);
    // 250 ms at 400 Hz: two passes and a half, the last pass cut as on the native output.
    ASSERT_EQ(PlaySoundOnChannel(s.sound, qzObjectId{5, nullptr}, 4, 200, 400, 40, 0, 625, 1, nullptr), 0);
    ASSERT_EQ(gLog.channels.size(), 1u);
    EXPECT_EQ(gLog.rates[0], 400);
    EXPECT_EQ(gLog.formats[0], 4);
    ASSERT_EQ(gLog.attributes.size(), 1u);  // the pan, given when it is not the centre
    // Only the pan reaches the adapter as an attribute here, as the tag pair {2, 0}.
    EXPECT_EQ(gLog.attributes[0], (std::vector<std::pair<uint32_t, intptr_t>>{{2, 0}}));
    int delivered = 0;
    std::vector<int16_t> out = Feed(gLog.channels[0], 150, &delivered);
    EXPECT_EQ(delivered, 150);
    // The second pass starts at output index 100 with no gap, so index 149 is frame 49.
    EXPECT_EQ(out[99], 99);
    EXPECT_EQ(out[100], 0);
    EXPECT_EQ(out[149], 49);
    out = Feed(gLog.channels[0], 150, &delivered);
    // Of the 150 frames asked for, only the 100 left in the limit are delivered: frames 50 to 99
    // of pass 2, then 0 to 49 of pass 3.
    EXPECT_EQ(delivered, 100);  // 2.5 passes: 250 frames
    EXPECT_EQ(out[49], 99);
    EXPECT_EQ(out[99], 49);
    out = Feed(gLog.channels[0], 10, &delivered);
    EXPECT_EQ(delivered, 0);
    std::vector<Event> events;
    Event e;
    while (PopSoundEvent(&e.code, &e.object, &e.time, &e.starts)) events.push_back(e);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].code, 5);
    EXPECT_EQ(events[3].time, 625);
    // The events are three loop starts, at 0, 250 and 500 ms, and then the end at 625 ms.
    EXPECT_EQ(events[2].time, 500);

    // Attributes go as one tag list: volume, pan, pitch.
    SetSampleChannelAttributes(s.sound, 800, 30, 255);
    // The tags come in the order volume (1), pan (2), pitch (3).
    EXPECT_EQ(gLog.attributes.back(), (std::vector<std::pair<uint32_t, intptr_t>>{{1, 30}, {2, 255}, {3, 800}}));
    // A finished channel stays until a second after its end.
    clock.AdvanceMs(500);
    SoundHousekeeping();
    EXPECT_TRUE(IsSoundPlaying(s.sound));
    clock.AdvanceMs(600);
    // After 500 + 600 = 1100 ms, more than a second after the end, the channel is released and the
    // plugin's free has run once.
    EXPECT_FALSE(IsSoundPlaying(s.sound));
    EXPECT_EQ(gLog.frees, 1);
    CloseSoundOutput();
    EXPECT_EQ(gLog.closes, 1);
}

// A count of 0 feeds the adapter pass after pass, each with its loop event, until it is stopped.
TEST_F(SoundAdapter, ACountOfZeroFeedsUntilStopped) {
    const intptr_t tags[] = {2, 2, 0};
    ASSERT_EQ(SetAudioAdapter(&info, 0, tags), 0);
    ASSERT_EQ(InitSoundChannels(8, 30), 0);
    SetSoundEventHook("onsampleloop", 1);
    SetSoundEventHook("onsampleend", 1);
    TestSound s(100, 0);
    int16_t* data = reinterpret_cast<int16_t*>(s.sound->data);
    for (int i = 0; i < 100; i++) data[i] = static_cast<int16_t>(i);
    ASSERT_EQ(PlaySoundOnChannel(s.sound, qzObjectId{5, nullptr}, 4, 200, 400, 64, 128, -1, 0, nullptr), 0);
    ASSERT_EQ(gLog.channels.size(), 1u);
    int delivered = 0;
    // 1050 frames is 10.5 passes of 100 frames, so index 999 ends pass 10 and index 1049 is frame
    // 49 of pass 11.
    std::vector<int16_t> out = Feed(gLog.channels[0], 1050, &delivered);
    EXPECT_EQ(delivered, 1050);
    EXPECT_EQ(out[999], 99);
    EXPECT_EQ(out[1049], 49);
    std::vector<Event> events;
    Event e;
    while (PopSoundEvent(&e.code, &e.object, &e.time, &e.starts)) events.push_back(e);
    ASSERT_EQ(events.size(), 11u);  // passes 1 to 11 started, none ended
    for (size_t i = 0; i < events.size(); i++) {
        EXPECT_EQ(events[i].code, 6);
        EXPECT_EQ(events[i].starts, int32_t(i) + 1);
    }
    EXPECT_TRUE(IsSoundPlaying(s.sound));
    StopSoundChannels(s.sound);
    EXPECT_FALSE(IsSoundPlaying(s.sound));
    CloseSoundOutput();
}

TEST_F(SoundAdapter, StreamsFeedTheAdapterPassAfterPassAndEnd) {
    const intptr_t tags[] = {2, 2, 0};
    ASSERT_EQ(SetAudioAdapter(&info, 0, tags), 0);
    ASSERT_EQ(InitSoundChannels(8, 30), 0);
    SetSoundEventHook("onmusicend", 1);
    // One second of 16-bit mono: exactly one half of the double buffer, played twice.
    TempDir dir;
    std::string data;
    // The value of frame f is 1 + f, so no frame is zero and each one can be traced. The largest
    // value, 8000, fits in 16 bits.
    for (uint32_t f = 0; f < 8000; f++) PutLE16(&data, 1 + f);
    std::string path = dir.File("second.wav");
    WriteFile(path, RiffWave(RiffChunk("fmt ", FmtBody(1, 1, 8000, 16)) + RiffChunk("data", data)));
    qzSoundSource* source = nullptr;
    ASSERT_EQ(OpenSoundSource(path.c_str(), "inbuilt", nullptr, 0, 1, &source, nullptr), 0);
    ASSERT_EQ(PlayMusicOnChannel(QZ_MUSIC_SOURCE, source, qzObjectId{6, nullptr}, 2, 1, 64, nullptr), 0);
    ASSERT_EQ(gLog.channels.size(), 1u);
    EXPECT_EQ(gLog.rates[0], 8000);
    EXPECT_EQ(gLog.formats[0], QZ_SOUNDFMT_S16_MONO);
    qzAudioChannel* channel = gLog.channels[0];
    std::vector<int16_t> all;
    for (int i = 0; i < 10; i++) {
        // Each pull first waits for the refill thread to fill the stream buffer, so a short
        // delivery really means the end of the stream.
        qztest::WaitUntil([channel] { return IsStreamChannelFilled(channel) != 0; });
        int delivered = 0;
        std::vector<int16_t> out = Feed(channel, 3000, &delivered);
        all.insert(all.end(), out.begin(), out.begin() + delivered);
        // Pulls of 3000 frames stop at the first short delivery, so the loop takes in at most
        // 30000 frames.
        if (delivered < 3000) break;
    }
    ASSERT_EQ(all.size(), 16000u);
    // The value f % 8000 checks that the second pass starts again at frame 0, with no frame lost
    // or repeated.
    for (size_t f = 0; f < all.size(); f++) ASSERT_EQ(all[f], static_cast<int16_t>(1 + f % 8000)) << f;
    int32_t code = 0, time = 0, starts = 0;
    qzObjectId object;
    ASSERT_EQ(PopSoundEvent(&code, &object, &time, &starts), 1);
    EXPECT_EQ(code, QZ_SOUNDEVENT_MUSICEND);
    EXPECT_EQ(object.number, 6);
    // The finished channel is freed a second after its end.
    clock.AdvanceMs(1100);
    SoundHousekeeping();
    EXPECT_EQ(gLog.frees, 1);
    EXPECT_EQ(channel->state.load(), QZ_CHANNEL_FREE);
    CloseSoundSource(source);
    CloseSoundOutput();
}

}  // namespace

}  // namespace sound_mixer_test
