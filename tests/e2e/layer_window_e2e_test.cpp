// End to end: the window shows what the display's picture holds where layers meet the ways a scene
// changes (insert positions, layers switched off, transitions, layer effects, clip regions). A
// scene is played step by step on a plain, an auto-scaled and a layer-scaled display; after each
// step the window (SaveSnapshot of the window, which is what the headless window holds) must equal,
// pixel for pixel, the window of a control applet that reaches the same scene by plain commands,
// and SaveSnapshot of the display must hold what the window shows.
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

namespace layer_window_e2e_test {

namespace {

constexpr int kW = 160, kH = 64;
constexpr uint32_t kBackground = 0x102030;

std::string N(long long v) { return std::to_string(v); }

// Calls separated by ";", and the lines that drive an asynchronous draw object (AsyncDrawLines).
std::string Calls(const std::string& lines) {
    static int label = 0;  // the applet's jump labels, each new
    std::string code;
    std::istringstream list(lines);
    for (std::string one; std::getline(list, one, ';');) {
        const size_t start = one.find_first_not_of(' ');
        if (start != std::string::npos && !AsyncDrawLines(one.substr(start), &label, &code)) code += CallLine(one);
    }
    return code;
}

// A display mode: the lines that set it in the display's table (register r3), and the window's
// size against the display's.
struct Mode {
    const char* name;
    std::string options;
    int scale;
};

Mode ScaledMode(const char* name, int scaleMode) {
    return {name,
            "    SETTABLE r3 \"scalemode\" " + N(scaleMode) + "\n    SETTABLE r3 \"scalewidth\" " + N(2 * kW) +
                "\n    SETTABLE r3 \"scaleheight\" " + N(2 * kH) + "\n",
            2};
}

const Mode& Plain() {
    static const Mode plain = {"plain", "", 1};
    return plain;
}
const Mode& AutoScaled() {
    static const Mode mode = ScaledMode("auto-scaled 2x", 1);
    return mode;
}
const Mode& LayerScaled() {
    static const Mode mode = ScaledMode("layer-scaled 2x", 2);
    return mode;
}

// The objects scenes draw: brush 1 (20 x 20, red), brush 2 (40 x 40, a green square inside a grey
// frame), anim 1 (two 20 x 20 frames, the second blue, from brush 3), text object 1 and path 1 (a
// 20 x 20 box), and picture 5 (the display's size, dark blue).
std::string Objects() {
    return Calls(
        "CreateBrush 1 20 20 16711680; CreateBrush 2 40 40 8421504; SelectBrush 2; Box 10 10 20 20 65280; EndSelect;"
        "CreateBrush 3 40 20 255; SelectBrush 3; Box 0 0 20 20 16776960; EndSelect; CreateAnim 1 3 20 20 2 2;"
        "SetFontColor 16744448; CreateTextObject 1 \"Hg\"; StartPath 1; AddBoxToPath 1 0 0 20 20;"
        "CreateBGPic 5 " +
        N(kW) + " " + N(kH) + " 528");
}

// A step of a scene: the commands under test, and plain commands that must show the same ("=": the
// commands under test, for a step whose window is compared with SaveSnapshot only).
struct Step {
    std::string name;
    std::string scene;
    std::string control;
};

// The applet: display 2 (kW x kH, borderless, kBackground) in the mode, opened, filled shapes, the
// objects, then each step's commands (the scene's or the control's) followed by SaveSnapshot of the
// window as wN.png and of the display as pN.png.
std::string Applet(const Mode& mode, const std::vector<Step>& steps, bool control) {
    std::string body = "    NEWTABLE r3 0 0\n    SETTABLE r3 \"width\" " + N(kW) + "\n    SETTABLE r3 \"height\" " +
                       N(kH) + "\n    SETTABLE r3 \"color\" " + N(kBackground) +
                       "\n    LOADBOOL r4 1 0\n    SETTABLE r3 \"borderless\" r4\n" + mode.options +
                       "    GETGLOBAL r0 \"createdisplay\"\n    LOADK r1 2\n    MOVE r2 r3\n    CALL r0 3 1\n" +
                       Calls("OpenDisplay 2; SetFillStyle 1") + Objects();
    for (size_t i = 0; i < steps.size(); i++)
        body += Calls((control && steps[i].control != "=" ? steps[i].control : steps[i].scene) + "; SaveSnapshot \"w" +
                      N(i) + ".png\" 0 1; SaveSnapshot \"p" + N(i) + ".png\" 1 1");
    return ".applet\n.record 10 u8 6 u8 0\n.function main\n  .source \"@window.qzs\"\n  .line 1\n" + body +
           "    RETURN r0 1\n.end\n";
}

// A picture of the display at scale pixels per display pixel.
struct Image {
    std::vector<uint32_t> pixels;
    int scale = 1;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * kW * scale + x]; }
    // The display pixel: the first window pixel of its block (window position i shows display
    // position floor(i / scale)). A block shows one colour, except where an effect's frame, drawn at
    // the window's size, has an edge inside it.
    uint32_t Display(int x, int y) const { return At(x * scale, y * scale); }
};

