// The platform's movie player on FFmpeg, with videos that ffmpeg makes from its test sources:
// frames read off-screen equal ffmpeg's own decode (exactly for solid colours), files that are no
// movie are refused without a word on standard error, and a movie in a window is drawn by its
// clock, ends once, and queues its sound.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "platform/file_test_util.h"
#include "platform/host/backend_draw.h"
#include "platform/host/backend_window.h"
#include "platform/host_test_util.h"
#include "platform/movie_player.h"
#include "support/manual_clock.h"
#include "support/wait_until.h"

namespace movie_player_test {

using filetest::ReadFile;
using filetest::Shell;
using filetest::TempDir;
using filetest::WriteFile;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
const char* const kRed = "0xC03020";
const char* const kBlue = "0x2040D0";

// The videos, made once for the whole suite.
struct Videos {
    TempDir dir;
    std::string solid, pattern9, patternJpeg, sound, translucent;
    Videos() {
        solid = dir / "solid.mp4";
        pattern9 = dir / "pattern.webm";
        patternJpeg = dir / "pattern.avi";
        sound = dir / "sine.wav";
        const std::string ffmpeg = "ffmpeg -nostdin -v error -y ";
        const std::string size = "s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":r=10";
        // One second of each colour, with a 440 Hz sine.
        Shell(ffmpeg + "-f lavfi -i color=c=" + kRed + ":" + size + ":d=1 -f lavfi -i color=c=" + kBlue + ":" + size +
              ":d=1 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -filter_complex "
              "'[0:v][1:v]concat=n=2:v=1[v]' -map '[v]' -map 2:a -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
              solid + "'");
        Shell(ffmpeg + "-f lavfi -i testsrc=" + size + ":d=1 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 '" +
              pattern9 + "'");
        Shell(ffmpeg + "-f lavfi -i testsrc2=" + size + ":d=1 -c:v mjpeg -q:v 3 '" + patternJpeg + "'");
        Shell(ffmpeg + "-f lavfi -i sine=frequency=440:duration=1 '" + sound + "'");
        // Frames with an alpha channel, half transparent.
        translucent = dir / "translucent.mkv";
        Shell(ffmpeg + "-f lavfi -i color=c=" + kRed + "@0.5:" + size + ":d=1,format=rgba -c:v png '" + translucent +
              "'");
    }
};

const Videos& TestVideos() {
    static Videos videos;
    return videos;
}

// ffmpeg's decode of every frame, converted as the player converts.
std::vector<std::vector<uint32_t>> FfmpegFrames(const std::string& path, int width = kWidth, int height = kHeight) {
    const std::string raw = Shell("ffmpeg -nostdin -v error -i '" + path +
                                  "' -vsync passthrough -sws_flags bicubic+accurate_rnd+full_chroma_int -f rawvideo "
                                  "-pix_fmt bgra -");
    const size_t frameBytes = size_t(width) * height * 4;
    std::vector<std::vector<uint32_t>> frames;
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        std::vector<uint32_t> frame(size_t(width) * height);
        std::memcpy(frame.data(), raw.data() + at, frameBytes);
        frames.push_back(frame);
    }
    return frames;
}

// A pixel drawn into a window while the film plays: the fast conversion keeps every channel within
// a few levels of ffmpeg's accurate one.
bool Drawn(uint32_t pixel, uint32_t expected) {
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((pixel >> shift) & 255), b = static_cast<int>((expected >> shift) & 255);
        if (a - b > 4 || b - a > 4) return false;
    }
    return true;
}

double Psnr(const uint32_t* a, const std::vector<uint32_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const double d = double((a[i] >> shift) & 0xFF) - double((b[i] >> shift) & 0xFF);
            sum += d * d;
        }
    }
    const double mse = sum / (b.size() * 3.0);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Films as ffmpeg makes them with its default settings for the container, 1.2 s at 25 frames a
// second, of sizes that are no multiple of 16: what each reads off-screen and what it draws into a
// window while it plays is ffmpeg's decode. Some have sound that starts after their pictures (and
// ends with them).
struct Film {
    const char* name;
    const char* file;
    int width, height;
    const char* options;  // after the source
};
const Film kFilms[] = {
    {"H.264 MP4", "h264.mp4", 200, 150, ""},
    {"MJPEG AVI", "mjpeg.avi", 202, 150, "-c:v mjpeg"},
    {"MPEG-1 program stream", "mpeg1.mpg", 200, 150, ""},
    {"MPEG-2 transport stream", "mpeg2.ts", 202, 150, ""},
    {"MPEG-2 Matroska", "mpeg2.mkv", 202, 150, "-c:v mpeg2video"},
    {"H.264 transport stream with B-frames", "h264.ts", 200, 150, "-c:v libx264"},
    {"H.264 transport stream without B-frames", "h264-flat.ts", 202, 150, "-c:v libx264 -bf 0"},
    {"H.264 Matroska starting at 2 s", "late.mkv", 200, 150, "-output_ts_offset 2"},
    {"MJPEG AVI of 33 x 17", "small.avi", 33, 17, "-c:v mjpeg -pix_fmt yuvj420p"},
    {"H.264 Matroska with FLAC sound from 0.3 s", "late-flac.mkv", 200, 150,
     "-itsoffset 0.3 -f lavfi -i sine=d=0.8 -c:v libx264 -c:a flac"},
    {"VP9 WebM with Opus sound from 0.3 s", "late-opus.webm", 202, 150,
     "-itsoffset 0.3 -f lavfi -i sine=d=0.8 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus"},
};
constexpr int kFilmFrames = 30;
constexpr uint32_t kFilmMs = 1200;

struct Films {
    TempDir dir;
    std::vector<std::vector<std::vector<uint32_t>>> frames;  // ffmpeg's decode of each film
    Films() {
        for (const Film& film : kFilms) {
            const std::string size = std::to_string(film.width) + "x" + std::to_string(film.height);
            // The pattern of the small film is one that keeps its odd size.
            Shell("ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(film.width < 64 ? "testsrc" : "testsrc2") +
                  "=s=" + size + ":r=25:d=1.2 " + film.options + " '" + dir / film.file + "'");
            frames.push_back(FfmpegFrames(dir / film.file, film.width, film.height));
        }
    }
};

const Films& TestFilms() {
    static Films films;
    return films;
}

