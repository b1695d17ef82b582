// The graphics library without displays: colour arithmetic, the frame limit, position constants,
// sizes with a kept aspect ratio, clip regions, async draw objects, GetAttribute's matrix, the
// runtime attributes, the save options and the resource-monitor text.
#include <gtest/gtest.h>

#include <cmath>
#include "base/error_codes.h"

#include "display/display_scale.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_pixels.h"
#include "gfx/clip_region.h"
#include "gfx/draw_modes.h"
#include "gfx/transform_bitmap.h"
#include "image/bmp_writer.h"
#include "libs/dos/dos.h"
#include "libs/event/event_lib.h"
#include "libs/graphics/attributes.h"
#include "libs/graphics/graphics.h"
#include "libs/memblock/memblock.h"
#include "libs/sound/sound.h"
#include "platform/file_test_util.h"
#include "platform/host/host.h"
#include "platform/os_timer.h"
#include "player/image_link.h"
#include "runtime/event_queue.h"
#include "runtime/library.h"
#include "runtime/object_registry.h"
#include "runtime/runtime.h"
#include "support/commands.h"
#include "vm/vm.h"

namespace graphics_test {

using qztest::Arg;
using qztest::NilArg;

namespace {

// Runs commands of the graphics, memblock and dos libraries on a vm with no display opened.
struct GraphicsTest : ::testing::Test {
    qztest::Commands vm{&qzGraphicsLibrary, &qzMemblockLibrary, &qzDosLibrary};
};

}  // namespace

TEST_F(GraphicsTest, ColourArithmetic) {
    // Worked numbers: RGB(1,2,3) is 0x010203 = 66051, and 256 in red carries into bit 24 rather
    // than being clamped. ARGB(128, 0x123456) is 128 << 24 plus 1193046. Red, Green and Blue
    // ignore the top byte. The MixRGB rows fit a + ((b - a) * f >> 8) per channel: 255 * 128 >> 8
    // = 127 gives 0x7F7F7F, and "50%" becomes 127, so 255 * 127 >> 8 = 126 gives 0x7E7E7E.
    // SetFPSLimit with 0 or less restores 60.
    const struct {
        const char* command;
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {"RGB", {255, 255, 255}, "16777215"},
        {"RGB", {256, 0, 0}, "16777216"},
        {"RGB", {1, 2, 3}, "66051"},
        {"ARGB", {128, 0x123456}, "2148676694"},
        {"Red", {0xFFAABBCCu}, "170"},
        {"Green", {0xFFAABBCCu}, "187"},
        {"Blue", {0xFFAABBCCu}, "204"},
        {"MixRGB", {0x000000, 0xFFFFFF, 128}, "8355711"},
        {"MixRGB", {0xFFFFFF, 0x000000, 255}, "0"},  // -65025 >> 8 is -255
        {"MixRGB", {0x102030, 0x302010, 0}, "1056816"},
        {"MixRGB", {0x000000, 0xFFFFFF, "50%"}, "8289918"},  // 127.5 taken as 127
        {"MixRGB", {0x000000, 0xFFFFFF, 256}, "ERR 1055"},
        {"MixRGB", {0x000000, 0xFFFFFF, -1}, "ERR 1055"},
        {"SetFPSLimit", {0}, ""},
        {"GetFPSLimit", {}, "60"},
        {"SetFPSLimit", {25}, ""},
        {"GetFPSLimit", {}, "25"},
        {"SetFPSLimit", {-3}, ""},
        {"GetFPSLimit", {}, "60"},
    };
    for (const auto& r : rows) EXPECT_EQ(vm.Run(r.command, r.args), r.expected) << r.command;
    // Random colours come from the table of 12-bit colours: every channel a doubled nibble.
    for (int i = 0; i < 50; i++) {
        // Every channel must divide by 17, so each one is 0x11 times a nibble, and the top byte
        // stays 0.
        const uint32_t c = (uint32_t)vm.CallNum("GetRandomColor");
        EXPECT_EQ(c >> 24, 0u);
        for (int shift = 0; shift <= 16; shift += 8) EXPECT_EQ(((c >> shift) & 255) % 17, 0u) << std::hex << c;
    }
}

// Worked numbers with size 20 in 100: -80000 - 4999 gives 100 - 20 = 80 moved by -4999, on x only,
// and -60000 + 3 gives 80 + 3 = 83, on y only. -50000 and -30000 place the object just before the
// start (-20), and -40000 and -20000 just past the end (100). Centring with anchor 0.5 gives (100
// - 20) / 2 + trunc(20 * 0.5) = 50, while a plain coordinate such as 17 is left alone.
TEST(GraphicsPositions, ConstantsWithOffsetsAndKeptAspectRatios) {
    const struct {
        int32_t value, size, container;
        double anchor;
        int32_t x, y;
    } rows[] = {
        {-99990, 20, 100, 0, 50, 50},          // CENTER + 10
        {-100000, 21, 100, 0, 39, 39},         // (100 - 21) / 2 truncated
        {-95000, 20, 100, 0, -95000, -95000},  // 5000 from CENTER and LEFT: no constant
        {-90000, 20, 100, 0, 0, -90000},       // LEFT is no y constant
        {-70000, 20, 100, 0, -70000, 0},       // TOP is no x constant
        {-80000 - 4999, 20, 100, 0, 80 - 4999, -84999},
        {-60000 + 3, 20, 100, 0, -59997, 83},
        {-50000, 20, 100, 0, -20, -50000},
        {-40000, 20, 100, 0, 100, -40000},
        {-30000, 20, 100, 0, -30000, -20},
        {-20000, 20, 100, 0, -20000, 100},
        {-100000, 20, 100, 0.5, 50, 50},  // the anchor moves by trunc(size * anchor)
        {17, 20, 100, 0.5, 17, 17},
    };
    // The drawing target's forms (four arguments), not the container forms of gfx/position.h.
    int32_t (*const resolveX)(int32_t, int32_t, int32_t, double) = ResolveXPosition;
    int32_t (*const resolveY)(int32_t, int32_t, int32_t, double) = ResolveYPosition;
    for (const auto& r : rows) {
        EXPECT_EQ(resolveX(r.value, r.size, r.container, r.anchor), r.x) << r.value;
        EXPECT_EQ(resolveY(r.value, r.size, r.container, r.anchor), r.y) << r.value;
    }
    // QZ_KEEPASPRAT in one dimension derives that side from the source ratio and rounds halves up:
    // 5 * 2 / 3 = 3.33 gives 3, and 5 * 3 / 2 = 7.5 gives 8. The call is refused for both sides at
    // once, a zero source side, a zero target, or a result that rounds to 0 (1 / 1000).
    const struct {
        int32_t sw, sh, w, h;
        int rc;
        int32_t ew, eh;
    } sizes[] = {
        {200, 100, QZ_KEEPASPRAT, 50, 0, 100, 50},
        {200, 100, 50, QZ_KEEPASPRAT, 0, 50, 25},
        {3, 2, 5, QZ_KEEPASPRAT, 0, 5, 3},  // 3.33 rounds down
        {2, 3, 5, QZ_KEEPASPRAT, 0, 5, 8},  // 7.5 rounds up
        {200, 100, 40, 30, 0, 40, 30},      // nothing to keep
        {200, 100, QZ_KEEPASPRAT, QZ_KEEPASPRAT, ERR_WRONGUSAGE, 0, 0},
        {0, 100, QZ_KEEPASPRAT, 50, ERR_BADDIMENSIONS, 0, 0},  // no division by zero
        {200, 100, QZ_KEEPASPRAT, 0, ERR_BADDIMENSIONS, 0, 0},
        {1000, 1, 1, QZ_KEEPASPRAT, ERR_BADDIMENSIONS, 0, 0},  // rounds to 0
    };
    for (const auto& s : sizes) {
        int32_t w = s.w, h = s.h;
        EXPECT_EQ(ApplyKeepAspectSize(s.sw, s.sh, &w, &h), s.rc) << s.sw << "x" << s.sh;
        // Sizes are checked only after successful calls; the rows promise nothing about w and h
        // after a refusal.
        if (s.rc == 0) {
            EXPECT_EQ(w, s.ew);
            EXPECT_EQ(h, s.eh);
        }
    }
}

TEST_F(GraphicsTest, ClipRegionsAreTrimmedCountedAndFreed) {
    // Type 35 answers for the clip regions made here. A box starting at x -10 is trimmed to start
    // at 0, which takes those 10 columns off its width of 50.
    EXPECT_EQ(vm.Run("CreateClipRegion", {1, 14, -10, 5, 50, 20}), "");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1, ATTRXPOS}), "0");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1, ATTRWIDTH}), "40");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1, ATTRYPOS}), "5");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1, ATTRHEIGHT}), "20");
    // Entirely left of or above 0; an unknown kind; a shape without brushes.
    EXPECT_EQ(vm.Run("CreateClipRegion", {2, 14, -50, 0, 50, 20}), "ERR 1055");
    // A width of 50 from -50, or a height of 20 from -20, ends at 0 and leaves nothing once
    // trimmed.
    EXPECT_EQ(vm.Run("CreateClipRegion", {2, 14, 0, -20, 50, 20}), "ERR 1055");
    EXPECT_EQ(vm.Run("CreateClipRegion", {2, 99, 0, 0, 50, 20}), "ERR 1055");
    EXPECT_EQ(vm.Run("CreateClipRegion", {2, 28, 7, 0, 0}), "ERR 1174");
    // An automatic identifier comes back as a handle; the same number again replaces the region.
    ASSERT_EQ(vm.CallFresh("CreateClipRegion", {NilArg(), 14, 1, 2, 3, 4}), 0);
    ASSERT_EQ(VmType(vm, 1), VM_TLIGHTUSERDATA);
    EXPECT_EQ(vm.Run("GetAttribute", {35, qztest::V(1), ATTRWIDTH}), "3");
    // Region 1 is replaced, not added: the count stays at two, number 1 and the handle.
    EXPECT_EQ(vm.Run("CreateClipRegion", {1, 14, 0, 0, 8, 9}), "");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1, ATTRWIDTH}), "8");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 0, ATTRCOUNT}), "2");
    EXPECT_EQ(vm.Run("FreeClipRegion", {1}), "");
    // The second free of 1 and later lookups of 1 fail alike once it is gone. A pointer that is no
    // region gets a different error.
    EXPECT_EQ(vm.Run("FreeClipRegion", {1}), "ERR 1215");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1, ATTRWIDTH}), "ERR 1215");
    EXPECT_EQ(vm.Run("FreeClipRegion", {qztest::V(1)}), "");
    EXPECT_EQ(vm.Run("FreeClipRegion", {Arg::Pointer(&vm)}), "ERR 1041");
    EXPECT_EQ(vm.Run("GetAttribute", {35, 0, ATTRCOUNT}), "0");
}

