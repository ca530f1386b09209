/*
 * Gathers the passive rows that act on a unit, from its own records, the belongings and the
 * equipment of others, into tables keyed by passive kind, and answers queries over them. Built
 * tables are cached per unit and dropped together by an invalidation hook, which must be
 * registered for changes to show. Queries combine a table with held conditions and granted rows,
 * either as counts per row or through a test callback. The rest ages, moves, removes, loads and
 * saves the held conditions, and derives the rows of a single item.
 */
#include "data/passives.h"

#include "data/game_data.h"
#include "data/item_list.h"
#include "data/kdl_record.h"
#include "data/run_records.h"
#include "data/sections.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace dunvel::data {

namespace {

struct cache_t {
    uint32_t generation = 0;
    passive_table_ptr party;
    std::unordered_map<int32_t, passive_table_ptr, fnv1a_hash> members;
    bool hooked = false;
};

cache_t& cache() {
    static cache_t c;
    return c;
}

void drop_caches() {
    cache_t& c = cache();
    // Zero is skipped on wrap-around, so it stands for "nothing dropped yet" and does not come
    // back after the first drop.
    if (++c.generation == 0) c.generation = 1;
    // This releases the cache's reference only. A caller still holding the shared pointer keeps
    // its old table, which then no longer counts as the party table in conditions_for.
    c.party.reset();
    c.members.clear();
}

info::passive kind_of(const info::passiveinf_t& row) noexcept {
    return row ? static_cast<info::passive>(static_cast<uint32_t>(row.passive_kind())) : info::passive{0};
}

// The condition table a query consults: the party table looks at the status
// record's conditions, and at none while there is no status record.
const condition_table_t* conditions_for(const passive_table_t& table, const condition_table_t* given) {
    const cache_t& c = cache();
    // The party table is recognised by address, not by content: an equal copy, or one built before
    // the last drop, just uses the conditions it was given.
    if (!c.party || c.party.get() != &table) return given;
    status_data_t* status = existing_status_data();
    // Without a status record even conditions passed in by the caller are ignored for the party
    // table.
    if (!status) return nullptr;
    return given ? given : status->parsed().conditions.get();
}

std::vector<uint32_t> sorted_unique(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Adds an entry after every entry of an equal kind, so that equal kinds are
// visited, and saved, in the order their rows were added. A plain emplace puts
// it before them: a saved table read back would come out reversed, and a
// table saved again would change with every save.
template <class Table, class Value> void emplace_last(Table& table, info::passive kind, Value&& value) {
    auto [first, last] = table.equal_range(kind);
    if (first == last) {
        table.emplace(kind, std::forward<Value>(value));
        return;
    }
    // Steps forward to the last equal entry, so the cost grows with the number of entries of that
    // kind.
    auto tail = first;
    for (auto next = std::next(first); next != last; ++next) tail = next;
    // The hint is the last equal entry: the new one goes right after it.
    table.emplace_hint(tail, kind, std::forward<Value>(value));
}

// Indexed by an item's append value, 1 to 9. Entry 0 is not used and -1 marks a value that brings
// no rows; category_passives combines the others with a bit for the item type.
constexpr int32_t kCategoryBase[10] = {0, 0x24010002, -1, 0x24000001, 0x24000002,
                                       0x24000003, 0x24000004, 0x24000006, 0x24000005, 0x24000008};

}  // namespace

// ---- Building -----------------------------------------------------------------

void add_passive_row(passive_table_t& table, const info::passiveinf_t& row, unsigned count) {
    // Because zero counts stop here, an entry added through this function stands for at least one
    // application of its row.
    if (!row || count == 0) return;
    passive_t entry{static_cast<uint32_t>(row.source_id()), row.level(), row};
    emplace_last(table, kind_of(row), std::make_pair(entry, count));
}

void add_passives_of(passive_table_t& table, int32_t source_id, unsigned count) {
    if (count == 0) return;
    for (const info::passiveinf_t row : info::passiveinf_equal_range(source_id)) add_passive_row(table, row, count);
}

void build_member_passives(passive_table_t& table, int32_t unit_id) {
    add_passives_of(table, 0x2C000001, 1);
    add_passives_of(table, unit_id, 1);
    // The rows of the source in ivalue(15) go to a single unit, the one named by ivalue(16).
    if (ivalue(16) == unit_id) add_passives_of(table, ivalue(15), 1);
    passive_table_t scratch;
    for (const item_t& item : items().value.records) {
        item_passives(item, table, unit_id, false);
        category_passives(item, table, unit_id, false);
        // Picks equipment worn by another unit whose kind has bit 4 set. Passing the owner as the
        // unit makes item_passives collect its full rows into scratch, from which only the
        // party-wide kind is kept below.
        if (item.info && (item.info.flags_b() & 4) && item.is_equipment() && item.count_or_owner != 0 &&
            item.count_or_owner != unit_id)
            item_passives(item, scratch, item.count_or_owner, false);
    }
    const auto [first, last] = scratch.equal_range(info::passive_party_wide);
    for (auto it = first; it != last; ++it) emplace_last(table, it->first, it->second);
}

passive_table_ptr party_passives() {
    cache_t& c = cache();
    if (!c.party) {
        auto table = std::make_shared<passive_table_t>();
        build_member_passives(*table, ivalue(0));
        c.party = std::move(table);
    }
    return c.party;
}

passive_table_ptr unit_passives(int32_t unit_id) {
    // The party's unit must share the party table object rather than get an equal one of its own,
    // since conditions_for compares addresses.
    if (unit_id == ivalue(0)) return party_passives();
    cache_t& c = cache();
    // The reference is held across the build, so nothing called from build_member_passives may
    // lead to drop_caches, which would destroy the slot. Adding other members would not invalidate
    // it.
    passive_table_ptr& slot = c.members[unit_id];
    if (!slot) {
        auto table = std::make_shared<passive_table_t>();
        build_member_passives(*table, unit_id);
        slot = std::move(table);
    }
    return slot;
}

uint32_t passive_generation() { return cache().generation; }

namespace {

condition_table_t* make_table() { return new condition_table_t(); }
void destroy_table(condition_table_t* table) noexcept { delete table; }
// The order is make, destroy, read, write. A table made through this set comes from new and has to
// be released through its destroy function.
const condition_table_ops_t kConditionOps{&make_table, &destroy_table, &read_condition_table, &write_condition_table};

}  // namespace

void register_passive_hooks() {
    cache_t& c = cache();
    // The flag makes repeated calls harmless: a second hook would raise the generation twice for
    // one change.
    if (!c.hooked) {
        add_passive_invalidation_hook(&drop_caches);
        c.hooked = true;
    }
}

const condition_table_ops_t& held_condition_table_ops() { return kConditionOps; }

// ---- Queries --------------------------------------------------------------------

bool passive_table_find(info::passive kind, const passive_table_t& table) { return table.find(kind) != table.end(); }
bool passive_table_contains(info::passive kind, const passive_table_t& table) { return passive_table_find(kind, table); }

bool passive_table_find_in(info::passive kind, const passive_table_t& table, const condition_table_t& conditions) {
    return passive_table_find(kind, table) || conditions.find(kind) != conditions.end();
}

passive_counts_t passive_sum_map(info::passive kind, const passive_table_t& table) {
    passive_counts_t counts;
    const auto [first, last] = table.equal_range(kind);
    // Entries with the same row are merged: one entry with count 1 and another with count 3 give
    // 4.
    for (auto it = first; it != last; ++it) counts[it->second.first.row] += static_cast<int32_t>(it->second.second);
    return counts;
}

passive_counts_t passive_counts_of_kind(info::passive kind, const passive_table_t& table) {
    return passive_sum_map(kind, table);
}

passive_counts_t passive_collect_into(info::passive kind, const passive_table_t& table,
                                      const condition_table_t& conditions) {
    passive_counts_t counts = passive_sum_map(kind, table);
    const auto [first, last] = conditions.equal_range(kind);
    // A held condition counts once per entry, so the same row held twice adds 2. Entries whose id
    // and level matched no row are passed over.
    for (auto it = first; it != last; ++it)
        if (it->second.row) counts[it->second.row] += 1;
    return counts;
}

passive_counts_t collect_passives(info::passive kind, const passive_table_t& table, const condition_table_t* conditions,
                                  const granted_rows_t* granted) {
    // A null result here means that conditions take no part, and the table is counted alone.
    // Granted rows are added in either case, one per entry.
    const condition_table_t* in_use = conditions_for(table, conditions);
    passive_counts_t counts = in_use ? passive_collect_into(kind, table, *in_use) : passive_sum_map(kind, table);
    if (granted && !granted->empty()) {
        const auto [first, last] = granted->equal_range(kind);
        for (auto it = first; it != last; ++it)
            if (it->second) counts[it->second] += 1;
    }
    return counts;
}

bool table_has_passive(info::passive kind, const passive_table_t& table, const passive_test_t& test) {
    const auto [first, last] = table.equal_range(kind);
    for (auto it = first; it != last; ++it)
        for (unsigned n = 0; n < it->second.second; ++n)
            if (test(it->second.first.row)) return true;
    return false;
}

bool has_passive(info::passive kind, const passive_table_t& table, const condition_table_t* conditions,
                 const granted_rows_t* granted, const passive_test_t& test) {
    // Sources are asked in the order table, conditions, granted rows, and the first true ends the
    // search. A test that always returns false therefore visits them all, which is how the
    // counting and summing tests below work.
    if (table_has_passive(kind, table, test)) return true;
    if (const condition_table_t* in_use = conditions_for(table, conditions)) {
        const auto [first, last] = in_use->equal_range(kind);
        for (auto it = first; it != last; ++it)
            if (it->second.row && test(it->second.row)) return true;
    }
    if (granted && !granted->empty()) {
        const auto [first, last] = granted->equal_range(kind);
        for (auto it = first; it != last; ++it)
            if (it->second && test(it->second)) return true;
    }
    return false;
}

passive_test_t count_rows(passive_counts_t& counts) {
    // The callback keeps a reference to the caller's map, which has to outlive it. Returning false
    // keeps the walk going; the map is not cleared first, so results can build up over several
    // walks.
    return [&counts](const info::passiveinf_t& row) {
        counts[row] += 1;
        return false;
    };
}
passive_test_t sum_parameter_a(double& sum) {
    // The sum is added to, not reset, so the caller sets its starting value.
    return [&sum](const info::passiveinf_t& row) {
        sum += row.param_a();
        return false;
    };
}
passive_test_t sum_parameter_b(double& sum) {
    return [&sum](const info::passiveinf_t& row) {
        sum += row.param_b();
        return false;
    };
}

// ---- Held conditions ---------------------------------------------------------------

std::vector<uint32_t> condition_ids(const condition_table_t& table) {
    std::vector<uint32_t> ids;
    ids.reserve(table.size());
    for (const auto& [kind, held] : table) ids.push_back(held.id);
    return sorted_unique(std::move(ids));
}

namespace {

// One turn of one held condition; true when it runs out.
bool tick_one(held_condition_t& held, bool hold, const passive_counts_t& recovery, bool halve,
              std::vector<uint32_t>* reported) {
    const info::conditioninf_t& condition = held.condition;
    // Without a condition record there are no flags or id to go by: the entry loses one turn each
    // time, regardless of hold, recovery and halving, and its end is not reported.
    if (!condition) {
        held.remaining -= 1.0;
        // The small margin keeps a rounding error around zero from ending a condition early. A
        // remaining value of 2 goes to 1, 0 and then -1, so it ends on the third turn.
        return held.remaining < -0.1;
    }
    // Bit 0x20 stops the countdown altogether, while end flag 0x04 stops it just for turns on
    // which hold is set.
    if ((condition.hold_flags() & 0x20) || ((condition.end_flags() & 0x04) && hold)) return false;
    // Recovery rows aimed at this condition speed up the countdown: count 2 with a parameter of
    // 0.5 gives a rate of 2, and halving brings that back to 1.
    double rate = 1.0;
    for (const auto& [row, count] : recovery)
        if (row.target_id() == condition.id()) rate += static_cast<double>(static_cast<float>(count) * row.param_a());
    if (halve && condition.id() != 0x24000004) rate /= 2.0;
    held.remaining -= rate;
    if (!(held.remaining < -0.1)) return false;
    // Only conditions with end flag 0x04 are reported, and only on the turn they run out.
    if ((condition.end_flags() & 0x04) && reported) reported->push_back(static_cast<uint32_t>(condition.id()));
    return true;
}

// Removes the entries `drop` picks, taking the id list before the first removal.
template <class Drop> condition_change_t remove_if(condition_table_t& table, Drop drop) {
    condition_change_t result;
    for (auto it = table.begin(); it != table.end();) {
        // Drop is called once per entry in table order and may change the entry, as the turn
        // countdown does. It must leave the ids alone, or the list taken at the first removal
        // would not show the earlier state.
        if (drop(it->second)) {
            if (!result.changed) result.earlier_ids = condition_ids(table);
            result.changed = true;
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    return result;
}

}  // namespace

condition_change_t tick_conditions(condition_table_t& table, bool hold, const passive_counts_t& recovery, bool halve,
                                   std::vector<uint32_t>* reported) {
    condition_change_t result = remove_if(table, [&](held_condition_t& held) {
        // An entry without a row is removed before it is ticked, so it is never reported.
        return !held.row || tick_one(held, hold, recovery, halve, reported);
    });
    // Sorts the caller's whole vector, including ids that were in it before the call.
    if (reported) *reported = sorted_unique(std::move(*reported));
    return result;
}

condition_change_t remove_condition(condition_table_t& table, uint32_t condition_id) {
    return remove_if(table, [&](const held_condition_t& held) {
        // Compares the row's source id rather than the stored id. Entries without a row go as
        // well, so the result can say changed even when the condition asked for was not held.
        return !held.row || static_cast<uint32_t>(held.row.source_id()) == condition_id;
    });
}

condition_transfer_t move_transferable_conditions(condition_table_t& target, condition_table_t& source, bool exclude) {
    condition_transfer_t result;
    for (auto it = source.begin(); it != source.end();) {
        const info::conditioninf_t& c = it->second.condition;
        // Bit 0x40 marks a condition that can move; with exclude set, those that also carry bit
        // 0x04 stay behind. Entries without a condition record never move.
        const bool moves = c && (c.hold_flags() & 0x40) && !(exclude && (c.hold_flags() & 0x04));
        if (!moves) {
            ++it;
            continue;
        }
        if (!result.moved) {
            // Both lists are taken before the first move, while the tables are still untouched.
            // Target and source must be different tables, since entries are added to one while the
            // other is walked.
            result.earlier_source_ids = condition_ids(source);
            result.earlier_target_ids = condition_ids(target);
            result.moved = true;
        }
        // Added to the target before the erase, because the arguments refer into the source entry.
        emplace_last(target, it->first, it->second);
        it = source.erase(it);
    }
    return result;
}

held_condition_t make_held_condition(uint32_t id, int32_t level, double remaining) {
    held_condition_t held;
    held.id = id;
    held.level = level;
    held.remaining = remaining;
    for (const info::passiveinf_t row : info::passiveinf_equal_range(static_cast<int32_t>(id))) {
        // The first row of exactly this level is taken. If none matches, the row stays null:
        // insert_condition files the entry under kind 0, and the next tick or removal discards it.
        if (row.level() == level) {
            held.row = row;
            break;
        }
    }
    held.condition = conditioninf_find(static_cast<int32_t>(id));
    return held;
}

void insert_condition(condition_table_t& table, const held_condition_t& held) {
    emplace_last(table, kind_of(held.row), held);
}

void read_condition_table(const kdl::node_t& saved, condition_table_t& table) {
    // The saved form is three parallel lists: ids, levels, remaining turns. Missing level or turn
    // lists, or ones that are too short, give 0. Entries are added to what the table already
    // holds.
    const kdl::node_t::list_t* lists = saved.list();
    if (!lists || lists->empty()) return;
    const kdl::node_t::list_t* ids = (*lists)[0].list();
    if (!ids) return;
    const kdl::node_t::list_t* levels = lists->size() > 1 ? (*lists)[1].list() : nullptr;
    const kdl::node_t::list_t* turns = lists->size() > 2 ? (*lists)[2].list() : nullptr;
    for (size_t i = 0; i < ids->size(); ++i) {
        const auto [id, is_int] = (*ids)[i].as_int();
        // A skipped id still uses up its index, so later ids keep their own level and turns.
        if (!is_int || id == 0) continue;
        int32_t level = 0;
        if (levels && i < levels->size()) level = (*levels)[i].int_or(0);
        double remaining = 0.0;
        if (turns && i < turns->size()) remaining = (*turns)[i].double_or(0.0);
        insert_condition(table, make_held_condition(static_cast<uint32_t>(id), level, remaining));
    }
}

void write_condition_table(kdl::writer_t& parent, const condition_table_t& table) {
    // Written kind by kind in ascending order: a hashed table read back may
    // walk its kinds in another order, and the bytes of a table read and
    // written again must not change. Within a kind the entries keep the
    // table's order, which is the order their rows were added.
    std::vector<std::pair<info::passive, const held_condition_t*>> entries;
    entries.reserve(table.size());
    // The entries point into the table, which must not change until the three lists are written.
    // All three walk this one vector, which keeps their positions matched for the reader.
    for (const auto& [kind, held] : table) entries.emplace_back(kind, &held);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    kdl::writer_t outer = kdl::writer_t::open_list(parent);
    {
        // Each inner writer lives in its own block, so it is destroyed before the next list is
        // opened on the same outer writer.
        kdl::writer_t ids = kdl::writer_t::open_list(outer);
        for (const auto& [kind, held] : entries) ids.put_int(static_cast<int32_t>(held->id));
    }
    {
        kdl::writer_t levels = kdl::writer_t::open_list(outer);
        for (const auto& [kind, held] : entries) levels.put_int(held->level);
    }
    {
        kdl::writer_t turns = kdl::writer_t::open_list(outer);
        kdl::put_double_list(turns, entries, [](const auto& entry) { return entry.second->remaining; });
    }
}

// ---- Items ------------------------------------------------------------------------

void item_passives(const item_t& item, passive_table_t& table, int32_t unit, bool force) {
    if (!item.info) return;
    const uint8_t flags_a = item.info.flags_a();
    // Bit 0x40 makes an item act by being in the belongings, whatever the unit or force. The
    // shared field is an owner for equipment, hence the fixed 1, and a stack size otherwise: a
    // stack of 5 counts five times, an empty one once.
    if (flags_a & 0x40) {
        const unsigned count = item.is_equipment() ? 1u : static_cast<unsigned>(std::max(1, item.count_or_owner));
        add_passives_of(table, item.id, count);
        return;
    }
    if (!item.is_equipment()) return;
    if (force || unit == item.count_or_owner) {
        // The wearer, or a forced call, gets all rows. Another unit gets just the rows with
        // passive flags 2, and only if the item has an owner and its kind has bit 0x20.
        add_passives_of(table, item.id, 1);
    } else if (item.count_or_owner != 0 && (flags_a & 0x20)) {
        for (const info::passiveinf_t row : info::passiveinf_equal_range(item.id))
            if (row.passive_flags() == 2) add_passive_row(table, row, 1);
    }
}

void category_passives(const item_t& item, passive_table_t& table, int32_t unit, bool force) {
    if (!item.is_equipment() || (item.type() != 7 && item.type() != 8)) return;
    if (!force && unit != item.count_or_owner) return;
    // The type's bit is merged into the base id to form the source id: append value 3 on a type 7
    // item gives 0x24000001 | 0x800000 = 0x24800001.
    const int32_t mask = item.type() == 7 ? 0x800000 : 0x400000;
    if (item.flags & 0x200) add_passives_of(table, mask | 0x24010001, 1);
    const int32_t slots = item.used_slots();
    for (int32_t value = 1; value <= 9; ++value) {
        if (kCategoryBase[value] == -1) continue;
        // Equal appends are counted and added once with that count, so two slots holding 3 give
        // one set of rows with count 2. Slots past used_slots are not looked at.
        unsigned c = 0;
        for (int32_t s = 0; s < slots; ++s)
            if (item.append[static_cast<size_t>(s)] == value) ++c;
        if (c > 0) add_passives_of(table, mask | kCategoryBase[value], c);
    }
}

passive_table_t collect_item_passives(const item_t& item, int32_t unit, bool force) {
    passive_table_t table;
    item_passives(item, table, unit, force);
    category_passives(item, table, unit, force);
    return table;
}

bool blocks_extra_append(const item_t& item) {
    // Force is set, so the owner does not matter and the unit 0 is just a filler. Rows brought by
    // the item's present appends are examined along with those of its kind.
    const passive_table_t table = collect_item_passives(item, 0, true);
    const auto [first, last] = table.equal_range(info::passive{3});
    for (auto it = first; it != last; ++it)
        if (it->second.first.row.target_id() == 0x24000014) return true;
    return false;
}

passive_counts_t item_passive_counts(const item_t& item, info::passive kind, int32_t unit, bool force) {
    // The temporary table lives until the call returns, long enough for its rows to be counted.
    return passive_counts_of_kind(kind, collect_item_passives(item, unit, force));
}

}  // namespace dunvel::data
