/*
 * Draws one swirl or ripple frame onto a locked bitmap. Each front-end clips the size to the lock,
 * allocates the lookup tables, and fills a zeroed job from the lock and the optional mask and
 * alpha planes. It then builds the tables and picks the 32-bit or 16-bit pixel routine by bytes
 * per pixel. The tables are freed on every path after allocation.
 */
#include "gfx/wave_bitmap.h"

#include <cmath>

#include "base/error_codes.h"
#include "gfx/effect_lock.h"
#include "gfx/ripple.h"
#include "gfx/swirl.h"
#include "gfx/wave_tables.h"
#include "platform/os_alloc.h"

namespace {

// Gathers the pixel pointer and row bytes of the mask and alpha planes; a null bitmap leaves its
// pointer null and its row bytes 0.
struct Planes {
    uint8_t* mask = nullptr;
    int maskBytes = 0;
    uint8_t* alpha = nullptr;
    int alphaBytes = 0;
    Planes(qzBitMap* m, qzBitMap* a) {
        if (m) {
            mask = (uint8_t*)QueryBitMapAttr(m, BMATTR_MASKPIXELS);
            maskBytes = (int)QueryBitMapAttr(m, BMATTR_MASKBYTESPERROW);
        }
        if (a) {
            alpha = (uint8_t*)QueryBitMapAttr(a, BMATTR_ALPHAPIXELS);
            alphaBytes = (int)QueryBitMapAttr(a, BMATTR_ALPHABYTESPERROW);
        }
    }
};

}  // namespace

int SwirlBitMap(qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha, int width, int height, int angle) {
    BitMapLock lock(bitmap, 0);
    if (!lock.ok) return ERR_LOCKBMAP;
    ClipToLock(lock.info, &width, &height);
    // An undrawable lock or an empty clipped area is not an error: 0 is returned and nothing is
    // drawn.
    if (!LockIsDrawable(lock.info) || width < 1 || height < 1) return 0;
    // One block holds both tables: the sine in the first kWaveTableSize doubles, the cosine right
    // after.
    double* tables = (double*)OsAlloc(sizeof(double) * kWaveTableSize * 2, 0);
    if (!tables) return ERR_MEM;
    Planes planes(mask, alpha);
    // Zeroing leaves source, second and sourceMask null, so the frame works from a copy of the
    // destination.
    qzSwirlJob job{};
    job.destination = lock.info.pixels;
    job.destRowLength = lock.info.rowLength;
    job.sine = tables, job.cosine = tables + kWaveTableSize;
    job.format = lock.info.pixelFormat;
    job.width = width, job.height = height;
    job.destAlpha = planes.alpha, job.destAlphaBytesPerRow = planes.alphaBytes;
    job.destMask = planes.mask, job.destMaskBytesPerRow = planes.maskBytes;
    BuildSwirlTables(&job);
    // Any pixel size other than 4 bytes goes to the 16-bit routine.
    const bool drawn = lock.info.bytesPerPixel == 4 ? SwirlPixels32(&job, angle) : SwirlPixels16(&job, angle);
    OsFree(tables);
    return drawn ? 0 : ERR_MEM;
}

int RippleBitMap(qzBitMap* bitmap, qzBitMap* mask, qzBitMap* alpha, int width, int height, double wavelength,
                 double amplitude, double phase, double centerX, double centerY) {
    BitMapLock lock(bitmap, 0);
    if (!lock.ok) return ERR_LOCKBMAP;
    ClipToLock(lock.info, &width, &height);
    if (!LockIsDrawable(lock.info) || width < 1 || height < 1) return 0;
    // The centre fractions become pixels, e.g. 0.5 of width 101 gives floor(50.5) = 50.
    double cx = std::floor(centerX * width), cy = std::floor(centerY * height);
    // Refuses non-finite centres and centres over a million pixels away, so the int casts and
    // squares below stay in range.
    if (!std::isfinite(cx) || !std::isfinite(cy) || std::fabs(cx) > 1e6 || std::fabs(cy) > 1e6) return ERR_WRONGUSAGE;
    double* sine = (double*)OsAlloc(sizeof(double) * kWaveTableSize, 0);
    int32_t* distances = (int32_t*)OsAlloc(sizeof(int32_t) * (size_t)width * height, 0);
    if (!sine || !distances) {
        OsFree(sine);
        OsFree(distances);
        return ERR_MEM;
    }
    // The farthest corner sets the decay radius, so every pixel lies inside it.
    double fx = std::fmax(std::fabs(cx), std::fabs(width - 1 - cx));
    double fy = std::fmax(std::fabs(cy), std::fabs(height - 1 - cy));
    Planes planes(mask, alpha);
    qzRippleJob job{};
    job.destination = lock.info.pixels;
    job.destRowLength = lock.info.rowLength;
    job.distances = distances;
    job.sine = sine;
    job.wavelength = wavelength;
    job.amplitude = amplitude;
    job.width = width, job.height = height;
    job.format = lock.info.pixelFormat;
    job.destAlpha = planes.alpha, job.destAlphaBytesPerRow = planes.alphaBytes;
    job.destMask = planes.mask, job.destMaskBytesPerRow = planes.maskBytes;
    job.centerX = (int)cx, job.centerY = (int)cy;
    // For example, width 100, height 50 and centre 0.5, 0.5 give cx 50 and cy 25, so fx = 50 and
    // fy = 25; sqrt(3125) ≈ 55.9 rounds up to 56, plus 1 makes 57.
    job.radius = (int)std::ceil(std::sqrt(fx * fx + fy * fy)) + 1;
    job.phase = phase;
    BuildRippleTable(&job);
    const bool drawn = lock.info.bytesPerPixel == 4 ? RipplePixels32(&job, -1) : RipplePixels16(&job, -1);
    OsFree(sine);
    OsFree(distances);
    return drawn ? 0 : ERR_MEM;
}
