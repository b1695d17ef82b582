/*
 * Sends each display operation either to a display adapter plugin, when one is loaded, or to the
 * built-in back end through the display's window record. DisplayAdapterPlugin is asked again on
 * every call, so each call takes whichever path is present at that moment. On the adapter path the
 * window is named by the display's nativeHandle, which OpenDisplayWindow sets and
 * CloseDisplayWindow clears. Adapter entry points are tested for null before use, and a missing
 * one mostly makes the call do nothing or return 0. Lists and pixels that the adapter or back end
 * hands out are returned to them by owning objects, so they go back even when copying them throws
 * std::bad_alloc.
 */
#include "display/display_adapter_calls.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_monitors.h"
#include "display/display_parts.h"
#include "display/menus.h"
#include "gfx/bitmap.h"
#include "gfx/bitmap_lock.h"
#include "gfx/bitmap_pixels.h"
#include "platform/display_adapter.h"
#include "platform/host/backend_draw.h"
#include "platform/host/backend_window.h"
#include "platform/host/event_loop.h"
#include "platform/host/host.h"
#include "platform/host/pointer.h"
#include "platform/os_bitmap.h"
#include "platform/plugin_api.h"
#include "platform/plugin_display_adapter.h"

// Null both when no adapter is loaded and when it carries no plugin record; every routing choice
// below tests this result.
const qzPluginInfo* DisplayAdapterPlugin() {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    return adapter ? adapter->plugin : nullptr;
}

namespace {

// The handler slot of "closewindow" (the order of the per-display handler names).
constexpr int kCloseWindowHandler = 3;

qzBackendDisplayFrame FrameOf(const qzDisplay* d) {
    qzBackendDisplayFrame frame;
    // Only a numbered display passes its number; a display whose identifier is its address gets 0.
    frame.scriptId = d->header.id.pointer ? 0 : d->header.id.number;
    frame.title = d->title;
    frame.x = d->x;
    frame.y = d->y;
    frame.width = d->width;
    frame.height = d->height;
    frame.borders = {d->borderLeft, d->borderTop, d->borderHorizontal, d->borderVertical};
    frame.flags = d->flags;
    frame.fullScreen = d->fullScreen;
    frame.monitor = d->monitor;
    frame.menu = DisplayMenuTree(d);
    return frame;
}

std::vector<qzHostRect> HostRegions(const qzRegion* regions, int32_t count) {
    std::vector<qzHostRect> out;
    for (int32_t i = 0; i < count; i++)
        out.push_back({regions[i].x, regions[i].y, regions[i].width, regions[i].height});
    return out;
}

// Starts from the record's current settings, or from defaults without a record, so fields not set
// here keep their values; the hidden bit is always cleared.
qzHostWindowSettings SettingsOf(const qzDisplay* d) {
    qzHostWindowSettings s = d->window ? d->window->settings : qzHostWindowSettings();
    s.flags = d->flags & ~uint32_t(QZ_DISPF_HIDDEN);
    s.fullScreen = d->fullScreen;
    // A handler slot whose function is -1 counts as empty; a close also counts as handled when the
    // display's parts handle it.
    s.closeHandlerInstalled = d->handlers[kCloseWindowHandler].function != -1 || DisplayPartsHandleClose(d);
    s.dropHandlerInstalled = d->handlers[QZ_HANDLER_DROPFILE].function != -1;
    s.clipboardHandlerInstalled = d->handlers[QZ_HANDLER_CLIPBOARD].function != -1;
    s.dragRegions = HostRegions(d->dragRegions, d->dragRegionCount);
    s.sizeRegions = HostRegions(d->sizeRegions, d->sizeRegionCount);
    return s;
}

qzHostWindow* HostWindowOf(const qzDisplay* d) { return HostWindow(d->window); }

// A list the adapter's GetMonitorInfo handed out, handed back through FreeMonitorInfo when it
// goes: also when copying it runs out of memory and unwinds through the reader.
struct AdapterMonitorInfo {
    const qzPluginInfo* adapter;
    const int32_t* entries;
    // Runs on every way out of the reader, including an exception from push_back; an adapter may
    // leave FreeMonitorInfo unset, and the list is then not handed back.
    ~AdapterMonitorInfo() {
        if (adapter->FreeMonitorInfo) adapter->FreeMonitorInfo(const_cast<int32_t*>(entries));
    }
};

// A colour as the adapter wants it: with its alpha inverted when it asks for that.
uint32_t AdapterColour(uint32_t colour) {
    // The exclusive-or flips only the alpha byte: 0x80112233 becomes 0x7F112233, and 0xFF000000
    // becomes 0.
    return (DisplayAdapterFlags() & QZ_ADAPTER_INVERTALPHA) ? colour ^ 0xFF000000u : colour;
}

}  // namespace

