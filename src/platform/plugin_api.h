/* The plugin interface: a native 64-bit C ABI between the player and plugins (shared libraries
 * with the extension ".qzp"). A plugin exports its entry points by name; the player hands every
 * plugin one host API block of service tables. The information block, the host API block and
 * every table keep their fields and slots in this order for good: a slot is never moved, new
 * services are only appended.
 *
 * Pointers are native, numbers are in host byte order. Plugin code that the virtual machine calls
 * (library commands, command hooks) is unwound through when a script error is raised inside a
 * host service, as with a non-local jump: it must be built with unwind tables (the default on
 * x86-64) and must not hold resources across host calls that can raise.
 *
 * This header is the whole public interface for plugin writers: it declares every record an entry
 * point exchanges, and a plugin is built from it alone (docs/plugins.md). It is plain C and C++;
 * the player's own code uses these records as they are. */
#ifndef QZ_PLATFORM_PLUGIN_API_H
#define QZ_PLATFORM_PLUGIN_API_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <ft2build.h>
#include <jpeglib.h>
#include <zlib.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H

#ifdef __cplusplus
#define QZ_ABI_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define QZ_ABI_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* A slot that points straight at a library function has that function's own type. */
#define QZ_SLOT(function, name) __typeof__(function)* name

/* Opaque records of the player that plugins only pass back. */
struct VmState;
struct qzVfsFile;
struct qzVfsLock;
struct qzMutex;
struct qzTimeVal;
struct qzCommandHook;
typedef struct VmState VmState;

/* A command handler: returns 0..999 results pushed, or an error code (1000 and up). */
typedef int (*qzPluginCFunction)(VmState* state);

/* One item of a tag list; a list ends with tag 0. Tags a service does not know are ignored. */
typedef struct qzTagItem {
    uint32_t tag;
    intptr_t value;
} qzTagItem;

/* ---- Capability bits ------------------------------------------------------------------------ */

enum {
    QZ_PLUGINCAPS_CONVERT = 0x1,
    QZ_PLUGINCAPS_LIBRARY = 0x2,
    QZ_PLUGINCAPS_IMAGE = 0x4,
    QZ_PLUGINCAPS_ANIM = 0x8,
    QZ_PLUGINCAPS_SOUND = 0x10,
    QZ_PLUGINCAPS_VECTOR = 0x20,
    QZ_PLUGINCAPS_VIDEO = 0x40,
    QZ_PLUGINCAPS_SAVEIMAGE = 0x80,
    QZ_PLUGINCAPS_SAVEANIM = 0x100,
    QZ_PLUGINCAPS_SAVESAMPLE = 0x200,
    QZ_PLUGINCAPS_REQUIRE = 0x400,
    QZ_PLUGINCAPS_DISPLAYADAPTER = 0x800,
    QZ_PLUGINCAPS_TIMERADAPTER = 0x1000,
    QZ_PLUGINCAPS_REQUESTERADAPTER = 0x2000,
    QZ_PLUGINCAPS_FILEADAPTER = 0x4000,
    QZ_PLUGINCAPS_DIRADAPTER = 0x8000,
    QZ_PLUGINCAPS_AUDIOADAPTER = 0x10000,
    QZ_PLUGINCAPS_EXTENSIONS = 0x20000
};

/* The call mode whose entry points cannot be called on this platform: every entry point but
 * InitPlugin then answers 0 without being called. */
enum { QZ_PLUGIN_CALLMODE_STUB = 2 };

/* Extension word bit 0 of a loader capability: do not activate the plugin for that kind. */
enum { QZ_PLUGINEXT_NOAUTOACTIVATE = 1 };

/* File-adapter flags: the adapter also accepts ":::chunk" names. */
enum { QZ_FILEADAPTERF_CHUNKNAMES = 1 };

/* File types a plugin registers, and their flags. */
enum { QZ_FILETYPE_IMAGE = 0, QZ_FILETYPE_ANIM = 1, QZ_FILETYPE_SOUND = 2, QZ_FILETYPE_VIDEO = 3 };
enum { QZ_FILETYPEFLAGS_SAVE = 1, QZ_FILETYPEFLAGS_ALPHA = 2, QZ_FILETYPEFLAGS_QUALITY = 4, QZ_FILETYPEFLAGS_FPS = 8 };

/* ---- Records exchanged with entry points ---------------------------------------------------- */

/* A file type of a plugin; the strings are stored in the same allocation, behind the record. */
typedef struct qzPluginFileType {
    struct qzPluginFileType* next;
    int32_t type;
    const char* name;
    const char* extensions;
    const char* mimeType; /* null when none */
    int32_t formatId;     /* kept only with QZ_FILETYPEFLAGS_SAVE */
    uint32_t flags;
} qzPluginFileType;

/* One format of a saver plugin: filled by the saver's register entry, one call per format. */
enum {
    QZ_SAVERF_MORE_SAMPLES = 1, /* continuation bit of sample savers */
    QZ_SAVERF_MORE_IMAGES = 8,  /* continuation bit of image savers */
    QZ_SAVERF_MORE_ANIMS = 16   /* continuation bit of anim savers */
};
typedef struct qzSaverFormat {
    uint32_t flags;
    int32_t formatId;
    const char* name;
} qzSaverFormat;

/* The image record that IsImage, LoadImage and GetImage fill (thirteen 32-bit words). */
enum { QZ_IMAGEINFOF_ALPHA = 2 };
typedef struct qzImageInfo {
    int32_t width;
    int32_t height;
    int32_t reserved2;
    int32_t depth;
    int32_t reserved4;
    int32_t type;           /* 1: a vector image */
    uint32_t flags;         /* QZ_IMAGEINFOF_ALPHA */
    int32_t requestedWidth; /* LoadImage: the size wanted, 0 for the image's own */
    int32_t requestedHeight;
    uint32_t scaleFlags; /* bit 0: smooth scaling */
    int32_t reserved10;
    int32_t reserved11;
    uint32_t callerFlags; /* the caller's flags, set before the call */
} qzImageInfo;
QZ_ABI_ASSERT(sizeof(qzImageInfo) == 52, "qzImageInfo is thirteen 32-bit words");

/* The pixels that GetImage hands out: 32-bit 0xAARRGGBB, rowLength pixels a row. */
typedef struct qzPluginPixels {
    const uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t rowLength;
} qzPluginPixels;

/* A locked engine bitmap (HostLockBitMap): pixel format numbers 0..13 of the engine (10 is
 * 0xAARRGGBB), 14 alpha channel bytes, 15 mask bits; rowLength in pixels (bytes for alpha channels
 * and masks). */
typedef struct qzPluginLock {
    void* pixels;
    int32_t pixelFormat;
    int32_t bytesPerPixel;
    int32_t rowLength;
    int32_t width;
    int32_t height;
} qzPluginLock;

/* AllocVideoBitMap tags that CreateVideoBitMapFromPixels adds: the 32-bit 0xAARRGGBB pixels to
 * copy (width pixels a row), valid during the call only. */
enum { QZ_VIDEOBMTAG_PIXELS = 0x1000 };

/* A command of a library plugin; a table ends with a null name. */
typedef struct qzPluginCommand {
    const char* name;
    qzPluginCFunction handler;
} qzPluginCommand;

/* A constant of a library plugin: a null string marks a number; a table ends with a null name. */
typedef struct qzPluginConstant {
    const char* name;
    const char* string;
    double number;
} qzPluginConstant;

/* A tag that an applet or LoadPlugin hands to a plugin's RequirePlugin (RequirePlugin tag 2:
 * an array of these ended by a null key). */
typedef struct qzRequireTagItem {
    const char* key;
    int32_t isString;
    double number;
    const char* text;
} qzRequireTagItem;
/* RequirePlugin tags: 1 = uint32_t* flags word (bit 0: open displays hidden), 2 = the
 * qzRequireTagItem array. */
enum { QZ_REQUIRETAG_FLAGS = 1, QZ_REQUIRETAG_TAGS = 2 };
enum { QZ_REQUIREF_HIDDENDISPLAYS = 1 };

/* What a file or directory adapter reports about a name or an open file. */
enum { QZ_ADAPTERSTAT_DIRECTORY = 1 };
typedef struct qzAdapterStat {
    uint32_t flags; /* QZ_ADAPTERSTAT_DIRECTORY */
    int64_t size;
    uint32_t protection; /* protection bits as the dos commands show them */
    int64_t accessTime;  /* seconds since the epoch */
    int64_t modifyTime;
    int64_t changeTime;
    char name[1024]; /* full name; empty: the name that was asked for */
    char comment[256];
} qzAdapterStat;

/* FOpen tags: 1 int* where the adapter stores the file's flags; for ":::chunk" names 2 the
 * window's offset, 3 and 4 its size, 5 non-zero for data in memory, 6 the container path. */
enum {
    QZ_FOPENTAG_FLAGS = 1,
    QZ_FOPENTAG_OFFSET = 2,
    QZ_FOPENTAG_SIZE = 3,
    QZ_FOPENTAG_LENGTH = 4,
    QZ_FOPENTAG_MEMORY = 5,
    QZ_FOPENTAG_CONTAINER = 6
};
/* Mode numbers FOpen receives, and the flags it may report. */
enum { QZ_FOPEN_WRITE = 1, QZ_FOPEN_READWRITE = 2, QZ_FOPEN_READ = 4 };
enum { QZ_FOPENF_STREAM = 1, QZ_FOPENF_NOSEEK = 2 };

/* Anim loaders (QZ_PLUGINCAPS_ANIM):
 *   OpenAnim(file, qzAnimOpenRequest*) -> the plugin's handle, or null when it does not read the file;
 *   LoadFrame(handle, frame (0-based), qzAnimFrameRequest*) -> 1 with the frame's pixels in the
 *     request, 0 when the frame cannot be decoded;
 *   FreeFrame(handle, pixels) takes back what LoadFrame handed out;
 *   GetFrameDelay(handle, frame) -> the frame's delay in milliseconds;
 *   CloseAnim(handle). */

/* Zeroed before OpenAnim; the plugin fills in the frame size, the frame count and whether its
 * frames carry alpha. */
typedef struct qzAnimOpenRequest {
    uint32_t width;  /* out */
    uint32_t height; /* out */
    uint32_t reserved1;
    uint32_t frames;   /* out */
    uint32_t hasAlpha; /* out: a load that asks for alpha needs it */
    uint32_t reserved2;
    const char* adapter;       /* in: the load's file-adapter list, empty when none */
    uint32_t loadTransparency; /* in: 1 when every frame must report its transparent pen */
} qzAnimOpenRequest;

/* Zeroed before LoadFrame. */
typedef struct qzAnimFrameRequest {
    uint32_t reserved1[4];
    uint32_t loadAlpha;         /* in: the alpha bytes of the pixels are used */
    uint32_t hasTransparentPen; /* out */
    uint32_t reserved2;
    uint32_t flags;   /* in: 1 when the source's flag word is set */
    uint32_t* pixels; /* out: width x height 0xAARRGGBB pixels, row length = width */
} qzAnimFrameRequest;

/* Sound streams (QZ_PLUGINCAPS_SOUND):
 *   OpenStream(file, qzSoundStreamInfo*) -> the plugin's handle, or null when it does not read the
 *     file;
 *   StreamSamples(handle, qzSoundStreamRequest*, 0, &end): decodes up to the wanted frames into
 *     the buffer; end set non-zero at the end of the stream;
 *   SeekStream(handle, frame) moves the stream to that frame;
 *   GetFormatName(handle) -> a text naming the format, kept by the plugin;
 *   CloseStream(handle). */
enum { QZ_SOUNDSTREAMF_HOSTORDER = 1, QZ_SOUNDSTREAMF_SIGNED = 2, QZ_SOUNDSTREAMF_SEEKABLE = 4 };

/* Zeroed, with the subsong and the adapter list set and subsongs preset to 1, before OpenStream. */
typedef struct qzSoundStreamInfo {
    uint32_t frames;     /* out */
    uint32_t channels;   /* out */
    uint32_t bits;       /* out: 8 or 16 */
    uint32_t rate;       /* out: frames a second */
    uint32_t flags;      /* out: QZ_SOUNDSTREAMF_* */
    int32_t subsong;     /* in, counted from 0 */
    int32_t subsongs;    /* out, preset to 1 */
    const char* adapter; /* in: the file-adapter list */
} qzSoundStreamInfo;

/* One StreamSamples request: interleaved frames in the stream's format. */
typedef struct qzSoundStreamRequest {
    void* buffer;
    uint32_t frames;    /* in: wanted */
    uint32_t delivered; /* out */
    int32_t end;        /* out */
} qzSoundStreamRequest;

