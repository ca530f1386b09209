// The message windows' states, fades and planes: hiding and showing with
// and without the keep-other-window flag, the fade ramp on the text, frame
// and face planes, the text texture and its planes on a null device, faces,
// the reset, and the skip and auto toggles.
#include "message_fixture.h"
#include "script_fixture.h"
#include "app/window/main_window_services.h"
#include "engine/script_services.h"
#include "script/message/page_commands.h"
#include "script/host/script_registration.h"
#include "script/host/script_vars.h"
#include "script/scene/story_scene.h"
#include "script/host/story_state.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scripttest {
namespace {

// Drives the message window code through its public calls and checks the two window records, 0 for
// the lower window and 1 for the upper, with MsgUpper naming the current one. Hiding and showing
// write a record's state and the shared fade timer, and the plane callbacks turn those two into
// colours and offsets. Records, system flags and settings sit behind global accessors, so the
// tests set the values they depend on before they act. Tests that make textures or draw use
// MessageWindowsOnDevice below.
class MessageWindows : public ::testing::Test {
protected:
    message_environment env_;
};

// A state of 0 is hidden, 1 is hidden but waiting to come back, and 2 is shown. Without the keep
// flag a show drops a waiting window but leaves a shown one alone: {0, 1} becomes {2, 0}, while
// {2, 0} with the upper current becomes {2, 2}. With the flag, a hide depends on whether the
// current window was shown, so {2, 1} gives {1, 0} but {0, 2} gives {0, 1}.
TEST_F(MessageWindows, HideAndShowStateTable) {
    struct row {
        const char* what;
        bool keep;
        int current;
        int before[2];
        bool show;  // else hide
        int after[2];
    } rows[] = {
        {"show: the current window", false, 0, {0, 1}, true, {2, 0}},
        {"show keeping: the waiting other comes back", true, 0, {0, 1}, true, {2, 2}},
        {"show the upper", false, 1, {2, 0}, true, {2, 2}},
        {"hide: both go", false, 0, {2, 2}, false, {0, 0}},
        {"hide keeping, current shown: shown wait, others go", true, 0, {2, 1}, false, {1, 0}},
        {"hide keeping, current shown: both wait", true, 1, {2, 2}, false, {1, 1}},
        {"hide keeping, current hidden: others keep", true, 0, {0, 2}, false, {0, 1}},
        {"hide keeping, current hidden: a waiting one stays", true, 1, {1, 0}, false, {1, 0}},
    };
    for (const row& r : rows) {
        StoreSystemFlagWord(MultiMsg, r.keep ? 1 : 0);
        StoreSystemFlagWord(MsgUpper, r.current);
        // Both records are overwritten for each row, so no row depends on what the one before it
        // left.
        for (int i = 0; i < 2; ++i) MessageWindowRecord(i).state = r.before[i];
        if (r.show) ShowMessageWindow();
        else HideMessageWindows(false);
        EXPECT_EQ(MessageWindowRecord(0).state, r.after[0]) << r.what;
        EXPECT_EQ(MessageWindowRecord(1).state, r.after[1]) << r.what;
    }
}

// A fade starts at 0.2 seconds when effects are on and the call is not an immediate one. Either
// condition failing sets the timer to 0, which means the change is complete at once.
TEST_F(MessageWindows, FadeTimerFollowsTheEffectSetting) {
    struct row {
        bool effects;
        // Lambdas without captures convert to plain function pointers, so one table can hold calls
        // with different arguments.
        void (*op)();
        float timer;
    } rows[] = {
        {true, [] { ShowMessageWindow(); }, 0.2f},   {false, [] { ShowMessageWindow(); }, 0.0f},
        {true, [] { ShowMessageWindowNow(); }, 0.0f}, {true, [] { HideMessageWindows(false); }, 0.2f},
        {true, [] { HideMessageWindows(true); }, 0.0f}, {false, [] { HideMessageWindows(false); }, 0.0f},
    };
    for (const row& r : rows) {
        dunvel::settings::Settings().AdvEffectEnable = r.effects ? 1 : 0;
        // The start value of 0.1 matches neither expected result, so a call that left the timer
        // alone would fail in every row.
        MessageText().fade_timer = 0.1f;
        r.op();
        EXPECT_FLOAT_EQ(MessageText().fade_timer, r.timer);
    }
}

// The timer counts down from 0.2, so the share still to run is timer / 0.2. While showing, alpha
// is 255 times the elapsed share: at 0.15 a quarter has passed, and 63.75 rounds to 64. While
// hiding, alpha is 255 times the remaining share, so 0.05 also gives 64. The ramp is one minus the
// alpha's share, 0.75 in both cases, and scales how far the planes are displaced.
TEST_F(MessageWindows, FadeRampOnTextFrameAndFacePlanes) {
    D3DPlane* text = new D3DPlane();
    D3DPlane* shadow = new D3DPlane();
    D3DPlane* frame = new D3DPlane();
    D3DPlane* face = new D3DPlane();
    // The face slides by its own width, so the width needs a known value: at ramp 0.75 the offset
    // is 75 pixels.
    face->surface_width = 100;
    MessageWindow& w = MessageWindowRecord(0);
    w.face_y = 700;
    // The window colour has its own alpha of 0x99, which the fade has to scale down and not
    // replace.
    dunvel::settings::Settings().WndColor = 0x99FFFFFF;
    struct row {
        int state;
        float timer;
        int32_t alpha;
        float ramp;
    } rows[] = {
        {2, 0.2f, 0, 1.0f},  {2, 0.15f, 64, 0.75f}, {2, 0.0f, 255, 0.0f},  // showing: 0 up to 255
        {0, 0.2f, 255, 0.0f}, {0, 0.05f, 64, 0.75f}, {0, 0.0f, 0, 1.0f},   // hiding: 255 down to 0
    };
    for (const row& r : rows) {
        w.state = r.state;
        MessageText().fade_timer = r.timer;
        EXPECT_EQ(MessageFadeAlpha(), r.alpha);
        (void)MessageTextPlaneCallback(text, 0.0, reinterpret_cast<void*>(intptr_t{2}));
        (void)MessageTextPlaneCallback(shadow, 0.0, nullptr);
        (void)MessageTextPlaneCallback(frame, 0.0, reinterpret_cast<void*>(intptr_t{5}));
        // Text fades through its colour channels while its alpha byte stays 0xFF. Multiplying by
        // 0x010101 copies the level into red, green and blue, so 64 gives 0xFF404040.
        EXPECT_EQ(text->colour, 0xFF000000u + static_cast<uint32_t>(r.alpha) * 0x010101u);
        EXPECT_FLOAT_EQ(text->pivot_x, 4.0f * r.ramp);
        // Text and shadow come in from different directions: at ramp 0.75 the text pivot is 3 in x
        // and the shadow pivot is -3 in y.
        EXPECT_FLOAT_EQ(shadow->pivot_y, -4.0f * r.ramp);
        // The frame fades through its alpha byte, with integer division: 0x99 is 153, and 153 * 64
        // / 255 gives 38, so the colour is 0x26FFFFFF.
        EXPECT_EQ(frame->colour, ((0x99u * static_cast<uint32_t>(r.alpha) / 255u) << 24) | 0xFFFFFFu);
        for (int right : {0, 1}) {
            w.face_on_right = right;
            (void)MessageFacePlaneCallback(face, 0.0, &w);
            const float e = 100.0f * r.ramp;
            // The face moves out past the edge it belongs to. At ramp 0.75 it stands at 1355 on
            // the right and at -75 on the left, and at ramp 0 it rests at 1280 or 0.
            EXPECT_FLOAT_EQ(face->x, right ? 1280.0f + e : -e) << "right " << right;
            EXPECT_FLOAT_EQ(face->y, 700.0f);
            EXPECT_EQ(face->colour >> 24, static_cast<uint32_t>(r.alpha));
        }
    }
    // The planes were made by this test and put in no window record, so it has to release them
    // itself.
    for (D3DPlane* p : {text, shadow, frame, face}) p->Release();
}

// MsgSkipMode holds the player's request and MsgSkipFlag says whether skipping is in force.
// UpdateSkipState flips the request, except that an unread page forces it to 0 while unseen pages
// may not be skipped.
TEST_F(MessageWindows, SkipToggleAsksForReadPagesAndFinishedMenus) {
    struct row {
        const char* what;
        bool unseen_allowed;
        uint8_t unread;
        int32_t request_before;
        int32_t request_after;
    } rows[] = {
        {"read page: toggles on", false, 0, 0, 1},
        {"read page: toggles off", false, 0, 1, 0},
        {"unread page, not allowed: the request clears", false, 1, 1, 0},
        {"unread page, not allowed: stays off", false, 1, 0, 0},
        {"unread page, allowed", true, 1, 0, 1},
    };
    for (const row& r : rows) {
        dunvel::settings::Settings().MsgSkipUnseen = r.unseen_allowed ? 1 : 0;
        MessageText().page_unread = r.unread;
        StoreSystemFlagWord(MsgSkipMode, r.request_before);
        // Auto mode is switched on before each row because the call must end it whichever way the
        // request goes, even when skipping stays off.
        StoreSystemFlagWord(MsgAutoMode, 1);
        UpdateSkipState();
        EXPECT_EQ(SystemFlagWord(MsgSkipMode), r.request_after) << r.what;
        EXPECT_EQ(SystemFlagWord(MsgSkipFlag), r.request_after) << r.what;
        EXPECT_EQ(SystemFlagWord(MsgAutoMode), 0) << r.what;
    }
    // Skipping stays off while skipping is disabled; the request is kept.
    StoreSystemFlagWord(MsgSkipMode, 0);
    // With DisableSkip set the two words part: the request still flips from 0 to 1, but the flag
    // stays 0, and IsSkipping follows the flag.
    StoreSystemFlagWord(DisableSkip, 1);
    MessageText().page_unread = 0;
    UpdateSkipState();
    EXPECT_EQ(SystemFlagWord(MsgSkipMode), 1);
    EXPECT_EQ(SystemFlagWord(MsgSkipFlag), 0);
    EXPECT_FALSE(IsSkipping());
}

TEST_F(MessageWindows, AutoToggleRestoresTheClickWait) {
    ResetStoryState();
    StoreSystemFlagWord(MsgSkipMode, 1);
    ToggleAutoMode();
    EXPECT_EQ(SystemFlagWord(MsgAutoMode), 1);
    EXPECT_EQ(SystemFlagWord(MsgSkipMode), 0);
    // These values are written between the two toggles, so they are what leaving auto mode finds.
    // The saved click wait must come back into click_wait, and the running page wait of 500 must
    // drop to 0 so that it cannot turn the page later.
    Story().saved_click_wait = 1;
    Story().saved_auto_wait = 1000;
    Story().page_wait = 500;
    ToggleAutoMode();
    EXPECT_EQ(SystemFlagWord(MsgAutoMode), 0);
    EXPECT_EQ(Story().click_wait, 1);
    EXPECT_EQ(Story().page_wait, 0u);
    ResetStoryState();
}

// The window's menu reaches the script code through hooks that RegisterScriptServices fills in.
// The sequence shows that auto mode and skipping exclude each other in both directions, since
// turning either on ends the other.
TEST_F(MessageWindows, MenuCommandsToggleSkipAndAuto) {
    RegisterScriptServices();
    auto& hooks = dunvel::main_window::hooks();
    hooks.toggle_auto_advance();
    EXPECT_TRUE(hooks.auto_advance_on());
    hooks.toggle_fast_skip();
    EXPECT_TRUE(hooks.fast_skip_on());
    EXPECT_TRUE(hooks.fast_skip_running());
    EXPECT_FALSE(hooks.auto_advance_on()) << "skipping ends auto mode";
    hooks.toggle_auto_advance();
    EXPECT_FALSE(hooks.fast_skip_on()) << "auto mode ends the skip request";
    (void)dunvel::script::set_services(nullptr);
    (void)story_services::set_scene(nullptr);
    // The registration is global state, so it is emptied again for the tests that follow.
    dunvel::main_window::set_script_tools({});
}

// ---- on a null device ----

class MessageWindowsOnDevice : public dunvel::testing_support::d3d_app_test {
protected:
    // The environment is built once the device exists and is destroyed before the device goes.
    // That is why it is held by pointer here and not as a plain member, which would be constructed
    // before SetUp runs.
    void SetUp() override {
        d3d_app_test::SetUp();
        env_ = std::make_unique<message_environment>();
    }
    void TearDown() override {
        env_.reset();
        d3d_app_test::TearDown();
    }
    static bool listed(D3DPlane* p) {
        const auto& list = D3DPlane::List();
        return std::find(list.begin(), list.end(), p) != list.end();
    }
    std::unique_ptr<message_environment> env_;
};

TEST_F(MessageWindowsOnDevice, TextTargetPlanesAndReset) {
    // Planes and textures are counted before anything is made, so the checks after the reset
    // compare with this baseline and not with zero.
    const size_t planes_before = D3DPlane::List().size();
    const size_t textures_before = D3DTexture::List().size();
    StoreSystemFlagWord(MsgUpper, 1);
    ASSERT_TRUE(BeginMessageTextTarget());
    MessageWindow& w = MessageWindowRecord(1);
    // The upper window's bottom is 243, its window top 81 above the text top.
    const int32_t h = std::min(w.window_top_y, w.text_top_y);
    EXPECT_EQ(h, 81);
    ASSERT_NE(w.text_texture, nullptr);
    EXPECT_EQ(w.text_texture->name, "UpperMSG");
    EXPECT_EQ(w.text_texture->image_width, 1280u);
    // The texture is twice as high as the area from the window's top to the screen's bottom: (720
    // - 81) * 2 = 1278.
    EXPECT_EQ(w.text_texture->image_height, static_cast<UINT>((720 - h) * 2));
    ASSERT_TRUE(w.shadow_plane && w.mask_plane && w.word_plane);
    EXPECT_STREQ(w.shadow_plane->name, "UpperMSG SHADOW");
    EXPECT_STREQ(w.word_plane->name, "UpperMSG WORD");
    // With this blend factor the shadow darkens what lies behind it in proportion to its own
    // colour, and the word plane then adds its colour at full strength.
    EXPECT_EQ(w.shadow_plane->dest_blend, D3DBLEND_INVSRCCOLOR);
    EXPECT_EQ(w.word_plane->source_blend, D3DBLEND_ONE);
    EXPECT_FLOAT_EQ(w.shadow_plane->x, 2.0f);
    EXPECT_FLOAT_EQ(w.mask_plane->y, static_cast<float>(h));
    EXPECT_EQ(w.mask_plane->update, &MessageTextPlaneCallback);
    // The message font of the settings at the cell's height.
    const bool gdi = GdiPlusStartUp();
    const size_t fonts_before = LiveFontCount();
    // The qualified name calls the neighbours_i version directly and bypasses virtual dispatch, so
    // an override in the fixture's object is not what runs here.
    env_->neighbours.neighbours_i::CreateMessageFont();
    ASSERT_NE(w.text_object.get(), nullptr);
    EXPECT_EQ(w.text_object.get()->shared->desc.logfont.lfHeight, 27);
    EXPECT_EQ(LiveFontCount(), fonts_before + 1);

    // One reset must release the font, the texture and the planes together and put the line count
    // back to -1. The live font count is compared before GDI+ is shut down.
    w.Reset();
    EXPECT_EQ(LiveFontCount(), fonts_before);
    if (gdi) GdiPlusShutDown();
    EXPECT_EQ(w.text_texture, nullptr);
    EXPECT_EQ(w.shadow_plane, nullptr);
    EXPECT_EQ(w.text_object.get(), nullptr);
    EXPECT_EQ(w.ruby_text_object.get(), nullptr);
    EXPECT_EQ(w.line_count, -1);
    EXPECT_EQ(D3DPlane::List().size(), planes_before);
    // The message font's glyph textures stay kept for the next font of its
    // description; dropped, nothing of the window's is left.
    ReleaseRetiredFontObjects();
    EXPECT_EQ(D3DTexture::List().size(), textures_before);
}

// The unrestricted size is 1280 by (720 - 558) * 2 = 324. Power-of-two limits round each side up,
// to 2048 by 512, and a square limit raises the shorter side to the longer one. With both, the
// sides are rounded and made equal, giving 2048 by 2048.
TEST_F(MessageWindowsOnDevice, TextureShapeFollowsTheDeviceCaps) {
    struct row {
        bool pow2, square;
        UINT width, height;
    } rows[] = {{false, false, 1280, 324}, {true, false, 2048, 512}, {false, true, 1280, 1280}, {true, true, 2048, 2048}};
    for (const row& r : rows) {
        platform::testing::d3d9_limit_texture_shapes(device(), r.pow2, r.square);
        // The windows are reset for each row so that the text target is made anew under that row's
        // limits.
        ResetMessageWindows(true);
        ASSERT_TRUE(BeginMessageTextTarget());
        EXPECT_EQ(MessageWindowRecord(0).text_texture->image_width, r.width);
        EXPECT_EQ(MessageWindowRecord(0).text_texture->image_height, r.height);
    }
}

TEST_F(MessageWindowsOnDevice, TextPlanesAtTheDrawPointAndTheOtherWindowDimmed) {
    // The upper window comes first so that the loop ends with MsgUpper at 0, which leaves the
    // lower window current for the drawing below.
    for (int window : {1, 0}) {
        StoreSystemFlagWord(MsgUpper, window);
        ASSERT_TRUE(BeginMessageTextTarget());
        MessageWindowRecord(window).line_count = 1;
    }
    ShowMessageWindowNow();
    UpdateMessageWindowPlanes();
    MessageText().draw_point_x = 100;
    MessageText().draw_point_y = 50;
    auto& log = static_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device())).log;
    // Draws logged before this point are dropped, so the log positions checked below count from
    // DrawMessageWindows alone.
    log.clear();
    DrawMessageWindows();
    ASSERT_EQ(log.size(), 6u);  // shadow, mask and word of each window
    auto first_vertex = [&](size_t i) { return *reinterpret_cast<const TVertex*>(log[i].vertices.data()); };
    // At the point less four ninths of a cell; the shadow two pixels further.
    EXPECT_FLOAT_EQ(first_vertex(0).x, 102 - 0.5f);
    // Four ninths of the 27 pixel cell is 12, so the words start at 50 - 12 = 38 and their shadow
    // at 40. The last 0.5 is Direct3D 9's half-pixel shift, which lines texels up with pixels.
    EXPECT_FLOAT_EQ(first_vertex(0).y, 50 - 12 + 2 - 0.5f);
    EXPECT_FLOAT_EQ(first_vertex(2).x, 100 - 0.5f);
    EXPECT_EQ(first_vertex(2).diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(first_vertex(5).diffuse, 0xFF7F7F7Fu) << "the other window's words at half";
    // Each plane is back in its place, the word colour restored.
    const MessageWindow& upper = MessageWindowRecord(1);
    EXPECT_FLOAT_EQ(upper.word_plane->x, 0.0f);
    EXPECT_FLOAT_EQ(upper.word_plane->y, static_cast<float>(std::min(upper.window_top_y, upper.text_top_y)));
    EXPECT_EQ(upper.word_plane->colour, 0xFFFFFFFFu);
    log.clear();
}

