/*
 * Reads gradient settings from a script table into a qzGradient. ReadGradientTags starts from
 * InitGradientSettings and reads keys prefixed "gradient", while ReadGradientTable adjusts a style
 * already set and reads an optional table after the angle argument under shorter keys. Both end in
 * ReadGradientOptions, which reads the radial and conical fractions and the colour stops. Errors
 * come back as codes, except that VmCheckTable raises when a colours value or option argument is
 * not a table. SameGradient compares every field and each stop in order.
 */
#include "display/gradient_tags.h"

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "gfx/gradient.h"
#include "runtime/option_table.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Reads an optional fraction within 0 .. 1 into *value.
int ReadFraction(VmState* state, int tableIndex, const char* key, double* value) {
    // An absent key leaves *value unchanged and answers 0.
    double v = 0;
    if (!GetTableFieldNumber(state, tableIndex, key, &v, nullptr)) return 0;
    // The negated test also rejects NaN; 1.5 or -0.1 gives ERR_WRONGUSAGE.
    if (!(v >= 0.0 && v <= 1.0)) return ERR_WRONGUSAGE;
    *value = v;
    return 0;
}

// The colour stops of the table at tableIndex (absolute).
int ReadStops(VmState* state, int tableIndex, qzGradient* gradient, int* hasStops) {
    std::vector<qzGradientStop> stops;
    // The table holds colour and position pairs from index 0, so {red, 0, blue, 1} gives two
    // stops; the walk ends at the first nil colour.
    for (int i = 0;; i += 2) {
        VmRawGetI(state, tableIndex, i);
        int type = VmType(state, -1);
        if (type == VM_TNIL) {
            VmPop(state, 1);
            break;
        }
        if (type != VM_TNUMBER) {
            VmPop(state, 1);
            SetErrorArgString("gradientcolors");
            return ERR_NUMTABLEARG;
        }
        uint32_t colour = static_cast<uint32_t>(VmNumberToInteger(VmToNumber(state, -1)));
        VmPop(state, 1);
        // More pairs than QZ_MAX_GRADIENT_STOPS fail before the extra position is read.
        if (stops.size() == QZ_MAX_GRADIENT_STOPS) return ERR_INTERNAL;
        VmRawGetI(state, tableIndex, i + 1);
        type = VmType(state, -1);
        double position = VmToNumber(state, -1);
        VmPop(state, 1);
        // A colour without a position fails with ERR_MISSINGPARAMTR.
        if (type == VM_TNIL) return ERR_MISSINGPARAMTR;
        if (type != VM_TNUMBER) {
            SetErrorArgString("gradientcolors");
            return ERR_NUMTABLEARG;
        }
        // The same 0 .. 1 range as ReadFraction, NaN included.
        if (!(position >= 0.0 && position <= 1.0)) return ERR_WRONGUSAGE;
        stops.push_back({colour, position});
    }
    // An empty table leaves the gradient's stops and *hasStops untouched, and one stop alone is
    // refused. The stops are replaced only on success, so any error keeps the earlier ones.
    if (stops.empty()) return 0;
    if (stops.size() == 1) return ERR_WRONGUSAGE;
    gradient->stops = std::move(stops);
    if (hasStops) *hasStops = 1;
    return 0;
}

}  // namespace

int ReadGradientOptions(VmState* state, int tableIndex, qzGradient* gradient, const char* centerXKey,
                        const char* centerYKey, const char* balanceKey, const char* borderKey, const char* colorsKey,
                        int* hasStops) {
    // Made absolute because the pushes below shift relative indexes.
    tableIndex = VmAbsIndex(state, tableIndex);
    // Other styles ignore these keys. The chain stops at the first error, but fractions read
    // before it are already stored.
    if (gradient->style == GRADIENT_RADIAL || gradient->style == GRADIENT_CONICAL) {
        int error = ReadFraction(state, tableIndex, centerXKey, &gradient->centerX);
        if (!error) error = ReadFraction(state, tableIndex, centerYKey, &gradient->centerY);
        if (!error) error = ReadFraction(state, tableIndex, balanceKey, &gradient->balance);
        if (!error) error = ReadFraction(state, tableIndex, borderKey, &gradient->border);
        if (error) return error;
    }
    // The field is pushed even when nil, hence the pop on that path.
    if (PushTableField(state, tableIndex, colorsKey) == VM_TNIL) {
        VmPop(state, 1);
        return 0;
    }
    // A colours key that is not a table raises like any table argument.
    VmCheckTable(state, -1);
    // The pushed table's index is made absolute before ReadStops pushes more values.
    int error = ReadStops(state, VmAbsIndex(state, -1), gradient, hasStops);
    VmPop(state, 1);
    return error;
}

int ReadGradientTags(VmState* state, int tableIndex, qzGradient* gradient) {
    // Defaults come first, so every absent key keeps its default.
    InitGradientSettings(gradient);
    int32_t value = 0;
    if (GetTableFieldInt(state, tableIndex, "gradientstyle", &value, nullptr)) gradient->style = value;
    if (GetTableFieldBool(state, tableIndex, "gradientstartcolor", &value, nullptr))
        gradient->startColor = static_cast<uint32_t>(value);
    if (GetTableFieldBool(state, tableIndex, "gradientendcolor", &value, nullptr))
        gradient->endColor = static_cast<uint32_t>(value);
    if (GetTableFieldInt(state, tableIndex, "gradientangle", &value, nullptr)) gradient->angle = value;
    return ReadGradientOptions(state, tableIndex, gradient, "gradientcenterx", "gradientcentery", "gradientbalance",
                               "gradientborder", "gradientcolors", nullptr);
}

int ReadGradientTable(VmState* state, int angleIndex, qzGradient* gradient) {
    // Styles 0 and 1 become linear at 0 and 90 degrees; linear and conical take the angle argument
    // (0 when absent), and the remaining styles keep their angle.
    if (gradient->style == 1 || gradient->style == 0) {
        gradient->angle = gradient->style == 1 ? 90 : 0;
        gradient->style = GRADIENT_LINEAR;
    } else if (gradient->style == GRADIENT_LINEAR || gradient->style == GRADIENT_CONICAL) {
        gradient->angle = VmOptInteger(state, angleIndex, 0);
    }
    // The option table is optional: it is read only when an argument follows the angle.
    if (VmGetTop(state) < angleIndex + 1) return 0;
    VmCheckTable(state, angleIndex + 1);
    return ReadGradientOptions(state, angleIndex + 1, gradient, "centerx", "centery", "balance", "border", "colors",
                               nullptr);
}

// Doubles are compared exactly, and the same stops in another order differ.
int SameGradient(const qzGradient& a, const qzGradient& b) {
    if (a.style != b.style || a.startColor != b.startColor || a.endColor != b.endColor || a.angle != b.angle ||
        a.centerX != b.centerX || a.centerY != b.centerY || a.balance != b.balance || a.border != b.border ||
        a.stops.size() != b.stops.size())
        return 0;
    for (size_t i = 0; i < a.stops.size(); i++)
        if (a.stops[i].color != b.stops[i].color || a.stops[i].position != b.stops[i].position) return 0;
    return 1;
}
