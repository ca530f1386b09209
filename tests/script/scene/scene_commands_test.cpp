// The scene commands (frame, effect, patch, sprite, stand, link), the stand
// pictures in their slots and the scene links, over a device manager with the
// null backend and a program folder of tiny sprites and pictures.
#include "../../tools/sprite_text.h"
#include "app/settings.h"
#include "app/start/startup.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/message/message_window.h"
#include "script/bindings/model_bindings.h"
#include "script/scene/object_commands.h"
#include "script/scene/scene_commands.h"
#include "script/scene/scene_links.h"
#include "script/scene/scene_restore.h"
#include "script/host/script_vars.h"
#include "script/message/select_menu.h"
#include "script/scene/stand_pictures.h"
#include "script/scene/story_services.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"
#include "support/d3d_app_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scene_commands_test {

class sound_scene final : public story_services::scene_i {
public:
    void PlayInterfaceSound(const char* name) override { sounds.emplace_back(name); }
    std::vector<std::string> sounds;
};

// Global because the seen hook is a plain function pointer and cannot carry the fixture with it.
// SetUp empties it for each test.
std::vector<std::string> g_seen;
void note_seen(const char* name) { g_seen.emplace_back(name); }

// Prepares what the commands read: a program folder in a temporary directory, a 1280 by 720
// drawing area, and default settings, flags and story state. Nearly all of this is global, so
// TearDown has to undo it or the next test would inherit it.
class SceneCommands : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // The program folder is set before the path tables are registered again, so the tables are
        // built with the temporary folder in place.
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        auto& state = dunvel::startup::AppState();
        // With this area a fraction of 0.5 becomes x 640 and y 360, which the expected positions
        // below rely on.
        dunvel::startup::ComputeContentRect(1280, 720, state.content_scale, state.content_rect, state.content_aspect);
        dunvel::settings::ResetSettings();
        ResetSystemFlags();
        ResetStoryState();
        // The previous scene and hook are kept so that TearDown can put them back.
        previous_scene_ = story_services::set_scene(&scene_);
        previous_seen_ = SetSeenFlagHook(&note_seen);
        g_seen.clear();
    }
    // Scene objects, which can hold textures, are cleared before the base fixture is torn down.
    // The scene service is restored here too, because scene_ is destroyed soon after and must not
    // stay installed.
    void TearDown() override {
        ClearSpriteLinks();
        CmdClear(nullptr);
        PendingObjectCommands().clear();
        CurrentTargetName().clear();
        ResetStoryState();
        ResetReplayState();
        ResetSelectMenuState();
        ResetSystemFlags();
        dunvel::settings::ResetSettings();
        ScriptVariables().clear();
        (void)SetSeenFlagHook(previous_seen_);
        (void)story_services::set_scene(previous_scene_);
        for (int w = 0; w < 2; ++w) MessageWindowRecord(w).Reset();
        dunvel::startup::AppState().content_rect = RECT{};
        dunvel::startup::AppState().content_scale = 0.0;
        platform::set_program_folder(u"");
        ResetPathTables();
        d3d_app_test::TearDown();
    }

    // Builds a sprite file from its text form and adds the leading magic line, so callers pass
    // only the animations.
    void sprite_file(const std::string& name, const std::string& text) {
        root_.write("program/sprite/" + name + ".spr", sprite_text::build("magic SPA4\n" + text));
    }
    // A picture of the picture folder, one colour.
    void picture(const std::string& path, int width, int height, uint8_t value = 0x80) {
        platform::testing::rgba_image image;
        image.width = static_cast<decltype(image.width)>(width);
        image.height = static_cast<decltype(image.height)>(height);
        // The value fills all four channels, alpha included: 0x80 is a half-transparent grey and
        // 0xFF an opaque white.
        image.pixels.assign(static_cast<size_t>(width * height * 4), value);
        const std::filesystem::path file = root_.path() / "program" / "bmp" / (path + ".png");
        // The name may contain a subfolder, as in "visual/room", which has to exist before the
        // file is saved.
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(platform::testing::save_png(file.string(), image));
    }
    // Keeps the order of the scene list, so comparisons check the order as well as the names.
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const SceneObject& r : SceneObjects()) out.push_back(r.name);
        return out;
    }
    // Returns the first object with the name, or null. The pointer refers into the scene list, so
    // look it up again after a command that adds or removes objects.
    static SceneObject* record(const std::string& name) {
        for (SceneObject& r : SceneObjects())
            if (r.name == name) return &r;
        return nullptr;
    }

    testsupport::temp_folder root_;
    sound_scene scene_;
    story_services::scene_i* previous_scene_ = nullptr;
    seen_flag_t previous_seen_ = nullptr;
};

