// The sweep itself: it must fail on every kind of unsound run (a crash, a hang, a sanitizer
// report, a half-written file, a failure nobody reports) and on nothing else, and leave the
// folders of the run as it found them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "oom/oom_sweep.h"
#include "oom/sweep_files.h"
#include "support/lang_scope.h"

namespace oom_sweep_test {

namespace {

class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/qzoomtest.XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempRoot() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in for the player's test binary: twenty-one allocations, and for each failing one the
// behaviour of a run that handles it soundly or not. A whole run prints "hello" and the error
// report that ends it, with its script position and a message of two lines, and writes out.txt,
// a picture and a snapshot of its display; a run that ends early may leave another whole
// snapshot. Two fail while the player shuts down, where the report may lose its position but not
// its text. The twelfth fails before the catalog of the run's language opens, so it reports in the
// player's own words although the catalog words that report otherwise. Then runs of an applet
// that goes on after the error: with error trapping off a command stores "Out of memory!" (1000)
// or another error as its last error, which the applet never prints; an applet that prints the
// code writes another whole picture, or one cut short. Then two end early with a display
// adapter's frame (and the frame of its first Flip) of another size, whole or cut short, and two
// with the AVI of an anim stream, finished at shutdown with the one frame written before the
// error, or cut short. The last two fail a thread's record and an event's: the command reports
// the thread it could not set up, or the event it could not post.
const char* const kFakePlayer = R"(#!/bin/sh
echo "23 0 0" > "$QZ_ALLOC_COUNT"
case "$QZ_ALLOC_FAIL" in
1) echo "Out of memory!" ;;
2) kill -SEGV $$ ;;
3) sleep 30 ;;
4) echo "==1==ERROR: LeakSanitizer: detected memory leaks" >&2; exit 23 ;;
5) printf 'comp' > out.txt; echo "Out of memory!" ;;
6) echo "goodbye" ;;
7) echo "1000" ;;
8) printf '\211PNG\r\n\032\nan early frame\0\0\0\0IEND\256B`\202' > display-1.png; echo "Out of memory!" ;;
9) printf '\211PNG\r\n\032\nan early' > display-1.png; echo "Out of memory!" ;;
10) echo "12 0 1" > "$QZ_ALLOC_COUNT"; printf 'hello\nError: Bad value!\nRead on.\n' ;;
11) echo "12 0 1" > "$QZ_ALLOC_COUNT"; printf 'hello\nError: Other value!\nRead on.\n' ;;
12) echo "QuarnelixPlayer: Error allocating semaphore object!" >&2 ;;
13) echo "21 0 0 1000 0" > "$QZ_ALLOC_COUNT"; echo "goodbye" ;;
14) echo "21 0 0 1021 0" > "$QZ_ALLOC_COUNT"; echo "goodbye" ;;
15) echo "error 1000"; printf '\211PNG\r\n\032\nanother picture\0\0\0\0IEND\256B`\202' > picture.png ;;
16) echo "error 1000"; printf '\211PNG\r\n\032\nanother pic' > picture.png ;;
17) echo "Out of memory!"; printf '\1\0\0\0\1\0\0\0RGBA' > a.qzp.frame; printf '\1\0\0\0\1\0\0\0RGBA' > a.qzp.flip1 ;;
18) echo "Out of memory!"; printf '\2\0\0\0\2\0\0\0RGBA' > a.qzp.frame ;;
19) echo "Out of memory!"; printf 'RIFF\10\0\0\0AVI 1 fr' > stream.avi ;;
20) echo "Out of memory!"; printf 'RIFF\14\0\0\0AVI 1 fr' > stream.avi ;;
21) echo "test.qzs:-1: Error setting up thread!" ;;
22) echo "test.qzs:-1: Error adding system event!" ;;
*) printf 'hello\ntest.qzs:3: Bad value!\nRead on.\n'; echo "complete" > out.txt
   printf '\1\0\0\0\2\0\0\0RGBARGBA' > a.qzp.frame; printf '\1\0\0\0\2\0\0\0RGBARGBA' > a.qzp.flip1
   printf 'RIFF\14\0\0\0AVI 2 frames' > stream.avi
   printf '\211PNG\r\n\032\na picture\0\0\0\0IEND\256B`\202' > picture.png
   printf '\211PNG\r\n\032\nthe last frame\0\0\0\0IEND\256B`\202' > display-1.png ;;
