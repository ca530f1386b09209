/*
 * Exercises the valet list with its youkon totals, the submenu for handing youkon out and taking
 * it back, and the notices about changed valets. The fixture writes small unit and text tables and
 * fills the shared valet records; tests then build menus from those records and pass row values to
 * decide(). Messages and questions land in fakes.notices and fakes.queries, where a test closes or
 * answers them by hand. The effect is read back from the valet records and from data::ivalue(4),
 * the party's count.
 */
#include "camp/valets/youkon_menu.h"

#include "camp/facilities.h"
#include "camp/viewers/money_viewer.h"
#include "camp/valets/valet_changes.h"
#include "data/valets.h"
#include "engine/hook_slot.h"
#include "itemlike_fixture.h"
#include "support/fake_game_services.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace youkon_menu_test {

// Four valets; the unit table's order word is the row's place in the file,
// which here differs from the id order; the fourth has no unit row.
inline constexpr int32_t kLate = 0x21200001, kEarly = 0x21200002, kEarlyTwin = 0x21200003, kUnlisted = 0x21200004;

// The order column is 0 in each row, so the expected sequence Twin, Early, Late comes from where
// the rows stand. Moving a row changes what the sorting test must expect, and a row for kUnlisted
// would remove its case of a valet without a unit row.
inline constexpr const char* kValetUnits =
    "id:i32 info:i32 group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "0x21100001 0x2a 0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200003 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200002 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "0x21200001 0    0 1 0 0x01 0 0 0 0 0 50 0 0 0 0 0 0 0 0 0 0 0 0\n";

// Group 1 is keyed by the id in decimal: 0x21200001 is 555745281. The tests compare these strings
// literally, and the %s in 148 receives the valet's name.
inline constexpr const char* kValetTexts = R"json({
  "0": {"41": "Back", "54": "Youkon", "56": "Take back", "57": "Distribute", "127": "Empty",
        "128": "No valets", "144": "Valets", "148": "Take back from %s?", "152": "Nothing to take back"},
  "1": {"555745281": "Late", "555745282": "Early", "555745283": "Twin", "555745284": "Stray"}
})json";

// Puts its own unit and text tables on top of the base fixture and starts with no valet records,
// so the valets a test sees come from its own add_valet() calls.
class youkon_menu_fixture : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        // Both files are written before the reload is requested, so the reload finds these rows
        // whether it runs at once or on first use.
        folder.write("btUnit", datatest::fld_file(kValetUnits));
        folder.write("btText", datatest::document(kValetTexts));
        info::unit_table().request_reload();
        btText::reset();
        btText::register_with_data();
        data::valets_mut().clear();
    }
    void TearDown() override {
        // The valet records are shared program state and would otherwise carry over into the next
        // test.
        data::valets_mut().clear();
        itemlike_fixture::TearDown();
    }

    // Creates the record or overwrites the one with this id, which lets a loop reuse a valet.
    // Without a youkon argument the four slots are zero. Taking back empties slots 1 to 3 and
    // leaves slot 0 as it is.
    static void add_valet(int32_t id, int32_t level, std::array<int32_t, 4> youkon = {}) {
        data::valet_t& record = data::valets_mut()[id];
        record.id = id;
        record.level = level;
        record.youkon = youkon;
    }

    std::shared_ptr<itemlike_menu_t> open_list(system_t& system) {
        return make_itemlike_menu(system, {}, std::make_unique<youkon_menu_t::plugin_t>(&system));
    }

    // The label colours of a plain menu's rows.
    static std::vector<D3DCOLOR> colours(menu_widget_t& w) {
        std::vector<D3DCOLOR> out;
        w.for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            out.push_back(label.color);
            // Returning true carries the walk on to the next row.
            return true;
        });
        return out;
    }
};

TEST_F(youkon_menu_fixture, ListsValetsByOrderWordWithoutUnitRowLast) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    // The records go in neither by id nor by expected place, so a list that merely kept insertion
    // order or id order would fail below.
    add_valet(kUnlisted, 3, {0, 1, 0, 0});
    add_valet(kLate, 7, {0, 5, 5, 5});
    add_valet(kEarlyTwin, 2);
    add_valet(kEarly, 4, {0, 0, 10, 0});
    auto menu = open_list(*system);
    ASSERT_TRUE(menu && menu->widget);
    // The number after the bar is the youkon held: Late has 5 + 5 + 5 = 15 and Early 0 + 10 = 10.
    // Stray has no unit row but still gets its name and total.
    EXPECT_EQ(row_texts(*menu->widget),
              (std::vector<std::string>{"Twin|0", "Early|10", "Late|15", "Stray|1"}));

    // The plain valet row shows the level, nothing without a record.
    base_valets_menu_t::plugin_t& plugin = *static_cast<base_valets_menu_t::plugin_t*>(menu->plugin.get());
    std::unique_ptr<itemlike_data_t> row;
    plugin.make_valet_row(row, *menu, kLate);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value_text()->str(), "15");
    // The qualified call reaches the base class's text, the level 7, past the youkon row's own
    // version, which gives the total. For an id without a record the base text is empty, while the
    // youkon text is 0.
    youkon_menu_t::data_t known(system, {}, kLate);
    EXPECT_EQ(known.base_valets_menu_t::data_t::value_text()->str(), "7");
    youkon_menu_t::data_t unknown(system, {}, 0x21200009);
    EXPECT_EQ(unknown.base_valets_menu_t::data_t::value_text()->str(), "");
    EXPECT_EQ(unknown.value_text()->str(), "0");
}

