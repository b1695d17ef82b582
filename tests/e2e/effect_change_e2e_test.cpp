// End to end: what a script changes while an asynchronous layer effect runs. Each row of the table
// starts an effect on a layer (ShowLayerFX of a hidden brush, brush part or anim layer, HideLayerFX
// or RemoveLayerFX of a shown one, or DisplayBrushFX), draws a few of its frames, makes one change (removes or restyles
// the layer, draws into or scales the brush it shows, resizes the display, ...), draws one frame more and then the
// frames to the effect's end. The change gives the error the row names; the effect goes on to its end without an error.
// After the frame that follows the change and at the end, SaveSnapshot of the display must be what the window shows
// (SaveSnapshot of the window, which is the headless window), and at the end the window must equal that of a control
// applet that makes the same change to the layer shown without an effect. Every row runs on a plain, an auto-scaled and
// a layer-scaled display (the window twice the picture's size), on a display of its own. More
// tables follow below: situations set up around a running effect, effects finished early, and
// effects compared with a twin (hide effects drawn anew in their middle, the pixel zoom in a layer).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "asm/asm.h"
#include "e2e/applet_calls.h"
#include "e2e/player_run.h"
#include "e2e/png_pixels.h"

namespace effect_change_e2e_test {

namespace {

constexpr int kW = 96, kH = 48;
constexpr uint32_t kBackground = 0x102030;

std::string N(long long v) { return std::to_string(v); }

// A display mode: the fields of the display's table that set it, "key=value,...".
struct Mode {
    const char* name;
    const char* test;  // the name of its test
    const char* fields;
};
const Mode kModes[] = {
    {"plain", "Plain", ""},
    {"auto-scaled 2x", "AutoScaled", ",scalemode=1,scalewidth=192,scaleheight=96"},
    {"layer-scaled 2x", "LayerScaled", ",scalemode=2,scalewidth=192,scaleheight=96"},
};

// One row: the command that starts the effect (ShowLayerFX on layer 1, or DisplayBrushFX), the
// change (commands separated by ";"), the errors its commands give, and the change the control
// makes to the layer shown without the effect ("=": the same). "@" stands for the row's brush,
// "@2" for its second brush, "@3" for its anim (and the brush the anim is made from).
struct Row {
    std::string name;
    std::string layer;  // the command that makes layer 1; hidden for ShowLayerFX
    std::string effect;
    std::string change;
    std::string errors;
    std::string control;
};

// The objects of each row: brush @ (40 x 30, red with a yellow square), brush @2 (green, 16 x 16),
// and anim @3 (two 40 x 30 frames, blue and yellow).
const char* const kObjects =
    "CreateBrush @ 40 30 16711680; SelectBrush @; Box 4 4 12 12 16776960; EndSelect; CreateBrush @2 16 16 65280;"
    "CreateBrush @3 80 30 255; SelectBrush @3; Box 40 0 40 30 16776960; EndSelect; CreateAnim @3 @3 40 30 2 2";
const char* const kBrushLayer = "DisplayBrush @ 20 10";

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // Changes of the layer, its brush and the display, each with a zoom drawn from scratch each
    // frame and a reveal drawn band by band; the changes of the brush also with a stretch and with
    // stripes (4 pixels wide, not of a random width, so that every run draws the same).
    static const std::vector<int> twoTypes = {61, 30}, fourTypes = {61, 55, 30, 0};
    const struct {
        const char* name;
        const char* change;
        const char* errors;
        const char* control;
        const std::vector<int>& types = twoTypes;
    } changes[] = {
        {"RemoveLayer", "RemoveLayer 1", "1372", ""},
        {"FreeLayers", "FreeLayers", "1372", ""},
        {"Cls", "Cls", "1372", ""},
        {"the layer moved", "SetLayerStyle 1 {x=44,y=14}", "0", "="},
        {"the layer made transparent", "SetLayerStyle 1 {transparency=128}", "0", "="},
        {"the layer scaled", "ScaleLayer 1 60 20", "0", "="},
        {"the layer shows another brush", "SetLayerStyle 1 {id=@2}", "0", "="},
        {"the layer shows a part of its brush", "SetLayerStyle 1 {partx=6,party=4,partwidth=24,partheight=12}", "0",
         "="},
        {"the layer turned", "RotateLayer 1 90", "0", "="},
        // A border made around what the effect revealed so far.
        {"the layer given a border", "SetLayerBorder 1 1 65535 4", "0", "="},
        {"the layer to the front", "DisplayBrush @2 30 14; LayerToFront 1", "0 0", "="},
        // The layer's own bitmaps stand aside while the effect draws into it.
        {"drawn into the layer", "SelectLayer 1; Box 0 0 10 10 16777215; EndSelect", "1404 0 1055",
         "Box 0 0 10 10 16777215"},
        {"drawn into its brush", "SelectBrush @; Box 0 0 10 10 16777215; EndSelect", "0 0 0", "=", fourTypes},
        {"its brush scaled", "ScaleBrush @ 60 20", "0", "=", fourTypes},
        {"its brush flipped", "FlipBrush @ 0", "0", "="},
        {"its brush freed", "FreeBrush @", "0", "="},
        {"the display resized", "ChangeDisplaySize 120 60", "0", "="},
        {"a second effect on the layer", "ShowLayerFX 1 {type=1,async=1}", "1371", ""},
    };
    for (const auto& c : changes)
        for (const int type : c.types)
            rows.push_back({std::string(c.name) + ", type " + N(type), kBrushLayer,
                            "ShowLayerFX 1 {type=" + N(type) + ",async=1,parameter=4}", c.change, c.errors, c.control});
    // An anim layer shows another frame.
    for (const int type : {61, 30})
        rows.push_back({"an anim layer's next frame, type " + N(type), "DisplayAnimFrame @3 20 10 1",
                        "ShowLayerFX 1 {type=" + N(type) + ",async=1,parameter=4}", "NextFrame 1", "0", "="});
    // A layer that shows a part of its brush.
    const struct {
        const char* name;
        const char* change;
    } parts[] = {
        {"made transparent", "SetLayerStyle 1 {transparency=128}"},
        {"showing another part", "SetLayerStyle 1 {partx=2,party=10,partwidth=24,partheight=12}"},
        {"showing a part of another size", "SetLayerStyle 1 {partx=2,party=2,partwidth=30,partheight=20}"},
        {"scaled", "ScaleLayer 1 48 24"},
        {"the display resized", "ChangeDisplaySize 120 60"},
    };
    for (const auto& c : parts)
        for (const int type : {61, 30})
            rows.push_back({std::string("a part layer ") + c.name + ", type " + N(type),
                            "DisplayBrushPart @ 6 4 20 10 24 12",
                            "ShowLayerFX 1 {type=" + N(type) + ",async=1,parameter=4}", c.change, "0", "="});
    // Hiding and removing the layer: the control hides or removes it after the change.
    const struct {
        const char* name;
        const char* change;
        const char* errors;
        const char* control;
    } hidden[] = {
        {"the layer moved", "SetLayerStyle 1 {x=44,y=14}", "0", "SetLayerStyle 1 {x=44,y=14}; HideLayer 1"},
        {"its brush scaled", "ScaleBrush @ 60 20", "0", "ScaleBrush @ 60 20; HideLayer 1"},
        {"the display resized", "ChangeDisplaySize 120 60", "0", "ChangeDisplaySize 120 60; HideLayer 1"},
        {"RemoveLayer", "RemoveLayer 1", "1372", "HideLayer 1"},
    };
    for (const auto& c : hidden)
        for (const int type : {61, 30}) {
            rows.push_back({std::string("HideLayerFX, ") + c.name + ", type " + N(type), kBrushLayer,
                            "HideLayerFX 1 {type=" + N(type) + ",async=1,parameter=4}", c.change, c.errors, c.control});
            std::string removed = c.control;
            removed.replace(removed.find("HideLayer"), 9, "RemoveLayer");
            rows.push_back({std::string("RemoveLayerFX, ") + c.name + ", type " + N(type), kBrushLayer,
                            "RemoveLayerFX 1 {type=" + N(type) + ",async=1,parameter=4}", c.change, c.errors, removed});
        }
    // The brush of DisplayBrushFX is in use while the effect runs: it cannot be changed.
    rows.push_back({"DisplayBrushFX, its brush scaled", kBrushLayer, "DisplayBrushFX @ 20 10 {type=88,async=1}",
                    "ScaleBrush @ 60 20", "1314", ""});
    rows.push_back({"DisplayBrushFX, drawn into its brush", kBrushLayer, "DisplayBrushFX @ 20 10 {type=61,async=1}",
                    "SelectBrush @; Box 0 0 10 10 16777215; EndSelect", "0 1314 0", ""});
    return rows;
}

// The commands of a row with "@", "@2", "@3" and "@4" filled in.
std::string Filled(const std::string& text, int row) {
    std::string out;
    for (size_t at = 0; at < text.size(); at++) {
        if (text[at] != '@') {
            out += text[at];
        } else if (at + 1 < text.size() && text[at + 1] >= '2' && text[at + 1] <= '4') {
            out += N((text[++at] - '0') * 100 + row);
        } else {
            out += N(100 + row);
        }
    }
    return out;
}

// The commands, each followed by printing the error it left.
std::string Checked(const std::string& commands) {
    std::string out;
    std::istringstream list(commands);
    for (std::string one; std::getline(list, one, ';');) out += (out.empty() ? "Error " : "; Error ") + one;
    return out;
}

// The applet text of a list of commands separated by ";". Besides the commands of CallLine and
// those that drive the effect's draw object (AsyncDrawLines): "Error Command ..." prints the error
// the command leaves; "Snap name" saves the window as name-w.png and the display as name-p.png;
// "Say text" prints the text.
class Applet {
public:
    void Add(const std::string& commands) {
        std::istringstream list(commands);
        for (std::string one; std::getline(list, one, ';');) {
            const size_t start = one.find_first_not_of(' ');
            if (start != std::string::npos) code += Command(one.substr(start));
        }
    }
    std::string Text() const {
        return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@change.qzs\"\n  .line 1\n" + code +
               "    RETURN r0 1\n.end\n";
    }

private:
    static std::string Print(const std::string& loadR2) {
        return "    GETGLOBAL r1 \"debugprint\"\n" + loadR2 + "    CALL r1 2 1\n";
    }
    std::string Command(const std::string& line) {
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::string lines;
        if (AsyncDrawLines(line, &labels, &lines)) return lines;
        if (word == "Error") {
            std::string call;
            if (!AsyncDrawLines(rest, &labels, &call)) call = CallLine(rest);
            return call + "    GETGLOBAL r0 \"getlasterror\"\n    CALL r0 1 2\n    MOVE r232 r0\n" +
                   Print("    MOVE r2 r232\n");
        }
        if (word == "Snap")
            return CallLine("SaveSnapshot \"" + rest + "-w.png\" 0 1") +
                   CallLine("SaveSnapshot \"" + rest + "-p.png\" 1 1");
        if (word == "Say") return Print("    LOADK r2 \"" + rest + "\"\n");
        return CallLine(line);
    }

