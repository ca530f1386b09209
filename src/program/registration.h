// The program's composition: the one place that joins the modules. Lower
// modules reach the ones above them through hooks (hook_slot.h); this
// registration fills them with what the upper modules have built, so the
// running program and the tests that link this library see the same game.
//
// register_hooks is what start-up runs before the window is made
// (startup::options_t::register_module_hooks). It only installs values: it
// opens no window, device, sound or connection, and it may run again (each
// hook is set to the same value).
//
// Main thread only.
#pragma once

namespace dunvel::program {

void register_hooks();

}  // namespace dunvel::program