// ---- commands ----

TEST_F(SceneCommands, EffectValuesDurationsAndEasings) {
    struct Case {
        int32_t kind;
        double x, y;
        uint32_t value1, value2;
    };
    // Gives the bit pattern of a float, so float and integer values can be compared in one column.
    auto f = [](float v) { return CommandValue::Float(v).bits; };
    // Kinds 1 and 2 scale by the drawing area: 0.25 of 1280 is 320. Kind 4 scales by 255 and drops
    // the fraction, 127.5 to 127; kind 6 turns 0.25 into 90 by a factor of 360. Kind 5 is stored
    // as given. Kinds 9 and 13 cut towards zero, so -2.7 becomes -2.
    const Case cases[] = {
        {2, 0.5, 0.5, f(640.0f), f(360.0f)},  // the drawing area's centre
        {1, 0.25, 0.5, f(320.0f), f(360.0f)},
        {4, 0.5, 0, 127, 0},
        {5, 1.5, 0.5, f(1.5f), f(0.5f)},
        {6, 0.25, 0, f(90.0f), 0},
        {9, -2.7, 3.9, static_cast<uint32_t>(-2), 3},
        {13, 120.9, 0, 120, 0},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so index 0 is the command just added.
        PendingObjectCommands().clear();
        CmdEffect(c.kind, c.x, c.y, 0, 0, 0, 0, "", 0.0, 0);
        ASSERT_EQ(PendingObjectCommands().size(), 1u) << c.kind;
        EXPECT_EQ(PendingObjectCommands()[0].value1.bits, c.value1) << c.kind;
        EXPECT_EQ(PendingObjectCommands()[0].value2.bits, c.value2) << c.kind;
    }
    PendingObjectCommands().clear();
    // The four numbers are packed from the top byte down, each cut to its low byte: 0x1FF gives FF
    // and 0x312 gives 12.
    CmdEffect(16, 0, 0, 0x1FF, 0x312, 0x34, 0x56, "", 0.0, 0);
    EXPECT_EQ(PendingObjectCommands()[0].value1.bits, 0xFF123456u);

    struct Timing {
        double duration;
        bool fades;
        double stored;
        bool blocking;
    };
    // A positive duration blocks, a negative one is stored without its sign and does not block,
    // and 1000 is stored as 0. With effects off, each duration tried becomes 0 and nothing blocks.
    const Timing timings[] = {
        {2.0, true, 2.0, true}, {1000.0, true, 0.0, false}, {-2.0, true, 2.0, false}, {2.0, false, 0.0, false},
        {-2.0, false, 0.0, false},
    };
    for (const Timing& t : timings) {
        StoreSystemFlagWord(AdvEffectFlag, t.fades ? 1 : 0);
        PendingObjectCommands().clear();
        // The easing of 1000 is also stored as 0, as checked below.
        CmdEffect(4, 0, 0, 0, 0, 0, 0, "", t.duration, 1000);
        const ObjectCommand& c = PendingObjectCommands()[0];
        EXPECT_EQ(c.duration, t.stored) << t.duration << " " << t.fades;
        EXPECT_EQ((c.flags & ObjectCommand::kBlocking) != 0, t.blocking) << t.duration << " " << t.fades;
        EXPECT_EQ(c.easing, 0);
    }
}

// While the script loads, durations are added up without their sign: 1.5 and 0.5 make 2.0. Once
// CancelLoadSkip is set, the 4.0 is not added.
TEST_F(SceneCommands, ReplayCountsTheSkippedEffectTime) {
    Replay().script_loading = 1;
    CmdEffect(4, 0, 0, 0, 0, 0, 0, "", -1.5, 0);
    CmdEffect(2, 0, 0, 0, 0, 0, 0, "", 0.5, 0);
    EXPECT_DOUBLE_EQ(Replay().skipped_effect_time, 2.0);
    StoreSystemFlagWord(CancelLoadSkip, 1);
    CmdEffect(2, 0, 0, 0, 0, 0, 0, "", 4.0, 0);
    EXPECT_DOUBLE_EQ(Replay().skipped_effect_time, 2.0);
}

