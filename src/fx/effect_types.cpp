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

// What an effect needs of the content under its area besides the new picture: nothing, a copy on
// one drawing path only (direct: onto the screen, layer: inside the layer), or a copy on both.
enum OldPictureNeed { OLD_NONE, OLD_DIRECT, OLD_LAYER, OLD_ALWAYS };

// One row per family: the types it draws, its entry points, and what the driver must know of it:
// whether it may run inside a layer, whether it drives the layer's opacity, whether it can render
// any frame from scratch, and whether it needs the old picture under the area.
struct EffectFamilyRow {
    int first, last;
    const qzEffectRoutines* routines;
    bool layerSafe;
    bool drivesOpacity;
    bool frameRendered;
    OldPictureNeed oldPicture;
};

// The scroll family moves the picture through the object mover of the command library, which
// installs its routines (SetScrollEffectRoutines); until then the type is refused.
const qzEffectRoutines* scrollRoutines = nullptr;
int SetUpScroll(qzEffectContext* c) { return scrollRoutines ? scrollRoutines->setUp(c) : ERR_WRONGUSAGE; }
int NextScrollFrame(qzEffectContext* c, int32_t* done) {
    return scrollRoutines ? scrollRoutines->next(c, done) : ERR_WRONGUSAGE;
}
void FinishScroll(qzEffectContext* c, int32_t completed) {
    if (scrollRoutines && scrollRoutines->finish) scrollRoutines->finish(c, completed);
}
const qzEffectRoutines kScrollRoutines = {SetUpScroll, NextScrollFrame, nullptr, FinishScroll};

// Columns: first and last type, entry points, layer-safe, drives opacity, frame-rendered, old picture.
const EffectFamilyRow kFamilies[] = {
    {0, 6, &kStripesRoutines, true, false, false, OLD_NONE},             // horizontal stripes
    {7, 13, &kStripesRoutines, true, false, false, OLD_NONE},            // vertical stripes
    {14, 18, &kBlindsRoutines, true, false, false, OLD_NONE},            // horizontal blinds
    {19, 23, &kBlindsRoutines, true, false, false, OLD_NONE},            // vertical blinds
    {24, 24, &kOpenCurtainRoutines, true, false, false, OLD_NONE},       // vertical opening curtain
    {25, 25, &kCloseCurtainRoutines, true, false, false, OLD_NONE},      // vertical closing curtain
    {26, 26, &kOpenCurtainRoutines, true, false, false, OLD_NONE},       // horizontal opening curtain
    {27, 27, &kCloseCurtainRoutines, true, false, false, OLD_NONE},      // horizontal closing curtain
    {28, 28, &kBarsRoutines, true, false, false, OLD_NONE},              // bars
    {29, 29, &kQuartersRoutines, true, false, false, OLD_NONE},          // quarters
    {30, 30, &kRevealRoutines, true, false, false, OLD_NONE},            // reveal from the left
    {31, 31, &kRevealRoutines, true, false, false, OLD_NONE},            // reveal from the right
    {32, 32, &kRevealRoutines, true, false, false, OLD_NONE},            // reveal from the top
    {33, 33, &kRevealRoutines, true, false, false, OLD_NONE},            // reveal from the bottom
    {34, 34, &kDoubleLinesRoutines, true, false, false, OLD_NONE},       // vertical double lines
    {35, 35, &kDoubleLinesRoutines, true, false, false, OLD_NONE},       // horizontal double lines
    {36, 36, &kLinesRoutines, true, false, false, OLD_NONE},             // horizontal lines
    {37, 37, &kLinesRoutines, true, false, false, OLD_NONE},             // vertical lines
    {38, 46, &kGrowRectRoutines, true, false, false, OLD_NONE},          // growing rectangle
    {47, 54, &kScrollRoutines, true, false, false, OLD_NONE},            // scroll
    {55, 69, &kStretchRoutines, true, false, true, OLD_DIRECT},          // stretch and zoom
    {70, 70, &kFlowRoutines, true, false, true, OLD_DIRECT},             // flow from the top
    {71, 71, &kFlowRoutines, true, false, true, OLD_DIRECT},             // flow from the bottom
    {72, 72, &kFlowRoutines, true, false, true, OLD_DIRECT},             // flow from the left
    {73, 73, &kFlowRoutines, true, false, true, OLD_DIRECT},             // flow from the right
    {74, 74, &kOpenGateRoutines, false, false, true, OLD_ALWAYS},        // horizontal opening gate
    {75, 75, &kCloseGateRoutines, false, false, true, OLD_LAYER},        // horizontal closing gate
    {76, 76, &kOpenGateRoutines, false, false, true, OLD_ALWAYS},        // vertical opening gate
    {77, 77, &kCloseGateRoutines, false, false, true, OLD_LAYER},        // vertical closing gate
    {78, 81, &kPushRoutines, false, false, true, OLD_ALWAYS},            // push
    {82, 82, &kPuzzleRoutines, true, false, false, OLD_NONE},            // puzzle
    {83, 83, &kDiagonalRoutines, true, false, false, OLD_NONE},          // diagonal
    {84, 87, &kRollRoutines, true, false, true, OLD_DIRECT},             // roll and wallpaper
    {88, 96, &kShrinkRectRoutines, true, false, false, OLD_NONE},        // shrinking rectangle
    {97, 97, &kClockWipeRoutines, true, false, true, OLD_DIRECT},        // clock wipe
    {98, 98, &kStarRoutines, true, false, true, OLD_DIRECT},             // star
    {99, 100, &kInterlacedPushRoutines, true, false, true, OLD_DIRECT},  // interlaced push
    {101, 104, &kSlideRoutines, false, false, true, OLD_ALWAYS},         // slide
    {105, 105, &kSpiralRoutines, true, false, false, OLD_NONE},          // spiral
    {106, 106, &kSwissRoutines, true, false, false, OLD_NONE},           // swiss
    {107, 107, &kQuadRectRoutines, true, false, false, OLD_NONE},        // quad rectangle
    {108, 109, &kSplitRoutines, true, false, false, OLD_NONE},           // split
    {110, 110, &kUpAndDownRoutines, true, false, false, OLD_NONE},       // up and down
    {111, 112, &kCardRoutines, false, false, true, OLD_ALWAYS},          // card
    {114, 114, &kSunRoutines, true, false, true, OLD_DIRECT},            // sun
    {115, 115, &kCrossfadeRoutines, true, true, true, OLD_ALWAYS},       // crossfade
    {116, 117, &kFadeBlendRoutines, true, true, true, OLD_DIRECT},       // fade and blend
    {118, 119, &kZoomInOutRoutines, false, false, true, OLD_ALWAYS},     // zoom in and out
    {120, 123, &kCrushRoutines, false, false, true, OLD_ALWAYS},         // crush
    {124, 127, &kFlipCoinRoutines, false, false, true, OLD_ALWAYS},      // flip coin
    {128, 131, &kTurnDownRoutines, false, false, true, OLD_ALWAYS},      // turn down
    {132, 132, &kPixelZoomRoutines, true, false, true, OLD_DIRECT},      // pixel zoom
    {133, 133, &kPixelZoomRoutines, false, false, true, OLD_ALWAYS},     // pixel zoom over the old
    {134, 137, &kWaterRoutines, true, true, true, OLD_DIRECT},           // water
    {138, 138, &kStrudelRoutines, true, true, true, OLD_DIRECT},         // strudel
    {139, 139, &kDissolveRoutines, true, false, true, OLD_DIRECT},       // dissolve
};

