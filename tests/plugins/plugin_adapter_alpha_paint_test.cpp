// Painting a colour through an alpha channel behind a display-adapter plugin that paints through
// alpha channels itself (feature 1, which the test adapter offers): a plain blend is left to the
// adapter, while the modes and arguments it does not take are still painted by the player, and
// without the adapter the plain blend is painted too.
#include <gtest/gtest.h>

#include "gfx/blit.h"
#include "gfx/blit_test_util.h"
#include "libs/graphics/graphics.h"
#include "plugins/adapter_fixture.h"

namespace plugin_adapter_alpha_paint_test {

namespace {

using namespace blittest;

struct Case {
    const char* what;
    int mode;
    bool sourcePixels;  // source pixels drawn instead of the colour
    bool dstAlpha;
    bool paintedWithAdapter;
};

// Paints red through full coverage onto a black 4 x 2 bitmap by the case; 1 when it was painted.
bool Painted(const Case& c) {
    auto dst = MakeBitMap(4, 2, [](int, int) { return 0u; });
    auto cover = MakeAlpha(4, 2, [](int, int) { return 255; });
    auto dstAlpha = MakeAlpha(4, 2, [](int, int) { return 255; });
    const uint32_t source[8] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
    qzAlphaPaintArgs args;
    if (c.sourcePixels) {
        args.srcPixels = source;
        args.srcRowLength = 4;
    }
    BltAlphaChannel(cover.get(), 0, 0, dst.get(), 0, 0, 4, 2, 0xFF0000, c.mode, &args,
                    c.dstAlpha ? dstAlpha.get() : nullptr, nullptr, 0);
    return (Pixel(dst.get(), 1, 1) & 0xFFFFFF) == 0xFF0000u;
}

}  // namespace

TEST(AdapterAlphaPaint, PlainBlendIsLeftToTheAdapter) {
    const Case cases[] = {
        {"plain blend", 1, false, false, false},
        {"blend of source pixels", 1, true, false, true},
        {"blend onto a destination alpha channel", 1, false, true, true},
        {"write where covered", 0, false, false, true},
        {"blend into a destination alpha channel", 2, false, true, true},
    };
    plugintest::RuntimeStart runtime;
    plugintest::AdapterSession session;
    session.Start("dbadapter", {&qzGraphicsLibrary});
    for (const Case& c : cases) EXPECT_EQ(Painted(c), c.paintedWithAdapter) << c.what;
    session.Stop();
    for (const Case& c : cases) EXPECT_TRUE(Painted(c)) << c.what << " without the adapter";
}

}  // namespace plugin_adapter_alpha_paint_test
