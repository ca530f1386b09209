// The summon list: the valets a summoning can bring, each with its
// exclusion flag. The battle's own list is the valet roster; a test may put
// another in.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace dunvel::battle::logic {

// One entry of the process-wide summon list: the summoned valet's id and its
// exclusion flag.
struct summon_entry_t {
    int32_t id = 0;
    bool excluded = false;
};
// The summon list as its owner hands it out; by default the valet roster.
// None: empty.
using summon_entries_fn = std::vector<summon_entry_t> (*)();
summon_entries_fn set_summon_entries(summon_entries_fn fn);
// The summon list as registered now (none registered: empty).
std::vector<summon_entry_t> summon_entries();

// The valet roster as the summon list: each record's id, none excluded (the
// roster keeps no away mark). The list in place until another is set.
std::vector<summon_entry_t> roster_summon_entries();
// The entries of that list that are not excluded.
int32_t roster_summon_count();

}  // namespace dunvel::battle::logic