/* What a sample saver's SaveSample(file, qzSampleSaveInfo*, format id, tags) receives; it answers
 * non-zero when the file was written. */
typedef struct qzSampleSaveInfo {
    void* data;     /* interleaved frames */
    uint32_t bytes; /* the size of data */
    uint32_t frames;
    uint32_t channels;
    uint32_t bits;  /* 8 or 16 */
    uint32_t rate;  /* the sample's pitch */
    uint32_t flags; /* QZ_SOUNDSTREAMF_SIGNED, QZ_SOUNDSTREAMF_HOSTORDER */
    int32_t format; /* the sample format, numbered as for audio adapters (below) */
} qzSampleSaveInfo;

/* Video decoders (QZ_PLUGINCAPS_VIDEO):
 *   OpenVideo(file, qzVideoFormatInfo*) -> the decoder's handle, or null when it does not read the
 *     file;
 *   NextPacket(handle, qzVideoPacketBlock*) -> 0 or more with a packet, -1 at the end of the stream,
 *     any other negative value: try again;
 *   FreePacket(packet) releases a packet (every packet exactly once, played or not);
 *   DecodeVideoFrame(handle, packet, qzVideoFrameBlock*) -> 0 with a frame in the planes, non-zero
 *     when the packet gives no frame;
 *   DecodeAudioFrame(handle, packet, qzVideoAudioBlock*), called with the same packet until done is 1;
 *   SeekVideo(handle, position, seek mode) -> 0 when positioned, non-zero when out of range;
 *   FlushAudio(handle), FlushVideo(handle, x): decoder state reset after a seek;
 *   GetVideoFrames(handle, x) -> the number of frames;
 *   GetVideoFormat(handle, x) -> a text naming the format, kept by the decoder;
 *   CloseVideo(handle) releases everything of the stream.
 * The argument x carries no defined value; a decoder ignores it. */

/* The file-size pair that the player presets: the decoder leaves it to have the size measured. */
#define QZ_VIDEO_FILESIZE_UNKNOWN_HIGH 0xFFFFFFFFu
#define QZ_VIDEO_FILESIZE_UNKNOWN_LOW 0xFFFFFFFEu
/* Seek modes: SeekVideo takes milliseconds, or byte offsets. */
enum { QZ_VIDEO_SEEK_TIME = 0, QZ_VIDEO_SEEK_BYTES = 1 };
/* Format flags. */
enum { QZ_VIDEOFORMAT_CANSEEK = 1 };
/* Packet types. */
enum { QZ_VIDEOPACKET_VIDEO = 0, QZ_VIDEOPACKET_AUDIO = 1 };

/* Zeroed by the player, with the file-size pair preset, before OpenVideo; filled by the decoder. */
typedef struct qzVideoFormatInfo {
    uint32_t width;      /* frame width in pixels */
    uint32_t height;     /* frame height in pixels */
    uint32_t duration;   /* milliseconds */
    uint32_t sampleRate; /* audio sample rate in Hz */
    uint32_t channels;   /* audio channels, 0 = no sound */
    uint32_t seekMode;   /* QZ_VIDEO_SEEK_TIME or QZ_VIDEO_SEEK_BYTES */
    uint32_t byteRate;   /* bytes per second, for byte-offset seeking */
    uint32_t frames32;   /* 1: DecodeVideoFrame writes 32-bit pixels into the player's buffer; 0: YUV planes */
    uint32_t flags;      /* QZ_VIDEOFORMAT_CANSEEK */
    uint32_t reserved;
    double frameDuration;  /* seconds, 0 = unknown */
    uint32_t fileSizeHigh; /* the file size in bytes, high word first */
    uint32_t fileSizeLow;
    const char* adapter; /* in: the file-adapter list the file is to be opened with */
} qzVideoFormatInfo;

/* Filled by NextPacket. */
typedef struct qzVideoPacketBlock {
    void* packet;
    uint32_t type; /* QZ_VIDEOPACKET_VIDEO or QZ_VIDEOPACKET_AUDIO */
    uint32_t size; /* bytes */
    uint32_t reserved;
    double timeStamp; /* seconds */
} qzVideoPacketBlock;

/* Passed to DecodeVideoFrame. For 32-bit frames planes[0] already points at the player's buffer;
 * otherwise the decoder points planes[0..2] at Y (full size), U and V (half width, half height). */
typedef struct qzVideoFrameBlock {
    uint8_t** planes;
    uint32_t* rowBytes;   /* out: one row length in bytes per plane */
    uint32_t repeat;      /* out: extra half-frame delays */
    uint32_t positionTag; /* out: byte position of the frame for byte-offset seeking */
    double timeStampB;    /* out: seconds, -1.0 = none */
    double timeStampA;    /* out: seconds, -1.0 = none */
} qzVideoFrameBlock;

/* Passed to DecodeAudioFrame. Audio is 16-bit signed PCM in host order, interleaved by channel. */
typedef struct qzVideoAudioBlock {
    void* buffer;
    uint32_t capacity; /* bytes */
    uint32_t produced; /* out: bytes */
    uint32_t done;     /* in: the caller's last value; out: 1 once the packet is fully decoded */
} qzVideoAudioBlock;

/* The 32-bit layout with native pointers: the fields keep their order, the doubles their 8-byte
 * alignment. */
QZ_ABI_ASSERT(offsetof(qzAnimOpenRequest, adapter) == 24, "anim adapter list at 24");
QZ_ABI_ASSERT(offsetof(qzAnimFrameRequest, pixels) == 32, "anim frame pixels at 32");
QZ_ABI_ASSERT(offsetof(qzSoundStreamInfo, adapter) == 32, "sound adapter list at 32");
QZ_ABI_ASSERT(offsetof(qzSoundStreamRequest, frames) == sizeof(void*), "frames after the buffer");
QZ_ABI_ASSERT(offsetof(qzSampleSaveInfo, bytes) == sizeof(void*), "byte count after the data");
QZ_ABI_ASSERT(offsetof(qzVideoFormatInfo, frameDuration) == 40, "frame duration at 40");
QZ_ABI_ASSERT(offsetof(qzVideoFormatInfo, fileSizeHigh) == 48, "file size at 48");
QZ_ABI_ASSERT(offsetof(qzVideoFormatInfo, adapter) == 56, "adapter list at 56");
QZ_ABI_ASSERT(offsetof(qzVideoPacketBlock, type) == sizeof(void*), "packet type after the pointer");
QZ_ABI_ASSERT(offsetof(qzVideoPacketBlock, timeStamp) == 24, "packet time stamp at 24");
QZ_ABI_ASSERT(offsetof(qzVideoFrameBlock, repeat) == 2 * sizeof(void*), "repeat after the two pointers");
QZ_ABI_ASSERT(offsetof(qzVideoFrameBlock, timeStampB) == 24, "time stamp B at 24");
QZ_ABI_ASSERT(offsetof(qzVideoAudioBlock, capacity) == sizeof(void*), "capacity after the pointer");

/* Audio adapters (QZ_PLUGINCAPS_AUDIOADAPTER): the player's mixer hands AllocAudioChannel a feed
 * function, the player's channel word and the channel's sample format (0 8-bit mono unsigned,
 * 1 8-bit stereo unsigned, 2 8-bit mono signed, 3 8-bit stereo signed, 4 16-bit mono, 5 16-bit
 * stereo; 16-bit samples signed, in host order). The adapter calls the feed from its audio thread
 * for each block it plays: feed(adapter, user, buffer, frames, channel) writes up to frames frames
 * of that format into the buffer and returns the number it wrote; the first two arguments are the
 * adapter's own and are not read. */
typedef int (*qzAudioFeedFn)(void* reserved1, void* reserved2, void* buffer, int frames, void* channel);

/* ---- Entry points --------------------------------------------------------------------------- */

struct qzPluginInfo;
struct qzHostApi;

typedef int (*qzInitPluginFn)(struct qzPluginInfo* info, struct qzHostApi* host, const char* path);
typedef void (*qzClosePluginFn)(void);
typedef uint32_t (*qzGetExtensionsFn)(uint32_t capability, intptr_t reserved);

/* Images: handles are the plugin's. */
typedef int (*qzIsImageFn)(const char* file, qzImageInfo* info);
typedef void* (*qzLoadImageFn)(const char* file, qzImageInfo* info);
typedef int (*qzGetImageFn)(void* handle, qzImageInfo* info, qzPluginPixels* pixels);
typedef void (*qzFreeImageFn)(void* handle);
typedef int (*qzTransformImageFn)(void* handle, const double matrix[4], int width, int height);

/* Anims and sound streams: handles are the plugin's; the records are described above. */
typedef void* (*qzOpenAnimFn)(const char* file, qzAnimOpenRequest* request);
typedef int (*qzLoadFrameFn)(void* handle, int frame, qzAnimFrameRequest* request);
typedef void (*qzFreeFrameFn)(void* handle, uint32_t* pixels);
typedef int (*qzGetFrameDelayFn)(void* handle, int frame);
typedef void (*qzCloseAnimFn)(void* handle);
typedef void* (*qzOpenStreamFn)(const char* file, qzSoundStreamInfo* info);
typedef void (*qzCloseStreamFn)(void* handle);
typedef int (*qzSeekStreamFn)(void* handle, int64_t position);
typedef int (*qzStreamSamplesFn)(void* handle, qzSoundStreamRequest* request, intptr_t reserved, int* end);
typedef const char* (*qzGetFormatNameFn)(void* handle);

/* Vector engine. A path is a command buffer: records in host byte order, each a uint32_t opcode
 * and its arguments packed without padding (doubles may sit on any 4-byte boundary: read them
 * with memcpy), ended by a uint32_t 0. Opcodes and arguments:
 *   1 move, 2 line: relative flag (u32), x, y (doubles); relative points are offsets from the
 *     current point
 *   3 cubic curve: relative flag, x1, y1, x2, y2, x3, y3 (all three relative to the point before)
 *   5 sub-path marker (no arguments), 6 close (no arguments)
 *   7 elliptic arc: centre x, centre y, radius x, radius y, start and end angle in degrees
 *     (doubles), clockwise flag (u32)
 *   8 box: x, y, width, height (doubles), corner rounding a..d in percent (u32 each; a top-left,
 *     b bottom-left, c bottom-right, d top-right)
 *   9 text: vector-font id (u32, see qzFontBase.GetVectorFontHandle), size in pixels (u32), UTF-8
 *     text with its terminator, padded to 4 * floor((length + 1) / 4) + 4 bytes
 * Coordinates are pixels, y grows downward. A matrix is four doubles m0, m1, m2, m3 (identity 1, 0,
 * 0, 1) mapping (x, y) to (m0 x + m2 y, m1 x + m3 y). */
enum {
    QZ_PATHOP_END = 0,
    QZ_PATHOP_MOVE = 1,
    QZ_PATHOP_LINE = 2,
    QZ_PATHOP_CURVE = 3,
    QZ_PATHOP_SUBPATH = 5,
    QZ_PATHOP_CLOSE = 6,
    QZ_PATHOP_ARC = 7,
    QZ_PATHOP_BOX = 8,
    QZ_PATHOP_TEXT = 9
};

/* The stroke and fill style of every engine call. Joins: 0 miter, 1 round, 2 bevel; caps: 0 butt,
 * 1 round, 2 square; fill rule: 0 non-zero winding, 1 even-odd. */
typedef struct qzVectorStyle {
    int32_t lineJoin;
    int32_t lineCap;
    int32_t fillRule;
    uint32_t antialias; /* 1: 256-level coverage; 0: coverage 0 or 255 only */
    double dashOffset;
    const double* dashLengths;
    uint32_t dashCount; /* 0: solid */
} qzVectorStyle;

/* GetPathExtents: the bounding box of the path filled (fill 1) or stroked with lineWidth pixels
 * (fill 0), moved by the offset and then mapped by the matrix (null: identity). */
typedef struct qzPathExtentsBlock {
    const void* buffer;
    const qzVectorStyle* style;
    int32_t fill;
    int32_t lineWidth;
    double offsetX;
    double offsetY;
    double x1; /* out */
    double y1;
    double x2;
    double y2;
    const double* matrix;
} qzPathExtentsBlock;

/* DrawPath: the path's coverage (0..255) into an 8-bit plane of width x height bytes, rowLength
 * bytes a row. Engines whose vector extension word has bit 0 set get the drawing position in the
 * origin fields (offset 0, 0) and place the transformed shape's bounding box at the plane's
 * top-left corner; other engines get it in the offset fields. Non-zero on success. */
typedef struct qzPathDrawBlock {
    const void* buffer;
    const qzVectorStyle* style;
    int32_t fill;
    int32_t lineWidth;
    int32_t reserved; /* 0 */
    uint8_t* pixels;
    int32_t rowLength;
    int32_t width;
    int32_t height;
    double offsetX;
    double offsetY;
    double originX;
    double originY;
    const double* matrix;
} qzPathDrawBlock;

