// The battle's map in the save document, on a floor of 200 units (the
// player, 4 companions, 195 enemies with their parameter records) and 40
// traps and items, each with an anchor measured in the same run:
//   - the battle writing its map against writing the same tree of values
//     (read once from the battle's bytes) back into a document;
//   - the restore (parsing the bytes, a fresh battle system, the floor map
//     and every unit, object and actor rebuilt) against parsing the same
//     bytes alone and against making the fresh battle system alone.
#include "bench_battle.h"
#include "bench_tables.h"
#include "battle/system/battle_system.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/valet_unit.h"
#include "data/run_records.h"
#include "engine/pre_shared.h"
#include "klib/kdl_format.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include "bench_units.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::unit;

// Times saving and restoring a populated battle, along with the parts those jobs consist of. The
// fixture builds the battle once, on first use, and keeps both the live system and the bytes it
// saved. BM_BattleSave writes from the live system, while the other save figure writes a tree
// parsed from those bytes through copy_value(). The restore benchmark parses the same bytes and
// hands the tree to a new system, and the last two time the parse and the new system separately.
constexpr int kUnits = 200;
constexpr int kObjects = 40;
constexpr int32_t kHero = 400, kValet = 401, kEnemy = 402, kTrap = 403, kGoods = 404;

// Saves the battle into a document whose root is a map and returns the finished bytes. The fixture
// and BM_BattleSave both use it, so the stored bytes and the timed ones come about in the same
// way.
std::vector<uint8_t> save_of(system_t& system) {
    auto doc = kdl::writer_t::new_map_document();
    (void)system.save(doc);
    std::vector<uint8_t> bytes;
    doc.finish(bytes);
    return bytes;
}

// Writes a read value back as the same kind of value.
void copy_value(kdl::writer_t& out, const kdl::node_t& node) {
    // Lists and maps are handled first, by recursion. The nested writer goes out of scope before
    // the caller writes to its own writer again.
    if (const auto* list = node.list()) {
        kdl::writer_t scope = kdl::writer_t::open_list(out);
        for (const kdl::node_t& element : *list) copy_value(scope, element);
        return;
    }
    if (const auto* map = node.map()) {
        kdl::writer_t scope = kdl::writer_t::open_map(out);
        for (const auto& [key, value] : *map) {
            // The key must go out directly before its value, because a map is stored as
            // alternating keys and values.
            scope.put_string(key.str());
            copy_value(scope, value);
        }
        return;
    }
    const uint8_t* pos = node.position();
    // A node without a position counts as nil, so the pointer is not read when it is null.
    switch (pos ? kdl::tag_type(*pos) : uint8_t{kdl::kNil}) {
    case kdl::kFalse:
    case kdl::kTrue: out.put_bool(node.as_bool().first); break;
    // Signed and unsigned integers keep separate branches so that each is written back as the kind
    // it was read as.
    case kdl::kInt: out.put_int64(node.as_int64().first); break;
    case kdl::kUInt: out.put_uint64(node.as_uint64().first); break;
    case kdl::kReal: out.put_f64(node.as_double().first); break;
    case kdl::kText:
    // A key reference is written back through its text, by the same call as an ordinary string.
    case kdl::kKeyRef: out.put_string(node.text().first); break;
    case kdl::kBinary: {
        const auto bytes = node.as_binary().first;
        out.put_binary(bytes.data(), bytes.data() + bytes.size());
        break;
    }
    default: out.put_nil(); break;
    }
}

