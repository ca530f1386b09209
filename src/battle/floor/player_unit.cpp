/*
 * Implements the player's unit on top of unit_t, with hp, mp, satiety, level and conditions kept
 * in the global run data instead of the object, so every player_unit_t reads the same values.
 * Writes to the status body go through helpers that clear blob_valid before handing out the parsed
 * body. Derived values are cached in two places: the override action, the range limit and the
 * passive flags in the status data, each with its own marker for "not computed", and the equipment
 * parameters in the unit, keyed by the passive generation and the base values.
 */
#include "battle/floor/player_unit.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/reach_callbacks.h"
#include "data/bt_config.h"
#include "battle/floor/unit_controllers.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/unit_params.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace dunvel::battle {

namespace {

// Clearing blob_valid marks the blob as no longer matching the parsed body. Fetch the reference
// anew for each change: a write through a kept one would leave the flag as it is.
data::status_body_t& status_for_change() {
    data::status_data_t& status = data::status_data();
    status.blob_valid = 0;
    return status.parsed();
}

const data::status_body_t& status_body() { return data::status_data().parsed(); }

data::dungeon_body_t* dungeon_body() { return data::dungeon_data().parsed(); }

// Limits a wanted amount to what is stored, a negative store counting as 0: 30 against 20 gives
// 20, 5 against 20 gives 5. A negative value is not raised and comes back unchanged.
int32_t clamp_to_stored(int32_t value, int32_t stored) { return value < stored ? value : std::max(stored, 0); }

// Brings a stored value into 0 to maximum for reading: with maximum 10, 15 gives 10 and -3 gives
// 0.
int32_t limit_by(int32_t value, int32_t maximum) { return maximum < value ? maximum : std::max(value, 0); }

}  // namespace

// The setters store the value as given; the limits are applied on reading, by player_mp and
// player_satiety, so the raw readers can return something outside them.
void set_player_mp(int32_t value) { status_for_change().mp = value; }
void set_player_satiety(int32_t value) { status_for_change().satiety = value; }
void set_player_satiety2(int32_t value) { status_for_change().satiety = value; }
void set_player_status16(float value) { status_for_change().deviltry = value; }
int32_t player_mp_raw() { return status_body().mp; }
int32_t player_satiety_raw() { return status_body().satiety; }
float player_status16_raw() { return status_body().deviltry; }

int32_t clamp_to_player_mp(int32_t value) { return clamp_to_stored(value, player_mp_raw()); }
int32_t clamp_to_player_satiety(int32_t value) { return clamp_to_stored(value, player_satiety_raw()); }
float clamp_to_player_status16(float value) {
    const float stored = player_status16_raw();
    return value < stored ? value : std::max(stored, 0.0f);
}

int32_t player_mp() { return limit_by(player_mp_raw(), player_max_mp()); }
int32_t player_satiety() { return limit_by(player_satiety_raw(), player_satiety_cap()); }

int32_t player_max_mp() {
    const std::vector<int32_t>& values = data::ivalues().value;
    // Entry 14 exists only from 15 values on; a shorter table gives 0, and player_mp then reads 0
    // as well.
    return values.size() < 15 ? 0 : values[14];
}

// The smaller of setting 4 and setting 3 plus the dungeon's modifier, with the sum held at 0 or
// above. With settings 200 and 100, a modifier of -30 gives 70, +150 gives 200 and -120 gives 0.
// The sum is 64-bit so that the modifier cannot overflow it.
int32_t player_satiety_cap() {
    const int64_t m = btConfig::get_int(4, 1);
    int64_t b = btConfig::get_int(3, 1);
    if (const data::dungeon_body_t* body = dungeon_body()) b += body->satiety_modifier;
    return static_cast<int32_t>(m < b ? m : std::max<int64_t>(b, 0));
}

namespace {
std::optional<float>& max_value_cache() {
    static std::optional<float> maximum;
    return maximum;
}
}  // namespace

// Computed on the first call and kept until reset_global_max_value, so a change to the data behind
// it shows only after that reset.
float global_max_value() {
    std::optional<float>& maximum = max_value_cache();
    if (!maximum) maximum = static_cast<float>(data::build_deviltry_skills(99)->max_tier);
    return *maximum;
}

void reset_global_max_value() { max_value_cache().reset(); }

// Only the first value comes from the unit passed in; the other three are global and the same for
// any unit.
player_maxima_t player_maxima(const unit::unit_t& unit) {
    return {unit.stats()[0], player_max_mp(), player_satiety_cap(), global_max_value()};
}

}  // namespace dunvel::battle

