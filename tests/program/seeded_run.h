// A seeded run of the demo: the program headless from its first page with
// the seed source fixed, the right road taken into the Lantern Hall, and a
// scripted player on its floors for a number of turns. The player takes an
// item lying next to it; else walks toward the nearest enemy it can reach
// and strikes it when beside it; else walks to the stairs and takes them,
// leaving the camp between floors with Escape.
// Each turn the player acts, the floor waits for it again and the caller's
// check runs. The run ends after the turns, when the party leaves the hall,
// or when the player has no move left, and hands back a few figures and the
// fingerprint of the save document at its end.
//
// Runs on a virtual clock at 15 frames a second (the coarsest the frame
// step takes as it is), which makes a turn as few frames as the game's own
// timing allows. Main thread only.
#pragma once

#include "demo_steps.h"
#include "play_driver.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower_index.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "replay/replay.h"
#include "script/host/script_vars.h"
#include "ui/framed_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace seeded_run {

using namespace playtest;
using namespace demo_steps;

struct figures_t {
    uint32_t turns = 0;     // turns the player acted
    uint32_t defeated = 0;  // enemies that fell
    uint32_t items = 0;     // items taken into the bag
    int32_t floor = 0;      // the floor reached: 1 to 3, 4 once out of the hall
    std::string hash;       // the save document's fingerprint at the end
    std::string error;      // why the program did not run the play to its end; "" when it did
    friend bool operator==(const figures_t&, const figures_t&) = default;
};

inline constexpr uint32_t kRate = 15;

// Drives a play from the run's after-frame step, as play_driver.h's driver
// does, delivering keys through the recording player.
class driver_t {
public:
    explicit driver_t(std::function<play_t(driver_t&)> play) : make_(std::move(play)) {}
    bool after_frame() {
        for (const int usage : tapped_) key(usage, false);
        lifted_ = std::move(tapped_);
        tapped_.clear();
        for (const int usage : deferred_) tap(usage);
        deferred_.clear();
        if (!play_) play_.emplace(make_(*this));
        play_->step();
        return !play_->done();
    }
    [[nodiscard]] playtest::driver_t::frame_t frame() const { return {}; }
    // A key tapped again in the step that let it go goes down a frame later.
    void tap(int usage) {
        if (std::find(lifted_.begin(), lifted_.end(), usage) != lifted_.end()) {
            deferred_.push_back(usage);
            return;
        }
        key(usage, true);
        tapped_.push_back(usage);
    }
    void press(int usage) { key(usage, true); }
    void release(int usage) { key(usage, false); }

private:
    static void key(int usage, bool down) {
        dunvel::program::deliver_event({0, dunvel::program::recording_event_t::device_t::key, usage, down, 0, 0});
    }
    std::function<play_t(driver_t&)> make_;
    std::optional<play_t> play_;
    std::vector<int> tapped_, lifted_, deferred_;
};

inline bool out_of_the_hall() { return battle::running_system() == nullptr && GetScriptVar("Won") == 1; }
inline bool floor_ready() { return floor_with_player() != nullptr && player_may_act(); }
// The leader fell: the battle records the defeat (result 3) and the run ends.
inline bool party_fallen() { return dunvel::data::latest_result().value.latest == 3; }

inline std::set<uint32_t> enemy_ids() {
    std::set<uint32_t> ids;
    for (const auto& e : enemies()) ids.insert(e->id());
    return ids;
}
// The floor's items next to the player that it can step onto.
inline std::shared_ptr<battle::unit::litem_t> item_beside() {
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (auto item = std::dynamic_pointer_cast<battle::unit::litem_t>(entry.object)) {
            const cell_t at{item->x, item->z};
            if (distance(at, cell_of(*player())) != 1 || !free_cell(at)) continue;
            const arrow_t* way = arrow_along_way(at);
            if (way && after(*way) == at) return item;
        }
    return nullptr;
}
// The nearest enemy the player can walk up to, and the first step there.
// The way keeps off the stairs, which would ask to leave the floor.
inline std::pair<std::shared_ptr<battle::unit::unit_t>, const arrow_t*> reachable_enemy() {
    std::shared_ptr<battle::unit::unit_t> best;
    const arrow_t* best_way = nullptr;
    const cell_t at = cell_of(*player());
    const cell_t stairs = stairs_of_floor();
    for (const auto& e : enemies()) {
        const int32_t d = distance(cell_of(*e), at);
        if (best && d >= distance(cell_of(*best), at)) continue;
        const arrow_t* way = d == 1 ? arrow_onto(cell_of(*e)) : arrow_along_way(cell_of(*e), stairs);
        if (!way) continue;
        best = e;
        best_way = way;
    }
    return {best, best_way};
}

// Waits until the floor (this one or the next, after the camp between
// them) waits for the player again, the party is out of the hall, or its
// leader fell.
#define SEEDED_SETTLE(d)                                                                   \
    PASS_THE_CAMP_UNTIL(d, floor_ready() || out_of_the_hall() || party_fallen());          \
    if (out_of_the_hall()) f.floor = 4;                                                    \
    else f.floor = GetScriptVar("Floor")