esac
exit 0
)";

// A sweep of the script as the player, run in the folder "run" of the temporary root.
OomSweepOptions FakePlayerSweep(const TempRoot& temp, const char* script) {
    const std::string dir = temp.path + "/run";
    mkdir(dir.c_str(), 0755);
    Write(dir + "/player.sh", script);
    chmod((dir + "/player.sh").c_str(), 0755);
    OomSweepOptions o;
    o.program = dir + "/player.sh";
    o.argv = {o.program};
    o.cwd = dir;
    o.env = {"PATH=/usr/bin:/bin"};
    o.timeoutSeconds = 5;  // whole runs of a sanitizer build on a busy machine take over a second
    o.tempRoot = temp.path;
    return o;
}

TEST(OomSweep, FailsOnEveryUnsoundRunAndOnNothingElse) {
    TempRoot temp;
    OomSweepOptions o = FakePlayerSweep(temp, kFakePlayer);
    const std::string dir = o.cwd;
    Write(dir + "/kept.txt", "as before\n");
    std::vector<std::string> lines(404);
    lines[298] = "Kein Semaphor!";
    std::string catalog;
    for (const std::string& line : lines) catalog += line + "\n";
    std::filesystem::create_directories(dir + "/Catalogs/deutsch");
    Write(dir + "/Catalogs/deutsch/Quarnelix.catalog", catalog);
    LangScope lang("de_DE.ISO-8859-1");

    // A pass judges every run against both whole runs; the small set with a slice of every N
    // judges it against the first alone and makes the second only for a run that differs.
    const struct { uint64_t pass, passes, slice, slices; } modes[] = {{1, 1, 0, 0}, {0, 0, 1, 1}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.passes ? "pass" : "slice");
        o.pass = mode.pass;
        o.passes = mode.passes;
        o.slice = mode.slice;
        o.slices = mode.slices;
        o.sliceSeconds = 600;
        OomSweepResult r = RunOomSweep(o);

        EXPECT_EQ(r.count, 23u);
        EXPECT_EQ(r.runs, 23u);
        std::map<uint64_t, std::string> failed;
        for (const OomSweepFailure& f : r.failures) failed[f.n] = f.what;
        const std::map<uint64_t, std::string> expected = {
            {2, "killed by signal 11"},      {3, "did not end"},
            {4, "sanitizer report"},         {5, "left files half-written"},
            {6, "neither reported"},         {9, "left files half-written"},
            {11, "neither reported"},        {14, "failed with 1021, which the script only stored"},
            {16, "left files half-written"}, {18, "left files half-written"},
            {20, "left files half-written"},
        };
        ASSERT_EQ(failed.size(), expected.size()) << ::testing::PrintToString(failed);
        for (const auto& [n, what] : expected)
            EXPECT_NE(failed[n].find(what), std::string::npos) << n << ": " << failed[n];
        // The folder is as the sweep found it, and the sweep's own folder is gone.
        EXPECT_EQ(Read(dir + "/kept.txt"), "as before\n");
        EXPECT_NE(access((dir + "/out.txt").c_str(), F_OK), 0);
        EXPECT_NE(access((dir + "/display-1.png").c_str(), F_OK), 0);
        EXPECT_NE(access((dir + "/picture.png").c_str(), F_OK), 0);
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp.path)) entries += e.path().filename() != "run";
        EXPECT_EQ(entries, 0);
    }
}

