// The recorder: one connection of idxcheck relayed to a real server
// (relay.h) and written down as a recording (recording.h).
#pragma once

#include <string>
#include <vector>

namespace hostile {

// record [--tls CERT KEY] UPSTREAM OUT_FILE (the arguments after "record"):
// UPSTREAM is HOST:PORT, or unix:PATH for a local socket. Listens on
// 127.0.0.1 (on the local socket OUT_FILE.sock for a local upstream), prints
// its port (or the socket's path) as the first line of standard output,
// relays one connection and writes the exchange to OUT_FILE when either side
// closes. Returns the exit status; throws std::invalid_argument for wrong
// arguments.
int Record(const std::vector<std::string>& args);

}  // namespace hostile
