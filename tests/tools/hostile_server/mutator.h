// The mutations of a replay: one kind drawn per case (bit flips, truncation,
// a packet length set huge, to zero or a few bytes off, a length inside a
// packet changed, a wrong sequence id, a packet's first byte replaced, bytes
// inserted, a packet left out or repeated, silence, or none), and in a third
// of the cases every byte in a write of its own. The mutation follows from
// the seed and the case number alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/hostile_server/plan.h"
#include "tools/hostile_server/recording.h"

namespace hostile {

class Mutator {
public:
    Mutator(std::uint64_t seed, std::uint64_t caseNumber) : rng_(seed * 1'000'003u + caseNumber) {}

    // The recording's server side with this case's mutation, described.
    Plan Make(const std::vector<Packet>& packets);

private:
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
    // A server packet (its index in the plan) that is still sent whole.
    std::size_t PickSent(const Plan& plan);

    void FlipBits(Plan& plan);
    void Cut(Plan& plan, Item::Kind end, const std::string& then);
    void SetLength(Plan& plan, long length);
    void InnerLength(Plan& plan);
    void WrongSequence(Plan& plan);
    void FirstByte(Plan& plan);
    void Insert(Plan& plan);
    void Drop(Plan& plan);
    void Repeat(Plan& plan);

    std::mt19937_64 rng_;
};

}  // namespace hostile
