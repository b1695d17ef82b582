// End to end: displays where their modes meet. Options that scale layers switch layers on only
// where EnableLayers would; FreeLayers keeps the layers' pixels in the picture of every kind of
// display; a software double buffer follows a new display size; a letterboxed display given its
// own size again stays as it is, and one given a new picture fits it anew; a full screen that
// changes its size or picture stays a full screen showing only the new picture, in the middle of
// its monitor; positions (of drawing and of layer commands), clip regions, pixel reads, anim
// frames, the steps of a moved layer and the outside a scroll effect starts from are the picture's
// on every scale, and lines that effects draw on a layer-scaled display reach the picture. Each
// applet runs headless;
// what it prints, the window (SaveSnapshot of the window), the picture (of the display) and the
// monitor (of the desktop) are checked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace display_modes_e2e_test {

namespace {

std::string N(long long v) { return std::to_string(v); }

constexpr uint32_t kBackground = 0x102030;

// GetAttribute of display 2, printed.
std::string PrintAttribute(int attribute) { return "= GetAttribute 21 2 " + N(attribute) + "\n"; }
constexpr int kAttrXPos = 7, kAttrYPos = 8, kAttrState = 40, kAttrMode = 42, kAttrScaleMode = 43, kAttrScaleWidth = 44,
              kAttrScaleHeight = 45;

// Display 2 of the size, borderless, on a dark blue picture, with the table entries given, opened.
std::string OpenDisplay(int width, int height, const std::string& options = "") {
    return "CreateDisplay 2 {width = " + N(width) + ", height = " + N(height) + ", color = " + N(kBackground) +
           ", borderless = true" + (options.empty() ? "" : ", " + options) + "}\nOpenDisplay 2\nSetFillStyle 1\n";
}

// Pixels of the image inside the rectangle that are not `inside`, and outside it that are not
// `outside`; -1 for an image that could not be read.
long Off(const PngImage& image, int x, int y, int width, int height, uint32_t inside, uint32_t outside) {
    if (image.pixels.empty()) return -1;
    long off = 0;
    for (int py = 0; py < image.height; py++)
        for (int px = 0; px < image.width; px++) {
            const bool in = px >= x && px < x + width && py >= y && py < y + height;
            off += image.At(px, py) != (in ? inside : outside);
        }
    return off;
}

// A rectangle of the picture and the colour it holds.
struct Patch {
    int x, y, width, height;
    uint32_t colour;
};

// Pixels of the image that are not what the patches, each k times as large as given (the last
// holding a pixel counts), and `outside` elsewhere say; pixels in `free` (k times as large) are not
// counted. -1 for an image that could not be read.
long OffPatches(const PngImage& image, const std::vector<Patch>& patches, uint32_t outside, int k,
                const Patch& free = {0, 0, 0, 0, 0}) {
    if (image.pixels.empty()) return -1;
    const auto in = [k](const Patch& p, int x, int y) {
        return x >= p.x * k && x < (p.x + p.width) * k && y >= p.y * k && y < (p.y + p.height) * k;
    };
    long off = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            if (in(free, x, y)) continue;
            uint32_t expected = outside;
            for (const Patch& p : patches)
                if (in(p, x, y)) expected = p.colour;
            off += image.At(x, y) != expected;
        }
    return off;
}

// The box around the pixels of the colour, {0, 0, 0, 0} when there are none.
Patch Bounds(const PngImage& image, uint32_t colour) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (image.At(x, y) == colour)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    return right < 0 ? Patch{0, 0, 0, 0, colour} : Patch{left, top, right - left + 1, bottom - top + 1, colour};
}

// The lines of "Until A V": a wait of a millisecond at a time until GetAttribute A of display 2
// reads V, at most five seconds.
std::string UntilLines(const std::string& rest, int* label) {
    const std::string attribute = rest.substr(0, rest.find(' ')), value = rest.substr(rest.find(' ') + 1);
    const std::string loop = "L" + N((*label)++), wait = "L" + N((*label)++), done = "L" + N((*label)++);
    return "    LOADK r229 5000\n" + loop + ":\n    GETGLOBAL r0 \"getattribute\"\n    LOADK r1 21\n    LOADK r2 2\n" +
           "    LOADK r3 " + attribute + "\n    CALL r0 4 2\n    LOADK r228 " + value + "\n    EQ 1 r0 r228\n    JMP " +
           done + "\n    SUB r229 r229 1\n    LT 1 0 r229\n    JMP " + wait +
           "\n    GETGLOBAL r1 \"debugprint\"\n    LOADK r2 \"never " + rest +
           "\"\n    CALL r1 2 1\n    RETURN r0 1\n" + wait + ":\n" + CallLine("Wait 1 1") + "    JMP " + loop + "\n" +
           done + ":\n";
}

class DisplayModesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzmodesXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Runs the calls, one to a line as ScriptCalls takes them, the lines that drive an
    // asynchronous draw (AsyncDrawLines), or "Until A V" (waits until GetAttribute A of display 2
    // reads V; after five seconds "never A V" is printed and the applet ends); the player must end
    // normally. The user's input script and the requesters' answers are given as files' lines. What
    // it printed.
    std::string Run(const std::string& lines, const std::string& input = "", const std::string& answers = "") {
        std::string code;
        int label = 0;
        std::istringstream list(lines);
        for (std::string line; std::getline(list, line);)
            if (line.rfind("Until ", 0) == 0)
                code += UntilLines(line.substr(6), &label);
            else if (!AsyncDrawLines(line, &label, &code))
                code += ScriptCalls(line);
        const std::string text = ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@m.qzs\"\n  .line 1\n" +
                                 code + "    RETURN r0 1\n.end\n";
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        EXPECT_EQ(std::system(("rm -f '" + dir + "'/*.png").c_str()), 0);
        WriteBytes(dir + "/m.qza", bytes);
        std::string env;
        for (const auto& [name, file, content] :
             {std::tuple{"QUARNELIX_INPUT", "input.txt", input}, {"QUARNELIX_ANSWERS", "answers.txt", answers}}) {
            if (content.empty()) continue;
            WriteBytes(dir + "/" + file, std::vector<uint8_t>(content.begin(), content.end()));
            env += std::string(name) + "=" + file + " ";
        }
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " + env +
                PlayerTimeout() + "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout m.qza 2>&1",
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
    PngImage Read(const std::string& file) const { return ReadPng(dir + "/" + file); }

    std::string dir;
};

}  // namespace

