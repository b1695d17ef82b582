// The brush commands that run an image filter of the graphics core over a raster brush in place,
// and those that make shadow and border brushes. Every argument is checked before the brush is
// looked up; the lookup refuses the selected output, vector and hardware brushes, and gives the
// layers that show the brush their own copy first.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "gfx/color_bitmap.h"
#include "gfx/distort.h"
#include "gfx/distort_bitmap.h"
#include "gfx/filter_bitmap.h"
#include "gfx/flip_pixelate.h"
#include "gfx/opacity_blit.h"
#include "gfx/quantize_bitmap.h"
#include "gfx/wave_bitmap.h"
#include "image/brush.h"
#include "image/brush_filters.h"
#include "image/brush_transform.h"
#include "libs/brush/brush_process_commands.h"
#include "runtime/arg_check.h"
#include "runtime/object_id.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// A level of 0..255: a number, or a percentage string taken of 255; clamped.
int LevelArg(VmState* state, int index) {
    const double value = CheckPercentArg(state, index, 255, 0, nullptr);
    // NaN fails this comparison too, so a NaN level becomes 0 just as any negative level does.
    if (!(value > 0)) return 0;
    // The cast truncates. For example, "50%" gives 127.5 from the percentage step and ends as
    // level 127.
    return value > 255 ? 255 : (int)value;
}

// The kernels take whole numbers; script values beyond them saturate.
int IntArg(double value) { return VmTruncateNumber(value); }

// BlurBrush, EmbossBrush, EdgeBrush and SharpenBrush: the convolution engine in one mode.
int ConvolveCommand(VmState* state, char mode, bool withSigma) {
    // Emboss, edge and sharpen take only the id and a radius. Blur takes a third argument, its
    // sigma.
    VmCheckArgCount(state, 1, withSigma ? 3 : 2, 0, 0);
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const double radius = VmOptNumber(state, 2, 0);
    // Edge mode 'g' runs with sigma 0 and the other modes with 1. Only blur replaces that value
    // from the script.
    double sigma = mode == 'g' ? 0.0 : 1.0;
    // When blur's sigma is not given, it is a third of the radius: radius 6 gives sigma 2.
    if (withSigma) sigma = VmOptNumber(state, 3, radius / 3);
    // A negative or NaN radius is refused before the brush lookup, so a bad call changes no brush
    // and copies nothing for the layers.
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    // The kernel covers the whole brush rectangle from 0,0 and writes into the brush's bitmap and
    // alpha channel in place.
    return BlurBitMap(brush->bitmap, brush->alpha, 0, 0, brush->width, brush->height, radius, sigma, mode);
}

// The distortion commands: up to maxParams numbers after the id (at least minParams), then the
// smooth flag at the argument after the last possible parameter.
int DistortCommand(VmState* state, int method, int minParams, int maxParams) {
    // The lowest count is the id plus minParams. The highest is the id, maxParams numbers and the
    // smooth flag.
    VmCheckArgCount(state, 1 + minParams, maxParams + 2, 0, 0);
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // Arguments after the id count as parameters, up to maxParams. When all maxParams numbers and
    // the flag are given, the clamp stops the flag being read as a parameter. The flag is found
    // only at position maxParams + 2, so with fewer numbers any trailing value is taken as a
    // parameter. Example: barrel with the id and three numbers gives top 4 and given 3, and the
    // flag is looked for at argument 12.
    const int given = std::min(VmGetTop(state) - 1, maxParams);
    // Ten slots hold barrel's maximum of 10, the largest of the four commands. Slots not given
    // stay zero.
    double params[10] = {};
    for (int i = 0; i < given; i++) params[i] = VmCheckNumber(state, 2 + i);
    // Any nonzero integer turns smoothing on. The default is off.
    const int smooth = VmOptInteger(state, maxParams + 2, 0) != 0;
    qzBrush* brush = CheckChangedBrush(state, id);
    int count = given;
    // Perspective always hands eight values to the distortion, however many the script gave.
    if (method == DISTORT_PERSPECTIVE) {
        // Target corners not given stay where the brush's own corners are.
        const double corners[8] = {
            0, 0, (double)brush->width, 0, (double)brush->width, (double)brush->height, 0, (double)brush->height};
        // Example: on a 100x50 brush with two numbers given, params 2..7 become 100, 0, 100, 50,
        // 0, 50, the last three corners unmoved.
        for (int i = given; i < 8; i++) params[i] = corners[i];
        count = 8;
    } else if (method == DISTORT_BARREL && given == 3) {
        // Three coefficients: the fourth keeps the centre's scale, d = 1 - (a + b + c).
        params[3] = 1.0 - (params[0] + params[1] + params[2]);
        count = 4;
    }
    qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // The distortion builds new bitmaps in the three out pointers and leaves the brush's own ones
    // as input.
    const int error =
        DistortBitMap(brush->bitmap, brush->mask, brush->alpha, method, params, count, smooth, &bitmap, &mask, &alpha);
    if (error) return error;
    // The new size is taken from the distorted bitmap, because the result may be larger or smaller
    // than the brush.
    ReplaceBrushBitmaps(brush, bitmap, mask, alpha, bitmap->width, bitmap->height);
    // When the result carries a mask but the brush had no key colour, which is a negative value,
    // it gets the blank-brush key.
    if (brush->mask && brush->transparentColor < 0) brush->transparentColor = QZ_BLANKBRUSH_KEY;
    return 0;
}

