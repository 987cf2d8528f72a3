/*
 * Passes file work to the platform layer and turns the stage at which an append stopped into a log
 * line and a false result.
 */
#include "util/file.h"

#include "util/log.h"
#include "util/platform/platform.h"

namespace util {

bool AppendFile(const std::string& path, std::string_view text) {
    const platform::AppendOutcome out = platform::AppendToFile(path, text);
    switch (out.FailedAt) {
        case platform::AppendStage::Done: return true;
        case platform::AppendStage::Open: LogLine("打开文件错误:", out.Failure); return false;
        case platform::AppendStage::Write: LogLine("写入文件错误:", out.Failure); return false;
    }
    // Covers an enum value that no case names.
    return false;
}

bool IsExist(const std::string& path) { return platform::PathExists(path); }

}  // namespace util
