// The scripts' voice hooks around saving, loading, going back to the title
// and quitting: the optional Lua global table `system_voice` whose function
// fields, named after the event, may play a character's line in place of the
// plain sound effect.
//
// | hook              | default sound |
// |-------------------|---------------|
// | pre_save          | none          |
// | pre_save_no_ask   | none          |
// | post_save         | "se001"       |
// | pre_load          | none          |
// | pre_load_no_ask   | none          |
// | post_load         | none          |
// | pre_restart       | none          |
// | post_restart      | "se001"       |
// | pre_quit          | "se001"       |
// | post_quit         | "se001"       |
//
// Promises:
//   - A hook handles its event when it returns at least one value and the
//     last one is true in the Lua sense; a missing table or field, a field
//     that is no function, a hook that returns nothing and a hook that
//     raises an error (reported through the host's handler) do not.
//   - An unhandled event plays its default sound once (when there is one)
//     at the sound-effect volume; the caller's flow goes on either way.
//   - The Lua stack is left at the height it had.
//
// Main thread only.
#pragma once

// Runs the hook; whether it handled the event. `default_sound` may be null.
bool run_system_voice(const char* hook, const char* default_sound);
