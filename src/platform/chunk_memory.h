// The memory blocks that memory chunk names (":::chunkS...") may refer to. Only blocks the player
// registered here can be opened through such a name; any other address fails like a missing file,
// so a script cannot read arbitrary memory by forging a name.
#pragma once

#include <cstddef>
#include <cstdint>

// Registers [data, data + size). Registering the same address again replaces its size.
// Returns false on a null pointer.
bool RegisterChunkMemory(const void* data, uint64_t size);
// Removes a registration; nothing happens for an unknown address.
void UnregisterChunkMemory(const void* data);
// The pointer for address when [address, address + size) lies inside one registered block,
// else null.
const unsigned char* FindChunkMemory(uintptr_t address, uint64_t size);

// What an open file that reads registered memory holds on it: its owner keeps the memory alive
// while any hold on it remains, also after the registration went (which only ends new opens).
// The record lives in the file (all zero while no hold is taken); linking it allocates nothing.
struct qzChunkMemoryHold {
    uintptr_t address;
    uint64_t size;
    qzChunkMemoryHold* previous;
    qzChunkMemoryHold* next;
};
// FindChunkMemory, and when the memory is found, the hold taken on it in the same step.
const unsigned char* HoldChunkMemory(uintptr_t address, uint64_t size, qzChunkMemoryHold* hold);
// Ends a hold taken with HoldChunkMemory (nothing for one never taken).
void ReleaseChunkMemory(qzChunkMemoryHold* hold);
// Whether a hold lies on memory in [address, address + size).
bool ChunkMemoryInUse(const void* address, uint64_t size);
