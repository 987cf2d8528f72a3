// idxcheck: keeps the secondary indexes of one MySQL schema in line with the
// reference list in index.yml. "idxcheck export" writes the live layout to the
// file; any other first argument, or none, checks the server against it.
#include "index/command.h"
#include "index/compare.h"
#include "index/export.h"
#include "index/index_file.h"
#include "index/query_indexes.h"
#include "util/config/config.h"
#include "util/db/database.h"
#include "util/log.h"
#include "util/platform/platform.h"

namespace {

// Ends a failed run with status 1. The server first hears the quit command:
// a client that vanishes without one counts as an aborted connection.
[[noreturn]] void Fail(const util::Error& failure) {
    db::CloseDatabase();
    util::FatalLine(failure);
}

}  // namespace

int main(int argc, char** argv) {
    util::platform::IgnoreBrokenPipes();  // a closed pipe fails a write; it ends nothing
    util::LoadConfig();
    db::OpenDatabase();

    const std::vector<std::string> args = util::platform::CommandLineArguments(argc, argv);
    const idx::Command command = idx::ChooseCommand(args);

    // A snapshot that cannot be taken ends the run (status 1) before
    // index.yml is read, moved or written.
    util::Result<idx::Snapshot> snapshot = idx::QueryIndexes();
    if (!snapshot) Fail(snapshot.error());
    const idx::LiveIndexes live = idx::BuildLiveIndexes(std::move(*snapshot));

    idx::TableIndexConfig reference;
    if (command == idx::Command::Export) {
        if (util::Status exported = idx::ExportIndexes(live); !exported) Fail(exported.error());
    } else {
        idx::LoadIndexFile(reference);
    }
    idx::CompareIndexes(live, reference);
    db::CloseDatabase();
    return 0;
}
