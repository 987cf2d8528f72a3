// The working directory of the program under test (IDX_BINARY_PATH) against
// the throwaway server: its app.yml, the program run there, and the SQL that
// sets up the layout it reads, in the schema qan_fat.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files_and_times.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace testsupport {

class ProgramWorkDir {
public:
    // app.yml names qan_fat on the test server, as its admin over TCP.
    void UseTestServer() const { UseDsn(TestDsn(GetTestServer(), TestRole::Admin, TestTransport::Tcp, "qan_fat", "")); }
    void UseDsn(const std::string& dsn) const { WriteAppYml(dir_.Path(), dsn); }

    ProgramRun Run(std::vector<std::string> args = {}) const { return RunProgram(IDX_BINARY_PATH, args, dir_.Path()); }

    static void Sql(const std::string& sql) {
        const SqlResult r = RunAdminSql(sql, "qan_fat");
        ASSERT_TRUE(r.Ok()) << sql << "\n" << r.Output;
    }

    const std::filesystem::path& Dir() const { return dir_.Path(); }
    std::filesystem::path Path(const char* name) const { return dir_.Path() / name; }

private:
    TempWorkDir dir_;
};

}  // namespace testsupport