int IsDisplayAdapterActive() { return DisplayAdapterPlugin() != nullptr; }

uint32_t DisplayAdapterFlags() {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    // The adapter's own flags combined with those the plugin display adapter reports; 0 without an
    // adapter.
    return adapter ? adapter->displayFlags | GetPluginDisplayAdapterFlags() : 0;
}

// Returns 1 whenever an adapter is loaded, even one without the entry point, and 0 without one.
int ForceAdapterEventLoopIteration() {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (!adapter) return 0;
    if (adapter->ForceEventLoopIteration) adapter->ForceEventLoopIteration();
    return 1;
}

int GetDisplayForHardwareBitmap(const qzObjectId& id, qzDisplay** out) {
    *out = nullptr;
    // With no support for 32-bit video bitmaps the result is 0 with *out null: no error and no
    // display.
    if (!OsQueryVideoBitMapCaps(32)) return 0;
    qzDisplay* display = CurrentDisplay();
    // An identifier of number 0 with no pointer means the current display.
    if (id.number != 0 || id.pointer) {
        int error = FindDisplayById(id, &display);
        if (error) return error;
    }
    // A display without an adapter handle is refused with ERR_HWBMCLOSEDISP, and so is the case of
    // no current display.
    if (!display || !display->nativeHandle) return ERR_HWBMCLOSEDISP;
    *out = display;
    return 0;
}

int InitDisplaySystem() { return MacInitDisplaySystem(); }

int32_t GetMenuBarHeight(const qzDisplay* display) {
    // Full-screen displays and adapter displays report no menu bar height.
    if (display->fullScreen || DisplayAdapterPlugin()) return 0;
    return int32_t(MacGetDisplayAttr(display->window, BACKENDATTR_MENUBARHEIGHT, nullptr));
}

int AllocDisplayWindowRecord(VmState* state, qzDisplay* display) {
    // With an adapter no record is made, and window is left unchanged.
    if (IsDisplayAdapterActive()) return 0;
    return MacAllocWindowRecord(state, display, &display->window);
}

void FreeDisplayWindowRecord(qzDisplay* display) {
    MacFreeWindowRecord(display->window);
    display->window = nullptr;
}

int DetermineBorderSizes(qzDisplay* display) {
    qzBackendBorders borders = {0, 0, 0, 0};
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        // The adapter answers left, right, top, bottom.
        int32_t sizes[4] = {0, 0, 0, 0};
        // An adapter without the entry point leaves all four sizes at 0, and the display still
        // counts its borders as known.
        int error = adapter->DetermineBorderSizes ? adapter->DetermineBorderSizes(display->nativeHandle, sizes) : 0;
        if (error) return error;
        // The answer left, right, top, bottom becomes left, top and the two sums: {4, 4, 24, 4}
        // gives left 4, top 24, horizontal 8, vertical 28.
        borders = {sizes[0], sizes[2], sizes[0] + sizes[1], sizes[2] + sizes[3]};
    } else {
        int error = MacDetermineBorderSizes(display->flags, &borders);
        // On an error the display's border fields and bordersKnown keep their earlier values.
        if (error) return error;
    }
    display->borderLeft = borders.left;
    display->borderTop = borders.top;
    display->borderHorizontal = borders.horizontal;
    display->borderVertical = borders.vertical;
    display->bordersKnown = 1;
    return 0;
}