class LayerWindowE2E : public ::testing::Test {
protected:
    void SetUp() override {
        char dirTemplate[] = "/tmp/qzwindowXXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }

    // The PNG at 1 or 2 pixels per display pixel; no pixels when it is neither.
    Image Read(const std::string& file) {
        for (int scale : {1, 2}) {
            std::vector<uint32_t> pixels = ReadPngPixels(dir + "/" + file, kW * scale, kH * scale);
            if (!pixels.empty()) return {pixels, scale};
        }
        return {};
    }

    // Plays the steps (the scene's or the control's); the player must end normally without printing
    // anything. The window and SaveSnapshot of the display after each step, or a line that says
    // what went wrong.
    std::string Play(const Mode& mode, const std::vector<Step>& steps, bool control, std::vector<Image>* windows,
                     std::vector<Image>* pictures) {
        std::string error;
        const std::vector<uint8_t> bytes = QzAssemble(Applet(mode, steps, control), &error);
        if (bytes.empty()) return "does not assemble: " + error;
        WriteBytes(dir + "/window.qza", bytes);
        int status = 0;
        const std::string output = CaptureOutput(
            "cd '" + dir + "' && rm -f *.png && QUARNELIX_DRIVER=headless QUARNELIX_SNAPSHOT_DIR='" + dir + "' " +
                PlayerTimeout() + "'" + BinaryDir() + "/bin/qzplayer' -QUIET -DEBUGDEVICE stdout window.qza 2>&1",
            &status);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !output.empty()) return "the player printed " + output;
        for (size_t i = 0; i < steps.size(); i++) {
            windows->push_back(Read("w" + N(i) + ".png"));
            pictures->push_back(Read("p" + N(i) + ".png"));
            if (windows->back().scale != mode.scale) return "no window snapshot after " + steps[i].name;
            if (pictures->back().pixels.empty()) return "no SaveSnapshot after " + steps[i].name;
        }
        return "";
    }

    // The steps in each mode: a line for each step whose window differs from the control's window
    // (pixel for pixel) or, unless scaledLayers, from SaveSnapshot of the display (at display
    // pixels). With scaledLayers the last mode scales its layers and draws layers made from shapes
    // or text at the window's size, which the picture's size shows otherwise: there the window is
    // compared with the control's only.
    std::string Mismatches(const std::vector<Step>& steps, const std::vector<Mode>& modes, bool scaledLayers = false) {
        std::string wrong;
        for (const Mode& mode : modes) {
            std::vector<Image> windows, pictures, controls, controlPictures;
            std::string failed = Play(mode, steps, false, &windows, &pictures);
            if (failed.empty()) {
                failed = Play(mode, steps, true, &controls, &controlPictures);
                if (!failed.empty()) failed = "control: " + failed;
            }
            if (!failed.empty()) {
                wrong += std::string(mode.name) + ": " + failed + "\n";
                continue;
            }
            for (size_t i = 0; i < steps.size(); i++) {
                const std::string cell = steps[i].name + " x " + mode.name + ": ";
                const Image &window = windows[i], &control = controls[i], &picture = pictures[i];
                long differing = 0, first = -1;
                for (size_t p = 0; p < window.pixels.size(); p++)
                    if (window.pixels[p] != control.pixels[p] && differing++ == 0) first = (long)p;
                if (differing > 0) {
                    const int w = kW * mode.scale;
                    char where[96];
                    std::snprintf(where, sizeof where, " (first at %ld, %ld: #%06X, the control #%06X)",
                                  first % w / mode.scale, first / w / mode.scale, window.pixels[first],
                                  control.pixels[first]);
                    wrong +=
                        cell + "the window differs from the control's in " + N(differing) + " pixels" + where + "\n";
                }
                if (scaledLayers && &mode == &modes.back()) continue;
                long fromPicture = 0;
                for (int y = 0; y < kH; y++)
                    for (int x = 0; x < kW; x++) fromPicture += window.Display(x, y) != picture.Display(x, y);
                if (fromPicture > 0)
                    wrong += cell + "the window differs from SaveSnapshot in " + N(fromPicture) + " pixels\n";
            }
        }
        return wrong;
    }

