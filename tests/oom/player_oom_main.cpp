// The player's test binary: the player itself with the allocation-failure test mode. Started
// plainly it sweeps its own invocation (oom/oom_sweep.h), running itself once per failing
// allocation, and then runs the invocation as asked; the runs of the sweep get these variables:
//
//   QZ_ALLOC_FAIL=N          fail the Nth allocation (OsAlloc, the VM's blocks and `new` alike)
//   QZ_ALLOC_FAIL_MODE=from  ... and every allocation after it ("once", the default: only the Nth)
//   QZ_ALLOC_COUNT=path      write "<allocations> <failed> <1 if the first failed in shutdown>
//                            <the first error a command signalled after it, or 0> <1 if that one
//                            was raised, 0 if it was only stored as the last error>" to path at exit
//   QZ_ALLOC_TRACE=path      write the stack of the first failed allocation to path
//   QZ_ALLOC_TRACE_RAW=1     ... as return addresses, one "0x..." a line, which the sweep names
//                            only for a run it reports (naming them costs more than a short run)
//   QZ_ALLOC_SITES=path      write the site of every counted allocation to path, one line each in
//                            the order of the count: 16 hexadecimal digits, a digest of its stack
//
// The test binary learns the error a command signals from the VM's runtime link: it puts a
// function of its own before the runtime's signalError there (vm/vm_runtime_link.h).
//
// QZ_OOM_SWEEP=0 runs the player plainly, without the sweep, as does a run in real windows.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "oom/alloc_fault_new.h"
#include "oom/oom_sweep.h"
#include "platform/os_alloc.h"
#include "platform/os_alloc_fault.h"
#include "player/startup.h"
#include "runtime/runtime.h"
#include "vm/vm_object.h"
#include "vm/vm_runtime_link.h"

