// The seed sequence: turns the four saved seed words of a run (integer
// variables 8 to 11) into a stream of per-run seed words.
#pragma once

#include <cstdint>

namespace dunvel::data {

struct seed_sequence_t {
    uint32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    friend bool operator==(const seed_sequence_t&, const seed_sequence_t&) = default;
};

// Advances the sequence and returns its new w0; no word is ever left 0.
uint32_t seed_sequence_next(seed_sequence_t& state);

}  // namespace dunvel::data
