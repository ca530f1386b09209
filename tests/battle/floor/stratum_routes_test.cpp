/*
 * Checks the corridor records, the graph of exits and the routes that a map derives from its grid,
 * first on small pictures with results worked out by hand, then on loops and random floors against
 * a recursive reference. A corridor walk yields records with the cells from one exit to another;
 * these and the distances across rooms become graph edges, and find_route() returns the cells
 * where a route turns from one edge to the next. The order of records and the choice among equally
 * short ways are part of the result, so the comparisons are exact.
 */
#include "battle/floor/stratum_map.h"
#include "battle/floor/stratum_routes.h"
#include "engine/rules_random.h"
#include "engine/xorshift.h"

#include "route_reference.h"
#include "support/ascii_map.h"

#include <gtest/gtest.h>

#include <chrono>

namespace stratum_routes_test {

using namespace dunvel;
using namespace dunvel::stratum;
using testsupport::ascii_cell;
using testsupport::ascii_find;
using testsupport::ascii_rows;

std::unique_ptr<implement_t> make_map(const ascii_rows& rows) {
    return std::make_unique<implement_t>(nullptr, nullptr, testsupport::ascii_generator(rows));
}

std::vector<corridor_t> records(const implement_t& map) {
    std::vector<corridor_t> out;
    // The key repeats the two rooms already held in the record, so the values alone are enough for
    // comparison.
    for (const auto& [key, c] : map.corridors()) out.push_back(c);
    return out;
}

// The records of a walk in the order the map keeps them.
std::vector<corridor_t> in_map_order(const corridor_set_t& set) {
    corridor_map_t map;
    // Several records can share one pair of rooms, as a-b and a-c do in the fork with rooms 0 and
    // 1. Passing the reference's set through the map type puts both sides of a comparison into the
    // same order.
    for (const auto& c : set) map.emplace(std::make_pair(c.room_a, c.room_b), c);
    std::vector<corridor_t> out;
    for (const auto& [key, c] : map) out.push_back(c);
    return out;
}

// Room 0 has one exit, a; room 1 has two, b and c, on one corridor.
const ascii_rows fork = {
    "##########",
    "#000#1111#",
    "#000#1111#",
    "#000#1111#",
    "##a##b##b#",
    "##.......#",
    "##########",
};

TEST(FloorCorridors, AForkToTwoExitsOfOneRoom) {
    const auto map = make_map(fork);
    const grid_no a = ascii_find(fork, 'a'), b = ascii_find(fork, 'b'), c = ascii_cell(fork, 8, 4);
    const auto found = records(*map);
    ASSERT_EQ(found.size(), 3u) << "a-b and a-c, and b-c back into room 1; each found from both ends once";
    EXPECT_EQ(found[0].room_a, 0);
    EXPECT_EQ(found[0].room_b, 1);
    EXPECT_EQ(found[0].cell_a, a);
    EXPECT_EQ(found[0].cell_b, b);
    // The record includes both exits. Its 6 cells are also the cost of the edge a-b, and the 9
    // cells from a along the bottom row to c give the cost of a-c.
    const std::vector<grid_no> walk = {a, ascii_cell(fork, 2, 5), ascii_cell(fork, 3, 5), ascii_cell(fork, 4, 5),
                                       ascii_cell(fork, 5, 5), b};
    EXPECT_EQ(found[0].cells, walk);
    EXPECT_EQ(found[1].cell_b, c);
    EXPECT_EQ(found[2].room_a, 1);
    EXPECT_EQ(found[2].room_b, 1);
    EXPECT_EQ(found[2].cell_a, b) << "a corridor from a room into itself starts at its upper-left end";
    EXPECT_EQ(found[2].cell_b, c);

    const graph_t& g = map->graph();
    EXPECT_EQ(g.at(a).at(b).cost, 6);
    EXPECT_EQ(g.at(b).at(a).cost, 6);
    EXPECT_EQ(g.at(a).at(c).cost, 9);
    // Over the corridor b and c are 6 cells apart, but across the room only 8 - 5 = 3 steps, so
    // the cheaper edge wins. Its null pointer marks an edge with no corridor cells that could be
    // blocked.
    EXPECT_EQ(g.at(b).at(c), (edge_t{3, nullptr})) << "across the room is shorter than the corridor";
}

TEST(FloorRoutes, RoutesOverTheFork) {
    const auto map = make_map(fork);
    const grid_no a = ascii_find(fork, 'a'), b = ascii_find(fork, 'b'), c = ascii_cell(fork, 8, 4);
    const grid_no in0 = ascii_cell(fork, 1, 1), in1 = ascii_cell(fork, 8, 1);

    // Through b and through c are equally long; the search keeps the way it found first.
    EXPECT_EQ(map->find_route(in0, in1), (route_t{in0, a, b, in1}));
    // This cell is on the records a-c and b-c but not on a-b, which turns up at x 5, so blocking
    // it leaves the route through b as it was.
    const grid_no on_the_way_to_c = ascii_cell(fork, 7, 5);
    EXPECT_EQ(map->find_route(in0, in1, std::vector<grid_no>{on_the_way_to_c}), (route_t{in0, a, b, in1}));
    // Both ways out of room 0 pass (3, 5), so blocking it cuts the rooms apart. The empty route
    // means that there is no way.
    const grid_no shared = ascii_cell(fork, 3, 5);
    EXPECT_EQ(map->find_route(in0, in1, std::vector<grid_no>{shared}), route_t{})
        << "the only connection is blocked both ways";
    EXPECT_EQ(map->find_route(in1, ascii_cell(fork, 5, 3), std::vector<grid_no>{shared}),
              (route_t{in1, ascii_cell(fork, 5, 3)}))
        << "within one room: straight there";

    // A start inside a corridor is no graph node. It is linked to the ends of the records it lies
    // on for this one search, which is how the route can go straight to a.
    const grid_no corridor = ascii_cell(fork, 6, 5);
    EXPECT_EQ(map->find_route(corridor, in0), (route_t{corridor, a, in0}));
    EXPECT_EQ(map->find_route(ascii_cell(fork, 0, 0), in0), route_t{}) << "a wall is linked to nothing";
    // The start is its own goal, and the route then holds that one cell rather than being empty,
    // which would mean unreachable.
    EXPECT_EQ(map->find_route(c, c), route_t{c});
}

TEST(FloorCorridors, AnExitBetweenTwoRoomsRecordsNothing) {
    const ascii_rows rows = {
        "#######",
        "#00a11#",
        "#######",
    };
    const auto map = make_map(rows);
    EXPECT_TRUE(map->corridors().empty());
    // The exit counts for the room of its letter alone: a belongs to room 0 although room 1
    // touches it. With no corridor cell between the rooms there is nothing to record.
    EXPECT_EQ(map->room_exits(0), std::vector<grid_no>{ascii_find(rows, 'a')});
    EXPECT_TRUE(map->room_exits(1).empty());
    EXPECT_TRUE(map->room_exits(2).empty()) << "beyond the rooms";
}

TEST(FloorCorridors, ACorridorBackIntoItsRoomGetsEdgesButNoLinks) {
    const ascii_rows rows = {
        "#####",
        "#...#",
        "#.#.#",
        "#a#a#",
        "#000#",
        "#####",
    };
    const auto map = make_map(rows);
    const grid_no left = ascii_cell(rows, 1, 3), right = ascii_cell(rows, 3, 3);
    const auto found = records(*map);
    ASSERT_EQ(found.size(), 1u) << "found from both ends, kept once";
    EXPECT_EQ(found[0].room_a, 0);
    EXPECT_EQ(found[0].room_b, 0);
    EXPECT_EQ(found[0].cell_a, left);
    EXPECT_EQ(found[0].cell_b, right);
    EXPECT_EQ(found[0].cells.size(), 7u);
    // The loop has 5 corridor cells and 2 exits, so its edge would cost 7, against 3 - 1 = 2 steps
    // through the room.
    EXPECT_EQ(map->graph().at(left).at(right), (edge_t{2, nullptr})) << "the room edge is shorter";

    // This cell lies on the loop, but both ends of that record are in the same room, so the search
    // gets no link to start from and finds nothing.
    const grid_no top = ascii_cell(rows, 2, 1);
    EXPECT_EQ(map->find_route(top, ascii_cell(rows, 1, 4)), route_t{}) << "no temporary link into a loop record";
}

TEST(FloorCorridors, DeadEnds) {
    const ascii_rows rows = {
        "######",
        "#00a.#",
        "####.#",
        "######",
    };
    const auto map = make_map(rows);
    const auto found = records(*map);
    ASSERT_EQ(found.size(), 1u);
    const grid_no a = ascii_find(rows, 'a'), end = ascii_cell(rows, 4, 2);
    EXPECT_EQ(found[0].room_a, 0);
    // A dead end has no second room, hence -1, and its last cell stands where the other exit would
    // be.
    EXPECT_EQ(found[0].room_b, -1);
    EXPECT_EQ(found[0].cell_a, a);
    EXPECT_EQ(found[0].cell_b, end);
    EXPECT_TRUE(map->graph().empty()) << "a dead end is no edge";
    // The graph is empty here, so the link from the dead end to a must come from the corridor
    // record itself.
    EXPECT_EQ(map->find_route(end, ascii_cell(rows, 1, 1)), (route_t{end, a, ascii_cell(rows, 1, 1)}));
}

TEST(FloorCorridors, UnreachableRooms) {
    const ascii_rows rows = {
        "##########",
        "#00a..b11#",
        "##########",
        "#22#######",
    };
    const auto map = make_map(rows);
    EXPECT_FALSE(map->find_route(ascii_cell(rows, 1, 1), ascii_cell(rows, 8, 1)).empty());
    // Room 2 has no exit, so the search must end with an empty route once it has exhausted the
    // cells it can reach.
    EXPECT_EQ(map->find_route(ascii_cell(rows, 1, 1), ascii_cell(rows, 1, 3)), route_t{});
}

// Loops: the walk goes round them every way it can, and must find what the
// plain recursive walk finds, record for record and cell for cell.
const ascii_rows loops = {
    "#############",
    "#00a....#####",
    "####.##.#####",
    "####........#",
    "####.##.###.#",
    "####....b11.#",
    "#########11b#",
    "#############",
};

TEST(FloorCorridors, LoopsGiveWhatTheRecursiveWalkGives) {
    const auto map = make_map(loops);
    const auto exits = testsupport::ascii_exits(loops);
    const auto expected = in_map_order(routeref::walk_corridors(map->generator(), exits));
    const auto found = records(*map);
    EXPECT_EQ(found, expected);
    // Equal lists would prove little if both were nearly empty, so the picture has to give more
    // than ten records.
    EXPECT_GT(found.size(), 10u);

    const cell_reader_t cells = map->cells();
    for (grid_no from : {ascii_cell(loops, 1, 1), ascii_cell(loops, 5, 3), ascii_cell(loops, 11, 4)})
        for (grid_no blocked : {-1, ascii_cell(loops, 6, 1), ascii_cell(loops, 7, 2)}) {
            // A value of -1 stands for no blocked cell and must become an empty list, not a list
            // holding -1.
            const std::vector<grid_no> list = blocked < 0 ? std::vector<grid_no>{} : std::vector<grid_no>{blocked};
            const grid_no to = ascii_cell(loops, 10, 6);
            EXPECT_EQ(map->find_route(from, to, list),
                      routeref::find_route(map->graph(), map->corridors(), cells, from, to, list))
                << from << " " << blocked;
        }
}

TEST(FloorCorridors, ALongCorridorNeedsNoDeepRecursion) {
    // A serpentine corridor of about 20,000 cells from room 0 to room 1.
    const int w = 203, h = 201;
    ascii_rows rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#'));
    rows[1][1] = '0';
    rows[1][2] = 'a';
    // There are 100 rows of 197 cells, from x 3 to 199, and 99 joining cells, which with the two
    // exits makes 19801 cells in one record.
    for (int y = 1; y < h - 1; y += 2) {
        for (int x = 3; x < w - 3; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '.';
        // The joining cell alternates sides: y 1 gives (1 / 2) % 2 = 0 and so the right end at x
        // 199, y 3 gives 1 and so the left end at x 3. Joining on one side only would create
        // branches and break up the single record.
        if (y + 2 < h - 1) rows[static_cast<size_t>(y + 1)][static_cast<size_t>((y / 2) % 2 ? 3 : w - 4)] = '.';
    }
    // The last row runs right to left and ends beside room 1.
    rows[static_cast<size_t>(h - 2)][2] = 'b';
    rows[static_cast<size_t>(h - 2)][1] = '1';
    const auto map = make_map(rows);
    const auto found = records(*map);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0].cells.size(), 19000u);
    // However long the corridor is, the route names just the start, the two exits and the goal.
    EXPECT_EQ(map->find_route(ascii_cell(rows, 1, 1), ascii_cell(rows, 1, h - 2)).size(), 4u);
}

