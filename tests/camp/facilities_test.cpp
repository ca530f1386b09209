// The facilities: their command lists by mode, flags and the dungeon's
// state, the shop's goods from lineup keys, level numbers and ids, the
// "Result" each reports, and starting a camp for a facility (the process it
// wraps, a held body, a failing start, the ids the dungeon may open).
#include "battle/main/main_links.h"
#include "camp/camp_bindings.h"
#include "camp/facilities.h"
#include "engine/hook_slot.h"
#include "itemlike_fixture.h"
#include "script/host/script_vars.h"
#include "script/host/system_flags.h"
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <stdexcept>

namespace dunvel::camp::testing {
namespace {

using command_list_t = std::vector<std::tuple<int32_t, bool, uint32_t>>;

// Checks what the camp's facilities offer, sell and report, and how a camp is started for them
// from the script, the dungeon and the battle's links. Lists are gathered through the callback of
// list_commands in the order in which it is called, so comparing them checks order, enabled state
// and colour together. Tables are written to files and then asked to reload before a shop reads
// them. Starting a camp goes through the shared camp process, so its body is released between
// starts where a test needs a clean slate. System flags, script variables and the played sounds
// are shared too, and are set or cleared before the check that reads them.
command_list_t listed(command_facilitator_t& facility, io_t& io) {
    command_list_t out;
    facility.list_commands(io, false, [&](int32_t id, bool enabled, uint32_t colour) {
        out.emplace_back(id, enabled, colour);
    });
    return out;
}

// Disabled and G are separate matters in the expected lists: 38 in the camp and 35 in the dungeon
// are disabled but keep W, while 37, 58 and 40 are disabled in G.
constexpr uint32_t W = 0xFFFFFFFF, Y = 0xFFFFFF00, G = 0xFF808080;

class Facilities : public itemlike_fixture {};

TEST_F(Facilities, CommandListsFollowTheModeTheFlagsAndTheFloor) {
    auto camp_io = make_camp_io();
    struct Case {
        const char* what;
        std::shared_ptr<command_facilitator_t> facility;
        command_list_t commands;
    };
    // The shop's mode changes only the leading entries: 43 and 44 in mode 0, 51 in mode 2, none in
    // mode 3. The entries 34 and 41 follow in all three.
    const Case cases[] = {
        {"shop 0", make_shop(0, {}), {{43, true, Y}, {44, true, Y}, {34, true, W}, {41, true, W}}},
        {"shop 2", make_shop(2, {}), {{51, true, Y}, {34, true, W}, {41, true, W}}},
        {"shop 3", make_shop(3, {}), {{34, true, W}, {41, true, W}}},
        {"refinery", std::make_shared<refinery_t>(), {{42, true, W}, {44, true, Y}, {34, true, W}, {41, true, W}}},
        {"storage", make_storage(), {{45, true, W}, {46, true, Y}, {34, true, W}, {41, true, W}}},
        {"delivery", make_delivery(), {{47, true, Y}, {34, true, W}, {41, true, W}}},
        {"barn", make_barn(), {{52, true, W}, {54, true, W}, {59, true, Y}, {73, true, W}, {41, true, W}}},
    };
    for (const Case& c : cases) EXPECT_EQ(listed(*c.facility, *camp_io), c.commands) << c.what;

    // The camp proper in the camp: save and load by system flags 1 and 0.
    auto camp = make_camp(0);
    // The two flags are set to opposite values so that a mix-up would show: 39 follows SaveEnable
    // and is enabled, 38 follows LoadEnable and is not.
    StoreSystemFlagWord(SaveEnable, 1);
    StoreSystemFlagWord(LoadEnable, 0);
    EXPECT_EQ(listed(*camp, *camp_io),
              (command_list_t{{33, true, W}, {67, true, W}, {39, true, W}, {38, false, W}, {41, true, W}}));

    // In the dungeon.
    dungeon_io_t floor;
    struct FloorCase {
        bool pending, locked, saving, flag1;
        command_list_t commands;
    };
    // The second row flips all four inputs at once. Pending state enables 35, the lock turns 37
    // and 58 off, and with saving refused by both the dungeon and the flag, 40 stands disabled in
    // the place of 39.
    const FloorCase floors[] = {
        {false, false, true, true,
         {{33, true, W}, {35, false, W}, {36, true, W}, {37, true, W}, {58, true, W}, {67, true, W}, {39, true, W},
          {41, true, W}}},
        {true, true, false, false,
         {{33, true, W}, {35, true, W}, {36, true, W}, {37, false, G}, {58, false, G}, {67, true, W}, {40, false, G},
          {41, true, W}}},
    };
    for (const FloorCase& f : floors) {
        // One floor object serves all rows, so its state is emptied first; otherwise values[2]
        // from an earlier row would still count.
        floor.state = {};
        if (f.pending) floor.state.values[2] = 7;
        floor.locked = f.locked;
        floor.saving = f.saving;
        StoreSystemFlagWord(SaveEnable, f.flag1 ? 1 : 0);
        EXPECT_EQ(listed(*camp, floor), f.commands) << f.pending;
        // The pending lists are a by-product of listing, so this can only be asked after the list
        // has been made with the same camp object.
        EXPECT_EQ(camp->pending() != nullptr, f.pending);
    }
    // Listing again replaces the pending lists.
    floor.state = {};
    (void)listed(*camp, floor);
    // The last row left pending lists behind. An empty floor has to remove them, not merely add
    // nothing.
    EXPECT_EQ(camp->pending(), nullptr);
    StoreSystemFlagWord(SaveEnable, 0);
}

// The facility exists only inside visit, and its counters are set after it is made, so the report
// can only be written when it is destroyed.
TEST_F(Facilities, TheResultReportsSalesPurchasesAndRefiningButNotADungeonCamp) {
    struct Case {
        const char* what;
        std::function<void()> visit;
        int32_t result;
    };
    // Sales and purchases add up: a purchase alone gives 2, and together with a sale the result is
    // 3. A visit without either still writes 0.
    const Case cases[] = {
        {"shop, sold and bought", [] { auto s = make_shop(0, {}); s->sold = 1; s->bought = 1; }, 3},
        {"shop, neither", [] { (void)make_shop(0, {}); }, 0},
        {"shop, bought", [] { auto s = make_shop(0, {}); s->bought = 1; }, 2},
        {"refinery, refined", [] { auto r = std::make_shared<refinery_t>(); r->refined = 1; }, 1},
        {"refinery, not", [] { (void)std::make_shared<refinery_t>(); }, 0},
        {"script's camp", [] { auto c = make_camp(0); c->result = 2; }, 2},
        {"dungeon camp", [] { auto c = make_camp(1); c->result = 2; }, -5},
    };
    for (const Case& c : cases) {
        // The preset -5 tells "wrote 0" apart from "wrote nothing". The camp made with 1 leaves it
        // standing although its own result is 2.
        SetScriptVar("Result", -5);
        c.visit();
        EXPECT_EQ(GetScriptVar("Result"), c.result) << c.what;
    }
}

TEST_F(Facilities, ShopGoodsComeFromKeysLevelsAndIdsOnceEachInOrder) {
    folder.write("btUnit", datatest::fld_file(
        "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
        "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
        "0x080200FF 0 0 10 0 10 9 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
        "0x2000010  0 0 7  0 10 1 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
        "0x2000004  0 0 6  0 10 1 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
        "0x2000005  0 0 10 0 10 9 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
        "0x2000002  0 0 10 0 10 9 1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0\n"));
    // Key 7 stands in two rows, and the goods of both are wanted. 0x2999999 has no row in the unit
    // table and must fall out, as must the zeros that fill unused columns.
    folder.write("btShop", datatest::fld_file("key:i32 a:i32 b:i32 c:i32 d:i32\n"
                                               "7 0x2000002 0x2000004 0 0x2999999\n"
                                               "8 0x2000005 0x2000002 0 0\n"
                                               "7 0x2000010 0 0 0\n"));
    // The request makes the tables read the files just written in place of rows loaded earlier, so
    // it has to come before the shop is made.
    info::unit_table().request_reload();
    info::shop_table().request_reload();
    // Negative numbers are levels, and the larger of 3 and 5 is kept. Key 7 gives 0x2000002,
    // 0x2000004 and 0x2000010, key 8 gives 0x2000005 and 0x2000002 again, and the last entry is
    // taken as an id by itself.
    auto shop = make_shop(0, {7, -3, -5, 8, 0x2000004});
    EXPECT_EQ(shop->largest_level, 5u);
    ASSERT_NE(shop->special, nullptr);
    std::vector<int32_t> ids;
    for (const auto& row : shop->goods) ids.push_back(row.id());
    // By the order field (the row's place in the unit table), the special row's copy with its original's;
    // 0x2000002 from two keys and 0x2000004 from a key and by id are listed once.
    EXPECT_EQ(ids, (std::vector<int32_t>{0x080200FF, 0x2000010, 0x2000004, 0x2000005, 0x2000002}));
    // Level numbers count only in mode 0.
    auto exchange = make_shop(2, {-3, 0x2000004});
    EXPECT_EQ(exchange->largest_level, 0u);
    EXPECT_EQ(exchange->special, nullptr);
    EXPECT_EQ(exchange->goods.size(), 1u);
    info::shop_table().request_reload();
}

// start_process has three answers: 1 for a started camp, -1 when the old body is still held by
// someone, 0 when making the camp fails.
TEST_F(Facilities, StartingACampWrapsTheRightProcessAndReportsHeldOrFailedStarts) {
    auto* script = push_process("Script");
    EXPECT_EQ(start_process(make_camp_io(), make_camp(0)), 1);
    EXPECT_EQ(stack_names(), (names_t{"Script", "Camp"}));
    // A body held elsewhere: its use is released and nothing starts.
    CProcess* held = camp_process().body;
    // The extra reference keeps the old body alive after the camp process has let go of it, which
    // is the condition for the -1.
    held->AddRef();
    EXPECT_EQ(start_process(make_camp_io(), make_camp(0)), -1);
    // The test gives back its own reference here, and the pointer must not be used afterwards. The
    // camp process had already dropped its own, so its body is null.
    held->Release();
    EXPECT_EQ(camp_process().body, nullptr);
    // A facility that throws while the camp is made: 0, the stack as it was.
    struct throwing_t final : public facilitator_t {
        void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override { throw std::runtime_error("x"); }
        void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
        void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
        void open(system_t&) override {}
    };
    EXPECT_EQ(start_process(make_camp_io(), std::make_shared<throwing_t>()), 0);
    EXPECT_EQ(stack_names(), (names_t{"Script"}));
    EXPECT_TRUE(start_with_io(make_camp(0)));
    camp_process().release_body();
    (void)script;

    // From the dungeon: id 1 wraps "Battle"; other ids refuse.
    push_process("Battle");
    // The result is a weak pointer, so an expired one is the sign of refusal and holding it does
    // not keep the camp alive.
    const std::weak_ptr<core::core_t> camp = open_facility(std::make_shared<dungeon_io_t>(), 1, 0);
    EXPECT_FALSE(camp.expired());
    EXPECT_EQ(stack_names(), (names_t{"Script", "Battle", "Camp"}));
    camp_process().release_body();
    for (const int32_t id : {0, 2, 11}) {
        // Cleared for each id, so that exactly one refusal sound is counted for that call and none
        // is carried over.
        sound.played.clear();
        EXPECT_TRUE(open_facility(std::make_shared<dungeon_io_t>(), id, 0).expired()) << id;
        EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"})) << id;
        EXPECT_EQ(camp_process().body, nullptr);
    }
}

TEST_F(Facilities, TheScriptOpensFacilitiesByIdWithTheirGoods) {
    // Key 5 leads to 0x2000002 and key 7 to 0x2000004, the ids that the cases below expect as
    // kPotion and kStone.
    folder.write("btExchange", datatest::fld_file("key:i32 a:i32 b:i32 c:i32 d:i32\n"
                                                  "5 0x2000002 0 0 0\n"
                                                  "7 0x2000004 0 0 0\n"));
    info::exchange_table().request_reload();
    // No standard libraries are opened in this state, so the calls can rely only on the registered
    // bindings and the bare language.
    lua_State* state = luaL_newstate();
    register_camp_bindings(state);
    struct Case {
        const char* call;
        bool started;
        int32_t mode;  // -1: not a shop
        std::vector<int32_t> goods;
    };
    // The second argument may be a single key or a table. In {5, 'x', 7} the text entry is skipped
    // and the keys after it still count, so both items are listed. Ids 0 and 8 start nothing and
    // return false.
    const Case cases[] = {
        {"return _DAT_Camp(2)", true, 0, {}},
        {"return _DAT_Camp(6, 5)", true, 2, {kPotion}},
        {"return _DAT_Camp(6, {5, 'x', 7})", true, 2, {kPotion, kStone}},
        {"return _DAT_Camp(1)", true, -1, {}},
        {"return _DAT_Camp(0)", false, -1, {}},
        {"return _DAT_Camp(8)", false, -1, {}},
    };
    for (const Case& c : cases) {
        // Without this, a refused call could leave the camp of the row before it in place, and
        // current_camp() would report that one.
        camp_process().release_body();
        ASSERT_EQ(luaL_dostring(state, c.call), 0) << c.call;
        EXPECT_EQ(lua_toboolean(state, -1) != 0, c.started) << c.call;
        // Drops the returned value so that the next row's index -1 refers to its own result.
        lua_settop(state, 0);
        system_t* s = current_camp();
        EXPECT_EQ(s != nullptr, c.started) << c.call;
        if (!s) continue;
        // The facilitator pointer does not own its target and is good only while this camp runs. A
        // null cast simply means that the facility is not a shop, which the rows write as -1.
        auto* shop = dynamic_cast<shop_t*>(s->facilitator_ref);
        EXPECT_EQ(shop ? shop->mode : -1, c.mode) << c.call;
        if (shop) {
            std::vector<int32_t> ids;
            for (const auto& row : shop->goods) ids.push_back(row.id());
            EXPECT_EQ(ids, c.goods) << c.call;
        }
        if (auto* camp = dynamic_cast<camp_t*>(s->facilitator_ref)) {
            // A camp opened by the script must carry both flags, which decide what process it
            // wraps.
            EXPECT_EQ(camp->script_requests, 1);
            EXPECT_EQ(camp->from_script, 1);
        }
    }
    camp_process().release_body();
    lua_close(state);
    info::exchange_table().request_reload();
}

// The dungeon's interface as the battle main object hands it over.
class field_dungeon_io_t final : public dungeon_io_t, public battle::field_io_i {
public:
    using dungeon_io_t::use_skill;
    bool skill_usable(const info::skillinf_t&) override { return false; }
    // An overload declared here hides inherited ones of the same name. The using declaration above
    // keeps the two-argument use_skill callable beside it.
    int32_t use_skill(const info::skillinf_t&) override { return -1; }
    void show_caption_for(const std::weak_ptr<const void>&) override {}
    battle::logic::floor_pickup_t pick_up_at(battle::unit::unit_t&, int32_t) override { return {}; }
};

// This class has the battle's interface but no io_t base, so a cast from one to the other fails.
// That is the case in which the camp must fall back.
class battle_only_io_t final : public battle::field_io_i {
public:
    bool skill_usable(const info::skillinf_t&) override { return false; }
    int32_t use_skill(const info::skillinf_t&) override { return -1; }
    void show_caption_for(const std::weak_ptr<const void>&) override {}
    battle::logic::floor_pickup_t pick_up_at(battle::unit::unit_t&, int32_t) override { return {}; }
};

TEST_F(Facilities, TheBattleMainOpensTheCampWithItsInterfaceThroughItsLinks) {
    const dunvel::scoped_hook main_links_hook(&battle::set_main_links, battle::main_links());
    register_battle_links();
    // A reference into the stored links, taken after the registration so that it names the
    // function just installed.
    const auto& open = battle::main_links().open_facility;
    ASSERT_TRUE(open);
    push_process("Battle");

    // The dungeon's interface goes to the camp, which takes it.
    auto dungeon = std::make_shared<field_dungeon_io_t>();
    // The call works on this pointer by reference, so whether it is null afterwards shows who
    // ended up with the interface. The separate dungeon pointer keeps the object available for
    // comparing.
    std::shared_ptr<battle::field_io_i> io = dungeon;
    const std::weak_ptr<const void> node = open(1, 0, io);
    EXPECT_FALSE(node.expired());
    EXPECT_EQ(io, nullptr);
    ASSERT_NE(current_camp(), nullptr);
    // The addresses must match: the camp uses the very object it was handed, seen through its io_t
    // base, and not a wrapper around it.
    EXPECT_EQ(current_camp()->io.get(), static_cast<io_t*>(dungeon.get()));
    EXPECT_EQ(stack_names(), (names_t{"Battle", "Camp"}));
    camp_process().release_body();

    // An interface the camp cannot use stays with the battle; the camp's own
    // item actions stand in.
    io = std::make_shared<battle_only_io_t>();
    EXPECT_FALSE(open(1, 0, io).expired());
    // A refused interface is not taken away from the caller, yet the camp still starts, with a
    // camp_io_t of its own.
    EXPECT_NE(io, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<camp_io_t>(current_camp()->io), nullptr);
    camp_process().release_body();
    std::shared_ptr<battle::field_io_i> none;
    // A null interface is allowed, and id 10 is accepted on this path as well as id 1.
    EXPECT_FALSE(open(10, 3, none).expired());
    camp_process().release_body();
    sound.played.clear();
    EXPECT_TRUE(open(2, 0, none).expired());
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));

