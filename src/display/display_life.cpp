// Creating, closing, freeing and selecting displays, and the clean-up at exit.
#include "display/display_life.h"

#include <memory>
#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_icons.h"
#include "display/display_monitors.h"
#include "display/display_parts.h"
#include "display/display_present.h"
#include "display/display_scale.h"
#include "display/display_tags.h"
#include "display/double_buffer.h"
#include "display/menus.h"
#include "gfx/bitmap.h"
#include "gfx/image_source.h"
#include "platform/host/pointer.h"
#include "runtime/event_queue.h"
#include "runtime/object_data.h"
#include "runtime/option_table.h"
#include "runtime/runtime.h"
#include "runtime/script_call.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// Library-owned bitmaps: the desktop grab of a "desktop" display.
qzBitMap* desktopGrab = nullptr;

// Frees a record that never made it into the list (an error, or a raised error, while creating).
struct PendingDisplay {
    // State and record kept for the destructor, which runs on each early return in
    // CreateDisplayCore; FreeDisplayContents gets atShutdown 0, so a picture the record already
    // owns is deleted along with it.
    VmState* state;
    qzDisplay* display;
    ~PendingDisplay() {
        // CreateDisplayCore nulls display once LinkDisplay has taken the record, and the
        // destructor then does nothing.
        if (!display) return;
        FreeDisplayContents(state, display, 0);
        delete display;
    }
};

// The display's own picture, of its size, painted with its fill.
int MakeOwnPicture(VmState* state, qzDisplay* d, bool preload) {
    // A copy of the display's fill with no texture, so any texture RenderBackfill makes here
    // belongs to this call: it is deleted on each failure below and handed to the new picture on
    // success.
    qzPictureFill fill = d->fill;
    fill.texture = nullptr;
    fill.valid = 1;
    // Gradient and texture fills make a generated picture; any other style makes a raster one.
    const int32_t type =
        (fill.style == QZ_FILLGRADIENT || fill.style == QZ_FILLTEXTURE) ? QZ_PICTURE_GENERATED : QZ_PICTURE_RASTER;
    // The picture takes an automatic id, except in the preload case for display 1, which takes
    // picture id 1.
    qzObjectId picId = {0, QZ_AUTO_ID};
    qzBGPic* pic = nullptr;
    int error = 0;
    if (preload) {
        // Objects made before any display keep their pixels until the first display opens.
        if (!d->header.id.pointer && d->header.id.number == 1) {
            qzObjectId one = {1, nullptr};
            qzBGPic* existing = nullptr;
            if (FindBGPic(state, one, &existing, 0) == 0) {
                if (d->modeOptions.desktop) return ERR_DISPLAYDESKTOP;
                error = DeleteBGPic(state, one, 0);
                if (error) return error;
            }
            picId = one;
        }
        // While preloading, the picture is built from an image source rather than a bitmap; a
        // desktop display's source is left unpainted.
        qzImageSource* source = AllocImageSource(d->width, d->height);
        if (!source) return ERR_MEM;
        if (!d->modeOptions.desktop) {
            error = RenderBackfill(state, &fill, nullptr, d->width, d->height, source, 0);
            if (error) {
                FreeImageSource(source);
                DeleteBitMap(fill.texture);
                return error;
            }
        }
        error = AddBGPic(picId, type, d->width, d->height, source, nullptr, nullptr, nullptr, &fill, &pic);
    } else {
        // Outside preloading the fill is rendered straight into a bitmap of the display's size.
        qzBitMap* bitmap = CreateBitMap(d->width, d->height, 0, nullptr);
        if (!bitmap) return ERR_BITMAP;
        error = RenderBackfill(state, &fill, bitmap, d->width, d->height, nullptr, 0);
        if (error) {
            DeleteBitMap(bitmap);
            DeleteBitMap(fill.texture);
            return error;
        }
        error = AddBGPic(picId, type, d->width, d->height, nullptr, bitmap, nullptr, nullptr, &fill, &pic);
    }
    if (error) {
        DeleteBitMap(fill.texture);
        return error;
    }
    // On success the picture takes the texture, and ownsBGPic makes FreeDisplayContents delete the
    // picture with the display.
    pic->fill.texture = fill.texture;
    d->bgpic = pic;
    d->ownsBGPic = 1;
    return 0;
}

