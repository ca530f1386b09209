// The player's input to the battle main object: the key and mouse latches,
// the modifiers (turn mode, the auto-face press, the diagonal lock), the
// command request and its building, the facing, the menus and skill keys,
// the pointer feedback over the field, and the question boxes that end a
// floor.
//
// Names of the rules used here: the step direction of a walk is
// `logic::slide_direction`; the hover search is `logic::find_unit_at_point`
// over the plain attack's reach (a single-target basic action) or
// `logic::find_unit_by_visitor` over the action's shape; the searches by
// target class are `logic::find_target_unit` over the basic action's reach
// in one direction (`logic::attack_reach_cells_dir`).
#include "battle/main/battle_main.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"

#include "battle/system/screen_actors.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_run.h"
#include "data/bt_text.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/floor_setup.h"
#include "battle/main/dungeon_io.h"
#include "battle/main/keycfg.h"
#include "battle/main/main_links.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/reach_tests.h"
#include "battle/floor/stratum_grid.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "engine/core.h"
#include "engine/core_services.h"
#include "engine/debugdraw.h"
#include "engine/hook_slot.h"
#include "engine/input.h"
#include "platform/win32.h"

#include <cmath>
#include <limits>
#include <utility>

namespace dunvel::battle {

namespace {

// A latched press, skill, shortcut or cell older than this when it is taken counts as no input. It
// is cleared all the same.
constexpr double kLatchSeconds = 0.3;
constexpr double kFirstStepDelay = 0.05;
constexpr double kTurnDelay = 0.1;
constexpr double kHighlightDelay = 0.1;
constexpr uint32_t kHighlightColour = 0xFFFFD680u;
constexpr int32_t kFirstSkillKey = 0x10000050;
// Added to the atan2 angle in direction_between, so that a point straight toward smaller y gives
// angle 0: atan2(-1, 0) is -1.5708, and the sum is 0.
constexpr float quarter_turn = 1.5707964f;

// The battle's own links: an exit's question ends the floor through the main
// object, and the menus and skill keys act through the dungeon's item-action
// interface. The camp opens its facilities.
main_links_t own_links() {
    // open_facility stays empty here. Until a set of links that fills it is installed,
    // open_facility_node returns an empty node and open_menu_node opens nothing.
    main_links_t links;
    links.make_io = [](main_t& main) -> std::shared_ptr<field_io_i> { return make_io_for(*main.system, main); };
    links.leave_floor = &main_t::leave_floor;
    links.leave_floor_animated = &main_t::leave_floor_animated;
    return links;
}

// The predicate accepts a set of links with just one member filled, so every use of g_links.get()
// tests the member it calls first.
dunvel::hook_slot<main_links_t> g_links{"battle/main/main_links.main_links", own_links(), [](const main_links_t& l) {
    return l.make_io || l.open_facility || l.leave_floor || l.leave_floor_animated;
}};

bool button_held(size_t i) { return (input_services::devices().mouse_buttons[i] & 0x80) != 0; }
// True only for the sample in which the button changes: the high bit is set now and was clear in
// the previous sample. A caller that skips that sample misses the press.
bool button_went_down(size_t i) {
    const auto& d = input_services::devices();
    return (d.mouse_buttons[i] & 0x80) && !(d.mouse_buttons_previous[i] & 0x80);
}
bool button_released(size_t i) {
    const auto& d = input_services::devices();
    return !(d.mouse_buttons[i] & 0x80) && (d.mouse_buttons_previous[i] & 0x80);
}
bool key_went_down(int key) {
    const auto& d = input_services::devices();
    return (d.keys[key] & 0x80) && !(d.keys_previous[key] & 0x80);
}

data::KEYCFG::enables_t enables_of(system_t& system) {
    const auto& debug = core_of(system).debug();
    return data::KEYCFG::device_enables(!(debug && debug->debug_key()));
}

// The unit's z axis becomes the rectangle's second axis. As in the unit's own area, the far edges
// lie outside: a unit on the single cell (4, 7) has x 4 to 5 and z 7 to 8.
h_rect_t<int> rect_of(const unit::rect_t& area) { return {area.x0, area.z0, area.x1, area.z1}; }

// Two screen points are the same place; two unknown ones count as the same.
bool same_point(horizontal_t<float> a, horizontal_t<float> b) {
    // NaN is unequal to itself, so without the isnan test a pointer with no known place would
    // count as moved on every comparison.
    const auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.x, b.x) && same(a.y, b.y);
}

// The direction 0..7 from one grid point toward another; -1 for none.
int32_t direction_between(horizontal_t<float> from, horizontal_t<float> to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    // Two equal points have no direction, and atan2(0, 0) would still give an angle, so they are
    // refused here. NaN coordinates are refused too, which lets callers pass a point they could
    // not work out.
    if (std::isnan(dx) || std::isnan(dy) || (dx == 0.0f && dy == 0.0f)) return -1;
    return stratum::angle_to_dir(std::atan2(dy, dx) + quarter_turn);
}

// The floor the battle stands on; null without one.
stratum::implement_t* floor_of(system_t& system) {
    return floor_map_of(system) && floor_map_of(system)->map ? floor_map_of(system)->map.get() : nullptr;
}

// Sub-steps a delay counts: five while the battle would fast-forward, else one.
int delay_steps(bool fast) { return fast ? 5 : 1; }

bool always_skip() {
    services_i* s = services();
    return s && s->always_skip();
}

}  // namespace

// ---- Process-wide records ----

hold_walk_t& hold_walk() {
    // One record for the whole process, so a hold outlives the main object that sampled it. Code
    // that stops reading input has to end the hold through let_go.
    static hold_walk_t record;
    return record;
}

// The earliest clock time of the next step walked with the left button held. Zero means that this
// press has not stepped yet; read_command_request puts it back to zero whenever the button is up.
double& mouse_walk_time() {
    static double time = 0.0;
    return time;
}

