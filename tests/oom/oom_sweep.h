// The allocation-failure sweep over one player invocation: whole runs count the allocations, name
// the site of each (the digest of its stack) and show what a run prints and leaves behind, then
// one run per chosen N fails the Nth allocation. Each of those runs must exit normally with the
// whole run's status, within the time
// limit, with no sanitizer report (LeakSanitizer included), end with the "Out of memory!" report
// or the applet's own handling of the error, and leave every file either as it was or as a
// whole run leaves it. An applet that goes on after the error (it prints the code, 1000, or has
// error trapping off, so that the failing command only stores it as the last error) may print and
// write what it likes after it, but every file it leaves must be whole.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "oom/sweep_fork_server.h"
#include "platform/os_alloc_fault.h"

struct OomSweepOptions {
    std::string program;            // the player executable, run again for every run
    std::vector<std::string> argv;  // its whole argument vector, argv[0] included
    std::string cwd;                // the folder it runs in
    std::vector<std::string> env;   // its environment ("NAME=value")
    // Which N: with passes 0, the small set (SmallSetPoints); else the N of pass `pass` (1 to
    // `passes`) out of `passes` (every passes-th N), so that all passes together take every N.
    uint64_t pass = 0, passes = 0;
    // With passes 0, also the N of slice `slice` of `slices` (SlicePoints), one after another
    // until the slice runs have taken sliceSeconds of processor time: a part of the whole sweep
    // that changes from run to run. With budgetPath (oom/slice_budget.h) the sliceSeconds are
    // those of every sweep that shares that record (the invocations of one test) together.
    uint64_t slice = 0, slices = 0;
    double sliceSeconds = 0;
    std::string budgetPath;
    // With passes 0, the file of the sites the sweeps of this test run swept (oom/swept_sites.h),
    // shared with them; empty: this sweep's own.
    std::string sitesPath;
    qzAllocFaultMode mode = QZ_ALLOC_FAULT_ONCE;
    double timeoutSeconds = 60;       // a run still going after this is a hang
    std::string tempRoot = "/tmp";    // the folders below it that the run names are watched
    std::vector<std::string> ignore;  // files the sweep leaves alone (its own standard streams)
    // When set, the runs are forked by this server (a copy of `program` as it started, in `cwd`,
    // with the environment `env`) instead of started anew; `program`, `argv`, `cwd` and `env`
    // then only name what the run may change.
    const OomForkServer* server = nullptr;
};

// The small set (the sweep run by every test build) of an invocation: the first candidates are an
// even spread of kSmallSetSpread allocations over all of them, and it runs kSmallSetRuns at most.
constexpr uint64_t kSmallSetSpread = 4;
constexpr uint64_t kSmallSetRuns = 2;

struct OomSweepFailure {
    uint64_t n = 0;      // the failed allocation (0: the whole runs)
    std::string what;    // one line
    std::string detail;  // output, file names, the stack of the failed allocation
};

struct OomSweepResult {
    uint64_t count = 0;     // allocations of a whole run
    uint64_t runs = 0;      // runs with a failing allocation
    double cpuSeconds = 0;  // the processor time of every run, the whole ones included
    std::vector<OomSweepFailure> failures;
};

OomSweepResult RunOomSweep(const OomSweepOptions& options);

// The N values a sweep over `count` allocations runs in one pass (passes 0: an even spread of
// kSmallSetSpread over them, the first and the last included).
std::vector<uint64_t> SweepPoints(uint64_t count, uint64_t pass, uint64_t passes);
// The small set of an invocation whose allocations have `sites` (the site of allocation N at index
// N - 1; empty when the sites are not known), less what `swept` holds: of the even spread of
// SweepPoints, then of an even spread over the first allocations of the sites not swept yet, the
// first kSmallSetRuns whose sites are not swept, one per site, in rising order. Start-up and
// shutdown allocate alike in every invocation: swept once in a test run, the small sets of the
// other invocations go to their own allocations. Without sites, the even spread of SweepPoints.
std::vector<uint64_t> SmallSetPoints(uint64_t count, const std::vector<uint64_t>& sites,
                                     const std::unordered_set<uint64_t>& swept);
// The keys the sweep claims in the record of swept sites for allocation N: its site, and the
// occurrence of that site it is (the kth allocation made there), which the slice skips when a
// sweep of this test run failed it already.
uint64_t OccurrenceKey(uint64_t site, uint64_t occurrence);
std::vector<uint64_t> OccurrenceKeys(const std::vector<uint64_t>& sites);
// The N values of slice `slice` (1 to `slices`): those of the pass of that number, in an order of
// their own for each slice, so that a slice cut short by its time still reaches every part of the
// allocations. All slices together take every N.
std::vector<uint64_t> SlicePoints(uint64_t count, uint64_t slice, uint64_t slices);

// What the player's test binary does when it is started plainly: sweeps its own invocation (each
// run a fork of this process as main started, which calls `run`), writes
// any failures to standard error (and appends them to the file QZ_OOM_REPORT names) and exits
// with kOomSweepFailedStatus, or else runs the invocation once more as a plain run in place
// (same process, same standard streams, QZ_OOM_SWEEP=0 added): the program `plainProgram` names
// executed with the invocation's arguments, or this program itself when it is null or names none. QZ_OOM_PASS="k/n"
// picks the pass; without it QZ_OOM_SLICE="k/n" adds slice k of n to the small set, for at most QZ_OOM_SLICE_SECONDS
// (default 3) of the runs' processor time (of every sweep that shares the record QZ_OOM_BUDGET names, when it names
// one), and QZ_OOM_SITES names the record of swept sites shared by the sweeps of a test run; QZ_OOM_MODE=from fails
// every allocation from the Nth on, QZ_OOM_TIMEOUT sets the time limit of a run in seconds, QZ_OOM_LOG names a file
// that gets one line per swept invocation ("<allocations> <runs> <failures> <processor seconds> <argument vector>").
constexpr int kOomSweepFailedStatus = 97;
int OomSweepMain(int argc, char** argv, OomRunFunction run, std::string (*plainProgram)());
