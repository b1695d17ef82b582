/* A sound-stream plugin for "tone:N" names: N frames of 16-bit signed mono in host order at
 * 8000 Hz, frame k of value 100 x k; "fill:N" declares N such frames but fills every frame it is
 * asked for and never reports an end, as a plugin that trusts its host to ask for what it declared; and a sample saver
 * with one format, TONETEXT, that writes what it receives as text: the fields of the save record, then the first four
 * sample values. */
#include <stdio.h>
#include <stdlib.h>

#include "test_plugin.h"

enum { kToneFormat = 21 };

typedef struct Tone {
    uint32_t count;
    uint32_t at;
    int fill;
} Tone;

QZ_PLUGIN_EXPORT int InitPlugin(qzPluginInfo* info, qzHostApi* api, const char* path) {
    StartInit(info, api, path);
    info->capabilities = QZ_PLUGINCAPS_SOUND | QZ_PLUGINCAPS_SAVESAMPLE;
    return 1;
}

QZ_PLUGIN_EXPORT void ClosePlugin(void) {}

QZ_PLUGIN_EXPORT void* OpenStream(const char* file, qzSoundStreamInfo* info) {
    unsigned count = 0;
    const int fill = strncmp(file, "fill:", 5) == 0;
    if ((!fill && strncmp(file, "tone:", 5) != 0) || sscanf(file + 5, "%u", &count) != 1 || count < 1 || count > 100000)
        return NULL;
    Tone* tone = (Tone*)host->clib->Malloc(sizeof(Tone));
    if (!tone) return NULL;
    tone->count = count;
    tone->at = 0;
    tone->fill = fill;
    info->frames = count;
    info->channels = 1;
    info->bits = 16;
    info->rate = 8000;
    info->flags = QZ_SOUNDSTREAMF_HOSTORDER | QZ_SOUNDSTREAMF_SIGNED | QZ_SOUNDSTREAMF_SEEKABLE;
    return tone;
}

QZ_PLUGIN_EXPORT void CloseStream(void* handle) { host->clib->Free(handle); }

QZ_PLUGIN_EXPORT int SeekStream(void* handle, int64_t position) {
    Tone* tone = (Tone*)handle;
    tone->at = position < 0 ? 0 : position > (int64_t)tone->count ? tone->count : (uint32_t)position;
    return 0;
}

QZ_PLUGIN_EXPORT int StreamSamples(void* handle, qzSoundStreamRequest* request, intptr_t reserved, int* end) {
    (void)reserved;
    Tone* tone = (Tone*)handle;
    int16_t* out = (int16_t*)request->buffer;
    request->delivered = 0;
    while (request->delivered < request->frames && (tone->fill || tone->at < tone->count))
        out[request->delivered++] = (int16_t)(100 * (tone->at++ % 300));
    request->end = !tone->fill && tone->at >= tone->count;
    *end = request->end;
    return 1;
}

QZ_PLUGIN_EXPORT const char* GetFormatName(void* handle) {
    (void)handle;
    return "Tone";
}

/* One format: no continuation bit. */
QZ_PLUGIN_EXPORT int RegisterSampleSaver(qzSaverFormat* format) {
    format->flags = 0;
    format->formatId = kToneFormat;
    format->name = "TONETEXT";
    return 1;
}

QZ_PLUGIN_EXPORT int SaveSample(const char* file, const qzSampleSaveInfo* sound, int formatId, const qzTagItem* tags) {
    (void)tags;
    if (formatId != kToneFormat) return 0;
    struct qzVfsFile* out = host->dos->OpenFile(file, 1);
    if (!out) return 0;
    char text[256];
    int n = snprintf(text, sizeof text, "format %d bytes %u frames %u channels %u bits %u rate %u flags %u\n",
                     (int)sound->format, (unsigned)sound->bytes, (unsigned)sound->frames, (unsigned)sound->channels,
                     (unsigned)sound->bits, (unsigned)sound->rate, (unsigned)sound->flags);
    host->dos->Write(out, text, (size_t)n);
    const int16_t* samples = (const int16_t*)sound->data;
    for (uint32_t i = 0; i < 4 && i < sound->frames; ++i) {
        n = snprintf(text, sizeof text, i < 3 ? "%d " : "%d\n", samples[i]);
        host->dos->Write(out, text, (size_t)n);
    }
    return host->dos->Close(out) == 1;
}
