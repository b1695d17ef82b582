// End to end: seeded random sequences of commands, each on a display of its own, after which the
// window must show what the display's picture holds. A seed makes one sequence: a display
// (unscaled, auto-scaled or layer-scaled, layers on or off), a few objects, then random draws of
// every kind with random standard drawing options, layer commands, clip regions, selections,
// double buffering and synchronous effects, chosen from a model of the display's state so that
// most of them are accepted (the applet runs with ExitOnError off, so a refused command leaves its
// error and the sequence goes on). At the end the picture is saved with SaveSnapshot(SNAPDISPLAY)
// and the display closed, which writes the window's snapshot. The comparison:
// - unscaled: the window equals the picture, pixel for pixel;
// - auto-scaled: the window equals the picture scaled to the window's size, window column i showing
//   picture column floor(i * width / window width) (rows alike), whatever way the picture came;
// - layer-scaled: the layers are drawn at the window's size, so the picture is no pixel-exact
//   reference; the picture must have the picture's size, and the window must equal what the
//   display shows after a whole refresh (BeginRefresh(1), EndRefresh()) of the same state.
// Besides, no step may leave an error of running out of memory or bitmaps or an internal error,
// and the objects, SaveSnapshot and the refresh must leave none at all.
//
// One player runs a batch of seeds. QZ_RANDOM_SEEDS=FROM-TO (or a list, "5,17,40-45") runs those
// seeds instead of the fixed set, spread over the batches; QZ_RANDOM_REDUCE=1 drops steps of each
// failing sequence while it still fails and prints what is left; QZ_RANDOM_SCRIPT=FILE runs the
// sequence a failure printed (see ParseScript); QZ_RANDOM_KEEP=DIR writes every applet's text to
// DIR (qzasm DIR/batch-B-P.qzs -o a.qza, then run it headless).
#include <gtest/gtest.h>

#include <cairo.h>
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
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace window_picture_random_e2e_test {

namespace {

// The picture of every display, and the batches of the fixed set of seeds.
constexpr int kW = 96, kH = 72;
constexpr int kBatches = 8, kSeedsPerBatch = 32;  // a batch is one player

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
// $RRGGBB or $AARRGGBB colours, "texts", nil, true, false, [lists of numbers] and, last, a
// {key=value ...} table whose values are numbers, colours, texts or booleans.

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
std::string LoadScalar(const std::string& token, int r) {
    const std::string reg = "r" + N(r);
    if (token == "nil") return "    LOADNIL " + reg + " " + reg + "\n";
    if (token == "true" || token == "false")
        return "    LOADBOOL " + reg + " " + (token == "true" ? "1" : "0") + " 0\n";
    if (token[0] == '$')
        return "    LOADK " + reg + " " + N((long long)std::stoull(token.substr(1), nullptr, 16)) + "\n";
    return "    LOADK " + reg + " " + token + "\n";
}

// The code that builds the list whose tokens start at `at` (after "[") into register r; `at` ends
// after "]". The elements go through the registers above r, 32 at most.
std::string LoadList(const std::vector<std::string>& tokens, size_t& at, int r) {
    std::vector<std::string> items;
    while (tokens.at(at) != "]") items.push_back(tokens.at(at++));
    at++;
    std::string code = "    NEWTABLE r" + N(r) + " " + N(items.size()) + " 0\n";
    for (size_t i = 0; i < items.size(); i++) code += LoadScalar(items[i], r + 1 + (int)i);
    if (!items.empty()) code += "    SETLIST r" + N(r) + " " + N(items.size() - 1) + "\n";
    return code;
}

// The assembler text of a command line: the call, its results dropped.
std::string CallCode(const std::string& line) {
    const std::vector<std::string> tokens = Tokens(line);
    std::string name = tokens.at(0);
    for (char& c : name) c = (char)std::tolower((unsigned char)c);  // globals are lower case
    std::string code = "    GETGLOBAL r0 \"" + name + "\"\n";
    int r = 1;
    for (size_t at = 1; at < tokens.size(); r++) {
        if (tokens[at] == "[") {
            at++;
            code += LoadList(tokens, at, r);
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
                    code += LoadList(tokens, at, r + 2);
                } else {
                    code += LoadScalar(tokens.at(at++), r + 2);
                }
                code += "    SETTABLE r" + N(r) + " r" + N(r + 1) + " r" + N(r + 2) + "\n";
            }
            at++;
        } else {
            code += LoadScalar(tokens[at++], r);
        }
    }
    return code + "    CALL r0 " + N(r) + " 1\n";
}

