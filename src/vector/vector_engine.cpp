// The engine record, the current engine and the calls through the engine slots; see
// vector_engine.h.
#include "vector/vector_engine.h"

#include <cstring>
#include <string>

#include "base/charset.h"
#include "base/error_codes.h"
#include "runtime/plugin_manager.h"
#include "vector/outline_engine.h"

namespace {

// The inbuilt record is zero-initialised, so until InitInbuiltVectorEngine runs all its slots are
// null and the wrappers below that check a slot do nothing and answer 0.
qzVectorEngine gInbuilt{};
// Starts at the inbuilt record, and SetCurrentVectorEngine puts it back for a null engine, so the
// current engine is never null.
qzVectorEngine* gCurrent = &gInbuilt;

// Handed to an engine whenever the caller gives no matrix, so an engine's matrix pointer is never
// null.
const double kIdentityMatrix[4] = {1, 0, 0, 1};

}  // namespace

qzVectorEngine* GetInbuiltVectorEngine() { return &gInbuilt; }

// The extension word QZ_VECTOREXT_EXTENTS makes EngineSizesFromExtents true for the inbuilt
// engine, so EngineDrawPath passes its position in the origin fields.
void InitInbuiltVectorEngine() {
    gInbuilt.callMode = 0;
    gInbuilt.extensions[QZ_VECTOR_EXTENSION_BIT] = QZ_VECTOREXT_EXTENTS;
    gInbuilt.GetPathExtents = InbuiltGetPathExtents;
    gInbuilt.DrawPath = InbuiltDrawPath;
    gInbuilt.TranslatePath = InbuiltTranslatePath;
    gInbuilt.GetCurrentPoint = InbuiltGetCurrentPoint;
    gInbuilt.CreateVectorFont = InbuiltCreateVectorFont;
    gInbuilt.FreeVectorFont = InbuiltFreeVectorFont;
    gInbuilt.OpenFont = InbuiltOpenFont;
    gInbuilt.CloseFont = InbuiltCloseFont;
}

int IsInbuiltVectorEngine(const qzVectorEngine* engine) { return engine == &gInbuilt; }

qzVectorEngine* GetCurrentVectorEngine() { return gCurrent; }
void SetCurrentVectorEngine(qzVectorEngine* engine) { gCurrent = engine ? engine : &gInbuilt; }

// The suffix check ignores case, so "Foo" is looked up as "Foo.qzp" while "foo.QZP" stays as
// given; names under 4 characters always get the suffix. Only records with a handle and the vector
// capability count, and the first matching file name in list order wins.
qzVectorEngine* FindVectorEngine(const char* name) {
    if (CompareNoCase(name, "default") == 0) return &gInbuilt;
    size_t length = std::strlen(name);
    if (length > QZ_VECTOR_ENGINE_NAME_MAX) return nullptr;
    std::string file(name, length);
    if (length < 4 || CompareNoCase(file.c_str() + length - 4, ".qzp") != 0) file += ".qzp";
    for (qzPluginRecord* record = GetPluginRecords(); record; record = record->next) {
        if (!record->handle || !(record->capabilities & QZ_PLUGINCAPS_VECTOR)) continue;
        if (CompareNoCase(record->fileName, file.c_str()) == 0) return OsGetPluginInfo(record->handle);
    }
    return nullptr;
}

qzVectorStyle MakeEngineStyle(const qzPathStyle& style, int antialias) {
    qzVectorStyle s{};
    s.lineJoin = style.lineJoin;
    s.lineCap = style.lineCap;
    s.fillRule = style.fillRule;
    s.antialias = antialias ? 1 : 0;
    s.dashOffset = style.dashOffset;
    s.dashLengths = style.dashLengths;
    s.dashCount = style.dashCount;
    return s;
}

// The incoming x1..y2 are copied into the block and back out whatever the engine answers, so the
// engine sees the caller's values; a stub engine or a null slot leaves them untouched. The style
// always goes with antialias 0.
int GetEngineExtents(const qzVectorEngine* engine, const void* buffer, const qzPathStyle& style, int fill,
                     int lineWidth, double offsetX, double offsetY, const double* matrix, double* x1, double* y1,
                     double* x2, double* y2) {
    if (IsStubVectorEngine(engine) || !engine->GetPathExtents) return 0;
    qzVectorStyle engineStyle = MakeEngineStyle(style, 0);
    qzPathExtentsBlock block{};
    block.buffer = buffer;
    block.style = &engineStyle;
    block.fill = fill;
    block.lineWidth = lineWidth;
    block.offsetX = offsetX;
    block.offsetY = offsetY;
    block.x1 = *x1;
    block.y1 = *y1;
    block.x2 = *x2;
    block.y2 = *y2;
    block.matrix = matrix ? matrix : kIdentityMatrix;
    int result = engine->GetPathExtents(&block);
    *x1 = block.x1;
    *y1 = block.y1;
    *x2 = block.x2;
    *y2 = block.y2;
    return result;
}

int EngineDrawPath(const qzVectorEngine* engine, const qzEnginePathDraw& draw) {
    if (IsStubVectorEngine(engine) || !engine->DrawPath) return 0;
    qzVectorStyle engineStyle = MakeEngineStyle(*draw.style, draw.antialias);
    qzPathDrawBlock block{};
    block.buffer = draw.buffer;
    block.style = &engineStyle;
    block.fill = draw.fill;
    block.lineWidth = draw.lineWidth;
    block.pixels = draw.pixels;
    block.rowLength = draw.rowLength;
    block.width = draw.width;
    block.height = draw.height;
    // With the extents flag, ax, ay are the origin and the offset stays 0 from the zeroed block,
    // so bx, by are not read; otherwise ax, ay are the offset and bx, by the origin.
    if (EngineSizesFromExtents(engine)) {
        block.originX = draw.ax;
        block.originY = draw.ay;
    } else {
        block.offsetX = draw.ax;
        block.offsetY = draw.ay;
        block.originX = draw.bx;
        block.originY = draw.by;
    }
    block.matrix = draw.matrix ? draw.matrix : kIdentityMatrix;
    return engine->DrawPath(&block);
}

// Only the inbuilt engine is asked about running out of memory; any plugin's failure keeps the
// caller's error.
int EngineError(const qzVectorEngine* engine, int error) {
    return IsInbuiltVectorEngine(engine) && InbuiltEngineOutOfMemory() ? ERR_MEM : error;
}

void EngineTranslatePath(const qzVectorEngine* engine, void* buffer, void* path, double dx, double dy) {
    if (IsStubVectorEngine(engine) || !engine->TranslatePath) return;
    // Aggregate order: buffer, then dx, then dy.
    qzPathTranslateBlock block{buffer, dx, dy};
    engine->TranslatePath(&block, path);
}

int EngineGetCurrentPoint(const qzVectorEngine* engine, const void* buffer, const qzPathStyle& style, double* x,
                          double* y) {
    if (IsStubVectorEngine(engine) || !engine->GetCurrentPoint) return 0;
    qzVectorStyle engineStyle = MakeEngineStyle(style, 0);
    return engine->GetCurrentPoint(buffer, &engineStyle, x, y);
}
