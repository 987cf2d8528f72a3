#include "index/index_file.h"

#include "util/log.h"
#include "util/platform/platform.h"
#include "util/yaml/decode.h"

namespace idx {

util::Status DecodeIndexFile(std::string_view bytes, TableIndexConfig& reference) {
    using namespace util::yaml;
    return Decode(bytes, Record("TableIndexConfig", {{"TABLE_INDEX", Map(reference.IndexMap)}}));
}

void LoadIndexFile(TableIndexConfig& reference) {
    std::string bytes;
    if (util::Status read = util::platform::ReadWholeFile("index.yml", bytes); !read) {
        util::LogLine("错误读取文件: " + read.error().message);
    }
    if (util::Status decoded = DecodeIndexFile(bytes, reference); !decoded) {
        util::LogLine("无法解析YAML: " + decoded.error().message);
    }
}

}  // namespace idx
