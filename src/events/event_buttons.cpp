/*
 * Keeps a background picture's buttons in a singly linked list, whose head EventPictureButtons
 * gives, and creates, finds, deletes and resets them. Adding a button checks the handler table
 * first, so a rejected table changes nothing. Only after that is the record allocated, any button
 * with the same explicit id deleted, and the new one linked at the head. Handlers and user data
 * are VM registry references, dropped by ReleaseButton when DeleteButton frees a record after
 * telling the event-source machine to forget it.
 */
#include "events/event_buttons.h"

#include <memory>

#include "base/error_codes.h"
#include "display/layer_buttons.h"
#include "display/picture.h"
#include "events/event_display.h"
#include "events/event_sources.h"
#include "platform/os_alloc.h"
#include "runtime/option_table.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

// Index i of both arrays and of a button's handlers[] names the same event, in QZ_BUTTON_* order.
const char* const qzButtonHandlerNames[QZ_BUTTON_HANDLERS] = {
    "onmouseover",      "onmouseout",     "onmousedown",    "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup",
};
const char* const qzButtonActionNames[QZ_BUTTON_HANDLERS] = {
    "OnMouseOver",      "OnMouseOut",     "OnMouseDown",    "OnMouseUp",
    "OnRightMouseDown", "OnRightMouseUp", "OnMidMouseDown", "OnMidMouseUp",
};

namespace {

// Checks the handler table at `index` and references its functions into refs. 0, or the error
// (nothing referenced then).
int ReadHandlers(VmState* state, int index, int32_t refs[QZ_BUTTON_HANDLERS]) {
    // There are two passes. The first only checks types and counts functions, so an error leaves
    // no reference behind. The second references each function. A table with all eight names nil
    // gives ERR_WRONGUSAGE.
    if (VmType(state, index) != VM_TTABLE) return ERR_TABEXPECTED;
    // The index is made absolute because PushTableField pushes values that would shift a negative
    // index.
    index = VmAbsIndex(state, index);
    int functions = 0;
    for (const char* name : qzButtonHandlerNames) {
        int type = PushTableField(state, index, name);
        VmPop(state, 1);
        if (type == VM_TNIL) continue;
        if (type != VM_TFUNCTION) return ERR_FUNCEXPECTED;
        functions++;
    }
    if (!functions) return ERR_WRONGUSAGE;
    for (int i = 0; i < QZ_BUTTON_HANDLERS; i++) {
        PushTableField(state, index, qzButtonHandlerNames[i]);
        // A nil field has its pushed value popped and stores -1 as "no handler".
        refs[i] = VmType(state, -1) == VM_TFUNCTION ? VmRef(state, VM_REGISTRYINDEX) : (VmPop(state, 1), -1);
    }
    return 0;
}

void ReleaseButton(VmState* state, qzBGPicButton* button) {
    for (int32_t& ref : button->handlers) {
        VmUnref(state, VM_REGISTRYINDEX, ref);
        ref = -1;
    }
    VmUnref(state, VM_REGISTRYINDEX, button->userData);
    button->userData = -1;
}

// Makes the record and links it at the head of the picture's list.
int AddButton(VmState* state, qzBGPic* pic, const qzObjectId& id, int handlers, int userData, qzBGPicButton** out) {
    int32_t refs[QZ_BUTTON_HANDLERS];
    int error = ReadHandlers(state, handlers, refs);
    if (error) return error;
    auto* button = static_cast<qzBGPicButton*>(OsAlloc(sizeof(qzBGPicButton), 1));
    if (!button) {
        for (int32_t ref : refs) VmUnref(state, VM_REGISTRYINDEX, ref);
        return ERR_MEM;
    }
    // Owned here until it is linked: referencing the user data can raise the VM's out-of-memory
    // error through this frame.
    std::unique_ptr<qzBGPicButton, void (*)(void*)> owner(button, OsFree);
    if (!IsAutoObjectId(id)) {
        // The old button is deleted only after the new table has been checked and the record
        // allocated. An error before this point keeps it.
        if (qzBGPicButton* old = FindButton(pic, id)) DeleteButton(state, pic, old);
        button->id = id;
    } else {
        // An automatic id is the record's own address, so it stays unique for as long as the
        // record lives.
        button->id = {0, button};
    }
    for (int i = 0; i < QZ_BUTTON_HANDLERS; i++) button->handlers[i] = refs[i];
    button->userData = -1;
    // userData 0 means none. Otherwise the value at that stack index is copied and referenced.
    if (userData) {
        VmPushValue(state, userData);
        button->userData = VmRef(state, VM_REGISTRYINDEX);
    }
    button->enabled = 1;
    qzBGPicButton** head = EventPictureButtons(pic);
    button->next = *head;
    *head = owner.release();
    *out = button;
    return 0;
}

}  // namespace

