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
    std::optional<util::Error> error;  // the query fails with this
    std::vector<std::string> columns;
    std::vector<connstr::Row> rows;
    std::optional<util::Error> rowError;  // reading fails after the rows
    std::chrono::milliseconds delay{0};   // before the column definitions
};

struct ScriptLog {
    int opened = 0;
    int closed = 0;
    std::vector<std::string> queries;
    int pings = 0;
};

class ScriptedConnection : public connstr::Connection {
public:
    ScriptedConnection(std::shared_ptr<ScriptLog> log, std::shared_ptr<std::deque<ScriptedReply>> replies)
        : log_(std::move(log)), replies_(std::move(replies)) {}

    util::Result<std::vector<std::string>> Query(std::string_view sql,
                                                 const connstr::Cancellation&) override {
        if (!valid_) return util::Error("bad connection: closed", util::ErrorKind::BadConnection);
        log_->queries.emplace_back(sql);
        if (replies_->empty()) return util::Error("no reply scripted");
        ScriptedReply reply = std::move(replies_->front());
        replies_->pop_front();
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        if (reply.error) {
            if (reply.error->kind == util::ErrorKind::BadConnection) valid_ = false;
            return *reply.error;
        }
        current_ = std::move(reply);
        next_ = 0;
        return current_.columns;
    }

    util::Result<bool> NextRow(connstr::Row& row) override {
        if (next_ < current_.rows.size()) {
            row = current_.rows[next_++];
            return true;
        }
        if (current_.rowError) {
            util::Error e = *current_.rowError;
            current_.rowError.reset();
            valid_ = false;
            return e;
        }
        return false;
    }

    util::Status Ping(const connstr::Cancellation&) override {
        ++log_->pings;
        if (pingError) return *pingError;
        return {};
    }

    util::Status Reuse() override {
        if (!valid_) return util::Error("bad connection: closed", util::ErrorKind::BadConnection);
        return {};
    }

    bool Valid() const override { return valid_; }

    void Close() override {
        if (valid_) ++log_->closed;
        valid_ = false;
    }

    std::optional<util::Error> pingError;

private:
    std::shared_ptr<ScriptLog> log_;
    std::shared_ptr<std::deque<ScriptedReply>> replies_;
    ScriptedReply current_;
    std::size_t next_ = 0;
    bool valid_ = true;
};

// A pool whose new connections all read from one script of replies.
struct ScriptedPool {
    std::shared_ptr<ScriptLog> log = std::make_shared<ScriptLog>();
    std::shared_ptr<std::deque<ScriptedReply>> replies = std::make_shared<std::deque<ScriptedReply>>();
    std::optional<util::Error> openError;  // every open fails with this
    std::optional<util::Error> pingError;  // every connection's ping fails with this

    db::Connector Connector() {
        return [this]() -> util::Result<std::unique_ptr<connstr::Connection>> {
            if (openError) return *openError;
            ++log->opened;
            auto conn = std::make_unique<ScriptedConnection>(log, replies);
            conn->pingError = pingError;
            return std::unique_ptr<connstr::Connection>(std::move(conn));
        };
    }
};

}  // namespace testsupport
