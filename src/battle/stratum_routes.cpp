#include "battle/stratum_routes.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace dunvel::stratum {

namespace {

const ROGUE::CRogueMap::Cell& default_wall() {
    static const ROGUE::CRogueMap::Cell cell = [] {
        ROGUE::CRogueMap::Cell c;
        c.block = -1;
        c.kind = ROGUE::CRogueMap::kCellWall;
        c.room = -1;
        return c;
    }();
    return cell;
}

}  // namespace

const ROGUE::CRogueMap::Cell& cell_reader_t::at(horizontal_t<int> p) const {
    if (p.x < 0 || p.y < 0 || p.x >= map_->cellsW || p.y >= map_->cellsH) return default_wall();
    return map_->cell_at(p.x, p.y);
}

grid_no cell_reader_t::number(horizontal_t<int> p) const {
    if (p.x < 0 || p.y < 0 || p.x >= map_->cellsW || p.y >= map_->cellsH) return no_grid;
    return p.x + p.y * map_->cellsW;
}

horizontal_t<int> cell_reader_t::point(grid_no n) const {
    const int64_t count = static_cast<int64_t>(map_->cellsW) * map_->cellsH;
    if (n < 0 || n >= count) return no_cell_point;
    return {n % map_->cellsW, n / map_->cellsW};
}

int cell_reader_t::room_of(grid_no n) const {
    const int64_t count = static_cast<int64_t>(map_->cellsW) * map_->cellsH;
    const int64_t r = static_cast<int64_t>(at(n).room) - 1;
    return r >= 0 && r < count ? static_cast<int>(r) : -1;
}

bool cell_reader_t::is_corridor(grid_no n) const {
    return at(n).kind != ROGUE::CRogueMap::kCellWall && room_of(n) < 0;
}

bool corridor_order::operator()(const corridor_t& a, const corridor_t& b) const {
    if (a.room_b != b.room_b) return a.room_b < b.room_b;
    if (a.room_a != b.room_a) return a.room_a < b.room_a;
    if (a.cell_b != b.cell_b) return a.cell_b < b.cell_b;
    if (a.cell_a != b.cell_a) return a.cell_a < b.cell_a;
    return std::lexicographical_compare(a.sorted.begin(), a.sorted.end(), b.sorted.begin(), b.sorted.end());
}

