// Effect commands at each failing allocation: the effect runs to its end or fails, frees what it
// held on the way out (LeakSanitizer checks), and leaves its objects fit for the same command to
// succeed afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "layers/layer_test_util.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/transitionfx/transitionfx_lib.h"
#include "oom/alloc_faults.h"
#include "vm/vm.h"

namespace failing_effect_command_test {

using qztest::Arg;

namespace {

constexpr int32_t kScrollLeft = 47, kScrollNorthEast = 51;

class FailingEffectCommand : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary, &qzSystemLibrary,      &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBGPicLibrary, &qzTransitionFXLibrary};
    }
};

}  // namespace

TEST_F(FailingEffectCommand, ScrollsFreeWhatTheyHeldOnEveryWayOut) {
    OpenLayered(64, 48);
    vm->Ok("CreateBGPic", {2, 64, 48, 0xFF0000});
    qzLayer* layer = Add(5, 10, 10, 16, 8, 0x00FF00, nullptr, -1, QZ_ADDLAYER_HIDDEN);
    ASSERT_NE(layer, nullptr);
    const auto hideAgain = [&] {
        layer->hidden = 1;
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
    };
    const auto nothing = [] {};
    // Number arguments only: the harness pushes strings and tables outside the protected call.
    const struct {
        const char* command;
        std::vector<Arg> args;
        std::function<void()> undo;  // after a success
    } rows[] = {
        {"ShowLayerFX", {1, kScrollLeft, 32}, hideAgain},
        {"DisplayTransitionFX", {2, kScrollNorthEast, 48}, nothing},
        {"ClearScreen", {kScrollLeft, 0x0000FF, 48}, nothing},
    };
    for (const auto& r : rows) {
        int succeeded = 0;
        const uint64_t count = ForEachFailingCommand(*vm, r.command, r.args, [&](uint64_t, int result) {
            if (result != 0) return;
            succeeded++;
            r.undo();
        });
        EXPECT_GT(count, 0u) << r.command;
        EXPECT_GT(succeeded, 0) << r.command;
        vm->Ok(r.command, r.args);
        r.undo();
    }
}

// Effects that show and hide a layer with a border and a shadow, whose frames and last redraw
// make the decoration anew: also when memory runs out while the layer is drawn again as the effect
// ends, the effect's record and bitmaps are freed (LeakSanitizer checks) and the command fails.
TEST_F(FailingEffectCommand, DecoratedLayerEffectsFreeWhatTheyHeldOnEveryWayOut) {
    OpenLayered(64, 48);
    qzLayerTags tags;
    InitLayerTags(&tags);
    tags.border = {.border = 1, .bordercolor = 0xFFFFFF, .bordersize = 3};
    tags.shadow.shadow = 1;
    tags.shadow.shadowcolor = 0xFF000000;
    tags.effects = 1;
    qzLayer* layer = Add(5, 20, 16, 16, 8, 0xFF0000, &tags, -1, QZ_ADDLAYER_HIDDEN);
    ASSERT_NE(layer, nullptr);
    const struct {
        const char* command;
        std::vector<Arg> args;
        int hiddenBefore;
    } rows[] = {
        {"ShowLayerFX", {1, 20, 40}, 1},
        {"HideLayerFX", {1, 84, 40}, 0},
    };
    for (const auto& r : rows) {
        const auto setUp = [&] {
            layer->hidden = r.hiddenBefore;
            RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
        };
        setUp();
        int failed = 0;
        const uint64_t count = ForEachFailingCommand(*vm, r.command, r.args, [&](uint64_t, int result) {
            failed += result != 0;
            setUp();
        });
        EXPECT_GT(count, 0u) << r.command;
        EXPECT_GT(failed, 0) << r.command;
        vm->Ok(r.command, r.args);
    }
}

// The same effects started asynchronously and stepped to their end: also when memory runs out
// while the last frame draws the layer again, the frame fails and the effect's object is freed
// (LeakSanitizer checks).
TEST_F(FailingEffectCommand, AsynchronousDecoratedLayerEffectsFreeTheirObjectAtTheEnd) {
    OpenLayered(64, 48);
    qzLayerTags tags;
    InitLayerTags(&tags);
    tags.border = {.border = 1, .bordercolor = 0xFFFFFF, .bordersize = 3};
    tags.shadow.shadow = 1;
    tags.shadow.shadowcolor = 0xFF000000;
    tags.effects = 1;
    qzLayer* layer = Add(5, 20, 16, 16, 8, 0xFF0000, &tags, -1, QZ_ADDLAYER_HIDDEN);
    ASSERT_NE(layer, nullptr);
    const struct {
        const char* command;
        int32_t type;
        int hiddenBefore;
    } rows[] = {
        {"ShowLayerFX", 20, 1},
        {"HideLayerFX", 84, 0},
    };
    for (const auto& r : rows) {
        void* handle = nullptr;
        const auto start = [&] {
            layer->hidden = r.hiddenBefore;
            RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
            ASSERT_EQ(vm->CallFresh(r.command, {1, Arg::Table({{"type", r.type}, {"speed", 40}, {"async", true}})}), 0);
            ASSERT_EQ(vm->Results(), 1);
            handle = VmToUserdata(*vm, 1);
        };
        const auto cancel = [&] {
            qzAsyncDraw* object = nullptr;
            if (FindAsyncDraw({0, handle}, &object) == 0) vm->Ok("CancelAsyncDraw", {Arg::Pointer(handle)});
        };
        start();
        int failed = 0;
        const uint64_t count = ForEachFailingAllocation(
            [&] {
                try {
                    for (int i = 0; i < 5000; i++) {
                        if (vm->CallFresh("AsyncDrawFrame", {Arg::Pointer(handle)})) {
                            failed++;
                            break;
                        }
                        if (vm->Num() == 1) break;
                    }
                } catch (const std::bad_alloc&) {
                    failed++;
                }
            },
            [&](uint64_t) {
                cancel();
                start();
            });
        cancel();
        EXPECT_GT(count, 0u) << r.command;
        EXPECT_GT(failed, 0) << r.command;
    }
}

// Hiding a layer uncovers the screen without it, which the effect grabs first: when memory runs
// out for that grab the command fails, and every run that succeeds leaves the window showing the
// background where the layer was (a failed grab went unreported and uncovered black).
TEST_F(FailingEffectCommand, HiddenLayerUncoversTheScreenOrTheCommandFails) {
    constexpr uint32_t kBackground = 0x0000FF;
    OpenLayered(64, 48, kBackground);
    qzLayer* layer = Add(5, 20, 16, 16, 8, 0xFF0000);
    ASSERT_NE(layer, nullptr);
    const auto showAgain = [&] {
        layer->hidden = 0;
        RefreshArea(*vm, CurrentBGPic(), 0, 0, 64, 48);
    };
    for (const int32_t type : {20, 84}) {
        showAgain();
        int succeeded = 0;
        const uint64_t count = ForEachFailingCommand(*vm, "HideLayerFX", {1, type, 40}, [&](uint64_t n, int result) {
            if (result == 0) {
                succeeded++;
                EXPECT_EQ(Pixel(1, 27, 19), kBackground) << "type " << type << ", allocation " << n;
            }
            showAgain();
        });
        EXPECT_GT(count, 0u) << type;
        EXPECT_GT(succeeded, 0) << type;
    }
}

}  // namespace failing_effect_command_test
