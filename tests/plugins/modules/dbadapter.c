/* A display-adapter plugin with hardware double buffering: it opens displays (a handle of its
 * own, no window), offers video bitmaps and drawing into them, and logs the double-buffer calls it
 * receives (and its clears) into a record whose address it keeps in its user data. Loaded under a
 * name beginning "fade" it also offers feature 2 (it fades video bitmaps itself), and it logs the
 * source and rectangle of every blit onto its display. */
#include <stdlib.h>

#include "dbadapter_log.h"
#include "test_plugin.h"

/* Same layout as in the plain adapter: width * height packed words, row length equal to width. */
typedef struct Video {
    int width, height;
    uint32_t* pixels;
} Video;

/* The one record that every logging call writes to. Its address becomes the user data, and nothing
   here resets it, so counts add up from load onwards. */
static DoubleBufferLog logRecord;
/* Its address is the only display handle ever given out; BltBitMap compares destinations against
   it to recognise the display. */
static int openDisplay;

QZ_PLUGIN_EXPORT int InitPlugin(qzPluginInfo* info, qzHostApi* api, const char* path) {
    StartInit(info, api, path);
    info->capabilities = QZ_PLUGINCAPS_DISPLAYADAPTER;
    info->displayFlags = 16;
    /* Names beginning "fade" add feature 2 to features 1 and 4. */
    info->displayFeatures = NameStartsWith("fade") ? 1 | 2 | 4 : 1 | 4;
    /* The installer's answer is not kept: the user data holds the log record's address instead,
       which the adapter fixture reads back. */
    host->gfx->InstallDisplayAdapter(info, 0, NULL);
    info->userData = (intptr_t)&logRecord;
    return 1;
}

/* Does nothing, so the log record keeps its contents after the plugin is closed. */
QZ_PLUGIN_EXPORT void ClosePlugin(void) {}

/* As in the plain adapter: zeroed pixels, optionally copied from a packed QZ_VIDEOBMTAG_PIXELS
   source of width * height words. */
QZ_PLUGIN_EXPORT void* AllocVideoBitMap(int width, int height, uint32_t flags, int32_t* prepared,
                                        const qzTagItem* tags) {
    (void)flags;
    const uint32_t* source = NULL;
    for (const qzTagItem* t = tags; t && t->tag; ++t)
        if (t->tag == QZ_VIDEOBMTAG_PIXELS) source = (const uint32_t*)t->value;
    Video* v = (Video*)malloc(sizeof(Video));
    v->width = width;
    v->height = height;
    v->pixels = (uint32_t*)calloc((size_t)width * (size_t)height, 4);
    if (source) memcpy(v->pixels, source, (size_t)width * (size_t)height * 4);
    if (prepared) *prepared = 0;
    return v;
}

QZ_PLUGIN_EXPORT void FreeVideoBitMap(void* handle) {
    Video* v = (Video*)handle;
    free(v->pixels);
    free(v);
}

QZ_PLUGIN_EXPORT uint32_t* ReadVideoPixels(void* handle, int* width, int* height, int* rowLength) {
    Video* v = (Video*)handle;
    return CopyVideoPixels(v->pixels, v->width, v->height, (size_t)v->width * 4, width, height, rowLength);
}

QZ_PLUGIN_EXPORT void FreeVideoPixels(void* handle, uint32_t* pixels) {
    (void)handle;
    free(pixels);
}

QZ_PLUGIN_EXPORT intptr_t DoVideoBitMapMethod(void* handle, int method, intptr_t argument) {
    (void)handle, (void)method, (void)argument;
    return 1;
}

/* All arguments are ignored and every call returns the same handle, so two opened displays cannot
   be told apart. */
QZ_PLUGIN_EXPORT void* OpenDisplay(VmState* s, const char* t, int x, int y, int w, int h, const qzTagItem* g) {
    (void)s, (void)t, (void)x, (void)y, (void)w, (void)h, (void)g;
    return &openDisplay;
}

/* Counts the call and records the display, plus the front and back bitmaps from the tags; a tag
   that is absent leaves the value from an earlier call. */
QZ_PLUGIN_EXPORT int BeginDoubleBuffer(void* d, const qzTagItem* t) {
    logRecord.begins++;
    logRecord.display = d;
    for (; t && t->tag; ++t) {
        if (t->tag == QZ_DBUFTAG_FRONT) logRecord.front = (void*)t->value;
        if (t->tag == QZ_DBUFTAG_BACK) logRecord.back = (void*)t->value;
    }
    return 0;
}

