// Asynchronous layer effects whose layer is scaled, turned or tinted while they run: the effect
// ends with the layer whole at its new size or angle, and a tint shows with the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx/effect_types.h"
#include "fx/fx_fixture.h"
#include "gfx/frame_limit.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/transitionfx/transitionfx_lib.h"

namespace effect_async_layer_test {

using qztest::Arg;

namespace {

class AsyncLayerEffect : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary,      &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBGPicLibrary, &qzTransitionFXLibrary};
        OpenScreen(64, 48, true);
        SetFrameRateLimit(1000);
    }
    void TearDown() override {
        SetFrameRateLimit(60);
        FxTest::TearDown();
    }
    // A 20 x 10 pattern layer at 10, 6 on an empty picture; hidden when asked.
    void PatternLayer(bool hidden) {
        FreeBGPicLayers(*vm, CurrentBGPic(), 1, 1);
        ASSERT_NE(AddPatternLayer(10, 6, 20, 10, hidden), nullptr);
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
    }
    // ShowLayerFX (or HideLayerFX) of the type with async on the layer; the draw object's handle,
    // or null.
    void* StartAsync(int32_t type, bool hide = false) {
        const Arg options = Arg::Table({{"type", type}, {"speed", -1}, {"async", 1}});
        if (vm->CallFresh(hide ? "HideLayerFX" : "ShowLayerFX", {1, options}) != 0) return nullptr;
        return vm->Results() == 1 ? VmToUserdata(*vm, 1) : nullptr;
    }
    // One AsyncDrawFrame; true when the object ended.
    bool DrawFrame(void* handle) { return vm->CallNum("AsyncDrawFrame", {Arg::Pointer(handle)}) == 1; }
};

// What a script does to the layer while the effect runs.
struct Change {
    const char* name;
    const char* command;
    std::vector<double> args;
};
const Change kChanges[] = {
    {"grow", "ScaleLayer", {1, 40, 20}},
    {"shrink", "ScaleLayer", {1, 10, 5}},
    {"rotate", "RotateLayer", {1, 90}},
};

std::vector<Arg> Args(const std::vector<double>& values) {
    std::vector<Arg> args;
    for (double v : values) args.push_back(v);
    return args;
}

TEST_F(AsyncLayerEffect, ScaledOrTurnedMidwayEndsWholeForEveryType) {
    // Shown or hidden; the layer plain or scaled already before the effect.
    for (const bool hide : {false, true}) {
        for (const bool prescaled : {false, true}) {
            for (const Change& change : kChanges) {
                SCOPED_TRACE(std::string(hide ? "hide " : "show ") + (prescaled ? "prescaled " : "") + change.name);
                // The layer shown as the change leaves it when no effect runs: where it stands at
                // the new size, and what the screen shows at the end.
                PatternLayer(false);
                if (prescaled) vm->Ok("ScaleLayer", {1, 30, 15});
                vm->Ok(change.command, Args(change.args));
                RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
                const std::vector<uint32_t> placed = Screen();
                const std::vector<uint32_t> expected =
                    hide ? std::vector<uint32_t>(placed.size(), kBackground) : placed;
                std::vector<int32_t> notEnded, wrongEnd, wrongRefreshed, outside;
                for (int32_t type = 0; type < QZ_EFFECT_TYPE_COUNT; type++) {
                    PatternLayer(!hide);
                    if (prescaled) vm->Ok("ScaleLayer", {1, 30, 15});
                    void* handle = StartAsync(type, hide);
                    ASSERT_NE(handle, nullptr) << type;
                    bool ended = false;
                    for (int i = 0; i < 4 && !ended; i++) ended = DrawFrame(handle);
                    vm->Ok(change.command, Args(change.args));
                    if (!ended) {
                        // Frames go on at the new size: nothing shows outside the layer's new
                        // place (the scrolling types, which a random pick may give, move the
                        // layer into it).
                        ended = DrawFrame(handle);
                        const std::vector<uint32_t> midway = Screen();
                        const bool moves = IsScrollEffect(type) || RunsAsRandomEffect(type);
                        for (size_t i = 0; i < midway.size() && !moves; i++)
                            if (placed[i] == kBackground && midway[i] != kBackground) {
                                outside.push_back(type);
                                break;
                            }
                    }
                    for (int i = 0; i < 2000 && !ended; i++) ended = DrawFrame(handle);
                    if (!ended) notEnded.push_back(type);
                    if (Screen() != expected) wrongEnd.push_back(type);
                    // The layer's own picture is whole: drawing the screen anew shows the same.
                    RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
                    if (Screen() != expected) wrongRefreshed.push_back(type);
                }
                EXPECT_EQ(notEnded, std::vector<int32_t>{});
                EXPECT_EQ(outside, std::vector<int32_t>{});
                EXPECT_EQ(wrongEnd, std::vector<int32_t>{});
                EXPECT_EQ(wrongRefreshed, std::vector<int32_t>{});
            }
        }
    }
}