// Books the next step of a hold that has just stepped. A first_time of zero marks the first step,
// which waits kFirstRepeatDelay; later ones wait kHeldStepGap. Clearing held means that
// sample_hold must see the direction down again before may_step can pass.
void hold_walk_t::schedule_repeat(double now, bool fast_forward, int k) {
    held = false;
    const bool first = first_time == 0.0;
    if (first) first_time = now;
    // Under fast-forward, first_time is moved ahead at each step, and may_step refuses until the
    // clock has passed it. With k at 5 the first step moves it to now + 5 * kSubStep + 0.05.
    if (fast_forward) first_time += k * kSubStep + kFirstStepDelay;
    repeat_time = now + (first ? kFirstRepeatDelay : kHeldStepGap);
}

// An owed tap passes whatever the clocks say, because its key is already up. A real hold must pass
// all three times; the slack lets a step through when rounding leaves the clock a hair short of
// its due time.
bool hold_walk_t::may_step(double now) const {
    if (tap_owed) return true;
    return held && now + kClockSlack >= next_time && now > first_time && now + kClockSlack >= repeat_time;
}

// Ends a hold and decides whether it still owes one step: it must have begun as a press, have a
// direction and have taken no step yet. As pressed is cleared below, a second call drops the debt,
// so the tap has to be used in the same read_command_request call that earned it.
void hold_walk_t::let_go(double now, bool may_owe) {
    // A release read within the press's own frame is no tap of a player's.
    tap_owed = may_owe && pressed && first_time == 0.0 && direction >= 0 && now > press_time + kClockSlack;
    first_time = next_time = repeat_time = 0.0;
    held = false;
    pressed = false;
}

main_links_t set_main_links(main_links_t links) { return g_links.set(std::move(links)); }

const main_links_t& main_links() { return g_links.get(); }

// ---- Small helpers ----

bool main_t::accepts_input(const advance_info& info) const {
    return turn.active_flag && turn.no_result && info.accept_input;
}

// Makes the next update_hover_target see a changed cell and search again although the pointer has
// not moved. Call it after anything that changes what lies under a resting pointer.
void main_t::reset_hover_cache() {
    direction_state.hover_cell[0] = stratum::no_cell_coord;
    direction_state.hover_cell[1] = stratum::no_cell_coord;
}

// While the floor does not accept input the latch is left alone, so a press made just before the
// floor is ready can still count. Once input is accepted the latch is emptied even when too old:
// latched at 10.0, it is used at 10.2 but dropped at 10.4.
main_t::key_result_t main_t::take_latch(index_latch_t& latch, const advance_info& info) {
    if (!accepts_input(info)) return {};
    key_result_t result;
    if (main_clock() - latch.time <= kLatchSeconds) result = {latch.value, latch.flag != 0};
    latch.value = 0;
    latch.flag = 0;
    return result;
}

bool main_t::take_press_latch(press_latch_t& latch, const advance_info& info) {
    if (!accepts_input(info)) return false;
    const bool pressed = latch.value.pressed && main_clock() - latch.time <= kLatchSeconds;
    latch.value = {};
    return pressed;
}

int32_t main_t::take_cell_latch(const advance_info& info) {
    if (!accepts_input(info)) return -1;
    const int32_t cell = main_clock() - latches.cell.time <= kLatchSeconds ? latches.cell.cell : -1;
    // Cleared to -1, not to zero, because 0 is the number of a real cell.
    latches.cell.cell = -1;
    latches.cell.flag = 0;
    return cell;
}

// Looks at one cell only, a step from the near corner of the player's area. From corner (4, 7)
// with an offset of (1, 0) it tests (5, 7), and a unit with x 5 to 7 and z 7 to 8 covers it. A
// direction outside 0..7 finds nobody.
bool main_t::present_unit_beside(const unit::unit_t& player, int32_t direction) const {
    if (direction < 0 || direction > 7) return false;
    const unit::rect_t& area = player.cell_area();
    const horizontal_t<int> step = stratum::dir_offset(direction);
    const int32_t x = area.x0 + step.x, z = area.z0 + step.y;
    // With this passive, units that do not report themselves present count as well, so a walk into
    // one becomes a stay.
    const bool sees_all = player.has_passive(info::passive{0x85});
    for (const auto& [id, u] : units_of(*system)) {
        if (!u || u.get() == &player) continue;
        const unit::rect_t& at = u->cell_area();
        if (x < at.x0 || x >= at.x1 || z < at.z0 || z >= at.z1) continue;
        if (sees_all || u->is_present()) return true;
    }
    return false;
}

// The zero wait gives the caller a link of its own on the sub driver, behind which further
// commands can be pushed in order.
push_target_t main_t::new_chain() { return screen.lanes->sub_driver()->push(screen.lanes->wait_time(0.0)); }

// ---- Modifiers ----

void main_t::update_modifiers(const advance_info& info) {
    const data::KEYCFG::enables_t enables = enables_of(*system);
    const input_info::direction_t* turn_only = info.cursor ? &info.cursor->right_stick : nullptr;
    // The right stick alone puts the player in turn mode, and it drops any auto-face press so that
    // one push cannot ask for two facings.
    if (turn_only && turn_only->event != 0) {
        modifiers.turn_mode = true;
        modifiers.auto_face = {};
    } else {
        data::KEYCFG::overlapable_t* first = keycfg->binding(6);
        const bool fourth = button_held(3);
        modifiers.turn_mode = first ? first->hold_test_any(enables, fourth) : fourth;
        modifiers.auto_face = {};
        if (auto* second = keycfg->binding(6, true)) {
            // turn_mode has to be settled before this line: the fourth mouse button forces an
            // auto-face press only in the sample in which it goes down, and only while it also
            // gives turn mode.
            const auto hit = second->test_action(enables, modifiers.turn_mode && button_went_down(3));
            modifiers.auto_face = {static_cast<uint8_t>(hit.hit), static_cast<uint8_t>(hit.via_overlap)};
        }
    }
    data::KEYCFG::overlapable_t* five = keycfg->binding(5);
    // The lock lets only odd directions through. Each user tests this with direction & 1, since
    // the diagonals have the odd numbers.
    modifiers.diagonal_lock = five && five->hold_test_any(enables, false);
}

