// The hostile server of scripts/hostile-server.sh: records a real exchange
// between idxcheck and a MySQL server through a relay, then plays the
// server's side of it back with one mutation per case. The recorder also
// makes the captures of tests/connection/captures (scripts/capture-auth.sh).
//
//   idx_hostile_server record [--tls CERT KEY] UPSTREAM OUT_FILE
//       relays one connection to UPSTREAM (HOST:PORT, or unix:PATH) and
//       writes the exchange to OUT_FILE (recorder.h; with --tls the relay
//       ends TLS itself, so that the packets inside it are recorded too)
//   idx_hostile_server replay RECORDING SEED CASE
//       listens on 127.0.0.1, prints its port, then a line describing the
//       mutation of this case (mutator.h), and serves every connection with
//       the mutated server side until the client closes it; ends after 60 s
//       at most (replay.h).
//   idx_hostile_server unmutated RECORDING whole|bytes
//       the same with the recording as it is ("no change"), each packet in
//       one write or every byte in a write of its own: the runs that must
//       succeed, so that a replay that breaks every connection shows.
//
// The pieces: recording.h (the file of one packet per line), frame_header.h
// (a packet's header), relay.h and recorder.h (record), plan.h, mutator.h
// and replay.h (replay and unmutated).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/hostile_server/mutator.h"
#include "tools/hostile_server/plan.h"
#include "tools/hostile_server/recorder.h"
#include "tools/hostile_server/recording.h"
#include "tools/hostile_server/replay.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "record") return hostile::Record({args.begin() + 1, args.end()});
        if (args.size() == 4 && args[0] == "replay") {
            return hostile::Replay(
                hostile::Mutator(std::stoull(args[2]), std::stoull(args[3])).Make(hostile::LoadRecording(args[1])));
        }
        if (args.size() == 3 && args[0] == "unmutated" && (args[2] == "whole" || args[2] == "bytes")) {
            return hostile::Replay(hostile::Unmutated(hostile::LoadRecording(args[1]), args[2] == "bytes"));
        }
    } catch (const std::exception& e) {
        std::cerr << "idx_hostile_server: " << e.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: idx_hostile_server record [--tls CERT KEY] UPSTREAM OUT_FILE | replay RECORDING SEED CASE"
                 " | unmutated RECORDING whole|bytes"
              << std::endl;
    return 2;
}
