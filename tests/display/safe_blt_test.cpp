// SafeBlt on a small display record made current by hand (no window): a table of flags x mask
// modes x clip shapes x scaled and unscaled displays, each compared pixel by pixel with a
// reference computed here, plus the sprite, fallback, hardware and presentation rules. What is
// presented is read from a display hook, the layer redraws from the sprite pass of the layer
// system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_parts.h"
#include "display/hand_display.h"
#include "display/layer_system.h"
#include "display/picture.h"
#include "display/safe_blt.h"
#include "display/window_present.h"
#include "gfx/bitmap_lock.h"
#include "gfx/blit.h"
#include "gfx/blit_test_util.h"
#include "gfx/clip_region.h"
#include "gfx/draw_modes.h"
#include "layers/layer_hooks.h"

namespace safe_blt_test {

using namespace blittest;

namespace {

// The display's picture is 16x12 and the source is 9x7, both small enough that every pixel can be
// checked.
constexpr int kW = 16, kH = 12;      // the display's picture
constexpr int kSrcW = 9, kSrcH = 7;  // the source

using Presented = HandDisplay::Presented;

// The sprite pass of a layer redraw.
struct Redrawn {
    // The bitmap the sprites were drawn into.
    qzBitMap* dst;
    int x, y, w, h;
    // Taken at the moment of the pass, so it shows whether the source had already landed under the
    // sprites, that is, the order of the steps.
    uint32_t pixel;  // dst's pixel at x, y when the sprites are drawn
};

// Every pixel gets its own value from x and y, so a pixel drawn at the wrong place shows; for
// example (2,3) is 0x00100000 + 6 + 303.
uint32_t Background(int x, int y) { return 0x00100000u + (uint32_t)(x * 3 + y * 101); }
// The source's values lie in a range well apart from the background's, so a copied pixel can be
// told from an untouched one.
uint32_t SourcePixel(int x, int y) { return 0x00A00000u + (uint32_t)(x + 16 * y); }
// A checkerboard mask: the pixels where x + y is even are drawn.
bool SourceMaskBit(int x, int y) { return (x + y) % 2 == 0; }
// Spreads alpha over many values, including 0 at (0,0), with any result of 1 replaced by 2.
int SourceAlpha(int x, int y) { return (x * 40 + y * 13) % 256 == 1 ? 2 : (x * 40 + y * 13) % 256; }
// The region mask clears every third column (x = 0, 3, 6) except in the top row.
bool RegionMaskBit(int x, int y) { return (x % 3) != 0 || y == 0; }

// The display with its picture, the sprites it reports and the sprite passes drawn on it.
struct FakeDisplay : HandDisplay {
    // Both buffers start with the same background, so any write into the second buffer is visible
    // against it.
    BitMapPtr first = MakeBitMap(kW, kH, Background), second = MakeBitMap(kW, kH, Background);
    qzBGPic picture{};
    int spritesTouched = 0;
    std::vector<Redrawn> redrawn;
    // The base class is built before these members exist, so it gets null buffers and the record
    // is pointed at the owned bitmaps afterwards.
    FakeDisplay() : HandDisplay(nullptr, nullptr, kW, kH) {
        record.displayBuffer = first.get();
        record.secondBuffer = second.get();
        picture.width = kW;
        picture.height = kH;
        record.bgpic = &picture;
    }
};
// The sprite part and the sprite hook are plain functions without user data, so they reach the
// current FakeDisplay through this pointer, which DisplayScope sets and clears.
FakeDisplay* fake = nullptr;

// Reports sprites in any rectangle exactly when the test sets spritesTouched to 1; the rectangle
// itself is ignored.
int Sprites(const qzDisplay*, int32_t, int32_t, int32_t, int32_t) { return fake->spritesTouched; }
const qzDisplayPart kSprites = {.name = "test sprites", .coversArea = Sprites};
// Records each sprite pass together with the destination pixel at its top-left corner at that
// moment.
void DrawSprites(VmState*, qzDisplay*, qzBGPic*, qzBitMap* dst, int32_t x, int32_t y, int32_t w, int32_t h) {
    fake->redrawn.push_back({dst, x, y, w, h, Pixel(dst, x, y)});
}

// Locks read-only just to get the pixel address, which is compared with what a presentation
// reports to tell which bitmap was presented.
intptr_t PixelsOf(const qzBitMap* bitmap) {
    BitMapLock lock(bitmap, LOCKF_READONLY);
    return reinterpret_cast<intptr_t>(lock.info.pixels);
}

// Makes the fake display current for one test, the layer system on with the sprite pass recorded.
struct DisplayScope {
    FakeDisplay display;
    qzBitMap* const first = display.first.get();
    qzBitMap* const second = display.second.get();
    // Saved before the layer system is installed, so the destructor can put the hooks back as they
    // were.
    qzLayerSystemHooks savedLayerHooks = LayerSystemHooks();
    // The pointer is set first, because attaching the sprite part and installing the layer system
    // can lead to calls of Sprites; the hooks are then copied from the saved ones with only
    // drawSprites replaced.
    DisplayScope() {
        fake = &display;
        display.MakeCurrent();
        AttachDisplayPart(&kSprites);
        InstallLayerSystem();
        qzLayerSystemHooks hooks = savedLayerHooks;
        hooks.drawSprites = DrawSprites;
        SetLayerSystemHooks(&hooks);
        ResetDrawModes();
    }
    // Undoes everything the constructor did and also turns the blit fallback off and frees
    // SafeBlt's scratch buffer, so each case starts from the same state.
    ~DisplayScope() {
        DetachDisplayPart(&kSprites);
        RemoveLayerSystem();
        SetLayerSystemHooks(&savedLayerHooks);
        SetBlitFallbackDisplay(false);
        ResetDrawModes();
        FreeSafeBltScratch();
        fake = nullptr;
    }
};

// The reference blend, per colour channel (shifts 0, 8 and 16): d + (((s - d) * a) >> 8), with a =
// 0 and a = 255 returning d or s exactly; for d = 0x10, s = 0xA0, a = 128 this gives 16 + 72 = 88.
uint32_t Blend(uint32_t d, uint32_t s, int a) {
    if (a == 0) return d;
    if (a == 255) return s;
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
        const int dc = (int)((d >> sh) & 255), sc = (int)((s >> sh) & 255);
        out |= (uint32_t)(dc + (((sc - dc) * a) >> 8)) << sh;
    }
    return out;
}

// Whether the blit is clipped, clipped to a rectangle, or clipped to a rectangle with a mask.
enum Shape { NO_CLIP, RECT_CLIP, SHAPED_CLIP };
// Whether the source is copied plainly, through its mask, or through its alpha channel.
enum Through { PLAIN, MASKED, ALPHA };

}  // namespace

