// Corridors and routes of a floor: the corridors that lead away from every
// room exit, the weighted graph of exit cells they make together with the
// rooms, and the route search over that graph.
//
// A corridor cell is a cell that is neither a wall nor in a room. A corridor
// record runs from one room's exit to another room (or to a dead end) along
// one walk through the corridor cells; every distinct walk is found, so a
// loop of corridors gives one record for each way around it, and the same
// corridor found along the same cells from the same end is kept once.
//
// The graph's nodes are cells; an edge carries a cost (cells walked, or the
// distance across a room) and, for a corridor edge, the corridor's sorted
// cells, so that a route can avoid blocked cells. A route is the list of node
// cells from its start to its goal.
//
// Everything here works on the generator's cell grid as given (its own width
// and height). Neither the walk nor the search recurses, so a corridor of any
// length is fine; and the walk skips every branch whose state it has met
// before, so loops of corridors cost one pass per distinct state of the walk
// rather than one per order of going round them.
#pragma once

#include "battle/floor/rogue_map.h"
#include "battle/floor/stratum_geometry.h"

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace dunvel::stratum {

struct corridor_t {
    int32_t room_a = -1;  // room_a <= room_b for two rooms
    int32_t room_b = -1;  // -1: the corridor ends in a dead end
    grid_no cell_a = -1;
    grid_no cell_b = -1;
    std::vector<grid_no> cells;   // in walk order from the A end to the B end
    std::vector<grid_no> sorted;  // the same cells, ascending
    friend bool operator==(const corridor_t&, const corridor_t&) = default;
};

// The order that merges a corridor found twice along the same cells: room B,
// room A, cell B, cell A, then the sorted cells.
struct corridor_order {
    bool operator()(const corridor_t& a, const corridor_t& b) const;
};
using corridor_set_t = std::set<corridor_t, corridor_order>;
using corridor_map_t = std::multimap<std::pair<int32_t, int32_t>, corridor_t>;

struct edge_t {
    int32_t cost = 0;
    const std::vector<grid_no>* corridor = nullptr;  // a corridor's sorted cells, or none across a room
    friend bool operator==(const edge_t&, const edge_t&) = default;
};
using edges_t = std::map<grid_no, edge_t>;
using graph_t = std::map<grid_no, edges_t>;
using route_t = std::vector<grid_no>;

// Reads the generator's cells; outside the grid, the default wall cell
// {-1, wall, room -1}.
class cell_reader_t {
public:
    explicit cell_reader_t(const ROGUE::CRogueMap& map) : map_(&map) {}
    const ROGUE::CRogueMap::Cell& at(horizontal_t<int> p) const;
    const ROGUE::CRogueMap::Cell& at(grid_no n) const { return at(point(n)); }
    grid_no number(horizontal_t<int> p) const;
    horizontal_t<int> point(grid_no n) const;
    // The 0-based room of a cell, -1 when it is in none.
    int room_of(grid_no n) const;
    [[nodiscard]] bool is_corridor(grid_no n) const;

private:
    const ROGUE::CRogueMap* map_;
};

// Every corridor from every exit (exits[i]: the exit cells of room i, in order).
// The walk tries every way through the corridors, which grows steeply with the
// loops they make: a layout of many passage blocks around few rooms can take
// minutes. Past kMaxCorridorSteps cells entered or recorded the floor is
// refused (logged, std::domain_error "rouge map error.", as a generator
// failure), a fraction of a second in; the floors of the usual layouts spend
// a few thousand.
inline constexpr int64_t kMaxCorridorSteps = int64_t{1} << 21;
corridor_set_t walk_corridors(const ROGUE::CRogueMap& map, const std::vector<std::vector<grid_no>>& exits);

// Adds the edge from -> to, or improves it: a smaller cost wins, and at equal
// or larger cost an edge without corridor replaces one with a corridor.
void add_edge(graph_t& graph, grid_no from, grid_no to, int32_t cost, const std::vector<grid_no>* corridor);

// Corridor edges both ways between the ends of every corridor joining two
// rooms, then edges both ways between every two exits of each room.
graph_t build_graph(const corridor_map_t& corridors, const std::vector<std::vector<grid_no>>& exits,
                    const cell_reader_t& cells);

namespace detail {
class route_view_t;
}

// A graph in the compact form the route search runs on, with what linking a
// cell into it takes: the nodes in cell order, each node's edges in cell
// order, and the corridors' ends by room. Made once from a graph and the
// corridors it was built from; it points into the corridors' cell lists,
// which must outlive it.
//
// A route is searched from the goal: every node gets its shortest distance
// from it, and of several equally short ways a node keeps the one that
// relaxing depth first from the goal (each improved node relaxed at once,
// edges in cell order) leaves it with. A start or goal that is not a node is
// linked in for that one search: a room cell to its room's corridor ends, a
// corridor cell to both ends of every corridor through it, at the distance
// between the cells (at least 1).
class route_graph_t {
public:
    struct arc_t {
        int32_t to;
        int32_t cost;
        int32_t corridor;  // the index of the corridor's cell list, -1 for none
    };

    route_graph_t() = default;
    route_graph_t(const graph_t& graph, const corridor_map_t& corridors);

    // The route from `from` to `to` avoiding corridors through blocked cells;
    // empty when there is none.
    route_t find_route(const cell_reader_t& cells, grid_no from, grid_no to, std::span<const grid_no> blocked) const;

    // The node of a cell, -1 when it is none.
    int32_t index_of(grid_no n) const;

private:
    struct link_t {
        const std::vector<grid_no>* sorted;
        grid_no cell_a, cell_b;
    };
    void link_cell(detail::route_view_t& view, const cell_reader_t& cells, grid_no cell) const;

    std::vector<grid_no> cells_;   // the nodes, ascending
    std::vector<uint8_t> key_;     // 1 for a node with a list of edges
    std::vector<uint32_t> first_;  // where each node's edges start in arcs_
    std::vector<arc_t> arcs_;
    std::vector<const std::vector<grid_no>*> corridors_;  // the corridors' sorted cells, by index
    std::vector<link_t> links_;                          // corridors between two ends, in map order
    std::vector<std::vector<grid_no>> room_ends_;        // per room: its corridor ends, in map order
    int32_t max_cost_ = 0;                               // the costliest edge
};

// The same search on a graph as it is (made into a route graph first).
route_t find_route(const graph_t& graph, const corridor_map_t& corridors, const cell_reader_t& cells, grid_no from,
                   grid_no to, std::span<const grid_no> blocked);

}  // namespace dunvel::stratum