// DebugPrint(label, GetLastError()).
std::string PrintErrorCode(const std::string& label) {
    return "    GETGLOBAL r0 \"debugprint\"\n    LOADK r1 \"" + label +
           "\"\n    GETGLOBAL r2 \"getlasterror\"\n    CALL r2 1 2\n    CALL r0 3 1\n";
}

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
enum class Scale { kNone, kAuto2, kAuto15, kLayer2, kLayer15 };

struct ScaleRow {
    Scale scale;
    const char* name;
    int mode;  // scalemode: 0 none, 1 auto, 2 layers
    int width, height;
};

const std::vector<ScaleRow>& Scales() {
    static const std::vector<ScaleRow> rows = {
        {Scale::kNone, "unscaled", 0, kW, kH},
        {Scale::kAuto2, "auto-scaled 2x", 1, kW * 2, kH * 2},
        {Scale::kAuto15, "auto-scaled 1.5x", 1, kW * 3 / 2, kH * 3 / 2},
        {Scale::kLayer2, "layer-scaled 2x", 2, kW * 2, kH * 2},
        {Scale::kLayer15, "layer-scaled 1.5x", 2, kW * 3 / 2, kH * 3 / 2},
    };
    return rows;
}

const ScaleRow& ScaleOf(Scale s) {
    for (const ScaleRow& row : Scales())
        if (row.scale == s) return row;
    return Scales()[0];
}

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

struct Model {
    bool layersOn = false;
    bool layerScaled = false;
    int shown = 0;                            // the picture on display
    std::vector<std::pair<int, int>> layers;  // layer count of each picture
    bool doubleBuffer = false;
    Output output = Output::kDisplay;
    int selectSteps = 0;  // draws since the selection began
    bool sprite = false;

    int& Layers() {
        for (auto& [picture, count] : layers)
            if (picture == shown) return count;
        layers.push_back({shown, 0});
        return layers.back().second;
    }
};

struct Sequence {
    uint64_t seed;
    Scale scale;
    bool layers;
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
    std::string followUp;  // a step that must come right after the one returned

