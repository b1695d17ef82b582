#include "platform/os_large_alloc.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "platform/os_alloc.h"

static constexpr size_t kHugePage = size_t{2} << 20;

void OsAdviseHugePages(void* block, size_t size) {
    // Only whole huge pages inside the block: the advice never reaches memory around it.
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void* OsAllocLarge(size_t size, int clear) {
    if (size < 2 * kHugePage) return OsAlloc(size, clear);
    // Aligned to a huge page and rounded up to whole ones, so that no part of the block is left
    // on small pages (a fault every 4 KB) by an unaligned head or tail.
    const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* block = OsAllocAligned(kHugePage, rounded);
    if (!block) return nullptr;
    OsAdviseHugePages(block, rounded);
    if (clear) std::memset(block, 0, size);
    return block;
}
