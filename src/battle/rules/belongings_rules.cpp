/*
 * Takes belongings or hit points away from units as rule actions. The bag actions work on one
 * shared list, the party's item records: scattering shuffles its indices, sets copies on free
 * floor cells, erases the originals and rolls for breakage before it writes the scatter record;
 * throwing does its work in before_compute; taking off leaves the items in the list. After a loss
 * each marks the dungeon data changed and invalidates the unit's caches. The shuffles draw on
 * streams in the dungeon body or the thrower's controller, with a fallback where there is none.
 */
#include "battle/rules/belongings_rules.h"

#include "battle/rules/hit_tests.h"

#include "battle/exec/command_rules.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_orders.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/floor_state_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/unit_params.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace dunvel::battle::logic {

namespace {

// A player with this passive loses nothing to drop_items_t; the throwing and taking-off actions do
// not test it.
constexpr info::passive kKeepsBelongings{12};
constexpr int32_t kFragileGroup = 0x21000061;
constexpr int32_t kScatterText = 104;
constexpr int32_t kBrokeOneText = 246;
constexpr int32_t kBrokeManyText = 247;
constexpr int32_t kAtFeetText = 228;
constexpr int32_t kThrownText = 221;
constexpr int32_t kSacrificeText = 17;
constexpr int32_t kPlayerSacrificedText = 96;
// The next double above 1.0. The checks for a living unit here are hp() < 1.0, so a unit left with
// this value still counts as alive.
constexpr double kOneHp = 1.0000000000000002;

int32_t param(const info::skillinf_t& record, int n) { return rec_i32(record, 32 + 4 * static_cast<size_t>(n)); }

// The unit record's immunity flag (byte 70 bit 1).
bool immune(const unit::unit_t& unit) { return (unit.info().flags_c() & 0x02) != 0; }

// The live list, not a copy: an erase shifts the later indices and invalidates references into it.
std::vector<data::item_t>& belongings() { return data::items_mut().records; }

// The dungeon body for a draw, flagged as changed; null without one.
data::dungeon_body_t* body_for_draw() {
    // The serialized blob is marked stale before the caller draws, because the draw advances a
    // generator inside the parsed body.
    data::dungeon_data_t& dungeon = data::dungeon_data();
    data::dungeon_body_t* body = dungeon.parsed();
    if (body) dungeon.blob_valid = 0;
    return body;
}

// A negative count leaves the message's number unfilled, for texts that take the item name alone.
string_t item_message(int32_t text, const data::item_t& item, int32_t count = -1) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    data::item_display_name(m, item);
    if (count >= 0) btText::fill_num(m, count);
    return btText::narrow_text(m);
}

void push_text(act::action_t* act, int32_t text) {
    if (!act) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    (void)act->push_show_log4(btText::narrow_text(m));
}

// What the landing roll broke: units lost per object, and the objects gone.
struct breakage_t {
    // Keyed by raw pointers, so the result may be used only while the caller's placed list keeps
    // the objects alive, including those already removed from the floor.
    std::map<const unit::litem_t*, int32_t> lost;
    std::set<const unit::litem_t*> gone;
};

