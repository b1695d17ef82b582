// Opening displays: the display mode (window, full screen, fake full screen, desktop, asking the
// user), the backdrop behind a full screen, realising the window, and the start-up displays.
#include <cstdio>
#include <string>
#include <vector>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_life.h"
#include "display/display_monitors.h"
#include "display/display_parts.h"
#include "display/display_pixels.h"
#include "display/display_present.h"
#include "display/display_refresh.h"
#include "display/display_scale.h"
#include "display/double_buffer.h"
#include "display/object_types.h"
#include "display/requesters.h"
#include "gfx/bitmap.h"
#include "platform/host/platform_hooks.h"
#include "platform/os_console.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/error_texts.h"
#include "runtime/option_table.h"
#include "runtime/runtime.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// The backdrop picture of a full screen: a colour, a gradient or a brush over the monitor.
int MakeBackdropPicture(VmState* state, const qzBackfillSettings& b, int32_t width, int32_t height, qzBGPic** out) {
    *out = nullptr;
    const qzObjectId automatic = {0, QZ_AUTO_ID};
    qzObjectBitmaps brush;
    // Types 3 and 4 need the brush. If the brush is not found, the function returns before
    // anything is made.
    if (b.type == 3 || b.type == 4) {
        const qzObjectId brushId = {b.brush, nullptr};
        int error = GetObjectBitmaps(state, QZ_TYPE_BRUSH_OBJECT, brushId, 0, &brush);
        if (error) return error;
    }
    qzPictureFill fill;
    fill.valid = 1;
    if (b.type == 3) {
        fill.style = QZ_FILLTEXTURE;
        fill.textureBrush = {b.brush, nullptr};
    } else if (b.type == 2 || (b.type == 4 && b.startColor != -1 && b.endColor != -1)) {
        fill.style = QZ_FILLGRADIENT;
        InitGradientSettings(&fill.gradient);
        fill.gradient.startColor = uint32_t(b.startColor == -1 ? 0 : b.startColor);
        fill.gradient.endColor = uint32_t(b.endColor == -1 ? 0 : b.endColor);
    } else {
        fill.style = QZ_FILLCOLOR;
        fill.color = uint32_t(b.startColor == -1 ? 0 : b.startColor);
    }
    qzBitMap* bitmap = NewDisplayBitmap(width, height);
    if (!bitmap) return ERR_BITMAP;
    int error = RenderBackfill(state, &fill, bitmap, width, height, nullptr, 0);
    // Type 4 then copies the brush over the fill, at its x and y resolved within the monitor size.
    if (!error && b.type == 4 && brush.bitmap) {
        int32_t x = ResolveDisplayX(b.x, brush.width, width), y = ResolveDisplayY(b.y, brush.height, height);
        CopyBitmapRect(brush.bitmap, 0, 0, bitmap, x, y, brush.width, brush.height);
    }
    // The texture is kept apart while AddBGPic runs and attached to the new picture afterwards; if
    // either step fails it is deleted here.
    qzBitMap* texture = fill.texture;
    fill.texture = nullptr;
    if (error) {
        DeleteBitMap(bitmap);
        DeleteBitMap(texture);
        return error;
    }
    // A plain colour fill makes a raster picture; gradient and texture fills make a generated one.
    error = AddBGPic(automatic, fill.style == QZ_FILLCOLOR ? QZ_PICTURE_RASTER : QZ_PICTURE_GENERATED, width, height,
                     nullptr, bitmap, nullptr, nullptr, &fill, out);
    if (error) {
        DeleteBitMap(texture);
        return error;
    }
    (*out)->fill.texture = texture;
    return 0;
}

