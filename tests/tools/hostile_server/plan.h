// What the replayed server does, step by step: the recording's server side,
// as it is or with a mutation (mutator.h).
#pragma once

#include <string>
#include <vector>

#include "tools/hostile_server/recording.h"

namespace hostile {

struct Item {
    enum Kind { Send, Expect, Silence, Close } What = Send;
    std::string Bytes;  // Send: a packet, header and payload
};

struct Plan {
    std::vector<Item> Items;
    bool OneByteWrites = false;
    std::string Description;
};

// The recording's server side as it is: each server packet sent, one packet
// of the client awaited wherever the recording has one.
inline Plan Unmutated(const std::vector<Packet>& packets, bool oneByteWrites) {
    Plan plan;
    for (const Packet& p : packets) {
        plan.Items.push_back(p.FromServer ? Item{Item::Send, p.Bytes} : Item{Item::Expect, {}});
    }
    plan.OneByteWrites = oneByteWrites;
    plan.Description = oneByteWrites ? "no change; one-byte writes" : "no change";
    return plan;
}

}  // namespace hostile