    uint32_t Colour() { return rng.Pick(kColours); }
    // A shape colour: sometimes with a transparency level in its top byte.
    std::string ShapeColour() {
        const uint32_t c = Colour();
        return Hex(rng.Chance(15) ? c | (uint32_t)rng.Range(0x30, 0xC0) << 24 : c);
    }
    int X() { return rng.Range(-16, kW + 4); }
    int Y() { return rng.Range(-12, kH + 4); }
    int Size(int lo, int hi) { return rng.Range(lo, hi); }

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
        if (m.layersOn && m.output == Output::kDisplay) {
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
            line = "Box " + N(X()) + " " + N(Y()) + " " + N(Size(4, 40)) + " " + N(Size(4, 30)) + " " + ShapeColour() +
                   DrawOptions();
            break;
        case 1:
            line = "Circle " + N(X()) + " " + N(Y()) + " " + N(Size(3, 18)) + " " + ShapeColour() + DrawOptions();
            break;
        case 2:
            line = "Ellipse " + N(X()) + " " + N(Y()) + " " + N(Size(3, 20)) + " " + N(Size(3, 12)) + " " +
                   ShapeColour() + DrawOptions();
            break;
        case 3:
            line = "Line " + N(X()) + " " + N(Y()) + " " + N(X()) + " " + N(Y()) + " " + ShapeColour() + DrawOptions();
            break;
        case 4: {
            const int n = rng.Range(3, 5);
            std::string points;
            for (int i = 0; i < n; i++) points += (i ? " " : "") + N(rng.Range(0, 30)) + " " + N(rng.Range(0, 24));
            line =
                "Polygon " + N(X()) + " " + N(Y()) + " [" + points + "] " + N(n) + " " + ShapeColour() + DrawOptions();
            break;
        }
        case 5:
            line = "Arc " + N(X()) + " " + N(Y()) + " " + N(Size(4, 16)) + " " + N(Size(4, 12)) + " " +
                   N(rng.Range(0, 180)) + " " + N(rng.Range(190, 350)) + " " + ShapeColour() + DrawOptions();
            break;
        case 6:
            if (m.layersOn && m.output == Output::kDisplay) return Draw();  // points make no layers
            line = "Plot " + N(rng.Range(0, kW - 1)) + " " + N(rng.Range(0, kH - 1)) + " " + Hex(Colour());
            makesLayer = false;
            break;
        case 7:
            line = "TextOut " + N(X()) + " " + N(Y()) + " " +
                   rng.Pick<std::string>({"\"Qz\"", "\"Wg!\"", "\"Mouse\""}) + DrawOptions();
            break;
        case 8: line = "DisplayTextObject " + N(ids.text) + " " + N(X()) + " " + N(Y()) + DrawOptions(); break;
        case 9:
            line = "DrawPath " + N(ids.path) + " " + N(X()) + " " + N(Y()) + " " + ShapeColour() + DrawOptions();
            break;
        case 10:
            line = "DisplayBrush " + N(rng.Pick<int>({ids.brush, ids.masked, ids.target})) + " " + N(X()) + " " +
                   N(Y()) + DrawOptions();
            break;
        case 11:
            line = "DisplayBrushPart " + N(ids.brush) + " " + N(rng.Range(0, 12)) + " " + N(rng.Range(0, 8)) + " " +
                   N(X()) + " " + N(Y()) + " " + N(Size(4, 12)) + " " + N(Size(4, 8)) + DrawOptions();
            break;
        case 12:
            line = "DisplayAnimFrame " + N(ids.anim) + " " + N(X()) + " " + N(Y()) + " " + N(rng.Range(1, 2)) +
                   DrawOptions();
            break;
        case 13: {
            const int w = Size(8, 40), h = Size(8, 30);
            line = "DisplayBGPicPart " + N(rng.Pick<int>({ids.picture1, ids.picture2})) + " " +
                   N(rng.Range(0, kW - w)) + " " + N(rng.Range(0, kH - h)) + " " + N(w) + " " + N(h) + " " + N(X()) +
                   " " + N(Y()) + DrawOptions();
            break;
        }
        case 15:
            // Print writes at the cursor that Locate places.
            line = "Locate " + N(rng.Range(0, kW - 10)) + " " + N(rng.Range(0, kH - 10));
            followUp = "Print " + rng.Pick<std::string>({"\"Hi\"", "\"Wg!\""});
            break;
        default:
            if (m.output != Output::kDisplay && m.output != Output::kPictureLayers && rng.Chance(70)) return Draw();
            line = "Cls " + Hex(Colour());
            makesLayer = false;
            if (m.output == Output::kDisplay || m.output == Output::kPictureLayers) {
                if (m.layersOn) m.Layers() = 0;
                m.sprite = false;
            }
            break;
        }
        if (makesLayer && m.layersOn && (m.output == Output::kDisplay || m.output == Output::kPictureLayers))
            m.Layers()++;
        return line;
    }

    int Layer() { return rng.Range(1, std::max(1, m.Layers())); }

    // An effect: a type of the whole range, fast.
    std::string Effect() { return "{type=" + N(rng.Range(0, 139)) + " speed=" + N(rng.Pick<int>({20, 40, 80})) + "}"; }

    std::string LayerCommand() {
        const int n = m.Layers();
        switch (rng.Below(25)) {
        case 0: return "HideLayer " + N(Layer());
        case 1:
            return rng.Chance(50) ? "ShowLayer " + N(Layer()) : "ShowLayer " + N(Layer()) + " " + N(X()) + " " + N(Y());
        case 2: m.Layers() = std::max(0, n - 1); return "RemoveLayer " + N(Layer());
        case 3: return n >= 2 ? "SwapLayers " + N(Layer()) + " " + N(Layer()) : "LayerToFront " + N(Layer());
        case 4: return rng.Chance(50) ? "LayerToFront " + N(Layer()) : "LayerToBack " + N(Layer());
        case 5: return "SetLayerZPos " + N(Layer()) + " " + N(rng.Range(0, n));
        case 6: return "TranslateLayer " + N(Layer()) + " " + N(rng.Range(-20, 20)) + " " + N(rng.Range(-15, 15));
        case 7: {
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
            return "SetLayerStyle " + N(Layer()) + " " + Table(kv);
        }
        case 8: return "ScaleLayer " + N(Layer()) + " " + N(Size(6, 50)) + " " + N(Size(6, 40));
        case 9: return "RotateLayer " + N(Layer()) + " " + N(rng.Pick<int>({0, 15, 90, 135, 300}));
        case 10: return "SetLayerTransparency " + N(Layer()) + " " + N(rng.Range(0, 220));
        case 11: return "SetLayerTint " + N(Layer()) + " " + Hex(Colour()) + " " + N(rng.Range(0, 200));
        case 12:
            return "SetLayerShadow " + N(Layer()) + " " + (rng.Chance(75) ? "true" : "false") + " " + Hex(0x80000000u) +
                   " 5 " + N(rng.Range(1, 6)) + " " + N(rng.Range(0, 7));
        case 13:
            return "SetLayerBorder " + N(Layer()) + " " + (rng.Chance(75) ? "true" : "false") + " " + Hex(Colour()) +
                   " " + N(rng.Range(1, 4));
        case 14:
            return "SetLayerAnchor " + N(Layer()) + " " + Num(rng.Pick<double>({0, 0.5, 1})) + " " +
                   Num(rng.Pick<double>({0, 0.5, 1}));
        case 15: m.Layers() = 0; return rng.Chance(50) ? "FreeLayers" : "FreeLayers 1";
        case 16:
            m.Layers()++;
            return "InsertLayer " + N(rng.Range(1, n + 1)) + " 3 " + N(ids.brush) + " " + N(X()) + " " + N(Y());
        case 17:
            m.Layers()++;
            return "CreateLayer " + N(X()) + " " + N(Y()) + " " + N(Size(4, 30)) + " " + N(Size(4, 24)) +
                   " {color=" + Hex(Colour()) + "}";
        case 18: return "ShowLayerFX " + N(Layer()) + " " + Effect();
        case 19: return "NextFrame " + N(Layer());
        case 20: return "SetLayerStyle " + N(Layer()) + " {z=" + N(rng.Range(1, n)) + "}";
        case 21:
            return "SetLayerStyle " + N(Layer()) + " {clipregion=" + N(rng.Pick<int>({ids.clip1, ids.clip2, -1})) + "}";
        case 22:
            return "TransformLayer " + N(Layer()) + " " + Num(rng.Pick<double>({0.5, 1, 1.5})) + " " +
                   Num(rng.Pick<double>({0, 0.3})) + " " + Num(rng.Pick<double>({0, -0.2})) + " " +
                   Num(rng.Pick<double>({0.8, 1, 1.2}));
        case 23:
            m.Layers() = std::max(0, n - 1);
            return "UndoFX 3 " + N(rng.Pick<int>({ids.brush, ids.masked})) + " " + Effect();
        default:
            if (rng.Chance(50)) return "HideLayerFX " + N(Layer()) + " " + Effect();
            m.Layers() = std::max(0, n - 1);
            return "RemoveLayerFX " + N(Layer()) + " " + Effect();
        }
    }

    // The next step; "" when the chosen kind does not fit the state (the caller draws again).
    std::string Step() {
        const int roll = rng.Below(100);
        if (m.output != Output::kDisplay) {
            // A selection draws a few times, then ends.
            if (++m.selectSteps > 3 && rng.Chance(50)) {
                m.output = Output::kDisplay;
                return "EndSelect";
            }
            return Draw();
        }
        if (roll < 40) return Draw();
        if (roll < 62) return m.layersOn && m.Layers() > 0 ? LayerCommand() : "";
        if (roll < 68) {
            // Clip regions.
            const int choice = rng.Below(3);
            if (choice == 0) return "SetClipRegion 0";
            return "SetClipRegion " + N(choice == 1 ? ids.clip1 : ids.clip2);
        }
        if (roll < 76) {
            // Selections.
            if (m.doubleBuffer) return "";
            switch (rng.Below(6)) {
            case 0:
                if (!m.layersOn) return "";
                m.output = Output::kPictureLayers;
                m.selectSteps = 0;
                return "SelectBGPic nil 2";
            case 1: {
                const int picture = m.shown == ids.picture1 ? ids.picture2 : ids.picture1;
                m.output = Output::kPicture;
                m.selectSteps = 0;
                return "SelectBGPic " + N(picture) + " " + N(rng.Range(0, 1));
            }
            case 2:
                m.output = Output::kBrush;
                m.selectSteps = 0;
                return "SelectBrush " + N(ids.target);
            case 3:
                m.output = Output::kMask;
                m.selectSteps = 0;
                return "SelectMask " + N(ids.target);
            case 4:
                m.output = Output::kAlpha;
                m.selectSteps = 0;
                return "SelectAlphaChannel " + N(ids.target);
            default:
                if (!m.layersOn || m.Layers() == 0) return "";
                m.output = Output::kLayer;
                m.selectSteps = 0;
                return "SelectLayer " + N(Layer());
            }
        }
        if (roll < 82) {
            // Double buffering.
            if (m.doubleBuffer) {
                if (rng.Chance(60)) return "Flip";
                m.doubleBuffer = false;
                return "EndDoubleBuffer";
            }
            if (m.layersOn || m.Layers() > 0 || m.sprite) return "";
            m.doubleBuffer = true;
            // Both buffers start black; a frame loop draws its first frame whole, others draw on.
            if (rng.Chance(50)) followUp = "Cls " + Hex(Colour());
            return "BeginDoubleBuffer";
        }
        if (roll < 92) {
            // Synchronous effects; they end double buffering first.
            m.doubleBuffer = false;
            switch (rng.Below(6)) {
            case 0:
                if (m.layersOn) m.Layers()++;
                return "DisplayBrushFX " + N(rng.Pick<int>({ids.brush, ids.masked})) + " " + N(X()) + " " + N(Y()) +
                       " " + Effect();
            case 1:
                if (m.layersOn) m.Layers()++;
                return "DisplayTextObjectFX " + N(ids.text) + " " + N(X()) + " " + N(Y()) + " " + Effect();
            case 2: {
                if (m.layersOn) m.Layers()++;
                const int w = Size(8, 40), h = Size(8, 30);
                return "DisplayBGPicPartFX " + N(rng.Pick<int>({ids.picture1, ids.picture2})) + " " +
                       N(rng.Range(0, kW - w)) + " " + N(rng.Range(0, kH - h)) + " " + N(w) + " " + N(h) + " " +
                       Effect();
            }
            case 3:
                // The screen is cleared through a picture of its own, which stays shown.
                m.shown = -1;
                m.sprite = false;
                return "ClearScreen " + N(rng.Range(0, 139)) + " " + Hex(Colour()) +
                       " {speed=" + N(rng.Pick<int>({20, 40, 80})) + "}";
            default: {
                const int picture = rng.Chance(30) ? m.shown : rng.Pick<int>({ids.picture1, ids.picture2});
                m.shown = picture;
                m.sprite = false;
                return "DisplayTransitionFX " + N(picture) + " {type=" + N(rng.Range(0, 139)) +
                       " speed=" + N(rng.Pick<int>({20, 40, 80})) + "}";
            }
            }
        }
        if (roll < 95) {
            // Layers on and off.
            if (m.doubleBuffer) return "";
            if (m.layersOn) {
                if (m.layerScaled) return "";
                m.layersOn = false;
                return "DisableLayers";
            }
            if (m.sprite) return "";
            m.layersOn = true;
            return "EnableLayers";
        }
        if (roll < 97) {
            // A sprite over the picture.
            if (m.layersOn || m.doubleBuffer) return "";
            if (m.sprite && rng.Chance(30)) {
                m.sprite = false;
                return "RemoveSprite " + N(ids.sprite);
            }
            m.sprite = true;
            return "DisplaySprite " + N(ids.sprite) + " " + N(X()) + " " + N(Y());
        }
        // Drawing state.
        switch (rng.Below(4)) {
        case 0: return "SetFillStyle " + N(rng.Chance(75) ? 1 : 0);
        case 1: return "SetFormStyle " + N(rng.Chance(50) ? 16 : 1);
        case 2: return "SetFontColor " + Hex(Colour());
        default: {
            const int picture = rng.Pick<int>({ids.picture1, ids.picture2});
            if (m.doubleBuffer) return "";
            m.shown = picture;
            m.sprite = false;
            return "DisplayBGPic " + N(picture);
        }
        }
    }
};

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
    s.scale = Scales()[rng.Chance(40) ? 0 : rng.Range(1, 4)].scale;
    s.layers = rng.Chance(60) || ScaleOf(s.scale).mode == 2;  // a layer-scaled display has layers on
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
    Generator g{Rng(rng.Next()), Model{}, s.ids, ""};
    g.m.layersOn = s.layers;
    g.m.layerScaled = ScaleOf(s.scale).mode == 2;
    g.m.shown = o.picture1;
    const int count = rng.Range(8, 36);
    while ((int)s.steps.size() < count) {
        const std::string step = g.Step();
        if (!step.empty()) s.steps.push_back(step);
        if (!g.followUp.empty()) s.steps.push_back(g.followUp);
        g.followUp.clear();
    }
    // The end does not follow the model, so that it still fits when steps are dropped: a step that
    // has nothing to end is refused and changes nothing.
    s.finish = {"EndSelect", rng.Chance(50) ? "Flip" : "EndDoubleBuffer"};
    return s;
}