QZ_PLUGIN_EXPORT int EndDoubleBuffer(void* d) {
    /* Counts the end and records which display it was for. */
    logRecord.ends++;
    logRecord.display = d;
    return 0;
}

/* Keeps the flip block's three words and its bitmap from the latest flip; the block must not be
   NULL. */
QZ_PLUGIN_EXPORT int Flip(void* d, const qzFlipBlock* b) {
    logRecord.flips++;
    logRecord.display = d;
    logRecord.block[0] = b->one;
    logRecord.block[1] = b->wait;
    logRecord.block[2] = b->reserved;
    logRecord.flipBitmap = b->bitmap;
    return 0;
}

/* The rest of a display adapter: nothing to do in a test. */
QZ_PLUGIN_EXPORT int HandleEvents(VmState* s, uint32_t f) {
    (void)s, (void)f;
    return 0;
}
QZ_PLUGIN_EXPORT int WaitEvents(VmState* s, const qzTagItem* t) {
    (void)s, (void)t;
    return 0;
}
QZ_PLUGIN_EXPORT int ForceEventLoopIteration(void) { return 0; }
QZ_PLUGIN_EXPORT int DetermineBorderSizes(void* d, int32_t b[4]) {
    (void)d, (void)b;
    return 0;
}
QZ_PLUGIN_EXPORT void CloseDisplay(void* d) { (void)d; }
QZ_PLUGIN_EXPORT int ChangeBufferSize(void* d, int w, int h) {
    (void)d, (void)w, (void)h;
    return 0;
}
QZ_PLUGIN_EXPORT int ShowHideDisplay(void* d, int s) {
    (void)d, (void)s;
    return 0;
}
QZ_PLUGIN_EXPORT int SizeMoveDisplay(void* d, int x, int y, int w, int h) {
    (void)d, (void)x, (void)y, (void)w, (void)h;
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
    (void)d, (void)x, (void)y;
    return 0;
}
QZ_PLUGIN_EXPORT uint32_t GetQualifiers(void* d) {
    (void)d;
    return 0;
}
/* A blit into one of its video bitmaps, from a video bitmap or a colour bitmap of the player's,
 * through the player's mask when there is one. */
static int BlitIntoVideo(void* source, Video* to, const qzBlitRect* b, uint32_t flags) {
    qzPluginLock from, bits;
    const uint32_t* pixels;
    int rowLength, width, height;
    void* held = NULL;
    /* A video source is read directly, with its width as the row length in pixels. */
    if (flags & QZ_BLTF_VIDEOSOURCE) {
        Video* v = (Video*)source;
        pixels = v->pixels, rowLength = v->width, width = v->width, height = v->height;
    } else {
        /* A bitmap of the player's is locked, and only 4-byte pixels are accepted; otherwise it is
           unlocked again and the blit reports 0. */
        held = host->gfx->LockBitMap(source, 1, &from);
        if (!held) return 0;
        if (from.bytesPerPixel != 4) {
            host->gfx->UnLockBitMap(held);
            return 0;
        }
        pixels = (const uint32_t*)from.pixels, rowLength = from.rowLength, width = from.width, height = from.height;
    }
    /* The mask is locked only when the rectangle names one; if that lock fails, the blit goes on
       without a mask. */
    void* mask = b->mask ? host->gfx->LockBitMap(b->mask, 1, &bits) : NULL;
    /* Clipping is done pixel by pixel: any pixel whose source or destination lies outside its
       bitmap is skipped, so a rectangle partly outside copies only the overlap. */
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++) {
            int sx = b->sx + x, sy = b->sy + y, dx = b->dx + x, dy = b->dy + y;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height || dx < 0 || dy < 0 || dx >= to->width ||
                dy >= to->height)
                continue;
            /* The mask has one bit per source pixel, most significant first: sx = 10 tests byte 1
               of row sy with bit 0x20. */
            if (mask && !(((const uint8_t*)bits.pixels)[(size_t)sy * (size_t)bits.rowLength + (size_t)(sx >> 3)] &
                          (0x80 >> (sx & 7))))
                continue;
            uint32_t c = pixels[(size_t)sy * (size_t)rowLength + (size_t)sx];
            to->pixels[(size_t)dy * (size_t)to->width + (size_t)dx] = c;
            /* Ends up holding the last pixel copied; it is left alone when nothing is copied. */
            logRecord.videoColour = c;
        }
    /* Counted for every blit that gets this far, even one that copied no pixel. */
    logRecord.videoDraws++;
    if (mask) host->gfx->UnLockBitMap(mask);
    if (held) host->gfx->UnLockBitMap(held);
    return 1;
}

