// The floor's highlight primitives on fixture floors, a null device and a
// top-down camera: the geometry they build, their caches, their nodes, the
// per-frame projection and what reaches the device.
#include "battle/floor/battle_render_state.h"
#include "battle/floor/stratum_grid.h"

#include "device/d3d_app.h"
#include "engine/draw_tree.h"
#include "engine/hook_slot.h"
#include "platform/d3d9/d3d9_backend.h"
#include "support/ascii_map.h"
#include "support/d3d_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::stratum;
using testsupport::ascii_cell;
using testsupport::ascii_rows;

// A camera looking straight down on the floor: world x to the right, world z
// up the screen, the whole 1280 x 720 viewport spanning `half_x` and
// `half_z` world units either side of (centre_x, centre_z).
class top_down_t final : public battle::BattleRenderState {
public:
    // Half extents of 40 and 22.5 units over 1280 x 720 pixels give 16 pixels per world unit on
    // both axes.
    top_down_t() : previous_(battle::set_render_state(this)) { look_at(0.0f, 0.0f, 40.0f, 22.5f); }
    ~top_down_t() override { battle::set_render_state(previous_); }
    // Writes an orthographic matrix for row vectors: clip x is (x - centre_x) / half_x, clip y is
    // (z - centre_z) / half_z, and w stays 1. The identity's _22 and _33 must be cleared, or
    // height would leak into clip y and world z into depth. A point at height 0.2 gets depth 0.5 -
    // 0.002 = 0.498.
    void look_at(float centre_x, float centre_z, float half_x, float half_z) {
        D3DXMatrixIdentity(&matrix_);
        matrix_._11 = 1.0f / half_x;
        matrix_._32 = 1.0f / half_z;
        matrix_._22 = 0.0f;
        matrix_._23 = -0.01f;  // higher is nearer
        matrix_._33 = 0.0f;
        matrix_._41 = -centre_x / half_x;
        matrix_._42 = -centre_z / half_z;
        matrix_._43 = 0.5f;
        // Highlights keep their projection as long as the stamp is the same, so a moved camera
        // needs a new one to be noticed.
        ++stamp;
    }
    uint32_t frame_stamp() const override { return stamp; }
    RECT viewport() const override { return {0, 0, 1280, 720}; }
    const D3DXMATRIX& view_projection() const override { return matrix_; }
    // Public so that a test can start a new frame or, by counting back, pretend that the old one
    // still runs.
    uint32_t stamp = 1;

private:
    D3DXMATRIX matrix_;
    BattleRenderState* previous_;
};

// Addressed as (column, row) from the top left. The walls at (3,2) and (2,3) touch the diagonal
// from (1,1) to (3,3) on both sides, and (2,3) also cuts (3,3) off from the left part of its row.
const ascii_rows small_floor = {
    "#######",
    "#.....#",
    "#..####",
    "#.#...#",
    "#######",
};

class GridPrimitives : public testing_support::d3d_app_test {
protected:
    void SetUp() override {
        d3d_app_test::SetUp();
        // The scale is shared state that one test changes, so it is set both before and after each
        // test.
        display_scale = 1.0;
        use(small_floor);
    }
    void TearDown() override {
        // The map goes first, while the device of the base fixture still exists.
        map.reset();
        display_scale = 1.0;
        d3d_app_test::TearDown();
    }
    // Replaces the map, so a test calls it before asking for the highlights it wants to examine.
    void use(const ascii_rows& rows) { map = std::make_unique<implement_t>(&draws, &advancers, testsupport::ascii_generator(rows)); }

    platform::d3d9::null_backend_t& backend() {
        // Casting to a reference throws std::bad_cast if the device runs on another backend,
        // rather than handing out a null log.
        return dynamic_cast<platform::d3d9::null_backend_t&>(platform::d3d9::backend_of(device()));
    }
    // One frame: a new stamp and a draw walk; the draw calls it made.
    size_t frame() {
        // The new stamp makes the highlights project again. The log is not cleared, so the result
        // is a difference, and tests look up their draws from the end of the log unless this was
        // their first frame.
        ++camera.stamp;
        const size_t before = backend().log.size();
        draw::draw_context context;
        context.transform = graphic::default_matrix();
        draws.draw_all(context);
        return backend().log.size() - before;
    }
    static advance_info step(double dt, bool running) {
        advance_info info;
        info.dt = dt;
        info.running = running ? 1 : 0;
        return info;
    }