// ---- The applet ----

// The command line that makes the sequence's display.
std::string CreateDisplayLine(const Sequence& s) {
    const ScaleRow& row = ScaleOf(s.scale);
    std::string line = "CreateDisplay " + N(s.ids.display) + " {width=" + N(kW) + " height=" + N(kH) +
                       " borderless=true layers=" + (s.layers ? "true" : "false");
    if (row.mode) line += " scalemode=" + N(row.mode) + " scalewidth=" + N(row.width) + " scaleheight=" + N(row.height);
    return line + "}";
}

// The code of one sequence: the display, the objects and each step, each followed by the error it
// left ("D.setup CODE", "D.I CODE"), the end, SaveSnapshot of the picture as picture-D.png and the window's snapshot
// display-D.png (for a layer-scaled display first kept as window-D.png, then written again after a
// whole refresh).
std::string SequenceCode(const Sequence& s) {
    const int d = s.ids.display;
    std::string code = CallCode(CreateDisplayLine(s)) + CallCode("OpenDisplay " + N(d));
    for (const std::string& line : s.setup) code += CallCode(line) + PrintErrorCode(N(d) + ".setup");
    for (size_t i = 0; i < s.steps.size(); i++) code += CallCode(s.steps[i]) + PrintErrorCode(N(d) + "." + N(i + 1));
    for (const std::string& line : s.finish) code += CallCode(line);
    code += CallCode("SaveSnapshot \"picture-" + N(d) + ".png\" 1 1") + PrintErrorCode(N(d) + ".snapshot") +
            CallCode("CloseDisplay " + N(d));
    if (ScaleOf(s.scale).mode == 2)
        code += CallCode("Rename \"display-" + N(d) + ".png\" \"window-" + N(d) + ".png\"") +
                CallCode("OpenDisplay " + N(d)) + CallCode("BeginRefresh 1") + CallCode("EndRefresh") +
                PrintErrorCode(N(d) + ".refresh") + CallCode("CloseDisplay " + N(d));
    return code + CallCode("FreeDisplay " + N(d));
}