/* TranslatePath: adds dx, dy to every absolute coordinate of the buffer in place. */
typedef struct qzPathTranslateBlock {
    void* buffer;
    double dx;
    double dy;
} qzPathTranslateBlock;

typedef int (*qzGetPathExtentsFn)(qzPathExtentsBlock* block);
typedef int (*qzDrawPathFn)(qzPathDrawBlock* block);
/* path: the player's path record, for the engine's own bookkeeping only. */
typedef int (*qzTranslatePathFn)(qzPathTranslateBlock* block, void* path);
/* The current point after the whole buffer. Non-zero on success. */
typedef int (*qzGetCurrentPointFn)(const void* buffer, const qzVectorStyle* style, double* x, double* y);
/* A vector font for a FreeType face of the player: the engine's handle, null on failure. */
typedef void* (*qzCreateVectorFontFn)(FT_Face face);
typedef void (*qzFreeVectorFontFn)(void* handle);
/* Face 0 of a font file in memory (the bytes stay valid while the face is open), or null. */
typedef FT_Face (*qzOpenFontFn)(const void* data, size_t size);
typedef void (*qzCloseFontFn)(FT_Face face);
/* Video decoders: the blocks and the calls are described above; packets are the decoder's. */
typedef void* (*qzOpenVideoFn)(const char* file, qzVideoFormatInfo* format);
typedef void (*qzCloseVideoFn)(void* handle);
typedef int (*qzNextPacketFn)(void* handle, qzVideoPacketBlock* packet);
typedef void (*qzFreePacketFn)(void* packet);
typedef int (*qzDecodeVideoFrameFn)(void* handle, void* packet, qzVideoFrameBlock* frame);
typedef int (*qzDecodeAudioFrameFn)(void* handle, void* packet, qzVideoAudioBlock* audio);
typedef int (*qzSeekVideoFn)(void* handle, int64_t position, int seekMode);
typedef void (*qzFlushAudioFn)(void* handle);
typedef void (*qzFlushVideoFn)(void* handle, intptr_t unused);
typedef int64_t (*qzGetVideoFramesFn)(void* handle, intptr_t unused);
typedef const char* (*qzGetVideoFormatFn)(void* handle, intptr_t unused);

/* Command libraries. */
typedef const char* (*qzGetBaseTableFn)(void);
typedef const qzPluginCommand* (*qzGetCommandsFn)(void);
typedef const qzPluginConstant* (*qzGetConstantsFn)(void);
typedef int (*qzInitLibraryFn)(VmState* state);
typedef void (*qzFreeLibraryFn)(VmState* state);
typedef int (*qzGetLibraryCountFn)(void);
typedef void (*qzSetCurrentLibraryFn)(int index);

/* Script converters. */
typedef char* (*qzGetScriptFn)(const char* file, size_t* length);
typedef void (*qzFreeScriptFn)(char* script);

/* Savers: pixels are 32-bit 0xAARRGGBB, rowLength pixels a row. An image saver whose format does
 * not take ARGB data (format flag 1) gets one palette index a pixel instead, rowLength bytes a row,
 * with the palette (256 0x00RRGGBB entries) in the tags. SaveImage tags: the palette, flags (1 the
 * data carries alpha, 2 a transparent palette index is given), the transparent index and the
 * quality (0..100). */
enum {
    QZ_SAVERFMT_ARGB = 1, /* format flag: takes 32-bit ARGB data */
    QZ_SAVERFMT_ALPHA = 4 /* format flag: takes alpha */
};
enum {
    QZ_SAVEIMAGETAG_PALETTE = 1,
    QZ_SAVEIMAGETAG_FLAGS = 2,
    QZ_SAVEIMAGETAG_TRANSPARENT = 3,
    QZ_SAVEIMAGETAG_QUALITY = 4
};
/* Anim savers. BeginAnimStream gets the file name as the script gave it; its tags: the mode
 * (QZ_ANIMSAVEMODE_*), the quality (0..100), the frame rate and the format's table entry (a const
 * qzSaverFormat*, valid during the call); a null answer is a failure.
 * WriteAnimFrame gets, like SaveImage, palette indices (rowLength bytes a row) for a format
 * without flag 1 and ARGB pixels otherwise; its tags: the palette (256 0x00RRGGBB entries, 0 for
 * ARGB frames), the colour count (0 for ARGB frames), the transparent index, flags (1 the frame
 * carries alpha, 2 the transparent index is given) and the format id. WriteAnimFrame and
 * FinishAnimStream answer 0 for a failure; FinishAnimStream ends the stream either way. */
enum { QZ_ANIMSAVEMODE_PALETTE = 1, QZ_ANIMSAVEMODE_ALPHA = 4 };
enum { QZ_BEGINANIMTAG_MODE = 1, QZ_BEGINANIMTAG_QUALITY = 2, QZ_BEGINANIMTAG_FPS = 3, QZ_BEGINANIMTAG_FORMAT = 4 };
enum {
    QZ_ANIMFRAMETAG_PALETTE = 1,
    QZ_ANIMFRAMETAG_COLOURS = 2,
    QZ_ANIMFRAMETAG_TRANSPARENT = 3,
    QZ_ANIMFRAMETAG_FLAGS = 4,
    QZ_ANIMFRAMETAG_FORMAT = 5
};
typedef int (*qzRegisterSaverFn)(qzSaverFormat* format);
typedef int (*qzSaveImageFn)(const char* file, const uint32_t* pixels, int width, int height, int rowLength,
                             int formatId, const qzTagItem* tags);
typedef void* (*qzBeginAnimStreamFn)(const char* file, int width, int height, int formatId, const qzTagItem* tags);
typedef int (*qzWriteAnimFrameFn)(void* stream, const uint32_t* pixels, int width, int height, int rowLength, int delay,
                                  const qzTagItem* tags);
typedef int (*qzFinishAnimStreamFn)(void* stream);
typedef int (*qzSaveSampleFn)(const char* file, const qzSampleSaveInfo* sound, int formatId, const qzTagItem* tags);

/* Requirement: tags QZ_REQUIRETAG_*. */
typedef int (*qzRequirePluginFn)(VmState* state, int version, int revision, intptr_t reserved, const qzTagItem* tags);

/* ---- Display adapters (QZ_PLUGINCAPS_DISPLAYADAPTER) ----------------------------------------
 *
 * A display adapter replaces the player's window system: it opens the displays, shows what the
 * player presents, hands in input and, as its words ask, owns the player's bitmaps and draws into
 * them. Displays, pointers and monitors are the adapter's own handles.
 *
 * Installing. InitPlugin calls qzGfxBase.InstallDisplayAdapter(info, flags, NULL): 0, or an
 * error code when the player is past its start-up or an adapter that may not be replaced is
 * installed. The install flags (QZ_ADAPTERINSTALL_*) tell the display code what the
 * adapter does beyond the entry points every adapter has; it reads the same bits from the
 * information block's displayFlags too. The information block's words (set in InitPlugin):
 *   displayFlags: QZ_DISPLAYF_* (video bitmaps, owning every bitmap, inverted alpha);
 *   drawCaps: QZ_DRAWCAPS_*, the drawing the adapter does itself (below);
 *   displayFeatures: bits 1, 2, 4, 8 that the script's feature query reports; with video
 *     bitmaps, 1: the adapter paints colours through alpha channels into them itself, 2: it fades
 *     them itself, 4: it double-buffers displays itself (below).
 *
 * Bitmaps. With QZ_DISPLAYF_OWNSBITMAPS every bitmap the player makes after the installation is
 * the adapter's: AllocBitMap(kind, width, height, clear, tags) makes it (kind QZ_BITMAPKIND_*;
 * clear: zero-filled; tags QZ_ALLOCBMTAG_*) and FreeBitMap frees it. Colour bitmaps hold 32-bit
 * native words 0xAARRGGBB (QZ_PIXFMT_ARGB32); alpha channels one byte a pixel; masks one bit a
 * pixel, the most significant bit leftmost. LockBitMap(handle, readOnly, out, tags) fills the
 * QZ_LOCKBM_WORDS words of out (QZ_LOCKBM_*) and returns a non-zero lock that goes back through
 * UnLockBitMap; 0 refuses. GetBitMapAttr(handle, attribute, tags) answers QZ_BMATTR_*. Bitmaps the
 * player made before the installation stay the player's and never reach FreeBitMap.
 * With QZ_DISPLAYF_VIDEOBITMAPS the adapter makes the video bitmaps (AllocVideoBitMap ...
 * DoVideoBitMapMethod; method 1 with argument 1 prepares one for drawing, once).
 *
 * Bitmap handles in drawing calls. Every bitmap the player hands to BltBitMap, RectFill,
 * WritePixel and Line is either one of the adapter's own handles (bitmaps and video bitmaps it
 * made) or, for the player's own bitmaps, an engine bitmap that qzGfxBase.LockBitMap (slot 16)
 * locks and that qzGfxBase.CopyPixels, FillRect and DrawLine draw into. The flag words say which
 * kind of destination a call has.
 *
 * Drawing. The player calls BltBitMap, RectFill, WritePixel and Line:
 *   - onto a display (presentation): BltBitMap(bitmap, display, block, flags, 0) copies the block's
 *     rectangle of the bitmap to the display, scaled to the block's scaled size when that is not
 *     0 (the adapter installed with QZ_ADAPTERINSTALL_SCALES: the rectangle is then the whole
 *     picture at 0, 0, however little of it changed, and the scaled size the display's), through
 *     the block's mask or alpha channel when given; flags QZ_BLTF_VIDEOSOURCE and QZ_BLTF_SCALED
 *     only. RectFill, WritePixel
 *     and Line with flags 0 draw straight on the display (the letterbox borders, for one);
 *   - into bitmaps, for the drawing capabilities the adapter sets in drawCaps, and for every
 *     drawing into its video bitmaps whatever drawCaps says: BltBitMap(source, destination, block,
 *     flags, 0) with QZ_BLTF_BITMAP or QZ_BLTF_VIDEODEST set (QZ_DRAWCAPS_MASKEDBLIT: the block's
 *     mask is set; QZ_DRAWCAPS_ALPHABLIT: its alpha channel is, and the source is blended over
 *     the destination through it); RectFill(handle, x, y, width, height, colour, flags, 0),
 *     WritePixel(handle, x, y, colour, flags, 0, flags & QZ_DRAWF_CHANNEL) and Line(handle, x1, y1,
 *     x2, y2, colour, flags, 0), both ends drawn, with QZ_DRAWF_BITMAP or QZ_DRAWF_VIDEODEST set.
 *     Rectangles are not cut to the bitmaps: the adapter clips them. Each returns non-zero when it
 *     drew; a 0 into a bitmap that is not a video bitmap has the player draw it itself.
 * Colours are 0xAARRGGBB; with QZ_DISPLAYF_INVERTEDALPHA the alpha byte comes as 255 - A (0 as
 * 255). With QZ_DRAWF_CHANNEL the destination is the display's selected mask or alpha channel and
 * the colour is the raw value to write there.
 *
 * Displays. OpenDisplay returns the adapter's handle for a display, which every later call about
 * it gets. SizeMoveDisplay(display, x, y, width, height) returns 0, or an error code (1000 for
 * memory) when the display cannot take the new size: it keeps its old one, and the player reports
 * the error and keeps the display as it was.
 *
 * Events. HandleEvents(state, flags) runs one pass of the adapter's event loop whenever the
 * player pumps events (flags QZ_HANDLEEVENTS_*); it returns 0, QZ_HANDLEEVENTS_QUIT to end the
 * program, or another error code, which the script's event check raises. WaitEvents(state, tags)
 * blocks until the adapter has something to hand in; ForceEventLoopIteration wakes it. Input and
 * window events go to the player through qzSysBase.TranslateAdapterEvent(state, code, record)
 * (slot 27; state may be null for the running applet), codes QZ_ADAPTEREVENT_* with the records
 * below, whose first word is the display handle that OpenDisplay returned; 0 or an error code.
 *
 * Double buffering. With video bitmaps and displayFeatures bit 4, a script's hardware double
 * buffer is the adapter's: the player makes two video bitmaps of the picture's size with
 * AllocVideoBitMap, clears them to black and hands them to BeginDoubleBuffer(display, tags) (tags
 * QZ_DBUFTAG_FRONT and QZ_DBUFTAG_BACK); 0 takes the double buffer on, an error code refuses it
 * (the player then frees the two). Everything the script draws then goes into the back one, as
 * drawing into video bitmaps does (above). Flip(display, block) shows a frame: the player has
 * copied the back bitmap into the front one (BltBitMap between the two), and the block
 * (qzFlipBlock) names the front one, whose pixels the display shows from then on, and whether to
 * wait for the vertical blank first. Cls(display, colour) clears the display, and while it is
 * double-buffered its back bitmap. EndDoubleBuffer ends it; the player then reads the back bitmap
 * (ReadVideoPixels) into the display's picture and presents that as usual, and frees the two.
 * Software double buffers reach the adapter only as BltBitMap onto the display. */

