/*
 * Tests the cursor module through its public calls: loading the cursor table, choosing an
 * animation frame from the time, and applying either a system cursor or a software one. The table,
 * the settings and the cursor state are globals, so the fixture clears them around each test. A
 * test fills the table, directly or through a data file, asks for a kind with SetCursorKind, and
 * then calls UpdateCursor, which is where the change takes effect. Results are read back from the
 * module's state, the platform's current cursor or the software cursor's texture.
 */
#include "app/frame/cursor.h"

#include "app/window/main_window_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"
#include "device/texture.h"
#include "engine/hook_slot.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/d3d_app_fixture.h"
#include "support/data_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

namespace {

using namespace dunvel::cursor;
using dunvel::settings::Settings;

// Only the disguise matters to the cursor; everything else answers as idle.
struct disguise_hooks final : dunvel::main_window::hooks_i {
    // A test may flip this between two updates without registering the hooks again, because
    // disguise_active reads it at each call.
    bool disguise = false;
    bool disguise_active() override { return disguise; }
    LRESULT disguise_on_message(HWND, UINT, WPARAM, LPARAM) override { return 1; }
    int disguise_show_command(int) override { return -1; }
    void disguise_on_resize() override {}
    int disguise_confirm_quit() override { return 0; }
    void toggle_disguise() override {}
    LRESULT menu_toolkit_hook(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    bool menu_frames_finished() override { return true; }
    void run_save_load_command(UINT, int, int) override {}
    void request_restart() override {}
    void request_quit() override {}
    bool toggle_system_menu() override { return false; }
    bool can_open_system_menu() override { return false; }
    bool toplevel_menu_blocks() override { return false; }
    bool toplevel_menu_open() override { return false; }
    bool save_load_menu_open() override { return false; }
    bool quit_confirmation_open() override { return false; }
    bool quick_load_slot_used() override { return false; }
    void refresh_slot_menu_items(HMENU) override {}
    bool loading_allowed() override { return false; }
    bool saving_allowed() override { return false; }
    bool title_allowed() override { return false; }
    bool system_menu_key_enabled() override { return false; }
    bool upload_allowed() override { return false; }
    bool fast_skip_on() override { return false; }
    bool fast_skip_running() override { return false; }
    bool auto_advance_on() override { return false; }
    void toggle_fast_skip() override {}
    void toggle_auto_advance() override {}
    void open_backlog() override {}
    bool script_busy(int) override { return false; }
    bool message_log_busy() override { return false; }
    bool message_log_has_entries() override { return false; }
    void restart_script() override {}
    void dump_script_state() override {}
    void stop_looping_sounds(bool) override {}
    void stop_named_sounds() override {}
    void StopAllVoices() override {}
    void PauseMusic(bool) override {}
    void play_sound(const char*) override {}
    void config_dialog(UINT) override {}
    void about_box() override {}
    int mode_switch_failed_dialog(LPARAM) override { return 0; }
    void upload_dialog(const std::string&) override {}
    void text_input_request(WPARAM, LPARAM) override {}
    void send_help_desk_mail(HWND) override {}
    std::u16string save_screenshot() override { return {}; }
    std::u16string screenshot_folder() override { return {}; }
    HRESULT SetDialogBoxMode(bool) override { return S_OK; }
};

// Gives each kind one frame with no interval, and a hot spot whose x tells the kinds apart: with
// cells of 4, kind 2 gets (2, 1) and kind 15 gets (3, 1). The cell size must not be zero, since it
// is the divisor.
CursorRecord record(const char* image, int32_t cell = 4) {
    CursorRecord r;
    r.display_name = "pointer";
    r.image = image;
    r.cell_width = r.cell_height = cell;
    for (int k = 0; k < kKinds; ++k) {
        r.hot_spot[k] = {k % cell, 1};
        r.frames[k] = {1, 0};
    }
    return r;
}

class CursorTest : public dunvel::testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        dunvel::settings::ResetSettings();
        ResetShellState();
        hooks_hook.emplace(&dunvel::main_window::set_hooks, &hooks);
        RunState().windowed = 0;  // no window rectangle to leave
        // The resources go first, while the state still describes them; the assignment after it
        // overwrites that state, including the kind applied by an earlier test.
        ReleaseCursorResources();
        CursorState() = cursor_state_t{};
        CursorTable().clear();
    }
    void TearDown() override {
        // Released before the base TearDown runs, so that the cursor's resources do not outlast
        // the fixture they were made under.
        ReleaseCursorResources();
        CursorTable().clear();
        hooks_hook.reset();
        dunvel::settings::ResetSettings();
        ResetShellState();
        d3d_app_test::TearDown();
    }
    // Writes the records back to back as the mainCursor data file, followed by tail filler bytes
    // that belong to no record.
    void write_table(const std::vector<CursorRecord>& records, size_t tail = 0) {
        std::vector<uint8_t> bytes;
        for (const CursorRecord& r : records) {
            const std::vector<uint8_t> one = SerializeCursorRecord(r);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        bytes.resize(bytes.size() + tail, 0x7F);
        content.write("mainCursor", bytes);
    }
    testsupport::data_folder content;
    disguise_hooks hooks;
    // Holds a registration of the address of hooks, so it must stay declared after it: members are
    // destroyed in reverse order, and the registration has to end first.
    std::optional<dunvel::scoped_hook> hooks_hook;
};

// The 359 filler bytes must not become a third record, and image 9 must come down to 1, the last
// index of a table of two.
TEST_F(CursorTest, TableLoadsWholeRecordsAndClampsTheImage) {
    CursorRecord a = record("arrow");
    a.frames[3] = {4, 100};
    a.hot_spot[15] = {-2, 31};
    write_table({a, record("*")}, 359);
    Settings().CursorImage = 9;
    LoadCursorTable();
    ASSERT_EQ(CursorTable().size(), 2u);
    EXPECT_EQ(CursorTable()[0].display_name, "pointer");
    EXPECT_EQ(CursorTable()[0].image, "arrow");
    EXPECT_EQ(CursorTable()[0].frames[3].count, 4);
    EXPECT_EQ(CursorTable()[0].frames[3].interval_ms, 100);
    EXPECT_EQ(CursorTable()[0].hot_spot[15].x, -2);
    EXPECT_EQ(CursorTable()[0].hot_spot[15].y, 31);
    EXPECT_EQ(CursorTable()[1].image, "*");
    EXPECT_EQ(Settings().CursorImage, 1u);

    // No file: an empty table and image 0.
    content.remove("mainCursor");
    // Loading again must replace the two records already in the table, not keep or extend them,
    // and bring the image from 1 down to 0.
    LoadCursorTable();
    EXPECT_TRUE(CursorTable().empty());
    EXPECT_EQ(Settings().CursorImage, 0u);
}

TEST_F(CursorTest, AnimationFrames) {
    CursorRecord r = record("arrow");
    r.frames[1] = {4, 100};
    r.frames[2] = {1, 100};
    r.frames[3] = {3, 0};  // no interval: would divide by zero
    r.frames[0] = {2, 500};
    struct Case {
        int32_t kind;
        double seconds;
        int32_t frame;
    };
    // The frame is the number of whole intervals passed, modulo the frame count. For kind 1, 0.25
    // s is 2 intervals of 100 ms, so frame 2; 0.45 s is 4 intervals, and 4 modulo 4 wraps to frame
    // 0. Kind 0 has 500 ms intervals, so 0.6 s gives frame 1.
    const Case cases[] = {
        {1, 0.25, 2}, {1, 0.45, 0}, {2, 0.25, 0}, {2, 99.0, 0}, {3, 5.0, 0},
        {4, 0.6, 1},   // the refresh kind reads kind 0's frames
        {20, 0.6, 1},  // beyond the table: kind 0
        {-1, 0.6, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CursorFrameAt(r, c.kind, c.seconds), c.frame) << c.kind << " " << c.seconds;
}

TEST_F(CursorTest, SystemCursorForTheEmptyImage) {
    CursorTable() = {record("*")};
    SetCursorKind(2);
    // SetCursorKind only records the wish; this update sets the platform cursor and notes the kind
    // in applied_kind.
    EXPECT_TRUE(UpdateCursor(0.0));
    EXPECT_EQ(platform::current_cursor(), LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(CursorState().applied_kind, 2);

    // A disguise shows kind 0: no cursor.
    hooks.disguise = true;
    // The requested kind is still 2: the disguise overrides it during the update, with no new
    // SetCursorKind call.
    EXPECT_TRUE(UpdateCursor(0.016));
    EXPECT_EQ(CursorState().applied_kind, 0);
    EXPECT_EQ(platform::current_cursor(), nullptr);
}

TEST_F(CursorTest, MissingImageFallsBackToImageZero) {
    CursorTable() = {record("*"), record("nosuchcursor")};
    Settings().CursorImage = 1;
    SetCursorKind(1);
    // The failing update only rewrites the setting to 0 and reports false. Image 0 is applied by
    // the next call, so a caller has to update again.
    EXPECT_FALSE(UpdateCursor(0.0));
    EXPECT_EQ(Settings().CursorImage, 0u);
    EXPECT_TRUE(UpdateCursor(0.0));
    EXPECT_EQ(platform::current_cursor(), LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(CursorTest, SoftwareCursorShowsTheCellOfKindAndFrame) {
    // Three kinds of 4 x 4 cells, two frames: each cell one colour.
    platform::testing::rgba_image image;
    image.width = 12;
    image.height = 8;
    const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            // Columns are kinds and rows are frames. The texel at x 8, y 4 is in column 2, row 1,
            // so it takes colour 1 * 3 + 2 = 5, magenta.
            const uint8_t* c = colours[(y / 4) * 3 + x / 4];
            image.pixels.insert(image.pixels.end(), {c[0], c[1], c[2], 255});
        }
    std::filesystem::create_directories(content.folder().path() / "bmp");
    // The record names the image as plain "sheet"; the bmp folder and the extension are not part
    // of the name.
    ASSERT_TRUE(platform::testing::save_png((content.folder().path() / "bmp" / "sheet.png").string(), image));
    CursorRecord r = record("sheet");
    r.frames[2] = {2, 100};
    CursorTable() = {r};
    SetCursorKind(2);
    ASSERT_TRUE(UpdateCursor(0.0)) << content.take_log() << take_log();
    D3DTexture* sw = SoftwareCursor();
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->name, "SW Cursor");
    EXPECT_EQ(SoftwareCursorHotSpot().x, 2);
    // Reads the top left texel as 16 bits. It goes through the same D3DTexture each time, so that
    // object has to survive the second update.
    const auto first_texel = [sw] {
        auto* t = static_cast<IDirect3DTexture9*>(sw->texture);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
        uint16_t v = 0;
        std::memcpy(&v, locked.pBits, 2);
        (void)t->UnlockRect(0);
        return v;
    };
    // Bit 15 is alpha, followed by five bits each of red, green and blue: 0x801F is opaque with
    // blue at 31, and 0xFC1F adds red at 31.
    EXPECT_EQ(first_texel(), 0x801Fu);  // blue, frame 0 of kind 2
    // At 0.15 s one interval of 100 ms has passed, which selects the second of the two frames and
    // so the lower row of the sheet.
    ASSERT_TRUE(UpdateCursor(0.15));
    EXPECT_EQ(first_texel(), 0xFC1Fu);  // magenta, frame 1
}

}  // namespace
