/*
 * Works out which cells a skill of the party's current leader would reach, aim at and hit, and
 * turns them into coloured floor layers, with an arrow for some aimed skills. `reach_preview` and
 * `aimed_reach_preview` first read the leader's view limit, then move units the leader cannot see
 * off their cells, and only then collect targets, so the collection does not meet those units
 * where they stand. `build_reach_preview` sorts the collected cells into focus, reach and target
 * sets and makes the drawable last, from the finished sets. Skill properties are read as raw bytes
 * at fixed offsets of the skill record.
 */
#include "battle/main/reach_preview.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_grid.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/rules/target_collector.h"
#include "engine/draw_tree.h"
#include "engine/hook_slot.h"
#include "engine/pre_shared.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace dunvel::battle {

namespace {

// A maker set here takes the place of `make_arrow` in `aimed_preview`; with none set the built-in
// line arrow is drawn.
dunvel::hook_slot<preview_arrow_maker_fn> arrow_maker{"battle/main/reach_preview.preview_arrow_maker"};

// Copies the bytes out, so a field may lie at an unaligned offset. Nothing is checked: offset plus
// the size of T must stay inside the record, and T must match the stored width.
template <class T> T skill_field(const info::skillinf_t& skill, size_t offset) {
    T value{};
    std::memcpy(&value, skill.data() + offset, sizeof(T));
    return value;
}

uint32_t first_action_word(const info::skillinf_t& s) { return skill_field<uint32_t>(s, 12); }
uint32_t second_action_word(const info::skillinf_t& s) { return skill_field<uint32_t>(s, 16); }
uint8_t flag_byte(const info::skillinf_t& s, size_t offset) { return skill_field<uint8_t>(s, offset); }

constexpr uint32_t kEveryCell = 0x220000F0, kEveryCellButOwn = 0x220000F5;

// Both words must match. A first word of 0x220000F5 with a second of 0x220000F6 passes; 0x220000F5
// in both fails, because the second list lacks it.
bool is_movement_skill(const info::skillinf_t& s) {
    const uint32_t first = first_action_word(s), second = second_action_word(s);
    return (first == kEveryCell || first == kEveryCellButOwn) &&
           (second == 0x220000F6 || second == 0x220000F7 || second == 0x220000FD || second == kEveryCell);
}

// Widens to 64 bits before subtracting, so far-off coordinates cannot overflow the difference. The
// `y` of a horizontal is the floor's z. From (1, 2) to (4, 6) the result is 9 + 16 = 25.
int64_t squared_distance(horizontal_t<int> a, horizontal_t<int> b) {
    const int64_t dx = int64_t(a.x) - b.x, dz = int64_t(a.y) - b.y;
    return dx * dx + dz * dz;
}

// A group without cells answers the largest value, so it loses this comparison to a group that has
// cells.
int64_t nearest_cell_distance(const logic::cells_t& cells, horizontal_t<int> from) {
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const logic::cell_t& c : cells) best = std::min(best, squared_distance({c.x, c.y}, from));
    return best;
}

// The area cells of a rectangle as grid numbers on the floor.
void add_area_cells(const unit::rect_t& area, std::vector<stratum::grid_no>& out) {
    // The upper edges are exclusive: an area from (3, 4) to (5, 6) gives the four cells with x 3
    // to 4 and z 4 to 5. Cells without a grid number are dropped.
    for (int32_t z = area.z0; z < area.z1; ++z)
        for (int32_t x = area.x0; x < area.x1; ++x)
            if (const stratum::grid_no n = stratum::to_grid_no({x, z}); n != stratum::no_grid) out.push_back(n);
}

