#include "oom/oom_sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#else
#include <execinfo.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "base/error_codes.h"
#include "oom/slice_budget.h"
#include "oom/sweep_files.h"
#include "oom/swept_sites.h"
#include "platform/catalog.h"
#include "runtime/error_messages.h"
#include "support/wait_until.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The report a run ends with when an allocation failed, and what a sanitizer writes.
const char* const kOutOfMemory = "Out of memory!";
// What start-up prints when its first records or the VM cannot be made.
const char* const kNoMemoryAtStart = "Not enough memory.";
const char* const kSanitizerMarks[] = {"Sanitizer", "runtime error:"};
// The errors of memory that ran out: ERR_MEM, and the errors of the things the player allocates
// with a report of their own (timers, locks, signals, threads, bitmaps, sound channels, alpha
// channels, masks, a window's menu bar, the events the window system posts).
const int kMemoryErrors[] = {ERR_MEM,       ERR_TIMER,      ERR_SEMAPHORE,    ERR_SIGNAL,
                             ERR_THREAD,    ERR_BITMAP,     ERR_ALLOCCHANNEL, ERR_ALLOCALPHA,
                             ERR_ALLOCMASK, ERR_CREATEMENU, ERR_ADDSYSEVENT};

// One run of the player and what it left.
struct ChildRun {
    bool started = false;
    bool exited = false;
    bool timedOut = false;
    int status = -1;  // exit status, when exited
    int signal = 0;   // the signal that ended it
    double seconds = 0;
    double cpuSeconds = 0;  // the processor time the run took
    std::string out, err, trace;
    uint64_t count = 0, injected = 0;
    bool failedInShutdown = false;  // the failed allocation came after the applet's run
    // The first error a command signalled after the failed allocation (0: none), and whether it
    // was raised or, with error trapping off, only stored as the script's last error.
    int signalledError = 0;
    bool signalledRaised = false;
};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool IsSweepVariable(const std::string& entry) {
    return entry.rfind("QZ_OOM_", 0) == 0 || entry.rfind("QZ_ALLOC_", 0) == 0;
}

// Runs the player once in its own process group, its output going to files in `scratch`.
ChildRun RunChild(const OomSweepOptions& o, const std::vector<std::string>& extraEnv, const std::string& scratch,
                  double timeout) {
    ChildRun r;
    const std::string out = scratch + "/out", err = scratch + "/err", count = scratch + "/count",
                      trace = scratch + "/trace";
    for (const std::string& f : {out, err, count, trace}) unlink(f.c_str());

    std::vector<std::string> env;
    for (const std::string& e : o.env)
        if (!IsSweepVariable(e)) env.push_back(e);
    env.push_back("QZ_ALLOC_COUNT=" + count);
    env.push_back("QZ_ALLOC_TRACE=" + trace);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = o.argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    double start = Now();
    int status = 0;
    if (o.server) {
        std::vector<std::string> runEnv = {"QZ_ALLOC_COUNT=" + count, "QZ_ALLOC_TRACE=" + trace,
                                           "QZ_ALLOC_TRACE_RAW=1"};
        runEnv.insert(runEnv.end(), extraEnv.begin(), extraEnv.end());
        pid = OomForkRun(*o.server, out, err, runEnv, &r.err);
        if (pid <= 0) return r;
        r.started = true;
        if (!OomWaitForkRun(*o.server, timeout, &status, &r.cpuSeconds)) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            OomWaitForkRun(*o.server, 0, &status, &r.cpuSeconds);
        }
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        int spawned = posix_spawn(&pid, o.program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (spawned != 0) {
            r.err = std::string("cannot start ") + o.program + ": " + strerror(spawned);
            return r;
        }
        r.started = true;
        pid_t done = 0;  // the run once it ended, -1 when waiting for it fails
        rusage usage{};
        if (!qztest::WaitUntil([&] { return (done = wait4(pid, &status, WNOHANG, &usage)) != 0; },
                               std::chrono::milliseconds(static_cast<long long>(timeout * 1000)))) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
        } else if (done < 0) {
            status = -1;
        }
        r.cpuSeconds = OomCpuMicroseconds(usage) / 1e6;
    }
    // Whatever the run started in its group goes with it.
    kill(-pid, SIGKILL);
    r.seconds = Now() - start;
    if (!r.timedOut && status != -1) {
        if (WIFEXITED(status)) {
            r.exited = true;
            r.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
        }
    }
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    r.trace = ReadFile(trace);
    unsigned long long c = 0, i = 0;
    int shutdown = 0, signalled = 0, raised = 0;
    if (std::sscanf(ReadFile(count).c_str(), "%llu %llu %d %d %d", &c, &i, &shutdown, &signalled, &raised) >= 3) {
        r.count = c;
        r.injected = i;
        r.failedInShutdown = shutdown != 0;
        r.signalledError = signalled;
        r.signalledRaised = raised != 0;
    }
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line with every run of digits as one '#': times, dates and process ids change from run to
// run.
std::string Shape(const std::string& line) {
    std::string shape;
    for (size_t i = 0; i < line.size(); i++) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
            shape += line[i];
        } else if (i == 0 || !std::isdigit(static_cast<unsigned char>(line[i - 1]))) {
            shape += '#';
        }
    }
    return shape;
}

