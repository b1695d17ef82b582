// The sound channels of videos, on the native output rendered through the headless device by
// hand: a video's PCM reaches the mixer sample for sample through its FIFO, an ended video's
// channel falls silent (also while a block renders it), the channel goes back to the table, every
// channel can be taken, and the films of the platform's movie player take channels of their own
// behind the table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "media/sound/audio_channels.h"
#include "media/sound/video_audio.h"
#include "platform/audio_graph.h"
#include "platform/os_lock.h"
#include "sound_test_util.h"
#include "support/wait_until.h"

namespace video_audio_test {

namespace {

using namespace soundtest;

constexpr int32_t kRate = 48000;

int16_t ValueAt(uint64_t f) { return static_cast<int16_t>(100 + (f * 7) % 20000); }

// A stand-in video: mono PCM counting up frame by frame. A fill that begins while `hold` is set
// waits until it is cleared, and notes where it ended.
struct FakeVideo {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> stop{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> held{false};
    std::atomic<uint64_t> heldEnd{0};
};

int Fill(void* video, unsigned char* dest, uint32_t bytes, qzWorkerThread*) {
    auto* v = static_cast<FakeVideo*>(video);
    if (v->stop.load()) return -1;
    const bool holding = v->hold.load();
    if (holding) {
        v->held.store(true);
        while (v->hold.load()) std::this_thread::yield();
    }
    uint64_t f = v->frames.load();
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        int16_t s = ValueAt(f++);
        std::memcpy(dest + i, &s, 2);
    }
    v->frames.store(f);
    if (holding) v->heldEnd.store(f);
    return static_cast<int>(bytes);
}

struct VideoAudio : SoundOutputTest {
    FakeVideo fake;
    qzVideoAudio audio = {};

    void SetUp() override {
        SoundOutputTest::SetUp();
        audio.video = &fake;
        audio.fill = Fill;
        audio.channels = 1;
        audio.rate = kRate;
        audio.blockFrames = 1024;
        audio.volume.store(64);
        audio.channelIndex = -1;
    }

