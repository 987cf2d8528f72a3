// A cancellation that fires after the work it watched has ended: the
// connection takes no notice, whether the work was a statement without a
// result set or the connection has since been closed and freed (the
// cancellation, the caller's, may well outlive it).
#include "connection/connection_test_util.h"

namespace {

using testsupport::FakeServer;

util::Error TooLate() { return util::Error("too late", util::ErrorKind::Canceled); }

TEST(LateCancel, AfterAStatementWithoutRows) {
    FakeServer server;
    server.Script().Login().ExpectQuery("SET @a = 1").SendOk().ExpectPing().SendOk();
    auto opened = testsupport::Open(server.Dsn());
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    auto& conn = *opened.Result.value();
    connstr::Cancellation late;
    auto columns = conn.Query("SET @a = 1", late);
    ASSERT_TRUE(columns) << columns.error().Message;
    EXPECT_TRUE(columns.value().empty());
    late.Cancel(TooLate());
    EXPECT_TRUE(conn.Valid());
    const util::Status pinged = conn.Ping();
    EXPECT_TRUE(pinged) << pinged.error().Message;
    testsupport::ExpectScriptsRan(server);
}

TEST(LateCancel, AfterTheConnectionIsGone) {
    FakeServer server;
    server.Script().Login().ExpectPing().SendOk().ExpectQuit();
    connstr::Cancellation late;
    {
        auto opened = testsupport::Open(server.Dsn());
        ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
        EXPECT_TRUE(opened.Result.value()->Ping(late));
        opened.Result.value()->Close();
    }
    late.Cancel(TooLate());  // nothing left to reach
    EXPECT_TRUE(late.Canceled());
    testsupport::ExpectScriptsRan(server);
}

}  // namespace
