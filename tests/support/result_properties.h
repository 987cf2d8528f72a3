// Properties of the text-result reader: shared by the fuzz target
// (fuzz/fuzz_result_reader.cpp) and the seeded random test (tests/codec).
// - ReplyProperties follows a reply payload by payload beside the reader and
//   checks each event against the payload it answered: a row only in the
//   rows, with exactly the values the payload holds, one per column; the
//   columns exactly the definitions fed, named by their labels; an OK, an
//   end of rows, a server error or a local file request only where the
//   reply may have one, carrying the packet's values; "broken" only for a
//   payload that is no packet the reply may have there, and a well-formed one
//   never; a server error, "broken" and the last result end the reply,
//   another result follows only where the server said so.
// - MakeReply builds a well-formed reply from a source of choices: its
//   payloads, and the events (one line each, EventLine) that a reader must
//   give for them, in order.
// - FeedAll feeds payloads to a reader, beside ReplyProperties if given, and
//   keeps the events.
// Header only: the fuzz targets use it without the test libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/codec/text_packets.h"

namespace testsupport {

// An event as one line: "Ok 3", "Ok 0 more", "Error <text>", "LocalFile
// <name>", "Columns a b", "Row 61|NULL" (each value in hexadecimal), "End",
// "End more", "End warnings 2" (a count other than 0), "Broken <text>";
// NeedMore gives nothing.
inline std::string EventLine(const connstr::codec::ResultEvent& e) {
    using Kind = connstr::codec::ResultEventKind;
    switch (e.Kind) {
        case Kind::NeedMore: return {};
        case Kind::Ok: return "Ok " + std::to_string(e.Ok.AffectedRows) + (e.MoreResults ? " more" : "");
        case Kind::ServerError: return "Error " + e.Error.Message;
        case Kind::LocalFile: return "LocalFile " + e.FileName;
        case Kind::Columns: {
            std::string line = "Columns";
            for (const auto& name : e.ColumnNames) line += " " + name;
            return line;
        }
        case Kind::Row: {
            std::string line = "Row ";
            for (std::size_t i = 0; i < e.Row.size(); ++i) {
                if (i) line += "|";
                line += e.Row[i] ? ToHex(*e.Row[i]) : "NULL";
            }
            return line;
        }
        case Kind::EndOfRows:
            return std::string("End") + (e.Warnings != 0 ? " warnings " + std::to_string(e.Warnings) : "") +
                   (e.MoreResults ? " more" : "");
        case Kind::Broken: return "Broken " + e.Error.Message;
    }
    return "?";
}

class ReplyProperties {
public:
    using Broken = std::function<void(std::string_view what, std::string_view detail)>;

    ReplyProperties(Broken broken, connstr::codec::ResultOptions options)
        : broken_(std::move(broken)), options_(options) {}

    // `event` is what the reader gave for `payload`; `finished` and `inRows`
    // are its Finished() and InRows() after it.
    void Fed(std::string_view payload, const connstr::codec::ResultEvent& event, bool finished, bool inRows) {
        using Kind = connstr::codec::ResultEventKind;
        const std::string line = EventLine(event);
        const std::optional<Kind> expected = Expected(payload);
        if (expected) {
            Check(event.Kind == *expected, "a payload gives another event than the packet it is",
                  ToHex(payload.substr(0, 64)) + " gave " + line);
        }
        Check(!finished || !inRows, "the reply ended, yet rows may come");
        switch (event.Kind) {
            case Kind::NeedMore: return OnNeedMore(payload, finished);
            case Kind::Ok: return OnOk(payload, event, finished);
            case Kind::ServerError: {
                const auto error = connstr::codec::DecodeErr(payload);
                Check(error.ok() && event.Error.Kind == util::ErrorKind::Server &&
                          event.Error.ServerNumber == error.Value.Number && event.Error.Message == error.Value.Text(),
                      "a server error that is not the ERR packet fed", line);
                Check(finished, "a server error did not end the reply");
                phase_ = Phase::Ended;
                return;
            }
            case Kind::LocalFile: {
                const auto name = connstr::codec::DecodeLocalInfileRequest(payload);
                Check(phase_ == Phase::Response && name.ok() && name.Value == event.FileName,
                      "a local file request that is not the packet fed, or out of place", line);
                Check(!finished, "the reply ended at a LOCAL INFILE request");
                phase_ = Phase::AfterLocalFile;
                return;
            }
            case Kind::Columns: return OnColumns(payload, event, finished, inRows);
            case Kind::Row: return OnRow(payload, event, finished, inRows);
            case Kind::EndOfRows: return OnEndOfRows(payload, event, finished);
            case Kind::Broken:
                Check(finished, "a broken payload did not end the reply");
                Check(event.Error.Message == connstr::codec::kErrMalformedPacket, "broken, but not a malformed packet");
                phase_ = Phase::Ended;
                return;
        }
    }

private:
    enum class Phase { Response, AfterLocalFile, Definitions, DefinitionsEnd, Rows, Ended };

