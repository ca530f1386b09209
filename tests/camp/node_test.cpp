// Camp nodes and the menu node base: results 0 to 7 and the close paths over
// lineages, cancel, the view a parent gets back after a child, the child
// position, the lineage of a first menu, the one registration for player
// switches, and rows reaching the menu through the widget.
#include "camp_fixture.h"

#include "ui/grid_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dunvel::camp::testing {
namespace {

// Opens real camps through the facility's opener and stacks test menus on them, then checks which
// nodes still have an owner, how often they were built and what they received. A test holds its
// own shared pointers, so it can still examine a menu after the camp has closed it.
class CampNodes : public camp_fixture {
protected:
    // A camp whose command menu is open; returns the command menu.
    std::shared_ptr<test_command_t> open_with_command() {
        std::shared_ptr<test_command_t> command;
        // The opener runs inside open_camp, so command is filled by the time it returns. The
        // opener refers to this local variable and stays in the facility afterwards; a test that
        // opens another camp must set its own opener first.
        facility->opener = [&](system_t& s) { command = open_menu<test_command_t>(s, {}); };
        system = open_camp();
        return command;
    }
    // Every live node of the lineage, by name.
    static std::vector<std::string> open_names(const std::vector<std::shared_ptr<test_menu_t>>& menus) {
        // A closed menu loses its owner even while the test's pointer keeps the object alive, so
        // the owner tells open from closed. The names come out in the order of the given menus.
        std::vector<std::string> out;
        for (const auto& m : menus) {
            if (m->owner()) out.push_back(m->name);
        }
        return out;
    }

    // Not owned: it points into the running camp and must not be used once release_body has ended
    // that camp.
    system_t* system = nullptr;
};

TEST_F(CampNodes, ResultsZeroToSixAreHandledAndOthersAreNot) {
    struct Case {
        int32_t result;
        bool handled, consumed, open_after;
        int builds_after;
    };
    // The build count starts at 1 from opening the menu. Result 0 leaves the menu as it is, 1
    // rebuilds it to a count of 2, and 2 and 3 close it. Values outside the known range, 7 and -1,
    // must leave both the menu and the input untouched. Results 4 to 6 depend on the menus
    // underneath and have their own test.
    const Case cases[] = {
        {0, true, true, true, 1}, {1, true, true, true, 2}, {2, true, true, false, 1}, {3, true, true, false, 1},
        {7, false, false, true, 1}, {-1, false, false, true, 1},
    };
    for (const Case& c : cases) {
        std::shared_ptr<test_menu_t> menu;
        facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 3); };
        ASSERT_NE(open_camp(), nullptr);
        advance_info input;
        input.accept_input = 1;
        EXPECT_EQ(menu->apply_result(c.result, input), c.handled) << c.result;
        EXPECT_EQ(input.accept_input == 0, c.consumed) << c.result;
        EXPECT_EQ(menu->owner() != nullptr, c.open_after) << c.result;
        EXPECT_EQ(menu->builds, c.builds_after) << c.result;
        // The test's pointer and then the camp are let go, so the next case starts a new camp with
        // new counts.
        menu.reset();
        camp_process().release_body();
    }
}

TEST_F(CampNodes, ClosingBackThroughLineagesStopsAtTheRightMenu) {
    struct Case {
        int depth;  // the deciding menu's level above the command menu
        int32_t result;
        std::vector<std::string> left;
    };
    // Result 4 goes back to the first menu above the command menu: from depth 3 it closes c and b
    // and leaves a, but from depth 1 it closes a itself. Result 5 closes everything above the
    // command menu, 2 just the deciding menu, and 6 the command menu as well.
    const Case cases[] = {
        {1, 4, {}},         {2, 4, {"a"}},      {3, 4, {"a"}},      {1, 5, {}}, {2, 5, {}}, {3, 5, {}},
        {3, 2, {"a", "b"}}, {2, 6, {}},
    };
    for (const Case& c : cases) {
        auto command = open_with_command();
        ASSERT_TRUE(command);
        std::vector<std::shared_ptr<test_menu_t>> menus;
        // Each menu is opened with the lineage of the one before, so the deciding menu's lineage
        // holds its whole chain from the command menu up. The close results walk that chain, and a
        // menu opened with an empty one would have nothing to close back to.
        node_t::lineage_t lineage = command->lineage;
        for (int i = 0; i < c.depth; ++i) {
            menus.push_back(open_menu<test_menu_t>(*system, lineage, 3));
            menus.back()->name = std::string(1, char('a' + i));
            lineage = menus.back()->lineage;
        }
        advance_info input;
        input.accept_input = 1;
        EXPECT_TRUE(menus.back()->apply_result(c.result, input));
        EXPECT_EQ(open_names(menus), c.left) << "depth " << c.depth << " result " << c.result;
        EXPECT_EQ(command->owner() != nullptr, c.result != 6) << "depth " << c.depth << " result " << c.result;
        menus.clear();
        command.reset();
        camp_process().release_body();
    }
}

