// Item rows (names, counts, the level preview), the paged belongings list
// (pages, flipping, the page text, the empty list) and the item-like menu
// (the organise row by setting, the exit row and close button, the cursor
// after the last page shrinks, shortcut keys, leaving).
#include "itemlike_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace dunvel::camp::testing {
namespace {

// Stands in for the status view and logs each equipment preview as level, flag and sign. It
// returns a real handle, so a caller that keeps the result gets something that is not null.
class recording_status_t final : public status_view_t {
public:
    void show_unit(int32_t) override {}
    std::shared_ptr<void> preview_equipment(const data::item_t& item, int32_t flag, int32_t sign) override {
        previews.push_back({item.level_int(), flag, sign});
        return std::make_shared<int>(0);
    }
    struct preview_t {
        int32_t level, flag, sign;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of previews, including the
        // empty one.
        bool operator==(const preview_t&) const = default;
    };
    std::vector<preview_t> previews;
};

// The belongings list with an exit row and a leave result the test sets.
class exit_plugin_t final : public belongings_plugin_t {
public:
    // itemlike_plugin_t is a virtual base, so the most derived class has to construct it; the
    // initialiser that belongings_plugin_t has for it is skipped when it is built as a base.
    exit_plugin_t(system_t* s, int32_t leave) : itemlike_plugin_t(s), belongings_plugin_t(s, 33), leave(leave) {}
    bool exit_row() override { return true; }
    int32_t leave_result(advance_info&) override { return leave; }
    int32_t leave;
};

class ItemLike : public itemlike_fixture {
protected:
    std::shared_ptr<itemlike_menu_t> open_list(system_t& s, std::unique_ptr<itemlike_plugin_t> plugin) {
        return make_itemlike_menu(s, {}, std::move(plugin));
    }
    std::shared_ptr<itemlike_menu_t> open_belongings(system_t& s) {
        return open_list(s, std::make_unique<belongings_plugin_t>(&s, 33));
    }
};

// Whether a count is shown depends on the kind of item and not on the number held: one potion
// shows x1, one stone shows nothing.
TEST_F(ItemLike, RowsShowCountsOnlyForStacksAndTheOwnersIcon) {
    system_t* s = open_in(false);
    struct Case {
        const char* what;
        data::item_t item;
        const char* icon;
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"one potion of a stacking kind", record(kPotion, 1), "{00}", "Potion", "x1"},
        {"three potions", record(kPotion, 3), "{00}", "Potion", "x3"},
        {"one stone of a kind that does not stack", record(kStone, 1), "{00}", "Stone", std::nullopt},
        {"an unowned sword", record(kSword), "{00}", "Sword", std::nullopt},
        {"a sword the member holds", owned(kSword, kMember, 2), "{2a}", "Sword", std::nullopt},
    };
    for (const Case& c : cases) {
        belongings_item_data_t row(s, c.item, 0);
        const std::string name = row.name().str();
        // The name begins with a four-character icon code, so the first four characters are
        // compared exactly and the item's name is just searched for in the text.
        EXPECT_EQ(name.substr(0, 4), c.icon) << c.what;
        EXPECT_NE(name.find(c.name), std::string::npos) << c.what << ": " << name;
        const auto value = row.value_text();
        // Both sides become optional strings, so that a row without a value differs from a row
        // with an empty one.
        EXPECT_EQ(value ? std::optional<std::string>(value->str()) : std::nullopt, c.value) << c.what;
    }
    // The key of equipment carries its level, of goods 0.
    EXPECT_EQ(belongings_item_data_t(s, owned(kSword, 0, 4), 0).key(), (std::pair<int32_t, int32_t>{kSword, 4}));
    // The count of 5 stays out of the key; for the sword above, the level 4 is part of it.
    EXPECT_EQ(belongings_item_data_t(s, record(kPotion, 5), 0).key(), (std::pair<int32_t, int32_t>{kPotion, 0}));
    // Explicit identification bits win over the kind's default.
    data::item_t unknown = record(kPotion);
    // 0x18 covers the two bits 0x10 and 0x08. Both are cleared first, so that 0x08 stands alone
    // whatever record() set; that combination makes the potion unidentified, while the untouched
    // record below counts as identified.
    unknown.flags = (unknown.flags & ~0x18u) | 0x08u;
    EXPECT_FALSE(belongings_item_data_t(s, unknown, 0).identified());
    EXPECT_TRUE(belongings_item_data_t(s, record(kPotion), 0).identified());
}