int OpenDisplayWindow(VmState* state, qzDisplay* display, int activate, const qzBitMap* shapeMask,
                      const qzBitMap* shapeAlpha) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        // The adapter writes these two words through the pointers passed in the tags, so they are
        // read only after OpenDisplay returns.
        int32_t wholeFrames = 0, second = 0;
        // The picture size is the background picture's, or the window's when there is none; screen
        // tags follow only in full screen, scaled sizes only when nonzero, and the {0, 0} entry
        // ends the list.
        std::vector<qzTagItem> tags = {
            {QZ_OPENDISPLAYTAG_PICTUREWIDTH, display->bgpic ? display->bgpic->width : display->width},
            {QZ_OPENDISPLAYTAG_PICTUREHEIGHT, display->bgpic ? display->bgpic->height : display->height},
            {QZ_OPENDISPLAYTAG_WHOLEFRAMES, intptr_t(&wholeFrames)},
            {QZ_OPENDISPLAYTAG_SECONDWORD, intptr_t(&second)},
            {QZ_OPENDISPLAYTAG_STATE, intptr_t(state)},
            {QZ_OPENDISPLAYTAG_MONITOR, display->monitor},
        };
        if (display->fullScreen) {
            tags.push_back({QZ_OPENDISPLAYTAG_SCREENWIDTH, display->modeOptions.screenWidth});
            tags.push_back({QZ_OPENDISPLAYTAG_SCREENHEIGHT, display->modeOptions.screenHeight});
            tags.push_back({QZ_OPENDISPLAYTAG_SCREENDEPTH, display->modeOptions.screenDepth});
        }
        if (display->scaledWidth) tags.push_back({QZ_OPENDISPLAYTAG_SCALEDWIDTH, display->scaledWidth});
        if (display->scaledHeight) tags.push_back({QZ_OPENDISPLAYTAG_SCALEDHEIGHT, display->scaledHeight});
        tags.push_back({QZ_OPENDISPLAYTAG_SMOOTH, display->smoothScale});
        tags.push_back({0, 0});
        void* handle = adapter->OpenDisplay ? adapter->OpenDisplay(state, display->title, display->x, display->y,
                                                                   display->width, display->height, tags.data())
                                            : nullptr;
        // A missing OpenDisplay entry and a null handle both give ERR_WINDOW, and nativeHandle is
        // then left unchanged.
        if (!handle) return ERR_WINDOW;
        display->nativeHandle = handle;
        // These bits are only ever set here, never cleared.
        if (wholeFrames) display->flags |= QZ_DISPF_WHOLEFRAMES;
        if (second) display->flags |= QZ_DISPF_ADAPTERWORD;
        return 0;
    }
    // The built-in back end needs the record made by AllocDisplayWindowRecord; its settings are
    // applied before the window opens.
    if (!display->window) return ERR_WINDOW;
    SetWindowSettings(display->window, SettingsOf(display));
    qzLockInfo lock{};
    qzBackendShape shape{};
    const qzBackendShape* shapeArg = nullptr;
    // An alpha bitmap wins over a mask when both are given; a bitmap that cannot be locked opens
    // the window unshaped.
    const qzBitMap* shapeBitmap = shapeAlpha ? shapeAlpha : shapeMask;
    bool locked = false;
    if (shapeBitmap && LockBitMapPixels(shapeBitmap, LOCKF_READONLY, &lock)) {
        locked = true;
        shape.kind = shapeAlpha ? QZ_SHAPE_ALPHA : QZ_SHAPE_MASK;
        shape.pixels = static_cast<const uint8_t*>(lock.pixels);
        shape.bytesPerRow = lock.rowLength;
        shape.width = shapeBitmap->width;
        shape.height = shapeBitmap->height;
        shapeArg = &shape;
    }
    int error = MacOpenDisplay(display->window, FrameOf(display), activate, shapeArg);
    // The shape's pixels stay locked only for the open call.
    if (locked) UnlockBitMapPixels(&lock);
    if (error) return error;
    // The draw offset is set from the letterbox's left and top only after a successful open.
    SetDisplayDrawOffset(display, display->letterboxLeft, display->letterboxTop);
    return 0;
}

