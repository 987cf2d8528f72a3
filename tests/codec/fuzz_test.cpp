// Random and damaged payloads against every decoder, the framing reader and
// both state machines. Seeded, so every run sees the same inputs; the checks
// are "no crash, no sanitizer report, always an answer".
#include <gtest/gtest.h>

#include <random>

#include "codec/codec_test_util.h"
#include "support/hex.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/framing.h"
#include "util/connstr/codec/generic_packets.h"
#include "util/connstr/codec/handshake_packets.h"
#include "util/connstr/codec/result_reader.h"
#include "util/connstr/codec/text_packets.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;

class Fuzz : public ::testing::Test {
protected:
    std::mt19937 rng_{20261215};

    std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    char Byte() {
        static constexpr unsigned char kInteresting[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x0a, 0x0c,
                                                         0x23, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
        if (Below(3) == 0) return static_cast<char>(kInteresting[Below(sizeof kInteresting)]);
        return static_cast<char>(Below(256));
    }

    std::string RandomPayload(std::size_t maxLength = 80) {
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

    std::string Damage(const std::string& payload) {
        std::string out = payload;
        switch (Below(4)) {
            case 0: out.resize(Below(out.size() + 1)); break;  // truncate
            case 1:
                if (!out.empty()) out[Below(out.size())] = Byte();
                break;
            case 2: out += RandomPayload(8); break;
            default:
                if (!out.empty()) out.erase(Below(out.size()), 1 + Below(4));
                break;
        }
        return out;
    }

    std::string Input(const std::vector<std::string>& corpus) {
        return Below(2) == 0 ? RandomPayload() : Damage(corpus[Below(corpus.size())]);
    }
};

void DecodeEverything(const std::string& p) {
    (void)DecodeGreeting(p);
    (void)ReadGreeting(p);
    (void)DecodeSslRequest(p);
    (void)DecodeHandshakeResponse(p);
    (void)DecodeAuthSwitch(p);
    (void)DecodeAuthMoreData(p);
    (void)IsOldAuthSwitch(p);
    (void)DecodeErr(p);
    (void)DecodeOk(p);
    (void)DecodeEof(p);
    (void)DecodeCommand(p);
    (void)DecodeColumnCount(p);
    (void)DecodeColumnDefinition(p);
    for (std::size_t columns = 0; columns < 5; ++columns) (void)DecodeTextRow(p, columns);
    (void)DecodeLocalInfileRequest(p);
    (void)LocalFilePath(p, true);
}

TEST_F(Fuzz, Decoders) {
    const auto corpus = Corpus();
    for (const auto& p : corpus) {
        for (std::size_t length = 0; length <= p.size(); ++length) DecodeEverything(p.substr(0, length));
    }
    for (int i = 0; i < 20000; ++i) DecodeEverything(Input(corpus));
}

TEST_F(Fuzz, TruncatedPacketsAreTooShort) {
    ColumnDefinition c;
    c.Name = "a";
    const std::string column = EncodeColumnDefinition(c);
    const std::string row = EncodeTextRow({std::string("abc"), std::nullopt, std::string(260, 'z')});
    for (std::size_t length = 0; length < column.size(); ++length) {
        EXPECT_EQ(DecodeColumnDefinition(column.substr(0, length)).Failure, DecodeFailure::TooShort) << length;
    }
    for (std::size_t length = 0; length < row.size(); ++length) {
        EXPECT_EQ(DecodeTextRow(row.substr(0, length), 3).Failure, DecodeFailure::TooShort) << length;
    }
}

TEST_F(Fuzz, FramingReader) {
    for (int i = 0; i < 3000; ++i) {
        // A stream of framed payloads with some damage, cut into random chunks.
        std::string wire;
        std::uint8_t writeSequence = static_cast<std::uint8_t>(Below(256));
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
            const std::size_t chunk = 1 + Below(12);
            reader.Append(std::string_view(wire).substr(at, chunk));
            at += chunk;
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
        if (!damaged) {
            EXPECT_FALSE(failed) << i;
            EXPECT_EQ(ready, payloads) << i;
        }
    }
}

TEST_F(Fuzz, AuthEngine) {
    const auto corpus = Corpus();
    const std::vector<std::string> methods = {"mysql_native_password",
                                              "caching_sha2_password",
                                              "sha256_password",
                                              "mysql_old_password",
                                              "mysql_clear_password",
                                              "dialog",
                                              ""};
    for (int i = 0; i < 2000; ++i) {
        connstr::ConnectionSettings settings;
        settings.UserName = "root";
        settings.Password = Below(4) == 0 ? "" : "pw";
        settings.allowOldPasswords = Below(2);
        settings.allowCleartextPasswords = Below(2);
        settings.allowNativePasswords = Below(4) != 0;
        if (Below(3) == 0) settings.TlsSettings = connstr::TlsClientSettings{};
        settings.allowFallbackToPlaintext = Below(2);

        Greeting g;
        g.Scramble = RandomPayload(20);
        g.Capabilities = Below(4) == 0 ? static_cast<std::uint32_t>(rng_()) : 0xDFFFFFFF;
        g.AuthMethod = methods[Below(methods.size())];
        std::string greeting = Below(5) == 0 ? Input(corpus) : EncodeGreeting(g);

        std::vector<std::string> replies;
        for (std::size_t k = Below(6); k > 0; --k) {
            switch (Below(5)) {
                case 0: replies.push_back(Hex("0104")); break;
                case 1: replies.push_back(Hex("0103")); break;
                case 2: replies.push_back(EncodeAuthSwitch({methods[Below(methods.size())], RandomPayload(21)})); break;
                default: replies.push_back(Input(corpus)); break;
            }
        }
        const auto t = codec_test::RunEngine(settings, {Below(2) == 1}, greeting, replies);
        for (const auto& line : t.Logs) EXPECT_EQ(line.find("pw"), std::string::npos);
    }
}

TEST_F(Fuzz, ResultReader) {
    const auto corpus = Corpus();
    for (int i = 0; i < 3000; ++i) {
        TextResultReader reader({.ColumnsWithAlias = Below(2) == 1, .DeprecateEof = Below(2) == 1});
        std::vector<std::string> payloads = {Below(2) ? EncodeColumnCount(1 + Below(3)) : Input(corpus)};
        for (std::size_t k = Below(8); k > 0; --k) payloads.push_back(Input(corpus));
        for (const auto& p : payloads) {
            const ResultEvent e = reader.Feed(p);
            if (e.Kind == ResultEventKind::Broken) {
                EXPECT_TRUE(reader.Finished());
            }
        }
    }
}

}  // namespace
