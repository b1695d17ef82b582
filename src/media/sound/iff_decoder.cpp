// The IFF 8SVX and 16SV decoders: a voice header ("VHDR", 20 bytes, uncompressed only, of a rate
// other than 0), an optional "CHAN" chunk (6 = stereo) and the "BODY" with the samples, big-endian
// for 16SV.
#include <cstring>

#include "media/sound/sound_decoders.h"
#include "media/sound/sound_record.h"
#include "platform/os_alloc.h"
#include "platform/vfs.h"

namespace {

qzVfsFile* FileOf(const qzSoundSource* source) { return static_cast<qzVfsFile*>(source->handle); }

// Closes only an open handle, and always clears it, so a second call does nothing.
void CloseFile(qzSoundSource* source) {
    if (source->handle) VfsClose(FileOf(source));
    source->handle = nullptr;
}

// Checks the 4-byte big-endian length at offset 16, which must be 20. It then reads the voice
// header and walks the chunks up to BODY. `sixteen` picks 16-bit words over 8-bit bytes. Every
// failure closes the file and returns 0, and success returns 1.
int OpenIff(qzSoundSource* source, bool sixteen) {
    qzVfsFile* file = FileOf(source);
    uint32_t value = 0;
    VfsSeek(file, 16, QZ_VFS_SEEK_BEGINNING);
    if (!ReadSourceU32(file, true, &value) || value != 20) {
        CloseFile(source);
        return 0;
    }
    unsigned char vhdr[20];
    if (!ReadSourceBytes(file, vhdr, sizeof vhdr)) {
        CloseFile(source);
        return 0;
    }
    // One-shot, repeat and cycle counts (12 bytes), the rate, the octave count, the compression
    // and the volume.
    uint32_t rate = (uint32_t(vhdr[12]) << 8) | vhdr[13];
    // The rate is bytes 12 and 13, big-endian; for example 0x56 0x22 gives 22050. The compression
    // is byte 15.
    source->compression = vhdr[15];
    if (source->compression != 0 || !IsPlayableSoundRate(rate)) {
        CloseFile(source);
        return 0;
    }
    bool stereo = false;
    uint32_t bodySize = 0;
    // Ends only at BODY or at a failed read. A CHAN chunk shorter than 4 bytes is skipped whole,
    // like any unknown chunk.
    for (;;) {
        unsigned char id[4];
        if (!ReadSourceBytes(file, id, 4) || !ReadSourceU32(file, true, &source->chunkSize)) {
            CloseFile(source);
            return 0;
        }
        if (std::memcmp(id, "BODY", 4) == 0) {
            bodySize = source->chunkSize;
            break;
        }
        if (std::memcmp(id, "CHAN", 4) == 0 && source->chunkSize >= 4) {
            if (!ReadSourceU32(file, true, &value)) {
                CloseFile(source);
                return 0;
            }
            // Any value other than 6 means mono, and a later CHAN chunk overrides an earlier one.
            stereo = value == 6;
            SkipSourceChunk(file, source->chunkSize - 4);
        } else {
            SkipSourceChunk(file, source->chunkSize);
        }
    }
    // The samples start right after the BODY chunk's id and size.
    source->dataOffset = static_cast<uint64_t>(VfsSeek(file, 0, QZ_VFS_SEEK_CURRENT));
    uint64_t available = SourceBytesFrom(file, source->dataOffset);
    // Clipping the body to the bytes the file holds keeps the frame count from reaching past the
    // file's end.
    if (bodySize > available) bodySize = static_cast<uint32_t>(available);
    source->channels = stereo ? 2 : 1;
    source->rate = rate;
    // The 16-bit words are passed through SwapSourceWords in DecodeIff, and the source is marked
    // host order.
    if (sixteen) {
        source->bits = 16;
        source->flags |= QZ_SOUNDF_HOSTORDER | QZ_SOUNDF_SIGNED;
        source->bytesPerFrame = 2 * source->channels;
        // For example, a 44100-byte stereo body gives 44100 / 2 / 2 = 11025 frames; leftover bytes
        // are dropped.
        source->frames = bodySize / 2 / source->channels;
    } else {
        source->bits = 8;
        source->flags |= QZ_SOUNDF_SIGNED;
        source->bytesPerFrame = source->channels;
        source->frames = bodySize / source->channels;
    }
    SetPcmSourceLayout(source, file);
    return 1;
}

// A stereo body holds all left samples and then all right ones. Each side is read into scratch and
// interleaved into buffer, so the result is one frame per channel pair. *end is set once fewer
// frames than asked remain.
uint32_t DecodeIff(qzSoundSource* source, void* buffer, uint32_t frames, int* end) {
    if (end) *end = 0;
    qzVfsFile* file = FileOf(source);
    const uint32_t bytesPerSample = source->bits / 8;
    const bool bigEndianWords = source->bits == 16;
    // A position at or past the last frame leaves nothing to read.
    uint32_t remaining = source->position < source->frames ? source->frames - source->position : 0;
    uint32_t count = frames;
    if (remaining < frames) {
        count = remaining;
        if (end) *end = 1;
    }
    // Uses bytes per sample, not per frame, because each side is stored on its own. For mono the
    // two are the same.
    uint64_t offset = source->dataOffset + static_cast<uint64_t>(source->position) * bytesPerSample;
    if (source->channels == 1) {
        ReadSourceAt(file, offset, buffer, static_cast<uint64_t>(count) * bytesPerSample);
        if (bigEndianWords) SwapSourceWords(buffer, count, true);
    } else {
        uint64_t half = static_cast<uint64_t>(count) * bytesPerSample;
        // Scratch only grows and holds one side of count samples. If allocation fails, scratch is
        // null and the call reports 0 frames decoded.
        if (half > source->scratchSize) {
            OsFree(source->scratch);
            source->scratchSize = 0;
            source->scratch = static_cast<unsigned char*>(OsAlloc(static_cast<size_t>(half), 0));
            if (!source->scratch) {
                source->framesDecoded = 0;
                source->bytesDecoded = 0;
                return 0;
            }
            source->scratchSize = static_cast<uint32_t>(half);
        }
        unsigned char* out = static_cast<unsigned char*>(buffer);
        for (int side = 0; side < 2; side++) {
            // For example, with 1000 8-bit frames at position 10, left is read from dataOffset+10
            // and right from dataOffset+1010.
            uint64_t at = offset + (side ? static_cast<uint64_t>(source->frames) * bytesPerSample : 0);
            ReadSourceAt(file, at, source->scratch, half);
            if (bigEndianWords) SwapSourceWords(source->scratch, count, true);
            // Side 0 fills the even sample slots and side 1 the odd ones.
            for (uint32_t i = 0; i < count; i++)
                std::memcpy(out + (2 * static_cast<size_t>(i) + side) * bytesPerSample,
                            source->scratch + static_cast<size_t>(i) * bytesPerSample, bytesPerSample);
        }
    }
    source->framesDecoded = count;
    source->bytesDecoded = count * source->bytesPerFrame;
    source->position += count;
    return count;
}

void SeekIff(qzSoundSource* source, uint32_t frame) {
    // A frame at or past the end leaves the position where it was.
    if (frame < source->frames) source->position = frame;
}

void CloseIff(qzSoundSource* source) {
    OsFree(source->scratch);
    source->scratch = nullptr;
    source->scratchSize = 0;
    CloseFile(source);
}

const char* Name8svx(const qzSoundSource*) { return "IFF 8SVX"; }

const char* Name16sv(const qzSoundSource*) { return "IFF 16SV"; }

int Open8svx(qzSoundSource* source) { return OpenIff(source, false); }

int Open16sv(qzSoundSource* source) { return OpenIff(source, true); }

}  // namespace

// Both tables share seek, decode and close; they differ only in name and in whether samples are 8-
// or 16-bit.
const qzSoundDecoder qz8svxDecoder = {Name8svx, SeekIff, DecodeIff, Open8svx, CloseIff};
const qzSoundDecoder qz16svDecoder = {Name16sv, SeekIff, DecodeIff, Open16sv, CloseIff};
