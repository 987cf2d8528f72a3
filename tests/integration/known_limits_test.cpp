// What idxcheck cannot see, pinned on the real servers (the README's and the
// man page's Known limits). Each case changes the layout in a way that the
// snapshot does not read, and expects what the tool does today: the check
// prints nothing, and for most cases the export stays the same file, so that
// the strict gate does not see the change either. A case that starts to fail
// means that the tool sees more than its Known limits say: update them.
//
// Each case also runs the README's query of the whole layout, which must see
// the change: it is what the README tells a user to run instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/capture_output.h"
#include "support/files_and_times.h"
#include "support/program_work_dir.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

// The README's query of the whole layout, one row per column of each
// secondary index, in an order that does not depend on the server's
// collation; the flavour's own columns of the index come after its type.
std::string LayoutQuery(bool mySql) {
    return std::string(
               "SELECT TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, SUB_PART, COLLATION, NON_UNIQUE,\n"
               "       INDEX_TYPE, ") +
           (mySql ? "IS_VISIBLE, EXPRESSION" : "IGNORED") +
           "\n"
           "  FROM information_schema.STATISTICS\n"
           " WHERE TABLE_SCHEMA = 'qan_fat' AND INDEX_NAME <> 'PRIMARY'\n"
           " ORDER BY CAST(TABLE_NAME AS BINARY), CAST(INDEX_NAME AS BINARY), SEQ_IN_INDEX";
}

// The schema qan_fat emptied, and app.yml naming it.
class Layout : public testsupport::ProgramWorkDir {
public:
    Layout() {
        const auto made = testsupport::RecreateSchema("qan_fat");
        EXPECT_TRUE(made.Ok()) << made.Output;
        UseTestServer();
    }
    static std::string Query() {
        const auto r = testsupport::RunAdminSql(LayoutQuery(testsupport::GetTestServer().IsMySql()));
        EXPECT_TRUE(r.Ok()) << r.Output;
        return r.Output;
    }
    // Exports the layout and gives the file (each export's old file is
    // moved aside, and it goes).
    std::string Export() const {
        fs::remove(Path("index.yml"));
        const ProgramRun run = Run({"export"});
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Out + run.Err, "");
        return testsupport::ReadFileBytes(Path("index.yml"));
    }
};

struct LimitCase {
    const char* Name;
    const char* Table;          // the table as it was exported
    const char* Change;         // on both flavours; nullptr: no such change on MySQL
    const char* MariaDbChange;  // nullptr: Change
    bool StrictGateSees;        // the export changes: only the check is blind
};

const char* const kTable =
    "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, c VARCHAR(64), `a,b` INT, p POINT NOT NULL,"
    "  KEY k_ab (a, b), KEY k_prefix (c(10)), KEY k_b (b), KEY k_c (c), KEY k_p (p))";

const LimitCase kCases[] = {
    {"ColumnOrderIsNotSeen", kTable, "ALTER TABLE t DROP KEY k_ab, ADD KEY k_ab (b, a)", nullptr, false},
    {"PrefixLengthIsNotSeen", kTable, "ALTER TABLE t DROP KEY k_prefix, ADD KEY k_prefix (c(20))", nullptr, false},
    {"DirectionIsNotSeen", kTable, "ALTER TABLE t DROP KEY k_b, ADD KEY k_b (b DESC)", nullptr, false},
    {"VisibilityIsNotSeen", kTable, "ALTER TABLE t ALTER INDEX k_b INVISIBLE", "ALTER TABLE t ALTER INDEX k_b IGNORED",
     false},
    {"UniquenessIsNotSeen", kTable, "ALTER TABLE t DROP KEY k_b, ADD UNIQUE KEY k_b (b)", nullptr, false},
    {"FulltextIsNotSeen", kTable, "ALTER TABLE t DROP KEY k_c, ADD FULLTEXT KEY k_c (c)", nullptr, false},
    // MySQL makes a key on a geometry column SPATIAL already.
    {"SpatialIsNotSeen", kTable, nullptr, "ALTER TABLE t DROP KEY k_p, ADD SPATIAL KEY k_p (p)", false},
    {"CommaInAColumnNameIsNotSeen", kTable, "ALTER TABLE t DROP KEY k_ab, ADD KEY k_ab (`a,b`)", nullptr, false},
    {"DroppedTableIsNotReportedByTheCheck", kTable, "DROP TABLE t", nullptr, true},
    {"TableWhoseLastIndexWentIsNotReportedByTheCheck", "CREATE TABLE t (id INT PRIMARY KEY, a INT, KEY k_a (a))",
     "ALTER TABLE t DROP KEY k_a", nullptr, true},
};

class KnownLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(KnownLimit, CheckPrintsNothing) {
    IDX_REQUIRE_TEST_SERVER();
    const LimitCase& c = GetParam();
    const bool mySql = testsupport::GetTestServer().IsMySql();
    const char* change = mySql || c.MariaDbChange == nullptr ? c.Change : c.MariaDbChange;
    if (change == nullptr) GTEST_SKIP() << "no such change on " << testsupport::GetTestServer().FlavourName;

    Layout layout;
    Layout::Sql(c.Table);
    const std::string exported = layout.Export();
    const std::string queried = Layout::Query();
    Layout::Sql(change);