// One placeholder row stands in for the list. Its kind is 127, but its words are text 128, the
// number the plugin gives in empty_text_id(), and not the plain "Empty" of text 127.
TEST_F(youkon_menu_fixture, EmptyListShowsTheValetPlaceholder) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    auto menu = open_list(*system);
    ASSERT_TRUE(menu && menu->widget);
    EXPECT_EQ(row_texts(*menu->widget), (std::vector<std::string>{"No valets"}));
    EXPECT_EQ(row_kinds(*menu->widget), "127");
}

TEST_F(youkon_menu_fixture, CursorWithoutBalloonLeavesExtrasAlone) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kLate, 7);
    youkon_menu_t::data_t row(system, {}, kLate);
    // One entry is put in beforehand so that both mistakes would show: a view appended by
    // on_cursor() and a list cleared by it.
    std::vector<std::shared_ptr<void>> extras{std::make_shared<int>(1)};
    row.on_cursor(extras);
    EXPECT_EQ(extras.size(), 1u);
    EXPECT_EQ(row.views.size(), 1u);
}

TEST_F(youkon_menu_fixture, YoukonListShowsThePartyColumnWhileOpen) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    system->money_viewer = make_dynamic_youkon_viewer(*system);
    auto* viewer = dynamic_cast<dynamic_youkon_viewer_t*>(money_viewer_of(*system));
    ASSERT_NE(viewer, nullptr);
    {
        // The block ends this plugin before the viewer handle is replaced below. Its race is set
        // because the system holds a youkon viewer at the time of construction; the later plugin,
        // built without one, leaves race unset.
        youkon_menu_t::plugin_t plugin(system);
        ASSERT_TRUE(plugin.race);
        EXPECT_EQ(*plugin.race, dynamic_youkon_viewer_t::party_race);
        EXPECT_EQ(plugin.title().str(), "Youkon");
        EXPECT_EQ(plugin.page_text()->str(), "Valets");
        EXPECT_EQ(plugin.empty_text_id(), 128);
    }
    // A handle that is no money viewer is not taken for one.
    system->money_viewer = std::make_shared<int>(3);
    EXPECT_EQ(money_viewer_of(*system), nullptr);
    youkon_menu_t::plugin_t plain(system);
    EXPECT_FALSE(plain.race);
}

TEST_F(youkon_menu_fixture, SubmenuRowsAndTheRefusedTakeBack) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kLate, 7);
    add_valet(kEarly, 4, {0, 0, 10, 0});
    auto list = open_list(*system);
    ASSERT_TRUE(list);

    auto empty = make_youkon_sub_menu(*system, *list, kLate);
    ASSERT_TRUE(empty && empty->widget);
    EXPECT_EQ(row_kinds(*empty->widget), "57,56,41");
    // Take back is grey for a valet that holds nothing, yet the row can still be chosen and then
    // answers with a notice and no question. For kEarly, which holds 10, the same row is white.
    EXPECT_EQ(colours(*empty->widget), (std::vector<D3DCOLOR>{0xFFFFFF00, 0xFF808080, 0xFFFFFFFF}));
    // Beside the list's cursor row, just right of its right edge (clear of
    // the list's souls column).
    const int32_t right = int32_t(std::nearbyint(list->widget->x() + list->widget->width()));
    // The edge is rounded before 16 is added: a list ending at 300.6 puts the submenu at 301 + 16
    // = 317.
    EXPECT_EQ(empty->position.first, right + 16);

    advance_info input;
    input.accept_input = 1;
    sound.played.clear();
    empty->decide(nullptr, any::CAny(int64_t(youkon_sub_menu_t::take_back_id)), input, false);
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Nothing to take back");
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    EXPECT_TRUE(fakes.queries.empty());

    auto full = make_youkon_sub_menu(*system, *list, kEarly);
    ASSERT_TRUE(full && full->widget);
    EXPECT_EQ(colours(*full->widget), (std::vector<D3DCOLOR>{0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF}));
    full->decide(nullptr, any::CAny(int64_t(youkon_sub_menu_t::take_back_id)), input, false);
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(fakes.queries[0].text, "Take back from Early?|");
    // The party's count is set while the question is already open, so the 15 below is the count at
    // the time of the answer, 5, plus the 10 that kEarly held.
    data::set_ivalue(4, 5);
    fakes.queries[0].answer(true);
    EXPECT_EQ(data::valet_youkon(kEarly, 4), 0);
    EXPECT_EQ(data::ivalue(4), 15);
}

