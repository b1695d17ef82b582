// The display options table: tags, ranges, region tables, and the errors that change nothing.
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "display/display_test_util.h"

namespace display_tags_test {

using qztest::Arg;

namespace {

// Builds one region table with all four keys a region needs; rows that test a missing key write
// their table out by hand instead.
Arg Region(int x, int y, int w, int h) { return Arg::Table({{"x", x}, {"y", y}, {"width", w}, {"height", h}}); }

}  // namespace

// Each row hands CreateDisplay (id 2) a single bad option and expects its own error code, then
// checks that neither a display nor a picture is left behind, so a rejected option must not leave
// a half-built display.
TEST_F(DisplayTest, CreateDisplayTagErrors) {
    std::vector<Arg> many;
    // Sixty-five regions, one more than the 64 that CreateDisplayReadsTags accepts, so the "65
    // regions" row probes exactly the limit.
    for (int i = 0; i < 65; i++) many.push_back(Region(0, 0, 10, 10));
    const struct {
        const char* what;
        Arg options;
        int error;
    } rows[] = {
        {"scalemode 3", Arg::Table({{"scalemode", 3}}), ERR_WRONGUSAGE},
        {"scalewidth 0", Arg::Table({{"scalemode", 1}, {"scalewidth", 0}}), ERR_WRONGUSAGE},
        {"title of 256", Arg::Table({{"title", std::string(256, 't')}}), ERR_WRONGUSAGE},
        {"monitor 0", Arg::Table({{"monitor", 0}}), ERR_MONITORRANGE},
        {"monitor 3 of 2", Arg::Table({{"monitor", 3}}), ERR_MONITORRANGE},
        {"fillstyle 4", Arg::Table({{"fillstyle", 4}}), ERR_WRONGUSAGE},
        {"one colour stop", Arg::Table({{"fillstyle", 2}, {"gradientcolors", Arg::List({0xFF0000, 0})}}),
         ERR_WRONGUSAGE},
        {"menu 5", Arg::Table({{"menu", 5}}), ERR_FINDMENU},
        {"region type 3",
         Arg::Table(
             {{"dragregion", Arg::List({Arg::Table({{"type", 3}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}})})}}),
         ERR_WRONGUSAGE},
        {"region width 0", Arg::Table({{"dragregion", Arg::List({Region(0, 0, 0, 10)})}}), ERR_WRONGUSAGE},
        {"region without height",
         Arg::Table({{"sizeregion", Arg::List({Arg::Table({{"x", 0}, {"y", 0}, {"width", 5}})})}}), ERR_MISSINGPARAMTR},
        {"65 regions", Arg::Table({{"dragregion", Arg::List(many)}}), ERR_WRONGUSAGE},
        {"backfill type", Arg::Table({{"backfill", Arg::Table({{"type", "plaid"}})}}), ERR_WRONGUSAGE},
    };
    for (const auto& r : rows) {
        // CallErr returns the error code of the failed call; the row's text is printed on a
        // mismatch so the failing row can be told apart.
        EXPECT_EQ(vm->CallErr("CreateDisplay", {2, r.options}), r.error) << r.what;
        // Checked after every row, not once at the end, so that a leak from one row cannot be
        // hidden by another.
        EXPECT_EQ(CountDisplays(), 0) << r.what;
        EXPECT_EQ(CountPictures(), 0) << r.what;
    }
}

TEST_F(DisplayTest, CreateDisplayReadsTags) {
    std::vector<Arg> regions;
    // Exactly 64 regions, the most that is accepted; each starts at a different x so they are
    // distinct entries.
    for (int i = 0; i < 64; i++) regions.push_back(Region(i, 0, 4, 4));
    // Most values sit at the edge of what is accepted: a 255-character title (256 fails above), a
    // y far below zero, and 64 drag regions.
    vm->Ok("CreateDisplay", {2, Arg::Table({{"width", 320},
                                            {"height", 200},
                                            {"x", 10},
                                            {"y", -70000},
                                            {"title", std::string(255, 'a')},
                                            {"borderless", true},
                                            {"sizeable", 1},
                                            {"noclose", 1},
                                            {"scalemode", 1},
                                            {"scalewidth", "50%"},
                                            {"scaleheight", 400},
                                            {"monitor", 2},
                                            {"layers", 1},
                                            {"hidden", 1},
                                            {"dragregion", Arg::List(regions)},
                                            {"mode", "FakeFullScreen"},
                                            {"scrwidth", 800}})});
    qzDisplay* d = Display(2);
    ASSERT_NE(d, nullptr);
    // Only the six flag bits these options set are compared, so other bits the display may set do
    // not affect the test.
    EXPECT_EQ(d->flags & (QZ_DISPF_BORDERLESS | QZ_DISPF_SIZEABLE | QZ_DISPF_NOCLOSE | QZ_DISPF_AUTOSCALE |
                          QZ_DISPF_LAYERS | QZ_DISPF_HIDDEN),
              uint32_t(QZ_DISPF_BORDERLESS | QZ_DISPF_SIZEABLE | QZ_DISPF_NOCLOSE | QZ_DISPF_AUTOSCALE |
                       QZ_DISPF_LAYERS | QZ_DISPF_HIDDEN));
    EXPECT_EQ(d->x, 10);
    EXPECT_EQ(d->y, -70000);
    EXPECT_EQ(std::string(d->title), std::string(255, 'a'));
    EXPECT_EQ(d->autoScale, 1);
    // "50%" is taken of the display's width: 50% of 320 gives 160.
    EXPECT_EQ(d->scaledWidth, 160);  // 50% of 320
    EXPECT_EQ(d->scaledHeight, 400);
    // With scalemode 1 the display reports the scaled size 160x400, while the background picture
    // keeps the requested 320x200 as its scaled size.
    EXPECT_EQ(d->width, 160);  // a scaled display is as large as its scaled size
    EXPECT_EQ(d->height, 400);
    EXPECT_EQ(d->bgpic->scaledWidth, 320);
    EXPECT_EQ(d->bgpic->scaledHeight, 200);
    // Monitor 2 is stored as 1; monitor 0 is rejected with ERR_MONITORRANGE, and so is 3 when only
    // two exist.
    EXPECT_EQ(d->monitor, 1);
    EXPECT_EQ(d->layersEnabled, 1);
    EXPECT_EQ(d->dragRegionCount, 64);
    // Records that the dragregion option was present at all, separately from how many regions it
    // held.
    EXPECT_EQ(d->dragRegionsGiven, 1);
    EXPECT_EQ(d->modeOptions.displayMode, QZ_DISPMODE_FAKEFULLSCREEN);
    EXPECT_EQ(d->modeOptions.screenWidth, 800);
}

