// The command menu: rows from the facility's list (disabled as minus the id,
// leaving as the close button in the dungeon), the lists behind the ids,
// refusals, save and load by the camp's owner, suspend with its interrupt
// save (asked in the screen's box too, and the refusal when nothing was
// written), the cursor kept across a list, and the opening of the menu.
#include "camp/menus/command_menu.h"
#include "engine/hook_slot.h"
#include "interface/boxes/msgbox.h"
#include "interface/boxes/msgbox_forms.h"
#include "itemlike_fixture.h"
#include "script/host/script_process.h"
#include "script/host/system_flags.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace {

// Runs the command menu over a made-up facility whose commands, views and script request the tests
// set before opening. The menu asks the facility for its commands and turns them into rows; the
// tests then hand a row's id straight to the menu's decide and look at the sounds, the focus
// stack, the recorded saves and the boxes. Questions and notices are kept as callbacks, so a test
// chooses when they are answered or closed, even after the menu has gone. Each opening first
// releases the camp before it, which ends the life of the earlier menu.
class command_facility_t final : public command_facilitator_t {
public:
    // One row as the facility reports it. The id is positive here even for a disabled command; the
    // menu itself turns it negative.
    struct command_t {
        int32_t id;
        bool enabled;
        uint32_t colour;
    };
    // Hands out null unless a test has set a status view. The money and balloon views are left
    // untouched, so the menu has to open without them.
    void make_status_viewer(std::shared_ptr<status_view_t>& out, system_t&) override { out = status; }
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
    // Notes the flag of each call and adds the commands in their stored order, which is the order
    // the rows are compared in.
    void list_commands(io_t&, bool many, const row_adder_t& add) override {
        party_flags.push_back(many);
        for (const command_t& c : commands) add(c.id, c.enabled, c.colour);
    }
    void clear_pending() override { ++cleared; }
    // A pointer means the camp belongs to a script, and the menu leaves its request there; null
    // means that there is no script to ask. The pointer leads into this object, which the fixture
    // keeps alive past the menu.
    int32_t* script_request() override { return camp_proper ? &request : nullptr; }
    std::shared_ptr<void> pending() override { return pending_lists; }

    std::shared_ptr<status_view_t> status;
    std::vector<command_t> commands;
    std::vector<bool> party_flags;
    int cleared = 0;
    bool camp_proper = false;
    int32_t request = 0;
    // Null stands for no pending lists, in which case command 35 refuses.
    std::shared_ptr<void> pending_lists;
};

// A list that every command id can open.
class plain_plugin_t final : public itemlike_plugin_t {
public:
    using itemlike_plugin_t::itemlike_plugin_t;
    string_t title() override { return string_t("plain"); }
    void fill(menu_widget_t& w, itemlike_menu_t&) override { w.add_text_row("row", any::CAny(int64_t(5))); }
};

class CommandMenu : public itemlike_fixture {
protected:
    // The default set has one disabled command, 39, and ends with 41, the one for leaving. Tests
    // that need other commands replace the list before they open the menu.
    void SetUp() override {
        itemlike_fixture::SetUp();
        commands = std::make_shared<command_facility_t>();
        commands->commands = {{34, true, 0xFFFFFF00}, {33, true, 0xFFFFFFFF}, {39, false, 0xFFFFFF00},
                              {41, true, 0xFFFFFFFF}};
    }
    void TearDown() override {
        // A test that needs a script process creates it and leaves the release to this place,
        // before the base fixture is taken down.
        if (script) script->Release();
        itemlike_fixture::TearDown();
    }
    // Releases the old camp first, since tests open the menu several times, and then takes the
    // menu from the top of the focus stack. The result is null when nothing opened or something
    // else is on top. It is a plain pointer that owns nothing, so it must not be used after the
    // camp is released or opened again.
    command_menu_t* open(bool dungeon) {
        camp_process().release_body();
        std::shared_ptr<io_t> io = dungeon ? std::shared_ptr<io_t>(std::make_shared<dungeon_io_t>()) : make_camp_io();
        EXPECT_EQ(camp_process().launch([&] { return make_system(commands, io); }), 1);
        auto& stack = menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<command_menu_t*>(stack.back().lock().get());
    }
    // Calls the decide directly, without a key or a frame, so any id can be tried, even one that
    // has no row. A menu that takes the input sets accept_input to 0, and consumed keeps that for
    // the test.
    void choose(command_menu_t& menu, int64_t id) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, any::CAny(id), in, false);
        consumed = in.accept_input == 0;
    }
    // Pairs each row's id with the colour of its label. The callback returns true to go on to the
    // next row.
    std::vector<std::pair<int64_t, D3DCOLOR>> rows(command_menu_t& menu) {
        std::vector<std::pair<int64_t, D3DCOLOR>> out;
        menu.widget->for_each_row([&](const any::CAny& v, menu2::CMenu2Item& label, menu2::CMenu2Item*) {
            out.push_back({v.int64(), label.colour_of(0)});
            return true;
        });
        return out;
    }

    std::shared_ptr<command_facility_t> commands;
    // Stays null unless a test makes one, because suspending without a script process is a case of
    // its own.
    CScriptProcess* script = nullptr;
    bool consumed = false;
};

