// End to end: drawings reach the window where output modes meet. Every draw kind drawn while the
// display double-buffers shows after Flip (and stays after EndDoubleBuffer); every draw kind drawn
// into the displayed picture selected in layers mode shows at EndSelect; a brush selected and then
// displayed with layers on becomes a layer; Cls on a picture selected with layers on frees its
// layers; a one-pixel line drawn into a selected mask changes only the line's pixels; anchored text
// on top of the layers shows where its layer lies. Each applet runs headless and the window
// snapshot is read back.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"

namespace output_delivery_e2e_test {

namespace {

constexpr const char* kRed = "16711680";
constexpr uint32_t kRedRgb = 0xFF0000, kBlueRgb = 0x0000FF;

// Display 2 of 64 x 48 on a picture of the colour (black by default), with layers on or off,
// opened.
std::string OpenDisplay(bool layers, const std::string& colour = "0") {
    return "    NEWTABLE r3 0 0\n    SETTABLE r3 \"width\" 64\n    SETTABLE r3 \"height\" 48\n"
           "    SETTABLE r3 \"color\" " +
           colour + "\n    LOADBOOL r4 " + std::string(layers ? "1" : "0") +
           " 0\n    SETTABLE r3 \"layers\" r4\n"
           "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 2\n    MOVE r2 r3\n    CALL r0 3 1\n" +
           Call("OpenDisplay", {"2"});
}

// A draw kind: what the applet prepares before the output mode starts, the draw itself, and a
// rectangle of the display that must hold red pixels afterwards.
struct DrawRow {
    const char* what;
    std::string prepare;
    std::string draw;
    int x, y, width, height;
};

// Each draw kind once, in red, on a black 64 x 48 display.
std::vector<DrawRow> DrawRows() {
    const std::string redFont = Call("SetFontColor", {kRed});
    return {
        {"Box", "", Call("Box", {"10", "10", "20", "10", kRed}), 10, 10, 20, 10},
        {"Circle", "", Call("Circle", {"20", "10", "8", kRed}), 20, 10, 17, 17},
        {"Ellipse", "", Call("Ellipse", {"20", "10", "10", "6", kRed}), 20, 10, 21, 13},
        {"Arc", "", Call("Arc", {"20", "10", "10", "10", "0", "180", kRed}), 10, 0, 41, 41},
        {"Polygon", "", PolygonCall(10, 10, {0, 0, 20, 0, 10, 15}, kRed), 10, 10, 21, 16},
        {"Line", "", Call("Line", {"5", "30", "50", "30", kRed}), 5, 30, 46, 1},
        {"Plot", "", Call("Plot", {"20", "20", kRed}), 20, 20, 1, 1},
        {"TextOut", redFont, Call("TextOut", {"5", "5", "\"MMMM\""}), 0, 0, 64, 48},
        {"Print", redFont, Call("Print", {"\"MMMM\""}), 0, 0, 64, 48},
        {"DisplayTextObject", redFont + Call("CreateTextObject", {"1", "\"MMMM\""}),
         Call("DisplayTextObject", {"1", "5", "5"}), 0, 0, 64, 48},
        {"DrawPath", Call("StartPath", {"1"}) + Call("AddBoxToPath", {"1", "0", "0", "20", "10"}),
         Call("DrawPath", {"1", "10", "10", kRed}), 10, 10, 20, 10},
        {"Cls", "", Call("Cls", {kRed}), 0, 0, 64, 48},
    };
}

class OutputDeliveryE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzdeliveryXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Runs the applet body; the player must end normally and print what is expected.
    void Run(const std::string& body, const std::string& expected = "") {
        const std::string text = ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@d.qzs\"\n  .line 1\n" +
                                 body + "    RETURN r0 1\n.end\n";
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(text, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        std::remove((dir + "/display-2.png").c_str());
        WriteBytes(dir + "/d.qza", bytes);
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " + PlayerTimeout() +
                "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout d.qza 2>&1",
            &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_EQ(output, expected);
        Load();
    }

    // A picture the applet wrote: by default the snapshot of display 2.
    void Load(const std::string& name = "display-2.png") {
        pixels.clear();
        cairo_surface_t* png = cairo_image_surface_create_from_png((dir + "/" + name).c_str());
        if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(png);
            width = cairo_image_surface_get_width(png);
            height = cairo_image_surface_get_height(png);
            for (int y = 0; y < height; y++) {
                const uint8_t* row = cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
                for (int x = 0; x < width; x++) pixels.push_back(reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF);
            }
        }
        cairo_surface_destroy(png);
    }