// Calls a free command of another library by name, protected: a missing library or a failure
// leaves the object as it is.
struct FreeCall {
    // Global name of the script command to call.
    const char* command;
    // Object id passed to that command as its only argument.
    qzObjectId id;
};

// VmCProtectedCall hands the FreeCall as userdata at stack index 1; it is popped, the command is
// looked up among the globals, and a name that is not a function returns 0 with nothing done.
int RunFreeCall(VmState* state) {
    auto* call = static_cast<FreeCall*>(VmToUserdata(state, 1));
    VmPop(state, 1);
    VmPushString(state, call->command);
    VmGetTable(state, VM_GLOBALSINDEX);
    const bool present = VmType(state, -1) == VM_TFUNCTION;
    VmPop(state, 1);
    if (!present) return 0;
    int base = VmGetTop(state);
    CallScriptFunction(state, call->command, 0, {{QZ_ARG_OBJECTID, 0, &call->id}});
    // Drops whatever the command left on the stack.
    VmSetTop(state, base);
    return 0;
}

// Without a VM state nothing is called; the protected call keeps an error raised by the command
// from leaving this function.
void CallFreeCommand(VmState* state, const char* command, const qzObjectId& id) {
    if (!state) return;
    FreeCall call{command, id};
    VmCProtectedCall(state, RunFreeCall, &call);
}

}  // namespace

// Refuses while video recording. An explicit id first frees any display with that id (report 0, so
// a missing one is fine), and a refusal there, such as for the current display, ends creation.
int CreateDisplayCore(VmState* state, const qzObjectId& id, int tableIndex, qzDisplay** out) {
    *out = nullptr;
    if (IsVideoRecording()) return ERR_VIDRECMULTI;
    int error = 0;
    if (!IsAutoObjectId(id)) {
        error = FreeDisplayCore(state, id, 0);
        if (error) return error;
    }
    qzDisplay* d = new (std::nothrow) qzDisplay();
    if (!d) return ERR_MEM;
    PendingDisplay pending{state, d};
    d->header.id = id;
    InitBackfillOptions(&d->modeOptions);
    d->fill.style = QZ_FILLCOLOR;

    // tableIndex 0 means no tag table. The index is made absolute because the reads below push
    // onto the stack and would shift a relative one.
    if (tableIndex) {
        tableIndex = VmAbsIndex(state, tableIndex);
        error = ReadDisplayTags(state, tableIndex, d, 1, nullptr, nullptr);
        if (error) return error;
        int32_t on = 0;
        if (GetTableFieldBool(state, tableIndex, "hidden", &on, nullptr) && on) d->flags |= QZ_DISPF_HIDDEN;
        if (GetTableFieldBool(state, tableIndex, "layers", &on, nullptr) && on) d->flags |= QZ_DISPF_LAYERS;
        // These two are set both ways, but only when the tag is present.
        if (GetTableFieldBool(state, tableIndex, "__backfill", &on, nullptr)) d->backfillDisplay = on != 0;
        if (GetTableFieldBool(state, tableIndex, "__resourcemonitor", &on, nullptr)) d->resourceMonitor = on != 0;
        error = ReadDisplayModeOptions(state, tableIndex, &d->modeOptions);
        if (error) return error;
        // A desktop display takes the size of its monitor's rectangle; the position is read and
        // dropped.
        if (d->modeOptions.desktop) {
            int32_t mx = 0, my = 0;
            error = GetDisplayMonitorRect(d, &mx, &my, &d->width, &d->height);
            if (error) return error;
        }
        if (d->backfillDisplay || d->resourceMonitor) d->flags |= QZ_DISPF_HIDEFROMTASKBAR;
    }
    // Layers are on when the layers tag was set or layerScale is nonzero.
    if (d->layerScale || (d->flags & QZ_DISPF_LAYERS)) d->layersEnabled = 1;
    // Without either kind of scaling, scaled size and letterbox margins read from tags are
    // cleared.
    if (!d->autoScale && !d->layerScale) {
        d->scaledWidth = d->scaledHeight = 0;
        d->letterboxLeft = d->letterboxTop = d->letterboxRight = d->letterboxBottom = 0;
    }

    int preload = 0;
    GetRuntimeAttrs(state, {{QZ_RTA_PRELOADING, &preload}});
    // A picture given by the tags is used as it is; otherwise the display makes its own at its
    // unscaled size.
    if (!d->bgpic) {
        error = MakeOwnPicture(state, d, preload != 0);
        if (error) return error;
    }
    // Only after the picture exists does the display take the scaled size: with 640x480 and a
    // scaled size of 1280x960 the picture stays 640x480 while the display becomes 1280x960.
    if ((d->autoScale || d->layerScale) && d->scaledWidth && d->scaledHeight) {
        d->width = d->scaledWidth;
        d->height = d->scaledHeight;
    }
    ResetTextMargins(d, d->bgpic);
    // While preloading no buffers are set up.
    if (!preload) {
        error = SetupDisplayBuffers(state, d);
        if (error) return error;
    }
    error = AllocDisplayWindowRecord(state, d);
    if (error) return error;
    d->repaintMutex = OsAllocMutex();
    if (!d->repaintMutex) return ERR_SEMAPHORE;
    error = InitRectList(&d->rectList, 0);
    if (error) return error;

    // From here the list owns the record; clearing pending keeps the destructor from freeing it.
    LinkDisplay(d, id);
    pending.display = nullptr;
    *out = d;
    return 0;
}