// Makes the backdrop picture and the borderless backdrop display behind a full screen.
int CreateBackfillObjects(VmState* state, qzDisplay* d, const qzBackfillSettings& b) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    int error = GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
    if (error) return error;
    // Unless the title bar is hidden, the backdrop starts below the menu bar, and its picture is
    // that much shorter than the monitor.
    const int32_t top = b.hideTitleBar ? 0 : GetMenuBarHeight(d);
    qzBGPic* pic = nullptr;
    error = MakeBackdropPicture(state, b, mw, mh - top, &pic);
    if (error) return error;
    d->backdropBGPic = pic->header.id;

    // The options are built as a table on the VM stack, whose index is passed to
    // CreateDisplayCore; the stack returns to base whatever the outcome. The table counts monitors
    // from 1.
    const int base = VmGetTop(state);
    VmNewTable(state);
    SetTableFieldInt(state, "y", top);
    SetTableFieldInt(state, "borderless", 1);
    SetTableFieldInt(state, "fixed", 1);
    SetTableFieldObjectId(state, "bgpic", pic->header.id);
    SetTableFieldInt(state, "hidepointer", 1);
    SetTableFieldInt(state, "monitor", d->monitor + 1);
    SetTableFieldInt(state, "__backfill", 1);
    qzDisplay* backdrop = nullptr;
    error = CreateDisplayCore(state, {0, QZ_AUTO_ID}, VmGetTop(state), &backdrop);
    VmSetTop(state, base);
    if (error) return error;
    // The backdrop copies the fake-full-screen flag and the full-screen state, and points back to
    // its owner.
    if (d->flags & QZ_DISPF_FAKEFULLSCREEN) backdrop->flags |= QZ_DISPF_FAKEFULLSCREEN;
    backdrop->fullScreen = d->fullScreen;
    backdrop->owner = d;
    d->backdropDisplay = backdrop->header.id;
    return 0;
}

// The display of a backdrop identifier, or null.
qzDisplay* BackdropOf(const qzDisplay* d) {
    qzDisplay* backdrop = nullptr;
    // An identifier with neither a pointer nor a number means no backdrop; a failed lookup also
    // gives null.
    if (!d->backdropDisplay.pointer && !d->backdropDisplay.number) return nullptr;
    FindDisplayById(d->backdropDisplay, &backdrop);
    return backdrop;
}

// Full-screen displays on other monitors keep their places relative to their monitors while a
// mode changes: their positions lose (sign -1) or get back (sign 1) their monitor's origin.
void ShiftOtherFullScreens(const qzDisplay* d, int sign, bool moveWindows) {
    // Example: a display at x 100 on a monitor whose origin is 1920 becomes -1820 with sign -1 and
    // returns to 100 with sign 1. Windows move only when asked, and only those that are open.
    std::vector<qzMonitorRect> monitors;
    if (!GetMonitorRects(&monitors)) return;
    for (qzDisplay* o = FirstDisplay(); o; o = NextDisplay(o)) {
        if (o == d || !o->fullScreen || o->monitor == d->monitor || o->monitor < 0 ||
            size_t(o->monitor) >= monitors.size())
            continue;
        o->x += sign * monitors[size_t(o->monitor)].x;
        o->y += sign * monitors[size_t(o->monitor)].y;
        if (moveWindows && o->state == QZ_DISPSTATE_OPEN) MoveDisplayWindow(o);
    }
}

// Desktop displays count here too.
bool AnyFullScreenOrBackdrop() {
    for (qzDisplay* o = FirstDisplay(); o; o = NextDisplay(o))
        if (o->fullScreen || o->backfillDisplay || o->modeOptions.desktop) return true;
    return false;
}

}  // namespace