TEST_F(ItemLike, TheLevelPreviewIsClampedToTheLimit) {
    auto status = std::make_shared<recording_status_t>();
    // The camp opens without the facility's status view, and the recorder is put in by hand
    // afterwards, so the opening itself records nothing.
    facility->status = nullptr;
    system_t* s = open_in(false);
    s->status_viewer = status;
    // Makes the scroll the item that changes levels, for category 7; the amount follows for each
    // case.
    fakes.level_item = kScroll;
    fakes.level_category = 7;
    struct Case {
        int32_t equipped, amount;
        std::vector<recording_status_t::preview_t> shown;
    };
    // The third number shown is the change that really takes place, not the amount asked for. A
    // sword at 95 with 10 more stops at 99, so the change is 4. At 99 nothing can change and no
    // preview is made. 50 and 3 give 53 with the full 3, and -95 with -10 stops at -99 with a
    // change of -4.
    const Case cases[] = {
        {95, 10, {{99, 1, 4}}},
        {99, 10, {}},
        {50, 3, {{53, 1, 3}}},
        {-95, -10, {{-99, 1, -4}}},
    };
    for (const Case& c : cases) {
        data::items_mut().records = {owned(kSword, kMember, c.equipped), record(kScroll)};
        fakes.level_amount = c.amount;
        // One recorder serves all the cases, so the previews of the case before have to go.
        status->previews.clear();
        std::vector<std::shared_ptr<void>> extras;
        // The 1 is the scroll's place in the records set above, where the member's sword stands at
        // 0.
        belongings_item_data_t(s, record(kScroll), 1).on_cursor(extras);
        EXPECT_EQ(status->previews, c.shown) << c.equipped << " + " << c.amount;
    }
}

// Pages hold ten records, so 21 records fill two pages and leave one record on the third.
TEST_F(ItemLike, TwentyOneRecordsMakeThreePagesThatFlipWithWrapOrHold) {
    // Setting 0 leaves out the organise row, so the first page is ten data rows and nothing else.
    settings::Settings().BtlSortMode = 0;
    system_t* s = open_in(false);
    fill_belongings(21);
    auto menu = open_belongings(*s);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->plugin->pages(), 3);
    EXPECT_EQ(menu->widget->caption_right, "Page 1 of 3");
    EXPECT_EQ(row_kinds(*menu->widget), "d,d,d,d,d,d,d,d,d,d");
    // Camp, no organise row: ten records and the line a camp list keeps.
    EXPECT_EQ(menu->plugin->visible_rows(), 11);
    struct Step {
        int32_t direction;
        bool hold;
        int32_t page;
    };
    // Page numbers start at 0. Going forward from page 0 gives 1 and then 2; with hold the list
    // stays on 2, without it the page wraps to 0. Going back is the same: hold stays on 0, and
    // without hold it wraps to 2. flip_page answers true even where hold keeps the page, so its
    // result does not tell whether the page changed.
    const Step steps[] = {{1, false, 1}, {1, false, 2}, {1, true, 2}, {1, false, 0}, {-1, true, 0}, {-1, false, 2}};
    for (const Step& st : steps) {
        EXPECT_TRUE(menu->plugin->flip_page(st.direction, st.hold));
        EXPECT_EQ(menu->plugin->page(), st.page) << st.direction << " " << st.hold;
    }
    // Direction 0 is no flip at all and is the one call here that answers false.
    EXPECT_FALSE(menu->plugin->flip_page(0, false));
    // The last page holds one row.
    EXPECT_EQ(row_kinds(*menu->widget), "d");
    EXPECT_EQ(menu->widget->caption_right, "Page 3 of 3");
    // The flip button exists because there is more than one page; the one-page list in the next
    // test has none.
    EXPECT_NE(menu->widget->buttons[widget::menu::menu_t::left_slot], nullptr);
    // Left and Right reach the list as page flips and are used up.
    EXPECT_EQ(menu->filter_input(4, false, false), -1);
    // Input 4 flips forward, and from the last page that wraps to the first. Its -1 means the list
    // used the input up.
    EXPECT_EQ(menu->plugin->page(), 0);
    EXPECT_EQ(menu->filter_input(1, false, false), 0);
}

