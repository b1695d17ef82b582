/*
 * Reads CDXL files: OpenCdxl checks the first chunk header and that the second chunk repeats its
 * size, then fills the format info and a reader. ReadCdxlPacket walks the file one chunk at a
 * time, giving a picture packet (palette and planar rows) and then, when chunks carry sound, a
 * sound packet. DecodeCdxlFrame turns a picture packet into 32-bit pixels, and DecodeCdxlAudio
 * widens the 8-bit samples to 16 bits. frameIndex and audioPending carry the position between
 * calls, and SeekCdxl resets both. Packets are single OsAlloc blocks released with FreeCdxlPacket.
 */
#include "video/cdxl_reader.h"

#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "image/ilbm_body.h"
#include "platform/os_alloc.h"
#include "platform/vfs.h"

struct qzCdxlReader {
    qzVfsFile* file;
    int width;
    int height;
    // Width rounded up to 16 pixels, 2 bytes per 16: width 100 gives 14 bytes.
    int64_t planeRowBytes;  // one row of one plane
    int planes;
    // File size over chunk size, truncated, so a partial chunk at the end is not counted.
    int64_t frames;
    int64_t frameIndex;  // the frame the next picture packet reads
    int64_t chunkSize;
    int64_t paletteSize;  // bytes, as the first chunk gives it
    int64_t videoSize;
    int64_t audioSize;
    int64_t padding;
    bool ham;
    double fps;
    // While true, frameIndex stays on the current chunk, so both of its packets share one time
    // stamp.
    bool audioPending;  // the picture of the current chunk was read, its sound not yet
};

namespace {

constexpr int kHeaderSize = 32;
constexpr int kMaxColours = 256;

// One packet, a single allocation: the fixed part, then the planar data (or the samples) and the
// chunky work buffer, so that decoding allocates nothing.
struct CdxlPacket {
    // The chunk's own header as read; decoding does not look at it.
    uint8_t header[kHeaderSize];
    uint8_t* data;    // planar picture rows, or the signed 8-bit samples
    uint8_t* chunky;  // width x height colour indices; null in a sound packet
    // 0x00RRGGBB entries; colours past the palette's size stay 0 from the memset of the fixed
    // part.
    uint32_t palette[kMaxColours];
    double timeStamp;
    uint32_t type;
    uint32_t audioConsumed;  // samples already handed out
};

// A count of 0 or less succeeds without reading, so chunks with no palette or no sound pass.
bool ReadExact(qzVfsFile* file, void* buffer, int64_t count) {
    return count <= 0 || VfsRead(file, buffer, static_cast<size_t>(count)) == static_cast<size_t>(count);
}

}  // namespace

// 10000 bytes gives 15.36 frames per second, 20000 gives 15.36, 50000 gives 12.288. OpenCdxl
// rejects any chunk too small to leave padding of 0 or more, so 0 never reaches here from it.
double CdxlFramesPerSecond(uint32_t chunkSize) {
    if (chunkSize == 0) return 0.0;
    if (chunkSize <= 13000) return 153600.0 / chunkSize;
    if (chunkSize <= 40000) return 307200.0 / chunkSize;
    return 614400.0 / chunkSize;
}