int OpenDisplayCore(VmState* state, qzDisplay* d, int modeWord) {
    qzScreenOptions& options = d->modeOptions;
    const bool adapter = IsDisplayAdapterActive() != 0;
    int error = 0;

    // A desktop display rejects the adapter and scaling. It is always windowed, and its flags are
    // replaced outright, not combined.
    if (options.desktop) {
        if (adapter) return ERR_DISPLAYADAPTERSUPPORT;
        if (d->autoScale || d->layerScale) return ERR_DDAUTOSCALE;
        options.displayMode = QZ_DISPMODE_WINDOWED;
        d->flags = QZ_DISPF_BORDERLESS | QZ_DISPF_FIXED | QZ_DISPF_NOMODESWITCH | QZ_DISPF_NOHIDE | QZ_DISPF_ACTIVE;
    }
    int32_t mode = options.displayMode;
    if (mode == QZ_DISPMODE_ASK) {
        int button = 0;
        error = AskDisplayButtons(state, d, d->title, GetCatalogText(QZ_MSG_SELECTDISPMODE),
                                  GetCatalogText(QZ_MSG_DISPMODECHOICES), &button);
        if (error) return error;
        // Button 1 means full screen and button 2 windowed; any other answer leads to the mode
        // requester.
        mode = button == 1 ? QZ_DISPMODE_FULLSCREEN : button == 2 ? QZ_DISPMODE_WINDOWED : QZ_DISPMODE_MODEREQUESTER;
    }
    if (mode == QZ_DISPMODE_MODEREQUESTER) {
        std::vector<qzModeSize> modes;
        error = GetSortedDisplayModes(d->monitor, &modes);
        if (error) return error;
        std::vector<std::string> choices;
        int preselect = -1;
        for (size_t i = 0; i < modes.size(); i++) {
            choices.push_back(std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height));
            // Modes are sorted, so this picks the first mode at least as large as the display; for
            // example, a 800x600 display among 640x480, 800x600 and 1024x768 preselects index 1.
            if (preselect < 0 && modes[i].width >= d->width && modes[i].height >= d->height) preselect = int(i);
        }
        int index = -1;
        error = AskDisplayList(state, d, d->title, GetCatalogText(QZ_MSG_SELECTDISPMODE), choices,
                               preselect < 0 ? 0 : preselect, &index);
        if (error) return error;
        // A cancelled or out-of-range choice aborts.
        if (index < 0 || size_t(index) >= modes.size()) return ERR_USERABORT;
        options.screenWidth = modes[size_t(index)].width;
        options.screenHeight = modes[size_t(index)].height;
        mode = QZ_DISPMODE_FULLSCREEN;
    }
    if (mode == QZ_DISPMODE_FAKEFULLSCREEN) {
        d->flags |= QZ_DISPF_FAKEFULLSCREEN | QZ_DISPF_BORDERLESS | QZ_DISPF_FIXED;
    } else {
        // An ordinary open drops the fake-full-screen flag; a switch keeps it.
        if (!(modeWord & QZ_OPEN_SWITCH)) d->flags &= ~QZ_DISPF_FAKEFULLSCREEN;
        if (mode == QZ_DISPMODE_FULLSCREEN && !(modeWord & QZ_OPEN_SWITCH) && !(d->flags & QZ_DISPF_KEEPTITLEBAR))
            d->flags |= QZ_DISPF_BORDERLESS | QZ_DISPF_FIXED;
    }
    const bool goingFull = mode == QZ_DISPMODE_FULLSCREEN;

    // The screen mode a full screen needs.
    if (goingFull && !(options.screenWidth > 0 && options.screenHeight > 0) && DetermineBorderSizes(d) == 0) {
        int32_t mx = 0, my = 0, mw = 0, mh = 0;
        GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
        int32_t needWidth = d->width + d->borderHorizontal, needHeight = d->height + d->borderVertical;
        const int32_t availWidth = options.screenWidth > 0 ? options.screenWidth : mw;
        const int32_t availHeight = options.screenHeight > 0 ? options.screenHeight : mh;
        if (needWidth > availWidth || needHeight > availHeight) {
            if (d->width <= availWidth && d->height <= availHeight) {
                d->flags |= QZ_DISPF_BORDERLESS;
                DetermineBorderSizes(d);
                needWidth = d->width + d->borderHorizontal;
                needHeight = d->height + d->borderVertical;
            } else {
                // The window does not fit even without borders, so a requested size that is too
                // small is dropped and the need is used instead.
                if (options.screenWidth > 0 && options.screenWidth < needWidth) options.screenWidth = 0;
                if (options.screenHeight > 0 && options.screenHeight < needHeight) options.screenHeight = 0;
            }
        }
        if (options.screenWidth <= 0) options.screenWidth = needWidth;
        if (options.screenHeight <= 0) options.screenHeight = needHeight;
    }

    // The backdrop: it lives as long as its display's full screen, and a window has none.
    qzBackfillSettings backfill = options.backfill;
    if (!goingFull && mode != QZ_DISPMODE_FAKEFULLSCREEN) {
        backfill.type = 0;
    } else if (!adapter && !options.desktop && !(d->flags & QZ_DISPF_NOBACKDROP)) {
        // With no backdrop given, a full screen gets a plain colour with start colour 0, and the
        // title bar is hidden unless the display keeps it.
        if (backfill.type <= 0 && (goingFull || mode == QZ_DISPMODE_FAKEFULLSCREEN)) {
            InitBackfillSettings(&backfill);
            backfill.type = 1;
            backfill.startColor = 0;
            backfill.hideTitleBar = (d->flags & QZ_DISPF_KEEPTITLEBAR) ? 0 : 1;
        }
    } else {
        backfill.type = 0;
        backfill.hideTitleBar = 1;
    }
    // A backdrop display never gets a backdrop of its own.
    if (d->backfillDisplay) backfill.type = 0;

    int32_t fade = 0;
    if (goingFull || (modeWord & QZ_OPEN_SWITCH)) {
        if (!adapter) {
            for (qzDisplay* o = FirstDisplay(); o; o = NextDisplay(o)) {
                // Without the adapter, only one full screen may use a monitor; the error argument
                // counts monitors from 1.
                if (o == d || o->backfillDisplay || !o->fullScreen || o->monitor != d->monitor) continue;
                SetErrorArgIndex(d->monitor + 1);
                return ERR_MONITORFULLSCREEN;
            }
        }
        // A switch does nothing when going to a window from a window, or to full screen when
        // already full screen at the requested size.
        if (modeWord & QZ_OPEN_SWITCH) {
            if (!goingFull && !d->fullScreen) return 0;
            if (goingFull && d->fullScreen) {
                int32_t mx = 0, my = 0, mw = 0, mh = 0;
                if (GetDisplayMonitorRect(d, &mx, &my, &mw, &mh) == 0 && mw == options.screenWidth &&
                    mh == options.screenHeight)
                    return 0;
            }
        }
        // The monitor is re-read from the window's place only when the display is not yet full
        // screen.
        if ((modeWord & QZ_OPEN_OWNMONITOR) && !d->fullScreen) d->monitor = GetMonitorOfDisplay(d);
        if (!adapter) fade = FadeDisplaysOut();
    }
    const bool wasFullScreen = d->fullScreen != 0;
    if (modeWord & QZ_OPEN_SWITCH) {
        // The display closes but keeps its objects. Unless the monitor changed, the close leaves
        // the screen mode switched. The backdrop is freed whether or not the close succeeded.
        error = CloseDisplayCore(
            state, d, nullptr,
            (modeWord & QZ_OPEN_MONITORCHANGE) ? QZ_CLOSE_KEEPOBJECTS : QZ_CLOSE_KEEPOBJECTS | QZ_CLOSE_NOMODERESTORE);
        FreeBackfillObjects(state, d);
        if (error) {
            FadeDisplaysIn(fade);
            return error;
        }
        // The record keeps whether the screen mode is still switched.
        d->fullScreen = wasFullScreen ? 1 : 0;
    }
    const bool shiftOthers = !adapter && (goingFull || (modeWord & QZ_OPEN_SWITCH));
    // Other full screens drop their monitor origins before the mode changes; fail or a successful
    // open adds them back.
    if (shiftOthers) ShiftOtherFullScreens(d, -1, false);
    // UI mode is 0 when this display is not going full screen and no display is full screen, a
    // backdrop or a desktop; otherwise it is 2 with the title bar hidden and 1 with it shown.
    SetFullScreenUIMode(!goingFull && !AnyFullScreenOrBackdrop() ? 0 : backfill.hideTitleBar ? 2 : 1);

    bool switched = false;
    // Without the adapter the screen mode is switched or restored; with it, only the record
    // changes.
    if (!adapter && (goingFull || (modeWord & QZ_OPEN_SWITCH))) {
        if (!goingFull) {
            error = RestoreDisplayScreenMode(d, d->monitor);
            d->fullScreen = 0;
        } else {
            error = SwitchDisplayScreenMode(d, options.screenWidth, options.screenHeight, options.screenDepth);
            if (!error) {
                d->fullScreen = 1;
                switched = true;
            }
        }
    } else if (adapter) {
        d->fullScreen = goingFull ? 1 : 0;
    }
    // On any failure from here on the screen mode goes back.
    auto fail = [&](int code) {
        if (switched) {
            RestoreDisplayScreenMode(d, d->monitor);
            d->fullScreen = 0;
        }
        if (shiftOthers) ShiftOtherFullScreens(d, 1, false);
        FadeDisplaysIn(fade);
        return code;
    };
    if (error) return fail(error);

    // Only the start-up open prepares the objects made before any display.
    if (modeWord & QZ_OPEN_STARTUP) {
        error = PrepareObjectsForDisplay(state, d);
        if (error) return fail(error);
    }
    if (backfill.type > 0) {
        error = CreateBackfillObjects(state, d, backfill);
        if (error) {
            FreeBackfillObjects(state, d);
            return fail(error);
        }
    }
    if (modeWord & QZ_OPEN_SWITCH) {
        // Going back to a window restores the geometry saved before the full screen; without a
        // saved geometry the window is centred and loses borderless and fixed.
        if (!goingFull) {
            if (d->savedGeometry) {
                d->x = d->savedX;
                d->y = d->savedY;
                d->flags = d->savedFlags;
                d->savedGeometry = 0;
            } else {
                d->x = d->y = QZ_POS_CENTER;
                d->centerOnMonitorX = d->centerOnMonitorY = 1;
                d->flags &= ~(QZ_DISPF_BORDERLESS | QZ_DISPF_FIXED);
            }
        } else {
            // Geometry is saved only when coming from a window, so a full-to-full switch keeps the
            // original.
            if (!wasFullScreen) {
                d->savedX = d->x;
                d->savedY = d->y;
                d->savedFlags = d->flags;
                d->savedGeometry = 1;
            }
            d->x = d->y = QZ_POS_CENTER;
            d->centerOnMonitorX = d->centerOnMonitorY = 1;
            d->flags |= QZ_DISPF_BORDERLESS | QZ_DISPF_FIXED;
            d->flags &= ~QZ_DISPF_SIZEABLE;
        }
        // The borders are measured again and the window is activated when realised.
        d->bordersKnown = 0;
        d->activateOnOpen = 1;
    }
    // The backdrop is realised first, without activation, and its objects are restored.
    if (qzDisplay* backdrop = BackdropOf(d)) {
        error = RealizeDisplay(state, backdrop, 0, 1);
        if (error) {
            FreeBackfillObjects(state, d);
            return fail(error);
        }
    }
    error = RealizeDisplay(state, d, d->activateOnOpen, 1);
    if (error) {
        FreeBackfillObjects(state, d);
        return fail(error);
    }
    // Other full screens regain their origins, and their windows move.
    if (shiftOthers) ShiftOtherFullScreens(d, 1, true);
    FadeDisplaysIn(fade);
    // The mode the user chose is the display's mode from now on.
    if (options.displayMode == QZ_DISPMODE_ASK || options.displayMode == QZ_DISPMODE_MODEREQUESTER)
        options.displayMode = mode;
    return 0;
}

