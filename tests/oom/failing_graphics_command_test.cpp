// Graphics and layer commands at each failing allocation: the command succeeds or fails, frees
// what it held on the way out also when running out of memory unwinds through it (LeakSanitizer
// checks), and leaves its objects fit for the same command to succeed afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/error_codes.h"
#include "base/event_types.h"
#include "display/safe_blt.h"
#include "display/window_present.h"
#include "gfx/draw_modes.h"
#include "layers/layer_test_util.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/draw/draw.h"
#include "libs/layers/layer_render.h"
#include "libs/text/text_lib.h"
#include "libs/vectorgraphics/vectorgraphics.h"
#include "oom/alloc_faults.h"
#include "platform/file_test_util.h"
#include "platform/host/engine_keys.h"
#include "platform/os_lock.h"
#include "runtime/event_queue.h"

namespace failing_graphics_command_test {

using qztest::Arg;

namespace {

constexpr int kTypeBrush = 3;

class FailingGraphicsCommand : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary,         &qzSystemLibrary, &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBrushLibrary,         &qzBGPicLibrary,  &qzDrawLibrary,
                                  &qzTextLibrary,     &qzVectorGraphicsLibrary};
        ASSERT_EQ(InitEventQueue(), 0);
    }
    void TearDown() override {
        FreeEventQueue(*vm);
        LayerTest::TearDown();
    }
};

// The errors of memory that ran out that drawing commands give.
bool MemoryError(int result) {
    return result == ERR_MEM || result == ERR_BITMAP || result == ERR_ALLOCALPHA || result == ERR_ALLOCMASK;
}

// Whether another thread could take the mutex now (the mutex is recursive: this thread always can).
bool FreeForOtherThreads(qzMutex* mutex) {
    bool taken = false;
    std::thread([&] {
        taken = OsTryLockMutex(mutex) != 0;
        if (taken) OsUnlockMutex(mutex);
    }).join();
    return taken;
}

}  // namespace

TEST_F(FailingGraphicsCommand, FreesWhatItHeldOnEveryWayOut) {
    OpenLayered(64, 48);
    vm->Ok("CreateBrush", {1, 8, 4, 0xFF0000});
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {10, 10, 20, 6, 0xFF0000});  // layer 1: a shape its owner draws again when turned
    const auto freePointer = [&] { vm->Ok("FreePointer", {5}); };
    const auto unturnLayer = [&] { vm->Ok("RotateLayer", {1, 0}); };
    // Number arguments only: the harness pushes strings and tables outside the protected call.
    const struct {
        const char* command;
        std::vector<Arg> args;
        std::function<void()> undo;  // after a success
    } rows[] = {
        // The brush's pixels are read into a block that the new pointer is made from.
        {"CreatePointer", {5, kTypeBrush, 1}, freePointer},
        // The turned state is a new record that the shape is drawn into.
        {"RotateLayer", {1, 30}, unturnLayer},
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

// A path measured and drawn (stroked, filled anti-aliased by the non-zero rule and filled 1-bit by
// the even-odd rule) at each failing allocation: the command succeeds or reports that memory ran
// out, never that the path is empty or cannot be drawn.
TEST_F(FailingGraphicsCommand, PathsFailOnlyForWantOfMemory) {
    OpenCurrent(1, Arg::Table({{"width", 64}, {"height", 48}}));
    vm->Ok("StartPath", {1});
    vm->Ok("MoveTo", {1, 0, 0});
    vm->Ok("CurveTo", {1, 30, -10, 40, 30, 10, 20});
    vm->Ok("LineTo", {1, 24, 4});
    vm->Ok("ClosePath", {1});
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::vector<Arg>>> before;
        const char* command;
        std::vector<Arg> args;
    } rows[] = {
        {"extents", {}, "GetPathExtents", {1}},
        {"stroked", {{"SetFillStyle", {0}}}, "DrawPath", {1, 10, 10, 0xFF0000}},
        {"anti-aliased fill", {{"SetFillStyle", {1}}, {"SetFormStyle", {0x10}}}, "DrawPath", {1, 10, 10, 0xFF0000}},
        {"even-odd fill", {{"SetFormStyle", {0}}, {"SetFillRule", {1}}}, "DrawPath", {1, 10, 10, 0xFF0000}},
    };
    for (const auto& r : rows) {
        for (const auto& [command, args] : r.before) vm->Ok(command, args);
        int succeeded = 0;
        const uint64_t count = ForEachFailingCommand(*vm, r.command, r.args, [&](uint64_t n, int result) {
            succeeded += result == 0;
            EXPECT_TRUE(result == 0 || MemoryError(result)) << r.what << ", failing allocation " << n << ": " << result;
        });
        EXPECT_GT(count, 0u) << r.what;
        EXPECT_GT(succeeded, 0) << r.what;
    }
}

