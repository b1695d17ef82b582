/*
 * Forwards each request to the C heap, but first asks the fail hook when one is installed, so any
 * allocation can be turned into a null return. The hook sits in an atomic, so a test may install
 * or remove it while other threads allocate.
 */
#include "platform/os_alloc.h"

#include <atomic>
#include <cstdlib>

static std::atomic<qzAllocFailHook> gFailHook{nullptr};

void* OsAlloc(size_t size, int clear) {
    if (size == 0) return nullptr;
    qzAllocFailHook hook = gFailHook.load(std::memory_order_relaxed);
    if (hook && hook(size)) return nullptr;
    return clear ? std::calloc(size, 1) : std::malloc(size);
}

void* OsAllocAligned(size_t alignment, size_t size) {
    if (size == 0) return nullptr;
    qzAllocFailHook hook = gFailHook.load(std::memory_order_relaxed);
    if (hook && hook(size)) return nullptr;
    return std::aligned_alloc(alignment, size);
}

void OsFree(void* block) { std::free(block); }

void* OsRealloc(void* block, size_t size) {
    // A zero size frees and returns null before the hook is asked, so an installed hook never
    // makes a release fail.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    qzAllocFailHook hook = gFailHook.load(std::memory_order_relaxed);
    if (hook && hook(size)) return nullptr;
    return std::realloc(block, size);
}

void OsSetAllocFailHook(qzAllocFailHook hook) { gFailHook.store(hook); }
