/* A display adapter that owns every bitmap and draws everything itself: it makes colour bitmaps
 * (32-bit 0xAARRGGBB), alpha channels, masks and video bitmaps, blits (plain, through masks and
 * alpha channels), fills, sets pixels and draws lines into them, keeps a frame of 32-bit pixels for
 * each display it opens (its screen, resized with the display), double-buffers displays in two of
 * its video bitmaps, and hands in a left-button press at 3, 4 and the key "k" when the script first
 * waits for events. Written against the public plugin header alone, as a plugin writer would.
 * Loaded under a name beginning "fill" it leaves the bitmaps to the player and only fills
 * rectangles, in the player's bitmaps, which it locks through the host; under a name beginning
 * "video" it leaves the bitmaps and their drawing to the player and double-buffers displays in its
 * video bitmaps; under a name beginning "scale" it leaves the bitmaps and the drawing to the player
 * too, and installs itself as an adapter that scales what it is shown (nearest pixel) to the size
 * the player asks for; under a name beginning "drawscale" it owns and draws everything as without
 * a name of its own, and scales what it is shown as well; under a name beginning "refuse" it leaves
 * the bitmaps to the player, claims every drawing capability and answers each drawing into one of
 * the player's bitmaps with 0, drawing nothing; under a name beginning "timer" it leaves the
 * bitmaps and the drawing to the player and is the timer adapter too: it keeps the timers the
 * player registers and, whenever the player pumps events, runs each one that is due through the
 * host's fire service, as an adapter whose event loop drives the timers does (script code then
 * runs inside every command that pumps events). Its clock is the count of the player's pumps, each
 * standing for a frame of 20 ms, so that a timer runs at the same point of a command however fast
 * the machine is. A Flip shows the front bitmap scaled to the
 * display's size, as its own double buffer is the picture's size.
 *
 * A letterboxed display (one larger than the scaled picture it shows) has the picture in its
 * middle, its top left corner at ((width - scaled width) / 2, (height - scaled height) / 2) rounded
 * down, the scaled size asked of the player: every coordinate the player hands over for a display
 * counts from that corner, and the strips around it are drawn at negative coordinates and beyond
 * the scaled size.
 *
 * At ClosePlugin (unless it is the timer adapter) it leaves two files beside the plugin file:
 * "<plugin>.log", one line with the number of calls of each kind ("blit 3 masked 0 ..."), and
 * "<plugin>.frame", the last display's frame: its width and height as two 32-bit words, then its
 * pixels row by row. Each Flip that shows a frame leaves the frame after it in the same form as
 * "<plugin>.flip<n>", n counting from 1. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "test_plugin.h"

enum { kBitMapMagic = 0x42D0A11C, kDisplayMagic = 0x44D15B1A };

typedef struct BitMap {
    uint32_t magic;
    int kind, width, height, bytesPerRow;
    uint8_t* pixels;
    int wrapsCallerMemory;
} BitMap;

typedef struct Display {
    uint32_t magic;
    int width, height;
    uint32_t* frame;
    /* While the display is double-buffered: the video bitmap a Flip shows and the one drawn into. */
    BitMap *front, *back;
} Display;

/* The calls counted, in the order the log shows them: blits into bitmaps (plain, masked, through
 * alpha channels) and into video bitmaps, fills, pixels, lines, presentations onto displays,
 * frees of bitmaps that are not its own, bitmaps, video bitmaps and frees, and the double-buffer
 * calls. */
enum {
    BLIT,
    MASKED,
    ALPHA,
    VIDEOBLIT,
    FILL,
    PIXEL,
    LINE,
    PRESENT,
    FOREIGNFREE,
    ALLOCS,
    VIDEOALLOCS,
    FREES,
    BEGINS,
    FLIPS,
    ENDS,
    CLEARS,
    COUNTS
};
static const char* const countNames[COUNTS] = {"blit",   "masked",  "alpha",       "videoblit", "fill",        "pixel",
                                               "line",   "present", "foreignfree", "allocs",    "videoallocs", "frees",
                                               "begins", "flips",   "ends",        "clears"};
