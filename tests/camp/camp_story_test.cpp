// A camp over the demo story: the story runs to its first page, the camp
// opens over it with one menu, the story's page logic holds while the camp
// runs, and cancelling the menu ends the camp and hands the frame back to the
// story: the closing key does not reach it, the next click does.
#include "camp/camp_bindings.h"
#include "camp/camp_system.h"
#include "camp/facilities.h"
#include "camp/menus/command_menu.h"
#include "camp/menus/itemlike_menu.h"
#include "camp/node.h"
#include "data/item_list.h"
#include "camp_fixture.h"
#include "engine/archive.h"
#include "engine/hook_slot.h"
#include "script/host/LuaScript.h"
#include "script/message_fixture.h"
#include "script/message/page_commands.h"
#include "script/message/select_menu.h"
#include "script/bindings/script_api.h"
#include "script/host/script_vars.h"
#include "script/story_fixture.h"
#include "script/host/system_flags.h"
#include "support/demo_archive.h"
#include "support/fake_core_services.h"
#include "support/fake_menu_services.h"

#include <gtest/gtest.h>

namespace dunvel::camp::testing {
namespace {

using Devices = dunvel::testing::fake_input_devices;

class CampOverStory : public scripttest::StoryTest {
protected:
    void SetUp() override {
        StoryTest::SetUp();
        ASSERT_TRUE(testing_support::mount_demo_archive());
        env_ = std::make_unique<scripttest::message_environment>();
        // Saving allowed, as after a new game: the story starts one first otherwise.
        StoreSystemFlagWord(SaveEnable, 1);
        menu2::CWidgets::GetInstance().reset_for_test();
        menu_focus_stack().clear();
        system_menu::reset_system_menu_listeners();
        Links().pending_animations = 0;
    }
    void TearDown() override {
        camp_process().release_body();
        menu2::CWidgets::GetInstance().reset_for_test();
        env_.reset();
        StoryTest::TearDown();
        ResetArchives();
    }

    // One frame as the frame step runs it, `input` changing the devices first.
    template <class F> void step(F&& input) {
        input_.next_frame();
        input(input_);
        if (CProcess* top = CProcess::GetTopProcess()) (void)top->Update(step_);
        menu2::CWidgets::GetInstance().UpdateAll(step_);
        if (CProcess* top = CProcess::GetTopProcess()) (void)top->Draw();
    }
    void step() {
        step([](Devices&) {});
    }

    std::unique_ptr<scripttest::message_environment> env_;
    dunvel::testing::fake_core_shell core_shell_;
    dunvel::testing::fake_sound sound_;
    testing_support::fake_text_services fonts_;
    testing_support::fake_menu_shell menu_shell_;
};

TEST_F(CampOverStory, CancellingTheOnlyMenuReturnsToTheStory) {
    InitScriptHost();
    // Starting the story puts the "Script" process on the stack.
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top"));
    ASSERT_EQ(stack_names(), (std::vector<std::string>{"Script"}));
    for (int i = 0; i < 200 && !Story().click_wait; ++i) step();
    ASSERT_EQ(Story().click_wait, 1) << "the story waits on its first page";
    const int32_t pages = PageCommands().page_count;

    // The camp proper opened by the script, with one menu.
    auto facility = std::make_shared<test_facility_t>();
    facility->from_script = 1;
    std::shared_ptr<test_menu_t> menu;
    facility->opener = [&](system_t& s) { menu = pre_shared::make_self<test_menu_t>(s, node_t::lineage_t{}, 3); };
    ASSERT_EQ(camp_process().launch([&] { return make_system(facility, make_camp_io()); }), 1);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script", "Camp"}));
    std::weak_ptr<test_menu_t> watch = menu;
    menu.reset();

    // The story keeps updating under the camp but its page logic holds, even
    // with the page's wait gone.
    const int scene_updates = scene_.scene_updates;
    Story().click_wait = 0;
    for (int i = 0; i < 5; ++i) step();
    EXPECT_GE(scene_.scene_updates, scene_updates + 5);
    EXPECT_EQ(PageCommands().page_count, pages);
    EXPECT_EQ(script_under_camp(), 0);
    Story().click_wait = 1;

    // Escape cancels the menu: the back sound, the camp ends in that frame.
    ASSERT_FALSE(watch.expired());
    (void)watch.lock()->widget->list().Input({menu2::INPUT_CANCEL, menu2::EVENT_PRESS, 0, 0}, 0);
    step([](Devices& in) { in.press(VK_ESCAPE); });
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(sound_.played, (std::vector<std::string>{"se002"}));
    EXPECT_EQ(camp_process().body, nullptr);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script"}));
    // The key that closed the menu does not reach the story.
    step([](Devices& in) { in.press(VK_ESCAPE); });
    EXPECT_EQ(Story().click_wait, 1);
    step([](Devices& in) { in.release(VK_ESCAPE); });

    // A third of a second on (past the camp's input lock) the story takes
    // the next click and goes on.
    for (int i = 0; i < 20; ++i) step();
    step([](Devices& in) { in.press(VK_RETURN); });
    step([](Devices& in) { in.release(VK_RETURN); });
    for (int i = 0; i < 200 && PageCommands().page_count == pages; ++i) step();
    EXPECT_GT(PageCommands().page_count, pages);
}

// The camp proper as the script opens it: the belongings and leaving.
class story_camp_t final : public command_facilitator_t {
public:
    void make_status_viewer(std::shared_ptr<status_view_t>&, system_t&) override {}
    void make_money_viewer(std::shared_ptr<void>&, system_t&) override {}
    void make_balloon_viewer(std::shared_ptr<balloon_view_t>&, system_t&) override {}
    void list_commands(io_t&, bool, const row_adder_t& add) override {
        add(33, true, 0xFFFFFFFF);
        add(41, true, 0xFFFFFFFF);
    }
};

TEST_F(CampOverStory, TheCommandMenuOpensTheBelongingsAndTheStoryResumesAfterIt) {
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath(StartScriptName()), "top"));
    for (int i = 0; i < 200 && !Story().click_wait; ++i) step();
    ASSERT_EQ(Story().click_wait, 1);
    const int32_t pages = PageCommands().page_count;
    data::items_mut().records.clear();

