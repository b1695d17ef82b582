// End to end: every draw kind in every output. One applet per output (layers off or on, double
// buffering shown by Flip or by EndDoubleBuffer, auto-scaled and layer-scaled 2x, a picture
// selected in each select mode, a selected brush, clip regions on plain, layered and scaled
// displays, and an auto-scaled display double-buffered in the video bitmaps of a display adapter
// that owns the display, one that scales what it is shown and one that leaves that to the player)
// draws each kind in its own cell of a grid, in a colour of its own, and prints the error each
// command left. The window snapshot (or the adapter's screen) and SaveSnapshot of the display must
// then show, cell by cell, what the output makes of the kind: drawn inside its square (or inside
// the cell's clip region) and nowhere else, nothing, or for Cls the marker drawn before it cleared
// away; and SaveSnapshot must be what the window shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace draw_outputs_e2e_test {

namespace {

// The grid: cells of 48 x 48, five to a row; each kind draws into the 32 x 32 square 8 pixels in
// from its cell's corner, and a clip region keeps the square's top half.
constexpr int kCell = 48, kColumns = 5, kRows = 4, kW = kCell * kColumns, kH = kCell * kRows;
constexpr int kSquare = 8, kSide = 32;
constexpr uint32_t kBackground = 0x102030, kClsColour = 0x404040, kOther = 0x808080;

std::string N(long long v) { return std::to_string(v); }

// One command call, the results dropped: the command and its arguments separated by blanks, where
// Xn and Yn stand for the cell's corner plus n, K for the kind's colour and C for the Cls colour.
std::string Call(const std::string& line, int cx = 0, int cy = 0, uint32_t colour = 0) {
    std::vector<std::string> words = CallWords(line);
    for (size_t w = 1; w < words.size(); w++) {
        std::string& word = words[w];
        if (word == "K")
            word = N(colour);
        else if (word == "C")
            word = N(kClsColour);
        else if ((word[0] == 'X' || word[0] == 'Y') && word.size() > 1 && std::isdigit((unsigned char)word[1]))
            word = N((word[0] == 'X' ? cx : cy) + std::atoi(word.c_str() + 1));
    }
    return ::Call(words.at(0), std::vector<std::string>(words.begin() + 1, words.end()));
}

// Calls separated by ";".
std::string Calls(const std::string& lines, int cx = 0, int cy = 0, uint32_t colour = 0) {
    std::string code;
    std::istringstream list(lines);
    for (std::string one; std::getline(list, one, ';');)
        if (one.find_first_not_of(' ') != std::string::npos) code += Call(one, cx, cy, colour);
    return code;
}

// DebugPrint(name, GetLastError()).
std::string PrintError(const std::string& name) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + name +
           "\"\n    GETGLOBAL r2 \"getlasterror\"\n    CALL r2 1 2\n    CALL r0 3 1\n";
}

// A draw kind: its colour and its drawing in the cell. Cls clears what the marker brush (drawn in
// its colour just before) left; it comes first, as it clears the whole output.
struct Kind {
    const char* name;
    uint32_t colour;
    const char* draw;
    // Pixels (relative to the cell) that the drawing covers; none for text, whose glyphs are the
    // font's.
    std::vector<std::pair<int, int>> probes;
};

