/*
 * Checks how stored settings, the desktop and the monitors turn into the loader's resolution list,
 * its labels and its pad list. The ordering and label functions are called directly on made-up
 * modes. The other tests use a fixture with its own registry folder and a null Direct3D: they
 * write registry values, open a small dialog, let the refresh functions fill it and read the
 * controls back. Desktop and registry values must be in place before the dialog opens, because the
 * refresh runs while it is open.
 */
#include "app/start/display_settings.h"

#include "app/config/config_dialog.h"
#include "app/settings.h"
#include "device/d3d_app.h"
#include "engine/registry.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace display_settings_test {

using namespace dunvel;
using namespace dunvel::display_settings;

// A small dialog with the loader's resolution list and the pad controls.
void register_dialog() {
    platform::dialog_template t{0, 0, 200, 100, 0, "", "メイリオ", 8, {}};
    // The tests read back 1274, the resolution list, and 1343, the pad list. The template is
    // registered under 2901, the number with_dialog() opens.
    t.items = {
        {1272, "check", 0, 0, 50, 10, 0, ""}, {1273, "check", 0, 10, 50, 10, 0, ""},
        {1274, "combo", 0, 20, 150, 60, 0, ""}, {1283, "check", 0, 40, 50, 10, 0, ""},
        {1349, "combo", 0, 50, 80, 60, 0, ""}, {1343, "combo", 0, 60, 150, 60, 0, ""},
    };
    platform::register_dialog_template(2901, std::move(t));
}

class DisplaySettingsTest : public ::testing::Test {
protected:
    // The order matters: the registry folder and the null Direct3D are switched in first, then
    // cached settings and mode lists are dropped, and then the device is created, so it starts
    // from the test's surroundings.
    void SetUp() override {
        platform::testing::set_registry_folder(folder_.path().string());
        platform::testing::use_null_d3d9(true);
        platform::set_headless_windows(true);
        settings::ResetSettings();
        ResetDisplayModeLists();
        ASSERT_TRUE(D3DApp::Create(false));
        register_dialog();
    }
    // Runs even when the ASSERT in SetUp fails. The device is destroyed while the null Direct3D is
    // still in use, and the caches are dropped last so that the next test reads afresh.
    void TearDown() override {
        platform::testing::set_dialog_driver(nullptr);
        platform::testing::set_desktop_mode(0, 0, 0);
        platform::testing::clear_monitors();
        D3DApp::Destroy();
        platform::testing::use_null_d3d9(false);
        platform::testing::set_registry_folder("");
        ResetDisplayModeLists();
        settings::ResetSettings();
    }
    // Runs `look` on the test dialog after the loader (and the pad list) filled it.
    void with_dialog(const std::function<void(HWND)>& look) {
        // The driver acts in place of a user while the modal call below is running. It may capture
        // `look` by reference because DialogBoxParamA returns after EndDialog, and the driver is
        // removed before with_dialog() returns.
        platform::testing::set_dialog_driver([&](HWND dialog, WORD) {
            RefreshDeviceControls(dialog);
            RefreshPadControls(dialog);
            look(dialog);
            (void)EndDialog(dialog, 0);
        });
        (void)DialogBoxParamA(nullptr, MAKEINTRESOURCEA(2901), nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0);
        platform::testing::set_dialog_driver(nullptr);
    }
    static std::vector<std::string> items(HWND dialog, int id) {
        std::vector<std::string> out;
        for (const std::string& s : platform::dialog_control_items(GetDlgItem(dialog, id))) out.push_back(s);
        return out;
    }

    // Holds this test's registry; googletest builds a new fixture for each test, so stored values
    // do not carry over.
    testsupport::temp_folder folder_;
};

