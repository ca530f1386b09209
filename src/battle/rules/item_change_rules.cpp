/*
 * Carries out item effects in before_compute hooks: refining or altering equipment, turning a bag
 * stack into a randomly drawn kind, burning stacks held by the player or by enemies, and
 * scattering bombs around the user. The random ones get the dungeon body through
 * dungeon_for_change, which marks the stored record stale. cremation_t and take_bomb_t draw from a
 * copy of their generator and advance the stored one by a single step, so its next state does not
 * depend on how many draws were used. Bag changes go through items_mut, and outcomes reach the
 * action's act, when there is one, as log lines, suborders or scatter entries.
 */
#include "battle/rules/item_change_rules.h"

#include "battle/rules/action_callbacks.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/rules/cell_rules.h"
#include "battle/floor/rule_record.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/item_rolls.h"
#include "data/run_records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kChangeEquipmentBit = 0x01;
constexpr uint32_t kChangeKnownBits = 0x18, kChangeKnownState2 = 0x10;
constexpr int32_t kChangeWeaponType = 7;
constexpr int32_t kChangeRefineCap = 10;  // configuration entry of the refinement cap
constexpr int32_t kBombFloorLevel = INT32_MIN;
constexpr int32_t kBombRedrawLimit = 8;

void change_log(action_t& action, btText::message_t& m) {
    if (action.act) (void)action.act->push_show_log4_b(btText::narrow_text(m));
}

data::dungeon_body_t* dungeon_for_change() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

// Yields 0 without an actor. change_owner_of gives 0 for goods and for equipment with a zero owner
// word, so a search for user 0 matches those.
int32_t change_user_info_id(const action_t& action) {
    return action.actor && action.actor->raw ? action.actor->raw->info_id() : 0;
}

// The owner word of equipment, 0 for anything else.
int32_t change_owner_of(const data::item_t& item) { return (item.flags & kChangeEquipmentBit) ? item.count_or_owner : 0; }

// Shifts the two bits down to 0 to 3: 0x08 gives 1, 0x10 gives 2 and 0x18 gives 3.
int32_t change_known_state(const data::item_t& item) { return static_cast<int32_t>((item.flags & kChangeKnownBits) >> 3); }

// Both bits are cleared first, so 0x08 ends as 0x10 and not as 0x18.
void change_mark_known(data::item_t& item) { item.flags = (item.flags & ~kChangeKnownBits) | kChangeKnownState2; }

// Every stack of the kind identified, and the kind recorded as seen; a kind
// seen for the first time joins the execution's shared ids.
void change_identify_everywhere(action_t& action, std::vector<data::item_t>& bag, int32_t id) {
    if (id == 0) return;
    for (data::item_t& item : bag)
        if (item.id == id) change_mark_known(item);
    if (data::identify_kind(id) && action.shared_ids) action.shared_ids->insert(id);
}

// A burn candidate: the stack's place (a bag index or a carried stack) and its weight.
template <class Ref> struct burn_candidate_t {
    int32_t id;
    Ref ref;
    double weight;
};

// Picks by weight, walking the candidates in ascending id (list order within
// an id) with r = u * total; the last one when the walk runs out.
template <class Ref> const burn_candidate_t<Ref>* burn_pick(rng32_t& generator, std::vector<burn_candidate_t<Ref>>& list) {
    if (list.empty()) return nullptr;
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    double total = 0.0;
    for (const auto& c : list) total += c.weight;
    double r = canonical32(generator) * total;
    for (const auto& c : list) {
        if (r <= c.weight) return &c;
        r -= c.weight;
    }
    return &list.back();
}

bool burn_uses_item(const action_t& action) {
    return action.use && action.use->item_id != 0 && action.use->item_index != kNoIndex;
}

}  // namespace

// ---- refine_t and append_t ----------------------------------------------------------

