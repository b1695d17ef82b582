// End to end: what the user does to a window, crossed with what runs on it. Each cell opens a
// display of its own (plain, auto-scaled or layer-scaled 2x; one player for each action on each),
// draws a scene, sets something going on it (nothing: the still picture; a mover of each kind; an
// asynchronous and a synchronous effect; a film; a paused film on the display and in a layer; a
// sprite; double buffering, also with a brush selected across the action; a shaped picture; with
// layers on and off where the runner allows both), and then the window goes through an action in
// two halves: minimised and restored by the user, or shown again by ShowDisplay; hidden and shown by
// the script (with a box drawn right after ShowDisplay); moved to the second monitor by the user or
// by MoveDisplay, also while hidden; exposed; resized by the user; switched to full screen and
// back, with and without a backfill. Between the halves the runner moves on (while the window is
// minimised or hidden; the user restores the window during a synchronous effect). After the action
// and again once the runner has ended, the window must show what the display's picture holds (each
// picture pixel against the first window pixel that shows it, and a paused film's frame in every
// window pixel that shows its rectangle; on a layer-scaled display, what a whole refresh of the
// display shows; a double buffer's last Flip shows all that was drawn), and the display must report
// the state and monitor it has. In full screen the window is checked as well; with a backfill the monitor shows
// the backdrop around the display (black without one), and no backdrop otherwise. A loop of frames
// while the user has minimised the window keeps the frame rate.
//
// The user's actions come from the headless input script, in step with the applet: the applet sets
// its window's title before each one, and the script waits for that title (`waittitle`), then
// acts; the applet waits until the display reports what the action changed. Every run shows the
// same, as the allocation-failure sweep needs: the effects and moves step by their calls, and a
// film's window is held against the picture once the film has closed.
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
#include "e2e/video_applet.h"

