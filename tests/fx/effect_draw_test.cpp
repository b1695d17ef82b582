// The drawing operations of the effect routines: step sizes and counts, the layer blit's erase,
// record and copy rules, clipped blits, screen grabs and fills, and a stand-in wipe run through
// the fixture straight onto the display and inside a layer.
#include "fx/fx_fixture.h"
#include "gfx/blit_test_util.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"

namespace effect_draw_test {

using blittest::AlphaAt;
using blittest::Bit;
using blittest::BitMapPtr;
using blittest::MakeAlpha;
using blittest::MakeBitMap;
using blittest::MakeMask;

// The expected sizes follow one rule: a positive speed is used as it is, and -1, -2 or -3 divide
// the extent by the first, second or third divisor, rounded down and at least 1. So -2 with 300
// gives 300/30 = 10, -3 with 1000 gives 1000/200 = 5, and -1 with 69 gives 0, raised to 1. A speed
// of 0 or -7 falls back to 1.
TEST(EffectSteps, SizeAndCount) {
    const int kSizes[][6] = {
        // speed, extent, divisors, size
        {-1, 69, 70, 30, 200, 1}, {-2, 300, 70, 30, 200, 10}, {-3, 1000, 70, 30, 200, 5}, {-1, 700, 70, 30, 200, 10},
        {5, 300, 70, 30, 200, 5}, {-7, 300, 70, 30, 200, 1},  {0, 300, 70, 30, 200, 1},
    };
    for (const auto& c : kSizes)
        EXPECT_EQ(GetEffectStepSize(c[0], c[1], c[2], c[3], c[4]), c[5]) << c[0] << " " << c[1];
    // Exact counts are the distance divided by the step, rounded up and at least 1. Inexact counts
    // add one more frame: 100/10 gives 11 and 101/10 gives 11 + 1 = 12. Zero and negative
    // distances give 1, and the last row checks that rounding up near INT_MAX does not overflow.
    const int kCounts[][4] = {
        // distance, step, exact, count
        {100, 10, 0, 11}, {101, 10, 0, 12}, {100, 10, 1, 10}, {0, 7, 0, 1},
        {0, 7, 1, 1},     {-5, 3, 1, 1},    {1, 100, 1, 1},   {2147483647, 1, 1, 2147483647},
    };
    for (const auto& c : kCounts) EXPECT_EQ(GetEffectStepCount(c[0], c[1], c[2]), c[3]) << c[0] << "/" << c[1];
}

// A negative source origin is refused outright rather than clipped, which differs from ClippedBlit
// below. Neither the colour nor the mask is touched.
TEST(EffectBlitRules, NegativeSourceDrawsNothing) {
    BitMapPtr src = MakeBitMap(8, 8, [](int, int) { return 0xFF0000u; });
    BitMapPtr dst = MakeBitMap(8, 8, [](int, int) { return 0x0000FFu; });
    BitMapPtr mask = MakeMask(8, 8, [](int, int) { return false; });
    qzEffectContext context = {};
    const int kSources[][2] = {{-1, 0}, {0, -1}, {-3, -3}};
    for (const auto& s : kSources) {
        EffectBlit({.src = src.get(),
                    .sx = s[0],
                    .sy = s[1],
                    .srcWidth = 8,
                    .srcHeight = 8,
                    .dst = dst.get(),
                    .dstMask = mask.get(),
                    .dx = 0,
                    .dy = 0,
                    .dstWidth = 8,
                    .dstHeight = 8,
                    .w = 8,
                    .h = 8,
                    .flags = 0},
                   &context);
        EXPECT_EQ(blittest::Pixel(dst.get(), 4, 4) & 0xFFFFFF, 0x0000FFu);
        // The mask starts clear and the context has no record, so a set bit here would mean the
        // refused blit still wrote the mask.
        EXPECT_EQ(Bit(mask.get(), 4, 4), 0);
    }
    // A negative destination is clipped instead: the source moves with it.
    BitMapPtr pattern = MakeBitMap(8, 8, [](int x, int y) { return uint32_t(x * 16 + y); });
    // With a null context the blit still draws. With dx = -2 and dy = -1, destination (0, 0) takes
    // source (2, 1), which is 33. Destination (5, 6) takes source (7, 7). Destination (6, 6) would
    // need source column 8, so it keeps the blue left over from the loop above.
    EffectBlit({.src = pattern.get(),
                .sx = 0,
                .sy = 0,
                .srcWidth = 8,
                .srcHeight = 8,
                .dst = dst.get(),
                .dx = -2,
                .dy = -1,
                .dstWidth = 8,
                .dstHeight = 8,
                .w = 8,
                .h = 8,
                .flags = 0},
               nullptr);
    EXPECT_EQ(blittest::Pixel(dst.get(), 0, 0) & 0xFFFFFF, uint32_t(2 * 16 + 1));
    EXPECT_EQ(blittest::Pixel(dst.get(), 5, 6) & 0xFFFFFF, uint32_t(7 * 16 + 7));
    EXPECT_EQ(blittest::Pixel(dst.get(), 6, 6) & 0xFFFFFF, 0x0000FFu);
}

TEST(EffectBlitRules, EraseAndRecord) {
    // Erasing clears (or with ERASESET sets) the destination's alpha channel, else its mask, and
    // the context's record unless NORECORD; the colour pixels stay.
    const struct {
        bool alpha;
        uint32_t flags;
        int layerValue;   // the destination's alpha (or mask bit) inside the rectangle afterwards
        int recordValue;  // the context's record there afterwards
    } kCases[] = {
        {true, EFFECTBLIT_ERASE, 0, 0},
        {true, EFFECTBLIT_ERASE | EFFECTBLIT_ERASESET, 255, 255},
        {true, EFFECTBLIT_ERASE | EFFECTBLIT_NORECORD, 0, 77},
        {false, EFFECTBLIT_ERASE, 0, 0},
        {false, EFFECTBLIT_ERASE | EFFECTBLIT_ERASESET, 1, 1},
        {false, EFFECTBLIT_ERASE | EFFECTBLIT_NORECORD, 0, 1},
    };
    for (const auto& c : kCases) {
        BitMapPtr src = MakeBitMap(8, 8, [](int, int) { return 0xFF0000u; });
        BitMapPtr dst = MakeBitMap(8, 8, [](int, int) { return 0x0000FFu; });
        BitMapPtr dstAlpha = MakeAlpha(8, 8, [](int, int) { return 77; });
        BitMapPtr dstMask = MakeMask(8, 8, [](int, int) { return true; });
        // The mask record starts with the opposite of the bit that ERASESET would write, so a set
        // or cleared bit shows the blit wrote it.
        const bool initialBit = !(c.flags & EFFECTBLIT_ERASESET);
        // The alpha record starts at 77, a value that neither a clear (0) nor a set (255)
        // produces.
        BitMapPtr record = c.alpha ? MakeAlpha(8, 8, [](int, int) { return 77; })
                                   : MakeMask(8, 8, [initialBit](int, int) { return initialBit; });
        qzEffectContext context = {};
        (c.alpha ? context.effectAlpha : context.effectMask) = record.get();
        // With ERASESET on a mask destination, the mask is cleared first so that the written 1
        // bits stand out from the starting state.
        if (!c.alpha && (c.flags & EFFECTBLIT_ERASESET)) FillMaskRect(dstMask.get(), 0, 0, 8, 8, MASKINVISIBLE);
        EffectBlit({.src = src.get(),
                    .sx = 0,
                    .sy = 0,
                    .srcWidth = 8,
                    .srcHeight = 8,
                    .dst = dst.get(),
                    .dstMask = dstMask.get(),
                    .dstAlpha = c.alpha ? dstAlpha.get() : nullptr,
                    .dx = 2,
                    .dy = 2,
                    .dstWidth = 8,
                    .dstHeight = 8,
                    .w = 4,
                    .h = 4,
                    .flags = c.flags},
                   &context);
        // Pixel (3, 3) lies inside the 4 x 4 rectangle at (2, 2), and (1, 1) lies outside it.
        const int inside = c.alpha ? AlphaAt(dstAlpha.get(), 3, 3) : Bit(dstMask.get(), 3, 3);
        const int outside = c.alpha ? AlphaAt(dstAlpha.get(), 1, 1) : Bit(dstMask.get(), 1, 1);
        const int recorded = c.alpha ? AlphaAt(record.get(), 3, 3) : Bit(record.get(), 3, 3);
        EXPECT_EQ(inside, c.layerValue) << c.flags << " alpha " << c.alpha;
        // Outside the rectangle the layer keeps its starting value: 77 for alpha, or the mask as
        // it was after the optional clear.
        EXPECT_EQ(outside, c.alpha ? 77 : ((c.flags & EFFECTBLIT_ERASESET) ? 0 : 1)) << c.flags;
        EXPECT_EQ(recorded, c.recordValue) << c.flags << " alpha " << c.alpha;
        // Erasing touches only the alpha, mask and record channels, never the colour.
        EXPECT_EQ(blittest::Pixel(dst.get(), 3, 3) & 0xFFFFFF, 0x0000FFu);
        if (c.alpha) {
            EXPECT_EQ(Bit(dstMask.get(), 3, 3), 1) << "an alpha destination leaves the mask alone";
        }
    }
}

TEST(EffectBlitRules, CopyRecordsWhatIsRevealed) {
    // The source's mask or alpha channel goes into the destination's; the record marks the
    // rectangle as shown; without either the destination mask is set over the rectangle.
    BitMapPtr src = MakeBitMap(8, 8, [](int x, int) { return x < 4 ? 0xFF0000u : 0x00FF00u; });
    // The checkerboard mask gives neighbouring columns opposite bits, so copying and or-ing the
    // mask give different results.
    BitMapPtr srcMask = MakeMask(8, 8, [](int x, int y) { return (x + y) % 2 == 0; });
    BitMapPtr srcAlpha = MakeAlpha(8, 8, [](int x, int) { return x * 30; });
    {
        BitMapPtr dst = MakeBitMap(8, 8, [](int, int) { return 0u; });
        BitMapPtr dstMask = MakeMask(8, 8, [](int, int) { return true; });
        BitMapPtr record = MakeMask(8, 8, [](int, int) { return false; });
        qzEffectContext context = {};
        context.effectMask = record.get();
        // The 4-column rectangle starts at x = 2 in both bitmaps. Destination mask bit (3, 0)
        // takes source bit (3, 0), which is 0, even though the destination bit started at 1.
        EffectBlit({.src = src.get(),
                    .srcMask = srcMask.get(),
                    .sx = 2,
                    .sy = 0,
                    .srcWidth = 8,
                    .srcHeight = 8,
                    .dst = dst.get(),
                    .dstMask = dstMask.get(),
                    .dx = 2,
                    .dy = 0,
                    .dstWidth = 8,
                    .dstHeight = 8,
                    .w = 4,
                    .h = 8,
                    .flags = 0},
                   &context);
        EXPECT_EQ(Bit(dstMask.get(), 2, 0), 1);
        EXPECT_EQ(Bit(dstMask.get(), 3, 0), 0) << "copied, not or-ed";
        EXPECT_EQ(Bit(dstMask.get(), 7, 0), 1) << "outside the rectangle";
        // The record marks every pixel of the rectangle as shown, including (3, 0), where the
        // copied mask bit is 0. Column 6 is past the rectangle's end at 2 + 4.
        EXPECT_EQ(Bit(record.get(), 3, 0), 1);
        EXPECT_EQ(Bit(record.get(), 6, 0), 0);
        // Source x = 3 is red. It is copied although its mask bit is clear, because without BLEND
        // the colour ignores the mask.
        EXPECT_EQ(blittest::Pixel(dst.get(), 3, 0) & 0xFFFFFF, 0xFF0000u) << "a plain colour copy";
        // MASKVISIBLE only adds bits; BLEND copies colour only where the mask is set.
        FillMaskRect(dstMask.get(), 0, 0, 8, 8, MASKVISIBLE);
        BitMapPtr dst2 = MakeBitMap(8, 8, [](int, int) { return 0u; });
        EffectBlit({.src = src.get(),
                    .srcMask = srcMask.get(),
                    .sx = 0,
                    .sy = 0,
                    .srcWidth = 8,
                    .srcHeight = 8,
                    .dst = dst2.get(),
                    .dstMask = dstMask.get(),
                    .dx = 0,
                    .dy = 0,
                    .dstWidth = 8,
                    .dstHeight = 8,
                    .w = 8,
                    .h = 8,
                    .flags = EFFECTBLIT_MASKVISIBLE | EFFECTBLIT_BLEND},
                   &context);
        // The source bit at (1, 0) is 0, yet the destination bit stays 1, because MASKVISIBLE only
        // sets bits.
        EXPECT_EQ(Bit(dstMask.get(), 1, 0), 1);
        EXPECT_EQ(blittest::Pixel(dst2.get(), 0, 0) & 0xFFFFFF, 0xFF0000u);
        // With BLEND, the colour at (1, 0) is skipped because the source mask is clear there.
        EXPECT_EQ(blittest::Pixel(dst2.get(), 1, 0) & 0xFFFFFF, 0u);
    }
    {
        BitMapPtr dst = MakeBitMap(8, 8, [](int, int) { return 0u; });
        BitMapPtr dstAlpha = MakeAlpha(8, 8, [](int, int) { return 9; });
        BitMapPtr record = MakeAlpha(8, 8, [](int, int) { return 0; });
        qzEffectContext context = {};
        context.effectAlpha = record.get();
        EffectBlit({.src = src.get(),
                    .srcAlpha = srcAlpha.get(),
                    .sx = 0,
                    .sy = 0,
                    .srcWidth = 8,
                    .srcHeight = 8,
                    .dst = dst.get(),
                    .dstAlpha = dstAlpha.get(),
                    .dx = 0,
                    .dy = 0,
                    .dstWidth = 8,
                    .dstHeight = 8,
                    .w = 6,
                    .h = 8,
                    .flags = 0},
                   &context);
        // Source alpha is x * 30, so column 5 gives 150. Column 6 lies beyond the 6-wide rectangle
        // and keeps its 9.
        EXPECT_EQ(AlphaAt(dstAlpha.get(), 5, 2), 150);
        EXPECT_EQ(AlphaAt(dstAlpha.get(), 6, 2), 9);
        // An alpha record marks shown pixels with 255, and column 7 stays 0 outside the rectangle.
        EXPECT_EQ(AlphaAt(record.get(), 0, 0), 255);
        EXPECT_EQ(AlphaAt(record.get(), 7, 0), 0);
    }
    {
        BitMapPtr dst = MakeBitMap(8, 8, [](int, int) { return 0u; });
        BitMapPtr dstMask = MakeMask(8, 8, [](int, int) { return false; });
        // There is no source mask or alpha and the context is null. The rectangle at (4, 4) is
        // clipped to columns and rows 4 to 7, and the mask is set there only.
        EffectBlit({.src = src.get(),
                    .sx = 0,
                    .sy = 0,
                    .srcWidth = 8,
                    .srcHeight = 8,
                    .dst = dst.get(),
                    .dstMask = dstMask.get(),
                    .dx = 4,
                    .dy = 4,
                    .dstWidth = 8,
                    .dstHeight = 8,
                    .w = 8,
                    .h = 8,
                    .flags = 0},
                   nullptr);
        EXPECT_EQ(Bit(dstMask.get(), 4, 4), 1);
        EXPECT_EQ(Bit(dstMask.get(), 7, 7), 1);
        EXPECT_EQ(Bit(dstMask.get(), 3, 7), 0);
    }
}

TEST(EffectClippedBlit, ClipsBothSides) {
    const struct {
        int sx, sy, dx, dy, w, h;
        // A negative firstX means no pixel is copied, so the value check is skipped.
        int firstX, firstY;  // destination pixel that gets source pixel (0, 0) of the copied part
        uint32_t firstValue;
        int copied;  // pixels changed
    } kCases[] = {
        {0, 0, 0, 0, 4, 4, 0, 0, 0, 16},     {-2, 0, 0, 0, 4, 4, 2, 0, 0, 8}, {0, 0, -1, -1, 4, 4, 0, 0, 0x0101, 9},
        {6, 6, 0, 0, 4, 4, 0, 0, 0x0606, 4}, {0, 0, 7, 7, 4, 4, 7, 7, 0, 1},  {0, 0, 8, 0, 4, 4, -1, -1, 0, 0},
        {-5, 0, 0, 0, 4, 4, -1, -1, 0, 0},
    };
    // The 0x100000 bit makes every source pixel nonzero, including (0, 0), so the count of nonzero
    // destination pixels equals the number of pixels copied.
    BitMapPtr src = MakeBitMap(8, 8, [](int x, int y) { return uint32_t(x << 8 | y) | 0x100000; });
    for (const auto& c : kCases) {
        BitMapPtr dst = MakeBitMap(8, 8, [](int, int) { return 0u; });
        // Unlike EffectBlit, negative source origins are clipped here. With sx = -2 only 2 columns
        // of 4 remain, giving 8 pixels. With sx = -5 and w = 4 nothing remains.
        ClippedBlit(src.get(), c.sx, c.sy, dst.get(), c.dx, c.dy, c.w, c.h, 8, 8, 8, 8);
        int changed = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) changed += (blittest::Pixel(dst.get(), x, y) & 0xFFFFFF) != 0;
        EXPECT_EQ(changed, c.copied) << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy;
        // For dx = dy = -1, destination (0, 0) gets source (1, 1), which is 0x0101, over 3 x 3
        // pixels. For sx = sy = 6, the source edge leaves 2 x 2 pixels.
        if (c.firstX >= 0) {
            EXPECT_EQ(blittest::Pixel(dst.get(), c.firstX, c.firstY) & 0xFFFFFF, c.firstValue | 0x100000)
                << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy;
        }
    }
}

