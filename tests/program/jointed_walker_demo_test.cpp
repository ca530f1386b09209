// The showcase's battle on the demo floor walks a jointed figure (the figure
// table's kind "a" entry DEMO over the demo SpriteRig project) in a circle
// beside the first actor: it plays the project's walk, moves and turns.
#include "demo_floor_fixture.h"

#include "battle/floor/battle_system.h"
#include "interface/battle_showcase.h"
#include "interface/puppet_figure.h"
#include "puppet/articulated_body.h"
#include "puppet/implement.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

namespace jointed_walker_demo_test {

using namespace dunvel;

class JointedWalkerDemo : public programtest::demo_floor_fixture {
protected:
    testsupport::data_folder folder;  // empty: everything comes from the archive
};

TEST_F(JointedWalkerDemo, WalksTurningBesideTheActors) {
    Interface::advance_battle_showcase(1.0 / 60.0);
    ASSERT_NE(battle::running_system(), nullptr);
    const auto* walker = dynamic_cast<const Interface::puppet_figure_t*>(Interface::battle_showcase_walker());
    ASSERT_NE(walker, nullptr) << folder.take_log();
    auto* body = dynamic_cast<puppet::articulated_t*>(walker->puppet().raw->body.get());
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->figure(), nullptr);
    ASSERT_NE(body->figure()->currentAnimation, nullptr);
    EXPECT_EQ(body->figure()->currentAnimation->name, "walk");
    EXPECT_TRUE(body->playing);

    const D3DXVECTOR3 from = walker->position;
    const float yaw = walker->yaw;
    const double time = body->figure()->time;
    for (int i = 0; i < 60; ++i) Interface::advance_battle_showcase(1.0 / 60.0);
    EXPECT_FALSE(walker->position == from);
    EXPECT_NEAR(walker->yaw - yaw, 0.8f, 1e-3f);  // a second at 0.8 radians a second
    EXPECT_EQ(body->figure()->currentAnimation->name, "walk");
    EXPECT_TRUE(body->figure()->mode3D);
    EXPECT_NE(body->figure()->time, time) << "the walk plays on";
    EXPECT_TRUE(body->figure()->playing);
}

}  // namespace jointed_walker_demo_test
