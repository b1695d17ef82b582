// Files that are not plain files, made in a test's own folder: a null character device and a
// folder in which no file can be made, also by root (who passes over permission bits).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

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

}  // namespace qztest