// The fragile units among the placed objects break by the landing roll: a
// stack loses a unit, a single object leaves the floor.
breakage_t break_on_landing(system_t& system, const std::vector<std::shared_ptr<unit::litem_t>>& placed) {
    // One entry per unit, not per object: a stack of 3 stands here three times, so it can be hit
    // up to three times.
    std::vector<unit::litem_t*> units;
    for (const auto& object : placed) {
        const info::unitinf_t& info = object->item.info;
        if (!info || info.group() != kFragileGroup || info.type() < 6 || info.type() > 10) continue;
        const int32_t n = std::max(1, object->item.stack_or_one());
        for (int32_t i = 0; i < n; ++i) units.push_back(object.get());
    }
    breakage_t out;
    if (units.empty()) return out;
    const int32_t breaking = roll_landing_count(static_cast<int32_t>(units.size()));
    rng32_t generator;
    // The shuffle runs on a copy while the stored stream advances a single step, however many
    // draws the shuffle takes. Without a body the generator keeps its default state.
    if (data::dungeon_body_t* body = body_for_draw()) {
        generator = body->direction;
        (void)body->direction.next();
    }
    shuffle32(generator, units.data(), units.data() + units.size(),
              [](unit::litem_t*& a, unit::litem_t*& b) { std::swap(a, b); });
    // After the shuffle the first entries are the ones that break; the second bound guards against
    // a roll larger than the list.
    for (int32_t i = 0; i < breaking && i < static_cast<int32_t>(units.size()); ++i) {
        unit::litem_t* object = units[static_cast<size_t>(i)];
        ++out.lost[object];
        // Equipment keeps its wearer in count_or_owner, so only other items may be counted down. A
        // stack of 3 hit twice goes to 1 and stays; a third hit finds 1 and removes the object.
        // The insert into gone ensures one removal per object.
        if (!object->item.is_equipment() && object->item.count_or_owner > 1) {
            --object->item.count_or_owner;
        } else if (out.gone.insert(object).second) {
            (void)lowers_of(system).remove_object(object->id());
        }
    }
    return out;
}

// The cells drop_equip_t throws onto, best first.
std::vector<cell_t> throw_cells(const system_t& system, const unit::unit_t& player, const unit::unit_t* thrower,
                                bool own_cell_only) {
    const unit::rect_t& own = player.cell_area();
    if (own_cell_only) return {{own.x0, own.z0}};
    // Without a floor map both sizes stay 0, the cell list comes out empty and nothing can be
    // thrown.
    int32_t width = 0, height = 0;
    if (floor_map_of(system) && floor_map_of(system)->map) {
        width = static_cast<int32_t>(floor_map_of(system)->map->width());
        height = static_cast<int32_t>(floor_map_of(system)->map->height());
    }
    struct classed_t {
        int32_t cls;
        cell_t cell;
    };
    std::vector<classed_t> cells;
    // Both loops start at 1, which leaves out row 0 and column 0.
    for (int32_t y = 1; y < height; ++y)
        for (int32_t x = 1; x < width; ++x) {
            const int32_t d = chebyshev_distance({x, y}, {own.x0, own.z0});
            // Cells 1 to 3 steps away rank by distance, the player's own cell comes fourth and
            // everything farther shares class 5. With the player at (5,5), cell (7,6) is at
            // distance 2 and gets class 2, (5,5) gets 4, and (9,5) at distance 4 gets 5.
            cells.push_back({d == 0 ? 4 : d <= 3 ? d : 5, {x, y}});
        }
    std::vector<int32_t> order(cells.size());
    std::iota(order.begin(), order.end(), 0);
    // A copy of the thrower's stream is shuffled with, so the controller's own state does not
    // advance. A thrower without a controller, or no thrower, gives the same fixed starting state
    // each time.
    generator_t generator{kFallbackStreamState};
    if (thrower && thrower->ai_controller()) generator = thrower->ai_controller()->rng;
    shuffle(generator, order.data(), order.data() + order.size());
    std::vector<classed_t> shuffled;
    shuffled.reserve(cells.size());
    for (const int32_t i : order) shuffled.push_back(cells[static_cast<size_t>(i)]);
    // The sort must be stable: it keeps the shuffled order inside each class, which is what makes
    // the choice among equally ranked cells random.
    std::stable_sort(shuffled.begin(), shuffled.end(),
                     [](const classed_t& a, const classed_t& b) { return a.cls < b.cls; });
    std::vector<cell_t> out;
    out.reserve(shuffled.size());
    for (const classed_t& c : shuffled) out.push_back(c.cell);
    return out;
}

// Used by unequip_t; drop_equip_t goes by the item's flag 0x20 instead.
bool takes_off(const data::item_t& item) { return data::items_mut().can_unequip(&item) == data::item_result::ok; }

}  // namespace

bool droppable_item(const data::item_t& item) {
    // For equipment count_or_owner is the wearer's id, so 0 means nobody wears it; for other items
    // it is a count and is not tested.
    return item.info && (!item.is_equipment() || item.count_or_owner == 0);
}

// ---- drop_items_t ---------------------------------------------------------------------

