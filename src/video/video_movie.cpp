// The video operations of a file that the platform's movie player plays: playback in the display's
// window, single frames off-screen, and the movie's sound through a video sound channel fed by a
// thread of its own.
#include "video/video_movie.h"

#include <memory>
#include <new>

#include "base/error_arg.h"
#include "base/error_codes.h"
#include "base/path_limit.h"
#include "display/display.h"
#include "media/sound/audio_channels.h"
#include "platform/chunk_name.h"
#include "platform/movie_player.h"
#include "platform/os_alloc.h"
#include "platform/os_dir.h"
#include "platform/os_env.h"
#include "platform/os_thread.h"
#include "platform/vfs.h"
#include "video/video_engine.h"

namespace {

// The movie's sound for its channel: what the movie player has decoded for the time being heard;
// nothing while it has none (paused, out of the window, or not decoded yet), so that nothing
// stands in the FIFO before the sound when it comes.
int FillMovieAudio(void* user, unsigned char* dest, uint32_t bytes, qzWorkerThread* thread) {
    if (thread && OsWorkerThreadStopRequested(thread)) return -1;
    auto* handle = static_cast<qzVideoPlayer*>(user);
    const uint32_t frameBytes = static_cast<uint32_t>(handle->movieAudio->channels) * 2;
    // What is filled now is heard after what the channel's FIFO holds.
    const double heardIn = static_cast<double>(handle->movieAudio->fifoBytes.load()) /
                           (static_cast<double>(frameBytes) * handle->movieAudio->rate);
    const uint32_t got = ReadMovieAudio(handle->movie, reinterpret_cast<int16_t*>(dest), bytes / frameBytes, heardIn);
    return static_cast<int>(got * frameBytes);
}

void* MovieAudioServerThread(void* arg) {
    qzWorkerThread* thread = OsGetWorkerThread(arg);
    OsEnterWorkerThread();
    auto* handle = static_cast<qzVideoPlayer*>(OsGetWorkerThreadData(thread));
    qzVideoAudioFifo* fifo = AllocVideoAudioFifo(handle->movieAudio);
    if (!fifo) {
        OsWorkerThreadDone(thread, 1);
        return nullptr;
    }
    OsWorkerThreadStarted(thread);
    while (FeedVideoAudio(thread, fifo) == 0) {
    }
    OsWorkerThreadWaitQuit(thread);
    FreeVideoAudioFifo(fifo);
    OsWorkerThreadDone(thread, 0);
    return nullptr;
}

void StopMovieAudio(qzVideoPlayer* handle) {
    if (handle->movieAudioThread) {
        OsRequestWorkerThreadStop(handle->movieAudioThread);
        WakeVideoAudioFeeder(handle->movieAudio);
        OsFreeWorkerThread(handle->movieAudioThread);
        handle->movieAudioThread = nullptr;
    }
    if (handle->movieAudio) {
        CloseVideoAudioChannel(handle->movieAudio);
        delete handle->movieAudio;
        handle->movieAudio = nullptr;
    }
}

// A movie with sound takes a video sound channel behind the channel table, as its sound is its own
// (its volume is the movie's own, applied as the samples are read), and a thread that keeps it fed.
// Without a sound output (no sound, or no device) its pictures play alone by the movie's clock.
int StartMovieAudio(qzVideoPlayer* handle) {
    if (!AreSoundChannelsOpen()) return 0;
    uint32_t rate = 0, channels = 0;
    GetMovieAudioFormat(handle->movie, &rate, &channels);
    if (channels < 1 || channels > 2 || rate == 0) return 0;
    handle->movieAudio = new (std::nothrow) qzVideoAudio();
    if (!handle->movieAudio) return ERR_MEM;
    qzVideoAudio* audio = handle->movieAudio;
    qzAudioAdapter* adapter = GetAudioAdapter();
    audio->video = handle;
    audio->fill = FillMovieAudio;
    audio->channels = static_cast<int32_t>(channels);
    audio->rate = static_cast<int32_t>(rate);
    audio->ownSound = 1;
    audio->blockFrames = adapter && adapter->bufferSize > 0 ? adapter->bufferSize : QZ_VIDEO_AUDIO_BLOCK_FRAMES;
    audio->volume.store(64);
    audio->channelIndex = -1;
    int error = OpenVideoAudioChannel(audio);
    if (!error) {
        handle->movieAudioThread =
            OsCreateWorkerThread("Quarnelix audio server", MovieAudioServerThread, handle, 0, 200000, 100);
        if (!handle->movieAudioThread) error = ERR_THREAD;
    }
    if (error) StopMovieAudio(handle);
    return error;
}

void OnMovieEnded(qzMovie*, void* data) {
    auto* handle = static_cast<qzVideoPlayer*>(data);
    if (handle->movieOutput.ended) handle->movieOutput.ended(handle->movieOutput.user, nullptr);
}

// The window the movie plays in, null while it plays in none.
qzDisplay* MovieDisplay(const qzVideoPlayer* handle) {
    qzDisplay* d = handle->movieDisplay;
    return handle->movieStarted && d && d->window ? d : nullptr;
}

void MovieSetOutput(qzVideoPlayer* handle, const qzVideoOutput* output) { handle->movieOutput = *output; }

int MovieStart(qzVideoPlayer* handle, const qzObjectId&, qzDisplay* d, int32_t x, int32_t y, int32_t width,
               int32_t height, int32_t volume, int32_t) {
    if (!d || !d->window) return ERR_WRONGUSAGE;
    SetMovieEndHandler(handle->movie, OnMovieEnded, handle);
    if (int error = StartMovieAudio(handle)) return error;
    MacAttachMovie(handle->movie, d->window, x, y, width, height, volume);
    MacStartMovie(handle->movie);
    handle->movieStarted = 1;
    handle->movieStartAt = -1;
    handle->movieDisplay = d;
    // The sound starts as soon as the audio server reads it.
    if (handle->movieAudio) WakeVideoAudioFeeder(handle->movieAudio);
    return 0;
}

void MovieStop(qzVideoPlayer* handle) {
    if (handle->movieStarted) MacStopMovie(handle->movie);
    StopMovieAudio(handle);
    handle->movieStarted = 0;
    // A seek made after the end is where the movie starts again, not its beginning.
    if (handle->movieStartAt >= 0) MacSeekMovie(handle->movie, static_cast<uint32_t>(handle->movieStartAt));
    handle->movieStartAt = -1;
}

void MovieClose(qzVideoPlayer* handle) {
    MacCloseMovie(handle->movie);
    if (handle->movieCopy) OsDeleteFile(handle->movieCopy);
    OsFree(handle->movieCopy);
    handle->movieCopy = nullptr;
}

// The sound stops at once: what the channel holds is heard after the resume.
void MoviePause(qzVideoPlayer* handle) {
    if (handle->movieAudio) handle->movieAudio->paused.store(1);
    MacPauseMovie(handle->movie);
}

void MovieResume(qzVideoPlayer* handle) {
    if (handle->movieAudio) handle->movieAudio->paused.store(0);
    MacStartMovie(handle->movie);
    if (handle->movieAudio) WakeVideoAudioFeeder(handle->movieAudio);
}

int MovieSeek(qzVideoPlayer* handle, uint32_t ms) {
    qzVideoAudio* audio = handle->movieAudio;
    // A finished movie stays finished until it is played again or stopped, which rewinds it: the
    // position is kept for that.
    if (handle->movieStarted && (MovieEnded(handle->movie) || handle->movieStartAt >= 0)) handle->movieStartAt = ms;
    // The sound before the seek, what the channel still holds and what a fill under way brings,
    // is not heard after it; the sound from the new time starts as soon as the audio server
    // reads it.
    if (audio) {
        HoldMovieSound(handle->movie);
        RestartVideoAudio(audio);
    }
    MacSeekMovie(handle->movie, ms);
    if (audio) WakeVideoAudioFeeder(audio);
    return 0;
}

void MovieSetVolume(qzVideoPlayer* handle, int32_t volume) { MacSetMovieVolume(handle->movie, volume); }

uint32_t MoviePosition(qzVideoPlayer* handle) { return MacGetMovieTime(handle->movie); }

int64_t MovieFrameCount(qzVideoPlayer* handle) { return MacGetMovieFrameCount(handle->movie); }

const char* MovieFormatName(qzVideoPlayer*) { return MacMovieFormatName(); }

int MovieFrame(qzVideoPlayer* handle, int64_t position, int mode, int32_t, int, uint32_t** pixels, int32_t* width,
               int32_t* height, int32_t* rowLength) {
    return MacGetMovieFrame(handle->movie, position, mode, pixels, width, height, rowLength);
}

int MovieSetRect(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t) {
    if (qzDisplay* d = MovieDisplay(handle)) MacSetMovieBox(handle->movie, d->window, x, y, width, height);
    return 0;
}

// The movie draws itself into its window: nothing to draw again.
int MovieRedraw(qzVideoPlayer*) { return 0; }

// The clock and the sound stop together, as for a pause: what the channel holds is heard when
// the movie comes back, where the clock goes on, so that the sound stays with the pictures.
void MovieSuspend(qzVideoPlayer* handle) {
    qzDisplay* d = MovieDisplay(handle);
    if (!d) return;
    if (handle->movieAudio) handle->movieAudio->paused.store(1);
    MacDetachMovieFromDisplay(d->window, handle->movie);
}

void MovieResumeSuspended(qzVideoPlayer* handle, int32_t x, int32_t y, int32_t width, int32_t height, int playing) {
    qzDisplay* d = MovieDisplay(handle);
    if (!d) return;
    // The box first: a movie that starts again draws at once, where it belongs.
    MacSetMovieBox(handle->movie, d->window, x, y, width, height);
    if (playing) MacDetachMovie(d->window, handle->movie);
    // A paused movie keeps its sound held; a playing one plays on, and an ended one plays out
    // what its channel still holds.
    if (handle->movieAudio && (playing || MovieEnded(handle->movie))) {
        handle->movieAudio->paused.store(0);
        WakeVideoAudioFeeder(handle->movieAudio);
    }
}

int MovieHasEnded(const qzVideoPlayer* handle) { return MovieEnded(handle->movie) ? 1 : 0; }

// A movie cannot be dumped.
int MovieDump(VmState*, qzVideoPlayer*, qzDisplay*, int32_t, int32_t, const char*, int32_t) { return MacDumpMovie(); }

int MovieStarted(const qzVideoPlayer* handle) { return handle->movieStarted; }

const char* MovieLoaderName(const qzVideoPlayer*) { return "native"; }

// It draws into the display's window itself and cannot play into a layer.
const qzVideoPlayerOps kMovieOps = {
    .setOutput = MovieSetOutput,
    .start = MovieStart,
    .stop = MovieStop,
    .close = MovieClose,
    .pause = MoviePause,
    .resume = MovieResume,
    .seek = MovieSeek,
    .setVolume = MovieSetVolume,
    .position = MoviePosition,
    .frameCount = MovieFrameCount,
    .formatName = MovieFormatName,
    .frame = MovieFrame,
    .setRect = MovieSetRect,
    .redraw = MovieRedraw,
    .showFrame = nullptr,
    .suspend = MovieSuspend,
    .resumeSuspended = MovieResumeSuspended,
    .ended = MovieHasEnded,
    .dump = MovieDump,
    .started = MovieStarted,
    .loaderName = MovieLoaderName,
    .driver = QZ_VIDEODRIVER_OS,
    .takesLayers = 0,
    .drawsInWindow = 1,
};

}  // namespace

