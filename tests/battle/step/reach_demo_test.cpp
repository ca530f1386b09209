// The demo content's reach table, as the build packed it: every skill of the
// demo (and the plain attack's default reach) has a shape, and the plain
// attack reaches the eight cells round a unit across its facings.
#include "battle/floor/reach_table.h"
#include "data/skill_tables.h"
#include "engine/archive.h"
#include "support/data_folder.h"
#include "support/demo_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace dunvel;
using namespace dunvel::battle::logic;

class ReachDemo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dunvel::testing_support::mount_demo_archive());
        rangeinf_t::unload_table();
        info::skill_table().request_reload();
    }
    void TearDown() override {
        rangeinf_t::unload_table();
        ResetArchives();
        info::skill_table().request_reload();
    }
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(ReachDemo, EverySkillHasAShape) {
    EXPECT_FALSE(rangeinf_t::load_table().empty());
    for (int32_t id = 0x22000001; id <= 0x22000007; ++id) {
        const info::skillinf_t record = info::find_skillinf(id);
        ASSERT_TRUE(record) << std::hex << id;
        rangeinf_t* entry = rangeinf_t::find({record.action_id(), {}, false}, 1);
        ASSERT_NE(entry, nullptr) << std::hex << id;
        EXPECT_FALSE(rangeinf_t::all_direction_offsets(entry, 0).empty()) << std::hex << id;
    }
    EXPECT_NE(rangeinf_t::find({0x220000f1, {}, false}, 2), nullptr) << "the reach of a unit without a basic action";
    EXPECT_EQ(folder.take_log(), "");
}

TEST_F(ReachDemo, PlainAttackReachesTheEightNeighbours) {
    const cells_t ring{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    EXPECT_EQ(rangeinf_t::all_direction_offsets(rangeinf_t::find({0x22000001, {}, false}, 1), 0), ring);
    // A 2 x 2 unit's shape, turned round its square.
    EXPECT_EQ(rangeinf_t::sorted_offsets(rangeinf_t::find({0x22000001, {}, false}, 2), 0, 4), (cells_t{{0, 2}, {1, 2}}));
    EXPECT_EQ(rangeinf_t::sorted_offsets(rangeinf_t::find({0x22000001, {}, false}, 2), 0, 2), (cells_t{{2, 0}, {2, 1}}));
}

}  // namespace
