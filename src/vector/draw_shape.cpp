// DrawShape, its builders and delivery, lines of any thickness, and the shape layers' side of
// the renderer.
#include "vector/draw_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/error_codes.h"
#include "display/display.h"
#include "display/display_blit.h"
#include "display/display_parts.h"
#include "display/output_delivery.h"
#include "display/safe_blt.h"
#include "gfx/blit.h"
#include "gfx/clip_region.h"
#include "image/image_display.h"
#include "image/output_select.h"
#include "layers/layer_filters.h"
#include "vector/shape.h"
#include "vector/shape_layer.h"
#include "vector/shape_line.h"

namespace {

// A size or width scaled by a matrix element, rounded to nearest and kept inside 32 bits (the
// clamps that follow bring it into range).
int32_t ScaleSize(int32_t value, double factor) {
    const double v = std::nearbyint((double)value * std::fabs(factor));
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return (int32_t)v;
}

// Step 9: the bitmaps go back to the caller, into a new layer, or, with the filters and the
// transparency of the options applied, into the output.
int Deliver(VmState* state, const qzShape* shape, const qzDrawState* drawn, const qzLayerTags* tags, bool toLayer,
            uint32_t mode, qzShapeBitmaps* made, qzShapeBitmaps* out) {
    if (mode & DRAWSHAPE_FORLAYER) {
        if (out) {
            *out = *made;
            *made = qzShapeBitmaps();
            return 0;
        }
        FreeShapeBitmaps(made);
        return 0;
    }
    int error = 0;
    if (toLayer) {
        error = AddShapeLayer(state, shape, drawn, tags, made);
    } else if (!(mode & DRAWSHAPE_NOBLIT)) {
        error =
            ApplyDrawTagFilters(shape->layerTags, made->bitmap, &made->mask, &made->alpha, made->width, made->height);
        if (!error)
            DeliverToOutput(state, {.bitmap = made->bitmap,
                                    .mask = made->mask,
                                    .alpha = made->alpha,
                                    .bitmapWidth = made->width,
                                    .bitmapHeight = made->height,
                                    .x = made->x,
                                    .y = made->y,
                                    .width = made->width,
                                    .height = made->height});
    }
    FreeShapeBitmaps(made);
    return error;
}

// Where a thin line goes straight into the output's pixels: the display's (OutputPixels), or the
// back bitmap of the display's software double buffer or the bitmap of a background picture
// selected for drawing, which take the line as the display does when no mask or alpha channel of
// them is kept in step; nothing for any other output.
qzOutputPixels DirectLinePixels(const qzBlitDisplayInfo& info) {
    const qzOutputPixels pixels = OutputPixels();
    const qzDisplay* display = CurrentDisplay();
    const bool backBitmap = info.doubleBuffer && !info.hardwareDoubleBuffer;
    if (pixels.first || !(backBitmap || PictureSelectedForDrawing(display)) || info.outputKind != QZ_OUTPUT_BITMAP ||
        !info.outputBitmap || info.outputMask || info.outputAlpha)
        return pixels;
    return {info.outputBitmap, nullptr, info.targetWidth, info.targetHeight};
}

// The current output is a selected mask or alpha channel.
bool OutputTakesChannelOnly() {
    qzBlitDisplayInfo info;
    return DescribeBlitDisplay(nullptr, &info) &&
           (info.outputKind == QZ_OUTPUT_MASK || info.outputKind == QZ_OUTPUT_ALPHA);
}

}  // namespace

bool ShapesGoToLayers() { return ShapeLayerKindsInstalled() && OutputTakesLayers(); }

int ClearOutputLayers(VmState* state) {
    if (!ShapesGoToLayers()) return -1;
    return ClearPictureLayers(state, CurrentBGPic());
}

