// The fake server's side of an idxcheck run up to the snapshot statement,
// for the tests that run the program against it. Header only: it needs the
// statement's text (idx_index).
#pragma once

#include <string>
#include <vector>

#include "index/query_indexes.h"
#include "support/fake_server/server.h"

namespace testsupport {

// The column names of the snapshot statement's result.
inline const std::vector<std::string> kSnapshotColumns = {"TABLE_NAME", "INDEX_NAME",
                                                          "GROUP_CONCAT(DISTINCT COLUMN_NAME SEPARATOR ',')"};

// The next connection's script: login, version query and ping, then the
// snapshot statement; the reply is the caller's to add.
inline FakeScript& UpToSnapshot(FakeServer& server) {
    return server.Script()
        .Login()
        .ExpectQuery("SELECT VERSION()")
        .SendResultSet(Columns({"VERSION()"}), {{"8.0.36-fake"}})
        .ExpectPing()
        .SendOk()
        .ExpectQuery(std::string(idx::IndexQuery));
}

}  // namespace testsupport
