// The text-result reader fed a reply payload by payload. Input: an options
// byte (bit 0 columnsWithAlias, bit 1 DEPRECATE_EOF, bit 2 a well-formed
// reply), then either the payloads as records, or (bit 2) the choices that
// build a well-formed reply (tests/support/result_properties.h, MakeReply;
// its options then come from the choices too). Besides "no crash", every
// event agrees with the payload it answered and with where the reply stands
// (ReplyProperties); a well-formed reply gives exactly its events, and ends
// with its last payload.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/result_properties.h"

using namespace connstr::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const auto broken = [](std::string_view what, std::string_view detail) {
        fuzz::Broken(std::string(what).c_str(), detail);
    };
    const std::string_view input = fuzz::AsText(data + 1, size - 1);

    if (data[0] & 4) {
        std::size_t next = 0;
        const testsupport::WellFormedReply reply = testsupport::MakeReply([&input, &next](std::size_t n) {
            if (n <= 1 || next == input.size()) return std::size_t{0};
            return static_cast<std::size_t>(static_cast<unsigned char>(input[next++])) % n;
        });
        TextResultReader reader(reply.Options);
        testsupport::ReplyProperties properties(broken, reply.Options);
        std::vector<std::string> events;
        for (std::size_t i = 0; i < reply.Payloads.size(); ++i) {
            fuzz::Check(!reader.Finished(), "a well-formed reply ended before its last payload");
            const ResultEvent event = reader.Feed(reply.Payloads[i]);
            properties.Fed(reply.Payloads[i], event, reader.Finished(), reader.InRows());
            if (event.Kind != ResultEventKind::NeedMore) events.push_back(testsupport::EventLine(event));
        }
        fuzz::Check(reader.Finished(), "a well-formed reply did not end with its last payload");
        if (events != reply.Events) {
            std::string detail = "expected:";
            for (const std::string& e : reply.Events) detail += "\n    " + e.substr(0, 200);
            detail += "\n  given:";
            for (const std::string& e : events) detail += "\n    " + e.substr(0, 200);
            fuzz::Broken("a well-formed reply gives other events than its own", detail);
        }
        return 0;
    }

    const ResultOptions options{.ColumnsWithAlias = (data[0] & 1) != 0, .DeprecateEof = (data[0] & 2) != 0};
    TextResultReader reader(options);
    testsupport::ReplyProperties properties(broken, options);
    for (std::string_view payload : fuzz::Records(input)) {
        if (reader.Finished()) break;
        const ResultEvent event = reader.Feed(payload);
        properties.Fed(payload, event, reader.Finished(), reader.InRows());
    }
    return 0;
}