// The index of ffmpeg's frame that the picture (width x height, rows rowPixels apart) is nearest
// to, and how near (PSNR).
int NearestFrame(const uint32_t* pixels, int width, int height, int rowPixels,
                 const std::vector<std::vector<uint32_t>>& frames, double* psnr) {
    std::vector<uint32_t> picture(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&picture[size_t(y) * width], pixels + size_t(y) * rowPixels, size_t(width) * 4);
    int best = -1;
    *psnr = -1;
    for (size_t f = 0; f < frames.size(); ++f) {
        const double p = Psnr(picture.data(), frames[f]);
        if (p > *psnr) {
            *psnr = p;
            best = int(f);
        }
    }
    return best;
}

struct Movie {
    qzMovie* movie = nullptr;
    int error = -1;
    int32_t width = 0, height = 0;
    uint32_t duration = 0;
    int kind = 0;
    explicit Movie(const std::string& path) {
        error = MacOpenMovie(path.c_str(), &movie, &width, &height, &duration, &kind);
    }
    ~Movie() { MacCloseMovie(movie); }
    // The frame read in that mode, or its error.
    int Grab(int64_t position, int mode, const uint32_t** pixels) {
        uint32_t* out = nullptr;
        int32_t w = 0, h = 0, row = 0;
        const int result = MacGetMovieFrame(movie, position, mode, &out, &w, &h, &row);
        if (result == 0) {
            EXPECT_EQ(w, kWidth);
            EXPECT_EQ(h, kHeight);
            EXPECT_EQ(row, kWidth);
        }
        *pixels = out;
        return result;
    }
};

}  // namespace

TEST(MoviePlayer, FramesReadOffScreenEqualFfmpegsDecode) {
    const Videos& videos = TestVideos();
    const struct {
        const char* name;
        std::string path;
        int frames;
        uint32_t duration;
        bool exact;
    } rows[] = {
        {"H.264 MP4, solid colours", videos.solid, 20, 2000, true},
        {"VP9 WebM, test pattern", videos.pattern9, 10, 1000, false},
        {"MJPEG AVI, test pattern", videos.patternJpeg, 10, 1000, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::vector<uint32_t>> expected = FfmpegFrames(row.path);
        ASSERT_EQ(expected.size(), size_t(row.frames));
        Movie m(row.path);
        ASSERT_EQ(m.error, 0);
        EXPECT_EQ(m.width, kWidth);
        EXPECT_EQ(m.height, kHeight);
        EXPECT_EQ(m.kind, QZ_MOVIE_KIND);
        EXPECT_NEAR(double(m.duration), double(row.duration), 30.0);
        EXPECT_EQ(MacGetMovieFrameCount(m.movie), row.frames);
        auto check = [&](const uint32_t* pixels, int frame) {
            ASSERT_NE(pixels, nullptr);
            if (row.exact) {
                EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + expected[frame].size()), expected[frame])
                    << "frame " << frame;
            } else {
                EXPECT_GT(Psnr(pixels, expected[frame]), 40.0) << "frame " << frame;
            }
        };
        const uint32_t* pixels = nullptr;
        for (int f = 0; f < row.frames; ++f) {
            ASSERT_EQ(m.Grab(f, QZ_MOVIEFRAME_NUMBER, &pixels), 0) << f;
            check(pixels, f);
        }
        EXPECT_EQ(m.Grab(row.frames, QZ_MOVIEFRAME_NUMBER, &pixels), ERR_VIDEOFRAME);
        // Backwards rewinds; the next frame follows the one read; a time gives the frame shown then.
        ASSERT_EQ(m.Grab(5, QZ_MOVIEFRAME_NUMBER, &pixels), 0);
        ASSERT_EQ(m.Grab(2, QZ_MOVIEFRAME_NUMBER, &pixels), 0);
        check(pixels, 2);
        ASSERT_EQ(m.Grab(0, QZ_MOVIEFRAME_NEXT, &pixels), 0);
        check(pixels, 3);
        ASSERT_EQ(m.Grab(2, QZ_MOVIEFRAME_NUMBER, &pixels), 0);
        check(pixels, 2);
        ASSERT_EQ(m.Grab(750, QZ_MOVIEFRAME_TIME, &pixels), 0);
        check(pixels, 7);
        EXPECT_EQ(MacGetMovieTime(m.movie), 700u);
        ASSERT_EQ(m.Grab(0, QZ_MOVIEFRAME_NEXT, &pixels), 0);
        check(pixels, 8);
        EXPECT_EQ(m.Grab(row.duration, QZ_MOVIEFRAME_TIME, &pixels), ERR_VIDEOFRAME);
    }
}

// Frame count, frames by number (first, middle, last, past the last) and by time: ffmpeg's.
TEST(MoviePlayer, FilmsOfEveryContainerGiveFfmpegsFrames) {
    const Films& films = TestFilms();
    for (size_t i = 0; i < std::size(kFilms); ++i) {
        const Film& film = kFilms[i];
        SCOPED_TRACE(film.name);
        const std::vector<std::vector<uint32_t>>& expected = films.frames[i];
        ASSERT_EQ(expected.size(), size_t(kFilmFrames));
        qzMovie* movie = nullptr;
        int32_t width = 0, height = 0;
        uint32_t duration = 0;
        int kind = 0;
        ASSERT_EQ(MacOpenMovie((films.dir / film.file).c_str(), &movie, &width, &height, &duration, &kind), 0);
        EXPECT_EQ(width, film.width);
        EXPECT_EQ(height, film.height);
        EXPECT_NEAR(double(duration), double(kFilmMs), 45.0);
        EXPECT_EQ(MacGetMovieFrameCount(movie), kFilmFrames);
        const struct {
            int64_t position;
            int mode;
            int frame;  // -1: refused
        } reads[] = {
            {0, QZ_MOVIEFRAME_NUMBER, 0},
            {kFilmFrames / 2, QZ_MOVIEFRAME_NUMBER, kFilmFrames / 2},
            {kFilmFrames - 1, QZ_MOVIEFRAME_NUMBER, kFilmFrames - 1},
            {kFilmFrames, QZ_MOVIEFRAME_NUMBER, -1},
            {1000, QZ_MOVIEFRAME_TIME, 25},
            {0, QZ_MOVIEFRAME_NEXT, 26},
            {500, QZ_MOVIEFRAME_TIME, 12},
            {0, QZ_MOVIEFRAME_NUMBER, 0},
        };
        for (const auto& read : reads) {
            SCOPED_TRACE(testing::Message() << "mode " << read.mode << " at " << read.position);
            uint32_t* pixels = nullptr;
            int32_t w = 0, h = 0, rowPixels = 0;
            const int error = MacGetMovieFrame(movie, read.position, read.mode, &pixels, &w, &h, &rowPixels);
            if (read.frame < 0) {
                EXPECT_EQ(error, ERR_VIDEOFRAME);
                continue;
            }
            EXPECT_EQ(error, 0);
            if (error) continue;
            ASSERT_EQ(w, film.width);
            ASSERT_EQ(h, film.height);
            ASSERT_GE(rowPixels, film.width);
            double psnr = 0;
            EXPECT_EQ(NearestFrame(pixels, w, h, rowPixels, expected, &psnr), read.frame);
            EXPECT_GT(psnr, 40.0);
        }
        MacCloseMovie(movie);
    }
}