TEST_F(SceneCommands, KindZeroHandsTheListOverAndRunsItOnce) {
    ASSERT_EQ(CreateLayer("bg", 0xFF000000u, 0, 64, 64), S_OK);
    CLayer* bg = FindSceneLayer("bg");
    // An older command already on the layer; the replace mode must remove it, leaving just the two
    // new ones.
    bg->commands.emplace_back(13, CommandValue::Int(5), 9.0);
    CmdEffect(2, 0.5, 0.5, 0, 0, 0, 0, "", 1.0, 0);
    CmdEffect(4, 0.0, 0, 0, 0, 0, 0, "", 1.0, 0);
    CmdEffect(0, 0.0, 0, 0, 0, 0, 0, "bg", 0, 0);  // mode 0: replace
    ASSERT_EQ(bg->commands.size(), 2u);
    EXPECT_EQ(bg->commands[0].kind, 2);
    EXPECT_EQ(bg->commands[0].started, 1);  // run once with a zero step
    EXPECT_EQ(bg->moved, 1);
    EXPECT_TRUE(PendingObjectCommands().empty());

    // An empty name means the current target. Even when no object has that name, the pending list
    // is emptied, so its commands cannot reach a later object by mistake.
    CurrentTargetName() = "nothing";
    CmdEffect(13, 7, 0, 0, 0, 0, 0, "", 0.0, 0);
    CmdEffect(0, 2.0, 0, 0, 0, 0, 0, "", 0, 0);  // the current target: none by that name
    EXPECT_TRUE(PendingObjectCommands().empty());
    EXPECT_EQ(bg->commands.size(), 2u);

    // Kind 10 with no duration takes effect in the immediate run and removes the layer. The bg
    // pointer must not be used after this, so the check searches by name.
    CurrentTargetName() = "bg";
    CmdEffect(10, 0, 0, 0, 0, 0, 0, "", 0.0, 0);
    CmdEffect(0, 0.0, 0, 0, 0, 0, 0, "", 0, 0);  // the list ends the object at once
    EXPECT_EQ(FindSceneLayer("bg"), nullptr);
}

TEST_F(SceneCommands, FrameUnchangedDoesNothingAndForceRebuildsBothWindows) {
    // Writes values that a rebuild replaces, so it is visible whether one took place: 100 and 5
    // stay, or become 0 and -1.
    auto mark = [] {
        for (int i = 0; i < 2; ++i) {
            MessageWindowRecord(i).text_top_y = 100;
            MessageWindowRecord(i).position_x = 5;
        }
    };
    CmdFrame("f", "k", false);
    EXPECT_EQ(MessageWindowRecord(0).frame_name, "f");
    EXPECT_EQ(MessageWindowRecord(0).back_image_name, "k");
    mark();
    CmdFrame("f", "k", false);
    EXPECT_EQ(MessageWindowRecord(1).text_top_y, 100);
    CmdFrame("f", "k", true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(MessageWindowRecord(i).text_top_y, 0) << i;
        EXPECT_EQ(MessageWindowRecord(i).position_x, -1) << i;
    }
    mark();
    // A change of one name is enough for a rebuild without force.
    CmdFrame("g", "k", false);
    EXPECT_EQ(MessageWindowRecord(1).text_top_y, 0);
}

TEST_F(SceneCommands, UnnamedSpritesAreNumberedAndTheLastIsTheTarget) {
    sprite_file("LINK", "animation N s40p0\n");
    GeneratedSpriteNumber() = 0;
    CmdSprite("link", "", 0.5, 0.25, "N", true);
    CmdSprite("Link", "", 0.0, 0.0, "", false);
    EXPECT_EQ(names(), (std::vector<std::string>{"sp0000", "sp0001"}));
    EXPECT_EQ(CurrentTargetName(), "sp0001");
    const CSprite* first = FindSceneSprite("sp0000");
    EXPECT_EQ(first->x, 640.0f);
    EXPECT_EQ(first->y, 180.0f);
    EXPECT_EQ(first->animation_name, "N");
    EXPECT_EQ(first->play_flags & (ISprite::flag_loop | ISprite::flag_playing),
              ISprite::flag_loop | ISprite::flag_playing);
}

