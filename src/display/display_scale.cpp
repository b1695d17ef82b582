/*
 * Works out a display's size and scaling. ApplyKeepAspectSize and the position resolvers turn
 * script sizes and position constants into pixels. ComputeLetterbox splits an available area into
 * a scaled picture size and strips, and the region helpers scale, default and clip the drag and
 * size regions. ResizeDisplay ties these together: it changes the picture or the output size,
 * restores the geometry when the window refuses it, rebuilds the buffers, redraws or reopens the
 * window, then rescales the parts and tells the hooks. SetupDisplayBuffers runs when the buffers
 * are first built and ends in ResizeDisplay with presenting turned off.
 */
#include "display/display_scale.h"

#include <cmath>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_adapter_calls.h"
#include "display/display_life.h"
#include "display/display_monitors.h"
#include "display/display_parts.h"
#include "display/display_present.h"
#include "display/display_refresh.h"
#include "display/double_buffer.h"
#include "display/layer_system.h"
#include "display/window_present.h"
#include "gfx/bitmap.h"
#include "gfx/position.h"

namespace {

// The marker a width or height carries to follow the source's aspect ratio.
constexpr int32_t kKeepAspect = 100000;

int32_t RoundHalfEven(double v) { return int32_t(std::nearbyint(v)); }

}  // namespace

int32_t ResolveDisplayX(int32_t x, int32_t size, int32_t container) {
    return ResolveXPosition(x, size, container, 0.0, 0);
}

int32_t ResolveDisplayY(int32_t y, int32_t size, int32_t container) {
    return ResolveYPosition(y, size, container, 0.0, 0);
}

// Example: source 640 x 480, width 320, height kKeepAspect gives floor(320 * 480 / 640 + 0.5) =
// 240. The marker is positive, so it passes the size check. With no marker the sizes are returned
// unchanged.
int ApplyKeepAspectSize(int32_t sourceWidth, int32_t sourceHeight, int32_t* width, int32_t* height) {
    if (*width == kKeepAspect && *height == kKeepAspect) return ERR_WRONGUSAGE;
    if (*width <= 0 || *height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return ERR_BADDIMENSIONS;
    // The kept size rounds a fraction of .5 or more up.
    double kept;
    if (*width == kKeepAspect)
        kept = std::floor(double(*height) * sourceWidth / sourceHeight + 0.5);
    else if (*height == kKeepAspect)
        kept = std::floor(double(*width) * sourceHeight / sourceWidth + 0.5);
    else
        return 0;
    // Refuses a kept size that rounds to 0 before the cast: source 1 x 1000, height 1 gives
    // floor(0.001 + 0.5) = 0. It also refuses one beyond int32_t.
    if (!(kept >= 1 && kept <= INT32_MAX)) return ERR_BADDIMENSIONS;
    (*width == kKeepAspect ? *width : *height) = int32_t(kept);
    return 0;
}

// Example: area 800 x 600, picture 400 x 200 gives sh = 0.5 * 800 = 400, which fits, so the size
// is 800 x 400 with strips of 100 at the top and bottom. An odd remainder goes to the right or
// bottom: dx 5 gives left 2 and right 3.
void ComputeLetterbox(qzDisplay* d, const qzBGPic* pic, int32_t w, int32_t h) {
    d->letterboxLeft = d->letterboxTop = d->letterboxRight = d->letterboxBottom = 0;
    // The strips are zeroed first, so these early cases never keep stale strips: the scaled size
    // is then the whole area.
    if (!(d->flags & QZ_DISPF_KEEPPROPORTIONS) || !pic || pic->mask || pic->alpha || pic->scaledWidth < 1 ||
        pic->scaledHeight < 1) {
        d->scaledWidth = w;
        d->scaledHeight = h;
        return;
    }
    const double pw = pic->scaledWidth, ph = pic->scaledHeight;
    int32_t sw = w;
    // Fits the width first. When the resulting height is taller than the area, it fits the height
    // instead. The casts truncate.
    int32_t sh = int32_t(ph / pw * w);
    if (h < sh) {
        sh = h;
        sw = int32_t(pw / ph * h);
    }
    const int32_t dx = w - sw, dy = h - sh;
    d->scaledWidth = sw;
    d->scaledHeight = sh;
    d->letterboxLeft = dx / 2;
    d->letterboxTop = dy / 2;
    d->letterboxRight = dx - d->letterboxLeft;
    d->letterboxBottom = dy - d->letterboxTop;
}

// Each region's first and last pixel are scaled and rounded on their own, and the size is taken
// between them. Example: x 10, width 5, scaleX 1.5 gives x 15 and last 21, so width 7. Scaling
// always starts from the script's lists, so repeated rescales do not compound.
void ScaleDisplayRegions(qzDisplay* d) {
    auto scale = [d](const qzRegion* from, qzRegion* to, int32_t count) {
        for (int32_t i = 0; i < count; i++) {
            const qzRegion& r = from[i];
            qzRegion s = r;
            s.x = RoundHalfEven(r.x * d->scaleX);
            s.y = RoundHalfEven(r.y * d->scaleY);
            s.width = RoundHalfEven((double(r.x) + r.width - 1) * d->scaleX) - s.x + 1;
            s.height = RoundHalfEven((double(r.y) + r.height - 1) * d->scaleY) - s.y + 1;
            to[i] = s;
        }
    };
    if (d->dragRegionsGiven) scale(d->dragRegionsScript, d->dragRegions, d->dragRegionCount);
    if (d->sizeRegionsGiven) scale(d->sizeRegionsScript, d->sizeRegions, d->sizeRegionCount);
}

// The size is cut against the original position first, then the position is pulled inside, then
// the size is raised to 1. Example: display 100 wide, x 120, width 10 gives width -20, then x 99,
// then width 1, a one-pixel column at the edge.
void ClipDisplayRegions(const qzDisplay* d, qzRegion* regions, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        qzRegion& r = regions[i];
        if (r.width > d->width - r.x) r.width = d->width - r.x;
        if (r.height > d->height - r.y) r.height = d->height - r.y;
        if (r.x >= d->width) r.x = d->width - 1;
        if (r.y >= d->height) r.y = d->height - 1;
        if (r.width < 1) r.width = 1;
        if (r.height < 1) r.height = 1;
    }
}