void sort_unique(std::vector<stratum::grid_no>& cells) {
    // Grid numbers grow with the row, then the column: their order is (y, x).
    std::sort(cells.begin(), cells.end());
    // `unique` only removes equal neighbours, so the sort must come first. `build_reach_preview`
    // also relies on the sorted order for its binary search.
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// Null when there is no floor or the floor has no map yet. The pointer is borrowed from the
// floor's owner, so it must not be kept beyond the call.
stratum::implement_t* floor_map(system_t& system) {
    return floor_map_of(system) && floor_map_of(system)->map ? floor_map_of(system)->map.get() : nullptr;
}

// Without a map there is nothing to ask, and any valid grid number counts as walkable.
bool walkable(system_t& system, stratum::grid_no n) {
    if (stratum::implement_t* map = floor_map(system)) return map->cell(n).walkable != 0;
    return n != stratum::no_grid;
}

// A line drawn over the floor from its own world points.
class arrow_line_t : public stratum::unique_source_t<2>, public stratum::implement_t::base_line_t<2> {
public:
    // Bases are built in the order they are declared, so the point source must stay first: the
    // line base is handed `source_points_` and needs it already constructed.
    arrow_line_t(stratum::implement_t& map, stratum::point_list_t points, const options_t& options)
        : unique_source_t<2>(std::move(points)), base_line_t<2>(map, source_points_, options) {}
};

std::shared_ptr<arrow_line_t> make_arrow(stratum::implement_t& map, const arrow_t& arrow) {
    // The shaft, then the two strokes of the head, folded back from the tip.
    D3DXVECTOR3 along = arrow.end - arrow.start;
    const float length = std::sqrt(along.x * along.x + along.z * along.z);
    // With start and end at the same place the division is skipped; the direction stays zero and
    // both head strokes collapse onto the tip.
    if (length > 0.0f) along /= length;
    const D3DXVECTOR3 side(-along.z, 0.0f, along.x);
    const float head = arrow.head;
    // The points go in pairs, one pair for each of three segments. For a shaft from (0, 0) to (10,
    // 0) in x and z with a head of 3.75, the strokes run from the tip to (6.25, 2.25) and (6.25,
    // -2.25).
    stratum::point_list_t points = {arrow.start, arrow.end, arrow.end, arrow.end - along * head + side * head * 0.6f,
                                    arrow.end, arrow.end - along * head - side * head * 0.6f};
    // Puts the whole arrow at one height, whatever heights the end points carried.
    for (D3DXVECTOR3& p : points) p.y = 0.25f;
    arrow_line_t::options_t options;
    options.colour = 0xFFFFFFFF;
    options.width = std::max(1.0f, 3.0f * arrow.scale);
    auto made = pre_shared::make<arrow_line_t>(map, std::move(points), options);
    if (draw::container_t* draws = map.draw_container()) {
        // The pointer shares ownership with `made` but points at its draw node base, so the
        // container keeps the whole line alive.
        draws->push(std::shared_ptr<draw::node_t>(made, static_cast<draw::node_t*>(made.get())));
        if (made->strong_drawer()) draws->push(made->strong_drawer());
        if (made->faint_drawer()) draws->push(made->faint_drawer());
    }
    return made;
}

// Without a map the drawable is still returned, only with no layers. The cell sets must be final
// by now, since the layers are made from them here.
std::shared_ptr<preview_drawable_t> make_drawable(system_t& system, const preview_result_t& r) {
    auto drawable = std::make_shared<preview_drawable_t>();
    stratum::implement_t* map = floor_map(system);
    if (!map) return drawable;
    drawable->layers.push_back(map->grid_line_drawer());
    drawable->layers.push_back(map->grid_points_draw(r.reach, kPreviewReachColour));
    drawable->layers.push_back(map->grid_points_draw(r.focus, kPreviewFocusColour));
    drawable->layers.push_back(map->grid_boxes(r.targets, kPreviewTargetColour));
    return drawable;
}

}  // namespace

preview_arrow_maker_fn set_preview_arrow_maker(preview_arrow_maker_fn maker) { return arrow_maker.set(maker); }

// No value means that nothing needs filtering by view, or that there is no leader; callers skip
// the view tests then.
std::optional<view_limit_t> leader_view_limit(system_t& system) {
    const std::shared_ptr<unit::player_unit_t> leader = party_of(system).current_player_unit();
    if (!leader) return std::nullopt;
    view_limit_t limit;
    const unit::rect_t& area = leader->cell_area();
    if (stratum::implement_t* map = floor_map(system)) limit.room = map->room_of_cell(stratum::to_grid_no({area.x0, area.z0}));
    // The range record's flag is the view flag: set, the leader sees only its range.
    const unit::range_limit_t range = leader->range_limit();
    limit.view = {range.limit, range.unlimited};
    // Only a leader inside a room and without the range flag goes unlimited. Room 2 with the flag
    // clear gives no limit; room -1 with the flag clear still gives one, so the room test in
    // `within_view` applies.
    if (limit.room >= 0 && !limit.view.limited) return std::nullopt;
    return limit;
}

bool within_view(const unit::unit_t& leader, const unit::unit_t& other, const view_limit_t& limit) {
    return logic::in_view(leader, other, limit.room, limit.view);
}

