// The after-step processing of the battle main object: the floor objects the
// player walked over or stopped on take effect one per frame, then the turn
// closes and the status is refreshed. Also the pick-up of floor items, by
// the main object and by the rules while a step is built.
#include "battle/system/system_floor.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/main/battle_main.h"

#include "battle/orders/act_orders.h"
#include "battle/main/battle_run.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_scene.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/command_rules.h"
#include "battle/floor/lower.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "engine/input.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dunvel::battle {

namespace {

constexpr int32_t kMessagePicked = 9;
constexpr int32_t kMessageItem = 109;
constexpr int32_t kMessageTrap = 110;
constexpr int32_t kMessagePressure = 111;
constexpr int32_t kMessageBlocked = 124;
constexpr int32_t kMessageHeld = 125;
constexpr double kCloseWait = 0.5;
// An object without an info record gets type 0, which matches none of the message or trigger cases
// below.
int32_t type_word(const unit::lower_t& object) { return object.info() ? object.info().type() : 0; }
bool is_item_type(int32_t type) { return type >= 6 && type <= 11; }
// Byte 71 bit 3 of the info record: the object never reacts.
bool is_inert(const unit::lower_t& object) { return object.info() && (object.info().flags_f() & 0x08) != 0; }

// The grid cell of an area's origin: x + y * W, -1 outside the grid.
int32_t origin_cell(const unit::rect_t& area) { return stratum::to_grid_no({area.x0, area.z0}); }

// Turning the no-cell marker into NaN makes the whole distance NaN, which sort_by_distance then
// detects, instead of letting the marker act as a real coordinate.
float coordinate(int32_t v) {
    return v == stratum::no_cell_coord ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v);
}

// Builds one variant of a message with the object's name put in; callers loop over the variants to
// get one log line per variant.
string_t object_message(int32_t id, int32_t variant, const unit::lower_t& object) {
    btText::message_t m;
    btText::begin_message(m, id, variant);
    unit::tagged_lower_name(m, object);
    return btText::narrow_text(m);
}

// Sends just the lowest bit of the marker byte to the floor display. Without a screen nothing
// happens, and without a hook the marker counts as 0.
void refresh_markers(system_t& system) {
    if (!presentation_of(system).screen) return;
    const uint8_t marker = party_hooks().marker_byte ? party_hooks().marker_byte() : 0;
    faces_of(presentation_of(system).screen).floor->push_marker_update(static_cast<uint8_t>(marker & 1));
}

// Refused: equipment with an owner, or no room in the belongings.
bool can_take(const data::item_t& item) {
    // The field is read as an owner for equipment only; on other items a non-zero value does not
    // refuse the pick-up.
    if (item.is_equipment() && item.count_or_owner != 0) return false;
    return data::items().value.can_add(item) == data::item_result::ok;
}

// Adds the item to the belongings; answers its index there (-1: none).
int32_t take_item(main_t* main, unit::unit_t& player, const data::item_t& item) {
    data::item_list_t& items = data::items_mut();
    int32_t index = -1;
    if (data::item_t* added = items.add(item)) {
        // The added record lies inside the list's own array, so its distance from the start of
        // that array is the index.
        index = static_cast<int32_t>(added - items.records.data());
        if (main) main->identify_on_pick_up(player, *added);
    }
    if (item.info && (item.info.flags_a() & 0x40) != 0) data::invalidate_passives();
    return index;
}

}  // namespace


// While fast-forward is held, items are left lying: phase 1 then shows just the stepped-on text,
// and pick_up_items_under puts the items in the kept list.
bool pick_up_modifier_held() { return input_info::is_fast_forward_held(); }

// ---- The messages ----

main_t::floor_messages_t::floor_messages_t(system_t* system)
    : system(system), screen(system ? faces_of(presentation_of(*system).screen) : screen_faces_t{}) {}

