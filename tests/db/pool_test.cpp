/*
 * Runs the connection pool, the repeated attempts of QueryRaw, the row cursor and the check of a
 * freshly opened pool against a scripted connection, without a server. A test queues replies in
 * the order in which its queries will use them up, runs the calls, and then reads the shared log
 * of opened, closed, pinged and queried connections. Several small helpers build the replies and
 * an already open database. Where a failure or a slow run is traced, stdout is captured around the
 * calls, and the capture has to start before the query.
 */
#include <gtest/gtest.h>

#include "support/capture_output.h"
#include "support/scripted_connection.h"
#include "util/db/database.h"

namespace {

using testsupport::ScriptedPool;
using testsupport::ScriptedReply;

// The BadConnection kind is what makes QueryRaw try again; an error of kind Server ends the query
// at the first attempt. The retry test expects this message back unchanged.
util::Error Bad() { return util::Error("bad connection: broken pipe", util::ErrorKind::BadConnection); }

// Lets a row be written as a braced list in which std::nullopt stands for NULL.
connstr::Row R(std::initializer_list<connstr::Value> values) { return connstr::Row(values); }

// With an empty row list the reply is still a successful result, one whose first NextRow finds
// nothing.
ScriptedReply Rows(std::vector<std::string> columns, std::vector<connstr::Row> rows) {
    ScriptedReply r;
    r.Columns = std::move(columns);
    r.Rows = std::move(rows);
    return r;
}

ScriptedReply Fails(util::Error e) {
    ScriptedReply r;
    r.Error = std::move(e);
    return r;
}

// Sets the state by hand instead of going through VerifyPool, so no version query or ping uses up
// a scripted reply: the first one queued belongs to the test's own first query.
db::Database OpenDb(ScriptedPool& script) {
    db::Database database;
    database.State = db::DbState::Open;
    database.Pool = std::make_unique<db::Pool>(script.Connector());
    return database;
}

TEST(Pool, IdleConnectionIsReusedAndAtMostTwoStayIdle) {
    ScriptedPool script;
    db::Pool pool(script.Connector());
    // All three are held at the same time, so none can be served from the idle list and three
    // connections are opened.
    auto a = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    auto b = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    auto c = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(script.Log->Opened, 3);
    // The first two releases fill the idle list. The third finds it full and its connection is
    // closed, hence 2 idle and 1 closed.
    pool.Release(std::move(*a));
    pool.Release(std::move(*b));
    pool.Release(std::move(*c));
    EXPECT_EQ(pool.IdleCount(), 2u);
    EXPECT_EQ(script.Log->Closed, 1);
    auto d = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(script.Log->Opened, 3);
    // One connection is still idle here, since d took only one of the two. AlwaysNew passes it
    // over and opens a fourth.
    auto e = pool.Acquire(db::ConnectStrategy::AlwaysNew);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(script.Log->Opened, 4);
}

TEST(Pool, CloseAtExitEndsTheIdleConnectionsAndThePool) {
    ScriptedPool script;
    db::Pool pool(script.Connector());
    auto a = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    auto b = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    ASSERT_TRUE(a.ok() && b.ok());
    pool.Release(std::move(*a));
    pool.Release(std::move(*b));
    // Idle connections ended this way are counted in ClosedAtExit and not in Closed, which tells
    // the two ways of closing apart. Afterwards the pool refuses to hand out or open anything.
    pool.CloseAtExit();
    EXPECT_EQ(script.Log->ClosedAtExit, 2);
    EXPECT_EQ(script.Log->Closed, 0);
    EXPECT_EQ(pool.IdleCount(), 0u);
    EXPECT_FALSE(pool.Acquire(db::ConnectStrategy::CachedOrNew).ok());
}

// Once the pool's cancellation fired, every Acquire fails at once with its
// cause (an idle connection is not handed out, no new one is opened), and
// the idle connections still get the quit command as the process exits.
TEST(Pool, AfterTheCancellationAcquireFailsAtOnceAndIdleOnesStillQuit) {
    ScriptedPool script;
    connstr::Cancellation cancel;
    // The pool is given the cancellation before it fires, and the later Cancel call must still
    // reach it.
    db::Pool pool(script.Connector(), cancel);
    auto a = pool.Acquire(db::ConnectStrategy::CachedOrNew);
    ASSERT_TRUE(a.ok());
    pool.Release(std::move(*a));
    cancel.Cancel(util::Error("interrupted", util::ErrorKind::Canceled));
    // Both strategies are tried because each has its own way to succeed: CachedOrNew could take
    // the idle connection, AlwaysNew could open another. The counts after the loop, 1 opened and 1
    // idle, show that neither happened.
    for (const auto strategy : {db::ConnectStrategy::CachedOrNew, db::ConnectStrategy::AlwaysNew}) {
        auto refused = pool.Acquire(strategy);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().Message, "interrupted");
        EXPECT_EQ(refused.error().Kind, util::ErrorKind::Canceled);
    }
    EXPECT_EQ(script.Log->Opened, 1);
    EXPECT_EQ(pool.IdleCount(), 1u);
    pool.CloseAtExit();
    EXPECT_EQ(script.Log->ClosedAtExit, 1);
}

