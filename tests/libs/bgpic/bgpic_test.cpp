// The bgpic library: making, copying, converting, scaling, showing, loading and freeing background
// pictures; generated pictures and brushes (gradients against cairo, textures against ImageMagick).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "image/brush.h"
#include "layers/layer_test_util.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/oracle.h"
#include "player/image_link.h"

namespace bgpic_test {

using qztest::Arg;
using qztest::NilArg;

namespace {

// Fixture for the bgpic library: the base sets up a layered command set, and this one swaps it for
// one that also carries the brush and bgpic libraries, with image loaders installed so that
// LoadBrush and LoadBGPic can read PNG files.
class BGPicLib : public LayerTest {
protected:
    // LayerTest::SetUp already made a vm, so it is deleted and rebuilt here. The loaders go in
    // before any command runs.
    void SetUp() override {
        LayerTest::SetUp();
        InstallImageLoaders();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary, &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBrushLibrary, &qzBGPicLibrary};
    }
    // The loaders are removed only after the base teardown, the reverse of the order SetUp used.
    void TearDown() override {
        LayerTest::TearDown();
        RemoveImageLoaders();
    }
    // Display 1 without layers, filled black. There is no "layers" key, unlike OpenLayered.
    void OpenPlain(int32_t width = 64, int32_t height = 48) {
        OpenCurrent(1, Arg::Table({{"width", width}, {"height", height}, {"color", 0}}));
    }
    // pic starts as nullptr, so a number that is not found gives nullptr, and Size then reports
    // "none".
    static qzBGPic* Picture(int number) {
        qzBGPic* pic = nullptr;
        FindBGPic(nullptr, {number, nullptr}, &pic, 0);
        return pic;
    }
    // Reports the scaled size, not the original one, so the scale commands can be checked as a
    // "WxH" string.
    static std::string Size(int number) {
        const qzBGPic* pic = Picture(number);
        return pic ? std::to_string(pic->scaledWidth) + "x" + std::to_string(pic->scaledHeight) : "none";
    }
    // The top byte is masked off so that only the RGB channels take part in comparisons.
    static uint32_t At(const qzBitMap* bitmap, int x, int y) { return ReadBitMapPixel(bitmap, x, y, 0) & 0xFFFFFF; }
    // Largest per-channel difference over the three low bytes. For example, 0xFF8080 against
    // 0xFD8181 gives max(2, 1, 1) = 2.
    static int MaxDiff(uint32_t a, uint32_t b) {
        int m = 0;
        for (int s = 0; s < 24; s += 8) {
            const int d = std::abs(int((a >> s) & 255) - int((b >> s) & 255));
            if (d > m) m = d;
        }
        return m;
    }
    // Every pixel of the picture's current copy within 2 of the cairo surface's.
    static void ExpectMatchesCairo(const qzBitMap* bitmap, cairo_surface_t* s, const char* what) {
        // Flushing makes cairo's pending drawing land in the surface memory before it is read
        // directly.
        cairo_surface_flush(s);
        const uint8_t* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < bitmap->height; y++)
            for (int x = 0; x < bitmap->width; x++) {
                uint32_t c;
                // A cairo RGB24 pixel is a native-endian 32-bit word with its top byte unused, so
                // masking it to 0xFFFFFF gives 0xRRGGBB, the same layout At returns.
                std::memcpy(&c, data + y * stride + x * 4, 4);
                // The first mismatch ends the helper, so one bad gradient reports a single pixel
                // instead of thousands.
                ASSERT_LE(MaxDiff(At(bitmap, x, y), c & 0xFFFFFF), 2)
                    << what << " at " << x << "," << y << std::hex << " " << At(bitmap, x, y) << " " << c;
            }
    }
    // Holds the PNG files the ImageMagick commands write.
    libtest::TempDir dir;
};

}  // namespace