// Options that make a display scale its layers switch layers on: where EnableLayers refuses
// (an asynchronous draw running, double buffering, sprites shown) they fail with its error and
// change nothing, and the display goes on as it was.
TEST_F(DisplayModesE2E, LayerScalingIsRefusedWhereLayersCannotComeOn) {
    const struct {
        const char* name;
        std::string setup;
        const char* error;
    } rows[] = {
        {"asynchronous draw",
         "CreateBrush 1 20 20 0xFF0000\nAsync DisplayBrushFX 1 10 10 {type=88,async=1}\nFrames 2\n", "1329"},
        {"double buffering", "BeginDoubleBuffer\n", "1229"},
        {"sprite shown", "CreateBrush 1 8 8 0xFF0000\nCreateSprite 1 3 1\nDisplaySprite 1 5 5\n", "1224"},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(64, 48) + "ExitOnError 0\n" + row.setup +
                "SetDisplayAttributes {scalemode = 2, scalewidth = 128, scaleheight = 96}\n= GetLastError\n" +
                "EnableLayers\n= GetLastError\n" + PrintAttribute(kAttrScaleMode) + "SaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, std::string(row.error) + "\n" + row.error + "\n0\n") << row.name;
        const PngImage window = Read("w.png");
        EXPECT_EQ(window.width, 64) << row.name;
        EXPECT_EQ(window.height, 48) << row.name;
    }
}

// FreeLayers(True) keeps the layers' pixels as the background: in the window (also after a whole
// refresh) and in the picture, on plain, auto-scaled and layer-scaled displays alike.
TEST_F(DisplayModesE2E, FreeLayersKeepsTheLayersInThePicture) {
    const struct {
        const char* name;
        const char* options;
        int scale;
    } rows[] = {
        {"plain", "", 1},
        {"auto-scaled", "scalemode = 1, scalewidth = 128, scaleheight = 96", 2},
        {"layer-scaled", "scalemode = 2, scalewidth = 128, scaleheight = 96", 2},
    };
    for (const auto& row : rows) {
        const std::string printed = Run(OpenDisplay(64, 48, row.options) +
                                        "EnableLayers\nBox 10 10 20 12 0xFF0000\nFreeLayers 1\nBeginRefresh 1\n"
                                        "EndRefresh\nSaveSnapshot \"w.png\" 0 1\nSaveSnapshot \"p.png\" 1 1\n");
        EXPECT_EQ(printed, "") << row.name;
        EXPECT_EQ(Off(Read("p.png"), 10, 10, 20, 12, 0xFF0000, kBackground), 0) << row.name;
        const int s = row.scale;
        EXPECT_EQ(Off(Read("w.png"), 10 * s, 10 * s, 20 * s, 12 * s, 0xFF0000, kBackground), 0) << row.name;
    }
}

// A software double buffer of an unscaled display follows a new display size: what is drawn
// beyond the old size is flipped whole onto the window and stays after the end.
TEST_F(DisplayModesE2E, ADoubleBufferFollowsANewDisplaySize) {
    const std::string printed =
        Run(OpenDisplay(96, 72) +
            "BeginDoubleBuffer\nCls 0x102030\nChangeDisplaySize 112 80\nBox 90 60 20 15 0xFF0000\nFlip\n"
            "SaveSnapshot \"w0.png\" 0 1\nSaveSnapshot \"p0.png\" 1 1\nEndDoubleBuffer\n"
            "SaveSnapshot \"w1.png\" 0 1\nSaveSnapshot \"p1.png\" 1 1\n");
    EXPECT_EQ(printed, "");
    for (const char* file : {"w0.png", "p0.png", "w1.png", "p1.png"}) {
        const PngImage image = Read(file);
        EXPECT_EQ(image.width, 112) << file;
        EXPECT_EQ(image.height, 80) << file;
        EXPECT_EQ(Off(image, 90, 60, 20, 15, 0xFF0000, kBackground), 0) << file;
    }
}

// A double-buffered display that scales its picture and is given a new scaled size (by the user
// resizing its window, by its options, or by switching scaling on) shows the whole frame at the
// next Flip, not only what was drawn since the change: the picture 100 x 80 fills a window of
// 300 x 240 (letterboxed: between strips of 50 in a window of 400 x 240).
TEST_F(DisplayModesE2E, ADoubleBufferedScaledDisplayFlipsItsWholeFrameAtANewScale) {
    const std::string sized = "scalemode = 1, scalewidth = 200, scaleheight = 160";
    const struct {
        const char* name;
        std::string options, change, input;
        int left;  // the picture's place in the window
    } rows[] = {
        {"resized by the user", sized + ", sizeable = true",
         "SetTitle \"resize\"\nUntil " + N(kAttrScaleWidth) + " 300",
         "+0 @2 waittitle \"resize\"\n+0 @2 resize 300 240\n", 0},
        {"a new scaled size", sized, "SetDisplayAttributes {scalewidth = 300, scaleheight = 240}", "", 0},
        {"scaling switched on", "", "SetDisplayAttributes {scalemode = 1, scalewidth = 300, scaleheight = 240}", "", 0},
        {"letterboxed", sized + ", keepproportions = true",
         "SetDisplayAttributes {scalewidth = 400, scaleheight = 240}", "", 50},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(100, 80, row.options) +
                    "BeginDoubleBuffer\nBox 0 0 100 80 0x0000FF\nBox 10 10 30 20 0xFF0000\nFlip\n" + row.change +
                    "\nBox 60 40 20 20 0x00FF00\nFlip\nSaveSnapshot \"w.png\" 0 1\n",
                row.input);
        EXPECT_EQ(printed, "") << row.name;
        const PngImage window = Read("w.png");
        ASSERT_EQ(window.width, 300 + 2 * row.left) << row.name;
        ASSERT_EQ(window.height, 240) << row.name;
        // The picture scaled 3x in its place, and the strips black.
        long off = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < window.width; x++) {
                const int px = (x - row.left) / 3, py = y / 3;
                uint32_t expected = x < row.left || x >= row.left + 300 ? 0 : 0x0000FF;
                if (px >= 10 && px < 40 && py >= 10 && py < 30) expected = 0xFF0000;
                if (px >= 60 && px < 80 && py >= 40 && py < 60) expected = 0x00FF00;
                off += window.At(x, y) != expected;
            }
        EXPECT_EQ(off, 0) << row.name;
    }
}