// The effect draws a layer that is scaled or turned midway as a decorated one (whole each frame),
// and one scaled back to its own size as its own pixels again.
TEST_F(AsyncLayerEffect, ScaledMidwayTheEffectFollowsTheLayersDecoration) {
    const struct {
        bool prescaled;
        Change change;
        int32_t decorated;
    } rows[] = {
        {false, kChanges[0], 1},
        {false, kChanges[2], 1},
        {true, {"own size", "ScaleLayer", {1, 20, 10}}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.change.name);
        PatternLayer(true);
        if (r.prescaled) vm->Ok("ScaleLayer", {1, 30, 15});
        void* handle = StartAsync(0);
        ASSERT_NE(handle, nullptr);
        qzAsyncDraw* object = nullptr;
        ASSERT_EQ(FindAsyncDraw({0, handle}, &object), 0);
        const auto* context = static_cast<const qzEffectContext*>(object->userData);
        EXPECT_EQ(context->decorated, r.prescaled ? 1 : 0);
        ASSERT_FALSE(DrawFrame(handle));
        vm->Ok(r.change.command, Args(r.change.args));
        EXPECT_EQ(context->decorated, r.decorated);
        for (int i = 0; i < 2000 && !DrawFrame(handle); i++) {
        }
    }
}

// The interlaced pushes drawn through the layer's own bitmaps (asynchronous, forced to, or on a
// display that scales its layers) show a picture whose alpha channel runs from 0 to 255 as
// ShowLayer shows it.
TEST_F(AsyncLayerEffect, InterlacedPushOfAnAlphaPictureEndsAsShowLayer) {
    const struct {
        const char* name;
        const char* option;
        int32_t scaleMode;
    } rows[] = {{"async", "async", 0}, {"forced", "forcerealtimelayers", 0}, {"layer-scaled", "", 2}};
    for (const auto& r : rows) {
        screen++;
        OpenCurrent(screen, Arg::Table({{"width", 64},
                                        {"height", 48},
                                        {"layers", 1},
                                        {"color", double(kBackground)},
                                        {"scalemode", r.scaleMode},
                                        {"scalewidth", 96},
                                        {"scaleheight", 72}}));
        for (const int32_t type : {99, 100}) {
            SCOPED_TRACE(testing::Message() << r.name << ", type " << type);
            ASSERT_NE(AddPatternLayer(10, 6, 20, 10, false, nullptr, nullptr, AlphaAcross(20, 10)), nullptr);
            RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
            const std::vector<uint32_t> shown = Screen();
            vm->Ok("HideLayer", {1});
            const Arg options = *r.option ? Arg::Table({{"type", type}, {"speed", -1}, {r.option, 1}})
                                          : Arg::Table({{"type", type}, {"speed", -1}});
            ASSERT_EQ(vm->CallFresh("ShowLayerFX", {1, options}), 0);
            if (std::string(r.option) == "async") {
                void* handle = VmToUserdata(*vm, 1);
                for (int i = 0; i < 2000 && !DrawFrame(handle); i++) {
                }
            }
            EXPECT_TRUE(Screen() == shown);
            FreeBGPicLayers(*vm, CurrentBGPic(), 1, 1);
        }
    }
}

