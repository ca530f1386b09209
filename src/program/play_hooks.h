// The hooks a player's floor needs from the rules and the battle main
// object: the player's one-cell move and what follows it, and the end of a
// floor through its exit. Part of the program's composition
// (registration.h), which runs it.
//
// Main thread only.
#pragma once

namespace dunvel::program {

void register_play_hooks();

}  // namespace dunvel::program