TEST(SafeBlt, CaseTableAgainstAReferenceComputedPixelByPixel) {
    auto src = MakeBitMap(kSrcW, kSrcH, SourcePixel);
    auto srcMask = MakeMask(kSrcW, kSrcH, SourceMaskBit);
    auto srcAlpha = MakeAlpha(kSrcW, kSrcH, SourceAlpha);
    auto regionMask = MakeMask(8, 6, RegionMaskBit);
    // The clip rectangle covers x 4..11 and y 3..8; the shaped region is the same rectangle with
    // RegionMaskBit applied from its corner.
    qzClipRegion rect{};
    rect.x = 4;
    rect.y = 3;
    rect.width = 8;
    rect.height = 6;
    qzClipRegion shaped = rect;
    shaped.mask = regionMask.get();

    // Each kind fixes the flags, the destination, scaling and whether the output goes to a
    // selected brush with its own mask and alpha.
    struct Case {
        uint32_t flags;
        bool toDestination;  // a destination of the caller's, else the display's first buffer by the flags
        bool scaled;
        bool outputs;  // the destination is a selected brush with a mask and an alpha channel
    } kinds[] = {
        {SAFEBLT_FIRSTBUFFER, false, false, false},
        {SAFEBLT_FIRSTBUFFER, false, true, false},
        {SAFEBLT_FORCEFIRSTBUFFER | SAFEBLT_NOPRESENT, false, true, false},
        {SAFEBLT_NOCLIP | SAFEBLT_FIRSTBUFFER, false, false, false},
        {0, true, false, false},
        {SAFEBLT_TARGETONLY, true, true, true},
        {0, true, false, true},
    };
    // One position lies fully inside, one sticks out on the left (dx = -2), one sticks out on the
    // right and the bottom (10 + 7 > 16, 8 + 5 > 12).
    const int positions[][2] = {{3, 2}, {-2, 5}, {10, 8}};
    // 7 kinds x 3 shapes x 3 modes x 3 positions gives 189 runs, each with a fresh DisplayScope.
    for (const Case& k : kinds)
        for (Shape shape : {NO_CLIP, RECT_CLIP, SHAPED_CLIP})
            for (Through through : {PLAIN, MASKED, ALPHA})
                for (const auto& pos : positions) {
                    DisplayScope scope;
                    FakeDisplay& d = scope.display;
                    // A scaled display is shown at twice the picture's size, 32x24.
                    d.record.autoScale = k.scaled;
                    d.record.scaledWidth = k.scaled ? 2 * kW : 0;
                    d.record.scaledHeight = k.scaled ? 2 * kH : 0;
                    // The caller's bitmap, and an output mask (odd columns set) and alpha channel
                    // (77 everywhere) with known values, so any change to them can be seen.
                    auto own = MakeBitMap(kW, kH, Background);
                    auto outMask = MakeMask(kW, kH, [](int x, int) { return x % 2 == 1; });
                    auto outAlpha = MakeAlpha(kW, kH, [](int, int) { return 77; });
                    if (k.outputs) {
                        d.record.outputKind = QZ_OUTPUT_BITMAP;
                        d.record.outputBitmap = own.get();
                        d.record.outputMask = outMask.get();
                        d.record.outputAlpha = outAlpha.get();
                    }
                    const qzClipRegion* region = shape == NO_CLIP ? nullptr : shape == RECT_CLIP ? &rect : &shaped;
                    // The source rectangle starts at (1,1) and is 7x5, which fits inside the 9x7
                    // source (1 + 7 = 8).
                    const int sx = 1, sy = 1, w = 7, h = 5, dx = pos[0], dy = pos[1];
                    SafeBlt(nullptr, {.src = src.get(),
                                      .sx = sx,
                                      .sy = sy,
                                      .dst = k.toDestination ? own.get() : nullptr,
                                      .dx = dx,
                                      .dy = dy,
                                      .width = w,
                                      .height = h,
                                      .srcWidth = kSrcW,
                                      .srcHeight = kSrcH,
                                      .dstWidth = kW,
                                      .dstHeight = kH,
                                      .flags = k.flags,
                                      .mask = through == MASKED ? srcMask.get() : nullptr,
                                      .alpha = through == ALPHA ? srcAlpha.get() : nullptr,
                                      .clipRegion = region});

                    const std::string what = "flags " + std::to_string(k.flags) + " shape " + std::to_string(shape) +
                                             " through " + std::to_string(through) + " scaled " +
                                             std::to_string(k.scaled) + " at " + std::to_string(dx) + "," +
                                             std::to_string(dy);
                    const qzBitMap* target = k.toDestination ? own.get() : scope.first;
                    // SAFEBLT_NOCLIP makes SafeBlt ignore a given clip region.
                    const bool useRegion = region && !(k.flags & SAFEBLT_NOCLIP);
                    // Into a selected brush with a mask and alpha, an alpha source copies its
                    // colour unblended; the alpha goes into the brush's alpha channel instead.
                    const bool copiesColour = k.outputs && through == ALPHA && !(k.flags & SAFEBLT_TARGETONLY);
                    // What lands where: the reference.
                    int x0 = 0, y0 = 0, x1 = kW, y1 = kH, minX = kW, minY = kH, maxX = -1, maxY = -1;
                    if (useRegion) {
                        x0 = rect.x;
                        y0 = rect.y;
                        x1 = rect.x + rect.width;
                        y1 = rect.y + rect.height;
                    }
                    for (int y = 0; y < kH; y++)
                        for (int x = 0; x < kW; x++) {
                            // The source pixel that lands on destination (x, y): with dx = 3 and
                            // sx = 1, x = 3 reads px = 1.
                            const int px = sx + x - dx, py = sy + y - dy;
                            // Inside the destination rectangle, the clip rectangle and the source
                            // all at once; at dx = -2, x = 0 reads px = 3.
                            const bool inRect = x >= dx && x < dx + w && y >= dy && y < dy + h && x >= x0 && x < x1 &&
                                                y >= y0 && y < y1 && px >= 0 && px < kSrcW && py >= 0 && py < kSrcH;
                            // Adds the region's mask bit, taken relative to the region's corner,
                            // for shaped clips.
                            const bool inShape =
                                inRect && (!useRegion || shape != SHAPED_CLIP || RegionMaskBit(x - rect.x, y - rect.y));
                            uint32_t expected = Background(x, y);
                            if (inRect) {
                                minX = std::min(minX, x);
                                minY = std::min(minY, y);
                                maxX = std::max(maxX, x);
                                maxY = std::max(maxY, y);
                            }
                            if (inRect && copiesColour) {
                                expected = SourcePixel(px, py);
                            } else if (inShape) {
                                if (through == PLAIN) expected = SourcePixel(px, py);
                                if (through == MASKED && SourceMaskBit(px, py)) expected = SourcePixel(px, py);
                                if (through == ALPHA)
                                    expected = Blend(expected, SourcePixel(px, py), SourceAlpha(px, py));
                            }
                            ASSERT_EQ(Pixel(target, x, y), expected) << what << " pixel " << x << "," << y;
                            // Mirroring: with a scaled display the second buffer follows the first.
                            const bool mirrored = k.scaled && !k.toDestination;
                            ASSERT_EQ(Pixel(scope.second, x, y), mirrored ? expected : Background(x, y))
                                << what << " second buffer " << x << "," << y;
                            // The selection's mask and alpha channel.
                            if (k.outputs) {
                                // Outside the drawn area, or with SAFEBLT_TARGETONLY, the output
                                // mask and alpha keep their starting values.
                                int bit = x % 2 == 1, a = 77;
                                if (!(k.flags & SAFEBLT_TARGETONLY) && inRect) {
                                    const bool clipBit =
                                        !useRegion || shape != SHAPED_CLIP || RegionMaskBit(x - rect.x, y - rect.y);
                                    // A shaped region turns a plain blit into a masked one.
                                    if (through == PLAIN && !(useRegion && shape == SHAPED_CLIP)) {
                                        bit = 1, a = 255;
                                    } else if (through != ALPHA) {
                                        // A masked source, or a plain one through a shaped region,
                                        // sets the bit and full alpha where both masks let it
                                        // through, and clears the bit elsewhere.
                                        const int s = clipBit && (through == PLAIN || SourceMaskBit(px, py));
                                        bit = s;
                                        if (s) a = 255;
                                    } else {
                                        // An alpha source writes its alpha where the region allows
                                        // and 0 elsewhere; the mask bit is set only at full alpha.
                                        const int sa = clipBit ? SourceAlpha(px, py) : 0;
                                        bit = sa == 255;
                                        a = sa;
                                    }
                                }
                                ASSERT_EQ(Bit(outMask.get(), x, y), bit) << what << " output mask " << x << "," << y;
                                ASSERT_EQ(AlphaAt(outAlpha.get(), x, y), a)
                                    << what << " output alpha " << x << "," << y;
                            }
                        }
                    // Presentation: only a display target is presented, as the clipped rectangle.
                    const bool presents = !k.toDestination && !(k.flags & SAFEBLT_NOPRESENT) && maxX >= 0;
                    ASSERT_EQ(d.presented.size(), presents ? 1u : 0u) << what;
                    if (presents) {
                        const Presented& p = d.presented[0];
                        if (k.scaled) {
                            // The whole picture at the scaled size.
                            EXPECT_EQ(p.width, 2 * kW) << what;
                            EXPECT_EQ(p.h, 2 * kH) << what;
                        } else {
                            // Unscaled, the first buffer is presented as the clipped box: at (3,2)
                            // with no clip that is x 3..9, so w = 7.
                            EXPECT_EQ(p.pixels, PixelsOf(scope.first)) << what;
                            EXPECT_EQ(p.dx, minX) << what;
                            EXPECT_EQ(p.dy, minY) << what;
                            EXPECT_EQ(p.w, maxX - minX + 1) << what;
                            EXPECT_EQ(p.h, maxY - minY + 1) << what;
                        }
                    }
                }
}