    // Members are destroyed in reverse order: the map would go before the containers it points to,
    // and the camera last.
    top_down_t camera;
    draw::container_t draws;
    advancer::container_t advancers;
    std::unique_ptr<implement_t> map;
};

TEST_F(GridPrimitives, GridSegmentsOutlineEveryFloorCellOnce) {
    const ascii_rows rows = {
        "####",
        "#..#",
        "#.##",
        "####",
    };
    use(rows);
    // Each floor cell gives its right and bottom edge, and its left and top edge only where no
    // floor cell lies beside it to draw that line. Here that makes 4 + 3 + 3 = 10 edges of two
    // points each.
    const point_list_t segments = grid_segments(*map);
    // (1,1): right, bottom, left, top; (2,1): right, bottom, top; (1,2): right, bottom, left.
    ASSERT_EQ(segments.size(), 20u);
    const D3DXVECTOR3 c = grid_no_to_world(ascii_cell(rows, 1, 1));
    const D3DXVECTOR3 expected[8] = {
        {c.x + 2.5f, 0.2f, c.z + 2.5f}, {c.x + 2.5f, 0.2f, c.z - 2.5f},  // right
        {c.x - 2.5f, 0.2f, c.z - 2.5f}, {c.x + 2.5f, 0.2f, c.z - 2.5f},  // bottom
        {c.x - 2.5f, 0.2f, c.z + 2.5f}, {c.x - 2.5f, 0.2f, c.z - 2.5f},  // left, a wall beside
        {c.x - 2.5f, 0.2f, c.z + 2.5f}, {c.x + 2.5f, 0.2f, c.z + 2.5f},  // top, a wall above
    };
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(segments[i], expected[i]) << i;
    // The neighbour's shared left edge is not drawn twice.
    const D3DXVECTOR3 d = grid_no_to_world(ascii_cell(rows, 2, 1));
    // Cell (1,1) takes points 0 to 7 and the right and bottom edges of (2,1) take 8 to 11, so its
    // top begins at 12.
    EXPECT_EQ(segments[12], (D3DXVECTOR3{d.x - 2.5f, 0.2f, d.z + 2.5f}));  // (2,1)'s third edge is its top
    for (const D3DXVECTOR3& p : segments) EXPECT_EQ(p.y, 0.2f);

    // A floor without open cells still yields one segment of zero length, so the list is never
    // empty.
    use({"###", "###"});
    EXPECT_EQ(grid_segments(*map), point_list_t(2, D3DXVECTOR3(0, 0, 0)));
}

TEST_F(GridPrimitives, RaysRunOverFloorAndStopAtTheFirstCellWithout) {
    const auto at = [](int x, int y) { return ascii_cell(small_floor, x, y); };
    // Directions count clockwise in eighths: 0 is up the map, 2 right, 4 down, 6 left, odd numbers
    // the diagonals between. The start cell is not part of the result. The ray in direction 3
    // shows that a diagonal step looks only at the cell it enters: it passes from (2,2) to (3,3)
    // between the walls at (3,2) and (2,3).
    const struct {
        int x, y, dir;
        std::vector<grid_no> cells;
    } cases[] = {
        {1, 1, 2, {at(2, 1), at(3, 1), at(4, 1), at(5, 1)}},
        {1, 1, 4, {at(1, 2), at(1, 3)}},
        {1, 1, 3, {at(2, 2), at(3, 3)}},
        {1, 1, 0, {}},   // a wall right away
        {5, 1, 2, {}},
        {3, 3, 6, {}},   // (2,3) is a wall
        {1, 1, 8, {}},   // no such direction
        {1, 1, -1, {}},
    };
    for (const auto& c : cases) {
        // The free function and the primitive are checked against the same table, so that the
        // drawn ray cannot drift from the computed one.
        EXPECT_EQ(ray_cells(*map, at(c.x, c.y), c.dir), c.cells) << c.x << "," << c.y << " dir " << c.dir;
        const auto ray = map->grid_ray(at(c.x, c.y), c.dir, 0xFF00FF00);
        EXPECT_EQ(ray->cells, c.cells);
        // Five points per square; a ray without squares keeps one degenerate strip.
        EXPECT_EQ(ray->points().size(), 5 * std::max<size_t>(c.cells.size(), 1));
    }
}

