// Little-endian reading and writing of the MySQL wire types: fixed-width
// integers int<1..8>, length-encoded integers (with the 0xFB NULL marker),
// string<NUL>, string<lenenc> and string<EOF>. Values are assembled byte by
// byte, never by casting host memory, so the code is endian-neutral.
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_basic_data_types.html
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace connstr::codec {

// The text of every layout failure of a packet the peer sent.
inline constexpr std::string_view kErrMalformedPacket = "malformed packet";

// Why a payload could not be decoded. Every decoder of peer data reports one
// of these instead of trusting the bytes.
enum class DecodeFailure : std::uint8_t {
    None,
    TooShort,       // the payload ends inside a field
    TrailingBytes,  // all fields read, bytes left over
    BadValue,       // a field holds a value its position does not allow
};

// "too short", "trailing bytes", "bad value" (for tests and diagnostics).
std::string_view DescribeDecodeFailure(DecodeFailure failure);

// The outcome of decoding one payload: the value, or the failure. The value
// is default-made when decoding failed. ToError() gives the error the caller
// reports for a broken packet ("malformed packet").
template <class T>
struct Decoded {
    T Value{};
    DecodeFailure Failure = DecodeFailure::None;

    bool ok() const { return Failure == DecodeFailure::None; }
    explicit operator bool() const { return ok(); }
    util::Error ToError() const;
};

util::Error MalformedPacketError();

template <class T>
util::Error Decoded<T>::ToError() const {
    return MalformedPacketError();
}

// Reads fields front to back off one payload. The first failure sticks:
// every later read gives a zero or empty value and the failure stays the
// first one, so a decoder reads all its fields and checks once at the end
// with Finish(). Views returned point into the payload.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}
    // The reader keeps a view: a temporary string would dangle.
    explicit ByteReader(std::string&&) = delete;

    std::uint8_t Int1();
    std::uint16_t Int2();
    std::uint32_t Int3();
    std::uint32_t Int4();
    std::uint64_t Int6();
    std::uint64_t Int8();

    // int<lenenc>; the NULL marker 0xFB gives nullopt; 0xFF is BadValue.
    std::optional<std::uint64_t> LenencIntOrNull();
    // int<lenenc> where NULL is not allowed (0xFB is BadValue).
    std::uint64_t LenencInt();

    // string[n]
    std::string_view Bytes(std::size_t count);
    // string<NUL>: TooShort when the terminator is missing.
    std::string_view NulString();
    // string<lenenc>; the NULL marker gives nullopt.
    std::optional<std::string_view> LenencStringOrNull();
    // string<lenenc> where NULL is not allowed.
    std::string_view LenencString();
    // string<EOF>: everything left.
    std::string_view Rest();

    // The next byte without consuming it; nullopt at the end.
    std::optional<std::uint8_t> Peek() const;
    std::size_t Remaining() const { return failure_ == DecodeFailure::None ? data_.size() - pos_ : 0; }

    // Records a decoder's own check failing (the first failure stays).
    void Fail(DecodeFailure failure);
    DecodeFailure Failure() const { return failure_; }
    bool ok() const { return failure_ == DecodeFailure::None; }

    // Ends decoding: the first failure, else TrailingBytes when bytes are
    // left, else None.
    DecodeFailure Finish() const;

private:
    std::uint64_t Fixed(std::size_t width);

    std::string_view data_;
    std::size_t pos_ = 0;
    DecodeFailure failure_ = DecodeFailure::None;
};

// Appends fields to a string. Writing cannot fail.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::string initial) : out_(std::move(initial)) {}

    ByteWriter& Int1(std::uint8_t value);
    ByteWriter& Int2(std::uint16_t value);
    ByteWriter& Int3(std::uint32_t value);  // low 24 bits
    ByteWriter& Int4(std::uint32_t value);
    ByteWriter& Int6(std::uint64_t value);  // low 48 bits
    ByteWriter& Int8(std::uint64_t value);
    ByteWriter& LenencInt(std::uint64_t value);
    ByteWriter& LenencNull();  // the 0xFB marker
    ByteWriter& Bytes(std::string_view bytes);
    ByteWriter& Zeros(std::size_t count);
    // string<NUL>; the caller makes sure the text holds no zero byte.
    ByteWriter& NulString(std::string_view text);
    ByteWriter& LenencString(std::string_view text);

    const std::string& Data() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    ByteWriter& Fixed(std::uint64_t value, std::size_t width);

    std::string out_;
};

// Size of the int<lenenc> encoding of a value (1, 3, 4 or 9).
std::size_t LenencIntSize(std::uint64_t value);

}  // namespace connstr::codec
