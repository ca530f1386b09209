// The script's way into the camp: the global function `_DAT_Camp` (facility
// id, and for the shops a goods list: a table whose number elements are read
// in order, or one number), which makes the facility and starts the camp over
// the camp's own item actions; it answers whether the camp started (false for
// an id without a facility).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct lua_State;

namespace dunvel::camp {

class facilitator_t;

// The facility of a script id: 1 the camp proper, 2 a shop in mode 0, 3 the
// refinery, 4 the storage, 5 the delivery counter, 6 a shop in mode 2, 7 the
// barn; null for any other id.
[[nodiscard]] std::shared_ptr<facilitator_t> make_script_facility(int32_t id, const std::vector<int32_t>& goods);

// The body of `_DAT_Camp`: the id read as an optional integer (0 when
// missing), the stack cleared and the answer pushed; one result.
int dat_camp(lua_State* state);
// Registers `_DAT_Camp` alone into a script state.
void register_camp_bindings(lua_State* state);

}  // namespace dunvel::camp