/* Information-block displayFlags. */
enum {
    QZ_DISPLAYF_VIDEOBITMAPS = 16,   /* makes the video bitmaps */
    QZ_DISPLAYF_OWNSBITMAPS = 32,    /* makes every bitmap, alpha channels and masks too */
    QZ_DISPLAYF_INVERTEDALPHA = 128, /* takes colours with the alpha byte inverted */
    QZ_DISPLAYF_SLEEP = 0x100,       /* has its own Sleep */
    QZ_DISPLAYF_GRAB = 0x800         /* can grab the screen */
};
/* Information-block drawCaps: the drawing into bitmaps that the adapter does itself. */
enum {
    QZ_DRAWCAPS_BLIT = 1,
    QZ_DRAWCAPS_MASKEDBLIT = 2,
    QZ_DRAWCAPS_ALPHABLIT = 4,
    QZ_DRAWCAPS_RECTFILL = 8,
    QZ_DRAWCAPS_WRITEPIXEL = 16,
    QZ_DRAWCAPS_LINE = 32
};
/* InstallDisplayAdapter flags. */
enum {
    QZ_ADAPTERINSTALL_NOREPLACE = 1,      /* no later adapter may replace it */
    QZ_ADAPTERINSTALL_SCALES = 8,         /* scales in its own BltBitMap */
    QZ_ADAPTERINSTALL_HOOKHANDLES = 0x20, /* display hooks get the adapter's bitmap handles */
    QZ_ADAPTERINSTALL_INVERTEDALPHA = 0x80,
    QZ_ADAPTERINSTALL_SLEEP = 0x100,    /* Sleep is called */
    QZ_ADAPTERINSTALL_VWAIT = 0x200,    /* VWait is called */
    QZ_ADAPTERINSTALL_MONITORS = 0x400, /* GetMonitorInfo and FreeMonitorInfo are called */
    QZ_ADAPTERINSTALL_GRAB = 0x800      /* GrabScreenPixels and FreeGrabScreenPixels are called */
};

/* BeginDoubleBuffer tags: the video bitmap a Flip shows and the one the player draws into. */
enum { QZ_DBUFTAG_FRONT = 1, QZ_DBUFTAG_BACK = 2 };
/* The block of Flip: 1, 1 to wait for the vertical blank first (else 0), 0, and the video bitmap
 * that holds the frame to show. */
typedef struct qzFlipBlock {
    int32_t one;
    int32_t wait;
    int32_t reserved;
    void* bitmap;
} qzFlipBlock;
QZ_ABI_ASSERT(offsetof(qzFlipBlock, bitmap) == 16, "the flip block keeps its three words, then the bitmap");

/* Bitmap kinds of AllocBitMap, and its tags: the handle of a colour bitmap whose row length a mask
 * follows, caller memory the bitmap wraps (never freed by the adapter), the bytes a row of it. */
enum { QZ_BITMAPKIND_COLOR = 0, QZ_BITMAPKIND_ALPHA = 1, QZ_BITMAPKIND_MASK = 2 };
enum { QZ_ALLOCBMTAG_FRIEND = 1, QZ_ALLOCBMTAG_MEMORY = 2, QZ_ALLOCBMTAG_BYTESPERROW = 3 };
/* The pixel format number of 32-bit 0xAARRGGBB words (qzPluginLock, ConvertARGBToPixel). */
enum { QZ_PIXFMT_ARGB32 = 10 };
/* The words LockBitMap fills: the pixel pointer, the row length (pixels for colour bitmaps, bytes
 * for alpha channels and masks), the width and the height; the other words stay 0. */
enum { QZ_LOCKBM_PIXELS = 0, QZ_LOCKBM_ROWLENGTH = 1, QZ_LOCKBM_WIDTH = 4, QZ_LOCKBM_HEIGHT = 5, QZ_LOCKBM_WORDS = 8 };
/* GetBitMapAttr attributes: width, height, bytes a row. */
enum { QZ_BMATTR_WIDTH = 0, QZ_BMATTR_HEIGHT = 1, QZ_BMATTR_BYTESPERROW = 2 };

/* The block of BltBitMap: the rectangle, the size to scale it to (presentation only: 0 when the
 * player scaled it already, and for drawing into bitmaps), smooth scaling, and the handles of the
 * mask and the alpha channel to copy through, or null. */
typedef struct qzBlitRect {
    int32_t sx, sy;
    int32_t dx, dy;
    int32_t width, height;
    int32_t scaledWidth, scaledHeight;
    int32_t smooth;
    void* mask;
    void* alpha;
} qzBlitRect;
QZ_ABI_ASSERT(offsetof(qzBlitRect, smooth) == 32 && offsetof(qzBlitRect, mask) == 40,
              "the blit block keeps its nine words, then the two handles");

/* BltBitMap flags. */
enum {
    QZ_BLTF_VIDEOSOURCE = 1, /* the source is a video bitmap */
    QZ_BLTF_BITMAP = 2,      /* the destination is a bitmap (not a video bitmap) */
    QZ_BLTF_VIDEODEST = 4,   /* the destination is a video bitmap */
    QZ_BLTF_DIRECT = 8,      /* a video source not prepared yet, or a video destination shown at once */
    QZ_BLTF_CHANNEL = 16,    /* into the display's selected mask or alpha channel */
    QZ_BLTF_SCALED = 32      /* presentation: the player scaled the source */
};
/* RectFill, WritePixel and Line flags; 0 for drawing on a display. */
enum { QZ_DRAWF_BITMAP = 1, QZ_DRAWF_VIDEODEST = 2, QZ_DRAWF_CHANNEL = 4 };

/* HandleEvents flags: the player waits for events after the pass, the pass comes from the
 * script's event check, or from its event wait. The result that ends the program. */
enum { QZ_HANDLEEVENTS_WAIT = 2, QZ_HANDLEEVENTS_CHECKEVENT = 4, QZ_HANDLEEVENTS_WAITEVENT = 8 };
enum { QZ_HANDLEEVENTS_QUIT = 1003 };

/* Event codes of TranslateAdapterEvent and their records. */
enum {
    QZ_ADAPTEREVENT_QUIT = 0,    /* no record: the program ends */
    QZ_ADAPTEREVENT_CALL = 1,    /* qzAdapterCallEvent: the function runs on the main thread */
    QZ_ADAPTEREVENT_MOUSE = 3,   /* qzAdapterMouseEvent */
    QZ_ADAPTEREVENT_KEY = 4,     /* qzAdapterKeyEvent */
    QZ_ADAPTEREVENT_CLOSE = 5,   /* the display's close box: qzAdapterFlagEvent, value unused */
    QZ_ADAPTEREVENT_SIZE = 6,    /* qzAdapterSizeEvent: the new width and height */
    QZ_ADAPTEREVENT_MOVE = 7,    /* qzAdapterSizeEvent: the new x and y */
    QZ_ADAPTEREVENT_SHOW = 8,    /* qzAdapterFlagEvent: 1 shown, 0 hidden */
    QZ_ADAPTEREVENT_ACTIVATE = 9 /* qzAdapterFlagEvent: 1 active, 0 inactive */
};
typedef struct qzAdapterCallEvent {
    void* display;
    int (*function)(void* argument);
    void* argument;
} qzAdapterCallEvent;
/* button: 1 left, 2 right, 3 middle, any other value a move; x and y on the display. */
typedef struct qzAdapterMouseEvent {
    void* display;
    int32_t x, y;
    int32_t button;
    int32_t pressed;
} qzAdapterMouseEvent;
/* code: the Latin-1 character for character keys, else the player's key numbers from 256: 256 up,
 * 257 down, 258 right, 259 left, 261 to 270 F1 to F10, 271 backspace, 272 tab, 274 return,
 * 275 escape, 276 space, 277 delete; qualifiers: the script's qualifier word. */
typedef struct qzAdapterKeyEvent {
    void* display;
    int32_t code;
    int32_t pressed;
    uint32_t qualifiers;
} qzAdapterKeyEvent;
typedef struct qzAdapterSizeEvent {
    void* display;
    int32_t a, b;
} qzAdapterSizeEvent;
typedef struct qzAdapterFlagEvent {
    void* display;
    int32_t value;
} qzAdapterFlagEvent;

/* OpenDisplay tags: the picture's display size, two int32_t* words the adapter may set (1: the
 * display is presented in whole frames; the second is kept), the VM state, the 0-based monitor,
 * for a full screen the screen size and depth, the scaled size when there is one, smooth scaling. */
enum {
    QZ_OPENDISPLAYTAG_PICTUREWIDTH = 1,
    QZ_OPENDISPLAYTAG_PICTUREHEIGHT = 2,
    QZ_OPENDISPLAYTAG_WHOLEFRAMES = 3,
    QZ_OPENDISPLAYTAG_SECONDWORD = 4,
    QZ_OPENDISPLAYTAG_STATE = 5,
    QZ_OPENDISPLAYTAG_MONITOR = 6,
    QZ_OPENDISPLAYTAG_SCREENWIDTH = 7,
    QZ_OPENDISPLAYTAG_SCREENHEIGHT = 8,
    QZ_OPENDISPLAYTAG_SCREENDEPTH = 9,
    QZ_OPENDISPLAYTAG_SCALEDWIDTH = 10,
    QZ_OPENDISPLAYTAG_SCALEDHEIGHT = 11,
    QZ_OPENDISPLAYTAG_SMOOTH = 12
};
/* GetMonitorInfo tags: kind 0 gives the monitors as int32_t quadruples {x, y, width, height}, kind
 * 1 the screen modes of a monitor as triples {width, height, depth}; either list ends with an entry
 * of width or height 0 and goes back through FreeMonitorInfo. */
enum { QZ_MONITORTAG_KIND = 1, QZ_MONITORTAG_MONITOR = 2 };
typedef int (*qzHandleEventsFn)(VmState* state, uint32_t flags);
typedef int (*qzWaitEventsFn)(VmState* state, const qzTagItem* tags);
typedef int (*qzForceEventLoopIterationFn)(void);
typedef void (*qzSleepFn)(int32_t milliseconds);
typedef int (*qzVWaitFn)(void* display);
typedef int (*qzDetermineBorderSizesFn)(void* display, int32_t borders[4]);
typedef void* (*qzOpenDisplayFn)(VmState* state, const char* title, int x, int y, int width, int height,
                                 const qzTagItem* tags);
typedef void (*qzCloseDisplayFn)(void* display);
typedef int (*qzChangeBufferSizeFn)(void* display, int width, int height);
typedef int (*qzShowHideDisplayFn)(void* display, int show);
typedef int (*qzSizeMoveDisplayFn)(void* display, int x, int y, int width, int height);
typedef int (*qzSetDisplayTitleFn)(void* display, const char* title);
typedef int (*qzActivateDisplayFn)(void* display, int flags);
typedef int (*qzSetDisplayAttributesFn)(void* display, const qzTagItem* tags);
typedef void* (*qzCreatePointerFn)(const uint32_t* pixels, int width, int height, int hotX, int hotY);
typedef void (*qzFreePointerFn)(void* pointer);
typedef int (*qzSetPointerFn)(void* display, void* pointer);
typedef int (*qzShowHidePointerFn)(void* display, int show);
typedef int (*qzMovePointerFn)(void* display, int x, int y);
typedef int (*qzGetMousePosFn)(void* display, int* x, int* y);
typedef uint32_t (*qzGetQualifiersFn)(void* display);
typedef int (*qzBltBitMapFn)(void* source, void* destination, const qzBlitRect* block, uint32_t flags,
                             intptr_t reserved);
typedef int (*qzRectFillFn)(void* handle, int x, int y, int width, int height, uint32_t colour, uint32_t flags,
                            intptr_t reserved);
typedef int (*qzWritePixelFn)(void* handle, int x, int y, uint32_t colour, uint32_t flags, intptr_t reserved,
                              uint32_t intoChannel);
typedef int (*qzLineFn)(void* handle, int x1, int y1, int x2, int y2, uint32_t colour, uint32_t flags,
                        intptr_t reserved);
