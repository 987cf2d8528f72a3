/*
 * Turns the payloads of a text-protocol reply into events, one Feed call per payload, with a state
 * that says what the next payload must be. A response is an OK, an error, a request for a local
 * file, or a column count followed by definitions and rows. ColumnsReady opens the rows, and Ended
 * closes a result, going back to the response state when the server announces another one. A
 * server error or a malformed payload finishes the reader, after which any further payload is
 * reported as broken.
 */
#include "util/connstr/codec/result_reader.h"

#include "util/connstr/codec/capabilities.h"
#include "util/quote.h"

namespace connstr::codec {

namespace {

// Under DEPRECATE_EOF a 0xFE payload shorter than this ends the rows.
constexpr std::size_t kMaxTerminatorSize = 0xFFFFFF;

}  // namespace

std::string ColumnLabel(const ColumnDefinition& column, bool columnsWithAlias) {
    // With the alias option, table "t" and name "id" give "t.id"; a column without a table keeps
    // its bare name.
    if (columnsWithAlias && !column.Table.empty()) return column.Table + "." + column.Name;
    return column.Name;
}

util::Result<std::string> LocalFilePath(std::string_view requested, bool allowAllFiles) {
    std::string_view name = requested;
    // Quotes go first so that a quoted Reader name is still recognised below. The length test
    // keeps a lone quote from counting as both the opening and the closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    constexpr std::string_view kReaderPrefix = "Reader::";
    std::size_t reader = std::string_view::npos;
    if (name.starts_with(kReaderPrefix)) {
        reader = 0;
    } else if (const auto at = name.find("/Reader::"); at != std::string_view::npos) {
        // Skips the slash, so that both branches leave the index at the "R". For "/Reader::data"
        // it is 1, and adding the prefix length 8 leaves "data".
        reader = at + 1;
    }
    // Decided before allowAllFiles is looked at, so a Reader name fails even when all files are
    // allowed.
    if (reader != std::string_view::npos) {
        return util::Error("Reader '" + util::PeerText(name.substr(reader + kReaderPrefix.size())) +
                           "' is not registered");
    }
    if (!allowAllFiles) {
        return util::Error("local file '" + util::PeerText(name) + "' is not registered");
    }
    return std::string(name);
}

ResultEvent TextResultReader::Feed(std::string_view payload) {
    // The state has to choose the handler because first bytes are ambiguous: 0x00 is an OK in a
    // response, but an empty first value in a row.
    switch (state_) {
        case State::Response: return OnResponse(payload, false);
        case State::LocalFileResult: return OnResponse(payload, true);
        case State::ColumnDefinitions: return OnColumn(payload);
        case State::ColumnsEof: return OnColumnsEof(payload);
        case State::Rows: return OnRow(payload);
        case State::Finished: break;
    }
    return BrokenEvent();
}

ResultEvent TextResultReader::BrokenEvent() {
    state_ = State::Finished;
    ResultEvent event;
    event.Kind = ResultEventKind::Broken;
    event.Error = MalformedPacketError();
    return event;
}

ResultEvent TextResultReader::ServerErrorEvent(std::string_view payload) {
    auto error = DecodeErr(payload);
    if (!error) return BrokenEvent();
    // An error ends the whole reply: nothing follows it.
    state_ = State::Finished;
    ResultEvent event;
    event.Kind = ResultEventKind::ServerError;
    event.Error = error.Value.ToError();
    return event;
}

ResultEvent TextResultReader::Ended(ResultEventKind kind, std::uint16_t status) {
    ResultEvent event;
    event.Kind = kind;
    event.StatusFlags = status;
    // The flag alone decides whether the reader expects another response or is finished, for OK
    // packets and for both kinds of row terminator.
    event.MoreResults = (status & SERVER_MORE_RESULTS_EXISTS) != 0;
    state_ = event.MoreResults ? State::Response : State::Finished;
    return event;
}

ResultEvent TextResultReader::OnResponse(std::string_view payload, bool afterLocalFile) {
    const auto first = FirstByte(payload);
    if (!first) return BrokenEvent();
    if (*first == kErrHeader) return ServerErrorEvent(payload);
    if (*first == kOkHeader) {
        auto ok = DecodeOk(payload);
        if (!ok) return BrokenEvent();
        // The status is read before the packet is moved into the event on the next line.
        ResultEvent event = Ended(ResultEventKind::Ok, ok.Value.StatusFlags);
        event.Ok = std::move(ok.Value);
        return event;
    }
    // After the file was sent only OK or ERR may come.
    if (afterLocalFile) return BrokenEvent();
    // Must come before the column count, since this byte stands where the count would start.
    if (*first == kLocalInfileHeader) {
        auto name = DecodeLocalInfileRequest(payload);
        if (!name) return BrokenEvent();
        // The next payload is taken as the server's answer to the file data, so the caller has to
        // send that data, if only the closing empty packet, before feeding again.
        state_ = State::LocalFileResult;
        ResultEvent event;
        event.Kind = ResultEventKind::LocalFile;
        event.FileName = std::move(name.Value);
        return event;
    }
    auto count = DecodeColumnCount(payload);
    if (!count) return BrokenEvent();
    columnCount_ = count.Value;
    columns_.clear();
    state_ = State::ColumnDefinitions;
    return {};
}

ResultEvent TextResultReader::OnColumn(std::string_view payload) {
    auto column = DecodeColumnDefinition(payload);
    if (!column) {
        if (FirstByte(payload) == kErrHeader) return ServerErrorEvent(payload);
        return BrokenEvent();
    }
    columns_.push_back(std::move(column.Value));
    // With a count of 2, the first definition returns a default event and the second moves on.
    if (columns_.size() < columnCount_) return {};
    if (options_.DeprecateEof) return ColumnsReady();
    state_ = State::ColumnsEof;
    return {};
}

ResultEvent TextResultReader::OnColumnsEof(std::string_view payload) {
    if (FirstByte(payload) == kErrHeader) return ServerErrorEvent(payload);
    // The flags of this packet are dropped; MoreResults comes from the terminator after the rows.
    if (!IsEofPacket(payload) || !DecodeEof(payload)) return BrokenEvent();
    return ColumnsReady();
}

ResultEvent TextResultReader::ColumnsReady() {
    state_ = State::Rows;
    ResultEvent event;
    event.Kind = ResultEventKind::Columns;
    event.ColumnNames.reserve(columns_.size());
    // Labels are built before the definitions are moved out. columnCount_ is kept, because OnRow
    // still needs the width.
    for (const auto& column : columns_) event.ColumnNames.push_back(ColumnLabel(column, options_.ColumnsWithAlias));
    event.Columns = std::move(columns_);
    columns_.clear();
    return event;
}

ResultEvent TextResultReader::OnRow(std::string_view payload) {
    const auto first = FirstByte(payload);
    if (!first) return BrokenEvent();
    if (*first == kErrHeader) return ServerErrorEvent(payload);
    if (*first == kEofHeader) {
        // A terminator, unless it is a row whose first value is 2^24 bytes or
        // more (0xFE starts its 8-byte length).
        if (options_.DeprecateEof && payload.size() < kMaxTerminatorSize) {
            // Here the terminator has the layout of an OK packet despite its 0xFE header. A row
            // starting with 0xFE holds at least 9 + 16777216 bytes, which is above the limit of
            // 16777215.
            auto ok = DecodeOk(payload);
            if (!ok) return BrokenEvent();
            ResultEvent event = Ended(ResultEventKind::EndOfRows, ok.Value.StatusFlags);
            event.Warnings = ok.Value.Warnings;
            event.Ok = std::move(ok.Value);
            return event;
        }
        // The length prefix of such a row already takes 9 bytes, so a shorter payload cannot be
        // one. DecodeEof then insists on exactly 5.
        if (!options_.DeprecateEof && IsEofPacket(payload)) {
            auto eof = DecodeEof(payload);
            if (!eof) return BrokenEvent();
            ResultEvent event = Ended(ResultEventKind::EndOfRows, eof.Value.StatusFlags);
            event.Warnings = eof.Value.Warnings;
            return event;
        }
    }
    // The state stays at Rows, so each further payload is tried as a row until a terminator or an
    // error arrives.
    if (DecodeTextRow(payload, static_cast<std::size_t>(columnCount_), row_) != DecodeFailure::None) {
        return BrokenEvent();
    }
    ResultEvent event;
    event.Kind = ResultEventKind::Row;
    event.Row = row_;
    return event;
}

}  // namespace connstr::codec