namespace window_actions_e2e_test {

namespace {

std::string N(long long v) { return std::to_string(v); }

constexpr int kW = 96, kH = 72;
constexpr uint32_t kBackground = 0x102030, kBackdrop = 0x00FF00;
// Attributes of GetAttribute.
constexpr int kAttrXPos = 7, kAttrScaleWidth = 44, kAttrMode = 42, kAttrState = 40, kAttrMonitor = 86;

struct Mode {
    const char* name;
    const char* test;
    const char* fields;
    int scale;
    bool scalesLayers;
};
const Mode kModes[] = {
    {"plain", "Plain", "", 1, false},
    {"auto-scaled 2x", "AutoScaled", ",scalemode=1,scalewidth=192,scaleheight=144", 2, false},
    {"layer-scaled 2x", "LayerScaled", ",scalemode=2,scalewidth=192,scaleheight=144", 2, true},
};

// What runs on the window: commands (separated by ";") that set it going, that move it on between
// the halves of the action, and that end it. "#" stands for the cell's objects. A synchronous
// runner's step runs while the user acts. Layers: 0 off, 1 on, 2 both. A film draws its frames
// into the window alone, at their own pace: the window is held against the picture once it has
// closed (and shows what a run shows whatever the pace). A paused film shows its frame (one colour,
// kStill) over the picture's rectangle kStillArea, on the display or in its layer, all along.
struct Runner {
    const char* name;
    int layers;
    std::string start, step, end;
    bool sync = false;
    bool film = false;
    bool still = false;
    // Double buffered: the frame flipped last holds all that was drawn, so that the picture the
    // window shows after the step is the one the display holds once double buffering has ended.
    bool flipped = false;
};
constexpr uint32_t kStill = 0xFF00FF;
constexpr PictureArea kStillArea = {40, 30, videotest::kWidth, videotest::kHeight};

std::vector<Runner> Runners() {
    const std::string way = " 0 10 70 40 {speed=2,async=1}";
    return {
        {"the still picture", 2, "", "Box 60 40 20 12 0xFFFFFF", ""},
        {"MoveBrush", 2, "Async MoveBrush #" + way + "; Frames 3", "Frames 4", "Finish"},
        {"MoveSprite", 0, "Async MoveSprite #" + way + "; Frames 3", "Frames 4", "Finish; RemoveSprite #"},
        {"MoveLayer", 1, "DisplayBrush # 5 5; Async MoveLayer 3" + way + "; Frames 3", "Frames 4", "Finish"},
        // The anim's frames follow the steps of its way, not the clock.
        {"MoveAnim", 2, "Async MoveAnim # 0 10 70 40 {speed=2,animspeed=-2,async=1}; Frames 3", "Frames 4", "Finish"},
        {"MoveTextObject", 2, "Async MoveTextObject #" + way + "; Frames 3", "Frames 4", "Finish"},
        {"an asynchronous effect", 2, "Async DisplayBrushFX # 30 20 {type=30,async=1,parameter=4}; Frames 2",
         "Frames 3", "Finish"},
        // Drawn band by band: bands drawn while the window is minimised are not drawn again.
        {"a synchronous effect", 2, "", "DisplayBrushFX # 30 20 {type=30,speed=1,parameter=4}", "", true},
        {"a film", 2, "OpenVideo # \"film.cdxl\"; PlayVideo # 40 30", "Wait 60 1", "CloseVideo #", false, true},
        // Paused at once; the seek shows the frame of its position (on the display once events pass).
        // A film in a layer is stopped before it closes: its layer keeps it.
        {"a paused film", 2, "OpenVideo # \"still.cdxl\"; PlayVideo # 40 30; PauseVideo #; SeekVideo # 0; Wait 1 1", "",
         "CloseVideo #", false, false, true},
        {"a paused film in a layer", 1,
         "OpenVideo # \"still.cdxl\"; PlayVideo # 40 30 {uselayer=1}; PauseVideo #; SeekVideo # 0", "",
         "StopVideo #; CloseVideo #", false, false, true},
        {"a sprite", 0, "DisplaySprite # 40 30", "DisplaySprite # 50 36", "RemoveSprite #"},
        {"double buffering", 0,
         "BeginDoubleBuffer; Cls 0x102030; Box 10 10 30 20 0xC04020; Box 50 30 30 30 0x20C040; Flip",
         "Box 60 40 20 12 0xFFFFFF; Flip", "EndDoubleBuffer", false, false, false, true},
        // The brush stays selected through the (first half of the) action: the window shows the
        // frame flipped (a box that the display's own buffer lacks) meanwhile, and double buffering
        // comes back at the display's size of then.
        {"double buffering under a selected brush", 0,
         "BeginDoubleBuffer; Cls 0x102030; Box 10 10 30 20 0xC04020; Box 50 30 30 30 0x20C040; "
         "Box 70 4 20 10 0x4040FF; Flip; SelectBrush #; Box 0 0 4 4 0x00FFFF",
         "EndSelect; Box 60 40 20 12 0xFFFFFF; Flip", "EndDoubleBuffer", false, false, false, true},
        // A picture whose right quarter is masked out (and black, as the window shows what its
        // shape leaves out): the window takes its shape.
        {"a shaped picture", 0,
         "CreateBrush 8# 96 72 0x102030; SelectBrush 8#; Box 10 10 30 20 0xC04020; Box 72 0 24 72 0; EndSelect; "
         "SelectMask 8#; SetMaskMode 1; Box 72 0 24 72 1; SetMaskMode 0; EndSelect; BrushToBGPic 8# 7#; "
         "FreeBrush 8#; DisplayBGPic 7#",
         "Box 30 40 20 12 0xFFFFFF", ""},
        // Shapes drawn with their anti-aliased fringe (filled, turned by their layer, scaled by
        // their options, a thick line, an outline drawn as the layer's border), drawn anew at each
        // scale the display takes.
        {"anti-aliased shape layers", 1,
         "SetFormStyle 16; Circle 20 20 8 0xFFFF00; Box 50 8 30 20 0x00FFFF {roundlevel=30,scalex=1.5,scaley=1.5};"
         "Line 8 50 88 66 0xFFFFFF {thickness=3}; SetFillStyle 0; SetLineWidth 4; Ellipse 60 50 12 6 0xFF00FF;"
         "SetFillStyle 1; SetLineWidth 1; SetFormStyle 1",
         "SetLayerStyle 4 {rotate=30}", ""},
    };
}

// One half of what the user does: the script's commands, the user's lines of the input script
// (separated by ";", "" for none), and the attribute that tells when it has happened with its value then (-1: nothing
// to wait for). `check`: the window is checked after it as well.
struct Half {
    std::string commands, input;
    int attribute = -1, value = 0;
    bool check = false;
};

struct Action {
    const char* name;
    const char* test;  // the name of its tests
    Half first, second;
    int monitor;         // the monitor the display reports after it
    bool backfill;       // the display is made with a backfill
    bool draws = false;  // the second half draws (what a double buffer has not flipped)
};

std::vector<Action> Actions() {
    return {
        {"minimised and restored by the user",
         "MinimisedAndRestored",
         {"", "minimize", kAttrState, 2},
         {"", "restore", kAttrState, 1},
         1,
         false},
        // The box right after ShowDisplay must reach the window at once, also when the window
        // system has reported the window hidden meanwhile.
        {"hidden and shown by the script",
         "HiddenAndShown",
         {"HideDisplay; Wait 20 1", "", kAttrState, 2},
         {"ShowDisplay; Box 0 0 12 12 0xFFFFFF", "", -1},
         1,
         false,
         true},
        {"minimised by the user, shown by the script",
         "MinimisedAndShown",
         {"", "minimize", kAttrState, 2},
         {"ShowDisplay", "", -1},
         1,
         false},
        {"moved to the second monitor by the user",
         "MovedByTheUser",
         {"", "windowmove 2200 100", kAttrMonitor, 2},
         {},
         2,
         false},
        {"moved to the second monitor by the script",
         "MovedByTheScript",
         {"MoveDisplay 2200 100", "", kAttrMonitor, 2},
         {},
         2,
         false},
        // The hidden window moves with its display, and is shown there.
        {"hidden, moved to the second monitor and shown by the script",
         "MovedWhileHidden",
         {"HideDisplay; MoveDisplay 2200 100", "", kAttrMonitor, 2},
         {"ShowDisplay", "", -1},
         2,
         false},
        // The window system asks for the window's content; the move after it tells the applet that
        // it has passed.
        {"exposed", "Exposed", {"", "expose; windowmove 300 200", kAttrXPos, 300}, {}, 1, false},
        {"resized by the user", "Resized", {"", "resize 150 110", kAttrScaleWidth, 150}, {}, 1, false},
        {"full screen and back",
         "FullScreen",
         {"ChangeDisplayMode 2", "", kAttrMode, 2, true},
         {"ChangeDisplayMode 1", "", kAttrMode, 1},
         1,
         false},
        {"full screen and back with a backfill",
         "FullScreenWithABackfill",
         {"ChangeDisplayMode 2", "", kAttrMode, 2, true},
         {"ChangeDisplayMode 1", "", kAttrMode, 1},
         1,
         true},
    };
}

// One cell: a runner with layers on or off under an action.
struct Cell {
    const Runner* runner;
    bool layers;
    const Action* action;
    std::string Name() const {
        return std::string(runner->name) + (runner->layers == 2 ? (layers ? ", layers on" : ", layers off") : "") +
               " x " + action->name;
    }
};

// The cells of an action on a mode: a display that scales its layers has them on, so what needs
// them off (a sprite, double buffering) does not run on it.
std::vector<Cell> Cells(const Mode& mode, const std::vector<Runner>& runners, const Action& a) {
    std::vector<Cell> cells;
    for (const Runner& r : runners)
        for (const bool layers : {false, true})
            if ((r.layers == 2 || r.layers == (layers ? 1 : 0)) && (layers || !mode.scalesLayers))
                cells.push_back({&r, layers, &a});
    return cells;
}

// The applet's text, the input script that acts in step with it, and what the applet must print.
// A command is a call of CallLine, whose error is printed (0 expected), one of the lines that drive
// an asynchronous draw object (AsyncDrawLines), or "Say text" (printed), "Print A V" (GetAttribute
// A of the cell's display printed, V expected), "Until A V" (waits until attribute A reads V; after
// five seconds the applet prints "never A V" and ends), "Snap name" (the window as name-w.png, the picture as
// name-p.png and, for a layer-scaled display, the window after a whole refresh as name-r.png) or
// "Desktop name" (the monitor as name-d.png).
class Applet {
public:
    explicit Applet(const Mode& mode) : mode(mode) {}

