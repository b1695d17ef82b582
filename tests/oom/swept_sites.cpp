/*
 * Keeps a set of swept allocation-site keys in step with an append-only file shared by parallel
 * sweeps. HoldSweptSites takes an exclusive flock and parses only the bytes past readTo into
 * `keys`; the caller chooses while holding the lock, and ReleaseSweptSites appends the new keys
 * and unlocks, so each Hold needs its Release. With no file (fd -1), the set belongs to this sweep
 * alone and no lock is taken. ReadAllocationSites separately reads a run's sites file into a
 * vector in allocation order.
 */
#include "oom/swept_sites.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// The keys of the text, one per line; a line cut short (a sweep still writing) is left for later
// and its bytes not counted as read.
size_t ParseKeys(const std::string& text, std::unordered_set<uint64_t>* keys) {
    size_t used = 0;
    // Returns the bytes through the last newline: for "a\nb" it returns 2, so "b" is read again
    // from readTo by the next Hold. A line strtoull cannot parse is skipped but still counted as
    // read.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', used)) {
        std::string line = text.substr(used, end - used);
        char* stop = nullptr;
        uint64_t key = std::strtoull(line.c_str(), &stop, 16);
        if (stop && stop != line.c_str()) keys->insert(key);
        used = end + 1;
    }
    return used;
}

}  // namespace

bool OpenSweptSites(SweptSites* sites, const std::string& path, std::string* error) {
    sites->fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sites->fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CloseSweptSites(SweptSites* sites) {
    if (sites->fd >= 0) close(sites->fd);
    sites->fd = -1;
}

void HoldSweptSites(SweptSites* sites) {
    if (sites->fd < 0) return;
    while (flock(sites->fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text;
    char buffer[65536];
    // Starting at readTo reads only what was appended since the last Hold.
    for (uint64_t at = sites->readTo;;) {
        ssize_t n = pread(sites->fd, buffer, sizeof buffer, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    sites->readTo += ParseKeys(text, &sites->keys);
}

void ReleaseSweptSites(SweptSites* sites, const std::vector<uint64_t>& taken) {
    std::string text;
    // Keys join the set even without a file, so a sweep alone still remembers them.
    for (uint64_t key : taken) {
        sites->keys.insert(key);
        char line[24];
        std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(key));
        text += line;
    }
    if (sites->fd < 0) return;
    // Appended whole under the lock; the next Hold reads them back with the rest.
    for (size_t at = 0; at < text.size();) {
        ssize_t n = write(sites->fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    flock(sites->fd, LOCK_UN);
}

std::vector<uint64_t> ReadAllocationSites(const std::string& path) {
    std::vector<uint64_t> sites;
    std::ifstream in(path);
    // A line that does not parse gives 0 rather than being dropped, so every later site keeps its
    // index.
    for (std::string line; std::getline(in, line);) sites.push_back(std::strtoull(line.c_str(), nullptr, 16));
    return sites;
}