// Whole runs that differ from each other: the first prints "left" and leaves side.txt saying so,
// the second "right"; both leave same.txt whole. A failed run that prints and leaves what the
// second does is sound, one that prints a line more or leaves same.txt half-written is not. The
// whole runs count themselves in a file beside the run's folder.
const char* const kTwoSidedPlayer = R"(#!/bin/sh
echo "6 0 0" > "$QZ_ALLOC_COUNT"
side=left
if [ -z "$QZ_ALLOC_FAIL" ]; then
  [ -e ../whole-runs ] && side=right
  echo whole >> ../whole-runs
fi
case "$QZ_ALLOC_FAIL" in
1|6) echo "Out of memory!" ;;
2) echo right ;;
3) echo right; echo right > side.txt ;;
4) echo right; echo goodbye ;;
5) echo right; echo comp > same.txt ;;
*) echo $side; echo $side > side.txt; echo complete > same.txt ;;
esac
exit 0
)";

// A pass makes both whole runs first; the small set makes the second only for a failed run that
// differs from the first, once, and judges it as a pass does.
TEST(OomSweep, SecondWholeRunIsMadeOnlyForAFailedRunThatDiffersFromTheFirst) {
    const struct {
        uint64_t pass, passes;
        const char* script;
        int wholeRuns;
        std::map<uint64_t, std::string> failed;
    } rows[] = {
        // Every failed run reports: the first whole run is all it is judged against.
        {0,
         0,
         "#!/bin/sh\necho \"6 0 0\" > \"$QZ_ALLOC_COUNT\"\n[ -z \"$QZ_ALLOC_FAIL\" ] && echo whole >> ../whole-runs\n"
         "[ -n \"$QZ_ALLOC_FAIL\" ] && echo \"Out of memory!\"\nexit 0\n",
         1,
         {}},
        {0, 0, kTwoSidedPlayer, 2, {{4, "neither reported"}, {5, "left files half-written"}}},
        {1, 1, kTwoSidedPlayer, 2, {{4, "neither reported"}, {5, "left files half-written"}}},
    };
    for (const auto& row : rows) {
        TempRoot temp;
        OomSweepOptions o = FakePlayerSweep(temp, row.script);
        o.pass = row.pass;
        o.passes = row.passes;
        o.slice = 1;
        o.slices = row.passes ? 0 : 1;
        o.sliceSeconds = 600;
        OomSweepResult r = RunOomSweep(o);
        SCOPED_TRACE(std::string(row.passes ? "pass " : "small set ") + row.script);
        EXPECT_EQ(r.runs, 6u);
        std::map<uint64_t, std::string> failed;
        for (const OomSweepFailure& f : r.failures) failed[f.n] = f.what;
        ASSERT_EQ(failed.size(), row.failed.size()) << ::testing::PrintToString(failed);
        for (const auto& [n, what] : row.failed)
            EXPECT_NE(failed[n].find(what), std::string::npos) << n << ": " << failed[n];
        EXPECT_EQ(Read(temp.path + "/whole-runs"), row.wholeRuns == 1 ? "whole\n" : "whole\nwhole\n");
    }
}

// The same kinds of run as a function that the fork server runs in a fork of this process; its
// leak is a real one, which LeakSanitizer must find in the forked run.
void* volatile gLeakedBlock;

__attribute__((noinline)) void LeakABlock() {
    gLeakedBlock = std::malloc(1337);
    gLeakedBlock = nullptr;
}

int ForkedPlayer(int, char**) {
    std::ofstream(std::getenv("QZ_ALLOC_COUNT")) << "8 0 0\n";
    const char* fail = std::getenv("QZ_ALLOC_FAIL");
    switch (fail ? std::atoi(fail) : 0) {
    case 1: std::puts("Out of memory!"); break;
    case 2: std::abort();
    case 3: sleep(30); break;
    case 4:
        LeakABlock();
        std::puts("Out of memory!");
        break;
    case 5:
        Write("out.txt", "comp");
        std::puts("Out of memory!");
        break;
    case 6: std::puts("goodbye"); break;
    default:
        // The sweep's own variables never reach a run.
        if (std::getenv("QZ_OOM_PASS")) std::abort();
        std::puts("hello");
        Write("out.txt", "complete\n");
    }
    return 0;
}