namespace dunvel::battle::unit {

namespace {

constexpr uint32_t kSpecialCondition = 0x24000012;
constexpr uint32_t kFormCondition = 0x24000035;
// Cached when the search for an override action found none, which keeps that answer apart from 0,
// "not searched yet".
constexpr int32_t kNoOverride = 0x22FFFFFF;

level_result_t to_result(const info::level_result_t& r) {
    return {static_cast<int32_t>(r.kind), r.before, r.after};
}

data::level_state_t player_levels() {
    const data::player_record_t& r = data::player_record().value;
    return {r.level, r.best_level, r.exp};
}

// Callers change the copy from player_levels, and nothing reaches the record until all three
// fields are written back here.
void store_player_levels(const data::level_state_t& s) {
    data::player_record_t& r = data::player_record_mut().value;
    r.level = s.level;
    r.best_level = s.best_level;
    r.exp = s.exp;
}

data::status_data_t& status_stale() {
    data::status_data_t& status = data::status_data();
    status.blob_valid = 0;
    return status;
}

}  // namespace

// Brings type bit 0x04 into line with the special condition the unit already holds. The bit is set
// before set_info, which therefore sees no change of side and skips its cache resets. With neither
// condition held, set_info is not called at all.
player_unit_t::player_unit_t(const unit_init_t& init) : unit_t(init) {
    const bool form = kind_has_id(kFormCondition);
    if (kind_has_id(kSpecialCondition)) {
        set_type(type() | 0x04u);
        set_info(origin_info(), true, form);
    } else {
        set_type(type() & ~0x04u);
        if (form) set_info(origin_info(), false, true);
    }
    log();
}

player_unit_t::~player_unit_t() = default;

void player_unit_t::actor_call() {
    logic::pc_t& controller = pc();
    if (controller.attachment) {
        // Moving the pointer out empties the controller before the attachment is set, so each
        // attachment is handed over once, ahead of the base call.
        std::shared_ptr<void> attachment = std::move(controller.attachment);
        set_actor_attachment(std::move(attachment));
    }
    unit_t::actor_call();
}

int32_t player_unit_t::level() const { return data::player_record().value.level; }
int32_t player_unit_t::best_level() const { return data::player_record().value.best_level; }
int32_t player_unit_t::level_cap() const { return btConfig::get_int(6, 100); }

level_result_t player_unit_t::gain_exp(int32_t amount) {
    if (amount == 0) return {};
    data::level_state_t state = player_levels();
    // The sum is 64-bit and then held between 0 and INT32_MAX: 50 with -80 gives 0, and a gain
    // near the top stops there instead of wrapping to a negative value.
    const int64_t sum = std::max<int64_t>(0, int64_t{state.exp} + amount);
    const info::level_result_t r = state.set_exp(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)), level_cap());
    store_player_levels(state);
    // Only a new best level drops the caches; any other result leaves them in place.
    if (r.kind == info::level_result::new_best) invalidate_caches();
    return to_result(r);
}

void player_unit_t::settle_exp(bool reset) {
    data::level_state_t state = player_levels();
    state.refresh(reset ? 1 : 0);
    store_player_levels(state);
}

int32_t player_unit_t::attack_info_word() const {
    data::item_list_t& bag = data::items().value;
    if (const data::item_t* weapon = bag.equipped_of(info_id(), 0); weapon && weapon->info)
        return weapon->info.info_word();
    return info_word();
}

double player_unit_t::hp() const { return data::status_data().parsed().hp; }

bool player_unit_t::set_hp_capped(double value, bool clamp, double cap) {
    // The cap holds for every kind: a restore adds the whole cap and counts on it.
    if (cap > 0.0 && value > cap) value = cap;
    // The cap is applied before the floor in set_hp, so the floor wins: with rule bit 0x04 set, a
    // cap of 0.5 still ends at 1.0. A cap of 0 or less means no cap.
    return set_hp(value, clamp);
}

// Ignores the clamp argument and applies no upper limit, so a caller that needs one has to apply
// it first. Under rule bit 0x04 hp cannot fall below 1. The result is false in every case.
bool player_unit_t::set_hp(double value, bool) {
    if (system() && (difficulty_of(*system()).rule_flags() & 0x04u) && value < 1.0) value = 1.0;
    status_stale().parsed().hp = value;
    return false;
}

std::pair<basic_action_info_t, int32_t> player_unit_t::basic_action_info() const {
    data::status_data_t& status = data::status_data();
    // 0 means not searched yet. The result is stored even when it is kNoOverride, so the search
    // runs again only after the field has returned to 0.
    if (status.override_action_cache == 0) {
        int32_t action = kNoOverride;
        if (has_passive(info::passive{58})) {
            const std::array<int32_t, 3> ids = data::equipped_ids(data::items().value, origin_info() ? origin_info().id() : 0);
            for (const auto& [row, count] : passives_of_kind(info::passive{58})) {
                const int32_t wanted = row.target_id();
                // A row applies only while its target is among the equipped ids, and the first
                // matching row wins. A target of 0 never matches, even if the ids contain a 0.
                if (wanted != 0 && std::find(ids.begin(), ids.end(), wanted) != ids.end()) {
                    action = row.override_action();
                    break;
                }
            }
        }
        status.override_action_cache = action;
        status.blob_valid = 0;
    }
    if (status.override_action_cache != kNoOverride) {
        basic_action_info_t info;
        info.flag = false;
        info.action_id = status.override_action_cache;
        info.passives86 = passives_of_kind(info::passive{86});
        info.valid = false;
        return {std::move(info), 0x220000F0};
    }
    return unit_t::basic_action_info();
}

