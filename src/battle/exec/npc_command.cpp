/*
 * Runs one NPC command: npc_command() hands an enemy to enemy_command() and a valet to the hooked
 * valet command. An enemy's turn gathers its state in one enemy_turn_t, which the stages read and
 * change in a fixed order: counter skill, early skill, perception, threats, pursuit, room patrol,
 * route walk, and last the skill put off. The first stage that acts ends the turn, and a stage
 * that answers 0 passes it on. A skill answers its own result and a walk -1. What must last beyond
 * the turn, such as pursuit, wander and goal, lives in the unit's ai_t.
 */
#include "battle/exec/npc_command.h"

#include "battle/exec/exec_callbacks.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "battle/floor/cell_room.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/command_rules.h"
#include "battle/floor/enemy_unit.h"
#include "battle/exec/npc_skill.h"
#include "battle/events/order_builders.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/exec/valet_command.h"
#include "battle/floor/valet_unit.h"
#include "battle/step/valet_visits.h"
#include "data/random_helpers.h"
#include "data/skill_tables.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kCounterSkill = 0x10000083;
constexpr int32_t kCounterMessage = 268;
constexpr uint32_t kSideStepGrant = 0x24000034;
constexpr int32_t kPlainAttack = 0x22000001;
constexpr uint8_t kReserveBit = 0x02;

dunvel::hook_slot<valet_command_fn>& valet_command_slot() {
    static dunvel::hook_slot<valet_command_fn> slot{"battle/exec/npc_command.valet_command", &valet_command};
    return slot;
}

const stratum::implement_t* floor_map_of(const unit::unit_t& unit) {
    system_t* system = unit.system();
    if (!system || !floor_map_of(*system)) return nullptr;
    return floor_map_of(*system)->map.get();
}

// The anchor corner alone decides, so a unit larger than one cell counts as being in the room of
// its x0, z0 cell.
int32_t room_of_unit(const unit::unit_t& unit) {
    const unit::rect_t& a = unit.cell_area();
    return stratum::cell_room_index(floor_map_of(unit), {a.x0, a.z0}).room;
}

int32_t room_of_grid(const stratum::implement_t* map, int32_t grid) {
    if (!map || grid < 0) return -1;
    return map->room_of_cell(grid);
}

bool holds_live_target(const bs_step_t& step) { return step.data && !step.data->target.expired(); }

bool on_alert(const system_t& system) { return field_state_of(system).alert != nullptr; }

bool has(const unit::unit_t& unit, uint32_t kind) { return unit.has_passive(info::passive{kind}); }

// The executor's list holds act actions; the command's holds orders of every kind.
void append_actions(order_list_t& orders, orders_t& actions) {
    for (auto& action : actions) orders.push_back(std::move(action));
    actions.clear();
}

int32_t use_skill(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                  int32_t phase, bool blind, std::shared_ptr<void>& relocation, int32_t direction, uint32_t mode) {
    warpable_t warp;
    npc_skill_call_t call;
    call.player = &player;
    call.phase = phase;
    call.warp = &warp;
    call.directed = blind;
    call.relocation = &relocation;
    call.direction = direction;
    call.mode = mode;
    orders_t actions;
    const int32_t result = npc_use_skill(actions, act_action, unit, call);
    append_actions(orders, actions);
    return result;
}