// The output is the selected mask and alpha; the runtime draw modes XOR the mask and write alpha
// at intensity 200.
TEST(SafeBlt, SelectedMaskAndAlphaTakeTheRuntimeModes) {
    DisplayScope scope;
    FakeDisplay& d = scope.display;
    auto src = MakeBitMap(kSrcW, kSrcH, SourcePixel);
    auto outMask = MakeMask(kW, kH, [](int x, int) { return x < 8; });
    auto outAlpha = MakeAlpha(kW, kH, [](int, int) { return 5; });
    d.record.outputKind = QZ_OUTPUT_MASK;
    d.record.outputMask = outMask.get();
    d.record.outputAlpha = outAlpha.get();
    DrawModes().maskMode = MASKXOR;
    DrawModes().alphaIntensity = 200;
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dx = 6,
                      .dy = 2,
                      .width = 4,
                      .height = 3,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = kW,
                      .dstHeight = kH,
                      .flags = SAFEBLT_FIRSTBUFFER});
    // Row 3 lies in the drawn rows 2..4: bits in x 6..9 are flipped against the starting x < 8 and
    // alpha becomes 200 there; row 5 lies outside and stays as it was.
    for (int x = 0; x < kW; x++) {
        const bool in = x >= 6 && x < 10;
        EXPECT_EQ(Bit(outMask.get(), x, 3), (x < 8) ^ in) << x;
        EXPECT_EQ(AlphaAt(outAlpha.get(), x, 3), in ? 200 : 5) << x;
        EXPECT_EQ(Bit(outMask.get(), x, 5), x < 8) << x;
    }
    // Nothing is drawn into the display's buffers and nothing is presented.
    EXPECT_EQ(Pixel(scope.first, 7, 3), Background(7, 3));
    EXPECT_TRUE(d.presented.empty());
    // An alpha source into the selected alpha channel at an intensity: mode 6 writes it where covered.
    auto srcAlpha = MakeAlpha(kSrcW, kSrcH, [](int x, int) { return x == 0 ? 0 : 50; });
    // With no flags and an alpha source, alpha 0 at x = 0 leaves the channel at 5, while x = 1
    // with alpha 50 is written as 200.
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dx = 0,
                      .dy = 6,
                      .width = 3,
                      .height = 1,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = kW,
                      .dstHeight = kH,
                      .alpha = srcAlpha.get()});
    EXPECT_EQ(AlphaAt(outAlpha.get(), 0, 6), 5);
    EXPECT_EQ(AlphaAt(outAlpha.get(), 1, 6), 200);
}

