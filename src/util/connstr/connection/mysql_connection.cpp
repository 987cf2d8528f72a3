#include "util/connstr/connection/mysql_connection.h"

#include <algorithm>
#include <utility>

#include "util/connstr/codec/bytes.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/text_packets.h"
#include "util/connstr/connection/client_log.h"
#include "util/platform/platform.h"
#include "util/quote.h"

namespace connstr {

namespace {

using std::chrono::nanoseconds;

util::Error InvalidConnection() { return util::Error(std::string(kErrInvalidConnection)); }

constexpr std::uint16_t kErrOptionPreventsStatement = 1290;  // read-only server
constexpr std::uint16_t kErrReadOnlyTransaction = 1792;

// After a cancellation: how long the rest of a reply is read, and how long
// the quit command may take to go out. A server that stalls is left within
// about half a second.
constexpr std::chrono::milliseconds kCanceledReplyBound{300};
constexpr std::chrono::milliseconds kCanceledQuitBound{200};

}  // namespace

ByteStream::Deadline DeadlineAfter(nanoseconds after) {
    const auto now = ByteStream::Clock::now();
    const auto room = std::chrono::duration_cast<nanoseconds>(ByteStream::Clock::time_point::max() - now);
    if (after >= room) return ByteStream::Clock::time_point::max();
    return now + std::chrono::duration_cast<ByteStream::Clock::duration>(after);
}

MysqlConnection::MysqlConnection(std::shared_ptr<const ConnectionSettings> settings, std::unique_ptr<ByteStream> stream)
    : settings_(std::move(settings)), stream_(std::move(stream)) {}

// Dropping a connection without Close() closes its socket without quit.
MysqlConnection::~MysqlConnection() = default;

// ---- packets ----

MysqlConnection::PayloadRead MysqlConnection::ReadPayloadOrBreak() {
    for (;;) {
        reader_.Next(sequence_, frame_);
        switch (frame_.Status) {
            case codec::FrameStatus::Ready: return {std::string_view(frame_.Payload), std::nullopt};
            case codec::FrameStatus::NeedMore: break;
            case codec::FrameStatus::ZeroLength:
                return {BreakConnection(codec::kErrMalformedPacket), std::string(codec::kErrMalformedPacket)};
            case codec::FrameStatus::SyncAhead:
            case codec::FrameStatus::SyncBehind:
            case codec::FrameStatus::TooLarge:
                // Not logged: the caller's error names the fault itself. The
                // stream is out of step: nothing on it can be trusted.
                MarkClosed();
                return {frame_.ToError(), std::nullopt};
        }
        if (closed_) return {InvalidConnection(), std::nullopt};
        // Every read from the socket gets a fresh deadline; with no (or a
        // negative) readTimeout the last one set stays.
        if (settings_->readTimeout > nanoseconds::zero()) readDeadline_ = DeadlineAfter(settings_->readTimeout);
        const ByteStream::IoResult read = stream_->ReadSome(buffer_.data(), buffer_.size(), readDeadline_);
        if (read.Canceled) return {CancelFailure(CanceledAt::Read), std::nullopt};
        if (read.Failure) return {BreakConnection(read.Failure->Message), read.Failure->Message};
        reader_.Append(std::string_view(buffer_.data(), read.Bytes));
    }
}

util::Status MysqlConnection::CheckNotBusy(bool startsCommand) {
    // Bytes of the server not yet taken, or a reply whose rows are unread.
    if (reader_.HasBuffered() || (startsCommand && result_)) {
        // Logged as well as returned: the pool hides BadConnection behind a retry.
        ClientLog(kErrBusyBuffer);
        MarkClosed();
        return BadConnectionError(kErrBusyBuffer);
    }
    return {};
}

util::Status MysqlConnection::CheckLiveness() {
    if (!std::exchange(reuse_, false)) return {};
    if (!settings_->checkConnLiveness || settings_->readTimeout == nanoseconds::zero()) return {};
    if (!stream_->IsOpen()) {
        const std::string failure = "set read deadline on " + stream_->Describe() + ": the socket is closed";
        // Logged as well as returned: the pool hides BadConnection behind a retry.
        ClientLog("closing bad idle connection: " + failure);
        MarkClosed();
        return BadConnectionError(failure);
    }
    // A negative readTimeout leaves this deadline in the past, and it stays
    // for the reads that follow (they set none of their own).
    readDeadline_ =
        settings_->readTimeout > nanoseconds::zero() ? DeadlineAfter(settings_->readTimeout) : ByteStream::Clock::now();
    return {};
}

util::Status MysqlConnection::WritePayload(std::string_view payload, bool startsCommand) {
    if (auto idle = CheckNotBusy(startsCommand); !idle) return idle;
    if (auto fits = codec::CheckPacketLimit(payload.size(), packetLimit_); !fits) return fits;
    if (auto alive = CheckLiveness(); !alive) return alive;
    return WriteFramed(codec::FramePayload(payload, sequence_), startsCommand);
}

// Writes framed packets one by one, each under a fresh write deadline.
util::Status MysqlConnection::WriteFramed(std::string_view framed, bool startsCommand) {
    bool first = true;
    while (framed.size() >= codec::kPacketHeaderSize) {
        codec::ByteReader header(framed.substr(0, codec::kPacketHeaderSize));
        const std::size_t length = header.Int3();
        const std::string_view packet = framed.substr(0, codec::kPacketHeaderSize + length);
        if (settings_->writeTimeout > nanoseconds::zero()) writeDeadline_ = DeadlineAfter(settings_->writeTimeout);
        const ByteStream::IoResult written = stream_->Write(packet, writeDeadline_);
        if (written.Canceled) {
            const bool unsent = startsCommand && first && written.Bytes == 0;
            return CancelFailure(unsent ? CanceledAt::UnsentCommand : CanceledAt::CutWrite);
        }
        if (written.Failure) {
            if (startsCommand && first && written.Bytes == 0) {
                // Nothing of the command left: another connection may take it.
                MarkClosed();
                return BadConnectionError(written.Failure->Message);
            }
            return BreakConnection(written.Failure->Message);
        }
        if (written.Bytes != packet.size()) return BreakConnection(codec::kErrMalformedPacket);
        framed.remove_prefix(packet.size());
        first = false;
    }
    return {};
}

// ---- ending after a cancellation ----

util::Error MysqlConnection::CancelFailure(CanceledAt at) {
    util::Error cause = stream_->CancelCause();
    closed_ = true;
    CanceledWork work;
    switch (at) {
        case CanceledAt::Read:
            // A reply being read goes on in the reader; a read outside one
            // awaits the one packet of a ping (or belongs to the login).
            if (result_) {
                work.Reply = std::move(result_);
                result_.reset();
            } else {
                work.AwaitingOk = loggedIn_;
            }
            break;
        case CanceledAt::UnsentCommand: break;
        case CanceledAt::CutWrite: work.Cut = true; break;
    }
    canceled_ = std::move(work);
    return cause;
}

void MysqlConnection::EndCanceled() {
    CanceledWork work = canceled_ ? std::move(*canceled_) : CanceledWork{};
    canceled_.reset();
    // A cancellation that came as the work completed: a reply still open
    // (rows unread) is dropped like one that was cut.
    if (!work.Reply && result_) work.Reply = std::move(result_);
    result_.reset();
    resultWatch_ = false;
    closed_ = true;
    stream_->StandDown();
    if (!stream_->IsOpen()) return;
    const auto until = ByteStream::Clock::now() + kCanceledReplyBound;
    if (loggedIn_ && !work.Cut && DropCanceledReply(work, until)) {
        std::uint8_t sequence = 0;
        (void)stream_->Write(codec::FramePayload(codec::EncodeQuit(), sequence), DeadlineAfter(kCanceledQuitBound));
    }
    CloseStream();
}

// True when the server takes a command after this: the reply ended, or it is
// still coming (a server that stalls) and the quit waits behind it in the
// server's socket; false when the stream broke or cannot be brought back in
// step (a local file asked for: the server waits for its content).
bool MysqlConnection::DropCanceledReply(CanceledWork& work, ByteStream::Clock::time_point until) {
    if (!work.AwaitingOk && !work.Reply) return true;
    for (;;) {
        reader_.Next(sequence_, frame_);
        if (frame_.Status == codec::FrameStatus::NeedMore) {
            const ByteStream::IoResult read = stream_->ReadSomeKeepingOpen(buffer_.data(), buffer_.size(), until);
            if (read.Failure) return read.Failure->Kind == util::ErrorKind::Timeout;
            reader_.Append(std::string_view(buffer_.data(), read.Bytes));
            continue;
        }
        if (frame_.Status != codec::FrameStatus::Ready) return false;
        if (work.AwaitingOk) return true;
        const codec::ResultEvent event = work.Reply->Feed(frame_.Payload);
        if (event.Kind == codec::ResultEventKind::LocalFile || event.Kind == codec::ResultEventKind::Broken) {
            return false;
        }
        if (work.Reply->Finished()) return true;
    }
}

void MysqlConnection::MarkClosed() {
    closed_ = true;
    CloseStream();
}

util::Error MysqlConnection::BreakConnection(std::string_view why) {
    ClientLog(why);
    MarkClosed();
    return InvalidConnection();
}

void MysqlConnection::CloseStream() {
    if (!stream_->IsOpen()) return;
    if (const std::error_code ec = stream_->Close()) {
        // Logged: nobody else hears of it, and a socket that will not close may leak.
        ClientLog("close " + stream_->Describe() + ": " + util::platform::ErrorCodeText(ec));
    }
}

// ---- commands ----

util::Error MysqlConnection::RefuseClosed() {
    // Logged as well as returned: the pool hides BadConnection behind a retry.
    ClientLog(kErrInvalidConnection);
    return BadConnectionError(kErrInvalidConnection);
}

util::Status MysqlConnection::BeginWork(const Cancellation& cancel) { return stream_->Watch(cancel); }

// A cancellation that came while the work ran ends the connection, even
// when the work got through.
void MysqlConnection::EndWork() {
    if (canceled_ || stream_->CancelRequested()) {
        EndCanceled();
        return;
    }
    stream_->StandDown();
}

util::Result<std::vector<std::string>> MysqlConnection::Query(std::string_view sql, const Cancellation& cancel) {
    if (closed_) return RefuseClosed();
    if (auto watched = BeginWork(cancel); !watched) return watched.takeError();
    auto columns = RunQuery(sql);
    if (columns && result_) {
        resultWatch_ = true;  // the watch lasts until the rows end
    } else {
        EndWork();
    }
    return columns;
}

util::Result<std::vector<std::string>> MysqlConnection::RunQuery(std::string_view sql) {
    sequence_ = 0;
    if (auto sent = WritePayload(codec::EncodeQuery(sql), true); !sent) return sent.takeError();
    result_.emplace(
        codec::ResultOptions{settings_->columnsWithAlias, (capabilities_ & codec::CLIENT_DEPRECATE_EOF) != 0});
    for (;;) {
        auto event = NextEvent();
        if (!event) {
            result_.reset();
            return event.takeError();
        }
        if (event->Kind == codec::ResultEventKind::Columns) return std::move(event->ColumnNames);
        // An OK: the statement had no result set. Results without rows
        // ahead of the first result set are passed over.
        if (event->Kind == codec::ResultEventKind::Ok && !event->MoreResults) {
            result_.reset();
            return std::vector<std::string>{};
        }
    }
}

util::Result<codec::ResultEvent> MysqlConnection::NextEvent() {
    LocalFileRefusal refusal;
    for (;;) {
        auto payload = ReadPayload();
        if (!payload) return payload.takeError();
        codec::ResultEvent event = result_->Feed(*payload);
        switch (event.Kind) {
            case codec::ResultEventKind::NeedMore: continue;
            case codec::ResultEventKind::LocalFile: {
                auto served = ServeLocalFile(event.FileName);
                if (!served) return served.takeError();
                refusal = std::move(served.value());
                continue;
            }
            case codec::ResultEventKind::Broken: MarkClosed(); return event.Error;
            case codec::ResultEventKind::ServerError:
                if (refusal) return *std::move(refusal);
                return ServerFailure(event.Error);
            case codec::ResultEventKind::Ok:
                if (refusal) {
                    if (event.MoreResults) {
                        if (auto rest = Drain(); !rest) return rest.takeError();
                    }
                    return *std::move(refusal);
                }
                return event;
            case codec::ResultEventKind::Columns:
            case codec::ResultEventKind::Row:
            case codec::ResultEventKind::EndOfRows: return event;
        }
    }
}

// The server asks for a local file: the file (when the policy allows it and
// it can be read) and the empty packet that ends it, or the empty packet
// alone and the refusal or read failure.
util::Result<MysqlConnection::LocalFileRefusal> MysqlConnection::ServeLocalFile(std::string_view requested) {
    LocalFileRefusal refusal;
    std::string content;
    auto path = codec::LocalFilePath(requested, settings_->allowAllFiles);
    if (!path) {
        refusal = path.error();
    } else if (auto read = util::platform::ReadWholeFile(path.value(), content); !read) {
        // The failure names the path the server chose.
        refusal = util::Error(util::PeerText(read.error().Message));
        content.clear();
    }
    if (auto idle = CheckNotBusy(false); !idle) return idle.takeError();
    std::size_t chunk = codec::kLocalFileChunk;
    if (packetLimit_ > 0) chunk = static_cast<std::size_t>(std::min<std::int64_t>(packetLimit_, chunk));
    if (auto sent = WriteFramed(codec::FrameLocalFileData(content, sequence_, chunk), false); !sent) {
        return sent.takeError();
    }
    return refusal;
}

util::Status MysqlConnection::Drain() {
    while (result_ && !result_->Finished()) {
        auto event = NextEvent();
        if (!event) return event.takeError();
    }
    return {};
}

void MysqlConnection::EndResult() {
    result_.reset();
    if (std::exchange(resultWatch_, false)) EndWork();
}

util::Result<bool> MysqlConnection::NextRow(Row& row) {
    if (!result_) return false;
    if (closed_) {
        EndResult();
        return InvalidConnection();
    }
    for (;;) {
        auto event = NextEvent();
        if (!event) {
            EndResult();
            return event.takeError();
        }
        if (event->Kind == codec::ResultEventKind::Row) {
            // The values are views of the payload: copied into the strings
            // the row already holds, which keep their room from row to row.
            row.resize(event->Row.size());
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (!event->Row[i]) {
                    row[i].reset();
                } else if (row[i]) {
                    row[i]->assign(*event->Row[i]);
                } else {
                    row[i].emplace(*event->Row[i]);
                }
            }
            return true;
        }
        if (event->Kind == codec::ResultEventKind::EndOfRows) {
            util::Status rest = event->MoreResults ? Drain() : util::Status{};
            EndResult();
            if (!rest) return rest.takeError();
            return false;
        }
    }
}

