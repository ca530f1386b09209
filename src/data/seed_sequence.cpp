/*
 * Steps the four words in place; the zero replacements run in order, so a later one mixes in words
 * already replaced.
 */
#include "data/seed_sequence.h"

#include <bit>

namespace dunvel::data {

uint32_t seed_sequence_next(seed_sequence_t& s) {
    s.w0 = std::rotl(s.w0 - 1u, 1);
    s.w1 = s.w1 + 1u;
    s.w2 = s.w2 - 1u;
    s.w3 = std::rotr(s.w3 + 1u, 1);
    // A w0 of 1 steps to 0 and lands here.
    if (s.w0 == 0) s.w0 = (s.w3 ^ s.w2 ^ s.w1) ? (s.w3 ^ s.w2 ^ s.w1) : 123456789u;
    if (s.w1 == 0) s.w1 = (s.w2 ^ s.w3 ^ s.w0) ? (s.w2 ^ s.w3 ^ s.w0) : 362436069u;
    if (s.w2 == 0) s.w2 = (s.w3 ^ s.w1 ^ s.w0) ? (s.w3 ^ s.w1 ^ s.w0) : 521288629u;
    if (s.w3 == 0) s.w3 = (s.w2 ^ s.w1 ^ s.w0) ? (s.w2 ^ s.w1 ^ s.w0) : 88675123u;
    return s.w0;
}

}  // namespace dunvel::data
