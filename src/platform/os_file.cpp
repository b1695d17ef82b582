// stdio-backed platform files, chunk windows into containers and windows onto registered memory.
#include "platform/os_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "platform/chunk_memory.h"
#include "platform/chunk_name.h"
#include "platform/os_process.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// The stdio buffer of a file opened for reading only.
constexpr size_t kReadBufferSize = 32768;

void StoreName(qzPlatformFile* file, std::string_view name) {
    size_t len = name.size() < QZ_PATH_MAX - 1 ? name.size() : QZ_PATH_MAX - 1;
    std::memcpy(file->name, name.data(), len);
    file->name[len] = '\0';
}

// Opens a chunk name as a window. Windows are read-only: they lie inside a container (often the
// applet itself), and a write mode would truncate or overwrite it.
qzPlatformFile* OpenChunk(qzPlatformFile* file, const char* name, int mode) {
    qzChunkNameParts parts;
    if ((mode & (QZ_OPEN_WRITE | QZ_OPEN_READWRITE)) || !ParseChunkName(name, &parts)) return nullptr;
    StoreName(file, name);
    file->window = 1;
    file->windowStart = static_cast<int64_t>(parts.offset);
    file->size = static_cast<int64_t>(parts.size);
    if (parts.containerPath.empty()) {
        // Memory data: only blocks the player registered itself.
        file->memory = HoldChunkMemory(parts.address, parts.size, &file->memoryHold);
        return file->memory ? file : nullptr;
    }
    std::string fsPath;
    if (!OsExistingFileSystemPath(parts.containerPath.c_str(), &fsPath)) return nullptr;
    file->stream = std::fopen(fsPath.c_str(), "rb");
    if (!file->stream) return nullptr;
    file->fd = fileno(file->stream);
    struct stat st;
    if (fstat(file->fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        fseeko(file->stream, static_cast<off_t>(file->windowStart), SEEK_SET) != 0) {
        std::fclose(file->stream);
        file->stream = nullptr;
        return nullptr;
    }
    // A window never reaches past the container's end: bytes that a name claims beyond it do not
    // exist, and the size must not make a reader allocate for them.
    int64_t available =
        static_cast<int64_t>(st.st_size) > file->windowStart ? static_cast<int64_t>(st.st_size) - file->windowStart : 0;
    if (file->size > available) file->size = available;
    return file;
}

// ---- waits on pipes and devices ----

std::atomic<bool> gWaitsInterrupted{false};
std::atomic<bool> gWaitInterrupted{false};

// Readable while file waits are interrupted: polled beside the file's descriptor. -1 when it
// could not be made; the waits then look at the flag every 50 ms.
int InterruptFd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Waits until the descriptor is ready for events (or has an error or a hang-up to report). False,
// noted as an interrupted wait, when file waits are interrupted first.
bool WaitForDescriptor(int fd, short events) {
    for (;;) {
        if (gWaitsInterrupted.load()) {
            gWaitInterrupted.store(true);
            return false;
        }
        pollfd p[2] = {{fd, events, 0}, {InterruptFd(), POLLIN, 0}};
        int n = poll(p, p[1].fd >= 0 ? 2 : 1, p[1].fd >= 0 ? -1 : 50);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && p[0].revents) return true;
        if (n > 0 && p[1].revents && !gWaitsInterrupted.load()) {
            // Left readable by an interruption that was taken back (or by a process this one was
            // forked from): cleared, and the wait goes on.
            uint64_t count;
            ssize_t drained = read(p[1].fd, &count, sizeof count);
            (void)drained;
        }
    }
}

// Sleeps a step of a wait that has no descriptor to poll (an open that waits for the other end);
// false, noted, when file waits are interrupted.
bool WaitStep(int* stepMs) {
    if (gWaitsInterrupted.load()) {
        gWaitInterrupted.store(true);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(*stepMs));
    *stepMs = std::min(*stepMs * 2, 50);
    return true;
}