    const ProgramRun check = layout.Run();
    EXPECT_EQ(check.Status, 0);
    EXPECT_EQ(check.Out, "");
    EXPECT_EQ(check.Err, "");
    if (c.StrictGateSees) {
        EXPECT_NE(layout.Export(), exported);
    } else {
        EXPECT_EQ(layout.Export(), exported);
    }
    EXPECT_NE(Layout::Query(), queried) << "the README's query does not see it either";
}

INSTANTIATE_TEST_SUITE_P(Limits, KnownLimit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.Name); });

// An emptied schema: the check prints nothing, whatever the reference lists.
TEST(KnownLimitSchema, EmptiedSchemaIsNotReportedByTheCheck) {
    IDX_REQUIRE_TEST_SERVER();
    Layout layout;
    Layout::Sql(kTable);
    ASSERT_NE(layout.Export(), "TABLE_INDEX:\n");
    const auto emptied = testsupport::RecreateSchema("qan_fat");
    ASSERT_TRUE(emptied.Ok()) << emptied.Output;
    const ProgramRun check = layout.Run();
    EXPECT_EQ(check.Status, 0);
    EXPECT_EQ(check.Out + check.Err, "");
}

// MariaDB groups the statement's rows under its catalogue's collation
// (utf8mb3_general_ci), which holds letter case and accents equal: tables
// Case and case come back as one entry whose column list merges both, so do
// the indexes idx_a and idx_ä of one table, and of the columns a and ä of one
// index only one is named. MySQL compares table
// names as bytes and keeps them apart.
TEST(KnownLimitNames, NamesEqualUnderMariaDbsCollationMerge) {
    IDX_REQUIRE_TEST_SERVER();
    Layout layout;
    Layout::Sql(
        "CREATE TABLE `Case` (id INT PRIMARY KEY, a INT, KEY k (a));"
        "CREATE TABLE `case` (id INT PRIMARY KEY, b INT, KEY k (b));"
        "CREATE TABLE t_accent (id INT PRIMARY KEY, a INT, `ä` INT, KEY k (a, `ä`));"
        "CREATE TABLE t_index (id INT PRIMARY KEY, a INT, b INT, KEY idx_a (a), KEY `idx_ä` (b));");
    const std::string exported = layout.Export();
    if (testsupport::GetTestServer().IsMySql()) {
        EXPECT_EQ(exported,
                  "TABLE_INDEX:\n"
                  "  Case:\n"
                  "    k: a\n"
                  "  case:\n"
                  "    k: b\n"
                  "  t_accent:\n"
                  "    k: a,ä\n"
                  "  t_index:\n"
                  "    idx_a: a\n"
                  "    idx_ä: b\n");
    } else {
        EXPECT_TRUE(std::regex_match(exported, std::regex("TABLE_INDEX:\n"
                                                          "  (Case|case):\n"
                                                          "    k: a,b\n"
                                                          "  t_accent:\n"
                                                          "    k: (a|ä)\n"
                                                          "  t_index:\n"
                                                          "    (idx_a|idx_ä): a,b\n")))
            << exported;
    }
    // The README's query for such tables finds them where they merge.
    const auto clashes = testsupport::RunAdminSql(
        "SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES\n"
        " WHERE TABLE_SCHEMA = 'qan_fat' GROUP BY TABLE_NAME HAVING COUNT(*) > 1");
    ASSERT_TRUE(clashes.Ok()) << clashes.Output;
    if (testsupport::GetTestServer().IsMySql()) {
        EXPECT_EQ(clashes.Output, "");
    } else {
        EXPECT_TRUE(clashes.Output == "Case,case\n" || clashes.Output == "case,Case\n") << clashes.Output;
    }
}

// The README's query for column names that hold a comma.
TEST(KnownLimitNames, ColumnNamesWithACommaAreFoundByTheReadmeQuery) {
    IDX_REQUIRE_TEST_SERVER();
    Layout layout;
    Layout::Sql("CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, `a,b` INT, KEY k_ab (`a,b`), KEY k (a, b))");
    EXPECT_EQ(layout.Export(), "TABLE_INDEX:\n  t:\n    k: a,b\n    k_ab: a,b\n");
    const auto commas = testsupport::RunAdminSql(
        "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS\n"
        " WHERE TABLE_SCHEMA = 'qan_fat' AND COLUMN_NAME LIKE '%,%'");
    ASSERT_TRUE(commas.Ok()) << commas.Output;
    EXPECT_EQ(commas.Output, "t\ta,b\n");
}

// A name that the connection's character set cannot hold arrives as '?':
// with charset=latin1 the table t中 reads as t?, the check finds no t中 live
// and says nothing of it, and the export writes t?.
TEST(KnownLimitNames, NameOutsideTheConnectionsSetArrivesAsAQuestionMark) {
    IDX_REQUIRE_TEST_SERVER();
    Layout layout;
    Layout::Sql("CREATE TABLE `t中` (id INT PRIMARY KEY, a INT, KEY k (a))");
    layout.UseDsn(testsupport::TestDsn(testsupport::GetTestServer(), testsupport::TestRole::Admin,
                                       testsupport::TestTransport::Tcp, "qan_fat", "charset=latin1"));
    testsupport::WriteFileBytes(layout.Path("index.yml"), "TABLE_INDEX:\n  t中:\n    k: a\n    j: a\n");
    const ProgramRun check = layout.Run();
    EXPECT_EQ(check.Status, 0);
    EXPECT_EQ(check.Out + check.Err, "");
    EXPECT_EQ(layout.Export(), "TABLE_INDEX:\n  t?:\n    k: a\n");
}

}  // namespace
