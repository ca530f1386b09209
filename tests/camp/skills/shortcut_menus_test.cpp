// The shortcut slots, the register menu with its viewer, the three skill
// lists and the shortcuts menu: registration rules and key switching, the
// viewer's lines, the lists' values and usability, and what each kind of
// shortcut row shows and does.
#include "camp/skills/shortcut_register.h"
#include "camp/skills/shortcuts_menu.h"
#include "camp/skills/skill_menus.h"
#include "data/table_fixtures.h"
#include "data/floor_tables.h"
#include "data/valets.h"
#include "itemlike_fixture.h"
#include "script/host/script_vars.h"
#include "ui/font_text.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>

namespace dunvel::camp::testing {
namespace shortcut_menus_test {

// Runs the shortcut slots and the menus around them against a scripted dungeon interface, so each
// test decides which skills exist and whether they can be used. The fixture writes small text
// tables, asks for them to be reloaded and sets the player; a test then fills slots, opens the
// camp with open(), builds menus on the returned system and calls decide, input or refresh
// directly. Results are read from the slots, the rows' texts and colours, the sounds played and
// the calls the interface recorded. Slots, tables and script variables are global, so what a test
// needs must be set before the menu that reads it is built.
constexpr int32_t kOwner = 10;
// The text table keys names by the same ids in decimal: 0x10000003 is 268435459, whose text is
// "Slash".
constexpr int32_t kSlash = 0x10000003, kHeal = 0x10000004, kBig = 0x10000005, kWarp = 0x10000006;
constexpr int32_t kFireDevil = 0x12000001;
// This id has no entry in the text table below, and the tests use it as an item without a unit
// row.
constexpr int32_t kNoRow = 0x2000099;

// Skill rows: the cost at 4, the rate at 6, flag bytes 80, 82 (0x20 repos)
// and 84 (0x80 basic).
inline const std::string kSkillRows = std::string(
    "id:i32 mp:i8 :pad[1] rate:i16 :pad[72] f80:u8 :pad[1] f82:u8 :pad[1] f84:u8 :pad[3]\n") +
    "0x10000001 0 0 0 0 0\n"
    "0x10000003 3 0 0 0 0x80\n"
    "0x10000004 5 0 0 0 0\n"
    "0x10000005 127 0 0 0 0\n"
    "0x10000006 2 0 0 0x20 0\n"
    "0x1000002c 4 0 0 0 0\n"
    "0x12000001 0 30 0 0 0\n";

// Group "0" holds the menu words and group "1" the names by id. Keys 76, 77 and 41 are also the
// choice numbers the tests pass to the register menu and its viewer.
inline constexpr const char* kShortcutTexts = R"json({
  "0": {"36": "Skills", "37": "Deviltry", "41": "Back", "48": "Shortcuts", "58": "Repos", "76": "Set for %s",
        "77": "Clear for %s", "102": "-----", "124": "Page", "127": "Empty", "133": "Fixed", "164": "All MP",
        "189": "Shortcuts", "191": "%d of %d", "192": "Page %d of %d"},
  "1": {"10": "Aki", "33554434": "Potion", "33554436": "Stone", "33554448": "Sword", "268435457": "Basic",
        "268435459": "Slash", "268435460": "Heal", "268435461": "Big", "268435462": "Warp",
        "268435500": "Summon", "301989889": "Fire", "554696705": "Hina"}
})json";

// The item actions of a dungeon the test scripts.
class scripted_io_t final : public dungeon_io_t {
public:
    // Each entry is built on a pointer to the stored bytes, so the bytes have to stay where they
    // are while skills are added.
    data::skill_list_t player_skill_entries() override {
        // Counts the fetches, so a test can tell a kept list from one that is asked for again.
        ++skill_lists;
        data::skill_list_t out;
        for (const auto& bytes : entries) out.push_back({info::skill_entry_t(bytes.data()), 0, 1});
        return out;
    }
    // One switch answers for every skill; the id is ignored.
    bool can_use_skill(int32_t) override { return skills_usable; }
    // Records the id and returns whatever skill_result holds, which is -1 unless a test changes
    // it.
    result_id use_skill(int32_t id, int32_t) override {
        used_skills.push_back(id);
        return skill_result;
    }
    bool can_use_belonging(int32_t) override { return true; }
    // Records the belonging's index, not its item id, so a test can see which of several equal
    // stacks was chosen.
    result_id use(int32_t index, int32_t, const void*, const void*) override {
        used_items.push_back(index);
        return 1;
    }

