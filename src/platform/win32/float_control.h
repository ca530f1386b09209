// The runtime's floating-point control word, as far as callers use it: the
// precision field. Doubles on this architecture are computed in SSE registers
// at 53 bits whatever the x87 precision says, so the field always reads
// "53 bits" and a request for that precision succeeds without changing
// anything. A request for another precision cannot be honoured and fails.
#pragma once

using errno_t = int;

// Precision-control field of the control word and its 53-bit setting.
constexpr unsigned int _MCW_PC = 0x00030000u;
constexpr unsigned int _PC_53 = 0x00010000u;

// Changes the bits of `mask` to those of `newControl` (mask 0 only reads) and
// stores the resulting control word in `*currentControl` when it is not null.
// Only the precision field is reported; the other fields read as 0.
// Returns 0, or EINVAL for a mask outside the precision field or a precision
// other than 53 bits (the word is still reported).
errno_t _controlfp_s(unsigned int* currentControl, unsigned int newControl, unsigned int mask);
