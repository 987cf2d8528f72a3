/*
 * Reads a statement's rows one at a time over a connection that the cursor owns meanwhile, then
 * gives that connection back. NextRow fills row_, CopyRow hands its values out once, and Close
 * drains what is left. closed_ says that the rows are over, conn_ whether the connection is still
 * held; between calls, a closed cursor holds one only after rows that ended with warnings, until
 * ReadWarnings or Close lets it go.
 */
#include "util/db/row_cursor.h"

#include <charconv>
#include <utility>

#include "util/db/pool.h"
#include "util/quote.h"

namespace db {

RowCursor::RowCursor(Pool* pool, std::unique_ptr<connstr::Connection> conn, std::vector<std::string> columns)
    : pool_(pool), conn_(std::move(conn)), columns_(std::move(columns)) {
    // Taken now, because the connection leaves the cursor when the rows end, while
    // ColumnCollations() must still answer afterwards.
    if (conn_) collations_ = conn_->ColumnCollations();
}

RowCursor::RowCursor(RowCursor&& other) noexcept
    : pool_(other.pool_),
      conn_(std::move(other.conn_)),
      columns_(std::move(other.columns_)),
      collations_(std::move(other.collations_)),
      row_(std::move(other.row_)),
      hasRow_(std::exchange(other.hasRow_, false)),
      closed_(other.closed_),
      warnings_(other.warnings_),
      err_(std::move(other.err_)) {
    // The source has lost its connection; marking it closed makes its NextRow return false and its
    // destructor drain nothing.
    other.closed_ = true;
}

RowCursor& RowCursor::operator=(RowCursor&& other) noexcept {
    if (this != &other) {
        // The connection held so far must be drained and handed back before conn_ is overwritten.
        // Without the self-check above, this would discard the cursor's own unread rows.
        Close();
        pool_ = other.pool_;
        conn_ = std::move(other.conn_);
        columns_ = std::move(other.columns_);
        collations_ = std::move(other.collations_);
        row_ = std::move(other.row_);
        hasRow_ = std::exchange(other.hasRow_, false);
        closed_ = other.closed_;
        warnings_ = other.warnings_;
        err_ = std::move(other.err_);
        other.closed_ = true;
    }
    return *this;
}

RowCursor::~RowCursor() { Close(); }

bool RowCursor::NextRow() {
    hasRow_ = false;
    if (closed_ || !conn_) return false;
    util::Result<bool> next = conn_->NextRow(row_);
    if (next.ok() && *next) return hasRow_ = true;
    closed_ = true;
    if (!next.ok()) {
        err_ = next.takeError();
    } else {
        warnings_ = conn_->WarningCount();
        // The warnings can only be read on this connection.
        if (warnings_ > 0) return false;
    }
    // Reached after a failure as well as after a clean end; the pool then closes the connection if
    // it is no longer valid. err_ and warnings_ survive the release.
    Release();
    return false;
}

util::Result<std::vector<ServerWarning>> RowCursor::ReadWarnings() {
    // Works once per cursor: each path after the query gives the connection back, so a second call
    // ends here.
    if (!closed_ || warnings_ == 0 || !conn_) return util::Error("sql: no warnings to read");
    util::Result<std::vector<std::string>> columns = conn_->Query("SHOW WARNINGS");
    if (!columns) {
        Release();
        return columns.takeError();
    }
    std::vector<ServerWarning> warnings;
    connstr::Row row;
    for (;;) {
        util::Result<bool> next = conn_->NextRow(row);
        if (!next.ok()) {
            Release();
            return next.takeError();
        }
        if (!*next) break;
        // Level, Code, Message.
        ServerWarning warning;
        // A missing or NULL column leaves its field at the default. The code arrives as text, so
        // "1265" becomes 1265, and text that does not start with a digit leaves Code at 0.
        if (row.size() > 0 && row[0]) warning.Level = *row[0];
        if (row.size() > 1 && row[1]) {
            std::from_chars(row[1]->data(), row[1]->data() + row[1]->size(), warning.Code);
        }
        if (row.size() > 2 && row[2]) warning.Message = *row[2];
        warnings.push_back(std::move(warning));
    }
    Release();
    return warnings;
}

template <class CopyValue>
util::Status RowCursor::CopyValues(std::size_t count, CopyValue copy) {
    // Checked before the row is marked as spent, so a caller with the wrong count can try again on
    // the same row.
    if (count != columns_.size()) {
        return util::Error("sql: expected " + std::to_string(columns_.size()) +
                           " destination arguments in CopyRow, not " + std::to_string(count));
    }
    if (!hasRow_ || row_.size() != columns_.size()) return util::Error("sql: CopyRow called without a current row");
    // The row is spent, also when a NULL stops the copy part-way.
    hasRow_ = false;
    for (std::size_t i = 0; i < row_.size(); ++i) {
        // With three columns and a NULL at index 1, destination 0 is already written, destination
        // 2 is untouched, and the row cannot be copied again.
        if (!row_[i]) {
            return util::Error("sql: Scan error on column index " + std::to_string(i) + ", name " +
                               util::Quote(columns_[i]) + ": converting NULL to string is unsupported");
        }
        copy(i, *row_[i]);
    }
    return {};
}

util::Status RowCursor::CopyRow(std::span<std::string* const> destinations) {
    // The values move: no second allocation per value.
    return CopyValues(destinations.size(),
                      [&](std::size_t i, std::string& value) { *destinations[i] = std::move(value); });
}

util::Status RowCursor::CopyRow(std::span<std::string_view* const> destinations, util::TextBlocks& store) {
    // The row's strings keep their room for the next row. A value that a
    // destination already shows (the same column of the row before, such as
    // a table name on each of that table's rows) is not kept again.
    return CopyValues(destinations.size(), [&](std::size_t i, const std::string& value) {
        // The comparison reads the bytes that the view shows now, so each destination must be
        // empty or point at memory that is still alive, such as text kept in the store for an
        // earlier row.
        if (*destinations[i] != value) *destinations[i] = store.Keep(value);
    });
}

// After NextRow has seen the end, the draining is skipped and only a connection kept for warnings
// is released. An error met while draining ends the loop and is not recorded in err_.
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

// Harmless to repeat: moving conn_ out leaves it null, so a later call stops at the check. Without
// a pool the cursor is the connection's last owner and closes it itself.
void RowCursor::Release() {
    row_.clear();
    hasRow_ = false;
    if (!conn_) return;
    if (pool_ != nullptr) {
        pool_->Release(std::move(conn_));
    } else {
        conn_->Close();
        conn_.reset();
    }
}

}  // namespace db