// Generated floors, compared with the recursive reference seed by seed.
TEST(FloorCorridors, GeneratedFloorsMatchTheRecursiveReference) {
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        const xor128_engine start{seed * 2654435761u + 1u, 0x1234567u + seed, 0x89ABCDEFu, 0x55555555u ^ seed};
        implement_t map(nullptr, nullptr, [&](ROGUE::CRogueMap& m) {
            // The rules generator is set inside the callback, right before the floor is made, so
            // that the floor depends on the seed alone. The fixed third word keeps the state from
            // being all zero, which a xorshift generator could never leave.
            xor128_rules() = start;
            ASSERT_TRUE(m.SplitRect(9, 9, 5, 5, 1, 1, 2, 2) && m.SetPass() && m.SetTip(10, 10, 13, 13, 6, 6));
        });
        std::vector<std::vector<grid_no>> exits;
        for (uint32_t r = 0; r < map.room_count(); ++r) exits.push_back(map.room_exits(r));
        const auto expected = in_map_order(routeref::walk_corridors(map.generator(), exits));
        const auto found = records(map);
        ASSERT_EQ(found, expected) << "seed " << seed;

        const cell_reader_t cells = map.cells();
        for (uint32_t i = 0; i < map.room_count(); ++i) {
            // The map's room bounds are the generator's own.
            int x0, y0, x1, y1;
            // GetRoomRect counts rooms from 1 and returns the last column and row themselves,
            // while room_rect counts from 0 and is half-open. Hence the i + 1 here and the + 1 on
            // x1 and y1 below.
            ASSERT_TRUE(map.generator().GetRoomRect(static_cast<int>(i + 1), x0, y0, x1, y1));
            ASSERT_EQ(map.room_rect(i), (h_rect_t<int>{x0, y0, x1 + 1, y1 + 1})) << "seed " << seed << " room " << i;
            const uint32_t j = (i * 4 + seed) % map.room_count();
            const h_rect_t<int> ri = map.room_rect(i), rj = map.room_rect(j);
            const grid_no from = ri.x0 + 1 + (ri.y0 + 2) * static_cast<int>(map.width());
            const grid_no to = rj.x1 - 1 + (rj.y1 - 1) * static_cast<int>(map.width());
            std::vector<grid_no> blocked;
            // The middle cell of a record lies on a corridor that a route may need, so blocking it
            // can force a detour or leave no route.
            if (!found.empty()) blocked.push_back(found[seed % found.size()].cells[found[seed % found.size()].cells.size() / 2]);
            for (const auto& list : {std::vector<grid_no>{}, blocked}) {
                ASSERT_EQ(map.find_route(from, to, list),
                          routeref::find_route(map.graph(), map.corridors(), cells, from, to, list))
                    << "seed " << seed << " rooms " << i << " " << j;
            }
            const corridor_t& some = found[(seed + i) % found.size()];
            const grid_no inside = some.cells[some.cells.size() / 2];
            // This start lies on a corridor, so the comparison also covers the links made for a
            // single search.
            ASSERT_EQ(map.find_route(inside, to), routeref::find_route(map.graph(), map.corridors(), cells, inside, to, {}))
                << "seed " << seed;
        }
    }
}

