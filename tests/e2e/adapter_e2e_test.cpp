// End to end: the real player with a display adapter beside it that owns every bitmap and draws
// everything itself (tests/plugins/modules/drawadapter.c, written against the public header alone).
// The applet fills a brush, draws a box, a line, a pixel, text, the brush and an anti-aliased
// circle on a display, flips a double buffer and waits for the input the adapter hands in; what it
// reads back, what reached the adapter's display and the calls the adapter received show that the
// drawing went through the adapter's entry points and that its input arrived. Further applets
// double-buffer a display in the adapter's own video bitmaps, copy and crop brushes through the
// adapter's blits, and show a scaled display through an adapter that scales.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "asm/asm.h"
#include "e2e/adapter_frame.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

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
// given name beside it (none for an empty name: the built-in driver shows the displays); plays the
// applet there, headless, with the windows' snapshots written into the folder.
struct AdapterRun {
    std::string dir;
    std::string output;
    int status = -1;

    bool Play(const std::string& adapterName, const std::string& applet) {
        char dirTemplate[] = "/tmp/qzadaptere2eXXXXXX";
        if (!mkdtemp(dirTemplate)) return false;
        dir = dirTemplate;
        CopyFile(BinaryDir() + "/bin/qzplayer", dir + "/qzplayer", 0755);
        if (!adapterName.empty())
            CopyFile(BinaryDir() + "/test-plugins/drawadapter.qzp", dir + "/" + adapterName + ".qzp", 0644);
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(applet, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/draw.qza", bytes);
        output = CaptureOutput("cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " +
                                   PlayerTimeout() + "'" + dir + "/qzplayer' -QUIET -DEBUGDEVICE stdout '" + dir +
                                   "/draw.qza' 2>&1",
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

// The pixels where two pictures of one size differ, inside the rectangle x, y, width, height
// (inside: true) or outside it; -1 when the sizes differ.
int Differing(const AdapterFrame& a, const std::vector<uint32_t>& b, int x, int y, int width, int height, bool inside) {
    if (a.pixels.size() != b.size() || b.empty()) return -1;
    int count = 0;
    for (int j = 0; j < a.height; j++)
        for (int i = 0; i < a.width; i++) {
            const bool in = i >= x && i < x + width && j >= y && j < y + height;
            if (in == inside && a.At(i, j) != b[size_t(j) * size_t(a.width) + size_t(i)]) count++;
        }
    return count;
}

// Creates display 2 (64 x 48, black), scaled to scaleWidth x scaleHeight when they are not 0 (the
// scale mode given, keeping the picture's proportions when asked), and opens it.
std::string OpenDisplay64x48(int scaleWidth = 0, int scaleHeight = 0, int scaleMode = 1, bool keepProportions = false) {
    std::string code =
        "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 2\n    NEWTABLE r2 0 6\n"
        "    SETTABLE r2 \"width\" 64\n    SETTABLE r2 \"height\" 48\n    SETTABLE r2 \"color\" 0\n";
    if (scaleWidth)
        code += "    SETTABLE r2 \"scalemode\" " + std::to_string(scaleMode) + "\n    SETTABLE r2 \"scalewidth\" " +
                std::to_string(scaleWidth) + "\n    SETTABLE r2 \"scaleheight\" " + std::to_string(scaleHeight) + "\n";
    if (keepProportions) code += "    SETTABLE r2 \"keepproportions\" 1\n";
    return code + "    CALL r0 3 1\n" + Call("opendisplay", {"2"});
}

std::string AppletOf(const std::string& body) {
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n" + body + "    RETURN r0 1\n.end\n";
}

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
    const AdapterFrame frame = ReadAdapterFrame(dir + "/drawadapter.qzp.frame");
    ASSERT_FALSE(frame.pixels.empty());
    auto shown = [&](int x, int y) { return frame.At(x, y); };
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

// An adapter that claims every drawing capability but answers each drawing into the player's
// bitmaps with 0 (as one does whose host lock fails for memory): the player draws them itself.
TEST(AdapterE2E, DrawingsTheAdapterRefusesAreDrawnByThePlayer) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    AdapterRun run;
    ASSERT_TRUE(run.Play(
        "refuseadapter",
        AppletOf(Call("createbrush", {"5", "4", "4", "0x00FF00"}) + Call("createbrush", {"6", "2", "2", "0xFFFF00"}) +
                 Call("selectbrush", {"5"}) + Call("setfillstyle", {"1"}) +
                 Call("box", {"0", "0", "2", "2", "0xFF0000"}) + Call("plot", {"3", "0", "0x0000FF"}) +
                 Call("displaybrush", {"6", "2", "1"}) + PrintPixel(1, 1) + PrintPixel(3, 0) + PrintPixel(3, 2) +
                 PrintPixel(2, 0) + Call("endselect", {}))));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(run.output, "$FF0000\n$FF\n$FFFF00\n$FF00\n");
    std::map<std::string, int> counts = Counts(ReadAll(run.dir + "/refuseadapter.qzp.log"));
    for (const char* asked : {"blit", "fill", "pixel"}) EXPECT_GT(counts[asked], 0) << asked;
}

// A hardware double buffer lives in the adapter's video bitmaps: the script's drawing goes into
// the back one through the adapter and reads back from it, each Flip shows on the adapter's screen
// exactly the frame drawn so far, and EndDoubleBuffer leaves the last frame drawn (flipped or not)
// on the display and on the screen.
TEST(AdapterE2E, HardwareDoubleBufferDrawsIntoTheAdaptersVideoBitmaps) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    AdapterRun run;
    ASSERT_TRUE(run.Play(
        "drawadapter",
        AppletOf(OpenDisplay64x48() + Call("createbrush", {"5", "4", "4", "0x00FF00"}) +
                 "    GETGLOBAL r0 \"begindoublebuffer\"\n    LOADBOOL r1 1 0\n    CALL r0 2 1\n" +
                 Call("cls", {"0x000080"}) + Call("setfillstyle", {"1"}) +
                 Call("box", {"2", "2", "10", "8", "0xFF0000"}) + Call("line", {"20", "2", "30", "12", "0x0000FF"}) +
                 Call("plot", {"40", "5", "0xFFFFFF"}) + Call("setfontcolor", {"0xFFFF00"}) +
                 Call("textout", {"40", "14", "\"HH\""}) + Call("displaybrush", {"5", "50", "30"}) + PrintPixel(5, 5) +
                 PrintPixel(25, 7) + PrintPixel(40, 5) + PrintPixel(51, 31) + PrintPixel(60, 45) + Call("flip", {}) +
                 Call("box", {"2", "14", "10", "8", "0x00FFFF"}) + Call("flip", {}) +
                 Call("box", {"30", "36", "6", "6", "0xFF00FF"}) + Call("enddoublebuffer", {}) + PrintPixel(32, 38) +
                 Call("savesnapshot", {"\"display.png\"", "1", "1"}))));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(run.output, "$FF0000\n$FF\n$FFFFFF\n$FF00\n$80\n$FF00FF\n");

    std::map<std::string, int> counts = Counts(ReadAll(run.dir + "/drawadapter.qzp.log"));
    EXPECT_EQ(counts["videoallocs"], 2);
    EXPECT_EQ(counts["begins"], 1);
    EXPECT_EQ(counts["flips"], 2);
    EXPECT_EQ(counts["ends"], 1);
    EXPECT_EQ(counts["clears"], 1);
    EXPECT_GT(counts["videoblit"], 0);

    // The display's picture after the end, and the screen at each Flip and at the end against it:
    // the first Flip lacks the cyan box and the magenta one, the second only the magenta one.
    const std::vector<uint32_t> picture = ReadPngPixels(run.dir + "/display.png", 64, 48);
    ASSERT_FALSE(picture.empty());
    const AdapterFrame flips[2] = {ReadAdapterFrame(run.dir + "/drawadapter.qzp.flip1"),
                                   ReadAdapterFrame(run.dir + "/drawadapter.qzp.flip2")};
    ASSERT_EQ(flips[0].width, 64);
    ASSERT_EQ(flips[1].width, 64);
    EXPECT_EQ(Differing(ReadAdapterFrame(run.dir + "/drawadapter.qzp.frame"), picture, 0, 0, 0, 0, false), 0);
    EXPECT_EQ(Differing(flips[1], picture, 30, 36, 6, 6, false), 0);
    EXPECT_EQ(Differing(flips[0], picture, 0, 14, 36, 28, false), 0);
    for (const auto& [flip, x, y] : {std::tuple{0, 5, 17}, {0, 32, 38}, {1, 32, 38}})
        EXPECT_EQ(flips[flip].At(x, y), 0x000080u) << "flip " << flip + 1 << " at " << x << "," << y;
    EXPECT_EQ(flips[1].At(5, 17), 0x00FFFFu);
}

// A hardware double buffer outlives the re-open of its display's window (a mode switch, new window
// options) and follows a new display size, also while a selection parks it: the adapter is told that it ends with the
// old window or bitmaps and that it begins again with the new ones, and the next Flip shows all that was drawn, before
// and after (beyond the old size too), as the picture keeps it after the end.
TEST(AdapterE2E, HardwareDoubleBufferOutlivesAReopenAndAResize) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    const struct {
        const char* name;
        std::string reopen;
        int width, height;  // the display's size afterwards
        int x, y;           // where the box drawn afterwards goes
    } rows[] = {
        {"ChangeDisplayMode", Call("changedisplaymode", {"2"}), 64, 48, 30, 30},
        {"borderless",
         "    GETGLOBAL r0 \"setdisplayattributes\"\n    NEWTABLE r1 0 1\n    LOADBOOL r2 1 0\n"
         "    SETTABLE r1 \"borderless\" r2\n    CALL r0 2 1\n",
         64, 48, 30, 30},
        {"ChangeDisplaySize", Call("changedisplaysize", {"100", "80"}), 100, 80, 90, 70},
        // Double buffering comes back from the selection at the display's new size.
        {"ChangeDisplaySize under a selected brush",
         Call("createbrush", {"9", "8", "8", "0xFFFFFF"}) + Call("selectbrush", {"9"}) +
             Call("changedisplaysize", {"100", "80"}) + Call("endselect", {}),
         100, 80, 90, 70},
    };
    for (const auto& row : rows) {
        AdapterRun run;
        ASSERT_TRUE(run.Play(
            "drawadapter",
            AppletOf(OpenDisplay64x48() +
                     "    GETGLOBAL r0 \"begindoublebuffer\"\n    LOADBOOL r1 1 0\n    CALL r0 2 1\n" +
                     Call("setfillstyle", {"1"}) + Call("box", {"2", "2", "10", "8", "0xFF0000"}) + row.reopen +
                     Call("box", {std::to_string(row.x), std::to_string(row.y), "10", "8", "0x00FFFF"}) +
                     Call("flip", {}) + PrintPixel(5, 5) + PrintPixel(row.x + 2, row.y + 2) +
                     Call("enddoublebuffer", {}) + Call("savesnapshot", {"\"display.png\"", "1", "1"}))));
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << row.name << ": " << run.output;
        EXPECT_EQ(run.output, "$FF0000\n$FFFF\n") << row.name;
        std::map<std::string, int> counts = Counts(ReadAll(run.dir + "/drawadapter.qzp.log"));
        EXPECT_EQ(counts["begins"], 2) << row.name;
        EXPECT_EQ(counts["ends"], 2) << row.name;
        const AdapterFrame flip = ReadAdapterFrame(run.dir + "/drawadapter.qzp.flip1");
        ASSERT_EQ(flip.width, row.width) << row.name;
        EXPECT_EQ(flip.At(5, 5), 0xFF0000u) << row.name;
        EXPECT_EQ(flip.At(row.x + 2, row.y + 2), 0x00FFFFu) << row.name;
        const std::vector<uint32_t> picture = ReadPngPixels(run.dir + "/display.png", row.width, row.height);
        ASSERT_FALSE(picture.empty()) << row.name;
        EXPECT_EQ(picture[size_t(row.y + 2) * size_t(row.width) + size_t(row.x + 2)], 0x00FFFFu) << row.name;
    }
}

// With a display adapter that blits, the copies of a brush's region that CopyBrush and CropBrush
// make are the adapter's blits, and read back right.
TEST(AdapterE2E, CopiesOfABrushAreTheAdaptersBlits) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    AdapterRun run;
    ASSERT_TRUE(run.Play(
        "drawadapter",
        AppletOf(Call("createbrush", {"5", "8", "8", "0x00FF00"}) + Call("selectbrush", {"5"}) +
                 Call("setfillstyle", {"1"}) + Call("box", {"4", "4", "4", "4", "0xFF0000"}) + Call("endselect", {}) +
                 Call("copybrush", {"5", "6"}) + Call("cropbrush", {"6", "2", "2", "4", "4"}) +
                 Call("selectbrush", {"6"}) + PrintPixel(0, 0) + PrintPixel(3, 3) + Call("endselect", {}))));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
    EXPECT_EQ(run.output, "$FF00\n$FF0000\n");
    EXPECT_EQ(Counts(ReadAll(run.dir + "/drawadapter.qzp.log"))["blit"], 2);
}

