// The grab link between two units: a grabber that owns the link (through its
// own-hug field) and a held unit that refers to it weakly and is carried
// along with the grabber. The link keeps both ids, so that a restored battle
// can join it again to the new units (unit_t::relink_hug), where it goes and
// how the held unit sits beside the grabber.
//
// Also here: the shown area of a unit (its area moved to the last live
// position the rules pushed onto it), and the search for a cell where a
// released unit can be put down.
//
// Promises:
//   - A unit owns at most one link and is held by at most one; making a link
//     ends the links both units owned or were held by.
//   - A link whose partner is gone answers empty references; its geometry
//     falls back to one cell.
//
// Main thread only.
#pragma once

#include "battle/floor/unit.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace dunvel::battle::unit {

struct hug_t {
    struct end_t {
        int32_t id = 0;
        std::weak_ptr<unit_t> unit;
    };
    end_t grabber;
    end_t held;
    rect_t rect{-1, -1, -2, -2};
    int32_t point_x = -1, point_z = -1;
    int32_t dir = -1;  // from the grabber towards the held unit
};

// H held by G. The link starts at G's first corner, remembers H's shown
// first corner and faces from G's centre to H's.
std::shared_ptr<hug_t> make_hug(unit_t& held, unit_t& grabber);
// The same, with the opposite direction ((dir + 4) mod 8, -1 for none).
std::pair<std::shared_ptr<hug_t>, int32_t> make_hug_facing(unit_t& held, unit_t& grabber);
// A fresh link between the two that keeps the rect, point and direction of
// the link the grabber owned.
std::shared_ptr<hug_t> remake_hug(unit_t& held, unit_t& grabber);

// The grabber holding the unit; empty when none or gone.
[[nodiscard]] std::shared_ptr<unit_t> hug_partner_unit(const unit_t& unit);
[[nodiscard]] std::shared_ptr<unit_t> hug_first_unit(const hug_t& hug);
// 1 while the unit is held by a live link, else -1 while it holds one, else 0.
int32_t hug_role(const unit_t& unit);
[[nodiscard]] bool in_hug(const unit_t& unit);

struct hug_end_t {
    int32_t x = 0, z = 0;
    std::shared_ptr<unit_t> grabber;
    std::shared_ptr<unit_t> held;
};
// Ends a grabber's own link: {where the held unit goes, grabber, held unit};
// all zeros and empty when the held unit is gone.
hug_end_t end_hug(std::shared_ptr<hug_t> hug);

// Where the held unit sits: the stored point while the rect is one point,
// else the rect's first corner one step in the link's direction.
horizontal_t<int> hug_point(const hug_t& hug);
// The held unit's area placed at hug_point; one cell when it is gone.
rect_t hug_rect(const hug_t& hug);

// The area the unit is shown at: moved to the last live position record of
// its stack (dead records at the end are dropped), else its own area.
rect_t shown_area(unit_t& unit);

// Where to put down `unit` near `around`: the target when the unit can stand
// there (the rules' placement test, battle/placement.h, with the unit's info
// id and size, as a unit: walkable and free of other units); else the nearest free cell of the rings around `around` (up to 8
// cells out), nearest to a point just past the target; else around's first
// corner and false.
std::pair<horizontal_t<int>, bool> drop_cell(const unit_t& unit, horizontal_t<int> target, const unit_t& around);

}  // namespace dunvel::battle::unit

namespace dunvel::battle {

// The grabber of a link; empty when gone.
[[nodiscard]] std::shared_ptr<unit::unit_t> lock_weak_owner(const unit::hug_t& hug);
// The link that holds the unit; empty when none or gone.
[[nodiscard]] std::shared_ptr<unit::hug_t> lock_weak_member(const unit::unit_t& unit);

}  // namespace dunvel::battle