const std::vector<std::pair<int, int>> kFilled = {{12, 12}, {36, 36}, {24, 16}, {24, 32}};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"Cls", 0xC0C000, "DisplayBrush 6 X8 Y8; Cls C", {}},
        {"DisplayBrush", 0xFF0000, "DisplayBrush 1 X8 Y8", kFilled},
        {"DisplayBrushPart", 0x00FF00, "DisplayBrushPart 2 16 16 X8 Y8 32 32", kFilled},
        {"Box", 0x0000FF, "Box X8 Y8 32 32 K", kFilled},
        {"Circle", 0xFFFF00, "Circle X8 Y8 15 K", {{24, 24}, {24, 16}, {24, 32}, {16, 24}, {32, 24}}},
        {"Line", 0xFF00FF, "Line X24 Y8 X24 Y39 K", {{24, 10}, {24, 16}, {24, 32}, {24, 38}}},
        {"slanted Line", 0x80FF80, "Line X8 Y12 X39 Y35 K", {{8, 12}, {39, 35}}},
        {"Plot", 0x00FFFF, "Plot X24 Y16 K; Plot X24 Y24 K; Plot X24 Y32 K", {{24, 16}, {24, 24}, {24, 32}}},
        {"TextOut", 0xFF8000, "SetFontColor K; TextOut X8 Y8 \"H\"", {}},
        {"Print", 0x80FF00, "SetFontColor K; Locate X8 Y8; Print \"H\"", {}},
        {"DisplayTextObject", 0x0080FF, "DisplayTextObject 1 X8 Y8", {}},
        {"DrawPath", 0xFF0080, "DrawPath 1 X8 Y8 K", kFilled},
        {"DisplayAnimFrame", 0x8000FF, "DisplayAnimFrame 1 X8 Y8 2", kFilled},
        {"DisplaySprite", 0x00FF80, "DisplaySprite 1 X8 Y8", kFilled},
        {"DisplayBrushFX", 0xFF8080, "DisplayBrushFX 5 X8 Y8 1 40", kFilled},
        {"PlayAnim", 0x80FFFF, "PlayAnim 2 X8 Y8", kFilled},
        {"MoveBrush", 0xFFFF80, "MoveBrush 7 X0 Y8 X8 Y8", kFilled},
    };
    return kinds;
}

int CellX(size_t i) { return (int)(i % kColumns) * kCell; }
int CellY(size_t i) { return (int)(i / kColumns) * kCell; }
const Kind& KindNamed(const std::string& name) {
    for (const Kind& k : Kinds())
        if (name == k.name) return k;
    return Kinds()[0];
}

// The objects the kinds draw, made before the output is chosen: brush 1 (the brush), brush 2
// (64 x 64, the part's colour inside a frame of another), brush 3 (the anim's two frames side by
// side, the second in its colour), brush 4 (the sprite), brush 5 (the effect), brush 6 (Cls's
// marker), brush 7 (the moved brush), anim 2 (played: two frames through a mask, from brush 8),
// text object 1 and path 1 (a 32 x 32 box).
std::string Objects() {
    const auto colour = [](const char* kind) { return KindNamed(kind).colour; };
    return Calls("CreateBrush 1 32 32 K", 0, 0, colour("DisplayBrush")) +
           Calls("CreateBrush 2 64 64 " + N(kOther) + "; SelectBrush 2; Box 16 16 32 32 K; EndSelect", 0, 0,
                 colour("DisplayBrushPart")) +
           Calls("CreateBrush 3 64 32 K", 0, 0, colour("DisplayAnimFrame")) +
           Calls("SelectBrush 3; Box 0 0 32 32 K; EndSelect; CreateAnim 1 3 32 32 2 2", 0, 0, kOther) +
           Calls("CreateBrush 4 32 32 K; CreateSprite 1 3 4", 0, 0, colour("DisplaySprite")) +
           Calls("CreateBrush 5 32 32 K", 0, 0, colour("DisplayBrushFX")) +
           Calls("CreateBrush 6 32 32 K", 0, 0, colour("Cls")) +
           Calls("CreateBrush 7 32 32 K", 0, 0, colour("MoveBrush")) +
           Calls("CreateBrush 8 64 32 K; SetBrushTransparency 8 " + N(kOther) + "; CreateAnim 2 8 32 32 2 2", 0, 0,
                 colour("PlayAnim")) +
           Calls("SetFont \"Bitstream Vera Sans\" 24; SetFontColor K; CreateTextObject 1 \"H\"", 0, 0,
                 colour("DisplayTextObject")) +
           Calls("StartPath 1; AddBoxToPath 1 0 0 32 32");
}

// What Cls leaves in its cell: a display shows its picture again, a brush is filled with the
// colour, and a background picture selected for its pixels is left as it is (Cls shows the
// display's own picture again instead).
const char* const kClsShows = "cleared to the picture";
const char* const kClsFills = "filled with the colour";
const char* const kClsKeeps = "not cleared";

// An output: the display it draws on, what chooses it after the objects are made, what ends it
// (and shows the result) and what it makes of Cls. Kinds listed in after are drawn after the end
// and after SaveSnapshot (the effect, which ends double buffering itself).
struct Output {
    const char* name;
    bool layers;                 // drawing makes layers
    std::string displayOptions;  // SETTABLE lines of the display's table (register r3)
    std::string begin, end;
    int scale;  // the window's size against the display's
    bool clip;  // each kind but Cls is drawn with a clip region of its square's top half
    const char* cls;
    std::vector<std::string> after;
    // The name the test display adapter (tests/plugins/modules/drawadapter.c) is loaded under, its
    // screen standing for the window; none: the built-in driver shows the display.
    std::string adapter = "";
    // Kinds the applet does not draw: the adapter's screen is read as the applet ends, and an effect
    // drawn after the end would show the whole picture again over what the end showed.
    std::vector<std::string> leftOut = {};
};

