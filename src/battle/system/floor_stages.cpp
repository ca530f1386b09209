// The floor's time stages and the floor-start HUD.
//
// A floor moves through its stages as turns pass: the stage thresholds are
// read again every time the next one is computed, and a threshold at or
// below the turn at which the last stage began is never taken again, so a
// configuration whose thresholds do not rise enters at most one of them.

#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"

#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/dungeon_state.h"
#include "data/run_records.h"
#include "data/valets.h"

#include <algorithm>

namespace dunvel::battle {

namespace {

constexpr int32_t kNoThreshold = 0x7FFFFFFF;
constexpr int32_t kFirstStageText = 179;
// The elapsed turns count from the floor's start; a floor starts at turn 0.
constexpr int32_t kTurnBase = 0;

presentation_step_t hud_step(presentation_step_t::kind_t kind) {
    presentation_step_t step;
    step.kind = kind;
    return step;
}

}  // namespace

void stages_t::scheduled_turn_check() {
    if (scheduled_turn_stamp == turn_.extra) return;
    scheduled_turn_stamp = turn_.extra;
    check_floor_time(false);
}

void stages_t::check_floor_time(bool quiet) {
    turn_snapshot = static_cast<int32_t>(turn_.extra);
    if ((floor_record_.floor_type & 0xFFu) == 2) return;
    const int32_t count = btConfig::get_int(53, 0);
    const int64_t elapsed = static_cast<int64_t>(turn_snapshot) - kTurnBase;

    if (milestone_next != 0) {
        if (milestone_next <= elapsed && milestone_next < kNoThreshold)
            announce_floor_time_stage(milestone_index, count, quiet);
        return;
    }
    milestone_next = kNoThreshold;
    milestone_index = -1;
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t t = std::max(btConfig::get_int(static_cast<uint32_t>(54 + 3 * static_cast<int64_t>(i)), 0), 0);
        if (t <= milestone_passed) break;
        if (t <= elapsed) {
            announce_floor_time_stage(i, count, quiet);
            // A quiet check goes on; the stage below then stops it, since its
            // threshold is at most the turn just entered.
            if (!quiet) break;
            continue;
        }
        milestone_next = t;
        milestone_index = i;
    }
}

void stages_t::announce_floor_time_stage(int32_t stage, int32_t count, bool quiet) {
    milestone_next = 0;
    milestone_passed = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(turn_snapshot) - kTurnBase, INT32_MIN, INT32_MAX));
    if (presentation_.screen) {
        if (!quiet) {
            btText::message_t message;
            btText::begin_message(message, kFirstStageText + stage, 0);
            (void)faces_of(presentation_.screen)
                .lanes->main_driver()
                ->push(faces_of(presentation_.screen)
                           .hud->show_log(command_serial(), btText::narrow_text(message), {}, {}));
        }
        (void)faces_of(presentation_.screen)
            .lanes->main_driver()
            ->push(faces_of(presentation_.screen).floor->miasma(stage, quiet));
    }
    final_stage = (count != 0 && static_cast<int64_t>(stage) + 1 >= count) ? 1 : 0;
    scale_stage = stage;
}

void presentation_t::show_floor_start_hud(const order_chain_t& chain) {
    if (data::dungeon_state().dungeon_flag != 0 || !screen) return;
    const bool player = party_.current_player_unit() != nullptr;
    const auto push_hud = [&](const order_chain_t& on) {
        if (player) {
            presentation_step_t dp = hud_step(presentation_step_t::dp);
            dp.value = to_int32(data::status_data().parsed().deviltry);
            dp.flag = true;
            faces_of(screen).floor->push(on, dp);
        }
        faces_of(screen).floor->push(on, hud_step(presentation_step_t::hud_flags));
    };
    if (data::valets().value.empty()) {
        if (player) push_hud(faces_of(screen).floor->place({}, order_lane_t::driven));
    } else if (chain) {
        push_hud(chain);
    }
}

}  // namespace dunvel::battle