int RealizeDisplay(VmState* state, qzDisplay* d, int activate, int restoreObjects) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    // The monitor rectangle and border sizes come first because position resolution needs both.
    int error = GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
    if (error) return error;
    error = DetermineBorderSizes(d);
    if (error) return error;
    if ((d->autoScale || d->layerScale) && d->scaledWidth && d->scaledHeight) ScaleDisplayRegions(d);
    // On monitor 0 no origin is ever added.
    if (d->monitor == 0) d->centerOnMonitorX = d->centerOnMonitorY = 0;
    // Places the window, borders included, within the monitor size, then adds the monitor origin
    // when centring on it. The sum is computed in 64 bits and stored in 32. The centring request
    // is used up here.
    d->x = int32_t(int64_t(ResolveDisplayX(d->x, d->width + d->borderHorizontal, mw)) + (d->centerOnMonitorX ? mx : 0));
    d->y = int32_t(int64_t(ResolveDisplayY(d->y, d->height + d->borderVertical, mh)) + (d->centerOnMonitorY ? my : 0));
    d->centerOnMonitorX = d->centerOnMonitorY = 0;
    // The monitor then follows the window's final place.
    error = FollowDisplayMonitor(d);
    if (error) return error;
    ApplyDefaultRegions(d);

    const qzBitMap* shapeMask = d->shapeMask;
    const qzBitMap* shapeAlpha = d->shapeAlpha;
    // The window takes its shape from the display's own mask or alpha, or else from its picture's.
    if (!shapeMask && !shapeAlpha && d->bgpic) {
        shapeMask = d->bgpic->mask;
        shapeAlpha = d->bgpic->alpha;
    }
    error = OpenDisplayWindow(state, d, activate, shapeMask, shapeAlpha);
    if (error) return error;
    d->shapedWithAlpha = shapeAlpha != nullptr;

    // What let go of the window when it closed draws into the new one.
    error = DisplayPartsResume(state, d, restoreObjects);
    // Hardware double buffering begins again only when objects are restored.
    if (!error && restoreObjects && (d->doubleBufferHardware || d->doubleBufferSaved))
        error = AdapterBeginDoubleBuffer(d);
    if (error) return error;
    d->activateOnOpen = activate;
    d->state = QZ_DISPSTATE_OPEN;
    UpdateDisplayWindowSettings(d);

    const bool windowed = !d->fullScreen && !(d->flags & QZ_DISPF_FAKEFULLSCREEN);
    // The pointer is shown unless the display hides it while full screen or fake full screen, or
    // the script hid it.
    if ((!(d->flags & QZ_DISPF_HIDEPOINTER) || windowed) && !d->pointerHidden)
        SetDisplayPointer(d, d->pointerImage);
    else
        ShowHideDisplayPointer(d, 0);

    // The display is drawn even while hidden, and its frame is stamped.
    RefreshDisplay(state, d, QZ_REFRESH_WHILEHIDDEN);
    StampDisplayFrame(d);
    return 0;
}

