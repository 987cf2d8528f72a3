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

std::vector<std::string> ReadIndexFile(TableIndexConfig& reference, std::shared_ptr<const std::string>& bytes) {
    std::vector<std::string> messages;
    auto read = std::make_shared<std::string>();
    if (util::Status status = util::platform::ReadWholeFile("index.yml", *read); !status) {
        messages.push_back("错误读取文件: " + status.error().Message);
    }
    bytes = std::move(read);
    if (util::Status decoded = util::yaml::Decode(bytes, IndexFileTarget(reference)); !decoded) {
        messages.push_back("无法解析YAML: " + decoded.error().Message);
    }
    return messages;
}

void LoadIndexFile(TableIndexConfig& reference) {
    std::shared_ptr<const std::string> bytes;
    for (const std::string& message : ReadIndexFile(reference, bytes)) util::LogLine(message);
}

}  // namespace idx
