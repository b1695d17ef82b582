// Files that are not plain files, made in a test's own folder: a null character device, a folder
// in which no file can be made, also by root (who passes over permission bits), and the other end
// of a named pipe.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace qztest {

// Makes a character device at path that works as the system's null device (major 1, minor 3):
// writes vanish, reads give nothing. False where devices cannot be made (not root, a file system
// mounted without devices).
inline bool MakeNullDevice(const std::string& path) {
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
    // A file system mounted "nodev" makes the node but refuses to open it.
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) {
        unlink(path.c_str());
        return false;
    }
    close(fd);
    return true;
}

// A folder in which no file can be made while this lives: its write permission is taken away and,
// since root passes over that, it is marked immutable as well. The files already in it can still
// be written. Ready() is false where neither holds (root on a file system without the flag).
class FrozenFolder {
public:
    explicit FrozenFolder(const std::string& path) : path_(path) {
        chmod(path.c_str(), 0555);
        immutable_ = SetImmutable(true);
        const std::string probe = path + "/.probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        } else {
            ready_ = true;
        }
    }
    ~FrozenFolder() {
        if (immutable_) SetImmutable(false);
        chmod(path_.c_str(), 0755);
    }
    FrozenFolder(const FrozenFolder&) = delete;
    FrozenFolder& operator=(const FrozenFolder&) = delete;
    bool Ready() const { return ready_; }

private:
    bool SetImmutable(bool on) {
        int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return done;
    }

    std::string path_;
    bool immutable_ = false;
    bool ready_ = false;
};

// The other end of a named pipe, served by a thread until Stop: a writer that gives its data and
// closes, a writer that opens and gives nothing, a reader that takes everything until the writer
// closes, or nobody (no thread). The thread allocates nothing while it serves (what a reader
// takes goes into room made before, at most `room` bytes), so that a test that counts the
// allocations of a command sees only the command's.
enum class Peer { kNone, kWriter, kSilentWriter, kReader };

class PipePeer {
public:
    PipePeer(const std::string& path, Peer peer, const std::string& data, size_t room = size_t{8} << 20)
        : path_(path), data_(data) {
        if (peer == Peer::kReader) received_.resize(room);
        if (peer != Peer::kNone) thread_ = std::thread([this, peer] { Run(peer); });
    }
    ~PipePeer() { Stop(); }
    PipePeer(const PipePeer&) = delete;
    PipePeer& operator=(const PipePeer&) = delete;
    // Ends the thread; what a reader took.
    std::string Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return received_.substr(0, taken_);
    }

private:
    void Run(Peer peer) {
        // A reader that goes makes a write fail instead of ending the test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        int fd = -1;
        if (peer == Peer::kReader) {
            fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[65536];
            // A reader that opened first sees the end only once a writer came and went.
            while (!stop_ && fd >= 0) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EAGAIN) continue;
                if (n <= 0) break;
                Keep(buffer, size_t(n));
            }
            // What a writer that went already gave is taken too.
            for (ssize_t n; stop_ && fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) Keep(buffer, size_t(n));
        } else {
            while (!stop_ && (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (size_t done = 0; !stop_ && fd >= 0 && peer == Peer::kWriter && done < data_.size();) {
                pollfd p = {fd, POLLOUT, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                ssize_t n = write(fd, data_.data() + done, data_.size() - done);
                if (n < 0 && errno == EAGAIN) continue;
                if (n <= 0) break;
                done += size_t(n);
            }
            while (!stop_ && peer == Peer::kSilentWriter) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd >= 0) close(fd);
    }

    void Keep(const char* bytes, size_t n) {
        n = std::min(n, received_.size() - taken_);
        std::memcpy(&received_[taken_], bytes, n);
        taken_ += n;
    }

    std::string path_, data_, received_;
    size_t taken_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qztest
