#include "index/index_file.h"

#include <memory>
#include <string>

#include "util/log.h"
#include "util/platform/platform.h"
#include "util/yaml/decode.h"

namespace idx {
namespace {

util::yaml::Target IndexFileTarget(TableIndexConfig& reference) {
    using namespace util::yaml;
    return Record("TableIndexConfig", {{"TABLE_INDEX", Map(reference.IndexMap)}});
}

}  // namespace

util::Status DecodeIndexFile(std::string_view bytes, TableIndexConfig& reference) {
    // A copy that the reference keeps, as the file's bytes are kept when it is
    // loaded: the names are taken from the input in the same way.
    return util::yaml::Decode(std::make_shared<const std::string>(bytes), IndexFileTarget(reference));
}

void LoadIndexFile(TableIndexConfig& reference) {
    auto bytes = std::make_shared<std::string>();
    if (util::Status read = util::platform::ReadWholeFile("index.yml", *bytes); !read) {
        util::LogLine("错误读取文件: " + read.error().Message);
    }
    if (util::Status decoded = util::yaml::Decode(std::move(bytes), IndexFileTarget(reference)); !decoded) {
        util::LogLine("无法解析YAML: " + decoded.error().Message);
    }
}

}  // namespace idx
