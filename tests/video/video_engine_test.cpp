// The video engine on a stand-in decoder of solid-colour frames (frame i has colour i) with an
// optional mono sound track: pictures shown in order at their times (also from frame durations
// and repeat counts alone), the end reported once, stop, restart, pause, resume and seek, every
// packet freed exactly once, pictures kept in step with the sound heard, and a machine too slow to
// draw every picture drops frames instead of drifting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/sound_events.h"
#include "platform/host/headless/headless.h"
#include "platform/host/host.h"
#include "platform/os_alloc.h"
#include "support/headless_start.h"
#include "support/wait_until.h"
#include "video/video_engine.h"

namespace video_engine_test {

namespace {

// What the stand-in decoder plays; set before a stream is opened.
struct Script {
    int frames = 25;
    double frameDuration = 0.02;
    int stamps = 1;       // frames carry their time as stamp A
    uint32_t repeat = 0;  // repeat count of every frame
    int sound = 0;        // a mono track at kRate: one packet per frame
    int drawDelayMs = 0;  // each picture takes this long to draw
    int soundReadMs = 0;  // each sound packet takes this long to read
    int seekMs = 0;       // a seek takes this long
};
constexpr int32_t kRate = 16000;
constexpr int kWidth = 8, kHeight = 4;

Script script;
std::atomic<int> allocated{0}, freed{0};

struct Packet {
    int index;
    int audio;
};

struct Decoder {
    int next;          // the next frame to read
    int audioPending;  // the frame whose sound comes next, -1: none
};

void* OpenVideo(const char*, qzVideoFormatInfo* block) {
    auto* f = static_cast<qzVideoFormatInfo*>(block);
    f->width = kWidth;
    f->height = kHeight;
    f->duration = static_cast<uint32_t>(script.frames * script.frameDuration * 1000.0 + 0.5);
    f->frames32 = 1;
    f->flags = QZ_VIDEOFORMAT_CANSEEK;
    f->frameDuration = script.frameDuration;
    if (script.sound) {
        f->channels = 1;
        f->sampleRate = kRate;
    }
    return new Decoder{0, -1};
}
void CloseVideo(void* handle) { delete static_cast<Decoder*>(handle); }
int NextPacket(void* handle, qzVideoPacketBlock* block) {
    auto* d = static_cast<Decoder*>(handle);
    auto* p = static_cast<qzVideoPacketBlock*>(block);
    if (d->audioPending >= 0) {
        if (script.soundReadMs) std::this_thread::sleep_for(std::chrono::milliseconds(script.soundReadMs));
        p->packet = new Packet{d->audioPending, 1};
        p->type = QZ_VIDEOPACKET_AUDIO;
        p->size = static_cast<uint32_t>(kRate * script.frameDuration) * 2;
        p->timeStamp = d->audioPending * script.frameDuration;
        d->audioPending = -1;
        allocated++;
        return 0;
    }
    if (d->next >= script.frames) return -1;
    p->packet = new Packet{d->next, 0};
    p->type = QZ_VIDEOPACKET_VIDEO;
    p->size = kWidth * kHeight * 4;
    p->timeStamp = d->next * script.frameDuration;
    if (script.sound) d->audioPending = d->next;
    d->next++;
    allocated++;
    return 0;
}
void FreePacket(void* packet) {
    delete static_cast<Packet*>(packet);
    freed++;
}
int DecodeVideo(void*, void* packet, qzVideoFrameBlock* block) {
    auto* p = static_cast<Packet*>(packet);
    auto* f = static_cast<qzVideoFrameBlock*>(block);
    auto* pixels = reinterpret_cast<uint32_t*>(f->planes[0]);
    for (int i = 0; i < kWidth * kHeight; i++) pixels[i] = 0xFF000000u | static_cast<uint32_t>(p->index);
    f->rowBytes[0] = kWidth * 4;
    f->repeat = script.repeat;
    f->positionTag = static_cast<uint32_t>(p->index);
    if (script.stamps) f->timeStampA = p->index * script.frameDuration;
    return 0;
}
// The sound of frame i: samples of value 1000 + i.
int DecodeAudio(void*, void* packet, qzVideoAudioBlock* block) {
    auto* p = static_cast<Packet*>(packet);
    auto* a = static_cast<qzVideoAudioBlock*>(block);
    uint32_t samples = static_cast<uint32_t>(kRate * script.frameDuration);
    auto* out = static_cast<int16_t*>(a->buffer);
    for (uint32_t s = 0; s < samples; s++) out[s] = static_cast<int16_t>(1000 + p->index);
    a->produced = samples * 2;
    a->done = 1;
    return 0;
}
int SeekVideo(void* handle, int64_t ms, int) {
    if (script.seekMs) std::this_thread::sleep_for(std::chrono::milliseconds(script.seekMs));
    auto* d = static_cast<Decoder*>(handle);
    int frame = static_cast<int>(ms / (script.frameDuration * 1000.0) + 0.5);
    if (frame > script.frames) return 1;
    d->next = frame;
    d->audioPending = -1;
    return 0;
}
void Flush(void*) {}
void FlushVideo(void*, intptr_t) {}
int64_t Frames(void*, intptr_t) { return script.frames; }
const char* Format(void*, intptr_t) { return "Stand-in"; }

qzPluginInfo StandIn() {
    qzPluginInfo info{};
    info.OpenVideo = OpenVideo;
    info.CloseVideo = CloseVideo;
    info.NextPacket = NextPacket;
    info.FreePacket = FreePacket;
    info.DecodeVideoFrame = DecodeVideo;
    info.DecodeAudioFrame = DecodeAudio;
    info.SeekVideo = SeekVideo;
    info.FlushAudio = Flush;
    info.FlushVideo = FlushVideo;
    info.GetVideoFrames = Frames;
    info.GetVideoFormat = Format;
    return info;
}

struct Shown {
    uint32_t frame;
    double wall;
    double audioLead;  // the audio clock minus the frame's time when it was drawn
};

struct VideoEngine : ::testing::Test {
    qzPluginInfo info = StandIn();
    qzVideoPlayer* player = nullptr;
    std::mutex mutex;
    std::vector<Shown> shown;
    std::atomic<int> endedCalls{0};
    bool driver = false;
    bool manualAudio = false;