TEST_F(MessageWindowsOnDevice, BackdropFadesInAboveTheWindow) {
    MessageWindow& w = MessageWindowRecord(0);
    w.frame_plane = new D3DPlane();
    BuildMessageBackdrop(0x80FF0000, 2);
    EXPECT_EQ(w.frame_plane->vertex_count, 0u) << "only kind 3 builds";
    dunvel::settings::Settings().WndColor = 0x80FF0000;
    w.state = 2;  // shown, no fade: the window colour at full
    (void)MessageTextPlaneCallback(w.frame_plane, 0.0, reinterpret_cast<void*>(intptr_t{3}));
    // This has to be an assertion that ends the test, since the lines below read vertices 0 to 5
    // straight from the byte buffer.
    ASSERT_EQ(w.frame_plane->vertex_count, 6u);
    const auto* v = reinterpret_cast<const TVertex*>(w.frame_plane->vertices.data());
    // 32 transparent pixels above the window top (558), then solid to the bottom.
    EXPECT_FLOAT_EQ(v[0].y, 558 - 32.0f);
    // The transparent edge keeps the window's red and has just its alpha at 0, so the band blends
    // in opacity without passing through another hue.
    EXPECT_EQ(v[0].diffuse, 0x00FF0000u);
    EXPECT_FLOAT_EQ(v[2].y, 558 - 0.5f);
    EXPECT_EQ(v[2].diffuse, 0x80FF0000u);
    EXPECT_FLOAT_EQ(v[5].x, 1280.0f);
    EXPECT_FLOAT_EQ(v[5].y, 720.0f);
}

