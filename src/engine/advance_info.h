// The record a core builds for every sub-step and hands to its input nodes and
// advancer nodes (`advance_info`, also known by its input-side name
// `input_info::input_inf_t`). Input nodes may clear `accept_input` to tell the
// nodes after them that the input was used.
#pragma once

#include <cstdint>
#include <memory>

namespace dunvel {

namespace inputter {
class node_t;
class container_t;
}  // namespace inputter

namespace input_info {

struct input_inf_t {
    // The per-core input cursor and its mouse-position base (engine/input.h).
    struct cursor_t;
    template <class T> struct updater_t;

    double dt = 0.0;       // real time of this step, seconds
    double game_dt = 0.0;  // dt while running, else 0
    uint8_t active = 0;    // the main window is active and activity was not suppressed
    uint8_t on_top = 0;    // the core's process is the top of the process stack
    uint8_t enabled = 0;
    uint8_t running = 0;   // enabled, on top and not held
    uint8_t hold = 0;
    uint8_t boosted = 0;   // the step is fast-forwarded
    inputter::container_t* inputters = nullptr;
    cursor_t* cursor = nullptr;
    uint8_t accept_input = 0;
    // The input node being called, set by the input dispatch.
    std::weak_ptr<inputter::node_t> receiver;
};

}  // namespace input_info

using advance_info = input_info::input_inf_t;

}  // namespace dunvel