TEST_F(GraphicsTest, GetAttributeChecksThePairBeforeAnyLookup) {
    // Type 39 answers for the blocks AllocMem makes: blocks 3 and 4 give a count of 2, and block 3
    // has a size of 1000.
    ASSERT_EQ(vm.Run("AllocMem", {3, 1000}), "");
    ASSERT_EQ(vm.Run("AllocMem", {4, 10}), "");
    // The pair of type and attribute is checked first. An attribute the type lacks fails with 1080
    // even for an existing object, while a valid pair reaches the lookup and fails there (type 2,
    // id 1, ATTRDURATION). ATTRCOUNT needs no object, so type 3 with id 0 and the unregistered
    // type 60 still give a count.
    const struct {
        std::vector<Arg> args;
        std::string expected;
    } rows[] = {
        {{3, 0, ATTRCOUNT}, "0"},  // no brush 0, still a count
        {{39, 0, ATTRCOUNT}, "2"},
        {{39, 3, ATTRSIZE}, "1000"},
        {{39, 5, ATTRSIZE}, "ERR 1180"},
        {{39, 3, ATTRWIDTH}, "ERR 1080"},  // a pair outside the matrix, whatever exists
        {{2, 1, ATTRWIDTH}, "ERR 1080"},
        {{2, 1, ATTRDURATION}, "ERR 1178"},
        {{53, 1, ATTRWIDTH}, "ERR 1080"},  // count-only kinds
        {{53, 1, ATTRCOUNT}, "0"},
        {{5, 1, ATTRCOUNT}, "ERR 1080"},  // no such object type
        {{35, 1, -1}, "ERR 1080"},
        {{35, 1, 92}, "ERR 1080"},
        {{40, "ONKEYDOWN", ATTRFUNCTION}, "0"},  // event names in any case
        {{40, "OnMusicEnd", ATTRUSERDATA}, "0"},
        {{40, "onnothing", ATTRFUNCTION}, "ERR 1222"},
        {{40, "onkeydown", ATTRCOUNT}, "ERR 1080"},
        {{22, 1, ATTRWIDTH}, "ERR 1078"},  // no layers
        {{21, 7, ATTRWIDTH}, "ERR 1344"},
        {{60, 1, ATTRWIDTH}, "ERR 1055"},  // a plugin type number nobody registered
        {{60, 1, ATTRCOUNT}, "0"},
        {{35, 1, ATTRWIDTH, 9}, "ERR 1215"},  // the extra argument is allowed
    };
    for (const auto& r : rows) EXPECT_EQ(vm.Run("GetAttribute", r.args), r.expected) << r.args[0].Describe();
    // Leaving out the attribute fails as a missing parameter.
    EXPECT_EQ(vm.Run("GetAttribute", {35, 1}), "ERR " + std::to_string(ERR_MISSINGPARAMTR));
}

