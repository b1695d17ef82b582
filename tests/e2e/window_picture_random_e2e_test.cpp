// End to end: seeded random sequences of commands, each on a display of its own, after which the
// window must show what the display's picture holds. A seed makes one sequence: a display
// (unscaled, auto-scaled or layer-scaled, letterboxed or not, layers on or off, shown by the
// player's own driver or by the test display adapter), a few objects, then random draws of every
// kind at coordinates or position constants, with random standard drawing options, into the
// display, into background pictures and brushes selected as outputs
// (shown afterwards), layer commands, clip regions, double buffering (the adapter's hardware form
// too), synchronous effects, asynchronous effects, moves and anims left mid-way and changed under
// while they run, display resizes, switches between window and full screen and window options
// that open the window anew (the adapter's hardware double buffer living on through them), and what
// the user does to the window (minimises and restores it, moves it to the other monitor and back,
// from the headless input script in step with the applet) or the script does (HideDisplay and
// ShowDisplay), chosen
// from a model of the display's state so that most of them are accepted (the applet runs with
// ExitOnError off, so a refused command leaves its error and the sequence goes on). At the end the
// display goes back to a window, the picture is saved with SaveSnapshot(SNAPDISPLAY) and the
// display closed, which writes the window's snapshot (the adapter's frame when the adapter shows
// the display). The comparison, of the part of the window that shows the picture (the scaled size
// the display reports, in its middle; the letterbox strips around it must be black):
// - unscaled: the window equals the picture, pixel for pixel;
// - auto-scaled: the window equals the picture scaled to the window's size, window column i showing
//   picture column floor(i * width / window width) (rows alike), whatever way the picture came;
// - layer-scaled: the layers are drawn at the window's size, so the picture is no pixel-exact
//   reference: the window must equal what the display shows after a whole refresh (BeginRefresh(1),
//   EndRefresh()) of the same state, and show the picture's scene: no block of 5 x 5 picture
//   pixels may lack its colours in the window around where it shows them, nor the other way round
//   (borders keep their size in the window's pixels).
// The picture must have the size of the picture on display. Besides, no step may leave an error of
// running out of memory or bitmaps or an internal error, a step the Parts refuse (a layer an
// asynchronous draw object uses removed or given a second effect, layers switched while one runs,
// ...) may not be accepted, and the objects, SaveSnapshot, the refresh and the cancelling of the
// asynchronous objects left running must leave no error at all.
//
// One player runs a batch of seeds (one more for those each adapter shows). QZ_RANDOM_SEEDS=FROM-TO
// (or a list, "5,17,40-45") runs those seeds instead of the fixed set, spread over the batches;
// QZ_RANDOM_REDUCE=1 drops steps of each failing sequence while it still fails and prints what is
// left; QZ_RANDOM_SCRIPT=FILE runs the sequence a failure printed (see ParseScript);
// QZ_RANDOM_KEEP=DIR writes every applet's text, its input script and what its player printed to
// DIR (batch-B-P.qzs, .input and .out; qzasm DIR/batch-B-P.qzs -o a.qza, then run it headless with
// QUARNELIX_INPUT naming the .input; an adapter's batch beside a copy of the player with the adapter
// under its name).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "e2e/adapter_frame.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace window_picture_random_e2e_test {

namespace {

// The picture of every display, and the batches of the fixed set of seeds.
constexpr int kW = 96, kH = 72;
constexpr int kBatches = 8, kSeedsPerBatch = 32;  // a batch is one player (and one for each adapter)
// The fixed set of seeds, written as QZ_RANDOM_SEEDS is.
constexpr const char* kFixedSeeds = "1-267";

std::string N(long long v) { return std::to_string(v); }

// A number as the command lines write it: integers plainly, fractions with up to 4 digits.
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

std::string Hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, colour > 0xFFFFFF ? "$%08X" : "$%06X", colour);
    return text;
}

// ---- Command lines and their assembler text ----
//
// A step is one command line: the command's name, then its arguments separated by blanks: numbers,
// $RRGGBB or $AARRGGBB colours, "texts", nil, true, false, [lists of numbers], @aK for the handle
// of the asynchronous draw object K and, last, a {key=value ...} table whose values are numbers,
// colours, texts or booleans. A line that ends "-> aK" keeps the command's result as handle K.

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ') {
            i++;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            tokens.push_back(line.substr(i, end + 1 - i));
            i = end + 1;
        } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == '=') {
            tokens.push_back(std::string(1, c));
            i++;
        } else {
            const size_t end = line.find_first_of(" []{}=\"", i);
            tokens.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return tokens;
}

// The code that puts one scalar token into register r.
std::string LoadScalar(const std::string& token, int r, const std::string& scope) {
    const std::string reg = "r" + N(r);
    if (token == "nil") return "    LOADNIL " + reg + " " + reg + "\n";
    if (token == "true" || token == "false")
        return "    LOADBOOL " + reg + " " + (token == "true" ? "1" : "0") + " 0\n";
    if (token[0] == '@') return "    GETGLOBAL " + reg + " \"" + scope + token.substr(1) + "\"\n";
    if (token[0] == '$')
        return "    LOADK " + reg + " " + N((long long)std::stoull(token.substr(1), nullptr, 16)) + "\n";
    return "    LOADK " + reg + " " + token + "\n";
}

// The code that builds the list whose tokens start at `at` (after "[") into register r; `at` ends
// after "]". The elements go through the registers above r, 32 at most.
std::string LoadList(const std::vector<std::string>& tokens, size_t& at, int r, const std::string& scope) {
    std::vector<std::string> items;
    while (tokens.at(at) != "]") items.push_back(tokens.at(at++));
    at++;
    std::string code = "    NEWTABLE r" + N(r) + " " + N(items.size()) + " 0\n";
    for (size_t i = 0; i < items.size(); i++) code += LoadScalar(items[i], r + 1 + (int)i, scope);
    if (!items.empty()) code += "    SETLIST r" + N(r) + " " + N(items.size() - 1) + "\n";
    return code;
}

// The handle a line keeps ("aK" of "... -> aK"), or "".
std::string KeptHandle(const std::string& line) {
    const size_t arrow = line.rfind(" -> ");
    return arrow == std::string::npos ? "" : line.substr(arrow + 4);
}

// The line without its "-> aK".
std::string CommandOf(const std::string& line) { return line.substr(0, line.rfind(" -> ")); }

// The assembler text of a command line: the call, its first result kept in the global "result"
// and, for "-> aK", in handle K, the global <scope>aK (sequences that share a player have scopes
// of their own; a handle never kept is nil).
std::string CallCode(const std::string& line, const std::string& scope = "") {
    const std::vector<std::string> tokens = Tokens(CommandOf(line));
    std::string name = tokens.at(0);
    for (char& c : name) c = (char)std::tolower((unsigned char)c);  // globals are lower case
    std::string code = "    GETGLOBAL r0 \"" + name + "\"\n";
    int r = 1;
    for (size_t at = 1; at < tokens.size(); r++) {
        if (tokens[at] == "[") {
            at++;
            code += LoadList(tokens, at, r, scope);
        } else if (tokens[at] == "{") {
            // The table is the last argument: keys and values go through the registers above it.
            code += "    NEWTABLE r" + N(r) + " 0 0\n";
            at++;
            while (tokens.at(at) != "}") {
                const std::string key = tokens.at(at);
                at += 2;  // the key and "="
                code += "    LOADK r" + N(r + 1) + " \"" + key + "\"\n";
                if (tokens.at(at) == "[") {
                    at++;
                    code += LoadList(tokens, at, r + 2, scope);
                } else {
                    code += LoadScalar(tokens.at(at++), r + 2, scope);
                }
                code += "    SETTABLE r" + N(r) + " r" + N(r + 1) + " r" + N(r + 2) + "\n";
            }
            at++;
        } else {
            code += LoadScalar(tokens[at++], r, scope);
        }
    }
    code += "    CALL r0 " + N(r) + " 2\n    SETGLOBAL r0 \"result\"\n";
    const std::string kept = KeptHandle(line);
    if (!kept.empty()) code += "    SETGLOBAL r0 \"" + scope + kept + "\"\n";
    return code;
}

// DebugPrint(label, GetLastError()).
std::string PrintErrorCode(const std::string& label) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + label +
           "\"\n    GETGLOBAL r2 \"getlasterror\"\n    CALL r2 1 2\n    CALL r0 3 1\n";
}

// DebugPrint(label, GetLastError(), the step's first result).
std::string PrintStepAnswer(const std::string& label) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + label +
           "\"\n    GETGLOBAL r2 \"getlasterror\"\n    CALL r2 1 2\n    GETGLOBAL r3 \"result\"\n    CALL r0 4 1\n";
}

// DebugPrint(label, the scaled width and height display d reports).
std::string PrintScaledSize(int d, const std::string& label) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + label +
           "\"\n    GETGLOBAL r2 \"getattribute\"\n    LOADK r3 21\n    LOADK r4 " + N(d) +
           "\n    LOADK r5 44\n    CALL r2 4 2\n    GETGLOBAL r3 \"getattribute\"\n    LOADK r4 21\n    LOADK r5 " +
           N(d) + "\n    LOADK r6 45\n    CALL r3 4 2\n    CALL r0 4 1\n";
}

// DebugPrint(label, text).
std::string PrintText(const std::string& label, const std::string& text) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + label + "\"\n    LOADK r2 \"" + text +
           "\"\n    CALL r0 3 1\n";
}

// Whether a token is the name the sequences give a layer: "fK".
bool IsLayerName(const std::string& token) {
    return token.size() > 3 && token[0] == '"' && token[1] == 'f' && std::isdigit((unsigned char)token[2]);
}

// The code of a step and of what it answered ("LABEL CODE RESULT"). A layer name that the current
// picture lacks and a nil handle are argument errors, which end the applet whatever ExitOnError
// says: a step whose first argument is a layer's name, or that uses a handle, runs only when the
// layer is there and the handle was kept, and else answers "LABEL skipped". `skip` names its labels.
std::string StepCode(const std::string& step, const std::string& scope, const std::string& label,
                     const std::string& skip) {
    const std::vector<std::string> tokens = Tokens(CommandOf(step));
    std::string guard;
    if (tokens.size() > 1 && IsLayerName(tokens[1]))
        guard += "    GETGLOBAL r0 \"layerexists\"\n    LOADK r1 " + tokens[1] +
                 "\n    CALL r0 2 2\n    LOADK r1 0\n    EQ 1 r0 r1\n    JMP " + skip + "\n";
    for (const std::string& token : tokens)
        if (token[0] == '@')
            guard += "    GETGLOBAL r0 \"" + scope + token.substr(1) +
                     "\"\n    LOADNIL r1 r1\n    EQ 1 r0 r1\n    JMP " + skip + "\n";
    const std::string code = guard + CallCode(step, scope) + PrintStepAnswer(label);
    if (guard.empty()) return code;
    return code + "    JMP " + skip + "done\n" + skip + ":\n" + PrintText(label, "skipped") + skip + "done:\n";
}