    bool Check(bool holds, std::string_view what, std::string_view detail = {}) const {
        if (!holds) broken_(what, detail);
        return holds;
    }

    static bool IsErr(std::string_view payload) { return connstr::codec::DecodeErr(payload).ok(); }

    static std::uint8_t First(std::string_view payload) { return static_cast<std::uint8_t>(payload[0]); }

    // Whether a 0xFE payload in the rows is their terminator. Under
    // DEPRECATE_EOF one shorter than the largest payload of a packet ends the
    // rows; one of that size is a row whose first value is 2^24 bytes or more.
    bool IsTerminator(std::string_view payload) const {
        if (payload.empty() || First(payload) != connstr::codec::kEofHeader) return false;
        return options_.DeprecateEof ? payload.size() < connstr::codec::kMaxPacketPayload : payload.size() < 9;
    }

    // The event that the payload must give where the reply stands, by the
    // protocol; none where either of two is fair.
    std::optional<connstr::codec::ResultEventKind> Expected(std::string_view payload) const {
        using namespace connstr::codec;
        using Kind = ResultEventKind;
        if (payload.empty()) return Kind::Broken;
        switch (phase_) {
            case Phase::Ended: return Kind::Broken;
            case Phase::Response:
            case Phase::AfterLocalFile:
                if (IsErr(payload)) return Kind::ServerError;
                if (First(payload) == kOkHeader) return DecodeOk(payload).ok() ? Kind::Ok : Kind::Broken;
                if (phase_ == Phase::AfterLocalFile) return Kind::Broken;
                if (First(payload) == kLocalInfileHeader) {
                    return DecodeLocalInfileRequest(payload).ok() ? Kind::LocalFile : Kind::Broken;
                }
                return DecodeColumnCount(payload).ok() ? Kind::NeedMore : Kind::Broken;
            case Phase::Definitions:
                if (IsErr(payload)) return Kind::ServerError;
                if (!DecodeColumnDefinition(payload).ok()) return Kind::Broken;
                return options_.DeprecateEof && definitions_.size() + 1 == count_ ? Kind::Columns : Kind::NeedMore;
            case Phase::DefinitionsEnd:
                if (IsErr(payload)) return Kind::ServerError;
                if (IsEofPacket(payload) && DecodeEof(payload).ok()) return Kind::Columns;
                return Kind::Broken;
            case Phase::Rows:
                if (IsErr(payload)) return Kind::ServerError;
                if (IsTerminator(payload)) {
                    const bool sound = options_.DeprecateEof ? DecodeOk(payload).ok() : DecodeEof(payload).ok();
                    return sound ? Kind::EndOfRows : Kind::Broken;
                }
                return DecodeTextRow(payload, static_cast<std::size_t>(count_)).ok() ? Kind::Row : Kind::Broken;
        }
        return std::nullopt;
    }

    void OnNeedMore(std::string_view payload, bool finished) {
        using namespace connstr::codec;
        Check(!finished, "the reply ended with nothing to end it");
        if (phase_ == Phase::Response) {
            const auto count = DecodeColumnCount(payload);
            Check(count.ok(), "a result set begun by no column count");
            count_ = count.Value;
            definitions_.clear();
            phase_ = Phase::Definitions;
            return;
        }
        if (!Check(phase_ == Phase::Definitions, "the reader asks for more outside the column definitions")) return;
        const auto column = DecodeColumnDefinition(payload);
        Check(column.ok(), "a column definition taken that does not decode");
        definitions_.push_back(column.Value);
        if (definitions_.size() == count_) {
            Check(!options_.DeprecateEof, "the columns are in, yet not given");
            phase_ = Phase::DefinitionsEnd;
        }
    }

