// The application model: priorities, fades on restart, sequence and idle
// groups with jump indices and end delays, play modes, expression layers,
// timed lip sync, hit tests, memos, cloning and the load failures. Time runs
// through the registry in frames of a sixtieth of a second.
#include "app_support.h"

#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model.h"
#include "platform/win32/crt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using morph2d_test::AppFixture;
using morph2d_test::plain_motion;
using mdl3w::setting_motion;

// Fills in only the file, so fades, jump index, end delay and lip settings stay at their defaults
// until a test sets them on the returned entry.
setting_motion entry(const std::string& file) {
    setting_motion m;
    m.file = file;
    return m;
}

class AppModelTest : public AppFixture {
protected:
    // The base set-up runs first because the motions are written into its folder. The ten-second
    // motion is still playing when the tests that use it make their checks, while the 0.1 s one
    // ends after about six frames and lets a group move on quickly.
    void SetUp() override {
        AppFixture::SetUp();
        folder.write("m/long.json", plain_motion(10.0f));
        folder.write("m/short.json", plain_motion(0.1f));
    }

    // The demo files with these motion groups (and no physics, so that no
    // parameter moves that a test reads).
    MAppModel* load_with(std::vector<std::pair<std::string, std::vector<setting_motion>>> groups,
                         std::vector<mdl3w::setting_expression> expressions = {}) {
        // An empty list keeps what the demo setting already has instead of clearing it, so
        // load_with({}) still yields a model with the demo's groups. Each call overwrites the same
        // setting file, so the load has to follow the write directly.
        mdl3w::model_setting_file s = morph2d_test::demo_setting(false);
        if (!groups.empty()) s.motions = std::move(groups);
        if (!expressions.empty()) s.expressions = std::move(expressions);
        write_setting("t.morph.json", s);
        return load("t.morph.json");
    }

    // Runs `seconds` of frames and lists every motion started, as
    // "group index", with the model clock it started at.
    std::vector<std::pair<std::string, float>> watch(MAppModel* m, double seconds) {
        std::vector<std::pair<std::string, float>> started;
        // The clock before the first frame is the baseline, so a motion that was started before
        // the call is not listed; callers that need it add it themselves.
        float clock = m->GetMotionClock();
        // The small tolerance absorbs the rounding error of adding 1/60 again and again. Without
        // it a one-second watch could run 61 frames instead of 60.
        for (double t = 0.0; t < seconds - 1e-9; t += 1.0 / 60.0) {
            registry()->OnUpdate(1.0 / 60.0);
            // A motion clock that falls between two frames is taken as the sign of a new motion:
            // from about 0.1 back to near 0, for example. Within one motion the clock only has to
            // not run backwards for this to hold.
            if (m->GetMotionClock() < clock)
                started.emplace_back(m->GetLastGroup() + " " + std::to_string(m->GetLastIndex()), m->GetModelClock());
            clock = m->GetMotionClock();
        }
        return started;
    }

    // Reads the value the last update left in the model, so a change made through motions,
    // expressions or lip sync shows only after frames have run.
    float value(MAppModel* m, const char* parameter) {
        return m->GetModel()->GetParameterValue(MorphFramework::GetIdRegistry()->GetId(parameter));
    }
};

TEST_F(AppModelTest, PriorityNextClimbsToThreeThenForcesAndAnExplicitLowerOneIsRefused) {
    MAppModel* m = load_with({{"G", {entry("m/long.json")}}});
    ASSERT_NE(m, nullptr);
    m->LoadMotionGroup("G");
    std::vector<int32_t> priorities;
    // Priority -1 asks for the next one up. No frame runs between the calls, so the long motion is
    // still current each time: the priority goes 1, 2, 3, and the fourth and fifth calls stay at 3
    // and are still accepted.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(m->PlayMotion("G", 0, -1), InvalidMotionQueueEntryHandleValue) << i;
        priorities.push_back(m->GetLastPriority());
    }
    EXPECT_EQ(priorities, (std::vector<int32_t>{1, 2, 3, 3, 3}));
    // An explicit 2 is below the current 3, so the call yields the invalid handle and the recorded
    // priority is not overwritten by the refused request.
    EXPECT_EQ(m->PlayMotion("G", 0, 2), InvalidMotionQueueEntryHandleValue);
    EXPECT_EQ(m->GetLastPriority(), 3);
}

