// Helpers shared by the codec tests: hex byte vectors, a generated RSA key
// and a driver that runs the authentication engine against scripted replies.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/codec/auth_engine.h"

namespace codec_test {



inline std::string Hex(std::string_view text) {
    std::string out;
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n') continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else throw std::invalid_argument("bad hex digit");
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string ToHex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += Digits[c >> 4];
        out += Digits[c & 15];
    }
    return out;
}

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

inline EVP_PKEY* TestKey() {
    static std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_RSA_gen(2048));
    return key.get();
}

inline const std::string& TestPublicKeyPem() {
    static const std::string pem = [] {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, TestKey());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(length));
        BIO_free(bio);
        return out;
    }();
    return pem;
}

inline std::string TestDecrypt(std::string_view cipher) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, TestKey(), nullptr);
    std::string out;
    std::size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    if (EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
        EVP_PKEY_decrypt(ctx, nullptr, &length, in, cipher.size()) == 1) {
        out.resize(length);
        if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &length, in, cipher.size()) == 1) {
            out.resize(length);
        } else {
            out = "<decrypt failed>";
        }
    } else {
        out = "<decrypt setup failed>";
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// What the client did while the engine ran.
struct Transcript {
    std::vector<std::string> Sent;  // payloads, in order
    std::vector<std::string> Logs;  // ClientLog messages, in order
    int TlsStartedAfter = -1;       // number of payloads sent before StartTls
    connstr::codec::AuthActionKind End = connstr::codec::AuthActionKind::Read;  // Read: ran out of replies
    util::Error Error;
    bool LogLocationsInEngine = true;  // every Log action points into the engine's source
};

// Feeds the greeting, then the replies one per Read action.
inline Transcript RunEngine(const connstr::ConnectionSettings& settings, connstr::codec::TransportFacts transport,
                     std::string_view greeting, const std::vector<std::string>& replies) {
    Transcript t;
    connstr::codec::AuthEngine engine(settings, transport);
    connstr::codec::AuthAction action = engine.Start(greeting);
    std::size_t next = 0;
    for (int steps = 0; steps < 100; ++steps) {
        switch (action.Kind) {
            case connstr::codec::AuthActionKind::Send:
                t.Sent.push_back(action.Payload);
                action = engine.Resume();
                break;
            case connstr::codec::AuthActionKind::StartTls:
                t.TlsStartedAfter = static_cast<int>(t.Sent.size());
                action = engine.Resume();
                break;
            case connstr::codec::AuthActionKind::Log:
                t.Logs.push_back(action.Message);
                if (std::string_view(action.Where.file_name()).find("auth_engine") == std::string_view::npos) {
                    t.LogLocationsInEngine = false;
                }
                action = engine.Resume();
                break;
            case connstr::codec::AuthActionKind::Read:
                if (next == replies.size()) {
                    t.End = connstr::codec::AuthActionKind::Read;
                    return t;
                }
                action = engine.Resume(replies[next++]);
                break;
            case connstr::codec::AuthActionKind::Done:
            case connstr::codec::AuthActionKind::Fail:
                t.End = action.Kind;
                t.Error = action.Error;
                return t;
        }
    }
    throw std::runtime_error("engine did not finish");
}

}  // namespace codec_test
