// Anims on a headless display. MoveAnim: the anim looked up and held while it moves, its frames
// cycled at the anim speed or at the frames' own delays, its layer moved when layers are on, and
// the refusals of the set-up. PlayAnim: the standard drawing options of its options table.
#include <gtest/gtest.h>

#include "layers/layer_test_util.h"
#include "libs/anim/anim_lib.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/draw/draw.h"
#include "libs/moveobject/moveobject_lib.h"
#include "runtime/runtime.h"
#include "support/manual_clock.h"

namespace anim_display_test {

namespace {

using qztest::Arg;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;

class AnimDisplayTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzDrawLibrary,      &qzEventLibrary, &qzSystemLibrary,
                                  &qzLayersLibrary,   &qzDisplayLibrary,   &qzBrushLibrary, &qzBGPicLibrary,
                                  &qzAnimLibrary,     &qzMoveObjectLibrary};
    }
    // Display 1 (200 x 100, black); anim 1: a red and a green 16 x 16 frame, cut from brush 1.
    void Open(bool layers) {
        OpenCurrent(1, Arg::Table({{"width", 200}, {"height", 100}, {"color", 0}, {"layers", layers}}));
        vm->Ok("CreateBrush", {1, 32, 16, kRed});
        vm->Ok("SetFillStyle", {1});
        vm->Ok("SelectBrush", {1});
        vm->Ok("Box", {16, 0, 16, 16, kGreen});
        vm->Ok("EndSelect", {});
        vm->Ok("CreateAnim", {1, 1, 16, 16, 2, 2});
    }
};

}  // namespace

// Frame 1 shows 100 ms, frame 2 300 ms: with DEFAULTSPEED the frames follow those delays, step by
// step on a hand-driven clock, and the anim cannot be changed or freed until the move ends.
TEST_F(AnimDisplayTest, FramesFollowTheirOwnDelaysWhileTheAnimIsHeld) {
    Open(false);
    ManualClock clock;
    vm->Ok("SetAnimFrameDelay", {1, 1, 100});
    vm->Ok("SetAnimFrameDelay", {1, 2, 300});
    ASSERT_EQ(
        vm->CallFresh("MoveAnim", {1, 0, 0, 100, 0, Arg::Table({{"speed", 10}, {"animspeed", -4}, {"async", 1}})}), 0);
    const struct {
        uint64_t advanceMs;
        uint32_t colour;
    } steps[] = {{0, kRed}, {100, kGreen}, {100, kGreen}, {200, kRed}, {50, kRed}, {50, kGreen}};
    int32_t x = 0;
    for (const auto& s : steps) {
        clock.AdvanceMs(s.advanceMs);
        ASSERT_EQ(vm->Run("AsyncDrawFrame", {qztest::V(1)}), "0");
        x += 10;
        EXPECT_EQ(Pixel(1, x + 8, 8), s.colour) << "at x " << x;
        EXPECT_EQ(Pixel(1, x - 2, 8), 0u) << "the background behind it, at x " << x;
    }
    const struct {
        const char* command;
        std::vector<Arg> args;
    } held[] = {{"FreeAnim", {1}}, {"ScaleAnim", {1, 32, 32}}, {"ModifyAnimFrames", {1, 1}}};
    for (const auto& r : held) EXPECT_EQ(vm->Run(r.command, r.args), "ERR 1314") << r.command;
    int frames = 0;
    while (vm->Run("AsyncDrawFrame", {qztest::V(1)}) == "0" && frames < 20) frames++;
    EXPECT_LT(frames, 20);
    EXPECT_NE(Pixel(1, 108, 8), 0u);  // at the end point
    EXPECT_EQ(Pixel(1, 68, 8), 0u);
    EXPECT_EQ(vm->Run("FreeAnim", {1}), "");
}