    std::string code;
    int labels = 0;
};

class EffectChangeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzfxchangeXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // Runs the applet; what it printed, or "" with a failure when it does not run.
    std::string Play(const Applet& applet) {
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(applet.Text(), &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/change.qza", bytes);
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " + PlayerTimeout() +
                "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout change.qza 2>&1",
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }

    PngImage Read(const std::string& name) { return ReadPng(dir + "/" + name); }

    std::string dir;
};

// The table on one display mode.
class EffectChangeE2E : public EffectChangeFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EffectChangeE2E, ChangesUnderAnAsynchronousEffectShowAsWithoutIt) {
    const std::vector<Row> rows = Rows();
    std::string wrong;
    {
        const Mode& mode = kModes[GetParam()];
        Applet scene, control;
        scene.Add("ExitOnError 0");
        control.Add("ExitOnError 0");
        for (size_t i = 0; i < rows.size(); i++) {
            const Row& r = rows[i];
            const std::string row = N(i), display = N(10 + i);
            const std::string start = "CreateDisplay " + display + " {width=" + N(kW) + ",height=" + N(kH) +
                                      ",color=" + N(kBackground) + ",borderless=1" + mode.fields + "}; OpenDisplay " +
                                      display + "; SetFillStyle 1; EnableLayers; Say row " + row + "; " + kObjects;
            // ShowLayerFX shows a hidden layer, HideLayerFX and RemoveLayerFX a shown one; DisplayBrushFX makes its
            // own.
            const bool showing = r.effect.rfind("ShowLayerFX", 0) == 0;
            const std::string layer = r.effect.rfind("DisplayBrushFX", 0) == 0 ? ""
                                      : showing                                ? "; " + r.layer + " {hidden=1}"
                                                                               : "; " + r.layer;
            scene.Add(Filled(start + layer + "; Async " + r.effect + "; Frames 4; " + Checked(r.change) +
                                 "; Frames 1; Snap mid" + row + "; Finish; Snap end" + row + "; CloseDisplay " +
                                 display,
                             (int)i));
            const std::string changed = r.control == "=" ? r.change : r.control;
            control.Add(Filled(start + "; " + r.layer + (changed.empty() ? "" : "; " + changed) + "; Snap ctl" + row +
                                   "; CloseDisplay " + display,
                               (int)i));
        }
        const std::string sceneOut = Play(scene), controlOut = Play(control);
        // What each row printed after its number: the error of its change, then what its frames printed.
        std::map<size_t, std::string> printed;
        std::istringstream lines(sceneOut);
        size_t row = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("row ", 0) == 0)
                row = std::stoul(line.substr(4));
            else
                printed[row] += (printed[row].empty() ? "" : " ") + line;
        }
        for (size_t i = 0; i < rows.size(); i++) {
            const Row& r = rows[i];
            const std::string cell = r.name + " x " + mode.name + ": ", row = N(i);
            if (printed[i] != r.errors)
                wrong += cell + "printed \"" + printed[i] + "\" instead of \"" + r.errors + "\"\n";
            for (const std::string name : {"mid", "end"}) {
                const long fromPicture =
                    WindowDifferingFromPicture(Read(name + row + "-w.png"), Read(name + row + "-p.png"));
                if (fromPicture)
                    wrong += cell + name + ": SaveSnapshot of the display differs from the window in " +
                             N(fromPicture) + " pixels\n";
            }
            const long fromControl = WindowPixelsDiffering(Read("end" + row + "-w.png"), Read("ctl" + row + "-w.png"));
            if (fromControl) wrong += cell + "the window differs from the control's in " + N(fromControl) + " pixels\n";
        }
        std::istringstream controlLines(controlOut);
        for (std::string line; std::getline(controlLines, line);)
            if (line.rfind("row ", 0) != 0) wrong += std::string(mode.name) + ": the control printed " + line + "\n";
    }
    EXPECT_EQ(wrong, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, EffectChangeE2E, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return kModes[info.param].test; });