// ---- The hover target ----

void main_t::update_hover_target() {
    direction_state_t& ds = direction_state;
    const horizontal_t<int> cell = pointer->cell;
    // The search runs only when the pointer enters another cell. A unit that moves under a resting
    // pointer is noticed after reset_hover_cache, not before.
    if (cell.x == ds.hover_cell[0] && cell.y == ds.hover_cell[1]) return;
    ds.hover_cell[0] = cell.x;
    ds.hover_cell[1] = cell.y;
    // Cleared before the early returns below, so a hidden pointer, a missing player or an empty
    // search leaves no old rectangle that a click could act on.
    ds.hover_valid = false;
    if (!input_info::cursor_owners().shown()) return;
    const auto player = party_of(*system).current_player_unit();
    if (!player) return;
    const unit::rect_t& area = player->cell_area();
    // The player's own cells are tested before the target search, so that pointing at the player
    // means a stay and never an action.
    if (cell.x >= area.x0 && cell.x < area.x1 && cell.y >= area.z0 && cell.y < area.z1) {
        ds.hover_valid = true;
        ds.hover_on_self = true;
        ds.hover_rect[0] = area.x0, ds.hover_rect[1] = area.z0, ds.hover_rect[2] = area.x1, ds.hover_rect[3] = area.z1;
        return;
    }
    std::shared_ptr<unit::unit_t> found;
    if (player->basic_action_record().flag) {
        found = logic::find_unit_at_point(cell, 1, logic::attack_reach_cells(*player), std::nullopt, *player);
    } else {
        logic::rangeinf_t* entry = logic::rangeinf_t::find(logic::attack_request(*player), area.x1 - area.x0);
        found = logic::find_unit_by_visitor(cell, 1, true, entry, std::nullopt, *player);
    }
    // A hidden unit is treated as empty ground: it gets no frame, no cursor and no turn toward it.
    if (!found || found->is_hidden()) return;
    unit::rect_t at = found->cell_area();
    // A unit that is held takes the rectangle of the link holding it, so the frame and the
    // direction worked out from its centre follow that area and not the unit's own cells.
    if (const auto link = found->held_by().lock()) at = unit::hug_rect(*link);
    ds.hover_valid = true;
    ds.hover_on_self = false;
    ds.hover_rect[0] = at.x0, ds.hover_rect[1] = at.z0, ds.hover_rect[2] = at.x1, ds.hover_rect[3] = at.z1;
}

// ---- The held direction ----

void main_t::sample_hold(const advance_info& info, bool automatic) {
    hold_walk_t& hold = hold_walk();
    const input_info::direction_t* held = info.cursor ? &info.cursor->direction : nullptr;
    // Turn mode passes automatic as false, so switching it on in the middle of a walk ends the
    // hold through let_go, without an owed step.
    if (automatic && awaits_input() && held && held->event != 0 && held->index >= 0) {
        hold.direction = held->index;
        hold.kind = held->event;
        hold.angle = held->angle;
        hold.held = true;
        hold.tap_owed = false;
        // A next_time of zero means the hold is new. The first-step delay is set only then; set on
        // every sample, it would move ahead of the clock and the walk would never start.
        if (hold.next_time == 0.0) {
            // A hold the floor saw begin is a press, owed its step however
            // soon it ends; one already down when the floor came to wait is not.
            hold.pressed = held->event == 2;
            hold.press_time = main_clock();
            // Under fast-forward the delay counts five sub-steps in place of one, so the first
            // step is due at now + 0.05 + 5 * kSubStep. With always_skip on it stays at one.
            const int k = delay_steps(!always_skip() && input_info::is_fast_forward_held());
            hold.next_time = main_clock() + kFirstStepDelay + k * hold_walk_t::kSubStep;
        }
        return;
    }
    hold.let_go(main_clock(), automatic && awaits_input());
}

// This is no plain query: when it accepts a direction it also hides the pointer and drops the
// hover cache. Call it only when the returned direction will be used.
int32_t main_t::held_direction(const hold_walk_t& record, bool immediate) {
    if (record.direction < 0 || record.kind == 0) return -1;
    // An event of kind 2 passes at once. Other kinds wait until 0.1 seconds after the last step or
    // turn, so a direction still held does not turn the player again straight away.
    if (record.kind != 2 && !(main_clock() > walk.last_move_time + kTurnDelay)) return -1;
    if (!immediate && modifiers.diagonal_lock && !(record.direction & 1)) return -1;
    input_info::cursor_owners().hide_pointer();
    reset_hover_cache();
    return record.direction;
}

// ---- The command request ----

