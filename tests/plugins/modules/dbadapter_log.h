/* The record the double-buffering test display adapter (dbadapter.c) logs into; its address is
 * the plugin's user data. */
#ifndef QZ_DBADAPTER_LOG_H
#define QZ_DBADAPTER_LOG_H

#include <stdint.h>

enum { kBlitLogSize = 512 };

/* One blit onto the display: the source bitmap's handle, the rectangle on the display, and, for a
 * source of the player's, whether the host's lock service locked it and the pixel at the
 * rectangle's source corner. */
typedef struct BlitEntry {
    void* source;
    int x, y, width, height;
    int locked;
    uint32_t firstPixel;
    int sourceWidth; /* as the host's QueryRawBitMapAttr answers it */
} BlitEntry;

/* What the player asked of the double buffer: begin, end and flip calls, the last flip block, and
 * the clears with the last colour; then the blits onto the display (the first kBlitLogSize kept)
 * and the drawing into video bitmaps. */
typedef struct DoubleBufferLog {
    int begins, ends, flips;
    int32_t block[3];
    void* display;
    int clears;
    uint32_t clearColour;
    int blits;
    BlitEntry blit[kBlitLogSize];
    /* The blits and fills into its video bitmaps, and the last colour written into one. */
    int videoDraws;
    uint32_t videoColour;
    /* The video bitmaps the last BeginDoubleBuffer named (the one shown, the one drawn into) and the
     * one the last Flip named. */
    void *front, *back, *flipBitmap;
} DoubleBufferLog;

#endif