// The second table: what the script sets up while an asynchronous effect runs, on every way an
// effect reaches the window, ended by its frames, by FinishAsyncDraw or by CancelAsyncDraw. Each
// cell starts the effect on a display of its own, draws two of its frames, sets the situation up
// (the display's scaling switched or given again, full screen, another display made current, an
// object selected for drawing), ends the effect, puts the situation back and, where the frames
// were refused meanwhile, draws them to the end. The window must show what SaveSnapshot of the
// display shows in the situation and after it, and at the end what a control shows that makes the
// scene the effect ends in (or, cancelled, the one it started from) and sets the same situation up.

// An effect of the second table: the layer it starts on, the command that starts it, and the
// scenes its end and its cancelling leave ("?": a cancelled effect drawn straight onto the display
// leaves the frame it reached, which no control makes).
struct Kind {
    std::string name;
    bool layers;
    std::string layer;
    std::string effect;
    std::string ended;
    std::string cancelled;
};

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const int type : {61, 30}) {
        const std::string options = " {type=" + N(type) + ",async=1,parameter=4}", name = ", type " + N(type);
        kinds.push_back({"ShowLayerFX" + name, true, "DisplayBrush @ 20 10 {hidden=1}", "ShowLayerFX 1" + options,
                         "DisplayBrush @ 20 10", "DisplayBrush @ 20 10 {hidden=1}"});
        kinds.push_back({"HideLayerFX" + name, true, "DisplayBrush @ 20 10", "HideLayerFX 1" + options,
                         "DisplayBrush @ 20 10 {hidden=1}", "DisplayBrush @ 20 10"});
        kinds.push_back({"DisplayBrushFX, layers off" + name, false, "", "DisplayBrushFX @ 20 10" + options,
                         "DisplayBrush @ 20 10", "?"});
    }
    kinds.push_back({"RemoveLayerFX, type 30", true, "DisplayBrush @ 20 10",
                     "RemoveLayerFX 1 {type=30,async=1,parameter=4}", "", "DisplayBrush @ 20 10"});
    kinds.push_back({"DisplayBrushFX, layers on, type 30", true, "", "DisplayBrushFX @ 20 10 {type=30,async=1}",
                     "DisplayBrush @ 20 10", ""});
    // The emulated picture has a layer that the part layer does not show.
    kinds.push_back({"ShowLayerFX of a picture part emulating the picture, type 10", true,
                     "DisplayBGPicPart @4 0 0 40 30 20 10 {hidden=1}",
                     "ShowLayerFX 1 {type=10,async=1,bgpicemu=1,bgpic=@4}", "DisplayBGPicPart @4 0 0 40 30 20 10",
                     "DisplayBGPicPart @4 0 0 40 30 20 10 {hidden=1}"});
    return kinds;
}