void ApplyDrawStateToLayer(qzDrawState* copy, qzLayerTags* tags, uint32_t* color) {
    if (copy->formStyle & FORM_EDGE) {
        tags->border.border = 1;
        tags->border.bordercolor = copy->edgeColor;
        tags->border.bordersize = copy->edgeSize;
        copy->formStyle &= ~FORM_EDGE;
    }
    if (copy->formStyle & FORM_SHADOW) {
        tags->shadow.shadow = 1;
        tags->shadow.shadowcolor = LayerShadowColour(copy->shadowColor);
        tags->shadow.shadowsize = copy->shadowSize;
        tags->shadow.shadowdir = copy->shadowDirection;
        copy->formStyle &= ~FORM_SHADOW;
    }
    if (copy->fillStyle == FILLNONE && copy->lineWidth > 1) {
        tags->border.border = 1;
        tags->border.bordercolor = *color & 0xFFFFFF;
        tags->border.bordersize = std::max(1, copy->lineWidth / 2);
        copy->lineWidth = 1;
    }
    if (*color >> 24) {
        tags->transparency = (int32_t)(*color >> 24);
        *color &= 0xFFFFFF;
    }
    tags->effects = tags->hidden || tags->transparency || HasEnabledFilter(tags->filters) || tags->shadow.shadow ||
                            tags->border.border
                        ? 1
                        : 0;
}

int DrawShape(VmState* state, qzShape* shape, uint32_t mode, qzShapeBitmaps* out) {
    // A selected brush, mask or alpha channel is looked up again before the first draw into it.
    if (!(mode & (DRAWSHAPE_RERENDER | DRAWSHAPE_FORLAYER))) {
        int error = UpdateSelectedOutput(state);
        if (error) return error;
    }
    qzDrawState copy = shape->drawState ? *shape->drawState : qzDrawState();
    qzLayerTags tags;
    if (shape->layerTags)
        tags = *shape->layerTags;
    else
        CopyDefaultLayerTags(&tags);
    const bool toLayer = !(mode & (DRAWSHAPE_RERENDER | DRAWSHAPE_FORLAYER)) && ShapesGoToLayers();
    const qzShapeTransform* given = shape->transform;
    qzShapeTransform identity;
    uint32_t color = shape->color;
    if (toLayer) {
        // The layer draws its edge, shadow, transparency and transform itself.
        ApplyDrawStateToLayer(&copy, &tags, &color);
        if (given && !IsIdentityMatrix(given->matrix)) {
            identity.anchorX = given->anchorX;
            identity.anchorY = given->anchorY;
            shape->transform = &identity;
        }
    } else if (given) {
        copy.shadowSize = ScaleSize(copy.shadowSize, given->matrix[0]);
        if (!(mode & DRAWSHAPE_SCALEDLINE)) copy.lineWidth = ScaleSize(copy.lineWidth, given->matrix[0]);
    }
    ClampDrawState(&copy);
    const uint32_t scriptColor = shape->color;
    shape->color = color;
    qzShapeBitmaps made;
    qzShapeBitmapsOwner owner{&made};
    int error = 0;
    if (shape->kind == SHAPE_LINE) {
        const int thickness = ClampLineThickness(shape->thickness);
        // A selected mask or alpha channel takes the pixels a line covers: a one-pixel line is the
        // plain pen line, opaque, so that the pixels beside it stay as they are.
        const bool pen = thickness == 1 && !toLayer && !(mode & DRAWSHAPE_FORLAYER) && OutputTakesChannelOnly();
        const bool antialias = !pen && (copy.formStyle & FORM_ANTIALIAS) != 0;
        if (shape->blockWidth > 0)
            error = RenderBlockLineOffscreen(shape->x1, shape->y1, shape->x2, shape->y2, shape->blockWidth,
                                             shape->blockHeight, pen ? color & 0xFFFFFF : color, antialias, &made);
        else
            error = RenderLineOffscreen(shape->x1, shape->y1, shape->x2, shape->y2, pen ? color & 0xFFFFFF : color,
                                        thickness, antialias, &made);
    } else {
        error = RenderShapeOffscreen(state, shape, &copy, shape->x, shape->y, &made);
    }
    shape->transform = given;
    if (!error) error = Deliver(state, shape, &copy, &tags, toLayer, mode, &made, out);
    shape->color = scriptColor;
    return error;
}