int PrepareObjectsForDisplay(VmState* state, qzDisplay*) {
    // The pictures first: they and the parts' objects are made from sources of their own.
    int error = RecreateBGPicBitmaps(state);
    if (!error) error = DisplayPartsPrepare(state);
    if (error) return error;
    PrintProgressDone();
    if (!IsRuntimeQuiet()) PrintConsole("%s\n", GetCatalogText(QZ_MSG_ANDACTION));
    // The runtime is quiet after the one message printed here.
    SetRuntimeAttrs(state, {{QZ_RTA_QUIET, 1}});
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        // Each desktop display grabs its monitor into the one shared slot, replacing the previous
        // grab, and copies it into its picture.
        if (d->modeOptions.desktop && d->bgpic && d->bgpic->bitmap) {
            int32_t mx = 0, my = 0, mw = 0, mh = 0;
            error = GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
            if (error) return error;
            qzBitMap** grab = DesktopGrabSlot();
            DeleteBitMap(*grab);
            *grab = nullptr;
            error = GrabDisplayPixels(d, mx, my, mw, mh, grab);
            if (error) return error;
            CopyBitmapRect(*grab, 0, 0, d->bgpic->bitmap, 0, 0, mw, mh);
        }
    }
    // Buffers are set up for every display that has a picture, open or not.
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        if (!d->bgpic) continue;
        error = SetupDisplayBuffers(state, d);
        if (error) return error;
    }
    return 0;
}

