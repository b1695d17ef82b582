// End to end: applets open a CDXL file written here from the format (solid-colour frames) and a
// file that ffmpeg made, grab frames as brushes, play the CDXL on a display headless to its end
// and again, and meet the library's refusals; the snapshot and what the applets print are compared
// with the frames as written.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/video_applet.h"
#include "media/sound_test_util.h"

namespace video_e2e_test {

namespace {

using namespace videotest;

class VideoE2E : public VideoApplet {
protected:
    // Runs the body on display 2 headless; what it printed.
    std::string Play(const std::string& body, const std::string& env = "",
                     const std::vector<std::string>& displayFields = {}) {
        return RunApplet(body, env, displayFields);
    }
};

// Frames grabbed by number and by time, the video played to its end (finished, not playing) with
// its last frame left on the display, played again without a stop, and the refusals.
TEST_F(VideoE2E, CdxlFramesGrabbedAndPlayedToTheEnd) {
    Write("v.cdxl", SolidCdxl());
    Write("text.txt", "no video here\n");
    const std::string body =
        Call("OpenVideo", {"1", "\"v.cdxl\""}) + Call("GetVideoFrame", {"10", "1", "3"}) +
        Call("DisplayBrush", {"10", "0", "32"}) +
        // At 200 ms, 15 frames after the seek are decoded: past the end of a 10-frame video.
        Refused("GetVideoFrame", {"11", "1", "200", "1"}) + Call("GetVideoFrame", {"11", "1", "200", "1", "0"}) +
        Call("DisplayBrush", {"11", "16", "32"}) + Refused("GetVideoFrame", {"12", "1", "11"}) +
        Refused("GetVideoFrame", {"12", "1", "0"}) + Refused("SeekVideo", {"1", "500"}) + Refused("StopVideo", {"1"}) +
        Refused("PauseVideo", {"1"}) + Refused("ResumeVideo", {"1"}) + Refused("PlayVideo", {"99"}) +
        Refused("OpenVideo", {"3", "\"text.txt\""}) + Call("PlayVideo", {"1", "32", "0"}) +
        Print("IsVideoPlaying", {"1"}) + Refused("PlayVideo", {"1"}) + Refused("GetVideoFrame", {"12", "1", "1"}) +
        Call("Wait", {"60"}) + Print("IsVideoPlaying", {"1"}) + Call("PlayVideo", {"1", "32", "0"}) +
        Print("IsVideoPlaying", {"1"}) + Call("Wait", {"60"});
    EXPECT_EQ(Play(body), "1457\n1457\n1457\n1233\n1516\n1451\n1452\n1449\n1450\n1\n1501\n1456\n0\n1\n");
    EXPECT_EQ(Pixel(4, 40), Colour(2)) << "frame 3";
    EXPECT_EQ(Pixel(20, 40), Colour(4)) << "the frame at 200 ms";
    EXPECT_EQ(Pixel(40, 8), Colour(kFrames - 1)) << "the last frame stays";
    EXPECT_EQ(Pixel(60, 40), 0x204060u);
}

// A video that plays, with and without sound, while it is closed, when the applet ends (also
// after its display refused to close under it): its threads stop, and the player ends normally
// (the sanitizers watch).
TEST_F(VideoE2E, PlaybackEndsCleanlyWhateverEndsIt) {
    const struct {
        const char* name;
        std::string ending;
        const char* output;
    } rows[] = {
        {"display close refused", Refused("CloseDisplay", {"2"}) + Call("Wait", {"5"}), "1455\n0\n"},
        {"video closed", Call("CloseVideo", {"1"}) + Call("Wait", {"5"}), "0\n"},
        {"applet ended", "", "0\n"},
        {"paused, then the applet ended", Call("PauseVideo", {"1"}), "0\n"},
    };
    for (bool sound : {false, true}) {
        Write("v.cdxl", SolidCdxl(kFrames, kChunk, sound ? 400 : 0));
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << (sound ? ", with sound" : ""));
            const std::string body = Call("OpenVideo", {"1", "\"v.cdxl\""}) + Call("PlayVideo", {"1", "0", "0"}) +
                                     Call("Wait", {"6"}) + r.ending + Print("GetLastError", {});
            EXPECT_EQ(Play(body), r.output);
        }
    }
}

// The video's sound reaches the output whole: half a second of its 500 Hz sine, then silence.
TEST_F(VideoE2E, SoundOfTheVideoIsHeard) {
    Write("v.cdxl", SolidCdxl(kFrames, kChunk, 400));
    const std::string body =
        Call("OpenVideo", {"1", "\"v.cdxl\""}) + Call("PlayVideo", {"1", "0", "0"}) + Call("Wait", {"50"});
    const std::string capture = dir.path + "/capture.wav";
    EXPECT_EQ(Play(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), "");
    soundtest::Capture c = soundtest::ReadFloatWave(capture);
    ASSERT_GT(c.rate, 0u);
    size_t onset = soundtest::Onset(c, 0, 0.05f);
    ASSERT_LT(onset, c.Frames());
    // The last loud frame: the sound lasts as long as the video.
    size_t last = onset;
    for (size_t f = onset; f < c.Frames(); f++)
        if (std::fabs(c.L(f)) > 0.05f) last = f;
    EXPECT_NEAR(static_cast<double>(last - onset) / c.rate, 0.5, 0.03);
    std::vector<float> left = soundtest::Side(c, 0);
    EXPECT_NEAR(soundtest::Frequency(left, onset, last - onset, c.rate), 500.0, 5.0);
}