TEST_F(AppModelTest, RestartingTheSameFinishedMotionFadesWithZero) {
    setting_motion faded = entry("m/short.json");
    faded.fade_in = 0.5f;
    faded.fade_out = 0.7f;
    // Each pass loads a fresh model, because the rule that a model's first motion has no fade-in
    // would not apply again to one that has already played.
    for (const bool finishFirst : {true, false}) {
        MAppModel* m = load_with({{"G", {faded}}});
        ASSERT_NE(m, nullptr);
        m->LoadMotionGroup("G");
        m->PlayMotion("G", 0, 3);
        AMorphMotion* motion = m->FindMotion("G", 0);
        ASSERT_NE(motion, nullptr);
        // The first motion of a model shows at once.
        EXPECT_EQ(motion->GetFadeInTime(), 0.0f);
        EXPECT_FLOAT_EQ(motion->GetFadeOutTime(), 0.7f);
        if (finishFirst) {
            // Two steps of one second carry the 0.1 s motion past its end. They go to the motion
            // manager directly, so the model's own update gets no chance to start a following
            // motion before the restart below.
            m->GetMotionManager()->Advance(m->GetModel(), 1.0f);
            m->GetMotionManager()->Advance(m->GetModel(), 1.0f);
            ASSERT_TRUE(m->GetMotionManager()->AllFinished());
        }
        // After a finished motion both fades become 0. While it is still running, the file's
        // fade-in of 0.5 applies again, and the fade-out takes that same 0.5 in place of the
        // file's 0.7.
        m->PlayMotion("G", 0, 3);
        EXPECT_FLOAT_EQ(motion->GetFadeInTime(), finishFirst ? 0.0f : 0.5f) << finishFirst;
        // The previous motion, the same one, fades out as fast.
        EXPECT_FLOAT_EQ(motion->GetFadeOutTime(), finishFirst ? 0.0f : 0.5f) << finishFirst;
    }
}

TEST_F(AppModelTest, BackwardJumpsPlayASequenceStraightThroughAndLoopAnIdleGroup) {
    setting_motion back = entry("m/short.json");
    // The same backward jump has two meanings here. In the sequence it is not followed, so 0, 1
    // and 2 each play once; in the idle group index 1 goes back to 0, so index 2 is never reached.
    back.jump_index = 0;
    MAppModel* m = load_with({{"Seq", {back, back, back}}, {"Loop", {entry("m/short.json"), back, entry("m/short.json")}}});
    ASSERT_NE(m, nullptr);
    // Play mode 2 makes the group the idle group and mode 1 plays a sequence. The idle group is
    // set first so that there is something to fall back to once the sequence has ended.
    m->PlayMotionByName("Loop", 2);
    m->PlayMotionByName("Seq", 1);
    std::vector<std::string> order = {m->GetLastGroup() + " " + std::to_string(m->GetLastIndex())};
    for (const auto& [name, clock] : watch(m, 1.0)) order.push_back(name);
    // One second of 0.1 s motions gives at least seven starts. The rest are cut off so that the
    // comparison does not depend on the exact number of frames a motion takes.
    ASSERT_GE(order.size(), 7u);
    order.resize(7);
    EXPECT_EQ(order, (std::vector<std::string>{"Seq 0", "Seq 1", "Seq 2", "Loop 0", "Loop 1", "Loop 0", "Loop 1"}));
}

TEST_F(AppModelTest, AnEndDelayHoldsTheLastPoseAndANegativeOneEndsTheIdleCycle) {
    setting_motion hold = entry("m/short.json");
    hold.end_delay = 2.5f;
    setting_motion stop = entry("m/short.json");
    stop.end_delay = -1.0f;
    MAppModel* m = load_with({{"Hold", {hold, stop}}});
    ASSERT_NE(m, nullptr);
    m->PlayMotionByName("Hold", 2);
    // The second motion starts near 2.6 s and ends near 2.7 s. The remaining five seconds are
    // there to show that the negative delay really stops the cycle: another start would make the
    // list longer than one.
    const auto started = watch(m, 8.0);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "Hold 1");
    // The first motion ends after 0.1 s; the next starts 2.5 s after that.
    EXPECT_GE(started[0].second, 2.6f);
    // A motion can start only in a frame, so the start may come up to three frames, 0.05 s, after
    // the exact 2.6 s.
    EXPECT_LT(started[0].second, 2.6f + 3.0f / 60.0f);
    EXPECT_TRUE(m->GetMotionManager()->AllFinished());
}

