// Asking a long command to stop in tests: a quit request made from another thread while the
// command runs, as the player's signal watcher makes one, and a table whose full walk never ends.
#pragma once

#include <chrono>
#include <thread>

#include "runtime/runtime.h"
#include "vm/vm.h"

namespace qztest {

// Sets the quit flag `delay` after it is made, from a thread of its own; joins that thread and
// clears the flag again when it goes out of scope.
class QuitLater {
public:
    explicit QuitLater(std::chrono::milliseconds delay)
        : thread_([delay] {
              std::this_thread::sleep_for(delay);
              SetQuitFlag(1);
          }) {}
    ~QuitLater() {
        thread_.join();
        SetQuitFlag(0);
    }
    QuitLater(const QuitLater&) = delete;
    QuitLater& operator=(const QuitLater&) = delete;

private:
    std::thread thread_;
};

// Pushes a table `levels` deep in which every level holds the next one twice, as "a" and "b": a
// walk that follows both meets 2^levels tables.
inline void PushSharedTower(VmState* state, int levels) {
    VmNewTable(state);
    for (int i = 0; i < levels; i++) {
        VmNewTable(state);
        for (const char* key : {"a", "b"}) {
            VmPushString(state, key);
            VmPushValue(state, -3);
            VmRawSet(state, -3);
        }
        VmRemove(state, -2);
    }
}

}  // namespace qztest
