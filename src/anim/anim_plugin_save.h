// Anim formats of anim-saver plugins: a stream of frames handed to the plugin that lists the
// format, each reduced to a palette first when the format takes no true-colour frames. The plugin
// writes the file under the name the script gave, as image and sample savers do; a stream ended
// after a failure keeps what the plugin wrote.
#pragma once

#include <cstdint>

struct qzBitMap;
struct qzPluginInfo;
struct qzAnimSaveOptions;

struct qzPluginAnimWriter {
    const qzPluginInfo* plugin = nullptr;  // the saver
    void* handle = nullptr;                // the plugin's stream
    int32_t format = 0;                    // the format id
    int formatIndex = 0;                   // the entry's position in the plugin's format table
    int quantise = 0;                      // frames go as palette indices
    int useAlpha = 0;                      // true-colour frames carry their alpha channels
    int32_t width = 0, height = 0;         // of every frame
};

// Starts a stream of width x height frames in the format of the first enabled anim-saver plugin
// that lists it. 0 with *out set, ERR_UNKNOWNANMOUT when no plugin offers the format,
// ERR_SAVERALPHA for useAlpha with a format that takes no alpha, ERR_SAVEANIM when the plugin
// refuses (it cannot write the file, for one), or ERR_MEM.
int BeginPluginAnimStream(int32_t format, const char* file, int32_t width, int32_t height, int quality, int fps,
                          int useAlpha, qzPluginAnimWriter** out);
// Hands the top-left width x height of the bitmap to the plugin with the delay (milliseconds):
// reduced to a palette into indices (width x height bytes, needed when the writer quantises) with
// the options' colours, transparency and dithering, or as ARGB pixels. 0, ERR_LOCKBMAP, ERR_MEM,
// or ERR_SAVEANIM when the plugin fails the frame.
int WritePluginAnimFrame(qzPluginAnimWriter* writer, const qzBitMap* bitmap, const qzBitMap* mask,
                         const qzBitMap* alpha, int32_t delay, uint8_t* indices, const qzAnimSaveOptions& options);
// Ends the plugin's stream and frees the writer. 0, or ERR_SAVEANIM when the plugin cannot
// complete the file.
int FinishPluginAnimStream(qzPluginAnimWriter* writer);
// Ends the plugin's stream after a failure, the frames written so far in its file, and frees the
// writer; null is ignored.
void AbortPluginAnimStream(qzPluginAnimWriter* writer);
