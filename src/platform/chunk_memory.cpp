// Registry of memory blocks reachable through memory chunk names.
#include "platform/chunk_memory.h"

#include <map>
#include <mutex>

namespace {

// This one mutex guards both the block registry and the list of holds, so a hold is found and
// linked in one locked step.
std::mutex registryMutex;
// Keys are block start addresses and values their sizes; registering the same address again
// replaces the size.
std::map<uintptr_t, uint64_t>& Registry() {
    static std::map<uintptr_t, uint64_t> blocks;
    return blocks;
}
// The holds of open files, linked through their records.
qzChunkMemoryHold* gHolds = nullptr;

// Checks the block with the greatest start not above address: a block at 1000 of 100 bytes accepts
// address 1080 with size 20 but not 21.
const unsigned char* FindLocked(uintptr_t address, uint64_t size) {
    auto& blocks = Registry();
    auto it = blocks.upper_bound(address);
    if (it == blocks.begin()) return nullptr;
    --it;
    uint64_t into = address - it->first;
    // Comparing size with the remainder, instead of adding address and size, cannot overflow.
    if (into > it->second || size > it->second - into) return nullptr;
    return reinterpret_cast<const unsigned char*>(address);
}

}  // namespace

bool RegisterChunkMemory(const void* data, uint64_t size) {
    if (!data) return false;
    std::lock_guard<std::mutex> lock(registryMutex);
    Registry()[reinterpret_cast<uintptr_t>(data)] = size;
    return true;
}

void UnregisterChunkMemory(const void* data) {
    std::lock_guard<std::mutex> lock(registryMutex);
    Registry().erase(reinterpret_cast<uintptr_t>(data));
}

const unsigned char* FindChunkMemory(uintptr_t address, uint64_t size) {
    std::lock_guard<std::mutex> lock(registryMutex);
    return FindLocked(address, size);
}

const unsigned char* HoldChunkMemory(uintptr_t address, uint64_t size, qzChunkMemoryHold* hold) {
    std::lock_guard<std::mutex> lock(registryMutex);
    const unsigned char* memory = FindLocked(address, size);
    if (!memory) return nullptr;
    *hold = qzChunkMemoryHold{address, size, nullptr, gHolds};
    if (gHolds) gHolds->previous = hold;
    gHolds = hold;
    return memory;
}

void ReleaseChunkMemory(qzChunkMemoryHold* hold) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // A zero address marks a hold already released, so a second release does nothing.
    if (!hold->address) return;
    if (hold->previous)
        hold->previous->next = hold->next;
    else
        gHolds = hold->next;
    if (hold->next) hold->next->previous = hold->previous;
    *hold = qzChunkMemoryHold{};
}

bool ChunkMemoryInUse(const void* address, uint64_t size) {
    std::lock_guard<std::mutex> lock(registryMutex);
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    for (const qzChunkMemoryHold* h = gHolds; h; h = h->next)
        if (h->address < start + size && start < h->address + h->size) return true;
    return false;
}
