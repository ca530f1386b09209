/*
 * Turns a text picture into the cell grid, room rectangles and block row of a `CRogueMap`. Cells
 * are numbered x + y * width throughout, with the width taken from the first row. `fill_ascii_map`
 * checks that the rows are equally long, then writes the cells, measures each room and hands its
 * exits to the sides of its block. `ascii_generator` wraps that work in a function that can be
 * called later.
 */
#include "support/ascii_map.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

using dunvel::stratum::grid_no;
using ROGUE::CRogueMap;

namespace {

int width_of(const ascii_rows& rows) { return rows.empty() ? 0 : static_cast<int>(rows.front().size()); }

// The highest room named plus one, whether by digit or exit letter. A picture with only '0' and
// '2' gives 3, and room 1 has no cells.
int room_count(const ascii_rows& rows) {
    int count = 0;
    for (const auto& row : rows)
        for (char c : row) {
            if (c >= '0' && c <= '9') count = std::max(count, c - '0' + 1);
            if (c >= 'a' && c <= 'j') count = std::max(count, c - 'a' + 1);
        }
    return count;
}

}  // namespace

grid_no ascii_cell(const ascii_rows& rows, int x, int y) { return x + y * width_of(rows); }

// Scans from the top row down and left to right, so the result is the lowest matching cell number.
grid_no ascii_find(const ascii_rows& rows, char c) {
    for (size_t y = 0; y < rows.size(); ++y) {
        const auto x = rows[y].find(c);
        if (x != std::string::npos) return ascii_cell(rows, static_cast<int>(x), static_cast<int>(y));
    }
    return -1;
}

std::vector<std::vector<grid_no>> ascii_exits(const ascii_rows& rows) {
    std::vector<std::vector<grid_no>> exits(static_cast<size_t>(room_count(rows)));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            if (c >= 'a' && c <= 'j')
                exits[static_cast<size_t>(c - 'a')].push_back(ascii_cell(rows, static_cast<int>(x), static_cast<int>(y)));
        }
    // This order decides which side of the block each exit takes in `fill_ascii_map`.
    for (auto& e : exits) std::sort(e.begin(), e.end());
    return exits;
}

// Uneven rows throw before the map is touched. An unknown character or a fifth exit throws midway,
// leaving the map partly filled.
void fill_ascii_map(CRogueMap& map, const ascii_rows& rows) {
    const int w = width_of(rows), h = static_cast<int>(rows.size());
    for (const auto& row : rows)
        if (static_cast<int>(row.size()) != w) throw std::invalid_argument("ascii map rows differ in length");
    const int rooms = room_count(rows);

    map.cellsW = w;
    map.cellsH = h;
    map.cells.assign(static_cast<size_t>(w * h), CRogueMap::Cell());
    map.cellRooms.assign(static_cast<size_t>(rooms), CRogueMap::Rect{});
    // The bounds start inside out, so a room's first cell replaces all four. An `x1` still at -1
    // means the room has no cells.
    std::vector<int> x0(static_cast<size_t>(rooms), w), y0(static_cast<size_t>(rooms), h), x1(static_cast<size_t>(rooms), -1),
        y1(static_cast<size_t>(rooms), -1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            CRogueMap::Cell& cell = map.cells[static_cast<size_t>(x + y * w)];
            if (c >= '0' && c <= '9') {
                const int r = c - '0';
                cell.block = r;
                cell.kind = CRogueMap::kCellRoom;
                // Rooms are stored from 1 but blocks from 0: '3' gives block 3 and room 4.
                cell.room = r + 1;
                cell.walkable = 1;
                const auto i = static_cast<size_t>(r);
                x0[i] = std::min(x0[i], x);
                y0[i] = std::min(y0[i], y);
                x1[i] = std::max(x1[i], x);
                y1[i] = std::max(y1[i], y);
            } else if (c == '.' || (c >= 'a' && c <= 'j')) {
                // An exit letter makes the same cell as '.'; its link to the room is kept only in
                // the block sides set below.
                cell.kind = CRogueMap::kCellPassage;
                cell.room = -1;
                cell.walkable = 1;
            } else if (c == 'x') {
                cell.kind = CRogueMap::kCellPassage;
                cell.room = -1;
            } else if (c != '#') {
                throw std::invalid_argument(std::string("unknown ascii map cell '") + c + "'");
            }
        }
    }
    // Both edges count, so columns 2 to 5 give a width of 4. A room without cells keeps its zero
    // rectangle.
    for (size_t i = 0; i < static_cast<size_t>(rooms); ++i)
        if (x1[i] >= 0) map.cellRooms[i] = {x0[i], y0[i], x1[i] - x0[i] + 1, y1[i] - y0[i] + 1};

    // A picture without rooms still gets one block, which stays `kEmpty`.
    map.W = std::max(rooms, 1);
    map.H = 1;
    map.blocks.assign(static_cast<size_t>(map.W), CRogueMap::Block(CRogueMap::kEmpty, -1));
    map.rooms.clear();
    const auto exits = ascii_exits(rows);
    for (int r = 0; r < rooms; ++r) {
        CRogueMap::Block& b = map.blocks[static_cast<size_t>(r)];
        b = CRogueMap::Block(CRogueMap::kRoom, r + 1);
        const auto& list = exits[static_cast<size_t>(r)];
        if (list.size() > 4) throw std::invalid_argument("an ascii map room has more than four exits");
        // Exits take sides by list position, not by the direction they face, and the remaining
        // sides are closed.
        for (int d = 0; d < 4; ++d) {
            if (d < static_cast<int>(list.size())) {
                b.side[d] = CRogueMap::kPassage;
                // Undoes the cell numbering: with a width of 10, cell 23 becomes {3, 2}.
                b.tip[d] = {list[static_cast<size_t>(d)] % w, list[static_cast<size_t>(d)] / w};
            } else {
                b.side[d] = CRogueMap::kSideClosed;
            }
        }
        // This rectangle is in blocks, not cells: column `r` of the single row, one block in size.
        map.rooms.push_back({r, 0, 1, 1});
    }
}

// The returned function owns its rows, so it can outlive the caller's picture and draws the same
// map on each call.
dunvel::stratum::implement_t::generate_t ascii_generator(ascii_rows rows) {
    return [rows = std::move(rows)](CRogueMap& map) { fill_ascii_map(map, rows); };
}

}  // namespace testsupport
