// The showcase's battle entry: a battle on the demo monster floor 1009 (its
// notice opens as the battle starts; Enter or a click closes it), set up as
// the floor scripts set one up (the floor chosen, the battle instance made,
// the floor map loaded, the player placed), whose run callback the screen's
// `wait_drive` calls once the floor-entry presentation has left the main
// container. The floor's units get their actors from the actor table; the
// run callback runs the first actor a cell to the right and flies it back,
// while a band of the HUD slides in from the left; an aura rises around it,
// the DP gauge slides in and the alert blinks. The showcase steps the
// battle core as the top process while it shows; the floor is not drawn
// (its 2D nodes are), and what the screen is asked to do goes to
// the log ("Screen: order ..." when asked, "Screen: run ..." when a
// command runs).
//
// Main thread only.
#pragma once

namespace dunvel::Interface {

// Sets the battle up at the first call; then one sub-step of `elapsed` seconds.
void advance_battle_showcase(double elapsed);
// Draws the battle core's 2D nodes (the heads-up display) over the showcase.
void draw_battle_showcase();
// Ends the battle (nothing when none was set up).
void release_battle_showcase();

class figure_i;
// The jointed figure the showcase's battle walks beside the actors, or null.
[[nodiscard]] const figure_i* battle_showcase_walker();

}  // namespace dunvel::Interface