// Graphs full of equally short ways, where which way a node keeps decides
// the route: every start and goal, with and without a blocked corridor cell,
// against the recursive relaxation.
TEST(FloorRoutes, EquallyShortWaysAreKeptAsTheRecursiveSearchKeepsThem) {
    const ROGUE::CRogueMap nothing;  // every cell outside it: a wall in no room
    const cell_reader_t cells(nothing);
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        xor128_engine rng{seed, 0x2545F491u, 0x9E3779B9u ^ seed, 0x7F4A7C15u};
        auto draw = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        const uint32_t nodes = 4 + draw(24);
        // The edges below keep pointers to these lists, so the vector gets its full size first and
        // is not resized while the graph is in use.
        std::vector<std::vector<grid_no>> lists(1 + draw(4));
        for (auto& list : lists) {
            for (uint32_t k = 1 + draw(5); k > 0; --k) list.push_back(static_cast<grid_no>(draw(40)));
            std::sort(list.begin(), list.end());
        }
        graph_t graph;
        for (uint32_t e = nodes * (1 + draw(4)); e > 0; --e) {
            // Node numbers are multiples of 3. The same pair can be drawn more than once and a can
            // equal b, so repeated edges and edges from a node to itself are covered too.
            const auto a = static_cast<grid_no>(draw(nodes) * 3), b = static_cast<grid_no>(draw(nodes) * 3);
            // Costs of 1 to 3 over at most 27 nodes make ties frequent; with a wide range one way
            // would usually be shortest and the tie rule would go untested.
            const auto cost = static_cast<int32_t>(1 + draw(3));
            const auto* corridor = draw(2) ? &lists[draw(static_cast<uint32_t>(lists.size()))] : nullptr;
            // Both directions get the same cost and list, so a blocked cell closes the connection
            // either way.
            add_edge(graph, a, b, cost, corridor);
            add_edge(graph, b, a, cost, corridor);
        }
        const corridor_map_t corridors;
        const route_graph_t routes(graph, corridors);
        for (grid_no from = 0; from < static_cast<grid_no>(nodes * 3); from += 3)
            for (grid_no to = 0; to < static_cast<grid_no>(nodes * 3); to += 3)
                for (grid_no blocked : {-1, static_cast<grid_no>(draw(40))}) {
                    std::vector<grid_no> list;
                    if (blocked >= 0) list.push_back(blocked);
                    ASSERT_EQ(routes.find_route(cells, from, to, list),
                              routeref::find_route(graph, corridors, cells, from, to, list))
                        << "seed " << seed << " from " << from << " to " << to << " blocked " << blocked;
                }
    }
}