/* The return value is 0 unless the destination is a video bitmap. */
QZ_PLUGIN_EXPORT int BltBitMap(void* s, void* d, const qzBlitRect* b, uint32_t f, intptr_t r) {
    (void)r;
    /* Blits into video bitmaps are done; blits onto the display are only logged, and any other
       destination is ignored. */
    if (f & QZ_BLTF_VIDEODEST) return BlitIntoVideo(s, (Video*)d, b, f);
    /* Only the first kBlitLogSize blits onto the display are logged; later ones leave the log
       unchanged. */
    if (d == &openDisplay && logRecord.blits < kBlitLogSize) {
        /* The last three fields start at zero and are filled in below only when the source can be
           locked. */
        BlitEntry entry = {s, b->dx, b->dy, b->width, b->height, 0, 0, 0};
        qzPluginLock lock;
        /* Video sources are never locked, so their entries keep the zero fields. */
        void* held = f & QZ_BLTF_VIDEOSOURCE ? NULL : host->gfx->LockBitMap(s, 1, &lock);
        if (held) {
            entry.locked = 1;
            /* The first pixel is read only from 4-byte pixels, and only when sx and sy are below
               the lock's width and height. */
            if (lock.bytesPerPixel == 4 && b->sx < lock.width && b->sy < lock.height)
                entry.firstPixel =
                    ((const uint32_t*)lock.pixels)[(size_t)b->sy * (size_t)lock.rowLength + (size_t)b->sx];
            host->gfx->UnLockBitMap(held);
            /* Queried after unlocking, from attribute 0 of the source. */
            entry.sourceWidth = (int)host->gfx->QueryRawBitMapAttr(s, 0);
        }
        logRecord.blit[logRecord.blits++] = entry;
    }
    return 0;
}
QZ_PLUGIN_EXPORT int RectFill(void* d, int x, int y, int w, int h, uint32_t c, uint32_t f, intptr_t r) {
    (void)r;
    /* Only fills into video bitmaps; any other destination reports 0 and is not logged. */
    if (!(f & QZ_DRAWF_VIDEODEST)) return 0;
    Video* v = (Video*)d;
    /* Clipped to the bitmap: x = -2, w = 5 on a bitmap 10 wide fills columns 0 to 2. */
    for (int j = y < 0 ? 0 : y; j < y + h && j < v->height; j++)
        for (int i = x < 0 ? 0 : x; i < x + w && i < v->width; i++) v->pixels[(size_t)j * (size_t)v->width + i] = c;
    logRecord.videoDraws++;
    /* Recorded even when the clipped rectangle writes no pixel. */
    logRecord.videoColour = c;
    return 1;
}
QZ_PLUGIN_EXPORT int WritePixel(void* d, int x, int y, uint32_t c, uint32_t f, intptr_t r, uint32_t k) {
    (void)d, (void)x, (void)y, (void)c, (void)f, (void)r, (void)k;
    return 0;
}
QZ_PLUGIN_EXPORT int Line(void* d, int a, int b, int c, int e, uint32_t k, uint32_t f, intptr_t r) {
    (void)d, (void)a, (void)b, (void)c, (void)e, (void)k, (void)f, (void)r;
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
/* Clears draw nothing; each one is counted, with its colour and display recorded. */
QZ_PLUGIN_EXPORT int Cls(void* d, uint32_t c) {
    logRecord.clears++;
    logRecord.clearColour = c;
    logRecord.display = d;
    return 0;
}
/* No ordinary bitmaps are offered: every request gives NULL. */
QZ_PLUGIN_EXPORT void* AllocBitMap(int k, int w, int h, int c, const qzTagItem* t) {
    (void)k, (void)w, (void)h, (void)c, (void)t;
    return NULL;
}
QZ_PLUGIN_EXPORT void FreeBitMap(void* h) { (void)h; }
QZ_PLUGIN_EXPORT intptr_t LockBitMap(void* h, int r, intptr_t* o, const qzTagItem* t) {
    (void)h, (void)r, (void)o, (void)t;
    return 0;
}
QZ_PLUGIN_EXPORT void UnLockBitMap(intptr_t l) { (void)l; }
QZ_PLUGIN_EXPORT intptr_t GetBitMapAttr(void* h, int a, const qzTagItem* t) {
    (void)h, (void)a, (void)t;
    return 0;
}
