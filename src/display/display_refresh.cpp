#include "display/display_refresh.h"

#include "display/display.h"
#include "display/display_parts.h"
#include "display/display_present.h"
#include "display/double_buffer.h"
#include "display/window_present.h"

int RefreshDisplay(VmState* state, qzDisplay* display, uint32_t flags) {
    if (!display || !display->bgpic) return 0;
    FillDisplayBorders(display);
    // The window of a double-buffered display shows the frame flipped last, also while a
    // selection parks double buffering.
    if (!display->doubleBuffer && !display->doubleBufferHardware && !display->doubleBufferSelectParked) {
        qzBitMap* bitmap = GetBGPicDisplayBitmap(state, display, display->bgpic);
        const qzSize buffer = DisplayBufferSize(display);
        PresentPictureRect(display, bitmap, 0, 0, buffer.width, buffer.height, (flags & ~QZ_REFRESH_CURRENTHOOK) | 9);
    } else {
        int error = PresentDoubleBuffer(state, display, flags);
        if (error) return error;
    }
    return DisplayPartsRedraw(display);
}