bool drop_items_t::apply(act::subject_t& subject, actor_state_t& target) {
    // Only a subject at level 2 or above goes on. These early exits leave its level as it was,
    // unlike the passive below.
    if (subject.level < 2 || !target.raw || !system) return false;
    unit::unit_t& unit = *target.raw;
    if (unit.hp() < 1.0 || immune(unit) || !unit.is_player()) return false;
    if (unit.has_passive(kKeepsBelongings)) {
        if (param(record, 2) == 0) subject.level = 1;
        return false;
    }

    std::vector<data::item_t>& bag = belongings();
    // Indices are shuffled rather than the bag, so the items that stay keep their order. Without a
    // dungeon body the bag is tried from front to back.
    std::vector<int32_t> order(bag.size());
    std::iota(order.begin(), order.end(), 0);
    if (data::dungeon_body_t* body = body_for_draw())
        shuffle_ints32(body->duration_shuffle, order.data(), order.data() + order.size());

    int32_t limit = param(record, 0);
    // Parameters 2 and 4 ask for a draw between 2 and 4; 3 and 0 keep the fixed count 3.
    if (limit < param(record, 1)) limit = random_between(limit, param(record, 1));

    const unit::rect_t& area = unit.cell_area();
    const cell_t own{area.x0, area.z0};
    std::vector<std::shared_ptr<unit::litem_t>> placed;
    std::vector<std::shared_ptr<void>> tokens;
    std::vector<int32_t> dropped;
    for (const int32_t index : order) {
        // The limit counts items that reached the floor; worn items and those without a cell do
        // not use it up.
        if (limit >= 1 && static_cast<int32_t>(placed.size()) >= limit) break;
        const data::item_t& item = bag[static_cast<size_t>(index)];
        if (!droppable_item(item)) continue;
        const placement_request_t request{false, item.info.type(), unit::info_size(item.info), 0, system};
        const std::optional<cell_t> cell = find_free_cell_near(own, unit.dir(), request, 0, own);
        // No room on the floor: the item stays in the bag.
        if (!cell) continue;
        // Each item gets its own token, shared between the floor spawn and its scatter entry;
        // drop_equip_t uses one token for the whole throw.
        auto token = std::make_shared<int32_t>(0);
        const item_spawn_t spawn =
            items_of(*system).add_floor_item(item.info, {cell->x, cell->y}, 5, item, token);
        if (!spawn.item) continue;
        // The three lists grow together: placed[i] and tokens[i] are paired again below. The bag
        // itself stays untouched during the loop, since item refers into it and order holds its
        // indices.
        placed.push_back(spawn.item);
        tokens.push_back(std::move(token));
        dropped.push_back(index);
    }
    // Erasing from the highest index down keeps the remaining ones valid: 1, 4, 2 is erased as 4,
    // 2, 1.
    std::sort(dropped.rbegin(), dropped.rend());
    for (const int32_t index : dropped) bag.erase(bag.begin() + index);
    if (!dropped.empty()) data::dungeon_data().mark_changed();

    // The voice does not depend on anything having landed, only on the record or a trap use, the
    // subject's interaction flag and the act's flag.
    if ((param(record, 2) == 0 || used_by_trap(use)) && unit::has_interaction_flag(subject.info) && act &&
        (act->flags & 0x01))
        subject.voices.push_back(13);

    // Rolled once over the whole drop, and before the scatter entries, which read both lost and
    // gone.
    const breakage_t broken = break_on_landing(*system, placed);

    if (act && !placed.empty()) {
        // A scatter record already on the act keeps its centre and just gains entries.
        if (!act->scatter) {
            act->scatter = std::make_unique<act::scatter_record_t>();
            const horizontal_t<float> centre = unit.center();
            act->scatter->x = centre.x;
            act->scatter->y = centre.y;
        }
        for (size_t i = 0; i < placed.size(); ++i) {
            unit::litem_t& object = *placed[i];
            act::scatter_record_t::entry_t entry;
            entry.unit = object.id();
            entry.released = tokens[i];
            entry.x = object.x;
            // The record is flat: its y takes the object's z.
            entry.y = object.z;
            // A stack of 3 that lost 2 gets kind 2 and text 247 with the number 2; a single object
            // that broke gets kind 1 and text 246. Objects absent from lost keep the entry's
            // default kind.
            if (const auto it = broken.lost.find(&object); it != broken.lost.end()) {
                // 1 the object broke away, 2 its stack only shrank.
                entry.kind = broken.gone.contains(&object) ? 1 : 2;
                entry.log_text = it->second == 1 ? item_message(kBrokeOneText, object.item)
                                                 : item_message(kBrokeManyText, object.item, it->second);
            }
            act->scatter->entries.push_back(std::move(entry));
        }
    }
    // Reached even when nothing found room, so the scatter line is logged and true returned in
    // that case too.
    unit.invalidate_caches();
    push_text(act, kScatterText);
    return true;
}