// DumpVideo writes frame files numbered from 0 and one WAVE file whose data is padded to 4 bytes;
// a playing video and a sixth format are refused.
TEST_F(VideoE2E, DumpVideoWritesFramesAndSound) {
    const struct {
        int frames;
        int audioBytes;  // 8-bit samples a frame
        uint32_t dataSize, riffSize;
    } rows[] = {{kFrames, 0, 0, 36}, {3, 1, 6, 44}, {kFrames, 400, 8000, 8036}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.frames << " frames, " << r.audioBytes << " sound bytes each");
        Write("v.cdxl", SolidCdxl(r.frames, kChunk, r.audioBytes));
        std::system(("rm -f '" + dir.path + "'/d*").c_str());
        const std::string body = Call("OpenVideo", {"1", "\"v.cdxl\""}) +
                                 Call("DumpVideo", {"1", "0", "0", "\"d\"", "1"}) + Print("GetLastError", {}) +
                                 Refused("DumpVideo", {"1", "0", "0", "\"e\"", "5"}) +
                                 Call("PlayVideo", {"1", "32", "0"}) + Refused("DumpVideo", {"1"});
        EXPECT_EQ(Play(body), "0\n1055\n1055\n");
        std::string wave = ReadAll(dir.path + "/d.wav");
        ASSERT_GE(wave.size(), 44u);
        auto le32 = [&](size_t at) {
            return uint32_t(uint8_t(wave[at])) | uint32_t(uint8_t(wave[at + 1])) << 8 |
                   uint32_t(uint8_t(wave[at + 2])) << 16 | uint32_t(uint8_t(wave[at + 3])) << 24;
        };
        EXPECT_EQ(wave.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(4), r.riffSize);
        EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(40), r.dataSize);
        EXPECT_EQ(wave.size(), 8 + r.riffSize);
        if (r.audioBytes) {
            // The first sample: the 8-bit sample times 256.
            int16_t first = static_cast<int16_t>(uint8_t(wave[44]) | uint8_t(wave[45]) << 8);
            EXPECT_EQ(first, 0);
            int16_t second = static_cast<int16_t>(uint8_t(wave[46]) | uint8_t(wave[47]) << 8);
            EXPECT_EQ(second, std::lround(100 * std::sin(2 * M_PI * 500 / 8000.0)) * 256);
        }
        for (int f = 0; f < r.frames; f++) {
            std::vector<uint32_t> pixels = ReadPngPixels(dir.path + "/d" + std::to_string(f) + ".png", kWidth, kHeight);
            ASSERT_FALSE(pixels.empty()) << f;
            EXPECT_EQ(pixels[5 * kWidth + 7] & 0xFFFFFF, Colour(f)) << f;
        }
        EXPECT_FALSE(ReadPngPixels(dir.path + "/d" + std::to_string(r.frames) + ".png", kWidth, kHeight).size());
        EXPECT_EQ(Pixel(4, 4), Colour(r.frames - 1)) << "the last frame dumped stays on the display";
    }
}

// A dump that fails on the way (frame 2 cannot be saved where a folder has its name) returns the
// error and keeps the frames saved before it, but leaves the WAVE file as it was: a sound file
// that would end where the dump failed is never written.
TEST_F(VideoE2E, DumpVideoThatFailsLeavesTheWaveFileAsItWas) {
    Write("v.cdxl", SolidCdxl(kFrames, kChunk, 400));
    Write("d.wav", "an older file");
    ASSERT_EQ(mkdir((dir.path + "/d2.png").c_str(), 0755), 0);
    const std::string body =
        Call("OpenVideo", {"1", "\"v.cdxl\""}) + Refused("DumpVideo", {"1", "0", "0", "\"d\"", "1"});
    EXPECT_EQ(Play(body), "1052\n");
    for (int f = 0; f < 2; f++)
        EXPECT_EQ(ReadPngPixels(dir.path + "/d" + std::to_string(f) + ".png", kWidth, kHeight).size(),
                  size_t(kWidth * kHeight))
            << f;
    EXPECT_EQ(ReadAll(dir.path + "/d.wav"), "an older file");
}

// A file that ffmpeg made goes to the platform's player: its first frame grabbed; a file cut short
// before its first frame is no video.
TEST_F(VideoE2E, FfmpegFileFrameGrabbedAndTruncatedFileRefused) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=1:r=10 "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p m.avi && head -c 200 m.avi > cut.avi",
                  &status);
    ASSERT_EQ(status, 0);
    const std::string body = Call("OpenVideo", {"1", "\"m.avi\""}) + Call("GetVideoFrame", {"10", "1", "1"}) +
                             Call("DisplayBrush", {"10", "0", "0"}) + Refused("OpenVideo", {"2", "\"cut.avi\""});
    EXPECT_EQ(Play(body), "1450\n");
    uint32_t p = Pixel(8, 8);
    EXPECT_NEAR(static_cast<int>(p >> 16), 0xC0, 6);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x30, 6);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x20, 6);
}