typedef void* (*qzGetMonitorInfoFn)(const qzTagItem* tags);
typedef void (*qzFreeMonitorInfoFn)(void* monitors);
typedef uint32_t* (*qzGrabScreenPixelsFn)(void* display, int x, int y, int width, int height);
typedef void (*qzFreeGrabScreenPixelsFn)(uint32_t* pixels);
typedef int (*qzBeginDoubleBufferFn)(void* display, const qzTagItem* tags);
typedef int (*qzEndDoubleBufferFn)(void* display);
typedef int (*qzFlipFn)(void* display, const qzFlipBlock* block);
typedef int (*qzClsFn)(void* display, uint32_t colour);
/* Video bitmaps and bitmaps (see the display adapters above). */
typedef void* (*qzAllocVideoBitMapFn)(int width, int height, uint32_t flags, int32_t* prepared, const qzTagItem* tags);
typedef void (*qzFreeVideoBitMapFn)(void* handle);
/* Reads the pixels of a video bitmap as 32-bit 0xAARRGGBB (rowLength pixels a row); null on
 * failure. FreeVideoPixels gives them back. */
typedef uint32_t* (*qzReadVideoPixelsFn)(void* handle, int* width, int* height, int* rowLength);
typedef void (*qzFreeVideoPixelsFn)(void* handle, uint32_t* pixels);
typedef intptr_t (*qzDoVideoBitMapMethodFn)(void* handle, int method, intptr_t argument);
typedef void* (*qzAllocBitMapFn)(int kind, int width, int height, int clear, const qzTagItem* tags);
typedef void (*qzFreeBitMapFn)(void* handle);
typedef intptr_t (*qzLockBitMapFn)(void* handle, int readOnly, intptr_t* out, const qzTagItem* tags);
typedef void (*qzUnLockBitMapFn)(intptr_t lock);
typedef intptr_t (*qzGetBitMapAttrFn)(void* handle, int attr, const qzTagItem* tags);

/* Timer adapter: kind 0 repeating, 1 once; a handle or 0. */
typedef void* (*qzRegisterTimerFn)(VmState* state, int32_t milliseconds, int kind);
typedef void (*qzFreeTimerFn)(void* handle);

/* Requester adapter. Every entry gets the parent display's native handle (or null) and a tag list
 * whose tag 1 carries the caller's word. A result the adapter hands out (a path, a run of paths, a
 * text, a font result "name|size|further") goes back to FreeRequest with its kind: 0 file, 1 path,
 * 2 string, 3 font. No result means cancelled.
 * SystemRequest flags: the button set 1 "OK", 2 "OK|Cancel", 4 "Yes|No", 8 "Yes|No|Cancel" or 16
 * (the buttons in tag 2), plus the icon 32, 64, 128, 0x100, 0x200. FileRequest mode: 1 several,
 * 2 save; tags 2 pattern, 3 directory, 4 file; several files come as NUL-ended paths closed by
 * an empty one. PathRequest: tag 2 the default path. StringRequest flags: the input type 1, 2, 4,
 * 8, and 16 for a password; tags 2 default text, 3 maximum length. ListRequest: the choices
 * NUL-ended, closed by an empty one; tag 2 the preselected index. FontRequest: tags 2 name,
 * 3 size; the style bits give weight, slant and four style words. ColorRequest: tag 2 the default
 * colour. */
typedef int (*qzSystemRequestFn)(void* display, const char* title, const char* body, uint32_t flags, int* button,
                                 const qzTagItem* tags);
typedef int (*qzFileRequestFn)(void* display, const char* title, uint32_t mode, const qzTagItem* tags, char** result);
typedef int (*qzPathRequestFn)(void* display, const char* title, uint32_t saveMode, char** path, const qzTagItem* tags);
typedef int (*qzStringRequestFn)(void* display, const char* title, const char* body, uint32_t flags,
                                 const qzTagItem* tags, char** text);
typedef int (*qzListRequestFn)(void* display, const char* title, const char* body, const char* choices, int reserved,
                               int* choice, const qzTagItem* tags);
typedef int (*qzFontRequestFn)(void* display, const char* title, int reserved, char** result, const qzTagItem* tags,
                               uint32_t* style);
typedef int (*qzColorRequestFn)(void* display, const char* title, uint32_t* colour, const qzTagItem* tags);
typedef void (*qzFreeRequestFn)(int kind, void* result);

/* File adapter: tags QZ_FOPENTAG_*; modes QZ_FOPEN_*. Seek modes 0 current, 1 beginning, 2 end;
 * FSeek returns the previous position or -1. Stat asks about a name: 1 when the adapter serves it. */
typedef void* (*qzFOpenFn)(const char* name, int mode, const qzTagItem* tags);
typedef int (*qzFCloseFn)(void* handle);
typedef size_t (*qzFReadFn)(void* handle, void* buffer, size_t count);
typedef int (*qzFGetCFn)(void* handle);
typedef size_t (*qzFWriteFn)(void* handle, const void* buffer, size_t count);
typedef int (*qzFPutCFn)(void* handle, int byte);
typedef int64_t (*qzFSeekFn)(void* handle, int64_t offset, int mode);
typedef int (*qzFFlushFn)(void* handle);
typedef int (*qzFEofFn)(void* handle);
typedef int (*qzFStatFn)(void* handle, qzAdapterStat* stat, const qzTagItem* tags);
typedef int (*qzStatFn)(const char* name, intptr_t reserved, qzAdapterStat* stat, const qzTagItem* tags);

/* Directory adapter: OpenDir gives a handle for a directory it serves, else null; NextDirEntry
 * fills the entry and returns 1, or 0 at the end. */
typedef void* (*qzOpenDirFn)(const char* name, intptr_t reserved, const qzTagItem* tags);
typedef void (*qzCloseDirFn)(void* handle);
typedef int (*qzNextDirEntryFn)(void* handle, qzAdapterStat* entry, const qzTagItem* tags);

/* Audio adapter: the feed and the channel word are described with qzAudioFeedFn. */
typedef void* (*qzOpenAudioFn)(intptr_t reserved, const qzTagItem* tags);
typedef void (*qzCloseAudioFn)(void* handle);
typedef void* (*qzAllocAudioChannelFn)(void* handle, int rate, qzAudioFeedFn feed, intptr_t reserved, void* channel,
                                       intptr_t reserved2, int volume, int format);
typedef void (*qzFreeAudioChannelFn)(void* handle, void* channel);
typedef int (*qzSetChannelAttributesFn)(void* handle, void* channel, const qzTagItem* tags);

/* ---- The information block ------------------------------------------------------------------- */

/* Filled by the plugin's InitPlugin (the head) and by the loader (extension words and entry
 * points). The loader allocates it cleared. */
typedef struct qzPluginInfo {
    uint32_t capabilities;
    int32_t version;
    int32_t revision;
    int32_t requiredVersion;  /* the loader presets 6; the plugin may raise it */
    int32_t requiredRevision; /* the loader presets 0 */
    const char* name;         /* must match the file name */
    const char* moduleName;   /* shown as the loader's name */
    const char* author;
    const char* description;
    const char* copyright;
    const char* url;
    const char* date;
    const char* settings;
    const char* helpFile;
    uint32_t callMode; /* QZ_PLUGIN_CALLMODE_STUB */
    qzPluginFileType* fileTypes;
    uint32_t displayFeatures; /* display adapter feature bits 1, 2, 4, 8 */
    uint32_t reserved1;
    uint32_t disabled; /* non-zero: excluded from every adapter and loader search */
    intptr_t userData;
    uint32_t drawCaps; /* display adapter drawing: 1 blit, 2 masked, 4 alpha, 8 fill, 16 pixel, 32 line */
    uint32_t reserved2[3];
    uint32_t displayFlags; /* display adapter flags: 16 video bitmaps, 32 owns bitmaps, 128 inverted alpha,
                              0x100 own Sleep, 0x800 screen grab */
    uint32_t reserved3[3];
    uint32_t fileAdapterFlags; /* QZ_FILEADAPTERF_CHUNKNAMES */
    uint32_t extensions[32];   /* one word per capability bit number */
    uint32_t activatedByList;  /* 1 once a loader list named the plugin */

    /* Entry points, resolved by the loader in the order of its capability table and stored in
     * this order. */
    qzInitPluginFn InitPlugin;
    qzClosePluginFn ClosePlugin;
    qzIsImageFn IsImage;
    qzLoadImageFn LoadImage;
    qzGetImageFn GetImage;
    qzFreeImageFn FreeImage;
    qzTransformImageFn TransformImage;
    qzOpenAnimFn OpenAnim;
    qzLoadFrameFn LoadFrame;
    qzFreeFrameFn FreeFrame;
    qzGetFrameDelayFn GetFrameDelay;
    qzCloseAnimFn CloseAnim;
    qzOpenStreamFn OpenStream;
    qzCloseStreamFn CloseStream;
    qzSeekStreamFn SeekStream;
    qzStreamSamplesFn StreamSamples;
    qzGetFormatNameFn GetFormatName;
    qzGetPathExtentsFn GetPathExtents;
    qzDrawPathFn DrawPath;
    qzTranslatePathFn TranslatePath;
    qzGetCurrentPointFn GetCurrentPoint;
    qzCreateVectorFontFn CreateVectorFont;
    qzFreeVectorFontFn FreeVectorFont;
    qzOpenFontFn OpenFont;
    qzCloseFontFn CloseFont;
    qzOpenVideoFn OpenVideo;
    qzCloseVideoFn CloseVideo;
    qzNextPacketFn NextPacket;
    qzFreePacketFn FreePacket;
    qzDecodeVideoFrameFn DecodeVideoFrame;
    qzDecodeAudioFrameFn DecodeAudioFrame;
    qzSeekVideoFn SeekVideo;
    qzFlushAudioFn FlushAudio;
    qzFlushVideoFn FlushVideo;
    qzGetVideoFramesFn GetVideoFrames;
    qzGetVideoFormatFn GetVideoFormat;
    qzGetBaseTableFn GetBaseTable;
    qzGetCommandsFn GetCommands;
    qzGetConstantsFn GetConstants;
    qzInitLibraryFn InitLibrary;
    qzFreeLibraryFn FreeLibrary;
    qzGetLibraryCountFn GetLibraryCount;
    qzSetCurrentLibraryFn SetCurrentLibrary;
    qzGetScriptFn GetScript;
    qzFreeScriptFn FreeScript;
    qzRegisterSaverFn RegisterImageSaver;
    qzSaveImageFn SaveImage;
    qzSaverFormat* imageSaverFormats; /* ended by an all-zero entry */
    qzRegisterSaverFn RegisterAnimSaver;
    qzBeginAnimStreamFn BeginAnimStream;
    qzWriteAnimFrameFn WriteAnimFrame;
    qzFinishAnimStreamFn FinishAnimStream;
    qzSaverFormat* animSaverFormats;
    qzRegisterSaverFn RegisterSampleSaver;
    qzSaveSampleFn SaveSample;
    qzSaverFormat* sampleSaverFormats;
    qzRequirePluginFn RequirePlugin;
    qzHandleEventsFn HandleEvents;
    qzWaitEventsFn WaitEvents;
    qzForceEventLoopIterationFn ForceEventLoopIteration;
    qzSleepFn Sleep;
    qzVWaitFn VWait;
    qzDetermineBorderSizesFn DetermineBorderSizes;
    qzOpenDisplayFn OpenDisplay;
    qzCloseDisplayFn CloseDisplay;
    qzChangeBufferSizeFn ChangeBufferSize;
    qzShowHideDisplayFn ShowHideDisplay;
    qzSizeMoveDisplayFn SizeMoveDisplay;
    qzSetDisplayTitleFn SetDisplayTitle;
    qzActivateDisplayFn ActivateDisplay;
    qzSetDisplayAttributesFn SetDisplayAttributes;
    qzCreatePointerFn CreatePointer;
    qzFreePointerFn FreePointer;
    qzSetPointerFn SetPointer;
    qzShowHidePointerFn ShowHidePointer;
    qzMovePointerFn MovePointer;
    qzGetMousePosFn GetMousePos;
    qzGetQualifiersFn GetQualifiers;
    qzBltBitMapFn BltBitMap;
    qzRectFillFn RectFill;
    qzWritePixelFn WritePixel;
    qzLineFn Line;
    qzGetMonitorInfoFn GetMonitorInfo;
    qzFreeMonitorInfoFn FreeMonitorInfo;
    qzGrabScreenPixelsFn GrabScreenPixels;
    qzFreeGrabScreenPixelsFn FreeGrabScreenPixels;
    qzBeginDoubleBufferFn BeginDoubleBuffer;
    qzEndDoubleBufferFn EndDoubleBuffer;
    qzFlipFn Flip;
    qzClsFn Cls;
    qzAllocVideoBitMapFn AllocVideoBitMap;
    qzFreeVideoBitMapFn FreeVideoBitMap;
    qzReadVideoPixelsFn ReadVideoPixels;
    qzFreeVideoPixelsFn FreeVideoPixels;
    qzDoVideoBitMapMethodFn DoVideoBitMapMethod;
    qzAllocBitMapFn AllocBitMap;
    qzFreeBitMapFn FreeBitMap;
    qzLockBitMapFn LockBitMap;
    qzUnLockBitMapFn UnLockBitMap;
    qzGetBitMapAttrFn GetBitMapAttr;
    qzRegisterTimerFn RegisterTimer;
    qzFreeTimerFn FreeTimer;
    qzSystemRequestFn SystemRequest;
    qzFileRequestFn FileRequest;
    qzPathRequestFn PathRequest;
    qzStringRequestFn StringRequest;
    qzListRequestFn ListRequest;
    qzFontRequestFn FontRequest;
    qzColorRequestFn ColorRequest;
    qzFreeRequestFn FreeRequest;
    qzFOpenFn FOpen;
    qzFCloseFn FClose;
    qzFReadFn FRead;
    qzFGetCFn FGetC;
    qzFWriteFn FWrite;
    qzFPutCFn FPutC;
    qzFSeekFn FSeek;
    qzFFlushFn FFlush;
    qzFEofFn FEof;
    qzFStatFn FStat;
    qzStatFn Stat;
    qzOpenDirFn OpenDir;
    qzCloseDirFn CloseDir;
    qzNextDirEntryFn NextDirEntry;
    qzOpenAudioFn OpenAudio;
    qzCloseAudioFn CloseAudio;
    qzAllocAudioChannelFn AllocAudioChannel;
    qzFreeAudioChannelFn FreeAudioChannel;
    qzSetChannelAttributesFn SetChannelAttributes;
    qzGetExtensionsFn GetExtensions;
} qzPluginInfo;

