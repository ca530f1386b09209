// The floor highlights shown while the showcase stands in for the game: a
// small floor made here (two rooms and a corridor) dressed with the demo
// floor's scenery (walls, corridor pieces, margin bands and water, or plain
// ground squares when those models are missing), seen by a fixed camera in
// the lower right of the screen, with its grid, a pulsing set of boxes, a ray
// along the corridor and the frame around a 2 x 2 area. The program hands
// these to the showcase's scene hooks.
//
// Main thread only; the device must outlive the scene (release it first).
#pragma once

namespace dunvel::battle {

// Makes the scene at the first call; steps the boxes' pulse.
void advance_grid_showcase(double elapsed);
// Draws it (nothing before the first advance or without a device).
void draw_grid_showcase();
void release_grid_showcase();

}  // namespace dunvel::battle