// Each kind of player answers for itself: the driver and the loader that GetAttribute reads, and
// whether it plays in a layer or gives a frame as a layer (the platform's player does neither).
TEST_F(VideoE2E, EachKindOfPlayerAnswersForItself) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=1:r=10 "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p m.avi",
                  &status);
    ASSERT_EQ(status, 0);
    Write("v.cdxl", SolidCdxl());
    const struct {
        const char* file;
        const char* printed;  // ATTRDRIVER, ATTRLOADER, then the errors of the two layer commands
    } kinds[] = {
        {"m.avi", "0\nnative\n1514\n1514\n"},
        {"v.cdxl", "1\ninbuilt\n0\n0\n"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.file);
        const std::string body = Call("EnableLayers", {}) +
                                 Call("OpenVideo", {"1", std::string("\"") + k.file + "\""}) +
                                 Print("GetAttribute", {"50", "1", "75"}) + Print("GetAttribute", {"50", "1", "91"}) +
                                 Refused("PlayVideo", {"1", "0", "0"}, {{"uselayer", "true"}}) +
                                 Refused("DisplayVideoFrame", {"1", "0", "24", "0"});
        EXPECT_EQ(Play(body), k.printed);
    }
}

// A film that the platform's player plays is heard with its pictures: its 1 kHz sine runs from
// 0.2 s to 1.2 s of the film, and the capture (which starts with the video) holds it from about
// 0.2 s on, a second long. Paused in the middle for 300 ms, the sound stops and goes on where it
// stopped: nothing of it is lost or heard twice.
TEST_F(VideoE2E, NativeFilmIsHeardInTimeWithItsPictures) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=1.5:r=10 "
                      "-f lavfi -i \"aevalsrc='if(gte(t,0.2)*lt(t,1.2),0.5*sin(2*PI*1000*t),0)':d=1.5:s=48000\" "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le -shortest m.avi",
                  &status);
    ASSERT_EQ(status, 0);
    const struct {
        const char* name;
        std::string during;  // from about 600 ms of the film on
        double gap;          // seconds of silence inside the sine
    } rows[] = {
        {"played through", Call("Wait", {"75"}), 0.0},
        {"paused for 300 ms",
         Call("PauseVideo", {"1"}) + Call("Wait", {"15"}) + Call("ResumeVideo", {"1"}) + Call("Wait", {"75"}), 0.3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string body = Call("OpenVideo", {"1", "\"m.avi\""}) + Call("PlayVideo", {"1", "0", "0"}) +
                                 Call("Wait", {"30"}) + r.during;
        const std::string capture = dir.path + "/capture.wav";
        EXPECT_EQ(Play(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), "");
        soundtest::Capture c = soundtest::ReadFloatWave(capture);
        ASSERT_GT(c.rate, 0u);
        // Blocks of 5 ms: loud where the sine is.
        const size_t block = c.rate / 200;
        std::vector<bool> loud;
        for (size_t at = 0; at + block <= c.Frames(); at += block) {
            float peak = 0;
            for (size_t f = at; f < at + block; f++) peak = std::max(peak, std::fabs(c.L(f)));
            loud.push_back(peak > 0.1f);
        }
        size_t first = 0, last = 0, count = 0;
        for (size_t b = 0; b < loud.size(); b++) {
            if (!loud[b]) continue;
            if (!count) first = b;
            last = b;
            count++;
        }
        ASSERT_GT(count, 0u);
        // The capture starts before the applet opens the film, so a loaded machine delays the sine
        // in it; its length and the gap inside it hold the timing.
        EXPECT_NEAR(first * 0.005, 0.2, 0.4) << "the sine's start, from the start of the capture";
        EXPECT_NEAR(count * 0.005, 1.0, 0.04) << "the sine's length";
        EXPECT_NEAR((last + 1 - first - count) * 0.005, r.gap, 0.1) << "silence inside the sine";
        std::vector<float> left = soundtest::Side(c, 0);
        EXPECT_NEAR(soundtest::Frequency(left, first * block, 0.2 * c.rate, c.rate), 1000.0, 5.0);
    }
}

// Music opened first, then films whose sound is in each of the compressed formats played: each
// plays and is heard, and the player ends cleanly (the resampler took the sound's channel layout
// into a record of whatever the stack held, and a copy frees its old map first).
TEST_F(VideoE2E, FilmsWithCompressedSoundPlayAfterMusicWasOpened) {
    int status = 0;
    CaptureOutput(
        "cd '" + dir.path + "' && ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 music.mp3",
        &status);
    ASSERT_EQ(status, 0);
    const struct {
        const char* file;
        const char* sound;
    } films[] = {{"aac.mp4", "-c:a aac"}, {"opus.webm", "-c:v libvpx -c:a libopus"}, {"vorbis.mkv", "-c:a libvorbis"}};
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        CaptureOutput("cd '" + dir.path +
                          "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=0.6:r=10 "
                          "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.6 -ac 2 " +
                          film.sound + " -shortest " + film.file,
                      &status);
        ASSERT_EQ(status, 0);
        const std::string body = Call("OpenMusic", {"1", "\"music.mp3\""}) +
                                 Call("OpenVideo", {"1", std::string("\"") + film.file + "\""}) +
                                 Call("PlayVideo", {"1", "0", "0"}) + Call("Wait", {"20"}) +
                                 Print("IsVideoPlaying", {"1"}) + Print("GetLastError", {});
        const std::string capture = dir.path + "/capture.wav";
        EXPECT_EQ(Play(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), "1\n0\n");
        soundtest::Capture c = soundtest::ReadFloatWave(capture);
        float peak = 0;
        for (size_t f = 0; f < c.Frames(); f++) peak = std::max(peak, std::fabs(c.L(f)));
        EXPECT_GT(peak, 0.05f) << "the film's sound is heard";
    }
}

