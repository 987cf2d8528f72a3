/*
 * Checks the byte-level writer and reader under the MySQL packet codec against fixed hex strings
 * and against each other. Values written in a chain and collected by Take are read back in the
 * same order. Read calls do not report errors themselves: the reader remembers the first failure,
 * and Finish returns it, or complains about unread bytes. The tests therefore end a read sequence
 * with Finish when they want its verdict.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "util/connstr/codec/bytes.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using testsupport::ToHex;

struct LenencCase {
    const char* Name;
    std::uint64_t Value;
    const char* Bytes;
};

// Values up to 250 take one byte; larger ones get a prefix fc, fd or fe and then 2, 3 or 8
// little-endian bytes. 251 is 0xfb, which alone would be the null marker, so it is written fc fb
// 00. Each pair of rows sits on both sides of a change of width.
TEST(Bytes, LenencIntegerBoundaries) {
    const LenencCase cases[] = {
        {"zero", 0, "00"},
        {"largest one-byte", 250, "fa"},
        {"smallest 0xFC", 251, "fcfb00"},
        {"largest 0xFC", 0xFFFF, "fcffff"},
        {"smallest 0xFD", 0x10000, "fd000001"},
        {"largest 0xFD", 0xFFFFFF, "fdffffff"},
        {"smallest 0xFE", 0x1000000, "fe0000000100000000"},
        {"largest 0xFE", 0xFFFFFFFFFFFFFFFFull, "feffffffffffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string encoded = ByteWriter().LenencInt(c.Value).Take();
        EXPECT_EQ(ToHex(encoded), c.Bytes);
        // The size is computed separately from the encoding, so the two must agree: 1, 3, 4 or 9
        // bytes.
        EXPECT_EQ(LenencIntSize(c.Value), encoded.size());
        ByteReader r(encoded);
        EXPECT_EQ(r.LenencInt(), c.Value);
        EXPECT_EQ(r.Finish(), DecodeFailure::None);
    }
}

// The 1, 2, 3, 4, 6 and 8 byte integers fill 24 bytes that count up from 01 to 18 hex, so a
// swapped, lost or repeated byte shows at once.
TEST(Bytes, FixedIntegersAreLittleEndian) {
    // clang-format off
    const std::string bytes = ByteWriter().Int1(0x01).Int2(0x0302).Int3(0x060504).Int4(0x0a090807)
                                  .Int6(0x100f0e0d0c0bull).Int8(0x1817161514131211ull).Take();
    // clang-format on
    EXPECT_EQ(ToHex(bytes), "0102030405060708090a0b0c0d0e0f101112131415161718");
    ByteReader r(bytes);
    EXPECT_EQ(r.Int1(), 0x01);
    EXPECT_EQ(r.Int2(), 0x0302);
    EXPECT_EQ(r.Int3(), 0x060504u);
    EXPECT_EQ(r.Int4(), 0x0a090807u);
    EXPECT_EQ(r.Int6(), 0x100f0e0d0c0bull);
    EXPECT_EQ(r.Int8(), 0x1817161514131211ull);
    EXPECT_EQ(r.Finish(), DecodeFailure::None);
}

TEST(Bytes, LenencNullMarkerAndInvalidPrefix) {
    const std::string fb = Hex("fb");
    const std::string errBytes = Hex("ff 01 02");
    ByteReader nullable(fb);
    // Null is a valid result here, not a failure, and the marker byte counts as consumed.
    EXPECT_FALSE(nullable.LenencIntOrNull().has_value());
    EXPECT_EQ(nullable.Finish(), DecodeFailure::None);

    ByteReader notNullable(fb);
    // The same byte is an error for a reader that cannot return null. It is BadValue and not
    // TooShort, since more input would not help.
    notNullable.LenencInt();
    EXPECT_EQ(notNullable.Finish(), DecodeFailure::BadValue);

    ByteReader errPrefix(errBytes);
    // ff is not a length prefix at all, so it is refused even though bytes follow it.
    errPrefix.LenencInt();
    EXPECT_EQ(errPrefix.Finish(), DecodeFailure::BadValue);

    ByteReader nullString(fb);
    EXPECT_FALSE(nullString.LenencStringOrNull().has_value());
}

struct FailureCase {
    const char* Name;
    std::string Bytes;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the reader passed in.
    DecodeFailure (*Read)(ByteReader&);
    DecodeFailure Expected;
};

TEST(Bytes, TooShortIsToldApartFromTrailingBytes) {
    const FailureCase cases[] = {
        {"int4 on three bytes", Hex("010203"),
         [](ByteReader& r) {
             r.Int4();
             return r.Finish();
         },
         DecodeFailure::TooShort},
        {"int2 with a byte left", Hex("010203"),
         [](ByteReader& r) {
             r.Int2();
             return r.Finish();
         },
         DecodeFailure::TrailingBytes},
        {"lenenc 0xFC cut", Hex("fc01"),
         [](ByteReader& r) {
             r.LenencInt();
             return r.Finish();
         },
         DecodeFailure::TooShort},
        {"lenenc 0xFE cut", Hex("fe0102030405"),
         [](ByteReader& r) {
             r.LenencInt();
             return r.Finish();
         },
         DecodeFailure::TooShort},
        {"lenenc string longer than the rest", Hex("05616263"),
         [](ByteReader& r) {
             // The prefix promises five bytes and only three follow.
             r.LenencString();
             return r.Finish();
         },
         DecodeFailure::TooShort},
        {"huge lenenc string length", Hex("feffffffffffffffff61"),
         [](ByteReader& r) {
             // The length is 2^64 - 1 with one byte left. Adding it to the read position would
             // wrap around, so the reader has to be right even at this extreme.
             r.LenencString();
             return r.Finish();
         },
         DecodeFailure::TooShort},
        {"NUL string without terminator", std::string("abc"),
         [](ByteReader& r) {
             r.NulString();
             return r.Finish();
         },
         DecodeFailure::TooShort},
        {"NUL string then a byte", std::string("ab\0c", 4),
         // clang-format off
         [](ByteReader& r) { r.NulString(); return r.Finish(); }, DecodeFailure::TrailingBytes},
        {"empty input", std::string(), [](ByteReader& r) { r.Int1(); return r.Finish(); },
         // clang-format on
         DecodeFailure::TooShort},
        {"first failure sticks", Hex("01"),
         // clang-format off
         [](ByteReader& r) { r.Int2(); r.LenencInt(); r.Fail(DecodeFailure::BadValue); return r.Finish(); },
         // clang-format on
         DecodeFailure::TooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ByteReader r(c.Bytes);
        // In "first failure sticks" Int2 fails on a single byte; the later read and the explicit
        // BadValue must not replace that TooShort.
        EXPECT_EQ(c.Read(r), c.Expected);
    }
}

TEST(Bytes, StringsRoundTrip) {
    // 300 bytes are too many for a one-byte length, so the prefix becomes fc 2c 01. The empty
    // string beside it is a lone 00, distinct from null.
    const std::string value(300, 'x');
    const std::string bytes = ByteWriter().NulString("root").LenencString(value).LenencString("").Bytes("rest").Take();
    ByteReader r(bytes);
    EXPECT_EQ(r.NulString(), "root");
    EXPECT_EQ(r.LenencString(), value);
    EXPECT_EQ(r.LenencString(), "");
    EXPECT_EQ(r.Rest(), "rest");
    EXPECT_EQ(r.Finish(), DecodeFailure::None);
}

TEST(Bytes, FailureNames) {
    EXPECT_EQ(DescribeDecodeFailure(DecodeFailure::TooShort), "too short");
    EXPECT_EQ(DescribeDecodeFailure(DecodeFailure::TrailingBytes), "trailing bytes");
    Decoded<int> broken;
    broken.Failure = DecodeFailure::TooShort;
    // The precise reason is dropped in the error for users; the engine tests expect this same text
    // for broken packets.
    EXPECT_EQ(broken.ToError().Message, "malformed packet");
}

}  // namespace
