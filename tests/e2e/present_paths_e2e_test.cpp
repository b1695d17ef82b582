// End to end: every path by which a change reaches the window, at every scale of the display: none,
// auto-scaled 2x and 1.5x, layer-scaled 2x and 1.5x. A cell is a path on a display of its own (or
// a grid of paths of one kind, each in its square): the draw kinds of the table of outputs and each
// draw with the standard drawing options, with layers off and on; a draw that meets a sprite and a
// moved sprite; synchronous and asynchronous effects on a brush and on a plain, bordered, shadowed
// and rotated layer, shown and hidden; transitions to a new picture and to the picture shown;
// double buffering shown by Flip and by its end; a playing and a paused film. Its reference is a
// display of the same scale on which the plain commands that leave the same picture (the effect's
// end, the draw and then the sprite, the film's frame as a brush, ...) run before it opens, so that
// opening presents the picture whole. The window (the headless window snapshot) must equal the
// reference's window pixel for pixel, SaveSnapshot of the window must be the window, and
// SaveSnapshot of the display must be the picture at its own size, as the same commands leave it on
// an unscaled display. A failing cell names the path, the scale and what differed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace present_paths_e2e_test {

namespace {

constexpr int kW = 64, kH = 48;
constexpr uint32_t kBackground = 0x102030;

std::string N(long long v) { return std::to_string(v); }

// A scale of the display: its mode (0 none, 1 auto, 2 layer) and the window's size against the
// picture's, num / den.
struct Scale {
    const char* name;
    int mode;
    int num, den;
    int Of(int size) const { return size * num / den; }
};

// One applet in the assembler text, made of the commands that run for each display in turn.
// Commands are written "Command arg arg {key=value,...}" separated by ";": an argument in quotes
// keeps its blanks, a last argument in braces is an options table ("true" stands for the boolean),
// "@" and "@2" stand for numbers of objects of the display the commands run for. "Async Command
// ..." runs the asynchronous draw object that the command returns frame by frame to its end. Each
// display's commands start by printing "S <display>": an error ends the applet with its message
// after the line of the display whose commands met it.
class Applet {
public:
    void Add(const std::string& lines, int display) {
        code +=
            "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"S\"\n    LOADK r2 " + N(display) + "\n    CALL r0 3 1\n";
        std::istringstream list(lines);
        for (std::string one; std::getline(list, one, ';');)
            if (one.find_first_not_of(' ') != std::string::npos) code += Command(one, display);
    }
    std::string Text() const {
        return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@paths.qzs\"\n  .line 1\n" + code +
               "    RETURN r0 1\n.end\n";
    }

private:
    // The words of a command: quoted strings and a braced table are one word each.
    static std::vector<std::string> Words(const std::string& line) {
        std::vector<std::string> words;
        for (size_t at = line.find_first_not_of(' '); at != std::string::npos; at = line.find_first_not_of(' ', at)) {
            size_t end = line[at] == '"'   ? line.find('"', at + 1) + 1
                         : line[at] == '{' ? line.find('}', at) + 1
                                           : line.find(' ', at);
            if (end == 0 || end > line.size()) end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end;
        }
        return words;
    }

    static std::string Value(const std::string& word, int display) {
        return word == "@" ? N(1000 + display) : word == "@2" ? N(2000 + display) : word;
    }

    // Loads the table "{key=value,...}" into register r.
    static std::string Table(const std::string& word, int r, int display) {
        std::string code = "    NEWTABLE r" + N(r) + " 0 0\n";
        std::istringstream fields(word.substr(1, word.size() - 2));
        for (std::string field; std::getline(fields, field, ',');) {
            const size_t eq = field.find('=');
            if (eq == std::string::npos) continue;
            const size_t key = field.find_first_not_of(' ');
            const std::string value = Value(field.substr(eq + 1), display);
            // Through registers: the constant pool outgrows what an operand can name.
            code += "    LOADK r201 \"" + field.substr(key, eq - key) + "\"\n" +
                    (value == "true" ? "    LOADBOOL r202 1 0\n" : "    LOADK r202 " + value + "\n") +
                    "    SETTABLE r" + N(r) + " r201 r202\n";
        }
        return code;
    }