TEST_F(GridPrimitives, OutlinesAndQuadsSitOnTheCellCentres) {
    const grid_no n = ascii_cell(small_floor, 2, 1);
    const D3DXVECTOR3 c = grid_no_to_world(n);
    const grid_no cells[] = {n};
    // The square reaches 2 units from the centre of a 5 unit cell, which leaves half a unit free
    // on every side. The first corner is repeated at the end to close the strip.
    const point_list_t outline = cell_outlines(cells, 0.2f);
    const point_list_t expected_outline = {{c.x - 2, 0.2f, c.z - 2}, {c.x + 2, 0.2f, c.z - 2}, {c.x + 2, 0.2f, c.z + 2},
                                           {c.x - 2, 0.2f, c.z + 2}, {c.x - 2, 0.2f, c.z - 2}};
    EXPECT_EQ(outline, expected_outline);
    // A filled quad needs only its four corners, in the same order as the outline, and lies a
    // little lower, at 0.175 against 0.2.
    const point_list_t quad = cell_quads(cells, 0.175f);
    const point_list_t expected_quad = {{c.x - 2, 0.175f, c.z - 2}, {c.x + 2, 0.175f, c.z - 2},
                                        {c.x + 2, 0.175f, c.z + 2}, {c.x - 2, 0.175f, c.z + 2}};
    EXPECT_EQ(quad, expected_quad);
    // Without cells, one degenerate strip or quad remains, so later code has a buffer to work
    // with.
    EXPECT_EQ(cell_outlines({}, 0.2f).size(), 5u);
    EXPECT_EQ(cell_quads({}, 0.175f).size(), 4u);
    EXPECT_EQ(map->grid_boxes({n}, 0xFFFFFFFF)->points().size(), 4u);
    EXPECT_EQ(map->grid_boxes({n}, 0xFFFFFFFF)->points()[0].y, 0.175f);
}