// The defaults are built from the current size, so they follow each resize. Their leading 14 is
// the box type that ReadRegionTable requires.
void ApplyDefaultRegions(qzDisplay* d) {
    if (!d->dragRegionsGiven) {
        d->dragRegions[0] = {14, 0, 0, d->width, 15};
        d->dragRegionCount = 1;
    }
    if (!d->sizeRegionsGiven) {
        d->sizeRegions[0] = {14, d->width - 10, d->height - 10, 10, 10};
        d->sizeRegionCount = 1;
    }
    ClipDisplayRegions(d, d->dragRegions, d->dragRegionCount);
    ClipDisplayRegions(d, d->sizeRegions, d->sizeRegionCount);
}

// Centres the outer size (client plus borders) inside the monitor and offsets it by the monitor's
// origin, adding in 64 bits before narrowing. A monitor error leaves the display untouched.
int CenterFullScreenDisplay(qzDisplay* d) {
    int32_t mx = 0, my = 0, mw = 0, mh = 0;
    int error = GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
    if (error) return error;
    d->x = int32_t(int64_t(ResolveDisplayX(QZ_POS_CENTER, d->width + d->borderHorizontal, mw)) + mx);
    d->y = int32_t(int64_t(ResolveDisplayY(QZ_POS_CENTER, d->height + d->borderVertical, mh)) + my);
    d->centerOnMonitorX = d->centerOnMonitorY = 0;
    return 0;
}

// The window must take its size before the regions are made, because the default and clipped
// regions depend on d->width and d->height.
int ApplyDisplayGeometry(qzDisplay* display, int sizeUnchanged) {
    if (!sizeUnchanged) {
        if (int error = SizeMoveDisplayWindow(display)) return error;
    }
    ApplyDefaultRegions(display);
    UpdateDisplayWindowSettings(display);
    return 0;
}

