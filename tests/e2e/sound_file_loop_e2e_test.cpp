// End to end: a sound file played three times over, as a sample and as a music, is heard in the
// headless device's capture as one tone of three times the file's length, without a gap where it
// goes round, and the sample's loop and end events fall at whole passes of the file's length. An
// AAC file in MP4 ends where the file says its sound ends: the padding of the encoder's last
// block is not played.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/video_applet.h"
#include "media/sound_test_util.h"

namespace sound_file_loop_e2e_test {

namespace {

using namespace videotest;
using videotest::Call;

// The handlers print each event's action, and a sample's time and pass (a music's end has
// neither); the end events count in "ends".
const char* const kHandlers = R"(
    LOADK r0 0
    SETGLOBAL r0 "ends"
    GETGLOBAL r0 "installeventhandler"
    NEWTABLE r1 0 3
    CLOSURE r2 show
    SETTABLE r1 "onsampleloop" r2
    CLOSURE r2 ended
    SETTABLE r1 "onsampleend" r2
    CLOSURE r2 musicended
    SETTABLE r1 "onmusicend" r2
    CALL r0 2 1
  .function show
    .params 1
      GETGLOBAL r1 "debugprint"
      GETTABLE r2 r0 "action"
      GETTABLE r3 r0 "time"
      GETTABLE r4 r0 "starts"
      CALL r1 4 1
      RETURN r0 1
  .end
  .function ended
    .params 1
      GETGLOBAL r1 "ends"
      ADD r1 r1 1
      SETGLOBAL r1 "ends"
      GETGLOBAL r1 "debugprint"
      GETTABLE r2 r0 "action"
      GETTABLE r3 r0 "time"
      GETTABLE r4 r0 "starts"
      CALL r1 4 1
      RETURN r0 1
  .end
  .function musicended
    .params 1
      GETGLOBAL r1 "ends"
      ADD r1 r1 1
      SETGLOBAL r1 "ends"
      GETGLOBAL r1 "debugprint"
      GETTABLE r2 r0 "action"
      CALL r1 2 1
      RETURN r0 1
  .end
)";

// Waits for events until `ends` has reached n.
std::string UntilEnds(int n) {
    const std::string label = "until" + std::to_string(n);
    return label + ":\n    GETGLOBAL r0 \"waitevent\"\n    CALL r0 1 1\n    GETGLOBAL r0 \"ends\"\n    LOADK r1 " +
           std::to_string(n) + "\n    LT 0 r0 r1\n    JMP +1\n    JMP " + label + "\n";
}

// A stretch of sound in the capture: from its first frame above silence to its last, and the
// longest run of silent frames inside it (a silence of 20 ms ends it). The tone's own zero
// crossings are silent for a few frames.
struct Stretch {
    size_t from, to, longestSilence;
};

std::vector<Stretch> Stretches(const soundtest::Capture& c) {
    const size_t end = c.rate / 50;
    std::vector<Stretch> out;
    size_t f = 0;
    while ((f = soundtest::Onset(c, f, 1e-3f)) < c.Frames()) {
        Stretch s = {f, f, 0};
        size_t silent = 0;
        for (; f < c.Frames() && silent < end; ++f) {
            if (std::fabs(c.L(f)) > 1e-3f) {
                s.longestSilence = std::max(s.longestSilence, silent);
                s.to = f + 1;
                silent = 0;
            } else {
                ++silent;
            }
        }
        out.push_back(s);
    }
    return out;
}

class SoundFileLoopE2E : public VideoApplet {};

// A 500 Hz tone of 3 s (a whole number of its periods, so that its end meets its start) in AAC, at
// the rates where the padding of the last block is shortest (18 ms at 44100 Hz) and longest (72 ms
// at 8000 Hz).
TEST_F(SoundFileLoopE2E, LoopedSoundFilesGoRoundWithoutAGap) {
    const struct {
        const char* file;
        int rate;
    } rows[] = {{"a44.m4a", 44100}, {"a8.m4a", 8000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        int status = 0;
        const std::string made =
            CaptureOutput("cd '" + dir.path + "' && ffmpeg -nostdin -v error -y -f lavfi -i sine=f=500:d=3:r=" +
                              std::to_string(r.rate) + " -c:a aac " + r.file + " 2>&1",
                          &status);
        ASSERT_EQ(status, 0) << made;
        const std::string name = std::string("\"") + r.file + "\"";
        const std::string body = kHandlers + Call("LoadSample", {"1", name}) + Call("OpenMusic", {"1", name}) +
                                 Print("GetLastError", {}) + Call("PlaySample", {"1", "3"}) + UntilEnds(1) +
                                 Call("Wait", {"10"}) + Call("PlayMusic", {"1", "3"}) + UntilEnds(2) +
                                 Call("Wait", {"25"});
        const std::string capture = dir.path + "/capture.wav";
        EXPECT_EQ(RunApplet(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"),
                  "0\nOnSampleLoop 0 1\nOnSampleLoop 3000 2\nOnSampleLoop 6000 3\nOnSampleEnd 9000 3\n"
                  "OnMusicEnd\n");
        // The sample, then the music: each nine seconds long, within the few frames that the
        // tone's first and last frames below the silence take.
        const soundtest::Capture c = soundtest::ReadFloatWave(capture);
        ASSERT_EQ(c.rate, 48000u);
        const std::vector<Stretch> heard = Stretches(c);
        ASSERT_EQ(heard.size(), 2u);
        for (const Stretch& s : heard) {
            EXPECT_NEAR(double(s.to - s.from) / c.rate, 9.0, 0.002) << "at " << double(s.from) / c.rate << " s";
            EXPECT_LT(s.longestSilence, c.rate / 2000) << "a gap in the sound from " << double(s.from) / c.rate << " s";
        }
    }
}

}  // namespace

}  // namespace sound_file_loop_e2e_test
