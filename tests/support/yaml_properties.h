// Properties of the YAML reader's result that hold whatever the input:
// shared by the reader's fuzz targets (fuzz/), which stop at the first broken
// one, and the unit tests, which hold them against correct errors at their
// extremes. Header only: the fuzz targets use it without the test libraries.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace testsupport {

class YamlProperties {
public:
    // Called for each broken property with what broke and a detail.
    using Broken = std::function<void(std::string_view what, std::string_view detail)>;

    static constexpr std::string_view kUnmarshalErrors = "yaml: unmarshal errors:";

    explicit YamlProperties(Broken broken) : broken_(std::move(broken)) {}

    // True when the reader refused the whole document (syntax error, limits):
    // then nothing may have been decoded. A reader error begins "yaml: "; an
    // error of decoding lists one problem a line, each "\n  " and a text,
    // the first naming a line.
    bool Refused(const util::Status& decoded) const {
        if (decoded) return false;
        const std::string_view message = decoded.error().Message;
        Check(message.starts_with("yaml: "), "a reader error does not begin with \"yaml: \"", message);
        if (!message.starts_with(kUnmarshalErrors)) return true;
        Check(message.substr(kUnmarshalErrors.size()).starts_with("\n  line "),
              "an unmarshal error without a problem line", message);
        return false;
    }

private:
    void Check(bool holds, std::string_view what, std::string_view detail) const {
        if (!holds) broken_(what, detail);
    }

    Broken broken_;
};

}  // namespace testsupport
