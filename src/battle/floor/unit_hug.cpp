/*
 * Makes, rebuilds and ends the link between a unit that grabs and the unit it holds, and works out
 * the cells the held one is shown on or put down at. The grabber's own_hug is the strong reference
 * and the held unit's held_by a weak one, so a held unit finds its link through held_by and
 * reaches the grabber from there. After a restore, relink_hug translates the saved ids and swaps
 * the saved link for a live one through remake_hug, which keeps the saved geometry.
 */
#include "battle/floor/unit_hug.h"

#include "battle/system/system_units.h"
#include "battle/floor/placement.h"
#include "battle/floor/stratum_geometry.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::unit {

namespace {

// Goes through object_t's weak self reference and casts down to unit_t. A unit that no shared_ptr
// owns gives an empty reference, so the link could not find it later.
std::weak_ptr<unit_t> weak_of(unit_t& unit) {
    return std::static_pointer_cast<unit_t>(unit.weak_from_this().lock());
}

// Dropping own_hug destroys the link unless someone else shares it, and the unit at its far end
// then sees its held_by expire.
void release_links(unit_t& unit) {
    unit.own_hug().reset();
    unit.held_by().reset();
}

// Placed as a unit (placement kind 1): no other unit may stand there. The
// unit's type word is its side and enemy bytes, not a placement kind.
bool placeable(const unit_t& unit, horizontal_t<int> cell) {
    return logic::can_place(unit.system(), cell, unit.info_id(), unit.size(), 1, false);
}

horizontal_t<float> center_of(const rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); }

}  // namespace

std::shared_ptr<hug_t> make_hug(unit_t& held, unit_t& grabber) {
    // Both releases must come before the new references are stored at the end, which they would
    // otherwise clear.
    release_links(held);
    release_links(grabber);
    auto hug = std::make_shared<hug_t>();
    hug->grabber = {static_cast<int32_t>(grabber.id()), weak_of(grabber)};
    hug->held = {static_cast<int32_t>(held.id()), weak_of(held)};
    const rect_t g = grabber.cell_area();
    // Equal corners mark the rect as a single point, so hug_point answers point_x and point_z
    // until the rect is changed.
    hug->rect = {g.x0, g.z0, g.x0, g.z0};
    const rect_t shown = shown_area(held);
    hug->point_x = shown.x0;
    hug->point_z = shown.z0;

    const horizontal_t<float> from = grabber.center();
    const horizontal_t<float> to = center_of(shown);
    const float dx = to.x - from.x, dz = to.y - from.y;
    int32_t dir = 0;
    // Centres at most 0.1 cell apart give no usable direction and keep 0. Otherwise a quarter turn
    // is added, so that angle 0 points towards lower z: dx 0 and dz -2 give -pi/2 + pi/2 = 0,
    // while dx 2 and dz 0 give pi/2. z travels in the y member of these values.
    if (!(dx * dx + dz * dz <= 0.01f)) {
        const int d = stratum::angle_to_dir(std::atan2(dz, dx) + 1.5707964f);
        dir = d >= 0 && d <= 7 ? d : 0;
    }
    hug->dir = dir;

    held.held_by() = hug;
    grabber.own_hug() = hug;
    return hug;
}

std::pair<std::shared_ptr<hug_t>, int32_t> make_hug_facing(unit_t& held, unit_t& grabber) {
    std::shared_ptr<hug_t> hug = make_hug(held, grabber);
    const int32_t d = hug->dir;
    // Half a turn is four of the eight directions: 6 becomes (6 + 4) % 8 = 2.
    return {hug, d >= 0 && d <= 7 ? (d + 4) % 8 : -1};
}