class EffectDrawTest : public FxTest {};

// Direct drawing with layers off, a layer shown and a layer hidden (with layers on), at an area
// partly off the screen too.
struct WipeCase {
    // layer chooses drawing through a layer instead of onto the display, and hide reverses the
    // direction of the wipe.
    bool layer;
    int hide;
    int32_t x, y;
};
class EffectWipeTest : public FxTest, public ::testing::WithParamInterface<WipeCase> {};

TEST_P(EffectWipeTest, EndsOnThePicture) {
    const WipeCase& c = GetParam();
    OpenScreen(64, 48, c.layer);
    Effect e;
    if (c.layer)
        ViaLayer(e, 0, c.x, c.y, 30, 20, 7, -1, c.hide);
    else
        Direct(e, 0, c.x, c.y, 30, 20, 7);
    e.context.routines = &kWipe;
    ASSERT_EQ(Setup(e), 0);
    EXPECT_EQ(e.context.speed, 7);
    // The total is the 30-column width in steps of 7, rounded up: 5 frames.
    EXPECT_EQ(e.context.total, 5);
    // Mid-way: the first two bands are in (out when hiding), the rest is not.
    ASSERT_EQ(Frames(e, 2), 0);
    // The mid-way pixels are checked only when the area's top-left corner is on the screen.
    if (c.x >= 0 && c.y >= 0) {
        EXPECT_EQ(Pixel(1, c.x + 13, c.y + 5), c.hide ? kBackground : PatternColour(13, 5, 1));
        EXPECT_EQ(Pixel(1, c.x + 14, c.y + 5), c.hide ? PatternColour(14, 5, 1) : kBackground);
    }
    ASSERT_EQ(Frames(e), 0);
    EXPECT_EQ(e.frames, 5);
    EXPECT_EQ(e.context.current, 5);
    // The helpers return an empty string when the screen matches.
    EXPECT_EQ(c.hide ? ScreenShowsBackground() : ScreenShowsPicture(e), "");
}

