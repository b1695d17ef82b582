/* An anim-saver plugin with three formats: 900 "QZFRAMES" (ARGB frames, alpha allowed), 901
 * "QZPALETTE" (palette frames) and 902 "QZOPAQUE" (ARGB frames, no alpha). The file starts with a
 * line "anim <format> <width>x<height> mode=<mode> quality=<quality> fps=<fps> entry=<entry id>";
 * each frame adds a line "frame delay=<ms> flags=<flags> colours=<count> transparent=<index>
 * format=<id>" and its data: the ARGB words as hex, a row a line, or for palette frames the
 * palette entries used as hex and then the indices as decimal, a row a line. Finishing adds
 * "end". A file name containing "refuse" is refused; one containing "failframe<n>" fails frame n
 * (counted from 1). */
#include <stdio.h>
#include <stdlib.h>

#include "test_plugin.h"

typedef struct Stream {
    struct qzVfsFile* file;
    int width, height, frames, failFrame;
} Stream;

static intptr_t Tag(const qzTagItem* tags, uint32_t tag, intptr_t fallback) {
    for (; tags && tags->tag; ++tags)
        if (tags->tag == tag) return tags->value;
    return fallback;
}

static void Put(Stream* s, const char* text) { host->dos->Write(s->file, text, strlen(text)); }

QZ_PLUGIN_EXPORT int InitPlugin(qzPluginInfo* info, qzHostApi* api, const char* path) {
    StartInit(info, api, path);
    info->author = "Quarnelix tests";
    info->description = "Anims as text";
    info->capabilities = QZ_PLUGINCAPS_SAVEANIM;
    return 1;
}

QZ_PLUGIN_EXPORT void ClosePlugin(void) { MarkClosed(); }

static int saverCall;

QZ_PLUGIN_EXPORT int RegisterAnimSaver(qzSaverFormat* format) {
    static const qzSaverFormat formats[3] = {
        {QZ_SAVERF_MORE_ANIMS | QZ_SAVERFMT_ARGB | QZ_SAVERFMT_ALPHA, 900, "QZFRAMES"},
        {QZ_SAVERF_MORE_ANIMS, 901, "QZPALETTE"},
        {QZ_SAVERFMT_ARGB, 902, "QZOPAQUE"},
    };
    *format = formats[saverCall];
    saverCall = (saverCall + 1) % 3;
    return 1;
}

QZ_PLUGIN_EXPORT void* BeginAnimStream(const char* file, int width, int height, int formatId, const qzTagItem* tags) {
    if (strstr(file, "refuse")) return NULL;
    Stream* s = (Stream*)host->clib->Calloc(1, sizeof(Stream));
    if (!s) return NULL;
    const char* fail = strstr(file, "failframe");
    s->failFrame = fail ? atoi(fail + 9) : 0;
    s->width = width;
    s->height = height;
    s->file = host->dos->OpenFile(file, 1);
    if (!s->file) {
        host->clib->Free(s);
        return NULL;
    }
    const qzSaverFormat* entry = (const qzSaverFormat*)Tag(tags, QZ_BEGINANIMTAG_FORMAT, 0);
    char line[200];
    snprintf(line, sizeof line, "anim %d %dx%d mode=%d quality=%d fps=%d entry=%d\n", formatId, width, height,
             (int)Tag(tags, QZ_BEGINANIMTAG_MODE, -1), (int)Tag(tags, QZ_BEGINANIMTAG_QUALITY, -1),
             (int)Tag(tags, QZ_BEGINANIMTAG_FPS, -1), entry ? (int)entry->formatId : -1);
    Put(s, line);
    return s;
}

QZ_PLUGIN_EXPORT int WriteAnimFrame(void* stream, const uint32_t* pixels, int width, int height, int rowLength,
                                    int delay, const qzTagItem* tags) {
    Stream* s = (Stream*)stream;
    if (++s->frames == s->failFrame) return 0;
    const uint32_t* palette = (const uint32_t*)Tag(tags, QZ_ANIMFRAMETAG_PALETTE, 0);
    const int colours = (int)Tag(tags, QZ_ANIMFRAMETAG_COLOURS, 0);
    char line[200];
    snprintf(line, sizeof line, "frame delay=%d flags=%d colours=%d transparent=%d format=%d\n", delay,
             (int)Tag(tags, QZ_ANIMFRAMETAG_FLAGS, -1), colours, (int)Tag(tags, QZ_ANIMFRAMETAG_TRANSPARENT, -99),
             (int)Tag(tags, QZ_ANIMFRAMETAG_FORMAT, -1));
    Put(s, line);
    if (palette) {
        for (int i = 0; i < colours; ++i) {
            snprintf(line, sizeof line, "%s%06x", i ? " " : "", (unsigned)palette[i] & 0xFFFFFFu);
            Put(s, line);
        }
        Put(s, "\n");
    }
    const uint8_t* indices = (const uint8_t*)pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (palette)
                snprintf(line, sizeof line, "%s%d", x ? " " : "", indices[y * rowLength + x]);
            else
                snprintf(line, sizeof line, "%s%08x", x ? " " : "", (unsigned)pixels[y * rowLength + x]);
            Put(s, line);
        }
        Put(s, "\n");
    }
    return 1;
}

QZ_PLUGIN_EXPORT int FinishAnimStream(void* stream) {
    Stream* s = (Stream*)stream;
    Put(s, "end\n");
    const int ok = host->dos->Close(s->file) == 1;
    host->clib->Free(s);
    return ok;
}
