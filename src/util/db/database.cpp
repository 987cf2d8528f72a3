/*
 * Opens and verifies the process-wide database handle, runs text statements on it and ends its
 * use. Opening goes from connection string to settings to a Pool, then a version query and a ping
 * decide the handle's state. Statements borrow a connection through WithRepeat: a successful query
 * passes it on to a RowCursor, which returns it later, while a failed query or a ping releases it
 * here. Cursors keep a raw pointer to the pool, so the pool must outlive them.
 */
#include "util/db/database.h"

#include <chrono>

#include "util/config/config.h"
#include "util/connstr/dsn.h"
#include "util/db/statement_log.h"
#include "util/log.h"

namespace db {

// Starts Unusable and without a pool, so a QueryRaw before OpenDatabase fails with "sql: database
// is closed".
Database& DB = *new Database();

namespace {

// Runs a statement on the pool with the repeat rule and gives its cursor.
util::Result<RowCursor> RunQuery(Pool& pool, std::string_view sql) {
    // Only acquiring and sending are repeated: once the cursor exists, a connection lost while
    // rows are read shows up in the cursor's Err() and is not retried.
    return WithRepeat([&](ConnectStrategy strategy) -> util::Result<RowCursor> {
        util::Result<std::unique_ptr<connstr::Connection>> conn = pool.Acquire(strategy);
        if (!conn) return conn.takeError();
        util::Result<std::vector<std::string>> columns = (*conn)->Query(sql, pool.Cancel());
        if (!columns) {
            util::Error error = columns.takeError();
            pool.Release(std::move(*conn));
            return error;
        }
        return RowCursor(&pool, std::move(*conn), std::move(*columns));
    });
}

util::Status Ping(Pool& pool) {
    return WithRepeat([&](ConnectStrategy strategy) -> util::Status {
        util::Result<std::unique_ptr<connstr::Connection>> conn = pool.Acquire(strategy);
        if (!conn) return conn.takeError();
        util::Status pinged = (*conn)->Ping(pool.Cancel());
        // Handed back even when the ping failed; Pool::Release keeps it only if it is still valid.
        pool.Release(std::move(*conn));
        return pinged;
    });
}

// The first column of the first row of "SELECT VERSION()".
util::Result<std::string> ServerVersion(Pool& pool) {
    util::Result<RowCursor> cursor = RunQuery(pool, "SELECT VERSION()");
    if (!cursor) return cursor.takeError();
    if (!cursor->NextRow()) {
        if (cursor->Err()) return *cursor->Err();
        return util::Error("sql: no rows in result set");
    }
    std::string version;
    // CopyRow wants one destination per column, so extra columns get throwaway strings: 3 columns
    // give 2 in rest. The empty check keeps 0 - 1 from wrapping round to a huge size. rest is at
    // full size before its addresses are taken, so they stay valid.
    std::vector<std::string> rest(cursor->Columns().empty() ? 0 : cursor->Columns().size() - 1);
    std::vector<std::string*> destinations{&version};
    for (std::string& s : rest) destinations.push_back(&s);
    util::Status copied = cursor->CopyRow(destinations);
    // The result of the copy is checked only after this, so the connection goes back to the pool
    // even when the version was NULL.
    cursor->Close();
    if (!copied) return copied.takeError();
    return version;
}

}  // namespace

OpenOutcome OpenHandle(std::string_view dsn, std::source_location where, const connstr::Cancellation& cancel) {
    util::Result<connstr::ConnectionSettings> settings = connstr::ParseConnectionString(dsn);
    if (!settings) {
        OpenOutcome out;
        out.Where = where;
        out.Error = settings.takeError();
        return out;
    }
    return VerifyPool(
        std::make_unique<Pool>(
            ServerConnector(std::make_shared<const connstr::ConnectionSettings>(std::move(*settings))), cancel),
        where);
}

OpenOutcome VerifyPool(std::unique_ptr<Pool> pool, std::source_location where) {
    OpenOutcome out;
    out.Where = where;
    out.Database.Pool = std::move(pool);

    util::Result<std::string> version = ServerVersion(*out.Database.Pool);
    if (!version) {
        // State is still Unusable here; the closed pool stays in the handle and refuses further
        // Acquire calls.
        out.Database.Pool->Close();
        out.Error = version.takeError();
        return out;
    }
    out.Database.ServerVersion = std::move(*version);

    if (util::Status pinged = Ping(*out.Database.Pool); !pinged) {
        // The pool stays open: QueryRaw refuses only Unusable, so statements can still be tried
        // after a failed ping.
        out.Database.State = DbState::PingFailed;
        out.Error = pinged.takeError();
        return out;
    }
    out.Database.State = DbState::Open;
    return out;
}

void OpenDatabase() {
    OpenOutcome opened = OpenHandle(util::AppConfig.Dsn, std::source_location::current(), DatabaseCancellation());
    DB = std::move(opened.Database);
    // An interrupted opening is no failure to tell: the run is ending.
    if (opened.Error && opened.Error->Kind != util::ErrorKind::Canceled) {
        StatementLog.OpeningFailure(opened.Where, *opened.Error);
        util::LogLine("failed to connect database：", *opened.Error);
    }
}

// Never destroyed: the interrupt's watcher may fire it while the process
// ends.
const connstr::Cancellation& DatabaseCancellation() {
    static const connstr::Cancellation& cancel = *new connstr::Cancellation();
    return cancel;
}

void InterruptDatabase(util::Error cause) {
    // The kind is overwritten whatever the caller passed, because OpenDatabase and QueryRaw
    // recognise an interruption by it and then log nothing.
    cause.Kind = util::ErrorKind::Canceled;
    DatabaseCancellation().Cancel(std::move(cause));
}

void CloseDatabase() {
    if (DB.Pool) DB.Pool->CloseAtExit();
}

util::Result<RowCursor> QueryRaw(Database& database, std::string_view sql, std::source_location where) {
    if (database.State == DbState::Unusable || !database.Pool) {
        return util::Error("sql: database is closed");
    }
    const auto start = std::chrono::steady_clock::now();
    util::Result<RowCursor> cursor = RunQuery(*database.Pool, sql);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // An interrupted statement is not traced: the run ends without a word.
    if (!cursor && cursor.error().Kind == util::ErrorKind::Canceled) return cursor;
    // The time covers acquiring, any repeats and the wait for the columns. The rows are still
    // unread at this point, so their count is shown as "-".
    StatementLog.Trace(where, elapsed, sql, "-", cursor.ok() ? nullptr : &cursor.error());
    return cursor;
}

}  // namespace db
