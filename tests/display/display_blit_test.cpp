// SafeBlt on real displays of the headless driver: what SafeBlt draws reaches the window, unscaled
// and scaled (mirrored into the second buffer), and layer redraws go to the display's layer link;
// the display's description for the blitters and its answers to the blitters' output attributes.
#include <vector>

#include "display/display_blit.h"
#include "display/display_test_util.h"
#include "display/safe_blt.h"
#include "gfx/bitmap.h"
#include "gfx/blit_test_util.h"

namespace display_blit_test {

using qztest::Arg;
using namespace blittest;

namespace {

constexpr uint32_t kBack = 0x112233;
uint32_t Source(int x, int y) { return 0xFF000000u | (uint32_t)(0x400000 + x * 0x10 + y * 0x1000); }

class DisplayBlitTest : public DisplayTest {
protected:
    // Draws the 8 x 6 source at 4, 3 of the current display (20 x 12) with the flags.
    void Draw(uint32_t flags) {
        BitMapPtr src = MakeBitMap(8, 6, Source);
        SafeBlt(*vm, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dx = 4,
                      .dy = 3,
                      .width = 8,
                      .height = 6,
                      .srcWidth = 8,
                      .srcHeight = 6,
                      .dstWidth = 20,
                      .dstHeight = 12,
                      .flags = flags});
    }
};

}  // namespace

TEST_F(DisplayBlitTest, DrawingReachesTheWindowUnscaledAndScaled) {
    const struct {
        const char* what;
        int scale;  // 1 unscaled, 2 shown at twice the size
        uint32_t flags;
        bool inBuffer;  // the first buffer takes the drawing
    } rows[] = {
        {"first buffer", 1, SAFEBLT_FORCEFIRSTBUFFER, true},
        {"first buffer, layers off", 1, SAFEBLT_FIRSTBUFFER, true},
        {"straight to the window", 1, 0, false},
        {"first buffer, scaled", 2, SAFEBLT_FORCEFIRSTBUFFER, true},
    };
    int32_t number = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Arg options = r.scale == 1 ? Arg::Table({{"width", 20}, {"height", 12}, {"color", kBack}})
                                   : Arg::Table({{"width", 20},
                                                 {"height", 12},
                                                 {"color", kBack},
                                                 {"scalemode", 1},
                                                 {"scalewidth", 40},
                                                 {"scaleheight", 24}});
        OpenCurrent(number, options);
        qzDisplay* d = Display(number);
        ASSERT_NE(d, nullptr);
        Draw(r.flags);
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 20; x++) {
                const bool inside = x >= 4 && x < 12 && y >= 3 && y < 9;
                const uint32_t want = inside ? Source(x - 4, y - 3) & 0xFFFFFF : kBack;
                ASSERT_EQ(Pixel(number, x * r.scale, y * r.scale), want) << x << "," << y;
                ASSERT_EQ(Pixel(number, x * r.scale + r.scale - 1, y * r.scale + r.scale - 1), want) << x << "," << y;
                ASSERT_EQ(blittest::Pixel(d->displayBuffer, x, y) & 0xFFFFFF, r.inBuffer ? want : kBack);
                // Scaled, the second buffer holds what is shown.
                if (r.scale == 2) {
                    ASSERT_EQ(blittest::Pixel(d->secondBuffer, x, y) & 0xFFFFFF, want);
                }
            }
        number++;
    }
}

TEST_F(DisplayBlitTest, LayerRedrawPresentsTheSecondBufferAndRefreshBlocksHoldPresentation) {
    OpenCurrent(1, Arg::Table({{"width", 20}, {"height", 12}, {"color", kBack}}));
    qzDisplay* d = Display(1);
    // Layers on and flag 8: the rectangle is redrawn into the second buffer (the picture's own
    // pixels without a layer system) and that is presented; the source itself is not drawn.
    d->layersEnabled = 1;
    Draw(SAFEBLT_REDRAWLAYERS);
    EXPECT_EQ(Pixel(1, 5, 4), kBack);
    EXPECT_EQ(blittest::Pixel(d->secondBuffer, 5, 4) & 0xFFFFFF, kBack);
    d->layersEnabled = 0;

    // Inside a refresh block the buffer changes but the window does not.
    d->refreshBlock = 1;
    Draw(SAFEBLT_FORCEFIRSTBUFFER);
    EXPECT_EQ(blittest::Pixel(d->displayBuffer, 4, 3) & 0xFFFFFF, Source(0, 0) & 0xFFFFFF);
    EXPECT_EQ(Pixel(1, 4, 3), kBack);
    d->refreshBlock = 0;
    Draw(SAFEBLT_FORCEFIRSTBUFFER);
    EXPECT_EQ(Pixel(1, 4, 3), Source(0, 0) & 0xFFFFFF);

    // A selected mask takes the drawing: nothing reaches the window.
    BitMapPtr mask = MakeMask(20, 12, [](int, int) { return false; });
    d->outputKind = QZ_OUTPUT_MASK;
    d->outputMask = mask.get();
    BitMapPtr src = MakeBitMap(8, 6, [](int, int) { return 0xFFFFFFFFu; });
    SafeBlt(*vm, {.src = src.get(),
                  .sx = 0,
                  .sy = 0,
                  .dx = 0,
                  .dy = 0,
                  .width = 8,
                  .height = 6,
                  .srcWidth = 8,
                  .srcHeight = 6,
                  .dstWidth = 20,
                  .dstHeight = 12});
    d->outputKind = QZ_OUTPUT_DISPLAY;
    d->outputMask = nullptr;
    EXPECT_EQ(Bit(mask.get(), 7, 5), 1);
    EXPECT_EQ(Bit(mask.get(), 8, 5), 0);
    EXPECT_EQ(Pixel(1, 0, 0), kBack);
}

