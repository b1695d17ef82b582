// Text objects and the TEXTOBJECT row of the layer-kind dispatch.
#include "text/text_object.h"

#include <cmath>
#include <new>
#include <utility>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "display/display_blit.h"
#include "display/layer_kinds.h"
#include "display/layer_list.h"
#include "display/layer_records.h"
#include "display/output_delivery.h"
#include "gfx/copy_bitmap.h"
#include "gfx/position.h"
#include "image/draw_options.h"
#include "image/image_display.h"
#include "image/output_select.h"
#include "layers/layer_filters.h"
#include "layers/layer_transform.h"
#include "runtime/object_data.h"
#include "runtime/object_id.h"
#include "text/text_layer.h"
#include "text/text_output.h"
#include "vm/vm.h"

namespace {

qzObjectHeader* gTextObjects = nullptr;

// Follows the header's next link back to a record; the list is walked through headers here and
// cast back to records throughout this file.
qzTextObject* NextObject(const qzTextObject* object) { return reinterpret_cast<qzTextObject*>(object->header.next); }

// Frees the bitmaps, the object data list, the style and the record, but does not unlink it.
// Callers remove it from gTextObjects first, or pass a record that was never appended, as
// RecordOwner does.
void FreeRecord(VmState* state, qzTextObject* object) {
    DeleteBitMap(object->bitmap);
    DeleteMaskBitMap(object->mask);
    DeleteAlphaBitMap(object->alpha);
    FreeObjectDataList(state, object->header.data);
    object->header.data = nullptr;
    delete object->style;
    delete object;
}

// Null when memory runs out. The transform starts as identity, so a new object renders
// untransformed, and RerenderTextObject later builds on this transform.
qzTextObject* NewRecord() {
    qzTextObject* object = new (std::nothrow) qzTextObject();
    if (object) InitTransformTags(&object->transform);
    return object;
}

// A record not yet in the list: freed on every way out, a raised error or memory running out
// included, until release() hands it on.
class RecordOwner {
public:
    RecordOwner(VmState* state, qzTextObject* object) : state_(state), object_(object) {}
    RecordOwner(const RecordOwner&) = delete;
    RecordOwner& operator=(const RecordOwner&) = delete;
    // Frees the record only while it is still held. After release() the pointer is null and
    // nothing is freed.
    ~RecordOwner() {
        if (object_) FreeRecord(state_, object_);
    }
    // std::exchange returns the record and leaves null behind, so the destructor skips it once the
    // list owns the record.
    qzTextObject* release() { return std::exchange(object_, nullptr); }

private:
    VmState* state_;
    qzTextObject* object_;
};

// Appends the record under the identifier; an automatic identifier becomes the record itself.
void Append(qzTextObject* object, const qzObjectId& id) {
    AddObjectToList(&gTextObjects, &object->header, QZ_TYPE_TEXTOBJECT, id);
}

// True when any layer draws the text object with this identifier.
bool LayersShow(const qzObjectId& id) {
    return FindLayerUsingObject(QZ_TYPE_TEXTOBJECT, id, nullptr, nullptr, nullptr);
}

// Before the object changes, the layers that show it get a copy of their own, kept by them.
int DetachFromLayers(VmState* state, qzTextObject* object) {
    // Nothing to do when no layer shows the object.
    if (!LayersShow(object->header.id)) return 0;
    qzTextObject* copy = nullptr;
    // The copy is appended to the list under an automatic identifier. It copies the bitmaps, style
    // and transform, so the layers keep the current look while the original changes.
    const int error = CloneTextObject(state, object, qzObjectId{0, QZ_AUTO_ID}, &copy);
    if (error) return error;
    // Marked so that lookups without QZ_FINDTEXT_KEPT skip it. It stays in the list until
    // FreeOrphanedTextObjects finds no layer using it.
    copy->keptByLayers = 1;
    RetargetLayersToObject(QZ_TYPE_TEXTOBJECT, object->header.id, copy);
    return 0;
}

// The layer-kind row: a TEXTOBJECT layer draws the object's bitmaps.
int TextObjectSourceBitmaps(VmState* state, const qzLayer* layer, const qzLayerState*, int32_t, qzLayerSource* out) {
    // QZ_FINDTEXT_KEPT is needed because the layer may point at a copy kept for it rather than a
    // visible object.
    qzTextObject* object = nullptr;
    const int error = FindTextObject(state, layer->id, &object, QZ_FINDTEXT_KEPT);
    if (error) return error;
    out->trio = {object->bitmap, object->mask, object->alpha};
    out->width = object->width;
    out->height = object->height;
    return 0;
}

int InsertTextObjectLayer(VmState* state, int32_t type, const qzObjectId& id, int32_t x, int32_t y, int32_t position,
                          int hidden) {
    qzTextObject* object = nullptr;
    const int error = FindTextObject(state, id, &object, 0);
    if (error) return error;
    // The layer box is moved by the object's left and top offsets. A position of zero or less
    // becomes -1; for example position 0 gives -1 and position 3 stays 3.
    return AddLayerForObject(state,
                             {.type = type,
                              .id = object->header.id,
                              .x = x + object->left,
                              .y = y + object->top,
                              .width = object->width,
                              .height = object->height,
                              .insertPos = position > 0 ? position : -1,
                              .flags = hidden ? (uint32_t)QZ_ADDLAYER_HIDDEN : 0u},
                             nullptr);
}

}  // namespace

