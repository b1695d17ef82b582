/*
 * Reads the drawing options table into a geometry record and a layer record. ParseDrawTags first
 * drops a target size equal to the source size and optionally loads the global defaults. It reads
 * the table only when it is the call's last argument. ParseTransform then builds the matrix, and
 * ParseLayer reads the layer fields with its shadow, border and filter helpers. The same parser,
 * installed as a hook, also stores new global defaults. A registered lookup resolves layer names
 * for "insertpos".
 */
#include <cmath>
#include <cstring>
#include <string>

#include "base/double_list.h"
#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "gfx/draw_modes.h"
#include "gfx/filter_types.h"
#include "image/draw_options.h"
#include "layers/layer_filters.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Installed by SetDrawTagLayerLookup. While it is null, LookupLayer answers 0 for every name.
qzLayerNameLookup layerLookup = nullptr;

int LookupLayer(const char* name) { return layerLookup ? layerLookup(name) : 0; }

int32_t CountPictureLayers(const qzBGPic* pic) {
    int32_t n = 0;
    if (!pic) return 0;
    // Counts the nodes between the list's front and back sentinels. A null picture counts as 0
    // layers.
    for (const qzDoubleNode* node = pic->layers.front.next; node && node != &pic->layers.back; node = node->next) n++;
    return n;
}

// The matrix of a target size, scale factors and a rotation (the size wins over the factors).
void RebuildMatrix(qzTransformTags* t, int32_t srcWidth, int32_t srcHeight) {
    // A width or height of 0 means the source size. When a different size is asked for, it
    // replaces the stored scale factors. With a 200x100 source and width 400, the factors are 2
    // and 1.
    const int32_t w = t->width ? t->width : srcWidth;
    const int32_t h = t->height ? t->height : srcHeight;
    if (w == srcWidth && h == srcHeight)
        BuildScaleRotateMatrix(t->scalex, t->scaley, t->rotate, t->matrix);
    else
        BuildScaleRotateMatrix(srcWidth ? (double)w / srcWidth : 1, srcHeight ? (double)h / srcHeight : 1, t->rotate,
                               t->matrix);
    // The matrix now comes from size, scale and rotation, so any earlier user matrix no longer
    // applies.
    t->hasusermatrix = 0;
}

int ParseTransform(VmState* state, int table, int32_t srcWidth, int32_t srcHeight, int32_t targetWidth,
                   int32_t targetHeight, int smoothDefault, qzTransformTags* t, int flags) {
    double matrix[4];
    int found = 0;
    // A "transform" matrix wins outright. It returns before scale, size, rotate, smoothscale and
    // the anchors are read.
    if (GetTableFieldMatrix(state, table, "transform", matrix, &found)) {
        if (matrix[0] == 0 || matrix[3] == 0) return ERR_WRONGUSAGE;
        std::memcpy(t->usermatrix, matrix, sizeof matrix);
        std::memcpy(t->matrix, matrix, sizeof matrix);
        t->hasusermatrix = 1;
        return 0;
    }
    // This starts true when the command asked for a target size, so the matrix is rebuilt even
    // when the table has no geometry keys.
    bool given = targetWidth || targetHeight;
    double value = 0;
    if (GetTableFieldNumber(state, table, "scalex", &value, nullptr)) {
        // Only zero is refused. A negative factor is accepted.
        if (value == 0) return ERR_WRONGUSAGE;
        t->scalex = value;
        given = true;
    }
    if (GetTableFieldNumber(state, table, "scaley", &value, nullptr)) {
        if (value == 0) return ERR_WRONGUSAGE;
        t->scaley = value;
        given = true;
    }
    if (!(flags & QZ_DRAWTAGS_NOSIZE)) {
        int32_t size = 0;
        if (GetTableFieldInt(state, table, "width", &size, nullptr)) t->width = size;
        if (GetTableFieldInt(state, table, "height", &size, nullptr)) t->height = size;
        // A size already in the record, from InitDrawTags or an earlier parse, also counts.
        if (t->width || t->height) given = true;
    }
    if (!(flags & QZ_DRAWTAGS_NOROTATE) && GetTableFieldNumber(state, table, "rotate", &value, nullptr)) {
        // fmod keeps the sign: 450 gives 90 and -30 stays -30. An infinite or NaN angle gives 0.
        t->rotate = std::isfinite(value) ? std::fmod(value, 360.0) : 0;
        // Under QZ_DRAWTAGS_SMOOTHROTATE, only a non-zero rotation switches on the default
        // smoothing. An explicit "smoothscale" read below still overrides it.
        if ((flags & QZ_DRAWTAGS_SMOOTHROTATE) && t->rotate != 0) t->smoothscale = smoothDefault;
        given = true;
    }
    if (given) RebuildMatrix(t, srcWidth, srcHeight);
    int32_t smooth = 0;
    if (GetTableFieldInt(state, table, "smoothscale", &smooth, nullptr)) t->smoothscale = smooth;
    for (auto [key, field] : {std::pair<const char*, double*>{"anchorx", &t->anchorx}, {"anchory", &t->anchory}}) {
        if (!GetTableFieldNumber(state, table, key, &value, nullptr)) continue;
        // The negated range test also refuses NaN. The first bad anchor ends the parse, leaving
        // the fields set so far.
        if (!(value >= 0 && value <= 1)) return ERR_WRONGUSAGE;
        *field = value;
    }
    return 0;
}