// The stream functions of a pipe or a device, whose descriptor does not block: each read and
// write waits for its descriptor, and a wait ends when file waits are interrupted. A read waits
// before it reads, so that a pipe whose writer has not come yet is not taken for one that ended.
ssize_t PipeRead(void* cookie, char* buffer, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    for (;;) {
        if (!WaitForDescriptor(fd, POLLIN)) return -1;
        ssize_t n = read(fd, buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
}

ssize_t PipeWrite(void* cookie, const char* buffer, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    // A reader that went away would raise SIGPIPE for the whole player: it is held for the writes
    // and taken back afterwards, and the write fails instead.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, buffer + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitForDescriptor(fd, POLLOUT)) continue;
        if (n < 0 && errno == EPIPE) {
            timespec zero = {0, 0};
            sigtimedwait(&pipeSet, nullptr, &zero);
        }
        break;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return static_cast<ssize_t>(done);
}

int PipeClose(void* cookie) { return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

// Opens the descriptor without waiting for the other end of a pipe: reading never waits to open
// (the first read waits for a writer instead); writing waits, in steps, for a reader to come.
int OpenDescriptor(const char* fsPath, int mode) {
    int flags = (mode & QZ_OPEN_WRITE)       ? O_WRONLY | O_CREAT | O_TRUNC
                : (mode & QZ_OPEN_READWRITE) ? O_RDWR | O_CREAT
                                             : O_RDONLY;
    for (int step = 1;;) {
        int fd = open(fsPath, flags | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != ENXIO || !WaitStep(&step)) return fd;
    }
}

qzPlatformFile* OpenPlain(qzPlatformFile* file, const char* name, int mode) {
    const char* stdioMode = (mode & QZ_OPEN_WRITE) ? "wb" : (mode & QZ_OPEN_READWRITE) ? "r+b" : "rb";
    std::string fsPath;
    if (!OsExistingFileSystemPath(name, &fsPath)) return nullptr;
    // Room for the resolved name is taken before the file is opened (and, for writing,
    // truncated): nothing after the open can run out of memory.
    std::string engineName;
    engineName.reserve(PATH_MAX);
    int fd = OpenDescriptor(fsPath.c_str(), mode);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    file->fd = fd;
    // A pipe, a socket or a device that cannot seek (a terminal, say) may keep a read or a write
    // waiting; a device that seeks (the null device, a disk) is read and written as a file is.
    file->pipe = S_ISREG(st.st_mode) || lseek(fd, 0, SEEK_CUR) >= 0 ? 0 : 1;
    if (file->pipe) {
        cookie_io_functions_t io = {PipeRead, PipeWrite, nullptr, PipeClose};
        file->stream = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), stdioMode, io);
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file->stream = fdopen(fd, stdioMode);
    }
    if (!file->stream) {
        close(fd);
        return nullptr;
    }
    char resolved[PATH_MAX];
    if (realpath(fsPath.c_str(), resolved)) {
        FileSystemToEnginePath(std::string_view(resolved), &engineName);
        StoreName(file, engineName);
    } else {
        StoreName(file, name);
    }
    // A file that is only read gets a buffer larger than stdio's own, so that reading it through
    // takes few system calls; without the memory the stream keeps stdio's buffer.
    if (!(mode & (QZ_OPEN_WRITE | QZ_OPEN_READWRITE))) {
        file->streamBuffer = static_cast<char*>(std::malloc(kReadBufferSize));
        if (file->streamBuffer) std::setvbuf(file->stream, file->streamBuffer, _IOFBF, kReadBufferSize);
    }
    // A pipe has no size.
    file->size = -1;
    if ((mode & QZ_OPEN_READ) && !file->pipe) {
        off_t end = S_ISREG(st.st_mode) ? st.st_size : lseek(fd, 0, SEEK_END);
        if (end >= 0) file->size = static_cast<int64_t>(end);
        if (!S_ISREG(st.st_mode)) lseek(fd, 0, SEEK_SET);
    }
    return file;
}

// Bytes left before the end of a window (or of a memory block); unlimited for plain files.
uint64_t Remaining(const qzPlatformFile* file) {
    if (!file->window) return UINT64_MAX;
    if (file->position >= file->size) return 0;
    return static_cast<uint64_t>(file->size - file->position);
}

// stdio needs a positioning call between writing and reading, and between reading and writing.
void SwitchDirection(qzPlatformFile* file, bool toWrite) {
    if (file->stream && (file->lastWasWrite != 0) != toWrite) fseeko(file->stream, 0, SEEK_CUR);
    file->lastWasWrite = toWrite ? 1 : 0;
}

}  // namespace

