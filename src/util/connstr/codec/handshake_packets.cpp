/*
 * Reads and writes the packets exchanged while a connection is set up. The client side runs from
 * ReadGreeting, which sorts out errors and unusable servers before handing over a decoded
 * greeting, through an optional TLS request to the handshake response, and then to method switches
 * and further authentication data. Capability bits drive the layout: they are read first, and
 * later fields exist or change form according to them. Encoder and decoder must therefore test the
 * same flags in the same order. Strings are copied out of the payload, so decoded values don't
 * depend on its buffer.
 */
#include "util/connstr/codec/handshake_packets.h"

#include <algorithm>

#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/generic_packets.h"

namespace connstr::codec {

namespace {

// With the two four-byte fields and the collation byte before it, this filler makes 4 + 4 + 1 + 23
// = 32 bytes, which is kSslRequestSize.
constexpr std::size_t kFillerSize = 23;
constexpr std::size_t kScrambleSize = 20;
constexpr std::uint8_t kMinProtocolVersion = 10;

}  // namespace

// ---- greeting ----

Decoded<Greeting> DecodeGreeting(std::string_view payload) {
    Decoded<Greeting> out;
    Greeting& g = out.Value;
    ByteReader r(payload);
    g.ProtocolVersion = r.Int1();
    g.ServerVersion = std::string(r.NulString());
    g.ConnectionId = r.Int4();
    g.Scramble = std::string(r.Bytes(8));
    r.Int1();  // filler
    g.Capabilities = r.Int2();
    // A greeting may end after the low capability half. The remaining fields then keep their
    // defaults and the decode still succeeds.
    if (r.ok() && r.Remaining() > 0) {
        g.Collation = r.Int1();
        g.StatusFlags = r.Int2();
        g.Capabilities |= static_cast<std::uint32_t>(r.Int2()) << 16;
        const std::uint8_t dataLength = r.Int1();
        // The ten reserved bytes get their own reader, so the main one stands at the right place
        // whether or not the MariaDB field is read.
        ByteReader reserved(r.Bytes(10));
        if ((g.Capabilities & CLIENT_MYSQL) == 0) {
            reserved.Bytes(6);
            g.MariaDbCapabilities = reserved.Int4();
        }
        if (g.Capabilities & CLIENT_SECURE_CONNECTION) {
            // The subtraction is done in int and may go negative: a length byte of 0 gives -8 and
            // so 13, and 21 also gives 13. In unsigned arithmetic the 0 case would ask for an
            // enormous part.
            const std::size_t partTwo = std::max<int>(13, dataLength - 8);
            // The whole part is consumed but at most 12 bytes are kept, which drops the closing
            // zero byte and any padding from the scramble.
            g.Scramble += r.Bytes(partTwo).substr(0, kScrambleSize - 8);
        }
        if ((g.Capabilities & CLIENT_PLUGIN_AUTH) && r.ok() && r.Remaining() > 0) {
            const std::string_view rest = r.Rest();
            // Without a terminator find returns npos, and substr then takes the whole rest as the
            // name.
            g.AuthMethod = std::string(rest.substr(0, rest.find('\0')));
        }
    }
    // Failure is used here where the other decoders call Finish, because leftover bytes are
    // acceptable in a greeting.
    out.Failure = r.Failure();  // what follows the method name is ignored
    if (!out.ok()) out.Value = {};
    return out;
}

std::string EncodeGreeting(const Greeting& g) {
    ByteWriter w;
    const std::string scramble = g.Scramble.substr(0, std::min(g.Scramble.size(), kScrambleSize));
    std::string partOne = scramble.substr(0, std::min<std::size_t>(8, scramble.size()));
    // Part 1 has a fixed width, so a shorter scramble is filled with zero bytes to keep later
    // fields in place.
    partOne.resize(8, '\0');
    w.Int1(g.ProtocolVersion).NulString(g.ServerVersion).Int4(g.ConnectionId);
    w.Bytes(partOne).Int1(0).Int2(static_cast<std::uint16_t>(g.Capabilities & 0xFFFF));
    w.Int1(g.Collation).Int2(g.StatusFlags).Int2(static_cast<std::uint16_t>(g.Capabilities >> 16));
    std::string partTwo = scramble.size() > 8 ? scramble.substr(8) : std::string();
    // A full 20-byte scramble leaves 12 bytes here, and the zero byte makes 13. A scramble of 8
    // bytes or fewer gives 13 zeros.
    partTwo.push_back('\0');
    if (partTwo.size() < 13) partTwo.resize(13, '\0');
    // The length counts both parts, 8 + 13 = 21.
    w.Int1((g.Capabilities & CLIENT_PLUGIN_AUTH) ? static_cast<std::uint8_t>(8 + partTwo.size()) : 0);
    w.Zeros(6);
    // These four bytes complete the ten reserved ones and are written in either case, as zero when
    // CLIENT_MYSQL is set.
    w.Int4((g.Capabilities & CLIENT_MYSQL) ? 0 : g.MariaDbCapabilities);
    if (g.Capabilities & CLIENT_SECURE_CONNECTION) w.Bytes(partTwo);
    if (g.Capabilities & CLIENT_PLUGIN_AUTH) w.NulString(g.AuthMethod);
    return w.Take();
}

util::Result<Greeting> ReadGreeting(std::string_view payload) {
    const auto first = FirstByte(payload);
    if (!first) return MalformedPacketError();
    // This has to come before the version check: 0xFF would pass as version 255 and the server's
    // error would be decoded as a greeting.
    if (*first == kErrHeader) {
        auto error = DecodeErr(payload);
        if (!error) return error.ToError();
        return error.Value.ToError();
    }
    // DecodeGreeting does not look at the version, so other layouts have to be stopped here.
    if (*first < kMinProtocolVersion) {
        return util::Error("unsupported protocol version " + std::to_string(*first) + ". Version " +
                           std::to_string(kMinProtocolVersion) + " or higher is required");
    }
    auto greeting = DecodeGreeting(payload);
    if (!greeting) return greeting.ToError();
    if ((greeting.Value.Capabilities & CLIENT_PROTOCOL_41) == 0) {
        return util::Error(std::string(kErrNoProtocol41));
    }
    return std::move(greeting.Value);
}

// ---- TLS request ----

std::string EncodeSslRequest(const SslRequest& request) {
    ByteWriter w;
    w.Int4(request.Capabilities).Int4(request.MaxPacketSize).Int1(request.Collation).Zeros(kFillerSize);
    return w.Take();
}

bool IsSslRequest(std::string_view payload) {
    // The size tells the two packets apart, since a handshake response has the same first 32 bytes
    // and at least a user name terminator after them.
    if (payload.size() != kSslRequestSize) return false;
    ByteReader r(payload);
    return (r.Int4() & CLIENT_SSL) != 0;
}

Decoded<SslRequest> DecodeSslRequest(std::string_view payload) {
    Decoded<SslRequest> out;
    ByteReader r(payload);
    out.Value.Capabilities = r.Int4();
    out.Value.MaxPacketSize = r.Int4();
    out.Value.Collation = r.Int1();
    // The filler is skipped without checking that it is zero.
    r.Bytes(kFillerSize);
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

// ---- handshake response ----

util::Result<std::string> EncodeHandshakeResponse(const HandshakeResponse& resp) {
    // These fields end at their first zero byte on the wire, so one inside a value would cut it
    // short and shift everything after it.
    const auto hasZero = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    if (hasZero(resp.UserName)) return util::Error("the user name holds a zero byte");
    if (hasZero(resp.DatabaseName)) return util::Error("the database name holds a zero byte");
    if (hasZero(resp.AuthMethod)) return util::Error("the method name holds a zero byte");

    ByteWriter w;
    w.Int4(resp.Capabilities).Int4(resp.MaxPacketSize).Int1(resp.Collation).Zeros(kFillerSize);
    w.NulString(resp.UserName);
    if (resp.Capabilities & CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA) {
        w.LenencString(resp.AuthResponse);
    } else if (resp.Capabilities & CLIENT_SECURE_CONNECTION) {
        // The length goes into a single byte: 255 bytes still fit, while 256 would be written as
        // 0.
        if (resp.AuthResponse.size() > 255) {
            return util::Error("the authentication answer is too long for this server");
        }
        w.Int1(static_cast<std::uint8_t>(resp.AuthResponse.size())).Bytes(resp.AuthResponse);
    } else {
        // Only this form ends the answer with a zero byte; the two above carry a length and can
        // hold any bytes.
        if (hasZero(resp.AuthResponse)) return util::Error("the authentication answer holds a zero byte");
        w.NulString(resp.AuthResponse);
    }
    // The flag alone decides whether the field is written. A database name set without it is left
    // out, and an empty name with it is sent as a lone terminator.
    if (resp.Capabilities & CLIENT_CONNECT_WITH_DB) w.NulString(resp.DatabaseName);
    if (resp.Capabilities & CLIENT_PLUGIN_AUTH) w.NulString(resp.AuthMethod);
    // The flag announces connection attributes: none are sent.
    if (resp.Capabilities & CLIENT_CONNECT_ATTRS) w.LenencInt(0);
    return w.Take();
}

Decoded<HandshakeResponse> DecodeHandshakeResponse(std::string_view payload) {
    Decoded<HandshakeResponse> out;
    HandshakeResponse& h = out.Value;
    ByteReader r(payload);
    // The capabilities must be read first, since each branch below depends on them.
    h.Capabilities = r.Int4();
    h.MaxPacketSize = r.Int4();
    h.Collation = r.Int1();
    r.Bytes(kFillerSize);
    h.UserName = std::string(r.NulString());
    if (h.Capabilities & CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA) {
        h.AuthResponse = std::string(r.LenencString());
    } else if (h.Capabilities & CLIENT_SECURE_CONNECTION) {
        h.AuthResponse = std::string(r.Bytes(r.Int1()));
    } else {
        h.AuthResponse = std::string(r.NulString());
    }
    if (h.Capabilities & CLIENT_CONNECT_WITH_DB) h.DatabaseName = std::string(r.NulString());
    if (h.Capabilities & CLIENT_PLUGIN_AUTH) h.AuthMethod = std::string(r.NulString());
    if (h.Capabilities & CLIENT_CONNECT_ATTRS) {
        const auto length = r.LenencInt();
        // The announced length is compared with what is left before it is narrowed to std::size_t
        // for the skip. With 300 announced and 20 left, the decode fails as too short.
        if (length > r.Remaining()) r.Fail(DecodeFailure::TooShort);
        r.Bytes(static_cast<std::size_t>(length));
    }
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

// ---- method switch and more data ----

bool IsOldAuthSwitch(std::string_view payload) {
    // The length is what separates the old form from a normal switch request, which starts with
    // the same byte.
    return payload.size() == 1 && FirstByte(payload) == kAuthSwitchHeader;
}

Decoded<AuthSwitchRequest> DecodeAuthSwitch(std::string_view payload) {
    Decoded<AuthSwitchRequest> out;
    ByteReader r(payload);
    if (r.Int1() != kAuthSwitchHeader) r.Fail(DecodeFailure::BadValue);
    if (r.ok() && r.Remaining() == 0) r.Fail(DecodeFailure::TooShort);  // that is the old-style switch
    out.Value.Method = std::string(r.NulString());
    // The data is taken whole, so a zero byte at its end stays in it.
    out.Value.Data = std::string(r.Rest());
    out.Failure = r.Finish();
    if (!out.ok()) out.Value = {};
    return out;
}

std::string EncodeAuthSwitch(const AuthSwitchRequest& request) {
    ByteWriter w;
    // The terminator is written even for an empty method, so the result has at least two bytes and
    // is never taken for the old-style switch.
    return w.Int1(kAuthSwitchHeader).NulString(request.Method).Bytes(request.Data).Take();
}

std::string EncodeOldAuthSwitch() { return std::string(1, static_cast<char>(kAuthSwitchHeader)); }

Decoded<std::string> DecodeAuthMoreData(std::string_view payload) {
    Decoded<std::string> out;
    ByteReader r(payload);
    // A wrong first byte is recorded as a failure, and the text read after it is cleared before
    // returning.
    if (r.Int1() != kAuthMoreDataHeader) r.Fail(DecodeFailure::BadValue);
    out.Value = std::string(r.Rest());
    out.Failure = r.Finish();
    if (!out.ok()) out.Value.clear();
    return out;
}

std::string EncodeAuthMoreData(std::string_view data) {
    ByteWriter w;
    return w.Int1(kAuthMoreDataHeader).Bytes(data).Take();
}

}  // namespace connstr::codec
