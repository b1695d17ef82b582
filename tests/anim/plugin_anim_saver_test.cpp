// Anim-saver plugins: SaveAnim and anim streams hand the frames of a plugin's format to the first
// enabled plugin that lists it, as palette indices or ARGB pixels as the format asks, with the
// stream's mode, quality and rate, and the file name the script gave; the refusals, which leave
// the target as it was; a failed save and a stream still open at shutdown keep the frames written.
#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_save.h"
#include "anim/anim_stream.h"
#include "base/error_codes.h"
#include "gfx/blit.h"
#include "gfx/channel_ops.h"
#include "gfx/draw_modes.h"
#include "libs/anim/anim_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/graphics/graphics.h"
#include "plugins/plugin_fixture.h"

namespace plugin_anim_saver_test {

using plugintest::PluginTest;
using qztest::Arg;

namespace {

struct AnimSaverPlugin : PluginTest {
    AnimSaverPlugin()
        : PluginTest({&qzSystemLibrary, &qzDosLibrary, &qzGraphicsLibrary, &qzBrushLibrary, &qzAnimLibrary}) {}
    void SetUp() override {
        PluginTest::SetUp();
        // The loader's anims: "frames:WxHxN" gives frames of red, lime, blue, delays 10, 20, 30 ms.
        loader = LoadAndInit("animloader", "frames.qzp");
        saver = LoadAndInit("animsaver", "saver.qzp");
        ASSERT_TRUE(loader && saver);
    }
    // The names in the test's folder.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        DIR* d = opendir(dir.path().c_str());
        while (dirent* e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        if (d) closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    qzPluginRecord* loader = nullptr;
    qzPluginRecord* saver = nullptr;
};

}  // namespace

TEST_F(AnimSaverPlugin, SaveAnimHandsEveryFrameToThePlugin) {
    // The formats are the scripts' "anmfmt_" constants.
    for (const auto& [name, id] :
         {std::pair{"anmfmt_qzframes", 900}, {"anmfmt_qzpalette", 901}, {"anmfmt_qzopaque", 902}}) {
        double number = -1;
        EXPECT_TRUE(VmFindConstant(vm, name, nullptr, &number)) << name;
        EXPECT_EQ(number, id) << name;
    }
    vm.Ok("LoadAnim", {1, "frames:3x2x3"});
    vm.Ok("LoadAnim", {2, "frames:2x1x2:alpha", Arg::Table({{"loadalpha", true}})});
    const struct {
        int anim, format;
        std::vector<std::pair<Arg, Arg>> options;
        std::string expected;
    } rows[] = {
        {1,
         900,
         {{"quality", 70}, {"fps", 12}},
         "anim 900 3x2 mode=0 quality=70 fps=12 entry=900\n"
         "frame delay=10 flags=0 colours=0 transparent=-1 format=900\n"
         "ffff0000 ffff0000 ffff0000\nffff0000 ffff0000 ffff0000\n"
         "frame delay=20 flags=0 colours=0 transparent=-1 format=900\n"
         "ff00ff00 ff00ff00 ff00ff00\nff00ff00 ff00ff00 ff00ff00\n"
         "frame delay=30 flags=0 colours=0 transparent=-1 format=900\n"
         "ff0000ff ff0000ff ff0000ff\nff0000ff ff0000ff ff0000ff\n"
         "end\n"},
        // Alpha asked for: the frames carry their alpha channels.
        {2,
         900,
         {{"usealpha", true}},
         "anim 900 2x1 mode=4 quality=90 fps=25 entry=900\n"
         "frame delay=10 flags=1 colours=0 transparent=-1 format=900\n80ff0000 80ff0000\n"
         "frame delay=20 flags=1 colours=0 transparent=-1 format=900\n8000ff00 8000ff00\n"
         "end\n"},
        // Without it, the same frames go opaque.
        {2,
         902,
         {},
         "anim 902 2x1 mode=0 quality=90 fps=25 entry=902\n"
         "frame delay=10 flags=0 colours=0 transparent=-1 format=902\nffff0000 ffff0000\n"
         "frame delay=20 flags=0 colours=0 transparent=-1 format=902\nff00ff00 ff00ff00\n"
         "end\n"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string file = dir / ("saved" + std::to_string(i));
        vm.Ok("SaveAnim", {rows[i].anim, file, rows[i].format, Arg::Table(rows[i].options)});
        EXPECT_EQ(filetest::ReadFile(file), rows[i].expected) << i;
    }

    // A palette format gets each frame reduced to at most "colors" colours, the transparency
    // colour as its transparent index.
    const std::string paletted = dir / "paletted";
    vm.Ok("SaveAnim", {1, paletted, 901, Arg::Table({{"colors", 2}, {"transparency", 0x00FF00}})});
    const std::string text = filetest::ReadFile(paletted);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "anim 901 3x2 mode=1 quality=90 fps=25 entry=901\n");
    EXPECT_NE(text.find("frame delay=10 flags=0 colours=1 transparent=-1 format=901\nff0000\n0 0 0\n0 0 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("frame delay=20 flags=2 colours=1 transparent=0 format=901\n00ff00\n0 0 0\n0 0 0\n"),
              std::string::npos)
        << text;
}

// A save refused before the plugin writes leaves the target as it was; the plugin writes the
// script's file itself, and a frame that fails ends the save with the frames before it.
TEST_F(AnimSaverPlugin, RefusalsLeaveTheTargetAndFailuresKeepTheFramesBefore) {
    vm.Ok("LoadAnim", {1, "frames:3x2x3"});
    const std::string red900 =
        "anim 900 3x2 mode=0 quality=90 fps=25 entry=900\n"
        "frame delay=10 flags=0 colours=0 transparent=-1 format=900\n"
        "ffff0000 ffff0000 ffff0000\nffff0000 ffff0000 ffff0000\nend\n";
    const std::string red901 =
        "anim 901 3x2 mode=1 quality=90 fps=25 entry=901\n"
        "frame delay=10 flags=0 colours=1 transparent=-1 format=901\nff0000\n0 0 0\n0 0 0\nend\n";
    const struct {
        std::string name;
        int format;
        std::vector<std::pair<Arg, Arg>> options;
        std::string expected, kept;
    } rows[] = {
        {"unknown", 903, {}, "ERR 1488", "good"},    {"noalpha", 902, {{"usealpha", true}}, "ERR 1499", "good"},
        {"refuse", 900, {}, "ERR 1489", "good"},     {"failframe2", 900, {}, "ERR 1489", red900},
        {"failframe2", 901, {}, "ERR 1489", red901}, {"colours", 901, {{"colors", 257}}, "ERR 1055", "good"},
    };
    for (const auto& r : rows) {
        const std::string file = dir / r.name;
        filetest::WriteFile(file, "good");
        EXPECT_EQ(vm.Run("SaveAnim", {1, file, r.format, Arg::Table(r.options)}), r.expected) << r.name;
        EXPECT_EQ(filetest::ReadFile(file), r.kept) << r.name;
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"colours", "failframe2", "frames.qzp", "frames.qzp.log", "noalpha",
                                                 "refuse", "saver.qzp", "unknown"}));
    // A disabled plugin saves nothing.
    SetPluginDisabled(saver->handle->info, 1);
    EXPECT_EQ(vm.Run("SaveAnim", {1, dir / "off", 900}), "ERR 1488");
    EXPECT_EQ(vm.Run("BeginAnimStream", {1, dir / "off", 4, 4, 900}), "ERR 1488");
    EXPECT_FALSE(filetest::Exists(dir / "off"));
}

TEST_F(AnimSaverPlugin, StreamsWriteFrameByFrameAndAreFinishedAtShutdown) {
    vm.Ok("CreateBrush", {1, 2, 2, 0xFF0000});
    // A brush placed on a frame filled with the transparency colour, reduced to a palette.
    const std::string placed = dir / "placed";
    vm.Ok("BeginAnimStream", {1, placed, 4, 3, 901, Arg::Table({{"quality", 50}, {"fps", 5}})});
    vm.Ok("WriteAnimFrame", {1, 1, Arg::Table({{"x", 1}, {"y", 1}, {"delay", 40}, {"transparency", 0x0000FF}})});
    // The plugin writes under the name the script gave.
    EXPECT_TRUE(filetest::Exists(placed));
    vm.Ok("FinishAnimStream", {1});
    const std::string text = filetest::ReadFile(placed);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "anim 901 4x3 mode=1 quality=50 fps=5 entry=901\n");
    const std::string head = "frame delay=40 flags=2 colours=2 transparent=0 format=901\n";
    const size_t frame = text.find(head);
    ASSERT_NE(frame, std::string::npos) << text;
    EXPECT_EQ(text.substr(frame + head.size()), "0000ff ff0000\n0 0 0 0\n0 1 1 0\n0 1 1 0\nend\n");

