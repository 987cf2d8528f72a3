#include "util/db/row_cursor.h"

#include "util/db/pool.h"
#include "util/quote.h"

namespace db {

RowCursor::RowCursor(Pool* pool, std::unique_ptr<connstr::Connection> conn, std::vector<std::string> columns)
    : pool_(pool), conn_(std::move(conn)), columns_(std::move(columns)) {}

RowCursor::RowCursor(RowCursor&& other) noexcept
    : pool_(other.pool_),
      conn_(std::move(other.conn_)),
      columns_(std::move(other.columns_)),
      row_(std::move(other.row_)),
      closed_(other.closed_),
      err_(std::move(other.err_)) {
    other.closed_ = true;
}

RowCursor& RowCursor::operator=(RowCursor&& other) noexcept {
    if (this != &other) {
        Close();
        pool_ = other.pool_;
        conn_ = std::move(other.conn_);
        columns_ = std::move(other.columns_);
        row_ = std::move(other.row_);
        closed_ = other.closed_;
        err_ = std::move(other.err_);
        other.closed_ = true;
    }
    return *this;
}

RowCursor::~RowCursor() { Close(); }

bool RowCursor::NextRow() {
    if (closed_ || !conn_) return false;
    util::Result<bool> next = conn_->NextRow(row_);
    if (next.ok() && *next) return true;
    if (!next.ok()) err_ = next.takeError();
    closed_ = true;
    Release();
    return false;
}

util::Status RowCursor::CopyRow(std::span<std::string* const> destinations) {
    if (destinations.size() != columns_.size()) {
        return util::Error("sql: expected " + std::to_string(columns_.size()) +
                           " destination arguments in CopyRow, not " + std::to_string(destinations.size()));
    }
    if (row_.size() != columns_.size()) return util::Error("sql: CopyRow called without a current row");
    // The values move into the destinations (no second allocation per
    // value); the row is spent, also when a NULL stops the copy part-way.
    util::Status status;
    for (std::size_t i = 0; i < row_.size(); ++i) {
        if (!row_[i]) {
            status = util::Error("sql: Scan error on column index " + std::to_string(i) + ", name " +
                                 util::Quote(columns_[i]) + ": converting NULL to string is unsupported");
            break;
        }
        *destinations[i] = std::move(*row_[i]);
    }
    row_.clear();
    return status;
}

void RowCursor::Close() {
    if (!closed_) {
        closed_ = true;
        if (conn_) {
            // Drop the rows nobody read, so that the connection can serve
            // the next command.
            for (;;) {
                util::Result<bool> next = conn_->NextRow(row_);
                if (!next.ok() || !*next) break;
            }
        }
    }
    Release();
}

void RowCursor::Release() {
    row_.clear();
    if (!conn_) return;
    if (pool_ != nullptr) {
        pool_->Release(std::move(conn_));
    } else {
        conn_->Close();
        conn_.reset();
    }
}

}  // namespace db