// A first-buffer blit, a plain one, and one without presentation, each with sprites reported over
// the area.
TEST(SafeBlt, OnScreenSpritesComposeThroughTheSecondBuffer) {
    auto src = MakeBitMap(kSrcW, kSrcH, SourcePixel);
    for (uint32_t flags : {(uint32_t)SAFEBLT_FIRSTBUFFER, 0u, (uint32_t)SAFEBLT_NOPRESENT}) {
        DisplayScope scope;
        FakeDisplay& d = scope.display;
        d.spritesTouched = 1;
        SafeBlt(nullptr, {.src = src.get(),
                          .sx = 0,
                          .sy = 0,
                          .dx = 2,
                          .dy = 3,
                          .width = 4,
                          .height = 2,
                          .srcWidth = kSrcW,
                          .srcHeight = kSrcH,
                          .dstWidth = kW,
                          .dstHeight = kH,
                          .flags = flags});
        if (flags & SAFEBLT_FIRSTBUFFER) {
            // The source goes into the first buffer, the layers are redrawn over it into the
            // second: the picture (now with the source) and then the sprites.
            EXPECT_EQ(Pixel(scope.first, 2, 3), SourcePixel(0, 0));
        } else {
            // Layers below without sprites, the source into the second buffer, then the sprites
            // above it.
            EXPECT_EQ(Pixel(scope.first, 2, 3), Background(2, 3));
            EXPECT_EQ(Pixel(scope.second, 2, 3), SourcePixel(0, 0));
        }
        // One sprite pass, over the source.
        ASSERT_EQ(d.redrawn.size(), 1u);
        const Redrawn& r = d.redrawn[0];
        EXPECT_EQ(r.dst, scope.second);
        EXPECT_EQ(r.x, 2);
        EXPECT_EQ(r.y, 3);
        EXPECT_EQ(r.w, 4);
        EXPECT_EQ(r.h, 2);
        // The source pixel is already there when the sprites are drawn, so the sprite pass comes
        // after the source.
        EXPECT_EQ(r.pixel, SourcePixel(0, 0));
        if (flags & SAFEBLT_NOPRESENT) {
            EXPECT_TRUE(d.presented.empty());
        } else {
            ASSERT_EQ(d.presented.size(), 1u);
            // The second buffer, which holds source and sprites, is what gets presented, at the
            // blit's position.
            EXPECT_EQ(d.presented[0].pixels, PixelsOf(scope.second));
            EXPECT_EQ(d.presented[0].sx, 2);
            EXPECT_EQ(d.presented[0].dy, 3);
        }
    }
    // Layers on and flag 8 without a destination: the layers are redrawn and shown, nothing drawn.
    DisplayScope scope;
    scope.display.record.layersEnabled = 1;
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dx = 2,
                      .dy = 3,
                      .width = 4,
                      .height = 2,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = kW,
                      .dstHeight = kH,
                      .flags = SAFEBLT_REDRAWLAYERS});
    // The whole redraw: the picture from the first buffer, then the sprites.
    ASSERT_EQ(scope.display.redrawn.size(), 1u);
    // The sprite pass sees the background, and the first buffer is unchanged, so no source was
    // drawn.
    EXPECT_EQ(scope.display.redrawn[0].pixel, Background(2, 3));
    ASSERT_EQ(scope.display.presented.size(), 1u);
    EXPECT_EQ(scope.display.presented[0].pixels, PixelsOf(scope.second));
    EXPECT_EQ(Pixel(scope.first, 2, 3), Background(2, 3));
}