// With layers on the anim's layer moves: made at the start point when the anim shows none, the
// one that shows it otherwise; a new frame every step at FASTSPEED.
TEST_F(AnimDisplayTest, LayersMoveTheAnimsLayer) {
    Open(true);
    ASSERT_EQ(vm->Run("MoveAnim", {1, 0, 0, 30, 0, 10, -2}), "");
    ASSERT_EQ(Ids(), std::vector<int32_t>{1});
    qzLayer* layer = FirstLayer(CurrentBGPic());
    EXPECT_EQ(layer->base->x, 30);
    EXPECT_EQ(Pixel(1, 38, 8), kGreen);  // frames 2, 1, 2
    ASSERT_EQ(vm->Run("MoveAnim", {1, 30, 0, 30, 60, 10, -2}), "");
    EXPECT_EQ(Ids(), std::vector<int32_t>{1});
    EXPECT_EQ(layer->base->y, 60);
    EXPECT_EQ(Pixel(1, 38, 68), kRed);  // from frame 1 again, six frame changes
    EXPECT_EQ(Pixel(1, 38, 8), 0u);
}

// The refusals of the mover's set-up, in the order they are checked, and of PlayAnim.
TEST_F(AnimDisplayTest, RefusalsOfTheSetUp) {
    Open(false);
    vm->Ok("CreateBrush", {2, 8, 8, kRed});
    const struct {
        std::vector<std::pair<const char*, std::vector<Arg>>> before;
        const char* command;
        std::vector<Arg> args;
        const char* expected;
    } rows[] = {
        {{}, "MoveAnim", {9, 0, 0, 10, 0}, "ERR 1176"},
        {{}, "MoveAnim", {1, 0, 0, 10, 0, 0}, "ERR 1055"},
        {{}, "MoveAnim", {1, 5, 5, 5, 5}, ""},
        {{{"SelectBrush", {2}}}, "MoveAnim", {1, 0, 0, 10, 0}, "ERR 1082"},
        {{{"SelectAnim", {1, 1}}}, "MoveAnim", {1, 0, 0, 10, 0}, "ERR 1339"},
        {{{"SelectMask", {2}}}, "MoveAnim", {1, 0, 0, 10, 0}, "ERR 1147"},
        // A brush selected while double buffering: end double buffering first.
        {{{"BeginDoubleBuffer", {}}, {"SelectBrush", {2}}}, "MoveAnim", {1, 0, 0, 10, 0}, "ERR 1229"},
        {{{"BeginDoubleBuffer", {}}, {"SelectBrush", {2}}}, "MoveBrush", {2, 0, 0, 10, 0}, "ERR 1229"},
        {{{"BeginDoubleBuffer", {}}}, "MoveAnim", {1, 0, 0, 10, 0}, "ERR 1229"},
        // PlayAnim's refusals are the same.
        {{{"SelectBrush", {2}}}, "PlayAnim", {1, 0, 0}, "ERR 1082"},
        {{{"BeginDoubleBuffer", {}}, {"SelectBrush", {2}}}, "PlayAnim", {1, 0, 0}, "ERR 1229"},
    };
    for (const auto& r : rows) {
        for (const auto& [command, args] : r.before) vm->Ok(command, args);
        EXPECT_EQ(vm->Run(r.command, r.args), r.expected) << r.command << " after " << r.before.size();
        if (!r.before.empty() && std::string(r.before.back().first) != "BeginDoubleBuffer") vm->Ok("EndSelect", {});
        if (!r.before.empty() && std::string(r.before.front().first) == "BeginDoubleBuffer")
            vm->Ok("EndDoubleBuffer", {});
    }
}

