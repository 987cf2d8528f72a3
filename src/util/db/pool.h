// The connection pool: at most two idle connections, no limit on open ones,
// and the repeat of a use on a bad connection.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "util/connstr/connection/connection.h"
#include "util/connstr/settings.h"
#include "util/result.h"

namespace db {

enum class ConnectStrategy { CachedOrNew, AlwaysNew };

// Opens one new connection; the cancellation stops the opening.
using Connector = std::function<util::Result<std::unique_ptr<connstr::Connection>>(const connstr::Cancellation&)>;

// A connector that opens connections to the server the settings name.
Connector ServerConnector(std::shared_ptr<const connstr::ConnectionSettings> settings);

class Pool {
public:
    static constexpr std::size_t kMaxIdle = 2;

    // All the pool's work watches `cancel`: the opening of a connection and
    // every command on the connections it hands out (Query, NextRow, Ping).
    // Once it is cancelled, Acquire fails at once with its cause.
    explicit Pool(Connector connector, connstr::Cancellation cancel = {});
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A connection: the idle one if the strategy allows and there is one
    // (checked with Reuse), else a newly opened one. After the cancellation,
    // its cause.
    util::Result<std::unique_ptr<connstr::Connection>> Acquire(ConnectStrategy strategy);

    // Hands a connection back: kept idle when usable and there is room,
    // else closed.
    void Release(std::unique_ptr<connstr::Connection> conn);

    // Closes every idle connection; later Acquire calls fail.
    void Close();

    // Close() as the process exits: each idle connection gets the quit
    // command and is closed without a word in the log.
    void CloseAtExit();

    std::size_t IdleCount() const;

    // The cancellation that the commands on the pool's connections watch.
    const connstr::Cancellation& Cancel() const { return cancel_; }

private:
    // Marks the pool closed and takes its idle connections.
    std::vector<std::unique_ptr<connstr::Connection>> TakeIdle();

    Connector connector_;
    connstr::Cancellation cancel_;
    mutable std::mutex mu_;
    std::vector<std::unique_ptr<connstr::Connection>> idle_;
    bool closed_ = false;
};

// Runs one use of the pool with the repeat rule: up to two attempts that may
// take a pooled connection, then one on a new connection, as long as each
// attempt fails with a bad connection. `attempt(strategy)` returns a Result.
template <class Attempt>
auto WithRepeat(Attempt&& attempt) -> decltype(attempt(ConnectStrategy::CachedOrNew)) {
    for (int i = 0; i < 2; ++i) {
        auto result = attempt(ConnectStrategy::CachedOrNew);
        if (result.ok() || result.error().Kind != util::ErrorKind::BadConnection) return result;
    }
    return attempt(ConnectStrategy::AlwaysNew);
}

}  // namespace db
