// The save snapshot: when the scene counts as quiet, what a decision sets,
// the queued thumbnails written from the end of the queue, the caption kept
// from the last quiet moment, and the picture's size in both modes.
#include "app/start/startup.h"
#include "device/texture.h"
#include "script/message/page_commands.h"
#include "script/scene/save_snapshot.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/scene/story_system.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {
namespace {

using story_services::battle_view;
using story_services::snapshot_object;

// Stands in for the scene service for as long as it lives: the constructor installs it and keeps
// the previous service, which the destructor puts back. The answers come straight from the two
// public fields, so a test sets them and the next decision sees exactly that scene.
class snapshot_scene final : public story_services::scene_i {
public:
    snapshot_scene() : previous_(story_services::set_scene(this)) {}
    ~snapshot_scene() { story_services::set_scene(previous_); }
    std::vector<snapshot_object> SnapshotObjects() override { return objects; }
    std::optional<battle_view> CurrentBattle() override { return battle; }

    std::vector<snapshot_object> objects;
    std::optional<battle_view> battle;

private:
    // Declared after the fields, so they are already constructed when set_scene publishes this
    // object.
    story_services::scene_i* previous_;
};

// Stands in for the story system and logs file operations as text, in call order, so a test can
// check deletes and writes in one comparison. Like snapshot_scene, it restores the previous system
// when it is destroyed.
class thumbnail_system final : public story_system::system_i {
public:
    thumbnail_system() : previous_(story_system::set_system(this)) {}
    ~thumbnail_system() { story_system::set_system(previous_); }
    bool toplevel_menu_open() override { return menu_open; }
    // Example of an entry: slot 7 with the text "caption", a texture and the small flag gives
    // "write 7 caption picture small". The result is false without a texture, and the entry then
    // says "none".
    bool SaveSnapshotFile(int slot, D3DTexture* texture, uint8_t small, const std::string& text) override {
        calls.push_back("write " + std::to_string(slot) + " " + text + (texture ? " picture" : " none") +
                        (small ? " small" : ""));
        return texture != nullptr;
    }
    void delete_slot_thumbnail(int slot) override { calls.push_back("delete " + std::to_string(slot)); }

    bool menu_open = false;
    std::vector<std::string> calls;

private:
    story_system::system_i* previous_;
};

class SaveSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSystemFlags();
        Snapshot() = SnapshotFlags{};
        ResetSaveSnapshot();
        SaveSnapshot() = SaveSnapshotState{};
    }
    void TearDown() override {
        ResetSaveSnapshot();
        SaveSnapshot() = SaveSnapshotState{};
        Snapshot() = SnapshotFlags{};
        ResetSystemFlags();
    }
    // One decision; whether it asked for a snapshot.
    static bool requested() {
        // Cleared first, so a request left by an earlier decision cannot be taken for this one.
        Snapshot().pending = 0;
        SnapshotForSave();
        return Snapshot().pending != 0;
    }

    snapshot_scene scene_;
    thumbnail_system system_;
};

// Fills only the layer list; a test that needs sprite or model durations sets them itself.
snapshot_object layer(std::vector<double> durations, uint8_t block = 0) {
    snapshot_object o;
    o.thumbnail_block = block;
    o.layer = std::move(durations);
    return o;
}