QZ_ABI_ASSERT((offsetof(qzPluginInfo, GetExtensions) - offsetof(qzPluginInfo, InitPlugin)) / sizeof(void*) + 1 == 130,
              "the information block holds 130 entry-point words");
QZ_ABI_ASSERT(offsetof(qzPluginInfo, activatedByList) == offsetof(qzPluginInfo, extensions) + 32 * 4,
              "the activated-by-list word follows the 32 extension words");

/* ---- Host services -------------------------------------------------------------------------- */

/* The plugin's stat record (HostStat, HostFStat). */
enum {
    QZ_PSTAT_DIRECTORY = 0x20000,
    QZ_PSTAT_OWNER_READ = 0x1,
    QZ_PSTAT_OWNER_WRITE = 0x2,
    QZ_PSTAT_OWNER_EXECUTE = 0x8,
    QZ_PSTAT_GROUP_READ = 0x200,
    QZ_PSTAT_GROUP_WRITE = 0x400,
    QZ_PSTAT_GROUP_EXECUTE = 0x800,
    QZ_PSTAT_OTHER_READ = 0x1000,
    QZ_PSTAT_OTHER_WRITE = 0x2000,
    QZ_PSTAT_OTHER_EXECUTE = 0x4000
};
typedef struct qzPluginStat {
    uint32_t reserved;
    uint32_t flags;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    int64_t accessTime;
    int64_t modifyTime;
    int64_t changeTime;
} qzPluginStat;

/* The plugin's broken-down time: size first, then the C library's fields in their order. */
typedef struct qzPluginTime {
    int32_t size; /* sizeof(qzPluginTime) */
    int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
    long gmtoff;
    const char* zone;
} qzPluginTime;

/* What HostExamineLock, HostExamineName, HostExamineFile and HostNextDirEntry report. */
typedef struct qzPluginExamine {
    int32_t isDirectory;
    int64_t size;
    int64_t modifyTime;
    char name[1024]; /* HostNextDirEntry: the entry's name; otherwise the full name */
} qzPluginExamine;

/* The parts of a ":::chunk" name (HostGetChunkInfo). */
typedef struct qzPluginChunkInfo {
    int64_t offset; /* -1 for data in memory */
    int64_t size;
    const void* memory;   /* data in memory, else null */
    char name[256];       /* the embedded name */
    char container[1024]; /* the container's path, empty for data in memory */
} qzPluginChunkInfo;

/* A string builder in the plugin's memory, for the string-builder slots of qzVmBase. */
typedef struct qzPluginStringBuffer {
    size_t position;
    int pieces;
    VmState* state;
    char area[1024];
} qzPluginStringBuffer;

/* An object identifier: a number, or a handle (light user data) when pointer is not null. */
typedef struct qzPluginObjectId {
    int32_t number;
    void* pointer;
} qzPluginObjectId;

/* The clock record of the time slots of qzSysBase. */
typedef struct qzPluginTimeVal {
    uint32_t seconds;
    uint32_t microseconds;
} qzPluginTimeVal;

/* Command hooks (AddCommandHook). The handler runs instead of a hooked command and returns its
 * handler result; an error raised while it runs goes to the error handler, when there is one,
 * and the command then yields no results. */
typedef int (*qzCommandHookFn)(struct qzCommandHook* hook, VmState* state, qzPluginCFunction function, void* userData);
typedef void (*qzCommandHookErrorFn)(struct qzCommandHook* hook, VmState* state, int code, void* userData);

/* Plugin hooks of the event pump: kind 0 (userData) -> -1 when done; kind 1 (state, userData). */
typedef void (*qzPluginHookFn)(void);

/* An object type's handler: (state, argument, out) -> result. */
typedef int (*qzObjectTypeHandlerFn)(VmState* state, void* argument, void* out);

/* One node of GetLoadedPluginList. */
typedef struct qzLoadedPlugin {
    struct qzLoadedPlugin* next;
    qzPluginInfo* info;
} qzLoadedPlugin;

typedef struct qzCLibBase {
    QZ_SLOT(malloc, Malloc);
    QZ_SLOT(calloc, Calloc);
    QZ_SLOT(realloc, Realloc);
    QZ_SLOT(free, Free);
    char* (*StrDup)(const char* text);
    QZ_SLOT(fopen, FOpen);
    QZ_SLOT(fclose, FClose);
    QZ_SLOT(fseek, FSeek);
    QZ_SLOT(ftell, FTell);
    QZ_SLOT(fread, FRead);
    QZ_SLOT(fwrite, FWrite);
    QZ_SLOT(fgetc, FGetC);
    QZ_SLOT(fputc, FPutC);
    QZ_SLOT(ferror, FError);
    QZ_SLOT(feof, FEof);
    QZ_SLOT(vfprintf, VFPrintF);
    QZ_SLOT(vsnprintf, VSNPrintF);
    QZ_SLOT(vprintf, VPrintF);
    QZ_SLOT(qsort, QSort);
    QZ_SLOT(vsscanf, VSScanF);
    QZ_SLOT(strtod, StrToD);
    QZ_SLOT(strtol, StrToL);
    QZ_SLOT(strtoul, StrToUL);
    int (*StrCaseCmp)(const char* a, const char* b);
    int (*StrNCaseCmp)(const char* a, const char* b, size_t n);
    int (*ToLower)(int c);
    int (*ToUpper)(int c);
    char* (*StrLower)(char* text);
    char* (*StrUpper)(char* text);
    QZ_SLOT(gettimeofday, GetTimeOfDay);
    QZ_SLOT(time, Time);
    long (*LRint)(double x);
    qzPluginTime* (*LocalTime)(const time_t* moment);
    qzPluginTime* (*GmTime)(const time_t* moment);
    char* (*AscTime)(const qzPluginTime* time);
    QZ_SLOT(ctime, CTime);
    time_t (*MkTime)(qzPluginTime* time);
    size_t (*StrFTime)(char* buffer, size_t size, const char* format, const qzPluginTime* time);
    QZ_SLOT(clock, Clock);
    void (*DiffTime)(time_t end, time_t start, double* out);
    QZ_SLOT(clearerr, ClearErr);
    int (*FileNo)(FILE* file);
    QZ_SLOT(fflush, FFlush);
    int (*FStat)(int fd, qzPluginStat* stat);
    int (*Stat)(const char* name, qzPluginStat* stat);
    QZ_SLOT(vfscanf, VFScanF);
    QZ_SLOT(ungetc, UngetC);
    QZ_SLOT(rename, Rename);
    QZ_SLOT(remove, Remove);
    int (*GetErrno)(void);
    int* (*SetErrno)(int value);
    /* Data words: when a plugin stores a file name here, HostOpenFile and HostLock use it in
     * place of the name they are given. */
    const char* volatile openNameOverride;
    intptr_t reserved52;
    intptr_t reserved53;
} qzCLibBase;

/* Plugin event types. RegisterEventType(name, fill) registers a type whose handler table the
 * player builds, `fill` (a qzEventFillFn, or 0) adding the type's own fields. RegisterEventTypeEx
 * takes these tags; both return the type number (28 and up), 0 on refusal. */
enum {
    QZ_EVENTTYPETAG_MODE = 1,     /* 0: the player builds the table; 1: PUSH pushes the arguments */
    QZ_EVENTTYPETAG_FILL = 2,     /* qzEventFillFn: adds fields to the handler's table (mode 0) */
    QZ_EVENTTYPETAG_PUSH = 3,     /* qzEventPushFn: pushes the arguments and returns their count; -1
                                     skips the call, -n fails the dispatch with error n (mode 1) */
    QZ_EVENTTYPETAG_AFTER = 4,    /* qzEventAfterFn: after the call (mode 1) */
    QZ_EVENTTYPETAG_FREEDATA = 5, /* qzEventFreeFn: frees an event's data (mode 1) */
    QZ_EVENTTYPETAG_STUB = 6,     /* non-zero: the callbacks are never called */
};
typedef void (*qzEventFillFn)(VmState* state, int32_t type, void* data);
typedef int (*qzEventPushFn)(VmState* state, int32_t type, void* data);
typedef void (*qzEventAfterFn)(VmState* state, int32_t type, void* data);
typedef void (*qzEventFreeFn)(VmState* state, int32_t type, void* data);

typedef struct qzSysBase {
    int (*QueryAttrs)(const qzTagItem* tags);
    int (*AddUserErrorText)(const char* text);
    void (*SetErrorArgString)(const char* text);
    void (*SetErrorArgIndex)(int32_t index);
    size_t (*FormatErrorText)(int code, char* buffer, size_t size);
    int (*GetSysTime)(struct qzTimeVal* tv);
    void (*SubTime)(struct qzTimeVal* a, const struct qzTimeVal* b);
    void (*AddTime)(struct qzTimeVal* a, const struct qzTimeVal* b);
    int (*CmpTime)(const struct qzTimeVal* a, const struct qzTimeVal* b);
    void (*Delay)(int32_t milliseconds);
    int (*FormatCurrentDate)(char* buffer, size_t size);
    void* (*Alloc)(size_t size, uint32_t flags);
    void (*Free)(void* block);
    void* (*AddPluginHook)(int kind, qzPluginHookFn callback, void* userData, int foreign);
    int (*RegisterEventType)(const char* name, intptr_t parameter);
    int (*PostEvent)(int type, void* data);
    void (*DisplayHookReply)(void* hook, int kind, void* data);
    int32_t (*RegisterObjectType)(void** listHead, const char* name, qzObjectTypeHandlerFn handler, int foreign);
    void (*FreeObjectData)(VmState* state, void* object);
    int (*RegisterFileType)(qzPluginInfo* info, int type, const char* name, const char* mimeType,
                            const char* extensions, int formatId, uint32_t flags);
    int (*RunEventLoop)(VmState* state, int wait);
    struct qzCommandHook* (*AddCommandHook)(intptr_t unused1, intptr_t unused2, qzCommandHookFn handler,
                                            qzCommandHookErrorFn errorHandler, void* userData);
    void (*RemoveCommandHook)(struct qzCommandHook* hook);
    int (*HookCommand)(struct qzCommandHook* hook, qzPluginCFunction function);
    void (*SetHookErrorHandler)(struct qzCommandHook* hook, qzCommandHookErrorFn errorHandler);
    qzCommandHookErrorFn (*GetHookErrorHandler)(struct qzCommandHook* hook);
    void (*SetHookDisabled)(struct qzCommandHook* hook, int disabled);
    int (*TranslateAdapterEvent)(VmState* state, int type, void* data);
    int (*PumpEvents)(VmState* state, int flags);
    int (*WaitEvents)(VmState* state, int32_t timeout);
    struct qzMutex* (*AllocMutex)(void);
    void (*FreeMutex)(struct qzMutex* mutex);
    void (*LockMutex)(struct qzMutex* mutex);
    void (*UnlockMutex)(struct qzMutex* mutex);
    void (*SetPluginHookEnabled)(void* hook, int enabled);
    void (*RemovePluginHook)(void* hook);
    int (*RegisterEventTypeEx)(const char* name, const qzTagItem* tags);
    int (*VPrintF)(const char* format, va_list args);
    int (*RunTimer)(VmState* state, void* id);
    int (*InstallTimerAdapter)(qzPluginInfo* info, uint32_t flags);
    void (*RecordStartDate)(void);
    char* (*ConvertCharset)(const char* text, int from, int to);
    void (*FreeConverted)(void* block);
    int (*RegisterPluginForCapability)(const qzPluginInfo* info, uint32_t capability);
    void (*UnregisterPluginForCapability)(const qzPluginInfo* info, uint32_t capability);
    int (*SetRecordTagValue)(qzPluginInfo* record, uint32_t tag, intptr_t value);
} qzSysBase;

