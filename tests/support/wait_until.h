// Waiting in tests for what another thread, a child process, the network or the window system
// brings about: instead of sleeping a fixed time and hoping, the condition is checked again and
// again until it holds or the time limit passes.
#pragma once

#include <chrono>
#include <thread>

namespace qztest {

// True as soon as pred() returns true; false when it still does not once `limit` has passed.
// pred is called every `period`, the last time after the limit.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
               std::chrono::milliseconds period = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

}  // namespace qztest