// Closing the menus and ending the camp are two steps: the choice takes the menus away, and the
// body goes in a later frame, which leaves the process below it on the stack.
TEST_F(CampNodes, CloseAllEndsTheCampAtTheNextDraw) {
    push_process("Script");
    facility->from_script = 1;
    auto command = open_with_command();
    auto first = open_menu<test_menu_t>(*system, command->lineage, 3);
    // The test menu gives this result when a row is decided, so the press below closes everything.
    first->result = 6;
    command.reset();
    frame();
    press(*first->widget, menu2::INPUT_DECIDE);
    frame();
    EXPECT_EQ(first->decided, (std::vector<int64_t>{1}));
    EXPECT_TRUE(first->handled);
    EXPECT_EQ(first->owner(), nullptr);
    // The test lets go of its last menu before the frame in which the camp is expected to end.
    first.reset();
    frame();
    EXPECT_EQ(camp_process().body, nullptr);
    EXPECT_EQ(stack_names(), (names_t{"Script"}));
}

TEST_F(CampNodes, CancelPlaysTheBackSoundBeforeClosingAndConsumesTheInput) {
    // Order is proved through two logs: one records that the menu closed, the other what had been
    // played when its extra was destroyed. Comparing the played sounds after the frame would not
    // show whether the sound came before the close.
    std::vector<std::string> closing;
    auto command = open_with_command();
    auto menu = open_menu<test_menu_t>(*system, command->lineage, 3);
    menu->name = "menu";
    menu->closing_log = &closing;
    // Sounds played before the menu closed are in the log when it closes.
    std::vector<std::string> played_at_close;
    menu->extra_maker = [this, &played_at_close] {
        // The destructor copies the sounds played so far, so the last one to run decides what is
        // kept. The temporary passed to make_shared also runs it straight away; that early copy is
        // overwritten when the extra itself goes with the menu.
        struct note_t {
            std::vector<std::string>* out;
            std::vector<std::string>* played;
            ~note_t() { *out = *played; }
        };
        return std::shared_ptr<void>(std::make_shared<note_t>(note_t{&played_at_close, &sound.played}));
    };
    // The menu was opened before the maker was set, so its cursor row is announced again to create
    // an extra through it.
    menu->announce_cursor();
    // Notes for each frame whether the input was still open when it got this far. Running after
    // the menus, it sees false if the cancel has used the input up.
    struct probe_t : inputter::node_t {
        probe_t() : inputter::node_t(-1) {}
        void input(advance_info& info) override { accepted.push_back(info.accept_input != 0); }
        std::vector<bool> accepted;
    };
    frame();
    auto probe = system->inputters().push(std::make_shared<probe_t>());
    // The probe runs after the menus (its order comes later).
    probe->priority = 10;
    inputter::change_counter++;
    press(*menu->widget, menu2::INPUT_CANCEL);
    frame();
    EXPECT_EQ(closing, (std::vector<std::string>{"menu"}));
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se002"}));
    EXPECT_EQ(played_at_close, (std::vector<std::string>{"se002"}));
    // Without this check back() would read an empty vector if the probe had never run. The last
    // entry belongs to the frame with the cancel.
    ASSERT_FALSE(probe->accepted.empty());
    EXPECT_FALSE(probe->accepted.back());
    EXPECT_NE(command->owner(), nullptr) << "only the cancelled menu closes";
}

TEST_F(CampNodes, AChildRestoresItsParentsScrollAndCursorWhenItCloses) {
    auto command = open_with_command();
    auto parent = open_menu<test_menu_t>(*system, command->lineage, 20, 5);
    frame();
    // One press per frame moves the cursor one row, ending at row 12 of 20 with five visible, far
    // enough down for the list to have scrolled.
    for (int i = 0; i < 12; ++i) {
        press(*parent->widget, menu2::INPUT_DOWN);
        frame();
    }
    ASSERT_EQ(parent->widget->list().cursor.row, 12);
    const float scroll = parent->widget->list_scroll();
    // A scroll of zero would let the later comparison pass even if nothing had been restored.
    ASSERT_GT(scroll, 0.0f);

    // The parent stores its view before the child opens.
    parent->store = menu_metrics(*parent, parent->widget.get());
    auto child = open_menu<test_menu_t>(*system, parent->lineage, 3);
    frame();
    // Taken while the child is open, so the difference counts the rebuild caused by its closing
    // and no earlier one.
    const int parent_builds = parent->builds;
    press(*child->widget, menu2::INPUT_CANCEL);
    frame();
    frame();
    EXPECT_EQ(child->owner(), nullptr);
    EXPECT_EQ(parent->builds, parent_builds + 1) << "re-activation rebuilds with the stored view";
    EXPECT_EQ(parent->widget->list().cursor.row, 12);
    EXPECT_EQ(parent->widget->list_scroll(), scroll);
    // Row values start at 1, so row 12 carries 13.
    EXPECT_EQ(parent->row_under_cursor()->int64(), 13);
    EXPECT_EQ(menu_focus_stack().back().lock(), parent);
}

