/*
 * Tests the bitmap layer: the pixel-format tables and colour conversion, the row padding of mask
 * and alpha channels, wrapping of caller memory, locking and attribute queries, rejection of bad
 * sizes and of failed allocations, and routing of bitmap calls through a display adapter that owns
 * bitmaps. FakeAdapter stands in for such an adapter and records its calls in static fields shared
 * by every test in the file. Tests that install it must call SetDisplayAdapter(nullptr) before
 * they end. The first adapter test expects absolute counts, so it relies on no earlier test having
 * touched the fake.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/os_alloc.h"

namespace bitmap_test {

TEST(PixelFormat, BytesAndDepth) {
    // Formats 0..7 take 2 bytes (depth 15 or 16), 8..9 take 3 and 10..13 take 4; 14 and 15 report
    // 0 bytes and depth 0, as do the out-of-range numbers checked below.
    const int bytes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 0, 0};
    const int depth[16] = {15, 15, 15, 15, 16, 16, 16, 16, 24, 24, 32, 32, 32, 32, 0, 0};
    for (int f = 0; f < 16; f++) {
        EXPECT_EQ(GetPixelFormatBytes(f), bytes[f]) << f;
        EXPECT_EQ(GetPixelFormatDepth(f), depth[f]) << f;
    }
    // Numbers outside 0..15 on either side give 0 rather than reading past a table.
    EXPECT_EQ(GetPixelFormatBytes(-1), 0);
    EXPECT_EQ(GetPixelFormatDepth(16), 0);
}

TEST(PixelFormat, ColourToPixelAndBack) {
    struct Case {
        qzColor colour;
        int format;
        int withAlpha;
        uint32_t pixel;
        qzColor back;
    };
    // Worked example: 5-bit channels keep the top bits, so red 0xFF becomes 0x1F and reads back as
    // 0xF8; 6-bit green keeps 0x3F and reads back as 0xFC. The swapped formats store the two bytes
    // reversed, so RGB565 red 0xF800 becomes 0x00F8. Without alpha, 32-bit formats store alpha 0,
    // and the channel-only formats and format 16 give 0 both ways.
    const Case cases[] = {
        {0xFFFFFFFF, PIXFMT_RGB565, 0, 0xFFFF, 0x00F8FCF8},
        {0xFFFFFFFF, PIXFMT_BGR565, 0, 0xFFFF, 0x00F8FCF8},
        {0x00FF0000, PIXFMT_RGB565, 0, 0xF800, 0x00F80000},
        {0x00FF0000, PIXFMT_BGR565, 0, 0x001F, 0x00F80000},
        {0x00FF0000, PIXFMT_RGB565_SWAPPED, 0, 0x00F8, 0x00F80000},
        {0x00FF0000, PIXFMT_BGR565_SWAPPED, 0, 0x1F00, 0x00F80000},
        {0x00123456, PIXFMT_RGB555, 0, (0x12 >> 3) << 10 | (0x34 >> 3) << 5 | (0x56 >> 3), 0x00103050},
        {0x00123456, PIXFMT_BGR555, 0, (0x56 >> 3) << 10 | (0x34 >> 3) << 5 | (0x12 >> 3), 0x00103050},
        {0x000000FF, PIXFMT_RGB555_SWAPPED, 0, 0x1F00, 0x000000F8},
        {0x000000FF, PIXFMT_BGR555_SWAPPED, 0, 0x007C, 0x000000F8},
        {0x0000FF00, PIXFMT_RGB565, 0, 0x07E0, 0x0000FC00},
        {0x0000FF00, PIXFMT_RGB555, 0, 0x03E0, 0x0000F800},
        {0x80123456, PIXFMT_RGB24, 1, 0x123456, 0x00123456},
        {0x80123456, PIXFMT_BGR24, 1, 0x563412, 0x00123456},
        {0x80123456, PIXFMT_ARGB32, 1, 0x80123456, 0x80123456},
        {0x80123456, PIXFMT_ARGB32, 0, 0x00123456, 0x00123456},
        {0x80123456, PIXFMT_BGRA32, 1, 0x56341280, 0x80123456},
        {0x80123456, PIXFMT_BGRA32, 0, 0x56341200, 0x00123456},
        {0x80123456, PIXFMT_RGBA32, 1, 0x12345680, 0x80123456},
        {0x80123456, PIXFMT_ABGR32, 1, 0x80563412, 0x80123456},
        {0x80123456, PIXFMT_ABGR32, 0, 0x00563412, 0x00123456},
        {0xFFFFFFFF, PIXFMT_ALPHA8, 1, 0, 0},
        {0xFFFFFFFF, PIXFMT_MASK1, 1, 0, 0},
        {0xFFFFFFFF, 16, 1, 0, 0},
    };
    // Each case checks both directions, so `back` is what survives the quantisation, not the
    // colour passed in.
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertARGBToPixel(c.colour, c.format, c.withAlpha), c.pixel) << c.format;
        EXPECT_EQ(ConvertPixelToARGB(c.pixel, c.format, c.withAlpha), c.back) << c.format;
    }
    // A pixel of a 32-bit format read without alpha loses it, whatever was stored.
    EXPECT_EQ(ConvertPixelToARGB(0x12345680, PIXFMT_RGBA32, 0), 0x00123456u);
}

// Mask rows pad to a multiple of 16 pixels (2 bytes): widths 1 and 16 give 2 bytes, 17 gives 4 and
// 33 gives 6. Alpha rows pad to 4 bytes: 5 gives 8, while 4 and 1 give 4.
TEST(BitMap, ChannelRowsFollowThePaddingRules) {
    struct Case {
        int kind, width, bytesPerRow;
    };
    const Case cases[] = {
        {BITMAP_MASK, 1, 2},  {BITMAP_MASK, 16, 2}, {BITMAP_MASK, 17, 4}, {BITMAP_MASK, 33, 6},
        {BITMAP_ALPHA, 5, 8}, {BITMAP_ALPHA, 4, 4}, {BITMAP_ALPHA, 1, 4},
    };
    for (const Case& c : cases) {
        // The fourth argument is 1, the value the adapter test below sees arriving as its clear
        // flag, so the check further down expects every byte to be zero.
        qzBitMap* bm = c.kind == BITMAP_MASK ? CreateMaskBitMap(nullptr, c.width, 3, 1, nullptr, 0)
                                             : CreateAlphaBitMap(c.width, 3, 1, nullptr, 0);
        ASSERT_NE(bm, nullptr);
        int attr = c.kind == BITMAP_MASK ? BMATTR_MASKBYTESPERROW : BMATTR_ALPHABYTESPERROW;
        EXPECT_EQ(QueryBitMapAttr(bm, attr), c.bytesPerRow) << c.kind << " " << c.width;
        qzLockInfo lock;
        ASSERT_TRUE(LockBitMapPixels(bm, 0, &lock));
        EXPECT_EQ(lock.rowLength, c.bytesPerRow);
        // An engine-owned channel locks as a plain pointer into its own storage, so no unlock is
        // needed and the pointer equals the queried pixels attribute.
        EXPECT_EQ(lock.noUnlock, 1);
        EXPECT_EQ(lock.pixels,
                  (void*)QueryBitMapAttr(bm, c.kind == BITMAP_MASK ? BMATTR_MASKPIXELS : BMATTR_ALPHAPIXELS));
        auto* bytes = static_cast<unsigned char*>(lock.pixels);
        // The check covers every row's padding bytes as well as its pixels.
        for (int i = 0; i < c.bytesPerRow * 3; i++) ASSERT_EQ(bytes[i], 0);
        UnlockBitMapPixels(&lock);
        DeleteBitMap(bm);
    }
    // A mask made for a friend shares the friend's padded row length (10 -> 12 pixels -> 2 bytes;
    // 17 -> 20 pixels -> 4 bytes).
    qzBitMap* colour = CreateBitMap(17, 2, 0, nullptr);
    ASSERT_NE(colour, nullptr);
    // Colour rows round up to a multiple of 4 pixels: 17 becomes 20, and 10 becomes 12 in the lock
    // test below.
    EXPECT_EQ(QueryBitMapAttr(colour, BMATTR_ROWLENGTH), 20);
    qzBitMap* mask = CreateMaskBitMap(colour, 17, 2, 0, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(QueryBitMapAttr(mask, BMATTR_MASKBYTESPERROW), 4);
    DeleteMaskBitMap(mask);
    // A friend narrower than the mask cannot make its rows too short for the mask's width.
    mask = CreateMaskBitMap(colour, 40, 2, 0, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(QueryBitMapAttr(mask, BMATTR_MASKBYTESPERROW), 6);
    DeleteMaskBitMap(mask);
    DeleteBitMap(colour);
}

TEST(BitMap, CallerMemoryIsWrappedAndNotFreed) {
    // Heap memory, so that a wrongful free would be caught by the address sanitizer.
    auto* memory = static_cast<unsigned char*>(OsAlloc(64, 1));
    // Both channels wrap the same 64 bytes with a stride of 16, and 16 bytes times 4 rows fits
    // exactly.
    qzBitMap* alpha = CreateAlphaBitMap(7, 4, 0, memory, 16);
    qzBitMap* mask = CreateMaskBitMap(nullptr, 7, 4, 0, memory, 16);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(QueryBitMapAttr(alpha, BMATTR_ALPHAPIXELS), (intptr_t)memory);
    EXPECT_EQ(QueryBitMapAttr(alpha, BMATTR_ALPHABYTESPERROW), 16);
    EXPECT_EQ(QueryBitMapAttr(mask, BMATTR_MASKBYTESPERROW), 16);
    DeleteAlphaBitMap(alpha);
    DeleteMaskBitMap(mask);
    // A write after both deletes shows that the block is still live; OsFree then releases it once.
    memory[63] = 1;
    OsFree(memory);
}

TEST(BitMap, ColourBitMapLockAndAttributes) {
    qzBitMap* bm = CreateBitMap(10, 3, 0, nullptr);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->kind, BITMAP_COLOR);
    qzLockInfo lock;
    ASSERT_TRUE(LockBitMapPixels(bm, LOCKF_READONLY, &lock));
    EXPECT_EQ(lock.pixelFormat, PIXFMT_ARGB32);
    EXPECT_EQ(lock.bytesPerPixel, 4);
    EXPECT_EQ(lock.rowLength, 12);
    EXPECT_EQ(lock.width, 10);
    EXPECT_EQ(lock.height, 3);
    EXPECT_EQ(lock.port, nullptr);
    // 12 pixels times 4 bytes times 3 rows covers every row including its padding.
    std::memset(lock.pixels, 0xAB, 12 * 4 * 3);
    UnlockBitMapPixels(&lock);

    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_WIDTH), 10);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_HEIGHT), 3);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_PIXELFORMAT), PIXFMT_ARGB32);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_PIXELS), (intptr_t)lock.pixels);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_HANDLE), (intptr_t)bm->handle);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_VIDEO), 0);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_UNHANDLEDVIDEO), 0);
    // On a bitmap that is not a video bitmap, PrepareVideoBitMap returns 0.
    EXPECT_EQ(PrepareVideoBitMap(bm), 0);
    // Every listed attribute queried on a null bitmap answers 0.
    for (int attr : {0, 1, 2, 3, 4, 13, 14, 18, 19, 20, 21, 22}) EXPECT_EQ(QueryBitMapAttr(nullptr, attr), 0) << attr;
    DeleteBitMap(bm);

    // Without an adapter a video bitmap is platform memory that the adapter does not handle.
    qzBitMap* video = CreateBitMap(4, 4, BMF_VIDEO, nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_VIDEO), 1);
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_UNHANDLEDVIDEO), 1);
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_VIDEOPREPARED), 0);
    ASSERT_TRUE(LockBitMapPixels(video, 0, &lock));
    UnlockBitMapPixels(&lock);
    // The first prepare returns 0 and the repeat returns 1.
    EXPECT_EQ(PrepareVideoBitMap(video), 0);
    EXPECT_EQ(PrepareVideoBitMap(video), 1);
    DeleteBitMap(video);

    // A zero or negative side gives null, and so do byte counts past int range. The alpha case
    // needs 65536 * 32768 = 2^31 bytes and the colour case 65536 * 16384 * 4 = 2^32.
    EXPECT_EQ(CreateBitMap(0, 5, 0, nullptr), nullptr);
    EXPECT_EQ(CreateAlphaBitMap(5, -1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(CreateMaskBitMap(nullptr, 0x7FFFFFF0, 1 << 20, 0, nullptr, 0), nullptr);
    EXPECT_EQ(CreateAlphaBitMap(65536, 32768, 0, nullptr, 0), nullptr);
    EXPECT_EQ(CreateBitMap(65536, 16384, 0, nullptr), nullptr);
    EXPECT_FALSE(LockBitMapPixels(nullptr, 0, &lock));
    // Deleting null must do nothing.
    DeleteBitMap(nullptr);
}

TEST(BitMap, FailedAllocationsLeaveNothingBehind) {
    // Fails the n-th of the three allocations of each create: it must return null and leak
    // nothing (the leak checker runs at exit).
    static int countdown;
    // The hook gets each allocation's size and fails it by returning 1. countdown is static so
    // that the captureless lambda can reach it, and setting it to n fails the n-th allocation of
    // the next create.
    OsSetAllocFailHook([](size_t) { return --countdown == 0 ? 1 : 0; });
    for (int n = 1; n <= 3; n++) {
        countdown = n;
        qzBitMap* bm = CreateBitMap(8, 8, 0, nullptr);
        countdown = n;
        qzBitMap* alpha = CreateAlphaBitMap(8, 8, 1, nullptr, 0);
        countdown = n;
        qzBitMap* mask = CreateMaskBitMap(nullptr, 8, 8, 1, nullptr, 0);
        EXPECT_EQ(bm, nullptr) << n;
        EXPECT_EQ(alpha, nullptr) << n;
        EXPECT_EQ(mask, nullptr) << n;
        // The results are null, so these deletes check that a null delete does nothing.
        DeleteBitMap(bm);
        DeleteBitMap(alpha);
        DeleteBitMap(mask);
    }
    // Removing the hook lets later tests allocate normally.
    OsSetAllocFailHook(nullptr);
}

namespace {

// A display adapter that owns every bitmap, backed by plain memory, recording its calls.
struct FakeAdapter {
    // Inline statics need no out-of-class definition and keep their values across tests.
    static inline int allocs, frees, locks, unlocks;
    static inline int lastKind, lastClear;
    static inline intptr_t lastTags[4];
    struct Handle {
        int kind, width, height;
        std::vector<uint32_t> pixels;
    };

    // The tag list ends at a zero tag, and only tags 1..3 are kept. Every Alloc clears the earlier
    // tags first, so a create without caller memory leaves lastTags[2] at 0.
    static void* Alloc(int kind, int width, int height, int clear, const qzAdapterTag* tags) {
        allocs++;
        lastKind = kind;
        lastClear = clear;
        for (intptr_t& t : lastTags) t = 0;
        for (; tags && tags->tag; tags++)
            if (tags->tag < 4) lastTags[tags->tag] = tags->value;
        // The pixels are unpadded, one uint32 per pixel, so the reported row length equals the
        // width.
        return new Handle{kind, width, height, std::vector<uint32_t>((size_t)width * height)};
    }
    static void Free(void* h) {
        frees++;
        delete static_cast<Handle*>(h);
    }
    // The token 42 is returned as the lock result, and Unlock checks that the same value comes
    // back.
    static intptr_t Lock(void* h, int readOnly, intptr_t* out, const qzAdapterTag*) {
        locks++;
        auto* handle = static_cast<Handle*>(h);
        out[QZ_LOCKBM_PIXELS] = (intptr_t)handle->pixels.data();
        out[QZ_LOCKBM_ROWLENGTH] = handle->width;
        out[QZ_LOCKBM_WIDTH] = handle->width;
        out[QZ_LOCKBM_HEIGHT] = handle->height;
        return 42;
    }
    static void Unlock(intptr_t lock) {
        EXPECT_EQ(lock, 42);
        unlocks++;
    }
    static intptr_t Attr(void* h, int attr, const qzAdapterTag*) {
        // Attribute 2 answers width * 4; every other attribute answers 0.
        return attr == 2 ? static_cast<Handle*>(h)->width * 4 : 0;
    }
    // An adapter that owns bitmaps, with the fake's calls and the given pixel format.
    static qzDisplayAdapter Owning(int32_t pixelFormat) {
        // Zero-initialising the adapter leaves every hook not set below as null.
        qzDisplayAdapter adapter{};
        adapter.flags = ADAPTERF_OWNSBITMAPS;
        adapter.pixelFormat = pixelFormat;
        adapter.AllocBitMap = Alloc;
        adapter.FreeBitMap = Free;
        adapter.LockBitMap = Lock;
        adapter.UnLockBitMap = Unlock;
        adapter.GetBitMapAttr = Attr;
        return adapter;
    }
};

}  // namespace

TEST(BitMap, AnAdapterThatOwnsBitMapsGetsEveryCall) {
    qzDisplayAdapter adapter = FakeAdapter::Owning(PIXFMT_BGRA32);
    SetDisplayAdapter(&adapter);

    qzBitMap* bm = CreateBitMap(6, 2, 0, nullptr);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(FakeAdapter::lastKind, BITMAP_COLOR);
    qzLockInfo lock;
    ASSERT_TRUE(LockBitMapPixels(bm, 0, &lock));
    // The adapter's token comes back in success, the format is the adapter's, and the row length
    // is the adapter's 6 with no rounding to 8.
    EXPECT_EQ(lock.success, 42);
    EXPECT_EQ(lock.pixelFormat, PIXFMT_BGRA32);
    EXPECT_EQ(lock.bytesPerPixel, 4);
    EXPECT_EQ(lock.rowLength, 6);
    EXPECT_EQ(lock.height, 2);
    UnlockBitMapPixels(&lock);
    EXPECT_EQ(FakeAdapter::unlocks, 1);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_ROWLENGTH), 6);
    EXPECT_EQ(QueryBitMapAttr(bm, BMATTR_PIXELFORMAT), PIXFMT_BGRA32);

    unsigned char memory[32];
    // A mask with a friend and caller memory passes the friend's handle, the memory and the stride
    // as tags 1, 2 and 3.
    qzBitMap* mask = CreateMaskBitMap(bm, 6, 2, 1, memory, 16);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(FakeAdapter::lastKind, BITMAP_MASK);
    EXPECT_EQ(FakeAdapter::lastClear, 1);
    EXPECT_EQ(FakeAdapter::lastTags[1], (intptr_t)bm->handle);
    EXPECT_EQ(FakeAdapter::lastTags[2], (intptr_t)memory);
    EXPECT_EQ(FakeAdapter::lastTags[3], 16);
    qzBitMap* alpha = CreateAlphaBitMap(6, 2, 0, nullptr, 0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(FakeAdapter::lastTags[2], 0);
    EXPECT_NE(QueryBitMapAttr(alpha, BMATTR_ALPHAPIXELS), 0);
    // The two creates and the pixel query together caused exactly one more adapter unlock.
    EXPECT_EQ(FakeAdapter::unlocks, 2);

    DeleteMaskBitMap(mask);
    DeleteAlphaBitMap(alpha);
    DeleteBitMap(bm);
    // Each of the three bitmaps was allocated by the adapter and was freed back to it.
    EXPECT_EQ(FakeAdapter::allocs, 3);
    EXPECT_EQ(FakeAdapter::frees, 3);
    SetDisplayAdapter(nullptr);
}

// Bitmaps made before an owning adapter was installed, and those made while it was, each go back
// to whoever made them, also after the adapter is gone: the adapter never frees, locks or draws
// into the engine's memory.
TEST(BitMap, EachBitmapGoesBackToWhoeverMadeItsStorage) {
    // The previous test left counts behind, so they are reset here.
    FakeAdapter::frees = FakeAdapter::locks = 0;
    qzBitMap* before = CreateBitMap(3, 3, 0, nullptr);
    qzBitMap* maskBefore = CreateMaskBitMap(nullptr, 3, 3, 1, nullptr, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(maskBefore, nullptr);
    qzDisplayAdapter adapter = FakeAdapter::Owning(PIXFMT_ARGB32);
    SetDisplayAdapter(&adapter);
    qzBitMap* during = CreateBitMap(3, 3, 0, nullptr);
    ASSERT_NE(during, nullptr);

    qzLockInfo lock;
    ASSERT_TRUE(LockBitMapPixels(before, 0, &lock));
    // A bitmap the engine made before the adapter arrived locks without calling the adapter.
    EXPECT_EQ(FakeAdapter::locks, 0);
    UnlockBitMapPixels(&lock);
    // AdapterHandleOf gives the bitmap itself for engine storage and the adapter's handle for
    // adapter storage.
    EXPECT_EQ(AdapterHandleOf(before), before);
    EXPECT_EQ(AdapterHandleOf(during), during->handle);
    DeleteBitMap(before);
    DeleteMaskBitMap(maskBefore);
    EXPECT_EQ(FakeAdapter::frees, 0);
    DeleteBitMap(during);
    // Only the bitmap the adapter allocated reaches its Free.
    EXPECT_EQ(FakeAdapter::frees, 1);
    SetDisplayAdapter(nullptr);
}

}  // namespace bitmap_test