    std::string dir;
};

// A layer made with an insert position that puts it on top (the first layer of an empty list, or a
// position beyond the top) is drawn like one appended; one put below another is drawn under it.
TEST_F(LayerWindowE2E, InsertPositionsShowTheLayerWhereTheListHasIt) {
    // Each kind in a cell of its own, 32 pixels apart; the last cell gets a box and then, at
    // position 1, the brush under it.
    const char* const kinds[] = {
        "DisplayBrush 1 4 4",    "DisplayBrushPart 2 5 5 37 4 24 24", "DisplayAnimFrame 1 68 4 2",
        "TextOut 100 4 \"Hg\"",  "DisplayTextObject 1 132 4",         "DrawPath 1 4 36 16776960",
        "Box 36 36 20 20 65535",
    };
    std::string scene = "EnableLayers", control = "EnableLayers";
    for (const char* kind : kinds) {
        // The first goes into the empty list at position 1, the others at a position beyond the top.
        const char* options = scene == "EnableLayers" ? " {insertpos=1}" : " {insertpos=100}";
        scene += std::string("; ") + kind + options;
        control += std::string("; ") + kind;
    }
    scene += "; Box 70 36 20 20 65280; DisplayBrush 1 76 42 {insertpos=1}";
    control += "; DisplayBrush 1 76 42; Box 70 36 20 20 65280";
    EXPECT_EQ(Mismatches({{"insert positions", scene, control}}, {Plain(), AutoScaled(), LayerScaled()}), "");
}

// DisableLayers keeps the layers in the list; what the display showed of them stays, and drawing
// goes over it. EnableLayers shows the kept layers again, over what was drawn meanwhile. The
// control draws the same without layers. (A layer-scaled display refuses to switch its layers off.)
TEST_F(LayerWindowE2E, DrawingAfterDisableLayersGoesOverWhatWasShown) {
    const std::vector<Step> steps = {
        {"a circle over a kept box layer", "EnableLayers; Box 10 10 60 40 255; DisableLayers; Circle 30 5 24 16776960",
         "Box 10 10 60 40 255; Circle 30 5 24 16776960"},
        {"a brush over kept layers, one of them hidden",
         "EnableLayers; DisplayBrush 1 50 20; Box 90 10 30 30 65280; HideLayer 3; DisableLayers; DisplayBrush 2 40 16",
         "Box 10 10 60 40 255; DisplayBrush 1 50 20; DisplayBrush 2 40 16"},
    };
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled()}), "");
}

// DisplayTransitionFX to the picture the display shows already ends with the picture as it is,
// without what was drawn on the display before; the control shows the picture anew. Each step
// draws over the picture and runs one type, fast. (Layers are off: on a layer-scaled display the
// drawings would be layers of the picture.)
TEST_F(LayerWindowE2E, TransitionToTheShownPictureEndsWithThePicture) {
    std::vector<Step> steps;
    for (int type : {84, 97, 101, 115, 124, 128, 139, 1, 40}) {
        steps.push_back({"DisplayTransitionFX type " + N(type),
                         "Box 10 10 60 40 255; Circle 100 8 20 16776960; DisplayTransitionFX 5 " + N(type) + " -2",
                         ""});
    }
    steps.front().scene = "DisplayBGPic 5; " + steps.front().scene;
    steps.front().control = "DisplayBGPic 5";
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled()}), "");
}

// ShowLayerFX and HideLayerFX with the fading types end with a layer that has transparency drawn
// as ShowLayer and HideLayer draw it.
TEST_F(LayerWindowE2E, FadesEndWithTheLayersOwnTransparency) {
    const std::string layers =
        "EnableLayers; DisplayBrush 1 10 10 {transparency=128,hidden=1}; DisplayBrush 2 50 10 "
        "{transparency=64,hidden=1}; Box 60 20 40 30 255";
    const std::vector<Step> steps = {
        {"ShowLayerFX 115", layers + "; ShowLayerFX 1 115 -2", layers + "; ShowLayer 1"},
        {"ShowLayerFX 116 under a box", "ShowLayerFX 2 116 -2", "ShowLayer 2"},
        {"HideLayerFX 116", "HideLayerFX 1 116 -2", "HideLayer 1"},
        {"HideLayerFX 115 under a box", "HideLayerFX 2 115 -2", "HideLayer 2"},
    };
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled(), LayerScaled()}), "");
}

