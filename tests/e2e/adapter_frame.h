// Reading back a frame that the test display adapter (tests/plugins/modules/drawadapter.c) left
// beside its plugin file: the display's width and height as two 32-bit words, then its pixels row
// by row.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/player_run.h"

// A frame as 0xRRGGBB pixels, row by row; empty (0 x 0) when the file is missing or short.
struct AdapterFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline AdapterFrame ReadAdapterFrame(const std::string& path) {
    const std::string bytes = ReadAll(path);
    AdapterFrame frame;
    int32_t size[2];
    if (bytes.size() < 8) return frame;
    std::memcpy(size, bytes.data(), 8);
    if (size[0] < 1 || size[1] < 1 || bytes.size() != 8 + size_t(size[0]) * size_t(size[1]) * 4) return frame;
    frame.width = size[0];
    frame.height = size[1];
    frame.pixels.resize(size_t(size[0]) * size_t(size[1]));
    std::memcpy(frame.pixels.data(), bytes.data() + 8, frame.pixels.size() * 4);
    for (uint32_t& p : frame.pixels) p &= 0xFFFFFF;
    return frame;
}
