// The status sheet of a party member or valet in the balloon viewer: name,
// shortcut keys, resistances, distributed points, youriki, level, best
// level, experience, the four parameters with their preview after a pending
// change, and the skills. Menus that change a unit pass the change, so that
// the sheet shows old and new values side by side (blue for a rise, red for
// a fall) and underlines the line being edited (1 level, 2 points, 3
// youriki).
//
// Level previews: while the newest live request of `level_preview_requests`
// holds true (and the camp is not in the dungeon) the sheet is written for
// the level stored before the preview; −1 there leaves out the best-level
// line and moves the resistances to row 18.
//
// Main thread only.
#pragma once

#include "camp/viewers/balloon_viewer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include <utility>

namespace dunvel::camp {

struct stat_change_t {
    const std::array<int32_t, 4>* deltas = nullptr;
    int32_t stat = 0;  // 1..3: the stat being changed
    int32_t amount = 0;
    uint8_t ignore_stats = 0;
};

struct youriki_change_t {
    int32_t value = 0;
    int32_t delta = 0;
    uint8_t valid = 0;
};

struct unit_status_args_t {
    int32_t unit = 0;
    int32_t level_delta = 0;
    bool preview_level = false;
    const std::pair<int32_t, int32_t>* shortcut_target = nullptr;
    bool with_figure = false;
    const stat_change_t* stat_change = nullptr;
    const youriki_change_t* youriki_change = nullptr;
    int32_t underline = 0;
};

// Keeps the parts of a shown sheet that exist with a row's extras.
void keep_sheet(std::vector<std::shared_ptr<void>>& extras, const unit_status_t& sheet);

// The menus ask through the balloon viewer's requests (show_status and its
// siblings), which fill the arguments.
[[nodiscard]] unit_status_t show_unit_status(balloon_viewer_t& viewer, const unit_status_args_t& args);

// The shortcut keys a target is registered on ("3, 0" through text {0, 134}),
// or the empty string; only while the current player character is 10.
[[nodiscard]] string_t shortcut_digits(balloon_viewer_t& viewer, const std::pair<int32_t, int32_t>* target);

// The resistance grade of {largest positive, smallest negative} rate: 3, 2,
// 1, 0, -1 or -2.
[[nodiscard]] int32_t resistance_grade(double positive, double negative);

// The newest live level-preview request holds true; expired entries at the
// end are dropped.
[[nodiscard]] bool level_preview_requested();

}  // namespace dunvel::camp
