// A layer's "type" changed through SetLayerStyle: a layer of any kind becomes a shape (given by
// the shape's defining tags) or a path (given by "id"), in its place and with its look, and shows
// what the same shape or path drawn directly as a layer with that look shows; a refused change
// leaves the layer as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "image/brush.h"
#include "layers/layer_test_util.h"
#include "libs/bgpic/bgpic_lib.h"
#include "libs/brush/brush_lib.h"
#include "libs/draw/draw.h"
#include "libs/text/text_lib.h"
#include "libs/vectorgraphics/vectorgraphics.h"
#include "vector/draw_state.h"
#include "vector/path_style.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace layer_type_change_test {

using qztest::Arg;

namespace {

constexpr int kW = 160, kH = 120;
using Table = std::vector<std::pair<Arg, Arg>>;
using Style = std::map<std::string, std::string>;

class LayerTypeChange : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        // The fixture's own machine is deleted and replaced by one that also loads the brush,
        // picture, draw, text and vector graphics libraries, which the sources and targets below
        // call into.
        delete vm;
        vm = new qztest::Commands{&qzGraphicsLibrary, &qzEventLibrary,         &qzSystemLibrary, &qzLayersLibrary,
                                  &qzDisplayLibrary,  &qzBrushLibrary,         &qzBGPicLibrary,  &qzDrawLibrary,
                                  &qzTextLibrary,     &qzVectorGraphicsLibrary};
    }
    // Opens display `number` (black, layers on) and makes it current, with filled shapes.
    void Open(int number) {
        // Every display is kW x kH, so each Window() call returns 19200 pixels that can be
        // compared whole with ==.
        OpenCurrent(number, Arg::Table({{"width", kW}, {"height", kH}, {"layers", true}, {"color", 0.0}}));
        // Filled shapes make the changed layer and the directly drawn shape cover the same pixels.
        // The draw-state fill style is reset this way on every Open.
        vm->Ok("SetFillStyle", {FILLCOLOR});
    }
    // Pixels are collected row by row, top row first, so two windows are equal only when every
    // pixel matches at the same place.
    std::vector<uint32_t> Window(int number) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) pixels.push_back(Pixel(number, x, y));
        return pixels;
    }
    // The value at the index rendered, tables as {key=value ...} in key order.
    std::string Flatten(int index) {
        // Non-table values come back as Render gives them. Tables recurse, so a nested value such
        // as a "vertices" list is compared by content.
        if (VmType(*vm, index) != VM_TTABLE) return qztest::Render(*vm, index);
        // The table's index is made absolute because pushing the nil key shifts every negative
        // index by one.
        const int table = VmAbsIndex(*vm, index);
        // A std::map sorts the keys, so two tables with the same entries flatten to the same text
        // whatever order VmNext visits them in.
        std::map<std::string, std::string> items;
        VmPushNil(*vm);
        while (VmNext(*vm, table)) {
            items[qztest::Render(*vm, -2)] = Flatten(-1);
            // Only the value is popped. The key stays on the stack for the next VmNext call, as
            // the table walk requires.
            VmPop(*vm, 1);
        }
        std::string text = "{";
        for (const auto& item : items) text += item.first + "=" + item.second + " ";
        return text + "}";
    }
    // GetLayerStyle of the layer, field by field.
    Style StyleOf(Arg layer) {
        Style style;
        // Any failure of GetLayerStyle is reported, but the walk below still reads the slot above
        // the base.
        EXPECT_EQ(vm->Call("GetLayerStyle", {layer}), 0);
        // The returned table is the first result, just above the call's base.
        const int table = vm->Base() + 1;
        VmPushNil(*vm);
        while (VmNext(*vm, table)) {
            style[qztest::Render(*vm, -2)] = Flatten(-1);
            VmPop(*vm, 1);
        }
        // The style table is popped so that repeated StyleOf calls leave the stack as they found
        // it.
        VmPop(*vm, 1);
        return style;
    }
    static int Number(const Style& style, const char* key) {
        // Keys are stored as rendered, quotes included, so "x" is looked up as "\"x\"". map::at
        // throws on a missing key and stoi throws on a value that is not a number, and either
        // aborts the test.
        return std::stoi(style.at(std::string("\"") + key + "\""));
    }
    int CountLayers() {
        int n = 0;
        // Counts the layers of the current picture by walking its list from the first layer.
        for (qzLayer* l = FirstLayer(CurrentBGPic()); l; l = NextLayer(l)) n++;
        return n;
    }
    // A closed path of straight lines through the points.
    void Polyline(int path, const std::vector<std::pair<double, double>>& points) {
        // `points` must hold at least one point, since the first is read without a check. The
        // triangle used below gives one MoveTo, two LineTo and a ClosePath.
        vm->Ok("StartPath", {path});
        vm->Ok("MoveTo", {path, points[0].first, points[0].second});
        for (size_t i = 1; i < points.size(); i++) vm->Ok("LineTo", {path, points[i].first, points[i].second});
        vm->Ok("ClosePath", {path});
    }
};