int IsButtonActive(const qzBGPicButton* button) {
    if (!button->enabled) return 0;
    if (button->type == QZ_BUTTON_SIMPLE) return 1;
    // A layer button also needs its layer shown, unless alsoWhenHidden is set. A button of any
    // other type is never active.
    if (button->type == QZ_BUTTON_LAYER) return button->alsoWhenHidden || ButtonLayerShown(button->layer) ? 1 : 0;
    return 0;
}

int HitTestButton(VmState* state, qzDisplay* display, int32_t x, int32_t y, qzBGPicButton* button) {
    if (button->type == QZ_BUTTON_SIMPLE) {
        int32_t px = x, py = y;
        // Simple buttons are tested in picture coordinates with inclusive edges. For example, left
        // 10 and right 19 hit picture x 10 through 19.
        EventToPictureCoordinates(display, x, y, &px, &py);
        return px >= button->left && px <= button->right && py >= button->top && py <= button->bottom ? 1 : 0;
    }
    if (button->type == QZ_BUTTON_LAYER)
        return HitTestButtonLayer(state, display, button->layer, x, y, button->pixelExact) ? 1 : 0;
    return 0;
}

int AddSimpleButton(VmState* state, qzBGPic* pic, const qzObjectId& id, int32_t left, int32_t top, int32_t right,
                    int32_t bottom, int handlers, int userData, qzBGPicButton** out) {
    int error = AddButton(state, pic, id, handlers, userData, out);
    if (error) return error;
    qzBGPicButton* b = *out;
    b->type = QZ_BUTTON_SIMPLE;
    b->left = left;
    b->top = top;
    b->right = right;
    b->bottom = bottom;
    return 0;
}

int AddLayerButton(VmState* state, qzBGPic* pic, const qzObjectId& id, qzLayer* layer, int32_t pixelExact,
                   int32_t alsoWhenHidden, int handlers, int userData, qzBGPicButton** out) {
    // This check runs before AddButton so that a layer never gets a second button. A button
    // carrying the same explicit id is skipped, because AddButton deletes it.
    for (qzBGPicButton* b = *EventPictureButtons(pic); b; b = b->next) {
        // The button that an explicit id replaces does not count.
        if (b->type == QZ_BUTTON_LAYER && b->layer == layer && !(!IsAutoObjectId(id) && SameObjectId(b->id, id)))
            return ERR_WRONGUSAGE;
    }
    int error = AddButton(state, pic, id, handlers, userData, out);
    if (error) return error;
    qzBGPicButton* b = *out;
    b->type = QZ_BUTTON_LAYER;
    b->layer = layer;
    b->pixelExact = pixelExact ? 1 : 0;
    b->alsoWhenHidden = alsoWhenHidden ? 1 : 0;
    return 0;
}

qzBGPicButton* FindButton(qzBGPic* pic, const qzObjectId& id) {
    for (qzBGPicButton* b = *EventPictureButtons(pic); b; b = b->next)
        if (SameObjectId(b->id, id)) return b;
    return nullptr;
}

void DeleteButton(VmState* state, qzBGPic* pic, qzBGPicButton* button) {
    // The event-source machine forgets the button before it is unlinked and freed. A button
    // missing from the list is still released and freed.
    EventSourcesForgetButton(button);
    for (qzBGPicButton** link = EventPictureButtons(pic); *link; link = &(*link)->next) {
        if (*link == button) {
            *link = button->next;
            break;
        }
    }
    ReleaseButton(state, button);
    OsFree(button);
}

void SetButtonEnabled(qzBGPicButton* button, int enabled) {
    button->enabled = enabled ? 1 : 0;
    button->pressed[0] = button->pressed[1] = button->pressed[2] = 0;
}

void RebindLayerButtons(qzBGPic* pic, const qzLayer* from, qzLayer* to) {
    // Every button bound to from is rebound, not only the first.
    for (qzBGPicButton* b = static_cast<qzBGPicButton*>(pic->buttons); b; b = b->next)
        if (b->type == QZ_BUTTON_LAYER && b->layer == from) b->layer = to;
}

void DeleteLayerButton(VmState* state, qzBGPic* pic, qzLayer* layer) {
    for (qzBGPicButton* b = *EventPictureButtons(pic); b; b = b->next) {
        // Only the first match is deleted, since AddLayerButton allows one button per layer.
        if (b->type == QZ_BUTTON_LAYER && b->layer == layer) {
            DeleteButton(state, pic, b);
            return;
        }
    }
}

void ResetButtonStates(qzBGPic* pic) {
    for (qzBGPicButton* b = *EventPictureButtons(pic); b; b = b->next) {
        if (b->type == QZ_BUTTON_SIMPLE || b->type == QZ_BUTTON_LAYER)
            b->pressed[0] = b->pressed[1] = b->pressed[2] = 0;
    }
}

void FreePictureButtons(VmState* state, qzBGPic* pic) {
    while (qzBGPicButton* b = *EventPictureButtons(pic)) DeleteButton(state, pic, b);
}