TEST_F(CampNodes, AChildSitsSevenPixelsLeftOfItsParentsRightEdgeAtY133) {
    // A parent whose child edge falls on a half pixel.
    class half_menu_t : public test_menu_t {
    public:
        using test_menu_t::test_menu_t;
        float child_x(float x, float width, float offset) override { return x + width + offset + extra; }
        float extra = 0.0f;
    };
    struct Case {
        float extra;
        int32_t x;
    };
    // The parent sits at x 100 with width 200: 316, and the ties go to the even neighbour.
    const Case cases[] = {{0.0f, 316}, {0.5f, 316}, {1.5f, 318}, {-0.5f, 316}, {0.75f, 317}};
    for (const Case& c : cases) {
        // No command menu is wanted here: the parent is opened by hand with an empty lineage and
        // is the first menu of its camp.
        facility->opener = {};
        system = open_camp();
        ASSERT_NE(system, nullptr);
        auto parent = open_menu<half_menu_t>(*system, {}, 3);
        // Has to be set before the child opens, as the child's widget is placed while it is being
        // built.
        parent->extra = c.extra;
        auto child = open_menu<test_menu_t>(*system, parent->lineage, 3);
        EXPECT_EQ(parent->default_child_position(), (std::pair<int32_t, int32_t>{c.x, 133})) << c.extra;
        EXPECT_EQ(child->widget->x(), float(c.x)) << "the child is built there";
        EXPECT_EQ(child->widget->list().position[1], 133.0f);
        parent.reset();
        child.reset();
        camp_process().release_body();
    }
    // Nothing to stand beside: the defaults.
    system = open_camp();
    auto lone = open_menu<test_menu_t>(*system, {}, 1);
    // The position is measured from the widget, so a menu that has lost it answers INT_MIN for
    // both coordinates.
    lone->widget.reset();
    EXPECT_EQ(lone->default_child_position(), (std::pair<int32_t, int32_t>{INT_MIN, INT_MIN}));
}

TEST_F(CampNodes, AFirstMenusLineageIsItselfAndRebuildsRegisterOnce) {
    std::shared_ptr<test_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 3); };
    system = open_camp();
    // An empty lineage is filled with the menu itself, so children opened from it have an ancestor
    // to inherit.
    ASSERT_EQ(menu->lineage.size(), 1u);
    EXPECT_EQ(menu->lineage[0].lock(), menu);
    EXPECT_EQ(system->switch_listeners.size(), 1u);
    menu->refresh();
    menu->refresh();
    // One build from opening and two from the refreshes. The listener and life list counts stay at
    // 1, so a rebuild must not register the menu again; otherwise one player switch would reach it
    // several times.
    EXPECT_EQ(menu->builds, 3);
    EXPECT_EQ(system->switch_listeners.size(), 1u);
    EXPECT_EQ(system->life_list().entries.size(), 1u) << "attached once";

    // A child's lineage drops what has expired and ends with the child.
    auto middle = open_menu<test_menu_t>(*system, menu->lineage, 2);
    // A copy, so it survives the middle menu. Its entries are weak pointers and do not keep that
    // menu alive.
    const node_t::lineage_t through_middle = middle->lineage;
    (void)suicider::suicide(*middle);
    // Drops the last reference the test holds, so the middle entry of the copied lineage has
    // expired when the child takes it over. The child ends up with the first menu and itself, two
    // entries instead of three.
    middle.reset();
    auto child = open_menu<test_menu_t>(*system, through_middle, 2);
    ASSERT_EQ(child->lineage.size(), 2u);
    EXPECT_EQ(child->lineage[0].lock(), menu);
    EXPECT_EQ(child->lineage[1].lock(), child);
}