bool SameLine(const std::string& t, const std::string& a, const std::string& b) {
    // A line that differs between the two whole runs may be anything.
    return t == a || t == b || a != b || Shape(t) == Shape(a);
}

// Output as a whole run prints it: as one of the two whole runs, line by line.
bool AsWholeRun(const std::string& text, const std::string& a, const std::string& b) {
    if (text == a || text == b) return true;
    std::vector<std::string> t = Lines(text), la = Lines(a), lb = Lines(b);
    if (la.size() != lb.size() || t.size() != la.size()) return false;
    for (size_t i = 0; i < t.size(); i++)
        if (!SameLine(t[i], la[i], lb[i])) return false;
    return true;
}

// Output as a whole run prints it, except that the error report that ends it lost its details
// (the script position, a requester's second line) because memory ran out while it was made:
// the lines before the report are the same, the report's first line ends with the same message,
// and the lines after it (a message of several lines) are the same.
bool AsWholeRunWithShorterReport(const std::string& text, const std::string& a, const std::string& b) {
    std::vector<std::string> t = Lines(text), la = Lines(a), lb = Lines(b);
    if (t.empty() || la.size() != lb.size() || t.size() > la.size()) return false;
    size_t report = 0;
    while (report < t.size() && SameLine(t[report], la[report], lb[report])) report++;
    if (report == t.size()) return true;
    size_t colon = t[report].find(": ");
    std::string message = colon == std::string::npos ? t[report] : t[report].substr(colon + 2);
    if (message.empty() || la[report].size() < message.size() ||
        la[report].compare(la[report].size() - message.size(), message.size(), message) != 0)
        return false;
    for (size_t i = report + 1; i < t.size(); i++)
        if (!SameLine(t[i], la[i], lb[i])) return false;
    return true;
}

// The applet's own handling of the error: it printed the code of the error, 1000.
bool PrintsOutOfMemoryCode(const std::string& text) {
    for (size_t at = text.find("1000"); at != std::string::npos; at = text.find("1000", at + 1)) {
        bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
        bool after = at + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 4]));
        if (before && after) return true;
    }
    return false;
}

// The text of an error as a run in `cwd` reports it: a catalog for the user's language beside
// the applet or the player may give it another one.
std::string LocalErrorText(const std::string& cwd, int code) {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    fs::current_path(cwd, ec);
    OpenPlayerCatalog();
    std::string text = FormatErrorText(code);
    ClosePlayerCatalog();
    fs::current_path(here, ec);
    return text;
}

std::string Tail(const std::string& text, size_t max = 1200) {
    return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

std::string Describe(const ChildRun& r) {
    std::ostringstream s;
    if (!r.started)
        s << r.err;
    else if (r.timedOut)
        s << "did not end within the time limit";
    else if (r.signal)
        s << "killed by signal " << r.signal << " (" << strsignal(r.signal) << ")";
    else
        s << "exit status " << r.status;
    return s.str();
}

std::string Indent(const std::string& text, const char* prefix) {
    std::string result;
    for (const std::string& line : Lines(text)) result += prefix + line + "\n";
    return result;
}

// A stack written as return addresses by a run the fork server started: that run has this
// process's layout, so this process can name the places (a library the run loaded itself shows
// as its address).
std::string Symbolized(const std::string& trace) {
    std::string named;
    for (const std::string& line : Lines(trace)) {
        unsigned long long pc = 0;
        if (line.rfind("0x", 0) != 0 || std::sscanf(line.c_str(), "%llx", &pc) != 1 || pc == 0) {
            named += line + "\n";
            continue;
        }
        void* at = reinterpret_cast<void*>(pc);
#if defined(__SANITIZE_ADDRESS__)
        char text[1024];
        // Return addresses point after the call.
        __sanitizer_symbolize_pc(static_cast<char*>(at) - 1, "%f %s:%l", text, sizeof text);
        named += std::string(text) + "\n";
#else
        char** text = backtrace_symbols(&at, 1);
        named += std::string(text ? text[0] : line.c_str()) + "\n";
        std::free(text);
#endif
    }
    return named;
}

bool HasSanitizerReport(const ChildRun& r) {
    for (const char* mark : kSanitizerMarks)
        if (Contains(r.err, mark) || Contains(r.out, mark)) return true;
    return false;
}

const SweepEntry* Find(const SweepTree& tree, const std::string& path) {
    auto it = tree.find(path);
    return it == tree.end() ? nullptr : &it->second;
}

bool SameState(const SweepEntry* x, const SweepEntry* y) { return x == y || (x && y && x->SameContent(*y)); }

std::string StateText(const SweepEntry* e) {
    if (!e) return "absent";
    if (e->type == 'd') return "a folder";
    if (e->type == 'l') return "a link to " + e->link;
    return std::to_string(e->size) + " bytes";
}

uint32_t Byte(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }
uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    return Byte(bytes, at) | Byte(bytes, at + 1) << 8 | Byte(bytes, at + 2) << 16 | Byte(bytes, at + 3) << 24;
}

