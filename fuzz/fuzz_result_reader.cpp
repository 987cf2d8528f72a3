// The text-result reader fed a reply payload by payload. Input: an options
// byte (bit 0 columnsWithAlias, bit 1 DEPRECATE_EOF), then the payloads as
// records. Besides "no crash", what every reply must look like to the
// connection:
// - a row has exactly one value per column of its result, and comes only
//   after that result's columns;
// - the column names are the labels of the columns;
// - a broken payload or an error ends the reply, and so does the last
//   result; another result follows only where the server said so;
// - after a LOCAL INFILE request only OK, an error or "broken" comes.
#include <cstdint>
#include <optional>

#include "fuzz_support.h"
#include "util/connstr/codec/result_reader.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const ResultOptions options{.ColumnsWithAlias = (data[0] & 1) != 0, .DeprecateEof = (data[0] & 2) != 0};
    TextResultReader reader(options);

    std::optional<std::size_t> columns;  // of the current result, once they are in
    bool afterLocalFile = false;
    for (std::string_view payload : fuzz::Records(fuzz::AsText(data + 1, size - 1))) {
        if (reader.Finished()) break;
        const ResultEvent event = reader.Feed(payload);
        if (afterLocalFile) {
            fuzz::Check(event.Kind == ResultEventKind::Ok || event.Kind == ResultEventKind::ServerError ||
                            event.Kind == ResultEventKind::Broken,
                        "after the local file came neither OK nor an error");
            afterLocalFile = false;
        }
        switch (event.Kind) {
            case ResultEventKind::NeedMore: break;
            case ResultEventKind::Columns:
                fuzz::Check(!columns, "columns twice in one result");
                fuzz::Check(!event.Columns.empty(), "a result without columns");
                fuzz::Check(event.ColumnNames.size() == event.Columns.size(), "not one name per column");
                for (std::size_t i = 0; i < event.Columns.size(); ++i) {
                    fuzz::Check(event.ColumnNames[i] == ColumnLabel(event.Columns[i], options.ColumnsWithAlias),
                                "a column name is not its label");
                }
                fuzz::Check(reader.InRows(), "columns in, but rows may not come");
                columns = event.Columns.size();
                break;
            case ResultEventKind::Row:
                fuzz::Check(columns.has_value(), "a row before the columns");
                fuzz::Check(event.Row.size() == *columns, "a row with another number of values than columns");
                break;
            case ResultEventKind::Ok:
            case ResultEventKind::EndOfRows:
                fuzz::Check(event.Kind == ResultEventKind::Ok || columns.has_value(), "rows ended before the columns");
                fuzz::Check(reader.Finished() != event.MoreResults,
                            "another result follows, or not, against the flags");
                columns.reset();
                break;
            case ResultEventKind::LocalFile:
                fuzz::Check(!reader.Finished(), "the reply ended at a LOCAL INFILE request");
                afterLocalFile = true;
                break;
            case ResultEventKind::ServerError:
                fuzz::Check(reader.Finished(), "a server error did not end the reply");
                fuzz::Check(event.Error.Kind == util::ErrorKind::Server, "a server error of another kind");
                break;
            case ResultEventKind::Broken:
                fuzz::Check(reader.Finished(), "a broken payload did not end the reply");
                fuzz::Check(event.Error.Message == kErrMalformedPacket, "broken, but not a malformed packet");
                break;
        }
    }
    return 0;
}