TEST_F(AppModelTest, PlayModeThreeStartsAtRandomAndPlayModeZeroStartsAtZeroThenGoesRandom) {
    const setting_motion s = entry("m/short.json");
    MAppModel* m = load_with({{"R", {s, s, s, s}}});
    ASSERT_NE(m, nullptr);
    std::set<int32_t> firstOfThree, firstOfZero, secondOfZero;
    // Seeding the C runtime's generator makes every pick repeatable. One seed could give 0 by
    // chance, so twelve are tried and the indices are collected in sets: more than one member
    // shows a random choice, the single member 0 a fixed start.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        platform::crt_srand(seed);
        m->PlayMotionByName("R", 3);
        firstOfThree.insert(m->GetLastIndex());
        m->PlayMotionByName("R", 0);
        firstOfZero.insert(m->GetLastIndex());
        // 0.2 s is long enough for the 0.1 s motion to end and a second one to start, so the last
        // index read afterwards belongs to a random follow-up and not to the fixed first motion.
        const auto started = watch(m, 0.2);
        ASSERT_FALSE(started.empty());
        secondOfZero.insert(m->GetLastIndex());
    }
    EXPECT_GT(firstOfThree.size(), 1u);
    EXPECT_EQ(firstOfZero, (std::set<int32_t>{0}));
    EXPECT_GT(secondOfZero.size(), 1u);
    EXPECT_EQ(m->GetPlayMode(), 0);
}

TEST_F(AppModelTest, ExpressionsOfOneLayerReplaceEachOtherAndLayersStack) {
    // Writes an expression file that adds v to one parameter with fades of 0.1 s, and returns the
    // setting entry that names it. The runs of 0.5 s below therefore read the values after the
    // fades are over.
    const auto expression = [&](const char* name, std::optional<int> partsNo, const char* parameter, float v) {
        mdl3w::expression_file e;
        e.fade_in = 0.1f;
        e.fade_out = 0.1f;
        e.parameters = {{parameter, v, std::string("Add")}};
        folder.write(std::string("e/") + name + ".json", mdl3w::to_json(e));
        mdl3w::setting_expression s;
        s.name = name;
        s.file = std::string("e/") + name + ".json";
        s.parts_no = partsNo;
        return s;
    };
    MAppModel* m = load_with({{"Idle", {entry("m/long.json")}}},
                             {expression("e1", 1, "ParamMouthOpenY", 0.5f), expression("e2", 1, "ParamMouthOpenY", 0.2f),
                              expression("e3", 2, "ParamEyeBallX", 0.4f), expression("far", 70, "ParamEyeBallY", 0.3f),
                              expression("below", -3, "ParamEyeBallY", 0.3f)});
    ASSERT_NE(m, nullptr);
    // Layers outside 0 to 64 are said and taken as layer 0.
    const std::string log = take_log();
    EXPECT_NE(log.find("expression[far]: \"PartsNo\" 70 is outside 0 to 64"), std::string::npos) << log;
    EXPECT_NE(log.find("expression[below]: \"PartsNo\" -3 is outside 0 to 64"), std::string::npos) << log;
    EXPECT_EQ(m->GetExpressionLayer("far"), 0);
    EXPECT_EQ(m->GetExpressionLayer("below"), 0);

    // A model that was never started is not updated, so without this motion the expressions would
    // have no effect on the parameters.
    m->PlayMotionByName("Idle", 2);
    m->SetExpression("e1");
    run(0.5);
    EXPECT_NEAR(value(m, "ParamMouthOpenY"), 0.5f, 1e-4);
    // e2 shares layer 1 with e1, so the mouth goes from 0.5 to 0.2. Had the two stacked, the added
    // values would give 0.7.
    m->SetExpression("e2");
    run(0.5);
    EXPECT_NEAR(value(m, "ParamMouthOpenY"), 0.2f, 1e-4);
    // e3 sits on layer 2 and moves another parameter, so the mouth must keep the 0.2 of layer 1
    // while the eye reaches 0.4.
    m->SetExpression("e3");
    run(0.5);
    EXPECT_NEAR(value(m, "ParamMouthOpenY"), 0.2f, 1e-4);
    EXPECT_NEAR(value(m, "ParamEyeBallX"), 0.4f, 1e-4);
    // The count runs up to the highest layer in use, so layers 1 and 2 make it three. Nothing was
    // set on layer 0, which therefore has an empty name and no manager.
    ASSERT_EQ(m->GetLayerCount(), 3);
    EXPECT_EQ(m->GetLayerExpressionName(0), "");
    EXPECT_EQ(m->GetLayerExpressionName(1), "e2");
    EXPECT_EQ(m->GetLayerExpressionName(2), "e3");
    EXPECT_EQ(m->GetLayerManager(0), nullptr);

    take_log();
    m->SetExpression("unknown");
    EXPECT_NE(take_log().find("[APP]expression[unknown] is null \r\n"), std::string::npos);
}