TEST_F(ItemLike, AnEmptyListIsOnePageWithItsEmptyRowWhichLeavesLikeCancel) {
    system_t* s = open_in(false);
    fill_belongings(0);
    auto menu = open_belongings(*s);
    EXPECT_EQ(menu->plugin->pages(), 1);
    EXPECT_EQ(menu->widget->caption_right, "1 of 1");
    // The organise row goes with the records: the empty row stands alone.
    EXPECT_EQ(row_kinds(*menu->widget), "127");
    EXPECT_EQ(row_texts(*menu->widget), (std::vector<std::string>{"Empty"}));
    // This mark goes with the empty row, which stands for cancelling instead of for an item.
    EXPECT_EQ(menu->widget->cancel_on_empty, 1);
    EXPECT_EQ(menu->widget->buttons[widget::menu::menu_t::left_slot], nullptr);
    advance_info input;
    input.accept_input = 1;
    // 127 is the value of the empty row, as row_kinds showed above. Choosing it has to sound and
    // end like a cancel.
    menu->decide(nullptr, any::CAny(int64_t(127)), input, false);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se002"}));
    // A node that has left its camp has no owner. The object itself is still alive through the
    // test's own pointer, which is why it can be asked.
    EXPECT_EQ(menu->suicider::node_t::owner(), nullptr);
}

// The setting decides between no organise row, a row, and organising without being asked; the
// dungeon and a held shift key change the outcome.
TEST_F(ItemLike, TheOrganiseRowFollowsTheSettingAndTheDungeon) {
    struct Case {
        DWORD setting;
        bool dungeon, shift;
        bool row;
        int organised;
    };
    // Setting 0 gives no row. Setting 1 gives the row outside the dungeon but not inside, while
    // setting 2 gives it in the dungeon too. Setting 3 organises once on opening and shows no row,
    // unless shift is down: then the row appears and nothing is organised by itself.
    const Case cases[] = {
        {0, false, false, false, 0}, {1, false, false, true, 0}, {1, true, false, false, 0},
        {2, true, false, true, 0},   {3, false, false, false, 1}, {3, false, true, true, 0},
    };
    for (const Case& c : cases) {
        settings::Settings().BtlSortMode = c.setting;
        // The key has to be down before the list opens, since the row and the automatic organising
        // are settled by the time open_belongings returns.
        if (c.shift) input.press(0xA0);
        system_t* s = open_in(c.dungeon);
        fill_belongings(3);
        // Zeroed right before the opening, so that the count belongs to this list alone.
        fakes.organised = 0;
        auto menu = open_belongings(*s);
        const std::string kinds = row_kinds(*menu->widget);
        // rfind from position 0 tests whether the text starts with 49; the comma also demands that
        // another row follows.
        EXPECT_EQ(kinds.rfind("49,", 0) == 0, c.row) << c.setting << " dungeon " << c.dungeon << " " << kinds;
        EXPECT_EQ(fakes.organised, c.organised) << c.setting;
        if (c.row) { EXPECT_EQ(menu->widget->cursor_row(), 0) << "the cursor starts on the organise row"; }
        input.release(0xA0);
        menu.reset();
        // The menu handle goes first and the camp after it, so the next case opens a fresh camp
        // under its own setting.
        camp_process().release_body();
    }
    // Choosing the organise row sorts and rebuilds.
    settings::Settings().BtlSortMode = 2;
    system_t* s = open_in(false);
    fill_belongings(2);
    auto menu = open_belongings(*s);
    advance_info in;
    in.accept_input = 1;
    fakes.organised = 0;
    // 49 is the value of the organise row.
    menu->decide(nullptr, any::CAny(int64_t(49)), in, false);
    EXPECT_EQ(fakes.organised, 1);
    // The record with the count of 2 has come to the front, which shows that the records
    // themselves were sorted and not just their rows.
    EXPECT_EQ(data::items().value.records[0].count_or_owner, 2);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));
}