    void Add(const std::string& commands) {
        std::istringstream list(commands);
        for (std::string one; std::getline(list, one, ';');) {
            const size_t start = one.find_first_not_of(' ');
            if (start != std::string::npos) code += Command(one.substr(start));
        }
    }
    void Raw(const std::string& text) { code += text; }
    // What the applet must have printed since the last call.
    std::string TakeExpected() {
        std::string taken = expected;
        expected.clear();
        return taken;
    }
    void Input(const std::string& line) { input += line + "\n"; }
    void SetDisplay(int id) { display = id; }
    std::string Text() const {
        return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@actions.qzs\"\n  .line 1\n" + code +
               "    RETURN r0 1\n.end\n";
    }
    const std::string& InputScript() const { return input; }

private:
    static std::string Print(const std::string& loadR2) {
        return "    GETGLOBAL r1 \"debugprint\"\n" + loadR2 + "    CALL r1 2 1\n";
    }
    std::string Attribute(const std::string& attribute) const {
        return "    GETGLOBAL r0 \"getattribute\"\n    LOADK r1 21\n    LOADK r2 " + N(display) + "\n    LOADK r3 " +
               attribute + "\n    CALL r0 4 2\n";
    }
    void Expect(const std::string& text) { expected += (expected.empty() ? "" : " ") + text; }
    std::string Command(const std::string& line) {
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::string lines;
        if (AsyncDrawLines(line, &labels, &lines)) return lines;
        if (word == "Say") {
            Expect(rest);
            return Print("    LOADK r2 \"" + rest + "\"\n");
        }
        if (word == "Print") {
            Expect(rest.substr(rest.find(' ') + 1));
            return Attribute(rest.substr(0, rest.find(' '))) + "    MOVE r232 r0\n" + Print("    MOVE r2 r232\n");
        }
        if (word == "Until") {
            const std::string attribute = rest.substr(0, rest.find(' ')), value = rest.substr(rest.find(' ') + 1);
            const std::string loop = "L" + N(labels++), wait = "L" + N(labels++), done = "L" + N(labels++);
            return "    LOADK r229 5000\n    LOADK r228 " + value + "\n" + loop + ":\n" + Attribute(attribute) +
                   "    EQ 1 r0 r228\n    JMP " + done + "\n    SUB r229 r229 1\n    LT 1 0 r229\n    JMP " + wait +
                   "\n" + Print("    LOADK r2 \"never " + rest + "\"\n") + "    RETURN r0 1\n" + wait + ":\n" +
                   CallLine("Wait 1 1") + "    JMP " + loop + "\n" + done + ":\n";
        }
        if (word == "Snap") {
            std::string snap = CallLine("SaveSnapshot \"" + rest + "-w.png\" 0 1") +
                               CallLine("SaveSnapshot \"" + rest + "-p.png\" 1 1");
            if (mode.scalesLayers)
                snap += CallLine("BeginRefresh 1") + CallLine("EndRefresh") +
                        CallLine("SaveSnapshot \"" + rest + "-r.png\" 0 1");
            return snap;
        }
        if (word == "Desktop") return CallLine("SaveSnapshot \"" + rest + "-d.png\" 2 1");
        Expect("0");
        return CallLine(line) + "    GETGLOBAL r0 \"getlasterror\"\n    CALL r0 1 2\n    MOVE r232 r0\n" +
               Print("    MOVE r2 r232\n");
    }

