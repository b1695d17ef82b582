// The effect types: the family table (one row per family: the types it draws, its entry points and
// every fact the driver consults about those types), the swap of a type for its opposite when an
// object is hidden, the random choice of a type, and the script constants that name the types.
#pragma once

#include "fx/effect_context.h"

struct qzConstantRow;

// What an effect needs of the content under its area besides the new picture: nothing, a copy on
// one drawing path only (direct: onto the screen, layer: inside the layer), or a copy on both.
enum qzOldPictureNeed { QZ_OLD_NONE, QZ_OLD_DIRECT, QZ_OLD_LAYER, QZ_OLD_ALWAYS };

// One row of the family table: the types a family draws, its entry points, and what the driver
// must know of those types.
struct qzEffectFamily {
    int first, last;                       // the types the family draws
    const qzEffectRoutines* routines;      // its entry points (null: the types are refused)
    bool layerSafe;                        // may run inside a layer
    bool drivesOpacity;                    // writes the layer's opacity each frame
    bool frameRendered;                    // can render any frame from scratch
    qzOldPictureNeed oldPicture;           // needs the old picture under the area
    bool keepsPictureMask;                 // takes a masked or blended picture as it is, not composed over the screen
    bool hidesThroughLayer;                // a hidden object is drawn through its layer's bitmaps
    qzOldPictureNeed hiddenOldKeepsLayer;  // hiding: on which path the old picture keeps the effect's layer
    int hiddenShift;                       // hiding runs type + hiddenShift instead (its opposite)
    bool scroll;                           // moves the layer itself
    bool runsRandom;                       // the type is taken as RANDOMEFFECT (no family draws it)
};

// The row of the family table that holds the type, or null. The driver reads the rows; a test
// program may put stand-in entry points into a row's routines while it runs the driver, and puts
// the family's own back afterwards.
qzEffectFamily* EffectFamilyOf(int type);
// The entry points of the type's family, or null where no family draws the type.
const qzEffectRoutines* GetEffectFamilyRoutines(int type);
// Sets the context's routines to its type's family's entry points. 0, or ERR_WRONGUSAGE when
// nothing draws the type.
int LoadEffectRoutines(qzEffectContext* context);
// Installs the routines of the scroll types, which live above this layer (null: refused).
void SetScrollEffectRoutines(const qzEffectRoutines* routines);
const qzEffectRoutines* GetScrollEffectRoutines();
// A random type: uniform over the types that a family draws (0..139 without 113), or over the
// layer-safe ones among them when layerSafeOnly is non-zero.
int PickRandomEffect(int layerSafeOnly);
// The type itself when it may run inside a layer, else the type that runs instead of it: in a
// layer (inLayer), or as any object but a new picture where layers are off.
int LayerSafeEffectType(int type, int inLayer);
// 1 when the type is taken as RANDOMEFFECT.
int RunsAsRandomEffect(int type);
// The type that runs instead when the object is hidden (the type itself when it has no opposite).
int HiddenEffectType(int type);
// 1 for the scroll types, which move the layer itself.
int IsScrollEffect(int type);
// The type's place in its family (0 for the family's first type).
int EffectVariant(int type);
// 1 when the type takes a masked or blended picture as it is instead of a composite.
int KeepsEffectPictureMask(int type);
// 1 when a hidden object is drawn through its layer's bitmaps for the type.
int HidesThroughEffectLayer(int type);
// 1 when, hiding an object with the type on the path (viaLayer), the old picture under the area
// keeps the effect's own layer in it.
int HiddenOldImageKeepsLayer(int type, int viaLayer);

// The library's constants: a name for every type, RANDOMEFFECT and RANDOMPARAMETER; null-ended.
extern const qzConstantRow kEffectTypeConstants[];

// 1 when the type composites the old content under the area with the new picture each frame, so
// that the effect needs a copy of it (oldImage); some types need it only on one drawing path.
int EffectNeedsOldImage(int type, int viaLayer);
