#include "tools/hostile_server/recording.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/hex.h"
#include "tools/hostile_server/frame_header.h"

namespace hostile {

std::vector<Packet> LoadRecording(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Packet> packets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line == "TLS") throw std::runtime_error(path + ": an exchange that switched to TLS cannot be replayed");
        std::istringstream fields(line);
        std::string who;
        unsigned sequence = 0;
        std::string payload;
        if (!(fields >> who >> sequence) || (who != "S" && who != "C") || sequence > 255) {
            throw std::runtime_error(path + ": not a packet line: " + line);
        }
        fields >> payload;
        const std::string bytes = testsupport::Hex(payload);
        packets.push_back(Packet{who == "S", Header(bytes.size(), sequence) + bytes});
    }
    return packets;
}

bool WriteRecording(const std::string& path, const std::vector<Recorded>& packets) {
    std::ofstream out(path);
    out << "# idxcheck exchange: S server packet, C client packet, their sequence ids and payloads (hex);\n"
           "# TLS where both sides switched to TLS\n";
    for (const Recorded& packet : packets) {
        if (packet.Who == 'T') {
            out << "TLS\n";
        } else {
            out << packet.Who << ' ' << packet.Sequence << ' ' << testsupport::ToHex(packet.Payload) << "\n";
        }
    }
    return static_cast<bool>(out);
}

}  // namespace hostile