// A situation: the mode the display starts in (kModes), the commands that set it up after two
// frames and those that put it back after the effect's end ("$" stands for the cell's display),
// the error with which it refuses the effect's frames (0: they are drawn), whether the cell's
// display stays current in it, whether it needs layers, and whether it switches the display's
// scaling. A display with layers off makes its buffers anew from its picture when its scaling
// switches, which drops what was drawn on it: the frames drawn before drop out of the picture as
// out of the window, and no control makes what is left.
struct Situation {
    const char* name;
    const char* test;
    int mode;
    const char* on;
    const char* off;
    int frames;
    bool current;
    bool layersOnly;
    bool switchesScaling;
};

const Situation kSituations[] = {
    {"plain to auto-scaled", "PlainToAutoScaled", 0, "SetDisplayAttributes {scalemode=1,scalewidth=192,scaleheight=96}",
     "", 0, true, false, true},
    {"plain to layer-scaled", "PlainToLayerScaled", 0,
     "SetDisplayAttributes {scalemode=2,scalewidth=192,scaleheight=96}", "", 0, true, false, true},
    {"auto-scaled to plain", "AutoScaledToPlain", 1, "SetDisplayAttributes {scalemode=0}", "", 0, true, false, true},
    {"auto-scaled to layer-scaled", "AutoScaledToLayerScaled", 1,
     "SetDisplayAttributes {scalemode=2,scalewidth=192,scaleheight=96}", "", 0, true, false, true},
    {"layer-scaled to plain", "LayerScaledToPlain", 2, "SetDisplayAttributes {scalemode=0}", "", 0, true, false, true},
    {"layer-scaled to auto-scaled", "LayerScaledToAutoScaled", 2,
     "SetDisplayAttributes {scalemode=1,scalewidth=192,scaleheight=96}", "", 0, true, false, true},
    {"auto-scaled, its sizes given again", "AutoScaledSizesAgain", 1,
     "SetDisplayAttributes {scalewidth=192,scaleheight=96}", "", 0, true, false, false},
    {"layer-scaled, its sizes given again", "LayerScaledSizesAgain", 2,
     "SetDisplayAttributes {scalewidth=192,scaleheight=96}", "", 0, true, false, false},
    {"full screen", "FullScreen", 0, "ChangeDisplayMode 2", "ChangeDisplayMode 1", 0, true, false, false},
    {"another display current", "AnotherDisplayCurrent", 0,
     "CreateDisplay 9 {width=32,height=32}; OpenDisplay 9; SelectDisplay 9", "SelectDisplay $; FreeDisplay 9", 1379,
     false, false, false},
    {"an anim selected", "AnimSelected", 0, "SelectAnim @3 1", "EndSelect", 1339, true, false, false},
    {"a brush selected", "BrushSelected", 0, "SelectBrush @2", "EndSelect", 1082, true, false, false},
    {"a mask selected", "MaskSelected", 0, "SelectMask @2", "EndSelect", 1147, true, false, false},
    {"a picture not shown selected", "PictureSelected", 0, "SelectBGPic @4 2", "EndSelect", 0, true, true, false},
};

