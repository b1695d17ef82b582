// Double buffering of a display: drawing goes into a back bitmap, and Flip copies what changed
// into the front bitmap and shows it at once, so that nothing half-drawn reaches the window. The
// software form keeps the two bitmaps and the display's rectangle list of what changed (a list that
// fills up stands for the whole picture); in the hardware form the two bitmaps are video bitmaps
// of the display-adapter plugin, which draws into them, copies the back one into the front one and
// shows that at each Flip. Main thread only.
#pragma once

#include <cstdint>

struct VmState;
struct qzDisplay;

// Starts double buffering on the display (hardware: ask for the adapter's hardware form). 0, or
// ERR_SELECTBRUSH, ERR_SELECTANIM, ERR_ENDDOUBLEBUFFER, ERR_SELECTMASK, ERR_SELECTALPHACHANNEL,
// ERR_SELECTBG, ERR_LAYERSOFF, ERR_BEGINREFRESH, ERR_NOSPRITES, ERR_DBTRANSWIN, ERR_VIDATTACHED,
// ERR_CLOSEDDISPLAY, the adapter's error, ERR_BITMAP or ERR_MEM; refusals change nothing.
int BeginDoubleBuffer(VmState* state, qzDisplay* display, int hardware);
// Shows the back buffer: copies the changed rectangles (all of it when the list is full) into the
// front bitmap, waits for the display's next frame when asked, presents, and empties the list.
// 0, ERR_NODOUBLEBUFFER, or the adapter's or the wait's error.
int FlipDisplay(VmState* state, qzDisplay* display, int wait);
// Presents the front bitmap (its changed rectangles, or all of it) on the display.
int FlipDoubleBuffer(VmState* state, qzDisplay* display, uint32_t presentFlags);
// The front bitmap takes the size (the display was resized) and is presented unless noPresent:
// a front bitmap of that size keeps the frame it shows, else a black one replaces it and the next
// Flip copies the whole back bitmap; nothing under hardware double buffering or while a selection
// parks double buffering. 0 or ERR_MEM.
int AllocDoubleBufferBitmap(VmState* state, qzDisplay* display, int32_t width, int32_t height, int noPresent);
// Ends double buffering (a selection that parked it ends first); the last frame drawn, flipped or
// not, goes into the display's buffers (read back from the adapter in the hardware form) and is
// shown. 0, ERR_NODOUBLEBUFFER, or the adapter's error.
int EndDoubleBufferCore(VmState* state, qzDisplay* display);
// Ends double buffering for a transition from what the window shows: the display's buffers get the
// last flipped frame (read back from the adapter in the hardware form), not what was drawn after
// it, and nothing is presented. Before the first Flip they keep what the display showed when
// double buffering began, which the window still shows. 0, ERR_NODOUBLEBUFFER, or the adapter's
// error.
int EndDoubleBufferAtShownFrame(VmState* state, qzDisplay* display);

// The display-adapter plugin's begin and end entries with the display's handle (begin with the
// display's two double-buffer bitmaps as tags); 0 without one.
int AdapterBeginDoubleBuffer(qzDisplay* display);
int AdapterEndDoubleBuffer(qzDisplay* display);

// Switches double buffering on for the display code (on while the library that starts it is open). Without
// it the three calls below answer 0 and do nothing.
void EnableDoubleBuffering(bool on);
// Ends double buffering when the display (or a selection that parked it) has it, for a display that
// is about to show something else: the frame goes into the display's buffers, but the window keeps
// the last flipped frame until then.
int EndDisplayDoubleBuffer(VmState* state, qzDisplay* display);
// Presents the whole front bitmap (a refresh of the display).
int PresentDoubleBuffer(VmState* state, qzDisplay* display, uint32_t presentFlags);
// The display was resized: the front bitmap as AllocDoubleBufferBitmap makes it, without
// presenting, and a back bitmap of the software form that is not of the picture's size takes it,
// keeping what was drawn where the sizes meet (the next Flip shows it whole). 0 or ERR_MEM (the
// back bitmap as it was). In the hardware form both video bitmaps are made anew at the picture's
// size alike and handed to the adapter; 0, or ERR_BITMAP or the adapter's error with the double
// buffer as it was. Double buffering that a selection parks follows alike, so that the selection's
// end gives it back at the display's size.
int ResizeDoubleBuffer(VmState* state, qzDisplay* display, int32_t width, int32_t height);
