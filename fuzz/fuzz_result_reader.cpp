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
    const std::string_view input = fuzz::AsText(data + 1, size - 1);

    if (data[0] & 4) {
        std::size_t next = 0;
        const testsupport::WellFormedReply reply = testsupport::MakeReply([&input, &next](std::size_t n) {
            if (n <= 1 || next == input.size()) return std::size_t{0};
            return static_cast<std::size_t>(static_cast<unsigned char>(input[next++])) % n;
        });
        testsupport::ReplyProperties properties(fuzz::Broken, reply.Options);
        const testsupport::FedReply fed = testsupport::FeedAll(reply.Options, reply.Payloads, &properties);
        fuzz::Check(fed.EndedAt == 0 || fed.EndedAt == reply.Payloads.size(),
                    "a well-formed reply ended before its last payload");
        fuzz::Check(fed.EndedAt == reply.Payloads.size(), "a well-formed reply did not end with its last payload");
        const std::vector<std::string>& events = fed.Events;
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
    testsupport::ReplyProperties properties(fuzz::Broken, options);
    testsupport::FeedAll(options, fuzz::Records(input), &properties);
    return 0;
}