// Picks one message by type: 6 to 11 give the item text, 3, 5 and 12 the trap text, 4 the pressure
// text. Other types add no line. Variant 0 is the one marked true in its line.
void main_t::floor_messages_t::add_stepped_on(const unit::lower_t& object) {
    const int32_t type = type_word(object);
    int32_t id = 0;
    if (is_item_type(type))
        id = kMessageItem;
    else if (type == 3 || type == 5 || type == 12)
        id = kMessageTrap;
    else if (type == 4)
        id = kMessagePressure;
    if (id == 0) return;
    const int32_t n = floor_messages_t::variant_count(id);
    for (int32_t i = 0; i < n; ++i) lines.push_back({object_message(id, i, object), i == 0});
}

// Drops the lines gathered so far, so a successful pick-up shows its own text in place of the
// stepped-on text.
void main_t::floor_messages_t::replace(int32_t id, const unit::lower_t& object) {
    lines.clear();
    const int32_t n = floor_messages_t::variant_count(id);
    for (int32_t i = 0; i < n; ++i) lines.push_back({object_message(id, i, object), false});
}

push_target_t main_t::floor_messages_t::flush(push_target_t tail, const std::weak_ptr<const void>& wait) {
    (void)wait;  // the lines follow the tail, which already waits for the outcome
    if (screen) {
        // Without an earlier command to follow, the lines start at the main driver. Each push
        // returns the new tail, so the lines play one after another.
        if (!tail) tail = screen.lanes->main_driver();
        for (const line_t& line : lines) tail = tail->push(screen.hud->log_line(command_serial(), line.text));
    }
    lines.clear();
    // Set even when there were no lines, so close still adds its pause after an object that has no
    // message.
    flushed = true;
    return tail;
}

// Adds a short pause behind the flushed lines. It has to follow flush, and clearing the flag makes
// a second call do nothing.
void main_t::floor_messages_t::close(const push_target_t& tail) {
    if (!flushed) return;
    flushed = false;
    if (!screen || !tail) return;
    command_t wait = screen.lanes->wait_time(kCloseWait);
    (void)tail->push(wait);
    // The main object keeps a weak reference, so its wait list does not keep the command alive.
    if (auto main = std::dynamic_pointer_cast<main_t>(driver_of(*system).lock()))
        main->wait_list.push_back(std::weak_ptr<const void>(wait));
}

void main_t::floor_messages_t::put_in_front(act::order_list_t& orders,
                                            const std::shared_ptr<const void>& wait_counter) {
    if (lines.empty()) return;
    // The log orders are gathered first and inserted as one block, which keeps their order;
    // inserting them singly at the front would reverse it. Their texts are moved out, so the lines
    // are cleared afterwards.
    act::order_list_t front;
    for (line_t& line : lines) {
        auto log = std::make_shared<act::log_t>();
        log->serial = command_serial();
        log->text = std::move(line.text);
        log->wait = wait_counter;
        log->delay = 0.0;
        front.push_back(std::move(log));
    }
    orders.insert(orders.begin(), front.begin(), front.end());
    lines.clear();
    flushed = true;
}

// ---- The record ----

void main_t::sort_by_distance(std::vector<collected_t>& list, horizontal_t<float> centre) {
    // Each key once; NaN (an object without a cell) sorts last, so the
    // order is a strict weak one.
    std::vector<std::pair<float, size_t>> keys;
    keys.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const unit::lower_t& o = *list[i].object;
        // The centre's y holds the floor's z coordinate.
        const float dx = coordinate(o.x) - centre.x, dz = coordinate(o.z) - centre.y;
        const float d = std::sqrt(dx * dx + dz * dz);
        keys.emplace_back(std::isnan(d) ? -std::numeric_limits<float>::infinity() : d, i);
    }
    // Farthest first: distances 0, 2 and NaN come out as 2, 0, NaN. Being stable, the sort leaves
    // equally distant objects in the order they were collected.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<collected_t> sorted;
    sorted.reserve(list.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(list[index]));
    list = std::move(sorted);
}