// Whether DebugPrint wrote a nil.
bool IsNil(const std::string& printed) { return printed == "nil" || printed == "Nil"; }

// ---- Random numbers ----

// splitmix64: the same numbers on every platform and standard library.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return n <= 0 ? 0 : (int)(Next() % (uint64_t)n); }
    int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T>
    T Pick(const std::vector<T>& values) {
        return values[Below((int)values.size())];
    }
};

// ---- Displays ----

// How the display's window shows its picture.
enum class Scale { kNone, kAuto2, kAuto15, kLayer2, kLayer15, kAutoBoxed, kLayerBoxed };

struct ScaleRow {
    Scale scale;
    const char* name;
    int mode;  // scalemode: 0 none, 1 auto, 2 layers
    int width, height;
    bool boxed = false;  // keeps the picture's proportions: letterbox strips fill the rest
};

const std::vector<ScaleRow>& Scales() {
    static const std::vector<ScaleRow> rows = {
        {Scale::kNone, "unscaled", 0, kW, kH},
        {Scale::kAuto2, "auto-scaled 2x", 1, kW * 2, kH * 2},
        {Scale::kAuto15, "auto-scaled 1.5x", 1, kW * 3 / 2, kH * 3 / 2},
        {Scale::kLayer2, "layer-scaled 2x", 2, kW * 2, kH * 2},
        {Scale::kLayer15, "layer-scaled 1.5x", 2, kW * 3 / 2, kH * 3 / 2},
        {Scale::kAutoBoxed, "auto-scaled letterboxed", 1, kW * 2 + 8, kH * 3 / 2, true},
        {Scale::kLayerBoxed, "layer-scaled letterboxed", 2, kW * 3 / 2, kH * 3 / 2 + 10, true},
    };
    return rows;
}

const ScaleRow& ScaleOf(Scale s) {
    for (const ScaleRow& row : Scales())
        if (row.scale == s) return row;
    return Scales()[0];
}

// The sizes ChangeDisplaySize gives the picture on display.
const std::vector<std::pair<int, int>> kDisplaySizes = {{kW, kH}, {kW * 3 / 4, kH * 3 / 4}, {kW + 16, kH + 8}};

// The test display adapter (its plugin file is drawadapter.qzp) under the names that make it own
// every bitmap and draw everything itself, or leave the bitmaps and their drawing to the player;
// under both it shows displays in frames of its own and double-buffers them in its video bitmaps.
const std::vector<std::string> kAdapters = {"drawadapter", "videoadapter"};

// The file where the adapter leaves the frame of the display it showed last when that display
// closes.
std::string AdapterFrameFile(const std::string& adapter) { return adapter + ".qzp.frame"; }

// ---- The generator ----

// The objects of one sequence; every id is its own, so that sequences do not meet.
struct Objects {
    int display;
    int picture1, picture2;     // patterned pictures of the display's size
    int brush, masked, target;  // a two-coloured brush, a brush with a mask, a brush to draw into
    int strip, anim;            // a brush of two frames and the anim made of it
    int text, path, sprite;     // a text object, a vector path, a sprite of the masked brush
    int clip1, clip2;           // box clip regions
};

Objects ObjectsOf(int index) {
    const int base = 10 * (index + 1);
    return {index + 2, base, base + 1, base, base + 1, base + 2, base + 3, base, base, base, base, base, base + 1};
}

// What the generator knows of the display while it writes a sequence.
enum class Output { kDisplay, kPictureLayers, kPicture, kBrush, kMask, kAlpha, kLayer };

// An asynchronous draw object the sequence started and has not ended.
struct Running {
    int handle;         // K of its handle aK
    std::string layer;  // the name of the layer it draws into ("\"fK\""), or "" when none or unnamed
};

struct Model {
    bool layersOn = false;
    bool layerScaled = false;
    int shown = 0;                            // the picture on display
    std::vector<std::pair<int, int>> layers;  // layer count of each picture
    bool doubleBuffer = false;
    Output output = Output::kDisplay;
    int selected = 0;     // the picture selected as output (kPicture, or kPictureLayers of another picture)
    int selectSteps = 0;  // draws since the selection began
    bool sprite = false;
    std::vector<Running> running;
    int handles = 0;  // handles kept so far: a1 .. aN

    // The picture whose layers the layer commands address: the one selected in layers mode, else
    // the one on display.
    int Current() const { return output == Output::kPictureLayers && selected ? selected : shown; }
    int& Layers() {
        const int current = Current();
        for (auto& [picture, count] : layers)
            if (picture == current) return count;
        layers.push_back({current, 0});
        return layers.back().second;
    }
    // Whether an asynchronous object draws into a layer of the current picture.
    bool LayerRunning() const { return layersOn && !running.empty(); }
};

struct Sequence {
    uint64_t seed;
    Scale scale;
    bool layers;
    std::string adapter;  // the name of the test display adapter that shows it, "" for none
    Objects ids;
    std::vector<std::string> setup;   // the objects: kept by the reducer
    std::vector<std::string> steps;   // the random commands
    std::vector<std::string> finish;  // ends a selection and double buffering
};

// "{key=value ...}" of the pairs.
std::string Table(const std::vector<std::string>& pairs) {
    std::string table = "{";
    for (size_t i = 0; i < pairs.size(); i++) table += (i ? " " : "") + pairs[i];
    return table + "}";
}

const std::vector<uint32_t> kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                        0xFFFFFF, 0x000000, 0x804020, 0x2080C0, 0xC0C0C0, 0x40A040};

struct Generator {
    Rng rng;
    Model m;
    const Objects& ids;
    std::vector<std::string> followUps;  // steps that must come right after the one returned
    Rng modes;   // the display-mode steps: drawn apart, so that the other steps stay as they were
    Rng places;  // whether a position is a position constant, and which: drawn apart as well

    uint32_t Colour() { return rng.Pick(kColours); }
    // A shape colour: sometimes with a transparency level in its top byte.
    std::string ShapeColour() {
        const uint32_t c = Colour();
        return Hex(rng.Chance(15) ? c | (uint32_t)rng.Range(0x30, 0xC0) << 24 : c);
    }
    int X() { return rng.Range(-16, kW + 4); }
    int Y() { return rng.Range(-12, kH + 4); }
    int Size(int lo, int hi) { return rng.Range(lo, hi); }
    // A coordinate or, now and then, a position constant with an offset (gfx/position.h).
    std::string Position() {
        const int x = X(), y = Y();
        if (!places.Chance(20)) return N(x) + " " + N(y);
        static const std::vector<int> xs = {-100000, -90000, -80000, -50000, -40000};
        static const std::vector<int> ys = {-100000, -70000, -60000, -30000, -20000};
        const int dx = places.Chance(50) ? 0 : places.Range(-12, 12), dy = places.Chance(50) ? 0 : places.Range(-9, 9);
        return N(places.Pick(xs) + dx) + " " + N(places.Pick(ys) + dy);
    }
    // A way from one point to another, never of length 0 (a move without one does nothing).
    std::string Way() {
        const int x1 = X(), y1 = Y();
        int x2 = X(), y2 = Y();
        if (x1 == x2 && y1 == y2) x2 += 8;
        return N(x1) + " " + N(y1) + " " + N(x2) + " " + N(y2);
    }
    bool DrawsOnDisplay() const { return m.output == Output::kDisplay || m.output == Output::kPictureLayers; }

    // A random table of standard drawing options, or "" for none.
    std::string DrawOptions() {
        if (!rng.Chance(55)) return "";
        std::vector<std::string> kv;
        if (rng.Chance(30)) kv.push_back("anchorx=" + Num(rng.Pick<double>({0, 0.5, 1})));
        if (rng.Chance(30)) kv.push_back("anchory=" + Num(rng.Pick<double>({0, 0.5, 1})));
        if (rng.Chance(20)) kv.push_back("rotate=" + N(rng.Pick<int>({30, 45, 90, 180, 270, 333})));
        if (rng.Chance(15)) {
            kv.push_back("scalex=" + Num(rng.Pick<double>({0.5, 1.5, 2})));
            kv.push_back("scaley=" + Num(rng.Pick<double>({0.5, 1, 1.5})));
        }
        if (rng.Chance(20)) kv.push_back("transparency=" + N(rng.Range(40, 200)));
        if (rng.Chance(15)) {
            kv.push_back("shadow=true");
            kv.push_back("shadowsize=" + N(rng.Range(1, 6)));
            kv.push_back("shadowdir=" + N(rng.Range(0, 7)));
        }
        if (rng.Chance(15)) {
            kv.push_back("border=true");
            kv.push_back("bordersize=" + N(rng.Range(1, 4)));
            kv.push_back("bordercolor=" + Hex(Colour()));
        }
        if (rng.Chance(10)) kv.push_back("smoothscale=true");
        if (rng.Chance(8)) {
            kv.push_back("tint=" + N(rng.Range(50, 200)));
            kv.push_back("tintcolor=" + Hex(Colour()));
        }
        if (m.layersOn && DrawsOnDisplay()) {
            if (rng.Chance(25)) kv.push_back("insertpos=" + N(rng.Range(1, m.Layers() + 1)));
            if (rng.Chance(4)) kv.push_back("hidden=true");
        }
        return kv.empty() ? "" : " " + Table(kv);
    }