static int counts[COUNTS];
static Display* lastDisplay;
static int inputHandedIn;
static int timerAdapter;     /* loaded as "timer": the timer adapter, which leaves no files */
static int dropsTimerErrors; /* loaded as "timerdrop": the same, which does not hand on a timer's error */
static int mouseX, mouseY;   /* where the pointer was last handed in */

/* Pixels that a drawing call reaches: one of the adapter's bitmaps, a display's frame, or a
 * bitmap of the player's locked through the host. */
typedef struct Surface {
    uint8_t* pixels;
    int width, height, bytesPerRow, kind;
    void* hostLock;
    int originX, originY; /* a display's: where position 0, 0 of the player's coordinates lies */
} Surface;

/* Where the player's coordinates for the display start in its frame, and the size of the picture
 * it shows there (the frame's own size when the display is not scaled). */
static void PictureRect(const Display* d, int* x, int* y, int* width, int* height) {
    int32_t scaledWidth = 0, scaledHeight = 0;
    const qzTagItem tags[] = {{6, (intptr_t)&scaledWidth}, {7, (intptr_t)&scaledHeight}, {0, 0}};
    *x = *y = 0;
    *width = d->width;
    *height = d->height;
    if (host->gfx->GetAdapterDisplayAttrs((void*)d, tags) != 2 || scaledWidth < 1 || scaledHeight < 1) return;
    if (scaledWidth > d->width || scaledHeight > d->height) return;
    *x = (d->width - scaledWidth) / 2;
    *y = (d->height - scaledHeight) / 2;
    *width = scaledWidth;
    *height = scaledHeight;
}

static int OpenSurface(void* handle, int isDisplay, Surface* out) {
    memset(out, 0, sizeof *out);
    if (!handle) return 0;
    if (isDisplay) {
        Display* d = (Display*)handle;
        if (d->magic != kDisplayMagic) return 0;
        int width, height;
        out->pixels = (uint8_t*)d->frame;
        out->width = d->width;
        out->height = d->height;
        out->bytesPerRow = d->width * 4;
        PictureRect(d, &out->originX, &out->originY, &width, &height);
        return 1;
    }
    BitMap* b = (BitMap*)handle;
    if (b->magic == kBitMapMagic) {
        out->pixels = b->pixels;
        out->width = b->width;
        out->height = b->height;
        out->bytesPerRow = b->bytesPerRow;
        out->kind = b->kind;
        return 1;
    }
    /* One of the player's own bitmaps. */
    if (NameStartsWith("refuse")) return 0;
    qzPluginLock lock;
    void* held = host->gfx->LockBitMap(handle, 0, &lock);
    if (!held) return 0;
    if (lock.bytesPerPixel != 4) {
        host->gfx->UnLockBitMap(held);
        return 0;
    }
    out->pixels = (uint8_t*)lock.pixels;
    out->width = lock.width;
    out->height = lock.height;
    out->bytesPerRow = lock.rowLength * 4;
    out->hostLock = held;
    return 1;
}

static void CloseSurface(Surface* s) {
    if (s->hostLock) host->gfx->UnLockBitMap(s->hostLock);
    s->hostLock = NULL;
}

/* Whether position x, y (in the player's coordinates) lies on the surface. */
static int Inside(const Surface* s, int x, int y) {
    x += s->originX, y += s->originY;
    return x >= 0 && y >= 0 && x < s->width && y < s->height;
}

static uint32_t* ColourAt(const Surface* s, int x, int y) {
    return (uint32_t*)(s->pixels + (size_t)(y + s->originY) * (size_t)s->bytesPerRow + (size_t)(x + s->originX) * 4);
}

static void Put(const Surface* s, int x, int y, uint32_t colour) {
    if (s->kind == QZ_BITMAPKIND_COLOR && Inside(s, x, y)) *ColourAt(s, x, y) = colour;
}

static uint32_t Blend(uint32_t d, uint32_t s, unsigned a) {
    uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        int dc = (int)((d >> shift) & 255), sc = (int)((s >> shift) & 255);
        out |= (uint32_t)(dc + (((sc - dc) * (int)a) >> 8)) << shift;
    }
    return out;
}

/* ---- Bitmaps -------------------------------------------------------------------------------- */

static intptr_t Tag(const qzTagItem* tags, uint32_t tag) {
    for (const qzTagItem* t = tags; t && t->tag; ++t)
        if (t->tag == tag) return t->value;
    return 0;
}