// oldCopy, when given, supplies the full-screen and backfill settings that decide mode restore and
// fading; every change is still made on d.
int CloseDisplayCore(VmState* state, qzDisplay* d, const qzDisplay* oldCopy, int mode) {
    const qzDisplay& was = oldCopy ? *oldCopy : *d;
    int error = 0;
    const int keepObjects = (mode & QZ_CLOSE_KEEPOBJECTS) ? 1 : 0;
    // A hardware double buffer outlives a re-open: the adapter lets go of its bitmaps with the
    // window and takes them again with the new one (RealizeDisplay).
    if (keepObjects && (d->doubleBufferHardware || d->doubleBufferSaved)) {
        error = AdapterEndDoubleBuffer(d);
        if (error) return error;
    }
    // What is bound to the window lets go of it first (videos draw into it from threads of
    // their own).
    error = DisplayPartsSuspend(state, d, keepObjects);
    if (error) return error;
    // With the adapter active a failed window close is returned; on the other path the result of
    // CloseDisplayWindow is not checked.
    if (IsDisplayAdapterActive()) {
        error = CloseDisplayWindow(d);
        if (error) return error;
        d->nativeHandle = nullptr;
    } else {
        const bool ownFullScreen = was.fullScreen && !was.backfillDisplay;
        int32_t fade = 0;
        // Fades out only for its own full-screen window when neither NOMODERESTORE nor NOFADE is
        // set; the value returned is later passed to FadeDisplaysIn.
        if (ownFullScreen && !(mode & (QZ_CLOSE_NOMODERESTORE | QZ_CLOSE_NOFADE))) fade = FadeDisplaysOut();
        CloseDisplayWindow(d);
        if (ownFullScreen && !(mode & QZ_CLOSE_NOMODERESTORE)) {
            FreeBackfillObjects(state, d);
            // previousMonitor is 1-based with 0 for none: a value of 2 restores monitor index 1,
            // otherwise the display's own monitor is used; d->monitor is put back after the
            // restore.
            const int32_t monitor = d->monitor;
            RestoreDisplayScreenMode(d, d->previousMonitor ? d->previousMonitor - 1 : d->monitor);
            d->monitor = monitor;
            if (!(mode & QZ_CLOSE_NOFADE)) FadeDisplaysIn(fade);
        } else {
            // Here fade is always 0, since fading out needs the other branch's condition.
            if (mode & QZ_CLOSE_FREEBACKDROP) FreeBackfillObjects(state, d);
            FadeDisplaysIn(fade);
        }
    }
    ResetDisplayInputState(d);
    // Input of a window that is gone for good is not delivered; a re-open keeps it.
    if (!keepObjects) ForgetDisplayEvents(d);
    // Closing always leaves the display closed, not full-screen and not set to activate on open.
    d->fullScreen = 0;
    d->state = QZ_DISPSTATE_CLOSED;
    d->activateOnOpen = 0;
    return 0;
}

