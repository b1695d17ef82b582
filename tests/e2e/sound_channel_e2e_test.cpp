// End to end: a channel that a sample played on, panned and at a volume of its own, is handed on to
// a music, a module, a script-fed stream, a film's sound and a music resumed after a pause: each of
// them, which have no panning, is heard on both sides alike at its own volume, whatever the sample
// before it left on the channel.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/video_applet.h"
#include "media/module_test_util.h"
#include "media/sound_test_util.h"

namespace sound_channel_e2e_test {

namespace {

using namespace videotest;
using videotest::Call;

// A stretch of sound in the capture between silences, and the mean of each side over its middle
// half.
struct Stretch {
    size_t from, to;
    double left, right;
};

// The stretches of sound, split by at least 10 ms of silence on both sides.
std::vector<Stretch> Stretches(const soundtest::Capture& c) {
    const size_t gap = c.rate / 100;
    std::vector<Stretch> out;
    size_t f = 0;
    while (f < c.Frames()) {
        const size_t from = soundtest::Onset(c, f);
        if (from >= c.Frames()) break;
        size_t to = from, silent = 0;
        for (f = from; f < c.Frames() && silent < gap; ++f) {
            if (std::fabs(c.L(f)) > 1e-4f || std::fabs(c.R(f)) > 1e-4f) {
                to = f + 1;
                silent = 0;
            } else {
                ++silent;
            }
        }
        Stretch s = {from, to, 0, 0};
        const size_t a = from + (to - from) / 4, b = to - (to - from) / 4;
        for (size_t i = a; i < b; ++i) {
            s.left += c.L(i);
            s.right += c.R(i);
        }
        s.left /= double(std::max<size_t>(b - a, 1));
        s.right /= double(std::max<size_t>(b - a, 1));
        out.push_back(s);
    }
    return out;
}

// A CDXL film of three seconds whose sound is a constant level of 32 (8-bit, 8000 Hz).
std::string LevelCdxl() {
    std::string out;
    for (int f = 0; f < 60; ++f) {
        CdxlFrame frame;
        frame.palette = {0, 0xC32, 0, 0};
        frame.index = [](int, int) { return 1; };
        frame.sound.assign(400, static_cast<char>(32));
        AppendCdxlFrame(out, f, kChunk, frame);
    }
    return out;
}

// A module whose voices 0 and 1, placed to the two sides, play one looped sample of a constant level
// from its first row on.
std::vector<unsigned char> LevelModule() {
    moduletest::Song song;
    moduletest::Sample level;
    level.data.assign(256, 64);
    level.loopStart = 0;
    level.loopLength = 256;
    song.samples.push_back(level);
    for (int voice : {0, 1}) song.At(0, 0, voice) = {428, 1, 0, 0};
    return song.Bytes();
}

class SoundChannelE2E : public VideoApplet {};

// Samples of a constant negative level, played centred, hard left, hard right and in between, at
// three volumes; after each, once it has ended, one of the others takes its channel (the first free
// one) and plays a constant positive level: both sides are alike, at the level its own volume
// gives (a music at 32 and a stream at 48 of 64, the module at the level it has after a centred
// sample).
TEST_F(SoundChannelE2E, ChannelsHandedOnAfterAPannedSampleAreHeardCentredAtTheirOwnVolume) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i aevalsrc=-0.1:d=0.03:s=48000 click.wav && "
                      "ffmpeg -nostdin -v error -y -f lavfi -i aevalsrc=0.25:d=1:s=48000 level.wav 2>&1",
                  &status);
    ASSERT_EQ(status, 0);
    Write("f.cdxl", LevelCdxl());
    const std::vector<unsigned char> mod = LevelModule();
    Write("m.mod", std::string(mod.begin(), mod.end()));