TEST_F(GridPrimitives, DirectionRaysStartAtTheFrontOfTheUnit) {
    const ascii_rows open = {
        "########",
        "#......#",
        "#......#",
        "#......#",
        "#......#",
        "########",
    };
    use(open);
    // Right and bottom are exclusive: {2, 2, 4, 4} covers columns 2 and 3 and rows 2 and 3.
    const h_rect_t<int> unit{2, 2, 4, 4};  // 2 x 2 cells
    // Facing a side, a ray leaves from each unit cell along that side: direction 2 starts at
    // column 3 in both rows. The start cells belong to the unit, and the squares begin one step
    // further, at column 4.
    const auto facing_2 = map->make_grid_dir(unit, 2);
    ASSERT_EQ(facing_2->rays.size(), 2u);
    EXPECT_EQ(facing_2->rays[0]->start, ascii_cell(open, 3, 2));
    EXPECT_EQ(facing_2->rays[1]->start, ascii_cell(open, 3, 3));
    EXPECT_EQ(facing_2->rays[0]->cells, (std::vector<grid_no>{ascii_cell(open, 4, 2), ascii_cell(open, 5, 2),
                                                              ascii_cell(open, 6, 2)}));
    // Facing a diagonal, the front is just the one corner cell, so there is a single ray whatever
    // the size of the unit.
    const auto facing_3 = map->make_grid_dir(unit, 3);
    ASSERT_EQ(facing_3->rays.size(), 1u);
    EXPECT_EQ(facing_3->rays[0]->start, ascii_cell(open, 3, 3));
    EXPECT_EQ(facing_3->rays[0]->colour, 0xFFFF8000u);
    // The two cells of a side are listed from left to right or from top to bottom. Direction 9
    // does not exist and gives an empty set, not a null one.
    const struct {
        int dir;
        std::vector<std::pair<int, int>> starts;
    } fronts[] = {
        {0, {{2, 2}, {3, 2}}}, {4, {{2, 3}, {3, 3}}}, {6, {{2, 2}, {2, 3}}},
        {1, {{3, 2}}},         {5, {{2, 3}}},         {7, {{2, 2}}},
        {9, {}},
    };
    for (const auto& f : fronts) {
        const auto set = map->make_grid_dir(unit, f.dir);
        ASSERT_EQ(set->rays.size(), f.starts.size()) << f.dir;
        for (size_t i = 0; i < f.starts.size(); ++i)
            EXPECT_EQ(set->rays[i]->start, ascii_cell(open, f.starts[i].first, f.starts[i].second)) << f.dir;
    }

    // The four rays go through the odd directions 1, 3, 5 and 7, beginning at the upper right
    // corner cell and continuing clockwise. They differ in colour from the facing rays, so they
    // are separate entries in the ray cache.
    const auto diagonals = map->grid_diagonals(unit);
    ASSERT_EQ(diagonals->rays.size(), 4u);
    const std::pair<int, int> corners[] = {{3, 2}, {3, 3}, {2, 3}, {2, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(diagonals->rays[i]->dir, int(2 * i + 1));
        EXPECT_EQ(diagonals->rays[i]->start, ascii_cell(open, corners[i].first, corners[i].second));
        EXPECT_EQ(diagonals->rays[i]->colour, 0xFFFFFF00u);
    }
    // Direction 1 from (3, 2): (4, 1), then the wall row.
    EXPECT_EQ(diagonals->rays[0]->cells, std::vector<grid_no>{ascii_cell(open, 4, 1)});
}

TEST_F(GridPrimitives, CachesAnswerTheLivePrimitiveAndMakeANewOneAfterRelease) {
    const std::vector<grid_no> cells = {ascii_cell(small_floor, 1, 1), ascii_cell(small_floor, 2, 1)};
    auto a = map->grid_points_draw(cells, 0xFFFF0000);
    // Cells and colour together form the key: a change in either one gives another primitive.
    EXPECT_EQ(map->grid_points_draw(cells, 0xFFFF0000), a);
    EXPECT_NE(map->grid_points_draw(cells, 0xFF00FF00), a);
    EXPECT_NE(map->grid_points_draw({cells[0]}, 0xFFFF0000), a);
    // The weak pointer shows that the cache keeps no owning reference. When the caller lets go the
    // primitive is destroyed, and the next request has to build a new one instead of returning the
    // dead entry.
    std::weak_ptr<implement_t::raw_grid_pts_t> old = a;
    a.reset();
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(map->grid_points_draw(cells, 0xFFFF0000) == nullptr);

    auto box = map->grid_boxes(cells, 0xFFFF0000);
    EXPECT_EQ(map->grid_boxes(cells, 0xFFFF0000), box);
    auto line = map->grid_line_drawer();
    EXPECT_EQ(map->grid_line_drawer(), line);
    const auto segments = map->grid_segment_list();
    // Comparing addresses, not contents, proves that the grid draws from the floor map's list
    // without a copy.
    EXPECT_EQ(line->points().data(), segments->data());  // shared with the floor map
    line.reset();
    EXPECT_EQ(map->grid_segment_list(), segments);  // the list outlives the grid
    auto ray = map->grid_ray(cells[0], 2, 0xFFFFFFFF);
    EXPECT_EQ(map->grid_ray(cells[0], 2, 0xFFFFFFFF), ray);
    EXPECT_NE(map->grid_ray(cells[0], 4, 0xFFFFFFFF), ray);
    const h_rect_t<int> r{1, 1, 2, 2};
    auto dir = map->make_grid_dir(r, 2);
    EXPECT_EQ(map->make_grid_dir(r, 2), dir);
    // The one-cell unit at (1,1) has itself as its front, so its ray equals a plain ray from that
    // cell in the facing colour, and the cache answers both with one object.
    EXPECT_EQ(dir->rays[0], map->grid_ray(cells[0], 2, 0xFFFF8000));  // rays come through the ray cache
    auto diagonals = map->grid_diagonals(r);
    EXPECT_EQ(map->grid_diagonals(r), diagonals);
    auto frame = map->grid_frame(r);
    EXPECT_EQ(map->grid_frame(r), frame);
    EXPECT_NE(map->grid_frame({1, 1, 3, 2}), frame);
    frame.reset();
    auto again = map->grid_frame(r);
    // A count of one means that the caller is the sole owner even of the newly made frame.
    EXPECT_EQ(again.use_count(), 1);
}

TEST_F(GridPrimitives, NodesTakeTheirPrioritiesAndColours) {
    auto outline = map->grid_points_draw({ascii_cell(small_floor, 1, 1)}, 0xFF204080);
    // Priorities are signed. 0x80000003 read as an int is far below zero, so the strong node comes
    // before the faint one at 6. The cast allows comparing with the unsigned literal.
    EXPECT_EQ(uint32_t(outline->priority()), 0x80000003u);
    EXPECT_EQ(uint32_t(outline->strong_drawer()->priority()), 0x80000003u);
    EXPECT_EQ(outline->strong_drawer()->colour, 0xBF204080u);  // 255 * 191 / 255
    EXPECT_TRUE(outline->strong_drawer()->depth);
    ASSERT_TRUE(outline->faint_drawer());
    // The faint drawer ignores depth, so it still shows where something hides the strong one. The
    // alpha shares 191 and 64 add up to 255.
    EXPECT_EQ(outline->faint_drawer()->priority(), 6);
    EXPECT_EQ(outline->faint_drawer()->colour, 0x40204080u);
    EXPECT_FALSE(outline->faint_drawer()->depth);
    EXPECT_EQ(outline->line()->GetWidth(), 3.0f);
    EXPECT_EQ(outline->line()->GetAntialias(), TRUE);
    EXPECT_EQ(outline->strip_points(), 5);

    // The product is divided as an integer and the fraction is dropped: 24448 / 255 = 95.87
    // becomes 95. Only alpha is scaled, the colour channels stay.
    EXPECT_EQ(strong_colour(0x80123456), 0x5F123456u);  // 128 * 191 / 255 = 95
    EXPECT_EQ(faint_colour(0x80123456), 0x20123456u);   // 128 * 64 / 255 = 32
    EXPECT_EQ(strong_colour(0x00FFFFFF), 0x00FFFFFFu);

    // Set before the grid is requested; the outline above was made at scale 1.
    display_scale = 1.5;
    auto grid = map->grid_line_drawer();
    EXPECT_EQ(grid->line()->GetWidth(), 1.5f);
    EXPECT_EQ(grid->strong_drawer()->colour, 0xBFFFFFFFu);
    EXPECT_EQ(grid->strip_points(), 2);
    // Made directly and not through the cached accessor. In this form there is one opaque grey
    // drawer and no faint partner, so code that uses faint_drawer() must allow for null.
    auto single = implement_t::grid_line_t::make(*map, true);
    EXPECT_EQ(uint32_t(single->strong_drawer()->priority()), 0x80000002u);
    EXPECT_EQ(single->strong_drawer()->colour, 0xFF808080u);
    EXPECT_FALSE(single->faint_drawer());
    EXPECT_EQ(single->line()->GetWidth(), 12.0f);
    EXPECT_EQ(single->line()->GetAntialias(), FALSE);

    auto box = map->grid_boxes({ascii_cell(small_floor, 1, 1)}, 0xFF204080);
    EXPECT_EQ(uint32_t(box->priority()), 0x80000003u);
    EXPECT_EQ(uint32_t(box->strong_drawer()->priority()), 0x80000003u);
    EXPECT_EQ(box->faint_drawer()->priority(), 6);
    EXPECT_EQ(box->faint_drawer()->colour, 0x40204080u);

    auto frame = map->grid_frame({1, 1, 2, 2});
    // As signed numbers, lo is negative and hi is 16, so the lower part of the frame is drawn
    // ahead of the upper one.
    EXPECT_EQ(uint32_t(frame->lo->priority()), 0x8000000Du);
    EXPECT_EQ(frame->hi->priority(), 0x10);
    EXPECT_EQ(frame->quads[0][0].colour, 0x80000000u);
    EXPECT_EQ(frame->quads[1][0].colour, 0xC0FFFFFFu);
    EXPECT_EQ(frame->quads[2][0].colour, 0x40FFFFFFu);
    // Quad 0 reaches 0.575 cells (2.875 world units) past the cell centre,
    // quads 1 and 2 0.7 cells (3.5), at their heights.
    const D3DXVECTOR3 c = grid_no_to_world(ascii_cell(small_floor, 1, 1));
    EXPECT_FLOAT_EQ(frame->quads[0][1].x - c.x, 2.875f);
    EXPECT_FLOAT_EQ(frame->quads[1][1].x - c.x, 3.5f);
    EXPECT_FLOAT_EQ(frame->quads[0][0].y, 0.2f);
    EXPECT_FLOAT_EQ(frame->quads[2][0].y, 2.0f);
    // Corner 2 carries the far end of the texture, so the quad spans the whole image once.
    EXPECT_EQ(frame->quads[0][2].u, 1.0f);
    EXPECT_EQ(frame->quads[0][2].v, 1.0f);
}

TEST_F(GridPrimitives, WithAPriorityBaseTheNodesWrapAround) {
    implement_t::base_line_t<0>::options_t options;
    // The base is added modulo 2^32: 0x7FFFFFFF + 0x80000003 wraps to 2, and 0x7FFFFFFF + 6 gives
    // 0x80000005. The strong node turns positive and the faint one negative, so this base reverses
    // their order.
    options.priority_base = 0x7FFFFFFF;
    const point_list_t points(2, D3DXVECTOR3(0, 0, 0));
    implement_t::base_line_t<2> line(*map, points, options);
    EXPECT_EQ(uint32_t(line.priority()), 0x00000002u);
    EXPECT_EQ(uint32_t(line.faint_drawer()->priority()), 0x80000005u);
}

TEST_F(GridPrimitives, OffScreenHighlightsDrawNothingUntilAPointComesIntoView) {
    const grid_no n = ascii_cell(small_floor, 1, 1);
    auto outline = map->grid_points_draw({n}, 0xFFFF0000);
    auto box = map->grid_boxes({n}, 0xFFFF0000);
    const D3DXVECTOR3 c = grid_no_to_world(n);
    // The view now spans c.x + 60 to c.x + 140, while the highlights end at c.x + 2.
    camera.look_at(c.x + 100.0f, c.z, 40.0f, 22.5f);  // looks far to the right
    EXPECT_EQ(frame(), 0u);
    EXPECT_TRUE(outline->visible_points().empty());
    EXPECT_TRUE(box->indices().empty());
    // The right edge of the cell comes in at the left of the view.
    camera.look_at(c.x + 2.0f + 39.9f, c.z, 40.0f, 22.5f);
    EXPECT_EQ(frame(), 4u);  // two line drawers, two box drawers
    EXPECT_EQ(outline->visible_points().size(), 5u);
    EXPECT_EQ(box->indices(), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0}));
    // A projection holds for the frame it was made in.
    const auto kept = box->vertices();
    camera.look_at(c.x + 100.0f, c.z, 40.0f, 22.5f);
    // Takes back the step made by look_at, so the walk sees the stamp of the last frame with a
    // different matrix. It calls draw_all directly because frame() would raise the stamp again.
    --camera.stamp;
    draw::draw_context context;
    context.transform = graphic::default_matrix();
    draws.draw_all(context);
    EXPECT_EQ(box->vertices().size(), kept.size());
    // With a new stamp the moved camera takes effect and the highlights are dropped.
    EXPECT_EQ(frame(), 0u);
    // Without a renderer nothing is projected or drawn.
    {
        const dunvel::scoped_hook render_state_hook(&battle::set_render_state, nullptr);
        EXPECT_EQ(frame(), 0u);
    }
}