std::string AppletText(const std::vector<Sequence>& sequences) {
    std::string body = CallCode("ExitOnError 0");
    for (const Sequence& s : sequences) body += SequenceCode(s);
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@random.qzs\"\n  .line 1\n" + body +
           "    RETURN r0 1\n.end\n";
}

// ---- Comparing ----

// The source column (or row) of each window column (or row) of an auto-scaled display.
std::vector<int> ExactSamples(int source, int target) {
    std::vector<int> samples;
    for (int i = 0; i < target; i++) samples.push_back((int)((int64_t)i * source / target));
    return samples;
}

struct Image {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

// The PNG's pixels at whatever size it has; no pixels when it cannot be read.
Image Read(const std::string& path) {
    Image image;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(png);
        image.height = cairo_image_surface_get_height(png);
        image.pixels = ReadPngPixels(path, image.width, image.height);
    }
    cairo_surface_destroy(png);
    return image;
}

std::string SizeOf(const Image& image) {
    return image.pixels.empty() ? "none" : N(image.width) + " x " + N(image.height);
}

// The picture at the window's size, sampled at the given columns and rows.
Image Sampled(const Image& picture, const std::vector<int>& columns, const std::vector<int>& rows) {
    Image scaled{{}, (int)columns.size(), (int)rows.size()};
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

// The error each step left, from the printed lines "D.I CODE".
std::vector<std::string> StepErrors(const Sequence& s, const std::string& printed) {
    std::vector<std::string> errors(s.steps.size(), "?");
    std::istringstream lines(printed);
    const std::string prefix = N(s.ids.display) + ".";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t blank = line.find(' ');
        const std::string label = line.substr(prefix.size(), blank - prefix.size());
        if (!label.empty() && std::isdigit((unsigned char)label[0])) {
            const size_t i = (size_t)std::atoi(label.c_str());
            if (i >= 1 && i <= errors.size()) errors[i - 1] = line.substr(blank + 1);
        }
    }
    return errors;
}

