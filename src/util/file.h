// File helpers used by the export: append a text to a file, tell whether a
// path exists.
#pragma once

#include <string>
#include <string_view>

namespace util {

// Appends the bytes of `text` to the file at `path` in one open, one write
// and one close, creating the file (0644; an ordinary file on Windows) when it
// is missing. Failures are reported as log lines ("打开文件错误: ..." or
// "写入文件错误: ..."); the result tells the caller whether all bytes landed.
bool AppendFile(const std::string& path, std::string_view text);

// True when the path's attributes can be read (a file or a directory), false
// on every failure.
bool IsExist(const std::string& path);

}  // namespace util
