// idxcheck: keeps the secondary indexes of one MySQL schema in line with the
// reference list in index.yml. "idxcheck export" writes the live layout to the
// file; any other first argument, or none, checks the server against it.
#include <chrono>
#include <thread>

#include "index/command.h"
#include "index/compare.h"
#include "index/export.h"
#include "index/index_file.h"
#include "index/query_indexes.h"
#include "util/config/config.h"
#include "util/db/database.h"
#include "util/log.h"
#include "util/platform/interrupt.h"
#include "util/platform/platform.h"

namespace {

// How long an interrupted run may take to reach its next step before the
// watcher ends it: the clean-up of an export (its temporary file flushed,
// then removed) fits well within it.
constexpr std::chrono::seconds kInterruptGrace{3};

// On SIGINT, SIGTERM or SIGHUP (the watcher's thread): the work on the
// database stops, its connection ended with the quit command, and the run
// ends at its next step. One that does not get there in time (blocked
// writing to a pipe that nobody reads, say) is ended from here, its idle
// connections closed with the quit command first.
void OnInterrupt(int signal) {
    db::InterruptDatabase(util::Error("interrupted", util::ErrorKind::Canceled));
    std::this_thread::sleep_for(kInterruptGrace);
    db::CloseDatabase();
    util::platform::EndByInterrupt(signal);
}

// An interrupted run cleans up (the export has removed its temporary files)
// and dies of the signal, without a word.
void EndIfInterrupted() {
    if (const int signal = util::platform::Interruption(); signal != 0) {
        db::CloseDatabase();
        util::platform::EndByInterrupt(signal);
    }
}

// Ends a failed run with status 1. The server first hears the quit command:
// a client that vanishes without one counts as an aborted connection.
[[noreturn]] void Fail(const util::Error& failure) {
    EndIfInterrupted();  // the failure was the interrupt's
    db::CloseDatabase();
    util::FatalLine(failure);
}

}  // namespace

int main(int argc, char** argv) {
    util::platform::WatchInterrupts(OnInterrupt);  // before any other thread
    util::platform::IgnoreBrokenPipes();           // a closed pipe fails a write; it ends nothing
    util::LoadConfig();
    db::OpenDatabase();
    EndIfInterrupted();

    const std::vector<std::string> args = util::platform::CommandLineArguments(argc, argv);
    const idx::Command command = idx::ChooseCommand(args);

    // A snapshot that cannot be taken ends the run (status 1) before
    // index.yml is read, moved or written.
    util::Result<idx::Snapshot> snapshot = idx::QueryIndexes();
    if (!snapshot) Fail(snapshot.error());
    EndIfInterrupted();
    const idx::LiveIndexes live = idx::BuildLiveIndexes(std::move(*snapshot));

    idx::TableIndexConfig reference;
    if (command == idx::Command::Export) {
        if (util::Status exported = idx::ExportIndexes(live); !exported) Fail(exported.error());
    } else {
        idx::LoadIndexFile(reference);
    }
    EndIfInterrupted();
    idx::CompareIndexes(live, reference);
    db::CloseDatabase();
    EndIfInterrupted();
    return 0;
}