bool refine_t::before_compute(exec_locals_t&) {
    const int32_t user = change_user_info_id(*this);
    const int32_t type = rec_i32(record, 36);
    std::vector<data::item_t>& bag = data::items_mut().records;
    // Only the first match in bag order is refined, whereas append_t works on each match.
    const auto it = std::find_if(bag.begin(), bag.end(), [&](const data::item_t& item) {
        return item.info && item.info.type() == type && change_owner_of(item) == user;
    });
    if (it == bag.end()) return false;
    data::item_t& item = *it;
    const bool equipment = (item.flags & kChangeEquipmentBit) != 0;
    const int64_t old_level = equipment ? item.level_int() : 0;
    const int64_t cap = btConfig::get_int(kChangeRefineCap, 99);
    // Added in 64 bits, so a large step cannot overflow before the cap applies. From level 98, a
    // step of 5 under a cap of 99 gives 99, and the message then reports a gain of 1.
    const int64_t new_level = std::min(old_level + rec_i32(record, 32), cap);
    // Goods keep the field as well, though their effective level stays 0.
    item.set_level_int(static_cast<int32_t>(std::clamp<int64_t>(new_level, INT32_MIN, INT32_MAX)));
    const int64_t effective = equipment ? new_level : 0;
    // Goods have an effective level of 0 before and after, so they neither drop the cached
    // passives nor log a line.
    if (effective != old_level) data::invalidate_passives();
    if (effective > old_level) {
        btText::message_t m;
        btText::begin_message(m, 99, 0);
        data::item_display_name(m, item);
        btText::fill_num(m, static_cast<int32_t>(std::min<int64_t>(effective - old_level, INT32_MAX)));
        change_log(*this, m);
    }
    return true;
}

bool append_t::before_compute(exec_locals_t&) {
    if (rec_i32(record, 36) == 0) return true;
    const int32_t user = change_user_info_id(*this);
    const int32_t value = rec_i32(record, 32);
    for (data::item_t& item : data::items_mut().records) {
        if (!item.info || item.info.type() != kChangeWeaponType || change_owner_of(item) != user) continue;
        // item_append changes the stack in place, so the old state is copied for the message,
        // which names the piece as it was.
        const data::item_t before = item;
        if (!data::item_append(item, value)) continue;
        data::invalidate_passives();
        btText::message_t m;
        // Message 101 takes two names, the piece before and after; 81 and 100 take just the first.
        btText::begin_message(m, value == 41 ? 81 : value == 19 ? 100 : 101, 0);
        data::item_display_name(m, before);
        if (value != 41 && value != 19) data::item_display_name(m, item);
        change_log(*this, m);
    }
    return true;
}

// ---- sweets_t -----------------------------------------------------------------------

bool sweets_t::before_compute(exec_locals_t&) {
    if (!use || use->chosen_item_id == 0) return false;
    const int32_t id = use->chosen_item_id;
    const int32_t index = use->chosen_item_index;
    const std::vector<data::item_t>& view = data::items().value.records;
    std::optional<size_t> at;
    // The chosen index is trusted only if it still holds the chosen kind. Failing that, the search
    // prefers a stack that counts as known, and then takes any stack of the kind.
    if (index >= 0 && static_cast<size_t>(index) < view.size() && view[static_cast<size_t>(index)].id == id)
        at = static_cast<size_t>(index);
    for (size_t i = 0; !at && i < view.size(); ++i) {
        const data::item_t& item = view[i];
        const int32_t state = change_known_state(item);
        if (item.id == id && (state >= 2 || (state == 0 && item.info && (item.info.flags_a() & 0x01)))) at = i;
    }
    for (size_t i = 0; !at && i < view.size(); ++i)
        if (view[i].id == id) at = i;
    if (!at) return false;

    std::vector<info::unitinf_t> candidates;
    for (const info::unitinf_t kind : info::unit_table().records())
        if (kind.flags_g() & 0x02) candidates.push_back(kind);
    if (candidates.empty()) return false;

    // Reached after the item and the candidates are settled, so a refused use neither advances the
    // generator nor touches the bag.
    data::dungeon_body_t* body = dungeon_for_change();
    if (!body) return false;
    const uint32_t x = body->sweets.next();  // the new state shifted right by one
    // The remainder picks the kind: with 5 candidates, x = 17 gives index 2. The table's order
    // therefore matters to the result.
    const info::unitinf_t sweet = candidates[x % candidates.size()];

    std::vector<data::item_t>& bag = data::items_mut().records;
    data::item_t& stack = bag[*at];
    const info::unitinf_t old_info = stack.info;
    const int32_t old_id = stack.id;
    // Runs before the stack is overwritten, because the old id is what finds the other stacks of
    // that kind.
    if (old_id != 0) {
        change_mark_known(stack);
        change_identify_everywhere(*this, bag, old_id);
    }
    change_identify_everywhere(*this, bag, sweet.id());
    // Only the kind is replaced. The count and the flags, with the known mark set above, stay with
    // the stack.
    stack.info = sweet;
    stack.id = sweet.id();

    btText::message_t m;
    btText::begin_message(m, old_info ? 249 : 248, 0);
    if (old_info) btText::fill_id_name(m, static_cast<uint32_t>(old_info.id()));
    data::item_display_name(m, stack);
    change_log(*this, m);
    return true;
}

