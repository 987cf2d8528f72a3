// The forward-only text cursor over the rows of one statement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/connection/connection.h"
#include "util/result.h"
#include "util/text_blocks.h"

namespace db {

class Pool;

// One line of SHOW WARNINGS.
struct ServerWarning {
    std::string Level;  // Note, Warning or Error
    std::uint32_t Code = 0;
    std::string Message;
};

class RowCursor {
public:
    RowCursor(Pool* pool, std::unique_ptr<connstr::Connection> conn, std::vector<std::string> columns);
    RowCursor(RowCursor&&) noexcept;
    RowCursor& operator=(RowCursor&&) noexcept;
    ~RowCursor();

    // Reads the next row. False at the end of the rows and when reading
    // fails; the cursor is then closed and its connection handed back, and
    // Err() tells the two apart. Rows that end with warnings keep the
    // connection for ReadWarnings until Close (or the cursor goes).
    bool NextRow();

    // The warning count that the end of the rows carried; 0 before it.
    std::uint16_t WarningCount() const { return warnings_; }

    // After rows that ended with warnings: the statement's warnings, read
    // with SHOW WARNINGS on the connection that ran it (warnings belong to
    // the session, and another connection of the pool would list its own),
    // which is then handed back. Fails when there is no such connection or
    // the statement fails.
    util::Result<std::vector<ServerWarning>> ReadWarnings();

    // Copies the current row's values, in column order, into one text
    // destination per column, once: a second call before the next NextRow
    // finds no current row. Fails on a count mismatch (nothing copied, the
    // row stays) and on a NULL (destinations before that column are
    // written). The values move out of the cursor into strings; into views,
    // their bytes are copied into `store` and the views show the copies,
    // unless a view already shows the same bytes: then it stays.
    util::Status CopyRow(std::span<std::string* const> destinations);
    util::Status CopyRow(std::initializer_list<std::string*> destinations) {
        return CopyRow(std::span<std::string* const>(destinations.begin(), destinations.size()));
    }
    util::Status CopyRow(std::span<std::string_view* const> destinations, util::TextBlocks& store);
    util::Status CopyRow(std::initializer_list<std::string_view*> destinations, util::TextBlocks& store) {
        return CopyRow(std::span<std::string_view* const>(destinations.begin(), destinations.size()), store);
    }

    // The error that ended the rows, or none.
    const std::optional<util::Error>& Err() const { return err_; }
    const std::vector<std::string>& Columns() const { return columns_; }
    // The collation id of each column (connstr::Connection::ColumnCollations).
    const std::vector<std::uint16_t>& ColumnCollations() const { return collations_; }

    // Reads and drops the rest of the rows, then hands the connection back.
    void Close();

private:
    void Release();
    // Checks the count and the current row, then hands each value to `copy`
    // in column order until a NULL; the row is spent.
    template <class CopyValue>
    util::Status CopyValues(std::size_t count, CopyValue copy);

    Pool* pool_ = nullptr;
    std::unique_ptr<connstr::Connection> conn_;
    std::vector<std::string> columns_;
    std::vector<std::uint16_t> collations_;
    connstr::Row row_;  // its strings are reused from row to row
    bool hasRow_ = false;
    bool closed_ = false;
    std::uint16_t warnings_ = 0;
    std::optional<util::Error> err_;
};

}  // namespace db
