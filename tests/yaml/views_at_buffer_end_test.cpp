// The reader and the writer read only the bytes of the view they are given.
// Their inputs are often views into something larger (the export's keys
// are views into the snapshot's text blocks, a file's bytes may be a part of
// a buffer), where a read past the view sees other data or, at the end of
// the block, memory that is not there. Here each view ends where its own
// heap block ends, so that AddressSanitizer stops any read one byte past it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/status_text.h"
#include "support/std_tables.h"
#include "util/yaml/decode.h"
#include "util/yaml/writer.h"

namespace {

using util::yaml::ScalarRole;

// A copy of `text` in a heap block of exactly its size.
class ExactBlock {
public:
    explicit ExactBlock(std::string_view text) : bytes_(std::make_unique<char[]>(text.size())), size_(text.size()) {
        text.copy(bytes_.get(), text.size());
    }
    std::string_view View() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

TEST(ViewsAtBufferEnd, TheReaderStopsAtTheEnd) {
    struct Case {
        const char* Name;
        std::string Input;
        testsupport::Tables Want;
        std::string Error = "";  // empty: decoded
    };
    const Case cases[] = {
        {"clean lines, the last ending in a line feed", "m:\n  t:\n    i: a,b\n", {{"t", {{"i", "a,b"}}}}},
        {"no line feed at the end", "m:\n  t:\n    i: a,b", {{"t", {{"i", "a,b"}}}}},
        {"a line of one line feed last", "m:\n  t:\n    i: a\n\n", {{"t", {{"i", "a"}}}}},
        {"lines longer than the fast scan's sixteen bytes",
         "m:\n  table_with_a_long_name:\n    index_long: c\n",
         {{"table_with_a_long_name", {{"index_long", "c"}}}}},
        {"text that is not ASCII last", "m:\n  t:\n    i: \xc3\xa9\n", {{"t", {{"i", "\xc3\xa9"}}}}},
        {"a byte-order mark", "\xef\xbb\xbfm: {t: {i: a}}\n", {{"t", {{"i", "a"}}}}},
        // A line of "---" and a blank starts a document; one of "---" alone
        // at the very end is looked at up to its last byte only.
        {"a document marker last, with no blank after it", "m: {t: {i: a}}\n---", {{"t", {{"i", "a"}}}}},
        {"the same in UTF-16", std::string("\xff\xfem\0:\0 \0{\0}\0\n\0-\0-\0-\0", 20), {}},
        // The line of an error counts a carriage return last in the input
        // without looking for a line feed after it.
        {"UTF-16 with a carriage return and a stray byte last",
         std::string("\xff\xfem\0:\0 \0{\0}\0\r\0x", 15),
         {},
         "yaml: line 2: incomplete UTF-16 character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ExactBlock block(c.Input);
        util::yaml::TextMapMap tables;
        const util::Status status =
            util::yaml::Decode(block.View(), util::yaml::Record("Doc", {{"m", util::yaml::Map(tables)}}));
        EXPECT_EQ(testsupport::ErrorText(status), c.Error);
        EXPECT_EQ(testsupport::AsTables(tables), c.Want);
    }
}

TEST(ViewsAtBufferEnd, TheWriterStopsAtTheEnd) {
    struct Case {
        const char* Text;
        ScalarRole Role;
        const char* Written;
    };
    const Case cases[] = {
        {"a:", ScalarRole::Key, "a:"},     {"a:", ScalarRole::Value, "\"a:\""}, {":", ScalarRole::Key, ":"},
        {"a :", ScalarRole::Key, "a :"},   {"a#", ScalarRole::Value, "a#"},     {"a ", ScalarRole::Key, "\"a \""},
        {"-", ScalarRole::Value, "\"-\""}, {"?x", ScalarRole::Key, "?x"},       {"x", ScalarRole::Key, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const ExactBlock block(c.Text);
        EXPECT_EQ(util::yaml::YamlScalar(block.View(), c.Role), c.Written);
        std::vector<std::string> lines;
        util::yaml::AppendMappingEntry(lines, "  ", block.View(), std::nullopt);
        EXPECT_EQ(lines, std::vector<std::string>{"  " + util::yaml::YamlScalar(c.Text, ScalarRole::Key) + ":\n"});
    }
}

}  // namespace