// The counter skill against the unit the back-step data picked.
int32_t counter_skill(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, int32_t phase) {
    ai_t& ai = unit.ai();
    const std::shared_ptr<unit::unit_t> target = ai.back_step.take();
    // These tests come before set_dir(), so a target that is gone, out of touch or without a
    // direction leaves the unit facing as it did.
    if (!target || !is_adjacent(unit.cell_area(), target->cell_area())) return 0;
    const int32_t direction = direction_to_actor(unit, *target);
    if (direction < 0) return 0;
    const info::skillinf_t record = info::find_skillinf(kCounterSkill);
    if (!record) return 0;
    unit.set_dir(direction);
    use_t use(record, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
    orders_t actions;
    const uint8_t flags = 0x03;
    const std::shared_ptr<unit::unit_t> preset;
    std::shared_ptr<warping_t> holder;
    const int32_t result = execute_actions(actions, act_action, unit, false, use, nullptr,
                                           (rec_u8(record, 0x57) & 0x40) ? 1 : 0, phase == 2 ? 1 : 0, nullptr,
                                           &flags, nullptr, &preset, &holder, 0, 0);
    append_actions(orders, actions);
    if (result == 0) return 0;
    btText::message_t message;
    const string_t text = btText::narrow_text(unit::tagged_unit_name(btText::begin_message(message, kCounterMessage, 0), unit));
    if (!text.empty()) orders.push_back(make_log_order(unit, nullptr, text));
    // enemy_command() reads this stamp to hold back the next roll: a counter in enemy turn 10
    // allows a new roll from turn 13.
    if (system_t* system = unit.system()) ai.last_back_step = static_cast<int32_t>(turn_of(*system).enemy);
    return result;
}

// Whether a passive-27 record of the unit has a first parameter of 0 or less.
bool passive27_allows(const unit::unit_t& unit) {
    return unit.visit_passives(info::passive{27}, [](const info::passiveinf_t& row) { return row.target_id() <= 0; });
}

// The side step: a step that keeps the unit touching the target.
bool side_step_around(order_list_t& orders, unit::unit_t& unit, int32_t phase, const unit::unit_t& target) {
    if (!is_adjacent(unit.cell_area(), target.cell_area())) return false;
    const unit::rect_t a = unit.cell_area();
    std::vector<step_record> kept;
    for (const step_record& r : step_candidates(unit)) {
        const unit::rect_t moved{r.x, r.y, r.x + (a.x1 - a.x0), r.y + (a.z1 - a.z0)};
        if (is_adjacent(moved, target.cell_area())) kept.push_back(r);
    }
    if (kept.empty() || try_step_candidates(orders, unit, 2, 1, kept, 3) <= 0) return false;
    if (phase == 1 && data::conditioninf_find(static_cast<int32_t>(kSideStepGrant)))
        (void)unit.table_passive_query(kSideStepGrant, 1.0);
    return true;
}

}  // namespace

valet_command_fn set_valet_command(valet_command_fn command) { return valet_command_slot().set(command); }

// The far edges x1 and z1 lie one past the last cell, which is why they need no + 1: a unit on
// cell 4 has x0 4 and x1 5, and points 3 to 5 count as near.
bool point_near_rect(const unit::rect_t& rect, cell_t point) {
    return point.x >= rect.x0 - 1 && point.x <= rect.x1 && point.y >= rect.z0 - 1 && point.y <= rect.z1;
}

// A first parameter of 0 applies to any unit. Otherwise it takes an enemy that carries something
// with its reserve bit clear, or one with an amount above 0.
bool passive52_applies(const unit::unit_t& unit, const info::passiveinf_t& row) {
    if (row.target_id() == 0) return true;
    const auto* enemy = dynamic_cast<const unit::enemy_unit_t*>(&unit);
    if (!enemy) return false;
    const unit::enemy_record_t& record = enemy->record();
    if (!(unit.enemy_byte() & kReserveBit) && !record.carried.empty()) return true;
    return record.has_amount != 0 && record.amount > 0;
}

bool npc_blind(const unit::unit_t& unit) { return has(unit, 29); }

view_range_t npc_view(bool blind) { return blind ? view_range_t{0, true} : view_range_t{btConfig::get_int(90, 2), false}; }

