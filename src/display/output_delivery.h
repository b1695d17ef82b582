// Delivery of a finished drawing to the current output: the one step through which shapes, lines,
// text, text objects, vector paths, brushes, pictures and anim frames put the image they made where
// the current display's output says, and record what changed for whoever shows it. Pixel commands
// that write into the output themselves (Plot, Cls) record their change through the same record.
//
// The pipeline of DeliverToOutput, one function each:
//   1. the output: nothing happens without a current display;
//   2. a picture selected in layers mode takes no pixels: the drawing is the picture's new layer,
//      which waits for EndSelect; its box is recorded so that EndSelect shows it;
//   3. a display that scales its layers by a factor other than 1 draws nothing here: the drawing
//      is a layer, and the layer refresh shows it at the display's scale (a transition effect's
//      frame is never a layer: it is drawn);
//   4. the pixels: SafeBlt of the part into the output bitmap (a selected brush, picture, anim
//      frame or layer, or the back bitmap of a double-buffered display), into the selected mask or
//      alpha channel, or onto the display (its first buffer, or with layers on its layers redrawn
//      over the rectangle; a transition effect's frame where the effect's own flags say),
//      limited by the target's size and clip region, and presented through the present step
//      (display/window_present.h), which shows it at the display's scale;
//   5. the record (RecordOutputChange): a double-buffered display keeps the rectangle in its
//      changed list for Flip, a picture selected in layers mode in its list for EndSelect.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

struct VmState;
struct qzBitMap;
struct qzDisplay;

// A finished image: the part at sx, sy (width x height) of bitmap (bitmapWidth x bitmapHeight),
// through its mask or alpha channel when given, to x, y of the output.
struct qzOutputImage {
    const qzBitMap* bitmap = nullptr;
    const qzBitMap* mask = nullptr;
    const qzBitMap* alpha = nullptr;
    int32_t bitmapWidth = 0;
    int32_t bitmapHeight = 0;
    int32_t sx = 0;
    int32_t sy = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // One strip of a larger image: the caller records the whole image's rectangle itself
    // (RecordOutputChange) once its strips are delivered.
    bool strip = false;
    // A transition effect's frame: the SafeBlt flags the effect chose for the display when it
    // began (which buffer, whether it presents, clip and sprites). Into an output bitmap only the
    // clip and sprite choices apply. Unset: an ordinary drawing.
    std::optional<uint32_t> effectFlags = std::nullopt;
};

// Puts the image into the current output and records the change (see above).
void DeliverToOutput(VmState* state, const qzOutputImage& image);

// Where a pixel command (Plot, a thin line) writes the display's pixels itself, without a finished
// image: the display's first buffer, and the second buffer too while the display scales (the
// second buffer then holds what is shown), within width x height: the current picture's size, as
// the delivery step clips drawings to it. Both null unless the output is the current display with
// layers off.
struct qzOutputPixels {
    qzBitMap* first = nullptr;
    qzBitMap* mirror = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
qzOutputPixels OutputPixels();
// Shows the rectangle that a pixel command wrote into OutputPixels: the buffer that holds what is
// shown is presented, and the change is recorded.
void ShowOutputPixels(int32_t x, int32_t y, int32_t width, int32_t height);

// Records that the rectangle of the display's output changed: added to the display's rectangle
// list while the display double-buffers (Flip copies and shows it) or while a picture is selected
// in layers mode (EndSelect refreshes it); a rectangle that covers the whole picture marks the list
// full. Other outputs show a change at once or are not shown: nothing is recorded.
void RecordOutputChange(qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height);

// True when drawing goes to the current display itself: there is one, and neither a selection nor
// double buffering takes the drawing elsewhere.
bool DisplayIsOutput();

// True when drawing on the current output becomes layers: layers are on and the output is the
// display or a picture selected in layers mode.
bool OutputTakesLayers();
