// The video engine: a video file played through a decoder stream (video_stream.h) by four worker
// threads. The decoder thread reads packets into an audio and a video queue; the video server
// decodes video packets into two picture slots and schedules each; the refresh thread shows each
// slot at its time through the engine's output; the audio server keeps the video's sound channel
// fed (media/sound/video_audio.h). Pictures are timed against the audio clock: a late machine
// drops whole frames instead of drifting. The engine's record holds one part per thread role
// (qzVideoDemux, qzVideoServer, qzVideoRefresh, qzVideoSound), each saying which thread writes
// which of its fields and under which lock.
//
// A qzVideoPlayer is the handle a video object holds; every control operation runs on the main
// thread. Stopping joins the threads (refresh, decoder, video server, audio server, in that
// order) and rewinds the stream, so a stopped engine can start again; closing frees everything.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/object_id.h"
#include "gfx/scale_pixels.h"
#include "media/sound/video_audio.h"
#include "video/video_stream.h"

struct VmState;
struct qzDisplay;
struct qzWorkerThread;
struct qzVideoEngine;

// A wake-up that is not lost: raised under its mutex, taken by the one thread that waits for it.
struct qzVideoWake {
    std::mutex mutex;
    std::condition_variable event;
    bool raised;
};

// One queued packet; null data with size 0 is the flush marker that follows a seek.
struct qzVideoPacket {
    qzVideoPacket* next;
    void* data;  // the decoder's packet, freed only through the stream
    uint32_t size;
    double timeStamp;
};

struct qzVideoPacketQueue {
    qzVideoPacket* head;
    qzVideoPacket* tail;
    uint32_t bytes;  // the sum of the queued packets' sizes
    std::mutex mutex;
    std::condition_variable event;
    bool signalled;
    bool end;  // the decoder reached the end of the stream
    // A seek's flush marker waits, ahead of every packet. It needs no memory of its own: a seek
    // whose marker was lost would never be served.
    bool flushMark;
    qzVideoWake* onTake;  // raised when a packet is taken off: the decoder waits for room
};

// One of the two slots between the video server and the refresh thread, or the picture on show.
struct qzVideoPicture {
    uint32_t* pixels;     // (target width + 64) x target height ARGB words
    int32_t rowLength;    // pixels
    double displayTime;   // wall-clock seconds
    double presentation;  // the stream's time, seconds
    uint32_t positionTag;
};

// Where the frames go and who hears of the end: installed by the engine's user before a start.
// draw runs on the refresh thread (under the engine's suspend mutex), also with the shown frame
// redrawn on the main thread; 0, or ERR_MEM when the frame could not be handed on (the refresh
// thread's next frame tries again; the main thread's redraw reports it). ended on the refresh
// thread once, when the video has played out.
struct qzVideoOutput {
    int (*draw)(void* user, qzVideoEngine* engine, const uint32_t* pixels, int32_t width, int32_t height,
                int32_t rowLength);
    void (*ended)(void* user, qzVideoEngine* engine);
    void* user;
};

// Seek states.
enum { QZ_SEEK_IDLE = 0, QZ_SEEK_REQUESTED = 1, QZ_SEEK_FLUSHED = 2, QZ_SEEK_QUEUED = 3 };

// Demuxing: the decoder thread reads the stream's packets into the two queues, each under its
// own mutex, and serves the seeks that the main thread asks for.
struct qzVideoDemux {
    // Taken by the audio server and the video server; filled and flushed by the decoder thread
    // (and emptied by the main thread once the threads are joined).
    qzVideoPacketQueue audioQueue;
    qzVideoPacketQueue videoQueue;
    // Decoder thread: the stream is read to its end (cleared by the seek it serves).
    std::atomic<int32_t> endOfFile;
    // Main thread: the seek to serve. The target is written before the request is set; the
    // request is set by the main thread and cleared by the decoder thread once served.
    std::atomic<int64_t> seekTarget;
    std::atomic<int32_t> seekRequest;
    qzVideoWake wake;        // room in a queue, a seek, a resume or a stop for the decoder thread
    qzWorkerThread* thread;  // main thread
};

