// The sound of a video: one channel of the table in state 5, fed from a FIFO of 16-bit signed
// host-order PCM that the video's audio server keeps topped up. The video engine describes its
// sound in a qzVideoAudio record and fills the FIFO through the record's fill procedure; the
// channel's `video` field points at that record.
//
// Natively the channel's bus pulls the FIFO through a converter from the video's rate and
// channels; an audio adapter pulls it through MixerFeed. Both only copy what the FIFO holds and
// play silence for the rest: neither ever waits for the video.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct qzAudioChannel;
struct qzMutex;
struct qzWorkerThread;
struct qzVideoAudioFifo;

// Fills up to `bytes` bytes of PCM into dest: the bytes filled (whole frames; fewer, down to none,
// while the video has no sound to give yet), or -1 when the thread is asked to stop.
typedef int (*qzVideoAudioFillProc)(void* video, unsigned char* dest, uint32_t bytes, qzWorkerThread* thread);

// What the video tells the sound side, kept by the video.
struct qzVideoAudio {
    void* video;  // handed to fill
    qzVideoAudioFillProc fill;
    int32_t channels;     // 1 or 2
    int32_t rate;         // frames per second
    int32_t blockFrames;  // the adapter's buffer size, or 1024
    // A film of the platform's movie player: its sound plays on a channel behind the table.
    int32_t ownSound;
    std::atomic<int32_t> volume;
    // Set by OpenVideoAudioChannel, cleared when the channel is given back.
    qzAudioChannel* channel;
    int32_t channelIndex;  // -1: none
    std::atomic<qzVideoAudioFifo*> fifo;
    std::atomic<uint32_t> fifoBytes;  // what the FIFO holds, for the video's audio clock
    // What a fill under way has handed out and the FIFO has not taken in yet: the video's fill
    // counts it as it serves, and the FIFO clears it as it appends (or drops) what the fill gave,
    // once fifoBytes counts what it appended. With fifoBytes it is the sound on its way to the
    // output.
    std::atomic<uint32_t> staged;
    // Set while the video is paused: the output plays silence and leaves the FIFO as it is, so
    // that the sound goes on where it stopped.
    std::atomic<int32_t> paused;
    // The audio server's wake-up while the FIFO is full enough: raised by the output each time it
    // takes from the FIFO, and by the video when it asks the audio server to stop.
    std::mutex feedMutex;
    std::condition_variable feedEvent;
    uint32_t feedWakes;  // under feedMutex: how often it was raised
    // How often the sound was started afresh (RestartVideoAudio): a top-up whose fill began
    // before is not put into the FIFO.
    std::atomic<uint32_t> restarts;
};

constexpr uint32_t QZ_VIDEO_FIFO_BYTES = 768000;

struct qzVideoAudioFifo {
    std::atomic<int32_t> stopped;  // the channel has been stopped; nothing more is heard
    qzMutex* mutex;                // guards data and fill
    qzAudioChannel* channel;
    unsigned char data[QZ_VIDEO_FIFO_BYTES];
    uint32_t fill;      // bytes
    uint32_t capacity;  // bytes: of two blocks of blockFrames, or of a fifth of a second when more
    int32_t firstFill;  // 1 until the first feed attached the output
    qzVideoAudio* video;
    unsigned char staging[QZ_VIDEO_FIFO_BYTES];  // the feeder decodes here, outside the mutex
};

// Takes a free channel for the video (housekeeping first), of the table or, for a film with a sound
// of its own, behind it: 0 or ERR_NOCHANNEL, ERR_MEM. Natively
// the channel gets state 5 and a converter from the video's format (ERR_AUDIOCONVERTER); its bus
// stays silent until the first feed. The sound channels must be open.
int OpenVideoAudioChannel(qzVideoAudio* video);
// The FIFO of the video's channel: null when memory runs out.
qzVideoAudioFifo* AllocVideoAudioFifo(qzVideoAudio* video);
// Stops the channel (if still stopped it is not) and clears it, then frees the FIFO.
void FreeVideoAudioFifo(qzVideoAudioFifo* fifo);
// The video has ended: its channel is silenced (the adapter's channel freed or the bus detached)
// and the FIFO marked stopped; the channel stays the video's until it is given back.
void StopVideoAudioChannel(qzVideoAudio* video);
// Gives the video's channel back to the table, whatever is left of it. Safe to call twice.
void CloseVideoAudioChannel(qzVideoAudio* video);
void SetVideoAudioVolume(qzVideoAudio* video, int32_t volume);
// One pass of the audio server's loop: the first call fills the FIFO and starts the output, later
// ones top it up (natively while it is at most half full, with an adapter whenever it is below
// capacity) or wait until the output takes from it. 0, an error, or -1 when the thread is asked
// to stop.
int FeedVideoAudio(qzWorkerThread* thread, qzVideoAudioFifo* fifo);
int FeedVideoAudioNative(qzWorkerThread* thread, qzVideoAudioFifo* fifo);
// Empties the FIFO: the sound decoded before a seek is not heard after it. Any thread (the
// video's seek, and the fill on the audio server's thread when it meets the seek's flush).
void DropVideoAudioFifo(qzVideoAudio* video);
// The sound starts afresh (a seek, on the thread that controls the video): the FIFO is emptied, what a fill
// under way brings is dropped too, and the audio server is woken to fill the FIFO at once.
void RestartVideoAudio(qzVideoAudio* video);
// Wakes the audio server where it waits for room in the FIFO; any thread (the video calls it after
// asking the audio server to stop).
void WakeVideoAudioFeeder(qzVideoAudio* video);
// The channel's PCM for the native output's converter (render thread).
void VideoAudioNativeInput(qzAudioChannel* channel, uint32_t* packets, const void** data);
// The channel's PCM for an audio adapter: always `frames` frames, silence past what the FIFO holds.
int VideoAudioAdapterFeed(qzAudioChannel* channel, void* buffer, int frames);
