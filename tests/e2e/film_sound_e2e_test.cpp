// End to end: films and musics of six beeps, each a tone of its own at a known time, played headless
// with their sound captured. After a start, a start from a stored position, pauses, and seeks
// forwards and backwards while playing and while paused, every beep that is to sound is heard whole
// (a beep that a seek lands in from the landing on), and the beeps heard one after the other sound
// as far apart as in the file. The applets act when the position the player reports, the film's
// own clock, reaches a time between two beeps, so that a loaded machine moves nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/video_applet.h"
#include "media/sound_test_util.h"

namespace film_sound_e2e_test {

namespace {

using namespace videotest;
// The tests built with this one may see another Call; the film tests' own is meant.
using videotest::Call;

// Beep k sounds from 0.5 k s for 0.1 s at 600 + 200 k Hz, amplitude 0.5; the files last 3 s.
constexpr int kBeeps = 6;
double BeepFrequency(int k) { return 600.0 + 200.0 * k; }
const char* const kBeepSource =
    "aevalsrc='if(lt(mod(t\\,0.5)\\,0.1)\\,0.5*sin(2*PI*(600+200*floor(t/0.5))*t)\\,0)':d=3";

// One beep heard: which, and when and how long (seconds).
struct Heard {
    int beep;
    double onset, length;
    int segment = 0;  // of the expected beeps: the stretch of playback it belongs to
};

std::string Describe(const std::vector<Heard>& beeps) {
    std::ostringstream s;
    for (const Heard& h : beeps) s << " B" << h.beep << "@" << h.onset << "+" << h.length;
    return s.str();
}

// The beeps in mono samples: runs of milliseconds whose peak passes 0.15, each named by the beep
// frequency strongest in it.
std::vector<Heard> BeepsIn(const std::vector<float>& x, uint32_t rate) {
    const size_t block = rate / 1000;
    std::vector<Heard> out;
    size_t runStart = 0;
    bool inRun = false;
    for (size_t b = 0; b * block <= x.size(); ++b) {
        float peak = 0;
        for (size_t i = b * block; i < (b + 1) * block && i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
        const bool loud = peak > 0.15f && (b + 1) * block <= x.size();
        if (loud && !inRun) runStart = b * block;
        if (!loud && inRun) {
            const size_t end = b * block;
            int best = 0;
            double strongest = -1;
            for (int k = 0; k < kBeeps; ++k) {
                double re = 0, im = 0;
                for (size_t i = runStart; i < end; ++i) {
                    const double phase = 2 * M_PI * BeepFrequency(k) * double(i) / rate;
                    re += x[i] * std::cos(phase);
                    im += x[i] * std::sin(phase);
                }
                if (re * re + im * im > strongest) {
                    strongest = re * re + im * im;
                    best = k;
                }
            }
            out.push_back({best, double(runStart) / rate, double(end - runStart) / rate});
        }
        inRun = loud;
    }
    return out;
}

// The beeps of a file as ffmpeg decodes it: where they lie in the file's own time line.
std::vector<Heard> BeepsOfFile(const std::string& path) {
    int status = 0;
    const std::string raw =
        CaptureOutput("ffmpeg -nostdin -v error -i '" + path + "' -ac 1 -ar 48000 -f f32le -", &status);
    std::vector<float> x(raw.size() / 4);
    std::memcpy(x.data(), raw.data(), x.size() * 4);
    return BeepsIn(x, 48000);
}

// The beeps as written: beep k from 0.5 k s, 0.1 s long.
std::vector<Heard> NominalBeeps() {
    std::vector<Heard> out;
    for (int k = 0; k < kBeeps; ++k) out.push_back({k, 0.5 * k, 0.1});
    return out;
}

// A stretch of playback, in ms of the file: from where it was started, sought or resumed, to where
// the applet acted next (always between two beeps).
struct Segment {
    int from, to;
};

// The beeps a file's playback should give: those of each segment, a beep that the segment starts
// in from there on.
std::vector<Heard> ExpectedBeeps(const std::vector<Heard>& file, const std::vector<Segment>& segments) {
    std::vector<Heard> out;
    for (size_t s = 0; s < segments.size(); ++s) {
        const double from = segments[s].from / 1000.0, to = segments[s].to / 1000.0;
        for (const Heard& b : file) {
            const double start = std::max(b.onset, from), end = std::min(b.onset + b.length, to);
            if (end - start > 0.01) out.push_back({b.beep, start, end - start, int(s)});
        }
    }
    return out;
}

// Compares the beeps heard with those expected: the same beeps in the same order, each as long
// within 20 ms, each as far after the one before it in its segment within 20 ms. The first
// difference, or "".
std::string CompareBeeps(const std::vector<Heard>& heard, const std::vector<Heard>& expected) {
    const std::string both = "\n heard:   " + Describe(heard) + "\n expected:" + Describe(expected);
    for (size_t i = 0; i < std::max(heard.size(), expected.size()); ++i) {
        std::ostringstream why;
        if (i >= heard.size() || i >= expected.size() || heard[i].beep != expected[i].beep) {
            why << "beep " << i << " differs";
        } else if (std::fabs(heard[i].length - expected[i].length) > 0.02) {
            why << "beep " << i << " lasts " << heard[i].length << " s, not " << expected[i].length;
        } else if (i > 0 && expected[i].segment == expected[i - 1].segment) {
            const double apart = heard[i].onset - heard[i - 1].onset;
            const double due = expected[i].onset - expected[i - 1].onset;
            if (std::fabs(apart - due) > 0.02) why << "beep " << i << " comes " << apart << " s after, not " << due;
        }
        if (!why.str().empty()) return why.str() + both;
    }
    return "";
}

// Waits in steps of 20 ms (at most 8 s) until the position of object `id` of the type reaches ms:
// the position the player reports, its own clock.
std::string UntilPosition(const std::string& type, const std::string& id, int ms) {
    static int label = 0;
    const std::string again = "again" + std::to_string(++label), done = "done" + std::to_string(label);
    return "    LOADK r10 0\n" + again + ":\n" + Call("Wait", {"1"}) + "    ADD r10 r10 1\n    LT 0 r10 400\n    JMP " +
           done + "\n" + Call("GetAttribute", {type, id, "18"}, {}, 2) + "    LT 1 r0 " + std::to_string(ms) +
           "\n    JMP " + again + "\n" + done + ":\n";
}

class FilmSoundE2E : public VideoApplet {
protected:
    // Runs the body headless with its sound captured: the beeps heard, after checking what the
    // applet printed.
    std::vector<Heard> Listen(const std::string& body, const std::string& printed) {
        const std::string capture = dir.path + "/capture.wav";
        EXPECT_EQ(RunApplet(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), printed);
        soundtest::Capture c = soundtest::ReadFloatWave(capture);
        EXPECT_GT(c.rate, 0u);
        return c.rate ? BeepsIn(soundtest::Side(c, 0), c.rate) : std::vector<Heard>{};
    }
    // Runs the shell command in the test's folder.
    void Make(const std::string& command) {
        int status = 0;
        CaptureOutput("cd '" + dir.path + "' && " + command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command;
    }
};

// A CDXL film of the beeps: 20 frames a second, 400 bytes of 8-bit sound at 8000 Hz each.
std::string BeepCdxl() {
    std::string out;
    for (int f = 0; f < 60; ++f) {
        CdxlFrame frame;
        frame.palette = {0, 0xC32, 0, 0};
        frame.index = [](int, int) { return 1; };
        for (int i = 0; i < 400; ++i) {
            const double t = (f * 400 + i) / 8000.0;
            const int k = int(t / 0.5);
            const bool on = std::fmod(t, 0.5) < 0.1;
            frame.sound += static_cast<char>(on ? std::lround(100 * std::sin(2 * M_PI * BeepFrequency(k) * t)) : 0);
        }
        AppendCdxlFrame(out, f, kChunk, frame);
    }
    return out;
}

// Films of every kind the player plays, each through one applet: started, sought forwards and then
// backwards while playing, paused and sought while paused, then resumed, paused and resumed again,
// stopped, and started from a stored position.
TEST_F(FilmSoundE2E, FilmsKeepEveryBeepWholeThroughStartsSeeksAndPauses) {
    const std::string picture =
        "-f lavfi -i color=c=0xC03020:s=32x16:d=3:r=25 -f lavfi -i \"" + std::string(kBeepSource) + ":s=48000\" ";
    const struct {
        const char* file;
        const char* codecs;  // null: the CDXL film written here
    } films[] = {
        {"f.mp4", "-c:v libx264 -g 5 -c:a aac"},
        {"f.mkv", "-c:v libx264 -g 5 -c:a libvorbis"},
        {"f.webm", "-c:v libvpx -g 5 -c:a libopus"},
        {"f.avi", "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le"},
        {"f.cdxl", nullptr},
    };
    auto until = [](int ms) { return UntilPosition("50", "1", ms); };
    const std::vector<Segment> segments = {{0, 700},     {2050, 2700}, {1000, 1250},
                                           {1550, 1800}, {1800, 2700}, {500, 1250}};
    const std::vector<Heard> expected = ExpectedBeeps(NominalBeeps(), segments);
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        if (film.codecs)
            Make("ffmpeg -nostdin -v error -y " + picture + film.codecs + " " + film.file);
        else
            Write(film.file, BeepCdxl());
        const std::string body = Call("OpenVideo", {"1", std::string("\"") + film.file + "\""}) +
                                 Call("PlayVideo", {"1", "0", "0"}) + until(700) + Call("SeekVideo", {"1", "2050"}) +
                                 until(2700) + Call("SeekVideo", {"1", "1000"}) + until(1250) +
                                 Call("PauseVideo", {"1"}) + Call("Wait", {"10"}) + Call("SeekVideo", {"1", "1550"}) +
                                 Call("Wait", {"5"}) + Call("ResumeVideo", {"1"}) + until(1800) +
                                 Call("PauseVideo", {"1"}) + Call("Wait", {"10"}) + Call("ResumeVideo", {"1"}) +
                                 until(2700) + Call("StopVideo", {"1"}) + Call("SeekVideo", {"1", "500"}) +
                                 Call("PlayVideo", {"1", "0", "0"}) + until(1250) + Print("GetLastError", {});
        EXPECT_EQ(CompareBeeps(Listen(body, "0\n"), expected), "");
    }
}

// A 16SV file of the beeps: 16-bit samples at 16000 Hz.
std::string BeepIff16() {
    std::string body;
    for (int i = 0; i < 3 * 16000; ++i) {
        const double t = i / 16000.0;
        const bool on = std::fmod(t, 0.5) < 0.1;
        soundtest::PutBE16(
            &body,
            static_cast<uint16_t>(on ? std::lround(16000 * std::sin(2 * M_PI * BeepFrequency(int(t / 0.5)) * t)) : 0));
    }
    return soundtest::IffForm("16SV", soundtest::Vhdr(16000) + soundtest::IffChunk("BODY", body));
}

// Musics of every sound format the player reads, one after the other in one applet: each sought
// before it plays into the middle of a beep, played, then sought back to the start of a beep while
// it plays. The beeps are where ffmpeg's decode of each file has them (a raw AAC stream, for one,
// starts with the encoder's priming samples).
TEST_F(FilmSoundE2E, MusicSeeksLandWhereAskedInEveryFormat) {
    // 16-bit PCM and 16SV written first, the others made from the PCM.
    Make(std::string("ffmpeg -nostdin -v error -y -f lavfi -i \"") + kBeepSource + ":s=22050\" s16.wav");
    Write("a.16sv", BeepIff16());
    const std::string convert = "ffmpeg -nostdin -v error -y -i s16.wav ";
    const struct {
        const char* file;
        std::string make;  // the shell command that writes it (empty: written above)
    } musics[] = {
        {"s16.wav", ""},
        {"u8.wav", convert + "-c:a pcm_u8 u8.wav"},
        {"s24.wav", convert + "-c:a pcm_s24le s24.wav"},
        {"ima.wav", convert + "-c:a adpcm_ima_wav ima.wav"},
        {"ms.wav", convert + "-c:a adpcm_ms ms.wav"},
        {"alaw.wav", convert + "-c:a pcm_alaw alaw.wav"},
        {"a.aiff", convert + "a.aiff"},
        {"a.flac", convert + "a.flac"},
        {"a.mp3", convert + "-c:a libmp3lame -q:a 2 a.mp3"},
        {"a.aac", convert + "-c:a aac a.aac"},
        {"a.m4a", convert + "-c:a aac a.m4a"},
        {"a.ogg", convert + "-c:a libvorbis a.ogg"},
        {"a.opus", convert + "-ar 48000 -c:a libopus a.opus"},
        {"a.8svx", "sox s16.wav a.8svx"},
        {"a.16sv", ""},
    };
    // A music's position runs ahead of what is heard by the time its start takes (a fifth of a
    // second or so): the applet acts shortly before the next beep is due.
    const std::vector<Segment> segments = {{1050, 1950}, {500, 950}};
    std::string body;
    std::vector<std::vector<Heard>> expected;
    int id = 0;
    for (const auto& music : musics) {
        if (!music.make.empty()) Make(music.make);
        expected.push_back(ExpectedBeeps(BeepsOfFile(dir.path + "/" + music.file), segments));
        const std::string n = std::to_string(++id);
        body += Call("OpenMusic", {n, std::string("\"") + music.file + "\""}) + Call("SeekMusic", {n, "1050"}) +
                Call("PlayMusic", {n}) + UntilPosition("33", n, 1950) + Call("SeekMusic", {n, "500"}) +
                UntilPosition("33", n, 950) + Call("StopMusic", {n});
    }
    const std::vector<Heard> heard = Listen(body + Print("GetLastError", {}), "0\n");
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const size_t end = std::min(heard.size(), at + expected[i].size());
        const std::string differs = CompareBeeps({heard.begin() + long(at), heard.begin() + long(end)}, expected[i]);
        EXPECT_EQ(differs, "") << musics[i].file;
        if (!differs.empty()) return;
        at = end;
    }
    EXPECT_EQ(at, heard.size()) << "nothing more heard:" << Describe(heard);
}

}  // namespace

}  // namespace film_sound_e2e_test