uint32_t ChooseShapeOffscreen(const qzShape* shape, const qzDrawState* drawState, bool modernCurves) {
    const bool antialias = (drawState->formStyle & FORM_ANTIALIAS) != 0;
    switch (shape->kind) {
    case SHAPE_BOX: {
        const bool rounded = BoxHasRoundedCorners(shape->corners, shape->width, shape->height);
        if (rounded && antialias && modernCurves) return 0;
        const bool transformed = shape->transform && !IsIdentityMatrix(shape->transform->matrix);
        const bool wideOutline = drawState->fillStyle == FILLNONE && drawState->lineWidth >= 2;
        return rounded || transformed || wideOutline || antialias ? 1 : 0;
    }
    case SHAPE_CIRCLE:
    case SHAPE_ELLIPSE:
    case SHAPE_ARC: return !modernCurves || !antialias ? 1 : 0;
    default: return 1;
    }
}

int DrawBoxShape(VmState* state, qzShape* shape, int width, int height, const int corners[4], bool modernCurves,
                 uint32_t mode) {
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    shape->kind = SHAPE_BOX;
    shape->width = width;
    shape->height = height;
    for (int i = 0; i < 4; i++) shape->corners[i] = std::clamp(corners[i], 0, 100);
    const qzDrawState ds = shape->drawState ? *shape->drawState : qzDrawState();
    shape->modernCurves = modernCurves;
    shape->offscreen = ChooseShapeOffscreen(shape, &ds, modernCurves);
    return DrawShape(state, shape, mode, nullptr);
}

namespace {

// Ellipses, circles and arcs: the curve's fields, its off-screen flag, then DrawShape.
int DrawCurveShape(VmState* state, qzShape* shape, int kind, int rx, int ry, int start, int end, int clockwise,
                   bool modernCurves, uint32_t mode) {
    // 2 r + 1 must stay a 32-bit size; such a shape could never be allocated anyway.
    if (rx > 0x3FFFFFFE || ry > 0x3FFFFFFE) return ERR_BITMAP;
    shape->kind = kind;
    shape->rx = rx;
    shape->ry = ry;
    shape->width = 2 * rx + 1;
    shape->height = 2 * ry + 1;
    shape->startAngle = start;
    shape->endAngle = end;
    shape->clockwise = clockwise;
    const qzDrawState ds = shape->drawState ? *shape->drawState : qzDrawState();
    shape->modernCurves = modernCurves;
    shape->offscreen = ChooseShapeOffscreen(shape, &ds, modernCurves);
    return DrawShape(state, shape, mode, nullptr);
}

}  // namespace

int DrawEllipseShape(VmState* state, qzShape* shape, int kind, int rx, int ry, bool modernCurves, uint32_t mode) {
    if (rx < 1 || ry < 1) return ERR_WRONGUSAGE;
    return DrawCurveShape(state, shape, kind, rx, ry, 0, 360, 1, modernCurves, mode);
}

int DrawArcShape(VmState* state, qzShape* shape, int rx, int ry, int start, int end, int clockwise, bool modernCurves,
                 uint32_t mode) {
    if (rx < 1 || ry < 1 || start < 0 || end < 0) return ERR_WRONGUSAGE;
    if (start == end) return 0;
    return DrawCurveShape(state, shape, SHAPE_ARC, rx, ry, start, end, clockwise, modernCurves, mode);
}

int DrawPolygonShape(VmState* state, qzShape* shape, const qzShapePoint* points, int count, int width, int height,
                     uint32_t mode) {
    if (count < 2 || width < 1 || height < 1) return ERR_WRONGUSAGE;
    shape->kind = SHAPE_POLYGON;
    shape->points = points;
    shape->count = count;
    shape->width = width;
    shape->height = height;
    shape->offscreen = 1;
    return DrawShape(state, shape, mode, nullptr);
}