    void SetUp() override {
        script = Script{};
        allocated = 0;
        freed = 0;
    }
    void TearDown() override {
        CloseVideoPlayer(player);
        EXPECT_EQ(allocated.load(), freed.load()) << "every packet is freed once";
        if (driver) {
            FreeSoundEventsAtExit();
            if (manualAudio) HeadlessSetManualAudio(0);
            HostStopDriver();
        }
    }

    // The sound output, pulled in real time or (manual) only as the test renders it.
    void StartSound(bool manual = false) {
        ASSERT_TRUE(qztest::StartHeadlessDriver(manual));
        driver = true;
        manualAudio = manual;
        ASSERT_EQ(InitSoundEventMutex(), 0);
        ASSERT_EQ(InitSoundChannels(8, 30), 0);
    }

    static int Draw(void* user, qzVideoEngine* e, const uint32_t* pixels, int32_t width, int32_t height,
                    int32_t rowLength) {
        auto* t = static_cast<VideoEngine*>(user);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        if (width != kWidth || height != kHeight) return 0;
        uint32_t colour = pixels[0];
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                if (pixels[y * rowLength + x] != colour) {
                    ADD_FAILURE() << "a frame of more than one colour at " << x << ", " << y;
                    return 0;
                }
        double lead = AudioClock(e) - (colour & 0xFFFF) * script.frameDuration;
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            t->shown.push_back({colour & 0xFFFF, VideoWallTime(), lead});
        }
        if (script.drawDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(script.drawDelayMs));
        return 0;
    }
    static void Ended(void* user, qzVideoEngine*) { static_cast<VideoEngine*>(user)->endedCalls++; }

