/*
 * Works out what DP, level, condition and defeat outcomes do to a battle and turns them into
 * something to show. Most outcomes exist twice, as orders appended to an order list and as
 * suborders pushed into an action under construction, and both forms draw on one shared core such
 * as gain_dp, levelup_texts or condition_lines. The DP functions read and write the player's
 * status value and share a lazily built skill set, which stays until reset_dp_tables. The rest are
 * helpers for NPC visibility, the stored battle result and the active valet set.
 */
#include "battle/events/outcome_orders.h"

#include "battle/events/npc_visibility.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_walk.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kTextLevelUp = 3;
constexpr int32_t kTextLevelDown = 4;
constexpr int32_t kTextLearned = 5;
constexpr int32_t kTextDeviltry = 140;
constexpr int32_t kTextConditions = 229;
constexpr int32_t kLearnedEffect = 345;
constexpr uint32_t kDrainConfig = 70;

// The slot is separate from deviltry_set so that reset_dp_tables can empty it. A reference
// obtained from deviltry_set dangles after such a reset and must not be kept across one.
std::unique_ptr<data::deviltry_skills_t>& deviltry_cache() {
    static std::unique_ptr<data::deviltry_skills_t> set;
    return set;
}

const data::deviltry_skills_t& deviltry_set() {
    std::unique_ptr<data::deviltry_skills_t>& set = deviltry_cache();
    if (!set) set = data::build_deviltry_skills(99);
    return *set;
}

int32_t dp_maximum() { return to_int32(global_max_value()); }

// upper_bound looks strictly above the DP, so with thresholds 10 and 20 a DP of 9 takes the rate
// of 10, a DP of 10 already takes the rate of 20, and 20 or more falls back to the last entry. The
// empty check has to come first, because std::prev needs an entry to step back to.
float dp_rate(float current) {
    const auto& rates = deviltry_set().rates;
    if (rates.empty()) return 1.0f;
    const int32_t whole = to_int32(current);
    const auto above = rates.upper_bound(whole);
    return above == rates.end() ? std::prev(rates.end())->second : above->second;
}

// Reads the status back after a write, so callers report what is really stored and not what they
// meant to store. A negative maximum is raised to 0 because std::clamp is undefined when its upper
// bound lies below its lower one.
float stored_dp_clamped(int32_t maximum) {
    return std::clamp(player_status16_raw(), 0.0f, static_cast<float>(std::max(maximum, 0)));
}

// A null unit leaves the name out, as the deviltry lines do. With a unit, the name goes into the
// message before the skill.
string_t skill_line(int32_t text, const unit::unit_t* unit, int32_t skill) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    if (unit) unit::tagged_unit_name(m, *unit);
    btText::fill_text_plain(m, skill);
    return btText::narrow_text(m);
}

string_t unit_line(int32_t text, const unit::unit_t& unit) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    return btText::narrow_text(m);
}

// Rows with skill id 0 carry no skill and are dropped, so the callers can treat each id as real.
std::vector<int32_t> skills_at(const unit::unit_t& unit, int32_t level) {
    std::vector<int32_t> out;
    for (const data::skill_list_item_t& item : data::skill_rows_for(unit.info_id(), level, unit.skill_rank()))
        if (const int32_t id = item.entry.skill_id(); id != 0) out.push_back(id);
    return out;
}

// Skills listed at the higher level and not at the lower, in the higher list's order.
std::vector<int32_t> skills_between(const unit::unit_t& unit, int32_t low, int32_t high) {
    // An id repeated in the higher list is kept once. If the low level lists 4 and 7 and the high
    // level lists 4, 9, 9 and 2, the result is 9, 2.
    const std::vector<int32_t> before = skills_at(unit, low);
    std::vector<int32_t> out;
    for (int32_t id : skills_at(unit, high))
        if (std::find(before.begin(), before.end(), id) == before.end() &&
            std::find(out.begin(), out.end(), id) == out.end())
            out.push_back(id);
    return out;
}

// Starts out with the battle's own builders. Callers must still cope with a null value, since
// set_npc_visibility can put one in.
dunvel::hook_slot<npc_visibility_i*> g_visibility{"battle/events/outcome_orders.npc_visibility",
                                                  &npc_visibility_builders()};

}  // namespace

void reset_dp_tables() {
    deviltry_cache().reset();
    reset_global_max_value();
}