int ParseLayer(VmState* state, int table, qzLayerTags* tags) {
    int32_t value = 0;
    if (GetTableFieldBool(state, table, "hidden", &value, nullptr)) tags->hidden = value != 0;
    // The result is ignored. Without the key, the transparency keeps its default.
    ReadLevelTag(state, table, "transparency", &tags->transparency);
    qzFilterEntry& tint = tags->filters[FILTER_TINT];
    int32_t level = 0;
    // A tint level of 0 turns the tint filter off. "tintcolor" sets the colour whether or not a
    // level is given.
    if (ReadLevelTag(state, table, "tint", &level)) {
        tint.ints[1] = level;
        tint.enabled = level != 0;
    }
    if (GetTableFieldInt(state, table, "tintcolor", &value, nullptr)) tint.ints[0] = value;
    int32_t position = 0;
    int found = 0;
    if (GetTableFieldLayerId(state, table, "insertpos", LookupLayer, &position, &found)) {
        if (position < 0) return ERR_INVINSERT;
        const int32_t n = CountPictureLayers(CurrentBGPic());
        // A position beyond the end is pulled back to one past the last layer: with 3 layers, 10
        // becomes 4. It is not clamped when the picture has no layers.
        if (n > 0 && position > n + 1) position = n + 1;
        tags->insertpos = position;
    }
    // Shadow, border and filters are read in this order, and the first error stops the rest.
    int error = ParseShadowTags(state, table, &tags->shadow);
    if (!error) error = ParseBorderTags(state, table, 0, &tags->border);
    if (!error) {
        int changed = 0;
        ParseLayerFilters(state, table, tags->filters, &changed, &error);
    }
    if (error) return error;
    // This is computed after all the parsing, so it reflects the defaults and the table together.
    tags->effects = (tags->hidden || tags->transparency || HasEnabledFilter(tags->filters) || tags->shadow.shadow ||
                     tags->border.border)
                        ? 1
                        : 0;
    std::string name;
    if (GetTableFieldString(state, table, "name", nullptr, 0, &name, nullptr)) {
        // The name must fit together with its terminator, so it can be at most QZ_LAYER_NAME_SIZE
        // - 1 characters.
        if (name.size() >= (size_t)QZ_LAYER_NAME_SIZE) return ERR_NAMETOOLONG;
        std::memcpy(tags->name, name.c_str(), name.size() + 1);
    }
    return 0;
}

// The SetDrawTagsDefault parser: the table into copies of the defaults, stored back on success
// with the name cleared.
int SetDefaultsFromTable(VmState* state, int tableIndex) {
    qzTransformTags transform;
    qzLayerTags layer;
    CopyDefaultTransformTags(&transform);
    CopyDefaultLayerTags(&layer);
    // Makes the table the last argument, which ParseDrawTags requires before it reads a table.
    VmSetTop(state, tableIndex);
    // Without QZ_DRAWTAGS_DEFAULTS, the copies loaded above are parsed into rather than reset.
    // QZ_DRAWTAGS_NOSIZE keeps "width" and "height" out of the defaults.
    int error =
        ParseDrawTags(state, tableIndex, 0, 0, 0, 0, transform.smoothscale, &transform, &layer, QZ_DRAWTAGS_NOSIZE);
    // On error the global defaults stay untouched.
    if (error) return error;
    layer.name[0] = 0;
    *DefaultTransformTags() = transform;
    *DefaultLayerTags() = layer;
    return 0;
}

}  // namespace

int ReadLevelTag(VmState* state, int table, const char* key, int32_t* level) {
    double value = 0;
    // A percentage is taken of 255, so "50%" gives 127.5. The cast below truncates that to 127.
    if (!GetTableFieldPercent(state, table, key, 255, 0, &value, nullptr)) return 0;
    // The negated test also maps NaN to 0.
    if (!(value > 0)) value = 0;
    if (value > 255) value = 255;
    *level = (int32_t)value;
    return 1;
}

void InitDrawTags(qzTransformTags* transformTags, qzLayerTags* layerTags, int32_t targetWidth, int32_t targetHeight,
                  int smoothDefault, int flags) {
    CopyDefaultTransformTags(transformTags);
    if (layerTags) CopyDefaultLayerTags(layerTags);
    transformTags->width = targetWidth;
    transformTags->height = targetHeight;
    if (!(flags & QZ_DRAWTAGS_SMOOTHROTATE)) transformTags->smoothscale = smoothDefault;
}