// ---- cremation_t --------------------------------------------------------------------

int32_t burn_count(rng32_t& generator, const info::skillinf_t& record) {
    // A draw only for a value strictly between 0 and 1.
    const auto passes = [&generator](double p) {
        if (p >= 1.0) return true;
        if (!(p > 0.0)) return false;
        return canonical32(generator) < p;
    };
    const double p = rec_f32(record, 52);
    // A NaN fails this comparison and so passes without a draw.
    if (p < 1.0 && !passes(p)) return 0;
    if (rec_i32(record, 32) != 0) return 1;
    const double f = double{rec_f32(record, 56)} + double{rec_f32(record, 60)};
    if (!(f > 0.0) || !passes(f)) return 1;
    const double q = rec_f32(record, 60) / f;
    return q < 1.0 && !passes(q) ? 2 : 3;
}

void report_burned_items(act::action_t& act, burn_list_t& burnt, const unit::unit_t& victim, int32_t timing) {
    for (const auto& [id, count] : burnt) {
        btText::message_t m;
        btText::begin_message(m, 86, 0);
        unit::tagged_unit_name(m, victim);
        btText::fill_id_name(m, static_cast<uint32_t>(id));
        btText::fill_num(m, count);
        if (timing == 6) (void)show_log6(act, btText::narrow_text(m));
        else (void)act.push_show_log3(btText::narrow_text(m));
    }
    // A second walk, so that the log lines for all kinds are pushed before the first suborder.
    const unit::rect_t area = victim.cell_area();
    for (const auto& [id, count] : burnt) {
        const int32_t values[4] = {static_cast<int32_t>(victim.id()), area.x0, area.z0, id};
        std::unique_ptr<act::suborder_t> pop;
        if (timing == 6) {
            auto so = std::make_unique<act::burn_item_t<6>>();
            std::copy(std::begin(values), std::end(values), so->values);
            pop = std::move(so);
        } else {
            auto so = std::make_unique<act::burn_item_t<3>>();
            std::copy(std::begin(values), std::end(values), so->values);
            pop = std::move(so);
        }
        (void)act.push_suborder(std::move(pop));
    }
    // cremation_t passes one list for the player and then for each enemy; without the clearing, an
    // enemy would be charged with what burned before it.
    burnt.clear();
}

