// End to end: applets played by the real player. An interval's handler runs inside WaitEvent and
// its results come back in the table; a timeout re-arms itself; network events reach their
// handlers; an input script (and xdotool in a real window under Xvfb) drives key, button and
// close handlers and a label event; a window opened active takes the keyboard focus, a hidden one
// gives it up until it is shown; a menu bar takes nothing of the headless window; a script loop
// that never waits, however its backward jump is taken, still ends when the input script asks to
// quit, since the line hook pumps events; keys and buttons held when a requester opens or a
// program runs are up afterwards.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/busy_loops.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace event_e2e_test {

namespace {

// Three ticks of an interval through WaitEvent: each prints the action, the id and the first
// result of the handler (the tick count times 10); then the interval is cleared.
const char* kIntervalApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@interval.qzs"
  .line 1
    LOADK r0 0
    SETGLOBAL r0 "count"
    GETGLOBAL r0 "setinterval"
    LOADK r1 7
    CLOSURE r2 tick
    LOADK r3 20
    LOADK r4 "ud"
    CALL r0 5 1
  .line 2
loop:
    GETGLOBAL r0 "waitevent"
    CALL r0 1 2
    GETTABLE r1 r0 "results"
    GETTABLE r1 r1 0
    GETGLOBAL r2 "debugprint"
    GETTABLE r3 r0 "action"
    GETTABLE r4 r0 "id"
    MOVE r5 r1
    GETTABLE r6 r0 "seen"
    CALL r2 5 1
  .line 3
    GETGLOBAL r0 "count"
    LT 1 r0 3
    JMP loop
  .line 4
    GETGLOBAL r0 "clearinterval"
    LOADK r1 7
    CALL r0 2 1
    GETGLOBAL r0 "checkevent"
    CALL r0 1 2
    GETGLOBAL r1 "debugprint"
    GETTABLE r2 r0 "triggered"
    CALL r1 2 1
    RETURN r0 1
  .function tick
    .params 1
    .line 10
      GETGLOBAL r1 "count"
      ADD r1 r1 1
      SETGLOBAL r1 "count"
      SETTABLE r0 "seen" r1
      GETTABLE r2 r0 "userdata"
      MUL r1 r1 10
      CONCAT r1 r1 r2
      RETURN r1 2
  .end
.end
)";

// A timeout whose handler sets the same timeout again until it ran twice; CheckEvent inside a
// handler is refused with its error, trapped only around that call (any other error, such as
// memory running out in a wait, still ends the applet with its report).
const char* kTimeoutApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@timeout.qzs"
  .line 1
    LOADK r0 0
    SETGLOBAL r0 "runs"
    CLOSURE r2 fire
    SETGLOBAL r2 "fire"
    GETGLOBAL r0 "settimeout"
    LOADK r1 1
    LOADK r3 10
    CALL r0 4 1
  .line 2
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
  .line 3
    GETGLOBAL r0 "debugprint"
    GETGLOBAL r1 "runs"
    CALL r0 2 1
    RETURN r0 1
  .function fire
    .params 1
    .line 10
      GETGLOBAL r1 "runs"
      ADD r1 r1 1
      SETGLOBAL r1 "runs"
      LT 0 r1 2
      JMP done
      GETGLOBAL r1 "settimeout"
      LOADK r2 1
      GETGLOBAL r3 "fire"
      LOADK r4 10
      CALL r1 4 1
done:
      GETGLOBAL r1 "exitonerror"
      LOADK r2 0
      CALL r1 2 1
      GETGLOBAL r1 "checkevent"
      CALL r1 1 1
      GETGLOBAL r5 "getlasterror"
      CALL r5 1 2
      GETGLOBAL r1 "exitonerror"
      LOADK r2 1
      CALL r1 2 1
      GETGLOBAL r1 "debugprint"
      MOVE r2 r5
      CALL r1 2 1
      RETURN r0 1
  .end
.end
)";

// Counts forever without waiting, in a loop closed by the given backward jump: only the line
// hook's pump sees what the input script does.
std::string BusyApplet(const std::string& loop) {
    return R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@busy.qzs"
  .line 1
    GETGLOBAL r0 "debugprint"
    LOADK r1 "busy"
    CALL r0 2 1
  .line 2
)" + loop + R"(
    RETURN r0 1
.end
)";
}