TEST_F(GridPrimitives, LineDrawersDrawEachVisibleStripWithoutDepthWrites) {
    const std::vector<grid_no> cells = {ascii_cell(small_floor, 1, 1), ascii_cell(small_floor, 5, 1)};
    auto outline = map->grid_points_draw(cells, 0xFFFF0000);
    const D3DXVECTOR3 c = grid_no_to_world(cells[0]);
    // The second cell is four columns, or 20 units, to the right, well outside a view that reaches
    // 8 units. Strips are dropped one by one, so five of the ten points remain.
    camera.look_at(c.x, c.z, 8.0f, 4.5f);  // only the first cell in view
    // Set to the opposite of what the drawers use, so that the last check can tell a restored
    // state from one left behind.
    device()->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    ASSERT_EQ(frame(), 2u);
    EXPECT_EQ(outline->visible_points().size(), 5u);
    const auto& log = backend().log;
    const auto& strong = log[log.size() - 2];
    const auto& faint = log[log.size() - 1];
    EXPECT_EQ(strong.state->render[D3DRS_ZWRITEENABLE], DWORD{FALSE});
    EXPECT_EQ(strong.state->render[D3DRS_ZENABLE], DWORD{TRUE});
    EXPECT_EQ(faint.state->render[D3DRS_ZENABLE], DWORD{FALSE});
    // One strip of four sides, each antialiased (three bands of two triangles).
    EXPECT_EQ(strong.primitive_count, 4u * 3u * 2u);
    D3DCOLOR colour;
    // Vertices are 20 bytes: x, y, z and rhw in the first 16, then the colour. This reads the
    // colour of vertex 2.
    std::memcpy(&colour, strong.vertices.data() + 16 + 20 * 2, 4);  // a core vertex
    EXPECT_EQ(colour >> 24, 0xBFu);
    // D3DCOLOR is a DWORD, so the variable can be used again for the state value.
    EXPECT_EQ(device()->GetRenderState(D3DRS_ZWRITEENABLE, &colour), D3D_OK);
    EXPECT_EQ(colour, DWORD{TRUE});
}

