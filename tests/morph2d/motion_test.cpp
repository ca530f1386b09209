/*
 * Checks motions from JSON text to their effect on a model. Each test describes a file in code,
 * load turns it into text and then into a MorphMotion, and the manager plays it on the fixture's
 * model. The first Advance after a start only sets the start time, so a motion is at curve time 0
 * there, however long that step is. Some tests skip the queue and evaluate curves from the parsed
 * data. Motions stay owned by the fixture, so they are started without auto delete.
 */
#include "motion_support.h"

#include "morph2d/framework/morph_motion.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using morph2d_test::bytes_of;
using morph2d_test::size_of;

// 65 ids, one more than the 64 blink targets a motion handles.
std::vector<std::string> blink_ids() {
    std::vector<std::string> ids;
    for (int i = 0; i < 65; ++i) ids.push_back("MotionBlink" + std::to_string(i));
    return ids;
}

// The segments start with the time and value of the first point. After that each segment is a code
// and its points: 0 linear, 2 stepped and 3 inverse stepped with one point, 1 bezier with three.
// So 0, 0, 0, 1, 10 is a line from 0 at time 0 to 10 at time 1.
mdl3w::motion_curve curve(const char* target, const char* id, std::vector<float> segments) {
    mdl3w::motion_curve c;
    c.target = target;
    c.id = id;
    c.segments = std::move(segments);
    return c;
}

// A motion file that shows at once and never fades out.
mdl3w::motion_file immediate(std::vector<mdl3w::motion_curve> curves, float duration = 2.0f) {
    mdl3w::motion_file file;
    file.duration = duration;
    file.fade_in = 0.0f;
    file.fade_out = 0.0f;
    file.curves = std::move(curves);
    return file;
}

// The callbacks are plain functions, so their results go into globals. SetUp resets them, because
// they would otherwise carry over from one test to the next.
std::vector<std::string> g_events;
// The text is copied into a std::string, so it does not depend on how long the passed value lives.
void keep_event(const MorphMotionQueueManager*, const mphString& value, void*) { g_events.push_back(value.GetText()); }
int g_finished = 0;
void count_finished(AMorphMotion*) { ++g_finished; }

class MotionTest : public morph2d_test::ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        std::vector<std::string> others = blink_ids();
        others.insert(others.end(), {"MotionMissing", "half", "end", "Bogus"});
        // MotionPart names both a parameter and a part, which the part opacity test needs to tell
        // the two apart. The eyes default to 1 and the mouth to 0.
        make_model({{"MotionA"}, {"MotionB"}, {"MotionEyeL", 0, 1, 1}, {"MotionEyeR", 0, 1, 1}, {"MotionMouth", 0, 1, 0},
                    {"MotionPart", 0, 1, 0}},
                   {"MotionRoot", "MotionPart"}, others);
        // Made after make_model, which sets the block count to compare with, so a manager left
        // behind would be noticed.
        manager = MorphNew<MorphMotionManager>();
        g_events.clear();
        g_finished = 0;
    }
    // The manager goes first, since its entries may still point to the motions. The base class
    // comes last because it counts the blocks that are left.
    void TearDown() override {
        MorphDelete(manager);
        for (MorphMotion* m : motions) MorphDelete(m);
        ModelFixture::TearDown();
    }
    // The JSON text is local, so the motion must not keep pointers into it. Each motion is put on
    // the list that TearDown deletes; starting one with auto delete would delete it twice. A
    // failed load is reported and returns null.
    MorphMotion* load(const mdl3w::motion_file& file, AMorphMotion::FinishedCallback finished = nullptr) {
        const std::string text = mdl3w::to_json(file);
        MorphMotion* motion = MorphMotion::Create(bytes_of(text), size_of(text), finished);
        EXPECT_NE(motion, nullptr) << text;
        if (motion) motions.push_back(motion);
        return motion;
    }
    // Reads the parsed curve directly, without a queue, a model or a fade.
    float eval(const MorphMotion* motion, int curve, float time) {
        return MorphMotion::EvaluateCurve(motion->GetData(), curve, time);
    }

    MorphMotionManager* manager = nullptr;
    std::vector<MorphMotion*> motions;
};