TEST_F(SceneCommands, PatchUnderTheDifferenceLimitOnlyRecordsTheGallery) {
    picture("visual/room", 16, 16);
    picture("visual/door", 4, 4, 0xFF);
    // The last argument asks for the layer to keep its upload texture, which the patch needs; the
    // check below makes sure of it.
    ASSERT_EQ(LoadLayerPicture(kSceneLayer, "room", "visual\\room", 0, 1.0f, 1.0f, true), S_OK) << take_log();
    CLayer* room = FindSceneLayer("room");
    ASSERT_NE(room->upload_texture, nullptr);
    dunvel::settings::Settings().LimitDifferenceCG = 1;
    // Cleared after loading, so a later 1 can only come from the patch.
    room->upload_pending = 0;
    // With the limit on, the name still goes to the seen hook but the room's picture is left
    // alone.
    CmdPatch("door", "room", 600, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"door"}));
    EXPECT_EQ(room->upload_pending, 0);
    dunvel::settings::Settings().LimitDifferenceCG = 0;
    // Without the limit the 4 by 4 door is drawn at 6, 6, inside the 16 by 16 room, and the room
    // is marked for upload.
    CmdPatch("door", "room", 6, 6);
    EXPECT_EQ(room->upload_pending, 1);
    EXPECT_EQ(GetFileAttributesW(MakePathW(0, kPatchGuardFile)), INVALID_FILE_ATTRIBUTES);  // gone after the patch
}

TEST_F(SceneCommands, SetLinkOnAMissingSpriteAddsNothing) {
    sprite_file("LINK", "animation N s40p0\nanimation H s40p0\n");
    // Checks that the command counts as a stop for loading even when its sprite is missing and no
    // link is added.
    SelectMenus().load_until_stop = true;
    CmdSetLink("ghost", 1, "N", "H", "", "", "");
    EXPECT_TRUE(Links().links.empty());
    EXPECT_TRUE(SelectMenus().load_stop_reached);
    CmdSprite("LINK", "a", 0, 0, "", false);
    Links().active = 1;
    // The animation list ends at the first empty name, so the X after the gap is dropped. Adding a
    // link also resets active, and the sprite starts on animation 0.
    CmdSetLink("a", 7, "N", "H", "", "X", "");
    ASSERT_EQ(Links().links.size(), 1u);
    const SceneLink& l = Links().links[0];
    EXPECT_EQ(l.group, 7);
    EXPECT_EQ(l.animations, (std::map<int32_t, std::string>{{0, "N"}, {1, "H"}}));  // up to the first empty name
    EXPECT_EQ(Links().active, 0);
    EXPECT_EQ(FindSceneSprite("a")->animation_name, "N");
}

// ---- links ----

class SceneLinks : public SceneCommands {
protected:
    void SetUp() override {
        SceneCommands::SetUp();
        sprite_file("LINK", "animation N s40p0\nanimation H s40p0\nanimation S s40p0\nanimation E s40p0\n"
                            "animation L s40p0\n");
    }
    // Because the list ends at the first empty name, a test that wants an entering or leaving
    // animation must pass the ones before it as well. Index 0 is the resting picture, 1 hovered, 2
    // selected, 3 entering and 4 leaving.
    void link(const char* name, int32_t group, const char* s2 = "", const char* s3 = "", const char* s4 = "") {
        CmdSprite("LINK", name, 0, 0, "", false);
        CmdSetLink(name, group, "N", "H", s2, s3, s4);
    }
    // The sprite must exist, since the result of the search is used without a check.
    static std::string shown(const char* name) { return FindSceneSprite(name)->animation_name; }
    // The link choice as `_startlink` leaves it.
    static void start(bool cancel_allowed, const char* default_name = "") {
        Links().active = 1;
        Links().cancel_allowed = cancel_allowed ? 1 : 0;
        Links().default_name = default_name;
        // The waiting choice itself holds one count; selection animations are counted on top of
        // it.
        Links().pending_animations = 1;
    }
};

