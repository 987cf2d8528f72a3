// GitHub Actions workflow commands for the gate's findings: one
// "::error file=index.yml,line=N::message" line each, where N is the line of
// index.yml that the finding is about.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gate {

// A command's data (the message): %, carriage return and line feed as
// %25, %0D and %0A.
std::string EscapeData(std::string_view text);

// A property's value (the file name): as data, and also : and , as %3A and
// %2C.
std::string EscapeProperty(std::string_view text);

// "::error file=FILE,line=N::MESSAGE", or without ",line=N" when line is 0.
std::string ErrorAnnotation(std::string_view file, std::size_t line, std::string_view message);

// The lines of a text, to find the line of a byte in it.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);
    // The line (from 1) that holds the byte `text` begins at, when `text` is a
    // view into the indexed text; 0 when it is not (a copy the reader made).
    std::size_t LineOf(std::string_view text) const;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;  // offset of each line's first byte
};

}  // namespace gate