// What the snapshots of display d show wrongly, one line each, or "".
std::string Compare(const std::string& dir, const ScaleRow& row, int d) {
    const Image picture = Read(dir + "/picture-" + N(d) + ".png");
    const Image window = Read(dir + "/" + (row.mode == 2 ? "window-" : "display-") + N(d) + ".png");
    std::string wrong;
    if (picture.width != kW || picture.height != kH)
        wrong += "SaveSnapshot of the display: " + SizeOf(picture) + " instead of " + N(kW) + " x " + N(kH) + "\n";
    if (window.width != row.width || window.height != row.height)
        return wrong + "window: " + SizeOf(window) + " instead of " + N(row.width) + " x " + N(row.height) + "\n";
    if (row.mode == 2) {
        const Image refreshed = Read(dir + "/display-" + N(d) + ".png");
        if (refreshed.width != row.width || refreshed.height != row.height)
            return wrong + "window after a whole refresh: " + SizeOf(refreshed) + "\n";
        const std::string difference = Difference(window, refreshed);
        if (!difference.empty()) wrong += "the window and the window after a whole refresh: " + difference + "\n";
        return wrong;
    }
    if (!wrong.empty()) return wrong;
    const Image exact = Sampled(picture, ExactSamples(kW, row.width), ExactSamples(kH, row.height));
    const std::string difference = Difference(window, exact);
    return difference.empty() ? "" : "the window and the picture: " + difference + "\n";
}

