/*
 * Feeds small Json texts to the user data loader and checks the two lists it fills, one with the
 * entries read and one with just those of the ArtMesh kind. The fixture keeps a single loaded
 * object, which the next load or the tear-down deletes. Kinds and ids are compared as interned
 * pointers. Tear-down also checks that the allocator is back at the count taken in SetUp, so a
 * leak fails the test that caused it.
 */
#include "framework_support.h"

#include "morph2d/framework/morph_id.h"
#include "morph2d/framework/morph_model_user_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UserDataTest : public morph2d_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Ids stay registered until Dispose; made first so that only the
        // user data's own blocks are counted.
        for (const char* text : {"ArtMesh", "artmesh", "Part", "MeshA", "MeshB", "PartA", ""}) id(text);
        live_at_start = morph2d_test::test_allocator().live;
    }
    void TearDown() override {
        MorphModelUserData::Delete(data);
        EXPECT_EQ(blocks_since_start(live_at_start), 0);
        FrameworkTest::TearDown();
    }
    MorphModelUserData* load(const std::string& text) {
        // The previous object is deleted first, so pointers and list references from an earlier
        // load are dead afterwards. The fixture owns the result; callers must not delete it.
        MorphModelUserData::Delete(data);
        data = MorphModelUserData::Create(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint32_t>(text.size()));
        return data;
    }
    static MorphId* id(const char* text) { return MorphFramework::GetIdRegistry()->GetId(text); }

    MorphModelUserData* data = nullptr;
};

// The declared count bounds the reading: with 0 the entry that is present is ignored.
TEST_F(UserDataTest, CountZeroGivesTwoEmptyLists) {
    ASSERT_NE(load(R"({"Version":3,"Meta":{"UserDataCount":0,"TotalUserDataSize":0},
                       "UserData":[{"Target":"ArtMesh","Id":"MeshA","Value":"x"}]})"),
              nullptr);
    EXPECT_EQ(data->GetUserDatas().GetSize(), 0);
    EXPECT_EQ(data->GetArtMeshUserDatas().GetSize(), 0);
}

TEST_F(UserDataTest, ArtMeshEntriesAreInBothListsOthersOnlyInTheFirst) {
    ASSERT_NE(load(R"({"Meta":{"UserDataCount":4,"TotalUserDataSize":20},"UserData":[
                       {"Target":"ArtMesh","Id":"MeshA","Value":"first"},
                       {"Target":"Part","Id":"PartA","Value":"second"},
                       {"Target":"artmesh","Id":"MeshB","Value":"third"},
                       {"Target":"ArtMesh","Id":"MeshB","Value":"fourth"}]})"),
              nullptr);
    const auto& all = data->GetUserDatas();
    const auto& meshes = data->GetArtMeshUserDatas();
    ASSERT_EQ(all.GetSize(), 4);
    ASSERT_EQ(meshes.GetSize(), 2);
    EXPECT_EQ(all[0]->TargetType, id("ArtMesh"));
    EXPECT_EQ(all[0]->TargetId, id("MeshA"));
    EXPECT_STREQ(all[0]->Value.GetText(), "first");
    EXPECT_EQ(all[1]->TargetType, id("Part"));
    EXPECT_STREQ(all[2]->Value.GetText(), "third");
    // Kinds are interned texts: a different case is another kind.
    EXPECT_EQ(meshes[0], all[0]);
    // Entries 1 and 2 are left out of the second list, so its index 1 is entry 3. Both lists hold
    // the same object, not copies.
    EXPECT_EQ(meshes[1], all[3]);
    EXPECT_EQ(meshes[1]->TargetId, id("MeshB"));
}

TEST_F(UserDataTest, CountBeyondTheEntriesReadsOnlyThosePresent) {
    ASSERT_NE(load(R"({"Meta":{"UserDataCount":5},"UserData":[{"Target":"ArtMesh","Id":"MeshA","Value":"v"}]})"),
              nullptr);
    EXPECT_EQ(data->GetUserDatas().GetSize(), 1);
    EXPECT_EQ(data->GetArtMeshUserDatas().GetSize(), 1);
    // Here the entry array is missing altogether, which still gives an object, with an empty list.
    ASSERT_NE(load(R"({"Meta":{"UserDataCount":3}})"), nullptr);
    EXPECT_EQ(data->GetUserDatas().GetSize(), 0);
}

TEST_F(UserDataTest, UnparsableFileGivesNoUserDataAndLogsOnce) {
    EXPECT_EQ(load("{\"Meta\":"), nullptr);
    EXPECT_EQ(load(""), nullptr);
    const auto lines = take_log();
    int invalid = 0;
    // Each matching line adds one. The two failed loads write one such line each, hence 2.
    for (const auto& line : lines) invalid += line == "[MPH][E][MorphJsonHolder] Invalid Json document.\n";
    EXPECT_EQ(invalid, 2);
}

}  // namespace
