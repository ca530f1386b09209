// Building the shortcuts list as every list build does it: ten filled slots
// (five goods found among 200 belongings, five skills looked up in a skill
// list of 60 entries) against ten plain empty rows, in the same run.
#include "camp/camp_system.h"
#include "camp/skills/shortcut_register.h"
#include "camp/skills/shortcuts_menu.h"
#include "camp/dungeon_io.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"

#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace {

using namespace dunvel;

constexpr int32_t kOwner = 10;
constexpr int kBelongings = 200, kSkills = 60;

// The owner is the current player and knows 60 skills.
class owner_io_t final : public camp::testing::dungeon_io_t {
public:
    // The bytes outlive this constructor because the list handed out later is made from pointers
    // into `entries`.
    owner_io_t() {
        for (int i = 0; i < kSkills; ++i) {
            std::array<uint8_t, 12>& bytes = entries.emplace_back();
            bytes.fill(0);
            // The id goes into the first four bytes, lowest byte first, and the other eight stay
            // zero: for i = 1, 0x10000101 becomes 01 01 00 10.
            const uint32_t id = 0x10000100u + uint32_t(i);
            for (int b = 0; b < 4; ++b) bytes[size_t(b)] = uint8_t(id >> (8 * b));
        }
    }
    int32_t current_player() override { return kOwner; }
    // Makes a new list at each call, so a call from inside a timed loop adds the cost of sixty
    // entries to the time.
    data::skill_list_t player_skill_entries() override {
        data::skill_list_t out;
        out.reserve(entries.size());
        for (const auto& bytes : entries) out.push_back({info::skill_entry_t(bytes.data()), 0, 1});
        return out;
    }
    // A deque because growing it at the end leaves the earlier arrays where they are, which keeps
    // pointers to their bytes valid.
    std::deque<std::array<uint8_t, 12>> entries;
};

// Leaves every viewer pointer as it was passed in, so the camp system gets no view objects from
// here.
class no_facility_t final : public camp::facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<camp::status_view_t>&, camp::system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, camp::system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<camp::balloon_view_t>&, camp::system_t&) override {}
    void open(camp::system_t&) override {}
};

// Made at the first call and shared by both benchmarks, which call it before their loops so that
// the set-up is not timed.
camp::system_t& camp_system() {
    static std::shared_ptr<camp::system_t> system = [] {
        auto io = std::make_shared<owner_io_t>();
        io->in_dungeon = false;
        return camp::make_system(std::make_shared<no_facility_t>(), io);
    }();
    return *system;
}

// Replaces the global belongings and overwrites every slot. Clearing first matters because the
// library may run a benchmark function several times, and the records would otherwise pile up past
// 200.
void fill_game() {
    data::item_list_t& belongings = data::items_mut();
    belongings.records.clear();
    belongings.limit = -1;
    for (int i = 0; i < kBelongings; ++i) {
        data::item_t r;
        // The ids repeat after 50 records, so each one occurs four times in the 200, with counts
        // from 1 to 7.
        r.id = 0x2000100 + i % 50;
        r.flags = 0x10;
        r.count_or_owner = 1 + i % 7;
        belongings.records.push_back(r);
    }
    for (int32_t slot = 0; slot < camp::shortcut_slot_count; ++slot) {
        // The goods' offsets are 0, 9, 18, 27 and 36, all below 50, so each has a record; slot 4's
        // id, 0x2000124, first occurs at index 36.
        const int32_t id = slot < 5 ? 0x2000100 + slot * 9 : 0x10000100 + slot * 11;
        (void)camp::set_shortcut_slot(slot, {id, 0});
    }
}

void BM_BuildTenFilledShortcutRows(benchmark::State& state) {
    camp::system_t& system = camp_system();
    fill_game();
    for (auto _ : state) {
        // The rows are released at the end of each pass, so the time covers freeing them as well
        // as building them.
        auto rows = camp::shortcut_rows(&system);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * camp::shortcut_slot_count);
}

void BM_BuildTenPlainRows(benchmark::State& state) {
    camp::system_t& system = camp_system();
    for (auto _ : state) {
        // Starts empty without a reserve, so the vector's growth is timed along with the rows' own
        // allocations.
        std::vector<std::shared_ptr<const camp::itemlike_data_t>> rows;
        for (int32_t slot = 0; slot < camp::shortcut_slot_count; ++slot)
            rows.push_back(std::make_shared<camp::shortcuts_menu_t::empty_data_t>(&system, camp::shortcut_label(slot)));
        benchmark::DoNotOptimize(rows.data());
    }
    // Counted in rows, as in the filled case, so the two item rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * camp::shortcut_slot_count);
}

BENCHMARK(BM_BuildTenFilledShortcutRows);
BENCHMARK(BM_BuildTenPlainRows);

}  // namespace