// A clip region of the display limits drawing, not the layer list: a layer's effect shows and
// hides the whole layer, as ShowLayer and HideLayer do, where the clip region does not reach it.
TEST_F(LayerWindowE2E, LayerEffectsShowTheWholeLayerUnderAClipRegion) {
    const std::string layers = "EnableLayers; DisplayBrush 1 100 10; DisplayBrush 2 60 16";
    std::vector<Step> steps = {
        {"SetClipRegion", layers + "; CreateClipRegion 3 14 4 4 40 20; SetClipRegion 3", layers}};
    for (int type : {1, 38, 60, 115, 116}) {
        steps.push_back({"HideLayerFX type " + N(type), "HideLayerFX 1 " + N(type) + " -2", "HideLayer 1"});
        steps.push_back({"ShowLayerFX type " + N(type), "ShowLayerFX 1 " + N(type) + " -2", "ShowLayer 1"});
    }
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled(), LayerScaled()}), "");
}

// The frames of an asynchronous effect, also while the script changes what it shows: SaveSnapshot
// of the display holds the frame the window shows. On the layer-scaled display the frame is drawn
// at the window's size: the picture holds the pixels the window shows first for each of its own.
TEST_F(LayerWindowE2E, AsynchronousEffectFramesShowInTheSnapshot) {
    const std::vector<Step> steps = {
        {"DisplayBrushFX type 88, a frame", "EnableLayers; Async DisplayBrushFX 2 60 10 {type=88,async=1}; Frames 1",
         "="},
        {"DisplayBrushFX type 88, four frames more", "Frames 4", "="},
        {"DisplayBrushFX type 88, its end", "Finish", "="},
        {"ShowLayerFX type 61, two frames",
         "DisplayBrush 2 10 10 {hidden=1}; Async ShowLayerFX 2 {type=61,async=1}; Frames 2", "="},
        {"ShowLayerFX type 61, its brush scaled", "ScaleBrush 2 60 20; Frames 1", "="},
        {"ShowLayerFX type 61, drawn into its brush", "SelectBrush 2; Box 0 0 10 10 16777215; EndSelect; Frames 1",
         "="},
        {"ShowLayerFX type 61, its end", "Finish", "="},
        {"ShowLayerFX type 30 of the layer under a box, a frame",
         "Box 30 4 30 30 65535; HideLayer 2; Async ShowLayerFX 2 {type=30,async=1}; Frames 3", "="},
    };
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled(), LayerScaled()}), "");
}

// SelectLayer gives a layer drawn from its outline pixels of its own, which a turn, a scale or a
// display that scales its layers then transform: the window shows the layer so once the selection
// ends, also when nothing was drawn into it. The control draws the whole display anew.
TEST_F(LayerWindowE2E, SelectedLayersShowTheirPixelsAfterTheSelection) {
    std::vector<Step> steps;
    const char* const layers[][2] = {
        {"a turned ellipse", "Ellipse 30 30 20 10 255 {rotate=30}"},
        {"scaled text", "TextOut 64 6 \"Hg\" {scalex=2,scaley=1.5}"},
        {"a turned path", "DrawPath 1 120 16 16776960 {rotate=45}"},
        {"a bordered text object", "DisplayTextObject 1 96 40 {border=1,bordersize=2,bordercolor=65280}"},
    };
    for (int i = 0; i < 4; i++) {
        const std::string scene =
            std::string(i == 0 ? "EnableLayers; " : "") + layers[i][1] + "; SelectLayer " + N(i + 1) + "; EndSelect";
        steps.push_back({std::string("SelectLayer of ") + layers[i][0], scene, scene + "; BeginRefresh 1; EndRefresh"});
    }
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled(), LayerScaled()}, true), "");
}

// A part of a picture shown through an effect ends as the same part shown plainly: the effect
// draws the part into the layer from its corner and gives the layer its part offsets back, in
// every state of the layer (a layer-scaled display keeps one at the window's size).
TEST_F(LayerWindowE2E, APictureLayerShownThroughAnEffectShowsItsPart) {
    const std::string picture = "EnableLayers; CreateBGPic 6 " + N(kW) + " " + N(kH) +
                                " 255; SelectBGPic 6 0; Box 0 0 40 64 16711680; Box 40 0 40 32 65280; EndSelect";
    std::vector<Step> steps;
    for (int type : {1, 27}) {
        const std::string first = steps.empty() ? picture + "; " : "";
        steps.push_back({"DisplayBGPicPartFX type " + N(type),
                         first + "DisplayBGPicPartFX 6 40 0 60 40 {type=" + N(type) + ",speed=80}",
                         first + "DisplayBGPicPart 6 40 0 60 40 40 0"});
    }
    EXPECT_EQ(Mismatches(steps, {Plain(), AutoScaled(), LayerScaled()}), "");
}

}  // namespace

}  // namespace layer_window_e2e_test