// DisplayAnimFrame of the frame that is being drawn into ends that selection and shows the frame
// on the display; another frame of the anim is drawn into the selected one as into any output.
TEST_F(AnimDisplayTest, DisplayingTheSelectedFrameEndsItsSelection) {
    const struct {
        int32_t selected;
        bool ended;
    } rows[] = {{2, true}, {1, false}};
    Open(false);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.selected);
        vm->Ok("Cls", {0});
        vm->Ok("SelectAnim", {1, r.selected});
        ASSERT_EQ(vm->Run("DisplayAnimFrame", {1, 0, 0, 2}), "");
        EXPECT_EQ(Pixel(1, 8, 8), r.ended ? kGreen : 0u);
        // A point plotted now lands on the display only once the selection has ended.
        vm->Ok("Plot", {100, 10, 0xFFFFFF});
        EXPECT_EQ(Pixel(1, 100, 10), r.ended ? 0xFFFFFFu : 0u);
        if (!r.ended) {
            vm->Ok("EndSelect", {});
            ASSERT_EQ(vm->Run("DisplayAnimFrame", {1, 50, 50, 1}), "");
            EXPECT_EQ(Pixel(1, 58, 58), kGreen) << "frame 2 drawn into frame 1";
        }
    }
}

// An asynchronous move of a brush's layer stepped to its end while a picture is selected in layers
// mode: the layer stands at the end point once the selection has ended, and nothing of it at the
// places it passed. While another picture is selected the display is not drawn into, and it shows
// the move at once; while its own picture is, the move waits for EndSelect with that picture's
// other changes.
TEST_F(AnimDisplayTest, AsyncMoveEndsWhereItShouldWhileAPictureIsSelected) {
    Open(true);
    vm->Ok("CreateBGPic", {7, 200, 100, 0x0000FF});
    const struct {
        const char* name;
        std::vector<Arg> picture;
        bool shownAtOnce;
    } rows[] = {{"another picture", {7}, true}, {"the shown picture", {qztest::Nil{}}, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(vm->CallFresh("MoveBrush", {1, 0, 0, 100, 0, Arg::Table({{"speed", 10}, {"async", 1}})}), 0);
        void* handle = VmToUserdata(*vm, 1);
        for (int i = 0; i < 3; i++) ASSERT_EQ(vm->Run("AsyncDrawFrame", {Arg::Pointer(handle)}), "0");
        vm->Ok("SelectBGPic", r.picture);
        int frames = 0;
        while (vm->Run("AsyncDrawFrame", {Arg::Pointer(handle)}) == "0" && frames < 20) frames++;
        EXPECT_LT(frames, 20);
        EXPECT_EQ(Pixel(1, 108, 8) == kRed, r.shownAtOnce);
        vm->Ok("EndSelect", {});
        EXPECT_EQ(Pixel(1, 108, 8), kRed);
        for (const int x : {5, 25, 45, 65, 85}) EXPECT_EQ(Pixel(1, x, 8), 0u) << x;
        vm->Ok("RemoveLayer", {1});
    }
}

// PlayAnim's options table takes the standard drawing options as DisplayAnimFrame does: with
// layers on the anim's layer gets them, without layers every frame is drawn transformed.
TEST_F(AnimDisplayTest, PlayAnimTakesTheDrawingOptions) {
    Open(true);
    ASSERT_EQ(vm->Run("PlayAnim", {1, 0, 0, Arg::Table({{"speed", -2}, {"scalex", 3}})}), "");
    ASSERT_EQ(Ids(), std::vector<int32_t>{1});
    const qzLayer* layer = FirstLayer(CurrentBGPic());
    EXPECT_EQ(layer->display->width * 1000 + layer->display->height, 48016);
    EXPECT_EQ(Pixel(1, 40, 8), kGreen);  // the last frame, three times as wide
    ASSERT_EQ(vm->Run("DisplayAnimFrame", {1, 0, 40, 1, Arg::Table({{"scalex", 3}})}), "");
    EXPECT_EQ(LastLayer(CurrentBGPic())->display->width, 48);
}

TEST_F(AnimDisplayTest, PlayAnimWithoutLayersDrawsTransformedFrames) {
    Open(false);
    const struct {
        std::vector<std::pair<Arg, Arg>> options;
        int32_t x, y;
        uint32_t colour;
    } rows[] = {
        {{{"scalex", 3}}, 40, 8, kGreen},                        // 48 wide
        {{{"scalex", 3}}, 50, 8, 0},                             // and no wider
        {{{"scaley", 2}}, 8, 30, kGreen},                        // 32 high
        {{{"anchorx", 0.5}, {"anchory", 0.5}}, 95, 45, kGreen},  // centred on 100, 50
        {{{"anchorx", 0.5}, {"anchory", 0.5}}, 91, 41, 0},
    };
    for (const auto& r : rows) {
        vm->Ok("Cls", {0});
        std::vector<std::pair<Arg, Arg>> options = r.options;
        options.push_back({"speed", -2});
        const bool anchored = options.size() > 2;
        ASSERT_EQ(vm->Run("PlayAnim", {1, anchored ? 100 : 0, anchored ? 50 : 0, Arg::Table(options)}), "");
        EXPECT_EQ(Pixel(1, r.x, r.y), r.colour) << r.x << "," << r.y;
    }
}

// A display resized while an anim plays shows something else under the frames: the background is
// saved again, so that the frames' holes show what is there now.
TEST_F(AnimDisplayTest, PlayAnimSavesTheBackgroundAgainAfterAResize) {
    Open(false);
    vm->Ok("CreateBrush", {3, 16, 16, kRed});
    vm->Ok("SelectBrush", {3});
    vm->Ok("Box", {6, 6, 4, 4, 0xFF00FF});
    vm->Ok("EndSelect", {});
    vm->Ok("SetBrushTransparency", {3, 0xFF00FF});
    vm->Ok("CreateAnim", {2, 3, 16, 16, 1, 1});
    // The first pass of the event pump resizes the display and fills it blue.
    struct Resize {
        qztest::Commands* vm;
        bool done = false;
        static int Hook(VmState*, void* data) {
            Resize* r = static_cast<Resize*>(data);
            if (r->done) return 0;
            r->done = true;
            EXPECT_EQ(r->vm->Run("ChangeDisplaySize", {240, 120}), "");
            EXPECT_EQ(r->vm->Run("Box", {0, 0, 240, 120, 0x0000FF}), "");
            return 0;
        }
    } resize{vm};
    qzHookNode* hook = AddPluginHook(1, reinterpret_cast<qzHookFunc>(Resize::Hook), &resize, 0);
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(vm->Run("PlayAnim", {2, 10, 10, -2, 2}), "");
    RemovePluginHook(hook);
    EXPECT_TRUE(resize.done);
    EXPECT_EQ(Pixel(1, 11, 11), kRed);
    EXPECT_EQ(Pixel(1, 17, 17), 0x0000FFu);
    EXPECT_EQ(Pixel(1, 50, 50), 0x0000FFu);
    EXPECT_EQ(CurrentDisplay()->width, 240);
}

// The event pump asking to stop ends a playback early: a quit without an error, a hook that fails
// with its error. Nothing is drawn either way, and the anim is free again.
TEST_F(AnimDisplayTest, PlayAnimEndsEarlyWhenThePumpStops) {
    const struct {
        const char* name;
        int hookResult;
        const char* result;
    } rows[] = {{"quit", 0, ""}, {"hook failing", 1055, "ERR 1055"}};
    Open(false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        struct Stop {
            int result;
            int calls = 0;
            static int Hook(VmState*, void* data) {
                Stop* s = static_cast<Stop*>(data);
                ++s->calls;
                if (s->result == 0) SetQuitFlag(1);
                return s->result;
            }
        } stop{row.hookResult};
        qzHookNode* hook = AddPluginHook(1, reinterpret_cast<qzHookFunc>(Stop::Hook), &stop, 0);
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(vm->Run("PlayAnim", {1, 0, 0, -2, 0}), row.result);
        RemovePluginHook(hook);
        SetQuitFlag(0);
        EXPECT_EQ(stop.calls, 1);
        EXPECT_EQ(Pixel(1, 5, 5), 0u);
        EXPECT_EQ(vm->Run("FreeAnim", {1}), "");
        vm->Ok("CreateAnim", {1, 1, 16, 16, 2, 2});
    }
}

}  // namespace anim_display_test
