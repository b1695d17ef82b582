// Shared by the fuzz targets of the text engine: the font system, started once per process.
#pragma once

#include <cstdlib>

#include "text/font_cache.h"

namespace fontfuzz {

inline void StartFontSystem() {
    static const bool started = [] {
        qzFont* topaz = nullptr;
        return InitFontSystem(&topaz) == 0;
    }();
    if (!started) std::abort();
}

}  // namespace fontfuzz
