// The demo content's command texts and its healing salve, from the packed archive.
#include "demo_rules_fixture.h"

#include "data/bt_text.h"
#include "battle/rules/rule_action.h"
#include "battle/rules/rule_factory.h"
#include "battle/floor/rule_record.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"

#include <gtest/gtest.h>

namespace {

using namespace dunvel;
using namespace dunvel::battle::logic;

// Follows an item from its common record through use_records to make_action, after checking that
// the texts it names exist. btText is global state, so it is reset before the first read and again
// in TearDown, ahead of the base class teardown.
class CommandDemo : public battletest::demo_rules_fixture {
protected:
    void TearDown() override {
        btText::reset();
        demo_rules_fixture::TearDown();
    }
};

TEST_F(CommandDemo, AnnouncementTextsAndTheHealingSalve) {
    btText::reset();
    for (const int32_t id : {0x74, 0x75, 0x76, 0x77, 0x78, 0x9C, 0xAF, 0xB0, 0xCC, 0xCD, 0x104})
        EXPECT_FALSE(btText::text(2, id).empty()) << std::hex << id;
    EXPECT_NE(btText::text(2, 0x104).str().find("<str>"), std::string::npos) << "the kind text's tag";

    constexpr int32_t kSalve = 0x2000304;
    ASSERT_TRUE(info::find_unitinf(kSalve));
    const info::skillinf_t common = info::find_skillinf(kSalve);
    ASSERT_TRUE(common);
    EXPECT_EQ(common.action_kind(), 1) << "an item's common record";
    use_t use(common, 0, 0, {}, false);
    // Index 0 holds the common record and index 1 the effect record. The size check has to be an
    // ASSERT because both are indexed below.
    const std::vector<info::skillinf_t> records = use_records(use);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].action_kind(), 3);
    EXPECT_EQ(rec_i32(records[1], 0x24), 23) << "it restores hit points";
    action_ptr made;
    make_action(made, nullptr, nullptr, nullptr, &use, records[1], common);
    EXPECT_NE(dynamic_cast<repair_t*>(made.get()), nullptr);
    // The pointer still holds the repair action from the previous call, so a null here shows that
    // make_action clears it when the record yields no action.
    make_action(made, nullptr, nullptr, nullptr, &use, records[0], common);
    EXPECT_EQ(made, nullptr) << "no action for the common record itself";
}

}  // namespace