// The rows run in order and build on one another. Copying 2 onto 2 and copying from the missing 9
// are refused, then 2 is copied to 3 before 2 is scaled.
TEST_F(BGPicLib, MakeCopyScaleAndFree) {
    OpenPlain();
    const struct {
        const char* command;
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {"CreateBGPic", {2, 0, 10}, "ERR 1055"},
        {"CreateBGPic", {2, 320, 200, 0x102030}, ""},
        {"CopyBGPic", {2, 2}, "ERR 1055"},
        {"CopyBGPic", {9, 3}, "ERR 1177"},
        {"CopyBGPic", {2, 3}, ""},
        {"ScaleBGPic", {2, 640, 100000}, ""},  // KEEPASPRAT
        {"ScaleBGPic", {2, "50%", "50%"}, ""},
        {"ScaleBGPic", {2, 0, 10}, "ERR 1218"},
        {"FreeBGPic", {9}, "ERR 1177"},
    };
    // Keeping the aspect of 320x200 at width 640 gives 640x400, and then 50% gives 320x200. The
    // refused 0x10 scale leaves that size in place.
    for (const auto& r : rows) EXPECT_EQ(vm->Run(r.command, r.args), r.expected) << r.command;
    EXPECT_EQ(Size(2), "320x200");
    // Picture 3 was copied before the scaling, so it keeps its own 320x200.
    EXPECT_EQ(Size(3), "320x200");
    EXPECT_EQ(At(Picture(3)->bitmap, 5, 5), 0x102030u);
    // The copy owns a separate original bitmap and does not share picture 2's.
    EXPECT_NE(Picture(3)->origBitmap, Picture(2)->origBitmap);

    // The shown picture cannot be scaled; freed, it keeps showing and its number is free at once.
    ASSERT_EQ(vm->Run("ScaleBGPic", {3, 64, 48}), "");
    // Picture 3 is first scaled to the 64x48 display, then shown.
    ASSERT_EQ(vm->Run("DisplayBGPic", {3}), "");
    EXPECT_EQ(CurrentDisplay()->bgpic, Picture(3));
    EXPECT_EQ(vm->Run("ScaleBGPic", {3, 32, 32}), "ERR 1366");
    ASSERT_EQ(vm->Run("FreeBGPic", {3}), "");
    EXPECT_EQ(Picture(3), nullptr);
    // The freed picture's pixels stay on the window even though its number no longer finds it.
    EXPECT_EQ(Pixel(1, 5, 5), 0x102030u);
    ASSERT_EQ(vm->Run("CreateBGPic", {3, 8, 8, 0xFF0000}), "");
    EXPECT_EQ(Size(3), "8x8");
    // A new picture 3 made after the free leaves what the window shows unchanged.
    EXPECT_EQ(Pixel(1, 5, 5), 0x102030u);
    // A handle for a Nil identifier.
    ASSERT_EQ(vm->CallFresh("CreateBGPic", {NilArg(), 4, 4}), 0);
    // With a Nil identifier the command returns a handle, and the first stack value is light
    // userdata.
    EXPECT_EQ(VmType(*vm, 1), VM_TLIGHTUSERDATA);
}

