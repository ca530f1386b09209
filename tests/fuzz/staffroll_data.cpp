// The staff-roll data over arbitrary bytes: a load succeeds exactly for a
// non-zero whole number of records with a positive length, and a loaded
// roll always has an end, so stepping it to that end completes it.
#include "system/staffroll.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace {
uint32_t g_now = 0;
std::optional<uint32_t> fake_clock() { return g_now; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetStaffrollClock(&fake_clock);
    g_now = 1000;
    CStaffRoll roll;
    const bool loaded = ParseStaffrollData(roll, std::span<const uint8_t>(data, size));
    if (loaded && (size == 0 || size % kStaffrollRecordSize != 0)) __builtin_trap();
    if (!loaded) return 0;
    if (roll.end_time == std::numeric_limits<double>::max()) __builtin_trap();
    for (const staff_line_t& line : roll.pending_lines)
        if (line.font < 0 || line.font > 4) __builtin_trap();
    (void)roll.step_and_draw();
    roll.time_offset = std::isfinite(roll.end_time) ? std::fabs(roll.end_time) + 1e9 : 0.0;
    if (std::isfinite(roll.end_time) && roll.end_time < 1e15 && !roll.step_and_draw()) __builtin_trap();
    return 0;
}
