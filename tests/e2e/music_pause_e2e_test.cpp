// End to end: musics of every sound format the player reads and script-fed streams, at every rate
// from 8000 to 96000 frames a second, paused and resumed, paused at once after they start, and
// sought while paused: what the headless device's capture holds adds up to the file. Each stretch
// of sound between two pauses starts in the file where the one before it stopped (or where the
// pending seek put it), within a frame of the file, found by matching the stretch against the
// file as ffmpeg decodes it, brought to the device's rate by the player's own converter.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/video_applet.h"
#include "media/sound_test_util.h"
#include "platform/audio_converter.h"

namespace music_pause_e2e_test {

namespace {

using namespace videotest;
using videotest::Call;

// The headless device's rate and the frames of each block it renders.
constexpr uint32_t kDeviceRate = 48000;
constexpr size_t kBlock = 512;
// The files last three seconds. They play from 0.5 s (past the silence with which an AAC encoder
// starts a raw stream), and the pending seek goes to 1.5 s.
constexpr int kSeconds = 3;
constexpr int kStartMs = 500;
constexpr int kSeekMs = 1500;

// The sound: noise from a linear congruential generator (x = (75 x + 74) mod 65537, from 1), its
// value x mod 16384 - 8192, a quarter of the 16-bit range. Its spectrum is flat, so that a stretch
// matches the file at one place only, and a script computes it as the test does.
std::vector<int16_t> Sound(uint32_t rate) {
    std::vector<int16_t> out(size_t(rate) * kSeconds);
    int64_t x = 1;
    for (int16_t& v : out) {
        x = (75 * x + 74) % 65537;
        v = static_cast<int16_t>(x % 16384 - 8192);
    }
    return out;
}

// A script-fed stream's handler: it feeds the frames it is asked for, the generator's state in the
// global "noise".
const char* const kFillHandler = R"(
  .function fill
    .params 1
      GETTABLE r1 r0 "samples"
      GETGLOBAL r2 "noise"
      NEWTABLE r5 0 0
      LOADK r6 0
    next:
      LT 1 r6 r1
      JMP body
      JMP feed
    body:
      MUL r2 r2 75
      ADD r2 r2 74
      MOD r2 r2 65537
      MOD r7 r2 16384
      SUB r7 r7 8192
      SETTABLE r5 r6 r7
      ADD r6 r6 1
      JMP next
    feed:
      SETGLOBAL r2 "noise"
      GETGLOBAL r8 "fillmusicbuffer"
      GETTABLE r9 r0 "id"
      LOADK r10 "pcm"
      MOVE r11 r1
      NEWTABLE r12 0 1
      SETTABLE r12 "data" r5
      CALL r8 5 1
      RETURN r0 1
  .end
)";

// The sound's frames at the rate as a 16-bit mono WAVE file.
std::string WaveOf(uint32_t rate) {
    std::string data;
    for (int16_t v : Sound(rate)) soundtest::PutLE16(&data, static_cast<uint16_t>(v));
    return soundtest::RiffWave(soundtest::RiffChunk("fmt ", soundtest::FmtBody(1, 1, rate, 16)) +
                               soundtest::RiffChunk("data", data));
}

// The same as a 16SV file.
std::string Iff16Of(uint32_t rate) {
    std::string body;
    for (int16_t v : Sound(rate)) soundtest::PutBE16(&body, static_cast<uint16_t>(v));
    return soundtest::IffForm("16SV", soundtest::Vhdr(rate) + soundtest::IffChunk("BODY", body));
}

// One music of the table: a file (made from s16.wav by the command, or written here when it is
// empty) or, with no file, a script-fed stream of the sound.
struct Music {
    std::string file;
    std::string make;
};

// The musics at a rate: every format the player reads that can hold it.
std::vector<Music> MusicsAt(uint32_t rate) {
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y -i s16.wav ";
    std::vector<Music> out = {
        {"s16.wav", ""},
        {"u8.wav", ffmpeg + "-c:a pcm_u8 u8.wav"},
        {"s24.wav", ffmpeg + "-c:a pcm_s24le s24.wav"},
        {"alaw.wav", ffmpeg + "-c:a pcm_alaw alaw.wav"},
        {"ima.wav", ffmpeg + "-c:a adpcm_ima_wav ima.wav"},
        {"ms.wav", ffmpeg + "-c:a adpcm_ms ms.wav"},
        {"a.aiff", ffmpeg + "a.aiff"},
        {"a.flac", ffmpeg + "a.flac"},
        {"a.ogg", ffmpeg + "-c:a libvorbis a.ogg"},
        {"sox.ogg", "sox s16.wav sox.ogg"},
        {"a.aac", ffmpeg + "-c:a aac -aac_pns 0 a.aac"},
        {"a.m4a", ffmpeg + "-c:a aac -aac_pns 0 a.m4a"},
    };
    // MPEG audio goes up to 48000, an IFF voice header's rate to 65535, Opus plays at 48000.
    if (rate <= 48000) out.push_back({"a.mp3", ffmpeg + "-c:a libmp3lame a.mp3"});
    if (rate <= 65535) {
        out.push_back({"a.8svx", "sox s16.wav a.8svx"});
        out.push_back({"a.16sv", ""});
    }
    if (rate == 48000) out.push_back({"a.opus", ffmpeg + "-c:a libopus a.opus"});
    out.push_back({"", ""});
    return out;
}

// The file as the device hears it played from its start without a pause: ffmpeg's decoding of
// it (mono, at its own rate) through the bus converter to the device's rate, block by block.
std::vector<float> Reference(const std::string& path) {
    const std::vector<int16_t> decoded = soundtest::FfmpegS16(path, 1);
    int status = 0;
    const std::string rate = CaptureOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 '" + path + "'", &status);
    const qzAudioFormat format = {16, 2, 1, 3};
    qzAudioConverter* converter = nullptr;
    EXPECT_EQ(AudioConverterNew(&format, std::stoi(rate), kDeviceRate, &converter), 0) << path;
    if (!converter) return {};
    struct Source {
        const std::vector<int16_t>* frames;
        size_t next;
    } source = {&decoded, 0};
    auto input = [](void* user, uint32_t* packets, const void** data) {
        auto* s = static_cast<Source*>(user);
        *packets = static_cast<uint32_t>(std::min<size_t>(*packets, s->frames->size() - s->next));
        *data = s->frames->data() + s->next;
        s->next += *packets;
    };
    std::vector<float> out;
    std::vector<float> block(kBlock);
    for (;;) {
        const int32_t n = AudioConverterFill(converter, input, &source, block.data(), kBlock);
        out.insert(out.end(), block.begin(), block.begin() + n);
        if (n < int32_t(kBlock)) break;
    }
    AudioConverterDispose(converter);
    return out;
}

// The latency of the bus converter from the rate, in device frames: how much later than its time a
// frame comes out (a click's peak). The frames it holds when a music pauses were never heard.
int64_t ConverterLatency(uint32_t rate) {
    if (rate == kDeviceRate) return 0;
    const qzAudioFormat format = {16, 2, 1, 3};
    qzAudioConverter* converter = nullptr;
    EXPECT_EQ(AudioConverterNew(&format, rate, kDeviceRate, &converter), 0);
    if (!converter) return 0;
    const int64_t click = rate / 10;
    struct Source {
        int64_t next, click;
        std::vector<int16_t> frames;
    } source = {0, click, {}};
    auto input = [](void* user, uint32_t* packets, const void** data) {
        auto* s = static_cast<Source*>(user);
        s->frames.assign(*packets, 0);
        if (s->click >= s->next && s->click < s->next + *packets) s->frames[size_t(s->click - s->next)] = 32767;
        s->next += *packets;
        *data = s->frames.data();
    };
    std::vector<float> out(kDeviceRate / 5);
    for (size_t at = 0; at < out.size(); at += kBlock)
        AudioConverterFill(converter, input, &source, out.data() + at, int32_t(std::min(kBlock, out.size() - at)));
    AudioConverterDispose(converter);
    const size_t peak = size_t(std::max_element(out.begin(), out.end()) - out.begin());
    return std::llround(double(peak) - double(click) * kDeviceRate / rate);
}

// A stretch of sound in the capture between silences of at least 10 ms: the device blocks it
// takes, from the first, into which the bus converter's first frames went, to the last, after
// which the bus was detached.
struct Stretch {
    size_t from, first, end;  // the first block's start, the first frame above silence, the end
};

std::vector<Stretch> Stretches(const std::vector<float>& x) {
    const size_t gap = kDeviceRate / 100;
    std::vector<Stretch> out;
    size_t i = 0;
    while (i < x.size()) {
        while (i < x.size() && std::fabs(x[i]) <= 1e-4f) ++i;
        if (i >= x.size()) break;
        const size_t first = i;
        size_t end = i, silent = 0;
        for (; i < x.size() && silent < gap; ++i) {
            if (std::fabs(x[i]) > 1e-4f) {
                end = i + 1;
                silent = 0;
            } else {
                ++silent;
            }
        }
        out.push_back({first / kBlock * kBlock, first, (end + kBlock - 1) / kBlock * kBlock});
    }
    return out;
}

// How far the frames of x from `from` on lie from the reference's at `at` (squared).
double Difference(const std::vector<float>& x, size_t from, const std::vector<float>& reference, int64_t at,
                  size_t count) {
    if (at < 0 || size_t(at) + count > reference.size() || from + count > x.size()) return 1e30;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = x[from + i] - reference[size_t(at) + i];
        sum += d * d;
    }
    return sum;
}

