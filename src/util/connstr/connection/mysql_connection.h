// The connection behind OpenConnection: packets over a byte stream (the
// socket's Transport, or a test's stream), the commands of the Connection
// interface, and the opening steps (open_connection.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/connection/byte_stream.h"
#include "util/connstr/connection/connection.h"
#include "util/connstr/settings.h"
#include "util/result.h"

namespace connstr {

class MysqlConnection final : public Connection {
public:
    MysqlConnection(std::shared_ptr<const ConnectionSettings> settings, std::unique_ptr<ByteStream> stream);
    ~MysqlConnection() override;

    // Dial, greeting, authentication, packet limit, session statements.
    util::Status Open(const Cancellation& cancel);

    util::Result<std::vector<std::string>> Query(std::string_view sql, const Cancellation& cancel) override;
    util::Result<bool> NextRow(Row& row) override;
    util::Status Ping(const Cancellation& cancel) override;
    util::Status Reuse() override;
    bool Valid() const override;
    void Close() override;
    void CloseAtExit() override;

private:
    // ---- opening (open_connection.cpp) ----
    util::Status Connect();
    util::Status Authenticate(std::string_view greeting);
    ByteStream::Deadline TlsDeadline() const;
    util::Status FixPacketLimit();
    util::Status PrepareSession();
    util::Status Exec(std::string_view sql);
    util::Result<std::string> QueryFirstValue(std::string_view sql);

    // ---- commands ----
    util::Error RefuseClosed();
    util::Status BeginWork(const Cancellation& cancel);
    void EndWork();
    util::Result<std::vector<std::string>> RunQuery(std::string_view sql);
    util::Status RunPing();
    util::Status ReadOk();
    util::Result<codec::ResultEvent> NextEvent();
    // What serving a local file left for the query: nothing, or the refusal
    // (or read failure) that is the query's error once the server has answered.
    using LocalFileRefusal = std::optional<util::Error>;
    util::Result<LocalFileRefusal> ServeLocalFile(std::string_view requested);
    util::Status Drain();
    void EndResult();
    util::Error ServerFailure(util::Error error);

    // ---- packets ----
    // How reading one payload ended: the payload, valid until the next read,
    // or the error for the caller; Broken holds the text of a read failure
    // or broken stream that closed the connection (the caller's error then
    // reads "invalid connection"), which the greeting turns into
    // BadConnection.
    struct PayloadRead {
        util::Result<std::string_view> Payload;
        std::optional<std::string> Broken;
    };
    PayloadRead ReadPayloadOrBreak();
    util::Result<std::string_view> ReadPayload() { return ReadPayloadOrBreak().Payload; }
    util::Status WritePayload(std::string_view payload, bool startsCommand);
    util::Status WriteFramed(std::string_view framed, bool startsCommand);
    util::Status CheckNotBusy(bool startsCommand);
    util::Status CheckLiveness();

    // ---- ending after a cancellation ----
    // Where the cancellation stopped the work.
    enum class CanceledAt {
        Read,           // waiting for the server: the rest of its reply is due
        UnsentCommand,  // before any byte of a command went out
        CutWrite,       // in the middle of what the client was sending
    };
    // What the cancellation left to do before the quit command.
    struct CanceledWork {
        bool Cut = false;                              // the stream is out of step: no quit
        bool AwaitingOk = false;                       // a one-packet reply (ping) is due
        std::optional<codec::TextResultReader> Reply;  // the rest of this reply is due
    };
    // Notes what the cancellation cut and marks the connection closed (the
    // socket stays open for EndCanceled); gives the cancellation's cause.
    util::Error CancelFailure(CanceledAt at);
    // After a cancellation, on the working thread: the rest of the reply
    // read and dropped within a short bound, the quit command (once logged
    // in, with the stream in step), the socket closed.
    void EndCanceled();
    bool DropCanceledReply(CanceledWork& work, ByteStream::Clock::time_point until);
    // Closes the socket after a failure (no quit) and sets the closed flag.
    void MarkClosed();
    // A failure that leaves the stream unusable: logs why (the caller's error
    // only says "invalid connection"), closes, and returns that error.
    util::Error BreakConnection(std::string_view why);
    // Closes the socket when it is open; a failure to close is logged.
    void CloseStream();

    std::shared_ptr<const ConnectionSettings> settings_;
    std::unique_ptr<ByteStream> stream_;
    codec::PacketReader reader_;
    codec::Frame frame_;  // the last payload read; its room is reused
    std::uint8_t sequence_ = 0;
    std::int64_t packetLimit_ = 0;  // 0 until fixed: nothing refused
    std::uint32_t capabilities_ = 0;
    std::atomic<bool> closed_{false};
    bool reuse_ = false;
    bool loggedIn_ = false;                 // the server takes commands, and so quit
    std::optional<CanceledWork> canceled_;  // set by a cancellation, until EndCanceled
    ByteStream::Deadline readDeadline_;
    ByteStream::Deadline writeDeadline_;

    // The reply being read, while its rows are not all read.
    std::optional<codec::TextResultReader> result_;
    // The rows hold the watch of the query's cancellation.
    bool resultWatch_ = false;

    std::array<char, 16 * 1024> buffer_{};
};

// A deadline `after` from now (none for 0 or less is the caller's choice);
// saturates instead of overflowing.
ByteStream::Deadline DeadlineAfter(std::chrono::nanoseconds after);

}  // namespace connstr