// Eleven records make two pages in both places. What differs is where the exit goes: outside the
// dungeon it is a row of value 41 under the records, inside it is the close button with the same
// value.
TEST_F(ItemLike, InTheDungeonElevenRecordsAreTwoPagesAndTheExitIsTheCloseButton) {
    for (const bool dungeon : {false, true}) {
        settings::Settings().BtlSortMode = 0;
        system_t* s = open_in(dungeon);
        fill_belongings(11);
        // The leave result of -2 is not used here; the plugin is needed for its exit row.
        auto menu = open_list(*s, std::make_unique<exit_plugin_t>(s, -2));
        EXPECT_EQ(menu->plugin->pages(), 2);
        const std::string kinds = row_kinds(*menu->widget);
        EXPECT_EQ(kinds, dungeon ? "d,d,d,d,d,d,d,d,d,d" : "d,d,d,d,d,d,d,d,d,d,41") << dungeon;
        const auto& close = menu->widget->buttons[widget::menu::menu_t::close_slot];
        // The button must be there in the dungeon and missing outside, so its presence is compared
        // with the flag itself.
        ASSERT_EQ(close != nullptr, dungeon);
        if (close) { EXPECT_EQ(close->value.int64(), 41); }
        // Outside, the page needs one line more than its ten records.
        EXPECT_EQ(menu->plugin->visible_rows(), dungeon ? 10 : 11);
        (void)menu->plugin->flip_page(1, false);
        // The second page holds the eleventh record. Outside the dungeon the exit row is there
        // again, so the list can be left from either page.
        EXPECT_EQ(row_kinds(*menu->widget), dungeon ? "d" : "d,41");
        menu.reset();
        camp_process().release_body();
    }
}

// The stored view and the page number both point at a page that no longer exists after the
// rebuild, and both have to be brought back into range.
TEST_F(ItemLike, TheCursorLandsOnTheNewLastRowAfterTheLastPageShrinks) {
    settings::Settings().BtlSortMode = 0;
    system_t* s = open_in(false);
    fill_belongings(11);
    auto menu = open_belongings(*s);
    (void)menu->plugin->flip_page(1, false);
    ASSERT_EQ(menu->plugin->page(), 1);
    // Stores the view while the second page is shown, so that the rebuild starts from a position
    // on the page about to vanish.
    menu->store = menu_metrics(*menu, menu->widget.get());
    // The only record of the last page goes elsewhere.
    data::items_mut().records.pop_back();
    menu->rebuild();
    // The stored view is applied by hand, as this test runs no frames.
    menu->widget->apply_stored_view();
    EXPECT_EQ(menu->plugin->pages(), 1);
    // Ten records are left on one page, in rows 0 to 9, so the cursor stands on the last of them.
    EXPECT_EQ(menu->widget->list().cursor.row, 9);
}