// Moves units the leader cannot see to a far-off square, keeping their real areas for
// `restore_hidden_units`. Two skill flags choose the candidates, and the first wins: bit 0x20 of
// byte 82 takes units whose side byte is 0, bit 0x08 of byte 83 those whose lowest side bit is
// clear. A side byte of 2 is thus a candidate under the second flag but not the first.
hidden_units_t::hidden_units_t(system_t& system, const info::skillinf_t& skill,
                               const std::optional<view_limit_t>& limit) {
    const std::shared_ptr<unit::player_unit_t> leader = party_of(system).current_player_unit();
    if (!limit || !leader || !skill) return;
    const bool outsiders = (flag_byte(skill, 82) & 0x20) != 0;
    const bool walkers = !outsiders && (flag_byte(skill, 83) & 0x08) != 0;
    if (!outsiders && !walkers) return;
    for (const auto& [id, unit] : units_of(system)) {
        if (!unit || unit == leader) continue;
        const bool candidate = outsiders ? unit->side_byte() == 0 : (unit->side_byte() & 0x01) == 0;
        if (!candidate || within_view(*leader, *unit, *limit)) continue;
        // Must be a copy: `restore_area` below changes the unit's own area, and a reference would
        // save the far-off one.
        const unit::rect_t area = unit->cell_area();
        saved_.push_back({unit, area});
        const int32_t size = unit->size();
        // The square keeps the unit's size, and its x0 is the mark by which `build_reach_preview`
        // recognises a unit that was moved away.
        unit->restore_area({kHiddenCoordinate, kHiddenCoordinate, kHiddenCoordinate + size, kHiddenCoordinate + size});
    }
}

// A unit that has gone in the meantime is skipped. Clearing the list makes a second call do
// nothing, so it cannot put units back on outdated cells.
void hidden_units_t::restore_hidden_units() {
    for (const saved_t& s : saved_)
        if (const std::shared_ptr<unit::unit_t> unit = s.unit.lock()) unit->restore_area(s.area);
    saved_.clear();
}

