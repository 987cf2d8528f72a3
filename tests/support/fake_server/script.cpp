/*
 * Builds a connection's script as a list of labelled closures; nothing is read or written until a
 * FakeSession is handed to them. The closures capture their arguments by value, so the caller's
 * strings and rows need not outlive the call. Control passes between steps through the session:
 * the TLS request and the handshake response store the client's capabilities, and the result set
 * steps read them to choose the form of the end packets. A handshake step therefore has to run
 * before any columns or rows if the client's flags are to count.
 */
#include "support/fake_server/script.h"

#include "support/hex.h"
#include "support/test_crypto.h"

namespace testsupport {

namespace codec = connstr::codec;

// Length and type are the same for each column whatever the rows hold, since text rows carry their
// values as strings.
std::vector<codec::ColumnDefinition> Columns(const std::vector<std::string>& names, std::uint16_t collation) {
    std::vector<codec::ColumnDefinition> columns;
    for (const auto& name : names) {
        codec::ColumnDefinition column;
        column.Name = name;
        column.OrgName = name;
        column.CharacterSet = collation;
        column.ColumnLength = 255;
        column.Type = 0xFD;  // VAR_STRING
        columns.push_back(std::move(column));
    }
    return columns;
}

// EofPacket takes the warnings first, the reverse of this function's parameter order.
std::string EncodeEndOfRows(bool deprecateEof, std::uint16_t status, std::uint16_t warnings) {
    if (!deprecateEof) return codec::EncodeEof(codec::EofPacket{warnings, status});
    codec::OkPacket ok;
    ok.Header = codec::kEofHeader;
    ok.StatusFlags = status;
    ok.Warnings = warnings;
    return codec::EncodeOk(ok);
}

std::string EncodeFakeGreeting(const FakeGreeting& greeting) {
    codec::Greeting packet;
    packet.ProtocolVersion = greeting.ProtocolVersion;
    packet.ServerVersion = greeting.ServerVersion;
    // A fixed id keeps the greeting's bytes the same from run to run.
    packet.ConnectionId = 7;
    packet.Scramble = greeting.Scramble;
    // Tls can only add the flag: a greeting whose Capabilities already hold CLIENT_SSL announces
    // it with Tls false as well.
    packet.Capabilities = greeting.Capabilities | (greeting.Tls ? codec::CLIENT_SSL : 0);
    packet.Collation = greeting.Collation;
    packet.StatusFlags = codec::SERVER_STATUS_AUTOCOMMIT;
    packet.AuthMethod = greeting.AuthMethod;
    return codec::EncodeGreeting(packet);
}

// The other builder methods end up here, so the order of the calls is the order of the steps.
FakeScript& FakeScript::Do(std::string label, FakeStep step) {
    steps_.push_back(Step{std::move(label), std::move(step)});
    return *this;
}

// ---- the connection phase ----

FakeScript& FakeScript::Greeting(FakeGreeting greeting) {
    return Do("send the greeting", [greeting](FakeSession& s) {
        // The login counts on from here: greeting 0, handshake response 1, OK 2.
        s.Sequence() = 0;
        s.WritePayload(EncodeFakeGreeting(greeting));
    });
}

FakeScript& FakeScript::ExpectSslRequest() {
    return Do("expect the TLS request", [](FakeSession& s) {
        const std::string payload = s.ReadPayload();
        auto request = codec::DecodeSslRequest(payload);
        // Fail throws, so the line below runs only with a decoded request. The handshake response
        // later replaces the capabilities stored here.
        if (!codec::IsSslRequest(payload) || !request) s.Fail("not a TLS request: " + Printable(payload));
        s.ClientCapabilities() = request.Value.Capabilities;
    });
}

FakeScript& FakeScript::StartTls(std::string certPem, std::string keyPem) {
    // The two PEM texts fall back separately, so give both or neither: a certificate alone would
    // be paired with the default key.
    return Do("TLS handshake", [certPem, keyPem](FakeSession& s) {
        const auto& defaults = DefaultTestCertificates();
        s.StartTls(certPem.empty() ? defaults.ServerCertPem : certPem, keyPem.empty() ? defaults.ServerKeyPem : keyPem);
    });
}

FakeScript& FakeScript::ExpectHandshakeResponse() {
    return Do("expect the handshake response", [](FakeSession& s) {
        const std::string payload = s.ReadPayload();
        // Checked before decoding, so that a client that asks for TLS against a script without it
        // gets a problem that says so.
        if (codec::IsSslRequest(payload)) s.Fail("a TLS request came, not the handshake response");
        auto response = codec::DecodeHandshakeResponse(payload);
        if (!response) s.Fail("not a handshake response: " + Printable(payload));
        s.ClientCapabilities() = response.Value.Capabilities;
    });
}

// Adds three steps, not one, which matters when counting to the step number in a problem. The user
// and password that come are not compared with anything.
FakeScript& FakeScript::Login(FakeGreeting greeting) {
    return Greeting(std::move(greeting)).ExpectHandshakeResponse().SendOk();
}

// ---- what the client sends ----

FakeScript& FakeScript::ExpectPayload(std::string label) {
    return Do("expect " + label, [](FakeSession& s) { s.ReadPayload(); });
}

FakeScript& FakeScript::ExpectPayloadEq(std::string expected, std::string label) {
    return Do("expect " + label, [expected](FakeSession& s) {
        const std::string payload = s.ReadPayload();
        if (payload != expected) s.Fail("expected " + Printable(expected) + ", got " + Printable(payload));
    });
}

FakeScript& FakeScript::ExpectCommand(std::optional<std::string> expected) {
    return Do("expect a command", [expected](FakeSession& s) {
        // Must come before the read: after a login the count stands at 3, while the client sends
        // its command as 0 and expects the reply as 1.
        s.Sequence() = 0;
        const std::string payload = s.ReadPayload();
        if (expected && payload != *expected) {
            s.Fail("expected " + Printable(*expected) + ", got " + Printable(payload));
        }
    });
}

FakeScript& FakeScript::ExpectQuery(std::string sql) { return ExpectCommand(codec::EncodeQuery(sql)); }

FakeScript& FakeScript::ExpectPing() { return ExpectCommand(codec::EncodePing()); }

FakeScript& FakeScript::ExpectQuit() { return ExpectCommand(codec::EncodeQuit()); }

FakeScript& FakeScript::ExpectLocalFileData() {
    // The sequence is not restarted, because the file data continues the exchange that the command
    // opened.
    return Do("expect local file data", [](FakeSession& s) {
        // Each packet is recorded by ReadPayload; the last one is empty.
        while (!s.ReadPayload().empty()) {}
    });
}

// A quit command counts as bytes too, so a client that says goodbye needs ExpectQuit before this
// step.
FakeScript& FakeScript::ExpectEnd() {
    return Do("expect the client to close", [](FakeSession& s) {
        const std::string rest = s.ReadToEnd();
        if (!rest.empty()) s.Fail("the client sent " + Printable(rest));
    });
}

// ---- what the server sends ----

FakeScript& FakeScript::Send(std::string payload) {
    return Do("send a packet", [payload](FakeSession& s) { s.WritePayload(payload); });
}

// The bytes bypass the framing, so the caller supplies any packet headers, which allows broken or
// partial packets.
FakeScript& FakeScript::SendRaw(std::string bytes) {
    return Do("send bytes", [bytes](FakeSession& s) { s.Write(bytes); });
}

FakeScript& FakeScript::SendOk(codec::OkPacket ok) {
    return Do("send OK", [ok](FakeSession& s) { s.WritePayload(codec::EncodeOk(ok)); });
}

// An empty state leaves SqlState at the default of ServerError.
FakeScript& FakeScript::SendErr(std::uint16_t number, std::string state, std::string message) {
    codec::ServerError error;
    error.Number = number;
    if (!state.empty()) error.SqlState = state;
    error.Message = std::move(message);
    return Do("send ERR", [error](FakeSession& s) { s.WritePayload(codec::EncodeErr(error)); });
}

namespace {

// Asked when a step runs, not when the script is written. Before any handshake step the
// capabilities are 0, which gives the older EOF form.
bool DeprecatesEof(FakeSession& s) { return (s.ClientCapabilities() & codec::CLIENT_DEPRECATE_EOF) != 0; }

void WriteEndOfRows(FakeSession& s, std::uint16_t status, std::uint16_t warnings = 0) {
    s.WritePayload(EncodeEndOfRows(DeprecatesEof(s), status, warnings));
}

// Two columns make four packets (count, two definitions, EOF), or three for a client with
// CLIENT_DEPRECATE_EOF.
void WriteColumns(FakeSession& s, const std::vector<codec::ColumnDefinition>& columns) {
    s.WritePayload(codec::EncodeColumnCount(columns.size()));
    for (const auto& column : columns) s.WritePayload(codec::EncodeColumnDefinition(column));
    if (!DeprecatesEof(s)) s.WritePayload(EncodeEndOfRows(false));
}

}  // namespace

// With SendRow and SendEndOfRows this splits a result set into steps, so that a delay or a close
// can fall between its packets.
FakeScript& FakeScript::SendColumns(std::vector<codec::ColumnDefinition> columns) {
    return Do("send column definitions", [columns](FakeSession& s) { WriteColumns(s, columns); });
}

FakeScript& FakeScript::SendRow(codec::TextRow row) {
    return Do("send a row", [row](FakeSession& s) { s.WritePayload(codec::EncodeTextRow(row)); });
}

FakeScript& FakeScript::SendEndOfRows(std::uint16_t status, std::uint16_t warnings) {
    return Do("send the end of rows", [status, warnings](FakeSession& s) { WriteEndOfRows(s, status, warnings); });
}

// For an older client, one column and one row give count, definition, EOF, row and EOF, sequence 1
// to 5 after a command. The width of a row is not checked against the columns.
FakeScript& FakeScript::SendResultSet(std::vector<codec::ColumnDefinition> columns, std::vector<codec::TextRow> rows,
                                      std::uint16_t status, std::uint16_t warnings) {
    return Do("send a result set", [columns, rows, status, warnings](FakeSession& s) {
        WriteColumns(s, columns);
        for (const auto& row : rows) s.WritePayload(codec::EncodeTextRow(row));
        WriteEndOfRows(s, status, warnings);
    });
}

// An empty list still sends a full result set, with no rows.
FakeScript& FakeScript::SendWarnings(const std::vector<Warning>& warnings) {
    std::vector<codec::TextRow> rows;
    for (const Warning& w : warnings) rows.push_back({w.Level, std::to_string(w.Code), w.Message});
    return SendResultSet(Columns({"Level", "Code", "Message"}), std::move(rows));
}

// ---- other ----

FakeScript& FakeScript::Delay(std::chrono::milliseconds delay) {
    return Do("wait", [delay](FakeSession& s) { s.Sleep(delay); });
}

FakeScript& FakeScript::Close() {
    return Do("close", [](FakeSession& s) { s.CloseSocket(); });
}

FakeScript& FakeScript::Reset() {
    return Do("reset", [](FakeSession& s) { s.ResetSocket(); });
}

}  // namespace testsupport
