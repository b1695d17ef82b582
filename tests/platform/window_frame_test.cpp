// The window framebuffer's kernels against plain per-pixel references: blits clipped at every
// edge, nearest-pixel scaling (whole and in parts), lines walked only where they can show, and
// every source pixel format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/pixel_format_codes.h"
#include "platform/host/frame.h"

namespace window_frame_test {

namespace {

// A 32-bit source whose every pixel differs: 0x00XXYY.
struct Source {
    std::vector<uint32_t> pixels;
    qzFrameSource view;
    // Each row holds width plus padding entries, and the padding is filled with 0xDEADBEEF, so
    // rowBytes differs from width * 4 and a kernel that steps rows by width instead of rowBytes
    // reads wrong values.
    Source(int32_t width, int32_t height, int32_t padding = 3) {
        int32_t row = width + padding;
        pixels.assign(size_t(row) * height, 0xDEADBEEF);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                pixels[size_t(y) * row + x] = 0x11000000u | uint32_t(x) << 8 | uint32_t(y);
        // rowBytes counts bytes, so width 20 with padding 3 gives 23 * 4 = 92.
        view = {pixels.data(), PIXFMT_ARGB32, row * 4, width, height};
    }
    // The expected shown value: the stored 0x11 top byte must come out as opaque 0xFF, so At(5, 2)
    // is 0xFF000502; int64 arguments accept the tests' widened coordinates.
    uint32_t At(int64_t x, int64_t y) const { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); }
};

// Taking the dirty rectangle after the resize leaves the frame clean, so only the call under test
// can mark anything dirty.
qzHostFrame Frame(int32_t width, int32_t height) {
    qzHostFrame f;
    EXPECT_TRUE(FrameResize(&f, width, height));
    FrameTakeDirty(&f);
    return f;
}

// Row-major with stride width and no bounds check; callers keep x and y inside the frame.
uint32_t Pixel(const qzHostFrame& f, int32_t x, int32_t y) { return f.pixels[size_t(y) * f.width + x]; }

bool SameRect(qzFrameRect a, qzFrameRect b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

TEST(WindowFrame, BlitsAreClippedToSourceAndFramebuffer) {
    const Source s(20, 10);
    struct Case {
        int32_t sx, sy, dx, dy, w, h;
    };
    // Negative source origins, destinations past each edge, a zero width, INT32_MAX sizes and an
    // INT32_MIN source start, the last two overflowing any 32-bit end computation.
    const Case cases[] = {
        {0, 0, 0, 0, 20, 10},       {5, 2, 3, 4, 8, 3},     {-4, -2, 0, 0, 10, 10},
        {15, 7, 10, 10, 30, 30},    {0, 0, -5, -3, 20, 10}, {0, 0, 25, 12, 20, 10},
        {2, 3, 28, 5, 10, 4},       {0, 0, 0, 0, 0, 5},     {0, 0, 0, 0, INT32_MAX, INT32_MAX},
        {INT32_MIN, 0, 0, 0, 5, 5},
    };
    for (const Case& c : cases) {
        qzHostFrame f = Frame(30, 16);
        FrameBlit(&f, s.view, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        int64_t minX = 30, minY = 16, maxX = -1, maxY = -1;
        for (int32_t y = 0; y < 16; y++) {
            for (int32_t x = 0; x < 30; x++) {
                // Computed in 64 bits because sx = INT32_MIN plus x would overflow int32; in case
                // {5, 2, 3, 4, 8, 3}, frame pixel (3, 4) maps to source (5, 2).
                int64_t fromX = int64_t(c.sx) + x - c.dx, fromY = int64_t(c.sy) + y - c.dy;
                // A pixel is drawn only if it lies inside the w x h destination window and its
                // source position lies inside the 20 x 10 source.
                bool inside = x - int64_t(c.dx) >= 0 && x - int64_t(c.dx) < c.w && y - int64_t(c.dy) >= 0 &&
                              y - int64_t(c.dy) < c.h && fromX >= 0 && fromX < 20 && fromY >= 0 && fromY < 10;
                ASSERT_EQ(Pixel(f, x, y), inside ? s.At(fromX, fromY) : QZ_FRAME_BLACK)
                    << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy << " at " << x << "," << y;
                if (inside) {
                    minX = std::min<int64_t>(minX, x), minY = std::min<int64_t>(minY, y);
                    maxX = std::max<int64_t>(maxX, x), maxY = std::max<int64_t>(maxY, y);
                }
            }
        }
        // Dirty must be the tight box of drawn pixels, or all zeros when none are drawn; case {0,
        // 0, 25, 12, 20, 10} draws x 25..29, y 12..15, giving {25, 12, 5, 4}.
        qzFrameRect expected =
            maxX < 0 ? qzFrameRect{0, 0, 0, 0}
                     : qzFrameRect{int32_t(minX), int32_t(minY), int32_t(maxX - minX + 1), int32_t(maxY - minY + 1)};
        EXPECT_TRUE(SameRect(f.dirty, expected)) << c.dx << "," << c.dy;
    }
}

TEST(WindowFrame, ScaledBlitsTakeTheNearestSourcePixel) {
    const Source s(16, 12);
    struct Case {
        int32_t sx, sy, w, h, dx, dy, sw, sh;
        // 36 columns unless a case names its own width, as the last one does with 2600.
        int32_t frameWidth = 36;
    };
    const Case cases[] = {
        {0, 0, 16, 12, 0, 0, 24, 18},          // 1.5x
        {0, 0, 16, 12, 3, 2, 7, 5},            // down
        {4, 2, 8, 8, -5, -3, 40, 30},          // up, partly off the framebuffer
        {-4, 6, 16, 12, 0, 0, 32, 24},         // partly outside the source
        {0, 0, 16, 12, 0, 0, 1, 1},            // one pixel
        {0, 0, 16, 12, 5, 2, 2500, 18, 2600},  // rows wider than the columns worked out at a time
    };
    for (const Case& c : cases) {
        qzHostFrame f = Frame(c.frameWidth, 28);
        FrameBlitScaled(&f, s.view, c.sx, c.sy, c.w, c.h, c.dx, c.dy, c.sw, c.sh);
        for (int32_t y = 0; y < 28; y++) {
            for (int32_t x = 0; x < c.frameWidth; x++) {
                int64_t i = x - int64_t(c.dx), j = y - int64_t(c.dy);
                // Nearest pixel by truncating division: in the 1.5x case, column 5 reads 5 * 16 /
                // 24 = 3 and row 4 reads 4 * 12 / 18 = 2; with sx = -4 at double size, columns
                // below 8 map before the source and stay black.
                int64_t fromX = c.sx + i * c.w / c.sw, fromY = c.sy + j * c.h / c.sh;
                bool inside =
                    i >= 0 && i < c.sw && j >= 0 && j < c.sh && fromX >= 0 && fromX < 16 && fromY >= 0 && fromY < 12;
                ASSERT_EQ(Pixel(f, x, y), inside ? s.At(fromX, fromY) : QZ_FRAME_BLACK)
                    << c.sw << "x" << c.sh << " at " << x << "," << y;
            }
        }
    }
}

TEST(WindowFrame, ScaledPartsGiveThePixelsOfTheWholeScaledPicture) {
    const Source s(40, 30);
    // One enlargement, one reduction and one uneven ratio in each direction.
    for (auto [sw, sh] : {std::pair{60, 45}, std::pair{23, 17}, std::pair{97, 31}}) {
        qzHostFrame whole = Frame(100, 50);
        // The reference: the whole 40 x 30 picture scaled at (2, 1).
        FrameBlitScaled(&whole, s.view, 0, 0, 40, 30, 2, 1, sw, sh);
        // Source-space parts, including a single corner pixel and {30, 0, 20, 40}, which runs past
        // the source's right and bottom edges.
        for (qzFrameRect part : {qzFrameRect{0, 0, 40, 30}, qzFrameRect{13, 7, 10, 10}, qzFrameRect{39, 29, 1, 1},
                                 qzFrameRect{0, 5, 3, 25}, qzFrameRect{30, 0, 20, 40}}) {
            qzHostFrame f = Frame(100, 50);
            qzFrameRect covered = FrameBlitScaledPart(&f, s.view, 0, 0, 40, 30, part, 2, 1, sw, sh);
            // A piece that holds only the part's pixels (cut to the picture), its origin where the
            // picture's corner would lie, gives the same pixels.
            const int32_t pieceWidth = std::min(part.width, 40 - part.x),
                          pieceHeight = std::min(part.height, 30 - part.y);
            // The piece starts at the part's corner but keeps the source's row stride (43 entries,
            // since the padding is 3), so part {13, 7} begins at index 7 * 43 + 13; passing
            // -part.x, -part.y as the source origin puts source (0, 0) back at the picture's
            // corner.
            const qzFrameSource piece = {&s.pixels[size_t(part.y) * size_t(s.view.rowBytes / 4) + size_t(part.x)],
                                         PIXFMT_ARGB32, s.view.rowBytes, pieceWidth, pieceHeight};
            qzHostFrame fromPiece = Frame(100, 50);
            qzFrameRect pieceCovered =
                FrameBlitScaledPart(&fromPiece, piece, -part.x, -part.y, 40, 30, part, 2, 1, sw, sh);
            // The kernel must read only within the part, so the cut piece must match the full
            // source in both the covered rectangle and every pixel.
            EXPECT_TRUE(SameRect(pieceCovered, covered));
            EXPECT_EQ(fromPiece.pixels.size(), f.pixels.size());
            for (size_t i = 0; i < f.pixels.size(); i++)
                ASSERT_EQ(fromPiece.pixels[i], f.pixels[i]) << sw << "x" << sh << " part " << part.x << "," << part.y;
            for (int32_t y = 0; y < 50; y++) {
                for (int32_t x = 0; x < 100; x++) {
                    bool in = x >= covered.x && x < covered.x + covered.width && y >= covered.y &&
                              y < covered.y + covered.height;
                    // Inside the covered rectangle the pixels are the whole picture's, outside untouched.
                    ASSERT_EQ(Pixel(f, x, y), in ? Pixel(whole, x, y) : QZ_FRAME_BLACK)
                        << sw << "x" << sh << " part " << part.x << "," << part.y << " at " << x << "," << y;
                    // And they show exactly the part's source pixels.
                    if (in) {
                        uint32_t p = Pixel(f, x, y);
                        // The source is 40 x 30, so each shown pixel's bytes still name the source
                        // column and row it came from.
                        int32_t fromX = int32_t((p >> 8) & 0xFF), fromY = int32_t(p & 0xFF);
                        ASSERT_TRUE(fromX >= part.x && fromX < part.x + part.width && fromY >= part.y &&
                                    fromY < part.y + part.height);
                    }
                }
            }
            // Dirty must equal exactly the reported covered rectangle.
            EXPECT_TRUE(SameRect(f.dirty, covered));
        }
    }
}

TEST(WindowFrame, LinesCoverTheirBoundingBoxAndAreWalkedOnlyWhereVisible) {
    // A line from (10, 5) to (2, 9): both ends drawn, bounding box (2, 5) 9 x 5 dirty.
    qzHostFrame f = Frame(20, 20);
    // The 24-bit colour is shown with an opaque 0xFF top byte.
    FrameLine(&f, 10, 5, 2, 9, 0x123456);
    EXPECT_TRUE(SameRect(f.dirty, {2, 5, 9, 5}));
    EXPECT_EQ(Pixel(f, 10, 5), 0xFF123456u);
    EXPECT_EQ(Pixel(f, 2, 9), 0xFF123456u);
    // The line runs 9 columns and 5 rows, and one pixel per step along the longer axis gives |10 -
    // 2| + 1 = 9 pixels.
    int drawn = 0;
    for (uint32_t p : f.pixels) drawn += p != QZ_FRAME_BLACK;
    EXPECT_EQ(drawn, 9);

    // Lines cut by the framebuffer's edges show the pixels of the same line drawn whole into a
    // larger picture; far-away ends cost nothing.
    struct Case {
        int32_t x1, y1, x2, y2;
    };
    // Diagonals crossing the frame, a near-vertical line, a horizontal line starting left of it, a
    // single point, and a 2000-pixel horizontal line.
    const Case cases[] = {{-30, -10, 50, 40}, {25, -7, -9, 33}, {5, -100, 6, 100},
                          {-3, 4, 40, 4},     {7, 7, 7, 7},     {-1000, 3, 1000, 17}};
    for (const Case& c : cases) {
        qzHostFrame small = Frame(20, 20);
        FrameLine(&small, c.x1, c.y1, c.x2, c.y2, 0xFFFFFF);
        // Offsets 1050 and 140 fit every case whole: x runs from -1000 + 1050 = 50 to 2050 and y
        // from 40 to 240 inside 2100 x 300.
        std::vector<uint32_t> big(size_t(2100) * 300, 0);
        // The uncut line drawn with value 1, shifted by (1050, 140); the frame must light exactly
        // the pixels it lights inside the 20 x 20 window.
        LinePixels32(big.data(), 2100, 2100, 300, c.x1 + 1050, c.y1 + 140, c.x2 + 1050, c.y2 + 140, 1);
        for (int32_t y = 0; y < 20; y++)
            for (int32_t x = 0; x < 20; x++)
                ASSERT_EQ(Pixel(small, x, y) != QZ_FRAME_BLACK, big[size_t(y + 140) * 2100 + x + 1050] == 1)
                    << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " at " << x << "," << y;
    }
    qzHostFrame far = Frame(8, 8);
    // Ends at the int32 extremes, so the slope and step arithmetic must not overflow; the line y =
    // x passes through (3, 3).
    FrameLine(&far, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFF);
    EXPECT_EQ(Pixel(far, 3, 3), 0xFF0000FFu);
}

TEST(WindowFrame, EverySourceFormatShowsItsColour) {
    // Colour 0xC0A0F8 (fits 5-bit fields exactly) in each format's bytes.
    struct Case {
        int format;
        std::vector<uint8_t> bytes;
        uint32_t shown;
    };
    // Lowest byte first, the byte order the cases give each packed value in.
    auto le16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // Red 0xC0 >> 3 = 24, green 20 and blue 31; the expected 0xC0A0F8 holds only if each field is
    // widened by a plain left shift, for example 31 << 3 = 0xF8.
    const uint16_t rgb555 = (0xC0 >> 3) << 10 | (0xA0 >> 3) << 5 | 0xF8 >> 3;
    const uint16_t bgr555 = (0xF8 >> 3) << 10 | (0xA0 >> 3) << 5 | 0xC0 >> 3;
    // Green has six bits here, so it is shifted by 2: 0xA0 >> 2 = 40.
    const uint16_t rgb565 = (0xC0 >> 3) << 11 | (0xA0 >> 2) << 5 | 0xF8 >> 3;
    const uint16_t bgr565 = (0xF8 >> 3) << 11 | (0xA0 >> 2) << 5 | 0xC0 >> 3;
    // Exchanges the two bytes, giving the layout the _SWAPPED formats are expected to read.
    auto swap = [](uint16_t v) { return uint16_t(v << 8 | v >> 8); };
    // The 32-bit cases store alpha 0, yet each is expected opaque, so the source alpha byte is
    // ignored.
    const Case cases[] = {
        {PIXFMT_RGB555, le16(rgb555), 0xFFC0A0F8},
        {PIXFMT_BGR555, le16(bgr555), 0xFFC0A0F8},
        {PIXFMT_RGB555_SWAPPED, le16(swap(rgb555)), 0xFFC0A0F8},
        {PIXFMT_BGR555_SWAPPED, le16(swap(bgr555)), 0xFFC0A0F8},
        {PIXFMT_RGB565, le16(rgb565), 0xFFC0A0F8},
        {PIXFMT_BGR565, le16(bgr565), 0xFFC0A0F8},
        {PIXFMT_RGB565_SWAPPED, le16(swap(rgb565)), 0xFFC0A0F8},
        {PIXFMT_BGR565_SWAPPED, le16(swap(bgr565)), 0xFFC0A0F8},
        {PIXFMT_RGB24, {0xC0, 0xA0, 0xF8}, 0xFFC0A0F8},
        {PIXFMT_BGR24, {0xF8, 0xA0, 0xC0}, 0xFFC0A0F8},
        {PIXFMT_ARGB32, le32(0x00C0A0F8), 0xFFC0A0F8},
        {PIXFMT_BGRA32, le32(0xF8A0C000), 0xFFC0A0F8},
        {PIXFMT_RGBA32, le32(0xC0A0F800), 0xFFC0A0F8},
        {PIXFMT_ABGR32, le32(0x00F8A0C0), 0xFFC0A0F8},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // One pixel, so the row's byte count equals the case's byte count.
        qzFrameSource source = {bytes.data(), c.format, int32_t(bytes.size()), 1, 1};
        EXPECT_EQ(FrameReadSourcePixel(source, 0, 0), c.shown) << "format " << c.format;
        qzHostFrame f = Frame(2, 1);
        // Drawn into column 1, while the scaled blit below draws into column 0, so the two kernels
        // are checked on separate pixels.
        FrameBlit(&f, source, 0, 0, 1, 0, 1, 1);
        EXPECT_EQ(Pixel(f, 1, 0), c.shown) << "format " << c.format;
        FrameBlitScaled(&f, source, 0, 0, 1, 1, 0, 0, 1, 1);
        EXPECT_EQ(Pixel(f, 0, 0), c.shown) << "format " << c.format;
    }
    // Alpha channels, masks and unknown formats are no colour source: nothing is drawn.
    uint8_t byte = 0xFF;
    qzHostFrame f = Frame(1, 1);
    for (int format : {int(PIXFMT_ALPHA8), int(PIXFMT_MASK1), 99, -1})
        FrameBlit(&f, {&byte, format, 1, 1, 1}, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(f, 0, 0), QZ_FRAME_BLACK);
}

TEST(WindowFrame, ResizingKeepsWhatBothSizesShowAndRefusesImpossibleSizes) {
    qzHostFrame f = Frame(4, 3);
    FrameFill(&f, {0, 0, 4, 3}, 0x00FF00);
    // One shape byte for each of the 4 x 3 pixels, all set.
    f.shape.assign(12, 255);
    FrameTakeDirty(&f);
    ASSERT_TRUE(FrameResize(&f, 6, 2));
    // Resizing marks the whole new size dirty.
    EXPECT_TRUE(SameRect(f.dirty, {0, 0, 6, 2}));
    // (3, 1) lies in both the old 4 x 3 and the new 6 x 2 frame and keeps its green, while (4, 1)
    // is new and black.
    EXPECT_EQ(Pixel(f, 3, 1), 0xFF00FF00u);
    EXPECT_EQ(Pixel(f, 4, 1), QZ_FRAME_BLACK);
    // 6 x 2 also needs 12 shape bytes: index 3 is old pixel (3, 0) and keeps 255, while index 4 is
    // new pixel (4, 0) and gets 0.
    ASSERT_EQ(f.shape.size(), 12u);
    EXPECT_EQ(f.shape[3], 255);
    EXPECT_EQ(f.shape[4], 0);
    // 65536 squared is 2^32 pixels; the resize is refused and the old size stays.
    EXPECT_FALSE(FrameResize(&f, 65536, 65536));
    EXPECT_EQ(f.width, 6);
    // A zero width is accepted and leaves no pixel storage.
    ASSERT_TRUE(FrameResize(&f, 0, 5));
    EXPECT_TRUE(f.pixels.empty());
    FrameFill(&f, {0, 0, 10, 10}, 0xFFFFFF);  // nothing to fill, nothing dirty
    // A fill on an empty frame must leave nothing dirty.
    EXPECT_FALSE(FrameHasDirty(f));
}

}  // namespace window_frame_test