static BitMap* MakeBitMap(int kind, int width, int height, int clear, const qzTagItem* tags) {
    if (width < 1 || height < 1) return NULL;
    BitMap* b = (BitMap*)calloc(1, sizeof(BitMap));
    if (!b) return NULL;
    b->magic = kBitMapMagic;
    b->kind = kind;
    b->width = width;
    b->height = height;
    void* memory = (void*)Tag(tags, QZ_ALLOCBMTAG_MEMORY);
    int rowBytes = (int)Tag(tags, QZ_ALLOCBMTAG_BYTESPERROW);
    if (rowBytes < 1) {
        int rowLength = width;
        Surface friendSurface;
        if (kind == QZ_BITMAPKIND_MASK && OpenSurface((void*)Tag(tags, QZ_ALLOCBMTAG_FRIEND), 0, &friendSurface)) {
            if (friendSurface.bytesPerRow / 4 > rowLength) rowLength = friendSurface.bytesPerRow / 4;
            CloseSurface(&friendSurface);
        }
        rowBytes = kind == QZ_BITMAPKIND_COLOR   ? ((width + 3) & ~3) * 4
                   : kind == QZ_BITMAPKIND_ALPHA ? (width + 3) & ~3
                                                 : ((rowLength + 15) >> 3) & ~1;
    }
    b->bytesPerRow = rowBytes;
    if (memory) {
        b->pixels = (uint8_t*)memory;
        b->wrapsCallerMemory = 1;
    } else {
        b->pixels = (uint8_t*)(clear ? calloc((size_t)rowBytes, (size_t)height) : malloc((size_t)rowBytes * height));
        if (!b->pixels) {
            free(b);
            return NULL;
        }
    }
    return b;
}

QZ_PLUGIN_EXPORT void* AllocBitMap(int kind, int width, int height, int clear, const qzTagItem* tags) {
    BitMap* b = MakeBitMap(kind, width, height, clear, tags);
    if (b) counts[ALLOCS]++;
    return b;
}

QZ_PLUGIN_EXPORT void FreeBitMap(void* handle) {
    BitMap* b = (BitMap*)handle;
    if (!b) return;
    if (b->magic != kBitMapMagic) {
        counts[FOREIGNFREE]++;
        return;
    }
    counts[FREES]++;
    b->magic = 0;
    if (!b->wrapsCallerMemory) free(b->pixels);
    free(b);
}

QZ_PLUGIN_EXPORT intptr_t LockBitMap(void* handle, int readOnly, intptr_t* out, const qzTagItem* tags) {
    (void)readOnly, (void)tags;
    BitMap* b = (BitMap*)handle;
    if (!b || b->magic != kBitMapMagic) return 0;
    out[QZ_LOCKBM_PIXELS] = (intptr_t)b->pixels;
    out[QZ_LOCKBM_ROWLENGTH] = b->kind == QZ_BITMAPKIND_COLOR ? b->bytesPerRow / 4 : b->bytesPerRow;
    out[QZ_LOCKBM_WIDTH] = b->width;
    out[QZ_LOCKBM_HEIGHT] = b->height;
    return (intptr_t)b;
}

QZ_PLUGIN_EXPORT void UnLockBitMap(intptr_t lock) { (void)lock; }

QZ_PLUGIN_EXPORT intptr_t GetBitMapAttr(void* handle, int attribute, const qzTagItem* tags) {
    (void)tags;
    BitMap* b = (BitMap*)handle;
    if (!b || b->magic != kBitMapMagic) return 0;
    switch (attribute) {
    case QZ_BMATTR_WIDTH: return b->width;
    case QZ_BMATTR_HEIGHT: return b->height;
    case QZ_BMATTR_BYTESPERROW: return b->bytesPerRow;
    default: return 0;
    }
}

/* A video bitmap is a colour bitmap of its own like any other, made from the pixels the player
 * hands over when it does. */