// A server and a connection to it on loopback: the connect, the data (read from the connection
// the table names) and the peer's close reach their handlers through WaitEvent (the shared 20-ms tick wakes the waits
// to poll); a datagram reaches "onreceiveudpdata".
const char* kNetworkApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@net.qzs"
  .line 1
    GETGLOBAL r0 "installeventhandler"
    NEWTABLE r1 0 4
    CLOSURE r2 handler
    SETTABLE r1 "onconnect" r2
    SETTABLE r1 "onreceivedata" r2
    SETTABLE r1 "ondisconnect" r2
    SETTABLE r1 "onreceiveudpdata" r2
    CALL r0 2 1
  .line 2
    GETGLOBAL r0 "createserver"
    LOADK r1 1
    LOADK r2 0
    LOADK r3 "127.0.0.1"
    CALL r0 4 1
    GETGLOBAL r0 "getlocalport"
    LOADK r1 1
    LOADK r2 115
    CALL r0 3 2
    GETGLOBAL r1 "openconnection"
    LOADK r2 2
    LOADK r3 "127.0.0.1"
    MOVE r4 r0
    CALL r1 4 1
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
  .line 3
    GETGLOBAL r0 "senddata"
    LOADK r1 2
    LOADK r2 "hello"
    CALL r0 3 1
    GETGLOBAL r0 "waitevent"
    CALL r0 1 2
    GETGLOBAL r1 "receivedata"
    GETTABLE r2 r0 "id"
    LOADK r3 1
    LOADK r4 5
    CALL r1 4 2
    GETGLOBAL r2 "debugprint"
    MOVE r3 r1
    CALL r2 2 1
  .line 4
    GETGLOBAL r0 "closeconnection"
    LOADK r1 2
    CALL r0 2 1
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
  .line 5
    GETGLOBAL r0 "createudpobject"
    LOADK r1 3
    CALL r0 2 1
    GETGLOBAL r0 "createudpobject"
    LOADK r1 4
    LOADK r2 0
    LOADK r3 "127.0.0.1"
    CALL r0 4 1
    GETGLOBAL r0 "getlocalport"
    LOADK r1 4
    LOADK r2 117
    CALL r0 3 2
    GETGLOBAL r1 "sendudpdata"
    LOADK r2 3
    LOADK r3 "datagram"
    LOADK r4 "127.0.0.1"
    MOVE r5 r0
    CALL r1 5 1
    GETGLOBAL r0 "waitevent"
    CALL r0 1 2
    GETGLOBAL r1 "debugprint"
    GETTABLE r2 r0 "id"
    CALL r1 2 1
    RETURN r0 1
  .function handler
    .params 1
    .line 10
      GETGLOBAL r1 "debugprint"
      GETTABLE r2 r0 "action"
      CALL r1 2 1
      RETURN r0 1
  .end
.end
)";

// A display with key, button and close handlers: every handler prints what it got; the key "q"
// or a close request ends the loop; a label event continues at its label.
const char* kDisplayApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@display.qzs"
  .line 1
    GETGLOBAL r0 "createdisplay"
    LOADK r1 2
    NEWTABLE r2 0 3
    SETTABLE r2 "title" "qz-event-window"
    SETTABLE r2 "width" 200
    SETTABLE r2 "height" 100
    CALL r0 3 1
    GETGLOBAL r0 "opendisplay"
    LOADK r1 2
    CALL r0 2 1
  .line 2
    GETGLOBAL r0 "installeventhandler"
    NEWTABLE r1 0 2
    CLOSURE r2 key
    SETTABLE r1 "onkeydown" r2
    CLOSURE r2 close
    SETTABLE r1 "closewindow" r2
    CALL r0 2 1
    GETGLOBAL r0 "makebutton"
    LOADK r1 1
    LOADK r2 0
    LOADK r3 10
    LOADK r4 10
    LOADK r5 50
    LOADK r6 30
    NEWTABLE r7 0 1
    CLOSURE r8 button
    SETTABLE r7 "onmouseup" r8
    CALL r0 8 1
    GETGLOBAL r0 "createkeydown"
    LOADK r1 1
    LOADK r2 "l"
    CALL r0 3 1
  .line 3
