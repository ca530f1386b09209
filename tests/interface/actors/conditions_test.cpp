// Condition icons and emotion marks over an actor: the half-second cycle,
// its restart and jump rules, the merge of the condition auras, and the
// placement that hides an icon behind the camera.
#include "actor_fixture.h"
#include "interface/actors/auras.h"
#include "interface/actors/conditions.h"
#include "engine/view_snapshot.h"
#include "ui/image_table.h"

#include <gtest/gtest.h>

namespace conditions_test {

using namespace dunvel;
using namespace dunvel::screen_testing;

// Passes condition lists and aura requests to set_conditions and checks which icon shows, how long
// it stays and which auras result. The icons live in an object that exists only while the actor
// has conditions; its timer runs as the fixture steps time, and prepare() places it from the
// figure and the shared camera view. Aura requests are first merged per kind in the actor's mark
// table and then switched on or off in its slots.
const char* const rows = "1 \"S\" 9 \"\" \"\" 0 0 1 0 0 0 1 2 0\n";

struct conditions_test : actor_fixture {
    std::shared_ptr<Interface::actor_t> actor;
    conditions_test() {
        load(rows);
        actor = add(1, 1);
    }
    // Valid only while the actor has at least one condition, since an empty list removes the
    // object.
    Interface::conditions_t& icons() { return *actor->conditions; }
    // The ids shown over `seconds` of running time in 1/8 s steps, each once
    // when it changes.
    std::vector<uint32_t> shown_over(double seconds) {
        std::vector<uint32_t> out{icons().current};
        // Steps of 1/8 s are exact in binary, so four of them make exactly the half second of one
        // icon and the flip falls on a step.
        for (double t = 0.0; t < seconds - 1e-9; t += 0.125) {
            step(0.125);
            if (icons().current != out.back()) out.push_back(icons().current);
        }
        return out;
    }
};

TEST_F(conditions_test, DuplicatesShowOnceAndSeveralCycleAscendingEveryHalfSecond) {
    actor->set_conditions({0x24000003, 0x24000001, 0x24000003}, {});
    ASSERT_TRUE(actor->conditions);
    EXPECT_EQ(icons().ids, (std::vector<uint32_t>{0x24000001, 0x24000003}));
    EXPECT_EQ(icons().current, 0x24000001u);
    EXPECT_EQ(shown_over(1.0), (std::vector<uint32_t>{0x24000001, 0x24000003, 0x24000001}));
    // The node holds only its current image box.
    EXPECT_EQ(icons().live_count(), 1u);
}

TEST_F(conditions_test, OneToTwoRestartsAtOnceAndTwoToOneStaysForGood) {
    actor->set_conditions({0x24000005}, {});
    // A single icon has nothing to change to, so its timer is infinite.
    EXPECT_TRUE(std::isinf(icons().timer));
    actor->set_conditions({0x24000005, 0x24000007}, {});
    // The second icon shows at once instead of waiting, and gets a full half second.
    EXPECT_EQ(icons().current, 0x24000007u);
    EXPECT_DOUBLE_EQ(icons().timer, 0.5);
    // The timer is not made infinite here. It first runs out, finds no other icon, and only then
    // becomes infinite.
    actor->set_conditions({0x24000007}, {});
    // The shown icon is still there: the cycle goes on, then stays.
    EXPECT_EQ(shown_over(2.0), (std::vector<uint32_t>{0x24000007}));
    EXPECT_TRUE(std::isinf(icons().timer));
    actor->set_conditions({}, {});
    EXPECT_FALSE(actor->conditions);
}

TEST_F(conditions_test, RemovingTheShownIconJumpsToTheNextHigherOrWraps) {
    const struct {
        uint32_t shown;
        // Of the icons 1, 2 and 3, removing 2 moves on to 3, while removing 3 finds nothing higher
        // and wraps to 1.
        uint32_t expected;
    } cases[] = {{0x24000002, 0x24000003}, {0x24000003, 0x24000001}};
    for (const auto& c : cases) {
        actor->set_conditions({0x24000001, 0x24000002, 0x24000003}, {});
        while (icons().current != c.shown) step(0.1);
        std::vector<uint32_t> left{0x24000001, 0x24000002, 0x24000003};
        left.erase(std::find(left.begin(), left.end(), c.shown));
        actor->set_conditions(left, {});
        EXPECT_EQ(icons().current, c.expected) << std::hex << c.shown;
        EXPECT_DOUBLE_EQ(icons().timer, 0.5);
        // Drops the object so that the next case starts a new cycle.
        actor->set_conditions({}, {});
    }
}

TEST_F(conditions_test, AuraRequestsMergeByTheLargerParametersAndNegativesGiveZero) {
    actor->set_conditions({0x24000001}, {{5, 0.5f, 2.0f}, {5, 1.5f, 1.0f}, {2, -1.0f, -3.0f}});
    ASSERT_TRUE(actor->auras[5]);
    const auto* red = static_cast<Interface::aura_t*>(static_cast<Interface::base_aura_t*>(actor->auras[5].get()));
    // Each parameter takes its own maximum, so the result can mix requests: 1.5 comes from the
    // second and 2.0 from the first.
    EXPECT_EQ(red->params, (std::array<float, 2>{1.5f, 2.0f}));
    const auto* watery = static_cast<Interface::aura_t*>(static_cast<Interface::base_aura_t*>(actor->auras[2].get()));
    // Negative values become 0, but the aura is still made.
    EXPECT_EQ(watery->params, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(actor->mark_table.size(), 2u);
}

TEST_F(conditions_test, KindsGoneAreSwitchedOffAndKindsKeptAreMadeAgain) {
    actor->set_conditions({0x24000001}, {{5, 1.0f, 1.0f}, {2, 1.0f, 1.0f}, {30, 1.0f, 1.0f}});
    const std::weak_ptr<void> first_red = actor->auras[5];
    actor->set_conditions({0x24000001}, {{5, 2.0f, 1.0f}});
    EXPECT_FALSE(actor->auras[2]);
    ASSERT_TRUE(actor->auras[5]);
    // A kind that stays is made again instead of updated, so pointers to its former aura must not
    // be kept across set_conditions.
    EXPECT_TRUE(first_red.expired());
    const auto* red = static_cast<Interface::aura_t*>(static_cast<Interface::base_aura_t*>(actor->auras[5].get()));
    EXPECT_EQ(red->params[0], 2.0f);
    // Kind 30 has no slot: it only sat in the table.
    EXPECT_EQ(actor->mark_table.count(30), 0u);
}

TEST_F(conditions_test, AnIconBehindTheCameraTurnsTransparentAndKeepsCycling) {
    auto& view = graphic::shared_view_snapshot();
    // The view is shared by the whole program, so it is saved here and put back at the end.
    const graphic::view_snapshot_t saved = view;
    view.captured.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    view.captured.view = identity;
    view.captured.projection = identity;
    actor->set_conditions({0x24000001, 0x24000002}, {});
    const draw::draw_context root = draw::draw_context::root();
    figure_of(*actor).position = D3DXVECTOR3(0.0f, -1.0f, 0.5f);
    figure_of(*actor).alpha = 0.75f;
    icons().prepare(root);
    EXPECT_DOUBLE_EQ(icons().alpha, 0.75);
    EXPECT_EQ(static_cast<draw::node_t&>(icons()).priority(), 0x7FFF8000);
    EXPECT_FLOAT_EQ(icons().depth(), 0.5f);
    // With identity matrices the sign of z alone decides: 0.5 is in front of the camera and takes
    // the figure's alpha, -0.5 is behind it and gives 0.
    figure_of(*actor).position.z = -0.5f;
    icons().prepare(root);
    EXPECT_DOUBLE_EQ(icons().alpha, 0.0);
    // Hiding changes only the alpha, so the timer runs on and the second icon is reached.
    step(0.5);
    EXPECT_EQ(icons().current, 0x24000002u);
    view = saved;
}

TEST_F(conditions_test, EmotionMarksFlipBetweenTheAngerImagesAtTheirWidth) {
    actor->change_aura(core.get(), {8, 2.0f, 0.0f}, true);
    ASSERT_TRUE(actor->auras[8]);
    auto* angry = static_cast<Interface::angry_aura_t*>(static_cast<Interface::base_aura_t*>(actor->auras[8].get()));
    ASSERT_TRUE(angry->mark_images);
    // The first aura parameter is the width of the mark.
    EXPECT_EQ(angry->mark_images->width, 2.0f);
    EXPECT_EQ(angry->mark_images->current, 1019u);
    step(0.5);
    EXPECT_EQ(angry->mark_images->current, 1020u);
    // Unlike another change_aura, this resizes the existing images without making a new aura.
    angry->set_parameters(3.0f, 0.0f);
    EXPECT_EQ(angry->mark_images->width, 3.0f);
    const std::weak_ptr<Interface::manpu_t> marks = angry->mark_images;
    actor->change_aura(core.get(), {8, 0.0f, 0.0f}, false);
    // The aura is the sole owner of its images, so they go with it.
    EXPECT_TRUE(marks.expired());
}

}  // namespace conditions_test