    // The snapshot pixel as 0xRRGGBB (0xFFFFFFFF outside it or without a snapshot).
    uint32_t Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
        return pixels[(size_t)y * width + x];
    }

    // The number of pixels of the rectangle in that colour.
    int Count(int x, int y, int w, int h, uint32_t rgb) const {
        int n = 0;
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++) n += Pixel(i, j) == rgb;
        return n;
    }

    std::string dir;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

TEST_F(OutputDeliveryE2E, EveryDrawUnderDoubleBufferingShowsAfterFlip) {
    const struct {
        const char* end;
        std::string code;
    } endings[] = {
        {"Flip", Call("Flip", {})},
        {"Flip, EndDoubleBuffer", Call("Flip", {}) + Call("EndDoubleBuffer", {})},
    };
    for (const DrawRow& row : DrawRows()) {
        // Cls under double buffering puts the display's picture back (the table of every output
        // covers it).
        if (std::string(row.what) == "Cls") continue;
        for (const auto& ending : endings) {
            SCOPED_TRACE(std::string(row.what) + " then " + ending.end);
            Run(OpenDisplay(false) + Call("SetFillStyle", {"1"}) + row.prepare + Call("BeginDoubleBuffer", {}) +
                row.draw + ending.code);
            EXPECT_GT(Count(row.x, row.y, row.width, row.height, kRedRgb), 0);
        }
    }
}

TEST_F(OutputDeliveryE2E, ClsDrawFlipLoopShowsEachFrame) {
    // Three frames of a game loop on a blue picture: the screen cleared to the picture, a red box
    // moved along, flipped.
    std::string frames;
    for (int frame = 0; frame < 3; frame++)
        frames +=
            Call("Cls", {}) + Call("Box", {std::to_string(4 + 16 * frame), "10", "8", "8", kRed}) + Call("Flip", {});
    Run(OpenDisplay(false, "255") + Call("SetFillStyle", {"1"}) + Call("BeginDoubleBuffer", {}) + frames);
    EXPECT_EQ(Pixel(40, 14), kRedRgb);  // the last frame's box
    EXPECT_EQ(Pixel(8, 14), kBlueRgb);  // the first frame's box was cleared
    EXPECT_EQ(Pixel(60, 40), kBlueRgb);
}

TEST_F(OutputDeliveryE2E, EveryDrawIntoThePictureInLayersModeShowsAtEndSelect) {
    for (const DrawRow& row : DrawRows()) {
        // Plot refuses layers; Cls frees the layers of the picture.
        if (std::string(row.what) == "Plot" || std::string(row.what) == "Cls") continue;
        SCOPED_TRACE(row.what);
        Run(OpenDisplay(true) + Call("SetFillStyle", {"1"}) + row.prepare + Call("SelectBGPic", {"nil"}) + row.draw +
            Call("EndSelect", {}));
        EXPECT_GT(Count(row.x, row.y, row.width, row.height, kRedRgb), 0);
    }
}

TEST_F(OutputDeliveryE2E, BrushSelectedThenDisplayedWithLayersOnBecomesALayer) {
    // The brush is drawn into, then displayed: the selection ends and the brush shows as layer 1,
    // which hiding the layer takes away again.
    const std::string shown = OpenDisplay(true) + Call("CreateBrush", {"3", "8", "8"}) + Call("SelectBrush", {"3"}) +
                              Call("Cls", {kRed}) + Call("DisplayBrush", {"3", "10", "10"});
    Run(shown);
    EXPECT_EQ(Pixel(13, 13), kRedRgb);
    Run(shown + Call("HideLayer", {"1"}));
    EXPECT_EQ(Pixel(13, 13), 0x000000u);
}

