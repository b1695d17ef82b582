#include "platform/audio_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "platform/ffmpeg_api.h"
#include "platform/vfs.h"

namespace {

constexpr int kIoBufferSize = 32768;
constexpr size_t kAnalysisBytes = 16384;
constexpr uint64_t kAnalysisMinFile = 1024;
// A seek by time goes this many seconds before its target and decodes from there: decoders whose
// frames build on the ones before (overlapping transforms) give the first frames after a reset
// wrong or quiet. MP3's frames may take their data from frames before them: at low bit rates the
// frames of half a second after a reset decode wrong, and a file sought by reading it from its
// start (below) goes a second back.
constexpr double kSeekPreroll = 0.2;
constexpr double kRawStreamPreroll = 1.0;
// The demuxers whose time stamps after a seek are guesses. Raw streams have no index: their seeks
// land where the bit rate says, and their lengths are guessed from the bit rate too (such a file
// is measured by its packets when it is opened). An Ogg page tells only the time at its end, from
// which the demuxer works back over the packets of the page, missing by the blocks it cannot see
// before the first: a seek plays from up to a few thousand frames early. Such a file is sought by
// reading its packets from its start, whose time stamps run on from the first.
const char* const kRawStreams[] = {"aac", "ac3", "eac3", "mp3", "ogg"};

// Bit rates in kbit/s by MPEG version, layer and index. MPEG-2 Layers II and III share a row.
const uint16_t kMpeg1Rates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // Layer III
};
const uint16_t kMpeg2Rates[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // Layers II, III
};

}  // namespace

struct qzAudioFile {
    qzVfsFile* file = nullptr;
    int64_t size = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool decoder = false;  // the media libraries are loaded and the fields above are theirs
    uint32_t channels = 0;
    uint32_t rate = 0;
    // The input the converter is set for.
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout = {};
    uint64_t frames = 0;
    uint64_t position = 0;  // the next frame decode delivers
    // The frame at which the container says the sound ends: what the decoder gives after it is
    // the padding with which the encoder filled its last block, which decode does not deliver.
    uint64_t end = UINT64_MAX;
    // Frames of the file decoded before those in `pending`: below 0 while a decode from the start
    // gives frames that come before frame 0 (an Opus stream's pre-skip once a seek went there).
    int64_t decoded = 0;
    bool dropping = false;  // after a seek: frames before dropUntil are dropped
    uint64_t dropUntil = 0;
    // While dropping: whether a frame's time stamp placed `decoded` yet, and where the frames end
    // by the time stamp of a frame that disagreed with the count (-1: none).
    bool placed = false;
    int64_t otherEnd = -1;
    // The time stamp of frame 0, in the stream's time base: the start time until the first frame
    // decoded from the start tells it.
    int64_t origin = 0;
    bool originKnown = false;
    bool ended = false;     // the decoder gave out its last frame
    bool draining = false;  // no packets left; the decoder is being emptied
    // A WAVE file of blocks of one size (PCM, ADPCM) is sought by its blocks, from the file offset
    // of its first block (-1: by the container's seek, which goes by the byte rate the header
    // states, and ffmpeg writes 128 kbit/s into its ADPCM files whatever they hold).
    int64_t blockStart = -1;
    uint32_t blockBytes = 0;
    uint32_t blockFrames = 0;
    // A raw stream or an Ogg file (kRawStreams) is sought by reading it from its start; `packet`
    // then holds the first packet to decode.
    bool readFromStart = false;
    bool packetHeld = false;
    std::vector<int16_t> pending;
    size_t pendingAt = 0;  // frames of `pending` already delivered
    std::string formatName;
};

