// Effects on a layer with a border and a shadow: every type, synchronous and asynchronous, ends on
// exactly the picture that ShowLayer or HideLayer of the same layer gives, and no frame of a
// fading border shows it at full strength before the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_codes.h"
#include "fx/fx_fixture.h"
#include "gfx/draw_modes.h"
#include "gfx/frame_limit.h"
#include "libs/draw/draw.h"
#include "libs/transitionfx/transitionfx_lib.h"
#include "libs/vectorgraphics/vectorgraphics.h"
#include "vector/draw_state.h"
#include "vm/vm.h"

namespace effect_decoration_test {

using qztest::Arg;

namespace {

constexpr uint32_t kBorderColour = 0xFF00FF;

class EffectDecoration : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        delete vm;
        vm =
            new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary,         &qzLayersLibrary,
                                 &qzDisplayLibrary,  &qzDrawLibrary,  &qzVectorGraphicsLibrary, &qzTransitionFXLibrary};
        // Frames are not paced: a synchronous effect takes as long as its drawing.
        SetFrameRateLimit(1000);
        OpenScreen(64, 48, true);
    }
    void TearDown() override {
        SetFrameRateLimit(60);
        FxTest::TearDown();
    }
    enum Shape { kRectangle, kMasked, kTurned };
    // A hidden 20 x 12 pattern layer at 22, 14 (through a mask that cuts its corners, or turned by
    // 30 degrees) with a border and a half-strength shadow; its position.
    int32_t DecoratedLayer(Shape shape = kRectangle) {
        const bool masked = shape == kMasked;
        qzBitMap* mask = nullptr;
        if (masked) {
            mask = CreateMaskBitMap(nullptr, 20, 12, 1, nullptr, 0);
            FillMaskRect(mask, 0, 0, 20, 12, MASKINVISIBLE);
            FillMaskRect(mask, 3, 0, 14, 12, MASKVISIBLE);
            FillMaskRect(mask, 0, 3, 20, 6, MASKVISIBLE);
        }
        AddPatternLayer(22, 14, 20, 12, true, mask);
        const int32_t position = CountLayers(CurrentBGPic());
        vm->Ok("SetLayerStyle", {position, Arg::Table({{"border", 1},
                                                       {"bordersize", 3},
                                                       {"bordercolor", kBorderColour},
                                                       {"shadow", 1},
                                                       {"shadowsize", 4},
                                                       {"shadowcolor", 0x8000FF00u}})});
        if (shape == kTurned) vm->Ok("RotateLayer", {position, 30});
        return position;
    }
    // Starts the effect command; an asynchronous one's object in *handle, else null. "" or what
    // went wrong.
    std::string Start(const char* command, int32_t position, int32_t type, bool async, bool noBorderFade, int32_t speed,
                      void** handle) {
        *handle = nullptr;
        const int error = vm->CallFresh(
            command,
            {position,
             Arg::Table({{"type", type}, {"speed", speed}, {"async", async}, {"noborderfade", noBorderFade}})});
        if (error) return "error " + std::to_string(error);
        if (!async) return "";
        if (vm->Results() != 1) return "no object";
        *handle = VmToUserdata(*vm, 1);
        return "";
    }
    // One frame of the object; true when it ended.
    bool Frame(void* handle) { return vm->CallNum("AsyncDrawFrame", {Arg::Pointer(handle)}) == 1; }
    std::string Finish(void* handle) {
        for (int i = 0; handle && i < 5000; i++)
            if (Frame(handle)) return "";
        return handle ? "never ended" : "";
    }
    // Runs the effect command; an asynchronous one is stepped to its end. "" or what went wrong.
    std::string Effect(const char* command, int32_t position, int32_t type, bool async) {
        void* handle = nullptr;
        const std::string started = Start(command, position, type, async, false, 9, &handle);
        return started.empty() ? Finish(handle) : started;
    }
    // "" when the window shows `expected`, else the first pixel that differs.
    std::string Shows(const std::vector<uint32_t>& expected) {
        const std::vector<uint32_t> shown = Screen();
        if (shown.size() != expected.size()) return "another size";
        for (size_t i = 0; i < shown.size(); i++) {
            if (shown[i] == expected[i]) continue;
            char text[96];
            snprintf(text, sizeof text, "at %d,%d: shown %06X, expected %06X", int(i % 64), int(i / 64), shown[i],
                     expected[i]);
            return text;
        }
        return "";
    }
};