TEST_F(SceneLinks, AGroupHoversAndLeavesTogether) {
    link("a", 1);
    link("b", 1);
    link("c", 1);
    link("d", 2);
    // The argument is an index into the links, not a group number. Index 1 is "b", and its group 1
    // takes "a" and "c" along while "d" stays at rest.
    EnterSpriteLink(1);
    EXPECT_EQ(shown("a") + shown("b") + shown("c") + shown("d"), "HHHN");
    // LeaveSpriteLink takes no index and works from the hovered one, so the test sets it by hand.
    Links().hovered = 1;
    LeaveSpriteLink();
    EXPECT_EQ(shown("a") + shown("b") + shown("c"), "NNN");
}

TEST_F(SceneLinks, EnteringAndLeavingPlayTheirOnceAnimationsFirst) {
    link("a", 1, "S", "E", "L");
    EnterSpriteLink(0);
    EXPECT_EQ(shown("a"), "E");
    CSprite* a = FindSceneSprite("a");
    EXPECT_EQ(a->end_callback, &LinkEnterEndCallback);
    (void)a->Update(1.0);
    EXPECT_EQ(shown("a"), "H");
    EXPECT_EQ(a->end_callback, nullptr);
    Links().hovered = 0;
    LeaveSpriteLink();
    EXPECT_EQ(shown("a"), "L");
    (void)a->Update(1.0);
    EXPECT_EQ(shown("a"), "N");
}

TEST_F(SceneLinks, AClickAnswersTheGroupAndHoldsTheScriptWhileItPlays) {
    link("a", 4, "S");
    link("b", 4, "S");
    link("c", 9, "S");
    start(false);
    // Index 1 is "b" in group 4, so both links of that group play S and the script variable gets
    // 4, the group rather than the index.
    SelectSpriteLink(1);
    EXPECT_EQ(GetScriptVar("Code"), 4);
    EXPECT_EQ(shown("a") + shown("b") + shown("c"), "SSN");
    EXPECT_EQ(Links().pending_animations, 2);  // the wait's count gone, two selections playing
    // The links are gone at once, but their sprites remain to finish playing.
    EXPECT_TRUE(Links().links.empty());
    EXPECT_EQ(Links().active, 0);
    EXPECT_EQ(scene_.sounds, (std::vector<std::string>{"se001"}));
    ASSERT_EQ(SelectMenus().history.size(), 1u);
    // The history keeps both numbers: the index that was clicked and the group it answered.
    EXPECT_EQ(SelectMenus().history[0].result, 1);
    EXPECT_EQ(SelectMenus().history[0].code, 4);
    (void)FindSceneSprite("a")->Update(1.0);
    (void)FindSceneSprite("b")->Update(1.0);
    EXPECT_EQ(Links().pending_animations, 0);
}

TEST_F(SceneLinks, CancelWithAndWithoutADefault) {
    link("a", 3);
    link("b", 5);
    start(true, "b");
    // An index of -1 means cancel. The default "b" belongs to group 5, and as neither link has a
    // selection animation, the count stays at 1.
    SelectSpriteLink(-1);  // the default acts as its click
    EXPECT_EQ(GetScriptVar("Code"), 5);
    EXPECT_EQ(Links().pending_animations, 1);  // the story process takes the wait's count
    EXPECT_EQ(scene_.sounds, (std::vector<std::string>{"se001"}));

    // The first choice emptied the list, so a link is added again. Without a default, cancelling
    // answers -1 and plays the other sound.
    link("a", 3);
    start(true);
    Replay().script_loading = 1;
    SelectSpriteLink(-1);
    EXPECT_EQ(GetScriptVar("Code"), -1);
    EXPECT_EQ(scene_.sounds.back(), "se002");
    EXPECT_TRUE(Links().links.empty());
    EXPECT_EQ(SelectMenus().history.size(), 1u);  // nothing recorded while replaying
}

TEST_F(SceneLinks, ACancelThatIsNotAllowedOrAnIndexPastTheListIsIgnored) {
    link("a", 3);
    start(false);
    // A value no link would answer, so it shows that the variable was not written.
    SetScriptVar("Code", 77);
    // With a single link only index 0 is valid: -1 is a cancel that is not allowed, and 1 and 5
    // lie past the end.
    for (int32_t index : {-1, 1, 5}) SelectSpriteLink(index);
    EXPECT_EQ(Links().links.size(), 1u);
    EXPECT_EQ(GetScriptVar("Code"), 77);
    EXPECT_TRUE(scene_.sounds.empty());
}

