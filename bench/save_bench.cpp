// The save document's hot paths, each beside its baseline in the same run,
// over one full game (every section, run record and item container filled,
// about 130 KB of document):
//   - saving with every blob valid (right after a load) against a plain copy
//     of the same number of bytes: memcpy into a ready buffer, and a new
//     vector copied from the document;
//   - loading, which decodes nothing, against loading and then reading every
//     section. Counters report how many section decodes the load and the save
//     made (through counting holders bound to the item and valet keys).
#include "data/dungeon_state.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "klib/kdl_writer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

// A section that keeps a list of integers and counts its decodes.
struct counting_codec {
    // One total for all four bound sections. Nothing resets it, so a benchmark notes the value
    // before its loop and reports the difference.
    static inline int64_t decodes = 0;
    static void clear(std::vector<int32_t>& v) { v.clear(); }
    // Appends to v without emptying it. A root that is not a list adds nothing but still counts as
    // a decode, and an element that is not an integer becomes 0.
    static void decode(std::vector<int32_t>& v, const kdl::node_t& root) {
        ++decodes;
        if (const auto* list = root.list())
            for (const auto& e : *list) v.push_back(e.int_or(0));
    }
    static void encode(const std::vector<int32_t>& v, std::vector<uint8_t>& out) {
        auto doc = kdl::writer_t::new_list_document();
        for (int32_t x : v) doc.put_int(x);
        doc.finish(out);
    }
};
using counting_section_t = section_t<std::vector<int32_t>, counting_codec>;

// Owns the four counting holders and the saved document. The sections are bound to the addresses
// of these members, so the object must stay in place while they are bound.
struct game_t {
    counting_section_t valets, items, storage, delivery;
    std::vector<uint8_t> document;

    // The holders are bound before any data is written, so the filling, the save and the load all
    // go through them. The reset then clears what the global game data held before.
    game_t() {
        bind_section(section::dvalet, &valets);
        bind_section(section::items, &items);
        bind_section(section::strage, &storage);
        bind_section(section::delivery, &delivery);
        reset_game_data();
        // The fixed seed yields the same numbers, and so the same document, on every run, which
        // keeps byte counts comparable.
        std::mt19937 rng(7);
        // Values run from 0 to 99999, so they differ in how many digits they have when turned into
        // text.
        auto number = [&] { return static_cast<int32_t>(rng() % 100000); };
        for (int32_t i = 0; i < 4000; ++i) set_ivalue(i, number());
        for (int32_t i = 0; i < 1000; ++i) fvalues().value.push_back(number() / 7.0);
        for (int32_t i = 0; i < 1000; ++i) svalues().value.push_back(string_t(("text " + std::to_string(number())).c_str()));
        // Ids 1 to 1000 are distinct, so the sets and maps each gain 1000 entries and no insert is
        // lost as a duplicate.
        for (int32_t i = 1; i <= 1000; ++i) {
            kdl_party_get().value.insert(i);
            int_set_cache_get(int_set_section::kill).value.insert(i);
            int_map_cache_get(int_map_section::bexp).value[i] = number();
            int_map_cache_get(int_map_section::cvalet).value[i] = number();
        }
        for (int32_t i = 1; i <= 300; ++i) kdl_build_get().value[i] = {number(), 1, 2, 0, 3, 4, 5};
        // 3000 integers for each of the four holders, 12000 in all. These are the lists whose
        // decodes are counted.
        for (counting_section_t* c : {&valets, &items, &storage, &delivery})
            for (int32_t i = 0; i < 3000; ++i) c->get().value.push_back(number());
        status_body_t& status = status_data().parsed();
        for (int32_t i = 1; i <= 100; ++i) unit_hp_pair(status.units[i]).hp = number();
        // The bytes are put straight into the blob, without a parsed value behind them, so the
        // valid mark is set by hand below.
        dungeon_data().blob.assign(8192, 0x04);
        dungeon_data().blob.front() = 0x08;
        dungeon_data().blob_valid = 1;
        for (int32_t i = 1; i <= 30; ++i) dungeon2_data().id_map[i] = {1, 2};
        set_dungeon_state(1, 2, 0, 0);
        // The load runs only if the save succeeded, and a failure of either ends the program,
        // since no figure would mean anything without the document. After it the game data comes
        // from the document and no longer from the values filled in above.
        if (!save_game_data(document) || !load_game_data(document.data(), document.size())) std::abort();
    }
    // Runs before the members are destroyed, so the section table lets go of the holders while
    // they still exist. The reset comes after the unbinding and no longer reaches them.
    ~game_t() {
        for (section s : {section::dvalet, section::items, section::strage, section::delivery})
            bind_section(s, nullptr);
        reset_game_data();
    }
};

