// Puzzle, diagonal, interlaced push, spiral, swiss, quad rectangles, split, up-and-down, zoom and
// turn down run by the driver: a new picture shown through each, with layers off and on, and the
// layer-safe ones asynchronously on a layer, where a frame sought back to (replayed from the first
// frame, or drawn at once) shows what the effect showed when it reached that frame, the puzzle's
// random order included.
#include <vector>

#include "fx/fx_fixture.h"
#include "gfx/frame_limit.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/graphics/graphics.h"
#include "libs/transitionfx/effect_driver.h"

namespace fx_driven_families_test {

// Replaces the base fixture's command set with one holding the graphics, event, system, layers,
// display, brush and background-picture libraries, and lifts the frame-rate limit for the test's
// run, setting it back to 60 afterwards.
class DrivenFamiliesTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        // The base fixture's commands are freed before the new set takes their place.
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary, &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBrushLibrary, &qzBGPicLibrary};
        SetFrameRateLimit(1000);
    }
    void TearDown() override {
        SetFrameRateLimit(60);
        FxTest::TearDown();
    }
};

TEST_F(DrivenFamiliesTest, SoughtFrameShowsWhatTheFrameShowed) {
    OpenScreen(64, 48, true);
    for (const int32_t type : {82, 83, 99, 100, 105, 106, 107, 108, 109, 110}) {
        SCOPED_TRACE(type);
        // Frees the layers the previous type left, so each type starts with only the new pattern
        // layer.
        FreeBGPicLayers(*vm, CurrentBGPic(), 1, 1);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        qzLayer* layer = nullptr;
        // A hidden 50x40 brush layer at 5,4 holding the pattern, which the effect then shows.
        ASSERT_EQ(AddLayerForObject(*vm,
                                    {.type = QZ_LAYER_BRUSH,
                                     .id = {1, nullptr},
                                     .x = 5,
                                     .y = 4,
                                     .width = 50,
                                     .height = 40,
                                     .bitmap = Pattern(50, 40),
                                     .flags = QZ_ADDLAYER_HIDDEN},
                                    &layer),
                  0);
        qzEffectContext t = {};
        t.vm = *vm;
        t.mode = QZ_EFFECT_SHOWLAYER;
        t.type = type;
        t.object = {1, nullptr};
        t.speed = 2;
        t.parameter = -1;
        t.options.undoLevel = 1;
        t.options.bgpicX = t.options.bgpicY = 99999;
        // Asynchronous running: the test expects RunEffect to return 1 and reads the handle from
        // the top of the command stack.
        t.run.async = 1;
        // Seeds the random sequence so any random choices the effect makes are fixed for this run.
        srand48(4);
        ASSERT_EQ(RunEffect(&t), 1);
        void* handle = VmToUserdata(*vm, -1);
        ASSERT_NE(handle, nullptr);
        const qztest::Arg object = qztest::Arg::Pointer(handle);
        // Three frames drawn one by one; the refreshed screen after them is the reference.
        for (int i = 0; i < 3; i++) ASSERT_EQ(vm->CallNum("AsyncDrawFrame", {object}), 0);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        const std::vector<uint32_t> third = Screen();
        EXPECT_NE(third, std::vector<uint32_t>(64 * 48, kBackground)) << "the third frame shows something";
        for (int i = 0; i < 2; i++) ASSERT_EQ(vm->CallNum("AsyncDrawFrame", {object}), 0);
        // Two more frames, then a call with 3 seeks back to frame 3, which must show the reference
        // screen again.
        ASSERT_EQ(vm->CallNum("AsyncDrawFrame", {object, 3}), 0);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        EXPECT_TRUE(third == Screen());
        // Cancels the drawing so the next type starts with no effect running.
        vm->Ok("CancelAsyncDraw", {object});
    }
}

class DrivenFamilyPictureTest : public DrivenFamiliesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DrivenFamilyPictureTest, ThroughEveryType) {
    OpenScreen(64, 48, GetParam());
    uint32_t colour = 0x000101;
    // The colour grows by 0x0F0D05 a type, from 0x0F0E06 for the first to 0xF0D151 for the
    // sixteenth, with no byte carrying over, so each type's picture has its own colour.
    for (const int32_t type : {82, 83, 99, 100, 105, 106, 107, 108, 109, 110, 118, 119, 128, 129, 130, 131}) {
        colour += 0x0F0D05;
        qzBGPic* pic = nullptr;
        ASSERT_EQ(CreateBlankBGPic({type, nullptr}, 64, 48, colour, &pic), 0);
        qzEffectContext t = {};
        t.vm = *vm;
        t.mode = QZ_EFFECT_BGPIC;
        t.type = type;
        // The picture's id is the type, so each type gets a picture of its own.
        t.object = {type, nullptr};
        t.speed = QZ_EFFECT_FASTSPEED;
        t.parameter = -1;
        t.options.undoLevel = 1;
        t.options.bgpicX = t.options.bgpicY = 99999;
        ASSERT_EQ(RunEffect(&t), 0) << type;
        // The effect must end with the new picture as the display's current one and every pixel in
        // its colour.
        EXPECT_EQ(CurrentDisplay()->bgpic, pic) << type;
        bool all = true;
        for (int32_t y = 0; y < 48 && all; y++)
            for (int32_t x = 0; x < 64 && all; x++) all = Pixel(1, x, y) == colour;
        EXPECT_TRUE(all) << type;
    }
}

// Runs every type once with layers off and once with them on.
INSTANTIATE_TEST_SUITE_P(LayersOffAndOn, DrivenFamilyPictureTest, ::testing::Values(false, true));

}  // namespace fx_driven_families_test
