/*
 * Talks to the X server directly for SDL windows running on X11. The screen grab opens its own
 * display connection, reads the root window's pixels where it overlaps the requested rectangle,
 * and converts each pixel to 0xFFRRGGBB using the image's channel masks. The window-function call
 * writes the Motif hints property. The focus pair is used around showing a window: read the
 * focused window before, then hand focus back afterwards. Around requests that may fail, the code
 * syncs, installs a handler that only sets the shared atomic flag, syncs again and restores the
 * previous handler, so an X error does not end the process.
 */
#include "platform/host/sdl/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>

#include "platform/host/host.h"

namespace {

// X errors end the process unless a handler takes them; a grab only notes that one came.
std::atomic<bool> gXError{false};

int NoteXError(Display*, XErrorEvent*) {
    gXError.store(true);
    return 0;
}

// The position of a channel mask's lowest bit and its width in bits.
void MaskShape(unsigned long mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    // A zero mask leaves shift and bits at 0, which Channel turns into 0. Example: mask 0xF800
    // gives shift 11 and bits 5.
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        (*shift)++;
    }
    while (mask & 1) {
        mask >>= 1;
        (*bits)++;
    }
}

uint32_t Channel(unsigned long pixel, int shift, int bits) {
    if (!bits) return 0;
    uint32_t v = uint32_t((pixel >> shift) & ((1ul << bits) - 1));
    // Scales the channel to 8 bits. Wider channels drop their low bits; narrower ones move up and
    // copy their top bits into the gap. Example: bits 5, v 31 gives (31<<3)|(31>>2) = 248|7 = 255.
    return bits >= 8 ? v >> (bits - 8) : (v << (8 - bits)) | (v >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

// The X connection and window of an SDL window; false when SDL does not run on X11.
bool X11Handles(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    // The version field must be filled before SDL_GetWindowWMInfo accepts the struct.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

}  // namespace

bool X11GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) {
    // Filled first, so pixels outside the root window, and every pixel on failure, stay opaque
    // black.
    std::fill(out, out + size_t(width) * size_t(height), 0xFF000000u);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) {
        XCloseDisplay(display);
        return false;
    }
    // The clip uses 64-bit arithmetic so x + width cannot overflow. Example: x -10, width 100,
    // root width 1920 gives left 0, right 90; copying then starts 10 pixels into each output row.
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + width, attributes.width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, attributes.height);
    // No overlap is still success, and the output is all black.
    if (left >= right || top >= bottom) {
        XCloseDisplay(display);
        return true;
    }
    // The first sync flushes errors from earlier requests before the noting handler is installed.
    // The sync after XGetImage makes its error arrive while that handler is still in place.
    XSync(display, False);
    gXError.store(false);
    XErrorHandler previous = XSetErrorHandler(NoteXError);
    XImage* image = XGetImage(display, root, int(left), int(top), unsigned(right - left), unsigned(bottom - top),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    bool ok = image && !gXError.load();
    if (ok) {
        int rs, rb, gs, gb, bs, bb;
        MaskShape(image->red_mask, &rs, &rb);
        MaskShape(image->green_mask, &gs, &gb);
        MaskShape(image->blue_mask, &bs, &bb);
        for (int64_t row = 0; row < bottom - top; row++) {
            uint32_t* to = out + size_t((top - y + row) * width + (left - x));
            for (int64_t column = 0; column < right - left; column++) {
                unsigned long p = XGetPixel(image, int(column), int(row));
                to[column] = 0xFF000000u | Channel(p, rs, rb) << 16 | Channel(p, gs, gb) << 8 | Channel(p, bs, bb);
            }
        }
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return ok;
}

void X11SetWindowFunctions(SDL_Window* window, uint32_t displayFlags) {
    Display* display = nullptr;
    Window xwindow = None;
    if (!X11Handles(window, &display, &xwindow)) return;
    // The Motif hints record: flags, functions, decorations, input mode, status.
    enum { HINT_FUNCTIONS = 1, HINT_DECORATIONS = 2 };
    enum { FUNC_RESIZE = 2, FUNC_MOVE = 4, FUNC_MINIMIZE = 8, FUNC_MAXIMIZE = 16, FUNC_CLOSE = 32 };
    // hints[1] holds the allowed functions. hints[2] holds the decorations: 1 asks for them, 0 for
    // none.
    long hints[5] = {HINT_FUNCTIONS | HINT_DECORATIONS, 0, 0, 0, 0};
    if (!(displayFlags & QZ_DISPLAYFLAG_FIXED)) hints[1] |= FUNC_MOVE;
    if (displayFlags & QZ_DISPLAYFLAG_SIZEABLE) hints[1] |= FUNC_RESIZE | FUNC_MAXIMIZE;
    if (!(displayFlags & QZ_DISPLAYFLAG_NOHIDE)) hints[1] |= FUNC_MINIMIZE;
    if (!(displayFlags & QZ_DISPLAYFLAG_NOCLOSE)) hints[1] |= FUNC_CLOSE;
    hints[2] = (displayFlags & QZ_DISPLAYFLAG_BORDERLESS) ? 0 : 1;
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, xwindow, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    XFlush(display);
}

unsigned long X11InputFocus(SDL_Window* window) {
    Display* display = nullptr;
    Window xwindow = None, focus = None;
    int revert = 0;
    // Without X11, focus stays None.
    if (X11Handles(window, &display, &xwindow)) XGetInputFocus(display, &focus, &revert);
    return focus;
}

void X11ReturnFocus(SDL_Window* window, unsigned long focus) {
    Display* display = nullptr;
    Window xwindow = None, now = None;
    int revert = 0;
    // Does nothing when the earlier focus is unknown or was this window already.
    if (focus == None || !X11Handles(window, &display, &xwindow) || focus == xwindow) return;
    XGetInputFocus(display, &now, &revert);
    // Focus is only handed back when this window holds it now, meaning showing it took the focus.
    if (now != xwindow) return;
    // The window that had the focus may have gone meanwhile: the error is noted, not fatal.
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(NoteXError);
    XSetInputFocus(display, focus, RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
}