    // Writes the id into the first four of twelve bytes, lowest byte first: 0x10000003 becomes 03
    // 00 00 10. The other eight bytes stay zero.
    void add_skill(int32_t id) {
        std::array<uint8_t, 12>& bytes = entries.emplace_back();
        bytes.fill(0);
        for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(uint32_t(id) >> (8 * i));
    }

    // A deque keeps its existing elements in place when it grows at the end, so pointers given out
    // for earlier entries survive another add_skill. A vector could move them.
    std::deque<std::array<uint8_t, 12>> entries;
    bool skills_usable = false;
    result_id skill_result = -1;
    std::vector<int32_t> used_skills, used_items;
    int skill_lists = 0;
};

class ShortcutMenus : public itemlike_fixture {
protected:
    void SetUp() override {
        itemlike_fixture::SetUp();
        folder.write("btSkill", datatest::fld_file(kSkillRows));
        folder.write("btText", datatest::document(kShortcutTexts));
        // The tables are written before the reload is requested, so a reload at any later moment
        // finds the new rows.
        info::skill_table().request_reload();
        btText::reset();
        btText::register_with_data();
        // Integer value 0 says who the player is. It has to be set before the camp opens; the test
        // for another player puts kMember here instead.
        data::set_ivalue(0, kOwner);
        io->in_dungeon = false;
    }
    void TearDown() override {
        // One test raises the difficulty to 1, so it goes back to 0, and both tables are asked to
        // reload so that rows written here do not stay loaded for later tests.
        SetScriptVar("Difficulty", 0);
        info::difficulty_table().request_reload();
        info::skill_table().request_reload();
        itemlike_fixture::TearDown();
    }

    system_t* open() {
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a pointer.
        EXPECT_EQ(camp_process().launch([&] { return make_system(facility, io); }), 1);
        return current_camp();
    }
    std::shared_ptr<itemlike_menu_t> open_list(system_t& s, std::unique_ptr<itemlike_plugin_t> plugin) {
        return make_itemlike_menu(s, {}, std::move(plugin));
    }
    // Collects the label colours from top to bottom; the callback returns true so that the walk
    // goes on to the next row.
    static std::vector<D3DCOLOR> colours(menu_widget_t& w) {
        std::vector<D3DCOLOR> out;
        w.for_each_row([&](const any::CAny&, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            out.push_back(label.color);
            return true;
        });
        return out;
    }
    // Rows whose value is of another type are passed over, so the result can be shorter than the
    // list on screen. The pairs are copies: after a refresh they must be collected again to see a
    // changed usable flag.
    static std::vector<data_value_t> data_rows(itemlike_menu_t& list) {
        std::vector<data_value_t> out;
        list.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item&, menu2::CMenu2Item*) {
            if (v.holds<data_value_t>()) out.push_back(*v.get<data_value_t>());
            return true;
        });
        return out;
    }
    // Input that a menu may still act on. A menu that takes it sets accept_input to 0, so a new
    // one is needed for the next decision.
    static advance_info fresh_input() {
        advance_info in;
        in.accept_input = 1;
        return in;
    }
    // The void pointer was made from a draw::node_t, so it is cast back to that type first and
    // only then down to the text. Neither cast checks anything: the line must be a font_text_t and
    // not null.
    static std::string line_text(const std::shared_ptr<void>& line) {
        return static_cast<widget::font_text_t*>(static_cast<draw::node_t*>(line.get()))->text.str();
    }
    static D3DCOLOR line_colour(const std::shared_ptr<void>& line) {
        return static_cast<widget::font_text_t*>(static_cast<draw::node_t*>(line.get()))->color;
    }

    // Shared with the system that open() makes, so a test can change the skills or the usable
    // switch while the camp is running.
    std::shared_ptr<scripted_io_t> io = std::make_shared<scripted_io_t>();
};