QZ_PLUGIN_EXPORT void* AllocVideoBitMap(int width, int height, uint32_t flags, int32_t* prepared,
                                        const qzTagItem* tags) {
    (void)flags;
    BitMap* b = MakeBitMap(QZ_BITMAPKIND_COLOR, width, height, 1, NULL);
    if (!b) return NULL;
    const uint32_t* pixels = (const uint32_t*)Tag(tags, QZ_VIDEOBMTAG_PIXELS);
    for (int y = 0; pixels && y < height; y++)
        memcpy(b->pixels + (size_t)y * (size_t)b->bytesPerRow, pixels + (size_t)y * (size_t)width, (size_t)width * 4);
    if (prepared) *prepared = 1;
    counts[VIDEOALLOCS]++;
    return b;
}

QZ_PLUGIN_EXPORT void FreeVideoBitMap(void* handle) { FreeBitMap(handle); }

QZ_PLUGIN_EXPORT uint32_t* ReadVideoPixels(void* handle, int* width, int* height, int* rowLength) {
    BitMap* b = (BitMap*)handle;
    if (!b || b->magic != kBitMapMagic || b->kind != QZ_BITMAPKIND_COLOR) return NULL;
    return CopyVideoPixels(b->pixels, b->width, b->height, (size_t)b->bytesPerRow, width, height, rowLength);
}

/* ---- Drawing -------------------------------------------------------------------------------- */

static int IsDisplayCall(uint32_t flags, uint32_t bitmapBits) { return (flags & bitmapBits) == 0; }

/* Shows the block's rectangle scaled to its scaled size at its destination, nearest pixel: target
 * column i shows source column sx + i * width / scaledWidth (rows alike). */
static void ShowScaled(const Surface* from, const qzBlitRect* b, const Surface* to) {
    for (int j = 0; j < b->scaledHeight; j++)
        for (int i = 0; i < b->scaledWidth; i++) {
            int sx = b->sx + (int)((int64_t)i * b->width / b->scaledWidth);
            int sy = b->sy + (int)((int64_t)j * b->height / b->scaledHeight);
            if (Inside(from, sx, sy)) Put(to, b->dx + i, b->dy + j, *ColourAt(from, sx, sy));
        }
}

/* Shows a colour bitmap of its own as the display's picture, scaled to the picture's size in the
 * frame by nearest pixel as a window scales a picture: picture column x shows bitmap column
 * x * bitmap width / picture width (rows alike). */
static void ShowBitMap(const BitMap* b, Display* d) {
    int left, top, width, height;
    PictureRect(d, &left, &top, &width, &height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            int bx = (int)((int64_t)x * b->width / width), by = (int)((int64_t)y * b->height / height);
            d->frame[(size_t)(top + y) * (size_t)d->width + (size_t)(left + x)] =
                *(const uint32_t*)(b->pixels + (size_t)by * (size_t)b->bytesPerRow + (size_t)bx * 4);
        }
}

QZ_PLUGIN_EXPORT int BltBitMap(void* source, void* destination, const qzBlitRect* block, uint32_t flags,
                               intptr_t reserved) {
    (void)reserved;
    const int present = IsDisplayCall(flags, QZ_BLTF_BITMAP | QZ_BLTF_VIDEODEST);
    counts[present                     ? PRESENT
           : flags & QZ_BLTF_VIDEODEST ? VIDEOBLIT
           : block->mask               ? MASKED
           : block->alpha              ? ALPHA
                                       : BLIT]++;
    Surface from, to, mask, alpha;
    if (!OpenSurface(source, 0, &from)) return 0;
    if (!OpenSurface(destination, present, &to)) {
        CloseSurface(&from);
        return 0;
    }
    if (present && block->scaledWidth > 0 && block->scaledHeight > 0) {
        ShowScaled(&from, block, &to);
        CloseSurface(&from);
        CloseSurface(&to);
        return 1;
    }
    int haveMask = block->mask && OpenSurface(block->mask, 0, &mask);
    int haveAlpha = block->alpha && OpenSurface(block->alpha, 0, &alpha);
    /* Through a copy, so that a rectangle moved within one bitmap reads what was there before. */
    uint32_t* copy = (uint32_t*)malloc((size_t)block->width * (size_t)block->height * 4 + 4);
    for (int y = 0; copy && y < block->height; y++)
        for (int x = 0; x < block->width; x++) {
            int sx = block->sx + x, sy = block->sy + y;
            copy[(size_t)y * block->width + x] = Inside(&from, sx, sy) ? *ColourAt(&from, sx, sy) : 0;
        }
    for (int y = 0; copy && y < block->height; y++)
        for (int x = 0; x < block->width; x++) {
            int sx = block->sx + x, sy = block->sy + y, dx = block->dx + x, dy = block->dy + y;
            if (!Inside(&from, sx, sy) || !Inside(&to, dx, dy)) continue;
            uint32_t s = copy[(size_t)y * block->width + x];
            if (haveMask) {
                const uint8_t* row = mask.pixels + (size_t)sy * (size_t)mask.bytesPerRow;
                if (!(row[sx >> 3] & (0x80 >> (sx & 7)))) continue;
            }
            if (haveAlpha) {
                unsigned a = alpha.pixels[(size_t)sy * (size_t)alpha.bytesPerRow + (size_t)sx];
                if (a == 0) continue;
                if (a < 255) s = Blend(*ColourAt(&to, dx, dy), s, a);
            }
            *ColourAt(&to, dx, dy) = s;
        }
    free(copy);
    if (haveMask) CloseSurface(&mask);
    if (haveAlpha) CloseSurface(&alpha);
    CloseSurface(&from);
    CloseSurface(&to);
    return 1;
}

