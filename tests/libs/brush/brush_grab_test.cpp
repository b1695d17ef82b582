// GrabDesktop on the headless driver's virtual screen: the whole monitor and a part of it, as the
// window shows them, and the checks of the rectangle; and on a private X server under the SDL
// driver, compared with ImageMagick's `import -window root`.
#include <chrono>
#include <thread>

#include "base/error_codes.h"
#include "display/display_test_util.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/image_oracle.h"
#include "image/brush.h"
#include "libs/brush/brush_lib.h"
#include "libs/graphics/graphics.h"
#include "platform/xvfb_server.h"
#include "support/wait_until.h"

namespace brush_grab_test {

using qztest::Arg;

namespace {

// A display test whose command set reaches GrabDesktop, with a lookup that finds the brushes the
// test's commands create by number.
class BrushGrabTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        delete vm;
        // The base class's command set is deleted before this one takes its place, so only one set
        // of libraries stays live for each test.
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzSystemLibrary, &qzDisplayLibrary, &qzBrushLibrary};
    }
    qzBrush* Brush(int number) {
        // Walks the whole brush list and keeps only brushes that are not layer-only and have a
        // number with a null pointer; any other brush with the same number is passed over, and
        // nullptr comes back when none matches.
        for (qzBrush* b = FirstBrush(); b; b = NextBrush(b))
            if (!b->layeronly && b->header.id.number == number && !b->header.id.pointer) return b;
        return nullptr;
    }
};

}  // namespace

TEST_F(BrushGrabTest, GrabsWhatTheWindowsShow) {
    // With no display open there are no monitor bounds to read, so the grab fails with that code.
    EXPECT_EQ(vm->Run("GrabDesktop", {1}), "ERR " + std::to_string(ERR_GETMONITORINFO));  // no display
    OpenCurrent(1, Arg::Table({{"width", 64}, {"height", 40}, {"color", 0x336699}}));
    qzHostWindow* window = Window(1);
    ASSERT_NE(window, nullptr);
    qzHostMonitor monitor;
    // Monitor 0's bounds give the whole grab's expected size and the origin that turns window
    // positions into grab positions.
    ASSERT_EQ(HostDriver()->monitorBounds(0, &monitor), 0);

    ASSERT_EQ(vm->Run("GrabDesktop", {1}), "");
    qzBrush* whole = Brush(1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->width, monitor.width);
    EXPECT_EQ(whole->height, monitor.height);
    EXPECT_EQ(whole->mask, nullptr);
    EXPECT_EQ(whole->alpha, nullptr);
    // The window's offset within the monitor: a window at x 100 on a monitor starting at x 0 puts
    // its own pixel (5, 7) at (105, wy + 7) in the grab.
    const int32_t wx = window->x - monitor.x, wy = window->y - monitor.y;
    EXPECT_EQ(ReadBitMapPixel(whole->bitmap, wx + 5, wy + 7, 0), Pixel(1, 5, 7));

    // The window's rectangle alone; a size beyond the monitor is cut to it.
    ASSERT_EQ(vm->Run("GrabDesktop", {2, Arg::Table({{"x", wx}, {"y", wy}, {"width", 64}, {"height", 40}})}), "");
    qzBrush* part = Brush(2);
    ASSERT_EQ(part->width, 64);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(ReadBitMapPixel(part->bitmap, x, y, 0), Pixel(1, x, y)) << x << "," << y;
    // Starting 10 columns before the right edge, a width of 1000 is cut to the 10 columns left.
    ASSERT_EQ(vm->Run("GrabDesktop", {3, Arg::Table({{"x", monitor.width - 10}, {"width", 1000}, {"height", 1}})}), "");
    EXPECT_EQ(Brush(3)->width, 10);

    // Each rectangle starts off the monitor, is empty, or starts on its last row or column.
    const struct {
        std::vector<std::pair<Arg, Arg>> rect;
    } bad[] = {
        {{{"x", -1}}},
        {{{"y", -5}}},
        {{{"width", 0}}},
        {{{"x", monitor.width}}},
        {{{"y", monitor.height}, {"height", 10}}},
    };
    for (const auto& b : bad) EXPECT_EQ(vm->Run("GrabDesktop", {2, Arg::Table(b.rect)}), "ERR 1055");
    // Every refused grab leaves brush 2 as the earlier grab made it.
    EXPECT_EQ(Brush(2)->width, 64);  // kept by every failure
}

TEST(BrushGrabX11, MatchesTheRootWindow) {
    if (!HaveProgram("Xvfb") || !HaveProgram("import")) GTEST_SKIP() << "Xvfb and ImageMagick are needed";
    XServer server;
    ASSERT_TRUE(server.Start("320x240x24"));
    // The SDL driver is pointed at the private server, and Wayland and any preset SDL video driver
    // are cleared so it connects through X.
    setenv("DISPLAY", server.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    setenv("QUARNELIX_DRIVER", "sdl", 1);
    std::string message;
    ASSERT_EQ(MacInitPlatform(&message), 0) << message;
    {
        // The inner scope ends the command set and its display before the platform shuts down.
        qztest::Commands vm{&qzGraphicsLibrary, &qzSystemLibrary, &qzDisplayLibrary, &qzBrushLibrary};
        vm.Ok(
            "CreateDisplay",
            {1, Arg::Table(
                    {{"width", 80}, {"height", 60}, {"x", 40}, {"y", 30}, {"color", 0x21C47A}, {"borderless", true}})});
        vm.Ok("OpenDisplay", {1});
        // Grabs until the window shows on the screen.
        qzBrush* brush = nullptr;
        std::string grabbed;
        qztest::WaitUntil(
            [&] {
                int error = 0;
                MacHandleEvents(vm, &error);
                grabbed = vm.Run("GrabDesktop", {1});
                brush = FirstBrush();
                // Point (70, 50) lies inside the window, which spans 40 to 119 and 30 to 89, so
                // its colour there means the window is on screen; an error also stops the retries.
                return !grabbed.empty() || ReadBitMapPixel(brush->bitmap, 70, 50, 0) == 0x21C47A;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(10));
        ASSERT_EQ(grabbed, "");
        ASSERT_EQ(brush->width, 320);
        ASSERT_EQ(brush->height, 240);
        ASSERT_EQ(ReadBitMapPixel(brush->bitmap, 70, 50, 0), 0x21C47Au);
        gfxtest::TempDir dir;
        ASSERT_EQ(gfxtest::Run("import -window root -depth 8 " + dir.File("root.ppm")), 0);
        const gfxtest::Picture root = gfxtest::ReadPnm(dir.File("root.ppm"));
        ASSERT_EQ(root.width, 320);
        int differ = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++)
                differ += (ReadBitMapPixel(brush->bitmap, x, y, 0) & 0xFFFFFF) != root.at(x, y);
        EXPECT_EQ(differ, 0);
    }
    MacShutdownPlatform();
    unsetenv("DISPLAY");
    unsetenv("QUARNELIX_DRIVER");
}

}  // namespace brush_grab_test