// Orders the entries by falling type number, so type 12 comes before the items (11 to 6), and
// those before 5, 4 and 3. The stable sort keeps the farthest-first order within one type, so
// sort_by_distance must run before this.
std::shared_ptr<main_t::lowers_t> main_t::make_lowers(const std::vector<collected_t>& list) {
    auto record = std::make_shared<lowers_t>();
    std::vector<std::pair<int32_t, lowers_t::entry_t>> typed;
    for (const collected_t& c : list)
        if (c.object) typed.push_back({type_word(*c.object), {c.object, c.stopped}});
    std::stable_sort(typed.begin(), typed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [type, entry] : typed) record->entries.push_back(std::move(entry));
    return record;
}

// ---- The phases ----

void main_t::run_after_step() { process_lowers(); }

// Runs one phase per call: 0 collects the objects, 1 handles them, 2 closes the turn, 3 refreshes
// the display, and 4 is idle. The phase moves on at the end unless hold is set. The serial is
// raised first, so the lines logged in this call carry a new number.
void main_t::process_lowers() {
    ++command_serial();
    const bool advance = after_step.phase < 4;
    bool hold = false;
    switch (after_step.phase) {
    case 0: {
        refresh_markers(*system);
        const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
        if (!player) {
            after_step.trail.clear();
            break;
        }
        const unit::rect_t area = player->cell_area();
        const int32_t cell = origin_cell(area);
        // Only a changed cell adds a stopped entry, so standing still does not set off the same
        // objects again. An older entry for the same rectangle is removed first, so the place
        // counts as stopped on and not also as walked over.
        if (cell != party_of(*system).player_cell) {
            party_of(*system).player_cell = cell;
            std::erase_if(after_step.trail, [&](const trail_entry_t& e) {
                return e.area.x0 == area.x0 && e.area.y0 == area.z0 && e.area.x1 == area.x1 && e.area.y1 == area.z1;
            });
            after_step.trail.push_back({{area.x0, area.z0, area.x1, area.z1}, true});
        }
        if (after_step.trail.empty()) break;
        std::vector<collected_t> list;
        for (const trail_entry_t& e : after_step.trail) {
            const unit::rect_t rect{e.area.x0, e.area.y0, e.area.x1, e.area.y1};
            lower_index_t::objects_t objects;
            lowers_of(*system).collect_in_rect(rect, objects);
            for (auto& o : objects) list.push_back({std::move(o), e.stopped});
        }
        after_step.trail.clear();
        if (list.empty()) break;
        // The upper bounds are exclusive, hence the minus one. An area from x 4 to 5 has its
        // centre at 4.0, and one from 4 to 6 at 4.5.
        const horizontal_t<float> centre{
            static_cast<float>(area.x0) + static_cast<float>((area.x1 - 1) - area.x0) / 2.0f,
            static_cast<float>(area.z0) + static_cast<float>((area.z1 - 1) - area.z0) / 2.0f};
        sort_by_distance(list, centre);
        // Only neighbours are compared, which is why this follows the sort. The same object stays
        // in twice when it was both walked over and stopped on.
        list.erase(std::unique(list.begin(), list.end(),
                               [](const collected_t& a, const collected_t& b) {
                                   return a.object == b.object && a.stopped == b.stopped;
                               }),
                   list.end());
        after_step.record = make_lowers(list);
        if (after_step.record->entries.empty()) after_step.record.reset();
        break;
    }
    case 1: {
        if (!after_step.record) break;
        const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
        if (!player) {
            after_step.record.reset();
            break;
        }
        auto& entries = after_step.record->entries;
        while (!entries.empty()) {
            // The entry is copied and removed before it takes effect, so the next call goes on
            // with the one after it. It refers to its object weakly, hence the lock.
            const lowers_t::entry_t entry = entries.front();
            entries.erase(entries.begin());
            const std::shared_ptr<unit::lower_t> object = entry.object.lock();
            if (!object) break;
            // A skipped object uses up no call, because the loop goes straight on to the next
            // entry.
            if (is_inert(*object)) continue;
            auto trap = std::dynamic_pointer_cast<unit::ltrap_t>(object);
            // With suppression on, traps other than type 3 are passed over without a message.
            if (trap && main_state_of(*system).trap_suppression != 0 && type_word(*trap) != 3) continue;
            // Keeps phase 1 for the next call. After the last entry the record is reset, and the
            // following call finds none and moves on to phase 2.
            hold = true;
            floor_messages_t messages(system);
            messages.add_stepped_on(*object);
            object_outcome_t outcome;
            if (auto item = std::dynamic_pointer_cast<unit::litem_t>(object)) {
                // An item that was merely walked over, or one that cannot be taken, keeps its
                // stepped-on text and stays on the floor.
                if (entry.stopped && !pick_up_modifier_held()) outcome = pick_up_floor_item(item, *player, messages);
            } else if (trap) {
                const int32_t type = type_word(*trap);
                // Types 4 and 5 go off even when walked over; other traps need the player to stop.
                // A type 12 trap that was only passed gives just its message. The last argument
                // tells trigger_trap that the player was passing.
                if (entry.stopped || type == 4 || type == 5)
                    outcome = trigger_trap(trap, *player, messages, !entry.stopped);
            }
            messages.close(messages.flush(outcome.last_command, outcome.wait));
            // After a move the remaining entries no longer fit the player's position, so they are
            // dropped and phase 0 collects again at the new place. Hold keeps that phase from
            // being raised to 1 below.
            if (outcome.moved) {
                entries.clear();
                after_step.phase = 0;
                hold = true;
            }
            break;
        }
        if (after_step.record && after_step.record->entries.empty()) after_step.record.reset();
        break;
    }
    case 2: {
        turn_end_phase();
        if (after_step.record) break;
        // Compared after turn_end_phase, so this is true when the counters still match the ones
        // last saved there.
        const bool saved = saved_turns->player == static_cast<int32_t>(turn_of(*system).player) &&
                           saved_turns->enemy == static_cast<int32_t>(turn_of(*system).enemy);
        if (!(saved || is_busy())) break;
        // Goes on to the refresh within this call when the counters match or the object is busy;
        // the step at the end then makes the phase 4. Otherwise the refresh waits for the next
        // call.
        if (after_step.phase < 4) ++after_step.phase;
        if (after_step.phase != 3) break;
        [[fallthrough]];
    }
    case 3:
        refresh_status_window(true, true, true);
        refresh_markers(*system);
        break;
    default:
        break;
    }
    if (advance && !hold && after_step.phase < 4) ++after_step.phase;
}