TEST(SafeBlt, DisplaysFallbackAndHardwareBuffer) {
    auto src = MakeBitMap(kSrcW, kSrcH, SourcePixel);
    auto mask = MakeMask(kSrcW, kSrcH, SourceMaskBit);
    DisplayScope scope;
    FakeDisplay& d = scope.display;
    // A negative source position draws nothing.
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = -1,
                      .sy = 0,
                      .dx = 0,
                      .dy = 0,
                      .width = 4,
                      .height = 4,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = kW,
                      .dstHeight = kH,
                      .flags = SAFEBLT_FIRSTBUFFER});
    // Nothing is drawn and nothing is presented.
    EXPECT_EQ(Pixel(scope.first, 0, 0), Background(0, 0));
    EXPECT_TRUE(d.presented.empty());
    // Hardware double buffer with flag 128: the source straight to the display.
    d.record.doubleBufferHardware = 1;
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 1,
                      .sy = 1,
                      .dx = 3,
                      .dy = 3,
                      .width = 4,
                      .height = 4,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = kW,
                      .dstHeight = kH,
                      .flags = SAFEBLT_HARDWARE,
                      .mask = mask.get()});
    ASSERT_EQ(d.presented.size(), 1u);
    EXPECT_EQ(d.presented[0].pixels, PixelsOf(src.get()));
    EXPECT_EQ(d.presented[0].sx, 1);
    EXPECT_EQ(d.presented[0].dx, 3);
    EXPECT_EQ(Pixel(scope.first, 3, 3), Background(3, 3));
    // No display: the message, unless the call has a destination of its own and flag 16.
    SetCurrentDisplay(nullptr);
    auto own = MakeBitMap(4, 4, [](int, int) { return 0u; });
    testing::internal::CaptureStdout();
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dx = 0,
                      .dy = 0,
                      .width = 2,
                      .height = 2,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = 4,
                      .dstHeight = 4,
                      .flags = SAFEBLT_TARGETONLY});
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dst = own.get(),
                      .dx = 0,
                      .dy = 0,
                      .width = 2,
                      .height = 2,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = 4,
                      .dstHeight = 4,
                      .flags = SAFEBLT_TARGETONLY});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\nERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
    EXPECT_EQ(Pixel(own.get(), 0, 0), 0u);
    // With the fallback on, a call with its own destination draws into it: src (0,0) lands at
    // (1,1).
    SetBlitFallbackDisplay(true);
    d.spritesTouched = 1;  // the fallback call never composes sprites
    SafeBlt(nullptr, {.src = src.get(),
                      .sx = 0,
                      .sy = 0,
                      .dst = own.get(),
                      .dx = 1,
                      .dy = 1,
                      .width = 2,
                      .height = 2,
                      .srcWidth = kSrcW,
                      .srcHeight = kSrcH,
                      .dstWidth = 4,
                      .dstHeight = 4,
                      .flags = SAFEBLT_TARGETONLY});
    EXPECT_EQ(Pixel(own.get(), 1, 1), SourcePixel(0, 0));
    EXPECT_EQ(Pixel(own.get(), 2, 2), SourcePixel(1, 1));
    EXPECT_TRUE(d.redrawn.empty());
    // The one presentation is still the one from the hardware call; the fallback call presented
    // nothing.
    EXPECT_EQ(d.presented.size(), 1u);  // the hardware presentation only
}