// The three ways an effect ends.
const struct {
    const char* name;
    const char* command;
} kEndings[] = {
    {"frames", "Finish"}, {"FinishAsyncDraw", "Error FinishAsyncDraw"}, {"CancelAsyncDraw", "Error CancelAsyncDraw"}};

// The situation's commands for the display, with their errors printed.
std::string SituationLines(const std::string& commands, const std::string& display) {
    std::string filled = commands;
    for (size_t at; (at = filled.find('$')) != std::string::npos;) filled.replace(at, 1, display);
    return filled.empty() ? "" : "; " + Checked(filled);
}

// What the situation's commands print: one error each, all 0.
std::string NoErrors(const std::string& commands) {
    std::string out;
    std::istringstream list(commands);
    for (std::string one; std::getline(list, one, ';');) out += out.empty() ? "0" : " 0";
    return out;
}

class EffectSituationE2E : public EffectChangeFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EffectSituationE2E, TheWindowShowsThePictureWhateverTheEffectMeets) {
    const Situation& situation = kSituations[GetParam()];
    const Mode& mode = kModes[situation.mode];
    struct Cell {
        std::string name;
        std::string expected;
        std::string control;  // "?": none
    };
    std::vector<Cell> cells;
    Applet scene, control;
    scene.Add("ExitOnError 0");
    control.Add("ExitOnError 0");
    for (const Kind& kind : Kinds()) {
        if (situation.layersOnly && !kind.layers) continue;
        // Layer scaling switches layers on, which a running draw without layers refuses (1329):
        // the display stays as it was.
        const bool refused = !kind.layers && std::string(situation.on).find("scalemode=2") != std::string::npos;
        for (const auto& ending : kEndings) {
            const int i = (int)cells.size();
            const std::string cell = N(i), display = N(10 + i);
            // Objects: a picture with a layer of brush @2 for the layers kinds.
            const std::string objects =
                std::string(kObjects) + (kind.layers ? "; EnableLayers; CreateBGPic @4 96 48 8421504; SelectBGPic @4 2;"
                                                       " DisplayBrush @2 10 10; EndSelect"
                                                     : "");
            const std::string start = "CreateDisplay " + display + " {width=" + N(kW) + ",height=" + N(kH) +
                                      ",color=" + N(kBackground) + ",borderless=1" + mode.fields + "}; OpenDisplay " +
                                      display + "; SelectDisplay " + display + "; SetFillStyle 1; Say cell " + cell +
                                      "; " + objects;
            const bool frames = std::string(ending.name) == "frames";
            std::string commands = start + (kind.layer.empty() ? "" : "; " + kind.layer) + "; Async " + kind.effect +
                                   "; Frames 2" + SituationLines(situation.on, display) + "; " + ending.command;
            if (situation.current) commands += "; Snap in" + cell;
            commands += SituationLines(situation.off, display);
            if (frames && situation.frames) commands += "; Finish";
            commands += "; Snap end" + cell + "; CloseDisplay " + display;
            scene.Add(Filled(commands, i));
            std::string expected = refused ? "1329" : NoErrors(situation.on);
            if (frames && situation.frames) expected += " frame error " + N(situation.frames);
            if (!frames) expected += " 0";
            const std::string off = NoErrors(situation.off);
            if (!off.empty()) expected += " " + off;
            const std::string& shown = std::string(ending.name) == "CancelAsyncDraw" ? kind.cancelled : kind.ended;
            const bool noControl = shown == "?" || (!kind.layers && situation.switchesScaling);
            cells.push_back({kind.name + ", ended by " + ending.name, expected, noControl ? "?" : shown});
            if (noControl) continue;
            control.Add(Filled(start + (shown.empty() ? "" : "; " + shown) + SituationLines(situation.on, display) +
                                   SituationLines(situation.off, display) + "; Snap ctl" + cell + "; CloseDisplay " +
                                   display,
                               i));
        }
    }
    const std::string sceneOut = Play(scene), controlOut = Play(control);
    std::map<size_t, std::string> printed;
    std::istringstream lines(sceneOut);
    size_t at = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("cell ", 0) == 0)
            at = std::stoul(line.substr(5));
        else
            printed[at] += (printed[at].empty() ? "" : " ") + line;
    }
    std::string wrong;
    for (size_t i = 0; i < cells.size(); i++) {
        const Cell& c = cells[i];
        const std::string name = c.name + " x " + situation.name + ": ", cell = N(i);
        if (printed[i] != c.expected)
            wrong += name + "printed \"" + printed[i] + "\" instead of \"" + c.expected + "\"\n";
        for (const std::string snap : {"in", "end"}) {
            if (snap == "in" && !situation.current) continue;
            const long fromPicture =
                WindowDifferingFromPicture(Read(snap + cell + "-w.png"), Read(snap + cell + "-p.png"));
            if (fromPicture)
                wrong += name + snap + ": SaveSnapshot of the display differs from the window in " + N(fromPicture) +
                         " pixels\n";
        }
        if (c.control == "?") continue;
        const long fromControl = WindowPixelsDiffering(Read("end" + cell + "-w.png"), Read("ctl" + cell + "-w.png"));
        if (fromControl) wrong += name + "the window differs from the control's in " + N(fromControl) + " pixels\n";
    }
    std::istringstream controlLines(controlOut);
    for (std::string line; std::getline(controlLines, line);)
        if (line.rfind("cell ", 0) != 0 && line != "0") wrong += std::string("the control printed ") + line + "\n";
    EXPECT_EQ(wrong, "");
}

