// The camp's notices and questions as the program opens them: the screen's
// boxes on the running camp's core, over the camp's menus, answered by keys
// through the frame, with handles that only watch the boxes. (The command
// menu's suspend question answered by Y and N is in command_menu_test.cpp.)
#include "camp/camp_services.h"
#include "camp_fixture.h"
#include "engine/hook_slot.h"
#include "interface/boxes/msgbox.h"
#include "interface/boxes/msgbox_forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dunvel::camp::testing {
namespace {

constexpr int vk_return = 0x0D;

// The screen's boxes registered as the program registers them, for a test's
// lifetime.
class screen_boxes_t {
public:
    screen_boxes_t() : previous_(set_msgbox_openers({&Interface::open_camp_notice, &Interface::open_camp_query})) {}
    ~screen_boxes_t() { (void)set_msgbox_openers(std::move(previous_)); }
    screen_boxes_t(const screen_boxes_t&) = delete;
    screen_boxes_t& operator=(const screen_boxes_t&) = delete;

private:
    msgbox_openers_t previous_;
};

class CampMsgbox : public camp_fixture {
protected:
    void TearDown() override {
        menu.reset();
        camp_fixture::TearDown();
    }
    system_t* open_with_menu() {
        facility->opener = [&](system_t& s) { menu = open_menu<test_menu_t>(s, {}, 3); };
        system_t* system = open_camp();
        frame();
        frame();
        return system;
    }
    // The box of that type in the camp core's keep-alive list, or null.
    template <class Box> static std::shared_ptr<Box> box_in(system_t& system) {
        for (const auto& entry : system.keep_alive().entries)
            if (auto box = std::dynamic_pointer_cast<Box>(entry)) return box;
        return nullptr;
    }
    // What a handle watches.
    static std::weak_ptr<void> watched(const std::shared_ptr<void>& handle) {
        return *std::static_pointer_cast<std::weak_ptr<void>>(handle);
    }
    // A key pressed for one frame, then let go for another.
    void tap(int key) {
        key_frame(key);
        input.release(key);
        frame();
    }

    screen_boxes_t boxes;
    std::shared_ptr<test_menu_t> menu;
};

TEST_F(CampMsgbox, ANoticeOpensOnTheRunningCampsCoreAndItsHandleOnlyWatchesIt) {
    int closed = 0;
    auto count = [&] { ++closed; };
    EXPECT_EQ(services().notice_msgbox(string_t("Locked"), count), nullptr) << "no camp, no box";
    system_t* system = open_with_menu();
    {
        const dunvel::scoped_hook msgbox_openers_hook(&set_msgbox_openers, {});
        EXPECT_EQ(services().notice_msgbox(string_t("Locked"), count), nullptr) << "no openers, no box";
        EXPECT_EQ(services().query_msgbox(string_t("Leave?"), string_t(), {}), nullptr);
    }
    EXPECT_EQ(services().notice_msgbox(string_t(""), count), nullptr) << "an empty notice opens nothing";

    const std::shared_ptr<void> handle = services().notice_msgbox(string_t("Locked"), count);
    ASSERT_NE(handle, nullptr);
    {
        const auto box = box_in<Interface::notice_msgbox_t>(*system);
        ASSERT_NE(box, nullptr) << "the box lives on the camp's core";
        EXPECT_EQ(watched(handle).lock(), box);
        EXPECT_EQ(box->core, system);
    }
    frame();
    tap(vk_return);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"se001"}));
    EXPECT_TRUE(watched(handle).expired()) << "a held handle does not keep the closed box";

    // A box still open when the camp ends goes with it, its callback unrun.
    const std::shared_ptr<void> left = services().notice_msgbox(string_t("Bye"), count);
    ASSERT_NE(left, nullptr);
    menu.reset();
    camp_process().release_body();
    EXPECT_TRUE(watched(left).expired());
    EXPECT_EQ(closed, 1);
}

TEST_F(CampMsgbox, AQuestionOverACampMenuTakesTheFrontGroupAndClosingItReturnsInputToTheMenu) {
    system_t* system = open_with_menu();
    ASSERT_TRUE(menu->widget->list().IsFront());
    std::vector<bool> answers;
    const auto handle = services().query_msgbox(string_t("Leave?"), string_t("Leave"),
                                                [&](bool yes) { answers.push_back(yes); });
    ASSERT_NE(handle, nullptr);
    const std::weak_ptr<Interface::query_msgbox_t> box = box_in<Interface::query_msgbox_t>(*system);
    ASSERT_FALSE(box.expired());
    frame();
    EXPECT_TRUE(box.lock()->menu->list().IsFront());
    EXPECT_FALSE(menu->widget->list().IsFront());
    // Enter decides the box's no row; the menu below sees nothing of it.
    tap(vk_return);
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_TRUE(menu->decided.empty());
    EXPECT_TRUE(menu->widget->list().IsFront());
    tap(vk_return);
    EXPECT_EQ(menu->decided, std::vector<int64_t>{1}) << "the next key reaches the menu";
}

}  // namespace
}  // namespace dunvel::camp::testing
