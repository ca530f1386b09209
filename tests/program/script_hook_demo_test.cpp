// The battle's script hook as the program builds it: once the story has led
// to the first floor, the battle's system object carries the hook, the core
// runs it, and its default script is the story's own, the most recently
// loaded script that is not a test script.
#include "demo_program.h"
#include "demo_steps.h"
#include "play_driver.h"

#include "battle/system/battle_system.h"
#include "engine/process_body.h"
#include "engine/script_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace script_hook_demo_test {

using namespace dunvel;
using namespace playtest;
using namespace demo_steps;

struct seen_t {
    bool reached = false;
    bool hook_is_the_cores = false;
    std::string default_script;
    std::vector<std::string> loaded;
};
seen_t g_seen;

std::string folded_base(std::string path) {
    path = path.substr(path.find_last_of("/\\") + 1);
    path = path.substr(0, path.find('.'));
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    return path;
}

play_t reach_the_first_floor(driver_t& d) {
    TAKE_THE_RIGHT_ROAD(d);
    PLAY_UNTIL(d, floor_with_player() != nullptr, 900);
    battle::system_t* system = floor_with_player();
    g_seen.reached = true;
    g_seen.hook_is_the_cores = system->adv() == static_cast<core::has_adv_t*>(system);
    g_seen.default_script = system->default_script.str();
    if (script::script_host_t* host = script::script_host())
        for (const string_t& name : host->loaded_scripts()) g_seen.loaded.push_back(name.str());
}

class ScriptHookDemo : public demo_program_test {
protected:
    void SetUp() override {
        demo_program_test::SetUp();
        g_seen = {};
    }
};

TEST_F(ScriptHookDemo, TheBattlesHookRunsTheStorysScriptByDefault) {
    driver_t driver([](driver_t& d) { return reach_the_first_floor(d); });
    run(driver, 60 * 60 * 2);
    ASSERT_TRUE(g_seen.reached);
    EXPECT_TRUE(g_seen.hook_is_the_cores) << "the core steps the system's own hook";

    // The last loaded script that is not a test script is the default, by the
    // very path it was loaded from, so that running it finds it loaded.
    std::string expected;
    for (auto it = g_seen.loaded.rbegin(); it != g_seen.loaded.rend() && expected.empty(); ++it)
        if (folded_base(*it) != "test" && folded_base(*it) != "battle_test") expected = *it;
    ASSERT_FALSE(expected.empty()) << "the story loads a script of its own";
    EXPECT_EQ(g_seen.default_script, expected);
}

}  // namespace script_hook_demo_test