// The video server: decodes the video packets into the two picture slots and schedules each.
struct qzVideoServer {
    // Video server thread while playing; the main thread's single-frame reads while stopped.
    uint8_t* planes[4];
    uint32_t rowBytes[4];
    uint32_t* spare;  // the frame buffer of 32-bit decoders (allocated at open)
    // Video server thread (reset by the main thread before a start): the choice between the
    // decoder's two time stamps, and the frames a late machine drops.
    int32_t failuresA, failuresB;
    double previousA, previousB;
    float accumulator;
    // Video server thread, under the engine mutex.
    double lastPresentation;
    double lastDelay;
    std::atomic<int32_t> busy;  // the server holds a packet it has not queued yet
    // Written by the video server thread, read by the refresh thread: the expected time of the next
    // picture, and where the last picture queued ends (its time and its length: the frame duration,
    // else as far as it lies after the picture before it; 0 while none is queued since a seek).
    std::atomic<double> nextPresentation;
    std::atomic<double> pictureEnd;
    // Raised by the refresh thread when pictures come late, lowered by the video server thread
    // while both slots wait: frames are dropped while the accumulator stays below it.
    std::atomic<float> rateFactor;

    // The picture slots, under pictureMutex: written by the video server thread at the write
    // index, shown and given back by the refresh thread at the read index (both cleared by the
    // refresh thread at a rectangle change, and by the main thread before a start). Their buffers
    // are replaced by the main thread at a resize, under the engine and suspend mutexes, once the
    // refresh thread has let go of them.
    qzVideoPicture pictures[2];
    int32_t picturesQueued;  // 0..2
    int32_t readIndex, writeIndex;
    // The wall-clock time of the last picture scheduled: the video server thread's, under the engine
    // mutex (also under pictureMutex); the main thread's resume moves it, and the display times of
    // the pictures queued, on by the time the pause lasted, under both.
    double frameTimer;
    std::mutex pictureMutex;
    // Signalled when a slot is queued or given back, and when the threads move on in a way that
    // a pause or a seek of the main thread waits for (see NotifyVideoProgress).
    std::condition_variable pictureEvent;
    qzWorkerThread* thread;  // main thread
};

// Refresh: the refresh thread shows each queued picture at its time and notices the end.
struct qzVideoRefresh {
    // Refresh thread (the main thread's resume and start set them too): what is shown.
    std::atomic<double> shownPresentation;
    std::atomic<double> shownMinusWall;
    std::atomic<uint32_t> shownTag;  // UINT32_MAX: none
    std::atomic<int32_t> showing;    // a picture is being shown
    // The picture drawn last, which a redraw draws again, under suspendMutex: the refresh thread
    // takes the buffer of the slot it draws and gives the slot the buffer it held, so that the
    // slot is filled anew while the picture stays; the main thread's frame shown while paused
    // goes into it. drawn: it holds a picture (cleared by the main thread before a start).
    qzVideoPicture shownPicture;
    int32_t drawn;
    // The pause: set by the refresh thread under pictureMutex once it holds the picture of the
    // paused position (nothing queued is due at the clock that stands); cleared by the main thread
    // as it pauses.
    int32_t pauseHeld;
    // Refresh thread: the end, reported once (cleared by the main thread before a start), once the
    // pictures and the sound have played out; and where the video stands then (ms), which a seek
    // of the main thread after the end moves.
    std::atomic<int32_t> ended;
    std::atomic<uint32_t> endPosition;
    // Counts the refresh thread's first rounds, which a seek waits for.
    std::atomic<int32_t> rounds;
    // The main thread's rectangle change: wake is set and the refresh thread answers with acked,
    // under the refresh mutex.
    std::mutex mutex;
    std::condition_variable event;
    bool wake;
    std::condition_variable ack;
    bool acked;
    // Where the frames go: set by the main thread while stopped, called by the refresh thread
    // (and by the main thread's redraw) under suspendMutex, unless suspended by the main thread.
    qzVideoOutput output;
    std::mutex suspendMutex;
    std::atomic<int32_t> suspended;
    qzWorkerThread* thread;  // main thread
};

constexpr uint32_t QZ_VIDEO_AUDIO_BUFFER = 262144;
// Frames per block of a video sound channel when no audio adapter gives its own size.
constexpr int32_t QZ_VIDEO_AUDIO_BLOCK_FRAMES = 1024;