    uint32_t FifoFill(qzVideoAudioFifo* f) {
        qzMutexLock lock(f->mutex);
        return f->fill;
    }
    int16_t FirstInFifo(qzVideoAudioFifo* f) {
        qzMutexLock lock(f->mutex);
        int16_t s = 0;
        std::memcpy(&s, f->data, 2);
        return s;
    }
};

TEST_F(VideoAudio, PcmReachesTheMixerWithoutGapsAndStopsWithTheVideo) {
    ASSERT_EQ(OpenVideoAudioChannel(&audio), 0);
    ASSERT_NE(audio.channel, nullptr);
    EXPECT_EQ(audio.channel->state.load(), QZ_CHANNEL_VIDEO);
    qzVideoAudioFifo* fifo = AllocVideoAudioFifo(&audio);
    ASSERT_NE(fifo, nullptr);
    std::atomic<int> result{0};
    std::thread server([&] {
        int r = 0;
        while (!fake.stop.load() && (r = FeedVideoAudio(nullptr, fifo)) == 0) {
        }
        result.store(r);
    });
    // Until the first feed attached the bus the channel is silent.
    std::vector<float> played;
    for (int block = 0; block < 40; block++) {
        qztest::WaitUntil([&] { return !fifo->firstFill && FifoFill(fifo) > fifo->capacity / 2; });
        std::vector<float> out = Render(2048);
        for (size_t f = 0; f < out.size(); f += 2) played.push_back(out[f]);
    }
    size_t start = 0;
    while (start < played.size() && played[start] == 0.0f) start++;
    ASSERT_LT(start, played.size());
    int mismatches = 0;
    for (size_t i = start; i < played.size(); i++) {
        float want = ValueAt(i - start) / 32768.0f;
        if (std::fabs(played[i] - want) > 1e-4f && mismatches++ < 3)
            ADD_FAILURE() << "frame " << (i - start) << ": " << played[i] << " instead of " << want;
    }
    EXPECT_EQ(mismatches, 0);

    // The end of the video silences its channel at once.
    StopVideoAudioChannel(&audio);
    std::vector<float> after = Render(1024);
    for (float s : after) ASSERT_EQ(s, 0.0f);
    fake.stop.store(1);
    WakeVideoAudioFeeder(&audio);
    server.join();
    EXPECT_LE(result.load(), 0);
    int32_t n = audio.channelIndex;
    FreeVideoAudioFifo(fifo);
    EXPECT_EQ(GetSoundChannels()[n].state.load(), QZ_CHANNEL_FREE);
    EXPECT_EQ(audio.channel, nullptr);
    EXPECT_EQ(audio.fifo.load(), nullptr);
}

// Started afresh (a seek) while the audio server waits for room in a full FIFO, whose output takes
// nothing more: the audio server fills the emptied FIFO again at once. Started afresh while a fill
// is under way: what that fill brings never reaches the FIFO, which starts with what the video
// gives after it.
TEST_F(VideoAudio, SoundStartedAfreshRefillsTheFifoWithoutWhatCameBefore) {
    ASSERT_EQ(OpenVideoAudioChannel(&audio), 0);
    qzVideoAudioFifo* fifo = AllocVideoAudioFifo(&audio);
    ASSERT_NE(fifo, nullptr);
    std::thread server([&] {
        while (!fake.stop.load() && FeedVideoAudio(nullptr, fifo) == 0) {
        }
    });
    auto full = [&] { return !fifo->firstFill && FifoFill(fifo) == fifo->capacity; };
    qztest::WaitUntil(full);
    ASSERT_TRUE(full());
    RestartVideoAudio(&audio);
    qztest::WaitUntil(full);
    EXPECT_TRUE(full()) << "filled again after the restart";

    fake.hold.store(true);
    Render(static_cast<int32_t>(fifo->capacity / 2 / 2));  // half the FIFO's mono frames
    qztest::WaitUntil([&] { return fake.held.load(); });
    ASSERT_TRUE(fake.held.load()) << "a fill under way";
    RestartVideoAudio(&audio);
    EXPECT_EQ(FifoFill(fifo), 0u);
    fake.hold.store(false);
    qztest::WaitUntil(full);
    ASSERT_TRUE(full());
    EXPECT_EQ(FirstInFifo(fifo), ValueAt(fake.heldEnd.load())) << "the FIFO starts after what the held fill brought";

    fake.stop.store(1);
    WakeVideoAudioFeeder(&audio);
    server.join();
    FreeVideoAudioFifo(fifo);
}

// The output renders without the audio mutex: a video that ends while a block is rendering its
// channel (here the block has taken its frames and waits to wake the audio server) is taken off
// its bus at once, while the converter and buffers the block uses stay until the block is done.
// The block is the video's sound; the next one is silent.
TEST_F(VideoAudio, AChannelStoppedWhileABlockRendersItStaysUntilTheBlockIsDone) {
    ASSERT_EQ(OpenVideoAudioChannel(&audio), 0);
    qzVideoAudioFifo* fifo = AllocVideoAudioFifo(&audio);
    ASSERT_NE(fifo, nullptr);
    ASSERT_EQ(FeedVideoAudio(nullptr, fifo), 0);  // fills the FIFO and attaches the bus
    const uint32_t full = FifoFill(fifo);
    qzAudioChannel* channel = audio.channel;
    auto converter = [channel] { return std::atomic_ref<qzAudioConverter*>(channel->converter).load(); };
    std::unique_lock<std::mutex> wake(audio.feedMutex);
    std::vector<float> block;
    std::thread render([&] { block = Render(512); });
    EXPECT_TRUE(qztest::WaitUntil([&] { return audio.fifoBytes.load() < full; })) << "the block took its frames";
    std::thread stop([&] { StopVideoAudioChannel(&audio); });
    EXPECT_TRUE(qztest::WaitUntil([&] { return converter() == nullptr; })) << "taken off its bus";
    EXPECT_FALSE(AudioGraphBusHasCallback(audio.channelIndex));
    wake.unlock();
    render.join();
    stop.join();
    ASSERT_EQ(block.size(), 1024u);
    for (size_t f = 0; f < 512; f++) ASSERT_NEAR(block[2 * f], ValueAt(f) / 32768.0f, 1e-4f) << "frame " << f;
    for (float s : Render(512)) ASSERT_EQ(s, 0.0f);
    FreeVideoAudioFifo(fifo);
}

// Videos of the stand-in, 44100 Hz stereo.
std::vector<qzVideoAudio> StandInVideos(FakeVideo* fake, size_t count, int32_t ownSound) {
    std::vector<qzVideoAudio> videos(count);
    for (auto& v : videos) {
        v.video = fake;
        v.fill = Fill;
        v.channels = 2;
        v.rate = 44100;
        v.ownSound = ownSound;
        v.volume.store(64);
        v.channelIndex = -1;
    }
    return videos;
}

TEST_F(VideoAudio, EveryChannelCanBeTakenAndThenThereIsNone) {
    std::vector<qzVideoAudio> videos = StandInVideos(&fake, static_cast<size_t>(GetSoundChannelCount()) + 1, 0);
    for (int32_t i = 0; i < GetSoundChannelCount(); i++) ASSERT_EQ(OpenVideoAudioChannel(&videos[i]), 0) << i;
    EXPECT_EQ(OpenVideoAudioChannel(&videos.back()), ERR_NOCHANNEL);
    EXPECT_EQ(videos.back().channel, nullptr);
    // Given back twice: the second time changes nothing.
    for (auto& v : videos) {
        CloseVideoAudioChannel(&v);
        CloseVideoAudioChannel(&v);
    }
    for (int32_t i = 0; i < GetSoundChannelCount(); i++) EXPECT_EQ(GetSoundChannels()[i].state.load(), QZ_CHANNEL_FREE);
}

// A film whose sound is its own finds a channel while the table is full, and its sound is heard;
// the table's channels stay as they were, and the films' own channels run out in their turn.
TEST_F(VideoAudio, FilmsTakeChannelsBehindAFullTable) {
    std::vector<qzVideoAudio> table = StandInVideos(&fake, static_cast<size_t>(GetSoundChannelCount()), 0);
    for (auto& v : table) ASSERT_EQ(OpenVideoAudioChannel(&v), 0);
    std::vector<qzVideoAudio> films = StandInVideos(&fake, QZ_FILM_SOUND_CHANNELS + 1, 1);
    for (int32_t i = 0; i < QZ_FILM_SOUND_CHANNELS; i++) {
        ASSERT_EQ(OpenVideoAudioChannel(&films[i]), 0) << i;
        EXPECT_GE(films[i].channelIndex, GetSoundChannelCount());
    }
    EXPECT_EQ(OpenVideoAudioChannel(&films.back()), ERR_NOCHANNEL);
    // The first film's sound reaches the output through its own bus.
    for (int32_t i = 1; i < QZ_FILM_SOUND_CHANNELS; i++) CloseVideoAudioChannel(&films[i]);
    for (auto& v : table) CloseVideoAudioChannel(&v);
    qzVideoAudio& film = films[0];
    film.channels = 1;
    film.rate = kRate;
    CloseVideoAudioChannel(&film);
    ASSERT_EQ(OpenVideoAudioChannel(&film), 0);
    qzVideoAudioFifo* fifo = AllocVideoAudioFifo(&film);
    ASSERT_NE(fifo, nullptr);
    ASSERT_EQ(FeedVideoAudio(nullptr, fifo), 0);
    std::vector<float> out = Render(256);
    EXPECT_EQ(std::lround(out[0] * 32768.0f), ValueAt(0));
    EXPECT_EQ(std::lround(out[2 * 255] * 32768.0f), ValueAt(255));
    FreeVideoAudioFifo(fifo);
    for (int32_t i = 0; i < GetSoundChannelCount() + QZ_FILM_SOUND_CHANNELS; i++)
        EXPECT_EQ(GetSoundChannels()[i].state.load(), QZ_CHANNEL_FREE) << i;
}

}  // namespace

}  // namespace video_audio_test