// A layer of each kind that this player makes, drawn on the current display as its only layer
// (or on top), with what it needs made first.
struct Source {
    // A label that goes into failure messages.
    const char* what;
    // The layer type that make() must produce. The tests check it before changing the layer.
    int32_t type;
    // Draws the layer through the given command machine, on whichever display is current.
    std::function<void(qztest::Commands&)> make;
};

std::vector<Source> Sources() {
    return {
        {"brush", QZ_LAYER_BRUSH,
         [](qztest::Commands& vm) {
             // Each brush source creates brush 1 (30 x 20, red) and shows it at 50,40. That
             // position is what the later "x" and "y" style fields are read from.
             vm.Ok("CreateBrush", {1, 30, 20, 0xFF0000});
             vm.Ok("DisplayBrush", {1, 50, 40});
         }},
        {"brush part", QZ_LAYER_BRUSHPART,
         [](qztest::Commands& vm) {
             vm.Ok("CreateBrush", {1, 30, 20, 0xFF0000});
             vm.Ok("DisplayBrush", {1, 50, 40});
             // The displayed brush is turned into a brush part by a style change on layer 1 rather
             // than by a separate command.
             vm.Ok("SetLayerStyle", {1, Arg::Table({{"partx", 2}, {"partwidth", 10}})});
         }},
        {"picture part", QZ_LAYER_BGPICPART,
         [](qztest::Commands& vm) {
             vm.Ok("DisplayBGPicPart", {-1, 0, 0, 20, 10, 50, 40});
         }},
        {"text object", QZ_LAYER_TEXTOBJECT,
         [](qztest::Commands& vm) {
             vm.Ok("CreateTextObject", {1, "Hi"});
             vm.Ok("DisplayTextObject", {1, 50, 40});
         }},
        {"text", QZ_LAYER_TEXTOUT,
         [](qztest::Commands& vm) {
             vm.Ok("TextOut", {50, 40, "Ab"});
         }},
        {"print", QZ_LAYER_PRINT,
         [](qztest::Commands& vm) {
             vm.Ok("Locate", {50, 40});
             vm.Ok("NPrint", {"Ab"});
         }},
        {"path", QZ_LAYER_VECTORPATH,
         [](qztest::Commands& vm) {
             // Path 7 is a 30 x 20 box, drawn as a layer at 50,40 like the other sources.
             vm.Ok("StartPath", {7});
             vm.Ok("AddBoxToPath", {7, 0, 0, 30, 20});
             vm.Ok("DrawPath", {7, 50, 40, 0xFF0000});
         }},
    };
}

// A shape that a layer becomes: the tags, and the command that draws the same shape directly
// with the layer's point (x, y) as its position.
struct Target {
    const char* what;
    // The tags passed to SetLayerStyle. "type" picks the shape and the rest define it.
    Table tags;
    // Receives the source layer's "x" and "y" from its style before the change. The result must
    // match the layer's style after the change.
    std::function<std::vector<Arg>(int x, int y)> direct;  // arguments of the command
    // The draw command that receives the arguments from `direct`.
    const char* command;
};