// A film moved or resized while it plays, or while paused (and then resumed): the display shows its
// picture at the new rectangle only, and its own colour where the picture was.
TEST_F(VideoE2E, FilmMovedOrResizedLeavesNothingWhereItWas) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=3:r=10 "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p m.avi",
                  &status);
    ASSERT_EQ(status, 0);
    const std::string pause = Call("PauseVideo", {"1"});
    const struct {
        const char* name;
        std::string change;
        std::string after;  // before the snapshot
        int x, y, width, height;
    } rows[] = {
        {"moved while playing", Call("SetVideoPosition", {"1", "32", "32"}), "", 32, 32, 32, 16},
        {"resized while playing", Call("SetVideoSize", {"1", "16", "8"}), "", 0, 0, 16, 8},
        {"moved while paused", pause + Call("SetVideoPosition", {"1", "32", "32"}), "", 32, 32, 32, 16},
        {"resized while paused", pause + Call("SetVideoSize", {"1", "16", "8"}), "", 0, 0, 16, 8},
        {"moved while paused, then resumed", pause + Call("SetVideoPosition", {"1", "32", "32"}),
         Call("ResumeVideo", {"1"}) + Call("Wait", {"10"}), 32, 32, 32, 16},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string body = Call("OpenVideo", {"1", "\"m.avi\""}) + Call("PlayVideo", {"1", "0", "0"}) +
                                 Call("Wait", {"10"}) + r.change + Call("Wait", {"10"}) + r.after +
                                 Print("GetLastError", {});
        EXPECT_EQ(Play(body), "0\n");
        const std::vector<uint32_t> shown = Snapshot();
        ASSERT_EQ(shown.size(), 64u * 48);
        int wrong = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const uint32_t p = shown[size_t(y) * 64 + x];
                const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                const bool red = std::abs(int(p >> 16) - 0xC0) < 8 && std::abs(int(p & 0xFF) - 0x20) < 8;
                wrong += inside ? !red : p != kBackground;
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels other than the film's at its rectangle and the display's elsewhere";
    }
}

// A film of packed RGB frames (PNG) drawn straight into a window whose rows are as long as the
// frames' rows with their padding: the window keeps the display's colour beside the film and shows
// the film in its rectangle.
TEST_F(VideoE2E, FilmOfRgbFramesLeavesThePixelsBesideIt) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=1:r=10 -c:v png m.avi",
                  &status);
    ASSERT_EQ(status, 0);
    const std::string body = Call("OpenVideo", {"1", "\"m.avi\""}) + Call("PlayVideo", {"1", "16", "12"}) +
                             Call("Wait", {"5"}) + Call("PauseVideo", {"1"}) + Print("GetLastError", {});
    EXPECT_EQ(Play(body), "0\n");
    const std::vector<uint32_t> shown = Snapshot();
    ASSERT_EQ(shown.size(), 64u * 48);
    int beside = 0, inside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = shown[size_t(y) * 64 + x];
            if (x >= 16 && x < 48 && y >= 12 && y < 28)
                inside += std::abs(int(p >> 16) - 0xC0) < 8 && std::abs(int(p & 0xFF) - 0x20) < 8;
            else
                beside += p != kBackground;
        }
    EXPECT_EQ(beside, 0) << "pixels beside the film that are not the display's colour";
    EXPECT_EQ(inside, 32 * 16) << "pixels of the film's colour in its rectangle";
}

// The amplitude of the tone at `frequency` in the left channel over `count` frames from `from`.
double ToneAmplitude(const soundtest::Capture& c, size_t from, size_t count, double frequency) {
    double re = 0, im = 0;
    for (size_t i = 0; i < count && from + i < c.Frames(); ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / c.rate;
        re += c.L(from + i) * std::cos(phase);
        im += c.L(from + i) * std::sin(phase);
    }
    return 2 * std::sqrt(re * re + im * im) / double(count);
}

