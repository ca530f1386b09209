// The party's side of an HP change that an action reports: the leader's
// and a valet's. An enemy's side is the executor's default (a fallen enemy
// is defeated and pays the party).
//
// Main thread only.
#pragma once

#include <cstdint>

namespace dunvel::battle::act {
class action_t;
struct subject_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// A leader whose HP ran out falls with the action (its subject shows the
// fall), the battle records the party's defeat and the leader leaves the
// floor: the main object's lose check then asks its question and closes
// the floor, which hands the story back. The action's user, while it is
// still on the floor, is the defeater. A living leader, or one already
// fallen in the action, changes nothing.
void player_hp_changed(act::action_t& act, act::subject_t& subject, unit::unit_t& player);

// A valet whose HP ran out falls with the action and leaves the floor (a
// valet holding passive 134 leaves its record behind). Then, fallen or not,
// a valet holding passive 131 lets the darkness end when nothing else keeps
// it.
void valet_hp_changed(act::action_t& act, act::subject_t& subject, unit::unit_t& valet);

}  // namespace dunvel::battle::logic
