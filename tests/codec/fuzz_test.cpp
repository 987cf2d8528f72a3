// Random and damaged payloads against every decoder, the framing reader and
// both state machines. Seeded, so every run sees the same inputs. Besides "no
// crash, no sanitizer report, always an answer", the decoders keep the
// properties that the fuzz targets check (support/codec_properties.h).
#include <gtest/gtest.h>

#include <random>

#include "support/auth_properties.h"
#include "support/codec_properties.h"
#include "support/hex.h"
#include "support/result_properties.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/codec/text_packets.h"
#include "util/quote.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;

// Source of random inputs for the tests below. GoogleTest builds a new fixture for each test, so
// the generator starts again from its seed and a test's inputs don't depend on which others ran.
// Within one test, adding, removing or reordering a draw changes everything drawn after it, so a
// failure seen before may move to another round.
class Fuzz : public ::testing::Test {
protected:
    std::mt19937 rng_{20261215};

    // Uniform over 0 to n - 1, both included. n must not be 0: n - 1 would wrap to the largest
    // size_t and the result could be any index. Callers add one to a size or check for empty
    // first.
    std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    char Byte() {
        static constexpr unsigned char kInteresting[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x0a, 0x0c,
                                                         0x23, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
        // One draw in three comes from the list, the rest from all 256 values. A listed byte
        // therefore turns up about once in 38 draws (1/42 + 1/384), an unlisted one once in 384.
        if (Below(3) == 0) return static_cast<char>(kInteresting[Below(sizeof kInteresting)]);
        return static_cast<char>(Below(256));
    }

    std::string RandomPayload(std::size_t maxLength = 80) {
        // The + 1 makes maxLength itself possible; length 0 is possible too, so callers must
        // expect an empty payload.
        std::string out(Below(maxLength + 1), '\0');
        for (char& c : out) c = Byte();
        return out;
    }

    // Valid packets of every kind, the seeds of the damaged ones.
    std::vector<std::string> Corpus() {
        Greeting g;
        g.ServerVersion = "5.5.5-10.11.6-MariaDB";
        g.Scramble = "abcdefghijklmnopqrst";
        g.Capabilities = 0x81FFF7FE;
        g.MariaDbCapabilities = 0x1D;
        g.AuthMethod = "mysql_native_password";
        HandshakeResponse r;
        r.Capabilities = 0x2AA289;
        r.UserName = "root";
        r.AuthResponse = std::string(20, 'x');
        r.DatabaseName = "db";
        r.AuthMethod = "mysql_native_password";
        ColumnDefinition c;
        c.Table = "t";
        c.Name = "a";
        // The handshake response is the one packet here whose encoder returns a Result, and
        // value() is taken without a check, so r has to stay something the encoder accepts. The
        // 300-byte row value is too long for a one-byte length prefix, which brings the longer
        // form into the corpus.
        return {
            EncodeGreeting(g),
            EncodeSslRequest({0x2AAA81, 0, 45}),
            EncodeHandshakeResponse(r).value(),
            EncodeOk({}),
            EncodeOk({kEofHeader, 300, 70000, 0x0A, 1, "info"}),
            EncodeErr({1045, "28000", "Access denied"}),
            EncodeErr({1130, std::nullopt, "Host"}),
            EncodeEof({0, 2}),
            EncodeAuthSwitch({"caching_sha2_password", "abcdefghijklmnopqrst" + std::string(1, '\0')}),
            EncodeOldAuthSwitch(),
            EncodeAuthMoreData("\x04"),
            EncodeAuthMoreData(testsupport::TestRsaPublicPem()),
            EncodeQuery("SELECT 1"),
            EncodeColumnCount(3),
            EncodeColumnDefinition(c),
            EncodeTextRow({std::string("1"), std::nullopt, std::string(300, 'v')}),
            EncodeLocalInfileRequest("/etc/passwd"),
        };
    }

    // Makes one random change to a copy, leaving the corpus intact. The result may still equal the
    // input: truncation can pick the full length, the new byte can match the old one, and the
    // added tail can be empty. Tests must therefore not assume that a damaged payload is invalid.
    std::string Damage(const std::string& payload) {
        std::string out = payload;
        switch (Below(4)) {
            case 0: out.resize(Below(out.size() + 1)); break;  // truncate
            case 1:
                if (!out.empty()) out[Below(out.size())] = Byte();
                break;
            case 2: out += RandomPayload(8); break;
            default:
                // Removes one to four bytes, fewer near the end, because erase stops there: with
                // "abc", position 2 and count 4, only "c" goes. The check for empty input keeps
                // Below from getting 0.
                if (!out.empty()) out.erase(Below(out.size()), 1 + Below(4));
                break;
        }
        return out;
    }

    // Half pure noise, half near-valid packets, which get further into a decoder before something
    // is wrong. The corpus must not be empty.
    std::string Input(const std::vector<std::string>& corpus) {
        return Below(2) == 0 ? RandomPayload() : Damage(corpus[Below(corpus.size())]);
    }
};

// Records the first broken properties as failures, with the input, and
// counts the rest.
class RecordedProperties {
public:
    // The callback holds this object's address, so a copy would still report to the original. It
    // must not be called during construction either, as broken_ is declared after properties_ and
    // is initialised later.
    RecordedProperties() : properties_(Callback()) {}
    // Reports the total when the test's scope ends, also after an early return from an ASSERT.
    // With 12 broken properties the log has five detailed failures and this one showing 12.
    ~RecordedProperties() { EXPECT_EQ(broken_, 0u) << "broken properties in all"; }