int DrawLineCore(VmState* state, qzShape* shape, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int thickness,
                 uint32_t mode, qzShapeBitmaps* out) {
    if (!(mode & (DRAWSHAPE_RERENDER | DRAWSHAPE_FORLAYER))) {
        int error = UpdateSelectedOutput(state);
        if (error) return error;
    }
    const qzDrawState ds = shape->drawState ? *shape->drawState : qzDrawState();
    const bool toLayer = !(mode & (DRAWSHAPE_RERENDER | DRAWSHAPE_FORLAYER)) && ShapesGoToLayers();
    const qzShapeTransform* t = shape->transform;
    int64_t thick = thickness;
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    int64_t blockWidth = 0, blockHeight = 0;
    const double* m = t ? t->matrix : nullptr;
    if (m && !IsIdentityMatrix(m) && !toLayer && thickness == 1 && m[1] == 0 && m[2] == 0 && m[0] > 0 && m[3] > 0) {
        // A one-pixel line scaled without a turn covers its pixels scaled, as a brush or a box of
        // its size scaled alike: each pixel a block of trunc(factor) pixels, the line across
        // trunc(size x factor), its top-left pixel where the matrix takes it about the anchor.
        const int64_t left = std::min(ax, bx), top = std::min(ay, by);
        const int w = (int)std::min<int64_t>(std::llabs(bx - ax) + 1, INT32_MAX);
        const int h = (int)std::min<int64_t>(std::llabs(by - ay) + 1, INT32_MAX);
        int64_t mx, my;
        TransformPointAboutAnchor(0, 0, w, h, m, t->anchorX, t->anchorY, &mx, &my);
        const auto scaled = [](double size, double factor) {
            return (int64_t)std::clamp(std::trunc(size * factor), 1.0, (double)INT32_MAX);
        };
        blockWidth = scaled(1, m[0]), blockHeight = scaled(1, m[3]);
        const int64_t acrossX = scaled(w, m[0]) - blockWidth, acrossY = scaled(h, m[3]) - blockHeight;
        ax = left + mx + (ax > left ? acrossX : 0), bx = left + mx + (bx > left ? acrossX : 0);
        ay = top + my + (ay > top ? acrossY : 0), by = top + my + (by > top ? acrossY : 0);
        if (blockWidth == 1 && blockHeight == 1) blockWidth = blockHeight = 0;
    } else if (m && !IsIdentityMatrix(m) && !toLayer) {
        // The ends turn about the anchor of the line's box.
        const int64_t left = std::min(ax, bx), top = std::min(ay, by);
        const int w = (int)std::min<int64_t>(std::llabs(bx - ax) + 1, INT32_MAX);
        const int h = (int)std::min<int64_t>(std::llabs(by - ay) + 1, INT32_MAX);
        int64_t mx, my;
        TransformPointAboutAnchor(ax - left, ay - top, w, h, t->matrix, t->anchorX, t->anchorY, &mx, &my);
        ax = left + mx, ay = top + my;
        TransformPointAboutAnchor(bx - left, by - top, w, h, t->matrix, t->anchorX, t->anchorY, &mx, &my);
        bx = left + mx, by = top + my;
        thick = ScaleSize((int32_t)std::clamp<int64_t>(thick, INT32_MIN, INT32_MAX), t->matrix[0]);
    }
    for (int64_t* v : {&ax, &ay, &bx, &by}) *v = std::clamp<int64_t>(*v, INT32_MIN / 2, INT32_MAX / 2);
    shape->kind = SHAPE_LINE;
    shape->thickness = ClampLineThickness(thick);
    shape->x1 = (int32_t)ax, shape->y1 = (int32_t)ay, shape->x2 = (int32_t)bx, shape->y2 = (int32_t)by;
    shape->x = (int32_t)std::min(ax, bx);
    shape->y = (int32_t)std::min(ay, by);
    shape->blockWidth = (int32_t)blockWidth, shape->blockHeight = (int32_t)blockHeight;
    shape->width = (int32_t)std::min<int64_t>(std::llabs(bx - ax) + std::max<int64_t>(blockWidth, 1), INT32_MAX);
    shape->height = (int32_t)std::min<int64_t>(std::llabs(by - ay) + std::max<int64_t>(blockHeight, 1), INT32_MAX);
    const bool antialias = (ds.formStyle & FORM_ANTIALIAS) != 0;
    qzBlitDisplayInfo info;
    const bool haveOutput = DescribeBlitDisplay(nullptr, &info);
    // A shaped clip region is applied by the blit of the off-screen path.
    const bool shapedClip = haveOutput && info.clipRegion && info.clipRegion->mask;
    const qzOutputPixels pixels = DirectLinePixels(info);
    if (!(mode & (DRAWSHAPE_FORLAYER | DRAWSHAPE_NOBLIT)) && shape->thickness == 1 && !blockWidth && !antialias &&
        !(shape->color >> 24) && pixels.first && !toLayer && !shapedClip) {
        // A thin opaque line goes straight into the display's, its double buffer's or the
        // picture's pixels, clipped to the clip box within the picture.
        const qzClipBox clip = ClipBoxOf(info.clipRegion, pixels.width, pixels.height);
        int32_t cx1 = shape->x1, cy1 = shape->y1, cx2 = shape->x2, cy2 = shape->y2;
        if (clip.width < 1 || clip.height < 1 ||
            !ClipSegmentAxis(&cx1, &cy1, &cx2, &cy2, clip.x, clip.x + clip.width - 1) ||
            !ClipSegmentAxis(&cy1, &cx1, &cy2, &cx2, clip.y, clip.y + clip.height - 1))
            return 0;
        const int left = std::min(cx1, cx2), top = std::min(cy1, cy2);
        const int w = std::abs(cx2 - cx1) + 1, h = std::abs(cy2 - cy1) + 1;
        if (!DisplayPartsCoverArea(left, top, left + w - 1, top + h - 1)) {
            const uint32_t rgb = shape->color & 0xFFFFFF;
            DrawBitMapLine(pixels.first, cx1, cy1, cx2, cy2, rgb);
            if (pixels.mirror) DrawBitMapLine(pixels.mirror, cx1, cy1, cx2, cy2, rgb);
            if (DisplayIsOutput())
                ShowOutputPixels(left, top, w, h);
            else
                RecordOutputChange(CurrentDisplay(), left, top, w, h);
            return 0;
        }
    }
    return DrawShape(state, shape, mode, out);
}

