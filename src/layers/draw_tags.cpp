/*
 * Holds the player-wide default pair of transform and layer tags in a function-local static that
 * is built on first use. Records can be filled with the built-in defaults or with copies of the
 * current pair. ResetDefaultDrawTags rebuilds the pair in place, so pointers returned by the two
 * accessors stay valid.
 */
#include "layers/draw_tags.h"

#include <cstring>

namespace {

struct DefaultPair {
    qzTransformTags transform;
    qzLayerTags layer;
    DefaultPair() {
        InitTransformTags(&transform);
        InitLayerTags(&layer);
    }
};

DefaultPair& Defaults() {
    // Built on the first call of any accessor, already holding the built-in defaults.
    static DefaultPair pair;
    return pair;
}

}  // namespace

void InitTransformTags(qzTransformTags* tags) {
    // Zeroing first leaves every field not set below at 0.
    std::memset(tags, 0, sizeof(*tags));
    tags->matrix[0] = tags->matrix[3] = 1.0;
    tags->scalex = tags->scaley = 1.0;
}

void InitLayerTags(qzLayerTags* tags) {
    std::memset(tags, 0, sizeof(*tags));
    tags->shadow.shadowcolor = 0x80000000u;
    tags->shadow.shadowsize = 4;
    tags->shadow.shadowdir = QZ_SHDWSOUTHEAST;
    tags->shadow.shadowradius = 5.0;
    tags->shadow.shadowsigma = 5.0 / 3.0;
    tags->border.bordersize = 2;
    for (int type = 0; type < QZ_LAYER_FILTERS; type++) SetFilterDefaults(&tags->filters[type], type);
}

qzTransformTags* DefaultTransformTags() { return &Defaults().transform; }
qzLayerTags* DefaultLayerTags() { return &Defaults().layer; }

void ResetDefaultDrawTags() {
    InitTransformTags(&Defaults().transform);
    InitLayerTags(&Defaults().layer);
}

void CopyDefaultTransformTags(qzTransformTags* tags) { *tags = Defaults().transform; }
void CopyDefaultLayerTags(qzLayerTags* tags) { *tags = Defaults().layer; }

// Compares exactly: an entry of 1.0000001 gives 0.
int IsIdentityMatrix(const double matrix[4]) {
    return matrix[0] == 1.0 && matrix[1] == 0.0 && matrix[2] == 0.0 && matrix[3] == 1.0 ? 1 : 0;
}