    // A stream whose latest frame failed stays open; shutdown finishes it with the frames written.
    const std::string failing = dir / "failframe2";
    vm.Ok("BeginAnimStream", {2, failing, 2, 2, 900});
    vm.Ok("WriteAnimFrame", {2, 1, Arg::Table({{"delay", 10}})});
    EXPECT_EQ(vm.Run("WriteAnimFrame", {2, 1, Arg::Table({{"delay", 20}})}), "ERR 1489");
    EXPECT_EQ(vm.Run("BeginAnimStream", {3, dir / "unknown", 2, 2, 903}), "ERR 1488");
    EXPECT_EQ(vm.Run("BeginAnimStream", {3, dir / "noalpha", 2, 2, 902, Arg::Table({{"usealpha", true}})}), "ERR 1499");
    FinishAllAnimStreams(vm);
    EXPECT_EQ(filetest::ReadFile(failing),
              "anim 900 2x2 mode=0 quality=90 fps=25 entry=900\n"
              "frame delay=10 flags=0 colours=0 transparent=-1 format=900\n"
              "ffff0000 ffff0000\nffff0000 ffff0000\n"
              "end\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"failframe2", "frames.qzp", "placed", "saver.qzp"}));
}

// A brush smaller than the stream's frames keeps its alpha channel or mask on the frame, the rest
// of which is hidden: the plugin gets the brush's alpha, and the hidden pixels with alpha 0.
TEST_F(AnimSaverPlugin, PlacedBrushesKeepTheirAlphaOrMask) {
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> bitmap(CreateBitMap(2, 1, 0, nullptr), DeleteBitMap);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> alpha(CreateAlphaBitMap(2, 1, 1, nullptr, 0), DeleteAlphaBitMap);
    std::unique_ptr<qzBitMap, void (*)(qzBitMap*)> mask(CreateMaskBitMap(bitmap.get(), 2, 1, 1, nullptr, 0),
                                                        DeleteMaskBitMap);
    ASSERT_TRUE(bitmap && alpha && mask);
    FillBitMapRect(bitmap.get(), 0, 0, 2, 1, 0xFF0000);
    FillAlphaRect(alpha.get(), 0, 0, 2, 1, 0x80);
    FillMaskRect(mask.get(), 0, 0, 1, 1, MASKVISIBLE);
    const struct {
        qzBitMap *mask, *alpha;
        bool useAlpha;
        std::string frame;
    } rows[] = {
        {nullptr, alpha.get(), true,
         "frame delay=0 flags=1 colours=0 transparent=-1 format=900\n"
         "00000000 00000000 00000000\n00000000 80ff0000 80ff0000\n"},
        {mask.get(), nullptr, false,
         "frame delay=0 flags=0 colours=0 transparent=-1 format=900\n"
         "00000000 00000000 00000000\n00000000 ffff0000 00ff0000\n"},
    };
    for (const auto& row : rows) {
        const std::string file = dir / "placed";
        vm.Ok("BeginAnimStream", {1, file, 3, 2, 900, Arg::Table({{"usealpha", row.useAlpha}})});
        auto* stream = reinterpret_cast<qzAnimStream*>(*AnimStreamListHead());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(WriteAnimStreamFrame(stream, bitmap.get(), row.mask, row.alpha, 2, 1, 1, 1, 0, qzAnimSaveOptions{}),
                  0);
        // A frame that cannot be locked.
        EXPECT_EQ(WriteAnimStreamFrame(stream, nullptr, nullptr, nullptr, 3, 2, 0, 0, 0, qzAnimSaveOptions{}),
                  ERR_LOCKBMAP);
        vm.Ok("FinishAnimStream", {1});
        const std::string text = filetest::ReadFile(file);
        EXPECT_NE(text.find(row.frame), std::string::npos) << text;
    }
}

}  // namespace plugin_anim_saver_test
