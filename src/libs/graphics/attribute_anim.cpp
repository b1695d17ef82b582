// GetAttribute's reader of anims, and the frame delay of anim layers.
#include "anim/anim.h"
#include "base/error_codes.h"
#include "display/layer.h"
#include "libs/graphics/attributes.h"
#include "libs/graphics/graphics_commands.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

int ReadAnimAttribute(VmState* state, const qzAttributeQuery& q) {
    qzAnim* anim = nullptr;
    int rc = FindAnim(state, q.id, &anim, 0);
    if (rc) return rc;
    switch (q.attribute) {
    case ATTRWIDTH: return PushAttrNumber(state, anim->width);
    case ATTRHEIGHT: return PushAttrNumber(state, anim->height);
    case ATTRTRANSPARENTCOLOR: return PushAttrNumber(state, (uint32_t)anim->transparentColor);
    case ATTRNUMFRAMES: return PushAttrNumber(state, AnimFrameCount(anim));
    // A disk anim has no frames in memory: what its frames get when they are decoded.
    case ATTRHASMASK:
        return PushAttrFlag(state, anim->disk ? anim->transparentColor >= 0 : anim->frames[0].mask != nullptr);
    case ATTRHASALPHA:
        return PushAttrFlag(state,
                            anim->disk ? anim->loadalpha || anim->loadtransparency : anim->frames[0].alpha != nullptr);
    case ATTRFRAMEDELAY: {
        // The extra argument is the frame (1-based).
        const int32_t frame = q.extraIndex ? VmCheckInteger(state, q.extraIndex) : 1;
        if (frame < 1 || frame > AnimFrameCount(anim)) return ERR_ANIMFRAME;
        return PushAttrNumber(state, GetAnimFrameDelay(anim, frame - 1));
    }
    // A disk anim names the loader that opened its file; the frames of the others are decoded.
    default: return PushAttrString(state, anim->loaders ? anim->loaders : "inbuilt");  // ATTRLOADER
    }
}

int ReadAnimLayerFrameDelay(VmState* state, const qzLayer* layer) {
    qzAnim* anim = nullptr;
    int rc = FindAnim(state, layer->id, &anim, QZ_FINDANIM_LAYERONLY);
    if (rc) return rc;
    return PushAttrNumber(state, GetAnimFrameDelay(anim, layer->base->partX));
}
