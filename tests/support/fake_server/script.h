// The script of one connection to the fake server: what the server says and
// what it expects, as a list of steps that a FakeSession carries out (see
// server.h for a whole exchange). Packets are built with the codec's
// encoders; sequence ids count on by themselves (Expect* of a command
// restarts them at 0).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/text_packets.h"

namespace testsupport {

inline constexpr std::uint32_t kFakeServerCapabilities =
    connstr::codec::CLIENT_LONG_PASSWORD | connstr::codec::CLIENT_FOUND_ROWS | connstr::codec::CLIENT_LONG_FLAG |
    connstr::codec::CLIENT_CONNECT_WITH_DB | connstr::codec::CLIENT_LOCAL_FILES | connstr::codec::CLIENT_PROTOCOL_41 |
    connstr::codec::CLIENT_TRANSACTIONS | connstr::codec::CLIENT_SECURE_CONNECTION |
    connstr::codec::CLIENT_MULTI_STATEMENTS | connstr::codec::CLIENT_MULTI_RESULTS |
    connstr::codec::CLIENT_PLUGIN_AUTH | connstr::codec::CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA;

struct FakeGreeting {
    std::uint8_t ProtocolVersion = 10;
    std::string ServerVersion = "8.0.36-fake";
    std::uint32_t Capabilities = kFakeServerCapabilities;
    bool Tls = false;             // adds CLIENT_SSL
    std::uint8_t Collation = 45;  // utf8mb4_general_ci
    std::string AuthMethod = "mysql_native_password";
    std::string Scramble = "0123456789abcdefghij";  // 20 bytes
};

// The greeting's payload.
std::string EncodeFakeGreeting(const FakeGreeting& greeting);

// Column definitions with these names (no table), their values in the
// character set of `collation` (45: utf8mb4_general_ci).
std::vector<connstr::codec::ColumnDefinition> Columns(const std::vector<std::string>& names,
                                                      std::uint16_t collation = 45);

// The packet after the column definitions or the rows: an EOF packet, or
// an OK packet with the EOF header for a client that sets
// CLIENT_DEPRECATE_EOF (which sends none after the column definitions).
// `warnings` is the statement's warning count that it carries.
std::string EncodeEndOfRows(bool deprecateEof, std::uint16_t status = connstr::codec::SERVER_STATUS_AUTOCOMMIT,
                            std::uint16_t warnings = 0);

// What a step sees of its connection. Failures throw; the server notes them.
class FakeSession {
public:
    virtual ~FakeSession() = default;
    // One logical payload (running sequence), recorded.
    virtual std::string ReadPayload() = 0;
    // Bytes as they are (through TLS once it runs).
    virtual void Write(std::string_view bytes) = 0;
    // One payload framed with the running sequence.
    virtual void WritePayload(std::string_view payload) = 0;
    virtual void StartTls(const std::string& certPem, const std::string& keyPem) = 0;
    // Reads until the client closes; gives what came.
    virtual std::string ReadToEnd() = 0;
    // At least `count` raw bytes (not recorded).
    virtual std::string ReadBytes(std::size_t count) = 0;
    virtual void CloseSocket() = 0;
    // Closes with a reset (linger 0): the client's next write fails at once.
    virtual void ResetSocket() = 0;
    virtual void Sleep(std::chrono::milliseconds delay) = 0;
    virtual std::uint8_t& Sequence() = 0;
    // The capabilities of the handshake response (0 before it).
    virtual std::uint32_t& ClientCapabilities() = 0;
    virtual void Fail(const std::string& problem) = 0;  // throws
};

using FakeStep = std::function<void(FakeSession&)>;

// The steps for one connection.
class FakeScript {
public:
    // ---- the connection phase ----
    FakeScript& Greeting(FakeGreeting greeting = {});
    // The 32-byte TLS request.
    FakeScript& ExpectSslRequest();
    // The TLS handshake as server, with DefaultTestCertificates() unless
    // PEM texts are given.
    FakeScript& StartTls(std::string certPem = {}, std::string keyPem = {});
    // The handshake response (its capabilities decide EOF packets later).
    FakeScript& ExpectHandshakeResponse();
    // Greeting, handshake response, OK: a login that takes any answer.
    FakeScript& Login(FakeGreeting greeting = {});

    // ---- what the client sends ----
    // One payload, any content (the label names the step in problems).
    FakeScript& ExpectPayload(std::string label = "a packet");
    // One payload with exactly these bytes.
    FakeScript& ExpectPayloadEq(std::string expected, std::string label = "a packet");
    // A command: the sequence restarts at 0; optionally exactly these bytes.
    FakeScript& ExpectCommand(std::optional<std::string> expected = std::nullopt);
    FakeScript& ExpectQuery(std::string sql);
    FakeScript& ExpectPing();
    FakeScript& ExpectQuit();
    // LOCAL INFILE data: packets up to the empty one, recorded as one
    // ClientPacket holding the whole content.
    FakeScript& ExpectLocalFileData();
    // Reads until the client closes; any byte that comes is a problem.
    FakeScript& ExpectEnd();

    // ---- what the server sends ----
    FakeScript& Send(std::string payload);   // framed, running sequence
    FakeScript& SendRaw(std::string bytes);  // exactly these bytes
    FakeScript& SendOk(connstr::codec::OkPacket ok = {});
    FakeScript& SendErr(std::uint16_t number, std::string state, std::string message);
    FakeScript& SendColumns(std::vector<connstr::codec::ColumnDefinition> columns);
    FakeScript& SendRow(connstr::codec::TextRow row);
    FakeScript& SendEndOfRows(std::uint16_t status = connstr::codec::SERVER_STATUS_AUTOCOMMIT,
                              std::uint16_t warnings = 0);
    FakeScript& SendResultSet(std::vector<connstr::codec::ColumnDefinition> columns,
                              std::vector<connstr::codec::TextRow> rows,
                              std::uint16_t status = connstr::codec::SERVER_STATUS_AUTOCOMMIT,
                              std::uint16_t warnings = 0);
    // The reply to SHOW WARNINGS: one row a warning (Level, Code, Message).
    struct Warning {
        std::string Level = "Warning";
        std::uint16_t Code = 0;
        std::string Message;
    };
    FakeScript& SendWarnings(const std::vector<Warning>& warnings);

    // ---- other ----
    FakeScript& Delay(std::chrono::milliseconds delay);
    FakeScript& Close();
    FakeScript& Reset();
    FakeScript& Do(std::string label, FakeStep step);

    struct Step {
        std::string Label;  // names the step in problems
        FakeStep Run;
    };
    const std::vector<Step>& Steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

}  // namespace testsupport