std::string Flag(const char* key, bool on) {
    return std::string("    LOADBOOL r4 ") + (on ? "1" : "0") + " 0\n    SETTABLE r3 \"" + key + "\" r4\n";
}
std::string Scaled(int mode) {
    return "    SETTABLE r3 \"scalemode\" " + N(mode) + "\n    SETTABLE r3 \"scalewidth\" " + N(2 * kW) +
           "\n    SETTABLE r3 \"scaleheight\" " + N(2 * kH) + "\n";
}
// A new picture or brush of the display's size and colour, selected.
std::string NewTarget(const std::string& create, const std::string& select) {
    return create + " " + N(kW) + " " + N(kH) + " " + N(kBackground) + "; " + select;
}

const std::vector<Output>& Outputs() {
    static const std::vector<Output> outputs = {
        {"layers off", false, "", "", "", 1, false, kClsShows, {}},
        {"layers on", true, "", "", "", 1, false, kClsShows, {}},
        {"double buffer, Flip", false, "", "BeginDoubleBuffer", "Flip", 1, false, kClsShows, {"DisplayBrushFX"}},
        {"double buffer, EndDoubleBuffer",
         false,
         "",
         "BeginDoubleBuffer",
         "EndDoubleBuffer",
         1,
         false,
         kClsShows,
         {"DisplayBrushFX"}},
        {"auto-scaled 2x", false, Scaled(1), "", "", 2, false, kClsShows, {}},
        {"layer-scaled 2x", true, Scaled(2), "", "", 2, false, kClsShows, {}},
        {"picture selected in layers mode", true, "", "SelectBGPic nil 2", "EndSelect", 1, false, kClsShows, {}},
        {"picture selected in normal mode",
         false,
         "",
         NewTarget("CreateBGPic 10", "SelectBGPic 10 0"),
         "EndSelect; DisplayBGPic 10",
         1,
         false,
         kClsKeeps,
         {}},
        {"picture selected in combo mode",
         false,
         "",
         NewTarget("CreateBGPic 10", "SelectBGPic 10 1"),
         "EndSelect; DisplayBGPic 10",
         1,
         false,
         kClsKeeps,
         {}},
        {"brush selected",
         false,
         "",
         NewTarget("CreateBrush 20", "SelectBrush 20"),
         "EndSelect; DisplayBrush 20 0 0",
         1,
         false,
         kClsFills,
         {}},
        {"clip region", false, "", "", "", 1, true, kClsShows, {}},
        {"clip region, layers on", true, "", "", "", 1, true, kClsShows, {}},
        {"clip region, auto-scaled 2x", false, Scaled(1), "", "", 2, true, kClsShows, {}},
        {"clip region, layer-scaled 2x", true, Scaled(2), "", "", 2, true, kClsShows, {}},
        {"clip region, double buffer, EndDoubleBuffer",
         false,
         "",
         "BeginDoubleBuffer",
         "EndDoubleBuffer",
         1,
         true,
         kClsShows,
         {"DisplayBrushFX"}},
        {"clip region, picture selected in normal mode",
         false,
         "",
         NewTarget("CreateBGPic 10", "SelectBGPic 10 0"),
         "EndSelect; DisplayBGPic 10",
         1,
         true,
         kClsKeeps,
         {}},
        // Double-buffered in the video bitmaps of a display adapter that owns the display, which
        // clears them to Cls's colour itself and scales its frames (or is shown them scaled).
        {"adapter's double buffer, auto-scaled 2x, EndDoubleBuffer",
         false,
         Scaled(1),
         "BeginDoubleBuffer 1",
         "EndDoubleBuffer",
         2,
         false,
         kClsFills,
         {},
         "drawadapter",
         {"DisplayBrushFX"}},
        {"adapter's double buffer, auto-scaled 2x, Flip; EndDoubleBuffer",
         false,
         Scaled(1),
         "BeginDoubleBuffer 1",
         "Flip; EndDoubleBuffer",
         2,
         false,
         kClsFills,
         {},
         "drawadapter",
         {"DisplayBrushFX"}},
        {"scaling adapter's double buffer, auto-scaled 2x, EndDoubleBuffer",
         false,
         Scaled(1),
         "BeginDoubleBuffer 1",
         "EndDoubleBuffer",
         2,
         false,
         kClsFills,
         {},
         "drawscaleadapter",
         {"DisplayBrushFX"}},
        {"scaling adapter's double buffer, auto-scaled 2x, Flip; EndDoubleBuffer",
         false,
         Scaled(1),
         "BeginDoubleBuffer 1",
         "Flip; EndDoubleBuffer",
         2,
         false,
         kClsFills,
         {},
         "drawscaleadapter",
         {"DisplayBrushFX"}},
    };
    return outputs;
}