    // A draw of a random kind; counts the layer it makes.
    std::string Draw() {
        std::string line;
        bool makesLayer = true;
        switch (rng.Below(16)) {
        case 0:
            line =
                "Box " + Position() + " " + N(Size(4, 40)) + " " + N(Size(4, 30)) + " " + ShapeColour() + DrawOptions();
            break;
        case 1: line = "Circle " + Position() + " " + N(Size(3, 18)) + " " + ShapeColour() + DrawOptions(); break;
        case 2:
            line = "Ellipse " + Position() + " " + N(Size(3, 20)) + " " + N(Size(3, 12)) + " " + ShapeColour() +
                   DrawOptions();
            break;
        case 3: line = "Line " + Position() + " " + Position() + " " + ShapeColour() + DrawOptions(); break;
        case 4: {
            const int n = rng.Range(3, 5);
            std::string points;
            for (int i = 0; i < n; i++) points += (i ? " " : "") + N(rng.Range(0, 30)) + " " + N(rng.Range(0, 24));
            line = "Polygon " + Position() + " [" + points + "] " + N(n) + " " + ShapeColour() + DrawOptions();
            break;
        }
        case 5:
            line = "Arc " + Position() + " " + N(Size(4, 16)) + " " + N(Size(4, 12)) + " " + N(rng.Range(0, 180)) +
                   " " + N(rng.Range(190, 350)) + " " + ShapeColour() + DrawOptions();
            break;
        case 6:
            // Points make no layers: with layers on the display refuses them.
            if (m.layersOn && DrawsOnDisplay() && rng.Chance(80)) return Draw();
            line = "Plot " + N(rng.Range(0, kW - 1)) + " " + N(rng.Range(0, kH - 1)) + " " + Hex(Colour());
            makesLayer = false;
            break;
        case 7:
            line = "TextOut " + Position() + " " + rng.Pick<std::string>({"\"Qz\"", "\"Wg!\"", "\"Mouse\""}) +
                   DrawOptions();
            break;
        case 8: line = "DisplayTextObject " + N(ids.text) + " " + Position() + DrawOptions(); break;
        case 9: line = "DrawPath " + N(ids.path) + " " + Position() + " " + ShapeColour() + DrawOptions(); break;
        case 10:
            line = "DisplayBrush " + N(rng.Pick<int>({ids.brush, ids.masked, ids.target})) + " " + Position() +
                   DrawOptions();
            break;
        case 11:
            line = "DisplayBrushPart " + N(ids.brush) + " " + N(rng.Range(0, 12)) + " " + N(rng.Range(0, 8)) + " " +
                   Position() + " " + N(Size(4, 12)) + " " + N(Size(4, 8)) + DrawOptions();
            break;
        case 12:
            line = "DisplayAnimFrame " + N(ids.anim) + " " + Position() + " " + N(rng.Range(1, 2)) + DrawOptions();
            break;
        case 13: {
            const int w = Size(8, 40), h = Size(8, 30);
            line = "DisplayBGPicPart " + N(rng.Pick<int>({ids.picture1, ids.picture2})) + " " +
                   N(rng.Range(0, kW - w)) + " " + N(rng.Range(0, kH - h)) + " " + N(w) + " " + N(h) + " " +
                   Position() + DrawOptions();
            break;
        }
        case 15:
            // Print writes at the cursor that Locate places.
            line = "Locate " + N(rng.Range(0, kW - 10)) + " " + N(rng.Range(0, kH - 10));
            followUps.push_back("Print " + rng.Pick<std::string>({"\"Hi\"", "\"Wg!\""}));
            break;
        default:
            if (!DrawsOnDisplay() && rng.Chance(70)) return Draw();
            line = "Cls " + Hex(Colour());
            makesLayer = false;
            // Cls frees the layers, unless an asynchronous object draws into one of them.
            if (DrawsOnDisplay() && !m.LayerRunning()) {
                if (m.layersOn) m.Layers() = 0;
                m.sprite = false;
            }
            break;
        }
        if (makesLayer && m.layersOn && DrawsOnDisplay()) m.Layers()++;
        return line;
    }

    int Layer() { return rng.Range(1, std::max(1, m.Layers())); }

    // An effect: a type of the whole range, fast; an asynchronous one slower, to be left mid-way.
    std::string Effect(bool async = false) {
        return "{type=" + N(rng.Range(0, 139)) +
               " speed=" + N(async ? rng.Pick<int>({1, 2, 4, 8}) : rng.Pick<int>({20, 40, 80})) +
               (async ? " async=true}" : "}");
    }

    // A new style for a layer.
    std::string Style() {
        std::vector<std::string> kv;
        if (rng.Chance(50)) kv.push_back("x=" + N(X()) + " y=" + N(Y()));
        if (rng.Chance(30)) kv.push_back("transparency=" + N(rng.Range(0, 200)));
        if (rng.Chance(25)) kv.push_back("rotate=" + N(rng.Pick<int>({0, 30, 90, 200})));
        if (rng.Chance(20)) kv.push_back("scalex=" + Num(rng.Pick<double>({0.5, 1, 1.5})));
        if (rng.Chance(20)) kv.push_back("anchorx=" + Num(rng.Pick<double>({0, 0.5, 1})));
        if (rng.Chance(20)) kv.push_back(std::string("hidden=") + (rng.Chance(50) ? "true" : "false"));
        if (rng.Chance(20)) kv.push_back(std::string("border=") + (rng.Chance(70) ? "true" : "false"));
        if (rng.Chance(20)) kv.push_back(std::string("shadow=") + (rng.Chance(70) ? "true" : "false"));
        if (kv.empty()) kv.push_back("x=" + N(X()));
        return Table(kv);
    }

    // A command on the layer (a position or a name) that changes it in place.
    std::string Restyle(const std::string& layer) {
        switch (rng.Below(9)) {
        case 0: return "SetLayerStyle " + layer + " " + Style();
        case 1: return "ScaleLayer " + layer + " " + N(Size(6, 50)) + " " + N(Size(6, 40));
        case 2: return "RotateLayer " + layer + " " + N(rng.Pick<int>({0, 15, 90, 135, 300}));
        case 3: return "HideLayer " + layer;
        case 4: return rng.Chance(50) ? "ShowLayer " + layer : "ShowLayer " + layer + " " + Position();
        case 5: return "TranslateLayer " + layer + " " + N(rng.Range(-20, 20)) + " " + N(rng.Range(-15, 15));
        case 6: return "SetLayerTransparency " + layer + " " + N(rng.Range(0, 220));
        case 7: return (rng.Chance(50) ? "LayerToFront " : "LayerToBack ") + layer;
        default:
            return "TransformLayer " + layer + " " + Num(rng.Pick<double>({0.5, 1, 1.5})) + " " +
                   Num(rng.Pick<double>({0, 0.3})) + " " + Num(rng.Pick<double>({0, -0.2})) + " " +
                   Num(rng.Pick<double>({0.8, 1, 1.2}));
        }
    }

    std::string LayerCommand() {
        const int n = m.Layers();
        switch (rng.Below(21)) {
        case 0:
            if (m.LayerRunning()) return "RemoveLayer " + N(Layer());  // refused when it is the running one's
            m.Layers() = std::max(0, n - 1);
            return "RemoveLayer " + N(Layer());
        case 1: return n >= 2 ? "SwapLayers " + N(Layer()) + " " + N(Layer()) : "LayerToFront " + N(Layer());
        case 2: return "SetLayerZPos " + N(Layer()) + " " + N(rng.Range(0, n));
        case 3: return "SetLayerTint " + N(Layer()) + " " + Hex(Colour()) + " " + N(rng.Range(0, 200));
        case 4:
            return "SetLayerShadow " + N(Layer()) + " " + (rng.Chance(75) ? "true" : "false") + " " + Hex(0x80000000u) +
                   " 5 " + N(rng.Range(1, 6)) + " " + N(rng.Range(0, 7));
        case 5:
            return "SetLayerBorder " + N(Layer()) + " " + (rng.Chance(75) ? "true" : "false") + " " + Hex(Colour()) +
                   " " + N(rng.Range(1, 4));
        case 6:
            return "SetLayerAnchor " + N(Layer()) + " " + Num(rng.Pick<double>({0, 0.5, 1})) + " " +
                   Num(rng.Pick<double>({0, 0.5, 1}));
        case 7:
            if (!m.LayerRunning()) m.Layers() = 0;
            return rng.Chance(50) ? "FreeLayers" : "FreeLayers 1";
        case 8: m.Layers()++; return "InsertLayer " + N(rng.Range(1, n + 1)) + " 3 " + N(ids.brush) + " " + Position();
        case 9:
            m.Layers()++;
            return "CreateLayer " + Position() + " " + N(Size(4, 30)) + " " + N(Size(4, 24)) +
                   " {color=" + Hex(Colour()) + "}";
        case 10: return "ShowLayerFX " + N(Layer()) + " " + Effect();
        case 11: return "NextFrame " + N(Layer());
        case 12: return "SetLayerStyle " + N(Layer()) + " {z=" + N(rng.Range(1, n)) + "}";
        case 13:
            return "SetLayerStyle " + N(Layer()) + " {clipregion=" + N(rng.Pick<int>({ids.clip1, ids.clip2, -1})) + "}";
        case 14:
            m.Layers() = std::max(0, n - 1);
            return "UndoFX 3 " + N(rng.Pick<int>({ids.brush, ids.masked})) + " " + Effect();
        case 15:
            if (rng.Chance(50)) return "HideLayerFX " + N(Layer()) + " " + Effect();
            m.Layers() = std::max(0, n - 1);
            return "RemoveLayerFX " + N(Layer()) + " " + Effect();
        case 16: return "MoveLayer " + N(Layer()) + " " + Way() + " {speed=" + N(rng.Pick<int>({20, 40})) + "}";
        default: return Restyle(N(Layer()));
        }
    }

    // Steps that start an asynchronous draw object and keep its handle: effects of every kind,
    // moves, an anim; a layer one draws into gets a name of its own first (or right after, when
    // the object makes it), so that later steps can address it wherever it goes in the list.
    std::string AsyncStart() {
        const int k = m.handles + 1;
        const std::string kept = " -> a" + N(k), name = "\"f" + N(k) + "\"";
        std::string line, layer;
        switch (rng.Below(9)) {
        case 0:
        case 1:
        case 2: {
            // An object shown through an effect: with layers on a new top layer, named after it.
            const int kind = rng.Below(3);
            const int w = Size(8, 40), h = Size(8, 30);
            line = kind == 0   ? "DisplayBrushFX " + N(rng.Pick<int>({ids.brush, ids.masked})) + " " + Position()
                   : kind == 1 ? "DisplayTextObjectFX " + N(ids.text) + " " + Position()
                               : "DisplayBGPicPartFX " + N(rng.Pick<int>({ids.picture1, ids.picture2})) + " " +
                                     N(rng.Range(0, kW - w)) + " " + N(rng.Range(0, kH - h)) + " " + N(w) + " " + N(h);
            line += " " + Effect(true) + kept;
            if (m.layersOn) {
                m.Layers()++;
                layer = name;
                followUps.push_back("SetLayerName 0 " + name);
            }
            break;
        }
        case 3:
        case 4: {
            // An effect or a move on a layer that is there.
            if (!m.layersOn || m.Layers() == 0) return "";
            const int kind = rng.Below(5);
            line = "SetLayerName " + N(Layer()) + " " + name;
            followUps.push_back((kind == 0   ? "ShowLayerFX " + name + " " + Effect(true)
                                 : kind == 1 ? "HideLayerFX " + name + " " + Effect(true)
                                 : kind == 2 ? "RemoveLayerFX " + name + " " + Effect(true)
                                             : "MoveLayer " + name + " " + Way() +
                                                   " {speed=" + N(rng.Pick<int>({1, 2, 4})) + " async=true}") +
                                kept);
            layer = name;
            break;
        }
        case 5:
        case 6: {
            // A move of an object: with layers on it slides the object's layer, made when none shows it.
            const int kind = rng.Below(3);
            line = (kind == 0   ? "MoveBrush " + N(rng.Pick<int>({ids.brush, ids.masked}))
                    : kind == 1 ? "MoveTextObject " + N(ids.text)
                                : "MoveAnim " + N(ids.anim)) +
                   " " + Way() + " {speed=" + N(rng.Pick<int>({1, 2, 4})) + " async=true}" + kept;
            break;
        }
        case 7:
            line = "PlayAnim " + N(ids.anim) + " " + Position() + " {speed=" + N(rng.Pick<int>({1, 2})) +
                   " times=" + N(rng.Range(0, 3)) + " async=true}" + kept;
            break;
        default:
            if (m.layersOn || rng.Chance(30)) {
                // No transition of the whole display runs asynchronously: refused.
                return "DisplayTransitionFX " + N(rng.Pick<int>({ids.picture1, ids.picture2})) + " " + Effect(true);
            }
            m.sprite = true;
            line = "MoveSprite " + N(ids.sprite) + " " + Way() + " {speed=" + N(rng.Pick<int>({1, 2, 4})) +
                   " async=true}" + kept;
            break;
        }
        m.handles = k;
        m.running.push_back({k, layer});
        return line;
    }