namespace {

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    qzAudioFile* f = static_cast<qzAudioFile*>(opaque);
    size_t n = VfsRead(f->file, buffer, static_cast<size_t>(size));
    return n ? static_cast<int>(n) : AVERROR_EOF;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    qzAudioFile* f = static_cast<qzAudioFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return f->size;
    case SEEK_SET: return VfsSeek(f->file, offset, QZ_VFS_SEEK_BEGINNING) < 0 ? -1 : offset;
    case SEEK_CUR: {
        int64_t before = VfsSeek(f->file, offset, QZ_VFS_SEEK_CURRENT);
        return before < 0 ? -1 : before + offset;
    }
    case SEEK_END:
        if (VfsSeek(f->file, offset, QZ_VFS_SEEK_END) < 0) return -1;
        return VfsSeek(f->file, 0, QZ_VFS_SEEK_CURRENT);
    default: return -1;
    }
}

void FreeDecoder(qzAudioFile* f) {
    if (f->decoder) {
        Ffmpeg().av_frame_free(&f->frame);
        Ffmpeg().av_packet_free(&f->packet);
        Ffmpeg().swr_free(&f->swr);
        Ffmpeg().av_channel_layout_uninit(&f->inLayout);
        Ffmpeg().avcodec_free_context(&f->codec);
        if (f->format) Ffmpeg().avformat_close_input(&f->format);
        if (f->io) {
            Ffmpeg().av_freep(&f->io->buffer);
            Ffmpeg().avio_context_free(&f->io);
        }
    }
    if (f->file) VfsClose(f->file);
    delete f;
}

// Opens a decoder of the stream into *out: 0, ERR_MEM or ERR_OPENSOUND2 (nothing is left open).
int OpenStreamDecoder(const AVCodec* decoder, const AVStream* stream, AVCodecContext** out) {
    AVCodecContext* codec = Ffmpeg().avcodec_alloc_context3(decoder);
    if (!codec) return ERR_MEM;
    if (Ffmpeg().avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
        Ffmpeg().avcodec_free_context(&codec);
        return ERR_OPENSOUND2;
    }
    // With the packets' time base the decoder moves a frame's time stamp past the samples it trims
    // from its start (the priming samples of Opus and MP3), so that seeks land on the sample.
    codec->pkt_timebase = stream->time_base;
    if (Ffmpeg().avcodec_open2(codec, decoder, nullptr) < 0) {
        Ffmpeg().avcodec_free_context(&codec);
        return ERR_OPENSOUND2;
    }
    *out = codec;
    return 0;
}

const char* NameOfFormat(const AVInputFormat* input, const uint8_t* head, size_t headSize) {
    const char* name = input ? input->name : "";
    struct Row {
        const char* demuxer;
        const char* type;
    };
    static const Row kRows[] = {
        {"wav", "RIFF WAVE"}, {"w64", "RIFF WAVE"},  {"mp3", "MPEG Audio"}, {"ac3", "AC-3"},
        {"aac", "AAC ADTS"},  {"caf", "Core Audio"}, {"au", "NeXT"},
    };
    if (std::strcmp(name, "aiff") == 0)
        return headSize >= 12 && std::memcmp(head + 8, "AIFC", 4) == 0 ? "AIFC" : "AIFF";
    if (std::strncmp(name, "mov,mp4,m4a", 11) == 0) return "MPEG Audio";
    for (const Row& row : kRows) {
        if (std::strcmp(name, row.demuxer) == 0) return row.type;
    }
    return "Mac Audio File";
}