    void Open() {
        qzVideoFormatInfo format;
        qzVideoStream stream;
        ASSERT_TRUE(OpenPluginVideoStream(&info, "stand-in", nullptr, &format, &stream));
        ASSERT_EQ(OpenVideoPlayerOnStream(&stream, &format, &player), 0);
        qzVideoOutput output = {Draw, Ended, this};
        SetVideoPlayerOutput(player, &output);
    }
    int Start() { return StartVideoPlayer(player, qzObjectId{}, nullptr, 0, 0, kWidth, kHeight, 64, 0); }

    std::vector<Shown> Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        shown.clear();
    }
    // Waits until the video has ended (at most `seconds`).
    bool WaitEnd(double seconds) {
        return qztest::WaitUntil([this] { return player->engine->refresh.ended.load() != 0; },
                                 std::chrono::milliseconds(int64_t(seconds * 1000)));
    }
    // Stops the player; a stop that has not returned after ten seconds ends the test program.
    void StopOrGiveUp() {
        std::atomic<bool> done{false};
        std::thread watchdog([&done] {
            if (!qztest::WaitUntil([&done] { return done.load(); }, std::chrono::seconds(10),
                                   std::chrono::milliseconds(10))) {
                std::fprintf(stderr, "the stop did not return\n");
                std::_Exit(1);
            }
        });
        StopVideoPlayer(player);
        done = true;
        watchdog.join();
        EXPECT_EQ(player->engine->started, 0);
    }
    bool WaitFrame(uint32_t frame, double seconds) {
        return qztest::WaitUntil(
            [&] {
                for (const Shown& s : Frames())
                    if (s.frame >= frame) return true;
                return false;
            },
            std::chrono::milliseconds(int64_t(seconds * 1000)));
    }
};

TEST_F(VideoEngine, PicturesFollowTheirTimesAndTheEndIsReportedOnce) {
    // Each frame lasts its duration, plus half a duration per repeat when the decoder has no stamps.
    const struct {
        int stamps;
        uint32_t repeat;
        double span;  // seconds from the first picture to the last
    } rows[] = {{1, 0, 24 * 0.02}, {0, 0, 24 * 0.02}, {0, 2, 24 * 0.04}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "stamps " << r.stamps << " repeat " << r.repeat);
        script.stamps = r.stamps;
        script.repeat = r.repeat;
        CloseVideoPlayer(player);
        player = nullptr;
        Clear();
        endedCalls = 0;
        Open();
        ASSERT_EQ(Start(), 0);
        ASSERT_TRUE(WaitEnd(5));
        ASSERT_TRUE(qztest::WaitUntil([this] { return endedCalls.load() > 0; }));
        // A while longer: no second report comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(endedCalls.load(), 1);
        std::vector<Shown> s = Frames();
        ASSERT_GE(s.size(), 15u);
        for (size_t i = 1; i < s.size(); i++) EXPECT_GT(s[i].frame, s[i - 1].frame);
        EXPECT_EQ(s.back().frame, 24u);
        double span = s.back().wall - s.front().wall;
        EXPECT_NEAR(span, r.span, 0.15);
        StopVideoPlayer(player);
    }
}

