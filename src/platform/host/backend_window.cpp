/*
 * Carries out the window side of a display through the host layer: opening and closing host
 * windows for display records, then resizing, moving, titling and minimising them. It also covers
 * monitor and mode queries, mode switches, screen fades, screen grabs and display attributes. Each
 * window call resolves the window with HostWindow and the driver with HostDriver, and does nothing
 * when either is missing. Fade reservation, full-screen UI mode and the option word are
 * process-wide state shared by all displays; ResetWindowSide restores it.
 */
#include "platform/host/backend_window.h"

#include <algorithm>
#include <new>

#include "base/error_codes.h"
#include "platform/host/backend_draw.h"
#include "platform/host/backend_menus.h"
#include "platform/host/event_loop.h"
#include "platform/os_alloc.h"
#include "platform/os_time.h"

namespace {

// The fade reservation: the token of the fade that holds it and when it lapses.
int32_t gFadeToken = 0;
// Source of fade tokens; it keeps counting across ResetWindowSide so an old token is not handed
// out again.
int32_t gFadeCounter = 0;
// Monotonic microseconds at which the current reservation lapses.
uint64_t gFadeUntil = 0;
// Ten seconds: after that a new fade-out may start even if the holder never faded in.
constexpr uint64_t kFadeReservationMicros = 10000000;
constexpr int32_t kFadeOutMillis = 500;
constexpr int32_t kFadeInMillis = 1000;
// With 10 ms steps, fade-out takes 50 steps and fade-in 100.
constexpr int32_t kFadeStepMillis = 10;

// The full-screen UI mode is 0, 1 or 2; the option word starts at 1.
int gFullScreenUIMode = 0;
bool gFullScreenUIModeSet = false;
intptr_t gOptionWord = 1;

// Clamps a 64-bit sum into int32_t, e.g. INT32_MAX plus a border of 5 stays INT32_MAX.
int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The 8-bit shape of a width x height window from a mask or an alpha channel; what the shape
// does not cover is outside the window.
bool BuildShape(const qzBackendShape& shape, int32_t width, int32_t height, std::vector<uint8_t>* out) {
    // The buffer starts all 0, fully outside; an allocation failure returns false, which the
    // caller turns into ERR_ALLOCALPHA.
    try {
        out->assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A shape smaller than the window leaves the remaining rows and columns outside the window.
    int32_t rows = std::min(height, shape.height), columns = std::min(width, shape.width);
    // Without pixels the result is the all-outside shape, still a success.
    if (!shape.pixels || shape.bytesPerRow <= 0) return true;
    for (int32_t y = 0; y < rows; y++) {
        const uint8_t* from = shape.pixels + int64_t(y) * shape.bytesPerRow;
        uint8_t* to = out->data() + size_t(y) * width;
        if (shape.kind == QZ_SHAPE_ALPHA) {
            // Alpha shapes are copied byte for byte, never past the source row.
            std::copy(from, from + std::min<int64_t>(columns, shape.bytesPerRow), to);
        } else {
            int32_t bits = int32_t(std::min<int64_t>(columns, int64_t(shape.bytesPerRow) * 8));
            // Masks hold one bit per pixel, most significant bit first: pixel 10 is bit 0x80 >> 2
            // = 0x20 of byte 1, and a set bit becomes 255.
            for (int32_t x = 0; x < bits; x++) to[x] = (from[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
    }
    return true;
}

// The exact size, else the smallest mode that holds width x height, else the largest. `modes` is
// not empty.
const qzHostMode& PickMode(const std::vector<qzHostMode>& modes, int32_t width, int32_t height) {
    // Areas are computed in 64 bits so large modes cannot overflow the product.
    auto area = [](const qzHostMode& m) { return int64_t(m.width) * m.height; };
    const qzHostMode* holding = nullptr;
    const qzHostMode* largest = &modes[0];
    for (const qzHostMode& m : modes) {
        if (m.width == width && m.height == height) return m;
        // holding is the smallest mode covering both sizes. Example: modes 800x600, 1024x768 and
        // 1920x1080 with a request of 1000x700 give 1024x768; a request of 2560x1440 fits none, so
        // 1920x1080, the largest.
        if (m.width >= width && m.height >= height && (!holding || area(m) < area(*holding))) holding = &m;
        if (area(m) > area(*largest)) largest = &m;
    }
    return holding ? *holding : *largest;
}

void RunFade(const qzHostDriver* driver, double from, double to, int32_t millis) {
    // At least one step, so a fade shorter than a step still reaches its end value.
    int32_t steps = std::max(1, millis / kFadeStepMillis);
    uint64_t start = OsMonotonicMicros();
    for (int32_t i = 1; i <= steps; i++) {
        // The last step sets exactly `to`, since i / steps is then 1.
        driver->setFade(from + (to - from) * double(i) / steps);
        HostPresentWindows();
        // Each step ends at its own time, so that slow steps do not stretch the fade.
        uint64_t due = start + uint64_t(i) * uint64_t(millis) * 1000u / uint64_t(steps);
        uint64_t now = OsMonotonicMicros();
        // The wait is rounded up to whole milliseconds, so a step never ends early.
        if (due > now) OsDelay(int32_t((due - now + 999) / 1000));
    }
}

}  // namespace

void ResetWindowSide() {
    gFadeToken = 0;
    gFadeUntil = 0;
    gFullScreenUIMode = 0;
    gFullScreenUIModeSet = false;
    gOptionWord = 1;
}

int MacInitDisplaySystem() { return MacInitApplication(); }

// A value-initialised record, so all of its fields start at zero or null.
int MacAllocWindowRecord(VmState* state, qzDisplay* display, qzMacWindow** out) {
    *out = new (std::nothrow) qzMacWindow();
    if (!*out) return ERR_MEM;
    (*out)->display = display;
    (*out)->owner = state;
    return 0;
}

void MacFreeWindowRecord(qzMacWindow* record) {
    if (!record) return;
    // The window is closed before the record is deleted.
    MacCloseDisplay(record);
    delete record;
}

qzHostWindow* HostWindow(const qzMacWindow* record) {
    if (!record || !record->window) return nullptr;
    // Window ids are not used twice, so a window the platform closed is not taken for another.
    qzHostWindow* window = HostFindWindow(record->windowId);
    // The pointer must also match the one stored at open.
    return window == record->window ? window : nullptr;
}

int MacOpenDisplay(qzMacWindow* record, const qzBackendDisplayFrame& frame, int activate, const qzBackendShape* shape) {
    // A window still open is closed first: a display has one window at most.
    MacCloseDisplay(record);
    qzHostWindowSpec spec;
    spec.display = record->display;
    spec.scriptId = frame.scriptId;
    spec.title = frame.title;
    // The window's position is the frame position plus the left and top borders, saturated to 32
    // bits.
    spec.x = Saturate(int64_t(frame.x) + frame.borders.left);
    spec.y = Saturate(int64_t(frame.y) + frame.borders.top);
    spec.centered = false;
    spec.width = frame.width;
    spec.height = frame.height;
    spec.monitor = frame.monitor;
    spec.activate = activate != 0;
    // The hidden flag is not kept in the stored settings.
    record->settings.flags = frame.flags & ~uint32_t(QZ_DISPLAYFLAG_HIDDEN);
    record->settings.fullScreen = frame.fullScreen;
    // The window takes the record's settings, including any given through SetWindowSettings while
    // no window was open.
    spec.settings = record->settings;
    // A windowed display with a menu tree gets its menu bar first.
    if (!frame.fullScreen && frame.menu) {
        int error = MacCreateWindowMenu(record, frame.menu);
        if (error) return error;
        spec.menuBar = record->menuBar;
    }
    // Full-screen displays and empty sizes get no shape, even when one is given.
    bool shaped = shape && !frame.fullScreen && frame.width > 0 && frame.height > 0;
    if (shaped && !BuildShape(*shape, frame.width, frame.height, &spec.shape)) {
        // Menu bar disposed on failure, so a failed open leaves no menu behind.
        DisposeWindowMenu(record);
        return ERR_ALLOCALPHA;
    }
    qzHostWindow* window = nullptr;
    int error = HostOpenWindow(&spec, &window);
    if (error) {
        DisposeWindowMenu(record);
        // Any failure other than running out of memory is reported as ERR_WINDOW.
        return error == ERR_MEM ? ERR_MEM : ERR_WINDOW;
    }
    record->window = window;
    // The id lets HostWindow detect later that the platform has closed this window.
    record->windowId = window->id;
    record->shaped = shaped ? 1 : 0;
    // Shaped windows always composite; others composite only with USEQUARTZ.
    record->compositing = shaped || (frame.flags & QZ_DISPLAYFLAG_USEQUARTZ) ? 1 : 0;
    // Keep-awake follows the flags of the display opened last.
    SetKeepAwake((frame.flags & QZ_DISPLAYFLAG_KEEPAWAKE) ? 1 : 0);
    return 0;
}

void MacCloseDisplay(qzMacWindow* record) {
    if (!record || !record->window) return;
    qzHostWindow* window = HostWindow(record);
    // A window already closed by the platform is not closed again, but the record is still
    // cleared.
    if (window) HostCloseWindow(window);
    DisposeWindowMenu(record);
    record->window = nullptr;
    record->windowId = 0;
    record->shaped = 0;
    record->compositing = 0;
}

int MacDetermineBorderSizes(uint32_t flags, qzBackendBorders* out) {
    *out = {0, 0, 0, 0};
    const qzHostDriver* driver = HostDriver();
    if ((flags & QZ_DISPLAYFLAG_BORDERLESS) || !driver) return 0;
    int32_t b[4] = {0, 0, 0, 0};
    driver->borderSizes(flags, b);
    *out = {b[0], b[1], b[0] + b[2], b[1] + b[3]};
    return 0;
}

int MacSizeMoveDisplay(qzMacWindow* record, const qzBackendDisplayFrame& frame) {
    qzHostWindow* window = HostWindow(record);
    const qzHostDriver* driver = HostDriver();
    // Sizes below 1 are ignored and still answer 0.
    if (!window || !driver || frame.width < 1 || frame.height < 1) return 0;
    if (window->settings.fullScreen) {
        // A full-screen window keeps its size; its framebuffer is cleared to black instead.
        FrameFill(&window->frame, {0, 0, window->frame.width, window->frame.height}, QZ_FRAME_BLACK);
        return 0;
    }
    // The framebuffer is resized first; when that fails the driver is not asked to move the window
    // at all.
    if (!FrameResize(&window->frame, frame.width, frame.height)) return ERR_MEM;
    driver->setBounds(window, Saturate(int64_t(frame.x) + frame.borders.left),
                      Saturate(int64_t(frame.y) + frame.borders.top), frame.width, frame.height);
    return 0;
}

void MacMoveDisplay(qzMacWindow* record, const qzBackendDisplayFrame& frame) {
    qzHostWindow* window = HostWindow(record);
    const qzHostDriver* driver = HostDriver();
    if (!window || !driver || window->settings.fullScreen) return;
    // A move keeps the framebuffer's current size.
    driver->setBounds(window, Saturate(int64_t(frame.x) + frame.borders.left),
                      Saturate(int64_t(frame.y) + frame.borders.top), window->frame.width, window->frame.height);
}

void MacSetDisplayTitle(qzMacWindow* record, const std::string& title) {
    qzHostWindow* window = HostWindow(record);
    const qzHostDriver* driver = HostDriver();
    if (!window || !driver) return;
    // The title is stored on the host window before the driver reads it.
    window->title = title;
    driver->setTitle(window);
}

int MacShowHideDisplay(qzMacWindow* record, int minimize) {
    qzHostWindow* window = HostWindow(record);
    const qzHostDriver* driver = HostDriver();
    // Full-screen windows are never minimised or restored here.
    if (!window || !driver || window->settings.fullScreen) return 0;
    // The state follows at once: drawing after a show reaches the window before the window
    // system's events about it pass.
    window->windowState = minimize ? 2 : 1;
    driver->minimize(window, minimize ? 1 : 0);
    return 0;
}

void MacActivateDisplay(qzMacWindow* record) {
    qzHostWindow* window = HostWindow(record);
    const qzHostDriver* driver = HostDriver();
    if (window && driver) driver->activate(window);
}

void SetWindowSettings(qzMacWindow* record, const qzHostWindowSettings& settings) {
    // The record keeps the settings even without a window, so the next MacOpenDisplay uses them.
    record->settings = settings;
    if (qzHostWindow* window = HostWindow(record)) HostSetWindowSettings(window, settings);
}

int MacUpdateDropTarget(qzMacWindow* record, int installed) {
    qzHostWindowSettings settings = record->settings;
    settings.dropHandlerInstalled = installed ? 1 : 0;
    SetWindowSettings(record, settings);
    return 0;
}

int32_t CountBackendMonitors() {
    const qzHostDriver* driver = HostDriver();
    return driver ? driver->monitorCount() : 0;
}

qzBackendMonitor* MacGetMonitorInfo() {
    const qzHostDriver* driver = HostDriver();
    if (!driver) return nullptr;
    qzBackendMonitor* first = nullptr;
    // link always points at the next field to fill, so nodes append in monitor order without a
    // tail search.
    qzBackendMonitor** link = &first;
    int32_t count = driver->monitorCount();
    for (int32_t i = 0; i < count; i++) {
        qzHostMonitor m;
        // Monitors whose bounds cannot be read are skipped, so list positions need not match
        // monitor numbers.
        if (driver->monitorBounds(i, &m) != 0) continue;
        auto* node = static_cast<qzBackendMonitor*>(OsAlloc(sizeof(qzBackendMonitor), 1));
        if (!node) {
            // On allocation failure the partial list is freed and null returned; the caller frees
            // a full list with FreeBackendMonitors.
            FreeBackendMonitors(first);
            return nullptr;
        }
        *node = {nullptr, m.x, m.y, m.width, m.height};
        *link = node;
        link = &node->next;
    }
    return first;
}

void FreeBackendMonitors(qzBackendMonitor* list) {
    while (list) {
        qzBackendMonitor* next = list->next;
        OsFree(list);
        list = next;
    }
}

// Numbers outside 0 to count - 1 map to monitor 0.
int32_t MacGetDisplayID(int32_t n) { return n >= 0 && n < CountBackendMonitors() ? n : 0; }

int32_t MacGetDisplayModes(int32_t monitor, qzBackendModeRow* rows) {
    const qzHostDriver* driver = HostDriver();
    if (!driver) return 0;
    std::vector<qzHostMode> modes;
    driver->monitorModes(monitor, &modes);
    // Without rows it returns the raw mode count, duplicates included, which bounds how many rows
    // the caller must provide.
    if (!rows) return int32_t(modes.size());
    int32_t count = 0;
    for (const qzHostMode& m : modes) {
        bool known = false;
        for (int32_t i = 0; i < count && !known; i++) known = rows[i].width == m.width && rows[i].height == m.height;
        // Modes differing only in depth make one row: 1920x1080 at 32 and at 16 bits give a single
        // row.
        if (!known) rows[count++] = {m.width, m.height};
    }
    return count;
}

int MacSwitchDisplayMode(qzMacWindow* record, int32_t monitor, int32_t width, int32_t height, int32_t fullScreen) {
    const qzHostDriver* driver = HostDriver();
    if (!driver) return ERR_SCREEN;
    qzHostMonitor bounds;
    if (driver->monitorBounds(monitor, &bounds) != 0) return ERR_SCREEN;
    std::vector<qzHostMode> modes;
    driver->monitorModes(monitor, &modes);
    // Modes of 32 bits a pixel when there are any.
    std::vector<qzHostMode> deep;
    for (const qzHostMode& m : modes) {
        if (m.depth == 32) deep.push_back(m);
    }
    // Other depths are used only when the monitor offers no 32-bit mode.
    if (!deep.empty()) modes.swap(deep);
    if (modes.empty()) return ERR_SCREEN;
    const qzHostMode& best = PickMode(modes, width, height);
    if (!fullScreen) {
        // Only a windowed switch saves the monitor's current size, as a 32-bit mode, for
        // MacRestoreDisplayMode.
        record->savedModeValid = 1;
        record->savedModeMonitor = monitor;
        record->savedMode = {bounds.width, bounds.height, 32, 0};
    }
    // A non-zero driver answer is a failure.
    return driver->setMonitorMode(monitor, best) ? ERR_SCREEN : 0;
}

int MacRestoreDisplayMode(qzMacWindow* record) {
    const qzHostDriver* driver = HostDriver();
    // savedModeValid stays set, so every later restore sets the same mode again.
    if (driver && record->savedModeValid) driver->setMonitorMode(record->savedModeMonitor, record->savedMode);
    return 0;
}

int32_t MacFadeOut(int wait) {
    const qzHostDriver* driver = HostDriver();
    uint64_t now = OsMonotonicMicros();
    // While another fade holds an unlapsed reservation, a fade-out does nothing and returns 0.
    if (gFadeToken && now < gFadeUntil) return 0;
    // A driver that cannot set a fade level refuses the fade-out with 0.
    if (!driver || !driver->setFade(0.0)) return 0;
    gFadeToken = ++gFadeCounter;
    // A token that is not positive restarts the count at 1, keeping 0 to mean no fade.
    if (gFadeToken <= 0) gFadeToken = gFadeCounter = 1;
    gFadeUntil = now + kFadeReservationMicros;
    if (wait)
        RunFade(driver, 0.0, 1.0, kFadeOutMillis);
    else
        driver->setFade(1.0);
    return gFadeToken;
}

void MacFadeIn(int32_t token, int wait) {
    const qzHostDriver* driver = HostDriver();
    // Token 0, from a refused fade-out, fades nothing in.
    if (!token) return;
    if (driver) {
        if (wait)
            RunFade(driver, 1.0, 0.0, kFadeInMillis);
        else
            driver->setFade(0.0);
    }
    // Only the holder's token frees the reservation; an older token still fades in but leaves it
    // in place.
    if (token == gFadeToken) gFadeToken = 0;
}

void MacSetFullScreenUIMode(int mode) {
    // Mode 0 while no mode is set changes nothing.
    if (mode == 0 && !gFullScreenUIModeSet) return;
    // Values other than 1 and 2 count as 0, which clears the set flag.
    gFullScreenUIMode = mode == 1 || mode == 2 ? mode : 0;
    gFullScreenUIModeSet = gFullScreenUIMode != 0;
}

int FullScreenUIMode() { return gFullScreenUIMode; }

int MacGrabScreenPixels(int32_t monitor, int32_t x, int32_t y, int32_t width, int32_t height,
                        std::vector<uint32_t>* out) {
    out->clear();
    // The desktop shows what was drawn so far.
    HostPresentWindows();
    const qzHostDriver* driver = HostDriver();
    qzHostMonitor m;
    // The pixel buffer may not exceed QZ_MAX_BITMAP_BYTES at 4 bytes a pixel.
    if (!driver || width < 1 || height < 1 || int64_t(width) * height * 4 > QZ_MAX_BITMAP_BYTES ||
        driver->monitorBounds(monitor, &m) != 0)
        return ERR_GRABSCREEN;
    // The part of the rectangle on the monitor.
    int64_t left = std::max<int64_t>(x, m.x), top = std::max<int64_t>(y, m.y);
    int64_t right = std::min<int64_t>(int64_t(x) + width, int64_t(m.x) + m.width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(m.y) + m.height);
    try {
        // Prefilled black, so pixels off the monitor stay black; a rectangle wholly off the
        // monitor returns black with 0.
        out->assign(size_t(width) * size_t(height), QZ_FRAME_BLACK);
        if (left >= right || top >= bottom) return 0;
        std::vector<uint32_t> part(size_t(right - left) * size_t(bottom - top));
        if (driver->grabScreen(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top),
                               part.data()) != 0) {
            out->clear();
            return ERR_GRABSCREEN;
        }
        // Each grabbed row lands at its offset in the output: with x = -10 on a monitor at 0, left
        // is 0 and rows start at column 10.
        for (int64_t row = 0; row < bottom - top; row++)
            std::copy_n(&part[size_t(row * (right - left))], size_t(right - left),
                        &(*out)[size_t((top - y + row) * width + (left - x))]);
    } catch (const std::bad_alloc&) {
        out->clear();
        return ERR_MEM;
    }
    return 0;
}

intptr_t MacGetDisplayAttr(const qzMacWindow* record, int attr, const qzRawBitMap* backBuffer) {
    switch (attr) {
    case BACKENDATTR_DEPTH: return 32;
    case BACKENDATTR_MOUSEX:
    case BACKENDATTR_MOUSEY: {
        qzHostWindow* window = HostWindow(record);
        const qzHostDriver* driver = HostDriver();
        if (!window || !driver) return 0;
        int32_t mx = 0, my = 0;
        driver->mousePosition(window, &mx, &my);
        return attr == BACKENDATTR_MOUSEX ? mx : my;
    }
    case BACKENDATTR_QUITCTRLC: return GetQuitOption(QZ_QUIT_CTRLC);
    case BACKENDATTR_QUITLEFTMOUSE: return GetQuitOption(QZ_QUIT_LEFTMOUSE);
    case BACKENDATTR_QUITESCAPE: return GetQuitOption(QZ_QUIT_ESCAPE);
    case BACKENDATTR_11:
    case BACKENDATTR_12: return 16;
    case BACKENDATTR_OPTIONS: return gOptionWord;
    case BACKENDATTR_MENUBARHEIGHT: return 0;
    // All other attributes are those of the back buffer bitmap.
    default: return OsGetBitMapAttr(backBuffer, attr);
    }
}

void SetDisplayOptionWord(intptr_t value) { gOptionWord = value; }