    const Mode& mode;
    std::string code, input, expected;
    int labels = 0, display = 0;
};

// The commands with "#" filled in with the cell's object number.
std::string Filled(const std::string& text, int number) {
    std::string out;
    for (const char c : text) out += c == '#' ? N(number) : std::string(1, c);
    return out;
}

// The scene every cell starts from, and the objects it uses (brush #: 24 x 16, red with a yellow
// square; anim #: two frames of 16 x 12; text object #; sprite # of the brush).
const char* const kObjects =
    "CreateBrush # 24 16 0xFF0000; SelectBrush #; Box 4 4 10 6 0xFFFF00; EndSelect; CreateSprite # 3 #;"
    "CreateBrush 9# 32 12 0x0000FF; SelectBrush 9#; Box 16 0 16 12 0xFFFF00; EndSelect; CreateAnim # 9# 16 12 2 2;"
    "CreateTextObject # \"Hg\"";
const char* const kScene = "Box 10 10 30 20 0xC04020; Box 50 30 30 30 0x20C040";
const char* const kFreeObjects = "FreeBrush #; FreeBrush 9#; FreeAnim #; FreeTextObject #; FreeSprite #";

// The display's creation with its fields and, for a backfill, a green backdrop.
std::string CreateDisplay(int id, const Mode& mode, bool backfill) {
    std::string code = "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 " + N(id) + "\n    NEWTABLE r2 0 0\n";
    std::string fields =
        "width=" + N(kW) + ",height=" + N(kH) + ",color=" + N(kBackground) + ",borderless=1" + mode.fields;
    std::istringstream list(fields);
    for (std::string field; std::getline(list, field, ',');) {
        const size_t eq = field.find('=');
        code += "    LOADK r3 " + field.substr(eq + 1) + "\n    LOADK r4 \"" + field.substr(0, eq) +
                "\"\n    SETTABLE r2 r4 r3\n";
    }
    // Keys and values go through registers: an applet's constant pool outgrows what an operand can
    // name.
    if (backfill)
        code +=
            "    NEWTABLE r3 0 0\n    LOADK r4 \"color\"\n    LOADK r5 \"type\"\n    SETTABLE r3 r5 r4\n"
            "    LOADK r4 " +
            N(kBackdrop) +
            "\n    LOADK r5 \"color\"\n    SETTABLE r3 r5 r4\n    LOADK r5 \"backfill\"\n    SETTABLE r2 r5 r3\n";
    return code + "    CALL r0 3 1\n";
}

// Pixels of the monitor outside the display's window (centred) that are not `around`, and the
// number of pixels of that colour anywhere; -1 for an image that could not be read.
long OffAround(const PngImage& monitor, int width, int height, uint32_t around) {
    if (monitor.pixels.empty()) return -1;
    const int x0 = (monitor.width - width) / 2, y0 = (monitor.height - height) / 2;
    long off = 0;
    for (int y = 0; y < monitor.height; y++)
        for (int x = 0; x < monitor.width; x++)
            if ((x < x0 || x >= x0 + width || y < y0 || y >= y0 + height) && monitor.At(x, y) != around) off++;
    return off;
}
long Counted(const PngImage& image, uint32_t colour) {
    if (image.pixels.empty()) return -1;
    long count = 0;
    for (const uint32_t p : image.pixels) count += p == colour;
    return count;
}

// A player of its own for each test, in a folder of its own.
class WindowApplet : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzwindowXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override {
        if (const char* keep = std::getenv("QZ_ACTIONS_KEEP"); keep && *keep) {
            EXPECT_EQ(std::system(("cp -r '" + dir + "/.' '" + keep + "'").c_str()), 0);
        }
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    // Runs the applet with its input script; what it printed.
    std::string Play(const Applet& applet) {
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(applet.Text(), &error);
        EXPECT_FALSE(bytes.empty()) << error;
        WriteBytes(dir + "/actions.qza", bytes);
        const std::string input = applet.InputScript();
        WriteBytes(dir + "/input.txt", std::vector<uint8_t>(input.begin(), input.end()));
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && QUARNELIX_DRIVER=headless QUARNELIX_INPUT=input.txt QUARNELIX_SNAPSHOT_DIR='" + dir +
                "' " + PlayerTimeout() + "'" + BinaryDir() +
                "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout actions.qza 2>&1",
            &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
    PngImage Read(const std::string& name) { return ReadPng(dir + "/" + name); }

    std::string dir;
};

// One player for each action on each mode: its cells, one display after another.
class WindowActionsE2E : public WindowApplet, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(WindowActionsE2E, TheWindowFollowsTheUserAndShowsThePicture) {
    const Mode& mode = kModes[std::get<0>(GetParam())];
    const std::vector<Runner> runners = Runners();
    const std::vector<Action> actions = Actions();
    const std::vector<Cell> cells = Cells(mode, runners, actions[size_t(std::get<1>(GetParam()))]);
    {
        std::string film;
        for (int f = 0; f < 100; f++) {
            videotest::CdxlFrame frame;
            frame.palette = {0, 0xF80, 0x08F, 0};
            frame.index = [](int x, int y) { return 1 + ((x / 8 + y / 8) & 1); };
            videotest::AppendCdxlFrame(film, f, videotest::kChunk, frame);
        }
        WriteBytes(dir + "/film.cdxl", std::vector<uint8_t>(film.begin(), film.end()));
        std::string still;
        for (int f = 0; f < 10; f++) {
            videotest::CdxlFrame frame;
            frame.palette = {0, 0xF0F};
            frame.planes = 1;
            frame.index = [](int, int) { return 1; };
            videotest::AppendCdxlFrame(still, f, videotest::kChunk, frame);
        }
        WriteBytes(dir + "/still.cdxl", std::vector<uint8_t>(still.begin(), still.end()));
    }
    Applet applet(mode);
    // Every command must succeed: the first error ends the applet (and a run of the
    // allocation-failure sweep with it).