TEST(SafeBlt, PresentationInsideRefreshBlocksAndScaled) {
    DisplayScope scope;
    FakeDisplay& d = scope.display;
    const qzBitMap* first = scope.first;
    // While refreshBlock is set, a plain presentation is dropped, while QZ_PRESENT_WHOLEPICTURE
    // still goes through.
    d.record.refreshBlock = 1;
    PresentPictureRect(&d.record, first, 0, 0, 4, 4);
    EXPECT_TRUE(d.presented.empty());
    // A refresh of the whole picture goes through.
    PresentPictureRect(&d.record, first, 0, 0, 4, 4, QZ_PRESENT_WHOLEPICTURE);
    EXPECT_EQ(d.presented.size(), 1u);
    d.record.refreshBlock = 0;
    // An auto-scaled display shows a whole buffer at its scaled size.
    d.presented.clear();
    // Auto-scaled, any presented rectangle becomes the whole buffer at 32x24.
    d.record.autoScale = 1;
    d.record.scaledWidth = 32;
    d.record.scaledHeight = 24;
    PresentPictureRect(&d.record, first, 1, 2, 3, 4);
    ASSERT_EQ(d.presented.size(), 1u);
    EXPECT_EQ(d.presented[0].width, 32);
    EXPECT_EQ(d.presented[0].h, 24);
    // RedrawAndRefreshRect: sprites in the rectangle bring the second buffer.
    d.presented.clear();
    d.record.autoScale = 0;
    d.record.scaledWidth = d.record.scaledHeight = 0;
    // A rectangle at x = -3 and 6 wide is clipped to x 0 and w 3 and presented from the first
    // buffer; with sprites the second call presents the second buffer after one sprite pass.
    RedrawAndRefreshRect(nullptr, -3, 0, &d.record, -3, 0, 6, 6);
    d.spritesTouched = 1;
    RedrawAndRefreshRect(nullptr, 2, 2, &d.record, 2, 2, 6, 6);
    ASSERT_EQ(d.presented.size(), 2u);
    EXPECT_EQ(d.presented[0].pixels, PixelsOf(first));
    EXPECT_EQ(d.presented[0].dx, 0);
    EXPECT_EQ(d.presented[0].w, 3);
    EXPECT_EQ(d.presented[1].pixels, PixelsOf(scope.second));
    ASSERT_EQ(d.redrawn.size(), 1u);
}

}  // namespace safe_blt_test