// A layer with a border and a shadow, or drawn half transparent, made at each failing allocation:
// the command reports that memory ran out, or the window shows the layer as a run without
// failures does, never the layer without the parts that could not be made.
TEST_F(FailingGraphicsCommand, DecoratedLayerShowsWholeOrReportsRunningOut) {
    OpenLayered(64, 48, 0x102030);
    vm->Ok("CreateBrush", {1, 8, 6, 0xFF0000});
    vm->Ok("SetFillStyle", {1});
    vm->Ok("StartPath", {1});
    vm->Ok("MoveTo", {1, 0, 0});
    vm->Ok("CurveTo", {1, 30, -10, 40, 30, 10, 20});
    vm->Ok("ClosePath", {1});
    const Arg borderAndShadow = Arg::Table({{"border", true},
                                            {"bordersize", 3},
                                            {"bordercolor", 0xFFFFFF},
                                            {"shadow", true},
                                            {"shadowsize", 4},
                                            {"shadowcolor", static_cast<double>(0xFF00FF00u)}});
    const Arg translucentBorder =
        Arg::Table({{"border", true}, {"bordersize", 2}, {"bordercolor", static_cast<double>(0x80FFFFFFu)}});
    const struct {
        const char* what;
        Arg defaults;
        const char* command;
        std::vector<Arg> args;
    } rows[] = {
        {"brush, border and shadow", borderAndShadow, "DisplayBrush", {1, 20, 16}},
        {"brush, translucent border", translucentBorder, "DisplayBrush", {1, 20, 16}},
        {"box, border and shadow", borderAndShadow, "Box", {10, 10, 20, 6, 0xFF0000}},
        {"circle, translucent border", translucentBorder, "Circle", {30, 20, 8, 0x0000FF}},
        // The border takes the layer's geometry filters too.
        {"circle, swirled border",
         Arg::Table({{"border", true},
                     {"bordersize", 2},
                     {"bordercolor", 0xFFFFFF},
                     {"filters", Arg::List({Arg::Table({{"name", "swirl"}})})}}),
         "Circle",
         {30, 20, 8, 0x0000FF}},
        {"path, half transparent", Arg::Table({{"transparency", 128}}), "DrawPath", {1, 24, 12, 0x00FFFF}},
    };
    const auto window = [&] {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 48; y++)
            for (int32_t x = 0; x < 64; x++) pixels.push_back(Pixel(1, x, y));
        return pixels;
    };
    for (const auto& r : rows) {
        ResetDrawTagDefaults();
        vm->Ok("SetDrawTagsDefault", {r.defaults});
        vm->Ok(r.command, r.args);
        const std::vector<uint32_t> whole = window();
        vm->Ok("Cls", {});
        int failed = 0;
        const uint64_t count = ForEachFailingCommand(*vm, r.command, r.args, [&](uint64_t n, int result) {
            if (result == 0)
                EXPECT_EQ(window(), whole) << r.what << ", failing allocation " << n;
            else
                EXPECT_TRUE(MemoryError(result)) << r.what << ", failing allocation " << n << ": " << result;
            failed += result != 0;
            vm->Ok("Cls", {});
        });
        EXPECT_GT(count, 0u) << r.what;
        EXPECT_GT(failed, 0) << r.what;
    }
    ResetDrawTagDefaults();
}

