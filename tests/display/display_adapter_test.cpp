// With a display-adapter plugin installed, every window operation of a display goes to the
// plugin's entry points instead of the built-in back end.
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "display/display_present.h"
#include "display/display_test_util.h"
#include "gfx/plugin_gfx_services.h"
#include "platform/plugin_api.h"
#include "platform/plugin_display_adapter.h"

namespace display_adapter_test {

using qztest::Arg;

namespace {

// Each plugin entry point appends one text line here, in call order; SetUp empties it and the
// tests compare it line by line, so the wording of every entry below is part of what the tests
// expect.
std::vector<std::string> calls;
int handleStore = 0;
// The address of handleStore serves as the one native handle the fake adapter hands out;
// CloseDisplayEntry checks it got this same pointer back, logging "close ?" otherwise.
void* const kHandle = &handleStore;
// When set, OpenDisplayEntry returns null, so the host sees an adapter that cannot open the
// window.
bool refuseOpen = false;

// Walks the tag list until a tag of 0 or a null list and returns the first matching value in
// decimal, or "-" when the tag is absent, so a missing tag shows in the log instead of failing.
std::string Tag(const qzTagItem* tags, uint32_t tag) {
    for (const qzTagItem* t = tags; t && t->tag; t++)
        if (t->tag == tag) return std::to_string(t->value);
    return "-";
}

// The test expects "open T 5,6 80x40 picture 40x20", so the window size passed here is the scaled
// 80 x 40 while tags 1 and 2 carry the 40 x 20 picture size.
void* OpenDisplayEntry(VmState*, const char* title, int x, int y, int w, int h, const qzTagItem* tags) {
    calls.push_back("open " + std::string(title) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(w) + "x" + std::to_string(h) + " picture " + Tag(tags, 1) + "x" + Tag(tags, 2) +
                    " monitor " + Tag(tags, 6) + " scaled " + Tag(tags, 10) + " smooth " + Tag(tags, 12));
    return refuseOpen ? nullptr : kHandle;
}
void CloseDisplayEntry(void* d) { calls.push_back(d == kHandle ? "close" : "close ?"); }
// The test reads these back as left 1 and top 20, horizontal 1 + 2 = 3 and vertical 20 + 3 = 23,
// so b holds left, right, top, bottom.
int BordersEntry(void*, int32_t b[4]) {
    b[0] = 1, b[1] = 2, b[2] = 20, b[3] = 3;
    return 0;
}
int TitleEntry(void*, const char* title) {
    calls.push_back("title " + std::string(title));
    return 0;
}
int SizeMoveEntry(void*, int x, int y, int w, int h) {
    calls.push_back("sizemove " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                    std::to_string(h));
    return 0;
}
int BltEntry(void*, void*, const qzBlitRect* b, uint32_t, intptr_t) {
    calls.push_back("blt " + std::to_string(b->sx) + "," + std::to_string(b->sy) + " to " + std::to_string(b->dx) +
                    "," + std::to_string(b->dy) + " " + std::to_string(b->width) + "x" + std::to_string(b->height) +
                    " scaled " + std::to_string(b->scaledWidth) + "x" + std::to_string(b->scaledHeight));
    return 0;
}
// The colour is logged in decimal: 0x123456 appears as 1193046.
int RectFillEntry(void*, int x, int y, int width, int height, uint32_t colour, uint32_t, intptr_t) {
    calls.push_back("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                    std::to_string(height) + " " + std::to_string(colour));
    return 0;
}
int ShowHideEntry(void*, int show) {
    calls.push_back(show ? "show" : "hide");
    return 0;
}
// The pointer entries only report success and log nothing, so they never appear in calls.
int ShowHidePointerEntry(void*, int) { return 0; }
int SetPointerEntry(void*, void*) { return 0; }

class AdapterTest : public DisplayTest {
protected:
    // The globals outlive each test, so they are reset here before the fake entry points are
    // installed as the adapter with no install flags.
    void SetUp() override {
        DisplayTest::SetUp();
        calls.clear();
        refuseOpen = false;
        info.capabilities = QZ_PLUGINCAPS_DISPLAYADAPTER;
        info.OpenDisplay = OpenDisplayEntry;
        info.CloseDisplay = CloseDisplayEntry;
        info.DetermineBorderSizes = BordersEntry;
        info.SetDisplayTitle = TitleEntry;
        info.SizeMoveDisplay = SizeMoveEntry;
        info.BltBitMap = BltEntry;
        info.RectFill = RectFillEntry;
        info.ShowHideDisplay = ShowHideEntry;
        info.ShowHidePointer = ShowHidePointerEntry;
        info.SetPointer = SetPointerEntry;
        UsePluginAsDisplayAdapter(&info, 0);
    }
    // Replaces the base TearDown rather than calling it: the VM is deleted first, then the adapter
    // is removed, and the platform is shut down last.
    void TearDown() override {
        delete vm;
        vm = nullptr;
        ClearPluginDisplayAdapter();
        MacShutdownPlatform();
    }
    // Value-initialised, so every entry point not set in SetUp stays null.
    qzPluginInfo info{};
};

}  // namespace

TEST_F(AdapterTest, WindowOperationsGoToThePlugin) {
    vm->Ok("CreateDisplay", {1, Arg::Table({{"width", 40},
                                            {"height", 20},
                                            {"x", 5},
                                            {"y", 6},
                                            {"title", "T"},
                                            {"scalemode", 1},
                                            {"scalewidth", 80},
                                            {"scaleheight", 40}})});
    vm->Ok("OpenDisplay", {1});
    qzDisplay* d = Display(1);
    EXPECT_EQ(d->nativeHandle, kHandle);
    EXPECT_EQ(d->window, nullptr);
    EXPECT_EQ(CountWindows(), 0);  // nothing of the built-in back end
    EXPECT_EQ(d->borderLeft, 1);
    EXPECT_EQ(d->borderTop, 20);
    EXPECT_EQ(d->borderHorizontal, 3);
    EXPECT_EQ(d->borderVertical, 23);
    // The adapter opens the window, then the whole picture is shown: scaled by the adapter when it
    // scales by itself, else scaled here first.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "open T 5,6 80x40 picture 40x20 monitor 0 scaled 80 smooth 0");
    EXPECT_EQ(calls[1], "blt 0,0 to 0,0 80x40 scaled 0x0");
    // From here the log holds only the calls made by the steps below.
    calls.clear();
    vm->Ok("SetTitle", {"U"});
    vm->Ok("HideDisplay");
    vm->Ok("ShowDisplay");
    // Called directly, without the VM, to show that fills also reach RectFillEntry.
    DisplayRectFill(d, 2, 3, 4, 5, 0x123456);
    vm->Ok("CloseDisplay", {1});
    EXPECT_EQ(d->nativeHandle, nullptr);
    // Shown again, the window gets the whole picture: nothing was presented while it was hidden.
    EXPECT_EQ(calls, (std::vector<std::string>{"title U", "hide", "show", "blt 0,0 to 0,0 80x40 scaled 0x0",
                                               "fill 2,3 4x5 1193046", "close"}));

    // An adapter that does not open the window: "Unable to open window!".
    refuseOpen = true;
    // With OpenDisplayEntry returning null, opening fails with ERR_WINDOW and the display stays
    // closed.
    EXPECT_EQ(vm->CallErr("OpenDisplay", {1}), ERR_WINDOW);
    EXPECT_EQ(d->state, QZ_DISPSTATE_CLOSED);
}

namespace {

// The colour at 0, 0 of the first presented source, as a plugin reads it through the host.
uint32_t presentedPixel = 0;
// Zero means no present has been seen yet; ReadingHook records only the first one.
int presentedKind = 0;
// For a present message, m[0] is the source bitmap handle and m[1] its kind. The hook locks that
// handle through the host, reads the pixel at 0, 0 and unlocks only when the lock succeeded.
void ReadingHook(qzDisplayHook*, int32_t code, const intptr_t* m, void*) {
    if (code != QZ_HOOKMSG_PRESENT || presentedKind) return;
    presentedKind = int(m[1]);
    qzPluginLock lock{};
    if (void* held = HostLockBitMap(reinterpret_cast<void*>(m[0]), 1, &lock)) {
        presentedPixel = static_cast<const uint32_t*>(lock.pixels)[0];
        HostUnLockBitMap(held);
    }
}

}  // namespace

// An adapter whose hooks get bitmap handles is handed the player's own bitmaps as records the
// host's lock service reads.
TEST_F(AdapterTest, HookHandlesOfThePlayersBitmapsAreLockable) {
    // The fixture installed the adapter without flags, so it is removed and installed again with
    // hook handles on.
    ClearPluginDisplayAdapter();
    UsePluginAsDisplayAdapter(&info, QZ_ADAPTERINSTALL_HOOKHANDLES);
    vm->Ok("CreateDisplay", {1, Arg::Table({{"width", 16}, {"height", 8}, {"color", 0x123456}})});
    vm->Ok("OpenDisplay", {1});
    // Reset because these globals keep their values from earlier tests.
    presentedKind = 0;
    presentedPixel = 0;
    qzDisplayHook* hook = AddDisplayHook(*vm, {1, nullptr}, ReadingHook, nullptr, nullptr, 0);
    ASSERT_NE(hook, nullptr);
    RefreshHookDisplay(*vm, hook);
    EXPECT_EQ(presentedKind, QZ_HOOKSOURCE_ADAPTER);
    // Only the low 24 bits are compared, leaving out the top byte of the pixel.
    EXPECT_EQ(presentedPixel & 0xFFFFFF, 0x123456u);
    RemoveDisplayHook(hook);
}

}  // namespace display_adapter_test