// Adds DP and finds the skills this opens up by testing them before and after the write. With DP
// 50, amount 10, rate 1.5 and maximum 60, the sum is 65 and 60 is stored.
dp_gain_t gain_dp(const unit::unit_t& player, double amount) {
    const int32_t maximum = dp_maximum();
    const float current = player_status16_raw();
    // The rate comes from the DP before the gain, so a gain that crosses a threshold is still
    // counted wholly at the old rate. A negative stored DP counts as 0 in the sum.
    const double gained = amount * dp_rate(current) + std::max(current, 0.0f);
    const float next = static_cast<float>(std::min(gained, static_cast<double>(maximum)));
    // At the maximum a further gain lands here, and the unchanged result makes the callers build
    // no orders at all.
    if (next == current) return {};
    // The skills the player cannot use yet, in the set's order.
    std::vector<info::skillinf_t> pending;
    // This pass must run before set_player_status16. Run after it, the newly opened skills would
    // already pass the test and none would be reported.
    for (const data::skill_list_item_t& item : deviltry_set().skills) {
        const info::skillinf_t record = info::find_skillinf(item.entry.skill_id());
        if (record && !can_use_skill(player, record, true)) pending.push_back(record);
    }
    set_player_status16(next);
    const float stored = stored_dp_clamped(maximum);
    dp_gain_t result;
    for (const info::skillinf_t& record : pending)
        if (can_use_skill(player, record, true)) result.skills.push_back(record.id());
    result.dp = to_int32(stored);
    result.changed = true;
    return result;
}

// Without a system or an able valet nothing is drained and the result stays unchanged.
dp_drain_t drain_dp(const unit::unit_t& unit) {
    system_t* system = unit.system();
    if (!system || !any_able_valet(party_of(*system))) return {};
    const int32_t maximum = dp_maximum();
    const double cost = btConfig::get_double(kDrainConfig, 1.0);
    const float current = player_status16_raw();
    // The inner bound stops the drain at 0 and the outer one at the maximum, so DP 0.4 with cost 1
    // becomes 0.
    const float next = static_cast<float>(
        std::min(std::max(static_cast<double>(current) - cost, 0.0), static_cast<double>(maximum)));
    float dp = current;
    if (next != current) {
        set_player_status16(next);
        dp = stored_dp_clamped(maximum);
    }
    dp_drain_t result;
    result.dp = to_int32(dp);
    // Set even when the DP did not move, for instance when it was already 0. Here the flag says
    // that the drain applied, unlike in gain_dp, where it says that the value differs.
    result.changed = true;
    // Compares the float and not the converted number, so a remainder of 0.5 already counts as
    // having run out.
    if (dp < 1.0f) result.valets = able_valets(party_of(*system));
    return result;
}

// The value is the new DP total, not the difference, and a negative one is sent as 0. Giving a
// second unit selects the pair form over both ids.
void change_dp(order_list_t& orders, const unit::unit_t& unit, int32_t value,
               const std::shared_ptr<unit::unit_t>& other) {
    auto order = std::make_shared<act::change_dp_t>();
    if (other)
        act::set_pair_form(*order, unit.id(), other->id());
    else
        act::set_unit_form(*order, unit.id());
    order->value = std::max(value, 0);
    orders.push_back(std::move(order));
}

// The DP change goes first, then one log line for each opened skill, then a single flash for the
// party however many skills there are.
void make_dp_orders(const unit::unit_t& player, order_list_t& orders, double amount,
                    const std::shared_ptr<unit::unit_t>& other) {
    const dp_gain_t r = gain_dp(player, amount);
    if (!r.changed) return;
    change_dp(orders, player, r.dp, other);
    for (int32_t skill : r.skills) orders.push_back(make_log_free(skill_line(kTextDeviltry, nullptr, skill)));
    if (!r.skills.empty() && player.system()) make_flash_units(party_of(*player.system()), orders);
}

// The suborder counterpart of make_dp_orders. The gain goes to the party's current player unit,
// and without one the DP itself stays untouched too.
void show_dp(act::action_t& act, system_t& system, double amount) {
    const std::shared_ptr<unit::player_unit_t> player = party_of(system).current_player_unit();
    if (!player) return;
    const dp_gain_t r = gain_dp(*player, amount);
    if (!r.changed) return;
    auto so = std::make_unique<act::show_dp_t>();
    so->value = std::max(r.dp, 0);
    (void)act.push_suborder(std::move(so));
    for (int32_t skill : r.skills) (void)show_log8(act, skill_line(kTextDeviltry, nullptr, skill));
    if (!r.skills.empty()) push_flash_units(party_of(system), act);
}