// Errors that no step may leave: running out of memory or of bitmaps, an internal error.
bool IsFaultCode(const std::string& code) {
    for (const char* fault : {"1000", "1066", "1522", "1564", "1565"})
        if (code == fault) return true;
    return false;
}

// What the sequence's snapshots and printed errors show wrongly, one line each, or "".
std::string Check(const Sequence& s, const std::string& dir, const std::string& printed) {
    const int d = s.ids.display;
    std::string faults;
    const std::vector<std::string> errors = StepErrors(s, printed);
    for (size_t i = 0; i < errors.size(); i++)
        if (IsFaultCode(errors[i])) faults += "step " + N(i + 1) + " left error " + errors[i] + "\n";
    const std::string lines = "\n" + printed;
    for (const char* label : {"setup", "snapshot", "refresh"}) {
        const std::string line = "\n" + N(d) + "." + label + " ";
        for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + 1)) {
            const size_t from = at + line.size();
            if (lines.compare(from, 2, "0\n") != 0)
                faults +=
                    std::string(label) + " left error " + lines.substr(from, lines.find('\n', from) - from) + "\n";
        }
    }
    return faults + Compare(dir, ScaleOf(s.scale), d);
}

std::string Describe(const Sequence& s, const std::vector<std::string>& errors) {
    std::string text = "seed " + N((long long)s.seed) + ": display " + ScaleOf(s.scale).name + ", layers " +
                       (s.layers ? "on" : "off") + "\n  objects:";
    for (const std::string& line : s.setup) text += " " + line + ";";
    text += "\n";
    for (size_t i = 0; i < s.steps.size(); i++)
        text += "  " + N(i + 1) + ". " + s.steps[i] +
                (i < errors.size() && errors[i] != "0" ? "   -> error " + errors[i] : "") + "\n";
    for (const std::string& line : s.finish) text += "  then " + line + "\n";
    return text;
}

// ---- Seeds ----