TEST_F(VideoEngine, StopRestartPauseResumeAndSeek) {
    script.frames = 100;
    Open();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitFrame(10, 5));
    // Stopped in mid-play: the threads end at once; the next start plays from the beginning.
    StopVideoPlayer(player);
    EXPECT_GE(GetVideoPosition(player), 150u);
    Clear();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitFrame(5, 5));
    // (A loaded machine may drop a late first picture or two.)
    EXPECT_LE(Frames().front().frame, 2u);

    // Paused: nothing more is shown and the position stands still; resumed, it goes on.
    PauseVideoPlayer(player);
    uint32_t position = GetVideoPosition(player);
    size_t count = Frames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Frames().size(), count);
    EXPECT_EQ(GetVideoPosition(player), position);
    ResumeVideoPlayer(player);
    ASSERT_TRUE(WaitFrame(Frames().back().frame + 3, 5));

    // A seek while playing: the pictures go on from the frame at that time.
    ASSERT_EQ(SeekVideoPlayer(player, 1600), 0);
    ASSERT_TRUE(WaitFrame(82, 5));
    std::vector<Shown> s = Frames();
    auto jump = std::find_if(s.begin(), s.end(), [](const Shown& x) { return x.frame >= 80; });
    ASSERT_NE(jump, s.end());
    EXPECT_LE(jump->frame, 82u);
    StopVideoPlayer(player);

    // A stopped video's seek is kept for the next start; a position past the end is refused then.
    Clear();
    ASSERT_EQ(SeekVideoPlayer(player, 1000), 0);
    EXPECT_EQ(GetVideoPosition(player), 1000u);
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitFrame(51, 5));
    EXPECT_GE(Frames().front().frame, 50u);
    EXPECT_LE(Frames().front().frame, 52u);
    StopVideoPlayer(player);
    ASSERT_EQ(SeekVideoPlayer(player, 900000), 0);
    EXPECT_EQ(Start(), ERR_SEEKRANGE);
    EXPECT_EQ(player->engine->started, 0);
    Clear();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitFrame(3, 5));
    EXPECT_LE(Frames().front().frame, 2u);
}

// A machine too slow to draw its pictures in time drops frames, but the last picture of the file
// is always drawn: it is what stays on screen.
TEST_F(VideoEngine, ASlowMachineStillDrawsTheLastPicture) {
    script.frames = 30;
    script.frameDuration = 0.01;
    script.drawDelayMs = 60;
    Open();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitEnd(10));
    std::vector<Shown> s = Frames();
    ASSERT_FALSE(s.empty());
    EXPECT_LT(s.size(), 30u) << "a slow machine drops frames";
    EXPECT_EQ(s.back().frame, 29u);
}

// Stopped while a seek waits for the server, which holds both pictures and waits for one to be
// drawn: every thread ends and the stop returns.
TEST_F(VideoEngine, StopEndsThreadsThatWaitForEachOther) {
    script.frames = 100;
    script.drawDelayMs = 300;
    Open();
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitFrame(0, 5));
    ASSERT_EQ(SeekVideoPlayer(player, 1000), 0);
    StopOrGiveUp();
}

