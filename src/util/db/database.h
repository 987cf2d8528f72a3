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

// Opens a handle from a connection string. On failure the handle's state
// says how far it got and the error is returned beside it, with the caller's
// location for the statement log.
struct OpenOutcome {
    db::Database Database;
    std::optional<util::Error> Error;
    std::source_location Where;
};
OpenOutcome OpenHandle(std::string_view dsn, std::source_location where = std::source_location::current());

// The verification part of opening, on a pool made by the caller: the
// version query, then a ping.
OpenOutcome VerifyPool(std::unique_ptr<Pool> pool, std::source_location where);

// Sends one statement, byte for byte, as a text query and gives its cursor.
// Failed and slow runs are traced in the statement log with the caller's
// location.
util::Result<RowCursor> QueryRaw(Database& database, std::string_view sql,
                                 std::source_location where = std::source_location::current());

}  // namespace db