typedef struct qzDosBase {
    struct qzVfsFile* (*OpenFile)(const char* name, int mode);
    int (*Close)(struct qzVfsFile* file);
    int64_t (*Seek)(struct qzVfsFile* file, int64_t offset, int mode);
    size_t (*Read)(struct qzVfsFile* file, void* buffer, size_t count);
    size_t (*Write)(struct qzVfsFile* file, const void* buffer, size_t count);
    int (*GetC)(struct qzVfsFile* file);
    int (*PutC)(struct qzVfsFile* file, int byte);
    int (*Eof)(struct qzVfsFile* file);
    int (*DeleteFile)(const char* name);
    struct qzVfsLock* (*Lock)(const char* name, int mode);
    void (*Unlock)(struct qzVfsLock* lock);
    void (*NameFromLock)(struct qzVfsLock* lock, char* buffer, size_t size);
    int (*ExamineLock)(struct qzVfsLock* lock, qzPluginExamine* out);
    int (*CheckDirLock)(struct qzVfsLock* lock, int* isDirectory);
    void (*EndDirScan)(void* scan);
    int (*NextDirEntry)(struct qzVfsLock* lock, qzPluginExamine* out);
    int (*MakeDir)(const char* name);
    int (*Rename)(const char* from, const char* to);
    int (*GetCurrentDirName)(char* buffer, size_t size);
    int (*GetTempFileName)(char* buffer, size_t size);
    int (*AddPathPart)(char* buffer, size_t size, const char* part);
    size_t (*GetPathPartEnd)(const char* path);
    int (*GetDisplayFileName)(const char* name, char* buffer, size_t size);
    int (*SplitChunkName)(const char* name, int64_t* offset, int64_t* size, char* path, size_t pathSize);
    int (*ExamineName)(const char* name, qzPluginExamine* out);
    int64_t (*VfsSeek)(struct qzVfsFile* file, int64_t offset, int mode);
    int (*GetFileFlags)(struct qzVfsFile* file);
    int (*ExamineFile)(struct qzVfsFile* file, qzPluginExamine* out);
    int (*WriteBufferToFile)(const char* name, const void* buffer, size_t length, uint32_t flags);
    int (*GetChunkInfo)(const char* name, qzPluginChunkInfo* out);
    int (*Flush)(struct qzVfsFile* file);
    int (*GetTempFileName2)(char* buffer, size_t size);
    struct qzVfsFile* (*OpenFileTags)(const char* name, int mode, const qzTagItem* tags);
} qzDosBase;

/* The system table's DisplayHookReply (slot 16) reports input for the display of a display hook
 * (the first display when the hook is null), as a plugin that mirrors a display through a hook
 * sees it: kinds 0 mouse moved, 1 to 3 left, right and middle button with the int32_t data
 * {x, y, state}, 4 wheel with {x, y, down}, 5 key with {code, state, qualifiers}. A display
 * adapter hands in the input of its own displays through TranslateAdapterEvent (slot 27). The
 * requester table's slot 3 installs a requester adapter. */

/* A monitor of GetMonitors: its rectangle on the desktop, in the window system's order. */
typedef struct qzPluginMonitor {
    struct qzPluginMonitor* next;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} qzPluginMonitor;

/* A display hook's callback: message code 0 presented rectangle (14 words), 1 fill, 2 line, 3
 * pixel, 4 resize, 5 vertical blank wait. The presented rectangle's word 1 says what word 0 is:
 * 1 the source's pixels (words 4 and 5 their row length and pixel format), 2 a video bitmap of the
 * display adapter, 3 a bitmap as display adapters are handed bitmaps (display adapter installed
 * with QZ_ADAPTERINSTALL_HOOKHANDLES; see the display adapters above). */
typedef void (*qzDisplayHookFn)(void* hook, int code, const intptr_t* message, void* userData);

/* Slots 0 to 28 keep the order of the host API block: 13 installs a display adapter (information
 * block, install flags, tags), 14 and 15 are the monitor list and its release, 18 finds a display
 * by its native handle and 19 refreshes that display. The display services that have no slot in
 * that order follow it: 29 the application icons, 30 their release, 31 a native handle's display
 * attributes. */
typedef struct qzGfxBase {
    int (*IsImage)(const char* file, int* width, int* height, int* alpha);
    uint32_t* (*LoadImage)(const char* file, const qzTagItem* tags, int* width, int* height, int* alpha);
    void (*FreeImage)(uint32_t* pixels);
    void (*FreeImageHandle)(void* handle);
    /* A raster brush's colour bitmap locked for reading and writing (layers that show the brush
     * keep their own copy); null for a missing, locked, vector or hardware brush. The lock goes
     * back through slot 5. */
    void* (*LockBrushBitMap)(VmState* state, const qzPluginObjectId* id, qzPluginLock* out);
    void (*UnLockBrushBitMap)(void* lock);
    /* A raster brush's pixels as 0xAARRGGBB, rows packed (AA from its alpha channel, else 255 or 0
     * by its mask, else 255), freed through slot 7; null for a missing, vector or hardware brush. */
    uint32_t* (*GetBrushPixels)(VmState* state, const qzPluginObjectId* id, int* width, int* height);
    void (*Free)(void* block);
    void* (*AddDisplayHook)(const qzPluginObjectId* display, qzDisplayHookFn callback, void* userData,
                            const qzTagItem* tags);
    void (*RemoveDisplayHook)(void* hook);
    void (*RefreshHookDisplay)(void* hook);
    int (*ResizeHookDisplay)(void* hook, int width, int height);
    /* A new brush from 0xAARRGGBB pixels (rowLength pixels a row) under a number, replacing a
     * brush of that number, or under the automatic id, whose handle is then written to *id. Tag
     * QZ_BRUSHPIXTAG_ALPHA non-zero gives it an alpha channel from AA. 0 or an error code. */
    int (*CreateBrushFromPixels)(VmState* state, qzPluginObjectId* id, const uint32_t* pixels, int width, int height,
                                 int rowLength, const qzTagItem* tags);
    int (*InstallDisplayAdapter)(qzPluginInfo* info, uint32_t flags, const qzTagItem* tags);
    void* (*GetMonitors)(void);
    void (*FreeMonitors)(void* monitors);
    /* bitmap: an engine bitmap the player handed out; the result is the lock to give back. */
    void* (*LockBitMap)(void* bitmap, int readOnly, qzPluginLock* out);
    void (*UnLockBitMap)(void* lock);
    void* (*FindDisplayByHandle)(void* nativeHandle);
    int (*RefreshDisplayByHandle)(void* nativeHandle);
    void* (*GetDisplayHandle)(VmState* state, const qzPluginObjectId* display);
    int (*CopyPixels)(void* source, int sx, int sy, void* target, int dx, int dy, int width, int height);
    int (*FillRect)(void* bitmap, int x, int y, int width, int height, uint32_t colour);
    int (*FillRectRaw)(void* bitmap, int x, int y, int width, int height, uint32_t pixel);
    int (*DrawLine)(void* bitmap, int x1, int y1, int x2, int y2, uint32_t colour);
    uint32_t* (*ReadBitMapPixels)(void* bitmap, int x, int y, int width, int height);
    /* Width (attribute 0) or height (1) of a bitmap as the player hands bitmaps to a display
     * adapter: an adapter that owns bitmaps is asked (GetBitMapAttr); otherwise it is the
     * player's bitmap record. */
    intptr_t (*QueryRawBitMapAttr)(void* handle, int attr);
    uint32_t (*ConvertARGBToPixel)(uint32_t colour, int format, int withAlpha);
    uint32_t (*ConvertPixelToARGB)(uint32_t pixel, int format, int withAlpha);
    /* The back end's icons joined by the applet's: a list of {next, pixels (width x height
     * 0xAARRGGBB), width, height, flags: 1 the icon row's flag, 2 a selected variant}, or null. */
    void* (*GetApplicationIcons)(void);
    void (*FreeApplicationIcons)(void* icons);
    /* For each tag {1 width, 2 height, 3 picture width, 4 picture height, 5 display flags, 6 scaled
     * width, 7 scaled height, 8 smooth scaling} writes the value to the int32_t the tag's value
     * points at; returns the number served, -1 for a handle that names no display. */
    int (*GetAdapterDisplayAttrs)(void* nativeHandle, const qzTagItem* tags);
} qzGfxBase;

/* Tags of CreateBrushFromPixels. */
enum { QZ_BRUSHPIXTAG_ALPHA = 1 };

/* A sample's PCM data as GetSampleData hands it out: frames x channels interleaved values of bits
 * 8 or 16 (flags: 1 16-bit values in host order, 2 signed values), its pitch in frames per second.
 * Shared data is the sample's own and stays valid while the sample keeps it; copied data is the
 * plugin's until FreeSampleData, which writes it back into the sample when it was changed. */
typedef struct qzPluginSampleData {
    void* data;
    uint32_t frames;
    uint32_t channels;
    uint32_t bits;
    uint32_t flags;
    int32_t pitch;
    int32_t copied;
} qzPluginSampleData;

typedef struct qzAudioBase {
    /* A qzPluginSampleData of the sample (copy 1: a copy of its data), or null for a missing sample;
     * given back through FreeSampleData. The tags are not read. */
    void* (*GetSampleData)(VmState* state, const qzPluginObjectId* id, int copy, const qzTagItem* tags);
    void (*FreeSampleData)(void* data);
    int (*InstallAudioAdapter)(qzPluginInfo* info, uint32_t flags);
} qzAudioBase;

typedef struct qzRequesterBase {
    int (*SystemRequest)(const char* title, const char* body, const char* buttons);
    int (*FileRequest)(const char* title, char* buffer); /* buffer: 1024 bytes */
    int (*PathRequest)(const char* title, char* buffer);
    int (*InstallRequesterAdapter)(qzPluginInfo* info, uint32_t flags);
} qzRequesterBase;

typedef struct qzFontBase {
    /* Makes a font file (also one inside a container) available under a path: 1 with the path in
     * buffer, 0 when it cannot be. A temporary copy is deleted when the player ends. */
    int (*OpenFontFile)(const char* name, char* buffer, size_t size);
    /* The handle that the vector engine's CreateVectorFont returned for the vector-font id of a
     * text record (opcode 9) in a path buffer; null for an id the player does not know. */
    void* (*GetVectorFontHandle)(uint32_t id);
} qzFontBase;

/* FreeType's functions; the host's FreeType library answers them. */
typedef struct qzFtBase {
    QZ_SLOT(FT_Init_FreeType, FT_Init_FreeType);
    QZ_SLOT(FT_Done_FreeType, FT_Done_FreeType);
    QZ_SLOT(FT_New_Face, FT_New_Face);
    QZ_SLOT(FT_New_Memory_Face, FT_New_Memory_Face);
    QZ_SLOT(FT_Load_Glyph, FT_Load_Glyph);
    QZ_SLOT(FT_Render_Glyph, FT_Render_Glyph);
    QZ_SLOT(FT_Get_Glyph, FT_Get_Glyph);
    QZ_SLOT(FT_Done_Glyph, FT_Done_Glyph);
    QZ_SLOT(FT_Outline_Transform, FT_Outline_Transform);
    QZ_SLOT(FT_Outline_Translate, FT_Outline_Translate);
    QZ_SLOT(FT_Outline_Get_Bitmap, FT_Outline_Get_Bitmap);
    QZ_SLOT(FT_Outline_Get_CBox, FT_Outline_Get_CBox);
    QZ_SLOT(FT_Outline_Decompose, FT_Outline_Decompose);
    QZ_SLOT(FT_Done_Face, FT_Done_Face);
    QZ_SLOT(FT_Get_Char_Index, FT_Get_Char_Index);
    QZ_SLOT(FT_Get_First_Char, FT_Get_First_Char);
    QZ_SLOT(FT_Get_Next_Char, FT_Get_Next_Char);
    QZ_SLOT(FT_Set_Transform, FT_Set_Transform);
    QZ_SLOT(FT_Set_Charmap, FT_Set_Charmap);
    QZ_SLOT(FT_Set_Pixel_Sizes, FT_Set_Pixel_Sizes);
    QZ_SLOT(FT_Set_Char_Size, FT_Set_Char_Size);
    QZ_SLOT(FT_MulFix, FT_MulFix);
    QZ_SLOT(FT_Vector_Transform, FT_Vector_Transform);
    QZ_SLOT(FT_Get_Kerning, FT_Get_Kerning);
    QZ_SLOT(FT_Get_Sfnt_Table, FT_Get_Sfnt_Table);
    QZ_SLOT(FT_Load_Sfnt_Table, FT_Load_Sfnt_Table);
    QZ_SLOT(FT_Get_X11_Font_Format, FT_Get_X11_Font_Format);
    QZ_SLOT(FT_Get_Name_Index, FT_Get_Name_Index);
    QZ_SLOT(FT_Get_Glyph_Name, FT_Get_Glyph_Name);
    QZ_SLOT(FT_Select_Charmap, FT_Select_Charmap);
    QZ_SLOT(FT_Get_Advance, FT_Get_Advance);
    QZ_SLOT(FT_Library_Version, FT_Library_Version);
    QZ_SLOT(FT_Outline_Embolden, FT_Outline_Embolden);
    QZ_SLOT(FT_Stroker_New, FT_Stroker_New);
    QZ_SLOT(FT_Stroker_Set, FT_Stroker_Set);
    QZ_SLOT(FT_Stroker_Done, FT_Stroker_Done);
    QZ_SLOT(FT_Glyph_Stroke, FT_Glyph_Stroke);
    QZ_SLOT(FT_Glyph_To_Bitmap, FT_Glyph_To_Bitmap);
} qzFtBase;

