/*
 * Decodes and encodes MySQL wire fields one byte at a time, lowest byte first. Reads advance pos_
 * over a view of the payload and record the first failure; later reads then return zero or empty
 * without moving, so a decoder can read straight through and call Finish at the end. Writes append
 * to one string and return the writer for chaining. Both sides share the length-encoded integer
 * format, in which first bytes from 0xFB up are markers and not values.
 */
#include "util/connstr/codec/bytes.h"

namespace connstr::codec {

std::string_view DescribeDecodeFailure(DecodeFailure failure) {
    switch (failure) {
        case DecodeFailure::None: return "ok";
        case DecodeFailure::TooShort: return "too short";
        case DecodeFailure::TrailingBytes: return "trailing bytes";
        case DecodeFailure::BadValue: return "bad value";
    }
    return "unknown";
}

util::Error MalformedPacketError() { return util::Error(std::string(kErrMalformedPacket)); }

// ---- ByteReader ----

void ByteReader::Fail(DecodeFailure failure) {
    if (failure_ == DecodeFailure::None) failure_ = failure;
}

std::uint64_t ByteReader::Fixed(std::size_t width) {
    if (!ok()) return 0;
    // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + width could
    // overflow for a huge width.
    if (data_.size() - pos_ < width) {
        Fail(DecodeFailure::TooShort);
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // The bytes 34 12 give 0x34 | 0x12 << 8 = 0x1234. Without the cast to unsigned char, a
        // byte of 0x80 or more could be sign-extended and set the higher bits.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += width;
    return value;
}

std::uint8_t ByteReader::Int1() { return static_cast<std::uint8_t>(Fixed(1)); }
std::uint16_t ByteReader::Int2() { return static_cast<std::uint16_t>(Fixed(2)); }
std::uint32_t ByteReader::Int3() { return static_cast<std::uint32_t>(Fixed(3)); }
std::uint32_t ByteReader::Int4() { return static_cast<std::uint32_t>(Fixed(4)); }
std::uint64_t ByteReader::Int6() { return Fixed(6); }
std::uint64_t ByteReader::Int8() { return Fixed(8); }

// Failure gives 0 and not nullopt, so nullopt means NULL alone. The bytes FC FB 00 give 251: the
// marker is skipped and Fixed(2) reads the rest.
std::optional<std::uint64_t> ByteReader::LenencIntOrNull() {
    if (!ok()) return 0;
    if (pos_ >= data_.size()) {
        Fail(DecodeFailure::TooShort);
        return 0;
    }
    const auto first = static_cast<unsigned char>(data_[pos_]);
    if (first < 0xFB) {
        ++pos_;
        return first;
    }
    switch (first) {
        case 0xFB: ++pos_; return std::nullopt;
        case 0xFC: ++pos_; return Fixed(2);
        case 0xFD: ++pos_; return Fixed(3);
        case 0xFE: ++pos_; return Fixed(8);
        default: Fail(DecodeFailure::BadValue); return 0;  // 0xFF starts an error packet
    }
}

std::uint64_t ByteReader::LenencInt() {
    const auto value = LenencIntOrNull();
    if (!value) {
        Fail(DecodeFailure::BadValue);
        return 0;
    }
    return *value;
}

std::string_view ByteReader::Bytes(std::size_t count) {
    if (!ok()) return {};
    if (data_.size() - pos_ < count) {
        Fail(DecodeFailure::TooShort);
        return {};
    }
    const auto out = data_.substr(pos_, count);
    pos_ += count;
    return out;
}

std::string_view ByteReader::NulString() {
    if (!ok()) return {};
    const auto end = data_.find('\0', pos_);
    if (end == std::string_view::npos) {
        Fail(DecodeFailure::TooShort);
        return {};
    }
    const auto out = data_.substr(pos_, end - pos_);
    // Steps over the terminator, which is not part of the returned view; an immediate zero byte
    // gives an empty string.
    pos_ = end + 1;
    return out;
}

std::optional<std::string_view> ByteReader::LenencStringOrNull() {
    const auto length = LenencIntOrNull();
    // Checked before NULL and the length, because a failed read also yields a plain 0.
    if (!ok()) return std::string_view{};
    if (!length) return std::nullopt;
    // Compared at 64 bits, before the cast below, so a huge length cannot be cut down to one that
    // seems to fit where size_t is narrower.
    if (*length > data_.size() - pos_) {
        Fail(DecodeFailure::TooShort);
        return std::string_view{};
    }
    return Bytes(static_cast<std::size_t>(*length));
}

std::string_view ByteReader::LenencString() {
    const auto text = LenencStringOrNull();
    if (!text) {
        Fail(DecodeFailure::BadValue);
        return {};
    }
    return *text;
}

std::string_view ByteReader::Rest() {
    if (!ok()) return {};
    const auto out = data_.substr(pos_);
    pos_ = data_.size();
    return out;
}

std::optional<std::uint8_t> ByteReader::Peek() const {
    if (!ok() || pos_ >= data_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(data_[pos_]);
}

DecodeFailure ByteReader::Finish() const {
    // The recorded failure takes precedence: a failed read leaves bytes unread, which would
    // otherwise be reported as trailing.
    if (!ok()) return failure_;
    return pos_ == data_.size() ? DecodeFailure::None : DecodeFailure::TrailingBytes;
}

// ---- ByteWriter ----

ByteWriter& ByteWriter::Fixed(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return *this;
}

ByteWriter& ByteWriter::Int1(std::uint8_t value) { return Fixed(value, 1); }
ByteWriter& ByteWriter::Int2(std::uint16_t value) { return Fixed(value, 2); }
ByteWriter& ByteWriter::Int3(std::uint32_t value) { return Fixed(value, 3); }
ByteWriter& ByteWriter::Int4(std::uint32_t value) { return Fixed(value, 4); }
ByteWriter& ByteWriter::Int6(std::uint64_t value) { return Fixed(value, 6); }
ByteWriter& ByteWriter::Int8(std::uint64_t value) { return Fixed(value, 8); }

ByteWriter& ByteWriter::LenencInt(std::uint64_t value) {
    // Picks the shortest form. 250 is the single byte FA, 251 needs a marker and becomes FC FB 00,
    // and 65536 becomes FD 00 00 01.
    if (value < 251) return Fixed(value, 1);
    if (value < (1u << 16)) return Int1(0xFC).Fixed(value, 2);
    if (value < (1u << 24)) return Int1(0xFD).Fixed(value, 3);
    return Int1(0xFE).Fixed(value, 8);
}

// Differs from an empty string, which LenencString writes as length 0.
ByteWriter& ByteWriter::LenencNull() { return Int1(0xFB); }

ByteWriter& ByteWriter::Bytes(std::string_view bytes) {
    out_.append(bytes);
    return *this;
}

ByteWriter& ByteWriter::Zeros(std::size_t count) {
    out_.append(count, '\0');
    return *this;
}

ByteWriter& ByteWriter::NulString(std::string_view text) {
    out_.append(text);
    out_.push_back('\0');
    return *this;
}

ByteWriter& ByteWriter::LenencString(std::string_view text) {
    LenencInt(text.size());
    out_.append(text);
    return *this;
}

// Counts the marker with the value bytes, as in 1 + 2 = 3. The limits must stay equal to those in
// ByteWriter::LenencInt, or computed sizes will not match what is written.
std::size_t LenencIntSize(std::uint64_t value) {
    if (value < 251) return 1;
    if (value < (1u << 16)) return 3;
    if (value < (1u << 24)) return 4;
    return 9;
}

}  // namespace connstr::codec