    void OnOk(std::string_view payload, const connstr::codec::ResultEvent& event, bool finished) {
        using namespace connstr::codec;
        const auto ok = DecodeOk(payload);
        Check(phase_ == Phase::Response || phase_ == Phase::AfterLocalFile, "an OK out of place");
        Check(ok.ok() && ok.Value.Header == kOkHeader && event.Ok == ok.Value &&
                  event.StatusFlags == ok.Value.StatusFlags,
              "an OK that is not the packet fed", EventLine(event));
        Ended(event, finished, ok.Value.StatusFlags);
    }

    void OnColumns(std::string_view payload, const connstr::codec::ResultEvent& event, bool finished, bool inRows) {
        using namespace connstr::codec;
        if (phase_ == Phase::Definitions) {
            const auto column = DecodeColumnDefinition(payload);
            Check(options_.DeprecateEof && column.ok() && definitions_.size() + 1 == count_,
                  "the columns given before all their definitions came");
            definitions_.push_back(column.Value);
        } else {
            Check(phase_ == Phase::DefinitionsEnd && IsEofPacket(payload) && DecodeEof(payload).ok(),
                  "the columns given at a payload that neither is the last definition nor ends them");
        }
        Check(event.Columns == definitions_, "the columns are not the definitions fed", EventLine(event));
        std::vector<std::string> names;
        for (const ColumnDefinition& c : definitions_) {
            names.push_back(options_.ColumnsWithAlias && !c.Table.empty() ? c.Table + "." + c.Name : c.Name);
        }
        Check(event.ColumnNames == names, "the column names are not their labels", EventLine(event));
        Check(!finished && inRows, "the columns are in, but rows may not come");
        phase_ = Phase::Rows;
    }

    void OnRow(std::string_view payload, const connstr::codec::ResultEvent& event, bool finished, bool inRows) {
        using namespace connstr::codec;
        if (!Check(phase_ == Phase::Rows, "a row before the columns")) return;
        const auto row = DecodeTextRow(payload, static_cast<std::size_t>(count_));
        Check(row.ok() && !IsTerminator(payload), "a row that is not the payload fed, or its terminator");
        bool same = event.Row.size() == row.Value.size();
        for (std::size_t i = 0; same && i < event.Row.size(); ++i) {
            const std::optional<std::string_view>& value = event.Row[i];
            same = value.has_value() == row.Value[i].has_value();
            // A value is a view of the payload fed, with the bytes it holds.
            if (same && value) {
                same = *value == *row.Value[i] &&
                       (value->empty() || (value->data() >= payload.data() &&
                                           value->data() + value->size() <= payload.data() + payload.size()));
            }
        }
        Check(same, "a row's values are not those of the payload, one per column", EventLine(event));
        Check(!finished && inRows, "after a row, no more rows may come");
    }

    void OnEndOfRows(std::string_view payload, const connstr::codec::ResultEvent& event, bool finished) {
        using namespace connstr::codec;
        if (!Check(phase_ == Phase::Rows && IsTerminator(payload), "rows ended out of place, or by no terminator")) {
            return;
        }
        std::uint16_t status = 0;
        std::uint16_t warnings = 0;
        if (options_.DeprecateEof) {
            const auto ok = DecodeOk(payload);
            Check(ok.ok() && event.Ok == ok.Value, "the end of rows is not the OK fed", EventLine(event));
            status = ok.Value.StatusFlags;
            warnings = ok.Value.Warnings;
        } else {
            const auto eof = DecodeEof(payload);
            Check(eof.ok(), "the end of rows is not the EOF fed");
            status = eof.Value.StatusFlags;
            warnings = eof.Value.Warnings;
        }
        Check(event.StatusFlags == status, "the end of rows carries other status flags than the packet");
        Check(event.Warnings == warnings, "the end of rows carries another warning count than the packet");
        Ended(event, finished, status);
    }