TEST_F(BGPicLib, BrushesAndPicturesConvert) {
    OpenPlain();
    vm->Ok("CreateBrush", {1, 6, 4, 0x00FF00, Arg::Table({{"mask", true}})});
    // A brush made with a mask gives a picture that keeps the mask and uses the blank-brush colour
    // key as its transparent colour.
    ASSERT_EQ(vm->Run("BrushToBGPic", {1, 2}), "");
    qzBGPic* pic = Picture(2);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(Size(2), "6x4");
    EXPECT_NE(pic->mask, nullptr);
    EXPECT_EQ(pic->transparentColor, QZ_BLANKBRUSH_KEY);
    ASSERT_EQ(vm->Run("ScaleBGPic", {2, 12, 8}), "");
    // The picture is scaled to 12x8 first. Brush 5 then has width 12 and is green at (11,7), so
    // the conversion takes the scaled copy.
    ASSERT_EQ(vm->Run("BGPicToBrush", {2, 5}), "");
    qzBrush* brush = nullptr;
    ASSERT_EQ(FindBrush(nullptr, {5, nullptr}, &brush, 0), 0);
    EXPECT_EQ(brush->width, 12);
    EXPECT_EQ(ReadBitMapPixel(brush->bitmap, 11, 7, 0) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(BGPicLib, GradientOptions) {
    OpenPlain();
    // Colour and position alternate: red at 0, green at 0.5, blue at 1.
    const Arg colors3 = Arg::List({0xFF0000, 0, 0x00FF00, 0.5, 0x0000FF, 1});
    std::vector<Arg> many;
    // 65 colour stops with positions from 0 to 1 in steps of 1/64. The row using them expects ERR
    // 1066.
    for (int i = 0; i < 65; i++) {
        many.push_back(i * 100);
        many.push_back(i / 64.0);
    }
    const struct {
        const char* command;
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {"CreateGradientBrush", {1, 0, 10, 2, 0, 0xFFFFFF}, "ERR 1218"},
        {"CreateGradientBGPic", {2, 2, 0xFF0000, 0x0000FF, 32, 16, 0, Arg::Table({{"colors", colors3}})}, ""},
        {"CreateGradientBGPic",
         {2, 2, 0, 0, 32, 16, 0, Arg::Table({{"colors", Arg::List({0xFF0000, 0})}})},
         "ERR 1055"},
        {"CreateGradientBGPic", {2, 2, 0, 0, 32, 16, 0, Arg::Table({{"colors", Arg::List(many)}})}, "ERR 1066"},
        {"CreateGradientBGPic", {2, 3, 0, 0, 32, 16, 0, Arg::Table({{"centerx", 1.5}})}, "ERR 1055"},
        {"CreateGradientBGPic", {2, 2, 0, 0, 32, 16, 0, Arg::Table({{"centerx", 1.5}})}, ""},
        {"CreateRainbowBGPic", {3, 1, 0xFF0000, 0x0000FF}, ""},  // the current picture's size
        {"CreateTexturedBGPic", {4, 9}, "ERR 1174"},
        {"CreateTexturedBrush", {1, 1, 4, 4}, "ERR 1055"},
    };
    // Style 3 refuses centerx 1.5 where style 2 accepts it. A one-stop colours list is refused
    // too.
    for (const auto& r : rows) EXPECT_EQ(vm->Run(r.command, r.args), r.expected) << r.command;
    // The rainbow picture was given no size and took the 64x48 of the current picture.
    EXPECT_EQ(Size(3), "64x48");
    EXPECT_EQ(Picture(3)->type, QZ_PICTURE_GENERATED);
}

TEST_F(BGPicLib, LinearAndRadialGradientsMatchCairo) {
    OpenPlain();
    const int w = 64, h = 48;
    // Style 0: top to bottom (the angle argument is not read), drawn on the display.
    ASSERT_EQ(vm->Run("CreateGradientBGPic", {2, 0, 0xFF0000, 0x0000FF, w, h, 77}), "");
    ASSERT_EQ(vm->Run("DisplayBGPic", {2}), "");
    // The reference surface has the display's size, because ExpectMatchesCairo reads it at the
    // bitmap's width and height.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    // The renderer's axis for angle 0 runs one picture height from the first row, which cairo
    // (sampling at pixel centres) draws from half a row in.
    cairo_pattern_t* pat = cairo_pattern_create_linear(0, 0.5, 0, h + 0.5);
    cairo_pattern_add_color_stop_rgb(pat, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(pat, 1, 0, 0, 1);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    cairo_paint(cr);
    cairo_pattern_destroy(pat);
    // The display buffer is compared here, because picture 2 was shown.
    ExpectMatchesCairo(CurrentDisplay()->displayBuffer, s, "linear");
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    uint32_t c;
    // Besides the buffer, one pixel is read back from the window at (7, 24) and checked against
    // the same cairo pixel.
    std::memcpy(&c, data + (h / 2) * cairo_image_surface_get_stride(s) + 4 * 7, 4);
    EXPECT_LE(MaxDiff(Pixel(1, 7, h / 2), c & 0xFFFFFF), 2) << std::hex << Pixel(1, 7, h / 2) << " " << c;

    // Radial from the centre: the radius reaches the corners. Scaling draws it again at the new
    // size instead of stretching pixels.
    ASSERT_EQ(vm->Run("CreateGradientBGPic", {3, 3, 0xFFFF00, 0x0020FF, 30, 20}), "");
    ASSERT_EQ(vm->Run("ScaleBGPic", {3, w, h}), "");
    // Half the diagonal, truncated to a multiple of 1/65536. At 64x48 the diagonal is sqrt(4096 +
    // 2304) = 80, so the radius is exactly 40.
    const double radius = std::trunc(0.5 * std::sqrt(double(w) * w + double(h) * h) * 65536.0) / 65536.0;
    pat = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, radius);
    cairo_pattern_add_color_stop_rgb(pat, 0, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(pat, 1, 0, 0x20 / 255.0, 1);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    cairo_paint(cr);
    cairo_pattern_destroy(pat);
    // Picture 3 was made at 30x20, so matching cairo at 64x48 requires the gradient to have been
    // rendered again at the new size.
    ExpectMatchesCairo(Picture(3)->bitmap, s, "radial");
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

TEST_F(BGPicLib, TexturesMatchImageMagickTiles) {
    OpenPlain();
    const std::string tile = dir.File("tile.png"), tiled = dir.File("tiled.png");
    // A 5x3 red tile with a blue pixel at (1,1) and a lime pixel at (4,2).
    ASSERT_EQ(std::system(
                  ("convert -size 5x3 xc:red -fill blue -draw 'point 1,1' -fill lime -draw 'point 4,2' '" + tile + "'")
                      .c_str()),
              0);
    // ImageMagick repeats the tile over 23x11, which is the reference for the textured picture.
    ASSERT_EQ(std::system(("convert -size 23x11 'tile:" + tile + "' '" + tiled + "'").c_str()), 0);
    ASSERT_EQ(vm->Run("LoadBrush", {1, tile}), "");
    ASSERT_EQ(vm->Run("LoadBrush", {2, tiled}), "");
    ASSERT_EQ(vm->Run("CreateTexturedBGPic", {3, 1, 23, 11}), "");
    // -5 mod 5 = 0 and 3 mod 3 = 0, so the wrapped offsets give the unshifted tile. Checking it
    // against x % 5, y % 3 shows this.
    ASSERT_EQ(vm->Run("CreateTexturedBrush", {4, 1, 23, 11, -5, 3}), "");  // offsets wrap
    qzBrush *expected = nullptr, *offset = nullptr;
    ASSERT_EQ(FindBrush(nullptr, {2, nullptr}, &expected, 0), 0);
    ASSERT_EQ(FindBrush(nullptr, {4, nullptr}, &offset, 0), 0);
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < 23; x++) {
            ASSERT_EQ(At(Picture(3)->bitmap, x, y), At(expected->bitmap, x, y)) << x << "," << y;
            ASSERT_EQ(At(offset->bitmap, x, y), At(expected->bitmap, x % 5, y % 3)) << x << "," << y;
        }
    // The picture is tiled again at its new size, the brush freed meanwhile.
    ASSERT_EQ(vm->Run("FreeBrush", {1}), "");
    // Brush 1 is already freed, yet the picture can still be scaled, so it must hold its own copy
    // of the tile.
    ASSERT_EQ(vm->Run("ScaleBGPic", {3, 46, 22}), "");
    // At 46x22 the tile is repeated, not stretched. (6,1) falls on tile (1,1), blue, and (44,20)
    // on tile (4,2), lime. Stretching by 2 would put (6,1) on red.
    EXPECT_EQ(At(Picture(3)->bitmap, 6, 1), 0x0000FFu);
    EXPECT_EQ(At(Picture(3)->bitmap, 44, 20), 0x00FF00u);
}

TEST_F(BGPicLib, LoadWithOptions) {
    OpenPlain();
    // Half-transparent white over a red fill: pink, opaque.
    const std::string png = dir.File("half.png");
    // Every pixel is white at alpha 0.5.
    ASSERT_EQ(std::system(("convert -size 8x4 xc:'rgba(255,255,255,0.5)' '" + png + "'").c_str()), 0);
    const struct {
        std::vector<std::pair<Arg, Arg>> options;
        std::string expected;
    } rows[] = {
        {{{"loadalpha", true}, {"loadtransparency", true}}, "ERR 1055"},
        {{{"loadalpha", true}, {"transparency", 0xFF0000}}, "ERR 1223"},
        {{{"fillstyle", 7}}, "ERR 1055"},
        {{{"loadalpha", true}, {"fillstyle", 1}, {"fillcolor", 0xFF0000}}, ""},
    };
    // Only the last row succeeds. The first three are refused for conflicting or out-of-range
    // options.
    for (const auto& r : rows) EXPECT_EQ(vm->Run("LoadBGPic", {2, png, Arg::Table(r.options)}), r.expected);
    qzBGPic* pic = Picture(2);
    ASSERT_NE(pic, nullptr);
    // With a fill style the alpha is blended onto the fill and dropped. White at half over red is
    // about (255, 128, 128), hence 0xFF8080 within 2.
    EXPECT_EQ(pic->alpha, nullptr);
    EXPECT_EQ(pic->mask, nullptr);
    EXPECT_LE(MaxDiff(At(pic->bitmap, 3, 3), 0xFF8080), 2);
    ASSERT_EQ(vm->Run("LoadBGPic", {5, png, Arg::Table({{"loadalpha", true}, {"scalewidth", 16}})}), "");
    // scalewidth alone sets the width to 16 and leaves the height at 4.
    EXPECT_EQ(Size(5), "16x4");
    EXPECT_NE(Picture(5)->alpha, nullptr);
    // Only the "ERR " prefix is checked for a missing file, not which error it is.
    EXPECT_EQ(vm->Run("LoadBGPic", {6, dir.File("none.png")}).substr(0, 4), "ERR ");
}

TEST_F(BGPicLib, ShowingForAnEffectCopiesBothScreensAndDrawsNothing) {
    OpenLayered(64, 48, 0x000000);
    vm->Ok("CreateBGPic", {1, 64, 48, 0x000000});
    vm->Ok("DisplayBGPic", {1});
    Add(5, 10, 10, 8, 8, 0xFF0000);
    // The new layer is drawn explicitly before the window is read.
    RefreshArea(*vm, CurrentBGPic(), 10, 10, 8, 8);
    ASSERT_EQ(Pixel(1, 12, 12), 0xFF0000u);
    vm->Ok("CreateBGPic", {3, 64, 48, 0x00FF00});
    vm->Ok("CreateBGPic", {2, 32, 24, 0x0000FF});
    qzBitMap *picture = nullptr, *old = nullptr;
    // The current picture switches to 3 without drawing anything. The two out-parameters get new
    // bitmaps: the incoming picture and the old screen, layers included.
    ASSERT_EQ(DisplayBGPicCore(*vm, {3, nullptr}, 99999, 99999, 1, &picture, &old), 0);
    EXPECT_EQ(CurrentDisplay()->bgpic, Picture(3));
    // The window still shows the old picture with its layer; the copies hold both screens.
    EXPECT_EQ(Pixel(1, 12, 12), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 40, 40), 0x000000u);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(old->width, 64);
    EXPECT_EQ(At(old, 12, 12), 0xFF0000u);
    EXPECT_EQ(At(old, 40, 40), 0x000000u);
    EXPECT_EQ(At(picture, 12, 12), 0x00FF00u);
    // The caller owns both copies and must free them.
    DeleteBitMap(picture);
    DeleteBitMap(old);

    // A picture of another size: the old screen comes scaled to it.
    vm->Ok("DisplayBGPic", {1});
    ASSERT_EQ(DisplayBGPicCore(*vm, {2, nullptr}, 99999, 99999, 1, &picture, &old), 0);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->width, 32);
    EXPECT_EQ(old->height, 24);
    // Old is scaled 64x48 to 32x24. (6,6) comes from (12,12), inside the layer, and (20,20) from
    // (40,40), black.
    EXPECT_EQ(At(old, 6, 6), 0xFF0000u);
    EXPECT_EQ(At(old, 20, 20), 0x000000u);
    EXPECT_EQ(picture->width, 32);
    EXPECT_EQ(At(picture, 6, 6), 0x0000FFu);
    DeleteBitMap(picture);
    DeleteBitMap(old);
    // picture and old still point at the bitmaps freed above. A failed lookup must reset both to
    // nullptr.
    EXPECT_EQ(DisplayBGPicCore(*vm, {9, nullptr}, 99999, 99999, 1, &picture, &old), ERR_FINDBGPIC);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(old, nullptr);
}

}  // namespace bgpic_test
