// The layers that moves, playbacks and effects hold while they run inside their command: the
// display part that clears or moves each hold when its layer goes, its picture goes or its
// display shows another picture.
#include <algorithm>
#include <vector>

#include "display/display.h"
#include "display/display_parts.h"
#include "libs/graphics/graphics.h"

namespace {

std::vector<qzLayerHold*> gHolds;

void HoldLayerRemoved(VmState*, qzBGPic*, qzLayer* layer) {
    for (qzLayerHold* hold : gHolds)
        if (*hold->slot == layer) *hold->slot = nullptr;
}

void HoldLayerReplaced(qzBGPic*, const qzLayer* from, qzLayer* to) {
    for (qzLayerHold* hold : gHolds)
        if (*hold->slot == from) *hold->slot = to;
}

// The picture's layers are freed already: the holds on them are found by their picture.
void HoldPictureFreed(VmState*, qzBGPic* pic) {
    for (qzLayerHold* hold : gHolds)
        if (hold->pic == pic) *hold->slot = nullptr;
}

void HoldDisplayLeaves(VmState*, qzDisplay*, qzBGPic* previous) {
    for (qzLayerHold* hold : gHolds)
        if (hold->pic == previous && !hold->keptOnLeave) *hold->slot = nullptr;
}

}  // namespace

const qzDisplayPart qzLayerHoldPart = {
    .name = "layers held by commands",
    .order = 51,
    .leave = HoldDisplayLeaves,
    .pictureFreed = HoldPictureFreed,
    .layerRemoved = HoldLayerRemoved,
    .layerReplaced = HoldLayerReplaced,
};

qzLayerHold::qzLayerHold(qzLayer** slot, const qzBGPic* pic, bool keptOnLeave)
    : slot(slot), pic(pic), held(*slot != nullptr), keptOnLeave(keptOnLeave) {
    gHolds.push_back(this);
}

qzLayerHold::~qzLayerHold() { gHolds.erase(std::find(gHolds.begin(), gHolds.end(), this)); }
