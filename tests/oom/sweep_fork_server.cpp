/*
 * Runs the player runs of an allocation-failure sweep from a forked server process.
 * StartOomForkServer forks a child that loops in Serve, reading fixed-size RunRequest records from
 * a socket pair, forking one run per request and sending back two RunReply records: the run's
 * process id, then its wait status and processor time. The sweep calls OomForkRun to send a
 * request and read the first reply, then OomWaitForkRun to read the second. Replies arrive in
 * order on one stream, so each OomForkRun needs its wait before the next request, or the next read
 * finds a kind-1 reply and reports the server gone. StopOomForkServer closes the socket, which
 * ends Serve's read loop, and reaps the server.
 */
#include "oom/sweep_fork_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr size_t kPathRoom = 1024;
// At most this many extra assignments per run; OomForkRun rejects a longer list.
constexpr int kEnvSlots = 8;

// A request as it crosses the socket: fixed fields, so that the server reads it into static
// storage and allocates nothing (every run inherits the server's heap).
struct RunRequest {
    char out[kPathRoom];
    char err[kPathRoom];
    char env[kEnvSlots][kPathRoom];  // "NAME=value", or empty
};

struct RunReply {
    int32_t kind;  // 0: the run's process id follows, 1: its wait status
    int32_t value;
    int64_t cpuMicroseconds;  // with kind 1: the processor time the run took, its own and its children's
};

