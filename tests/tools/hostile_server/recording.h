// A recording of an exchange between idxcheck and a server: one packet per
// line, in the order they came: "S" for a packet of the server or "C" for one
// of the client, its sequence id in decimal, and its payload in hex
// ("S 2 0103"); a line "TLS" where both sides switched to TLS; lines starting
// with "#" are comments.
#pragma once

#include <string>
#include <vector>

namespace hostile {

// A packet as the replay sends or awaits it.
struct Packet {
    bool FromServer = true;
    std::string Bytes;  // header and payload
};

// Reads a recording; throws std::runtime_error when the file cannot be read,
// holds a line that is not a packet, or switched to TLS (which cannot be
// replayed).
std::vector<Packet> LoadRecording(const std::string& path);

// What the relay wrote down: a packet, or the switch to TLS.
struct Recorded {
    char Who = 'S';  // 'S', 'C' or 'T' (TLS from here on)
    unsigned Sequence = 0;
    std::string Payload;
};

// Writes the recording of `packets` to `path`; false when it cannot.
bool WriteRecording(const std::string& path, const std::vector<Recorded>& packets);

}  // namespace hostile
