// The anim loader on arbitrary AVI bytes: the file loaded as an anim in memory or kept on disk,
// every frame taken (in order, then out of it), the anim copied and scaled, then freed. Header
// counts and sizes that the data does not hold give the frames there or an error at once, in
// memory of the file's size; broken files leave no anim and nothing open behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_load.h"
#include "image_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Other bytes go to the readers of other formats, which have fuzz targets of their own.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "AVI ", 4) != 0) return 0;
    imagefuzz::CapAllocations();
    imagefuzz::InputFile input(data, size, "fuzz.avi");
    if (!input.Valid()) return 0;
    qzAnimLoadOptions options;
    options.file = input.Name().c_str();
    options.fromDisk = size & 1;
    options.transparentColor = (size >> 1) & 1 ? 0x000000 : -1;
    qzAnim* anim = nullptr;
    if (LoadAnimFileQuietly(nullptr, {1, nullptr}, options, &anim) == 0) {
        // Every frame is a whole picture: larger ones are only loaded.
        if (static_cast<int64_t>(anim->width) * anim->height <= imagefuzz::kMaxDecodedPixels / 16) {
            const int32_t count = AnimFrameCount(anim);
            const int32_t frames = count < 16 ? count : 16;
            const int32_t order[] = {count - 1, frames / 2, 0, count};
            for (int32_t i = 0; i < frames + 4; i++) {
                const int32_t n = i < frames ? i : order[i - frames];
                qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
                int owned = 0;
                if (GetAnimFrameBitmaps(anim, n, 1, 0, &bitmap, &mask, &alpha, &owned) == 0 && owned)
                    FreeAnimFrameBitmaps(bitmap, mask, alpha);
            }
            qzAnim* copy = nullptr;
            DuplicateAnim(nullptr, anim, {2, nullptr}, &copy);
            ScaleAnimFrames(anim, 5, 3, size & 4);
        }
    }
    FreeAllAnims(nullptr);
    return 0;
}