// A whole PNG: the signature, and the IEND chunk at the end.
bool IsWholePng(const std::string& bytes) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    static const char kEnd[] = "IEND\xae\x42\x60\x82";
    return bytes.size() > 20 && bytes.compare(0, 8, kSignature, 8) == 0 &&
           bytes.compare(bytes.size() - 8, 8, kEnd, 8) == 0;
}

// A whole RIFF WAVE file: its header gives its size.
bool IsWholeWave(const std::string& bytes) {
    return bytes.size() >= 44 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0 &&
           LittleEndian32(bytes, 4) + uint64_t{8} == bytes.size();
}

// A whole AVI: its RIFF lists ("AVI ", then "AVIX" for the later parts of a large file) follow
// each other to the end of the file.
bool IsWholeAvi(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(8, 4, "AVI ") != 0) return false;
    uint64_t at = 0;
    while (at + 12 <= bytes.size() && bytes.compare(at, 4, "RIFF") == 0) {
        const uint64_t size = LittleEndian32(bytes, at + 4);
        at += 8 + size + (size & 1);
    }
    return at == bytes.size();
}

// A whole GIF: its trailer ends it.
bool IsWholeGif(const std::string& bytes) {
    return bytes.size() >= 14 && bytes.compare(0, 4, "GIF8") == 0 && Byte(bytes, bytes.size() - 1) == 0x3B;
}

// A whole file of the kinds applets write: a PNG, a WAVE file (its header gives its size), an AVI
// (so do its lists), a BMP (so does its header), a JPEG (its end-of-image marker ends it) or a GIF
// (its trailer ends it).
bool IsWholeFile(const std::string& bytes) {
    const size_t n = bytes.size();
    if (IsWholePng(bytes) || IsWholeWave(bytes) || IsWholeAvi(bytes)) return true;
    if (n >= 14 && bytes.compare(0, 2, "BM") == 0) return LittleEndian32(bytes, 2) == n;
    if (n >= 4 && Byte(bytes, 0) == 0xFF && Byte(bytes, 1) == 0xD8)
        return Byte(bytes, n - 2) == 0xFF && Byte(bytes, n - 1) == 0xD9;
    return IsWholeGif(bytes);
}