    // A step while asynchronous objects run: one of them drawn on, jumped, finished or cancelled,
    // or something changed under it: its layer removed, restyled or given another effect, the
    // layers freed, the display cleared or resized, the brush it shows scaled or drawn into, layers
    // switched, another picture shown, double buffering begun.
    std::string AsyncStep() {
        const size_t which = (size_t)rng.Below((int)m.running.size());
        const Running r = m.running[which];
        const std::string handle = "@a" + N(r.handle);
        const int roll = rng.Below(100);
        if (roll < 40) return "AsyncDrawFrame " + handle;
        if (roll < 46) return "AsyncDrawFrame " + handle + " " + N(rng.Range(0, 12));
        if (roll < 52) {
            m.running.erase(m.running.begin() + (long)which);
            return (rng.Chance(50) ? "FinishAsyncDraw " : "CancelAsyncDraw ") + handle;
        }
        const std::string layer = !r.layer.empty() ? r.layer : N(Layer());
        switch (rng.Below(15)) {
        case 0: return "RemoveLayer " + layer;
        case 1: return "ShowLayerFX " + layer + " " + Effect();
        case 2: {
            // A second effect on its layer, refused while the first runs.
            const int k = ++m.handles;
            m.running.push_back({k, ""});
            return (rng.Chance(50) ? "ShowLayerFX " : "RemoveLayerFX ") + layer + " " + Effect(true) + " -> a" + N(k);
        }
        case 3: return "HideLayerFX " + layer + " " + Effect();
        case 4: return "MoveLayer " + layer + " " + Way() + " {speed=" + N(rng.Pick<int>({20, 40})) + "}";
        case 5: return Restyle(layer);
        case 6:
            if (!m.layersOn) return Draw();
            m.output = Output::kLayer;
            m.selectSteps = 0;
            return "SelectLayer " + layer;
        case 7: return rng.Chance(50) ? "FreeLayers" : "FreeLayers 1";
        case 8: return "Cls " + Hex(Colour());
        case 9:
            return "ScaleBrush " + N(rng.Pick<int>({ids.brush, ids.masked})) + " " + N(Size(8, 40)) + " " +
                   N(Size(8, 30));
        case 10:
            // The brush an effect or a move shows, drawn into.
            m.output = Output::kBrush;
            m.selectSteps = 0;
            return "SelectBrush " + N(rng.Pick<int>({ids.brush, ids.masked}));
        case 11: return Resize();
        case 12: return ShowPicture();
        case 13: return m.layersOn ? "DisableLayers" : "EnableLayers";
        default: return rng.Chance(50) ? "BeginDoubleBuffer" : "BeginDoubleBuffer true";
        }
    }

    // Another picture on display: its sprites and every asynchronous object go.
    void Show(int picture) {
        if (picture != m.shown || picture == -1) m.running.clear();
        m.shown = picture;
        m.sprite = false;
    }

    std::string Resize() {
        const auto [w, h] = rng.Pick(kDisplaySizes);
        return "ChangeDisplaySize " + N(w) + " " + N(h);
    }

    // Another picture on display, plainly or through a synchronous transition.
    std::string ShowPicture() {
        const int picture = rng.Chance(30) ? m.shown : rng.Pick<int>({ids.picture1, ids.picture2});
        if (m.doubleBuffer) return "";
        Show(picture);
        if (rng.Chance(60)) return "DisplayBGPic " + N(picture);
        return "DisplayTransitionFX " + N(picture) + " " + Effect();
    }

    // Ends the selection; what was drawn into a picture or a brush is shown afterwards.
    std::string EndSelection() {
        const Output was = m.output;
        m.output = Output::kDisplay;
        if (was == Output::kPicture && rng.Chance(60)) {
            const int picture = m.selected;
            if (rng.Chance(65))
                followUps.push_back("DisplayBGPic " + N(picture));
            else
                followUps.push_back("DisplayTransitionFX " + N(picture) + " " + Effect());
            Show(picture);
        } else if ((was == Output::kBrush || was == Output::kMask || was == Output::kAlpha) && rng.Chance(60)) {
            if (m.layersOn) m.Layers()++;
            followUps.push_back("DisplayBrush " + N(ids.target) + " " + Position() + DrawOptions());
        }
        return "EndSelect";
    }

    // A display-mode step: full screen and back, or window options that open the window anew (the
    // adapter's hardware double buffer and every other object live on through them).
    std::string ModeStep() {
        switch (modes.Below(4)) {
        case 0: return "ChangeDisplayMode 2";
        case 1: return "ChangeDisplayMode 1";
        case 2: return "ChangeDisplayMode 2 " + N(kW + 16) + " " + N(kH + 8);
        default: return std::string("SetDisplayAttributes {borderless=") + (modes.Chance(50) ? "false}" : "true}");
        }
    }

    // The next step; "" when the chosen kind does not fit the state (the caller draws again).
    std::string Step() {
        if (modes.Chance(5)) return ModeStep();
        if (m.output != Output::kDisplay) {
            // A selection draws a few times, then ends; now and then another kind of step meets it.
            if (++m.selectSteps > 3 && rng.Chance(50)) return EndSelection();
            if (rng.Chance(8)) return rng.Chance(50) && !m.running.empty() ? AsyncStep() : AnyStep();
            return Draw();
        }
        if (!m.running.empty() && rng.Chance(45)) return AsyncStep();
        return AnyStep();
    }

    std::string AnyStep() {
        const int roll = rng.Below(100);
        if (roll < 36) return Draw();
        if (roll < 56) return m.layersOn && m.Layers() > 0 ? LayerCommand() : "";
        if (roll < 61) {
            // Clip regions.
            const int choice = rng.Below(3);
            if (choice == 0) return "SetClipRegion 0";
            return "SetClipRegion " + N(choice == 1 ? ids.clip1 : ids.clip2);
        }
        if (roll < 68) {
            // Selections.
            if (m.doubleBuffer || m.output != Output::kDisplay) return "";
            m.selectSteps = 0;
            const int other = m.shown == ids.picture1 ? ids.picture2 : ids.picture1;
            switch (rng.Below(7)) {
            case 0:
                if (!m.layersOn) return "";
                m.output = Output::kPictureLayers;
                m.selected = 0;
                return "SelectBGPic nil 2";
            case 1:
                // Another picture in layers mode: the draws become its layers, shown with it.
                if (!m.layersOn) return "";
                m.output = Output::kPictureLayers;
                m.selected = other;
                return "SelectBGPic " + N(other) + " 2";
            case 2:
                m.output = Output::kPicture;
                m.selected = other;
                return "SelectBGPic " + N(other) + " " + N(rng.Range(0, 1));
            case 3: m.output = Output::kBrush; return "SelectBrush " + N(ids.target) + " " + N(rng.Range(0, 1));
            case 4: m.output = Output::kMask; return "SelectMask " + N(ids.target);
            case 5: m.output = Output::kAlpha; return "SelectAlphaChannel " + N(ids.target);
            default:
                if (!m.layersOn || m.Layers() == 0) return "";
                m.output = Output::kLayer;
                return "SelectLayer " + N(Layer());
            }
        }
        if (roll < 73) {
            // Double buffering, the hardware form asked for now and then; refused with layers.
            if (m.doubleBuffer) {
                if (rng.Chance(60)) return "Flip";
                m.doubleBuffer = false;
                return "EndDoubleBuffer";
            }
            if ((m.layersOn || m.Layers() > 0 || m.sprite) && rng.Chance(85)) return "";
            if (!m.layersOn && m.Layers() == 0 && !m.sprite) m.doubleBuffer = true;
            // Both buffers start black; a frame loop draws its first frame whole, others draw on.
            if (rng.Chance(50)) followUps.push_back("Cls " + Hex(Colour()));
            return rng.Chance(40) ? "BeginDoubleBuffer true" : "BeginDoubleBuffer";
        }
        if (roll < 80) {
            // Synchronous effects; they end double buffering first.
            m.doubleBuffer = false;
            switch (rng.Below(6)) {
            case 0:
                if (m.layersOn) m.Layers()++;
                return "DisplayBrushFX " + N(rng.Pick<int>({ids.brush, ids.masked})) + " " + Position() + " " +
                       Effect();
            case 1:
                if (m.layersOn) m.Layers()++;
                return "DisplayTextObjectFX " + N(ids.text) + " " + Position() + " " + Effect();
            case 2: {
                if (m.layersOn) m.Layers()++;
                const int w = Size(8, 40), h = Size(8, 30);
                return "DisplayBGPicPartFX " + N(rng.Pick<int>({ids.picture1, ids.picture2})) + " " +
                       N(rng.Range(0, kW - w)) + " " + N(rng.Range(0, kH - h)) + " " + N(w) + " " + N(h) + " " +
                       Effect();
            }
            case 3:
                // The screen is cleared through a picture of its own, which stays shown.
                Show(-1);
                return "ClearScreen " + N(rng.Range(0, 139)) + " " + Hex(Colour()) +
                       " {speed=" + N(rng.Pick<int>({20, 40, 80})) + "}";
            default: return ShowPicture();
            }
        }
        if (roll < 87) return AsyncStart();
        if (roll < 90) {
            // Layers on and off; a layer-scaled display keeps them on.
            if (m.doubleBuffer) return "";
            if (m.layersOn) {
                if (m.layerScaled) return rng.Chance(20) ? "DisableLayers" : "";
                m.layersOn = false;
                return "DisableLayers";
            }
            if (m.sprite) return "";
            m.layersOn = true;
            return "EnableLayers";
        }
        if (roll < 92) {
            // A sprite over the picture; refused with layers.
            if ((m.layersOn && rng.Chance(80)) || m.doubleBuffer) return "";
            if (m.sprite && rng.Chance(30)) {
                m.sprite = false;
                return "RemoveSprite " + N(ids.sprite);
            }
            m.sprite = !m.layersOn;
            return "DisplaySprite " + N(ids.sprite) + " " + Position();
        }
        if (roll < 94) return Resize();
        // Drawing state.
        switch (rng.Below(4)) {
        case 0: return "SetFillStyle " + N(rng.Chance(75) ? 1 : 0);
        case 1: return "SetFormStyle " + N(rng.Chance(50) ? 16 : 1);
        case 2: return "SetFontColor " + Hex(Colour());
        default: {
            if (m.doubleBuffer) return "";
            const int picture = rng.Pick<int>({ids.picture1, ids.picture2});
            Show(picture);
            return "DisplayBGPic " + N(picture);
        }
        }
    }
};

