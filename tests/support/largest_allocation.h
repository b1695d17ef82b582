// While one lives, every OsAlloc notes the largest block asked for and refuses those above a cap,
// so that code that trusts a huge header fails there (as memory running out) instead of taking the
// machine's memory, and a test can tell how much it asked for.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/os_alloc.h"

class LargestAllocation {
public:
    explicit LargestAllocation(size_t cap = size_t{64} << 20) {
        Cap() = cap;
        Largest() = 0;
        OsSetAllocFailHook(Note);
    }
    ~LargestAllocation() { OsSetAllocFailHook(nullptr); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    // The largest block asked for so far.
    size_t Asked() const { return Largest(); }

private:
    static size_t& Cap() {
        static size_t cap = 0;
        return cap;
    }
    static size_t& Largest() {
        static size_t largest = 0;
        return largest;
    }
    static int Note(size_t size) {
        Largest() = std::max(Largest(), size);
        return size > Cap() ? 1 : 0;
    }
};
