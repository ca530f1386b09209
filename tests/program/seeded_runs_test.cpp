// Seeded runs of the demo under the scripted player (seeded_run.h).
//
// The catalogue, tests/program/seeded_runs.txt, keeps for each seed the
// figures of a 200-turn run and the fingerprint of its save document; every
// seed must give them again. A change that alters outcomes on purpose writes
// the catalogue again in the same commit and says why:
//   DV_WRITE_CATALOGUE=1 program_tests --gtest_filter=SeededRuns.Write*
//
// Each run starts the program again in this process, and gives what it
// gives as the process's first: the catalogue is written in seed order, and
// the check plays the last seed, a middle one and the first, in that order,
// and the unwatched check three others. DV_CATALOGUE_SEEDS=N makes both
// play the first N in order instead (the labelled CTest test
// program.seeded_runs_full plays all, watched and unwatched).
//
// The property run plays seeds and checks the floor after every turn:
// DV_PROPERTY_SEEDS=N plays N seeds (3 unless given; the labelled CTest test
// program.property_run_full plays 1,000).
#include "seeded_run.h"

#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "data/dungeon_body.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "klib/kdl_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace seeded_runs_test {

using namespace seeded_run;

const std::string kCatalogue = std::string(DV_SOURCE_DIR) + "/tests/program/seeded_runs.txt";
constexpr uint32_t kSeeds = 100, kTurns = 200;

std::string catalogue_line(uint32_t seed, const figures_t& f) {
    char line[128];
    std::snprintf(line, sizeof line, "%3u %3u %2u %2u %d %s", seed, f.turns, f.defeated, f.items, f.floor,
                  f.hash.c_str());
    return line;
}

// Not a check: writes the catalogue again, when asked.
TEST(SeededRuns, WriteTheCatalogueWhenAsked) {
    if (!std::getenv("DV_WRITE_CATALOGUE")) GTEST_SKIP() << "set DV_WRITE_CATALOGUE=1 to write the catalogue";
    std::ofstream out(kCatalogue, std::ios::trunc);
    out << "# seed, turns played, enemies defeated, items taken, floor reached (4: out of the hall), save fingerprint\n";
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) out << catalogue_line(seed, run(seed, kTurns)) << "\n";
}

// The catalogue's lines by seed.
std::map<uint32_t, std::string> catalogue() {
    std::ifstream in(kCatalogue);
    std::map<uint32_t, std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        uint32_t seed = 0;
        words >> seed;
        lines[seed] = line;
    }
    return lines;
}

// The seeds a check plays: `usual`, or the first N of DV_CATALOGUE_SEEDS=N.
std::vector<uint32_t> seeds_to_play(std::vector<uint32_t> usual) {
    if (const char* n = std::getenv("DV_CATALOGUE_SEEDS")) {
        usual.clear();
        for (uint32_t seed = 1; seed <= std::min<uint32_t>(kSeeds, std::strtoul(n, nullptr, 10)); ++seed)
            usual.push_back(seed);
    }
    return usual;
}

TEST(SeededRuns, EverySeedOfTheCatalogueEndsAsCatalogued) {
    std::map<uint32_t, std::string> lines = catalogue();
    ASSERT_EQ(lines.size(), kSeeds) << kCatalogue;
    for (const uint32_t seed : seeds_to_play({kSeeds, kSeeds / 2, 1}))
        EXPECT_EQ(catalogue_line(seed, run(seed, kTurns)), lines[seed]);
}

// With the presentation finishing at once (the driver's and the
// benchmark's unwatched mode) the rules play the same games: the same
// figures and save documents as the catalogue, in a fraction of the frames.
TEST(SeededRuns, TheUnwatchedPresentationPlaysTheCataloguedGames) {
    std::map<uint32_t, std::string> lines = catalogue();
    ASSERT_EQ(lines.size(), kSeeds) << kCatalogue;
    for (const uint32_t seed : seeds_to_play({kSeeds - 1, kSeeds / 2 + 1, 2u}))
        EXPECT_EQ(catalogue_line(seed, run(seed, kTurns, {}, false, true)), lines[seed]) << "unwatched";
}

// ---- the property run ----

// Every item is somewhere exactly once: on the floor, in the bag or carried
// by an enemy. The scripted player uses nothing, so on one floor the count
// stays as it was; each floor object is listed once.
struct item_count_t {
    int32_t floor = 0;
    size_t total = 0;
};
size_t items_now(std::vector<std::string>& faults) {
    battle::system_t& system = *battle::running_system();
    size_t on_floor = 0;
    std::set<const void*> seen;
    for (const auto& entry : battle::lowers_of(system).entries()) {
        if (!std::dynamic_pointer_cast<battle::unit::litem_t>(entry.object)) continue;
        if (!seen.insert(entry.object.get()).second) faults.push_back("an item is listed twice on the floor");
        ++on_floor;
    }
    size_t carried = 0;
    for (const auto& [id, unit] : battle::units_of(system))
        if (auto enemy = std::dynamic_pointer_cast<battle::unit::enemy_unit_t>(unit))
            (void)enemy->any_carried_item([&](const dunvel::data::item_t&) {
                ++carried;
                return false;
            });
    return on_floor + carried + dunvel::data::items_mut().records.size();
}