// The address of the head, so callers can relink or empty the list.
qzObjectHeader** GetTextObjectList() { return &gTextObjects; }

int FindTextObject(VmState* state, const qzObjectId& id, qzTextObject** out, int flags) {
    *out = nullptr;
    qzTextObject* object = reinterpret_cast<qzTextObject*>(FindObjectInList(gTextObjects, id));
    // Records kept only by layers behave as absent unless the caller asks for them.
    if (object && object->keptByLayers && !(flags & QZ_FINDTEXT_KEPT)) object = nullptr;
    if (!object) {
        // A pointer identifier reports ERR_FINDARRAY. A numbered one records its number as the
        // error argument and reports ERR_FINDTEXTOBJECT.
        if (id.pointer) return ERR_FINDARRAY;
        SetErrorArgIndex(id.number);
        return ERR_FINDTEXTOBJECT;
    }
    // For a change, a locked object is refused. Otherwise, unless QZ_FINDTEXT_NODETACH is passed,
    // the layers showing it first get their own copy.
    if (flags & QZ_FINDTEXT_MODIFY) {
        if (object->locked) return ERR_LOCKEDOBJ;
        if (!(flags & QZ_FINDTEXT_NODETACH)) {
            const int error = DetachFromLayers(state, object);
            if (error) return error;
        }
    }
    *out = object;
    return 0;
}

qzTextObject* CheckTextObject(VmState* state, const qzObjectId& id, int flags) {
    qzTextObject* object = nullptr;
    // Any lookup error goes to VmFailCommand instead of being returned.
    if (int error = FindTextObject(state, id, &object, flags)) VmFailCommand(state, error);
    return object;
}

qzTextObject* CheckTextObject(VmState* state, int index, int flags) {
    return CheckTextObject(state, CheckObjectIdArg(state, index), flags);
}

int CreateTextObject(VmState* state, const qzObjectId& id, const qzTextStyle& style, qzTextObject** out) {
    if (out) *out = nullptr;
    // A numbered identifier replaces any object already under it. Absence is not an error here,
    // since report is 0, but a locked object stops the creation.
    if (!id.pointer) {
        const int error = DeleteTextObject(state, id, 0);
        if (error == ERR_LOCKEDOBJ) return error;
    }
    qzTextObject* object = NewRecord();
    if (!object) return ERR_MEM;
    // From here any early return frees the half-built record, its style included.
    RecordOwner owner(state, object);
    object->style = new (std::nothrow) qzTextStyle(style);
    if (!object->style) return ERR_MEM;
    qzTextBlock block;
    // Rendered with no transform. TEXTRENDER_KEEPTABLES keeps the layout tables in the style, so
    // later rerenders at other sizes break lines at the same words.
    const int error = RenderFormattedText(state, object->style, TEXTMODE_TEXTOBJECT, 0, nullptr, nullptr,
                                          TEXTRENDER_KEEPTABLES, &block);
    if (error) return error;
    object->bitmap = block.bitmap, object->mask = block.mask, object->alpha = block.alpha;
    // The base size is the unscaled size that RerenderTextObject divides target sizes by.
    object->width = object->baseWidth = block.width;
    object->height = object->baseHeight = block.height;
    object->left = block.left, object->top = block.top;
    Append(owner.release(), id);
    // The object pointer is still valid after release(), since the list now owns the record.
    if (out) *out = object;
    return 0;
}