TEST_F(DisplayBlitTest, WithoutAnyDisplayNothingIsDescribed) {
    qzBlitDisplayInfo info;
    EXPECT_FALSE(DescribeBlitDisplay(nullptr, &info));
    vm->Ok("CreateDisplay", {1});
    vm->Ok("SelectDisplay", {1});
    ASSERT_TRUE(DescribeBlitDisplay(nullptr, &info));
    EXPECT_EQ(info.outputKind, QZ_OUTPUT_DISPLAY);
    EXPECT_EQ(info.firstBuffer, Display(1)->displayBuffer);
    EXPECT_EQ(info.targetWidth, 640);
    EXPECT_EQ(info.targetHeight, 480);
}

// The blitters ask whether a bitmap is the current display's selected mask or alpha channel and
// whether it is the output of a display that is not double-buffering (the display adapter's flags).
TEST_F(DisplayBlitTest, OutputAttributesAnswerForTheCurrentDisplaysOutputOnly) {
    BitMapPtr output = MakeBitMap(4, 4, [](int, int) { return 0u; });
    BitMapPtr other = MakeBitMap(4, 4, [](int, int) { return 0u; });
    EXPECT_EQ(QueryBitMapAttr(output.get(), BMATTR_SELECTEDCHANNEL), 0);
    OpenCurrent(1, Arg::Table({{"width", 20}, {"height", 12}}));
    OpenCurrent(2, Arg::Table({{"width", 20}, {"height", 12}}));
    qzDisplay* d = Display(2);
    ASSERT_EQ(CurrentDisplay(), d);
    const struct {
        qzOutputKind kind;
        int doubleBuffer;
        bool asked;  // the output bitmap is asked, else another
        bool current;
        intptr_t selectedChannel, unbuffered;
    } rows[] = {
        {QZ_OUTPUT_BITMAP, 0, true, true, 0, 1},   {QZ_OUTPUT_MASK, 0, true, true, 1, 1},
        {QZ_OUTPUT_ALPHA, 1, true, true, 1, 0},    {QZ_OUTPUT_BITMAP, 1, true, true, 0, 0},
        {QZ_OUTPUT_MASK, 0, false, true, 0, 0},    {QZ_OUTPUT_ALPHA, 0, true, false, 0, 0},
        {QZ_OUTPUT_DISPLAY, 0, false, true, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.kind) << " " << r.doubleBuffer << " " << r.asked << " " << r.current);
        // The other display (not current) holds the same selection.
        for (qzDisplay* each : {Display(1), d}) {
            each->outputKind = r.kind;
            each->outputBitmap = output.get();
            each->doubleBuffer = r.doubleBuffer;
        }
        SetCurrentDisplay(r.current ? d : Display(1));
        if (!r.current) Display(1)->outputBitmap = other.get();  // the output is the other display's
        const qzBitMap* asked = r.asked ? output.get() : other.get();
        EXPECT_EQ(QueryBitMapAttr(asked, BMATTR_SELECTEDCHANNEL), r.selectedChannel);
        EXPECT_EQ(QueryBitMapAttr(asked, BMATTR_UNBUFFEREDOUTPUT), r.unbuffered);
    }
    for (qzDisplay* each : {Display(1), d}) {
        each->outputKind = QZ_OUTPUT_DISPLAY;
        each->outputBitmap = nullptr;
        each->doubleBuffer = 0;
    }
    SetCurrentDisplay(d);
}

}  // namespace display_blit_test
