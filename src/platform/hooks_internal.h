// Shared state between the layer's own sources and its test hooks
// (platform/testing.h). Only .cpp files inside src/platform include this.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::hooks {

// The layer's monotonic clock in nanoseconds: CLOCK_MONOTONIC plus an offset,
// or the virtual reading while the virtual clock is on.
int64_t clock_ns();
bool clock_is_virtual();
// The virtual clock is on and this is the thread that switched it on, the
// one whose waits move it.
bool clock_driven_here();
void set_virtual_clock(bool on);
void step_virtual_clock(int64_t nanoseconds);
void set_virtual_clock_reading(int64_t nanoseconds);

// Debugger output: kept while captured; true when it must also reach stderr.
void keep_debug_output(std::u16string_view text);
bool debug_output_to_stderr();
// Something keeps or shows debugger output: the capture is on or stderr asked
// for it. Without a listener a text has nowhere to go and is not converted.
bool debug_output_heard();

}  // namespace platform::hooks
