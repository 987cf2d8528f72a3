/*
 * Lends connections out and keeps returned ones for reuse. Acquire moves ownership to the caller
 * and Release moves it back, so the pool does not track connections in use. mu_ guards idle_ and
 * closed_; opening, checking and closing connections happen outside it, so slow network work does
 * not hold up other threads.
 */
#include "util/db/pool.h"

#include <utility>

namespace db {

Connector ServerConnector(std::shared_ptr<const connstr::ConnectionSettings> settings) {
    return [settings = std::move(settings)](const connstr::Cancellation& cancel) {
        return connstr::OpenConnection(settings, cancel);
    };
}

Pool::Pool(Connector connector, connstr::Cancellation cancel)
    : connector_(std::move(connector)), cancel_(std::move(cancel)) {}

Pool::~Pool() { Close(); }

util::Result<std::unique_ptr<connstr::Connection>> Pool::Acquire(ConnectStrategy strategy) {
    if (cancel_.Canceled()) return cancel_.Cause();
    std::unique_ptr<connstr::Connection> conn;
    {
        std::lock_guard lock(mu_);
        if (closed_) return util::Error("sql: database is closed");
        if (strategy == ConnectStrategy::CachedOrNew && !idle_.empty()) {
            conn = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (conn) {
        // The error goes to the caller. When it is BadConnection, WithRepeat tries again: two
        // stale idle connections use up its first two attempts, and the third opens a new one.
        if (util::Status reused = conn->Reuse(); !reused) {
            conn->Close();
            return reused.takeError();
        }
        return conn;
    }
    return connector_(cancel_);
}

void Pool::Release(std::unique_ptr<connstr::Connection> conn) {
    if (!conn) return;
    if (conn->Valid()) {
        std::lock_guard lock(mu_);
        if (!closed_ && idle_.size() < kMaxIdle) {
            idle_.push_back(std::move(conn));
            return;
        }
    }
    conn->Close();
}

std::vector<std::unique_ptr<connstr::Connection>> Pool::TakeIdle() {
    std::lock_guard lock(mu_);
    // Setting the flag and emptying the list under one lock makes a later Release close its
    // connection instead of parking it.
    closed_ = true;
    return std::exchange(idle_, {});
}

void Pool::Close() {
    for (auto& conn : TakeIdle()) conn->Close();
}

void Pool::CloseAtExit() {
    for (auto& conn : TakeIdle()) conn->CloseAtExit();
}

std::size_t Pool::IdleCount() const {
    std::lock_guard lock(mu_);
    return idle_.size();
}

}  // namespace db
