// GetAttribute's readers of displays and background pictures.
#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_monitors.h"
#include "display/menus.h"
#include "display/picture.h"
#include "gfx/clip_region.h"
#include "gfx/draw_modes.h"
#include "gfx/image_source.h"
#include "libs/graphics/attributes.h"
#include "libs/graphics/graphics.h"
#include "libs/graphics/graphics_commands.h"
#include "platform/display_adapter.h"
#include "runtime/plugin_manager.h"
#include "text/font_engine.h"
#include "text/text_engine.h"
#include "vm/vm.h"

namespace {

int32_t CountPictureLayers(const qzBGPic* pic) {
    int32_t count = 0;
    for (const qzDoubleNode* n = pic->layers.front.next; n && n != &pic->layers.back; n = n->next) count++;
    return count;
}

// The identifier of an object the display uses: its number or handle, 0 for none.
int PushOwnedId(VmState* state, const qzObjectHeader* object) {
    return object ? PushAttrId(state, object->id) : PushAttrNumber(state, 0);
}

// When there is no adapter, or it has no plugin, the name comes from GetLoaderName(0).
const char* AdapterName() {
    const qzDisplayAdapter* adapter = GetDisplayAdapter();
    return adapter && adapter->plugin ? GetLoaderName(adapter->plugin) : GetLoaderName(0);
}

// ATTROUTPUTDEVICE: where drawing goes, as three values.
int PushOutputDevice(VmState* state, const qzDisplay* d) {
    // Double buffering is tested first and wins over outputKind, pushing 38, 0, 0.
    if (d->doubleBuffer) {
        PushAttrNumber(state, 38);
        PushAttrNumber(state, 0);
        PushAttrNumber(state, 0);
    } else if (d->outputKind == QZ_OUTPUT_DISPLAY) {
        // Output going to the display itself pushes the display type and the display's own
        // identifier.
        PushAttrNumber(state, QZ_TYPE_DISPLAY);
        PushAttrId(state, d->header.id);
        PushAttrNumber(state, 0);
    } else if (d->outputKind == QZ_OUTPUT_BGPICLAYERS) {
        // Picture-layer output names the current background picture, or 0 when there is none.
        const qzBGPic* pic = CurrentBGPic();
        PushAttrNumber(state, QZ_TYPE_BGPIC);
        PushOwnedId(state, pic ? &pic->header : nullptr);
        PushAttrNumber(state, 0);
    } else {
        // A selected object (a brush, a picture or anim frame drawn into like a brush, a layer):
        // its type and identifier, and what of it is drawn into: 3 its colour bitmap, 28 its
        // mask, 30 its alpha channel.
        const qzBGPic* record = d->selectRecord;
        // With no selected record, the type and identifier are both 0, followed by outputKind.
        PushAttrNumber(state, record ? record->selectTarget[0] : 0);
        if (record)
            PushAttrId(state, record->header.id);
        else
            PushAttrNumber(state, 0);
        PushAttrNumber(state, d->outputKind);
    }
    // Returns 3 because every branch pushes exactly three values.
    return 3;
}

// Either scaling mode qualifies, but only when both scaled dimensions are positive.
bool ScaledSizeSet(const qzDisplay* d) {
    return (d->autoScale || d->layerScale) && d->scaledWidth > 0 && d->scaledHeight > 0;
}

}  // namespace