int OpenMovieVideoPlayer(const char* file, const char* adapterList, qzVideoPlayer** handle, int32_t* width,
                         int32_t* height, uint32_t* duration) {
    // The handle and the copy's name come first: what runs out of memory later finds them made.
    qzVideoPlayer* player = static_cast<qzVideoPlayer*>(OsAlloc(sizeof(qzVideoPlayer), 0));
    char* copyName = static_cast<char*>(OsAlloc(QZ_PATH_MAX, 0));
    std::unique_ptr<void, void (*)(void*)> ownPlayer(player, OsFree), ownName(copyName, OsFree);
    if (!player || !copyName) return ERR_MEM;
    // The movie player reads files of the platform itself; a file that a file adapter serves is
    // played from a copy of its own, removed on every way out until the handle holds it.
    qzFileRemover copy;
    {
        qzVfsFileOwner in(VfsOpen(file, QZ_VFS_READ | QZ_VFS_ADAPTERS, adapterList));
        if (in && in->adapter) {
            if (!MakeTempFileNameFor(copyName, QZ_PATH_MAX, file)) {
                SetErrorArgString(OsGetTempDir().c_str());
                return ERR_WRITEFILE;
            }
            copy.name = copyName;
            if (int error = VfsCopyFile(file, adapterList, copyName, in.get())) return error;
        }
    }
    qzMovie* movie = nullptr;
    int kind = 0;
    int error = MacOpenMovie(copy.name.empty() ? file : copyName, &movie, width, height, duration, &kind);
    if (error) {
        if (error == ERR_LOADVIDEO) SetErrorArgString(file);
        return error;
    }
    *player = qzVideoPlayer{};
    player->ops = &kMovieOps;
    player->movie = movie;
    if (!copy.name.empty()) {
        player->movieCopy = static_cast<char*>(ownName.release());
        copy.Keep();
    }
    *handle = static_cast<qzVideoPlayer*>(ownPlayer.release());
    return 0;
}