int ParseDrawTags(VmState* state, int argIndex, int32_t srcWidth, int32_t srcHeight, int32_t targetWidth,
                  int32_t targetHeight, int smoothDefault, qzTransformTags* transformTags, qzLayerTags* layerTags,
                  int flags) {
    // A target equal to the source size counts as none. A 64-wide source asked for at width 64
    // gets 0, so it does not force a matrix rebuild.
    if (targetWidth == srcWidth) targetWidth = 0;
    if (targetHeight == srcHeight) targetHeight = 0;
    if (flags & QZ_DRAWTAGS_DEFAULTS)
        InitDrawTags(transformTags, layerTags, targetWidth, targetHeight, smoothDefault, flags);
    // Only the call's last argument can be the options table.
    const bool last = argIndex == VmGetTop(state);
    if (last && VmType(state, argIndex) != VM_TTABLE && (flags & QZ_DRAWTAGS_TABLEONLY)) {
        SetErrorArgIndex(argIndex);
        return ERR_TABEXPECTED;
    }
    // With no table, the matrix is rebuilt only when a target size is pending from the command or
    // the defaults.
    if (!last || VmType(state, argIndex) != VM_TTABLE) {
        if (transformTags->width || transformTags->height) RebuildMatrix(transformTags, srcWidth, srcHeight);
        return 0;
    }
    int error = ParseTransform(state, argIndex, srcWidth, srcHeight, targetWidth, targetHeight, smoothDefault,
                               transformTags, flags);
    // With no layer record, only the geometry is read.
    if (error || !layerTags) return error;
    return ParseLayer(state, argIndex, layerTags);
}

int ParseShadowTags(VmState* state, int tableIndex, qzShadowTags* shadow) {
    // Without "shadow" the shadow stays as the record has it (the defaults, or a layer's own).
    int32_t on = shadow->shadow;
    GetTableFieldBool(state, tableIndex, "shadow", &on, nullptr);
    shadow->shadow = on != 0;
    // With the shadow off, the other shadow keys are neither read nor checked.
    if (!shadow->shadow) return 0;
    int32_t value = 0;
    if (GetTableFieldInt(state, tableIndex, "shadowcolor", &value, nullptr)) shadow->shadowcolor = (uint32_t)value;
    GetTableFieldInt(state, tableIndex, "shadowdir", &shadow->shadowdir, nullptr);
    GetTableFieldInt(state, tableIndex, "shadowsize", &shadow->shadowsize, nullptr);
    GetTableFieldNumber(state, tableIndex, "shadowradius", &shadow->shadowradius, nullptr);
    GetTableFieldNumber(state, tableIndex, "shadowsigma", &shadow->shadowsigma, nullptr);
    // The checks apply to the merged values, including fields the table left alone. A NaN radius
    // or sigma fails them.
    if (!(shadow->shadowradius >= 1) || shadow->shadowsize < 0 || !(shadow->shadowsigma > 0)) return ERR_WRONGUSAGE;
    return 0;
}

int ParseBorderTags(VmState* state, int tableIndex, int edgeNames, qzBorderTags* border) {
    int32_t value = 0;
    if (GetTableFieldBool(state, tableIndex, "border", &value, nullptr)) border->border = value != 0;
    if (GetTableFieldInt(state, tableIndex, "bordercolor", &value, nullptr)) border->bordercolor = (uint32_t)value;
    GetTableFieldInt(state, tableIndex, "bordersize", &border->bordersize, nullptr);
    // The edge names are read after the border names, so they win when both are given.
    // "outlinethickness" is read last among the size keys.
    if (edgeNames) {
        if (GetTableFieldInt(state, tableIndex, "edgecolor", &value, nullptr)) border->bordercolor = (uint32_t)value;
        GetTableFieldInt(state, tableIndex, "edgesize", &border->bordersize, nullptr);
        GetTableFieldInt(state, tableIndex, "outlinethickness", &border->bordersize, nullptr);
    }
    // Only an enabled border needs a positive size.
    if (border->border && border->bordersize <= 0) return ERR_WRONGUSAGE;
    return 0;
}

void SetDrawTagLayerLookup(qzLayerNameLookup lookup) { layerLookup = lookup; }
qzLayerNameLookup GetDrawTagLayerLookup() { return layerLookup; }

void InstallDrawTagDefaultsHooks() {
    // The static record outlives this call, so the pointer handed to SetDrawTagDefaultsHooks stays
    // valid until the hooks are removed.
    static const qzDrawTagDefaultsHooks hooks = {.reset = ResetDefaultDrawTags, .setFromTable = SetDefaultsFromTable};
    SetDrawTagDefaultsHooks(&hooks);
}

void RemoveDrawTagDefaultsHooks() { SetDrawTagDefaultsHooks(nullptr); }
