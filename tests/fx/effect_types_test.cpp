// The effect types: the constants scripts name them by, the classes, the swap for hidden objects,
// the columns the driver reads, the family rows and the random choice.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "base/error_codes.h"
#include "fx/effect_context.h"
#include "fx/effect_stand_ins.h"
#include "fx/effect_types.h"
#include "vm/vm_aux.h"

namespace effect_types_test {

TEST(EffectTypes, ConstantsNameEveryTypeOnce) {
    int rows = 0;
    std::set<std::string> names;
    std::set<int> types;
    for (const qzConstantRow* row = kEffectTypeConstants; row->name; row++) {
        rows++;
        EXPECT_EQ(row->string, nullptr) << row->name;
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        types.insert(static_cast<int>(row->number));
    }
    EXPECT_EQ(rows, 145);
    for (int t = 0; t <= 139; t++) EXPECT_EQ(types.count(t), t == 113 ? 0u : 1u) << t;
    EXPECT_EQ(types.count(QZ_EFFECT_RANDOM), 1u);
    EXPECT_EQ(types.count(-1), 1u);
    auto value = [](const char* name) {
        for (const qzConstantRow* row = kEffectTypeConstants; row->name; row++)
            if (!strcmp(row->name, name)) return static_cast<int>(row->number);
        return -99;
    };
    const struct {
        const char* name;
        int type;
    } kCases[] = {{"SCROLLLEFT", 47},        {"SCROLLWEST", 47},  {"SCROLLSOUTH", 50},   {"BARS", 28},
                  {"DISSOLVE", 139},         {"SUN", 114},        {"RANDOMEFFECT", 140}, {"RANDOMPARAMETER", -1},
                  {"RECTBACKNORTHWEST", 96}, {"CARDBOTTOM", 112}, {"HLOWFLIPCOIN", 127}};
    for (const auto& c : kCases) EXPECT_EQ(value(c.name), c.type) << c.name;
}

TEST(EffectTypes, ClassesAndHiddenSwap) {
    int unsafe = 0, opacity = 0, rendered = 0;
    for (int t = 0; t <= 139; t++) {
        unsafe += !IsEffectLayerSafe(t);
        opacity += EffectDrivesOpacity(t);
        rendered += IsEffectFrameRendered(t);
    }
    EXPECT_EQ(unsafe, 29);
    EXPECT_EQ(opacity, 8);
    EXPECT_EQ(rendered, 27 + 4 + 8 + 2 + 26);
    const int kUnsafe[] = {74, 81, 101, 104, 111, 112, 118, 131, 133};
    for (int t : kUnsafe) EXPECT_EQ(IsEffectLayerSafe(t), 0) << t;
    const int kSafe[] = {0, 73, 82, 100, 105, 110, 114, 117, 132, 134, 139};
    for (int t : kSafe) EXPECT_EQ(IsEffectLayerSafe(t), 1) << t;

    const int kSwap[][2] = {{24, 25}, {25, 24}, {26, 27}, {27, 26}, {30, 31}, {31, 30}, {32, 33}, {33, 32},
                            {38, 88}, {46, 96}, {88, 38}, {96, 46}, {28, 28}, {29, 29}, {47, 47}, {97, 97}};
    for (const auto& s : kSwap) EXPECT_EQ(HiddenEffectType(s[0]), s[1]) << s[0];
    EXPECT_TRUE(IsScrollEffect(47) && IsScrollEffect(54) && !IsScrollEffect(46) && !IsScrollEffect(55));
}

TEST(EffectTypes, OldImageByTypeAndPath) {
    const struct {
        int type, direct, layered;
    } kCases[] = {{0, 0, 0},   {55, 1, 0},  {73, 1, 0},  {74, 1, 1},  {75, 0, 1},  {77, 0, 1},
                  {78, 1, 1},  {82, 0, 0},  {84, 1, 0},  {97, 1, 0},  {101, 1, 1}, {105, 0, 0},
                  {114, 1, 0}, {115, 1, 1}, {116, 1, 0}, {133, 1, 1}, {132, 1, 0}, {139, 1, 0}};
    for (const auto& c : kCases) {
        EXPECT_EQ(EffectNeedsOldImage(c.type, 0), c.direct) << c.type;
        EXPECT_EQ(EffectNeedsOldImage(c.type, 1), c.layered) << c.type;
    }
}

// Families draw every named type, 113 runs as a random type; a test's stand-ins replace the
// routines of a whole family until the family's own are put back.
TEST(EffectTypes, FamiliesDrawNamedTypesAndTakeStandIns) {
    for (int t = -1; t <= 142; t++) {
        const bool named = t >= 0 && t <= 139 && t != 113;
        EXPECT_EQ(GetEffectFamilyRoutines(t) != nullptr, named) << t;
        EXPECT_EQ(RunsAsRandomEffect(t), t == 113 ? 1 : 0) << t;
    }
    const qzEffectRoutines* own = GetEffectFamilyRoutines(5);
    static const qzEffectRoutines standIn = {[](qzEffectContext*) { return 0; }, nullptr, nullptr, nullptr};
    OverrideEffectRoutines(5, &standIn);
    qzEffectContext c = {};
    for (int t : {0, 5, 6}) {
        c.type = t;
        EXPECT_EQ(LoadEffectRoutines(&c), 0);
        EXPECT_EQ(c.routines, &standIn) << t;
    }
    c.type = 7;
    EXPECT_EQ(LoadEffectRoutines(&c), 0);
    EXPECT_NE(c.routines, &standIn);
    OverrideEffectRoutines(5, nullptr);
    EXPECT_EQ(GetEffectFamilyRoutines(0), own);
    for (int t : {113, 140, -1}) {
        c.type = t;
        EXPECT_EQ(LoadEffectRoutines(&c), ERR_WRONGUSAGE) << t;
    }
}

// What the driver asks of a type besides its family's routines, each one column of the family
// row: the picture's mask kept, a hidden object drawn through its layer, the old picture of a
// hiding effect keeping the layer, the type's place in its family, the type inside a layer.
TEST(EffectTypes, DriverColumnsByType) {
    const auto in = [](int t, int a, int b) { return t >= a && t <= b; };
    for (int t = 0; t <= 139; t++) {
        const bool drawnAsIs =
            in(t, 55, 73) || in(t, 84, 87) || t == 99 || t == 100 || t == 116 || t == 117 || t == 132 || t == 133;
        EXPECT_EQ(HidesThroughEffectLayer(t), drawnAsIs ? 1 : 0) << t;
        EXPECT_EQ(KeepsEffectPictureMask(t), drawnAsIs || in(t, 47, 54) ? 1 : 0) << t;
        const bool keepsLayer = t == 97 || t == 98 || t == 114 || t == 116 || t == 117 || in(t, 134, 139);
        EXPECT_EQ(HiddenOldImageKeepsLayer(t, 0), keepsLayer || t == 115 ? 1 : 0) << t;
        EXPECT_EQ(HiddenOldImageKeepsLayer(t, 1), keepsLayer ? 1 : 0) << t;
        EXPECT_EQ(LayerSafeEffectType(t, 0), IsEffectLayerSafe(t) ? t : 0) << t;
        EXPECT_EQ(LayerSafeEffectType(t, 1), IsEffectLayerSafe(t) ? t : t == 133 ? 132 : 0) << t;
    }
    const int kVariant[][2] = {{47, 0}, {50, 3}, {54, 7}, {0, 0}, {6, 6}, {7, 0}, {69, 14}, {139, 0}, {-1, 0}};
    for (const auto& v : kVariant) EXPECT_EQ(EffectVariant(v[0]), v[1]) << v[0];
    // Every type of a row finds that row: the rows do not overlap.
    for (int t = 0; t <= 139; t++) {
        const qzEffectFamily* row = EffectFamilyOf(t);
        ASSERT_NE(row, nullptr) << t;
        for (int u = row->first; u <= row->last; u++) EXPECT_EQ(EffectFamilyOf(u), row) << t << " " << u;
    }
}

TEST(EffectTypes, RandomPickCoversItsClassOnly) {
    for (int layerSafe = 0; layerSafe <= 1; layerSafe++) {
        std::set<int> seen;
        for (int i = 0; i < 20000; i++) {
            const int t = PickRandomEffect(layerSafe);
            ASSERT_TRUE(t >= 0 && t <= 139 && t != 113) << t;
            if (layerSafe) {
                ASSERT_EQ(IsEffectLayerSafe(t), 1) << t;
            }
            seen.insert(t);
        }
        EXPECT_EQ(seen.size(), layerSafe ? 110u : 139u);
    }
}

}  // namespace effect_types_test