TEST(DisplayModeOrder, IsAStrictWeakOrderOverRandomModes) {
    const uint32_t sizes[][2] = {{800, 600},   {1024, 768},  {1280, 720},  {1280, 1024}, {1366, 768},
                                 {1920, 1080}, {1920, 1200}, {2560, 1080}, {1080, 1920}, {1600, 900}};
    // The standard fixes the output of mt19937, so the seed in a failure message reproduces its
    // modes. Ten sizes, three rates and two adapters give 60 possible modes, so a draw of 24 often
    // holds repeats and close neighbours.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::vector<display_mode_t> modes;
        for (int i = 0; i < 24; ++i) {
            const auto& s = sizes[random() % std::size(sizes)];
            modes.push_back({s[0], s[1], 50u + static_cast<uint32_t>(random() % 3) * 10u, D3DFMT_X8R8G8B8,
                             static_cast<uint32_t>(random() % 2)});
        }
        const auto less = &CompareDisplayModes;
        // Two modes are equivalent when neither sorts before the other. std::sort needs this
        // relation to be transitive as well as `less` itself; a comparison that breaks either rule
        // makes the sort undefined.
        const auto equivalent = [&](const display_mode_t& a, const display_mode_t& b) { return !less(a, b) && !less(b, a); };
        for (const auto& a : modes) {
            ASSERT_FALSE(less(a, a)) << "seed " << seed;
            for (const auto& b : modes) {
                if (less(a, b)) {
                    ASSERT_FALSE(less(b, a)) << "seed " << seed;
                }
                for (const auto& c : modes) {
                    if (less(a, b) && less(b, c)) {
                        ASSERT_TRUE(less(a, c)) << "seed " << seed;
                    }
                    if (equivalent(a, b) && equivalent(b, c)) {
                        ASSERT_TRUE(equivalent(a, c)) << "seed " << seed;
                    }
                }
            }
        }
    }
    // The scale decides first: 1280 x 1024 is 10000, 1366 x 768 is 10666.
    EXPECT_TRUE(CompareDisplayModes({1280, 1024, 60, D3DFMT_X8R8G8B8, 0}, {1366, 768, 60, D3DFMT_X8R8G8B8, 0}));
    // Size, rate and format are equal here, so the adapter index decides and 0 comes before 1. The
    // scales quoted above agree with the smaller of width / 1280 and height / 720, times 10000:
    // 768 / 720 gives 10666, where 1366 / 1280 would give 10671.
    EXPECT_TRUE(CompareDisplayModes({1920, 1080, 60, D3DFMT_X8R8G8B8, 0}, {1920, 1080, 60, D3DFMT_X8R8G8B8, 1}));
}

TEST(DisplayModeLabels, NameTheAdapterAndTheShape) {
    struct Case {
        uint32_t w, h, adapter;
        bool full_screen, one_adapter, full_size;
        const char* label;
    };
    // The shape note compares with 16:9, about 1.78: 1920 / 1200 is 1.6 and counts as taller, 2560
    // / 1080 is 2.37 and counts as wider. Windowed labels leave out the rate and pad numbers to
    // four places. The adapter prefix counts from one, so adapter 1 reads "#2", and it is absent
    // when there is one adapter.
    const Case cases[] = {
        {1920, 1200, 0, true, true, true, "1920 x 1200 60Hz（標準より縦に長い）"},
        {2560, 1080, 0, true, true, true, "2560 x 1080 60Hz（標準より横に長い）"},
        {1920, 1080, 0, true, true, true, "1920 x 1080 60Hz"},
        {1920, 1080, 1, true, false, true, "#2  1920 x 1080 60Hz"},
        {800, 600, 0, false, true, true, " 800 x  600（標準より縦に長い）"},
        {1280, 720, 0, false, true, false, "1280 x  720（フルスクリーン不可）"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayModeLabel({c.w, c.h, 60, D3DFMT_X8R8G8B8, c.adapter}, c.full_screen, c.one_adapter, c.full_size),
                  c.label);
}

TEST_F(DisplaySettingsTest, ASmallDesktopOffersSmallerWindowsAndMovesAWideStoredSize) {
    platform::testing::set_desktop_mode(1024, 768, 60);
    (void)SetRegistryDword(1280, u"main", "ScreenWidth");
    (void)SetRegistryDword(720, u"main", "ScreenHeight");
    std::vector<std::string> labels;
    // -2 is not a list index, so the final check for 0 also fails if the callback has not run.
    int selected = -2;
    with_dialog([&](HWND dialog) {
        labels = items(dialog, 1274);
        selected = platform::dialog_control_selection(GetDlgItem(dialog, 1274));
    });
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (const display_mode_t& m : ShownModes()) sizes.emplace_back(m.width, m.height);
    EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{800, 600}}));
    // Filling the list also changes the setting: the stored 1280 x 720 is wider than the 1024
    // desktop, so it moves to the one size offered, and the aspect follows it.
    EXPECT_EQ(settings::Settings().ScreenWidth, 800u);
    EXPECT_EQ(settings::Settings().ScreenHeight, 600u);
    EXPECT_DOUBLE_EQ(Presentation().aspect, 4.0 / 3.0);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(selected, 0);
}

