// The battle module's registration with the data layer: its configuration
// values as the data layer's configuration source, its text table as the
// data layer's text source, and the text table's and floor tables' parts of
// the new-game reset.
// The application calls it once at start-up; a second call does nothing.
#pragma once

namespace dunvel::battle {

void register_battle_data_hooks();

}  // namespace dunvel::battle