    // The decoders' properties, for this payload.
    const testsupport::CodecProperties& For(std::string_view payload) {
        // Stored before the properties are handed out, so that whatever they report next is shown
        // with this payload.
        Input(testsupport::ToHex(payload));
        return properties_;
    }

    // Another property set's callback, and the input shown with its failures.
    testsupport::CodecProperties::Broken Callback() {
        return [this](std::string_view what, std::string_view detail) {
            // Counts first, then compares: calls one to five are shown, and from the sixth on only
            // the count grows.
            if (++broken_ <= kShown) ADD_FAILURE() << what << ": " << util::Quote(detail) << "\n  input " << input_;
        };
    }
    // Has to be called before the checks of each round, otherwise a failure would be printed with
    // the previous round's input.
    void Input(std::string description) { input_ = std::move(description); }

private:
    static constexpr std::size_t kShown = 5;
    std::string input_;
    testsupport::CodecProperties properties_;
    std::size_t broken_ = 0;
};

// Gives one payload to every decoder, whatever kind of packet it started as, so each decoder also
// sees valid packets meant for another.
void DecodeEverything(RecordedProperties& recorded, const std::string& p) {
    const testsupport::CodecProperties& check = recorded.For(p);
    check.Greeting(p);
    check.GenericPackets(p);
    check.ColumnPackets(p);
    check.AuthSwitch(p);
    check.AuthMoreData(p);
    // The column count comes from the caller and not from the payload, so the same bytes are tried
    // with 0 to 4 columns. The corpus row has three, which leaves counts on both sides of the
    // right one.
    for (std::size_t columns = 0; columns < 5; ++columns) check.TextRow(p, columns);
    check.Decoded(DecodeSslRequest(p), EncodeSslRequest, DecodeSslRequest, "SSL request");
    const auto encodeResponse = [](const HandshakeResponse& r) {
        const util::Result<std::string> encoded = EncodeHandshakeResponse(r);
        return encoded ? encoded.value() : std::string();  // refused when decoded again
    };
    check.Decoded(DecodeHandshakeResponse(p), encodeResponse, DecodeHandshakeResponse, "handshake response");
    const auto encodeRequest = [](const std::string& name) { return EncodeLocalInfileRequest(name); };
    check.Decoded(DecodeLocalInfileRequest(p), encodeRequest, DecodeLocalInfileRequest, "local file request");
    const Decoded<Command> command = DecodeCommand(p);
    // A single byte is already a whole command, with an empty argument; only the empty payload
    // must be refused.
    check.Check(command.ok() == !p.empty(), "a command refused though not empty, or accepted empty");
    if (command)
        check.Check(std::string(1, static_cast<char>(command.Value.Code)) + command.Value.Argument == p,
                    "a command is not its first byte and the rest");
    (void)LocalFilePath(p, true);
}

TEST_F(Fuzz, Decoders) {
    RecordedProperties recorded;
    const auto corpus = Corpus();
    for (const auto& p : corpus) {
        // Every prefix of every corpus packet, from empty up to and including the whole, undamaged
        // packet.
        for (std::size_t length = 0; length <= p.size(); ++length) DecodeEverything(recorded, p.substr(0, length));
    }
    for (int i = 0; i < 20000; ++i) DecodeEverything(recorded, Input(corpus));
}

// The properties are worth something only if they can fail: a decoder that
// took a damaged payload, or an error text that showed the server's
// control bytes, is caught.
TEST(CodecProperties, CatchBrokenDecoders) {
    // Declared before check, whose callback appends to it by reference. Only the name of the
    // property is kept, as that is what the assertions compare.
    std::vector<std::string> broken;
    const testsupport::CodecProperties check(
        [&broken](std::string_view what, std::string_view) { broken.emplace_back(what); });

    // Refused, yet decoded something.
    Decoded<ServerError> refused;
    // A refused packet has to leave its value as default constructed, so the number set next to
    // the failure is what must be reported.
    refused.Failure = DecodeFailure::TooShort;
    refused.Value.Number = 1;
    check.Decoded(refused, EncodeErr, DecodeErr, "ERR packet");
    EXPECT_EQ(broken, std::vector<std::string>{"ERR packet"});

    // Texts that are not the server's as sent.
    struct Case {
        const char* Name;
        ServerError Error;  // Text() shown in place of the real one
        std::string Shown;
    };
    // Each Shown departs from the error's real text in one way. In the second, the printable
    // letter b is written as the four characters \x62.
    const Case cases[] = {
        {"the line feed of a state kept", {1, "ab\ncd", "m"}, "Error 1 (ab\ncd): m"},
        {"a letter escaped", {1, std::nullopt, "ab"}, "Error 1: a\\x62"},
        {"a byte lost", {1, std::nullopt, "abc"}, "Error 1: ac"},
        {"a control byte kept", {1, std::nullopt, "a\x1b"}, "Error 1: a\x1b"},
        {"cut short of 1,024 bytes",
         {1, std::nullopt, std::string(2000, 'a')},
         "Error 1: " + std::string(1000, 'a') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        broken.clear();
        check.ShownServerError(c.Error, c.Shown);
        EXPECT_FALSE(broken.empty());
        broken.clear();
        // The counterpart: the same error with its real text must raise nothing, which shows that
        // the check above objected to the difference and not to the error itself.
        check.ShownServerError(c.Error, c.Error.Text());
        EXPECT_EQ(broken, std::vector<std::string>{});
    }
}

TEST_F(Fuzz, TruncatedPacketsAreTooShort) {
    ColumnDefinition c;
    c.Name = "a";
    const std::string column = EncodeColumnDefinition(c);
    // The 260-byte value has a three-byte length prefix (fc 04 01), so some cuts fall inside a
    // prefix and not just inside a value.
    const std::string row = EncodeTextRow({std::string("abc"), std::nullopt, std::string(260, 'z')});
    for (std::size_t length = 0; length < column.size(); ++length) {
        EXPECT_EQ(DecodeColumnDefinition(column.substr(0, length)).Failure, DecodeFailure::TooShort) << length;
    }
    // The whole row is left out, since it decodes. A cut between values must fail as well: the
    // first four bytes hold "abc" complete, but two of the three columns are still missing.
    for (std::size_t length = 0; length < row.size(); ++length) {
        EXPECT_EQ(DecodeTextRow(row.substr(0, length), 3).Failure, DecodeFailure::TooShort) << length;
    }
}

TEST_F(Fuzz, FramingReader) {
    for (int i = 0; i < 3000; ++i) {
        // A stream of framed payloads with some damage, cut into random chunks.
        std::string wire;
        std::uint8_t writeSequence = static_cast<std::uint8_t>(Below(256));
        // Kept apart because framing advances writeSequence; the reader must begin with the number
        // of the first frame. Starting anywhere from 0 to 255 also covers the wrap from 255 to 0.
        const std::uint8_t start = writeSequence;
        const std::size_t payloads = 1 + Below(4);
        for (std::size_t k = 0; k < payloads; ++k) wire += FramePayload("p" + RandomPayload(40), writeSequence);
        const bool damaged = Below(2) == 0;
        if (damaged) wire = Damage(wire);

        PacketReader reader;
        std::uint8_t sequence = start;
        std::size_t ready = 0;
        bool failed = false;
        for (std::size_t at = 0; at < wire.size() && !failed;) {
            // At least one byte, so the loop moves on, and often less than a four-byte packet
            // header, so headers get split as well. substr shortens the last chunk.
            const std::size_t chunk = 1 + Below(12);
            reader.Append(std::string_view(wire).substr(at, chunk));
            at += chunk;
            // One chunk can complete several frames, so the reader is drained until it asks for
            // more. Two payloads of just "p" take five bytes each on the wire, and a 12-byte chunk
            // may finish both.
            for (;;) {
                const Frame frame = reader.Next(sequence);
                if (frame.Status == FrameStatus::NeedMore) break;
                if (frame.Status != FrameStatus::Ready) {
                    failed = true;
                    (void)frame.ToError();
                    break;
                }
                ++ready;
            }
        }
        // Damaged streams get no expectation on the outcome: a cut one may simply wait for more,
        // and an unlucky change may leave the stream valid.
        if (!damaged) {
            EXPECT_FALSE(failed) << i;
            EXPECT_EQ(ready, payloads) << i;
        }
    }
}

// The engine against random and damaged server packets, and well-formed
// ones in random order, with random settings: the properties of
// support/auth_properties.h (it ends, TLS as asked, the password in clear
// only where the server asked for it and the settings allow it).
TEST_F(Fuzz, AuthEngine) {
    RecordedProperties recorded;
    // Shares the callback of recorded, so these failures go into the same count. recorded is
    // declared first and thus outlives check.
    const testsupport::AuthProperties check(recorded.Callback());
    const auto corpus = Corpus();
    const std::vector<std::string> methods = {"mysql_native_password",
                                              "caching_sha2_password",
                                              "sha256_password",
                                              "mysql_old_password",
                                              "mysql_clear_password",
                                              "dialog",
                                              ""};
    const std::vector<std::string> sound = {
        Hex("0104"),           Hex("0103"),  EncodeAuthMoreData(testsupport::TestRsaPublicPem()),
        EncodeOldAuthSwitch(), EncodeOk({}), EncodeErr({1045, "28000", "Access denied"})};
    for (int i = 0; i < 3000; ++i) {
        connstr::ConnectionSettings settings;
        settings.UserName = "root";
        // One round in five has no password. The others have 4 to 15 bytes, mostly lowercase
        // letters, with about a quarter drawn from Byte(), zero bytes included.
        if (Below(5) != 0) {
            settings.Password.resize(4 + Below(12));
            for (char& c : settings.Password) c = Below(4) == 0 ? Byte() : static_cast<char>('a' + Below(26));
        }
        settings.allowOldPasswords = Below(2);
        settings.allowCleartextPasswords = Below(2);
        settings.allowNativePasswords = Below(4) != 0;
        if (Below(3) == 0) settings.TlsSettings = connstr::TlsClientSettings{};
        settings.allowFallbackToPlaintext = Below(2);
        const connstr::codec::TransportFacts transport{.UnixSocket = Below(4) == 0};
        // Keeps the settings in agreement with the transport facts, which are passed to the engine
        // separately.
        if (transport.UnixSocket) settings.Network = "unix";

        Greeting g;
        g.ServerVersion = "8.0.36";
        g.Scramble = RandomPayload(20);
        g.Capabilities = Below(4) == 0 ? static_cast<std::uint32_t>(rng_()) : 0xDFFFFFFF;
        if (Below(3) == 0) g.Capabilities &= ~connstr::codec::CLIENT_SSL;
        g.AuthMethod = methods[Below(methods.size())];
        // The first payload stands where the greeting belongs; one time in five it is noise or a
        // damaged packet. Zero to five further packets follow: on average a quarter sound, a
        // quarter method switches and half from Input.
        std::vector<std::string> server = {Below(5) == 0 ? Input(corpus) : EncodeGreeting(g)};
        for (std::size_t k = Below(6); k > 0; --k) {
            switch (Below(4)) {
                case 0: server.push_back(sound[Below(sound.size())]); break;
                case 1: server.push_back(EncodeAuthSwitch({methods[Below(methods.size())], RandomPayload(21)})); break;
                default: server.push_back(Input(corpus)); break;
            }
        }
        std::string described = "password " + testsupport::ToHex(settings.Password) +
                                (settings.TlsSettings ? ", TLS" : "") + (transport.UnixSocket ? ", unix" : "") +
                                (settings.allowCleartextPasswords ? ", clear allowed" : "") + ", server";
        for (const auto& p : server) described += " " + testsupport::ToHex(p);
        recorded.Input(described);
        // The views point into server, which must stay unchanged until the call returns.
        check.Exchange(settings, transport, std::vector<std::string_view>(server.begin(), server.end()));
    }
}

// The reader against well-formed replies (support/result_properties.h,
// MakeReply), which give exactly their events and end with their last
// payload; then each with one payload damaged, or a random one put in: up to
// it the same events, from it on every event agrees with its payload.
TEST_F(Fuzz, ResultReader) {
    RecordedProperties recorded;
    const auto corpus = Corpus();
    // Below can't take 0, so a choice among none or one gives 0 without a draw.
    const testsupport::Choose choose = [this](std::size_t n) { return n <= 1 ? 0 : Below(n); };
    for (int i = 0; i < 3000; ++i) {
        const testsupport::WellFormedReply reply = testsupport::MakeReply(choose);
        std::vector<std::string> payloads = reply.Payloads;
        // An index equal to the size means that the reply stays as it is: a reply of four payloads
        // is left alone in one round out of five on average.
        const std::size_t changed = Below(payloads.size() + 1);
        const bool unchanged = changed == payloads.size();
        if (!unchanged) {
            if (Below(2) == 0) {
                payloads[changed] = Damage(payloads[changed]);
            } else {
                // The original payload is kept and moves one place on, so the reader meets the
                // extra one first, at index changed.
                payloads.insert(payloads.begin() + static_cast<std::ptrdiff_t>(changed), Input(corpus));
            }
        }
        std::string described;
        for (const auto& p : payloads) described += " " + testsupport::ToHex(p.substr(0, 40));
        recorded.Input("changed at " + std::to_string(changed) + ":" + described);

        // Made anew for each reply, as it takes that reply's options and follows its payloads
        // through FeedAll.
        testsupport::ReplyProperties properties(recorded.Callback(), reply.Options);
        const testsupport::FedReply fed = testsupport::FeedAll(reply.Options, payloads, &properties);
        const std::vector<std::string>& events = fed.Events;
        // The events given before the changed payload.
        const std::size_t sameUpTo = unchanged ? 0 : fed.EventsBefore[changed];
        if (unchanged) {
            EXPECT_EQ(fed.EndedAt, payloads.size()) << i << ": the reader did not finish exactly at the last payload";
            EXPECT_EQ(events, reply.Events) << i;
        } else {
            // Must stop the test here: with more events than the well-formed reply has, the
            // iterator below would run past the end of reply.Events.
            ASSERT_LE(sameUpTo, reply.Events.size()) << i;
            EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(sameUpTo)),
                      std::vector<std::string>(reply.Events.begin(),
                                               reply.Events.begin() + static_cast<std::ptrdiff_t>(sameUpTo)))
                << i;
        }
    }
}

}  // namespace