TEST(Pool, RepeatOnBadConnection) {
    struct Case {
        const char* Name;
        std::vector<ScriptedReply> Replies;
        int WantQueries;
        bool WantOk;
        std::string WantError;
    };
    std::vector<Case> cases;
    cases.push_back({"bad once, then fine", {}, 2, true, ""});
    cases.back().Replies.push_back(Fails(Bad()));
    cases.back().Replies.push_back(Rows({"c"}, {}));
    // Four bad replies are queued but only three queries are expected, so it is the limit on
    // attempts that ends the run and not a script that has run dry.
    cases.push_back({"bad three times gives up", {}, 3, false, "bad connection: broken pipe"});
    for (int i = 0; i < 4; ++i) cases.back().Replies.push_back(Fails(Bad()));
    cases.push_back({"server error is not repeated", {}, 1, false, "Error 1146: no such table"});
    // The good reply queued behind the server error would turn a wrongly repeated query into a
    // success, which WantOk and WantQueries would both show.
    cases.back().Replies.push_back(Fails(util::Error("Error 1146: no such table", util::ErrorKind::Server)));
    cases.back().Replies.push_back(Rows({"c"}, {}));

    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedPool script;
        for (auto& r : c.Replies) script.Replies->push_back(std::move(r));
        db::Database database = OpenDb(script);
        testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
        auto cursor = db::QueryRaw(database, "SELECT c");
        // The capture ends before the checks, because gtest prints its own failure messages to
        // stdout.
        out.Stop();
        EXPECT_EQ(cursor.ok(), c.WantOk);
        if (!cursor.ok()) {
            EXPECT_EQ(cursor.error().Message, c.WantError);
        }
        EXPECT_EQ(static_cast<int>(script.Log->Queries.size()), c.WantQueries);
    }
}

TEST(Pool, ThirdAttemptTakesANewConnection) {
    ScriptedPool script;
    db::Database database = OpenDb(script);
    // Two idle connections that both turn out bad.
    {
        // Both are acquired before either is released; otherwise the second Acquire would get the
        // first connection back and only one would be idle.
        auto a = database.Pool->Acquire(db::ConnectStrategy::CachedOrNew);
        auto b = database.Pool->Acquire(db::ConnectStrategy::CachedOrNew);
        database.Pool->Release(std::move(*a));
        database.Pool->Release(std::move(*b));
    }
    script.Replies->push_back(Fails(Bad()));
    script.Replies->push_back(Fails(Bad()));
    script.Replies->push_back(Rows({"c"}, {R({"1"})}));
    auto cursor = db::QueryRaw(database, "SELECT c");
    ASSERT_TRUE(cursor.ok());
    // Two connections come from the setup above and one from the third attempt, after the first
    // two attempts met bad ones.
    EXPECT_EQ(script.Log->Opened, 3);
}

TEST(RowCursor, RowsCopiedAndConnectionHandedBack) {
    ScriptedPool script;
    db::Database database = OpenDb(script);
    // The explicit length 2 is needed for the last value: built from the literal alone, the string
    // would end at the zero byte. It checks that a value is copied by length, byte for byte.
    script.Replies->push_back(
        Rows({"TABLE_NAME", "INDEX_NAME", "cols"}, {R({"t", "i", "a,b"}), R({"t", "j", std::string("\xff\x00", 2)})}));
    auto cursor = db::QueryRaw(database, "SELECT");
    ASSERT_TRUE(cursor.ok());
    std::vector<std::array<std::string, 3>> got;
    while (cursor->NextRow()) {
        std::array<std::string, 3> row;
        ASSERT_TRUE(cursor->CopyRow({&row[0], &row[1], &row[2]}).ok());
        got.push_back(row);
    }
    EXPECT_FALSE(cursor->Err().has_value());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1][2], std::string("\xff\x00", 2));
    // The cursor is still alive here. Reaching the end of the rows is enough to give the
    // connection back.
    EXPECT_EQ(database.Pool->IdleCount(), 1u);
}