// A scaled size is pixels, "N%" of the display's size, or a negative number -N for N percent (the
// form the player's options and the applet's display records hand over).
TEST_F(DisplayTest, CreateDisplayScaleSizes) {
    // Traces of the rows against a 320x200 display: -50 gives 160 and -25 gives 50 (25% of 200);
    // -150 gives 480 and the string "-10" gives 20; the string "200" is plain pixels and -100 is
    // 100% of 200.
    const struct {
        Arg width, height;
        int32_t scaledWidth, scaledHeight;
    } rows[] = {
        {"50%", 400, 160, 400},
        {-50, -25, 160, 50},
        {-150, "-10", 480, 20},
        {"200", -100, 200, 200},
    };
    // Each row opens a new display under the next id, starting at 2; the messages print id - 1,
    // the id that was just used.
    int32_t id = 2;
    for (const auto& r : rows) {
        vm->Ok("CreateDisplay", {id, Arg::Table({{"width", 320},
                                                 {"height", 200},
                                                 {"scalemode", 1},
                                                 {"scalewidth", r.width},
                                                 {"scaleheight", r.height}})});
        qzDisplay* d = Display(id++);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->scaledWidth, r.scaledWidth) << id - 1;
        EXPECT_EQ(d->scaledHeight, r.scaledHeight) << id - 1;
    }
}

// A failing SetDisplayAttributes leaves the display as it was; {menu = -1} detaches a menu.
TEST_F(DisplayTest, SetDisplayAttributesErrorsChangeNothing) {
    // Display 1 is opened at 100x80 and made current, since SetDisplayAttributes takes no display
    // id and works on the current display.
    OpenCurrent(1, Arg::Table({{"width", 100}, {"height", 80}}));
    qzDisplay* d = Display(1);
    qzHostWindow* window = Window(1);
    // Each row pairs a valid change (width 50, borderless, x 5) with an invalid one, so any part
    // that was applied before the error was found would show in the checks below.
    const struct {
        const char* what;
        Arg options;
        int error;
    } rows[] = {
        {"scalemode 3", Arg::Table({{"width", 50}, {"scalemode", 3}}), ERR_WRONGUSAGE},
        {"title 256", Arg::Table({{"borderless", 1}, {"title", std::string(256, 'x')}}), ERR_WRONGUSAGE},
        {"monitor 0", Arg::Table({{"x", 5}, {"monitor", 0}}), ERR_MONITORRANGE},
        {"height 0", Arg::Table({{"height", 0}}), ERR_WRONGUSAGE},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(vm->CallErr("SetDisplayAttributes", {r.options}), r.error) << r.what;
        // Width, border flag, scaling, default title and host window are all checked after every
        // row; the window pointer must stay the same, so a failed call must not rebuild the window
        // either.
        EXPECT_EQ(d->width, 100) << r.what;
        EXPECT_EQ(d->flags & QZ_DISPF_BORDERLESS, 0u) << r.what;
        EXPECT_EQ(d->autoScale, 0) << r.what;
        EXPECT_STREQ(d->title, "Quarnelix") << r.what;
        EXPECT_EQ(Window(1), window) << r.what;
    }
    // A nonzero menu value is written straight into the record so that detaching can be seen:
    // {menu = -1} must set it back to null.
    d->menu = reinterpret_cast<void*>(0x10);
    vm->Ok("SetDisplayAttributes", {Arg::Table({{"menu", -1}})});
    EXPECT_EQ(d->menu, nullptr);
}

}  // namespace display_tags_test