// ---- register menu

TEST_F(ShortcutMenus, TheRegisterMenuGreysWhatCannotChangeAndStartsOnWhatCan) {
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<belongings_plugin_t>(s, 33));
    ASSERT_TRUE(list && list->widget);
    constexpr D3DCOLOR white = 0xFFFFFFFF, grey = 0xFF808080;
    // The three colours belong to set, clear and back, in that order. Clear is white only when the
    // slot already holds the offered entry. The cursor goes to the first row that can be chosen,
    // as in the first case where set is grey and it starts on 1; when set and clear are both grey
    // it stays on 0.
    struct Case {
        const char* what;
        shortcut_entry_t held, offered;
        std::vector<D3DCOLOR> colours;
        int32_t cursor;
    };
    const Case cases[] = {
        {"already there", {kPotion, 0}, {kPotion, 0}, {grey, white, white}, 1},
        {"another entry", {kStone, 0}, {kPotion, 0}, {white, grey, white}, 0},
        {"equipment the owner cannot wear", {0, 0}, {kSword, 3}, {grey, grey, white}, 0},
        {"item without unit row", {0, 0}, {kNoRow, 0}, {white, grey, white}, 0},
        {"skill outside the owner's master record", {0, 0}, {kHeal, 0}, {grey, grey, white}, 0},
        {"skill of the owner's master record", {0, 0}, {kSlash, 0}, {white, grey, white}, 0},
    };
    // The owner's master record lists kSlash and not kHeal, which is the whole difference between
    // the last two cases.
    folder.write("btMaster", datatest::fld_file(datatest::master_fields() +
                                                datatest::master_row(kOwner, {{kSlash, 1, 99}}) + "\n"));
    info::master_table().request_reload();
    for (const Case& c : cases) {
        // The slot is filled before the menu opens, because the rows are coloured by comparing the
        // held entry with the offered one.
        ASSERT_TRUE(set_shortcut_slot(4, c.held));
        auto menu = open_register_shortcut_menu(*list, 4, c.offered);
        ASSERT_TRUE(menu && menu->widget) << c.what;
        EXPECT_EQ(colours(*menu->widget), c.colours) << c.what;
        menu->widget->apply_stored_view();
        EXPECT_EQ(menu->widget->cursor_row(), c.cursor) << c.what;
        menu->close_all();
        // close_all ends the chain of menus the old list belonged to, so the next case starts from
        // a new list.
        list = open_list(*s, std::make_unique<belongings_plugin_t>(s, 33));
    }
    // The shared TearDown does not reload this table, so the test asks for it itself.
    info::master_table().request_reload();
}

TEST_F(ShortcutMenus, RegisteringReplacesWithoutAskingAndFlagsTheSectionChanged) {
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<belongings_plugin_t>(s, 33));
    // The slot starts with another entry, so the decision below has something to replace.
    ASSERT_TRUE(set_shortcut_slot(9, {kStone, 0}));
    // Set to 1 by hand so that the drop to 0 can only come from the registration.
    data::kdl_shortcuts_get().blob_valid = 1;
    auto menu = open_register_shortcut_menu(*list, 9, {kPotion, 0});
    ASSERT_TRUE(menu && menu->viewer);
    // Slot index 9 is labelled 0, in the viewer as in the title.
    const auto line = menu->viewer->preview(76);
    EXPECT_EQ(line_text(line), "0 Potion");
    EXPECT_EQ(line_colour(line), shortcut_viewer_t::preview_colour);
    sound.played.clear();
    advance_info in = fresh_input();
    menu->decide(nullptr, any::CAny::boxed(std::pair<int32_t, int32_t>{76, kOwner}), in, false);
    EXPECT_EQ(shortcut_slot(9), (shortcut_entry_t{kPotion, 0}));
    EXPECT_EQ(data::kdl_shortcuts_get().blob_valid, 0) << "the next save encodes the section again";
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    // The test's own shared pointer keeps the menu object alive after it closes, which is why its
    // widget can still be read.
    EXPECT_EQ(menu->widget, nullptr) << "the menu closed";

    // Removing from a slot that holds something else is refused.
    auto again = open_register_shortcut_menu(*list, 3, {kPotion, 0});
    sound.played.clear();
    in = fresh_input();
    // Slot 3 was never filled, so the potion is not there to remove: the other sound plays and the
    // slot stays empty.
    again->decide(nullptr, any::CAny::boxed(std::pair<int32_t, int32_t>{77, kOwner}), in, false);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se003"});
    EXPECT_EQ(shortcut_slot(3), (shortcut_entry_t{0, 0}));
    // And a removal where it is there empties the slot.
    auto remove = open_register_shortcut_menu(*list, 9, {kPotion, 0});
    in = fresh_input();
    remove->decide(nullptr, any::CAny::boxed(std::pair<int32_t, int32_t>{77, kOwner}), in, false);
    EXPECT_EQ(shortcut_slot(9), (shortcut_entry_t{0, 0}));
}

