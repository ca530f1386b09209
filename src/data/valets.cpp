/*
 * Keeps the valets' records and the rules for changing them: levels and experience, bought
 * build-up, hit points, youkon and youriki. Records live in one map section, while best
 * experience, youriki and its rank sit in separate integer maps keyed by the same id. A change
 * follows one pattern: look the record up, clamp the new value to a configured limit, mark the
 * section as changed, write, and often return the change really made. Purchases are checked in
 * full before anything is written. Best experience can lie above a record's own, so build-up
 * prices start from the higher level of the two.
 */
#include "data/valets.h"

#include "data/floor_tables.h"
#include "data/game_services.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <span>

namespace dunvel::data {

namespace {

using kdl::node_t;
using kdl::writer_t;

// A node that is not a list reads as an empty one, so read_valets needs no type checks of its own.
std::span<const node_t> elements(const node_t& node) {
    const node_t::list_t* list = node.list();
    return list ? std::span<const node_t>(*list) : std::span<const node_t>();
}

int32_t clamp32(int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

uint8_t can_store_level_of(const info::unitinf_t& row) { return row && row.flags_e() == 4 ? 1 : 0; }

struct valet_codec {
    static void clear(valet_map_t& map) { map.clear(); }
    static void decode(valet_map_t& map, const node_t& root) { read_valets(root, map); }
    static void encode(const valet_map_t& map, std::vector<uint8_t>& out) { write_valets(map, out); }
};

section_t<valet_map_t, valet_codec>& valet_section() {
    static section_t<valet_map_t, valet_codec> holder;
    return holder;
}

// Clearing blob_valid goes with each change of a section, here and in the other writers, so that
// the cached encoded form is not taken for current.
serial_cache_t<int_map_t>& bexp_mut() {
    auto& holder = int_map_cache_get(int_map_section::bexp);
    holder.blob_valid = 0;
    return holder;
}

// Sets or (for 0) erases an entry of a map section.
void store_nonzero(int_map_section s, int32_t id, int32_t value) {
    auto& holder = int_map_cache_get(s);
    holder.blob_valid = 0;
    // map_value reads an absent entry as 0, so a zero need not take up room in the map.
    if (value == 0)
        holder.value.erase(id);
    else
        holder.value[id] = value;
}

int32_t map_value(int_map_section s, int32_t id) {
    const auto& map = int_map_cache_get(s).value;
    const auto it = map.find(id);
    return it == map.end() ? 0 : it->second;
}

// bexp[id] = max(bexp[id], value), the entry made when absent.
void raise_bexp(int32_t id, int32_t value) {
    const auto& map = int_map_cache_get(int_map_section::bexp).value;
    const auto it = map.find(id);
    // Returns before bexp_mut so that a value that raises nothing leaves the encoded form valid.
    if (it != map.end() && it->second >= value) return;
    // The right side of an assignment is evaluated first, so the iterator is read before the
    // subscript can insert an entry.
    bexp_mut().value[id] = it == map.end() ? value : std::max(it->second, value);
}

int32_t money() { return ivalue(3); }

int32_t slot_limit(const std::array<int32_t, 4>& youkon, int32_t index) {
    const int32_t pool = config_int(181, 50);
    if (index == 4) return pool;
    const int64_t held = static_cast<int64_t>(youkon[1]) + youkon[2] + youkon[3];
    // Gives what the slot holds plus what the pool has left. With a pool of 50 and slots 1 to 3 at
    // 10, 5 and 20, slot 1 may rise to 50 - 35 + 10 = 25.
    return clamp32(pool - held + youkon[static_cast<size_t>(index)]);
}

bool slot_index(int32_t index) { return index >= 0 && index <= 3; }

std::vector<int32_t>& cost_table() {
    static std::vector<int32_t> table;
    return table;
}

// One step of the cost sequence: trunc((previous * r + a) / 10) * 10, kept
// inside 32 bits (a value that does not fit stays at the nearest end).
int32_t next_cost(int32_t previous, double r, int32_t a) {
    // Rounds toward zero to a multiple of 10: 1230 with r 0.5 and a 100 gives 715, stored as 710.
    const double x = std::trunc((static_cast<double>(previous) * r + static_cast<double>(a)) / 10.0) * 10.0;
    if (std::isnan(x)) return 0;
    return static_cast<int32_t>(std::clamp(x, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

serial_cache_t<valet_map_t>& valets() { return valet_section().get(); }
// Anything that changes a record goes through here, even when it already holds a pointer to it.
// Several functions below call this for its effect alone and then write through their old pointer,
// which works only while the call leaves the map's elements in place.
valet_map_t& valets_mut() { return valet_section().get_reset().value; }

void register_valet_section() { bind_section(section::dvalet, &valet_section()); }

// Writes seven parallel lists, one per field, with element i of each belonging to the same valet
// because every pass walks the unchanged map in the same order. The column order is fixed by what
// read_valets expects. can_store_level is not written, since it is derived again from the unit row
// on reading.
void write_valets(const valet_map_t& map, std::vector<uint8_t>& out) {
    auto doc = writer_t::new_list_document();
    auto column = [&](auto field) {
        auto list = writer_t::open_list(doc);
        for (const auto& [id, record] : map) list.put_int(field(record));
    };
    column([](const valet_t& r) { return r.id; });
    column([](const valet_t& r) { return r.level; });
    column([](const valet_t& r) { return r.best_level; });
    column([](const valet_t& r) { return r.exp; });
    column([](const valet_t& r) { return r.youkon[1]; });
    column([](const valet_t& r) { return r.youkon[2]; });
    column([](const valet_t& r) { return r.youkon[3]; });
    doc.finish(out);
}

void read_valets(const kdl::node_t& root, valet_map_t& map) {
    const auto columns = elements(root);
    if (columns.empty()) return;
    const auto ids = elements(columns[0]);
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto [id, ok] = ids[i].as_int();
        // An unusable id skips its element, but i still counts it, so the other columns stay
        // aligned.
        if (!ok || id == 0) continue;
        // An id already in the map is updated in place, and a repeated id ends with the values of
        // its last occurrence.
        auto [at, made] = map.try_emplace(id);
        valet_t& record = at->second;
        if (made) {
            record.id = id;
            record.can_store_level = can_store_level_of(info::find_unitinf(id));
        }
        int32_t* fields[6] = {&record.level, &record.best_level, &record.exp,
                              &record.youkon[1], &record.youkon[2], &record.youkon[3]};
        for (size_t c = 1; c < columns.size() && c <= 6; ++c) {
            const auto values = elements(columns[c]);
            // A column that is absent or too short, or an element that is no integer, leaves the
            // field at its present value.
            if (i < values.size()) *fields[c - 1] = values[i].int_or(*fields[c - 1]);
        }
    }
}

// ---- Records --------------------------------------------------------------------

valet_t* valet_record(int32_t id) {
    // Id 0 means no valet; a miss gives null and inserts nothing.
    if (id == 0) return nullptr;
    auto& map = valets().value;
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

bool valet_exists(int32_t id) { return valet_record(id) != nullptr; }

std::pair<valet_t*, bool> get_or_create_valet(int32_t id, int32_t join_level) {
    if (id == 0) return {nullptr, false};
    if (valet_t* existing = valet_record(id)) return {existing, false};
    const info::unitinf_t row = info::find_unitinf(id);
    if (!row) return {nullptr, false};

    valet_t fresh;
    fresh.id = id;
    fresh.can_store_level = can_store_level_of(row);
    // Needs only the id to be set. It must come before raise_bexp below, because it replaces the
    // stored best experience outright and would overwrite a value raised earlier.
    apply_race_build(fresh);
    valet_t& record = valets_mut().emplace(id, fresh).first->second;

    const int32_t natural = row.valet_initial_level();
    record.set_level(natural, valet_max_level(), 0);
    const int32_t join = std::max(join_level, 1);
    // Joining below the natural level lowers the record but keeps the natural level's experience
    // as the best. With natural 30 and join 10 the record starts at 10, while build-up is still
    // priced from the best experience. A join level of 40 changes nothing.
    if (join < natural) {
        const int32_t natural_exp = record.exp;
        record.set_level(join, valet_max_level(), 1);
        raise_bexp(id, natural_exp);
    }
    return {&record, true};
}

std::pair<valet_t*, bool> record_valet(int32_t id, int32_t join_level) {
    const auto result = get_or_create_valet(id, join_level);
    if (result.first) {
        auto& cvalet = int_map_cache_get(int_map_section::cvalet);
        // An existing valet's id leaves this map too, not just a new one's; the encoded form is
        // dropped only if an entry was really erased.
        if (cvalet.value.erase(id) != 0) cvalet.blob_valid = 0;
    }
    return result;
}

void set_valet_active(int32_t id, bool active) {
    if (id == 0) return;
    // Only the set is touched; whether a record exists for the id is not checked.
    auto& holder = int_set_cache_get(int_set_section::avalet);
    holder.blob_valid = 0;
    if (active)
        holder.value.insert(id);
    else
        holder.value.erase(id);
}

int32_t valet_stored_level(int32_t id) {
    const valet_t* record = valet_record(id);
    return record ? record->level : 0;
}

// Runs the best experience through a temporary state to find the level it reaches, leaving the
// record as it is. A record at level 12 whose best experience reaches 30 gives 30.
int32_t valet_level_state(const valet_t& record) {
    level_state_t best;
    best.set_exp(best_exp(record.id), info::level_cap(0));
    return std::max(record.level, best.level);
}

int32_t valet_level(int32_t id) {
    const valet_t* record = valet_record(id);
    return record ? valet_level_state(*record) : 0;
}

int32_t remain_exp(int32_t id) {
    const valet_t* record = valet_record(id);
    if (!record || record->level >= valet_max_level()) return 0;
    const int32_t next = info::levelinf_exp(record->level + 1);
    // unreachable_exp is a marker and not an amount, so it must be sorted out before the
    // subtraction.
    if (next == info::unreachable_exp) return 0;
    return std::max(0, clamp32(static_cast<int64_t>(next) - record->exp));
}

int32_t valet_max_level() {
    // Read once per process: entry 7, else entry 8, else 99. The first call has to come after the
    // configuration is loaded, and later changes to these entries do not show.
    static const int32_t cap = config_int(7, config_int(8, 99));
    return cap;
}

int32_t best_exp(int32_t id) { return map_value(int_map_section::bexp, id); }

void raise_best_exp(const valet_t& record) {
    // Zero is skipped because raise_bexp would otherwise make an entry for a valet without
    // experience.
    if (record.exp != 0) raise_bexp(record.id, std::max(record.exp, 0));
}

void raise_valet_best_exp(int32_t id) {
    if (const valet_t* record = valet_record(id)) raise_best_exp(*record);
}

info::level_result_t set_valet_level(valet_t& record, int32_t target, bool reset) {
    valets_mut();
    return record.set_level(target, valet_max_level(), reset ? 1 : 0);
}

info::level_result_t add_valet_exp(valet_t& record, int32_t delta) {
    valets_mut();
    // The sum is formed in 64 bits, so a large gain stops at the end of the 32-bit range and does
    // not wrap to a negative total.
    return record.set_exp(clamp32(static_cast<int64_t>(record.exp) + delta), valet_max_level());
}

info::level_result_t clamp_valet_exp(valet_t& record, bool reset) {
    valets_mut();
    // A refresh never moves the level; it may raise the best level to it.
    const int32_t old_best = record.best_level;
    record.refresh(reset ? 1 : 0);
    if (record.best_level > old_best) return {info::level_result::new_best, old_best, record.best_level};
    return {};
}

info::level_result_t store_level_state(valet_t& record, const level_state_t& state) {
    valets_mut();
    const int32_t old_level = record.level;
    const int32_t old_best = record.best_level;
    record.level = state.level;
    record.best_level = state.best_level;
    record.exp = state.exp;
    // Tested first, so a rise that also sets a new best is reported as new_best and not as up. A
    // change in experience alone gives the empty result. The two levels returned are best levels
    // in each case, never the current ones.
    if (record.best_level > old_best) return {info::level_result::new_best, old_best, record.best_level};
    if (record.level > old_level) return {info::level_result::up, old_best, record.best_level};
    if (record.level < old_level) return {info::level_result::down, old_best, record.best_level};
    return {};
}

// Puts the record at its best experience until end_best_exp_scope is called. Nothing restores it
// automatically, so each path after this call has to reach the end call with the scope returned
// here.
best_exp_scope_t begin_best_exp_scope(int32_t id, bool keep) {
    best_exp_scope_t scope{id, 0, keep};
    if (valet_t* record = valet_record(id)) {
        scope.saved_exp = record->exp;
        valets_mut();
        record->set_exp(best_exp(id), info::level_cap(2));
    }
    return scope;
}

void end_best_exp_scope(const best_exp_scope_t& scope) {
    valet_t* record = valet_record(scope.id);
    if (!record) return;
    // Has to come before the restore below, which replaces the experience gained inside the scope.
    if (scope.keep) raise_bexp(scope.id, record->exp);
    valets_mut();
    // Restoring through set_exp lets the level follow the saved experience.
    record->set_exp(scope.saved_exp, info::level_cap(2));
}

// ---- Build-up -------------------------------------------------------------------------

const std::vector<int32_t>& build_up_cost_table() {
    std::vector<int32_t>& table = cost_table();
    // A built table holds at least the 0 for level 0, so empty can mean not built yet.
    if (!table.empty()) return table;
    const int32_t n = std::clamp(config_int(10, 99), 0, 32767);
    const double r = config_number(12, 1.0);
    const int32_t a = config_int(13, 100);
    table.reserve(static_cast<size_t>(n) + 1);
    // Filled from the top level down, because each cost derives from the one above it, and then
    // reversed so that the index is the level. With n 3, top cost 1000, r 0.5 and a 100 the pushes
    // are 1000, 600, 400 and 0, giving {0, 400, 600, 1000}.
    if (n > 0) table.push_back(config_int(11, 999999));
    for (int32_t i = 1; i < n; ++i) table.push_back(next_cost(table.back(), r, a));
    table.push_back(0);
    std::reverse(table.begin(), table.end());
    return table;
}

void clear_build_up_cost_table() {
    // Needed after the configuration entries change, since build_up_cost_table does not compare
    // them. It also empties the vector that earlier callers hold by reference.
    cost_table().clear();
    cost_table().shrink_to_fit();
}

std::vector<int64_t> build_up_costs(int32_t from, int32_t to, bool affordable_only) {
    std::vector<int64_t> costs;
    const std::vector<int32_t>& table = build_up_cost_table();
    if (table.empty()) return costs;
    const int32_t last = static_cast<int32_t>(table.size()) - 1;
    from = std::max(from, 0);
    to = std::min(to, last);
    // An empty result means that no level can be raised at all; a lone 0 means that the first one
    // costs more than the money at hand.
    if (from >= to || from >= last) return costs;
    const int64_t purse = money();
    costs.push_back(0);
    for (int32_t v = from + 1; v <= to; ++v) {
        // Entry k is the total price of k levels. From 1 to 3 over {0, 400, 600, 1000} the result
        // is {0, 600, 1600}, or {0, 600} when only affordable levels are wanted and the purse
        // holds 1000.
        const int64_t next = costs.back() + table[static_cast<size_t>(v)];
        if (affordable_only && next > purse) break;
        costs.push_back(next);
    }
    return costs;
}

std::vector<int64_t> valet_build_up_costs(int32_t id, bool affordable_only) {
    const valet_t* record = valet_record(id);
    if (!record) return {};
    return build_up_costs(valet_level_state(*record), valet_max_level(), affordable_only);
}

build_up_result_t build_up_valet(int32_t id, int32_t levels) {
    if (id == 0 || levels < 1 || !valet_record(id)) return {};
    const std::vector<int64_t> costs = valet_build_up_costs(id, false);
    // The list has one entry more than the levels that can be bought, so this refuses a raise past
    // the maximum as well as an empty list. The refusals all come before the first change of
    // state.
    if (static_cast<size_t>(levels) >= costs.size()) return {};
    const int64_t price = costs[static_cast<size_t>(levels)];
    if (price > money()) return {};

    // The price was reckoned from the higher of the record's level and its
    // best experience; experience gained in play may not have reached the
    // best yet, and the raise must start where the price did.
    raise_best_exp(*valet_record(id));
    // The raise is worked out on the best experience. Closing the scope with keep set stores the
    // outcome as the new best and puts the valet's own experience back, so the purchase lifts the
    // best and not the current level.
    const best_exp_scope_t scope = begin_best_exp_scope(id, true);
    valet_t& record = *valet_record(id);
    const int32_t cap = valet_max_level();
    const int32_t l0 = record.level;
    const int32_t b0 = record.best_level;
    // Experience beyond the start level's threshold is carried over. If level 10 needs 1000 and
    // the valet has 1200, the surplus is 200; a target level needing 1500 then ends at 1700.
    const int32_t surplus = std::max(0, clamp32(static_cast<int64_t>(record.exp) - info::levelinf_exp(l0)));
    const int32_t target = clamp32(static_cast<int64_t>(l0) + levels);

    record.set_level(target, cap, 0);
    if (surplus > 0) {
        record.set_exp(clamp32(static_cast<int64_t>(record.exp) + surplus), cap);
        // The carried surplus may cross another threshold; going back to the target gives exactly
        // the levels paid for.
        if (record.level > target) record.set_level(target, cap, 0);
    }
    if (l0 < cap && record.level >= cap) record.refresh(1);
    set_ivalue(3, clamp32(money() - price));

    build_up_result_t result;
    // 2 is a rise to a new best level, 1 a rise below it, 0 no change and -1 a drop.
    result.change = record.level > l0 ? (b0 < record.level ? 2 : 1) : record.level == l0 ? 0 : -1;
    result.old_best = b0;
    // Must be read before the scope ends, because the restore may change the record again.
    result.new_best = record.best_level;
    result.done = true;
    end_best_exp_scope(scope);
    return result;
}

// ---- Hit points -------------------------------------------------------------------------

double valet_hp(int32_t id) {
    if (id == 0) return 0.0;
    status_data_t* status = existing_status_data();
    // DBL_MAX stands for hit points not stored; the smaller of it and the maximum is then the
    // maximum, a full valet.
    if (!status) return DBL_MAX;
    auto& units = status->parsed().units;
    const auto it = units.find(id);
    return it == units.end() ? DBL_MAX : unit_hp_pair(it->second).hp;
}

bool set_valet_hp(int32_t id, double hp) {
    if (id == 0) return false;
    status_data_t& status = status_data();
    auto& entry = status.parsed().units[id];
    unit_hp_pair(entry).hp = hp;
    // The entry and the status data around it each keep an encoded form, so both must be marked.
    entry.blob_valid = 0;
    status.blob_valid = 0;
    return true;
}

// ---- Youkon ---------------------------------------------------------------------------------

int32_t set_youkon(int32_t value) {
    const int32_t limit = std::max(0, config_int(180, 999));
    const int32_t old = ivalue(4);
    const int32_t fresh = value > limit ? limit : std::max(value, 0);
    set_ivalue(4, fresh);
    // Returns the change after clamping: with a limit of 999, going from 990 to a wanted 1005
    // gives 9.
    return clamp32(static_cast<int64_t>(fresh) - old);
}

int32_t valet_youkon(int32_t id, int32_t index) {
    const valet_t* record = valet_record(id);
    if (!record) return 0;
    // Index 4 asks for slots 1 to 3 together, the same three that slot_limit counts against the
    // pool.
    if (index == 4) return clamp32(static_cast<int64_t>(record->youkon[1]) + record->youkon[2] + record->youkon[3]);
    return slot_index(index) ? record->youkon[static_cast<size_t>(index)] : 0;
}

const std::array<int32_t, 4>& valet_youkon_slots(int32_t id) {
    // Gives the returned reference something lasting to point to when there is no record.
    static const std::array<int32_t, 4> none{};
    const valet_t* record = valet_record(id);
    return record ? record->youkon : none;
}

int32_t valet_youkon_limit(int32_t id, int32_t index) {
    const valet_t* record = valet_record(id);
    if (!record || !(slot_index(index) || index == 4)) return 0;
    return slot_limit(record->youkon, index);
}

int32_t add_valet_youkon(int32_t id, int32_t index, int32_t amount) {
    if (amount == 0 || !slot_index(index)) return 0;
    valet_t* record = valet_record(id);
    if (!record) return 0;
    const int32_t limit = slot_limit(record->youkon, index);
    int32_t& slot = record->youkon[static_cast<size_t>(index)];
    const int32_t old = slot;
    // The request is cut to the slot's limit: adding 30 to a slot at 10 with a limit of 25 stores
    // 25 and returns 15. Money is not touched here; the caller charges for the change.
    const int32_t fresh = std::min(limit, std::max(clamp32(static_cast<int64_t>(old) + amount), 0));
    valets_mut();
    slot = fresh;
    return clamp32(static_cast<int64_t>(fresh) - old);
}

int64_t youkon_set_cost(const valet_t& record, int32_t index, int32_t target) {
    if (!slot_index(index)) return 0;
    const int32_t old = record.youkon[static_cast<size_t>(index)];
    const int32_t fresh = std::min(slot_limit(record.youkon, index), std::max(target, 0));
    const int64_t added = static_cast<int64_t>(fresh) - old;
    // Lowering a slot costs nothing and refunds nothing. Raising it from 10 toward 40 with a limit
    // of 25 and entry 182 at 200 costs 15 * 200 = 3000.
    if (added <= 0) return 0;
    return std::max<int64_t>(0, static_cast<int64_t>(config_int(182, 0)) * added);
}

int64_t compute_add_youkon_cost(int32_t id, int32_t index, int32_t amount) {
    const valet_t* record = valet_record(id);
    if (amount == 0 || !record || !slot_index(index)) return 0;
    // Forms the target as add_valet_youkon does, so the price covers the points that call would
    // add.
    return youkon_set_cost(*record, index, clamp32(static_cast<int64_t>(record->youkon[static_cast<size_t>(index)]) + amount));
}

// ---- Youriki --------------------------------------------------------------------------------

int32_t youriki_rank_config(int32_t rank) {
    const int32_t ranks = config_int(191, 0);
    if (rank <= 0 || rank > ranks) return 0;
    // Each rank has two entries: the youriki it needs at 190 + 2 * rank and its price right after.
    // Rank 1 uses 192 and 193.
    return config_int(static_cast<uint32_t>(190 + 2 * rank), 0);
}

int32_t youriki_limit() {
    const int32_t ranks = config_int(191, 0);
    int32_t limit = 0;
    // Takes the largest requirement and not the last, so the entries need not rise with the rank.
    // The second bound keeps a huge configured count from running the loop on.
    for (int32_t n = 1; n <= ranks && n <= 32767; ++n) limit = std::max(limit, youriki_rank_config(n));
    return limit;
}

int32_t valet_youriki(int32_t id) { return id == 0 ? 0 : map_value(int_map_section::vyriki, id); }

int32_t set_valet_youriki(int32_t id, int32_t old, int32_t value) {
    const int32_t fresh = std::min(youriki_limit(), std::max(value, 0));
    // Compares with the value the caller passes in, not the stored one, so old must be current or
    // a needed write is skipped.
    if (fresh == old) return 0;
    store_nonzero(int_map_section::vyriki, id, fresh);
    return clamp32(static_cast<int64_t>(fresh) - old);
}

int32_t valet_youriki_rank_limit(int32_t id) {
    const info::masterinf_t row = info::find_masterinf(id);
    if (!row) return 0;
    int32_t highest = 0;
    bool any = false;
    for (size_t i = 0; i < info::masterinf_t::skill_count; ++i) {
        const info::skill_entry_t entry = row.skill(i);
        if (entry.skill_id() == 0) continue;
        any = true;
        // A skill that is not gated by rank counts as 32767, which leaves the configured number of
        // ranks as the only limit. With 8 ranks, gated skills ending at 3 and 5 give 5; one
        // ungated skill makes it 8.
        highest = std::max<int32_t>(highest, entry.rank_gated() ? entry.to_level() : 32767);
    }
    return any ? std::min(highest, config_int(191, 0)) : 0;
}

int32_t valet_youriki_rank(int32_t id) { return id == 0 ? 0 : map_value(int_map_section::ryriki, id); }

int32_t clamp_youriki_rank(int32_t id, int32_t old, int32_t value) {
    const int32_t fresh = std::min(valet_youriki_rank_limit(id), std::max(value, 0));
    if (fresh == old) return 0;
    store_nonzero(int_map_section::ryriki, id, fresh);
    return clamp32(static_cast<int64_t>(fresh) - old);
}

int32_t set_valet_youriki_rank(int32_t id, int32_t value) {
    if (id == 0) return 0;
    return clamp_youriki_rank(id, valet_youriki_rank(id), value);
}

youriki_plan_t youriki_rank_plan(int32_t id, int32_t current, int32_t target) {
    youriki_plan_t plan;
    plan.rank = std::min(valet_youriki_rank_limit(id), std::max(target, 0));
    plan.needed = config_int(static_cast<uint32_t>(190 + 2 * plan.rank), 0);
    // 0 means already at the planned rank, 1 that the target can be met exactly, and -1 that it
    // was cut to the valet's limit or raised to 0.
    plan.status = current == plan.rank ? 0 : target == plan.rank ? 1 : -1;
    // Each rank passed is paid for: from 2 to 4 the prices in entries 197 and 199 are added. A
    // lower target adds nothing.
    for (int32_t r = std::max(current, 0) + 1; r <= plan.rank; ++r)
        plan.price += config_int(static_cast<uint32_t>(191 + 2 * r), 0);
    // A shortage of money or youriki also turns the status to 0. Youriki is checked against the
    // final rank's requirement alone.
    if (plan.status != 0 && (money() < plan.price || valet_youriki(id) < plan.needed)) plan.status = 0;
    return plan;
}

youriki_plan_t youriki_rank_step(int32_t id, int32_t target) {
    return youriki_rank_plan(id, valet_youriki_rank(id), target);
}

youriki_plan_t youriki_rank_info(int32_t id, int32_t delta) {
    const int32_t current = valet_youriki_rank(id);
    return youriki_rank_plan(id, current, clamp32(static_cast<int64_t>(current) + delta));
}

std::pair<int32_t, bool> youriki_rank_up(int32_t id, int32_t ranks) {
    if (id == 0 || ranks < 1) return {0, false};
    const int32_t rank = valet_youriki_rank(id);
    const int32_t youriki = valet_youriki(id);
    const int64_t purse = money();
    const youriki_plan_t step = youriki_rank_info(id, ranks);
    // Tests the plan's figures and not its status, so a request beyond the limit still buys the
    // ranks up to it. Only money is deducted; youriki is a threshold and stays.
    if (rank < step.rank && step.needed <= youriki && step.price <= purse) {
        set_valet_youriki_rank(id, step.rank);
        set_ivalue(3, clamp32(purse - step.price));
        return {1, true};
    }
    return {0, false};
}

void apply_race_build(valet_t& record) {
    const int32_t race = info::find_racenoinf(static_cast<uint32_t>(record.id));
    if (race == 0) return;
    auto& build = kdl_build_get();
    const auto it = build.value.find(race);
    if (it == build.value.end()) return;
    // Copied because the erase below ends the entry's life. The build is used up by this valet,
    // and a later one of the same race finds none.
    const build_record_t inherited = it->second;
    build.blob_valid = 0;
    build.value.erase(it);

    for (size_t k = 1; k <= 3; ++k) {
        // The limit is worked out anew for each slot, so earlier slots take from the pool first.
        // On an empty record with a pool of 50, an inherited 30, 30 and 10 become 30, 20 and 0.
        const int32_t limit = slot_limit(record.youkon, static_cast<int32_t>(k));
        record.youkon[k] = std::min(limit, std::max(inherited[3 + k], 0));
    }
    // These three replace what is stored under the id, and a 0 erases the entry. They are taken
    // over as inherited, without the limits that set_valet_youriki and clamp_youriki_rank apply.
    store_nonzero(int_map_section::vyriki, record.id, inherited[1]);
    store_nonzero(int_map_section::ryriki, record.id, inherited[2]);
    store_nonzero(int_map_section::bexp, record.id, inherited[0]);
}

}  // namespace dunvel::data