bool cremation_t::before_compute(exec_locals_t& locals) {
    const bool from_targets = rec_i32(record, 32) == 0;
    unit::unit_t* player = nullptr;
    std::vector<unit::enemy_unit_t*> enemies;
    if (from_targets) {
        for (const auto& target : locals.targets) {
            if (!target || !target->raw) continue;
            // If several targets carry this bit, the last one is used. An enemy that carries
            // nothing is left out here, so it takes no draws from burn_count either.
            if (target->raw->side_byte() & 0x01) player = target->raw;
            else if (auto* enemy = dynamic_cast<unit::enemy_unit_t*>(target->raw);
                     enemy && enemy->any_carried_item([](const data::item_t&) { return true; }))
                enemies.push_back(enemy);
        }
    } else if (actor && actor->raw && (actor->raw->side_byte() & 0x01)) {
        player = actor->raw;
    }

    data::dungeon_body_t* body = dungeon_for_change();
    if (!body) return true;
    // The player and the enemies share this copy in that order, so the draws spent on the player
    // shift those of the enemies.
    rng32_t draws = body->burn;
    (void)body->burn.next();
    const int32_t timing = from_targets ? 6 : 3;
    burn_list_t burnt;

    if (player) {
        const int32_t count = burn_count(draws, record);
        const bool user_is_party = actor && actor->raw && (actor->raw->side_byte() & 0x01);
        for (int32_t n = 0; n < count; ++n) {
            // Rebuilt for each burn, because erasing a stack shifts the ones behind it and would
            // leave the old pointers and indexes wrong.
            std::vector<data::item_t>& bag = data::items_mut().records;
            burn_record_t burnable;
            for (data::item_t& item : bag) (void)burn_count_item{burnable}(item);
            std::vector<burn_candidate_t<size_t>> candidates;
            std::map<int32_t, int32_t> group_totals;
            for (const auto& [count, stack] : burnable.list) {
                candidates.push_back({stack->id, static_cast<size_t>(stack - bag.data()), static_cast<double>(count)});
                group_totals[stack->id] += count;
            }
            // The item in use is never burnt away.
            if (user_is_party && burn_uses_item(*this)) {
                const int32_t used = use->item_id;
                // Totals run over all stacks of the kind. At a total of 1 the kind is dropped from
                // the draw; at 2 it stays, since burning one still leaves one to use up.
                if (const auto g = group_totals.find(used); g != group_totals.end() && g->second < 2)
                    std::erase_if(candidates, [used](const auto& c) { return c.id == used; });
            }
            const burn_candidate_t<size_t>* picked = burn_pick(draws, candidates);
            if (!picked) break;
            data::item_t& stack = bag[picked->ref];
            // The id is counted before the erase below, which would leave `stack` referring to a
            // removed or different element.
            ++burnt[stack.id];
            if (stack.count_or_owner > 1) --stack.count_or_owner;
            else bag.erase(bag.begin() + static_cast<std::ptrdiff_t>(picked->ref));
        }
        if (act) report_burned_items(*act, burnt, *player, timing);
    }

    for (unit::enemy_unit_t* enemy : enemies) {
        // Each enemy rolls its own number of burns.
        const int32_t count = burn_count(draws, record);
        for (int32_t n = 0; n < count; ++n) {
            burn_record_t burnable;
            (void)enemy->any_carried_item_mut(burn_count_item{burnable});
            // Here the reference is the carried stack's address rather than an index. It is
            // fetched anew on each pass, as the enemy's load changes in between.
            std::vector<burn_candidate_t<const data::item_t*>> candidates;
            for (const auto& [count, stack] : burnable.list)
                candidates.push_back({stack->id, stack, static_cast<double>(count)});
            const burn_candidate_t<const data::item_t*>* picked = burn_pick(draws, candidates);
            if (!picked) break;
            const data::item_t* chosen = picked->ref;
            const data::item_t taken =
                enemy->take_carried_item_if(item_id_is{chosen});
            // An id of 0 means nothing was taken, so it is not reported as burnt.
            if (taken.id != 0) ++burnt[taken.id];
        }
        if (act) report_burned_items(*act, burnt, *enemy, timing);
    }
    return true;
}

// ---- take_bomb_t --------------------------------------------------------------------