QZ_PLUGIN_EXPORT int RectFill(void* handle, int x, int y, int width, int height, uint32_t colour, uint32_t flags,
                              intptr_t reserved) {
    (void)reserved;
    counts[FILL]++;
    Surface s;
    if (!OpenSurface(handle, IsDisplayCall(flags, QZ_DRAWF_BITMAP | QZ_DRAWF_VIDEODEST), &s)) return 0;
    for (int j = y; j < y + height; j++)
        for (int i = x; i < x + width; i++) Put(&s, i, j, colour);
    CloseSurface(&s);
    return 1;
}

QZ_PLUGIN_EXPORT int WritePixel(void* handle, int x, int y, uint32_t colour, uint32_t flags, intptr_t reserved,
                                uint32_t intoChannel) {
    (void)reserved, (void)intoChannel;
    counts[PIXEL]++;
    Surface s;
    if (!OpenSurface(handle, IsDisplayCall(flags, QZ_DRAWF_BITMAP | QZ_DRAWF_VIDEODEST), &s)) return 0;
    Put(&s, x, y, colour);
    CloseSurface(&s);
    return 1;
}

QZ_PLUGIN_EXPORT int Line(void* handle, int x1, int y1, int x2, int y2, uint32_t colour, uint32_t flags,
                          intptr_t reserved) {
    (void)reserved;
    counts[LINE]++;
    Surface s;
    if (!OpenSurface(handle, IsDisplayCall(flags, QZ_DRAWF_BITMAP | QZ_DRAWF_VIDEODEST), &s)) return 0;
    int dx = abs(x2 - x1), dy = -abs(y2 - y1), stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        Put(&s, x1, y1, colour);
        if (x1 == x2 && y1 == y2) break;
        int twice = 2 * error;
        if (twice >= dy) error += dy, x1 += stepX;
        if (twice <= dx) error += dx, y1 += stepY;
    }
    CloseSurface(&s);
    return 1;
}

/* ---- Displays and events -------------------------------------------------------------------- */

QZ_PLUGIN_EXPORT void* OpenDisplay(VmState* state, const char* title, int x, int y, int width, int height,
                                   const qzTagItem* tags) {
    (void)state, (void)title, (void)x, (void)y, (void)tags;
    Display* d = (Display*)calloc(1, sizeof(Display));
    if (!d) return NULL;
    d->frame = (uint32_t*)calloc((size_t)width * (size_t)height, 4);
    if (!d->frame) {
        free(d);
        return NULL;
    }
    d->magic = kDisplayMagic;
    d->width = width;
    d->height = height;
    lastDisplay = d;
    return d;
}

/* Writes the display's frame to "<plugin><suffix>": width and height, then the pixels. */
static void WriteFrame(const Display* d, const char* suffix) {
    char name[1100];
    size_t pixels = (size_t)d->width * (size_t)d->height;
    int32_t* frame = (int32_t*)malloc(8 + pixels * 4);
    if (!frame) return;
    frame[0] = d->width;
    frame[1] = d->height;
    memcpy(frame + 2, d->frame, pixels * 4);
    snprintf(name, sizeof name, "%s%s", pluginPath, suffix);
    host->dos->WriteBufferToFile(name, frame, 8 + pixels * 4, 1);
    free(frame);
}

