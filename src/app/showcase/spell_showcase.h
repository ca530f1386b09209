// The showcase's key for the large set-piece spells: O plays the next of
// the world end (light, then dark), the iceberg, the catastrophe and the
// tempest at the centre of the showcase's effect camera, sized to fit its
// view, and logs its name. The iceberg comes with a camera flight: three
// keys that swing the view around it for its whole life, which the effect
// camera animation drops when the spell lets it go.
#pragma once

#include <cstdint>

namespace dunvel::startup {

// Plays the next spell for O; false for any other key.
bool PlaySpellShowcaseKey(uint32_t vk);
// The next O press starts from the first spell again.
void ResetSpellShowcase();

}  // namespace dunvel::startup
