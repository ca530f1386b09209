// The dungeon's item-action interface over party items and floor items from
// a damaged or hostile save: the input is two bytes giving the length of a
// party container document ([limit, records...]), that document, two bytes
// and a second document whose records lie on the floor round the leader,
// and a program of interface operations in any order with arguments from
// the input (indices, underfoot slots, throw modes, skill ids). The main
// object notes the turns it is handed instead of running them, so no item is
// used up: whatever the operations do, the units held by the party and lying
// on the floor stay the same in number (an equip's turn alone runs the rules).
#include "../support/battle_surroundings.h"
#include "../../bench/bench_tables.h"
#include "../../bench/bench_units.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_init.h"
#include "battle/main/battle_main.h"
#include "battle/main/dungeon_io.h"
#include "battle/main/reach_preview.h"
#include "battle/orders/act_suborder.h"
#include "battle/rules/rule_state.h"
#include "battle/system/battle_system.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/pre_shared.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

constexpr int32_t kHero = 400;
// Item kinds: goods that may be thrown, a weapon, an identifying and an applied item.
constexpr int32_t kGoods = 0x2000003, kBlade = 0x2000010, kLens = 0x2000004, kGlue = 0x2000005;

// A main object that notes the turns it is handed.
class noting_main : public main_t {
public:
    using main_t::main_t;
    void run_queued_action(const info::skillinf_t&, int32_t, int32_t) override { ++turns; }
    void run_queued_action(unit::unit_t&, advance_info*, logic::use_t& use) override {
        ++turns;
        std::vector<std::unique_ptr<act::suborder_t>> suborders;
        use.call_back(suborders);
    }
    void unit_action(unit::unit_t&, bool, advance_info*, logic::use_t&) override { ++turns; }
    int turns = 0;
};

std::string item_rows() {
    // id, group, type, spawn, price, stack, init, use kind, use value, growth, p0..p4, order, bytes 68..73.
    return std::to_string(kHero) + " 0 0 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n" +
           "0x2000003 0x21000062 6  1 100 1 1 0 0 0 40 0 0 0 0 0 0x80 0 0 0x04 0 0\n" +
           "0x2000010 0x21000020 7  1 100 1 0 0 0 0 40 0 0 0 0 0 0x84 0 0 0 0 0\n" +
           "0x2000004 0x21000063 6  1 100 99 1 1 0 0 40 0 0 0 0 0 0x80 0 0 0 0 0\n" +
           "0x2000005 0x21000064 10 1 100 5 1 3 0 0 40 0 0 0 0 0 0x01 0 0 0 0 0\n";
}

std::string skill_rows() {
    std::string skills = "id:i32 :pad[8] reach:u32 area:u32 :pad[8] kind:i32 :pad[48] b84:u8 b85:u8 :pad[2]\n";
    for (const uint32_t id : {0x10000020u, 0x10000029u, 0x1000002Au, 0x1000002Bu, 0x10000030u, 0x10000031u,
                              0x10000034u, 0x10000035u, 0x2000003u, 0x2000004u, 0x2000005u})
        skills += std::to_string(id) + " 0x22000900 0x220000f0 4 0 0\n";
    return skills;
}

struct fixture_t : testing_support::battle_surroundings_t {
    fixture_t() {
        const auto root = std::filesystem::temp_directory_path() / "dv_dungeon_io_fuzz";
        std::filesystem::create_directories(root / "data");
        bench::write_table(root / "data", "btUnit", bench::unit_columns + item_rows());
        bench::write_table(root / "data", "btPassive", std::string(bench::passive_columns) + "\n");
        bench::write_table(root / "data", "btSkill", skill_rows());
        bench::write_square_range(root / "data", 0x22000900u);
        bench::open_bench_game_data(root, true);
        system = pre_shared::make_self<system_t>(uint8_t{1}, uint8_t{0});
        (void)system->floor.load_sized_stratum(12, 12, "plain", 0, false);
    }
    std::shared_ptr<system_t> system;
};

