// The system image codecs: alpha handed out in the pixels or as an alpha channel, information
// mode, data that is no image, and the encoder's types read back by our decoder and ffmpeg.
#include <gtest/gtest.h>

#include "base/error_codes.h"
#include "gfx/bitmap.h"
#include "image/image_test_util.h"
#include "image/native_image.h"
#include "platform/os_alloc.h"

namespace native_image_test {

using namespace imgtest;

namespace {

// Every field starts at a value no test expects from a successful decode (-1 or 77), so an
// out-parameter the decoder never writes fails the checks rather than passing by chance.
struct Decoded {
    int rc = -1;
    int hasAlpha = -1;
    int word = 77;
    int32_t transparent = 77;
    Picture picture;
    std::vector<uint8_t> alpha;  // the alpha channel's values, when one was asked for and made
};

// Runs MacDecodeImageFromMemory and copies its results into plain test types: the pixels into a
// Picture, and the alpha bitmap, when one was asked for and made, into one byte per pixel. Both of
// the decoder's allocations are released before returning.
Decoded DecodeMemory(const std::string& bytes, bool wantAlphaChannel) {
    Decoded d;
    uint32_t* pixels = nullptr;
    qzBitMap* alpha = nullptr;
    int width = 0, height = 0;
    d.rc = MacDecodeImageFromMemory(bytes.data(), bytes.size(), &pixels, &width, &height, &d.hasAlpha,
                                    wantAlphaChannel ? &alpha : nullptr, &d.word, &d.transparent);
    // Pixels are copied only on success, so a failed decode leaves an empty Picture.
    if (d.rc == 0) d.picture = FromWords(pixels, width, height);
    if (alpha) {
        qzLockInfo lock;
        if (LockBitMapPixels(alpha, LOCKF_READONLY, &lock)) {
            for (int y = 0; y < height; ++y) {
                // rowLength is the bitmap's stride, which can be wider than the picture, so only
                // the first width bytes of each row are kept.
                const uint8_t* row = static_cast<const uint8_t*>(lock.pixels) + static_cast<size_t>(y) * lock.rowLength;
                d.alpha.insert(d.alpha.end(), row, row + width);
            }
            UnlockBitMapPixels(&lock);
        }
        // The alpha bitmap is deleted whether or not the lock succeeded.
        DeleteAlphaBitMap(alpha);
    }
    // The decoder's pixel buffer is released after FromWords has copied it.
    OsFree(pixels);
    return d;
}

// Encodes to memory, since the path is null, with a stride of four bytes per pixel (a 23-wide
// picture gives 92). The encoder's rc is handed back through rc.
std::string Save(const Picture& p, const char* type, int alpha, int quality, int* rc) {
    unsigned char* data = nullptr;
    size_t size = 0;
    *rc = MacSaveImage(nullptr, p.pixels.data(), p.width, p.height, p.width * 4, type, alpha, quality, &data, &size);
    // The encoded bytes are copied into the string before the encoder's buffer is freed.
    std::string out(reinterpret_cast<char*>(data), size);
    OsFree(data);
    return out;
}

}  // namespace

// An RGB TIFF must report no alpha, word 0, transparent -1 and no alpha channel. A PNG with varied
// alpha must return that alpha either in the pixels' top byte or as a separate channel, depending
// on whether a channel is requested.
TEST(NativeImage, AlphaInPixelsOrAsAnAlphaChannel) {
    TempDir dir;
    Picture source = TestPattern(19, 7, 3);
    WriteFile(dir / "src.ppm", PpmBytes(source));
    Shell("ffmpeg -v error -i '" + (dir / "src.ppm") + "' '" + (dir / "rgb.tiff") + "'");
    Decoded rgb = DecodeMemory(ReadFile(dir / "rgb.tiff"), true);
    ASSERT_EQ(rgb.rc, 0);
    EXPECT_EQ(rgb.hasAlpha, 0);
    EXPECT_EQ(rgb.word, 0);
    EXPECT_EQ(rgb.transparent, -1);
    EXPECT_TRUE(rgb.alpha.empty());
    EXPECT_EQ(rgb.picture.pixels, source.pixels);

    // Pixel i gets alpha (i * 3) & 0xFF; pixel 100, for example, gets 300 & 0xFF = 44, so values
    // vary across the picture and include 0.
    Picture withAlpha = source;
    for (size_t i = 0; i < withAlpha.pixels.size(); ++i)
        withAlpha.pixels[i] |= static_cast<uint32_t>(i * 3 & 0xFF) << 24;
    int rc = -1;
    std::string png = Save(withAlpha, "public.png", 1, 100, &rc);
    ASSERT_EQ(rc, 0);
    Decoded inPixels = DecodeMemory(png, false);
    ASSERT_EQ(inPixels.rc, 0);
    EXPECT_EQ(inPixels.hasAlpha, 1);
    EXPECT_EQ(inPixels.picture.pixels, withAlpha.pixels);
    Decoded split = DecodeMemory(png, true);
    ASSERT_EQ(split.rc, 0);
    EXPECT_EQ(split.hasAlpha, 1);
    // When the alpha goes to a channel, the returned pixels have a zero top byte. That equals the
    // source, whose TestPattern pixels have alpha 0.
    EXPECT_EQ(split.picture.pixels, source.pixels);
    ASSERT_EQ(split.alpha.size(), withAlpha.pixels.size());
    // Each channel byte must equal the top byte of the same saved pixel; the index is streamed so
    // a failure names the pixel.
    for (size_t i = 0; i < split.alpha.size(); ++i) ASSERT_EQ(split.alpha[i], withAlpha.pixels[i] >> 24) << i;

    // Information mode from an open file: size and alpha, no pixels.
    WriteFile(dir / "alpha.png", png);
    qzVfsFile* file = OpenRead(dir / "alpha.png");
    uint32_t* pixels = nullptr;
    int width = 0, height = 0, hasAlpha = 0;
    EXPECT_EQ(MacLoadImage(file, (dir / "alpha.png").c_str(), nullptr, 0, 1, &pixels, &width, &height, &hasAlpha,
                           nullptr, nullptr, nullptr),
              0);
    VfsClose(file);
    // In information mode the size and alpha flag are filled in, but no pixel buffer is handed
    // out.
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, 19);
    EXPECT_EQ(height, 7);
    EXPECT_EQ(hasAlpha, 1);
}