    std::string Command(const std::string& line, int display) {
        std::vector<std::string> words = Words(line);
        const bool async = words.at(0) == "Async";
        if (async) words.erase(words.begin());
        std::string name = words.at(0);
        for (char& c : name) c = (char)std::tolower((unsigned char)c);  // globals are lower case
        std::string out = "    GETGLOBAL r0 \"" + name + "\"\n";
        int r = 1;
        for (size_t w = 1; w < words.size(); w++, r++)
            out += words[w][0] == '{' ? Table(words[w], r, display)
                                      : "    LOADK r" + N(r) + " " + Value(words[w], display) + "\n";
        out += "    CALL r0 " + N(r) + (async ? " 2\n" : " 1\n");
        if (!async) return out;
        // Frames until the object says it is done.
        const std::string frame = "L" + N(labels++), done = "L" + N(labels++);
        return out + "    MOVE r240 r0\n    TEST r240 r240 0\n    JMP " + done + "\n" + frame +
               ":\n    GETGLOBAL r0 \"asyncdrawframe\"\n    MOVE r1 r240\n    CALL r0 2 2\n    TEST r0 r0 0\n    JMP " +
               frame + "\n" + done + ":\n";
    }

    std::string code;
    int labels = 0;
};

// The objects the paths draw, made once: brush 1 (red, a yellow square in its top-left quarter),
// brush 2 (48 x 48 grey, a green 16 x 16 part in its middle), brush 3 and anim 1 (two frames, the
// second purple), brush 4 and sprite 1, brush 5 (the effect's), brush 6 (Cls's marker), brush 7
// (moved), brush 8 and anim 2 (played: two frames through a key colour), text object 1, path 1
// (a 14 x 14 box) and brush 10 (the film's first frame).
const char* const kObjects =
    "SetFillStyle 1; SetFont \"Bitstream Vera Sans\" 12; SetFontColor 16744448;"
    "CreateBrush 1 16 16 16711680; SelectBrush 1; Box 2 2 6 6 16776960; EndSelect;"
    "CreateBrush 2 48 48 8421504; SelectBrush 2; Box 16 16 16 16 65280; EndSelect;"
    "CreateBrush 3 32 16 8421504; SelectBrush 3; Box 16 0 16 16 8388863; EndSelect; CreateAnim 1 3 16 16 2 2;"
    "CreateBrush 4 16 16 65408; SelectBrush 4; Box 4 4 8 8 32768; EndSelect;"
    "CreateSprite 1 3 4;"
    "CreateBrush 5 16 16 16744576; CreateBrush 6 16 16 12632064; CreateBrush 7 16 16 16777088;"
    "CreateBrush 8 32 16 8421504; SelectBrush 8; Box 4 4 8 8 8454143; Box 16 0 16 16 8454143; EndSelect;"
    "SetBrushTransparency 8 8421504; CreateAnim 2 8 16 16 2 2;"
    "CreateTextObject 1 \"Hg\"; StartPath 1; AddBoxToPath 1 0 0 14 14;"
    "OpenVideo 9 \"film.avi\"; GetVideoFrame 10 9 1; CloseVideo 9";

// A part of a cell that draws several things side by side: its name and rectangle on the picture.
struct Part {
    std::string name;
    int x, y, width, height;
};

// A path on a display of its own, or several side by side, each in its part. The reference runs
// on a closed display of the same scale that opens after it.
struct Cell {
    std::string name;
    bool layers = false;
    std::string path;
    std::string reference;
    bool film = false;    // a film plays or is paused on the display: it stays open, its picture holds no film
    bool grab = false;    // SaveSnapshot of the window is compared with the window
    std::string before;   // commands before the display is made
    std::string display;  // more fields of the display's table, "key=value,..."
    std::vector<Part> parts;
    int width = kW, height = kH;
};

Cell MakeCell(const std::string& name, bool layers, const std::string& path, const std::string& reference) {
    Cell cell;
    cell.name = name;
    cell.layers = layers;
    cell.path = path;
    cell.reference = reference;
    return cell;
}

// The commands with the part's corner filled in: X and Y, X+n and Y+n.
std::string Placed(const std::string& draw, int x, int y) {
    std::string out;
    for (size_t at = 0; at < draw.size();) {
        const char c = draw[at];
        const bool word = at == 0 || draw[at - 1] == ' ';
        if (word && (c == 'X' || c == 'Y') && (at + 1 == draw.size() || draw[at + 1] == ' ' || draw[at + 1] == '+')) {
            int value = c == 'X' ? x : y;
            at++;
            if (at < draw.size() && draw[at] == '+') {
                size_t used = 0;
                value += std::stoi(draw.substr(at + 1), &used);
                at += 1 + used;
            }
            out += N(value);
        } else {
            out += draw[at++];
        }
    }
    return out;
}

// Adds a part of width x height to the cell, the next in rows of `across`: its path and its
// reference ("=": the path itself) with its corner filled in. The cell grows to hold it.
void AddPart(Cell* cell, const std::string& name, const std::string& path, const std::string& reference, int across,
             int width, int height) {
    const int i = (int)cell->parts.size(), x = i % across * width, y = i / across * height;
    cell->path += Placed(path, x, y) + ";";
    cell->reference += Placed(reference == "=" ? path : reference, x, y) + ";";
    cell->parts.push_back({name, x, y, width, height});
    cell->width = std::min(i + 1, across) * width;
    cell->height = (i / across + 1) * height;
}

constexpr int kSquare = 48;  // the square of a draw in a cell of several

// The draw kinds of the table of outputs (DisplaySprite last: a sprite on screen takes part in
// every later draw), each with the plain commands that leave the same picture. Cls has a cell of
// its own.
struct Kind {
    const char* name;
    const char* draw;
    const char* reference;
    bool layers = true;  // drawn with layers on too (points and sprites are refused there)
};
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"DisplayBrush", "DisplayBrush 1 X+16 Y+12", "="},
        {"DisplayBrushPart", "DisplayBrushPart 2 12 12 X+16 Y+12 24 24", "="},
        {"Box", "Box X+16 Y+12 16 16 255", "="},
        {"Circle", "Circle X+16 Y+12 8 16776960", "="},
        {"Line", "Line X+8 Y+12 X+40 Y+36 16711935", "="},
        {"Plot", "Plot X+16 Y+12 65535; Plot X+20 Y+14 65535; Plot X+24 Y+16 65535", "=", false},
        {"TextOut", "TextOut X+16 Y+12 \"Hg\"", "="},
        {"Print", "Locate X+16 Y+12; Print \"Hg\"", "="},
        {"DisplayTextObject", "DisplayTextObject 1 X+16 Y+12", "="},
        {"DrawPath", "DrawPath 1 X+16 Y+12 16744576", "="},
        {"DisplayAnimFrame", "DisplayAnimFrame 1 X+16 Y+12 2", "="},
        {"DisplayBrushFX", "DisplayBrushFX 5 X+16 Y+12 1 8", "DisplayBrush 5 X+16 Y+12"},
        {"asynchronous DisplayBrushFX", "Async DisplayBrushFX 5 X+16 Y+12 {type=1,speed=8,async=1}",
         "DisplayBrush 5 X+16 Y+12"},
        {"PlayAnim", "PlayAnim 2 X+16 Y+12", "DisplayAnimFrame 2 X+16 Y+12 2"},
        {"MoveBrush", "MoveBrush 7 X+4 Y+12 X+16 Y+12", "DisplayBrush 7 X+16 Y+12"},
        {"DisplaySprite", "DisplaySprite 1 X+16 Y+12", "=", false},
    };
    return kinds;
}

