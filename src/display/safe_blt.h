// SafeBlt: the one routine through which images reach a display. It clips the rectangle, honours
// the clip region (rectangular or shaped), composes on-screen sprites and layers, keeps the
// selected output's mask and alpha channel in step, mirrors into the display's second buffer when
// the display scales, and presents the changed rectangle. It reads the display record
// (display/display_blit.h), presents through the present step (display/window_present.h) and redraws layers
// through the layer system; on-screen sprites are asked through display/display_parts.h. Main thread
// only.
#pragma once

#include <cstdint>

struct VmState;
struct qzBitMap;
struct qzClipRegion;
struct qzDisplay;

// SafeBlt flags.
enum : uint32_t {
    SAFEBLT_NOCLIP = 1,        // ignore the clip region
    SAFEBLT_NOSPRITES = 2,     // do not compose on-screen sprites
    SAFEBLT_FIRSTBUFFER = 4,   // without a destination: draw into the first buffer (layers off)
    SAFEBLT_REDRAWLAYERS = 8,  // without a destination and with layers on: redraw them and present
    SAFEBLT_TARGETONLY = 16,   // may use the fallback display; draw only into the destination
    SAFEBLT_NOPRESENT = 32,
    SAFEBLT_FORCEFIRSTBUFFER = 64,  // without a destination: the first buffer, layers or not
    SAFEBLT_HARDWARE = 128,         // present straight through the hardware double buffer
};

// One SafeBlt: the width x height rectangle at sx, sy of src (srcWidth x srcHeight; through its
// mask or alpha channel when given, each of src's geometry) to dx, dy of dst (dstWidth x
// dstHeight), or, with no dst, to the current display's target chosen by the flags.
struct qzSafeBlt {
    const qzBitMap* src;
    int sx, sy;
    qzBitMap* dst = nullptr;  // null: the current display's target
    int dx, dy;
    int width, height;
    int srcWidth, srcHeight;
    int dstWidth, dstHeight;
    uint32_t flags = 0;
    const qzBitMap* mask = nullptr;
    const qzBitMap* alpha = nullptr;
    const qzClipRegion* clipRegion = nullptr;
};
// Performs the copy described by blit.
void SafeBlt(VmState* state, const qzSafeBlt& blit);

// Presents a rectangle of the display after a change that may touch on-screen sprites (transition
// effects): with sprites in it the layers are redrawn into the second buffer and that is shown,
// else the first buffer is shown (through the present step, display/window_present.h).
void RedrawAndRefreshRect(VmState* state, int sx, int sy, qzDisplay* display, int dx, int dy, int width, int height);

// The scratch buffer behind temporary masks and alpha channels of shaped clip regions (shared
// with the clip regions of the graphics library): made or grown to at least `bytes`. Null when
// out of memory.
uint8_t* SafeBltScratch(int64_t bytes);
// Frees it (the graphics clean-up at exit).
void FreeSafeBltScratch();

// The fallback display: while no display is current, a call with a destination of its own and
// SAFEBLT_TARGETONLY draws as if onto a display with nothing but an output kind of
// QZ_OUTPUT_BITMAP (no window, no layers, no sprites). It exists from SetBlitFallbackDisplay(true)
// (the graphics library's registration) until SetBlitFallbackDisplay(false).
void SetBlitFallbackDisplay(bool exists);
