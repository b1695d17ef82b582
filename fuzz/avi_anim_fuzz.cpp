// The anim loader on arbitrary AVI bytes: the file loaded as an anim in memory or kept on disk,
// every frame taken (in order, then out of it), the anim copied and scaled, then freed. Header
// counts and sizes that the data does not hold give the frames there or an error at once, in
// memory of the file's size; broken files leave no anim and nothing open behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "anim_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Other bytes go to the readers of other formats, which have fuzz targets of their own.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "AVI ", 4) != 0) return 0;
    animfuzz::LoadAndTakeFrames(data, size, "fuzz.avi", [size](qzAnimLoadOptions& options) {
        options.transparentColor = (size >> 1) & 1 ? 0x000000 : -1;
    });
    return 0;
}
