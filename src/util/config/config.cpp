/*
 * Fills a Config from YAML in three layers: one decodes bytes straight into the caller's fields,
 * one adds the file read and gathers failures as messages, and the outermost applies this to
 * AppConfig and logs.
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

std::vector<std::string> ReadAppConfig(Config& config) {
    std::vector<std::string> messages;
    std::string bytes;
    // A failed read does not return early: decoding still runs on whatever the buffer holds, so
    // one call gives up to two messages, the read failure first.
    if (Status read = platform::ReadWholeFile("app.yml", bytes); !read) {
        messages.push_back("错误读取文件: " + read.error().Message);
    }
    if (Status decoded = DecodeConfig(bytes, config); !decoded) {
        messages.push_back("无法解析YAML: " + decoded.error().Message);
    }
    return messages;
}

void LoadConfig() {
    // Failures end here as log lines, so the caller goes on with whatever fields were filled.
    for (const std::string& message : ReadAppConfig(AppConfig)) LogLine(message);
}

}  // namespace util