namespace {

constexpr horizontal_t<int> walk_steps[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // up, right, down, left

uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The walk from one exit, depth first without recursion.
//
// A walk may not take a step (into a corridor cell) that is already taken:
// by the walk itself, or by an earlier direction tried at a cell the walk
// still stands on. Everything a branch records therefore depends only on
// where it stands (cell and previous cell), on the steps taken and on the
// cells walked so far as a multiset (which decide a record's key); the order
// of the walk only decides which of two records with one key comes first, and
// the branch met first in depth-first order always wins. So a branch whose
// state was met before records nothing new and is skipped: without that, every
// order of going round a set of corridor loops would be walked again.
// States are compared at branching cells by two 64-bit hashes of the steps and
// two of the multiset.
class corridor_walker {
public:
    corridor_walker(const ROGUE::CRogueMap& map, corridor_set_t& out)
        : cells_(map), out_(out),
          taken_(static_cast<size_t>(std::max(map.cellsW, 0)) * static_cast<size_t>(std::max(map.cellsH, 0)) * 4),
          branching_(taken_.size() / 4) {
        for (size_t n = 0; n < branching_.size(); ++n) {
            const horizontal_t<int> p = cells_.point(static_cast<grid_no>(n));
            int open = 0;
            for (const auto& d : walk_steps)
                if (cells_.at(horizontal_t<int>{p.x + d.x, p.y + d.y}).kind != ROGUE::CRogueMap::kCellWall) ++open;
            branching_[n] = open >= 3;
        }
    }

    void walk_from(int room, grid_no start) {
        room_ = room;
        start_ = start;
        seen_.clear();
        enter(cells_.point(start), no_cell_point);
        while (!frames_.empty()) step();
    }

private:
    struct frame_t {
        horizontal_t<int> cur, prev;
        grid_no here;
        uint8_t dir = 0;
        uint8_t added = 0;  // the directions whose step this cell took
        bool opened = false;
    };
    struct state_t {
        grid_no cur, prev;
        uint64_t s1, s2, m1, m2;
        friend bool operator==(const state_t&, const state_t&) = default;
    };
    struct state_hash {
        size_t operator()(const state_t& s) const {
            return static_cast<size_t>(s.s1 ^ mix64(s.m1 ^ (static_cast<uint64_t>(static_cast<uint32_t>(s.cur)) << 32 |
                                                            static_cast<uint32_t>(s.prev))));
        }
    };

    static uint64_t cell_key(grid_no n, uint64_t salt) { return mix64(static_cast<uint64_t>(n) * 2 + salt); }
    void toggle_step(size_t step) {
        steps1_ ^= mix64(step * 2);
        steps2_ ^= mix64(step * 2 + 1);
    }

    void enter(horizontal_t<int> cur, horizontal_t<int> prev) {
        const grid_no here = cells_.number(cur);
        multi1_ += cell_key(here, 0);
        multi2_ += cell_key(here, 1);
        if (here >= 0 && branching_[static_cast<size_t>(here)] &&
            !seen_.insert(state_t{here, cells_.number(prev), steps1_, steps2_, multi1_, multi2_}).second) {
            multi1_ -= cell_key(here, 0);
            multi2_ -= cell_key(here, 1);
            return;
        }
        walk_.push_back(here);
        frames_.push_back(frame_t{cur, prev, here});
    }

    void leave() {
        frame_t& f = frames_.back();
        if (!f.opened) record(-1);
        for (int d = 0; d < 4; ++d) {
            if (!(f.added & (1u << d))) continue;
            const size_t step = static_cast<size_t>(f.here) * 4 + static_cast<size_t>(d);
            taken_[step] = 0;
            toggle_step(step);
        }
        multi1_ -= cell_key(f.here, 0);
        multi2_ -= cell_key(f.here, 1);
        walk_.pop_back();
        frames_.pop_back();
    }

    void step() {
        frame_t& f = frames_.back();
        if (f.dir == 4) {
            leave();
            return;
        }
        const int d = f.dir++;
        const horizontal_t<int> next{f.cur.x + walk_steps[d].x, f.cur.y + walk_steps[d].y};
        if (next == f.prev) return;
        const grid_no n = cells_.number(next);
        const int r = cells_.room_of(n);
        if (r >= 0) {
            if (f.here != start_) record(r);
            f.opened = true;
            return;
        }
        if (cells_.at(next).kind == ROGUE::CRogueMap::kCellWall) return;
        f.opened = true;
        const size_t step = static_cast<size_t>(f.here) * 4 + static_cast<size_t>(d);
        if (taken_[step]) return;
        taken_[step] = 1;
        toggle_step(step);
        f.added = static_cast<uint8_t>(f.added | (1u << d));
        const horizontal_t<int> from = f.cur;
        enter(next, from);  // may reallocate the frames: f is not used after this
    }

    void record(int other) {
        corridor_t c;
        const horizontal_t<int> first = cells_.point(walk_.front()), last = cells_.point(walk_.back());
        const bool forward = other < 0 || room_ < other ||
                             (room_ == other && (first.y < last.y || (first.y == last.y && first.x < last.x)));
        c.room_a = forward ? room_ : other;
        c.room_b = forward ? other : room_;
        c.cells = walk_;
        if (!forward) std::reverse(c.cells.begin(), c.cells.end());
        c.cell_a = c.cells.front();
        c.cell_b = c.cells.back();
        c.sorted = c.cells;
        std::sort(c.sorted.begin(), c.sorted.end());
        out_.insert(std::move(c));
    }

    cell_reader_t cells_;
    corridor_set_t& out_;
    std::vector<uint8_t> taken_;  // 4 per cell: the step from the cell in each direction
    std::vector<bool> branching_;
    std::vector<frame_t> frames_;
    std::vector<grid_no> walk_;
    std::unordered_set<state_t, state_hash> seen_;
    uint64_t steps1_ = 0, steps2_ = 0, multi1_ = 0, multi2_ = 0;
    int room_ = 0;
    grid_no start_ = -1;
};

}  // namespace

corridor_set_t walk_corridors(const ROGUE::CRogueMap& map, const std::vector<std::vector<grid_no>>& exits) {
    corridor_set_t out;
    corridor_walker walker(map, out);
    const int64_t count = static_cast<int64_t>(map.cellsW) * map.cellsH;
    for (size_t i = 0; i < exits.size(); ++i)
        for (grid_no e : exits[i])
            if (e >= 0 && e < count) walker.walk_from(static_cast<int>(i), e);
    return out;
}

void add_edge(graph_t& graph, grid_no from, grid_no to, int32_t cost, const std::vector<grid_no>* corridor) {
    edges_t& edges = graph[from];
    auto [it, inserted] = edges.try_emplace(to, edge_t{cost, corridor});
    if (inserted) return;
    if (cost < it->second.cost || (it->second.corridor != nullptr && corridor == nullptr)) it->second = {cost, corridor};
}

graph_t build_graph(const corridor_map_t& corridors, const std::vector<std::vector<grid_no>>& exits,
                    const cell_reader_t& cells) {
    graph_t graph;
    for (const auto& [key, c] : corridors) {
        if (c.room_a == -1 || c.room_b == -1) continue;
        const auto cost = static_cast<int32_t>(c.cells.size());
        add_edge(graph, c.cell_a, c.cell_b, cost, &c.sorted);
        add_edge(graph, c.cell_b, c.cell_a, cost, &c.sorted);
    }
    for (const auto& list : exits) {
        for (size_t a = 0; a < list.size(); ++a) {
            for (size_t b = 0; b < list.size(); ++b) {
                if (a == b) continue;
                const horizontal_t<int> pa = cells.point(list[a]), pb = cells.point(list[b]);
                const int32_t cost = std::abs(pa.x - pb.x) + std::abs(pa.y - pb.y);
                add_edge(graph, list[a], list[b], cost, nullptr);
                add_edge(graph, list[b], list[a], cost, nullptr);
            }
        }
    }
    return graph;
}

namespace {

constexpr int32_t unreached = 0xFFFFFF;

struct entry_t {
    grid_no pred = -1;
    int32_t dist = unreached;
};

void link_cell(graph_t& graph, const corridor_map_t& corridors, const cell_reader_t& cells, grid_no cell) {
    if (graph.count(cell)) return;
    const horizontal_t<int> p = cells.point(cell);
    auto link = [&](grid_no end) {
        const horizontal_t<int> q = cells.point(end);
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

// Relaxes depth first from `start`: each improved node is relaxed at once,
// before the rest of the edges of the node that improved it, and an edge is
// tried with the distance its node has when the edge comes up. Which of two
// equally short ways a node keeps depends on that order, so it is kept
// exactly; the stack replaces the recursion.
void relax(const graph_t& graph, std::map<grid_no, entry_t>& table, grid_no start) {
    struct frame_t {
        grid_no node;
        edges_t::const_iterator next, end;
    };
    std::vector<frame_t> stack;
    auto push = [&](grid_no n) {
        const auto node = graph.find(n);
        if (node != graph.end()) stack.push_back({n, node->second.begin(), node->second.end()});
    };
    push(start);
    while (!stack.empty()) {
        frame_t& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            continue;
        }
        const auto& [to, edge] = *f.next++;
        const int32_t d = table[f.node].dist + edge.cost;
        entry_t& e = table[to];
        if (d < e.dist) {
            e.dist = d;
            e.pred = f.node;
            push(to);  // f may dangle from here on
        }
    }
}

}  // namespace

route_t find_route(const graph_t& source, const corridor_map_t& corridors, const cell_reader_t& cells, grid_no from,
                   grid_no to, std::span<const grid_no> blocked) {
    const int rf = cells.room_of(from);
    if (rf >= 0 && rf == cells.room_of(to)) return {from, to};

    graph_t graph = source;
    for (grid_no b : blocked) {
        for (auto node = graph.begin(); node != graph.end();) {
            auto& edges = node->second;
            bool removed = false;
            for (auto e = edges.begin(); e != edges.end();) {
                const auto* list = e->second.corridor;
                if (list && std::binary_search(list->begin(), list->end(), b)) {
                    e = edges.erase(e);
                    removed = true;
                } else {
                    ++e;
                }
            }
            if (removed && edges.empty()) node = graph.erase(node);
            else ++node;
        }
    }
    link_cell(graph, corridors, cells, from);
    link_cell(graph, corridors, cells, to);

    std::map<grid_no, entry_t> table;
    for (const auto& [n, edges] : graph) table[n] = entry_t{};
    table[from] = entry_t{};
    table[to].dist = 0;
    relax(graph, table, to);

    route_t route;
    for (grid_no c = from; c != -1; c = table[c].pred) route.push_back(c);
    if (route.empty() || route.back() != to) return {};
    return route;
}

}  // namespace dunvel::stratum
