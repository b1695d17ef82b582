// What the anim tests share.
#pragma once

#include "anim/anim.h"

namespace qztest {

// The anim of a script's numbered identifier (not one that only a layer holds), or null.
inline qzAnim* FindNumberedAnim(int number) {
    for (qzAnim* a = FirstAnim(); a; a = NextAnim(a))
        if (!a->layeronly && a->header.id.number == number && !a->header.id.pointer) return a;
    return nullptr;
}

}  // namespace qztest