TEST(OomSweep, RunsForkedByTheServerAreJudgedAsStartedOnes) {
    TempRoot temp;
    const std::string dir = temp.path + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    setenv("QZ_OOM_PASS", "1/1", 1);
    char name[] = "player";
    char* argv[] = {name, nullptr};
    OomForkServer server;
    ASSERT_TRUE(StartOomForkServer(&server, ForkedPlayer, 1, argv));
    unsetenv("QZ_OOM_PASS");
    std::filesystem::current_path(here);

    OomSweepOptions o;
    o.program = dir + "/player";
    o.argv = {o.program};
    o.cwd = dir;
    o.pass = 1;
    o.passes = 1;
    // A forked run of this sanitized test binary ends with a leak check over the whole process,
    // which takes more than a second on a loaded machine; the run that sleeps still overruns.
    o.timeoutSeconds = 10;
    o.tempRoot = temp.path;
    o.server = &server;
    OomSweepResult r = RunOomSweep(o);
    StopOomForkServer(&server);

    EXPECT_EQ(r.count, 8u);
    EXPECT_EQ(r.runs, 8u);
    std::map<uint64_t, std::string> failed;
    for (const OomSweepFailure& f : r.failures) failed[f.n] = f.what;
    std::map<uint64_t, std::string> expected = {
        {2, "killed by signal 6"},
        {3, "did not end"},
        {5, "left files half-written"},
        {6, "neither reported"},
    };
#if defined(__SANITIZE_ADDRESS__)
    expected[4] = "sanitizer report";
#endif
    ASSERT_EQ(failed.size(), expected.size()) << ::testing::PrintToString(failed);
    for (const auto& [n, what] : expected) EXPECT_NE(failed[n].find(what), std::string::npos) << n << ": " << failed[n];
    EXPECT_NE(access((dir + "/out.txt").c_str(), F_OK), 0);
}

TEST(OomSweep, PassesAndSlicesTakeEveryAllocationOnceAndTheSpreadReachesBothEnds) {
    for (uint64_t count : {1u, 3u, 4u, 5u, 1500u}) {
        std::set<uint64_t> all;
        size_t total = 0;
        for (uint64_t pass = 1; pass <= 7; pass++) {
            std::vector<uint64_t> points = SweepPoints(count, pass, 7);
            total += points.size();
            all.insert(points.begin(), points.end());
        }
        EXPECT_EQ(total, count);
        EXPECT_EQ(all.size(), count);
        EXPECT_EQ(*all.begin(), 1u);
        EXPECT_EQ(*all.rbegin(), count);

        std::vector<uint64_t> spread = SweepPoints(count, 0, 0);
        EXPECT_EQ(spread.size(), std::min<uint64_t>(count, kSmallSetSpread));
        EXPECT_EQ(spread.front(), 1u);
        EXPECT_EQ(spread.back(), count);
        EXPECT_TRUE(std::is_sorted(spread.begin(), spread.end()) &&
                    std::adjacent_find(spread.begin(), spread.end()) == spread.end());

        // The slices take every N once; a slice keeps its order.
        std::vector<uint64_t> sliced;
        for (uint64_t slice = 1; slice <= 7; slice++) {
            std::vector<uint64_t> points = SlicePoints(count, slice, 7);
            EXPECT_EQ(points, SlicePoints(count, slice, 7));
            sliced.insert(sliced.end(), points.begin(), points.end());
        }
        EXPECT_EQ(sliced.size(), count);
        EXPECT_EQ(std::set<uint64_t>(sliced.begin(), sliced.end()), all);
    }
    EXPECT_TRUE(SweepPoints(0, 0, 0).empty());
    // A slice of many points is not run in rising order, so that a slice cut short by its time
    // still reaches the last allocations.
    std::vector<uint64_t> points = SlicePoints(1500, 3, 7);
    EXPECT_FALSE(std::is_sorted(points.begin(), points.end()));
}