TEST_F(MotionTest, FadeTimesComeFromMetaWithOneSecondForAbsentOrNegative) {
    struct Case {
        std::optional<float> in_file;
        float expected;
    };
    // Zero is a real setting and stays zero; absent and negative both become one second.
    const Case cases[] = {{std::nullopt, 1.0f}, {-1.0f, 1.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}};
    for (const Case& c : cases) {
        mdl3w::motion_file file;
        file.fade_in = c.in_file;
        file.fade_out = c.in_file;
        MorphMotion* motion = load(file);
        ASSERT_NE(motion, nullptr);
        EXPECT_EQ(motion->GetFadeInTime(), c.expected) << (c.in_file ? *c.in_file : -99);
        EXPECT_EQ(motion->GetFadeOutTime(), c.expected) << (c.in_file ? *c.in_file : -99);
    }
}

// Several curves name the same parameter, which does no harm here because they are evaluated by
// index and never applied.
TEST_F(MotionTest, CurvesEvaluateTheirSegments) {
    MorphMotion* motion = load(immediate({
        curve("Parameter", "MotionA", {0.5f, 4, 0, 1.5f, 8}),             // linear starting late
        curve("Parameter", "MotionA", {0, 0, 0, 1, 10, 3, 2, 30}),         // linear, then inverse stepped
        curve("Parameter", "MotionA", {0, 1, 2, 1, 5}),                    // stepped
        curve("Parameter", "MotionA", {0, 0, 1, 1, 1, 2, 1, 3, 0}),        // bezier
        curve("Parameter", "MotionA", {1, 2, 0, 1, 7}),                    // a segment without length
    }));
    mdl3w::motion_file restricted_file = immediate({curve("Parameter", "MotionA", {0, 0, 1, 1, 1, 2, 1, 3, 0})});
    restricted_file.restricted_beziers = true;
    MorphMotion* restricted = load(restricted_file);
    ASSERT_TRUE(motion && restricted);

    struct Case {
        int curve;
        float time, expected;
    };
    // A segment is chosen while its end is later than the time, so at exactly 1.0 curve 1 is
    // already in its inverse stepped segment and gives that segment's end value, 30. The stepped
    // curve 2 holds its start value 1 until its end, where the last point gives 5.
    const Case cases[] = {
        {0, 0.2f, 4},  {0, 1.0f, 6},  {0, 1.5f, 8},  {0, 9.0f, 8},   // before, inside, at and after the end
        {1, 0.5f, 5},  {1, 1.0f, 30}, {1, 1.5f, 30}, {1, 2.0f, 30},  // at its end the linear one is not chosen
        {2, 0.5f, 1},  {2, 1.0f, 5},
        {3, 1.5f, 0.75f},  // de Casteljau at t = 0.5 on values 0, 1, 1, 0
        {4, 0.0f, 7},      // no division by its zero length
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(eval(motion, c.curve, c.time), c.expected, 1e-5f) << "curve " << c.curve << " at " << c.time;
    }
    // The control times 0, 1, 2, 3 are evenly spaced, so t is time / 3 and the result matches the
    // unrestricted curve: 1.5 / 3 = 0.5 gives 0.75.
    EXPECT_NEAR(eval(restricted, 0, 1.5f), 0.75f, 1e-6f);
    EXPECT_NEAR(eval(restricted, 0, 0.75f), 0.5625f, 1e-6f);  // t = 0.25: 3 t (1 - t)
}

