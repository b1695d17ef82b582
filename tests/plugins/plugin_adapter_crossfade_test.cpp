// The crossfade's direct path behind a display-adapter plugin that fades video bitmaps itself
// (feature 2): every frame hands the adapter the composite picture, made once, instead of a
// blend the player draws; without the feature, on a display with on-screen sprites in the area,
// with an animated layer below, when a layer below changes, and after a seek the player blends
// the frames itself.
#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "display/layer_list.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/frame_limit.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/display/display_lib.h"
#include "libs/event/event_lib.h"
#include "libs/graphics/graphics.h"
#include "libs/layers/layers_lib.h"
#include "libs/sprite/sprite_lib.h"
#include "libs/transitionfx/transitionfx_lib.h"
#include "platform/os_bitmap.h"
#include "plugins/adapter_fixture.h"

namespace plugin_adapter_crossfade_test {

namespace {

using qztest::Arg;

struct AdapterCrossfade : ::testing::Test {
    plugintest::RuntimeStart runtime;
    plugintest::AdapterSession session;
    qztest::Commands* vm = nullptr;
    DoubleBufferLog* log = nullptr;

    // The adapter loaded under the name: one beginning "fade" offers feature 2. A display of
    // 64 x 48 with brushes 1 (red) and 2 (blue), 20 x 16.
    void Start(const std::string& name, bool layers) {
        session.Start(name, {&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary, &qzDisplayLibrary, &qzBrushLibrary,
                             &qzBGPicLibrary, &qzLayersLibrary, &qzSpriteLibrary, &qzTransitionFXLibrary});
        vm = session.vm;
        log = session.log;
        ASSERT_NE(vm, nullptr);
        // Frames slow enough that none is dropped (a dropped frame is a jump, which the direct path
        // leaves to the general one).
        SetFrameRateLimit(10);
        vm->Ok("CreateDisplay", {1, Arg::Table({{"width", 64}, {"height", 48}, {"layers", layers}})});
        vm->Ok("OpenDisplay", {1});
        vm->Ok("CreateBrush", {1, 20, 16, 0xFF0000});
        vm->Ok("CreateBrush", {2, 20, 16, 0x0000FF});
    }
    void Stop() {
        session.Stop();
        vm = nullptr;
        SetFrameRateLimit(60);
    }
    void TearDown() override { Stop(); }
    // The blits of the rectangle from a bitmap other than the display's buffers: the composite
    // the direct path hands over.
    std::vector<const BlitEntry*> DirectBlits(int x, int y, int width, int height) {
        const qzDisplay* d = CurrentDisplay();
        const void* buffers[] = {AdapterHandleOf(d->displayBuffer), AdapterHandleOf(d->secondBuffer)};
        std::vector<const BlitEntry*> found;
        for (int i = 0; i < log->blits; i++) {
            const BlitEntry& e = log->blit[i];
            if (e.source != buffers[0] && e.source != buffers[1] && e.x == x && e.y == y && e.width == width &&
                e.height == height)
                found.push_back(&e);
        }
        return found;
    }
    int DirectFrames(int x, int y, int width, int height) { return int(DirectBlits(x, y, width, height).size()); }
    // The colour at x, y of what a blit handed over (a bitmap of the player's, handed over as its
    // record).
    uint32_t BlitPixel(const BlitEntry* blit, int32_t x, int32_t y) {
        return ReadBitMapPixel(static_cast<const qzBitMap*>(blit->source), x, y, 0) & 0xFFFFFF;
    }
    // Starts an asynchronous crossfade of the layer; its handle.
    void* StartAsync(int32_t position) {
        EXPECT_EQ(vm->CallFresh("ShowLayerFX", {position, Arg::Table({{"type", 115}, {"async", 1}})}), 0);
        return VmToUserdata(*vm, 1);
    }
    // The picture on display, with its layers.
    uint32_t Shown(int32_t x, int32_t y) {
        const qzDisplay* d = CurrentDisplay();
        return ReadBitMapPixel(d->layersEnabled ? d->secondBuffer : d->displayBuffer, x, y, 0) & 0xFFFFFF;
    }
};

}  // namespace

TEST_F(AdapterCrossfade, DisplayPathHandsTheCompositeToTheAdapter) {
    // 5 frames at a step of 60: the adapter gets the composite 4 times, the last frame goes into
    // the display's buffer.
    for (const char* name : {"fadeadapter", "dbadapter"}) {
        SCOPED_TRACE(name);
        Start(name, false);
        const bool fades = name[0] == 'f';
        log->blits = 0;
        vm->Ok("DisplayBrushFX", {1, 8, 6, 115, 60});
        EXPECT_EQ(DirectFrames(8, 6, 20, 16), fades ? 4 : 0);
        EXPECT_EQ(Shown(8, 6), 0xFF0000u);
        EXPECT_EQ(Shown(27, 21), 0xFF0000u);
        EXPECT_EQ(Shown(28, 22), 0u);
        Stop();
    }
}

TEST_F(AdapterCrossfade, OnScreenSpritesInTheAreaKeepTheGeneralPath) {
    Start("fadeadapter", false);
    vm->Ok("CreateSprite", {1, 3, 2});
    vm->Ok("DisplaySprite", {1, 40, 30});
    const struct {
        int32_t x, y;
        int frames;
    } rows[] = {{30, 20, 0}, {2, 2, 4}};  // the sprite is met; it is not
    for (const auto& row : rows) {
        log->blits = 0;
        vm->Ok("DisplayBrushFX", {1, row.x, row.y, 115, 60});
        EXPECT_EQ(DirectFrames(row.x, row.y, 20, 16), row.frames) << row.x;
        EXPECT_EQ(Shown(row.x, row.y), 0xFF0000u);
    }
}

TEST_F(AdapterCrossfade, LayerPathHoldsWhileTheLayersBelowStayAsTheyWere) {
    Start("fadeadapter", true);
    // Layer 1 (blue) below; layer 2 (red), hidden, meets it and fades in.
    vm->Ok("DisplayBrush", {2, 0, 0});
    vm->Ok("DisplayBrush", {1, 10, 8});
    vm->Ok("HideLayer", {2});
    const struct {
        const char* what;
        int change;  // after the second frame: 0 nothing, 1 the layer below hidden, 2 a seek
        int frames;  // frames handed to the adapter
    } rows[] = {
        {"as it was", 0, 26},
        {"the layer below hidden", 1, 2},
        {"sought", 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        vm->Ok("ShowLayer", {1});
        vm->Ok("HideLayer", {2});
        log->blits = 0;
        void* handle = StartAsync(2);
        ASSERT_NE(handle, nullptr);
        for (int i = 0; i < 40; i++) {
            if (i == 1 && row.change == 0) {
                // The composite: the new picture whole over what lies below, from the first frame.
                const std::vector<const BlitEntry*> direct = DirectBlits(10, 8, 20, 16);
                ASSERT_EQ(direct.size(), 1u);
                EXPECT_EQ(BlitPixel(direct[0], 0, 0), 0xFF0000u);
                EXPECT_EQ(BlitPixel(direct[0], 19, 15), 0xFF0000u);
            }
            if (i == 2 && row.change == 1) vm->Ok("HideLayer", {1});
            const bool seek = i == 2 && row.change == 2;
            const std::vector<Arg> args =
                seek ? std::vector<Arg>{Arg::Pointer(handle), 5} : std::vector<Arg>{Arg::Pointer(handle)};
            if (vm->CallNum("AsyncDrawFrame", args) == 1) break;
        }
        EXPECT_EQ(DirectFrames(10, 8, 20, 16), row.frames);
        EXPECT_EQ(Shown(10, 8), 0xFF0000u);
        EXPECT_EQ(Shown(29, 23), 0xFF0000u);
    }
}

TEST_F(AdapterCrossfade, AnimatedLayerBelowKeepsTheLayerPath) {
    Start("fadeadapter", true);
    vm->Ok("DisplayBrush", {2, 0, 0});
    vm->Ok("DisplayBrush", {1, 10, 8});
    vm->Ok("HideLayer", {1});
    vm->Ok("HideLayer", {2});
    // Layer 1 fades in by its own asynchronous effect while layer 2 fades in over it.
    void* below = StartAsync(1);
    ASSERT_NE(below, nullptr);
    vm->CallNum("AsyncDrawFrame", {Arg::Pointer(below)});
    log->blits = 0;
    void* handle = StartAsync(2);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 40; i++)
        if (vm->CallNum("AsyncDrawFrame", {Arg::Pointer(handle)}) == 1) break;
    EXPECT_EQ(DirectFrames(10, 8, 20, 16), 0);
    EXPECT_EQ(Shown(10, 8), 0xFF0000u);
    vm->Ok("CancelAsyncDraw", {Arg::Pointer(below)});
}

}  // namespace plugin_adapter_crossfade_test