// Frames of 2 MB and more are decoded into buffers of the player's own, all planes in one block:
// read in order and again after a rewind, every frame equals ffmpeg's decode, whatever the
// planes' sizes.
TEST(MoviePlayer, LargeFramesEqualFfmpegsDecode) {
    TempDir dir;
    const struct {
        const char* name;
        int width, height;
        const char* pixels;
    } rows[] = {
        {"1080p, 4:2:0", 1920, 1080, "yuv420p"},
        {"720p, 4:4:4", 1280, 720, "yuv444p"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / (std::string(row.pixels) + ".mp4");
        const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
        Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + size + ":r=10:d=0.4 -c:v libx264 -pix_fmt " +
              row.pixels + " '" + path + "'");
        const std::string raw = Shell("ffmpeg -nostdin -v error -i '" + path +
                                      "' -vsync passthrough -sws_flags bicubic+accurate_rnd+full_chroma_int "
                                      "-f rawvideo -pix_fmt bgra -");
        const size_t frameBytes = size_t(row.width) * size_t(row.height) * 4;
        ASSERT_EQ(raw.size(), 4 * frameBytes);
        qzMovie* movie = nullptr;
        int32_t width = 0, height = 0;
        uint32_t duration = 0;
        int kind = 0;
        ASSERT_EQ(MacOpenMovie(path.c_str(), &movie, &width, &height, &duration, &kind), 0);
        for (int frame : {0, 1, 2, 3, 1}) {
            uint32_t* pixels = nullptr;
            int32_t w = 0, h = 0, rowPixels = 0;
            ASSERT_EQ(MacGetMovieFrame(movie, frame, QZ_MOVIEFRAME_NUMBER, &pixels, &w, &h, &rowPixels), 0) << frame;
            ASSERT_EQ(w, row.width);
            ASSERT_EQ(h, row.height);
            ASSERT_EQ(rowPixels, row.width);
            EXPECT_EQ(std::memcmp(pixels, raw.data() + size_t(frame) * frameBytes, frameBytes), 0) << "frame " << frame;
        }
        MacCloseMovie(movie);
    }
}

// AVIs whose frames are reordered (B-frames) are read from their start at every rewind: grabbed
// back and forth many times, by number and by time, each read gives the frame asked for, with or
// without sound beside the pictures.
TEST(MoviePlayer, ReorderedAvisGrabbedBackAndForthGiveTheFramesAskedFor) {
    TempDir dir;
    const std::string pictures =
        "-f lavfi -i \"color=s=64x48:d=3:r=15,format=yuv444p,geq=lum='16+N*4':cb=128:cr=128\" ";
    const struct {
        const char* file;
        std::string sources, options;
    } films[] = {
        {"pcm.avi", pictures + "-f lavfi -i sine=d=3", "-c:v mpeg4 -bf 2 -q:v 2 -c:a pcm_s16le"},
        {"mp3.avi", pictures + "-f lavfi -i sine=d=3", "-c:v mpeg4 -bf 2 -q:v 2 -vtag xvid -c:a libmp3lame"},
        {"silent.avi", pictures, "-c:v mpeg4 -bf 2 -q:v 2"},
    };
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        const std::string path = dir / film.file;
        Shell("ffmpeg -nostdin -v error -y " + film.sources + " " + film.options + " -pix_fmt yuv420p '" + path + "'");
        const std::vector<std::vector<uint32_t>> expected = FfmpegFrames(path, 64, 48);
        ASSERT_EQ(expected.size(), 45u);
        Movie m(path);
        ASSERT_EQ(m.error, 0);
        // Frames 8 and 1 by number, 6 (at 440 ms) and 1 (at 100 ms) by time, 40 times each.
        const struct {
            int64_t position;
            int mode, frame;
        } reads[] = {{8, QZ_MOVIEFRAME_NUMBER, 8},
                     {1, QZ_MOVIEFRAME_NUMBER, 1},
                     {440, QZ_MOVIEFRAME_TIME, 6},
                     {100, QZ_MOVIEFRAME_TIME, 1}};
        for (int round = 0; round < 40; ++round) {
            for (const auto& read : reads) {
                const uint32_t* pixels = nullptr;
                ASSERT_EQ(m.Grab(read.position, read.mode, &pixels), 0) << "round " << round << " at " << read.position;
                double psnr = 0;
                ASSERT_EQ(NearestFrame(pixels, 64, 48, 64, expected, &psnr), read.frame)
                    << "round " << round << " at " << read.position;
            }
        }
    }
}

TEST(MoviePlayer, FilesThatAreNoMovieAreRefusedQuietly) {
    const Videos& videos = TestVideos();
    TempDir dir;
    const std::string mp4 = ReadFile(videos.solid);
    // An AVI whose video is in a format no decoder knows.
    std::string unknown = ReadFile(videos.patternJpeg);
    for (size_t at = unknown.find("MJPG"); at != std::string::npos; at = unknown.find("MJPG", at))
        unknown.replace(at, 4, "QZ9X");
    const struct {
        const char* name;
        std::string data;
    } rows[] = {
        {"text", "This is no video at all.\n"},
        {"sound only", ReadFile(videos.sound)},
        {"cut short", mp4.substr(0, mp4.size() / 2)},
        {"unknown codec", unknown},
        {"empty", ""},
    };
    // FFmpeg's complaints would go to standard error: it is caught in a file meanwhile.
    const std::string errors = dir / "stderr.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    const int caught = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(caught, 0);
    dup2(caught, 2);
    std::vector<std::string> failures;
    for (const auto& row : rows) {
        const std::string path = dir / "bad.bin";
        WriteFile(path, row.data);
        ClearErrorArg();
        Movie m(path);
        if (m.error != ERR_LOADVIDEO || m.movie || std::string(GetErrorArgString()) != path)
            failures.push_back(std::string(row.name) + ": " + std::to_string(m.error));
    }
    Movie missing(dir / "missing.mp4");
    if (missing.error != ERR_LOADVIDEO) failures.push_back("missing: " + std::to_string(missing.error));
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(caught);
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(errors), "");
}