// The sound: the audio server thread decodes the audio packets into the buffer and hands the
// buffer to the video sound channel's FIFO (media/sound/video_audio.h), which the output takes from.
struct qzVideoSound {
    qzVideoAudio audio;     // the channel and its FIFO; set up by the main thread at a start
    int32_t bufferFrames;   // main thread, at a start
    int32_t bytesPerFrame;  // main thread, at a start
    // Audio server thread (reset by the main thread before a start; the main thread's single-frame
    // and dump reads use the buffer while stopped).
    void* packet;  // the packet being decoded, or null
    uint32_t packetDone;
    uint32_t bufferRead, bufferFill;
    int32_t endMarked;  // the channel has been silenced after the end
    unsigned char buffer[QZ_VIDEO_AUDIO_BUFFER];
    // Written by the audio server thread, read by every thread for the audio clock.
    std::atomic<double> presentation;
    std::atomic<double> end;       // the clock at the end of the sound, -1: not reached yet
    std::atomic<uint32_t> unread;  // bytes of the buffer not yet handed to the FIFO
    // A seek's flush: 1 set by the main thread, 2 by the audio server thread at the flush marker,
    // 0 again once sound after it has been handed out.
    std::atomic<int32_t> flushState;
    qzWorkerThread* thread;  // main thread
};

// The engine: what is set at open and what the main thread controls, then one record per thread
// role. Only the main thread starts, stops and frees the threads.
struct qzVideoEngine {
    // Set at open; read by every thread.
    qzVideoStream stream;
    std::mutex streamMutex;  // the decoder thread's reads against the main thread's rewinds
    // The frame the video server decodes, held until it is converted into a picture slot, against
    // the decoder thread's seek, which may reset the decoder's frames (taken before the stream
    // mutex).
    std::mutex frameMutex;
    int32_t srcWidth, srcHeight;
    uint32_t duration;  // ms
    uint32_t channels;  // 0: no sound
    uint32_t rate;
    double frameDuration;  // seconds, 0: unknown
    uint32_t byteRate;
    uint64_t fileSize;  // UINT64_MAX: unknown
    int32_t seekMode;
    int32_t frames32;
    int32_t hasSound;  // the stream's sound can be played: one or two channels at a rate
    // The video plays without sound: its stream has none, or the sound output was not open when
    // it started; its pictures then keep to the video clock. Set at each start.
    int32_t noSound;
    int32_t canSeek;
    struct qzVideoPlayer* handle;

    // The pictures' place and size: changed by the main thread under the engine mutex (and the
    // suspend mutex while the slots change), read by the video server thread as it fills a slot.
    int32_t x, y;
    int32_t dstWidth, dstHeight;
    int32_t smooth;
    uint32_t* scaleBuffer;
    qzScaleTables scaleTables;

    // Main thread.
    qzDisplay* display;  // where it plays; null while stopped
    qzObjectId objectId;
    int32_t volume;
    int32_t started;
    int64_t pendingStart;  // ms, -1: none
    int32_t pausePositionSet;
    uint32_t pausePosition;
    double pausedAt;  // wall-clock seconds when the pause began
    uint32_t storedPosition;
    uint32_t seekPosition;  // ms: the position of the seek the threads serve
    uint32_t reported;      // ms: the position told last, or the one a seek or a start set
    // Set by the main thread: the sound stops and the pictures stand at the frame of the position
    // (the pictures queued wait for the resume).
    std::atomic<int32_t> paused;
    // Set by the main thread (REQUESTED), moved on by the video server thread (FLUSHED, QUEUED)
    // and the refresh thread (IDLE).
    std::atomic<int32_t> seekState;
    std::mutex engineMutex;  // the clocks and the seek target against the threads
    // Single frames read without the threads (main thread).
    uint32_t* grab;         // (source width x 4 + 256) x source height bytes
    int64_t grabDecoded;    // frames decoded since the last rewind
    int64_t grabLast;       // the index of the frame in grab, -1: none
    int32_t usedForFrames;  // the next start rewinds the stream

    qzVideoDemux demux;
    qzVideoServer server;
    qzVideoRefresh refresh;
    qzVideoSound sound;
};

struct qzMovie;
struct qzVideoPlayer;

// The driver numbers that scripts read of a video.
enum { QZ_VIDEODRIVER_OS = 0, QZ_VIDEODRIVER_ENGINE = 1 };

// What one kind of player does for each of the handle's operations (the functions below, with
// the same arguments), chosen when the file is opened: the engine's own decoders
// (video_engine.cpp) or the platform's movie player (video_movie.cpp). Every entry is set. The
// video library asks the kind through these instead of knowing which kind it holds.
struct qzVideoPlayerOps {
    void (*setOutput)(qzVideoPlayer* handle, const qzVideoOutput* output);
    int (*start)(qzVideoPlayer* handle, const qzObjectId& id, qzDisplay* display, int32_t x, int32_t y, int32_t width,
                 int32_t height, int32_t volume, int32_t smooth);
    void (*stop)(qzVideoPlayer* handle);
    void (*close)(qzVideoPlayer* handle);  // after stop: frees what the kind holds, not the handle
    void (*pause)(qzVideoPlayer* handle);
    void (*resume)(qzVideoPlayer* handle);
    int (*seek)(qzVideoPlayer* handle, uint32_t ms);
    void (*setVolume)(qzVideoPlayer* handle, int32_t volume);
    uint32_t (*position)(qzVideoPlayer* handle);
    int64_t (*frameCount)(qzVideoPlayer* handle);
    const char* (*formatName)(qzVideoPlayer* handle);
    int (*frame)(qzVideoPlayer* handle, int64_t position, int mode, int32_t framesAfterSeek, int keep,
                 uint32_t** pixels, int32_t* width, int32_t* height, int32_t* rowLength);
    // 0, or ERR_MEM when the pictures of a new size could not be made (the old size stays).
    int (*setRect)(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth);
    // Draws the picture on show again: 0 or ERR_MEM.
    int (*redraw)(qzVideoPlayer* handle);
    // A paused engine video takes a frame of its file at the source size as its picture on show
    // and draws it: 0, or ERR_MEM when the drawing ran out of memory (null for a kind that draws
    // its frames itself).
    int (*showFrame)(qzVideoPlayer* handle, const uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength);
    void (*suspend)(qzVideoPlayer* handle);
    void (*resumeSuspended)(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int playing);
    int (*ended)(const qzVideoPlayer* handle);
    int (*dump)(VmState* state, qzVideoPlayer* handle, qzDisplay* display, int32_t x, int32_t y, const char* baseName,
                int32_t format);  // DumpVideoPlayer (video_dump.h), the format checked
    int (*started)(const qzVideoPlayer* handle);
    const char* (*loaderName)(const qzVideoPlayer* handle);
    // What the kind is: its QZ_VIDEODRIVER_* number; whether it plays into a layer (and reads
    // frames for layers); whether it draws into the display's window itself, so that no frame of
    // it passes through the display.
    int32_t driver;
    int takesLayers;
    int drawsInWindow;
};

// The handle: an engine video, or a file that the platform's movie player plays. Its operations
// go through the table of its kind.
struct qzVideoPlayer {
    const qzVideoPlayerOps* ops;
    qzVideoEngine* engine;
    qzMovie* movie;
    int32_t movieStarted;
    qzDisplay* movieDisplay;  // the display the movie plays on
    // Where a movie sought after its end starts when it next plays (ms), -1: from its beginning.
    // Its stop, which rewinds it, and the stop that playing a finished movie again makes keep it.
    int64_t movieStartAt = -1;
    qzVideoOutput movieOutput;  // only its ended member is used
    // The movie's sound while it plays: a video sound channel fed by a thread of its own.
    qzVideoAudio* movieAudio;
    qzWorkerThread* movieAudioThread;
    // The temporary copy the movie plays of a file that a file adapter serves, deleted at the
    // close (null: the movie plays the file itself).
    char* movieCopy;
};

// Opens the file with the first decoder that takes it (plugins of the loader list, then the
// inbuilt reader when "inbuilt" is selected): 0, or ERR_MEM, and ERR_LOADVIDEO with the file name as the error argument
// when nothing reads it.
int OpenVideoPlayer(const char* file, const char* loaderList, const char* adapterList, qzVideoPlayer** handle,
                    int32_t* width, int32_t* height, uint32_t* duration, int32_t* canSeek);
// The same for a stream that is already open (its format block filled); the stream belongs to the
// player afterwards, also when this fails.
int OpenVideoPlayerOnStream(qzVideoStream* stream, const qzVideoFormatInfo* format, qzVideoPlayer** handle);
// 1 when some decoder takes the file.
int IsVideoFile(const char* file, const char* loaderList, const char* adapterList);

