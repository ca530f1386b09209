// The valet bindings: whether a valet exists, is active or alive, its level
// and exp, build-ups and removal, the party's youkon and each valet's youkon
// slots with their costs, youriki values and ranks with the skills ranks
// unlock, and the shortcut slots.
#include "script/bindings/script_api.h"

#include "battle/floor/floor_setup.h"
#include "data/game_services.h"
#include "data/item.h"
#include "data/level_table.h"
#include "data/run_records.h"
#include "data/script_ops.h"
#include "data/sections.h"
#include "data/shop_tables.h"
#include "data/valets.h"
#include "script/bindings/binding.h"

#include <algorithm>
#include <climits>

namespace valet_bindings {

namespace data = dunvel::data;
namespace info = dunvel::info;

// Sums and differences below are formed in 64 bits and then cut to the int32 range: 2147483647
// plus 1 stays 2147483647 instead of overflowing.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
bool is_pool_slot(int32_t slot) { return slot >= 1 && slot <= 3; }

// ---- Existence, levels and exps --------------------------------------------------------

bool is_valet_alive(int32_t id) { return id != 0 && data::valet_hp(id) >= 1.0; }
// Id 0 stands for no valet and is answered before the data layer is asked; many functions below
// repeat this test.
bool is_valet_exist(int32_t id) { return id != 0 && data::valet_exists(id); }
// Tests membership in the active set alone; whether the valet has a record is not checked here.
bool is_valet_active(int32_t id) {
    return id != 0 && data::int_set_cache_get(data::int_set_section::avalet).value.count(id) != 0;
}
int32_t get_valet_level(int32_t id) {
    const data::valet_t* r = id != 0 ? data::valet_record(id) : nullptr;
    return r ? r->level : 0;
}
// Only a unit row of type 1 has an initial valet level to report. A missing row or another type
// gives 0. The value comes from the unit table, so the valet need not exist yet.
int32_t get_valet_min_level(int32_t id) {
    const info::unitinf_t row = info::find_unitinf(id);
    return row && row.type() == 1 ? row.valet_initial_level() : 0;
}
// The id is ignored: one maximum applies to every valet.
int32_t get_valet_max_level(int32_t) { return data::valet_max_level(); }
int32_t get_valet_exp(int32_t id) {
    const data::valet_t* r = id != 0 ? data::valet_record(id) : nullptr;
    return r ? r->exp : 0;
}
int32_t get_remain_exp(int32_t id) { return data::remain_exp(id); }
// The exp distance from the valet's level to the next one, not what it still lacks: its current
// exp plays no part. If the table holds 100 for its level and 250 for the next, the result is 150.
// A valet without a record is treated as level 1.
int32_t get_tender_exp(int32_t id) {
    const data::valet_t* r = id != 0 ? data::valet_record(id) : nullptr;
    // The upper bound is one below INT32_MAX so that level + 1 on the next line cannot overflow.
    const int32_t level = std::clamp(r ? r->level : 1, 1, INT32_MAX - 1);
    const int32_t from = info::levelinf_exp(level), to = info::levelinf_exp(level + 1);
    // At the end of the table there is no next step, so an unreachable mark at either end gives 0
    // instead of being subtracted as if it were an amount.
    if (from == info::unreachable_exp || to == info::unreachable_exp) return 0;
    return std::max(0, clamp32(int64_t{to} - from));
}
int32_t get_valet_count() { return static_cast<int32_t>(data::valets().value.size()); }

// Refused while a battle runs: the battle holds its own party.
bool set_valet_active(int32_t id, bool active) {
    // Both directions are refused, deactivation included, and the active set stays as it was.
    if (dunvel::battle::running_system()) return false;
    const bool valid = id != 0 && data::valet_exists(id);
    if (valid && active) {
        data::set_valet_active(id, true);
        return true;
    }
    // Reached both for a request to deactivate and for one to activate an id that has no valet. In
    // the second case the id is switched off and the result is false; deactivating an existing
    // valet returns true.
    data::set_valet_active(id, false);
    return valid;
}

// The common path of the level and exp setters. The callable receives the record by reference and
// returns a result whose kind goes back to the script as a number. Id 0 and a valet without a
// record both give 0.
template <class Change> int32_t change_valet(int32_t id, Change change) {
    if (id == 0) return 0;
    (void)data::valets_mut();
    // The record is looked up only after the section was opened for change, so the pointer belongs
    // to the state after that call. Keep this order.
    data::valet_t* r = data::valet_record(id);
    const int32_t kind = r ? static_cast<int32_t>(change(*r).kind) : 0;
    // Runs after the change so that the best exp is compared with the new value. It is called even
    // when no record was found.
    data::raise_valet_best_exp(id);
    return kind;
}
int32_t set_valet_level(int32_t id, int32_t level) {
    return change_valet(id, [level](data::valet_t& r) { return data::set_valet_level(r, level, false); });
}
int32_t set_valet_exp(int32_t id, int32_t exp) {
    return change_valet(id, [exp](data::valet_t& r) { return r.set_exp(exp, data::valet_max_level()); });
}
int32_t add_valet_exp(int32_t id, int32_t delta) {
    return change_valet(id, [delta](data::valet_t& r) { return data::add_valet_exp(r, delta); });
}
// Zero or negative steps change nothing and return 0, but the best exp is still brought up to
// date.
int32_t build_up_valet(int32_t id, int32_t steps) {
    const int32_t change = steps > 0 ? data::build_up_valet(id, steps).change : 0;
    data::raise_valet_best_exp(id);
    return change;
}

// Takes the valet out of the active set first, then out of the status data, and last drops its
// record, so the record goes only after the things that refer to it. The result is true for any id
// but 0, whether or not there was a valet to erase.
bool erase_valet(int32_t id) {
    if (id == 0) return false;
    data::set_valet_active(id, false);
    // Uses the status data only if it already exists; erasing a valet does not create it.
    if (data::status_data_t* status = data::existing_status_data()) {
        // The blob is marked invalid only when a unit was really removed from the parsed form,
        // because only then do the two differ.
        if (status->parsed().units.erase(id) != 0) status->blob_valid = 0;
    }
    data::valets_mut().erase(id);
    return true;
}
void reset_active_valets() { data::reset_active_valets(); }
void normalize_spoofer() {}

// ---- Youkon -----------------------------------------------------------------------------

int32_t get_youkon() { return data::ivalue(4); }
// A negative setting is reported as 0.
int32_t get_youkon_limit() { return std::max(0, data::config_int(180, 999)); }
int32_t set_youkon(int32_t value) { return data::set_youkon(value); }
// A zero delta returns 0 without calling the setter at all. The limits are left to
// data::set_youkon; here only the sum is kept from overflowing.
int32_t add_youkon(int32_t delta) {
    return delta == 0 ? 0 : data::set_youkon(clamp32(int64_t{data::ivalue(4)} + delta));
}
// Slots 1 to 3 are the pool; 4 reads their sum and total limit. No other
// slot is one a script reads or writes.
int32_t get_valet_youkon(int32_t id, int32_t slot) {
    return is_pool_slot(slot) || slot == 4 ? data::valet_youkon(id, slot) : 0;
}
int32_t get_valet_youkon_limit(int32_t id, int32_t slot) {
    return is_pool_slot(slot) || slot == 4 ? data::valet_youkon_limit(id, slot) : 0;
}
// Setting is done as adding the difference, so both ways of changing a slot share
// data::add_valet_youkon: from 5 to 8 adds 3. The return value is therefore that of the add, not
// the new amount by itself.
int32_t set_valet_youkon(int32_t id, int32_t slot, int32_t value) {
    if (id == 0) return 0;
    (void)data::valets_mut();
    // Slot 4 is only a sum, so it can be read but is refused here; the same test guards the add
    // below.
    if (!is_pool_slot(slot)) return 0;
    const int32_t old = data::valet_youkon(id, slot);
    return data::add_valet_youkon(id, slot, clamp32(int64_t{value} - old));
}
int32_t add_valet_youkon(int32_t id, int32_t slot, int32_t delta) {
    return is_pool_slot(slot) ? data::add_valet_youkon(id, slot, delta) : 0;
}
// Only computes the cost and spends nothing. It returns a double, and an unknown valet or a slot
// outside the pool costs 0.
double compute_set_youkon_cost(int32_t id, int32_t slot, int32_t value) {
    const data::valet_t* r = id != 0 ? data::valet_record(id) : nullptr;
    return r && is_pool_slot(slot) ? static_cast<double>(data::youkon_set_cost(*r, slot, value)) : 0.0;
}
double compute_add_youkon_cost(int32_t id, int32_t slot, int32_t delta) {
    return is_pool_slot(slot) ? static_cast<double>(data::compute_add_youkon_cost(id, slot, delta)) : 0.0;
}

// ---- Youriki ----------------------------------------------------------------------------

int32_t get_youriki_limit() { return data::youriki_limit(); }
int32_t get_valet_youriki(int32_t id) { return id != 0 ? data::valet_youriki(id) : 0; }
// The current value goes in as the old one, so the setter is given both sides of the change.
int32_t set_valet_youriki(int32_t id, int32_t value) {
    return id != 0 ? data::set_valet_youriki(id, data::valet_youriki(id), value) : 0;
}
// The old value is read once and used both for the sum and as the setter's second argument, so the
// two agree.
int32_t add_valet_youriki(int32_t id, int32_t delta) {
    if (id == 0 || delta == 0) return 0;
    const int32_t old = data::valet_youriki(id);
    return data::set_valet_youriki(id, old, clamp32(int64_t{old} + delta));
}
// Id 0 counts as active. For a real id the unit row decides: it is active when bit 0x04 of flags_e
// is clear, and inactive when the bit is set or there is no row.
bool is_active_youriki(int32_t id) {
    if (id == 0) return true;
    const info::unitinf_t row = info::find_unitinf(id);
    return row && (row.flags_e() & 0x04) == 0;
}
// True as soon as one valet, active or not, has reached the maximum level; false when there are no
// valets.
bool check_youriki() {
    const int32_t cap = data::valet_max_level();
    const data::valet_map_t& valets = data::valets().value;
    return std::any_of(valets.begin(), valets.end(), [cap](const auto& v) { return v.second.level >= cap; });
}
void activate_youriki() {}
void inactivate_youriki() {}
int32_t get_youriki_rank(int32_t id) { return id != 0 ? data::valet_youriki_rank(id) : 0; }
int32_t get_youriki_rank_limit(int32_t id) { return data::valet_youriki_rank_limit(id); }
// Rank skills share the table with the other skill entries. An entry whose from_level is 32767 is
// a rank entry, and its to_level then holds the rank: 32767 with 3 answers a request for rank 3.
// The first match wins; 0 means that the rank has no skill or lies outside 1 to 15.
int32_t get_youriki_rank_skill(int32_t id, int32_t rank) {
    if (id == 0 || rank < 1 || rank > 15) return 0;
    const info::masterinf_t row = info::find_masterinf(id);
    if (!row) return 0;
    for (size_t i = 0; i < info::masterinf_t::skill_count; ++i) {
        const info::skill_entry_t entry = row.skill(i);
        if (entry.from_level() == 32767 && entry.to_level() == rank) return entry.skill_id();
    }
    return 0;
}
int32_t set_youriki_rank(int32_t id, int32_t rank) { return data::set_valet_youriki_rank(id, rank); }
int32_t add_youriki_rank(int32_t id, int32_t delta) {
    if (id == 0 || delta == 0) return 0;
    const int32_t old = data::valet_youriki_rank(id);
    return data::clamp_youriki_rank(id, old, clamp32(int64_t{old} + delta));
}

// ---- Shortcuts ---------------------------------------------------------------------------

bool set_shortcut(int32_t owner, uint32_t slot, uint32_t id, int32_t value) {
    // Owners 0 and 10 are accepted, but the owner is not passed on, so both write the same ten
    // slots, 0 to 9.
    if ((owner != 0 && owner != 10) || slot > 9) return false;
    uint32_t stored = 0;
    if (id == 0) {
        stored = 0;
    } else if (id >= 0x02000000 && id <= 0x08FFFFFF) {
        const info::unitinf_t row = info::find_unitinf(static_cast<int32_t>(id));
        if (!row) return false;
        // For this id range the caller's value is ignored. A temporary item built from the row
        // supplies the level, which is kept for equipment only; other items store 0.
        const data::item_t record(row, 0);
        stored = record.is_equipment() ? record.level : 0;
    } else if (id > 0x14FFFFFF) {
        return false;
    } else {
        // The top byte picks the kind. 0x10, 0x12 and 0x14 keep the caller's value, 0x00 stores 0,
        // and anything else that gets here, such as 0x11000001, is refused.
        const uint32_t top = id >> 24;
        if (top == 0x10 || top == 0x12 || top == 0x14) stored = static_cast<uint32_t>(value);
        else if (top != 0x00) return false;
    }
    // The extra number goes into the upper 32 bits and the id into the lower: id 0x10000005 with
    // value 3 becomes 0x0000000310000005. It must be widened before the shift, since shifting a
    // 32-bit value by 32 is undefined. Id 0 stores plain 0.
    return data::set_shortcut(static_cast<int32_t>(slot), static_cast<int64_t>((uint64_t{stored} << 32) | id));
}

bool is_demo_mode() { return false; }

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_BTL_IsValetAlive", &is_valet_alive),
    DV_BINDING("BTL_IsValetExist", &is_valet_exist),
    DV_BINDING("BTL_IsValetActive", &is_valet_active),
    DV_BINDING("BTL_GetValetLevel", &get_valet_level),
    DV_BINDING("BTL_GetValetMinLevel", &get_valet_min_level),
    DV_BINDING("_BTL_GetValetMaxLevel", &get_valet_max_level),
    DV_BINDING("BTL_GetValetExp", &get_valet_exp),
    DV_BINDING("BTL_GetRemainExp", &get_remain_exp),
    DV_BINDING("BTL_GetTenderExp", &get_tender_exp),
    DV_BINDING("BTL_GetValetCount", &get_valet_count),
    DV_BINDING("BTL_SetValetActive", &set_valet_active),
    DV_BINDING("BTL_SetValetLevel", &set_valet_level),
    DV_BINDING("BTL_SetValetExp", &set_valet_exp),
    DV_BINDING("BTL_AddValetExp", &add_valet_exp),
    DV_BINDING("BTL_BuildUpValet", &build_up_valet),
    DV_BINDING("BTL_EraseValet", &erase_valet),
    DV_BINDING("BTL_ResetActiveValets", &reset_active_valets),
    DV_BINDING("BTL_NormalizeSpoofer", &normalize_spoofer),
    DV_BINDING("BTL_GetYoukon", &get_youkon),
    DV_BINDING("BTL_GetYoukonLimit", &get_youkon_limit),
    DV_BINDING("BTL_SetYoukon", &set_youkon),
    DV_BINDING("BTL_AddYoukon", &add_youkon),
    DV_BINDING("_BTL_GetValetYoukon", &get_valet_youkon),
    DV_BINDING("_BTL_GetValetYoukonLimit", &get_valet_youkon_limit),
    DV_BINDING("BTL_SetValetYoukon", &set_valet_youkon),
    DV_BINDING("BTL_AddValetYoukon", &add_valet_youkon),
    DV_BINDING("BTL_ComputeSetYoukonCost", &compute_set_youkon_cost),
    DV_BINDING("BTL_ComputeAddYoukonCost", &compute_add_youkon_cost),
    DV_BINDING("BTL_GetValetYourikiLimit", &get_youriki_limit),
    DV_BINDING("BTL_GetValetYouriki", &get_valet_youriki),
    DV_BINDING("BTL_SetValetYouriki", &set_valet_youriki),
    DV_BINDING("BTL_AddValetYouriki", &add_valet_youriki),
    DV_BINDING("_BTL_IsActiveYouriki", &is_active_youriki),
    DV_BINDING("BTL_CheckYouriki", &check_youriki),
    DV_BINDING("BTL_ActivateYouriki", &activate_youriki),
    DV_BINDING("BTL_InactivateYouriki", &inactivate_youriki),
    DV_BINDING("BTL_GetValetYourikiRank", &get_youriki_rank),
    DV_BINDING("BTL_GetValetYourikiRankLimit", &get_youriki_rank_limit),
    DV_BINDING("BTL_GetValetYourikiRankSkill", &get_youriki_rank_skill),
    DV_BINDING("BTL_SetValetYourikiRank", &set_youriki_rank),
    DV_BINDING("BTL_AddValetYourikiRank", &add_youriki_rank),
    DV_BINDING("_BTL_SetShortcut", &set_shortcut),
    DV_BINDING("BTL_IsDemoMode", &is_demo_mode),
};
// Adding or removing a row requires changing this number too, so a row lost by accident stops the
// build.
static_assert(std::size(kRows) == 43);

}  // namespace valet_bindings

std::span<const script_api::row_t> ValetBindings() { return valet_bindings::kRows; }