class MovieInWindow : public HostTest {
protected:
    void SetUp() override { StartPlatform("headless"); }
    void TearDown() override {
        for (qzMacWindow* r : records) MacFreeWindowRecord(r);
        HostTest::TearDown();
    }
    qzMacWindow* OpenedWindow(int32_t id, int32_t width, int32_t height) {
        qzMacWindow* r = nullptr;
        EXPECT_EQ(MacAllocWindowRecord(nullptr, FakeDisplay(id), &r), 0);
        records.push_back(r);
        qzBackendDisplayFrame f;
        f.scriptId = id;
        f.title = "movie";
        f.width = width;
        f.height = height;
        EXPECT_EQ(MacDetermineBorderSizes(0, &f.borders), 0);
        EXPECT_EQ(MacOpenDisplay(r, f, 1, nullptr), 0);
        Drain();
        return r;
    }
    uint32_t At(qzMacWindow* r, int32_t x, int32_t y) {
        const qzHostFrame* f = BackendWindowFrame(r);
        return f->pixels[size_t(y) * f->width + x] & 0xFFFFFF;
    }
    std::vector<qzMacWindow*> records;
};

TEST_F(MovieInWindow, PlaysByItsClockEndsOnceAndQueuesItsSound) {
    const Videos& videos = TestVideos();
    const std::vector<std::vector<uint32_t>> expected = FfmpegFrames(videos.solid);
    ASSERT_EQ(expected.size(), 20u);
    const uint32_t red = expected[0][0] & 0xFFFFFF, blue = expected[19][0] & 0xFFFFFF;
    ManualClock clock;
    qzMacWindow* window = OpenedWindow(1, 80, 60);
    Movie m(videos.solid);
    ASSERT_EQ(m.error, 0);
    int ends = 0;
    SetMovieEndHandler(
        m.movie, [](qzMovie*, void* data) { ++*static_cast<int*>(data); }, &ends);

    // The frames are scaled to the rectangle; the rest of the window is left alone.
    MacAttachMovie(m.movie, window, 8, 4, 32, 24, 32);
    EXPECT_TRUE(MovieTimerInstalled());
    EXPECT_EQ(GetMovieVolume(m.movie), 128);
    EXPECT_PRED2(Drawn, At(window, 8, 4), red);
    EXPECT_PRED2(Drawn, At(window, 39, 27), red);
    EXPECT_EQ(At(window, 40, 28), 0u);
    EXPECT_EQ(At(window, 7, 3), 0u);

    clock.AdvanceMs(900);
    MacMovieTask();
    EXPECT_PRED2(Drawn, At(window, 20, 10), red);
    EXPECT_EQ(MacGetMovieTime(m.movie), 900u);
    // A pause holds the clock.
    MacPauseMovie(m.movie);
    clock.AdvanceMs(5000);
    MacMovieTask();
    EXPECT_EQ(MacGetMovieTime(m.movie), 900u);
    MacStartMovie(m.movie);
    clock.AdvanceMs(300);
    MacMovieTask();
    EXPECT_PRED2(Drawn, At(window, 20, 10), blue);
    EXPECT_EQ(MacGetMovieTime(m.movie), 1200u);
    EXPECT_EQ(ends, 0);

    // The sound decoded so far, read as heard from the movie's start (1.2 s ago): more than a
    // second of the sine (it is decoded ahead of the clock), at half volume.
    uint32_t rate = 0, channels = 0;
    GetMovieAudioFormat(m.movie, &rate, &channels);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 1u);
    std::vector<int16_t> sound(44100 * 3);
    const uint32_t got = ReadMovieAudio(m.movie, sound.data(), uint32_t(sound.size()), -1.2);
    EXPECT_GT(got, 44100u);
    EXPECT_LT(got, 44100u * 2);
    int crossings = 0, peak = 0;
    for (uint32_t i = 4410; i < 4410 + 44100; ++i) {
        crossings += (sound[i - 1] < 0) != (sound[i] < 0);
        peak = std::max(peak, std::abs(int(sound[i])));
    }
    EXPECT_NEAR(crossings, 880, 10);            // two a period
    EXPECT_NEAR(peak, 0.125 * 32767 / 2, 800);  // ffmpeg's sine source has amplitude 1/8
    // Read for now (1.2 s), the sound decoded ahead is not due yet: once it has stayed so for a
    // while (read again a quarter of a second later, as heard from the same time), silence until
    // it is.
    std::vector<int16_t> early(44100, 1);
    EXPECT_EQ(ReadMovieAudio(m.movie, early.data(), uint32_t(early.size()), 0.0), 0u) << "none left to read";
    clock.AdvanceMs(250);
    const uint32_t silent = ReadMovieAudio(m.movie, early.data(), uint32_t(early.size()), -0.25);
    EXPECT_NEAR(double(silent) / 44100 + 1.2, double(got) / 44100, 0.03);
    EXPECT_EQ(std::count(early.begin(), early.begin() + silent, int16_t(0)), std::ptrdiff_t(silent));

    // Past the end: the time told stops at the end until the timer comes, then one end call,
    // however often it comes.
    clock.AdvanceMs(1000);
    EXPECT_EQ(MacGetMovieTime(m.movie), m.duration);
    MacMovieTask();
    MacMovieTask();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(MovieEnded(m.movie));
    EXPECT_PRED2(Drawn, At(window, 20, 10), blue);

    // The timer stays while another movie is in a window.
    qzMacWindow* other = OpenedWindow(2, 80, 60);
    Movie second(videos.pattern9);
    ASSERT_EQ(second.error, 0);
    MacAttachMovie(second.movie, other, 0, 0, kWidth, kHeight, 64);
    MacStopMovie(m.movie);
    EXPECT_TRUE(MovieTimerInstalled());
    EXPECT_EQ(MacGetMovieTime(m.movie), 0u);
    MacStopMovie(second.movie);
    EXPECT_FALSE(MovieTimerInstalled());

    // Attached again, it plays from the start and may end once more.
    MacAttachMovie(m.movie, window, 8, 4, 32, 24, 64);
    EXPECT_PRED2(Drawn, At(window, 20, 10), red);
    clock.AdvanceMs(2500);
    MacMovieTask();
    EXPECT_EQ(ends, 2);
    MacStopMovie(m.movie);
}