TEST_F(MotionTest, UnknownSegmentCodesAndShortMetaCountsStayInsideTheTables) {
    MorphMotion* motion = load(immediate({
        curve("Parameter", "MotionA", {0, 1, 7, 1, 2, 0, 2, 3}),
        curve("Parameter", "MotionB", {0, 5, 0, 1, 6}),
    }));
    ASSERT_NE(motion, nullptr);
    // Reading stops at the unknown code 7, and the linear segment after it is dropped too. The
    // second curve is still found at its own place: halfway from 5 to 6 is 5.5.
    EXPECT_EQ(motion->GetData()->Curves[0].SegmentCount, 0);
    EXPECT_EQ(motion->GetData()->Curves[1].SegmentCount, 1);
    EXPECT_NEAR(eval(motion, 1, 0.5f), 5.5f, 1e-6f);

    mdl3w::motion_file file = immediate({curve("Parameter", "MotionA", {0, 0, 0, 1, 1, 0, 2, 2}),
                                         curve("Parameter", "MotionB", {0, 0, 0, 1, 1})});
    // The counts in the file size the tables, so smaller ones cut the content. Of the first
    // curve's three points two fit, which leaves one segment from 0 to 1, and at 1.5 the last kept
    // point gives 1.
    file.curve_count = 1;
    file.point_count = 2;
    file.events = {{0.5f, "half"}, {1.0f, "end"}};
    file.event_count = 1;
    MorphMotion* short_counts = load(file);
    ASSERT_NE(short_counts, nullptr);
    const MorphMotionData* data = short_counts->GetData();
    EXPECT_EQ(data->Curves.GetSize(), 1);
    EXPECT_EQ(data->Points.GetSize(), 2);
    EXPECT_EQ(data->Curves[0].SegmentCount, 1);
    EXPECT_EQ(data->Events.GetSize(), 1);
    EXPECT_EQ(eval(short_counts, 0, 1.5f), 1.0f);

    file.event_count = 3;  // counted but not in the file
    MorphMotion* long_count = load(file);
    ASSERT_NE(long_count, nullptr);
    // A count that is too high is brought down to the two events present.
    EXPECT_EQ(long_count->GetData()->Events.GetSize(), 2);
}

TEST_F(MotionTest, FadeWeightBlendsParametersAndCurveFadesOverrideIt) {
    mdl3w::motion_file file;
    file.duration = 5;
    file.fade_in = 1.0f;
    file.fade_out = 1.0f;
    file.curves = {curve("Parameter", "MotionA", {0, 10, 0, 5, 10}), curve("Parameter", "MotionB", {0, 10, 0, 5, 10})};
    // The curve's own fade-in of 0 replaces the motion's one second for MotionB only.
    file.curves[1].fade_in = 0.0f;
    MorphMotion* motion = load(file);
    manager->StartMotion(motion, false, 0);
    manager->Advance(model, 0.5f);
    // This update starts the motion, so its fade is at 0 and MotionA keeps its default, while
    // MotionB is at its full 10. Half a second later the sine easing of 0.5 is 0.5, and MotionA is
    // halfway from 0 to 10.
    EXPECT_EQ(value("MotionA"), 0.0f);
    EXPECT_EQ(value("MotionB"), 10.0f);
    manager->Advance(model, 0.5f);
    EXPECT_NEAR(value("MotionA"), 5.0f, 1e-5f);
}

TEST_F(MotionTest, FadeInOfZeroAppliesTheCurveAtTheFirstUpdate) {
    MorphMotion* motion = load(immediate({curve("Parameter", "MotionA", {0, 3, 0, 1, 3})}));
    manager->StartMotion(motion, false, 0);
    manager->Advance(model, 0.1f);
    EXPECT_EQ(value("MotionA"), 3.0f);
}

TEST_F(MotionTest, LoopingWrapsTheCurveTimeAndRestartsTheEntry) {
    MorphMotion* motion = load(immediate({curve("Parameter", "MotionA", {0, 0, 0, 1, 10})}, 1.0f), &count_finished);
    motion->SetIsLoop(true);
    // A looping motion reports no duration, so the queue does not end it; the true length comes
    // from GetLoopDuration.
    EXPECT_EQ(motion->GetDuration(), -1.0f);
    EXPECT_EQ(motion->GetLoopDuration(), 1.0f);
    manager->StartMotion(motion, false, 0);
    const float steps[] = {0.5f, 0.75f, 0.5f, 0.5f};
    // The third step is 1.25 s after the start and wraps to 0.25, giving 2.5. The entry's start is
    // then set to that moment, so the fourth step is at 0.5 and gives 5, not at 0.75 with 7.5.
    const float expected[] = {0.0f, 7.5f, 2.5f, 5.0f};
    for (int i = 0; i < 4; ++i) {
        manager->Advance(model, steps[i]);
        EXPECT_NEAR(value("MotionA"), expected[i], 1e-5f) << "step " << i;
    }
    EXPECT_EQ(manager->GetEntryCount(), 1);
    EXPECT_EQ(g_finished, 0);
}