// CreateShadowBrush and CreateBorderBrush.
int ShadowCommand(VmState* state, int border) {
    // The arguments are target id, source brush and colour, then an optional radius (default 5)
    // and sigma (default a third of the radius).
    VmCheckArgCount(state, 3, 5, 0, 0);
    // The target is a numeric id, so it can be an automatic id. The source must name an existing
    // object.
    const qzObjectId id = CheckNumericIdArg(state, 1);
    const qzObjectId sourceId = CheckObjectIdArg(state, 2);
    const uint32_t colour = (uint32_t)VmCheckInteger(state, 3);
    const double radius = VmOptNumber(state, 4, 5);
    const double sigma = VmOptNumber(state, 5, radius / 3);
    // A radius below 1, or NaN, is refused.
    if (!(radius >= 1)) return ERR_WRONGUSAGE;
    // A fixed target id equal to the source is refused, because the target is freed before the new
    // brush is added. An automatic id never clashes with the source.
    if (!IsAutoObjectId(id) && SameObjectId(id, sourceId)) return ERR_WRONGUSAGE;
    // The source is only read, so the plain lookup is used and the layers showing it get no copy.
    // Vector sources are refused.
    qzBrush* source = CheckBrush(state, sourceId, QZ_FINDBRUSH_NOVECTOR);
    qzBitMap *bitmap = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    // The shadow's size comes back from the builder and goes unchanged into AddBrush.
    int error = MakeShadowBitmaps(source, colour, radius, sigma, border, &bitmap, &alpha, &width, &height);
    if (error) return error;
    // The old brush under the target id is freed only after the shadow pixels exist, so a failed
    // build leaves it in place.
    FreeBrushForReuse(state, id);
    qzBrush* brush = nullptr;
    error = AddBrush(id, QZ_IMAGETYPE_RASTER, width, height, width, 0, nullptr, bitmap, QZ_NOTRANSPARENCY, nullptr,
                     alpha, nullptr, &brush);
    // When AddBrush fails, no brush owns the new bitmaps, so they are deleted here.
    if (error) {
        DeleteBitMap(bitmap);
        DeleteAlphaBitMap(alpha);
        return error;
    }
    return PushNewObjectHandle(state, id, &brush->header);
}

}  // namespace

// The mode letter picks the kernel: 'b' blur, 'e' emboss, 'g' edge, 's' sharpen.
int BrushBlurBrush(VmState* state) { return ConvolveCommand(state, 'b', true); }
int BrushEmbossBrush(VmState* state) { return ConvolveCommand(state, 'e', false); }
int BrushEdgeBrush(VmState* state) { return ConvolveCommand(state, 'g', false); }
int BrushSharpenBrush(VmState* state) { return ConvolveCommand(state, 's', false); }

int BrushSolarizeBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // The threshold may be a percentage string of 255. IntArg truncates and saturates it to a
    // whole number.
    const int threshold = IntArg(CheckPercentArg(state, 2, 255, 0, nullptr));
    qzBrush* brush = CheckChangedBrush(state, id);
    return SolarizeBitMap(brush->bitmap, brush->width, brush->height, threshold);
}

int BrushGammaBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // All three channel gammas are required. No range is checked here.
    const double red = VmCheckNumber(state, 2), green = VmCheckNumber(state, 3), blue = VmCheckNumber(state, 4);
    qzBrush* brush = CheckChangedBrush(state, id);
    return GammaBitMap(brush->bitmap, brush->width, brush->height, red, green, blue);
}

int BrushContrastBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // The second argument may be a boolean or an integer, where any nonzero integer means sharpen.
    const int sharpen = VmType(state, 2) == VM_TBOOLEAN ? VmToBoolean(state, 2) : VmCheckInteger(state, 2) != 0;
    // The amount defaults to 1. Zero or a negative amount is refused.
    const int32_t amount = VmOptInteger(state, 3, 1);
    if (amount < 1) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    return ContrastBitMap(brush->bitmap, brush->width, brush->height, sharpen, amount);
}

int BrushModulateBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const int32_t brightness = VmCheckInteger(state, 2), saturation = VmCheckInteger(state, 3),
                  hue = VmCheckInteger(state, 4);
    // Negative values are refused before the lookup. There is no upper bound here.
    if (brightness < 0 || saturation < 0 || hue < 0) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    return ModulateBitMap(brush->bitmap, brush->width, brush->height, brightness, saturation, hue);
}

int BrushSepiaToneBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // Unlike solarize, the threshold stays a double and is passed through without truncation.
    const double threshold = CheckPercentArg(state, 2, 255, 0, nullptr);
    qzBrush* brush = CheckChangedBrush(state, id);
    return SepiaToneBitMap(brush->bitmap, brush->width, brush->height, threshold);
}

int BrushCharcoalBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const double radius = VmCheckNumber(state, 2);
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    // The second kernel value is fixed at 1.0 and is not taken from the script.
    return CharcoalBitMap(brush->bitmap, brush->width, brush->height, radius, 1.0);
}

int BrushSwirlBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const int32_t degrees = VmCheckInteger(state, 2);
    qzBrush* brush = CheckChangedBrush(state, id);
    // The mask and alpha channel go along with the bitmap, so transparency is swirled with the
    // pixels.
    return SwirlBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, degrees);
}

int BrushPixelateBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const int32_t size = VmCheckInteger(state, 2);
    // The block size must be at least 1 and no larger than the brush's smaller side.
    if (size < 1) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    // This upper bound needs the brush's size, so it can only be checked after the lookup.
    if (size > brush->width || size > brush->height) return ERR_WRONGUSAGE;
    return PixelateBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, size);
}

int BrushBrushToMonochrome(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // Dithering is on unless 0 is given.
    const int dither = VmOptInteger(state, 2, 1) != 0;
    qzBrush* brush = CheckChangedBrush(state, id);
    return ConvertBitMapToMonochrome(brush->bitmap, dither);
}

int BrushWaterRippleBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    // All ripple settings are optional: wavelength 32, amplitude 1, phase 0 and centre 0.5, 0.5.
    const double wavelength = VmOptNumber(state, 2, 32), amplitude = VmOptNumber(state, 3, 1),
                 phase = VmOptNumber(state, 4, 0), centerX = VmOptNumber(state, 5, 0.5),
                 centerY = VmOptNumber(state, 6, 0.5);
    qzBrush* brush = CheckChangedBrush(state, id);
    return RippleBitMap(brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height, wavelength, amplitude,
                        phase, centerX, centerY);
}

int BrushOilPaintBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const double radius = VmCheckNumber(state, 2);
    if (!(radius >= 0)) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    return OilPaintBitMap(brush->bitmap, brush->width, brush->height, radius);
}

int BrushTintBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const uint32_t colour = (uint32_t)VmCheckInteger(state, 2);
    // Level 0..255 sets the weight of the blend and is clamped by LevelArg.
    const int level = LevelArg(state, 3);
    qzBrush* brush = CheckChangedBrush(state, id);
    // Only the low 24 bits of the colour are used. For example, 0x80FF0000 blends as 0xFF0000.
    return BlendFillBitMapRect(brush->bitmap, 0, 0, brush->width, brush->height, colour & 0xFFFFFF, level);
}