namespace {

using bomb_cell_key_t = std::pair<int32_t, int32_t>;  // (z, x): the grid's own order
bomb_cell_key_t bomb_key_of(cell_t c) { return {c.y, c.x}; }
// bomb_sort_unique and bomb_in_sorted have to use this same order, or the binary search would miss
// cells that are in the list.
bool bomb_cell_less(cell_t a, cell_t b) { return bomb_key_of(a) < bomb_key_of(b); }

// Widening by 1 turns a single cell into a block of 9. The bounds are computed in 64 bits so that
// widening cannot overflow. Cells are appended unsorted and may repeat, so bomb_sort_unique must
// follow before any lookup.
void bomb_add_area_cells(std::vector<cell_t>& cells, const unit::rect_t& area, int32_t widen) {
    for (int64_t z = int64_t{area.z0} - widen; z < int64_t{area.z1} + widen; ++z)
        for (int64_t x = int64_t{area.x0} - widen; x < int64_t{area.x1} + widen; ++x)
            cells.push_back({static_cast<int32_t>(x), static_cast<int32_t>(z)});
}

void bomb_sort_unique(std::vector<cell_t>& cells) {
    std::sort(cells.begin(), cells.end(), bomb_cell_less);
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

bool bomb_in_sorted(const std::vector<cell_t>& cells, cell_t c) {
    return std::binary_search(cells.begin(), cells.end(), c, bomb_cell_less);
}

bool bomb_widens(const info::unitinf_t& kind) { return kind && (kind.flags_c() & 0x02) != 0; }

}  // namespace

bomb_cells_t bomb_cells(system_t& system, const unit::rect_t& thrower, int32_t nearest) {
    bomb_cells_t out;
    const bool single = thrower.x1 - thrower.x0 == 1 && thrower.z1 - thrower.z0 == 1;
    for (const int32_t number : stratum::collect_free_cells(system, 0, false, false, true, nullptr)) {
        const horizontal_t<int> p = stratum::from_grid_no(number);
        const cell_t c{p.x, p.y};
        const int32_t d = single ? chebyshev_distance({thrower.x0, thrower.z0}, c)
                                 : logic::area_distance(thrower, unit::cell_square(c.x, c.y, 1));
        // Distances below `nearest` are raised to it. With nearest = 3, cells at 1, 2 and 3 share
        // bucket 3, and a cell at 4 goes to bucket 4.
        out.buckets[std::max(d, nearest)].push_back(c);
    }
    for (const auto& [id, unit] : units_of(system)) {
        if (!unit || unit->hp() < 1.0) continue;
        const unit::rect_t area = unit->cell_area();
        // Cells under a living unit leave the buckets for good. The extra ring round a widening
        // kind goes only into `blocked`, so its cells can still be drawn.
        for (auto& [d, cells] : out.buckets)
            std::erase_if(cells, [&area](cell_t c) {
                return c.x >= area.x0 && c.x < area.x1 && c.y >= area.z0 && c.y < area.z1;
            });
        bomb_add_area_cells(out.blocked, area, bomb_widens(unit->info()) ? 1 : 0);
    }
    // A draw is an index into its bucket, so this order decides which cell a given number means.
    for (auto& [d, cells] : out.buckets) std::sort(cells.begin(), cells.end(), bomb_cell_less);
    bomb_sort_unique(out.blocked);
    return out;
}

bool take_bomb_t::before_compute(exec_locals_t&) {
    const info::unitinf_t bomb = info::find_unitinf(rec_i32(record, 32));
    if (!bomb || !system || !actor || !actor->raw) return false;
    unit::unit_t& user = *actor->raw;
    data::dungeon_body_t* body = dungeon_for_change();
    if (!body) return true;
    rng32_t draws = body->placement;
    (void)body->placement.next();

    bomb_cells_t cells = bomb_cells(*system, user.cell_area(), rec_i32(record, 48));
    const int32_t least = rec_i32(record, 36), most = rec_i32(record, 40);
    // The count is drawn only when least is below most; otherwise most is used and no draw is
    // spent. The result is at least 1, so 0 and 0 still throw one bomb.
    const int32_t count = std::max(1, least < most ? random_int({least, most}, draws) : most);
    // One token is shared by the whole throw, while each bomb also gets its own.
    const auto throw_token = std::make_shared<int32_t>(0);

    std::vector<std::shared_ptr<unit::unit_t>> bombs;
    const placement_request_t request{false, bomb.type(), unit::info_size(bomb), bomb.id(), system};
    for (int32_t n = 0; n < count; ++n) {
        std::vector<cell_t>* bucket = nullptr;
        size_t at = 0;
        bool placed = false;
        // Ends when a bomb is handled or all buckets are empty. Each pass removes the cell it
        // tried, so it cannot go on forever.
        while (!placed) {
            if (!bucket || bucket->empty()) {
                bucket = nullptr;
                for (auto& [d, list] : cells.buckets)
                    if (!list.empty()) {
                        bucket = &list;
                        break;
                    }
                // Every bucket empty: nothing more can land.
                if (!bucket) break;
                const int32_t last = static_cast<int32_t>(bucket->size()) - 1;
                // The limit keeps this from spinning when the whole bucket is blocked; the eighth
                // draw is then used even though its cell is blocked.
                for (int32_t tries = 0; tries < kBombRedrawLimit; ++tries) {
                    at = static_cast<size_t>(random_int({0, last}, draws));
                    if (!bomb_in_sorted(cells.blocked, (*bucket)[at])) break;
                }
            } else {
                // After a failed try the erase has moved the next cell into position `at`, so the
                // walk goes on without a new draw and wraps to the front at the end.
                at = at < bucket->size() ? at : 0;  // the next cell of the same bucket
            }
            const cell_t drawn = (*bucket)[at];
            const std::optional<cell_t> free = find_free_cell_near(drawn, 4, request, 0, std::nullopt);
            // The drawn cell is removed whether or not a free cell was found near it. The bomb
            // itself lands on `free`, which need not be the drawn cell.
            bucket->erase(bucket->begin() + static_cast<std::ptrdiff_t>(at));
            if (!free) continue;
            // Set before the spawn is checked, so a spawn that yields no unit still uses up one of
            // the count.
            placed = true;
            auto bomb_token = std::make_shared<int32_t>(0);
            const spawn_t made = spawner_of(*system).add_enemy(bomb, {free->x, free->y}, 4, 0, kBombFloorLevel,
                                                                     false, false, false, bomb_token, false, 0);
            if (!made.unit) continue;
            if (act) {
                // Made with the first bomb and reused for the rest, so all entries share one
                // starting point, the user's centre.
                if (!act->scatter) {
                    act->scatter = std::make_unique<act::scatter_record_t>();
                    const horizontal_t<float> centre = user.center();
                    act->scatter->x = centre.x;
                    act->scatter->y = centre.y;
                }
                act::scatter_record_t::entry_t entry;
                entry.unit = made.unit->id();
                entry.watched = throw_token;
                entry.released = bomb_token;
                entry.x = free->x;
                entry.y = free->y;
                act->scatter->entries.push_back(std::move(entry));
            }
            std::erase_if(*bucket, [&cells](cell_t c) { return bomb_in_sorted(cells.blocked, c); });
            // The ring of 1 is added whatever the bomb's flags say, and it steers the draws for
            // the following bombs away from this one.
            bomb_add_area_cells(cells.blocked, made.unit->cell_area(), 1);
            bomb_sort_unique(cells.blocked);
            bombs.push_back(made.unit);
        }
        if (!bucket && !placed) break;
    }

    btText::message_t m;
    btText::begin_message(m, 157, 0);
    unit::tagged_unit_name(m, user);
    btText::fill_tag_colored(m, btText::kTagStr, btText::text(1, bomb.id()), nullptr);
    // The line is logged only if present_new_units reports success.
    if (present_new_units(act, bombs, true, 0, false, throw_token)) change_log(*this, m);
    return true;
}

// Returns 0 when the action may be used and 2 when not. The limit itself still passes: with field
// 44 at 3, three living units of a widening kind give 0 and four give 2.
int32_t take_bomb_usable(const unit::unit_t& user, const info::skillinf_t& record) {
    system_t* system = user.system();
    if (!system) return 2;
    int64_t living = 0;
    for (const auto& [id, unit] : units_of(*system))
        if (unit && unit->hp() >= 1.0 && unit->enemy_byte() != 0 && bomb_widens(unit->info())) ++living;
    return living <= rec_i32(record, 44) ? 0 : 2;
}

}  // namespace dunvel::battle::logic