namespace {

char gCountPath[4096];
char gTracePath[4096];
bool gTraceRaw = false;
std::atomic<bool> gTraced{false};
// Whether the first failed allocation came while the player was shutting down.
std::atomic<int> gFailedInShutdown{0};
// The first error a command signalled after the failed allocation, and whether it was raised: a
// script with error trapping off only finds it as its last error, and may never print it.
std::atomic<int> gSignalledError{0};
std::atomic<int> gSignalledRaised{0};

void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Writes the stack of the calling thread; runs inside an allocation, so it allocates nothing
// that is counted.
void WriteTrace() {
    int fd = open(gTracePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    void* frames[64];
    int count = backtrace(frames, 64);
    if (gTraceRaw) {
        for (int i = 2; i < count; i++) {
            char line[32];
            int n = std::snprintf(line, sizeof line, "%p\n", frames[i]);
            WriteAll(fd, line, static_cast<size_t>(n));
        }
        close(fd);
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    for (int i = 2; i < count; i++) {
        char line[1024];
        // Return addresses point after the call.
        __sanitizer_symbolize_pc(static_cast<char*>(frames[i]) - 1, "%f %s:%l", line, sizeof line);
        WriteAll(fd, line, std::strlen(line));
        WriteAll(fd, "\n", 1);
    }
#else
    if (count > 2) backtrace_symbols_fd(frames + 2, count - 2, fd);
#endif
    close(fd);
}

// The thread the player runs its script on, the one thread that reads and writes the VM's runtime
// link (vm/vm_runtime_link.h).
pthread_t gPlayerThread;
// What the runtime installed to signal a command's error, which NoteSignalledError passes every
// error on to.
int (*gRuntimeSignalError)(VmState* state, int code) = nullptr;

// Takes the place of the runtime's signalError in the VM's runtime link: notes the first error a
// command signals after the failed allocation and whether error trapping raises it (a script with
// trapping off only finds it as its last error), then signals it as the runtime does.
int NoteSignalledError(VmState* state, int code) {
    int none = 0;
    if (gTraced.load() && gSignalledError.compare_exchange_strong(none, code)) gSignalledRaised = IsExitOnError();
    return gRuntimeSignalError(state, code);
}

// Puts NoteSignalledError in front of whatever signals errors now: the runtime installs its own
// as it starts and the VM's default as it shuts down. Called at every allocation the player's own
// thread makes, which comes long before its script calls a command.
void WatchSignalledErrors() {
    if (!pthread_equal(pthread_self(), gPlayerThread) || vmRuntime.signalError == NoteSignalledError) return;
    gRuntimeSignalError = vmRuntime.signalError ? vmRuntime.signalError : VmDefaultSignalError;
    vmRuntime.signalError = NoteSignalledError;
}

// The program's own code, which it runs at the addresses it was linked at: frames there need no
// look-up of the library they lie in.
extern "C" char __executable_start[], etext[];

// QZ_ALLOC_SITES: where the site of every counted allocation goes, one line each in the order of
// the count, gathered in a buffer that the count's lock guards.
int gSitesFd = -1;
std::mutex gSitesLock;
char gSitesBuffer[1 << 16];
size_t gSitesBuffered = 0;
bool gSitesFlushed = false;  // after the exit's flush every line is written at once

// Where the player was entered from (EnterPlayer): the frames from there down belong to how the
// run was started, a fork of the sweep's server or a process of its own.
std::atomic<void*> gPlayerCaller{nullptr};

// The site of the calling allocation: a digest (FNV-1a) of its stack from the caller of
// CheckAllocation down to the player's entry, each return address taken relative to the program or
// library it lies in, so that runs in other processes give the same site the same digest.
uint64_t AllocationSite() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    void* const caller = gPlayerCaller.load(std::memory_order_relaxed);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t word) {
        for (int b = 0; b < 8; b++) {
            h ^= (word >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    // frames[0] is this function, frames[1] CheckAllocation.
    for (int i = 2; i < count && frames[i] != caller; i++) {
        uintptr_t at = reinterpret_cast<uintptr_t>(frames[i]);
        if (at < reinterpret_cast<uintptr_t>(__executable_start) || at >= reinterpret_cast<uintptr_t>(etext)) {
            Dl_info info;
            if (dladdr(frames[i], &info) && info.dli_fbase) {
                at -= reinterpret_cast<uintptr_t>(info.dli_fbase);
                for (const char* c = info.dli_fname ? info.dli_fname : ""; *c; c++) mix(static_cast<unsigned char>(*c));
            }
        }
        mix(at);
    }
    return h;
}

// Appends a site line; the caller holds gSitesLock.
void WriteSiteLocked(uint64_t site) {
    char line[24];
    int n = std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(site));
    if (gSitesFlushed) {
        WriteAll(gSitesFd, line, static_cast<size_t>(n));
        return;
    }
    if (gSitesBuffered + static_cast<size_t>(n) > sizeof gSitesBuffer) {
        WriteAll(gSitesFd, gSitesBuffer, gSitesBuffered);
        gSitesBuffered = 0;
    }
    std::memcpy(gSitesBuffer + gSitesBuffered, line, static_cast<size_t>(n));
    gSitesBuffered += static_cast<size_t>(n);
}

int CheckAllocation(size_t size) {
    WatchSignalledErrors();
    int fail;
    if (gSitesFd >= 0) {
        // The stack is walked before the lock is taken: walking it may wait for the dynamic
        // loader's lock, which a thread loading a library holds while it allocates.
        const uint64_t site = AllocationSite();
        std::lock_guard<std::mutex> hold(gSitesLock);
        const uint64_t before = OsAllocFaultCount();
        fail = OsAllocFaultCheck(size);
        // An allocation of a paused thread is not counted and has no line.
        if (OsAllocFaultCount() != before) WriteSiteLocked(site);
    } else {
        fail = OsAllocFaultCheck(size);
    }
    if (fail && !gTraced.exchange(true)) {
        gFailedInShutdown = IsShuttingDown();
        if (gTracePath[0]) WriteTrace();
    }
    return fail;
}

void WriteCount() {
    if (gSitesFd >= 0) {
        std::lock_guard<std::mutex> hold(gSitesLock);
        WriteAll(gSitesFd, gSitesBuffer, gSitesBuffered);
        gSitesBuffered = 0;
        gSitesFlushed = true;
    }
    if (!gCountPath[0]) return;
    char text[96];
    int n =
        std::snprintf(text, sizeof text, "%llu %llu %d %d %d\n", static_cast<unsigned long long>(OsAllocFaultCount()),
                      static_cast<unsigned long long>(OsAllocFaultsInjected()), gFailedInShutdown.load(),
                      gSignalledError.load(), gSignalledRaised.load());
    int fd = open(gCountPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    WriteAll(fd, text, static_cast<size_t>(n));
    close(fd);
}

void CopyPath(char* to, const char* from) {
    if (from && std::strlen(from) < 4096) std::strcpy(to, from);
}

// Starts the test mode as the environment asks; false when it asks for none.
bool StartAllocFaultsFromEnvironment() {
    const char* fail = std::getenv("QZ_ALLOC_FAIL");
    const char* mode = std::getenv("QZ_ALLOC_FAIL_MODE");
    CopyPath(gCountPath, std::getenv("QZ_ALLOC_COUNT"));
    CopyPath(gTracePath, std::getenv("QZ_ALLOC_TRACE"));
    const char* raw = std::getenv("QZ_ALLOC_TRACE_RAW");
    gTraceRaw = raw && std::strcmp(raw, "1") == 0;
    uint64_t n = fail ? std::strtoull(fail, nullptr, 10) : 0;
    if (!n && !gCountPath[0]) return false;
    if (const char* sites = std::getenv("QZ_ALLOC_SITES"))
        gSitesFd = open(sites, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    qzAllocFaultMode m = !n                                       ? QZ_ALLOC_FAULT_COUNT
                         : mode && std::strcmp(mode, "from") == 0 ? QZ_ALLOC_FAULT_FROM
                                                                  : QZ_ALLOC_FAULT_ONCE;
    // Resolve the stack walker now: its first call loads a library.
    void* frame;
    backtrace(&frame, 1);
    gPlayerThread = pthread_self();
    std::atexit(WriteCount);
    OsStartAllocFaults(m, n);
    OsSetAllocFailHook(CheckAllocation);
    VmSetAllocFailHook(CheckAllocation);
    SetNewAllocCheck(CheckAllocation);
    return true;
}

// Whether the run shows real windows: those are driven from outside (a window tool types,
// clicks, grabs and ends the player at moments of its own), which no swept run can repeat.
bool InRealWindows() {
    const char* driver = std::getenv("QUARNELIX_DRIVER");
    if (driver && *driver) return std::strcmp(driver, "headless") != 0;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

// Runs the player, noting where it was entered from for AllocationSite.
__attribute__((noinline)) int EnterPlayer(int argc, char** argv) {
    gPlayerCaller = __builtin_return_address(0);
    return RunPlayer(argc, argv);
}

// One run of a sweep, forked by the sweep's server with the run's variables set.
int RunSweptPlayer(int argc, char** argv) {
    StartAllocFaultsFromEnvironment();
    return EnterPlayer(argc, argv);
}

// The player that runs an invocation plainly: the player itself (QZ_PLAYER_BINARY, built beside
// this program), so that what the end-to-end tests check of a plain run is checked of the player
// users run, with the sanitizers' own `new` (this program replaces it); "" when this program is not
// the one built (a copy with an applet linked to it, which must run itself).
std::string PlainPlayer() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec || self != std::filesystem::path(QZ_OOM_BINARY) || access(QZ_PLAYER_BINARY, X_OK) != 0) return "";
    return QZ_PLAYER_BINARY;
}

}  // namespace

int main(int argc, char** argv) {
    if (StartAllocFaultsFromEnvironment()) return EnterPlayer(argc, argv);
    const char* sweep = std::getenv("QZ_OOM_SWEEP");
    if (!(sweep && std::strcmp(sweep, "0") == 0) && !InRealWindows())
        return OomSweepMain(argc, argv, RunSweptPlayer, PlainPlayer);
    const std::string plain = PlainPlayer();
    if (!plain.empty()) {
        execv(plain.c_str(), argv);
        std::perror(plain.c_str());
    }
    return RunPlayer(argc, argv);
}
