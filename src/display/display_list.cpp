// The display list, the display code's global state and the small record operations.
#include "display/display.h"

#include <cstring>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display_adapter_calls.h"
#include "display/display_parts.h"
#include "gfx/bitmap.h"
#include "platform/host/backend_window.h"
#include "platform/host/platform_hooks.h"

namespace {

// The chain of display records. FirstDisplay casts the head to qzDisplay, which relies on each
// record beginning with its object header.
qzObjectHeader* displayList = nullptr;
// Made by InitDisplayLibraryState and freed by ResetDisplayLibraryState; while it is null,
// LibraryLock locks nothing.
qzMutex* libraryMutex = nullptr;
qzDisplay* currentDisplay = nullptr;
qzBGPic* currentPicture = nullptr;
int videoRecording = 0;

// Locks the library mutex for a scope (nothing before the library starts).
struct LibraryLock {
    LibraryLock() {
        if (libraryMutex) OsLockMutex(libraryMutex);
    }
    ~LibraryLock() {
        if (libraryMutex) OsUnlockMutex(libraryMutex);
    }
};

}  // namespace

// Display attributes asked of a display's buffer through the graphics core: the mouse position
// over the display (6, 7) and the back end's own answers; other buffers answer for themselves.
// The output attributes are answered here from the current display.
static intptr_t QueryDisplayAttr(const qzBitMap* bitmap, int attr) {
    // The output attributes answer only for the current display's outputBitmap and are 0 for any
    // other bitmap. The selected channel is 1 for mask or alpha output, and unbuffered output is 1
    // when the display has no double buffering.
    if (attr == BMATTR_SELECTEDCHANNEL || attr == BMATTR_UNBUFFEREDOUTPUT) {
        const qzDisplay* current = CurrentDisplay();
        if (!current || bitmap != current->outputBitmap) return 0;
        if (attr == BMATTR_SELECTEDCHANNEL)
            return current->outputKind == QZ_OUTPUT_MASK || current->outputKind == QZ_OUTPUT_ALPHA;
        return !current->doubleBuffer;
    }
    // A raw handle is used only for colour bitmaps when the adapter does not own bitmaps; in every
    // other case the final fallback answers 0.
    const qzRawBitMap* raw = bitmap && bitmap->kind == BITMAP_COLOR && !AdapterOwnsBitMaps()
                                 ? static_cast<const qzRawBitMap*>(bitmap->handle)
                                 : nullptr;
    // Finds the display whose front or second buffer this is. Attributes 6 and 7 give the mouse x
    // and y over it. Without the adapter the native window answers; with it the loop breaks and
    // the raw bitmap answers.
    for (qzDisplay* d = FirstDisplay(); bitmap && d; d = NextDisplay(d)) {
        if (bitmap != d->displayBuffer && bitmap != d->secondBuffer) continue;
        if (attr == 6 || attr == 7) {
            int32_t x = 0, y = 0;
            GetDisplayMousePos(d, &x, &y);
            return attr == 6 ? x : y;
        }
        if (!IsDisplayAdapterActive()) return MacGetDisplayAttr(d->window, attr, raw);
        break;
    }
    return raw ? OsGetBitMapAttr(raw, attr) : 0;
}

qzDisplay* FirstDisplay() { return reinterpret_cast<qzDisplay*>(displayList); }
qzObjectHeader** DisplayListHead() { return &displayList; }

qzDisplay* CurrentDisplay() { return currentDisplay; }
void SetCurrentDisplay(qzDisplay* display) { currentDisplay = display; }
qzBGPic* CurrentBGPic() { return currentPicture; }
void SetCurrentBGPic(qzBGPic* pic) { currentPicture = pic; }

qzMutex* DisplayLibraryMutex() { return libraryMutex; }

// Installs the query before allocating the mutex. A repeated call keeps the existing mutex. If the
// allocation fails, the call returns ERR_SEMAPHORE and the query stays installed.
int InitDisplayLibraryState() {
    SetDisplayAttrQuery(QueryDisplayAttr);
    if (!libraryMutex) libraryMutex = OsAllocMutex();
    return libraryMutex ? 0 : ERR_SEMAPHORE;
}

// Clears the pointers only; the records that were in the list are not freed here.
void ResetDisplayLibraryState() {
    SetDisplayAttrQuery(nullptr);
    OsFreeMutex(libraryMutex);
    libraryMutex = nullptr;
    displayList = nullptr;
    currentDisplay = nullptr;
    currentPicture = nullptr;
    videoRecording = 0;
}

int IsVideoRecording() { return videoRecording; }
void SetVideoRecording(int on) { videoRecording = on; }

// On a miss *out is null. An identifier given by pointer yields ERR_FINDARRAY; one given by number
// records that number as the error argument and yields ERR_FINDDISPLAY.
int FindDisplayById(const qzObjectId& id, qzDisplay** out) {
    *out = nullptr;
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
        if (SameObjectId(d->header.id, id)) {
            *out = d;
            return 0;
        }
    }
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return ERR_FINDDISPLAY;
}

// A handle matches either the native handle or the window pointer; a null handle never matches.
qzDisplay* FindDisplayByWindow(const void* handle) {
    if (!handle) return nullptr;
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d->nativeHandle == handle || static_cast<const void*>(d->window) == handle) return d;
    return nullptr;
}