    std::vector<std::string> expected;
    for (size_t i = 0; i < cells.size(); i++) {
        const Cell& c = cells[i];
        const int display = 10 + int(i), objects = 100 + int(i);
        const std::string cell = N(i);
        const Runner& r = *c.runner;
        const Action& a = *c.action;
        applet.SetDisplay(display);
        applet.Add("Say cell " + cell);
        applet.TakeExpected();
        applet.Raw(CreateDisplay(display, mode, a.backfill));
        applet.Add(Filled("OpenDisplay " + N(display) + "; SelectDisplay " + N(display) + "; SetFillStyle 1; " +
                              (c.layers ? "EnableLayers; " : "") + kObjects + "; " + kScene + "; " + r.start,
                          objects));
        const bool desktop = &r == &runners[0] && a.first.check;
        if (desktop) applet.Add("Desktop c" + cell + "-before");
        // The halves: the user's line comes once the applet has set the title. With a synchronous
        // runner the user's second line (a restore after a minimise) comes while its step runs, 100 ms
        // after the first, and the applet waits for it when the step is over.
        int title = 0;
        const bool single = a.second.commands.empty() && a.second.input.empty();
        const bool during = r.sync && !single && !a.second.input.empty();
        const auto half = [&](const Half& h) {
            const bool second = &h == &a.second;
            if (!h.input.empty()) {
                if (!(during && second)) {
                    const std::string marker = "c" + cell + "-" + N(title++);
                    applet.Add("SetTitle \"" + marker + "\"");
                    applet.Input("+0 @" + N(display) + " waittitle \"" + marker + "\"");
                }
                std::istringstream lines(h.input);
                std::string prefix = during && second ? "+100" : "+0";
                for (std::string line; std::getline(lines, line, ';'); prefix = "+0")
                    applet.Input(prefix + " @" + N(display) + " " + line.substr(line.find_first_not_of(' ')));
            }
            applet.Add(h.commands);
            if (h.attribute >= 0) applet.Add("Until " + N(h.attribute) + " " + N(h.value));
            if (h.check) {
                applet.Add("Say half; Print " + N(kAttrState) + " 1; Print " + N(kAttrMonitor) + " 1" +
                           (r.film ? "" : "; Snap c" + cell + "-half"));
                if (desktop) applet.Add("Desktop c" + cell + "-half");
            }
        };
        half(a.first);
        applet.Add(Filled(r.step, objects));
        if (!single) half(a.second);
        applet.Add("Say mid; Print " + N(kAttrState) + " 1; Print " + N(kAttrMonitor) + " " + N(a.monitor) +
                   (r.film ? "" : "; Snap c" + cell + "-mid"));
        applet.Add(Filled(r.end, objects));
        applet.Add("Say end; Snap c" + cell + "-end");
        if (desktop) applet.Add("Desktop c" + cell + "-after");
        applet.Add(Filled("SelectDisplay 1; FreeDisplay " + N(display) + "; " + kFreeObjects, objects));
        expected.push_back(applet.TakeExpected());
    }
    const std::string printed = Play(applet);

