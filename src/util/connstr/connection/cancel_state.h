// The state a Cancellation shares with the work it watches: the cancelled
// flag, the cause, and the watchers to tell when the caller cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "util/result.h"

namespace connstr {

class CancelState {
public:
    using Watcher = std::function<void()>;

    // Records the cause and calls every watcher, once; later calls do nothing.
    void Cancel(util::Error cause);
    bool Canceled() const;
    util::Error Cause() const;

    // Registers a watcher and gives its id, or 0 (nothing registered) when
    // the state is already cancelled. Watchers are called with the state's
    // lock held: they must be quick and must not call back into the state.
    std::uint64_t AddWatcher(Watcher watcher);
    // After this returns, the watcher is not running and will not run.
    void RemoveWatcher(std::uint64_t id);

private:
    mutable std::mutex mu_;
    bool canceled_ = false;
    util::Error cause_;
    std::map<std::uint64_t, Watcher> watchers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace connstr