main_t::command_request_t main_t::read_command_request(advance_info& info) {
    // The sources are tried in a fixed order: act key, stay key, held direction, click on a
    // target, left button held. The first that answers returns, and the later ones are not read in
    // that call.
    const bool left_held = button_held(0);
    // Done before the busy check, so a button released while the floor is busy still ends its walk
    // and the next press starts with the first-step delay.
    if (!left_held) mouse_walk_time() = 0.0;
    const auto player = party_of(*system).current_player_unit();
    if (!accepts_input(info) || !player) {
        if (!left_held) commands.last_command_kind = 0;
        // A direction let go while the floor is busy ends its hold all the
        // same: pressed again, it waits the first-step delay, however few
        // frames the floor happened to wait for input in between.
        const input_info::direction_t* held = info.cursor ? &info.cursor->direction : nullptr;
        if (!held || held->event == 0 || held->index < 0) hold_walk().let_go(main_clock(), false);
        return {};
    }
    const double now = main_clock();
    // Must come before may_step below, which judges the record this call refreshes. It also clears
    // a tap left over from an earlier call that returned before using it.
    sample_hold(info, !modifiers.turn_mode);
    const data::KEYCFG::enables_t enables = enables_of(*system);

    // The act key: on a device without a stay key of its own, action 1 or 3
    // held with it makes a stay.
    bool act = take_press_latch(latches.act, info);
    data::KEYCFG::overlapable_t* act_key = keycfg->binding(2);
    if (!act && act_key) act = act_key->hold_test_any(enables, false);
    data::KEYCFG::overlapable_t* stay_key = keycfg->binding(4);
    // This branch returns in every case, so the act key wins over a stay key or a direction held
    // with it.
    if (act) {
        for (const int device : {1, 2}) {
            if (stay_key && stay_key->code(device) != 0) continue;
            for (const int id : {1, 3})
                if (auto* b = keycfg->binding(id); b && b->hold_test(device, enables, false))
                    return {kStayRequest, -1};
        }
        return {kActRequest, -1};
    }
    // The stay key.
    if (stay_key) {
        for (const int device : {1, 2})
            if (stay_key->code(device) != 0 && stay_key->hold_test(device, enables, false)) return {kStayRequest, -1};
    }

    // A held direction walks.
    hold_walk_t& hold = hold_walk();
    if (!modifiers.turn_mode && hold.may_step(now)) {
        // The press has its answer here, a step, a stay facing the unit in
        // the way or nothing against a wall: its release owes no more. A
        // step a tap owes is its hold's only one, taken or not.
        hold.pressed = false;
        const bool owed = std::exchange(hold.tap_owed, false);
        // The direction walked can differ from the one held, and -1 means there is no step to
        // take. The diagonal lock is tested on the result, not on the key.
        const int32_t direction = logic::slide_direction(*player, hold.direction, hold.angle);
        if (direction != -1 && (!modifiers.diagonal_lock || (direction & 1))) {
            input_info::cursor_owners().hide_pointer();
            reset_hover_cache();
            // An owed tap has no key down to repeat, so its times stay cleared and the next press
            // starts afresh. A real hold books its repeat.
            if (owed)
                hold.let_go(now, false);
            else
                hold.schedule_repeat(now, input_info::is_fast_forward_held(),
                                     delay_steps(!always_skip() && awaits_input()));
            return {kMoveRequest, direction};
        }
        if (present_unit_beside(*player, hold.direction)) {
            // Facing the unit in the way must not also fire the actions
            // that share the walk's keys.
            for (const int id : {3, 1})
                if (auto* b = keycfg->binding(id)) b->set_overlap_states(-1, data::KEYCFG::overlapable_t::kSuppressed);
            input_info::cursor_owners().hide_pointer();
            // Dropped because the stay below already carries the direction. Left in place,
            // read_facing_request would answer the same press a second time.
            walk.blocked_direction.reset();
            reset_hover_cache();
            return {kStayRequest, hold.direction};
        }
        // The walk met something that is not a unit. A copy of the hold is left for
        // read_facing_request, which turns the player toward it; a copy, because the shared record
        // goes on changing with the keys.
        if (hold.direction != -1 && (!modifiers.diagonal_lock || (hold.direction & 1)))
            walk.blocked_direction = std::make_unique<hold_walk_t>(hold);
    }

    // A click on a target acts toward it.
    const direction_state_t& ds = direction_state;
    // Taking the latch uses up the click even when the conditions below refuse it, so a refused
    // click cannot fire in a later call.
    const int32_t clicked = take_cell_latch(info);
    // A button press that already gave a walk or a stay cannot turn into an action halfway.
    // Besides a hovered target, turn mode accepts a click on an empty cell, which acts in that
    // direction.
    if (clicked != -1 && (commands.last_command_kind == 0 || commands.last_command_kind == kSkillKind) &&
        ((ds.hover_valid && !ds.hover_on_self) || (modifiers.turn_mode && !ds.hover_valid))) {
        const unit::rect_t& area = player->cell_area();
        const h_rect_t<int> hover{ds.hover_rect[0], ds.hover_rect[1], ds.hover_rect[2], ds.hover_rect[3]};
        horizontal_t<float> point{pointer_t::nan, pointer_t::nan};
        bool has_point = false;
        // With the pointer feedback aimed at a unit, the centre of its whole rectangle gives the
        // direction, so a click on the edge of a large unit still faces its middle.
        if (!ds.cursor_idle && !ds.pointer_nodes.empty() && hover != rect_of(area)) {
            point = h_rect_center(hover);
            has_point = true;
        } else if (left_held || stratum::to_grid_no(pointer->cell) == clicked) {
            // The latch may be up to 0.3 seconds old. With the button already up, the pointer's
            // cell counts only when it is still the clicked one.
            point = stratum::point_to_float(pointer->cell);
            has_point = true;
        }
        if (has_point) {
            const int32_t direction = direction_between(h_rect_center(rect_of(area)), point);
            // The turn comes before the act request so that the action goes toward the click. When
            // no direction comes out, the act still follows, in the present facing.
            if (direction != -1) turn_player(direction, true);
            return {kActRequest, -1};
        }
    }

    if (!left_held) {
        commands.last_command_kind = 0;
        return {};
    }

    // The left button held.
    if (commands.last_command_kind == 0 && !(pointer->valid && button_went_down(0))) return {};
    // What this press of the button has already led to. While it stays down it can only go on with
    // the same sort of command: a walk that reaches the player's own cell does not become a stay.
    const int32_t kind = commands.last_command_kind;
    if (button_held(1)) return (kind == 0 || kind == kSkillKind) ? command_request_t{kActRequest, -1} : command_request_t{};
    if (ds.hover_valid && ds.hover_on_self)
        return (kind == 0 || kind == kStayKind) ? command_request_t{kStayRequest, -1} : command_request_t{};
    if (pointer->direction != -1 && !modifiers.turn_mode && now + hold_walk_t::kClockSlack >= mouse_walk_time()) {
        // A press that began as a stay does not walk; it starts as refused, so it can only go on
        // staying against a unit in the pointer's direction.
        bool refused = kind == kStayKind;
        if (kind == 0 || kind == kMoveKind || kind == kEventKind) {
            const int32_t direction = logic::slide_direction(*player, pointer->direction, pointer->angle);
            if (direction != -1 && (!modifiers.diagonal_lock || (direction & 1))) {
                input_info::cursor_owners().show_pointer();
                // The first step of a press waits the first-step delay, every
                // later one the repeat gap, both in game time.
                if (mouse_walk_time() == 0.0)
                    mouse_walk_time() =
                        now + kFirstStepDelay + delay_steps(!always_skip() && awaits_input()) * hold_walk_t::kSubStep;
                else
                    mouse_walk_time() = now + hold_walk_t::kRepeatGap;
                return {kMoveRequest, direction};
            }
            refused = true;
        }
        // A step that was not possible becomes a stay only with a unit in the way. Against a wall
        // the held button gives nothing.
        if (refused && present_unit_beside(*player, pointer->direction)) return {kStayRequest, -1};
    }
    return {};
}

