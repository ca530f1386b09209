// The unit kinds' restore makers, registered with the restore factory
// (battle/unit_init.h). Safe to call again.
#pragma once

namespace dunvel::battle::unit {

void register_unit_kinds();

}  // namespace dunvel::battle::unit