    auto facility = std::make_shared<story_camp_t>();
    facility->from_script = 1;
    ASSERT_EQ(camp_process().launch([&] { return make_system(facility, make_camp_io()); }), 1);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script", "Camp"}));
    auto top = [] { return menu_focus_stack().empty() ? nullptr : menu_focus_stack().back().lock(); };
    std::weak_ptr<node_t> command = top();
    ASSERT_NE(dynamic_cast<command_menu_t*>(command.lock().get()), nullptr);
    EXPECT_TRUE(sound_.played.empty());
    step();

    // Return on the first command opens the belongings.
    auto key = [&](menu2::Input_ID id, int vk) {
        auto menu = std::dynamic_pointer_cast<menu_node_t>(top());
        (void)menu->widget->list().Input({id, menu2::EVENT_PRESS, 0, 0}, 0);
        menu.reset();
        step([vk](Devices& in) { in.press(vk); });
        step([vk](Devices& in) { in.release(vk); });
    };
    key(menu2::INPUT_DECIDE, VK_RETURN);
    std::weak_ptr<node_t> list = top();
    ASSERT_NE(dynamic_cast<itemlike_menu_t*>(list.lock().get()), nullptr);
    EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001"}));
    // Escape closes it and the command menu is in front again; Escape once more ends the camp.
    key(menu2::INPUT_CANCEL, VK_ESCAPE);
    EXPECT_TRUE(list.expired());
    EXPECT_EQ(top(), command.lock());
    key(menu2::INPUT_CANCEL, VK_ESCAPE);
    EXPECT_TRUE(command.expired());
    EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001", "se002", "se002"}));
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script"}));

    for (int i = 0; i < 20; ++i) step();
    step([](Devices& in) { in.press(VK_RETURN); });
    step([](Devices& in) { in.release(VK_RETURN); });
    for (int i = 0; i < 200 && PageCommands().page_count == pages; ++i) step();
    EXPECT_GT(PageCommands().page_count, pages);
}

