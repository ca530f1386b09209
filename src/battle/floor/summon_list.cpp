/*
 * Hands out the summon list through a replaceable hook that starts on the valet roster; with no
 * function registered, reading it gives an empty list.
 */
#include "battle/floor/summon_list.h"

#include "data/valets.h"
#include "engine/hook_slot.h"

namespace dunvel::battle::logic {

namespace {
// The valet roster is the summon list.
dunvel::hook_slot<summon_entries_fn> g_summon_entries{"battle/floor/summon_list.summon_entries", &roster_summon_entries};
}  // namespace

summon_entries_fn set_summon_entries(summon_entries_fn fn) { return g_summon_entries.set(fn); }

std::vector<summon_entry_t> summon_entries() { return g_summon_entries.call_or(std::vector<summon_entry_t>{}); }

std::vector<summon_entry_t> roster_summon_entries() {
    std::vector<summon_entry_t> out;
    for (const auto& [id, valet] : data::valets().value) out.push_back(summon_entry_t{id, false});
    return out;
}

int32_t roster_summon_count() {
    int32_t n = 0;
    // Counts the roster itself, not the hook's list, so a list put in with set_summon_entries
    // leaves this number unchanged.
    for (const summon_entry_t& entry : roster_summon_entries()) n += entry.excluded ? 0 : 1;
    return n;
}

}  // namespace dunvel::battle::logic