// Outputs whose drawing of every kind has the pixels of the same drawing on the display (the output
// named second, without or with clip regions): a double buffer and a background picture drawn
// into for its pixels take each kind as the display does.
const std::vector<std::pair<std::string, std::string>> kDrawnAsOnTheDisplay = {
    {"double buffer, EndDoubleBuffer", "layers off"},
    {"picture selected in normal mode", "layers off"},
    {"picture selected in combo mode", "layers off"},
    {"clip region, double buffer, EndDoubleBuffer", "clip region"},
    {"clip region, picture selected in normal mode", "clip region"},
};

// What a cell must show, where it is not drawn as asked: the kind's error code and what is seen.
// A row names an output, kWithLayers for every output whose drawing makes layers, kDoubleBuffered
// for every output that double-buffers, or kPictureSelected for every background picture selected
// for its pixels; the first row that fits holds.
const char* const kWithLayers = "with layers";
const char* const kDoubleBuffered = "double-buffered";
const char* const kPictureSelected = "picture selected for drawing";
struct Exception {
    const char* kind;
    const char* output;
    int error;
    const char* seen;
};

// Sprites are shown only on a picture without layers and without an output selection or double
// buffering; an effect refuses an output selection of another object; points are refused where
// drawing makes layers; anims are played and objects moved on the display itself only.
const std::vector<Exception>& Exceptions() {
    static const std::vector<Exception> exceptions = {
        {"Plot", kWithLayers, 1271, "nothing drawn"},
        {"DisplaySprite", kDoubleBuffered, 1229, "nothing drawn"},
        {"DisplaySprite", "picture selected in layers mode", 1056, "nothing drawn"},
        {"DisplaySprite", kPictureSelected, 1056, "nothing drawn"},
        {"DisplaySprite", "brush selected", 1082, "nothing drawn"},
        {"DisplayBrushFX", "picture selected in layers mode", 1056, "nothing drawn"},
        {"DisplayBrushFX", kPictureSelected, 1056, "nothing drawn"},
        {"DisplayBrushFX", "brush selected", 1082, "nothing drawn"},
        {"DisplaySprite", kWithLayers, 1162, "nothing drawn"},
        {"PlayAnim", kDoubleBuffered, 1229, "nothing drawn"},
        {"PlayAnim", "picture selected in layers mode", 1056, "nothing drawn"},
        {"PlayAnim", kPictureSelected, 1056, "nothing drawn"},
        {"PlayAnim", "brush selected", 1082, "nothing drawn"},
        {"MoveBrush", kDoubleBuffered, 1229, "nothing drawn"},
        {"MoveBrush", "picture selected in layers mode", 1056, "nothing drawn"},
        {"MoveBrush", kPictureSelected, 1056, "nothing drawn"},
        {"MoveBrush", "brush selected", 1082, "nothing drawn"},
    };
    return exceptions;
}

bool DoubleBuffers(const Output& o) { return o.begin.rfind("BeginDoubleBuffer", 0) == 0; }
bool SelectsPicture(const Output& o) { return o.begin.find("SelectBGPic 10") != std::string::npos; }

// The exception row of the cell, or none.
const Exception* ExceptionOf(const Output& o, const Kind& k) {
    for (const Exception& e : Exceptions())
        if (std::string(e.kind) == k.name &&
            (std::string(e.output) == o.name || (e.output == kWithLayers && o.layers) ||
             (e.output == kDoubleBuffered && DoubleBuffers(o)) || (e.output == kPictureSelected && SelectsPicture(o))))
            return &e;
    return nullptr;
}