    // What each cell printed after its number.
    std::map<size_t, std::string> said;
    std::istringstream lines(printed);
    size_t at = cells.size();
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("cell ", 0) == 0)
            at = std::stoul(line.substr(5));
        else
            said[at] += (said[at].empty() ? "" : " ") + line;
    }
    std::string wrong;
    for (size_t i = 0; i < cells.size(); i++) {
        const Cell& c = cells[i];
        const Action& a = *c.action;
        const std::string cell = "c" + N(i), where = c.Name() + ": ";
        if (said[i] != expected[i]) wrong += where + "printed \"" + said[i] + "\" instead of \"" + expected[i] + "\"\n";
        for (const std::string when : {"-half", "-mid", "-end"}) {
            if ((when == "-half" && !a.first.check) || (when != "-end" && c.runner->film)) continue;
            const PngImage window = Read(cell + when + "-w.png");
            // A paused film's frame lies over the picture (in a layer, or on the display only):
            // every window pixel that shows the film's rectangle shows the frame.
            const bool covered = c.runner->still && when != "-end";
            const long off =
                mode.scalesLayers ? WindowPixelsDiffering(window, Read(cell + when + "-r.png"))
                : covered ? WindowDifferingFromCoveredPicture(window, Read(cell + when + "-p.png"), kStillArea, kStill)
                          : WindowDifferingFromPicture(window, Read(cell + when + "-p.png"));
            if (off)
                wrong += where + when.substr(1) + ": the window differs from " +
                         (mode.scalesLayers ? "its whole refresh" : "the picture") + " in " + N(off) + " pixels\n";
            // A display that scales its layers draws them at the window's size: only at a whole
            // scale are they the picture's pixels sampled by nearest pixel.
            const bool wholeScale = window.width % kW == 0 && window.height % kH == 0;
            const long offFilm =
                covered && mode.scalesLayers && wholeScale
                    ? WindowDifferingFromCoveredPicture(window, Read(cell + when + "-p.png"), kStillArea, kStill)
                    : 0;
            if (offFilm)
                wrong += where + when.substr(1) + ": the window differs from the picture under the paused film in " +
                         N(offFilm) + " pixels\n";
        }
        if (c.runner->flipped && !a.draws) {
            const long lost = WindowPixelsDiffering(Read(cell + "-mid-p.png"), Read(cell + "-end-p.png"));
            if (lost) wrong += where + "the frame flipped differs from what was drawn in " + N(lost) + " pixels\n";
        }
        if (&*c.runner == &runners[0] && a.first.check) {
            // The backdrop shows around the full screen; no window shows it before or after.
            const PngImage full = Read(cell + "-half-d.png");
            const long off = OffAround(full, kW * mode.scale, kH * mode.scale, a.backfill ? kBackdrop : 0);
            if (off) wrong += where + "in full screen " + N(off) + " pixels around the display are not the backdrop\n";
            for (const char* when : {"-before", "-after"}) {
                const long green = Counted(Read(cell + when + "-d.png"), kBackdrop);
                if (green) wrong += where + (when + 1) + ": " + N(green) + " pixels of the desktop show a backdrop\n";
            }
        }
    }
    EXPECT_EQ(wrong, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowActionsE2E, ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 10)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kModes[std::get<0>(info.param)].test) + "_" +
                                    Actions()[size_t(std::get<1>(info.param))].test;
                         });

