// The camp's configuration in the program's composition: the camp proper's
// command list reaches the configuration menu; its options switch the
// exclamation setting the battle reads and the battle texts; its key
// configuration (no pad here: the keyboard's list at once) gives the decide
// action a new key that the battle's press test then answers to.
#include "app/settings.h"
#include "app/start/launcher_words.h"
#include "battle/events/noticing.h"
#include "battle/main/keycfg.h"
#include "camp/camp_system.h"
#include "camp/menus/config_menu.h"
#include "camp/facilities.h"
#include "camp/menus/key_config_menu.h"
#include "camp/menus/option_menu.h"
#include "demo_floor_fixture.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace camp_configuration_demo_test {

using namespace dunvel;

class ProgramCampConfiguration : public programtest::demo_floor_fixture {
protected:
    void SetUp() override {
        demo_floor_fixture::SetUp();
        platform::testing::set_registry_folder(store.path().string());
        settings::ResetSettings();
        data::KEYCFG::instance().reset_defaults();
    }
    void TearDown() override {
        camp::camp_process().release_body();
        data::KEYCFG::instance().reset_defaults();
        settings::ResetSettings();
        platform::testing::set_registry_folder("");
        demo_floor_fixture::TearDown();
    }
    template <class Menu> static Menu* top() {
        auto& stack = camp::menu_focus_stack();
        return stack.empty() ? nullptr : dynamic_cast<Menu*>(stack.back().lock().get());
    }
    static void choose(camp::menu_node_t& menu, int64_t value) {
        advance_info in;
        in.accept_input = 1;
        menu.decide(nullptr, any::CAny(value), in, false);
    }

    testsupport::data_folder folder;  // empty: everything comes from the archive
    testsupport::temp_folder store;
};

TEST_F(ProgramCampConfiguration, OptionsAndTheDecideKeyFromTheCampsCommands) {
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, camp::config_menu_t::title_id);
    auto* config = top<camp::config_menu_t>();
    ASSERT_NE(config, nullptr) << "the camp proper lists the configuration";

    // Options: the battle reads the exclamation setting as switched here.
    choose(*config, camp::config_menu_t::options_id);
    auto* options = top<camp::any_config_menu_t>();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(battle::logic::exclamation_on(nullptr));
    choose(*options, camp::any_config_menu_t::exclamation_id);
    EXPECT_FALSE(battle::logic::exclamation_on(nullptr));
    choose(*options, camp::any_config_menu_t::text_visible_id);
    EXPECT_EQ(settings::Settings().BtlTextVisible, 0u);
    std::weak_ptr<camp::node_t> closing = options->weak_from_this();
    choose(*options, camp::any_config_menu_t::close_id);
    EXPECT_TRUE(closing.expired());

    // Keys: the decide action (2) takes K.
    choose(*config, camp::config_menu_t::keys_id);
    auto* targets = top<camp::kc_targets_menu_t>();
    ASSERT_NE(targets, nullptr);
    choose(*targets, 2);
    auto* node = top<camp::kc_reception_node_t>();
    ASSERT_NE(node, nullptr);
    std::weak_ptr<camp::node_t> waiting = node->weak_from_this();
    poll();
    devices.press('K');
    advance_info in;
    in.accept_input = 1;
    node->input(in);
    data::KEYCFG::overlapable_t& decide = *data::KEYCFG::instance().binding(2);
    EXPECT_EQ(decide.key, 'K');
    EXPECT_TRUE(waiting.expired()) << "the node closed";

    // The battle's press test answers K, and Enter no longer.
    devices.release('K');
    poll();
    devices.press('K');
    EXPECT_TRUE(decide.key_pressed());
    devices.release('K');
    poll();
    devices.press(0x0D);
    EXPECT_FALSE(decide.key_pressed());
    devices.release(0x0D);
}

// The options read as the settings dialog's battle group reads: a player
// who met a setting in one finds it by the same words in the other.
TEST_F(ProgramCampConfiguration, OptionsReadAsTheSettingsDialogReads) {
    ASSERT_NE(camp::start_process(camp::make_camp_io(), camp::make_camp(1)), 0);
    auto* commands = top<camp::menu_node_t>();
    ASSERT_NE(commands, nullptr);
    choose(*commands, camp::config_menu_t::title_id);
    auto* config = top<camp::config_menu_t>();
    ASSERT_NE(config, nullptr);
    choose(*config, camp::config_menu_t::options_id);
    auto* options = top<camp::any_config_menu_t>();
    ASSERT_NE(options, nullptr);
    ASSERT_NE(options->widget, nullptr);

    // Each row as the player reads it: without its codes and its mark.
    std::set<std::string> rows;
    const std::regex codes("\\{[0-9a-fA-F]{2}\\}|`");
    options->widget->for_each_row([&](const any::CAny&, menu2::CMenu2Item& shown, menu2::CMenu2Item*) {
        std::string text = std::regex_replace(shown.text, codes, "");
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        rows.insert(text);
        return true;
    });
    for (const char* caption : {"バトル中のスキップを常時有効", "ユニット情報の表示を常時有効", "遭遇時にびっくりして立ち止まる",
                                "整頓", "整頓しない", "ダンジョンでは整頓しない", "整頓できる", "自動で整頓する"}) {
        const std::string word = launcher_words::Word(caption);
        EXPECT_NE(word, caption) << "the demo words the dialog's " << caption;
        EXPECT_TRUE(rows.count(word)) << "no option reads \"" << word << "\": " << ::testing::PrintToString(rows);
    }
}

}  // namespace camp_configuration_demo_test