// A missing display is an error only when report is nonzero. The current display, busy or hooked
// displays and displays with attached videos are refused before anything changes.
int FreeDisplayCore(VmState* state, const qzObjectId& id, int report) {
    qzDisplay* d = nullptr;
    int error = FindDisplayById(id, &d);
    if (error) return report ? error : 0;
    if (d == CurrentDisplay()) return ERR_FREEADISPLAY;
    if (DisplayPartsBusy(d)) return ERR_ADFFREEDISP;
    if (d->hooks) return ERR_SATFREEDISP;
    if (DisplayPartsAttached(d, 0, 1)) return ERR_VIDATTACHED;
    if (d->state != QZ_DISPSTATE_CLOSED) {
        error = CloseDisplayCore(state, d, nullptr, 0);
        if (error) return error;
    }
    // A backdrop that a full-screen display made goes with it.
    if (d->backdropDisplay.pointer || d->backdropDisplay.number) FreeBackfillObjects(state, d);
    DisplayPartsStop(state, d);
    // Other displays owned by this one have their owner cleared, so none keeps a pointer to the
    // freed record.
    UnlinkDisplay(d);
    for (qzDisplay* other = FirstDisplay(); other; other = NextDisplay(other))
        if (other->owner == d) other->owner = nullptr;
    FreeDisplayContents(state, d, 0);
    ForgetDisplayEvents(d);
    DisplayPartsForget(d);
    delete d;
    // After the display is gone, pictures no longer used are freed.
    FreeOrphanedBGPics(state);
    return 0;
}

// atShutdown keeps an owned picture from being deleted here. Each freed pointer is set to null,
// and a handler slot holding -1 has no registry reference to release.
void FreeDisplayContents(VmState* state, qzDisplay* d, int atShutdown) {
    if (d->ownsBGPic && d->bgpic && !atShutdown) {
        DeleteBGPic(state, d->bgpic->header.id, 0);
        d->ownsBGPic = 0;
    }
    DeleteBitMap(d->displayBuffer);
    DeleteBitMap(d->secondBuffer);
    DeleteBitMap(d->doubleBufferBitmaps[0]);
    DeleteBitMap(d->doubleBufferBitmaps[1]);
    d->displayBuffer = d->secondBuffer = d->doubleBufferBitmaps[0] = d->doubleBufferBitmaps[1] = nullptr;
    DeleteMaskBitMap(d->shapeMask);
    DeleteAlphaBitMap(d->shapeAlpha);
    d->shapeMask = nullptr;
    d->shapeAlpha = nullptr;
    FreeDisplayWindowRecord(d);
    for (qzHandlerSlot& slot : d->handlers) {
        if (state && slot.function != -1) VmUnref(state, VM_REGISTRYINDEX, slot.function);
        if (state && slot.userData != -1) VmUnref(state, VM_REGISTRYINDEX, slot.userData);
        slot = qzHandlerSlot();
    }
    delete d->selectRecord;
    delete d->doubleBufferTarget;
    d->selectRecord = d->doubleBufferTarget = nullptr;
    FreeRectList(&d->rectList);
    DropPendingRepaints(d);
    OsFreeMutex(d->repaintMutex);
    d->repaintMutex = nullptr;
    FreeDisplayHooks(d);
    // Without a VM state object data is not freed, but the pointer is still cleared.
    if (state) FreeObjectDataList(state, d->header.data);
    d->header.data = nullptr;
    // The pointer belongs to its pointer object, not to the display.
    d->pointerImage = nullptr;
    d->pointerObject = nullptr;
}