std::vector<Target> Targets() {
    return {
        {"box",
         {{"type", QZ_LAYER_BOX}, {"sizex", 30}, {"sizey", 16}, {"color", 0x00FF00}, {"roundlevel", 40}},
         [](int x, int y) {
             // The direct Box gets roundlevel through its options table, matching the tag of the
             // same name.
             return std::vector<Arg>{x, y, 30, 16, 0x00FF00, Arg::Table({{"roundlevel", 40}})};
         },
         "Box"},
        {"circle",
         {{"type", QZ_LAYER_CIRCLE}, {"radius", 12}, {"color", 0x0000FF}},
         [](int x, int y) {
             return std::vector<Arg>{x, y, 12, 0x0000FF};
         },
         "Circle"},
        {"ellipse",
         {{"type", QZ_LAYER_ELLIPSE},
          {"radiusa", 20},
          {"radiusb", 9},
          {"color", 0xFFFF00},
          {"formstyle", FORM_ANTIALIAS}},
         [](int x, int y) {
             // The ellipse's FORM_ANTIALIAS tag has no argument here. The test sets it as the form
             // style before the direct draw.
             return std::vector<Arg>{x, y, 20, 9, 0xFFFF00};
         },
         "Ellipse"},
        {"line",
         {{"type", QZ_LAYER_LINE},
          {"x1", 10},
          {"y1", 100},
          {"x2", 90},
          {"y2", 70},
          {"thickness", 3},
          {"color", 0xFFFFFF}},
         [](int, int) {
             // A line is placed by its endpoints, so the source position is ignored and both draws
             // use the same fixed coordinates.
             return std::vector<Arg>{10, 100, 90, 70, 0xFFFFFF, Arg::Table({{"thickness", 3}})};
         },
         "Line"},
        {"polygon",
         {{"type", QZ_LAYER_POLYGON}, {"vertices", Arg::List({0, 0, 40, 10, 10, 30}, 0)}, {"color", 0x00FFFF}},
         [](int x, int y) {
             // Three vertices are given as six numbers. The 3 is their count, which the tags leave
             // out.
             return std::vector<Arg>{x, y, Arg::List({0, 0, 40, 10, 10, 30}), 3, 0x00FFFF};
         },
         "Polygon"},
        {"arc",
         {{"type", QZ_LAYER_ARC},
          {"radiusa", 20},
          {"radiusb", 15},
          {"startangle", 30},
          {"endangle", 250},
          {"color", 0xFF00FF},
          {"fillstyle", FILLNONE}},
         [](int x, int y) { return std::vector<Arg>{x, y, 20, 15, 30, 250, 0xFF00FF}; },
         "Arc"},
    };
}

}  // namespace

// Covers 7 sources times 6 targets, 42 pairs. Two displays are opened per pair, numbered 1 to 84,
// so no drawing is shared between cases.
TEST_F(LayerTypeChange, EveryKindBecomesEveryShapeAsDrawnDirectly) {
    int number = 1;
    for (const Source& source : Sources()) {
        for (const Target& target : Targets()) {
            const std::string what = std::string(source.what) + " -> " + target.what;
            // Changed: the source's point is where the shape is drawn.
            Open(number);
            source.make(*vm);
            // The source must have produced the expected kind of layer, or the change below would
            // not test that kind.
            ASSERT_EQ(FirstLayer(CurrentBGPic())->type, source.type) << what;
            const Style before = StyleOf(1);
            // Run returns an empty string on success. Any error text fails the pair.
            ASSERT_EQ(vm->Run("SetLayerStyle", {1, Arg::Table(target.tags)}), "") << what;
            const Style changed = StyleOf(1);
            const std::vector<uint32_t> changedPixels = Window(number);
            // The change replaces the layer in place rather than adding a shape beside it.
            EXPECT_EQ(CountLayers(), 1) << what;
            number++;
            // Drawn directly there, with the fill style of the tags as the draw state's.
            Open(number);
            // Only the arc's tags end with fillstyle. Its direct draw then needs FILLNONE as the
            // draw state, because Open sets FILLCOLOR.
            if (target.tags.back().first.Describe() == "\"fillstyle\"") vm->Ok("SetFillStyle", {FILLNONE});
            if (std::string(target.what) == "ellipse") vm->Ok("SetFormStyle", {FORM_ANTIALIAS});
            ASSERT_EQ(vm->Run(target.command, target.direct(Number(before, "x"), Number(before, "y"))), "") << what;
            // The form style is put back so the antialiasing set for the ellipse does not carry
            // into later draws.
            vm->Ok("SetFormStyle", {FORM_NORMAL});
            const Style direct = StyleOf(1);
            // Whole-style equality also covers position, size, colour and every look field.
            EXPECT_EQ(changed, direct) << what;
            EXPECT_TRUE(Window(number) == changedPixels) << what;
            number++;
        }
    }
}