loop:
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
    GETGLOBAL r0 "done"
    TEST r0 0 0
    JMP loop
  .line 4
    GETGLOBAL r0 "debugprint"
    LOADK r1 "done"
    CALL r0 2 1
    RETURN r0 1
  .line 5
    .label ONKEYDOWN1
    GETGLOBAL r0 "debugprint"
    LOADK r1 "label"
    CALL r0 2 1
    JMP loop
    RETURN r0 1
  .function key
    .params 1
    .line 10
      GETGLOBAL r1 "debugprint"
      LOADK r2 "key "
      GETTABLE r3 r0 "key"
      CONCAT r2 r2 r3
      CALL r1 2 1
      GETTABLE r1 r0 "key"
      EQ 0 r1 "q"
      JMP out
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
out:
      RETURN r0 1
  .end
  .function button
    .params 1
    .line 20
      GETGLOBAL r1 "debugprint"
      LOADK r2 "button "
      GETTABLE r3 r0 "id"
      CONCAT r2 r2 r3
      CALL r1 2 1
      RETURN r0 1
  .end
  .function close
    .params 1
    .line 30
      GETGLOBAL r1 "debugprint"
      LOADK r2 "close"
      CALL r1 2 1
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
      RETURN r0 1
  .end
.end
)";

// A display and a close-window label, no handler: the close box must reach the label instead of
// ending the player.
const char* kCloseLabelApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@closelabel.qzs"
  .line 1
    GETGLOBAL r0 "createdisplay"
    LOADK r1 2
    NEWTABLE r2 0 3
    SETTABLE r2 "title" "qz-close-label"
    SETTABLE r2 "width" 120
    SETTABLE r2 "height" 80
    CALL r0 3 1
    GETGLOBAL r0 "opendisplay"
    LOADK r1 2
    CALL r0 2 1
  .line 2
loop:
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
    JMP loop
  .line 3
    .label CLOSEWINDOW
    GETGLOBAL r0 "debugprint"
    LOADK r1 "closed by label"
    CALL r0 2 1
    RETURN r0 1
.end
)";

// Display 1 and then display 2 (created with "active" set to ACTIVE) each get a key handler that
// says which display got the key and ends the loop.
const char* kFocusApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@focus.qzs"
  .line 1
    NEWTABLE r0 0 1
    CLOSURE r1 key
    SETTABLE r0 "onkeydown" r1
    GETGLOBAL r1 "installeventhandler"
    MOVE r2 r0
    CALL r1 2 1
    GETGLOBAL r1 "createdisplay"
    LOADK r2 2
    NEWTABLE r3 0 4
    SETTABLE r3 "title" "qz-focus-2"
    SETTABLE r3 "width" 200
    SETTABLE r3 "height" 100
    SETTABLE r3 "active" ACTIVE
    CALL r1 3 1
    GETGLOBAL r1 "opendisplay"
    LOADK r2 2
    CALL r1 2 1
  .line 2
    GETGLOBAL r1 "installeventhandler"
    MOVE r2 r0
    CALL r1 2 1
  .line 3
loop:
    GETGLOBAL r1 "waitevent"
    CALL r1 1 1
    GETGLOBAL r1 "done"
    TEST r1 0 0
    JMP loop
    RETURN r0 1
  .function key
    .params 1
    .line 10
      GETGLOBAL r1 "debugprint"
      LOADK r2 "display "
      GETTABLE r3 r0 "id"
      LOADK r4 " key "
      GETTABLE r5 r0 "key"
      CONCAT r2 r2 r5
      CALL r1 2 1
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
      RETURN r0 1
  .end
.end
)";

// The focus applet with display 2 opened active (1) or not (0).
std::string FocusApplet(int active) {
    std::string text = kFocusApplet;
    text.replace(text.find("ACTIVE"), 6, std::to_string(active));
    return text;
}

// Display 2, created active (and hidden: not opened at start-up) and then opened, takes the focus
// from display 1. Each key prints the display it went to; a key on display 2 ends the applet.
// HIDE is replaced by nothing, or by the applet hiding display 2, showing it again a second later
// and then opening display 3, which does not take the focus, to tell the input script so.
const char* kHiddenFocusApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@hidden.qzs"
  .line 1
    NEWTABLE r0 0 1
    CLOSURE r1 key
    SETTABLE r0 "onkeydown" r1
    GETGLOBAL r1 "installeventhandler"
    MOVE r2 r0
    CALL r1 2 1
    GETGLOBAL r1 "createdisplay"
    LOADK r2 2
    NEWTABLE r3 0 5
    SETTABLE r3 "width" 200
    SETTABLE r3 "height" 100
    SETTABLE r3 "active" 1
    SETTABLE r3 "hidden" 1
    CALL r1 3 1
    GETGLOBAL r1 "opendisplay"
    LOADK r2 2
    CALL r1 2 1
    GETGLOBAL r1 "installeventhandler"
    MOVE r2 r0
    CALL r1 2 1
  .line 2