TEST_F(MessageWindowsOnDevice, AMissingFaceLeavesNoFace) {
    SetMessageFace("nobody");
    // This is checked before the next calls, because they also leave no face and would hide a
    // plane left behind by the failed load.
    EXPECT_EQ(MessageWindowRecord(0).face_plane, nullptr);
    SetMessageFace("*none");
    SetMessageFace(nullptr);
    EXPECT_EQ(MessageWindowRecord(0).face_plane, nullptr);
    EXPECT_TRUE(env_->neighbours.faces.empty());
}

TEST_F(MessageWindowsOnDevice, AMissingBackPictureIsLookedUpOnceUntilTheWindowsReset) {
    env_->neighbours.frame_loads = true;
    // Counts the failure messages logged since the previous count. Taking the log empties it,
    // which is why the second count below is again 1 and not 2.
    const auto lookups = [] {
        const std::string log = take_log();
        size_t n = 0;
        const std::string failed = "D3DPlane::LoadTexture";
        for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++n;
        return n;
    };
    for (int frame = 0; frame < 3; ++frame) DrawMessageWindows();
    EXPECT_EQ(lookups(), 1u) << "one failed lookup for both windows and every frame";
    // The frame plane is made even though its picture could not be loaded; it simply has no
    // texture.
    ASSERT_NE(MessageWindowRecord(1).frame_plane, nullptr);
    EXPECT_EQ(MessageWindowRecord(1).frame_plane->texture, nullptr);
    ResetMessageWindows(false);
    DrawMessageWindows();
    DrawMessageWindows();
    EXPECT_EQ(lookups(), 1u) << "asked again after a reset";
}