// Sets the converter for input of the format, rate and channels given, to the file's channels of
// 16-bit samples at the file's rate. False when it cannot convert such input.
bool SetConverter(qzAudioFile* f, int format, int rate, const AVChannelLayout* layout) {
    if (rate <= 0 || layout->nb_channels <= 0 || format < 0) return false;
    AVChannelLayout in;
    if (!CopyFrameLayout(&in, layout)) return false;
    AVChannelLayout out{};
    Ffmpeg().av_channel_layout_default(&out, static_cast<int>(f->channels));
    Ffmpeg().swr_free(&f->swr);
    Ffmpeg().av_channel_layout_uninit(&f->inLayout);
    f->inFormat = -1;
    int made = Ffmpeg().swr_alloc_set_opts2(&f->swr, &out, AV_SAMPLE_FMT_S16, static_cast<int>(f->rate), &in,
                                            static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    Ffmpeg().av_channel_layout_uninit(&out);
    if (made < 0 || Ffmpeg().swr_init(f->swr) < 0) {
        Ffmpeg().swr_free(&f->swr);
        Ffmpeg().av_channel_layout_uninit(&in);
        return false;
    }
    f->inFormat = format;
    f->inRate = rate;
    f->inLayout = in;
    return true;
}

// Whether the converter takes the decoded frame: a stream may change its channels, sample format
// or rate between frames (joined MP3 files, chained Ogg streams), and a converter set for other
// input would read outside the frame's planes. A frame that no converter takes is dropped.
bool ConverterTakes(qzAudioFile* f, const AVFrame* frame) {
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : f->inRate;
    if (f->swr && frame->format == f->inFormat && rate == f->inRate &&
        Ffmpeg().av_channel_layout_compare(&frame->ch_layout, &f->inLayout) == 0)
        return true;
    return SetConverter(f, frame->format, rate, &frame->ch_layout);
}

// Places a frame decoded after a seek by its time stamp: `at` where the stamp says the frame
// starts, count its frames. The first stamp places the frames; later ones that agree with the count
// (within a frame, as stamps in milliseconds round) change nothing. A container may misplace a
// single frame: the stamps an Ogg demuxer works out for a Vorbis stream put a frame a half short
// block off now and then. So a stamp that disagrees with the count places the frames only once the
// next frame's stamp agrees with it.
void PlaceFrame(qzAudioFile* f, int64_t at, int count) {
    if (!f->placed) {
        f->placed = true;
        f->decoded = at;
    } else if (at >= f->decoded - 1 && at <= f->decoded + 1) {
        f->otherEnd = -1;
        return;
    } else if (f->otherEnd >= 0 && at >= f->otherEnd - 1 && at <= f->otherEnd + 1) {
        f->decoded = at;
    } else {
        f->otherEnd = at + count;
        return;
    }
    f->otherEnd = -1;
}

// Decodes the next frames into `pending`: false when nothing more comes.
bool DecodeMore(qzAudioFile* f) {
    while (!f->ended) {
        int got = Ffmpeg().avcodec_receive_frame(f->codec, f->frame);
        if (got == 0) {
            int count = f->frame->nb_samples;
            if (count <= 0) {
                Ffmpeg().av_frame_unref(f->frame);
                continue;
            }
            // Frame 0 is the first frame that a decode from the start gives, whatever time stamp
            // the container puts on it (the first sound of an Ogg Vorbis stream may stand after
            // its start time by the packet that only primes the decoder).
            if (!f->originKnown) {
                f->originKnown = true;
                if (f->frame->pts != AV_NOPTS_VALUE) f->origin = f->frame->pts;
            }
            // The frame's place in the file, when the container says it: a seek drops what lies
            // before its target. After a seek by blocks the time stamps count from the block.
            if (f->frame->pts != AV_NOPTS_VALUE && f->dropping && f->blockStart < 0) {
                const AVStream* stream = f->format->streams[f->stream];
                PlaceFrame(f,
                           Ffmpeg().av_rescale_q(f->frame->pts - f->origin, stream->time_base,
                                                 AVRational{1, static_cast<int>(f->rate)}),
                           count);
            }
            if (!ConverterTakes(f, f->frame)) {
                Ffmpeg().av_frame_unref(f->frame);
                continue;
            }
            int capacity = Ffmpeg().swr_get_out_samples(f->swr, count);
            if (capacity < count) capacity = count;
            f->pending.resize(static_cast<size_t>(capacity) * f->channels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(f->pending.data())};
            int converted = Ffmpeg().swr_convert(f->swr, out, capacity,
                                                 const_cast<const uint8_t**>(f->frame->extended_data), count);
            Ffmpeg().av_frame_unref(f->frame);
            if (converted < 0) converted = 0;
            f->pending.resize(static_cast<size_t>(converted) * f->channels);
            f->pendingAt = 0;
            const int64_t until = static_cast<int64_t>(f->dropUntil);
            if (f->dropping && until > f->decoded) {
                const uint64_t drop = static_cast<uint64_t>(until - f->decoded);
                if (drop >= static_cast<uint64_t>(converted)) {
                    f->decoded += converted;
                    f->pending.clear();
                    continue;
                }
                f->pendingAt = static_cast<size_t>(drop);
                f->decoded += static_cast<int64_t>(drop);
            }
            f->dropping = false;
            if (f->pendingAt < f->pending.size() / f->channels) return true;
            continue;
        }
        if (got == AVERROR_EOF) {
            f->ended = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) {
            f->ended = true;
            break;
        }
        if (f->draining) {
            f->ended = true;
            break;
        }
        // The decoder wants input: the packet a seek read ahead first.
        for (;;) {
            int read = f->packetHeld ? 0 : Ffmpeg().av_read_frame(f->format, f->packet);
            f->packetHeld = false;
            if (read < 0) {
                f->draining = true;
                Ffmpeg().avcodec_send_packet(f->codec, nullptr);
                break;
            }
            if (f->packet->stream_index != f->stream) {
                Ffmpeg().av_packet_unref(f->packet);
                continue;
            }
            // A packet the decoder refuses is skipped: the next receive asks for more input.
            Ffmpeg().avcodec_send_packet(f->codec, f->packet);
            Ffmpeg().av_packet_unref(f->packet);
            break;
        }
    }
    return false;
}

// Positions the demuxer at the file offset.
bool SeekToByte(qzAudioFile* f, int64_t offset) {
    return Ffmpeg().avformat_seek_file(f->format, -1, INT64_MIN, offset, INT64_MAX, AVSEEK_FLAG_BYTE) >= 0;
}

// Positions the demuxer at the stream's first packet: a seek to the stream's start time may land
// after packets that come before it (the first frames of an MP3 file, which carry the samples its
// decoder trims, begin at 0), and demuxers refuse times before their first packet or not. False
// when it cannot.
bool SeekToStart(qzAudioFile* f) {
    const AVStream* stream = f->format->streams[f->stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const int64_t before = start - static_cast<int64_t>(kSeekPreroll / av_q2d(stream->time_base));
    for (int64_t at : {before, std::min<int64_t>(start, 0), start}) {
        if (Ffmpeg().avformat_seek_file(f->format, f->stream, INT64_MIN, at, at, 0) >= 0) return true;
    }
    return false;
}

// Sets up the seek by blocks for a WAVE file whose data is blocks of one size that each decode to
// one number of frames: the first packet tells where the blocks start, and the demuxer goes back
// there.
void FindBlocks(qzAudioFile* f) {
    const char* demuxer = f->format->iformat->name;
    AVCodecParameters* par = f->format->streams[f->stream]->codecpar;
    if ((std::strcmp(demuxer, "wav") != 0 && std::strcmp(demuxer, "w64") != 0) || par->block_align <= 0) return;
    const int frames = Ffmpeg().av_get_audio_frame_duration2(par, par->block_align);
    if (frames <= 0) return;
    int64_t start = -1;
    while (start < 0 && Ffmpeg().av_read_frame(f->format, f->packet) >= 0) {
        if (f->packet->stream_index == f->stream) start = f->packet->pos;
        Ffmpeg().av_packet_unref(f->packet);
    }
    if (start >= 0 && SeekToByte(f, start)) {
        f->blockStart = start;
        f->blockBytes = static_cast<uint32_t>(par->block_align);
        f->blockFrames = static_cast<uint32_t>(frames);
    } else {
        // Read from the start again.
        SeekToStart(f);
    }
}

// Reads a raw stream or an Ogg file from its start, without decoding, up to the packet that holds
// the frame `frame`; the packet is kept for the decoder. False when the stream cannot be read from
// its start.
bool ReadUpTo(qzAudioFile* f, uint64_t frame) {
    const AVStream* stream = f->format->streams[f->stream];
    if (!SeekToStart(f)) return false;
    const int64_t target =
        f->origin +
        Ffmpeg().av_rescale_q(static_cast<int64_t>(frame), AVRational{1, static_cast<int>(f->rate)}, stream->time_base);
    while (Ffmpeg().av_read_frame(f->format, f->packet) >= 0) {
        const AVPacket* p = f->packet;
        // From the start, the first packet: it may hold the samples the decoder is to trim.
        if (p->stream_index == f->stream && (frame == 0 || p->pts == AV_NOPTS_VALUE || p->pts + p->duration > target)) {
            f->packetHeld = true;
            return true;
        }
        Ffmpeg().av_packet_unref(f->packet);
    }
    return true;
}

// The length in frames of a raw stream, from its packets: the end of the last one.
uint64_t MeasureRawStream(qzAudioFile* f) {
    const AVStream* stream = f->format->streams[f->stream];
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    int64_t end = AV_NOPTS_VALUE;
    if (!SeekToStart(f)) return 0;
    while (Ffmpeg().av_read_frame(f->format, f->packet) >= 0) {
        const AVPacket* p = f->packet;
        if (p->stream_index == f->stream && p->pts != AV_NOPTS_VALUE && p->pts + p->duration > end)
            end = p->pts + p->duration;
        Ffmpeg().av_packet_unref(f->packet);
    }
    SeekToStart(f);
    if (end == AV_NOPTS_VALUE || end <= start) return 0;
    return static_cast<uint64_t>(
        Ffmpeg().av_rescale_q(end - start, stream->time_base, AVRational{1, static_cast<int>(f->rate)}));
}

// The bit rate of the frame header at p (4 bytes), 0 when it is none.
uint32_t HeaderBitRate(const uint8_t* p) {
    uint32_t h = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    if ((h & 0xFFE00000u) != 0xFFE00000u) return 0;
    uint32_t version = (h >> 19) & 3;
    uint32_t layer = (h >> 17) & 3;
    uint32_t index = (h >> 12) & 15;
    if (layer == 0) return 0;
    uint32_t row = 3 - layer;  // 0 Layer I, 1 Layer II, 2 Layer III
    if (version == 3) return kMpeg1Rates[row][index];
    if (version == 2) return kMpeg2Rates[row == 0 ? 0 : 1][index];
    return 0;
}

// Makes `frame` the next frame decode delivers. The decoder is flushed, or replaced by a new one
// when `freshDecoder` or when the decode starts at the stream's start: a flushed decoder may keep
// state that a new one lacks (an AC-3 decoder the overlap of the blocks it decoded last, which a
// seek further on drops with the frames before the target, while the first frames have none before
// them). False when the demuxer cannot go there, or a new decoder asked for does not open (*error
// then gets ERR_MEM or ERR_OPENSOUND2).
bool SeekTo(qzAudioFile* f, uint64_t frame, bool freshDecoder, int* error) {
    *error = 0;
    // Until a decoded frame tells where it lies, the seek is taken to have landed on the target;
    // a seek by blocks lands on the start of the block that holds it, others go back by a preroll.
    uint64_t landed = frame;
    if (f->blockStart >= 0) {
        landed = frame / f->blockFrames * f->blockFrames;
    } else {
        const uint64_t preroll = static_cast<uint64_t>((f->readFromStart ? kRawStreamPreroll : kSeekPreroll) * f->rate);
        landed = frame > preroll ? frame - preroll : 0;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> fresh(
        nullptr, [](AVCodecContext* codec) { Ffmpeg().avcodec_free_context(&codec); });
    if (freshDecoder || landed == 0) {
        AVCodecContext* codec = nullptr;
        const int opened = OpenStreamDecoder(f->codec->codec, f->format->streams[f->stream], &codec);
        if (opened && freshDecoder) {
            *error = opened;
            return false;
        }
        // Without a new one, the old decoder flushed.
        fresh.reset(codec);
    }
    if (f->blockStart >= 0) {
        if (!SeekToByte(f, f->blockStart + static_cast<int64_t>(landed / f->blockFrames * f->blockBytes))) return false;
    } else if (f->readFromStart) {
        Ffmpeg().av_packet_unref(f->packet);
        f->packetHeld = false;
        if (!ReadUpTo(f, landed)) return false;
    } else {
        AVStream* stream = f->format->streams[f->stream];
        int64_t target = Ffmpeg().av_rescale_q(static_cast<int64_t>(landed), AVRational{1, static_cast<int>(f->rate)},
                                               stream->time_base);
        target += f->origin;
        if (!(landed == 0 && SeekToStart(f)) &&
            Ffmpeg().avformat_seek_file(f->format, f->stream, INT64_MIN, target, target, 0) < 0 &&
            Ffmpeg().avformat_seek_file(f->format, f->stream, INT64_MIN, target, target, AVSEEK_FLAG_ANY) < 0)
            return false;
    }
    if (fresh) {
        Ffmpeg().avcodec_free_context(&f->codec);
        f->codec = fresh.release();
    } else {
        Ffmpeg().avcodec_flush_buffers(f->codec);
    }
    f->pending.clear();
    f->pendingAt = 0;
    f->ended = false;
    f->draining = false;
    f->decoded = static_cast<int64_t>(landed);
    f->dropping = true;
    f->dropUntil = frame;
    f->placed = false;
    f->otherEnd = -1;
    f->position = frame;
    return true;
}

// The length a decode gives, which the length a file states may miss: an Opus stream's counts its
// pre-skip, an MP3 file's its encoder's delay and padding, a raw AAC stream's is a guess from its
// bit rate, and sox ends Ogg Vorbis files with a page whose time comes before the last frames (an
// MP4 file's decode stops at the end the file states, before the padding of its last block).
// Looped music counts its passes by the length, and the position goes round with it. The file is
// decoded from a second before its stated end (from farther back, four times as far each time,
// while that gives nothing), and then again from its start by a new decoder, as opened. 0, ERR_MEM
// or ERR_OPENSOUND2.
int MeasureByDecoding(qzAudioFile* f) {
    if (!f->frames) return 0;
    int error = 0;
    for (uint64_t back = f->rate;; back *= 4) {
        const uint64_t from = f->frames > back ? f->frames - back : 0;
        SeekTo(f, from, false, &error);
        const uint64_t before = f->position;
        int end = 0;
        while (!end) {
            int16_t scratch[2 * 1024];
            AudioFileDecode(f, scratch, 1024, &end);
        }
        if (f->position > before) {
            f->frames = f->position;
            break;
        }
        if (from == 0) break;
    }
    if (!SeekTo(f, 0, true, &error)) return error ? error : ERR_OPENSOUND2;
    return 0;
}

}  // namespace

uint32_t MpegAudioBitRate(const uint8_t* data, size_t size, uint64_t dataOffset, uint64_t fileSize, double seconds,
                          uint64_t* audioStart) {
    uint64_t start = 0;
    if (dataOffset == 0 && size >= 10 && std::memcmp(data, "ID3", 3) == 0 && data[3] != 255 && data[4] != 255 &&
        data[6] < 128 && data[7] < 128 && data[8] < 128 && data[9] < 128) {
        start = 10 + ((uint64_t(data[6]) << 21) | (uint64_t(data[7]) << 14) | (uint64_t(data[8]) << 7) | data[9]);
        if (data[5] & 0x10) start += 10;
    }
    *audioStart = dataOffset + start;
    if (start + 4 > size) return 0;
    uint32_t rate = HeaderBitRate(data + start);
    if (!rate) return 0;
    bool vbr = false;
    for (size_t i = 0; size >= 32 && i <= size - 32 && !vbr; i++)
        vbr = std::memcmp(data + i, "Xing", 4) == 0 || std::memcmp(data + i, "VBRI", 4) == 0;
    if (vbr && seconds > 0 && fileSize > *audioStart)
        rate = static_cast<uint32_t>(static_cast<double>(fileSize - *audioStart) / seconds * 0.0078125);
    return rate;
}

int AudioFileOpen(const char* name, const char* adapterList, qzAudioFile** out, qzAudioFileInfo* info) {
    *out = nullptr;
    std::memset(info, 0, sizeof *info);
    // The record and what it holds are freed on every way out, also when a call below runs out
    // of memory and unwinds through here; the caller owns it once it is handed out.
    std::unique_ptr<qzAudioFile, decltype(&FreeDecoder)> owner(new (std::nothrow) qzAudioFile(), FreeDecoder);
    qzAudioFile* f = owner.get();
    if (!f) return ERR_MEM;
    f->file = VfsOpen(name, QZ_VFS_READ | QZ_VFS_ADAPTERS | QZ_VFS_SEEKEMU, adapterList);
    if (!f->file) return ERR_READFILE;
    if (VfsHasStreamFlag(f->file)) {
        return ERR_SEEKFILE;
    }
    f->size = VfsGetFileSize(f->file);
    if (f->size < 0) {
        return ERR_FILESIZE;
    }
    uint8_t head[12] = {};
    size_t headSize = VfsRead(f->file, head, sizeof head);
    VfsSeek(f->file, 0, QZ_VFS_SEEK_BEGINNING);

    if (!FfmpegMediaApi()) return ERR_OPENSOUND2;
    f->decoder = true;
    unsigned char* ioBuffer = static_cast<unsigned char*>(Ffmpeg().av_malloc(kIoBufferSize));
    f->format = Ffmpeg().avformat_alloc_context();
    if (ioBuffer) f->io = Ffmpeg().avio_alloc_context(ioBuffer, kIoBufferSize, 0, f, ReadPacket, nullptr, SeekFile);
    if (!ioBuffer || !f->format || !f->io) {
        if (!f->io) Ffmpeg().av_free(ioBuffer);
        return ERR_MEM;
    }
    f->format->pb = f->io;
    f->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (Ffmpeg().avformat_open_input(&f->format, nullptr, nullptr, nullptr) < 0) {
        // A failed open frees the context.
        f->format = nullptr;
        return ERR_OPENSOUND2;
    }
    Ffmpeg().avformat_find_stream_info(f->format, nullptr);
    const AVCodec* decoder = nullptr;
    f->stream = Ffmpeg().av_find_best_stream(f->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    // A file without a sound stream (a picture, a silent film) or with one that no decoder reads
    // is not a sound file; ERR_AFILEPROP stays for a sound stream whose properties are unusable.
    if (f->stream < 0 || !decoder) return ERR_OPENSOUND2;
    AVStream* stream = f->format->streams[f->stream];
    f->packet = Ffmpeg().av_packet_alloc();
    f->frame = Ffmpeg().av_frame_alloc();
    if (!f->packet || !f->frame) {
        return ERR_MEM;
    }
    if (int error = OpenStreamDecoder(decoder, stream, &f->codec)) return error;
    int channels = f->codec->ch_layout.nb_channels;
    if (f->codec->sample_rate <= 0 || channels <= 0) {
        return ERR_AFILEPROP;
    }
    f->rate = static_cast<uint32_t>(f->codec->sample_rate);
    f->channels = channels == 1 ? 1 : 2;
    if (!SetConverter(f, f->codec->sample_fmt, f->codec->sample_rate, &f->codec->ch_layout)) {
        return ERR_AFILEPROP;
    }

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        f->frames = static_cast<uint64_t>(
            Ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, static_cast<int>(f->rate)}));
    else if (f->format->duration != AV_NOPTS_VALUE && f->format->duration > 0)
        f->frames = static_cast<uint64_t>(Ffmpeg().av_rescale(f->format->duration, f->rate, AV_TIME_BASE));
    f->formatName = NameOfFormat(f->format->iformat, head, headSize);
    FindBlocks(f);
    for (const char* raw : kRawStreams) {
        if (std::strcmp(f->format->iformat->name, raw) == 0) f->readFromStart = true;
    }
    if (f->readFromStart && f->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        if (uint64_t measured = MeasureRawStream(f)) f->frames = measured;
    }
    // The first frame tells where frame 0 stands; it is the first the decode hands out.
    if (stream->start_time != AV_NOPTS_VALUE) f->origin = stream->start_time;
    DecodeMore(f);
    // An MP4 file states where its sound ends (by its edit list, or the media's length), and the
    // demuxer drops the encoder's priming before it: the last block of an AAC stream decodes
    // whole, padding included, which a loop would play as a gap at every wrap.
    if (std::strncmp(f->format->iformat->name, "mov,mp4,m4a", 11) == 0 && stream->duration != AV_NOPTS_VALUE &&
        stream->duration > 0) {
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const int64_t end = Ffmpeg().av_rescale_q(start + stream->duration - f->origin, stream->time_base,
                                                  AVRational{1, static_cast<int>(f->rate)});
        if (end > 0) f->end = static_cast<uint64_t>(end);
    }
    if (int error = MeasureByDecoding(f)) return error;

    info->bits = 16;
    info->channels = f->channels;
    info->bytesPerFrame = 2 * f->channels;
    info->flags = 3;
    info->rate = f->rate;
    info->frames = f->frames;

    if (f->formatName == "MPEG Audio" && std::strcmp(f->format->iformat->name, "mp3") == 0 &&
        static_cast<uint64_t>(f->size) > kAnalysisMinFile) {
        // The MPEG analysis reads through a handle of its own.
        qzVfsFileOwner probeOwner(VfsOpen(name, QZ_VFS_READ | QZ_VFS_ADAPTERS | QZ_VFS_SEEKEMU, adapterList));
        qzVfsFile* probe = probeOwner.get();
        if (!probe) return ERR_READFILE;
        std::vector<uint8_t> data(kAnalysisBytes);
        size_t got = VfsRead(probe, data.data(), data.size());
        double seconds = f->rate ? static_cast<double>(f->frames) / f->rate : 0.0;
        uint64_t audioStart = 0;
        info->bitRate = MpegAudioBitRate(data.data(), got, 0, static_cast<uint64_t>(f->size), seconds, &audioStart);
        if (!info->bitRate && audioStart + 4 > got) {
            VfsSeek(probe, static_cast<int64_t>(audioStart), QZ_VFS_SEEK_BEGINNING);
            got = VfsRead(probe, data.data(), data.size());
            info->bitRate =
                MpegAudioBitRate(data.data(), got, audioStart, static_cast<uint64_t>(f->size), seconds, &audioStart);
        }
    }
    *out = owner.release();
    return 0;
}

void AudioFileClose(qzAudioFile* file) {
    if (file) FreeDecoder(file);
}

const char* AudioFileFormatName(const qzAudioFile* file) { return file->formatName.c_str(); }

uint64_t AudioFilePosition(const qzAudioFile* file) { return file->position; }

uint32_t AudioFileDecode(qzAudioFile* f, void* buffer, uint32_t frames, int* end) {
    if (end) *end = 0;
    uint32_t delivered = 0;
    int16_t* out = static_cast<int16_t*>(buffer);
    const uint64_t left = f->position < f->end ? f->end - f->position : 0;
    const uint32_t wanted = left < frames ? static_cast<uint32_t>(left) : frames;
    while (delivered < wanted) {
        size_t available = f->pending.size() / f->channels - f->pendingAt;
        if (available == 0) {
            f->pending.clear();
            f->pendingAt = 0;
            if (!DecodeMore(f)) break;
            continue;
        }
        size_t take = wanted - delivered < available ? wanted - delivered : available;
        std::memcpy(out + static_cast<size_t>(delivered) * f->channels, f->pending.data() + f->pendingAt * f->channels,
                    take * f->channels * sizeof(int16_t));
        f->pendingAt += take;
        f->decoded += static_cast<int64_t>(take);
        delivered += static_cast<uint32_t>(take);
    }
    f->position += delivered;
    if (delivered < frames && end) *end = 1;
    return delivered;
}

void AudioFileSeek(qzAudioFile* f, uint64_t frame) {
    if (f->frames && frame >= f->frames) return;
    int error = 0;
    SeekTo(f, frame, false, &error);
}
