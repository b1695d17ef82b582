// The player's test binary (build/bin/qzplayer_oom): what it writes to the count file when an
// allocation fails inside a command, with error trapping on and off, the site of every allocation
// it counts, and which player makes the plain run of an invocation.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "base/error_codes.h"
#include "e2e/player_run.h"
#include "support/wait_until.h"

namespace player_test_mode_test {

namespace {

// An applet that allocates and frees a memory block `loops` times, then prints "done"; with
// trapping off, a command's error only becomes the last error and the applet goes on.
std::string Applet(int loops, bool trappingOff) {
    std::string text = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@testmode.qzs"
  .line 1
)";
    if (trappingOff) text += "    GETGLOBAL r3 \"exitonerror\"\n    LOADK r4 0\n    CALL r3 2 1\n";
    // The loop's index, limit and step lie below the registers of the calls, which a command may
    // use beyond its arguments.
    text += "    LOADK r0 0\n    LOADK r1 " + std::to_string(loops) + R"(
    LOADK r2 1
    JMP test
  body:
    GETGLOBAL r3 "allocmem"
    LOADK r4 1
    LOADK r5 64
    CALL r3 3 1
    GETGLOBAL r3 "freemem"
    LOADK r4 1
    CALL r3 2 1
  test:
    FORLOOP r0 body
    GETGLOBAL r3 "debugprint"
    LOADK r4 "done"
    CALL r3 2 1
    RETURN r0 1
.end
)";
    return text;
}