// Three paths. Layer scaling with an output size and a new script size only rescales the picture's
// layers and keeps the window. Otherwise the geometry changes with a rollback on failure, then
// come the picture, the buffers and the window. All paths end with text margins, parts and the
// resize notice.
int ResizeDisplay(VmState* state, qzDisplay* d, int32_t x, int32_t y, int32_t width, int32_t height, int setPictureSize,
                  int smooth, int noPresent, int noHookNotice) {
    qzBGPic* pic = d->bgpic;
    if (!pic) return ERR_BITMAP;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    const int32_t oldWidth = d->width, oldHeight = d->height;
    const bool scaleMode = d->autoScale || d->layerScale;
    // Nonzero scaled sizes mean the output is scaled to a size of its own.
    const bool scaled = d->scaledWidth && d->scaledHeight;
    // Double buffering that a selection parks keeps its buffers at the display's size as well.
    const bool doubleBuffered = d->doubleBuffer || d->doubleBufferSelectParked;
    // Runs before anything changes, so its error leaves the display as it was.
    int error = DisplayPartsPictureModify(state, pic);
    if (error) return error;

    if (d->layerScale && setPictureSize && scaled) {
        if (width != pic->scaledWidth || height != pic->scaledHeight) {
            error = ScaleBGPicCore(state, pic, width, height, smooth);
            if (!error) error = AutoScaleBGPic(state, d, pic, 1);
            if (error) return error;
            if (!noPresent) RefreshDisplay(state, d, QZ_REFRESH_WHILEHIDDEN);
        }
    } else {
        // Geometry, as it was for a window that cannot take the new one.
        const qzDisplay was = *d;
        // Output size only: in a scale mode the letterbox is recomputed for width x height.
        if (!setPictureSize) {
            d->width = width;
            d->height = height;
            if (scaleMode) ComputeLetterbox(d, pic, width, height);
        } else if (!d->autoScale) {
            int32_t mx = 0, my = 0, mw = 0, mh = 0;
            error = GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
            if (error) return error;
            d->width = width;
            d->height = height;
            if (x == QZ_KEEPPOSITION)
                x = d->x;
            else
                x = int32_t(int64_t(ResolveDisplayX(x, width + d->borderHorizontal, mw)) + mx);
            if (y == QZ_KEEPPOSITION)
                y = d->y;
            else
                y = int32_t(int64_t(ResolveDisplayY(y, height + d->borderVertical, mh)) + my);
            d->x = x;
            d->y = y;
            d->centerOnMonitorX = d->centerOnMonitorY = 0;
        }
        if (d->fullScreen) error = CenterFullScreenDisplay(d);
        // A window shaped by its picture (at its scale, or by the picture's own mask or alpha
        // channel) takes the new shape when it opens again.
        const bool shaped = d->shapeMask || d->shapeAlpha || pic->mask || pic->alpha;
        // A shaped window skips this and is reopened further on.
        if (!error && !shaped && !noPresent) error = ApplyDisplayGeometry(d, 0);
        if (error) {
            d->x = was.x;
            d->y = was.y;
            d->width = was.width;
            d->height = was.height;
            d->scaledWidth = was.scaledWidth;
            d->scaledHeight = was.scaledHeight;
            d->letterboxLeft = was.letterboxLeft;
            d->letterboxTop = was.letterboxTop;
            d->letterboxRight = was.letterboxRight;
            d->letterboxBottom = was.letterboxBottom;
            d->centerOnMonitorX = was.centerOnMonitorX;
            d->centerOnMonitorY = was.centerOnMonitorY;
            return error;
        }

        // The picture.
        if (d->layerScale && !setPictureSize) {
            if (d->scaledWidth == pic->scaledWidth && d->scaledHeight == pic->scaledHeight) {
                UnscaleBGPic(pic);
                DisplayPartsPictureUnscaled(state, pic);
                d->scaleX = d->scaleY = 1.0;
                error = SetDisplayBGPicBuffers(d, pic);
            } else {
                error = AutoScaleBGPic(state, d, pic, 1);
            }
        } else if (!d->autoScale || setPictureSize) {
            error = ScaleBGPicCore(state, pic, width, height, smooth);
            if (!error && !d->autoScale) error = SetDisplayBGPicBuffers(d, pic);
            if (!error && d->autoScale) {
                if (scaled) {
                    // Example: output 800 wide, new picture width 400 gives scaleX 2.0.
                    d->scaleX = double(d->scaledWidth) / width;
                    d->scaleY = double(d->scaledHeight) / height;
                }
                error = SetDisplayBGPicBuffers(d, pic);
            }
        } else {
            // Auto scaling with a new output size: the shape bitmaps are rebuilt from the
            // picture's mask or alpha at the new factors. At factor 1 none are kept.
            DeleteMaskBitMap(d->shapeMask);
            DeleteAlphaBitMap(d->shapeAlpha);
            d->shapeMask = d->shapeAlpha = nullptr;
            d->scaleX = double(d->scaledWidth) / pic->scaledWidth;
            d->scaleY = double(d->scaledHeight) / pic->scaledHeight;
            if ((d->scaleX != 1.0 || d->scaleY != 1.0) && (pic->mask || pic->alpha))
                error = ScaleDisplayShape(d, pic, &d->shapeMask, &d->shapeAlpha);
            if (!error) error = SetDisplayBGPicBuffers(d, pic);
        }
        if (error) return error;

        // Buffers.
        if (!doubleBuffered) {
            qzBitMap* shown = GetBGPicDisplayBitmap(state, d, pic);
            // An auto-scaled display whose shown bitmap is the display buffer gets its layers
            // redrawn into the second buffer at the picture's size.
            if (d->autoScale && scaled && shown == d->displayBuffer)
                RedrawPictureLayers(state, d, pic, d->secondBuffer, 0, 0, pic->width, pic->height, 4);
        } else {
            error = ResizeDoubleBuffer(state, d, pic->width, pic->height);
            if (error) return error;
        }

        // The window.
        if (!noPresent) {
            if (!shaped) {
                // Strips first, then the picture over the rest. Hooks are skipped because the
                // resize notice follows.
                FillDisplayBorders(d);
                if (doubleBuffered) {
                    error = PresentDoubleBuffer(state, d, QZ_PRESENT_NOHOOKS | QZ_PRESENT_WHILEHIDDEN);
                } else {
                    qzBitMap* shown = GetBGPicDisplayBitmap(state, d, pic);
                    PresentPictureRect(d, shown, 0, 0, pic->width, pic->height,
                                       QZ_PRESENT_WHOLEPICTURE | 8 | QZ_PRESENT_NOHOOKS | QZ_PRESENT_WHILEHIDDEN);
                }
                // The whole window was drawn over what plays on it: a paused film shows its frame
                // again (a display that scales has its films placed anew and drawn below).
                if (!scaleMode) DisplayPartsRedraw(d);
            } else if (d->state != QZ_DISPSTATE_CLOSED) {
                // The window opens again with the new shape; one the script has hidden stays hidden.
                const bool hidden = d->state == QZ_DISPSTATE_HIDDEN;
                // Closing keeps the objects. A hidden display is realized without activation and
                // hidden again.
                error = CloseDisplayCore(state, d, nullptr, QZ_CLOSE_KEEPOBJECTS);
                if (!error) error = RealizeDisplay(state, d, hidden ? 0 : d->activateOnOpen, 1);
                if (!error && hidden) {
                    error = ShowHideDisplayWindow(d, 0);
                    if (!error) d->state = QZ_DISPSTATE_HIDDEN;
                }
            }
            if (error) return error;
        }
    }

    // Text margins and videos.
    if (d->outputKind == QZ_OUTPUT_DISPLAY) {
        ResetTextMargins(d, pic);
    } else {
        // Outputs other than the display get zeros and the picture's last scaled column.
        d->savedText[0] = d->savedText[1] = d->savedText[2] = 0;
        d->savedText[3] = pic->scaledWidth - 1;
    }
    if (scaleMode) DisplayPartsRescale(state, d, QZ_PRESENT_NOHOOKS);
    // Compared with the size at entry, so a resize that ends at the same size sends no notice.
    if (!noHookNotice && (d->width != oldWidth || d->height != oldHeight))
        NotifyDisplayHooksResize(d, d->width, d->height);
    return 0;
}