TEST_F(ShortcutMenus, AnotherShortcutKeyMovesTheEditingAndItsOwnKeyDoesNothing) {
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<belongings_plugin_t>(s, 33));
    auto menu = open_register_shortcut_menu(*list, 2, {kPotion, 0});
    ASSERT_TRUE(menu);
    // Key 2 is the slot being edited, so the menu leaves the input for others.
    fakes.shortcut_key = 2;
    advance_info in = fresh_input();
    menu->input(in);
    EXPECT_EQ(in.accept_input, 1) << "the edited slot's key passes on";
    EXPECT_NE(menu->widget, nullptr);

    fakes.shortcut_key = 5;
    sound.played.clear();
    // The same input serves again, because the ignored key left accept_input at 1.
    menu->input(in);
    EXPECT_EQ(in.accept_input, 0);
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    EXPECT_EQ(menu->widget, nullptr) << "the old menu closed";
    const auto& focus = menu_focus_stack();
    ASSERT_FALSE(focus.empty());
    // The focus stack holds weak pointers, and the locked one is gone at the end of this line. The
    // raw pointer stays good only because the new menu is owned elsewhere.
    auto* moved = dynamic_cast<register_shortcut_menu_t*>(focus.back().lock().get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->slot, 5);
    EXPECT_EQ(moved->entry, (shortcut_entry_t{kPotion, 0}));
}

// ---- viewer

TEST_F(ShortcutMenus, TheViewerListsOnlyForTheOwnerAndPreviewsTheEditedSlot) {
    system_t* s = open();
    // The id 11 is not kOwner, so no slot lines are made and there is nothing to preview.
    auto other = pre_shared::make<shortcut_viewer_t>(*s, 621, 360, 11, 0, shortcut_entry_t{kPotion, 0});
    EXPECT_EQ(other->nodes.size(), 3u) << "root, box and title only";
    EXPECT_EQ(other->preview(76), nullptr);

    ASSERT_TRUE(set_shortcut_slot(0, {kPotion, 0}));
    auto viewer = pre_shared::make<shortcut_viewer_t>(*s, 621, 360, kOwner, 1, shortcut_entry_t{kStone, 0});
    // Root, box and title make three nodes, and the other nine are the ten slots without the
    // edited one, which is drawn by preview instead.
    ASSERT_EQ(viewer->nodes.size(), 12u);
    const auto first = std::static_pointer_cast<void>(viewer->nodes[3]);
    EXPECT_EQ(line_text(first), "1 Potion");
    // The edited slot has index 1 and is skipped, so the node after "1 Potion" is the slot with
    // index 2, labelled 3.
    const auto empty = std::static_pointer_cast<void>(viewer->nodes[4]);
    EXPECT_EQ(line_text(empty), "3 -----");
    EXPECT_EQ(line_colour(empty), shortcut_viewer_t::line_colour);
    struct Case {
        int32_t choice;
        const char* text;
        D3DCOLOR colour;
    };
    // Choice 76 shows the slot as it would be after setting, 77 as it would be after clearing. Any
    // stay on back, 41, shows what the slot holds now, in the ordinary line colour; here that is
    // empty.
    const Case cases[] = {{76, "2 Stone", shortcut_viewer_t::preview_colour},
                          {77, "2 -----", shortcut_viewer_t::preview_colour},
                          {41, "2 -----", shortcut_viewer_t::line_colour}};
    for (const Case& c : cases) {
        const auto line = viewer->preview(c.choice);
        EXPECT_EQ(line_text(line), c.text) << c.choice;
        EXPECT_EQ(line_colour(line), c.colour) << c.choice;
    }
}

