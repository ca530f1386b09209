// The record menu's full record list over 300 owned valets and 300 saved
// records (each valet kind with its own record number, each name entry with a
// reading): the whole list made (lookups, the set of listed numbers, the
// rows with their value texts, the ordered multimap) against sorting the
// same 600 readings alone, in one run.
#include "bench_tables.h"
#include "camp/valets/record_menu.h"
#include "data/bt_text.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "engine/string.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

constexpr int32_t kCount = 300;
// Valets take the ids from 0x21200000 up and records the numbers 2000 to 2299, so the two sets of
// keys never meet.
constexpr int32_t kFirstValet = 0x21200000, kFirstRecord = 2000;

// A reading that scatters the order: a fixed shuffle of the index.
std::string reading(int32_t n) {
    // The multiplication wraps modulo 2^32, and since the factor is odd, different n give
    // different mixed values. The letters may still coincide, as each is only a remainder.
    const uint32_t mixed = uint32_t(n) * 2654435761u;
    std::string text = "r";
    // Each letter takes the value shifted right by four more bits, modulo 26. For n = 1 the
    // remainders are 3, 5, 11, 5, 21 and 9, giving "rdflfvj"; n = 0 gives "raaaaaa".
    for (int k = 0; k < 6; ++k) text += char('a' + (mixed >> (4 * k)) % 26);
    return text;
}

struct record_fixture {
    record_fixture() {
        const auto root = std::filesystem::temp_directory_path() / "dv_record_list_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::string races = "code:u32 unit:u32 no:i32\n";
        // Two groups are built side by side: "1" for the valets and "9" for the records. They are
        // joined into one document below, and each entry holds a name, an empty text and the
        // reading at index 2.
        std::string names = "{\"1\": {";
        std::string records = "\"9\": {";
        for (int32_t n = 0; n < kCount; ++n) {
            const int32_t id = kFirstValet + n;
            units += bench::unit_row(id, 1);
            races += "0x001b0001 " + std::to_string(id) + " " + std::to_string(n + 1) + "\n";
            names += (n ? ", \"" : "\"") + std::to_string(id) + "\": [\"Valet " + std::to_string(n) +
                     "\", \"\", \"" + reading(n) + "\"]";
            // The offset kCount gives the records the indices 300 to 599, so they do not repeat
            // the valets' sequence of readings.
            records += (n ? ", \"" : "\"") + std::to_string(kFirstRecord + n) + "\": [\"Record " +
                       std::to_string(n) + "\", \"\", \"" + reading(kCount + n) + "\"]";
        }
        bench::write_table(root / "data", "btUnit", units);
        bench::write_table(root / "data", "btRaceNo", races);
        std::vector<uint8_t> text;
        std::string error;
        if (!kdl::text_to_document(names + "}, " + records + "}}", text, error)) throw std::runtime_error(error);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything below can read it.
        std::ofstream(root / "data" / "btText.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
        // The program folder is set before the path tables are registered and the stores reset, so
        // that the lookups that follow read the tables just written.
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        data::register_data_reset_hooks();
        data::reset_game_data();
        info::raceno_table().request_reload();
        btText::reset();
        // The owned valets and saved records are filled in after the resets, so a reset cannot
        // discard them.
        data::valet_map_t& valets = data::valets_mut();
        for (int32_t n = 0; n < kCount; ++n) {
            data::valet_t& record = valets[kFirstValet + n];
            record.id = kFirstValet + n;
            record.level = 1 + n % 50;
        }
        data::build_map_t& saved = data::kdl_build_get().value;
        for (int32_t n = 0; n < kCount; ++n) saved[kFirstRecord + n] = {100 * n, n % 40, 0, 0, 1, 2, 3};
        // The first 300 turns read group 1 and the rest group 9: n = 300 reads key 2000 and n =
        // 599 key 2299. Looking up and widening the texts here keeps that work out of the sort's
        // time.
        for (int32_t n = 0; n < 2 * kCount; ++n)
            readings.push_back(to_wide(btText::text_or(n < kCount ? 1 : 9,
                                                       n < kCount ? kFirstValet + n : kFirstRecord + n - kCount, 2)));
    }
    std::vector<std::u16string> readings;
};

// The first call does all the file and table work, so each benchmark calls this before its loop.
record_fixture& fixture() {
    static record_fixture f;
    return f;
}

void BM_BuildRecordList(benchmark::State& state) {
    (void)fixture();
    for (auto _ : state) {
        auto rows = camp::record_list_rows(nullptr, 1);
        benchmark::DoNotOptimize(rows.data());
        // All 600 entries must appear. A list that dropped some would look faster, so it is
        // reported as an error.
        if (rows.size() != size_t(2 * kCount)) state.SkipWithError("the list lost rows");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kCount);
}

void BM_SortReadingsAlone(benchmark::State& state) {
    const std::vector<std::u16string>& readings = fixture().readings;
    for (auto _ : state) {
        // A multimap keeps entries with equal readings, where a map would drop them. The tree is
        // built and freed on every pass, with each string copied into it.
        std::multimap<std::u16string, int32_t> sorted;
        for (size_t i = 0; i < readings.size(); ++i) sorted.emplace(readings[i], int32_t(i));
        benchmark::DoNotOptimize(&sorted);
    }
    // Both benchmarks count 600 items a pass, so their items per second compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kCount);
}

BENCHMARK(BM_BuildRecordList);
BENCHMARK(BM_SortReadingsAlone);

}  // namespace