int CloseDisplayWindow(qzDisplay* display) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->CloseDisplay) adapter->CloseDisplay(display->nativeHandle);
        // The handle is dropped even when the adapter has no CloseDisplay entry, so
        // DisplayHasWindow then answers 0.
        display->nativeHandle = nullptr;
        return 0;
    }
    // The record itself stays; FreeDisplayWindowRecord frees it.
    if (display->window) MacCloseDisplay(display->window);
    return 0;
}

int DisplayHasWindow(const qzDisplay* display) {
    return DisplayAdapterPlugin() ? display->nativeHandle != nullptr : HostWindowOf(display) != nullptr;
}

int SizeMoveDisplayWindow(qzDisplay* display) {
    // The monitor is followed first, and its error returns before the window is sized or moved.
    if (int error = FollowDisplayMonitor(display)) return error;
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (!display->nativeHandle || !adapter->SizeMoveDisplay) return 0;
        return adapter->SizeMoveDisplay(display->nativeHandle, display->x, display->y, display->width, display->height);
    }
    if (!display->window) return 0;
    if (int error = MacSizeMoveDisplay(display->window, FrameOf(display))) return error;
    // A new size sets the draw offset again, as opening does.
    SetDisplayDrawOffset(display, display->letterboxLeft, display->letterboxTop);
    return 0;
}

int MoveDisplayWindow(qzDisplay* display) {
    if (int error = FollowDisplayMonitor(display)) return error;
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        // A width and height of 0 ask the adapter for a move only; its result is not passed on.
        if (display->nativeHandle && adapter->SizeMoveDisplay)
            adapter->SizeMoveDisplay(display->nativeHandle, display->x, display->y, 0, 0);
        return 0;
    }
    // Unlike SizeMoveDisplayWindow, this does not set the draw offset again.
    if (display->window) MacMoveDisplay(display->window, FrameOf(display));
    return 0;
}

void UpdateDisplayTitle(qzDisplay* display) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->SetDisplayTitle)
            adapter->SetDisplayTitle(display->nativeHandle, display->title);
        return;
    }
    if (display->window) MacSetDisplayTitle(display->window, display->title);
}

int ShowHideDisplayWindow(qzDisplay* display, int show) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (!display->nativeHandle || !adapter->ShowHideDisplay) return 0;
        return adapter->ShowHideDisplay(display->nativeHandle, show);
    }
    if (!display->window) return 0;
    // The built-in call takes the opposite sense: a show of 1 passes 0.
    return MacShowHideDisplay(display->window, show ? 0 : 1);
}

void ActivateDisplayWindow(qzDisplay* display, int flag) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->ActivateDisplay) adapter->ActivateDisplay(display->nativeHandle, flag);
        return;
    }
    // The built-in back end only activates, so a flag of 0 does nothing there, while the adapter
    // receives the flag as given.
    if (display->window && flag) MacActivateDisplay(display->window);
}

void UpdateDisplayWindowSettings(qzDisplay* display) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (!display->nativeHandle || !adapter->SetDisplayAttributes) return;
        // The adapter receives a single attribute, tag 1, which is set when a close handler is
        // installed or the parts handle closing.
        const qzTagItem tags[] = {
            {1, display->handlers[kCloseWindowHandler].function != -1 || DisplayPartsHandleClose(display)}, {0, 0}};
        adapter->SetDisplayAttributes(display->nativeHandle, tags);
        return;
    }
    if (display->window) SetWindowSettings(display->window, SettingsOf(display));
}