TEST_F(LayerTypeChange, ARefusedShapeChangesNothing) {
    // Each row pairs a refused tag table with its error. Most rows leave out a required tag, and
    // the others give a bad value, a bad vertex list, a bad scale or a type that cannot be set.
    const struct {
        Table tags;
        int error;
    } rows[] = {
        {{{"type", QZ_LAYER_BOX}, {"sizex", 5}}, ERR_MISSINGPARAMTR},
        {{{"type", QZ_LAYER_CIRCLE}, {"color", 0x00FF00}}, ERR_MISSINGPARAMTR},
        {{{"type", QZ_LAYER_ELLIPSE}, {"radiusa", 5}}, ERR_MISSINGPARAMTR},
        {{{"type", QZ_LAYER_LINE}, {"x1", 1}, {"y1", 1}, {"x2", 9}}, ERR_MISSINGPARAMTR},
        {{{"type", QZ_LAYER_POLYGON}, {"sizex", 5}, {"sizey", 5}}, ERR_MISSINGPARAMTR},
        {{{"type", QZ_LAYER_ARC}, {"radiusa", 5}, {"radiusb", 5}, {"startangle", 0}}, ERR_MISSINGPARAMTR},
        {{{"type", QZ_LAYER_CIRCLE}, {"radius", 0}}, ERR_WRONGUSAGE},
        {{{"type", QZ_LAYER_BOX}, {"sizex", 5}, {"sizey", 5}, {"fillstyle", 9}}, ERR_WRONGUSAGE},
        {{{"type", QZ_LAYER_POLYGON}, {"vertices", Arg::List({1, 2, 3, "x"}, 0)}}, ERR_NUMTABLEARG},
        {{{"type", QZ_LAYER_CIRCLE}, {"radius", 5}, {"anchorx", 1.5}}, ERR_WRONGUSAGE},
        {{{"type", QZ_LAYER_CIRCLE}, {"radius", 5}, {"scalex", 0}}, ERR_BADDIMENSIONS},
        {{{"type", QZ_LAYER_VIDEO}, {"radius", 5}}, ERR_WRONGUSAGE},
    };
    int number = 1;
    for (const Source& source : Sources()) {
        Open(number);
        source.make(*vm);
        // The name becomes part of the style, so a refusal that reset the name would show up in
        // the comparison.
        vm->Ok("SetLayerName", {1, "kept"});
        const Style before = StyleOf(1);
        const std::vector<uint32_t> pixels = Window(number);
        // All twelve rows run against the same layer in turn, so each refusal must leave it
        // exactly as the next row expects.
        for (const auto& r : rows) {
            // The row's index is found by pointer difference, so a failure names the row number.
            const std::string what = std::string(source.what) + " #" + std::to_string(&r - rows);
            // The expected text has the form "ERR " followed by the code.
            EXPECT_EQ(vm->Run("SetLayerStyle", {1, Arg::Table(r.tags)}), "ERR " + std::to_string(r.error)) << what;
            EXPECT_EQ(FirstLayer(CurrentBGPic())->type, source.type) << what;
            EXPECT_EQ(StyleOf(1), before) << what;
            EXPECT_TRUE(Window(number) == pixels) << what;
        }
        number++;
    }
}

