// The enter cursor over a sprite file with the mode animations: the
// sequence of animations as the modes change, and a missing file.
#include "../../tools/sprite_text.h"
#include "device/sprite.h"
#include "engine/archive.h"
#include "engine/path.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "script/message/enter_cursor.h"
#include "script/host/system_flags.h"
#include "platform/d3d9/d3d9_backend.h"
#include "script/message/message_window.h"
#include "support/font_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Follows the enter cursor through its two forms, an animated sprite and a drawn glyph. For the
// sprite, a test sets the skip or auto flag, calls the mode update and reads the name of the
// running animation, while next() advances the sprite until that name changes. For the glyph, the
// second fixture counts what reaches the null device's log. The cursor's record is a global that
// also remembers whether its file was looked up, so both fixtures replace it with an empty one
// before a test.
class EnterCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_program_folder(root_.wide("program"));
        ResetPathTables();
        RegisterPathTables(u"Maker\\trelvash");
        ResetSystemFlags();
        EnterCursor() = {};
    }
    void TearDown() override {
        // The cursor is destroyed while its record still holds the sprite; only then is the record
        // emptied.
        DestroyEnterCursor();
        EnterCursor() = {};
        ResetSystemFlags();
        platform::set_program_folder(u"");
        ResetPathTables();
    }
    // The three standing animations and the four transitions are written in different forms. The
    // tests rely on a transition running out by itself, so that the next animation follows without
    // another call.
    void write_sprite() {
        std::string text = "magic SPA4\n";
        for (const char* name : {"STANDARD", "AUTO", "SKIP"}) text += std::string("animation ") + name + " s40p0\n";
        for (const char* name : {"AUTO_BEGIN", "AUTO_END", "SKIP_BEGIN", "SKIP_END"})
            text += std::string("animation ") + name + " s40p0,0,0\n";
        root_.write(std::string("program/sprite/") + kEnterCursorSprite + ".spr", sprite_text::build(text));
    }
    static std::string now() { return EnterCursor().sprite ? EnterCursor().sprite->animation_name : "(none)"; }
    // Runs the sprite until its animation changes (at most a second).
    static std::string next() {
        // Sixty steps of a sixtieth of a second. If nothing changes, the old name comes back and
        // the caller's comparison fails instead of looping forever. The sprite must exist, since
        // it is used without a check.
        const std::string before = now();
        for (int i = 0; i < 60 && now() == before; ++i) (void)EnterCursor().sprite->Update(1.0 / 60);
        return now();
    }
    testsupport::temp_folder root_;
};

TEST_F(EnterCursorTest, AnimationsFollowTheModes) {
    write_sprite();
    ASSERT_TRUE(CreateEnterCursor());
    ASSERT_NE(EnterCursor().sprite, nullptr);
    // The cursor has to be shown first, because a hidden one ignores mode changes, as the end of
    // this test checks.
    ShowEnterCursor(true);
    EndEnterCursorMode();
    EXPECT_EQ(now(), "STANDARD");
    EndEnterCursorMode();  // already standing: nothing changes
    EXPECT_EQ(now(), "STANDARD");

    StoreSystemFlagWord(MsgSkipMode, 1);
    // The update reads the flag and starts the begin animation; the step from there to SKIP
    // happens later, in the sprite's own Update.
    UpdateEnterCursorMode();
    EXPECT_EQ(now(), "SKIP_BEGIN");
    EXPECT_EQ(next(), "SKIP");
    StoreSystemFlagWord(MsgSkipMode, 0);
    UpdateEnterCursorMode();
    EXPECT_EQ(now(), "SKIP_END");
    EXPECT_EQ(next(), "STANDARD");

    StoreSystemFlagWord(MsgAutoMode, 1);
    UpdateEnterCursorMode();
    EXPECT_EQ(now(), "AUTO_BEGIN");
    EXPECT_EQ(next(), "AUTO");
    StoreSystemFlagWord(MsgAutoMode, 0);
    UpdateEnterCursorMode();
    EXPECT_EQ(now(), "AUTO_END");
    EXPECT_EQ(next(), "STANDARD");

    // Auto switched on during an end animation: the step restarts the sequence.
    StoreSystemFlagWord(MsgAutoMode, 1);
    UpdateEnterCursorMode();
    // Auto goes off while AUTO_BEGIN is still running, so the cursor turns to AUTO_END without
    // having reached AUTO.
    StoreSystemFlagWord(MsgAutoMode, 0);
    UpdateEnterCursorMode();
    EXPECT_EQ(now(), "AUTO_END");
    // No mode update is called here. The flag is noticed when AUTO_END runs out, and AUTO_BEGIN
    // follows where STANDARD would have come.
    StoreSystemFlagWord(MsgAutoMode, 1);
    EXPECT_EQ(next(), "AUTO_BEGIN");

    // A hidden cursor does not react.
    ShowEnterCursor(false);
    StoreSystemFlagWord(MsgAutoMode, 0);
    EndEnterCursorMode();
    EXPECT_EQ(now(), "AUTO_BEGIN");
}