void SetDisplayDrawOffset(qzDisplay* display, int32_t x, int32_t y) {
    // Needs a window record; without one nothing is stored.
    if (!display->window) return;
    // A full screen larger than the display shows it centred.
    if (const qzHostWindow* window = HostWindowOf(display)) {
        // For example, a full-screen frame 1920 wide with a 1280-wide display and letterbox 0
        // gives x = 320.
        if (display->fullScreen && window->frame.width > display->width)
            x += (window->frame.width - display->width) / 2;
        if (display->fullScreen && window->frame.height > display->height)
            y += (window->frame.height - display->height) / 2;
    }
    display->window->offsetX = x;
    display->window->offsetY = y;
}

void NotifyAdapterBufferSize(qzDisplay* display, int32_t width, int32_t height) {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (adapter && display->nativeHandle && adapter->ChangeBufferSize)
        adapter->ChangeBufferSize(display->nativeHandle, width, height);
}

int AdapterSleep(int32_t milliseconds) {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (adapter && adapter->Sleep) adapter->Sleep(milliseconds);
    // Always returns 0, whether or not the adapter could sleep.
    return 0;
}

int AdapterVWait(qzDisplay* display) {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    // Returns 0 without an adapter or its VWait; otherwise it returns the adapter's answer.
    if (!adapter || !adapter->VWait) return 0;
    return adapter->VWait(display->nativeHandle);
}

int32_t FadeDisplaysOut() { return MacFadeOut(1); }
// FadeDisplaysIn expects back the value that FadeDisplaysOut returned.
void FadeDisplaysIn(int32_t token) { MacFadeIn(token, 1); }

int SwitchDisplayScreenMode(qzDisplay* display, int32_t width, int32_t height, int32_t) {
    // The last argument is not used; this call and RestoreDisplayScreenMode use only the built-in
    // record, whether or not an adapter is loaded.
    if (!display->window) return ERR_SCREEN;
    return MacSwitchDisplayMode(display->window, display->monitor, width, height, display->fullScreen);
}

int RestoreDisplayScreenMode(qzDisplay* display, int32_t) {
    if (!display->window) return 0;
    return MacRestoreDisplayMode(display->window);
}

void SetFullScreenUIMode(int mode) { MacSetFullScreenUIMode(mode); }

void BlitToDisplayWindow(const qzBitMap* source, int32_t sx, int32_t sy, qzDisplay* display, int32_t dx, int32_t dy,
                         int32_t width, int32_t height, int32_t scaledWidth, int32_t scaledHeight, uint32_t flags,
                         const qzBitMap* mask, const qzBitMap* alpha) {
    if (!source) return;
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    // Flag 16 sends the blit to the built-in window even when an adapter is loaded.
    if (adapter && !(flags & 16)) {
        if (!display->nativeHandle || !adapter->BltBitMap) return;
        // With flag 0x100 the scaled sizes go to the adapter as 0, and QZ_BLTF_SCALED is set
        // instead.
        const bool scaledHere = (flags & 0x100) != 0;
        const qzBlitRect block = {sx,
                                  sy,
                                  dx,
                                  dy,
                                  width,
                                  height,
                                  scaledHere ? 0 : scaledWidth,
                                  scaledHere ? 0 : scaledHeight,
                                  display->smoothScale,
                                  AdapterHandleOf(mask),
                                  AdapterHandleOf(alpha)};
        const uint32_t adapterFlags = (scaledHere ? QZ_BLTF_SCALED : 0) | (source->video ? QZ_BLTF_VIDEOSOURCE : 0);
        adapter->BltBitMap(AdapterHandleOf(source), display->nativeHandle, &block, adapterFlags, 0);
        return;
    }
    if (!display->window) return;
    // The source stays locked read-only for the back end's call; a lock that fails draws nothing.
    BitMapLock lock(source, LOCKF_READONLY);
    if (!lock.ok) return;
    MacBltBitMap(&lock.info, sx, sy, display->window, dx, dy, width, height, scaledWidth, scaledHeight, flags);
}