// What is done to the window between the other steps, drawn apart from them so that they stay as
// they were: the user minimises and restores it or moves it to the other monitor and back (not on
// a display that an adapter shows: the input script reaches the player's own windows), or the
// script hides and shows it. "User..." steps come from the input script (UserStepCode).
struct WindowSteps {
    Rng rng;
    bool minimized = false, hidden = false, onSecond = false;

    std::string Step(bool userWindow) {
        switch (rng.Below(userWindow ? 3 : 1)) {
        case 0: hidden = !hidden; return hidden ? "HideDisplay" : "ShowDisplay";
        case 1: minimized = !minimized; return minimized ? "UserMinimize" : "UserRestore";
        default: onSecond = !onSecond; return onSecond ? "UserMove 2200 100" : "UserMove 300 200";
        }
    }
};

bool IsUserStep(const std::string& step) { return step.compare(0, 4, "User") == 0; }

// A patterned picture: a colour and three boxes.
std::vector<std::string> PatternedPicture(Rng& rng, int id) {
    std::vector<std::string> lines = {
        "CreateBGPic " + N(id) + " " + N(kW) + " " + N(kH) + " " + Hex(rng.Pick(kColours)),
        "SelectBGPic " + N(id) + " 0"};
    for (int i = 0; i < 3; i++)
        lines.push_back("Box " + N(rng.Range(0, kW - 20)) + " " + N(rng.Range(0, kH - 16)) + " " + N(rng.Range(8, 40)) +
                        " " + N(rng.Range(6, 30)) + " " + Hex(rng.Pick(kColours)));
    lines.push_back("EndSelect");
    return lines;
}

Sequence Generate(uint64_t seed, int index) {
    Rng rng(seed);
    Sequence s;
    s.seed = seed;
    const int display = rng.Below(10);  // 3 in 10 unscaled, 3 auto-scaled, 4 layer-scaled
    s.scale = display < 3   ? Scale::kNone
              : display < 6 ? rng.Pick<Scale>({Scale::kAuto2, Scale::kAuto15, Scale::kAutoBoxed})
                            : rng.Pick<Scale>({Scale::kLayer2, Scale::kLayer15, Scale::kLayerBoxed});
    s.layers = rng.Chance(60) || ScaleOf(s.scale).mode == 2;  // a layer-scaled display has layers on
    s.adapter = rng.Chance(20) ? rng.Pick(kAdapters) : "";
    s.ids = ObjectsOf(index);
    const Objects& o = s.ids;
    std::vector<std::string>& setup = s.setup;
    setup.push_back("SetFillStyle 1");
    setup.push_back("SetFormStyle 1");
    for (int picture : {o.picture1, o.picture2})
        for (const std::string& line : PatternedPicture(rng, picture)) setup.push_back(line);
    setup.push_back("DisplayBGPic " + N(o.picture1));
    const uint32_t key = 0x010203;
    for (const std::string& line : std::vector<std::string>{
             "CreateBrush " + N(o.brush) + " 24 16 " + Hex(rng.Pick(kColours)),
             "SelectBrush " + N(o.brush),
             "Box 4 4 10 6 " + Hex(rng.Pick(kColours)),
             "EndSelect",
             "CreateBrush " + N(o.masked) + " 20 20 " + Hex(key),
             "SelectBrush " + N(o.masked),
             "Circle 1 1 8 " + Hex(rng.Pick(kColours)),
             "EndSelect",
             "SetBrushTransparency " + N(o.masked) + " " + Hex(key),
             "CreateBrush " + N(o.target) + " 32 24 " + Hex(rng.Pick(kColours)),
             "CreateBrush " + N(o.strip) + " 32 12 " + Hex(rng.Pick(kColours)),
             "SelectBrush " + N(o.strip),
             "Box 16 0 16 12 " + Hex(rng.Pick(kColours)),
             "EndSelect",
             "CreateAnim " + N(o.anim) + " " + N(o.strip) + " 16 12 2 2",
             "SetFont \"Bitstream Vera Sans\" 12",
             "SetFontColor " + Hex(rng.Pick(kColours)),
             "CreateTextObject " + N(o.text) + " \"Text\"",
             "StartPath " + N(o.path),
             "AddBoxToPath " + N(o.path) + " 0 0 14 10",
             "AddCircleToPath " + N(o.path) + " 18 8 6",
             "CreateSprite " + N(o.sprite) + " 3 " + N(o.masked),
             "CreateClipRegion " + N(o.clip1) + " 14 " + N(rng.Range(0, 30)) + " " + N(rng.Range(0, 20)) + " " +
                 N(rng.Range(30, 60)) + " " + N(rng.Range(20, 50)),
             "CreateClipRegion " + N(o.clip2) + " 14 " + N(rng.Range(40, 70)) + " " + N(rng.Range(30, 50)) + " " +
                 N(rng.Range(10, 24)) + " " + N(rng.Range(10, 20)),
         })
        setup.push_back(line);
    Generator g{Rng(rng.Next()), Model{}, s.ids, {}, Rng(seed ^ 0x6D6F646573ull), Rng(seed ^ 0x706C61636573ull)};
    g.m.layersOn = s.layers;
    g.m.layerScaled = ScaleOf(s.scale).mode == 2;
    g.m.shown = o.picture1;
    const int count = rng.Range(8, 36);
    WindowSteps window{Rng(seed ^ 0x77696E646F77ull)};
    int windowSteps = 0;
    while ((int)s.steps.size() - windowSteps < count) {
        const std::string step = g.Step();
        if (!step.empty()) s.steps.push_back(step);
        for (const std::string& next : g.followUps) s.steps.push_back(next);
        g.followUps.clear();
        if (window.rng.Chance(10)) {
            s.steps.push_back(window.Step(s.adapter.empty()));
            windowSteps++;
        }
    }
    // The end does not follow the model, so that it still fits when steps are dropped: a step that
    // has nothing to end is refused and changes nothing. The adapter's hardware double buffer is
    // ended: SaveSnapshot cannot read it.
    s.finish = {"ChangeDisplayMode 1", "EndSelect"};
    if (windowSteps > 0) s.finish.insert(s.finish.begin(), {"UserRestore", "ShowDisplay"});
    if (!s.adapter.empty()) {
        if (rng.Chance(50)) s.finish.push_back("Flip");
        s.finish.push_back("EndDoubleBuffer");
    } else {
        s.finish.push_back(rng.Chance(50) ? "Flip" : "EndDoubleBuffer");
    }
    return s;
}

// ---- The applet ----

// The command line that makes the sequence's display.
std::string CreateDisplayLine(const Sequence& s) {
    const ScaleRow& row = ScaleOf(s.scale);
    std::string line = "CreateDisplay " + N(s.ids.display) + " {width=" + N(kW) + " height=" + N(kH) +
                       " borderless=true layers=" + (s.layers ? "true" : "false");
    if (row.mode) line += " scalemode=" + N(row.mode) + " scalewidth=" + N(row.width) + " scaleheight=" + N(row.height);
    if (row.boxed) line += " keepproportions=true";
    return line + "}";
}

// The number of handles the steps keep: the largest K of their "-> aK".
int HandleCount(const Sequence& s) {
    int count = 0;
    for (const std::string& step : s.steps) {
        const std::string kept = KeptHandle(step);
        if (!kept.empty()) count = std::max(count, std::atoi(kept.c_str() + 1));
    }
    return count;
}

// What shows display d's window at the end, and after a whole refresh: the headless driver's
// snapshot, or the frame the adapter left.
std::string WindowFile(const Sequence& s, bool refreshed) {
    const bool named = ScaleOf(s.scale).mode != 2 || refreshed;
    return std::string(named ? "display-" : "window-") + N(s.ids.display) + (s.adapter.empty() ? ".png" : ".frame");
}

// The code of a step of the user (IsUserStep): the applet sets its window's title, the input script
// waits for that title and then acts (UserInput), and the applet waits (two seconds at most) until
// the display reports what the user did: the window minimised, shown again, or on the monitor it
// went to (a full screen stays where it is). The answer is what it reports then.
std::string UserStepCode(int display, const std::string& step, const std::string& label) {
    const std::vector<std::string> words = Tokens(step);
    const bool move = words[0] == "UserMove";
    const int attribute = move ? 86 : 40;  // ATTRMONITOR, ATTRSTATE
    const int value = move ? (std::atoi(words[1].c_str()) >= 1920 ? 2 : 1) : words[0] == "UserMinimize" ? 2 : 1;
    const auto read = [&](int a) {
        return "    GETGLOBAL r0 \"getattribute\"\n    LOADK r1 21\n    LOADK r2 " + N(display) + "\n    LOADK r3 " +
               N(a) + "\n    CALL r0 4 2\n";
    };
    const std::string at = "user" + label, done = at + "done", wait = at + "wait";
    // The wait lets the script see the title, also when the display reports the state already.
    std::string code = CallCode("SetTitle \"u" + label + "\"") + CallCode("Wait 1 1") + "    LOADK r229 2000\n" + at +
                       ":\n" + read(attribute) + "    LOADK r228 " + N(value) + "\n    EQ 1 r0 r228\n    JMP " + done +
                       "\n";
    if (move) code += read(42) + "    LOADK r228 2\n    EQ 1 r0 r228\n    JMP " + done + "\n";  // ATTRMODE
    code += "    SUB r229 r229 1\n    LT 1 0 r229\n    JMP " + wait + "\n    JMP " + done + "\n" + wait + ":\n" +
            CallCode("Wait 1 1") + "    JMP " + at + "\n" + done + ":\n" + read(attribute) +
            "    SETGLOBAL r0 \"result\"\n";
    return code;
}

// The input script's lines of a step of the user.
std::string UserInput(int display, const std::string& step, const std::string& label) {
    const std::vector<std::string> words = Tokens(step);
    const std::string to = "+0 @" + N(display) + " ";
    const std::string act = words[0] == "UserMinimize"  ? "minimize"
                            : words[0] == "UserRestore" ? "restore"
                                                        : "windowmove " + words[1] + " " + words[2];
    return to + "waittitle \"u" + label + "\"\n" + to + act + "\n";
}

// The input script of the sequences of a player: the lines of their users' steps, in turn.
std::string InputText(const std::vector<Sequence>& sequences) {
    std::string text;
    for (const Sequence& s : sequences) {
        const int d = s.ids.display;
        for (size_t i = 0; i < s.steps.size(); i++)
            if (IsUserStep(s.steps[i])) text += UserInput(d, s.steps[i], N(d) + "." + N(i + 1));
        for (const std::string& line : s.finish)
            if (IsUserStep(line) && s.adapter.empty()) text += UserInput(d, line, N(d) + ".finish");
    }
    return text;
}

