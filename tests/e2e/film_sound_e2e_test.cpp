// End to end: films and musics of beeps, each a tone of its own at a known time, played headless
// with their sound captured. After a start, a start from a stored position, pauses, and seeks
// forwards and backwards while playing, while paused and after the end, every beep that is to sound
// is heard whole (a beep that a seek lands in from the landing on, one that a pause cuts in two up
// to where the position stands while paused and on from there), and the beeps heard one after the
// other sound as far apart as in the file. The applets act when the position the player reports,
// the film's own clock, reaches a time between two beeps, so that a loaded machine moves nothing,
// or they pause inside a beep and tell the position, against which the sound is held.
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

// Beep k sounds for 0.1 s at 600 + 200 k Hz, amplitude 0.5: beeps 0 to 5 from 0.5 k s, beep 6 at
// the end of the files, which last 3 s.
constexpr int kBeeps = 7;
double BeepFrequency(int k) { return 600.0 + 200.0 * k; }
double BeepOnset(int k) { return k < 6 ? 0.5 * k : 2.9; }
// The beep sounding at t seconds, -1: none.
int BeepAt(double t) {
    for (int k = 0; k < kBeeps; ++k)
        if (t >= BeepOnset(k) && t < BeepOnset(k) + 0.1) return k;
    return -1;
}
const char* const kBeepSource =
    "aevalsrc='if(lt(mod(t\\,0.5)\\,0.1)\\,0.5*sin(2*PI*(600+200*floor(t/0.5))*t)\\,0)"
    "+if(gte(t\\,2.9)\\,0.5*sin(2*PI*1800*t)\\,0)':d=3";

