// The scene objects' timed commands: progress and easing, the time a
// finished blocking command passes on, skipping, the rewind to the first
// label, the scale under a base scale, and the list operations.
#include "app/start/startup.h"
#include "script/scene/object_commands.h"
#include "script/scene/scene_update.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace object_commands_test {

// Builds short command lists by hand, runs them on a layer with chosen time steps and checks the
// layer and the list after each pass. Progress, constructors and list assignment are tested on
// plain values, while the rest uses a fixture that makes one layer in the scene. Within a list, a
// blocking command holds back those after it until it ends, and a free one lets them run in the
// same pass. A command's state (active, started, elapsed) stays in the list between passes, so the
// order and size of the steps matter.
ObjectCommand command(int32_t kind, double duration, float x = 0, float y = 0, int32_t easing = 0) {
    return ObjectCommand(kind, easing, duration, CommandValue::Float(x), CommandValue::Float(y));
}
// Uses the constructor that takes no easing, for commands whose value is a whole number such as an
// alpha, a priority or a colour.
ObjectCommand int_command(int32_t kind, double duration, int32_t value) {
    return ObjectCommand(kind, CommandValue::Int(value), duration);
}
// Labels (17) and rewinds (12) carry their label name in text and take no time.
ObjectCommand text_command(int32_t kind, const char* text) {
    ObjectCommand c(kind, CommandValue{}, 0.0);
    c.text = text;
    return c;
}

TEST(ObjectCommandProgress, EasingAtHalfTime) {
    struct Case {
        int32_t easing;
        float expected;
    };
    const Case cases[] = {{1, 1.0f / 3.0f}, {-1, 2.0f / 3.0f}, {0, 0.5f}, {2, 0.25f}};
    for (const Case& c : cases) {
        // The first call answers 0 but still counts its step, so the second reaches 0.25 + 0.25 =
        // 0.5 of the one second. There easing 0 gives 0.5, 1 and 2 lag behind it and -1 runs
        // ahead. A further 0.5 completes the command, and a negative step sets it back to its
        // unstarted state.
        ObjectCommand cmd = command(7, 1.0, 0, 0, c.easing);
        EXPECT_EQ(CommandProgress(cmd, 0.25), 0.0f) << "the first pass only starts it";
        EXPECT_NEAR(CommandProgress(cmd, 0.25), c.expected, 1e-6f) << "easing " << c.easing;
        EXPECT_EQ(CommandProgress(cmd, 0.5), 1.0f);
        EXPECT_EQ(CommandProgress(cmd, -1.0), 0.0f);
        EXPECT_EQ(cmd.elapsed, 0.0);
        EXPECT_EQ(cmd.started, 0);
    }
}

TEST(ObjectCommandProgress, ConstructorsSetFlagsAndCountTheirTime) {
    // The total is shared by all commands built anywhere, so it is cleared before the three are
    // made and again at the end.
    CommandTimeTotal() = 0.0;
    const ObjectCommand blocking = command(2, 1.5);
    // A negative duration marks a command as free; its size is kept as the duration and counts in
    // the total: 1.5 + 2.0 + 0 = 3.5.
    const ObjectCommand free = command(2, -2.0);
    const ObjectCommand instant = int_command(4, 0.0, 0);
    EXPECT_EQ(blocking.flags, ObjectCommand::kActive | ObjectCommand::kBlocking);
    EXPECT_EQ(free.flags, ObjectCommand::kActive);
    EXPECT_EQ(free.duration, 2.0);
    EXPECT_EQ(instant.flags, ObjectCommand::kActive);
    EXPECT_EQ(CommandTimeTotal(), 3.5);
    CommandTimeTotal() = 0.0;
}

TEST(ObjectCommandLists, AssignModes) {
    const auto kinds = [](const std::vector<ObjectCommand>& list) {
        std::vector<int32_t> out;
        for (const ObjectCommand& c : list) out.push_back(c.kind);
        return out;
    };
    struct Case {
        int32_t mode;
        std::vector<int32_t> expected;
    };
    // Mode 0 replaces the target, 1 puts the source in front and 2 puts it behind. A mode outside
    // these, here 7, leaves the target alone, yet the source is emptied all the same.
    const Case cases[] = {{0, {3}}, {1, {3, 1, 2}}, {2, {1, 2, 3}}, {7, {1, 2}}};
    for (const Case& c : cases) {
        std::vector<ObjectCommand> target{command(1, 0), command(2, 0)};
        std::vector<ObjectCommand> source{command(3, 0)};
        AssignCommandList(target, source, c.mode);
        EXPECT_EQ(kinds(target), c.expected) << "mode " << c.mode;
        EXPECT_TRUE(source.empty()) << "mode " << c.mode;
    }
}