int32_t fitness_drop_items(const unit::unit_t&, const unit::unit_t& target, const info::skillinf_t&, int32_t) {
    if (target.hp() < 1.0 || unit_blocks(target) || !target.is_player()) return 2;
    // Uses the same droppable_item test as apply, so 0 means the bag holds at least one item that
    // apply would try to place.
    const std::vector<data::item_t>& bag = data::items().value.records;
    return std::any_of(bag.begin(), bag.end(), droppable_item) ? 0 : 2;
}

// ---- drop_equip_t ---------------------------------------------------------------------

bool drop_equip_t::before_compute(exec_locals_t& locals) {
    // Only the first player among the targets is handled. Every path returns true, whether or not
    // anything was thrown.
    unit::unit_t* player = nullptr;
    for (const auto& state : locals.targets)
        if (state && state->raw && state->raw->is_player()) {
            player = state->raw;
            break;
        }
    if (!player || !system) return true;

    const int32_t owner = player->info_id();
    const int32_t categories = param(record, 0);
    // Types 7, 8 and 9 map to bits 0, 1 and 2 of the categories: a value of 5 takes types 7 and 9
    // and passes over 8. Flag 0x20 on an item keeps it on.
    const auto qualifies = [&](const data::item_t& item) {
        if (!item.is_equipment() || item.count_or_owner != owner || !item.info) return false;
        const int32_t type = item.info.type();
        return type >= 7 && type <= 9 && ((categories >> (type - 7)) & 1) && !(item.flags & 0x20);
    };
    const bool own_cell_only = param(record, 1) == 0 && param(record, 2) == 0;
    const int32_t text = own_cell_only ? kAtFeetText : kThrownText;

    std::vector<data::item_t>& bag = belongings();
    // Built once, at the first item that qualifies, and then used up: a landed item takes its cell
    // out of the list. With the player's own cell as the sole entry, one throw can therefore land
    // one item at most.
    std::vector<cell_t> cells;
    bool cells_made = false;
    auto group = std::make_shared<int32_t>(0);
    std::vector<std::shared_ptr<unit::litem_t>> placed;
    std::vector<string_t> lines;
    // Walks backwards so that erasing entry i does not move the entries still to be visited.
    for (size_t i = bag.size(); i-- > 0;) {
        if (!qualifies(bag[i])) continue;
        if (!cells_made) {
            cells = throw_cells(*system, *player, actor ? actor->raw : nullptr, own_cell_only);
            cells_made = true;
        }
        const int32_t type = bag[i].info.type();
        const auto cell = std::find_if(cells.begin(), cells.end(), [&](const cell_t& c) {
            return can_place(system, {c.x, c.y}, 0, 1, type, false);
        });
        // The item is still worn at this point. The loop goes on because can_place depends on the
        // type, and another item may yet fit.
        if (cell == cells.end()) continue;
        // Taken off before the copy is made, so the floor object receives the taken-off state.
        bag[i].unequip();
        const data::item_t item = bag[i];
        const item_spawn_t spawn =
            items_of(*system).add_floor_item(item.info, {cell->x, cell->y}, 6, item, group);
        // A failed spawn leaves the item in the bag, taken off.
        if (!spawn.item) continue;
        placed.push_back(spawn.item);
        lines.push_back(item_message(text, item));
        bag.erase(bag.begin() + static_cast<std::ptrdiff_t>(i));
        cells.erase(cell);
    }
    if (!placed.empty()) {
        data::dungeon_data().mark_changed();
        player->invalidate_caches();
        if (act) {
            // The suborder names the objects by id and holds the token given to each spawn; it is
            // pushed ahead of the log lines.
            auto so = std::make_unique<act::drop_items_t>();
            for (const auto& object : placed) so->items.emplace_back(object->id(), std::weak_ptr<driver::has_push_t>{});
            so->held = group;
            (void)act->push_suborder(std::move(so));
            for (const string_t& line : lines) (void)act->push_show_log4(line);
        }
    }
    return true;
}