// The two kinds of destinations: strings, and views of copies kept in a
// store.
enum class Into { Strings, Store };

// Copies the current row as `into` says, into `values` (as strings either way).
util::Status CopyInto(Into into, db::RowCursor& cursor, util::TextBlocks& store, std::vector<std::string>& values) {
    // The pointers refer to the elements of `values`, so the vector must not be resized before
    // CopyRow returns.
    if (into == Into::Strings) {
        std::vector<std::string*> destinations;
        for (std::string& v : values) destinations.push_back(&v);
        return cursor.CopyRow(destinations);
    }
    // The views start out on the old strings, so a destination that CopyRow leaves alone still
    // reads as its old text afterwards.
    std::vector<std::string_view> views(values.begin(), values.end());
    std::vector<std::string_view*> destinations;
    for (std::string_view& v : views) destinations.push_back(&v);
    util::Status copied = cursor.CopyRow(destinations, store);
    // Copied back on failure too, so the tests can see which destinations were written before the
    // error. An unwritten view still points into values[i] itself; the temporary string takes the
    // bytes before that element is assigned.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::string(views[i]);
    return copied;
}

TEST(RowCursor, CopyRowErrors) {
    for (const Into into : {Into::Strings, Into::Store}) {
        SCOPED_TRACE(into == Into::Strings ? "into strings" : "into a store");
        ScriptedPool script;
        db::Database database = OpenDb(script);
        script.Replies->push_back(Rows({"TABLE_NAME", "INDEX_NAME", "GROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR ',')"},
                                       {R({"t", "i", std::nullopt})}));
        auto cursor = db::QueryRaw(database, "SELECT");
        ASSERT_TRUE(cursor.ok());
        ASSERT_TRUE(cursor->NextRow());
        util::TextBlocks store;
        std::vector<std::string> two = {"old", "old"};
        // Two destinations for three columns are refused before anything is written, so the old
        // text stays.
        util::Status wrongCount = CopyInto(into, *cursor, store, two);
        ASSERT_FALSE(wrongCount.ok());
        EXPECT_EQ(wrongCount.error().Message, "sql: expected 3 destination arguments in CopyRow, not 2");
        EXPECT_EQ(two[0], "old");
        std::vector<std::string> three = {"old", "old", "old"};
        // Works on the same row as the call before: a refused count does not use the row up, so no
        // NextRow is needed in between.
        util::Status null = CopyInto(into, *cursor, store, three);
        ASSERT_FALSE(null.ok());
        EXPECT_EQ(null.error().Message,
                  "sql: Scan error on column index 2, name \"GROUP_CONCAT(DISTINCT COLUMN_NAME "
                  "SEPARATOR ',')\": converting NULL to string is unsupported");
        // Columns are copied from left to right up to the first failure. "t" and "i" have arrived
        // when the NULL at index 2 stops the copy, and the last destination keeps "old".
        EXPECT_EQ(three, (std::vector<std::string>{"t", "i", "old"}));
    }
}

TEST(RowCursor, ARowIsCopiedOnce) {
    // A second copy of the same row finds none, the next row is copied as
    // usual.
    for (const Into into : {Into::Strings, Into::Store}) {
        SCOPED_TRACE(into == Into::Strings ? "into strings" : "into a store");
        ScriptedPool script;
        db::Database database = OpenDb(script);
        // One value is short and one has 28 characters, more than common std::string
        // implementations hold inside the object, so both ways of storing a string are covered.
        script.Replies->push_back(Rows({"a", "b"}, {R({"x", "long enough to be kept apart"}), R({"y", "z"})}));
        auto cursor = db::QueryRaw(database, "SELECT");
        ASSERT_TRUE(cursor.ok());
        ASSERT_TRUE(cursor->NextRow());
        util::TextBlocks store;
        std::vector<std::string> values(2);
        ASSERT_TRUE(CopyInto(into, *cursor, store, values).ok());
        EXPECT_EQ(values, (std::vector<std::string>{"x", "long enough to be kept apart"}));
        // A successful copy uses the row up. Only another NextRow makes a copy possible again, as
        // the lines below show.
        const util::Status again = CopyInto(into, *cursor, store, values);
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().Message, "sql: CopyRow called without a current row");
        ASSERT_TRUE(cursor->NextRow());
        ASSERT_TRUE(CopyInto(into, *cursor, store, values).ok());
        EXPECT_EQ(values, (std::vector<std::string>{"y", "z"}));
        EXPECT_FALSE(cursor->NextRow());
    }
}

