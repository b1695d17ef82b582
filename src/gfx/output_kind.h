// What the current display's drawing goes to: the display itself, or an object selected as its
// output. The values are the object types of the targets, as GetAttribute reports them.
#pragma once

#include <cstdint>

enum qzOutputKind : int32_t {
    QZ_OUTPUT_BGPICLAYERS = 1,  // a background picture: drawing inserts layers into it
    QZ_OUTPUT_BITMAP = 3,       // the colour bitmap of a brush, an anim frame, a picture or a layer
    QZ_OUTPUT_DISPLAY = 21,     // the display itself (or its double buffer)
    QZ_OUTPUT_MASK = 28,        // the mask of a selected object
    QZ_OUTPUT_ALPHA = 30,       // the alpha channel of a selected object
};