// ---- Building the command ----

bool main_t::build_command(advance_info& info, const command_request_t& request) {
    // Disarms a right button that is still down, so its release after a command does not open the
    // menu in read_menu_key.
    latches.secondary = false;
    const auto player = party_of(*system).current_player_unit();
    if (!player) return false;
    switch (request.kind) {
    case kMoveRequest: {
        // A refused step opens a notice, which joins the wait list, and returns false before any
        // walk time is written, so just_acted is left as it was.
        if (!logic::can_act(*player)) {
            const int32_t id = player->kind_has_id(0x24000007) ? 0x8a : 0x89;
            wait_list.push_back(screen.main->open_notice(btText::text(0, id)));
            core_services::sound().play("se001", 1.0f);
            return false;
        }
        walk.last_move_time = main_clock();
        walk.blocked_direction.reset();
        // The token is made once and kept by the presentation. The callback gets only a weak
        // reference, so it does not keep the token alive by itself.
        if (!presentation_of(*system).move_token) presentation_of(*system).move_token = std::make_shared<int32_t>(0);
        (void)screen.lanes->sub_driver()->push(
            screen.main->make_global_register_callback(std::weak_ptr<const void>(presentation_of(*system).move_token)));
        act::order_list_t orders;
        run_command(orders, *player, player->take_repeat(), &info, request.argument);
        break;
    }
    case kStayRequest: {
        act::order_list_t orders;
        run_stay_command(orders, *player, player->take_repeat(), &info, request.argument);
        break;
    }
    case kActRequest:
        // Unlike a refused step, this refusal is silent. Past this test the result of
        // run_act_command is ignored, and the request counts as acted.
        if (!logic::passive25_free(*player)) return false;
        (void)run_act_command(*player, player->take_repeat(), &info);
        break;
    default: return false;
    }
    latches.just_acted = true;
    return true;
}

// ---- Facing ----

main_t::facing_request_t main_t::read_facing_request(advance_info& info) {
    // Stored before any early return, so the pointer's movement is measured from one call to the
    // next and not from the last time the floor waited for input.
    const horizontal_t<float> previous = pointer->previous_screen;
    pointer->previous_screen = pointer->screen;
    if (!(turn.active_flag && turn.no_result)) return {};
    if (info.accept_input) {
        if (modifiers.turn_mode && info.cursor) {
            const input_info::direction_t& held = info.cursor->direction;
            walk.blocked_direction.reset();
            hold_walk_t record;
            record.direction = held.index;
            record.kind = held.event;
            if (const int32_t d = held_direction(record, false); d >= 0) return {d, false};
        }
        if (walk.blocked_direction) {
            const hold_walk_t record = *walk.blocked_direction;
            // A blocked walk is answered once. It is cleared before the test, so a refusal by
            // held_direction drops it until read_command_request stores another.
            walk.blocked_direction.reset();
            if (const int32_t d = held_direction(record, false); d >= 0) return {d, false};
        }
        if (info.cursor) {
            const input_info::direction_t& turn_only = info.cursor->right_stick;
            hold_walk_t record;
            record.direction = turn_only.index;
            record.kind = turn_only.event;
            // Passing true lets the right stick face any direction under the diagonal lock. The
            // turn delay still applies.
            if (const int32_t d = held_direction(record, true); d >= 0) return {d, false};
        }
    }

    // Auto-face: the first class with a target decides.
    const auto player = party_of(*system).current_player_unit();
    if (modifiers.auto_face.pressed && player && !player->kind_has_id(0x24000006)) {
        const int32_t facing = player->dir();
        const unit::rect_t& area = player->cell_area();
        const horizontal_t<float> centre = h_rect_center(rect_of(area));
        for (const int32_t target_class : {8, 7, 1}) {
            int32_t first = -1, nearest = -1, hits = 0;
            float best = std::numeric_limits<float>::infinity();
            for (int32_t i = 1; i <= 8; ++i) {
                // Starts one step past the present facing and ends on it: facing 6 tries 7, 0, 1
                // and so on up to 6. Repeated presses therefore go round the targets in place of
                // staying on the first.
                const int32_t d = (facing + i) % 8;
                const auto target = logic::find_target_unit(*player, target_class, true,
                                                            logic::attack_reach_cells_dir(*player, d), std::nullopt,
                                                            logic::is_holding(*player));
                if (!target) continue;
                ++hits;
                if (first == -1) first = d;
                const horizontal_t<int> step = stratum::dir_offset(d);
                const horizontal_t<float> beside{centre.x + static_cast<float>(step.x),
                                                 centre.y + static_cast<float>(step.y)};
                const horizontal_t<float> at = h_rect_center(rect_of(target->cell_area()));
                // The squared distance from the target's centre to the point one step out in this
                // direction. The root is not needed, as the values are only compared, and the
                // strict test below keeps the earlier direction on a tie.
                const float distance = (at.x - beside.x) * (at.x - beside.x) + (at.y - beside.y) * (at.y - beside.y);
                if (distance < best) {
                    best = distance;
                    nearest = d;
                }
            }
            if (hits == 0) continue;
            input_info::cursor_owners().hide_pointer();
            reset_hover_cache();
            // When all eight directions hit, the first is simply facing + 1 and says nothing about
            // where the target stands, so the nearest one is used.
            return {hits == 8 ? nearest : first, false};
        }
    }

    // The pointer, once it moved and rests over nothing.
    const int32_t pointed = pointer->direction;
    // The pointer must have moved since the last call. A resting one would otherwise turn the
    // player back right after a key had turned them away. The true in the result marks a facing
    // that came from the pointer.
    if (pointed != -1 && !same_point(pointer->screen, previous) && input_info::cursor_owners().shown() &&
        direction_state.cursor_idle && (!modifiers.diagonal_lock || (pointed & 1)))
        return {pointed, true};
    return {};
}