TEST_F(CampNodes, TheCursorRowReachesTheMenuAndItsExtrasLiveUntilTheNextRow) {
    std::shared_ptr<test_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 4); };
    system = open_camp();
    std::weak_ptr<void> first_extra;
    ASSERT_FALSE(menu->extras.empty());
    // Watches the extra without owning it; a shared pointer here would keep it alive and hide its
    // release.
    first_extra = menu->extras.back();
    EXPECT_EQ(menu->rows_seen, (std::vector<int64_t>{1}));
    frame();
    press(*menu->widget, menu2::INPUT_DOWN);
    frame();
    EXPECT_EQ(menu->rows_seen, (std::vector<int64_t>{1, 2}));
    frame();  // the deferred release happens at the next advance
    EXPECT_TRUE(first_extra.expired());
    EXPECT_EQ(menu->row_under_cursor()->int64(), 2);
}

TEST_F(CampNodes, AFilterAnswerReplacesTheInputAndZeroKeepsIt) {
    class mapping_menu_t : public test_menu_t {
    public:
        using test_menu_t::test_menu_t;
        // Zero means no answer, so the original input goes on. The test covers both paths in one
        // result: down passes unchanged and moves to row 2, then right arrives as a decide and
        // picks that row.
        int32_t filter_input(int32_t id, bool, bool) override { return id == menu2::INPUT_RIGHT ? menu2::INPUT_DECIDE : 0; }
    };
    std::shared_ptr<mapping_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = open_menu<mapping_menu_t>(s, {}, 4); };
    system = open_camp();
    frame();
    press(*menu->widget, menu2::INPUT_DOWN);
    frame();
    press(*menu->widget, menu2::INPUT_RIGHT);
    frame();
    EXPECT_EQ(menu->decided, (std::vector<int64_t>{2}));
}

TEST_F(CampNodes, HandlersOfAMenuThatHasGoneDoNothing) {
    std::shared_ptr<test_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 2); };
    system = open_camp();
    // Keeps the widget and its handlers alive past their menu, as when an input still arrives at a
    // widget whose menu has just closed.
    auto widget = menu->widget;
    (void)suicider::suicide(*menu);
    menu.reset();
    advance_info input;
    input.accept_input = 1;
    // With the menu gone the handlers answer true but leave accept_input at 1 and play nothing.
    // The filter answers 0, which keeps the input as it came.
    EXPECT_TRUE(widget->on_decide(input, nullptr, nullptr, false));
    EXPECT_TRUE(widget->on_cancel(input, nullptr, nullptr, false));
    EXPECT_EQ(widget->on_filter(menu2::INPUT_UP, false, false, false), 0);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(input.accept_input, 1);
}

TEST_F(CampNodes, ADecideOnAnEmptyListCancelsOnlyWhenTheListAsksForIt) {
    for (const bool cancel_on_empty : {false, true}) {
        std::shared_ptr<test_menu_t> holder, menu;
        facility->opener = [&](system_t& s) {
            // A one-row menu lies underneath, so the empty menu has a parent to fall back to when
            // it cancels.
            holder = open_menu<test_menu_t>(s, {}, 1);
            menu = open_menu<test_menu_t>(s, holder->lineage, 0);
        };
        system = open_camp();
        // The flag belongs to the widget and is set after opening. When it is clear, a decide on
        // the empty list does nothing at all; when it is set, the same press takes the cancel path
        // with its sound. In neither case does the menu see a decision.
        menu->widget->cancel_on_empty = cancel_on_empty ? 1 : 0;
        frame();
        press(*menu->widget, menu2::INPUT_DECIDE);
        frame();
        EXPECT_TRUE(menu->decided.empty());
        EXPECT_EQ(menu->owner() == nullptr, cancel_on_empty);
        EXPECT_EQ(sound.played, cancel_on_empty ? std::vector<std::string>{"se002"} : std::vector<std::string>{});
        sound.played.clear();
        holder.reset();
        menu.reset();
        camp_process().release_body();
    }
}

// A paging list as an item-like menu's plugin shows it to the menu base.
class fake_pages_t : public paged_view_t {
public:
    int32_t page() override { return now_page; }
    int32_t pages() override { return now_pages; }
    bool pages_rows() override { return paging; }
    // A request from the end of the page answers from_end and ignores the cursor. Otherwise the
    // cursor moves up by shift, as if that many rows before it had gone; the result may be
    // negative and is left to the menu to bring into range.
    int32_t resolve_cursor(int32_t cursor, bool last) override {
        asked.push_back({cursor, last});
        return last ? from_end : cursor - shift;
    }

    int32_t now_page = 0, now_pages = 1;
    bool paging = true;
    int32_t from_end = 4;
    int32_t shift = 0;
    std::vector<std::pair<int32_t, bool>> asked;
};