TEST_F(ItemLike, AShortcutKeyRegistersOnlyIdentifiedItems) {
    settings::Settings().BtlSortMode = 0;
    system_t* s = open_in(false);
    data::item_t unknown = record(kPotion);
    // The same bits as in the row test: both identification bits cleared, then 0x08 alone set.
    unknown.flags = (unknown.flags & ~0x18u) | 0x08u;
    struct Case {
        data::item_t item;
        const char* sound;
        size_t registrations;
    };
    // The unidentified potion gets the refusal sound and no registration, the identified one the
    // accepting sound and one registration.
    const Case cases[] = {{unknown, "se003", 0}, {record(kPotion), "se001", 1}};
    for (const Case& c : cases) {
        data::items_mut().records = {c.item};
        fakes.registrations.clear();
        sound.played.clear();
        auto menu = open_belongings(*s);
        // Set after the list is open, so the key reaches the list as input and plays no part in
        // its opening.
        fakes.shortcut_key = 3;
        advance_info in;
        in.accept_input = 1;
        menu->input(in);
        // The input is used up in both cases: a refused registration must not let the same press
        // go on to do something else.
        EXPECT_EQ(in.accept_input, 0);
        EXPECT_EQ(sound.played, (std::vector<std::string>{c.sound}));
        ASSERT_EQ(fakes.registrations.size(), c.registrations);
        // A registration is the pair of shortcut key and item kind.
        if (c.registrations) { EXPECT_EQ(fakes.registrations[0], (std::pair<int32_t, int32_t>{3, kPotion})); }
        // Without a shortcut key the input passes on.
        fakes.shortcut_key = -1;
        in.accept_input = 1;
        menu->input(in);
        EXPECT_EQ(in.accept_input, 1);
        menu->close_all();
    }
}

// The result decides whether the list stays: -2 and 2 both close it, 0 keeps it open.
TEST_F(ItemLike, LeavingAppliesTheLeaveResultWithMinusTwoClosing) {
    struct Case {
        int32_t leave;
        bool open_after;
    };
    for (const Case c : {Case{-2, false}, Case{0, true}, Case{2, false}}) {
        system_t* s = open_in(false);
        fill_belongings(1);
        auto menu = open_list(*s, std::make_unique<exit_plugin_t>(s, c.leave));
        advance_info in;
        in.accept_input = 1;
        menu->cancel(in, false);
        // The cancel is consumed even when the list stays open.
        EXPECT_EQ(in.accept_input, 0);
        EXPECT_EQ(menu->suicider::node_t::owner() != nullptr, c.open_after) << c.leave;
        menu.reset();
        camp_process().release_body();
    }
}

TEST_F(ItemLike, ADisabledRowOrCommandRefusesAndKeepsTheMenu) {
    system_t* s = open_in(false);
    fill_belongings(1);
    auto menu = open_belongings(*s);
    advance_info in;
    in.accept_input = 1;
    const auto row = std::make_shared<belongings_item_data_t>(s, record(kPotion), 0);
    // The second member of the boxed value says whether the entry is enabled; here both a data row
    // and a command carry false, and both must take the same way out.
    menu->decide(nullptr, any::CAny::boxed(data_value_t{row, false}), in, false);
    menu->decide(nullptr, any::CAny::boxed(command_value_t{43, false}), in, false);
    // Two refusals and no other sound: neither decision got as far as acting.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003", "se003"}));
    EXPECT_NE(menu->suicider::node_t::owner(), nullptr);
    EXPECT_EQ(menu->widget->style_value, 18);
}

}  // namespace
}  // namespace dunvel::camp::testing