// The code of one sequence: the display, the objects and each step, each followed by what it left
// ("D.setup CODE", "D.I CODE RESULT"), the end, SaveSnapshot of the picture as picture-D.png, the
// window as display-D (for a layer-scaled display first kept as window-D, then written again after
// a whole refresh), the asynchronous objects still running cancelled ("D.cancel CODE RESULT"), and
// "D.end done".
std::string SequenceCode(const Sequence& s) {
    const int d = s.ids.display;
    const std::string scope = "h" + N(d) + "_";
    // The window's file as the driver or the adapter writes it when the display closes, renamed.
    auto keepWindow = [&](bool refreshed) {
        const std::string written = s.adapter.empty() ? "display-" + N(d) + ".png" : AdapterFrameFile(s.adapter);
        const std::string name = WindowFile(s, refreshed);
        return written == name ? "" : CallCode("Rename \"" + written + "\" \"" + name + "\"");
    };
    std::string code = CallCode(CreateDisplayLine(s)) + CallCode("OpenDisplay " + N(d));
    for (const std::string& line : s.setup) code += CallCode(line) + PrintErrorCode(N(d) + ".setup");
    for (size_t i = 0; i < s.steps.size(); i++) {
        const std::string label = N(d) + "." + N(i + 1);
        code += IsUserStep(s.steps[i]) ? UserStepCode(d, s.steps[i], label) + PrintStepAnswer(label)
                                       : StepCode(s.steps[i], scope, label, "skip" + N(d) + "_" + N(i + 1));
    }
    for (const std::string& line : s.finish)
        if (!IsUserStep(line))
            code += CallCode(line);
        else if (s.adapter.empty())
            code += UserStepCode(d, line, N(d) + ".finish");
    code += CallCode("SaveSnapshot \"picture-" + N(d) + ".png\" 1 1") + PrintErrorCode(N(d) + ".snapshot") +
            PrintScaledSize(d, N(d) + ".scaled") + CallCode("CloseDisplay " + N(d)) + keepWindow(false);
    if (ScaleOf(s.scale).mode == 2)
        code += CallCode("OpenDisplay " + N(d)) + CallCode("BeginRefresh 1") + CallCode("EndRefresh") +
                PrintErrorCode(N(d) + ".refresh") + CallCode("CloseDisplay " + N(d)) + keepWindow(true);
    for (int k = 1; k <= HandleCount(s); k++)
        code += StepCode("CancelAsyncDraw @a" + N(k), scope, N(d) + ".cancel", "cancel" + N(d) + "_" + N(k));
    return code + CallCode("FreeDisplay " + N(d)) + PrintText(N(d) + ".end", "done");
}

std::string AppletText(const std::vector<Sequence>& sequences) {
    std::string body = CallCode("ExitOnError 0");
    for (const Sequence& s : sequences) body += SequenceCode(s);
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@random.qzs\"\n  .line 1\n" + body +
           "    RETURN r0 1\n.end\n";
}

// ---- What the steps answered, and what they must answer ----

// What a step left: its error code and its first result, as DebugPrint wrote them ("?" when the
// player printed nothing for it).
struct Answer {
    std::string code = "?", result;
};

// The answers of the sequence's steps, from the printed lines "D.I CODE RESULT".
std::vector<Answer> StepAnswers(const Sequence& s, const std::string& printed) {
    std::vector<Answer> answers(s.steps.size());
    std::istringstream lines(printed);
    const std::string prefix = N(s.ids.display) + ".";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::istringstream words(line.substr(prefix.size()));
        std::string label, code, result;
        words >> label >> code;
        std::getline(words, result);
        if (label.empty() || !std::isdigit((unsigned char)label[0])) continue;
        const size_t i = (size_t)std::atoi(label.c_str());
        if (i >= 1 && i <= answers.size()) answers[i - 1] = {code, result.empty() ? "" : result.substr(1)};
    }
    return answers;
}

// Errors that no step may leave: running out of memory or of bitmaps, an internal error.
bool IsFaultCode(const std::string& code) {
    for (const char* fault : {"1000", "1066", "1522", "1564", "1565"})
        if (code == fault) return true;
    return false;
}

// An asynchronous draw object as the answers show it: from the step that kept its handle to the
// one that ended it.
struct Started {
    int handle;           // K of aK
    std::string command;  // the command that started it
    bool layered;         // it draws into a layer of `picture`
    int picture;          // the picture on display when it started
    std::string layer;    // the name of that layer ("\"fK\""), "" when it has none
    int startedAt;        // the step that started it
    bool running = true;  // not ended, as far as the answers tell
    bool sure = true;     // false once an answer leaves open whether it ended
    int endedAt = -1;     // the step that ended it (or after which it may have)
};

// When a step must be refused.
enum class Due {
    kNamedLayerBusy,  // its layer, given by name, is the one a running object draws into
    kLayerBusy,       // a running object draws into a layer of the picture on display
    kRunning,         // an asynchronous object runs on the display (layers switched)
    kLayerScaled,     // the display scales its layers (layers switched off)
    kAsyncOption,     // it asks for an asynchronous form it has not
};

struct DueRow {
    const char* command;
    Due when;
    const char* code;
};

// The refusals the Parts give where steps meet running asynchronous objects and layer scaling;
// the first row of a command that holds counts.
const std::vector<DueRow>& DueRows() {
    static const std::vector<DueRow> rows = {
        {"ShowLayerFX", Due::kNamedLayerBusy, "1371"},   {"HideLayerFX", Due::kNamedLayerBusy, "1371"},
        {"RemoveLayerFX", Due::kNamedLayerBusy, "1371"}, {"RemoveLayer", Due::kNamedLayerBusy, "1372"},
        {"FreeLayers", Due::kLayerBusy, "1372"},         {"Cls", Due::kLayerBusy, "1372"},
        {"EnableLayers", Due::kRunning, "1329"},         {"DisableLayers", Due::kRunning, "1329"},
        {"DisableLayers", Due::kLayerScaled, "1313"},    {"DisplayTransitionFX", Due::kAsyncOption, "1055"},
    };
    return rows;
}

// Commands that start a selection of an output, and commands after which a layer that shows an
// object may have been replaced by a new one for it (which ends a move that slides the old one).
const std::vector<std::string> kSelects = {"SelectBrush", "SelectMask", "SelectAlphaChannel", "SelectBGPic",
                                           "SelectLayer"};
const std::vector<std::string> kReplacers = {"ScaleBrush",         "SelectBrush", "SelectMask",
                                             "SelectAlphaChannel", "SelectBGPic", "ChangeDisplaySize"};
// Commands that start an object that draws into the layer they name, and effects that show an
// object in a new top layer (named by the step after them).
const std::vector<std::string> kLayerStarts = {"ShowLayerFX", "HideLayerFX", "RemoveLayerFX", "MoveLayer"};
const std::vector<std::string> kNewLayerStarts = {"DisplayBrushFX", "DisplayTextObjectFX", "DisplayBGPicPartFX"};

