// Asynchronous draw objects: transition effects, moving objects and anims that draw one frame at
// a time while the script goes on, each with its draw, finish, free and event functions.
#include <memory>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/draw_target.h"
#include "libs/graphics/graphics.h"
#include "libs/graphics/graphics_commands.h"
#include "platform/os_alloc.h"
#include "runtime/arg_check.h"
#include "runtime/object_id.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

// Head of the list of live async draw objects. CreateAsyncDraw links each object in, and only
// Release unlinks it.
qzObjectHeader* gfxAsyncDraws = nullptr;

namespace {

qzAsyncDraw* AsAsync(qzObjectHeader* h) { return reinterpret_cast<qzAsyncDraw*>(h); }

// Unlinks the object and hands it to its free function, which owns what the user data holds.
// The record goes also when memory runs out while the free function draws the scene again.
void Release(qzAsyncDraw* object, int32_t completed) {
    // The object is unlinked before its free function runs, so any walk of gfxAsyncDraws done
    // during that call no longer finds it.
    RemoveObjectFromList(&gfxAsyncDraws, &object->header);
    std::unique_ptr<qzAsyncDraw, void (*)(void*)> owner(object, OsFree);
    // `completed` goes in both of the free function's status arguments.
    if (object->free) object->free(object->userData, completed, completed);
}

// Gives 0 when the object has no event function or the function leaves the slot unwritten.
int32_t EventValue(qzAsyncDraw* object, int operation) {
    int32_t value = 0;
    if (object->event) object->event(operation, reinterpret_cast<intptr_t>(&value), object->userData);
    return value;
}

// The layer the object draws into goes to the next refresh.
void MarkObjectLayer(VmState* state, qzAsyncDraw* object) {
    void* layer = nullptr;
    if (object->event) object->event(ADEVENT_LAYER, reinterpret_cast<intptr_t>(&layer), object->userData);
    if (layer) MarkLayerDirty(state, layer);
}

}  // namespace

// The cancel path calls finish with 1 and releases the object as completed, so the caller must not
// touch the object afterwards. Otherwise the layer frame is opened with 1 before the draw and
// closed with 0 only after a successful one, and the layer is then marked dirty. The draw function
// sets `finished` itself.
int RenderAsyncDrawFrame(VmState* state, qzAsyncDraw* object, bool cancel) {
    if (cancel) {
        if (object->finish) object->finish(object->userData, 1);
        Release(object, 1);
        return 0;
    }
    // The object draws on its own display, whichever is current.
    const bool layered = OutputIsPicture(object->display);
    if (layered && object->event) object->event(ADEVENT_LAYERFRAME, 1, object->userData);
    // An object without a draw function counts as a successful frame that draws nothing.
    int rc = object->draw ? object->draw(object->userData, &object->finished) : 0;
    if (rc == 0 && layered) {
        if (object->event) object->event(ADEVENT_LAYERFRAME, 0, object->userData);
        MarkObjectLayer(state, object);
    }
    return rc;
}

// Unlike the cancel path of RenderAsyncDrawFrame, no finish function is called and the object is
// released as not completed.
void CancelAsyncDraw(qzAsyncDraw* object) { Release(object, 0); }

namespace {

int PushBool(VmState* state, bool value) {
    VmPushNumber(state, value ? 1 : 0);
    return 1;
}

qzAsyncDraw* CheckAsyncDraw(VmState* state, int index) {
    const qzObjectId id = CheckObjectIdArg(state, index);
    qzAsyncDraw* object = nullptr;
    int rc = FindAsyncDraw(id, &object);
    if (rc) VmFailCommand(state, rc);
    return object;
}

}  // namespace

int CreateAsyncDraw(int kind, qzAsyncDrawFn draw, qzAsyncDrawFn second, qzAsyncFinishFn finish, qzAsyncFreeFn free,
                    qzAsyncEventFn event, void* userData, qzAsyncDraw** out) {
    *out = nullptr;
    auto* object = static_cast<qzAsyncDraw*>(OsAlloc(sizeof(qzAsyncDraw), 1));
    if (!object) return ERR_MEM;
    // The object is bound to the display current at creation; GfxAsyncDrawFrame later refuses with
    // ERR_ADFWRONGDISP when another display is current.
    object->display = CurrentDisplayObject();
    object->kind = kind;
    object->draw = draw;
    object->second = second;
    object->finish = finish;
    object->free = free;
    object->event = event;
    object->userData = userData;
    AddObjectToList(&gfxAsyncDraws, &object->header, QZ_TYPE_ASYNCDRAW, {0, QZ_AUTO_ID});
    *out = object;
    return 0;
}

// A handle that is not found gives ERR_FINDARRAY. A number that is not found is stored as the
// error argument and gives ERR_FINDASYNCDRAW.
int FindAsyncDraw(const qzObjectId& id, qzAsyncDraw** out) {
    *out = AsAsync(FindObjectInList(gfxAsyncDraws, id));
    if (*out) return 0;
    if (id.pointer) return ERR_FINDARRAY;
    SetErrorArgIndex(id.number);
    return ERR_FINDASYNCDRAW;
}

// Release unlinks the head each round, so the loop ends when the list is empty.
void FreeAllAsyncDraws() {
    while (gfxAsyncDraws) Release(AsAsync(gfxAsyncDraws), 0);
}

int IsAsyncDrawDisplay(const void* display) {
    for (qzObjectHeader* h = gfxAsyncDraws; h; h = h->next)
        if (AsAsync(h)->display == display) return 1;
    return 0;
}

// Only transition-effect objects are asked; the first one that reports an emulated background
// picture makes the result 1.
int PollAsyncDraws() {
    for (qzObjectHeader* h = gfxAsyncDraws; h; h = h->next) {
        qzAsyncDraw* object = AsAsync(h);
        if (object->kind != ADF_FX) continue;
        // The answer is a pointer: the slot must hold one.
        void* emulated = nullptr;
        if (object->event) object->event(ADEVENT_EMUBGPIC, reinterpret_cast<intptr_t>(&emulated), object->userData);
        if (emulated) return 1;
    }
    return 0;
}

// `next` is saved before the call because the event function may release the object. Every object
// still gets the event, and the first nonzero error is returned.
int BroadcastAsyncDrawEvent(int operation, intptr_t data) {
    int first = 0;
    for (qzObjectHeader* h = gfxAsyncDraws; h;) {
        qzObjectHeader* next = h->next;
        qzAsyncDraw* object = AsAsync(h);
        const int error = object->event ? object->event(operation, data, object->userData) : 0;
        if (!first) first = error;
        h = next;
    }
    return first;
}

namespace {

// 1 when an object of the kind (any kind for -1) names the layer as the one it draws into.
int DrawsIntoLayer(const void* layer, int kind) {
    for (qzObjectHeader* h = gfxAsyncDraws; h; h = h->next) {
        void* drawn = nullptr;
        qzAsyncDraw* object = AsAsync(h);
        if (kind >= 0 && object->kind != kind) continue;
        if (object->event) object->event(ADEVENT_LAYER, reinterpret_cast<intptr_t>(&drawn), object->userData);
        if (drawn && drawn == layer) return 1;
    }
    return 0;
}

}  // namespace

int IsAsyncDrawBitMap(const void* layer) { return DrawsIntoLayer(layer, -1); }

int IsAsyncEffectLayer(const void* layer) { return DrawsIntoLayer(layer, ADF_FX); }

// Without a frame argument, a finished object is completed and true is pushed; otherwise one frame
// is drawn. With a frame argument, layers must be on. Take count 10 and current 3: frame 3 pushes
// false, frame 4 or 0 draws the next frame, frame 7 skips to 7 and pushes false, and frame 11
// gives ERR_ANIMFRAME unless the object has finished.
int GfxAsyncDrawFrame(VmState* state) {
    qzAsyncDraw* object = CheckAsyncDraw(state, 1);
    const bool withFrame = VmGetTop(state) >= 2;
    int32_t frame = withFrame ? VmCheckInteger(state, 2) : 0;
    int rc = CheckOutputIsDisplay(false);
    if (rc) return rc;
    if (object->display != CurrentDisplayObject()) return ERR_ADFWRONGDISP;
    if (!withFrame) {
        if (object->finished) {
            RenderAsyncDrawFrame(state, object, true);
            return PushBool(state, true);
        }
        rc = RenderAsyncDrawFrame(state, object, false);
        return rc ? rc : PushBool(state, false);
    }
    if (!CurrentLayersOn()) return ERR_NOLAYERS;
    // A frame below 1 becomes 0, which asks for the next frame.
    if (frame < 1) frame = 0;
    const int32_t current = EventValue(object, ADEVENT_CURFRAME);
    const int32_t count = EventValue(object, ADEVENT_FRAMECOUNT);
    // For a finished object, asking for the next frame or a frame past the end completes it
    // instead of failing.
    if ((frame == 0 || frame > count) && object->finished) {
        RenderAsyncDrawFrame(state, object, true);
        return PushBool(state, true);
    }
    if (frame > count) return ERR_ANIMFRAME;
    if (frame == current) return PushBool(state, false);
    if (frame == 0 || frame == current + 1) {
        rc = RenderAsyncDrawFrame(state, object, false);
        return rc ? rc : PushBool(state, false);
    }
    rc = object->event ? object->event(ADEVENT_SKIPTO, frame, object->userData) : 0;
    if (rc) return rc;
    // After a skip, a picture output only marks the object's layer dirty, while a display output
    // asks the object to update itself.
    if (OutputIsPicture(object->display))
        MarkObjectLayer(state, object);
    else if (object->event)
        object->event(ADEVENT_UPDATE, 0, object->userData);
    // Skipping to the last frame, for example frame 10 of 10, marks the object finished.
    object->finished = count == frame;
    return PushBool(state, object->finished != 0);
}

// Releases the object without calling its finish function, as not completed.
int GfxCancelAsyncDraw(VmState* state) {
    Release(CheckAsyncDraw(state, 1), 0);
    return 0;
}

// The finish and free functions are told whether the object had already finished.
int GfxFinishAsyncDraw(VmState* state) {
    qzAsyncDraw* object = CheckAsyncDraw(state, 1);
    const int32_t finished = object->finished;
    if (object->finish) object->finish(object->userData, finished);
    Release(object, finished);
    return 0;
}
