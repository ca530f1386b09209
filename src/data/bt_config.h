// The battle configuration: a numbered list of tuning values (limits, rates,
// defaults) from the tagged data file "btConfig", asked for by number with
// the default the caller wants when the list has no such value.
//
// The list loads on first use and stays for the run; a file that is missing
// or broken leaves it empty (logged once), so every getter answers its
// default. Sixteen fixed entries hold the marker 0xFEEBBEEF; a file whose
// numbering has drifted from the program's is reported in the log at load.
// Main thread only.
#pragma once

#include "engine/any.h"

#include <cstdint>
#include <vector>

namespace dunvel::btConfig {

// The entries that must hold the marker, checker 0 to 15 in this order.
inline constexpr uint32_t kCheckPositions[16] = {78,  95,  100, 110, 120, 138, 148, 154,
                                                 158, 175, 179, 186, 198, 217, 220, 225};
inline constexpr uint32_t kMarker = 0xFEEBBEEF;

// Loads the list (and checks the markers) unless it is loaded.
void ensure_loaded();
// Reads the file and installs what it holds; failures leave an empty list.
void load();

// Entry n, or null past the end. An entry whose stored type was not a number
// or truth value is empty.
[[nodiscard]] const any::CAny* value_at(uint32_t n);
// Entry n as an integer (truncated toward zero, low 32 bits); the default
// past the end or for an entry that holds no number.
int32_t get_int(uint32_t n, int32_t fallback);
// Entry n as a double; the default past the end or for an entry that holds
// no number.
double get_double(uint32_t n, double fallback);

// For tests: forgets the list, so that the next access loads again.
void unload();

}  // namespace dunvel::btConfig