// Builds the lines and the flash areas for both output forms. A change of -1 gives the level-down
// line alone, 1 and 2 give the level-up line plus learned skills, and other values give nothing.
// The unit must already stand at its new level, because a valet's skills are compared between
// old_level and unit.level().
levelup_texts_t levelup_texts(const unit::unit_t& unit, const unit::level_result_t& result, int32_t old_level,
                              const position_record_t* position) {
    levelup_texts_t out;
    if (result.change == -1) {
        out.lines.push_back(unit_line(kTextLevelDown, unit));
        return out;
    }
    if (result.change != 1 && result.change != 2) return out;
    out.lines.push_back(unit_line(kTextLevelUp, unit));
    std::vector<int32_t> learned;
    const bool valet = (unit.side_byte() & 0x02) != 0;
    // Side bit 0 is tested before the valet bit, so a unit with both takes its range from the
    // result and not from old_level. With bit 0, a change of 1 lists no skills.
    if (unit.side_byte() & 0x01) {
        if (result.change == 2 && result.first < result.second) learned = skills_between(unit, result.first, result.second);
    } else if (valet && old_level < unit.level()) {
        learned = skills_between(unit, old_level, unit.level());
    }
    for (int32_t skill : learned) out.lines.push_back(skill_line(kTextLearned, &unit, skill));
    if (!learned.empty()) {
        unit::rect_t area = unit.cell_area();
        // Moves the flash to the given position but keeps the unit's extent: the width and depth
        // are measured first, then applied from the new corner. The position's y goes to the
        // area's z axis.
        if (valet && position) {
            const int32_t w = area.x1 - area.x0, h = area.z1 - area.z0;
            area = {position->x, position->y, unit::cell_end(position->x, w), unit::cell_end(position->y, h)};
        }
        out.learned.emplace(unit.id(), area);
    }
    return out;
}

// The level and HP fields are read from the unit here, so the level change has to be applied
// before this call.
void show_levelup(act::action_t& act, const unit::unit_t& unit, const unit::level_result_t& result, int32_t old_level,
                  bool first, const position_record_t* position) {
    if (result.change == 0) return;
    auto so = std::make_unique<act::show_levelup_t>();
    so->flags = unit.type();
    so->unit_id = unit.id();
    so->area = unit.cell_area();
    so->level = unit.level();
    so->hp = unit.hp();
    so->max_hp = unit.max_hp();
    so->pinch = unit.in_pinch() ? 1 : 0;
    so->kind = result.change;
    so->first = first;
    (void)act.push_suborder(std::move(so));
    levelup_texts_t texts = levelup_texts(unit, result, old_level, position);
    for (string_t& line : texts.lines)
        if (!line.empty()) (void)show_log8(act, std::move(line));
    for (const auto& [id, area] : texts.learned) {
        auto flash = std::make_unique<act::singly_so>();
        // Source and target are the same unit and the same area, so the effect stays where the
        // unit is shown.
        flash->effect = kLearnedEffect;
        flash->source_id = flash->target_id = id;
        flash->source_area = flash->target_area = area;
        flash->delay = 0.1;
        flash->flag = true;
        (void)act.push_suborder(std::move(flash));
    }
}

// Order counterpart of show_levelup. It passes no position, so a valet's flash uses its own cells.
// The state change is queued before the texts and the flashes that refer to it.
void make_levelup_orders(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t*,
                         const unit::level_result_t& result, const std::shared_ptr<unit::unit_t>& other,
                         int32_t old_level, bool first) {
    if (result.change == 0) return;
    level_change_t change;
    change.level = unit.level();
    change.hp = unit.hp();
    change.max_hp = unit.max_hp();
    change.pinch = unit.in_pinch();
    change.first = first;
    change.kind = result.change;
    change.before = result.first;
    change.after = result.second;
    orders.push_back(make_change_lv(unit, other.get(), change));
    const levelup_texts_t texts = levelup_texts(unit, result, old_level, nullptr);
    for (const string_t& line : texts.lines)
        if (!line.empty()) orders.push_back(make_log_order(unit, other.get(), line));
    for (const auto& [id, area] : texts.learned)
        orders.push_back(make_singly_levelup(unit, other.get(), kLearnedEffect, id, area));
}