    // A script's camp takes the dungeon's interface while there is one.
    const dunvel::scoped_hook dungeon_io_source_hook(&set_dungeon_io_source, [&] { return std::shared_ptr<io_t>(dungeon); });
    EXPECT_TRUE(start_with_io(make_shop(0, {})));
    EXPECT_EQ(current_camp()->io.get(), static_cast<io_t*>(dungeon.get()));
    camp_process().release_body();
    (void)set_dungeon_io_source([] { return std::shared_ptr<io_t>(); });
    // A source that answers null counts as no dungeon, and the camp's own item actions are used
    // again.
    EXPECT_TRUE(start_with_io(make_shop(0, {})));
    EXPECT_NE(std::dynamic_pointer_cast<camp_io_t>(current_camp()->io), nullptr);
    camp_process().release_body();
}

TEST_F(Facilities, EachFacilityShowsItsMoneyOrYoukonViewerKind) {
    // The flag is global and may already be set, so it is cleared first to tie the 1 below to
    // make_camp.
    widget::frame_blur_flag = 0;
    const auto camp = make_camp(1);
    EXPECT_EQ(widget::frame_blur_flag, 1) << "the camp proper sets the frame flag";
    EXPECT_NE(dynamic_cast<static_youkon_facilitator_t*>(camp.get()), nullptr);
    // The shop's mode is passed through as its money kind, here 2, while the refinery uses 0.
    EXPECT_EQ(make_shop(2, {})->money_value, 2);
    EXPECT_EQ(std::make_shared<refinery_t>()->money_value, 0);
    EXPECT_NE(dynamic_cast<static_money_facilitator_t*>(make_storage().get()), nullptr);
    EXPECT_NE(dynamic_cast<static_money_facilitator_t*>(make_delivery().get()), nullptr);
    // The barn is the one facility here that needs the dynamic kind; the cast yields null for a
    // static viewer, so a swap of base class would be caught.
    EXPECT_NE(dynamic_cast<dynamic_youkon_facilitator_t*>(make_barn().get()), nullptr);
}

}  // namespace
}  // namespace dunvel::camp::testing