TEST_F(GraphicsTest, GetAttributeOfFilesAndDirectories) {
    filetest::TempDir dir;
    const std::string path = dir / "a.txt";
    ASSERT_EQ(vm.Run("OpenFile", {1, path, QZ_MODE_WRITE}), "");
    // Type 44 answers for the files OpenFile makes; the mode comes back as the number the file was
    // opened with.
    EXPECT_EQ(vm.Run("GetAttribute", {44, 1, ATTRMODE}), std::to_string(QZ_MODE_WRITE));
    EXPECT_EQ(vm.Run("GetAttribute", {44, 1, ATTRADAPTER}), "\"inbuilt\"");
    EXPECT_EQ(vm.Run("GetAttribute", {44, 1, ATTRCOUNT}), "1");
    EXPECT_EQ(vm.Run("GetAttribute", {44, 2, ATTRMODE}), "ERR 1179");
    ASSERT_EQ(vm.Run("OpenDirectory", {1, dir.path()}), "");
    EXPECT_EQ(vm.Run("GetAttribute", {45, 1, ATTRADAPTER}), "\"inbuilt\"");
    // Type 45 answers for directories, which answer ATTRADAPTER but not ATTRMODE.
    EXPECT_EQ(vm.Run("GetAttribute", {45, 1, ATTRMODE}), "ERR 1080");
}