class TestModeRuns : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qztestmodeXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the applet under the test mode with the variables given; returns what it printed and
    // the words of the count file.
    std::string Run(const std::string& applet, const std::string& variables, std::vector<std::string>* count) {
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(applet, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/a.qza", bytes);
        std::remove((dir + "/count").c_str());
        int status = 0;
        std::string output = CaptureOutput("cd '" + dir + "' && QUARNELIX_DRIVER=headless QZ_ALLOC_COUNT=count " +
                                               variables + " " + PlayerTimeout() + "'" + BinaryDir() +
                                               "/bin/qzplayer_oom' -QUIET -DEBUGDEVICE stdout a.qza 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << output;
        std::istringstream words(ReadAll(dir + "/count"));
        count->clear();
        for (std::string word; words >> word;) count->push_back(word);
        EXPECT_EQ(count->size(), 5u) << ReadAll(dir + "/count");
        count->resize(5);
        return output;
    }

    uint64_t Allocations(const std::string& applet) {
        std::vector<std::string> count;
        Run(applet, "", &count);
        return std::strtoull(count[0].c_str(), nullptr, 10);
    }

    std::string dir;
};

// A swept test runs its slice before the applet runs as asked: a player run may take longer than
// the slice's processor time, so that a test given a larger slice is not cut short.
TEST(PlayerTimeLimit, CoversTheSliceOfTheSweep) {
    const char* pass = std::getenv("QZ_OOM_PASS");
    const char* slice = std::getenv("QZ_OOM_SLICE_SECONDS");
    const std::string savedPass = pass ? pass : "", savedSlice = slice ? slice : "";
    unsetenv("QZ_OOM_PASS");
    for (int seconds : {3, 60, 600}) {
        setenv("QZ_OOM_SLICE_SECONDS", std::to_string(seconds).c_str(), 1);
        EXPECT_GE(PlayerTimeLimit(), 60 + 5 * seconds) << seconds;
    }
    setenv("QZ_OOM_PASS", "1/2", 1);
    EXPECT_EQ(PlayerTimeLimit(), 3600);
    if (pass)
        setenv("QZ_OOM_PASS", savedPass.c_str(), 1);
    else
        unsetenv("QZ_OOM_PASS");
    if (slice)
        setenv("QZ_OOM_SLICE_SECONDS", savedSlice.c_str(), 1);
    else
        unsetenv("QZ_OOM_SLICE_SECONDS");
}

// An allocation in the middle of the loop fails: the command that made it fails with "Out of
// memory!", which with trapping on is raised (the applet ends with the report) and with trapping
// off only stored (the applet goes on). The count file names the error and which of the two.
TEST_F(TestModeRuns, CountFileNamesTheErrorACommandSignalledAfterTheFailedAllocation) {
    const struct {
        bool trappingOff;
        const char* raised;
        const char* printed;
    } rows[] = {{false, "1", "Out of memory!"}, {true, "0", "done"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trappingOff ? "trapping off" : "trapping on");
        // The loop's allocations lie between start-up's and shutdown's: a run without the loop
        // makes those alone.
        const uint64_t without = Allocations(Applet(0, row.trappingOff));
        const uint64_t with = Allocations(Applet(400, row.trappingOff));
        ASSERT_GT(with, without + 400);
        std::vector<std::string> count;
        std::string output = Run(Applet(400, row.trappingOff),
                                 "QZ_ALLOC_FAIL=" + std::to_string(without + (with - without) / 2), &count);
        EXPECT_NE(output.find(row.printed), std::string::npos) << output;
        EXPECT_EQ(count[1], "1");
        EXPECT_EQ(count[3], std::to_string(ERR_MEM));
        EXPECT_EQ(count[4], row.raised);
    }
}

// QZ_ALLOC_SITES gets one site per counted allocation; every pass of the loop allocates at the
// same sites, so a few sites take hundreds of allocations each.
TEST_F(TestModeRuns, SitesFileHasTheSiteOfEveryCountedAllocation) {
    std::vector<std::string> count;
    Run(Applet(400, false), "QZ_ALLOC_SITES=sites", &count);
    std::istringstream lines(ReadAll(dir + "/sites"));
    std::map<std::string, int> sites;
    uint64_t total = 0;
    for (std::string line; std::getline(lines, line); total++) {
        EXPECT_EQ(line.size(), 16u) << line;
        sites[line]++;
    }
    EXPECT_EQ(std::to_string(total), count[0]);
    int most = 0;
    for (const auto& [site, times] : sites) most = std::max(most, times);
    EXPECT_GE(most, 400);
    EXPECT_LT(sites.size(), total / 2);
}

// The program a process runs now, "" once it is gone.
std::string ProgramOf(pid_t pid) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// The plain run of an invocation, after a sweep or asked for with QZ_OOM_SWEEP=0, is made by the
// player itself, which replaces the test binary in its process; a copy of the test binary (as an
// applet linked to the player is) runs the invocation itself.
TEST_F(TestModeRuns, PlainRunIsMadeByThePlayerItself) {
    const std::string bin = BinaryDir() + "/bin/";
    std::string error;
    WriteBytes(dir + "/wait.qza", QzAssemble(R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@wait.qzs"
  .line 1
    GETGLOBAL r0 "wait"
    LOADK r1 1
    LOADK r2 0
    CALL r0 3 1
    RETURN r0 1
.end
)",
                                             &error));
    ASSERT_EQ(std::system(("cp '" + bin + "qzplayer_oom' '" + dir + "/copy'").c_str()), 0);
    const struct {
        std::string program, variables, plain;
    } rows[] = {
        {bin + "qzplayer_oom", "QZ_OOM_SWEEP=0", bin + "qzplayer"},
        {bin + "qzplayer_oom", "", bin + "qzplayer"},
        {dir + "/copy", "QZ_OOM_SWEEP=0", dir + "/copy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.program + " " + row.variables);
        // The shell replaces itself with the program, which keeps the process.
        const std::string command = "cd '" + dir + "' && exec env QUARNELIX_DRIVER=headless " + row.variables + " '" +
                                    row.program + "' -QUIET wait.qza";
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // The applet waits a second: the plain run is seen while it waits.
        std::string seen;
        int status = 0;
        EXPECT_TRUE(qztest::WaitUntil(
            [&] {
                seen = ProgramOf(pid);
                return seen == row.plain || waitpid(pid, &status, WNOHANG) == pid;
            },
            std::chrono::milliseconds(PlayerTimeLimit() * 1000)));
        EXPECT_EQ(seen, row.plain);
        if (seen == row.plain) waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace

}  // namespace player_test_mode_test
