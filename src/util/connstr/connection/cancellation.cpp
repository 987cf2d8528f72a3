/*
 * Passes a cancellation to the work that watches it: the first Cancel stores flag and cause, then
 * runs the registered watchers on the cancelling thread, all under one mutex that every other
 * access to the state also takes.
 */
#include "util/connstr/connection/cancel_state.h"
#include "util/connstr/connection/connection.h"

namespace connstr {

void CancelState::Cancel(util::Error cause) {
    std::lock_guard lock(mu_);
    if (canceled_) return;
    canceled_ = true;
    cause_ = std::move(cause);
    for (auto& [id, watcher] : watchers_) watcher();
}

bool CancelState::Canceled() const {
    std::lock_guard lock(mu_);
    return canceled_;
}

util::Error CancelState::Cause() const {
    std::lock_guard lock(mu_);
    return cause_;
}

std::uint64_t CancelState::AddWatcher(Watcher watcher) {
    std::lock_guard lock(mu_);
    // Checked under the same lock as the insertion, so a concurrent Cancel either makes this
    // return 0 or finds the watcher in the map.
    if (canceled_) return 0;
    const std::uint64_t id = nextId_++;
    watchers_.emplace(id, std::move(watcher));
    return id;
}

void CancelState::RemoveWatcher(std::uint64_t id) {
    // Waits here while Cancel is running the watchers; erasing an unknown id, such as 0, does
    // nothing.
    std::lock_guard lock(mu_);
    watchers_.erase(id);
}

Cancellation::Cancellation() : state_(std::make_shared<CancelState>()) {}

void Cancellation::Cancel(util::Error cause) const { state_->Cancel(std::move(cause)); }

bool Cancellation::Canceled() const { return state_->Canceled(); }

util::Error Cancellation::Cause() const { return state_->Cause(); }

util::Error BadConnectionError(std::string_view cause) {
    return util::Error("bad connection: " + std::string(cause), util::ErrorKind::BadConnection);
}

}  // namespace connstr
