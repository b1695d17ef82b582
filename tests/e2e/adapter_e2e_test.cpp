// End to end: the real player with a display adapter beside it that owns every bitmap and draws
// everything itself (tests/plugins/modules/drawadapter.c, written against the public header alone).
// The applet fills a brush, draws a box, a line, a pixel, text, the brush and an anti-aliased
// circle on a display, flips a double buffer and waits for the input the adapter hands in; what it
// reads back, what reached the adapter's display and the calls the adapter received show that the
// drawing went through the adapter's entry points and that its input arrived.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/player_run.h"

namespace adapter_e2e_test {

namespace {

// Prints the value of a ReadPixel in hexadecimal.
std::string PrintPixel(int x, int y) {
    return "    GETGLOBAL r0 \"debugprint\"\n    GETGLOBAL r1 \"hexstr\"\n    GETGLOBAL r2 \"readpixel\"\n"
           "    LOADK r3 " +
           std::to_string(x) + "\n    LOADK r4 " + std::to_string(y) +
           "\n    CALL r2 3 2\n    CALL r1 2 2\n    CALL r0 2 1\n";
}

std::string Call(const std::string& name, const std::vector<std::string>& args) {
    std::string code = "    GETGLOBAL r0 \"" + name + "\"\n";
    int r = 1;
    for (const std::string& a : args) code += "    LOADK r" + std::to_string(r++) + " " + a + "\n";
    return code + "    CALL r0 " + std::to_string(r) + " 1\n";
}

std::string Applet() {
    return std::string(R"(.applet
.record 10 u8 6 u8 0
.function main
    GETGLOBAL r0 "createdisplay"
    LOADK r1 2
    NEWTABLE r2 0 2
    SETTABLE r2 "width" 64
    SETTABLE r2 "height" 48
    CALL r0 3 1
)") + Call("opendisplay", {"2"}) +
           // A brush filled by the adapter, read back through its lock.
           Call("createbrush", {"5", "4", "4", "0x00FF00"}) + Call("selectbrush", {"5"}) + PrintPixel(1, 1) +
           Call("endselect", {}) +
           // A double buffer flipped onto the display.
           Call("begindoublebuffer", {}) + Call("setfillstyle", {"1"}) +
           Call("box", {"0", "40", "8", "8", "0xFF00FF"}) + PrintPixel(2, 42) + Call("flip", {}) +
           Call("enddoublebuffer", {}) +
           // Shapes, a pixel, text and the brush straight on the display.
           Call("box", {"2", "2", "10", "8", "0xFF0000"}) + Call("line", {"20", "2", "30", "12", "0x0000FF"}) +
           Call("plot", {"40", "5", "0xFFFFFF"}) + Call("setfontcolor", {"0xFFFF00"}) +
           Call("textout", {"2", "20", "\"HH\""}) + Call("displaybrush", {"5", "50", "30"}) +
           Call("setformstyle", {"16"}) + Call("circle", {"30", "30", "6", "0x00FFFF"}) + PrintPixel(5, 5) +
           PrintPixel(11, 9) + PrintPixel(12, 5) + PrintPixel(25, 7) + PrintPixel(40, 5) + PrintPixel(51, 31) + R"(
    GETGLOBAL r0 "installeventhandler"
    NEWTABLE r1 0 2
    CLOSURE r2 mouse
    SETTABLE r1 "onmousedown" r2
    CLOSURE r2 key
    SETTABLE r1 "onkeydown" r2
    CALL r0 2 1
loop:
    GETGLOBAL r0 "waitevent"
    CALL r0 1 1
    GETGLOBAL r0 "done"
    TEST r0 0 0
    JMP loop
    RETURN r0 1
  .function mouse
    .params 1
      GETGLOBAL r1 "debugprint"
      LOADK r2 "mouse"
      GETGLOBAL r3 "mousex"
      CALL r3 1 2
      GETGLOBAL r4 "mousey"
      CALL r4 1 2
      CALL r1 4 1
      RETURN r0 1
  .end
  .function key
    .params 1
      GETGLOBAL r1 "debugprint"
      LOADK r2 "key"
      GETTABLE r3 r0 "key"
      CALL r1 3 1
      LOADBOOL r1 1 0
      SETGLOBAL r1 "done"
      RETURN r0 1
  .end
.end
)";
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::ofstream out(to, std::ios::binary);
    out << ReadAll(from);
    out.close();
    chmod(to.c_str(), mode);
}

// The counts of the adapter's log line ("blit 3 masked 0 ...").
std::map<std::string, int> Counts(const std::string& line) {
    std::map<std::string, int> counts;
    std::istringstream in(line);
    std::string name;
    int n;
    while (in >> name >> n) counts[name] = n;
    return counts;
}

// A folder below the temporary folder with the player and the test display adapter under the
// given name beside it; plays the applet there, headless.
struct AdapterRun {
    std::string dir;
    std::string output;
    int status = -1;

