/*
 * Answers monitor questions from a fresh list that GetMonitorRects or GetMonitorModes fills on
 * each call; nothing is cached. A display's monitor is an index into that list. WindowMeets tests
 * whether the window's rectangle, borders included, overlaps a monitor; the lookups, monitor
 * following and the full-screen check are built on it.
 */
#include "display/display_monitors.h"

#include <algorithm>
#include <new>

#include "base/error_codes.h"
#include "display/display.h"

// Gives 0 when the monitors cannot be listed.
int32_t CountMonitors() {
    std::vector<qzMonitorRect> monitors;
    return GetMonitorRects(&monitors) ? int32_t(monitors.size()) : 0;
}

namespace {

// Whether the display's window, its borders included, meets the monitor's rectangle.
bool WindowMeets(const qzDisplay* display, const qzMonitorRect& m) {
    // The arithmetic is done in 64 bits so that position plus size plus border cannot overflow.
    // The comparisons are strict, so a window that only touches a monitor's edge does not meet it.
    const int64_t left = display->x, top = display->y;
    const int64_t right = left + display->width + display->borderHorizontal;
    const int64_t bottom = top + display->height + display->borderVertical;
    return left < int64_t(m.x) + m.width && right > m.x && top < int64_t(m.y) + m.height && bottom > m.y;
}

}  // namespace

int32_t GetMonitorOfDisplay(const qzDisplay* display) {
    std::vector<qzMonitorRect> monitors;
    if (!GetMonitorRects(&monitors)) return 0;
    int32_t found = 0;
    // The last match wins; for example, a window spanning monitors 0 and 1 gives 1.
    for (size_t i = 0; i < monitors.size(); i++)
        if (WindowMeets(display, monitors[i])) found = int32_t(i);
    return found;
}

int FollowDisplayMonitor(qzDisplay* display) {
    if (display->fullScreen || display->backfillDisplay || (display->flags & QZ_DISPF_FAKEFULLSCREEN)) return 0;
    // Its callers move windows and answer errors: running out of memory is answered, not unwound.
    try {
        std::vector<qzMonitorRect> monitors;
        if (!GetMonitorRects(&monitors)) return 0;
        // A window that still meets its current monitor keeps it, so a window spanning two
        // monitors does not jump between them.
        if (display->monitor >= 0 && size_t(display->monitor) < monitors.size() &&
            WindowMeets(display, monitors[size_t(display->monitor)]))
            return 0;
        int32_t found = 0;
        for (size_t i = 0; i < monitors.size(); i++)
            if (WindowMeets(display, monitors[i])) found = int32_t(i);
        display->monitor = found;
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_MEM;
    }
}

int GetDisplayMonitorRect(const qzDisplay* display, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = *y = *width = *height = 0;
    std::vector<qzMonitorRect> monitors;
    // An index outside the list counts as an error, like a failed listing.
    if (!GetMonitorRects(&monitors) || display->monitor < 0 || size_t(display->monitor) >= monitors.size())
        return ERR_GETMONITORINFO;
    const qzMonitorRect& m = monitors[size_t(display->monitor)];
    *x = m.x;
    *y = m.y;
    *width = m.width;
    *height = m.height;
    return 0;
}

int IsDisplayUnobstructed(const qzDisplay* display) {
    if (display->backfillDisplay || display->resourceMonitor) return 0;
    if (display->fullScreen) return 1;
    int32_t monitor = GetMonitorOfDisplay(display);
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d != display && d->fullScreen && d->monitor == monitor) return 0;
    return 1;
}

int GetSortedDisplayModes(int32_t monitor, std::vector<qzModeSize>* out) {
    out->clear();
    if (!GetMonitorModes(monitor, out) || out->empty()) return ERR_NODISPMODES;
    // Ascending by width, then by height (count - 1 bubble passes).
    const size_t n = out->size();
    // Example: 1024x768, 800x600 and 1024x600 come out as 800x600, 1024x600, 1024x768.
    for (size_t pass = 0; pass + 1 < n; pass++) {
        for (size_t i = 0; i + 1 < n - pass; i++) {
            qzModeSize& a = (*out)[i];
            qzModeSize& b = (*out)[i + 1];
            if (a.width > b.width || (a.width == b.width && a.height > b.height)) std::swap(a, b);
        }
    }
    return 0;
}