// ---- skill lists

TEST_F(ShortcutMenus, SkillValuesFollowCostsAndTheDifficulty) {
    io->add_skill(kSlash);
    io->add_skill(kBig);
    // This id has neither a skill row nor a text, so it lists with an empty name and a cost of 0.
    io->add_skill(0x10000077);
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<skill_menu_t::plugin_t>(s));
    ASSERT_TRUE(list && list->widget);
    // Slash costs 3 and shows it as a number, while Big, with 127 in its row, shows the words of
    // text 164.
    EXPECT_EQ(row_texts(*list->widget), (std::vector<std::string>{"Slash|3", "Big|All MP", "|0", "Back"}));
    const auto rows = data_rows(*list);
    EXPECT_EQ(rows[0].first->key(), (std::pair<int32_t, int32_t>{basic_skill_id, 0})) << "the basic skill bit";
    EXPECT_EQ(rows[1].first->key(), (std::pair<int32_t, int32_t>{kBig, 0}));
    // In the camp nothing can be used and a plain skill is refused.
    for (const auto& row : rows) EXPECT_FALSE(row.second);
    advance_info in = fresh_input();
    EXPECT_EQ(rows[1].first->decide(*list, nullptr, in, false), -1);

    folder.write("btDifficulty", datatest::fld_file(std::string(datatest::kDifficultyFields) + "1 2\n"));
    info::difficulty_table().request_reload();
    // The difficulty row, the reload and the variable all have to be in place before refresh,
    // which is what works out the costs again. With them even Big shows 0 instead of "All MP".
    SetScriptVar("Difficulty", 1);
    list->refresh();
    EXPECT_EQ(row_texts(*list->widget), (std::vector<std::string>{"Slash|0", "Big|0", "|0", "Back"}));
}

TEST_F(ShortcutMenus, ListsShowAtMostFifteenRowsAndReposNeedsAnActiveValet) {
    system_t* s = open();
    // Fourteen skills and the back row make exactly 15. In the dungeon there is no back row and 14
    // remain; with two more skills the 16 rows are cut to 15.
    for (int i = 0; i < 14; ++i) io->add_skill(kHeal);
    skill_menu_t::plugin_t plugin(s);
    EXPECT_EQ(plugin.visible_rows(), 15) << "the back row takes one";
    io->in_dungeon = true;
    skill_menu_t::plugin_t dungeon(s);
    EXPECT_EQ(dungeon.visible_rows(), 14);
    io->add_skill(kHeal);
    io->add_skill(kHeal);
    // A new plugin is made after the skills are added, since one that has already fetched its list
    // would not see them.
    skill_menu_t::plugin_t many(s);
    EXPECT_EQ(many.visible_rows(), 15);
    // The list is fetched once per player.
    const int fetched = io->skill_lists;
    (void)many.visible_rows();
    EXPECT_EQ(io->skill_lists, fetched);

    io->skills_usable = true;
    auto repos = open_list(*s, std::make_unique<repos_menu_t::plugin_t>(s));
    ASSERT_TRUE(repos && repos->widget);
    auto rows = data_rows(*repos);
    ASSERT_EQ(rows.size(), 1u);
    // Warp was never added to the player's skills; it is the table row that carries the 0x20 flag.
    EXPECT_EQ(rows[0].first->name().str(), "Warp");
    EXPECT_FALSE(rows[0].second);
    data::int_set_cache_get(data::int_set_section::avalet).value.insert(kMember);
    // The usable flag is stored with the row when the list is built, so the new valet shows only
    // after a refresh.
    repos->refresh();
    rows = data_rows(*repos);
    EXPECT_TRUE(rows[0].second);
}

