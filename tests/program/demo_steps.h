// The steps of a player of the demo, shared by the plays that drive the
// running program: reading the story's pages, stepping and walking on a
// floor with the arrow keys, and the questions a player asks of the floor
// (where the player, the enemies, the items and the stairs are). The
// macros are used inside a play (play_driver.h) with a driver that has
// frame(), tap(), press() and release().
//
// Main thread only, while the program runs.
#pragma once

#include "play_driver.h"

#include "battle/floor/floor_setup.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/battle_main.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "engine/process.h"
#include "interface/hud/cockpit.h"
#include "interface/implement.h"
#include "interface/screen.h"
#include "script/host/script_vars.h"
#include "script/host/story_state.h"
#include "ui/framed_menu.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace demo_steps {

using namespace playtest;
namespace battle = dunvel::battle;

inline bool page_waits() { return Story().click_wait != 0 && CProcess::IsTopProcess("Script"); }

// A message box of the story waits to be closed.
inline bool message_box_waits() { return FramedMenus().active != nullptr && CProcess::IsTopProcess("Script"); }

// The story waits for a pick among its clickable links.
inline bool link_waits() { return Links().active != 0 && !Links().links.empty() && CProcess::IsTopProcess("Script"); }

// The story's pages: each waits for Enter (the first reveals a page still
// typing, the next turns it); a link choice is answered with Escape, which
// takes the story's default link. Goes on until `done` holds.
#define READ_PAGES_UNTIL(d, done)                                                        \
    PLAY_UNTIL(d, (done) || page_waits() || link_waits() || message_box_waits(), 600);   \
    while (!(done)) {                                                                    \
        if (link_waits()) {                                                              \
            /* A frame without the key lets the cancel latch go. */                      \
            co_await d.frame();                                                          \
            d.tap(kEscape);                                                              \
        } else if (message_box_waits()) {                                                \
            /* A box holds the story: a frame without the key between presses. */       \
            co_await d.frame();                                                          \
            d.tap(kEnter);                                                               \
        } else {                                                                         \
            d.tap(kEnter);                                                               \
        }                                                                                \
        co_await d.frame();                                                              \
        PLAY_UNTIL(d, (done) || page_waits() || link_waits() || message_box_waits(), 600); \
    }

// The story's pages up to the road's choice, the right road taken with Down
// and Enter (a few frames apart: a menu takes no key held as it opens), and
// the pages that follow up to the first floor's battle.
#define TAKE_THE_RIGHT_ROAD(d)                            \
    READ_PAGES_UNTIL(d, FramedMenus().active);            \
    for (const int road_key : {kDown, kEnter}) {          \
        for (int i = 0; i < 10; ++i) co_await (d).frame(); \
        (d).tap(road_key);                                \
    }                                                     \
    PLAY_UNTIL(d, !FramedMenus().active, 120);            \
    READ_PAGES_UNTIL(d, battle::running_system() != nullptr)

// The camp's menu (the camp proper, its shop or its barn) is open over the story.
inline bool camp_waits() { return CProcess::IsTopProcess("Camp"); }

// The camp between floors: each of its visits is left with Escape (a few
// frames after it opened, and again until it closes) and its pages turn with
// Enter, as READ_PAGES_UNTIL turns them. Goes on until `done` holds.
#define PASS_THE_CAMP_UNTIL(d, done)                                                                  \
    PLAY_UNTIL(d, (done) || camp_waits() || page_waits() || link_waits() || message_box_waits(), 1800); \
    while (!(done)) {                                                                                 \
        if (camp_waits()) {                                                                           \
            for (int camp_frame_ = 0; camp_frame_ < 10; ++camp_frame_) co_await d.frame();            \
            if (camp_waits()) d.tap(kEscape);                                                         \
        } else if (link_waits()) {                                                                    \
            co_await d.frame();                                                                       \
            d.tap(kEscape);                                                                           \
        } else {                                                                                      \
            d.tap(kEnter);                                                                            \
        }                                                                                             \
        co_await d.frame();                                                                           \
        PLAY_UNTIL(d, (done) || camp_waits() || page_waits() || link_waits() || message_box_waits(), 1800); \
    }

// Holds the arrow keys of a step down until the player has moved, then
// lets go; goes on once the floor waits for the player again.
#define STEP(d, arrow)                                                  \
    do {                                                                \
        const cell_t step_from_ = cell_of(*player());                   \
        (d).press((arrow).key);                                         \
        if ((arrow).second) (d).press((arrow).second);                  \
        PLAY_UNTIL(d, !(cell_of(*player()) == step_from_), 120);        \
        (d).release((arrow).key);                                       \
        if ((arrow).second) (d).release((arrow).second);                \
        PLAY_UNTIL(d, player_may_act(), 600);                           \
    } while (false)