TEST_F(OutputDeliveryE2E, ClsOnAPictureSelectedWithLayersOnFreesItsLayers) {
    // Picture 5 gets a layer while shown by display 2; display 2 then shows picture 6, and picture
    // 5 is selected for drawing and cleared: it keeps its pixels and loses its layer.
    const std::string body = OpenDisplay(true) + Call("CreateBGPic", {"5", "64", "48", "255"}) +
                             Call("CreateBGPic", {"6", "64", "48"}) + Call("DisplayBGPic", {"5"}) +
                             Call("SetFillStyle", {"1"}) + Call("Box", {"10", "10", "20", "10", kRed}) +
                             Call("DisplayBGPic", {"6"}) + Call("SelectBGPic", {"5", "0"}) + Call("Cls", {"65280"}) +
                             Call("EndSelect", {}) + Call("DisplayBGPic", {"5"});
    Run(body);
    EXPECT_EQ(Pixel(15, 15), kBlueRgb);  // no box layer
    EXPECT_EQ(Pixel(50, 40), kBlueRgb);  // the picture's own pixels
}

TEST_F(OutputDeliveryE2E, ThinLineIntoASelectedMaskChangesOnlyTheLine) {
    // A 24 x 24 red brush, its mask selected (all visible, or cleared to invisible first); a
    // diagonal line drawn anti-aliased or transparent in a mask mode; the brush is shown on black.
    const std::string visible = Call("SetMaskMode", {"0"}), invisible = Call("SetMaskMode", {"1"});
    const std::string antialiased = Call("SetFormStyle", {"16"});  // FORM_ANTIALIAS
    const char* transparentRed = "2164195328";                     // red at transparency 128
    const struct {
        const char* what;
        std::string draw;
        uint32_t onLine, offLine;  // at 12, 12 and at 20, 4 (inside the line's box)
    } rows[] = {
        {"anti-aliased, hidden on a visible mask", antialiased + invisible + Call("Line", {"0", "0", "23", "23", kRed}),
         0x000000, kRedRgb},
        {"transparent, hidden on a visible mask", invisible + Call("Line", {"0", "0", "23", "23", transparentRed}),
         0x000000, kRedRgb},
        {"anti-aliased, shown on a visible mask", antialiased + visible + Call("Line", {"0", "0", "23", "23", kRed}),
         kRedRgb, kRedRgb},
        {"anti-aliased, shown on a hidden mask",
         invisible + Call("Cls", {}) + antialiased + visible + Call("Line", {"0", "0", "23", "23", kRed}), kRedRgb,
         0x000000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Run(OpenDisplay(false) + Call("CreateBrush", {"3", "24", "24", kRed}) + Call("SelectMask", {"3"}) + row.draw +
            Call("EndSelect", {}) + Call("DisplayBrush", {"3", "0", "0"}));
        EXPECT_EQ(Pixel(12, 12), row.onLine);
        EXPECT_EQ(Pixel(20, 4), row.offLine);
        EXPECT_EQ(Pixel(4, 20), row.offLine);
    }
}

// Text drawn as a layer on top, with an anchor, shows in the window where the layer lies: the
// window shows what the display's picture with its layers holds, pixel for pixel.
TEST_F(OutputDeliveryE2E, AnchoredTextShowsWhereItsLayerLies) {
    const std::string redFont = Call("SetFontColor", {kRed});
    const struct {
        const char* what;
        std::string draw;
    } rows[] = {
        {"TextOut centred on its point",
         Call("TextOut", {"32", "20", "\"MMMM\""}, {{"anchorx", "0.5"}, {"anchory", "0.5"}})},
        {"TextOut at the right edge, anchored there",
         Call("TextOut", {"-80000", "4", "\"MM\""}, {{"anchorx", "1"}})},  // RIGHT
        {"DisplayTextObject above its point",
         Call("CreateTextObject", {"1", "\"MMMM\""}) +
             Call("DisplayTextObject", {"1", "32", "40"}, {{"anchorx", "0.5"}, {"anchory", "1"}})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Run(OpenDisplay(true) + redFont + row.draw + Call("SaveSnapshot", {"\"picture.png\"", "1", "1"}));
        const std::vector<uint32_t> window = pixels;
        ASSERT_EQ(window.size(), 64u * 48u);
        EXPECT_GT(Count(0, 0, 64, 48, kRedRgb), 0);
        Load("picture.png");
        int differing = 0;
        for (size_t i = 0; i < window.size() && i < pixels.size(); i++) differing += window[i] != pixels[i];
        EXPECT_EQ(pixels.size(), window.size());
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace

}  // namespace output_delivery_e2e_test