// ---- shortcuts menu

TEST_F(ShortcutMenus, AnotherPlayerSeesTenEmptyRefusedRows) {
    data::set_ivalue(0, kMember);
    // The slot really holds a potion, so the empty first row comes from who the player is and not
    // from an empty slot.
    ASSERT_TRUE(set_shortcut_slot(0, {kPotion, 0}));
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<shortcuts_menu_t::plugin_t>(s, 0));
    ASSERT_TRUE(list && list->widget);
    const auto rows = data_rows(*list);
    ASSERT_EQ(rows.size(), 10u);
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.push_back(row.first->name().str());
        EXPECT_FALSE(row.second);
        advance_info in = fresh_input();
        EXPECT_EQ(row.first->decide(*list, nullptr, in, false), -1);
    }
    EXPECT_EQ(names.front(), "1 {00}-----");
    EXPECT_EQ(names[8], "9 {00}-----");
    // The tenth row is labelled 0, like the key, not 10.
    EXPECT_EQ(names.back(), "0 {00}-----");
}

TEST_F(ShortcutMenus, SkillShortcutsShowTheBasicSkillAndTheSummonedValet) {
    data::valets_mut()[kMember] = data::valet_t{};
    ASSERT_TRUE(set_shortcut_slot(0, {basic_skill_id, 0}));
    // The second number of a summon entry picks the valet, so the row is named "Hina" and not
    // "Summon".
    ASSERT_TRUE(set_shortcut_slot(1, {skill_menu_t::summon_skill, kMember}));
    ASSERT_TRUE(set_shortcut_slot(2, {kFireDevil, 0}));
    ASSERT_TRUE(set_shortcut_slot(3, {kNoRow, 0}));
    system_t* s = open();
    // The rows are built anew on every call, so skills added between two calls are taken into
    // account.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& row : shortcut_rows(s)) out.push_back(row->name().str());
        return out;
    };
    std::vector<std::string> got = names();
    EXPECT_EQ(got[0], "1 {00}Basic") << "no basic skill: the id's own name";
    EXPECT_EQ(got[1], "2 {00}Hina");
    EXPECT_EQ(got[2], "3 {00}Fire");
    EXPECT_EQ(got[3], "4 {00}-----") << "an item without unit row lists as empty";
    io->add_skill(kHeal);
    // Heal is added first but lacks the 0x80 flag, so the name "Slash" shows that the flag decides
    // and not the order.
    io->add_skill(kSlash);
    got = names();
    EXPECT_EQ(got[0], "1 {00}Slash");
}

TEST_F(ShortcutMenus, SkillRowsFollowTheirShownFlag) {
    system_t* s = open();
    io->skills_usable = true;
    using skill_row = shortcuts_menu_t::skill_data_t<skill_menu_t>;
    using repos_row = shortcuts_menu_t::skill_data_t<repos_menu_t>;
    using summon_row = shortcuts_menu_t::skill_data_t<summon2_menu_t>;

    // Not the player's: never available and nothing shown, whatever it is.
    const skill_row hidden(1, false, s, kHeal);
    EXPECT_FALSE(hidden.enabled());
    std::vector<std::shared_ptr<void>> extras;
    hidden.on_cursor(extras);
    EXPECT_TRUE(extras.empty());
    EXPECT_EQ(hidden.name().str(), "1 {00}Heal");
    // The copy is made through the base type; the cast and the three fields check that it is still
    // a skill row with its shown flag, label and skill.
    const auto copy = hidden.clone();
    auto* cloned = dynamic_cast<const skill_row*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_FALSE(cloned->has);
    EXPECT_EQ(cloned->label, 1);
    EXPECT_EQ(cloned->skill, kHeal);

    const skill_row shown(2, true, s, kHeal);
    EXPECT_TRUE(shown.enabled());
    // The row asks the interface each time enabled() is called, so the same object changes its
    // answer.
    io->skills_usable = false;
    EXPECT_FALSE(shown.enabled());
    // The summoning skill opens its list without asking the interface.
    const skill_row summoner(3, true, s, skill_menu_t::summon_skill);
    EXPECT_TRUE(summoner.enabled());

    // Repositioning needs an active valet even when the skill is usable.
    io->skills_usable = true;
    // No valet has been made active in this test, so the usable skill alone is not enough.
    const repos_row repos(4, true, s, kWarp);
    EXPECT_FALSE(repos.enabled());
    // A summon without its skill is never available.
    const summon_row summon(5, true, s, kMember, 0, info::skillinf_t());
    EXPECT_FALSE(summon.enabled());
}

