// Every test binary runs in the build tree's own test home, never in the
// user's folders, and with the dummy video and audio drivers, however it is
// started (through CTest or by hand). Tests that need folders of their own
// set them over these. Tests read what reached the null graphics backend, so
// they ask it to keep its records, which a running program never does. No
// test reaches the desktop's session bus: those that need one start their own.
// The demo opens on its title; the tests that play it start the story at
// once unless they ask for the title themselves.
#include "platform/testing.h"

#include <cstdlib>

namespace {

struct test_home_t {
    test_home_t() {
        setenv("XDG_CONFIG_HOME", DV_TEST_HOME "/config", 1);
        setenv("XDG_DATA_HOME", DV_TEST_HOME "/data", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("TRELVASH_DEMO_TITLE", "0", 1);
        platform::testing::record_null_draws(true);
    }
} const test_home;

}  // namespace
