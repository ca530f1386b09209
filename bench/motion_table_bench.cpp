// Parsing a motion table document of 2,000 entries of 20 items each into
// scripts, against decoding the same document alone in the same run; the
// ratio of the two is what the parse adds to the decode (making the parts
// and filing them).
#include "battle/orders/motion_table.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace dunvel::battle::act;

// Written once and shared, so both benchmarks read the same bytes; the fixed seed 11 makes the
// random picks the same in each run too.
const std::vector<uint8_t>& motion_document() {
    static const std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(11);
        auto doc = kdl::writer_t::new_map_document();
        for (int entry = 0; entry < 2000; ++entry) {
            // Keys are decimal text: entry 5 gives 0x23000001, written 587202561, with variant 1;
            // the 2,000 entries thus cover 500 ids with four variants.
            doc.put_string(std::to_string(0x23000000 + entry / 4).c_str());
            auto variants = kdl::writer_t::open_map(doc);
            variants.put_string(std::to_string(entry % 4).c_str());
            auto items = kdl::writer_t::open_list(variants);
            items.put_string("attack0");
            for (int item = 0; item < 20; ++item) {
                auto list = kdl::writer_t::open_list(items);
                // Five item kinds in turn, four of each in an entry's 20 items.
                switch (item % 5) {
                case 0:
                    // One bit out of 0x100 to 0x1000, then a number from 0 to 0.45 in steps of
                    // 0.05.
                    list.put_int(0x100 << (rng() % 5));
                    list.put_f64(0.05 * static_cast<double>(rng() % 10));
                    break;
                case 1:
                    list.put_int(3);
                    list.put_string("se001");
                    list.put_f64(0.8);
                    break;
                case 2:
                    list.put_int(1 | 0x400000);
                    list.put_f64(0.5);
                    list.put_nil();
                    list.put_f64(0.1);
                    break;
                case 3:
                    list.put_int(2 | (rng() % 2 ? 0x10000 : 0));
                    list.put_int(3);
                    list.put_int(4);
                    break;
                default:
                    list.put_int(5);
                    list.put_int(700 + static_cast<int32_t>(rng() % 50));
                    break;
                }
            }
        }
        std::vector<uint8_t> out;
        doc.finish(out);
        return out;
    }();
    return bytes;
}

void BM_decode_only(benchmark::State& state) {
    const auto& bytes = motion_document();
    for (auto _ : state) {
        // The root lives for one pass, so destroying it is timed with the decode.
        const kdl::node_t root = kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
        benchmark::DoNotOptimize(root.map());
    }
}
BENCHMARK(BM_decode_only)->Unit(benchmark::kMillisecond);

void BM_parse_motions(benchmark::State& state) {
    const auto& bytes = motion_document();
    for (auto _ : state) {
        // A fresh table per pass keeps the entries of an earlier parse out of the figure; its
        // destruction is timed too. The parse starts from the raw bytes, so this time includes a
        // decode, and the decode-only figure can be set against it.
        motion_table_t table;
        parse_motion_document(table, bytes);
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_parse_motions)->Unit(benchmark::kMillisecond);

}  // namespace
