#include "oom/slice_budget.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool OpenSliceBudget(SliceBudget* budget, const std::string& path, double seconds, std::string* error) {
    budget->seconds = seconds;
    budget->spent = 0;
    budget->fd = -1;
    if (path.empty()) return true;
    // The folder of the records is made by the first sweep that needs it.
    if (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
        mkdir(path.substr(0, slash).c_str(), 0755);
    budget->fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (budget->fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CloseSliceBudget(SliceBudget* budget) {
    if (budget->fd >= 0) close(budget->fd);
    budget->fd = -1;
}

double SliceSpent(const SliceBudget& budget) {
    if (budget.fd < 0) return budget.spent;
    // Each charge is one short line appended by a single write, so a reader sees whole lines; a
    // line still without its end is left out.
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(budget.fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    double spent = 0;
    for (size_t used = 0, end; (end = text.find('\n', used)) != std::string::npos; used = end + 1)
        spent += std::strtod(text.c_str() + used, nullptr);
    return spent;
}

void ChargeSlice(SliceBudget* budget, double seconds) {
    budget->spent += seconds;
    if (budget->fd < 0) return;
    char line[64];
    int length = std::snprintf(line, sizeof line, "%.6f\n", seconds);
    while (write(budget->fd, line, static_cast<size_t>(length)) < 0 && errno == EINTR) {
    }
}
