#include "battle/floor/stratum_routes.h"

#include "engine/log.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <stdexcept>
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

    // Counts cells entered and cells recorded against the budget.
    void spend(size_t cells) {
        spent_ += static_cast<int64_t>(cells);
        if (spent_ <= kMaxCorridorSteps) return;
        DebugPrintA("walk_corridors: the corridors branch past %lld steps; the floor is refused.",
                    static_cast<long long>(kMaxCorridorSteps));
        throw std::domain_error("rouge map error.");
    }

    void enter(horizontal_t<int> cur, horizontal_t<int> prev) {
        spend(1);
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
        spend(walk_.size());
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
    int64_t spent_ = 0;  // over every exit's walk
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

// Distances from the goal at or beyond this mark count as never reached.
constexpr int64_t unreached = 0xFFFFFF;

}  // namespace

route_graph_t::route_graph_t(const graph_t& graph, const corridor_map_t& corridors) {
    for (const auto& [n, edges] : graph) {
        cells_.push_back(n);
        for (const auto& [to, edge] : edges) cells_.push_back(to);
    }
    std::sort(cells_.begin(), cells_.end());
    cells_.erase(std::unique(cells_.begin(), cells_.end()), cells_.end());
    key_.assign(cells_.size(), 0);
    first_.assign(cells_.size() + 1, 0);

    std::map<const std::vector<grid_no>*, int32_t> lists;
    for (const auto& [n, edges] : graph) {
        const auto u = static_cast<size_t>(index_of(n));
        key_[u] = 1;
        first_[u + 1] = static_cast<uint32_t>(edges.size());
        for (const auto& [to, edge] : edges) {
            int32_t corridor = -1;
            if (edge.corridor) {
                auto [it, added] = lists.try_emplace(edge.corridor, static_cast<int32_t>(corridors_.size()));
                if (added) corridors_.push_back(edge.corridor);
                corridor = it->second;
            }
            arcs_.push_back(arc_t{index_of(to), edge.cost, corridor});
            max_cost_ = std::max(max_cost_, edge.cost);
        }
    }
    for (size_t u = 0; u < cells_.size(); ++u) first_[u + 1] += first_[u];

    for (const auto& [key, c] : corridors) {
        if (c.room_a == c.room_b) continue;
        links_.push_back(link_t{&c.sorted, c.cell_a, c.cell_b});
        for (const auto& [room, end] : {std::pair{c.room_a, c.cell_a}, std::pair{c.room_b, c.cell_b}}) {
            if (room < 0) continue;
            if (static_cast<size_t>(room) >= room_ends_.size()) room_ends_.resize(static_cast<size_t>(room) + 1);
            // An end met again (every way round a loop is a corridor of its
            // own) would link the same cell at the same cost: nothing new.
            auto& ends = room_ends_[static_cast<size_t>(room)];
            if (std::find(ends.begin(), ends.end(), end) == ends.end()) ends.push_back(end);
        }
    }
}

int32_t route_graph_t::index_of(grid_no n) const {
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), n);
    return it != cells_.end() && *it == n ? static_cast<int32_t>(it - cells_.begin()) : -1;
}

namespace detail {

// What a route search works in besides the graph, kept per thread from one
// search to the next so that a warm search allocates nothing but its route.
struct route_scratch_t {
    using arc_t = route_graph_t::arc_t;
    struct frame_t {
        int32_t node;
        bool filter;  // whether blocked corridors are among the edges left
        const arc_t* next;
        const arc_t* end;
    };
    std::vector<grid_no> extra;              // the cells of the nodes linked in, after the graph's
    std::vector<int32_t> patch;              // per node: its own edge list in lists, -1 for none
    std::vector<std::vector<arc_t>> lists;   // the first `used` are this search's
    size_t used = 0;
    std::vector<uint8_t> blocked;            // per corridor
    std::vector<int64_t> dist;
    std::vector<int32_t> pred;
    std::vector<uint8_t> entered;
    std::vector<frame_t> stack;