TEST_F(GridPrimitives, BoxDrawersPulseWhileTheCoreRuns) {
    auto box = map->grid_boxes({ascii_cell(small_floor, 1, 1)}, 0xFFFF0000);
    const auto& strong = *box->strong_drawer();
    EXPECT_EQ(strong.factor(), 1.0);
    EXPECT_EQ(strong.pulsed_colour(), 0xBFFF0000u);
    // While the core is not running, time that passes leaves the phase at zero, and the box keeps
    // its full brightness.
    advancers.advance_all(step(0.25, false));
    EXPECT_EQ(strong.phase(), 0.0);
    EXPECT_EQ(strong.factor(), 1.0);
    double t = 0.0;
    // The steps are exact in binary, so the sum t carries no rounding error. The phase 2t reaches
    // 0.5, 1.5 and 1.75; at 1.75 the cosine is about -0.178, which is where the absolute value
    // matters. At 0.5 the strong alpha is 191 x 0.878, rounded to 168.
    for (double dt : {0.25, 0.5, 0.125}) {
        advancers.advance_all(step(dt, true));
        t += dt;
        EXPECT_DOUBLE_EQ(strong.factor(), std::fabs(std::cos(2.0 * t)));
        EXPECT_DOUBLE_EQ(box->faint_drawer()->factor(), strong.factor());
        EXPECT_EQ(strong.pulsed_colour() >> 24, uint32_t(std::nearbyint(191.0 * strong.factor())));
    }

    const D3DXVECTOR3 c = grid_no_to_world(ascii_cell(small_floor, 1, 1));
    camera.look_at(c.x, c.z, 40.0f, 22.5f);
    device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ASSERT_EQ(frame(), 2u);
    // This was the first frame of the test, so entry 0 is the strong drawer's call.
    const auto& drawn = backend().log.at(0);
    EXPECT_EQ(drawn.stride, 20u);
    EXPECT_EQ(drawn.index_format, D3DFMT_INDEX16);
    // The vertices arrive already in screen space, so the device applies no transform; rhw, at
    // byte 12, has to be 1.
    EXPECT_EQ(drawn.state->fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(drawn.state->render[D3DRS_CULLMODE], DWORD{D3DCULL_NONE});
    EXPECT_EQ(drawn.state->render[D3DRS_ALPHATESTENABLE], DWORD{FALSE});
    EXPECT_EQ(drawn.state->render[D3DRS_ZWRITEENABLE], DWORD{FALSE});
    float rhw;
    std::memcpy(&rhw, drawn.vertices.data() + 12, 4);
    EXPECT_EQ(rhw, 1.0f);
    DWORD cull = 0;
    device()->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD{D3DCULL_CCW});
}

