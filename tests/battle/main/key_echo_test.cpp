#include "battle/main/key_echo.h"

#include "support/data_folder.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

namespace {

using dunvel::data::KEYCFG;

// A tap and a hold of Space, then Enter, on the defaults: the tap fires
// action 3 through the shared key's release, the hold is named once and its
// release fires nothing.
TEST(KeyEcho, LogsTheActionsThatFireAndAHold) {
    testsupport::data_folder folder;
    dunvel::testing::fake_input_devices devices;
    devices.repeat_delay = 0.5;
    KEYCFG config;
    config.reset_defaults();
    dunvel::battle::key_echo_t echo;
    auto frame = [&](double seconds, auto change) {
        devices.next_frame();
        devices.clock += seconds;
        change();
        echo.update(config);
    };
    const auto nothing = [] {};
    folder.take_log();

    frame(0.1, [&] { devices.press(0x20); });
    frame(0.1, [&] { devices.release(0x20); });
    EXPECT_EQ(folder.take_log(), "KeyConfig: action 3 (shared key released)\r\n");

    frame(0.1, [&] { devices.press(0x20); });
    frame(0.3, nothing);
    EXPECT_EQ(folder.take_log(), "") << "not held long enough";
    frame(0.3, nothing);
    frame(0.3, nothing);
    frame(0.1, [&] { devices.release(0x20); });
    frame(0.1, nothing);
    EXPECT_EQ(folder.take_log(), "KeyConfig: action 3 held\r\n");

    frame(0.1, [&] { devices.pad_buttons[2] = 0x80; });
    frame(0.1, [&] { devices.pad_buttons[2] = 0; });
    frame(0.1, [&] { devices.press(0x0D); });
    EXPECT_EQ(folder.take_log(), "KeyConfig: action 3 (shared key released)\r\nKeyConfig: action 2\r\n");
}

}  // namespace
