// Registration of the `text` library: commands, constants, the font system's start and end.
#include "libs/text/text_lib.h"

#include "base/error_codes.h"
#include "display/object_types.h"
#include "layers/shadow_direction.h"
#include "libs/graphics/graphics.h"
#include "runtime/object_registry.h"
#include "text/font_cache.h"
#include "text/font_engine.h"
#include "text/text_engine.h"
#include "text/text_object.h"
#include "vm/vm_aux.h"

namespace {

// Builds a numeric constant row: the string slot is null and the value is converted to double, so
// enum members such as the shadow directions fit the same field.
#define QZ_NUM(name, value) \
    { name, nullptr, static_cast<double>(value) }
// Builds a string constant row whose numeric slot is zero; only the string slot carries the value.
#define QZ_STR(name, value) \
    { name, value, 0 }

// Each row pairs a script name with its handler and two counts. Rows that give no counts, such as
// TextWidth and TextExtent, take zeros through aggregate initialization. The row with a null name
// and handler closes the table.
const qzCommandRow kTextCommands[] = {
    {"SetFont", TextSetFont, 2, 3},
    {"SetFontColor", TextSetFontColor, 1, 1},
    {"TextHeight", TextTextHeight, 1, 1},
    {"TextWidth", TextTextWidth},
    {"ResetTabs", TextResetTabs, 0, 0},
    {"AddTab", TextAddTab, 1, 0},
    {"Locate", TextLocate, 2, 2},
    {"SetMargins", TextSetMargins, 2, 2},
    {"SetFontStyle", TextSetFontStyle, 1, 4},
    {"Print", TextPrint, 1, 0},
    {"NPrint", TextNPrint, 1, 0},
    {"TextOut", TextTextOut, 3, 5},
    {"CreateTextObject", TextCreateTextObject, 2, 5},
    {"DisplayTextObject", TextDisplayTextObject, 3, 4},
    {"FreeTextObject", TextFreeTextObject, 1, 1},
    {"InKeyStr", TextInKeyStr, 1, 3},
    {"TextExtent", TextTextExtent},
    {"ScaleTextObject", TextScaleTextObject, 3, 3},
    {"CopyTextObject", TextCopyTextObject, 2, 2},
    {"RotateTextObject", TextRotateTextObject, 2, 2},
    {"OpenFont", TextOpenFont, 3, 4},
    {"CloseFont", TextCloseFont, 1, 1},
    {"UseFont", TextUseFont, 1, 1},
    {"GetAvailableFonts", TextGetAvailableFonts, 0, 0},
    {"FreeGlyphCache", TextFreeGlyphCache, 1, 2},
    {"SetDefaultEncoding", TextSetDefaultEncoding, 1, 1},
    {"AddFontPath", TextAddFontPath, 1, 1},
    {"GetKerningPair", TextGetKerningPair, 2, 3},
    {nullptr, nullptr},
};

// Values are not unique: EXTRALIGHT and ULTRALIGHT are both 40, NORMAL and REGULAR are both 80,
// and ALL, FONTSLANT_ROMAN and FONTWEIGHT_THIN all share 0. A value alone therefore cannot say
// which name or group it came from. The all-null row closes the table.
const qzConstantRow kTextConstants[] = {
    QZ_NUM("NORMAL", 1),
    QZ_NUM("BOLD", 2),
    QZ_NUM("ITALIC", 4),
    QZ_NUM("UNDERLINED", 8),
    QZ_NUM("ALL", 0),
    QZ_NUM("ALPHANUMERICAL", 1),
    QZ_NUM("NUMERICAL", 3),
    QZ_NUM("ALPHABETICAL", 2),
    QZ_NUM("HEXNUMERICAL", 4),
    QZ_NUM("ANTIALIAS", 16),
    QZ_NUM("SHADOW", 32),
    QZ_NUM("EDGE", 64),
    QZ_NUM("SHDWNORTH", QZ_SHDWNORTH),
    QZ_NUM("SHDWNORTHEAST", QZ_SHDWNORTHEAST),
    QZ_NUM("SHDWEAST", QZ_SHDWEAST),
    QZ_NUM("SHDWSOUTHEAST", QZ_SHDWSOUTHEAST),
    QZ_NUM("SHDWSOUTH", QZ_SHDWSOUTH),
    QZ_NUM("SHDWSOUTHWEST", QZ_SHDWSOUTHWEST),
    QZ_NUM("SHDWWEST", QZ_SHDWWEST),
    QZ_NUM("SHDWNORTHWEST", QZ_SHDWNORTHWEST),
    QZ_STR("BITMAP_DEFAULT", QZ_FONT_BITMAP_DEFAULT),
    QZ_STR("TRUETYPE_DEFAULT", QZ_FONT_TRUETYPE_DEFAULT),
    QZ_STR("SANS", QZ_FONT_SANS),
    QZ_STR("SERIF", QZ_FONT_SERIF),
    QZ_STR("MONOSPACE", QZ_FONT_MONOSPACE),
    QZ_NUM("FONTENGINE_NATIVE", 0),
    QZ_NUM("FONTENGINE_INBUILT", 4),
    QZ_NUM("FONTWEIGHT_THIN", 0),
    QZ_NUM("FONTWEIGHT_EXTRALIGHT", 40),
    QZ_NUM("FONTWEIGHT_ULTRALIGHT", 40),
    QZ_NUM("FONTWEIGHT_LIGHT", 50),
    QZ_NUM("FONTWEIGHT_BOOK", 75),
    QZ_NUM("FONTWEIGHT_NORMAL", 80),
    QZ_NUM("FONTWEIGHT_REGULAR", 80),
    QZ_NUM("FONTWEIGHT_MEDIUM", 100),
    QZ_NUM("FONTWEIGHT_SEMIBOLD", 180),
    QZ_NUM("FONTWEIGHT_DEMIBOLD", 180),
    QZ_NUM("FONTWEIGHT_BOLD", 200),
    QZ_NUM("FONTWEIGHT_EXTRABOLD", 205),
    QZ_NUM("FONTWEIGHT_ULTRABOLD", 205),
    QZ_NUM("FONTWEIGHT_HEAVY", 210),
    QZ_NUM("FONTWEIGHT_BLACK", 210),
    QZ_NUM("FONTWEIGHT_EXTRABLACK", 215),
    QZ_NUM("FONTWEIGHT_ULTRABLACK", 215),
    QZ_NUM("FONTSLANT_ROMAN", 0),
    QZ_NUM("FONTSLANT_ITALIC", 100),
    QZ_NUM("FONTSLANT_OBLIQUE", 110),
    QZ_NUM("ENCODING_ISO8859_1", 0),
    QZ_NUM("ENCODING_UTF8", 1),
    {nullptr, nullptr, 0},
};

// A text object's own bitmaps, for copies of it made by other libraries (ConvertToBrush and the
// like).
int TextObjectBitmaps(VmState* state, const qzObjectId& id, int32_t, qzObjectBitmaps* out) {
    qzTextObject* object = nullptr;
    // The lookup error is returned as is, and out is left untouched in that case.
    int error = FindTextObject(state, id, &object, 0);
    if (error) return error;
    out->bitmap = object->bitmap;
    out->mask = object->mask;
    out->alpha = object->alpha;
    out->width = object->width;
    out->height = object->height;
    // A text object always reports a single frame. The unnamed int32_t argument plays no part.
    out->frames = 1;
    return 0;
}
// Only the bitmaps member is set; the designated initializer leaves every other member of the ops
// table zeroed.
const qzObjectTypeOps kTextObjectOps = {.bitmaps = TextObjectBitmaps};

int OpenTextLibrary(VmState*) {
    // The style state and the default encoding are set before anything can fail, so they hold even
    // when this returns an error.
    ResetFontStyleState();
    SetDefaultTextEncoding(ENCODING_ISO8859_1);
    // Each later step runs only while error is still zero, so the first failure skips the rest.
    // The font system starts only after both object lists are registered.
    int error = RegisterObjectList(GetTextObjectList());
    if (!error) error = RegisterObjectList(GetFontHandleList());
    qzFont* topaz = nullptr;
    if (!error) error = InitFontSystem(&topaz);
    // On failure this returns before the style state gets a font, before the layer kinds are
    // installed and before the type ops are set.
    if (error) return error;
    // The font that InitFontSystem handed back becomes the current font of the style state.
    GetFontStyleState()->font = topaz;
    InstallTextLayerKinds(true);
    SetObjectTypeOps(QZ_TYPE_TEXT_OBJECT, &kTextObjectOps);
    return 0;
}

void FreeTextLibrary(VmState* state) {
    // Text objects are freed before the font system goes. The font pointer is cleared last, so the
    // style state keeps no font from the freed system.
    FreeAllTextObjects(state);
    FreeFontSystem(state);
    GetFontStyleState()->font = nullptr;
}

void ResetTextLibrary() {
    // Undoes what OpenTextLibrary installed, and puts the encoding back to the same ISO8859_1
    // default that opening sets.
    InstallTextLayerKinds(false);
    SetObjectTypeOps(QZ_TYPE_TEXT_OBJECT, nullptr);
    ResetFontStyleState();
    GetFontStyleState()->font = nullptr;
    SetDefaultTextEncoding(ENCODING_ISO8859_1);
}

}  // namespace

// FreeTextLibrary runs as the cleanup of the QZ_STAGE_TEXT stage, while reset has its own hook.
const qzLibraryDescriptor qzTextLibrary = {
    .name = "text",
    .commands = kTextCommands,
    .constants = kTextConstants,
    .open = OpenTextLibrary,
    .cleanups = {{QZ_STAGE_TEXT, FreeTextLibrary}},
    .reset = ResetTextLibrary,
};
