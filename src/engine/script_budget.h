// The budget of a call into the scripts: a script that never returns must not
// hang the program.
//
// Every state the script host's side of the library makes (lua_glue.h,
// open_state) carries a count hook. While a call made through protected_call
// or call_t runs (the outermost call, the calls nested in it included), the
// hook raises a script error where the script runs when
//   - the call has run longer than the call budget (wall-clock seconds), or
//   - it has run for kCloseGraceSeconds and the close check says the program
//     is asked to end (asked again every kCloseGraceSeconds).
// The error reaches the call's message handler like any other, so its text
// carries the Lua call stack. A script's own pcall cannot keep the loop
// going: the hook raises again in the code around it. Time spent in native
// code counts, but only script code is stopped.
//
// Main thread only, as every script call.
#pragma once

namespace dunvel::lua {

// Long enough for any real label, loading included.
inline constexpr double kDefaultCallBudgetSeconds = 10.0;
inline constexpr double kCloseGraceSeconds = 0.1;

// Both return the value they replace; tests shorten the budget. The close
// check is a registered hook (null: nothing asks to end).
double set_call_budget(double seconds);
using close_check_t = bool (*)();
close_check_t set_close_check(close_check_t check);

}  // namespace dunvel::lua
