/*
 * Writes model setting JSON with the mdl3w writer, or by hand where the writer would not produce
 * the shape wanted, loads it into a ModelSettingJsonEx and checks what the getters answer for
 * full, absent, mistyped and unparsable input. The fixture owns one setting at a time: load
 * replaces it, and TearDown deletes it and checks that no allocator block is left over. Ids are
 * compared by pointer, because the registry gives the same MorphId for the same text.
 */
#include "framework_support.h"

#include "mdl3write/morph_files.h"
#include "morph2d/app/model_setting_json_ex.h"
#include "morph2d/framework/morph_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mdl3w::model_setting_file;
using mdl3w::setting_motion;

// A setting with every key the reader knows, written by the model writer.
model_setting_file full_setting() {
    model_setting_file f;
    f.mdl = "hero.mdl3";
    f.textures = {"hero.2048/texture_00.png", "hero.2048/texture_01.png"};
    f.physics = "hero.physics.json";
    f.pose = "hero.pose.json";
    f.display_info = "hero.cdi.json";
    f.user_data = "hero.userdata.json";
    mdl3w::setting_expression smile;
    smile.name = "smile";
    smile.file = "exp/smile.exp.json";
    smile.parts_no = 2;
    smile.lip.ids = {"ParamMouthOpenY", "ParamMouthForm"};
    // Weights and timers are pieces of JSON text, not numbers, so that other tests can put a
    // string, null or an array in their place.
    smile.lip.weights = {"0.5", "0.25"};
    smile.lip.timers = {"1.5", "3"};
    mdl3w::setting_expression angry;
    angry.name = "angry";
    angry.file = "exp/angry.exp.json";
    f.expressions = {smile, angry};
    setting_motion idle;
    idle.file = "motion/idle.motion3.json";
    idle.sound = "voice/idle.ogg";
    idle.fade_in = 0.5f;
    idle.fade_out = 0.75f;
    idle.jump_index = 3;
    idle.end_delay = 1.25f;
    idle.breath_weight = 0.25f;
    idle.memo = "first idle";
    idle.lip.ids = {"ParamMouthOpenY"};
    idle.lip.weights = {"0.75"};
    idle.lip.timers = {"2.5"};
    // Only the file is set, which leaves the optional keys out of this entry while the motion
    // before it has them.
    setting_motion idle2;
    idle2.file = "motion/idle2.motion3.json";
    setting_motion tap;
    tap.file = "motion/tap.motion3.json";
    f.motions = {{"Idle", {idle, idle2}}, {"TapBody", {tap}}};
    f.layout = {{"center_x", 0.0f}, {"y", 1.5f}, {"width", 2.0f}};
    f.groups = {{"LipSync", {"ParamMouthOpenY"}}, {"EyeBlink", {"ParamEyeLOpen", "ParamEyeROpen"}}};
    // The braces hold id, name, offset x and y, then scale x and y. An empty {} leaves the key out
    // rather than writing 0: AbsentKeysGiveTheirDefaults reads such a scale as 1.
    f.hit_areas = {{"HitAreaHead", "Head", 10.0f, -4.0f, 2.0f, 0.5f}, {"HitAreaBody", "Body", {}, {}, {}, {}}};
    return f;
}