bool OsCreateSiblingTempFile(const char* target, std::string* tempName, std::string* finalName) {
    if (!target || !*target) return false;
    std::string fsTarget;
    if (!OsExistingFileSystemPath(target, &fsTarget)) return false;
    // Both names are fixed now, whatever the current directory is when they are used.
    if (fsTarget[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd))) return false;
        fsTarget = std::string(cwd) + (cwd[1] ? "/" : "") + fsTarget;
    }
    struct stat st;
    if (lstat(fsTarget.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(fsTarget.c_str(), resolved)) fsTarget = resolved;
    }
    *finalName = FileSystemToEnginePath(fsTarget);
    tempName->clear();
    bool existed = stat(fsTarget.c_str(), &st) == 0;
    // A device or a pipe is written in place: a new file renamed over it would replace it.
    if (existed && !S_ISREG(st.st_mode)) return true;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof(suffix), ".qz%d.%u", static_cast<int>(getpid()), counter.fetch_add(1));
        std::string fsTemp = fsTarget + suffix;
        // Both names are made before the file: running out of memory then leaves nothing behind.
        std::string engineTemp = FileSystemToEnginePath(fsTemp);
        int fd = open(fsTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // No file can be made beside an existing one (a folder without write permission, say):
            // it is written in place, as opening it for writing does.
            return existed;
        }
        if (existed) fchmod(fd, st.st_mode & 07777);
        close(fd);
        *tempName = std::move(engineTemp);
        return true;
    }
    return false;
}

void OsInterruptFileWaits(bool on) {
    gWaitsInterrupted.store(on);
    int fd = InterruptFd();
    if (fd < 0) return;
    uint64_t count = 1;
    ssize_t done = on ? write(fd, &count, sizeof count) : read(fd, &count, sizeof count);
    (void)done;
}

bool OsFileWaitsInterrupted() { return gWaitsInterrupted.load(); }

bool OsTakeInterruptedFileWait() { return gWaitInterrupted.exchange(false); }

bool OsExpandProgDir(const char* name, char* buffer, size_t bufferSize) {
    static const char kPrefix[] = "PROGDIR:";
    if (std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0) return false;
    char exe[QZ_PATH_MAX];
    if (!MacGetExecutablePath(exe, sizeof(exe))) return false;
    exe[GetPathPartEnd(exe)] = '\0';
    std::string joined = exe;
    AddPathPart(joined, name + sizeof(kPrefix) - 1);
    if (joined.size() >= bufferSize || joined.size() >= QZ_PATH_MAX) return false;
    std::memcpy(buffer, joined.c_str(), joined.size() + 1);
    return true;
}

qzPlatformFile* OsOpenFile(const char* name, int mode) {
    if (!name) return nullptr;
    // Owned until it is handed out: running out of memory in a name conversion frees it.
    std::unique_ptr<qzPlatformFile, decltype(&std::free)> file(
        static_cast<qzPlatformFile*>(std::calloc(1, sizeof(qzPlatformFile))), &std::free);
    if (!file) return nullptr;
    file->fd = -1;
    char expanded[QZ_PATH_MAX];
    if (std::strncmp(name, "PROGDIR:", 8) == 0) {
        if (!OsExpandProgDir(name, expanded, sizeof(expanded))) return nullptr;
        name = expanded;
    }
    qzPlatformFile* opened = IsChunkName(name) ? OpenChunk(file.get(), name, mode) : OpenPlain(file.get(), name, mode);
    if (!opened) return nullptr;
    return file.release();
}

