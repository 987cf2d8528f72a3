// idxcheck: keeps the secondary indexes of one MySQL schema in line with the
// reference list in index.yml. "idxcheck export" writes the live layout to the
// file; any other first argument, or none, checks the server against it.
#include "index/command.h"
#include "index/compare.h"
#include "index/export.h"
#include "index/index_file.h"
#include "index/snapshot.h"
#include "util/config/config.h"
#include "util/db/database.h"
#include "util/platform/platform.h"

int main(int argc, char** argv) {
    util::platform::IgnoreBrokenPipes();  // a closed pipe fails a write; it ends nothing
    util::LoadConfig();
    db::OpenDatabase();

    const std::vector<std::string> args = util::platform::CommandLineArguments(argc, argv);
    const idx::Command command = idx::ChooseCommand(args);

    // The snapshot ends the run (status 1) when it cannot be taken, before
    // index.yml is read, moved or written.
    const idx::LiveIndexes live = idx::BuildLiveIndexes(idx::QueryIndexes());

    idx::TableIndexConfig reference;
    if (command == idx::Command::Export) {
        idx::ExportIndexes(live);
    } else {
        idx::LoadIndexFile(reference);
    }
    idx::CompareIndexes(live, reference);
    return 0;
}