main_t::object_outcome_t main_t::pick_up_floor_item(const std::shared_ptr<unit::litem_t>& item, unit::unit_t& player,
                                                    floor_messages_t& messages) {
    object_outcome_t outcome;
    // A refusal returns an empty outcome and leaves the messages untouched.
    if (!item || !can_take(item->item)) return outcome;
    outcome.bag_index = take_item(this, player, item->item);
    if (screen) {
        const push_target_t driver = screen.lanes->main_driver();
        (void)driver->push(screen.actors->erase_actor(item->id()));
        (void)driver->push(screen.scene->se("sb050", 1.0f));
        // The tail is the driver itself, so the message lines are pushed there and not behind the
        // erase or sound command.
        outcome.last_command = driver;
    }
    (void)lowers_of(*system).remove_object(item->id());
    // The caller's pointer keeps the item alive after its removal from the floor, so its name can
    // still be read here.
    messages.replace(kMessagePicked, *item);
    return outcome;
}

void main_t::turn_end_phase() {
    const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
    bool auto_flag = false;
    if (player) {
        logic::pc_t& pc = player->pc();
        // The quick phase lasts only while the player has passive 0x1b. The flag passed on below
        // is the value after this check.
        if (pc.quick_phase && !player->has_passive(info::passive{0x1b})) pc.quick_phase = false;
        auto_flag = pc.quick_phase;
    }
    // With the player's counter ahead, say 5 against 4, the step is reported with a true last
    // argument and the saved counters stay as they were.
    if (turn_of(*system).player > turn_of(*system).enemy && player) {
        event_step(*player, auto_flag, true);
        return;
    }
    // Stored before the later event_step calls, so phase 2 can see whether the counters changed
    // after this point.
    saved_turns->player = static_cast<int32_t>(turn_of(*system).player);
    saved_turns->enemy = static_cast<int32_t>(turn_of(*system).enemy);
    if (screen) screen.main->age_turn_entries();
    if (!player) return;
    const int32_t reason = logic::inactive_reason(*player);
    logic::pc_t& pc = player->pc();
    if (pc.rest != 0 && !player->has_passive(info::passive{0x1c})) pc.rest = 0;
    // The passive is checked only when no rest is going on. It suppresses just the texts: a
    // non-zero reason still reaches event_step at the end.
    const bool skip_texts = pc.rest == 0 && player->passive28_check() != 0;
    if (!skip_texts && reason >= 3 && reason <= 5) {
        if (screen) {
            std::vector<int32_t> ids;
            // Reason 3 gives the held text, 4 the blocked text, and 5 both, held first.
            if (reason == 3 || reason == 5) ids.push_back(kMessageHeld);
            if (reason == 4 || reason == 5) ids.push_back(kMessageBlocked);
            push_target_t tail = screen.lanes->sub_driver();
            for (const int32_t id : ids) {
                btText::message_t m;
                btText::begin_message(m, id, 0);
                unit::tagged_unit_name(m, *player);
                tail = tail->push(screen.hud->log_line(command_serial(), btText::narrow_text(m)));
            }
        }
        event_step(*player, auto_flag, false);
        return;
    }
    // With no reason and no rest left, no event step is made. A rest leads to one only when the
    // quick phase is off.
    if (reason != 0 || (pc.rest != 0 && !auto_flag)) event_step(*player, auto_flag, false);
}

