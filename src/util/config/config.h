// The application configuration, read once at start-up from "app.yml" in the
// working directory into the process-wide AppConfig.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace util {

// The logging group (YAML key "log"): read and held; nothing uses it.
struct Log {
    std::string Handlers;  // handlers
    std::string Level;     // level
    std::string File;      // file
};

struct Config {
    util::Log Log;    // log
    std::string Dsn;  // dsn: the connection string
};

// Empty until LoadConfig; not changed afterwards.
extern Config AppConfig;

// Reads "app.yml" into AppConfig. Failures are log lines only: "错误读取文件: "
// and the read error, then "无法解析YAML: " and the reader's error; whatever
// was decoded stays.
void LoadConfig();

// Reads "app.yml" into `config` as LoadConfig does, and gives the messages
// of the log lines that LoadConfig would write, in order, instead of
// writing them.
std::vector<std::string> ReadAppConfig(Config& config);

// Decodes app.yml's bytes into `config` by the YAML reading rules; whatever
// was decoded stays in `config` also when an error is returned.
Status DecodeConfig(std::string_view bytes, Config& config);

}  // namespace util