// Walks the player onto `target` by a shortest way, step by step; the last
// step is left to wait for whatever the cell starts (the stairs' question).
#define WALK_ONTO(d, target)                                                  \
    for (int walk_turn_ = 0; walk_turn_ < 80 && !(cell_of(*player()) == (target)); ++walk_turn_) { \
        const arrow_t* walk_arrow_ = arrow_along_way(target);                 \
        PLAY_ASSERT(walk_arrow_ != nullptr);                                  \
        if (!(after(*walk_arrow_) == (target))) {                             \
            STEP(d, *walk_arrow_);                                            \
            continue;                                                         \
        }                                                                     \
        (d).press(walk_arrow_->key);                                          \
        if (walk_arrow_->second) (d).press(walk_arrow_->second);              \
        PLAY_UNTIL(d, cell_of(*player()) == (target), 120);                   \
        (d).release(walk_arrow_->key);                                        \
        if (walk_arrow_->second) (d).release(walk_arrow_->second);            \
    }                                                                         \
    PLAY_ASSERT(cell_of(*player()) == (target))

// Turns the player toward the arrow's step without stepping: Tab held with
// the arrow's keys until the player faces that way, then let go.
#define TURN_TO(d, arrow)                                                     \
    do {                                                                      \
        const arrow_t& turn_arrow_ = (arrow);                                 \
        const int32_t turn_direction_ = static_cast<int32_t>(&turn_arrow_ - kArrows); \
        if (player()->dir() != turn_direction_) {                             \
            (d).press(kTab);                                                  \
            co_await (d).frame();                                             \
            (d).press(turn_arrow_.key);                                       \
            if (turn_arrow_.second) (d).press(turn_arrow_.second);            \
            PLAY_UNTIL(d, player()->dir() == turn_direction_, 120);           \
            (d).release(turn_arrow_.key);                                     \
            if (turn_arrow_.second) (d).release(turn_arrow_.second);          \
            (d).release(kTab);                                                \
            co_await (d).frame();                                             \
        }                                                                     \
    } while (false)

// One blow at the enemy beside the player: turned toward it first, then
// Enter; goes on once the floor waits for the player again.
#define STRIKE(d, target)                                                     \
    do {                                                                      \
        const arrow_t* facing_ = arrow_onto(cell_of(*(target)));              \
        PLAY_ASSERT(facing_ != nullptr);                                      \
        TURN_TO(d, *facing_);                                                 \
        (d).tap(kEnter);                                                      \
        co_await (d).frame();                                                 \
        PLAY_UNTIL(d, player_may_act(), 600);                                 \
    } while (false)

// One turn at `target`: a step toward it while it stands further than the
// next cell, else a blow at it.
#define STEP_TOWARD_OR_STRIKE(d, target)                                      \
    if (distance(cell_of(*(target)), cell_of(*player())) > 1) {               \
        const arrow_t* toward_ = arrow_toward(cell_of(*(target)));            \
        PLAY_ASSERT(toward_ != nullptr);                                      \
        STEP(d, *toward_);                                                    \
    } else {                                                                  \
        STRIKE(d, target);                                                    \
    }

// As WALK_ONTO, but where units stand in the way (an enemy in a passage, or
// on the cell itself), the player goes at the nearest enemy and strikes it
// until the way is free.
#define WALK_FIGHTING_ONTO(d, target)                                         \
    for (int walk_turn_ = 0; walk_turn_ < 200 && !(cell_of(*player()) == (target)); ++walk_turn_) { \
        const arrow_t* walk_arrow_ = arrow_along_way(target);                 \
        if (!walk_arrow_) {                                                   \
            const auto blocker_ = nearest_enemy();                            \
            PLAY_ASSERT(blocker_ != nullptr);                                 \
            if (distance(cell_of(*blocker_), cell_of(*player())) == 1) {      \
                STRIKE(d, blocker_);                                          \
            } else {                                                          \
                const arrow_t* toward_ = arrow_toward(cell_of(*blocker_));    \
                PLAY_ASSERT(toward_ != nullptr);                              \
                STEP(d, *toward_);                                            \
            }                                                                 \
            continue;                                                         \
        }                                                                     \
        if (!(after(*walk_arrow_) == (target))) {                             \
            STEP(d, *walk_arrow_);                                            \
            continue;                                                         \
        }                                                                     \
        if (const auto standing_ = enemy_at(target)) {                        \
            STRIKE(d, standing_);                                             \
            continue;                                                         \
        }                                                                     \
        (d).press(walk_arrow_->key);                                          \
        if (walk_arrow_->second) (d).press(walk_arrow_->second);              \
        PLAY_UNTIL(d, cell_of(*player()) == (target), 120);                   \
        (d).release(walk_arrow_->key);                                        \
        if (walk_arrow_->second) (d).release(walk_arrow_->second);            \
    }                                                                         \
    PLAY_ASSERT(cell_of(*player()) == (target))