class ModelSettingTest : public morph2d_test::FrameworkTest {
protected:
    // The order matters: the base set-up comes before id(), which asks the framework's registry,
    // and live_at_start is taken last. An id first made after that point would look like a leak in
    // TearDown.
    void SetUp() override {
        FrameworkTest::SetUp();
        // Ids stay registered until Dispose; made first so that only the
        // setting's own blocks are counted.
        for (const char* text : {"ParamMouthOpenY", "ParamMouthForm", "ParamEyeLOpen", "ParamEyeROpen", "HitAreaHead",
                                 "HitAreaBody", "Error:index out of bounds", "NullValue"}) {
            id(text);
        }
        live_at_start = morph2d_test::test_allocator().live;
    }
    // The setting has to go before the blocks are counted, and the count has to come before the
    // base tears the framework down.
    void TearDown() override {
        delete_setting();
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    // Clearing the pointer lets load and TearDown both call this without deleting a setting twice.
    // Before the first load it runs with setting still null.
    void delete_setting() {
        MorphDelete(setting);
        setting = nullptr;
    }
    // Deletes the previous setting first, so references and strings obtained from it are dead
    // after the call. The new object is returned even when the text does not parse; callers have
    // to ask IsValid.
    ModelSettingJsonEx* load(const std::string& text) {
        delete_setting();
        setting = MorphNew<ModelSettingJsonEx>(reinterpret_cast<const uint8_t*>(text.data()),
                                               static_cast<uint32_t>(text.size()));
        return setting;
    }
    // The JSON text is a temporary that is gone once load returns, so the getters can work only
    // from what the setting has taken out of it by then.
    ModelSettingJsonEx* load(const model_setting_file& file) { return load(mdl3w::to_json(file)); }
    static MorphId* id(const char* text) { return MorphFramework::GetIdRegistry()->GetId(text); }

    ModelSettingJsonEx* setting = nullptr;
};

TEST_F(ModelSettingTest, ReadsEveryKeyOfAFullSetting) {
    ASSERT_TRUE(load(full_setting())->IsValid());
    ModelSettingJsonEx& s = *setting;
    EXPECT_STREQ(s.GetMdlFileName(), "hero.mdl3");
    ASSERT_EQ(s.GetTextureCount(), 2);
    EXPECT_STREQ(s.GetTextureFileName(1), "hero.2048/texture_01.png");
    EXPECT_STREQ(s.GetTextureDirectory(), "hero.2048");
    EXPECT_STREQ(s.GetPhysicsFileName(), "hero.physics.json");
    EXPECT_STREQ(s.GetPoseFileName(), "hero.pose.json");
    EXPECT_STREQ(s.GetDisplayInfoFileName(), "hero.cdi.json");
    EXPECT_STREQ(s.GetUserDataFile(), "hero.userdata.json");

    ASSERT_EQ(s.GetExpressionCount(), 2);
    EXPECT_STREQ(s.GetExpressionName(0), "smile");
    EXPECT_STREQ(s.GetExpressionFileName(1), "exp/angry.exp.json");
    EXPECT_EQ(s.GetExpressionPartsNo(0), 2);
    EXPECT_EQ(s.GetExpressionPartsNo(1), 0);
    // Both vectors are reused from getter to getter. Each call replaces the content and returns
    // the new count, which the empty result for expression 1 shows: ids held two entries and ends
    // with none.
    mphVector<MorphId*> ids;
    mphVector<float> numbers;
    ASSERT_EQ(s.GetExpressionLipIds(0, ids), 2);
    EXPECT_EQ(ids[0], id("ParamMouthOpenY"));
    EXPECT_EQ(ids[1], id("ParamMouthForm"));
    ASSERT_EQ(s.GetExpressionLipWeights(0, numbers), 2);
    EXPECT_EQ(numbers[1], 0.25f);
    ASSERT_EQ(s.GetExpressionLipTimers(0, numbers), 2);
    EXPECT_EQ(numbers[0], 1.5f);
    EXPECT_EQ(s.GetExpressionLipIds(1, ids), 0);
    EXPECT_EQ(ids.GetSize(), 0);

    ASSERT_EQ(s.GetMotionGroupCount(), 2);
    EXPECT_STREQ(s.GetMotionGroupName(0), "Idle");
    EXPECT_STREQ(s.GetMotionGroupName(1), "TapBody");
    // Out of range answers differ: a group index past the end gives nullptr, whereas a file name
    // asked of an unknown group gives an empty string.
    EXPECT_EQ(s.GetMotionGroupName(2), nullptr);
    EXPECT_EQ(s.GetMotionCount("Idle"), 2);
    EXPECT_EQ(s.GetMotionCount("TapBody"), 1);
    EXPECT_EQ(s.GetMotionCount("Shake"), 0);
    EXPECT_STREQ(s.GetMotionFileName("Idle", 1), "motion/idle2.motion3.json");
    EXPECT_STREQ(s.GetMotionFileName("Shake", 0), "");
    EXPECT_STREQ(s.GetMotionSoundFileName("Idle", 0), "voice/idle.ogg");
    EXPECT_EQ(s.GetMotionFadeInTime("Idle", 0), 0.5f);
    EXPECT_EQ(s.GetMotionFadeOutTime("Idle", 0), 0.75f);
    EXPECT_EQ(s.GetMotionJumpIndex("Idle", 0), 3);
    EXPECT_EQ(s.GetMotionEndDelay("Idle", 0), 1.25f);
    EXPECT_EQ(s.GetMotionBreathWeight("Idle", 0), 0.25f);
    EXPECT_STREQ(s.GetMotionMemo("Idle", 0), "first idle");
    ASSERT_EQ(s.GetMotionLipIds("Idle", 0, ids), 1);
    EXPECT_EQ(ids[0], id("ParamMouthOpenY"));
    ASSERT_EQ(s.GetMotionLipWeights("Idle", 0, numbers), 1);
    EXPECT_EQ(numbers[0], 0.75f);
    ASSERT_EQ(s.GetMotionLipTimers("Idle", 0, numbers), 1);
    EXPECT_EQ(numbers[0], 2.5f);

    ASSERT_EQ(s.GetHitAreasCount(), 2);
    EXPECT_EQ(s.GetHitAreaId(0), id("HitAreaHead"));
    EXPECT_STREQ(s.GetHitAreaName(1), "Body");
    EXPECT_EQ(s.GetHitAreaOffsetX(0), 10.0f);
    EXPECT_EQ(s.GetHitAreaOffsetY(0), -4.0f);
    EXPECT_EQ(s.GetHitAreaScaleX(0), 2.0f);
    EXPECT_EQ(s.GetHitAreaScaleY(0), 0.5f);

    // LipSync is written before EyeBlink, so these answers depend on the group's name and not on
    // its position.
    EXPECT_TRUE(s.HasEyeBlinkGroup());
    EXPECT_TRUE(s.HasLipSyncGroup());
    ASSERT_EQ(s.GetEyeBlinkParameterCount(), 2);
    EXPECT_EQ(s.GetEyeBlinkParameterId(1), id("ParamEyeROpen"));
    ASSERT_EQ(s.GetLipSyncParameterCount(), 1);
    EXPECT_EQ(s.GetLipSyncParameterId(0), id("ParamMouthOpenY"));

    mphMap<mphString, float> layout;
    // Entries keep the order of the file, so index 1 is "y", between "center_x" and "width".
    ASSERT_TRUE(s.GetLayoutMap(layout));
    ASSERT_EQ(layout.GetSize(), 3);
    EXPECT_STREQ(layout.GetPair(1).First.GetText(), "y");
    EXPECT_EQ(layout.GetPair(1).Second, 1.5f);
}

TEST_F(ModelSettingTest, AbsentKeysGiveTheirDefaults) {
    model_setting_file f;
    setting_motion bare;
    bare.file = "bare.motion3.json";
    bare.lip.ids = {};
    // Entries that are no number still take a place: the list reads as 1, 0.5, 1, with a count of
    // 3. Dropping them would shift later weights away from their ids.
    bare.lip.weights = {"\"loud\"", "0.5", "null"};
    bare.lip.timers = {"true", "2"};
    f.motions = {{"Idle", {bare}}};
    mdl3w::setting_expression expression;
    expression.name = "plain";
    expression.file = "plain.exp.json";
    expression.lip.weights = {"[1]"};
    expression.extra = {{"PartsNo", "\"two\""}};
    f.expressions = {expression};
    f.hit_areas = {{"HitAreaBody", "Body", {}, {}, {}, {}}};
    f.extra_root = {{"Layout", "{\"x\": 1}"}};
    ASSERT_TRUE(load(f)->IsValid());
    ModelSettingJsonEx& s = *setting;

    // An absent fade time reads as -1, so a caller can tell it from a fade of 0 seconds written in
    // the file.
    EXPECT_EQ(s.GetMotionFadeInTime("Idle", 0), -1.0f);
    EXPECT_EQ(s.GetMotionFadeOutTime("Idle", 0), -1.0f);
    EXPECT_EQ(s.GetMotionJumpIndex("Idle", 0), -1);
    EXPECT_EQ(s.GetMotionEndDelay("Idle", 0), 0.0f);
    EXPECT_EQ(s.GetMotionBreathWeight("Idle", 0), 1.0f);
    EXPECT_STREQ(s.GetMotionSoundFileName("Idle", 0), "");
    EXPECT_STREQ(s.GetMotionMemo("Idle", 0), "");
    mphVector<float> numbers;
    ASSERT_EQ(s.GetMotionLipWeights("Idle", 0, numbers), 3);
    EXPECT_EQ(numbers[0], 1.0f);
    EXPECT_EQ(numbers[1], 0.5f);
    EXPECT_EQ(numbers[2], 1.0f);
    ASSERT_EQ(s.GetMotionLipTimers("Idle", 0, numbers), 2);
    EXPECT_EQ(numbers[0], -1.0f);
    EXPECT_EQ(numbers[1], 2.0f);
    ASSERT_EQ(s.GetExpressionLipWeights(0, numbers), 1);
    EXPECT_EQ(numbers[0], 1.0f);
    EXPECT_EQ(s.GetExpressionLipTimers(0, numbers), 0);
    // A present layer that is not a number reads as the integer default.
    EXPECT_EQ(s.GetExpressionPartsNo(0), 0);

    EXPECT_EQ(s.GetHitAreaOffsetX(0), 0.0f);
    EXPECT_EQ(s.GetHitAreaOffsetY(0), 0.0f);
    EXPECT_EQ(s.GetHitAreaScaleX(0), 1.0f);
    EXPECT_EQ(s.GetHitAreaScaleY(0), 1.0f);

    EXPECT_STREQ(s.GetMdlFileName(), "");
    EXPECT_STREQ(s.GetPhysicsFileName(), "");
    EXPECT_STREQ(s.GetPoseFileName(), "");
    EXPECT_STREQ(s.GetDisplayInfoFileName(), "");
    EXPECT_STREQ(s.GetUserDataFile(), "");
    EXPECT_EQ(s.GetTextureCount(), 0);
    EXPECT_STREQ(s.GetTextureDirectory(), "");
    EXPECT_EQ(s.GetExpressionCount(), 1);
    EXPECT_FALSE(s.HasEyeBlinkGroup());
    EXPECT_EQ(s.GetEyeBlinkParameterCount(), 0);
    // Index 0 is already out of range when the group is missing, and the answer is nullptr rather
    // than an id.
    EXPECT_EQ(s.GetEyeBlinkParameterId(0), nullptr);
    EXPECT_EQ(s.GetLipSyncParameterId(0), nullptr);

    // "Layout" counts only inside "FileReferences".
    mphMap<mphString, float> layout;
    EXPECT_FALSE(s.GetLayoutMap(layout));
    EXPECT_EQ(layout.GetSize(), 0);
}

TEST_F(ModelSettingTest, LayoutOverwritesKnownKeysInPlaceAndAppendsNewOnes) {
    model_setting_file f;
    f.layout = {{"x", 2.0f}, {"height", 3.0f}};
    ASSERT_TRUE(load(f)->IsValid());
    mphMap<mphString, float> layout;
    // The map starts with height 9 and width 8 while the file has x 2 and height 3. The result is
    // height 3 in its old place, width 8 untouched and x 2 at the end: GetLayoutMap merges and
    // does not clear, so a caller who wants only the file's keys has to pass an empty map.
    layout["height"] = 9.0f;
    layout["width"] = 8.0f;
    ASSERT_TRUE(setting->GetLayoutMap(layout));
    ASSERT_EQ(layout.GetSize(), 3);
    EXPECT_STREQ(layout.GetPair(0).First.GetText(), "height");
    EXPECT_EQ(layout.GetPair(0).Second, 3.0f);
    EXPECT_EQ(layout.GetPair(1).Second, 8.0f);
    EXPECT_STREQ(layout.GetPair(2).First.GetText(), "x");
    EXPECT_EQ(layout.GetPair(2).Second, 2.0f);

    f.layout = std::vector<std::pair<std::string, float>>{};
    ASSERT_TRUE(load(f)->IsValid());
    // The map still holds three entries from above, so false speaks of the file's empty layout and
    // not of the map's size.
    EXPECT_FALSE(setting->GetLayoutMap(layout));
    // The writer's own layout has to be taken out first, or "Layout" would appear twice beside the
    // extra entry.
    f.layout.reset();
    f.extra_file_references = {{"Layout", "{\"x\": \"left\"}"}};
    ASSERT_TRUE(load(f)->IsValid());
    mphMap<mphString, float> texts;
    ASSERT_TRUE(setting->GetLayoutMap(texts));
    // A key whose value is text is still added, with 0 as its number, and the call still returns
    // true.
    EXPECT_EQ(texts.GetPair(0).Second, 0.0f);
}

TEST_F(ModelSettingTest, GroupSearchTakesTheFirstNamedGroup) {
    struct Case {
        const char* what;
        std::vector<mdl3w::setting_group> groups;
        bool has;
        int count;
    };
    // The first group wins even when a later one of the same name has more ids, so the count is 1
    // and not 2 or 3. Having the group and having ids are separate answers: empty Ids gives true
    // with a count of 0. Names match by case, so "eyeblink" does not count.
    const std::vector<Case> cases = {
        {"two EyeBlink groups", {{"EyeBlink", {"ParamEyeLOpen"}}, {"EyeBlink", {"ParamEyeLOpen", "ParamEyeROpen"}}},
         true, 1},
        {"empty Ids", {{"EyeBlink", {}}}, true, 0},
        {"other groups only", {{"LipSync", {"ParamMouthOpenY"}}, {"eyeblink", {"ParamEyeLOpen"}}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model_setting_file f;
        f.groups = c.groups;
        ASSERT_TRUE(load(f)->IsValid());
        EXPECT_EQ(setting->HasEyeBlinkGroup(), c.has);
        EXPECT_EQ(setting->GetEyeBlinkParameterCount(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(setting->GetEyeBlinkParameterId(0), id("ParamEyeLOpen"));
        }
    }
    // Entries that are not objects are passed over; "Ids" that is no array
    // counts none.
    ASSERT_TRUE(load(R"({"Groups": [null, 7, {"Name": "EyeBlink", "Ids": "ParamEyeLOpen"},
                                    {"Name": "LipSync", "Ids": ["ParamMouthOpenY"]}]})")
                    ->IsValid());
    EXPECT_TRUE(setting->HasEyeBlinkGroup());
    // A bare string is not taken as a list of one id. The search for LipSync still gets past this
    // entry.
    EXPECT_EQ(setting->GetEyeBlinkParameterCount(), 0);
    EXPECT_EQ(setting->GetLipSyncParameterCount(), 1);
    ASSERT_TRUE(load(R"({"Groups": {"Name": "EyeBlink", "Ids": ["ParamEyeLOpen"]}})")->IsValid());
    // The object would pass for an EyeBlink group if it stood inside an array, but "Groups" itself
    // has to be the array.
    EXPECT_FALSE(setting->HasEyeBlinkGroup());
}

TEST_F(ModelSettingTest, TextureDirectoryIsThePathUpToItsLastSlash) {
    // Only the last slash and what follows it are cut: "a//c.png" keeps its first slash and gives
    // "a/", while "/c.png" and "c.png" both leave nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/c.png", "a/b"}, {"c.png", ""}, {"/c.png", ""}, {"a//c.png", "a/"}, {"a/b/", "a/b"}};
    for (const auto& [path, directory] : cases) {
        model_setting_file f;
        // The second texture lies in another directory, which shows that only the first one is
        // looked at.
        f.textures = {path, "other/t.png"};
        ASSERT_TRUE(load(f)->IsValid());
        EXPECT_STREQ(setting->GetTextureDirectory(), directory.c_str()) << path;
    }
}

TEST_F(ModelSettingTest, UserDataOfAnErrorValueComesBackAsItsText) {
    model_setting_file f;
    // An array stands where the object of file names belongs, so looking up a key in it yields an
    // error value. GetUserDataFile hands on that value's text, so a non-empty answer is not proof
    // of a file name.
    f.raw_file_references = "[\"hero.userdata.json\"]";
    ASSERT_TRUE(load(f)->IsValid());
    EXPECT_STREQ(setting->GetUserDataFile(), "Error:type mismatch");
    // The other file names test for the error and answer empty.
    EXPECT_STREQ(setting->GetMdlFileName(), "");
    EXPECT_EQ(setting->GetMotionGroupCount(), 0);
    EXPECT_EQ(setting->GetMotionGroupName(0), nullptr);
}

TEST_F(ModelSettingTest, AnUnparsableFileIsLoggedAndHoldsNoNodes) {
    // Both closing braces are missing. The object exists all the same, and each getter below has
    // to answer without a document behind it.
    ASSERT_FALSE(load("{\"FileReferences\": {\"Mdl\": \"a.mdl3\"")->IsValid());
    const std::vector<std::string> log = take_log();
    ASSERT_FALSE(log.empty());
    // Only the last message is compared, since the parser may log lines of its own before the
    // holder gives up.
    EXPECT_EQ(log.back(), "[MPH][E][MorphJsonHolder] Invalid Json document.\n");
    EXPECT_EQ(setting->GetJson(), nullptr);
    EXPECT_TRUE(setting->GetFrequentNode(ModelSettingJsonEx::FrequentNode_Mdl).IsNull());
    EXPECT_STREQ(setting->GetMdlFileName(), "");
    // Empty here, unlike the error text of the test above: with no document there is no error
    // value whose text could come back.
    EXPECT_STREQ(setting->GetUserDataFile(), "");
    EXPECT_EQ(setting->GetTextureCount(), 0);
    EXPECT_EQ(setting->GetMotionGroupCount(), 0);
    EXPECT_EQ(setting->GetEyeBlinkParameterCount(), 0);
    mphMap<mphString, float> layout;
    EXPECT_FALSE(setting->GetLayoutMap(layout));
}

}  // namespace
