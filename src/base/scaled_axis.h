// The nearest-pixel mapping of a picture shown scaled: position i of a scaled axis shows picture
// position floor(i * picture / scaled). Every way a picture reaches a window scaled by nearest
// pixel samples it with these functions, so that a part shown alone shows the same pixels as the
// whole picture shown at once.
#pragma once

#include <cstdint>

// The first scaled position whose picture position is at least p (p may be negative).
inline int64_t FirstScaledPosition(int64_t p, int64_t picture, int64_t scaled) {
    const int64_t a = p * scaled;
    return a >= 0 ? (a + picture - 1) / picture : -((-a) / picture);
}

// The picture positions of consecutive scaled positions, without a division each.
struct qzScaledAxis {
    int64_t position;   // the picture position of the current scaled position
    int64_t remainder;  // of the division that gave it
    int64_t whole;      // picture / scaled
    int64_t part;       // picture % scaled
    int64_t scaled;
};

// The axis at scaled position i >= 0.
inline qzScaledAxis ScaledAxisAt(int64_t i, int64_t picture, int64_t scaled) {
    return {i * picture / scaled, i * picture % scaled, picture / scaled, picture % scaled, scaled};
}

// On to the next scaled position.
inline void ScaledAxisNext(qzScaledAxis* axis) {
    axis->position += axis->whole;
    axis->remainder += axis->part;
    if (axis->remainder >= axis->scaled) {
        axis->remainder -= axis->scaled;
        axis->position++;
    }
}
