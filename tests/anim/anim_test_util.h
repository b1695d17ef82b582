// What the anim tests share.
#pragma once

#include <cstdint>
#include <vector>

#include "anim/anim.h"
#include "gfx/bitmap_pixels.h"

namespace qztest {

// The anim of a script's numbered identifier (not one that only a layer holds), or null.
inline qzAnim* FindNumberedAnim(int number) {
    for (qzAnim* a = FirstAnim(); a; a = NextAnim(a))
        if (!a->layeronly && a->header.id.number == number && !a->header.id.pointer) return a;
    return nullptr;
}

// The colour at (x, y) of each frame of anim, read as the player reads frames (frames kept raw
// are made first); false when a frame cannot be decoded.
inline bool ReadFramePixels(qzAnim* anim, int x, int y, std::vector<uint32_t>* colours) {
    colours->clear();
    for (int32_t i = 0; i < AnimFrameCount(anim); i++) {
        qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        int owned = 0;
        if (GetAnimFrameBitmaps(anim, i, 0, 0, &bitmap, &mask, &alpha, &owned) != 0) return false;
        colours->push_back(ReadBitMapPixel(bitmap, x, y, 0));
        if (owned) FreeAnimFrameBitmaps(bitmap, mask, alpha);
    }
    return true;
}

}  // namespace qztest