TEST_F(GridPrimitives, ManyBoxesDrawInBatchesThatKeepIndicesBelow65536) {
    std::vector<grid_no> cells;
    const grid_no first = ascii_cell(small_floor, 1, 1), second = ascii_cell(small_floor, 2, 1);
    // Repeated cells are not merged: the list yields 20000 quads on just two places. Entry 16384
    // is the only one on the other cell, which marks where the second batch begins.
    for (int i = 0; i < 20000; ++i) cells.push_back(i == 16384 ? second : first);
    auto box = map->grid_boxes(cells, 0xFFFF0000);
    ASSERT_EQ(frame(), 4u);  // two draws per drawer, the strong one first
    const auto& log = backend().log;
    ASSERT_EQ(log.size(), 4u);
    const auto& a = log[0];
    const auto& b = log[1];
    // Four vertices per quad and 16-bit indices allow 65536 / 4 = 16384 quads in one draw. The
    // other 3616 quads go into a second one with 14464 vertices.
    EXPECT_EQ(a.primitive_count, 16384u * 2u);
    EXPECT_EQ(a.vertex_count, 65536u);
    EXPECT_EQ(b.primitive_count, (20000u - 16384u) * 2u);
    EXPECT_EQ(b.vertex_count, (20000u - 16384u) * 4u);
    std::vector<uint16_t> indices(b.indices.size() / 2);
    std::memcpy(indices.data(), b.indices.data(), b.indices.size());
    // Indices start again at 0 in the second batch and count from its own first vertex, up to
    // 14463. Carrying on from 65536 would not fit into 16 bits.
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), (20000u - 16384u) * 4u - 1u);
    // The second draw starts at quad 16384, the one on the other cell.
    float x_first, x_second;
    std::memcpy(&x_first, a.vertices.data(), 4);
    std::memcpy(&x_second, b.vertices.data(), 4);
    // World x runs to the right on the screen, so the cell in column 2 must have the larger x.
    EXPECT_GT(x_second, x_first);
}

