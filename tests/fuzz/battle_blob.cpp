// A saved battle from arbitrary bytes, as a damaged or hostile save leaves it
// pending for BTL_RestoreData, which a script calls: the restore builds whatever the bytes describe
// (floor map, units, floor objects, records) behind the recording battle
// screen, the restored battle saves itself again, that save restores to a
// battle that saves the same bytes, and the battle is released.
// Nothing may crash, leak or read outside the bytes, and the pending blob is
// always taken.
#include "../support/battle_surroundings.h"
#include "battle/floor/floor_setup.h"
#include "battle/system/battle_system.h"
#include "data/game_data.h"
#include "klib/kdl_writer.h"
#include "script_api_driver.h"

#include <cstdint>
#include <vector>

namespace {

using namespace dunvel;

// The surroundings a battle system needs, made once.
struct surroundings_t : testing_support::battle_surroundings_t {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static surroundings_t* surroundings = new surroundings_t();
    (void)surroundings;
    data::reset_game_data();
    surroundings->services.log.commands.clear();

    data::battle_blob().assign(data, data + size);
    static lua_State* L = testsupport::open_api_state();
    lua_getglobal(L, "BTL_RestoreData");
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_isboolean(L, -1)) __builtin_trap();
    const bool restored = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!data::battle_blob().empty()) __builtin_trap();
    battle::system_t* system = battle::running_system();
    if (restored != (system != nullptr)) __builtin_trap();
    if (system) {
        const auto save = [](battle::system_t& from) {
            auto doc = kdl::writer_t::new_map_document();
            if (!from.save(doc)) __builtin_trap();
            std::vector<uint8_t> bytes;
            doc.finish(bytes);
            if (bytes.empty()) __builtin_trap();
            return bytes;
        };
        // What the restore concluded holds: its save restores to a battle
        // that saves the same bytes again, with the turn begun or not as
        // before (begun again, its upkeep would run twice; taken as begun,
        // the turn's start would be skipped).
        const std::vector<uint8_t> first = save(*system);
        const uint8_t started = system->turn.started;
        battle::release_battle();
        data::battle_blob() = first;
        lua_getglobal(L, "BTL_RestoreData");
        if (lua_pcall(L, 0, 1, 0) != 0 || !lua_toboolean(L, -1)) __builtin_trap();
        lua_pop(L, 1);
        system = battle::running_system();
        if (!system || system->turn.started != started || save(*system) != first) __builtin_trap();
    }
    battle::release_battle();
    return 0;
}