TEST_F(SceneLinks, HintPicturesHideWhileTheirLinkIsHovered) {
    link("door", 1);
    // A hint belongs to a link through its name: an underscore followed by the link's name.
    CmdSprite("LINK", "_door", 0, 0, "", false);
    CSprite* hint = FindSceneSprite("_door");
    UpdateLinkHints(0);
    // The top byte of the colour is the alpha: 0 hides the hint while link 0 is hovered, and 255
    // shows it again once none is.
    EXPECT_EQ(hint->colour >> 24, 0u);
    UpdateLinkHints(-1);
    EXPECT_EQ(hint->colour >> 24, 255u);
    ASSERT_EQ(hint->commands.size(), 2u);
    EXPECT_EQ(hint->commands[0].kind, 7);
    EXPECT_EQ(hint->commands[1].kind, 4);
}

// ---- stands ----

class StandPictures : public SceneCommands {
protected:
    void SetUp() override {
        SceneCommands::SetUp();
        picture("stand/s_hina01", 20, 40);
        picture("stand/s_hina02", 20, 40);
        // This stand exists only with an l or r at the end, in different sizes, so the width of
        // the loaded picture tells which file was taken.
        picture("stand/s_lana01l", 10, 10);
        picture("stand/s_lana01r", 30, 30);
    }
    // Checks a stand's record and layer together. A failed lookup ends only this helper, not the
    // test that called it.
    static void expect_place(const char* name, float x, float y, float scale, int32_t priority, int32_t slot) {
        const SceneObject* r = record(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->kind, kSceneStandPicture);
        EXPECT_EQ(r->layer->x, x) << name;
        EXPECT_EQ(r->layer->y, y) << name;
        EXPECT_EQ(r->layer->scale_x, scale) << name;
        EXPECT_EQ(r->priority, priority) << name;
        EXPECT_EQ(r->layer->stand_slot, slot) << name;
    }
};

TEST_F(StandPictures, ShownInASlotMovedAndLeftAlone) {
    CLayer* hina = StandPictureCommand("s_hina01", 4, 0.0f, 0, nullptr);
    ASSERT_NE(hina, nullptr) << take_log();
    // Slot 4 is a quarter of the way across, 320 of 1280. Slot 3 is the centre, 640, and slot 5
    // three quarters, 960.
    expect_place("s_hina01", 320.0f, 324.0f, 0.8f, 108, 4);
    EXPECT_TRUE(hina->commands.empty());
    // Asking again for the slot it is in, or for slot 1, which keeps its present place, returns
    // the same layer and queues nothing.
    for (int32_t slot : {4, 1}) EXPECT_EQ(StandPictureCommand("s_hina01", slot, 0.5f, 0, nullptr), hina) << slot;
    EXPECT_TRUE(hina->commands.empty());
    // A fade towards 90 is in progress when the move arrives; the move must not lose its target.
    hina->commands.emplace_back(4, 0, 1.0, CommandValue::Int(90), CommandValue{});
    // The move replaces the list with three commands: the position first, without blocking, then
    // kind 5, then the fade again with a duration of 0.3. Slot and priority change at once, before
    // the picture has arrived.
    EXPECT_EQ(StandPictureCommand("s_hina01", 5, 0.5f, -1, nullptr), hina);
    ASSERT_EQ(hina->commands.size(), 3u);
    EXPECT_EQ(hina->commands[0].kind, 2);
    EXPECT_EQ(hina->commands[0].easing, -1);
    EXPECT_EQ(hina->commands[0].flags & ObjectCommand::kBlocking, 0);
    EXPECT_EQ(hina->commands[0].value1.f(), 960.0f);
    EXPECT_EQ(hina->commands[1].kind, 5);
    EXPECT_NE(hina->commands[1].flags & ObjectCommand::kBlocking, 0);
    EXPECT_EQ(hina->commands[2].value1.i(), 90);  // the fade keeps its target
    EXPECT_DOUBLE_EQ(hina->commands[2].duration, 0.3);
    EXPECT_EQ(record("s_hina01")->priority, 109);
    EXPECT_EQ(hina->stand_slot, 5);
}

