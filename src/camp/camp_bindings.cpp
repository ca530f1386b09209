/*
 * Turns a script call into a running camp: the arguments are read off the Lua stack, a factory
 * picks the facility by id, and the start's outcome goes back as a boolean.
 */
#include "camp/camp_bindings.h"

#include "camp/facilities.h"
#include "engine/lua_glue.h"

namespace dunvel::camp {

int dat_camp(lua_State* state) {
    const int top = lua::get_top(state);
    const auto id = static_cast<int32_t>(lua::opt_integer(state, 1, 0));
    std::vector<int32_t> goods;
    // Only the two shop ids take goods; for the others a second argument is ignored and the list
    // stays empty.
    if (id == 2 || id == 6) {
        if (lua::type_of(state, 2) == lua::type_table) {
            const size_t length = lua::object_length(state, 2);
            for (size_t i = 1; i <= length; ++i) {
                lua::raw_get_index(state, 2, int(i));
                if (lua::is_number(state, -1)) goods.push_back(int32_t(lua::to_integer(state, -1)));
                // Drops the element just pushed, so index -1 is the new one on each pass and a
                // long table does not grow the stack.
                lua::set_top(state, top);
            }
        } else if (lua::is_number(state, 2)) {
            goods.push_back(int32_t(lua::to_integer(state, 2)));
        }
    }
    std::shared_ptr<facilitator_t> facility = make_script_facility(id, goods);
    const bool started = facility && start_with_io(std::move(facility));
    lua::set_top(state, 0);
    lua::push_boolean(state, started);
    return 1;
}

std::shared_ptr<facilitator_t> make_script_facility(int32_t id, const std::vector<int32_t>& goods) {
    switch (id) {
    case 1: return make_camp(0);
    case 2: return make_shop(0, goods);
    case 3: return std::make_shared<refinery_t>();
    case 4: return make_storage();
    case 5: return make_delivery();
    case 6: return make_shop(2, goods);
    case 7: return make_barn();
    default: return nullptr;
    }
}

void register_camp_bindings(lua_State* state) { lua::set_global_function(state, "_DAT_Camp", &dat_camp); }

}  // namespace dunvel::camp