// The standard drawing options, and the draws that take them (at X, Y: the middle of a square).
const std::vector<std::pair<std::string, std::string>>& Options() {
    static const std::vector<std::pair<std::string, std::string>> options = {
        {"anchor 0.5", "{anchorx=0.5,anchory=0.5}"},
        {"anchor 1", "{anchorx=1,anchory=1}"},
        {"rotate", "{rotate=30}"},
        {"scale", "{scalex=1.5,scaley=1.5}"},
        {"transparency", "{transparency=128}"},
        {"shadow", "{shadow=true,shadowcolor=2147483648,shadowsize=3,shadowradius=2}"},
        {"border", "{border=true,bordercolor=65280,bordersize=2}"},
    };
    return options;
}
const std::vector<std::pair<std::string, std::string>>& OptionKinds() {
    static const std::vector<std::pair<std::string, std::string>> kinds = {
        {"DisplayBrush", "DisplayBrush 1 X+20 Y+20"},
        {"DisplayBrushPart", "DisplayBrushPart 2 16 16 X+20 Y+20 16 16"},
        {"Box", "Box X+20 Y+20 14 14 255"},
        {"Circle", "Circle X+20 Y+20 7 16776960"},
        {"Line", "Line X+20 Y+20 X+34 Y+30 16711935"},
        {"TextOut", "TextOut X+20 Y+20 \"Hg\""},
        {"DisplayTextObject", "DisplayTextObject 1 X+20 Y+20"},
        {"DrawPath", "DrawPath 1 X+20 Y+20 16744576"},
        {"DisplayAnimFrame", "DisplayAnimFrame 1 X+20 Y+20 2"},
    };
    return kinds;
}