std::shared_ptr<hug_t> remake_hug(unit_t& held, unit_t& grabber) {
    const std::shared_ptr<hug_t> old = grabber.own_hug();
    if (!old) return make_hug_facing(held, grabber).first;
    const rect_t rect = old->rect;
    const int32_t x = old->point_x, z = old->point_z, dir = old->dir;
    // make_hug fills in the current ids and unit references, which a link read from a save lacks;
    // the geometry it works out is then overwritten with the old link's.
    std::shared_ptr<hug_t> hug = make_hug(held, grabber);
    hug->rect = rect;
    hug->point_x = x;
    hug->point_z = z;
    hug->dir = dir;
    return hug;
}

// The lookup starts at held_by, so a unit that is only a grabber gets null; hug_first_unit goes
// the other way, from the link to the held unit.
std::shared_ptr<unit_t> hug_partner_unit(const unit_t& unit) {
    const std::shared_ptr<hug_t> hug = unit.held_by().lock();
    return hug ? hug->grabber.unit.lock() : nullptr;
}

std::shared_ptr<unit_t> hug_first_unit(const hug_t& hug) { return hug.held.unit.lock(); }

int32_t hug_role(const unit_t& unit) {
    if (!unit.held_by().expired()) return 1;
    if (unit.own_hug()) return -1;
    return 0;
}

bool in_hug(const unit_t& unit) { return hug_role(unit) != 0; }

// The link is taken by value so that it outlives the reset of the grabber's own_hug. That reset
// does not compare links, so pass the one the grabber owns now. It happens even when the held unit
// is gone.
hug_end_t end_hug(std::shared_ptr<hug_t> hug) {
    if (!hug) return {};
    const horizontal_t<int> point = hug_point(*hug);
    std::shared_ptr<unit_t> grabber = hug->grabber.unit.lock();
    std::shared_ptr<unit_t> held = hug->held.unit.lock();
    if (grabber) grabber->own_hug().reset();
    if (!held) return {};
    // Needs its own reset: the parameter, and perhaps a caller's copy, still keeps the link alive,
    // so held_by would not expire by itself.
    held->held_by().reset();
    return {point.x, point.y, std::move(grabber), std::move(held)};
}

horizontal_t<int> hug_point(const hug_t& hug) {
    const rect_t& r = hug.rect;
    if (r.x0 == r.x1 && r.z0 == r.z1) return {hug.point_x, hug.point_z};
    // With a rect starting at (3, 4) and a direction whose offset is (1, 0), the held unit sits at
    // (4, 4). cell_end stops the step at the 32-bit limits.
    const horizontal_t<int> step = stratum::dir_offset(hug.dir);
    return {cell_end(r.x0, step.x), cell_end(r.z0, step.y)};
}

rect_t hug_rect(const hug_t& hug) {
    const horizontal_t<int> p = hug_point(hug);
    const std::shared_ptr<unit_t> held = hug.held.unit.lock();
    const int32_t size = held ? held->size() : 1;
    return cell_square(p.x, p.y, size);
}

rect_t shown_area(unit_t& unit) {
    // The search changes the unit's stack: a live record under a dead one is reached by popping
    // the dead one for good. Dead records below a live one stay.
    std::vector<std::weak_ptr<position_t>>& stack = unit.positions();
    while (!stack.empty()) {
        if (const std::shared_ptr<position_t> position = stack.back().lock()) {
            return cell_square(position->x, position->z, unit.size());
        }
        stack.pop_back();
    }
    return unit.cell_area();
}