inline battle::system_t* floor_with_player() {
    battle::system_t* system = battle::running_system();
    const bool ready =
        system && battle::party_of(*system).current_player_unit() && !battle::driver_of(*system).expired();
    return ready ? system : nullptr;
}

inline battle::main_t* main_object() {
    battle::system_t* system = battle::running_system();
    return system ? dynamic_cast<battle::main_t*>(battle::driver_of(*system).lock().get()) : nullptr;
}
// The floor waits for the player's command.
inline bool player_may_act() {
    const battle::main_t* main = main_object();
    return main && main->turn.active_flag && CProcess::IsTopProcess("Battle");
}
inline std::shared_ptr<battle::unit::player_unit_t> player() {
    battle::system_t* system = battle::running_system();
    return system ? battle::party_of(*system).current_player_unit() : nullptr;
}
struct cell_t {
    int32_t x = 0, z = 0;
    friend bool operator==(const cell_t&, const cell_t&) = default;
};
inline cell_t cell_of(const battle::unit::unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }
inline uint32_t player_turn() { return battle::turn_of(*battle::running_system()).player; }

// The stairs of the demo's floors.
inline constexpr int32_t kStairs = 0x1000A01;

// The arrow keys (one, or two held together for a diagonal) and the grid
// step each stands for.
struct arrow_t {
    int key, second;
    cell_t step;
};
inline constexpr arrow_t kArrows[] = {{kUp, 0, {0, -1}},       {kUp, kRight, {1, -1}}, {kRight, 0, {1, 0}},
                               {kDown, kRight, {1, 1}}, {kDown, 0, {0, 1}},     {kDown, kLeft, {-1, 1}},
                               {kLeft, 0, {-1, 0}},     {kUp, kLeft, {-1, -1}}};

inline std::vector<std::shared_ptr<battle::unit::unit_t>> enemies() {
    std::vector<std::shared_ptr<battle::unit::unit_t>> out;
    for (const auto& [id, unit] : battle::units_of(*battle::running_system()))
        if (unit && unit->enemy_byte() != 0 && unit->alive()) out.push_back(unit);
    return out;
}
inline int32_t distance(cell_t a, cell_t b) { return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z)); }
inline std::shared_ptr<battle::unit::unit_t> nearest_enemy() {
    std::shared_ptr<battle::unit::unit_t> best;
    const cell_t at = cell_of(*player());
    for (const auto& e : enemies())
        if (!best || distance(cell_of(*e), at) < distance(cell_of(*best), at)) best = e;
    return best;
}
// The living enemy standing on the cell, or null.
inline std::shared_ptr<battle::unit::unit_t> enemy_at(cell_t c) {
    for (const auto& e : enemies())
        if (cell_of(*e) == c) return e;
    return nullptr;
}
// Whether the player may step onto the cell: open floor without a unit.
inline bool free_cell(cell_t c) {
    battle::system_t* system = battle::running_system();
    const auto& map = *battle::floor_map_of(*system)->map;
    const int32_t w = static_cast<int32_t>(map.width()), h = static_cast<int32_t>(map.height());
    if (c.x < 0 || c.z < 0 || c.x >= w || c.z >= h || !map.cell(c.x + c.z * w).walkable) return false;
    for (const auto& [id, unit] : battle::units_of(*system))
        if (unit && unit->alive() && cell_of(*unit) == c) return false;
    return true;
}
inline cell_t after(const arrow_t& a) {
    const cell_t at = cell_of(*player());
    return {at.x + a.step.x, at.z + a.step.z};
}
// The step that brings the player nearest to `target` onto a free cell.
inline const arrow_t* arrow_toward(cell_t target) {
    const arrow_t* best = nullptr;
    for (const arrow_t& a : kArrows)
        if (free_cell(after(a)) && (!best || distance(after(a), target) < distance(after(*best), target))) best = &a;
    return best;
}
// Whether the map lets the player walk on the cell (units aside).
inline bool open_cell(cell_t c) {
    const auto& map = *battle::floor_map_of(*battle::running_system())->map;
    const int32_t w = static_cast<int32_t>(map.width()), h = static_cast<int32_t>(map.height());
    return c.x >= 0 && c.z >= 0 && c.x < w && c.z < h && map.cell(c.x + c.z * w).walkable;
}
// The first step of a shortest way to `target` over free cells, a diagonal
// step never cutting a wall's corner, and never through `avoid` (a cell
// that would stop the walk, the stairs on the way to something else);
// null when there is no way.
inline const arrow_t* arrow_along_way(cell_t target, cell_t avoid = {-1, -1}) {
    const auto& map = *battle::floor_map_of(*battle::running_system())->map;
    const int32_t w = static_cast<int32_t>(map.width()), h = static_cast<int32_t>(map.height());
    const cell_t from = cell_of(*player());
    // The first arrow of the way to each cell reached, by cell index.
    std::vector<const arrow_t*> first(static_cast<size_t>(w * h), nullptr);
    std::vector<cell_t> queue{from};
    for (size_t next = 0; next < queue.size(); ++next) {
        const cell_t at = queue[next];
        for (const arrow_t& a : kArrows) {
            const cell_t to{at.x + a.step.x, at.z + a.step.z};
            if (!(to == target) && (!free_cell(to) || to == avoid)) continue;
            if (!open_cell(to) || to == from || first[static_cast<size_t>(to.x + to.z * w)]) continue;
            if (a.step.x && a.step.z && (!open_cell({at.x + a.step.x, at.z}) || !open_cell({at.x, at.z + a.step.z})))
                continue;
            first[static_cast<size_t>(to.x + to.z * w)] = at == from ? &a : first[static_cast<size_t>(at.x + at.z * w)];
            if (to == target) return first[static_cast<size_t>(to.x + to.z * w)];
            queue.push_back(to);
        }
    }
    return nullptr;
}
// The arrow whose step lands on `target` (a neighbour of the player).
inline const arrow_t* arrow_onto(cell_t target) {
    for (const arrow_t& a : kArrows)
        if (after(a) == target) return &a;
    return nullptr;
}