int OpenStartupDisplays(VmState* state) {
    // The start-up query may abort, and without the adapter the display system starts before
    // anything opens.
    if (!OpenStartupDisplaysQuery()) return ERR_USERABORT;
    int error = 0;
    if (!IsDisplayAdapterActive()) {
        error = InitDisplaySystem();
        if (error) return error;
    }
    PrintProgressStart(GetCatalogText(QZ_MSG_PREPARINGDISPLAY), nullptr, true);
    bool opened = false;
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        if (d->state != QZ_DISPSTATE_CLOSED || (d->flags & QZ_DISPF_HIDDEN)) continue;
        d->activateOnOpen = (d->flags & QZ_DISPF_ACTIVE) ? 1 : 0;
        // Only the first display opened carries the start-up bit, so objects are prepared once;
        // the first error stops the loop.
        error = OpenDisplayCore(state, d, opened ? 0 : QZ_OPEN_STARTUP);
        if (error) return error;
        opened = true;
    }
    if (!opened) {
        // With no display opened, objects are still prepared; the display argument plays no part
        // in that.
        error = PrepareObjectsForDisplay(state, FirstDisplay());
        if (error) return error;
    }
    qzDisplay* current = nullptr;
    // The current display is the first visible, active, non-backdrop one, else display 1, else the
    // first in the list. A failed lookup leaves current null.
    for (qzDisplay* d = FirstDisplay(); d && !current; d = NextDisplay(d))
        if (!(d->flags & QZ_DISPF_HIDDEN) && (d->flags & QZ_DISPF_ACTIVE) && !d->backfillDisplay) current = d;
    if (!current) FindDisplayById({1, nullptr}, &current);
    if (!current) current = FirstDisplay();
    if (current) {
        // Only an open window is activated; a closed display still becomes current.
        if (current->state == QZ_DISPSTATE_OPEN) ActivateDisplayWindow(current, 1);
        SetCurrentDisplay(current);
        SetCurrentBGPic(current->bgpic);
    }
    // Brushes kept for display bitmaps are made now that the displays are open; whatever else
    // waited was made when the first display opened and has nothing pending.
    return DisplayPartsPrepare(state);
}