// An adapter that scales by itself is shown the whole picture at the display's scaled size at every
// change, however small: its screen is the built-in driver's window, pixel for pixel.
TEST(AdapterE2E, AScalingAdapterShowsWhatTheBuiltInDriverShows) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    for (const auto& [width, height] : {std::pair{128, 96}, {96, 72}}) {
        const std::string applet =
            AppletOf(OpenDisplay64x48(width, height) + Call("createbrush", {"5", "4", "4", "0x00FF00"}) +
                     Call("setfillstyle", {"1"}) + Call("box", {"2", "2", "10", "8", "0xFF0000"}) +
                     Call("line", {"20", "2", "30", "12", "0x0000FF"}) + Call("plot", {"40", "5", "0xFFFFFF"}) +
                     Call("setfontcolor", {"0xFFFF00"}) + Call("textout", {"2", "20", "\"HH\""}) +
                     Call("displaybrush", {"5", "50", "30"}));
        AdapterRun adapter, builtIn;
        ASSERT_TRUE(adapter.Play("scaleadapter", applet));
        ASSERT_TRUE(builtIn.Play("", applet));
        EXPECT_EQ(adapter.output, "") << width;
        EXPECT_EQ(builtIn.output, "") << width;
        const AdapterFrame screen = ReadAdapterFrame(adapter.dir + "/scaleadapter.qzp.frame");
        EXPECT_EQ(screen.width, width);
        EXPECT_EQ(Differing(screen, ReadPngPixels(builtIn.dir + "/display-2.png", width, height), 0, 0, 0, 0, false), 0)
            << width << "x" << height;
    }
}

