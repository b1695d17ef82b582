// Reading a PNG that the player wrote (a headless snapshot, SaveSnapshot) back as pixels, through
// cairo, which tests use as an independent PNG reader, and holding a window's image against another
// window's or against the display's picture.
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

// How many pixels of a window differ from those of another window (-1 when their sizes differ or one
// is missing), or from the display's picture (each picture pixel against the first window pixel that
// shows it).
inline long WindowPixelsDiffering(const PngImage& window, const PngImage& other) {
    if (window.pixels.empty() || window.width != other.width || window.height != other.height) return -1;
    long count = 0;
    for (size_t i = 0; i < window.pixels.size(); i++) count += window.pixels[i] != other.pixels[i];
    return count;
}
inline long WindowDifferingFromPicture(const PngImage& window, const PngImage& picture) {
    if (window.pixels.empty() || picture.pixels.empty()) return -1;
    // The first window position that shows picture position p, where window position i shows
    // picture position floor(i * picture / window).
    const auto first = [](long p, long size, long shown) { return (p * shown + size - 1) / size; };
    long count = 0;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            count += window.At(first(x, picture.width, window.width), first(y, picture.height, window.height)) !=
                     picture.At(x, y);
    return count;
}

// A rectangle of the picture, in its pixels.
struct PictureArea {
    int x, y, width, height;
    bool Holds(long px, long py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
// How many pixels of a window differ from what it must show where something of one colour lies
// over the picture's area (a film's frame): every window pixel i shows picture position
// floor(i * picture / window), which is the colour inside the area (-1 when an image is missing).
inline long WindowDifferingFromCoveredPicture(const PngImage& window, const PngImage& picture, PictureArea area,
                                              uint32_t colour) {
    if (window.pixels.empty() || picture.pixels.empty()) return -1;
    long count = 0;
    for (int j = 0; j < window.height; j++) {
        const long py = long(j) * picture.height / window.height;
        for (int i = 0; i < window.width; i++) {
            const long px = long(i) * picture.width / window.width;
            count += window.At(i, j) != (area.Holds(px, py) ? colour : picture.At(int(px), int(py)));
        }
    }
    return count;
}