// Paused while it plays, a video is silent from the moment PauseVideo returns: a 3 kHz sample
// started right then is heard alone, without the video's tone. Resumed, the tone is heard again.
// The same for a film the platform's player plays and a CDXL file the player's own engine plays.
TEST_F(VideoE2E, PausedVideoFallsSilentAtOnce) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=4:r=25 "
                      "-f lavfi -i \"aevalsrc='0.5*sin(2*PI*500*t)':d=4:s=48000\" "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le m.avi && "
                      "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc='0.5*sin(2*PI*3000*t)':d=0.4:s=48000\" "
                      "-c:a pcm_s16le marker.wav",
                  &status);
    ASSERT_EQ(status, 0);
    Write("v.cdxl", SolidCdxl(80, kChunk, 400));
    for (const char* file : {"m.avi", "v.cdxl"}) {
        SCOPED_TRACE(file);
        const std::string body =
            Call("LoadSample", {"1", "\"marker.wav\""}) + Call("OpenVideo", {"1", std::string("\"") + file + "\""}) +
            Call("PlayVideo", {"1", "0", "0"}) + Call("Wait", {"25"}) + Call("PauseVideo", {"1"}) +
            Call("PlaySample", {"1"}) + Call("Wait", {"40"}) + Call("ResumeVideo", {"1"}) + Call("Wait", {"25"});
        const std::string capture = dir.path + "/capture.wav";
        EXPECT_EQ(Play(body, "QUARNELIX_AUDIO_CAPTURE='" + capture + "'"), "");
        soundtest::Capture c = soundtest::ReadFloatWave(capture);
        ASSERT_GT(c.rate, 0u);
        const size_t window = c.rate / 10;
        size_t marker = 0;
        while (marker + window <= c.Frames() && ToneAmplitude(c, marker, c.rate / 100, 3000) < 0.02)
            marker += c.rate / 200;
        ASSERT_LT(marker + window, c.Frames()) << "the sample is heard";
        const double tone = ToneAmplitude(c, marker - c.rate / 2, window, 500);
        EXPECT_GT(tone, 0.02) << "the tone before the pause";
        EXPECT_LT(ToneAmplitude(c, marker + c.rate / 50, window, 500), tone / 20) << "the tone with the sample";
        EXPECT_LT(ToneAmplitude(c, marker + c.rate / 2, window, 500), tone / 20) << "the tone while paused";
        EXPECT_GT(ToneAmplitude(c, marker + c.rate * 9 / 10, window, 500), tone / 2) << "the tone after the resume";
    }
}

// A CDXL film of 30 frames at 9.32 a second with sound, each frame a colour of its own (frame f:
// palette word 0x0F0F - f), so that a picture tells its frame.
std::string NumberedCdxl() {
    std::string out;
    for (int f = 0; f < 30; ++f) {
        CdxlFrame frame;
        frame.palette = {0, static_cast<uint32_t>(0x0F0F - f)};
        frame.planes = 1;
        frame.index = [](int, int) { return 1; };
        frame.sound.assign(858, '\0');
        AppendCdxlFrame(out, f, 32960, frame);
    }
    return out;
}

// Paused, a film of the player's engine shows the frame at the position it tells, as the platform's
// player does, on the display and in a layer, and so when it is paused again after a resume: the
// picture it shows then has gone on from the paused frame with the sound.
TEST_F(VideoE2E, PausedFilmShowsTheFrameOfItsPosition) {
    Write("n.cdxl", NumberedCdxl());
    const double fps = 307200.0 / 32960;
    const struct {
        const char* name;
        bool layer;
        bool again;  // paused, resumed, and paused once more
    } rows[] = {
        {"on the display", false, false},
        {"in a layer", true, false},
        {"on the display, paused again", false, true},
        {"in a layer, paused again", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string pause = r.layer ? Call("PauseLayer", {"1"}) : Call("PauseVideo", {"1"});
        const std::string resume = r.layer ? Call("ResumeLayer", {"1"}) : Call("ResumeVideo", {"1"});
        std::string body = (r.layer ? Call("EnableLayers", {}) : "") + Call("OpenVideo", {"1", "\"n.cdxl\""}) +
                           (r.layer ? Call("PlayVideo", {"1", "0", "0"}, {{"uselayer", "true"}})
                                    : Call("PlayVideo", {"1", "0", "0"})) +
                           Call("Wait", {"50"}) + pause;
        if (r.again) body += Call("Wait", {"10"}) + resume + Call("Wait", {"12"}) + pause;
        body +=
            Print("GetAttribute", {"50", "1", "18"}) + Call("Wait", {"25"}) + Print("GetAttribute", {"50", "1", "18"});
        int position = -1, later = -1;
        const std::string printed = Play(body);
        ASSERT_EQ(std::sscanf(printed.c_str(), "%d %d", &position, &later), 2) << printed;
        EXPECT_EQ(later, position) << "the position stands while paused";
        const uint32_t p = Pixel(8, 8);
        int shown = -1;
        for (int f = 0; f < 30; ++f)
            if (p == Rgb(static_cast<uint32_t>(0x0F0F - f))) shown = f;
        // The frame whose time the position lies in, or the one after it when the position lies a
        // few milliseconds before that frame's time.
        const int at = static_cast<int>(position * fps / 1000);
        const int soon = static_cast<int>((position + 6) * fps / 1000);
        EXPECT_TRUE(shown == at || shown == soon)
            << "frame " << shown << " shown at " << position << " ms (frame " << at << ")";
    }
}

// Sought while it plays, a video with sound tells the new position at once and goes on from
// there (the sound before the seek is not played out first): the platform's player and the
// player's own engine alike.
TEST_F(VideoE2E, VideoSoughtWhilePlayingTellsTheNewPositionAtOnce) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=4:r=25 "
                      "-f lavfi -i \"aevalsrc='0.5*sin(2*PI*1000*t)':d=4:s=48000\" "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le m.avi",
                  &status);
    ASSERT_EQ(status, 0);
    Write("v.cdxl", SolidCdxl(80, kChunk, 400));
    for (const char* file : {"m.avi", "v.cdxl"}) {
        SCOPED_TRACE(file);
        const std::string position = Print("GetAttribute", {"50", "1", "18"});
        // After the seek the applet looks at the position every tick until it has moved 0.2 s
        // on or fallen back before the target, for at most 1.5 s: a loaded machine may take a
        // while to serve the seek, and the film stands at the target meanwhile.
        const std::string body =
            Call("OpenVideo", {"1", std::string("\"") + file + "\""}) + Call("PlayVideo", {"1", "0", "0"}) +
            Call("Wait", {"10"}) + Call("SeekVideo", {"1", "2500"}) + position + "    LOADK r30 0\nlook:\n" +
            Call("Wait", {"1"}) + "    ADD r30 r30 1\n" + Call("GetAttribute", {"50", "1", "18"}, {}, 2) +
            "    LT 1 r0 2400\n    JMP seen\n    LT 0 r0 2700\n    JMP seen\n"
            "    LT 1 r30 75\n    JMP look\nseen:\n" +
            position;
        const std::string printed = Play(body);
        int at = -1, later = -1;
        ASSERT_EQ(std::sscanf(printed.c_str(), "%d %d", &at, &later), 2) << printed;
        EXPECT_NEAR(at, 2500, 60) << "right after the seek";
        // The film plays on from there, never from where it stood before the seek.
        EXPECT_GE(later, 2700) << "played on from the target";
        EXPECT_LE(later, 3700) << "played on from the target";
    }
}

