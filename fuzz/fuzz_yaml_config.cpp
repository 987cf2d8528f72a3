// The YAML reader decoding app.yml into Config. Besides "no crash": a refused
// document decodes nothing; whatever was decoded, written as app.yml, reads
// back as the same configuration.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "util/config/config.h"
#include "util/yaml/writer.h"
#include "yaml_checks.h"

namespace {

// A field added to Config has to be added here, in Same and in Written, or the target passes over
// it.
bool Empty(const util::Config& c) {
    return c.Dsn.empty() && c.Log.Handlers.empty() && c.Log.Level.empty() && c.Log.File.empty();
}

bool Same(const util::Config& a, const util::Config& b) {
    return a.Dsn == b.Dsn && a.Log.Handlers == b.Log.Handlers && a.Log.Level == b.Log.Level && a.Log.File == b.Log.File;
}

std::string Written(const util::Config& c) {
    // Quoting is left to YamlScalar: pasted in raw, a text such as "a: b" or one with a line break
    // would change the structure of the document.
    const auto value = [](const std::string& text) {
        return util::yaml::YamlScalar(text, util::yaml::ScalarRole::Value);
    };
    return "log:\n  handlers: " + value(c.Log.Handlers) + "\n  level: " + value(c.Log.Level) +
           "\n  file: " + value(c.Log.File) + "\ndsn: " + value(c.Dsn) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    util::Config config;
    const util::Status decoded = util::DecodeConfig(fuzz::AsText(data, size), config);
    if (fuzz::Refused(decoded)) {
        // config was default before the call, so a text found in it now can only come from the
        // refused decode.
        fuzz::Check(Empty(config), "a refused document decoded something", decoded.error().Message);
        return 0;
    }
    const std::string file = Written(config);
    // A fresh object, so that a field the second reading misses shows up as empty instead of
    // keeping the first value.
    util::Config again;
    const util::Status reread = util::DecodeConfig(file, again);
    if (!reread) fuzz::Broken("the configuration written back cannot be read", reread.error().Message + "\n" + file);
    fuzz::Check(Same(again, config), "the configuration written back reads differently", file);
    return 0;
}