using row_t = std::pair<int64_t, D3DCOLOR>;

TEST_F(CommandMenu, RowsCarryTheIdsAndLeavingIsTheCloseButtonInTheDungeon) {
    command_menu_t* menu = open(false);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(sound.played.empty()) << "opening is silent";
    EXPECT_EQ(menu->lineage.size(), 1u);
    // The disabled 39 was given as yellow but shows as grey under the id -39, so the disabled
    // state overrides the facility's colour.
    EXPECT_EQ(rows(*menu), (std::vector<row_t>{{34, 0xFFFFFF00}, {33, 0xFFFFFFFF}, {-39, 0xFF808080}, {41, 0xFFFFFFFF}}));
    EXPECT_EQ(commands->party_flags, (std::vector<bool>{false}));
    camp_process().release_body();

    menu = open(true);
    // In the dungeon 41 is no longer a row; its id sits on the close button instead.
    EXPECT_EQ(rows(*menu), (std::vector<row_t>{{34, 0xFFFFFF00}, {33, 0xFFFFFFFF}, {-39, 0xFF808080}}));
    ASSERT_NE(menu->widget->buttons[widget::menu::menu_t::close_slot], nullptr);
    EXPECT_EQ(menu->widget->buttons[widget::menu::menu_t::close_slot]->value.int64(), 41);
    camp_process().release_body();

    // A disabled leave command gives neither a button nor a row, so the three other rows are all
    // that is left.
    commands->commands.back().enabled = false;
    menu = open(true);
    EXPECT_EQ(menu->widget->buttons[widget::menu::menu_t::close_slot], nullptr);
    EXPECT_EQ(rows(*menu).size(), 3u);
}

TEST_F(CommandMenu, EachListIdOpensItsListOrRefuses) {
    command_menu_t* menu = open(false);
    const std::vector<int32_t> made = {33, 36, 43, 48, 52, 59, 92};
    // Returning null for an id that is not in the list above plays a list that cannot be made. 37
    // is such a case and has to refuse with se003.
    fakes.plugin_maker = [&](int32_t id, system_t& s) -> std::unique_ptr<itemlike_plugin_t> {
        if (std::find(made.begin(), made.end(), id) == made.end()) return nullptr;
        return std::make_unique<plain_plugin_t>(&s);
    };
    struct Case {
        int32_t id;
        const char* sound;
        bool opened;
    };
    const Case cases[] = {{33, "se001", true}, {36, "se001", true}, {37, "se003", false}, {43, "se001", true},
                          {52, "se001", true}, {90, "se003", false}, {92, "se001", true}, {50, "se003", false},
                          {67, nullptr, false}};
    for (const Case& c : cases) {
        sound.played.clear();
        const size_t before = menu_focus_stack().size();
        choose(*menu, c.id);
        EXPECT_EQ(sound.played, c.sound ? std::vector<std::string>{c.sound} : std::vector<std::string>{}) << c.id;
        EXPECT_EQ(consumed, c.opened) << c.id;
        auto top = menu_focus_stack().back().lock();
        // After a refusal the menu itself must still be on top of the focus stack; after an
        // opening something else is.
        EXPECT_EQ(top.get() != static_cast<node_t*>(menu), c.opened) << c.id;
        if (c.opened) {
            // Closing everything from the list takes the command menu with it, so the next case
            // needs a new one.
            std::dynamic_pointer_cast<menu_node_t>(top)->close_all();
            menu = open(false);
        }
        (void)before;
    }
    // Only the list ids asked for a list.
    EXPECT_EQ(std::count(fakes.plugins_asked.begin(), fakes.plugins_asked.end(), 50), 0);
}

