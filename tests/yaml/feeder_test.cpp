// How the bytes reach libyaml: which chunks the feeder hands over, that the
// reader's errors come where a line at a time puts them, and where texts
// stand in the input.
#include "util/yaml/feeder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/status_text.h"
#include "util/config/config.h"

namespace {

using util::yaml::InputRef;
using util::yaml::LineFeeder;

// The chunks handed over when libyaml offers `room` bytes at every read.
std::vector<std::string> Chunks(LineFeeder& feeder, std::size_t room) {
    // Chunk boundaries are kept, not just the bytes, because the tests check where one read ends
    // and the next begins.
    std::vector<std::string> chunks;
    std::string buffer(room, '\0');
    for (;;) {
        // Reset on each pass, so a read that leaves it untouched ends the loop instead of
        // repeating the last count.
        std::size_t n = 0;
        // Read has the shape of a libyaml read handler: the feeder travels as an untyped pointer,
        // the return value 1 means success, and the count comes back through the last argument.
        // The end of the input is a success with a count of zero, not a failure.
        EXPECT_EQ(LineFeeder::Read(&feeder, reinterpret_cast<unsigned char*>(buffer.data()), room, &n), 1);
        if (n == 0) return chunks;
        // Only the first n bytes belong to this read; the rest of the buffer is left over from
        // earlier ones.
        chunks.push_back(buffer.substr(0, n));
    }
}

std::vector<std::string> Chunks(const std::string& bytes, std::size_t room = 16384) {
    LineFeeder feeder(bytes);
    return Chunks(feeder, room);
}

TEST(LineFeeder, Chunks) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* Name;
        std::string Bytes;
        // Bytes offered at every read. With 11, two lines of five bytes fit and the third waits
        // for the next read.
        std::size_t Room;
        Lines Want;
    };
    // A line longer than the room is cut into full reads, and its tail is not joined to what
    // follows: with room 4, "\n" and "ij\n" come apart although together they would fit. A marker
    // line with a bad byte is split after "--- ", so the marker arrives first. UTF-16 chunks hold
    // whole two-byte units, so a room of 5 yields 4 bytes. Those inputs give their length
    // explicitly because a plain literal would end at its first zero byte.
    const Case cases[] = {
        {"clean lines together", "a: 1\nb: 2\n", 16384, {"a: 1\nb: 2\n"}},
        {"as many whole lines as fit", "a: 1\nb: 2\nc: 3\n", 11, {"a: 1\nb: 2\n", "c: 3\n"}},
        {"a line with a bad byte alone", "a: 1\nb: \xFF\nc: 3\n", 16384, {"a: 1\n", "b: \xFF\n", "c: 3\n"}},
        {"control character", "a: 1\nb: \x01\n", 16384, {"a: 1\n", "b: \x01\n"}},
        {"tabs and carriage returns are clean", "a:\t1\r\nb: 2\r\n", 16384, {"a:\t1\r\nb: 2\r\n"}},
        {"document marker before a bad byte", "a: 1\n--- \xFF\n", 16384, {"a: 1\n", "--- ", "\xFF\n"}},
        {"clean document marker", "a: 1\n--- b\n", 16384, {"a: 1\n--- b\n"}},
        {"no line feed at the end", "a: 1\nb", 16384, {"a: 1\n", "b"}},
        {"a bad byte far into the run",
         "a: 0123456789abcdefghij\nbb: 0123456789abcdef\x80\n",
         16384,
         {"a: 0123456789abcdefghij\n", "bb: 0123456789abcdef\x80\n"}},
        {"delete far into the run",
         "a: 0123456789abcdefghijklmnop\x7F\n",
         16384,
         {"a: 0123456789abcdefghijklmnop\x7F\n"}},
        {"tabs and carriage returns far into the run",
         "a:\t0123456789abcdefghijklmnopqrstuv\tx\r\n",
         16384,
         {"a:\t0123456789abcdefghijklmnopqrstuv\tx\r\n"}},
        {"nothing", "", 16384, {}},
        {"a line longer than the room", "abcdefgh\nij\n", 4, {"abcd", "efgh", "\n", "ij\n"}},
        // clang-format off
        {"UTF-8 byte-order mark first", "\xEF\xBB\xBF" "a: 1\nb: 2\n", 16384, {"\xEF\xBB\xBF", "a: 1\nb: 2\n"}},
        {"UTF-16 a line at a time", std::string("\xFF\xFE" "a\0\n\0b\0\n\0", 10), 16384,
         // clang-format on
         {"\xFF\xFE", std::string("a\0\n\0", 4), std::string("b\0\n\0", 4)}},
        {"UTF-16 long line in whole units",
         std::string("\xFE\xFF\0a\0b\0c\0\n", 10),
         5,
         {"\xFE\xFF", std::string("\0a\0b", 4), std::string("\0c\0\n", 4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Chunks(c.Bytes, c.Room), c.Want);
    }
}

TEST(LineFeeder, OneLongLineGoesOverInFullReads) {
    // Each byte of a line is looked at a fixed number of times, so a line of
    // 64 MiB costs what it weighs.
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "clean" : "with a bad byte");
        std::string bytes = "k: " + std::string(64 << 20, 'v') + "\n";
        // Position 1000 lies inside the first read, yet the chunk sizes must be the same as for
        // the clean line.
        if (!clean) bytes[1000] = '\x01';
        const std::vector<std::string> chunks = Chunks(bytes);
        std::string joined;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i + 1 < chunks.size()) {
                // The line has 67,108,868 bytes: 4,096 full reads and a last one of 4 bytes, which
                // the condition above exempts. ASSERT stops at the first short chunk instead of
                // reporting thousands.
                ASSERT_EQ(chunks[i].size(), 16384u) << i;
            }
            joined += chunks[i];
        }
        EXPECT_EQ(joined, bytes);
    }
}