void BlitScaledPartToDisplayWindow(const qzBitMap* source, int32_t originX, int32_t originY, int32_t pictureWidth,
                                   int32_t pictureHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                                   qzDisplay* display, int32_t scaledWidth, int32_t scaledHeight, uint32_t flags) {
    // Only the built-in back end draws scaled parts; without a record nothing happens, adapter or
    // not.
    if (!display->window || !source) return;
    BitMapLock lock(source, LOCKF_READONLY);
    if (!lock.ok) return;
    BltScaledPart(&lock.info, originX, originY, pictureWidth, pictureHeight, x, y, width, height, display->window,
                  scaledWidth, scaledHeight, flags);
}

void RectFillDisplayWindow(qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        // Flags 0: the handle is a display.
        if (display->nativeHandle && adapter->RectFill && width > 0 && height > 0)
            adapter->RectFill(display->nativeHandle, x, y, width, height, AdapterColour(colour), 0, 0);
        return;
    }
    // The back end gets the colour unchanged and no size check, while the adapter path skips empty
    // rectangles and converts the colour through AdapterColour.
    if (display->window) MacRectFill(display->window, x, y, width, height, colour);
}

void LineDisplayWindow(qzDisplay* display, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->Line)
            adapter->Line(display->nativeHandle, x1, y1, x2, y2, AdapterColour(colour), 0, 0);
        return;
    }
    if (display->window) MacLine(display->window, x1, y1, x2, y2, colour);
}

void WritePixelDisplayWindow(qzDisplay* display, int32_t x, int32_t y, uint32_t colour) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->WritePixel)
            adapter->WritePixel(display->nativeHandle, x, y, AdapterColour(colour), 0, 0, 0);
        return;
    }
    if (display->window) MacWritePixel(display->window, x, y, colour);
}

void AdapterClearDisplay(qzDisplay* display, uint32_t colour) {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    // Cls receives the colour without AdapterColour's alpha conversion.
    if (adapter && adapter->Cls && display->nativeHandle) adapter->Cls(display->nativeHandle, colour);
}

bool GetMonitorRects(std::vector<qzMonitorRect>* out) {
    out->clear();
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (adapter && (DisplayAdapterFlags() & QZ_ADAPTER_MONITORS) && adapter->GetMonitorInfo) {
        const qzTagItem tags[] = {{QZ_MONITORTAG_KIND, 0}, {0, 0}};
        const int32_t* entries = static_cast<const int32_t*>(adapter->GetMonitorInfo(tags));
        // A null list reports false with out left empty.
        if (!entries) return false;
        // The owner is made only after the null check, so a null list is never handed back, and
        // push_back running out of memory still returns the list.
        const AdapterMonitorInfo owner{adapter, entries};
        // The adapter's list is groups of four words, x, y, width and height, ended by a group
        // whose width or height is 0.
        for (const int32_t* e = entries; e[2] != 0 && e[3] != 0; e += 4) out->push_back({e[0], e[1], e[2], e[3]});
        return true;
    }
    qzBackendMonitor* list = MacGetMonitorInfo();
    // With monitors there, no list means its nodes could not be allocated: running out of
    // memory, as the vector below would.
    if (!list && CountBackendMonitors() > 0) throw std::bad_alloc();
    // No list and no monitors reports false.
    if (!list) return false;
    // The back end's nodes go back through FreeBackendMonitors on every way out.
    std::unique_ptr<qzBackendMonitor, void (*)(qzBackendMonitor*)> owner(list, FreeBackendMonitors);
    for (qzBackendMonitor* m = list; m; m = m->next) out->push_back({m->x, m->y, m->width, m->height});
    return true;
}

