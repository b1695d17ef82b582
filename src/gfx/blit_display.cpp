/*
 * Keeps one installed sprite hook in a file-local pointer and answers rectangle queries through
 * it.
 */
#include "gfx/blit_display.h"

namespace {

qzSpriteTouchFn spriteHook = nullptr;

}  // namespace

void SetBlitSpriteHook(qzSpriteTouchFn hook) { spriteHook = hook; }
qzSpriteTouchFn GetBlitSpriteHook() { return spriteHook; }

int BlitTouchesSprites(int x1, int y1, int x2, int y2) { return spriteHook ? spriteHook(x1, y1, x2, y2) : 0; }