// An effect finished by FinishAsyncDraw before its last frame ends as its last frame would end it,
// before its first frame too: DisplayBrushFX of the first type of every family, layers on (the
// brush's layer shown) and off (the brush drawn), finished at once and after one frame. The window
// must show what DisplayBrush shows, and SaveSnapshot of the display the same.
const int kFamilyTypes[] = {0,   14,  24,  25,  28,  29,  30,  34,  36,  38,  47,  55,  70,  74,
                            75,  78,  82,  83,  84,  88,  97,  98,  99,  101, 105, 106, 107, 108,
                            110, 111, 114, 115, 116, 118, 120, 124, 128, 132, 134, 138, 139};

class EffectFinishedEarlyE2E : public EffectChangeFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(EffectFinishedEarlyE2E, EndsAsItsLastFrame) {
    const bool layers = GetParam();
    Applet scene, control;
    scene.Add("ExitOnError 0");
    control.Add("ExitOnError 0");
    const auto start = [&](int cell) {
        const std::string display = N(10 + cell);
        return "CreateDisplay " + display + " {width=" + N(kW) + ",height=" + N(kH) + ",color=" + N(kBackground) +
               ",borderless=1}; OpenDisplay " + display + "; SelectDisplay " + display + "; SetFillStyle 1; " +
               (layers ? "EnableLayers; " : "") + "Say cell " + N(cell) + "; " + kObjects;
    };
    std::vector<std::string> cells;
    for (const int type : kFamilyTypes)
        for (const int frames : {0, 1}) {
            const int i = (int)cells.size();
            cells.push_back("type " + N(type) + (frames ? ", after a frame" : ", at once"));
            scene.Add(Filled(start(i) + "; Async DisplayBrushFX @ 20 10 {type=" + N(type) + ",async=1}" +
                                 (frames ? "; Frames 1" : "") + "; Error FinishAsyncDraw; Snap end" + N(i) +
                                 "; CloseDisplay " + N(10 + i),
                             i));
        }
    control.Add(Filled(start(0) + "; DisplayBrush @ 20 10; Snap ctl; CloseDisplay 10", 0));
    const std::string sceneOut = Play(scene), controlOut = Play(control);
    std::string wrong;
    std::istringstream lines(sceneOut);
    std::string cell = "?";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("cell ", 0) == 0)
            cell = line.substr(5);
        else if (line != "0")
            wrong += "cell " + cell + " printed " + line + "\n";
    }
    const PngImage want = Read("ctl-w.png");
    for (size_t i = 0; i < cells.size(); i++) {
        const std::string name = cells[i] + (layers ? ", layers on: " : ", layers off: "), end = "end" + N(i);
        const long fromPicture = WindowDifferingFromPicture(Read(end + "-w.png"), Read(end + "-p.png"));
        if (fromPicture)
            wrong += name + "SaveSnapshot of the display differs from the window in " + N(fromPicture) + " pixels\n";
        const long fromControl = WindowPixelsDiffering(Read(end + "-w.png"), want);
        if (fromControl) wrong += name + "the window differs from DisplayBrush's in " + N(fromControl) + " pixels\n";
    }
    EXPECT_EQ(controlOut, "cell 0\n");
    EXPECT_EQ(wrong, "");
}

