// The two libraries of 32-bit operations every script state gets: `bit32`
// (bnot, band, bor, bxor, lrotate, rrotate, lshift, rshift, arshift,
// extract, replace, btest) and `flag32` (up, down, set, test).
//
// Promises:
//   - Every integer argument is the number truncated toward zero whose low
//     32 bits remain (-1 is 0xFFFFFFFF, 2^32 + 5 is 5); shift and rotate
//     counts are truncated to signed 32-bit integers.
//   - Each function empties the stack before it pushes its one result or
//     raises its error; the error texts are "bit32.<name>: invalid
//     arguments.", "bit32.<extract|replace>: out of range. field >= 32",
//     "... (field + width) >= 32" and "flag32.<name>: invalid arguments.".
//
// Main thread only, inside script calls.
#pragma once

#include <cstdint>

struct lua_State;

namespace dunvel::lua {

// Creates the global tables `bit32` and `flag32`.
void open_bit_libraries(lua_State* state);

// The number-to-32-bits rule (NaN gives 0).
[[nodiscard]] uint32_t to_bits32(double value);

}  // namespace dunvel::lua