qzCdxlReader* OpenCdxl(const char* file, qzVideoFormatInfo* format) {
    // An empty adapter string counts as none.
    const char* adapters = format->adapter && *format->adapter ? format->adapter : nullptr;
    qzVfsFileOwner owner(VfsOpen(file, QZ_VFS_READ | QZ_VFS_ADAPTERS | QZ_VFS_SEEKEMU, adapters));
    if (!owner) return nullptr;
    uint8_t header[kHeaderSize];
    if (!ReadExact(owner.get(), header, kHeaderSize) || header[0] != 1) return nullptr;
    // Big-endian header fields: chunk size at 2, width at 14, height at 16, plane count at 19,
    // palette bytes at 20, sound bytes at 22.
    const int64_t chunkSize = LoadBE32(header + 2);
    const int width = static_cast<int>(LoadBE16(header + 14));
    const int height = static_cast<int>(LoadBE16(header + 16));
    const int planes = header[19];
    const int64_t paletteSize = LoadBE16(header + 20);
    const int64_t audioSize = LoadBE16(header + 22);
    if (width < 1 || height < 1 || planes < 1 || planes > 8) return nullptr;
    const int64_t planeRowBytes = (static_cast<int64_t>(width) + 15) / 16 * 2;
    // Each picture row holds the rows of all planes one after another: width 100, height 50 and 5
    // planes give 14 x 50 x 5 = 3500 bytes.
    const int64_t videoSize = planeRowBytes * height * planes;
    // What the chunk holds beyond header, palette, picture and sound; ReadCdxlPacket skips it
    // after each chunk.
    const int64_t padding = chunkSize - (paletteSize + videoSize + audioSize) - kHeaderSize;
    if (padding < 0) return nullptr;

    const int64_t fileSize = VfsGetFileSize(owner.get());
    if (fileSize <= 0) return nullptr;
    uint8_t second[4];
    // The size field of the second chunk must equal the first, so a file needs a second chunk
    // header to be opened.
    if (VfsSeek(owner.get(), chunkSize + 2, QZ_VFS_SEEK_BEGINNING) < 0 || !ReadExact(owner.get(), second, 4) ||
        LoadBE32(second) != static_cast<uint32_t>(chunkSize)) {
        return nullptr;
    }
    // Rewinds so the first packet reads the first chunk from its header.
    if (VfsSeek(owner.get(), 0, QZ_VFS_SEEK_BEGINNING) < 0) return nullptr;

    // Running out of memory here is the caller's error (std::bad_alloc), not a file that is no CDXL.
    qzCdxlReader* reader = new qzCdxlReader{};
    reader->width = width;
    reader->height = height;
    reader->planeRowBytes = planeRowBytes;
    reader->planes = planes;
    reader->frames = fileSize / chunkSize;
    reader->chunkSize = chunkSize;
    reader->paletteSize = paletteSize;
    reader->videoSize = videoSize;
    reader->audioSize = audioSize;
    reader->padding = padding;
    reader->ham = (header[1] & 15) == 1;
    reader->fps = CdxlFramesPerSecond(static_cast<uint32_t>(chunkSize));

    // In milliseconds: 100 frames at 15.36 per second give 6510.
    const double duration = static_cast<double>(reader->frames) / reader->fps * 1000.0;
    format->width = static_cast<uint32_t>(width);
    format->height = static_cast<uint32_t>(height);
    format->duration = duration >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(duration);
    // Sound bytes per chunk times chunks per second: 1024 bytes at 15.36 give 15728 Hz.
    format->sampleRate = static_cast<uint32_t>(static_cast<double>(audioSize) * reader->fps);
    format->channels = audioSize != 0 ? 1 : 0;
    format->seekMode = QZ_VIDEO_SEEK_TIME;
    format->byteRate = 0;
    format->frames32 = 1;
    format->flags = VfsHasStreamFlag(owner.get()) ? 0 : QZ_VIDEOFORMAT_CANSEEK;
    format->frameDuration = 0.0;
    // The file is released from its owner only here, so every earlier return closes it.
    reader->file = owner.release();
    return reader;
}

void CloseCdxl(qzCdxlReader* reader) {
    if (!reader) return;
    VfsClose(reader->file);
    delete reader;
}

// 0 with a packet in out, -1 at the end of the frames or on a short read, -2 when allocation
// fails.
int ReadCdxlPacket(qzCdxlReader* reader, qzVideoPacketBlock* out) {
    CdxlPacket* packet = nullptr;
    size_t size = 0;
    if (reader->audioPending) {
        size = sizeof(CdxlPacket) + static_cast<size_t>(reader->audioSize);
        packet = static_cast<CdxlPacket*>(OsAlloc(size, 0));
        if (!packet) return -2;
        std::memset(packet, 0, sizeof(CdxlPacket));
        packet->data = reinterpret_cast<uint8_t*>(packet + 1);
        if (!ReadExact(reader->file, packet->data, reader->audioSize)) {
            OsFree(packet);
            return -1;
        }
        packet->type = QZ_VIDEOPACKET_AUDIO;
        reader->audioPending = false;
    } else {
        if (reader->frameIndex >= reader->frames) return -1;
        const int64_t pixels = static_cast<int64_t>(reader->width) * reader->height;
        // One block: the fixed part, then the planar rows, then one chunky byte per pixel.
        size = sizeof(CdxlPacket) + static_cast<size_t>(reader->videoSize) + static_cast<size_t>(pixels);
        packet = static_cast<CdxlPacket*>(OsAlloc(size, 0));
        if (!packet) return -2;
        std::memset(packet, 0, sizeof(CdxlPacket));
        packet->data = reinterpret_cast<uint8_t*>(packet + 1);
        packet->chunky = packet->data + reader->videoSize;
        std::memset(packet->chunky, 0, static_cast<size_t>(pixels));
        bool ok = ReadExact(reader->file, packet->header, kHeaderSize);
        // Every chunk is laid out as the first: at most 256 colours are kept, the rest of a
        // larger palette is read past.
        uint8_t words[2 * kMaxColours];
        // Two bytes a colour: a 64-byte palette keeps 32 colours; a 600-byte one keeps 512 bytes
        // and seeks past 88.
        const int64_t kept = reader->paletteSize < 2 * kMaxColours ? reader->paletteSize : 2 * kMaxColours;
        ok = ok && ReadExact(reader->file, words, kept);
        if (ok && reader->paletteSize > kept) {
            ok = VfsSeek(reader->file, reader->paletteSize - kept, QZ_VFS_SEEK_CURRENT) >= 0;
        }
        ok = ok && ReadExact(reader->file, packet->data, reader->videoSize);
        if (!ok) {
            OsFree(packet);
            return -1;
        }
        for (int64_t i = 0; i < kept / 2; ++i) {
            const uint32_t word = LoadBE16(words + 2 * i);
            // Each word is 4 bits per channel; times 17 stretches 0..15 to 0..255, so 0x0F80 gives
            // red 255, green 136, blue 0.
            const uint32_t r = (word >> 8) & 15, g = (word >> 4) & 15, b = word & 15;
            packet->palette[i] = (r * 17) << 16 | (g * 17) << 8 | (b * 17);
        }
        packet->type = QZ_VIDEOPACKET_VIDEO;
        reader->audioPending = reader->audioSize != 0;
    }
    // Seconds: a frame index of 30 at 15.36 per second gives about 1.95.
    packet->timeStamp = static_cast<double>(reader->frameIndex) / reader->fps;
    if (!reader->audioPending) {
        // Padding and the frame advance come only once the chunk's sound is read or it has none,
        // keeping the file at the next chunk header.
        if (reader->padding > 0) VfsSeek(reader->file, reader->padding, QZ_VFS_SEEK_CURRENT);
        ++reader->frameIndex;
    }
    out->packet = packet;
    out->type = packet->type;
    // The size reported is clamped to 32 bits.
    out->size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    out->timeStamp = packet->timeStamp;
    return 0;
}