int CloneTextObject(VmState* state, const qzTextObject* source, const qzObjectId& id, qzTextObject** out) {
    if (out) *out = nullptr;
    qzTextObject* copy = NewRecord();
    if (!copy) return ERR_MEM;
    RecordOwner owner(state, copy);
    copy->style = new (std::nothrow) qzTextStyle(*source->style);
    if (!copy->style) return ERR_MEM;
    // A mask or alpha plane is copied only when the source has one.
    int error = CopyBitMap(source->bitmap, source->mask, source->alpha, 0, 0, source->width, source->height, 0,
                           &copy->bitmap, source->mask ? &copy->mask : nullptr, source->alpha ? &copy->alpha : nullptr);
    if (!error) error = CopyObjectDataList(state, source->header.data, &copy->header.data);
    if (error) return error;
    copy->width = source->width, copy->height = source->height;
    copy->baseWidth = source->baseWidth, copy->baseHeight = source->baseHeight;
    copy->left = source->left, copy->top = source->top;
    // The transform is copied so the clone rerenders as the source last did. Locked and
    // keptByLayers are left at their defaults on the new record.
    copy->transform = source->transform;
    Append(owner.release(), id);
    if (out) *out = copy;
    return 0;
}

int DeleteTextObject(VmState* state, const qzObjectId& id, int report) {
    qzTextObject* object = nullptr;
    // NODETACH, because layers that show the object take the record itself below instead of a
    // copy.
    const int error = FindTextObject(state, id, &object, QZ_FINDTEXT_MODIFY | QZ_FINDTEXT_NODETACH);
    // A missing object counts only when report is set; a locked object is always reported.
    if (error) return error == ERR_LOCKEDOBJ || report ? error : 0;
    if (RetargetLayersToObject(QZ_TYPE_TEXTOBJECT, object->header.id, object)) {
        // The record now answers only to a pointer to itself, which frees its numbered identifier
        // for reuse. FreeOrphanedTextObjects frees it once no layer uses it.
        object->header.id = qzObjectId{0, object};
        object->keptByLayers = 1;
        return 0;
    }
    RemoveObjectFromList(&gTextObjects, &object->header);
    FreeRecord(state, object);
    return 0;
}

int RerenderTextObject(VmState* state, const qzObjectId& id, int32_t targetWidth, int32_t targetHeight, double angle) {
    qzTextObject* object = nullptr;
    // QZ_FINDTEXT_MODIFY detaches layers first, so they keep showing the old rendering.
    int error = FindTextObject(state, id, &object, QZ_FINDTEXT_MODIFY);
    if (error) return error;
    qzTransformTags t = object->transform;
    if (targetWidth > 0) t.width = targetWidth;
    if (targetHeight > 0) t.height = targetHeight;
    // The angle is brought into [0, 360): -90 gives an fmod result of -90, then 270.
    t.rotate = std::fmod(angle, 360.0);
    if (t.rotate < 0) t.rotate += 360.0;
    // A scale is the target over the base size: a base width of 200 and a target of 300 give 1.5.
    // A missing target or a zero base gives 1.
    const double sx = t.width > 0 && object->baseWidth > 0 ? (double)t.width / object->baseWidth : 1.0;
    const double sy = t.height > 0 && object->baseHeight > 0 ? (double)t.height / object->baseHeight : 1.0;
    t.scalex = sx, t.scaley = sy;
    // Any user matrix is dropped; the matrix is rebuilt from scale and turn alone.
    t.hasusermatrix = 0;
    // The scale first, then the turn: the scale goes into the font, the turn onto the block.
    ComputeScaleRotateMatrix(&t, 0, 0, object->baseWidth, object->baseHeight, sx, sy, t.rotate);
    qzTextBlock block;
    error = RenderFormattedText(state, object->style, TEXTMODE_TEXTOBJECT, 0, &t, nullptr,
                                TEXTRENDER_KEEPTABLES | TEXTRENDER_RETURN, &block);
    if (error) return error;
    // The old bitmaps are freed only after a successful render, so a failed render leaves the
    // object unchanged.
    DeleteBitMap(object->bitmap);
    DeleteMaskBitMap(object->mask);
    DeleteAlphaBitMap(object->alpha);
    object->bitmap = block.bitmap, object->mask = block.mask, object->alpha = block.alpha;
    object->width = block.width, object->height = block.height;
    const bool turned = t.rotate != 0.0;
    // A turned block is placed at its own origin; the block offsets are used only when there is no
    // turn.
    object->left = turned ? 0 : block.left;
    object->top = turned ? 0 : block.top;
    object->transform = t;
    return 0;
}