HIDE
  .line 3
loop:
    GETGLOBAL r1 "waitevent"
    CALL r1 1 1
    GETGLOBAL r1 "done"
    TEST r1 r1 0
    JMP loop
    RETURN r0 1
  .function key
    .params 1
    .line 10
      GETGLOBAL r1 "debugprint"
      LOADK r2 "display "
      GETTABLE r3 r0 "id"
      LOADK r4 " key "
      GETTABLE r5 r0 "key"
      CONCAT r2 r2 r5
      CALL r1 2 1
      GETTABLE r1 r0 "id"
      EQ 0 r1 2
      JMP other
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
other:
      RETURN r0 1
  .end
.end
)";

std::string HiddenFocusApplet(bool hideAndShow) {
    const std::string hide = R"(
    GETGLOBAL r1 "hidedisplay"
    CALL r1 1 1
    GETGLOBAL r1 "wait"
    LOADK r2 1000
    LOADK r3 1
    CALL r1 3 1
    GETGLOBAL r1 "showdisplay"
    CALL r1 1 1
    GETGLOBAL r1 "createdisplay"
    LOADK r2 3
    NEWTABLE r3 0 2
    SETTABLE r3 "width" 100
    SETTABLE r3 "height" 100
    CALL r1 3 1
    GETGLOBAL r1 "opendisplay"
    LOADK r2 3
    LOADK r3 1
    CALL r1 3 1
)";
    std::string text = kHiddenFocusApplet;
    text.replace(text.find("HIDE\n"), 5, hideAndShow ? hide : "");
    return text;
}

// Display 2, red, with a menu of one entry ("Open", id "open"): a mouse press prints where the
// display saw it, a menu choice prints the entry's id and ends the applet.
const char* kMenuApplet = R"(.applet
.record 10 u8 6 u8 0
.function main
  .source "@menu.qzs"
  .line 1
    GETGLOBAL r1 "createmenu"
    LOADK r2 1
    NEWTABLE r3 1 0
    NEWTABLE r4 2 0
    SETTABLE r4 0 "File"
    NEWTABLE r5 1 0
    NEWTABLE r6 1 1
    SETTABLE r6 0 "Open"
    SETTABLE r6 "id" "open"
    SETTABLE r5 0 r6
    SETTABLE r4 1 r5
    SETTABLE r3 0 r4
    CALL r1 3 1
    GETGLOBAL r1 "createdisplay"
    LOADK r2 2
    NEWTABLE r3 0 5
    SETTABLE r3 "width" 200
    SETTABLE r3 "height" 100
    SETTABLE r3 "color" 0xFF0000
    SETTABLE r3 "active" 1
    SETTABLE r3 "menu" 1
    CALL r1 3 1
    GETGLOBAL r1 "opendisplay"
    LOADK r2 2
    CALL r1 2 1
    NEWTABLE r0 0 2
    CLOSURE r1 mouse
    SETTABLE r0 "onmousedown" r1
    CLOSURE r1 menu
    SETTABLE r0 "onmenuselect" r1
    GETGLOBAL r1 "installeventhandler"
    MOVE r2 r0
    CALL r1 2 1
  .line 2
loop:
    GETGLOBAL r1 "waitevent"
    CALL r1 1 1
    GETGLOBAL r1 "done"
    TEST r1 r1 0
    JMP loop
    RETURN r0 1
  .function mouse
    .params 1
    .line 10
      GETGLOBAL r1 "debugprint"
      LOADK r2 "mouse"
      GETGLOBAL r3 "mousex"
      CALL r3 1 2
      GETGLOBAL r4 "mousey"
      CALL r4 1 2
      CALL r1 4 1
      RETURN r0 1
  .end
  .function menu
    .params 1
    .line 20
      GETGLOBAL r1 "debugprint"
      LOADK r2 "menu"
      GETTABLE r3 r0 "item"
      CALL r1 3 1
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
      RETURN r0 1
  .end
.end
)";