TEST(RowCursor, ViewsIntoAStoreOutliveTheirRow) {
    // The cursor reuses its row's strings for the next row: what a view
    // shows must be the store's copy, not the row's bytes.
    ScriptedPool script;
    db::Database database = OpenDb(script);
    script.Replies->push_back(
        Rows({"a", "b"}, {R({"first row, first value", "first row, second value"}),
                          R({"second row, first value", "second row, second value"}), R({"third", std::nullopt})}));
    auto cursor = db::QueryRaw(database, "SELECT");
    ASSERT_TRUE(cursor.ok());
    util::TextBlocks store;
    // The views start empty and the texts are compared only after the cursor has passed its last
    // row, when its own strings may no longer be what they were.
    std::string_view rows[3][2];
    for (auto& row : rows) {
        ASSERT_TRUE(cursor->NextRow());
        const util::Status copied = cursor->CopyRow({&row[0], &row[1]}, store);
        EXPECT_EQ(copied.ok(), &row != &rows[2]);  // the third row's NULL fails
    }
    EXPECT_FALSE(cursor->NextRow());
    EXPECT_EQ(rows[0][0], "first row, first value");
    EXPECT_EQ(rows[0][1], "first row, second value");
    EXPECT_EQ(rows[1][0], "second row, first value");
    EXPECT_EQ(rows[1][1], "second row, second value");
    // The value before the NULL was stored although the copy failed as a whole; the view for the
    // NULL itself was never set and is still empty.
    EXPECT_EQ(rows[2][0], "third");
    EXPECT_EQ(rows[2][1], "");
}

TEST(RowCursor, AValueAViewShowsAlreadyIsNotKeptAgain) {
    // Destinations refilled row by row: the table name of a table's rows is
    // kept once; a value that changes gets a copy of its own.
    ScriptedPool script;
    db::Database database = OpenDb(script);
    script.Replies->push_back(
        Rows({"t", "i"}, {R({"orders", "idx_a"}), R({"orders", "idx_b"}), R({"items", "idx_a"})}));
    auto cursor = db::QueryRaw(database, "SELECT");
    ASSERT_TRUE(cursor.ok());
    util::TextBlocks store;
    // Declared outside the loop on purpose: what a view shows from the previous row is what the
    // next value is compared with. Fresh views for each row would have nothing to match.
    std::string_view table, index;
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    while (cursor->NextRow()) {
        ASSERT_TRUE(cursor->CopyRow({&table, &index}, store).ok());
        rows.emplace_back(table, index);
    }
    ASSERT_EQ(rows.size(), 3u);
    // Compares addresses, not text: the second "orders" must be the very bytes stored for the
    // first. "items" and "idx_b" differ from the value before them and so must lie elsewhere.
    EXPECT_EQ(rows[1].first.data(), rows[0].first.data());
    EXPECT_NE(rows[2].first.data(), rows[0].first.data());
    EXPECT_NE(rows[1].second.data(), rows[0].second.data());
    EXPECT_EQ(rows[0], std::make_pair(std::string_view("orders"), std::string_view("idx_a")));
    EXPECT_EQ(rows[1], std::make_pair(std::string_view("orders"), std::string_view("idx_b")));
    EXPECT_EQ(rows[2], std::make_pair(std::string_view("items"), std::string_view("idx_a")));
}

TEST(RowCursor, FailureMidRowsEndsTheRowsAndIsKept) {
    ScriptedPool script;
    db::Database database = OpenDb(script);
    ScriptedReply reply = Rows({"c"}, {R({"1"})});
    // The error comes after the queued row, so the query itself succeeds, the first NextRow
    // delivers "1" and the second one fails.
    reply.RowError = util::Error("invalid connection");
    script.Replies->push_back(std::move(reply));
    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    auto cursor = db::QueryRaw(database, "SELECT c");
    ASSERT_TRUE(cursor.ok());
    EXPECT_TRUE(cursor->NextRow());
    EXPECT_FALSE(cursor->NextRow());
    // NextRow returns false both at a normal end and on a failure, so a caller has to ask Err()
    // after the loop to tell them apart.
    ASSERT_TRUE(cursor->Err().has_value());
    EXPECT_EQ(cursor->Err()->Message, "invalid connection");
    EXPECT_FALSE(cursor->NextRow());
    EXPECT_EQ(out.Stop(), "");  // the statement log prints nothing for it
    // Unlike after a normal end of rows, the connection is not put back for reuse.
    EXPECT_EQ(database.Pool->IdleCount(), 0u);
}