// ---- unequip_t ------------------------------------------------------------------------

bool unequip_t::is_hit(actor_state_t& target) { return unequip_resists(*this, target, record) == 0; }

bool unequip_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !target.raw || !target.raw->is_player()) return false;
    // Needs a 0 recorded for this target's id; no entry counts as a miss.
    if (const auto it = hit_memo.find(target.raw->id()); it == hit_memo.end() || it->second != 0) return false;
    const int32_t owner = target.raw->info_id();
    const int32_t slots = param(record, 0);
    std::vector<string_t> lines;
    for (int32_t slot = 0; slot < 3; ++slot) {
        // Bit n selects slot n: a value of 6 leaves slot 0 alone and tries slots 1 and 2.
        if (!((slots >> slot) & 1)) continue;
        data::item_t* worn = data::items_mut().equipped_of(owner, slot);
        if (!worn || !takes_off(*worn)) continue;
        lines.push_back(item_message(kAtFeetText, *worn));
        worn->unequip();
    }
    // With nothing taken off, the dungeon data and the caches are left alone.
    if (lines.empty()) return false;
    data::dungeon_data().mark_changed();
    target.raw->invalidate_caches();
    if (act)
        for (const string_t& line : lines) (void)act->push_show_log4(line);
    return true;
}

// ---- sacrifice_t ----------------------------------------------------------------------

bool sacrifice_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !target.raw) return false;
    unit::unit_t& unit = *target.raw;
    if (unit.hp() < 1.0 || immune(unit)) return false;

    // Read before the next statement overwrites the hit points, since the loss is worked out from
    // it.
    const double before = target.hp_figure_clamped();
    (void)set_rule_param(target, 23, kOneHp);
    // A unit at 120 loses 119. At 1 the difference is zero or less, and the max raises it to the
    // smallest positive normal double, so the loss still passes the > 0.0 test below.
    const double loss = std::max(before - kOneHp, std::numeric_limits<double>::min());
    add_hp_ex(subject, -loss, before, kOneHp, target.hp_cap, unit.in_pinch());

    if (act) {
        btText::message_t m;
        btText::begin_message(m, kSacrificeText, 0);
        unit::tagged_unit_name(m, unit);
        btText::fill_num(m, 1);
        (void)act->push_show_log4(btText::narrow_text(m));
    }
    // Bit 0x20 of record byte 81 silences the voice.
    if (loss > 0.0 && unit::has_interaction_flag(subject.info) && act && (act->flags & 0x01) &&
        !(rec_u8(record, 81) & 0x20))
        subject.voices.push_back(12);
    if (unit.is_player()) {
        // These two values are set for a player even without an act; only the log line needs one.
        if (system) field_state_of(*system).general8 = -1;
        data::set_ivalue(25, 1);
        if (act) {
            btText::message_t m;
            btText::begin_message(m, kPlayerSacrificedText, 0);
            unit::tagged_unit_name(m, unit);
            (void)act->push_show_log4(btText::narrow_text(m));
        }
    }
    return true;
}

// ---- Aura orders ----------------------------------------------------------------------

void make_change_aura_c(const unit::unit_t& unit, bool on, act::order_list_t& orders) {
    auto order = std::make_shared<act::change_aura_t>();
    act::set_unit_form(*order, unit.id());
    order->unit_id = unit.id();
    const auto [first, second] = unit.passive_rate_pair();
    // The rate pair is filled in for switching off as well.
    order->aura = {2, first, second};
    order->on = on ? 1 : 0;
    orders.push_back(std::move(order));
}

}  // namespace dunvel::battle::logic