class EventE2E : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/qzevente2eXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Plays the applet headless with an optional input script; returns what it printed.
    std::string Play(const char* text, const std::string& input, int* status, const char* extra = "") {
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        const std::string applet = dir + "/applet.qza";
        WriteBytes(applet, bytes);
        std::string env = "QUARNELIX_DRIVER=headless ";
        if (!input.empty()) {
            const std::string script = dir + "/input.txt";
            std::string write = "printf '" + input + "' > '" + script + "'";
            EXPECT_EQ(std::system(write.c_str()), 0);
            env += "QUARNELIX_INPUT='" + script + "' ";
        }
        std::string command = env + extra + PlayerTimeout() + "'" + BinaryDir() +
                              "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout '" + applet + "' 2>&1";
        return CaptureOutput(command, status);
    }
};

bool HavePlayer() { return access((BinaryDir() + "/bin/qzplayer").c_str(), X_OK) == 0; }

TEST_F(EventE2E, IntervalHandlersRunInsideWaitEvent) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    int status;
    std::string output = Play(kIntervalApplet, "", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "Interval 7 10ud 1\nInterval 7 20ud 2\nInterval 7 30ud 3\n0\n");
}

TEST_F(EventE2E, TimeoutReArmsItselfAndNestedChecksAreRefused) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    int status;
    std::string output = Play(kTimeoutApplet, "", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "1055\n1055\n2\n");
}

TEST_F(EventE2E, NetworkEventsReachTheirHandlers) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    int status;
    std::string output = Play(kNetworkApplet, "", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "OnConnect\nOnReceiveData\nhello\nOnDisconnect\nOnReceiveUDPData\n4\n");
}

TEST_F(EventE2E, InputScriptDrivesKeysButtonsLabelsAndTheCloseHandler) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    int status;
    // Events for a display whose window is not open yet are dropped: the script waits until the
    // window is open (late on a loaded machine), then leaves the applet time to install its
    // handlers.
    std::string output = Play(kDisplayApplet,
                              "0 @2 waitwindow\\n+300 @2 key h\\n+150 @2 key l\\n+150 @2 click 20 20\\n+150 @2 click "
                              "80 80\\n+150 @2 close\\n",
                              &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "key h\nlabel\nbutton 1\nclose\ndone\n");
}

TEST_F(EventE2E, CloseWindowLabelAnswersTheCloseBox) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    int status;
    std::string output = Play(kCloseLabelApplet, "0 @2 waitwindow\\n+300 @2 close\\n", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, "closed by label\n");
}

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The same applet in a real SDL window on a private X server, with xdotool typing and clicking.
TEST_F(EventE2E, RealWindowUnderXvfb) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    for (const char* tool : {"xvfb-run", "xdotool"})
        if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is needed";
    std::string error;
    std::vector<uint8_t> bytes = QzAssemble(kDisplayApplet, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(dir + "/applet.qza", bytes);
    const std::string script = "cd '" + dir +
                               "'\n"
                               "QUARNELIX_DRIVER=sdl '" +
                               BinaryDir() +
                               "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout applet.qza > out.txt 2> err.txt &\n"
                               "pid=$!\n"
                               "id=$(timeout 20 xdotool search --sync --name qz-event-window | head -1)\n"
                               "xdotool windowfocus --sync \"$id\"\n"
                               "xdotool key --delay 50 h l\n"
                               "xdotool mousemove --window \"$id\" 20 20 click 1\n"
                               "sleep 0.3\n"
                               "xdotool key q\n"
                               "wait $pid\n";
    WriteBytes(dir + "/x11.sh", std::vector<uint8_t>(script.begin(), script.end()));
    int status;
    CaptureOutput("timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' sh '" + dir + "/x11.sh' 2>&1", &status);
    EXPECT_EQ(ReadAll(dir + "/out.txt"), "key h\nlabel\nbutton 1\nkey q\ndone\n");
}