// Takes the items under a unit at once, without touching the screen, and returns what was picked
// and what was kept so the caller can act on it.
picked_items_t pick_up_items_under(unit::unit_t& unit) {
    picked_items_t result;
    system_t* system = unit.system();
    if (!system) return result;
    std::vector<std::shared_ptr<unit::litem_t>> items;
    bool blocked = false;
    for (const auto& object : lowers_of(*system).objects_in_rect(unit.cell_area())) {
        if (auto item = std::dynamic_pointer_cast<unit::litem_t>(object)) {
            items.push_back(std::move(item));
        } else if (!is_inert(*object)) {
            // One other object that can react stops the whole pick-up, including items already
            // found. The stored cell is left unchanged, so phase 0 can still see the move and
            // handle everything there.
            blocked = true;
            break;
        }
    }
    if (blocked) {
        result.blocked = true;
        return result;
    }
    const auto main = std::dynamic_pointer_cast<main_t>(driver_of(*system).lock());
    if (!main || items.empty()) return result;
    const int32_t cell = origin_cell(unit.cell_area());
    if (cell == party_of(*system).player_cell) return result;
    // Marks the cell as dealt with: a repeated call here returns empty, and phase 0 adds no
    // stopped entry for it.
    party_of(*system).player_cell = cell;
    const bool held = pick_up_modifier_held();
    for (auto& item : items) {
        // Room is checked again for each item, since the ones taken before it may have used up the
        // space.
        if (held || !can_take(item->item)) {
            result.kept.push_back(std::move(item));
            continue;
        }
        (void)take_item(main.get(), unit, item->item);
        (void)lowers_of(*system).remove_object(item->id());
        result.picked.push_back(std::move(item));
    }
    return result;
}

}  // namespace dunvel::battle
