// The real file calls, gathered for the export (platform.h).
#include "util/platform/platform.h"

namespace util::platform {

const FileCalls& SystemFileCalls() {
    // Static, so the returned reference stays valid for the whole run. The initializers must keep
    // the order of the members in FileCalls, and a member left out here would be a null pointer.
    static constexpr FileCalls kCalls{
        .Exists = PathExists,
        .ModificationTime = ModificationTime,
        .ReadWholeFile = ReadWholeFile,
        .CreateNewFile = CreateNewFile,
        .WriteAll = WriteAll,
        .SetModificationTime = SetModificationTime,
        .SyncFile = SyncFile,
        .CloseFile = CloseFile,
        .LinkFile = LinkFile,
        .RenameReplacing = RenameReplacing,
        .RemoveFile = RemoveFile,
        .SyncDirectory = SyncDirectory,
    };
    return kCalls;
}

}  // namespace util::platform
