// Passive tables and the queries the battle rules make of them.
//
// Three sources answer every question about one unit and one passive kind:
// its passive table (rows granted by the unit itself, fixed groups and
// items), its condition table (the conditions it holds, each with the row it
// grants at its level) and, for battle units, the rows granted by its current
// conditions. The party's tables are built from the game data on first use
// and cached until invalidate_passives (game_data.h) drops them; a table a
// caller still holds stays readable after that, it just no longer follows
// the game data. The passive generation counter tells other caches that an
// invalidation happened.
//
// Entries of an equal kind are visited and saved in the order their rows were
// added (the row order of the tables they come from), so a condition table
// saved, read back and saved again gives the same bytes.
//
// Also here: the held-condition table's turn tick, removal, hand-over and
// save form, and the passives an item grants.
//
// Main thread only.
#pragma once

#include "data/item.h"
#include "data/skill_tables.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dunvel::info {

// Passive kinds: the numbers of the passive rows. Only 61 (granted by a
// member's equipment to every other member) means anything to this layer.
enum class passive : uint32_t {};
constexpr passive passive_party_wide = passive{61};

}  // namespace dunvel::info

namespace dunvel::data {

// 32-bit FNV-1a over the key's four bytes, lowest first.
struct fnv1a_hash {
    size_t operator()(uint32_t key) const noexcept {
        uint32_t h = 2166136261u;
        for (int i = 0; i < 4; ++i) h = (h ^ ((key >> (8 * i)) & 0xFFu)) * 16777619u;
        return h;
    }
    size_t operator()(info::passive key) const noexcept { return (*this)(static_cast<uint32_t>(key)); }
    size_t operator()(int32_t key) const noexcept { return (*this)(static_cast<uint32_t>(key)); }
};

template <class K, class V> using unordered_multimap_ex = std::unordered_multimap<K, V, fnv1a_hash>;

struct passive_t {
    uint32_t source_id = 0;
    int32_t level = 0;
    info::passiveinf_t row;  // never null in a passive table
};

// Kind -> {entry, multiplicity}.
using passive_table_t = unordered_multimap_ex<info::passive, std::pair<passive_t, unsigned>>;
using passive_table_ptr = std::shared_ptr<passive_table_t>;

struct held_condition_t {
    uint32_t id = 0;
    int32_t level = 0;
    info::passiveinf_t row;             // the condition's row at its level, or null
    info::conditioninf_t condition;     // null without a condition row
    double remaining = 0.0;             // turns left
};

// The conditions a unit holds, keyed by their row's kind (0 without a row).
struct condition_table_t : unordered_multimap_ex<info::passive, held_condition_t> {};

// Rows a battle unit derives from its conditions.
using granted_rows_t = std::multimap<info::passive, info::passiveinf_t>;

struct row_address_less {
    bool operator()(const info::passiveinf_t& a, const info::passiveinf_t& b) const noexcept {
        return std::less<const uint8_t*>{}(a.data(), b.data());
    }
};
// Query results: row -> count, in row-address order.
using passive_counts_t = std::map<info::passiveinf_t, int32_t, row_address_less>;

using passive_test_t = std::function<bool(const info::passiveinf_t&)>;

// ---- Building -----------------------------------------------------------------

void add_passives_of(passive_table_t& table, int32_t source_id, unsigned count);
void build_member_passives(passive_table_t& table, int32_t unit_id);
[[nodiscard]] passive_table_ptr party_passives();
[[nodiscard]] passive_table_ptr unit_passives(int32_t unit_id);
template <class Held> void build_unit_passives(passive_table_t& table, int32_t unit_id, const Held& held);
template <class Held>
passive_table_ptr& share_passives(passive_table_ptr& slot, const info::unitinf_t& unit, const Held& held, bool add_common);
// The counter advanced by every invalidation; never 0 after the first.
uint32_t passive_generation();

// Joins the passive invalidation; safe to call again. (The run records hold
// their conditions in the held-condition table by default.)
void register_passive_hooks();

// ---- Queries --------------------------------------------------------------------

[[nodiscard]] bool passive_table_find(info::passive kind, const passive_table_t& table);
[[nodiscard]] bool passive_table_find_in(info::passive kind, const passive_table_t& table, const condition_table_t& conditions);
passive_counts_t passive_sum_map(info::passive kind, const passive_table_t& table);
passive_counts_t passive_collect_into(info::passive kind, const passive_table_t& table,
                                      const condition_table_t& conditions);
passive_counts_t collect_passives(info::passive kind, const passive_table_t& table, const condition_table_t* conditions,
                                  const granted_rows_t* granted);
bool has_passive(info::passive kind, const passive_table_t& table, const condition_table_t* conditions,
                 const granted_rows_t* granted, const passive_test_t& test);
bool table_has_passive(info::passive kind, const passive_table_t& table, const passive_test_t& test);
// Entries of a kind in a table, summed by row.
passive_counts_t passive_counts_of_kind(info::passive kind, const passive_table_t& table);
[[nodiscard]] bool passive_table_contains(info::passive kind, const passive_table_t& table);

// Visitors for has_passive: each returns false, so every row is visited
// once per unit of its count.
passive_test_t count_rows(passive_counts_t& counts);
passive_test_t sum_parameter_a(double& sum);
passive_test_t sum_parameter_b(double& sum);

// ---- Held conditions ---------------------------------------------------------------

std::vector<uint32_t> condition_ids(const condition_table_t& table);
struct condition_change_t {
    bool changed = false;
    std::vector<uint32_t> earlier_ids;
};
condition_change_t tick_conditions(condition_table_t& table, bool hold, const passive_counts_t& recovery, bool halve,
                                   std::vector<uint32_t>* reported);
condition_change_t remove_condition(condition_table_t& table, uint32_t condition_id);
struct condition_transfer_t {
    std::vector<uint32_t> earlier_source_ids;
    std::vector<uint32_t> earlier_target_ids;
    bool moved = false;
};
condition_transfer_t move_transferable_conditions(condition_table_t& target, condition_table_t& source, bool exclude);
// An entry for condition id at level, with its rows looked up.
held_condition_t make_held_condition(uint32_t id, int32_t level, double remaining);
void insert_condition(condition_table_t& table, const held_condition_t& held);
void read_condition_table(const kdl::node_t& saved, condition_table_t& table);
void write_condition_table(kdl::writer_t& parent, const condition_table_t& table);

// ---- Items ------------------------------------------------------------------------

void item_passives(const item_t& item, passive_table_t& table, int32_t unit, bool force);
void category_passives(const item_t& item, passive_table_t& table, int32_t unit, bool force);
passive_table_t collect_item_passives(const item_t& item, int32_t unit, bool force);
[[nodiscard]] bool blocks_extra_append(const item_t& item);
passive_counts_t item_passive_counts(const item_t& item, info::passive kind, int32_t unit, bool force);

// ---- Template definitions ----------------------------------------------------------

void add_passive_row(passive_table_t& table, const info::passiveinf_t& row, unsigned count);

// Held is a sequence whose entries' `first` points to a condition row.
template <class Held> void build_unit_passives(passive_table_t& table, int32_t unit_id, const Held& held) {
    for (const info::passiveinf_t row : info::passiveinf_equal_range(unit_id)) {
        const int32_t required = row.required_condition();
        bool grant = required == 0;
        if (!grant) {
            bool holds = false;
            for (const auto& entry : held)
                if (entry.first && entry.first->id() == required) holds = true;
            grant = (row.passive_flags() & 4) ? !holds : holds;
        }
        if (grant) add_passive_row(table, row, 1);
    }
}

template <class Held>
passive_table_ptr& share_passives(passive_table_ptr& slot, const info::unitinf_t& unit, const Held& held, bool add_common) {
    if (slot) return slot;
    slot = std::make_shared<passive_table_t>();
    if (!unit) return slot;
    build_unit_passives(*slot, unit.id(), held);
    if (add_common && (unit.flags_d() & 4) == 0) add_passives_of(*slot, 0x24010003, 1);
    return slot;
}

}  // namespace dunvel::data