// Floors of 8 x 8 blocks with as many rooms as the generator makes: every
// ordered pair of rooms, from a corridor cell too and with a blocked cell.
TEST(FloorRoutes, LargerFloorsMatchTheRecursiveReference) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const xor128_engine start{seed * 2654435761u + 1u, 0x1234567u + seed, 0x89ABCDEFu, 0x55555555u ^ seed};
        implement_t map(nullptr, nullptr, [&](ROGUE::CRogueMap& m) {
            xor128_rules() = start;
            ASSERT_TRUE(m.SplitRect(1, 64, 8, 8, 1, 1, 2, 2) && m.SetPass() && m.SetTip(10, 10, 13, 13, 6, 6));
        });
        ASSERT_GT(map.room_count(), 9u);
        const auto found = records(map);
        ASSERT_FALSE(found.empty());
        const cell_reader_t cells = map.cells();
        const auto w = static_cast<int>(map.width());
        for (uint32_t i = 0; i < map.room_count(); ++i)
            for (uint32_t j = 0; j < map.room_count(); ++j) {
                const h_rect_t<int> ri = map.room_rect(i), rj = map.room_rect(j);
                // With half-open bounds, x1 - 2 and y1 - 2 lie one cell inside the far corner, as
                // x0 + 1 and y0 + 1 do for the near one.
                const grid_no from = ri.x0 + 1 + (ri.y0 + 1) * w, to = rj.x1 - 2 + (rj.y1 - 2) * w;
                const corridor_t& some = found[(i * 7 + j) % found.size()];
                const grid_no inside = some.cells[some.cells.size() / 2];
                // This blocks the last cell of a record, which in the fork is the exit b itself,
                // whereas the generated floors above block a middle cell.
                const std::vector<grid_no> blocked = {found[(i + j * 5) % found.size()].cells.back()};
                for (const auto& [a, list] : {std::pair{from, std::vector<grid_no>{}}, std::pair{from, blocked},
                                              std::pair{inside, std::vector<grid_no>{}}})
                    ASSERT_EQ(map.find_route(a, to, list),
                              routeref::find_route(map.graph(), map.corridors(), cells, a, to, list))
                        << "seed " << seed << " rooms " << i << " " << j;
            }
    }
}

}  // namespace

