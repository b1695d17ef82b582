// The anim loader on arbitrary GIF bytes: an anim loaded in memory or decoded from disk, every
// frame taken, scaled and copied, then freed; broken files fail with an error code and leave
// no anim and nothing open behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "anim_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Other bytes go to the picture loaders, which have fuzz targets of their own.
    if (size < 6 || std::memcmp(data, "GIF8", 4) != 0) return 0;
    animfuzz::LoadAndTakeFrames(data, size, "fuzz.gif",
                                [size](qzAnimLoadOptions& options) { options.loadTransparency = (size >> 1) & 1; });
    return 0;
}