    // The nodes waiting with their distances, taken nearest first: a ring of
    // buckets, one a distance, more than the costliest edge (every waiting
    // distance lies within one edge of the last one taken), each a list
    // threaded through `entries`.
    struct entry_t {
        int32_t node;
        int32_t next;
    };
    std::vector<entry_t> entries;  // at least as many as a search pushes
    std::vector<int32_t> heads;    // per bucket: its last entry pushed, -1 for none
    uint32_t mask = 0;

    void start_queue(int32_t max_cost, size_t capacity) {
        const size_t size = std::bit_ceil(static_cast<size_t>(std::max(max_cost, 1)) + 1);
        heads.assign(size, -1);
        mask = static_cast<uint32_t>(size - 1);
        if (entries.size() < capacity) entries.resize(capacity);
    }
};

// One route's view of a route graph: the blocked corridors left out, and the
// start and goal linked in where they are not nodes already. Only the edge
// lists that linking changes are copied; every other node reads the shared
// lists, skipping blocked corridors on the way.
class route_view_t {
public:
    using arc_t = route_graph_t::arc_t;

    route_view_t(const std::vector<grid_no>& cells, const std::vector<uint8_t>& keys,
                 const std::vector<uint32_t>& first, const std::vector<arc_t>& arcs, size_t corridorCount,
                 route_scratch_t& scratch)
        : base_(cells.size()), keys_(keys), first_(first), arcs_(arcs), cells_(cells), s_(scratch) {
        s_.extra.clear();
        s_.patch.assign(base_, -1);
        s_.used = 0;
        s_.blocked.assign(corridorCount, 0);
    }

    void block(int32_t corridor) {
        s_.blocked[static_cast<size_t>(corridor)] = 1;
        any_blocked_ = true;
    }
    bool is_blocked(const arc_t& a) const {
        return any_blocked_ && a.corridor >= 0 && s_.blocked[static_cast<size_t>(a.corridor)];
    }
    bool any_blocked() const { return any_blocked_; }
    // The costliest edge linking added.
    int32_t max_added_cost() const { return max_added_; }
    // At least the edges linking added.
    size_t added_edges() const { return added_; }

    size_t size() const { return base_ + s_.extra.size(); }
    grid_no cell(int32_t n) const {
        const auto u = static_cast<size_t>(n);
        return u < base_ ? cells_[u] : s_.extra[u - base_];
    }

    // The node of a cell, made when `make` and the cell is none yet; -1 else.
    int32_t node(grid_no c, const route_graph_t& graph, bool make) {
        const int32_t n = graph.index_of(c);
        if (n >= 0) return n;
        for (size_t i = 0; i < s_.extra.size(); ++i)
            if (s_.extra[i] == c) return static_cast<int32_t>(base_ + i);
        if (!make) return -1;
        s_.extra.push_back(c);
        s_.patch.push_back(-1);
        return static_cast<int32_t>(size() - 1);
    }

    // Whether the node has a list of edges of its own: it had one and did not
    // lose every edge to a blocked corridor, or it was given one.
    bool has_list(int32_t n) const {
        if (n < 0) return false;
        const auto u = static_cast<size_t>(n);
        if (s_.patch[u] >= 0) return true;
        if (u >= base_ || !keys_[u]) return false;
        bool removed = false, kept = false;
        for (uint32_t a = first_[u]; a < first_[u + 1]; ++a) (is_blocked(arcs_[a]) ? removed : kept) = true;
        return kept || !removed;
    }

    // add_edge for an edge without corridor, the edge list kept in cell order.
    void add(int32_t from, int32_t to, int32_t cost) {
        max_added_ = std::max(max_added_, cost);
        ++added_;
        std::vector<arc_t>& list = own(from);
        const grid_no target = cell(to);
        auto it = std::lower_bound(list.begin(), list.end(), target,
                                   [&](const arc_t& a, grid_no c) { return cell(a.to) < c; });
        if (it == list.end() || it->to != to) {
            list.insert(it, arc_t{to, cost, -1});
        } else if (cost < it->cost || it->corridor >= 0) {
            *it = arc_t{to, cost, -1};
        }
    }