TEST_F(ShortcutMenus, AConsumableIsUsedFromItsSmallestStackAndClosesTheCamp) {
    // The stacks hold 5, 2 and 3, so the smallest is at index 1. Being neither first nor last, it
    // cannot be picked by position.
    data::items_mut().records = {record(kPotion, 5), record(kPotion, 2), record(kPotion, 3)};
    ASSERT_TRUE(set_shortcut_slot(0, {kPotion, 0}));
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<shortcuts_menu_t::plugin_t>(s, 0));
    ASSERT_TRUE(list && list->widget);
    const auto rows = data_rows(*list);
    ASSERT_EQ(rows.size(), 10u);
    auto* held = dynamic_cast<const shortcuts_menu_t::have_data_t*>(rows[0].first.get());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->index, 1);
    EXPECT_EQ(held->state(), 5);
    EXPECT_EQ(held->name().str(), "1 {00}Potion");
    sound.played.clear();
    advance_info in = fresh_input();
    // The returned value tells the caller to close all menus, and the index recorded by the
    // interface is that of the chosen stack.
    EXPECT_EQ(held->decide(*list, nullptr, in, false), menu_node_t::close_all_menus);
    EXPECT_EQ(io->used_items, std::vector<int32_t>{1});
    EXPECT_EQ(sound.played, std::vector<std::string>{"se001"});
    EXPECT_EQ(in.accept_input, 0);
}

// The register menu makes its viewer once, beside it at (621, 360), and
// keeps it across rebuilds; the grid menu's update reaches the menu's tick
// with the frame time, and a key pressed then moves the editing.
TEST_F(ShortcutMenus, TheViewerIsMadeOnceAndTheGridsUpdateReachesTheTick) {
    system_t* s = open();
    auto list = open_list(*s, std::make_unique<belongings_plugin_t>(s, 33));
    auto menu = open_register_shortcut_menu(*list, 2, {kPotion, 0});
    ASSERT_TRUE(menu && menu->widget && menu->viewer);
    // Holding a second pointer keeps the first viewer alive through the rebuild, so a new viewer
    // could not turn up at the same address and pass the comparison.
    const std::shared_ptr<shortcut_viewer_t> viewer = menu->viewer;
    ASSERT_TRUE(viewer->root->transform);
    EXPECT_EQ(viewer->root->transform->_41, 621.0f);
    // The root lies 143 above the point it is given, at y 217, since 217 + 143 = 360.
    EXPECT_EQ(viewer->root->transform->_42 + 143.0f, 360.0f) << "the balloon's tail points at y 360";
    menu->rebuild();
    EXPECT_EQ(menu->viewer, viewer);

    menu2::CMenu2& grid = menu->widget->list();
    ASSERT_TRUE(grid.OnAdvance);
    // Calls the grid's hook directly with a frame time of 0.25, which a float holds exactly, so
    // the plain comparison below is enough.
    grid.OnAdvance(grid, 0.25);
    EXPECT_EQ(menu->last_tick, 0.25);
    EXPECT_NE(menu->widget, nullptr) << "no key, no change";
}

}  // namespace shortcut_menus_test
}  // namespace dunvel::camp::testing
