// A cursor sweep over 100 rows of a camp list, as the menu does it at each
// cursor move (the previous row's viewer handles released, the new row asked
// for its own): belongings rows filling a status viewer and a balloon viewer
// that hand out handles, against plain text rows that show nothing, in the
// same run.
#include "camp/camp_services.h"
#include "camp/camp_system.h"
#include "camp/menus/itemlike.h"
#include "data/camp_io.h"
#include "data/item.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace dunvel;

class handle_status_t final : public camp::status_view_t {
public:
    void show_unit(int32_t) override {}
    std::shared_ptr<void> preview_equipment(const data::item_t&, int32_t, int32_t) override {
        return std::make_shared<int>(0);
    }
};

class handle_balloon_t final : public camp::balloon_view_t {
public:
    std::shared_ptr<void> show_token() override { return std::make_shared<int>(0); }
    std::shared_ptr<void> blur_token(int32_t) override { return std::make_shared<int>(0); }
    std::shared_ptr<void> help(int32_t) override { return std::make_shared<int>(0); }
    std::shared_ptr<void> item_status(const data::item_t&, int32_t, int32_t, std::optional<int32_t>) override {
        return std::make_shared<int>(0);
    }
};

class no_facility_t final : public camp::facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<camp::status_view_t>& out, camp::system_t&) override {
        out = std::make_shared<handle_status_t>();
    }
    void make_money_viewer(std::shared_ptr<void>&, camp::system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<camp::balloon_view_t>& out, camp::system_t&) override {
        out = std::make_shared<handle_balloon_t>();
    }
    void open(camp::system_t&) override {}
};

// The camp the rows belong to, made once.
camp::system_t& camp_system() {
    static std::shared_ptr<camp::system_t> system = camp::make_system(std::make_shared<no_facility_t>(),
                                                                       camp::make_camp_io());
    return *system;
}

constexpr int kRows = 100;

void sweep(std::vector<any::CAny>& rows, benchmark::State& state) {
    std::vector<std::shared_ptr<void>> extras;
    for (auto _ : state) {
        for (const any::CAny& value : rows) {
            extras.clear();
            if (value.holds<camp::data_value_t>()) value.get<camp::data_value_t>()->first->on_cursor(extras);
            benchmark::DoNotOptimize(extras.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_SweepOverBelongingsRows(benchmark::State& state) {
    camp::system_t& system = camp_system();
    std::vector<any::CAny> rows;
    for (int i = 0; i < kRows; ++i) {
        data::item_t item;
        item.id = 0x2000002 + i;
        item.count_or_owner = 1 + i % 5;
        auto row = std::make_shared<camp::belongings_item_data_t>(&system, item, i);
        rows.push_back(any::CAny::boxed(camp::data_value_t{std::move(row), true}));
    }
    sweep(rows, state);
}

void BM_SweepOverPlainTextRows(benchmark::State& state) {
    std::vector<any::CAny> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(any::CAny(int64_t(33 + i)));
    sweep(rows, state);
}

BENCHMARK(BM_SweepOverBelongingsRows);
BENCHMARK(BM_SweepOverPlainTextRows);

}  // namespace