namespace {

bool holds(const std::vector<uint32_t>& ids, int32_t id) {
    return std::find(ids.begin(), ids.end(), static_cast<uint32_t>(id)) != ids.end();
}

// Hands each finished line to a callback, which lets the two condition outputs share wording and
// order. Empty condition records are skipped, and so are conditions whose text comes out empty.
template <class Fn>
void condition_lines(const unit::unit_t& target, const std::vector<info::conditioninf_t>& conditions,
                     const std::vector<uint32_t>& added, const std::vector<uint32_t>& current, Fn&& line) {
    for (const info::conditioninf_t& condition : conditions) {
        if (!condition) continue;
        const int32_t id = condition.id();
        unit_text_t text =
            log_unit_text(target, static_cast<uint32_t>(id), true, holds(current, id), holds(added, id));
        if (!text.text.empty()) line(std::move(text.text));
    }
}

}  // namespace

void show_conditions(act::action_t& act, const unit::unit_t&, const unit::unit_t& target,
                     const std::vector<info::conditioninf_t>& conditions, const std::vector<uint32_t>& added,
                     const std::vector<uint32_t>& current) {
    (void)show_log8(act, unit_line(kTextConditions, target));
    condition_lines(target, conditions, added, current,
                    [&act](string_t&& text) { (void)act.push_show_log8_b(text); });
    auto so = std::make_unique<act::actor_condition_so>();
    so->unit_id = target.id();
    // Both lists are taken from the target as it stands now, not from the added ids, so the
    // target's conditions must be updated before this call.
    so->granted = target.passive_ids();
    so->kinds = target.sorted_ids();
    so->first = so->second = 1;
    (void)act.push_suborder(std::move(so));
}

// The log lines and the order's own form belong to the source, while the unit whose conditions are
// shown travels in the target field.
void make_condition_orders(order_list_t& orders, const unit::unit_t& source, const unit::unit_t& target,
                           const std::vector<info::conditioninf_t>& conditions, const std::vector<uint32_t>& added,
                           const std::vector<uint32_t>& current) {
    orders.push_back(make_log_order(source, nullptr, unit_line(kTextConditions, target)));
    condition_lines(target, conditions, added, current,
                    [&](string_t&& text) { orders.push_back(make_log_of_unit(source, text)); });
    auto order = std::make_shared<act::actor_condition_t>();
    act::set_own_form(*order, source.id());
    order->target = target.id();
    order->granted = target.passive_ids();
    order->kinds = target.sorted_ids();
    orders.push_back(std::move(order));
}

// The serial is read at this moment, so the log carries the number of the command running when it
// is built, not when it is played.
std::shared_ptr<act::log_t> make_log(std::vector<uint32_t>&& targets, const string_t& text, double delay) {
    auto order = std::make_shared<act::log_t>();
    act::set_free_form(*order);
    order->targets = std::move(targets);
    order->serial = command_serial();
    order->text = text;
    order->delay = delay;
    return order;
}

std::shared_ptr<act::log_t> make_log(const unit::unit_t& unit, const string_t& text, double delay) {
    auto order = std::make_shared<act::log_t>();
    act::set_unit_form(*order, unit.id());
    order->serial = command_serial();
    order->text = text;
    order->delay = delay;
    return order;
}

npc_visibility_i::~npc_visibility_i() = default;

npc_visibility_i* set_npc_visibility(npc_visibility_i* registered) { return g_visibility.set(registered); }

namespace {

// A hug partner is handled before the unit itself, so both change visibility together. The steps
// apply to whichever unit is given, while the show and hide orders at the end need an NPC.
void npc_visibility(order_list_t& orders, unit::unit_t& unit, bool reveal) {
    npc_visibility_i* v = g_visibility.get();
    if (const std::shared_ptr<unit::unit_t> partner = unit::hug_partner_unit(unit); partner && v) {
        if (reveal)
            v->reveal_step(orders, *partner);
        else
            v->hide_step(orders, *partner);
    }
    if (v) {
        if (reveal)
            v->reveal_step(orders, unit);
        else
            v->hide_step(orders, unit);
    }
    auto* npc = dynamic_cast<unit::npc_unit_t*>(&unit);
    if (!npc) return;
    // Cleared before the check for builders, so the pending reaction ends even when no builder is
    // registered.
    npc->reaction_pending = 0;
    if (!v) return;
    if (reveal)
        v->show_npc_orders(orders, unit, 1, 0);
    else
        v->hide_npc_orders(orders, unit, 1);
}

}  // namespace