// One step, as demo_steps.h's STEP, whose enemies' turn may fell the leader.
// A step the floor does not let the player take (held where it stands)
// still spends the turn.
#define SEEDED_STEP(d, arrow)                                            \
    do {                                                                 \
        const cell_t step_from_ = cell_of(*player());                    \
        const uint32_t step_turn_ = player_turn();                       \
        (d).press((arrow).key);                                          \
        if ((arrow).second) (d).press((arrow).second);                   \
        PLAY_UNTIL(d, party_fallen() || !(cell_of(*player()) == step_from_) || player_turn() != step_turn_, 120); \
        (d).release((arrow).key);                                        \
        if ((arrow).second) (d).release((arrow).second);                 \
        PLAY_UNTIL(d, party_fallen() || player_may_act(), 600);          \
    } while (false)

using each_turn_fn = std::function<void(const figures_t&)>;

inline play_t scripted_player(driver_t& d, uint32_t turns, figures_t& f, const each_turn_fn& each_turn) {
    TAKE_THE_RIGHT_ROAD(d);
    SEEDED_SETTLE(d);
    if (each_turn) each_turn(f);
    while (f.turns < turns && !out_of_the_hall() && !party_fallen()) {
        const std::set<uint32_t> before = enemy_ids();
        const size_t bag = dunvel::data::items_mut().records.size();
        const uint32_t turn = player_turn();
        const auto reachable = reachable_enemy();
        const std::shared_ptr<battle::unit::unit_t> enemy = reachable.first;
        const arrow_t* const way = reachable.second;
        const auto item = item_beside();
        const arrow_t* const to_item = item ? arrow_onto({item->x, item->z}) : nullptr;
        if (to_item) {
            SEEDED_STEP(d, *to_item);
        } else if (enemy && distance(cell_of(*enemy), cell_of(*player())) == 1) {
            TURN_TO(d, *way);
            d.tap(kEnter);
            co_await d.frame();
            PLAY_UNTIL(d, party_fallen() || (player_may_act() && player_turn() != turn), 900);
        } else if (enemy) {
            SEEDED_STEP(d, *way);
        } else {
            const cell_t stairs = stairs_of_floor();
            const arrow_t* to_stairs = stairs.x < 0 ? nullptr : arrow_along_way(stairs);
            if (!to_stairs) break;  // no move left
            if (after(*to_stairs) == stairs) {
                d.press(to_stairs->key);
                if (to_stairs->second) d.press(to_stairs->second);
                PLAY_UNTIL(d, cell_of(*player()) == stairs, 120);
                d.release(to_stairs->key);
                if (to_stairs->second) d.release(to_stairs->second);
                PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);
                for (int i = 0; i < 10; ++i) co_await d.frame();
                d.tap(kEnter);
                co_await d.frame();
                PLAY_UNTIL(d, floor_with_player() == nullptr, 600);
                ++f.turns;
                SEEDED_SETTLE(d);
                if (each_turn) each_turn(f);
                continue;
            }
            SEEDED_STEP(d, *to_stairs);
        }
        ++f.turns;
        if (battle::system_t* system = battle::running_system())
            for (const uint32_t id : before) f.defeated += !battle::units_of(*system).count(static_cast<int32_t>(id));
        SEEDED_SETTLE(d);
        // Counted once the floor waits again: a pick-up may finish while it
        // settles, sooner or later as the presentation runs.
        const size_t bag_after = dunvel::data::items_mut().records.size();
        if (bag_after > bag) f.items += static_cast<uint32_t>(bag_after - bag);
        if (party_fallen()) break;
        if (each_turn) each_turn(f);
    }
}

// Runs seed `seed` for `turns` turns; `each_turn` runs whenever the floor
// waits for the player (and once more as the run starts on the floor).
// `render`: frames are drawn by the headless OpenGL device. `fast`: the
// presentation finishes at once.
inline figures_t run(uint32_t seed, uint32_t turns, const each_turn_fn& each_turn = {}, bool render = false,
                     bool fast = false) {
    figures_t f;
    dunvel::program::recording_t start;
    start.seed = seed;
    // The run plays in the environment its start names: the story at once,
    // not the title the demo opens on.
    start.environment = {{"TRELVASH_DEMO_TITLE", "0"}};
    driver_t driver([&](driver_t& d) { return scripted_player(d, turns, f, each_turn); });
    const auto result = dunvel::program::run_program(start, DV_BINARY_DIR, kRate, 400'000,
                                                     [&](uint64_t) { return driver.after_frame(); }, render, fast);
    EXPECT_TRUE(result.ok) << "seed " << seed << ": " << result.error;
    if (!result.ok) f.error = result.error.empty() ? "the run failed" : result.error;
    f.hash = dunvel::program::document_hash(result.document);
    return f;
}

}  // namespace seeded_run