static void WriteFiles(void) {
    char name[1100], line[512];
    size_t used = 0;
    for (int i = 0; i < COUNTS; i++)
        used += (size_t)snprintf(line + used, sizeof line - used, "%s%s %d", i ? " " : "", countNames[i], counts[i]);
    snprintf(name, sizeof name, "%s.log", pluginPath);
    host->dos->WriteBufferToFile(name, line, used, 1);
    if (lastDisplay) WriteFrame(lastDisplay, ".frame");
}

QZ_PLUGIN_EXPORT void CloseDisplay(void* handle) {
    Display* d = (Display*)handle;
    if (!d) return;
    if (d == lastDisplay && !timerAdapter) WriteFiles();
    if (d == lastDisplay) lastDisplay = NULL;
    d->magic = 0;
    free(d->frame);
    free(d);
}

/* The timers of the "timer" adapter: a slot's address is its handle. A timer runs at the first
 * pump at which its period has passed since it was registered or last ran, on the adapter's clock,
 * which each pump moves on by a frame: a timer of a frame or less runs at the next pump. One that
 * runs once waits for the player's FreeTimer after it ran; none runs again inside its own run. */
typedef struct Timer {
    int used, once, ran, running;
    int32_t period;
    int64_t due;
} Timer;
enum { kTimers = 16, kFrameMs = 20 };
static Timer timers[kTimers];
static int64_t clockMs; /* the adapter's clock: kFrameMs a pump */

QZ_PLUGIN_EXPORT void* RegisterTimer(VmState* state, int32_t milliseconds, int kind) {
    (void)state;
    for (int i = 0; i < kTimers; i++) {
        if (timers[i].used) continue;
        Timer t = {1, kind == 1, 0, 0, milliseconds, clockMs + milliseconds};
        timers[i] = t;
        return &timers[i];
    }
    return NULL;
}

QZ_PLUGIN_EXPORT void FreeTimer(void* handle) { ((Timer*)handle)->used = 0; }

/* Moves the clock on by a frame and runs the due timers; what the script runs may register and
 * free timers meanwhile. */
static int RunDueTimers(VmState* state) {
    clockMs += kFrameMs;
    for (int i = 0; i < kTimers; i++) {
        Timer* t = &timers[i];
        if (!t->used || t->running || (t->once && t->ran) || clockMs < t->due) continue;
        t->ran = 1;
        t->due = clockMs + t->period;
        t->running = 1;
        int error = host->sys->RunTimer(state, t);
        t->running = 0;
        if (error && !dropsTimerErrors) return error;
    }
    return 0;
}

QZ_PLUGIN_EXPORT int HandleEvents(VmState* state, uint32_t flags) {
    if (timerAdapter) return RunDueTimers(state);
    if (!(flags & QZ_HANDLEEVENTS_WAITEVENT) || inputHandedIn || !lastDisplay) return 0;
    inputHandedIn = 1;
    mouseX = 3;
    mouseY = 4;
    qzAdapterMouseEvent press = {lastDisplay, mouseX, mouseY, 1, 1};
    qzAdapterKeyEvent key = {lastDisplay, 'k', 1, 0};
    int error = host->sys->TranslateAdapterEvent(state, QZ_ADAPTEREVENT_MOUSE, &press);
    return error ? error : host->sys->TranslateAdapterEvent(state, QZ_ADAPTEREVENT_KEY, &key);
}