// Films that ffmpeg makes, 200 pixels wide, play to their end on a display of their size and in
// the bottom right corner of a larger one: the display then shows ffmpeg's last frame inside the
// film's rectangle and its own colour everywhere else.
TEST_F(VideoE2E, NativeFilmsPlayToTheirEndInsideTheirRectangle) {
    const struct {
        const char* name;
        const char* file;
        const char* options;
    } films[] = {
        {"H.264 MP4", "f.mp4", ""},
        {"H.264 transport stream with B-frames", "f.ts", "-c:v libx264"},
    };
    constexpr int kFilmWidth = 200, kFilmHeight = 150;
    for (const auto& film : films) {
        int status = 0;
        CaptureOutput("cd '" + dir.path +
                          "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=200x150:r=25:d=0.4 " + film.options +
                          " " + film.file,
                      &status);
        ASSERT_EQ(status, 0);
        const std::string raw = CaptureOutput("ffmpeg -nostdin -v error -i '" + dir.path + "/" + film.file +
                                                  "' -vsync passthrough -f rawvideo -pix_fmt bgra -",
                                              &status);
        const size_t frameBytes = size_t(kFilmWidth) * kFilmHeight * 4;
        ASSERT_EQ(raw.size(), 10 * frameBytes);
        const auto* last = reinterpret_cast<const uint32_t*>(raw.data() + raw.size() - frameBytes);
        for (int corner : {0, 1}) {
            SCOPED_TRACE(testing::Message() << film.name << (corner ? " in the corner" : " on a display of its size"));
            const int width = corner ? 320 : kFilmWidth, height = corner ? 240 : kFilmHeight;
            const int x = width - kFilmWidth, y = height - kFilmHeight;
            const std::string body = Call("OpenVideo", {"1", std::string("\"") + film.file + "\""}) +
                                     Call("PlayVideo", {"1", std::to_string(x), std::to_string(y)}) +
                                     Call("Wait", {"40"}) + Print("IsVideoPlaying", {"1"});
            EXPECT_EQ(Play(body, "", {"\"width\" " + std::to_string(width), "\"height\" " + std::to_string(height)}),
                      "0\n");
            const std::vector<uint32_t> shown = Snapshot(width, height);
            ASSERT_FALSE(shown.empty());
            double squares = 0;
            int outside = 0;
            for (int py = 0; py < height; ++py) {
                for (int px = 0; px < width; ++px) {
                    const uint32_t pixel = shown[size_t(py) * width + px];
                    if (px < x || py < y) {
                        outside += pixel != kBackground;
                        continue;
                    }
                    const uint32_t want = last[size_t(py - y) * kFilmWidth + (px - x)];
                    for (int shift = 0; shift < 24; shift += 8) {
                        const double d = double((pixel >> shift) & 255) - double((want >> shift) & 255);
                        squares += d * d;
                    }
                }
            }
            EXPECT_EQ(outside, 0) << "pixels drawn outside the film's rectangle";
            const double mse = squares / (3.0 * kFilmWidth * kFilmHeight);
            EXPECT_GT(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), 25.0) << "ffmpeg's last frame";
        }
    }
}

