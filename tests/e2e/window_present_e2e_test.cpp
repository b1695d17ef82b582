// End to end: the window shows what the display's picture holds, at the display's scale. A new
// layer shows its whole box (anchor, turn, scale, border and shadow included) for every draw kind;
// drawing over a sprite, synchronous effects on decorated layers and transitions show at their
// scaled place; SaveSnapshot of the display is the picture at its own size; a scale size of one
// dimension is reported as the size shown. Each applet runs headless and ends by grabbing the
// window (SaveSnapshot of the window), saving the display's picture, and refreshing the whole
// display: the window grabbed must equal the window after the refresh, and where the window shows
// the picture scaled (not drawing layers at its own size) it must be that picture, pixel by pixel.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace window_present_e2e_test {

namespace {

std::string N(long long v) { return std::to_string(v); }

// Display 2 of the size, borderless, on a dark blue picture, with the table entries given.
std::string OpenDisplay(int width, int height, const std::string& options) {
    return "CreateDisplay 2 {width = " + N(width) + ", height = " + N(height) +
           ", color = 0x102030, borderless = true" + (options.empty() ? "" : ", " + options) + "}\nOpenDisplay 2\n";
}

// The window grabbed as window<n>.png, the picture saved as picture<n>.png.
std::string Snapshots(int n) {
    return "SaveSnapshot \"window" + N(n) + ".png\" 0 1\nSaveSnapshot \"picture" + N(n) + ".png\" 1 1\n";
}
// Snapshots 0, then the whole display refreshed: the window then shows what a full redraw makes.
const std::string kEnd = Snapshots(0) + "BeginRefresh 1\nEndRefresh\n";

// The scales of a display: the table entries and whether the window shows the picture scaled
// (a display that scales its layers draws them at the window's size instead).
struct Scale {
    const char* name;
    std::string options;
    bool picture;
};
const Scale kNone = {"unscaled", "", true};
const Scale kAuto2 = {"auto-scaled 2x", "scalemode = 1, scalewidth = 200, scaleheight = 120", true};
const Scale kAuto15 = {"auto-scaled 1.5x", "scalemode = 1, scalewidth = 150, scaleheight = 90", true};
const Scale kLayer2 = {"layer-scaled 2x", "scalemode = 2, scalewidth = 200, scaleheight = 120", false};

// Window pixels that differ from what the picture shows there: window pixel X, Y shows the picture
// pixel X * width / window width, Y * height / window height. -1 when a file is missing.
long Differing(const PngImage& window, const PngImage& picture) {
    if (window.pixels.empty() || picture.pixels.empty()) return -1;
    long differing = 0;
    for (int y = 0; y < window.height; y++)
        for (int x = 0; x < window.width; x++)
            differing +=
                window.At(x, y) != picture.At(x * picture.width / window.width, y * picture.height / window.height);
    return differing;
}

class WindowPresentE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzpresentXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Runs the calls (applet_calls.h); the player must end normally. What it printed.
    std::string Run(const std::string& lines, const std::string& options = "") {
        const std::string text = ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@w.qzs\"\n  .line 1\n" +
                                 ScriptCalls(lines) + "    RETURN r0 1\n.end\n";
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        EXPECT_EQ(std::system(("rm -f '" + dir + "'/*.png").c_str()), 0);
        WriteBytes(dir + "/w.qza", bytes);
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " + PlayerTimeout() +
                "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout " + options + " w.qza 2>&1",
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
    PngImage Read(const std::string& file) const { return ReadPng(dir + "/" + file); }

    // Runs an applet that ends with kEnd on a display whose picture is width x height; "" when the
    // window grabbed equals the window after the full refresh, the picture has its own size and,
    // where the window shows the picture scaled, the window is that picture; else what differs.
    std::string Check(const std::string& lines, const Scale& scale, int width, int height) {
        const std::string printed = Run(lines + kEnd);
        const PngImage grabbed = Read("window0.png"), refreshed = Read("display-2.png"), picture = Read("picture0.png");
        std::string wrong = printed.empty() ? "" : "printed " + printed + "; ";
        if (grabbed.width != refreshed.width || grabbed.height != refreshed.height)
            wrong += "window grabbed at " + N(grabbed.width) + " x " + N(grabbed.height) + "; ";
        else if (const long d = Differing(grabbed, refreshed))
            wrong += "the window differs from a full refresh in " + N(d) + " pixels; ";
        if (picture.width != width || picture.height != height)
            wrong += "the picture saved at " + N(picture.width) + " x " + N(picture.height) + "; ";
        else if (scale.picture && Differing(refreshed, picture) != 0)
            wrong += "the window differs from the picture in " + N(Differing(refreshed, picture)) + " pixels; ";
        return wrong;
    }

    std::string dir;
};

// The objects of the draw kinds: brush 1 (20 x 12), brush 2 (a 20 x 12 part at 10, 10), anim 1
// (two 20 x 12 frames), text object 1, path 1 (a 20 x 12 box).
const char* const kObjects =
    "CreateBrush 1 20 12 0xFF0000\n"
    "CreateBrush 2 40 30 0x808080\nSelectBrush 2\nBox 10 10 20 12 0x00FF00\nEndSelect\n"
    "CreateBrush 3 40 12 0x0000FF\nCreateAnim 1 3 20 12 2 2\n"
    "SetFontColor 0xFFFF00\nSetFont \"Bitstream Vera Sans\" 14\nCreateTextObject 1 \"Hq\"\n"
    "StartPath 1\nAddBoxToPath 1 0 0 20 12\n";

// Each draw kind at X, Y of its cell with the options O.
const char* const kKinds[] = {
    "TextOut X Y \"Hq\" O",       "DisplayTextObject 1 X Y O",
    "DisplayBrush 1 X Y O",       "DisplayBrushPart 2 10 10 X Y 20 12 O",
    "DisplayAnimFrame 1 X Y 2 O", "Box X Y 20 12 0x00FFFF O",
    "Circle X Y 8 0xFF00FF O",    "Line X Y X2 Y2 0xFFFFFF O",
    "DrawPath 1 X Y 0xFF8000 O",
};

// The kind's call with its cell's point (the middle of the 64 x 48 cell) and the options.
std::string KindCall(size_t kind, const std::string& options) {
    const int x = (int)(kind % 3) * 64 + 32, y = (int)(kind / 3) * 48 + 24;
    std::string call;
    std::istringstream words(kKinds[kind]);
    for (std::string word; words >> word;)
        call += (word == "X"    ? N(x)
                 : word == "Y"  ? N(y)
                 : word == "X2" ? N(x + 20)
                 : word == "Y2" ? N(y + 10)
                 : word == "O"  ? options
                                : word) +
                " ";
    return call + "\n";
}

// A new layer of every draw kind shows its whole box: each option on a layered display, and a few
// together on scaled ones.
TEST_F(WindowPresentE2E, NewLayerShowsItsWholeBox) {
    const struct {
        const char* what;
        std::string options;
        Scale scale;
    } rows[] = {
        {"plain", "{}", kNone},
        {"anchor 0.5", "{anchorx = 0.5, anchory = 0.5}", kNone},
        {"anchor 1", "{anchorx = 1, anchory = 1}", kNone},
        {"turned", "{rotate = 30}", kNone},
        {"scaled", "{scalex = 1.5, scaley = 1.5}", kNone},
        {"border", "{border = true, bordersize = 3, bordercolor = 0xFFFFFF}", kNone},
        {"shadow", "{shadow = true, shadowsize = 4, shadowcolor = 0x000000}", kNone},
        {"transparent", "{transparency = 128}", kNone},
        {"anchor 0.5, border, shadow",
         "{anchorx = 0.5, anchory = 0.5, border = true, bordersize = 2, shadow = true, shadowsize = 3}", kAuto15},
        {"anchor 1, turned",
         "{anchorx = 1, anchory = 1, rotate = 20}",
         {"layer-scaled 1.5x", "scalemode = 2, scalewidth = 288, scaleheight = 216", false}},
    };
    std::string wrong;
    for (const auto& row : rows) {
        std::string draws;
        for (size_t k = 0; k < std::size(kKinds); k++) draws += KindCall(k, row.options);
        const std::string seen =
            Check(OpenDisplay(192, 144, "layers = true" + (row.scale.options.empty() ? "" : ", " + row.scale.options)) +
                      kObjects + draws,
                  row.scale, 192, 144);
        if (!seen.empty()) wrong += std::string(row.what) + ", " + row.scale.name + ": " + seen + "\n";
    }
    EXPECT_EQ(wrong, "");
}

// Drawing over an on-screen sprite composes through the second buffer, which the window shows at
// the display's scale.
TEST_F(WindowPresentE2E, DrawingOverASpriteShowsAtTheScaledPlace) {
    const std::string draws =
        "CreateBrush 4 16 16 0x00FF00\nCreateSprite 1 3 4\nDisplaySprite 1 50 30\n"
        "CreateBrush 5 10 10 0xFF0000\nDisplayBrush 5 45 25\nBox 60 40 10 10 0x0000FF\n"
        "Line 40 35 70 35 0xFFFFFF\nSetFontColor 0xFFFF00\nTextOut 52 28 \"H\"\n";
    for (const Scale& scale : {kNone, kAuto2, kAuto15}) {
        SCOPED_TRACE(scale.name);
        EXPECT_EQ(Check(OpenDisplay(100, 60, scale.options) + draws, scale, 100, 60), "");
    }
}

// A synchronous effect that shows or hides a layer with a border, a shadow, a turn or a scale ends
// with the window showing the picture at its scale; so do transitions and effects drawn straight
// onto the display.
TEST_F(WindowPresentE2E, EffectsEndWithTheWindowShowingThePicture) {
    const char* const background =
        "CreateBrush 6 100 60 0x304050\nSelectBrush 6\nBox 10 10 30 20 0x00FF00\n"
        "Box 60 30 30 20 0x0000FF\nEndSelect\nDisplayBrush 6 0 0\n"
        "CreateBrush 5 30 20 0xFF0000\n";
    const char* const decorations[] = {"border = true, bordersize = 3, bordercolor = 0xFFFFFF",
                                       "shadow = true, shadowsize = 4, shadowcolor = 0x000000", "rotate = 30",
                                       "scalex = 1.5, scaley = 1.5"};
    std::string wrong;
    for (const char* decoration : decorations) {
        // Shown, hidden and shown again by effects of different families; the window against the
        // picture after each.
        const std::string effects = "DisplayBrush 5 30 20 {hidden = true, " + std::string(decoration) + "}\n" +
                                    "ShowLayerFX 2 {type = 20, speed = 40}\n" + Snapshots(1) +
                                    "HideLayerFX 2 {type = 84, speed = 40}\n" + Snapshots(2) +
                                    "ShowLayerFX 2 {type = 115, speed = 40}\n";
        wrong +=
            Check(OpenDisplay(100, 60, "layers = true, " + kAuto2.options) + background + effects, kAuto2, 100, 60);
        for (int n : {1, 2})
            if (const long d = Differing(Read("window" + N(n) + ".png"), Read("picture" + N(n) + ".png")))
                wrong += std::string(decoration) + ": after effect " + N(n) +
                         " the window differs from the picture in " + N(d) + " pixels\n";
    }
    // Transitions and a brush effect drawn onto the display.
    const std::string direct =
        "CreateBGPic 7 100 60 0x00FF00\nDisplayTransitionFX 7 {type = 1, speed = 20}\n"
        "DisplayBrushFX 5 30 20 {type = 20, speed = 40}\n";
    for (const Scale& scale : {kAuto2, kAuto15, kLayer2}) {
        const std::string seen = Check(OpenDisplay(100, 60, scale.options) + background + direct, scale, 100, 60);
        if (!seen.empty()) wrong += std::string("transitions, ") + scale.name + ": " + seen + "\n";
    }
    EXPECT_EQ(wrong, "");
}

// SaveSnapshot of the display is the picture at its own size: the front of the double buffer on an
// auto-scaled display, the layers composed at the picture's size on a display that draws them at
// its scaled size.
TEST_F(WindowPresentE2E, DisplaySnapshotIsThePictureAtItsOwnSize) {
    const std::string flipped = "SetFillStyle 1\nBeginDoubleBuffer\nCls\nBox 8 8 16 16 0xFF0000\nFlip\n" + Snapshots(0);
    for (const Scale& scale : {kNone, kAuto2, kAuto15}) {
        SCOPED_TRACE(scale.name);
        Run(OpenDisplay(64, 48, scale.options) + flipped);
        const PngImage picture = Read("picture0.png");
        ASSERT_EQ(picture.width, 64);
        ASSERT_EQ(picture.height, 48);
        EXPECT_EQ(picture.At(8, 8), 0xFF0000u);
        EXPECT_EQ(picture.At(23, 23), 0xFF0000u);
        EXPECT_EQ(picture.At(24, 24), 0x102030u);
        EXPECT_EQ(Differing(Read("window0.png"), picture), 0);
    }
    // With layers: the same picture whether the display draws them at its size or twice that.
    const std::string layered =
        "Box 8 8 16 16 0xFF0000\nCreateBrush 1 10 6 0x00FF00\nDisplayBrush 1 30 20 {border = true}\n"
        "SaveSnapshot \"picture.png\" 1 1\n";
    Run(OpenDisplay(64, 48, "layers = true") + layered);
    const PngImage unscaled = Read("picture.png");
    Run(OpenDisplay(64, 48, "scalemode = 2, scalewidth = 128, scaleheight = 96") + layered);
    const PngImage scaled = Read("picture.png");
    ASSERT_EQ(scaled.width, 64);
    ASSERT_EQ(scaled.height, 48);
    EXPECT_EQ(scaled.pixels, unscaled.pixels);
}

// A scaled size given in one dimension scales nothing: the window keeps the display's size, and
// the scaled size reported is the size shown.
TEST_F(WindowPresentE2E, ScaleSizeOfOneDimensionIsReportedAsShown) {
    const std::string attributes = "= GetAttribute 21 0 44\n= GetAttribute 21 0 45\n";
    EXPECT_EQ(Run(OpenDisplay(64, 48, "scalemode = 1, scalewidth = 100") + attributes), "64\n48\n");
    EXPECT_EQ(Read("display-2.png").width, 64);
    EXPECT_EQ(Run(OpenDisplay(64, 48, "scalemode = 2, scaleheight = 100") + attributes), "64\n48\n");
    // Display 1 of the player's options.
    EXPECT_EQ(Run("SelectDisplay 1\n" + attributes, "-AUTOSCALE -SCALEWIDTH 320"), "640\n480\n");
    EXPECT_EQ(Read("display-1.png").width, 640);
    // Both dimensions scale.
    EXPECT_EQ(Run(OpenDisplay(64, 48, "scalemode = 1, scalewidth = 100, scaleheight = 60") + attributes), "100\n60\n");
}

}  // namespace

}  // namespace window_present_e2e_test
