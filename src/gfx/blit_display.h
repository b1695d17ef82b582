// How the blitters see on-screen sprites. The sprite code sits above the graphics core, so it
// answers through the hook installed here; while it is null the blitters behave as if there were
// no sprites. Main thread only.
#pragma once

// 1 when the rectangle (inclusive corners) meets an on-screen sprite of the current drawing target.
typedef int (*qzSpriteTouchFn)(int x1, int y1, int x2, int y2);
void SetBlitSpriteHook(qzSpriteTouchFn hook);
qzSpriteTouchFn GetBlitSpriteHook();

// What the blitters call: 0 while the hook is missing.
int BlitTouchesSprites(int x1, int y1, int x2, int y2);