// Stopped where the threads wait for the main thread or for each other: paused (the decoder with
// full queues, the video server until the resume, the audio server for room in its FIFO), and
// after the end of the file (the decoder with nothing to read), with sound and without. Every
// thread ends and the stop returns; a seek made while paused is served at the resume.
TEST_F(VideoEngine, StopReturnsWhereverTheThreadsWait) {
    StartSound();
    const struct {
        int sound;
        bool toEnd;
    } rows[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "sound " << r.sound << (r.toEnd ? ", at the end" : ", paused"));
        script = Script{};
        script.frames = r.toEnd ? 25 : 100;
        script.sound = r.sound;
        CloseVideoPlayer(player);
        player = nullptr;
        Clear();
        Open();
        ASSERT_EQ(Start(), 0);
        if (r.toEnd) {
            ASSERT_TRUE(WaitEnd(10));
        } else {
            ASSERT_TRUE(WaitFrame(5, 5));
            PauseVideoPlayer(player);
            ASSERT_EQ(SeekVideoPlayer(player, 1600), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Clear();
            ResumeVideoPlayer(player);
            ASSERT_TRUE(WaitFrame(82, 5));
            std::vector<Shown> s = Frames();
            auto jump = std::find_if(s.begin(), s.end(), [](const Shown& x) { return x.frame >= 80; });
            ASSERT_NE(jump, s.end());
            EXPECT_LE(jump->frame, 82u);
            PauseVideoPlayer(player);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        StopOrGiveUp();
    }
}

TEST_F(VideoEngine, PicturesKeepInStepWithTheSound) {
    StartSound();
    // A machine fast enough, and one that takes one and a half frame durations to draw a picture.
    const struct {
        int drawDelayMs;
        bool drops;
    } rows[] = {{0, false}, {30, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "draw delay " << r.drawDelayMs);
        script = Script{};
        script.frames = 100;
        script.sound = 1;
        script.drawDelayMs = r.drawDelayMs;
        CloseVideoPlayer(player);
        player = nullptr;
        Clear();
        Open();
        ASSERT_EQ(Start(), 0);
        int32_t channel = player->engine->sound.audio.channelIndex;
        ASSERT_GE(channel, 0);
        EXPECT_EQ(GetSoundChannels()[channel].state.load(), QZ_CHANNEL_VIDEO);
        ASSERT_TRUE(WaitEnd(10));
        std::vector<Shown> s = Frames();
        ASSERT_GE(s.size(), 10u);
        // Once the sound runs, every picture is drawn within a frame's time of the sound heard; a
        // machine too slow for every picture drops some and stays near the sound, never drifting.
        std::vector<double> leads;
        for (const Shown& x : s)
            if (x.frame >= 10) leads.push_back(x.audioLead);
        ASSERT_GE(leads.size(), 9u);
        double firstThird = 0, lastThird = 0;
        size_t third = leads.size() / 3;
        for (size_t i = 0; i < third; i++) {
            firstThird += leads[i] / third;
            lastThird += leads[leads.size() - 1 - i] / third;
        }
        for (double& l : leads) l = std::fabs(l);
        std::sort(leads.begin(), leads.end());
        double median = leads[leads.size() / 2];
        if (!r.drops) {
            EXPECT_LT(median, script.frameDuration);
            EXPECT_LT(leads[leads.size() * 9 / 10], 3 * script.frameDuration);
        } else {
            EXPECT_LT(median, 5 * script.frameDuration);
            EXPECT_LT(std::fabs(lastThird - firstThird), 5 * script.frameDuration) << "drift";
            EXPECT_LT(s.size(), 90u) << "a slow machine drops frames";
        }
        StopVideoPlayer(player);
        EXPECT_EQ(GetSoundChannels()[channel].state.load(), QZ_CHANNEL_FREE);
    }
}

// The position of a video with sound is the sound heard, what the output has taken: with the
// output stepped by hand and a decoder slow to read its sound, it stays at the start however much
// sound is decoded (also while the audio server's first fill waits for packets), then follows what
// the output takes; paused, it stays where the sound stopped.
TEST_F(VideoEngine, ThePositionIsTheSoundHeard) {
    StartSound(true);
    script.frames = 50;
    script.sound = 1;
    script.soundReadMs = 15;
    Open();
    ASSERT_EQ(Start(), 0);
    uint32_t most = 0;
    for (int i = 0; i < 60; ++i) {
        most = std::max(most, GetVideoPosition(player));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(most, 0u) << "nothing heard yet";
    // A fifth of a second taken by the output (48000 frames a second).
    std::vector<float> out(2 * 9600);
    ASSERT_EQ(HeadlessRenderAudio(out.data(), 9600), 9600);
    EXPECT_NEAR(GetVideoPosition(player), 200, 10);
    PauseVideoPlayer(player);
    EXPECT_NEAR(GetVideoPosition(player), 200, 10) << "paused";
    StopVideoPlayer(player);
    EXPECT_NEAR(GetVideoPosition(player), 200, 10) << "stopped while paused";
}

// Paused, a video with sound shows the frame of the position it tells (the sound heard), however
// many pictures it had decoded ahead, and draws that frame again when asked; resumed, it goes on
// with the frame after it as the sound reaches it. The output is stepped by hand.
TEST_F(VideoEngine, PausedVideoHoldsTheFrameOfItsPosition) {
    StartSound(true);
    script.frames = 50;
    script.sound = 1;
    Open();
    ASSERT_EQ(Start(), 0);
    qzVideoEngine* e = player->engine;
    ASSERT_TRUE(qztest::WaitUntil([e] {
        qzVideoAudioFifo* f = e->sound.audio.fifo.load();
        return f && e->sound.audio.fifoBytes.load() >= f->capacity;
    }));
    // A fifth of a second heard: frame 10 is due, and the frames after it are decoded and queued.
    std::vector<float> out(2 * 9600);
    ASSERT_EQ(HeadlessRenderAudio(out.data(), 9600), 9600);
    ASSERT_TRUE(WaitFrame(10, 5));
    ASSERT_TRUE(qztest::WaitUntil([e] {
        std::lock_guard<std::mutex> lock(e->server.pictureMutex);
        return e->server.picturesQueued == 2;
    }));
    PauseVideoPlayer(player);
    const uint32_t position = GetVideoPosition(player);
    EXPECT_NEAR(position, 200, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Frames().back().frame, position / 20) << "the frame of the position, all through the pause";
    RedrawVideoPlayer(player);
    EXPECT_EQ(Frames().back().frame, position / 20) << "drawn again";
    Clear();
    ResumeVideoPlayer(player);
    for (uint32_t next = position / 20 + 1; next < position / 20 + 3; ++next) {
        ASSERT_EQ(HeadlessRenderAudio(out.data(), 960), 960);
        ASSERT_TRUE(WaitFrame(next, 5));
    }
    EXPECT_EQ(Frames().front().frame, position / 20 + 1) << "the next frame after the resume";
}

// The audio clock read at any moment while the audio server decodes the sound and hands it on,
// and the output takes nothing: it never stands past the beginning. Read by a thread of its own in
// a tight loop, over many first fills of the output's FIFO.
TEST_F(VideoEngine, TheAudioClockNeverRunsAheadWhileTheSoundIsHandedOn) {
    StartSound(true);
    script.frames = 50;
    script.sound = 1;
    Open();
    qzVideoEngine* e = player->engine;
    // Odd while playing: a reading counts only when the count is the same odd number around it.
    std::atomic<uint32_t> generation{0};
    std::atomic<bool> done{false};
    std::atomic<double> most{0.0};
    std::thread reader([&] {
        while (!done.load()) {
            const uint32_t before = generation.load();
            const double clock = AudioClock(e);
            if (before % 2 == 1 && generation.load() == before && clock > most.load()) most.store(clock);
        }
    });
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        const int started = Start();
        EXPECT_EQ(started, 0);
        if (started != 0) break;
        generation++;
        // Filled up: the audio server waits for the output, which takes nothing.
        EXPECT_TRUE(qztest::WaitUntil([e] {
            qzVideoAudioFifo* f = e->sound.audio.fifo.load();
            return f && e->sound.audio.fifoBytes.load() >= f->capacity;
        }));
        generation++;
        StopVideoPlayer(player);
    }
    done = true;
    reader.join();
    // (Less than a microsecond is the rounding of the clock's sums.)
    EXPECT_LT(most.load(), 1e-6) << "nothing heard";
}

// Sought once the whole file is read, a video's sound from the new position comes as soon as the
// seek is served, without silence in front of it: the audio queue at the end of the file is the
// decoder's to empty for the seek.
TEST_F(VideoEngine, SoundSoughtAtTheEndOfTheFileComesAtOnce) {
    StartSound(true);
    script.frames = 25;
    script.sound = 1;
    script.seekMs = 50;
    Open();
    ASSERT_EQ(Start(), 0);
    qzVideoEngine* e = player->engine;
    ASSERT_TRUE(qztest::WaitUntil([e] { return e->demux.endOfFile.load() != 0; }));
    std::vector<float> out(2 * 4800);
    ASSERT_EQ(HeadlessRenderAudio(out.data(), 4800), 4800);
    ASSERT_EQ(SeekVideoPlayer(player, 300), 0);
    ASSERT_TRUE(
        qztest::WaitUntil([e] { return e->demux.seekRequest.load() == 0 && e->sound.audio.fifoBytes.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(HeadlessRenderAudio(out.data(), 960), 960);
    // (The first frames of the block may be the output's resampler giving out what it held.)
    float quietest = 1;
    for (int i = 2 * 480; i < 2 * 960; ++i) quietest = std::min(quietest, std::fabs(out[i]));
    EXPECT_GT(quietest, 0.01f) << "the sound of the new position";
}

// A seek's flush marker goes into its queue also when memory runs out, ahead of the packets put
// after it, and a flush takes it away again: a lost marker left the seek unserved for good, the
// video stuck where it was sought.
TEST(VideoPacketQueue, TheFlushMarkerNeedsNoMemory) {
    qzVideoPacketQueue q{};
    OsSetAllocFailHook([](size_t) { return 1; });
    PutVideoFlushMarker(&q);
    OsSetAllocFailHook(nullptr);
    int packet = 0;
    ASSERT_EQ(PutVideoPacket(&q, &packet, 4, 1.5), 0);
    void* data = &packet;
    double stamp = -1;
    ASSERT_EQ(GetVideoPacket(nullptr, &q, &data, &stamp, 0, 0), 1);
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(GetVideoPacket(nullptr, &q, &data, &stamp, 0, 0), 1);
    EXPECT_EQ(data, &packet);
    EXPECT_EQ(stamp, 1.5);
    EXPECT_EQ(GetVideoPacket(nullptr, &q, &data, &stamp, 0, 0), 0);
    PutVideoFlushMarker(&q);
    FlushPacketQueue(nullptr, &q);
    EXPECT_EQ(GetVideoPacket(nullptr, &q, &data, &stamp, 0, 0), 0);
}

// The refresh thread's choice for one picture by the audio clock, and a simulated slow machine:
// pictures 40 ms apart, each taking 60 ms to draw, the clock moving only as the loop waits and
// draws. Every picture drawn is within a frame of the sound, and whole frames are dropped.
TEST(VideoPictureTiming, ASlowMachineDropsFramesRatherThanDrifting) {
    const struct {
        double presentation, next, clock, sinceDrawn;
        int expected;
    } rows[] = {
        {1.00, 1.04, 1.00, 0.0, QZ_PICTURE_SHOW},   // on time
        {1.00, 1.04, 0.997, 0.0, QZ_PICTURE_SHOW},  // a few milliseconds early
        {1.00, 1.04, 0.98, 0.0, QZ_PICTURE_WAIT},   // the sound has not reached it
        {1.00, 1.04, 1.039, 0.0, QZ_PICTURE_SHOW},  // late, within its frame
        {1.00, 1.04, 1.04, 0.0, QZ_PICTURE_DROP},   // the next picture is due
        {1.00, 1.04, 3.00, 0.0, QZ_PICTURE_DROP},
        {1.00, 1.04, 3.00, 1.0, QZ_PICTURE_SHOW},  // nothing drawn for a second
        {1.00, -1.0, 3.00, 0.0, QZ_PICTURE_SHOW},  // the last picture
        {1.00, 1.04, 20.0, 0.0, QZ_PICTURE_SHOW},  // clocks too far apart to compare
        {20.0, 20.04, 1.00, 0.0, QZ_PICTURE_SHOW},
        {1.00, 1.04, 0.98, 1.5, QZ_PICTURE_SHOW},
    };
    for (const auto& r : rows)
        EXPECT_EQ(VideoPictureTiming(r.presentation, r.next, r.clock, r.sinceDrawn), r.expected)
            << r.presentation << " " << r.next << " " << r.clock << " " << r.sinceDrawn;

    const double frame = 0.04, draw = 0.06;
    double clock = 0, lastDrawn = 0, worst = 0;
    int shown = 0, dropped = 0;
    for (int n = 0; n < 250;) {
        const double p = n * frame;
        switch (VideoPictureTiming(p, (n + 1) * frame, clock, clock - lastDrawn)) {
        case QZ_PICTURE_WAIT: clock = p; break;
        case QZ_PICTURE_DROP:
            ++dropped;
            ++n;
            break;
        default:
            worst = std::max(worst, clock - p);
            ++shown;
            lastDrawn = clock;
            clock += draw;
            ++n;
        }
    }
    EXPECT_LT(worst, frame);
    EXPECT_NEAR(shown, 250 * frame / draw, 3);
    EXPECT_EQ(shown + dropped, 250);
}

}  // namespace

}  // namespace video_engine_test
