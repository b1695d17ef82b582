#include "platform/os_large_alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "platform/os_alloc.h"

void OsAdviseHugePages(void* block, size_t size) {
    // Only whole huge pages inside the block: the advice never reaches memory around it.
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kOsHugePageBytes - 1) & ~(kOsHugePageBytes - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kOsHugePageBytes - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void* OsAllocLarge(size_t size, int clear) {
    if (size < 2 * kOsHugePageBytes) return OsAlloc(size, clear);
    // Aligned to a huge page and rounded up to whole ones, so that no part of the block is left
    // on small pages (a fault every 4 KB) by an unaligned head or tail.
    const size_t rounded = (size + kOsHugePageBytes - 1) & ~(kOsHugePageBytes - 1);
    void* block = OsAllocAligned(kOsHugePageBytes, rounded);
    if (!block) return nullptr;
    OsAdviseHugePages(block, rounded);
    if (clear) std::memset(block, 0, size);
    return block;
}
