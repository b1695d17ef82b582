// End to end: a sample played with a count of 0, as a number or as the "times" option, loops until
// the script stops it: its loop events come pass after pass and it still plays at the third.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/player_run.h"
#include "media/sound_test_util.h"

namespace sample_loop_e2e_test {

namespace {

using namespace soundtest;

// Plays sample 1 (WAVE) with the group's second element TIMES (registers r2 on), then handles
// events until the third pass starts, where it prints "loop 3" and whether the sample plays and
// stops it, or until the sample ends, where it prints "end".
const char* const kLoopApplet = R"(
.applet
.record 10 u8 6 u8 0
.function main
    GETGLOBAL r0 "loadsample"
    LOADK r1 1
    LOADK r2 "WAVE"
    CALL r0 3 1
    GETGLOBAL r0 "installeventhandler"
    NEWTABLE r1 0 0
    CLOSURE r2 looped
    SETTABLE r1 "onsampleloop" r2
    CLOSURE r2 ended
    SETTABLE r1 "onsampleend" r2
    CALL r0 2 1
    GETGLOBAL r0 "playsample"
    LOADK r1 1
TIMES
    CALL r0 3 1
wait:
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
    GETGLOBAL r0 "done"
    TEST r0 r0 0
    JMP wait
    RETURN r0 1
  .function looped
    .params 1
      GETTABLE r1 r0 "starts"
      EQ 0 r1 3
      JMP notyet
      GETGLOBAL r1 "debugprint"
      LOADK r2 "loop 3"
      GETGLOBAL r3 "issampleplaying"
      LOADK r4 1
      CALL r3 2 2
      CALL r1 3 1
      GETGLOBAL r1 "stopsample"
      LOADK r2 1
      CALL r1 2 1
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
notyet:
      RETURN r0 1
  .end
  .function ended
    .params 1
      GETGLOBAL r1 "debugprint"
      LOADK r2 "end"
      CALL r1 2 1
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
      RETURN r0 1
  .end
.end
)";

TEST(SampleLoopE2E, ACountOfZeroLoopsUntilStopped) {
    if (access((BinaryDir() + "/bin/qzplayer").c_str(), X_OK) != 0) GTEST_SKIP() << "no player binary";
    TempDir dir;
    const std::string wave = dir.File("beep.wav");
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + wave + "' synth 0.02 sine 440 2>/dev/null").c_str()), 0);
    const struct {
        const char* form;
        const char* times;
    } cases[] = {
        {"number", "    LOADK r2 0\n"},
        {"option", "    NEWTABLE r2 0 0\n    SETTABLE r2 \"times\" 0\n"},
    };
    for (const auto& c : cases) {
        std::string text = kLoopApplet;
        text.replace(text.find("WAVE"), 4, wave);
        text.replace(text.find("TIMES\n"), 6, c.times);
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(text.c_str(), &error);
        ASSERT_FALSE(bytes.empty()) << error;
        const std::string applet = dir.File("a.qza");
        WriteBytes(applet, bytes);
        int status = -1;
        const std::string output = CaptureOutput("env -u QUARNELIX_INPUT QUARNELIX_DRIVER=headless " + PlayerTimeout() +
                                                     "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout '" +
                                                     applet + "' 2>'" + dir.File("stderr") + "'",
                                                 &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.form << ReadAll(dir.File("stderr"));
        EXPECT_EQ(output, "loop 3 1\n") << c.form;
    }
}

}  // namespace

}  // namespace sample_loop_e2e_test
