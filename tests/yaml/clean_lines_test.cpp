// The feeder hands libyaml several lines at a time only when they hold
// nothing but the bytes its reader takes without a check that could fail
// (tab, line feed, carriage return, printable ASCII): libyaml's reader
// checks the whole of what it is handed before the parser sees any of it,
// so a bad byte handed over early would be told instead of an error on an
// earlier line. Whatever the bytes, the error is the one a reading line by
// line gives: the first in the document.
#include <gtest/gtest.h>

#include <string>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/yaml/decode.h"

namespace {

TEST(CleanLines, AnEarlierErrorIsToldBeforeALaterBadByte) {
    struct Case {
        const char* Name;
        std::string Later;  // on line 3, after the unknown alias of line 2
    };
    // Sixteen bytes and more before and after it, so that the byte is in the
    // middle of a block of the fast scan.
    const std::string pad = "0123456789abcdefghij";
    const Case cases[] = {
        {"DEL", pad + "\x7f" + pad},
        {"a control character", pad + "\x01" + pad},
        {"a byte that is not UTF-8", pad + "\xff" + pad},
        {"an escape", pad + "\x1b" + pad},
        {"DEL first on its line", "\x7f" + pad},
        {"DEL last on its line", pad + "\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string input = "x: 1\na: *nowhere\nb: " + c.Later + "\nm: {}\n";
        util::yaml::TextMapMap tables;
        const util::Status status =
            util::yaml::Decode(input, util::yaml::Record("Doc", {{"m", util::yaml::Map(tables)}}));
        EXPECT_EQ(testsupport::ErrorText(status), "yaml: line 2: unknown anchor 'nowhere' referenced");
    }
}

}  // namespace