int RenderShapeLayer(VmState* state, const qzShapeLayerParams* params, uint32_t color, int size, qzShapeBitmaps* out,
                     int32_t* grow) {
    qzDrawState ds;
    ds.formStyle = params->antialias ? FORM_NORMAL | FORM_ANTIALIAS : FORM_NORMAL;
    if (params->outline) {
        ds.fillStyle = FILLNONE;
        ds.lineWidth = std::max(2, ScaleSize(2 * std::clamp(size, 0, 0x3FFFFFFF), params->transform.matrix[0]));
    } else {
        ds.fillStyle = FILLCOLOR;
        if (size > 0) {
            ds.formStyle |= FORM_EDGE;
            ds.edgeColor = color & 0xFFFFFF;
            ds.edgeSize = size;
        }
    }
    ClampDrawState(&ds);
    // The outline reaches this far beyond the box of the shape drawn plainly (both share the
    // anti-aliasing margin): the edge, or half the outline's width.
    if (grow) *grow = params->outline ? ds.lineWidth >> 1 : (ds.formStyle & FORM_EDGE ? ds.edgeSize : 0);
    qzShape shape{};
    shape.drawState = &ds;
    shape.transform = &params->transform;
    shape.color = color & 0xFFFFFF;
    shape.kind = params->kind;
    shape.width = params->width;
    shape.height = params->height;
    shape.rx = params->width / 2;
    shape.ry = params->height / 2;
    for (int i = 0; i < 4; i++) shape.corners[i] = std::clamp(params->corners[i], 0, 100);
    shape.startAngle = params->startAngle;
    shape.endAngle = params->endAngle;
    shape.clockwise = params->clockwise;
    shape.points = params->points;
    shape.count = params->count;
    if (params->kind == SHAPE_LINE)
        return DrawLineCore(state, &shape, params->x1, params->y1, params->x2, params->y2, ds.lineWidth,
                            DRAWSHAPE_FORLAYER, out);
    if (params->width < 1 || params->height < 1) return ERR_WRONGUSAGE;
    if (params->kind == SHAPE_POLYGON && (!params->points || params->count < 2)) return ERR_WRONGUSAGE;
    shape.offscreen = ChooseShapeOffscreen(&shape, &ds, true);
    // The outline's width is scaled above, where it is kept at least 2.
    return DrawShape(state, &shape, DRAWSHAPE_FORLAYER | DRAWSHAPE_SCALEDLINE, out);
}