// The cases are: on the screen, direct and partly off the left edge, through a shown layer,
// through a hidden layer, and through a layer partly off the top and right edges.
INSTANTIATE_TEST_SUITE_P(Cases, EffectWipeTest,
                         ::testing::Values(WipeCase{false, 0, 10, 6}, WipeCase{false, 0, -8, 30},
                                           WipeCase{true, 0, 10, 6}, WipeCase{true, 1, 10, 6},
                                           WipeCase{true, 0, 40, -5}));

TEST_F(EffectDrawTest, LayerRecordAccumulatesForAsyncEffects) {
    OpenScreen(64, 48, true);
    Effect e;
    // The extra mask leaves column 20 clear. The record is expected to exist afterwards.
    ViaLayer(e, 0, 4, 4, 21, 10, 7, -1, 0, 1, MakeMask(21, 10, [](int x, int) { return x != 20; }).release());
    ASSERT_NE(e.context.effectMask, nullptr);
    e.context.routines = &kWipe;
    ASSERT_EQ(Setup(e), 0);
    ASSERT_EQ(Frames(e, 2), 0);
    // After two frames, the record holds columns 0 to 13 as shown and column 14 not yet.
    EXPECT_EQ(Bit(e.context.effectMask, 13, 3), 1);
    EXPECT_EQ(Bit(e.context.effectMask, 14, 3), 0);
    // Column 14 is also still clear in the layer's own mask.
    EXPECT_EQ(Bit(e.context.layer->display->own.mask, 14, 3), 0);
}