// Every non-image input gives ERR_LOADPICTURE2: text, a single zero byte, a null buffer with all
// outputs null, an MJPEG AVI clip, and a PNG cut to half its bytes.
TEST(NativeImage, DataThatIsNoImage) {
    TempDir dir;
    EXPECT_EQ(DecodeMemory("plain text, not a picture", false).rc, ERR_LOADPICTURE2);
    EXPECT_EQ(DecodeMemory(std::string(1, '\0'), false).rc, ERR_LOADPICTURE2);
    EXPECT_EQ(MacDecodeImageFromMemory(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_LOADPICTURE2);
    // A movie is no image, even though a decoder could read its first frame.
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=5 -t 1 -c:v mjpeg '" + (dir / "clip.avi") + "'");
    EXPECT_EQ(DecodeMemory(ReadFile(dir / "clip.avi"), false).rc, ERR_LOADPICTURE2);
    // A PNG cut short.
    Picture p = TestPattern(64, 64);
    int rc = -1;
    std::string png = Save(p, "public.png", 0, 100, &rc);
    EXPECT_EQ(DecodeMemory(png.substr(0, png.size() / 2), false).rc, ERR_LOADPICTURE2);
}

// Icons that ImageMagick writes: the first entry is the picture, stored as a BMP (with and without
// an alpha channel) or as a PNG.
TEST(NativeImage, IconsGiveTheirFirstEntry) {
    TempDir dir;
    Picture source = TestPattern(48, 32, 4);
    WriteFile(dir / "src.ppm", PpmBytes(source));
    Picture large = TestPattern(256, 256, 6);
    WriteFile(dir / "large.ppm", PpmBytes(large));
    // ImageMagick builds three icons: a plain one, one with an alpha ramp i/47 across the 48
    // columns (0 at the left edge, 1 at x = 47), and one with 256, 32 and 16 entries made from the
    // 256 by 256 picture.
    Shell("cd '" + dir.path() + "' && convert src.ppm plain.ico && convert src.ppm -alpha set -channel A -fx 'i/47' " +
          "+channel -depth 8 alpha.png && convert alpha.png alpha.ico && convert large.ppm -define " +
          "icon:auto-resize=256,32,16 sizes.ico");
    const struct {
        const char* file;
        int hasAlpha;
    } rows[] = {{"plain.ico", 0}, {"alpha.ico", 1}, {"sizes.ico", 0}};
    for (const auto& r : rows) {
        Decoded d = DecodeMemory(ReadFile(dir / r.file), false);
        ASSERT_EQ(d.rc, 0) << r.file;
        // ImageMagick's own read of entry [0], written as PAM and parsed by ParseNetpbm, is the
        // reference picture.
        const Picture theirs = RunNetpbm("convert '" + (dir / r.file) + "[0]' pam:-");
        ASSERT_GT(theirs.width, 0) << r.file;
        EXPECT_EQ(d.picture.width, theirs.width) << r.file;
        EXPECT_EQ(d.picture.height, theirs.height) << r.file;
        // Alpha is compared only for the icon that has one.
        EXPECT_EQ(MaxChannelDiff(d.picture, theirs, r.hasAlpha), 0) << r.file;
        if (!r.hasAlpha) {
            // Opaque icons must also match their source exactly; the first entry of sizes.ico is
            // compared with the 256 by 256 picture.
            EXPECT_EQ(MaxChannelDiff(d.picture, std::string(r.file) == "sizes.ico" ? large : source), 0) << r.file;
        }
    }
}

// A TIFF of JPEG-compressed strips, whose picture the system decoder hands back unwritten (RGB,
// grey) or as planes of zeros (YCbCr), is an image of an unsupported format; pictures that are
// black in truth load as black.
TEST(NativeImage, PictureTheDecoderNeverWroteIsRefused) {
    TempDir dir;
    WriteFile(dir / "src.ppm", PpmBytes(TestPattern(40, 24, 2)));
    Shell("cd '" + dir.path() + "' && convert src.ppm -compress JPEG rgb.tif && convert src.ppm -colorspace gray " +
          "-compress JPEG grey.tif && convert src.ppm -colorspace YCbCr -compress JPEG ycbcr.tif && " +
          "convert -size 40x24 xc:black -depth 8 -compress None black.tif && " +
          "convert -size 40x24 xc:black -colorspace YCbCr -compress LZW blackycbcr.tif");
    // The three JPEG-compressed TIFFs are refused both when decoded from memory and when loaded
    // from an open file with the fifth argument 0, and no pixel buffer is handed out.
    for (const char* file : {"rgb.tif", "grey.tif", "ycbcr.tif"}) {
        EXPECT_EQ(DecodeMemory(ReadFile(dir / file), false).rc, ERR_LOADPICTURE2) << file;
        qzVfsFile* handle = OpenRead(dir / file);
        uint32_t* pixels = nullptr;
        int width = 0, height = 0, hasAlpha = 0;
        EXPECT_EQ(MacLoadImage(handle, (dir / file).c_str(), nullptr, 0, 0, &pixels, &width, &height, &hasAlpha,
                               nullptr, nullptr, nullptr),
                  ERR_LOADPICTURE2)
            << file;
        VfsClose(handle);
        EXPECT_EQ(pixels, nullptr);
    }
    // Files that really are black load successfully as 40 * 24 = 960 zero words, with alpha 0 as
    // well.
    for (const char* file : {"black.tif", "blackycbcr.tif"}) {
        Decoded black = DecodeMemory(ReadFile(dir / file), false);
        ASSERT_EQ(black.rc, 0) << file;
        EXPECT_EQ(black.picture.pixels, std::vector<uint32_t>(40 * 24, 0)) << file;
    }
}

TEST(NativeImage, EncoderTypesReadBack) {
    TempDir dir;
    Picture source = TestPattern(23, 13, 9);
    // Alpha is i & 0xFF, so across the 299 pixels it wraps once past 255.
    for (size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] |= static_cast<uint32_t>(i & 0xFF) << 24;
    struct Case {
        const char* type;
        int alpha;
        bool lossy;
    };
    for (const Case& c : std::vector<Case>{{"public.png", 1, false},
                                           {"public.png", 0, false},
                                           {"public.tiff", 1, false},
                                           {"com.microsoft.bmp", 0, false},
                                           {"public.jpeg", 0, true}}) {
        int rc = -1;
        std::string bytes = Save(source, c.type, c.alpha, 95, &rc);
        ASSERT_EQ(rc, 0) << c.type;
        Decoded d = DecodeMemory(bytes, false);
        ASSERT_EQ(d.rc, 0) << c.type;
        // The reported alpha flag must follow the alpha flag given to the encoder.
        EXPECT_EQ(d.hasAlpha, c.alpha) << c.type;
        Picture expected = source;
        // For cases without alpha, the expected picture has its top byte cleared to match what the
        // decoder returns.
        if (!c.alpha) {
            for (uint32_t& px : expected.pixels) px &= 0xFFFFFF;
        }
        if (c.lossy) {
            // JPEG is checked only loosely: the mean channel difference from the source must stay
            // under 20.
            EXPECT_LT(MeanChannelDiff(d.picture, expected), 20.0) << c.type;
        } else {
            EXPECT_EQ(d.picture.pixels, expected.pixels) << c.type;
        }
        std::string path = dir / "out.img";
        WriteFile(path, bytes);
        // ffmpeg decodes the same file independently as a second opinion. For cases without alpha
        // its top byte is cleared, so only colour is compared.
        Picture theirs = FfmpegDecode(path);
        if (!c.alpha) {
            for (uint32_t& px : theirs.pixels) px &= 0xFFFFFF;
        }
        if (c.lossy) {
            // For JPEG the two decoders must nearly agree with each other, a mean difference under
            // 1, even though both may differ from the source.
            EXPECT_LT(MeanChannelDiff(theirs, d.picture), 1.0) << c.type;
        } else {
            EXPECT_EQ(theirs.pixels, expected.pixels) << c.type;
        }
    }

    // Quality steers the JPEG size; a file path writes the same bytes as memory.
    int rc = -1;
    // At quality 95 the JPEG must be larger than at quality 10.
    EXPECT_GT(Save(source, "public.jpeg", 0, 95, &rc).size(), Save(source, "public.jpeg", 0, 10, &rc).size());
    std::string path = dir / "saved.jpg";
    // Writing to a path, with null output pointers, must give the same bytes as encoding to memory
    // at quality 80.
    EXPECT_EQ(MacSaveImage(path.c_str(), source.pixels.data(), 23, 13, 23 * 4, "public.jpeg", 0, 80, nullptr, nullptr),
              0);
    EXPECT_EQ(ReadFile(path), Save(source, "public.jpeg", 0, 80, &rc));
    // An unsupported type gives ERR_WRITEJPEG, a zero width gives ERR_SAVEPNG, and a path into a
    // directory that does not exist gives ERR_WRITEFILE.
    EXPECT_EQ(MacSaveImage(nullptr, source.pixels.data(), 23, 13, 23 * 4, "public.heic", 0, 80, nullptr, nullptr),
              ERR_WRITEJPEG);
    EXPECT_EQ(MacSaveImage(nullptr, source.pixels.data(), 0, 13, 0, "public.png", 0, 80, nullptr, nullptr),
              ERR_SAVEPNG);
    std::string missing = dir / "no/dir.png";
    EXPECT_EQ(
        MacSaveImage(missing.c_str(), source.pixels.data(), 23, 13, 23 * 4, "public.png", 0, 80, nullptr, nullptr),
        ERR_WRITEFILE);
}

}  // namespace native_image_test