// The row of the family that draws the type, or null.
const EffectFamilyRow* FamilyOf(int type) {
    for (const EffectFamilyRow& row : kFamilies)
        if (type >= row.first && type <= row.last) return &row;
    return nullptr;
}

const qzEffectStepRoutines* routineTable = nullptr;

}  // namespace

void SetEffectRoutineTable(const qzEffectStepRoutines* table) { routineTable = table; }

const qzEffectStepRoutines* GetEffectRoutineTable() { return routineTable; }

void GetEffectRoutines(int type, qzEffectStepFn* step, qzEffectFreeFn* freeState) {
    *step = nullptr;
    *freeState = nullptr;
    if (routineTable && type >= 0 && type < QZ_EFFECT_TYPE_COUNT) {
        *step = routineTable[type].step;
        *freeState = routineTable[type].freeState;
    }
}

const qzEffectRoutines* GetEffectFamilyRoutines(int type) {
    const EffectFamilyRow* row = FamilyOf(type);
    return row ? row->routines : nullptr;
}

int LoadEffectRoutines(qzEffectContext* context) {
    GetEffectRoutines(context->type, &context->step, &context->freeState);
    context->routines = context->step ? nullptr : GetEffectFamilyRoutines(context->type);
    return context->step || context->routines ? 0 : ERR_WRONGUSAGE;
}

void SetScrollEffectRoutines(const qzEffectRoutines* routines) { scrollRoutines = routines; }

const qzEffectRoutines* GetScrollEffectRoutines() { return scrollRoutines; }

int PickRandomEffect(int layerSafeOnly) {
    for (;;) {
        const int t = static_cast<int>(drand48() * 141.0);
        if (layerSafeOnly && !IsEffectLayerSafe(t)) continue;
        if (t == 113 || t == 140 || t == 141) continue;
        return t;
    }
}

int HiddenEffectType(int type) {
    switch (type) {
    case 24: return 25;
    case 25: return 24;
    case 26: return 27;
    case 27: return 26;
    case 30: return 31;
    case 31: return 30;
    case 32: return 33;
    case 33: return 32;
    default: break;
    }
    if (type >= 38 && type <= 46) return type + 50;
    if (type >= 88 && type <= 96) return type - 50;
    return type;
}

int IsScrollEffect(int type) { return type >= 47 && type <= 54; }

int IsEffectLayerSafe(int type) {
    const EffectFamilyRow* row = FamilyOf(type);
    return !row || row->layerSafe ? 1 : 0;
}

int EffectDrivesOpacity(int type) {
    const EffectFamilyRow* row = FamilyOf(type);
    return row && row->drivesOpacity ? 1 : 0;
}

int IsEffectFrameRendered(int type) {
    const EffectFamilyRow* row = FamilyOf(type);
    return row && row->frameRendered ? 1 : 0;
}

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

int EffectNeedsOldImage(int type, int viaLayer) {
    const EffectFamilyRow* row = FamilyOf(type);
    if (!row) return 0;
    switch (row->oldPicture) {
    case OLD_ALWAYS: return 1;
    case OLD_DIRECT: return viaLayer ? 0 : 1;
    case OLD_LAYER: return viaLayer ? 1 : 0;
    case OLD_NONE: break;
    }
    return 0;
}