// A selection left open while the display changes its size gives double buffering back at the
// display's new size: drawing beyond the old size reaches the back buffer (ReadPixel reads it),
// Flip shows it in the window with what was flipped before, and it stays after the end.
TEST_F(DisplayModesE2E, ASelectionGivesDoubleBufferingBackAtTheNewSize) {
    const struct {
        const char* name;
        std::string options, change, input;
    } rows[] = {
        {"ChangeDisplaySize", "", "ChangeDisplaySize 100 80", ""},
        {"resized by the user", "sizeable = true", "SetTitle \"resize\"\nUntil " + N(kAttrScaleWidth) + " 100",
         "+0 @2 waittitle \"resize\"\n+0 @2 resize 100 80\n"},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(64, 48, row.options) +
                    "ExitOnError 0\nCreateBrush 1 8 8 0xFFFFFF\nBeginDoubleBuffer\nCls 0x102030\nBox 2 2 10 8 "
                    "0xFF0000\nFlip\n"
                    "SelectBrush 1\nBox 0 0 4 4 0xFF00FF\n" +
                    row.change +
                    "\nEndSelect\nBox 90 70 10 10 0x00FF00\n= ReadPixel 95 75\nFlip\n"
                    "SaveSnapshot \"w0.png\" 0 1\nEndDoubleBuffer\nSaveSnapshot \"w1.png\" 0 1\n"
                    "SaveSnapshot \"p1.png\" 1 1\n",
                row.input);
        EXPECT_EQ(printed, N(0x00FF00) + "\n") << row.name;
        for (const char* file : {"w0.png", "w1.png", "p1.png"}) {
            const PngImage image = Read(file);
            EXPECT_EQ(image.width, 100) << row.name << " " << file;
            EXPECT_EQ(OffPatches(image, {{2, 2, 10, 8, 0xFF0000}, {90, 70, 10, 10, 0x00FF00}}, kBackground, 1), 0)
                << row.name << " " << file;
        }
    }
}

// Which pixels of a PNG are shown (alpha above 0) and their colours; empty when it cannot be read.
struct Shape {
    int width = 0, height = 0;
    std::vector<bool> shown;
    std::vector<uint32_t> colours;
};
Shape ReadShape(const std::string& path) {
    Shape shape;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(png);
        shape.width = cairo_image_surface_get_width(png);
        shape.height = cairo_image_surface_get_height(png);
        const uint8_t* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        const bool hasAlpha = cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32;
        for (int y = 0; y < shape.height; y++)
            for (int x = 0; x < shape.width; x++) {
                const uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                shape.shown.push_back(!hasAlpha || (p >> 24) != 0);
                shape.colours.push_back(p & 0xFFFFFF);
            }
    }
    cairo_surface_destroy(png);
    return shape;
}

// A display whose picture is shaped by its alpha channel (a red disc in a 40 x 30 picture) and that
// shows it larger has a window of the disc's new shape, in the picture's place: ChangeDisplaySize
// and new options of an unscaled display, and a new scaled size of an auto-scaled one. Every pixel
// the window shows is the disc's, red.
TEST_F(DisplayModesE2E, AShapedWindowTakesTheShapeOfItsPictureAtItsNewSize) {
    // In a folder of its own: each run clears the folder's pictures.
    ASSERT_EQ(std::system(("cd '" + dir +
                           "' && mkdir in && convert -size 40x30 xc:none +antialias -fill red -draw "
                           "'circle 20,15 20,3' PNG32:in/disc.png")
                              .c_str()),
              0);
    const Shape disc = ReadShape(dir + "/in/disc.png");
    ASSERT_EQ(disc.width, 40);
    const struct {
        const char* name;
        std::string options, change;
        int scale;
        const char* printed;
    } rows[] = {
        {"ChangeDisplaySize", "", "ChangeDisplaySize 80 60", 2, ""},
        {"new width and height", "", "SetDisplayAttributes {width = 80, height = 60}", 2, ""},
        {"auto-scaled, a new scaled size", ", scalemode = 1, scalewidth = 80, scaleheight = 60",
         "SetDisplayAttributes {scalewidth = 120, scaleheight = 90}", 3, ""},
        // The window stays hidden meanwhile, and shows the new shape when it is shown.
        {"ChangeDisplaySize while hidden", "",
         "SelectDisplay 2\nHideDisplay\nChangeDisplaySize 80 60\n" + PrintAttribute(kAttrState) + "ShowDisplay", 2,
         "2\n"},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run("LoadBGPic 5 \"in/disc.png\" {loadalpha = true}\nCreateDisplay 2 {bgpic = 5, borderless = true" +
                row.options + "}\nOpenDisplay 2\n" + row.change + "\nCloseDisplay 2\n");
        EXPECT_EQ(printed, row.printed) << row.name;
        const Shape window = ReadShape(dir + "/display-2.png");
        ASSERT_EQ(window.width, 40 * row.scale) << row.name;
        ASSERT_EQ(window.height, 30 * row.scale) << row.name;
        long misshapen = 0, miscoloured = 0;
        for (int y = 0; y < window.height; y++)
            for (int x = 0; x < window.width; x++) {
                const size_t at = size_t(y) * size_t(window.width) + size_t(x);
                misshapen += window.shown[at] != disc.shown[size_t(y / row.scale) * 40 + size_t(x / row.scale)];
                miscoloured += window.shown[at] && window.colours[at] != 0xFF0000;
            }
        EXPECT_EQ(misshapen, 0) << row.name;
        EXPECT_EQ(miscoloured, 0) << row.name;
    }
}