QZ_PLUGIN_EXPORT int InitPlugin(qzPluginInfo* info, qzHostApi* api, const char* path) {
    StartInit(info, api, path);
    info->capabilities = QZ_PLUGINCAPS_DISPLAYADAPTER;
    if (NameStartsWith("fill")) {
        /* Leaves the bitmaps to the player and only fills rectangles in them. */
        info->drawCaps = QZ_DRAWCAPS_RECTFILL;
    } else if (NameStartsWith("refuse")) {
        info->drawCaps = QZ_DRAWCAPS_BLIT | QZ_DRAWCAPS_MASKEDBLIT | QZ_DRAWCAPS_ALPHABLIT | QZ_DRAWCAPS_RECTFILL |
                         QZ_DRAWCAPS_WRITEPIXEL | QZ_DRAWCAPS_LINE;
    } else if (NameStartsWith("video")) {
        /* Leaves the bitmaps and their drawing to the player, and double-buffers displays in video
         * bitmaps of its own, which it draws into itself. */
        info->displayFlags = QZ_DISPLAYF_VIDEOBITMAPS;
        info->displayFeatures = 4;
    } else if (NameStartsWith("scale")) {
        /* Leaves the bitmaps and the drawing to the player and only shows, scaled. */
    } else if (NameStartsWith("timer")) {
        /* Leaves the bitmaps and the drawing to the player and runs the timers. */
        info->capabilities |= QZ_PLUGINCAPS_TIMERADAPTER;
        timerAdapter = 1;
        dropsTimerErrors = NameStartsWith("timerdrop");
        if (host->sys->InstallTimerAdapter(info, 0) != 0) return 0;
    } else {
        info->displayFlags = QZ_DISPLAYF_OWNSBITMAPS | QZ_DISPLAYF_VIDEOBITMAPS;
        info->displayFeatures = 4; /* double-buffers displays itself */
        info->drawCaps = QZ_DRAWCAPS_BLIT | QZ_DRAWCAPS_MASKEDBLIT | QZ_DRAWCAPS_ALPHABLIT | QZ_DRAWCAPS_RECTFILL |
                         QZ_DRAWCAPS_WRITEPIXEL | QZ_DRAWCAPS_LINE;
    }
    const int scales = NameStartsWith("scale") || NameStartsWith("drawscale");
    return host->gfx->InstallDisplayAdapter(info, scales ? QZ_ADAPTERINSTALL_SCALES : 0, NULL) == 0;
}

QZ_PLUGIN_EXPORT void ClosePlugin(void) {
    if (lastDisplay && !timerAdapter) WriteFiles();
}

/* The rest of a display adapter: nothing to do in a test. */
QZ_PLUGIN_EXPORT int WaitEvents(VmState* s, const qzTagItem* t) {
    (void)s, (void)t;
    return 0;
}
QZ_PLUGIN_EXPORT int ForceEventLoopIteration(void) { return 0; }
QZ_PLUGIN_EXPORT int DetermineBorderSizes(void* d, int32_t b[4]) {
    (void)d;
    b[0] = b[1] = b[2] = b[3] = 0;
    return 0;
}
QZ_PLUGIN_EXPORT int ChangeBufferSize(void* d, int w, int h) {
    (void)d, (void)w, (void)h;
    return 0;
}
QZ_PLUGIN_EXPORT int ShowHideDisplay(void* d, int s) {
    (void)d, (void)s;
    return 0;
}
/* A display that changes its size gets a frame of the new size, which keeps what the old one showed
 * where both reach; a move alone (no size) changes nothing. Without memory for the new frame the
 * display keeps its old one and the player is told (1000, out of memory). */