TEST_F(AppModelTest, LipSyncDrivesEachIdInItsTimedWindowAndAWindowWithoutAStartNeverOpens) {
    struct Case {
        std::vector<std::string> ids, timers;
        // Parameter values at 1.0 s and at 3.0 s after the motion started.
        std::vector<std::pair<const char*, std::pair<float, float>>> expected;
    };
    // A timer ends its id's window, and the next window starts there. With "2.0" and "-1" the
    // first id is driven up to 2 s and the second from then on. With "2.0" alone the second window
    // has no end, so the third id has no start and stays at 0. Without timers all the ids are
    // driven throughout.
    const Case cases[] = {
        {{"ParamMouthOpenY", "ParamHairFront"},
         {"2.0", "-1"},
         {{"ParamMouthOpenY", {0.8f, 0.0f}}, {"ParamHairFront", {0.0f, 0.8f}}}},
        {{"ParamMouthOpenY", "ParamHairFront", "ParamEyeBallY"},
         {"2.0"},
         {{"ParamMouthOpenY", {0.8f, 0.0f}}, {"ParamHairFront", {0.0f, 0.8f}}, {"ParamEyeBallY", {0.0f, 0.0f}}}},
        {{"ParamMouthOpenY", "ParamHairFront"}, {}, {{"ParamMouthOpenY", {0.8f, 0.8f}}, {"ParamHairFront", {0.8f, 0.8f}}}},
    };
    for (const Case& c : cases) {
        setting_motion talk = entry("m/long.json");
        talk.lip.ids = c.ids;
        // With no timers in the case, the setting's field is left unset and not written as an
        // empty list.
        if (!c.timers.empty()) talk.lip.timers = c.timers;
        MAppModel* m = load_with({{"Talk", {talk}}});
        ASSERT_NE(m, nullptr);
        m->SetLastLipSyncValue(0.8f);
        m->PlayMotionByName("Talk", 2);
        EXPECT_TRUE(m->IsLipSync());
        run(1.0);
        for (const auto& [parameter, values] : c.expected)
            EXPECT_NEAR(value(m, parameter), values.first, 1e-4) << parameter << " at 1 s, case " << c.ids.size();
        // Two more seconds bring the total to 3 s, past the change at 2 s and well inside the
        // ten-second motion.
        run(2.0);
        for (const auto& [parameter, values] : c.expected)
            EXPECT_NEAR(value(m, parameter), values.second, 1e-4) << parameter << " at 3 s, case " << c.ids.size();
    }
}

TEST_F(AppModelTest, HitTestNeedsFullOpacityAndTheNamedArea) {
    MAppModel* m = load_with({{"Idle", {entry("m/long.json")}}});
    ASSERT_NE(m, nullptr);
    m->PlayMotionByName("Idle", 2);
    run(0.1);
    EXPECT_TRUE(m->HitTest("Head", 0.0f, 0.2f));
    EXPECT_FALSE(m->HitTest("Head", 0.0f, -0.3f));
    EXPECT_TRUE(m->HitTest("Body", 0.0f, -0.3f));
    // The point lies inside the head, so the miss comes from the unknown area name and not from
    // the place.
    EXPECT_FALSE(m->HitTest("Tail", 0.0f, 0.2f));
    m->SetAlpha(0.99f);
    // The frames bring the new alpha into the model's opacity, which the hit test depends on. The
    // same point that hit before now misses, so even 0.99 counts as not fully opaque.
    run(0.1);
    EXPECT_FLOAT_EQ(m->GetOpacity(), 0.99f);
    EXPECT_FALSE(m->HitTest("Head", 0.0f, 0.2f));
}

TEST_F(AppModelTest, TheMemoComesFromTheNamedGroupOrTheSequenceOrIdleGroup) {
    // The demo's groups are present but none has been played, so there is no group to fall back
    // on. Null and an empty name both give an empty string, never a null pointer.
    MAppModel* none = load_with({});
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none->GetMotionMemo(nullptr), "");
    EXPECT_STREQ(none->GetMotionMemo(""), "");

    MAppModel* demo = load("hina.morph.json");
    ASSERT_NE(demo, nullptr);
    EXPECT_STREQ(demo->GetMotionMemo(nullptr), "");
    // From here a null name falls back to the idle group, while naming a group reads its memo
    // without playing it.
    demo->PlayMotionByName("Idle", 2);
    EXPECT_STREQ(demo->GetMotionMemo(nullptr), "idle: look right");
    EXPECT_STREQ(demo->GetMotionMemo("TapBody"), "touch: wave");
    // The sequence now comes before the idle group, which is still set, when no name is given.
    demo->PlayMotionByName("TapBody", 1);
    EXPECT_STREQ(demo->GetMotionMemo(nullptr), "touch: wave");
}