class ObjectCommandRun : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        ResetSystemFlags();
        auto& state = dunvel::startup::AppState();
        dunvel::startup::ComputeContentRect(1280, 720, state.content_scale, state.content_rect, state.content_aspect);
        ASSERT_EQ(CreateLayer("bg", 0xffffffff, 0, 8, 8), S_OK);
        layer = FindSceneLayer("bg");
        // With position and base both at 0, the values the tests expect are simply the distances
        // their commands move.
        layer->x = layer->y = layer->base_x = layer->base_y = 0.0f;
    }
    void TearDown() override {
        CmdClear(nullptr);
        ResetSystemFlags();
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().content_scale = 0.0;
        d3d_app_test::TearDown();
    }
    // Belongs to the scene, not to the fixture; it is looked up by name in SetUp.
    CLayer* layer = nullptr;
};

TEST_F(ObjectCommandRun, ABlockingInstantCommandPassesNoTimeOn) {
    ObjectCommand gate = command(7, 0.0);
    // The constructor leaves a command of zero duration free, so the blocking flag has to be added
    // by hand.
    gate.flags |= ObjectCommand::kBlocking;
    layer->commands = {gate, command(2, -1.0, 100, 0)};
    EXPECT_EQ(RunLayerCommands(*layer, 0.5), 1);
    // The gate ends in the first pass but hands none of the 0.5 s on. The move therefore starts at
    // 0, and the second pass brings it to 0.5 of its one second, which is x = 50.
    EXPECT_EQ(layer->commands[1].elapsed, 0.0);
    EXPECT_EQ(RunLayerCommands(*layer, 0.5), 1);
    EXPECT_EQ(layer->x, 50.0f);
}

TEST_F(ObjectCommandRun, TimeLeftOverAfterABlockingCommandGoesOn) {
    layer->commands = {command(2, 1.0, 100, 0), command(3, 1.0, 0, 40)};
    EXPECT_EQ(RunLayerCommands(*layer, 0.0), 1);    // starts the move
    EXPECT_EQ(RunLayerCommands(*layer, 1.25), 1);   // ends it 0.25 s early and starts the next
    EXPECT_EQ(layer->x, 100.0f);
    EXPECT_EQ(layer->commands[1].elapsed, 0.25);
    EXPECT_EQ(RunLayerCommands(*layer, 0.5), 1);
    EXPECT_EQ(layer->y, 30.0f);                      // 0.75 of 40
    EXPECT_EQ(RunLayerCommands(*layer, 0.5), 1);
    EXPECT_EQ(layer->y, 40.0f);
    EXPECT_TRUE(layer->commands.empty()) << "a list that has ended is emptied";
}

TEST_F(ObjectCommandRun, SkippingCompletesAListInOnePassAndARewindOnceAFrame) {
    StoreSystemFlagWord(MsgSkipFlag, 1);
    // Five seconds of blocking commands end in one step of 0.016 s because the skip flag is set.
    layer->commands = {command(2, 2.0, 100, 20), int_command(4, 3.0, 0)};
    EXPECT_EQ(RunLayerCommands(*layer, 0.016), 1);
    EXPECT_TRUE(layer->commands.empty());
    EXPECT_EQ(layer->x, 100.0f);
    EXPECT_EQ(layer->colour >> 24, 0u);

    // The rewind makes this list endless, so skipping may go round it only once in a pass. Command
    // 3 adds to the present position, so x goes to 110, 120 and 130 over the three passes.
    layer->commands = {text_command(17, "loop"), command(3, 2.0, 10, 0), text_command(12, "loop")};
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(RunLayerCommands(*layer, 0.016), 1);
        EXPECT_EQ(layer->x, 100.0f + 10.0f * static_cast<float>(frame)) << frame;
        ASSERT_EQ(layer->commands.size(), 3u);
    }
}