// A window that its display opens active takes the keyboard focus, one opened otherwise leaves it
// with display 1: keys typed without naming a window go there, headless (an input script line
// without @) and in a real window under Xvfb (xdotool types into the focused window).
TEST_F(EventE2E, AWindowOpenedActiveTakesTheFocus) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    const bool x11 = HaveProgram("xvfb-run") && HaveProgram("xdotool");
    for (int active : {1, 0}) {
        const std::string expected = "display " + std::to_string(active ? 2 : 1) + " key h\n";
        int status;
        EXPECT_EQ(Play(FocusApplet(active).c_str(), "0 @2 waitwindow\\n+300 key h\\n", &status), expected)
            << "headless, active " << active;
        if (!x11) continue;
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(FocusApplet(active), &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/applet.qza", bytes);
        const std::string script = "cd '" + dir + "'\nQUARNELIX_DRIVER=sdl '" + BinaryDir() +
                                   "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout applet.qza > out.txt 2> err.txt &\n"
                                   "pid=$!\n"
                                   "timeout 20 xdotool search --sync --name qz-focus-2 > /dev/null\n"
                                   "sleep 0.5\n"
                                   "xdotool key h\n"
                                   "wait $pid\n";
        WriteBytes(dir + "/x11.sh", std::vector<uint8_t>(script.begin(), script.end()));
        CaptureOutput("timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' sh '" + dir + "/x11.sh' 2>&1", &status);
        EXPECT_EQ(ReadAll(dir + "/out.txt"), expected) << "sdl under Xvfb, active " << active;
    }
}

// A window that is hidden gives the keyboard focus to the window below it, and takes it back when
// it is shown again, as on a desktop: a key typed without naming a window while display 2 is hidden
// goes to display 1, one typed once it is shown goes to display 2. The applet hides and shows
// display 2 itself, or the user minimises and restores its window.
TEST_F(EventE2E, AHiddenWindowGivesUpTheFocusUntilShown) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    struct Case {
        bool hideAndShow;
        const char* input;
    };
    const Case cases[] = {
        {true, "0 @2 waitwindow\\n+300 key a\\n+0 @3 waitwindow\\n+100 key b\\n"},
        {false, "0 @2 waitwindow\\n+300 @2 minimize\\n+100 key a\\n+100 @2 restore\\n+100 key b\\n"},
    };
    for (const Case& c : cases) {
        int status;
        EXPECT_EQ(Play(HiddenFocusApplet(c.hideAndShow).c_str(), c.input, &status),
                  "display 1 key a\ndisplay 2 key b\n")
            << c.input;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.input;
    }
}

// A display's menu bar lies outside its content, and the headless window holds the content alone:
// a click at 20,20 reaches the picture at 20,20, the snapshot is the red picture at the display's
// size with no bar drawn over it, and the input script chooses the menu entry by its id.
TEST_F(EventE2E, AMenuBarLeavesTheHeadlessWindowToTheContent) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    int status;
    const std::string snapshots = "QUARNELIX_SNAPSHOT_DIR='" + dir + "' ";
    EXPECT_EQ(Play(kMenuApplet, "0 @2 waitwindow\\n+300 click 20 20\\n+100 menu open\\n", &status, snapshots.c_str()),
              "mouse 20 20\nmenu open\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadPngPixels(dir + "/display-2.png", 200, 100), std::vector<uint32_t>(200 * 100, 0xFF0000));
}

// An applet that, for each modal step, sets the title "hold" and the step's number, waits until
// the left mouse button (and with `key` the key "a") is down, takes the step, and prints the step's
// name with IsLeftMouse() and IsKeyDown("a") after it.
std::string HeldInputApplet(const std::vector<std::pair<std::string, std::string>>& steps, bool key = true) {
    std::string code = ".applet\n.record 10 u8 6 u8 0\n.function main\n";
    for (size_t i = 0; i < steps.size(); i++) {
        const std::string held = "held" + std::to_string(i);
        code += Call("SetTitle", {"\"hold" + std::to_string(i) + "\""}) + held + ":\n" + Call("Wait", {"1", "1"}) +
                "    GETGLOBAL r0 \"isleftmouse\"\n    CALL r0 1 2\n    EQ 1 r0 0\n    JMP " + held + "\n";
        if (key)
            code += "    GETGLOBAL r0 \"iskeydown\"\n    LOADK r1 \"a\"\n    CALL r0 2 2\n    EQ 1 r0 0\n    JMP " +
                    held + "\n";
        code += steps[i].second + "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + steps[i].first +
                "\"\n    GETGLOBAL r2 \"isleftmouse\"\n    CALL r2 1 2\n"
                "    GETGLOBAL r3 \"iskeydown\"\n    LOADK r4 \"a\"\n    CALL r3 2 2\n    CALL r0 4 1\n";
    }
    return code + "    RETURN r0 1\n.end\n";
}

