// Drawing shared by the compositing effect routines: a picture part over a background without
// flicker, straight onto the display and into a layer; the line displacement between two
// pictures; the release of the roll state.
#include <cmath>
#include <cstdlib>

#include "fx/effect_picture.h"
#include "fx/fx_fixture.h"
#include "gfx/blit_test_util.h"
#include "gfx/line_displace.h"

namespace effect_picture_test {

using blittest::Bit;
using blittest::BitMapPtr;
using blittest::MakeAlpha;
using blittest::MakeBitMap;
using blittest::MakeMask;

// Fixture for the tests that draw onto a screen opened with OpenScreen and read it back with
// Pixel; the plain TESTs below need no screen.
class EffectPictureTest : public FxTest {};

TEST_F(EffectPictureTest, PartBlendsOverTheBackgroundDirectly) {
    OpenScreen(64, 48, false);
    Effect e;
    Direct(e, 0, 0, 0, 64, 48);
    BitMapPtr picture = MakeBitMap(16, 16, [](int, int) { return 0xFF0000u; });
    BitMapPtr background = MakeBitMap(16, 16, [](int, int) { return 0x0000FEu; });
    // Alpha is 255 in source columns 0 to 7 and 128 from column 8 on, so the part copied from
    // column 4 changes from opaque to half covered at its fifth column.
    BitMapPtr alpha = MakeAlpha(16, 16, [](int x, int) { return x < 8 ? 255 : 128; });
    BitMapPtr scratch = MakeBitMap(16, 16, [](int, int) { return 0u; });
    DrawEffectPicturePart({.picture = picture.get(),
                           .alpha = alpha.get(),
                           .sx = 4,
                           .sy = 4,
                           .pictureWidth = 16,
                           .pictureHeight = 16,
                           .background = background.get(),
                           .scratch = scratch.get(),
                           .dx = 20,
                           .dy = 10,
                           .w = 8,
                           .h = 6,
                           .bltFlags = 4,
                           .layerFlags = 0},
                          &e.context);
    // Destination (20,10) takes source (4,4); column 4 is under 8, so the picture covers it fully
    // and gives pure red.
    EXPECT_EQ(Pixel(1, 20, 10), 0xFF0000u);
    // Half red over the background's blue, composed before it reached the screen.
    const uint32_t blended = Pixel(1, 25, 12);
    // Destination x 25 is source column 9, so alpha 128 applies: red 255*128/255 = 128, and blue
    // 254*127/255 ≈ 126.5 gives about 127. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(int(blended >> 16), 128, 2);
    EXPECT_EQ(blended & 0xFF00, 0u);
    EXPECT_NEAR(int(blended & 0xFF), 127, 2);
    // x 28 is 20 + 8, the first column past the part's width, so the screen keeps its background
    // there.
    EXPECT_EQ(Pixel(1, 28, 12), kBackground);
    // y 16 is 10 + 6, the first row below the part.
    EXPECT_EQ(Pixel(1, 25, 16), kBackground);
}

TEST_F(EffectPictureTest, PartInALayerTakesThePicturesMask) {
    OpenScreen(64, 48, true);
    Effect e;
    // The layer sits at (10,6) on the screen, so screen point (12,8) is layer point (2,2).
    ViaLayer(e, 0, 10, 6, 20, 12, -1, -1, 0, 0, MakeMask(20, 12, [](int, int) { return true; }).release());
    BitMapPtr picture = MakeBitMap(20, 12, [](int, int) { return 0x00FF00u; });
    BitMapPtr mask = MakeMask(20, 12, [](int x, int y) { return (x + y) % 2 == 0; });
    ShowEffectLayer(&e.context);
    DrawEffectPicturePart({.picture = picture.get(),
                           .mask = mask.get(),
                           .sx = 2,
                           .sy = 2,
                           .pictureWidth = 20,
                           .pictureHeight = 12,
                           .dx = 12,
                           .dy = 8,
                           .w = 6,
                           .h = 4,
                           .bltFlags = 4,
                           .layerFlags = 0},
                          &e.context);
    // Layer point (2+x, 2+y) holds picture mask bit (2+x, 2+y), since sx = sy = 2. The sum (x+y+4)
    // has the same parity as (x+y), so the checks use (x+y) directly.
    const qzBitMap* layerMask = e.context.layer->display->own.mask;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(Bit(layerMask, 2 + x, 2 + y), (x + y) % 2 == 0) << x << "," << y;
    // Layer column 1 lies left of the part, and its bit there is clear.
    EXPECT_EQ(Bit(layerMask, 1, 2), 0);
    // Screen (12,8) is picture (2,2), where 2 + 2 is even, so the mask lets the green through. At
    // (13,8) the sum is odd, so the background shows.
    EXPECT_EQ(Pixel(1, 12, 8), 0x00FF00u);
    EXPECT_EQ(Pixel(1, 13, 8), kBackground);
}

TEST(EffectPicture, DisplaceLinesBetweenPictures) {
    // Rows hold 0x10, 0x20, 0x30 and 0x40, so each row can be recognised by its value.
    BitMapPtr source = MakeBitMap(5, 4, [](int, int y) { return uint32_t(0x10 * (y + 1)); });
    BitMapPtr destination = MakeBitMap(5, 4, [](int, int) { return 0u; });
    const double step = 2.0 * M_PI / 4;
    double offsets[4];
    for (int i = 0; i < 4; i++) offsets[i] = -(i + 0.5) * step;  // destination row i from source row 3 - i
    qzDisplaceJob job = {};
    job.offsets = offsets;
    job.width = 5;
    job.height = 4;
    job.lines = 4;
    job.lastLine = 3;
    DisplaceEffectLines(source.get(), destination.get(), &job);
    // All four lines are copied. Destination row 0 then holds 0x40 from source row 3, and row 3
    // holds 0x10.
    EXPECT_EQ(job.copied, 4);
    for (int y = 0; y < 4; y++) EXPECT_EQ(blittest::Pixel(destination.get(), 2, y) & 0xFF, uint32_t(0x10 * (4 - y)));
    // Without a destination nothing happens.
    qzDisplaceJob none = job;
    // Setting copied to -1 makes it visible whether the call with a null destination touched the
    // job.
    none.copied = -1;
    DisplaceEffectLines(source.get(), nullptr, &none);
    EXPECT_EQ(none.copied, -1);
}

TEST(EffectPicture, RollStateReleasesWhatItHolds) {
    qzEffectContext context = {};
    // The state is a roll head followed by 16 more bytes. A return of 0 means the allocation
    // succeeded.
    ASSERT_EQ(AllocEffectState(&context, sizeof(qzRollStateHead) + 16), 0);
    auto* head = static_cast<qzRollStateHead*>(context.state);
    head->bitmaps[0] = CreateBitMap(4, 4, 0, nullptr);
    head->mask = CreateMaskBitMap(nullptr, 4, 4, 1, nullptr, 0);
    head->alpha = CreateAlphaBitMap(4, 4, 1, nullptr, 0);
    head->buffer = malloc(32);
    FreeRollState(&context, 1);
    EXPECT_EQ(head->bitmaps[0], nullptr);
    EXPECT_EQ(head->buffer, nullptr);
    FreeRollState(&context, 0);  // twice, and without a state, is harmless
    // The test frees the state block itself and clears the pointer, so the last call runs with no
    // state at all.
    free(context.state);
    context.state = nullptr;
    FreeRollState(&context, 0);
}

}  // namespace effect_picture_test
