// Hardware double buffering and hardware bitmaps behind a display-adapter plugin: the adapter's
// begin, flip, end and clear entries receive the display's handle, its two video bitmaps, the flip
// block and the colour, drawing into a hardware brush goes to the adapter, and drawing into its
// mask needs the adapter's capability for it.
#include <gtest/gtest.h>

#include "display/display.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/display/display_lib.h"
#include "libs/draw/draw.h"
#include "libs/event/event_lib.h"
#include "libs/graphics/graphics.h"
#include "plugins/adapter_fixture.h"

namespace plugin_double_buffer_test {

namespace {

struct HardwareDoubleBuffer : ::testing::Test {
    plugintest::RuntimeStart runtime;
    plugintest::AdapterSession session;
    qztest::Commands* vm = nullptr;
    DoubleBufferLog* log = nullptr;

    void SetUp() override {
        session.Start("dbadapter", {&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary, &qzDisplayLibrary,
                                    &qzBrushLibrary, &qzBGPicLibrary, &qzDrawLibrary});
        vm = session.vm;
        log = session.log;
    }
};

}  // namespace

TEST_F(HardwareDoubleBuffer, AdapterFlipsItsOwnBuffers) {
    vm->Ok("CreateDisplay", {1, qztest::Arg::Table({{"width", 32}, {"height", 24}})});
    vm->Ok("OpenDisplay", {1});
    // Without a window the adapter cannot flip.
    vm->Ok("CloseDisplay", {1});
    EXPECT_EQ(vm->Run("BeginDoubleBuffer", {true}), "ERR 1347");
    vm->Ok("OpenDisplay", {1});
    qzDisplay* d = CurrentDisplay();
    ASSERT_NE(d->nativeHandle, nullptr);
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {true}), "");
    EXPECT_EQ(d->doubleBufferHardware, 1);
    EXPECT_EQ(d->doubleBufferHardwareAsked, 1);
    EXPECT_EQ(log->begins, 1);
    EXPECT_EQ(log->display, d->nativeHandle);
    // Two video bitmaps of the adapter's, named at the begin; drawing goes into the back one.
    qzBitMap* front = d->doubleBufferBitmaps[0];
    qzBitMap* back = d->doubleBufferBitmaps[1];
    ASSERT_TRUE(front && back && front->video && back->video);
    EXPECT_EQ(log->front, AdapterHandleOf(front));
    EXPECT_EQ(log->back, AdapterHandleOf(back));
    EXPECT_EQ(d->outputBitmap, back);
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {2, 3, 4, 5, 0x00FF00});
    EXPECT_EQ(log->videoColour & 0xFFFFFF, 0x00FF00u);
    // ReadPixel reads the back bitmap, which only the adapter can read.
    EXPECT_EQ(vm->CallNum("ReadPixel", {3, 4}), double(0x00FF00));
    EXPECT_EQ(vm->CallNum("ReadPixel", {1, 1}), 0.0);
    ASSERT_EQ(vm->Run("Flip", {}), "");
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    EXPECT_EQ(log->flips, 2);
    EXPECT_EQ(log->block[0], 1);
    EXPECT_EQ(log->block[1], 0);
    EXPECT_EQ(log->block[2], 0);
    EXPECT_EQ(log->flipBitmap, log->front);
    // The end reads the last frame back from the adapter into the display's picture.
    ASSERT_EQ(vm->Run("EndDoubleBuffer", {}), "");
    EXPECT_EQ(log->ends, 1);
    EXPECT_EQ(d->doubleBufferHardware, 0);
    EXPECT_EQ(ReadBitMapPixel(d->displayBuffer, 3, 4, 0) & 0xFFFFFF, 0x00FF00u);
    // Asked for the software form, the adapter is not involved.
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {}), "");
    ASSERT_EQ(vm->Run("Flip", {false}), "");
    ASSERT_EQ(vm->Run("EndDoubleBuffer", {}), "");
    EXPECT_EQ(log->begins, 1);
    EXPECT_EQ(log->flips, 2);
}

// What the adapter receives to show is a bitmap of the player's that the host's lock service
// reads.
TEST_F(HardwareDoubleBuffer, PresentedBitmapsAreReadThroughTheHostLock) {
    vm->Ok("CreateDisplay", {1, qztest::Arg::Table({{"width", 32}, {"height", 24}})});
    vm->Ok("OpenDisplay", {1});
    log->blits = 0;
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {4, 5, 6, 7, 0xFF0000});
    ASSERT_GT(log->blits, 0);
    const BlitEntry& last = log->blit[log->blits - 1];
    EXPECT_EQ(last.locked, 1);
    EXPECT_EQ(last.x, 4);
    EXPECT_EQ(last.y, 5);
    EXPECT_EQ(last.firstPixel & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(last.sourceWidth, 32);
}

TEST_F(HardwareDoubleBuffer, HardwareBrushSelection) {
    vm->Ok("CreateDisplay", {1, qztest::Arg::Table({{"width", 32}, {"height", 24}})});
    vm->Ok("OpenDisplay", {1});
    vm->Ok("CreateBrush", {1, 8, 8, 0xFF0000, qztest::Arg::Table({{"hardware", true}})});
    // The adapter draws into hardware bitmaps but not into their masks and alpha channels.
    EXPECT_EQ(vm->Run("SelectMask", {1}), "ERR 1497");
    ASSERT_EQ(vm->Run("SelectBrush", {1}), "");
    EXPECT_EQ(CurrentDisplay()->outputHardware, 1);
    // Drawing into the hardware brush is the adapter's.
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {1, 1, 3, 3, 0x00FF00});
    EXPECT_GT(log->videoDraws, 0);
    EXPECT_EQ(log->videoColour & 0xFFFFFF, 0x00FF00u);
    ASSERT_EQ(vm->Run("EndSelect", {}), "");
}

TEST_F(HardwareDoubleBuffer, ClsOfAHardwareDoubleBufferedDisplayGoesToTheAdapter) {
    vm->Ok("CreateDisplay", {1, qztest::Arg::Table({{"width", 32}, {"height", 24}})});
    vm->Ok("OpenDisplay", {1});
    qzDisplay* d = CurrentDisplay();
    ASSERT_EQ(vm->Run("BeginDoubleBuffer", {true}), "");
    ASSERT_EQ(vm->Run("Cls", {0x123456}), "");
    EXPECT_EQ(log->clears, 1);
    EXPECT_EQ(log->clearColour, 0x123456u);
    EXPECT_EQ(log->display, d->nativeHandle);
    ASSERT_EQ(vm->Run("EndDoubleBuffer", {}), "");
    // Drawn by the player again, the display is cleared without the adapter.
    ASSERT_EQ(vm->Run("Cls", {0x654321}), "");
    EXPECT_EQ(log->clears, 1);
}

}  // namespace plugin_double_buffer_test