TEST_F(SaveSnapshotTest, AnimatingObjectsAndBusyBattlesHoldTheRequest) {
    // An empty layer list does not hide the sprite: its one-second command still counts as busy.
    snapshot_object sprite_behind_empty_layer;
    sprite_behind_empty_layer.layer = std::vector<double>{};
    sprite_behind_empty_layer.sprite = std::vector<double>{1.0};
    // A layer list with entries decides alone. Its 6.0 is slow, hence quiet, and the sprite's 1.0
    // is not considered.
    snapshot_object slow_layer_fast_sprite = layer({6.0});
    slow_layer_fast_sprite.sprite = std::vector<double>{1.0};
    snapshot_object model;
    model.model = std::vector<double>{2.0};
    struct Case {
        const char* what;
        std::vector<snapshot_object> objects;
        std::optional<battle_view> battle;
        bool busy;
    };
    const Case cases[] = {
        {"an empty scene", {}, std::nullopt, false},
        {"a one-second fade", {layer({1.0})}, std::nullopt, true},
        {"exactly three seconds", {layer({3.0})}, std::nullopt, true},
        {"a slow pan alone", {layer({3.5})}, std::nullopt, false},
        {"a slow pan after a finished fade", {layer({1.0, 8.0})}, std::nullopt, true},
        {"commands of no length", {layer({0.0, 0.0})}, std::nullopt, false},
        {"a fade on a blocked record", {layer({1.0}, 1)}, std::nullopt, false},
        {"a sprite behind an empty layer list", {sprite_behind_empty_layer}, std::nullopt, true},
        {"only the layer's list is looked at", {slow_layer_fast_sprite}, std::nullopt, false},
        {"a model", {model}, std::nullopt, true},
        {"a battle not drawn", {}, battle_view{false, 1}, true},
        {"a battle in another mode", {}, battle_view{true, 2}, true},
        {"an active, drawn battle", {}, battle_view{true, 1}, false},
    };
    // Both inputs are replaced for each row, but the snapshot state carries over, so a quiet row
    // after a busy one also shows that busy returns to 0.
    for (const Case& c : cases) {
        scene_.objects = c.objects;
        scene_.battle = c.battle;
        EXPECT_EQ(requested(), !c.busy) << c.what;
        EXPECT_EQ(SaveSnapshot().busy, c.busy ? 1 : 0) << c.what;
        EXPECT_EQ(SaveSnapshot().writes_allowed, c.busy ? 0 : 1) << c.what;
    }
}

TEST_F(SaveSnapshotTest, NoticeHoldAndMenusStopTheRequest) {
    SaveSnapshot().notice = 1;
    // Set by hand so that the 0 expected below must come from the decision itself.
    SaveSnapshot().writes_allowed = 1;
    EXPECT_FALSE(requested());
    EXPECT_EQ(SaveSnapshot().notice, 0) << "each decision clears the notice";
    EXPECT_EQ(SaveSnapshot().notice_seen, 1);
    EXPECT_EQ(SaveSnapshot().writes_allowed, 0);
    // The notice delays the request by one decision only: the first call moved it to notice_seen,
    // and this one finds it clear.
    EXPECT_TRUE(requested());
    EXPECT_EQ(SaveSnapshot().notice_seen, 0);

    // The hold and the menu are raised one at a time and lowered again, so each refusal has a
    // single cause.
    Snapshot().hold = 1;
    EXPECT_FALSE(requested());
    Snapshot().hold = 0;
    system_.menu_open = true;
    EXPECT_FALSE(requested());
    system_.menu_open = false;

    // Save points off: only an armed page asks, but the writes may run.
    StoreSystemFlagWord(DisableSavePoint, 1);
    EXPECT_FALSE(requested());
    EXPECT_EQ(SaveSnapshot().writes_allowed, 1);
    Snapshot().armed = 1;
    EXPECT_TRUE(requested());
}