// Paused while the movie timer is late (a busy main thread), a movie shows the frame of the time it
// stands at, not the one the timer drew last: the solid film is red for a second, then blue.
TEST_F(MovieInWindow, PausedMovieShowsTheFrameOfItsTime) {
    const Videos& videos = TestVideos();
    const std::vector<std::vector<uint32_t>> expected = FfmpegFrames(videos.solid);
    ASSERT_EQ(expected.size(), 20u);
    const uint32_t red = expected[0][0] & 0xFFFFFF, blue = expected[19][0] & 0xFFFFFF;
    ManualClock clock;
    qzMacWindow* window = OpenedWindow(1, 80, 60);
    Movie m(videos.solid);
    ASSERT_EQ(m.error, 0);
    MacAttachMovie(m.movie, window, 0, 0, kWidth, kHeight, 64);
    EXPECT_PRED2(Drawn, At(window, 10, 10), red);
    clock.AdvanceMs(1500);
    MacPauseMovie(m.movie);
    EXPECT_EQ(MacGetMovieTime(m.movie), 1500u);
    EXPECT_PRED2(Drawn, At(window, 10, 10), blue);
    MacStopMovie(m.movie);
}

// Sound that starts afresh, when the movie starts, when it starts again after a stop and after a
// seek, starts with the samples where the clock stood, however late the sound side comes to read
// them and whatever it still holds to play before them; it goes on from there without a gap; and
// while the movie moves it hands out nothing. So also in films whose sound starts before their
// pictures by its encoder's delay (FLV with AAC or MP3, an MP4 moved by -itsoffset): the sound
// before the pictures' start, or before where a seek lands, is not heard.
TEST_F(MovieInWindow, SoundStartsWhereTheClockStoodAfterStartsAndSeeks) {
    TempDir dir;
    // A sweep, whose every block is unlike every other.
    const std::string sources = std::string("ffmpeg -nostdin -v error -y -f lavfi -i color=c=") + kRed +
                                ":s=64x48:r=25:d=2 -f lavfi -i \"aevalsrc='0.5*sin(2*PI*(200+400*t)*t)':d=2:s=44100\" ";
    const struct {
        const char* file;
        std::string make;
    } films[] = {
        {"sweep.mp4", sources + "-c:v libx264 -pix_fmt yuv420p -c:a aac sweep.mp4"},
        {"aac.flv", sources + "-c:v libx264 -pix_fmt yuv420p -c:a aac aac.flv"},
        {"mp3.flv", sources + "-c:v flv1 -c:a libmp3lame mp3.flv"},
        {"offset.mp4", "ffmpeg -nostdin -v error -y -itsoffset 0.5 -i sweep.mp4 -c copy offset.mp4"},
        {"bframes-pcm.avi", sources + "-c:v mpeg4 -bf 2 -c:a pcm_s16le bframes-pcm.avi"},
    };
    ManualClock clock;
    qzMacWindow* window = OpenedWindow(1, 80, 60);
    for (const auto& film : films) {
        SCOPED_TRACE(film.file);
        const std::string path = dir / film.file;
        Shell("cd '" + dir.path() + "' && " + film.make);
        const std::string raw = Shell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -ac 1 -f s16le -");
        std::vector<int16_t> reference(raw.size() / 2);
        std::memcpy(reference.data(), raw.data(), reference.size() * 2);
        ASSERT_GT(reference.size(), 44100u * 3 / 2);
        // ffmpeg's decode starts with the sound's first sample; the pictures start this many later.
        auto startTime = [&](const char* stream) {
            return std::stod(Shell("ffprobe -v error -select_streams " + std::string(stream) +
                                   " -show_entries stream=start_time -of csv=p=0 '" + path + "'"));
        };
        const int64_t pictures = std::lround((startTime("v:0") - startTime("a:0")) * 44100);
        Movie m(path);
        ASSERT_EQ(m.error, 0);
        constexpr uint32_t kBlock = 441;  // 10 ms
        // Reads a block as heard after `queued` blocks: where it lies in ffmpeg's decode from the
        // pictures' start, each sample within 20 levels (a decoder that starts afresh rounds a little
        // otherwise); -1: nowhere.
        auto read = [&](uint32_t queued) {
            std::vector<int16_t> block(kBlock);
            if (ReadMovieAudio(m.movie, block.data(), kBlock, queued * kBlock / 44100.0) != kBlock) return int64_t(-2);
            auto near = [](int16_t a, int16_t b) { return std::abs(a - b) <= 20; };
            auto at = std::search(reference.begin(), reference.end(), block.begin(), block.end(), near);
            return at == reference.end() ? int64_t(-1) : int64_t(at - reference.begin()) - pictures;
        };
        const struct {
            const char* name;
            std::function<void()> start;
            int64_t from;   // the first sample heard
            int late;       // ms the sound side comes after the clock started
            uint32_t held;  // blocks it still holds to play
        } starts[] = {
            {"started", [&] { MacAttachMovie(m.movie, window, 0, 0, 32, 24, 64); }, 0, 80, 0},
            {"sought while playing", [&] { MacSeekMovie(m.movie, 1000); }, 44100, 80, 0},
            {"sought back", [&] { MacSeekMovie(m.movie, 250); }, 11025, 80, 0},
            {"sought, sound held", [&] { MacSeekMovie(m.movie, 1500); }, 66150, 0, 1},
            {"started again, sound held",
             [&] {
                 MacStopMovie(m.movie);
                 MacAttachMovie(m.movie, window, 0, 0, 32, 24, 64);
             },
             0, 0, 1},
        };
        for (const auto& s : starts) {
            SCOPED_TRACE(s.name);
            s.start();
            clock.AdvanceMs(s.late);
            // The container's times are whole milliseconds in FLV: the pictures' start within one.
            EXPECT_NEAR(read(s.held), s.from, 30) << s.late << " ms after the clock started";
            clock.AdvanceMs(5);
            EXPECT_NEAR(read(s.held + 1), s.from + kBlock, 30) << "the next block";
        }
        HoldMovieSound(m.movie);
        std::vector<int16_t> block(kBlock);
        EXPECT_EQ(ReadMovieAudio(m.movie, block.data(), kBlock, 0.0), 0u) << "held";
        MacStopMovie(m.movie);
    }
}

