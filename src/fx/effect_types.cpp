/*
 * Maps each effect type number to one row of a family table and answers every per-type question by
 * finding the row whose range holds the number. A row gives a closed range of numbers that share
 * set-up, frame and finish routines, plus flags for how they draw: whether they may run inside a
 * layer, whether they drive opacity, when they need the old picture, and how far a hidden variant
 * shifts the number. The numbers 0 to 139 each fall in exactly one row. The scroll row points at
 * forwarding routines whose real targets are installed at run time, and kEffectTypeConstants gives
 * the script names of the numbers.
 */
#include "fx/effect_types.h"

#include <cstdlib>

#include "base/error_codes.h"
#include "fx/effect_picture.h"
#include "fx/fx_bars.h"
#include "fx/fx_clock.h"
#include "fx/fx_crossfade.h"
#include "fx/fx_crush.h"
#include "fx/fx_curtains.h"
#include "fx/fx_dissolve.h"
#include "fx/fx_fade.h"
#include "fx/fx_flipcoin.h"
#include "fx/fx_flow.h"
#include "fx/fx_gates.h"
#include "fx/fx_pixelzoom.h"
#include "fx/fx_push.h"
#include "fx/fx_puzzle.h"
#include "fx/fx_rects.h"
#include "fx/fx_roll.h"
#include "fx/fx_spiral.h"
#include "fx/fx_star.h"
#include "fx/fx_strangepush.h"
#include "fx/fx_stretch.h"
#include "fx/fx_stripes.h"
#include "fx/fx_strudel.h"
#include "fx/fx_sun.h"
#include "fx/fx_swiss.h"
#include "fx/fx_turndown.h"
#include "fx/fx_water.h"
#include "fx/fx_zoominout.h"
#include "vm/vm_aux.h"

