// An in-memory byte stream for a connection (connstr::ByteStream): it plays
// a scripted server, hands out the server's bytes one at a time, and can fail
// or close at any chosen operation (dial, TLS handshake, read or write).
//
//   testsupport::StreamScript script;
//   script.Greeting().ExpectPacket("handshake response").SendOk()
//         .ExpectCommand("ping").SendOk();
//   auto stream = std::make_unique<testsupport::TestStream>(script);
//   testsupport::TestStream& seen = *stream;
//   connstr::MysqlConnection conn(settings, std::move(stream));
//   conn.Open({});
//   seen.Operations()   // what the client did, step by step
//   seen.Problems()     // what a real server would not have answered
//
// The stream never blocks: a read while the script waits for the client, or
// past its end, is noted as a problem (a real server would have left the
// client hanging) and fails. Sequence ids count on by themselves as in the
// protocol (ExpectCommand restarts them at 0).
//
// The quit command is taken wherever a real server would read it, in place
// of the command the script expects next or past the script's end (it takes
// no step); anywhere else, and any operation after it, is a problem.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_server/script.h"
#include "util/connstr/codec/text_packets.h"
#include "util/connstr/connection/byte_stream.h"

namespace connstr {
class CancelState;
}

namespace testsupport {

enum class StreamOp { Dial, Tls, Read, Write };

// The steps of a server, in order.
class StreamScript {
public:
    struct Step {
        StreamOp Op = StreamOp::Read;  // Read: bytes the server sends; Write: a packet the client sends
        std::string Bytes;             // Read: the framed bytes
        std::string Label;
        bool Greeting = false;       // Read: the greeting's bytes
        bool StartsCommand = false;  // Write: the first packet of a command
    };

    // ---- the server sends (framed with the running sequence id) ----
    StreamScript& Greeting(const FakeGreeting& greeting = {});
    StreamScript& Send(std::string_view payload, std::string label = "a packet");
    StreamScript& SendOk();
    StreamScript& SendErr(std::uint16_t number, std::string state, std::string message);
    // Column count, definitions, then EOF unless deprecateEof; the rows; the
    // end of rows (an OK with header 0xFE under deprecateEof).
    StreamScript& SendResultSet(const std::vector<std::string>& columns,
                                const std::vector<connstr::codec::TextRow>& rows, bool deprecateEof = false);

    // ---- the client sends ----
    StreamScript& ExpectPacket(std::string label);
    // A command: the sequence restarts at 0.
    StreamScript& ExpectCommand(std::string label);
    StreamScript& Tls();

    const std::vector<Step>& Steps() const { return steps_; }

private:
    StreamScript& Add(Step step);
    std::vector<Step> steps_;
    std::uint8_t sequence_ = 0;
};

// A fault at one operation of the stream (operations are counted from 0 in
// the order the client makes them, dial included).
enum class StreamFault {
    Reset,        // fails: "connection reset by peer"
    PeerClosed,   // the server is gone: "connection closed by the server"
    TimedOut,     // "i/o timeout" (ErrorKind::Timeout); the stream is closed
                  // (but for ReadSomeKeepingOpen)
    Canceled,     // the watched cancellation fires ("canceled by the test"):
                  // nothing moves, the stream stays open
    PartWritten,  // a write fails after half of its bytes
    Short,        // a write moves half of its bytes and reports no failure
};

struct StreamFaultAt {
    std::size_t Operation = 0;
    StreamFault Fault = StreamFault::Reset;
};

// One operation the client made, and the script step it met.
struct StreamOperation {
    StreamOp Op = StreamOp::Read;
    std::size_t Step = 0;  // index into the script's steps (its size past the end)
};

class TestStream final : public connstr::ByteStream {
public:
    explicit TestStream(StreamScript script, std::optional<StreamFaultAt> fault = std::nullopt,
                        bool localSocket = false);
    ~TestStream() override;

    // The failure texts of each fault, as a read, write, dial or TLS
    // handshake reports it.
    static std::string FailureText(StreamOp op, StreamFault fault);
    static util::Error CancelError();

    const std::vector<StreamOperation>& Operations() const { return operations_; }
    const std::vector<std::string>& Problems() const { return problems_; }
    // The client's writes, one per Write call.
    const std::vector<std::string>& Written() const { return written_; }
    // Every step of the script was met.
    bool AtEnd() const { return step_ == script_.Steps().size(); }
    bool FaultFired() const { return faultFired_; }
    // The client sent the quit command.
    bool QuitSent() const { return quitSent_; }

    util::Status Dial(std::string_view network, std::string_view address, std::chrono::nanoseconds timeout) override;
    util::Status StartTls(const connstr::TlsClientSettings& tls, Deadline deadline) override;
    IoResult ReadSome(char* data, std::size_t size, Deadline deadline) override;
    IoResult ReadSomeKeepingOpen(char* data, std::size_t size, Deadline deadline) override;
    IoResult Write(std::string_view bytes, Deadline deadline) override;
    std::error_code Close() override;
    bool IsOpen() const override { return open_; }
    bool LocalSocket() const override { return local_; }
    const std::string& Describe() const override { return description_; }
    util::Status Watch(const connstr::Cancellation& cancel) override;
    void StandDown() override;
    bool CancelRequested() const override;
    util::Error CancelCause() const override;

private:
    // Notes the operation; the fault planned for it, if any.
    std::optional<StreamFault> Begin(StreamOp op);
    const StreamScript::Step* Current() const;
    void Problem(std::string text);
    IoResult Failed(StreamOp op, StreamFault fault);
    IoResult Read(char* data, std::size_t size, bool keepOpen);
    // A write of the quit command: where the server would read it.
    IoResult TakeQuit(std::string_view bytes);

    StreamScript script_;
    std::optional<StreamFaultAt> fault_;
    bool local_ = false;
    std::string description_ = "test stream";
    std::size_t step_ = 0;    // the current step of the script
    std::size_t offset_ = 0;  // bytes of a Read step already handed out
    bool open_ = false;
    bool peerGone_ = false;
    bool faultFired_ = false;
    bool quitSent_ = false;
    std::vector<StreamOperation> operations_;
    std::vector<std::string> problems_;
    std::vector<std::string> written_;
    std::shared_ptr<connstr::CancelState> watched_;
    std::uint64_t watchId_ = 0;
};

}  // namespace testsupport