TEST_F(LayerTypeChange, TheNewShapeKeepsTheLayersPlaceAndLook) {
    // The brush lies between two layers; it and the shape drawn directly get the same look.
    const Table looks[] = {
        {{"transparency", 100}, {"shadow", 1}, {"shadowsize", 3}, {"shadowcolor", 0x808080}},
        {{"border", 1}, {"bordersize", 2}, {"bordercolor", 0xFF00FF}, {"tint", 128}, {"tintcolor", 0x00FF00}},
        {{"anchorx", 0.5}, {"anchory", 0.5}, {"rotate", 30}, {"scalex", 1.5}},
        {{"hidden", 1}},
    };
    const Table shape = {{"type", QZ_LAYER_ELLIPSE}, {"radiusa", 20}, {"radiusb", 10}, {"color", 0xFFFF00}};
    int number = 1;
    for (const Table& look : looks) {
        const std::string what = "look #" + std::to_string(&look - looks);
        Open(number);
        vm->Ok("CreateBrush", {1, 30, 20, 0xFF0000});
        // The box is drawn before DisplayBrush, so the brush sits at position 2, between the box
        // at 1 and the circle at 3.
        vm->Ok("Box", {0, 0, 100, 80, 0x202020});
        vm->Ok("DisplayBrush", {1, 50, 40});
        vm->Ok("Circle", {60, 30, 8, 0x0000FF});
        vm->Ok("SetLayerName", {2, "middle"});
        ASSERT_EQ(vm->Run("SetLayerStyle", {2, Arg::Table(look)}), "") << what;
        const Style before = StyleOf(2);
        // The change addresses the layer by its name, which also checks that the name survives the
        // change.
        ASSERT_EQ(vm->Run("SetLayerStyle", {"middle", Arg::Table(shape)}), "") << what;
        EXPECT_EQ(CountLayers(), 3) << what;
        EXPECT_EQ(GetLayerByPosition(CurrentBGPic(), 1)->type, QZ_LAYER_BOX) << what;
        EXPECT_EQ(GetLayerByPosition(CurrentBGPic(), 2)->type, QZ_LAYER_ELLIPSE) << what;
        EXPECT_EQ(GetLayerByPosition(CurrentBGPic(), 3)->type, QZ_LAYER_CIRCLE) << what;
        const Style changed = StyleOf("middle");
        // "z" is 2, so the ellipse keeps the brush's slot in the stack.
        EXPECT_EQ(changed.at("\"z\""), "2") << what;
        for (const char* key : {"\"hidden\"", "\"transparency\"", "\"shadow\"", "\"border\"", "\"tint\"", "\"rotate\"",
                                "\"scalex\"", "\"anchorx\"", "\"x\"", "\"y\"", "\"filters\""})
            EXPECT_EQ(changed.at(key), before.at(key)) << what << " " << key;
        const std::vector<uint32_t> pixels = Window(number);
        number++;

        // The ellipse drawn directly with its anchor point at the brush's, given the same look.
        Open(number);
        vm->Ok("Box", {0, 0, 100, 80, 0x202020});
        vm->Ok("Circle", {60, 30, 8, 0x0000FF});
        double ax = 0, ay = 0;
        for (const auto& tag : look) {
            // Only the third look sets the anchors, and only to 0.5, so the value is fixed here
            // rather than read from the tag.
            if (tag.first.Describe() == "\"anchorx\"") ax = 0.5;
            if (tag.first.Describe() == "\"anchory\"") ay = 0.5;
        }
        // The anchor offset is taken off the brush's position using the ellipse's full size, 41 x
        // 21 for radii 20 and 10. With anchors of 0.5 that is int(20.5) = 20 and int(10.5) = 10.
        const int x = Number(before, "x") - int(ax * 41), y = Number(before, "y") - int(ay * 21);
        vm->Ok("Ellipse", {x, y, 20, 10, 0xFFFF00, Arg::Table({{"anchorx", ax}, {"anchory", ay}})});
        // The direct ellipse is drawn last, at position 3, and gets the same name so the names
        // match in the comparison.
        vm->Ok("SetLayerName", {3, "middle"});
        Table directLook = look;
        // "z" 2 moves the direct ellipse between the box and the circle, matching the changed
        // layer's place.
        directLook.push_back({"z", 2});
        ASSERT_EQ(vm->Run("SetLayerStyle", {3, Arg::Table(directLook)}), "") << what;
        EXPECT_EQ(StyleOf("middle"), changed) << what;
        EXPECT_TRUE(Window(number) == pixels) << what;
        number++;
    }
}

TEST_F(LayerTypeChange, ReplacedObjectsFreedByTheScriptGo) {
    Open(1);
    vm->Ok("CreateBrush", {1, 30, 20, 0xFF0000});
    vm->Ok("DisplayBrush", {1, 50, 40});
    // The script frees the brush while its layer still shows it.
    vm->Ok("FreeBrush", {1});
    ASSERT_NE(FirstBrush(), nullptr);  // kept while the layer shows it
    // Replacing the brush layer with a box drops the layer's hold on the brush, so a brush the
    // script has already freed goes.
    ASSERT_EQ(vm->Run("SetLayerStyle", {1, Arg::Table({{"type", QZ_LAYER_BOX}, {"sizex", 4}, {"sizey", 4}})}), "");
    EXPECT_EQ(FirstBrush(), nullptr);
}