// Sound read as an output takes it, 100 ms at a time, as heard after what the output holds. An
// output that falls behind the clock for a moment (a busy machine) and then takes what it owes at
// once hears every sample on time: the sound goes on from where the last read ended, nothing passed
// over and no silence put in. An output that ran dry hears the sound after it late: that sound goes
// on where it was too, and only a lateness that lasts is made good by passing over sound.
TEST_F(MovieInWindow, SoundIsHandedOutWholeWhileTheOutputCatchesUp) {
    TempDir dir;
    const std::string path = dir / "sweep.mov";
    Shell(std::string("ffmpeg -nostdin -v error -y -f lavfi -i color=c=") + kRed +
          ":s=64x48:r=25:d=2 -f lavfi -i \"aevalsrc='0.5*sin(2*PI*(200+400*t)*t)':d=2:s=44100\" -c:v mjpeg "
          "-c:a pcm_s16le '" +
          path + "'");
    const std::string raw = Shell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f s16le -");
    std::vector<int16_t> reference(raw.size() / 2);
    std::memcpy(reference.data(), raw.data(), reference.size() * 2);
    ASSERT_GT(reference.size(), 44100u * 3 / 2);
    constexpr uint32_t kBlock = 4410;  // 100 ms
    // What the output does, step by step: r reads a block; pN plays N ms (the clock moves on and
    // the output takes what it holds, running dry when that is less); sN stalls N ms (the clock
    // moves on, the output takes nothing); cN catches up, taking N ms of what it holds at once.
    const struct {
        const char* name;
        const char* steps;
        std::vector<int> starts;  // where each read begins (ms of the sound)
    } rows[] = {
        {"falls behind by 120 ms, then catches up", "r p50 r s120 c50 r c70 p40 r p100 r", {0, 100, 200, 300, 400}},
        {"falls behind twice", "r p50 r s100 c40 r c60 p20 s90 c30 r c60 p100 r", {0, 100, 200, 300, 400}},
        {"runs dry for 100 ms", "r p50 r p250 r p100 r p100 r p100 r", {0, 100, 200, 300, 400, 600}},
        // Late by 60 ms for a while, then stalled 100 ms more: only the 60 ms that lasted are
        // passed over, once the output has played on after the stall, and the sound is on time
        // after its catch-up, not early.
        {"runs dry for 60 ms, then stalls",
         "r p50 r p210 r p100 r p100 r s100 r c100 p100 r",
         {0, 100, 200, 300, 400, 500, 660}},
        // Read first 300 ms after the start: the sound starts where the clock stands. A stall right
        // after is a moment, not a lateness that lasted since the start.
        {"comes late, then stalls", "s300 r s100 r c100 p100 r", {300, 400, 500}},
        // Read twice while catching up, a long stall between: the output played too little
        // meanwhile for the lateness seen to have lasted.
        {"read in two catch-ups a stall apart",
         "r p50 r p100 r s80 c20 r c60 s250 c150 r c100 p20 r",
         {0, 100, 200, 300, 400, 500}},
    };
    ManualClock clock;
    qzMacWindow* window = OpenedWindow(1, 80, 60);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Movie m(path);
        ASSERT_EQ(m.error, 0);
        MacAttachMovie(m.movie, window, 0, 0, 32, 24, 64);
        int held = 0;  // ms of sound the output holds
        std::vector<int> starts;
        for (const char* step = row.steps; *step; step += *step == ' ') {
            const char what = *step++;
            char* after = nullptr;
            const int ms = int(std::strtol(step, &after, 10));
            step = after;
            if (what == 'p' || what == 's') {
                // The movie timer decodes the sound ahead of the clock as it goes.
                clock.AdvanceMs(uint64_t(ms));
                MacMovieTask();
                if (what == 'p') held = std::max(0, held - ms);
            } else if (what == 'c') {
                held -= ms;
            } else {
                std::vector<int16_t> block(kBlock);
                ASSERT_EQ(ReadMovieAudio(m.movie, block.data(), kBlock, held / 1000.0), kBlock);
                // Where the block lies in ffmpeg's decode: the first 441 samples found, the rest
                // after them.
                auto at = std::search(reference.begin(), reference.end(), block.begin(), block.begin() + 441);
                const bool whole = at != reference.end() && reference.end() - at >= kBlock &&
                                   std::equal(block.begin(), block.end(), at);
                starts.push_back(whole ? int(std::lround((at - reference.begin()) / 44.1)) : -1);
                held += 100;
            }
        }
        EXPECT_EQ(starts, row.starts) << "ms of the sound each read begins at (-1: not the sound as it is)";
        MacStopMovie(m.movie);
    }
}

// The frames go into the window's framebuffer as opaque pixels, whether the rectangle lies inside
// the window or reaches past its edges (where they are cut off), and also from a film whose frames
// have an alpha channel.
TEST_F(MovieInWindow, FramesAreOpaqueAndCutOffAtTheWindowsEdges) {
    const Videos& videos = TestVideos();
    ManualClock clock;
    qzMacWindow* window = OpenedWindow(1, 80, 60);
    const qzHostFrame* f = BackendWindowFrame(window);
    const struct {
        const std::string& film;
        int32_t x, y, width, height;
    } boxes[] = {{videos.solid, 0, 0, 80, 60},
                 {videos.solid, 8, 4, 32, 24},
                 {videos.solid, 40, 30, kWidth, kHeight},
                 {videos.solid, -10, -20, kWidth, kHeight},
                 {videos.translucent, 8, 4, kWidth, kHeight}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.film + " at " + std::to_string(box.x) + "," + std::to_string(box.y));
        const uint32_t red = FfmpegFrames(box.film)[0][0] & 0xFFFFFF;
        Movie m(box.film);
        ASSERT_EQ(m.error, 0);
        MacRectFill(window, 0, 0, 80, 60, 0);
        MacAttachMovie(m.movie, window, box.x, box.y, box.width, box.height, 64);
        for (int32_t y = 0; y < 60; ++y) {
            for (int32_t x = 0; x < 80; ++x) {
                const bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                const uint32_t pixel = f->pixels[size_t(y) * 80 + x];
                ASSERT_EQ(pixel >> 24, 0xFFu) << x << "," << y;
                if (inside)
                    ASSERT_PRED2(Drawn, pixel & 0xFFFFFF, red) << x << "," << y;
                else
                    ASSERT_EQ(pixel & 0xFFFFFF, 0u) << x << "," << y;
            }
        }
        MacStopMovie(m.movie);
    }
}