    bool Play(const std::string& adapterName, const std::string& applet) {
        char dirTemplate[] = "/tmp/qzadaptere2eXXXXXX";
        if (!mkdtemp(dirTemplate)) return false;
        dir = dirTemplate;
        CopyFile(BinaryDir() + "/bin/qzplayer", dir + "/qzplayer", 0755);
        CopyFile(BinaryDir() + "/test-plugins/drawadapter.qzp", dir + "/" + adapterName + ".qzp", 0644);
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(applet, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/draw.qza", bytes);
        output = CaptureOutput("QUARNELIX_DRIVER=headless " + PlayerTimeout() + "'" + dir +
                                   "/qzplayer' -QUIET -DEBUGDEVICE stdout '" + dir + "/draw.qza' 2>&1",
                               &status);
        return true;
    }
    ~AdapterRun() {
        if (!dir.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
        }
    }
};

bool HavePlayer() { return access((BinaryDir() + "/bin/qzplayer").c_str(), X_OK) == 0; }

}  // namespace

TEST(AdapterE2E, ScriptDrawsThroughADisplayAdapterThatOwnsAndDrawsEveryBitmap) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    AdapterRun run;
    ASSERT_TRUE(run.Play("drawadapter", Applet()));
    const std::string& dir = run.dir;
    const std::string& output = run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;
    // The brush, the double buffer's box, then the box (inside, its last corner, beside it), the
    // line, the pixel and the brush on the display; the adapter's click and key.
    EXPECT_EQ(output, "$FF00\n$FF00FF\n$FF0000\n$FF0000\n$0\n$FF\n$FFFFFF\n$FF00\nmouse 3 4\nkey k\n");

    std::map<std::string, int> counts = Counts(ReadAll(dir + "/drawadapter.qzp.log"));
    for (const char* drawn : {"blit", "masked", "alpha", "fill", "pixel", "line", "present"})
        EXPECT_GT(counts[drawn], 0) << drawn;
    // Every bitmap the adapter freed was its own.
    EXPECT_EQ(counts["foreignfree"], 0);

    // What reached the adapter's display.
    const std::string frame = ReadAll(dir + "/drawadapter.qzp.frame");
    ASSERT_GE(frame.size(), 8u);
    int32_t size[2];
    std::memcpy(size, frame.data(), 8);
    ASSERT_EQ(frame.size(), 8 + size_t(size[0]) * size_t(size[1]) * 4);
    auto shown = [&](int x, int y) {
        uint32_t pixel;
        std::memcpy(&pixel, frame.data() + 8 + (size_t(y) * size_t(size[0]) + size_t(x)) * 4, 4);
        return pixel & 0xFFFFFF;
    };
    EXPECT_EQ(shown(5, 5), 0xFF0000u);
    EXPECT_EQ(shown(25, 7), 0x0000FFu);
    EXPECT_EQ(shown(40, 5), 0xFFFFFFu);
    EXPECT_EQ(shown(51, 31), 0x00FF00u);
    EXPECT_EQ(shown(36, 36), 0x00FFFFu);  // the anti-aliased circle's middle
    int text = 0;
    for (int y = 20; y < 40; y++)
        for (int x = 2; x < 30; x++) text += shown(x, y) == 0xFFFF00u;
    EXPECT_GT(text, 10) << "text pixels";
}

// An adapter that leaves the bitmaps to the player and only fills rectangles: a brush the script
// fills reads back in its colour, filled by the adapter in the player's bitmap.
TEST(AdapterE2E, AdapterThatOnlyFillsFillsThePlayersBitmaps) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    AdapterRun run;
    ASSERT_TRUE(run.Play("filladapter", R"(.applet
.record 10 u8 6 u8 0
.function main
)" + Call("createbrush", {"5", "4", "4", "0x00FF00"}) +
                                            Call("selectbrush", {"5"}) + PrintPixel(3, 3) + Call("endselect", {}) +
                                            "    RETURN r0 1\n.end\n"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(run.output, "$FF00\n");
    std::map<std::string, int> counts = Counts(ReadAll(run.dir + "/filladapter.qzp.log"));
    EXPECT_GT(counts["fill"], 0);
    EXPECT_EQ(counts["allocs"], 0);
}

}  // namespace adapter_e2e_test
