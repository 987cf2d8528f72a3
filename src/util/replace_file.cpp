#include "util/replace_file.h"

#include <optional>

#include "util/platform/interrupt.h"

namespace util {
namespace {

// A failed clean-up step leaves a file whose name says what it is; there is
// nothing more to do about it, and the failure that led here is the one to
// report.
void IgnoreFailure(const Status&) {}

// The outcome of a replacement stopped by a request to stop.
ReplaceOutcome Interrupted() { return {ReplaceStage::Interrupted, Error("interrupted", ErrorKind::Canceled)}; }

// The directory that holds `path`, for flushing the renames done in it.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// Creates the file at `path`, writes all of `bytes`, gives it `modified` when
// set, flushes it to the disk and closes it. A leftover at that name (of an
// earlier process with this id: ids are reused, in a container the same one
// each time) is removed first. On a failure nothing stays at `path`.
ReplaceOutcome WriteNewFile(const platform::FileCalls& calls, const std::string& path, std::string_view bytes,
                            std::optional<std::time_t> modified) {
    IgnoreFailure(calls.RemoveFile(path));
    Result<platform::OpenFile> file = calls.CreateNewFile(path);
    if (!file) return {ReplaceStage::Open, file.takeError()};
    Status written = calls.WriteAll(*file, bytes);
    if (written && modified) written = calls.SetModificationTime(*file, *modified);
    if (written) written = calls.SyncFile(*file);
    const Status closed = calls.CloseFile(*file);
    if (written && !closed) written = closed;
    if (!written) {
        IgnoreFailure(calls.RemoveFile(path));
        return {ReplaceStage::Write, written.takeError()};
    }
    return {};
}

// Gives the file at `path` the second name `backup`, replacing a file of that
// name. The second name is made at `staging` and then renamed over `backup`,
// so that a file already named `backup` stays whole until it is replaced. A
// hard link keeps the very file: its bytes, modification time and permission
// bits. Where the file system has no hard links (FAT, some network shares),
// a copy with the same bytes and modification time takes its place.
Status KeepAsBackup(const platform::FileCalls& calls, const std::string& path, const std::string& backup,
                    const std::string& staging, std::time_t modified) {
    IgnoreFailure(calls.RemoveFile(staging));
    if (!calls.LinkFile(path, staging)) {
        std::string old;
        if (Status read = calls.ReadWholeFile(path, old); !read) return read;
        ReplaceOutcome copied = WriteNewFile(calls, staging, old, modified);
        if (copied.FailedAt != ReplaceStage::Done) return std::move(copied.Failure);
    }
    if (Status renamed = calls.RenameReplacing(staging, backup); !renamed) {
        IgnoreFailure(calls.RemoveFile(staging));
        return renamed;
    }
    // Where `backup` already was a second name of the same file (left by a
    // run killed after this step), the rename did nothing and `staging` is
    // still there.
    IgnoreFailure(calls.RemoveFile(staging));
    return {};
}

}  // namespace

// The order of the steps keeps a whole file at `path` and the old bytes under
// a name of their own at every moment: the new file is complete on the disk
// before anything else changes; the backup is a second name of the old file,
// made before the new file takes the name `path` (so there is no moment
// without `path`, as there would be between moving the old file aside and
// moving the new one in); and the last step, one rename, swaps the file at
// `path` in one go. A process killed between the backup and that rename
// leaves the old file at `path` and under its backup name, and the new one
// at the temporary name.
ReplaceOutcome ReplaceWholeFile(const std::string& path, std::string_view bytes,
                                const std::function<std::string(std::time_t)>& backupName,
                                const platform::FileCalls& calls) {
    const std::string suffix = ".tmp-" + std::to_string(platform::ProcessId());
    const std::string temp = path + suffix;
    if (platform::Interruption() != 0) return Interrupted();
    if (ReplaceOutcome written = WriteNewFile(calls, temp, bytes, std::nullopt);
        written.FailedAt != ReplaceStage::Done) {
        return written;
    }
    if (platform::Interruption() != 0) {
        IgnoreFailure(calls.RemoveFile(temp));
        return Interrupted();
    }

    // A backup name that had no file before this call: taken back should the
    // last rename fail. (A file that had the name is replaced for good; it
    // was the backup of a file last written in the same second.)
    std::string newBackup;
    if (calls.Exists(path)) {
        Result<std::time_t> modified = calls.ModificationTime(path);
        if (modified) {
            const std::string backup = backupName(*modified);
            const bool backupExisted = calls.Exists(backup);
            if (Status kept = KeepAsBackup(calls, path, backup, backup + suffix, *modified); !kept) {
                IgnoreFailure(calls.RemoveFile(temp));
                return {ReplaceStage::Backup, kept.takeError()};
            }
            if (!backupExisted) newBackup = backup;
        } else if (calls.Exists(path)) {
            IgnoreFailure(calls.RemoveFile(temp));
            return {ReplaceStage::Backup, modified.takeError()};
        }
        // Else the file vanished in the meantime: there is nothing to keep.
    }

    // The last moment to stop: from the rename on, the new file stays.
    if (platform::Interruption() != 0) {
        if (!newBackup.empty()) IgnoreFailure(calls.RemoveFile(newBackup));
        IgnoreFailure(calls.RemoveFile(temp));
        return Interrupted();
    }
    if (Status renamed = calls.RenameReplacing(temp, path); !renamed) {
        if (!newBackup.empty()) IgnoreFailure(calls.RemoveFile(newBackup));
        IgnoreFailure(calls.RemoveFile(temp));
        return {ReplaceStage::Rename, renamed.takeError()};
    }
    if (Status synced = calls.SyncDirectory(DirectoryOf(path)); !synced) {
        return {ReplaceStage::SyncDirectory, synced.takeError()};
    }
    return {};
}

}  // namespace util