TEST_F(EffectDecoration, EveryTypeEndsAsShowLayerAndHideLayerDraw) {
    for (Shape shape : {kRectangle, kMasked, kTurned}) {
        int32_t position = DecoratedLayer(shape);
        const std::vector<uint32_t> without = Screen();
        vm->Ok("ShowLayer", {position});
        const std::vector<uint32_t> with = Screen();
        ASSERT_NE(with, without);
        vm->Ok("HideLayer", {position});
        ASSERT_EQ(Shows(without), "");
        for (int32_t type = 0; type < QZ_EFFECT_TYPE_COUNT; type++) {
            for (bool async : {false, true}) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << ", type " << type << (async ? ", async" : ""));
                ASSERT_EQ(Effect("ShowLayerFX", position, type, async), "");
                EXPECT_EQ(Shows(with), "") << "shown";
                ASSERT_EQ(Effect("HideLayerFX", position, type, async), "");
                EXPECT_EQ(Shows(without), "") << "hidden";
                vm->Ok("ShowLayer", {position});
                ASSERT_EQ(Effect("RemoveLayerFX", position, type, async), "");
                EXPECT_EQ(Shows(without), "") << "removed";
                position = DecoratedLayer(shape);
            }
        }
        vm->Ok("RemoveLayer", {position});
    }
}

// The border's top left corner, outside the content and the shadow.
constexpr int32_t kCornerX = 19, kCornerY = 11;

TEST_F(EffectDecoration, BorderFadesUnlessToldNotTo) {
    const struct {
        int32_t type;
        bool hide, noBorderFade;
        bool fullBorder;  // after the first frame
    } rows[] = {
        {0, false, false, false}, {115, false, false, false}, {0, false, true, true},
        {115, false, true, true}, {0, true, true, true},      {115, true, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << (r.hide ? ", hide" : ", show")
                                        << (r.noBorderFade ? ", noborderfade" : ""));
        const int32_t position = DecoratedLayer();
        vm->Ok("ShowLayer", {position});
        const std::vector<uint32_t> with = Screen();
        if (!r.hide) vm->Ok("HideLayer", {position});
        void* handle = nullptr;
        ASSERT_EQ(Start(r.hide ? "HideLayerFX" : "ShowLayerFX", position, r.type, true, r.noBorderFade, 2, &handle),
                  "");
        ASSERT_FALSE(Frame(handle));
        EXPECT_EQ(Pixel(screen, kCornerX, kCornerY) == kBorderColour, r.fullBorder);
        // Never the content's rectangle filled with the border colour.
        int32_t borderPixels = 0;
        for (int32_t y = 14; y < 26; y++)
            for (int32_t x = 22; x < 42; x++) borderPixels += Pixel(screen, x, y) == kBorderColour;
        EXPECT_LT(borderPixels, 20 * 12);
        EXPECT_EQ(Finish(handle), "");
        if (r.hide)
            EXPECT_EQ(ScreenShowsBackground(), "");
        else
            EXPECT_EQ(Shows(with), "");
        vm->Ok("RemoveLayer", {position});
    }
}

// An unfilled box whose wide outline is drawn by its border in the same colour, and an unfilled
// path with a border, shown by a wipe from the left (a stand-in that reveals 10 columns a frame):
// after the first frame the revealed left edge shows at full strength and the right edge only
// through the half-faded border; the end is what ShowLayer draws.
TEST_F(EffectDecoration, ShapeOrPathDrawnByItsBorderShowsWhatTheEffectRevealed) {
    vm->Ok("StartPath", {1});
    vm->Ok("AddBoxToPath", {1, 0, 0, 20, 12});
    const struct {
        const char* name;
        const char* command;
        std::vector<Arg> args;
    } rows[] = {
        {"box", "Box", {10, 10, 20, 12, 0xFF0000}},
        {"path",
         "DrawPath",
         {1, 10, 10, 0xFF0000, Arg::Table({{"border", true}, {"bordercolor", 0xFF0000}, {"bordersize", 2}})}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        vm->Ok("SetFillStyle", {FILLNONE, 5});
        ASSERT_EQ(vm->Run(r.command, r.args), "");
        const int32_t position = CountLayers(CurrentBGPic());
        const std::vector<uint32_t> with = Screen();
        vm->Ok("HideLayer", {position});
        void* handle = nullptr;
        OverrideEffectRoutines(0, &kWipe);
        const std::string started = Start("ShowLayerFX", position, 0, true, false, 10, &handle);
        OverrideEffectRoutines(0, nullptr);
        ASSERT_EQ(started, "");
        ASSERT_FALSE(Frame(handle));
        EXPECT_EQ(Pixel(screen, 10, 15), 0xFF0000u) << "the revealed body";
        EXPECT_NE(Pixel(screen, 29, 15), 0xFF0000u) << "not yet revealed";
        EXPECT_NE(Pixel(screen, 29, 15), kBackground) << "the fading border";
        EXPECT_EQ(Finish(handle), "");
        EXPECT_EQ(Shows(with), "");
        vm->Ok("RemoveLayer", {position});
    }
}

}  // namespace

}  // namespace effect_decoration_test