TEST_F(MotionTest, MotionWithoutLengthPlaysOnceEvenWhenLooping) {
    for (bool loop : {false, true}) {
        MorphMotion* motion =
            load(immediate({curve("Parameter", "MotionA", {0, 4, 0, 1, 8})}, 0.0f), &count_finished);
        motion->SetIsLoop(loop);
        manager->StartMotion(motion, false, 0);
        // The curve is applied once at time 0, giving 4, and the motion is finished in that same
        // update. The loop flag makes no difference, since there is no length to wrap by.
        manager->Advance(model, 0.5f);
        EXPECT_EQ(value("MotionA"), 4.0f);
        EXPECT_TRUE(manager->AllFinished()) << loop;
        manager->Advance(model, 0.5f);
        EXPECT_EQ(manager->GetEntryCount(), 0) << loop;
    }
    // One call for each of the two motions; the second Advance in the loop does not report the end
    // again.
    EXPECT_EQ(g_finished, 2);
}

TEST_F(MotionTest, OpacityCurveDrivesTheModelOpacityAndOtherwiseLeavesIt) {
    MorphMotion* plain = load(immediate({curve("Parameter", "MotionA", {0, 1, 0, 1, 1})}));
    model->SetOpacity(0.3f);
    manager->StartMotion(plain, false, 0);
    manager->Advance(model, 0.5f);
    EXPECT_EQ(model->GetOpacity(), 0.3f);
    EXPECT_FALSE(plain->HasModelOpacity());
    EXPECT_EQ(plain->GetModelOpacityIndex(), -1);
    // Without an opacity curve the index is -1 and the id null, and the 0.3 set on the model is
    // left alone.
    EXPECT_EQ(plain->GetModelOpacityId(0), nullptr);

    MorphMotion* fading = load(immediate({curve("Model", "Opacity", {0, 1, 0, 1, 0})}));
    manager->StartMotion(fading, false, 0);
    manager->Advance(model, 0.5f);  // starts at 1.0
    EXPECT_EQ(model->GetOpacity(), 1.0f);
    manager->Advance(model, 0.25f);
    EXPECT_NEAR(model->GetOpacity(), 0.75f, 1e-6f);
    EXPECT_TRUE(fading->HasModelOpacity());
    EXPECT_EQ(fading->GetModelOpacityIndex(), 0);
    EXPECT_EQ(fading->GetModelOpacityId(0), id("Opacity"));
    EXPECT_NEAR(fading->GetModelOpacityValue(), 0.75f, 1e-6f);
}

