// The demo's attack motions as the program reads them from the demo archive
// (the plain attacks of the party and of the enemies, and the strikes):
// each strikes with a step, a sound, a hit mark, an effect and the damage
// reaction; the second strike knocks its target back and Twin Slash tosses
// its user. Played on the recording screen, a knocked-back target slides to
// its new cell and the tossed user leaves the ground.
#include "demo_floor_fixture.h"

#include "battle/orders/motion_parts.h"
#include "battle/orders/motion_table.h"
#include "support/act_build_fixture.h"
#include "engine/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace demo_motions_test {

using namespace dunvel;
using namespace dunvel::battle;
using namespace dunvel::battle::act;

class DemoMotions : public programtest::demo_floor_fixture {};

template <class Kind> const Kind* find_part(const motion_script_t& script) {
    for (const auto& [base, times] : script.common)
        for (const auto& [time, parts] : times)
            for (const auto& part : parts)
                if (const auto* kind = dynamic_cast<const Kind*>(part.get())) return kind;
    return nullptr;
}

TEST_F(DemoMotions, TheAttacksStepSoundMarkShowAnEffectAndReactOneKnocksBackOneTosses) {
    RegisterPathTables(u"Maker\\trelvash");  // the table is read by its data path, as the program does
    buildtest::build_base b;                 // reads the demo's motion table afresh
    const struct {
        uint32_t id;
        bool blows, tosses;
    } attacks[] = {
        {0x23000001, false, false}, {0x23020000, false, false}, {0x23020001, false, false},
        {0x23020002, true, false},  {0x22000001, false, false}, {0x22000004, false, false},
        {0x22000002, false, true},
    };
    for (const auto& a : attacks) {
        const motion_script_t* script = find_motion(a.id, 0);
        ASSERT_NE(script, nullptr) << std::hex << a.id;
        EXPECT_NE(find_part<step_t>(*script), nullptr) << std::hex << a.id;
        EXPECT_NE(find_part<se_t>(*script), nullptr) << std::hex << a.id;
        ASSERT_NE(find_part<hitmark_t>(*script), nullptr) << std::hex << a.id;
        EXPECT_EQ(find_part<hitmark_t>(*script)->singly, 0x34) << std::hex << a.id;
        EXPECT_NE(find_part<effect_t>(*script), nullptr) << std::hex << a.id;
        EXPECT_NE(find_part<damage_t>(*script), nullptr) << std::hex << a.id;
        EXPECT_EQ(find_part<blow_t>(*script) != nullptr, a.blows) << std::hex << a.id;
        EXPECT_EQ(find_part<toss_t>(*script) != nullptr, a.tosses) << std::hex << a.id;
    }

    // The second strike on a target hit twice and pushed two cells away.
    b.action.motion_id = 0x23020002;
    b.action.user.direction = 4;
    b.times(0.1, 0.2, 0.3, 0.5);
    subject_t& target = b.subject(2);
    target.hit_count = 2;
    target.new_area = {target.area.x0, target.area.z0 + 2, target.area.x1, target.area.z1 + 2};
    target.displacement = std::make_unique<displace_t>();
    target.displacement->via_x = target.new_area.x0;
    target.displacement->via_y = target.new_area.z0;
    b.build();
    ASSERT_TRUE(b.screen.run());
    const std::vector<std::string> shown{"step", "se", "singly", "effect", "set_pose_held", "move2"};
    for (const std::string& op : shown) EXPECT_FALSE(b.screen.of(op).empty()) << op;
    EXPECT_EQ(b.screen.of("singly").at(0).args.substr(0, 3), "52 ");
    ASSERT_EQ(b.screen.of("move2").size(), 1u);
    EXPECT_EQ(b.screen.of("move2")[0].unit, 2u);
    // Two cells at 0.1 s a cell and the height term: the knock-back lengthens the action.
    EXPECT_NEAR(b.screen.of("move2")[0].finished - b.screen.of("move2")[0].frame, 15, 1);

    // Twin Slash tosses its user.
    buildtest::build_base c;
    c.action.motion_id = 0x22000002;
    c.times(0.1, 0.2, 0.3, 0.5);
    c.subject(2).hit_count = 2;
    c.build();
    ASSERT_TRUE(c.screen.run());
    ASSERT_EQ(c.screen.of("toss").size(), 1u);
    EXPECT_EQ(c.screen.of("toss")[0].unit, 1u);
    EXPECT_EQ(c.screen.of("toss")[0].args, "h 0.5 d 0,0 t 0.2 0.2");
}

}  // namespace demo_motions_test