// FinishAsyncDraw of a hiding or removing effect left mid-way ends it as if it had run to its
// end: the window shows the picture without the layer, also where the frames had not erased it.
TEST_F(AsyncLayerEffect, FinishedMidwayTheLayerLeavesTheWindow) {
    PatternLayer(true);
    const std::vector<uint32_t> without = Screen();
    for (const char* command : {"HideLayerFX", "RemoveLayerFX"}) {
        for (const int32_t type : {0, 30, 62, 115}) {
            SCOPED_TRACE(std::string(command) + " " + std::to_string(type));
            PatternLayer(false);
            ASSERT_EQ(vm->CallFresh(command, {1, Arg::Table({{"type", type}, {"speed", 1}, {"async", 1}})}), 0);
            ASSERT_EQ(vm->Results(), 1);
            void* handle = VmToUserdata(*vm, 1);
            EXPECT_FALSE(DrawFrame(handle));
            vm->Ok("FinishAsyncDraw", {Arg::Pointer(handle)});
            EXPECT_EQ(CountLayers(CurrentBGPic()), std::string(command) == "RemoveLayerFX" ? 0 : 1);
            EXPECT_TRUE(Screen() == without);
        }
    }
}

TEST_F(AsyncLayerEffect, TintShowsOnceAndWithTheNextFrame) {
    // The layer shown whole, untinted and tinted.
    PatternLayer(false);
    const std::vector<uint32_t> plain = Screen();
    vm->Ok("SetLayerTint", {1, 0xFF0000, 128});
    RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
    const std::vector<uint32_t> tinted = Screen();
    // Types whose frames copy the picture's pixels as they are; the layer tinted before the
    // effect, or after its second frame.
    for (const int32_t type : {0, 14, 38, 105, 106}) {
        for (const bool before : {true, false}) {
            SCOPED_TRACE(std::to_string(type) + (before ? " tinted before" : " tinted midway"));
            PatternLayer(true);
            if (before) vm->Ok("SetLayerTint", {1, 0xFF0000, 128});
            void* handle = StartAsync(type);
            ASSERT_NE(handle, nullptr);
            bool isTinted = before, ended = false;
            int32_t shownFirst = 0, shownBefore = 0;
            for (int frame = 1; frame <= 4 && !ended; frame++) {
                if (frame == 3 && !before) {
                    vm->Ok("SetLayerTint", {1, 0xFF0000, 128});
                    isTinted = true;
                }
                ended = DrawFrame(handle);
                // Every pixel the frame shows is the layer's, tinted once when the tint is set.
                const std::vector<uint32_t>& expected = isTinted ? tinted : plain;
                const std::vector<uint32_t> shown = Screen();
                int32_t count = 0, wrong = 0;
                for (size_t i = 0; i < shown.size(); i++) {
                    count += shown[i] != kBackground;
                    wrong += shown[i] != kBackground && shown[i] != expected[i];
                }
                EXPECT_EQ(wrong, 0) << "frame " << frame;
                // The frames show more and more of the layer.
                EXPECT_GE(count, shownBefore) << "frame " << frame;
                if (frame == 1) shownFirst = count;
                shownBefore = count;
            }
            EXPECT_GT(shownBefore, shownFirst);
            vm->Ok("CancelAsyncDraw", {Arg::Pointer(handle)});
        }
    }
}

TEST_F(AsyncLayerEffect, TintedLayerShownSynchronouslyEndsTintedOnce) {
    PatternLayer(false);
    vm->Ok("SetLayerTint", {1, 0xFF0000, 128});
    RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
    const std::vector<uint32_t> tinted = Screen();
    std::vector<int32_t> wrong;
    for (int32_t type = 0; type < QZ_EFFECT_TYPE_COUNT; type++) {
        PatternLayer(true);
        vm->Ok("SetLayerTint", {1, 0xFF0000, 128});
        EXPECT_EQ(vm->Run("ShowLayerFX", {1, type, 20}), "");
        if (Screen() != tinted) wrong.push_back(type);
    }
    EXPECT_EQ(wrong, std::vector<int32_t>{});
}

}  // namespace

}  // namespace effect_async_layer_test
