/*
 * Fills the global AppConfig by reading "app.yml" whole into memory and decoding it through a
 * table that ties each YAML key to the field it fills.
 */
#include "util/config/config.h"

#include "util/log.h"
#include "util/platform/platform.h"
#include "util/yaml/decode.h"

namespace util {

Config AppConfig;

Status DecodeConfig(std::string_view bytes, Config& config) {
    using namespace util::yaml;
    return Decode(bytes, Record("Config", {
                                              {"log", Record("Log",
                                                             {
                                                                 {"handlers", Text(config.Log.Handlers)},
                                                                 {"level", Text(config.Log.Level)},
                                                                 {"file", Text(config.Log.File)},
                                                             })},
                                              {"dsn", Text(config.Dsn)},
                                          }));
}

void LoadConfig() {
    std::string bytes;
    // A failed read does not return: decoding still runs on whatever the read left in bytes, so
    // one bad start can give two log lines.
    if (Status read = platform::ReadWholeFile("app.yml", bytes); !read) {
        LogLine("错误读取文件: " + read.error().Message);
    }
    if (Status decoded = DecodeConfig(bytes, AppConfig); !decoded) {
        LogLine("无法解析YAML: " + decoded.error().Message);
    }
}

}  // namespace util
