// The feeder, the reader's first stage (the pipeline: decode.h): the bytes
// of a YAML input as libyaml reads them: their encoding, a feeder that hands
// them over one line at a time, and where libyaml's positions fall in them.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/yaml/input_ref.h"

namespace util::yaml {

enum class Encoding { Utf8, Utf16Le, Utf16Be };

// libyaml decodes every byte it has been handed, so a bad byte in a second
// document would fail the first one if the whole input were handed over at
// once. The feeder hands it one line at a time (and a line that starts a
// document, "--- ", only up to the blank after the marker), which keeps its
// look-ahead within the first document; runs of lines in which no byte can
// fail go several at a time. Each byte is looked at a fixed number of times,
// however long its line.
class LineFeeder {
public:
    // UTF-16 when the bytes begin with its byte-order mark (either order),
    // else UTF-8 (with or without its mark).
    explicit LineFeeder(std::string_view bytes);

    Encoding TextEncoding() const { return enc_; }

    // libyaml's read handler; `data` is the feeder.
    static int Read(void* data, unsigned char* buffer, std::size_t size, std::size_t* sizeRead);

    // Where a scalar's `text` stands, byte for byte, in the input, if it
    // does. `startIndex` is libyaml's character index of the scalar's first
    // character (its opening quote when `quoted`); the caller has made sure
    // that the text is the scalar as written (one line, as long as its span
    // less the quotes). Found only while everything handed over before it is
    // ASCII, where characters and bytes count alike.
    InputRef Locate(std::size_t startIndex, bool quoted, std::string_view text) const {
        const InputRef ref = Place(startIndex + (quoted ? 1 : 0), text.size());
        assert(!ref.Found() || std::memcmp(bytes_.data() + ref.Offset(), text.data(), text.size()) == 0);
        return ref;
    }

    // Where `text` stands in the input when its first character has
    // libyaml's character index `textIndex`, checked byte for byte.
    InputRef LocateChecked(std::size_t textIndex, std::string_view text) const {
        const InputRef ref = Place(textIndex, text.size());
        if (!ref.Found() || std::memcmp(bytes_.data() + ref.Offset(), text.data(), text.size()) != 0) return {};
        return ref;
    }

private:
    // The place of `size` bytes (at least one) from libyaml's character index
    // `textIndex` on, when they lie within the ASCII input handed over so far.
    InputRef Place(std::size_t textIndex, std::size_t size) const {
        if (size == 0 || enc_ != Encoding::Utf8) return {};
        const std::size_t begin = mark_ + textIndex;
        if (begin > asciiEnd_ || asciiEnd_ - begin < size) return {};
        return InputRef::At(begin);
    }
    std::uint32_t UnitAt(std::size_t at) const;
    std::size_t NextChunk(std::size_t size);
    bool CleanLines(std::size_t window, std::size_t& len) const;

    std::string_view bytes_;
    Encoding enc_;
    std::size_t unit_;          // bytes per code unit
    std::size_t mark_;          // length of the byte-order mark
    std::size_t pos_ = 0;       // bytes handed over
    std::size_t chunkEnd_ = 0;  // end of the line being handed over
    bool atLineStart_ = true;
    bool cleanLines_ = false;  // the chunk is whole clean lines
    bool ascii_;               // everything handed over after the mark is ASCII
    std::size_t asciiEnd_;     // ...up to here
};

// The line (from 1) of a byte offset, counting line breaks as libyaml does:
// LF, CR not followed by LF, NEL, LS and PS.
std::uint64_t LineOfOffset(std::string_view bytes, Encoding enc, std::size_t offset);

}  // namespace util::yaml
