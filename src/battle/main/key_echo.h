// What the key configuration makes of each frame's input, written to the log
// while the showcase stands in for the game:
//   - "KeyConfig: action N" for every action whose press test fires, with
//     " (shared key released)" when it fired through the release of a key or
//     button it shares with another action;
//   - "KeyConfig: action N held" once a shared key of a group A action has
//     been held for the repeat delay: that counts as a hold of the action, so
//     the shared key's overlaps are suppressed and its release fires nothing.
// A tap of Space thus logs action 3, a hold logs "action 3 held" and nothing
// when Space comes up.
//
// Main thread only.
#pragma once

#include "battle/main/keycfg.h"

namespace dunvel::battle {

class key_echo_t {
public:
    // One frame's tests of every binding, in the configuration's order.
    void update(data::KEYCFG& config);

private:
    double hold_since_[data::KEYCFG::kGroupACount] = {-1, -1, -1, -1, -1, -1};
    bool hold_logged_[data::KEYCFG::kGroupACount] = {};
};

// The process-wide echo on the process-wide configuration (the showcase's hook).
void echo_key_actions();

}  // namespace dunvel::battle