// Effects compared with a twin: each cell plays a scene and, where it has one, its twin on
// displays of their own (commands as in the first table; "Snap #k" saves snapshot k of either).
// The window of every snapshot of the scene must be what SaveSnapshot of its display shows, what
// the twin's window shows, and show no pixel of the colour `absent` (given as 0xRRGGBB; -1: none).
// Every command whose error is printed must leave none.
struct Twins {
    std::string name;
    std::string scene;
    std::string twin;  // empty: none
    int snaps;
};

class EffectTwinsFixture : public EffectChangeFixture {
protected:
    // The cells on displays of the mode.
    std::string Compare(const std::vector<Twins>& cells, const Mode& mode, long long absent = -1) {
        Applet scene, twin;
        scene.Add("ExitOnError 0");
        twin.Add("ExitOnError 0");
        for (size_t i = 0; i < cells.size(); i++) {
            const std::string display = N(10 + i);
            const std::string start = "CreateDisplay " + display + " {width=" + N(kW) + ",height=" + N(kH) +
                                      ",color=" + N(kBackground) + ",borderless=1" + mode.fields + "}; OpenDisplay " +
                                      display + "; SelectDisplay " + display + "; SetFillStyle 1; EnableLayers; ";
            const auto snaps = [&](std::string commands, const std::string& prefix) {
                for (size_t at; (at = commands.find("Snap #")) != std::string::npos;)
                    commands.replace(at, 6, "Snap " + prefix + N(i) + "-");
                return start + "Say cell " + N(i) + "; " + commands + "; CloseDisplay " + display;
            };
            scene.Add(Filled(snaps(cells[i].scene, "s"), (int)i));
            if (!cells[i].twin.empty()) twin.Add(Filled(snaps(cells[i].twin, "t"), (int)i));
        }
        std::string wrong;
        for (const std::string& out : {Play(scene), Play(twin)}) {
            std::istringstream lines(out);
            std::string cell = "?";
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("cell ", 0) == 0)
                    cell = line.substr(5);
                else if (line != "0")
                    wrong += "cell " + cell + " printed " + line + "\n";
            }
        }
        for (size_t i = 0; i < cells.size(); i++)
            for (int k = 1; k <= cells[i].snaps; k++) {
                const std::string name = cells[i].name + " x " + mode.name + ", snapshot " + N(k) + ": ";
                const std::string s = "s" + N(i) + "-" + N(k), t = "t" + N(i) + "-" + N(k);
                const PngImage window = Read(s + "-w.png");
                const long fromPicture = WindowDifferingFromPicture(window, Read(s + "-p.png"));
                if (fromPicture)
                    wrong +=
                        name + "SaveSnapshot of the display differs from the window in " + N(fromPicture) + " pixels\n";
                if (!cells[i].twin.empty()) {
                    const long fromTwin = WindowPixelsDiffering(window, Read(t + "-w.png"));
                    if (fromTwin) wrong += name + "the window differs from the twin's in " + N(fromTwin) + " pixels\n";
                }
                long shown = 0;
                for (const uint32_t pixel : window.pixels) shown += pixel == absent;
                if (shown) wrong += name + "the window shows the colour " + N(absent) + " in " + N(shown) + " pixels\n";
            }
        return wrong;
    }
};

// A hide effect drawn anew from its start in its middle: sought back a frame, or its layer scaled
// or turned, or its display resized (which set the effect up again and replay the frames drawn).
// The brush has a transparent colour (magenta around a red box), or an alpha channel (0 around the
// box, a half-transparent square in it): the magenta never shows. Sought back, the effect shows what its
// frames to that frame show. Every type that draws a frame upon the one before, each of its
// directions hidden, on every display mode; not the puzzle, whose pieces come in a random order
// (which the time seeds: every run must draw the same).
const int kIncrementalTypes[] = {0,  7,  14, 19, 24, 25, 26, 27, 28,  29,  30,  31,  32,  33, 34,
                                 35, 36, 37, 38, 46, 83, 88, 96, 105, 106, 107, 108, 109, 110};
