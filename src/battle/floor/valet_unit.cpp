/*
 * Keeps a companion's lasting state outside the object: level calls work on the valet record found
 * by valet id, hit points and conditions on the status entry under the same id. The object itself
 * holds the down and registered marks and two caches, which invalidate_caches empties. Its life
 * runs from the constructor, which makes or mends the status entry before it settles type and
 * info, to settle_state, which actor_call and the destructor both run. Access to the entry goes
 * through state, with true when it may be created.
 */
#include "battle/floor/valet_unit.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/bt_config.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <cfloat>

namespace dunvel::battle::unit {

namespace {

constexpr uint32_t kSpecialCondition = 0x24000012;
constexpr uint32_t kFormCondition = 0x24000035;

level_result_t to_result(const info::level_result_t& r) {
    return {static_cast<int32_t>(r.kind), r.before, r.after};
}

const data::condition_table_t& empty_conditions() {
    static const data::condition_table_t empty;
    return empty;
}

// The skill rows of a list as the passive builder's held entries.
struct held_skills_t {
    std::vector<info::skillinf_t> rows;
    // Points into rows, so rows is filled completely first: a vector that grew afterwards could
    // move its elements. A copy of the whole struct would still point into the source's rows.
    std::vector<std::pair<const info::skillinf_t*, int>> held;
    explicit held_skills_t(const skill_list_t& list) {
        rows.reserve(list.entries.size());
        for (const skill_entry_t& e : list.entries)
            if (const info::skillinf_t row = info::find_skillinf(e.row->skill_id)) rows.push_back(row);
        for (const info::skillinf_t& row : rows) held.emplace_back(&row, 1);
    }
};

}  // namespace

uint32_t& valet_generation() {
    static uint32_t generation = 0;
    return generation;
}

valet_unit_t::valet_unit_t(const unit_init_t& init)
    : npc_unit_t(init),
      valet_id_(origin_info() ? origin_info().id() : 0),
      spawn_value_(init.spawn_value),
      party_key_(init.party_key),
      spawn_flag_(init.spawn_flag),
      stored_level_flag_(init.info && (init.info.flags_e() & 0x04) ? 1 : 0) {
    ++valet_generation();
    // Asked without making first, since state(true) would create the entry and hide whether it was
    // new. An existing entry is lifted to at least 1.0, so a valet saved with 0.3 joins standing;
    // a new one gets DBL_MAX, as settle_state writes for a whole valet.
    if (data::unit_status_t* saved = state(false)) {
        saved->hp = std::max(saved->hp, 1.0);
    } else if (data::unit_status_t* made = state(true)) {
        made->hp = DBL_MAX;
        if (data::valet_t* record = data::valet_record(valet_id_)) data::clamp_valet_exp(*record, false);
    }
    if (data::unit_status_t* saved = state(false)) saved->spawn = spawn_value_;
    if (!registered_) registered_ = 1;

    const bool form = kind_has_id(kFormCondition);
    if (kind_has_id(kSpecialCondition)) {
        // The bit goes in before set_info, whose side test then finds flag and type already equal
        // and reports no side change.
        set_type(type() | 0x08u);
        set_info(origin_info(), true, form);
    } else {
        set_type(type() & ~0x08u);
        if (form) set_info(origin_info(), false, true);
    }
    give_memory();
    settle_activity();
}

valet_unit_t::~valet_unit_t() {
    settle_state();
    ++valet_generation();
}

data::unit_status_t* valet_unit_t::state(bool make) const {
    if (valet_id_ == 0) return nullptr;
    data::status_data_t* status = make ? &data::status_data() : data::existing_status_data();
    if (!status) return nullptr;
    auto& units = status->parsed().units;
    auto it = units.find(valet_id_);
    if (it == units.end()) {
        if (!make) return nullptr;
        it = units.emplace(valet_id_, data::serial_cache_t<data::unit_status_t>{}).first;
    }
    data::unit_status_t& entry = data::unit_hp_pair(it->second);
    // The caller may write through the pointer, so the serialized copies of the entry and of the
    // whole status count as stale from here on.
    if (make) {
        it->second.blob_valid = 0;
        status->blob_valid = 0;
    }
    return &entry;
}

void valet_unit_t::save(::kdl::writer_t& map) const {
    unit_t::save(map);
    map.put_string("valet");
    ::kdl::writer_t list = ::kdl::writer_t::open_list(map);
    // make_valet_unit reads these three by position, so order and types must match there.
    list.put_uint(party_key_);
    list.put_bool(spawn_flag_ != 0);
    list.put_int(spawn_value_);
}

void valet_unit_t::actor_call() {
    settle_state();
    clear_conditions();
    object_t::actor_call();
}

const data::valet_t& valet_unit_t::valet_record() const {
    static const data::valet_t fallback;
    const data::valet_t* record = data::valet_record(valet_id_);
    return record ? *record : fallback;
}

int32_t valet_unit_t::level() const { return valet_record().level; }
int32_t valet_unit_t::best_level() const { return valet_record().best_level; }
int32_t valet_unit_t::level_cap() const { return data::valet_max_level(); }

level_result_t valet_unit_t::set_level(int32_t level) {
    data::valet_t* record = data::valet_record(valet_id_);
    if (!record) return {};
    const info::level_result_t r = data::set_valet_level(*record, level, false);
    if (r.kind != info::level_result::unchanged) invalidate_caches();
    return to_result(r);
}

level_result_t valet_unit_t::gain_exp(int32_t amount) {
    if (amount == 0) return {};
    data::valet_t* record = data::valet_record(valet_id_);
    if (!record) return {};
    const info::level_result_t r = data::add_valet_exp(*record, amount);
    if (r.kind != info::level_result::unchanged) invalidate_caches();
    // Skipped for a loss, a negative amount, which cannot set a new best.
    if (amount > 0) data::raise_best_exp(*record);
    return to_result(r);
}

void valet_unit_t::settle_exp(bool reset) {
    if (data::valet_t* record = data::valet_record(valet_id_)) data::clamp_valet_exp(*record, reset);
}

double valet_unit_t::hp() const {
    // The mark outranks the saved value: once settle_state has refilled the entry with DBL_MAX, a
    // fallen valet would otherwise read as alive again.
    if (down_) return 0.0;
    const data::unit_status_t* saved = state(false);
    return saved ? std::max(saved->hp, 0.0) : 0.0;
}

void valet_unit_t::store_hp(double value) {
    // Read before the write, so that the comparison at the end can tell a fall or a rise from a
    // plain change of hit points.
    const bool was_alive = alive();
    data::unit_status_t* saved = state(true);
    if (!saved) return;
    double stored = value == 0.0 ? DBL_MIN : value;
    // Under this rule flag 0.4, 0 and -3 are all stored as 1.0, replacing the DBL_MIN chosen
    // above. Without it a negative value is stored as it is, and hp() lifts it to 0.
    if (system() && (difficulty_of(*system()).rule_flags() & 0x04u) && std::max(value, 0.0) < 1.0) stored = 1.0;
    saved->hp = stored;
    if (alive() != was_alive) ++valet_generation();
}

bool valet_unit_t::set_hp_capped(double value, bool, double cap) {
    if (cap > 0.0 && value > cap) value = cap;
    store_hp(value);
    return false;
}

bool valet_unit_t::set_hp(double value, bool) {
    store_hp(value);
    return false;
}

void valet_unit_t::settle_state() {
    // The order matters: down_ must be taken while the entry still holds the real hit points, and
    // the refill comes last. For a stored DBL_MIN, down_ becomes 1, the valet leaves the active
    // set, and the entry goes to DBL_MAX. A later run finds registered_ at 0 and keeps the first
    // answer.
    if (registered_) {
        registered_ = 0;
        down_ = hp() < 1.0 ? 1 : 0;
    }
    if (hp() < 1.0 && valet_id_ != 0) data::set_valet_active(valet_id_, false);
    if (const data::unit_status_t* saved = state(false); saved && saved->hp < 1.0) state(true)->hp = DBL_MAX;
}

range_limit_t valet_unit_t::range_limit() const {
    if (has_passive(info::passive{29})) return {0, true};
    if (range_cache_ == 0) range_cache_ = btConfig::get_int(90, 2);
    return {range_cache_, false};
}


bool valet_unit_t::set_info(info::unitinf_t info, bool side_flag, bool form_flag) {
    bool changed = false;
    if (side_flag != ((type() & 0x08u) != 0)) {
        invalidate_caches();
        set_type(side_flag ? type() | 0x08u : type() & ~0x08u);
        changed = true;
    }
    return unit_t::set_info(info, side_flag, form_flag) || changed;
}

data::passive_table_ptr valet_unit_t::own_passives() const {
    if (own_) return own_;
    const held_skills_t held(skill_list());
    const bool special = (side_byte() & 0x0C) != 0 || (enemy_byte() & 0x04) != 0;
    return data::valet_passives(own_, info(), held.held, special);
}

const data::passive_table_t* valet_unit_t::lend_own_passives(data::passive_table_ptr&) const {
    if (!own_) (void)own_passives();
    // Borrowed: the pointer is only sure to last while own_ does, so it must not be held across
    // invalidate_caches.
    return own_.get();
}

data::condition_table_t* valet_unit_t::condition_passives_mut() {
    // Makes the entry and marks it stale even if the caller changes nothing, so plain reading
    // belongs to condition_passives. The answer can be null here; there it falls back to an empty
    // table.
    data::unit_status_t* saved = state(true);
    return saved ? saved->conditions.get() : nullptr;
}

const data::condition_table_t* valet_unit_t::condition_passives() const {
    const data::unit_status_t* saved = state(false);
    if (saved && saved->conditions) return saved->conditions.get();
    return &empty_conditions();
}

void valet_unit_t::invalidate_caches() {
    own_.reset();
    range_cache_ = 0;
    unit_t::invalidate_caches();
}

int32_t valet_unit_t::skill_rank() const {
    const data::int_map_t& ranks = data::int_map_cache_get(data::int_map_section::ryriki).value;
    const auto it = ranks.find(valet_id_);
    return it == ranks.end() ? 0 : it->second;
}

std::shared_ptr<unit_t> valet_unit_t::followed_unit() const {
    return system() ? party_of(*system()).chain_previous(*this, false) : nullptr;
}

std::shared_ptr<unit_t> valet_unit_t::following_unit(bool alive_only) const {
    return system() ? party_of(*system()).chain_next(*this, alive_only) : nullptr;
}

std::shared_ptr<unit_t> make_valet_unit(unit_init_t& init, const ::kdl::node_t& saved) {
    // A saved valet without its key: -2 as the number, after every other in its group.
    init.party_key = 0xFFFFFFFEu;
    init.spawn_flag = 0;
    init.spawn_value = 0;
    if (const ::kdl::node_t* node = ::kdl::map_find(saved, string_t("valet")); node && node->list()) {
        const ::kdl::node_t::list_t& v = *node->list();
        // Each field is taken only when the list reaches it, so a shorter list keeps the defaults
        // set above; a list of one gives the key alone.
        if (v.size() > 0) init.party_key = v[0].as_uint().first;
        if (v.size() > 1) init.spawn_flag = v[1].bool_or(false) ? 1 : 0;
        if (v.size() > 2) init.spawn_value = v[2].int_or(0);
    }
    return std::make_shared<valet_unit_t>(init);
}

}  // namespace dunvel::battle::unit