int OsCloseFile(qzPlatformFile* file) {
    if (!file) return 1;
    int result = 1;
    if (file->stream && std::fclose(file->stream) != 0) result = 0;
    ReleaseChunkMemory(&file->memoryHold);
    std::free(file->streamBuffer);
    std::free(file->line);
    std::free(file);
    return result;
}

int64_t OsSeekFile(qzPlatformFile* file, int64_t offset, int mode) {
    int64_t previous = file->position;
    int64_t target;
    bool overflow = false;
    switch (mode) {
    case QZ_SEEK_BEGINNING: overflow = __builtin_add_overflow(file->windowStart, offset, &target); break;
    case QZ_SEEK_CURRENT: overflow = __builtin_add_overflow(file->windowStart + file->position, offset, &target); break;
    case QZ_SEEK_END:
        if (file->pipe) return -1;
        if (!file->window) {
            // A plain file is positioned from its real end, which may have moved since the open.
            if (!file->stream || fseeko(file->stream, static_cast<off_t>(offset), SEEK_END) != 0) return -1;
            off_t pos = ftello(file->stream);
            if (pos < 0) return -1;
            file->lastWasWrite = 0;
            file->position = static_cast<int64_t>(pos);
            return previous;
        }
        overflow = __builtin_add_overflow(file->windowStart + file->size, offset, &target);
        break;
    default: target = offset; break;
    }
    if (overflow) return -1;
    if (file->pipe) {
        // A pipe or a device does not move: only a seek to where it stands succeeds.
        return target == file->position ? previous : -1;
    }
    if (file->window) {
        // A window is never left: targets before its start or behind its end stop at its edges.
        if (target < file->windowStart) target = file->windowStart;
        if (target > file->windowStart + file->size) target = file->windowStart + file->size;
    } else if (target < 0) {
        return -1;
    }
    if (file->stream && fseeko(file->stream, static_cast<off_t>(target), SEEK_SET) != 0) return -1;
    file->lastWasWrite = 0;
    file->position = target - file->windowStart;
    return previous;
}

size_t OsReadFile(qzPlatformFile* file, void* buffer, size_t count) {
    if (!file || !buffer || count == 0) return 0;
    SwitchDirection(file, false);
    uint64_t left = Remaining(file);
    if (count > left) count = static_cast<size_t>(left);
    if (count == 0) return 0;
    size_t got = 0;
    if (file->memory) {
        std::memcpy(buffer, file->memory + file->position, count);
        got = count;
    } else if (file->stream) {
        // stdio keeps an end it met, but a plain file may have grown since: it is read afresh.
        if (!file->pipe && std::feof(file->stream)) std::clearerr(file->stream);
        got = std::fread(buffer, 1, count, file->stream);
    }
    file->position += static_cast<int64_t>(got);
    return got;
}

namespace {

// Appends bytes to the file's line buffer, which holds used bytes; false when memory ran out.
bool AppendLine(qzPlatformFile* file, size_t* used, const char* bytes, size_t count) {
    if (*used + count > file->lineRoom) {
        size_t room = file->lineRoom ? file->lineRoom : 128;
        while (room < *used + count) room *= 2;
        char* grown = static_cast<char*>(std::realloc(file->line, room));
        if (!grown) return false;
        file->line = grown;
        file->lineRoom = room;
    }
    std::memcpy(file->line + *used, bytes, count);
    *used += count;
    return true;
}

// The first line feed or carriage return in [p, end), or null. 64 bytes at a time are compared
// with both bytes at once, into one mask: most lines end in the first step, so that the step's
// branch is seldom mispredicted.
const char* FirstLineEnd(const char* p, const char* end) {
#if defined(__x86_64__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    // The line ends of 16 bytes at p + offset, shifted to their place in 64.
    auto matches = [&](int offset) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset));
        __m128i either = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(either))) << offset;
    };
    for (; end - p >= 64; p += 64)
        if (uint64_t ends = matches(0) | matches(16) | matches(32) | matches(48)) return p + __builtin_ctzll(ends);
    for (; end - p >= 16; p += 16)
        if (uint64_t ends = matches(0)) return p + __builtin_ctzll(ends);
    for (; p < end; p++)
        if (*p == '\n' || *p == '\r') return p;
    return nullptr;
