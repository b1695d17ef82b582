// The display commands of size, mode and monitors: ChangeDisplaySize, ChangeDisplayMode,
// GetDisplayModes and GetMonitors.
#include <vector>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_life.h"
#include "display/display_monitors.h"
#include "display/display_scale.h"
#include "display/display_tags.h"
#include "libs/display/display_lib.h"
#include "runtime/arg_check.h"
#include "runtime/option_table.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

qzDisplay* CurrentDisplayOrFail(VmState* state) {
    qzDisplay* display = CurrentDisplay();
    if (!display) VmFailCommand(state, ERR_CLOSEDDISPLAY);
    return display;
}

}  // namespace

// The requested size is checked as a percent argument against the background picture's scaled size
// when the display has one, otherwise against the display's own width and height.
int DispChangeDisplaySize(VmState* state) {
    qzDisplay* d = CurrentDisplayOrFail(state);
    if (!d->bordersKnown) DetermineBorderSizes(d);
    const qzBGPic* pic = d->bgpic;
    const int32_t pictureWidth = pic ? pic->scaledWidth : d->width;
    const int32_t pictureHeight = pic ? pic->scaledHeight : d->height;
    int32_t width = VmNumberToInteger(CheckPercentArg(state, 1, pictureWidth, 1, nullptr));
    int32_t height = VmNumberToInteger(CheckPercentArg(state, 2, pictureHeight, 1, nullptr));
    int32_t x = QZ_POS_CENTER, y = QZ_POS_CENTER;
    int smooth = 0;
    // Argument 3 is either a table of x, y and smooth or a plain smooth flag; absent or nil keeps
    // the window centred and the resize not smooth.
    if (VmType(state, 3) == VM_TTABLE) {
        GetTableFieldInt(state, 3, "x", &x, nullptr);
        GetTableFieldInt(state, 3, "y", &y, nullptr);
        GetTableFieldFlag(state, 3, "smooth", &smooth, nullptr);
    } else if (VmType(state, 3) != VM_TNONE && VmType(state, 3) != VM_TNIL) {
        smooth = VmType(state, 3) == VM_TBOOLEAN ? VmToBoolean(state, 3) : VmCheckInteger(state, 3) != 0;
    }
    // The aspect step may rewrite width and height from the reference size; an error here returns
    // before the display is touched.
    int error = ApplyKeepAspectSize(pictureWidth, pictureHeight, &width, &height);
    if (error) return error;
    error = ResizeDisplay(state, d, x, y, width, height, 1, smooth, d->state == QZ_DISPSTATE_CLOSED, 0);
    if (error) return error;
    // Cleared only after a successful resize, so a refused one keeps the saved geometry.
    d->savedGeometry = 0;
    return 0;
}