// Notes the parameter rows it highlights and hands out handles for them.
class highlight_status_t final : public status_view_t {
public:
    void show_unit(int32_t) override {}
    // The caller gets the only owning handle and a weak one stays here, so a test can see when the
    // highlight is let go.
    std::shared_ptr<void> highlight_row(int32_t row) override {
        rows.push_back(row);
        auto token = std::make_shared<int>(row);
        tokens.push_back(token);
        return token;
    }
    std::vector<int32_t> rows;
    std::vector<std::weak_ptr<int>> tokens;
};

TEST_F(CommandMenu, RefiningHighlightsAParameterRowAndBuildUpAsksForLevelPreviewsWhileTheirListsLive) {
    auto status = std::make_shared<highlight_status_t>();
    commands->status = status;
    fakes.plugin_maker = [](int32_t, system_t& s) -> std::unique_ptr<itemlike_plugin_t> {
        return std::make_unique<plain_plugin_t>(&s);
    };
    for (const int32_t player : {kMember, kWideMember}) {
        // The player is chosen before the menu opens. The highlighted row depends on the member: 3
        // for kWideMember and 1 for the other.
        data::set_ivalue(0, player);
        command_menu_t* menu = open(false);
        choose(*menu, 42);
        ASSERT_FALSE(status->rows.empty());
        EXPECT_EQ(status->rows.back(), player == kWideMember ? 3 : 1);
        EXPECT_FALSE(status->tokens.back().expired());
        auto list = std::dynamic_pointer_cast<menu_node_t>(menu_focus_stack().back().lock());
        list->close_all();
        // The test holds a reference to the list too, so it must be dropped before the handle can
        // be expected to have expired.
        list.reset();
        EXPECT_TRUE(status->tokens.back().expired());
    }
    command_menu_t* menu = open(false);
    // The requests are kept in a shared list, so it is emptied first for the count of 1 to mean
    // this opening, and again at the end for later tests.
    level_preview_requests().clear();
    choose(*menu, 52);
    ASSERT_EQ(level_preview_requests().size(), 1u);
    ASSERT_FALSE(level_preview_requests()[0].expired());
    EXPECT_TRUE(*level_preview_requests()[0].lock());
    std::dynamic_pointer_cast<menu_node_t>(menu_focus_stack().back().lock())->close_all();
    // The entry stays in the list but points to nothing once the menus are closed, so a closed
    // list asks for no more previews.
    EXPECT_TRUE(level_preview_requests()[0].expired());
    level_preview_requests().clear();
}

TEST_F(CommandMenu, PendingConfigurationAndRecordOpenTheirMenusWhenTheyCanBeMade) {
    std::vector<int32_t> made_for;
    // Notes each id it is asked for. Command 35 is chosen while this maker is set, yet only 67 and
    // 73 are noted, so the pending lists do not come from here.
    fakes.menu_maker = [&](int32_t id, system_t& s, const node_t::lineage_t& lineage) -> std::shared_ptr<menu_node_t> {
        made_for.push_back(id);
        return pre_shared::make_self<test_menu_t>(s, lineage, 2);
    };
    command_menu_t* menu = open(false);
    // No pending lists: refused; the pending-list menu cannot be made: refused.
    choose(*menu, 35);
    commands->pending_lists = std::make_shared<int>(1);
    choose(*menu, 35);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003", "se003"}));
    sound.played.clear();
    for (const int32_t id : {67, 73}) {
        // The menu is opened again for each id, because the one before has given the front to the
        // menu it opened.
        menu = open(false);
        choose(*menu, id);
        EXPECT_TRUE(consumed) << id;
        EXPECT_NE(menu->store.cursor, INT_MIN) << "the view is kept for the way back";
    }
    EXPECT_EQ(made_for, (std::vector<int32_t>{67, 73}));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "se001"}));
    // A menu that cannot be made: nothing at all.
    fakes.menu_maker = {};
    sound.played.clear();
    menu = open(false);
    // Unlike the list commands, which refuse with a sound, these two stay silent and leave the
    // input unused when their menu cannot be made.
    choose(*menu, 67);
    EXPECT_FALSE(consumed);
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(CommandMenu, ADisabledCommandRefusesWithItsText) {
    command_menu_t* menu = open(false);
    // The negative id is what a disabled row holds. The refusal plays se003 and shows a notice,
    // but the menu keeps its owner, so it stays open.
    choose(*menu, -39);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Save refused");
    EXPECT_FALSE(consumed);
    EXPECT_NE(menu->suicider::node_t::owner(), nullptr);
}