typedef struct qzVmBase {
    int (*GetTop)(VmState* state);
    void (*SetTop)(VmState* state, int index);
    void (*PushValue)(VmState* state, int index);
    void (*Remove)(VmState* state, int index);
    void (*Insert)(VmState* state, int index);
    void (*Replace)(VmState* state, int index);
    int (*IsCFunction)(VmState* state, int index);
    int (*IsNumber)(VmState* state, int index);
    int (*IsString)(VmState* state, int index);
    int (*IsUserdata)(VmState* state, int index);
    int (*Type)(VmState* state, int index);
    int (*Equal)(VmState* state, int index1, int index2);
    int (*RawEqual)(VmState* state, int index1, int index2);
    int (*LessThan)(VmState* state, int index1, int index2, int caseSensitive);
    double (*ToNumber)(VmState* state, int index);
    const char* (*ToString)(VmState* state, int index);
    size_t (*StrLen)(VmState* state, int index);
    qzPluginCFunction (*ToCFunction)(VmState* state, int index);
    void* (*ToUserdata)(VmState* state, int index);
    const void* (*ToPointer)(VmState* state, int index);
    void (*PushNil)(VmState* state);
    void (*PushNumber)(VmState* state, double n);
    void (*PushLString)(VmState* state, const char* s, size_t length);
    void (*PushString)(VmState* state, const char* s);
    void (*PushLightUserdata)(VmState* state, void* p);
    void (*PushCClosure)(VmState* state, qzPluginCFunction fn, int n);
    void (*GetTable)(VmState* state, int index);
    void (*RawGet)(VmState* state, int index);
    void (*RawGetI)(VmState* state, int index, int n);
    void (*NewTable)(VmState* state);
    void (*GetFunctionGlobals)(VmState* state, int index);
    void (*SetTable)(VmState* state, int index);
    void (*RawSet)(VmState* state, int index);
    void (*RawSetI)(VmState* state, int index, int n);
    int (*SetFunctionGlobals)(VmState* state, int index);
    int (*ProtectedCall)(VmState* state, int nargs, int nresults, int errfunc);
    int (*Next)(VmState* state, int index);
    void (*Concat)(VmState* state, int n);
    int (*PushUpvalues)(VmState* state);
    const char* (*GetUpvalue)(VmState* state, int funcIndex, int n);
    const char* (*SetUpvalue)(VmState* state, int funcIndex, int n);
    void* (*NewUserdata)(VmState* state, size_t size);
    int (*SetMetatable)(VmState* state, int index);
    int (*GetMetatable)(VmState* state, int index);
    void (*RaiseError)(VmState* state, int code);
    const char* (*CheckString)(VmState* state, int index, size_t* length);
    const char* (*OptString)(VmState* state, int index, const char* def, size_t* length);
    double (*CheckNumber)(VmState* state, int index);
    double (*OptNumber)(VmState* state, int index, double def);
    int32_t (*CheckInteger)(VmState* state, int index);
    int32_t (*OptInteger)(VmState* state, int index, int32_t def);
    void (*CheckTable)(VmState* state, int index);
    void (*CheckFunction)(VmState* state, int index);
    void (*CheckType)(VmState* state, int index, int tag);
    int (*Ref)(VmState* state, int tableIndex);
    void (*Unref)(VmState* state, int tableIndex, int ref);
    void (*GetObjectIdArg)(VmState* state, int index, qzPluginObjectId* id);
    int (*NewNamedMetatable)(VmState* state, const char* typeName);
    void (*GetNamedMetatable)(VmState* state, const char* typeName);
    void* (*TestUserdataType)(VmState* state, int index, const char* typeName);
    void (*BufInit)(VmState* state, qzPluginStringBuffer* buffer);
    char* (*BufPrepare)(qzPluginStringBuffer* buffer);
    void (*BufAddLString)(qzPluginStringBuffer* buffer, const char* s, size_t length);
    void (*BufAddString)(qzPluginStringBuffer* buffer, const char* s);
    void (*BufAddValue)(qzPluginStringBuffer* buffer);
    void (*BufPushResult)(qzPluginStringBuffer* buffer);
    int (*FindStringInList)(const char* name, const char* const* list);
    int (*CheckStack)(VmState* state, int n);
    const char* (*ResolveLinkedFileArg)(VmState* state, int index, int kind, int* isFont);
    /* A creating command's identifier: Nil or no argument asks for an automatic one (result 1). */
    int (*GetOptionalIdArg)(VmState* state, int index, qzPluginObjectId* id);
    void (*PushBoolean)(VmState* state, int b);
    int (*ToBoolean)(VmState* state, int index);
    void (*CreateTable)(VmState* state, int narray, int log2Nodes);
    const char* (*TypeName)(VmState* state, int tag);
    void (*Call)(VmState* state, int nargs, int nresults);
    int (*GetGcThreshold)(VmState* state);
    int (*GetGcCount)(VmState* state);
    void (*SetGcThreshold)(VmState* state, int kb);
} qzVmBase;

/* The three embedded TrueType faces (sans, serif, mono) and their sizes in bytes. */
typedef struct qzInbuiltFonts {
    const void* faces[3];
    size_t sizes[3];
} qzInbuiltFonts;

/* zlib's and libjpeg's functions; the host's libraries answer them. */
typedef struct qzZBase {
    QZ_SLOT(inflateInit_, inflateInit_);
    QZ_SLOT(inflate, inflate);
    QZ_SLOT(inflateEnd, inflateEnd);
    QZ_SLOT(deflateInit_, deflateInit_);
    QZ_SLOT(deflate, deflate);
    QZ_SLOT(deflateEnd, deflateEnd);
    QZ_SLOT(deflateReset, deflateReset);
    QZ_SLOT(deflateParams, deflateParams);
    QZ_SLOT(inflateReset, inflateReset);
    QZ_SLOT(inflateSync, inflateSync);
    QZ_SLOT(inflateInit2_, inflateInit2_);
    QZ_SLOT(deflateInit2_, deflateInit2_);
    QZ_SLOT(crc32, crc32);
} qzZBase;
typedef struct qzJpegBase {
    QZ_SLOT(jpeg_CreateDecompress, jpeg_CreateDecompress);
    QZ_SLOT(jpeg_finish_decompress, jpeg_finish_decompress);
    QZ_SLOT(jpeg_destroy_decompress, jpeg_destroy_decompress);
    QZ_SLOT(jpeg_std_error, jpeg_std_error);
    QZ_SLOT(jpeg_read_header, jpeg_read_header);
    QZ_SLOT(jpeg_read_scanlines, jpeg_read_scanlines);
    QZ_SLOT(jpeg_start_decompress, jpeg_start_decompress);
    QZ_SLOT(jpeg_resync_to_restart, jpeg_resync_to_restart);
    QZ_SLOT(jpeg_CreateCompress, jpeg_CreateCompress);
    QZ_SLOT(jpeg_finish_compress, jpeg_finish_compress);
    QZ_SLOT(jpeg_destroy_compress, jpeg_destroy_compress);
    QZ_SLOT(jpeg_start_compress, jpeg_start_compress);
    QZ_SLOT(jpeg_set_defaults, jpeg_set_defaults);
    QZ_SLOT(jpeg_write_scanlines, jpeg_write_scanlines);
    QZ_SLOT(jpeg_set_quality, jpeg_set_quality);
    QZ_SLOT(jpeg_set_colorspace, jpeg_set_colorspace);
    QZ_SLOT(jpeg_default_colorspace, jpeg_default_colorspace);
    QZ_SLOT(jpeg_destroy, jpeg_destroy);
    QZ_SLOT(jpeg_abort, jpeg_abort);
    QZ_SLOT(jpeg_suppress_tables, jpeg_suppress_tables);
    QZ_SLOT(jpeg_write_raw_data, jpeg_write_raw_data);
    QZ_SLOT(jpeg_write_tables, jpeg_write_tables);
    QZ_SLOT(jpeg_read_raw_data, jpeg_read_raw_data);
    QZ_SLOT(jpeg_save_markers, jpeg_save_markers);
    QZ_SLOT(jpeg_calc_output_dimensions, jpeg_calc_output_dimensions);
} qzJpegBase;

typedef struct qzPluginBase {
    qzLoadedPlugin* (*GetLoadedPluginList)(void);
    void (*Free)(void* block);
    void (*SetPluginDisabled)(qzPluginInfo* info, int disabled);
    void (*SetPluginUserData)(qzPluginInfo* info, intptr_t value);
    intptr_t (*GetPluginUserData)(const qzPluginInfo* info);
} qzPluginBase;

typedef struct qzEncodeBase {
    /* A new NUL-terminated Base64 text (free with qzPluginBase.Free), null when out of memory. */
    char* (*EncodeBase64)(const void* bytes, size_t length);
    /* Decodes into a new block (*length bytes, free with qzPluginBase.Free): 1, or 0 for bad text. */
    int (*DecodeBase64)(const char* text, size_t textLength, void** bytes, size_t* length);
    uint32_t (*Crc32)(const void* bytes, intptr_t length);
    void (*Md5Hex)(const void* bytes, size_t length, char out[33]);
} qzEncodeBase;

/* The block every plugin receives. */
typedef struct qzHostApi {
    int32_t version;  /* 6 */
    int32_t revision; /* 0 */
    qzCLibBase* clib;
    qzSysBase* sys;
    qzDosBase* dos;
    qzGfxBase* gfx;
    qzAudioBase* audio;
    qzRequesterBase* requester;
    qzFontBase* font;
    qzFtBase* ft;
    qzVmBase* vm;
    qzInbuiltFonts* inbuiltFonts;
    qzZBase* z;
    qzJpegBase* jpeg;
    qzPluginBase* plugin;
    qzEncodeBase* encode;
} qzHostApi;

#define QZ_SLOTS(table) (sizeof(table) / sizeof(void*))
QZ_ABI_ASSERT(QZ_SLOTS(qzCLibBase) == 54, "qzCLibBase has 54 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzSysBase) == 46, "qzSysBase has 46 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzDosBase) == 33, "qzDosBase has 33 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzGfxBase) == 32, "qzGfxBase has 32 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzAudioBase) == 3, "qzAudioBase has 3 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzRequesterBase) == 4, "qzRequesterBase has 4 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzFontBase) == 2, "qzFontBase has 2 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzFtBase) == 38, "qzFtBase has 38 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzVmBase) == 78, "qzVmBase has 78 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzInbuiltFonts) == 6, "qzInbuiltFonts has 6 words");
QZ_ABI_ASSERT(QZ_SLOTS(qzZBase) == 13, "qzZBase has 13 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzJpegBase) == 25, "qzJpegBase has 25 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzPluginBase) == 5, "qzPluginBase has 5 slots");
QZ_ABI_ASSERT(QZ_SLOTS(qzEncodeBase) == 4, "qzEncodeBase has 4 slots");
QZ_ABI_ASSERT(offsetof(qzHostApi, clib) == 8 && sizeof(qzHostApi) == 8 + 14 * sizeof(void*),
              "the host API block is version, revision and fourteen table pointers");

/* The entry points a plugin exports. */
#define QZ_PLUGIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif
