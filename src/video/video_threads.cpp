// The engine's four worker threads and the audio fill that its sound channel pulls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "media/sound/sound_events.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "platform/os_wait.h"
#include "video/video_engine.h"

namespace {

constexpr uint32_t kAudioQueueLimit = 81920;
constexpr uint32_t kVideoQueueLimit = 1310720;
constexpr double kSyncFloor = 0.01;
constexpr double kNoSyncLimit = 10.0;
constexpr double kLateTolerance = 0.5;
// A picture this far (seconds) ahead of the sound is shown all the same.
constexpr double kEarlyTolerance = 0.005;
constexpr int32_t kRefreshCountLimit = 10;
// A video whose clock stands this long (seconds) at the end of its file ends there.
constexpr double kClockStandLimit = 1.0;

// The worker protocol's start: the thread record and the engine.
qzVideoEngine* EnterWorker(void* arg, qzWorkerThread** thread) {
    *thread = OsGetWorkerThread(arg);
    OsEnterWorkerThread();
    return static_cast<qzVideoEngine*>(OsGetWorkerThreadData(*thread));
}

void* LeaveWorker(qzWorkerThread* thread) {
    OsWorkerThreadWaitQuit(thread);
    OsWorkerThreadDone(thread, 0);
    return nullptr;
}

bool StopRequested(qzWorkerThread* thread) { return OsWorkerThreadStopRequested(thread) != 0; }

uint32_t QueueBytes(qzVideoPacketQueue* q) {
    std::lock_guard<std::mutex> lock(q->mutex);
    return q->bytes;
}

bool QueueEmpty(qzVideoPacketQueue* q) {
    std::lock_guard<std::mutex> lock(q->mutex);
    return q->head == nullptr && !q->flushMark;
}

void MarkQueueEnd(qzVideoPacketQueue* q) {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->end = true;
    q->signalled = true;
    q->event.notify_all();
}

// The presentation time of a decoded frame from the decoder's two stamps: each that is present
// counts a failure when it does not grow; the one with fewer failures wins (B on a tie), a missing
// one gives way to the other, and with neither the time is 0.
double ChoosePresentation(qzVideoEngine* e, double a, double b) {
    if (a != -1.0) {
        if (a <= e->server.previousA) e->server.failuresA++;
        e->server.previousA = a;
    }
    if (b != -1.0) {
        if (b <= e->server.previousB) e->server.failuresB++;
        e->server.previousB = b;
    }
    if (b != -1.0 && (a == -1.0 || e->server.failuresB <= e->server.failuresA)) return b;
    if (a != -1.0) return a;
    return 0.0;
}

// The video server is done with its packet.
void ServerIdle(qzVideoEngine* e) {
    e->server.busy.store(0);
    NotifyVideoProgress(e);
}

// Gives the slot at the read index back to the video server; picture mutex held.
void ReleaseSlot(qzVideoEngine* e) {
    e->server.readIndex = (e->server.readIndex + 1) % 2;
    e->server.picturesQueued--;
    e->server.pictureEvent.notify_all();
}

// The refresh thread holds the picture of a paused video's position (nothing queued is due at its
// clock): the pause may return. Picture mutex held.
void HoldPause(qzVideoEngine* e) {
    if (e->refresh.pauseHeld) return;
    e->refresh.pauseHeld = 1;
    e->server.pictureEvent.notify_all();
}

// Waits up to ms milliseconds for the refresh wake-up: 1 when the thread is to stop, 2 when woken
// by a rectangle change, else 0.
int WaitVideoRefresh(qzVideoEngine* e, qzWorkerThread* thread, int32_t ms) {
    int result = 0;
    {
        std::unique_lock<std::mutex> lock(e->refresh.mutex);
        uint64_t deadline = OsMonotonicMicros() + static_cast<uint64_t>(ms) * 1000;
        while (!e->refresh.wake && !StopRequested(thread) && OsMonotonicMicros() < deadline)
            OsWaitUntil(e->refresh.event, lock, deadline);
        if (StopRequested(thread))
            result = 1;
        else if (e->refresh.wake) {
            e->refresh.wake = false;
            result = 2;
        }
    }
    // A seek waits for the refresh thread's first rounds.
    if (e->refresh.rounds.load() < kRefreshCountLimit && e->refresh.rounds.fetch_add(1) + 1 == kRefreshCountLimit)
        NotifyVideoProgress(e);
    return result;
}

}  // namespace

int VideoPictureTiming(double presentation, double next, double clock, double sinceDrawn) {
    if (sinceDrawn >= 1.0) return QZ_PICTURE_SHOW;
    const double late = clock - next;
    if (next >= 0.0 && late >= 0.0 && late < kNoSyncLimit) return QZ_PICTURE_DROP;
    const double early = presentation - clock;
    if (early > kEarlyTolerance && early < kNoSyncLimit) return QZ_PICTURE_WAIT;
    return QZ_PICTURE_SHOW;
}

void* VideoDecoderThread(void* arg) {
    qzWorkerThread* thread;
    qzVideoEngine* e = EnterWorker(arg, &thread);
    OsWorkerThreadStarted(thread);
    while (!StopRequested(thread)) {
        if (e->demux.seekRequest.load() && !e->paused.load()) {
            // The end of the file read before the seek is forgotten before the queues are emptied:
            // emptied queues at the end of the file are the video's end to the refresh thread.
            e->demux.endOfFile.store(0);
            {
                // Not while the video server holds a decoded frame, which the seek may reset.
                std::lock_guard<std::mutex> frameLock(e->frameMutex);
                std::lock_guard<std::mutex> lock(e->streamMutex);
                std::lock_guard<std::mutex> engineLock(e->engineMutex);
                VideoStreamSeek(&e->stream, e->demux.seekTarget.load(), e->seekMode);
            }
            if (!e->noSound) {
                FlushPacketQueue(e, &e->demux.audioQueue);
                PutVideoFlushMarker(&e->demux.audioQueue);
            }
            FlushPacketQueue(e, &e->demux.videoQueue);
            PutVideoFlushMarker(&e->demux.videoQueue);
            e->demux.seekRequest.store(0);
        }
        bool room = (e->noSound || QueueBytes(&e->demux.audioQueue) <= kAudioQueueLimit) &&
                    QueueBytes(&e->demux.videoQueue) <= kVideoQueueLimit;
        if (room && !e->demux.endOfFile.load()) {
            qzVideoPacketBlock block = {};
            int result;
            {
                std::lock_guard<std::mutex> lock(e->streamMutex);
                result = VideoStreamNextPacket(&e->stream, &block);
            }
            if (result >= 0) {
                // A silent engine has no audio queue: a stream's audio packets are dropped.
                bool audio = block.type == QZ_VIDEOPACKET_AUDIO;
                qzVideoPacketQueue* queue = audio ? &e->demux.audioQueue : &e->demux.videoQueue;
                if ((audio && e->noSound) || !block.packet ||
                    PutVideoPacket(queue, block.packet, block.size, block.timeStamp) != 0) {
                    if (block.packet) VideoStreamFreePacket(&e->stream, block.packet);
                }
                continue;
            }
            if (result == -1) {
                e->demux.endOfFile.store(1);
                NotifyVideoProgress(e);
            } else {
                // A passing failure of the stream: tried again shortly.
                WaitVideoWake(&e->demux.wake, thread, 1);
                continue;
            }
        }
        if (e->demux.endOfFile.load()) {
            MarkQueueEnd(&e->demux.videoQueue);
            if (!e->noSound) MarkQueueEnd(&e->demux.audioQueue);
        }
        // Nothing to read until a queue has room, a seek comes or the thread is to stop.
        WaitVideoWake(&e->demux.wake, thread, -1);
    }
    return LeaveWorker(thread);
}

void* VideoServerThread(void* arg) {
    qzWorkerThread* thread;
    qzVideoEngine* e = EnterWorker(arg, &thread);
    OsWorkerThreadStarted(thread);
    while (!StopRequested(thread)) {
        if (e->paused.load()) {
            std::unique_lock<std::mutex> lock(e->server.pictureMutex);
            e->server.pictureEvent.wait(lock, [e, thread] { return !e->paused.load() || StopRequested(thread); });
            continue;
        }
        void* data = nullptr;
        double stamp = 0.0;
        if (GetVideoPacket(thread, &e->demux.videoQueue, &data, &stamp, 1, 0, &e->server.busy) < 0) break;
        if (!data) {
            // The flush marker of a seek: the decoder forgets its frames, the pictures still
            // queued are shown, and the clocks start again.
            VideoStreamFlushVideo(&e->stream);
            {
                std::unique_lock<std::mutex> lock(e->server.pictureMutex);
                e->server.pictures[0].displayTime = e->server.pictures[1].displayTime = 0.0;
                e->server.pictureEvent.wait(
                    lock, [e, thread] { return e->server.picturesQueued == 0 || StopRequested(thread); });
            }
            if (StopRequested(thread)) break;
            e->refresh.shownTag.store(UINT32_MAX);
            std::lock_guard<std::mutex> lock(e->engineMutex);
            e->server.lastDelay = 0.0;
            e->server.lastPresentation = -10000.0;
            e->server.previousA = e->server.previousB = -1.0;
            e->server.frameTimer = VideoWallTime();
            e->server.rateFactor.store(1.0f);
            e->server.accumulator = 0.0f;
            e->server.pictureEnd.store(0.0);
            e->seekState.store(QZ_SEEK_FLUSHED);
            continue;
        }
        std::unique_lock<std::mutex> frameLock(e->frameMutex);
        if (e->frames32) e->server.planes[0] = reinterpret_cast<uint8_t*>(e->server.spare);
        qzVideoFrameBlock frame = {};
        frame.planes = e->server.planes;
        frame.rowBytes = e->server.rowBytes;
        frame.timeStampA = frame.timeStampB = -1.0;
        if (VideoStreamDecodeVideo(&e->stream, data, &frame) != 0) {
            VideoStreamFreePacket(&e->stream, data);
            ServerIdle(e);
            continue;
        }
        double time = ChoosePresentation(e, frame.timeStampA, frame.timeStampB);
        // A machine that falls behind drops whole frames here, as many as the factor says; never
        // the last frame of the file, which stays on screen.
        e->server.accumulator += 1.0f;
        float factor = e->server.rateFactor.load();
        const bool lastFrame = e->demux.endOfFile.load() && QueueEmpty(&e->demux.videoQueue);
        if (e->server.accumulator < factor && !lastFrame) {
            VideoStreamFreePacket(&e->stream, data);
            ServerIdle(e);
            continue;
        }
        e->server.accumulator -= std::max(factor, 1.0f);
        // The wait for a free slot holds no engine mutex, so that the control operations that take
        // it (a new rectangle or position, a redraw, a resume) wait for no picture to be shown.
        {
            std::unique_lock<std::mutex> lock(e->server.pictureMutex);
            if (e->server.picturesQueued == 2 && !e->refresh.showing.load())
                e->server.rateFactor.store(std::max(e->server.rateFactor.load() * 0.95f, 0.95f));
            e->server.pictureEvent.wait(lock,
                                        [e, thread] { return e->server.picturesQueued < 2 || StopRequested(thread); });
        }
        if (StopRequested(thread)) {
            VideoStreamFreePacket(&e->stream, data);
            ServerIdle(e);
            break;
        }
        // Only this thread queues pictures: the slot stays free while it takes the engine mutex,
        // also when a new rectangle empties the queue meanwhile.
        std::unique_lock<std::mutex> engineLock(e->engineMutex);
        if (time == 0.0) time = e->server.nextPresentation.load();
        e->server.nextPresentation.store(time + e->frameDuration + frame.repeat * e->frameDuration * 0.5);
        qzVideoPicture* slot = &e->server.pictures[e->server.writeIndex];
        FillVideoPicture(e, slot);
        slot->presentation = time;
        slot->positionTag = frame.positionTag;
        {
            std::lock_guard<std::mutex> lock(e->server.pictureMutex);
            e->server.writeIndex = (e->server.writeIndex + 1) % 2;
            double delay = time - e->server.lastPresentation;
            if (delay <= 0.0 || delay >= 10.0)
                delay = e->server.lastDelay;
            else
                e->server.lastDelay = delay;
            e->server.lastPresentation = time;
            e->server.pictureEnd.store(time +
                                       (e->frameDuration > 0 ? e->server.nextPresentation.load() - time : delay));
            // While the sound is paused the pictures queued before the pause keep their times.
            if (!e->noSound && !e->sound.audio.paused.load()) {
                // Picture and sound: a picture behind the sound goes at once, one ahead waits twice.
                double diff = VideoClock(e) - AudioClock(e);
                double threshold = std::max(delay, kSyncFloor);
                if (std::fabs(diff) < kNoSyncLimit) {
                    if (diff <= -threshold)
                        delay = 0.0;
                    else if (diff >= threshold)
                        delay = 2.0 * delay;
                }
            }
            e->server.frameTimer += delay;
            slot->displayTime = e->server.frameTimer;
            e->server.picturesQueued++;
            int32_t expected = QZ_SEEK_FLUSHED;
            e->seekState.compare_exchange_strong(expected, QZ_SEEK_QUEUED);
            e->server.pictureEvent.notify_all();
        }
        engineLock.unlock();
        VideoStreamFreePacket(&e->stream, data);
        ServerIdle(e);
    }
    return LeaveWorker(thread);
}

void* VideoRefreshThread(void* arg) {
    qzWorkerThread* thread;
    qzVideoEngine* e = EnterWorker(arg, &thread);
    OsWorkerThreadStarted(thread);
    double lastShown = VideoWallTime();
    // The clock while the video waits at its end, and since when it has stood there (-1: not there).
    double stoodAt = -1.0, stoodSince = 0.0;
    for (;;) {
        int32_t waitMs = 1;
        bool atEnd = false;
        std::unique_lock<std::mutex> lock(e->server.pictureMutex);
        // A paused video (whose sound stops first) stands at the frame of its position: the clock
        // stands, a picture it has reached is shown, and those after it wait for the resume.
        const bool held = e->paused.load() || (!e->noSound && e->sound.audio.paused.load());
        // A seek asked for waits for the decoder, which waits for the video server, which waits
        // for room here: the pictures from before the seek are given up at once.
        if (e->server.picturesQueued > 0 && e->seekState.load() == QZ_SEEK_REQUESTED) {
            ReleaseSlot(e);
            continue;
        }
        if (e->server.picturesQueued > 0) {
            stoodAt = -1.0;
            qzVideoPicture* slot = &e->server.pictures[e->server.readIndex];
            double now = VideoWallTime();
            // With sound, the picture follows the audio clock: it waits for the sound to reach
            // it, and is passed over when the sound has reached the picture after it.
            int timing = QZ_PICTURE_SHOW;
            double clock = 0.0;
            const bool audioTimed = !e->noSound && !held && e->seekState.load() == QZ_SEEK_IDLE;
            const bool timed = audioTimed || held;
            // The last picture of the file is always shown, however late: it stays on screen.
            const bool last = e->server.picturesQueued == 1 && VideoServerDrained(e);
            if (timed) {
                clock = AudioClock(e);
                // The picture after this one: the one queued, else the one the server decodes next,
                // unless this is the last picture of the file.
                const double next = e->server.picturesQueued == 2
                                        ? e->server.pictures[(e->server.readIndex + 1) % 2].presentation
                                    : last ? -1.0
                                           : e->server.nextPresentation.load();
                // (However long a pause lasts, it shows no picture the clock has not reached.)
                timing = VideoPictureTiming(slot->presentation, next, clock, held ? 0.0 : now - lastShown);
            }
            if (held && timing == QZ_PICTURE_WAIT) {
                // The picture of the paused position is on show.
                HoldPause(e);
            } else if (!timed && now < slot->displayTime) {
                waitMs = static_cast<int32_t>(std::lround((slot->displayTime - now) * 1000.0));
                if (waitMs == 0) continue;
            } else if (timing == QZ_PICTURE_WAIT) {
                waitMs = std::max(1, static_cast<int32_t>(std::lround((slot->presentation - clock) * 1000.0)));
            } else {
                e->refresh.showing.store(1);
                e->refresh.shownPresentation.store(slot->presentation);
                e->refresh.shownMinusWall.store(slot->presentation - now);
                e->refresh.shownTag.store(slot->positionTag);
                int32_t expected = QZ_SEEK_QUEUED;
                if (e->seekState.compare_exchange_strong(expected, QZ_SEEK_IDLE)) e->server.pictureEvent.notify_all();
                double next = e->server.picturesQueued == 2
                                  ? e->server.pictures[(e->server.readIndex + 1) % 2].displayTime
                                  : slot->displayTime + e->server.nextPresentation.load() - slot->presentation;
                if (!timed && next < now) {
                    e->server.rateFactor.store(e->server.rateFactor.load() * 1.05f);
                    if (!last && (e->server.picturesQueued == 2 || now - next > kLateTolerance) &&
                        now - lastShown < 1.0) {
                        ReleaseSlot(e);
                        e->refresh.showing.store(0);
                        continue;
                    }
                }
                // The sound has reached the picture queued after this one: this one is passed over.
                if (timing == QZ_PICTURE_DROP) {
                    ReleaseSlot(e);
                    e->refresh.showing.store(0);
                    continue;
                }
                lock.unlock();
                lastShown = now;
                {
                    std::lock_guard<std::mutex> suspendLock(e->refresh.suspendMutex);
                    if (!e->refresh.suspended.load() && e->refresh.output.draw)
                        e->refresh.output.draw(e->refresh.output.user, e, slot->pixels, e->dstWidth, e->dstHeight,
                                               slot->rowLength);
                    // The picture stays on show in its buffer, which a redraw draws again; the slot
                    // is filled anew in the buffer of the picture shown before.
                    qzVideoPicture* shown = &e->refresh.shownPicture;
                    std::swap(shown->pixels, slot->pixels);
                    std::swap(shown->rowLength, slot->rowLength);
                    shown->presentation = slot->presentation;
                    shown->positionTag = slot->positionTag;
                    e->refresh.drawn = 1;
                }
                lock.lock();
                ReleaseSlot(e);
                e->refresh.showing.store(0);
                continue;
            }
        } else if (held) {
            HoldPause(e);
        } else if (!e->refresh.ended.load() && !e->paused.load() && !e->sound.audio.paused.load() &&
                   e->seekState.load() != QZ_SEEK_REQUESTED && VideoServerDrained(e) &&
                   (e->noSound || QueueEmpty(&e->demux.audioQueue))) {
            // Nothing is left to decode. (A seek asked for under this lock is not on its way, and
            // one the video server has met the flush of has been served: the file's end is its
            // own.) The video ends once its last picture has lasted its time and its sound has
            // been heard, where the clock then stands; or when the clock stands still for good (an
            // output that takes no sound).
            const double clock = AudioClock(e);
            const double soundEnd = e->noSound ? 0.0 : e->sound.end.load();
            const double end = std::max(e->server.pictureEnd.load(), soundEnd);
            const double now = VideoWallTime();
            if (clock != stoodAt) {
                stoodAt = clock;
                stoodSince = now;
            }
            if ((soundEnd >= 0 && clock >= end) || now - stoodSince >= kClockStandLimit) {
                if (IsSoundEventHooked(QZ_SOUNDEVENT_VIDEOEND))
                    PushSoundEvent(QZ_SOUNDEVENT_VIDEOEND, e->objectId, 0, 0, 0, 1);
                e->refresh.endPosition.store(VideoClockMs(std::min(clock, end)));
                e->refresh.ended.store(1);
                if (e->refresh.output.ended) e->refresh.output.ended(e->refresh.output.user, e);
            }
            atEnd = true;
        }
        if (!atEnd) stoodAt = -1.0;
        lock.unlock();
        int result = WaitVideoRefresh(e, thread, waitMs);
        if (result == 1) break;
        if (result == 2) {
            // A rectangle change: the queued pictures are given up, and the change may go on.
            std::lock_guard<std::mutex> pictureLock(e->server.pictureMutex);
            e->server.picturesQueued = 0;
            e->server.readIndex = e->server.writeIndex = 0;
            e->server.pictureEvent.notify_all();
            std::lock_guard<std::mutex> refreshLock(e->refresh.mutex);
            e->refresh.acked = true;
            e->refresh.ack.notify_all();
        }
    }
    return LeaveWorker(thread);
}

void* VideoAudioServerThread(void* arg) {
    qzWorkerThread* thread;
    qzVideoEngine* e = EnterWorker(arg, &thread);
    qzVideoAudioFifo* fifo = AllocVideoAudioFifo(&e->sound.audio);
    if (!fifo) {
        OsWorkerThreadDone(thread, 1);
        return nullptr;
    }
    OsWorkerThreadStarted(thread);
    while (FeedVideoAudio(thread, fifo) == 0) {
        // Once the video has ended and its sound has been handed out, the channel falls silent.
        double end = e->sound.end.load();
        if (e->refresh.ended.load() && !e->sound.endMarked && end >= 0 && AudioClock(e) >= end) {
            StopVideoAudioChannel(&e->sound.audio);
            e->sound.endMarked = 1;
        }
    }
    OsWorkerThreadWaitQuit(thread);
    if (e->sound.packet) {
        VideoStreamFreePacket(&e->stream, e->sound.packet);
        e->sound.packet = nullptr;
    }
    FreeVideoAudioFifo(fifo);
    OsWorkerThreadDone(thread, 0);
    return nullptr;
}

int FillVideoAudio(void* video, unsigned char* dest, uint32_t bytes, qzWorkerThread* thread) {
    auto* e = static_cast<qzVideoEngine*>(video);
    const double bytesPerSecond = static_cast<double>(e->channels) * e->rate * 2.0;
    uint32_t served = 0;
    while (served < bytes) {
        // A seek is on its way: the sound before it is passed over up to the flush marker.
        auto seeking = [e] { return e->sound.flushState.load() == 1; };
        if (seeking()) e->sound.bufferRead = e->sound.bufferFill;
        if (e->sound.bufferRead == e->sound.bufferFill) {
            uint32_t produced = 0;
            bool silence = false;
            while (produced == 0 && !silence) {
                if (e->sound.packet && seeking()) {
                    VideoStreamFreePacket(&e->stream, e->sound.packet);
                    e->sound.packet = nullptr;
                    e->sound.packetDone = 1;
                }
                if (e->sound.packet) {
                    qzVideoAudioBlock block = {e->sound.buffer, QZ_VIDEO_AUDIO_BUFFER, 0, e->sound.packetDone};
                    int result = VideoStreamDecodeAudio(&e->stream, e->sound.packet, &block);
                    produced = block.produced < QZ_VIDEO_AUDIO_BUFFER ? block.produced : QZ_VIDEO_AUDIO_BUFFER;
                    produced -= produced % static_cast<uint32_t>(e->sound.bytesPerFrame);
                    e->sound.packetDone = block.done;
                    // A packet that is done, or that gives nothing and fails, is finished.
                    if (block.done || (result != 0 && produced == 0)) {
                        VideoStreamFreePacket(&e->stream, e->sound.packet);
                        e->sound.packet = nullptr;
                        e->sound.packetDone = 1;
                    }
                    continue;
                }
                if (e->sound.audio.paused.load()) {
                    // The channel plays silence while paused and takes nothing from the FIFO:
                    // the sound goes on where it stopped, with nothing put in between.
                    while (e->sound.audio.paused.load()) {
                        if (thread && OsWorkerThreadStopRequested(thread)) return -1;
                        OsDelay(10);
                    }
                    continue;
                }
                if (e->paused.load()) {
                    silence = true;
                    break;
                }
                void* data = nullptr;
                double stamp = -1.0;
                // While a seek is on its way, a queue at the end of the file is one the decoder has
                // yet to empty for the seek: the fill waits for the flush marker instead of
                // handing out silence in front of the sound from the new position.
                int result = GetVideoPacket(thread, &e->demux.audioQueue, &data, &stamp, 1, seeking() ? 0 : 1);
                if (result == -1) return -1;
                if (result != 1) {
                    // The end of the sound: what is decoded up to here is still to be heard.
                    if (result == -2 && e->sound.end.load() < 0) e->sound.end.store(e->sound.presentation.load());
                    silence = true;
                    break;
                }
                if (!data) {
                    // The sound before the seek is not heard: neither what the channel holds nor
                    // what this fill has served so far.
                    DropVideoAudioFifo(&e->sound.audio);
                    served = 0;
                    e->sound.audio.staged.store(0);
                    VideoStreamFlushAudio(&e->stream);
                    e->sound.flushState.store(2);
                    e->sound.end.store(-1.0);
                    continue;
                }
                if (seeking()) {
                    VideoStreamFreePacket(&e->stream, data);
                    continue;
                }
                if (stamp != -1.0) e->sound.presentation.store(stamp);
                e->sound.packet = data;
                e->sound.packetDone = 0;
            }
            // The bytes are counted as unread before the presentation moves past them (see
            // AudioClock).
            if (produced) {
                e->sound.bufferFill = produced;
            } else {
                uint32_t n = bytes - served;
                e->sound.bufferFill = n < QZ_VIDEO_AUDIO_BUFFER ? n : QZ_VIDEO_AUDIO_BUFFER;
                std::memset(e->sound.buffer, 0, e->sound.bufferFill);
            }
            e->sound.bufferRead = 0;
            e->sound.unread.store(e->sound.bufferFill);
            // Past the end of the sound the clock goes on with the silence; a pause stops it.
            if (produced || !e->paused.load())
                e->sound.presentation.store(e->sound.presentation.load() + e->sound.bufferFill / bytesPerSecond);
        }
        uint32_t n = std::min(bytes - served, e->sound.bufferFill - e->sound.bufferRead);
        std::memcpy(dest + served, e->sound.buffer + e->sound.bufferRead, n);
        e->sound.bufferRead += n;
        served += n;
        // Staged before they leave the unread count, so that no reading of the clock misses them.
        e->sound.audio.staged.store(served);
        e->sound.unread.store(e->sound.bufferFill - e->sound.bufferRead);
        int32_t expected = 2;
        if (e->sound.flushState.compare_exchange_strong(expected, 0)) NotifyVideoProgress(e);
    }
    return static_cast<int>(bytes);
}