namespace dunvel::camp::testing {
namespace {

// A row submenu whose rows are text ids; its decision is the test's.
class id_submenu_t final : public itemlike_submenu_ex {
public:
    // The base class cannot build the rows itself, because during its constructor the override
    // below is not yet in force. The derived constructor therefore calls rebuild as its own first
    // step.
    id_submenu_t(const std::weak_ptr<node_t>& self, system_t& s, const lineage_t& lineage, const itemlike_data_t& row)
        : itemlike_submenu_ex(self, s, lineage, row) {
        rebuild();
    }
    void rebuild() override {
        std::shared_ptr<menu_widget_t> out;
        // build hands the callback the widget to fill. The values 34 and 39 are what decide_id
        // gets when one of the rows is chosen.
        build(out, [](menu_widget_t& w, store_t&) {
            w.add_text_row("Use", any::CAny(int64_t(34)));
            w.add_text_row("Save", any::CAny(int64_t(39)));
        });
    }
    int32_t decide_id(int32_t id, advance_info&, bool) override {
        // Logged before the answer is given, so a test can see that the decision arrived whatever
        // result it set.
        ids.push_back(id);
        return result;
    }
    int32_t result = 0;
    std::vector<int32_t> ids;
};

// A list whose shortcut keys pick rows by number.
class picking_plugin_t final : public belongings_plugin_t {
public:
    // As in exit_plugin_t, the virtual base is constructed here by the most derived class.
    explicit picking_plugin_t(system_t* s) : itemlike_plugin_t(s), belongings_plugin_t(s, 33) {}
    // Registering is switched off and picking switched on, so a shortcut key chooses a row instead
    // of assigning the item to the key.
    bool number_registers() override { return false; }
    bool number_picks() override { return true; }
};

using ItemLikeMore = ItemLike;

TEST_F(ItemLikeMore, ASubmenuResultOutsideZeroToSixShowsTheRowsRefusal) {
    system_t* s = open_in(false);
    belongings_item_data_t row(s, record(kPotion), 0);
    struct Case {
        int32_t result;
        bool open_after;
        size_t notices;
    };
    // 0 keeps the submenu open in silence and 2 closes it. 9 lies outside the range 0 to 6, so the
    // submenu stays open and one notice is shown.
    for (const Case c : {Case{0, true, 0}, Case{2, false, 0}, Case{9, true, 1}}) {
        fakes.notices.clear();
        auto menu = open_menu<id_submenu_t>(*s, {}, row);
        EXPECT_EQ(menu->row->key(), row.key()) << "the submenu keeps its own copy of the row";
        // Set after the opening and before the decision, since the result is a plain field that
        // decide_id reads when it is called.
        menu->result = c.result;
        advance_info in;
        in.accept_input = 1;
        menu->decide(nullptr, any::CAny(int64_t(39)), in, false);
        EXPECT_EQ(menu->ids, (std::vector<int32_t>{39}));
        EXPECT_EQ(menu->suicider::node_t::owner() != nullptr, c.open_after) << c.result;
        ASSERT_EQ(fakes.notices.size(), c.notices) << c.result;
        // The text names the chosen row: 39 is the row labelled Save.
        if (c.notices) { EXPECT_EQ(fakes.notices[0].text, "Save refused"); }
        menu->close_all();
    }
}

TEST_F(ItemLikeMore, OrganisingKeepsTheViewAndGreensTheOrganiseRow) {
    system_t* s = open_in(false);
    fill_belongings(3);
    auto menu = open_belongings(*s);
    // Calls the sorting directly instead of choosing the row, so the test sees what organising
    // does to the view by itself.
    menu->organize(nullptr);
    EXPECT_EQ(fakes.organised, 1);
    D3DCOLOR colour = 0;
    // Returning true makes the walk go on to the next row. If there were no organise row, colour
    // would stay 0 and the check below would fail.
    menu->widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
        if (v.kind() == any::CAny::kInt64 && v.int64() == 49) colour = label.colour_of(0);
        return true;
    });
    // As an ARGB value this is opaque, with red 0x40, green 0xFF and blue 0x80.
    EXPECT_EQ(colour, 0xFF40FF80u);
    // The rows follow the new order.
    const auto texts = row_texts(*menu->widget);
    // The organise row and three records. The first record is therefore at index 1.
    ASSERT_EQ(texts.size(), 4u);
    // A row's text has its columns divided by a bar; what follows the bar is the count. The record
    // with three items now stands first.
    EXPECT_EQ(texts[1].substr(texts[1].find('|') + 1), "x3") << texts[0] << "/" << texts[1] << "/" << texts[2];
}