// A box and a line drawn through a shaped clip region at each failing allocation, the blit's
// scratch memory made anew for each run: the command reports that memory ran out, or the window
// shows what a whole run shows, never the drawing left out by a command that succeeded; the
// shape's bitmaps are freed also when running out of memory unwinds through their delivery
// (LeakSanitizer checks).
TEST_F(FailingGraphicsCommand, DrawingThroughAShapedClipShowsWholeOrReportsRunningOut) {
    OpenCurrent(1, Arg::Table({{"width", 64}, {"height", 48}, {"color", 0x102030}}));
    // The region: the mask of a brush whose left half is transparent.
    vm->Ok("CreateBrush", {1, 32, 24, 0x000000});
    vm->Ok("SelectBrush", {1});
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {16, 0, 16, 24, 0xFFFFFF});
    vm->Ok("EndSelect", {});
    vm->Ok("SetBrushTransparency", {1, 0x000000});
    vm->Ok("CreateClipRegion", {1, 28, 1, 8, 8});
    vm->Ok("SetClipRegion", {1});
    const auto window = [&] {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 48; y++)
            for (int32_t x = 0; x < 64; x++) pixels.push_back(Pixel(1, x, y));
        return pixels;
    };
    const struct {
        const char* command;
        std::vector<Arg> args;
    } rows[] = {
        {"Box", {4, 4, 40, 30, 0xFF0000}},
        {"Line", {2, 3, 60, 40, 0x00FF00}},
    };
    for (const auto& r : rows) {
        vm->Ok(r.command, r.args);
        const std::vector<uint32_t> whole = window();
        vm->Ok("Cls", {});
        FreeSafeBltScratch();
        int failed = 0;
        const uint64_t count = ForEachFailingCommand(*vm, r.command, r.args, [&](uint64_t n, int result) {
            if (result == 0)
                EXPECT_EQ(window(), whole) << r.command << ", failing allocation " << n;
            else
                EXPECT_TRUE(MemoryError(result)) << r.command << ", failing allocation " << n << ": " << result;
            failed += result != 0;
            vm->Ok("Cls", {});
            FreeSafeBltScratch();
        });
        EXPECT_GT(count, 0u) << r.command;
        EXPECT_GT(failed, 0) << r.command;
    }
}

// A piece of the picture presented on an auto-scaled window (what is drawn straight onto the
// display, a layer copied on) is scaled into the window from the piece itself: with every
// allocation failing it still shows there, as the whole picture holding it shows when scaled.
TEST_F(FailingGraphicsCommand, PieceOnAScaledWindowNeedsNoMemory) {
    OpenCurrent(1, Arg::Table({{"width", 64}, {"height", 48}, {"color", 0x102030}}));
    vm->Ok("SetDisplayAttributes", {Arg::Table({{"scalemode", 1}, {"scalewidth", 96}, {"scaleheight", 72}})});
    qzDisplay* display = Display(1);
    // The piece holds the picture's rectangle 7, 5, 20 x 10 at 3, 2; every pixel differs.
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> piece(CreateBitMap(26, 14, 0, nullptr), DeleteBitMap);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> picture(CreateBitMap(64, 48, 0, nullptr), DeleteBitMap);
    ASSERT_TRUE(piece && picture);
    for (int32_t y = 0; y < 14; y++)
        for (int32_t x = 0; x < 26; x++) FillBitmapColor(piece.get(), x, y, 1, 1, 0x800000u + uint32_t(x * 256 + y));
    CopyBitmapRect(display->displayBuffer, 0, 0, picture.get(), 0, 0, 64, 48);
    CopyBitmapRect(piece.get(), 3, 2, picture.get(), 7, 5, 20, 10);
    const auto window = [&] {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 72; y++)
            for (int32_t x = 0; x < 96; x++) pixels.push_back(Pixel(1, x, y));
        return pixels;
    };
    PresentPictureRect(display, picture.get(), 0, 0, 64, 48);
    const std::vector<uint32_t> whole = window();
    PresentPictureRect(display, display->displayBuffer, 0, 0, 64, 48);
    ASSERT_NE(window(), whole);
    {
        AllocFaultScope scope(QZ_ALLOC_FAULT_FROM, 1);
        PresentPicture(display, {.source = piece.get(), .sx = 3, .sy = 2, .x = 7, .y = 5, .width = 20, .height = 10});
    }
    EXPECT_EQ(window(), whole);
}