TEST_F(CommandMenu, SaveAndLoadEndTheScriptsCampWithARequestElseOpenTheSystemMenus) {
    struct Case {
        const char* what;
        int32_t id;
        // The three flags say whether a script owns the camp, whether it is the dungeon, and
        // whether the system menu agrees to open. With the last one false the menu is still asked
        // for once, so save_menus is 1 although the sound is the refusal.
        bool script_camp, dungeon, menus_open;
        int32_t request;
        int save_menus, load_menus;
        const char* sound;
        bool closed;
    };
    const Case cases[] = {
        {"save, script's camp", 39, true, false, true, 1, 0, 0, "se001", true},
        {"load, script's camp", 38, true, false, true, 2, 0, 0, "se001", true},
        {"save, dungeon", 39, false, true, true, 0, 1, 0, "se001", false},
        {"load, dungeon", 38, false, true, true, 0, 0, 1, "se001", false},
        {"save, a menu already open", 39, false, true, false, 0, 1, 0, "se003", false},
    };
    // The flag is shared by the whole process, so it is set for these cases and returned to 0
    // after the loop.
    StoreSystemFlagWord(SaveEnable, 1);
    for (const Case& c : cases) {
        // A script's camp has both a request pointer and a request count that is not 0; the other
        // cases have neither. The request is cleared each time so that a 1 from an earlier save
        // cannot pass for a new one.
        commands->camp_proper = c.script_camp;
        commands->script_requests = c.script_camp ? 1 : 0;
        commands->request = 0;
        commands->commands = {{39, true, 0xFFFFFFFF}, {38, true, 0xFFFFFFFF}};
        fakes.menus_open = c.menus_open;
        fakes.save_menus = fakes.load_menus = 0;
        fakes.saves.clear();
        sound.played.clear();
        command_menu_t* menu = open(c.dungeon);
        // With a script's camp the decide may destroy the menu, so from here on it is watched
        // through a weak pointer and the plain one is left alone.
        std::weak_ptr<node_t> watch = menu->weak_from_this();
        choose(*menu, c.id);
        EXPECT_EQ(commands->request, c.request) << c.what;
        EXPECT_EQ(fakes.save_menus, c.save_menus) << c.what;
        EXPECT_EQ(fakes.load_menus, c.load_menus) << c.what;
        EXPECT_EQ(sound.played, (std::vector<std::string>{c.sound})) << c.what;
        // A menu counts as closed when it is gone or when it merely has no owner, since something
        // may still hold it for a while.
        EXPECT_EQ(watch.expired() || !watch.lock()->suicider::node_t::owner(), c.closed) << c.what;
        // Saving first refreshes the normal image without writing it.
        ASSERT_EQ(fakes.saves.size(), c.id == 39 ? 1u : 0u) << c.what;
        if (c.id == 39) {
            EXPECT_EQ(fakes.saves[0].title, "(null)");
            EXPECT_FALSE(fakes.saves[0].write);
            EXPECT_TRUE(fakes.saves[0].overwrite);
            EXPECT_EQ(fakes.saves[0].interrupt, 0);
        }
        camp_process().release_body();
    }
    StoreSystemFlagWord(SaveEnable, 0);
}