TEST_F(EffectDrawTest, GrabAndFill) {
    OpenScreen(64, 48, true);
    Add(1, 10, 10, 8, 8, 0xFF0000);
    // A grab partly left of and above the picture keeps the offset in the destination.
    BitMapPtr grab = MakeBitMap(16, 16, [](int, int) { return 0x123456u; });
    qzEffectContext context = {};
    context.vm = *vm;
    context.display = CurrentDisplay();
    // The grab starts at screen (6, -4). Grab rows 0 to 3 lie above the screen and stay untouched.
    // Grab (0, 4) is screen (6, 0). Grab (4, 14) is screen (10, 10), the red square's corner,
    // while grab (3, 14) is screen (9, 10), just left of it.
    GrabScreenRect(&context, grab.get(), 6, -4, 16, 16);
    EXPECT_EQ(blittest::Pixel(grab.get(), 0, 0) & 0xFFFFFF, 0x123456u) << "above the picture: untouched";
    EXPECT_EQ(blittest::Pixel(grab.get(), 0, 4) & 0xFFFFFF, kBackground);
    EXPECT_EQ(blittest::Pixel(grab.get(), 4, 14) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(blittest::Pixel(grab.get(), 3, 14) & 0xFFFFFF, kBackground);

    // Fills: straight onto the display, and into the layer's bitmap.
    Effect direct;
    Direct(direct, 0, 0, 0, 64, 48);
    // The 5 x 5 fill covers columns 30 to 34, so column 35 keeps the background.
    FillEffectRect(&direct.context, 30, 30, 5, 5, 0x00FF00, 0);
    EXPECT_EQ(Pixel(1, 32, 32), 0x00FF00u);
    EXPECT_EQ(Pixel(1, 35, 32), kBackground);
    Effect layered;
    ViaLayer(layered, 0, 40, 2, 10, 10);
    ShowEffectLayer(&layered.context);
    // The whole 10 x 10 layer is made visible, so anything left out of the screen is due to the
    // fill itself.
    FillMaskRect(layered.context.layer->display->own.mask, 0, 0, 10, 10, MASKVISIBLE);
    // Layer coordinates (2, 2) to (4, 4) land at screen (42, 4) to (44, 6), because the layer sits
    // at (40, 2).
    FillEffectRect(&layered.context, 2, 2, 3, 3, 0x0000FF, 0);
    EXPECT_EQ(Pixel(1, 43, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(1, 45, 5), kBackground) << "only the filled rectangle is presented";
}

}  // namespace effect_draw_test