namespace {

// Holds the state shared with the callbacks below through their data and user pointers. A value of
// -1 in finishedWith or completed shows that Finish or Free never ran.
struct FakeDraw {
    int frames = 3, current = 0, freed = 0, finishedWith = -1, completed = -1;
    bool finishAfter = false;
};

// Counts a frame and reports finished once current reaches frames. With 3 frames, the third call
// sets it.
int DrawFrame(void* data, int32_t* finished) {
    auto* d = static_cast<FakeDraw*>(data);
    d->current++;
    if (d->current >= d->frames) *finished = 1;
    return 0;
}
void Finish(void* data, int32_t finished) { static_cast<FakeDraw*>(data)->finishedWith = finished; }
// Counts its calls, so a second free would show, and keeps the completed flag it was given.
void Free(void* data, int32_t completed, int32_t) {
    auto* d = static_cast<FakeDraw*>(data);
    d->freed++;
    d->completed = completed;
}
// Answers the queries the test reads: the frame count and current frame through an int32_t. For
// ADEVENT_EMUBGPIC it answers the FakeDraw itself, but only when frames is 7, and null otherwise.
int Event(int op, intptr_t data, void* user) {
    auto* d = static_cast<FakeDraw*>(user);
    if (op == ADEVENT_FRAMECOUNT) *reinterpret_cast<int32_t*>(data) = d->frames;
    if (op == ADEVENT_CURFRAME) *reinterpret_cast<int32_t*>(data) = d->current;
    if (op == ADEVENT_EMUBGPIC) *reinterpret_cast<void**>(data) = d->frames == 7 ? d : nullptr;
    return 0;
}

}  // namespace