TEST_F(ObjectCommandRun, ARewindRepeatsOnlyWhatFollowsItsLabel) {
    // The move stands before the label and runs once: in steps of 0.25 s it has ended long before
    // x is set to 7 in the pass with i = 10.
    layer->commands = {command(2, 1.0, 100, 0), text_command(17, "L"), int_command(4, 1.0, 0),
                       text_command(12, "L")};
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(RunLayerCommands(*layer, 0.25), 1) << i;
        if (i == 10) layer->x = 7.0f;  // the move has ended: nothing moves the layer back
    }
    ASSERT_EQ(layer->commands.size(), 4u);
    EXPECT_EQ(layer->x, 7.0f);
    EXPECT_FALSE(layer->commands[0].flags & ObjectCommand::kActive);
    EXPECT_TRUE(layer->commands[2].flags & ObjectCommand::kActive) << "the fade runs again and again";

    // A free fade is restarted by the rewind in every pass and never advances.
    layer->colour = 0xffffffff;
    // The negative duration makes the fade free, so the same pass goes on to the rewind. Each
    // start gives progress 0, and the alpha stays at 0xff.
    layer->commands = {text_command(17, "L"), int_command(4, -1.0, 0), text_command(12, "L")};
    for (int i = 0; i < 10; ++i) ASSERT_EQ(RunLayerCommands(*layer, 0.25), 1);
    EXPECT_EQ(layer->colour >> 24, 0xffu);
}

TEST_F(ObjectCommandRun, TwoLabelsRewindToTheFirstAndNoLabelRestartsTheList) {
    // The rewind names B, but the list restarts behind A, the first label. The priority command
    // between the two labels is therefore active again.
    layer->commands = {text_command(17, "A"), int_command(13, 0.0, 5), text_command(17, "B"),
                       text_command(12, "B")};
    EXPECT_EQ(RunLayerCommands(*layer, 0.1), 1);
    EXPECT_TRUE(layer->commands[1].flags & ObjectCommand::kActive) << "rewound past the first label";
    EXPECT_FALSE(layer->commands[0].flags & ObjectCommand::kActive);
    EXPECT_EQ(SceneObjects().front().priority, 5);

    // Empties the log, so that the message searched for below can only come from the next run.
    take_log();
    layer->commands = {int_command(13, 0.0, 6), text_command(12, "X")};
    EXPECT_EQ(RunLayerCommands(*layer, 0.1), 1);
    EXPECT_NE(take_log().find("rewind error. is not found label [X]"), std::string::npos);
    EXPECT_TRUE(layer->commands[0].flags & ObjectCommand::kActive);
}

TEST_F(ObjectCommandRun, ScaleIsRelativeToTheBaseScaleAndRemoveEndsTheObject) {
    // The command's scale is multiplied by the base scale: 1 times 2 gives 2 on the layer, and 1
    // times 1 gives 1 in the second half.
    layer->base_scale = 2.0f;
    layer->scale_x = layer->scale_y = 2.0f;
    layer->commands = {command(5, 0.0, 1, 1)};
    EXPECT_EQ(RunLayerCommands(*layer, 0.1), 1);
    EXPECT_EQ(layer->scale_x, 2.0f);
    EXPECT_EQ(layer->filter, D3DTEXF_LINEAR) << "a scale other than 1 filters";
    layer->base_scale = 1.0f;
    layer->scale_x = layer->scale_y = 1.0f;
    layer->commands = {command(5, 0.0, 1, 1)};
    EXPECT_EQ(RunLayerCommands(*layer, 0.1), 1);
    EXPECT_EQ(layer->filter, D3DTEXF_POINT);

    layer->commands = {command(10, 0.0)};
    // A result of 0 tells the caller that the object is to go; the other runs in these tests
    // return 1.
    EXPECT_EQ(RunLayerCommands(*layer, 0.1), 0);
}

TEST_F(ObjectCommandRun, TintMovesEveryChannelAndShakeStaysNearTheBase) {
    layer->colour = 0xff000000;
    layer->commands = {int_command(16, 1.0, static_cast<int32_t>(0x0080ff40u))};
    EXPECT_EQ(RunLayerCommands(*layer, 0.0), 1);
    EXPECT_EQ(RunLayerCommands(*layer, 0.5), 1);
    // Half way, red goes from 0 to 0x40 and blue to 0x20. Alpha and green both change by 127.5,
    // which counts as 127: alpha falls from 255 to 128 (0x80) and green rises to 127 (0x7f).
    EXPECT_EQ(layer->colour, 0x80407f20u);

    layer->x = layer->base_x = 10.0f;
    layer->y = layer->base_y = 20.0f;
    // The two values are the largest offsets in x and y. The offset in x varies, so the test
    // checks a range, 7 to 13, and not an exact place.
    layer->commands = {command(8, 0.0, 3, 0.004f)};
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(RunLayerCommands(*layer, 1.0 / 60.0), 1);
        EXPECT_LE(std::abs(layer->x - 10.0f), 3.0f);
        EXPECT_EQ(layer->y, 20.0f) << "0.004 pixels round to no offset";
    }
}

}  // namespace object_commands_test