TEST_F(EnterCursorTest, AMissingFileOrGlyphModeMakesNoSprite) {
    // A missing file is not a failure: the call returns true and leaves the sprite null.
    EXPECT_TRUE(CreateEnterCursor());
    EXPECT_EQ(EnterCursor().sprite, nullptr);
    EXPECT_EQ(EnterCursor().flags, 3u);
    write_sprite();  // too late: the file was looked up once for the run
    PlaceEnterCursor();
    EXPECT_EQ(EnterCursor().sprite, nullptr);

    // Emptying the record also forgets the failed lookup, so from here on only the glyph setting
    // keeps the sprite away.
    EnterCursor() = {};
    EnterCursor().glyph = 1;
    EXPECT_TRUE(CreateEnterCursor());
    PlaceEnterCursor();
    EXPECT_EQ(EnterCursor().sprite, nullptr);
    EnterCursor().glyph = 0;
    // Placing the cursor creates the sprite when it is still absent, so no second
    // CreateEnterCursor is needed.
    PlaceEnterCursor();
    EXPECT_NE(EnterCursor().sprite, nullptr);
}

class EnterCursorGlyph : public dunvel::testing_support::font_test {
protected:
    void SetUp() override {
        font_test::SetUp();
        ResetSystemFlags();
        EnterCursor() = {};
        EnterCursor().glyph = 1;
    }
    void TearDown() override {
        EnterCursor() = {};
        // The window owns the text object made by the test, so it is reset before the base class's
        // TearDown.
        MessageWindowRecord(0).Reset();
        font_test::TearDown();
    }
    // The number of log entries since the last call, as the log is emptied each time. The cast
    // holds only while the device runs on the null backend.
    static size_t draws() {
        auto& log = static_cast<platform::d3d9::null_backend_t&>(
                        platform::d3d9::backend_of(D3DApp::instance()->device))
                        .log;
        const size_t n = log.size();
        log.clear();
        return n;
    }
};

TEST_F(EnterCursorGlyph, TheGlyphIsDrawnOnlyWhileThePageWaits) {
    MessageWindow& window = MessageWindowRecord(0);
    // The glyph needs a window with a text object and lines, so both are set up before the first
    // placing.
    window.text_object.reset(make(desc(27)));
    window.line_count = 2;
    (void)draws();
    PlaceEnterCursor();
    EXPECT_EQ(draws(), 0u) << "the page does not wait";
    ShowEnterCursor(true);
    PlaceEnterCursor();
    EXPECT_GT(draws(), 0u);
    EXPECT_EQ(EnterCursor().sprite, nullptr);
    // A window without lines (the story away from it) has no page to wait.
    window.line_count = -1;
    PlaceEnterCursor();
    EXPECT_EQ(draws(), 0u) << "the window holds no page";
    window.line_count = 2;
    ShowEnterCursor(false);
    PlaceEnterCursor();
    EXPECT_EQ(draws(), 0u);
}

}  // namespace