void SetVideoPlayerOutput(qzVideoPlayer* handle, const qzVideoOutput* output);
// Starts playback at x, y in width x height pixels: 0, or ERR_SEEKRANGE (a pending start past the
// end), ERR_THREAD, ERR_MEM and the sound channel's errors; a failed start leaves the engine
// stopped and reusable. The sound channels must be open when the video has sound.
int StartVideoPlayer(qzVideoPlayer* handle, const qzObjectId& id, qzDisplay* display, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t volume, int32_t smooth);
// Joins the threads, gives the sound channel back and rewinds the stream. The position reached is
// kept for GetVideoPosition.
void StopVideoPlayer(qzVideoPlayer* handle);
// Stops when playing, then frees everything.
void CloseVideoPlayer(qzVideoPlayer* handle);
// The sound stops and the picture stands at the frame of the position (a seek on its way is served
// first); the resume goes on from there, with the pictures decoded before the pause.
void PauseVideoPlayer(qzVideoPlayer* handle);
void ResumeVideoPlayer(qzVideoPlayer* handle);
// 0, or ERR_SEEKRANGE when a stopped video's stream refuses the position at the next start.
int SeekVideoPlayer(qzVideoPlayer* handle, uint32_t ms);
void SetVideoPlayerVolume(qzVideoPlayer* handle, int32_t volume);
uint32_t GetVideoPosition(qzVideoPlayer* handle);
int64_t GetVideoFrameCount(qzVideoPlayer* handle);
const char* GetVideoFormatName(qzVideoPlayer* handle);
qzVideoEngine* GetVideoPlayerState(qzVideoPlayer* handle);
// 1 from a start until the stop: playing, paused or at its end.
int VideoPlayerStarted(const qzVideoPlayer* handle);
// The loader that opened the file, as a loader list names it: "native" for the platform's movie
// player, "inbuilt" for the inbuilt reader, else the plugin's module name.
const char* GetVideoLoaderName(const qzVideoPlayer* handle);
// The kind's QZ_VIDEODRIVER_* number.
int32_t GetVideoDriver(const qzVideoPlayer* handle);
// 1 when the kind plays into a layer and reads frames for layers.
int VideoPlayerTakesLayers(const qzVideoPlayer* handle);
// 1 when the kind draws into the display's window itself: the display neither presents its
// frames nor draws anything again for it.
int VideoPlayerDrawsInWindow(const qzVideoPlayer* handle);
// One frame read without playing, for a stopped video: frame number `position` from 0 (mode 0),
// or the frame at `position` ms (mode 1), decoding framesAfterSeek + 1 frames from the seek (2 for
// position 0) and taking the last. 0 with the engine's buffer of ARGB words (valid until the next
// call), its size and row length; ERR_VIDEOFRAME past the end, ERR_SEEKRANGE, ERR_MEM. Unless keep,
// the next start rewinds the stream.
int GetVideoPlayerFrame(qzVideoPlayer* handle, int64_t position, int mode, int32_t framesAfterSeek, int keep,
                        uint32_t** pixels, int32_t* width, int32_t* height, int32_t* rowLength);
// Moves or resizes the pictures (main thread). An engine's refresh thread gives up its queued
// pictures first (a paused one those it keeps for the resume); the picture on show stays, scaled
// to the new size.
int SetVideoPlayerRect(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t smooth);
// Copies the frame shown last (paused or ended) to the output again; main thread.
int RedrawVideoPlayer(qzVideoPlayer* handle);
// A paused video whose position moved shows the frame there: the pixels (ARGB words, the video's
// frame size, rows rowLength words apart) become its picture on show, drawn at once; kept until
// playback goes on. Nothing for a kind that draws its frames itself, or a video that is not
// paused. 0, or ERR_MEM when drawing the picture ran out of memory (it is the picture on show all
// the same). Main thread.
int ShowVideoPlayerFrame(qzVideoPlayer* handle, const uint32_t* pixels, int32_t width, int32_t height,
                         int32_t rowLength);