bool GetMonitorModes(int32_t monitor, std::vector<qzModeSize>* out) {
    out->clear();
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (adapter && (DisplayAdapterFlags() & QZ_ADAPTER_MONITORS) && adapter->GetMonitorInfo) {
        const qzTagItem tags[] = {{QZ_MONITORTAG_KIND, 1}, {QZ_MONITORTAG_MONITOR, monitor}, {0, 0}};
        const int32_t* entries = static_cast<const int32_t*>(adapter->GetMonitorInfo(tags));
        if (!entries) return false;
        const AdapterMonitorInfo owner{adapter, entries};
        // Mode entries are groups of three words, of which only the first two, width and height,
        // are read; a zero in either ends the list.
        for (const int32_t* e = entries; e[0] != 0 && e[1] != 0; e += 3) out->push_back({e[0], e[1]});
        return true;
    }
    // The first call, with no buffer, counts the modes, and the second fills rows. A count below 1
    // reports true with an empty list, and only as many rows as the second call reports are
    // copied.
    int32_t count = MacGetDisplayModes(monitor, nullptr);
    if (count < 1) return true;
    std::vector<qzBackendModeRow> rows(static_cast<size_t>(count));
    count = MacGetDisplayModes(monitor, rows.data());
    for (int32_t i = 0; i < count; i++) out->push_back({rows[size_t(i)].width, rows[size_t(i)].height});
    return true;
}

void ShowHideDisplayPointer(qzDisplay* display, int show) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->ShowHidePointer) adapter->ShowHidePointer(display->nativeHandle, show);
        return;
    }
    qzHostWindow* window = HostWindowOf(display);
    if (!window) return;
    if (show)
        MacShowPointer(window);
    else
        MacHidePointer(window);
}

void MoveDisplayPointer(qzDisplay* display, int32_t x, int32_t y) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (display->nativeHandle && adapter->MovePointer) adapter->MovePointer(display->nativeHandle, x, y);
        return;
    }
    if (qzHostWindow* window = HostWindowOf(display)) MacMovePointer(window, x, y);
}

int CreateDisplayPointer(const uint32_t* argb, int32_t width, int32_t height, int32_t hotX, int32_t hotY, void** out) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        *out = adapter->CreatePointer ? adapter->CreatePointer(argb, width, height, hotX, hotY) : nullptr;
        // An adapter without CreatePointer, or one whose CreatePointer returns null, gives
        // ERR_POINTERIMG.
        return *out ? 0 : ERR_POINTERIMG;
    }
    qzHostCursor* cursor = nullptr;
    // The back end takes width and height last. An error leaves *out null, and success without a
    // cursor becomes ERR_POINTERIMG.
    int error = MacCreatePointer(argb, hotX, hotY, &cursor, width, height);
    *out = error ? nullptr : cursor;
    if (!error && !cursor) return ERR_POINTERIMG;
    return error;
}

void FreeDisplayPointer(void* pointer) {
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (adapter->FreePointer) adapter->FreePointer(pointer);
        return;
    }
    ReleaseBackendPointer(static_cast<qzHostCursor*>(pointer));
}

void SetDisplayPointer(qzDisplay* display, void* pointer) {
    // The busy pointer is asked for only when no pointer object is given and pointerBusy is set;
    // -1 lets SetDisplayPointerOfKind choose the kind.
    SetDisplayPointerOfKind(display, pointer, display->pointerBusy && !pointer ? QZ_POINTER_BUSY : -1);
}

void SetDisplayPointerOfKind(qzDisplay* display, void* pointer, int kind) {
    // A negative kind becomes the image kind when there is a pointer, and the system kind when
    // there is none.
    if (kind < 0) kind = pointer ? QZ_POINTER_IMAGE : QZ_POINTER_SYSTEM;
    if (const qzPluginInfo* adapter = DisplayAdapterPlugin()) {
        if (!display->nativeHandle) return;
        // The adapter is not told the kind; both paths show the pointer after setting it.
        if (adapter->SetPointer) adapter->SetPointer(display->nativeHandle, pointer);
        if (adapter->ShowHidePointer) adapter->ShowHidePointer(display->nativeHandle, 1);
        return;
    }
    qzHostWindow* window = HostWindowOf(display);
    if (!window) return;
    MacSetPointer(window, static_cast<qzHostCursor*>(pointer), kind);
    MacShowPointer(window);
}

int IsDisplayWindowActive(const qzDisplay* display) {
    // With an adapter, a display counts as active when it is open and has a handle.
    if (DisplayAdapterPlugin()) return display->state == QZ_DISPSTATE_OPEN && display->nativeHandle ? 1 : 0;
    const qzHostWindow* window = HostWindowOf(display);
    return window && window->active ? 1 : 0;
}