#else
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const void* cr = std::memchr(p, '\r', static_cast<size_t>((lf ? lf : end) - p));
    return cr ? static_cast<const char*>(cr) : lf;
#endif
}

// The first line feed in [p, end), or null; *returnBefore tells whether a carriage return comes
// before it. Only a line with a carriage return searches on past it.
const char* FindLineFeed(const char* p, const char* end, bool* returnBefore) {
    const char* first = FirstLineEnd(p, end);
    *returnBefore = first && *first == '\r';
    if (!*returnBefore) return first;
    return static_cast<const char*>(std::memchr(first, '\n', static_cast<size_t>(end - first)));
}

}  // namespace

namespace {

// The rest of OsReadLineDirect, for a line with a carriage return or one without a line feed in
// the buffer; kept out of line so that the common case saves and restores few registers. The line
// starts at begin in the stdio buffer; lf is its line feed, or null when there is none before end
// (the buffer's end, or the limit's when limited).
[[gnu::noinline]] int ReadLineGathered(qzPlatformFile* file, const char* begin, const char* end, const char* lf,
                                       bool limited, size_t limit, const char** text, size_t* length) {
    FILE* stream = file->stream;
    size_t n = 0;
    if (lf || limited) {
        // The line feed, or the limit's worth of bytes, lies in the buffer. A line with carriage
        // returns is copied and cleaned in the line buffer.
        size_t bytes = lf ? static_cast<size_t>(lf - begin) : limit;
        size_t taken = lf ? bytes + 1 : bytes;
        stream->_IO_read_ptr += taken;
        file->position += static_cast<int64_t>(taken);
        if (!lf && !std::memchr(begin, '\r', bytes)) {
            *text = begin;
            *length = bytes;
            return 1;
        }
        if (!AppendLine(file, &n, begin, bytes)) return -1;
    } else {
        // The line goes on past the buffer: it is gathered in the file's line buffer, refilling
        // the stdio buffer through getc until a line feed, the limit or the end of the file.
        for (;;) {
            size_t scan = std::min(static_cast<size_t>(end - begin), limit - n);
            const void* found = scan ? std::memchr(begin, '\n', scan) : nullptr;
            size_t count = found ? static_cast<size_t>(static_cast<const char*>(found) - begin) : scan;
            if (count && !AppendLine(file, &n, begin, count)) return -1;
            size_t taken = found ? count + 1 : count;
            stream->_IO_read_ptr += taken;
            file->position += static_cast<int64_t>(taken);
            if (found || n == limit) break;
            int c = getc_unlocked(stream);
            if (c == EOF) {
                // A line cut short by a read error is no line.
                if (ferror(stream)) return -1;
                break;
            }
            file->position++;
            if (c == '\n') break;
            char byte = static_cast<char>(c);
            if (!AppendLine(file, &n, &byte, 1)) return -1;
            begin = stream->_IO_read_ptr;
            end = stream->_IO_read_end;
        }
    }
    if (n == 0) return 1;
    if (char* cr = static_cast<char*>(std::memchr(file->line, '\r', n))) {
        char* out = cr;
        for (const char* in = cr; in < file->line + n; in++)
            if (*in != '\r') *out++ = *in;
        n = static_cast<size_t>(out - file->line);
    }
    *text = file->line;
    *length = n;
    return 1;
}

}  // namespace