// The floor's invariants as faults found (empty: none).
std::vector<std::string> floor_faults(item_count_t& items) {
    std::vector<std::string> faults;
    battle::system_t& system = *battle::running_system();
    const auto& map = *battle::floor_map_of(system)->map;
    const int32_t w = static_cast<int32_t>(map.width()), h = static_cast<int32_t>(map.height());
    std::map<std::pair<int32_t, int32_t>, uint32_t> taken;
    for (const auto& [id, unit] : battle::units_of(system)) {
        if (!unit || !unit->alive()) continue;
        const auto& a = unit->cell_area();
        const std::string who = "unit " + std::to_string(unit->id());
        if (a.x0 < 0 || a.z0 < 0 || a.x1 > w || a.z1 > h || a.x0 >= a.x1 || a.z0 >= a.z1) {
            faults.push_back(who + " is off the floor");
            continue;
        }
        for (int32_t z = a.z0; z < a.z1; ++z)
            for (int32_t x = a.x0; x < a.x1; ++x) {
                if (!map.cell(x + z * w).walkable) faults.push_back(who + " stands in a wall");
                if (const auto [at, fresh] = taken.emplace(std::pair{x, z}, unit->id()); !fresh)
                    faults.push_back(who + " shares a cell with unit " + std::to_string(at->second));
            }
        if (!(unit->hp() >= 0.0 && unit->hp() <= unit->max_hp())) faults.push_back(who + "'s HP is out of bounds");
    }
    const size_t count = items_now(faults);
    const int32_t floor = GetScriptVar("Floor");
    if (items.floor == floor && count != items.total) faults.push_back("the items on this floor came and went");
    items = {floor, count};
    // Saving changes nothing: the next save writes the same bytes.
    std::vector<uint8_t> first, second;
    if (!dunvel::data::save_game_data(first) || !dunvel::data::save_game_data(second) || first != second)
        faults.push_back("two saves in a row differ");
    return faults;
}

// The save document at the end reads back and saves to the same bytes (the
// dungeon's chance streams, stirred by the clock as they are read, held
// still for the check). A load keeps the running battle's bytes aside until
// the floor rebuilds itself from them, so the second save has no battle: the
// bytes kept must be the battle's as saved.
std::vector<std::string> round_trip_faults() {
    std::vector<uint8_t> saved, again;
    if (!dunvel::data::save_game_data(saved)) return {"the game did not save"};
    const auto clock = dunvel::data::set_dungeon_clock([] { return 0.0; });
    const bool loaded = dunvel::data::load_game_data(saved.data(), saved.size());
    const bool resaved = dunvel::data::save_game_data(again);
    (void)dunvel::data::set_dungeon_clock(clock);
    if (!loaded || !resaved) return {"the saved document did not load and save again"};
    std::vector<std::string> faults;
    for (const std::string& path : dunvel::program::document_differences(saved, again))
        if (path != "/battle") faults.push_back("the document saved after loading it differs at " + path);
    const kdl::node_t root = kdl::deserialize(saved.data(), saved.data() + saved.size());
    const kdl::node_t* battle = kdl::map_find(root, dunvel::string_t("battle"));
    const auto [bytes, binary] = battle ? battle->as_binary() : std::pair<std::span<const uint8_t>, bool>{};
    const std::vector<uint8_t>& kept = dunvel::data::battle_blob();
    if (!binary || !std::equal(bytes.begin(), bytes.end(), kept.begin(), kept.end()))
        faults.push_back("the load did not keep the saved battle");
    return faults;
}

TEST(PropertyRun, EveryTurnKeepsTheFloorsInvariants) {
    uint32_t seeds = 3;
    if (const char* n = std::getenv("DV_PROPERTY_SEEDS")) seeds = static_cast<uint32_t>(std::strtoul(n, nullptr, 10));
    constexpr uint32_t kPropertyTurns = 60;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        item_count_t items;
        uint32_t checked = 0;
        (void)run(1000 + seed, kPropertyTurns, [&](const figures_t& f) {
            if (!battle::running_system() || !floor_with_player()) return;
            ++checked;
            std::vector<std::string> faults = floor_faults(items);
            if (f.turns == kPropertyTurns)
                for (const std::string& fault : round_trip_faults()) faults.push_back(fault);
            for (const std::string& fault : faults)
                ADD_FAILURE() << "seed " << 1000 + seed << ", turn " << f.turns << ": " << fault;
        });
        EXPECT_GT(checked, 0u) << "seed " << 1000 + seed;
    }
}

}  // namespace seeded_runs_test
