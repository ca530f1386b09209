// Organising 200 belongings of twenty kinds (equipment of three owners,
// identified and not, stacks of goods) in the organising order, against
// std::stable_sort of the same records by item id alone, in the same run.
#include "camp/items/organise.h"
#include "data/item.h"
#include "data/unit_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace dunvel;

constexpr size_t kKinds = 20, kItems = 200, kRecordSize = 76;

// Stores the value least significant byte first whatever the host's byte order, so 0x2000003 at
// offset 0 becomes 03 00 00 02. The offset is not checked: offset + 3 must stay below kRecordSize.
void put32(std::array<uint8_t, kRecordSize>& row, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) row[offset + i] = uint8_t(value >> (8 * i));
}

// Unit records for the kinds: types 7 to 10, look groups, order keys.
const std::vector<std::array<uint8_t, kRecordSize>>& kinds() {
    static const std::vector<std::array<uint8_t, kRecordSize>> rows = [] {
        std::vector<std::array<uint8_t, kRecordSize>> out(kKinds);
        for (size_t k = 0; k < kKinds; ++k) {
            auto& row = out[k];
            row.fill(0);
            put32(row, 0, uint32_t(0x2000000 + k));
            put32(row, 8, uint32_t(k % 7));
            // The type cycles with k, so each of the four types gets five of the twenty kinds.
            put32(row, 12, uint32_t(7 + k % 4));
            // The type 7 kinds (k = 0, 4, 8, 12, 16) get a single bit, a different one each: k = 8
            // yields 1 << 3 = 8. The other types share the value 9.
            put32(row, 24, uint32_t(k % 4 == 0 ? 1u << (k % 5) : 9u));
            put32(row, 64, uint32_t(k % 9));
            row[68] = uint8_t(k % 3 == 0 ? 0 : 1);
        }
        return out;
    }();
    return rows;
}

std::vector<data::item_t> belongings() {
    // The fixed seed gives both benchmarks the same records in the same order.
    std::mt19937 random(7);
    std::vector<data::item_t> out;
    for (size_t i = 0; i < kItems; ++i) {
        const size_t k = random() % kKinds;
        data::item_t r;
        r.info = info::unitinf_t::parse(kinds()[k]);
        r.id = r.info.id();
        const int32_t type = r.info.type();
        // count_or_owner holds an owner id for types 7 to 9, set about one time in three and
        // otherwise 0, but a count of 1 to 9 for type 10.
        if (type >= 7 && type <= 9) {
            r.flags = 0x01 | (random() % 2 ? 0x10 : 0x08);
            r.count_or_owner = random() % 3 == 0 ? int32_t(0x21100001 + random() % 3) : 0;
            r.set_level_int(int32_t(random() % 10));
        } else {
            r.count_or_owner = int32_t(1 + random() % 9);
        }
        out.push_back(r);
    }
    return out;
}

void BM_Organise(benchmark::State& state) {
    const std::vector<data::item_t> source = belongings();
    const camp::organise_context_t context{0x21100001, {40.0, 12.0, 8.0, 5.0}};
    data::item_list_t list;
    for (auto _ : state) {
        // Without a new copy, every later iteration would start from records already organised.
        // The copy is timed here and in the baseline alike.
        list.records = source;
        camp::organise(list, context);
        benchmark::DoNotOptimize(list.records.data());
    }
}
BENCHMARK(BM_Organise);

void BM_StableSortById(benchmark::State& state) {
    const std::vector<data::item_t> source = belongings();
    std::vector<data::item_t> records;
    for (auto _ : state) {
        records = source;
        std::stable_sort(records.begin(), records.end(),
                         [](const data::item_t& a, const data::item_t& b) { return a.id < b.id; });
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_StableSortById);

}  // namespace