int OsReadLineDirect(qzPlatformFile* file, const char** text, size_t* length, size_t limit) {
    if (!file || !file->stream || file->window || file->memory || file->lastWasWrite) return 0;
    *text = "";
    *length = 0;
    // The line feed is looked for in the stdio buffer itself, through the fields that stdio's own
    // unlocked getc reads (a platform file is used by one thread at a time): a line that lies
    // wholly in the buffer and has no carriage return is given from there without a copy. The
    // buffer's consumed bytes stay as they were, since a seek may read them again.
    FILE* stream = file->stream;
    // A stream that failed to read before gives no line, as a failed read gives none.
    if (ferror_unlocked(stream)) return -1;
    const char* begin = stream->_IO_read_ptr;
    const char* end = stream->_IO_read_end;
    const bool limited = static_cast<size_t>(end - begin) >= limit;
    if (limited) end = begin + limit;
    bool returnBefore = false;
    const char* lf = FindLineFeed(begin, end, &returnBefore);
    if (!lf || returnBefore) return ReadLineGathered(file, begin, end, lf, limited, limit, text, length);
    size_t n = static_cast<size_t>(lf - begin);
    stream->_IO_read_ptr += n + 1;
    file->position += static_cast<int64_t>(n + 1);
    *text = begin;
    *length = n;
    return 1;
}