// Each film plays to its end in a window of its own size and at the bottom right corner of a
// larger one: its pictures are ffmpeg's frames of the time, inside its box only, and it ends once,
// at its own end.
TEST_F(MovieInWindow, FilmsOfEveryContainerPlayToTheirEndInsideTheirBox) {
    const Films& films = TestFilms();
    for (size_t i = 0; i < std::size(kFilms); ++i) {
        const Film& film = kFilms[i];
        const std::vector<std::vector<uint32_t>>& expected = films.frames[i];
        ASSERT_EQ(expected.size(), size_t(kFilmFrames));
        for (bool corner : {false, true}) {
            SCOPED_TRACE(testing::Message() << film.name << (corner ? " in the corner" : " in a window of its size"));
            ManualClock clock;
            const int32_t windowWidth = corner ? 320 : film.width, windowHeight = corner ? 240 : film.height;
            const int32_t x = windowWidth - film.width, y = windowHeight - film.height;
            qzMacWindow* window = OpenedWindow(int32_t(records.size() + 1), windowWidth, windowHeight);
            const qzHostFrame* f = BackendWindowFrame(window);
            MacRectFill(window, 0, 0, windowWidth, windowHeight, 0);
            Movie m(films.dir / film.file);
            ASSERT_EQ(m.error, 0);
            int ends = 0;
            SetMovieEndHandler(
                m.movie, [](qzMovie*, void* data) { ++*static_cast<int*>(data); }, &ends);
            auto check = [&](int frame) {
                double psnr = 0;
                EXPECT_EQ(NearestFrame(&f->pixels[size_t(y) * f->width + x], film.width, film.height, f->width,
                                       expected, &psnr),
                          frame);
                EXPECT_GT(psnr, 25.0);
                int outside = 0;
                for (int32_t py = 0; py < windowHeight; ++py)
                    for (int32_t px = 0; px < windowWidth; ++px)
                        if ((px < x || py < y) && (f->pixels[size_t(py) * f->width + px] & 0xFFFFFF) != 0) ++outside;
                EXPECT_EQ(outside, 0) << "pixels drawn outside the box";
            };
            MacAttachMovie(m.movie, window, x, y, film.width, film.height, 64);
            check(0);
            clock.AdvanceMs(610);
            MacMovieTask();
            check(15);
            clock.AdvanceMs(kFilmMs - 610 - 20);
            MacMovieTask();
            EXPECT_FALSE(MovieEnded(m.movie));
            check(kFilmFrames - 1);
            clock.AdvanceMs(60);
            MacMovieTask();
            MacMovieTask();
            EXPECT_TRUE(MovieEnded(m.movie));
            EXPECT_EQ(ends, 1);
            check(kFilmFrames - 1);
            MacStopMovie(m.movie);
        }
    }
}

