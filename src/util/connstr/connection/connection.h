// One connection to a MySQL server, opened from ConnectionSettings: dial,
// TLS, authentication, packet limit and session statements, then text
// queries, pings and quit. The only code that owns sockets and TLS.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/settings.h"
#include "util/result.h"

namespace connstr {

// The texts of a command on a broken or closed connection, and of a command
// started while the server's data is unread.
inline constexpr std::string_view kErrInvalidConnection = "invalid connection";
inline constexpr std::string_view kErrBusyBuffer = "busy buffer";

class CancelState;  // shared between a Cancellation and the work it watches

// The caller's cancellation: Cancel() stops the work in progress on a
// connection, which fails with the cause (the connection is then ended, in
// order where it can be: see Connection). Cheap to copy; copies share one
// state. A default-made Cancellation is never cancelled. Safe to cancel
// from any thread, more than once (the first cause stays).
class Cancellation {
public:
    Cancellation();
    void Cancel(util::Error cause) const;
    bool Canceled() const;
    // The cause of the cancellation (an empty error before it).
    util::Error Cause() const;
    std::shared_ptr<CancelState> State() const { return state_; }

private:
    std::shared_ptr<CancelState> state_;
};

// One value of a text row: the bytes the server sent, or NULL.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// A cancellation of the work in progress (the opening, a command, its
// rows) makes the blocked call fail with the cause once the connection has
// been ended, on the calling thread: what is left of the server's reply read
// and dropped for at most 300 ms, the quit command (after the login, with
// nothing cut in the middle of a packet or a local file) and the socket
// closed, so that the server counts no aborted client. A server that stalls
// is left within about half a second: the quit waits in its socket behind
// the reply it still owes. Every later command is refused.
class Connection {
public:
    virtual ~Connection() = default;

    // Sends one statement as a text query, byte for byte, and reads the reply
    // up to the column definitions. Gives the column names (empty for a
    // statement without result set; then there are no rows). Results without
    // rows ahead of the first result set (multiStatements) are skipped. The
    // rows must be read to the end (NextRow giving false or an error) before
    // the next command: a command started with rows unread fails with
    // BadConnection ("busy buffer"). The cancellation is watched until the
    // rows end. Errors: a ServerError (kind Server), BadConnection, the
    // cancellation's cause, or the failure's text.
    virtual util::Result<std::vector<std::string>> Query(std::string_view sql, const Cancellation& cancel = {}) = 0;

    // Reads the next row of the current result into `row` (refilling the
    // strings it holds). True: a row was read; false: the end of the rows (what follows them in the reply is
    // read and dropped), and false again on every later call. An error when
    // reading fails or the server sends an error in place of a row; the rows
    // have ended then too.
    virtual util::Result<bool> NextRow(Row& row) = 0;

    // The protocol's ping; succeeds on the server's OK.
    virtual util::Status Ping(const Cancellation& cancel = {}) = 0;

    // Called when the pool hands the connection out again: BadConnection on a
    // closed connection, else arms the liveness check of the next write.
    virtual util::Status Reuse() = 0;

    // False once the connection is closed.
    virtual bool Valid() const = 0;

    // Sends the quit command when not yet closed, then closes the socket.
    virtual void Close() = 0;

    // Close() for the end of the process: the quit command (bounded by
    // writeTimeout alone) and the socket closed, with nothing written to the
    // log whatever fails. A connection with the server's data unread is only
    // closed: a quit would land inside the reply.
    virtual void CloseAtExit() = 0;
};

// Opens one connection: dial, greeting, TLS, authentication, packet limit,
// session statements.
util::Result<std::unique_ptr<Connection>> OpenConnection(std::shared_ptr<const ConnectionSettings> settings,
                                                         const Cancellation& cancel = {});

// The BadConnection error: kind BadConnection, message "bad connection: "
// followed by the cause, so that it still explains itself when the pool's
// last attempt hands it to the user.
util::Error BadConnectionError(std::string_view cause);

}  // namespace connstr
