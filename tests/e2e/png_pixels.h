// Reading a PNG that the player wrote (a headless snapshot, SaveSnapshot) back as pixels, through
// cairo, which tests use as an independent PNG reader.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

// The PNG's size and its pixels as 0xRRGGBB, row by row; false (and nothing stored) when it cannot
// be read.
inline bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    const bool read = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS;
    if (read) {
        cairo_surface_flush(png);
        *width = cairo_image_surface_get_width(png);
        *height = cairo_image_surface_get_height(png);
        const uint8_t* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        pixels->clear();
        for (int y = 0; y < *height; y++)
            for (int x = 0; x < *width; x++)
                pixels->push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(png);
    return read;
}

// The picture as 0xRRGGBB pixels, row by row; empty when the file is not a width x height PNG.
inline std::vector<uint32_t> ReadPngPixels(const std::string& path, int width, int height) {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    if (!ReadPng(path, &w, &h, &pixels) || w != width || h != height) return {};
    return pixels;
}

// A PNG read back whole: its size and its pixels as 0xRRGGBB, row by row (empty when unreadable).
struct PngImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};
inline PngImage ReadPng(const std::string& path) {
    PngImage image;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        const int width = cairo_image_surface_get_width(png), height = cairo_image_surface_get_height(png);
        image.pixels = ReadPngPixels(path, width, height);
        if (!image.pixels.empty()) image.width = width, image.height = height;
    }
    cairo_surface_destroy(png);
    return image;
}