// Unaimed, all cells go to `focus` and `reach` stays empty. Aimed, `focus` holds the aim cell, or
// a path skill's cells, and `reach` the remaining output. Without a leader or skill the result
// comes back untouched, before a drawable is made. A given `limit` also filters the aim and target
// cells.
preview_result_t build_reach_preview(system_t& system, const info::skillinf_t& skill, int32_t item_id, bool aimed,
                                     const std::optional<view_limit_t>& limit) {
    preview_result_t result;
    const std::shared_ptr<unit::player_unit_t> leader = party_of(system).current_player_unit();
    if (!leader || !skill) return result;
    const unit::rect_t& own = leader->cell_area();
    const horizontal_t<int> origin{own.x0, own.z0};

    // 2. The target groups.
    logic::targets_t targets;
    if ((flag_byte(skill, 84) & 0x80) != 0) {
        uint32_t action = second_action_word(skill);
        // These three action words are collected as `kEveryCell`; the random holder's key is the
        // replaced word, not the one stored in the skill.
        if (action == 0x220000F6 || action == 0x220000F7 || action == 0x220000FD) action = kEveryCell;
        logic::rng_holder_t rng(action != 0);
        rng.key = action;
        targets = logic::collect_targets(skill, {}, (flag_byte(skill, 84) & 0x40) != 0, *leader, leader->dir(), true,
                                         false, false, rng);
    } else {
        targets = logic::collect_command_targets(skill, *leader, leader->dir());
    }
    std::vector<logic::reach_t>& groups = targets.reaches;

    // 3. Movement skills reach the cells of every unit they could land by.
    std::vector<stratum::grid_no> reach_list;
    // Must run before the nearest-group step, which throws the other groups away: a movement skill
    // shows the cells around all collected units.
    if (is_movement_skill(skill))
        for (const logic::reach_t& group : groups)
            for (const auto& unit : group.units)
                if (unit) add_area_cells(unit->cell_area(), reach_list);
    sort_unique(reach_list);

    // 4. The nearest group alone, when the collector aimed at the nearest.
    if ((targets.flags[0] != 0) && groups.size() >= 2) {
        size_t best = 0;
        // Compared in order: near corner, far corner, then nearest cell. From (5, 5), a group
        // whose area starts at (5, 7) scores 4 and beats one starting at (8, 5) with 9; the later
        // values only break ties, and on a full tie the earlier group stays.
        const auto key = [&](const logic::reach_t& g) {
            return std::array<int64_t, 3>{squared_distance({g.area.x0, g.area.z0}, origin),
                                          squared_distance({g.area.x1, g.area.z1}, origin),
                                          nearest_cell_distance(g.cells, origin)};
        };
        for (size_t i = 1; i < groups.size(); ++i)
            if (key(groups[i]) < key(groups[best])) best = i;
        // Moved out before the clear, which would otherwise destroy it.
        logic::reach_t kept = std::move(groups[best]);
        groups.clear();
        groups.push_back(std::move(kept));
    }

    std::vector<stratum::grid_no>& focus = result.focus;
    std::vector<stratum::grid_no>& target_cells = result.targets;
    std::vector<stratum::grid_no> aimed_out;
    std::vector<stratum::grid_no>& out = aimed ? aimed_out : focus;
    const bool path_skill = (flag_byte(skill, 83) & 0x08) != 0;
    if (!path_skill) {
        // Only a single group contributes its own cells; with several left, the output is the
        // movement cells alone.
        if (groups.size() == 1 && !groups.front().cells.empty()) {
            const logic::reach_t& group = groups.front();
            // The aim is the cell nearest the leader that is both covered by a visible unit and
            // among the group's cells. With the leader at (3, 3) and a unit on (4, 3) and (5, 3),
            // both reached, the distances are 1 and 4 and the aim is (4, 3). If no cell qualifies,
            // the aim is not set.
            if (aimed && !group.units.empty()) {
                int64_t best = std::numeric_limits<int64_t>::max();
                for (const auto& unit : group.units) {
                    if (!unit || (limit && !within_view(*leader, *unit, *limit))) continue;
                    const unit::rect_t& a = unit->cell_area();
                    for (int32_t z = a.z0; z < a.z1; ++z)
                        for (int32_t x = a.x0; x < a.x1; ++x) {
                            const bool reached = std::any_of(group.cells.begin(), group.cells.end(),
                                                             [&](const logic::cell_t& c) { return c.x == x && c.y == z; });
                            const int64_t d = squared_distance({x, z}, origin);
                            if (reached && d < best) {
                                best = d;
                                result.aim = stratum::to_grid_no({x, z});
                            }
                        }
                }
            }
            for (const logic::cell_t& c : group.cells)
                if (const stratum::grid_no n = stratum::to_grid_no({c.x, c.y}); walkable(system, n)) out.push_back(n);
            if (!group.units.empty()) {
                if (result.aim != stratum::no_grid) focus.push_back(result.aim);
                if ((flag_byte(skill, 82) & 0x20) == 0) {
                    for (const auto& unit : group.units) {
                        // Units moved away by `hidden_units_t` may still be listed in a group;
                        // their far-off areas must not become target cells.
                        if (!unit || !unit->alive() || unit->cell_area().x0 >= kHiddenCoordinate) continue;
                        if (limit && !within_view(*leader, *unit, *limit)) continue;
                        add_area_cells(unit->cell_area(), target_cells);
                    }
                }
            }
        }
        out.insert(out.end(), reach_list.begin(), reach_list.end());
    } else if (!reach_list.empty()) {
        // A path skill writes to `focus` in both modes and leaves `aimed_out` empty, so its
        // `reach` is empty even when aimed.
        std::vector<stratum::grid_no> ordered = reach_list;
        std::stable_sort(ordered.begin(), ordered.end(), [&](stratum::grid_no a, stratum::grid_no b) {
            return squared_distance(stratum::from_grid_no(a), origin) < squared_distance(stratum::from_grid_no(b), origin);
        });
        focus = std::move(ordered);
    }

    // 7. The reach set is what the output holds beyond the focus.
    std::vector<stratum::grid_no>& o = aimed ? aimed_out : focus;
    std::vector<stratum::grid_no> all = o;
    sort_unique(all);
    sort_unique(focus);
    sort_unique(target_cells);
    if (aimed) {
        // The search needs `focus` sorted, as done just above. An output of 12, 13 and 14 with a
        // focus of 13 leaves 12 and 14 to reach.
        for (const stratum::grid_no n : all)
            if (!std::binary_search(focus.begin(), focus.end(), n)) result.reach.push_back(n);
    } else {
        // Unaimed, the output is the focus set itself: nothing is left to reach beyond it.
        result.reach.clear();
    }

    // 9. Whether the cells reach below the leader's row.
    const auto below = [&](stratum::grid_no n) { return stratum::from_grid_no(n).y > origin.y + 1; };
    result.downward = std::any_of(result.reach.begin(), result.reach.end(), below) ||
                      std::any_of(focus.begin(), focus.end(), below);
    (void)item_id;
    result.drawable = make_drawable(system, result);
    return result;
}