TEST_F(GraphicsTest, AsyncDrawObjectsDrawFinishAndCancel) {
    FakeDraw a, b, c;
    qzAsyncDraw *oa = nullptr, *ob = nullptr, *oc = nullptr;
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, DrawFrame, nullptr, Finish, Free, Event, &a, &oa), 0);
    ASSERT_EQ(CreateAsyncDraw(ADF_ANIM, DrawFrame, nullptr, Finish, Free, Event, &b, &ob), 0);
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, DrawFrame, nullptr, Finish, Free, Event, &c, &oc), 0);
    c.frames = 7;
    // At this point only c, set to 7 frames, answers ADEVENT_EMUBGPIC with a non-null pointer.
    EXPECT_EQ(PollAsyncDraws(), 1);
    EXPECT_EQ(vm.Run("GetAttribute", {37, Arg::Pointer(oa), ATTRNUMFRAMES}), "3");
    EXPECT_EQ(vm.Run("GetAttribute", {37, Arg::Pointer(ob), ATTRTYPE}), "2");
    EXPECT_EQ(vm.Run("GetAttribute", {37, 0, ATTRCOUNT}), "3");
    // Frame by frame until the draw function says it is done; the next call ends the object.
    EXPECT_EQ(vm.Run("AsyncDrawFrame", {Arg::Pointer(oa)}), "0");
    EXPECT_EQ(vm.Run("AsyncDrawFrame", {Arg::Pointer(oa)}), "0");
    EXPECT_EQ(vm.Run("AsyncDrawFrame", {Arg::Pointer(oa)}), "0");
    EXPECT_EQ(vm.Run("AsyncDrawFrame", {Arg::Pointer(oa)}), "1");
    EXPECT_EQ(a.freed, 1);
    EXPECT_EQ(a.finishedWith, 1);
    EXPECT_EQ(vm.Run("AsyncDrawFrame", {Arg::Pointer(oa)}), "ERR 1041");
    // A frame number needs layers.
    EXPECT_EQ(vm.Run("AsyncDrawFrame", {Arg::Pointer(ob), 2}), "ERR 1078");
    // Finishing hands over the finished flag, cancelling says "not completed".
    EXPECT_EQ(vm.Run("FinishAsyncDraw", {Arg::Pointer(ob)}), "");
    EXPECT_EQ(b.finishedWith, 0);
    EXPECT_EQ(b.completed, 0);
    // Cancelling skips Finish, which leaves -1, and goes straight to Free with completed 0.
    EXPECT_EQ(vm.Run("CancelAsyncDraw", {Arg::Pointer(oc)}), "");
    EXPECT_EQ(c.finishedWith, -1);
    EXPECT_EQ(c.completed, 0);
    // A plain number is not an async draw object. After the three objects are gone, none are
    // counted.
    EXPECT_EQ(vm.Run("CancelAsyncDraw", {5}), "ERR 1326");
    EXPECT_EQ(vm.Run("GetAttribute", {37, 0, ATTRCOUNT}), "0");
}

TEST_F(GraphicsTest, RuntimeAttributesSaveOptionsAndPictures) {
    int value = 0;
    // These calls return 1 for an attribute number they handle and 0 otherwise. The value set
    // through 6 is the one DrawModes().alphaIntensity reports.
    EXPECT_EQ(SetGfxRuntimeAttr(vm, 4, MASKXOR), 1);
    EXPECT_EQ(SetGfxRuntimeAttr(vm, 6, 77), 1);
    EXPECT_EQ(SetGfxRuntimeAttr(vm, 5, 1), 0);
    EXPECT_EQ(GetGfxRuntimeAttr(vm, 4, &value), 1);
    EXPECT_EQ(value, MASKXOR);
    EXPECT_EQ(GetGfxRuntimeAttr(vm, 6, &value), 1);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(DrawModes().alphaIntensity, 77);
    EXPECT_EQ(GetGfxRuntimeAttr(vm, 7, &value), 0);

    const struct {
        std::vector<Arg> args;
        int quality, colours, dither;
    } options[] = {
        {{}, 90, 256, 0},
        {{NilArg()}, 90, 256, 0},
        {{75}, 75, 256, 0},
        {{Arg::Table({{"colors", 16}, {"dither", true}})}, 90, 16, 1},
        {{Arg::Table({{"quality", 10}})}, 10, 256, 0},
    };
    for (const auto& o : options) {
        // The variables start at the values the rows expect when no option is given. Those rows
        // therefore hold whether the reader writes defaults or leaves the variables alone.
        int quality = 90, colours = 256, dither = 0;
        EXPECT_EQ(qztest::RunAsCommand(vm, o.args,
                                       [&](VmState* s) {
                                           // Reads the options at argument 1: nil or nothing, a
                                           // number taken as the quality, or a table with colors,
                                           // dither and quality.
                                           ReadSaveQualityOptions(s, 1, &quality, &colours, &dither);
                                           return 0;
                                       }),
                  0);
        EXPECT_EQ(quality, o.quality);
        EXPECT_EQ(colours, o.colours);
        EXPECT_EQ(dither, o.dither);
    }

    filetest::TempDir dir;
    InstallImageLoaders();
    const uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
    // A 3 by 2 BMP that IsPicture must recognise, beside a text file that it must not.
    ASSERT_EQ(SaveBMP((dir / "p.bmp").c_str(), pixels, 3, 2), 0);
    filetest::WriteFile(dir / "n.txt", "not a picture");
    // IsPicture leaves 1 in slot 1 and a table in slot 2; the table is read key by key below.
    ASSERT_EQ(vm.CallFresh("IsPicture", {dir / "p.bmp"}), 0);
    EXPECT_EQ(qztest::Render(vm, 1), "1");
    ASSERT_EQ(VmType(vm, 2), VM_TTABLE);
    for (auto [key, value] : {std::pair<const char*, double>{"width", 3}, {"height", 2}, {"alpha", 0}, {"vector", 0}}) {
        VmPushString(vm, key);
        VmGetTable(vm, 2);
        EXPECT_EQ(VmToNumber(vm, -1), value) << key;
        // Pops the value so that slot 2 is the top again for the next key.
        VmSetTop(vm, 2);
    }
    EXPECT_EQ(vm.Run("IsPicture", {dir / "n.txt"}), "0");
    // A lossy WebP file, whose size only its picture tells.
    ASSERT_EQ(std::system(("convert -size 5x3 xc:'#204080' '" + dir / "p.webp" + "'").c_str()), 0);
    EXPECT_EQ(vm.Run("IsPicture", {dir / "p.webp"}), "1, table");
    RemoveImageLoaders();
    EXPECT_EQ(vm.Run("DumpVideoTime"), "-1");
}

