// The anim readers (GIF, uncompressed and Motion-JPEG AVI, IFF ANIM) at each failing allocation,
// a std::bad_alloc unwinding through them included: opening the file and decoding each of its
// frames either succeed or report that memory ran out, never that the file is no anim or that a
// frame cannot be decoded; what they made is freed (LeakSanitizer checks what is left at exit).
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "anim/anim_source.h"
#include "anim/iff_anim_files.h"
#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "oom/alloc_faults.h"
#include "platform/file_test_util.h"
#include "platform/os_alloc.h"

namespace failing_anim_reader_test {

namespace {

// The errors of opening the file and of decoding each of its three frames (ERR_MEM for a
// std::bad_alloc), and a digest of each frame decoded (0: none). Fixed arrays: the test allocates
// nothing itself while allocations fail.
struct Read {
    int errors[4] = {};
    uint64_t digests[3] = {};
};

uint64_t Digest(const uint32_t* pixels, size_t count) {
    uint64_t digest = 1469598103934665603ull;
    for (size_t i = 0; i < count; i++) digest = (digest ^ pixels[i]) * 1099511628211ull;
    return digest;
}

Read ReadFrames(const std::string& file) {
    Read read;
    qzAnimSource* source = nullptr;
    try {
        qzAnimSourceRequest request;
        request.file = file.c_str();
        qzAnimSourceInfo info;
        int error = OpenAnimSource(request, &source, &info);
        read.errors[0] = error;
        for (int32_t i = 0; !error && i < info.frames && i < 3; i++) {
            qzBitMap *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
            uint32_t* raw = nullptr;
            const int frameError = DecodeAnimSourceFrame(source, i, {.width = info.width, .height = info.height},
                                                         &bitmap, &mask, &alpha, &raw);
            read.errors[i + 1] = frameError;
            if (!frameError) read.digests[i] = Digest(raw, size_t(info.width) * size_t(info.height));
            DeleteBitMap(alpha);
            OsFree(raw);
        }
    } catch (const std::bad_alloc&) {
        read.errors[0] = ERR_MEM;
    }
    CloseAnimSource(source);
    return read;
}

}  // namespace

TEST(FailingAnimReader, OpensAndFramesFailOnlyAsOutOfMemory) {
    filetest::TempDir dir;
    const std::string frames = "-f lavfi -i testsrc=s=24x16:r=10:d=0.3 -frames:v 3";
    ASSERT_EQ(filetest::Shell("cd '" + dir.path() + "' && ffmpeg -nostdin -v error -y " + frames + " t.gif " + frames +
                              " -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1 raw.avi " + frames +
                              " -c:v mjpeg mjpeg.avi && echo ok"),
              "ok\n");
    filetest::WriteFile(dir / "t.anim", imgtest::SolidIffAnim({0, 1, 2}));
    for (const char* name : {"t.gif", "raw.avi", "mjpeg.avi", "t.anim"}) {
        const std::string file = dir / name;
        Read read, whole;
        const uint64_t count =
            ForEachFailingAllocation([&] { read = ReadFrames(file); },
                                     [&](uint64_t n) {
                                         if (n == 0) whole = read;
                                         for (int error : read.errors)
                                             EXPECT_TRUE(error == 0 || error == ERR_MEM)
                                                 << name << " failing allocation " << n << ": error " << error;
                                         // A frame decoded after one that failed is the frame a whole run decodes.
                                         for (int i = 0; i < 3; i++) {
                                             EXPECT_NE(whole.digests[i], 0u) << name << " frame " << i;
                                             if (read.digests[i]) {
                                                 EXPECT_EQ(read.digests[i], whole.digests[i])
                                                     << name << " frame " << i << ", failing allocation " << n;
                                             }
                                         }
                                     });
        EXPECT_GT(count, 3u) << name;
    }
}

}  // namespace failing_anim_reader_test