std::string Layers(bool on) { return on ? ", layers on" : ", layers off"; }

// The cells of one setting of layers.
void AddCells(std::vector<Cell>* cells, bool layers) {
    Cell kinds = MakeCell("draw kinds" + Layers(layers), layers, "", "");
    for (const Kind& k : Kinds())
        if (!layers || k.layers) AddPart(&kinds, k.name, k.draw, k.reference, 5, kSquare, kSquare);
    kinds.grab = true;
    cells->push_back(kinds);
    cells->push_back(MakeCell("Cls" + Layers(layers), layers, "DisplayBrush 6 16 12; Cls 4210752",
                              "DisplayBrush 6 16 12; Cls 4210752"));
    // Each draw that takes the standard drawing options (a row) with each option (a column).
    Cell options = MakeCell("standard drawing options" + Layers(layers), layers, "", "");
    for (const auto& [kind, draw] : OptionKinds())
        for (const auto& [option, table] : Options())
            AddPart(&options, kind + " with " + option, draw + " " + table, "=", (int)Options().size(), kSquare,
                    kSquare);
    cells->push_back(options);
    // A transition to a picture of its own (the picture number of the display).
    Cell transition = MakeCell("DisplayTransitionFX to a new picture" + Layers(layers), layers,
                               "Box 4 4 8 8 16711680; DisplayTransitionFX @ 115 100", "DisplayBGPic @");
    transition.before = "CreateBGPic @ 64 48 8421504; SelectBGPic @ 0; Box 10 10 20 20 255; EndSelect";
    cells->push_back(transition);
    // Films of their own (the display's two video numbers), playing and paused.
    Cell films = MakeCell("films" + Layers(layers), layers, "", "");
    AddPart(&films, "playing", "OpenVideo @ \"film.avi\"; PlayVideo @ X+16 Y+12; Wait 5", "DisplayBrush 10 X+16 Y+12",
            1, kW, kH);
    AddPart(&films, "paused", "OpenVideo @2 \"film.avi\"; PlayVideo @2 X+16 Y+12; Wait 10; PauseVideo @2",
            "DisplayBrush 10 X+16 Y+12", 1, kW, kH);
    films.film = true;
    films.grab = true;
    cells->push_back(films);
}