void main_t::turn_player(int32_t direction, bool reset_hover) {
    // Written even when the facing does not change, so held directions wait out the turn delay
    // after every call.
    walk.last_move_time = main_clock();
    walk.blocked_direction.reset();
    const auto player = party_of(*system).current_player_unit();
    if (player && direction >= 0 && direction <= 7 && player->dir() != direction) {
        player->set_dir(direction);
        // update_turn_overlay leaves an overlay that is already up alone, so its arrow has to be
        // replaced here or it would keep the old direction.
        if (overlays.turn_overlay) {
            if (stratum::implement_t* map = floor_of(*system))
                overlays.turn_overlay->second = map->make_grid_dir(rect_of(player->cell_area()), direction);
        }
        // The unit's facing has already changed in the rules. The visible turn is queued behind
        // whatever the actor is still doing.
        const uint32_t id = player->id();
        (void)screen.lanes->wait_actor(id)->push(screen.actors->turn(id, direction, 0, 0));
        // One coordinate is enough: update_hover_target skips its search only when both match.
        if (reset_hover) direction_state.hover_cell[0] = stratum::no_cell_coord;
    }
    // Remembers where the pointer was at this turn. update_pointer_nodes does not turn the player
    // toward a hovered target again until the pointer leaves this place.
    direction_state.turn_pointer[0] = pointer->screen.x;
    direction_state.turn_pointer[1] = pointer->screen.y;
}

// ---- Menus and keys ----

main_t::key_result_t main_t::read_menu_key(advance_info& info, bool sample) {
    if (!sample) {
        const bool pressed = take_press_latch(latches.menu, info);
        return {pressed ? 1 : 0, false};
    }
    // Read before the next line clears the latch, since a release has to know whether its press
    // was armed. The right button opens the menu on release, and only when its press began over
    // the field and no command came in between.
    const bool was_latched = latches.secondary;
    if (!button_held(1)) latches.secondary = false;
    bool force = false;
    if (pointer->valid) {
        if (was_latched && button_released(1))
            force = true;
        else if (!was_latched && button_went_down(1))
            latches.secondary = true;
    }
    // Escape works whatever the menu binding is. It goes in as a forced press, so with a binding
    // present it still passes through test_action.
    if (key_went_down(VK_ESCAPE)) force = true;
    data::KEYCFG::overlapable_t* menu = keycfg->binding(7);
    const data::KEYCFG::test_result_t hit =
        menu ? menu->test_action(enables_of(*system), force) : data::KEYCFG::test_result_t{force, false};
    if (!hit.hit) return {};
    // In turn mode a hit gives 0, which is also what the latch path gives for no press, but
    // via_overlap is still handed on.
    return {modifiers.turn_mode ? 0 : 1, hit.via_overlap};
}

std::weak_ptr<const void> main_t::open_facility_node(int32_t id, int32_t argument, std::shared_ptr<field_io_i>& io) {
    latches.secondary = false;
    ++command_serial();
    // Made before the facility because open_facility takes it. It goes back through the reference
    // so that open_camp_menu can put its caption on the same interface.
    io = g_links.get().make_io ? g_links.get().make_io(*this) : nullptr;
    return g_links.get().open_facility ? g_links.get().open_facility(id, argument, io) : std::weak_ptr<const void>{};
}

void main_t::open_camp_menu(advance_info& info) {
    std::shared_ptr<field_io_i> io;
    const std::weak_ptr<const void> node = open_facility_node(1, 0, io);
    if (const auto live = node.lock()) {
        if (io) {
            io->show_caption_for(node);
        } else {
            // Entry 7 exists only when the list holds at least eight values. A shorter list gives
            // floor 0, not a read past the end.
            const int32_t serial = data::ivalues().value.size() >= 8 ? data::ivalue(7) : 0;
            (void)screen.lanes->main_driver()->push(screen.run->show_caption(floor_name(serial), live));
        }
    }
    (void)open_menu_node(&info, node);
}

void main_t::open_shortcut_menu(advance_info& info, int32_t index) {
    std::shared_ptr<field_io_i> io;
    (void)open_menu_node(&info, open_facility_node(10, index, io));
}

