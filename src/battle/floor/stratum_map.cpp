/*
 * Builds the map of one dungeon floor from a generator's cell grid and tracks what has been
 * explored on it. The constructor derives rooms and exits, then corridors, graph and routes, each
 * step reading the results before it. The exploring methods change cell flags inside the generator
 * and share radar_stale_, which tells radar_record() to encode the saved record again. Restoring a
 * record swaps the generator's state but leaves the derived rooms, corridors and routes alone.
 */
#include "battle/floor/stratum_map.h"

#include "battle/floor/radar_record.h"
#include "battle/floor/stratum_grid.h"
#include "engine/log.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace dunvel::stratum {

namespace {

using ROGUE::CRogueMap;

// Takes 64 bits so that a coordinate plus a radius cannot wrap before it is clamped: 5 +
// 2147483647 gives 2147483647, not a negative number.
int clamp_int(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

implement_t::implement_t(draw::detail::container_t* draws, advancer::container_t* advancers,
                         const generate_t& generate)
    : draws_(draws), advancers_(advancers) {
    if (!generate) throw std::invalid_argument("floor map without a generating function");
    generator_ = std::make_unique<CRogueMap>();
    generate(*generator_);
    set_size();
    room_count_ = static_cast<uint32_t>(generator_->rooms.size());
    collect_rooms();

    // Needs the exits from collect_rooms; the graph then needs the corridors as well, and the
    // routes need the graph, so these steps cannot change places.
    const corridor_set_t found = walk_corridors(*generator_, room_exits_);
    for (const corridor_t& c : found) corridors_.emplace(std::make_pair(c.room_a, c.room_b), c);
    graph_ = build_graph(corridors_, room_exits_, cells());
    routes_ = route_graph_t(graph_, corridors_);

    generator_->BuildRadar(0, true);
}

// Defined here because the header only declares grid_caches_t, and unique_ptr needs the complete
// type to delete it.
implement_t::~implement_t() = default;

void implement_t::set_size() {
    // Negative generator sizes become 0 before the conversion to unsigned, where -1 would turn
    // into 4294967295.
    width_ = static_cast<uint32_t>(std::max(generator_->cellsW, 0));
    height_ = static_cast<uint32_t>(std::max(generator_->cellsH, 0));
    cell_count_ = width_ * height_;
    set_floor_size(width_, height_);
}

void implement_t::collect_rooms() {
    const cell_reader_t reader = cells();
    room_rects_.assign(room_count_, h_rect_t<int>{});
    room_exits_.assign(room_count_, {});
    // Every room's bounds (as GetRoomRect gives them) in one pass over the
    // cells rather than one pass a room.
    std::vector<h_rect_t<int>> bounds(room_count_, h_rect_t<int>{INT32_MAX, INT32_MAX, -1, -1});
    const auto& g = *generator_;
    for (int y = 0; y < g.cellsH; ++y)
        for (int x = 0; x < g.cellsW; ++x) {
            const int32_t room = g.cell_at(x, y).room;
            // Cells number rooms from 1 and the vectors count from 0, so room 1 goes to index 0.
            // Numbers below 1 or above the room count belong to no room here.
            if (room < 1 || static_cast<uint32_t>(room) > room_count_) continue;
            h_rect_t<int>& b = bounds[static_cast<size_t>(room - 1)];
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    for (uint32_t r = 0; r < room_count_; ++r) {
        const h_rect_t<int>& b = bounds[r];
        // The bounds are inclusive but the stored rectangle has exclusive ends: columns 3 to 5 are
        // kept as 3 and 6. A room without cells still has x1 at -1 and keeps its all-zero
        // rectangle.
        if (b.x1 >= 0) room_rects_[r] = {b.x0, b.y0, b.x1 + 1, b.y1 + 1};
        auto& exits = room_exits_[r];
        for (const auto& p : generator_->room_exits(static_cast<int>(r + 1))) {
            const grid_no n = reader.number({p.x, p.y});
            // Exits off the grid have no number and are dropped, so this list may be shorter than
            // the generator's.
            if (n != no_grid) exits.push_back(n);
        }
        std::sort(exits.begin(), exits.end());
    }
}

h_rect_t<int> implement_t::room_rect(uint32_t n) const { return n < room_count_ ? room_rects_[n] : h_rect_t<int>{}; }

const std::vector<grid_no>& implement_t::room_exits(uint32_t n) const {
    // Static, so that the reference returned for an unknown room stays valid after the call.
    static const std::vector<grid_no> none;
    return n < room_count_ ? room_exits_[n] : none;
}

route_t implement_t::find_route(grid_no from, grid_no to, std::span<const grid_no> blocked) const {
    return routes_.find_route(cells(), from, to, blocked);
}

// ---- Radar ---------------------------------------------------------------

std::vector<uint32_t> implement_t::flags_in(int x0, int y0, int x1, int y1) const {
    std::vector<uint32_t> out;
    const auto& g = *generator_;
    // Both ends are inclusive and clipped to the grid. With 10 columns, 7 to 11 shrinks to 7 to 9;
    // a rectangle wholly outside ends before it begins and gives an empty list.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g.cellsW - 1);
    y1 = std::min(y1, g.cellsH - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) out.push_back(g.cell_at(x, y).flags);
    return out;
}

// The bounds must be those of the earlier flags_in call, since the two lists match cells by
// position alone.
void implement_t::mark_stale_if_changed(const std::vector<uint32_t>& before, int x0, int y0, int x1, int y1) {
    if (flags_in(x0, y0, x1, y1) != before) radar_stale_ = true;
}

void implement_t::explore_cell(horizontal_t<int> p, int radius) {
    const grid_no n = cells().number(p);
    if (n == no_grid) return;
    // Every cell the reveal may touch is compared, not only the explored one:
    // a wider radius over an explored cell reveals new cells that the save
    // must not lose.
    const int x0 = clamp_int(int64_t{p.x} - radius), y0 = clamp_int(int64_t{p.y} - radius);
    const int x1 = clamp_int(int64_t{p.x} + radius), y1 = clamp_int(int64_t{p.y} + radius);
    std::vector<uint32_t> before;
    // An already stale record needs no proof of a change, so both snapshots are skipped. This one
    // must be taken before the trodden bit and SetSeen, or their changes would go unnoticed.
    if (!radar_stale_) before = flags_in(x0, y0, x1, y1);
    generator_->cells[static_cast<size_t>(n)].flags |= CRogueMap::kFlagTrodden;
    generator_->SetSeen(x0, y0, x1, y1);
    if (!radar_stale_) mark_stale_if_changed(before, x0, y0, x1, y1);
}

void implement_t::explore_cell(grid_no n, int radius) { explore_cell(cells().point(n), radius); }

void implement_t::explore_cells(std::span<const grid_no> list) {
    if (list.empty()) return;
    if (list.size() == 1) {
        explore_cell(list[0], 0);
        return;
    }
    const cell_reader_t reader = cells();
    auto explore = [&](grid_no n) {
        const horizontal_t<int> p = reader.point(n);
        if (p == no_cell_point) return false;
        // A reference, so the comparison below sees what SetSeen did to this cell as well as the
        // trodden bit.
        auto& flags = generator_->cells[static_cast<size_t>(n)].flags;
        const uint32_t before = flags;
        flags |= CRogueMap::kFlagTrodden;
        generator_->SetSeen(p.x, p.y, p.x, p.y);
        return flags != before;
    };
    size_t i = 0;
    // Changes are looked for only until the first one is found; the second loop goes on from the
    // same i without checking. If the second of five cells changes, i is 2 and the last three are
    // just explored.
    if (!radar_stale_) {
        while (i < list.size() && !radar_stale_)
            if (explore(list[i++])) radar_stale_ = true;
    }
    for (; i < list.size(); ++i) explore(list[i]);
    generator_->RedrawOpenMap();
}

void implement_t::enter_room(int n) {
    if (n == current_room_) return;
    // Stored before the rectangle lookup, so n counts as the current room even when GetRoomRect
    // fails. Going to -1 reveals nothing, but lets a return to the same room pass the check above.
    current_room_ = n;
    if (n == -1) return;
    int x0, y0, x1, y1;
    if (!generator_->GetRoomRect(n + 1, x0, y0, x1, y1)) return;
    const h_rect_t<int> r = n >= 0 ? room_rect(static_cast<uint32_t>(n)) : h_rect_t<int>{};
    std::vector<uint32_t> before;
    // room_rect has exclusive ends and flags_in inclusive ones, hence the - 1.
    if (!radar_stale_) before = flags_in(r.x0, r.y0, r.x1 - 1, r.y1 - 1);
    generator_->SetSeen(x0, y0, x1, y1);
    if (!radar_stale_) mark_stale_if_changed(before, r.x0, r.y0, r.x1 - 1, r.y1 - 1);
}

void implement_t::reset_radar() {
    for (auto& c : generator_->cells) c.flags = 0;
    generator_->RedrawOpenMap();
    radar_record_.clear();
    radar_stale_ = true;
    // Without this, entering the room that was current before the reset would return at once and
    // leave it hidden.
    current_room_ = -1;
}

void implement_t::reveal_all() {
    for (auto& c : generator_->cells) {
        // Tested before the bit is set, so a map that is already fully revealed does not cause
        // another encoding.
        if (!(c.flags & CRogueMap::kFlagRevealed)) radar_stale_ = true;
        c.flags |= CRogueMap::kFlagRevealed;
    }
    generator_->RedrawOpenMap();
}

// The reference is to a member, so a later encoding or reset_radar changes what the caller sees
// through it.
const std::vector<uint8_t>& implement_t::radar_record() {
    if (radar_stale_) {
        write_radar_record(*generator_, radar_record_);
        radar_stale_ = false;
    }
    return radar_record_;
}

bool implement_t::restore_generator(std::span<const uint8_t> record) {
    // Decoded into a local state first, so a record that is unreadable or has another grid size
    // leaves the generator as it was.
    radar_state_t s;
    std::string why;
    if (!read_radar_record(record, s, why)) {
        DV_LOG_ERROR << "radar record ignored: " << why << LOG::end_line;
        return false;
    }
    auto& g = *generator_;
    if (s.cellsW != g.cellsW || s.cellsH != g.cellsH) {
        DV_LOG_ERROR << "radar record ignored: its cell grid is " << s.cellsW << "x" << s.cellsH << ", the floor's "
                     << g.cellsW << "x" << g.cellsH << LOG::end_line;
        return false;
    }
    g.W = s.W;
    g.H = s.H;
    g.blocks = std::move(s.blocks);
    g.rooms = std::move(s.rooms);
    g.cells = std::move(s.cells);
    g.cellRooms = std::move(s.cellRooms);
    // The room count and exits are not derived again. Their cell numbers, x + y * width, still
    // point at the same places because the grid size was checked above.
    set_size();
    radar_stale_ = true;
    g.RedrawOpenMap();
    return true;
}

void implement_t::dump_grid() {
    generator_->Dump();
    DebugPrintA("grid        (%u,%u)", width_, height_);
    const cell_reader_t reader = cells();
    for (uint32_t y = 0; y < height_; ++y) {
        std::string line(8, ' ');
        for (uint32_t x = 0; x < width_; ++x) {
            const grid_no n = static_cast<grid_no>(x + y * width_);
            const auto& c = reader.at(n);
            const int room = reader.room_of(n);
            // The first match wins: a wall is drawn as # even inside a room, and a room's 0-based
            // number shows only on walkable cells.
            if (c.kind == CRogueMap::kCellWall) line += '#';
            else if (c.walkable == 0) line += 'X';
            else if (room >= 0) line += std::to_string(room);
            else line += ' ';
        }
        DebugPrintA("%s", line.c_str());
    }
}

bool create_floor_map(floor_holder_t& holder, draw::detail::container_t* draws, advancer::container_t* advancers,
                      const implement_t::generate_t& generate) {
    if (holder.map) return false;
    // The slot is assigned only after the constructor has finished, so an exception leaves it
    // null.
    holder.map = std::make_unique<implement_t>(draws, advancers, generate);
    return true;
}

bool restore_generator(floor_holder_t& holder, std::span<const uint8_t> record) {
    return holder.map ? holder.map->restore_generator(record) : false;
}

}  // namespace dunvel::stratum