// A whole snapshot of the headless driver (display-<id>.png): it shows what the display showed
// when it closed, which differs when a run ends early, but it is never half-written.
bool IsWholeSnapshot(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    if (name.rfind("display-", 0) != 0 || name.size() < 13 || name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    for (size_t i = 8; i + 4 < name.size(); i++)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return IsWholePng(ReadFile(path));
}

// A whole file of an anim stream: a stream left open is finished when the player shuts down, also
// after the error that ended the applet, so its GIF or AVI holds the frames written until then,
// fewer when a run ends early, but it is never half-written.
bool IsWholeStreamFile(const std::string& path) {
    const std::string bytes = ReadFile(path);
    return IsWholeAvi(bytes) || IsWholeGif(bytes);
}

// A whole sound capture of the headless driver (QUARNELIX_AUDIO_CAPTURE): it holds what was played
// until the run ended, which is less when a run ends early, but its header always gives its size.
bool IsWholeCapture(const std::string& path) { return IsWholeWave(ReadFile(path)); }

// A frame file of the test display adapter: "<plugin>.frame", left when its last display closes,
// or "<plugin>.flip<n>", left by the n-th Flip that showed a frame.
bool IsAdapterFrameName(const std::string& path) {
    if (path.ends_with(".qzp.frame")) return true;
    const size_t at = path.rfind(".qzp.flip");
    if (at == std::string::npos || at + 9 == path.size()) return false;
    for (size_t i = at + 9; i < path.size(); i++)
        if (!std::isdigit(static_cast<unsigned char>(path[i]))) return false;
    return true;
}

// The files the test display adapter leaves beside itself (tests/plugins/modules/drawadapter.c),
// whole: its frame files, the frame's width and height as two words and then its pixels, and
// "<plugin>.log", the count of each kind of call ("blit 3 masked 0 ..."). Like a snapshot they
// show the display as it was then, which differs when a drawing failed or a run ends early.
bool IsWholeAdapterOutput(const std::string& path) {
    const std::string bytes = ReadFile(path);
    if (IsAdapterFrameName(path)) {
        if (bytes.size() < 8) return false;
        const uint64_t width = LittleEndian32(bytes, 0), height = LittleEndian32(bytes, 4);
        return bytes.size() == 8 + 4 * width * height;
    }
    if (!path.ends_with(".qzp.log")) return false;
    std::istringstream words(bytes);
    std::string name;
    long long count = 0;
    int pairs = 0;
    while (words >> name) {
        if (!(words >> count) || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
        pairs++;
    }
    return pairs > 0;
}

// Files a failed run left neither as they were nor as a whole run leaves them. Files that the
// two whole runs leave differently (temporary names, times) are not judged. After an applet went
// on past the error it was told of, what it wrote next may differ from a whole run's (a snapshot
// without a drawing that failed), but every file of a kind it writes must still be whole.
std::vector<std::string> HalfWritten(const SweepTree& now, const SweepTree& before, const SweepTree& a,
                                     const SweepTree& b, bool wentOn) {
    std::set<std::string> paths;
    for (const SweepTree* t : {&now, &before, &a, &b})
        for (const auto& [path, entry] : *t) paths.insert(path);
    std::vector<std::string> bad;
    for (const std::string& path : paths) {
        const SweepEntry *n = Find(now, path), *p = Find(before, path), *x = Find(a, path), *y = Find(b, path);
        if (SameState(n, p) || SameState(n, x) || SameState(n, y) || !SameState(x, y)) continue;
        if (n && n->type == 'f' &&
            (IsWholeSnapshot(path) || IsWholeCapture(path) || IsWholeAdapterOutput(path) || IsWholeStreamFile(path) ||
             (wentOn && IsWholeFile(ReadFile(path)))))
            continue;
        bad.push_back(path);
    }
    return bad;
}

// The files of `bad` (HalfWritten against the first whole run alone, as `a` and `b` both) that a
// second whole run's files `b` do not excuse either: it may leave a file as the failed run did, or
// leave it otherwise than the first, so that the file is not judged.
std::vector<std::string> StillHalfWritten(const std::vector<std::string>& bad, const SweepTree& now, const SweepTree& a,
                                          const SweepTree& b) {
    std::vector<std::string> still;
    for (const std::string& path : bad) {
        const SweepEntry *n = Find(now, path), *x = Find(a, path), *y = Find(b, path);
        if (!SameState(n, y) && SameState(x, y)) still.push_back(path);
    }
    return still;
}

std::string HalfWrittenText(const std::string& path, const SweepTree& now, const SweepTree& before,
                            const SweepTree& a) {
    return path + ": " + StateText(Find(now, path)) + " (before the run: " + StateText(Find(before, path)) +
           ", after a whole run: " + StateText(Find(a, path)) + ")";
}

}  // namespace

std::vector<uint64_t> SweepPoints(uint64_t count, uint64_t pass, uint64_t passes) {
    std::vector<uint64_t> points;
    if (passes == 0) {
        if (count <= kSmallSetSpread) {
            for (uint64_t n = 1; n <= count; n++) points.push_back(n);
        } else {
            for (uint64_t i = 0; i < kSmallSetSpread; i++)
                points.push_back(1 + i * (count - 1) / (kSmallSetSpread - 1));
        }
        return points;
    }
    for (uint64_t n = pass; n >= 1 && n <= count; n += passes) points.push_back(n);
    return points;
}

std::vector<uint64_t> SlicePoints(uint64_t count, uint64_t slice, uint64_t slices) {
    std::vector<uint64_t> points = SweepPoints(count, slice, slices);
    std::shuffle(points.begin(), points.end(), std::mt19937_64(slice));
    return points;
}

uint64_t OccurrenceKey(uint64_t site, uint64_t occurrence) {
    // SplitMix64's finaliser: keys of one site's occurrences share nothing with the site's own key.
    uint64_t z = site + (occurrence + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<uint64_t> OccurrenceKeys(const std::vector<uint64_t>& sites) {
    std::unordered_map<uint64_t, uint64_t> seen;
    std::vector<uint64_t> keys;
    keys.reserve(sites.size());
    for (uint64_t site : sites) keys.push_back(OccurrenceKey(site, ++seen[site]));
    return keys;
}

std::vector<uint64_t> SmallSetPoints(uint64_t count, const std::vector<uint64_t>& sites,
                                     const std::unordered_set<uint64_t>& swept) {
    std::vector<uint64_t> candidates = SweepPoints(count, 0, 0);
    if (sites.empty()) return candidates;
    // The first allocation of every site not swept yet, and an even spread of them: the middle of
    // each of kSmallSetRuns equal parts.
    std::vector<uint64_t> firsts;
    std::unordered_set<uint64_t> seen;
    for (uint64_t n = 1; n <= count && n <= sites.size(); n++)
        if (!swept.count(sites[n - 1]) && seen.insert(sites[n - 1]).second) firsts.push_back(n);
    for (uint64_t i = 0; i < kSmallSetRuns && !firsts.empty(); i++)
        candidates.push_back(firsts[(2 * i + 1) * firsts.size() / (2 * kSmallSetRuns)]);
    std::vector<uint64_t> points;
    std::unordered_set<uint64_t> taken;
    for (uint64_t n : candidates) {
        if (points.size() == kSmallSetRuns) break;
        if (std::find(points.begin(), points.end(), n) != points.end()) continue;
        // An allocation past the sites the count run wrote has no known site.
        if (n <= sites.size() && (swept.count(sites[n - 1]) || !taken.insert(sites[n - 1]).second)) continue;
        points.push_back(n);
    }
    std::sort(points.begin(), points.end());
    return points;
}

OomSweepResult RunOomSweep(const OomSweepOptions& o) {
    OomSweepResult result;
    auto fail = [&](uint64_t n, std::string what, std::string detail) {
        result.failures.push_back({n, std::move(what), std::move(detail)});
    };

    std::string scratch = o.tempRoot + "/qzoomsweep.XXXXXX";
    if (!mkdtemp(scratch.data())) {
        fail(0, "cannot make the sweep's folder in " + o.tempRoot, strerror(errno));
        return result;
    }
    std::string store = scratch + "/store", runFiles = scratch + "/run";
    fs::create_directory(store);
    fs::create_directory(runFiles);

    // What the run may change: its folder, the folders of its arguments and of the files the
    // headless driver reads and writes, and the player's own folder.
    std::vector<std::string> named(o.argv.begin() + (o.argv.empty() ? 0 : 1), o.argv.end());
    named.push_back(fs::path(o.program).parent_path().string());
    for (const std::string& e : o.env) {
        size_t eq = e.find('=');
        if (e.rfind("QUARNELIX_", 0) == 0 && eq != std::string::npos) named.push_back(e.substr(eq + 1));
    }
    std::vector<std::string> roots = SweepRoots(o.cwd, named, o.tempRoot, scratch);
    std::set<std::string> ignore(o.ignore.begin(), o.ignore.end());

    std::string error;
    SweepTree before = ListTrees(roots, {}, ignore);
    if (!SaveTrees(roots, store, &error)) {
        fail(0, "cannot save the folders of the run", error);
        fs::remove_all(scratch);
        return result;
    }
    SweepTree clean = before;
    auto restore = [&]() {
        if (!RestoreTrees(roots, store, clean, ignore, &error)) {
            fail(0, "cannot put the folders of the run back", error);
            return false;
        }
        clean = ListTrees(roots, clean, ignore);
        return true;
    };

    // The whole runs: the first counts the allocations (and, for the small set, writes their
    // sites) and shows what a run prints and leaves; the second shows which of that varies from
    // run to run. A pass runs both first; the small set runs the second only when a failed run
    // differs from the first, which few do.
    const bool smallSet = o.passes == 0;
    const std::string sitesFile = runFiles + "/sites";
    ChildRun whole[2];
    SweepTree after[2];
    bool haveSecond = false;
    auto runWhole = [&](int i) {
        std::vector<std::string> env;
        if (i == 0 && smallSet) env.push_back("QZ_ALLOC_SITES=" + sitesFile);
        whole[i] = RunChild(o, env, runFiles, o.timeoutSeconds);
        result.cpuSeconds += whole[i].cpuSeconds;
        after[i] = ListTrees(roots, clean, ignore);
        if (!whole[i].exited || HasSanitizerReport(whole[i]))
            fail(0, "a run without failing allocations: " + Describe(whole[i]),
                 Indent(Tail(whole[i].out + whole[i].err), "    "));
    };
    runWhole(0);
    result.count = whole[0].count;
    if (!smallSet && result.failures.empty() && restore()) {
        runWhole(1);
        haveSecond = true;
        result.count = std::max(result.count, whole[1].count);
    }
    std::vector<uint64_t> sites, occurrences;
    if (smallSet) {
        sites = ReadAllocationSites(sitesFile);
        if (sites.size() > result.count) sites.resize(result.count);
        occurrences = OccurrenceKeys(sites);
    }

    // The reports of memory that ran out as the player's catalog for the run's language words
    // them (an empty text shows as a report line that ends after its colon), and in the player's
    // own words, which a failure before the catalog opens (the platform's start) reports in: each
    // error of kMemoryErrors.
    std::vector<std::string> reports = {kOutOfMemory, kNoMemoryAtStart};
    for (int code : kMemoryErrors) {
        std::string text = LocalErrorText(o.cwd, code);
        reports.push_back(text.empty() ? ": \n" : text);
        reports.push_back(FormatErrorText(code));
    }

    // What went wrong in a run that failed allocation n, judged against the whole runs (the first
    // twice over while the second has not run).
    auto judge = [&](const ChildRun& r) {
        const ChildRun& a = whole[0];
        const ChildRun& b = haveSecond ? whole[1] : whole[0];
        std::vector<std::string> problems;
        if (!r.exited || r.status != a.status)
            problems.push_back(Describe(r) + (r.exited ? " (a whole run: " + Describe(a) + ")" : ""));
        if (HasSanitizerReport(r)) problems.push_back("sanitizer report");
        // An applet that prints the code of the error, or that has error trapping off and only
        // finds it as its last error, goes on in its own way after it.
        const bool silent = !r.signalledRaised && std::find(std::begin(kMemoryErrors), std::end(kMemoryErrors),
                                                            r.signalledError) != std::end(kMemoryErrors);
        const bool wentOn = silent || PrintsOutOfMemoryCode(r.out) || PrintsOutOfMemoryCode(r.err);
        bool reported = wentOn;
        for (const std::string& report : reports)
            reported = reported || Contains(r.out, report.c_str()) || Contains(r.err, report.c_str());
        auto printedAs = [&](const std::string& got, const std::string& x, const std::string& y) {
            return AsWholeRun(got, x, y) || (r.failedInShutdown && AsWholeRunWithShorterReport(got, x, y));
        };
        bool asWhole = printedAs(r.out, a.out, b.out) && printedAs(r.err, a.err, b.err);
        // With every allocation failing from the Nth on, not even a report can be made.
        if (!reported && !asWhole && r.exited && o.mode != QZ_ALLOC_FAULT_FROM)
            problems.push_back("neither reported \"Out of memory!\" nor printed what a whole run prints" +
                               (r.signalledError ? " (a command then failed with " + std::to_string(r.signalledError) +
                                                       (r.signalledRaised ? ")" : ", which the script only stored)")
                                                 : std::string()));
        return std::make_pair(problems, wentOn);
    };

    // The runs with a failing allocation, each claiming its site in the record of what the test
    // run swept (and its occurrence there, which the slice looks at) before it starts.
    SweptSites swept;
    if (smallSet && !o.sitesPath.empty() && !OpenSweptSites(&swept, o.sitesPath, &error))
        fail(0, "cannot open the record of the swept sites", error);
    auto claimKeys = [&](uint64_t n) {
        std::vector<uint64_t> keys;
        if (n <= sites.size()) keys = {sites[n - 1], occurrences[n - 1]};
        return keys;
    };
    // Nothing is swept after a whole run failed.
    const bool wholeRan = result.failures.empty();
    std::vector<uint64_t> planned;
    if (wholeRan && smallSet) {
        HoldSweptSites(&swept);
        planned = SmallSetPoints(result.count, sites, swept.keys);
        std::vector<uint64_t> keys;
        for (uint64_t n : planned) {
            std::vector<uint64_t> k = claimKeys(n);
            keys.insert(keys.end(), k.begin(), k.end());
        }
        ReleaseSweptSites(&swept, keys);
    } else if (wholeRan) {
        planned = SweepPoints(result.count, o.pass, o.passes);
    }
    std::vector<uint64_t> points = planned;
    if (smallSet && o.slices && wholeRan) {
        const std::vector<uint64_t> slice = SlicePoints(result.count, o.slice, o.slices);
        points.insert(points.end(), slice.begin(), slice.end());
    }

    const double limit = std::max(o.timeoutSeconds, 10 * std::max(whole[0].seconds, whole[1].seconds));
    const char* mode = o.mode == QZ_ALLOC_FAULT_FROM ? "from" : "once";
    SliceBudget budget;
    if (points.size() > planned.size() && !OpenSliceBudget(&budget, o.budgetPath, o.sliceSeconds, &error))
        fail(0, "cannot open the record of the slice's processor time", error);
    std::unordered_set<uint64_t> ran;
    for (size_t i = 0; i < points.size(); i++) {
        const uint64_t n = points[i];
        if (i >= planned.size()) {
            // The slice: within its processor time, the allocations no sweep of this test run
            // failed at that occurrence of their site yet.
            if (SliceSpent(budget) >= budget.seconds) break;
            if (ran.count(n)) continue;
            HoldSweptSites(&swept);
            const bool taken = n <= sites.size() && swept.keys.count(occurrences[n - 1]);
            ReleaseSweptSites(&swept, taken ? std::vector<uint64_t>{} : claimKeys(n));
            if (taken) continue;
        }
        if (!ran.insert(n).second) continue;
        if (!restore()) break;
        ChildRun r = RunChild(o, {"QZ_ALLOC_FAIL=" + std::to_string(n), std::string("QZ_ALLOC_FAIL_MODE=") + mode},
                              runFiles, limit);
        result.runs++;
        result.cpuSeconds += r.cpuSeconds;
        if (i >= planned.size()) ChargeSlice(&budget, r.cpuSeconds);
        SweepTree now = ListTrees(roots, clean, ignore);

        auto [problems, wentOn] = judge(r);
        std::vector<std::string> files = HalfWritten(now, clean, after[0], haveSecond ? after[1] : after[0], wentOn);
        if ((!problems.empty() || !files.empty()) && !haveSecond) {
            // What a failed run differs in may be what varies from one whole run to the next.
            if (!restore()) break;
            runWhole(1);
            haveSecond = true;
            if (!whole[1].exited || HasSanitizerReport(whole[1])) break;
            files = StillHalfWritten(files, now, after[0], after[1]);
            problems = judge(r).first;
        }
        if (!files.empty()) problems.push_back("left files half-written");
        if (problems.empty()) continue;

        std::string what;
        for (const std::string& p : problems) what += (what.empty() ? "" : "; ") + p;
        std::string detail;
        if (!r.out.empty()) detail += "  standard output:\n" + Indent(Tail(r.out), "    ");
        if (!r.err.empty()) detail += "  standard error:\n" + Indent(Tail(r.err, 6000), "    ");
        for (const std::string& f : files) detail += "  file " + HalfWrittenText(f, now, clean, after[0]) + "\n";
        if (!r.trace.empty()) detail += "  the failed allocation:\n" + Indent(Symbolized(r.trace), "    ");
        fail(n, what, detail);
    }
    CloseSweptSites(&swept);
    CloseSliceBudget(&budget);
    restore();
    fs::remove_all(scratch);
    return result;
}

namespace {

std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The path a standard stream of this process is open on, if it is a file.
std::string StreamPath(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = '\0';
    return target[0] == '/' ? target : "";
}

std::string Quoted(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += (s.empty() ? "'" : " '") + w + "'";
    return s;
}

}  // namespace

int OomSweepMain(int argc, char** argv, OomRunFunction run, std::string (*plainProgram)()) {
    // The server is forked first, while this process is still as main found it.
    OomForkServer server;
    bool served = run && StartOomForkServer(&server, run, argc, argv);
    OomSweepOptions o;
    if (served) o.server = &server;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("qzplayer_oom: /proc/self/exe");
        return kOomSweepFailedStatus;
    }
    self[n] = '\0';
    o.program = self;
    o.argv.assign(argv, argv + argc);
    std::error_code ec;
    o.cwd = fs::current_path(ec).string();
    std::vector<std::string> plainEnv;
    for (char** e = environ; *e; e++) {
        o.env.push_back(*e);
        if (std::strncmp(*e, "QZ_OOM_SWEEP=", 13) != 0) plainEnv.push_back(*e);
    }
    plainEnv.push_back("QZ_OOM_SWEEP=0");
    unsigned long long pass = 0, passes = 0;
    if (std::sscanf(EnvOr("QZ_OOM_PASS", "").c_str(), "%llu/%llu", &pass, &passes) == 2 && pass >= 1 &&
        pass <= passes) {
        o.pass = pass;
        o.passes = passes;
    }
    unsigned long long slice = 0, slices = 0;
    if (!o.passes && std::sscanf(EnvOr("QZ_OOM_SLICE", "").c_str(), "%llu/%llu", &slice, &slices) == 2 && slice >= 1 &&
        slice <= slices) {
        o.slice = slice;
        o.slices = slices;
        o.sliceSeconds = std::strtod(EnvOr("QZ_OOM_SLICE_SECONDS", "3").c_str(), nullptr);
    }
    if (!o.passes) o.sitesPath = EnvOr("QZ_OOM_SITES", "");
    if (o.slices) o.budgetPath = EnvOr("QZ_OOM_BUDGET", "");
    o.mode = EnvOr("QZ_OOM_MODE", "once") == "from" ? QZ_ALLOC_FAULT_FROM : QZ_ALLOC_FAULT_ONCE;
    o.timeoutSeconds = std::strtod(EnvOr("QZ_OOM_TIMEOUT", "60").c_str(), nullptr);
    o.tempRoot = EnvOr("TMPDIR", "/tmp");
    for (int fd = 0; fd < 3; fd++)
        if (std::string p = StreamPath(fd); !p.empty()) o.ignore.push_back(p);

    OomSweepResult r = RunOomSweep(o);
    if (served) StopOomForkServer(&server);

    // One line per swept invocation, for totals over a whole sweep.
    std::string log = EnvOr("QZ_OOM_LOG", "");
    if (!log.empty()) {
        char cpu[32];
        std::snprintf(cpu, sizeof cpu, "%.2f", r.cpuSeconds);
        std::string line = std::to_string(r.count) + " " + std::to_string(r.runs) + " " +
                           std::to_string(r.failures.size()) + " " + cpu + " " + Quoted(o.argv) + "\n";
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ssize_t written = write(fd, line.data(), line.size());
            (void)written;
            close(fd);
        }
    }

    if (!r.failures.empty()) {
        // A slice ran points of its pass: that pass repeats them all.
        std::string repeat = o.slices ? " (with slice " + std::to_string(o.slice) + "/" + std::to_string(o.slices) +
                                            "; QZ_OOM_PASS=" + std::to_string(o.slice) + "/" +
                                            std::to_string(o.slices) + " runs it whole)"
                                      : "";
        // Which allocations the small set takes depends on what the other sweeps of the test run
        // swept before; a pass of one allocation in `count` repeats it alone.
        if (!o.passes)
            repeat += " (QZ_OOM_PASS=N/" + std::to_string(std::max<uint64_t>(r.count, 1)) +
                      " repeats the failed allocation N alone)";
        std::string all = "Allocation-failure sweep in " + o.cwd + ": " + Quoted(o.argv) + repeat + "\n";
        for (const OomSweepFailure& f : r.failures)
            all += (f.n ? "allocation " + std::to_string(f.n) + " failed: " : std::string()) + f.what + "\n" + f.detail;
        std::string report = EnvOr("QZ_OOM_REPORT", "");
        int fd = report.empty() ? -1 : open(report.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ssize_t written = write(fd, all.data(), all.size());
            (void)written;
            close(fd);
        }
        std::fprintf(stderr, "Allocation-failure sweep: %zu of %llu runs failed (%llu allocations)\n  in %s: %s%s\n",
                     r.failures.size(), static_cast<unsigned long long>(r.runs),
                     static_cast<unsigned long long>(r.count), o.cwd.c_str(), Quoted(o.argv).c_str(), repeat.c_str());
        const size_t shown = 8;
        for (size_t i = 0; i < r.failures.size() && i < shown; i++) {
            const OomSweepFailure& f = r.failures[i];
            if (f.n)
                std::fprintf(stderr, "allocation %llu failed: %s\n", static_cast<unsigned long long>(f.n),
                             f.what.c_str());
            else
                std::fprintf(stderr, "%s\n", f.what.c_str());
            std::fputs(f.detail.c_str(), stderr);
        }
        if (r.failures.size() > shown) {
            std::string rest;
            for (size_t i = shown; i < r.failures.size(); i++) rest += " " + std::to_string(r.failures[i].n);
            std::fprintf(stderr, "also failed at allocations%s\n", rest.c_str());
        }
        return kOomSweepFailedStatus;
    }

    // The plain run the caller asked for, in this process.
    std::vector<char*> args, envp;
    for (std::string& a : o.argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : plainEnv) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = plainProgram ? plainProgram() : "";
    if (program.empty()) program = o.program;
    if (chdir(o.cwd.c_str()) != 0 || (execve(program.c_str(), args.data(), envp.data()), true)) {
        std::perror("qzplayer_oom");
        return kOomSweepFailedStatus;
    }
    return kOomSweepFailedStatus;
}
