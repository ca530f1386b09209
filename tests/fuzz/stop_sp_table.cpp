// The script table of BTL_AddInitialStopSp from arbitrary bytes, handed to
// the battle system on a 16 x 16 floor whose unit table knows ids 1 to 8.
// Whatever the table holds (no numbers, infinities, huge counts and
// weights, empty and unknown entries), the call logs, places at most one
// object per free cell and returns.
//
// The bytes are a value tree: a tag byte, then by tag 0 nil; 1 a number of
// eight bytes (a double, little-endian); 2 a small number (the next byte,
// signed); 3 a table whose next byte is its length, followed by its
// elements; anything else a value of another kind.
#include "../support/battle_surroundings.h"
#include "../../bench/bench_tables.h"
#include "../../bench/bench_units.h"
#include "battle/floor/floor_objects.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/battle_system.h"
#include "engine/pre_shared.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

struct reader_t {
    const uint8_t* at;
    const uint8_t* end;
    bool more() const { return at < end; }
    uint8_t byte() { return more() ? *at++ : 0; }
};

stop_sp_value_t decode(reader_t& in, int depth) {
    stop_sp_value_t v;
    switch (in.byte()) {
    case 0: break;
    case 1: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in.byte()) << (8 * i);
        v.kind = stop_sp_value_t::numeric;
        std::memcpy(&v.value, &bits, sizeof bits);
        break;
    }
    case 2:
        v.kind = stop_sp_value_t::numeric;
        v.value = static_cast<int8_t>(in.byte());
        break;
    case 3: {
        const uint8_t length = in.byte();
        v.kind = depth < 3 ? stop_sp_value_t::table : stop_sp_value_t::other;
        for (uint8_t i = 0; i < length && in.more(); ++i) {
            stop_sp_value_t element = decode(in, depth + 1);
            if (depth < 3) v.items.push_back(std::move(element));
        }
        break;
    }
    default: v.kind = stop_sp_value_t::other; break;
    }
    return v;
}

struct fixture_t : testing_support::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_stop_sp_fuzz";
        std::filesystem::create_directories(root / "data");
        std::string units;
        for (int32_t id = 1; id <= 8; ++id) units += bench::unit_row(id, id % 2 ? 12 : 3);
        bench::write_unit_tables(root / "data", units);
        bench::open_bench_game_data(root, true);
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        (void)system->floor.load_sized_stratum(12, 12, "plain", 0, false);
    }
    std::shared_ptr<system_t> system;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture_t* f = new fixture_t();
    f->system->lowers = {};
    reader_t in{data, data + size};
    const stop_sp_value_t x = decode(in, 0);
    f->system->floor.add_initial_stop_sp(x);
    f->system->lowers.refresh();
    const size_t cells = static_cast<size_t>(f->system->floor_map->map->cell_count());
    if (f->system->lowers.entries().size() > cells) __builtin_trap();
    if (auto screen = f->services.last_screen.lock()) {
        screen->steps.clear();
        screen->actors.clear();
        screen->log->commands.clear();
    }
    return 0;
}