TEST(LineFeeder, UTF16LongLine) {
    std::string bytes = "\xFF\xFE";
    // Little-endian units put the letter first and the zero byte second; the explicit length keeps
    // that zero.
    for (int i = 0; i < (8 << 20); ++i) bytes += std::string("x\0", 2);
    bytes += std::string("\n\0", 2);
    const std::vector<std::string> chunks = Chunks(bytes);
    std::string joined;
    for (const std::string& chunk : chunks) joined += chunk;
    EXPECT_EQ(joined, bytes);
    // The mark goes over alone, then 16,777,218 bytes follow: 1,024 full reads and one of 2 bytes,
    // 1,026 chunks in all. The division gives 1,024, and the 2 stands for the mark and the short
    // last chunk.
    EXPECT_EQ(chunks.size(), 2 + bytes.size() / 16384);
}

// These cases go through DecodeConfig, so they check the feeder and libyaml together by the line
// number and the kind of error that come out.
TEST(LineFeeder, ReaderErrorsComeWhereALineAtATimePutsThem) {
    // libyaml checks every byte it is handed. A bad byte on a later line is
    // not reached before an error on an earlier one.
    struct Case {
        const char* Name;
        std::string Input;
        std::string Error;
        // Empty wherever an error is expected, even if a valid dsn stands on an earlier line:
        // nothing decoded before a reader or syntax error may show.
        std::string Dsn;
    };
    const Case cases[] = {
        {"syntax error before a bad byte", "dsn: a\nlog: b: c\n\xFF\n",
         "yaml: line 2: mapping values are not allowed in this context", ""},
        {"syntax error before a control character", "log: b: c\n\x01\n",
         "yaml: line 1: mapping values are not allowed in this context", ""},
        {"bad byte inside", "dsn: a\nlog:\n  level: \xFF\n", "yaml: line 3: invalid leading UTF-8 octet", ""},
        {"bad byte in an unclosed quote", "dsn: \"abc\nx: \xFF\n", "yaml: line 2: invalid leading UTF-8 octet", ""},
        {"control character in a flow sequence", "dsn: [a,\n \x01]\n",
         "yaml: line 2: control characters are not allowed", ""},
        {"bad byte after the marker", "dsn: a\n--- \xFF\n", "", "a"},
        {"bad byte after the marker and a tab", "dsn: a\n---\t\xFF\n", "", "a"},
        {"no marker: three dashes and a bad byte", "dsn: a\n---\xFF\n", "yaml: line 2: invalid leading UTF-8 octet",
         ""},
        // A byte-order mark alone, and first bytes that only look like one.
        {"UTF-16LE mark alone", std::string("\xFF\xFE", 2), "", ""},
        {"UTF-16BE mark alone", std::string("\xFE\xFF", 2), "", ""},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "", ""},
        {"0xFF without 0xFE", "\xFF-dsn: a\n", "yaml: line 1: invalid leading UTF-8 octet", ""},
        {"0xFE without 0xFF", "\xFE-dsn: a\n", "yaml: line 1: invalid leading UTF-8 octet", ""},
        {"no line feed at the end", "dsn: a", "", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh Config for each case, so a Dsn from the case before cannot pass for this one's.
        util::Config config;
        const util::Status status = util::DecodeConfig(c.Input, config);
        EXPECT_EQ(testsupport::ErrorText(status), c.Error);
        EXPECT_EQ(config.Dsn, c.Dsn);
    }
}

TEST(LineFeeder, PlacesInTheInput) {
    // The texts are those written at `index` (the walk makes sure of that).
    const InputRef none;
    const auto at = InputRef::At;
    struct Case {
        const char* Name;
        std::string Bytes;
        std::size_t Index;  // libyaml's character index of the scalar
        bool Quoted;
        std::string Text;
        // A byte offset into the whole input, byte-order mark included, or none where no offset
        // can be given.
        InputRef Want;
    };
    // libyaml counts characters, Locate answers in bytes. The UTF-8 mark is not counted, so index
    // 3 becomes byte 6; an opening quote is stepped over, so 3 becomes 4. In "é: x\nk: v\n" the v
    // is character 8 but byte 9, and the answer is none; a two-byte character after the scalar
    // does no harm.
    const Case cases[] = {
        {"plain", "k: value\n", 3, false, "value", at(3)},
        {"quoted", "k: 'q'\n", 3, true, "q", at(4)},
        {"past the end", "k: value\n", 3, false, "value and more", none},
        {"after the byte-order mark",
         "\xEF\xBB\xBF"
         "k: v\n",
         3, false, "v", at(6)},
        {"after a character of two bytes", "é: x\nk: v\n", 8, false, "v", none},
        {"before it", "k: v\né: x\n", 3, false, "v", at(3)},
        {"UTF-16", std::string("\xFF\xFEk\0", 4), 0, false, "k", none},
        {"empty", "k: ''\n", 3, true, "", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LineFeeder feeder(c.Bytes);
        // The chunks themselves are not needed, but the reads are: Locate finds only text that has
        // been handed over.
        Chunks(feeder, 16384);  // everything handed over
        EXPECT_EQ(feeder.Locate(c.Index, c.Quoted, c.Text), c.Want);
    }
    // The same index and text give byte 3 in the case "before it", where the input has been read.
    LineFeeder unread("k: v\n");
    EXPECT_EQ(unread.Locate(3, false, "v"), none);  // nothing handed over yet
}

}  // namespace
