// The shop's goods list of 200 goods, as it is built whenever the list
// shows: the held-count map over the belongings, a row per good with its
// price and its value text, and the count of a purchase of the first good;
// against 200 plain item rows with their value texts, in the same run.
#include "bench_tables.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/itemlike.h"
#include "camp/items/shop_menus.h"
#include "data/camp_io.h"
#include "data/data_hooks.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/win32/win32_folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

// Writes a temporary table of goods, fills a bag and a shop from it, and times building the shop's
// rows against building plain item rows for the same goods. Both benchmarks share one fixture,
// made on first use and outside the timed loops. Order matters while it is built: the table is
// written and the paths are registered before the game data is reset, and the bag looks its goods
// up by id only after that.
constexpr int32_t kGoods = 200;
// Ids are consecutive, so the 200 goods run from 0x2000100 to 0x20001C7.
constexpr int32_t kFirstGood = 0x2000100;

// The overrides leave the pointers they are given untouched, so no viewer is made here and no
// display work enters the figures.
class no_facility_t final : public camp::facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<camp::status_view_t>&, camp::system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, camp::system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<camp::balloon_view_t>&, camp::system_t&) override {}
    void open(camp::system_t&) override {}
};

struct goods_fixture {
    goods_fixture() {
        // The folder name is fixed, and creating a folder that already exists is not an error, so
        // repeated runs reuse it.
        const auto root = std::filesystem::temp_directory_path() / "dv_goods_list_bench";
        std::filesystem::create_directories(root / "data");
        std::string units = bench::unit_columns;
        std::vector<int32_t> ids;
        for (int32_t n = 0; n < kGoods; ++n) {
            const int32_t id = kFirstGood + n;
            ids.push_back(id);
            // Stackable goods of type 10 priced 10 to 2000.
            units += std::to_string(id) + " 0x21000061 10 0 " + std::to_string(1 + n) +
                     " 9 1 2 0 0 0 0 0 0 0 0 0x01 0 0 0 0 0\n";
        }
        bench::write_table(root / "data", "btUnit", units);
        platform::set_program_folder(root.u16string());
        ResetArchives();
        ResetPathTables();
        RegisterPathTables(u"Maker\\bench");
        data::register_data_reset_hooks();
        data::reset_game_data();
        data::item_list_t& bag = data::items_mut();
        bag.limit = 40;
        // Holds every third good, from offset 0 to 57, all within the 200 in the table. Counts
        // cycle from 1 to 9, so n = 8 gives 9 and n = 9 gives 1 again. The 20 records stay under
        // the limit of 40.
        for (int32_t n = 0; n < 20; ++n) {
            data::item_t item(info::find_unitinf(kFirstGood + n * 3), 2);
            item.count_or_owner = 1 + n % 9;
            bag.records.push_back(item);
        }
        shop = camp::make_shop(0, ids);
        system = camp::make_system(std::make_shared<no_facility_t>(), camp::make_camp_io());
    }
    std::shared_ptr<camp::shop_t> shop;
    std::shared_ptr<camp::system_t> system;
};

goods_fixture& fixture() {
    static goods_fixture f;
    return f;
}

// The rows are rebuilt in each iteration, and DoNotOptimize keeps the unused texts and count from
// being optimised away. Calling front() needs a non-empty list.
void BM_GoodsListWithItsCount(benchmark::State& state) {
    goods_fixture& f = fixture();
    for (auto _ : state) {
        const auto rows = camp::goods_rows(f.system.get(), *f.shop, 0);
        for (const auto& row : rows) benchmark::DoNotOptimize(row->value_text());
        benchmark::DoNotOptimize(camp::sell_menu_t::count_purchase(*rows.front(), 50000, 0));
    }
    // Counts goods rather than frames, so one iteration adds 200 items. The widening to 64 bits
    // comes before the multiplication.
    state.SetItemsProcessed(int64_t(state.iterations()) * kGoods);
}

void BM_PlainItemRows(benchmark::State& state) {
    goods_fixture& f = fixture();
    for (auto _ : state) {
        std::vector<std::shared_ptr<const camp::item_data_t>> rows;
        // Reserving up front keeps vector regrowth out of the baseline. Each row's last argument
        // is the size before it is added, so the rows are numbered from 0.
        rows.reserve(kGoods);
        for (const info::unitinf_t& good : f.shop->goods)
            rows.push_back(std::make_shared<camp::belongings_item_data_t>(f.system.get(), data::item_t(good, 2), int32_t(rows.size())));
        for (const auto& row : rows) benchmark::DoNotOptimize(row->value_text());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kGoods);
}

BENCHMARK(BM_GoodsListWithItsCount);
BENCHMARK(BM_PlainItemRows);

}  // namespace