// A display opened in the mode the user chooses (asked, or from the list of screen modes) reports
// the mode it opened in, windowed or full screen, and its monitor shows it so.
TEST_F(DisplayModesE2E, ADisplayOpenedInTheModeTheUserChoseReportsIt) {
    const struct {
        const char* name;
        const char* mode;
        const char* answer;
        int reported;
    } rows[] = {
        {"asked, windowed", "ask", "2", 1},
        {"asked, full screen", "ask", "1", 2},
        {"from the list", "moderequester", "0", 2},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(std::string("CreateDisplay 2 {width = 64, height = 48, borderless = true, mode = \"") + row.mode +
                    "\"}\nOpenDisplay 2\n" + PrintAttribute(kAttrMode) + "SaveSnapshot \"d.png\" 2 1\n",
                "", std::string(row.answer) + "\n");
        // The question goes to standard error, with the display's title.
        EXPECT_EQ(printed, "Quarnelix: Please select desired display mode!\n" + N(row.reported) + "\n") << row.name;
        // A full screen has its monitor in a mode of its own, smaller than the desktop's.
        const PngImage monitor = Read("d.png");
        if (row.reported == 2)
            EXPECT_LT(monitor.width, 1920) << row.name;
        else
            EXPECT_EQ(monitor.width, 1920) << row.name;
    }
}

// A letterboxed display given the size it has again keeps its picture's scaled size and place:
// drawing lands in the picture between the strips.
TEST_F(DisplayModesE2E, ALetterboxedDisplayGivenItsOwnSizeStaysAsItIs) {
    const std::string printed =
        Run(OpenDisplay(96, 48, "scalemode = 1, scalewidth = 192, scaleheight = 130, keepproportions = true") +
            PrintAttribute(kAttrScaleHeight) + "SetDisplayAttributes {scalewidth = 192, scaleheight = 130}\n" +
            PrintAttribute(kAttrScaleHeight) + "Box 0 0 96 48 0xFF0000\nSaveSnapshot \"w.png\" 0 1\n");
    EXPECT_EQ(printed, "96\n96\n");
    // The picture 192 x 96 between strips of 17 above and below.
    EXPECT_EQ(Off(Read("w.png"), 0, 17, 192, 96, 0xFF0000, 0), 0);
}

// A full screen whose display changes its size stays a full screen: the monitor shows the display
// at its new size in its middle and black around it, and the display's position and the window
// grabbed are that place.
TEST_F(DisplayModesE2E, AFullScreenShowsTheDisplayAtItsNewSize) {
    const struct {
        const char* name;
        const char* options;
        const char* change;
        int width, height;
    } rows[] = {
        {"ChangeDisplaySize", "", "ChangeDisplaySize 32 24", 32, 24},
        {"width and height", "", "SetDisplayAttributes {width = 32, height = 24}", 32, 24},
        {"scale size", "scalemode = 1, scalewidth = 64, scaleheight = 48",
         "SetDisplayAttributes {scalewidth = 32, scaleheight = 24}", 32, 24},
        {"scaling off", "scalemode = 1, scalewidth = 96, scaleheight = 72", "SetDisplayAttributes {scalemode = 0}", 64,
         48},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(64, 48, row.options) + "ChangeDisplayMode 2\n" + row.change + "\n" +
                PrintAttribute(kAttrXPos) + PrintAttribute(kAttrYPos) + PrintAttribute(kAttrMode) +
                "SaveSnapshot \"w.png\" 0 1\nSaveSnapshot \"d.png\" 2 1\n");
        // The monitor in the mode that holds the display first (640 x 480).
        const int x = (640 - row.width) / 2, y = (480 - row.height) / 2;
        EXPECT_EQ(printed, N(x) + "\n" + N(y) + "\n2\n") << row.name;
        const PngImage monitor = Read("d.png");
        EXPECT_EQ(monitor.width, 640) << row.name;
        EXPECT_EQ(Off(monitor, x, y, row.width, row.height, kBackground, 0), 0) << row.name;
        const PngImage window = Read("w.png");
        EXPECT_EQ(window.width, row.width) << row.name;
        EXPECT_EQ(Off(window, 0, 0, row.width, row.height, kBackground, 0), 0) << row.name;
    }
}

// A full screen that shows a picture of another size stays a full screen with the picture in the
// middle of its monitor, says so, and becomes a window when asked.
TEST_F(DisplayModesE2E, AFullScreenShowsAPictureOfAnotherSizeInItsMiddle) {
    const std::string printed =
        Run(OpenDisplay(64, 48) + "CreateBGPic 5 32 24 0x00FF00\nChangeDisplayMode 2\nDisplayBGPic 5\n" +
            PrintAttribute(kAttrMode) + "SaveSnapshot \"d0.png\" 2 1\nChangeDisplayMode 1\n" +
            PrintAttribute(kAttrMode) + "SaveSnapshot \"d1.png\" 2 1\n");
    EXPECT_EQ(printed, "2\n1\n");
    const PngImage fullScreen = Read("d0.png"), windowed = Read("d1.png");
    EXPECT_EQ(fullScreen.width, 640);
    EXPECT_EQ(Off(fullScreen, 304, 228, 32, 24, 0x00FF00, 0), 0);
    // Back as a window, the monitor has its own mode again.
    EXPECT_EQ(windowed.width, 1920);
}

