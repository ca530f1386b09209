// The surroundings a battle system runs in outside the game: a fresh
// 1280 x 720 device over the null backend as the shell's device, and the
// recording fakes of the shell, input, sound and battle services. A
// benchmark's or fuzz target's fixture derives from it, so all of it stands
// before the fixture's battle system is made and outlives it.
//
// Inline on purpose: the support library comes before the module libraries
// on a link line.
#pragma once

#include "fake_battle_services.h"
#include "fake_core_services.h"
#include "fake_input.h"
#include "null_shell_device.h"

namespace dunvel::testing_support {

struct battle_surroundings_t {
    battle_surroundings_t() { device = open_null_shell_device(&backend); }
    battle_surroundings_t(const battle_surroundings_t&) = delete;
    battle_surroundings_t& operator=(const battle_surroundings_t&) = delete;

    IDirect3DDevice9* device = nullptr;
    platform::d3d9::null_backend_t* backend = nullptr;
    testing::fake_input_devices devices;
    testing::fake_shell input_shell;
    testing::fake_core_shell shell;
    testing::fake_sound sound;
    testing::fake_battle_services services;
};

}  // namespace dunvel::testing_support