TEST_F(GridPrimitives, LinesAreToldOfADeviceResetAndLetGoOfTheirCallback) {
    auto outline = map->grid_points_draw({ascii_cell(small_floor, 1, 1)}, 0xFFFF0000);
    // Tries to use the line from within the reset callbacks and notes the result for each phase.
    // End is called only after a successful Begin, to leave the line as it was found.
    struct probe_t {
        ID3DXLine* line;
        std::vector<HRESULT> begins;
        static void run(int, int, void* context) {
            auto* p = static_cast<probe_t*>(context);
            const HRESULT hr = p->line->Begin();
            p->begins.push_back(hr);
            if (SUCCEEDED(hr)) p->line->End();
        }
    } probe{outline->line(), {}};
    // Added after the outline was made, so in each phase the probe sees the line after it has been
    // told of the reset.
    D3DApp::AddResetCallback(&probe_t::run, &probe);
    ASSERT_EQ(app().Reset(nullptr), D3D_OK);
    // The probe has to be taken off before the outline is released: it lives on this stack frame
    // and holds a bare pointer to the line, which the second reset would otherwise use after its
    // end.
    D3DApp::RemoveResetCallback(&probe_t::run, &probe);
    // Lost in phase 0, back in phase 1.
    EXPECT_EQ(probe.begins, (std::vector<HRESULT>{D3DERR_INVALIDCALL, D3D_OK}));
    outline.reset();
    ASSERT_EQ(app().Reset(nullptr), D3D_OK);  // the released line is not called
}

TEST_F(GridPrimitives, TheFrameDrawsItsSolidPartWithDepthWritesThenItsSoftPartWithout) {
    auto enclosed = map->grid_frame({1, 1, 3, 2});
    EXPECT_FALSE(enclosed->texture);  // no image in the test's content folder: drawn untextured
    // An unusual value, so that the check at the end shows that the frame puts back the caller's
    // reference.
    device()->SetRenderState(D3DRS_ALPHAREF, 7);
    ASSERT_EQ(frame(), 5u);  // quads 0 and 1 twice (lo), quad 2 once (hi)
    const auto& log = backend().log;
    const size_t first = log.size() - 5;
    for (size_t i = 0; i < 5; ++i) {
        const auto& r = log[first + i];
        // 24 bytes: position 12, colour 4, texture coordinates 8.
        EXPECT_EQ(r.stride, 24u);
        EXPECT_EQ(r.state->fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        EXPECT_EQ(r.state->render[D3DRS_LIGHTING], DWORD{FALSE});
        if (i < 4) {
            // The same two quads are drawn twice with opposite alpha tests around 96, so a pixel
            // passes exactly one of them. Solid pixels, above 96, write depth; the soft rest is
            // blended without doing so, and its faint edges do not block what is drawn later.
            const bool solid = i < 2;
            EXPECT_EQ(r.state->render[D3DRS_ZENABLE], DWORD{TRUE}) << i;
            EXPECT_EQ(r.state->render[D3DRS_ALPHATESTENABLE], DWORD{TRUE}) << i;
            EXPECT_EQ(r.state->render[D3DRS_ALPHAREF], 96u) << i;
            EXPECT_EQ(r.state->render[D3DRS_ALPHAFUNC], DWORD(solid ? D3DCMP_GREATER : D3DCMP_LESSEQUAL)) << i;
            EXPECT_EQ(r.state->render[D3DRS_ZWRITEENABLE], DWORD(solid ? TRUE : FALSE)) << i;
        } else {
            // The last call is quad 2, the raised one, which shows through whatever stands in
            // front of it.
            EXPECT_EQ(r.state->render[D3DRS_ZENABLE], DWORD{FALSE});
            EXPECT_EQ(r.state->render[D3DRS_ZWRITEENABLE], DWORD{FALSE});
        }
    }
    D3DCOLOR colour;
    // These vertices have no rhw, so the colour follows directly after x, y and z at byte 12.
    std::memcpy(&colour, log[first + 4].vertices.data() + 12, 4);
    EXPECT_EQ(colour, 0x40FFFFFFu);
    DWORD ref = 0;
    device()->GetRenderState(D3DRS_ALPHAREF, &ref);
    EXPECT_EQ(ref, 7u);
}

}  // namespace