// The release of a button or key held when a requester opens goes to the requester (as on a
// desktop), and one held while a program runs may go anywhere: after every requester, Execute
// and Run the display's keys and buttons are up. Headless the requesters are cancelled.
TEST_F(EventE2E, HeldKeysAndButtonsAreUpAfterAModalWindow) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    struct Step {
        const char* name;
        std::string code;
        const char* asked;  // what the headless requester prints, or ""
    };
    const std::vector<Step> steps = {
        {"system", CallLine("SystemRequest \"Ask\" \"Go on?\" \"OK|Cancel\""), "Ask: Go on?\n"},
        {"string", CallLine("StringRequest \"Name\" \"Who?\""), "Name: Who?\n"},
        {"file", CallLine("FileRequest \"Files\""), "Files\n"},
        {"path", CallLine("PathRequest \"Folder\""), "Folder\n"},
        {"list",
         "    GETGLOBAL r0 \"listrequest\"\n    LOADK r1 \"Colour\"\n    LOADK r2 \"Choose\"\n"
         "    NEWTABLE r3 0 0\n    SETTABLE r3 0 \"red\"\n    CALL r0 4 1\n",
         "Colour: Choose\n"},
        {"font", CallLine("FontRequest \"Font\""), "Font\n"},
        {"color", CallLine("ColorRequest \"Paint\""), "Paint\n"},
        {"execute", CallLine("Execute \"/bin/true\""), ""},
        {"run", CallLine("Run \"/bin/true\""), ""},
    };
    std::vector<std::pair<std::string, std::string>> applet;
    std::string input, expected;
    for (size_t i = 0; i < steps.size(); i++) {
        applet.push_back({steps[i].name, steps[i].code});
        // The button and key go up and down again between steps: the step before left them up.
        input += std::string(i ? "+0" : "0") + " waittitle hold" + std::to_string(i) + "\\n" +
                 (i ? "+0 mouseup left 5 5\\n+0 keyup a\\n" : "") + "+0 mousedown left 5 5\\n+0 keydown a\\n";
        expected += steps[i].asked + std::string(steps[i].name) + " 0 0\n";
    }
    int status;
    std::string output = Play(HeldInputApplet(applet).c_str(), input, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, expected);
}

// The same in a real SDL window under Xvfb: the button xdotool holds down over the window is up
// for the applet once Execute returns.
TEST_F(EventE2E, AButtonHeldInARealWindowIsUpAfterExecute) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    for (const char* tool : {"xvfb-run", "xdotool"})
        if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is needed";
    std::string error;
    std::vector<uint8_t> bytes =
        QzAssemble(HeldInputApplet({{"execute", CallLine("Execute \"/bin/true\"")}}, false), &error);
    ASSERT_FALSE(bytes.empty()) << error;
    WriteBytes(dir + "/applet.qza", bytes);
    const std::string script = "cd '" + dir + "'\nQUARNELIX_DRIVER=sdl timeout 30 '" + BinaryDir() +
                               "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout applet.qza > out.txt 2> err.txt &\n"
                               "pid=$!\n"
                               "id=$(timeout 20 xdotool search --sync --name hold0 | head -1)\n"
                               "xdotool mousemove --window \"$id\" 20 20 mousedown 1\n"
                               "wait $pid\n"
                               "xdotool mouseup 1\n";
    WriteBytes(dir + "/x11.sh", std::vector<uint8_t>(script.begin(), script.end()));
    int status;
    CaptureOutput("timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' sh '" + dir + "/x11.sh' 2>&1", &status);
    EXPECT_EQ(ReadAll(dir + "/out.txt"), "execute 0 0\n") << ReadAll(dir + "/err.txt");
}

// However the loop's backward jump is taken, the window is served while it runs: the input
// script's quit, Ctrl+C in the window and its close box end the applet.
TEST_F(EventE2E, LineHookSeesTheQuitOfABusyScript) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    // What the input script does while the loop runs, in turn.
    const char* const inputs[] = {"100 quit\\n", "0 waitwindow\\n+100 key ctrl+c\\n", "0 waitwindow\\n+100 close\\n"};
    const std::vector<BusyLoop> loops = BusyLoops();
    for (size_t i = 0; i < loops.size(); i++) {
        const char* input = inputs[i % 3];
        int status;
        std::string output = Play(BusyApplet(loops[i].code).c_str(), input, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << loops[i].kind << " " << input;
        EXPECT_EQ(output, "busy\n") << loops[i].kind << " " << input;
    }
}

}  // namespace

}  // namespace event_e2e_test