bool player_unit_t::has_override_action() const {
    const int32_t cached = data::status_data().override_action_cache;
    // A filled cache answers directly; otherwise the record's valid flag decides, which
    // basic_action_info sets to false for an override.
    if (cached != 0) return cached != kNoOverride;
    return !basic_action_record().valid;
}

range_limit_t player_unit_t::range_limit() const {
    // Tested before the cache, so this passive takes effect even when a limit is already stored.
    if (has_passive(info::passive{29})) return {0, true};
    data::status_data_t& status = data::status_data();
    if (status.range_limit_cache != 0) return {status.range_limit_cache, false};
    // The largest of 2, the field's base and the targets of the passive 65 rows: base 3 with rows
    // 5 and 4 gives 5. As the result is at least 2, 0 is free to mean "not computed".
    int32_t v = std::max(2, system() ? field_state_of(*system()).range_base : 0);
    visit_passives(info::passive{65}, [&](const info::passiveinf_t& row) {
        v = std::max(v, row.target_id());
        return false;
    });
    status.range_limit_cache = v;
    status.blob_valid = 0;
    return {v, false};
}


data::param_block_t player_unit_t::passive_modifiers(const data::param_block_t& base) const {
    data::param_block_t values = unit_t::passive_modifiers(base);
    if (const data::dungeon_body_t* body = data::dungeon_data().parsed()) values[0] += body->max_hp_bonus;
    return values;
}

// The cache holds one entry, so alternating between two bases rebuilds it each time. Comparing the
// generation catches passive changes that did not pass through this unit's invalidate_caches.
data::param_block_t player_unit_t::equipment_parameters_for(const data::param_block_t& base) const {
    const uint32_t generation = data::passive_generation();
    if (!equipment_ || equipment_->generation != generation || equipment_->base != base) {
        auto cache = std::make_unique<equipment_cache_t>();
        cache->generation = generation;
        cache->base = base;
        cache->values = data::equipment_parameters(base, info_id(), data::items().value, nullptr, false);
        equipment_ = std::move(cache);
    }
    return equipment_->values;
}

void player_unit_t::add_equipment_parameters(data::param_block_t& values, const data::param_block_t& base) const {
    const data::param_block_t extra = equipment_parameters_for(base);
    // Only entries 0 to 3 take the equipment's share.
    for (size_t i = 0; i < 4; ++i) values[i] += extra[i];
}

bool player_unit_t::set_info(info::unitinf_t info, bool side_flag, bool form_flag) {
    bool changed = false;
    if (side_flag != ((type() & 0x04u) != 0)) {
        set_type(side_flag ? type() | 0x04u : type() & ~0x04u);
        equipment_.reset();
        data::invalidate_passives();
        invalidate_caches();
        changed = true;
    }
    // The base call stands first so that it runs even when the side has already changed; with the
    // operands swapped it would be skipped and the new info lost.
    return unit_t::set_info(info, side_flag, form_flag) || changed;
}

data::passive_table_ptr player_unit_t::own_passives() const { return data::party_passives(); }

// Merely asking for the mutable table clears blob_valid, whether or not the caller changes
// anything; use condition_passives for reading.
data::condition_table_t* player_unit_t::condition_passives_mut() { return status_stale().parsed().conditions.get(); }

const data::condition_table_t* player_unit_t::condition_passives() const {
    return data::status_data().parsed().conditions.get();
}

std::vector<int32_t> player_unit_t::passive_ids() const {
    std::vector<int32_t> ids = unit_t::passive_ids();
    if (data::ivalue(6) & 0x400) ids.push_back(0x2400001E);
    return ids;
}

// The passives come from the party table, not from the unit, so that shared data has to be
// invalidated along with the unit's own caches.
void player_unit_t::invalidate_caches() {
    equipment_.reset();
    data::invalidate_passives();
    unit_t::invalidate_caches();
}

std::shared_ptr<unit_t> player_unit_t::following_unit(bool alive_only) const {
    return system() ? party_of(*system()).chain_head(alive_only) : nullptr;
}

uint32_t player_unit_t::passive16_flags() const {
    data::status_data_t& status = data::status_data();
    // The marker is -1 here because 0 is a valid result, meaning no flags. The words of all
    // visited rows are combined with OR: 0x1 and 0x4 give 0x5.
    if (status.passive16_cache != -1) return static_cast<uint32_t>(status.passive16_cache);
    uint32_t flags = 0;
    visit_passives(info::passive{16}, logic::or_passive_w{flags});
    status.passive16_cache = static_cast<int32_t>(flags);
    status.blob_valid = 0;
    return flags;
}

// The node is not read, as the player's state comes from the run data.
std::shared_ptr<unit_t> make_player_unit(unit_init_t& init, const ::kdl::node_t&) {
    return std::make_shared<player_unit_t>(init);
}

}  // namespace dunvel::battle::unit