// A snapshot of a display that scales its layers composes the picture at its own size in a bitmap
// of its own: also when memory runs out while a shadowed layer is drawn into it, that bitmap goes
// (LeakSanitizer checks), and the command either fails for want of memory or writes the file.
TEST_F(FailingGraphicsCommand, SnapshotOfALayerScaledDisplayFreesTheComposedPicture) {
    OpenLayered(64, 48);
    vm->Ok("SetDisplayAttributes", {Arg::Table({{"scalemode", 2}, {"scalewidth", 128}, {"scaleheight", 96}})});
    vm->Ok("SetDrawTagsDefault",
           {Arg::Table({{"shadow", true}, {"shadowsize", 4}, {"shadowcolor", static_cast<double>(0xFF00FF00u)}})});
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {10, 10, 20, 6, 0xFF0000});
    ResetDrawTagDefaults();
    qzLayer* layer = LastLayer(CurrentBGPic());
    ASSERT_NE(layer, nullptr);
    // Each run makes the shadow at the picture's size anew, as the first snapshot does.
    FreeLayerBorders(layer);
    filetest::TempDir dir;
    const std::string file = dir / "snap.bmp";
    int failed = 0;
    const uint64_t count = ForEachFailingCommand(*vm, "SaveSnapshot", {file, 1}, [&](uint64_t n, int result) {
        if (result == 0)
            EXPECT_EQ(std::remove(file.c_str()), 0) << "failing allocation " << n;
        else
            EXPECT_TRUE(MemoryError(result)) << "failing allocation " << n << ": " << result;
        failed += result != 0;
        FreeLayerBorders(layer);
    });
    EXPECT_GT(count, 0u);
    EXPECT_GT(failed, 0);
}

// Line input takes the keys under the event queue's lock and echoes them as layers that go when
// it returns: on every way out, also when running out of memory unwinds through it, the lock is
// free for other threads again, no echo is left and layers and text cursor are as before.
TEST_F(FailingGraphicsCommand, LineInputLetsGoOfTheQueueAndItsEchoes) {
    OpenCurrent(1, Arg::Table({{"width", 64}, {"height", 48}}));
    qzDisplay* display = Display(1);
    ASSERT_EQ(display->layersEnabled, 0);
    const int32_t cursorX = display->textCursorX, cursorY = display->textCursorY;
    const auto typeLine = [&] {
        DropQueuedEvents(*vm, -1, 1);
        for (int32_t key : {int32_t('a'), int32_t('b'), int32_t(QZ_KEY_RETURN)}) {
            ASSERT_EQ(PushEventToQueue(display, QZ_EVENT_KEY, 1, 0, key, nullptr), 1);
            ASSERT_EQ(PushEventToQueue(display, QZ_EVENT_KEY, 0, 0, key, nullptr), 1);
        }
    };
    typeLine();
    int succeeded = 0;
    const uint64_t count = ForEachFailingCommand(*vm, "InKeyStr", {0}, [&](uint64_t n, int result) {
        succeeded += result == 0;
        EXPECT_TRUE(FreeForOtherThreads(GetEventQueueMutex())) << n;
        EXPECT_EQ(FirstLayer(CurrentBGPic()), nullptr) << n;
        EXPECT_EQ(display->layersEnabled, 0) << n;
        if (result != 0) {
            EXPECT_EQ(display->textCursorX, cursorX) << n;
            EXPECT_EQ(display->textCursorY, cursorY) << n;
        }
        display->textCursorX = cursorX;
        display->textCursorY = cursorY;
        typeLine();
    });
    EXPECT_GT(count, 0u);
    EXPECT_GT(succeeded, 0);
}

// The layers of a picture are rendered anew for the display that shows it with that display and
// picture current meanwhile: also when running out of memory unwinds through that, the current
// display and picture are the ones before.
TEST_F(FailingGraphicsCommand, RescaledLayersLeaveTheCurrentDisplayAlone) {
    OpenLayered(64, 48);
    vm->Ok("SetFillStyle", {1});
    vm->Ok("Box", {10, 10, 20, 6, 0xFF0000});
    vm->Ok("RotateLayer", {1, 30});  // the owner draws the shape again for a display state
    vm->Ok("SetDisplayAttributes", {Arg::Table({{"scalemode", 2}, {"scalewidth", 128}, {"scaleheight", 96}})});
    qzBGPic* shown = Display(1)->bgpic;
    OpenCurrent(2, Arg::Table({{"width", 32}, {"height", 32}}));
    qzDisplay* current = CurrentDisplay();
    qzBGPic* currentPic = CurrentBGPic();
    ASSERT_NE(current, Display(1));
    int result = 0, failed = 0;
    const uint64_t count = ForEachFailingAllocation(
        [&] {
            try {
                result = RescaleAllLayersOfPicture(*vm, shown);
            } catch (const std::bad_alloc&) {
                result = ERR_MEM;
            }
        },
        [&](uint64_t n) {
            failed += result != 0;
            EXPECT_EQ(CurrentDisplay(), current) << n;
            EXPECT_EQ(CurrentBGPic(), currentPic) << n;
        });
    EXPECT_GT(count, 0u);
    EXPECT_GT(failed, 0);
}

}  // namespace failing_graphics_command_test