// Where frame `from` of x lies in the reference: the place within 40 ms of `near` whose frames
// differ least from those of x, past the first 128 (which a converter that has just started shapes
// otherwise).
int64_t FindInReference(const std::vector<float>& x, size_t from, size_t length, const std::vector<float>& reference,
                        int64_t near) {
    constexpr size_t kSkip = 128, kCoarse = 128, kFine = 1024;
    constexpr int64_t kSearch = kDeviceRate / 25;
    int64_t best = near;
    double least = 1e30;
    for (int64_t at = near - kSearch; at <= near + kSearch; ++at) {
        const double d = Difference(x, from + kSkip, reference, at + int64_t(kSkip), kCoarse);
        if (d < least) least = d, best = at;
    }
    const int64_t coarse = best;
    least = 1e30;
    const size_t count = std::min(kFine, length > kSkip ? length - kSkip : 0);
    for (int64_t at = coarse - 3; at <= coarse + 3; ++at) {
        const double d = Difference(x, from + kSkip, reference, at + int64_t(kSkip), count);
        if (d < least) least = d, best = at;
    }
    return best;
}

class MusicPauseE2E : public VideoApplet, public ::testing::WithParamInterface<uint32_t> {};

// Started and paused at once, resumed, paused and resumed, paused and sought (to 1.5 s) and
// resumed, paused at once and resumed, stopped: one music after the other in one applet.
TEST_P(MusicPauseE2E, WhatIsHeardAddsUpToTheFile) {
    const uint32_t rate = GetParam();
    Write("s16.wav", WaveOf(rate));
    if (rate <= 65535) Write("a.16sv", Iff16Of(rate));
    const std::vector<Music> musics = MusicsAt(rate);
    // The files are made side by side.
    std::string make;
    for (const Music& m : musics)
        if (!m.make.empty()) make += "(" + m.make + ") & ";
    int status = 0;
    CaptureOutput("cd '" + dir.path + "' && { " + make + "wait; } 2>&1", &status);
    for (const Music& m : musics)
        ASSERT_FALSE(m.file.size() && ReadAll(dir.path + "/" + m.file).empty()) << m.file << " was not made";

    std::string body = std::string("    LOADK r0 1\n    SETGLOBAL r0 \"noise\"\n") +
                       "    GETGLOBAL r0 \"installeventhandler\"\n    NEWTABLE r1 0 1\n" + kFillHandler +
                       "    CLOSURE r2 fill\n    SETTABLE r1 \"fillmusicbuffer\" r2\n    CALL r0 2 1\n";
    for (size_t i = 0; i < musics.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const bool stream = musics[i].file.empty();
        body += stream ? Call("CreateMusic", {n, std::to_string(rate), "1"})
                       : Call("OpenMusic", {n, "\"" + musics[i].file + "\""});
        if (!stream) body += Call("SeekMusic", {n, std::to_string(kStartMs)});
        body += Call("PlayMusic", {n}) + Call("PauseMusic", {n}) + Call("Wait", {"2"}) + Call("ResumeMusic", {n}) +
                Call("Wait", {"5"}) + Call("PauseMusic", {n}) + Call("Wait", {"2"}) + Call("ResumeMusic", {n}) +
                Call("Wait", {"5"}) + Call("PauseMusic", {n}) +
                (stream ? "" : Call("SeekMusic", {n, std::to_string(kSeekMs)})) + Call("Wait", {"2"}) +
                Call("ResumeMusic", {n}) + Call("PauseMusic", {n}) + Call("Wait", {"2"}) + Call("ResumeMusic", {n}) +
                Call("Wait", {"5"}) + Call("StopMusic", {n}) + Call("CloseMusic", {n}) + Call("Wait", {"2"});
    }
    const std::string capture = dir.path + "/capture.wav";
    EXPECT_EQ(RunApplet(body + Print("GetLastError", {}), "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), "0\n");
    const soundtest::Capture c = soundtest::ReadFloatWave(capture);
    ASSERT_EQ(c.rate, kDeviceRate);
    const std::vector<float> heard = soundtest::Side(c, 0);
    const std::vector<Stretch> stretches = Stretches(heard);

    // A frame of the file, and one of the device for the rounding of where each stretch ends.
    const int64_t tolerance = int64_t(kDeviceRate / rate) + 1;
    const int64_t latency = ConverterLatency(rate);
    auto deviceFrame = [rate](int ms) {
        return std::llround(std::floor(ms * double(rate) / 1000) * kDeviceRate / rate);
    };
    // Each stretch goes on from where the one before stopped (the frames the converter held were
    // not heard), or starts where the pending seek put it, or is the first of the next music, at
    // its start. A music's runs that are paused at once may give a block or two, or nothing.
    size_t music = 0, heardOfMusic = 0;
    bool seekDue = false;
    int64_t at = 0;  // where in the reference the next stretch is to start
    std::vector<float> reference;
    auto begin = [&](size_t m) {
        music = m;
        heardOfMusic = 0;
        seekDue = !musics[m].file.empty();
        at = deviceFrame(musics[m].file.empty() ? 0 : kStartMs);
        reference = Reference(dir.path + "/" + (musics[m].file.empty() ? "s16.wav" : musics[m].file));
        ASSERT_GT(reference.size(), size_t(kDeviceRate)) << musics[m].file;
    };
    // Where the stretch starts in the reference, searched near `near`: its first block starts with
    // what the converter was handed first, as the reference's converter put it.
    auto startOf = [&](const Stretch& s, int64_t near) {
        return FindInReference(heard, s.first, s.end - s.first, reference, near + int64_t(s.first - s.from)) -
               int64_t(s.first - s.from);
    };
    begin(0);
    for (size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& s = stretches[i];
        SCOPED_TRACE(testing::Message() << (musics[music].file.empty() ? "stream" : musics[music].file) << ", stretch "
                                        << heardOfMusic << " at " << s.from);
        int64_t started = startOf(s, at);
        if (std::llabs(started - at) > tolerance && seekDue && heardOfMusic >= 2) {
            const int64_t sought = startOf(s, deviceFrame(kSeekMs));
            if (std::llabs(sought - deviceFrame(kSeekMs)) <= tolerance) {
                seekDue = false;
                started = at = sought;
            }
        }
        if (std::llabs(started - at) > tolerance && !seekDue && heardOfMusic >= 3 && music + 1 < musics.size()) {
            begin(music + 1);
            started = startOf(s, at);
        }
        ASSERT_LE(std::llabs(started - at), tolerance)
            << "starts " << started - at << " frames of " << kDeviceRate << " Hz from where it is due";
        ++heardOfMusic;
        at = started + int64_t(s.end - s.from) - latency;
    }
    EXPECT_EQ(music + 1, musics.size()) << "the last musics are not heard";
    EXPECT_FALSE(seekDue) << "the last music is not heard from where it was sought";
}

INSTANTIATE_TEST_SUITE_P(Rates, MusicPauseE2E, ::testing::Values(8000, 11025, 22050, 32000, 44100, 48000, 96000),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Hz" + std::to_string(info.param);
                         });

}  // namespace

}  // namespace music_pause_e2e_test
