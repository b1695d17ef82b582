// MakeButton, DeleteButton, EnableButton, DisableButton and DumpButtons: the buttons of the
// current background picture.
#include <cstdint>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/layer_buttons.h"
#include "events/event_buttons.h"
#include "events/event_display.h"
#include "gfx/position.h"
#include "libs/event/event_lib.h"
#include "platform/os_console.h"
#include "runtime/arg_check.h"
#include "runtime/object_id.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

namespace {

// The button that the argument names, with its picture in *pic when asked for; else the command
// fails (VmFailCommand) with ERR_BGPICBUTTON, ERR_FINDARRAY or ERR_FINDBUTTON with the number.
qzBGPicButton* CheckButton(VmState* state, int index, qzBGPic** pic) {
    // Without a current background picture for buttons, the command stops here, before the id
    // argument is even read.
    qzBGPic* picture = EventButtonPicture();
    if (!picture) VmFailCommand(state, ERR_BGPICBUTTON);
    const qzObjectId id = CheckObjectIdArg(state, index);
    qzBGPicButton* button = FindButton(picture, id);
    // An id given as a reference rather than a number gets ERR_FINDARRAY. A numeric id is recorded
    // with SetErrorArgIndex so that ERR_FINDBUTTON can report which number was not found.
    if (!button) {
        if (id.pointer) VmFailCommand(state, ERR_FINDARRAY);
        SetErrorArgIndex(id.number);
        VmFailCommand(state, ERR_FINDBUTTON);
    }
    if (pic) *pic = picture;
    return button;
}

// A boolean is taken as it is; anything else must be a number, and any nonzero value counts as
// true. Other types raise VmCheckNumber's error.
bool Flag(VmState* state, int index) {
    if (VmType(state, index) == VM_TBOOLEAN) return VmToBoolean(state, index) != 0;
    return VmCheckNumber(state, index) != 0;
}

}  // namespace

int EvMakeButton(VmState* state) {
    qzBGPic* pic = EventButtonPicture();
    // The picture is checked before any argument is read, so a missing picture wins over bad
    // arguments.
    if (!pic) return ERR_BGPICBUTTON;
    const qzObjectId id = CheckNumericIdArg(state, 1);
    const int32_t type = VmCheckInteger(state, 2);
    qzBGPicButton* button = nullptr;
    int error = 0;
    if (type == QZ_BUTTON_SIMPLE) {
        int32_t x = VmCheckInteger(state, 3);
        int32_t y = VmCheckInteger(state, 4);
        const int32_t width = VmCheckInteger(state, 5);
        const int32_t height = VmCheckInteger(state, 6);
        // Zero or negative sizes are refused; a button covers at least one pixel.
        if (width < 1 || height < 1) return ERR_WRONGUSAGE;
        int32_t picWidth = 0, picHeight = 0;
        EventPictureSize(pic, &picWidth, &picHeight);
        // Positions are resolved against the picture's size and the button's own size before the
        // edges are computed.
        x = ResolveXPosition(x, width, picWidth, 0.0, 0);
        y = ResolveYPosition(y, height, picHeight, 0.0, 0);
        // Right and bottom are inclusive edges, worked out in 64 bits so that an overflow is
        // caught before the cast. For example, x = 10 and width = 5 give right = 14.
        const int64_t right = int64_t(x) + width - 1;
        const int64_t bottom = int64_t(y) + height - 1;
        if (right > INT32_MAX || bottom > INT32_MAX) return ERR_WRONGUSAGE;
        // Argument 7 and, only when present, argument 8 are handed on to AddSimpleButton by stack
        // index.
        error = AddSimpleButton(state, pic, id, x, y, static_cast<int32_t>(right), static_cast<int32_t>(bottom), 7,
                                VmGetTop(state) >= 8 ? 8 : 0, &button);
    } else if (type == QZ_BUTTON_LAYER) {
        // A layer button takes at most seven arguments; its optional trailing ones are 6 and, when
        // present, 7.
        if (VmGetTop(state) > 7) return ERR_TOOMANYARGS;
        qzLayer* layer = nullptr;
        error = FindButtonLayer(state, pic, 3, &layer);
        if (error) return error;
        const bool pixelExact = Flag(state, 4);
        const bool alsoWhenHidden = Flag(state, 5);
        error =
            AddLayerButton(state, pic, id, layer, pixelExact, alsoWhenHidden, 6, VmGetTop(state) >= 7 ? 7 : 0, &button);
    } else {
        return ERR_WRONGUSAGE;
    }
    if (error) return error;
    // Only an automatically assigned id is returned, as light userdata pointing at the new button.
    // A button made with an explicit id returns nothing.
    if (!IsAutoObjectId(id)) return 0;
    VmPushLightUserdata(state, button);
    return 1;
}

int EvDeleteButton(VmState* state) {
    qzBGPic* pic = nullptr;
    // CheckButton also returns the owning picture, which DeleteButton needs.
    qzBGPicButton* button = CheckButton(state, 1, &pic);
    DeleteButton(state, pic, button);
    return 0;
}

int EvEnableButton(VmState* state) {
    SetButtonEnabled(CheckButton(state, 1, nullptr), 1);
    return 0;
}

int EvDisableButton(VmState* state) {
    SetButtonEnabled(CheckButton(state, 1, nullptr), 0);
    return 0;
}

int EvDumpButtons(VmState* state) {
    qzBGPic* pic = EventButtonPicture();
    if (!pic) return ERR_BGPICBUTTON;
    int count = 0;
    // The list is walked twice: once to count the buttons for the header line, then again to print
    // each one, numbered from 1.
    for (qzBGPicButton* b = *EventPictureButtons(pic); b; b = b->next) count++;
    PrintConsole("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qzBGPicButton): %d\nButtons: %d\n",
                 EventPictureId(pic).number, static_cast<void*>(pic), 100, count);
    int index = 1;
    for (qzBGPicButton* b = *EventPictureButtons(pic); b; b = b->next, index++)
        PrintConsole("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", index, b->type, b->left, b->top, b->right,
                     b->bottom);
    return 0;
}
