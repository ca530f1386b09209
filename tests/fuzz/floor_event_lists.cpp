// The floor events' lists as a damaged or hostile save leaves them in the
// battle-run record: the bytes are read as the record's saved list (its
// pair list the captures, its queue the youkon cells), the kotodama list is
// taken from the raw bytes as {id, cell} pairs, and the floor's size from
// the first two bytes. The battle then hands every record to the scripts and
// every request is served: the lists end empty, every cell reaches its
// effect on the floor or as no cell, and nothing holds the battle once the
// requests are gone.
#include "../support/battle_surroundings.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/main/battle_main.h"
#include "battle/system/battle_system.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "engine/log.h"
#include "engine/node.h"
#include "klib/kdl_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace dunvel;

struct surroundings_t : testing_support::battle_surroundings_t {
    std::shared_ptr<battle::system_t> system = pre_shared::make_self<battle::system_t>(uint8_t{1}, uint8_t{0});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Hostile input is refused with a log line on nearly every run: kept, the
    // lines grow the test process's debug output from input to input.
    LogEnabled = 0;
    static surroundings_t* surroundings = new surroundings_t();
    battle::system_t& system = *surroundings->system;
    data::reset_game_data();
    stratum::set_floor_size(size > 0 ? data[0] % 40 : 0, size > 1 ? data[1] % 40 : 0);

    auto record = data::dungeon2_make();
    data::read_dungeon2(kdl::deserialize(data, data + size), *record);
    for (size_t at = 0; at + 8 <= size && record->kotodama.size() < 64; at += 8) {
        int32_t pair[2];
        std::memcpy(pair, data + at, sizeof pair);
        record->kotodama.emplace_back(pair[0], pair[1]);
    }
    data::dungeon2_install(std::move(record));

    auto main = pre_shared::make_self<battle::main_t>(&system, 0, &system.main_state.saved_turns);
    system.driver = main;
    (void)main->capture_event();
    (void)main->youkon_event();
    (void)main->kotodama_event();
    const data::dungeon2_data_t& after = data::dungeon2_data();
    if (!after.pairs.empty() || !after.queue.empty() || !after.kotodama.empty()) __builtin_trap();

    auto screen = surroundings->services.last_screen.lock();
    if (!screen) __builtin_trap();
    for (int round = 0; round < 4; ++round) {
        (void)screen->run(600);
        auto requests = std::move(screen->requests);
        screen->requests.clear();
        for (auto& [name, serve] : requests)
            if (serve) serve();
    }
    (void)screen->run(600);
    for (const auto& pop : screen->of("item_pop")) {
        int32_t id = 0, x = 0, y = 0, shape = 0;
        if (std::sscanf(pop.args.c_str(), "%d at %d %d shape %d", &id, &x, &y, &shape) != 4) __builtin_trap();
        const bool none = x == stratum::no_cell_coord && y == stratum::no_cell_coord;
        const bool inside = x >= 0 && y >= 0 && static_cast<uint32_t>(x) < stratum::floor_width &&
                            static_cast<uint32_t>(y) < stratum::floor_height;
        if (!none && !inside) __builtin_trap();
    }
    screen->records.clear();
    if (main->is_busy()) __builtin_trap();
    // The battle ends with the input, as the game ends one: the system's
    // keep-alive list would otherwise hold every input's battle. Its
    // life-list entry goes too, as a frame would drop it: an input that ends
    // holding more than it began with is checked for leaks, which costs a
    // hundred inputs' time.
    (void)suicider::suicide(*main);
    system.driver.reset();
    system.life_list().purge();
    surroundings->services.log.commands.clear();
    surroundings->sound.played.clear();
    surroundings->sound.random_voices.clear();
    return 0;
}