// Films whose frame count and length the container does not tell plainly (or tells wrongly): as
// many frames as a full decode by ffprobe gives, a length within one frame of where ffprobe's last
// frame ends, the last frame read by its number and the frame at the end by its time, and played in
// a window each ends when its frames do, its time then its length (a damaged film too, where its
// data ends). A film whose sound outlasts its pictures lasts as long as its sound, which is heard
// whole, second by second, however long after the last picture it goes on.
TEST_F(MovieInWindow, FilmsMeasuredAsTheirDecodeGoes) {
    TempDir dir;
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y ";
    const std::string twoRates =
        "-filter_complex '[0:v]settb=1/1000[a];[1:v]settb=1/1000[b];[a][b]concat=n=2:v=1[v]' "
        "-map '[v]' ";
    const struct {
        const char* name;
        const char* file;
        std::string make;  // the ffmpeg arguments after the sources
        bool twoRates;     // a second of 25 frames, then 2.4 s of 10 a second
        // Made as Matroska, then copied into this file by ffmpeg -c copy (null: made as it is).
        const char* rewrapped = nullptr;
        int keepPercent = 100;  // the file cut short to this share of its bytes
        double soundEnds = 0;   // seconds: where its sound ends, after its pictures (0: none such)
    } films[] = {
        {"H.264 Matroska of two frame rates", "vfr.mkv", twoRates + "-c:v libx264 -pix_fmt yuv420p", true},
        // Its edit list leaves out the last frame that the container lists, and its length stops
        // short of the frames that are shown.
        {"H.264 MP4 of two frame rates copied from Matroska", "vfr.mp4", twoRates + "-c:v libx264 -pix_fmt yuv420p",
         true, "vfr-source.mkv"},
        {"H.264 Matroska of two frame rates whose header says 25 a second", "vfr25.mkv",
         "-vf \"setpts='if(lt(N,25),N,25+(N-25)*2.5)/25/TB'\" -fps_mode passthrough -r 25 -c:v libx264 "
         "-pix_fmt yuv420p",
         false},
        {"MJPEG Matroska of two frame rates", "vfr-mjpeg.mkv", twoRates + "-c:v mjpeg -pix_fmt yuvj420p", true},
        {"MPEG-1 transport stream", "mpeg1.ts", "-c:v mpeg1video", false},
        {"MPEG-2 transport stream", "mpeg2.ts", "-c:v mpeg2video", false},
        {"MPEG-2 transport stream, 0.5% of its bytes damaged", "damaged.ts", "-c:v mpeg2video", false},
        // Its sound's encoder delay puts an empty chunk in place of the second frame: the header
        // and the index count a frame more than there is.
        {"MPEG-4 AVI with MP3 sound", "mpeg4.avi", "-f lavfi -i sine=d=2 -c:v mpeg4 -g 10 -c:a libmp3lame", false},
        // Cut short, the header promises the frames of the whole film, and the last packet holds
        // part of a frame.
        {"MJPEG AVI cut to 30% of its bytes", "cut-mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p", false, nullptr, 30},
        {"MPEG-4 AVI with MP3 sound cut to 30% of its bytes", "cut-mpeg4.avi",
         "-f lavfi -i sine=d=2 -c:v mpeg4 -g 10 -c:a libmp3lame", false, nullptr, 30},
        {"H.264 MP4 whose AAC sound lasts 4 s", "long.mp4",
         "-f lavfi -i sine=d=4 -c:v libx264 -pix_fmt yuv420p -c:a aac", false, nullptr, 100, 4},
        // A bit flipped in its table of frame sizes puts all but its first frame past the file's end.
        {"H.264 MP4 whose table of frame sizes is damaged", "sizes.mp4", "-c:v libx264 -pix_fmt yuv420p", false},
        {"MJPEG AVI whose sound lasts 14 s", "long.avi",
         "-f lavfi -i sine=d=14 -c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le", false, nullptr, 100, 14},
    };
    for (const auto& film : films) {
        SCOPED_TRACE(film.name);
        const std::string path = dir / film.file;
        const std::string sources = film.twoRates
                                        ? std::string("-f lavfi -i color=c=") + kRed +
                                              ":s=64x48:d=1:r=25 -f lavfi -i color=c=" + kBlue + ":s=64x48:d=2.4:r=10 "
                                        : std::string("-f lavfi -i testsrc=s=64x48:r=25:d=") +
                                              (std::string(film.file) == "vfr25.mkv" ? "1.96 " : "2 ");
        if (film.rewrapped) {
            Shell(ffmpeg + sources + film.make + " '" + (dir / film.rewrapped) + "'");
            Shell(ffmpeg + "-i '" + (dir / film.rewrapped) + "' -c copy '" + path + "'");
        } else {
            Shell(ffmpeg + sources + film.make + " '" + path + "'");
        }
        if (film.keepPercent < 100) {
            const std::string bytes = ReadFile(path);
            WriteFile(path, bytes.substr(0, bytes.size() * film.keepPercent / 100));
        }
        if (std::string(film.file) == "sizes.mp4") {
            std::string bytes = ReadFile(path);
            const size_t sizes = bytes.find("stsz");
            ASSERT_NE(sizes, std::string::npos);
            bytes[sizes + 20] ^= 0x10;  // the size of frame 1 grows by 1 MB
            WriteFile(path, bytes);
        }
        if (std::string(film.file) == "damaged.ts") {
            // Bytes changed at random places (the same each run).
            std::string bytes = ReadFile(path);
            uint32_t seed = 7;
            for (size_t i = 0; i < bytes.size() / 200; ++i) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = (seed >> 8) % bytes.size();
                seed = seed * 1103515245u + 12345u;
                bytes[at] = static_cast<char>(seed >> 16);
            }
            WriteFile(path, bytes);
        }
        // ffprobe's full decode: the count of frames, and each frame's time and duration.
        const std::string probe = "ffprobe -v quiet -select_streams v:0 ";
        const int64_t frames = std::atoll(
            Shell(probe + "-count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'").c_str());
        ASSERT_GT(frames, 0);
        double first = -1, last = 0, lastLength = 0;
        const std::string times =
            Shell(probe + "-show_entries frame=best_effort_timestamp_time,duration_time -of csv=p=0 '" + path + "'");
        for (size_t at = 0; at < times.size();) {
            const size_t end = times.find('\n', at);
            double t = 0, d = 0;
            // Lines of side data are empty.
            if (times[at] != '\n' && std::sscanf(times.c_str() + at, "%lf,%lf", &t, &d) >= 1) {
                if (first < 0) first = t;
                lastLength = d > 0 ? d : t - last;
                last = t;
            }
            at = end == std::string::npos ? times.size() : end + 1;
        }
        // A lone frame whose length ffprobe does not tell lasts a frame time of the films' 25 a second.
        if (lastLength <= 0) lastLength = 0.04;
        const double ends = film.soundEnds > 0 ? film.soundEnds : last + lastLength - first;
        Movie m(path);
        ASSERT_EQ(m.error, 0);
        EXPECT_EQ(MacGetMovieFrameCount(m.movie), frames);
        // Within half a frame; a damaged film, whose last frames ffprobe may time otherwise, within one.
        const bool damaged = std::string(film.file) == "damaged.ts";
        EXPECT_NEAR(m.duration / 1000.0, ends, (damaged ? 1.0 : 0.5) * lastLength + 1e-3)
            << "ffprobe's last frame ends at " << last + lastLength - first;
        const uint32_t* pixels = nullptr;
        EXPECT_EQ(m.Grab(frames - 1, QZ_MOVIEFRAME_NUMBER, &pixels), 0) << "the last frame";
        EXPECT_EQ(m.Grab(frames, QZ_MOVIEFRAME_NUMBER, &pixels), ERR_VIDEOFRAME) << "past the last frame";
        EXPECT_EQ(m.Grab(m.duration - 1, QZ_MOVIEFRAME_TIME, &pixels), 0) << "the frame at the end";
        ManualClock clock;
        qzMacWindow* window = OpenedWindow(int32_t(records.size() + 1), 64, 48);
        MacAttachMovie(m.movie, window, 0, 0, 64, 48, 64);
        uint32_t rate = 0, channels = 0;
        GetMovieAudioFormat(m.movie, &rate, &channels);
        // Up to its last second, the sound of each 0.4 s as the clock reaches it.
        int64_t played = 0;
        for (; played + 1400 < int64_t(film.soundEnds * 1000); played += 400) {
            SCOPED_TRACE(testing::Message() << "at " << played << " ms");
            MacMovieTask();
            std::vector<int16_t> sound(size_t(rate) * channels * 2 / 5);
            ASSERT_EQ(ReadMovieAudio(m.movie, sound.data(), rate * 2 / 5, 0.0), rate * 2 / 5);
            // The sine's peaks come a thousandth of a second apart: silence would come in runs.
            size_t longest = 0, run = 0;
            for (int16_t v : sound) longest = std::max(longest, run = std::abs(int(v)) < 200 ? run + 1 : 0);
            EXPECT_LT(longest, size_t(rate) * channels / 200);
            clock.AdvanceMs(400);
        }
        clock.AdvanceMs(int64_t(ends * 1000) + 150 - played);
        MacMovieTask();
        EXPECT_TRUE(MovieEnded(m.movie)) << "150 ms after the last frame's end";
        EXPECT_EQ(MacGetMovieTime(m.movie), m.duration) << "the time at the end";
        MacStopMovie(m.movie);
    }
}

TEST_F(MovieInWindow, TheMovieTimerDrivesPlaybackThroughTheEventLoop) {
    const Videos& videos = TestVideos();
    const std::vector<std::vector<uint32_t>> expected = FfmpegFrames(videos.solid);
    ASSERT_EQ(expected.size(), 20u);
    const uint32_t blue = expected[19][0] & 0xFFFFFF;
    ManualClock clock;
    qzMacWindow* window = OpenedWindow(1, 80, 60);
    Movie m(videos.solid);
    ASSERT_EQ(m.error, 0);
    MacAttachMovie(m.movie, window, 0, 0, kWidth, kHeight, 64);
    clock.AdvanceMs(1500);
    // Nothing but event passes: the timer wakes the loop, whose pass draws the frame now due.
    qztest::WaitUntil([&] {
        Drain();
        return Drawn(At(window, 10, 10), blue);
    });
    EXPECT_PRED2(Drawn, At(window, 10, 10), blue);
    MacStopMovie(m.movie);
    EXPECT_FALSE(MovieTimerInstalled());
}

}  // namespace movie_player_test
