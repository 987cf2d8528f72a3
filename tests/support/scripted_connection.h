// An in-memory connection whose replies a test scripts, for the pool, the
// cursor and the statement log without any server. Header only: the common
// test library links no layer of the program, and a folder that uses this
// links the db layer (idx_db) already.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "util/connstr/connection/connection.h"
#include "util/db/pool.h"

namespace testsupport {

struct ScriptedReply {
    std::optional<util::Error> Error;  // the query fails with this
    std::vector<std::string> Columns;
    std::vector<connstr::Row> Rows;
    std::optional<util::Error> RowError;  // reading fails after the rows
    std::chrono::milliseconds Delay{0};   // before the column definitions
};

struct ScriptLog {
    int Opened = 0;
    int Closed = 0;
    int ClosedAtExit = 0;
    std::vector<std::string> Queries;
    int Pings = 0;
};

class ScriptedConnection : public connstr::Connection {
public:
    ScriptedConnection(std::shared_ptr<ScriptLog> log, std::shared_ptr<std::deque<ScriptedReply>> replies)
        : log_(std::move(log)), replies_(std::move(replies)) {}

    util::Result<std::vector<std::string>> Query(std::string_view sql, const connstr::Cancellation&) override {
        if (!valid_) return util::Error("bad connection: closed", util::ErrorKind::BadConnection);
        log_->Queries.emplace_back(sql);
        if (replies_->empty()) return util::Error("no reply scripted");
        ScriptedReply reply = std::move(replies_->front());
        replies_->pop_front();
        if (reply.Delay.count() > 0) std::this_thread::sleep_for(reply.Delay);
        if (reply.Error) {
            if (reply.Error->Kind == util::ErrorKind::BadConnection) valid_ = false;
            return *reply.Error;
        }
        current_ = std::move(reply);
        next_ = 0;
        return current_.Columns;
    }

    util::Result<bool> NextRow(connstr::Row& row) override {
        if (next_ < current_.Rows.size()) {
            row = current_.Rows[next_++];
            return true;
        }
        if (current_.RowError) {
            util::Error e = *current_.RowError;
            current_.RowError.reset();
            valid_ = false;
            return e;
        }
        return false;
    }

    util::Status Ping(const connstr::Cancellation&) override {
        ++log_->Pings;
        if (PingError) return *PingError;
        return {};
    }

    util::Status Reuse() override {
        if (!valid_) return util::Error("bad connection: closed", util::ErrorKind::BadConnection);
        return {};
    }

    bool Valid() const override { return valid_; }

    void Close() override {
        if (valid_) ++log_->Closed;
        valid_ = false;
    }

    void CloseAtExit() override {
        if (valid_) ++log_->ClosedAtExit;
        valid_ = false;
    }

    std::optional<util::Error> PingError;

private:
    std::shared_ptr<ScriptLog> log_;
    std::shared_ptr<std::deque<ScriptedReply>> replies_;
    ScriptedReply current_;
    std::size_t next_ = 0;
    bool valid_ = true;
};

// A pool whose new connections all read from one script of replies.
struct ScriptedPool {
    std::shared_ptr<ScriptLog> Log = std::make_shared<ScriptLog>();
    std::shared_ptr<std::deque<ScriptedReply>> Replies = std::make_shared<std::deque<ScriptedReply>>();
    std::optional<util::Error> OpenError;  // every open fails with this
    std::optional<util::Error> PingError;  // every connection's ping fails with this

    db::Connector Connector() {
        return [this](const connstr::Cancellation&) -> util::Result<std::unique_ptr<connstr::Connection>> {
            if (OpenError) return *OpenError;
            ++Log->Opened;
            auto conn = std::make_unique<ScriptedConnection>(Log, Replies);
            conn->PingError = PingError;
            return std::unique_ptr<connstr::Connection>(std::move(conn));
        };
    }
};

}  // namespace testsupport