TEST_F(youkon_menu_fixture, SubmenuWithoutParentWidgetOpensAtTheDefault) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kLate, 7);
    // With no widget to stand beside, both coordinates come back as INT_MIN. A submenu whose
    // parent has lost its widget carries the same pair and is still created.
    EXPECT_EQ(position_beside_cursor({}, -40, 0), (std::pair<int32_t, int32_t>{INT_MIN, INT_MIN}));
    auto parent = pre_shared::make_self<test_menu_t>(*system, node_t::lineage_t{}, 0);
    parent->widget.reset();
    auto sub = make_youkon_sub_menu(*system, *parent, kLate);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->position, (std::pair<int32_t, int32_t>{INT_MIN, INT_MIN}));
}

TEST_F(youkon_menu_fixture, TakingBackIsClampedToThePartyLimit) {
    // A limit of -1 leaves config key 180 unset, which brings in the default. In the second case
    // 100 + 30 = 130 is cut to 120. In the last the party is already above the limit, and its 40
    // must not be pulled down to 30.
    struct case_t {
        std::array<int32_t, 4> slots;
        int32_t party, limit, expected;
    };
    const case_t cases[] = {
        {{0, 10, 10, 10}, 990, -1, 999},  // default limit 999: 21 lost
        {{0, 10, 10, 10}, 100, 120, 120},
        {{0, 5, 0, 5}, 0, -1, 10},
        {{0, 0, 0, 0}, 40, 30, 40},  // nothing held: the party is left alone
    };
    for (const case_t& c : cases) {
        // The source is local to the loop body, so a limit set for one case is gone before the
        // next.
        dunvel::testing::fake_config_source config;
        if (c.limit >= 0) config.values[180] = c.limit;
        add_valet(kLate, 7, c.slots);
        // Slot 0 gets 3 to prove that it is neither emptied nor counted: the third case must end
        // at 10, not 13.
        data::valets_mut()[kLate].youkon[0] = 3;
        data::set_ivalue(4, c.party);
        sound.played.clear();
        take_back_youkon(kLate);
        EXPECT_EQ(data::ivalue(4), c.expected) << c.party;
        EXPECT_EQ(data::valet_youkon_slots(kLate), (std::array<int32_t, 4>{3, 0, 0, 0}));
        EXPECT_EQ(sound.played, (std::vector<std::string>{"ef098"}));
    }
}

TEST_F(youkon_menu_fixture, ValetChangesAreReportedOneNoticeAfterAnother) {
    system_t* system = open_in(false);
    ASSERT_NE(system, nullptr);
    add_valet(kLate, 7, {0, 5, 0, 0});
    valet_snapshot_t before;
    // The snapshot is a copy of the state before the change; the report further down compares it
    // with the live record.
    valet_snapshot(before, kLate);
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before.youkon, (std::array<int32_t, 4>{0, 5, 0, 0}));

    int done = 0;
    (void)report_valet_changes(before, *system, [&] { ++done; });
    // The callback runs even when there is nothing to tell, so a caller can put its next step
    // there without checking first.
    EXPECT_EQ(done, 1);  // no growth text source: nothing to tell

    // The hook supplies the texts. It compares the live total with slots 1 to 3 of the snapshot:
    // after 5 more are added the total is 10 against 5, so two texts are returned.
    dunvel::scoped_hook growth(set_valet_growth_text, [](const valet_snapshot_t& b) {
        std::vector<string_t> out;
        if (data::valet_youkon(b.valet, 4) != b.youkon[1] + b.youkon[2] + b.youkon[3]) {
            out.emplace_back("grew");
            out.emplace_back("again");
        }
        return out;
    });
    (void)data::add_valet_youkon(kLate, 2, 5);
    (void)report_valet_changes(before, *system, [&] { ++done; });
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "grew");
    // The callback waits for the last notice. Closing the first opens the second, and closing that
    // one raises the count to 2.
    EXPECT_EQ(done, 1);
    fakes.notices[0].closed();
    ASSERT_EQ(fakes.notices.size(), 2u);
    EXPECT_EQ(fakes.notices[1].text, "again");
    fakes.notices[1].closed();
    EXPECT_EQ(done, 2);
}

}  // namespace youkon_menu_test
}  // namespace dunvel::camp::testing