namespace {

bool IsPlainStream(const qzPlatformFile* file) { return file && file->stream && !file->window && !file->memory; }

// The pieces of a kernel copy: small enough that stop is asked often, also on a slow disk.
constexpr size_t kKernelCopyPiece = size_t{1} << 24;

// Copies by the kernel's copy_file_range, which needs no pass through the process and may share
// blocks. 1 at the source's end, -1 when the destination cannot take more, -2 when stop answered
// true, 0 when the file systems or the kernel do not copy this way (what was copied so far stays).
int KernelCopy(int from, int to, uint64_t* copied, bool (*stop)()) {
    for (;;) {
        if (stop && stop()) return -2;
        ssize_t n = copy_file_range(from, nullptr, to, nullptr, kKernelCopyPiece, 0);
        if (n > 0) {
            *copied += static_cast<uint64_t>(n);
        } else if (n == 0) {
            return 1;
        } else if (errno != EINTR) {
            return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? -1 : 0;
        }
    }
}

// Copies by reads and writes of 1 MB (of 16 KB without the memory for that): 1 at the source's end
// or when it cannot be read further, -1 when writing failed, -2 when stop answered true.
int BlockCopy(int from, int to, uint64_t* copied, bool (*stop)()) {
    constexpr size_t kBlock = size_t{1} << 20;
    std::unique_ptr<char[]> large(new (std::nothrow) char[kBlock]);
    char small[16384];
    char* block = large ? large.get() : small;
    const size_t size = large ? kBlock : sizeof small;
    for (;;) {
        if (stop && stop()) return -2;
        ssize_t got = read(from, block, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 1;
        for (ssize_t put = 0; put < got;) {
            ssize_t n = write(to, block + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *copied += static_cast<uint64_t>(put);
                return -1;
            }
            put += n;
        }
        *copied += static_cast<uint64_t>(got);
    }
}

}  // namespace

int OsCopyFileData(qzPlatformFile* in, qzPlatformFile* out, uint64_t* copied, bool (*stop)()) {
    *copied = 0;
    if (!IsPlainStream(in) || !IsPlainStream(out) || in->lastWasWrite || out->lastWasWrite) return 0;
    int from = fileno(in->stream), to = fileno(out->stream);
    struct stat st;
    if (from < 0 || to < 0 || fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The descriptors start where the files stand, whatever their streams have read ahead.
    if (lseek(from, static_cast<off_t>(in->position), SEEK_SET) < 0 ||
        lseek(to, static_cast<off_t>(out->position), SEEK_SET) < 0)
        return 0;
    int result = KernelCopy(from, to, copied, stop);
    // Where the kernel does not copy, plain reads and writes go on from where it stopped.
    if (result == 0) result = BlockCopy(from, to, copied, stop);
    // The streams were passed by: their positions follow what was copied.
    in->position += static_cast<int64_t>(*copied);
    out->position += static_cast<int64_t>(*copied);
    return result;
}

int OsGetC(qzPlatformFile* file) {
    unsigned char c;
    return OsReadFile(file, &c, 1) == 1 ? c : -1;
}

size_t OsWriteFile(qzPlatformFile* file, const void* buffer, size_t count) {
    if (!file || !file->stream || file->window || !buffer || count == 0) return 0;
    SwitchDirection(file, true);
    size_t put = std::fwrite(buffer, 1, count, file->stream);
    file->position += static_cast<int64_t>(put);
    return put;
}

int OsPutC(qzPlatformFile* file, int byte) {
    unsigned char c = static_cast<unsigned char>(byte);
    return OsWriteFile(file, &c, 1) == 1 ? 1 : 0;
}

int OsFlushFile(qzPlatformFile* file) {
    if (file && file->stream && std::fflush(file->stream) != 0) return 0;
    return 1;
}

int OsTruncateFile(qzPlatformFile* file, int64_t size) {
    if (!file || !file->stream || file->window || size < 0) return 0;
    // What the stream still holds unwritten belongs past the cut; its error state goes with it.
    __fpurge(file->stream);
    clearerr(file->stream);
    if (file->pipe || ftruncate(file->fd, static_cast<off_t>(size)) != 0) return 0;
    if (fseeko(file->stream, static_cast<off_t>(size), SEEK_SET) != 0) return 0;
    file->position = size;
    file->lastWasWrite = 0;
    return 1;
}

int OsEof(qzPlatformFile* file) {
    if (file->pipe) {
        // The end of a stream is a read that gives nothing: the next byte is looked at and put back.
        SwitchDirection(file, false);
        int c = std::getc(file->stream);
        if (c == EOF) return std::feof(file->stream) ? 1 : 0;
        std::ungetc(c, file->stream);
        return 0;
    }
    if (file->size > file->position) return 0;
    // A plain file may have grown since its size was taken: its end is where it ends now.
    struct stat st;
    if (!file->window && !file->memory && file->fd >= 0 && fstat(file->fd, &st) == 0)
        file->size = static_cast<int64_t>(st.st_size);
    return file->size > file->position ? 0 : 1;
}

void OsStatToFileInfo(const struct stat* st, const char* name, qzFileInfo* info) {
    static const struct {
        mode_t posix;
        uint32_t engine;
    } kBits[] = {
        {S_IRUSR, QZ_PROT_READ_USR}, {S_IWUSR, QZ_PROT_WRITE_USR}, {S_IXUSR, QZ_PROT_EXECUTE_USR},
        {S_IRGRP, QZ_PROT_READ_GRP}, {S_IWGRP, QZ_PROT_WRITE_GRP}, {S_IXGRP, QZ_PROT_EXECUTE_GRP},
        {S_IROTH, QZ_PROT_READ_OTH}, {S_IWOTH, QZ_PROT_WRITE_OTH}, {S_IXOTH, QZ_PROT_EXECUTE_OTH},
    };
    info->isDirectory = S_ISDIR(st->st_mode) ? 1 : 0;
    info->size = static_cast<int64_t>(st->st_size);
    info->protection = 0;
    for (const auto& b : kBits)
        if (st->st_mode & b.posix) info->protection |= b.engine;
    info->accessTime = static_cast<int64_t>(st->st_atime);
    info->modifyTime = static_cast<int64_t>(st->st_mtime);
    info->changeTime = static_cast<int64_t>(st->st_ctime);
    info->name = name;
}

int OsExamineFile(qzPlatformFile* file, qzFileInfo* info) {
    struct stat st;
    std::memset(&st, 0, sizeof(st));
    if (file->stream && fstat(file->fd, &st) != 0) return 0;
    OsStatToFileInfo(&st, file->name, info);
    if (file->window) {
        info->isDirectory = 0;
        info->size = file->size;
    }
    return 1;
}
