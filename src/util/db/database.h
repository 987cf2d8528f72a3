// The process-wide database handle DB: opened once at start-up, verified
// with "SELECT VERSION()" and a ping, closed as the process exits. Statements run on it as
// raw text queries and are read through a RowCursor.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "util/db/pool.h"
#include "util/db/row_cursor.h"
#include "util/result.h"

namespace db {

enum class DbState { Unusable, Open, PingFailed };

struct Database {
    DbState State = DbState::Unusable;
    std::unique_ptr<db::Pool> Pool;  // none when the connection string was rejected
    std::string ServerVersion;
};

// The one handle of the process. It is never destroyed; CloseDatabase ends
// its connections just before the process exits.
extern Database& DB;

// Opens DB from the connection string of AppConfig. Never fails: a failure
// is printed in the statement log and as a log line, and DB is set anyway.
void OpenDatabase();

// Ends the process's use of DB, just before it exits: each idle connection
// gets the quit command and is closed, writing nothing to the console. A
// server whose client vanishes without a quit counts an aborted client and
// may log a warning for it, once per run.
void CloseDatabase();

// Stops the work in progress on DB from another thread (opening a
// connection, a statement, its rows): the blocked call returns with an error
// of kind Canceled carrying `cause`, once its connection has been ended in
// order: what is left of the server's reply read and dropped within a short
// bound (a server that is sending is not cut mid-reply), the quit command,
// the socket closed, so that the server counts no aborted client. Against a
// server that stalls this takes well under a second. Later work on DB fails
// at once with the same error; CloseDatabase still ends the idle
// connections. Safe to call from any thread, at any time, more than once
// (the first cause stays).
void InterruptDatabase(util::Error cause);

// The cancellation that all the work on DB watches, which InterruptDatabase
// cancels: for a handle that the caller opens with OpenHandle and makes DB
// (to have the opening's error as a value, as OpenDatabase does not give it).
const connstr::Cancellation& DatabaseCancellation();

// Opens a handle from a connection string. On failure the handle's state
// says how far it got and the error is returned beside it, with the caller's
// location for the statement log.
struct OpenOutcome {
    db::Database Database;
    std::optional<util::Error> Error;
    std::source_location Where;
};
// All the handle's work watches `cancel`.
OpenOutcome OpenHandle(std::string_view dsn, std::source_location where = std::source_location::current(),
                       const connstr::Cancellation& cancel = {});

// The verification part of opening, on a pool made by the caller: the
// version query, then a ping.
OpenOutcome VerifyPool(std::unique_ptr<Pool> pool, std::source_location where);

// Sends one statement, byte for byte, as a text query and gives its cursor.
// Failed and slow runs are traced in the statement log with the caller's
// location.
util::Result<RowCursor> QueryRaw(Database& database, std::string_view sql,
                                 std::source_location where = std::source_location::current());

}  // namespace db