std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    AddCells(&cells, false);
    AddCells(&cells, true);
    // Sprites are shown on a display without layers: a draw under one, and one moved.
    cells.push_back(MakeCell("Box meeting a sprite", false, "DisplaySprite 1 16 12; Box 24 16 16 16 255",
                             "Box 24 16 16 16 255; DisplaySprite 1 16 12"));
    cells.push_back(MakeCell("DisplayBrush meeting a sprite", false, "DisplaySprite 1 16 12; DisplayBrush 1 24 16",
                             "DisplayBrush 1 24 16; DisplaySprite 1 16 12"));
    cells.push_back(MakeCell("sprite shown again elsewhere", false, "DisplaySprite 1 8 8; DisplaySprite 1 30 20",
                             "DisplaySprite 1 30 20"));
    cells.push_back(MakeCell("MoveSprite", false, "MoveSprite 1 8 8 30 20 {speed=4}", "DisplaySprite 1 30 20"));
    // Effects on a layer: shown (from hidden) or hidden, synchronous or not, plain or decorated.
    const std::pair<const char*, const char*> styles[] = {
        {"plain", ""},
        {"bordered", ",border=true,bordercolor=65280,bordersize=2"},
        {"shadowed", ",shadow=true,shadowcolor=2147483648,shadowsize=3,shadowradius=2"},
        {"rotated", ",rotate=30"},
    };
    for (const auto& [style, fields] : styles)
        for (bool async : {false, true})
            for (bool show : {true, false}) {
                const std::string command = show ? "ShowLayerFX" : "HideLayerFX";
                const auto layer = [&](bool hidden) {
                    return "DisplayBrush 1 24 16 {hidden=" + N(hidden) + fields + "}";
                };
                Cell fx = MakeCell((async ? "asynchronous " : "") + command + " on a " + style + " layer", true,
                                   layer(show) + "; " + (async ? "Async " : "") + command + " 1 {type=1,speed=8" +
                                       (async ? ",async=1}" : "}"),
                                   layer(!show));
                fx.grab = std::string(style) == "rotated";
                cells.push_back(fx);
            }
    // A transition to the picture the display shows, after drawing on the display.
    Cell same = MakeCell("DisplayTransitionFX to the picture shown", false,
                         "Box 4 4 8 8 16711680; DisplayTransitionFX @ 115 100", "");
    same.before = "CreateBGPic @ 64 48 " + N(kBackground);
    same.display = "bgpic=@";
    cells.push_back(same);
    // Double buffering, shown by Flip and by its end.
    const std::string frame = "BeginDoubleBuffer; Cls; Box 8 8 16 16 16711680; DisplayBrush 1 30 20; Flip";
    Cell flip = MakeCell("double buffer, Flip", false, frame, "Box 8 8 16 16 16711680; DisplayBrush 1 30 20");
    flip.grab = true;
    cells.push_back(flip);
    cells.push_back(MakeCell("double buffer, EndDoubleBuffer", false, frame + "; Box 40 4 8 8 65280; EndDoubleBuffer",
                             "Box 8 8 16 16 16711680; DisplayBrush 1 30 20; Box 40 4 8 8 65280"));
    // Both buffers start black: the first Flip shows the whole frame, not only what was drawn.
    cells.push_back(MakeCell("double buffer, first Flip of an undrawn frame", false,
                             "BeginDoubleBuffer; Box 8 8 16 16 16711680; Flip",
                             "Box 0 0 64 48 0; Box 8 8 16 16 16711680"));
    return cells;
}

// A PNG read back: its size and 0xRRGGBB pixels (no pixels when it cannot be read).
struct Png {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

std::string Hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", colour);
    return text;
}

// How got differs from want within the part (all of got without one), in the words of a report;
// "" when it does not. With factor 2, got must show want doubled.
std::string Differs(const Png& got, const Png& want, const Part* part = nullptr, int factor = 1) {
    if (got.pixels.empty()) return "missing";
    if (want.pixels.empty()) return "nothing to compare with";
    if (got.width != want.width * factor || got.height != want.height * factor)
        return N(got.width) + " x " + N(got.height) + " instead of " + N(want.width * factor) + " x " +
               N(want.height * factor);
    const Part all{"", 0, 0, got.width, got.height};
    const Part& p = part ? *part : all;
    long count = 0;
    std::string first;
    for (int y = p.y; y < p.y + p.height && y < got.height; y++)
        for (int x = p.x; x < p.x + p.width && x < got.width; x++) {
            const uint32_t g = got.At(x, y), w = want.At(x / factor, y / factor);
            if (g != w && count++ == 0)
                first = "first at (" + N(x) + ", " + N(y) + "): " + Hex(g) + " instead of " + Hex(w);
        }
    return count ? N(count) + " pixels differ, " + first : "";
}

class PresentPathsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzpathsXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        // A film of one colour whose frames keep their colours exactly (frames of PNG).
        int status = 0;
        CaptureOutput("cd '" + dir +
                          "' && ffmpeg -nostdin -v error -y -f lavfi -i color=c=0xC03020:s=32x16:d=4:r=10 "
                          "-c:v png film.avi",
                      &status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Runs the applet; what it printed.
    void Play(const std::string& text, std::string* printed) {
        std::string error;
        std::vector<uint8_t> bytes = QzAssemble(text, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/paths.qza", bytes);
        int status = 0;
        *printed = CaptureOutput("cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " +
                                     PlayerTimeout() + "'" + BinaryDir() +
                                     "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout paths.qza 2>&1",
                                 &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *printed;
    }
    Png Read(const std::string& file) const {
        Png png;
        ReadPng(dir + "/" + file, &png.width, &png.height, &png.pixels);
        return png;
    }

    // Runs every cell at the scale and reports each that differs, one line each.
    void Check(const Scale& scale);

    std::string dir;
};

// The commands that make the cell's display as display id at the scale.
std::string MakeDisplay(const Cell& cell, const Scale& scale, int id) {
    std::string table = "{width=" + N(cell.width) + ",height=" + N(cell.height) + ",color=" + N(kBackground) +
                        ",borderless=true" + (cell.layers ? ",layers=true" : "");
    if (scale.mode)
        table += ",scalemode=" + N(scale.mode) + ",scalewidth=" + N(scale.Of(cell.width)) +
                 ",scaleheight=" + N(scale.Of(cell.height));
    if (!cell.display.empty()) table += "," + cell.display;
    return cell.before + "; CreateDisplay " + N(id) + " " + table + "}";
}

// SaveSnapshot of the display as d<id>.png.
std::string Snapshot(int id) { return "; SaveSnapshot \"d" + N(id) + ".png\" 1 1"; }

void PresentPathsE2E::Check(const Scale& scale) {
    Applet applet;
    applet.Add(kObjects, 1);
    // Per cell: the path's display, the reference's, and the picture's: the reference itself on an
    // unscaled display, else the reference's commands (none for a film, which the picture does not
    // hold) on an unscaled display that never opens.
    struct Ids {
        const Cell* cell;
        int path, reference, picture;
    };
    std::vector<Ids> ids;
    const std::vector<Cell> cells = Cells();
    const Scale none{"none", 0, 1, 1};
    int next = 10;
    std::string used;  // frees the displays of the cell before, once another display is current
    for (const Cell& cell : cells) {
        // A layer-scaled display always has layers.
        if (scale.mode == 2 && !cell.layers) continue;
        const bool ownPicture = scale.mode != 0 || cell.film;
        const Ids id{&cell, next, next + 1, ownPicture ? next + 2 : next + 1};
        next += 3;
        ids.push_back(id);
        const std::string& reference = cell.reference;
        applet.Add(MakeDisplay(cell, scale, id.path) + "; OpenDisplay " + N(id.path) + used + "; SetFillStyle 1; " +
                       cell.path + Snapshot(id.path) +
                       (cell.grab ? "; SaveSnapshot \"w" + N(id.path) + ".png\" 0 1" : "") +
                       (cell.film ? "" : "; CloseDisplay " + N(id.path)),
                   id.path);
        applet.Add(MakeDisplay(cell, scale, id.reference) + "; SelectDisplay " + N(id.reference) +
                       "; SetFillStyle 1; " + reference + "; OpenDisplay " + N(id.reference) +
                       (ownPicture ? "" : Snapshot(id.reference)) + "; CloseDisplay " + N(id.reference),
                   id.reference);
        if (ownPicture)
            applet.Add(MakeDisplay(cell, none, id.picture) + "; SelectDisplay " + N(id.picture) + "; SetFillStyle 1; " +
                           (cell.film ? "" : reference) + Snapshot(id.picture),
                       id.picture);
        // A display that shows a film stays.
        used = (cell.film ? "" : "; FreeDisplay " + N(id.path)) + "; FreeDisplay " + N(id.reference) +
               (ownPicture ? "; FreeDisplay " + N(id.picture) : "");
    }
    std::string printed;
    Play(applet.Text(), &printed);
    if (HasFatalFailure()) return;

    // An error ends the applet: its message follows the line of the display whose commands met it.
    int failed = 0, current = 0;
    std::string message;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line) && !failed;) {
        if (line.rfind("S ", 0) == 0)
            current = std::atoi(line.c_str() + 2);
        else
            failed = current, message = line;
    }
    std::string wrong = failed == 1 ? "making the objects stopped the applet: " + message + "\n" : "";
    for (const Ids& id : ids) {
        const Cell& cell = *id.cell;
        if (failed && failed < id.path) break;
        if (failed && failed <= std::max(id.reference, id.picture)) {
            wrong += cell.name + " at scale " + scale.name + ": " + (failed == id.path ? "the path" : "the reference") +
                     " stopped the applet, and the cells after it did not run: " + message + "\n";
            break;
        }
        const Png window = Read("display-" + N(id.path) + ".png"), snapshot = Read("d" + N(id.path) + ".png");
        const Png reference = Read("display-" + N(id.reference) + ".png"), picture = Read("d" + N(id.picture) + ".png");
        const auto report = [&](const Part* part, const std::string& what, const std::string& how) {
            if (!how.empty())
                wrong += cell.name + (part ? ": " + part->name : "") + " at scale " + scale.name + ": " + what + ": " +
                         how + "\n";
        };
        // Each part of the cell (the whole cell without parts) on its own; a wrong size once.
        const auto sized = [](const Png& a, const Png& b) { return a.width == b.width && a.height == b.height; };
        if (!sized(window, reference))
            report(nullptr, "the window against the reference's", Differs(window, reference));
        if (!sized(snapshot, picture))
            report(nullptr, "SaveSnapshot of the display against the picture", Differs(snapshot, picture));
        const size_t count = std::max<size_t>(1, cell.parts.size());
        for (size_t i = 0; i < count; i++) {
            const Part* part = cell.parts.empty() ? nullptr : &cell.parts[i];
            Part shown{"", 0, 0, 0, 0};  // the part on the window
            if (part)
                shown = {part->name, scale.Of(part->x), scale.Of(part->y),
                         scale.Of(part->x + part->width) - scale.Of(part->x),
                         scale.Of(part->y + part->height) - scale.Of(part->y)};
            if (sized(window, reference))
                report(part, "the window against the reference's", Differs(window, reference, part ? &shown : nullptr));
            if (sized(snapshot, picture))
                report(part, "SaveSnapshot of the display against the picture", Differs(snapshot, picture, part));
            // The reference itself: an unscaled one shows its picture, one doubled shows it doubled.
            if (scale.mode == 0 && !cell.film)
                report(part, "the reference's window against its picture", Differs(reference, picture, part));
            if (scale.mode == 1 && scale.num == 2 * scale.den && !cell.film)
                report(part, "the reference's window against its picture doubled",
                       Differs(reference, picture, part ? &shown : nullptr, 2));
        }
        if (cell.grab)
            report(nullptr, "SaveSnapshot of the window against the window",
                   Differs(Read("w" + N(id.path) + ".png"), window));
    }
    EXPECT_EQ(wrong, "");
}

TEST_F(PresentPathsE2E, Unscaled) { Check({"none", 0, 1, 1}); }
TEST_F(PresentPathsE2E, AutoScaled2x) { Check({"auto 2x", 1, 2, 1}); }
TEST_F(PresentPathsE2E, AutoScaled1_5x) { Check({"auto 1.5x", 1, 3, 2}); }
TEST_F(PresentPathsE2E, LayerScaled2x) { Check({"layer 2x", 2, 2, 1}); }
TEST_F(PresentPathsE2E, LayerScaled1_5x) { Check({"layer 1.5x", 2, 3, 2}); }

}  // namespace

}  // namespace present_paths_e2e_test