    // An OK or the end of rows: another result follows exactly when the
    // status says so.
    void Ended(const connstr::codec::ResultEvent& event, bool finished, std::uint16_t status) {
        const bool more = (status & connstr::codec::SERVER_MORE_RESULTS_EXISTS) != 0;
        Check(event.MoreResults == more && finished == !more, "another result follows, or not, against the flags");
        phase_ = more ? Phase::Response : Phase::Ended;
    }

    Broken broken_;
    connstr::codec::ResultOptions options_;
    Phase phase_ = Phase::Response;
    std::uint64_t count_ = 0;
    std::vector<connstr::codec::ColumnDefinition> definitions_;
};

// What a reader gave for payloads fed one by one, all of them, also past the
// end of the reply.
struct FedReply {
    std::vector<std::string> Events;        // EventLine of each event but NeedMore, in order
    std::vector<std::size_t> EventsBefore;  // for each payload, the events given before it
    std::size_t EndedAt = 0;                // the payloads fed when the reader first finished; 0: never
    bool Finished = false;                  // the reader's Finished() after the last
};

// Feeds the payloads to a reader with these options; `properties`, unless
// null, checks each event.
template <typename Payloads>
FedReply FeedAll(connstr::codec::ResultOptions options, const Payloads& payloads, ReplyProperties* properties) {
    connstr::codec::TextResultReader reader(options);
    FedReply fed;
    for (std::string_view payload : payloads) {
        fed.EventsBefore.push_back(fed.Events.size());
        const connstr::codec::ResultEvent event = reader.Feed(payload);
        if (properties) properties->Fed(payload, event, reader.Finished(), reader.InRows());
        if (event.Kind != connstr::codec::ResultEventKind::NeedMore) fed.Events.push_back(EventLine(event));
        if (reader.Finished() && fed.EndedAt == 0) fed.EndedAt = fed.EventsBefore.size();
    }
    fed.Finished = reader.Finished();
    return fed;
}

// A well-formed reply and what a reader gives for it.
struct WellFormedReply {
    connstr::codec::ResultOptions Options;
    std::vector<std::string> Payloads;
    std::vector<std::string> Events;  // EventLine of each event but NeedMore, in order
};

// A number below n (0 for n of 0 or 1), from a seeded generator or a fuzz input.
using Choose = std::function<std::size_t(std::size_t n)>;

// One to three results, each an OK, a result set (one to four columns, up to
// five rows of NULLs and texts of 0 to 300 bytes, any byte), or a local file
// request answered with OK; the last may instead be the server's error, as
// the reply, after the local file, or in place of a column definition or a
// row. Every result but the last says that another follows.
inline WellFormedReply MakeReply(const Choose& choose) {
    using namespace connstr::codec;
    WellFormedReply r;
    r.Options = {.ColumnsWithAlias = choose(2) == 1, .DeprecateEof = choose(2) == 1};
    const auto text = [&choose](bool name) {
        static constexpr std::size_t kLengths[] = {0, 1, 2, 7, 250, 251, 300};
        std::string out(name ? 1 + choose(6) : kLengths[choose(std::size(kLengths))], '\0');
        for (char& c : out) c = static_cast<char>(name ? 'a' + choose(26) : choose(256));
        return out;
    };
    const auto status = [&choose](bool more) {
        static constexpr std::uint16_t kStatus[] = {0, SERVER_STATUS_AUTOCOMMIT, 0x0022, 0xFFFF & ~0x0008};
        const std::uint16_t flags = kStatus[choose(std::size(kStatus))];
        return static_cast<std::uint16_t>(more ? flags | SERVER_MORE_RESULTS_EXISTS
                                               : flags & ~SERVER_MORE_RESULTS_EXISTS);
    };
    const auto ok = [&](bool more) {
        static constexpr std::uint64_t kCounts[] = {0, 1, 250, 251, 65536, 1ull << 24, ~0ull};
        OkPacket packet;
        packet.AffectedRows = kCounts[choose(std::size(kCounts))];
        packet.LastInsertId = kCounts[choose(std::size(kCounts))];
        packet.StatusFlags = status(more);
        packet.Warnings = static_cast<std::uint16_t>(choose(3));
        packet.Info = choose(2) ? text(true) : "";
        r.Payloads.push_back(EncodeOk(packet));
        r.Events.push_back("Ok " + std::to_string(packet.AffectedRows) + (more ? " more" : ""));
    };
    const auto error = [&]() {
        ServerError e;
        e.Number = static_cast<std::uint16_t>(1000 + choose(3000));
        if (choose(2)) e.SqlState = "HY000";
        e.Message = text(false);
        // Without a state, a message that begins with '#' would read as one.
        if (!e.SqlState && e.Message.starts_with('#')) e.Message[0] = '!';
        r.Payloads.push_back(EncodeErr(e));
        r.Events.push_back("Error " + e.Text());
    };

    const std::size_t results = 1 + choose(3);
    for (std::size_t k = 0; k < results; ++k) {
        const bool last = k + 1 == results;
        const bool more = !last;
        const std::size_t kind = choose(last ? 5 : 3);
        switch (kind) {
            case 0: ok(more); break;
            case 1:
            case 4: {  // a result set; 4: broken off by the server's error
                const bool broken = kind == 4;
                const std::size_t columns = 1 + choose(4);
                const std::size_t rows = choose(6);
                // Where the error comes: in place of a definition, a row, or
                // the rows' terminator.
                const std::size_t errorAt = broken ? choose(columns + rows + 1) : columns + rows + 1;
                r.Payloads.push_back(EncodeColumnCount(columns));
                std::string names = "Columns";
                bool stopped = false;
                for (std::size_t c = 0; c < columns; ++c) {
                    if (c == errorAt) {
                        error();
                        stopped = true;
                        break;
                    }
                    ColumnDefinition d;
                    d.Schema = "qan_fat";
                    d.Table = choose(3) ? text(true) : "";
                    d.OrgTable = d.Table;
                    d.Name = text(true);
                    d.OrgName = d.Name;
                    d.CharacterSet = static_cast<std::uint16_t>(choose(300));
                    d.Type = 0xFD;
                    r.Payloads.push_back(EncodeColumnDefinition(d));
                    names += " " + (r.Options.ColumnsWithAlias && !d.Table.empty() ? d.Table + "." + d.Name : d.Name);
                }
                if (stopped) break;
                if (!r.Options.DeprecateEof) r.Payloads.push_back(EncodeEof({0, SERVER_STATUS_AUTOCOMMIT}));
                r.Events.push_back(names);
                for (std::size_t n = 0; n < rows; ++n) {
                    if (columns + n == errorAt) {
                        error();
                        stopped = true;
                        break;
                    }
                    TextRow row;
                    std::string line = "Row ";
                    for (std::size_t c = 0; c < columns; ++c) {
                        if (c) line += "|";
                        if (choose(4) == 0) {
                            row.push_back(std::nullopt);
                            line += "NULL";
                        } else {
                            row.push_back(text(false));
                            line += ToHex(*row.back());
                        }
                    }
                    r.Payloads.push_back(EncodeTextRow(row));
                    r.Events.push_back(line);
                }
                if (stopped) break;
                if (broken) {  // in place of the terminator
                    error();
                    break;
                }
                const std::uint16_t flags = status(more);
                const auto warnings = static_cast<std::uint16_t>(choose(3));
                if (r.Options.DeprecateEof) {
                    r.Payloads.push_back(EncodeOk({kEofHeader, 0, 0, flags, warnings, ""}));
                } else {
                    r.Payloads.push_back(EncodeEof({warnings, flags}));
                }
                r.Events.push_back(std::string("End") + (warnings != 0 ? " warnings " + std::to_string(warnings) : "") +
                                   (more ? " more" : ""));
                break;
            }
            case 2: {
                const std::string name = choose(2) ? "\"/tmp/" + text(true) + "\"" : text(true);
                r.Payloads.push_back(EncodeLocalInfileRequest(name));
                r.Events.push_back("LocalFile " + name);
                if (!more && choose(3) == 0) {
                    error();
                } else {
                    ok(more);
                }
                break;
            }
            default: error(); break;
        }
    }
    return r;
}

}  // namespace testsupport
