/*
 * Plays a server in memory for client code that works on a byte stream, with no socket or second
 * thread. The script frames the server's packets while it is built; the stream then walks it with
 * a step index and a byte offset as the client reads and writes. Dials, handshakes, reads and
 * writes first pass through Begin, which numbers them and can inject the one planned fault.
 * Departures from the script are collected as problems, and the bytes the client wrote are kept
 * but not compared with expected ones.
 */
#include "support/fake_server/test_stream.h"

#include <algorithm>

#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/connection/cancel_state.h"

namespace testsupport {

namespace codec = connstr::codec;

// ---- the script ----

StreamScript& StreamScript::Add(Step step) {
    steps_.push_back(std::move(step));
    return *this;
}

StreamScript& StreamScript::Greeting(const FakeGreeting& greeting) {
    sequence_ = 0;
    Send(EncodeFakeGreeting(greeting), "the greeting");
    // Send has just appended the greeting, so back() is its step.
    steps_.back().Greeting = true;
    return *this;
}

// Framing happens here and advances sequence_, so the ids depend on the order of the builder
// calls, not on what the client does later.
StreamScript& StreamScript::Send(std::string_view payload, std::string label) {
    return Add(Step{StreamOp::Read, codec::FramePayload(payload, sequence_), std::move(label)});
}

StreamScript& StreamScript::SendOk() { return Send(codec::EncodeOk({}), "OK"); }

StreamScript& StreamScript::SendErr(std::uint16_t number, std::string state, std::string message) {
    codec::ServerError error;
    error.Number = number;
    if (!state.empty()) error.SqlState = std::move(state);
    error.Message = std::move(message);
    return Send(codec::EncodeErr(error), "ERR");
}

// No client flags are known while the script is built, so the caller states deprecateEof, and it
// has to match what the client will announce.
StreamScript& StreamScript::SendResultSet(const std::vector<std::string>& columns,
                                          const std::vector<codec::TextRow>& rows, bool deprecateEof) {
    Send(codec::EncodeColumnCount(columns.size()), "column count");
    for (const auto& column : Columns(columns)) Send(codec::EncodeColumnDefinition(column), "column " + column.Name);
    if (!deprecateEof) Send(EncodeEndOfRows(false), "end of the columns");
    for (const auto& row : rows) Send(codec::EncodeTextRow(row), "a row");
    Send(EncodeEndOfRows(deprecateEof), "end of the rows");
    return *this;
}

StreamScript& StreamScript::ExpectPacket(std::string label) {
    // The client's packet uses up one id: greeting 0, response 1, so the next Send gets 2.
    ++sequence_;
    return Add(Step{StreamOp::Write, {}, std::move(label)});
}

StreamScript& StreamScript::ExpectCommand(std::string label) {
    // The command itself is packet 0, so the reply starts at 1. StartsCommand marks the places
    // where TakeQuit accepts a quit instead.
    sequence_ = 1;
    Step step{StreamOp::Write, {}, std::move(label)};
    step.StartsCommand = true;
    return Add(std::move(step));
}

// The handshake is not made of protocol packets, so sequence_ stays as it is.
StreamScript& StreamScript::Tls() { return Add(Step{StreamOp::Tls, {}, "the TLS handshake"}); }

// ---- the stream ----

namespace {

std::string_view OpName(StreamOp op) {
    switch (op) {
        case StreamOp::Dial: return "dial";
        case StreamOp::Tls: return "TLS handshake with";
        case StreamOp::Read: return "read";
        case StreamOp::Write: return "write";
    }
    return "?";
}

}  // namespace

TestStream::TestStream(StreamScript script, std::optional<StreamFaultAt> fault, bool localSocket)
    : script_(std::move(script)), fault_(fault), local_(localSocket) {}

TestStream::~TestStream() { StandDown(); }

// A PeerClosed write gives "write test stream: broken pipe", while a read gives "read test stream:
// connection closed by the server".
std::string TestStream::FailureText(StreamOp op, StreamFault fault) {
    std::string reason;
    switch (fault) {
        case StreamFault::Reset:
        case StreamFault::PartWritten: reason = "connection reset by peer"; break;
        case StreamFault::PeerClosed:
            reason = op == StreamOp::Write ? "broken pipe" : "connection closed by the server";
            break;
        case StreamFault::TimedOut: reason = "i/o timeout"; break;
        case StreamFault::Canceled:
        case StreamFault::Short: reason = "(none)"; break;
    }
    return std::string(OpName(op)) + " test stream: " + reason;
}

util::Error TestStream::CancelError() { return util::Error("canceled by the test", util::ErrorKind::Canceled); }

// Call it once, first, in an operation: Problem takes its number from the list that grows here.
// Numbers start at 0, so a fault at 0 hits the dial when the client dials first. The step recorded
// is the one current before the operation moves it.
std::optional<StreamFault> TestStream::Begin(StreamOp op) {
    const std::size_t index = operations_.size();
    operations_.push_back(StreamOperation{op, step_});
    if (operations_.size() > 100'000) Problem("the client does not stop");
    if (quitSent_) Problem("an operation after the quit");
    if (fault_ && fault_->Operation == index) {
        faultFired_ = true;
        return fault_->Fault;
    }
    return std::nullopt;
}

// Null once the script is used up; callers test for that before they look at the step.
const StreamScript::Step* TestStream::Current() const {
    return step_ < script_.Steps().size() ? &script_.Steps()[step_] : nullptr;
}

void TestStream::Problem(std::string text) {
    problems_.push_back("operation " + std::to_string(operations_.size() - 1) + ": " + std::move(text));
}

// A failed read or write. The stream that timed out is closed, as the
// socket of the real transport is; a cancelled one stays open, nothing
// moved.
connstr::ByteStream::IoResult TestStream::Failed(StreamOp op, StreamFault fault) {
    IoResult result;
    switch (fault) {
        case StreamFault::Canceled:
            if (!watched_) {
                Problem("a cancellation with nothing watching it");
            } else {
                // The cancellation has to be in place before the result goes back, since Dial and
                // StartTls ask for CancelCause right after.
                watched_->Cancel(CancelError());
            }
            result.Canceled = true;
            return result;
        case StreamFault::TimedOut:
            open_ = false;
            result.Failure = util::Error(FailureText(op, fault), util::ErrorKind::Timeout);
            return result;
        case StreamFault::PeerClosed:
            // Remembered, so that later reads and writes fail as well; a Reset or PartWritten
            // fault leaves no such mark.
            peerGone_ = true;
            result.Failure = util::Error(FailureText(op, fault));
            return result;
        case StreamFault::Reset:
        case StreamFault::PartWritten: result.Failure = util::Error(FailureText(op, fault)); return result;
        case StreamFault::Short: return result;  // the caller sets the bytes moved
    }
    return result;
}

// A dial has no step in the script, so it moves nothing there. A fault leaves open_ as it was.
util::Status TestStream::Dial(std::string_view, std::string_view, std::chrono::nanoseconds) {
    if (const auto fault = Begin(StreamOp::Dial)) {
        if (*fault == StreamFault::Canceled) {
            // Called for its effect on the watched cancellation; the result has no use here.
            Failed(StreamOp::Dial, *fault);
            return CancelCause();
        }
        return util::Error(FailureText(StreamOp::Dial, *fault),
                           *fault == StreamFault::TimedOut ? util::ErrorKind::Timeout : util::ErrorKind::Plain);
    }
    if (open_) Problem("dialled twice");
    open_ = true;
    return {};
}

util::Status TestStream::StartTls(const connstr::TlsClientSettings&, Deadline) {
    if (const auto fault = Begin(StreamOp::Tls)) {
        const IoResult failed = Failed(StreamOp::Tls, *fault);
        if (failed.Canceled) return CancelCause();
        return *failed.Failure;
    }
    const auto* step = Current();
    if (!step || step->Op != StreamOp::Tls) {
        Problem("a TLS handshake the server does not expect");
        return util::Error("TLS handshake with test stream: unexpected");
    }
    // Only the step moves: the script's bytes are plain on both sides of the handshake.
    ++step_;
    return {};
}

connstr::ByteStream::IoResult TestStream::ReadSome(char* data, std::size_t size, Deadline) {
    return Read(data, size, false);
}

connstr::ByteStream::IoResult TestStream::ReadSomeKeepingOpen(char* data, std::size_t size, Deadline) {
    return Read(data, size, true);
}

connstr::ByteStream::IoResult TestStream::Read(char* data, std::size_t size, bool keepOpen) {
    const auto fault = Begin(StreamOp::Read);
    if (!open_) Problem("a read on a closed stream");
    if (fault) {
        IoResult failed = Failed(StreamOp::Read, *fault);
        // Failed has just closed the stream for the timeout, which this kind of read must not do.
        if (*fault == StreamFault::TimedOut && keepOpen) open_ = true;
        return failed;
    }
    IoResult result;
    if (peerGone_) {
        result.Failure = util::Error(FailureText(StreamOp::Read, StreamFault::PeerClosed));
        return result;
    }
    const auto* step = Current();
    if (!step || step->Op != StreamOp::Read || size == 0) {
        Problem(step ? "a read while the server waits for " + step->Label : "a read past the end of the script");
        result.Failure = util::Error("read test stream: the server has nothing to send");
        return result;
    }
    // One byte a read, whatever the size asked for, so the client meets each packet split at every
    // point, and a fault can be placed between any two bytes. A framed packet has at least its
    // 4-byte header, so the index is valid.
    data[0] = step->Bytes[offset_];
    result.Bytes = 1;
    if (++offset_ == step->Bytes.size()) {
        ++step_;
        offset_ = 0;
    }
    return result;
}

connstr::ByteStream::IoResult TestStream::Write(std::string_view bytes, Deadline) {
    const auto fault = Begin(StreamOp::Write);
    if (!open_) Problem("a write on a closed stream");
    if (fault) {
        IoResult failed = Failed(StreamOp::Write, *fault);
        // Rounded down: 9 bytes report 4, and 1 byte reports 0. The step does not advance and
        // written_ gets nothing. Short carries no failure, only the smaller count.
        if (*fault == StreamFault::PartWritten || *fault == StreamFault::Short) failed.Bytes = bytes.size() / 2;
        return failed;
    }
    IoResult result;
    if (peerGone_) {
        result.Failure = util::Error(FailureText(StreamOp::Write, StreamFault::PeerClosed));
        return result;
    }
    std::uint8_t quitSequence = 0;
    // Tested before the script, because a quit is not one of its steps. It is recognised only when
    // it makes up the whole write, framed with sequence 0.
    if (bytes == codec::FramePayload(codec::EncodeQuit(), quitSequence)) return TakeQuit(bytes);
    const auto* step = Current();
    if (step && step->Op == StreamOp::Read && offset_ != 0) {
        Problem("a write before the server's " + step->Label + " was read to its end");
    }
    if (!step || step->Op != StreamOp::Write) {
        Problem(step ? "a write while the server sends " + step->Label : "a write past the end of the script");
    } else {
        // One call to Write completes the step, whatever the bytes are.
        ++step_;
    }
    written_.emplace_back(bytes);
    result.Bytes = bytes.size();
    return result;
}

// Fits at the end of the script or where a command is due; elsewhere it is a problem. The step is
// left unmoved, and from here on Begin reports any further operation.
connstr::ByteStream::IoResult TestStream::TakeQuit(std::string_view bytes) {
    const auto* step = Current();
    if (step && (step->Op != StreamOp::Write || !step->StartsCommand)) {
        Problem("a quit while the server " + std::string(step->Op == StreamOp::Read ? "sends " : "waits for ") +
                step->Label);
    }
    if (step && step->Op == StreamOp::Read && offset_ != 0) {
        Problem("a quit before the server's " + step->Label + " was read to its end");
    }
    quitSent_ = true;
    written_.emplace_back(bytes);
    IoResult result;
    result.Bytes = bytes.size();
    return result;
}

// Does not pass through Begin, so it is not numbered, takes no fault and may follow the quit.
std::error_code TestStream::Close() {
    open_ = false;
    return {};
}

util::Status TestStream::Watch(const connstr::Cancellation& cancel) {
    // Drops the earlier watcher first, so that at most one is registered.
    StandDown();
    std::shared_ptr<connstr::CancelState> state = cancel.State();
    // The stream runs on the test's thread: the fault that cancels also
    // stops the operation, so the watcher has nothing to do.
    const std::uint64_t id = state->AddWatcher([] {});
    // An id of 0 means the watcher was not taken, so the cause is returned and watched_ stays
    // empty.
    if (id == 0) return state->Cause();
    watched_ = std::move(state);
    watchId_ = id;
    return {};
}

// Does nothing when no watch is set, so Watch and the destructor can both call it freely. The
// watcher is removed before the pointer to its state goes.
void TestStream::StandDown() {
    if (!watched_) return;
    watched_->RemoveWatcher(watchId_);
    watched_.reset();
    watchId_ = 0;
}

bool TestStream::CancelRequested() const { return watched_ && watched_->Canceled(); }

// The fallback serves a Canceled fault that strikes with no watch set, which Failed also notes as
// a problem.
util::Error TestStream::CancelCause() const {
    return watched_ ? watched_->Cause() : util::Error("canceled", util::ErrorKind::Canceled);
}

}  // namespace testsupport
