// The corridor walk and the route search written the plain recursive way,
// exactly as they are defined: the walk tries every distinct walk from an
// exit, the search relaxes depth first by recursion. The floor map's own
// versions must give the same results; these are the reference they are
// compared against (they are slow on corridor loops, which is why the map
// does not use them).
#pragma once

#include "battle/floor/stratum_routes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace routeref {

using namespace dunvel;
using namespace dunvel::stratum;

// State of one search from a single exit: walk holds the cells from the start to the current one,
// and steps the directed moves already used, which bounds the recursion on loops. A cell may recur
// in a walk; a move may not.
struct walker {
    const cell_reader_t& cells;
    int room;
    grid_no start;
    corridor_set_t& out;
    std::vector<grid_no> walk;
    std::set<std::pair<grid_no, grid_no>> steps;

    // Stores the walk in one fixed direction, so walking a corridor from either end gives the same
    // cell order. A walk from room 3 into room 1 is reversed and stored as rooms 1 and 3. Within
    // one room the end with the smaller y, then x, comes first; a dead end (-1) keeps its walked
    // order.
    void record(int other) {
        corridor_t c;
        const horizontal_t<int> first = cells.point(walk.front()), last = cells.point(walk.back());
        const bool forward = other < 0 || room < other ||
                             (room == other && (first.y < last.y || (first.y == last.y && first.x < last.x)));
        c.room_a = forward ? room : other;
        c.room_b = forward ? other : room;
        c.cells = walk;
        if (!forward) std::reverse(c.cells.begin(), c.cells.end());
        c.cell_a = c.cells.front();
        c.cell_b = c.cells.back();
        c.sorted = c.cells;
        std::sort(c.sorted.begin(), c.sorted.end());
        out.insert(std::move(c));
    }

    void go(horizontal_t<int> cur, horizontal_t<int> prev) {
        static constexpr horizontal_t<int> dirs[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        const grid_no here = cells.number(cur);
        walk.push_back(here);
        // Restored on return, so moves made below this cell don't bar the caller's other
        // directions.
        const auto saved = steps;
        bool opened = false;
        for (const auto& d : dirs) {
            const horizontal_t<int> next{cur.x + d.x, cur.y + d.y};
            if (next == prev) continue;
            const grid_no n = cells.number(next);
            const int r = cells.room_of(n);
            if (r >= 0) {
                // The start borders its own room, so a room next to it yields no corridor but
                // still counts as an opening.
                if (here != start) record(r);
                opened = true;
            } else if (cells.at(next).kind != ROGUE::CRogueMap::kCellWall) {
                // The pair is destination, then origin. A repeated move ends this branch without a
                // record, and opened is still set so that it isn't taken for a dead end.
                if (steps.insert({n, here}).second) go(next, cur);
                opened = true;
            }
        }
        if (!opened) record(-1);
        steps = saved;
        walk.pop_back();
    }
};

inline corridor_set_t walk_corridors(const ROGUE::CRogueMap& map, const std::vector<std::vector<grid_no>>& exits) {
    const cell_reader_t cells(map);
    corridor_set_t out;
    for (size_t i = 0; i < exits.size(); ++i) {
        for (grid_no e : exits[i]) {
            walker w{cells, static_cast<int>(i), e, out, {}, {}};
            // The index into exits serves as the room number.
            w.go(cells.point(e), no_cell_point);
        }
    }
    return out;
}

struct entry_t {
    grid_no pred = -1;
    int32_t dist = 0xFFFFFF;
};

// Lowers distances outward from cur. Only a strictly shorter distance recurses, so the first of
// equally long routes keeps its pred.
inline void relax(const graph_t& graph, std::map<grid_no, entry_t>& table, grid_no cur) {
    const auto node = graph.find(cur);
    if (node == graph.end()) return;
    for (const auto& [next, edge] : node->second) {
        entry_t& e = table[next];
        const int32_t d = table[cur].dist + edge.cost;
        if (d < e.dist) {
            e.dist = d;
            e.pred = cur;
            relax(graph, table, next);
        }
    }
}

// Joins a cell that isn't yet a node to corridor ends: a corridor cell to both ends of each
// corridor holding it, a room cell to its room's ends, a wall cell to nothing.
inline void link_cell(graph_t& graph, const corridor_map_t& corridors, const cell_reader_t& cells, grid_no cell) {
    if (graph.count(cell)) return;
    const horizontal_t<int> p = cells.point(cell);
    auto link = [&](grid_no end) {
        const horizontal_t<int> q = cells.point(end);
        // Manhattan distance, at least 1: (2,3) to (5,1) costs 5.
        const int32_t cost = std::max(1, std::abs(p.x - q.x) + std::abs(p.y - q.y));
        add_edge(graph, cell, end, cost, nullptr);
        add_edge(graph, end, cell, cost, nullptr);
    };
    const int room = cells.room_of(cell);
    const bool corridor = room < 0 && cells.at(cell).kind != ROGUE::CRogueMap::kCellWall;
    for (const auto& [key, c] : corridors) {
        if (c.room_a == c.room_b) continue;
        if (corridor) {
            if (std::binary_search(c.sorted.begin(), c.sorted.end(), cell)) {
                link(c.cell_a);
                link(c.cell_b);
            }
        } else if (room >= 0) {
            if (c.room_a == room) link(c.cell_a);
            if (c.room_b == room) link(c.cell_b);
        }
    }
}

inline route_t find_route(const graph_t& source, const corridor_map_t& corridors, const cell_reader_t& cells,
                          grid_no from, grid_no to, std::span<const grid_no> blocked) {
    const int rf = cells.room_of(from);
    // Within one room the route is direct, and blocked cells are not consulted.
    if (rf >= 0 && rf == cells.room_of(to)) return {from, to};
    graph_t graph = source;
    for (grid_no b : blocked) {
        for (auto node = graph.begin(); node != graph.end();) {
            auto& edges = node->second;
            bool removed = false;
            for (auto e = edges.begin(); e != edges.end();) {
                const auto* list = e->second.corridor;
                // Edges without a cell list are never removed by a blocked cell.
                if (list && std::binary_search(list->begin(), list->end(), b)) {
                    e = edges.erase(e);
                    removed = true;
                } else {
                    ++e;
                }
            }
            // Only nodes emptied here go, which lets link_cell join such a cell anew.
            if (removed && edges.empty()) node = graph.erase(node);
            else ++node;
        }
    }
    link_cell(graph, corridors, cells, from);
    link_cell(graph, corridors, cells, to);
    std::map<grid_no, entry_t> table;
    for (const auto& [n, edges] : graph) table[n] = entry_t{};
    table[from] = entry_t{};
    // Set after the entry of from, which would otherwise reset it when both are the same cell.
    // Searching from the target makes each pred point towards it, so the route reads off in order.
    table[to].dist = 0;
    relax(graph, table, to);
    route_t route;
    for (grid_no c = from; c != -1; c = table[c].pred) route.push_back(c);
    // An unreached from has pred -1, leaving only itself in the route, which becomes an empty
    // result.
    if (route.empty() || route.back() != to) return {};
    return route;
}

}  // namespace routeref