// Stopped, sought to where no later frame follows (into the last frame of a film, of a film of one
// frame, of a film cut short, whose header promises a second and whose whole frames end at 0.56 s,
// its length) or where later frames do follow, then played: the frame at that position is drawn
// and stays when the film ends. The same for a CDXL file, which the player's own engine plays.
TEST_F(VideoE2E, FilmSoughtWhileStoppedShowsTheFrameThereWhenPlayed) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=2:r=25 "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p two.avi && "
                      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=0.04:r=25 "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p one.avi && head -c $(( $(stat -c %s two.avi) / 2 )) two.avi "
                      "> cut.avi",
                  &status);
    ASSERT_EQ(status, 0);
    Write("v.cdxl", SolidCdxl());
    const struct {
        const char* file;
        const char* position;
        uint32_t colour;  // 0: the film's red
    } rows[] = {
        {"two.avi", "1990", 0},
        {"two.avi", "1900", 0},
        {"one.avi", "20", 0},
        {"cut.avi", "550", 0},
        {"v.cdxl", "490", Colour(kFrames - 1)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.file << " sought to " << r.position);
        const std::string body = Call("OpenVideo", {"1", std::string("\"") + r.file + "\""}) +
                                 Refused("SeekVideo", {"1", r.position}) + Call("PlayVideo", {"1", "0", "0"}) +
                                 Call("Wait", {"20"}) + Print("GetLastError", {});
        EXPECT_EQ(Play(body), "0\n0\n");
        const uint32_t p = Pixel(8, 8);
        if (r.colour) {
            EXPECT_EQ(p, r.colour);
            continue;
        }
        EXPECT_NEAR(static_cast<int>(p >> 16), 0xC0, 6);
        EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x30, 6);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x20, 6);
    }
}

// A Matroska film whose frame rate changes halfway (25 red frames a second for one second, then 25
// blue ones at 10 a second): its 50 frames are counted, and each can be grabbed by its number.
TEST_F(VideoE2E, FilmOfChangingFrameRateCountsItsFrames) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=1:r=25 "
                      "-f lavfi -i color=c=0x2040D0:s=32x16:d=2.5:r=10 -filter_complex "
                      "'[0:v]settb=1/1000[a];[1:v]settb=1/1000[b];[a][b]concat=n=2:v=1[v]' -map '[v]' "
                      "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p vfr.mkv",
                  &status);
    ASSERT_EQ(status, 0);
    const std::string body = Call("OpenVideo", {"1", "\"vfr.mkv\""}) + Print("GetAttribute", {"50", "1", "11"}) +
                             Call("GetVideoFrame", {"10", "1", "25"}) + Call("DisplayBrush", {"10", "0", "0"}) +
                             Call("GetVideoFrame", {"11", "1", "26"}) + Call("DisplayBrush", {"11", "32", "0"}) +
                             Call("GetVideoFrame", {"12", "1", "50"}) + Call("DisplayBrush", {"12", "32", "32"}) +
                             Print("GetLastError", {}) + Refused("GetVideoFrame", {"13", "1", "51"});
    EXPECT_EQ(Play(body), "50\n0\n1457\n");
    for (const auto& [x, y, red] : {std::tuple{8, 8, true}, {40, 8, false}, {40, 40, false}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        const uint32_t p = Pixel(x, y);
        EXPECT_NEAR(static_cast<int>(p >> 16), red ? 0xC0 : 0x20, 6);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), red ? 0x20 : 0xD0, 6);
    }
}

// An MPEG-4 AVI with B-frames, each of its 50 frames (2 s at 25 a second) of its own grey: a frame
// grabbed by time is the one shown at that moment (frame n from (n - 1) x 40 ms on), one grabbed by
// number is that frame, and played to its end the film stands at its duration.
TEST_F(VideoE2E, FilmWithBFramesGrabbedByTimeGivesTheFrameShownThen) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i "
                      "\"color=s=32x16:d=2:r=25,format=yuv444p,geq=lum='16+N*4':cb=128:cr=128\" "
                      "-c:v mpeg4 -bf 2 -q:v 2 -pix_fmt yuv420p b.avi",
                  &status);
    ASSERT_EQ(status, 0);
    // ffmpeg's grey of each frame.
    const std::string raw = CaptureOutput(
        "ffmpeg -nostdin -v error -i '" + dir.path + "/b.avi' -vsync passthrough -f rawvideo -pix_fmt gray -", &status);
    ASSERT_EQ(raw.size(), 50u * 32 * 16);
    auto frameOf = [&](uint32_t pixel) {
        int best = -1, nearest = 256;
        for (int f = 0; f < 50; ++f) {
            const int d =
                std::abs(static_cast<int>(pixel & 0xFF) - static_cast<uint8_t>(raw[size_t(f) * 512 + 8 * 32 + 8]));
            if (d < nearest) nearest = d, best = f + 1;
        }
        return best;
    };
    const struct {
        const char* mode;
        const char* position;
        int frame;
    } grabs[] = {{"1", "0", 1},     {"1", "39", 1}, {"1", "40", 2},  {"1", "500", 13}, {"1", "1000", 26},
                 {"1", "1999", 50}, {"0", "1", 1},  {"0", "13", 13}, {"0", "50", 50}};
    std::string body = Call("OpenVideo", {"1", "\"b.avi\""});
    for (size_t i = 0; i < std::size(grabs); ++i) {
        const std::string x = std::to_string(i % 4 * 16), y = std::to_string(i / 4 * 16);
        // Mode 1 with 0 frames after the seek: the frame at the time itself.
        body += Call("GetVideoFrame", {"10", "1", grabs[i].position, grabs[i].mode, "0"}) +
                Call("DisplayBrush", {"10", x, y});
    }
    EXPECT_EQ(Play(body), "");
    for (size_t i = 0; i < std::size(grabs); ++i) {
        SCOPED_TRACE(testing::Message() << "mode " << grabs[i].mode << " at " << grabs[i].position);
        EXPECT_EQ(frameOf(Pixel(int(i % 4 * 16) + 8, int(i / 4 * 16) + 8)), grabs[i].frame);
    }
    EXPECT_EQ(Play(Call("OpenVideo", {"1", "\"b.avi\""}) + Call("PlayVideo", {"1", "0", "0"}) + Call("Wait", {"150"}) +
                   Print("IsVideoPlaying", {"1"}) + Print("GetAttribute", {"50", "1", "18"})),
              "0\n2000\n");
}