int BrushInvertBrush(VmState* state) {
    // OnBrushAlone allows exactly one argument, the id, and runs the change on the looked-up
    // brush.
    return OnBrushAlone(state, [](qzBrush* b) { return InvertBitMapColors(b->bitmap, b->width, b->height); });
}

int BrushBrushToGray(VmState* state) {
    return OnBrushAlone(state, [](qzBrush* b) { return ConvertBitMapToGray(b->bitmap, b->width, b->height); });
}

int BrushMixBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const qzObjectId otherId = CheckObjectIdArg(state, 2);
    const int level = LevelArg(state, 3);
    // The other brush is only read, so it uses the plain lookup. It is found before the target.
    qzBrush* other = CheckBrush(state, otherId, QZ_FINDBRUSH_NOVECTOR);
    qzBrush* brush = CheckChangedBrush(state, id);
    // Only the overlap from the top-left corner is blended. For example, a 100x50 target with an
    // 80x60 source blends 80x50.
    const int width = std::min(brush->width, other->width), height = std::min(brush->height, other->height);
    return BlitBitMapWithOpacity(brush->bitmap, other->bitmap, other->mask, 0, 0, 0, 0, width, height, level,
                                 other->alpha, other->width, other->height);
}

int BrushReplaceColors(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    VmCheckTable(state, 2);
    std::vector<uint32_t> pairs;
    // The table is read in pairs from index 0: entry 0 is a colour to find, entry 1 its
    // replacement, and so on.
    for (int i = 0;; i += 2) {
        VmRawGetI(state, 2, i);
        const int fromType = VmType(state, -1);
        const double from = fromType == VM_TNUMBER ? VmToNumber(state, -1) : 0;
        VmPop(state, 1);
        // A nil `from` ends the list.
        if (fromType == VM_TNIL) break;
        if (fromType != VM_TNUMBER) {
            SetErrorArgString("colortable");
            return ERR_NUMTABLEARG;
        }
        // A `from` of -1 also ends the list, so -1 can never be a colour to replace.
        if (VmNumberToInteger(from) == -1) break;
        VmRawGetI(state, 2, i + 1);
        const int toType = VmType(state, -1);
        const double to = toType == VM_TNUMBER ? VmToNumber(state, -1) : 0;
        VmPop(state, 1);
        // A `from` with no `to` after it is a usage error.
        if (toType == VM_TNIL) return ERR_WRONGUSAGE;
        if (toType != VM_TNUMBER) {
            SetErrorArgString("colortable");
            return ERR_NUMTABLEARG;
        }
        pairs.push_back((uint32_t)VmNumberToInteger(from));
        pairs.push_back((uint32_t)VmNumberToInteger(to));
    }
    // Every pair is checked before the lookup. The list may be empty if the first entry is nil or
    // -1.
    qzBrush* brush = CheckChangedBrush(state, id);
    return ReplaceBrushColors(brush, pairs);
}

int BrushQuantizeBrush(VmState* state) {
    const qzObjectId id = CheckObjectIdArg(state, 1);
    const int32_t colours = VmOptInteger(state, 2, 256);
    const int dither = VmOptInteger(state, 3, 1) != 0;
    // The colour count must be 1..256. It defaults to 256, and dithering defaults to on.
    if (colours < 1 || colours > 256) return ERR_WRONGUSAGE;
    qzBrush* brush = CheckChangedBrush(state, id);
    return QuantizeBitMap(brush->bitmap, colours, dither);
}

// Parameter counts: perspective takes 0..8 corner coordinates, arc up to 4, polar up to 6 and
// barrel 3..10.
int BrushPerspectiveDistortBrush(VmState* state) { return DistortCommand(state, DISTORT_PERSPECTIVE, 0, 8); }
int BrushArcDistortBrush(VmState* state) { return DistortCommand(state, DISTORT_ARC, 0, 4); }
int BrushPolarDistortBrush(VmState* state) { return DistortCommand(state, DISTORT_POLAR, 0, 6); }
int BrushBarrelDistortBrush(VmState* state) { return DistortCommand(state, DISTORT_BARREL, 3, 10); }

// The second argument goes to the shadow builder as its border flag: 0 for shadow, 1 for border.
int BrushCreateShadowBrush(VmState* state) { return ShadowCommand(state, 0); }
int BrushCreateBorderBrush(VmState* state) { return ShadowCommand(state, 1); }
