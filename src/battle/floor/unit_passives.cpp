// The passive queries of a battle unit over its three sources (own table,
// condition table, the floor's appended conditions), and the changes of its
// condition table.
#include "battle/floor/unit.h"
#include "battle/system/system_floor.h"
#include "data/run_records.h"

#include <algorithm>

namespace dunvel::battle::unit {

namespace {

// Answers which passives a unit has and edits the conditions that grant some of them. A query
// draws on the unit's own table, its condition table and a table of appended conditions, which
// append_conditions builds on first need and units share. has_passive is the quick existence test
// that the specific queries run first; visit_passives then hands them the matching rows. The
// changing methods work on the condition table alone and mostly report the condition ids as they
// stood before the change.
constexpr int32_t kAppendedSource = 0x2400002F;

// Holds a weak reference, so the units' own append_ pointers keep the table alive. Once the last
// of them lets go, the next unit builds a new one.
std::weak_ptr<data::append_conditions_t>& shared_append() {
    static std::weak_ptr<data::append_conditions_t> instance;
    return instance;
}

// The pointer is non-null but has a use count of 0. It passes the "already set" test in
// append_conditions, yet a weak_ptr made from it would be expired at once, so it must not go into
// shared_append.
const std::shared_ptr<data::append_conditions_t>& empty_append() {
    static data::append_conditions_t empty;
    // Handed out without an owner, so it is never freed.
    static const std::shared_ptr<data::append_conditions_t> ref(std::shared_ptr<void>(), &empty);
    return ref;
}

// The data functions take the own table by reference, so a unit without one needs an object to
// bind to.
const data::passive_table_t& empty_table() {
    static const data::passive_table_t empty;
    return empty;
}

info::passive as_kind(uint32_t kind) { return info::passive{kind}; }

// Whether some row of the kind has a first parameter below 1.
bool any_below_one(const unit_t& unit, uint32_t kind) {
    const info::passive k{kind};
    return unit.visit_passives(k, [](const info::passiveinf_t& row) { return row.target_id() < 1; });
}

}  // namespace

// Drops only the shared reference. A unit that has already filled append_ goes on using the table
// it holds.
void clear_append_conditions_cache() { shared_append().reset(); }

// Tries the unit's cached pointer, then the object case, then the shared table, and builds one
// last. Every path leaves append_ set, so callers may dereference the result without a test.
const std::shared_ptr<data::append_conditions_t>& unit_t::append_conditions() const {
    if (append_) return append_;
    // Object units take the empty table, so appended conditions never reach them and they neither
    // read nor fill the shared one.
    if (has_object_flag(info())) {
        append_ = empty_append();
        return append_;
    }
    if (std::shared_ptr<data::append_conditions_t> shared = shared_append().lock()) {
        append_ = std::move(shared);
        return append_;
    }
    auto built = std::make_shared<data::append_conditions_t>();
    // When the field state does not ask for appended conditions the table stays empty, but it is
    // shared all the same, so later units skip this step too.
    if (system() && field_state_of(*system()).appended_conditions)
        for (const info::passiveinf_t row : info::passiveinf_equal_range(kAppendedSource))
            built->emplace(as_kind(static_cast<uint32_t>(row.passive_kind())), row);
    // The weak reference must be taken before the move, which leaves built null.
    shared_append() = built;
    append_ = std::move(built);
    return append_;
}

bool unit_t::has_passive(info::passive k) const {
    // Must live as long as own is used, since lend_own_passives can leave the owner of the lent
    // table here.
    data::passive_table_ptr keep;
    const data::passive_table_t* own = lend_own_passives(keep);
    const data::condition_table_t* cond = condition_passives();
    const std::shared_ptr<data::append_conditions_t>& app = append_conditions();
    bool consult = true;
    if (side_byte() & 1) {
        // The player's conditions live in the status record; without one only
        // the appended conditions answer.
        data::status_data_t* status = data::existing_status_data();
        if (!status)
            consult = false;
        else if (!cond || cond->empty())
            cond = status->parsed().conditions.get();
    }
    // An empty table is passed over unhashed: most units hold few passives
    // and fewer conditions.
    if (consult && cond && ((own && !own->empty() && data::passive_table_find(k, *own)) ||
                            (!cond->empty() && cond->find(k) != cond->end())))
        return true;
    // Reached also when the player has no status record, which is why this test stands apart from
    // consult.
    return !app->empty() && app->find(k) != app->end();
}

data::passive_counts_t unit_t::passives_of_kind(info::passive kind) const {
    data::passive_table_ptr keep;
    const data::passive_table_t* own = lend_own_passives(keep);
    return data::collect_passives(kind, own ? *own : empty_table(), condition_passives(),
                                  append_conditions().get());
}

// Answers whether the test accepted a row. Visitors that only collect return false for each row,
// so that none counts as a match.
bool unit_t::visit_passives(info::passive kind, const data::passive_test_t& test) const {
    const data::passive_table_ptr own = own_passives();
    return data::has_passive(kind, own ? *own : empty_table(), condition_passives(),
                             append_conditions().get(), test);
}

// Gives 0 without kind 27, or when a row of kind 28 is below 1 and cancels it. Otherwise it is 1
// if some row of kind 27 is below 1, else -1. With a 27 row of 0 and a 28 row of 5 this gives 1,
// while passive28_check gives 0; with both rows at 0 each gives 0.
int32_t unit_t::passive27_check() const {
    if (!has_passive(info::passive{27})) return 0;
    if (has_passive(info::passive{28}) && any_below_one(*this, 28)) return 0;
    return any_below_one(*this, 27) ? 1 : -1;
}

// Mirrors passive27_check with the kinds swapped and the signs reversed: a row below 1 gives -1
// here.
int32_t unit_t::passive28_check() const {
    if (!has_passive(info::passive{28})) return 0;
    if (has_passive(info::passive{27}) && any_below_one(*this, 27)) return 0;
    return any_below_one(*this, 28) ? -1 : 1;
}

// The table is keyed by passive kind, so finding a source id takes a scan of the entries.
bool unit_t::kind_has_id(uint32_t condition_id) const {
    const data::condition_table_t* cond = condition_passives();
    if (!cond) return false;
    return std::any_of(cond->begin(), cond->end(), [&](const auto& entry) { return entry.second.id == condition_id; });
}

std::vector<uint32_t> unit_t::fold_kind_passives() const {
    const data::condition_table_t* cond = condition_passives();
    return cond ? data::condition_ids(*cond) : std::vector<uint32_t>{};
}

condition_ids_t unit_t::erase_condition(uint32_t condition_id) {
    data::condition_table_t* cond = condition_passives_mut();
    if (!cond) return {};
    const data::condition_change_t change = data::remove_condition(*cond, condition_id);
    return {change.changed, change.earlier_ids};
}

void unit_t::copy_conditions_from(const unit_t& other) {
    data::condition_table_t* cond = condition_passives_mut();
    if (!cond) return;
    const data::condition_table_t* source = other.condition_passives();
    if (source == cond) return;
    // A missing source table means no conditions, so the target is emptied and not left as it was.
    if (source)
        *cond = *source;
    else
        cond->clear();
}

condition_ids_t unit_t::clear_conditions() {
    data::condition_table_t* cond = condition_passives_mut();
    if (!cond || cond->empty()) return {};
    // The ids must be read before clear, as the result tells what was held.
    condition_ids_t result{true, data::condition_ids(*cond)};
    cond->clear();
    return result;
}

// Adds one entry for each passive row of the source, lasting for value. A source without rows, or
// a unit without a table, changes nothing and gives an empty result.
condition_ids_t unit_t::table_passive_query(uint32_t source_id, double value) {
    const auto rows = info::passiveinf_equal_range(static_cast<int32_t>(source_id));
    if (rows.begin() == rows.end()) return {};
    data::condition_table_t* cond = condition_passives_mut();
    if (!cond) return {};
    // Taken before the first insert, so the ids do not reflect the new entries.
    condition_ids_t result{true, data::condition_ids(*cond)};
    const info::conditioninf_t condition = data::conditioninf_find(static_cast<int32_t>(source_id));
    for (const info::passiveinf_t row : rows) {
        data::held_condition_t held;
        held.id = source_id;
        held.level = row.level();
        held.row = row;
        held.condition = condition;
        held.remaining = value;
        data::insert_condition(*cond, held);
        // Of the entries of this kind from this source only the longest-lasting
        // stays; the first of equal ones.
        const auto [first, last] = cond->equal_range(as_kind(static_cast<uint32_t>(row.passive_kind())));
        // last stands for "none yet". If entries with 5 and 3 remaining lie side by side, the one
        // with 5 is kept, whichever was added later.
        auto best = last;
        for (auto it = first; it != last; ++it)
            if (it->second.id == source_id && (best == last || it->second.remaining > best->second.remaining))
                best = it;
        // Goes on from the iterator erase returns, because the erased one is no longer usable.
        // Entries of other kinds or other sources stay.
        for (auto it = cond->begin(); it != cond->end();) {
            if (it != best && it->first == best->first && it->second.id == source_id)
                it = cond->erase(it);
            else
                ++it;
        }
    }
    return result;
}

// Each row of kind 32 gives up to two ids, 0 meaning none. Duplicates and the visiting order are
// kept; sorted_ids removes both.
std::vector<int32_t> unit_t::passive_ids() const {
    std::vector<int32_t> ids;
    if (!has_passive(info::passive{32})) return ids;
    visit_passives(info::passive{32}, [&](const info::passiveinf_t& row) {
        if (row.target_id() != 0) ids.push_back(row.target_id());
        if (row.second_value() != 0) ids.push_back(row.second_value());
        return false;
    });
    return ids;
}

std::vector<int32_t> unit_t::sorted_ids() const {
    std::vector<int32_t> ids = passive_ids();
    std::sort(ids.begin(), ids.end());
    // unique drops only neighbouring duplicates, so the sort must come first: 9, 4, 9 becomes 4,
    // 9.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<passive_skill_entry_t> unit_t::passive_skill_entries() const {
    std::vector<passive_skill_entry_t> entries;
    if (!has_passive(info::passive{95})) return entries;
    // Read once, since every entry carries the same pair whichever row it comes from.
    const std::pair<float, float> rates = passive_rate_pair();
    visit_passives(info::passive{95}, [&](const info::passiveinf_t& row) {
        if (row.target_id() != 0) entries.push_back({row.target_id(), rates.first, rates.second});
        return false;
    });
    return entries;
}

// Without kind 119 both rates are a neutral 1. Otherwise each is the largest of its own column, so
// they can come from different rows: (1.25, 0.5) and (0.75, 1.5) give (1.25, 1.5).
std::pair<float, float> unit_t::passive_rate_pair() const {
    if (!has_passive(info::passive{119})) return {1.0f, 1.0f};
    std::pair<float, float> best{0.0f, 0.0f};
    visit_passives(info::passive{119}, [&](const info::passiveinf_t& row) {
        best.first = std::max(best.first, row.param_a());
        best.second = std::max(best.second, row.param_b());
        return false;
    });
    return best;
}

// Returns only the amounts to add, not the changed base. A row with target 2, param_a 5 and
// param_b 0.25 on a base of 200 adds 0.25 * 200 + 5 = 55 to slot 2. Several rows add up, each
// reckoned from the unchanged base.
data::param_block_t unit_t::passive_modifiers(const data::param_block_t& base) const {
    data::param_block_t values{};
    if (!has_passive(info::passive{1})) return values;
    visit_passives(info::passive{1}, [&](const info::passiveinf_t& row) {
        const int32_t i = row.target_id();
        // The target indexes a block of four values, so a row pointing elsewhere is ignored.
        if (i >= 0 && i < 4)
            values[static_cast<size_t>(i)] +=
                static_cast<double>(row.param_b()) * base[static_cast<size_t>(i)] + static_cast<double>(row.param_a());
        return false;
    });
    return values;
}

}  // namespace dunvel::battle::unit