main_t::key_result_t main_t::read_shortcut_key(advance_info& info, bool sample) {
    if (!sample) return take_latch(latches.shortcut, info);
    const data::KEYCFG::enables_t enables = enables_of(*system);
    for (int i = 0; i < data::KEYCFG::kShortcutCount; ++i) {
        data::KEYCFG::overlapable_t& binding = keycfg->shortcuts[i];
        const data::KEYCFG::test_result_t hit = binding.press_test(1, enables.keyboard);
        binding.track_overlaps(1, enables.keyboard, false);
        // Slots are reported from 1, so that 0 can stand for no key.
        if (hit.hit) return {i + 1, hit.via_overlap};
    }
    const int state = input_info::pad_state();
    if (state != 1 && state != 2) return {};
    const auto& d = input_services::devices();
    // Pad state 1 reaches slots 1 to 5 and state 2 slots 6 to 10. In state 2, button 2 gives 5 + 2
    // + 1 = 8, while buttons 4 and 5 both give 10.
    const int32_t base = state == 1 ? 0 : 5;
    for (unsigned button = 0; button < 4; ++button)
        if (d.IsPadTriggered(button)) return {base + static_cast<int32_t>(button) + 1, false};
    if (d.IsPadTriggered(4) || d.IsPadTriggered(5)) return {base + 5, false};
    return {};
}

bool main_t::open_menu_node(advance_info* info, const std::weak_ptr<const void>& node) {
    // A node that never opened must not reach the wait list or mark the turn as acted. Callers may
    // therefore pass on whatever an open call returned without testing it.
    if (node.expired()) return false;
    core_of(*system).add_boost_blocker(node);
    wait_list.push_back(node);
    // A menu the player asked for has an input record to finish. One opened by an event passes
    // null and only plays the opening sound.
    if (info)
        finish_input(info, true);
    else
        core_services::sound().play("se001", 1.0f);
    latches.just_acted = true;
    return true;
}

bool main_t::open_event_menu_node(const std::weak_ptr<const void>& node) { return open_menu_node(nullptr, node); }

void main_t::open_manual(advance_info& info) { (void)open_menu_node(&info, screen.main->open_manual()); }

main_t::key_result_t main_t::read_skill_key(advance_info& info, bool sample) {
    if (!sample) return take_latch(latches.skill, info);
    const data::KEYCFG::enables_t enables = enables_of(*system);
    for (int i = 0; i < 3; ++i) {
        data::KEYCFG::overlapable_t* binding = keycfg->binding(12 + i);
        if (!binding) continue;
        const data::KEYCFG::test_result_t hit = binding->test_action(enables, false);
        // With Shift held the keys use the second row of skills; with Ctrl
        // and Shift the first key uses the skill after that row.
        if (hit.hit) {
            // Shift with the third key gives 0x10000050 + 3 + 2 = 0x10000055, and Ctrl and Shift
            // with the first gives 0x10000056. Ctrl matters only together with Shift and only on
            // the first key.
            const int row = input_info::is_shift_held() ? (input_info::is_control_held() && i == 0 ? 6 : 3) : 0;
            return {kFirstSkillKey + row + i, hit.via_overlap};
        }
    }
    return {};
}

bool main_t::use_skill_key(advance_info& info, int32_t skill_id) {
    latches.secondary = false;
    // The last record whose id is not above the key's: the rows just below
    // the next id.
    info::skillinf_t record;
    // The search below uses skill_id + 1, which would overflow for the largest value; that id is
    // left without a record.
    if (skill_id != std::numeric_limits<int32_t>::max()) {
        auto& table = info::skill_table();
        const auto all = table.records();
        // With records 10, 20 and 30, key 25 looks up 26, lands on 30 and takes 20, the one before
        // it. A key below 10 lands on the first record and finds nothing. This relies on the table
        // being sorted by id.
        const auto above = table.equal_range(skill_id + 1).begin();
        if (above != all.begin()) record = *(above - 1);
    }
    if (record) {
        ++command_serial();
        const std::shared_ptr<field_io_i> io = g_links.get().make_io ? g_links.get().make_io(*this) : nullptr;
        if (io && io->skill_usable(record) && io->use_skill(record) != -1) {
            latches.just_acted = true;
            // Closes the input for whatever still reads this record, so one key press does not
            // also lead to a second command.
            info.accept_input = 0;
            return true;
        }
    }
    core_services::sound().play("se003", 1.0f);
    return false;
}

// ---- Pointer feedback ----

void main_t::update_pointer_nodes() {
    direction_state_t& ds = direction_state;
    // The nodes are built anew on each call, and idle is the starting state. Only a hovered unit
    // in a definite direction clears it, which stops read_facing_request from also turning toward
    // the bare pointer.
    ds.cursor_idle = true;
    ds.pointer_nodes.clear();
    if (!(turn.active_flag && turn.no_result && ds.hover_valid)) return;
    const h_rect_t<int> hover{ds.hover_rect[0], ds.hover_rect[1], ds.hover_rect[2], ds.hover_rect[3]};
    if (stratum::implement_t* map = floor_of(*system)) ds.pointer_nodes.push_back(map->grid_frame(hover));
    const auto player = party_of(*system).current_player_unit();
    if (player && hover != rect_of(player->cell_area())) {
        const int32_t direction = direction_between(h_rect_center(rect_of(player->cell_area())), h_rect_center(hover));
        if (direction != -1) {
            // Turns only once the pointer has left the place of the last turn, so a player turned
            // away by key keeps that facing while the pointer rests on a target.
            if (!same_point(pointer->screen, {ds.turn_pointer[0], ds.turn_pointer[1]})) turn_player(direction, true);
            ds.cursor_idle = false;
            ds.pointer_nodes.push_back(input_info::cursor_owners().request_cursor_type(3));
            return;
        }
    }
    ds.pointer_nodes.push_back(input_info::cursor_owners().request_cursor_type(2));
}

void main_t::update_turn_overlay() {
    if (!(turn.active_flag && turn.no_result && modifiers.turn_mode)) {
        overlays.turn_overlay.reset();
        return;
    }
    // Built once and kept until turn mode or the wait for input ends. Without a floor it stays
    // unbuilt, and the next call tries again.
    if (overlays.turn_overlay) return;
    stratum::implement_t* map = floor_of(*system);
    if (!map) return;
    overlays.turn_overlay = std::make_unique<drawer_pair_t>();
    overlays.turn_overlay->first = map->grid_line_drawer();
    if (const auto player = party_of(*system).current_player_unit())
        overlays.turn_overlay->second = map->make_grid_dir(rect_of(player->cell_area()), player->dir());
    // The units' names show as long as the overlay does.
    if (screen) {
        screen.main->reveal_footer_texts(overlays.turn_overlay->first);
        screen.main->reveal_footer_texts(overlays.turn_overlay->second);
    }
}