namespace {

// The scroll family moves the picture through the object mover of the command library, which
// installs its routines (SetScrollEffectRoutines); until then the type is refused.
const qzEffectRoutines* scrollRoutines = nullptr;
// Forwards to the installed set-up routine; before SetScrollEffectRoutines has run, types 47 to 54
// fail here with ERR_WRONGUSAGE.
int SetUpScroll(qzEffectContext* c) { return scrollRoutines ? scrollRoutines->setUp(c) : ERR_WRONGUSAGE; }
// Likewise for each frame; without installed routines it returns the error and leaves done
// untouched.
int NextScrollFrame(qzEffectContext* c, int32_t* done) {
    return scrollRoutines ? scrollRoutines->next(c, done) : ERR_WRONGUSAGE;
}
// The installed finish routine may be null, so it is checked as well; with either one missing,
// finishing does nothing.
void FinishScroll(qzEffectContext* c, int32_t completed) {
    if (scrollRoutines && scrollRoutines->finish) scrollRoutines->finish(c, completed);
}
// The scroll row refers to this fixed forwarding set, so installing or replacing routines later
// needs no change to kFamilies.
const qzEffectRoutines kScrollRoutines = {SetUpScroll, NextScrollFrame, nullptr, FinishScroll};

// Columns: first and last type, entry points, layer-safe, drives opacity, frame-rendered, old
// picture, keeps the picture's mask, hides through the layer, hiding keeps the layer in the old
// picture, hidden shift, scroll, runs as random.
qzEffectFamily kFamilies[] = {
    // horizontal stripes
    {0, 6, &kStripesRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // vertical stripes
    {7, 13, &kStripesRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // horizontal blinds
    {14, 18, &kBlindsRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // vertical blinds
    {19, 23, &kBlindsRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // vertical opening curtain
    {24, 24, &kOpenCurtainRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 1, false, false},
    // vertical closing curtain
    {25, 25, &kCloseCurtainRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, -1, false, false},
    // horizontal opening curtain
    {26, 26, &kOpenCurtainRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 1, false, false},
    // horizontal closing curtain
    {27, 27, &kCloseCurtainRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, -1, false, false},
    // bars
    {28, 28, &kBarsRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // quarters
    {29, 29, &kQuartersRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // reveal from the left
    {30, 30, &kRevealRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 1, false, false},
    // reveal from the right
    {31, 31, &kRevealRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, -1, false, false},
    // reveal from the top
    {32, 32, &kRevealRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 1, false, false},
    // reveal from the bottom
    {33, 33, &kRevealRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, -1, false, false},
    // vertical double lines
    {34, 34, &kDoubleLinesRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // horizontal double lines
    {35, 35, &kDoubleLinesRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // horizontal lines
    {36, 36, &kLinesRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // vertical lines
    {37, 37, &kLinesRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // growing rectangle
    {38, 46, &kGrowRectRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 50, false, false},
    // scroll
    {47, 54, &kScrollRoutines, true, false, false, QZ_OLD_NONE, true, false, QZ_OLD_NONE, 0, true, false},
    // stretch and zoom
    {55, 69, &kStretchRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // flow from the top
    {70, 70, &kFlowRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // flow from the bottom
    {71, 71, &kFlowRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // flow from the left
    {72, 72, &kFlowRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // flow from the right
    {73, 73, &kFlowRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // horizontal opening gate
    {74, 74, &kOpenGateRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // horizontal closing gate
    {75, 75, &kCloseGateRoutines, false, false, true, QZ_OLD_LAYER, false, false, QZ_OLD_NONE, 0, false, false},
    // vertical opening gate
    {76, 76, &kOpenGateRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // vertical closing gate
    {77, 77, &kCloseGateRoutines, false, false, true, QZ_OLD_LAYER, false, false, QZ_OLD_NONE, 0, false, false},
    // push
    {78, 81, &kPushRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // puzzle
    {82, 82, &kPuzzleRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // diagonal
    {83, 83, &kDiagonalRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // roll and wallpaper
    {84, 87, &kRollRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // shrinking rectangle
    {88, 96, &kShrinkRectRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, -50, false, false},
    // clock wipe
    {97, 97, &kClockWipeRoutines, true, false, true, QZ_OLD_DIRECT, false, false, QZ_OLD_ALWAYS, 0, false, false},
    // star
    {98, 98, &kStarRoutines, true, false, true, QZ_OLD_DIRECT, false, false, QZ_OLD_ALWAYS, 0, false, false},
    // interlaced push
    {99, 100, &kInterlacedPushRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // slide
    {101, 104, &kSlideRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // spiral
    {105, 105, &kSpiralRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // swiss
    {106, 106, &kSwissRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // quad rectangle
    {107, 107, &kQuadRectRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // split
    {108, 109, &kSplitRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // up and down
    {110, 110, &kUpAndDownRoutines, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, false},
    // card
    {111, 112, &kCardRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // taken as a random type
    {113, 113, nullptr, true, false, false, QZ_OLD_NONE, false, false, QZ_OLD_NONE, 0, false, true},
    // sun
    {114, 114, &kSunRoutines, true, false, true, QZ_OLD_DIRECT, false, false, QZ_OLD_ALWAYS, 0, false, false},
    // crossfade
    {115, 115, &kCrossfadeRoutines, true, true, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_DIRECT, 0, false, false},
    // fade and blend
    {116, 117, &kFadeBlendRoutines, true, true, true, QZ_OLD_DIRECT, true, true, QZ_OLD_ALWAYS, 0, false, false},
    // zoom in and out
    {118, 119, &kZoomInOutRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // crush
    {120, 123, &kCrushRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // flip coin
    {124, 127, &kFlipCoinRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // turn down
    {128, 131, &kTurnDownRoutines, false, false, true, QZ_OLD_ALWAYS, false, false, QZ_OLD_NONE, 0, false, false},
    // pixel zoom
    {132, 132, &kPixelZoomRoutines, true, false, true, QZ_OLD_DIRECT, true, true, QZ_OLD_NONE, 0, false, false},
    // pixel zoom over the old
    {133, 133, &kPixelZoomRoutines, false, false, true, QZ_OLD_ALWAYS, true, true, QZ_OLD_NONE, 0, false, false},
    // water
    {134, 137, &kWaterRoutines, true, true, true, QZ_OLD_DIRECT, false, false, QZ_OLD_ALWAYS, 0, false, false},
    // strudel
    {138, 138, &kStrudelRoutines, true, true, true, QZ_OLD_DIRECT, false, false, QZ_OLD_ALWAYS, 0, false, false},
    // dissolve
    {139, 139, &kDissolveRoutines, true, false, true, QZ_OLD_DIRECT, false, false, QZ_OLD_ALWAYS, 0, false, false},
};

}  // namespace

// Linear search in table order for the first row whose inclusive first..last range holds type;
// rows do not overlap, so it is the only match. For example, 50 finds the scroll row 47..54, and a
// negative number or one above 139 finds nothing and returns null.
qzEffectFamily* EffectFamilyOf(int type) {
    for (qzEffectFamily& row : kFamilies)
        if (type >= row.first && type <= row.last) return &row;
    return nullptr;
}

// Null both for numbers with no row and for 113, whose row has no routines.
const qzEffectRoutines* GetEffectFamilyRoutines(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row ? row->routines : nullptr;
}

// The lookup's result is stored even when it is null, so a failed load also clears any routines
// the context held before; 113 and unknown types give ERR_WRONGUSAGE.
int LoadEffectRoutines(qzEffectContext* context) {
    context->routines = GetEffectFamilyRoutines(context->type);
    return context->routines ? 0 : ERR_WRONGUSAGE;
}

// Only the pointer is kept, so the routines must stay alive while scroll effects can run; passing
// null makes the scroll types refuse set-up again.
void SetScrollEffectRoutines(const qzEffectRoutines* routines) { scrollRoutines = routines; }

// The currently installed scroll routines, or null if none were installed.
const qzEffectRoutines* GetScrollEffectRoutines() { return scrollRoutines; }

// With layerSafeOnly, only rows marked layer-safe are accepted. The loop has no bound and ends
// only when a draw hits an acceptable row; many rows qualify, type 0 among them.
int PickRandomEffect(int layerSafeOnly) {
    // Draws from 0 to RANDOMEFFECT itself: a draw that no family draws, or that is not layer-safe
    // when asked, is drawn again.
    for (;;) {
        // drand48 gives a value in [0, 1); scaled by QZ_EFFECT_TYPE_COUNT + 1 and truncated, the
        // draw ranges from 0 to QZ_EFFECT_TYPE_COUNT inclusive, each number equally likely.
        const int t = static_cast<int>(drand48() * double(QZ_EFFECT_TYPE_COUNT + 1));
        const qzEffectFamily* row = EffectFamilyOf(t);
        // Numbers without a row and the row marked to run as random (113) are drawn again, so the
        // result is never the random type itself.
        if (!row || row->runsRandom) continue;
        // For example, a draw of 74, the opening gate whose row is not layer-safe, is drawn again
        // when only layer-safe types are wanted.
        if (layerSafeOnly && !row->layerSafe) continue;
        return t;
    }
}

// In the table only the row 113..113 carries runsRandom; every other number, known or not, gives
// 0.
int RunsAsRandomEffect(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row && row->runsRandom ? 1 : 0;
}

// The shift turns a type into its hidden counterpart: opening curtains +1 and closing ones -1 (24
// gives 25, 25 gives 24), reveals likewise (30 gives 31, 33 gives 32), and growing rectangles +50
// onto shrinking ones (38 gives 88, 96 gives 46). Types with no row and rows with shift 0 come
// back unchanged.
int HiddenEffectType(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row ? type + row->hiddenShift : type;
}

// Only the row 47..54 is marked as scroll.
int IsScrollEffect(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row && row->scroll ? 1 : 0;
}

// The position of the type inside its family: 50 in the row 47..54 gives 3. Types with no row give
// 0.
int EffectVariant(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row ? type - row->first : 0;
}

// Reads the row's flag for keeping the picture's mask; types with no row give 0.
int KeepsEffectPictureMask(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row && row->keepsPictureMask ? 1 : 0;
}

// Reads the row's flag for hiding through the layer; types with no row give 0.
int HidesThroughEffectLayer(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row && row->hidesThroughLayer ? 1 : 0;
}

// Layer-safe types come back unchanged, including types with no row, which IsEffectLayerSafe
// counts as safe.
int LayerSafeEffectType(int type, int inLayer) {
    // A layer has no old picture for the pixel zoom over the old one to coarsen first: it zooms
    // the object alone. Any other type that may not run there runs as horizontal stripes.
    constexpr int pixelZoom = 132, pixelZoomOverOld = 133;
    if (IsEffectLayerSafe(type)) return type;
    // Only 133 inside a layer becomes 132; 133 outside a layer and every other unsafe type, such
    // as 74, become kFamilies[0].first, which is 0.
    return inLayer && type == pixelZoomOverOld ? pixelZoom : kFamilies[0].first;
}

// Unlike the other queries, a type with no row answers 1 here, so unknown numbers are treated as
// allowed in a layer.
int IsEffectLayerSafe(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return !row || row->layerSafe ? 1 : 0;
}

// In the table this holds for crossfade 115, fade and blend 116..117, water 134..137 and strudel
// 138; PrepareEffectLayer gives these alpha bitmaps rather than masks.
int EffectDrivesOpacity(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row && row->drivesOpacity ? 1 : 0;
}

// Reads the row's frame-rendered flag; types with no row give 0.
int IsEffectFrameRendered(int type) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row && row->frameRendered ? 1 : 0;
}

// Script names for the type numbers, ended by a row with a null name, where readers must stop.
// Some numbers carry two names (SCROLLLEFT and SCROLLWEST are both 47). 113 has no name here,
// while the random entries use QZ_EFFECT_RANDOM and QZ_EFFECT_RANDOMPARAMETER.
const qzConstantRow kEffectTypeConstants[] = {
    {"HSTRIPES", nullptr, 0},
    {"HSTRIPES2", nullptr, 1},
    {"HSTRIPES4", nullptr, 2},
    {"HSTRIPES8", nullptr, 3},
    {"HSTRIPES16", nullptr, 4},
    {"HSTRIPES32", nullptr, 5},
    {"HSTRIPES64", nullptr, 6},
    {"VSTRIPES", nullptr, 7},
    {"VSTRIPES2", nullptr, 8},
    {"VSTRIPES4", nullptr, 9},
    {"VSTRIPES8", nullptr, 10},
    {"VSTRIPES16", nullptr, 11},
    {"VSTRIPES32", nullptr, 12},
    {"VSTRIPES64", nullptr, 13},
    {"HBLINDS8", nullptr, 14},
    {"HBLINDS16", nullptr, 15},
    {"HBLINDS32", nullptr, 16},
    {"HBLINDS64", nullptr, 17},
    {"HBLINDS128", nullptr, 18},
    {"VBLINDS8", nullptr, 19},
    {"VBLINDS16", nullptr, 20},
    {"VBLINDS32", nullptr, 21},
    {"VBLINDS64", nullptr, 22},
    {"VBLINDS128", nullptr, 23},
    {"VOPENCURTAIN", nullptr, 24},
    {"VCLOSECURTAIN", nullptr, 25},
    {"HOPENCURTAIN", nullptr, 26},
    {"HCLOSECURTAIN", nullptr, 27},
    {"BARS", nullptr, 28},
    {"QUARTERS", nullptr, 29},
    {"REVEALLEFT", nullptr, 30},
    {"REVEALRIGHT", nullptr, 31},
    {"REVEALTOP", nullptr, 32},
    {"REVEALBOTTOM", nullptr, 33},
    {"VLINES2", nullptr, 34},
    {"HLINES2", nullptr, 35},
    {"HLINES", nullptr, 36},
    {"VLINES", nullptr, 37},
    {"RECTCENTER", nullptr, 38},
    {"RECTNORTH", nullptr, 39},
    {"RECTNORTHEAST", nullptr, 40},
    {"RECTEAST", nullptr, 41},
    {"RECTSOUTHEAST", nullptr, 42},
    {"RECTSOUTH", nullptr, 43},
    {"RECTSOUTHWEST", nullptr, 44},
    {"RECTWEST", nullptr, 45},
    {"RECTNORTHWEST", nullptr, 46},
    {"SCROLLLEFT", nullptr, 47},
    {"SCROLLWEST", nullptr, 47},
    {"SCROLLRIGHT", nullptr, 48},
    {"SCROLLEAST", nullptr, 48},
    {"SCROLLTOP", nullptr, 49},
    {"SCROLLNORTH", nullptr, 49},
    {"SCROLLBOTTOM", nullptr, 50},
    {"SCROLLSOUTH", nullptr, 50},
    {"SCROLLNORTHEAST", nullptr, 51},
    {"SCROLLSOUTHEAST", nullptr, 52},
    {"SCROLLSOUTHWEST", nullptr, 53},
    {"SCROLLNORTHWEST", nullptr, 54},
    {"STRETCHLEFT", nullptr, 55},
    {"STRETCHRIGHT", nullptr, 56},
    {"STRETCHTOP", nullptr, 57},
    {"STRETCHBOTTOM", nullptr, 58},
    {"HSTRETCHCENTER", nullptr, 59},
    {"VSTRETCHCENTER", nullptr, 60},
    {"ZOOMCENTER", nullptr, 61},
    {"ZOOMNORTH", nullptr, 62},
    {"ZOOMNORTHEAST", nullptr, 63},
    {"ZOOMEAST", nullptr, 64},
    {"ZOOMSOUTHEAST", nullptr, 65},
    {"ZOOMSOUTH", nullptr, 66},
    {"ZOOMSOUTHWEST", nullptr, 67},
    {"ZOOMWEST", nullptr, 68},
    {"ZOOMNORTHWEST", nullptr, 69},
    {"HFLOWTOP", nullptr, 70},
    {"HFLOWBOTTOM", nullptr, 71},
    {"VFLOWLEFT", nullptr, 72},
    {"VFLOWRIGHT", nullptr, 73},
    {"HOPENGATE", nullptr, 74},
    {"HCLOSEGATE", nullptr, 75},
    {"VOPENGATE", nullptr, 76},
    {"VCLOSEGATE", nullptr, 77},
    {"PUSHLEFT", nullptr, 78},
    {"PUSHRIGHT", nullptr, 79},
    {"PUSHTOP", nullptr, 80},
    {"PUSHBOTTOM", nullptr, 81},
    {"PUZZLE", nullptr, 82},
    {"DIAGONAL", nullptr, 83},
    {"ROLLTOP", nullptr, 84},
    {"ROLLLEFT", nullptr, 85},
    {"WALLPAPERTOP", nullptr, 86},
    {"WALLPAPERLEFT", nullptr, 87},
    {"RECTBACKCENTER", nullptr, 88},
    {"RECTBACKNORTH", nullptr, 89},
    {"RECTBACKNORTHEAST", nullptr, 90},
    {"RECTBACKEAST", nullptr, 91},
    {"RECTBACKSOUTHEAST", nullptr, 92},
    {"RECTBACKSOUTH", nullptr, 93},
    {"RECTBACKSOUTHWEST", nullptr, 94},
    {"RECTBACKWEST", nullptr, 95},
    {"RECTBACKNORTHWEST", nullptr, 96},
    {"CLOCKWIPE", nullptr, 97},
    {"STAR", nullptr, 98},
    {"HSTRANGEPUSH", nullptr, 99},
    {"VSTRANGEPUSH", nullptr, 100},
    {"SLIDELEFT", nullptr, 101},
    {"SLIDERIGHT", nullptr, 102},
    {"SLIDETOP", nullptr, 103},
    {"SLIDEBOTTOM", nullptr, 104},
    {"SPIRAL", nullptr, 105},
    {"SWISS", nullptr, 106},
    {"QUADRECT", nullptr, 107},
    {"HSPLIT", nullptr, 108},
    {"VSPLIT", nullptr, 109},
    {"UPNDOWN", nullptr, 110},
    {"CARDTOP", nullptr, 111},
    {"CARDBOTTOM", nullptr, 112},
    {"SUN", nullptr, 114},
    {"CROSSFADE", nullptr, 115},
    {"FADE", nullptr, 116},
    {"BLEND", nullptr, 117},
    {"ZOOMIN", nullptr, 118},
    {"ZOOMOUT", nullptr, 119},
    {"CRUSHLEFT", nullptr, 120},
    {"CRUSHRIGHT", nullptr, 121},
    {"CRUSHTOP", nullptr, 122},
    {"CRUSHBOTTOM", nullptr, 123},
    {"VFLIPCOIN", nullptr, 124},
    {"VLOWFLIPCOIN", nullptr, 125},
    {"HFLIPCOIN", nullptr, 126},
    {"HLOWFLIPCOIN", nullptr, 127},
    {"TURNDOWNTOP", nullptr, 128},
    {"TURNDOWNBOTTOM", nullptr, 129},
    {"TURNDOWNLEFT", nullptr, 130},
    {"TURNDOWNRIGHT", nullptr, 131},
    {"PIXELZOOM1", nullptr, 132},
    {"PIXELZOOM2", nullptr, 133},
    {"WATER1", nullptr, 134},
    {"WATER2", nullptr, 135},
    {"WATER3", nullptr, 136},
    {"WATER4", nullptr, 137},
    {"STRUDEL", nullptr, 138},
    {"DISSOLVE", nullptr, 139},
    {"RANDOMEFFECT", nullptr, QZ_EFFECT_RANDOM},
    {"RANDOMPARAMETER", nullptr, QZ_EFFECT_RANDOMPARAMETER},
    {nullptr, nullptr, 0},
};

namespace {

// 1 when the need holds on the drawing path.
int NeededOnPath(qzOldPictureNeed need, int viaLayer) {
    // A row's need is checked against the current path. For example, the opening gate's
    // QZ_OLD_ALWAYS gives 1 on both paths, while the closing gate's QZ_OLD_LAYER gives 1 only when
    // drawing through a layer.
    switch (need) {
    case QZ_OLD_ALWAYS: return 1;
    case QZ_OLD_DIRECT: return viaLayer ? 0 : 1;
    case QZ_OLD_LAYER: return viaLayer ? 1 : 0;
    case QZ_OLD_NONE: break;
    }
    // QZ_OLD_NONE, and any value outside the four cases, come out as not needed.
    return 0;
}

}  // namespace

// Reads the row's old-picture column for the path; for example, stretch 55 (QZ_OLD_DIRECT) needs
// the old picture only when drawn directly. Types with no row give 0.
int EffectNeedsOldImage(int type, int viaLayer) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row ? NeededOnPath(row->oldPicture, viaLayer) : 0;
}

// Reads the row's column for whether a hidden effect keeps the layer in the old picture; crossfade
// 115 (QZ_OLD_DIRECT) gives 1 only on the direct path, and clock wipe 97 (QZ_OLD_ALWAYS) on both
// paths.
int HiddenOldImageKeepsLayer(int type, int viaLayer) {
    const qzEffectFamily* row = EffectFamilyOf(type);
    return row ? NeededOnPath(row->hiddenOldKeepsLayer, viaLayer) : 0;
}