TEST_F(StandPictures, SlotOneWithoutAStandIsSlotThreeAndAReplacementKeepsThePlace) {
    ASSERT_NE(StandPictureCommand("s_hina01", 1, 0.0f, 0, nullptr), nullptr);
    expect_place("s_hina01", 640.0f, 324.0f, 0.8f, 110, 3);
    ASSERT_NE(StandPictureCommand("s_hina01", 5, 0.0f, 0, nullptr), nullptr);
    (void)RunLayerCommands(*FindSceneLayer("s_hina01"), 1.0);
    // Slot 1 now follows the existing stand, so the new picture appears at 960 with priority 109.
    ASSERT_NE(StandPictureCommand("s_hina02", 1, 0.5f, 0, nullptr), nullptr);
    expect_place("s_hina02", 960.0f, 324.0f, 0.8f, 109, 5);
    EXPECT_EQ(record("s_hina01"), nullptr);
    const SceneObject* fade = record("FADE");
    ASSERT_NE(fade, nullptr);  // the old arrangement dissolves in front
    // At 199 the fade layer lies in front of the stands, whose priorities here are 108 to 110; its
    // last command, kind 10, removes it when done.
    EXPECT_EQ(fade->priority, 199);
    EXPECT_EQ(fade->layer->commands.back().kind, 10);
}

TEST_F(StandPictures, AnEmptyNameFadesTheSlotOutOrRemovesItAtOnce) {
    ASSERT_NE(StandPictureCommand("s_hina01", 4, 0.0f, 0, nullptr), nullptr);
    // With a duration the layer stays for now: it fades to 0 and the kind 10 command then removes
    // it.
    EXPECT_EQ(StandPictureCommand("", 4, 0.5f, 0, nullptr), nullptr);
    const CLayer* hina = FindSceneLayer("s_hina01");
    ASSERT_NE(hina, nullptr);
    ASSERT_EQ(hina->commands.size(), 2u);
    EXPECT_EQ(hina->commands[0].value1.i(), 0);
    EXPECT_EQ(hina->commands[1].kind, 10);
    // A zero duration removes the stand even while its fade is still queued, so hina is not used
    // after this.
    EXPECT_EQ(StandPictureCommand("", 4, 0.0f, 0, nullptr), nullptr);
    EXPECT_EQ(FindSceneLayer("s_hina01"), nullptr);
}

TEST_F(StandPictures, ANewStandFadesInUnlessEffectsAreOff) {
    const CLayer* hina = StandPictureCommand("s_hina01", 4, 0.5f, 0, nullptr);
    ASSERT_NE(hina, nullptr);
    ASSERT_EQ(hina->commands.size(), 2u);
    EXPECT_EQ(hina->commands[1].value1.i(), 255);
    // With effects off the half second is ignored and the new stand gets no commands.
    StoreSystemFlagWord(AdvEffectFlag, 0);
    const CLayer* other = StandPictureCommand("s_hina02", 5, 0.5f, 0, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->commands.empty());
}

TEST_F(StandPictures, AMissingPictureFallsBackBySide) {
    const CLayer* left = StandPictureCommand("s_lana01", 4, 0.0f, 0, nullptr);
    ASSERT_NE(left, nullptr) << take_log();
    EXPECT_EQ(left->texture->image_width, 10u);
    // A name that is already shown would return its existing layer, so the scene is cleared to
    // make the second call load a picture again.
    CmdClear(nullptr);
    const CLayer* right = StandPictureCommand("s_lana01", 5, 0.0f, 0, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->texture->image_width, 30u);
}

TEST_F(StandPictures, TheStandCommandWithSlotOneAndNoNameClearsEveryStand) {
    CmdStand("s_hina01", 4, 0.0, 0);
    CmdStand("s_lana01", 5, 0.0, 0);
    EXPECT_EQ(CurrentTargetName(), "s_lana01");
    ASSERT_EQ(CreateLayer("bg", 0xFF000000u, 0, 8, 8), S_OK);
    // Only the stands go; "bg" stays, and a fade layer is added even with a duration of zero. The
    // current target keeps its name although that stand is gone.
    CmdStand("", 1, 0.0, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"bg", "FADE"}));
    EXPECT_EQ(CurrentTargetName(), "s_lana01");
}

}  // namespace scene_commands_test