// Twelve allocations at six sites (site s is the number s): the spread over them is 1, 4, 8 and
// 12; the small set takes the first two of those whose sites are new, then the middles of the two
// halves of the first allocations of the sites not swept yet.
TEST(OomSweep, SmallSetTakesEachSiteOnceAndOnlyWhileNotSwept) {
    const std::vector<uint64_t> sites = {1, 1, 1, 1, 1, 2, 3, 3, 3, 4, 5, 6};
    const struct {
        std::vector<uint64_t> sites;
        std::unordered_set<uint64_t> swept;
        std::vector<uint64_t> points;
    } rows[] = {
        {sites, {}, {1, 8}},        // 4 has the site of 1
        {sites, {1}, {8, 12}},      //
        {sites, {1, 3}, {10, 12}},  // 12 from the spread, then the firsts 6, 10, 11, 12: 10 and 12
        {sites, {1, 3, 6}, {6, 11}},
        {sites, {1, 2, 3, 4, 5, 6}, {}},
        {{}, {}, {1, 4, 8, 12}},  // sites unknown: the spread
        // Allocations past the sites written have none known, and are taken.
        {{1, 1, 1, 1}, {1}, {8, 12}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SmallSetPoints(12, row.sites, row.swept), row.points) << ::testing::PrintToString(row.swept);

    std::vector<uint64_t> keys = OccurrenceKeys(sites);
    EXPECT_EQ(keys[0], OccurrenceKey(1, 1));
    EXPECT_EQ(keys[4], OccurrenceKey(1, 5));
    EXPECT_EQ(keys[7], OccurrenceKey(3, 2));
    EXPECT_EQ(std::set<uint64_t>(keys.begin(), keys.end()).size(), keys.size());
    for (uint64_t key : keys) EXPECT_FALSE(std::count(sites.begin(), sites.end(), key));
}

// A fake player whose twelve allocations have the sites above. Sweeps sharing one record of the
// swept sites fail each site once: the first two of its small set, the next two sites new to the
// second, and so on; a slice skips the occurrences of sites another sweep failed already.
TEST(OomSweep, SweepsSharingTheRecordFailEachSiteOnce) {
    TempRoot temp;
    OomSweepOptions o = FakePlayerSweep(temp, R"(#!/bin/sh
echo "12 0 0" > "$QZ_ALLOC_COUNT"
[ -n "$QZ_ALLOC_SITES" ] && printf '1\n1\n1\n1\n1\n2\n3\n3\n3\n4\n5\n6\n' > "$QZ_ALLOC_SITES"
[ -n "$QZ_ALLOC_FAIL" ] && echo "Out of memory!" && echo "$QZ_ALLOC_FAIL" >> ../failed
exit 0
)");
    o.sitesPath = temp.path + "/swept";
    const std::string failed = temp.path + "/failed";
    // Small sets alone: 1 and 8, then 12 and the middles of 2, 4, 5, 6's firsts, then 6 and 11.
    const char* const smallSets[] = {"1\n8\n", "10\n12\n", "6\n11\n", ""};
    for (const char* expected : smallSets) {
        std::remove(failed.c_str());
        OomSweepResult r = RunOomSweep(o);
        EXPECT_TRUE(r.failures.empty());
        EXPECT_EQ(Read(failed), expected);
    }
    // Every occurrence of every site is swept once by the slices of all sweeps together, but for
    // those the small sets took (1, 6, 8, 10, 11 and 12).
    o.slice = 1;
    o.slices = 1;
    o.sliceSeconds = 600;
    std::set<uint64_t> sliced;
    for (int sweep = 0; sweep < 2; sweep++) {
        std::remove(failed.c_str());
        RunOomSweep(o);
        std::istringstream lines(Read(failed));
        for (uint64_t n; lines >> n;) EXPECT_TRUE(sliced.insert(n).second) << n;
    }
    EXPECT_EQ(sliced, (std::set<uint64_t>{2, 3, 4, 5, 7, 9}));
    // A sweep without the record is the sweep of its invocation alone.
    o.sitesPath.clear();
    o.slices = 0;
    std::remove(failed.c_str());
    RunOomSweep(o);
    EXPECT_EQ(Read(failed), "1\n8\n");
}

// A sweep without a pass runs the small set and, within the processor time its runs take, the
// slice it is given: a player that sleeps takes wall time but hardly any processor time.
TEST(OomSweep, SliceRunsBesideTheSmallSetWithinItsProcessorTime) {
    TempRoot temp;
    OomSweepOptions o =
        FakePlayerSweep(temp, "#!/bin/sh\necho \"40 0 0\" > \"$QZ_ALLOC_COUNT\"\nsleep 0.1\necho hello\n");
    o.slice = 2;
    o.slices = 4;
    // The spread 1, 14, 27 and 40, and the slice 2, 6, ..., 38, which has 14.
    const uint64_t spread = SweepPoints(40, 0, 0).size(), slice = SlicePoints(40, 2, 4).size() - 1;
    const struct {
        double seconds;
        uint64_t runs;
    } rows[] = {{0.5, spread + slice}, {0, spread}, {1e-6, spread + 1}};
    for (const auto& row : rows) {
        o.sliceSeconds = row.seconds;
        OomSweepResult r = RunOomSweep(o);
        EXPECT_EQ(r.runs, row.runs) << row.seconds;
        EXPECT_TRUE(r.failures.empty()) << row.seconds;
        EXPECT_GT(r.cpuSeconds, 0) << row.seconds;
    }
    // Sweeps that share the record of a budget (the invocations of one test) share its time: the
    // first takes one slice run, which spends it, and the next none. A sweep with a record of its
    // own takes its run again.
    o.sliceSeconds = 1e-6;
    const struct {
        std::string record;
        uint64_t runs;
    } sweeps[] = {{"/budget", spread + 1}, {"/budget", spread}, {"/other/budget", spread + 1}};
    for (const auto& sweep : sweeps) {
        o.budgetPath = temp.path + sweep.record;
        OomSweepResult r = RunOomSweep(o);
        EXPECT_EQ(r.runs, sweep.runs) << sweep.record;
        EXPECT_TRUE(r.failures.empty()) << sweep.record;
    }
}

TEST(OomSweep, RestoreUndoesChangedAddedAndRemovedEntries) {
    TempRoot temp;
    const std::string root = temp.path + "/tree", store = temp.path + "/store";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(store.c_str(), 0755), 0);
    Write(root + "/a.txt", "alpha");
    Write(root + "/sub/b.txt", "beta");
    ASSERT_EQ(symlink("a.txt", (root + "/link").c_str()), 0);
    std::string error;
    ASSERT_TRUE(SaveTrees({root}, store, &error)) << error;
    SweepTree saved = ListTrees({root}, {});

    Write(root + "/a.txt", "ALPHA!");
    std::filesystem::remove_all(root + "/sub");
    Write(root + "/sub", "a file where the folder was");
    Write(root + "/new.txt", "new");
    ASSERT_EQ(mkdir((root + "/newdir").c_str(), 0755), 0);
    std::filesystem::remove(root + "/link");
    ASSERT_EQ(symlink("elsewhere", (root + "/link").c_str()), 0);

    ASSERT_TRUE(RestoreTrees({root}, store, saved, {}, &error)) << error;
    SweepTree now = ListTrees({root}, {});
    ASSERT_EQ(now.size(), saved.size());
    for (const auto& [path, entry] : saved) {
        ASSERT_TRUE(now.count(path)) << path;
        EXPECT_TRUE(now[path].SameContent(entry)) << path;
    }
    EXPECT_EQ(Read(root + "/sub/b.txt"), "beta");
}

}  // namespace

}  // namespace oom_sweep_test