void FreeCdxlPacket(void* packet) { OsFree(packet); }

int DecodeCdxlFrame(qzCdxlReader* reader, void* data, qzVideoFrameBlock* frame) {
    auto* packet = static_cast<CdxlPacket*>(data);
    // 1 for a sound packet, a null packet or a frame without a first plane.
    if (!packet || packet->type != QZ_VIDEOPACKET_VIDEO || !frame->planes || !frame->planes[0]) return 1;
    const int width = reader->width, height = reader->height;
    const int64_t interleavedRow = reader->planeRowBytes * reader->planes;
    for (int y = 0; y < height; ++y) {
        PlanarToChunky(packet->data + y * interleavedRow, width, 1, reader->planes, reader->planeRowBytes,
                       packet->chunky + static_cast<int64_t>(y) * width, width);
    }
    auto* pixels = reinterpret_cast<uint32_t*>(frame->planes[0]);
    // HAM with fewer than 7 planes takes the HAM6 decoder, more the HAM8 one.
    if (reader->ham && reader->planes < 7) {
        DecodeHAM6Rows(packet->chunky, pixels, packet->palette, width, height);
    } else if (reader->ham) {
        DecodeHAM8Rows(packet->chunky, pixels, packet->palette, width, height);
    } else {
        LookupPaletteRows(packet->chunky, pixels, packet->palette, width, height);
    }
    // Rows are packed at 4 bytes a pixel.
    if (frame->rowBytes) frame->rowBytes[0] = static_cast<uint32_t>(width) * 4;
    frame->timeStampB = packet->timeStamp;
    frame->timeStampA = -1.0;
    frame->repeat = 0;
    frame->positionTag = 0;
    return 0;
}

int DecodeCdxlAudio(qzCdxlReader* reader, void* data, qzVideoAudioBlock* audio) {
    auto* packet = static_cast<CdxlPacket*>(data);
    audio->produced = 0;
    if (!packet || packet->type != QZ_VIDEOPACKET_AUDIO) {
        audio->done = 1;
        return 0;
    }
    // A destination smaller than the packet's sound takes it over several calls.
    const uint32_t total = static_cast<uint32_t>(reader->audioSize);
    // Capacity is in bytes, 2 per sample: with 1024 sound bytes and a capacity of 1000, calls give
    // 500, 500 and 24 samples, done only on the last. A null buffer takes none.
    const uint32_t room = audio->buffer ? audio->capacity / 2 : 0;
    const uint32_t left = total - packet->audioConsumed;
    const uint32_t count = left < room ? left : room;
    auto* out = static_cast<int16_t*>(audio->buffer);
    const auto* samples = reinterpret_cast<const int8_t*>(packet->data) + packet->audioConsumed;
    // Times 256 maps -128..127 onto -32768..32512.
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(samples[i] * 256);
    packet->audioConsumed += count;
    audio->produced = count * 2;
    audio->done = packet->audioConsumed >= total ? 1 : 0;
    return 0;
}

int SeekCdxl(qzCdxlReader* reader, int64_t milliseconds) {
    // 1000 ms at 15.36 per second asks for frame 15; requests past the end take the last frame and
    // negative ones frame 0.
    const double wanted = std::floor(static_cast<double>(milliseconds) / 1000.0 * reader->fps);
    int64_t frame = 0;
    if (wanted >= static_cast<double>(reader->frames)) {
        frame = reader->frames - 1;
    } else if (wanted > 0.0) {
        frame = static_cast<int64_t>(wanted);
    }
    if (VfsSeek(reader->file, frame * reader->chunkSize, QZ_VFS_SEEK_BEGINNING) < 0) return 1;
    // Cleared so the next packet is the picture of the chunk sought to.
    reader->audioPending = false;
    reader->frameIndex = frame;
    return 0;
}

int64_t GetCdxlFrameCount(const qzCdxlReader* reader) { return reader->frames; }

const char* GetCdxlFormatName() { return "CDXL"; }