void FreeOrphanedTextObjects(VmState* state) {
    qzTextObject* object = reinterpret_cast<qzTextObject*>(gTextObjects);
    while (object) {
        // The next link is read before the current record can be freed.
        qzTextObject* next = NextObject(object);
        if (object->keptByLayers && !LayersShow(object->header.id)) {
            RemoveObjectFromList(&gTextObjects, &object->header);
            FreeRecord(state, object);
        }
        object = next;
    }
}

// Frees every record, those kept by layers included, without asking whether any layer still uses
// them.
void FreeAllTextObjects(VmState* state) {
    while (gTextObjects) {
        qzTextObject* object = reinterpret_cast<qzTextObject*>(gTextObjects);
        gTextObjects = gTextObjects->next;
        FreeRecord(state, object);
    }
}

int DisplayTextObject(VmState* state, const qzObjectId& id, int32_t x, int32_t y, int tagIndex) {
    qzTextObject* object = nullptr;
    int error = FindTextObject(state, id, &object, 0);
    if (error) return error;
    // A selected brush, mask or alpha channel is looked up again before the first draw into it.
    error = UpdateSelectedOutput(state);
    if (error) return error;
    qzBlitDisplayInfo info;
    DescribeBlitDisplay(nullptr, &info);
    qzTransformTags transform;
    qzLayerTags tags;
    if (tagIndex > 0) {
        error = ParseDrawTags(state, tagIndex, object->width, object->height, 0, 0, DefaultTransformTags()->smoothscale,
                              &transform, &tags, QZ_DRAWTAGS_DEFAULTS);
        if (error) return error;
    } else {
        InitDrawTags(&transform, &tags, 0, 0, DefaultTransformTags()->smoothscale, 0);
    }
    // Places x and y against the size of the blit target, using the anchor from the tags or the
    // defaults.
    x = ResolveXPosition(x, object->width, info.targetWidth, transform.anchorx, 0);
    y = ResolveYPosition(y, object->height, info.targetHeight, transform.anchory, 0);
    const qzTextBlock shown = {object->bitmap, object->mask, object->alpha, 0, 0, object->width, object->height, 0};
    // When the output takes layers, the object is drawn as a TEXTOBJECT layer carrying the
    // transform and tags, and nothing is blitted here.
    if (OutputTakesLayers()) {
        qzLayerState* st = NewLayerState();
        if (!st) return ERR_MEM;
        // An insert position of 0 in the tags becomes -1.
        error = AddLayerForObject(state,
                                  {.type = QZ_TYPE_TEXTOBJECT,
                                   .id = object->header.id,
                                   .x = x + object->left,
                                   .y = y + object->top,
                                   .width = object->width,
                                   .height = object->height,
                                   .transform = &transform,
                                   .tags = &tags,
                                   .layerState = st,
                                   .insertPos = tags.insertpos ? tags.insertpos : -1},
                                  nullptr);
        return error;
    }
    // Without layers the object shows at its own scale and angle; filters and transparency go
    // onto copies.
    if (!HasEnabledFilter(tags.filters) && !tags.transparency) {
        // With no enabled filter and no transparency, the object's own bitmaps are blitted
        // unchanged.
        BlitTextBlock(state, shown, x + object->left, y + object->top);
        return 0;
    }
    qzTextBlock copy;
    copy.width = object->width, copy.height = object->height;
    error = CopyBitMap(object->bitmap, object->mask, object->alpha, 0, 0, object->width, object->height, 0,
                       &copy.bitmap, object->mask ? &copy.mask : nullptr, object->alpha ? &copy.alpha : nullptr);
    // Filters change only the copy, so the object itself keeps its bitmaps.
    if (!error) error = ApplyDrawTagFilters(&tags, copy.bitmap, &copy.mask, &copy.alpha, copy.width, copy.height);
    if (!error) BlitTextBlock(state, copy, x + object->left, y + object->top);
    // The copy is freed whether or not a step failed.
    FreeTextBlock(&copy);
    return error;
}

void InstallTextLayerKinds(bool on) {
    qzLayerKindOps ops = {};
    ops.sourceBitmaps = TextObjectSourceBitmaps;
    ops.insert = InsertTextObjectLayer;
    ops.purgeOrphans = FreeOrphanedTextObjects;
    // The TEXTOBJECT row takes its content render, border render and style getter from text_layer,
    // next to its own source, insert and purge entries.
    AddTextObjectLayerOps(&ops);
    SetLayerKindOps(QZ_TYPE_TEXTOBJECT, on ? &ops : nullptr);
    // The PRINT and TEXTOUT rows are switched together with this row. Switching them off also
    // drops every text layer record kept for their states.
    InstallTextOutputLayerKinds(on);
}
