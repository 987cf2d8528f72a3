// The feeder (feeder.h): the encoding, the chunks handed to libyaml, the
// clean-run scan that lets whole lines go together, and line numbers.
#include "util/yaml/feeder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace util::yaml {
namespace {

Encoding DetectEncoding(std::string_view bytes) {
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) return Encoding::Utf16Le;
        if (b0 == 0xFE && b1 == 0xFF) return Encoding::Utf16Be;
    }
    return Encoding::Utf8;
}

// The byte-order mark's length, or 0.
std::size_t MarkLength(std::string_view bytes, Encoding enc) {
    if (enc != Encoding::Utf8) return 2;
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

bool IsClean(char c) { return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E); }

// The length of the leading run of bytes that libyaml's reader takes as they
// are, with no check that could fail: tab, line feed, carriage return and
// printable ASCII. Sixteen bytes at a time with SSE2, which every x86-64
// processor has (the program's builds are all x86-64); byte by byte
// elsewhere, and in a block with another control character than a line feed.
std::size_t CleanRun(const char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed: bytes from 0x80 on are below 0x20 too.
        const __m128i bad =
            _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(v, lf), _mm_cmplt_epi8(v, space)), _mm_cmpeq_epi8(v, del));
        if (_mm_movemask_epi8(bad) == 0) continue;
        for (std::size_t k = 0; k < 16; ++k) {
            if (!IsClean(p[i + k])) return i + k;
        }
    }
#endif
    while (i < n && IsClean(p[i])) ++i;
    return i;
}

// The length of the leading run of ASCII bytes.
std::size_t AsciiRun(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

}  // namespace

LineFeeder::LineFeeder(std::string_view bytes)
    : bytes_(bytes),
      enc_(DetectEncoding(bytes)),
      unit_(enc_ == Encoding::Utf8 ? 1 : 2),
      mark_(MarkLength(bytes, enc_)),
      ascii_(enc_ == Encoding::Utf8),
      asciiEnd_(mark_) {}

int LineFeeder::Read(void* data, unsigned char* buffer, std::size_t size, std::size_t* sizeRead) {
    auto* self = static_cast<LineFeeder*>(data);
    const std::size_t chunk = self->NextChunk(size);
    std::size_t n = chunk;
    // Stay on a code unit boundary. libyaml offers at least its raw buffer
    // (16 KiB) less an unfinished character, so this never comes to zero.
    if (n > size) n = size - size % self->unit_;
    const std::size_t at = self->pos_;
    std::memcpy(buffer, self->bytes_.data() + at, n);
    const bool byteOrderMark = at == 0 && n != 0 && n == self->mark_;
    self->atLineStart_ = byteOrderMark || (n >= self->unit_ && self->UnitAt(at + n - self->unit_) == '\n');
    if (self->ascii_ && !byteOrderMark) {
        const std::size_t run = self->cleanLines_ ? n : AsciiRun(self->bytes_.data() + at, n);
        self->asciiEnd_ = at + run;
        self->ascii_ = run == n;
    }
    self->pos_ += n;
    *sizeRead = n;
    return 1;
}

// The code unit at byte offset `at`.
std::uint32_t LineFeeder::UnitAt(std::size_t at) const {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes_[i]); };
    switch (enc_) {
        case Encoding::Utf8: return b(at);
        case Encoding::Utf16Le: return b(at) | (b(at + 1) << 8);
        case Encoding::Utf16Be: return (b(at) << 8) | b(at + 1);
    }
    return 0;
}

// Length of the next chunk: the byte-order mark; else up to and with the
// next line feed; a line that begins "---" and a blank ends after the blank.
// Whole lines of clean bytes (CleanRun) go several at a time, as many as fit
// `size`: handing them over early cannot make libyaml's reader fail sooner,
// and nothing else it does depends on how its input comes in.
// The end of a chunk is found once: a line longer than libyaml's buffer is
// handed over in several reads without being searched again.
std::size_t LineFeeder::NextChunk(std::size_t size) {
    if (pos_ < chunkEnd_) return chunkEnd_ - pos_;
    cleanLines_ = false;
    const std::size_t left = bytes_.size() - pos_;
    std::size_t len = left;
    const std::size_t units = left / unit_;
    if (pos_ == 0 && mark_ != 0) {
        len = mark_;
    } else if (unit_ == 1 && atLineStart_ && CleanLines(std::min(left, size), len)) {
        cleanLines_ = true;
    } else if (atLineStart_ && units >= 4 && UnitAt(pos_) == '-' && UnitAt(pos_ + unit_) == '-' &&
               UnitAt(pos_ + 2 * unit_) == '-' &&
               (UnitAt(pos_ + 3 * unit_) == ' ' || UnitAt(pos_ + 3 * unit_) == '\t')) {
        len = 4 * unit_;
    } else if (unit_ == 1) {
        const void* lf = std::memchr(bytes_.data() + pos_, '\n', left);
        if (lf != nullptr) len = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes_.data()) - pos_ + 1;
    } else {
        for (std::size_t i = 0; i < units; ++i) {
            if (UnitAt(pos_ + i * unit_) == '\n') {
                len = (i + 1) * unit_;
                break;
            }
        }
    }
    chunkEnd_ = pos_ + len;
    return len;
}

// Whole clean lines from pos_ within `window` bytes: their length, if any.
bool LineFeeder::CleanLines(std::size_t window, std::size_t& len) const {
    std::size_t end = CleanRun(bytes_.data() + pos_, window);
    while (end > 0 && bytes_[pos_ + end - 1] != '\n') --end;
    if (end == 0) return false;
    len = end;
    return true;
}

std::uint64_t LineOfOffset(std::string_view bytes, Encoding enc, std::size_t offset) {
    offset = std::min(offset, bytes.size());
    std::uint64_t line = 1;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (enc == Encoding::Utf8) {
        for (std::size_t i = 0; i < offset; ++i) {
            const unsigned char c = b(i);
            if (c == '\n') {
                ++line;
            } else if (c == '\r') {
                if (i + 1 >= bytes.size() || b(i + 1) != '\n') ++line;
            } else if (c == 0xC2 && i + 1 < offset && b(i + 1) == 0x85) {
                ++line;
            } else if (c == 0xE2 && i + 2 < offset && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) {
                ++line;
            }
        }
        return line;
    }
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        return enc == Encoding::Utf16Le ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1));
    };
    for (std::size_t i = 2; i + 1 < offset; i += 2) {
        const std::uint32_t u = unit(i);
        if (u == '\n' || u == 0x85 || u == 0x2028 || u == 0x2029) {
            ++line;
        } else if (u == '\r') {
            if (i + 3 >= bytes.size() || unit(i + 2) != '\n') ++line;
        }
    }
    return line;
}

}  // namespace util::yaml