bool IsAfter(const Output& o, const Kind& k) {
    return std::find(o.after.begin(), o.after.end(), k.name) != o.after.end();
}
bool IsLeftOut(const Output& o, const Kind& k) {
    return std::find(o.leftOut.begin(), o.leftOut.end(), k.name) != o.leftOut.end();
}

// Where the display draws its layers at the window's size, a curve or a slanted line is drawn anew
// at that size: its edge there is not the edge of the picture that SaveSnapshot holds, scaled.
bool DrawnAnewAtWindowSize(const Output& o, const Kind& k) {
    return o.layers && o.scale > 1 && (std::string(k.name) == "Circle" || std::string(k.name) == "slanted Line");
}

// The applet of an output: display 2 (kW x kH, borderless, kBackground), the objects, the
// output's begin, each kind in its cell, the end, SaveSnapshot of the display as display.png, then
// the kinds drawn after it; each step prints its name and the error it left.
std::string Applet(const Output& o) {
    std::string body =
        "    NEWTABLE r3 0 0\n    SETTABLE r3 \"width\" " + N(kW) + "\n    SETTABLE r3 \"height\" " + N(kH) +
        "\n    SETTABLE r3 \"color\" " + N(kBackground) + "\n" + Flag("borderless", true) + Flag("layers", o.layers) +
        o.displayOptions + "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 2\n    MOVE r2 r3\n    CALL r0 3 1\n" +
        Calls("OpenDisplay 2; ExitOnError 0; SetFillStyle 1") + Objects() + Calls(o.begin) + PrintError("begin");
    const std::vector<Kind>& kinds = Kinds();
    std::string after;
    for (size_t i = 0; i < kinds.size(); i++) {
        const Kind& k = kinds[i];
        if (IsLeftOut(o, k)) continue;
        std::string draw;
        if (o.clip && std::string(k.name) != "Cls")
            draw += Calls("CreateClipRegion " + N(100 + i) + " 14 X8 Y8 32 16; SetClipRegion " + N(100 + i), CellX(i),
                          CellY(i));
        draw += Calls(k.draw, CellX(i), CellY(i), k.colour) + PrintError(k.name);
        if (o.clip && std::string(k.name) != "Cls") draw += Calls("SetClipRegion 0");
        (IsAfter(o, k) ? after : body) += draw;
    }
    body +=
        Calls(o.end) + PrintError("end") + Calls("SaveSnapshot \"display.png\" 1 1") + PrintError("snapshot") + after;
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@outputs.qzs\"\n  .line 1\n" + body +
           "    RETURN r0 1\n.end\n";
}

// The error the kind must leave in the output.
int ExpectedError(const Output& o, const Kind& k) {
    const Exception* e = ExceptionOf(o, k);
    return e ? e->error : 0;
}

// The error the applet printed after the step or kind of that name.
std::string PrintedError(const std::string& printed, const std::string& name) {
    const std::string line = name + " ";
    const size_t at = printed.find(line) == 0 ? 0 : printed.find("\n" + line);
    if (at == std::string::npos) return "none printed";
    const size_t from = printed.find(line, at) + line.size();
    return printed.substr(from, printed.find('\n', from) - from);
}

std::string Hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", colour);
    return text;
}

// A picture of the display at scale pixels per display pixel.
struct Image {
    std::vector<uint32_t> pixels;
    int scale;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * kW * scale + x]; }  // image pixels
    // The display pixel: the centre of its block.
    uint32_t Display(int x, int y) const { return At(x * scale + scale / 2, y * scale + scale / 2); }
};