// Frames waited for while the user has minimised the window keep the frame rate: a loop of VWait,
// or of Flip on a double-buffered display, neither runs on without waiting nor stops. What it drew
// meanwhile shows once the window is restored.
TEST_F(WindowApplet, FramesWhileMinimisedKeepThePace) {
    const Mode& mode = kModes[0];
    Applet applet(mode);
    applet.SetDisplay(10);
    applet.Raw(CreateDisplay(10, mode, false));
    applet.Add("OpenDisplay 10; SelectDisplay 10; SetFillStyle 1; " + std::string(kScene));
    applet.Input("+0 @10 waittitle \"minimise\"");
    applet.Input("+0 @10 minimize");
    applet.Input("+0 @10 waittitle \"restore\"");
    applet.Input("+0 @10 restore");
    applet.Add("SetTitle \"minimise\"; Until " + N(kAttrState) + " 2");
    // 30 frames at the frame rate of 60 a second: half a second, never less than 29 frame times.
    const auto frames = [&](const std::string& name, const std::string& frame) {
        applet.Add("StartTimer 9");
        applet.Raw("    LOADK r229 30\n" + name + ":\n" + CallLine("Box 0 0 4 4 0xFFFFFF") + CallLine(frame) +
                   "    SUB r229 r229 1\n    LT 1 0 r229\n    JMP " + name +
                   "\n    GETGLOBAL r0 \"gettimer\"\n    LOADK r1 9\n    CALL r0 2 2\n    LT 1 r0 480\n    JMP " +
                   name + "fast\n    LT 0 r0 5000\n    JMP " + name + "slow\n" +
                   CallLine("DebugPrint \"" + name + " paced\"") + "    JMP " + name + "done\n" + name + "fast:\n" +
                   CallLine("DebugPrint \"" + name + " ran on\"") + "    JMP " + name + "done\n" + name + "slow:\n" +
                   CallLine("DebugPrint \"" + name + " stalled\"") + name + "done:\n");
    };
    frames("vwait", "VWait");
    applet.Add("BeginDoubleBuffer; Cls 0x102030; " + std::string(kScene));
    frames("flip", "Flip");
    applet.Add("Print " + N(kAttrState) + " 2; SetTitle \"restore\"; Until " + N(kAttrState) + " 1; Snap end");
    const std::string expected = applet.TakeExpected();
    // The loops' verdicts, and the rest of what the applet printed.
    std::string verdicts, rest;
    std::istringstream lines(Play(applet));
    for (std::string line; std::getline(lines, line);) {
        std::string& to = line.rfind("vwait ", 0) == 0 || line.rfind("flip ", 0) == 0 ? verdicts : rest;
        to += (to.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(verdicts, "vwait paced flip paced");
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(WindowDifferingFromPicture(Read("end-w.png"), Read("end-p.png")), 0);
}

}  // namespace

}  // namespace window_actions_e2e_test