    const double level = 0.25;
    const struct {
        const char* name;
        std::string start, stop;
        double heard;  // -1: the module's, as heard after the centred sample
    } kinds[] = {
        {"music", Call("PlayMusic", {"1"}, {{"volume", "32"}}), Call("StopMusic", {"1"}), level * std::cbrt(0.5)},
        {"module", Call("PlayMusic", {"2"}), Call("StopMusic", {"2"}), -1},
        {"stream", Call("PlayMusic", {"3"}, {{"volume", "48"}}), Call("StopMusic", {"3"}), level * std::cbrt(0.75)},
        {"film", Call("PlayVideo", {"1", "0", "0"}), Call("StopVideo", {"1"}), level},
        {"resumed music", Call("ResumeMusic", {"4"}), Call("StopMusic", {"4"}), level * std::cbrt(0.75)},
    };
    const struct { int pan, volume; } samples[] = {{128, 64}, {0, 64}, {255, 16}, {40, 40}};

    // The stream's handler feeds what it is asked for from sample 2, looped:
    // FillMusicBuffer(message.id, "sample", message.samples, {id = 2}).
    std::string body =
        "    GETGLOBAL r0 \"installeventhandler\"\n    NEWTABLE r1 0 1\n    CLOSURE r2 fill\n"
        "    SETTABLE r1 \"fillmusicbuffer\" r2\n    CALL r0 2 1\n"
        "  .function fill\n    .params 1\n"
        "    GETGLOBAL r1 \"fillmusicbuffer\"\n    GETTABLE r2 r0 \"id\"\n    LOADK r3 \"sample\"\n"
        "    GETTABLE r4 r0 \"samples\"\n    NEWTABLE r5 0 1\n    SETTABLE r5 \"id\" 2\n    CALL r1 5 1\n"
        "    RETURN r0 1\n  .end\n" +
        Call("LoadSample", {"1", "\"click.wav\""}) + Call("LoadSample", {"2", "\"level.wav\""}) +
        Call("OpenMusic", {"1", "\"level.wav\""}) + Call("OpenMusic", {"2", "\"m.mod\""}) +
        Call("CreateMusic", {"3", "48000", "1"}) + Call("OpenMusic", {"4", "\"level.wav\""}) +
        Call("OpenVideo", {"1", "\"f.cdxl\""});

    struct Expected {
        std::string what;
        double heard;
    };
    std::vector<Expected> expected;
    for (const auto& kind : kinds) {
        for (const auto& s : samples) {
            const std::string what = std::string(kind.name) + " after a sample at pan " + std::to_string(s.pan) +
                                     ", volume " + std::to_string(s.volume);
            // The music to resume plays on the channel first, then pauses and frees it.
            if (std::string(kind.name) == "resumed music") {
                body += Call("PlayMusic", {"4"}, {{"volume", "48"}}) + Call("Wait", {"5"}) + Call("PauseMusic", {"4"}) +
                        Call("Wait", {"2"});
                expected.push_back({"music before its pause, " + what, kind.heard});
            }
            body +=
                Call("PlaySample", {"1"}, {{"panning", std::to_string(s.pan)}, {"volume", std::to_string(s.volume)}}) +
                Call("WaitSampleEnd", {"1"}) + Call("Wait", {"2"}) + kind.start + Call("Wait", {"5"}) + kind.stop +
                Call("Wait", {"3"});
            expected.push_back({what, kind.heard});
        }
    }
    const std::string capture = dir.path + "/capture.wav";
    EXPECT_EQ(RunApplet(body + Print("GetLastError", {}), "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), "0\n");
    const soundtest::Capture c = soundtest::ReadFloatWave(capture);
    ASSERT_EQ(c.rate, 48000u);

    // The others' stretches, apart from the samples' (whose level is below 0).
    std::vector<Stretch> heard;
    for (const Stretch& s : Stretches(c))
        if (s.left + s.right > 0) heard.push_back(s);
    ASSERT_EQ(heard.size(), expected.size());
    double module = -1;
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(expected[i].what);
        const Stretch& s = heard[i];
        double want = expected[i].heard;
        if (want < 0) {
            if (module < 0) module = s.left;
            want = module;
        }
        EXPECT_NEAR(s.left, want, want * 0.02) << "left, at " << s.from / 48000.0 << " s";
        EXPECT_NEAR(s.right, want, want * 0.02) << "right, at " << s.from / 48000.0 << " s";
    }
}

}  // namespace

}  // namespace sound_channel_e2e_test