TEST_F(CommandMenu, SuspendWritesTheInterruptSaveThenLeavesOnlyWhenTheNoticeCloses) {
    // Suspending needs a script process; without one the yes would be refused.
    script = new CScriptProcess();
    data::set_ivalue(7, 1234);
    command_menu_t* menu = open(false);
    std::weak_ptr<node_t> watch = menu->weak_from_this();
    // Choosing the command only asks. The input is taken and se001 played at once, but no save
    // exists until the question is answered.
    choose(*menu, 40);
    EXPECT_TRUE(consumed);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));
    ASSERT_EQ(fakes.queries.size(), 1u);
    EXPECT_EQ(fakes.queries[0].text, "Suspend?|Yes, suspend");
    // No: nothing at all.
    fakes.queries[0].answer(false);
    EXPECT_TRUE(fakes.saves.empty());
    EXPECT_TRUE(fakes.notices.empty());
    // Yes: the interrupt save, written, titled with the floor's name.
    fakes.queries[0].answer(true);
    ASSERT_EQ(fakes.saves.size(), 1u);
    EXPECT_EQ(fakes.saves[0].title, "Left in Moss Cave (100%)");
    EXPECT_TRUE(fakes.saves[0].write);
    EXPECT_EQ(fakes.saves[0].interrupt, 1);
    EXPECT_EQ(fakes.unsaved_cleared, 1);
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Saved.");
    EXPECT_FALSE(watch.expired()) << "the camp stays until the notice closes";
    EXPECT_EQ(fakes.return_title_calls, 0);
    // Makes the direct return to the title fail, so that closing the notice has to fall back on a
    // posted WM_COMMAND. The return is still tried once before that.
    fakes.return_title_works = false;
    fakes.notices[0].closed();
    EXPECT_TRUE(watch.expired() || !watch.lock()->suicider::node_t::owner());
    EXPECT_EQ(fakes.return_title_calls, 1);
    ASSERT_EQ(shell.posted.size(), 1u);
    EXPECT_EQ(shell.posted[0].message, WM_COMMAND);
    EXPECT_EQ(shell.posted[0].wparam, 41036u);
    // The answer of a box whose menu has gone does nothing.
    const auto late = fakes.queries[0].answer;
    fakes.saves.clear();
    late(true);
    EXPECT_TRUE(fakes.saves.empty());
}

TEST_F(CommandMenu, SuspendAsksInTheScreensBoxWhoseAnswerReachesTheMenu) {
    // Puts the real box openers in place and takes them out again when the test ends, on a failure
    // too. The boxes then live in the camp and react to keys, instead of being answered through
    // the fake.
    const dunvel::scoped_hook msgbox_openers_hook(&set_msgbox_openers,
                                                  msgbox_openers_t{&Interface::open_camp_notice, &Interface::open_camp_query});
    fakes.real_boxes = true;
    script = new CScriptProcess();
    command_menu_t* menu = open(false);
    std::weak_ptr<node_t> watch = menu->weak_from_this();
    frame();
    frame();
    auto ask = [&](int key) {
        choose(*menu, 40);
        // Only a weak pointer is kept, so the search does not hold the box open and its expiry
        // shows that it really closed. The box is found among the objects the camp keeps alive.
        std::weak_ptr<Interface::query_msgbox_t> box;
        for (const auto& entry : current_camp()->keep_alive().entries)
            if (auto query = std::dynamic_pointer_cast<Interface::query_msgbox_t>(entry)) box = query;
        EXPECT_FALSE(box.expired());
        frame();
        EXPECT_FALSE(menu->widget->list().IsFront()) << "the box takes the front";
        key_frame(key);
        // The box may need some frames to close after the key, so up to four are run and the loop
        // stops as soon as it is gone.
        for (int i = 0; i < 4 && !box.expired(); ++i) frame();
        // The key is let go before the next question, so that each one is answered by a fresh
        // press.
        input.release(key);
        frame();
        EXPECT_TRUE(box.expired());
    };
    // No: the box closes and the menu has the input again.
    ask('N');
    EXPECT_TRUE(fakes.saves.empty());
    EXPECT_TRUE(fakes.notices.empty());
    // The no must give the front back to the menu, or the second question could not be asked by a
    // player.
    EXPECT_TRUE(menu->widget->list().IsFront());
    // Yes: the interrupt save, then its notice, whose closing leaves the camp.
    ask('Y');
    ASSERT_EQ(fakes.saves.size(), 1u);
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Saved.");
    // The first pair is the question and its no, the second the question and its yes.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "se002", "se001", "se001"}));
    EXPECT_FALSE(watch.expired()) << "the camp stays until the notice closes";
    // 0x0D is the Enter key, which closes the notice; only then does the menu lose its owner and
    // the title return get called.
    key_frame(0x0D);
    input.release(0x0D);
    frame();
    EXPECT_TRUE(watch.expired() || !watch.lock()->suicider::node_t::owner());
    EXPECT_EQ(fakes.return_title_calls, 1);
}

