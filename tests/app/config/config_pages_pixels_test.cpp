// The configuration dialog's pages as their view draws them, against golden
// images: the frame with its tabs and the page shown over it, drawn on the
// headless OpenGL context with the settings' defaults.
#include "app/config/config_dialog.h"
#include "app/config/config_pages.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/start/startup.h"

#include "device/dsound_device.h"
#include "engine/log.h"
#include "engine/system_report.h"
#include "platform/gdi/gdiplus.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/golden_image.h"
#include "support/pixel_device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace config_pages_pixels_test {

using namespace dunvel;
using namespace dunvel::config;

// A Linux machine of fixed facts, so that the system page reads the same on every machine.
struct fixed_machine final : system_probe_i {
    bool has_cpuid() override { return true; }
    cpuid_regs cpuid(uint32_t leaf, uint32_t) override {
        static const char brand[49] = "Test Processor 3.60GHz                          ";
        cpuid_regs r{0, 0, 0, 0};
        if (leaf == 0) {
            r.eax = 1;
            std::memcpy(&r.ebx, "Genu", 4);
            std::memcpy(&r.edx, "ineT", 4);
            std::memcpy(&r.ecx, "estC", 4);
        } else if (leaf == 1) {
            r.edx = 1u << 4;  // a time-stamp counter
        } else if (leaf == 0x80000000u) {
            r.eax = 0x80000004u;
        } else if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
            std::memcpy(&r, brand + 16 * (leaf - 0x80000002u), 16);
        }
        return r;
    }
    void begin_measurement() override {}
    // A 3.6 GHz time-stamp counter against a microsecond performance counter.
    void read_counters(int64_t& performance, uint64_t& time_stamp) override {
        performance = counter;
        time_stamp = static_cast<uint64_t>(counter) * 3600u;
        counter += 1000;
    }
    int64_t performance_frequency() override { return 1000000; }
    void end_measurement() override {}
    bool system_affinity_mask(uint64_t& mask) override {
        mask = 0xF;
        return true;
    }
    uint32_t processor_cores() override { return 4; }
    uint32_t native_processor_count() override { return 4; }
    WORD native_architecture() override { return PROCESSOR_ARCHITECTURE_AMD64; }
    os_version version() override { return {VER_PLATFORM_WIN32_NT, 10, 0, 19045, ""}; }
    // The layer's management service answers from os-release and uname.
    std::vector<std::vector<std::string>> wmi_rows(const char16_t*, const std::vector<std::u16string>&) override {
        return {{"Debian GNU/Linux 12 (bookworm)", "64-bit", "6.1.0-28-amd64", ""}};
    }
    std::string user_language() override { return "ja-JP"; }
    bool memory_status(MEMORYSTATUSEX& status) override {
        status = {sizeof(MEMORYSTATUSEX), 40, uint64_t{16} << 30, uint64_t{8} << 30, 0, 0, 0, 0, 0};
        return true;
    }
    bool memory_status_32(MEMORYSTATUS& status) override {
        status = {sizeof(MEMORYSTATUS), 50, 0x7FFF0000u, 0x10000000u, 0, 0, 0x7FFE0000u, 0x70000000u};
        return true;
    }
    DWORD logical_drives() override { return 1u << 2; }
    DriveReport drive(int index) override {
        if (index != 2) return {};
        return DriveReport{DRIVE_FIXED, uint64_t{500} << 30, uint64_t{123} << 30, "", "ext4"};
    }
    std::string mount_point(int index) override { return index == 2 ? "/" : std::string(); }
    std::string windows_folder() override { return "C:\\Windows"; }
    std::string temp_folder() override { return "C:\\Temp\\"; }
    bool file_exists(const std::string&) override { return false; }
    bool directx_version(DWORD&, DWORD&) override { return false; }
    int64_t counter = 0;
};

class ConfigPagesPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testing_support::pixels_unavailable(); !why.empty()) GTEST_SKIP() << why;
        platform::testing::set_registry_folder(folder_.path().string());
        settings::ResetSettings();
        ResetShellState();
        RunState().windowed = 1;
        // Pages that animate (the message speed sample) move only with the
        // test's clock.
        platform::testing::use_virtual_clock(true);
    }
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::use_virtual_clock(false);
        if (machine_set_) {
            SetLogFilePath(previous_log_);
            (void)set_system_probe(nullptr);
            ResetSystemReport();
        }
        platform::testing::set_registry_folder("");
        settings::ResetSettings();
        ResetShellState();
    }
    // The dialog opened at the page of `command`, as the view draws it once
    // `settle` (if any) has brought the page to the state to look at.
    static platform::testing::rgba_image page_image(UINT command, const std::function<void(HWND page)>& settle = {}) {
        platform::testing::rgba_image image;
        platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
            if (id != kFrameTemplate) return;
            if (settle) settle(CurrentConfigPage());
            image = platform::testing::render_dialog_window(dialog);
            (void)platform::dialog_click(dialog, IDCANCEL);
        });
        ShowConfigDialog(command);
        platform::testing::set_dialog_driver(nullptr);
        return image;
    }

    // The fixed machine's report, built before the log is ours, and a log
    // of a few lines of our own for the detail view.
    void use_fixed_machine() {
        machine_set_ = true;
        (void)set_system_probe(&machine_);
        ResetSystemReport();
        (void)GetSystemReport();
        previous_log_ = GetLogFilePath();
        const std::string log_path = (folder_.path() / "log.txt").string();
        const std::u16string text = u"\uFEFF[Information]\r\nCPU: Test Processor\r\nOS: テスト\r\n";
        std::ofstream out(log_path, std::ios::binary);
        for (char16_t c : text) {
            out.put(static_cast<char>(c & 0xFF));
            out.put(static_cast<char>(c >> 8));
        }
        out.close();
        SetLogFilePath(std::u16string(log_path.begin(), log_path.end()));
    }

    testsupport::temp_folder folder_;
    fixed_machine machine_;
    bool machine_set_ = false;
    std::u16string previous_log_;
};