    const std::vector<arc_t>* own_list(int32_t n) const {
        const int32_t p = s_.patch[static_cast<size_t>(n)];
        return p >= 0 ? &s_.lists[static_cast<size_t>(p)] : nullptr;
    }
    const arc_t* base_begin(int32_t n) const { return arcs_.data() + first_[static_cast<size_t>(n)]; }
    const arc_t* base_end(int32_t n) const { return arcs_.data() + first_[static_cast<size_t>(n) + 1]; }
    bool is_base(int32_t n) const { return static_cast<size_t>(n) < base_; }

private:
    std::vector<arc_t>& own(int32_t n) {
        const auto u = static_cast<size_t>(n);
        if (s_.patch[u] < 0) {
            if (s_.used == s_.lists.size()) s_.lists.emplace_back();
            std::vector<arc_t>& list = s_.lists[s_.used];
            list.clear();
            if (u < base_)
                for (uint32_t a = first_[u]; a < first_[u + 1]; ++a)
                    if (!is_blocked(arcs_[a])) list.push_back(arcs_[a]);
            s_.patch[u] = static_cast<int32_t>(s_.used++);
        }
        return s_.lists[static_cast<size_t>(s_.patch[u])];
    }

    size_t base_;
    const std::vector<uint8_t>& keys_;
    const std::vector<uint32_t>& first_;
    const std::vector<arc_t>& arcs_;
    const std::vector<grid_no>& cells_;
    route_scratch_t& s_;
    bool any_blocked_ = false;
    int32_t max_added_ = 0;
    size_t added_ = 0;
};

}  // namespace detail

using detail::route_view_t;

void route_graph_t::link_cell(route_view_t& view, const cell_reader_t& cells, grid_no cell) const {
    if (view.has_list(view.node(cell, *this, false))) return;
    const horizontal_t<int> p = cells.point(cell);
    int32_t self = -1;
    auto link = [&](grid_no end) {
        const horizontal_t<int> q = cells.point(end);
        const int32_t cost = std::max(1, std::abs(p.x - q.x) + std::abs(p.y - q.y));
        if (self < 0) self = view.node(cell, *this, true);
        const int32_t other = view.node(end, *this, true);
        view.add(self, other, cost);
        view.add(other, self, cost);
    };
    const int room = cells.room_of(cell);
    if (room < 0 && cells.at(cell).kind != ROGUE::CRogueMap::kCellWall) {
        for (const link_t& c : links_) {
            if (std::binary_search(c.sorted->begin(), c.sorted->end(), cell)) {
                link(c.cell_a);
                link(c.cell_b);
            }
        }
    } else if (room >= 0 && static_cast<size_t>(room) < room_ends_.size()) {
        for (grid_no end : room_ends_[static_cast<size_t>(room)]) link(end);
    }
}