QZ_PLUGIN_EXPORT int SizeMoveDisplay(void* handle, int x, int y, int width, int height) {
    (void)x, (void)y;
    Display* d = (Display*)handle;
    if (!d || d->magic != kDisplayMagic || width < 1 || height < 1 || (width == d->width && height == d->height))
        return 0;
    uint32_t* frame = (uint32_t*)calloc((size_t)width * (size_t)height, 4);
    if (!frame) return 1000;
    for (int row = 0; row < height && row < d->height; row++)
        memcpy(frame + (size_t)row * (size_t)width, d->frame + (size_t)row * (size_t)d->width,
               (size_t)(width < d->width ? width : d->width) * 4);
    free(d->frame);
    d->frame = frame;
    d->width = width;
    d->height = height;
    return 0;
}
QZ_PLUGIN_EXPORT int SetDisplayTitle(void* d, const char* t) {
    (void)d, (void)t;
    return 0;
}
QZ_PLUGIN_EXPORT int ActivateDisplay(void* d, int f) {
    (void)d, (void)f;
    return 0;
}
QZ_PLUGIN_EXPORT int SetDisplayAttributes(void* d, const qzTagItem* t) {
    (void)d, (void)t;
    return 0;
}
QZ_PLUGIN_EXPORT void* CreatePointer(const uint32_t* p, int w, int h, int x, int y) {
    (void)p, (void)w, (void)h, (void)x, (void)y;
    return NULL;
}
QZ_PLUGIN_EXPORT void FreePointer(void* p) { (void)p; }
QZ_PLUGIN_EXPORT int SetPointer(void* d, void* p) {
    (void)d, (void)p;
    return 0;
}
QZ_PLUGIN_EXPORT int ShowHidePointer(void* d, int s) {
    (void)d, (void)s;
    return 0;
}
QZ_PLUGIN_EXPORT int MovePointer(void* d, int x, int y) {
    (void)d, (void)x, (void)y;
    return 0;
}
QZ_PLUGIN_EXPORT int GetMousePos(void* d, int* x, int* y) {
    (void)d;
    *x = mouseX;
    *y = mouseY;
    return 0;
}
QZ_PLUGIN_EXPORT uint32_t GetQualifiers(void* d) {
    (void)d;
    return 0;
}
QZ_PLUGIN_EXPORT void Sleep(int32_t ms) { (void)ms; }
QZ_PLUGIN_EXPORT int VWait(void* d) {
    (void)d;
    return 0;
}
QZ_PLUGIN_EXPORT void* GetMonitorInfo(const qzTagItem* t) {
    (void)t;
    return NULL;
}
QZ_PLUGIN_EXPORT void FreeMonitorInfo(void* m) { (void)m; }
QZ_PLUGIN_EXPORT uint32_t* GrabScreenPixels(void* d, int x, int y, int w, int h) {
    (void)d, (void)x, (void)y, (void)w, (void)h;
    return NULL;
}
QZ_PLUGIN_EXPORT void FreeGrabScreenPixels(uint32_t* p) { (void)p; }
QZ_PLUGIN_EXPORT void FreeVideoPixels(void* h, uint32_t* p) {
    (void)h;
    free(p);
}
/* Its video bitmaps need no preparing. */
QZ_PLUGIN_EXPORT intptr_t DoVideoBitMapMethod(void* h, int m, intptr_t a) {
    (void)h, (void)m, (void)a;
    return 1;
}
/* ---- Double buffering ------------------------------------------------------------------------ */

static BitMap* OwnColourBitMap(intptr_t handle) {
    BitMap* b = (BitMap*)handle;
    return b && b->magic == kBitMapMagic && b->kind == QZ_BITMAPKIND_COLOR ? b : NULL;
}

QZ_PLUGIN_EXPORT int BeginDoubleBuffer(void* handle, const qzTagItem* tags) {
    Display* d = (Display*)handle;
    counts[BEGINS]++;
    if (!d || d->magic != kDisplayMagic) return 0;
    d->front = OwnColourBitMap(Tag(tags, QZ_DBUFTAG_FRONT));
    d->back = OwnColourBitMap(Tag(tags, QZ_DBUFTAG_BACK));
    return 0;
}

QZ_PLUGIN_EXPORT int EndDoubleBuffer(void* handle) {
    Display* d = (Display*)handle;
    counts[ENDS]++;
    if (d && d->magic == kDisplayMagic) d->front = d->back = NULL;
    return 0;
}

/* Shows the frame of the video bitmap the block names, when that is the display's front bitmap. */
QZ_PLUGIN_EXPORT int Flip(void* handle, const qzFlipBlock* block) {
    Display* d = (Display*)handle;
    counts[FLIPS]++;
    if (!d || d->magic != kDisplayMagic || !block || !d->front || block->bitmap != d->front) return 0;
    ShowBitMap(d->front, d);
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".flip%d", counts[FLIPS]);
    WriteFrame(d, suffix);
    return 0;
}

/* Clears a display, or while it is double-buffered the bitmap drawn into. */
QZ_PLUGIN_EXPORT int Cls(void* handle, uint32_t colour) {
    Display* d = (Display*)handle;
    counts[CLEARS]++;
    Surface s;
    if (!d || d->magic != kDisplayMagic || !OpenSurface(d->back ? (void*)d->back : handle, !d->back, &s)) return 0;
    /* The whole frame, the letterbox strips too. */
    for (int y = -s.originY; y < s.height - s.originY; y++)
        for (int x = -s.originX; x < s.width - s.originX; x++) Put(&s, x, y, colour);
    return 0;
}
