// A display record made by hand, without a window, for tests of the drawing code: its buffers are
// the test's bitmaps, it becomes the current display on request, and a display hook records what
// is presented on it.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "display/display_present.h"

struct HandDisplay {
    // One presentation as the display's hooks see it: the source's pixels and size, the rectangle.
    struct Presented {
        intptr_t pixels;
        int width, height;
        int sx, sy, dx, dy, w, h;
    };

    qzDisplay record{};
    qzDisplayHook hook{};
    std::vector<Presented> presented;

    HandDisplay(qzBitMap* first, qzBitMap* second, int width, int height) {
        record.displayBuffer = first;
        record.secondBuffer = second;
        record.width = width;
        record.height = height;
        hook.callback = OnHook;
        hook.userData = this;
        hook.display = &record;
        record.hooks = &hook;
    }
    HandDisplay(const HandDisplay&) = delete;
    HandDisplay& operator=(const HandDisplay&) = delete;
    ~HandDisplay() {
        if (CurrentDisplay() == &record) SetCurrentDisplay(nullptr);
        FreeRectList(&record.rectList);
        FreeScaledPresentationBuffer();
    }
    void MakeCurrent() { SetCurrentDisplay(&record); }

private:
    static void OnHook(qzDisplayHook*, int32_t code, const intptr_t* m, void* self) {
        if (code == QZ_HOOKMSG_PRESENT)
            static_cast<HandDisplay*>(self)->presented.push_back(
                {m[0], (int)m[2], (int)m[3], (int)m[8], (int)m[9], (int)m[10], (int)m[11], (int)m[12], (int)m[13]});
    }
};