// Filled once, on first use, and shared by the benchmarks. Unlike a leaked pointer, this static is
// destroyed at exit, and that is when the holders are unbound.
game_t& game() {
    static game_t g;
    return g;
}

// Goes through the accessor of each section, because asking for the value is what makes a loaded
// section decode. DoNotOptimize keeps the compiler from dropping reads whose results are unused.
void read_everything() {
    benchmark::DoNotOptimize(ivalues().value.data());
    benchmark::DoNotOptimize(fvalues().value.data());
    benchmark::DoNotOptimize(svalues().value.data());
    benchmark::DoNotOptimize(player_record().value);
    benchmark::DoNotOptimize(kdl_party_get().value.size());
    for (auto s : {int_set_section::avalet, int_set_section::kill, int_set_section::notimport})
        benchmark::DoNotOptimize(int_set_cache_get(s).value.size());
    for (auto s : {int_map_section::cvalet, int_map_section::vyriki, int_map_section::ryriki, int_map_section::bexp})
        benchmark::DoNotOptimize(int_map_cache_get(s).value.size());
    benchmark::DoNotOptimize(item_drop_streams().value.data());
    benchmark::DoNotOptimize(kdl_build_get().value.size());
    benchmark::DoNotOptimize(kdl_shortcuts_get().value.data());
    benchmark::DoNotOptimize(latest_result().value);
    for (counting_section_t* c : {&game().valets, &game().items, &game().storage, &game().delivery})
        benchmark::DoNotOptimize(c->get().value.data());
    // Parsing the status section is not enough: the pair of each unit is fetched too, 100 of them
    // for the ids filled in above.
    for (auto& [id, entry] : status_data().parsed().units) benchmark::DoNotOptimize(unit_hp_pair(entry).hp);
}

void BM_SaveAllBlobsValid(benchmark::State& state) {
    game_t& g = game();
    // Another benchmark may have decoded sections or left other state behind, so the document is
    // loaded afresh. The decode count is taken after this load and covers the saves alone.
    if (!load_game_data(g.document.data(), g.document.size())) std::abort();
    const int64_t before = counting_codec::decodes;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // clear() keeps the capacity, so passes after the first can reuse the buffer instead of
        // allocating again.
        out.clear();
        benchmark::DoNotOptimize(save_game_data(out));
        benchmark::DoNotOptimize(out.data());
    }
    // Checked after the loop, outside the measured time, and against the output of the last pass
    // only. With zero decodes, equal bytes show that the blobs were written back as they were
    // loaded.
    if (out != g.document) state.SkipWithError("the save differs from the loaded document");
    // A total over all iterations, not a figure for each save: one decode per save over 1000 saves
    // would show as 1000.
    state.counters["decodes"] = static_cast<double>(counting_codec::decodes - before);
    state.counters["doc_bytes"] = static_cast<double>(g.document.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g.document.size()));
}
BENCHMARK(BM_SaveAllBlobsValid);

void BM_BaselineMemcpy(benchmark::State& state) {
    const std::vector<uint8_t>& doc = game().document;
    // Allocated at full size before the loop, so the figure is the copy alone.
    std::vector<uint8_t> out(doc.size());
    for (auto _ : state) {
        std::memcpy(out.data(), doc.data(), doc.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the written bytes as observed. Without it, repeated copies of
        // the same data could be removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_BaselineMemcpy);

void BM_BaselineVectorCopy(benchmark::State& state) {
    const std::vector<uint8_t>& doc = game().document;
    for (auto _ : state) {
        // Each pass allocates, copies and frees, since the vector dies at the end of the loop
        // body. The gap to the memcpy figure is the price of the new memory.
        std::vector<uint8_t> out(doc);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_BaselineVectorCopy);

void BM_Load(benchmark::State& state) {
    game_t& g = game();
    const int64_t before = counting_codec::decodes;
    for (auto _ : state) benchmark::DoNotOptimize(load_game_data(g.document.data(), g.document.size()));
    state.counters["decodes"] = static_cast<double>(counting_codec::decodes - before);
    // -1 means there is no status object at all; otherwise the flag tells whether the last load
    // left it decoded.
    state.counters["status_decoded"] = existing_status_data() ? existing_status_data()->decoded : -1;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g.document.size()));
}
BENCHMARK(BM_Load);

void BM_LoadThenReadEverySection(benchmark::State& state) {
    game_t& g = game();
    for (auto _ : state) {
        // Loading inside the loop gives each pass undecoded sections again. With one load before
        // the loop, only the first pass would pay for decoding.
        benchmark::DoNotOptimize(load_game_data(g.document.data(), g.document.size()));
        read_everything();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g.document.size()));
}
BENCHMARK(BM_LoadThenReadEverySection);

}  // namespace
