// A value from an effect record made an integer.
//
// Records come from content files and scripts, so a float in one may hold
// anything: NaN, an infinity, 1e30. A plain cast of a float outside the
// integer's range is undefined, so every record value that becomes a count,
// a step number or an integer parameter goes through `effect_int`:
//
//   value                      result
//   NaN                        0
//   -2^31 < v < 2^31           v truncated toward zero
//   v >= 2^31 - 1, +infinity   INT32_MAX
//   v <= -2^31, -infinity      INT32_MIN
//
// A count from a record is still bounded where it is used (a saturated
// INT32_MAX is a defined value, not a sensible number of effects):
// `RecordCount` holds it and logs the cut, so that one record never spawns
// more than its effect can bear in a frame.
#pragma once

#include <cstdint>
#include <limits>

namespace efEffect {

[[nodiscard]] constexpr int32_t effect_int(double value) noexcept {
    if (value != value) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// `effect_int(asked)` held to 0 .. `most` (NaN and below 0: 0). A count held
// at `most` is logged as "<who>: <asked> <what> asked for, <most> made".
[[nodiscard]] int32_t RecordCount(const char* who, const char* what, double asked, int32_t most);

}  // namespace efEffect