// The seeds of a batch: the fixed set, or QZ_RANDOM_SEEDS spread over the batches.
std::vector<uint64_t> BatchSeeds(int batch) {
    std::vector<uint64_t> all;
    const char* env = std::getenv("QZ_RANDOM_SEEDS");
    if (env && *env) {
        std::istringstream list(env);
        for (std::string item; std::getline(list, item, ',');) {
            const size_t dash = item.find('-');
            const uint64_t from = std::stoull(item.substr(0, dash));
            const uint64_t to = dash == std::string::npos ? from : std::stoull(item.substr(dash + 1));
            for (uint64_t seed = from; seed <= to; seed++) all.push_back(seed);
        }
    } else {
        for (uint64_t seed = 1; seed <= (uint64_t)kBatches * kSeedsPerBatch; seed++) all.push_back(seed);
    }
    std::vector<uint64_t> seeds;
    for (size_t i = (size_t)batch; i < all.size(); i += kBatches) seeds.push_back(all[i]);
    return seeds;
}

// A sequence written as a failure prints it (QZ_RANDOM_SCRIPT=FILE): the line "seed S: display
// SCALE, layers on|off", the objects line (its first picture tells the ids the steps use; without
// it they are those of a player's first sequence), then the numbered steps ("3. Box 1 2 3 4
// $FF0000"; an "-> error" note is dropped); the objects and the end are those of seed S. Edit the
// steps to try a variant.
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
    s->steps = steps;
    return true;
}

// The kinds of a Check result: each line up to its colon ("the window and the picture"), or for a
// step's error the error ("left error 1000").
std::vector<std::string> FailureKinds(const std::string& failure) {
    std::vector<std::string> kinds;
    std::istringstream lines(failure);
    for (std::string line; std::getline(lines, line);) {
        const size_t error = line.find("left error");
        kinds.push_back(error != std::string::npos ? line.substr(error) : line.substr(0, line.find(':')));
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

    // Runs the sequences in one player; returns what it printed.
    std::string Play(const std::vector<Sequence>& sequences, const std::string& name) {
        const std::string text = AppletText(sequences);
        if (const char* keep = std::getenv("QZ_RANDOM_KEEP"); keep && *keep) {
            FILE* f = std::fopen((std::string(keep) + "/" + name + ".qzs").c_str(), "w");
            if (f) {
                std::fputs(text.c_str(), f);
                std::fclose(f);
            }
        }
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(text, &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/random.qza", bytes);
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && rm -f *.png && QUARNELIX_DRIVER=headless " + "QUARNELIX_SNAPSHOT_DIR='" + dir + "' " +
                PlayerTimeout() + "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout random.qza 2>&1",
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }

    // Drops steps while the sequence still fails in every way it failed; returns the shortest such.
    Sequence Reduce(Sequence s, const std::string& failure) {
        for (size_t chunk = s.steps.size() / 2; chunk >= 1; chunk /= 2) {
            for (size_t at = 0; at < s.steps.size();) {
                Sequence shorter = s;
                shorter.steps.erase(shorter.steps.begin() + (long)at,
                                    shorter.steps.begin() + (long)std::min(at + chunk, s.steps.size()));
                if (FailsAlike(Check(shorter, dir, Play({shorter}, "reduce")), failure))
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
    // The sequences of one player; more seeds than a batch holds take several players.
    std::vector<std::vector<Sequence>> players;
    const std::vector<uint64_t> seeds = BatchSeeds(GetParam());
    for (size_t i = 0; i < seeds.size(); i++) {
        if (i % kSeedsPerBatch == 0) players.emplace_back();
        players.back().push_back(Generate(seeds[i], (int)(i % kSeedsPerBatch)));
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
        const std::string printed = Play(players[p], "batch-" + N(GetParam()) + "-" + N(p));
        for (const Sequence& s : players[p]) {
            const std::string wrong = Check(s, dir, printed);
            if (wrong.empty()) continue;
            report += "\n" + wrong + Describe(s, StepErrors(s, printed));
            failing.push_back({s, wrong});
        }
    }
    if (const char* reduce = std::getenv("QZ_RANDOM_REDUCE"); reduce && *reduce == '1')
        for (const auto& [failed, wrong] : failing) {
            const Sequence s = Reduce(failed, wrong);  // each run a player of its own
            const std::string printedAlone = Play({s}, "reduced");
            report += "\nreduced: " + Check(s, dir, printedAlone) + Describe(s, StepErrors(s, printedAlone));
        }
    if (!report.empty()) ADD_FAILURE() << report << "\nrerun a seed with QZ_RANDOM_SEEDS=<seed>";
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowPictureRandomE2E, ::testing::Range(0, kBatches));

}  // namespace

}  // namespace window_picture_random_e2e_test