util::Status MysqlConnection::Ping(const Cancellation& cancel) {
    if (closed_) return RefuseClosed();
    if (auto watched = BeginWork(cancel); !watched) return watched;
    util::Status status = RunPing();
    EndWork();
    return status;
}

util::Status MysqlConnection::RunPing() {
    sequence_ = 0;
    if (auto sent = WritePayload(codec::EncodePing(), true); !sent) return sent;
    return ReadOk();
}

util::Status MysqlConnection::ReadOk() {
    auto payload = ReadPayload();
    if (!payload) return payload.takeError();
    const auto first = codec::FirstByte(*payload);
    if (first == codec::kOkHeader && codec::DecodeOk(*payload)) return {};
    if (first == codec::kErrHeader) {
        if (auto error = codec::DecodeErr(*payload)) return ServerFailure(error.Value.ToError());
    }
    MarkClosed();
    return codec::MalformedPacketError();
}

util::Error MysqlConnection::ServerFailure(util::Error error) {
    if (settings_->rejectReadOnly && error.Kind == util::ErrorKind::Server &&
        (error.ServerNumber == kErrReadOnlyTransaction || error.ServerNumber == kErrOptionPreventsStatement)) {
        MarkClosed();
        return BadConnectionError(error.Message);
    }
    return error;
}