// The text has one line per object kind: the name padded to 20 columns, then the count.
TEST_F(GraphicsTest, ResourceMonitorCountsEveryKind) {
    ASSERT_EQ(vm.Run("CreateClipRegion", {1, 14, 0, 0, 5, 5}), "");
    ASSERT_EQ(vm.Run("AllocMem", {1, 10}), "");
    qzObjectHeader* list = nullptr;
    int32_t type = 0;
    // Registering a type adds a line for it. Its 25-character name becomes "AVeryLongPluginTypeN",
    // followed by its count, 0.
    ASSERT_EQ(RegisterObjectType(&list, "AVeryLongPluginTypeName25", nullptr, &type, 0), 0);
    const std::string text = BuildResourceMonitorText();
    EXPECT_NE(text.find("Clip regions        1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Memory blocks       1\n"), std::string::npos);
    EXPECT_NE(text.find("BGPics              0\nBrushes"), std::string::npos);
    EXPECT_EQ(text.substr(0, 21), "Anims               0");
    // A plugin type's name is cut to 20 characters.
    EXPECT_NE(text.find("\nAVeryLongPluginTypeN0\n"), std::string::npos) << text;
    // The whole text holds 23 newlines, the plugin type's line included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 23);
}

TEST(GraphicsClipTransform, ScaledRotatedAndShapedRegions) {
    qzClipRegion rect{};
    rect.x = 10;
    rect.y = 20;
    rect.width = 30;
    rect.height = 40;
    // The matrix {2, 0, 0, 0.5} about 0,0 doubles x and halves y. The box at 10,20 of 30 by 40
    // becomes 20,10 of 60 by 20, still a plain box with no mask.
    const double scale[4] = {2, 0, 0, 0.5};
    qzClipRegion* r = TransformClipRegion(&rect, 0, 0, scale, 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 20);
    EXPECT_EQ(r->y, 10);
    EXPECT_EQ(r->width, 60);
    EXPECT_EQ(r->height, 20);
    EXPECT_EQ(r->mask, nullptr);
    DeleteClipRegionRecord(r);
    // A quarter turn about the centre makes a shaped region covering the turned rectangle.
    const double turn[4] = {0, 1, -1, 0};
    // The quarter turn swaps the sides, so 30 by 40 becomes 40 by 30, placed where
    // GetTransformedRectBounds puts it.
    r = TransformClipRegion(&rect, 0.5, 0.5, turn, 0, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->mask, nullptr);
    EXPECT_EQ(r->width, 40);
    EXPECT_EQ(r->height, 30);
    int tx = 0, ty = 0;
    GetTransformedRectBounds(10, 20, 30, 40, 0.5, 0.5, turn, &tx, &ty, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r->x, tx);
    EXPECT_EQ(r->y, ty);
    int set = 0;
    for (int y = 0; y < r->height; y++)
        for (int x = 0; x < r->width; x++) set += (int)ReadBitMapPixel(r->mask, x, y, 1);
    // More than 1080 of the 1200 mask pixels must be set; the check does not ask for all of them.
    EXPECT_GT(set, 30 * 40 * 9 / 10);
    // A shaped region keeps its shape under the identity; negative positions are trimmed.
    qzClipRegion shaped = *r;
    // Starting at -3, the identity drops 3 mask columns: width 40 becomes 37 at x 0, and column 0
    // of the copy is column 3 of r.
    shaped.x = -3;
    const double identity[4] = {1, 0, 0, 1};
    qzClipRegion* copy = TransformClipRegion(&shaped, 0, 0, identity, 0, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->mask, nullptr);
    // The copy has its own mask, so r and copy are each freed below.
    EXPECT_NE(copy->mask, r->mask);
    EXPECT_EQ(copy->x, 0);
    EXPECT_EQ(copy->width, 37);
    EXPECT_EQ(ReadBitMapPixel(copy->mask, 0, 10, 1), ReadBitMapPixel(r->mask, 3, 10, 1));
    DeleteClipRegionRecord(copy);
    DeleteClipRegionRecord(r);
    const double bad[4] = {NAN, 0, 0, 1};
    // A NaN in the matrix gives no region at all.
    EXPECT_EQ(TransformClipRegion(&rect, 0, 0, bad, 0, 0), nullptr);
    // Turned by 135 degrees about a point above and left of it, the region lies wholly above the
    // picture: it comes back empty, and so does its pass at a layer-scaled display's scale.
    qzClipRegion square{};
    square.x = square.y = 20;
    square.width = square.height = 30;
    const double turn135[4] = {-M_SQRT1_2, -M_SQRT1_2, M_SQRT1_2, -M_SQRT1_2};
    // Unlike the NaN case, a region that lands wholly outside comes back as a 0 by 0 record with
    // no mask. Transforming that empty record again keeps it empty, with or without the display's
    // layer scale.
    qzClipRegion* gone = TransformClipRegion(&square, -0.2, -0.6, turn135, 0, 0);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->width, 0);
    EXPECT_EQ(gone->height, 0);
    EXPECT_EQ(gone->mask, nullptr);
    for (int useDisplayScale : {0, 1}) {
        qzClipRegion* again = TransformClipRegion(gone, 0, 0, scale, 0, useDisplayScale);
        ASSERT_NE(again, nullptr) << useDisplayScale;
        EXPECT_EQ(again->width, 0);
        EXPECT_EQ(again->height, 0);
        DeleteClipRegionRecord(again);
    }
    DeleteClipRegionRecord(gone);
}