struct program_t {
    const uint8_t* at;
    const uint8_t* end;
    bool done() const { return at >= end; }
    uint8_t next() { return at < end ? *at++ : 0; }
    // A small signed index: mostly inside short lists, sometimes far out.
    int32_t index() {
        const uint8_t b = next();
        return (b & 0x80) ? static_cast<int32_t>(static_cast<int8_t>(b)) * 1000 : b % 8;
    }
};

std::vector<uint8_t> take_document(program_t& in) {
    const size_t length = std::min<size_t>(size_t(in.next()) | (size_t(in.next()) << 8), size_t(in.end - in.at));
    std::vector<uint8_t> out(in.at, in.at + length);
    in.at += length;
    return out;
}

data::item_list_t loaded(const std::vector<uint8_t>& bytes) {
    data::item_list_t list;
    data::read_item_list(kdl::deserialize(bytes.data(), bytes.data() + bytes.size()), list);
    return list;
}

// A record counts its stack, at least one.
int64_t units_of(const data::item_t& r) { return r.is_equipment() ? 1 : std::max<int64_t>(1, r.count_or_owner); }

int64_t units_held(system_t& system) {
    int64_t n = 0;
    for (const data::item_t& r : data::items().value.records) n += units_of(r);
    system.lowers.refresh();
    for (const lower_index_t::entry_t& e : system.lowers.entries())
        if (const auto* item = dynamic_cast<const unit::litem_t*>(e.object.get())) n += units_of(item->item);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Hostile input is refused with a log line on nearly every run: kept, the
    // lines grow the test process's debug output from input to input.
    LogEnabled = 0;
    static fixture_t* f = new fixture_t();
    system_t& system = *f->system;
    program_t in{data, data + size};

    // The party's records: kinds outside the table keep no info record.
    data::items_mut() = loaded(take_document(in));
    data::items_mut().limit = std::clamp(data::items().value.limit, -1, 40);
    if (data::items().value.records.size() > 40) data::items_mut().records.resize(40);
    system.lowers = {};
    system.units.clear();
    const auto leader = std::make_shared<unit::player_unit_t>(unit::make_unit_init(
        &system, *system.spawner.unit_id_counter, info::find_unitinf(kHero), 5, 5, 4, 0x01, {1, 2, 3, 4}));
    system.units[static_cast<int32_t>(leader->id())] = leader;
    const data::item_list_t floor = loaded(take_document(in));
    const int32_t kinds[] = {kGoods, kBlade, kLens, kGlue};
    for (size_t i = 0; i < floor.records.size() && i < 12; ++i) {
        data::item_t r = floor.records[i];
        if (!r.info) r.info = info::find_unitinf(kinds[i % 4]);
        (void)system.items.add_floor_item(r.info, {5 + int32_t(i % 3) - 1, 5 + int32_t(i / 3) % 3 - 1}, 1, r, {});
    }
    auto made = pre_shared::make_self<noting_main>(&system, 0, &system.main_state.saved_turns);
    system.driver = made;
    const std::shared_ptr<io_t> io = make_io_for(system, *made);

    int64_t before = units_held(system);
    for (int steps = 0; !in.done() && steps < 48; ++steps) {
        const uint8_t op = in.next();
        const int32_t a = in.index(), b = in.index();
        const int32_t mode = static_cast<int32_t>(in.next() % 5) - 1;
        const int32_t skill = std::array<int32_t, 4>{0x10000020, kGoods, kLens, 0x7000}[static_cast<size_t>(b & 3)];
        const data::item_t* party = a >= 0 && size_t(a) < data::items().value.records.size()
                                        ? &data::items().value.records[size_t(a)]
                                        : nullptr;
        const data::item_t target = party ? *party : data::item_t{};
        switch (op % 40) {
        case 0: (void)io->underfoot(); break;
        case 1: (void)io->can_pick_up(a); (void)io->can_take_underfoot(a); break;
        case 2: (void)io->pick_up_item(a, 0); break;
        case 3: (void)io->swap_with_underfoot(a, 0, b); break;
        case 4: (void)io->equip_underfoot_item(a, 0, 0); break;
        case 5: (void)io->use_underfoot_item(a, 0, 0, 0); break;
        case 6: (void)io->use_underfoot_item_as_command(a, b, 0); break;
        case 7: (void)io->throw_underfoot_item(a, 0, 0, mode); break;
        case 8: (void)io->trap_underfoot(a); (void)io->set_off_trap(a); break;
        case 9: (void)io->item_record_ready(a); (void)io->can_throw_record(a); (void)io->item_kind_ok(a); break;
        case 10: (void)io->item_use_state(a); (void)io->can_use_belonging(a); (void)io->item_index_valid(a); break;
        case 11: (void)io->use(a, 0, party ? &target : nullptr, party ? &target : nullptr); break;
        case 12: (void)io->use_item_as_command(a, b, 0); break;
        case 13: (void)io->can_throw_item(a, b & 1); (void)io->throw_spares_party(a, mode); break;
        case 14: (void)io->throw_finds_target(a, mode); break;
        case 15: (void)io->throw_item(a, 0, mode); break;
        case 16: (void)io->can_put_down(a); break;
        case 17: (void)io->put_down_item(a, 0); break;
        case 18: (void)io->can_equip_belonging(a, b & 1); (void)io->can_unequip_belonging(a, b & 1); break;
        case 19: (void)io->equip_belonging(a, 0); break;
        case 20: (void)io->unequip_belonging(a); break;
        case 21: if (party) { data::item_t copy = *party; io->identify(copy); } break;
        case 22: io->auto_identify(); break;
        case 23: (void)io->skill_enabled(skill); (void)io->can_use_skill(skill); break;
        case 24: (void)io->use_skill(skill, 0); break;
        case 25: (void)io->use_skill_or_repeat(skill, 0); break;
        case 26: (void)io->use_skill_as_command(skill, b, 0); break;
        case 27: (void)io->use_skill_on_item(skill, a, 0); break;
        case 28: (void)io->reach_preview(skill); (void)io->aimed_reach_preview(skill, b); break;
        case 29: (void)io->leader_cell_overlay(); (void)io->meddling_cells(); break;
        case 30: (void)io->player_hp(); (void)io->player_mp(); (void)io->player_base_parameters(); break;
        case 31: (void)io->valet_ids_on_floor(); (void)io->valet_entries(); (void)io->valet_callable(a); break;
        case 32: (void)io->usable_skill_rows(); (void)io->player_skill_entries(); break;
        case 33: (void)io->unit_description(a, skill); (void)io->skill_level_note(skill); break;
        case 34: io->log_text(a); io->notice(a, b); break;
        case 35: (void)io->show_caption(string_t("c"), io, b & 1); break;
        case 36: (void)io->burden_text(); (void)io->wards_curse(); (void)io->has_passive_37(); break;
        case 37: (void)io->equipment_view(io->current_player(), party, b & 1, 0); break;
        case 38: (void)io->can_add_item(target); (void)io->can_discard(data::container_id::items, a); break;
        default: (void)io->show_manual(0, 0); break;
        }
        // An equip really passes the leader's turn through the rules, whose
        // step may take up or spend what lies about: count again after it.
        const int64_t now = units_held(system);
        if (op % 40 == 4 || op % 40 == 19)
            before = now;
        else if (now != before) {
            std::fprintf(stderr, "op %d: %lld -> %lld\n", op % 40, (long long)before, (long long)now);
            __builtin_trap();
        }
    }
    if (auto screen = f->services.last_screen.lock()) {
        screen->steps.clear();
        screen->actors.clear();
        screen->log->commands.clear();
    }
    // The battle ends with the input, as the game ends one: the system's
    // keep-alive list would otherwise hold every input's battle. Its
    // life-list entry goes too, as a frame would drop it: an input that ends
    // holding more than it began with is checked for leaks, which costs a
    // hundred inputs' time.
    (void)suicider::suicide(*made);
    system.driver.reset();
    system.life_list().purge();
    f->services.log.commands.clear();
    f->sound.played.clear();
    f->sound.random_voices.clear();
    return 0;
}
