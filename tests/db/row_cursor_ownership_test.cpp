// Who holds a cursor's connection: a cursor moved into another takes the
// connection with it (the other first gives up its own), a cursor moved into
// itself stays as it was, and a cursor without a pool closes its connection
// at the end of the rows instead of handing it back.
#include <gtest/gtest.h>

#include <memory>

#include "support/scripted_connection.h"
#include "util/db/pool.h"
#include "util/db/row_cursor.h"

namespace {

using testsupport::ScriptedConnection;
using testsupport::ScriptedReply;
using testsupport::ScriptLog;

// A cursor without a pool over one connection whose query returned `rows`
// of one column `column`; the connection logs into `log`.
db::RowCursor Cursor(const std::shared_ptr<ScriptLog>& log, const std::string& column, std::vector<connstr::Row> rows) {
    auto replies = std::make_shared<std::deque<ScriptedReply>>();
    ScriptedReply reply;
    reply.Columns = {column};
    reply.Rows = std::move(rows);
    replies->push_back(std::move(reply));
    auto conn = std::make_unique<ScriptedConnection>(log, replies);
    auto columns = conn->Query("SELECT " + column, {});
    EXPECT_TRUE(columns.ok());
    return db::RowCursor(nullptr, std::move(conn), columns.ok() ? columns.value() : std::vector<std::string>{});
}

std::vector<std::string> Values(db::RowCursor& cursor) {
    std::vector<std::string> values;
    while (values.size() < 10 && cursor.NextRow()) {
        std::string value;
        EXPECT_TRUE(cursor.CopyRow({&value}).ok());
        values.push_back(value);
    }
    return values;
}

TEST(RowCursorOwnership, WithoutAPoolTheConnectionIsClosedAtTheEnd) {
    auto log = std::make_shared<ScriptLog>();
    db::RowCursor cursor = Cursor(log, "c", {connstr::Row{"1"}, connstr::Row{"2"}});
    EXPECT_EQ(Values(cursor), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(cursor.Err().has_value());
    EXPECT_EQ(log->Closed, 1);
}

TEST(RowCursorOwnership, MoveAssignmentTakesTheConnection) {
    auto logA = std::make_shared<ScriptLog>();
    auto logB = std::make_shared<ScriptLog>();
    db::RowCursor a = Cursor(logA, "a", {connstr::Row{"a1"}, connstr::Row{"a2"}});
    db::RowCursor b = Cursor(logB, "b", {connstr::Row{"b1"}});
    b = std::move(a);
    EXPECT_EQ(logB->Closed, 1);  // b's own rows dropped and its connection closed
    EXPECT_EQ(logA->Closed, 0);
    EXPECT_EQ(b.Columns(), std::vector<std::string>{"a"});
    EXPECT_EQ(Values(b), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(logA->Closed, 1);

    // Into itself: nothing changes.
    db::RowCursor c = Cursor(logA, "c", {connstr::Row{"c1"}});
    db::RowCursor& same = c;
    c = std::move(same);
    EXPECT_EQ(Values(c), std::vector<std::string>{"c1"});
    EXPECT_EQ(logA->Closed, 2);
}

// Warnings belong to the session: rows that end with some keep their
// connection from the pool until SHOW WARNINGS has run on it; rows without
// hand it back at their end, and nothing more is sent.
TEST(RowCursorOwnership, RowsEndingWithWarningsKeepTheConnectionForTheirList) {
    testsupport::ScriptedPool scripted;
    db::Pool pool(scripted.Connector());
    for (const std::uint16_t count : {0, 2}) {
        SCOPED_TRACE(count);
        ScriptedReply rows;
        rows.Columns = {"c"};
        rows.Rows = {connstr::Row{"1"}};
        rows.Warnings = count;
        scripted.Replies->push_back(std::move(rows));
        auto conn = pool.Acquire(db::ConnectStrategy::CachedOrNew);
        ASSERT_TRUE(conn.ok());
        auto columns = (*conn)->Query("SELECT c", {});
        ASSERT_TRUE(columns.ok());
        db::RowCursor cursor(&pool, std::move(*conn), *columns);
        EXPECT_EQ(Values(cursor), std::vector<std::string>{"1"});
        EXPECT_EQ(cursor.WarningCount(), count);
        if (count == 0) {
            EXPECT_EQ(pool.IdleCount(), 1u);
            EXPECT_FALSE(cursor.ReadWarnings().ok());
            continue;
        }
        EXPECT_EQ(pool.IdleCount(), 0u);
        ScriptedReply listed;
        listed.Columns = {"Level", "Code", "Message"};
        listed.Rows = {connstr::Row{"Warning", "1260", "Row 1 was cut by GROUP_CONCAT()"},
                       connstr::Row{"Note", "1003", std::nullopt}};
        scripted.Replies->push_back(std::move(listed));
        auto warnings = cursor.ReadWarnings();
        ASSERT_TRUE(warnings.ok()) << warnings.error().Message;
        ASSERT_EQ(warnings->size(), 2u);
        EXPECT_EQ((*warnings)[0].Level, "Warning");
        EXPECT_EQ((*warnings)[0].Code, 1260u);
        EXPECT_EQ((*warnings)[0].Message, "Row 1 was cut by GROUP_CONCAT()");
        EXPECT_EQ((*warnings)[1].Code, 1003u);
        EXPECT_EQ(pool.IdleCount(), 1u);
    }
    // One connection served all: the statements, SHOW WARNINGS after the
    // one whose rows warned.
    EXPECT_EQ(scripted.Log->Opened, 1);
    EXPECT_EQ(scripted.Log->Queries, (std::vector<std::string>{"SELECT c", "SELECT c", "SHOW WARNINGS"}));
}

}  // namespace
