// The present step: the one way a change of a display's picture reaches its window. Drawing,
// layer refreshes, the sprite step, double-buffer flips, transition frames and refreshes of the
// whole display name the changed rectangle in the picture's coordinates and the bitmap that holds
// its pixels; the step shows it at the display's scale. No caller decides the scale: the bitmap it
// passes tells. Video frames that play on the display are made at the window's scale and come
// through the window's own entry.
//
// The pipeline of PresentPicture, one function each:
//   1. the display: nothing without one or without a source; inside a BeginRefresh block nothing
//      but a refresh of the whole picture (QZ_PRESENT_WHOLEPICTURE);
//   2. the rectangle: cut to the source and to the picture;
//   3. the scale: the window shows the picture scaled while the display auto-scales to a size of
//      both dimensions other than its buffers' (not while an adapter flips a hardware double
//      buffer: the adapter scales its frames itself); a display that scales its layers draws them
//      at the window's size, so its picture is shown as it is;
//   4. the source: a bitmap of the display's buffer size at the rectangle's own place holds the
//      whole picture (the display's buffers, the double buffer's, a transition's new picture) and
//      is shown at the scale, the rectangle's part of the picture scaled to the window; any other
//      bitmap is a piece of the picture put at the rectangle, shown as it is on an unscaled window
//      (through its mask or alpha channel when given) and, on a scaled one, scaled into the window
//      rectangle it covers with the pixels a scaled whole picture shows there (by nearest pixel,
//      base/scaled_axis.h, as every scaled route to the window samples the picture): the back end
//      draws them from the piece itself, allocating nothing, and a display adapter or the
//      display's hooks get them in the shared scaled buffer of display_present.h;
//   5. the window (PresentWindowPixels): the display's presentation (display_present.h), which
//      reaches the adapter, the display hooks and the back end.
// Main thread only.
#pragma once

#include <cstdint>

struct qzBitMap;
struct qzDisplay;

// A changed rectangle of a display's picture and the bitmap that holds its pixels.
struct qzPresentRect {
    const qzBitMap* source = nullptr;
    int32_t sx = 0;  // the rectangle's pixels start at sx, sy of source
    int32_t sy = 0;
    int32_t x = 0;  // the rectangle, in the picture's coordinates
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    // A piece shown through its mask or alpha channel (drawing straight through a hardware double
    // buffer); either may be null.
    const qzBitMap* mask = nullptr;
    const qzBitMap* alpha = nullptr;
    uint32_t flags = 0;  // presentation flags (QZ_PRESENT_*): hooks, while hidden, bypass, video mask
};

// Shows the changed rectangle in the display's window (see above).
void PresentPicture(qzDisplay* display, const qzPresentRect& rect);
// The same for a rectangle of a bitmap that holds the whole picture: x, y of the buffer shows
// x, y of the picture.
void PresentPictureRect(qzDisplay* display, const qzBitMap* buffer, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t flags = 0);

// Pixels made at the window's scale (a video frame that plays on the display): sx, sy of source to
// dx, dy of the window, as they are.
void PresentWindowPixels(qzDisplay* display, const qzBitMap* source, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                         int32_t width, int32_t height, uint32_t flags);

// True when the display's window shows its picture scaled (step 3).
bool WindowScalesPicture(const qzDisplay* display);