// The length comes from the integer at offset 32, adjusted by direction; a weight (offset 52) of
// size below 1 gives a short, capped line. A length field of 5 with weight 0.5 in direction 4
// gives 4.1, capped to 3.75; with weight 2 it gives 4.85 * 1.2 = 5.82.
arrow_t aimed_arrow(const info::skillinf_t& skill, horizontal_t<int> cell, int32_t dir) {
    arrow_t arrow;
    const horizontal_t<int> offset = stratum::dir_offset(dir);
    const float weight = skill_field<float>(skill, 52);
    const float w = std::fabs(weight);
    const bool short_line = w < 1.0f;
    float length = static_cast<float>(skill_field<int32_t>(skill, 32)) - (short_line ? 0.9f : 0.15f);
    switch (dir) {
    case 0: length = short_line ? std::min(length, 4.0f) : length * 0.8f; break;
    case 1: case 7: if (short_line) length = std::min(length, 4.0f); break;
    case 3: case 5: if (short_line) length = std::min(length, 3.75f); break;
    case 4: length = short_line ? std::min(length, 3.75f) : length * 1.2f; break;
    default: break;
    }
    // `t` counts multiples of the direction's offset from the cell, so the arrow starts 0.35 of a
    // step away from it.
    const auto at = [&](float t) {
        return stratum::point_to_world({static_cast<float>(cell.x) + static_cast<float>(offset.x) * t,
                                        static_cast<float>(cell.y) + static_cast<float>(offset.y) * t});
    };
    arrow.start = at(0.35f);
    arrow.end = at(length);
    arrow.head = 5.0f * (short_line ? 0.75f : 1.5f);
    // Weight 8 gives 4 and weight 0 the floor of 0.01. A negative weight makes `pow` return NaN,
    // which `max` in this argument order turns into 0.01; the check below catches infinity.
    arrow.scale = std::max(0.01f, static_cast<float>(std::pow(static_cast<double>(weight), 2.0 / 3.0)));
    if (!std::isfinite(arrow.scale)) arrow.scale = 0.01f;
    return arrow;
}

// Adds the arrow only for skills of action kind 1; the others keep the plain aimed preview.
preview_result_t aimed_preview(system_t& system, const info::skillinf_t& skill, int32_t item_id,
                               const std::optional<view_limit_t>& limit) {
    preview_result_t result = build_reach_preview(system, skill, item_id, true, limit);
    const std::shared_ptr<unit::player_unit_t> leader = party_of(system).current_player_unit();
    if (!leader || !skill || skill.action_kind() != 1) return result;
    const int32_t dir = leader->dir();
    const unit::rect_t& own = leader->cell_area();
    const arrow_t arrow = aimed_arrow(skill, {own.x0, own.z0}, dir);
    if (stratum::implement_t* map = floor_map(system); map && result.drawable) {
        // The head size is the arc's height: a short line rises less.
        if (const preview_arrow_maker_fn maker = arrow_maker.get())
            result.drawable->layers.push_back(maker(layer_of(system), arrow.start, arrow.end, arrow.head));
        else
            result.drawable->layers.push_back(make_arrow(*map, arrow));
    }
    // These directions count as downward even when no previewed cell lies two rows below the
    // leader.
    if (dir == 3 || dir == 4 || dir == 5) result.downward = true;
    return result;
}

preview_result_t reach_preview(system_t& system, const info::skillinf_t& skill) {
    const std::optional<view_limit_t> limit = leader_view_limit(system);
    // Needs the limit read above, and is a named local so that it lives until the build has
    // returned; a temporary would be gone before the targets are collected.
    hidden_units_t hidden(system, skill, limit);
    return build_reach_preview(system, skill, 0, false, limit);
}

preview_result_t aimed_reach_preview(system_t& system, const info::skillinf_t& skill, int32_t item_id) {
    const std::optional<view_limit_t> limit = leader_view_limit(system);
    hidden_units_t hidden(system, skill, limit);
    return aimed_preview(system, skill, item_id, limit);
}

// Marks only the first corner cell of the leader's area, in the focus colour. Null without a
// leader or a map.
std::shared_ptr<void> leader_cell_overlay(system_t& system) {
    const std::shared_ptr<unit::player_unit_t> leader = party_of(system).current_player_unit();
    stratum::implement_t* map = floor_map(system);
    if (!leader || !map) return nullptr;
    const unit::rect_t& own = leader->cell_area();
    return map->grid_points_draw({stratum::to_grid_no({own.x0, own.z0})}, kPreviewFocusColour);
}

}  // namespace dunvel::battle