// Returns after the plain buffers when the display does not scale. Fit scaling puts the window at
// the monitor's origin with a client size of the monitor minus the borders. The borders are worked
// out first when unknown, because the fit subtracts them.
int SetupDisplayBuffers(VmState* state, qzDisplay* d) {
    int error = SetDisplayBGPicBuffers(d, d->bgpic);
    if (error) return error;
    if (!d->autoScale && !d->layerScale) return 0;
    bool fitted = false;
    int32_t fitWidth = 0, fitHeight = 0;
    if (d->flags & QZ_DISPF_FITSCALE) {
        int32_t mx = 0, my = 0, mw = 0, mh = 0;
        error = GetDisplayMonitorRect(d, &mx, &my, &mw, &mh);
        if (error) return error;
        if (!d->bordersKnown) DetermineBorderSizes(d);
        d->x = mx;
        d->y = my;
        d->centerOnMonitorX = d->centerOnMonitorY = 0;
        fitWidth = mw - d->borderHorizontal;
        fitHeight = mh - d->borderVertical;
        d->width = fitWidth;
        d->height = fitHeight;
        ComputeLetterbox(d, d->bgpic, fitWidth, fitHeight);
        fitted = true;
    }
    // No scaled size (neither tag, fit nor letterbox gave one) needs no resize.
    if (!d->scaledWidth || !d->scaledHeight) return 0;
    // With proportions kept, the whole fit area is the output and ResizeDisplay letterboxes inside
    // it. Example: 1920 x 1080 with no borders, picture 640 x 480, gives 1440 x 1080 and strips of
    // 240. noPresent 1, because the window is not shown yet.
    if (fitted && (d->flags & QZ_DISPF_KEEPPROPORTIONS))
        return ResizeDisplay(state, d, 0, 0, fitWidth, fitHeight, 0, d->smoothScale, 1, 0);
    return ResizeDisplay(state, d, 0, 0, d->scaledWidth, d->scaledHeight, 0, d->smoothScale, 1, 0);
}