bool In(const std::vector<std::string>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

struct PictureSize {
    int picture, width, height;
};

// The walk along a sequence's answers: the display's state that the refusals depend on, the
// objects started, the size of each picture; and what it found wrong.
struct Walk {
    bool layersOn, layerScaled;
    int shown;
    bool selected = false;
    bool sure = true;    // false once a handle of an ended object is used after another started
    int lastStart = -1;  // the step that started the newest object
    std::vector<Started> started;
    std::vector<PictureSize> sizes;
    std::string faults;

    PictureSize& SizeOf(int picture) {
        for (PictureSize& size : sizes)
            if (size.picture == picture) return size;
        sizes.push_back({picture, kW, kH});
        return sizes.back();
    }
    Started* Find(const std::string& handle) {
        for (Started& o : started)
            if ("@a" + N(o.handle) == handle) return &o;
        return nullptr;
    }
    bool Busy(const Started& o) const { return o.running && o.sure && o.layered && o.picture == shown; }
    bool Holds(Due when, const std::vector<std::string>& words) const {
        switch (when) {
        case Due::kNamedLayerBusy:
            return layersOn && !selected && words.size() > 1 && words[1][0] == '"' &&
                   std::any_of(started.begin(), started.end(),
                               [&](const Started& o) { return Busy(o) && o.layer == words[1]; });
        case Due::kLayerBusy:
            return layersOn && !selected &&
                   std::any_of(started.begin(), started.end(), [&](const Started& o) { return Busy(o); });
        case Due::kRunning:
            return layersOn == (words[0] == "DisableLayers") &&
                   std::any_of(started.begin(), started.end(), [](const Started& o) { return o.running && o.sure; });
        case Due::kLayerScaled: return layerScaled && layersOn && !selected;
        case Due::kAsyncOption: return std::find(words.begin(), words.end(), "async") != words.end();
        }
        return false;
    }
    void End(Started* o, int at) {
        o->running = false;
        o->endedAt = at;
    }

    void Step(int at, const std::string& step, const Answer& answer) {
        const std::vector<std::string> words = Tokens(CommandOf(step));
        const std::string& command = words[0];
        for (const DueRow& row : DueRows()) {
            if (row.command != command || (!sure && row.when != Due::kAsyncOption) || !Holds(row.when, words)) continue;
            if (answer.code == "0")
                faults += command + " left 0 where " + row.code + " is due: step " + N(at + 1) + "\n";
            break;
        }
        // A handle whose object ended may have been given to an object started since.
        Started* used = nullptr;
        for (const std::string& word : words)
            if (word[0] == '@') used = Find(word);
        if (used && (!used->running || !used->sure) && lastStart > used->endedAt) sure = false;
        if (answer.code != "0") {
            // An object that is not found has ended.
            if (used && (answer.code == "1041" || answer.code == "1326") && used->running) End(used, at);
            return;
        }
        const std::string kept = KeptHandle(step);
        if (!kept.empty() && !IsNil(answer.result)) {
            const bool named = In(kLayerStarts, command) && words[1][0] == '"';
            started.push_back({std::atoi(kept.c_str() + 1), command, layersOn && command != "MoveSprite", shown,
                               named ? words[1] : "", at});
            lastStart = at;
        }
        if (command == "SetLayerName" && words.size() > 2 && words[1] == "0" && !started.empty()) {
            Started& last = started.back();
            if (last.startedAt == at - 1 && last.layered && last.layer.empty() && In(kNewLayerStarts, last.command))
                last.layer = words[2];
        }
        if (used && command == "AsyncDrawFrame" && answer.result == "1") {
            // Without a frame a true answer ended it; a jump to its last frame leaves it to the next call.
            if (words.size() == 2)
                End(used, at);
            else
                used->sure = false, used->endedAt = at;
        }
        if (used && (command == "FinishAsyncDraw" || command == "CancelAsyncDraw")) End(used, at);
        if (In(kReplacers, command))
            for (Started& o : started)
                if (o.command.compare(0, 4, "Move") == 0) o.layered = false;
        // Another picture on display ends every asynchronous object.
        int picture = shown;
        if (command == "DisplayBGPic" || (command == "DisplayTransitionFX" && !Holds(Due::kAsyncOption, words)))
            picture = std::atoi(words[1].c_str());
        if (command == "ClearScreen") {
            picture = -(at + 1);  // a picture of its own
            const PictureSize size = SizeOf(shown);
            SizeOf(picture) = {picture, size.width, size.height};
        }
        if (picture != shown)
            for (Started& o : started)
                if (o.running) End(&o, at);
        shown = picture;
        if (command == "ChangeDisplaySize")
            SizeOf(shown) = {shown, std::atoi(words[1].c_str()), std::atoi(words[2].c_str())};
        if (command == "EnableLayers") layersOn = true;
        if (command == "DisableLayers") layersOn = false;
        if (In(kSelects, command)) selected = true;
        if (command == "EndSelect") selected = false;
    }
};

// Walks the sequence's answers: what the steps left that they may not, and the state at the end.
Walk WalkAnswers(const Sequence& s, const std::vector<Answer>& answers) {
    Walk walk;
    walk.layersOn = s.layers;
    walk.layerScaled = ScaleOf(s.scale).mode == 2;
    walk.shown = s.ids.picture1;
    for (size_t i = 0; i < s.steps.size(); i++) {
        if (IsFaultCode(answers[i].code)) walk.faults += "step " + N(i + 1) + " left error " + answers[i].code + "\n";
        walk.Step((int)i, s.steps[i], answers[i]);
    }
    return walk;
}

// ---- Comparing ----

using Image = PngImage;

// The window's image: the headless snapshot, or the adapter's frame.
Image ReadWindow(const std::string& path) {
    if (path.size() < 6 || path.compare(path.size() - 6, 6, ".frame") != 0) return ReadPng(path);
    const AdapterFrame frame = ReadAdapterFrame(path);
    return {frame.width, frame.height, frame.pixels};
}

// The source column (or row) of each window column (or row) of an auto-scaled display.
std::vector<int> ExactSamples(int source, int target) {
    std::vector<int> samples;
    for (int i = 0; i < target; i++) samples.push_back((int)((int64_t)i * source / target));
    return samples;
}

std::string SizeOf(const Image& image) {
    return image.pixels.empty() ? "none" : N(image.width) + " x " + N(image.height);
}

// The picture at the window's size, sampled at the given columns and rows.
Image Sampled(const Image& picture, const std::vector<int>& columns, const std::vector<int>& rows) {
    Image scaled{(int)columns.size(), (int)rows.size(), {}};
    for (int y : rows)
        for (int x : columns) scaled.pixels.push_back(picture.pixels[(size_t)y * picture.width + x]);
    return scaled;
}

// "" when the window shows the expected image, else how many pixels differ and where.
std::string Difference(const Image& window, const Image& expected) {
    long differing = 0;
    int left = window.width, right = -1, top = window.height, bottom = -1;
    std::string first;
    for (int y = 0; y < window.height; y++)
        for (int x = 0; x < window.width; x++) {
            const size_t i = (size_t)y * window.width + x;
            if (window.pixels[i] == expected.pixels[i]) continue;
            if (differing++ == 0)
                first = " (at " + N(x) + ", " + N(y) + ": " + Hex(window.pixels[i]) + " instead of " +
                        Hex(expected.pixels[i]) + ")";
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (differing == 0) return "";
    return N(differing) + " pixels differ, within x " + N(left) + ".." + N(right) + ", y " + N(top) + ".." + N(bottom) +
           first;
}

// Colours that drawing the same thing at two sizes may give: each channel within 40.
bool Alike(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > 40) return false;
    return true;
}

// Whether some pixel of the image in columns x0..x1 and rows y0..y1 (cut to the image) has a
// colour alike to c.
bool HasAlike(const Image& image, int x0, int x1, int y0, int y1, uint32_t c) {
    for (int y = std::max(0, y0); y <= std::min(image.height - 1, y1); y++)
        for (int x = std::max(0, x0); x <= std::min(image.width - 1, x1); x++)
            if (Alike(image.At(x, y), c)) return true;
    return false;
}

// "" when the window of a layer-scaled display shows the picture's scene, else where it does not.
// Drawn at the window's size, edges, thin lines and smoothed pixels move by a pixel or change
// their shades, and borders keep their size in the window's pixels; what the scene holds does not
// change. A picture pixel is amiss when no window pixel that shows it, or one beside those, has a
// colour alike, and so is the picture pixel a window pixel shows when no picture pixel around that
// one has one; the window differs where a block of kBlock x kBlock picture pixels is amiss.
constexpr int kBlock = 5;
std::string SceneDifference(const Image& window, const Image& picture) {
    const int pw = picture.width, ph = picture.height, ww = window.width, wh = window.height;
    std::vector<char> amiss((size_t)pw * ph, 0);
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++)
            if (!HasAlike(window, x * ww / pw - 1, ((x + 1) * ww + pw - 1) / pw, y * wh / ph - 1,
                          ((y + 1) * wh + ph - 1) / ph, picture.At(x, y)))
                amiss[(size_t)y * pw + x] = 1;
    for (int j = 0; j < wh; j++)
        for (int i = 0; i < ww; i++) {
            const int x = i * pw / ww, y = j * ph / wh;
            if (!HasAlike(picture, x - 1, x + 1, y - 1, y + 1, window.At(i, j))) amiss[(size_t)y * pw + x] = 1;
        }
    long blocks = 0;
    int left = pw, right = -1, top = ph, bottom = -1;
    for (int y = 0; y + kBlock <= ph; y++)
        for (int x = 0; x + kBlock <= pw; x++) {
            bool block = true;
            for (int dy = 0; dy < kBlock && block; dy++)
                for (int dx = 0; dx < kBlock && block; dx++) block = amiss[(size_t)(y + dy) * pw + x + dx] != 0;
            if (!block) continue;
            blocks++;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (blocks == 0) return "";
    return N(blocks) + " blocks of " + N(kBlock) + " x " + N(kBlock) + " picture pixels amiss, from x " + N(left) +
           ".." + N(right) + ", y " + N(top) + ".." + N(bottom) + " (at " + N(left) + ", " + N(top) +
           " the picture has " + Hex(picture.At(left, top)) + ")";
}

// The part of the image at x, y of width x height (inside it).
Image Crop(const Image& image, int x, int y, int width, int height) {
    Image part{width, height, {}};
    for (int j = y; j < y + height; j++)
        for (int i = x; i < x + width; i++) part.pixels.push_back(image.At(i, j));
    return part;
}

// What the window of the sequence's display shows wrongly, one line each, or "". The picture
// shows at the scaled size the display reports, in the middle of the window; letterbox strips,
// black, fill the rest.
std::string Compare(const std::string& dir, const Sequence& s, const PictureSize& size, int scaledWidth,
                    int scaledHeight) {
    const ScaleRow& row = ScaleOf(s.scale);
    const int d = s.ids.display;
    const Image picture = ReadPng(dir + "/picture-" + N(d) + ".png");
    const Image window = ReadWindow(dir + "/" + WindowFile(s, false));
    std::string wrong;
    if (picture.width != size.width || picture.height != size.height)
        return "SaveSnapshot of the display: " + SizeOf(picture) + " instead of " + N(size.width) + " x " +
               N(size.height) + "\n";
    const int width = row.mode ? row.width : size.width, height = row.mode ? row.height : size.height;
    if (window.width != width || window.height != height)
        return "window: " + SizeOf(window) + " instead of " + N(width) + " x " + N(height) + "\n";
    if (scaledWidth < 1 || scaledHeight < 1 || scaledWidth > width || scaledHeight > height ||
        (!row.boxed && (scaledWidth != width || scaledHeight != height)))
        return "scaled size: " + N(scaledWidth) + " x " + N(scaledHeight) + " in a window of " + SizeOf(window) + "\n";
    const int left = (width - scaledWidth) / 2, top = (height - scaledHeight) / 2;
    long strips = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            strips += (x < left || x >= left + scaledWidth || y < top || y >= top + scaledHeight) && window.At(x, y);
    if (strips) wrong += "the letterbox strips: " + N(strips) + " pixels not black\n";
    const Image shown = Crop(window, left, top, scaledWidth, scaledHeight);
    if (row.mode == 2) {
        const Image refreshed = ReadWindow(dir + "/" + WindowFile(s, true));
        if (refreshed.width != width || refreshed.height != height)
            return "window after a whole refresh: " + SizeOf(refreshed) + "\n";
        const std::string difference = Difference(window, refreshed);
        if (!difference.empty()) wrong += "the window and the window after a whole refresh: " + difference + "\n";
        const std::string scene = SceneDifference(shown, picture);
        if (!scene.empty()) wrong += "the window and the picture's scene: " + scene + "\n";
        return wrong;
    }
    const Image exact =
        Sampled(picture, ExactSamples(picture.width, scaledWidth), ExactSamples(picture.height, scaledHeight));
    const std::string difference = Difference(shown, exact);
    return wrong + (difference.empty() ? "" : "the window and the picture: " + difference + "\n");
}

// How the player ended when it did not end well: the sanitizer's summary, else the last line it
// printed.
std::string Ending(const std::string& printed) {
    const size_t summary = printed.find("SUMMARY: ");
    if (summary != std::string::npos) return printed.substr(summary, printed.find('\n', summary) - summary);
    std::string last;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
    return last;
}

// Whether the player got to the end of the sequence (it freed the display).
bool Finished(const Sequence& s, const std::string& printed) {
    return ("\n" + printed).find("\n" + N(s.ids.display) + ".end ") != std::string::npos;
}

// What the sequence's snapshots and printed answers show wrongly, one line each, or "". A player
// that ended badly after its last sequence ("player status N" after what it printed) is blamed on
// that sequence.
std::string Check(const Sequence& s, const std::string& dir, const std::string& printed) {
    if (!Finished(s, printed)) return "the player ended during the sequence (" + Ending(printed) + ")\n";
    const int d = s.ids.display;
    const Walk walk = WalkAnswers(s, StepAnswers(s, printed));
    std::string faults = walk.faults;
    const size_t status = printed.rfind("\nplayer status ");
    if (status != std::string::npos &&
        printed.rfind(".end done\n") == printed.rfind("\n" + N(d) + ".end done\n") + N(d).size() + 1)
        faults += "the player ended with status " +
                  printed.substr(status + 15, printed.find('\n', status + 1) - status - 15) + " after the sequence (" +
                  Ending(printed) + ")\n";
    const std::string lines = "\n" + printed;
    for (const char* label : {"setup", "snapshot", "refresh", "cancel"}) {
        const std::string line = "\n" + N(d) + "." + label + " ";
        for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1)) {
            const size_t from = at + line.size();
            const std::string code = lines.substr(from, lines.find_first_of(" \n", from) - from);
            // A handle cancelled at the end may have ended before, or never have been kept.
            const bool gone = std::string(label) == "cancel" && (code == "1041" || code == "1326" || code == "skipped");
            if (code != "0" && !gone) faults += std::string(label) + " left error " + code + "\n";
        }
    }
    // The scaled size the display reported at the end ("D.scaled W H").
    int scaledWidth = 0, scaledHeight = 0;
    const size_t scaled = lines.find("\n" + N(d) + ".scaled ");
    if (scaled != std::string::npos)
        std::sscanf(lines.c_str() + scaled + N(d).size() + 9, "%d %d", &scaledWidth, &scaledHeight);
    Walk end = walk;
    return faults + Compare(dir, s, end.SizeOf(end.shown), scaledWidth, scaledHeight);
}