// Sought while paused, a video of the player's engine shows the frame at its new position at once,
// as the platform's player does: a CDXL film (20 frames a second) and a film of a video-decoder
// plugin (10 frames a second, frame k in the k-th of red, lime, blue, yellow).
TEST_F(VideoE2E, VideoSoughtWhilePausedShowsTheFrameThere) {
    Write("v.cdxl", SolidCdxl(20));
    int status = 0;
    CaptureOutput("cp '" + BinaryDir() + "/test-plugins/videodecoder.qzp' '" + dir.path + "/colours.qzp'", &status);
    ASSERT_EQ(status, 0);
    const struct {
        const char* file;
        const char* position;
        uint32_t colour;
    } rows[] = {
        {"v.cdxl", "700", Colour(14)},
        {"video:32x16x30", "1500", 0xFFFF00},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string body = Call("LoadPlugin", {"\"" + dir.path + "/colours.qzp\""}) +
                                 Call("OpenVideo", {"1", std::string("\"") + r.file + "\""}) +
                                 Call("PlayVideo", {"1", "0", "0"}) + Call("Wait", {"10"}) + Call("PauseVideo", {"1"}) +
                                 Call("SeekVideo", {"1", r.position}) + Call("Wait", {"10"}) +
                                 Print("GetAttribute", {"50", "1", "18"});
        EXPECT_EQ(Play(body), std::string(r.position) + "\n");
        EXPECT_EQ(Pixel(8, 8), r.colour);
    }
}

// Resized and moved while it plays, a CDXL film of a frame a second (whose pictures wait a second
// for their turn) does not hold the script up: the changes wait for no picture. Half a second into
// the film, a change that waited for the next picture would take half a second, and six that each
// waited for one five seconds; six that wait for none take far less than the bound, a loaded machine's
// scheduling included.
TEST_F(VideoE2E, FilmResizedWhilePlayingWaitsForNoPicture) {
    Write("v.cdxl", SolidCdxl(3, 614400));
    const std::string body = Call("OpenVideo", {"1", "\"v.cdxl\""}) + Call("PlayVideo", {"1", "0", "0"}) +
                             Call("Wait", {"25"}) + Call("StartTimer", {"9"}) + Call("SetVideoSize", {"1", "16", "8"}) +
                             Call("SetVideoPosition", {"1", "4", "4"}) + Call("SetVideoSize", {"1", "32", "16"}) +
                             Call("SetVideoPosition", {"1", "0", "0"}) + Call("SetVideoSize", {"1", "16", "8"}) +
                             Call("SetVideoSize", {"1", "32", "16"}) + Print("GetTimer", {"9"});
    int ms = -1;
    const std::string printed = Play(body);
    ASSERT_EQ(std::sscanf(printed.c_str(), "%d", &ms), 1) << printed;
    EXPECT_LT(ms, 400) << "six changes of a playing film";
}

// A film that a file adapter serves (here from memory) plays from a temporary copy of its own,
// which is gone once the film is freed (at the end of the applet); IsVideo takes it too, and a
// name that no adapter serves is no film.
TEST_F(VideoE2E, FilmServedByAFileAdapterPlays) {
    int status = 0;
    CaptureOutput("cd '" + dir.path +
                      "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=1:r=25 f.mp4 && "
                      "mkdir tmp && cp '" +
                      BinaryDir() + "/test-plugins/memfs.qzp' .",
                  &status);
    ASSERT_EQ(status, 0);
    Write("video.ini", "TEMPDIR = \"" + dir.path + "/tmp\"\n");
    // The film goes into the adapter's memory through a file of the script.
    const std::string body =
        Call("LoadPlugin", {"\"" + dir.path + "/memfs.qzp\""}) + Call("OpenFile", {"1", "\"mem:/f.mp4\"", "1006"}) +
        Call("FileToString", {"\"f.mp4\""}, {}, 2) +
        "    GETGLOBAL r1 \"writestring\"\n    LOADK r2 1\n    MOVE r3 r0\n    CALL r1 3 1\n" +
        Call("CloseFile", {"1"}) + Print("IsVideo", {"\"mem:/f.mp4\""}) + Call("OpenVideo", {"1", "\"mem:/f.mp4\""}) +
        Print("GetLastError", {}) + Call("PlayVideo", {"1", "0", "0"}) + Call("Wait", {"25"}) +
        Refused("OpenVideo", {"2", "\"mem:/none.mp4\""});
    EXPECT_EQ(Play(body), "1\n0\n1450\n");
    const uint32_t p = Pixel(8, 8);
    EXPECT_NEAR(static_cast<int>(p >> 16), 0xC0, 6);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x30, 6);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x20, 6);
    EXPECT_EQ(CaptureOutput("ls -A '" + dir.path + "/tmp'", &status), "") << "the copy is deleted";
}

}  // namespace

}  // namespace video_e2e_test
