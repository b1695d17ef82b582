// Double buffering: drawing reaches the window only at Flip, each Flip presents once what changed
// (or the whole picture when the changed-rectangle list fills up), EndDoubleBuffer leaves the last
// frame, and a selection parks double buffering until EndSelect.
#include <gtest/gtest.h>

#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "image/output_select.h"
#include "layers/layer_test_util.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/transitionfx/transitionfx_lib.h"

namespace double_buffer_test {

using qztest::Arg;

namespace {

class DoubleBuffer : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary, &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBrushLibrary, &qzBGPicLibrary,  &qzTransitionFXLibrary};
        OpenCurrent(1, Arg::Table({{"width", 64}, {"height", 48}, {"color", 0}}));
        vm->Ok("CreateBrush", {1, 4, 4, 0xFF0000});
        vm->Ok("CreateBrush", {2, 4, 4, 0x00FF00});
    }
};

}  // namespace

TEST_F(DoubleBuffer, Refusals) {
    const struct {
        const char* command;
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {"Flip", {false}, "ERR 1244"}, {"EndDoubleBuffer", {}, "ERR 1244"},
        {"BeginDoubleBuffer", {}, ""}, {"BeginDoubleBuffer", {}, "ERR 1229"},
        {"EndSelect", {}, "ERR 1055"}, {"EndDoubleBuffer", {}, ""},
        {"SelectBrush", {1}, ""},      {"BeginDoubleBuffer", {}, "ERR 1082"},
        {"SelectMask", {1}, ""},       {"BeginDoubleBuffer", {}, "ERR 1147"},
        {"EndSelect", {}, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(vm->Run(r.command, r.args), r.expected) << r.command;
    CurrentDisplay()->layersEnabled = 1;
    EXPECT_EQ(vm->Run("BeginDoubleBuffer", {}), "ERR 1162");
}

TEST_F(DoubleBuffer, NothingReachesTheWindowBeforeFlip) {
    LogPresents();
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
    ASSERT_EQ(vm->Run("DisplayBrush", {1, 10, 10}), "");
    ASSERT_EQ(vm->Run("DisplayBrush", {2, 12, 12}), "");  // overlaps the first: one rectangle
    ASSERT_EQ(vm->Run("DisplayBrush", {2, 40, 30}), "");
    EXPECT_EQ(Pixel(1, 10, 10), 0x000000u);
    EXPECT_TRUE(presented.empty());
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    EXPECT_EQ(Pixel(1, 10, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 13, 13), 0x00FF00u);
    EXPECT_EQ(Pixel(1, 41, 31), 0x00FF00u);
    // The buffers started black: the first frame shows whole; later ones show what changed.
    EXPECT_EQ(presented, (std::vector<std::string>{"0,0 64x48"}));
    presented.clear();
    for (const std::vector<Arg>& args : std::vector<std::vector<Arg>>{{1, 10, 10}, {2, 12, 12}, {2, 40, 30}})
        ASSERT_EQ(vm->Run("DisplayBrush", args), "");
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    EXPECT_EQ(presented, (std::vector<std::string>{"10,10 6x6", "40,30 4x4"}));
    // A flip with nothing changed presents nothing; the last frame drawn, flipped or not, shows
    // after the end.
    presented.clear();
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    EXPECT_TRUE(presented.empty());
    ASSERT_EQ(vm->Run("DisplayBrush", {1, 40, 30}), "");
    ASSERT_EQ(vm->Run("EndDoubleBuffer", {}), "");
    EXPECT_EQ(Pixel(1, 41, 31), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 13, 13), 0x00FF00u);
    EXPECT_EQ(CurrentDisplay()->outputKind, QZ_OUTPUT_DISPLAY);
    EXPECT_EQ(CurrentBGPic(), CurrentDisplay()->bgpic);
    EXPECT_EQ(ReadBitMapPixel(CurrentDisplay()->displayBuffer, 41, 31, 0) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DoubleBuffer, EndDoubleBufferShowsTheLastFrameAtTheScaledSize) {
    // An auto-scaled display twice the picture's size: the frame drawn after the last Flip is shown
    // scaled when double buffering ends.
    OpenCurrent(
        2,
        Arg::Table(
            {{"width", 64}, {"height", 48}, {"color", 0}, {"scalemode", 1}, {"scalewidth", 128}, {"scaleheight", 96}}));
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
    ASSERT_EQ(vm->Run("DisplayBrush", {2, 4, 4}), "");
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    ASSERT_EQ(vm->Run("DisplayBrush", {1, 40, 30}), "");
    EXPECT_EQ(Pixel(2, 81, 61), 0x000000u);
    ASSERT_EQ(vm->Run("EndDoubleBuffer", {}), "");
    EXPECT_EQ(Pixel(2, 9, 9), 0x00FF00u);
    for (const auto& [x, y] : {std::pair{80, 60}, {87, 67}}) EXPECT_EQ(Pixel(2, x, y), 0xFF0000u) << x << "," << y;
    EXPECT_EQ(Pixel(2, 88, 68), 0x000000u);
}

namespace {

// Every colour presented at one point of display 1's window, from the hook messages.
struct PointWatch {
    int32_t x, y;
    std::vector<uint32_t> colours;
    static void OnHook(qzDisplayHook*, int32_t code, const intptr_t* m, void* self) {
        auto* watch = static_cast<PointWatch*>(self);
        const int32_t x = watch->x - int32_t(m[10]), y = watch->y - int32_t(m[11]);
        if (code != QZ_HOOKMSG_PRESENT || x < 0 || y < 0 || x >= m[12] || y >= m[13]) return;
        ASSERT_EQ(m[1], QZ_HOOKSOURCE_PIXELS);
        ASSERT_EQ(m[5], PIXFMT_ARGB32);
        const auto* pixels = reinterpret_cast<const uint32_t*>(m[0]);
        watch->colours.push_back(pixels[(m[9] + y) * m[4] + m[8] + x] & 0xFFFFFF);
    }
};

}  // namespace

// A new picture ends double buffering: the window goes from the last flipped frame straight to
// the new picture and never shows what was drawn after the last Flip.
TEST_F(DoubleBuffer, ANewPictureShowsNoUnflippedFrame) {
    ASSERT_EQ(vm->Run("CreateBGPic", {7, 64, 48, 0x0000FF}), "");
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
    ASSERT_EQ(vm->Run("DisplayBrush", {2, 40, 30}), "");
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    ASSERT_EQ(vm->Run("DisplayBrush", {1, 40, 30}), "");
    PointWatch watch{41, 31, {}};
    ASSERT_NE(AddDisplayHook(*vm, {1, nullptr}, PointWatch::OnHook, &watch, nullptr, 0), nullptr);
    ASSERT_EQ(vm->Run("DisplayBGPic", {7}), "");
    EXPECT_EQ(CurrentDisplay()->doubleBuffer, 0);
    EXPECT_EQ(watch.colours, std::vector<uint32_t>{0x0000FFu});
    EXPECT_EQ(Pixel(1, 41, 31), 0x0000FFu);
}

// A transition to a new picture ends double buffering too and goes from what the window shows to
// the new picture: from the last flipped frame, or from what the display showed before double
// buffering began when nothing was flipped. What was drawn after the last Flip shows neither at its
// start nor mixed into its frames (a crossfade mixes the old picture into every frame).
TEST_F(DoubleBuffer, ATransitionStartsFromTheShownFrame) {
    ASSERT_EQ(vm->Run("CreateBGPic", {7, 64, 48, 0x0000FF}), "");
    ASSERT_EQ(vm->Run("CreateBGPic", {8, 64, 48, 0x0000FF}), "");
    // Black, green flipped, then blue; blue, nothing flipped, then blue again.
    for (const bool flipped : {true, false}) {
        SCOPED_TRACE(flipped ? "flipped" : "nothing flipped");
        ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
        if (flipped) {
            ASSERT_EQ(vm->Run("DisplayBrush", {2, 40, 30}), "");
            ASSERT_EQ(vm->Run("Flip", {false}), "");
        }
        ASSERT_EQ(vm->Run("DisplayBrush", {1, 40, 30}), "");
        PointWatch watch{41, 31, {}};
        qzDisplayHook* hook = AddDisplayHook(*vm, {1, nullptr}, PointWatch::OnHook, &watch, nullptr, 0);
        ASSERT_NE(hook, nullptr);
        ASSERT_EQ(vm->Run("DisplayTransitionFX", {flipped ? 7 : 8, 115, -2}), "");
        RemoveDisplayHook(hook);
        EXPECT_EQ(CurrentDisplay()->doubleBuffer, 0);
        ASSERT_FALSE(watch.colours.empty());
        for (const uint32_t colour : watch.colours) EXPECT_EQ(colour & 0xFF0000, 0u) << std::hex << colour;
        EXPECT_EQ(watch.colours.back(), 0x0000FFu);
        EXPECT_EQ(Pixel(1, 41, 31), 0x0000FFu);
    }
}

TEST_F(DoubleBuffer, AFullRectangleListFlipsTheWholePicture) {
    LogPresents();
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
    // More separate rectangles than the list holds: none is lost, the whole picture is shown.
    for (int i = 0; i <= QZ_OUTPUT_RECTS; i++)
        ASSERT_EQ(vm->Run("DisplayBrush", {1, (i % 8) * 8, (i / 8) % 6 * 8}), "");
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    EXPECT_EQ(presented, std::vector<std::string>{"0,0 64x48"});
    EXPECT_EQ(Pixel(1, 56, 40), 0xFF0000u);
}

TEST_F(DoubleBuffer, ASelectionParksDoubleBuffering) {
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
    qzDisplay* d = CurrentDisplay();
    qzBitMap* back = d->outputBitmap;
    ASSERT_EQ(vm->Run("SelectBrush", {1}), "");
    EXPECT_EQ(d->doubleBufferSelectParked, 1);
    EXPECT_EQ(vm->Run("Flip", {false}), "ERR 1244");
    ASSERT_EQ(vm->Run("DisplayBrush", {2, 0, 0}), "");  // into the brush, not the back buffer
    ASSERT_EQ(vm->Run("EndSelect", {}), "");
    EXPECT_EQ(d->doubleBuffer, 1);
    EXPECT_EQ(d->outputBitmap, back);
    EXPECT_EQ(CurrentBGPic(), d->doubleBufferTarget);
    EXPECT_EQ(ReadBitMapPixel(back, 0, 0, 0) & 0xFFFFFF, 0u);
    // Ending double buffering ends a selection that parked it first.
    ASSERT_EQ(vm->Run("SelectBrush", {2}), "");
    ASSERT_EQ(vm->Run("EndDoubleBuffer", {}), "");
    EXPECT_EQ(d->outputKind, QZ_OUTPUT_DISPLAY);
    EXPECT_EQ(d->doubleBufferSelectParked, 0);
    EXPECT_EQ(vm->Run("FreeBrush", {2}), "");
}

}  // namespace double_buffer_test