// One beep heard: which, and when and how long (seconds).
struct Heard {
    int beep;
    double onset, length;
    int segment = 0;      // of the expected beeps: the stretch of playback it belongs to
    double slack = 0.02;  // of the expected beeps: how far its length and its onset may be off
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

// The beeps as written, each 0.1 s long.
std::vector<Heard> NominalBeeps() {
    std::vector<Heard> out;
    for (int k = 0; k < kBeeps; ++k) out.push_back({k, BeepOnset(k), 0.1});
    return out;
}

// A stretch of playback, in ms of the file: from where it was started, sought or resumed, to where
// the applet acted next (between two beeps, or where the position stood once a pause or the end
// stopped the film).
struct Segment {
    int from, to;
    bool fromPause = false, toPause = false;  // the position told while paused starts or ends it
};

// The beeps a file's playback should give: those of each segment, a beep that the segment starts
// in from there on. A beep that a pause cuts is held to the position told while paused within
// pauseSlack seconds.
std::vector<Heard> ExpectedBeeps(const std::vector<Heard>& file, const std::vector<Segment>& segments,
                                 double pauseSlack = 0.02) {
    std::vector<Heard> out;
    for (size_t s = 0; s < segments.size(); ++s) {
        const double from = segments[s].from / 1000.0, to = segments[s].to / 1000.0;
        for (const Heard& b : file) {
            const double start = std::max(b.onset, from), end = std::min(b.onset + b.length, to);
            const bool cut = (segments[s].fromPause && start == from) || (segments[s].toPause && end == to);
            if (end - start > 0.01) out.push_back({b.beep, start, end - start, int(s), cut ? pauseSlack : 0.02});
        }
    }
    return out;
}

// Compares the beeps heard with those expected: the same beeps in the same order, each as long
// within its slack (20 ms), each as far after the one before it in its segment within the larger
// slack of the two. The first difference, or "".
std::string CompareBeeps(const std::vector<Heard>& heard, const std::vector<Heard>& expected) {
    const std::string both = "\n heard:   " + Describe(heard) + "\n expected:" + Describe(expected);
    for (size_t i = 0; i < std::max(heard.size(), expected.size()); ++i) {
        std::ostringstream why;
        if (i >= heard.size() || i >= expected.size() || heard[i].beep != expected[i].beep) {
            why << "beep " << i << " differs";
        } else if (std::fabs(heard[i].length - expected[i].length) > expected[i].slack) {
            why << "beep " << i << " lasts " << heard[i].length << " s, not " << expected[i].length;
        } else if (i > 0 && expected[i].segment == expected[i - 1].segment) {
            const double apart = heard[i].onset - heard[i - 1].onset;
            const double due = expected[i].onset - expected[i - 1].onset;
            if (std::fabs(apart - due) > std::max(expected[i].slack, expected[i - 1].slack))
                why << "beep " << i << " comes " << apart << " s after, not " << due;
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

// Waits in steps of 20 ms (at most 8 s) until video 1 plays no more: it has played to its end.
std::string UntilEnded() {
    static int label = 0;
    const std::string again = "playing" + std::to_string(++label), done = "ended" + std::to_string(label);
    return "    LOADK r10 0\n" + again + ":\n" + Call("Wait", {"1"}) + "    ADD r10 r10 1\n    LT 0 r10 400\n    JMP " +
           done + "\n" + Call("IsVideoPlaying", {"1"}, {}, 2) + "    EQ 0 r0 0\n    JMP " + again + "\n" + done + ":\n";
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
            const int k = BeepAt(t);
            frame.sound += static_cast<char>(k >= 0 ? std::lround(100 * std::sin(2 * M_PI * BeepFrequency(k) * t)) : 0);
        }
        AppendCdxlFrame(out, f, kChunk, frame);
    }
    return out;
}

// Films of every kind the player plays, each through one applet: started, sought forwards and then
// backwards while playing, paused and sought while paused, then resumed, paused inside a beep and
// resumed again, stopped, started from a stored position, sought, paused inside a beep and stopped,
// started from a stored position again and played to the end, sought after the end and played
// again. The
// films whose sound starts before their pictures by its encoder's delay (FLV, an MP4 moved by
// -itsoffset) have their beeps where the pictures' time stamps put them. The position while paused
// is where the sound stopped (and stays so after a stop, unless the stop rewinds a film of the
// platform's player); at the end it is the end of the film, whose last beep is heard whole (the
// applet waits a moment, as a film of the platform's player may end by its clock while the last of
// its sound, which runs behind the clock by the time its sound side took to start, is still to be
// heard); a seek after the end is where the film plays from when it is played again.
TEST_F(FilmSoundE2E, FilmsKeepEveryBeepWholeThroughStartsSeeksAndPauses) {
    const std::string encode =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=3:r=25 -f lavfi -i \"" +
        std::string(kBeepSource) + ":s=48000\" ";
    const struct {
        const char* file;
        std::string make;  // the shell command that writes it (empty: the CDXL film written here)
    } films[] = {
        {"f.mp4", encode + "-c:v libx264 -g 5 -c:a aac f.mp4"},
        {"f.mkv", encode + "-c:v libx264 -g 5 -c:a libvorbis f.mkv"},
        {"f.webm", encode + "-c:v libvpx -g 5 -c:a libopus f.webm"},
        {"f.avi", encode + "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le f.avi"},
        {"aac.flv", encode + "-c:v libx264 -c:a aac aac.flv"},
        {"mp3.flv", encode + "-c:v flv1 -c:a libmp3lame -ar 44100 mp3.flv"},
        {"offset.mp4", encode + "-c:v libx264 -c:a aac plain.mp4 && ffmpeg -nostdin -v error -y -itsoffset 0.5 -i "
                                "plain.mp4 -c copy offset.mp4"},
        // Its frames are reordered (B-frames), and its packets carry decoding times only.
        {"b.avi", encode + "-c:v mpeg4 -bf 2 -c:a pcm_s16le b.avi"},
        {"f.cdxl", ""},
    };
    // The driver that GetAttribute tells of a film the player's own engine plays (VIDDRV_QUARNELIX).
    constexpr int kEngineDriver = 1;
    auto until = [](int ms) { return UntilPosition("50", "1", ms); };
    const std::string position = Print("GetAttribute", {"50", "1", "18"});
    // The films are made side by side.
    std::string make, made;
    for (size_t i = 0; i < std::size(films); ++i) {
        if (films[i].make.empty()) continue;
        make += "(" + films[i].make + ") & p" + std::to_string(i) + "=$!; ";
        made += (made.empty() ? "wait $p" : " && wait $p") + std::to_string(i);
    }
    Make("{ " + make + made + "; }");
    Write("f.cdxl", BeepCdxl());
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        const std::string body =
            Call("OpenVideo", {"1", std::string("\"") + film.file + "\""}) + Print("GetAttribute", {"50", "1", "75"}) +
            Call("PlayVideo", {"1", "0", "0"}) + until(700) + Call("SeekVideo", {"1", "2050"}) + until(2700) +
            Call("SeekVideo", {"1", "1000"}) + until(1250) + Call("PauseVideo", {"1"}) + Call("Wait", {"10"}) +
            Call("SeekVideo", {"1", "1550"}) + Call("Wait", {"5"}) + Call("ResumeVideo", {"1"}) + until(2030) +
            Call("PauseVideo", {"1"}) + position + Call("Wait", {"10"}) + Call("ResumeVideo", {"1"}) + until(2700) +
            Call("StopVideo", {"1"}) + Call("SeekVideo", {"1", "500"}) + Call("PlayVideo", {"1", "0", "0"}) +
            until(700) + Call("SeekVideo", {"1", "950"}) + until(1030) + Call("PauseVideo", {"1"}) + position +
            Call("StopVideo", {"1"}) + position + Call("SeekVideo", {"1", "2700"}) +
            Call("PlayVideo", {"1", "0", "0"}) + UntilEnded() + position + Call("Wait", {"10"}) +
            Call("SeekVideo", {"1", "1050"}) + position + Call("PlayVideo", {"1", "0", "0"}) + until(1250) +
            Print("GetLastError", {});
        const std::string capture = dir.path + "/capture.wav";
        std::istringstream printed(RunApplet(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"));
        int driver = -1, paused = 0, pausedAgain = 0, stopped = 0, ended = 0, soughtAfterEnd = 0, error = -1;
        printed >> driver >> paused >> pausedAgain >> stopped >> ended >> soughtAfterEnd >> error;
        ASSERT_FALSE(printed.fail()) << printed.str();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(stopped, driver == kEngineDriver ? pausedAgain : 0) << "the position after a stop";
        EXPECT_NEAR(ended, 3000, 20) << "the position at the end";
        EXPECT_EQ(soughtAfterEnd, 1050) << "the position sought after the end";
        const std::vector<Segment> segments = {{0, 700},
                                               {2050, 2700},
                                               {1000, 1250},
                                               {1550, paused, false, true},
                                               {paused, 2700, true},
                                               {500, 700},
                                               {950, pausedAgain, false, true},
                                               {2700, ended},
                                               {1050, 1250}};
        // The platform's player lets its sound stray from its clock by up to 50 ms before it brings
        // it back (and the output takes it in blocks of 11 ms); the engine's position is its sound's.
        const double pauseSlack = driver == kEngineDriver ? 0.02 : 0.065;
        const soundtest::Capture c = soundtest::ReadFloatWave(capture);
        ASSERT_GT(c.rate, 0u);
        EXPECT_EQ(
            CompareBeeps(BeepsIn(soundtest::Side(c, 0), c.rate), ExpectedBeeps(NominalBeeps(), segments, pauseSlack)),
            "")
            << "paused at " << paused << " and " << pausedAgain << ", ended at " << ended;
    }
}

// Films switched between window and full screen while they play, four times between two beeps
// (well after the first, as the sound of the platform's player runs a little behind its clock):
// the sound stops and goes on with the pictures and the position, as a pause holds it, so that the
// beep after the switches is cut where the position stands when the applet pauses inside it.
TEST_F(FilmSoundE2E, FilmsKeepTheirSoundWithThePicturesThroughSwitchesToFullScreen) {
    const std::string encode =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=64x48:d=3:r=25 -f lavfi -i \"" +
        std::string(kBeepSource) + ":s=48000\" ";
    Make(encode + "-c:v libx264 -c:a aac f.mp4");
    Write("f.cdxl", BeepCdxl());
    auto until = [](int ms) { return UntilPosition("50", "1", ms); };
    for (const char* film : {"f.mp4", "f.cdxl"}) {
        SCOPED_TRACE(film);
        std::string body =
            Call("OpenVideo", {"1", std::string("\"") + film + "\""}) + Call("PlayVideo", {"1", "0", "0"});
        const int switches[] = {650, 720, 790, 860};
        for (size_t i = 0; i < std::size(switches); ++i)
            body += until(switches[i]) + Call("ChangeDisplayMode", {i % 2 ? "1" : "2"});
        body += until(1030) + Call("PauseVideo", {"1"}) + Print("GetAttribute", {"50", "1", "18"}) +
                Call("Wait", {"10"}) + Call("ResumeVideo", {"1"}) + until(1250) + Call("StopVideo", {"1"}) +
                Print("GetLastError", {});
        const std::string capture = dir.path + "/capture.wav";
        std::istringstream printed(RunApplet(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"));
        int paused = 0, error = -1;
        printed >> paused >> error;
        ASSERT_FALSE(printed.fail()) << printed.str();
        EXPECT_EQ(error, 0);
        const std::vector<Segment> segments = {
            {0, 650}, {650, 720}, {720, 790}, {790, 860}, {860, paused, false, true}, {paused, 1250, true}};
        const soundtest::Capture c = soundtest::ReadFloatWave(capture);
        ASSERT_GT(c.rate, 0u);
        EXPECT_EQ(CompareBeeps(BeepsIn(soundtest::Side(c, 0), c.rate), ExpectedBeeps(NominalBeeps(), segments, 0.065)),
                  "")
            << "paused at " << paused;
    }
}

// Films whose sound goes on for a second after their last picture: they last as long as their
// sound, which is heard to its end, and the film ends there.
TEST_F(FilmSoundE2E, FilmsWhoseSoundOutlastsThePicturesPlayToTheEndOfTheSound) {
    const std::string encode =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=2:r=25 -f lavfi -i \"" +
        std::string(kBeepSource) + ":s=48000\" ";
    const struct {
        const char* file;
        std::string make;
    } films[] = {
        {"f.mp4", encode + "-c:v libx264 -c:a aac f.mp4"},
        {"f.mkv", encode + "-c:v libx264 -c:a libvorbis f.mkv"},
        {"f.avi", encode + "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le f.avi"},
    };
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        Make(film.make);
        const std::string body = Call("OpenVideo", {"1", std::string("\"") + film.file + "\""}) +
                                 Print("GetAttribute", {"50", "1", "14"}) + Call("PlayVideo", {"1", "0", "0"}) +
                                 UntilEnded() + Print("GetAttribute", {"50", "1", "18"}) + Call("Wait", {"10"}) +
                                 Print("GetLastError", {});
        const std::string capture = dir.path + "/capture.wav";
        std::istringstream printed(RunApplet(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"));
        int duration = 0, ended = 0, error = -1;
        printed >> duration >> ended >> error;
        ASSERT_FALSE(printed.fail()) << printed.str();
        EXPECT_EQ(error, 0);
        EXPECT_NEAR(duration, 3000, 20) << "the duration";
        EXPECT_NEAR(ended, duration, 1) << "the position at the end";
        const soundtest::Capture c = soundtest::ReadFloatWave(capture);
        ASSERT_GT(c.rate, 0u);
        EXPECT_EQ(CompareBeeps(BeepsIn(soundtest::Side(c, 0), c.rate), ExpectedBeeps(NominalBeeps(), {{0, 3000}})), "");
    }
}

// Films of short beeps (20 ms, every half second) whose starts and seeks land on a beep's onset:
// the beep is heard whole from there, as ffmpeg decodes it, whatever delay the sound's decoder
// trims from its start (Opus).
TEST_F(FilmSoundE2E, StartsAndSeeksOntoABeepKeepItWhole) {
    const std::string encode =
        "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=2:r=25 -f lavfi -i "
        "\"aevalsrc='if(lt(mod(t\\,0.5)\\,0.02)\\,0.5*sin(2*PI*(600+200*floor(t/0.5))*t)\\,0)':d=2:s=48000\" ";
    const struct {
        const char* file;
        std::string make;
    } films[] = {
        {"opus.webm", encode + "-c:v libvpx -c:a libopus opus.webm"},
        {"opus.mkv", encode + "-c:v libx264 -c:a libopus opus.mkv"},
        {"flac.mkv", encode + "-c:v libx264 -c:a flac flac.mkv"},
    };
    auto until = [](int ms) { return UntilPosition("50", "1", ms); };
    // Started, sought while playing, sought while paused and resumed, started from a stored
    // position: each lands on an onset.
    const std::string body = Call("PlayVideo", {"1", "0", "0"}) + until(300) + Call("SeekVideo", {"1", "500"}) +
                             until(800) + Call("PauseVideo", {"1"}) + Call("SeekVideo", {"1", "1000"}) +
                             Call("ResumeVideo", {"1"}) + until(1300) + Call("StopVideo", {"1"}) +
                             Call("SeekVideo", {"1", "1500"}) + Call("PlayVideo", {"1", "0", "0"}) + until(1800) +
                             Call("StopVideo", {"1"}) + Print("GetLastError", {});
    const std::vector<Segment> segments = {{0, 300}, {500, 800}, {1000, 1300}, {1500, 1800}};
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        Make(film.make);
        std::vector<Heard> expected = ExpectedBeeps(BeepsOfFile(dir.path + "/" + film.file), segments);
        ASSERT_EQ(expected.size(), 4u) << Describe(expected);
        for (Heard& h : expected) h.slack = 0.004;
        const std::vector<Heard> heard =
            Listen(Call("OpenVideo", {"1", std::string("\"") + film.file + "\""}) + body, "0\n");
        EXPECT_EQ(CompareBeeps(heard, expected), "");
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

// Musics of the beeps at 8000, 22050, 44100 and 96000 frames a second, one after the other, each
// sought to 200 ms (between two beeps), paused right after PlayMusic and resumed, then paused
// inside a beep and resumed: the position read while it plays, right after the start or inside the
// beep, is not ahead of what has been heard, the position where PauseMusic right after it stops it
// (within 10 ms); the beep that the pause cuts is heard up to the position told while paused
// (within 10 ms), and on from there.
TEST_F(FilmSoundE2E, MusicPositionIsWhatHasBeenHeardAtEveryRate) {
    const int rates[] = {8000, 22050, 44100, 96000};
    std::string body;
    for (size_t i = 0; i < std::size(rates); ++i) {
        const std::string n = std::to_string(i + 1), file = "r" + std::to_string(rates[i]) + ".wav";
        const std::string position = Print("GetAttribute", {"33", n, "18"});
        Make(std::string("ffmpeg -nostdin -v error -y -f lavfi -i \"") + kBeepSource +
             ":s=" + std::to_string(rates[i]) + "\" " + file);
        body += Call("OpenMusic", {n, "\"" + file + "\""}) + Call("SeekMusic", {n, "200"}) + Call("PlayMusic", {n}) +
                position + Call("PauseMusic", {n}) + position + Call("ResumeMusic", {n}) +
                UntilPosition("33", n, 1030) + position + Call("PauseMusic", {n}) + position + Call("Wait", {"10"}) +
                Call("ResumeMusic", {n}) + UntilPosition("33", n, 1300) + Call("StopMusic", {n});
    }
    const std::string capture = dir.path + "/capture.wav";
    std::istringstream printed(
        RunApplet(body + Print("GetLastError", {}), "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"));
    const soundtest::Capture c = soundtest::ReadFloatWave(capture);
    ASSERT_GT(c.rate, 0u);
    const std::vector<Heard> heard = BeepsIn(soundtest::Side(c, 0), c.rate);
    size_t at = 0;
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        int started = -1, stopped = -1, playing = -1, paused = -1;
        printed >> started >> stopped >> playing >> paused;
        ASSERT_FALSE(printed.fail()) << printed.str();
        EXPECT_LE(started, stopped + 10) << "right after the start, against the position paused right after it";
        EXPECT_LE(playing, paused + 10) << "inside the beep, against the position paused right after it";
        const std::vector<Heard> expected =
            ExpectedBeeps(BeepsOfFile(dir.path + "/r" + std::to_string(rate) + ".wav"),
                          {{200, stopped, false, true}, {stopped, paused, true, true}, {paused, 1300, true}}, 0.01);
        const size_t end = std::min(heard.size(), at + expected.size());
        EXPECT_EQ(CompareBeeps({heard.begin() + long(at), heard.begin() + long(end)}, expected), "")
            << "paused at " << paused;
        at = end;
    }
    int error = -1;
    printed >> error;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(at, heard.size()) << "nothing more heard:" << Describe(heard);
}

// A film of the platform's movie player has a sound of its own, not a channel of the table: it plays
// with its sound while eight musics take every channel (a ninth music finds none).
TEST_F(FilmSoundE2E, PlatformFilmPlaysItsSoundBesideEightMusics) {
    Make("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=48000:cl=mono -t 5 silence.wav");
    Make("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=3:r=25 -f lavfi -i \"" +
         std::string(kBeepSource) + ":s=48000\" -c:v libx264 -c:a aac f.mp4");
    std::string body;
    for (int n = 1; n <= 9; ++n)
        body += Call("OpenMusic", {std::to_string(n), "\"silence.wav\""}) +
                (n < 9 ? Call("PlayMusic", {std::to_string(n)}) : Refused("PlayMusic", {"9"}));
    body += Call("OpenVideo", {"1", "\"f.mp4\""}) + Call("PlayVideo", {"1", "0", "0"}) + Print("GetLastError", {}) +
            UntilPosition("50", "1", 1250) + Call("StopVideo", {"1"});
    const std::vector<Heard> heard = Listen(body, "1289\n0\n");
    EXPECT_EQ(CompareBeeps(heard, ExpectedBeeps(NominalBeeps(), {{0, 1250}})), "");
}

}  // namespace

}  // namespace film_sound_e2e_test
