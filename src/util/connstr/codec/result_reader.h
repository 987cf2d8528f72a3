// The reply to a COM_QUERY as a state machine without I/O: the connection
// feeds it one logical payload at a time and gets one event back per
// payload. It also holds the LOCAL INFILE policy.
//
// A reply is, in order (sequence ids keep counting from 1):
//   OK | ERR | LOCAL INFILE request (then OK | ERR after the file was sent)
//   | column count, N column definitions, [EOF], rows..., EOF/OK(0xFE) | ERR
// and when an OK or a rows terminator carries SERVER_MORE_RESULTS_EXISTS,
// another reply of the same shape follows.
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_com_query_response.html
//
// Driving it:
//
//   sequence = 0; Write(FramePayload(EncodeQuery(sql), sequence));
//   TextResultReader reader({.ColumnsWithAlias = settings.columnsWithAlias,
//                            .DeprecateEof = caps & CLIENT_DEPRECATE_EOF});
//   do { event = reader.Feed(ReadPayload(sequence)); ... } while (!reader.Finished());
//
// A LocalFile event asks the connection to answer with the file: check the
// name with LocalFilePath, then write FrameLocalFileData(content, sequence):
// the content in packets and one empty packet; on a refusal or a read
// failure FrameLocalFileData("", sequence), the empty packet alone. Then feed the server's OK/ERR and
// report the refusal, if any, as the query's error. To drop the rest of a
// reply (after the first result, or when the caller stops reading rows),
// keep feeding until Finished().
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/text_packets.h"
#include "util/result.h"

namespace connstr::codec {

struct ResultOptions {
    // Column names as table alias '.' column alias (the bare column alias
    // when the server names no table).
    bool ColumnsWithAlias = false;
    // CLIENT_DEPRECATE_EOF was negotiated: no EOF after the column
    // definitions, and rows end with an OK whose header is 0xFE.
    bool DeprecateEof = false;
};

enum class ResultEventKind {
    NeedMore,     // payload taken; read the next one
    Ok,           // a statement without result set: Ok
    ServerError,  // the server's error, as the reply or in place of a row
    LocalFile,    // the server asks for the file FileName
    Columns,      // all column definitions are in: Columns, ColumnNames
    Row,          // one row: Row, views of the payload fed
    EndOfRows,    // the rows ended: StatusFlags
    Broken,       // the payload does not fit the protocol ("malformed packet");
                  // the connection is out of step and must be closed
};

struct ResultEvent {
    ResultEventKind Kind = ResultEventKind::NeedMore;
    OkPacket Ok;                                           // Ok, and EndOfRows under DeprecateEof
    util::Error Error;                                     // ServerError, Broken
    std::string FileName;                                  // LocalFile, as the server sent it
    std::vector<ColumnDefinition> Columns;                 // Columns
    std::vector<std::string> ColumnNames;                  // Columns
    std::span<const std::optional<std::string_view>> Row;  // Row
    std::uint16_t StatusFlags = 0;                         // Ok, EndOfRows
    std::uint16_t Warnings = 0;                            // EndOfRows: the count its EOF or OK carries
    bool MoreResults = false;                              // Ok, EndOfRows: another reply follows
};

class TextResultReader {
public:
    explicit TextResultReader(ResultOptions options = {}) : options_(options) {}

    ResultEvent Feed(std::string_view payload);

    // The whole reply, every result included, was read (or it broke).
    bool Finished() const { return state_ == State::Finished; }
    // Rows of the current result set may come next.
    bool InRows() const { return state_ == State::Rows; }

private:
    enum class State { Response, ColumnDefinitions, ColumnsEof, Rows, LocalFileResult, Finished };

    ResultEvent OnResponse(std::string_view payload, bool afterLocalFile);
    ResultEvent OnColumn(std::string_view payload);
    ResultEvent OnColumnsEof(std::string_view payload);
    ResultEvent OnRow(std::string_view payload);
    ResultEvent ColumnsReady();
    ResultEvent Ended(ResultEventKind kind, std::uint16_t status);
    ResultEvent ServerErrorEvent(std::string_view payload);
    ResultEvent BrokenEvent();

    ResultOptions options_;
    State state_ = State::Response;
    std::uint64_t columnCount_ = 0;
    std::vector<ColumnDefinition> columns_;
    TextRowView row_;  // the last row's values, reused from row to row
};

// The name of a column as the connection reports it.
std::string ColumnLabel(const ColumnDefinition& column, bool columnsWithAlias);

// The LOCAL INFILE policy: the path to read for the name the server asked
// for, or the refusal. Surrounding double quotes are removed first. A name
// that begins with "Reader::", or holds it right after a '/', is refused
// with "Reader '%s' is not registered" (the text after "Reader::"); any
// other name is refused with "local file '%s' is not registered" unless
// allowAllFiles is true.
util::Result<std::string> LocalFilePath(std::string_view requested, bool allowAllFiles);

}  // namespace connstr::codec