// The floor object of the given type nearest the player.
template <class Object> inline std::shared_ptr<Object> nearest_object() {
    std::shared_ptr<Object> best;
    const cell_t at = cell_of(*player());
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries()) {
        auto object = std::dynamic_pointer_cast<Object>(entry.object);
        if (object && (!best || distance({object->x, object->z}, at) < distance({best->x, best->z}, at))) best = object;
    }
    return best;
}
inline bool on_floor(const battle::unit::lower_t& object) {
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (entry.object.get() == &object) return true;
    return false;
}
// The cell of the floor's stairs.
inline cell_t stairs_of_floor() {
    for (const auto& entry : battle::lowers_of(*battle::running_system()).entries())
        if (auto trap = std::dynamic_pointer_cast<battle::unit::ltrap_t>(entry.object); trap && trap->info_id() == kStairs)
            return {trap->x, trap->z};
    return {-1, -1};
}

// Down the floor's stairs, fighting whatever stands in the way, Enter on the
// stairs' question, and through the camp between floors until the floor
// numbered `floor` waits for the player.
#define DOWN_THE_STAIRS(d, floor)                                                   \
    do {                                                                            \
        WALK_FIGHTING_ONTO(d, stairs_of_floor());                                   \
        PLAY_UNTIL(d, main_object() && !main_object()->wait_list.empty(), 120);     \
        for (int i_ = 0; i_ < 10; ++i_) co_await (d).frame();                       \
        (d).tap(kEnter);                                                            \
        PLAY_UNTIL(d, GetScriptVar("Floor") == (floor), 600);                       \
        PASS_THE_CAMP_UNTIL(d, floor_with_player() != nullptr && player_may_act()); \
    } while (false)
#define DOWN_TO_THE_SECOND_FLOOR(d) DOWN_THE_STAIRS(d, 2)

// The party's valet of the given id stands on the floor.
inline bool valet_on_floor(int32_t valet_id) {
    battle::system_t* system = battle::running_system();
    if (!system) return false;
    for (const auto& [id, unit] : battle::units_of(*system))
        if (const auto* valet = dynamic_cast<const battle::unit::valet_unit_t*>(unit.get());
            valet && valet->valet_id() == valet_id && valet->alive())
            return true;
    return false;
}

// The title stands on top again: the story's last step after its staff roll.
inline bool title_on_top() { return CProcess::IsTopProcess("Title"); }

// The battle log as the cockpit shows it, one line a message; empty when no
// floor is running.
inline std::string battle_log() {
    battle::system_t* system = battle::running_system();
    auto* screen =
        system ? dynamic_cast<dunvel::Interface::screen_t*>(battle::presentation_of(*system).screen.get()) : nullptr;
    auto* hud = screen ? screen->facade().implement_raw->cockpit_raw : nullptr;
    std::ostringstream out;
    if (hud) hud->compose_log_text(out);
    return out.str();
}

}  // namespace demo_steps