// A name starting with # is read from the script's variables: a bare # gives Result and #1 gives
// Code. With 3, Code is printed as an unsigned 32-bit number, so -2 becomes 4294967296 - 2 =
// 4294967294. The blank and plus sign before the 3 are accepted. A leading asterisk, a null
// pointer and an empty string all clear the name.
TEST_F(MessageWindowsOnDevice, TheSpeakerNameFromTheNameBinding) {
    SetScriptVar("Result", 7);
    SetScriptVar("Code", -2);
    struct Case {
        const char* given;
        std::string name;
    };
    const Case cases[] = {
        {"Traveller", "Traveller"}, {"#1", "-2"},  {"# +3", "4294967294"}, {"#", "7"},
        {"*Traveller", ""},         {nullptr, ""}, {"", ""},
    };
    MessageWindow& w = MessageWindowRecord(0);
    for (const Case& c : cases) {
        // A count other than -1 is planted first, so the check shows that even a call that clears
        // the name ends the current message.
        w.line_count = 3;
        SetSpeakerName(c.given);
        EXPECT_EQ(w.speaker_name, c.name) << (c.given ? c.given : "(nil)");
        EXPECT_EQ(w.line_count, -1) << "the next line starts a message";
        EXPECT_EQ(w.face_plane, nullptr);
    }
    ScriptVariables().clear();
}

TEST_F(MessageWindowsOnDevice, StorySceneDrivesTheRecords) {
    StoryScene scene;
    ASSERT_TRUE(BeginMessageTextTarget());
    // The scene takes the window as an argument although the underlying call works on the current
    // one, so MsgUpper must be the same afterwards as before.
    scene.ShowMessageWindow(1);
    EXPECT_TRUE(scene.WindowShown(1));
    EXPECT_EQ(SystemFlagWord(MsgUpper), 0) << "the current window is put back";
    scene.SetWindowLineCount(0, 2);
    EXPECT_TRUE(scene.WindowHasLines(0));
    scene.DrawMessageWindows();
    scene.ResetMessageScreen(true);
    EXPECT_FALSE(scene.WindowHasLines(0));
    EXPECT_EQ(MessageWindowRecord(0).text_texture, nullptr);
}

}  // namespace
}  // namespace scripttest
