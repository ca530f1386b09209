// What follows the per-target work of a use and concerns the player's view
// and the items of the use:
//
//   1 player view    the player's use whose effective record has byte 86 bit 4
//                    flags the cells it crossed as seen: the aim cells, or for
//                    a kind-2 record with byte 34 bit 6 aimed more than one
//                    cell away the straight line (a one-cell actor, a single
//                    1x1 aim cell on its row, column or diagonal) or else the
//                    lines from the actor's centre to every aim cell sampled
//                    each quarter cell; the aim rectangle's cells always join
//   2 knowledge      the player's used item becomes known; the use's id set
//                    goes on to the identification of the party's items
//   3 held message   the held floor item's line (the record's word 0x24)
//   4 throw          a floor item held by a common-record use flies from the
//                    actor's centre to the nearest aim cell:
//                      ends on a target (kind 1) when a subject was tested,
//                      else lands on the aim cell (the item's own cell, the
//                      free-cell search from it, the cell itself), or ends
//                      without a cell (kind 2); a breakable item (types 6 to
//                      10, group 0x21000061) breaks on landing when the
//                      landing roll wins (kind 3, message 0xF6)
//                    flight time min(1, max(|dx|, |dy|) / range), 1.0 when
//                    the range is not positive or float 0x34 is 0.01 or less
//
// The flight is an act suborder: the screen flies the item's figure to the
// cell and lets it go when the item ended.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/orders/act_suborder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::unit {
class litem_t;
}

namespace dunvel::battle::logic {

struct exec_context_t;

// The flight of a thrown item: a landing (end_kind 0) or an ending (1 on a
// target, 2 no landing cell, 3 broken by the landing).
struct item_flight_so final : act::faced_timing_suborder_t<screen_actors_i> {
    void body(screen_actors_i& ui, const push_target_t& lane) override;

    uint32_t object_id = 0;
    int32_t x = 0, z = 0;
    double seconds = 1.0;
    float first = 0.0f, second = 0.0f;  // the record's float parameters
    bool passive128 = false;
    int32_t end_kind = 0;
};

// The radar cells of a use (grid numbers x + z * width, sorted, distinct;
// cells off the floor left out). `straight_kind` is the kind-2 record's
// straight-line flag.
std::vector<int32_t> radar_cells(const unit::rect_t& actor, const unit::rect_t& aim,
                                 const std::vector<horizontal_t<int32_t>>& aim_cells, bool straight_kind,
                                 int32_t width, int32_t height);

// The flight time of a throw of `range` cells over (dx, dy).
double flight_time(double dx, double dy, int32_t range, float first_float);

// Steps 1 to 3 (view, knowledge, held message).
void player_view_rules(exec_context_t& ctx);
// Step 4.
void throw_held_item_rules(exec_context_t& ctx);

// The floor item a use holds, while it is still on the floor.
std::shared_ptr<unit::litem_t> held_floor_item(const exec_context_t& ctx);

// The item-knowledge call: the kind becomes identified; answers whether it
// was not before.
bool make_item_known(int32_t item_id);

}  // namespace dunvel::battle::logic