TEST_F(LayerTypeChange, TextLayersBecomePathsWithTheTablesPathStyle) {
    const struct {
        Source source;
        Table tags;
        // The SetDash arguments give the offset first, then the dash lengths. So {2, 6, 4} matches
        // dashoffset 2 with dashes {6, 4}, and the brush row, which has no dashoffset, uses 0.
        std::vector<Arg> dash;  // SetDash before the direct draw
        // The fill style is set before make() on both displays, so the path layer and the direct
        // draw see the same draw state.
        int fillStyle;
    } rows[] = {
        {{"text", QZ_LAYER_TEXTOUT,
          [](qztest::Commands& vm) {
              vm.Ok("TextOut", {50, 40, "Ab"});
          }},
         {{"type", QZ_LAYER_VECTORPATH}, {"id", 2}, {"color", 0x00FF00}},
         {},
         FILLCOLOR},
        {{"print", QZ_LAYER_PRINT,
          [](qztest::Commands& vm) {
              vm.Ok("Locate", {50, 40});
              vm.Ok("NPrint", {"Ab"});
          }},
         {{"type", QZ_LAYER_VECTORPATH},
          {"id", 2},
          {"color", 0x00FF00},
          {"dashes", Arg::List({6, 4}, 0)},
          {"dashoffset", 2}},
         {2, 6, 4},
         FILLNONE},
        {{"brush", QZ_LAYER_BRUSH,
          [](qztest::Commands& vm) {
              vm.Ok("CreateBrush", {1, 30, 20, 0xFF0000});
              vm.Ok("DisplayBrush", {1, 50, 40});
          }},
         {{"type", QZ_LAYER_VECTORPATH},
          {"id", 2},
          {"color", 0x00FF00},
          {"linejoin", PATH_JOINROUND},
          {"dashes", Arg::List({9, 3}, 0)}},
         {0, 9, 3},
         FILLNONE},
    };
    int number = 1;
    for (const auto& r : rows) {
        const std::string what = r.source.what;
        Open(number);
        // Path 2 must exist before the change, since the tags name it by "id".
        Polyline(2, {{0, 0}, {70, 10}, {30, 50}});
        vm->Ok("SetFillStyle", {r.fillStyle});
        r.source.make(*vm);
        const Style before = StyleOf(1);
        ASSERT_EQ(vm->Run("SetLayerStyle", {1, Arg::Table(r.tags)}), "") << what;
        EXPECT_EQ(FirstLayer(CurrentBGPic())->type, QZ_LAYER_VECTORPATH) << what;
        const Style changed = StyleOf(1);
        const std::vector<uint32_t> pixels = Window(number);
        number++;

        Open(number);
        Polyline(2, {{0, 0}, {70, 10}, {30, 50}});
        vm->Ok("SetFillStyle", {r.fillStyle});
        if (!r.dash.empty()) vm->Ok("SetDash", r.dash);
        // Only the brush row has a linejoin tag. The row is picked out by its source type.
        if (r.source.type == QZ_LAYER_BRUSH) vm->Ok("SetLineJoin", {PATH_JOINROUND});
        ASSERT_EQ(vm->Run("DrawPath", {2, Number(before, "x"), Number(before, "y"), 0x00FF00}), "") << what;
        // Dashes and line join are put back to the state Open leaves, so the next row starts from
        // the same state.
        vm->Ok("SetDash", {0, -1});
        vm->Ok("SetLineJoin", {PATH_JOINMITER});
        EXPECT_EQ(StyleOf(1), changed) << what;
        EXPECT_TRUE(Window(number) == pixels) << what;
        number++;
    }
    // The current path style is not the table's: a failing path tag changes nothing.
    Open(number);
    Polyline(2, {{0, 0}, {70, 10}, {30, 50}});
    vm->Ok("TextOut", {50, 40, "Ab"});
    const Style before = StyleOf(1);
    const Table refusals[] = {
        {{"type", QZ_LAYER_VECTORPATH}, {"id", 2}, {"vectorengine", "nosuch"}},
        {{"type", QZ_LAYER_VECTORPATH}, {"id", 2}, {"dashes", Arg::List({4, "x"}, 0)}},
        {{"type", QZ_LAYER_VECTORPATH}, {"color", 0x00FF00}},
    };
    for (const Table& tags : refusals) {
        EXPECT_NE(vm->Run("SetLayerStyle", {1, Arg::Table(tags)}), "") << &tags - refusals;
        EXPECT_EQ(StyleOf(1), before) << &tags - refusals;
    }
}

}  // namespace layer_type_change_test