// Ring order comes before closeness to the target: a free cell in ring 1 wins over one in ring 2
// that lies nearer the aim. With false, the answered cell need not be free.
std::pair<horizontal_t<int>, bool> drop_cell(const unit_t& unit, horizontal_t<int> target, const unit_t& around) {
    if (placeable(unit, target)) return {target, true};

    const rect_t a = around.cell_area();
    const horizontal_t<float> c = around.center();
    horizontal_t<float> aim = c;
    const float dx = static_cast<float>(target.x) - c.x, dz = static_cast<float>(target.y) - c.y;
    if (dx != 0.0f || dz != 0.0f) {
        // Aim a little past the target and a degree round, so that cells at
        // equal distance on either side are not tied.
        const float d = std::sqrt(dx * dx + dz * dz) + 0.1f;
        const float theta = std::atan2(dz, dx) + 0.017453292f;
        // For centre (5, 5) and target (8, 5), d is 3.1 and the aim about (8.10, 5.05), so cell
        // (6, 6) is tried before (6, 4).
        aim = {c.x + d * std::cos(theta), c.y + d * std::sin(theta)};
    }

    struct candidate_t {
        horizontal_t<int> cell;
        float distance;
    };
    std::vector<candidate_t> ring;
    for (int32_t t = 1; t <= 8; ++t) {
        ring.clear();
        // Counted in 64 bits: a unit read from a damaged save may stand at
        // the edge of the 32-bit range, and ring cells past it do not exist.
        const int64_t x0 = int64_t{a.x0} - t, z0 = int64_t{a.z0} - t;
        // These ends are inclusive while a.x1 and a.z1 are exclusive, hence the - 1: a one-cell
        // area at (5, 5) has x1 = 6, so ring 1 runs from 4 to 6 and has 8 cells.
        const int64_t x1 = int64_t{a.x1} + t - 1, z1 = int64_t{a.z1} + t - 1;
        for (int64_t z = z0; z <= z1; ++z)
            for (int64_t x = x0; x <= x1; ++x) {
                // Keeps just the border of the square; the inside is the area itself and the
                // smaller rings, already tried.
                if (z != z0 && z != z1 && x != x0 && x != x1) continue;
                if (x < INT32_MIN || x > INT32_MAX || z < INT32_MIN || z > INT32_MAX) continue;
                const float ex = static_cast<float>(x) - aim.x, ez = static_cast<float>(z) - aim.y;
                ring.push_back({{static_cast<int32_t>(x), static_cast<int32_t>(z)}, ex * ex + ez * ez});
            }
        std::stable_sort(ring.begin(), ring.end(),
                         [](const candidate_t& p, const candidate_t& q) { return p.distance < q.distance; });
        for (const candidate_t& candidate : ring)
            if (placeable(unit, candidate.cell)) return {candidate.cell, true};
    }
    return {{a.x0, a.z0}, false};
}

// ---- Relinking after a restore -------------------------------------------------------

bool unit_t::relink_hug(const id_remap_t& remap) {
    // The ids are rewritten in place and the held unit is looked up in the system's map, so run
    // this once per restore, after the restored units are in that map.
    if (!own_hug_) return false;
    // Going on would make make_hug clear held_by and take this unit out of the link that already
    // holds it.
    if (!held_by_.expired()) return false;
    hug_t& hug = *own_hug_;
    // An id the restore did not renumber names no unit: left as it is it
    // could name a restored unit that took the same number.
    const auto translate = [&remap](int32_t id) {
        const auto it = remap.find(id);
        return it == remap.end() ? 0 : it->second;
    };
    hug.grabber.id = translate(hug.grabber.id);
    hug.held.id = translate(hug.held.id);
    if (hug.grabber.id == static_cast<int32_t>(id()) && system()) {
        const auto found = units_of(*system()).find(hug.held.id);
        if (found != units_of(*system()).end() && found->second) {
            // The reference hug may dangle after this call, since remake_hug replaces the link it
            // refers to.
            remake_hug(*found->second, *this);
            return true;
        }
    }
    own_hug_.reset();
    return false;
}

}  // namespace dunvel::battle::unit

namespace dunvel::battle {

std::shared_ptr<unit::unit_t> lock_weak_owner(const unit::hug_t& hug) { return hug.grabber.unit.lock(); }

std::shared_ptr<unit::hug_t> lock_weak_member(const unit::unit_t& unit) { return unit.held_by().lock(); }

}  // namespace dunvel::battle