void main_t::update_reach_highlight(bool hide) {
    // The time field holds the state: 0 is idle, the largest double means the search has been done
    // for r.facing, and anything between is the moment the highlight falls due.
    reach_highlight_t& r = overlays.reach_highlight;
    if (hide) {
        r.drawer.reset();
        r.time = 0.0;
        return;
    }
    const double now = main_clock();
    if (r.time == 0.0) {
        r.time = now + kHighlightDelay;
        // Zero would read as idle and start the wait over, so a due time of exactly 0.0 becomes
        // the smallest positive value.
        if (r.time == 0.0) r.time = std::numeric_limits<double>::denorm_min();
        return;
    }
    const auto player = party_of(*system).current_player_unit();
    if (!player) return;
    const bool shown = r.time == std::numeric_limits<double>::max();
    // After the first search only a change of facing starts another one. A target that comes or
    // goes while the player stands still does not change the highlight.
    if (shown ? player->dir() == r.facing : now < r.time) return;
    r.facing = player->dir();
    r.time = std::numeric_limits<double>::max();
    const logic::cells_t cells = logic::attack_reach_cells_dir(*player, r.facing);
    stratum::implement_t* map = floor_of(*system);
    if (!map || !logic::find_target_unit(*player, 8, true, cells, std::nullopt, logic::is_holding(*player))) {
        // No target in reach shows nothing, but the time stays at its largest value, so the next
        // search still waits for a turn or for a call with hide set.
        r.drawer.reset();
        return;
    }
    r.drawer = map->grid_points_draw(logic::cells_to_grid_nos(cells, *map), kHighlightColour);
}

// ---- Question boxes that end a floor ----

std::weak_ptr<const void> main_t::ask_log_then(const push_target_t& tail, const string_t& question,
                                               const string_t& second, continuation_fn then, node_sink_fn sink) {
    // Either answer ends in the continuation, even after this object has gone.
    const std::weak_ptr<main_t> me = self_ref;
    const std::weak_ptr<screen_i> shown_on = presentation_of(*system).screen;
    // The answer holds weak references, so an open box keeps neither the main object nor the
    // screen alive. With the main object gone, yes and no alike go straight to the continuation on
    // the screen's sub driver; with the screen gone too, nothing runs.
    auto answer = [me, shown_on, then, sink](bool yes) {
        if (const auto main = me.lock()) {
            main->show_log_then({then, sink}, yes);
        } else if (const auto on = shown_on.lock(); on && then) {
            then(faces_of(on).lanes->sub_driver());
        }
    };
    const std::weak_ptr<const void> box = screen.main->open_query(question, second, std::move(answer));
    const bool live = !box.expired();
    if (live) core_services::sound().play("se001", 1.0f);
    core_of(*system).add_boost_blocker(box);
    // The sink gets the box only when it really opened, so nothing is tied to a node that is
    // already dead.
    if (sink && live) sink(tail, box);
    return box;
}

void main_t::show_log_then(const log_then_t& context, bool show) {
    if (!show) {
        if (context.then) context.then(screen.lanes->sub_driver());
        return;
    }
    // The floor ends through the continuation even when this object has
    // gone by the time the panel closes.
    const std::weak_ptr<screen_i> shown_on = presentation_of(*system).screen;
    // Copied out because the panel closes long after this call, while the context may be a
    // temporary: ask_log_then builds one just for the call.
    const continuation_fn then = context.then;
    const std::weak_ptr<const void> panel = screen.main->open_stable_log_panel([shown_on, then] {
        const auto on = shown_on.lock();
        if (on && then) then(faces_of(on).lanes->sub_driver());
    });
    if (panel.expired()) {
        // No panel to wait for: the floor ends now rather than never.
        if (then) then(screen.lanes->sub_driver());
        return;
    }
    // The chain given to ask_log_then belonged to the question box. The panel opens after that box
    // is answered, so the sink gets a new one.
    if (context.sink) context.sink(new_chain(), panel);
    (void)open_event_menu_node(panel);
}

std::function<void(bool)> main_t::exit_command(const exit_record_t& exit) {
    // The record is copied into the answer, and its main object is looked up only on yes. If that
    // object has gone by then, or the answer is no, the floor goes on.
    return [exit](bool yes) {
        if (!yes) return;
        const auto main = exit.main.lock();
        if (!main) return;
        const push_target_t chain = main->new_chain();
        // The link is read when the answer comes, not when the question is put, so links installed
        // in between take effect.
        if (g_links.get().leave_floor) g_links.get().leave_floor(exit.main, exit.value, exit.with_pose, exit.unit, chain);
    };
}

std::weak_ptr<const void> main_t::ask_fall(const push_target_t& tail, const string_t& question,
                                           const exit_record_t& exit) {
    // Passes the main object on as the weak reference it is, so the floor can still be left after
    // that object has gone. The animation below needs it alive and is skipped otherwise.
    continuation_fn leave = [exit](const push_target_t& chain) {
        if (g_links.get().leave_floor) g_links.get().leave_floor(exit.main, exit.value, exit.with_pose, exit.unit, chain);
    };
    // Can run twice for one fall: once with the question box and, if the player chooses to see the
    // log, again with the log panel.
    node_sink_fn animate = [exit](const push_target_t& chain, const std::weak_ptr<const void>& node) {
        const auto main = exit.main.lock();
        if (main && g_links.get().leave_floor_animated) g_links.get().leave_floor_animated(*main, exit.unit.lock(), chain, node);
    };
    return ask_log_then(tail, question, btText::text(0, 29), std::move(leave), std::move(animate));
}

}  // namespace dunvel::battle
