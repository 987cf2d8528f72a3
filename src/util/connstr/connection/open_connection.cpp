// Opening a connection: dial, greeting, TLS and authentication (driven by the
// codec's AuthEngine), packet limit, session statements.
#include <charconv>

#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/connection/client_log.h"
#include "util/connstr/connection/mysql_connection.h"
#include "util/connstr/connection/transport.h"
#include "util/quote.h"

namespace connstr {

namespace {

using std::chrono::nanoseconds;

std::vector<std::string_view> SplitAtCommas(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto comma = text.find(',');
        pieces.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

util::Result<std::unique_ptr<Connection>> OpenConnection(std::shared_ptr<const ConnectionSettings> settings,
                                                         const Cancellation& cancel) {
    if (!settings) return util::Error("no connection settings");
    auto connection = std::make_unique<MysqlConnection>(std::move(settings), std::make_unique<Transport>());
    if (auto opened = connection->Open(cancel); !opened) return opened.takeError();
    return std::unique_ptr<Connection>(std::move(connection));
}

util::Status MysqlConnection::Open(const Cancellation& cancel) {
    if (auto watched = stream_->Watch(cancel); !watched) {
        closed_ = true;
        return watched;
    }
    util::Status status = Connect();
    // A cancellation that came while the work ran ends the connection, even
    // when the last step got through.
    if (canceled_ || stream_->CancelRequested()) {
        if (status) status = stream_->CancelCause();
        EndCanceled();
        return status;
    }
    stream_->StandDown();
    if (!status) MarkClosed();
    return status;
}

util::Status MysqlConnection::Connect() {
    // The socket.
    if (auto dialed = stream_->Dial(settings_->Network, settings_->Address, settings_->timeout); !dialed) {
        return dialed;
    }

    // The greeting. A failure to read it says nothing about the server's
    // will: another attempt may get through.
    sequence_ = 0;
    PayloadRead greeting = ReadPayloadOrBreak();
    if (!greeting.Payload) {
        if (greeting.Broken && !stream_->CancelRequested()) return BadConnectionError(*greeting.Broken);
        return greeting.Payload.takeError();
    }

    // TLS and authentication; a failure only closes the socket. The greeting
    // is kept: reading the next payload replaces it.
    if (auto authenticated = Authenticate(std::string(*greeting.Payload)); !authenticated) {
        MarkClosed();
        return authenticated;
    }
    loggedIn_ = true;

    // Packet limit and session statements; a failure here says goodbye with
    // quit first.
    if (auto fixed = FixPacketLimit(); !fixed) {
        Close();
        return fixed;
    }
    if (auto prepared = PrepareSession(); !prepared) {
        Close();
        return prepared;
    }
    return {};
}

util::Status MysqlConnection::Authenticate(std::string_view greeting) {
    codec::AuthEngine engine(*settings_, codec::TransportFacts{stream_->LocalSocket()});
    codec::AuthAction action = engine.Start(greeting);
    for (;;) {
        switch (action.Kind) {
            case codec::AuthActionKind::Send:
                // Not a command: a failed write here is no BadConnection.
                if (auto sent = WritePayload(action.Payload, false); !sent) return sent;
                action = engine.Resume();
                break;
            case codec::AuthActionKind::StartTls:
                if (!settings_->TlsSettings) return util::Error("TLS requested without TLS settings");
                if (auto secured = stream_->StartTls(*settings_->TlsSettings, TlsDeadline()); !secured) {
                    return secured;
                }
                action = engine.Resume();
                break;
            case codec::AuthActionKind::Read: {
                auto payload = ReadPayload();
                if (!payload) return payload.takeError();
                action = engine.Resume(*payload);
                break;
            }
            case codec::AuthActionKind::Log:
                ClientLog(action.Message, action.Where);
                action = engine.Resume();
                break;
            case codec::AuthActionKind::Done: capabilities_ = engine.ClientCapabilities(); return {};
            case codec::AuthActionKind::Fail: return ServerFailure(action.Error);
        }
    }
}

// The TLS handshake both reads and writes: it must end within the nearer of
// the two time-outs, counted from its start.
ByteStream::Deadline MysqlConnection::TlsDeadline() const {
    ByteStream::Deadline deadline;
    for (const nanoseconds limit : {settings_->readTimeout, settings_->writeTimeout}) {
        if (limit <= nanoseconds::zero()) continue;
        const auto at = DeadlineAfter(limit);
        if (!deadline || *at < *deadline) deadline = at;
    }
    return deadline;
}

util::Status MysqlConnection::FixPacketLimit() {
    if (settings_->maxAllowedPacket > 0) {
        packetLimit_ = settings_->maxAllowedPacket;
        return {};
    }
    constexpr std::string_view kStatement = "SELECT @@max_allowed_packet";
    // No server takes a limit below 1 KiB; a smaller answer would end as no
    // limit (1 - 1 = 0) or refuse every statement.
    constexpr std::int64_t kLeastPacketLimit = 1024;
    auto value = QueryFirstValue(kStatement);
    if (!value) return value.takeError();
    const std::string& text = value.value();
    std::int64_t limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return util::Error("max_allowed_packet: the server answered \"" +
                           util::PeerText(text, util::PeerLines::Escape, 64) + "\", not a packet size");
    }
    if (limit < kLeastPacketLimit) {
        return util::Error("max_allowed_packet: the server answered " + text + ", less than the least packet size " +
                           std::to_string(kLeastPacketLimit));
    }
    packetLimit_ = limit - 1;
    return {};
}

// SET NAMES for each piece of `charset` until one is taken, then one SET for
// every other session variable.
util::Status MysqlConnection::PrepareSession() {
    const auto& variables = settings_->SessionVariables;
    if (const auto charset = variables.find("charset"); charset != variables.end()) {
        util::Status last;
        for (const std::string_view piece : SplitAtCommas(charset->second)) {
            last = Exec("SET NAMES " + std::string(piece));
            // A broken connection takes no further attempt.
            if (last || closed_) break;
        }
        if (!last) return last;
    }
    std::string statement;
    for (const auto& [name, value] : variables) {
        if (name == "charset") continue;
        statement += statement.empty() ? "SET " : ",";
        statement += name;
        statement += '=';
        statement += value;
    }
    if (statement.empty()) return {};
    return Exec(statement);
}

// A statement whose reply is read and dropped.
util::Status MysqlConnection::Exec(std::string_view sql) {
    auto columns = RunQuery(sql);
    if (!columns) return columns.takeError();
    util::Status rest = Drain();
    EndResult();
    return rest;
}

util::Result<std::string> MysqlConnection::QueryFirstValue(std::string_view sql) {
    auto columns = RunQuery(sql);
    if (!columns) return columns.takeError();
    Row row;
    auto got = NextRow(row);
    if (!got) return got.takeError();
    if (!got.value()) return util::Error(std::string(sql) + ": no row in the reply");
    util::Status rest = Drain();
    EndResult();
    if (!rest) return rest.takeError();
    if (row.empty() || !row.front()) return util::Error(std::string(sql) + ": no value in the reply");
    return std::move(*row.front());
}

}  // namespace connstr