// A numeric id of 0 means the current display, and ERR_FINDDISPLAY is returned when there is none.
// Any other id is looked up.
int ReadDisplayAttribute(VmState* state, const qzAttributeQuery& q) {
    qzDisplay* d = nullptr;
    if (!q.id.pointer && q.id.number == 0) {
        d = CurrentDisplay();
        if (!d) return AttrNotFound(q.id, ERR_FINDDISPLAY);
    } else {
        int rc = FindDisplayById(q.id, &d);
        if (rc) return rc;
    }
    const qzBGPic* pic = d->bgpic;
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    switch (q.attribute) {
    // A display with a background picture reports the picture's size instead of its own width and
    // height.
    case ATTRWIDTH: return PushAttrNumber(state, pic ? PictureSize(pic).width : d->width);
    case ATTRHEIGHT: return PushAttrNumber(state, pic ? PictureSize(pic).height : d->height);
    case ATTRMAXWIDTH:
    case ATTRMAXHEIGHT:
    case ATTRHOSTWIDTH:
    case ATTRHOSTHEIGHT: {
        GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
        if (q.attribute == ATTRHOSTWIDTH) return PushAttrNumber(state, mw);
        if (q.attribute == ATTRHOSTHEIGHT) return PushAttrNumber(state, mh);
        // The maximum size is the monitor size minus the whole border: a monitor width of 1920
        // with borderHorizontal 16 gives 1904.
        if (q.attribute == ATTRMAXWIDTH) return PushAttrNumber(state, mw - d->borderHorizontal);
        return PushAttrNumber(state, mh - d->borderVertical);
    }
    case ATTRBGPIC: return PushOwnedId(state, pic ? &pic->header : nullptr);
    case ATTRLAYERS: return PushAttrNumber(state, pic ? CountPictureLayers(pic) : 0);
    case ATTRXPOS: return PushAttrNumber(state, d->x);
    case ATTRYPOS: return PushAttrNumber(state, d->y);
    case ATTRCURSORX:
    case ATTRCURSORY:
        GetDisplayMousePos(d, &mx, &my);
        return PushAttrNumber(state, q.attribute == ATTRCURSORX ? mx : my);
    case ATTRBORDERLEFT: return PushAttrNumber(state, d->borderLeft);
    case ATTRBORDERTOP: return PushAttrNumber(state, d->borderTop);
    // Only the left and total borders are stored, so the right border is derived: a total of 16
    // with a left border of 6 gives 10.
    case ATTRBORDERRIGHT: return PushAttrNumber(state, d->borderHorizontal - d->borderLeft);
    case ATTRBORDERBOTTOM: return PushAttrNumber(state, d->borderVertical - d->borderTop);
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    case ATTRFONTAA: {
        // A display's text is written in the current font.
        const qzFontStyle* style = GetFontStyleState();
        // With no font set in the style, the inbuilt font answers.
        return PushFontAttribute(state, style->font ? style->font : GetInbuiltFont(), q.attribute);
    }
    case ATTRPOINTER:
        return PushOwnedId(state,
                           d->pointerObject ? &static_cast<const qzPointerImage*>(d->pointerObject)->header : nullptr);
    case ATTRSTATE: return PushAttrNumber(state, GetDisplayState(d));
    case ATTRACTIVE: return PushAttrNumber(state, IsDisplayWindowActive(d));
    case ATTRMODE:
        // A display mode of 0 reads as windowed.
        return PushAttrNumber(state, d->modeOptions.displayMode ? d->modeOptions.displayMode : QZ_DISPMODE_WINDOWED);
    // autoScale wins over layerScale: 1 for auto, 2 for layer scaling, 0 for neither.
    case ATTRSCALEMODE: return PushAttrNumber(state, d->autoScale ? 1 : d->layerScale ? 2 : 0);
    // A scaled size counts only with both dimensions set: one alone scales nothing, and the size shown
    // is the display's.
    case ATTRSCALEWIDTH: return PushAttrNumber(state, ScaledSizeSet(d) ? d->scaledWidth : d->width);
    case ATTRSCALEHEIGHT: return PushAttrNumber(state, ScaledSizeSet(d) ? d->scaledHeight : d->height);
    // Each of these flags is one bit of d->flags, and the masked value is handed to PushAttrFlag.
    case ATTRBORDERLESS: return PushAttrFlag(state, d->flags & 0x1);
    case ATTRSIZEABLE: return PushAttrFlag(state, d->flags & 0x2);
    case ATTRFIXED: return PushAttrFlag(state, d->flags & 0x4);
    case ATTRNOMODESWITCH: return PushAttrFlag(state, d->flags & 0x8);
    case ATTRNOHIDE: return PushAttrFlag(state, d->flags & 0x20);
    case ATTRNOCLOSE: return PushAttrFlag(state, d->flags & 0x4000);
    case ATTRTITLE: return PushAttrString(state, d->title);
    case ATTRMARGINLEFT: return PushAttrNumber(state, d->textLeftMargin);
    case ATTRMARGINRIGHT: return PushAttrNumber(state, d->textRightMargin);
    case ATTROUTPUTDEVICE: return PushOutputDevice(state, d);
    case ATTRDOUBLEBUFFER: return PushAttrFlag(state, d->doubleBuffer);
    // These answers are fixed values that do not depend on the display.
    case ATTRHOSTDEPTH: return PushAttrNumber(state, 32);
    case ATTRMASKMODE: return PushAttrNumber(state, DrawModes().maskMode);
    case ATTRALPHAINTENSITY: return PushAttrNumber(state, DrawModes().alphaIntensity);
    case ATTRLAYERSON: return PushAttrFlag(state, d->layersEnabled);
    case ATTRORIENTATION: return PushAttrNumber(state, d->orientation);
    case ATTRKEYBOARD: return PushAttrNumber(state, 0);  // no on-screen keyboard on this platform
    case ATTRDENSITY: return PushAttrNumber(state, 0);
    case ATTRXDPI:
    case ATTRYDPI: return PushAttrNumber(state, 72);
    // The monitor index is stored from 0, so it is pushed plus one.
    case ATTRMONITOR: return PushAttrNumber(state, d->monitor + 1);
    case ATTRADAPTER: return PushAttrString(state, AdapterName());
    case ATTRMENU: return PushOwnedId(state, d->menu ? &static_cast<const qzMenu*>(d->menu)->header : nullptr);
    // The default branch answers ATTRHOSTMONITORS and any other attribute.
    default: return PushAttrNumber(state, CountMonitors());  // ATTRHOSTMONITORS
    }
}

int ReadBGPicAttribute(VmState* state, const qzAttributeQuery& q) {
    qzBGPic* pic = CheckBGPic(state, q.id, 0);
    switch (q.attribute) {
    case ATTRWIDTH: return PushAttrNumber(state, PictureSize(pic).width);
    case ATTRHEIGHT: return PushAttrNumber(state, PictureSize(pic).height);
    // The same cast as for brushes: a transparent colour of -1 is pushed as 4294967295.
    case ATTRTRANSPARENTCOLOR: return PushAttrNumber(state, (uint32_t)pic->transparentColor);
    case ATTRLAYERS: return PushAttrNumber(state, CountPictureLayers(pic));
    case ATTRTYPE: return PushAttrNumber(state, pic->type);
    case ATTRHASMASK: return PushAttrFlag(state, pic->mask != nullptr);
    case ATTRHASALPHA: return PushAttrFlag(state, pic->alpha != nullptr);
    case ATTRCLIPREGION:
        return PushOwnedId(state,
                           pic->clipRegion ? &static_cast<const qzClipRegion*>(pic->clipRegion)->header : nullptr);
    // The default branch answers ATTRLOADER and any other attribute.
    default: return PushAttrString(state, ImageLoaderName(pic->loader, pic->loaderInfo));  // ATTRLOADER
    }
}
