// Passive queries of a party with full equipment, goods and held conditions:
// the cached query (the party table kept between queries) against the same
// query with the table rebuilt each time, as the baseline. The cached query
// should allocate nothing; each benchmark reports allocations per query.
#include "bench_tables.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "klib/fld_writer.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// The replacement pair allocates with malloc and frees with free; the
// compiler cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace dunvel;
using namespace dunvel::data;

using bench::write_table;

// Members 40 to 43, each with a weapon, an armour and an accessory; twelve
// kinds of goods; every unit, item and group grants eight rows.
struct party_fixture {
    party_fixture() {
        const auto root = std::filesystem::temp_directory_path() / "dv_passive_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string passives = bench::passive_columns;
        const auto rows_of = [&](int32_t source) {
            for (int k = 0; k < 8; ++k)
                passives += std::to_string(source) + " 0 0 " + std::to_string(1 + (source + k) % 70) + " 0 0 0 0.5 0 0\n";
        };
        for (int32_t unit = 40; unit < 44; ++unit) {
            units += std::to_string(unit) + " 0 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
            rows_of(unit);
            for (int32_t slot = 0; slot < 3; ++slot) {
                const int32_t id = 0x2000100 + unit * 4 + slot;
                units += std::to_string(id) + " 0x21000020 " + std::to_string(7 + slot) +
                         " 0 100 1 0 0 0 0 0 0 0 0 0 0 0x09 4 0 0 0 0\n";
                rows_of(id);
                equipment.push_back({id, unit});
            }
        }
        for (int32_t g = 0; g < 12; ++g) {
            const int32_t id = 0x2000500 + g;
            units += std::to_string(id) + " 0x21000061 10 0 100 20 1 0 0 0 0 0 0 0 0 0 0x41 0 0 0 0 0\n";
            rows_of(id);
        }
        rows_of(0x2C000001);
        rows_of(0x24000001);
        write_table(root / "data", "btUnit", units);
        write_table(root / "data", "btPassive", passives);
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        register_data_reset_hooks();
        reset_game_data();
        set_ivalue(0, 40);
        item_list_t& bag = items_mut();
        for (const auto& [id, owner] : equipment) {
            item_t item(info::find_unitinf(id), 2);
            item.count_or_owner = owner;
            item.append = {3, 4};
            bag.records.push_back(item);
        }
        for (int32_t g = 0; g < 12; ++g) {
            item_t item(info::find_unitinf(0x2000500 + g), 2);
            item.count_or_owner = 5;
            bag.records.push_back(item);
        }
        status_body_t& status = status_data().parsed();
        if (status.conditions)
            for (int i = 0; i < 3; ++i) insert_condition(*status.conditions, make_held_condition(0x24000001, 0, 3.0));
        invalidate_passives();
    }
    std::vector<std::pair<int32_t, int32_t>> equipment;
};

party_fixture& fixture() {
    static party_fixture f;
    return f;
}

void report(benchmark::State& state, uint64_t allocations) {
    state.counters["allocs_per_query"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations() * 70));
}

void BM_CachedPartyQuery(benchmark::State& state) {
    fixture();
    double sum = 0;
    const passive_test_t visitor = sum_parameter_a(sum);
    static_cast<void>(party_passives());  // built before the timing
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (uint32_t kind = 1; kind <= 70; ++kind) {
            const passive_table_ptr party = party_passives();
            benchmark::DoNotOptimize(has_passive(info::passive{kind}, *party, nullptr, nullptr, visitor));
        }
    }
    report(state, g_allocations.load() - before);
    benchmark::DoNotOptimize(sum);
}

void BM_CachedMemberQuery(benchmark::State& state) {
    fixture();
    double sum = 0;
    const passive_test_t visitor = sum_parameter_a(sum);
    static_cast<void>(unit_passives(41));  // built before the timing
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (uint32_t kind = 1; kind <= 70; ++kind) {
            const passive_table_ptr table = unit_passives(41);
            benchmark::DoNotOptimize(has_passive(info::passive{kind}, *table, nullptr, nullptr, visitor));
        }
    }
    report(state, g_allocations.load() - before);
}

// The baseline: the party table rebuilt before every round of queries.
void BM_RebuiltPartyQuery(benchmark::State& state) {
    fixture();
    double sum = 0;
    const passive_test_t visitor = sum_parameter_a(sum);
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (uint32_t kind = 1; kind <= 70; ++kind) {
            invalidate_passives();
            const passive_table_ptr party = party_passives();
            benchmark::DoNotOptimize(has_passive(info::passive{kind}, *party, nullptr, nullptr, visitor));
        }
    }
    report(state, g_allocations.load() - before);
}

// Counting maps are built per query, so these allocate by design.
void BM_CachedCollect(benchmark::State& state) {
    fixture();
    static_cast<void>(party_passives());  // built before the timing
    const uint64_t before = g_allocations.load();
    for (auto _ : state)
        for (uint32_t kind = 1; kind <= 70; ++kind)
            benchmark::DoNotOptimize(collect_passives(info::passive{kind}, *party_passives(), nullptr, nullptr));
    report(state, g_allocations.load() - before);
}

BENCHMARK(BM_CachedPartyQuery);
BENCHMARK(BM_CachedMemberQuery);
BENCHMARK(BM_RebuiltPartyQuery);
BENCHMARK(BM_CachedCollect);

}  // namespace