bool is_adjacent_point(cell_t a, cell_t b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

void for_each_valet(system_t& system, const std::function<void(const std::shared_ptr<unit::unit_t>&)>& fn) {
    visit_units_for_step(party_of(system), fn);
}

// Sends the unit round the four quarters of the room. The side of the centre it stands on in z
// picks the goal's x, and the side in x picks the goal's z, which turns the goal by a quarter; the
// sign of wander picks the way round. In a room of 8 by 8 at (0, 0), a unit at (1, 1) with wander
// above 0 gets (6, 2), and from there (6, 6), (2, 6) and (2, 2); with wander below 0 it gets (2,
// 6) first. The random shift comes on top.
int32_t patrol_goal(unit::unit_t& unit, int32_t room, int32_t wander) {
    const stratum::implement_t* map = floor_map_of(unit);
    if (!map || room < 0) return -1;
    const auto r = map->room_rect(static_cast<uint32_t>(room));
    const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    const int32_t cx = r.x0 + w / 2, cy = r.y0 + h / 2;
    const unit::rect_t& a = unit.cell_area();
    int32_t sx = a.x0 >= cx ? 1 : -1;
    int32_t sy = a.z0 >= cy ? 1 : -1;
    if (wander > 0) sy = -sy;
    else sx = -sx;
    const int32_t qx = r.x0 + (sy >= 0 ? 3 * w : w) / 4;
    const int32_t qy = r.y0 + (sx >= 0 ? 3 * h : h) / 4;
    ai_t& ai = unit.ai();
    int32_t x = qx + data::uniform_index(ai.rng, -1, 1);
    int32_t y = qy + data::uniform_index(ai.rng, -1, 1);
    x = x < cx ? std::max(x, r.x0) : std::min(x, r.x1 - 1);
    y = y < cy ? std::max(y, r.y0) : std::min(y, r.y1 - 1);
    return x + y * static_cast<int32_t>(map->width());
}

// `exits` must be sorted ascending for the binary search. A goal that is still an exit clears the
// exit memory; without one, the memory keeps just the cells that are exits here.
void refresh_route_memory(ai_t& ai, const std::vector<int32_t>& exits) {
    const auto is_exit = [&](int32_t g) { return std::binary_search(exits.begin(), exits.end(), g); };
    if (!is_exit(ai.goal)) ai.goal = -1;
    if (ai.goal != -1) {
        ai.exit_memory.clear();
        return;
    }
    std::erase_if(ai.exit_memory, [&](int32_t g) { return !is_exit(g); });
}

int32_t npc_command(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                    const npc_turn_args_t& args) {
    ++command_serial();
    if (dynamic_cast<unit::enemy_unit_t*>(&unit)) {
        const int32_t result = enemy_command(orders, act_action, unit, player, args);
        // Step data ages only in a turn the enemy used: after a result of 0 neither step is aged
        // here.
        if (result != 0) {
            ai_t& ai = unit.ai();
            ai.side_step.age();
            ai.back_step.age();
        }
        return result;
    }
    if (dynamic_cast<unit::valet_unit_t*>(&unit)) {
        const valet_command_fn command = valet_command_slot().get();
        return command ? command(orders, act_action, unit, player, args) : 0;
    }
    return 0;
}

namespace {

// What an enemy's turn weighs: its orders, the player, how it sees, whether
// it dares, the skill it may put off behind its walk, and what it perceives
// once it may walk.
struct enemy_turn_t {
    enemy_turn_t(order_list_t& orders_, act_ptr& act_action_, unit::unit_t& unit_, unit::unit_t& player_,
                 system_t& system_)
        : orders(orders_), act_action(act_action_), unit(unit_), player(player_), system(system_), ai(unit_.ai()) {}

    order_list_t& orders;
    act_ptr& act_action;
    unit::unit_t& unit;
    unit::unit_t& player;
    system_t& system;
    ai_t& ai;
    int32_t phase = 0;
    int32_t tempo = 0;
    // The relocation guard, in a shared holder so that the skill choice can
    // end it before it acts; the turn's end ends it with the holder.
    std::shared_ptr<void> relocation;
    bool blind = false;
    view_range_t view{};
    bool bold = false;
    bool skill_ok = false;
    bool reserve_bit = false;
    bool late_skill = false;

    const stratum::implement_t* map = nullptr;
    int32_t room = -1;
    bool sees_player = false;
    // Keyed by room, -1 for none, which makes a same-room test a count() and puts units outside
    // the rooms first in loops. perceive() leaves it non-empty; saw_party tells whether the
    // entries were really seen.
    std::multimap<int32_t, std::shared_ptr<unit::unit_t>> targets;
    bool saw_party = false;
    int32_t was_aware = 0;
    bool aware = false;
    bool alert = false;

    // No step around or back waits for its target, so the skill may come first.
    [[nodiscard]] bool no_pending_step() const {
        return skill_ok && !holds_live_target(ai.side_step) && !holds_live_target(ai.back_step);
    }
    // The skill put off behind the walk, when one was (0: none).
    int32_t deferred_skill() {
        if (!late_skill) return 0;
        const uint32_t mode = reserve_bit && tempo == 2 ? 3 : 2;
        return use_skill(orders, act_action, unit, player, phase, blind, relocation, -1, mode);
    }
    // How long the unit keeps pursuing: long when a target shares room `r`,
    // `value` when it senses one (sense > 0, or 0 and a target in view),
    // and over when it has left the rooms behind.
    void refresh_pursuit(int32_t r, int32_t sense, int32_t value) {
        ai.woken = false;
        // The cases run in order and the first that fits returns. A room of -1 never earns the 15,
        // a negative sense goes straight to the last test, and if nothing fits the old pursuit
        // stays.
        if (r != -1 && targets.count(r) != 0 && !blind) {
            ai.pursuit = 15;
            return;
        }
        if (sense > 0) {
            ai.pursuit = value;
            return;
        }
        if (sense == 0) {
            for (const auto& [key, other] : targets)
                if (!unit_blocks(unit) && in_view(unit, *other, r, view)) {
                    ai.pursuit = value;
                    return;
                }
        }
        // Reached with nothing sensed: when the unit stands outside the rooms and its front trail
        // cell lies inside one, it has left that room and gives up the pursuit.
        if (r == -1 && !ai.trail.empty() && room_of_grid(map, ai.trail.front()) != -1) ai.pursuit = 0;
    }
    void refresh_pursuit_here() { refresh_pursuit(room, 0, 2); }
    // The unit has moved: its pursuit follows what it now sees.
    int32_t moved_after_refresh() {
        // `room` is still what perceive() stored, while in_view() is asked again. This may raise
        // the pursuit that pursue() has just lowered by one.
        refresh_pursuit_here();
        return -1;
    }
    // Toward the player (in reach: holding counts), then toward each perceived valet.
    bool approach_targets(bool blocked_test) {
        if (sees_player || (alert && (!blocked_test || !unit_blocks(player)))) {
            bool flag = false;
            const int32_t r = npc_approach(orders, unit, phase, 0, 0, 0, sees_player, room, player.cell_area(), flag);
            if (r > 0) return true;
            // A negative answer means the approach held its place, which counts as a move only if
            // the basic action can hit the player from here.
            if (r < 0) {
                const unit::basic_action_t& basic = unit.basic_action();
                if (basic.row && can_attack(unit, player, basic.row)) return true;
            }
        }
        if (saw_party)
            for (const auto& [key, other] : targets) {
                bool flag = false;
                if (npc_approach(orders, unit, phase, 0, 0, 0, true, room, other->cell_area(), flag) != 0)
                    return true;
            }
        return false;
    }
};

// The skill before the walk: at once when the unit dares (again in its held
// direction when it holds one this turn), else put off behind the walk.
// Answers the skill's result (0: none used).
int32_t skill_first(enemy_turn_t& t, uint32_t enemy_turn) {
    if (!t.no_pending_step()) return 0;
    // A timid unit walks first, so its skill is only noted for deferred_skill(). A bold one that
    // finds no skill below leaves late_skill false.
    if (!t.bold) {
        t.late_skill = true;
        return 0;
    }
    ai_t& ai = t.ai;
    const uint32_t mode = t.tempo == 2 && (t.reserve_bit || (rec_u8(t.unit.info(), 0x4a) & 0x20)) ? 3 : 2;
    if (const int32_t r =
            use_skill(t.orders, t.act_action, t.unit, t.player, t.phase, t.blind, t.relocation, -1, mode);
        r != 0)
        return r;
    // A held direction counts only in the enemy turn it was stamped with.
    if (t.tempo == 2 && ai.held_direction != -1 && static_cast<uint32_t>(ai.held_turn) == enemy_turn) {
        const std::shared_ptr<meddling_pair_t> pair = make_meddling_pair();
        if (const int32_t r = use_skill(t.orders, t.act_action, t.unit, t.player, t.phase, t.blind, t.relocation,
                                        ai.held_direction, mode);
            r != 0)
            return r;
    }
    return 0;
}

// What the unit perceives: the party units in view (the player when none),
// and whether it is aware of them, which it stays for a turn after.
void perceive(enemy_turn_t& t) {
    t.map = floor_map_of(t.unit);
    t.room = room_of_unit(t.unit);
    t.sees_player = !unit_blocks(t.player) && in_view(t.unit, t.player, t.room, t.view);
    t.targets = collect_units_in_view(t.system, t.unit, t.room, t.view);
    t.saw_party = !t.targets.empty();
    // With nobody in view the player stands in, so later loops have a target. The same-room tests
    // then count the player even unseen, while saw_party stays false.
    if (!t.saw_party)
        t.targets.emplace(room_of_unit(t.player), std::static_pointer_cast<unit::unit_t>(t.player.shared_from_this()));
    t.was_aware = t.ai.awareness;
    t.aware = t.saw_party || t.sees_player;
    // Seeing someone sets 2, and each perception without anyone takes one off: 2, 1, 0. was_aware
    // is read first, so it stays above 0 for two such turns after the last sight.
    if (t.aware) t.ai.awareness = 2;
    else if (t.ai.awareness != 0) --t.ai.awareness;
}

// A blind unit steps on the way it faces, in a room that way first. Answers
// whether it stepped.
bool blind_step(enemy_turn_t& t) {
    std::vector<step_record> records;
    // Outside the rooms the facing is the one way tried; in a room the other candidates keep their
    // order behind it.
    if (t.room == -1) {
        records.push_back(make_step_record(t.unit, t.unit.dir()));
    } else {
        records = step_candidates(t.unit);
        (void)std::stable_partition(records.begin(), records.end(),
                                    [&](const step_record& r) { return r.direction == t.unit.dir(); });
    }
    return try_step_candidates(t.orders, t.unit, t.phase, 0, records, t.phase == 2 ? 3 : 0) > 0;
}

// A unit that fears plain attacks weighs the threats it sees; a timid one
// that still retreats flees to an exit. Answers -1 when it fled.
int32_t weigh_threats(enemy_turn_t& t) {
    if (!t.aware && !t.alert) return 0;
    ai_t& ai = t.ai;
    // Only units with this bit weigh threats, and the weighing can turn `bold` off but not on. A
    // valet in view may come up again in the walk over the valets, so `seen` keeps it from being
    // tested twice.
    if (rec_u8(t.unit.info(), 0x46) & 0x10) {
        std::set<const unit::unit_t*> seen;
        const auto note_threat = [&](const unit::unit_t& other) {
            if (!seen.insert(&other).second || !t.bold) return;
            if (other.passive_map_copy().first == kPlainAttack) t.bold = !attack_can_hit_unit(other, t.unit);
        };
        for (const auto& [key, other] : t.targets) note_threat(*other);
        for_each_valet(t.system, [&](const std::shared_ptr<unit::unit_t>& valet) { note_threat(*valet); });
    }
    if (t.bold) {
        ai.retreat = 0;
    } else if (ai.retreat > 0) {
        --ai.retreat;
        // If the flight fails, a pursuit above 0 still lets pursue() try npc_retreat() this turn,
        // unless an alert with nobody in view sets it to 0 first.
        ai.pursuit = std::max(ai.pursuit, 2);
        if (t.room != -1 && npc_flee_to_exit(t.orders, t.unit, t.phase, t.room, t.player)) return -1;
    }
    return 0;
}

// How long the unit pursues after this turn's look around.
void settle_pursuit(enemy_turn_t& t) {
    ai_t& ai = t.ai;
    if (t.alert) {
        // Under an alert a negative pursuit counts by its size: -3 becomes 3 and 0 becomes 1,
        // while an unaware unit drops to 0.
        ai.pursuit = t.aware ? std::max(std::abs(ai.pursuit), 1) : 0;
    } else if (ai.pursuit == 0 && ai.wander == 0) {
        t.refresh_pursuit(t.room, t.aware ? 1 : -1, 1);
    } else if (ai.woken && t.aware) {
        t.refresh_pursuit(t.room, 1, 1);
    } else if (t.bold && ai.pursuit < 3) {
        // A pursuit of 3 or more is left to run down. The 1 given without a target in the same
        // room lasts for this turn alone, as pursue() takes one off at once.
        if (t.room != -1 && t.targets.count(t.room) != 0 && !t.blind) ai.pursuit = 15;
        else if (t.aware) ai.pursuit = 1;
    }
    ai.woken = false;
}

// The pursuit: a timid unit retreats, a bold one steps around the unit it
// side-steps (then takes its route) or approaches its targets. Answers -1
// when it moved; `to_route` says the route walk comes next.
int32_t pursue(enemy_turn_t& t, bool& to_route) {
    ai_t& ai = t.ai;
    if (ai.pursuit <= 0) return 0;
    --ai.pursuit;
    if (!t.bold) {
        if (npc_retreat(t.orders, t.unit, t.phase, 0, &t.player)) return t.moved_after_refresh();
    } else if (const std::shared_ptr<unit::unit_t> target = ai.side_step.take()) {
        if (side_step_around(t.orders, t.unit, t.phase, *target)) return t.moved_after_refresh();
        // take() has been called by now, so the question is asked afresh: a skill that
        // skill_first() held back for this target may follow the route walk.
        t.late_skill = t.no_pending_step();
        ai.wander = 0;
        to_route = true;
    } else if (t.approach_targets(true)) {
        return t.moved_after_refresh();
    }
    return 0;
}

// The room patrol: a wander of some steps toward points of the room, begun
// anew when the unit came in from a corridor. Answers -1 when it moved.
int32_t patrol_room(enemy_turn_t& t) {
    ai_t& ai = t.ai;
    const stratum::implement_t* map = t.map;
    const int32_t room = t.room;
    bool start = false;
    if (ai.wander == 0 && map && map->room_exits(static_cast<uint32_t>(room)).empty()) start = true;
    // The front trail cell may already lie in this room, and then the one behind it tells where
    // the unit came from: a trail of room, corridor starts a wander, while room, room does not.
    if (ai.trail.size() >= 2) {
        int32_t from = room_of_grid(map, ai.trail[0]);
        if (from == room) from = room_of_grid(map, ai.trail[1]);
        if (from == -1) start = true;
    } else if (ai.wander == 0 && ai.trail.empty()) {
        start = true;
    }
    if (start) {
        const int32_t n = (rec_u8(t.unit.info(), 0x48) & 0x01) ? 1 : data::uniform_index(ai.rng, 0, 20) + 10;
        ai.wander = data::roll_chance64(ai.rng, 0.5) ? -n : n;
    }
    if (ai.wander == 0) return 0;
    const int32_t width = map ? static_cast<int32_t>(map->width()) : 1;
    int32_t goal = ai.goal;
    if (goal != -1 &&
        (room_of_grid(map, goal) != room || point_near_rect(t.unit.cell_area(), cell_t{goal % width, goal / width})))
        goal = -1;
    if (goal == -1) goal = patrol_goal(t.unit, room, ai.wander);
    // Counts toward 0 from either side, 3 to 2 or -3 to -2. It comes after patrol_goal(), which
    // needs the sign: a last 1 turned to 0 first would send the unit the other way round.
    ai.wander += ai.wander <= 0 ? 1 : -1;
    // The last wander step still heads for the patrol point, while the stored goal is cleared so
    // that the route walk starts without it.
    const int32_t heading = goal;
    if (ai.wander == 0) {
        goal = -1;
        ai.route_steps = 0;
        ai.exit_memory.clear();
    }
    if (heading != -1 && npc_try_point(t.orders, t.unit, t.phase, 0, 1, cell_t{heading % width, heading / width})) {
        ai.goal = goal;
        ++ai.route_steps;
        return t.moved_after_refresh();
    }
    ai.goal = goal;
    if (ai.wander == 0) t.refresh_pursuit_here();
    return 0;
}

// What a seeing unit does before its route: weigh threats, pursue, patrol
// its room. Answers -1 when it moved.
int32_t sighted_moves(enemy_turn_t& t) {
    // Threats come first because they can turn `bold` off, and both the pursuit's length and its
    // kind of move depend on it.
    if (const int32_t r = weigh_threats(t); r != 0) return r;
    settle_pursuit(t);
    bool to_route = false;
    if (const int32_t r = pursue(t, to_route); r != 0) return r;
    if (!to_route && t.room != -1 && !t.alert) return patrol_room(t);
    if (!to_route) t.ai.wander = 0;
    return 0;
}

// Corridor and route walking, then the skill put off behind the walk.
int32_t walk_route(enemy_turn_t& t) {
    ai_t& ai = t.ai;
    if (t.room == -1) {
        const int32_t r = corridor_walk(t.orders, t.unit, t.phase);
        if (r > 0) return t.moved_after_refresh();
        // Only 0 lets another move be tried; a negative answer goes on to the put-off skill. The
        // coin is drawn for a bold unit alone, and one that wins it but cannot approach does not
        // retreat instead.
        if (r == 0) {
            if (t.bold && data::roll_chance64(ai.rng, 0.5)) {
                bool flag = false;
                if (npc_approach(t.orders, t.unit, t.phase, 1, 0, 0, t.aware, -1, t.player.cell_area(), flag) != 0)
                    return t.moved_after_refresh();
            } else if (npc_retreat(t.orders, t.unit, t.phase, 0, &t.player)) {
                return t.moved_after_refresh();
            }
        }
    } else if (t.bold && t.alert) {
        if (t.approach_targets(false)) return t.moved_after_refresh();
    } else {
        const std::vector<int32_t>& exits = t.map->room_exits(static_cast<uint32_t>(t.room));
        if (t.bold && t.was_aware > 0) {
            const int32_t e = t.player.pc().last_exit_cell;
            if (ai.goal != e && contains_sorted(exits, e)) ai.goal = e;
        }
        // Patrol and route steps share this count. At 100 the memories are checked against this
        // room's exits, and a goal that is no exit here is dropped.
        if (++ai.route_steps >= 100) {
            ai.route_steps = 0;
            refresh_route_memory(ai, exits);
        }
        if (npc_walk_to_exit(t.orders, t.unit, t.phase, t.room)) return t.moved_after_refresh();
    }
    return t.deferred_skill();
}

}  // namespace

int32_t enemy_command(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                      const npc_turn_args_t& args) {
    system_t* system = unit.system();
    if (!system) return 0;

    relocation_holder_t guard;
    reserve_relocation(guard, unit);
    // Read before the holder is moved into the turn, because a moved-from guard is empty. A unit
    // under relocation may still use skills but does not walk.
    const bool relocated = guard != nullptr;
    enemy_turn_t t(orders, act_action, unit, player, *system);
    t.phase = args.phase;
    t.tempo = args.tempo;
    t.relocation = std::move(guard);
    const bool may_walk = args.walk && !relocated;

    ai_t& ai = t.ai;
    t.blind = npc_blind(unit);
    t.view = npc_view(t.blind);
    // The passive-52 rows are walked only when has_living_party_unit() says no; one that applies
    // then makes the enemy timid.
    t.bold =
        party_of(*system).has_living_party_unit() || !unit.visit_passives(info::passive{52}, enemy_passive_ready{unit});
    const auto enemy_turn = turn_of(*system).enemy;

    // A blind unit neither refreshes nor rolls nor counters. A dirty step is refreshed before its
    // roll, so that the roll works on the refreshed data.
    if (!t.blind) {
        if (ai.side_step.dirty) ai.side_step.refresh(unit);
        if (ai.side_step.data && t.phase == 1 && t.tempo == 1) ai.side_step.data->roll(unit, player, ai.side_step.random_key);
        if (ai.back_step.dirty) ai.back_step.refresh(unit);
        if (ai.back_step.data && t.tempo == 1 && static_cast<uint32_t>(ai.last_back_step) + 2u < enemy_turn)
            ai.back_step.data->roll(unit, player, ai.back_step.random_key);
        if (const int32_t r = counter_skill(orders, act_action, unit, t.phase); r != 0) return r;
    }

    t.skill_ok = args.skill_first && t.tempo >= 1 && passive25_free(unit);
    // In phase 2 a unit that has moved needs a passive-27 row with a first parameter of 0 or less
    // to use a skill.
    if (t.skill_ok && t.phase == 2 && ai.moved) t.skill_ok = has(unit, 27) && passive27_allows(unit);
    t.reserve_bit = (unit.enemy_byte() & 0x02) != 0;
    if (const int32_t r = skill_first(t, enemy_turn); r != 0) return r;

    if (!may_walk) return t.deferred_skill();
    log_t& log = unit.log();
    // Rest holds the unit in place; without passive 28 it is ended here, and the unit may walk in
    // this same turn.
    if (log.rest != 0 && !has(unit, 28)) log.rest = 0;
    if (log.rest != 0) return t.deferred_skill();
    if (!can_act(unit)) return t.deferred_skill();
    // Walking starts at tempo 2. Below that, a timid unit that could otherwise walk ends its
    // command with the put-off skill unused.
    if (t.tempo < 2) return t.bold ? t.deferred_skill() : 0;

    // Fills the map, room and targets that the stages below read, so it has to come before them.
    perceive(t);
    if (t.blind && blind_step(t)) return -1;
    t.alert = on_alert(*system);
    if (!t.blind)
        if (const int32_t r = sighted_moves(t); r != 0) return r;
    return walk_route(t);
}

}  // namespace dunvel::battle::logic