TEST_F(MotionTest, EventsFireOnceAtTheUpperBoundOfTheirWindow) {
    // No curves are needed: events depend only on the time played.
    mdl3w::motion_file file = immediate({});
    file.events = {{0.5f, "half"}, {1.0f, "end"}};
    MorphMotion* motion = load(file);
    manager->SetEventCallback(&keep_event);
    manager->StartMotion(motion, false, 0);
    manager->Advance(model, 0.25f);  // starts here
    EXPECT_TRUE(g_events.empty());
    manager->Advance(model, 0.5f);  // window (0, 0.5]
    EXPECT_EQ(g_events, std::vector<std::string>{"half"});
    manager->Advance(model, 0.25f);  // window (0.5, 0.75]
    // The window is (0.75, 1.25], so the event at 1.0 fires although no update falls on it.
    manager->Advance(model, 0.5f);
    EXPECT_EQ(g_events, (std::vector<std::string>{"half", "end"}));

    // A manager without a callback plays the same motion.
    MorphMotionManager* silent = MorphNew<MorphMotionManager>();
    silent->StartMotion(motion, false, 0);
    // Eight steps of 0.25 s pass both events, and the recorded list must not grow. The motion is
    // shared by two managers, which works because neither of them deletes it.
    for (int i = 0; i < 8; ++i) silent->Advance(model, 0.25f);
    MorphDelete(silent);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(MotionTest, EyeBlinkScalesAndLipSyncAddsToTheirParameters) {
    MorphMotion* motion = load(immediate({
        curve("Model", "EyeBlink", {0, 0.5f, 0, 1, 0.5f}),
        curve("Model", "LipSync", {0, 0.25f, 0, 1, 0.25f}),
        curve("Parameter", "MotionEyeL", {0, 0.8f, 0, 1, 0.8f}),
        curve("Parameter", "MotionMouth", {0, 0.5f, 0, 1, 0.5f}),
    }));
    mphVector<MorphId*> blink, lip;
    blink.Add(id("MotionEyeL"));
    blink.Add(id("MotionEyeR"));
    lip.Add(id("MotionMouth"));
    // The motion has to be told which parameters blink and lip-sync act on; the two model curves
    // carry only a value.
    motion->SetBlinkAndLipIds(blink, lip);
    manager->StartMotion(motion, false, 0);
    manager->Advance(model, 0.5f);
    EXPECT_NEAR(value("MotionEyeL"), 0.4f, 1e-6f);   // its curve times the blink value
    EXPECT_NEAR(value("MotionEyeR"), 0.5f, 1e-6f);   // no curve: the blink value itself
    EXPECT_NEAR(value("MotionMouth"), 0.75f, 1e-6f);  // its curve plus the lip-sync value
}

TEST_F(MotionTest, OnlySixtyFourBlinkTargetsTakePart) {
    MorphMotion* motion = load(immediate({curve("Model", "EyeBlink", {0, 0.5f, 0, 1, 0.5f})}));
    mphVector<MorphId*> blink, lip;
    for (const std::string& text : blink_ids()) blink.Add(id(text.c_str()));
    motion->SetBlinkAndLipIds(blink, lip);
    manager->StartMotion(motion, false, 0);
    // Drops what loading logged, so that the comparison sees only the lines of this update.
    take_log();
    manager->Advance(model, 0.5f);
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH][D]too many eye blink targets : 65\n"});
    // These ids are no model parameters, so they use stand-by entries that start at 0. Number 63
    // is the 64th target and is written; number 64 keeps its 0.
    EXPECT_EQ(model->GetParameterValue(id("MotionBlink63")), 0.5f);
    EXPECT_EQ(model->GetParameterValue(id("MotionBlink64")), 0.0f);
}

TEST_F(MotionTest, PartOpacityCurvesWriteTheParameterOfTheSameId) {
    MorphMotion* motion = load(immediate({curve("PartOpacity", "MotionPart", {0, 0.3f, 0, 1, 0.3f})}));
    manager->StartMotion(motion, false, 0);
    manager->Advance(model, 0.5f);
    // The curve value lands in the parameter, and the part's own opacity stays at 1.
    EXPECT_NEAR(value("MotionPart"), 0.3f, 1e-6f);
    EXPECT_EQ(part_opacity("MotionPart"), 1.0f);
}

TEST_F(MotionTest, UnreadableFileGivesNoMotionAndUnknownTargetsWarn) {
    // The text breaks off inside an array, so parsing fails and no motion is made.
    const std::string broken = "{\"Meta\": [1, ";
    EXPECT_EQ(MorphMotion::Create(bytes_of(broken), size_of(broken), nullptr), nullptr);
    const std::vector<std::string> lines = take_log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[MPH][E][MorphJsonHolder] Invalid Json document.\n");

    MorphMotion* motion = load(immediate({curve("Bogus", "MotionA", {0, 1, 0, 1, 1})}));
    ASSERT_NE(motion, nullptr);
    // An unknown target does not fail the load. The curve stays in the table with the type for the
    // whole model, and a single warning is logged.
    EXPECT_EQ(motion->GetData()->Curves[0].Type, MorphMotionCurveTarget_Model);
    EXPECT_EQ(take_log(), std::vector<std::string>{"[MPH][W]Warning : Unable to get segment type from Curve! The "
                                                   "number of \"CurveCount\" may be incorrect!\n"});
}

}  // namespace