// The library mutex is held while the list is torn down. Without the adapter the screen is faded
// out once if any display is full-screen, and faded back in after the mutex is released.
void FreeAllDisplaysAtExit(VmState* state) {
    DisplayPartsLeave(state, nullptr, nullptr);
    qzMutex* mutex = DisplayLibraryMutex();
    if (mutex) OsLockMutex(mutex);
    int32_t fade = 0;
    if (!IsDisplayAdapterActive()) {
        for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
            if (d->fullScreen && !fade) fade = FadeDisplaysOut();
    }
    // Backdrops first (they leave the list), then every plain window.
    for (bool again = true; again;) {
        again = false;
        for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d)) {
            if (d->backdropDisplay.pointer || d->backdropDisplay.number) {
                FreeBackfillObjects(state, d);
                again = true;
                break;
            }
        }
    }
    // Plain open windows close here, with fading allowed; full-screen and backfill displays close
    // in the loop below with QZ_CLOSE_NOFADE.
    for (qzDisplay* d = FirstDisplay(); d; d = NextDisplay(d))
        if (d->state != QZ_DISPSTATE_CLOSED && !d->fullScreen && !d->backfillDisplay)
            CloseDisplayCore(state, d, nullptr, 0);
    qzDisplay* list = TakeDisplayList();
    while (list) {
        // The next record is read before this one is deleted; atShutdown 1 leaves owned pictures
        // alone.
        qzDisplay* next = NextDisplay(list);
        if (list->state != QZ_DISPSTATE_CLOSED) CloseDisplayCore(state, list, nullptr, QZ_CLOSE_NOFADE);
        FreeDisplayContents(state, list, 1);
        ForgetDisplayEvents(list);
        delete list;
        list = next;
    }
    SetCurrentDisplay(nullptr);
    if (mutex) OsUnlockMutex(mutex);
    FadeDisplaysIn(fade);
    FreeAllMenus(state);
    if (!IsDisplayAdapterActive()) MacResetPointer();
    DeleteBitMap(desktopGrab);
    desktopGrab = nullptr;
    FreeScaledPresentationBuffer();
    FreeApplicationIcons();
}

// Each id is cleared before its object is freed, so a call that comes back here through
// FreeDisplayCore finds nothing left to free.
void FreeBackfillObjects(VmState* state, qzDisplay* d) {
    const qzObjectId none = {0, nullptr};
    if (d->backdropDisplay.pointer || d->backdropDisplay.number) {
        qzObjectId id = d->backdropDisplay;
        d->backdropDisplay = none;
        FreeDisplayCore(state, id, 0);
    }
    if (d->backdropBGPic.pointer || d->backdropBGPic.number) {
        qzObjectId id = d->backdropBGPic;
        d->backdropBGPic = none;
        DeleteBGPic(state, id, 0);
        FreeOrphanedBGPics(state);
    }
    if (d->backdropBrush.pointer || d->backdropBrush.number) {
        qzObjectId id = d->backdropBrush;
        d->backdropBrush = none;
        // The brush is freed through the freebrush script command, when it exists.
        CallFreeCommand(state, "freebrush", id);
    }
}

// Making the current display current again does nothing. An old display drawing into a selection
// without double-buffering ends that selection first; if that fails the current display stays as
// it is.
int MakeDisplayCurrent(VmState* state, qzDisplay* display, int noActivate) {
    qzDisplay* old = CurrentDisplay();
    if (old == display) return 0;
    if (old && !old->doubleBuffer && old->outputKind != QZ_OUTPUT_DISPLAY) {
        int error = DisplayPartsEndSelect(state, old);
        if (error) return error;
    }
    if (!noActivate && display->state == QZ_DISPSTATE_OPEN) ActivateDisplayWindow(display, 1);
    SetCurrentDisplay(display);
    // A double-buffering display with a double-buffer target draws into that target; otherwise
    // into its shown picture.
    SetCurrentBGPic(display->doubleBuffer && display->doubleBufferTarget ? display->doubleBufferTarget
                                                                         : display->bgpic);
    return 0;
}

// Address of the library's desktop grab pointer, so other code can set it; FreeAllDisplaysAtExit
// deletes the grab.
qzBitMap** DesktopGrabSlot() { return &desktopGrab; }