TEST_F(SaveSnapshotTest, QueuedThumbnailsAreWrittenFromTheEndWithTheLastQuietCaption) {
    PageCommands().current_page_text = "The pass at night.";
    // Slots are taken from the back: 105, 102, 101. Each old thumbnail is deleted before its new
    // one is written.
    SaveSnapshot().write_queue = {101, 102, 105};
    ASSERT_TRUE(requested());
    TakeSaveSnapshot();
    EXPECT_EQ(Snapshot().pending, 0);
    EXPECT_EQ(SaveSnapshot().text, "The pass at night.");
    EXPECT_EQ(PageCommands().page_text_restart, 1) << "the next message starts a new caption";
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"delete 105", "write 105 The pass at night. none", "delete 102",
                                                       "write 102 The pass at night. none", "delete 101",
                                                       "write 101 The pass at night. none"}));
    EXPECT_TRUE(SaveSnapshot().write_queue.empty());
    // Taking the snapshot uses up the permission, so later writes need another quiet decision.
    EXPECT_EQ(SaveSnapshot().writes_allowed, 0);

    // While the scene animates the queue waits and the caption stays.
    system_.calls.clear();
    PageCommands().current_page_text = "A fade runs.";
    SaveSnapshot().write_queue = {103};
    // Half a second lies within the busy range, so the decision withholds permission and slot 103
    // stays queued.
    scene_.objects = {layer({0.5})};
    EXPECT_FALSE(requested());
    TakeSaveSnapshot();
    EXPECT_TRUE(system_.calls.empty());
    EXPECT_EQ(SaveSnapshot().write_queue, (std::vector<int32_t>{103}));
    // Without a device there is no picture: a slot's thumbnail is not written.
    EXPECT_FALSE(WriteSnapshotFile(4));
}

// The argument selects the small mode. Both heights are the width times 9/16: 256 gives 144 and 32
// gives 18.
TEST(SnapshotSizes, AreSixteenByNineInBothModes) {
    EXPECT_EQ(SnapshotTextureSize(false).width, 256u);
    EXPECT_EQ(SnapshotTextureSize(false).height, 144u);
    EXPECT_EQ(SnapshotTextureSize(true).width, 32u);
    EXPECT_EQ(SnapshotTextureSize(true).height, 18u);
}

class SnapshotOnDevice : public dunvel::testing_support::d3d_app_test {
protected:
    // The base fixture goes first; the content rectangle set after it gives the capture a 16:9
    // area of 1280 by 720.
    void SetUp() override {
        d3d_app_test::SetUp();
        dunvel::startup::AppState().content_rect = RECT{0, 0, 1280, 720};
    }
    // Runs in the reverse order of SetUp: the snapshot state, which holds a texture, is reset
    // before the base fixture is torn down.
    void TearDown() override {
        dunvel::startup::AppState().content_rect = RECT{};
        ResetSaveSnapshot();
        SaveSnapshot() = SaveSnapshotState{};
        ResetSystemFlags();
        d3d_app_test::TearDown();
    }
    thumbnail_system system_;
};

TEST_F(SnapshotOnDevice, SmallModeTakesAThirtyTwoByEighteenPicture) {
    ResetSystemFlags();
    ASSERT_TRUE(CaptureSnapshotTexture()) << take_log();
    D3DTexture* large = SaveSnapshot().texture;
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->texture_width, 256u);
    EXPECT_EQ(large->texture_height, 144u);
    EXPECT_EQ(SaveSnapshot().small, 0);
    // The capture target is reused while the mode stays.
    ASSERT_TRUE(CaptureSnapshotTexture());
    EXPECT_EQ(SaveSnapshot().texture, large);

    // The flag switches to the small mode. The next capture must bring a texture of the new size,
    // so the test reads it from the state again and no longer uses the earlier pointer.
    StoreSystemFlagWord(ThumbnailMosaic, 1);
    ASSERT_TRUE(CaptureSnapshotTexture());
    ASSERT_NE(SaveSnapshot().texture, nullptr);
    EXPECT_EQ(SaveSnapshot().texture->texture_width, 32u);
    EXPECT_EQ(SaveSnapshot().texture->texture_height, 18u);
    EXPECT_EQ(SaveSnapshot().small, 1);
    SaveSnapshot().text = "caption";
    EXPECT_TRUE(WriteSnapshotFile(7));
    EXPECT_EQ(system_.calls, (std::vector<std::string>{"write 7 caption picture small"}));
}

}  // namespace
}  // namespace scripttest