void reveal_npc(order_list_t& orders, unit::unit_t& unit) { npc_visibility(orders, unit, true); }
void hide_npc(order_list_t& orders, unit::unit_t& unit) { npc_visibility(orders, unit, false); }

namespace {

// Packs two flag bytes into five bits: party bits 0 and 1 stay in place, enemy bit 0 moves to bit
// 2, enemy bit 2 to bit 3 and enemy bit 1 to bit 4. Party 0x01 with enemy 0x06 gives 0x01 | 0x08 |
// 0x10 = 0x19.
uint8_t defeater_bits(uint8_t party, uint8_t enemy) {
    return static_cast<uint8_t>((party & 0x03) | ((enemy & 0x01) << 2) | ((enemy & 0x04) << 1) |
                                ((enemy & 0x02) << 3));
}

}  // namespace

void record_player_defeat(unit::unit_t* defeater, unit::unit_t& player, int32_t reason, const defeat_cause_t* cause) {
    player.actor_call();
    auto& holder = data::latest_result();
    // A value other than -1 means a result is already recorded. The first one stands, and later
    // calls leave the record alone.
    if (holder.value.latest != -1) return;
    holder.blob_valid = 0;
    system_t* system = player.system();
    bool leader_alive = false;
    // A unit counts as alive from 1.0 HP upward, the same limit player_hp_changed uses, so 0.5 HP
    // is fallen.
    if (system)
        for (const auto& [id, u] : units_of(*system))
            if (u && (u->enemy_byte() & 0x02) && u->hp() >= 1.0) leader_alive = true;
    uint8_t flags = 0;
    uint8_t state = system && field_state_of(*system).flag9 ? 2 : 0;
    int32_t value = 0;
    // A defeater on the floor outranks the cause. Bit 0x40 is set when the player is its own
    // defeater, when the cause carries the player's own id, or when neither is given.
    if (defeater) {
        if (defeater == &player) flags |= 0x40;
        flags |= defeater_bits(defeater->side_byte(), defeater->enemy_byte());
        value = defeater->info_id();
    } else if (cause) {
        if (cause->id == player.origin_info().id()) flags |= 0x40;
        flags |= defeater_bits(cause->party_flags, cause->enemy_flags);
        value = cause->id;
    } else {
        flags |= 0x40;
    }
    // These three ids are not stored as a defeater: the value becomes 0 and bit 0x40 is set,
    // whether the id came from a unit or from a cause.
    if (value == 10 || value == 20 || value == 30) {
        flags |= 0x40;
        value = 0;
    }
    // Runs last because the reason overrides the 0x40 bit found above: 1, 4 and 5 clear it and 3
    // forces it. With reason 4, flags 0x41 become 0x81. Reason 0, which player_hp_changed passes,
    // keeps the flags as they are.
    switch (reason) {
    case 1: flags = static_cast<uint8_t>((flags & ~0x40) | 0x20); break;
    case 3: flags |= 0x40; break;
    case 4: flags = static_cast<uint8_t>((flags & ~0x40) | 0x80); break;
    case 5:
        state |= 0x01;
        flags &= static_cast<uint8_t>(~0x40);
        break;
    default: break;
    }
    data::result_record_t& r = holder.value;
    r.latest = 3;
    r.value = value;
    // The upper 16 bits of the word survive. Flags 0x19 with state 2 give a low half of 0x0219.
    r.flags = (r.flags & 0xFFFF0000u) | flags | (uint32_t{state} << 8);
    r.flag = leader_alive ? 1 : 0;
}

std::vector<data::unit_row_t> deliverable_candidates(int32_t id, int32_t excluded) {
    const kdl::node_t& record = btParam::find(id & ~0x00800000);
    std::vector<data::unit_row_t> rows = data::deliverable_weights(record, 0).rows;
    // Rows without a unit stay in, even when an id is excluded.
    if (excluded != 0)
        std::erase_if(rows, [excluded](const data::unit_row_t& row) { return row.unit && row.unit.id() == excluded; });
    return rows;
}

// The set is keyed by info_id and not by the unit's own id, so valets sharing an info_id share one
// entry.
void drop_active_valet(const unit::unit_t& valet) {
    auto& active = data::int_set_cache_get(data::int_set_section::avalet);
    active.value.erase(valet.info_id());
    active.blob_valid = 0;
}

bool has_pending_flags(uint8_t first_change, uint8_t second_change) { return first_change != 0 || second_change != 0; }

}  // namespace dunvel::battle::logic