// Loops until all `size` bytes have arrived; end of stream, even partway through, returns false,
// which is how Serve learns the sweep has closed its end.
bool ReadWhole(int fd, void* to, size_t size) {
    char* p = static_cast<char*>(to);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
bool SendWhole(int fd, const void* from, size_t size) {
    const char* p = static_cast<const char*>(from);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool IsSweepVariable(const char* entry) {
    return std::strncmp(entry, "QZ_OOM_", 7) == 0 || std::strncmp(entry, "QZ_ALLOC_", 9) == 0;
}

// The scan restarts from the top after each unsetenv, because removing a variable shifts environ's
// entries under the loop's pointer.
void ClearSweepVariables() {
    for (bool again = true; again;) {
        again = false;
        for (char** e = environ; *e; e++) {
            if (!IsSweepVariable(*e)) continue;
            char name[256];
            size_t length = std::strcspn(*e, "=");
            if (length >= sizeof name) length = sizeof name - 1;
            std::memcpy(name, *e, length);
            name[length] = '\0';
            unsetenv(name);
            again = true;
            break;
        }
    }
}

// When open already returns `fd` (it was free), no dup2 is needed; otherwise the new descriptor is
// moved onto `fd` and closed.
bool Redirect(int fd, const char* path, int flags) {
    int opened = open(path, flags, 0600);
    if (opened < 0) return false;
    if (opened != fd) {
        if (dup2(opened, fd) < 0) return false;
        close(opened);
    }
    return true;
}

// Runs in the forked child. The socket copy is closed, and the child leads its own process group
// so the whole run can be signalled as one. The sweep's variables are cleared before the run's own
// are put in, so a QZ_ALLOC_ assignment in the request survives. putenv keeps pointers into the
// child's copy of the static request, which nothing overwrites. std::exit runs exit handlers and
// flushes streams as a return from main would.
[[noreturn]] void StartRun(int socket, const RunRequest& request, OomRunFunction run, int argc, char** argv) {
    close(socket);
    setpgid(0, 0);
    if (!Redirect(0, "/dev/null", O_RDONLY) || !Redirect(1, request.out, O_WRONLY | O_CREAT | O_TRUNC) ||
        !Redirect(2, request.err, O_WRONLY | O_CREAT | O_TRUNC))
        _exit(127);
    ClearSweepVariables();
    for (const char* assignment : request.env)
        if (assignment[0]) putenv(const_cast<char*>(assignment));
    std::exit(run(argc, argv));
}

// setpgid is called in both parent and child so the group exists whichever runs first. If fork
// fails, the first reply carries -1, and the second still follows with status -1, so the sweep
// always gets two replies. _exit skips the exit handlers and stream buffers inherited from the
// test binary.
[[noreturn]] void Serve(int socket, OomRunFunction run, int argc, char** argv) {
    static RunRequest request;
    while (ReadWhole(socket, &request, sizeof request)) {
        pid_t pid = fork();
        if (pid == 0) StartRun(socket, request, run, argc, argv);
        if (pid > 0) setpgid(pid, pid);
        RunReply started = {0, pid > 0 ? pid : -1, 0};
        if (!SendWhole(socket, &started, sizeof started)) break;
        int status = -1;
        rusage usage{};
        if (pid > 0)
            while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
        RunReply ended = {1, status, OomCpuMicroseconds(usage)};
        if (!SendWhole(socket, &ended, sizeof ended)) break;
    }
    _exit(0);
}

// The string and its terminator must fit: 1023 characters fit, 1024 do not.
bool CopyField(char* to, const std::string& from) {
    if (from.size() >= kPathRoom) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

// Widens before adding, then scales seconds to microseconds: 1 s user plus 0.5 s system with no
// microseconds gives 1500000.
int64_t OomCpuMicroseconds(const rusage& usage) {
    return (static_cast<int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// SOCK_CLOEXEC keeps both ends out of any program a run executes. Each side then closes the
// other's end, so that when one process is gone, reads on the remaining end see end of stream.
bool StartOomForkServer(OomForkServer* server, OomRunFunction run, int argc, char** argv) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // Output still buffered here would be written again by every run.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        Serve(ends[1], run, argc, argv);
    }
    close(ends[1]);
    server->pid = pid;
    server->socket = ends[0];
    return true;
}

// Closing first makes Serve's read fail, so the server exits and waitpid can return.
void StopOomForkServer(OomForkServer* server) {
    if (server->socket >= 0) close(server->socket);
    if (server->pid > 0)
        while (waitpid(server->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    server->socket = -1;
    server->pid = -1;
}

pid_t OomForkRun(const OomForkServer& server, const std::string& out, const std::string& err,
                 const std::vector<std::string>& env, std::string* error) {
    static RunRequest request;
    // Zeroing leaves unused environment slots empty, and StartRun skips empty slots.
    std::memset(&request, 0, sizeof request);
    bool fits = env.size() <= kEnvSlots && CopyField(request.out, out) && CopyField(request.err, err);
    for (size_t i = 0; fits && i < env.size(); i++) fits = CopyField(request.env[i], env[i]);
    if (!fits) {
        *error = "a path or variable of the run is too long for the fork server";
        return -1;
    }
    RunReply reply;
    if (!SendWhole(server.socket, &request, sizeof request) || !ReadWhole(server.socket, &reply, sizeof reply) ||
        reply.kind != 0) {
        *error = "the fork server is gone";
        return -1;
    }
    if (reply.value <= 0) {
        *error = "the fork server cannot fork";
        // The server still sends its kind-1 reply after a failed fork; reading it here keeps the
        // stream in step.
        OomWaitForkRun(server, 0, nullptr, nullptr);
        return -1;
    }
    return reply.value;
}

// The remaining time is recomputed from the monotonic clock on each pass, so an EINTR does not
// lengthen the wait. The +1 ms keeps poll from rounding a short remainder such as 0.4 ms to zero
// and spinning. A timeout leaves the reply unread for a later call. A failed read or a wrong kind
// returns true with status -1.
bool OomWaitForkRun(const OomForkServer& server, double seconds, int* status, double* cpuSeconds) {
    int ignored;
    if (!status) status = &ignored;
    *status = -1;
    if (cpuSeconds) *cpuSeconds = 0;
    if (seconds > 0) {
        pollfd p = {server.socket, POLLIN, 0};
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            double left = seconds - (now.tv_sec - start.tv_sec) - (now.tv_nsec - start.tv_nsec) / 1e9;
            if (left <= 0) return false;
            int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) return false;
        }
    }
    RunReply reply;
    if (!ReadWhole(server.socket, &reply, sizeof reply) || reply.kind != 1) return true;
    *status = reply.value;
    if (cpuSeconds) *cpuSeconds = reply.cpuMicroseconds / 1e6;
    return true;
}