int DispChangeDisplayMode(VmState* state) {
    // The mode argument is checked before the recording test, so a bad argument fails first.
    int32_t mode = VmCheckInteger(state, 1);
    if (IsVideoRecording()) return ERR_WRONGCMDRECVIDEO;
    qzDisplay* d = CurrentDisplayOrFail(state);
    if (d->state == QZ_DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    if (mode != QZ_DISPMODE_WINDOWED && mode != QZ_DISPMODE_FULLSCREEN) return ERR_WRONGUSAGE;
    // Asking for windowed mode on a display that is already windowed does nothing and succeeds.
    if (mode == QZ_DISPMODE_WINDOWED && !d->fullScreen) return 0;
    int32_t width = d->width, height = d->height;
    // Width and height default to the display's current size; nil counts as absent.
    if (VmGetTop(state) >= 2 && VmType(state, 2) != VM_TNIL) width = VmCheckInteger(state, 2);
    if (VmGetTop(state) >= 3 && VmType(state, 3) != VM_TNIL) height = VmCheckInteger(state, 3);
    int modeWord = QZ_OPEN_SWITCH;
    int32_t monitor = d->monitor;
    int monitorGiven = 0;
    qzBackfillSettings backfill = d->modeOptions.backfill;
    // Monitor and backfill are read into locals first, so a bad option table leaves the display
    // unchanged.
    if (VmGetTop(state) >= 4 && VmType(state, 4) != VM_TNIL) {
        VmCheckTable(state, 4);
        int error = ReadMonitorTag(state, 4, &monitor, &monitorGiven);
        if (!error) error = ReadBackfillOptions(state, 4, &backfill);
        if (error) return error;
    }
    // A full screen may not be smaller than the display: a 640x480 display asking for 800x400 is
    // refused because 400 < 480.
    if (mode == QZ_DISPMODE_FULLSCREEN && (width < 1 || height < 1 || width < d->width || height < d->height))
        return ERR_WRONGUSAGE;
    // What the switch asks for, put back when it is refused with the display as it was.
    const qzScreenOptions options = d->modeOptions;
    const int32_t oldMonitor = d->monitor, oldX = d->x, oldY = d->y, oldState = d->state, oldFull = d->fullScreen;
    const int32_t oldCenterX = d->centerOnMonitorX, oldCenterY = d->centerOnMonitorY;
    d->modeOptions.displayMode = mode;
    d->modeOptions.backfill = backfill;
    // When a full-screen display moves to another monitor, the old one is stored one-based (so 0
    // means none) and the switch is flagged as a monitor change. Either way, the display is
    // recentred on the new monitor.
    if (monitorGiven && monitor != d->monitor) {
        if (d->fullScreen) {
            d->previousMonitor = d->monitor + 1;
            modeWord |= QZ_OPEN_MONITORCHANGE;
        }
        d->monitor = monitor;
        d->x = d->y = QZ_POS_CENTER;
        d->centerOnMonitorX = d->centerOnMonitorY = 1;
    }
    if (mode == QZ_DISPMODE_FULLSCREEN) {
        d->modeOptions.screenWidth = width;
        d->modeOptions.screenHeight = height;
    }
    int error = OpenDisplayCore(state, d, modeWord);
    // The previous monitor is only needed during the open, so it is cleared whatever the result.
    d->previousMonitor = 0;
    // Rolls back only when the failed open left the state and full-screen flag as they were.
    if (error && d->state == oldState && d->fullScreen == oldFull) {
        // Refused before the display changed (another full screen on its monitor): it reports the
        // mode, monitor and place it has.
        d->modeOptions = options;
        d->monitor = oldMonitor;
        d->x = oldX;
        d->y = oldY;
        d->centerOnMonitorX = oldCenterX;
        d->centerOnMonitorY = oldCenterY;
    }
    return error;
}

int DispGetDisplayModes(VmState* state) {
    // The monitor is 1-based and defaults to 1; the mode query takes it 0-based.
    int32_t monitor = VmOptInteger(state, 1, 1);
    if (monitor < 1 || monitor > CountMonitors()) return ERR_MONITORRANGE;
    std::vector<qzModeSize> modes;
    int error = GetSortedDisplayModes(monitor - 1, &modes);
    if (error) return error;
    VmNewTable(state);
    // The result is an array indexed from 0 by raw set, with one table of width and height per
    // mode.
    for (size_t i = 0; i < modes.size(); i++) {
        VmNewTable(state);
        SetTableFieldInt(state, "width", modes[i].width);
        SetTableFieldInt(state, "height", modes[i].height);
        VmRawSetI(state, -2, int(i));
    }
    return 1;
}

int DispGetMonitors(VmState* state) {
    std::vector<qzMonitorRect> monitors;
    // If the monitor rectangles cannot be collected, the command fails with ERR_MEM.
    if (!GetMonitorRects(&monitors)) return ERR_MEM;
    VmNewTable(state);
    // As with modes, the entries are indexed from 0, each holding x, y, width and height.
    for (size_t i = 0; i < monitors.size(); i++) {
        VmNewTable(state);
        SetTableFieldInt(state, "x", monitors[i].x);
        SetTableFieldInt(state, "y", monitors[i].y);
        SetTableFieldInt(state, "width", monitors[i].width);
        SetTableFieldInt(state, "height", monitors[i].height);
        VmRawSetI(state, -2, int(i));
    }
    return 1;
}