TEST_F(DisplaySettingsTest, TwoMonitorsPrefixTheirFullScreenModes) {
    platform::testing::set_desktop_mode(1920, 1080, 60);
    // The second monitor lies to the right of the first, from x = 1920 to 3840, with a work area
    // 40 pixels shorter than the screen.
    platform::testing::add_monitor({1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 96);
    (void)SetRegistryDword(1, u"main", "Fullscreen");
    (void)SetRegistryDword(1920, u"main", "ScreenWidth");
    (void)SetRegistryDword(1080, u"main", "ScreenHeight");
    (void)SetRegistryDword(60, u"main", "RefreshRate");
    (void)SetRegistryDword(1, u"main", "DisplayAdapter");
    std::vector<std::string> labels;
    std::string chosen;
    with_dialog([&](HWND dialog) {
        labels = items(dialog, 1274);
        const int at = platform::dialog_control_selection(GetDlgItem(dialog, 1274));
        if (at >= 0) chosen = labels[static_cast<size_t>(at)];
    });
    const auto has_prefix = [&](const char* prefix) {
        return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has_prefix("#1  "));
    EXPECT_TRUE(has_prefix("#2  "));
    EXPECT_EQ(chosen, "#2  1920 x 1080 60Hz");
    // The adapter is stored from zero and labelled from one: the stored 1 selects the "#2" entry.
    EXPECT_EQ(D3DApp::chosen_adapter, 1u);
    EXPECT_FALSE(Presentation().windowed);
}

TEST_F(DisplaySettingsTest, WithNoPadStoredThePortsAreListedAndNothingIsChosen) {
    (void)SetRegistryDword(1, u"main", "PadState");
    std::vector<std::string> labels;
    std::string chosen;
    with_dialog([&](HWND dialog) {
        labels = items(dialog, 1343);
        const int at = platform::dialog_control_selection(GetDlgItem(dialog, 1343));
        if (at >= 0) chosen = labels[static_cast<size_t>(at)];
    });
    // Four ports and the prompt asking for a choice make at least five entries; port 1 is at index
    // 0.
    ASSERT_GE(labels.size(), 5u);
    for (int port = 1; port <= 4; ++port)
        EXPECT_EQ(labels[static_cast<size_t>(port - 1)], config::Sjis(("XInput: Port " + std::to_string(port) + "　").c_str()));
    EXPECT_EQ(chosen, config::Sjis("選択してください"));
    EXPECT_EQ(ReadPadIdentity().kind, 1);
}

TEST_F(DisplaySettingsTest, PadIdentityKeepsOnlyWholeRecords) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t kind;
        uint32_t port;
    };
    // The record's length decides its kind. Four bytes are a port number, low byte first, so {2,
    // 0, 0, 0} is port 2; sixteen bytes give kind 3 with port 0. Lengths of 3 and 8 fit neither
    // and fall back to kind 1, the same answer as with no pad stored.
    const Case cases[] = {
        {{2, 0, 0, 0}, 2, 2},
        {std::vector<uint8_t>(16, 0xAB), 3, 0},
        {{1, 2, 3}, 1, 0},
        {std::vector<uint8_t>(8, 1), 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, u"main", "PadIdentity", REG_BINARY, c.bytes.data(),
                                     static_cast<DWORD>(c.bytes.size())));
        const pad_identity_t id = ReadPadIdentity();
        EXPECT_EQ(id.kind, c.kind) << c.bytes.size();
        EXPECT_EQ(id.port, c.port) << c.bytes.size();
    }
}

}  // namespace display_settings_test