// The demo's camp story: it opens the camp proper over itself, then a shop
// selling twelve of the demo's items (more than a page), then the barn; leaving each through its leave command ends
// the visit, the story reads "Result" and goes on. Leaving the barn breaks
// camp, so the story asks first: No opens the barn again, Yes goes on.
TEST_F(CampOverStory, TheCampStoryVisitsTheCampAShopAndTheBarnAndGoesOnAfterLeavingEach) {
    const dunvel::scoped_hook battle_script_registrant_hook(&SetBattleScriptRegistrant, &register_camp_bindings);
    InitScriptHost();
    ASSERT_TRUE(ExecScript(ScriptPath("camp"), "top"));
    struct Visit {
        const char* what;
        std::vector<std::string> stack;
        bool is_shop;
        int32_t result;  // what "Result" holds after the visit (7: left as it was)
    };
    // The barn's visit ends on the question's answer: Yes, the first row.
    const Visit visits[] = {{"camp", {"Script", "Camp"}, false, 0},
                            {"shop", {"Script", "Camp"}, true, 0},
                            {"barn", {"Script", "Camp"}, false, 0}};
    bool answered_no = false;
    int32_t visits_done = 0;
    for (const Visit& v : visits) {
        SetScriptVar("Result", 7);
        for (int i = 0; i < 200 && !current_camp(); ++i) step();
        system_t* camp = current_camp();
        ASSERT_NE(camp, nullptr) << v.what;
        EXPECT_EQ(stack_names(), v.stack) << v.what;
        EXPECT_EQ(dynamic_cast<shop_t*>(camp->facilitator_ref) != nullptr, v.is_shop) << v.what;
        if (auto* shop = dynamic_cast<shop_t*>(camp->facilitator_ref)) {
            EXPECT_EQ(shop->goods.size(), 12u) << "more goods than one page of ten";
        }
        for (int i = 0; i < 3; ++i) step();
        EXPECT_EQ(ScriptVariables().count("CampVisits") ? GetScriptVar("CampVisits") : 0, visits_done)
            << "the story waits while the " << v.what << " is open";
        auto* menu = dynamic_cast<command_menu_t*>(menu_focus_stack().back().lock().get());
        ASSERT_NE(menu, nullptr) << v.what;
        advance_info in;
        if (v.is_shop) {
            // The goods fill two pages.
            in.accept_input = 1;
            menu->decide(nullptr, any::CAny(int64_t(43)), in, false);
            auto goods = std::dynamic_pointer_cast<itemlike_menu_t>(menu_focus_stack().back().lock());
            ASSERT_NE(goods, nullptr);
            EXPECT_EQ(goods->pages(), 2);
            in.accept_input = 1;
            goods->cancel(in, false);
        }
        in.accept_input = 1;
        menu->decide(nullptr, any::CAny(int64_t(41)), in, false);
        for (int i = 0; i < 100 && camp_process().body; ++i) step();
        EXPECT_EQ(camp_process().body, nullptr) << v.what;
        EXPECT_EQ(stack_names(), (std::vector<std::string>{"Script"})) << v.what;
        if (std::string(v.what) == "barn") {
            for (int i = 0; i < 100 && !FramedMenus().active; ++i) step();
            ASSERT_NE(FramedMenus().active, nullptr) << "leaving the barn asks first";
            for (int i = 0; i < 20; ++i) step();
            EXPECT_EQ(GetScriptVar("CampVisits"), visits_done) << "the camp waits for the answer";
            if (!answered_no) {
                // No: the barn opens again, and is left once more.
                answered_no = true;
                (void)SelectMenuEvent(FramedMenus().active, CMenu::msg_decide, 1, 0);
                for (int i = 0; i < 200 && !current_camp(); ++i) step();
                ASSERT_NE(current_camp(), nullptr) << "No opens the barn again";
                for (int i = 0; i < 3; ++i) step();
                auto* again = dynamic_cast<command_menu_t*>(menu_focus_stack().back().lock().get());
                ASSERT_NE(again, nullptr);
                in.accept_input = 1;
                again->decide(nullptr, any::CAny(int64_t(41)), in, false);
                for (int i = 0; i < 100 && camp_process().body; ++i) step();
                for (int i = 0; i < 100 && !FramedMenus().active; ++i) step();
                ASSERT_NE(FramedMenus().active, nullptr) << "and asks again";
            }
            (void)SelectMenuEvent(FramedMenus().active, CMenu::msg_decide, 0, 0);
        }
        for (int i = 0; i < 100 && GetScriptVar("CampVisits") == visits_done; ++i) step();
        EXPECT_EQ(GetScriptVar("CampVisits"), ++visits_done) << v.what;
        EXPECT_EQ(GetScriptVar("Result"), v.result) << "the " << v.what << " reports no business";
    }
    // The story goes on to its page.
    for (int i = 0; i < 200 && !Story().click_wait; ++i) step();
    EXPECT_EQ(Story().click_wait, 1);
    EXPECT_EQ(current_camp(), nullptr);
}

}  // namespace
}  // namespace dunvel::camp::testing