// A letterboxed display (64 x 48 kept in proportion in a window of 160 x 96) shows through each
// adapter as through the built-in driver: the picture at its scaled size in the middle of the
// window, black strips beside it. The player hands over every coordinate from the picture's corner
// and the strips at negative ones; the adapter centres the picture. A hardware double buffer's
// Flip shows there too.
TEST(AdapterE2E, ALetterboxedDisplayShowsThroughAnAdapterAsThroughTheBuiltInDriver) {
    if (!HavePlayer()) GTEST_SKIP() << "no player binary";
    const std::string drawing =
        Call("createbrush", {"5", "4", "4", "0x00FF00"}) + Call("setfillstyle", {"1"}) +
        Call("box", {"0", "0", "10", "8", "0xFF0000"}) + Call("box", {"54", "40", "10", "8", "0x0000FF"}) +
        Call("box", {"40", "5", "3", "3", "0xFFFFFF"}) + Call("displaybrush", {"5", "50", "30"});
    const std::string flipped =
        "    GETGLOBAL r0 \"begindoublebuffer\"\n    LOADBOOL r1 1 0\n    CALL r0 2 1\n" + drawing + Call("flip", {});
    const struct {
        const char* name;
        const char* adapter;
        int scaleMode;
        const std::string& body;
    } rows[] = {
        {"drawing, auto-scaled", "drawadapter", 1, drawing},
        {"drawing, layer-scaled", "drawadapter", 2, drawing},
        {"drawing, an adapter that scales", "scaleadapter", 1, drawing},
        {"a hardware double buffer flipped", "drawadapter", 1, flipped},
    };
    for (const auto& row : rows) {
        const std::string applet = AppletOf(OpenDisplay64x48(160, 96, row.scaleMode, true) + row.body);
        AdapterRun adapter, builtIn;
        ASSERT_TRUE(adapter.Play(row.adapter, applet));
        ASSERT_TRUE(builtIn.Play("", applet));
        EXPECT_EQ(adapter.output, "") << row.name;
        EXPECT_EQ(builtIn.output, "") << row.name;
        const AdapterFrame screen = ReadAdapterFrame(adapter.dir + "/" + row.adapter + ".qzp.frame");
        const std::vector<uint32_t> window = ReadPngPixels(builtIn.dir + "/display-2.png", 160, 96);
        ASSERT_EQ(screen.width, 160) << row.name;
        ASSERT_FALSE(window.empty()) << row.name;
        // The picture stands at 16, 0 in both; the red box in its corner, the blue one in the opposite.
        EXPECT_EQ(window[size_t(5) * 160 + 20], 0xFF0000u) << row.name;
        EXPECT_EQ(window[size_t(90) * 160 + 140], 0x0000FFu) << row.name;
        EXPECT_EQ(Differing(screen, window, 0, 0, 0, 0, false), 0) << row.name;
    }
}

}  // namespace adapter_e2e_test
