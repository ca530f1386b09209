// The floor style in the program's composition: the showcase's floor of the
// demo (field FIELD01: kind 1 at chance 0.5, kind 2 at 0.1) set up through
// the floor loader, with the run's seen kinds (integer variable 36) and the
// dungeon record's uniform generator chosen before the set-up. The word
// rides in the battle blob, whose turn list holds eight values, and a
// restore takes it back without drawing again.
#include "demo_floor_fixture.h"

#include "battle/system/battle_system.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace floor_style_demo_test {

using namespace dunvel;

class FloorStyleDemo : public programtest::demo_floor_fixture {
protected:
    void TearDown() override {
        battle::release_battle();
        demo_floor_fixture::TearDown();
    }
    // The showcase's floor set up afresh; the running system.
    static battle::system_t* set_up(int32_t seen, uint32_t uniform_state) {
        Interface::release_battle_showcase();
        data::set_ivalue(36, seen);
        data::dungeon_body_t* body = data::dungeon_data().parsed();
        EXPECT_NE(body, nullptr);
        if (body) body->uniform.set_state(uniform_state);
        Interface::advance_battle_showcase(1.0 / 60.0);
        return battle::running_system();
    }
    static std::vector<uint8_t> saved(battle::system_t& system) {
        kdl::writer_t root = kdl::writer_t::new_map_document();
        EXPECT_TRUE(system.save(root));
        std::vector<uint8_t> document;
        root.finish(document);
        return document;
    }
    static uint32_t uniform_state() { return data::dungeon_data().parsed()->uniform.state(); }

    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(FloorStyleDemo, TheFloorSetUpDrawsTheStyleFromTheFieldsChances) {
    // The uniform draws u1, u2 of each state were worked out apart from the
    // program (xorshift 13, 17, 5; two 31-bit outputs to a draw): state 6
    // gives u1 0.094; 7 gives 0.110 then 0.715; 12 gives 0.188 then 0.288.
    struct case_t {
        int32_t seen;
        uint32_t state;
        uint32_t word;
        int32_t seen_after;
        uint32_t state_after;
    };
    const case_t cases[] = {
        {0, 6, 0x0502, 4, 6},            // kind 2 unseen: forced, no draw
        {4, 6, 0x0402, 4, 0x18019406},   // 0.094 < 0.1: kind 2 drawn
        {4, 7, 0x0301, 6, 0x1C099207},   // kind 2 missed; kind 1 unseen: forced
        {6, 12, 0x0201, 6, 0x49D3B276},  // 0.188 misses kind 2, 0.288 < 0.5 takes kind 1
        {6, 7, 0x0000, 6, 0xB6FC5245},   // 0.110 and 0.715 miss both
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seen " << c.seen << ", state " << c.state);
        battle::system_t* system = set_up(c.seen, c.state);
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->floor.floor_style, nullptr);
        EXPECT_EQ(*system->floor.floor_style, c.word);
        EXPECT_EQ(data::ivalue(36), c.seen_after);
        EXPECT_EQ(uniform_state(), c.state_after);
    }
}

TEST_F(FloorStyleDemo, TheBlobCarriesTheWordAndEightTurnValuesAndARestoreDrawsNothing) {
    battle::system_t* system = set_up(0, 6);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(*system->floor.floor_style, 0x0502u);
    const std::vector<uint8_t> blob = saved(*system);
    const kdl::node_t root = kdl::deserialize(blob.data(), blob.data() + blob.size());
    const kdl::node_t* turn = kdl::map_find(root, string_t("turn"));
    ASSERT_TRUE(turn && turn->list());
    EXPECT_EQ(turn->list()->size(), 8u);
    const kdl::node_t* general = kdl::map_find(root, string_t("general"));
    ASSERT_TRUE(general && general->list());
    ASSERT_EQ(general->list()->size(), 12u);
    EXPECT_EQ(general->list()->back().as_uint().first, 0x0502u);

    // With no kind seen and a fresh generator state, a drawing restore
    // would force kind 2 again and mark it seen.
    data::set_ivalue(36, 0);
    data::dungeon_data().parsed()->uniform.set_state(7);
    data::battle_blob() = blob;
    ASSERT_TRUE(battle::restore_data());
    battle::system_t* restored = battle::running_system();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(*restored->floor.floor_style, 0x0502u);
    EXPECT_EQ(data::ivalue(36), 0);
    EXPECT_EQ(uniform_state(), 7u);
}

}  // namespace floor_style_demo_test