std::string Describe(const Sequence& s, const std::vector<Answer>& answers) {
    std::string text = "seed " + N((long long)s.seed) + ": display " + ScaleOf(s.scale).name + ", layers " +
                       (s.layers ? "on" : "off") + (s.adapter.empty() ? "" : ", adapter " + s.adapter) + "\n  objects:";
    for (const std::string& line : s.setup) text += " " + line + ";";
    text += "\n";
    for (size_t i = 0; i < s.steps.size(); i++) {
        const Answer& a = i < answers.size() ? answers[i] : Answer{};
        text += "  " + N(i + 1) + ". " + s.steps[i] + (a.code != "0" ? "   -> error " + a.code : "") +
                (!IsNil(a.result) && !a.result.empty() && a.code == "0" ? "   -> " + a.result : "") + "\n";
    }
    for (const std::string& line : s.finish) text += "  then " + line + "\n";
    return text;
}

// ---- Seeds ----

// The seeds of a list "5,17,40-45".
std::vector<uint64_t> SeedList(const std::string& text) {
    std::vector<uint64_t> all;
    std::istringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        const size_t dash = item.find('-');
        const uint64_t from = std::stoull(item.substr(0, dash));
        const uint64_t to = dash == std::string::npos ? from : std::stoull(item.substr(dash + 1));
        for (uint64_t seed = from; seed <= to; seed++) all.push_back(seed);
    }
    return all;
}

// The seeds of a batch: the fixed set, or QZ_RANDOM_SEEDS spread over the batches.
std::vector<uint64_t> BatchSeeds(int batch) {
    const char* env = std::getenv("QZ_RANDOM_SEEDS");
    const std::vector<uint64_t> all = SeedList(env && *env ? env : kFixedSeeds);
    std::vector<uint64_t> seeds;
    for (size_t i = (size_t)batch; i < all.size(); i += kBatches) seeds.push_back(all[i]);
    return seeds;
}

// A sequence written as a failure prints it (QZ_RANDOM_SCRIPT=FILE): the line "seed S: display
// SCALE, layers on|off[, adapter NAME]", the objects line (its first picture tells the ids the steps
// use; without it they are those of a player's first sequence), then the numbered steps ("3. Box
// 1 2 3 4 $FF0000"; an "-> error" note is dropped); the objects and the end are those of seed S.
// Edit the steps to try a variant.
bool ParseScript(const std::string& text, Sequence* s) {
    std::istringstream lines(text);
    std::string header;
    int index = 0;
    std::vector<std::string> steps;
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        line = line.substr(start);
        if (line.compare(0, 5, "seed ") == 0) {
            header = line;
        } else if (line.compare(0, 8, "objects:") == 0 && line.find("CreateBGPic ") != std::string::npos) {
            index = std::atoi(line.c_str() + line.find("CreateBGPic ") + 12) / 10 - 1;
        } else if (std::isdigit((unsigned char)line[0]) && line.find(". ") != std::string::npos) {
            std::string step = line.substr(line.find(". ") + 2);
            if (const size_t note = step.find("   -> "); note != std::string::npos) step.erase(note);
            steps.push_back(step);
        }
    }
    if (header.empty()) return false;
    *s = Generate(std::stoull(header.substr(5)), std::max(0, index));
    for (const ScaleRow& row : Scales())
        if (header.find(std::string("display ") + row.name + ",") != std::string::npos) s->scale = row.scale;
    s->layers = header.find("layers on") != std::string::npos;
    const size_t adapter = header.find(", adapter ");
    s->adapter =
        adapter == std::string::npos ? "" : header.substr(adapter + 10, header.find(' ', adapter + 10) - adapter - 10);
    s->steps = steps;
    return true;
}

// The kinds of a Check result: each line up to its colon ("the window and the picture"), for a
// step's error the error ("left error 1000"), for the player's end the whole line.
std::vector<std::string> FailureKinds(const std::string& failure) {
    std::vector<std::string> kinds;
    std::istringstream lines(failure);
    for (std::string line; std::getline(lines, line);) {
        const size_t error = line.find("left error");
        kinds.push_back(error != std::string::npos                     ? line.substr(error)
                        : line.compare(0, 16, "the player ended") == 0 ? line
                                                                       : line.substr(0, line.find(':')));
    }
    return kinds;
}

// Whether a failure shows every kind of an earlier one, so that a reduction keeps its fault.
bool FailsAlike(const std::string& failure, const std::string& earlier) {
    const std::vector<std::string> kinds = FailureKinds(failure);
    for (const std::string& kind : FailureKinds(earlier))
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return false;
    return !failure.empty();
}

class WindowPictureRandomE2E : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzrandomXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // The folder a player runs in: the test's own, or for an adapter a folder below it where the
    // player (a hard link, or a copy) has the adapter beside it under its name, as plugins are found.
    std::string RunDir(const std::string& adapter) {
        if (adapter.empty()) return dir;
        const std::string run = dir + "/" + adapter, player = BinaryDir() + "/bin/qzplayer";
        if (access((run + "/qzplayer").c_str(), X_OK) != 0) {
            EXPECT_EQ(
                std::system(("mkdir -p '" + run + "' && (ln -f '" + player + "' '" + run + "/qzplayer' 2>/dev/null" +
                             " || cp '" + player + "' '" + run + "/qzplayer') && cp '" + BinaryDir() +
                             "/test-plugins/drawadapter.qzp' '" + run + "/" + adapter + ".qzp'")
                                .c_str()),
                0);
        }
        return run;
    }

    // Runs the sequences (all shown alike) in one player; returns what it printed.
    std::string Play(const std::vector<Sequence>& sequences, const std::string& name) {
        const std::string adapter = sequences.front().adapter;
        const std::string text = AppletText(sequences), run = RunDir(adapter);
        const char* keep = std::getenv("QZ_RANDOM_KEEP");
        auto keepFile = [&](const std::string& suffix, const std::string& content) {
            if (!keep || !*keep) return;
            if (FILE* f = std::fopen((std::string(keep) + "/" + name + suffix).c_str(), "w")) {
                std::fputs(content.c_str(), f);
                std::fclose(f);
            }
        };
        keepFile(".qzs", text);
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(run + "/random.qza", bytes);
        const std::string input = InputText(sequences);
        keepFile(".input", input);
        WriteBytes(run + "/input.txt", std::vector<uint8_t>(input.begin(), input.end()));
        const std::string player = adapter.empty() ? BinaryDir() + "/bin/qzplayer" : run + "/qzplayer";
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + run + "' && rm -f *.png *.frame *.qzp.flip* *.qzp.log && QUARNELIX_DRIVER=headless " +
                "QUARNELIX_INPUT=input.txt QUARNELIX_SNAPSHOT_DIR='" + run + "' " + PlayerTimeout() + "'" + player +
                "' -QUIET -DEBUGDEVICE stdout random.qza 2>&1",
            &status);
        keepFile(".out", output);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : output + "\nplayer status " + N(status) + "\n";
    }

    // Drops steps while the sequence still fails in every way it failed; returns the shortest such.
    Sequence Reduce(Sequence s, const std::string& failure) {
        for (size_t chunk = s.steps.size() / 2; chunk >= 1; chunk /= 2) {
            for (size_t at = 0; at < s.steps.size();) {
                Sequence shorter = s;
                shorter.steps.erase(shorter.steps.begin() + (long)at,
                                    shorter.steps.begin() + (long)std::min(at + chunk, s.steps.size()));
                if (FailsAlike(Check(shorter, RunDir(s.adapter), Play({shorter}, "reduce")), failure))
                    s = shorter;
                else
                    at += chunk;
            }
            if (chunk == 1) break;
        }
        return s;
    }

    std::string dir;
};

TEST_P(WindowPictureRandomE2E, WindowShowsThePicture) {
    // The sequences of one player: those the player's driver shows, then those each adapter shows;
    // more seeds than a batch holds take several players.
    std::vector<std::vector<Sequence>> players;
    const std::vector<uint64_t> seeds = BatchSeeds(GetParam());
    std::vector<std::string> shows = {""};
    shows.insert(shows.end(), kAdapters.begin(), kAdapters.end());
    for (const std::string& adapter : shows) {
        std::vector<uint64_t> shownAlike;
        for (uint64_t seed : seeds)
            if (Generate(seed, 0).adapter == adapter) shownAlike.push_back(seed);
        for (size_t i = 0; i < shownAlike.size(); i++) {
            if (i % kSeedsPerBatch == 0) players.emplace_back();
            players.back().push_back(Generate(shownAlike[i], (int)(i % kSeedsPerBatch)));
        }
    }
    if (const char* script = std::getenv("QZ_RANDOM_SCRIPT"); script && *script) {
        players.clear();
        Sequence s;
        if (GetParam() == 0) {
            ASSERT_TRUE(ParseScript(ReadAll(script), &s)) << script << ": no \"seed\" line";
            players.push_back({s});
        }
    }
    std::vector<std::pair<Sequence, std::string>> failing;  // with what Check found
    std::string report;
    for (size_t p = 0; p < players.size(); p++) {
        // A player that ends during a sequence leaves the rest to another one.
        for (std::vector<Sequence> rest = players[p]; !rest.empty();) {
            const std::string printed = Play(rest, "batch-" + N(GetParam()) + "-" + N(p));
            size_t checked = 0;
            for (const Sequence& s : rest) {
                const std::string wrong = Check(s, RunDir(s.adapter), printed);
                checked++;
                if (!wrong.empty()) {
                    report += "\n" + wrong + Describe(s, StepAnswers(s, printed));
                    failing.push_back({s, wrong});
                }
                if (!Finished(s, printed)) break;
            }
            rest.erase(rest.begin(), rest.begin() + (long)checked);
        }
    }
    if (const char* reduce = std::getenv("QZ_RANDOM_REDUCE"); reduce && *reduce == '1')
        for (const auto& [failed, wrong] : failing) {
            const Sequence s = Reduce(failed, wrong);  // each run a player of its own
            const std::string printedAlone = Play({s}, "reduced");
            report +=
                "\nreduced: " + Check(s, RunDir(s.adapter), printedAlone) + Describe(s, StepAnswers(s, printedAlone));
        }
    if (!report.empty()) ADD_FAILURE() << report << "\nrerun a seed with QZ_RANDOM_SEEDS=<seed>";
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowPictureRandomE2E, ::testing::Range(0, kBatches));

}  // namespace

}  // namespace window_picture_random_e2e_test