TEST_F(AppModelTest, CloningAModelThatNeverPlayedWarnsAndStillCopiesPlacementAndExpressions) {
    MAppModel* source = load("hina.morph.json");
    ASSERT_NE(source, nullptr);
    source->SetPosition(100.0f, 200.0f);
    source->SetPivot(5.0f, 6.0f);
    source->SetScale(2.0f, 3.0f);
    source->SetRotation(0.5f);
    source->SetAlpha(0.5f);
    source->SetLookWeight(0.25f);
    source->SetExpression("smile");
    // Empties the debug output so that the text searched below can come only from the cloning.
    platform::testing::take_debug_output();
    // The test does not delete the clone: cloning enters it in the registry, as the count of 2
    // below shows.
    auto* target = new MAppModel;
    ASSERT_TRUE(source->CloneModel(target));
    const std::u16string log = platform::testing::take_debug_output();
    EXPECT_NE(log.find(u"警告：複製したモデルにモーションがありません。"), std::u16string::npos);
    EXPECT_NE(log.find(u"hina.morph.json"), std::u16string::npos);
    EXPECT_EQ(target->GetPositionX(), 100.0f);
    EXPECT_EQ(target->GetPositionY(), 200.0f);
    EXPECT_EQ(target->GetPivotX(), 5.0f);
    EXPECT_EQ(target->GetScaleY(), 3.0f);
    EXPECT_EQ(target->GetRotation(), 0.5f);
    EXPECT_EQ(target->GetAlpha(), 0.5f);
    EXPECT_EQ(target->GetLookWeight(), 0.25f);
    ASSERT_EQ(target->GetLayerCount(), 2);
    EXPECT_EQ(target->GetLayerExpressionName(1), "smile");
    EXPECT_EQ(registry()->GetModelCount(), 2);

    // A source that plays its idle group makes the clone play it too.
    source->PlayMotionByName("Idle", 2);
    // This clone is initialized but not updating, the reverse of a model that was loaded and never
    // played. Code that clones must not expect it to run at once.
    auto* playing = new MAppModel;
    ASSERT_TRUE(source->CloneModel(playing));
    EXPECT_EQ(playing->GetIdleGroup(), "Idle");
    EXPECT_TRUE(playing->IsInitialized());
    EXPECT_FALSE(playing->IsUpdating());
}

TEST_F(AppModelTest, ASettingThatDoesNotParseOrAMissingMdlLoadsNothing) {
    folder.write("broken.morph.json", std::string("{ \"FileReferences\": "));
    EXPECT_EQ(load("broken.morph.json"), nullptr);
    // The setting itself is well formed here, so the load gets past parsing and fails only at the
    // model file. Both the missing file and the failed asset step must appear in the log.
    mdl3w::model_setting_file s = morph2d_test::demo_setting();
    s.mdl = "nowhere.mdl3";
    write_setting("nomdl.morph.json", s);
    take_log();
    EXPECT_EQ(load("nomdl.morph.json"), nullptr);
    const std::string log = take_log();
    EXPECT_NE(log.find("File not found."), std::string::npos);
    EXPECT_NE(log.find("Failed to LoadAssets().\r\n"), std::string::npos) << log;
    // A failed load must not leave a half-built model behind in the registry.
    EXPECT_EQ(registry()->GetModelCount(), 0);
    EXPECT_EQ(load("missing.morph.json"), nullptr);
}

TEST_F(AppModelTest, AGroupWithoutMotionsStartsNothing) {
    MAppModel* m = load_with({{"Idle", {entry("m/long.json")}}});
    ASSERT_NE(m, nullptr);
    take_log();
    // Priority 3 is the highest of the normal ones, so the refusal cannot come from the priority
    // but only from the group that does not exist.
    EXPECT_EQ(m->PlayMotion("Absent", 0, 3), nullptr);
    EXPECT_NE(take_log().find("[APP]motion[Absent] is null \r\n"), std::string::npos);
    EXPECT_EQ(m->PlayRandomMotion("Absent", 3), InvalidMotionQueueEntryHandleValue);
    EXPECT_EQ(m->PlayMotionByName("Absent", 3), nullptr);
}

}  // namespace