// A change the display refuses leaves what it reports as it was: a switch to full screen refused
// because another display is full screen on the monitor keeps the display a window, saying so, and
// it goes full screen once the monitor is free; a scaled size the window cannot take (over 2 GB of
// pixels) keeps the size the window has, through later size and mode changes.
TEST_F(DisplayModesE2E, ARefusedChangeLeavesWhatTheDisplayReports) {
    const std::string other = "CreateDisplay 3 {width = 32, height = 24, borderless = true}\nOpenDisplay 3\n";
    EXPECT_EQ(Run(OpenDisplay(64, 48) + "ExitOnError 0\n" + other + "SelectDisplay 3\nChangeDisplayMode 2\n" +
                  "SelectDisplay 2\nChangeDisplayMode 2\n= GetLastError\n" + PrintAttribute(kAttrMode) +
                  "ChangeDisplayMode 1\n= GetLastError\nSelectDisplay 3\nChangeDisplayMode 1\nSelectDisplay 2\n"
                  "ChangeDisplayMode 2\n= GetLastError\n" +
                  PrintAttribute(kAttrMode) + "ChangeDisplayMode 1\n" + PrintAttribute(kAttrMode)),
              "1556\n1\n0\n0\n2\n1\n");
    for (const char* mode : {"scalemode = 1", "scalemode = 2"}) {
        const std::string size = PrintAttribute(kAttrScaleWidth) + PrintAttribute(kAttrScaleHeight);
        const std::string printed =
            Run(OpenDisplay(64, 48, std::string(mode) + ", scalewidth = 128, scaleheight = 96") + "ExitOnError 0\n" +
                "SetDisplayAttributes {scalewidth = 30000, scaleheight = 30000}\n= GetLastError\n" + size +
                "ChangeDisplaySize 32 24\n" + size + "ChangeDisplayMode 2\nChangeDisplayMode 1\n" + size +
                "Box 0 0 8 8 0xFF0000\nSaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, "1000\n128\n96\n128\n96\n128\n96\n") << mode;
        const PngImage window = Read("w.png");
        EXPECT_EQ(window.width, 128) << mode;
        EXPECT_EQ(Off(window, 0, 0, 32, 32, 0xFF0000, kBackground), 0) << mode;
    }
}

// A display that scales its layers draws a layer's transition at the window's size, and its picture
// takes what the window shows at each picture pixel. Stripes narrower than a picture pixel would
// leave every other band out of the picture: the picture, like the window, shows the bands swept
// in from both ends of the area.
TEST_F(DisplayModesE2E, StripesOfALayerScaledDisplayReachThePicture) {
    const struct {
        const char* name;
        const char* effect;
        int scale;
        bool vertical;
    } rows[] = {
        {"horizontal, band 1", "type=0,parameter=1", 2, false},
        {"vertical, band 1", "type=7,parameter=1", 2, true},
        {"horizontal, band 2 at 4x", "type=1", 4, false},
    };
    for (const auto& row : rows) {
        const int s = row.scale;
        const std::string printed =
            Run(OpenDisplay(64, 48, "scalemode = 2, scalewidth = " + N(64 * s) + ", scaleheight = " + N(48 * s)) +
                "EnableLayers\nCreateBGPic 5 64 48 0x00FF00\nAsync DisplayBGPicPartFX 5 8 8 40 30 {" + row.effect +
                ",speed=4,async=1}\nFrames 2\nSaveSnapshot \"p.png\" 1 1\nSaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, "") << row.name;
        for (const char* file : {"w.png", "p.png"}) {
            const PngImage image = Read(file);
            const int k = file[0] == 'w' ? s : 1;  // image pixels to a picture pixel
            ASSERT_FALSE(image.pixels.empty()) << row.name << " " << file;
            // The new picture's pixels in the half of the area where the sweep starts, and in the other.
            long halves[2] = {0, 0};
            for (int y = 8 * k; y < 38 * k; y++)
                for (int x = 8 * k; x < 48 * k; x++) {
                    const int along = row.vertical ? y - 8 * k : x - 8 * k, extent = (row.vertical ? 30 : 40) * k;
                    if (image.At(x, y) == 0x00FF00) halves[along < extent / 2 ? 0 : 1]++;
                }
            EXPECT_GT(halves[0], 0) << row.name << " " << file;
            EXPECT_GT(halves[1], 0) << row.name << " " << file;
        }
    }
}

// The line effects and the interlaced push draw lines of one pixel: on a display that scales its
// layers 2x, a line is one pixel of the picture (two of the window), so that the picture, which takes
// one window pixel for each of its own, shows every line the window shows. Mid-way through the
// effect the window shows the picture scaled, pixel for pixel.
TEST_F(DisplayModesE2E, LinesOfALayerScaledDisplayReachThePicture) {
    const struct {
        const char* name;
        int type, frames;
    } rows[] = {
        {"vertical double lines", 34, 2}, {"horizontal double lines", 35, 2}, {"horizontal lines", 36, 3},
        {"vertical lines", 37, 3},        {"interlaced push", 99, 2},         {"vertical interlaced push", 100, 2},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(64, 48, "scalemode = 2, scalewidth = 128, scaleheight = 96") +
                "CreateBGPic 5 64 48 0x00FF00\nSelectBGPic 5 0\nBox 0 0 24 48 0xFF0000\nEndSelect\n"
                "Async DisplayBGPicPartFX 5 8 8 40 30 {type=" +
                N(row.type) + ",speed=4,async=1}\nFrames " + N(row.frames) +
                "\nSaveSnapshot \"p.png\" 1 1\nSaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, "") << row.name;
        const PngImage picture = Read("p.png"), window = Read("w.png");
        ASSERT_EQ(window.width, 128) << row.name;
        ASSERT_EQ(picture.width, 64) << row.name;
        long off = 0, shown = 0;
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 128; x++) {
                off += window.At(x, y) != picture.At(x / 2, y / 2);
                shown += window.At(x, y) != kBackground;
            }
        EXPECT_EQ(off, 0) << row.name;
        EXPECT_GT(shown, 0) << row.name;
    }
}

// Positions, clip regions and pixel reads are the script's, in the picture's 64 x 48 pixels, however
// large the display's buffers and window are: #CENTER and the other constants place a box, a brush
// and text where a plain display places them, whole; a clip region larger than the picture is
// refused (1225), and so is a pixel beyond it (1168), while the picture's last pixel reads as it
// is. The window shows the same at its scale (a display that scales its layers draws them at it).
TEST_F(DisplayModesE2E, PositionsClipRegionsAndPixelsAreThePicturesOnEveryScale) {
    const struct {
        const char* name;
        const char* options;
        bool layers;  // the window draws the layers at its size
    } rows[] = {
        {"plain", "", false},
        {"auto-scaled", "scalemode = 1, scalewidth = 128, scaleheight = 96", false},
        {"layer-scaled", "scalemode = 2, scalewidth = 128, scaleheight = 96", true},
    };
    // The picture: a green corner; the box, the brush at the top right, the text at the bottom middle.
    const std::vector<Patch> drawn = {{56, 40, 8, 8, 0x00FF00}, {22, 20, 20, 8, 0xFF0000}, {48, 0, 16, 8, 0x0000FF}};
    const Patch textBand = {16, 28, 32, 20, 0xFFFF00};
    PngImage plain;
    for (const auto& row : rows) {
        const std::string options = std::string(row.options).empty() ? "" : std::string(", ") + row.options;
        const std::string printed =
            Run("ExitOnError 0\nCreateBGPic 5 64 48 " + N(kBackground) +
                "\nSelectBGPic 5 0\nSetFillStyle 1\nBox 56 40 8 8 0x00FF00\nEndSelect\n"
                "CreateDisplay 2 {bgpic = 5, borderless = true" +
                options +
                "}\nOpenDisplay 2\nCreateBrush 1 16 8 0x0000FF\n"
                "Box -100000 -100000 20 8 0xFF0000\nDisplayBrush 1 -80000 -70000\n"
                "SetFont \"Bitstream Vera Sans\" 14\nSetFontColor 0xFFFF00\nTextOut -100000 -60000 \"Hq\"\n"
                "CreateClipRegion 1 14 0 0 100 80\nSetClipRegion 1\n= GetLastError\n"
                "ReadPixel 100 80\n= GetLastError\n= ReadPixel 63 47\n"
                "SaveSnapshot \"p.png\" 1 1\nSaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, "1225\n1168\n" + N(0x00FF00) + "\n") << row.name;
        const PngImage picture = Read("p.png"), window = Read("w.png");
        ASSERT_EQ(picture.width, 64) << row.name;
        EXPECT_EQ(OffPatches(picture, drawn, kBackground, 1, textBand), 0) << row.name;
        if (plain.pixels.empty()) {
            // The text stands in the middle of the bottom edge.
            const Patch text = Bounds(picture, 0xFFFF00);
            EXPECT_GT(text.width, 10);
            EXPECT_LE(std::abs(2 * text.x + text.width - 64), 4);
            EXPECT_GE(text.y + text.height, 42);
            plain = picture;
        }
        EXPECT_TRUE(picture.pixels == plain.pixels) << row.name << ": the picture differs from a plain display's";
        ASSERT_EQ(window.width, row.options[0] ? 128 : 64) << row.name;
        const int k = window.width / 64;
        EXPECT_EQ(OffPatches(window, drawn, kBackground, k, textBand), 0) << row.name;
        const Patch text = Bounds(window, 0xFFFF00), textInPicture = Bounds(picture, 0xFFFF00);
        if (!row.layers) {
            for (int y = 0; y < window.height; y++)
                for (int x = 0; x < window.width; x++)
                    ASSERT_EQ(window.At(x, y), picture.At(x / k, y / k)) << row.name << " at " << x << "," << y;
        } else {
            // Drawn at the window's size, the text keeps its place.
            EXPECT_LE(std::abs(text.x - 2 * textInPicture.x), 2) << row.name;
            EXPECT_LE(std::abs(text.x + text.width - 2 * (textInPicture.x + textInPicture.width)), 2) << row.name;
            EXPECT_LE(std::abs(text.y - 2 * textInPicture.y), 2) << row.name;
        }
    }
}

// PlayAnim without layers keeps what lies under each frame for the next: a frame that crosses the
// picture's right or bottom edge is cut there, on a display that scales its window as on a plain
// one, and the window shows the frame's visible part.
TEST_F(DisplayModesE2E, AnimFramesAcrossThePicturesEdgeAreCutOnEveryScale) {
    const struct {
        const char* name;
        const char* options;
        int scale;
    } rows[] = {
        {"plain", "", 1},
        {"auto-scaled", "scalemode = 1, scalewidth = 128, scaleheight = 96", 2},
    };
    for (const auto& row : rows) {
        // Two frames of 10 x 10, red then green: the last one stays.
        const std::string printed = Run(OpenDisplay(64, 48, row.options) +
                                        "ExitOnError 0\nCreateBrush 3 20 10 0xFF0000\nSelectBrush 3\n"
                                        "Box 10 0 10 10 0x00FF00\nEndSelect\nCreateAnim 1 3 10 10 2 2\n"
                                        "PlayAnim 1 55 30\n= GetLastError\nPlayAnim 1 58 42\n= GetLastError\n"
                                        "SaveSnapshot \"p.png\" 1 1\nSaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, "0\n0\n") << row.name;
        const std::vector<Patch> frames = {{55, 30, 9, 10, 0x00FF00}, {58, 42, 6, 6, 0x00FF00}};
        EXPECT_EQ(OffPatches(Read("p.png"), frames, kBackground, 1), 0) << row.name;
        EXPECT_EQ(OffPatches(Read("w.png"), frames, kBackground, row.scale), 0) << row.name;
    }
}

// A scaled display that keeps its picture's proportions fits a new picture into its window anew:
// DisplayBGPic of a 60 x 40 picture on a 96 x 72 display letterboxed in 200 x 100 shows it at 150 x
// 100 between strips of 25, and reports that scaled size; a masked picture gets no strips, as a
// display made with it has none, and its shape covers the window from its left edge.
TEST_F(DisplayModesE2E, ALetterboxedDisplayFitsANewPictureAnew) {
    const struct {
        const char* name;
        const char* mode;
        bool masked;
        int left, width;  // the picture's place in the window, and its scaled width
        int shown;        // the window columns that show it from the left edge on (a masked picture's half)
    } rows[] = {
        {"auto-scaled", "1", false, 25, 150, 150},
        {"layer-scaled", "2", false, 25, 150, 150},
        {"auto-scaled, masked", "1", true, 0, 200, 100},
        {"layer-scaled, masked", "2", true, 0, 200, 100},
    };
    const int kAttrScaleWidth = kAttrScaleHeight - 1;
    for (const auto& row : rows) {
        // A red picture whose right half is masked out, or a plain red one.
        const std::string picture = row.masked ? "CreateBrush 8 60 40 0xFF0000\nSelectMask 8\nSetMaskMode 1\n"
                                                 "Box 30 0 30 40 1\nEndSelect\nBrushToBGPic 8 7\n"
                                               : "CreateBGPic 7 60 40 0xFF0000\n";
        const std::string printed =
            Run(OpenDisplay(96, 72,
                            std::string("scalemode = ") + row.mode +
                                ", scalewidth = 200, scaleheight = 100, keepproportions = true") +
                picture + "DisplayBGPic 7\n" + PrintAttribute(kAttrScaleWidth) + PrintAttribute(kAttrScaleHeight) +
                "SaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, N(row.width) + "\n100\n") << row.name;
        const PngImage window = Read("w.png");
        ASSERT_EQ(window.width, 200) << row.name;
        // The edge of a mask scaled to the window may fall a column either way.
        const Patch edge = {row.left + row.shown - 1, 0, row.masked ? 3 : 0, 100, 0};
        EXPECT_EQ(OffPatches(window, {{row.left, 0, row.shown, 100, 0xFF0000}}, 0, 1, edge), 0) << row.name;
    }
}

// Layer commands place by position constants in the picture's pixels as drawing does: ShowLayer,
// SetLayerStyle, a move list's brush and DrawPath put their layers where a plain display with layers
// puts them, and the window shows them there at its scale.
TEST_F(DisplayModesE2E, LayerCommandsPlaceByThePicturesSizeOnEveryScale) {
    const struct {
        const char* name;
        const char* options;
        int scale;
    } rows[] = {
        {"plain", "layers = true", 1},
        {"layer-scaled", "scalemode = 2, scalewidth = 128, scaleheight = 96", 2},
    };
    const std::vector<Patch> placed = {
        {48, 40, 16, 8, 0x0000FF}, {24, 0, 16, 8, 0x0000FF}, {0, 42, 10, 6, 0xFFFF00}, {52, 21, 12, 6, 0xFF0000}};
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(64, 48, row.options) +
                "CreateBrush 1 16 8 0x0000FF\nCreateBrush 2 10 6 0xFFFF00\nDisplayBrush 1 0 20\n"
                "ShowLayer 1 -80000 -60000\nDisplayBrush 1 0 20\nSetLayerStyle 2 {x = -100000, y = -70000}\n"
                "AddMove 1 3 2 -90000 -60000\nDoMove 1\nStartPath 1\nAddBoxToPath 1 0 0 12 6\n"
                "DrawPath 1 -80000 -100000 0xFF0000\nSaveSnapshot \"p.png\" 1 1\nSaveSnapshot \"w.png\" 0 1\n");
        EXPECT_EQ(printed, "") << row.name;
        EXPECT_EQ(OffPatches(Read("p.png"), placed, kBackground, 1), 0) << row.name;
        EXPECT_EQ(OffPatches(Read("w.png"), placed, kBackground, row.scale), 0) << row.name;
    }
}

// A diagonal move steps the axis along which the object is longer by the speed, in the picture's
// pixels: a layer 20 x 30 moved from 0, 0 to 40, 20 at 10 a frame steps y by 10 and x by 20, however
// a display that scales its layers stretches it (at 4 x 1 it is drawn 80 x 30 in the window).
TEST_F(DisplayModesE2E, AMovedLayerStepsByItsSizeInThePicture) {
    const struct {
        const char* name;
        const char* options;
        int width, height;  // the layer's
        const char* first;  // its place after one frame
    } rows[] = {
        {"plain, tall", "layers = true", 20, 30, "20\n10\n"},
        {"plain, wide", "layers = true", 30, 20, "10\n5\n"},
        {"layer-scaled 4 x 1, tall", "scalemode = 2, scalewidth = 256, scaleheight = 48", 20, 30, "20\n10\n"},
        {"layer-scaled 1 x 4, wide", "scalemode = 2, scalewidth = 64, scaleheight = 192", 30, 20, "10\n5\n"},
    };
    for (const auto& row : rows) {
        const std::string printed =
            Run(OpenDisplay(64, 48, row.options) + "CreateBrush 1 " + N(row.width) + " " + N(row.height) +
                " 0xFF0000\nDisplayBrush 1 0 0\nAsync MoveLayer 1 0 0 40 20 {speed=10,async=1}\nFrames 1\n"
                "= GetAttribute 22 1 7\n= GetAttribute 22 1 8\nFinish\n= GetAttribute 22 1 7\n"
                "= GetAttribute 22 1 8\n");
        EXPECT_EQ(printed, std::string(row.first) + "40\n20\n") << row.name;
    }
}

// The scroll effects move a layer in from outside the picture, or out of it: outside is reckoned in
// the picture's pixels with the layer's size in them, on a display that scales its layers as on a
// plain one. A 16 x 8 layer at 24, 20 moved at 8 pixels a frame: where it stands after the first
// frame, and the frame on which the effect ends.
TEST_F(DisplayModesE2E, ScrollEffectsMoveALayerFromOutsideThePicture) {
    const char* const modes[] = {"layers = true", "scalemode = 2, scalewidth = 128, scaleheight = 96"};
    const struct {
        const char* name;
        const char* effect;
        const char* first;  // the layer's place after the first frame
        int frames;
    } rows[] = {
        {"in from the right", "ShowLayerFX 1 {type=48,speed=8,async=1}", "56\n20\n", 5},
        {"in from the bottom", "ShowLayerFX 1 {type=50,speed=8,async=1}", "24\n40\n", 4},
        {"out to the left", "HideLayerFX 1 {type=47,speed=8,async=1}", "16\n20\n", 5},
    };
    for (const char* mode : modes)
        for (const auto& row : rows) {
            const bool show = row.effect[0] == 'S';
            const std::string printed =
                Run(OpenDisplay(64, 48, mode) + "CreateBrush 1 16 8 0xFF0000\nDisplayBrush 1 24 20\n" +
                    (show ? "HideLayer 1\n" : "") + "Async " + row.effect +
                    "\nFrames 1\n= GetAttribute 22 1 7\n= GetAttribute 22 1 8\nFrames " + N(row.frames - 2) +
                    "\n= AsyncDrawFrame $fx\n= AsyncDrawFrame $fx\n");
            EXPECT_EQ(printed, std::string(row.first) + "0\n1\n") << mode << ", " << row.name;
        }
}

// Anti-aliased shapes keep the fringe they are drawn with at its own size, whatever scales them: a
// shape drawn scaled lands in the same window pixels with layers off and on, and a display that
// scales its layers shows the unscaled shape there too. So do the outline and the edge that a layer
// draws as its border (an outline with or without anti-aliasing), and a thick line. (Blending a
// border over the body may round a channel by one or two.)
TEST_F(DisplayModesE2E, AntiAliasedShapesLandAlikeWithLayersOffOnAndScaled) {
    const struct {
        const char* name;
        const char* style;
        const char* scaled;  // drawn on a display of the window's size
        const char* plain;   // drawn on a display that scales its layers to that size
        int scale;
    } rows[] = {
        {"filled circle at 3x", "SetFillStyle 1", "Circle 15 15 8 0xFF0000 {scalex = 3, scaley = 3}",
         "Circle 5 5 8 0xFF0000", 3},
        {"outlined ellipse", "SetFillStyle 0", "Ellipse 10 12 12 7 0xFF0000 {scalex = 2, scaley = 2}",
         "Ellipse 5 6 12 7 0xFF0000", 2},
        {"filled arc", "SetFillStyle 1", "Arc 10 12 12 9 30 200 0xFF0000 {scalex = 2, scaley = 2}",
         "Arc 5 6 12 9 30 200 0xFF0000", 2},
        {"rounded box outlined 4 wide", "SetFillStyle 0\nSetLineWidth 4",
         "Box 10 12 30 20 0xFF0000 {roundlevel = 30, scalex = 2, scaley = 2}",
         "Box 5 6 30 20 0xFF0000 {roundlevel = 30}", 2},
        {"rounded box outlined 4 wide, not anti-aliased", "SetFormStyle 1\nSetFillStyle 0\nSetLineWidth 4",
         "Box 10 12 30 20 0xFF0000 {roundlevel = 30, scalex = 2, scaley = 2}",
         "Box 5 6 30 20 0xFF0000 {roundlevel = 30}", 2},
        {"rounded box with an edge", "SetFillStyle 1\nSetFormStyle 64 0x00FF00 3",
         "Box 10 12 30 20 0xFF0000 {roundlevel = 30, scalex = 2, scaley = 2}",
         "Box 5 6 30 20 0xFF0000 {roundlevel = 30}", 2},
        {"line 3 wide", "SetFillStyle 1", "Line 10 12 110 72 0xFF0000 {thickness = 6}",
         "Line 5 6 55 36 0xFF0000 {thickness = 3}", 2},
    };
    // Pixels of b that differ from a by more than 2 in a channel; -1 for images that cannot be read.
    const auto differing = [](const PngImage& a, const PngImage& b) {
        if (a.pixels.empty() || a.width != b.width || a.height != b.height) return -1L;
        long off = 0;
        for (size_t i = 0; i < a.pixels.size(); i++)
            for (int shift : {0, 8, 16})
                if (std::abs(int((a.pixels[i] >> shift) & 255) - int((b.pixels[i] >> shift) & 255)) > 2) {
                    off++;
                    break;
                }
        return off;
    };
    for (const auto& row : rows) {
        const int s = row.scale;
        const std::string style = std::string("SetFormStyle 16\n") + row.style + "\n";
        const std::string printed = Run(
            "CreateDisplay 2 {width = " + N(64 * s) + ", height = " + N(48 * s) +
            ", color = 0, borderless = true}\nOpenDisplay 2\n" + style + row.scaled +
            "\nSaveSnapshot \"off.png\" 0 1\nCls 0\nEnableLayers\n" + row.scaled +
            "\nSaveSnapshot \"on.png\" 0 1\nCreateDisplay 3 {width = 64, height = 48, color = 0, borderless = true, "
            "scalemode = 2, scalewidth = " +
            N(64 * s) + ", scaleheight = " + N(48 * s) + "}\nOpenDisplay 3\n" + style + row.plain +
            "\nSaveSnapshot \"scaled.png\" 0 1\n");
        EXPECT_EQ(printed, "") << row.name;
        const PngImage off = Read("off.png");
        EXPECT_GT(std::count_if(off.pixels.begin(), off.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }),
                  200)
            << row.name;
        EXPECT_EQ(differing(off, Read("on.png")), 0) << row.name << ": layers on";
        EXPECT_EQ(differing(off, Read("scaled.png")), 0) << row.name << ": the display scaling its layers";
    }
}

}  // namespace display_modes_e2e_test
