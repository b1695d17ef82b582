// Shared by the fuzz targets of the anim loader: the input as an anim file, loaded in memory or
// kept on disk (the size's lowest bit) with the options a target adds, its frames taken in order
// (at most 16) and then the last, the middle, the first and one past the end, their delays read,
// the anim copied and scaled, and every anim freed. Larger anims are only loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/anim.h"
#include "anim/anim_load.h"
#include "image_fuzz_util.h"

namespace animfuzz {

template <typename Choose>
inline void LoadAndTakeFrames(const uint8_t* data, size_t size, const char* name, Choose chooseOptions) {
    imagefuzz::CapAllocations();
    imagefuzz::InputFile input(data, size, name);
    if (!input.Valid()) return;
    qzAnimLoadOptions options;
    options.file = input.Name().c_str();
    options.fromDisk = size & 1;
    chooseOptions(options);
    qzAnim* anim = nullptr;
    if (LoadAnimFileQuietly(nullptr, {1, nullptr}, options, &anim) == 0 &&
        static_cast<int64_t>(anim->width) * anim->height <= imagefuzz::kMaxDecodedPixels / 16) {
        const int32_t count = AnimFrameCount(anim);
        const int32_t frames = count < 16 ? count : 16;
        const int32_t order[] = {count - 1, frames / 2, 0, count};
        for (int32_t i = 0; i < frames + 4; i++) {
            const int32_t n = i < frames ? i : order[i - frames];
            qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
            int owned = 0;
            if (GetAnimFrameBitmaps(anim, n, 1, 0, &bitmap, &mask, &alpha, &owned) == 0 && owned)
                FreeAnimFrameBitmaps(bitmap, mask, alpha);
            volatile uint32_t delay = GetAnimFrameDelay(anim, n);
            (void)delay;
        }
        qzAnim* copy = nullptr;
        DuplicateAnim(nullptr, anim, {2, nullptr}, &copy);
        ScaleAnimFrames(anim, 3, 2, (size >> 2) & 1);
    }
    FreeAllAnims(nullptr);
}

}  // namespace animfuzz