TEST_F(ItemLikeMore, TheBalloonIsHeldWhileTheListLivesAndBlurredInTheDungeon) {
    settings::Settings().BtlSortMode = 0;
    for (const bool dungeon : {false, true}) {
        system_t* s = open_in(dungeon);
        auto balloon = std::make_shared<counting_balloon_t>();
        // Put in before the list opens, so that what the opening itself shows is counted too.
        s->balloon_viewer = balloon;
        fill_belongings(1);
        auto menu = open_belongings(*s);
        auto held = balloon->held();
        // The cursor's row shows its item status page too (a page left by an
        // earlier announcement waits in the core's deferred releases).
        std::sort(held.begin(), held.end());
        // unique drops equal neighbours only, so it depends on the sort before it. What remains is
        // the set of things held, however often each was announced.
        held.erase(std::unique(held.begin(), held.end()), held.end());
        EXPECT_EQ(held, dungeon ? (std::vector<std::string>{"blur 0", "show", "status 33554434 0"})
                                : (std::vector<std::string>{"show", "status 33554434 0"}))
            << dungeon;
        // The own rows ask the balloon for their help.
        std::vector<std::shared_ptr<void>> extras;
        // A null value stands for no row at all and has to be accepted as well; the organise row
        // after it is what asks for the help.
        menu->on_row(nullptr, extras);
        const any::CAny organise(int64_t(49));
        menu->on_row(&organise, extras);
        EXPECT_EQ(balloon->given.back(), "help 49");
        // Handles collected in extras could keep balloon entries held, so they are dropped before
        // the balloon is checked at the end.
        extras.clear();
        menu->close_all();
        menu.reset();
        camp_process().release_body();
        // Checked after the list and its camp are both gone: nothing they held, the dungeon's blur
        // included, may outlive them.
        EXPECT_TRUE(balloon->held().empty()) << dungeon;
    }
}

TEST_F(ItemLikeMore, WithAutomaticOrganisingAPlayerSwitchOrganisesAgain) {
    settings::Settings().BtlSortMode = 3;
    system_t* s = open_in(false);
    fill_belongings(2);
    auto menu = open_belongings(*s);
    // Setting 3 has already organised once while the list was opening.
    EXPECT_EQ(fakes.organised, 1);
    s->notify_switch_player(1);
    EXPECT_EQ(fakes.organised, 2);
    // On request only, a switch just announces the cursor again.
    settings::Settings().BtlSortMode = 2;
    // The setting is changed while the list is open and counts from the next switch on, so the
    // number of sorts stays at 2.
    s->notify_switch_player(0);
    EXPECT_EQ(fakes.organised, 2);
}

TEST_F(ItemLikeMore, AChildThatCannotOpenLeavesTheParentsViewAndTheInput) {
    system_t* s = open_in(false);
    fill_belongings(21);
    auto menu = open_belongings(*s);
    // A copy by value, since the store itself is what a failed opening might change.
    const menu_node_t::store_t before = menu->store;
    advance_info in;
    in.accept_input = 1;
    EXPECT_FALSE(open_itemlike_menu(*menu, nullptr, in));
    EXPECT_EQ(in.accept_input, 1);
    EXPECT_EQ(menu->store.cursor, before.cursor);
    // The scroll is not compared with the copy, because NaN is not equal to itself.
    EXPECT_TRUE(std::isnan(menu->store.scroll));
    // The refusal is the one sound played since the list opened.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    // The widget's third input flag is never asked of the menu.
    EXPECT_EQ(menu->widget->on_filter(4, false, false, true), 0);
    EXPECT_EQ(menu->plugin->page(), 0);
    // The same input without the third flag reaches the list: it flips from page 0 to page 1 and
    // is used up.
    EXPECT_EQ(menu->widget->on_filter(4, false, false, false), -1);
    EXPECT_EQ(menu->plugin->page(), 1);
}

TEST_F(ItemLikeMore, AShortcutKeyPicksTheRowWithItsNumber) {
    settings::Settings().BtlSortMode = 0;
    system_t* s = open_in(false);
    fill_belongings(2);
    auto menu = open_list(*s, std::make_unique<picking_plugin_t>(s));
    // There are two records, so key 1 finds a row and key 5 does not. Both use the input up.
    for (const int32_t key : {1, 5}) {
        sound.played.clear();
        fakes.shortcut_key = key;
        advance_info in;
        in.accept_input = 1;
        menu->input(in);
        EXPECT_EQ(in.accept_input, 0);
        // Row 1 is a plain belongings row, whose choice does nothing; row 5 does not exist.
        EXPECT_EQ(sound.played, key == 1 ? std::vector<std::string>{} : std::vector<std::string>{"se003"}) << key;
    }
}

}  // namespace
}  // namespace dunvel::camp::testing
