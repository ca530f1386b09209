/*
 * Runs the press test of each binding once a frame and logs the hits, then times how long a group
 * A action's shared code stays down. The tests come first because they arm the overlaps that a
 * completed hold then suppresses, so the later release logs no action.
 */
#include "battle/main/key_echo.h"

#include "engine/input_services.h"
#include "engine/log.h"

namespace dunvel::battle {

namespace {

using overlapable_t = data::KEYCFG::overlapable_t;

// Looks at the overlaps' codes, so a binding that shares nothing is never timed.
bool shared_code_held(overlapable_t& binding) {
    for (int device : {1, 2})
        for (const auto& o : binding.overlaps(device))
            if (data::input_state_t::held(device, o->code)) return true;
    return false;
}

}  // namespace

void key_echo_t::update(data::KEYCFG& config) {
    const data::KEYCFG::enables_t enables = data::KEYCFG::device_enables(true);
    config.for_each_binding([&](int id, overlapable_t& binding) {
        const data::KEYCFG::test_result_t result = binding.test_action(enables, false);
        if (result.hit) DebugPrintA("KeyConfig: action %d%s", id, result.via_overlap ? " (shared key released)" : "");
    });

    const DIApplication& devices = input_services::devices();
    const double hold_time = devices.repeat_delay > 0.0 ? devices.repeat_delay : 0.5;
    for (int i = 0; i < data::KEYCFG::kGroupACount; ++i) {
        overlapable_t& binding = config.group_a[i];
        if (!shared_code_held(binding)) {
            // -1 marks a hold that has not started; letting go resets both fields so that the next
            // hold is timed and logged anew.
            hold_since_[i] = -1.0;
            hold_logged_[i] = false;
            continue;
        }
        if (hold_since_[i] < 0.0) hold_since_[i] = devices.clock;
        if (hold_logged_[i] || devices.clock - hold_since_[i] < hold_time) continue;
        hold_logged_[i] = true;
        binding.suppress_or_clear_both(enables);
        DebugPrintA("KeyConfig: action %d held", 1 + i);
    }
}

void echo_key_actions() {
    static key_echo_t echo;
    echo.update(data::KEYCFG::instance());
}

}  // namespace dunvel::battle