int IsDisplayListed(const qzDisplay* display) {
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d == display) return 1;
    return 0;
}

int IsPictureOnAnyDisplay(const qzBGPic* pic) {
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d->bgpic == pic) return 1;
    return 0;
}

// Both link and unlink run under the library lock.
void LinkDisplay(qzDisplay* display, const qzObjectId& id) {
    LibraryLock lock;
    AddObjectToList(&displayList, &display->header, QZ_TYPE_DISPLAY, id);
}

void UnlinkDisplay(qzDisplay* display) {
    LibraryLock lock;
    RemoveObjectFromList(&displayList, &display->header);
    // The next link is cleared so that a walk started from the removed record ends at once instead
    // of running on into the list.
    display->header.next = nullptr;
}

// Hands the whole chain to the caller and empties the list, without taking the lock.
qzDisplay* TakeDisplayList() {
    qzDisplay* list = FirstDisplay();
    displayList = nullptr;
    return list;
}

// Packs the display's flags into the adapter's bit layout; for example, a borderless display with
// double buffering gives 1 | 0x100 = 0x101.
uint32_t GetDisplayAdapterFlags(const qzDisplay* display) {
    uint32_t f = display->flags, out = 0;
    if (f & QZ_DISPF_BORDERLESS) out |= 1;
    if (f & QZ_DISPF_SIZEABLE) out |= 2;
    if (f & QZ_DISPF_FIXED) out |= 4;
    if (f & QZ_DISPF_NOHIDE) out |= 8;
    if (f & QZ_DISPF_NOCLOSE) out |= 16;
    if (display->autoScale) out |= 32;
    if (display->layerScale) out |= 64;
    if (display->layersEnabled) out |= 128;
    if (display->doubleBuffer) out |= 0x100;
    if (display->doubleBufferHardware) out |= 0x200;
    if (display->fullScreen) out |= 0x400;
    if (f & QZ_DISPF_DISABLEBLANKER) out |= 0x800;
    return out;
}

// Keys and buttons are always cleared. The OS input state is reset only without the adapter, and
// the parts are reset only while a picture is shown.
void ResetDisplayInputState(qzDisplay* display) {
    std::memset(display->keyStates, 0, sizeof display->keyStates);
    display->leftButton = display->rightButton = display->middleButton = 0;
    if (!IsDisplayAdapterActive()) OsResetInputState(display);
    if (display->bgpic) DisplayPartsInputReset(display);
}

// The right margin is the last column; for example, a picture scaled to 640 wide gives 639, and
// with no picture the display width is used.
void ResetTextMargins(qzDisplay* display, const qzBGPic* pic) {
    display->textCursorX = 0;
    display->textCursorY = 0;
    display->textLeftMargin = 0;
    display->textRightMargin = (pic ? pic->scaledWidth : display->width) - 1;
}

// Saves only once: a second call before RestoreDisplayOutputState does nothing, so the restore
// brings back the state from before the first call. Layers are switched off unless the output kind
// is QZ_OUTPUT_BGPICLAYERS, and the margins are reset to the given width.
void SaveDisplayOutputState(qzDisplay* display, qzOutputKind outputKind, int32_t width) {
    if (display->outputStateSaved) return;
    display->outputStateSaved = 1;
    display->savedLayersEnabled = display->layersEnabled;
    display->savedText[0] = display->textCursorX;
    display->savedText[1] = display->textCursorY;
    display->savedText[2] = display->textLeftMargin;
    display->savedText[3] = display->textRightMargin;
    if (outputKind != QZ_OUTPUT_BGPICLAYERS) display->layersEnabled = 0;
    display->textCursorX = 0;
    display->textCursorY = 0;
    display->textLeftMargin = 0;
    display->textRightMargin = width - 1;
}

qzSize DisplayPictureSize(const qzDisplay* display) {
    return display->bgpic ? PictureSize(display->bgpic) : DisplayBufferSize(display);
}

// Uses the buffer's size, then the picture's unscaled size, and falls back to 0x0.
qzSize DisplayBufferSize(const qzDisplay* display) {
    if (const qzBitMap* buffer = display->displayBuffer) return {buffer->width, buffer->height};
    if (const qzBGPic* pic = display->bgpic) return {pic->width, pic->height};
    return {};
}

// The scaled size is used only while scaling is on and both scaled dimensions are positive.
qzSize DisplayShownSize(const qzDisplay* display) {
    if ((display->autoScale || display->layerScale) && display->scaledWidth > 0 && display->scaledHeight > 0)
        return {display->scaledWidth, display->scaledHeight};
    return {display->width, display->height};
}

// While output state is saved, layersEnabled may have been forced off, so the saved value answers
// instead.
bool DisplayShowsLayers(const qzDisplay* display) {
    return display->outputStateSaved ? display->savedLayersEnabled : display->layersEnabled;
}

// Does nothing when no state is saved, so unmatched restores are harmless.
void RestoreDisplayOutputState(qzDisplay* display) {
    if (!display->outputStateSaved) return;
    display->layersEnabled = display->savedLayersEnabled;
    display->textCursorX = display->savedText[0];
    display->textCursorY = display->savedText[1];
    display->textLeftMargin = display->savedText[2];
    display->textRightMargin = display->savedText[3];
    display->outputStateSaved = 0;
}