// Relaxing depth first from the goal, each improved node at once and before
// the rest of the edges of the node that improved it, gives every node its
// shortest distance; what remains to decide is which of several equally short
// ways each node keeps. A node's last improvement is the one that reaches its
// shortest distance, and it can only come from a node that already has its
// own: a node relaxed before it has its shortest distance only hands on
// distances that are too long, so that work decides nothing. The nodes with
// their shortest distance therefore follow each other exactly as a depth-first
// walk from the goal along the edges that lie on shortest ways (edges tried
// in cell order, each node entered once) enters them, and each keeps the node
// it was entered from. So the distances come from a plain shortest-path
// search, and that walk, stopped once it enters the start, gives the route.
//
// The search stops once the start's distance is final: every node nearer the
// goal has its own by then, and so has every node as far as the start (the
// node before it on a shortest way is nearer, and was settled). The walk
// enters no node farther than the start (costs are positive, so nothing past
// it leads back to the start), and that leaves it the same walk: the nodes it
// skips could not have led it to the start, and every distance it compares
// is final.
route_t route_graph_t::find_route(const cell_reader_t& cells, grid_no from, grid_no to,
                                  std::span<const grid_no> blocked) const {
    const int rf = cells.room_of(from);
    if (rf >= 0 && rf == cells.room_of(to)) return {from, to};

    thread_local detail::route_scratch_t scratch;
    route_view_t view(cells_, key_, first_, arcs_, corridors_.size(), scratch);
    for (grid_no b : blocked)
        for (size_t c = 0; c < corridors_.size(); ++c)
            if (std::binary_search(corridors_[c]->begin(), corridors_[c]->end(), b))
                view.block(static_cast<int32_t>(c));
    link_cell(view, cells, from);
    link_cell(view, cells, to);

    const int32_t start = view.node(from, *this, false), goal = view.node(to, *this, false);
    if (start < 0 || goal < 0) return from == to ? route_t{from} : route_t{};

    const size_t n = view.size();
    scratch.dist.assign(n, unreached);
    int64_t* const dist = scratch.dist.data();
    // The edges a node leaves by, and whether blocked corridors are among them.
    auto edges_of = [&](int32_t u, const arc_t*& begin, const arc_t*& end) {
        if (const auto* own = view.own_list(u)) {
            begin = own->data();
            end = begin + own->size();
            return false;
        }
        if (view.is_base(u)) {
            begin = view.base_begin(u);
            end = view.base_end(u);
            return view.any_blocked();
        }
        begin = end = nullptr;
        return false;
    };

    // Each node's edges are followed once, so no more entries are pushed
    // than there are edges, and one for the goal.
    scratch.start_queue(std::max(max_cost_, view.max_added_cost()), arcs_.size() + view.added_edges() + 1);
    auto* entries = scratch.entries.data();
    int32_t* const heads = scratch.heads.data();
    const uint32_t mask = scratch.mask;
    int32_t pushed = 0, waiting = 0;
    auto push = [&](int64_t distance, int32_t node) {
        if (static_cast<size_t>(pushed) == scratch.entries.size()) {
            scratch.entries.resize(scratch.entries.size() * 2);
            entries = scratch.entries.data();
        }
        int32_t& head = heads[static_cast<uint32_t>(distance) & mask];
        entries[pushed] = {node, head};
        head = pushed++;
        ++waiting;
    };
    dist[static_cast<size_t>(goal)] = 0;
    push(0, goal);
    // Distances pushed are below `unreached`.
    for (uint32_t current = 0; waiting > 0;) {
        int32_t* head = &heads[current & mask];
        while (*head < 0) head = &heads[++current & mask];
        const int32_t u = entries[*head].node;
        *head = entries[*head].next;
        --waiting;
        const int64_t d = current;
        if (d != dist[static_cast<size_t>(u)]) continue;
        if (u == start) break;
        const arc_t *a, *e;
        const bool filter = edges_of(u, a, e);
        for (; a != e; ++a) {
            if (filter && view.is_blocked(*a)) continue;
            const int64_t next = d + a->cost;
            int64_t& known = dist[static_cast<size_t>(a->to)];
            if (next < known) {
                known = next;
                push(next, a->to);
            }
        }
    }
    const int64_t reach = dist[static_cast<size_t>(start)];
    if (reach >= unreached) return {};

    scratch.pred.assign(n, -1);
    scratch.entered.assign(n, 0);
    int32_t* const pred = scratch.pred.data();
    uint8_t* const entered = scratch.entered.data();
    auto& stack = scratch.stack;
    stack.clear();
    auto enter = [&](int32_t u) {
        entered[static_cast<size_t>(u)] = 1;
        detail::route_scratch_t::frame_t f;
        f.node = u;
        f.filter = edges_of(u, f.next, f.end);
        if (f.next != f.end) stack.push_back(f);
    };
    enter(goal);
    while (!stack.empty() && !entered[static_cast<size_t>(start)]) {
        auto& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            continue;
        }
        const arc_t& a = *f.next++;
        if (f.filter && view.is_blocked(a)) continue;
        const auto v = static_cast<size_t>(a.to);
        if (entered[v] || dist[v] > reach || dist[static_cast<size_t>(f.node)] + a.cost != dist[v]) continue;
        pred[v] = f.node;
        enter(a.to);  // f may dangle from here on
    }

    route_t route;
    for (int32_t c = start; c != -1; c = pred[static_cast<size_t>(c)]) route.push_back(view.cell(c));
    if (route.back() != to) return {};
    return route;
}

route_t find_route(const graph_t& graph, const corridor_map_t& corridors, const cell_reader_t& cells, grid_no from,
                   grid_no to, std::span<const grid_no> blocked) {
    return route_graph_t(graph, corridors).find_route(cells, from, to, blocked);
}

}  // namespace dunvel::stratum
