// The identifiers the game's records are keyed by.
//
// `UNIT_ID` names one unit of a battle: the key of the battle screen's actor
// map, of its residua and of the waits on actors; 0 is no unit. `RACE_ID` is
// a race number of the unit table: the key of the actor table "btActor", of
// the figure cache and of the enemy race draws; a distinct type, so that a
// race never passes for another number by accident.
#pragma once

#include <cstdint>

namespace dunvel::gameid {

using UNIT_ID = uint32_t;
enum RACE_ID : int32_t {};

}  // namespace dunvel::gameid
