// The battle's developer console fed arbitrary typed text: each byte is a
// typed character, except that 0x01 toggles the console key and 0x02 runs
// the console for a frame. Whatever it is fed, the console never crashes,
// the typed text stays a terminated buffer of at most 79 characters, and a
// frame it takes ends the battle with a result.
#include "../support/battle_surroundings.h"
#include "battle/main/battle_main.h"
#include "battle/system/battle_system.h"
#include "data/game_data.h"
#include "data/sections.h"
#include "engine/log.h"
#include "engine/node.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace dunvel;

struct surroundings_t : testing_support::battle_surroundings_t {
    std::shared_ptr<battle::system_t> system = pre_shared::make_self<battle::system_t>(uint8_t{1}, uint8_t{0});
};

void quiet(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Hostile input is refused with a log line on nearly every run: kept, the
    // lines grow the test process's debug output from input to input.
    LogEnabled = 0;
    static surroundings_t* surroundings = new surroundings_t();
    static const bool logged = [] {
        (void)battle::set_console_log(&quiet);
        return true;
    }();
    (void)logged;
    battle::system_t& system = *surroundings->system;
    data::reset_game_data();
    std::memset(surroundings->shell.typed, 0, sizeof surroundings->shell.typed);
    surroundings->devices.release_all();

    auto main = pre_shared::make_self<battle::main_t>(&system, 0, &system.main_state.saved_turns);
    system.driver = main;
    bool held = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == 0x01) {
            held = !held;
            if (held) surroundings->devices.press(0x5D);
            else surroundings->devices.release(0x5D);
            continue;
        }
        if (c != 0x02) {
            if (c != 0) surroundings->shell.type(std::string(1, static_cast<char>(c)));
            continue;
        }
        main->turn.active_flag = true;
        advance_info info;
        info.accept_input = 1;
        const bool taken = main->debug_console(info);
        if (strnlen(surroundings->shell.typed, sizeof surroundings->shell.typed) >= sizeof surroundings->shell.typed)
            __builtin_trap();
        if (taken) {
            if (data::latest_result().value.latest == -1) __builtin_trap();
            data::latest_result().value = {};
            main = pre_shared::make_self<battle::main_t>(&system, 0, &system.main_state.saved_turns);
            system.driver = main;
        }
    }
    // The battle ends with the input, as the game ends one: the system's
    // keep-alive list would otherwise hold every input's battle (and each
    // battle's debug lines) for the rest of the run. Its life-list entry goes
    // too, as a frame would drop it: an input that ends holding more than it
    // began with is checked for leaks, which costs a hundred inputs' time.
    (void)suicider::suicide(*main);
    system.driver.reset();
    // What the console asked the screen for plays out, and what the fakes
    // recorded goes: an input that ends holding more than it began with is
    // checked for leaks, which costs a hundred inputs' time.
    if (auto screen = surroundings->services.last_screen.lock()) {
        (void)screen->run(600);
        screen->records.clear();
    }
    surroundings->services.log.commands.clear();
    surroundings->sound.played.clear();
    surroundings->sound.random_voices.clear();
    system.life_list().purge();
    return 0;
}