util::Status MysqlConnection::Reuse() {
    if (closed_) return BadConnectionError("the connection is closed");
    reuse_ = true;
    return {};
}

bool MysqlConnection::Valid() const { return !closed_; }

void MysqlConnection::Close() {
    if (closed_.exchange(true)) {
        stream_->StandDown();
        return;
    }
    if (reader_.HasBuffered() || result_) {
        // Logged: a close has no caller to tell.
        ClientLog(kErrBusyBuffer);  // no quit into a reply still coming
    } else if (stream_->IsOpen()) {
        std::uint8_t sequence = 0;
        (void)WriteFramed(codec::FramePayload(codec::EncodeQuit(), sequence), true);
    }
    result_.reset();
    resultWatch_ = false;
    stream_->StandDown();
    CloseStream();
}

void MysqlConnection::CloseAtExit() {
    if (closed_.exchange(true)) {
        stream_->StandDown();
        return;
    }
    stream_->StandDown();
    if (!stream_->IsOpen()) return;
    if (!reader_.HasBuffered() && !result_) {
        // One small packet: a single write, whose failure nobody hears of.
        std::uint8_t sequence = 0;
        if (settings_->writeTimeout > nanoseconds::zero()) writeDeadline_ = DeadlineAfter(settings_->writeTimeout);
        (void)stream_->Write(codec::FramePayload(codec::EncodeQuit(), sequence), writeDeadline_);
    }
    (void)stream_->Close();
}

}  // namespace connstr