// What the cell of kind i shows in the image, in the words of the expectations: "drawn", "nothing
// drawn", "drawn outside its square at X..X, Y..Y", "incomplete: (x, y) is #RRGGBB"; for Cls
// "cleared to the picture", "filled with the colour", "not cleared" or "cleared to #RRGGBB".
std::string Seen(const Image& image, size_t i, bool clip) {
    const Kind& k = Kinds()[i];
    const int cx = CellX(i), cy = CellY(i), s = image.scale;
    int inside = 0, outside = 0, top = kH * s, bottom = -1, left = kW * s, right = -1;
    const int shownHeight = clip ? kSide / 2 : kSide;
    for (int y = 0; y < kH * s; y++)
        for (int x = 0; x < kW * s; x++) {
            if (image.At(x, y) != k.colour) continue;
            const int dx = x / s - cx - kSquare, dy = y / s - cy - kSquare;
            if (dx >= 0 && dx < kSide && dy >= 0 && dy < shownHeight) {
                inside++;
            } else {
                outside++;
                top = std::min(top, y / s), bottom = std::max(bottom, y / s);
                left = std::min(left, x / s), right = std::max(right, x / s);
            }
        }
    if (std::string(k.name) == "Cls") {
        if (inside + outside > 0) return kClsKeeps;
        const uint32_t centre = image.Display(cx + 24, cy + 24);
        return centre == kBackground ? kClsShows : centre == kClsColour ? kClsFills : "cleared to " + Hex(centre);
    }
    if (outside > 0)
        return "drawn outside its square at " + N(left - cx) + ".." + N(right - cx) + ", " + N(top - cy) + ".." +
               N(bottom - cy) + " of the cell";
    if (inside == 0) return "nothing drawn";
    for (const auto& [px, py] : k.probes) {
        if (py - kSquare >= shownHeight) continue;
        const uint32_t pixel = image.Display(cx + px, cy + py);
        if (pixel != k.colour) return "incomplete: (" + N(px) + ", " + N(py) + ") is " + Hex(pixel);
    }
    if (k.probes.empty() && inside < 20 * s * s) return "incomplete: " + N(inside / (s * s)) + " pixels";
    return "drawn";
}

// What the cell must show.
std::string Expected(const Output& o, const Kind& k) {
    if (IsLeftOut(o, k)) return "nothing drawn";
    if (const Exception* e = ExceptionOf(o, k)) return e->seen;
    if (std::string(k.name) == "Cls") return o.cls;
    return "drawn";
}

class DrawOutputsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzoutputsXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Plays the applet; with an adapter's name, the player runs from a copy beside the test
    // display adapter under that name, which it loads from there.
    std::string Play(const std::string& text, const std::string& adapter) {
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/outputs.qza", bytes);
        std::string player = BinaryDir() + "/bin/qzplayer";
        EXPECT_EQ(std::system(("rm -f '" + dir + "'/*.qzp*").c_str()), 0);
        if (!adapter.empty()) {
            CopyFile(player, dir + "/qzplayer", 0755);
            CopyFile(BinaryDir() + "/test-plugins/drawadapter.qzp", dir + "/" + adapter + ".qzp", 0644);
            player = dir + "/qzplayer";
        }
        int status = 0;
        std::string output = CaptureOutput("cd '" + dir + "' && rm -f display*.png && QUARNELIX_DRIVER=headless " +
                                               "QUARNELIX_SNAPSHOT_DIR='" + dir + "' " + PlayerTimeout() + "'" +
                                               player + "' -QUIET -DEBUGDEVICE stdout outputs.qza 2>&1",
                                           &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
    static void CopyFile(const std::string& from, const std::string& to, mode_t mode) {
        std::ofstream out(to, std::ios::binary);
        out << ReadAll(from);
        out.close();
        chmod(to.c_str(), mode);
    }
    // The PNG at 1 or 2 pixels per display pixel; no pixels when it is neither.
    Image Read(const std::string& file) {
        for (int scale : {1, 2}) {
            std::vector<uint32_t> pixels = ReadPngPixels(dir + "/" + file, kW * scale, kH * scale);
            if (!pixels.empty()) return {pixels, scale};
        }
        return {{}, 1};
    }
    // What the adapter's screen showed last (the frame it leaves as "<plugin>.frame": its width and
    // height, then its pixels), at 1 or 2 pixels per display pixel; no pixels when it is neither.
    Image ReadScreen(const std::string& adapter) {
        const std::string bytes = ReadAll(dir + "/" + adapter + ".qzp.frame");
        int32_t size[2] = {0, 0};
        if (bytes.size() >= 8) std::memcpy(size, bytes.data(), 8);
        for (int scale : {1, 2}) {
            if (size[0] != kW * scale || size[1] != kH * scale ||
                bytes.size() != 8 + (size_t)kW * kH * scale * scale * 4)
                continue;
            std::vector<uint32_t> pixels((size_t)kW * kH * scale * scale);
            std::memcpy(pixels.data(), bytes.data() + 8, pixels.size() * 4);
            for (uint32_t& p : pixels) p &= 0xFFFFFF;
            return {pixels, scale};
        }
        return {{}, 1};
    }
    std::string dir;
};

// Each cell that differs from what its output must make of its kind is one line of the list:
// the kind, the output, the error the command left and what the window and SaveSnapshot show.
TEST_F(DrawOutputsE2E, EveryKindReachesEveryOutput) {
    std::string wrong;
    std::map<std::string, Image> windows;  // of the outputs drawn so far
    for (const Output& o : Outputs()) {
        const std::string printed = Play(Applet(o), o.adapter);
        const Image window = o.adapter.empty() ? Read("display-2.png") : ReadScreen(o.adapter),
                    snapshot = Read("display.png");
        EXPECT_EQ(window.pixels.size(), (size_t)kW * kH * o.scale * o.scale) << o.name << ": window snapshot";
        EXPECT_FALSE(snapshot.pixels.empty()) << o.name << ": SaveSnapshot";
        if (window.pixels.empty() || snapshot.pixels.empty()) continue;
        for (size_t i = 0; i < Kinds().size(); i++) {
            const Kind& k = Kinds()[i];
            const std::string error = PrintedError(printed, k.name),
                              expectedError = IsLeftOut(o, k) ? "none printed" : N(ExpectedError(o, k));
            // A kind drawn after SaveSnapshot is not in it.
            const std::string expected = Expected(o, k), inWindow = Seen(window, i, o.clip),
                              inSnapshot = Seen(snapshot, i, o.clip);
            const std::string expectedInSnapshot = IsAfter(o, k) ? "nothing drawn" : expected;
            if (error != expectedError || inWindow != expected || inSnapshot != expectedInSnapshot)
                wrong += std::string(k.name) + " x " + o.name + ": expected error " + expectedError + ", " + expected +
                         "; seen error " + error + ", window: " + inWindow + ", SaveSnapshot: " + inSnapshot + "\n";
        }
        // SaveSnapshot is what the window shows, pixel for pixel (at display pixels where the
        // window is scaled and the picture is not), except in the cells of the kinds drawn after it
        // and of curves and slanted lines drawn anew at the window's size.
        long differing = 0;
        const bool same = snapshot.scale == window.scale;
        const int s = same ? window.scale : 1;
        for (int y = 0; y < kH * s; y++)
            for (int x = 0; x < kW * s; x++) {
                const size_t cell = (size_t)(y / s / kCell * kColumns + x / s / kCell);
                if (cell < Kinds().size() && (IsAfter(o, Kinds()[cell]) || DrawnAnewAtWindowSize(o, Kinds()[cell])))
                    continue;
                if (same ? window.At(x, y) != snapshot.At(x, y) : window.Display(x, y) != snapshot.Display(x, y))
                    differing++;
            }
        if (differing > 0)
            wrong += o.name + std::string(": SaveSnapshot differs from the window in ") + N(differing) + " pixels\n";
        // The kinds drawn as on the display, pixel for pixel.
        windows[o.name] = window;
        for (const auto& [output, reference] : kDrawnAsOnTheDisplay) {
            const auto display = windows.find(reference);
            if (output != o.name || display == windows.end() || display->second.scale != window.scale) continue;
            const Output& shown =
                *std::find_if(Outputs().begin(), Outputs().end(), [&](const Output& r) { return r.name == reference; });
            for (size_t i = 0; i < Kinds().size(); i++) {
                const Kind& k = Kinds()[i];
                if (std::string(k.name) == "Cls" || Expected(o, k) != "drawn" || Expected(shown, k) != "drawn")
                    continue;
                long cellDiffering = 0;
                for (int y = CellY(i); y < CellY(i) + kCell; y++)
                    for (int x = CellX(i); x < CellX(i) + kCell; x++)
                        cellDiffering += window.At(x, y) != display->second.At(x, y);
                if (cellDiffering > 0)
                    wrong += std::string(k.name) + " x " + o.name + ": differs from " + reference + " in " +
                             N(cellDiffering) + " pixels\n";
            }
        }
        for (const char* step : {"begin", "end", "snapshot"})
            if (PrintedError(printed, step) != "0")
                wrong += o.name + std::string(": ") + step + " left error " + PrintedError(printed, step) + "\n";
    }
    EXPECT_EQ(wrong, "");
}

}  // namespace

}  // namespace draw_outputs_e2e_test
