// The camp's own services (no test services registered): the special items'
// lists behind commands 90 to 92, the level action read from an item's own
// skill record, and the item's skill preview on the running camp's floor.
#include "camp/camp_services.h"
#include "camp/skills/skill_target_menus.h"
#include "camp/items/target_menus.h"

#include "item_menus_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace dunvel::camp::testing {
namespace camp_services_test {

constexpr int32_t kStone = 0x2000004, kSummon = 0x1000002c;

// The level raisers, the stone's own skill (kind 3) and the summon skill.
constexpr const char* kSkills =
    "id:i32 :pad[24] kind:i32 p0:i32 p1:i32 :pad[48]\n"
    "0x2000252 14 5 7\n"
    "0x2000352 14 -3 8\n"
    "0x2000004 3 0 0\n"
    "0x1000002c 1 0 0\n";

// Answers the reach previews with a handle and notes which were asked.
class preview_io_t final : public scripted_io_t {
public:
    data::skill_list_t player_skill_entries() override {
        data::skill_list_t out;
        for (const int32_t id : skills) {
            std::array<uint8_t, 12> bytes{};
            std::memcpy(bytes.data(), &id, sizeof id);
            out.push_back({info::skill_entry_t(bytes.data()), 0, 1});
        }
        return out;
    }
    reach_preview_t reach_preview(int32_t skill) override {
        asked.push_back("reach " + std::to_string(skill));
        return {std::make_shared<int>(1), false};
    }
    reach_preview_t aimed_reach_preview(int32_t skill, int32_t item) override {
        asked.push_back("aimed " + std::to_string(skill) + " " + std::to_string(item));
        return {std::make_shared<int>(2), false};
    }
    std::vector<int32_t> skills;
    std::vector<std::string> asked;
};

class CampServices : public item_menus_fixture {
protected:
    void SetUp() override {
        item_menus_fixture::SetUp();
        folder.write("btSkill", datatest::fld_file(kSkills));
        info::skill_table().request_reload();
        previous = set_services(nullptr);
    }
    void TearDown() override {
        (void)set_services(previous);
        item_menus_fixture::TearDown();
    }
    system_t* open_camp() { return open_over(io); }

    std::shared_ptr<preview_io_t> io = std::make_shared<preview_io_t>();
    services_i* previous = nullptr;
};

TEST_F(CampServices, TheSpecialItemsCommandsOpenTheirTargetAndSummonLists) {
    system_t* camp = open_camp();
    ASSERT_NE(camp, nullptr);
    const auto appraise = services().make_command_plugin(90, *camp);
    auto* appraise_list = dynamic_cast<appraise_menu_t::plugin_t*>(appraise.get());
    ASSERT_NE(appraise_list, nullptr);
    EXPECT_EQ(appraise_list->applied_id, 0x6200008);
    const auto transfer = services().make_command_plugin(92, *camp);
    auto* transfer_list = dynamic_cast<transfer_menu_t::plugin_t*>(transfer.get());
    ASSERT_NE(transfer_list, nullptr);
    EXPECT_EQ(transfer_list->applied_id, 0x620001F);

    EXPECT_EQ(services().make_command_plugin(91, *camp), nullptr) << "the player's table has no summon skill";
    io->skills = {0x10000003, kSummon};
    const auto summon = services().make_command_plugin(91, *camp);
    auto* summon_list = dynamic_cast<summon2_menu_t::plugin_t*>(summon.get());
    ASSERT_NE(summon_list, nullptr);
    EXPECT_EQ(summon_list->skill, kSummon);
}

TEST_F(CampServices, TheLevelActionIsTheItemsOwnSkillOfKind14) {
    struct case_t {
        int32_t item;
        bool has;
        int32_t category, amount;
    };
    for (const case_t& c : {case_t{kRaiser, true, 7, 5}, case_t{kRaiser4, true, 8, -3}, case_t{kStone, false, 0, 0},
                            case_t{kAppraiser, false, 0, 0}}) {
        int32_t category = 0, amount = 0;
        EXPECT_EQ(services().level_action(record(c.item), category, amount), c.has) << std::hex << c.item;
        EXPECT_EQ(category, c.category) << std::hex << c.item;
        EXPECT_EQ(amount, c.amount) << std::hex << c.item;
    }
}

// A list's row previews where the item's skill reaches and never aims: a
// thrown item's aim belongs to the throw.
TEST_F(CampServices, AnItemsSkillPreviewIsItsReachAndAThrownItemHasNone) {
    EXPECT_EQ(services().skill_preview(record(kRaiser)), nullptr) << "no camp runs";
    ASSERT_NE(open_camp(), nullptr);
    EXPECT_NE(services().skill_preview(record(kRaiser)), nullptr);
    EXPECT_EQ(services().skill_preview(record(kStone)), nullptr) << "a thrown item";
    EXPECT_EQ(services().skill_preview(record(kAppraiser)), nullptr) << "no skill of its own";
    EXPECT_EQ(io->asked, (std::vector<std::string>{"reach " + std::to_string(kRaiser)}));
}

}  // namespace camp_services_test
}  // namespace dunvel::camp::testing
