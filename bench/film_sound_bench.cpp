// The sound of films that the platform's player plays, heard on a machine that is busy: while
// threads of this program keep every core loaded, the player (this program started anew as the
// player, in a child process) plays each film headless to its end with its sound captured. The
// films last 6 s, with a 440 Hz tone of amplitude 0.5 from their first to their last sample: MP4
// and MOV with AAC, WebM with Opus, and an AVI of MPEG-4 with B-frames and MP3 sound. The MP4 plays
// once more while the script starts and stops a music on the channel table all through the film
// (an Ogg Vorbis stream of faint noise, below what counts as sound): the commands that take the
// channels' lock meanwhile must not cost the film's sound any of its blocks.
//
// Reported per film over its runs: the gaps, runs of 3 ms and more of silence between the first and
// the last sound heard (how many, in how many runs, the longest and where it begins), and the tone
// heard (its periods counted), against its 6 s. A film's sound is whole when no run has a gap and the tone heard is
// the film's, less the moment its sound takes to start.
//
// QZ_FILM_SOUND_RUNS (default 4) runs per film; QZ_FILM_SOUND_LOAD (default twice the cores)
// threads of load.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "asm/asm.h"
#include "player/startup.h"

namespace {

constexpr double kSeconds = 6.0;
constexpr double kTone = 440.0;
constexpr int kRate = 48000;

int Setting(const char* name, int fallback) {
    const char* s = std::getenv(name);
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : fallback;
}

std::string Folder() {
    static std::string dir = [] {
        std::string d = "/tmp/qzfilmsound-" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

struct Film {
    const char* name;
    const char* file;
    const char* codecs;  // ffmpeg's options for the film's streams
    bool music;          // a music is started and stopped while the film plays
};
const Film kFilms[] = {
    {"MP4_AAC", "film.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", false},
    {"MOV_AAC", "film.mov", "-c:v libx264 -pix_fmt yuv420p -c:a aac", false},
    {"WebM_Opus", "film.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus", false},
    {"AVI_BFrames_MP3", "film.avi", "-c:v mpeg4 -bf 2 -c:a libmp3lame", false},
    {"MP4_AAC_Music", "film.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", true},
};

// The film, made once; empty when ffmpeg cannot make it.
std::string MakeFilm(const Film& film) {
    const std::string path = Folder() + "/" + film.file;
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=6 -f lavfi -i "
        "\"aevalsrc='0.5*sin(2*PI*440*t)':d=6:s=48000\" " +
        std::string(film.codecs) + " '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// The music of the busy runs: ten seconds of faint noise, made once; empty when ffmpeg cannot make it.
std::string MakeMusic() {
    const std::string path = Folder() + "/music.ogg";
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=a=0.001:c=white:d=10:r=44100 -ac 2 "
        "-c:a libvorbis '" +
        path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// Plays the film on a display of its size and waits until it plays no more; with a music, starts
// it and stops it again 20 ms later, over and over, until then.
std::string MakeApplet(const std::string& film, const std::string& name, const std::string& music) {
    std::string text =
        ".applet\n.record 10 u8 6 u8 0\n.function main\n"
        "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 2\n    NEWTABLE r2 0 0\n"
        "    SETTABLE r2 \"width\" 320\n    SETTABLE r2 \"height\" 240\n    CALL r0 3 1\n"
        "    GETGLOBAL r0 \"opendisplay\"\n    LOADK r1 2\n    CALL r0 2 1\n"
        "    GETGLOBAL r0 \"openvideo\"\n    LOADK r1 1\n    LOADK r2 \"" +
        film + "\"\n    CALL r0 3 1\n";
    if (!music.empty())
        text += "    GETGLOBAL r0 \"openmusic\"\n    LOADK r1 2\n    LOADK r2 \"" + music + "\"\n    CALL r0 3 1\n";
    text += "    GETGLOBAL r0 \"playvideo\"\n    LOADK r1 1\n    LOADK r2 0\n    LOADK r3 0\n    CALL r0 4 1\nwait:\n";
    if (!music.empty())
        text +=
            "    GETGLOBAL r0 \"playmusic\"\n    LOADK r1 2\n    CALL r0 2 1\n"
            "    GETGLOBAL r0 \"wait\"\n    LOADK r1 1\n    CALL r0 2 1\n"
            "    GETGLOBAL r0 \"stopmusic\"\n    LOADK r1 2\n    CALL r0 2 1\n";
    else
        text += "    GETGLOBAL r0 \"wait\"\n    LOADK r1 2\n    CALL r0 2 1\n";
    text +=
        "    GETGLOBAL r0 \"isvideoplaying\"\n    LOADK r1 1\n    CALL r0 2 2\n"
        "    EQ 1 r0 1\n    JMP wait\n    RETURN r0 1\n.end\n";
    std::string error;
    const std::vector<uint8_t> bytes = QzAssemble(text, &error);
    const std::string path = Folder() + "/" + name + ".qza";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes.empty() || !out ? std::string() : path;
}

// The first argument that makes this program the player of a child run; then the applet.
constexpr const char* kPlayChild = "--play-child";

int PlayChild(const char* applet) {
    const char* argv[] = {"qzplayer", "-QUIET", applet, nullptr};
    return RunPlayer(3, argv);
}

// Threads that keep every core busy while they live.
struct Load {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit Load(int count) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~Load() {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
};

// Plays the applet headless in a child process, its sound captured into the file: whether it ran.
bool Play(const std::string& applet, const std::string& capture) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("QUARNELIX_DRIVER", "headless", 1);
        setenv("QUARNELIX_AUDIO_CAPTURE", capture.c_str(), 1);
        unsetenv("QUARNELIX_INPUT");
        unsetenv("QUARNELIX_SNAPSHOT_DIR");
        execl("/proc/self/exe", "film_sound_bench", kPlayChild, applet.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The left channel of a capture (32-bit float stereo WAVE); empty when it cannot be read.
std::vector<float> ReadCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    std::vector<float> left;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t frames = std::min<size_t>(size, bytes.size() - at - 8) / 8;
            left.resize(frames);
            for (size_t f = 0; f < frames; ++f) std::memcpy(&left[f], bytes.data() + at + 8 + f * 8, 4);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

struct Heard {
    int gaps = 0;
    double longestMs = 0;
    double longestAt = 0;    // where the longest gap begins, seconds after the first sound
    double toneSeconds = 0;  // periods of the tone heard, as seconds
};

// The gaps between the first and the last sound heard, and the periods of the tone.
Heard Listen(const std::vector<float>& left) {
    Heard h;
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) > 0.05f) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last) return h;
    constexpr size_t kMs = kRate / 1000;
    int run = 0;
    for (size_t at = first; at + kMs <= last; at += kMs) {
        float peak = 0;
        for (size_t i = at; i < at + kMs; ++i) peak = std::max(peak, std::fabs(left[i]));
        if (peak < 0.02f) {
            ++run;
            continue;
        }
        if (run >= 3) {
            ++h.gaps;
            if (run > h.longestMs) {
                h.longestMs = run;
                h.longestAt = static_cast<double>(at - first) / kRate - run / 1000.0;
            }
        }
        run = 0;
    }
    // Crossings of the tone (two a period), counted with a margin that silence never passes.
    int crossings = 0, side = 0;
    for (size_t i = first; i <= last; ++i) {
        const int now = left[i] > 0.1f ? 1 : left[i] < -0.1f ? -1 : 0;
        if (now != 0 && side != 0 && now != side) ++crossings;
        if (now != 0) side = now;
    }
    h.toneSeconds = crossings / (2 * kTone);
    return h;
}

void BM_FilmSound(benchmark::State& state, const Film& film) {
    const std::string path = MakeFilm(film);
    const std::string music = film.music ? MakeMusic() : std::string();
    const std::string applet =
        path.empty() || (film.music && music.empty()) ? std::string() : MakeApplet(path, film.name, music);
    if (applet.empty()) {
        state.SkipWithError("ffmpeg made no film or music");
        return;
    }
    const int runs = Setting("QZ_FILM_SOUND_RUNS", 4);
    const int load =
        Setting("QZ_FILM_SOUND_LOAD", 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    const std::string capture = Folder() + "/" + film.name + ".wav";
    for (auto _ : state) {
        int gaps = 0, runsWithGaps = 0;
        double longest = 0, longestAt = 0, tone = 0, least = kSeconds;
        const auto began = std::chrono::steady_clock::now();
        for (int r = 0; r < runs; ++r) {
            bool played;
            {
                Load busy(load);
                played = Play(applet, capture);
            }
            const Heard h = Listen(ReadCapture(capture));
            if (!played || h.toneSeconds <= 0) {
                state.SkipWithError("the player failed");
                return;
            }
            gaps += h.gaps;
            runsWithGaps += h.gaps > 0;
            if (h.longestMs > longest) {
                longest = h.longestMs;
                longestAt = h.longestAt;
            }
            tone += h.toneSeconds / runs;
            least = std::min(least, h.toneSeconds);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        state.counters["runs"] = runs;
        state.counters["load_threads"] = load;
        state.counters["gaps"] = gaps;
        state.counters["runs_with_gaps"] = runsWithGaps;
        state.counters["longest_gap_ms"] = longest;
        state.counters["longest_gap_at_s"] = longestAt;
        state.counters["tone_s"] = tone;
        state.counters["least_tone_s"] = least;
    }
}

// Keeps the counters of every run for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            for (const auto& [key, counter] : r.counters) counters[r.benchmark_name()][key] = counter.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == kPlayChild) return PlayChild(argv[2]);
    for (const Film& film : kFilms)
        benchmark::RegisterBenchmark((std::string("BM_FilmSound/") + film.name).c_str(), BM_FilmSound, film)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFilms of %.0f s with a %.0f Hz tone, played under load\n", kSeconds, kTone);
    std::printf("%-18s %6s %8s %10s %14s %8s %10s %14s\n", "", "runs", "gaps", "runs gaps", "longest gap ms", "at s",
                "tone s", "least tone s");
    for (const auto& [name, m] : reporter.counters) {
        const size_t from = name.find('/') + 1;
        std::printf("%-18s %6.0f %8.0f %10.0f %14.0f %8.3f %10.3f %14.3f\n",
                    name.substr(from, name.find('/', from) - from).c_str(), m.at("runs"), m.at("gaps"),
                    m.at("runs_with_gaps"), m.at("longest_gap_ms"), m.at("longest_gap_at_s"), m.at("tone_s"),
                    m.at("least_tone_s"));
    }
    benchmark::Shutdown();
    std::system(("rm -rf '" + Folder() + "'").c_str());
    return 0;
}