TEST_F(ConfigPagesPixels, PagesLookAsTheirGoldenImages) {
    struct Case {
        UINT command;
        const char* golden;
        std::function<void(HWND page)> settle;
    };
    // The speed sample types itself out in 10 ms timer steps; it is drawn in full.
    const auto whole_sample = [](HWND page) {
        const std::string whole = Sjis("メッセージ表示のサンプルです。");
        char shown[256] = {};
        for (int step = 0; step < 1000 && whole != shown; ++step) {
            platform::testing::step_clock(10'000'000);
            platform::dialog_pump();
            (void)GetDlgItemTextA(page, 1255, shown, sizeof shown);
        }
        EXPECT_EQ(whole, shown);
    };
    const Case cases[] = {
        {kCommandMessage, "config_message_page.png", whole_sample},
        {kCommandOther, "config_other_page.png", {}},
        {kCommandSound, "config_sound_page.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const platform::testing::rgba_image image = page_image(c.command, c.settle);
        ASSERT_FALSE(image.pixels.empty());
        testing_support::expect_like_golden(image, c.golden);
    }
}

// The system page of a fixed machine: the summary, then the log in its detail view.
TEST_F(ConfigPagesPixels, SystemPageSummaryAndDetail) {
    use_fixed_machine();
    std::vector<SoundDriverInfo>& drivers = SoundDriverList();
    const std::vector<SoundDriverInfo> saved = drivers;
    drivers = {{"Built-in Audio Analog Stereo", "pulseaudio", 0, 0}};
    const platform::testing::rgba_image summary = page_image(kCommandSystem);
    drivers = saved;
    ASSERT_FALSE(summary.pixels.empty());
    testing_support::expect_like_golden(summary, "config_system_page.png");
    // No field is cut by its frame: the system's name, too long for its
    // field, ends with "..." after as much of it as fits.
    const std::vector<platform::testing::drawn_field> fields = platform::testing::take_drawn_fields();
    bool os_shown = false;
    for (const auto& f : fields) {
        EXPECT_TRUE(f.fits) << f.id << ": " << f.shown;
        if (f.id != 1220) continue;
        os_shown = true;
        EXPECT_EQ(f.text, "Debian GNU/Linux 12 (bookworm) (64-bit) 6.1.0-28-amd64");
        ASSERT_TRUE(f.shown.ends_with("...")) << f.shown;
        const std::string head = f.shown.substr(0, f.shown.size() - 3);
        EXPECT_TRUE(f.text.starts_with(head) && head.size() > 20) << f.shown;
    }
    EXPECT_TRUE(os_shown);
    const platform::testing::rgba_image detail =
        page_image(kCommandSystem, [](HWND page) { EXPECT_TRUE(platform::dialog_click(page, 1228)); });
    ASSERT_FALSE(detail.pixels.empty());
    testing_support::expect_like_golden(detail, "config_system_detail.png");
}

// The offset dialog's preview, drawn by the dialog itself: a white picture
// with the two red guide lines, and the message font's sample on the left
// moving down with the offset typed while the fixed sample on the right stays.
TEST_F(ConfigPagesPixels, OffsetPreviewFollowsTheTypedOffset) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    startup::AppState().message_font_size = 24;
    struct ink {
        int guide_rows = 0;   // rows red across the picture
        int left_top = -1;    // first dark row of each half
        int right_top = -1;
        int white = 0, pixels = 0;
    };
    std::vector<ink> seen;
    platform::testing::set_dialog_driver([&](HWND dialog, WORD id) {
        if (id == kFrameTemplate) {
            if (HWND page = CurrentConfigPage()) (void)platform::dialog_click(page, 1347);
            (void)platform::dialog_click(dialog, IDCANCEL);
            return;
        }
        if (id != kFontOffsetTemplate) return;
        RECT d{}, r{};
        (void)GetWindowRect(dialog, &d);
        (void)GetWindowRect(GetDlgItem(dialog, 1345), &r);
        const int x0 = r.left - d.left, y0 = r.top - d.top, x1 = r.right - d.left, y1 = r.bottom - d.top;
        for (const char* offset : {"0", "50"}) {
            EXPECT_TRUE(platform::dialog_type(dialog, 1341, offset));
            const platform::testing::rgba_image image = platform::testing::render_dialog_window(dialog);
            ASSERT_GE(static_cast<int>(image.height), y1);
            ASSERT_GE(static_cast<int>(image.width), x1);
            ink k;
            for (int y = y0; y < y1; ++y) {
                int red = 0;
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4u;
                    ++k.pixels;
                    if (p[0] > 240 && p[1] > 240 && p[2] > 240) ++k.white;
                    if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++red;
                    if (p[0] < 100 && p[1] < 100 && p[2] < 100) {
                        int& top = x < (x0 + x1) / 2 ? k.left_top : k.right_top;
                        if (top < 0) top = y - y0;
                    }
                }
                if (red > (x1 - x0) * 9 / 10) ++k.guide_rows;
            }
            seen.push_back(k);
        }
        (void)platform::dialog_click(dialog, IDCANCEL);
    });
    ShowConfigDialog(kCommandMessage);
    platform::testing::set_dialog_driver(nullptr);
    Gdiplus::GdiplusShutdown(token);
    ASSERT_EQ(2u, seen.size());
    for (const ink& k : seen) {
        EXPECT_EQ(2, k.guide_rows);
        EXPECT_GT(k.white, k.pixels / 2);
        EXPECT_GE(k.left_top, 0);
        EXPECT_GE(k.right_top, 0);
    }
    // Half the font's height lower.
    EXPECT_EQ(seen[0].right_top, seen[1].right_top);
    EXPECT_EQ(seen[0].left_top + 12, seen[1].left_top);
}

}  // namespace config_pages_pixels_test