TEST(QueryRaw, UnusableHandleSendsNothing) {
    // A default handle has no pool, so QueryRaw must give its error before it tries to acquire a
    // connection.
    db::Database database;
    auto cursor = db::QueryRaw(database, "SELECT 1");
    ASSERT_FALSE(cursor.ok());
    EXPECT_EQ(cursor.error().Message, "sql: database is closed");
}

TEST(QueryRaw, TracesFailedAndSlowRunsAtTheCallersLocation) {
    ScriptedPool script;
    db::Database database = OpenDb(script);
    script.Replies->push_back(Fails(util::Error("Error 1064 (42000): bad", util::ErrorKind::Server)));
    ScriptedReply slow = Rows({"c"}, {});
    // 230 ms lies above the 200 ms limit named in the expected trace, with some room for timer
    // inaccuracy; the third query has no delay and stays below it.
    slow.Delay = std::chrono::milliseconds(230);
    script.Replies->push_back(std::move(slow));
    script.Replies->push_back(Rows({"c"}, {}));

    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);
    // Each call stands on the line after its location.
    const auto failedAt = std::source_location::current();
    auto failed = db::QueryRaw(database, "BAD");
    const auto slowAt = std::source_location::current();
    auto slowRun = db::QueryRaw(database, "\n\tSLOW;\n\t");
    auto fast = db::QueryRaw(database, "FAST");
    const std::string text = out.Stop();

    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(slowRun.ok());
    // The expected text has this path directly after the colour code, so it must be printed
    // relative to the source root. Moving or renaming the file means changing it here.
    const std::string file = "tests/db/pool_test.cpp:";
    EXPECT_NE(
        text.find("\x1b[31;1m" + file + std::to_string(failedAt.line() + 1) + " \x1b[35;1mError 1064 (42000): bad\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[rows:-]\x1b[0m BAD\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\x1b[32m" + file + std::to_string(slowAt.line() + 1) + " \x1b[33mSLOW SQL >= 200ms\n"),
              std::string::npos)
        << text;
    // The statement is printed as passed in, with its newlines, tabs and semicolon. In a slow
    // trace it stands inside the colour codes, while in the failed trace above it follows the
    // reset.
    EXPECT_NE(text.find("[rows:-]\x1b[35m \n\tSLOW;\n\t\x1b[0m\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("FAST"), std::string::npos);
}

TEST(VerifyPool, ThreeStates) {
    struct Case {
        const char* Name;
        std::vector<ScriptedReply> Replies;
        std::optional<util::Error> OpenError;
        std::optional<util::Error> PingError;
        db::DbState Want;
        std::string WantError;
    };
    std::vector<Case> cases;
    cases.push_back({"open", {}, {}, {}, db::DbState::Open, ""});
    cases.back().Replies.push_back(Rows({"VERSION()"}, {R({"10.11.6-MariaDB"})}));
    cases.push_back({"cannot connect",
                     {},
                     util::Error("dial tcp 127.0.0.1:1: connection refused"),
                     {},
                     db::DbState::Unusable,
                     "dial tcp 127.0.0.1:1: connection refused"});
    // The version query succeeds here but returns no row, which counts as unusable just as a
    // refused connection does.
    cases.push_back({"no rows", {}, {}, {}, db::DbState::Unusable, "sql: no rows in result set"});
    cases.back().Replies.push_back(Rows({"VERSION()"}, {}));
    // The version is read before the ping fails, so this gets a state of its own instead of
    // Unusable.
    cases.push_back(
        {"ping fails", {}, {}, util::Error("invalid connection"), db::DbState::PingFailed, "invalid connection"});
    cases.back().Replies.push_back(Rows({"VERSION()"}, {R({"8.0.36"})}));

    for (Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedPool script;
        for (auto& r : c.Replies) script.Replies->push_back(std::move(r));
        script.OpenError = c.OpenError;
        script.PingError = c.PingError;
        db::OpenOutcome opened =
            db::VerifyPool(std::make_unique<db::Pool>(script.Connector()), std::source_location::current());
        EXPECT_EQ(opened.Database.State, c.Want);
        // A missing error is compared as the empty text, so the open case also checks that no
        // error is reported.
        EXPECT_EQ(opened.Error ? opened.Error->Message : "", c.WantError);
        if (c.Want == db::DbState::Open) {
            // The version is written out because only one case in the table expects Open.
            EXPECT_EQ(opened.Database.ServerVersion, "10.11.6-MariaDB");
            EXPECT_EQ(script.Log->Opened, 1);  // version query and ping on one connection
            EXPECT_EQ(script.Log->Pings, 1);
            EXPECT_EQ(opened.Database.Pool->IdleCount(), 1u);
        }
    }
}

}  // namespace
