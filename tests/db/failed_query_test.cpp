// A statement that the server refuses leaves its connection usable: it goes
// back to the pool, and the next statement runs on it.
#include <gtest/gtest.h>

#include "support/capture_output.h"
#include "support/scripted_connection.h"
#include "util/db/database.h"

namespace {

TEST(FailedQuery, ConnectionGoesBackToThePool) {
    testsupport::ScriptedPool script;
    db::Database database;
    database.State = db::DbState::Open;
    database.Pool = std::make_unique<db::Pool>(script.Connector());
    testsupport::ScriptedReply refused;
    refused.Error = util::Error("Error 1146 (42S02): Table 'qan_fat.t' doesn't exist", util::ErrorKind::Server);
    script.Replies->push_back(refused);
    testsupport::ScriptedReply rows;
    rows.Columns = {"c"};
    rows.Rows = {connstr::Row{"1"}};
    script.Replies->push_back(rows);

    testsupport::CaptureOutput out(testsupport::CaptureOutput::kStdout);  // the statement log's error trace
    auto failed = db::QueryRaw(database, "SELECT * FROM t");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(database.Pool->IdleCount(), 1u);
    auto cursor = db::QueryRaw(database, "SELECT c");
    ASSERT_TRUE(cursor.ok());
    EXPECT_EQ(script.Log->Opened, 1);
    (void)out.Stop();
}

}  // namespace
