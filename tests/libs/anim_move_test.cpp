// MoveAnim on a headless display: the anim looked up and held while it moves, its frames cycled
// at the anim speed or at the frames' own delays, its layer moved when layers are on, and the
// refusals of the set-up.
#include <gtest/gtest.h>

#include "display/layer_test_util.h"
#include "libs/anim/anim_lib.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/draw/draw.h"
#include "libs/moveobject/moveobject_lib.h"
#include "support/manual_clock.h"

namespace anim_move_test {

namespace {

using qztest::Arg;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;

class AnimMoveTest : public LayerTest {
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
TEST_F(AnimMoveTest, FramesFollowTheirOwnDelaysWhileTheAnimIsHeld) {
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
TEST_F(AnimMoveTest, LayersMoveTheAnimsLayer) {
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

// The refusals of the set-up, in the order they are checked.
TEST_F(AnimMoveTest, RefusalsOfTheSetUp) {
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
    };
    for (const auto& r : rows) {
        for (const auto& [command, args] : r.before) vm->Ok(command, args);
        EXPECT_EQ(vm->Run(r.command, r.args), r.expected) << r.command << " after " << r.before.size();
        if (!r.before.empty() && std::string(r.before.back().first) != "BeginDoubleBuffer") vm->Ok("EndSelect", {});
        if (!r.before.empty() && std::string(r.before.front().first) == "BeginDoubleBuffer")
            vm->Ok("EndDoubleBuffer", {});
    }
}

}  // namespace anim_move_test