namespace {
// A do-nothing handler for the timers and the event table below.
int NoHandler(VmState*) { return 0; }
}  // namespace

TEST(GraphicsAttributes, SamplesTimersAndEventHandlersOfTheirLibraries) {
    // The headless driver, the event queue and the timer lock are set up before any library runs.
    // They are torn down after the inner block in the opposite order.
    setenv("QUARNELIX_DRIVER", "headless", 1);
    std::string message;
    ASSERT_EQ(HostStartDriver(&message), 0) << message;
    ASSERT_EQ(InitEventQueue(), 0);
    ASSERT_EQ(OsInitTimerLock(), 0);
    {
        // The vm lives in this block, so it is destroyed before the timers, the runtime and the
        // driver are freed.
        qztest::Commands vm{&qzGraphicsLibrary, &qzSoundLibrary, &qzEventLibrary};
        const qzLibraryDescriptor* const getters[] = {&qzGraphicsLibrary, &qzSoundLibrary, nullptr};
        // Adds the attribute getters of the libraries in this null-terminated list, so that
        // GetAttribute answers the sample and music queries below.
        ASSERT_EQ(AddLibraryAttrHooks(getters), 0);
        // 80 frames at 8000 Hz last 80 / 8000 s = 10 ms, and sample 2's 4 frames last 0.5 ms.
        std::vector<Arg> frames(80, Arg(100));
        vm.Ok("CreateSample", {1, Arg::List(frames), 8000, 1});
        vm.Ok("CreateSample", {2, Arg::List({1, 2, 3, 4}), 8000, 1});
        // A music: 0.5 s of 16-bit stereo WAVE at 8000 Hz.
        filetest::TempDir dir;
        std::string wave = dir / "music.wav";
        std::string fmt("\x01\x00\x02\x00\x40\x1f\x00\x00\x00\x7d\x00\x00\x04\x00\x10\x00", 16);
        filetest::WriteFile(wave, std::string("RIFF\xa4\x3e\x00\x00WAVEfmt \x10\x00\x00\x00", 20) + fmt +
                                      std::string("data\x80\x3e\x00\x00", 8) + std::string(16000, '\0'));
        vm.Ok("OpenMusic", {1, wave});
        // Interval 1 carries "data" every 100, while timeout 2 runs after 50 with no userdata,
        // which GetAttribute answers as 0.
        vm.Ok("SetInterval", {1, Arg::Function(NoHandler), 100, "data"});
        vm.Ok("SetTimeout", {2, Arg::Function(NoHandler), 50});
        // Only onsampleend is installed, with userdata "ud", so onmusicend answers 0.
        vm.Ok("InstallEventHandler", {Arg::Table({{"onsampleend", Arg::Function(NoHandler)}}), "ud"});
        // Type 2 answers for samples, 33 for the music, 41 for intervals, 42 for timeouts, and 40
        // for event handlers by name in any case.
        const struct {
            std::vector<Arg> args;
            std::string expected;
        } rows[] = {
            {{2, 1, ATTRNUMFRAMES}, "80"},
            {{2, 1, ATTRPITCH}, "8000"},
            {{2, 1, ATTRDURATION}, "10"},
            {{2, 2, ATTRDURATION}, "0.5"},  // not cut to whole milliseconds
            {{2, 1, ATTRPLAYING}, "0"},
            {{2, 1, ATTRLOADER}, "\"inbuilt\""},
            {{2, 1, ATTRCOUNT}, "2"},
            {{2, 9, ATTRPITCH}, "ERR 1178"},
            {{2, 1, ATTRWIDTH}, "ERR 1080"},
            {{33, 1, ATTRTYPE}, "3"},  // STEREO16
            {{33, 1, ATTRDURATION}, "500"},
            {{33, 1, ATTRPITCH}, "8000"},
            {{33, 1, ATTRPOSITION}, "0"},
            {{33, 1, ATTRFORMAT}, "\"RIFF WAVE\""},
            {{33, 1, ATTRBITRATE}, "248"},
            {{33, 1, ATTRCANSEEK}, "1"},
            {{33, 1, ATTRCURSUBSONG}, "1"},
            {{33, 1, ATTRPLAYING}, "0"},
            {{33, 1, ATTRPAUSED}, "0"},
            {{33, 1, ATTRLOADER}, "\"inbuilt\""},
            {{33, 1, ATTRCOUNT}, "1"},
            {{33, 2, ATTRPITCH}, "ERR 1231"},
            {{33, 1, ATTRWIDTH}, "ERR 1080"},
            {{41, 1, ATTRDURATION}, "100"},
            {{41, 1, ATTRUSERDATA}, "\"data\""},
            {{41, 1, ATTRFUNCTION}, "function"},
            {{41, 2, ATTRDURATION}, "ERR " + std::to_string(ERR_FINDINTERVAL)},
            {{42, 2, ATTRDURATION}, "50"},
            {{42, 2, ATTRUSERDATA}, "0"},      // none given
            {{42, 0, ATTRCOUNT}, "ERR 1080"},  // timers answer no count
            {{40, "OnSampleEnd", ATTRFUNCTION}, "function"},
            {{40, "onsampleend", ATTRUSERDATA}, "\"ud\""},
            {{40, "onmusicend", ATTRFUNCTION}, "0"},  // nothing installed
            {{40, "onkeydown", ATTRFUNCTION}, "0"},   // a display event without a display
            {{40, "onsample", ATTRFUNCTION}, "ERR 1222"},
        };
        for (const auto& r : rows)
            EXPECT_EQ(vm.Run("GetAttribute", r.args), r.expected)
                << r.args[0].Describe() << " " << r.args[2].Describe();
    }
    // Timers are freed first, then FreeRuntime runs, then the driver they were started on is
    // stopped.
    OsFreeAllTimers();
    FreeRuntime(nullptr);  // the attribute getters added above and the event queue
    HostStopDriver();
}

}  // namespace graphics_test