TEST_F(CommandMenu, SuspendStaysInTheCampWhenNothingWasWritten) {
    struct Case {
        const char* what;
        bool script_process;
        uint8_t lock;
        int32_t result;
        size_t saves;
    };
    // Three different causes end in the same refusal. The scene lock and the missing script
    // process stop before any save is tried, so they count 0 saves; a failing result of 3 comes
    // from a save that was tried, so it counts 1.
    const Case cases[] = {
        {"scene lock", true, 1, 0, 0}, {"save failed", true, 0, 3, 1}, {"no script process", false, 0, 0, 0}};
    for (const Case& c : cases) {
        // The script process is made or released to suit the case. The pointer is set to null
        // after a release, because the tear-down would otherwise release it a second time.
        if (c.script_process && !script) script = new CScriptProcess();
        if (!c.script_process && script) {
            script->Release();
            script = nullptr;
        }
        if (script) script->scene_lock = c.lock;
        fakes.save_result = c.result;
        fakes.saves.clear();
        fakes.notices.clear();
        fakes.queries.clear();
        sound.played.clear();
        command_menu_t* menu = open(false);
        std::weak_ptr<node_t> watch = menu->weak_from_this();
        choose(*menu, 40);
        fakes.queries.at(0).answer(true);
        EXPECT_EQ(fakes.saves.size(), c.saves) << c.what;
        // se001 belongs to the question and se003 to the refusal after the yes.
        EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "se003"})) << c.what;
        ASSERT_EQ(fakes.notices.size(), 1u) << c.what;
        EXPECT_EQ(fakes.notices[0].text, "Suspend refused") << c.what;
        // The mark for unsaved progress may only be cleared by a save that was written, so it is
        // untouched in all three cases.
        EXPECT_EQ(fakes.unsaved_cleared, 0) << c.what;
        EXPECT_FALSE(watch.expired()) << c.what;
        EXPECT_EQ(fakes.return_title_calls, 0) << c.what;
        camp_process().release_body();
    }
}

TEST_F(CommandMenu, BackFromTheBelongingsTheCursorIsOnItsCommand) {
    fill_belongings(2);
    fakes.plugin_maker = [](int32_t id, system_t& s) -> std::unique_ptr<itemlike_plugin_t> {
        return std::make_unique<belongings_plugin_t>(&s, id);
    };
    command_menu_t* menu = open(false);
    std::weak_ptr<node_t> watch = menu->weak_from_this();
    frame();
    press(*menu->widget, menu2::INPUT_DOWN);
    frame();
    // One step down from the first row lands on command 33, the one chosen next, so the remembered
    // row differs from the starting row and a reset cursor would be noticed.
    ASSERT_EQ(menu->widget->cursor_row(), 1);
    choose(*menu, 33);
    auto list = std::dynamic_pointer_cast<itemlike_menu_t>(menu_focus_stack().back().lock());
    ASSERT_NE(list, nullptr);
    frame();
    press(*list->widget, menu2::INPUT_CANCEL);
    frame();
    frame();
    // The list object is still alive through the test's own pointer, so the missing owner is what
    // shows that it closed.
    EXPECT_EQ(list->suicider::node_t::owner(), nullptr);
    ASSERT_FALSE(watch.expired());
    // The menu is fetched again through the weak pointer, which also proves that it lived on under
    // the list instead of being built anew.
    auto back = std::dynamic_pointer_cast<command_menu_t>(watch.lock());
    EXPECT_EQ(back->widget->cursor_row(), 1);
    // One sound for opening the list and one for cancelling it; moving the cursor adds none.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001", "se002"}));
}

TEST_F(CommandMenu, OpeningFailsOnlyForAFacilityWithoutCommands) {
    // The fixture's own facility is used here and not the command facility. The camp itself still
    // opens, so the result is not null, but the menu refuses with se003 and nothing enters the
    // focus stack.
    facility->opener = [](system_t& s) { open_command_menu(s); };
    EXPECT_NE(open_camp(), nullptr);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se003"}));
    EXPECT_TRUE(menu_focus_stack().empty());
}

}  // namespace
}  // namespace dunvel::camp::testing