class paged_menu_t : public test_menu_t {
public:
    using test_menu_t::test_menu_t;
    // Null until a test sets pages, so the build made while opening runs without a paged view.
    paged_view_t* paged_view() override { return pages.get(); }
    std::shared_ptr<fake_pages_t> pages;
};

TEST_F(CampNodes, AnItemLikeMenuRestoresItsViewThroughItsPages) {
    struct Case {
        const char* what;
        position_restorer_t::store_t stored;
        int32_t page, pages;
        bool paging;
        int32_t shift;
        float scroll;
        int32_t cursor;
    };
    // A stored view reads scroll, cursor, page, pages, with pages counted from 0: {50, 3, 2, 3} is
    // row 3 on the last of three pages. Only that first case drops the stored view, because the
    // page shown was the one lost. With shift 5 the cursor 1 becomes -4, which is brought to row
    // 0, and the scroll of 25 falls to 0 to show it.
    const Case cases[] = {
        // The list lost its last page while it was shown: the new last page, from its end.
        {"lost last page", {50.0f, 3, 2, 3}, 1, 2, true, 0, 0.0f, 4},
        {"same pages", {50.0f, 3, 1, 2}, 1, 2, true, 0, 50.0f, 3},
        {"lost a page elsewhere", {50.0f, 3, 0, 3}, 0, 2, true, 0, 50.0f, 3},
        {"list without pages", {50.0f, 3, 2, 3}, 1, 2, false, 0, 50.0f, 3},
        // The restored scroll would hide the cursor's row: the view follows the cursor.
        {"cursor before the first row", {25.0f, 1, 0, 1}, 0, 1, true, 5, 0.0f, 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<paged_menu_t> menu;
        facility->opener = [&](system_t& s) { menu = open_menu<paged_menu_t>(s, {}, 20, 5); };
        system = open_camp();
        menu->pages = std::make_shared<fake_pages_t>();
        menu->pages->now_page = c.page;
        menu->pages->now_pages = c.pages;
        menu->pages->paging = c.paging;
        menu->pages->shift = c.shift;
        // The pages and the stored view are both in place before the rebuild by hand, which is the
        // build the case examines.
        menu->store = c.stored;
        menu->rebuild();
        EXPECT_EQ(menu->widget->list_scroll(), c.scroll) << c.what;
        EXPECT_EQ(menu->widget->list().cursor.row, c.cursor) << c.what;
        // The capture keeps the pages for the next build.
        const position_restorer_t::store_t captured = menu_metrics(*menu, menu->widget.get());
        EXPECT_EQ(captured.page, c.page) << c.what;
        EXPECT_EQ(captured.pages, c.pages) << c.what;
        EXPECT_EQ(captured.cursor, c.cursor) << c.what;
        menu.reset();
        camp_process().release_body();
    }
    // Without a widget the capture is empty with cursor -1.
    facility->opener = {};
    // The opener is empty here, since the last one refers to a menu variable that ended with the
    // loop.
    system = open_camp();
    auto bare = open_menu<test_menu_t>(*system, {}, 1);
    const position_restorer_t::store_t none = menu_metrics(*bare, nullptr);
    // NaN marks a missing scroll, so that 0 remains a real position. It never compares equal, even
    // to itself, hence isnan.
    EXPECT_TRUE(std::isnan(none.scroll));
    EXPECT_EQ(none.cursor, -1);
    EXPECT_EQ(none.page, 0);
    EXPECT_EQ(none.pages, 1);
}

TEST_F(CampNodes, AMenuThatOutlivesItsCampReleasesItsExtrasItself) {
    std::shared_ptr<test_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 2); };
    system = open_camp();
    ASSERT_FALSE(menu->extras.empty());
    std::weak_ptr<void> extra = menu->extras.back();
    // The test still holds the menu, so the extra and the widget must be released by the end of
    // the camp and not by the menu's destructor.
    camp_process().release_body();
    EXPECT_TRUE(extra.expired()) << "the camp's end took the menu's extras with it";
    EXPECT_FALSE(menu->system_alive());
    EXPECT_EQ(menu->widget, nullptr);
    auto late = std::make_shared<int>(1);
    std::weak_ptr<int> late_watch = late;
    // Moved in after the camp has gone, so the menu holds the sole reference and no camp is left
    // to release it later. Its expiry below therefore depends on the menu's own destruction.
    menu->extras.push_back(std::move(late));
    menu.reset();
    EXPECT_TRUE(late_watch.expired());
}

}  // namespace
}  // namespace dunvel::camp::testing