constexpr long long kMagenta = 0xFF00FF;

const struct {
    const char* name;
    const char* brush;
} kShapedBrushes[] = {
    {"a transparent colour",
     "CreateBrush @ 40 30 16711935; SelectBrush @; Box 6 4 28 22 16711680; Box 10 8 8 8 16776960; EndSelect;"
     " SetBrushTransparency @ 16711935"},
    {"an alpha channel",
     "CreateBrush @ 40 30 16711935; SelectBrush @; Box 6 4 28 22 16711680; Box 10 8 8 8 16776960; EndSelect;"
     " SelectAlphaChannel @; SetAlphaIntensity 0; Box 0 0 40 30; SetAlphaIntensity 255; Box 6 4 28 22;"
     " SetAlphaIntensity 128; Box 10 8 8 8; EndSelect"},
};

const struct {
    const char* name;
    const char* test;
    const char* change;  // empty: the seek
} kRestarts[] = {
    {"sought back", "Sought", ""},
    {"its layer scaled", "Scaled", "ScaleLayer 1 60 40"},
    {"its layer turned", "Turned", "RotateLayer 1 90"},
    {"the display resized", "DisplayResized", "ChangeDisplaySize 120 60"},
};

class HiddenRestartE2E : public EffectTwinsFixture, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(HiddenRestartE2E, KeepsTheTransparentPixels) {
    const auto& restart = kRestarts[std::get<0>(GetParam())];
    const Mode& mode = kModes[std::get<1>(GetParam())];
    std::vector<Twins> cells;
    for (const auto& brush : kShapedBrushes)
        for (const int type : kIncrementalTypes) {
            const std::string setUp = std::string(brush.brush) + "; DisplayBrush @ 20 10; ",
                              effect = "Async HideLayerFX 1 {type=" + N(type) + ",async=1,parameter=4}; ";
            const std::string name = std::string("type ") + N(type) + " over " + brush.name + ", " + restart.name;
            if (*restart.change)
                cells.push_back({name,
                                 setUp + effect + "Frames 3; Error " + restart.change + "; Snap #1; Frames 1; Snap #2",
                                 "", 2});
            else
                cells.push_back({name, setUp + effect + "Frames 3; Error Seek 2; Snap #1; Frames 1; Snap #2",
                                 setUp + effect + "Frames 2; Snap #1; Frames 1; Snap #2", 2});
        }
    EXPECT_EQ(Compare(cells, mode, kMagenta), "");
}

INSTANTIATE_TEST_SUITE_P(Restarts, HiddenRestartE2E,
                         ::testing::Combine(::testing::Range(0, int(sizeof kRestarts / sizeof kRestarts[0])),
                                            ::testing::Range(0, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kRestarts[std::get<0>(info.param)].test) +
                                    kModes[std::get<1>(info.param)].test;
                         });

// The pixel zoom over the old picture shown or hidden through a layer zooms the object alone,
// frame for frame as the plain pixel zoom does: ShowLayerFX, HideLayerFX and DisplayBrushFX with
// layers on, compared after its first frame, in its middle, at its last frame and at its end.
class PixelZoomInLayerE2E : public EffectTwinsFixture {};

TEST_F(PixelZoomInLayerE2E, RunsAsThePlainPixelZoom) {
    const struct {
        const char* name;
        const char* layer;
        const char* effect;
    } kinds[] = {
        {"ShowLayerFX", "DisplayBrush @ 20 10 {hidden=1}", "ShowLayerFX 1"},
        {"HideLayerFX", "DisplayBrush @ 20 10", "HideLayerFX 1"},
        {"DisplayBrushFX", "", "DisplayBrushFX @ 20 10"},
    };
    std::vector<Twins> cells;
    for (const auto& kind : kinds) {
        const auto play = [&](int type) {
            return std::string(kObjects) + (*kind.layer ? "; " : "") + kind.layer + "; Async " + kind.effect +
                   " {type=" + N(type) +
                   ",async=1}; Frames 1; Snap #1; Frames 11; Snap #2; Frames 12; Snap #3;"
                   " Finish; Snap #4";
        };
        cells.push_back({kind.name, play(133), play(132), 4});
    }
    EXPECT_EQ(Compare(cells, kModes[0]), "");
}

INSTANTIATE_TEST_SUITE_P(Layers, EffectFinishedEarlyE2E, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "LayersOn" : "LayersOff");
                         });

INSTANTIATE_TEST_SUITE_P(Situations, EffectSituationE2E,
                         ::testing::Range(0, int(sizeof kSituations / sizeof kSituations[0])),
                         [](const ::testing::TestParamInfo<int>& info) { return kSituations[info.param].test; });

}  // namespace

}  // namespace effect_change_e2e_test