bool GetDisplayWindowArea(const qzDisplay* display, int32_t* width, int32_t* height, int32_t* originX,
                          int32_t* originY) {
    // Returns false with an adapter or without a window; the origin is the offset that
    // SetDisplayDrawOffset stored.
    const qzHostWindow* window = DisplayAdapterPlugin() ? nullptr : HostWindowOf(display);
    if (!window) return false;
    *width = window->frame.width;
    *height = window->frame.height;
    *originX = display->window->offsetX;
    *originY = display->window->offsetY;
    return true;
}

int32_t GetDisplayState(const qzDisplay* display) {
    // A display adapter reports a minimised window as hidden through its events.
    if (display->state != QZ_DISPSTATE_OPEN || DisplayAdapterPlugin()) return display->state;
    const qzHostWindow* window = HostWindowOf(display);
    // A window state of 2 counts as hidden.
    return window && window->windowState == 2 ? QZ_DISPSTATE_HIDDEN : QZ_DISPSTATE_OPEN;
}

void GetDisplayMousePos(const qzDisplay* display, int32_t* x, int32_t* y) {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    // An open display is asked directly; a closed one, or an adapter without GetMousePos, reports
    // the last stored position.
    if (adapter && display->state == QZ_DISPSTATE_OPEN && display->nativeHandle && adapter->GetMousePos) {
        int mx = 0, my = 0;
        adapter->GetMousePos(display->nativeHandle, &mx, &my);
        *x = mx;
        *y = my;
        return;
    }
    if (!adapter && display->state == QZ_DISPSTATE_OPEN && display->window) {
        *x = int32_t(MacGetDisplayAttr(display->window, BACKENDATTR_MOUSEX, nullptr));
        *y = int32_t(MacGetDisplayAttr(display->window, BACKENDATTR_MOUSEY, nullptr));
        return;
    }
    *x = display->lastMouseX;
    *y = display->lastMouseY;
}

uint32_t GetDisplayQualifiers(const qzDisplay* display) {
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (adapter && display->state == QZ_DISPSTATE_OPEN && display->nativeHandle && adapter->GetQualifiers)
        return adapter->GetQualifiers(display->nativeHandle);
    // The back end's qualifiers are not asked per window.
    if (!adapter && display->state == QZ_DISPSTATE_OPEN) return MacGetQualifiers();
    return display->lastQualifiers;
}

int GrabDisplayPixels(const qzDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height, qzBitMap** out) {
    *out = nullptr;
    const qzPluginInfo* adapter = DisplayAdapterPlugin();
    if (adapter && (DisplayAdapterFlags() & QZ_ADAPTER_GRAB) && adapter->GrabScreenPixels) {
        uint32_t* grabbed = adapter->GrabScreenPixels(display->nativeHandle, x, y, width, height);
        if (!grabbed) return ERR_GRABSCREEN;
        // The adapter's pixels go back to it on every way out, memory running out included.
        auto release = [adapter](uint32_t* pixels) {
            if (adapter->FreeGrabScreenPixels) adapter->FreeGrabScreenPixels(pixels);
        };
        std::unique_ptr<uint32_t, decltype(release)> owner(grabbed, release);
        // The width also serves as the row length of the grabbed pixels, on both paths.
        return CreateBitMapFromARGB(grabbed, QZ_NO_KEY_COLOR, width, height, width, 0, 0, nullptr, out, nullptr,
                                    nullptr);
    }
    std::vector<uint32_t> pixels;
    if (int error = MacGrabScreenPixels(display->monitor, x, y, width, height, &pixels)) return error;
    // A grab that succeeds but yields no pixels is still an error.
    if (pixels.empty()) return ERR_GRABSCREEN;
    return CreateBitMapFromARGB(pixels.data(), QZ_NO_KEY_COLOR, width, height, width, 0, 0, nullptr, out, nullptr,
                                nullptr);
}
