// The present step on a display record made by hand: what reaches the window is painted from the
// display hook's messages onto a canvas of the window's size. A piece of the picture presented on
// a scaled window must land on exactly the window pixels whose picture pixel it holds, with those
// pixels; the buffer's own size and place tell a whole picture from a piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/hand_display.h"
#include "display/window_present.h"
#include "gfx/blit_test_util.h"
#include "platform/os_bitmap.h"

namespace window_present_test {

using namespace blittest;

namespace {

constexpr int kW = 16, kH = 12;  // the display's picture
constexpr uint32_t kUntouched = 0x00ABCDEF;

uint32_t PicturePixel(int x, int y) { return 0x00100000u + (uint32_t)(x * 7 + y * 131); }

// The window: every presented rectangle painted from the hook's message (32-bit pixel memory).
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};
Canvas* canvas = nullptr;

void PaintHook(qzDisplayHook*, int32_t code, const intptr_t* m, void*) {
    if (code != QZ_HOOKMSG_PRESENT || !canvas || m[1] != QZ_HOOKSOURCE_PIXELS) return;
    const auto* source = reinterpret_cast<const uint32_t*>(m[0]);
    const intptr_t rowLength = m[4], sx = m[8], sy = m[9], dx = m[10], dy = m[11], w = m[12], h = m[13];
    for (intptr_t j = 0; j < h; j++)
        for (intptr_t i = 0; i < w; i++)
            if (dx + i >= 0 && dx + i < canvas->width && dy + j >= 0 && dy + j < canvas->height)
                canvas->pixels[(size_t)((dy + j) * canvas->width + dx + i)] =
                    source[(sy + j) * rowLength + sx + i] & 0xFFFFFF;
}

// A display of the picture, scaled to scaledWidth x scaledHeight (0 x 0: not scaled), painting
// onto a fresh canvas of the window's size.
struct Scope {
    BitMapPtr first = MakeBitMap(kW, kH, PicturePixel);
    HandDisplay display{first.get(), nullptr, kW, kH};
    Canvas window;
    Scope(int scaledWidth, int scaledHeight) {
        display.hook.callback = PaintHook;
        display.record.autoScale = scaledWidth > 0;
        display.record.scaledWidth = scaledWidth;
        display.record.scaledHeight = scaledHeight;
        window.width = scaledWidth > 0 ? scaledWidth : kW;
        window.height = scaledHeight > 0 ? scaledHeight : kH;
        window.pixels.assign((size_t)window.width * window.height, kUntouched);
        canvas = &window;
    }
    ~Scope() { canvas = nullptr; }
};

}  // namespace

TEST(WindowPresent, RectangleOnAScaledWindowShowsThePixelsOfTheScaledPicture) {
    // A piece holds the picture's pixels of the rectangle at 2, 1 of a bitmap of its own; the whole
    // picture's buffer holds them at their own place.
    const struct {
        int x, y, width, height;
    } rectangles[] = {{3, 2, 7, 5}, {0, 0, 1, 1}, {-2, 9, 6, 6}, {15, 11, 4, 4}, {-3, -3, 40, 40}};
    // Unscaled, 2x, 1.5x, 1.25x, 0.75x, and one dimension scaled only.
    const struct {
        int scaledWidth, scaledHeight;
    } scales[] = {{0, 0}, {32, 24}, {24, 18}, {20, 15}, {12, 9}, {32, 12}, {16, 18}};
    for (const bool whole : {false, true})
        for (const auto& s : scales)
            for (const auto& r : rectangles) {
                SCOPED_TRACE(std::string(whole ? "whole picture" : "piece") + " on " + std::to_string(s.scaledWidth) +
                             " x " + std::to_string(s.scaledHeight) + ", rectangle at " + std::to_string(r.x) + ", " +
                             std::to_string(r.y));
                Scope scope(s.scaledWidth, s.scaledHeight);
                BitMapPtr piece = MakeBitMap(r.width + 4, r.height + 3,
                                             [&](int px, int py) { return PicturePixel(px - 2 + r.x, py - 1 + r.y); });
                if (whole)
                    PresentPictureRect(&scope.display.record, scope.first.get(), r.x, r.y, r.width, r.height);
                else
                    PresentPicture(&scope.display.record, {.source = piece.get(),
                                                           .sx = 2,
                                                           .sy = 1,
                                                           .x = r.x,
                                                           .y = r.y,
                                                           .width = r.width,
                                                           .height = r.height});
                // Window pixel X, Y shows picture pixel X * kW / window width, Y * kH / window
                // height: every one whose picture pixel the rectangle holds, and nothing else of a
                // piece (a whole picture may be shown whole where hooks take the window).
                const Canvas& w = scope.window;
                int wrong = 0;
                for (int y = 0; y < w.height; y++)
                    for (int x = 0; x < w.width; x++) {
                        const int px = x * kW / w.width, py = y * kH / w.height;
                        const bool inside = px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height;
                        const uint32_t shown = w.At(x, y);
                        wrong += inside || !whole ? shown != (inside ? PicturePixel(px, py) : kUntouched)
                                                  : shown != kUntouched && shown != PicturePixel(px, py);
                    }
                EXPECT_EQ(wrong, 0);
            }
}

TEST(WindowPresent, WholePictureRefreshBlockAndHardwareDoubleBuffer) {
    // A buffer of the picture's size at its own place is the whole picture: the scaled window shows
    // all of it (a software scaling, as hooks are told).
    {
        Scope scope(32, 24);
        PresentPictureRect(&scope.display.record, scope.first.get(), 4, 4, 2, 2);
        EXPECT_EQ(scope.window.At(0, 0), PicturePixel(0, 0));
        EXPECT_EQ(scope.window.At(31, 23), PicturePixel(15, 11));
    }
    // Inside a BeginRefresh block only a refresh of the whole picture goes through.
    {
        Scope scope(0, 0);
        scope.display.record.refreshBlock = 1;
        PresentPictureRect(&scope.display.record, scope.first.get(), 0, 0, kW, kH);
        EXPECT_EQ(scope.window.At(0, 0), kUntouched);
        PresentPictureRect(&scope.display.record, scope.first.get(), 0, 0, kW, kH, QZ_PRESENT_WHOLEPICTURE);
        EXPECT_EQ(scope.window.At(0, 0), PicturePixel(0, 0));
    }
    // While an adapter flips a hardware double buffer, pictures reach it at their own size.
    {
        Scope scope(32, 24);
        scope.display.record.doubleBufferHardware = 1;
        EXPECT_FALSE(WindowScalesPicture(&scope.display.record));
        PresentPictureRect(&scope.display.record, scope.first.get(), 1, 1, 2, 2);
        EXPECT_EQ(scope.window.At(1, 1), PicturePixel(1, 1));
        EXPECT_EQ(scope.window.At(3, 3), kUntouched);
    }
    // A scaled size given in one dimension only scales nothing.
    {
        Scope scope(32, 0);
        scope.display.record.scaledHeight = 0;
        EXPECT_FALSE(WindowScalesPicture(&scope.display.record));
    }
}

}  // namespace window_present_test