// The base class is constructed before this constructor's body, so the surroundings are in place
// when the battle system is made.
struct fixture_t : bench::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_battle_blob_bench";
        std::filesystem::create_directories(root / "data");
        bench::write_unit_tables(root / "data", bench::unit_row(kHero, 0) + bench::unit_row(kValet, 1) +
                                                    bench::unit_row(kEnemy, 1) + bench::unit_row(kTrap, 3) +
                                                    bench::unit_row(kGoods, 6));
        dunvel::bench::open_bench_game_data(root, false);

        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        (void)system->floor.load_sized_stratum(40, 40, "plain", 0, false);
        // A reference to the system's own counter, so the traps and items below draw their ids
        // from the sequence the spawner uses.
        uint32_t& counter = *system->spawner.unit_id_counter;
        bench::place_unit<player_unit_t>(*system, kHero, 20, 20, 4, 0x01);
        for (int i = 0; i < 4; ++i) {
            unit_init_t init = bench::unit_init_at(*system, kValet, 21 + i, 20, 4, 0x02);
            init.party_key = static_cast<uint32_t>(i + 1);
            bench::add_unit(*system, std::make_shared<valet_unit_t>(init));
        }
        // Starts at 5 because the player and four companions are already placed, which leaves 195
        // enemies. They fill every third row: i = 45 stands at 5, 3 and i = 199 at 39, 12, well
        // clear of the party in row 20. Levels run from 1 to 30.
        for (int i = 5; i < kUnits; ++i) {
            unit_init_t init = bench::unit_init_at(*system, kEnemy, i % 40, i / 40 * 3, 4, 0x100);
            init.level = 1 + i % 30;
            bench::add_unit(*system, std::make_shared<enemy_unit_t>(init));
        }
        for (int i = 0; i < kObjects; ++i) {
            // With 40 objects on a floor 40 wide, i / 40 is 0 throughout, so all stand in row 30,
            // one per cell. Even numbers become traps and odd ones items, 20 of each.
            const int32_t x = i % 40, z = 30 + i / 40;
            if (i % 2 == 0) {
                ltrap_init_t init;
                init.system = system.get();
                init.id = take_object_id(counter);
                init.info = info::find_unitinf(kTrap);
                init.x = x;
                init.z = z;
                init.remaining = 5;
                (void)system->lowers.insert(std::make_shared<ltrap_t>(init));
            } else {
                litem_init_t init;
                init.system = system.get();
                init.id = take_object_id(counter);
                init.info = info::find_unitinf(kGoods);
                init.x = x;
                init.z = z;
                init.item = data::item_t(init.info, 2);
                (void)system->lowers.insert(std::make_shared<litem_t>(init));
            }
        }
        // Must stay last, since these bytes are the input of the restore and parse benchmarks and
        // have to hold everything placed above.
        bytes = save_of(*system);
    }
    std::shared_ptr<system_t> system;
    std::vector<uint8_t> bytes;
};

fixture_t& fixture() {
    // Allocated once and never deleted, so the battle system is not torn down at program exit,
    // when other statics may already be gone.
    static fixture_t* f = new fixture_t();
    return *f;
}

void BM_BattleSave(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = save_of(*f.system);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_BattleSave)->Unit(benchmark::kMicrosecond);

// Anchor: the same values written from a tree already read.
void BM_WriteSameValues(benchmark::State& state) {
    fixture_t& f = fixture();
    // Parsed outside the loop, so only the writing is timed.
    const kdl::node_t tree = kdl::deserialize(f.bytes.data(), f.bytes.data() + f.bytes.size());
    for (auto _ : state) {
        auto doc = kdl::writer_t::new_map_document();
        // The root's entries are copied one by one instead of passing the root to copy_value(),
        // because the new document already is a map and would otherwise hold a second map inside.
        // The root is known to be a map from save_of().
        for (const auto& [key, value] : *tree.map()) {
            doc.put_string(key.str());
            copy_value(doc, value);
        }
        std::vector<uint8_t> bytes;
        doc.finish(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_WriteSameValues)->Unit(benchmark::kMicrosecond);

void BM_BattleRestore(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        const kdl::node_t tree = kdl::deserialize(f.bytes.data(), f.bytes.data() + f.bytes.size());
        auto restored = pre_shared::make_self<system_t>(uint8_t{0}, uint8_t{0});
        benchmark::DoNotOptimize(restored->restore(tree));
        // Tearing down the restored battle is kept out of the time. The parsed tree is freed after
        // timing resumes, as it also is in BM_ParseSameBytes, so the two stay comparable.
        state.PauseTiming();
        restored.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_BattleRestore)->Unit(benchmark::kMicrosecond);

// Anchors: the parse alone, and the fresh battle system alone.
void BM_ParseSameBytes(benchmark::State& state) {
    fixture_t& f = fixture();
    for (auto _ : state) {
        const kdl::node_t tree = kdl::deserialize(f.bytes.data(), f.bytes.data() + f.bytes.size());
        benchmark::DoNotOptimize(tree.map());
    }
    // Uses the same byte count as the save and restore benchmarks, so the throughput figures can
    // be compared directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_ParseSameBytes)->Unit(benchmark::kMicrosecond);

void BM_FreshBattleSystem(benchmark::State& state) {
    // Called for its effect alone: the game data and surroundings must exist before a battle
    // system is made, even when this benchmark runs by itself.
    fixture();
    for (auto _ : state) {
        auto fresh = pre_shared::make_self<system_t>(uint8_t{0}, uint8_t{0});
        benchmark::DoNotOptimize(fresh.get());
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshBattleSystem)->Unit(benchmark::kMicrosecond);

}  // namespace