// Whether the kind shows a paused video's frame from ShowVideoPlayerFrame.
int VideoPlayerShowsGivenFrames(const qzVideoPlayer* handle);
// The window of the video's display goes away: an engine video draws nothing until it is resumed
// (its threads go on), a movie leaves the window and stops its clock.
void SuspendVideoPlayer(qzVideoPlayer* handle);
// The window is back: an engine video draws again; a movie returns into the window at the
// rectangle, and starts again when playing is set (else it stays paused or ended).
void ResumeSuspendedVideoPlayer(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height,
                                int playing);
// 1 once the video has played to its end (until it is stopped).
int VideoPlayerEnded(const qzVideoPlayer* handle);

// Packet queues and clocks, shared by the engine's threads.
int PutVideoPacket(qzVideoPacketQueue* queue, void* data, uint32_t size, double timeStamp);
// Queues a seek's flush marker on a queue just emptied: the next take gives it, as a packet
// without data.
void PutVideoFlushMarker(qzVideoPacketQueue* queue);
// 1 with a packet, 0 when empty and not blocking, -2 when empty at the end and stopAtEnd, -1 when
// the thread is asked to stop. A packet with data taken off the queue sets *busy (when given) to 1
// under the queue's lock, so that an empty queue and a clear flag mean nothing is on its way.
int GetVideoPacket(qzWorkerThread* thread, qzVideoPacketQueue* queue, void** data, double* timeStamp, int block,
                   int stopAtEnd, std::atomic<int32_t>* busy = nullptr);
// The video server has nothing left to turn into pictures: the file is read to its end, no packet
// waits and none is being decoded.
bool VideoServerDrained(qzVideoEngine* engine);
void FlushPacketQueue(qzVideoEngine* engine, qzVideoPacketQueue* queue);
void SignalPacketQueue(qzVideoPacketQueue* queue);
void RaiseVideoWake(qzVideoWake* wake);
// Waits until the wake-up is raised or the thread is asked to stop, at most ms milliseconds
// (-1: no limit), and takes the wake-up.
void WaitVideoWake(qzVideoWake* wake, qzWorkerThread* thread, int32_t ms);
// Wakes the main thread where it waits for the threads (a pause, a seek): the picture slots, the
// pause, the end of the file, the video server's packet, the seek's progress through the threads
// or the sound's flush changed. Not with the picture mutex held.
void NotifyVideoProgress(qzVideoEngine* engine);
double VideoWallTime();
// A clock's seconds as a position in whole milliseconds (0 for none, saturated above).
uint32_t VideoClockMs(double seconds);
double VideoClock(const qzVideoEngine* engine);
// The time of the sound heard (seconds): what is decoded less what is not handed to the output
// yet. It stands while the sound is paused, where the sound stopped; a silent video's is the video
// clock.
double AudioClock(const qzVideoEngine* engine);

// What becomes of a picture at `presentation` (the stream's seconds), the picture after it being
// at `next` (-1: none known yet), by the audio clock `clock`: it is passed over (DROP) when the
// picture after it is due already, so that it would be shown late and hold up every picture
// after it; it waits (WAIT) while the sound has not reached it by more than a few milliseconds;
// else it is shown. A picture is shown whatever the clock says when none was drawn for
// `sinceDrawn` seconds (a second or more), so that a machine too slow for any frame rate, or a
// clock that stands, keeps the picture moving, and when the clocks are 10 seconds or more apart.
enum { QZ_PICTURE_SHOW = 0, QZ_PICTURE_WAIT = 1, QZ_PICTURE_DROP = 2 };
int VideoPictureTiming(double presentation, double next, double clock, double sinceDrawn);

// The threads (video_threads.cpp).
void* VideoDecoderThread(void* arg);
void* VideoServerThread(void* arg);
void* VideoRefreshThread(void* arg);
void* VideoAudioServerThread(void* arg);
int FillVideoAudio(void* engine, unsigned char* dest, uint32_t bytes, qzWorkerThread* thread);

// Pictures (video_picture.cpp): the two slots and the picture on show at the target size, and the
// decoded frame put into one of them.
int AllocVideoPictures(qzVideoEngine* engine);
void FreeVideoPictures(qzVideoEngine* engine);
void FillVideoPicture(qzVideoEngine* engine, qzVideoPicture* slot);
// A frame of ARGB words at the source size, rows rowLength words apart, into the slot at the target
// size.
void PutFrameIntoPicture(qzVideoEngine* engine, qzVideoPicture* slot, const uint32_t* pixels, int32_t rowLength);
