// Stand-ins for what the battle system object asks of the battle screen and
// the battle driver: each records what it was asked and hands out resources
// whose life a test can watch. The services register themselves for their
// lifetime.
#pragma once

#include "battle/system/battle_screen.h"
#include "battle/system/system_services.h"
#include "recording_screen.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dunvel::testing {

using fake_screen = recording_screen;

class fake_main final : public battle::main_i {
public:
    bool idle() override { return is_idle; }
    bool command_pending() override { return pending; }
    bool is_idle = true;
    bool pending = false;
};

// Answers from its public fields and notes requests in the log or in counters. The log's commands
// list keeps the order of the light, guide and balloon calls.
class fake_battle_services final : public battle::services_i {
public:
    // Registration returns the services held before, which the destructor puts back; nested fakes
    // therefore have to go in reverse order of their making.
    fake_battle_services() : previous_(battle::set_services(this)) {}
    ~fake_battle_services() { battle::set_services(previous_); }

    std::shared_ptr<battle::screen_i> make_screen(battle::system_t&) override {
        // Thrown before anything is counted or made, so a failed attempt leaves screens_made and
        // last_screen as they were.
        if (fail_screen) throw std::bad_alloc();
        ++log.screens_made;
        auto made = std::make_shared<fake_screen>(&log);
        // The screen shares ownership of the test's resources. Once the test drops its own
        // pointers, a weak pointer can show when the screen lets them go.
        made->resources = screen_resources;
        // Held weakly, so the fake does not keep the screen alive and last_screen expires with its
        // last owner.
        last_screen = made;
        return made;
    }
    bool console_open() override { return console; }
    void refresh_key_state() override { ++key_refreshes; }
    bool image_cache_enabled() override { return image_cache; }
    void refresh_light_directions() override { log.commands.push_back("lights"); }
    void hide_operation_guide() override { log.commands.push_back("hide guide"); }
    bool always_skip() override { return skip; }
    bool clear_help_balloon() override {
        // Answers true once per balloon: the flag is cleared here, and further calls return false
        // until the test sets it again.
        if (!balloon) return false;
        balloon = false;
        log.commands.push_back("balloon cleared");
        return true;
    }
    void voice_candidates(const battle::unit::unit_t& unit, std::vector<uint32_t>& list) override {
        (void)unit;
        // Appends, so candidates already in the list stay in front.
        list.insert(list.end(), unit_voices.begin(), unit_voices.end());
    }

    fake_battle_log log;
    bool fail_screen = false, console = false, image_cache = true, skip = false, balloon = false;
    std::vector<uint32_t> unit_voices;
    int key_refreshes = 0;
    std::vector<std::shared_ptr<const void>> screen_resources;
    std::weak_ptr<fake_screen> last_screen;

private:
    battle::services_i* previous_;
};

}  // namespace dunvel::testing
